#pragma once
// The SSE2 frame-store driver of the RGB output families: one field of one
// row band of the decoder's FrameStore (8-bit luma plane, interleaved Cb,Cr
// plane, 4:2:2 or 4:2:0) into RGB raster rows through the Q13
// ColorMatrixTable row of matrixCoefficients. Each family supplies only how
// a pixel's three clamped 16-bit components are stored.
//
// Interface
//   FormatFrameStoreRowsSSE2<Policy>(formatter, lumaRows, chromaRows, dest,
//                                    fieldRows, rowInfo) -> i32
//   FormatFrameStoreRowsModel<Policy>(same)  scalar twin, bit-exact with the
//       SSE2 body (tests; plain classes that must match the SSE2 arithmetic)
//   WalkField(...)  which luma and chroma line feed each output row; shared
//       with plain bodies that treat every band by itself.
//
//   struct Policy {
//     static constexpr u32 kBytesPerPixel;   // 4 or 8
//     static constexpr i32 kLumaScale;       // Y16 = kLumaScale * Y: 256 or 257
//     // 16 pixels, components clamped to 0..65535, pixel i of the group in
//     // lane i % 8 of r[i / 8], g[i / 8], b[i / 8]. Stream: out is 16-byte
//     // aligned, use non-temporal stores; else plain unaligned stores.
//     template <bool Stream> static void StoreGroup(u8* out, const rgbframestore::GroupPixels& px, u32 order);
//     static void StorePixel(u8* out, u32 r, u32 g, u32 b, u32 order);
//   };
//
// Arithmetic (per pixel): C16 = 257 C - 32768 (so C = 128 gives +128),
// pair terms PB = kB Cb16, PR = kR Cr16, PG = kGb Cb16 + kGr Cr16; an even
// pixel takes its pair's terms, an odd pixel the rounded mean
// (P_j + P_j+1 + 1) >> 1 with the next pair, across group edges, the
// line's last pixel its own pair's. R = clamp(Y16 + ((PR + 4096) >> 13)),
// G = clamp(Y16 + ((4096 - PG) >> 13)), B = clamp(Y16 + ((PB + 4096) >> 13)),
// each to 0..65535: the same value as (8192 Y16 + P + 4096) >> 13.
//
// Geometry: 16 * (width >> 4) pixels per row; the frame-store line is
// FrameStorePitch(width) bytes, as the engine lays the store out; output rows are
// lineStep * rowBytes apart, whatever rowBytes is (rows whose start is not
// 16-byte aligned take unaligned stores). Vertical chroma means are byte
// means rounding up, taken before the widening. 4:2:0 band edges read one
// chroma line of the neighbouring band unless firstBand / lastBand says the
// picture ends there; an odd fieldRows in field order gives the last row
// the nearest chroma line inside the band.
//
// Results: 0; -2 for a null pointer; 3 for a reduced-resolution raster
// (rows would be written full width); 12 for a chroma format other than
// 4:2:2 and 4:2:0. Nothing is written on a failure. The call only reads
// the formatter, so row bands run in parallel on one object.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/core/Formatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/FrameStorePitch.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBMatrixSSE2.h"

