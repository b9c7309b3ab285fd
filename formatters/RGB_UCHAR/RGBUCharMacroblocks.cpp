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
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"

namespace {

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

// At reduced resolution only the layouts that decimate (sampleStep equal
// to the resolution) fit the reduced raster; the others would write
// full-size macroblocks into it.
inline bool FitsRaster(const CDCTOutputFormatter& f) {
  return f.resolution == fmtcodes::kResolutionFull || f.sampleStep == f.resolution;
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
  const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(8)), 4),
                                                 _mm_set1_epi16(2)),
                                   2);
  return _mm_packus_epi16(v, v);
}

// 4:2:0 and 4:1:1 blocks are brought to 4:2:2 before the walk, on a copy
// of the macroblock (the caller's blocks are never written): Cr from its
// upper block into its upper and lower blocks, Cb likewise, whatever the
// layout places them. Plain samples are cut to 8-bit precision, means
// clipped; the SSE2 form keeps the samples and rounds means up to whole
// 8-bit steps below.
struct Reshaper {
  bool clip;
  i16 Keep(i16 x) const { return clip ? static_cast<i16>(std::clamp(x >> 6, 0, 255) * 64) : x; }
  i16 Mean(i16 a, i16 b) const {
    return clip ? static_cast<i16>(std::clamp((i32(a) + b) >> 7, 0, 255) * 64)
                : static_cast<i16>(((i32(a) + b + 1) >> 1) & ~63);
  }

  // 8 chroma samples across to 16: the left 8 into upper, the right into
  // lower (placed beside it).
  void Widen(const i16* src, i16* upper, i16* lower, bool halvesApart) const {
    for (int k = 0; k < 8; ++k) {
      const i16* x = src + 8 * k;
      i16* l = upper + 8 * k;
      i16* r = lower + 8 * k;
      for (int j = 0; j < 4; ++j) {
        l[2 * j] = Keep(x[j]);
        r[2 * j] = Keep(x[4 + j]);
        l[2 * j + 1] = j < 3 ? Mean(x[j], x[j + 1]) : halvesApart ? Keep(x[3]) : Mean(x[3], x[4]);
        r[2 * j + 1] = j < 3 ? Mean(x[4 + j], x[5 + j]) : Keep(x[7]);
      }
    }
  }

  // 8 rows to 16, each field's rows kept apart: rows 0-7 into upper, 8-15
  // into lower. The second style (Cb) takes the other phase.
  void Taller(const i16* t, i16* upper, i16* lower, bool second) const {
    auto row = [&](int r) { return r < 8 ? upper + 8 * r : lower + 8 * (r - 8); };
    auto put = [&](int r, int a) {
      for (int i = 0; i < 8; ++i) row(r)[i] = Keep(t[8 * a + i]);
    };
    auto mean = [&](int r, int a, int b) {
      for (int i = 0; i < 8; ++i) row(r)[i] = Mean(t[8 * a + i], t[8 * b + i]);
    };
    for (int k = 0; k < 4; ++k) {
      if (!second) {
        put(4 * k, 2 * k), put(4 * k + 1, 2 * k + 1);
        if (k < 3)
          mean(4 * k + 2, 2 * k, 2 * k + 2), mean(4 * k + 3, 2 * k + 1, 2 * k + 3);
        else
          put(14, 6), put(15, 7);
      } else {
        if (k == 0)
          put(0, 0), put(1, 1);
        else
          mean(4 * k, 2 * k - 2, 2 * k), mean(4 * k + 1, 2 * k - 1, 2 * k + 1);
        put(4 * k + 2, 2 * k), put(4 * k + 3, 2 * k + 1);
      }
    }
  }
  // Reduced blocks hold n x n samples a row after another (n = 4 at half,
  // 2 at quarter resolution). 4:1:1: rows of 2n samples split, the left n
  // kept, the right n moved to the lower block; nothing interpolated.
  void SplitReduced(const i16* src, i16* upper, i16* lower, u32 n) const {
    for (u32 r = 0; r < n; ++r)
      for (u32 c = 0; c < n; ++c) {
        upper[n * r + c] = Keep(src[2 * n * r + c]);
        lower[n * r + c] = Keep(src[2 * n * r + n + c]);
      }
  }

