/*
 * Inverse-transforms one 8x8 block into eight rows of four levels from 0 to 255.
 * ModelReducedLevels scales each coefficient row and turns it into four values, then runs an
 * eight-point pass down the four columns, where Odd supplies the half that is added for row n and
 * subtracted for row 7 - n. Luma reads only the first four coefficients of a row; chroma reads all
 * eight and keeps every other output column.
 */
#pragma once
// Scalar model of the SSE2 reduced-resolution flow: 16-bit words, wrapping
// sums and shifts, M(a, k) the high half of the 32-bit product. Gives the
// levels of every row y and column j (luma column j, chroma column 2j).
#include "platform/Types.h"

namespace idcttest {

namespace rmodel {
inline i16 W(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(v))); }
// Products truncated (SSE2 flow) or rounded with 16384 (the plain class).
inline bool& Rounded() {
  // Each thread starts with truncation and keeps the last value stored through the reference, so a
  // caller that turns rounding on must turn it off before modelling the truncating flow again.
  static thread_local bool r = false;
  return r;
}
inline i16 M(i16 a, i32 k) { return static_cast<i16>((static_cast<i32>(a) * k + (Rounded() ? 16384 : 0)) >> 16); }
inline i16 L(i16 a, int n) { return W(static_cast<i32>(static_cast<u16>(a)) << n); }
inline i16 KL(int u, int v) {
  const bool v04 = (v & 3) == 0;
  if (u == 0) return v04 ? 4096 : 5792;
  if (u == 2) return v04 ? 4095 : 5791;
  return v04 ? 5792 : 8191;
}
inline i16 KC(int u, int v) {
  const int n = ((u & 3) == 0) + ((v & 3) == 0);
  return n == 2 ? 16384 : (n == 1 ? 23168 : 32764);
}
inline void Odd(const i16* V, i16* r) {
  const i16 A = W(V[1] + V[3]);
  const i16 Q = M(L(W(V[3] + V[5]), 1), 23170);
  const i16 S = L(M(W(W(A + V[5]) + V[7]), 23170), 1);
  const i16 e0 = W(V[1] + Q), e1 = W(V[1] - Q);
  const i16 o0 = L(M(W(A + S), 17734), 1);
  const i16 o1 = L(M(L(W(A - S), 1), 21407), 1);
  const i16 q0 = W(e0 + o0), q1 = W(e1 + o1), q2 = W(e1 - o1), q3 = W(e0 - o0);
  // Shifting after the product leaves the two low bits zero. q3 is also doubled beforehand, which
  // keeps one more bit of its product.
  r[0] = L(M(q0, 8352), 2);
  r[1] = L(M(q1, 9852), 2);
  r[2] = L(M(q2, 14745), 2);
  r[3] = L(M(L(q3, 1), 20995), 2);
}
inline i32 Clamp(i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline i16 Sat(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
}  // namespace rmodel

// G: input-stage values (coefficient << 4), natural order.
inline void ModelReducedLevels(const i16* G, bool luma, i32 (*lv)[4]) {
  using namespace rmodel;
  if (luma) {
    i16 H[8][4];
    for (int v = 0; v < 8; ++v) {
      i16 U[4];
      // A DC coefficient of 80 arrives as 1280; 1280 * 4096 >> 16 is 80, and the shift by 3 makes
      // it 640.
      for (int u = 0; u < 4; ++u) U[u] = L(M(G[8 * v + u], KL(u, v)), 3);
      const i16 T = M(L(W(U[1] + U[3]), 1), 23170);
      const i16 E0 = W(U[0] + U[2]), E1 = W(U[0] - U[2]);
      const i16 O0 = L(M(W(U[1] + T), 17734), 1);
      const i16 O1 = L(M(L(W(U[1] - T), 1), 21407), 1);
      H[v][0] = W(E0 + O0);
      H[v][1] = W(E1 + O1);
      H[v][2] = W(E1 - O1);
      H[v][3] = W(E0 - O0);
    }
    for (int j = 0; j < 4; ++j) {
      i16 V[8];
      for (int v = 0; v < 8; ++v) V[v] = H[v][j];
      const i16 S = L(M(W(V[2] + V[6]), 23170), 1);
      const i16 E0 = W(V[0] + V[4]), E1 = W(V[0] - V[4]);
      const i16 O0 = L(M(W(V[2] + S), 17734), 1);
      const i16 O1 = L(M(L(W(V[2] - S), 1), 21407), 1);
      const i16 g[4] = {W(E0 + O0), W(E1 + O1), W(E1 - O1), W(E0 - O0)};
      i16 r[4];
      Odd(V, r);
      for (int n = 0; n < 4; ++n) {
        // 8224 is 128 * 64 + 32, the level offset plus half a unit, so 640 gives 8864 >> 6 = 138.
        // Without Sat, 30000 + 8224 would wrap negative and clamp to 0.
        lv[n][j] = Clamp(Sat(W(g[n] + r[n]) + 8224) >> 6);
        lv[7 - n][j] = Clamp(Sat(W(g[n] - r[n]) + 8224) >> 6);
      }
    }
    return;
  }
  i16 Z[8][4];
  for (int v = 0; v < 8; ++v) {
    i16 Wv[8];
    for (int u = 0; u < 8; ++u) {
      const i16 m = M(G[8 * v + u], KC(u, v));
      // Odd terms stay at half the scale of the even ones; the extra shifts in the odd half below
      // make up the factor.
      Wv[u] = (u & 1) ? m : L(m, 1);
    }
    const i16 T = M(L(W(Wv[2] + Wv[6]), 1), 23170);
    const i16 E0 = W(Wv[0] + Wv[4]), E1 = W(Wv[0] - Wv[4]);
    const i16 O0 = M(L(W(Wv[2] + T), 1), 17734);
    const i16 O1 = L(M(L(W(Wv[2] - T), 1), 21407), 1);
    const i16 g0 = W(E0 + O0), g1 = W(E1 + O1), g2 = W(E1 - O1), g3 = W(E0 - O0);
    const i16 B = L(W(Wv[1] + Wv[3]), 1);
    const i16 Q = M(L(W(Wv[3] + Wv[5]), 2), 23170);
    const i16 S = L(M(W(L(W(Wv[5] + Wv[7]), 1) + B), 23170), 1);
    const i16 w1 = L(Wv[1], 1);
    const i16 e0 = W(w1 + Q), e1 = W(w1 - Q);
    const i16 o0 = L(M(W(B + S), 17734), 1);
    const i16 o1 = L(M(L(W(B - S), 1), 21407), 1);
    const i16 q0 = W(e0 + o0), q1 = W(e1 + o1), q2 = W(e1 - o1), q3 = W(e0 - o0);
    const i16 r0 = L(M(q0, 8352), 2), r1 = L(M(q1, 9852), 2);
    const i16 r2 = L(M(L(q2, 1), 14745), 1), r3 = L(M(L(q3, 2), 20995), 1);
    // These are outputs 0, 2, 4 and 6 of the row: 4 mirrors 3 and 6 mirrors 1, hence the
    // differences.
    Z[v][0] = W(g0 + r0);
    Z[v][1] = W(g2 + r2);
    Z[v][2] = W(g3 - r3);
    Z[v][3] = W(g1 - r1);
  }
  for (int j = 0; j < 4; ++j) {
    i16 R[8];
    for (int v = 0; v < 8; ++v) R[v] = Z[v][j];
    // The offset enters with the DC term and reaches every g through E0 and E1, so nothing is
    // added at the end.
    R[0] = Sat(R[0] + 8224);
    const i16 T = M(L(W(R[2] + R[6]), 1), 23170);
    const i16 E0 = W(R[0] + R[4]), E1 = W(R[0] - R[4]);
    const i16 O0 = L(M(W(R[2] + T), 17734), 1);
    const i16 O1 = L(M(L(W(R[2] - T), 1), 21407), 1);
    const i16 g[4] = {W(E0 + O0), W(E1 + O1), W(E1 - O1), W(E0 - O0)};
    i16 r[4];
    Odd(R, r);
    for (int n = 0; n < 4; ++n) {
      lv[n][j] = Clamp(W(g[n] + r[n]) >> 6);
      lv[7 - n][j] = Clamp(W(g[n] - r[n]) >> 6);
    }
  }
}

}  // namespace idcttest
