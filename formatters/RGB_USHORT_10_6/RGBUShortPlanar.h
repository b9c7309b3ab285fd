#pragma once
// Planar 8-bit lines into the four-word RGB_USHORT rasters, for the SSE2
// planar-line bodies of both families (and the plain 10-bit class, which
// writes their picture): one field's lines of frame planes (luma lines
// 16 * ceil(width / 16) samples apart, Cb and Cr lines half that), 4:2:2
// or 4:2:0 on the frame-store rows' chroma walk, through the studio matrix
// that rgbMatrix601 picks.
//
// Vector step, 16-pixel units: Y16 = 256 Y, C' = 256 (C - 128); products
// in Q14; an odd pixel takes the mean of its pair's and the next pair's
// products rounded down, X = clamp(Y16 + ((16384 Y16 +- t + 8192) >> 14))
// to 0..65535, word Quantiser::Words(X). A unit's last odd pixel keeps its
// own pair unless the policy lets it look into the next unit.
// Remainder step (the pixels after the vector part): 8-bit values rounded
// from the samples, odd pixels on the rounded-up mean of the two samples,
// clamped to 0..255, word Family::Remainder(v). Pixels at 15 mod 16 and
// the line's last pixel keep their own pair.
//
//   struct Family {
//     using Quantiser = ...;              // vector words and alpha
//     static u16 Remainder(i32 v8);
//   };
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formatters/RGB_USHORT_10_6/RGBUShortKernel.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortStore.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/FrameStorePitch.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace rgbushort::planar {

using rgbmatrix::StudioMatrix;

// The chroma of one output line: the rounded-up mean of two lines, or one.
struct Chroma {
  const u8 *cbA, *cbB, *crA, *crB;
  i32 Cb(u32 k) const { return (cbA[k] + cbB[k] + 1) >> 1; }
  i32 Cr(u32 k) const { return (crA[k] + crB[k] + 1) >> 1; }
};

struct LinePlan {
  u32 width = 0;
  u32 vectorPixels = 0;  // converted by the vector step, a multiple of 16
  // Units whose last odd pixel averages with the next unit's first pair:
  // those before this index.
  u32 crossingUnits = 0;
};

inline u16 Clamp16(i32 v) { return static_cast<u16>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

template <class Family>
void PutWords(u8* out, u16 r, u16 g, u16 b, u16 a, bool bgra) {
  u16 w[4] = {a, r, g, b};
  if (bgra) w[0] = b, w[1] = g, w[2] = r, w[3] = a;
  std::memcpy(out, w, sizeof w);
}

// Remainder pixels [from, width).
template <class Family>
void RemainderPixels(u8* out, const u8* y, const Chroma& c, u32 from, u32 width, const StudioMatrix& m, bool bgra,
                     u16 alpha) {
  auto clamp8 = [](i32 v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  for (u32 x = from; x < width; ++x) {
    const u32 k = x >> 1;
    i32 u = c.Cb(k), v = c.Cr(k);
    if ((x & 1) != 0 && (x & 15) != 15 && x + 1 < width) {
      u = (u + c.Cb(k + 1) + 1) >> 1;
      v = (v + c.Cr(k + 1) + 1) >> 1;
    }
    u -= 128, v -= 128;
    const i32 y14 = 16384 * i32(y[x]);
    PutWords<Family>(out + 8 * std::size_t(x), Family::Remainder(clamp8((y14 + m.kR * v + 8192) >> 14)),
                     Family::Remainder(clamp8((y14 - m.kGb * u - m.kGr * v + 8192) >> 14)),
                     Family::Remainder(clamp8((y14 + m.kB * u + 8192) >> 14)), alpha, bgra);
  }
}

// Scalar form of the vector step over [0, plan.vectorPixels).
template <class Family>
void VectorPixelsScalar(u8* out, const u8* y, const Chroma& c, const LinePlan& plan, const StudioMatrix& m, bool bgra) {
  using Q = typename Family::Quantiser;
  struct T {
    i32 r, g, b;
  };
  auto terms = [&](u32 k) {
    const i32 u = 256 * (c.Cb(k) - 128), v = 256 * (c.Cr(k) - 128);
    return T{m.kR * v, m.kGb * u + m.kGr * v, m.kB * u};
  };
  for (u32 x = 0; x < plan.vectorPixels; ++x) {
    const u32 k = x >> 1;
    T t = terms(k);
    const bool unitEnd = (x & 15) == 15;
    if ((x & 1) != 0 && (!unitEnd || (x >> 4) < plan.crossingUnits)) {
      const T n = terms(k + 1);
      t = {(t.r + n.r) >> 1, (t.g + n.g) >> 1, (t.b + n.b) >> 1};
    }
    const i32 y16 = 256 * i32(y[x]);
    PutWords<Family>(out + 8 * std::size_t(x), Q::Word(Clamp16(y16 + ((t.r + 8192) >> 14))),
                     Q::Word(Clamp16(y16 + ((8192 - t.g) >> 14))), Q::Word(Clamp16(y16 + ((t.b + 8192) >> 14))),
                     Q::kAlpha, bgra);
  }
}

namespace detail {

inline __m128i Load8(const u8* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// 256 (C - 128) of 8 chroma samples from k on.
inline void ChromaWords(const Chroma& c, u32 k, __m128i& cb, __m128i& cr) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  cb = _mm_xor_si128(_mm_unpacklo_epi8(zero, _mm_avg_epu8(Load8(c.cbA + k), Load8(c.cbB + k))), bias);
  cr = _mm_xor_si128(_mm_unpacklo_epi8(zero, _mm_avg_epu8(Load8(c.crA + k), Load8(c.crB + k))), bias);
}

template <class Family>
void Unit(u8* out, const u8* y, const Chroma& c, u32 k, bool cross, const kernel::Vectors& v, bool bgra) {
  __m128i cb, cr;
  ChromaWords(c, k, cb, cr);
  // The pair after the unit: the next unit's first, or this unit's last.
  const __m128i next =
      cross ? _mm_set1_epi32(static_cast<i32>((static_cast<u32>(static_cast<u16>(256 * (c.Cr(k + 8) - 128))) << 16) |
                                              static_cast<u16>(256 * (c.Cb(k + 8) - 128))))
            : kernel::OwnLastPair(cb, cr);
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), zero = _mm_setzero_si128();
  kernel::Pixels16<typename Family::Quantiser>(out, _mm_unpacklo_epi8(zero, luma), _mm_unpackhi_epi8(zero, luma), cb,
                                               cr, next, v, bgra);
}

}  // namespace detail

template <class Family, bool Vector>
void Line(u8* out, const u8* y, const Chroma& c, const LinePlan& plan, const StudioMatrix& m, bool bgra) {
  if constexpr (Vector) {
    const kernel::Vectors v = kernel::VectorsOf(m);
    for (u32 x = 0; x < plan.vectorPixels; x += 16)
      detail::Unit<Family>(out + 8 * std::size_t(x), y + x, c, x / 2, (x >> 4) < plan.crossingUnits, v, bgra);
  } else {
    VectorPixelsScalar<Family>(out, y, c, plan, m, bgra);
  }
  RemainderPixels<Family>(out, y, c, plan.vectorPixels, plan.width, m, bgra, Family::Quantiser::kAlpha);
}

// The checks and the walk of the frame-layout body. crossFieldOrder: in the
// 4:2:0 field-order layouts a unit's last odd pixel averages with the next
// unit's first pair, except in the line's last two units.
template <class Family, bool Vector>
i32 FormatFrameLayoutLines(const CDCTOutputFormatter& f, const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                           u32 firstLine, u32 lineCount, const FormatterRowInfo_t* rowInfo, bool crossFieldOrder) {
  using namespace fmtcodes;
  if (f.initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  if (f.sourceChromaFormat != kChroma422 && f.sourceChromaFormat != kChroma420)
    return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  if (!rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  // The pixels are written in these two orders only.
  if (f.colorComponentOrder != kOrderARGB && f.colorComponentOrder != kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const StudioMatrix& m = rgbmatrix::Studio(f.rgbMatrix601);
  const bool bgra = f.colorComponentOrder == kOrderBGRA;
  const u32 w = f.width;
  const std::size_t lumaPitch = FrameStorePitch(w);
  const u32 lineStep = rowInfo->lineStep != 0 ? rowInfo->lineStep : 1;
  rgbframestore::FieldGeometry g;
  g.pitch = static_cast<std::ptrdiff_t>(lumaPitch);
  g.chromaPitch = static_cast<std::ptrdiff_t>(lumaPitch / 2);
  g.destStep =
      static_cast<std::ptrdiff_t>(lineStep) * static_cast<std::ptrdiff_t>(f.rowBytes != 0 ? f.rowBytes : 8 * w);
  g.dest = dest;
  g.rows = lineCount;
  LinePlan plan;
  plan.width = w;
  rgbframestore::ChromaLayout layout;
  if (f.sourceChromaFormat == kChroma422) {
    if (lineCount == 0) return FORMATTER_SUCCESSFUL;
    if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
    g.luma = yRow + 2 * std::size_t(firstLine) * lumaPitch;
    g.chroma = cbRow + std::size_t(firstLine) * lumaPitch;
    layout = rgbframestore::ChromaLayout::k422;
    plan.vectorPixels = w & ~31u;
  } else {
    g.luma = yRow;
    g.chroma = cbRow;
    const bool frameOrder = rowInfo->frameOrderChroma == 1;
    layout = frameOrder ? rgbframestore::ChromaLayout::k420FrameOrder : rgbframestore::ChromaLayout::k420FieldOrder;
    plan.vectorPixels = w & ~15u;
    const u32 units = plan.vectorPixels / 16;
    if (crossFieldOrder && !frameOrder) plan.crossingUnits = units >= 2 ? units - 2 : 0;
  }
  rgbframestore::WalkField(g, layout, rowInfo->field != 0, rowInfo->firstBand != 0, rowInfo->lastBand != 0,
                           [&](u8* out, const u8* y, const u8* a, const u8* b) {
                             const Chroma c{a, b, crRow + (a - cbRow), crRow + (b - cbRow)};
                             Line<Family, Vector>(out, y, c, plan, m, bgra);
                           });
  return FORMATTER_SUCCESSFUL;
}

struct Family10_6 {
  using Quantiser = Quantiser10_6;
  static u16 Remainder(i32 v8) { return static_cast<u16>(v8 << 8); }
};

}  // namespace rgbushort::planar
