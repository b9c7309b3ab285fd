/*
 * Supplies the tables, parameter copy and placement arithmetic that the inverse-transform classes
 * share. The coefficient-order tables are built at compile time from the 3-bit reversal and the
 * scan, so an inverse table cannot drift from its source. SetParameters has to run first, because
 * BeginFullRes refuses an object that is not marked initialised. In plane placement BeginFullRes
 * then calls ComputePlaneGeometry, and StoreBlock asks BlockInside before it writes a block.
 */
#include "dct/InverseDCT.h"

#include <cstring>

namespace {

constexpr u8 kBitRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Reverses the bits of both indices and swaps row with column. Entry 4 is 8 and entry 8 is 4,
// which shows why the table undoes itself.
struct PermTable {
  u16 v[64];
  constexpr PermTable() : v() {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) v[8 * r + c] = static_cast<u16>(kBitRev3[r] + 8 * kBitRev3[c]);
  }
};
constexpr PermTable kPerm;

// Zig-zag scan: scan position -> natural index.
struct ScanTable {
  u8 v[64];
};
constexpr ScanTable kScan = {{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63}};

// Inverts kScan by writing each scan position at its natural index: kScan holds 8 at position 2,
// so entry 8 becomes 2. The scan must stay a permutation, or some entries would keep their initial
// 0.
template <typename T>
struct InvZigZag {
  T v[64];
  constexpr InvZigZag() : v() {
    for (int s = 0; s < 64; ++s) v[kScan.v[s]] = static_cast<T>(s);
  }
};
constexpr InvZigZag<u16> kInvZigZag;
constexpr InvZigZag<i16> kInvZigZagS16;

}  // namespace

// Row r of a constant table, to initialise the exported arrays.
#define Z8(t, r)                                                                                                  \
  t.v[8 * r + 0], t.v[8 * r + 1], t.v[8 * r + 2], t.v[8 * r + 3], t.v[8 * r + 4], t.v[8 * r + 5], t.v[8 * r + 6], \
      t.v[8 * r + 7]

const u16 IDCTInputPermutation[64] = {Z8(kPerm, 0), Z8(kPerm, 1), Z8(kPerm, 2), Z8(kPerm, 3),
                                      Z8(kPerm, 4), Z8(kPerm, 5), Z8(kPerm, 6), Z8(kPerm, 7)};

const u16 InverseZigZagTable[64] = {Z8(kInvZigZag, 0), Z8(kInvZigZag, 1), Z8(kInvZigZag, 2), Z8(kInvZigZag, 3),
                                    Z8(kInvZigZag, 4), Z8(kInvZigZag, 5), Z8(kInvZigZag, 6), Z8(kInvZigZag, 7)};

const i16 InverseZigZagTableS16[64] = {Z8(kInvZigZagS16, 0), Z8(kInvZigZagS16, 1), Z8(kInvZigZagS16, 2),
                                       Z8(kInvZigZagS16, 3), Z8(kInvZigZagS16, 4), Z8(kInvZigZagS16, 5),
                                       Z8(kInvZigZagS16, 6), Z8(kInvZigZagS16, 7)};

const u8 ZigZagScan[64] = {Z8(kScan, 0), Z8(kScan, 1), Z8(kScan, 2), Z8(kScan, 3),
                           Z8(kScan, 4), Z8(kScan, 5), Z8(kScan, 6), Z8(kScan, 7)};
#undef Z8

// The base class transforms nothing and answers 1, which differs from the done and error results
// of the real transforms.
i32 CInverseDCT::InverseTransform(const i16*, void*, u16, const u8*, const IDCTBlockLayout_t*) { return 1; }

i32 CInverseDCT::SetParameters(const IDCTParams_t* p) {
  spare0 = p->spare0;
  spare1 = p->spare1;
  bufferFieldOrder = p->bufferFieldOrder;
  resolution = p->resolution;
  blockOutputMode = p->blockOutputMode;
  planeRows = p->planeRows;
  rowStride = p->rowStride;
  spare2 = p->spare2;
  spare3 = p->spare3;
  spare4 = p->spare4;
  singleFieldOutput = p->singleFieldOutput;
  inputMode = p->inputMode;
  // Only the pointers are copied, so the factor tables must outlive their use by this object.
  lumaFactors = p->lumaFactors;
  chromaFactors = p->chromaFactors;
  mismatchControl = p->mismatchControl;
  zigZagInput = p->zigZagInput;
  clampInput = p->clampInput;
  residualOutput = p->residualOutput;
  naturalOrderInput = p->naturalOrderInput;
  blocksPerMacroblock = p->blocksPerMacroblock;
  initialised = 1;
  return 0;
}

