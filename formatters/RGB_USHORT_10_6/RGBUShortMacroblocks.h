#pragma once
// Macroblocks of the four-word RGB_USHORT families on the shared macroblock
// walk; a family policy gives the words:
//   struct Family {
//     using Quantiser = ...;                 // SSE2 Y'CbCr words
//     static u16 TenBitWord(i32 v10);        // plain Y'CbCr, v10 in 0..1023
//     static constexpr u16 kRGBAlpha;        // RGB-domain alpha
//     static u16 RGBWord(u16 v16);           // RGB-domain, v16 = 10-bit value << 6
//     static __m128i RGBWords(__m128i v16);
//   };
//
// Y'CbCr: the plain body converts pixel pairs at 10-bit precision (inputs
// truncated to 10 bits, result rounded, alpha 0) at full size and at the
// reduced sizes whose geometry decimates (single-field orders; the others
// are refused); the SSE2 body 16 pixels a block row at 16-bit precision,
// full resolution only, alpha the quantiser's. Samples are clamped to
// 0 ... 16383 first, so a negative sample is black, not white.
//
// RGB-domain: R, G, B blocks (block layout 7) rounded to 10 bits (at most
// 1023) and packed, four words (orders 4, 8) or three (64, 128). The plain
// body takes the pixel width from sourceChromaFormat (4 or 2), which must
// match the order, and reduced sizes as the Y'CbCr body; the SSE2 body
// from the order, full resolution only.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "formatters/RGB_USHORT_10_6/RGBUShortKernel.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"
#include "formatters/core/RGBColorMatrix.h"

