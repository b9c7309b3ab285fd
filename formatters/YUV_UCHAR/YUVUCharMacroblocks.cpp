// Macroblock writers of the YUV_UCHAR family: runs of decoded 8x8 sample
// blocks (six fraction bits) written straight into the 8-bit 4:2:2 raster,
// from Y'CbCr macroblocks or from R, G, B (4:4:4) macroblocks.
//
// The block geometry of a call lives in a local layout object, never in the
// formatter, so one formatter may serve several threads; every in-place
// step (chroma widening, colour step) works on a copy of the macroblock.
#include "formatters/YUV_UCHAR/YUVUCharMacroblocks.h"

#include <emmintrin.h>

#include <cstring>

#include "formatters/core/ColorConversion.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"

namespace yuvuchar {

using namespace fmtcodes;

namespace {

constexpr u32 kYCbCrSamples = 512;  // 8 blocks
constexpr u32 kRGBSamples = 768;    // 12 blocks
constexpr i32 kLevelMax = 255;

// The formatter's description with the per-call block geometry beside it.
class CallLayout : public CDCTOutputFormatter {
 public:
  // Only the Formatter part of f is copied. samplesPerPixel is set to two after that copy and
  // before ComputeLayout, so the row offsets and the macroblock stride used below come out in
  // bytes of the 4:2:2 raster.
  CallLayout(const Formatter& f, const MacroblockFormatParams& params) {
    Formatter::operator=(f);
    samplesPerPixel = 2;  // bytes per pixel
    ComputeLayout(&params, 1);
    mbwalk::TrimLastRow(*this, params);
  }
};

// Adding 32 before the shift rounds to nearest with halves up, and the clamp comes last. A sample
// of 6400 gives 100, -40 gives -1 and then 0, and 16383 gives 256 and then 255.
inline i32 Level(i32 s) {
  const i32 v = (s + 32) >> 6;
  return v < 0 ? 0 : (v > kLevelMax ? kLevelMax : v);
}
// Without limit the cast keeps just the low eight bits, so callers must already have brought v
// into 0..255.
inline u8 Byte(i32 v, bool limit) { return static_cast<u8>(limit ? (v < 1 ? 1 : (v > 254 ? 254 : v)) : v); }

inline void PutPair(u8* o, i32 y0, i32 cb, i32 y1, i32 cr, bool uyvy, bool limit) {
  const u8 a[4] = {Byte(y0, limit), Byte(cb, limit), Byte(y1, limit), Byte(cr, limit)};
  if (uyvy) {
    o[0] = a[1];
    o[1] = a[0];
    o[2] = a[3];
    o[3] = a[2];
  } else {
    std::memcpy(o, a, 4);
  }
}

// Cr widening of the 4:2:0-alternate (8) and 4:1:1 (32) block forms into
// the 16 rows of the upper Cr block and the 64 samples after it.
void WidenCr(i16* cr, u32 chroma) {
  // All 16 rows are built here before any is stored, because the output overwrites the samples
  // they are computed from.
  i32 level[16][8];
  if (chroma == kChroma420Alternate) {
    i32 src[8][8];
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 8; ++x) src[r][x] = cr[8 * r + x];
    // Even output rows come from even source rows and odd from odd, so the two fields never mix.
    // For k = 1, rows 4 and 5 copy source rows 2 and 3, row 6 averages rows 2 and 4, and row 7
    // averages rows 3 and 5. At k = 3 there is no later row, so rows 14 and 15 repeat 12 and 13.
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 8; ++x) {
        level[4 * k][x] = Level(src[2 * k][x]);
        level[4 * k + 1][x] = Level(src[2 * k + 1][x]);
        if (k < 3) {
          level[4 * k + 2][x] = Level((src[2 * k][x] + src[2 * k + 2][x]) >> 1);
          level[4 * k + 3][x] = Level((src[2 * k + 1][x] + src[2 * k + 3][x]) >> 1);
        } else {
          level[14][x] = level[12][x];
          level[15][x] = level[13][x];
        }
      }
  } else {
    // Four samples a pixel row: rows 0-7 in the left columns, 8-15 right.
    for (int row = 0; row < 16; ++row) {
      // Pixel row 10, for example, starts at sample 8 * 2 + 4 = 20, in the right half of the third
      // stored row.
      const i16* c = cr + 8 * (row % 8) + (row < 8 ? 0 : 4);
      // Four samples become eight: each source sample is kept at an even position, the odd
      // positions take the midpoint to the next one, and the last sample is repeated because it
      // has no right neighbour.
      const i32 w[8] = {c[0], (c[0] + c[1]) >> 1, c[1], (c[1] + c[2]) >> 1, c[2], (c[2] + c[3]) >> 1, c[3], c[3]};
      for (int x = 0; x < 8; ++x) level[row][x] = Level(w[x]);
    }
  }
  // The levels go back with six fraction bits, all zero. A later Level call returns the same
  // number, since (64 * v + 32) >> 6 is v, so this early rounding is not repeated.
  for (int row = 0; row < 16; ++row)
    for (int x = 0; x < 8; ++x) cr[8 * row + x] = static_cast<i16>(64 * level[row][x]);
}

