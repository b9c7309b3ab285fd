/*
 * Each kernel runs a pass over the eight rows into a wide 8 by 8 array, then a pass down each
 * column that scales the results and narrows them to 16 bits. ReciprocalCosine has a row pass of
 * its own, while Rotation8 and Rotation10 both start from RotationRows and part ways in the column
 * pass. W16 and Rs mark where a value wraps or loses bits, so their positions are part of the
 * expected result and must not be merged or moved. The functions share no state and can be called
 * in any order.
 */
#pragma once
// Scalar models of the three forward DCT kernels, written out step by step
// from their integer recipes (64-bit intermediates, so an overflow in a
// kernel shows as a difference). Samples f[8y + x] in, coefficients
// F[8v + u] out, natural order.
#include <array>

#include "platform/Types.h"

namespace fdctmodel {

using Block = std::array<i16, 64>;

// rs(v, s): v rounded off s fraction bits, halves up.
inline i64 Rs(i64 v, int s) { return (v + (i64(1) << (s - 1))) >> s; }
// Keeps the low 16 bits as a signed word, so 32768 becomes -32768 instead of saturating.
inline i64 W16(i64 v) { return static_cast<i16>(static_cast<u16>(static_cast<u64>(v))); }

// Reciprocal-cosine kernel.
inline Block ReciprocalCosine(const Block& f) {
  // Multiplies by c / 2^s. The operand is wrapped before the product and the rounded result after
  // it, so a difference too large for 16 bits changes sign before it is scaled.
  auto m = [](i64 a, i64 c, int s) { return W16(Rs(W16(a) * c, s)); };
  i64 X[8][8];  // X[y][u]
  for (int y = 0; y < 8; ++y) {
    const i16* x = &f[8 * y];
    // The even half carries a scale of 32, which fits only while each pair sum lies in
    // -1024..1023: a sum of 1024 gives 32768 and wraps to -32768.
    const i64 g0 = W16(32 * (x[0] + x[7])), g1 = W16(32 * (x[1] + x[6])), g2 = W16(32 * (x[2] + x[5])),
              g3 = W16(32 * (x[3] + x[4]));
    // The same scale of 32 is folded into these factors, as 16705 / 2^10 is about 32 * 0.5098. h3
    // uses shift 8 because its factor at shift 10 would be 83980, too big for a 16-bit constant.
    const i64 h0 = m(x[0] - x[7], 16705, 10), h1 = m(x[1] - x[6], 19705, 10), h2 = m(x[2] - x[5], 29490, 10),
              h3 = m(x[3] - x[4], 20995, 8);
    const i64 e0 = W16(g0 + g3), e1 = W16(g1 + g2);
    X[y][0] = W16(e0 + e1);
    X[y][4] = W16(e0 - e1);
    const i64 a0 = m(g0 - g3, 17734, 15), a1 = m(g1 - g2, 21407, 14);
    X[y][6] = m(a0 - a1, 23170, 15);
    X[y][2] = W16(a0 + a1 + X[y][6]);
    const i64 p = W16(h0 + h3), q = W16(h1 + h2);
    // The difference of two 16-bit words needs 17 bits, so it is halved first and shift 14 instead
    // of 15 restores the size. The halving drops the low bit of p - q.
    const i64 w = m((p - q) >> 1, 23170, 14);
    const i64 b0 = m(h0 - h3, 17734, 15), b1 = m(h1 - h2, 21407, 14);
    X[y][7] = m(b0 - b1, 23170, 15);
    const i64 t = W16(b0 + b1 + X[y][7]);
    X[y][1] = W16(p + q + t);
    X[y][3] = W16(t + w);
    X[y][5] = W16(w + X[y][7]);
  }
  Block F{};
  for (int u = 0; u < 8; ++u) {
    i64 y[8];
    for (int r = 0; r < 8; ++r) y[r] = X[r][u];
    // Sums are halved with rounding here; the differences below get the same half through their
    // constants, 8352 / 2^15 being half of 0.5098. Unlike the row pass, nothing is wrapped until
    // the final casts.
    const i64 s0 = (y[0] + y[7] + 1) >> 1, s1 = (y[1] + y[6] + 1) >> 1, s2 = (y[2] + y[5] + 1) >> 1,
              s3 = (y[3] + y[4] + 1) >> 1;
    const i64 o0 = Rs((y[0] - y[7]) * 8352, 15), o1 = Rs((y[1] - y[6]) * 9852, 15), o2 = Rs((y[2] - y[5]) * 14745, 15),
              o3 = Rs((y[3] - y[4]) * 20995, 14);
    const i64 e0 = s0 + s3, e1 = s1 + s2;
    const i64 a0 = Rs((s0 - s3) * 8867, 14), a1 = Rs((s1 - s2) * 21407, 14);
    const i64 z6 = Rs((a0 - a1) * 11585, 14);
    const i64 p = o0 + o3, q = o1 + o2;
    const i64 b0 = Rs((o0 - o3) * 8867, 14), b1 = Rs((o1 - o2) * 21407, 14);
    const i64 w = Rs((p - q) * 11585, 14), z7 = Rs((b0 - b1) * 11585, 14);
    const i64 t = b0 + b1 + z7;
    // Outputs 0 and 4 of either pass come out a factor sqrt(2) too large. The constants remove it
    // once per affected index: 16384 for none, 11585 for one, 8191 (just under half of 16384) for
    // both.
    const bool c04 = u == 0 || u == 4;
    const i64 Ka = c04 ? 8191 : 11585, Kb = c04 ? 11585 : 16384;
    // Odd rows use a bias one smaller, so an exact half rounds down there and up in the even rows:
    // 2^19 gives 0 with odd and 1 with even.
    const i64 even = i64(1) << 19, odd = (i64(1) << 19) - 1;
    // For a block of all ones each row gives X[y][0] = 256, e0 + e1 is 1024, and (1024 * 8191 +
    // 2^19) >> 20 is 8.
    F[0 * 8 + u] = static_cast<i16>(((e0 + e1) * Ka + even) >> 20);
    F[4 * 8 + u] = static_cast<i16>(((e0 - e1) * Ka + even) >> 20);
    F[2 * 8 + u] = static_cast<i16>(((a0 + a1 + z6) * Kb + even) >> 20);
    F[6 * 8 + u] = static_cast<i16>((z6 * Kb + even) >> 20);
    F[1 * 8 + u] = static_cast<i16>(((p + q + t) * Kb + odd) >> 20);
    F[3 * 8 + u] = static_cast<i16>(((t + w) * Kb + odd) >> 20);
    F[5 * 8 + u] = static_cast<i16>(((w + z7) * Kb + odd) >> 20);
    F[7 * 8 + u] = static_cast<i16>((z7 * Kb + odd) >> 20);
  }
  return F;
}

// Rotation kernel row pass (both depths): R[y][0..7].
inline void RotationRows(const Block& f, i64 (*R)[8]) {
  for (int y = 0; y < 8; ++y) {
    const i16* x = &f[8 * y];
    // Only the 16-bit sums and differences wrap; the products below are kept whole, and the column
    // pass does the first rounding.
    const i64 d07 = W16(x[0] - x[7]), d16 = W16(x[1] - x[6]), d25 = W16(x[2] - x[5]), d34 = W16(x[3] - x[4]);
    const i64 s07 = W16(x[0] + x[7]), s16 = W16(x[1] + x[6]), s25 = W16(x[2] + x[5]), s34 = W16(x[3] + x[4]);
    const i64 ds = W16(s07 - s34), dt = W16(s16 - s25), ss = W16(s07 + s34), st = W16(s16 + s25);
    // The factor 2^15 puts the multiplier-free outputs on the same scale as the rotated ones,
    // whose constants are cosines times 2^15.
    R[y][0] = (ss + st) * 32768;
    R[y][4] = (ss - st) * 32768;
    R[y][2] = dt * 12540 + ds * 30274;
    R[y][6] = ds * 12540 - dt * 30274;
    const i64 a = d34 * 27246 + d07 * 18205, b = d07 * 27246 - d34 * 18205;
    const i64 c = d25 * 32138 + d16 * 6393, d = d16 * 32138 - d25 * 6393;
    // Adding the two rotations leaves outputs 1 and 7 larger by sqrt(2) than 3 and 5: the weight
    // of d07 is 27246 + 18205 = 45451, about 1.387 * 2^15, against 27246 in output 3.
    R[y][1] = (c + b) + (a + d);
    R[y][7] = (c + b) - (a + d);
    R[y][3] = b - c;
    R[y][5] = a - d;
  }
}

// True for the columns that leave RotationRows with an extra sqrt(2). They take the smaller column
// constants, 16383 and 23170, where the others take 23170 and 32767.
inline bool PlainColumn(int u) { return u == 0 || u == 1 || u == 4 || u == 7; }

// The column pass rounds off 13 bits early, leaving a scale of 4, and the last shift of 19 removes
// the rest. For all ones R[y][0] is 2^18, E0 is 2^21 >> 13 = 256, and 256 * 16383 rounded off 19
// bits is 8.
inline Block Rotation8(const Block& f) {
  i64 R[8][8];
  RotationRows(f, R);
  Block F{};
  for (int u = 0; u < 8; ++u) {
    i64 y[8];
    for (int r = 0; r < 8; ++r) y[r] = R[r][u];
    const i64 S07 = y[0] + y[7], S16 = y[1] + y[6], S25 = y[2] + y[5], S34 = y[3] + y[4];
    const i64 E0 = W16(Rs(S07 + S34 + S16 + S25, 13)), E4 = W16(Rs(S07 + S34 - S16 - S25, 13));
    const i64 D0 = W16(Rs(S07 - S34, 13)), D1 = W16(Rs(S16 - S25, 13));
    const i64 E2 = W16(Rs(D1 * 12540 + D0 * 30274, 15)), E6 = W16(Rs(D0 * 12540 - D1 * 30274, 15));
    const i64 d07 = W16(Rs(y[0] - y[7], 13)), d16 = W16(Rs(y[1] - y[6], 13)), d25 = W16(Rs(y[2] - y[5], 13)),
              d34 = W16(Rs(y[3] - y[4], 13));
    const i64 a = d34 * 27246 + d07 * 18205, b = d07 * 27246 - d34 * 18205;
    const i64 c = d25 * 32138 + d16 * 6393, d = d16 * 32138 - d25 * 6393;
    const i64 P = (a + d) >> 1, S = (c + b) >> 1;
    const i64 bc = W16(Rs(b - c, 15)), ad = W16(Rs(a - d, 15));
    i64 K0, K2;
    if (PlainColumn(u)) {
      K0 = 16383, K2 = 23170;
      F[8 + u] = static_cast<i16>(Rs(P + S, 19));
      F[56 + u] = static_cast<i16>(Rs(S - P, 19));
      F[24 + u] = static_cast<i16>(Rs(bc * 23170, 19));
      F[40 + u] = static_cast<i16>(Rs(ad * 23170, 19));
    } else {
      K0 = 23170, K2 = 32767;
      // P and S are rounded to 16-bit words before the multiply, so the two halves are rounded
      // separately here, while the plain columns round their sum once.
      const i64 T1 = W16(Rs(P, 14)) * 23170, T2 = W16(Rs(S, 14)) * 23170;
      F[8 + u] = static_cast<i16>(Rs(T1 + T2, 19));
      F[56 + u] = static_cast<i16>(Rs(T2 - T1, 19));
      F[24 + u] = static_cast<i16>(Rs(bc * 32767, 19));
      // This row takes a - d directly, without the rounded word and 32767 used for row 3. The two
      // routes differ: 262144 gives 1 here, but 8 * 32767 = 262136 would give 0.
      F[40 + u] = static_cast<i16>(Rs(a - d, 19));
    }
    F[0 + u] = static_cast<i16>(Rs(E0 * K0, 19));
    F[32 + u] = static_cast<i16>(Rs(E4 * K0, 19));
    F[16 + u] = static_cast<i16>(Rs(E2 * K2, 19));
    F[48 + u] = static_cast<i16>(Rs(E6 * K2, 19));
  }
  return F;
}

// Reaches the same output scale as Rotation8 with other rounding points: sums are halved before
// they are added, and the final shift is 17. Results can therefore differ in the low bit, so the
// two column passes are not interchangeable.
inline Block Rotation10(const Block& f) {
  i64 R[8][8];
  RotationRows(f, R);
  Block F{};
  for (int u = 0; u < 8; ++u) {
    i64 y[8];
    for (int r = 0; r < 8; ++r) y[r] = R[r][u];
    // Two rounded halvings followed by shift 11 take off the 15 bits in steps; for all ones q0 +
    // q1 is 2^19 and E0 is 256, as in Rotation8.
    const i64 h07 = (y[0] + y[7] + 1) >> 1, h16 = (y[1] + y[6] + 1) >> 1, h25 = (y[2] + y[5] + 1) >> 1,
              h34 = (y[3] + y[4] + 1) >> 1;
    const i64 q0 = (h07 + h34 + 1) >> 1, q1 = (h16 + h25 + 1) >> 1;
    const i64 E0 = Rs(q0 + q1, 11), E4 = Rs(q0 - q1, 11);
    const i64 D0 = W16(Rs(h07 - h34, 14)), D1 = W16(Rs(h16 - h25, 14));
    const i64 E2 = Rs(D1 * 12540 + D0 * 30274, 13), E6 = Rs(D0 * 12540 - D1 * 30274, 13);
    // One bit more is dropped than in Rotation8, so these words wrap only at twice the difference.
    const i64 d07 = W16(Rs(y[0] - y[7], 14)), d16 = W16(Rs(y[1] - y[6], 14)), d25 = W16(Rs(y[2] - y[5], 14)),
              d34 = W16(Rs(y[3] - y[4], 14));
    const i64 a = Rs(d34 * 27246 + d07 * 18205, 1), b = Rs(d07 * 27246 - d34 * 18205, 1);
    const i64 c = Rs(d25 * 32138 + d16 * 6393, 1), d = Rs(d16 * 32138 - d25 * 6393, 1);
    const i64 P = (a + d) >> 1, S = (c + b) >> 1;
    i64 K0, K2;
    if (PlainColumn(u)) {
      K0 = 16383, K2 = 23170;
      F[8 + u] = static_cast<i16>(Rs(P + S, 17));
      F[56 + u] = static_cast<i16>(Rs(S - P, 17));
      // The inner rounding and the plain >> 2, which rounds down, both come before the final
      // rounding; folding them into one shift would change results.
      F[24 + u] = static_cast<i16>(Rs((Rs(b - c, 13) * 23170) >> 2, 17));
      F[40 + u] = static_cast<i16>(Rs((Rs(a - d, 13) * 23170) >> 2, 17));
    } else {
      K0 = 23170, K2 = 32767;
      const i64 T1 = (Rs(P, 13) * 23170) >> 1, T2 = (Rs(S, 13) * 23170) >> 1;
      F[8 + u] = static_cast<i16>(Rs(T1 + T2, 17));
      F[56 + u] = static_cast<i16>(Rs(T2 - T1, 17));
      F[24 + u] = static_cast<i16>(Rs((Rs(b - c, 13) * 32767) >> 2, 17));
      F[40 + u] = static_cast<i16>(Rs(a - d, 17));
    }
    F[0 + u] = static_cast<i16>(Rs((E0 * K0) >> 2, 17));
    F[32 + u] = static_cast<i16>(Rs((E4 * K0) >> 2, 17));
    F[16 + u] = static_cast<i16>(Rs((E2 * K2) >> 2, 17));
    F[48 + u] = static_cast<i16>(Rs((E6 * K2) >> 2, 17));
  }
  return F;
}

}  // namespace fdctmodel
