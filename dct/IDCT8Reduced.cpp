// Reduced-resolution inverse DCT with 8-bit levels: a block row gives four
// (half) or two (quarter) samples. Luma blocks downscale in the transform
// domain from the four lowest horizontal frequencies; chroma blocks run the
// full 8-point transform and keep every second column. The SSE2 class
// defines the results; the plain class rounds its products and stays within
// one level of it.
#include <emmintrin.h>

#include <cstring>
#include <initializer_list>

#include "dct/IDCTClasses.h"
#include "dct/IDCTKernels.h"

using namespace idct;

namespace {

// ---------------------------------------------------------------- tables

constexpr i16 KL(int u, int v) {
  const bool v04 = (v & 3) == 0;
  if (u == 0) return v04 ? 4096 : 5792;
  if (u == 2) return v04 ? 4095 : 5791;
  return v04 ? 5792 : 8191;
}
constexpr i16 KC(int u, int v) { return ByWeightClass(u, v, 16384, 23168, 32764); }
struct alignas(16) PrescaleTables {
  i16 luma[64];  // lanes 4..7 of each row are 0: luma reads u 0..3 only
  i16 chroma[64];
  constexpr PrescaleTables() : luma(), chroma() {
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        luma[8 * v + u] = u < 4 ? KL(u, v) : 0;
        chroma[8 * v + u] = KC(u, v);
      }
  }
};
constexpr PrescaleTables kPre;

// ---------------------------------------------------------------- SSE2 flow

inline __m128i Mh(__m128i a, __m128i k) { return _mm_mulhi_epi16(a, k); }
inline __m128i Sl(__m128i a, int n) { return _mm_sll_epi16(a, _mm_cvtsi32_si128(n)); }
#define ADD _mm_add_epi16
#define SUB _mm_sub_epi16

struct RConsts {
  __m128i cos4 = _mm_set1_epi16(kCos4Q15), sqrt2Cos6 = _mm_set1_epi16(kSqrt2Cos6Q15),
          sqrt2Cos2 = _mm_set1_epi16(kSqrt2Cos2Q14), halfSecant1 = _mm_set1_epi16(kHalfSecant1Q14),
          halfSecant3 = _mm_set1_epi16(kHalfSecant3Q14), halfSecant5 = _mm_set1_epi16(kHalfSecant5Q14),
          halfSecant7 = _mm_set1_epi16(kHalfSecant7Q13);
};

// Odd half of the vertical 8-point pass (luma and chroma alike): r0..r3.
inline void OddVertical(const __m128i* V, const RConsts& k, __m128i* r) {
  const __m128i A = ADD(V[1], V[3]);
  const __m128i Q = Mh(Sl(ADD(V[3], V[5]), 1), k.cos4);
  const __m128i S = Sl(Mh(ADD(ADD(A, V[5]), V[7]), k.cos4), 1);
  const __m128i e0 = ADD(V[1], Q), e1 = SUB(V[1], Q);
  const __m128i o0 = Sl(Mh(ADD(A, S), k.sqrt2Cos6), 1);
  const __m128i o1 = Sl(Mh(Sl(SUB(A, S), 1), k.sqrt2Cos2), 1);
  const __m128i q0 = ADD(e0, o0), q1 = ADD(e1, o1), q2 = SUB(e1, o1), q3 = SUB(e0, o0);
  r[0] = Sl(Mh(q0, k.halfSecant1), 2);
  r[1] = Sl(Mh(q1, k.halfSecant3), 2);
  r[2] = Sl(Mh(q2, k.halfSecant5), 2);
  r[3] = Sl(Mh(Sl(q3, 1), k.halfSecant7), 2);
}

// Rest of the vertical pass once the 2/6 term S is known: rows n and 7 - n.
__attribute__((always_inline)) inline void FinishVertical(const __m128i* V, __m128i S, const RConsts& k,
                                                          i16 (*out)[8]) {
  const __m128i E0 = ADD(V[0], V[4]), E1 = SUB(V[0], V[4]);
  const __m128i O0 = Sl(Mh(ADD(V[2], S), k.sqrt2Cos6), 1);
  const __m128i O1 = Sl(Mh(Sl(SUB(V[2], S), 1), k.sqrt2Cos2), 1);
  const __m128i g[4] = {ADD(E0, O0), ADD(E1, O1), SUB(E1, O1), SUB(E0, O0)};
  __m128i r[4];
  OddVertical(V, k, r);
  for (int n = 0; n < 4; ++n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[n]), ADD(g[n], r[n]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[7 - n]), SUB(g[n], r[n]));
  }
}

