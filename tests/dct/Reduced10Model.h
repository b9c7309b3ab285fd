/*
 * Chroma and Luma both prescale the coefficients, transform each of the eight frequency rows to
 * four columns in X, then transform those columns to eight output rows. Chroma evaluates the even
 * columns of an 8-point row transform, while Luma runs a 4-point one on the four lowest
 * frequencies. Whether a shift stands before or after a multiply decides which low bits are lost
 * and where a word wraps, so similar-looking lines are not interchangeable. Results are neither
 * clamped nor converted.
 */
#pragma once
// Scalar model of the 10-bit reduced-resolution transforms, step by step:
// every value a 16-bit word, sums and left shifts wrapping, M(a, k) the
// high half of the 32-bit product. Gives the value of every row y at luma
// column j or chroma column 2j, before conversion.
#include "platform/Types.h"

namespace idcttest::r10model {

// Wraps instead of saturating: 40000 becomes -25536.
inline i16 W(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(v))); }
// The shift rounds towards minus infinity, so M(-1, 23170) is -1, not 0. Doubling before M keeps a
// bit that doubling after it loses: for a = 5 and k = 23170 the results are 3 and 2.
inline i16 M(i16 a, i32 k) { return static_cast<i16>((static_cast<i32>(a) * k) >> 16); }
// Goes through unsigned types so that a negative value is shifted as a bit pattern; Shl(-1, 3) is
// -8.
inline i16 Shl(i16 a, int n) { return W(static_cast<i32>(static_cast<u32>(static_cast<u16>(a)) << n)); }
inline i16 Add(i16 a, i16 b) { return W(a + b); }
inline i16 Sub(i16 a, i16 b) { return W(a - b); }

// Indices 0 and 4 each call for a factor 1/sqrt(2), so the constant depends on how many of u and v
// are in that set. The plain flag matters only when neither is.
inline i32 ChromaPrescale(int u, int v, bool plain) {
  const int inSet = (u == 0 || u == 4) + (v == 0 || v == 4);
  if (inSet == 2) return 16384;
  if (inSet == 1) return 23168;
  return plain ? 32767 : 32764;
}
// Here u runs over 0..3 of a 4-point transform, so 2 takes the place that 4 has in an 8-point one.
// Its constants are one below those of u = 0.
inline i32 LumaPrescale(int u, int v) {
  const bool v04 = v == 0 || v == 4;
  if (u == 0) return v04 ? 4096 : 5792;
  if (u == 2) return v04 ? 4095 : 5791;
  return v04 ? 5792 : 8191;
}

using Values = i16[8][4];

// F: natural order, F[8v + u]. sample: R for samples, else for residuals.
inline void Chroma(const i16* F, bool plain, bool sample, Values& out) {
  i16 X[8][4];  // X[v][k]: column 2k of frequency row v
  for (int v = 0; v < 8; ++v) {
    i16 U[8];
    for (int u = 0; u < 8; ++u) U[u] = M(Shl(F[8 * v + u], 3), ChromaPrescale(u, v, plain));
    const i16 T = M(Shl(Add(U[2], U[6]), 1), 23170);
    const i16 T3 = M(Shl(Add(U[3], U[5]), 1), 23170);
    const i16 s13 = Add(U[1], U[3]), s57 = Add(U[5], U[7]);
    const i16 S = M(Shl(Add(s13, s57), 1), 23170);
    const i16 E0 = Add(U[0], U[4]), E1 = Sub(U[0], U[4]);
    const i16 O0 = M(Shl(Add(U[2], T), 1), 17734);
    const i16 O1 = Shl(M(Shl(Sub(U[2], T), 1), 21407), 1);
    const i16 oE0 = Add(U[1], T3), oE1 = Sub(U[1], T3);
    const i16 oO0 = Shl(M(Add(s13, S), 17734), 1);
    const i16 oO1 = Shl(M(Shl(Sub(s13, S), 1), 21407), 1);
    const i16 g0 = Add(E0, O0), g3 = Sub(E0, O0), g1 = Add(E1, O1), g2 = Sub(E1, O1);
    // The factors are 0.5098, 0.6013, 0.9 and 2.5629, each split into a 16-bit constant and
    // shifts. Larger shifts before M keep more precision but wrap sooner.
    const i16 h0 = Shl(M(Add(oE0, oO0), 8352), 2);
    const i16 h1 = Shl(M(Add(oE1, oO1), 9852), 2);
    const i16 h2 = Shl(M(Shl(Sub(oE1, oO1), 1), 14745), 1);
    const i16 h3 = Shl(M(Shl(Sub(oE0, oO0), 2), 20995), 1);
    // An 8-point output n is g[n] + h[n] and its mirror 7 - n is g[n] - h[n], so columns 0, 2, 4
    // and 6 need g0, g2, g3 and g1 in that order.
    X[v][0] = Add(g0, h0);
    X[v][1] = Add(g2, h2);
    X[v][2] = Sub(g3, h3);
    X[v][3] = Sub(g1, h1);
  }
  for (int k = 0; k < 4; ++k) {
    i16 V[8];
    for (int v = 0; v < 8; ++v) V[v] = X[v][k];
    // V[0] reaches every output unscaled, so one addition here rounds them all for the >> 4. 8200
    // is 8 plus 512 * 16, which lifts samples by 512. A lone F[0] of 64 gives V[0] = 128, then 136
    // >> 4 = 8 as a residual or 8328 >> 4 = 520 as a sample.
    V[0] = Add(V[0], sample ? 8200 : 8);
    const i16 T = M(Shl(Add(V[2], V[6]), 1), 23170);
    const i16 T3 = M(Shl(Add(V[3], V[5]), 1), 23170);
    const i16 s13 = Add(V[1], V[3]), s57 = Add(V[5], V[7]);
    const i16 S = Shl(M(Add(s13, s57), 23170), 1);
    const i16 E0 = Add(V[0], V[4]), E1 = Sub(V[0], V[4]);
    const i16 O0 = Shl(M(Add(V[2], T), 17734), 1);
    const i16 O1 = Shl(M(Shl(Sub(V[2], T), 1), 21407), 1);
    const i16 oE0 = Add(V[1], T3), oE1 = Sub(V[1], T3);
    const i16 oO0 = Shl(M(Add(s13, S), 17734), 1);
    const i16 oO1 = Shl(M(Shl(Sub(s13, S), 1), 21407), 1);
    const i16 g[4] = {Add(E0, O0), Add(E1, O1), Sub(E1, O1), Sub(E0, O0)};
    // Same factors as in the row pass, but more of the shift comes after M, so the low bits and
    // wrap points differ.
    const i16 h[4] = {Shl(M(Add(oE0, oO0), 8352), 2), Shl(M(Add(oE1, oO1), 9852), 2), Shl(M(Sub(oE1, oO1), 14745), 2),
                      Shl(M(Shl(Sub(oE0, oO0), 1), 20995), 2)};
    for (int n = 0; n < 4; ++n) {
      out[n][k] = static_cast<i16>(Add(g[n], h[n]) >> 4);
      out[7 - n][k] = static_cast<i16>(Sub(g[n], h[n]) >> 4);
    }
  }
}

