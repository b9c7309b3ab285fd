// Reduced-resolution inverse DCT with 10-bit output: a block row gives four
// (half) or two (quarter) samples, the even block rows being the first field
// and the odd rows the second. Luma blocks downscale in the transform domain
// from the four lowest horizontal frequencies; chroma blocks run the full
// 8-point transform and keep every second (fourth) column.
//
// Both classes run the one fixed-point flow below, written once over a lane
// type: a scalar 16-bit lane for the plain class, eight lanes of SSE2 for the
// other. They differ only where their documented behaviour differs (one
// prescale entry, the factor tables, residual clamps, some reduced layouts).
// Both write to the destination only, never into the coefficients.
#include <emmintrin.h>

#include <cstring>

#include "dct/IDCTClasses.h"
#include "dct/IDCTKernels.h"

using namespace idct;

namespace {

// ---------------------------------------------------------------- lane ops
// Every value is a 16-bit word; sums and shifts wrap, products keep the
// high half (rounded toward minus infinity).

inline i16 Add(i16 a, i16 b) { return Wrap16(a + b); }
inline i16 Sub(i16 a, i16 b) { return Wrap16(a - b); }
inline i16 AddSat(i16 a, i16 b) { return Sat16(a + b); }
inline i16 Mh(i16 a, i32 k) { return static_cast<i16>((static_cast<i32>(a) * k) >> 16); }
inline i16 Sl(i16 a, int n) { return Wrap16(static_cast<i32>(static_cast<u32>(static_cast<u16>(a)) << n)); }

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i AddSat(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i Mh(__m128i a, i32 k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(static_cast<i16>(k))); }
inline __m128i Sl(__m128i a, int n) { return _mm_sll_epi16(a, _mm_cvtsi32_si128(n)); }

// ---------------------------------------------------------------- tables

// Chroma prescale by weight class; the plain class's third entry is 32767.
constexpr i16 kChromaPrescaleBoth = 16384;  // u and v in {0, 4}
constexpr i16 kChromaPrescaleOne = 23168;   // one of them
constexpr i16 kChromaPrescaleNone = 32764;  // neither (SSE2)
constexpr i16 kChromaPrescaleNonePlain = 32767;
// Luma prescale for u 0..3; the even/odd columns of u carry sqrt 2 apart.
constexpr i16 LumaPrescale(int u, int v) {
  const bool v04 = (v & 3) == 0;
  if (u == 0) return v04 ? 4096 : 5792;
  if (u == 2) return v04 ? 4095 : 5791;
  return v04 ? 5792 : 8191;
}

// Level shift 512 and rounding of the two output shifts.
constexpr i16 kChromaSampleRound = 512 * 16 + 8;  // before >> 4
constexpr i16 kChromaResidualRound = 8;
constexpr i16 kLumaSampleRound = 512 * 8 + 4;  // before >> 3
constexpr i16 kLumaResidualRound = 4;
constexpr i32 kSampleMax = 1023;

struct alignas(16) PrescaleTables {
  i16 luma[64];  // lanes 4..7 of each row are 0: luma reads u 0..3 only
  i16 chroma[64];
  i16 chromaPlain[64];
  constexpr PrescaleTables() : luma(), chroma(), chromaPlain() {
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        luma[8 * v + u] = u < 4 ? LumaPrescale(u, v) : 0;
        chroma[8 * v + u] = ByWeightClass(u, v, kChromaPrescaleBoth, kChromaPrescaleOne, kChromaPrescaleNone);
        chromaPlain[8 * v + u] = ByWeightClass(u, v, kChromaPrescaleBoth, kChromaPrescaleOne, kChromaPrescaleNonePlain);
      }
  }
};
constexpr PrescaleTables kPre;

// ---------------------------------------------------------------- passes

