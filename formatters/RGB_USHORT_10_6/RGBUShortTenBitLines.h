#pragma once
// Planar lines of 16-bit words holding 10-bit samples into the four-word
// RGB_USHORT rasters, for the _10BitIn classes of both families. Only the
// low ten bits of a word count.
//
// 4:2:2: lines back to back in the sources (16 * ceil(width / 16) luma
// words, half that of each chroma), placed by the buffer field order as
// frame lines or in two field blocks (height / 2 lines, fieldGap apart);
// the call's lines alternate between the two. 4:2:0: one field's lines of
// frame-interleaved planes (luma lines width words apart, chroma lines
// width / 2), chroma brought to each line by the frame-store field walk.
//
// Vector arithmetic (the SSE2 bodies, and their scalar twin for a tail
// that is not a whole group): Y16 = 64 Y, C' = 64 (C - 512), Q14
// products, odd pixels on the floor mean of two pairs' products, a pair at
// 15 mod 16 and the line's last pair on their own; the 16-bit result
// through the family's quantiser.
// Plain arithmetic: 4:2:2 on 10-bit values (odd pixels on the floor mean of
// the samples, same exceptions), rounded; 4:2:0 on the terms
// (16 C' k) >> 16 with odd pixels on their rounded mean, the line's last
// pair on its own; both clamped to 0..1023 and stored through the family's
// 10-bit word, alpha 0.
//
// The buffer field order is read, never rewritten: a call of one line is
// placed as a frame line without changing the configuration.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formatters/RGB_USHORT_10_6/RGBUShortKernel.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace rgbushort::tenbit {

using rgbmatrix::StudioMatrix;

// kVectorScalar: the SSE2 arithmetic pixel by pixel (the model in tests).
enum class Arithmetic { kPlain, kVector, kVectorScalar };

struct Options {
  Arithmetic arithmetic = Arithmetic::kPlain;
  i32 unknownChroma = FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  bool refuseUnknownOrder = false;   // word orders but 4 and 8
  bool refusePartialGroups = false;  // widths not a multiple of 16
};

inline i32 Ten(u16 w) { return w & 0x3FF; }

// One line's chroma: the rounded-up mean of two lines (a == b: one line).
struct Chroma {
  const u16 *cbA, *cbB, *crA, *crB;
  i32 Cb(u32 k) const { return Ten(static_cast<u16>((cbA[k] + cbB[k] + 1) >> 1)); }
  i32 Cr(u32 k) const { return Ten(static_cast<u16>((crA[k] + crB[k] + 1) >> 1)); }
};

template <class Family>
void PutWords(u8* out, u16 r, u16 g, u16 b, u16 a, bool bgra) {
  u16 w[4] = {a, r, g, b};
  if (bgra) w[0] = b, w[1] = g, w[2] = r, w[3] = a;
  std::memcpy(out, w, sizeof w);
}

inline bool OwnPair(u32 x, u32 width) { return (x & 15) == 15 || x + 1 >= width; }

// Vector arithmetic, pixels [from, width), scalar.
template <class Family>
void VectorScalar(u8* out, const u16* y, const Chroma& c, u32 from, u32 width, const StudioMatrix& m, bool bgra) {
  using Q = typename Family::Quantiser;
  struct T {
    i32 r, g, b;
  };
  auto terms = [&](u32 k) {
    const i32 u = 64 * (c.Cb(k) - 512), v = 64 * (c.Cr(k) - 512);
    return T{m.kR * v, m.kGb * u + m.kGr * v, m.kB * u};
  };
  auto clamp16 = [](i32 v) { return static_cast<u32>(std::clamp(v, 0, 65535)); };
  for (u32 x = from; x < width; ++x) {
    T t = terms(x >> 1);
    if ((x & 1) != 0 && !OwnPair(x, width)) {
      const T n = terms((x >> 1) + 1);
      t = {(t.r + n.r) >> 1, (t.g + n.g) >> 1, (t.b + n.b) >> 1};
    }
    const i32 y16 = 64 * Ten(y[x]);
    PutWords<Family>(out + 8 * std::size_t(x), Q::Word(clamp16(y16 + ((t.r + 8192) >> 14))),
                     Q::Word(clamp16(y16 + ((8192 - t.g) >> 14))), Q::Word(clamp16(y16 + ((t.b + 8192) >> 14))),
                     Q::kAlpha, bgra);
  }
}

