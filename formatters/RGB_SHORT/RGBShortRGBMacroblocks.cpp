// Macroblocks of the RGB_SHORT RGB-domain classes on the shared macroblock
// walk: decoded R, G and B blocks (8-bit samples x 64, 4:4:4) into 16-bit
// words, three a pixel (orders 64 R,G,B and 128 B,G,R) or four with alpha
// 0xFFFF (orders 4 A,R,G,B and 8 B,G,R,A). A sample m (at most 16320)
// becomes 4 m + (m >> 6), so 8-bit v gives 257 v. At 10-bit depth samples
// are clamped as signed values first; otherwise read as unsigned words.
//
// The plain class converts pixel pairs at every resolution the layout
// defines; the SSE2 class 16 pixels a block row at full resolution only.
// Both refuse (3) a word order outside their table, and the plain class a
// pixel size (sourceChromaFormat 2: three words, 4: four) that does not
// match the order's.
#include <emmintrin.h>

#include <algorithm>

#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_SHORT/RGBShortStore.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"

namespace {

constexpr u32 kSamplesPerMacroblock = 12 * 64;
constexpr i32 kTopSample = 16320;  // 8-bit 255 x 64
constexpr u32 kOrderRGB = 64, kOrderBGR = 128;

inline u16 RGBWord(u16 word, bool tenBit) {
  const u32 m = tenBit ? static_cast<u32>(std::clamp<i32>(static_cast<i16>(word), 0, kTopSample))
                       : std::min<u32>(word, kTopSample);
  return static_cast<u16>(4 * m + (m >> 6));
}

// Words per pixel of a word order, 0 outside the table.
u32 WordsFor(u32 order) {
  if (order == fmtcodes::kOrderARGB || order == fmtcodes::kOrderBGRA) return 4;
  if (order == kOrderRGB || order == kOrderBGR) return 3;
  return 0;
}

void Layout(CDCTOutputFormatter& f, MacroblockFormatParams* params, u32 words) {
  f.samplesPerPixel = static_cast<u8>(words);
  params->lowBitPlane = 0;
  f.ComputeLayout(params, 2);
  mbwalk::TrimLastRow(f, *params);
}

inline __m128i Load8(const i16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 8 samples to words: clamp (signed at 10 bits, else unsigned) to 16320,
// then 4 m + (m >> 6).
inline __m128i Words8(__m128i s, bool tenBit) {
  const __m128i top = _mm_set1_epi16(kTopSample);
  const __m128i m =
      tenBit ? _mm_max_epi16(_mm_min_epi16(s, top), _mm_setzero_si128()) : _mm_sub_epi16(s, _mm_subs_epu16(s, top));
  return _mm_add_epi16(_mm_slli_epi16(m, 2), _mm_srli_epi16(m, 6));
}

}  // namespace

i32 CBaseDCTRGBOutputFormatter_RGB_SHORT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                            MacroblockFormatParams* params) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (blocks == nullptr || dest == nullptr || params == nullptr) return FORMATTER_ERROR_NULL_BUFFER;
  const u32 order = colorComponentOrder;
  const u32 words = WordsFor(order);
  if (words == 0) return FORMATTER_OPERATION_NOTSUPPORTED;
  // Positions of R, G, B (three-word pixels) or A, R, G, B (four-word).
  if (words == 3) {
    const bool rgb = order == kOrderRGB;
    componentPosition[0] = rgb ? 0 : 2, componentPosition[1] = 1, componentPosition[2] = rgb ? 2 : 0;
  } else {
    const bool argb = order == fmtcodes::kOrderARGB;
    for (int i = 0; i < 4; ++i) alphaComponentPositions[i] = static_cast<u16>(argb ? i : 3 - i);
  }
  Layout(*this, params, words);
  if (!mbwalk::FitsReducedRaster(*this, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  // The pixel size the chroma code names must be the order's: anything else
  // would write through positions this call did not set.
  const u32 pixelWords = sourceChromaFormat == 2 ? 3 : sourceChromaFormat == 4 ? 4 : 0;
  if (pixelWords != words) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (macroblockCount == 0) return FORMATTER_SUCCESSFUL;
  const bool tenBit = bitDepth == 10;
  const u32 step = sampleStep ? sampleStep : 1;
  u16* out = reinterpret_cast<u16*>(dest);
  auto word = [&](const i16* p, u32 i) { return RGBWord(static_cast<u16>(p[i]), tenBit); };
  mbwalk::WalkMacroblocks(*this, *params, blocks, macroblockCount, kSamplesPerMacroblock, mbwalk::kRGB,
                          mbwalk::Order::kMacroblockMajor, mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u32 visit = 0;
                            for (u32 c = 0; c < 8; c += step, ++visit) {
                              u16* px = out + row.offset + 2 * words * visit;
                              const i16* r = mbwalk::PairSample(row, 0, visit, step, true);
                              const i16* g = mbwalk::PairSample(row, 1, visit, step, true);
                              const i16* b = mbwalk::PairSample(row, 2, visit, step, true);
                              for (u32 i = 0; i < 2; ++i, px += words) {
                                if (words == 3) {
                                  px[componentPosition[0]] = word(r, i), px[componentPosition[1]] = word(g, i);
                                  px[componentPosition[2]] = word(b, i);
                                } else {
                                  px[alphaComponentPositions[0]] = 0xFFFF, px[alphaComponentPositions[1]] = word(r, i);
                                  px[alphaComponentPositions[2]] = word(g, i),
                                  px[alphaComponentPositions[3]] = word(b, i);
                                }
                              }
                            }
                          });
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTRGBOutputFormatter_RGB_SHORT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                           MacroblockFormatParams* params) {
  if (initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (blocks == nullptr || dest == nullptr || params == nullptr) return FORMATTER_ERROR_NULL_BUFFER;
  const u32 order = colorComponentOrder;
  const u32 words = WordsFor(order);
  Layout(*this, params, words == 0 ? 3 : words);
  if (resolution != fmtcodes::kResolutionFull || words == 0) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool tenBit = bitDepth == 10;
  u16* out = reinterpret_cast<u16*>(dest);
  mbwalk::WalkMacroblocks(*this, *params, blocks, macroblockCount, kSamplesPerMacroblock, mbwalk::kRGB,
                          mbwalk::Order::kRowMajor, mbwalk::SSE2Placement, [&](const mbwalk::BlockRow& row) {
                            rgbframestore::GroupPixels px;
                            for (int h = 0; h < 2; ++h) {
                              const i16* const* half = h == 0 ? row.left : row.right;
                              px.r[h] = Words8(Load8(half[0]), tenBit);
                              px.g[h] = Words8(Load8(half[1]), tenBit);
                              px.b[h] = Words8(Load8(half[2]), tenBit);
                            }
                            u16* o = out + row.offset;
                            if (words == 4) {
                              rgbshort::RGBShortStore::StoreGroup<false>(reinterpret_cast<u8*>(o), px, order);
                              return;
                            }
                            alignas(16) u16 r[16], g[16], b[16];
                            for (int h = 0; h < 2; ++h) {
                              _mm_store_si128(reinterpret_cast<__m128i*>(r + 8 * h), px.r[h]);
                              _mm_store_si128(reinterpret_cast<__m128i*>(g + 8 * h), px.g[h]);
                              _mm_store_si128(reinterpret_cast<__m128i*>(b + 8 * h), px.b[h]);
                            }
                            const bool rgb = order == kOrderRGB;
                            for (int x = 0; x < 16; ++x, o += 3)
                              o[0] = rgb ? r[x] : b[x], o[1] = g[x], o[2] = rgb ? b[x] : r[x];
                          });
  return FORMATTER_SUCCESSFUL;
}