  // 4:2:0 at half resolution: 4 rows T0..T3 to 8, rows 0-3 into upper and
  // 4-7 into lower; Cr T0, m01, T1, m12, T2, m23, T3, T3 and Cb (the second
  // style) T0, T0, m01, T1, m12, T2, m23, T3. At quarter resolution 4 rows
  // of 2: Cr's rows as they are, Cb's row 0 and then each row's mean with
  // the row above; rows 2-3 into the lower block.
  void TallerReduced(const i16* t, i16* upper, i16* lower, u32 n, bool second) const {
    auto row = [&](u32 r) { return r < n ? upper + n * r : lower + n * (r - n); };
    auto put = [&](u32 r, i32 a, i32 b) {
      for (u32 i = 0; i < n; ++i) row(r)[i] = b < 0 ? Keep(t[n * a + i]) : Mean(t[n * a + i], t[n * b + i]);
    };
    for (u32 k = 0; k < 2 * n; ++k) {
      const i32 h = i32(k / 2);
      if (n == 2)
        put(k, second && k > 0 ? i32(k) - 1 : i32(k), second && k > 0 ? i32(k) : -1);
      else if (!second)
        put(k, h, (k & 1) && h + 1 < i32(n) ? h + 1 : -1);
      else
        put(k, (k & 1) || k == 0 ? h : h - 1, (k & 1) || k == 0 ? -1 : h);
    }
  }
};

bool NeedsReshape(u32 chroma) { return chroma == fmtcodes::kChroma420Alternate || chroma == fmtcodes::kChroma411; }

// Reshaping needs a layout that gives the eight block roles eight distinct
// whole blocks of the macroblock.
i32 CheckReshape(const CDCTOutputFormatter& f) {
  if (!NeedsReshape(f.sourceChromaFormat)) return FORMATTER_SUCCESSFUL;
  if (f.resolution != fmtcodes::kResolutionFull && f.resolution != fmtcodes::kResolutionHalf &&
      f.resolution != fmtcodes::kResolutionQuarter)
    return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  bool used[8] = {};
  for (int role = 0; role < 8; ++role) {
    const u32 block = f.blockOrder[role] / 8u;
    if (f.blockOrder[role] % 8 != 0 || block >= 8 || used[block]) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
    used[block] = true;
  }
  return FORMATTER_SUCCESSFUL;
}

// Runs walk(blocks, count, dest) over the run, macroblock by macroblock on
// reshaped copies when the chroma needs it.
template <class Walk>
void OverMacroblocks(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks, u8* dest,
                     u32 count, bool clip, Walk&& walk) {
  if (!NeedsReshape(f.sourceChromaFormat)) {
    walk(blocks, count, dest);
    return;
  }
  const Reshaper r{clip};
  const u32 n = 8 / f.resolution;
  alignas(16) i16 mb[512];
  for (u32 m = 0; m < count; ++m) {
    const i16* in = blocks + std::size_t(m) * 512;
    std::copy_n(in, 512, mb);
    // Cr (upper block 6, lower 7), then Cb (4, 5), the second style.
    for (int c = 0; c < 2; ++c) {
      const u32 upper = f.blockOrder[c == 0 ? 6 : 4], lower = f.blockOrder[c == 0 ? 7 : 5];
      const i16* src = in + 8 * upper;
      i16 *up = mb + 8 * upper, *lo = mb + 8 * lower;
      const bool wider = f.sourceChromaFormat == fmtcodes::kChroma411;
      if (n == 8 && wider)
        r.Widen(src, up, lo, params.separateChromaHalves != 0);
      else if (n == 8)
        r.Taller(src, up, lo, c == 1);
      else if (wider)
        r.SplitReduced(src, up, lo, n);
      else
        r.TallerReduced(src, up, lo, n, c == 1);
    }
    walk(mb, 1u, dest + std::size_t(m) * f.macroblockSamples);
  }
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
  if (!FitsRaster(*this)) return FORMATTER_OPERATION_NOTSUPPORTED;
  FourBytePositions(colorComponentOrder, componentPosition);
  const u32 visits = PairVisits(*this), step = sampleStep;
  OverMacroblocks(*this, *params, blocks, dest, macroblockCount, true, [&](const i16* b, u32 n, u8* d) {
    mbwalk::WalkMacroblocks(*this, *params, b, n, 512, mbwalk::kYCbCr, mbwalk::Order::kMacroblockMajor,
                            mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                              u8* out = d + row.offset;
                              for (u32 v = 0; v < visits; ++v)
                                ConvertPixelPairToRGB_UCHAR(out + 8 * v, componentPosition,
                                                            mbwalk::PairSample(row, 0, v, step, true),
                                                            mbwalk::PairSample(row, 1, v, step, false),
                                                            mbwalk::PairSample(row, 2, v, step, false),
                                                            v + 1 < visits ? 1 : 0, rgbMatrix601);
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
  OverMacroblocks(*this, *params, blocks, dest, macroblockCount, false, [&](const i16* b, u32 n, u8* d) {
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
  if (!FitsRaster(*this)) return FORMATTER_OPERATION_NOTSUPPORTED;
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
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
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
