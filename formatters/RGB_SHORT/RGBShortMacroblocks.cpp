// Macroblocks of the RGB_SHORT Y'CbCr classes on the shared macroblock walk:
// decoded 8x8 blocks (8-bit samples x 64) into four 16-bit words a pixel
// through the studio matrix rgbMatrix601 picks (luma not rescaled).
//
// The plain class converts pixel pairs at 10-bit precision, every
// resolution the layout defines; the SSE2 class 16 pixels a block row at
// 16-bit precision, full resolution only. Both deliver one pixel format:
// 16-bit words (the plain class widens its 10-bit values by repeating
// their top bits) and alpha 0xFFFF. Samples are clamped to 0 ... 16383
// first, so a negative sample is black, not white.
#include <emmintrin.h>

#include <algorithm>

#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_SHORT/RGBShortKernels.h"
#include "formatters/RGB_SHORT/RGBShortStore.h"
#include "formatters/core/ChromaReshape.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/MacroblockWalk.h"

namespace {

using StudioQ14 = rgbmatrix::StudioMatrix;
inline const StudioQ14& MatrixFor(u32 rgbMatrix601) { return rgbmatrix::Studio(rgbMatrix601); }

constexpr i32 kSampleMax = 16383;  // 14 significant bits
// A block word read as the signed sample it holds.
inline i32 Sample(u16 word) { return std::clamp<i32>(static_cast<i16>(word), 0, kSampleMax); }

inline u16 Widen10(i32 v) {
  const i32 c = std::clamp(v, 0, 1023);
  return static_cast<u16>((c << 6) | (c >> 4));
}

}  // namespace

// Two pixels from two luma samples and one chroma pair; the second pixel
// takes the rounded mean with the chroma pair nextOffset samples on.
void ConvertPixelPairToRGB_SHORT(u16* dest, const u16 positions[4], const u16* luma, const u16* cb, const u16* cr,
                                 u8 nextOffset, u32 rgbMatrix601) {
  const StudioQ14& m = MatrixFor(rgbMatrix601);
  const i32 cb0 = Sample(cb[0]) >> 4, cr0 = Sample(cr[0]) >> 4;
  const i32 cb1 = (cb0 + (Sample(cb[nextOffset]) >> 4) + 1) >> 1;
  const i32 cr1 = (cr0 + (Sample(cr[nextOffset]) >> 4) + 1) >> 1;
  auto pixel = [&](u16* out, i32 y, i32 Cb, i32 Cr) {
    const i32 Y = 16384 * y, db = Cb - 512, dr = Cr - 512;
    out[positions[0]] = 0xFFFF;
    out[positions[1]] = Widen10((Y + m.kR * dr + 8192) >> 14);
    out[positions[2]] = Widen10((Y - m.kGb * db - m.kGr * dr + 8192) >> 14);
    out[positions[3]] = Widen10((Y + m.kB * db + 8192) >> 14);
  };
  pixel(dest, Sample(luma[0]) >> 4, cb0, cr0);
  pixel(dest + 4, Sample(luma[1]) >> 4, cb1, cr1);
}