namespace rgbframestore {

// One 16-byte store of a group: streamed when the row is 16-byte aligned,
// plain unaligned otherwise.
template <bool Stream>
inline void Put(u8* p, __m128i v) {
  if constexpr (Stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

struct GroupPixels {
  __m128i r[2], g[2], b[2];
};

// Where one field's lines of the band are.
struct FieldGeometry {
  const u8* luma = nullptr;    // the field's first luma line
  const u8* chroma = nullptr;  // chromaRows
  u8* dest = nullptr;
  std::ptrdiff_t pitch = 0;        // luma line
  std::ptrdiff_t chromaPitch = 0;  // chroma line
  std::ptrdiff_t destStep = 0;     // lineStep * rowBytes
  u32 rows = 0;                    // fieldRows
};

enum class ChromaLayout { k422, k420FrameOrder, k420FieldOrder };

// Calls row(out, lumaLine, chromaA, chromaB) once for every output row;
// chromaB == chromaA means one chroma line, else their mean. A band whose
// flags are both set reads no chroma line outside itself.
template <class RowFn>
void WalkField(const FieldGeometry& g, ChromaLayout layout, bool secondField, bool firstBand, bool lastBand,
               RowFn&& row) {
  const i64 n = g.rows;
  const std::ptrdiff_t P = g.pitch, C = g.chromaPitch;
  auto luma = [&](i64 r) { return g.luma + 2 * r * P; };
  auto out = [&](i64 r) { return g.dest + r * g.destStep; };
  if (layout == ChromaLayout::k422) {
    for (i64 r = 0; r < n; ++r) row(out(r), luma(r), g.chroma + 2 * r * C, g.chroma + 2 * r * C);
    return;
  }
  if (layout == ChromaLayout::k420FrameOrder) {
    auto q = [&](i64 k) { return g.chroma + k * C; };
    if (!secondField) {
      for (i64 r = 0; r < n; ++r) row(out(r), luma(r), q(r), q(r));
      return;
    }
    const i64 meanRows = lastBand ? n - 1 : n;
    for (i64 r = 0; r < meanRows; ++r) row(out(r), luma(r), q(r - 1), q(r));
    if (lastBand && n > 0) row(out(n - 1), luma(n - 1), q(n - 2), q(n - 2));
    return;
  }
  // Field order: each field's own chroma lines, two chroma lines apart.
  auto f = [&](i64 k) { return g.chroma + 2 * k * C; };
  const i64 K = n >> 1;
  const bool odd = (n & 1) != 0;
  if (!secondField) {
    // Even rows take the field's lines; with an odd count the last row is
    // one of them, its line inside the band.
    for (i64 k = 0; k < K + (odd ? 1 : 0); ++k) row(out(2 * k), luma(2 * k), f(k), f(k));
    const i64 meanRows = lastBand ? K - 1 : K;
    for (i64 k = 0; k < meanRows; ++k) row(out(2 * k + 1), luma(2 * k + 1), f(k), f(k + 1));
    if (lastBand && K > 0) row(out(2 * K - 1), luma(2 * K - 1), f(K - 1), f(K - 1));
    return;
  }
  if (n == 0) return;
  if (firstBand)
    row(out(0), luma(0), f(0), f(0));
  else
    row(out(0), luma(0), f(-1), f(0));
  for (i64 k = 0; k < K; ++k) row(out(2 * k + 1), luma(2 * k + 1), f(k), f(k));
  for (i64 k = 1; k < K; ++k) row(out(2 * k), luma(2 * k), f(k - 1), f(k));
  // Odd count: the last row has no line below it inside the band.
  if (odd && K > 0) row(out(2 * K), luma(2 * K), f(K - 1), f(K - 1));
}

// Everything one call needs, read once from the formatter and the record.
struct Call {
  FieldGeometry geometry;
  ChromaLayout layout = ChromaLayout::k422;
  bool secondField = false, firstBand = false, lastBand = false;
  u32 groups = 0;  // 16-pixel groups per row
  rgbmatrix::q13::Matrix matrix{};
  u32 order = 0;
};

inline i32 PrepareCall(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                       const FormatterRowInfo_t* rowInfo, u32 bytesPerPixel, Call& c) {
  using namespace fmtcodes;
  if (!lumaRows || !chromaRows || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (f.resolution == kResolutionHalf || f.resolution == kResolutionQuarter) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (f.sourceChromaFormat == kChroma422)
    c.layout = ChromaLayout::k422;
  else if (f.sourceChromaFormat == kChroma420)
    c.layout = rowInfo->frameOrderChroma == 1 ? ChromaLayout::k420FrameOrder : ChromaLayout::k420FieldOrder;
  else
    return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  const u32 rowBytes = f.rowBytes != 0 ? f.rowBytes : bytesPerPixel * f.width;
  const u32 lineStep = rowInfo->lineStep != 0 ? rowInfo->lineStep : 1;
  c.geometry.luma = lumaRows;
  c.geometry.chroma = chromaRows;
  c.geometry.dest = dest;
  c.geometry.pitch = static_cast<std::ptrdiff_t>(FrameStorePitch(f.width));
  c.geometry.chromaPitch = c.geometry.pitch;  // Cb,Cr interleaved: as wide as luma
  c.geometry.destStep = static_cast<std::ptrdiff_t>(lineStep) * static_cast<std::ptrdiff_t>(rowBytes);
  c.geometry.rows = fieldRows;
  c.secondField = rowInfo->field != 0;
  c.firstBand = rowInfo->firstBand != 0;
  c.lastBand = rowInfo->lastBand != 0;
  c.groups = f.width >> 4;
  c.matrix = rgbmatrix::q13::ColorMatrixTable[rgbmatrix::Row(f.matrixCoefficients)];
  c.order = f.colorComponentOrder;
  return FORMATTER_SUCCESSFUL;
}

namespace detail {

inline __m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

using VectorMatrix = rgbsse2::MaddMatrix;  // over (Cb16, Cr16) word pairs

// Terms of 4 pairs (one madd each), pair-indexed lanes.
struct Terms {
  __m128i g, b, r;
};

struct GroupTerms {
  Terms lo, hi;  // pairs 0-3, 4-7
};

inline GroupTerms TermsOf(__m128i chroma, const VectorMatrix& k) {
  const __m128i bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  const __m128i lo = _mm_xor_si128(_mm_unpacklo_epi8(chroma, chroma), bias);  // 257 C - 32768
  const __m128i hi = _mm_xor_si128(_mm_unpackhi_epi8(chroma, chroma), bias);
  return {{_mm_madd_epi16(lo, k.g), _mm_madd_epi16(lo, k.b), _mm_madd_epi16(lo, k.r)},
          {_mm_madd_epi16(hi, k.g), _mm_madd_epi16(hi, k.b), _mm_madd_epi16(hi, k.r)}};
}

// Y16 + term (rounded off Shift fraction bits), clamped to 0..65535, 8
// pixels from two 4-lane halves.
template <int Shift = 13>
inline __m128i Component(__m128i y0, __m128i y1, __m128i t0, __m128i t1, bool subtract) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  const __m128i s0 = subtract ? _mm_sub_epi32(round, t0) : _mm_add_epi32(t0, round);
  const __m128i s1 = subtract ? _mm_sub_epi32(round, t1) : _mm_add_epi32(t1, round);
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i v0 = _mm_sub_epi32(_mm_add_epi32(y0, _mm_srai_epi32(s0, Shift)), bias);
  const __m128i v1 = _mm_sub_epi32(_mm_add_epi32(y1, _mm_srai_epi32(s1, Shift)), bias);
  return _mm_xor_si128(_mm_packs_epi32(v0, v1), _mm_set1_epi16(static_cast<i16>(0x8000)));
}

template <i32 LumaScale>
inline void Luma32(__m128i y, __m128i out[4]) {
  const __m128i zero = _mm_setzero_si128();
  static_assert(LumaScale == 256 || LumaScale == 257);
  const __m128i lo = LumaScale == 256 ? _mm_unpacklo_epi8(zero, y) : _mm_unpacklo_epi8(y, y);
  const __m128i hi = LumaScale == 256 ? _mm_unpackhi_epi8(zero, y) : _mm_unpackhi_epi8(y, y);
  out[0] = _mm_unpacklo_epi16(lo, zero);
  out[1] = _mm_unpackhi_epi16(lo, zero);
  out[2] = _mm_unpacklo_epi16(hi, zero);
  out[3] = _mm_unpackhi_epi16(hi, zero);
}

template <class Policy, bool Stream>
inline void ConvertGroup(u8* out, __m128i luma, const GroupTerms& t, const Terms& next, u32 order) {
  __m128i y[4];
  Luma32<Policy::kLumaScale>(luma, y);
  __m128i pg[4], pb[4], pr[4];
  rgbsse2::PixelTerms<true>(t.lo.g, t.hi.g, next.g, pg);
  rgbsse2::PixelTerms<true>(t.lo.b, t.hi.b, next.b, pb);
  rgbsse2::PixelTerms<true>(t.lo.r, t.hi.r, next.r, pr);
  GroupPixels px;
  px.r[0] = Component(y[0], y[1], pr[0], pr[1], false);
  px.r[1] = Component(y[2], y[3], pr[2], pr[3], false);
  px.g[0] = Component(y[0], y[1], pg[0], pg[1], true);
  px.g[1] = Component(y[2], y[3], pg[2], pg[3], true);
  px.b[0] = Component(y[0], y[1], pb[0], pb[1], false);
  px.b[1] = Component(y[2], y[3], pb[2], pb[3], false);
  Policy::template StoreGroup<Stream>(out, px, order);
}

template <bool Mean>
inline __m128i LoadChroma(const u8* a, const u8* b, std::size_t offset) {
  if constexpr (Mean) return _mm_avg_epu8(Load(a + offset), Load(b + offset));
  return Load(a + offset);
}

// One row: the luma line, the chroma line (or the mean of two), `groups`
// groups of 16 pixels. Each group's chroma is read once; the next group's
// terms are formed one group ahead for the odd pixel 15.
template <class Policy, bool Mean, bool Stream>
void ConvertRow(u8* out, const u8* y, const u8* ca, const u8* cb, u32 groups, const VectorMatrix& k, u32 order) {
  if (groups == 0) return;
  GroupTerms cur = TermsOf(LoadChroma<Mean>(ca, cb, 0), k);
  for (u32 g = 0; g + 1 < groups; ++g) {
    const GroupTerms nxt = TermsOf(LoadChroma<Mean>(ca, cb, 16 * (g + 1)), k);
    ConvertGroup<Policy, Stream>(out + std::size_t(g) * 16 * Policy::kBytesPerPixel, Load(y + 16 * g), cur, nxt.lo,
                                 order);
    cur = nxt;
  }
  // The line's last pixel repeats its own pair's terms.
  const Terms last{_mm_shuffle_epi32(cur.hi.g, 0xFF), _mm_shuffle_epi32(cur.hi.b, 0xFF),
                   _mm_shuffle_epi32(cur.hi.r, 0xFF)};
  const u32 g = groups - 1;
  ConvertGroup<Policy, Stream>(out + std::size_t(g) * 16 * Policy::kBytesPerPixel, Load(y + 16 * g), cur, last, order);
}

inline u32 Clamp16(i32 v) { return v < 0 ? 0u : v > 65535 ? 65535u : static_cast<u32>(v); }

template <class Policy>
void ConvertRowScalar(u8* out, const u8* y, const u8* ca, const u8* cb, u32 groups, const rgbmatrix::q13::Matrix& m,
                      u32 order) {
  const u32 pairs = 8 * groups;
  auto terms = [&](u32 j, i32& tg, i32& tb, i32& tr) {
    const i32 cbv = ca == cb ? ca[2 * j] : (ca[2 * j] + cb[2 * j] + 1) >> 1;
    const i32 crv = ca == cb ? ca[2 * j + 1] : (ca[2 * j + 1] + cb[2 * j + 1] + 1) >> 1;
    const i32 cb16 = 257 * cbv - 32768, cr16 = 257 * crv - 32768;
    tg = m.kGb * cb16 + m.kGr * cr16;
    tb = m.kB * cb16;
    tr = m.kR * cr16;
  };
  for (u32 x = 0; x < 2 * pairs; ++x) {
    const u32 j = x >> 1;
    i32 tg, tb, tr;
    terms(j, tg, tb, tr);
    if ((x & 1) != 0 && j + 1 < pairs) {
      i32 ng, nb, nr;
      terms(j + 1, ng, nb, nr);
      tg = (tg + ng + 1) >> 1;
      tb = (tb + nb + 1) >> 1;
      tr = (tr + nr + 1) >> 1;
    }
    const i32 y16 = Policy::kLumaScale * y[x];
    Policy::StorePixel(out + std::size_t(x) * Policy::kBytesPerPixel, Clamp16(y16 + ((tr + 4096) >> 13)),
                       Clamp16(y16 + ((4096 - tg) >> 13)), Clamp16(y16 + ((tb + 4096) >> 13)), order);
  }
}

}  // namespace detail

template <class Policy>
i32 FormatFrameStoreRowsSSE2(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                             const FormatterRowInfo_t* rowInfo) {
  Call c;
  const i32 rc = PrepareCall(f, lumaRows, chromaRows, dest, fieldRows, rowInfo, Policy::kBytesPerPixel, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const detail::VectorMatrix k = rgbsse2::MaddOperands(c.matrix);
  const u32 groups = c.groups, order = c.order;
  WalkField(c.geometry, c.layout, c.secondField, c.firstBand, c.lastBand,
            [&](u8* out, const u8* y, const u8* ca, const u8* cb) {
              const bool stream = (reinterpret_cast<std::uintptr_t>(out) & 15) == 0;
              if (ca == cb) {
                if (stream)
                  detail::ConvertRow<Policy, false, true>(out, y, ca, cb, groups, k, order);
                else
                  detail::ConvertRow<Policy, false, false>(out, y, ca, cb, groups, k, order);
              } else {
                if (stream)
                  detail::ConvertRow<Policy, true, true>(out, y, ca, cb, groups, k, order);
                else
                  detail::ConvertRow<Policy, true, false>(out, y, ca, cb, groups, k, order);
              }
            });
  // The job that ran this call reports completion after the streamed rows.
  _mm_sfence();
  return FORMATTER_SUCCESSFUL;
}

template <class Policy>
i32 FormatFrameStoreRowsModel(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                              const FormatterRowInfo_t* rowInfo) {
  Call c;
  const i32 rc = PrepareCall(f, lumaRows, chromaRows, dest, fieldRows, rowInfo, Policy::kBytesPerPixel, c);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  WalkField(c.geometry, c.layout, c.secondField, c.firstBand, c.lastBand,
            [&](u8* out, const u8* y, const u8* ca, const u8* cb) {
              detail::ConvertRowScalar<Policy>(out, y, ca, cb, c.groups, c.matrix, c.order);
            });
  return FORMATTER_SUCCESSFUL;
}

}  // namespace rgbframestore