// Chroma horizontal pass on U0..U7 (one row, or eight rows in lanes):
// X[0..3] = the values at columns 0, 2, 4, 6.
template <class T>
inline void ChromaHorizontal(const T* U, T* X) {
  const T t = Mh(Sl(Add(U[2], U[6]), 1), kCos4Q15);
  const T t3 = Mh(Sl(Add(U[3], U[5]), 1), kCos4Q15);
  const T s13 = Add(U[1], U[3]), s57 = Add(U[5], U[7]);
  const T s = Mh(Sl(Add(s13, s57), 1), kCos4Q15);
  const T e0 = Add(U[0], U[4]), e1 = Sub(U[0], U[4]);
  const T o0 = Mh(Sl(Add(U[2], t), 1), kSqrt2Cos6Q15);
  const T o1 = Sl(Mh(Sl(Sub(U[2], t), 1), kSqrt2Cos2Q14), 1);
  const T oe0 = Add(U[1], t3), oe1 = Sub(U[1], t3);
  const T oo0 = Sl(Mh(Add(s13, s), kSqrt2Cos6Q15), 1);
  const T oo1 = Sl(Mh(Sl(Sub(s13, s), 1), kSqrt2Cos2Q14), 1);
  const T g0 = Add(e0, o0), g3 = Sub(e0, o0), g1 = Add(e1, o1), g2 = Sub(e1, o1);
  const T h0 = Sl(Mh(Add(oe0, oo0), kHalfSecant1Q14), 2);
  const T h1 = Sl(Mh(Add(oe1, oo1), kHalfSecant3Q14), 2);
  const T h2 = Sl(Mh(Sl(Sub(oe1, oo1), 1), kHalfSecant5Q14), 1);
  const T h3 = Sl(Mh(Sl(Sub(oe0, oo0), 2), kHalfSecant7Q13), 1);
  X[0] = Add(g0, h0);
  X[1] = Add(g2, h2);
  X[2] = Sub(g3, h3);
  X[3] = Sub(g1, h1);
}

// Chroma vertical pass on V0..V7 of one column (or columns in lanes), the
// rounding already in V0: Y[0..7] before the final shift.
template <class T>
inline void ChromaVertical(const T* V, T* Y) {
  const T t = Mh(Sl(Add(V[2], V[6]), 1), kCos4Q15);
  const T t3 = Mh(Sl(Add(V[3], V[5]), 1), kCos4Q15);
  const T s13 = Add(V[1], V[3]), s57 = Add(V[5], V[7]);
  const T s = Sl(Mh(Add(s13, s57), kCos4Q15), 1);
  const T e0 = Add(V[0], V[4]), e1 = Sub(V[0], V[4]);
  const T o0 = Sl(Mh(Add(V[2], t), kSqrt2Cos6Q15), 1);
  const T o1 = Sl(Mh(Sl(Sub(V[2], t), 1), kSqrt2Cos2Q14), 1);
  const T oe0 = Add(V[1], t3), oe1 = Sub(V[1], t3);
  const T oo0 = Sl(Mh(Add(s13, s), kSqrt2Cos6Q15), 1);
  const T oo1 = Sl(Mh(Sl(Sub(s13, s), 1), kSqrt2Cos2Q14), 1);
  const T g[4] = {Add(e0, o0), Add(e1, o1), Sub(e1, o1), Sub(e0, o0)};
  const T h[4] = {Sl(Mh(Add(oe0, oo0), kHalfSecant1Q14), 2), Sl(Mh(Add(oe1, oo1), kHalfSecant3Q14), 2),
                  Sl(Mh(Sub(oe1, oo1), kHalfSecant5Q14), 2), Sl(Mh(Sl(Sub(oe0, oo0), 1), kHalfSecant7Q13), 2)};
  for (int n = 0; n < 4; ++n) {
    Y[n] = Add(g[n], h[n]);
    Y[7 - n] = Sub(g[n], h[n]);
  }
}