namespace rgbushort::macroblocks {

using rgbmatrix::StudioMatrix;

inline constexpr i32 kSampleMax = 16383;  // 14 significant bits
// A block word read as the signed sample it holds.
inline i32 Sample(i16 word) { return std::clamp<i32>(word, 0, kSampleMax); }

inline i32 Preamble(const CDCTOutputFormatter& f, const i16* blocks, const u8* dest,
                    const MacroblockFormatParams* params) {
  if (f.initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (blocks == nullptr || dest == nullptr || params == nullptr) return FORMATTER_ERROR_NULL_BUFFER;
  return FORMATTER_SUCCESSFUL;
}

inline void Layout(CDCTOutputFormatter& f, MacroblockFormatParams* params, u16 wordsPerPixel) {
  f.samplesPerPixel = static_cast<u8>(wordsPerPixel);
  params->lowBitPlane = 0;
  f.ComputeLayout(params, 2);
  mbwalk::TrimLastRow(f, *params);
}

inline __m128i Load8(const i16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Clamp14(__m128i v) {
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(kSampleMax)), _mm_setzero_si128());
}

// RGB-domain requantisation: the sample rounded to 10 bits, at most 1023,
// in the upper bits.
inline u16 Requantise(i16 s) { return static_cast<u16>(std::min((Sample(s) + 8) >> 4, 1023) << 6); }
inline __m128i Requantise(__m128i s) {
  const __m128i v = _mm_srli_epi16(_mm_add_epi16(Clamp14(s), _mm_set1_epi16(8)), 4);
  return _mm_slli_epi16(_mm_min_epi16(v, _mm_set1_epi16(1023)), 6);
}

// Two pixels from two luma samples and one chroma pair; the second pixel
// takes the rounded mean with the chroma pair nextChroma samples on.
template <class Family>
void ConvertPixelPair(u16* out, const u16* positions, const u16* y, const u16* cb, const u16* cr, u8 nextChroma,
                      u32 rgbMatrix601) {
  const StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  auto ten = [](u16 w) { return Sample(static_cast<i16>(w)) >> 4; };
  const i32 cb0 = ten(cb[0]), cr0 = ten(cr[0]);
  const i32 cb1 = (cb0 + ten(cb[nextChroma]) + 1) >> 1, cr1 = (cr0 + ten(cr[nextChroma]) + 1) >> 1;
  auto word = [](i32 v) { return Family::TenBitWord(std::clamp(v, 0, 1023)); };
  auto pixel = [&](u16* o, i32 Y, i32 Cb, i32 Cr) {
    const i32 y14 = 16384 * Y, db = Cb - 512, dr = Cr - 512;
    o[positions[0]] = 0;
    o[positions[1]] = word((y14 + m.kR * dr + 8192) >> 14);
    o[positions[2]] = word((y14 - m.kGb * db - m.kGr * dr + 8192) >> 14);
    o[positions[3]] = word((y14 + m.kB * db + 8192) >> 14);
  };
  pixel(out, ten(y[0]), cb0, cr0);
  pixel(out + 4, ten(y[1]), cb1, cr1);
}

template <class Family>
i32 PlainYCbCr(CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 macroblockCount,
               MacroblockFormatParams* params) {
  const i32 rc = Preamble(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  Layout(f, params, 4);
  const bool argb = f.colorComponentOrder == fmtcodes::kOrderARGB;
  // Word positions of A, R, G, B: every order but 4 is B, G, R, A.
  for (int i = 0; i < 4; ++i) f.componentPosition[i] = static_cast<u16>(argb ? i : 3 - i);
  if (!mbwalk::FitsReducedRaster(f, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  u16* out = reinterpret_cast<u16*>(dest);
  const u32 step = f.sampleStep ? f.sampleStep : 1;
  auto words = [](const i16* p) { return reinterpret_cast<const u16*>(p); };
  mbwalk::WalkMacroblocks(f, *params, blocks, macroblockCount, 512, mbwalk::kYCbCr, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u32 visit = 0;
                            for (u32 c = 0; c < 8; c += step, ++visit)
                              ConvertPixelPair<Family>(out + row.offset + 8 * visit, f.componentPosition,
                                                       words(mbwalk::PairSample(row, 0, visit, step, true)),
                                                       words(mbwalk::PairSample(row, 1, visit, step, false)),
                                                       words(mbwalk::PairSample(row, 2, visit, step, false)),
                                                       c + step >= 8 ? 0 : 1, f.rgbMatrix601);
                          });
  return FORMATTER_SUCCESSFUL;
}

template <class Family>
i32 SSE2YCbCr(CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 macroblockCount,
              MacroblockFormatParams* params) {
  using namespace fmtcodes;
  const i32 rc = Preamble(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  // Reduced resolutions and other word orders have no SSE2 conversion.
  if (f.resolution != kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (f.colorComponentOrder != kOrderARGB && f.colorComponentOrder != kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  Layout(f, params, 4);
  const kernel::Vectors k = kernel::VectorsOf(rgbmatrix::Studio(f.rgbMatrix601));
  const bool bgra = f.colorComponentOrder == kOrderBGRA;
  u16* out = reinterpret_cast<u16*>(dest);
  mbwalk::WalkMacroblocks(f, *params, blocks, macroblockCount, 512, mbwalk::kYCbCr, mbwalk::Order::kRowMajor,
                          mbwalk::SSE2Placement, [&](const mbwalk::BlockRow& row) {
                            const __m128i bias = _mm_set1_epi16(static_cast<i16>(0x8000));
                            // 4 C - 32768 and 4 Y: the 14-bit samples on the 16-bit scale.
                            const __m128i cbw = _mm_xor_si128(_mm_slli_epi16(Clamp14(Load8(row.left[1])), 2), bias);
                            const __m128i crw = _mm_xor_si128(_mm_slli_epi16(Clamp14(Load8(row.left[2])), 2), bias);
                            const __m128i y0 = _mm_slli_epi16(Clamp14(Load8(row.left[0])), 2);
                            const __m128i y1 = _mm_slli_epi16(Clamp14(Load8(row.right[0])), 2);
                            kernel::Pixels16<typename Family::Quantiser>(reinterpret_cast<u8*>(out + row.offset), y0,
                                                                         y1, cbw, crw, kernel::OwnLastPair(cbw, crw), k,
                                                                         bgra);
                          });
  return FORMATTER_SUCCESSFUL;
}

struct RGBPath {
  u16 words;  // per pixel
  u16 r, g, b, a;
};

// Word places of R, G, B (and alpha) per order; false for other codes.
inline bool PathOf(u32 order, RGBPath& p) {
  switch (order) {
    case fmtcodes::kOrderRGB: p = {3, 0, 1, 2, 0}; return true;
    case fmtcodes::kOrderBGR: p = {3, 2, 1, 0, 0}; return true;
    case fmtcodes::kOrderARGB: p = {4, 1, 2, 3, 0}; return true;
    case fmtcodes::kOrderBGRA: p = {4, 2, 1, 0, 3}; return true;
    default: return false;
  }
}

template <class Family>
i32 PlainRGB(CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 macroblockCount, MacroblockFormatParams* params) {
  const i32 rc = Preamble(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  RGBPath p;
  if (!PathOf(f.colorComponentOrder, p)) return FORMATTER_OPERATION_NOTSUPPORTED;
  // The path code's pixel width must be the order's: a mismatch would
  // write pixels of the wrong width.
  if (f.sourceChromaFormat != (p.words == 3 ? 2u : 4u)) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (p.words == 3) {
    f.componentPosition[0] = p.r, f.componentPosition[1] = p.g, f.componentPosition[2] = p.b;
  } else {
    f.alphaComponentPositions[0] = p.a, f.alphaComponentPositions[1] = p.r, f.alphaComponentPositions[2] = p.g;
    f.alphaComponentPositions[3] = p.b;
  }
  Layout(f, params, p.words);
  if (!mbwalk::FitsReducedRaster(f, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  u16* out = reinterpret_cast<u16*>(dest);
  const u32 step = f.sampleStep ? f.sampleStep : 1;
  mbwalk::WalkMacroblocks(f, *params, blocks, macroblockCount, 768, mbwalk::kRGB, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u32 visit = 0;
                            for (u32 c = 0; c < 8; c += step, ++visit) {
                              const i16* s[3];
                              for (int k = 0; k < 3; ++k) s[k] = mbwalk::PairSample(row, k, visit, step, true);
                              for (int i = 0; i < 2; ++i) {
                                u16* o = out + row.offset + p.words * (2 * visit + i);
                                if (p.words == 4) o[p.a] = Family::kRGBAlpha;
                                o[p.r] = Family::RGBWord(Requantise(s[0][i]));
                                o[p.g] = Family::RGBWord(Requantise(s[1][i]));
                                o[p.b] = Family::RGBWord(Requantise(s[2][i]));
                              }
                            }
                          });
  return FORMATTER_SUCCESSFUL;
}

template <class Family>
i32 SSE2RGB(CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 macroblockCount, MacroblockFormatParams* params) {
  const i32 rc = Preamble(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  RGBPath p;
  if (!PathOf(f.colorComponentOrder, p)) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (f.resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  Layout(f, params, p.words);
  u16* out = reinterpret_cast<u16*>(dest);
  mbwalk::WalkMacroblocks(f, *params, blocks, macroblockCount, 768, mbwalk::kRGB, mbwalk::Order::kRowMajor,
                          mbwalk::SSE2Placement, [&](const mbwalk::BlockRow& row) {
                            __m128i v[3][2];
                            for (int k = 0; k < 3; ++k)
                              for (int h = 0; h < 2; ++h)
                                v[k][h] = Family::RGBWords(Requantise(Load8(h == 0 ? row.left[k] : row.right[k])));
                            u8* o = reinterpret_cast<u8*>(out + row.offset);
                            if (p.words == 4) {
                              const __m128i a = _mm_set1_epi16(static_cast<i16>(Family::kRGBAlpha));
                              for (int h = 0; h < 2; ++h) {
                                __m128i w[4];
                                w[p.a] = a, w[p.r] = v[0][h], w[p.g] = v[1][h], w[p.b] = v[2][h];
                                PutPixels8<false>(o + 64 * h, w[0], w[1], w[2], w[3]);
                              }
                              return;
                            }
                            // Three-word pixels: the 16 pixels packed into 96 bytes.
                            alignas(16) u16 c[3][16], packed[48];
                            for (int k = 0; k < 3; ++k)
                              for (int h = 0; h < 2; ++h)
                                _mm_store_si128(reinterpret_cast<__m128i*>(c[k] + 8 * h), v[k][h]);
                            for (int x = 0; x < 16; ++x)
                              packed[3 * x + p.r] = c[0][x], packed[3 * x + p.g] = c[1][x],
                                             packed[3 * x + p.b] = c[2][x];
                            std::memcpy(o, packed, sizeof packed);
                          });
  return FORMATTER_SUCCESSFUL;
}

struct Family10_6 {
  using Quantiser = Quantiser10_6;
  static u16 TenBitWord(i32 v10) { return static_cast<u16>(v10 << 6); }
  static constexpr u16 kRGBAlpha = 0xFFFF;
  static u16 RGBWord(u16 v16) { return v16; }
  static __m128i RGBWords(__m128i v16) { return v16; }
};

}  // namespace rgbushort::macroblocks