namespace {

// The steps both classes take before any write.
i32 PrepareMacroblocks(CDCTOutputFormatter& f, const i16* blocks, u8* dest, MacroblockFormatParams* params) {
  if (f.initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (blocks == nullptr || dest == nullptr || params == nullptr) return FORMATTER_ERROR_NULL_BUFFER;
  return chromareshape::CheckReshape(f);
}

void Layout(CDCTOutputFormatter& f, MacroblockFormatParams* params) {
  f.samplesPerPixel = 4;
  params->lowBitPlane = 0;
  f.ComputeLayout(params, 2);
  mbwalk::TrimLastRow(f, *params);
}

constexpr i32 kPixelsPerRow = 16;

using namespace rgbshort::kernel;

inline __m128i Load8(const i16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Clamp14(__m128i v) {
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(kSampleMax)), _mm_setzero_si128());
}

// One block row of 16 pixels.
void ConvertRowSSE2(u16* out, const i16* lumaLeft, const i16* lumaRight, const i16* cb, const i16* cr, const Vectors& k,
                    u32 order) {
  const __m128i bias = _mm_set1_epi16(static_cast<i16>(0x8000));
  const __m128i cbw = _mm_xor_si128(_mm_slli_epi16(Clamp14(Load8(cb)), 2), bias);  // 4 cb - 32768
  const __m128i crw = _mm_xor_si128(_mm_slli_epi16(Clamp14(Load8(cr)), 2), bias);
  const __m128i lo = _mm_unpacklo_epi16(cbw, crw), hi = _mm_unpackhi_epi16(cbw, crw);
  const __m128i terms[3][2] = {{_mm_madd_epi16(lo, k.r), _mm_madd_epi16(hi, k.r)},
                               {_mm_madd_epi16(lo, k.g), _mm_madd_epi16(hi, k.g)},
                               {_mm_madd_epi16(lo, k.b), _mm_madd_epi16(hi, k.b)}};
  rgbframestore::GroupPixels px;
  const i16* lumaHalf[2] = {lumaLeft, lumaRight};
  for (int h = 0; h < 2; ++h) {
    const __m128i y4 = _mm_slli_epi16(Clamp14(Load8(lumaHalf[h])), 2);  // 4 y, unsigned
    __m128i L[2];
    LumaTimes16384(y4, L);
    __m128i t[3][2];
    for (int c = 0; c < 3; ++c) HalfTerms(terms[c], h, t[c]);
    // Widened by v + (v >> 8), saturating.
    auto widen = [](__m128i c) { return _mm_adds_epu16(c, _mm_srli_epi16(c, 8)); };
    px.r[h] = widen(Component(L, t[0], false));
    px.g[h] = widen(Component(L, t[1], true));
    px.b[h] = widen(Component(L, t[2], false));
  }
  rgbshort::RGBShortStore::StoreGroup<false>(reinterpret_cast<u8*>(out), px, order);
}

}  // namespace

i32 CBaseDCTOutputFormatter_RGB_SHORT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                         MacroblockFormatParams* params) {
  const i32 rc = PrepareMacroblocks(*this, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  Layout(*this, params);
  if (!mbwalk::FitsReducedRaster(*this, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool argb = colorComponentOrder == fmtcodes::kOrderARGB;
  // Word positions of A, R, G, B.
  for (int i = 0; i < 4; ++i) componentPosition[i] = static_cast<u16>(argb ? i : 3 - i);
  if (macroblockCount == 0) return FORMATTER_SUCCESSFUL;
  u16* out = reinterpret_cast<u16*>(dest);
  const u32 step = sampleStep ? sampleStep : 1;
  chromareshape::OverMacroblocks(
      *this, *params, blocks, out, macroblockCount, chromareshape::Rounding::kClip, [&](const i16* b, u32 n, u16* d) {
        mbwalk::WalkMacroblocks(*this, *params, b, n, 512, mbwalk::kYCbCr, mbwalk::Order::kMacroblockMajor,
                                mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                                  u32 visit = 0;
                                  for (u32 c = 0; c < 8; c += step, ++visit) {
                                    const u8 next = c + step >= 8 ? 0 : 1;
                                    auto words = [](const i16* p) { return reinterpret_cast<const u16*>(p); };
                                    ConvertPixelPairToRGB_SHORT(d + row.offset + 8 * visit, componentPosition,
                                                                words(mbwalk::PairSample(row, 0, visit, step, true)),
                                                                words(mbwalk::PairSample(row, 1, visit, step, false)),
                                                                words(mbwalk::PairSample(row, 2, visit, step, false)),
                                                                next, rgbMatrix601);
                                  }
                                });
      });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_RGB_SHORT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                        MacroblockFormatParams* params) {
  const i32 rc = PrepareMacroblocks(*this, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  // Reduced resolutions and other word orders have no SSE2 conversion.
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (colorComponentOrder != fmtcodes::kOrderARGB && colorComponentOrder != fmtcodes::kOrderBGRA)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  Layout(*this, params);
  const Vectors k = VectorsOf(MatrixFor(rgbMatrix601));
  u16* out = reinterpret_cast<u16*>(dest);
  const u32 order = colorComponentOrder;
  chromareshape::OverMacroblocks(*this, *params, blocks, out, macroblockCount, chromareshape::Rounding::kTruncate,
                                 [&](const i16* b, u32 n, u16* d) {
                                   mbwalk::WalkMacroblocks(*this, *params, b, n, 512, mbwalk::kYCbCr,
                                                           mbwalk::Order::kRowMajor, mbwalk::SSE2Placement,
                                                           [&](const mbwalk::BlockRow& row) {
                                                             ConvertRowSSE2(d + row.offset, row.left[0], row.right[0],
                                                                            row.left[1], row.left[2], k, order);
                                                           });
                                 });
  static_assert(kPixelsPerRow == 16);
  return FORMATTER_SUCCESSFUL;
}