// Luma: X(y, j) for y 0..7, j 0..3 from input-stage values G (natural order).
void LumaSse2(const i16* G, i16 (*X)[8]) {
  const RConsts k;
  __m128i R[8];
  for (int v = 0; v < 8; ++v)
    R[v] = Sl(Mh(_mm_loadu_si128(reinterpret_cast<const __m128i*>(G + 8 * v)),
                 _mm_load_si128(reinterpret_cast<const __m128i*>(kPre.luma + 8 * v))),
              3);
  Transpose8x16(R);  // R[u]: lanes v
  const __m128i U0 = R[0], U1 = R[1], U2 = R[2], U3 = R[3];
  {
    const __m128i T = Mh(Sl(ADD(U1, U3), 1), k.cos4);
    const __m128i E0 = ADD(U0, U2), E1 = SUB(U0, U2);
    const __m128i O0 = Sl(Mh(ADD(U1, T), k.sqrt2Cos6), 1);
    const __m128i O1 = Sl(Mh(Sl(SUB(U1, T), 1), k.sqrt2Cos2), 1);
    R[0] = ADD(E0, O0);
    R[1] = ADD(E1, O1);
    R[2] = SUB(E1, O1);
    R[3] = SUB(E0, O0);
    R[4] = R[5] = R[6] = R[7] = _mm_setzero_si128();
  }
  Transpose8x16(R);  // R[v]: lanes j
  FinishVertical(R, Sl(Mh(ADD(R[2], R[6]), k.cos4), 1), k, X);
}

// Chroma: Y(y, j) (level shift and rounding included) for columns x = 2j.
void ChromaSse2(const i16* G, i16 (*Y)[8]) {
  const RConsts k;
  const __m128i evenShift = _mm_setr_epi16(1, 0, 1, 0, 1, 0, 1, 0);
  __m128i W[8];
  for (int v = 0; v < 8; ++v) {
    const __m128i m = Mh(_mm_loadu_si128(reinterpret_cast<const __m128i*>(G + 8 * v)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(kPre.chroma + 8 * v)));
    // Even horizontal frequencies are doubled, odd ones kept.
    W[v] = ADD(m, _mm_mullo_epi16(m, evenShift));
  }
  Transpose8x16(W);  // W[u]: lanes v
  __m128i Z[8];
  {
    const __m128i T = Mh(Sl(ADD(W[2], W[6]), 1), k.cos4);
    const __m128i E0 = ADD(W[0], W[4]), E1 = SUB(W[0], W[4]);
    const __m128i O0 = Mh(Sl(ADD(W[2], T), 1), k.sqrt2Cos6);
    const __m128i O1 = Sl(Mh(Sl(SUB(W[2], T), 1), k.sqrt2Cos2), 1);
    const __m128i g0 = ADD(E0, O0), g1 = ADD(E1, O1), g2 = SUB(E1, O1), g3 = SUB(E0, O0);
    const __m128i B = Sl(ADD(W[1], W[3]), 1);
    const __m128i Q = Mh(Sl(ADD(W[3], W[5]), 2), k.cos4);
    const __m128i S = Sl(Mh(ADD(Sl(ADD(W[5], W[7]), 1), B), k.cos4), 1);
    const __m128i w1 = Sl(W[1], 1);
    const __m128i e0 = ADD(w1, Q), e1 = SUB(w1, Q);
    const __m128i o0 = Sl(Mh(ADD(B, S), k.sqrt2Cos6), 1);
    const __m128i o1 = Sl(Mh(Sl(SUB(B, S), 1), k.sqrt2Cos2), 1);
    const __m128i q0 = ADD(e0, o0), q1 = ADD(e1, o1), q2 = SUB(e1, o1), q3 = SUB(e0, o0);
    const __m128i r0 = Sl(Mh(q0, k.halfSecant1), 2);
    const __m128i r1 = Sl(Mh(q1, k.halfSecant3), 2);
    const __m128i r2 = Sl(Mh(Sl(q2, 1), k.halfSecant5), 1);
    const __m128i r3 = Sl(Mh(Sl(q3, 2), k.halfSecant7), 1);
    Z[0] = ADD(g0, r0);
    Z[1] = ADD(g2, r2);
    Z[2] = SUB(g3, r3);
    Z[3] = SUB(g1, r1);
    Z[4] = Z[5] = Z[6] = Z[7] = _mm_setzero_si128();
  }
  Transpose8x16(Z);  // Z[v]: lanes j
  // Level shift and rounding on the DC row; saturating so it cannot wrap.
  Z[0] = _mm_adds_epi16(Z[0], _mm_set1_epi16(8224));
  FinishVertical(Z, Mh(Sl(ADD(Z[2], Z[6]), 1), k.cos4), k, Y);
}
#undef ADD
#undef SUB

