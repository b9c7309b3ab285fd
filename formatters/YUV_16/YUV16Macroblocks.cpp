#include "formatters/YUV_16/YUV16Macroblocks.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/YUV_16/YUV16SSE2.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"

namespace yuv16 {

namespace {

constexpr u32 kYCbCrSamples = 512;
constexpr u32 kRGBSamples = 768;

// A block sample as its 16-bit value: 4 * s with s clamped to 0..16383.
inline u32 ValueOf(i16 s) { return 4u * static_cast<u32>(std::clamp<i32>(s, 0, 16383)); }

std::size_t ElementBytes(Family family) { return family == Family::kFloat ? 4 : 2; }

template <class E>
inline void PutElement(u8* dest, std::ptrdiff_t element, E value) {
  std::memcpy(dest + element * std::ptrdiff_t(sizeof(E)), &value, sizeof(E));
}

// The plain Y'CbCr walk: pair by pair, components at posY0 ... posCr.
template <class Map>
void WalkPlain(CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks, u8* dest, u32 count) {
  const u16* pos = f.componentPosition;
  const u32 pairStep = f.sampleStep ? f.sampleStep : 1;
  mbwalk::WalkMacroblocks(f, params, blocks, count, kYCbCrSamples, mbwalk::kYCbCr, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u32 visit = 0;
                            for (u32 i = 0; i < 8; i += pairStep, ++visit) {
                              const i16* y = mbwalk::PairSample(row, 0, visit, pairStep, true);
                              const i16 cb = *mbwalk::PairSample(row, 1, visit, pairStep, false);
                              const i16 cr = *mbwalk::PairSample(row, 2, visit, pairStep, false);
                              const std::ptrdiff_t d = row.offset + 4 * std::ptrdiff_t(visit);
                              PutElement(dest, d + pos[0], Map::Luma(ValueOf(y[0])));
                              PutElement(dest, d + pos[1], Map::Chroma(ValueOf(cb)));
                              PutElement(dest, d + pos[2], Map::Luma(ValueOf(y[1])));
                              PutElement(dest, d + pos[3], Map::Chroma(ValueOf(cr)));
                            }
                          });
}

void SetPositions(CDCTOutputFormatter& f) {
  static constexpr u16 kCbFirst[4] = {1, 0, 3, 2};
  static constexpr u16 kYFirst[4] = {0, 1, 2, 3};
  std::memcpy(f.componentPosition, f.colorComponentOrder == fmtcodes::kOrderCbY0CrY1 ? kCbFirst : kYFirst,
              sizeof kYFirst);
}

// Steps shared by every writer before its walk: the block geometry and
// the padded last row.
void Layout(CDCTOutputFormatter& f, MacroblockFormatParams& params, Family family) {
  f.samplesPerPixel = 2;
  params.lowBitPlane = 0;
  f.ComputeLayout(&params, static_cast<u8>(ElementBytes(family)));
}

// The SSE2 10_6 and 2.14 writers' placement: a side-by-side field-DCT
// macroblock folds block rows 4 to 7 of each band onto the lines of rows 0
// to 3, 16 pixels to the right; a field-DCT lower band with no second
// field area lies half a line step below. The float writer ignores field
// DCT and side-by-side placement.
template <bool Float>
std::ptrdiff_t SSE2Placement(const CDCTOutputFormatter& f, const MacroblockFormatParams& params,
                             const mbwalk::RowPlace& p) {
  const std::ptrdiff_t line = std::ptrdiff_t(f.lineBytes) * f.destLineStep;
  const std::ptrdiff_t second = f.secondFieldOffset;
  const u32 d = f.rowDivisor > 1 ? 1 : 0;
  const std::ptrdiff_t parity = second * ((p.row + f.parityOffset) & 1);
  const bool fieldDct = !Float && params.fieldMode != 0;
  const std::ptrdiff_t s = Float ? 0 : (params.sideBySide != 0 ? 1 : 0);
  if (!p.lower) {
    const std::ptrdiff_t r = p.row;
    if (!fieldDct) return (r >> d) * line + parity;
    const std::ptrdiff_t fold = s * (r / 4);
    return ((r - 4 * fold) >> d) * line + 32 * fold + second * f.fieldOffsetSelect;
  }
  const std::ptrdiff_t e = p.bandRow;
  if (fieldDct) {
    const std::ptrdiff_t fold = s * (e / 4);
    return (e - 4 * fold) * line + 32 * fold + (second == 0 ? line / 2 : 0) + second * f.frameFieldOffsetSelect;
  }
  if (s) return (e >> d) * line + 32 + parity;
  return ((e + 8) >> d) * line + parity;
}

inline __m128i LoadSamples(const i16* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Clamp to 0..16383, then 4 * s as an unsigned word.
  return _mm_slli_epi16(_mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(16383)), 2);
}