// Luma horizontal 4-point pass on U0..U3: X[0..3].
template <class T>
inline void LumaHorizontal(const T* U, T* X) {
  const T t = Sl(Mh(Add(U[1], U[3]), kCos4Q15), 1);
  const T e0 = Add(U[0], U[2]), e1 = Sub(U[0], U[2]);
  const T o0 = Sl(Mh(Add(U[1], t), kSqrt2Cos6Q15), 1);
  const T o1 = Sl(Mh(Sub(U[1], t), kSqrt2Cos2Q14), 2);
  X[0] = Add(e0, o0);
  X[1] = Add(e1, o1);
  X[2] = Sub(e1, o1);
  X[3] = Sub(e0, o0);
}

// Luma vertical pass: Y[0..7] before the rounding and final shift.
template <class T>
inline void LumaVertical(const T* V, T* Y) {
  const T t = Sl(Mh(Add(V[2], V[6]), kCos4Q15), 1);
  const T t3 = Sl(Mh(Add(V[3], V[5]), kCos4Q15), 1);
  const T s13 = Add(V[1], V[3]), s57 = Add(V[5], V[7]);
  const T s = Sl(Mh(Add(s13, s57), kCos4Q15), 1);
  const T e0 = Add(V[0], V[4]), e1 = Sub(V[0], V[4]);
  const T o0 = Sl(Mh(Add(V[2], t), kSqrt2Cos6Q15), 1);
  const T o1 = Sl(Mh(Sub(V[2], t), kSqrt2Cos2Q14), 2);
  const T oe0 = Add(V[1], t3), oe1 = Sub(V[1], t3);
  const T oo0 = Sl(Mh(Add(s13, s), kSqrt2Cos6Q15), 1);
  const T oo1 = Sl(Mh(Sub(s13, s), kSqrt2Cos2Q14), 2);
  const T g[4] = {Add(e0, o0), Add(e1, o1), Sub(e1, o1), Sub(e0, o0)};
  const T h[4] = {Sl(Mh(Add(oe0, oo0), kHalfSecant1Q14), 2), Sl(Mh(Add(oe1, oo1), kHalfSecant3Q14), 2),
                  Sl(Mh(Sub(oe1, oo1), kHalfSecant5Q14), 2), Sl(Mh(Sub(oe0, oo0), kHalfSecant7Q13), 3)};
  for (int n = 0; n < 4; ++n) {
    Y[n] = Add(g[n], h[n]);
    Y[7 - n] = Sub(g[n], h[n]);
  }
}

// out[y][j]: the transformed value of row y at luma column j or chroma
// column 2j, before conversion. G holds coefficient x 8 in natural order.
using Values = i16[8][4];

void LumaPlain(const i16* G, bool sample, Values& out) {
  i16 H[8][4];
  for (int v = 0; v < 8; ++v) {
    i16 U[4];
    for (int u = 0; u < 4; ++u) U[u] = Sl(Mh(G[8 * v + u], kPre.luma[8 * v + u]), 1);
    LumaHorizontal(U, H[v]);
  }
  const i16 r = sample ? kLumaSampleRound : kLumaResidualRound;
  for (int j = 0; j < 4; ++j) {
    i16 V[8], Y[8];
    for (int v = 0; v < 8; ++v) V[v] = H[v][j];
    LumaVertical(V, Y);
    for (int y = 0; y < 8; ++y) out[y][j] = static_cast<i16>(AddSat(Y[y], r) >> 3);
  }
}

void ChromaPlain(const i16* G, bool sample, Values& out) {
  i16 H[8][4];
  for (int v = 0; v < 8; ++v) {
    i16 U[8];
    for (int u = 0; u < 8; ++u) U[u] = Mh(G[8 * v + u], kPre.chromaPlain[8 * v + u]);
    ChromaHorizontal(U, H[v]);
  }
  const i16 r = sample ? kChromaSampleRound : kChromaResidualRound;
  for (int j = 0; j < 4; ++j) {
    i16 V[8], Y[8];
    for (int v = 0; v < 8; ++v) V[v] = H[v][j];
    V[0] = AddSat(V[0], r);
    ChromaVertical(V, Y);
    for (int y = 0; y < 8; ++y) out[y][j] = static_cast<i16>(Y[y] >> 4);
  }
}