namespace idct {

// The two reordering cases scatter into out while still reading in, so the buffers must not
// overlap. An order outside the three leaves out unwritten.
void ToNaturalOrder(const i16* in, i16* out, InputOrder order) {
  switch (order) {
    case kNatural: std::memcpy(out, in, 64 * sizeof(i16)); break;
    case kInternal:
      for (int p = 0; p < 64; ++p) out[IDCTInputPermutation[p]] = in[p];
      break;
    case kZigZag:
      for (int s = 0; s < 64; ++s) out[ZigZagScan[s]] = in[s];
      break;
  }
}

// All results are byte offsets from the destination, with two bytes per sample. A stride of 720
// and 480 rows give L 1440, C 720, A 691200, B 1036800 and a total of 1382400 when destOffset is
// 0.
void ComputePlaneGeometry(PlaneVariant variant, i32 rowStride, i32 planeRows, const IDCTBlockLayout_t* layout,
                          const u8* blockFlags, PlaneGeometry& g) {
  const i64 P = rowStride, R = planeRows;
  const i64 L = 2 * P;         // luma pitch in bytes
  const i64 C = 2 * (P >> 1);  // chroma pitch in bytes
  const i64 D = layout->destOffset;
  const i64 Y = D;
  // A chroma row is half as long as a luma row, so half the luma offset lands on the same picture
  // row in the chroma planes.
  const i64 A = (D >> 1) + L * R;
  const i64 B = A + C * R;
  g.totalBytes = L * R + 2 * C * R;

  bool sideBySide = layout->lumaSideBySide != 0;
  bool field = layout->fieldDCT != 0;
  if (sideBySide && (variant == PlaneVariant::k8BitPlain || variant == PlaneVariant::k10BitPlain)) field = false;
  // The 10-bit classes put blocks 4 and 5 into the second chroma plane.
  const bool swapPlanes = variant == PlaneVariant::k10BitSse2 || variant == PlaneVariant::k10BitPlain;
  const i64 first = swapPlanes ? B : A, second = swapPlanes ? A : B;

  for (int r = 0; r < 8; ++r) {
    g.lumaRow[r] = r * L;
    g.chromaRow[r] = r * C;
  }
  // Frame blocks: 16 bytes is one block width, and the lower blocks start eight rows down.
  if (!sideBySide && !field) {
    const i64 o[8] = {Y, Y + 16, Y + 8 * L, Y + 8 * L + 16, first, first + 8 * C, second, second + 8 * C};
    std::memcpy(g.origin, o, sizeof o);
  } else if (!sideBySide && field) {
    // Field blocks: the lower blocks start one row down and every block steps two rows, so the two
    // sets interleave.
    const i64 o[8] = {Y, Y + 16, Y + L, Y + L + 16, first, first + C, second, second + C};
    std::memcpy(g.origin, o, sizeof o);
    for (int r = 0; r < 8; ++r) {
      g.lumaRow[r] = r * 2 * L;
      g.chromaRow[r] = r * 2 * C;
    }
  } else if (sideBySide && !field) {
    const i64 o[8] = {Y, Y + 16, Y + 32, Y + 48, first, first + 16, second, second + 16};
    std::memcpy(g.origin, o, sizeof o);
  } else {
    // Side by side field blocks: 4 and 5 in the second chroma plane in every class.
    const i64 o[8] = {Y, Y + 16, Y + L, Y + L + 16, B, B + C, A, A + C};
    std::memcpy(g.origin, o, sizeof o);
    for (int r = 0; r < 8; ++r) {
      // Odd block rows sit beside the even ones on the same picture line, 32 bytes along in luma.
      // Row 5 is at 4 L + 32.
      g.lumaRow[r] = (r / 2) * 2 * L + (r % 2) * 32;
      g.chromaRow[r] = (r / 2) * 2 * C + (r % 2) * 16;
    }
  }
  // The null test matters because BeginFullRes calls this before its own check of the flags. Only
  // the first eight-block group's flags are looked at, and the exchange then holds for the whole
  // call.
  if (variant == PlaneVariant::k8BitSse2 && blockFlags && blockFlags[4] == 2 && blockFlags[5] == 3) {
    const i64 t = g.origin[5];
    g.origin[5] = g.origin[6];
    g.origin[6] = t;
  }
}

// Tests against the combined extent of the three planes, not the borders between them. The origin
// already includes destOffset.
bool BlockInside(const PlaneGeometry& g, i64 origin, const i64* rowOff) {
  for (int r = 0; r < 8; ++r) {
    const i64 o = origin + rowOff[r];
    if (o < 0 || o + 16 > g.totalBytes) return false;
  }
  return true;
}

}  // namespace idct