// Unsigned clamp of 16-bit lanes to lo..hi with saturating steps.
inline __m128i ClampWords(__m128i v, u16 lo, u16 hi) {
  const __m128i l = _mm_set1_epi16(static_cast<short>(lo));
  const __m128i h = _mm_set1_epi16(static_cast<short>(hi));
  v = _mm_adds_epu16(_mm_subs_epu16(v, l), l);    // max(v, lo)
  return _mm_sub_epi16(v, _mm_subs_epu16(v, h));  // min(v, hi)
}

template <class Put>
void PutRow(u8* out, __m128i yl, __m128i yr, __m128i cb, __m128i cr, bool yFirst) {
  constexpr std::size_t half = 16 * sizeof(typename Put::Map::Element);
  const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 15) == 0;
  const __m128i c0 = _mm_unpacklo_epi16(cb, cr), c1 = _mm_unpackhi_epi16(cb, cr);
  if (aligned) {
    Put::template Put8<true, false>(out, yl, c0, yFirst);
    Put::template Put8<true, false>(out + half, yr, c1, yFirst);
  } else {
    Put::template Put8<false, false>(out, yl, c0, yFirst);
    Put::template Put8<false, false>(out + half, yr, c1, yFirst);
  }
}

// The SSE2 Y'CbCr walk: row by row across the call, 16 pixels a row.
template <class Put, u16 Lo, u16 Hi>
void WalkSSE2(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks, u8* dest,
              u32 count, bool yFirst) {
  using E = typename Put::Map::Element;
  constexpr bool kFloat = std::is_same_v<E, float>;
  mbwalk::WalkMacroblocks(f, params, blocks, count, kYCbCrSamples, mbwalk::kYCbCr, mbwalk::Order::kRowMajor,
                          SSE2Placement<kFloat>, [&](const mbwalk::BlockRow& row) {
                            const __m128i yl = ClampWords(LoadSamples(row.left[0]), Lo, Hi);
                            const __m128i yr = ClampWords(LoadSamples(row.right[0]), Lo, Hi);
                            const __m128i cb = ClampWords(LoadSamples(row.left[1]), Lo, Hi);
                            const __m128i cr = ClampWords(LoadSamples(row.left[2]), Lo, Hi);
                            PutRow<Put>(dest + row.offset * std::ptrdiff_t(sizeof(E)), yl, yr, cb, cr, yFirst);
                          });
}

// A working copy of the caller's blocks, clamped to 0..16383.
bool CopyBlocks(const i16* blocks, u32 count, u32 samplesPerMacroblock, std::vector<i16>& copy) {
  try {
    copy.assign(blocks, blocks + std::size_t(count) * samplesPerMacroblock);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (i16& s : copy) s = static_cast<i16>(std::clamp<i32>(s, 0, 16383));
  return true;
}

}  // namespace