inline __m128i LoadRow(const i16* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

void StoreValues(const __m128i* Y, Values& out) {
  alignas(16) i16 row[8];
  for (int y = 0; y < 8; ++y) {
    _mm_store_si128(reinterpret_cast<__m128i*>(row), Y[y]);
    std::memcpy(out[y], row, sizeof out[y]);
  }
}

// out[y]: row y's values in lanes 0..3 (columns).
void LumaSse2(const i16* G, bool sample, __m128i* out) {
  __m128i R[8];
  for (int v = 0; v < 8; ++v) R[v] = Sl(_mm_mulhi_epi16(LoadRow(G + 8 * v), LoadRow(kPre.luma + 8 * v)), 1);
  Transpose8x16(R);  // R[u]: lanes v
  __m128i X[8];
  LumaHorizontal(R, X);
  X[4] = X[5] = X[6] = X[7] = _mm_setzero_si128();
  Transpose8x16(X);  // X[v]: lanes j
  __m128i Y[8];
  LumaVertical(X, Y);
  const __m128i r = _mm_set1_epi16(sample ? kLumaSampleRound : kLumaResidualRound);
  for (int y = 0; y < 8; ++y) out[y] = _mm_srai_epi16(AddSat(Y[y], r), 3);
}

void ChromaSse2(const i16* G, bool sample, __m128i* out) {
  __m128i R[8];
  for (int v = 0; v < 8; ++v) R[v] = _mm_mulhi_epi16(LoadRow(G + 8 * v), LoadRow(kPre.chroma + 8 * v));
  Transpose8x16(R);  // R[u]: lanes v
  __m128i X[8];
  ChromaHorizontal(R, X);
  X[4] = X[5] = X[6] = X[7] = _mm_setzero_si128();
  Transpose8x16(X);  // X[v]: lanes j
  X[0] = AddSat(X[0], _mm_set1_epi16(sample ? kChromaSampleRound : kChromaResidualRound));
  __m128i Y[8];
  ChromaVertical(X, Y);
  for (int y = 0; y < 8; ++y) out[y] = _mm_srai_epi16(Y[y], 4);
}

// ---------------------------------------------------------------- input

// Coefficients x 8 in natural order into G. False when a needed factor
// table is missing.
bool ReadInput(const CInverseDCT& t, bool sse2, bool fieldBlock, const i16* in, bool luma, i16* G) {
  if (t.inputMode == 1) {
    const u16* f = luma ? t.lumaFactors : t.chromaFactors;
    if (!f) return false;
    for (int n = 0; n < 64; ++n) {
      const int k = InverseZigZagTable[n];
      // SSE2: the factor of the scan position, saturated; plain: the factor
      // of the natural index, wrapped.
      G[n] = sse2 ? Sat16(in[k] * static_cast<i16>(f[k])) : Wrap16(in[k] * static_cast<i16>(f[n]));
    }
    return true;
  }
  if (t.inputMode != 0) {
    // No coefficients are read: the block is taken as all zero.
    std::memset(G, 0, 64 * sizeof(i16));
    return true;
  }
  alignas(16) i16 tmp[64];
  ToNaturalOrder(in, tmp, !fieldBlock && t.naturalOrderInput ? kNatural : kInternal);
  for (int k = 0; k < 64; ++k) G[k] = Wrap16(tmp[k] * 8);
  return true;
}

// ---------------------------------------------------------------- layouts

inline i32 ClampSample(i32 v) { return v < 0 ? 0 : (v > kSampleMax ? kSampleMax : v); }
inline i32 ClampResidual(i32 v) { return v < -255 ? -255 : (v > 255 ? 255 : v); }
inline i32 Floor256(i32 v) { return v + 256 < 0 ? 0 : v + 256; }

struct Config {
  bool sse2;
  bool quarter;  // frame variant: quarter-resolution layouts
  bool residual;
  bool singleField;
  int p;  // 0 first field, 1 second, -1 the field order names no single field
  bool fieldBlock;
  bool planes;
};

// One transformed block, converted: s 10-bit samples or r residuals.
struct Converted {
  bool luma;
  i32 v[8][4];
};

// 4 x the sum of the four samples of rows ya, yb at column pair c (16 x the
// mean with two fractional bits).
inline i32 QuarterSum(const Converted& b, int ya, int yb, int c) {
  return 4 * (b.v[ya][2 * c] + b.v[ya][2 * c + 1] + b.v[yb][2 * c] + b.v[yb][2 * c + 1]);
}
// 8-bit average of one field's rows ya, yb at column pair c.
inline i32 QuarterFieldLevel(const Converted& b, int ya, int yb, int c) {
  const i32 h0 = ((b.v[ya][2 * c] >> 2) + (b.v[yb][2 * c] >> 2)) >> 1;
  const i32 h1 = ((b.v[ya][2 * c + 1] >> 2) + (b.v[yb][2 * c + 1] >> 2)) >> 1;
  return (h0 + h1 + 1) >> 1;
}
// 8-bit average of a field block's rows ya, yb at column pair c.
inline i32 QuarterFieldBlockLevel(const Converted& b, int ya, int yb, int c) {
  const i32 h0 = ((b.v[ya][2 * c] + b.v[yb][2 * c] + 1) >> 1) >> 2;
  const i32 h1 = ((b.v[ya][2 * c + 1] + b.v[yb][2 * c + 1] + 1) >> 1) >> 2;
  return (h0 + h1 + 1) >> 1;
}

inline i16 W16(i32 v) { return static_cast<i16>(v); }

void WriteResidualWords(const Config& c, const Converted& b, i16* w) {
  if (!b.luma) {
    for (int y = 0; y < 8; ++y)
      for (int j = 0; j < 4; ++j) w[8 * y + 2 * j] = w[8 * y + 2 * j + 1] = W16(b.v[y][j]);
    return;
  }
  if (c.p < 0) return;  // no single field named: luma residuals write nothing
  if (!c.quarter) {
    for (int y = c.p; y < 8; y += 2)
      for (int j = 0; j < 4; ++j) w[8 * y + 2 * j] = w[8 * y + 2 * j + 1] = W16(b.v[y][j]);
    return;
  }
  for (int k = 0; k < 2; ++k) {
    const int ya = c.p + 4 * k, yb = ya + 2;
    for (int cc = 0; cc < 2; ++cc) {
      const i32 h0 = (Floor256(b.v[ya][2 * cc]) + Floor256(b.v[yb][2 * cc]) + 1) >> 1;
      const i32 h1 = (Floor256(b.v[ya][2 * cc + 1]) + Floor256(b.v[yb][2 * cc + 1]) + 1) >> 1;
      const i32 value = ((h0 + h1 + 1) >> 1) - 256;
      for (int q = 0; q < 4; ++q) w[8 * ya + 4 * cc + q] = W16(value);
    }
  }
}

// Quarter-resolution chroma: samples (ya, x 0), (ya, 4), (yb, 0), (yb, 4)
// and their repeats 0, 0, 2, 2.
void ChromaQuad(const Converted& b, int ya, int yb, i16* d) {
  d[0] = W16(16 * b.v[ya][0]);
  d[1] = W16(16 * b.v[ya][2]);
  d[2] = W16(16 * b.v[yb][0]);
  d[3] = W16(16 * b.v[yb][2]);
  d[4] = d[0];
  d[5] = d[0];
  d[6] = d[2];
  d[7] = d[2];
}

// Frame variant, both fields, quarter resolution.
void WriteQuarterBothFields(const Converted& b, i16* w) {
  if (b.luma) {
    std::memset(w, 0, 16 * sizeof(i16));
    static const int kPairs[2][2][2] = {{{0, 1}, {4, 5}}, {{2, 3}, {6, 7}}};
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < 2; ++k)
        for (int cc = 0; cc < 2; ++cc) w[8 * g + 2 * k + cc] = W16(QuarterSum(b, kPairs[g][k][0], kPairs[g][k][1], cc));
    return;
  }
  ChromaQuad(b, 0, 4, w);
  ChromaQuad(b, 2, 6, w + 8);
}

