#pragma once
// Inverse DCT interface shared by every inverse-transform class: the
// parameter block, the per-call placement record, the object's copy of the
// parameters and the coefficient-order tables.
#include "platform/Types.h"

// Parameter block filled by the caller and copied by SetParameters.
struct IDCTParams_t {
  u8 spare0;
  u8 spare1;
  u32 bufferFieldOrder;   // field order of the output picture buffer
  u32 resolution;         // 1 full, 2 half, 4 quarter
  u32 singleFieldOutput;  // reduced classes: keep one field only
  u32 blockOutputMode;    // 1 plane placement, other values block buffer
  i32 planeRows;          // plane placement: luma rows (= rows of each chroma plane)
  i32 rowStride;          // plane placement: samples per luma row
  u32 spare2;
  u32 spare3;
  u32 spare4;
  u32 inputMode;  // 1 dequantise with the factor tables, 0 as given
  const u16* lumaFactors;
  const u16* chromaFactors;
  u32 blocksPerMacroblock;  // period of the flag bytes (full-res SSE2 classes)
  u32 mismatchControl;
  u32 zigZagInput;
  u32 clampInput;
  u32 residualOutput;
  u32 naturalOrderInput;
};

// Per-call placement record, read in plane placement only.
struct IDCTBlockLayout_t {
  u32 lumaSideBySide;
  i32 destOffset;
  u32 fieldDCT;
};

class CInverseDCT {
 public:
  virtual ~CInverseDCT() = default;
  // Answers 0 done, -1 not initialised, -2 null buffer pointer.
  virtual i32 InverseTransform(const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags,
                               const IDCTBlockLayout_t* layout);
  // Copies every field and marks the object initialised; checks nothing.
  i32 SetParameters(const IDCTParams_t* params);

  // Copies of the parameter fields, plus the initialised flag. A new object
  // has singleFieldOutput 1 and everything else 0.
  u8 spare0 = 0;
  u8 spare1 = 0;
  u32 bufferFieldOrder = 0;
  u32 resolution = 0;
  u32 blockOutputMode = 0;
  i32 planeRows = 0;
  i32 rowStride = 0;
  u32 spare2 = 0;
  u32 spare3 = 0;
  u32 spare4 = 0;
  u32 singleFieldOutput = 1;
  u32 inputMode = 0;
  const u16* lumaFactors = nullptr;
  const u16* chromaFactors = nullptr;
  u32 initialised = 0;
  u32 mismatchControl = 0;
  u32 zigZagInput = 0;
  u32 clampInput = 0;
  u32 residualOutput = 0;
  u32 naturalOrderInput = 0;
  u32 blocksPerMacroblock = 0;
};

// Internal coefficient order: entry 8r+c = b(r) + 8 b(c), b the 3-bit
// reversal. The table is its own inverse.
extern const u16 IDCTInputPermutation[64];
// For each natural index, its position in the zig-zag scan (alternate_scan 0).
extern const u16 InverseZigZagTable[64];
// The same values as i16, for the forward transform.
extern const i16 InverseZigZagTableS16[64];
// Zig-zag scan: scan position -> natural index.
extern const u8 ZigZagScan[64];

namespace idct {

// Brings one block's 64 values into natural order: order 0 natural,
// 1 internal (IDCTInputPermutation), 2 zig-zag scan.
enum InputOrder { kNatural = 0, kInternal = 1, kZigZag = 2 };
void ToNaturalOrder(const i16* in, i16* out, InputOrder order);

// Plane placement of the full-resolution classes: byte origins of the eight
// block positions and the row offsets of both pitches.
struct PlaneGeometry {
  i64 origin[8];
  i64 lumaRow[8];
  i64 chromaRow[8];
  i64 totalBytes;  // extent of the three planes from the destination
};
enum class PlaneVariant {
  k8BitSse2,   // blocks 5/6 exchanged by the flag test
  k8BitPlain,  // no exchange; side by side ignores fieldDCT
  k10BitSse2,  // chroma planes swapped for 4,5 / 6,7; no exchange
  k10BitPlain  // as 10-bit SSE2, side by side ignores fieldDCT
};
void ComputePlaneGeometry(PlaneVariant variant, i32 rowStride, i32 planeRows, const IDCTBlockLayout_t* layout,
                          const u8* blockFlags, PlaneGeometry& g);
// True when the 8 rows of 16 bytes at origin + rowOff[r] lie inside the planes.
bool BlockInside(const PlaneGeometry& g, i64 origin, const i64* rowOff);

inline i16 Sat16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
inline i16 Wrap16(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(v))); }

}  // namespace idct