// ---------------------------------------------------------------- plain flow
// The same passes in 32 bits without wrapping; each product rounded.

// The high half of a product, as the SSE2 multiply takes it, rounded by a
// quarter of its step: the plain results stay within one level of SSE2's.
constexpr i32 kPlainProductRounding = 1 << 14;
inline i32 Mr(i32 a, i32 k) { return static_cast<i32>((static_cast<i64>(a) * k + kPlainProductRounding) >> 16); }

void OddVerticalPlain(const i32* V, i32* r) {
  const i32 A = V[1] + V[3];
  const i32 Q = Mr((V[3] + V[5]) * 2, kCos4Q15);
  const i32 S = Mr(A + V[5] + V[7], kCos4Q15) * 2;
  const i32 e0 = V[1] + Q, e1 = V[1] - Q;
  const i32 o0 = Mr(A + S, kSqrt2Cos6Q15) * 2;
  const i32 o1 = Mr((A - S) * 2, kSqrt2Cos2Q14) * 2;
  const i32 q0 = e0 + o0, q1 = e1 + o1, q2 = e1 - o1, q3 = e0 - o0;
  r[0] = Mr(q0, kHalfSecant1Q14) * 4;
  r[1] = Mr(q1, kHalfSecant3Q14) * 4;
  r[2] = Mr(q2, kHalfSecant5Q14) * 4;
  r[3] = Mr(q3 * 2, kHalfSecant7Q13) * 4;
}

// Rest of the vertical pass of column j once the 2/6 term S is known.
__attribute__((always_inline)) inline void FinishVerticalPlain(const i32* V, i32 S, i32 (*out)[4], int j) {
  const i32 E0 = V[0] + V[4], E1 = V[0] - V[4];
  const i32 O0 = Mr(V[2] + S, kSqrt2Cos6Q15) * 2;
  const i32 O1 = Mr((V[2] - S) * 2, kSqrt2Cos2Q14) * 2;
  const i32 g[4] = {E0 + O0, E1 + O1, E1 - O1, E0 - O0};
  i32 r[4];
  OddVerticalPlain(V, r);
  for (int n = 0; n < 4; ++n) {
    out[n][j] = g[n] + r[n];
    out[7 - n][j] = g[n] - r[n];
  }
}

void LumaPlain(const i32* G, i32 (*X)[4]) {
  i32 H[8][4];
  for (int v = 0; v < 8; ++v) {
    i32 U[4];
    for (int u = 0; u < 4; ++u) U[u] = Mr(G[8 * v + u], KL(u, v)) * 8;
    const i32 T = Mr((U[1] + U[3]) * 2, kCos4Q15);
    const i32 E0 = U[0] + U[2], E1 = U[0] - U[2];
    const i32 O0 = Mr(U[1] + T, kSqrt2Cos6Q15) * 2;
    const i32 O1 = Mr((U[1] - T) * 2, kSqrt2Cos2Q14) * 2;
    H[v][0] = E0 + O0;
    H[v][1] = E1 + O1;
    H[v][2] = E1 - O1;
    H[v][3] = E0 - O0;
  }
  for (int j = 0; j < 4; ++j) {
    i32 V[8];
    for (int v = 0; v < 8; ++v) V[v] = H[v][j];
    FinishVerticalPlain(V, Mr(V[2] + V[6], kCos4Q15) * 2, X, j);
  }
}