void WriteSampleWords(const Config& c, const Converted& b, i16* w) {
  static const int kBothRows[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  const int p = c.p < 0 ? 0 : c.p;  // a one-field layout without a field named shows the first
  if (!c.quarter) {
    if (c.fieldBlock || !c.singleField) {
      for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j) w[4 * k + j] = W16(16 * b.v[kBothRows[k]][j]);
    } else {
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) w[4 * k + j] = W16(16 * b.v[p + 2 * k][j]);
    }
    return;
  }
  if (c.fieldBlock) {
    if (!c.sse2) {
      WriteQuarterBothFields(b, w);
      return;
    }
    std::memset(w, 0, 16 * sizeof(i16));
    if (b.luma) {
      static const int kPairs[2][2][2] = {{{0, 1}, {2, 3}}, {{4, 5}, {6, 7}}};
      for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 2; ++k)
          for (int cc = 0; cc < 2; ++cc)
            w[8 * g + 2 * k + cc] = W16(QuarterFieldBlockLevel(b, kPairs[g][k][0], kPairs[g][k][1], cc) << 6);
    } else {
      static const int kRows[4] = {0, 2, 4, 6};
      static const int kWord[4] = {0, 2, 8, 10};
      for (int q = 0; q < 4; ++q) {
        w[kWord[q]] = W16(16 * b.v[kRows[q]][0]);
        w[kWord[q] + 1] = W16(16 * b.v[kRows[q]][2]);
      }
    }
    return;
  }
  if (!c.singleField) {
    WriteQuarterBothFields(b, w);
    return;
  }
  if (!b.luma) {
    ChromaQuad(b, p, p + 4, w);
    return;
  }
  for (int k = 0; k < 2; ++k)
    for (int cc = 0; cc < 2; ++cc) {
      const int ya = p + 4 * k, yb = ya + 2;
      w[2 * k + cc] = W16(c.sse2 ? QuarterFieldLevel(b, ya, yb, cc) << 6 : QuarterSum(b, ya, yb, cc));
    }
  for (int q = 4; q < 8; ++q) w[q] = 0;
}

