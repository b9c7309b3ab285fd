/*
 * Runs a full 8x8 inverse transform on one block, in an 8-bit and a 10-bit form. Both scale the
 * coefficients by position, transform the eight rows, then the eight columns, and finish with a
 * rounding shift that yields either signed residuals or offset levels. ModelOpt8 works in place on
 * 16-bit words through ModelT, whose step selects row or column. ModelOpt10 holds 32-bit values
 * and copies each column out, because m10::T takes eight adjacent values.
 */
#pragma once
// Scalar model of the 8-bit SSE2 full-resolution flow (natural order, input
// mode 0, block placement): 16-bit wrapping sums, saturated multiplies. The
// intrinsics must match it bit for bit on every input.
#include "platform/Types.h"

namespace idcttest {

inline i16 W16(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(v))); }
inline i16 S16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// Saturation matters for the factors above one: 32767 * 21407 >> 14 is about 42800 and is held at
// 32767.
inline i16 ModelMul(i16 x, i32 c, i32 r, int s) { return S16((x * c + r) >> s); }

inline void ModelT(i16* X, int step) {
  auto at = [&](int k) -> i16& { return X[k * step]; };
  const i16 x31 = W16(at(3) + at(1));
  const i16 a = ModelMul(W16(at(5) + at(3)), 23170, 16384, 15);
  const i16 b = ModelMul(W16(at(6) + at(2)), 23170, 16384, 15);
  const i16 c = ModelMul(W16(W16(at(7) + at(5)) + x31), 23170, 16384, 15);
  const i16 p = W16(at(0) + at(4)), q = W16(at(0) - at(4));
  const i16 r = ModelMul(W16(at(2) + b), 17734, 16384, 15);
  const i16 s = ModelMul(W16(at(2) - b), 21407, 8192, 14);
  const i16 E0 = W16(p + r), E3 = W16(p - r), E1 = W16(q + s), E2 = W16(q - s);
  const i16 P = W16(at(1) + a), Q = W16(at(1) - a);
  const i16 R = ModelMul(W16(x31 + c), 17734, 16384, 15);
  const i16 S = ModelMul(W16(x31 - c), 21407, 8192, 14);
  const i16 m4 = ModelMul(W16(P + R), 16705, 16384, 15);
  const i16 m5 = ModelMul(W16(Q + S), 19705, 16384, 15);
  const i16 m7 = ModelMul(W16(Q - S), 29490, 16384, 15);
  const i16 m6 = ModelMul(W16(P - R), 20995, 4096, 13);
  // All inputs have been read into locals by now, so the results can overwrite them.
  at(0) = W16(E0 + m4);
  at(7) = W16(E0 - m4);
  at(1) = W16(E1 + m5);
  at(6) = W16(E1 - m5);
  at(2) = W16(E2 + m7);
  at(5) = W16(E2 - m7);
  at(3) = W16(E3 + m6);
  at(4) = W16(E3 - m6);
}

// residualOutput 0, 1 or 2; clampInput 0 or 1.
inline void ModelOpt8(const i16* in, i16* out, u32 residualOutput, u32 clampInput) {
  const bool residual = residualOutput == 1;
  i16 X[64];
  for (int k = 0; k < 64; ++k) {
    i32 c = in[k];
    // The limits fill the word exactly: -1024 * 16 doubled is -32768. Without the clamp, the input
    // is used with no factor applied and the doubling may wrap.
    if (clampInput == 1) c = (c < -1024 ? -1024 : (c > 1023 ? 1023 : c)) * (residual ? 8 : 16);
    const int u = k & 7, v = k >> 3;
    const int n = ((u & 3) == 0) + ((v & 3) == 0);
    const i32 K = n == 2 ? 32767 : (n == 1 ? 19200 : 8);
    const i16 x2 = W16(2 * c);
    // The scale is 1 - K / 65536, about 0.5, 0.707 or 1. For a DC of 80, c is 1280, x2 is 2560 and
    // hi is 1279, so X is 1281 >> 1 = 640.
    const i16 hi = static_cast<i16>((x2 * K) >> 16);
    X[k] = static_cast<i16>(W16(x2 - hi) >> 1);
  }
  for (int v = 0; v < 8; ++v) ModelT(X + 8 * v, 1);
  for (int x = 0; x < 8; ++x) ModelT(X + x, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const i16 t = X[8 * y + x];
      i32 s;
      if (residual) {
        // An exact half rounds up on even rows and down on odd rows. Residual input carries a
        // factor of 8 instead of 16, so the shift is 5 and there is no level offset.
        s = W16(t + ((y & 1) ? 15 : 16)) >> 5;
      } else {
        s = W16(t + ((y & 1) ? 8223 : 8224)) >> 6;
        if (residualOutput == 0) s = s < 0 ? 0 : (s > 255 ? 255 : s);
        // Levels leave multiplied by 64: 640 + 8224 >> 6 is 138, stored as 8832. With
        // residualOutput 2 they are not clamped first.
        s = W16(s * 64);
      }
      out[8 * y + x] = static_cast<i16>(s);
    }
}

}  // namespace idcttest

