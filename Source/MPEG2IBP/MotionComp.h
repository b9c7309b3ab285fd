#pragma once
// Motion-compensation primitives and the table each slice decoder calls them
// through. A primitive copies or averages a block 16 bytes wide from one
// frame-store plane into another, with half-sample interpolation:
//   index = 8 x chroma + 4 x average + 2 x halfX + halfY
// Entries 0..7 act on the luma plane, 8..15 on the interleaved CbCr plane,
// where the horizontal neighbour is the same component of the next Cb,Cr
// pair, 2 bytes on. Output bytes (a source, b right neighbour, c below a,
// d below b, p the destination before the call):
//   full a; half-V (a+c+1)>>1; half-H (a+b+1)>>1; half-both (a+b+c+d+2)>>2;
//   averaging forms (p + that + 1) >> 1.
// The plain and the SSE2 set give the same bytes for every input.
#include "Mpeg2IBPTypes.h"
#include "platform/Types.h"

// Processes rows x 16 bytes; row k of source and destination starts k x
// stride bytes after the given addresses. Reads rows + halfY source rows and
// 16 + halfX (luma) or 16 + 2 x halfX (CbCr) bytes of each. Nothing is done
// for rows < 1. The SSE2 set works two rows per step (an odd last row on its
// own) and needs no alignment of either address.
using MotionCompPrimitive = void (*)(const u8* source, u8* destination, i32 rows, i32 stride);

// Writes the decoded blocks of one macroblock into a frame store: mode 0
// stores intra samples (block values are samples x 64), mode 1 adds
// non-intra residuals to the prediction already there; both clamp to
// 0..255. Any other mode writes nothing. See Reconstruct.h.
using AddBlocksFunction = void (*)(const i16* blocks, u8* workBuffer, const PictureParameters_t* params,
                                   const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode);
// Adds only the coded blocks of a non-intra macroblock (see Reconstruct.h).
using AddCodedBlocksFunction = void (*)(const i16* blocks, const PictureParameters_t* params,
                                        const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType,
                                        u32 codedBlockPattern);

// Index bits of a primitive.
constexpr int kMotionCompChroma = 8;
constexpr int kMotionCompAverage = 4;
constexpr int kMotionCompHalfX = 2;
constexpr int kMotionCompHalfY = 1;

// The sixteen primitives, then the add-blocks step that prediction forming
// calls last.
struct MotionCompFunctions {
  MotionCompPrimitive primitive[16];
  AddBlocksFunction addBlocks;
  AddCodedBlocksFunction addCodedBlocks;  // null: addBlocks takes every macroblock
};

// Fills the table with the SSE2 set when simdFlag is not 0, else with the
// plain set.
void SetMotionCompFunctions(MotionCompFunctions& table, u32 simdFlag);

// The two sets in table order, for tests and benchmarks.
extern const MotionCompPrimitive MotionCompPlainSet[16];
extern const MotionCompPrimitive MotionCompSSE2Set[16];

// Plain set.
void MotionCompLuma_PutFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_PutHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_PutHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_PutHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_AvgFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_AvgHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_AvgHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLuma_AvgHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_PutFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_PutHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_PutHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_PutHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_AvgFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_AvgHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_AvgHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChroma_AvgHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);

// SSE2 set.
void MotionCompLumaSSE2_PutFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_PutHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_PutHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_PutHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_AvgFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_AvgHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_AvgHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompLumaSSE2_AvgHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_PutFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_PutHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_PutHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_PutHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_AvgFull(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_AvgHalfV(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_AvgHalfH(const u8* source, u8* destination, i32 rows, i32 stride);
void MotionCompChromaSSE2_AvgHalfHV(const u8* source, u8* destination, i32 rows, i32 stride);

// Any block: width bytes (luma) or width bytes of the CbCr plane (the
// neighbour 2 bytes on) per row, height rows, with its own source and
// destination strides; halfX, halfY and average as in the table. Nothing in
// the decoder calls them. The SSE2 twins give the plain ones' bytes for
// every width (16-byte steps, the rest byte by byte) and keep both strides
// as given.
void MotionCompLumaGeneric(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                           i32 sourceStride, i32 destinationStride, i32 average);
void MotionCompChromaGeneric(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                             i32 sourceStride, i32 destinationStride, i32 average);
void MotionCompLumaGenericSSE2(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                               i32 sourceStride, i32 destinationStride, i32 average);
void MotionCompChromaGenericSSE2(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                                 i32 sourceStride, i32 destinationStride, i32 average);
