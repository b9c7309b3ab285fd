#pragma once
// Scalar model of the 8-bit SSE2 full-resolution flow (natural order, input
// mode 0, block placement): 16-bit wrapping sums, saturated multiplies. The
// intrinsics must match it bit for bit on every input.
#include "platform/Types.h"

namespace idcttest {

inline i16 W16(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(v))); }
inline i16 S16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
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
    if (clampInput == 1) c = (c < -1024 ? -1024 : (c > 1023 ? 1023 : c)) * (residual ? 8 : 16);
    const int u = k & 7, v = k >> 3;
    const int n = ((u & 3) == 0) + ((v & 3) == 0);
    const i32 K = n == 2 ? 32767 : (n == 1 ? 19200 : 8);
    const i16 x2 = W16(2 * c);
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
        s = W16(t + ((y & 1) ? 15 : 16)) >> 5;
      } else {
        s = W16(t + ((y & 1) ? 8223 : 8224)) >> 6;
        if (residualOutput == 0) s = s < 0 ? 0 : (s > 255 ? 255 : s);
        s = W16(s * 64);
      }
      out[8 * y + x] = static_cast<i16>(s);
    }
}

}  // namespace idcttest