// Plane placement: the byte rows of one block, each w bytes wide.
struct PlaneRows {
  int count = 0;
  u8 row[8][4] = {};
};

PlaneRows PlaneBytes(const Config& c, const Converted& b) {
  PlaneRows r;
  auto put4 = [&](int y) {
    for (int j = 0; j < 4; ++j) r.row[r.count][j] = static_cast<u8>(b.v[y][j] >> 2);
    ++r.count;
  };
  auto putChroma2 = [&](int y) {
    r.row[r.count][0] = static_cast<u8>(b.v[y][0] >> 2);
    r.row[r.count][1] = static_cast<u8>(b.v[y][2] >> 2);
    ++r.count;
  };
  // The 8-bit luma level of a row pair: the class's own averaging.
  auto putLumaPair = [&](int ya, int yb, bool fieldBlock) {
    for (int cc = 0; cc < 2; ++cc) {
      const i32 v = !c.sse2 ? QuarterSum(b, ya, yb, cc) >> 6
                            : (fieldBlock ? QuarterFieldBlockLevel(b, ya, yb, cc) : QuarterFieldLevel(b, ya, yb, cc));
      r.row[r.count][cc] = static_cast<u8>(v);
    }
    ++r.count;
  };
  if (c.fieldBlock) {
    if (!c.quarter) {
      for (int y = 0; y < 8; ++y) put4(y);
    } else if (b.luma) {
      for (int y = 0; y < 8; y += 2) putLumaPair(y, y + 1, true);
    } else {
      for (int y = 0; y < 8; y += 2) putChroma2(y);
    }
    return r;
  }
  const int p = c.p < 0 ? 0 : c.p;
  if (!c.quarter) {
    for (int k = 0; k < 4; ++k) put4(p + 2 * k);
  } else if (b.luma) {
    putLumaPair(p, p + 2, false);
    putLumaPair(p + 4, p + 6, false);
  } else {
    putChroma2(p);
    putChroma2(p + 4);
  }
  return r;
}