namespace idcttest {

// Scalar model of the 10-bit SSE2 flow (natural order, input mode 0): 32-bit
// wrapping arithmetic, first-pass outputs halved and saturated to 16 bits.
namespace m10 {
inline i32 A(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 S(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 M(i32 x, i32 c, i32 r, int s) {
  return static_cast<i32>(static_cast<u32>(x) * static_cast<u32>(c) + static_cast<u32>(r)) >> s;
}
inline void T(i32* X, bool h) {
  // With h set, the input loses its lowest bit and the shift is one shorter. That doubles the
  // range whose product fits in 32 bits, but the result can differ from the plain form, so the two
  // passes are not interchangeable.
  auto m2 = [&](i32 v) { return h ? M(v >> 1, 17734, 8192, 14) : M(v, 17734, 16384, 15); };
  auto m4 = [&](i32 v) { return h ? M(v >> 1, 16705, 8192, 14) : M(v, 16705, 16384, 15); };
  auto m5 = [&](i32 v) { return h ? M(v >> 1, 19705, 8192, 14) : M(v, 19705, 16384, 15); };
  const i32 x31 = A(X[3], X[1]);
  const i32 a = M(A(X[5], X[3]), 23170, 16384, 15), b = M(A(X[6], X[2]), 23170, 16384, 15);
  const i32 c = M(A(A(X[7], X[5]), x31), 23170, 16384, 15);
  const i32 p = A(X[0], X[4]), q = S(X[0], X[4]);
  const i32 r = m2(A(X[2], b)), s = M(S(X[2], b), 21407, 8192, 14);
  const i32 E0 = A(p, r), E3 = S(p, r), E1 = A(q, s), E2 = S(q, s);
  const i32 P = A(X[1], a), Q = S(X[1], a);
  const i32 R = m2(A(x31, c)), SS = M(S(x31, c), 21407, 8192, 14);
  const i32 w4 = m4(A(P, R)), w5 = m5(A(Q, SS)), w7 = M(S(Q, SS), 29490, 16384, 15), w6 = M(S(P, R), 20995, 4096, 13);
  const i32 y[8] = {A(E0, w4), A(E1, w5), A(E2, w7), A(E3, w6), S(E3, w6), S(E2, w7), S(E1, w5), S(E0, w4)};
  for (int k = 0; k < 8; ++k) X[k] = y[k];
}
}  // namespace m10

inline void ModelOpt10(const i16* in, i16* out, bool residual) {
  i32 X[64];
  for (int k = 0; k < 64; ++k) {
    const int n = ((k & 3) == 0) + (((k >> 3) & 3) == 0);
    const i32 K = n == 2 ? 16384 : (n == 1 ? 23168 : 32767);
    X[k] = (in[k] * K + 1024) >> 11;
  }
  for (int v = 0; v < 8; ++v) {
    m10::T(X + 8 * v, false);
    // Halving brings a DC of 80 from 640 to 320 before the column pass, which is why the final
    // shift is 5.
    for (int x = 0; x < 8; ++x) X[8 * v + x] = S16(m10::A(X[8 * v + x], 1) >> 1);
  }
  for (int x = 0; x < 8; ++x) {
    i32 col[8];
    for (int v = 0; v < 8; ++v) col[v] = X[8 * v + x];
    m10::T(col, true);
    for (int y = 0; y < 8; ++y) {
      const bool big = y == 1 || y == 4;
      // 16399 is 512 * 32 + 15, so 320 gives 522, stored as 8352. Rows 1 and 4 add one more, which
      // rounds an exact half up there and down in the other rows.
      i32 s = S16(m10::A(col[y], residual ? (big ? 16 : 15) : (big ? 16400 : 16399)) >> 5);
      if (!residual) s = (s < 0 ? 0 : (s > 1023 ? 1023 : s)) * 16;
      out[8 * y + x] = static_cast<i16>(s);
    }
  }
}

}  // namespace idcttest
