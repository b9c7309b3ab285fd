#pragma once
// Reconstruction of one macroblock into a frame store (the add-blocks entry
// of MotionCompFunctions).
//
// blocks: the macroblock's 8x8 blocks of i16, row-major, in the standard's
// order (Y0 Y1 Y2 Y3, then Cb Cr for 4:2:0, Cb Cr Cb Cr for 4:2:2, upper
// pair first). Mode 0 stores intra blocks, whose values are samples x 64:
// clamp(v >> 6, 0, 255). Mode 1 adds non-intra residuals to the prediction
// already in the store: clamp(p + v, 0, 255). Any other mode writes nothing.
//
// The destination: luma + y x S + x in a frame picture (S, the store pitch,
// FrameStorePitch of horizontal_size), y counting frame rows; in a field picture y counts field lines
// and the macroblock's lines are 2S apart, one row down for a bottom field.
// dctType 1 (field DCT, frame pictures only) puts blocks 2 and 3 (and for
// 4:2:2 the lower chroma pair) on the odd rows. 4:2:0 chroma rows are always
// consecutive within the picture. chroma_format 2 is 4:2:2; any other value
// is written as 4:2:0, the layout the frame store has for it (4:4:4 is
// refused before a picture gets here).
//
// workBuffer is not read. The caller keeps the macroblock inside the store.
#include "Mpeg2IBPTypes.h"
#include <cstddef>

#include "platform/Types.h"

void AddBlocksToPrediction(const i16* blocks, u8* workBuffer, const PictureParameters_t* params,
                           const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode);
void AddBlocksToPredictionSSE2(const i16* blocks, u8* workBuffer, const PictureParameters_t* params,
                               const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode);

// Mode 1 of the SSE2 form for the coded blocks only: codedBlockPattern holds
// one bit per block, block 0 in bit blocksPerMacroblock - 1. Blocks left
// uncoded must be zero; pairs with neither block coded are not touched.
void AddCodedBlocksToPredictionSSE2(const i16* blocks, const PictureParameters_t* params,
                                    const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 codedBlockPattern);

// The SSE2 forms' arithmetic two block rows a step, for processors with
// AVX2 (the callers choose them where platform::HasAVX2()); the same bytes.
void AddBlocksToPredictionAVX2(const i16* blocks, u8* workBuffer, const PictureParameters_t* params,
                               const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode);
void AddCodedBlocksToPredictionAVX2(const i16* blocks, const PictureParameters_t* params,
                                    const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 codedBlockPattern);

// Where the rows of one macroblock go, shared by every form.
struct MacroblockPlacement {
  u8* luma;                  // row 0 of blocks 0 and 1
  std::ptrdiff_t lumaStep;   // bytes from one block row to the next
  std::ptrdiff_t lumaLower;  // bytes from blocks 0/1 to blocks 2/3
  u8* chroma;                // row 0 of the (upper) Cb,Cr pair
  std::ptrdiff_t chromaStep;
  std::ptrdiff_t chromaLower;  // 4:2:2: bytes to the lower pair
  bool chroma422;
};
MacroblockPlacement PlaceMacroblock(const PictureParameters_t* params, const FrameDescriptor_t* frame, u32 x, u32 y,
                                    u32 dctType);