struct Planes {
  i64 origin[8];
  i64 lumaPitch, chromaPitch;
  i64 lumaEnd, chroma67End, chroma45End;  // each plane ends here (bytes from the destination)
  int width;
  bool foldRows;  // side-by-side field blocks: later rows beside the earlier ones
};

Planes ComputePlanes(const CInverseDCT& t, const Config& c, const IDCTBlockLayout_t* layout) {
  Planes s{};
  const i64 stride = t.rowStride, rows = t.planeRows;
  s.lumaPitch = c.quarter ? stride >> 2 : stride >> 1;
  s.chromaPitch = c.quarter ? stride >> 3 : stride >> 2;
  const i64 H = c.quarter ? rows >> 2 : rows >> 1;
  const int w = c.quarter ? 2 : 4;
  s.width = w;
  const i64 L = s.lumaPitch, C = s.chromaPitch;
  const i64 Y = layout->destOffset, B = static_cast<i64>(layout->destOffset >> 1);
  const i64 q67 = B + L * H, q45 = q67 + C * H;
  s.lumaEnd = L * H;
  s.chroma67End = s.lumaEnd + C * H;
  s.chroma45End = s.chroma67End + C * H;
  const bool sbs = layout->lumaSideBySide != 0, field = layout->fieldDCT != 0;
  // The plain class places side-by-side field blocks as side-by-side frame
  // blocks, each block's rows one under another.
  const bool sbsColumn = sbs && (!field || !c.sse2);
  if (!sbs && !field) {
    const i64 o[8] = {Y, Y + w, Y + w * L, Y + w * L + w, q45, q45 + w * C, q67, q67 + w * C};
    std::memcpy(s.origin, o, sizeof o);
  } else if (sbsColumn) {
    const i64 o[8] = {Y, Y + w, Y + 2 * w, Y + 3 * w, q45, q45 + w, q67, q67 + w};
    std::memcpy(s.origin, o, sizeof o);
  } else {
    const i64 o[8] = {Y, Y + w, Y, Y + w, q45, q45, q67, q67};
    std::memcpy(s.origin, o, sizeof o);
  }
  s.foldRows = sbs && field && c.sse2;
  return s;
}

// Writes one block's rows into its plane; false, writing nothing, when a row
// would leave that plane.
bool WritePlaneRows(const Planes& s, int position, bool luma, const PlaneRows& r, u8* dest) {
  const i64 pitch = luma ? s.lumaPitch : s.chromaPitch;
  const i64 begin = luma ? 0 : (position < 6 ? s.chroma67End : s.lumaEnd);
  const i64 end = luma ? s.lumaEnd : (position < 6 ? s.chroma45End : s.chroma67End);
  const i64 origin = s.origin[position];
  const int half = r.count / 2;
  i64 at[8];
  for (int k = 0; k < r.count; ++k) {
    at[k] = s.foldRows && k >= half ? origin + (k - half) * pitch + (luma ? 2 * s.width : s.width) : origin + k * pitch;
    if (at[k] < begin || at[k] + s.width > end) return false;
  }
  for (int k = 0; k < r.count; ++k) std::memcpy(dest + at[k], r.row[k], static_cast<std::size_t>(s.width));
  return true;
}

inline int FieldParity(u32 bufferFieldOrder) {
  if (bufferFieldOrder == 16 || bufferFieldOrder == 512) return 0;
  if (bufferFieldOrder == 32 || bufferFieldOrder == 1024) return 1;
  return -1;
}

// Answer when the parameters ask for a placement with no defined output.
constexpr i32 kNotDone = 1;