// Pairs one block row gives: 8 at full resolution, 8 / r of the reduced
// rows' consecutive samples at resolution r.
inline u32 PairsPerRow(u32 resolution) { return 8 / resolution; }

// This test must pass before PairsPerRow divides by the resolution.
bool KnownResolution(u32 r) { return r == kResolutionFull || r == kResolutionHalf || r == kResolutionQuarter; }

// The conversion object is not checked here, because a null one just turns the colour step off. A
// count of zero passes and writes nothing.
i32 CheckCall(const CDCTOutputFormatter& f, const i16* blocks, const u8* dest, const MacroblockFormatParams* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  if (!KnownResolution(f.resolution)) return FORMATTER_OPERATION_NOTSUPPORTED;
  return FORMATTER_SUCCESSFUL;
}

// The rows of one Y'CbCr macroblock at dest.
template <bool Sse2>
void WriteYCbCrRows(const CallLayout& L, const MacroblockFormatParams& params, const i16* mb, u8* dest) {
  // The walk covers a single macroblock, so dest must already point at that macroblock's place in
  // the raster, and row.offset is added to it.
  const bool uyvy = L.colorComponentOrder == kOrderCbY0CrY1;
  const u32 pairs = PairsPerRow(L.resolution);
  mbwalk::WalkMacroblocks(
      L, params, mb, 1, kYCbCrSamples, mbwalk::kYCbCr, mbwalk::Order::kMacroblockMajor, mbwalk::StandardPlacement,
      [&](const mbwalk::BlockRow& row) {
        u8* out = dest + row.offset;
        alignas(16) i16 y[16], cb[8], cr[8];
        // Each pair takes two luma samples and one sample of each chroma. At full resolution that
        // fills all 16 and 8 entries; at half resolution only the first 8 and 4 are set, and the
        // final copy takes no bytes from the others.
        for (u32 v = 0; v < pairs; ++v) {
          const i16* l = mbwalk::PairSample(row, 0, v, L.resolution, true);
          y[2 * v] = l[0];
          y[2 * v + 1] = l[1];
          cb[v] = *mbwalk::PairSample(row, 1, v, L.resolution, false);
          cr[v] = *mbwalk::PairSample(row, 2, v, L.resolution, false);
        }
        if constexpr (Sse2) {
          // The saturating add matters for samples near the top of 16 bits: 32767 stays 32767 and
          // ends as 255, where a wrapping add would turn it negative and pack it to 0.
          const __m128i r32 = _mm_set1_epi16(32);
          auto level = [&](const i16* p) {
            return _mm_srai_epi16(_mm_adds_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), r32), 6);
          };
          // The unsigned pack does the 0..255 clamp that Level does in the scalar branch.
          __m128i luma = _mm_packus_epi16(level(y), level(y + 8));
          __m128i chroma = _mm_packus_epi16(level(cb), level(cr));
          const __m128i lo = _mm_set1_epi8(1), hi = _mm_set1_epi8(static_cast<char>(254));
          luma = _mm_min_epu8(_mm_max_epu8(luma, lo), hi);
          chroma = _mm_min_epu8(_mm_max_epu8(chroma, lo), hi);
          // The pack left Cb in the low eight bytes and Cr in the high eight. Interleaving them
          // gives Cb0 Cr0 Cb1 Cr1, and a second interleave with luma then gives Y0 Cb0 Y1 Cr0 or
          // Cb0 Y0 Cr0 Y1.
          const __m128i c = _mm_unpacklo_epi8(chroma, _mm_srli_si128(chroma, 8));
          alignas(16) u8 bytes[32];
          _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                          uyvy ? _mm_unpacklo_epi8(c, luma) : _mm_unpacklo_epi8(luma, c));
          _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16),
                          uyvy ? _mm_unpackhi_epi8(c, luma) : _mm_unpackhi_epi8(luma, c));
          // Going through the local buffer allows an unaligned destination and keeps the write to
          // 32, 16 or 8 bytes, so reduced rows don't run over their neighbours.
          std::memcpy(out, bytes, 4 * std::size_t(pairs));
        } else {
          for (u32 v = 0; v < pairs; ++v)
            PutPair(out + 4 * v, Level(y[2 * v]), Level(cb[v]), Level(y[2 * v + 1]), Level(cr[v]), uyvy, false);
        }
      });
}

}  // namespace