// dcRound: 8224 for levels, 32 for residuals.
void ChromaPlain(const i32* G, i32 (*Y)[4], i32 dcRound) {
  i32 Z[8][4];
  for (int v = 0; v < 8; ++v) {
    i32 W[8];
    for (int u = 0; u < 8; ++u) W[u] = Mr(G[8 * v + u], KC(u, v)) * ((u & 1) ? 1 : 2);
    const i32 T = Mr((W[2] + W[6]) * 2, kCos4Q15);
    const i32 E0 = W[0] + W[4], E1 = W[0] - W[4];
    const i32 O0 = Mr((W[2] + T) * 2, kSqrt2Cos6Q15);
    const i32 O1 = Mr((W[2] - T) * 2, kSqrt2Cos2Q14) * 2;
    const i32 g0 = E0 + O0, g1 = E1 + O1, g2 = E1 - O1, g3 = E0 - O0;
    const i32 B = (W[1] + W[3]) * 2;
    const i32 Q = Mr((W[3] + W[5]) * 4, kCos4Q15);
    const i32 S = Mr((W[5] + W[7]) * 2 + B, kCos4Q15) * 2;
    const i32 e0 = W[1] * 2 + Q, e1 = W[1] * 2 - Q;
    const i32 o0 = Mr(B + S, kSqrt2Cos6Q15) * 2;
    const i32 o1 = Mr((B - S) * 2, kSqrt2Cos2Q14) * 2;
    const i32 q0 = e0 + o0, q1 = e1 + o1, q2 = e1 - o1, q3 = e0 - o0;
    const i32 r0 = Mr(q0, kHalfSecant1Q14) * 4, r1 = Mr(q1, kHalfSecant3Q14) * 4;
    const i32 r2 = Mr(q2 * 2, kHalfSecant5Q14) * 2, r3 = Mr(q3 * 4, kHalfSecant7Q13) * 2;
    Z[v][0] = g0 + r0;
    Z[v][1] = g2 + r2;
    Z[v][2] = g3 - r3;
    Z[v][3] = g1 - r1;
  }
  for (int j = 0; j < 4; ++j) {
    i32 R[8];
    for (int v = 0; v < 8; ++v) R[v] = Z[v][j];
    R[0] += dcRound;
    FinishVerticalPlain(R, Mr((R[2] + R[6]) * 2, kCos4Q15), Y, j);
  }
}

// ---------------------------------------------------------------- layouts

