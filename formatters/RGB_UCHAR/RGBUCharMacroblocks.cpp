// Macroblock output of the RGB_UCHAR classes, on the shared macroblock
// walk. The Y'CbCr bodies convert each pixel pair through the studio
// matrix that rgbMatrix601 picks: the plain body through
// ConvertPixelPairToRGB_UCHAR (10-bit values, rounded twice, components
// 1..255, pad 0), the SSE2 body keeping the fraction bits and rounding once
// (pad 255, full resolution, orders 4 and 8). The RGB-domain bodies round
// and place R, G, B samples as 3- or 4-byte pixels. Samples carry four
// fraction bits and are clamped to 0..16383 before use: a negative sample
// is black, never white.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharKernels.h"
#include "formatters/core/ChromaReshape.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"

namespace {

using chromareshape::CheckReshape;
using chromareshape::OverMacroblocks;
using chromareshape::Rounding;

inline i32 Sample(i16 s) { return std::clamp<i32>(s, 0, 16383); }

inline u8 Byte10(i32 v) { return static_cast<u8>(std::clamp((std::clamp(v, 0, 1023) + 2) >> 2, 1, 255)); }

// Byte positions of pad, R, G, B in a 4-byte pixel.
void FourBytePositions(u32 order, u16 positions[4]) {
  const bool argb = order == fmtcodes::kOrderARGB;
  for (u16 i = 0; i < 4; ++i) positions[i] = argb ? i : static_cast<u16>(3 - i);
}

// The walk's set-up shared by every body: the record's 2-bit area off, the
// layout in bytes for pixels of pixelBytes, the padded last row trimmed.
void Layout(CDCTOutputFormatter& f, MacroblockFormatParams& params, u8 pixelBytes) {
  f.samplesPerPixel = pixelBytes;
  params.lowBitPlane = 0;
  f.ComputeLayout(&params, 1);
  mbwalk::TrimLastRow(f, params);
}

inline u32 PairVisits(const CDCTOutputFormatter& f) {
  const u32 step = f.sampleStep ? f.sampleStep : 1;
  return (8 + step - 1) / step;
}

inline __m128i Load8x16(const i16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 8 samples clamped to 0..16383, times 4: 1/64 of a 10-bit step.
inline __m128i Scaled(const i16* p) {
  const __m128i s = _mm_min_epi16(_mm_max_epi16(Load8x16(p), _mm_setzero_si128()), _mm_set1_epi16(16383));
  return _mm_slli_epi16(s, 2);
}

// 8 samples to bytes: min(255, (((s + 8) >> 4) + 2) >> 2), negatives 0.
inline __m128i RoundedBytes(const i16* p) {
  const __m128i s = _mm_max_epi16(Load8x16(p), _mm_setzero_si128());
  const __m128i v =
      _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(8)), 4), _mm_set1_epi16(2)), 2);
  return _mm_packus_epi16(v, v);
}

}  // namespace

void ConvertPixelPairToRGB_UCHAR(u8* dest, const u16 positions[4], const i16* y, const i16* cb, const i16* cr,
                                 u8 nextChroma, u32 rgbMatrix601) {
  const rgbmatrix::StudioMatrix& m = rgbmatrix::Studio(rgbMatrix601);
  const i32 cb0 = Sample(cb[0]) >> 4, cr0 = Sample(cr[0]) >> 4;
  const i32 cb1 = (cb0 + (Sample(cb[nextChroma]) >> 4) + 1) >> 1;
  const i32 cr1 = (cr0 + (Sample(cr[nextChroma]) >> 4) + 1) >> 1;
  auto put = [&](u8* p, i32 yv, i32 u, i32 v) {
    u -= 512, v -= 512;
    const i32 y14 = 16384 * yv;
    p[positions[0]] = 0;
    p[positions[1]] = Byte10((y14 + m.kR * v + 8192) >> 14);
    p[positions[2]] = Byte10((y14 - m.kGb * u - m.kGr * v + 8192) >> 14);
    p[positions[3]] = Byte10((y14 + m.kB * u + 8192) >> 14);
  };
  put(dest, Sample(y[0]) >> 4, cb0, cr0);
  put(dest + 4, Sample(y[1]) >> 4, cb1, cr1);
}