inline __m128i Load(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Vector arithmetic, whole groups of 16 pixels, then the scalar tail.
template <class Family>
void VectorLine(u8* out, const u16* y, const Chroma& c, u32 width, const StudioMatrix& m, const kernel::Vectors& v,
                bool bgra) {
  const __m128i mask = _mm_set1_epi16(0x3FF), bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  const u32 whole = width & ~15u;
  for (u32 x = 0; x < whole; x += 16) {
    const u32 k = x / 2;
    auto chroma = [&](const u16* a, const u16* b) {
      return _mm_xor_si128(_mm_slli_epi16(_mm_and_si128(_mm_avg_epu16(Load(a + k), Load(b + k)), mask), 6), bias);
    };
    const __m128i cb = chroma(c.cbA, c.cbB), cr = chroma(c.crA, c.crB);
    const __m128i y0 = _mm_slli_epi16(_mm_and_si128(Load(y + x), mask), 6);
    const __m128i y1 = _mm_slli_epi16(_mm_and_si128(Load(y + x + 8), mask), 6);
    kernel::Pixels16<typename Family::Quantiser>(out + 8 * std::size_t(x), y0, y1, cb, cr, kernel::OwnLastPair(cb, cr),
                                                 v, bgra);
  }
  VectorScalar<Family>(out, y, c, whole, width, m, bgra);
}

// Plain 4:2:2: 10-bit values, the samples' floor mean for odd pixels.
template <class Family>
void PlainLine422(u8* out, const u16* y, const Chroma& c, u32 width, const StudioMatrix& m, bool bgra) {
  for (u32 x = 0; x < width; ++x) {
    const u32 k = x >> 1;
    i32 u = c.Cb(k), v = c.Cr(k);
    if ((x & 1) != 0 && !OwnPair(x, width)) u = (u + c.Cb(k + 1)) >> 1, v = (v + c.Cr(k + 1)) >> 1;
    u -= 512, v -= 512;
    const i32 y14 = 16384 * Ten(y[x]);
    auto word = [](i32 s) { return Family::TenBitWord(std::clamp(s, 0, 1023)); };
    PutWords<Family>(out + 8 * std::size_t(x), word((y14 + m.kR * v + 8192) >> 14),
                     word((y14 - m.kGb * u - m.kGr * v + 8192) >> 14), word((y14 + m.kB * u + 8192) >> 14), 0, bgra);
  }
}

// Plain 4:2:0: terms (16 C' k) >> 16, odd pixels on their rounded mean.
template <class Family>
void PlainLine420(u8* out, const u16* y, const Chroma& c, u32 width, const StudioMatrix& m, bool bgra) {
  struct T {
    i32 r, g, b;
  };
  auto terms = [&](u32 k) {
    const i32 u = 16 * (c.Cb(k) - 512), v = 16 * (c.Cr(k) - 512);
    return T{(m.kR * v) >> 16, (m.kGb * u + m.kGr * v) >> 16, (m.kB * u) >> 16};
  };
  auto word = [](i32 s) { return Family::TenBitWord(std::clamp(s, 0, 1023)); };
  for (u32 x = 0; x < width; ++x) {
    T t = terms(x >> 1);
    if ((x & 1) != 0 && x + 1 < width) {
      const T n = terms((x >> 1) + 1);
      t = {(t.r + n.r + 1) >> 1, (t.g + n.g + 1) >> 1, (t.b + n.b + 1) >> 1};
    }
    const i32 yq = 4 * Ten(y[x]);
    PutWords<Family>(out + 8 * std::size_t(x), word((yq + t.r) >> 2), word((yq - t.g) >> 2), word((yq + t.b) >> 2), 0,
                     bgra);
  }
}

template <class Family>
i32 FormatTenBitLines(CDCTOutputFormatter& f, const u8* yBytes, const u8* cbBytes, const u8* crBytes, u8* dest,
                      u32 firstLine, u32 lineCount, const FormatterRowInfo_t* rowInfo, const Options& opt) {
  using namespace fmtcodes;
  planarlines::TenBitCall call;
  const i32 rc = planarlines::PrepareTenBitCall(f, yBytes, cbBytes, crBytes, dest, lineCount, rowInfo, 8, call);
  if (rc == FORMATTER_CHROMA_FORMAT_NOTSUPPORTED) return opt.unknownChroma;
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  if (opt.refuseUnknownOrder && f.colorComponentOrder != kOrderARGB && f.colorComponentOrder != kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 w = f.width;
  if (opt.refusePartialGroups && (w & 15) != 0) return FORMATTER_ERROR_ODD_WIDTH;
  const std::size_t stride = f.lineBytes;
  const StudioMatrix& m = rgbmatrix::Studio(f.rgbMatrix601);
  const kernel::Vectors v = kernel::VectorsOf(m);
  const bool bgra = call.bgra;
  const u16* y = reinterpret_cast<const u16*>(yBytes);
  const u16* cb = reinterpret_cast<const u16*>(cbBytes);
  const u16* cr = reinterpret_cast<const u16*>(crBytes);
  auto line = [&](u8* out, const u16* yl, const Chroma& c, bool p420) {
    if (opt.arithmetic == Arithmetic::kVector)
      VectorLine<Family>(out, yl, c, w, m, v, bgra);
    else if (opt.arithmetic == Arithmetic::kVectorScalar)
      VectorScalar<Family>(out, yl, c, 0, w, m, bgra);
    else if (p420)
      PlainLine420<Family>(out, yl, c, w, m, bgra);
    else
      PlainLine422<Family>(out, yl, c, w, m, bgra);
  };
  if (!call.is420) {
    if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
    const std::size_t lumaLine = 16 * ((std::size_t(w) + 15) / 16), chromaLine = lumaLine / 2;
    const planarlines::LinePlacement p =
        planarlines::Placement(call.layout, dest, firstLine, stride, f.height, f.fieldGap);
    for (u32 j = 0; j < lineCount; ++j) {
      const u16* cbl = cb + j * chromaLine;
      const u16* crl = cr + j * chromaLine;
      line(p.Line(j), y + j * lumaLine, {cbl, cbl, crl, crl}, false);
    }
    return FORMATTER_SUCCESSFUL;
  }
  const FormatterRowInfo_t& ri = *rowInfo;
  const std::ptrdiff_t destStep =
      static_cast<std::ptrdiff_t>(ri.lineStep != 0 ? ri.lineStep : 1) * static_cast<std::ptrdiff_t>(stride);
  planarlines::WalkFieldLines(y, cb, cr, dest, w, w / 2, destStep, lineCount, ri,
                              [&](u8* out, const u16* yl, const u16* ca, const u16* cbb, const u16* ra, const u16* rb) {
                                line(out, yl, {ca, cbb, ra, rb}, true);
                              });
  return FORMATTER_SUCCESSFUL;
}

}  // namespace rgbushort::tenbit