// The checks and the layout are done once, before any output, so a refused call leaves dest
// untouched. Each macroblock then goes through widening, colour step and row writer in that order.
template <bool Sse2>
i32 FormatMacroblocksYCbCr(const CDCTOutputFormatter& f, const OptColorConversion* conversion, const i16* blocks,
                           u8* dest, u32 count, const MacroblockFormatParams* params) {
  const i32 rc = CheckCall(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  MacroblockFormatParams p = *params;
  p.lowBitPlane = 0;  // the layout variant
  const u32 chroma = f.sourceChromaFormat;
  const bool widen = f.resolution == kResolutionFull && (chroma == kChroma420Alternate || chroma == kChroma411);
  if (widen && chroma == kChroma411 && p.separateChromaHalves != 0) return FORMATTER_OPERATION_NOTSUPPORTED;
  // The plain form never converts, whatever convert601709 says.
  const bool convert = Sse2 && conversion && f.convert601709 != 0;
  const CallLayout layout(f, p);
  if (!mbwalk::FitsReducedRaster(layout, p)) return FORMATTER_OPERATION_NOTSUPPORTED;
  for (u32 m = 0; m < count; ++m) {
    alignas(16) i16 mb[kYCbCrSamples];
    std::memcpy(mb, blocks + std::size_t(m) * kYCbCrSamples, sizeof mb);
    if (widen) {
      // WidenCr writes 128 samples from this position, so the step runs only where they fit in the
      // 512 of the copy. A blockOrder entry of 48 gives 384 + 128 = 512 and just fits; a larger
      // one skips the widening.
      const u32 at = 8u * f.blockOrder[6];
      if (at + 128 <= kYCbCrSamples) WidenCr(mb + at, chroma);
    }
    // The upper bound 16383 is the top of 14 bits, and 16383 >> 4 is 1023, the largest 10-bit
    // value.
    if (convert) {
      // The colour step reads samples as unsigned 10-bit values: no sample
      // below black may reach it.
      for (i16& s : mb) s = s < 0 ? 0 : (s > 16383 ? 16383 : s);
      conversion->ConvertMacroblocks(mb, mb, 1, &p);
    }
    WriteYCbCrRows<Sse2>(layout, p, mb, dest + std::size_t(m) * layout.macroblockSamples);
  }
  return FORMATTER_SUCCESSFUL;
}

// The template bodies live in this source file, so both forms are instantiated here for callers
// that see only the header.
template i32 FormatMacroblocksYCbCr<false>(const CDCTOutputFormatter&, const OptColorConversion*, const i16*, u8*, u32,
                                           const MacroblockFormatParams*);
template i32 FormatMacroblocksYCbCr<true>(const CDCTOutputFormatter&, const OptColorConversion*, const i16*, u8*, u32,
                                          const MacroblockFormatParams*);

namespace {

// Each row holds the weights of R, G and B, in that order, with 14 fraction bits. They must fit
// signed 16-bit words, because the SSE2 path multiplies them as such.
struct RgbMatrix {
  i32 y[3], cb[3], cr[3];
};
// In both matrices the luma weights sum to 16384 and each chroma row sums to 0. White therefore
// keeps luma 255, and a grey pixel has chroma of exactly 128.
constexpr RgbMatrix kRgb601{{4899, 9617, 1868}, {-2828, -5551, 8379}, {8379, -7016, -1363}};
constexpr RgbMatrix kRgb709{{3483, 11718, 1183}, {-1920, -6459, 8379}, {8379, -7611, -768}};
constexpr i32 kLumaRound = 8192;              // plain luma: to nearest
constexpr i32 kChromaOffsetPlain = 2105344;   // 128 * 2^14 + rounding
constexpr i32 kChromaOffsetSse2 = 128 << 14;  // 2097152: the SSE2 class floors

// Chroma needs this clamp at both ends. With pure blue at 255, Cb is (8379 * 255 + 2097152) >> 14
// = 258.
inline i32 Clamp255(i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline i32 Dot(const i32* k, i32 r, i32 g, i32 b) { return k[0] * r + k[1] * g + k[2] * b; }

// y, cb, cr of 16 pixels (R, G, B levels 0..255) with the SSE2 class's
// exact floors: 32-bit sums of 16-bit products.
void RgbToYCbCrSse2(const RgbMatrix& m, const i16* r, const i16* g, const i16* b, i32* y, i32* cb, i32* cr) {
  // Puts a in the low word and c in the high word of every 32-bit lane. The mask keeps the sign
  // bits of a negative a, such as -2828, out of the word that holds c.
  auto pair = [](i32 a, i32 c) {
    return _mm_set1_epi32(static_cast<i32>((static_cast<u32>(c) << 16) | (static_cast<u32>(a) & 0xFFFFu)));
  };
  const __m128i zero = _mm_setzero_si128();
  for (int h = 0; h < 16; h += 8) {
    const __m128i R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + h));
    const __m128i G = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + h));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + h));
    // With R and G interleaved, one multiply-add gives kR * R + kG * G for each pixel as a 32-bit
    // sum. Blue is paired with zero to have the same shape.
    const __m128i rgLo = _mm_unpacklo_epi16(R, G), rgHi = _mm_unpackhi_epi16(R, G);
    const __m128i bLo = _mm_unpacklo_epi16(B, zero), bHi = _mm_unpackhi_epi16(B, zero);
    auto row = [&](const i32* k, i32 offset, i32* out) {
      const __m128i kRG = pair(k[0], k[1]), kB = pair(k[2], 0), o = _mm_set1_epi32(offset);
      const __m128i lo =
          _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rgLo, kRG), _mm_madd_epi16(bLo, kB)), o), 14);
      const __m128i hi =
          _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rgHi, kRG), _mm_madd_epi16(bHi, kB)), o), 14);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + h), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + h + 4), hi);
    };
    // Luma gets no rounding term, so it is floored. A pixel with R = 2 and no G or B gives 9798 >>
    // 14 = 0 here, but (9798 + 8192) >> 14 = 1 in the plain form.
    row(m.y, 0, y);
    row(m.cb, kChromaOffsetSse2, cb);
    row(m.cr, kChromaOffsetSse2, cr);
  }
}

}  // namespace