i32 FormatMacroblocksPlain(Family family, CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                           MacroblockFormatParams* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  Layout(f, *params, family);
  mbwalk::TrimLastRow(f, *params);
  SetPositions(f);
  // At half and quarter size only geometries that decimate fit the reduced
  // raster; the others would write full-size macroblocks into it.
  if (!mbwalk::FitsReducedRaster(f, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  std::vector<i16> copy;
  const bool widen = family == Family::k2_14 && (f.sourceChromaFormat == fmtcodes::kChroma411 ||
                                                 f.sourceChromaFormat == fmtcodes::kChroma420Alternate);
  if (widen && count > 0) {
    if (!CopyBlocks(blocks, count, kYCbCrSamples, copy)) return FORMATTER_ERROR_IN_MEMORYALLOCATION;
    const i32 r = WidenChroma2_14(f, *params, copy.data(), count, false);
    if (r != FORMATTER_SUCCESSFUL) return r;
    blocks = copy.data();
  }
  switch (family) {
    case Family::k10_6: WalkPlain<Words10_6>(f, *params, blocks, dest, count); break;
    case Family::k2_14: WalkPlain<Words2_14>(f, *params, blocks, dest, count); break;
    case Family::kFloat: WalkPlain<Floats>(f, *params, blocks, dest, count); break;
  }
  return FORMATTER_SUCCESSFUL;
}

i32 FormatMacroblocksSSE2(Family family, CDCTOutputFormatter& f, const OptColorConversion& conversion,
                          const i16* blocks, u8* dest, u32 count, MacroblockFormatParams* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  Layout(f, *params, family);
  // Full resolution and the two Y'CbCr orders only: anything else would
  // write nothing, which is no success.
  const u32 order = f.colorComponentOrder;
  if (f.resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (order != fmtcodes::kOrderY0CbY1Cr && order != fmtcodes::kOrderCbY0CrY1) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool widen = family == Family::k2_14 && (f.sourceChromaFormat == fmtcodes::kChroma411 ||
                                                 f.sourceChromaFormat == fmtcodes::kChroma420Alternate);
  std::vector<i16> copy;
  if ((widen || f.convert601709) && count > 0) {
    if (!CopyBlocks(blocks, count, kYCbCrSamples, copy)) return FORMATTER_ERROR_IN_MEMORYALLOCATION;
    if (widen) {
      const i32 r = WidenChroma2_14(f, *params, copy.data(), count, true);
      if (r != FORMATTER_SUCCESSFUL) return r;
    }
    if (f.convert601709) {
      // The conversion counts macroblocks in 16 bits.
      for (u32 m = 0; m < count; m += 0xFFFF)
        conversion.ConvertMacroblocks(copy.data() + std::size_t(m) * kYCbCrSamples,
                                      copy.data() + std::size_t(m) * kYCbCrSamples,
                                      static_cast<u16>(std::min<u32>(count - m, 0xFFFF)), params);
    }
    blocks = copy.data();
  }
  mbwalk::TrimLastRow(f, *params);
  const bool yFirst = order == fmtcodes::kOrderY0CbY1Cr;
  switch (family) {
    case Family::k10_6: WalkSSE2<sse2::Put10_6, 256, 65279>(f, *params, blocks, dest, count, yFirst); break;
    case Family::k2_14: WalkSSE2<sse2::Put2_14, 512, 65535>(f, *params, blocks, dest, count, yFirst); break;
    case Family::kFloat: WalkSSE2<sse2::PutFloat, 0, 65535>(f, *params, blocks, dest, count, yFirst); break;
  }
  return FORMATTER_SUCCESSFUL;
}

// ---- 2.14 chroma widening ----

namespace {

struct Arithmetic {
  bool sse2;
  // One sample: clipped to a level 0..255 (plain) or cut to a level
  // (SSE2), times 64.
  i16 One(i32 x) const {
    if (sse2) return static_cast<i16>((x >> 6) * 64);
    return static_cast<i16>(std::clamp(x >> 6, 0, 255) * 64);
  }
  // The mean of two: (x + y) >> 7 clipped (plain); the mean rounded up,
  // cut to a level (SSE2).
  i16 Mean(i32 x, i32 y) const {
    if (sse2) return static_cast<i16>((((x + y + 1) >> 1) >> 6) * 64);
    return static_cast<i16>(std::clamp((x + y) >> 7, 0, 255) * 64);
  }
};

// Taller chroma (code 8): column by column, n source rows become 2n, the
// first n into out0 and the rest into out1. At full resolution the rows
// alternate between the two fields and each field is widened apart. The
// first style starts on a field's own line and repeats its last one; the
// second style repeats the first line and ends on a field's own line.
void WidenTaller(const i16 src[8][8], u32 n, bool secondStyle, const Arithmetic& a, i16* out0, i16* out1) {
  // Source rows of each output row at full resolution; -1: no second row.
  static constexpr i8 kFirst[16][2] = {{0, -1}, {1, -1}, {0, 2}, {1, 3}, {2, -1}, {3, -1}, {2, 4},  {3, 5},
                                       {4, -1}, {5, -1}, {4, 6}, {5, 7}, {6, -1}, {7, -1}, {6, -1}, {7, -1}};
  static constexpr i8 kSecond[16][2] = {{0, -1}, {1, -1}, {0, -1}, {1, -1}, {0, 2}, {1, 3}, {2, -1}, {3, -1},
                                        {2, 4},  {3, 5},  {4, -1}, {5, -1}, {4, 6}, {5, 7}, {6, -1}, {7, -1}};
  for (u32 col = 0; col < n; ++col) {
    for (u32 k = 0; k < 2 * n; ++k) {
      i32 first, second;
      if (n == 8) {
        first = (secondStyle ? kSecond : kFirst)[k][0];
        second = (secondStyle ? kSecond : kFirst)[k][1];
      } else if (!secondStyle) {
        first = i32(k / 2);
        second = (k & 1) && first + 1 < i32(n) ? first + 1 : -1;
      } else {
        first = (k & 1) || k == 0 ? i32(k / 2) : i32(k / 2) - 1;
        second = (k & 1) || k == 0 ? -1 : first + 1;
      }
      const i16 v = second < 0 ? a.One(src[first][col]) : a.Mean(src[first][col], src[second][col]);
      (k < n ? out0 : out1)[(k % n) * n + col] = v;
    }
  }
}

// Wider chroma (code 32) at full resolution: row s0..s7 becomes
// C(s0), M(s0,s1), ..., C(s3), E in out0 and C(s4) ... C(s7), C(s7) in out1.
void WidenWider(const i16 src[8][8], bool halvesApart, const Arithmetic& a, i16* out0, i16* out1) {
  for (int r = 0; r < 8; ++r) {
    const i16* s = src[r];
    i16 row[16];
    for (int i = 0; i < 8; ++i) {
      row[2 * i] = a.One(s[i]);
      row[2 * i + 1] = i + 1 < 8 ? a.Mean(s[i], s[i + 1]) : a.One(s[i]);
    }
    if (halvesApart) row[7] = a.One(s[3]);
    std::memcpy(out0 + 8 * r, row, 8 * sizeof(i16));
    std::memcpy(out1 + 8 * r, row + 8, 8 * sizeof(i16));
  }
}

// Reduced-resolution wider chroma: each of the 2 x 64 samples is cut to a
// level; rows of 2n samples split into their left n (kept) and right n
// (moved to the lower block), nothing interpolated.
void SplitWider(i16* upper, i16* lower, u32 n, const Arithmetic& a) {
  i16 rows[8][8];
  for (u32 r = 0; r < n; ++r)
    for (u32 c = 0; c < 2 * n; ++c) rows[r][c] = a.One(upper[2 * n * r + c]);
  for (u32 r = 0; r < n; ++r)
    for (u32 c = 0; c < n; ++c) {
      upper[n * r + c] = rows[r][c];
      lower[n * r + c] = rows[r][n + c];
    }
}

}  // namespace

i32 WidenChroma2_14(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, i16* blocks, u32 count,
                    bool sse2) {
  // The four chroma roles must name four distinct blocks apart from luma.
  bool used[8] = {};
  for (int role = 0; role < 8; ++role) {
    const u16 slot = f.blockOrder[role] / 8;
    if (f.blockOrder[role] % 8 != 0 || slot >= 8 || used[slot]) return FORMATTER_OPERATION_NOTSUPPORTED;
    used[slot] = true;
  }
  const bool taller = f.sourceChromaFormat == fmtcodes::kChroma420Alternate;
  const u32 n = f.resolution == 1 ? 8 : f.resolution == 2 ? 4 : f.resolution == 4 ? 2 : 0;
  if (n == 0) return FORMATTER_SUCCESSFUL;
  const Arithmetic a{sse2};
  for (u32 m = 0; m < count; ++m) {
    i16* mb = blocks + std::size_t(m) * kYCbCrSamples;
    // Cr from the Cr top block into Cr top and bottom, Cb likewise.
    struct Target {
      u16 source, lower;
      bool secondStyle;
    };
    const Target targets[2] = {{f.blockOrder[6], f.blockOrder[7], false}, {f.blockOrder[4], f.blockOrder[5], true}};
    for (const Target& t : targets) {
      i16* upper = mb + 8 * std::size_t(t.source);
      i16* lower = mb + 8 * std::size_t(t.lower);
      if (!taller && n != 8) {
        SplitWider(upper, lower, n, a);
        continue;
      }
      // The block's rows in order, for the SSE2 writer too: its walk reads
      // the widened rows in order, so lines taken folded (the first halves
      // of rows j and j + 4 as one line) would put two rows on one line.
      i16 src[8][8] = {};
      for (u32 r = 0; r < n; ++r)
        for (u32 c = 0; c < n; ++c) src[r][c] = upper[n * r + c];
      if (taller)
        WidenTaller(src, n, t.secondStyle, a, upper, lower);
      else
        WidenWider(src, params.separateChromaHalves != 0, a, upper, lower);
    }
  }
  return FORMATTER_SUCCESSFUL;
}

// ---- RGB-domain blocks ----

namespace {

struct YCbCr {
  u32 y, cb, cr;
};

// One pixel's R', G', B' 16-bit values to Y'CbCr 16-bit values.
inline YCbCr ToYCbCr(u32 r, u32 g, u32 b, bool bt601) {
  const i32 R = i32(r), G = i32(g), B = i32(b);
  i32 y, cb, cr;
  if (bt601) {
    y = (4899 * R + 9617 * G + 1868 * B + 8192) >> 14;
    cb = (-2828 * R - 5551 * G + 8379 * B + 8192) >> 14;
    cr = (8379 * R - 7016 * G - 1363 * B + 8192) >> 14;
  } else {
    y = (3483 * R + 11718 * G + 1183 * B + 8192) >> 14;
    cb = (-1920 * R - 6459 * G + 8379 * B + 8192) >> 14;
    cr = (8379 * R - 7611 * G - 768 * B + 8192) >> 14;
  }
  return {u32(std::clamp(y, 0, 65535)), u32(std::clamp(cb + 32768, 0, 65535)), u32(std::clamp(cr + 32768, 0, 65535))};
}

// Pair elements of a plain RGB-domain writer: the pair's chroma is the
// mean of its two pixels (2.14: of their 2.14 values, toward zero; float:
// of their floats).
template <class Map>
void PlainPair(Family family, const YCbCr& p0, const YCbCr& p1, typename Map::Element out[4]) {
  out[0] = Map::Luma(p0.y);
  out[2] = Map::Luma(p1.y);
  if (family == Family::k10_6) {
    out[1] = Map::Chroma((p0.cb + p1.cb) >> 1);
    out[3] = Map::Chroma((p0.cr + p1.cr) >> 1);
  } else if (family == Family::k2_14) {
    out[1] = static_cast<i16>((i32(Map::Chroma(p0.cb)) + Map::Chroma(p1.cb)) / 2);
    out[3] = static_cast<i16>((i32(Map::Chroma(p0.cr)) + Map::Chroma(p1.cr)) / 2);
  } else {
    out[1] = static_cast<typename Map::Element>((Map::Chroma(p0.cb) + Map::Chroma(p1.cb)) * 0.5f);
    out[3] = static_cast<typename Map::Element>((Map::Chroma(p0.cr) + Map::Chroma(p1.cr)) * 0.5f);
  }
}

template <class Map>
void WalkRGBPlain(Family family, CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks,
                  u8* dest, u32 count) {
  const u16* pos = f.componentPosition;
  const u32 pairStep = f.sampleStep ? f.sampleStep : 1;
  const bool bt601 = f.rgbMatrix601 != 0;
  mbwalk::WalkMacroblocks(f, params, blocks, count, kRGBSamples, mbwalk::kRGB, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& row) {
                            u32 visit = 0;
                            for (u32 i = 0; i < 8; i += pairStep, ++visit) {
                              const i16* c[3];
                              for (int k = 0; k < 3; ++k) c[k] = mbwalk::PairSample(row, k, visit, pairStep, true);
                              const YCbCr p0 = ToYCbCr(ValueOf(c[0][0]), ValueOf(c[1][0]), ValueOf(c[2][0]), bt601);
                              const YCbCr p1 = ToYCbCr(ValueOf(c[0][1]), ValueOf(c[1][1]), ValueOf(c[2][1]), bt601);
                              typename Map::Element e[4];
                              PlainPair<Map>(family, p0, p1, e);
                              const std::ptrdiff_t d = row.offset + 4 * std::ptrdiff_t(visit);
                              for (int k = 0; k < 4; ++k) PutElement(dest, d + pos[k], e[k]);
                            }
                          });
}

// The SSE2 RGB-domain writers: each pair takes its first pixel's chroma;
// the 10_6 and 2.14 values are clamped to 256..65279 and the 2.14 ones
// lose their lowest bit (the writer maps V / 2).
template <class Put, u16 Lo, u16 Hi>
void WalkRGBSSE2(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks, u8* dest,
                 u32 count, bool yFirst, bool halve) {
  using E = typename Put::Map::Element;
  constexpr bool kFloat = std::is_same_v<E, float>;
  const bool bt601 = f.rgbMatrix601 != 0;
  mbwalk::WalkMacroblocks(
      f, params, blocks, count, kRGBSamples, mbwalk::kRGB, mbwalk::Order::kRowMajor, SSE2Placement<kFloat>,
      [&](const mbwalk::BlockRow& row) {
        alignas(16) u16 y[16], cb[8], cr[8];
        for (int px = 0; px < 16; ++px) {
          const int k = px < 8 ? px : px - 8;
          const i16* const* side = px < 8 ? row.left : row.right;
          const YCbCr v = ToYCbCr(ValueOf(side[0][k]), ValueOf(side[1][k]), ValueOf(side[2][k]), bt601);
          y[px] = static_cast<u16>(v.y);
          if ((px & 1) == 0) {
            cb[px / 2] = static_cast<u16>(v.cb);
            cr[px / 2] = static_cast<u16>(v.cr);
          }
        }
        auto load = [&](const u16* p) {
          __m128i w = ClampWords(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), Lo, Hi);
          if (halve) w = _mm_slli_epi16(_mm_srli_epi16(w, 1), 1);
          return w;
        };
        PutRow<Put>(dest + row.offset * std::ptrdiff_t(sizeof(E)), load(y), load(y + 8), load(cb), load(cr), yFirst);
      });
}

}  // namespace

i32 FormatRGBMacroblocksPlain(Family family, CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                              MacroblockFormatParams* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  Layout(f, *params, family);
  mbwalk::TrimLastRow(f, *params);
  SetPositions(f);
  if (f.sourceChromaFormat != fmtcodes::kChroma422) return FORMATTER_OPERATION_NOTSUPPORTED;
  // Only layout 7 places the R', G', B' blocks.
  if (f.blockLayout != 7) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (!mbwalk::FitsReducedRaster(f, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  switch (family) {
    case Family::k10_6: WalkRGBPlain<Words10_6>(family, f, *params, blocks, dest, count); break;
    case Family::k2_14: WalkRGBPlain<Words2_14>(family, f, *params, blocks, dest, count); break;
    case Family::kFloat: WalkRGBPlain<Floats>(family, f, *params, blocks, dest, count); break;
  }
  return FORMATTER_SUCCESSFUL;
}

i32 FormatRGBMacroblocksSSE2(Family family, CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                             MacroblockFormatParams* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  Layout(f, *params, family);
  mbwalk::TrimLastRow(f, *params);
  if (u32(f.topRows) + f.bottomRows == 0) return FORMATTER_SUCCESSFUL;
  const u32 order = f.colorComponentOrder;
  // Full-resolution 4:2:2 rows in a Y'CbCr order, from layout 7 blocks:
  // the walk writes 16-pixel rows and would overrun a reduced raster.
  if (f.resolution != fmtcodes::kResolutionFull || f.sourceChromaFormat != fmtcodes::kChroma422 || f.blockLayout != 7 ||
      (order != fmtcodes::kOrderY0CbY1Cr && order != fmtcodes::kOrderCbY0CrY1))
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool yFirst = order == fmtcodes::kOrderY0CbY1Cr;
  switch (family) {
    case Family::k10_6: WalkRGBSSE2<sse2::Put10_6, 256, 65279>(f, *params, blocks, dest, count, yFirst, false); break;
    case Family::k2_14: WalkRGBSSE2<sse2::Put2_14, 256, 65279>(f, *params, blocks, dest, count, yFirst, true); break;
    case Family::kFloat: WalkRGBSSE2<sse2::PutFloat, 0, 65535>(f, *params, blocks, dest, count, yFirst, false); break;
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace yuv16