i32 CBaseDCTOutputFormatter_RGB_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                         MacroblockFormatParams* params) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  if (const i32 rc = CheckReshape(*this); rc != FORMATTER_SUCCESSFUL) return rc;
  Layout(*this, *params, 4);
  if (!mbwalk::FitsReducedRaster(*this, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  FourBytePositions(colorComponentOrder, componentPosition);
  const u32 visits = PairVisits(*this), step = sampleStep;
  OverMacroblocks(*this, *params, blocks, dest, macroblockCount, Rounding::kClip, [&](const i16* b, u32 n, u8* d) {
    mbwalk::WalkMacroblocks(*this, *params, b, n, 512, mbwalk::kYCbCr, mbwalk::Order::kMacroblockMajor,
                            mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                              u8* out = d + row.offset;
                              for (u32 v = 0; v < visits; ++v)
                                ConvertPixelPairToRGB_UCHAR(
                                    out + 8 * v, componentPosition, mbwalk::PairSample(row, 0, v, step, true),
                                    mbwalk::PairSample(row, 1, v, step, false),
                                    mbwalk::PairSample(row, 2, v, step, false), v + 1 < visits ? 1 : 0, rgbMatrix601);
                            });
  });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_RGB_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                        MacroblockFormatParams* params) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  // Whole 16-pixel rows in two byte orders only.
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (colorComponentOrder != fmtcodes::kOrderARGB && colorComponentOrder != fmtcodes::kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  if (const i32 rc = CheckReshape(*this); rc != FORMATTER_SUCCESSFUL) return rc;
  Layout(*this, *params, 4);
  const rgbuchar::kernel::Vectors k = rgbuchar::kernel::VectorsOf(rgbmatrix::Studio(rgbMatrix601));
  const __m128i bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  const u32 order = colorComponentOrder;
  OverMacroblocks(*this, *params, blocks, dest, macroblockCount, Rounding::kKeep, [&](const i16* b, u32 n, u8* d) {
    mbwalk::WalkMacroblocks(*this, *params, b, n, 512, mbwalk::kYCbCr, mbwalk::Order::kRowMajor,
                            mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                              const __m128i y16[2] = {Scaled(row.left[0]), Scaled(row.right[0])};
                              rgbuchar::kernel::Group16(d + row.offset, y16, _mm_xor_si128(Scaled(row.left[1]), bias),
                                                        _mm_xor_si128(Scaled(row.left[2]), bias), k, order);
                            });
  });
  return FORMATTER_SUCCESSFUL;
}

namespace {

// RGB-domain pixels: size and positions (R, G, B, then pad) from the order.
struct RGBPixels {
  u8 bytes = 0;
  u8 at[4] = {};  // R, G, B, pad
};

bool RGBPixelsOf(u32 order, RGBPixels& p) {
  using namespace fmtcodes;
  switch (order) {
    case kOrderRGB: p = {3, {0, 1, 2, 0}}; return true;
    case kOrderBGR: p = {3, {2, 1, 0, 0}}; return true;
    case kOrderARGB: p = {4, {1, 2, 3, 0}}; return true;
    case kOrderBGRA: p = {4, {2, 1, 0, 3}}; return true;
    default: return false;
  }
}

constexpr u32 kRGBBlockLayout = 7;

// The checks both RGB-domain bodies make before anything is written; the
// blocks' places exist only in the RGB block layout.
i32 CheckRGB(const CDCTOutputFormatter& f, const i16* blocks, const u8* dest, const MacroblockFormatParams* params,
             RGBPixels& px) {
  if (f.initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  if (!RGBPixelsOf(f.colorComponentOrder, px) || f.blockLayout != kRGBBlockLayout)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  return FORMATTER_SUCCESSFUL;
}

}  // namespace

i32 CBaseDCTRGBOutputFormatter_RGB_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                            MacroblockFormatParams* params) {
  RGBPixels px;
  if (const i32 rc = CheckRGB(*this, blocks, dest, params, px); rc != FORMATTER_SUCCESSFUL) return rc;
  // Chroma code 4 carries 4-byte pixels, 2 3-byte ones: a mismatch would
  // leave bytes of every pixel unwritten.
  if (sourceChromaFormat != (px.bytes == 4 ? 4u : 2u)) return FORMATTER_OPERATION_NOTSUPPORTED;
  Layout(*this, *params, px.bytes);
  if (!mbwalk::FitsReducedRaster(*this, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 visits = PairVisits(*this), step = sampleStep, size = px.bytes;
  auto byte = [](i16 s) { return static_cast<u8>(std::clamp((((Sample(s) + 8) >> 4) + 2) >> 2, 1, 255)); };
  mbwalk::WalkMacroblocks(*this, *params, blocks, macroblockCount, 768, mbwalk::kRGB, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u8* out = dest + row.offset;
                            for (u32 v = 0; v < visits; ++v, out += 2 * size) {
                              for (int c = 0; c < 3; ++c) {
                                const i16* s = mbwalk::PairSample(row, c, v, step, true);
                                out[px.at[c]] = byte(s[0]);
                                out[size + px.at[c]] = byte(s[1]);
                              }
                              if (size == 4) out[px.at[3]] = out[size + px.at[3]] = 255;
                            }
                          });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTRGBOutputFormatter_RGB_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                           MacroblockFormatParams* params) {
  RGBPixels px;
  if (const i32 rc = CheckRGB(*this, blocks, dest, params, px); rc != FORMATTER_SUCCESSFUL) return rc;
  Layout(*this, *params, px.bytes);
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 order = colorComponentOrder;
  mbwalk::WalkMacroblocks(*this, *params, blocks, macroblockCount, 768, mbwalk::kRGB, mbwalk::Order::kRowMajor,
                          mbwalk::SSE2Placement, [&](const mbwalk::BlockRow& row) {
                            __m128i c[3];
                            for (int i = 0; i < 3; ++i)
                              c[i] = _mm_unpacklo_epi64(RoundedBytes(row.left[i]), RoundedBytes(row.right[i]));
                            u8* out = dest + row.offset;
                            if (px.bytes == 4) {
                              rgbuchar::RGBUCharStore::StoreBytes<false>(out, c[0], c[1], c[2], order);
                              return;
                            }
                            alignas(16) u8 b[3][16];
                            for (int i = 0; i < 3; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(b[i]), c[i]);
                            for (u32 x = 0; x < 16; ++x)
                              for (int i = 0; i < 3; ++i) out[3 * x + px.at[i]] = b[i][x];
                          });
  return FORMATTER_SUCCESSFUL;
}