inline void Luma(const i16* F, bool sample, Values& out) {
  i16 X[8][4];
  for (int v = 0; v < 8; ++v) {
    i16 U[4];
    // Only columns 0 to 3 of F are read; the higher horizontal frequencies have no effect on luma.
    for (int u = 0; u < 4; ++u) U[u] = Shl(M(Shl(F[8 * v + u], 3), LumaPrescale(u, v)), 1);
    const i16 T = Shl(M(Add(U[1], U[3]), 23170), 1);
    const i16 E0 = Add(U[0], U[2]), E1 = Sub(U[0], U[2]);
    const i16 O0 = Shl(M(Add(U[1], T), 17734), 1);
    const i16 O1 = Shl(M(Sub(U[1], T), 21407), 2);
    X[v][0] = Add(E0, O0);
    X[v][1] = Add(E1, O1);
    X[v][2] = Sub(E1, O1);
    X[v][3] = Sub(E0, O0);
  }
  for (int j = 0; j < 4; ++j) {
    i16 V[8];
    for (int v = 0; v < 8; ++v) V[v] = X[v][j];
    const i16 T = Shl(M(Add(V[2], V[6]), 23170), 1);
    const i16 T3 = Shl(M(Add(V[3], V[5]), 23170), 1);
    const i16 s13 = Add(V[1], V[3]), s57 = Add(V[5], V[7]);
    const i16 S = Shl(M(Add(s13, s57), 23170), 1);
    const i16 E0 = Add(V[0], V[4]), E1 = Sub(V[0], V[4]);
    const i16 O0 = Shl(M(Add(V[2], T), 17734), 1);
    const i16 O1 = Shl(M(Sub(V[2], T), 21407), 2);
    const i16 oE0 = Add(V[1], T3), oE1 = Sub(V[1], T3);
    const i16 oO0 = Shl(M(Add(s13, S), 17734), 1);
    const i16 oO1 = Shl(M(Sub(s13, S), 21407), 2);
    const i16 g[4] = {Add(E0, O0), Add(E1, O1), Sub(E1, O1), Sub(E0, O0)};
    const i16 h[4] = {Shl(M(Add(oE0, oO0), 8352), 2), Shl(M(Add(oE1, oO1), 9852), 2), Shl(M(Sub(oE1, oO1), 14745), 2),
                      Shl(M(Sub(oE0, oO0), 20995), 3)};
    // The luma scale is half that of chroma, hence >> 3 with rounding 4, and 4100 = 512 * 8 + 4
    // for samples. A lone F[0] of 64 gives g = 64 and again 8 or 520.
    const i16 R = sample ? 4100 : 4;
    for (int n = 0; n < 4; ++n) {
      out[n][j] = static_cast<i16>(Add(Add(g[n], h[n]), R) >> 3);
      out[7 - n][j] = static_cast<i16>(Add(Sub(g[n], h[n]), R) >> 3);
    }
  }
}

}  // namespace idcttest::r10model