inline i32 Clamp255(i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// What one transformed block hands to the layouts. lv(y, j) is the level of
// row y at luma column j or chroma column 2j; t is the quarter-resolution
// expanded luma value (floored at 0, not yet clamped above).
struct BlockLevels {
  bool luma;
  i32 lv[8][4];
  i32 t[8][4];
  i32 residual[8][4];  // plain class, residual expanded layout only
};

struct LayoutConfig {
  bool quarter;           // quarter-resolution layouts
  bool lumaFieldQuarter;  // a luma field block takes the quarter layout
  bool expanded;          // residualOutput 1 (frame blocks)
  bool residualExpanded;  // plain class, residualOutput other nonzero values
  bool singleField;
  int p;  // 0 first field, 1 second, -1 field order not one of the four
  bool fieldDCT;
};

void WriteExpanded(const LayoutConfig& c, const BlockLevels& b, i16* w) {
  // Luma keeps only the rows of the field the output shows (the caller has
  // refused a field order that names none).
  const int rowStart = b.luma ? c.p : 0;
  const int rowStep = b.luma ? 2 : 1;
  if (c.residualExpanded) {
    for (int y = rowStart; y < 8; y += rowStep)
      for (int j = 0; j < 4; ++j) w[8 * y + 2 * j] = w[8 * y + 2 * j + 1] = static_cast<i16>(b.residual[y][j]);
    return;
  }
  if (!c.quarter || !b.luma) {
    for (int y = rowStart; y < 8; y += rowStep)
      for (int j = 0; j < 4; ++j) w[8 * y + 2 * j] = w[8 * y + 2 * j + 1] = static_cast<i16>(64 * b.lv[y][j]);
    return;
  }
  // Quarter-resolution luma: one row per pair of field rows, two levels.
  for (int p = 0; p < 2; ++p) {
    if (p != c.p) continue;
    for (int half = 0; half < 2; ++half) {
      const int ya = p + 4 * half, yb = ya + 2;
      i32 a[4];
      for (int j = 0; j < 4; ++j) a[j] = (b.t[ya][j] + b.t[yb][j] + 1) >> 1;
      for (int cc = 0; cc < 2; ++cc) {
        i32 v = (a[2 * cc] + a[2 * cc + 1] + 1) >> 1;
        v = v > 255 ? 255 : v;
        for (int q = 0; q < 4; ++q) w[8 * ya + 4 * cc + q] = static_cast<i16>(64 * v);
      }
    }
  }
}

// Quarter compact luma word from two rows: 16 x the sum of four levels.
inline i16 QuarterWord(const BlockLevels& b, int ya, int yb, int cc) {
  const i32 a0 = (64 * b.lv[ya][2 * cc] + 64 * b.lv[yb][2 * cc]) >> 1;
  const i32 a1 = (64 * b.lv[ya][2 * cc + 1] + 64 * b.lv[yb][2 * cc + 1]) >> 1;
  return static_cast<i16>((a0 + a1 + 1) >> 1);
}
// Quarter field-block luma word: levels averaged with rounding, times 64.
inline i32 QuarterFieldLevel(const BlockLevels& b, int ya, int yb, int cc) {
  const i32 a0 = (b.lv[ya][2 * cc] + b.lv[yb][2 * cc] + 1) >> 1;
  const i32 a1 = (b.lv[ya][2 * cc + 1] + b.lv[yb][2 * cc + 1] + 1) >> 1;
  return (a0 + a1 + 1) >> 1;
}

void WriteCompact(const LayoutConfig& c, const BlockLevels& b, i16* w) {
  static const int kBothRows[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  const bool field = c.fieldDCT;
  const bool quarter = field && b.luma ? c.lumaFieldQuarter : c.quarter;
  if (!quarter) {
    if (field || !c.singleField) {
      for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j) w[4 * k + j] = static_cast<i16>(64 * b.lv[kBothRows[k]][j]);
    } else {
      const int p = c.p;
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) w[4 * k + j] = static_cast<i16>(64 * b.lv[p + 2 * k][j]);
    }
    return;
  }
  if (field) {
    std::memset(w, 0, 16 * sizeof(i16));
    if (b.luma) {
      static const int kPairs[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
      static const int kWord[4] = {0, 2, 8, 10};
      for (int q = 0; q < 4; ++q)
        for (int cc = 0; cc < 2; ++cc)
          w[kWord[q] + cc] = static_cast<i16>(64 * QuarterFieldLevel(b, kPairs[q][0], kPairs[q][1], cc));
    } else {
      const int rows[4] = {0, 1, 4, 5};
      const int base[4] = {0, 2, 8, 10};
      for (int q = 0; q < 4; ++q) {
        w[base[q]] = static_cast<i16>(64 * b.lv[rows[q]][0]);
        w[base[q] + 1] = static_cast<i16>(64 * b.lv[rows[q]][2]);
      }
    }
    return;
  }
  if (b.luma) {
    if (!c.singleField) {
      w[0] = QuarterWord(b, 0, 1, 0);
      w[1] = QuarterWord(b, 0, 1, 1);
      w[2] = QuarterWord(b, 4, 5, 0);
      w[3] = QuarterWord(b, 4, 5, 1);
      w[8] = QuarterWord(b, 2, 3, 0);
      w[9] = QuarterWord(b, 2, 3, 1);
      w[10] = QuarterWord(b, 6, 7, 0);
      w[11] = QuarterWord(b, 6, 7, 1);
      for (int q = 4; q < 8; ++q) w[q] = w[q + 8] = 0;
    } else {
      const int p = c.p;
      w[0] = QuarterWord(b, p, p + 2, 0);
      w[1] = QuarterWord(b, p, p + 2, 1);
      w[2] = QuarterWord(b, p + 4, p + 6, 0);
      w[3] = QuarterWord(b, p + 4, p + 6, 1);
      for (int q = 4; q < 8; ++q) w[q] = 0;
    }
    return;
  }
  auto chromaQuad = [&](i16* d, int ya, int yb) {
    d[0] = static_cast<i16>(64 * b.lv[ya][0]);
    d[1] = static_cast<i16>(64 * b.lv[ya][2]);
    d[2] = static_cast<i16>(64 * b.lv[yb][0]);
    d[3] = static_cast<i16>(64 * b.lv[yb][2]);
    d[4] = d[0];
    d[5] = d[0];
    d[6] = d[2];
    d[7] = d[2];
  };
  if (!c.singleField) {
    chromaQuad(w, 0, 4);
    chromaQuad(w + 8, 2, 6);
  } else {
    const int p = c.p;
    chromaQuad(w, p, p + 4);
  }
}

// Plane output: the byte rows of one block, each w bytes.
struct PlaneRows {
  int count;
  u8 row[8][4];
};

PlaneRows PlaneBytes(const LayoutConfig& c, const BlockLevels& b) {
  PlaneRows r{};
  const bool quarter = c.fieldDCT && b.luma ? c.lumaFieldQuarter : c.quarter;
  auto put4 = [&](int y) {
    for (int j = 0; j < 4; ++j) r.row[r.count][j] = static_cast<u8>(b.lv[y][j]);
    ++r.count;
  };
  auto putChroma2 = [&](int y) {
    r.row[r.count][0] = static_cast<u8>(b.lv[y][0]);
    r.row[r.count][1] = static_cast<u8>(b.lv[y][2]);
    ++r.count;
  };
  auto putLumaPair = [&](int ya, int yb, bool field) {
    for (int cc = 0; cc < 2; ++cc) {
      i32 v;
      if (field)
        v = QuarterFieldLevel(b, ya, yb, cc);
      else
        v = (b.lv[ya][2 * cc] + b.lv[ya][2 * cc + 1] + b.lv[yb][2 * cc] + b.lv[yb][2 * cc + 1]) >> 2;
      r.row[r.count][cc] = static_cast<u8>(v);
    }
    ++r.count;
  };
  if (c.fieldDCT) {
    if (!quarter) {
      for (int y = 0; y < 8; ++y) put4(y);
    } else if (b.luma) {
      putLumaPair(0, 2, true);
      putLumaPair(1, 3, true);
      putLumaPair(4, 6, true);
      putLumaPair(5, 7, true);
    } else {
      for (int y : {0, 1, 4, 5}) putChroma2(y);
    }
    return r;
  }
  if (!c.singleField) {
    if (!quarter) {
      for (int y = 0; y < 8; ++y) put4(y);
    } else if (b.luma) {
      for (int y = 0; y < 8; y += 2) putLumaPair(y, y + 1, false);
    } else {
      for (int y = 0; y < 8; y += 2) putChroma2(y);
    }
    return r;
  }
  const int p = c.p;
  if (!quarter) {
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

struct PlaneSet {
  i64 origin[8];
  i64 lumaPitch, chromaPitch, total;
  int width;
};

PlaneSet ComputePlanes(const CInverseDCT& t, bool quarter, bool exchangeByFlags, const u8* flags,
                       const IDCTBlockLayout_t* layout) {
  PlaneSet s{};
  const bool one = t.singleFieldOutput != 0;
  const i64 stride = t.rowStride, rows = t.planeRows;
  s.lumaPitch = quarter ? stride >> 2 : stride >> 1;
  s.chromaPitch = quarter ? stride >> 3 : stride >> 2;
  const i64 H = quarter ? (one ? rows >> 2 : rows >> 1) : (one ? rows >> 1 : rows);
  const i64 n = quarter ? (one ? 2 : 4) : (one ? 4 : 8);
  const int w = quarter ? 2 : 4;
  s.width = w;
  const i64 D = layout->destOffset;
  const i64 Y = D >> 1, B = D >> 2;
  const i64 Q1 = B + s.lumaPitch * H, Q2 = Q1 + s.chromaPitch * H;
  s.total = s.lumaPitch * H + 2 * s.chromaPitch * H;
  const bool sbs = layout->lumaSideBySide != 0, field = layout->fieldDCT != 0;
  const i64 L = s.lumaPitch, C = s.chromaPitch;
  if (!sbs && !field) {
    const i64 o[8] = {Y, Y + w, Y + n * L, Y + n * L + w, Q1, Q1 + n * C, Q2, Q2 + n * C};
    std::memcpy(s.origin, o, sizeof o);
  } else if (sbs && !field) {
    const i64 o[8] = {Y, Y + w, Y + 2 * w, Y + 3 * w, Q2, Q2 + w, Q1, Q1 + w};
    std::memcpy(s.origin, o, sizeof o);
  } else if (!sbs && field) {
    const i64 o[8] = {Y, Y + w, Y, Y + w, Q1, Q1, Q2, Q2};
    std::memcpy(s.origin, o, sizeof o);
  } else {
    const i64 o[8] = {Y, Y + w, Y, Y + w, Q2, Q2, Q1, Q1};
    std::memcpy(s.origin, o, sizeof o);
  }
  if (exchangeByFlags && flags && ((flags[4] == 2 && flags[5] == 3) || (flags[6] == 2 && flags[7] == 3))) {
    const i64 x = s.origin[5];
    s.origin[5] = s.origin[6];
    s.origin[6] = x;
  }
  return s;
}

// Writes the rows of one block into the planes; false when a row would fall
// outside them (nothing of the block is written then).
bool WritePlanes(const PlaneSet& s, i64 origin, bool luma, bool sideBySideField, const PlaneRows& r, u8* dest) {
  const i64 pitch = luma ? s.lumaPitch : s.chromaPitch;
  const int half = r.count / 2;
  i64 at[8];
  for (int k = 0; k < r.count; ++k) {
    if (sideBySideField)
      at[k] = k < half ? origin + k * pitch : origin + (k - half) * pitch + (luma ? 2 * s.width : s.width);
    else
      at[k] = origin + k * pitch;
    if (at[k] < 0 || at[k] + s.width > s.total) return false;
  }
  for (int k = 0; k < r.count; ++k) std::memcpy(dest + at[k], r.row[k], static_cast<std::size_t>(s.width));
  return true;
}

inline int FieldParity(u32 bufferFieldOrder) {
  if (bufferFieldOrder == 16 || bufferFieldOrder == 512) return 0;
  if (bufferFieldOrder == 32 || bufferFieldOrder == 1024) return 1;
  return -1;
}

// Input stage of the SSE2 class: G in natural order, 16-bit. Answers false
// when a needed factor table is missing.
bool InputSse2(const CInverseDCT& t, const i16* in, bool luma, i16* G) {
  alignas(16) i16 tmp[64];
  if (t.inputMode == 1) {
    const u16* f = luma ? t.lumaFactors : t.chromaFactors;
    if (!f) return false;
    if (t.zigZagInput == 1) {
      for (int s = 0; s < 64; ++s) tmp[s] = Sat16(in[s] * static_cast<i16>(f[s]));
      ToNaturalOrder(tmp, G, kZigZag);
    } else {
      for (int p = 0; p < 64; ++p) {
        const i16 prod = Sat16(in[p] * static_cast<i16>(f[p]));
        if (t.clampInput == 0) {
          tmp[p] = prod;
        } else {
          const i32 c = prod < -1024 ? -1024 : (prod > 1023 ? 1023 : prod);
          tmp[p] = static_cast<i16>(c * 16);
        }
      }
      ToNaturalOrder(tmp, G, kInternal);
    }
    return true;
  }
  // Input mode 0; other modes are taken as 0.
  ToNaturalOrder(in, tmp, t.naturalOrderInput ? kNatural : kInternal);
  for (int k = 0; k < 64; ++k) G[k] = Wrap16(tmp[k] * 16);
  return true;
}

// The plain class reads field blocks in the internal order whatever
// naturalOrderInput says.
bool InputPlain(const CInverseDCT& t, const i16* in, bool luma, bool fieldBlock, i32* G) {
  if (t.inputMode == 1) {
    const u16* f = luma ? t.lumaFactors : t.chromaFactors;
    if (!f) return false;
    for (int k = 0; k < 64; ++k) G[k] = Wrap16(Wrap16(in[k] * static_cast<i16>(f[k])) * 16);
    return true;
  }
  alignas(16) i16 tmp[64];
  ToNaturalOrder(in, tmp, t.naturalOrderInput && !fieldBlock ? kNatural : kInternal);
  for (int k = 0; k < 64; ++k) G[k] = Wrap16(tmp[k] * 16);
  return true;
}

// The block loop shared by both classes.
template <bool Sse2>
i32 RunReduced(const CInverseDCT& t, const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags,
               const IDCTBlockLayout_t* layout) {
  if (!t.initialised) return -1;
  if (!coefficients || !destination) return -2;
  LayoutConfig c{};
  if (Sse2) {
    c.quarter = t.resolution != 2;
  } else {
    c.quarter = t.resolution == 4;
  }
  // Field blocks: luma (and in the plain class chroma too) only at
  // resolutions 2 and 4; a luma field block is quarter only at 4.
  c.lumaFieldQuarter = t.resolution == 4;
  const bool fieldResolution = t.resolution == 2 || t.resolution == 4;
  c.fieldDCT = false;
  c.singleField = t.singleFieldOutput != 0;
  c.p = FieldParity(t.bufferFieldOrder);
  c.expanded = t.residualOutput == 1;
  c.residualExpanded = !Sse2 && t.residualOutput != 0 && t.residualOutput != 1;
  const bool planes = t.blockOutputMode == 1;
  PlaneSet ps;  // filled in plane output only
  if (planes) {
    if (!layout) return -2;
    ps = ComputePlanes(t, c.quarter, Sse2, blockFlags, layout);
  }
  if (blockCount == 0) return 0;
  if (!blockFlags) return -2;
  if (planes && blockCount > 8) return -2;  // one macroblock a call
  if (layout) c.fieldDCT = layout->fieldDCT != 0;

  // Layouts without a defined output are refused: such a block is left as
  // it was and the call answers 3 (the other blocks are still done).
  constexpr i32 kNotSupported = 3;
  const bool frameExpanded = c.expanded || c.residualExpanded;
  i32 rc = 0;
  for (u32 i = 0; i < blockCount; ++i) {
    const u8 flag = blockFlags[i % 8];
    if (flag == 0) continue;
    const i16* in = coefficients + 64 * i;
    BlockLevels b;  // every field a layout reads is filled below
    b.luma = flag == 1;
    const bool undefined =
        c.fieldDCT ? (b.luma || !Sse2) && (!fieldResolution || (!Sse2 && planes))     // field blocks
                   : (frameExpanded ? b.luma && c.p < 0 : c.singleField && c.p < 0);  // no single field named
    if (undefined) {
      rc = kNotSupported;
      continue;
    }
    if (Sse2) {
      alignas(16) i16 G[64];
      if (!InputSse2(t, in, b.luma, G)) return -2;
      alignas(16) i16 V[8][8];
      if (b.luma)
        LumaSse2(G, V);
      else
        ChromaSse2(G, V);
      // The engine's layout: expanded, half resolution (chroma at any
      // resolution), frame blocks; each level stored twice side by side.
      const bool fits = !planes || 128 * (static_cast<i64>(i) + 1) <= ps.total;
      if (c.expanded && !c.fieldDCT && (!c.quarter || !b.luma) && fits) {
        const __m128i zero = _mm_setzero_si128(), max255 = _mm_set1_epi16(255), rnd = _mm_set1_epi16(8224);
        const int start = b.luma ? c.p : 0, step = b.luma ? 2 : 1;
        __m128i* d = reinterpret_cast<__m128i*>(static_cast<i16*>(destination) + 64 * i);
        for (int y = start; y < 8; y += step) {
          __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(V[y]));
          v = b.luma ? _mm_srai_epi16(_mm_adds_epi16(v, rnd), 6) : _mm_srai_epi16(v, 6);
          v = _mm_slli_epi16(_mm_min_epi16(_mm_max_epi16(v, zero), max255), 6);
          _mm_storeu_si128(d + y, _mm_unpacklo_epi16(v, v));
        }
        continue;
      }
      if (b.luma) {
        for (int y = 0; y < 8; ++y)
          for (int j = 0; j < 4; ++j) {
            // Saturating rounding add: large values reach 255, never wrap to 0.
            const i32 s = Sat16(V[y][j] + 8224) >> 6;
            b.lv[y][j] = Clamp255(s);
            b.t[y][j] = s < 0 ? 0 : s;
          }
      } else {
        for (int y = 0; y < 8; ++y)
          for (int j = 0; j < 4; ++j) b.lv[y][j] = Clamp255(V[y][j] >> 6);
      }
    } else {
      i32 G[64];
      if (!InputPlain(t, in, b.luma, c.fieldDCT, G)) return -2;
      i32 V[8][4];
      if (b.luma) {
        LumaPlain(G, V);
        for (int y = 0; y < 8; ++y)
          for (int j = 0; j < 4; ++j) {
            const i32 s = (V[y][j] + 8224) >> 6;
            b.lv[y][j] = Clamp255(s);
            b.t[y][j] = s < 0 ? 0 : s;
            b.residual[y][j] = (V[y][j] + 32) >> 6;
          }
      } else {
        ChromaPlain(G, V, 8224);
        for (int y = 0; y < 8; ++y)
          for (int j = 0; j < 4; ++j) b.lv[y][j] = Clamp255(V[y][j] >> 6);
        if (c.residualExpanded) {
          ChromaPlain(G, V, 32);
          for (int y = 0; y < 8; ++y)
            for (int j = 0; j < 4; ++j) b.residual[y][j] = V[y][j] >> 6;
        }
      }
    }

    i16* words = static_cast<i16*>(destination) + 64 * i;
    if (!c.fieldDCT && (c.expanded || c.residualExpanded)) {
      // The expanded layout always goes to the block buffer; in plane output
      // that block must still lie inside the planes.
      if (planes && 128 * (static_cast<i64>(i) + 1) > ps.total) {
        rc = -2;
        continue;
      }
      WriteExpanded(c, b, words);
    } else if (!planes) {
      WriteCompact(c, b, words);
    } else {
      const PlaneRows r = PlaneBytes(c, b);
      const bool sbsField = layout->lumaSideBySide != 0 && c.fieldDCT;
      if (!WritePlanes(ps, ps.origin[i], b.luma, sbsField, r, static_cast<u8*>(destination))) rc = -2;
    }
  }
  return rc;
}

}  // namespace

i32 CBaseIDCT_8Bit_Half_QuartRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                        const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  return RunReduced<false>(*this, coefficients, destination, blockCount, blockFlags, layout);
}

i32 COptIDCT_8Bit_Half_QuartRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16 blockCount,
                                                       const u8* blockFlags, const IDCTBlockLayout_t* layout) {
  return RunReduced<true>(*this, coefficients, destination, blockCount, blockFlags, layout);
}
