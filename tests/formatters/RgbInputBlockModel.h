#pragma once
// Models of the Y'CbCr samples that the RGB_USHORT_2_14 and RGB_USHORT_10_6
// macroblock readers make of one 16-pixel row segment, written from their
// arithmetic: the plain readers (each word brought to the output depth
// first, chroma clamped, then filtered with a truncating division) and the
// SSE2 readers (the matrix on 16-bit working values, chroma filtered on that
// scale, then reduced, limited and shifted).
#include <array>

#include "platform/Types.h"

namespace rgbinmodel {

struct Pixel {
  i32 r, g, b;  // raster words (2.14 words signed)
};

struct Setup {
  bool twoFourteen;  // RGB_USHORT_2_14, else RGB_USHORT_10_6
  bool bt601;
  u32 bitDepth;
  bool filter;  // rgbInputMode nonzero
  bool noLevelShift;
  u16 lumaMin, lumaMax, chromaMin, chromaMax;
};

// One segment's samples: Y of 16 pixels, Cb and Cr at the even pixels.
struct Segment {
  std::array<i16, 16> y;
  std::array<i16, 8> cb, cr;
};

struct Coefficients {
  i32 y[3], cb[3], cr[3];  // R, G, B
};
inline Coefficients Matrix(bool bt601) {
  if (bt601) return {{4899, 9617, 1868}, {-2828, -5551, 8379}, {8379, -7016, -1363}};
  return {{3483, 11718, 1183}, {-1920, -6459, 8379}, {8379, -7611, -768}};
}

// 2.14 word onto the studio 16-bit scale, limited to 0..65535.
inline i32 Studio(i32 v) {
  const i32 t = (219 * v + 262176) >> 6;
  return t < 0 ? 0 : (t > 65535 ? 65535 : t);
}

inline Segment Plain(const Setup& s, const Pixel* px) {
  const Coefficients k = Matrix(s.bt601);
  const u32 b = s.bitDepth;
  const i32 h = 1 << (15 - b);
  auto depth = [&](i32 v) { return ((s.twoFourteen ? Studio(v) : v) + h) >> (16 - b); };
  auto limit = [](i32 v16, u16 lo, u16 hi) {
    const i32 v = static_cast<i16>(static_cast<u16>(v16));
    return v > hi ? i32(hi) : (v > lo ? v : i32(lo));
  };
  i32 y[16], cb[16], cr[16];
  for (int i = 0; i < 16; ++i) {
    const i32 R = depth(px[i].r), G = depth(px[i].g), B = depth(px[i].b);
    const i32 off = (1 << (b - 1)) << 14;
    y[i] = limit(static_cast<i32>((static_cast<u32>(k.y[0] * R + k.y[1] * G + k.y[2] * B) + 8192) >> 14), s.lumaMin,
                 s.lumaMax);
    cb[i] = limit((k.cb[0] * R + k.cb[1] * G + k.cb[2] * B + off + 8192) >> 14, s.chromaMin, s.chromaMax);
    cr[i] = limit((k.cr[0] * R + k.cr[1] * G + k.cr[2] * B + off + 8192) >> 14, s.chromaMin, s.chromaMax);
  }
  const i32 shift = s.noLevelShift ? 0 : 1 << (b - 1);
  Segment out;
  for (int i = 0; i < 16; ++i) out.y[i] = static_cast<i16>(y[i] - shift);
  for (int c = 0; c < 8; ++c) {
    const int x = 2 * c, left = x == 0 ? x : x - 1;
    const i32 fb = s.filter ? (cb[left] + 2 * cb[x] + cb[x + 1]) / 4 : cb[x];
    const i32 fr = s.filter ? (cr[left] + 2 * cr[x] + cr[x + 1]) / 4 : cr[x];
    out.cb[c] = static_cast<i16>(fb - shift);
    out.cr[c] = static_cast<i16>(fr - shift);
  }
  return out;
}

inline Segment Vector(const Setup& s, const Pixel* px) {
  const Coefficients k = Matrix(s.bt601);
  auto work = [&](i32 v) { return s.twoFourteen ? Studio(v) : v; };
  i64 ty[16], tcb[16], tcr[16];
  for (int i = 0; i < 16; ++i) {
    const i64 R = work(px[i].r), G = work(px[i].g), B = work(px[i].b);
    ty[i] = (k.y[0] * R + k.y[1] * G + k.y[2] * B + 8192) >> 14;
    tcb[i] = ((k.cb[0] * R + k.cb[1] * G + k.cb[2] * B + 8192) >> 14) + 32768;
    tcr[i] = ((k.cr[0] * R + k.cr[1] * G + k.cr[2] * B + 8192) >> 14) + 32768;
  }
  const bool ten = s.bitDepth == 10;
  const i32 shift = (s.twoFourteen && s.noLevelShift) ? 0 : (ten ? 512 : 128);
  auto finish = [&](i64 t, u16 lo, u16 hi) {
    i64 v = ten ? (t + 32) >> 6 : (t + 128) >> 8;
    v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
    v = v < i16(lo) ? i16(lo) : v;
    v = v > i16(hi) ? i16(hi) : v;
    return static_cast<i16>(static_cast<u16>(static_cast<u64>(v - shift)));
  };
  Segment out;
  for (int i = 0; i < 16; ++i) out.y[i] = finish(ty[i], s.lumaMin, s.lumaMax);
  for (int c = 0; c < 8; ++c) {
    const int x = 2 * c, left = x == 0 ? x : x - 1;
    const i64 fb = s.filter ? (tcb[left] + 2 * tcb[x] + tcb[x + 1]) >> 2 : tcb[x];
    const i64 fr = s.filter ? (tcr[left] + 2 * tcr[x] + tcr[x + 1]) >> 2 : tcr[x];
    out.cb[c] = finish(fb, s.chromaMin, s.chromaMax);
    out.cr[c] = finish(fr, s.chromaMin, s.chromaMax);
  }
  return out;
}

}  // namespace rgbinmodel