template <bool Sse2>
i32 RunReduced10(const CInverseDCT& t, const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags,
                 const IDCTBlockLayout_t* layout) {
  if (!t.initialised) return -1;
  if (!coefficients || !destination) return -2;
  Config c{};
  c.sse2 = Sse2;
  const bool half = Sse2 ? t.resolution == 2 : t.resolution != 4;
  c.quarter = !half;
  c.residual = t.residualOutput == 1;
  c.singleField = t.singleFieldOutput != 0;
  c.p = FieldParity(t.bufferFieldOrder);
  c.planes = t.blockOutputMode == 1;
  c.fieldBlock = layout && layout->fieldDCT != 0;
  if (c.planes && !layout) return -2;
  if (blockCount == 0) return 0;
  // Planes hold sample output of one field (or field blocks) only; the
  // other combinations would put block words inside the planes.
  if (c.planes && !c.fieldBlock && (c.residual || !c.singleField)) return kNotDone;
  if (!blockFlags) return -2;
  const bool knownResolution = t.resolution == 2 || t.resolution == 4;
  Planes planes{};
  if (c.planes) planes = ComputePlanes(t, c, layout);

  i32 rc = 0;
  for (u32 i = 0; i < blockCount; ++i) {
    const u8 flag = blockFlags[i % 8];
    if (flag == 0) continue;
    const bool luma = flag == 1;
    // Field blocks are written at half and quarter resolution only (the
    // SSE2 class still writes chroma field blocks as quarter resolution).
    if (c.fieldBlock && !knownResolution && (!Sse2 || luma)) continue;
    alignas(16) i16 G[64];
    if (!ReadInput(t, Sse2, c.fieldBlock, coefficients + 64 * static_cast<std::size_t>(i), luma, G)) return -2;
    const bool residual = c.residual && !c.fieldBlock;
    Values v;
    if (Sse2) {
      __m128i rows[8];
      if (luma)
        LumaSse2(G, !residual, rows);
      else
        ChromaSse2(G, !residual, rows);
      if (!c.planes && !residual && !c.quarter) {
        // Half-resolution sample words straight from the rows: 16 x s.
        const __m128i hi = _mm_set1_epi16(kSampleMax), zero = _mm_setzero_si128();
        const int p = c.p < 0 ? 0 : c.p;
        const bool both = c.fieldBlock || !c.singleField;
        i16* words = static_cast<i16*>(destination) + 64 * static_cast<std::size_t>(i);
        for (int k = 0; k < (both ? 8 : 4); ++k) {
          const int y = both ? (k < 4 ? 2 * k : 2 * (k - 4) + 1) : p + 2 * k;
          const __m128i s = _mm_slli_epi16(_mm_min_epi16(_mm_max_epi16(rows[y], zero), hi), 4);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 4 * k), s);
        }
        continue;
      }
      StoreValues(rows, v);
    } else {
      if (luma)
        LumaPlain(G, !residual, v);
      else
        ChromaPlain(G, !residual, v);
    }
    Converted b;
    b.luma = luma;
    for (int y = 0; y < 8; ++y)
      for (int j = 0; j < 4; ++j)
        b.v[y][j] = residual ? (Sse2 ? v[y][j] : ClampResidual(v[y][j])) : ClampSample(v[y][j]);

    if (c.planes) {
      if (!WritePlaneRows(planes, static_cast<int>(i % 8), luma, PlaneBytes(c, b), static_cast<u8*>(destination)))
        rc = -2;
      continue;
    }
    i16* words = static_cast<i16*>(destination) + 64 * static_cast<std::size_t>(i);
    if (residual) {
      // Chroma residuals keep full-width rows whatever the resolution.
      WriteResidualWords(c, b, words);
    } else {
      WriteSampleWords(c, b, words);
    }
  }
  return rc;
}

}  // namespace

i32 CBaseIDCT_10Bit_Half_QuartRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                         const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  return RunReduced10<false>(*this, coefficients, destination, blockCount, blockFlags, layout);
}

i32 COptIDCT_10Bit_Half_QuartRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                        const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  return RunReduced10<true>(*this, coefficients, destination, blockCount, blockFlags, layout);
}
