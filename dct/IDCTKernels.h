#pragma once
// Small helpers shared by the transform kernels.
#include <emmintrin.h>

#include <cstddef>

#include "dct/InverseDCT.h"
#include "platform/Types.h"

namespace idct {

// Multipliers of the 8-point transform, each its formula rounded to the
// nearest integer at the scale 2^shift that the multiply removes again.
inline constexpr i32 kCos4Q15 = 23170;         // 2^15 cos(4 pi/16)
inline constexpr i32 kSqrt2Cos6Q15 = 17734;    // 2^15 sqrt(2) cos(6 pi/16)
inline constexpr i32 kSqrt2Cos2Q14 = 21407;    // 2^14 sqrt(2) cos(2 pi/16)
inline constexpr i32 kHalfSecant1Q15 = 16705;  // 2^15 / (2 cos(1 pi/16))
inline constexpr i32 kHalfSecant3Q15 = 19705;  // 2^15 / (2 cos(3 pi/16))
inline constexpr i32 kHalfSecant5Q15 = 29490;  // 2^15 / (2 cos(5 pi/16))
inline constexpr i32 kHalfSecant7Q13 = 20995;  // 2^13 / (2 cos(7 pi/16))
inline constexpr i32 kHalfSecant1Q14 = 8352;   // 2^14 / (2 cos(1 pi/16))
inline constexpr i32 kHalfSecant3Q14 = 9852;   // 2^14 / (2 cos(3 pi/16))
inline constexpr i32 kHalfSecant5Q14 = 14745;  // 2^14 / (2 cos(5 pi/16))
// The term that rounds a product to nearest before a right shift.
constexpr i32 RoundingFor(int shift) { return 1 << (shift - 1); }

// 2 when both u and v are 0 or 4 (weight 1/2), 1 when one is (1/sqrt 2),
// 0 otherwise (weight 1).
constexpr int WeightClass(int u, int v) { return ((u & 3) == 0 ? 1 : 0) + ((v & 3) == 0 ? 1 : 0); }
// The table value for (u, v): k2, k1 or k0 by its weight class.
constexpr i16 ByWeightClass(int u, int v, i16 k2, i16 k1, i16 k0) {
  const int n = WeightClass(u, v);
  return n == 2 ? k2 : (n == 1 ? k1 : k0);
}

// In-register transpose of an 8x8 block of 16-bit lanes.
__attribute__((always_inline)) inline void Transpose8x16(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The checks every full-resolution class makes before its block loop, and
// the plane geometry in plane placement. Answers true with rc 0 when there
// are blocks to transform, else false with the result to return in rc.
// The flags are read only once the checks have passed and there is a block.
inline bool BeginFullRes(const CInverseDCT& t, PlaneVariant variant, const i16* coefficients, const void* destination,
                         u16 blockCount, const u8* blockFlags, const IDCTBlockLayout_t* layout, PlaneGeometry& g,
                         i32& rc) {
  rc = 0;
  if (!t.initialised) {
    rc = -1;
    return false;
  }
  if (!coefficients || !destination) {
    rc = -2;
    return false;
  }
  if (t.blockOutputMode == 1) {
    if (!layout) {
      rc = -2;
      return false;
    }
    ComputePlaneGeometry(variant, t.rowStride, t.planeRows, layout, blockFlags, g);
  }
  if (blockCount == 0) return false;
  if (!blockFlags) {
    rc = -2;
    return false;
  }
  return true;
}

// The blocks of a call with a nonzero flag byte, in order: block i takes
// flag byte i modulo the period.
class FlaggedBlocks {
 public:
  FlaggedBlocks(u32 count, const u8* flags, u32 period) : count_(count), flags_(flags), period_(period) {}
  bool Next(u32& block, u8& flag) {
    for (; i_ < count_; Step()) {
      flag = flags_[fi_];
      if (flag == 0) continue;
      block = i_;
      Step();
      return true;
    }
    return false;
  }

 private:
  void Step() {
    ++i_;
    fi_ = fi_ + 1 == period_ ? 0 : fi_ + 1;
  }
  u32 count_;
  const u8* flags_;
  u32 period_;
  u32 i_ = 0, fi_ = 0;
};

// Stores the eight 16-byte rows of block i, row(at, y) writing row y at at:
// to block i of the block buffer, or into the planes at the block's place.
// Answers false, writing nothing, when the block would leave the planes.
template <class Row>
__attribute__((always_inline)) inline bool StoreBlock(bool planes, const PlaneGeometry& g, u8 flag, u32 i,
                                                      void* destination, Row row) {
  if (!planes) {
    u8* d = static_cast<u8*>(destination) + 128 * static_cast<std::size_t>(i);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) row(d + 16 * y, y);
    return true;
  }
  const i64* rows = flag == 1 ? g.lumaRow : g.chromaRow;
  const i64 origin = g.origin[i % 8];
  if (!BlockInside(g, origin, rows)) return false;
  u8* base = static_cast<u8*>(destination) + origin;
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) row(base + rows[y], y);
  return true;
}

}  // namespace idct