// Nothing is changed in place here, so one walk over all count macroblocks reads the caller's
// blocks directly.
template <bool Sse2>
i32 FormatMacroblocksRGB(const CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                         const MacroblockFormatParams* params) {
  const i32 rc = CheckCall(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  if (!Sse2 && f.sourceChromaFormat != kChroma422) return FORMATTER_OPERATION_NOTSUPPORTED;
  MacroblockFormatParams p = *params;
  p.lowBitPlane = 0;
  const CallLayout layout(f, p);
  if (!mbwalk::FitsReducedRaster(layout, p)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const RgbMatrix& m = f.rgbMatrix601 ? kRgb601 : kRgb709;
  const bool uyvy = f.colorComponentOrder == kOrderCbY0CrY1;
  const u32 pairs = PairsPerRow(f.resolution);
  mbwalk::WalkMacroblocks(layout, p, blocks, count, kRGBSamples, mbwalk::kRGB, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u8* out = dest + row.offset;
                            // The zero fill matters at reduced resolution, where the SSE2
                            // conversion still reads all 16 pixels although fewer are set.
                            i16 rgb[3][16] = {};
                            for (u32 v = 0; v < pairs; ++v)
                              for (int c = 0; c < 3; ++c) {
                                const i16* s = mbwalk::PairSample(row, c, v, f.resolution, true);
                                // Fraction bits are dropped here, not rounded as in Level: 6399
                                // gives 99, where Level would give 100.
                                rgb[c][2 * v] = static_cast<i16>(Clamp255(s[0] >> 6));
                                rgb[c][2 * v + 1] = static_cast<i16>(Clamp255(s[1] >> 6));
                              }
                            if constexpr (Sse2) {
                              i32 y[16], cb[16], cr[16];
                              RgbToYCbCrSse2(m, rgb[0], rgb[1], rgb[2], y, cb, cr);
                              // Chroma is taken from the first pixel of each pair alone; the
                              // second pixel adds only its luma.
                              for (u32 v = 0; v < pairs; ++v)
                                PutPair(out + 4 * v, Clamp255(y[2 * v]), Clamp255(cb[2 * v]), Clamp255(y[2 * v + 1]),
                                        Clamp255(cr[2 * v]), uyvy, true);
                            } else {
                              for (u32 v = 0; v < pairs; ++v) {
                                i32 y[2], cb[2], cr[2];
                                for (int q = 0; q < 2; ++q) {
                                  const i32 R = rgb[0][2 * v + q], G = rgb[1][2 * v + q], B = rgb[2][2 * v + q];
                                  // The luma weights and the levels are not negative, so only an
                                  // upper bound is applied.
                                  const i32 yy = (Dot(m.y, R, G, B) + kLumaRound) >> 14;
                                  y[q] = yy > 255 ? 255 : yy;
                                  cb[q] = Clamp255((Dot(m.cb, R, G, B) + kChromaOffsetPlain) >> 14);
                                  cr[q] = Clamp255((Dot(m.cr, R, G, B) + kChromaOffsetPlain) >> 14);
                                }
                                // The plain form averages the chroma of both pixels, rounding
                                // down: 100 and 101 give 100.
                                PutPair(out + 4 * v, y[0], (cb[0] + cb[1]) >> 1, y[1], (cr[0] + cr[1]) >> 1, uyvy,
                                        false);
                              }
                            }
                          });
  return FORMATTER_SUCCESSFUL;
}

template i32 FormatMacroblocksRGB<false>(const CDCTOutputFormatter&, const i16*, u8*, u32,
                                         const MacroblockFormatParams*);
template i32 FormatMacroblocksRGB<true>(const CDCTOutputFormatter&, const i16*, u8*, u32,
                                        const MacroblockFormatParams*);

}  // namespace yuvuchar