// Forward DCT constants. Each is the rounded value of its formula; a test
// recomputes every one. Those the inverse transforms share are theirs.
namespace fdct {

// Reciprocal-cosine kernel, row pass: 32 * 2^s / (2 cos(k pi/16)) for the
// odd inputs, then the 4-point and sqrt 2 stages.
constexpr i32 kRowOdd1 = idct::kHalfSecant1Q15;  // 32 * 2^10 / (2 cos(pi/16))
constexpr i32 kRowOdd3 = idct::kHalfSecant3Q15;  // 32 * 2^10 / (2 cos(3 pi/16))
constexpr i32 kRowOdd5 = idct::kHalfSecant5Q15;  // 32 * 2^10 / (2 cos(5 pi/16))
constexpr i32 kRowOdd7 = idct::kHalfSecant7Q13;  // 32 * 2^8 / (2 cos(7 pi/16))
constexpr i32 kRowCos1 = idct::kSqrt2Cos6Q15;    // 2^15 / (2 cos(pi/8))
constexpr i32 kRowCos3 = idct::kSqrt2Cos2Q14;    // 2^14 / (2 cos(3 pi/8))
constexpr i32 kRowRoot2 = idct::kCos4Q15;        // 2^15 / sqrt 2

// Reciprocal-cosine kernel, column pass.
constexpr i32 kColOdd1 = idct::kHalfSecant1Q14;  // 2^15 / (4 cos(pi/16))
constexpr i32 kColOdd3 = idct::kHalfSecant3Q14;  // 2^15 / (4 cos(3 pi/16))
constexpr i32 kColOdd5 = idct::kHalfSecant5Q14;  // 2^15 / (4 cos(5 pi/16))
constexpr i32 kColOdd7 = idct::kHalfSecant7Q13;  // 2^14 / (4 cos(7 pi/16))
constexpr i32 kColCos1 = 8867;                   // 2^14 / (2 cos(pi/8))
constexpr i32 kColCos3 = idct::kSqrt2Cos2Q14;    // 2^14 / (2 cos(3 pi/8))
constexpr i32 kColRoot2 = 11585;                 // 2^14 / sqrt 2
// Output scale pairs (Ka, Kb): columns 0 and 4 carry a further 1/sqrt 2.
constexpr i32 kColScaleHalf = 8191;    // 2^14 / 2, one below the exact 8192
constexpr i32 kColScaleRoot2 = 11585;  // 2^14 / sqrt 2
constexpr i32 kColScaleOne = 16384;    // 2^14

// Rotation kernel: 2^15 times the cosines and sines of the rotations.
constexpr i32 kRotCos3Pi8 = 12540;   // 2^15 cos(3 pi/8)
constexpr i32 kRotCosPi8 = 30274;    // 2^15 cos(pi/8)
constexpr i32 kRotCos3Pi16 = 27246;  // 2^15 cos(3 pi/16)
constexpr i32 kRotSin3Pi16 = 18205;  // 2^15 sin(3 pi/16)
constexpr i32 kRotCosPi16 = 32138;   // 2^15 cos(pi/16)
constexpr i32 kRotSinPi16 = 6393;    // 2^15 sin(pi/16)
// Column scaling: plain columns (0, 1, 4, 7) and sqrt 2 columns (2, 3, 5, 6).
constexpr i32 kRotPlainK0 = 16383;  // 2^14 - 1
constexpr i32 kRotPlainK2 = 23170;  // 2^14 sqrt 2
constexpr i32 kRotRootK0 = 23170;   // 2^14 sqrt 2
constexpr i32 kRotRootK2 = 32767;   // 2^15 - 1
constexpr i32 kRotRoot2 = 23170;    // 2^14 sqrt 2

}  // namespace fdct
