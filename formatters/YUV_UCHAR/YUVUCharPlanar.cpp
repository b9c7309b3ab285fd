/*
 * Packs planar 8-bit or 10-bit Y'CbCr lines into an 8-bit 4:2:2 raster of two bytes a pixel. Each
 * entry point checks its input, fills a LineOptions, and pairs every output row with its source
 * lines in a Lines value for the pair writers. For 4:2:0 input a pick function chooses the luma
 * line and the one or two chroma lines. SSE2 bodies send full-resolution lines through 16-pixel
 * groups and leave the remainder to the scalar code, so both must agree on rounding and wrapping.
 * Some paths store lineBytes in the formatter, which calls on the same formatter share.
 */
#include "formatters/YUV_UCHAR/YUVUCharPlanar.h"
#include "formatters/core/PlanarLineLayout.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "formatters/core/ColorConversion.h"
#include "formatters/core/ColorConversionSSE2.h"
#include "formatters/core/FormatterCodes.h"

namespace yuvuchar {

using namespace fmtcodes;

namespace {

// One output line's sources: a luma line and the Cb and Cr lines, each
// chroma as two lines to average (the same line twice for one).
template <class T>
struct Lines {
  // The pointers are borrowed from the caller's planes. Equal A and B pointers mean a single
  // chroma line: the vector code then skips the average, and the scalar code gets the sample back
  // unchanged, as (2a + 1) >> 1 is a.
  const T* y;
  const T* cbA;
  const T* cbB;
  const T* crA;
  const T* crB;
};

struct LineOptions {
  u32 step = 1;  // horizontal sample step: 1, 2, 4
  // Null means no colour step.
  const ColorConversionCoefficients* convert = nullptr;
  bool clamp = false;  // every byte to 1..254
  bool uyvy = false;   // Cb Y0 Cr Y1, else Y0 Cb Y1 Cr
};

template <class T>
inline i32 At(const T* p, std::size_t i) {
  T v;
  std::memcpy(&v, p + i, sizeof v);  // 16-bit planes need not be word aligned
  return v;
}
// Rounds halves up, just as the SSE2 average instructions do, so 100 and 101 give 101 in both
// paths.
inline i32 Avg(i32 a, i32 b) { return (a + b + 1) >> 1; }
// 10-bit sample to 8 bits: nearest, halves up, 1018 and above 255.
inline i32 Reduce10(i32 v) {
  // The 16-bit mask copies the wrap of a vector lane: 65535 + 2 becomes 1 and reduces to 0 in both
  // paths. Within range, 1017 gives 254, 1018 gives 255, and 1023 gives 256, which is capped.
  const i32 r = ((v + 2) & 0xFFFF) >> 2;
  return r > 255 ? 255 : r;
}
inline u8 Limit(i32 v, bool clamp) { return static_cast<u8>(clamp ? (v < 1 ? 1 : (v > 254 ? 254 : v)) : v); }

inline void PutPair(u8* o, i32 y0, i32 cb, i32 y1, i32 cr, const LineOptions& opt) {
  if (opt.uyvy) {
    o[0] = Limit(cb, opt.clamp);
    o[1] = Limit(y0, opt.clamp);
    o[2] = Limit(cr, opt.clamp);
    o[3] = Limit(y1, opt.clamp);
  } else {
    o[0] = Limit(y0, opt.clamp);
    o[1] = Limit(cb, opt.clamp);
    o[2] = Limit(y1, opt.clamp);
    o[3] = Limit(cr, opt.clamp);
  }
}

// Output pairs [from, to) of a line, one pair at a time. Pair j takes luma
// samples 2sj and 2sj + s and chroma sample sj (s the step); with the
// colour step, each luma takes the correction of its own source pair.
template <class T>
void ScalarPairs(const Lines<T>& s, u32 from, u32 to, const LineOptions& opt, u8* out) {
  // The same body serves both sample sizes, with centre, maximum and mask chosen from the type.
  constexpr bool kTen = sizeof(T) == 2;
  constexpr i32 kCentre = kTen ? 512 : 128, kMax = kTen ? 1023 : 255, kMask = kTen ? 0xFFF : 0xFF;
  for (u32 j = from; j < to; ++j) {
    // With step 2, pair 3 reads chroma sample 6 and luma samples 12 and 14.
    const std::size_t c = std::size_t(opt.step) * j;
    i32 cb = Avg(At(s.cbA, c), At(s.cbB, c)), cr = Avg(At(s.crA, c), At(s.crB, c));
    i32 y0 = At(s.y, 2 * c), y1 = At(s.y, 2 * c + opt.step);
    if (opt.convert) {
      // Bits above the mask are dropped only when the colour step runs, and only after the two
      // chroma lines are averaged. VectorPairs does it in the same order, which keeps the results
      // equal.
      cb &= kMask;
      cr &= kMask;
      y0 &= kMask;
      y1 &= kMask;
      // At full resolution both luma samples lie over the same chroma sample, so one call corrects
      // all four values.
      if (opt.step == 1) {
        ConvertPixelPair(*opt.convert, kCentre, kMax, y0, y1, cb, cr);
      } else {
        // At a reduced step the second luma sample belongs to a later source pair: with step 4 and
        // pair 1 it is luma sample 12, whose chroma is sample 6, not 4. That chroma serves only to
        // correct y1 and is then dropped; the output keeps the chroma of y0. The variable spare
        // fills the luma slot that is not needed.
        const std::size_t c2 = c + opt.step / 2;
        i32 cb2 = Avg(At(s.cbA, c2), At(s.cbB, c2)) & kMask, cr2 = Avg(At(s.crA, c2), At(s.crB, c2)) & kMask;
        i32 spare = 0;
        ConvertPixelPair(*opt.convert, kCentre, kMax, y1, spare, cb2, cr2);
        ConvertPixelPair(*opt.convert, kCentre, kMax, y0, spare, cb, cr);
      }
    }
    // The reduction follows the colour step, so the correction works on the full ten bits.
    if (kTen) {
      y0 = Reduce10(y0);
      y1 = Reduce10(y1);
      cb = Reduce10(cb);
      cr = Reduce10(cr);
    }
    // The position is relative to from, so out must point at the place of the first pair written,
    // not at the line start.
    PutPair(out + 4 * std::size_t(j - from), y0, cb, y1, cr, opt);
  }
}

inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load8Bytes(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
// Has no cap of its own. The result is at most 16383, so it stays positive as a signed word, and
// the saturating pack after it gives 255, matching Reduce10.
inline __m128i ReduceWords(__m128i v) { return _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(2)), 2); }

// Full-resolution pixels [0, pixels) in groups of 16 (pixels a multiple of
// 16), equal to ScalarPairs with step 1.
template <class T>
void VectorPairs(const Lines<T>& s, u32 pixels, const LineOptions& opt, u8* out) {
  constexpr bool kTen = sizeof(T) == 2;
  // The neutral set only gives k a value when there is no colour step; k is used only where
  // opt.convert is set.
  const colorconv_sse2::VectorCoefficients k =
      colorconv_sse2::LoadCoefficients(opt.convert ? *opt.convert : kNoColorConversion);
  const __m128i lo = _mm_set1_epi8(1), hi = _mm_set1_epi8(static_cast<char>(254));
  const bool twoCb = s.cbA != s.cbB, twoCr = s.crA != s.crB;
  // Sixteen pixels use 16 luma samples and 8 of each chroma, and give 32 output bytes. With pixels
  // at 0 nothing is read or written.
  for (u32 x = 0; x < pixels; x += 16) {
    __m128i luma, pairs;
    if constexpr (!kTen) {
      luma = LoadU(s.y + x);
      __m128i cb = Load8Bytes(s.cbA + x / 2), cr = Load8Bytes(s.crA + x / 2);
      if (twoCb) cb = _mm_avg_epu8(cb, Load8Bytes(s.cbB + x / 2));
      if (twoCr) cr = _mm_avg_epu8(cr, Load8Bytes(s.crB + x / 2));
      // Cb and Cr are interleaved before the colour step, since both that step and the final
      // unpack take them as Cb0 Cr0 Cb1 Cr1.
      pairs = _mm_unpacklo_epi8(cb, cr);
      if (opt.convert) colorconv_sse2::ConvertByteGroup(luma, pairs, k);
    } else {
      __m128i l0 = LoadU(s.y + x), l1 = LoadU(s.y + x + 8);
      __m128i cb = LoadU(s.cbA + x / 2), cr = LoadU(s.crA + x / 2);
      if (twoCb) cb = _mm_avg_epu16(cb, LoadU(s.cbB + x / 2));
      if (twoCr) cr = _mm_avg_epu16(cr, LoadU(s.crB + x / 2));
      if (opt.convert) {
        const __m128i mask = _mm_set1_epi16(0x0FFF);
        l0 = _mm_and_si128(l0, mask);
        l1 = _mm_and_si128(l1, mask);
        cb = _mm_and_si128(cb, mask);
        cr = _mm_and_si128(cr, mask);
        // The corrections must be computed from the chroma before it is changed below, since luma
        // and chroma are both corrected from the same source values.
        const colorconv_sse2::Corrections d = colorconv_sse2::Correct(cb, cr, _mm_set1_epi16(512), k);
        // One chroma sample covers two pixels, so each luma correction is doubled: the low half
        // gives d0 d0 d1 d1 and so on for pixels 0 to 7, the high half serves pixels 8 to 15.
        l0 = colorconv_sse2::Clamp10(_mm_sub_epi16(l0, _mm_unpacklo_epi16(d.dY, d.dY)));
        l1 = colorconv_sse2::Clamp10(_mm_sub_epi16(l1, _mm_unpackhi_epi16(d.dY, d.dY)));
        cb = colorconv_sse2::Clamp10(_mm_add_epi16(cb, d.dB));
        cr = colorconv_sse2::Clamp10(_mm_add_epi16(cr, d.dR));
      }
      luma = _mm_packus_epi16(ReduceWords(l0), ReduceWords(l1));
      // Cb ends in the low eight bytes and Cr in the high eight, so the shift by eight lines them
      // up for interleaving.
      const __m128i c8 = _mm_packus_epi16(ReduceWords(cb), ReduceWords(cr));
      pairs = _mm_unpacklo_epi8(c8, _mm_srli_si128(c8, 8));
    }
    if (opt.clamp) {
      luma = _mm_min_epu8(_mm_max_epu8(luma, lo), hi);
      pairs = _mm_min_epu8(_mm_max_epu8(pairs, lo), hi);
    }
    // Interleaving luma with the chroma pairs gives the four-byte groups; swapping the operands
    // gives the other byte order.
    const __m128i a = opt.uyvy ? _mm_unpacklo_epi8(pairs, luma) : _mm_unpacklo_epi8(luma, pairs);
    const __m128i b = opt.uyvy ? _mm_unpackhi_epi8(pairs, luma) : _mm_unpackhi_epi8(luma, pairs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * std::size_t(x)), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * std::size_t(x) + 16), b);
  }
}

// A whole output line of pairs pairs: full resolution through the vector
// groups (vector set), the rest pair by pair.
template <class T>
void WriteLine(const Lines<T>& s, u32 pairs, const LineOptions& opt, bool vector, u8* out) {
  u32 done = 0;
  // The vector groups handle only neighbouring samples, so a reduced line goes wholly through
  // ScalarPairs.
  if (vector && opt.step == 1) {
    // Rounds down to whole groups of 16. For 180 pairs, 360 pixels become 352, so done is 176 and
    // ScalarPairs writes the last 4 pairs. When nothing is left, its range is empty.
    const u32 pixels = (2 * pairs) & ~15u;
    VectorPairs(s, pixels, opt, out);
    done = pixels / 2;
  }
  ScalarPairs(s, done, pairs, opt, out + 4 * std::size_t(done));
}

template <class T>
Lines<T> LinesAt(const T* y, const T* cb, const T* cr, std::size_t width, i64 luma, i64 chromaA, i64 chromaB) {
  // Chroma lines are half a luma line apart. The arithmetic is signed because a pick may be
  // negative: chroma line -2 at width 720 lies 720 samples before the plane pointer, and the
  // caller must have that memory readable.
  const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(width), h = w / 2;
  return {y + luma * w, cb + chromaA * h, cb + chromaB * h, cr + chromaA * h, cr + chromaB * h};
}

inline bool KnownResolution(u32 r) { return r == kResolutionFull || r == kResolutionHalf || r == kResolutionQuarter; }
// A missing row description or a zero lineStep counts as 1, so rows never collapse onto each
// other.
inline u32 StepOf(const FormatterRowInfo_t* info) { return info && info->lineStep ? info->lineStep : 1; }

// 4:2:0 lines of either sample size: placement of line i, resolution 4 in
// pairs of adjacent rows.
template <class T, class Pick>
void Write420(const CDCTOutputFormatter& f, const T* y, const T* cb, const T* cr, u8* dest, u32 n,
              const FormatterRowInfo_t& info, const LineOptions& opt, bool vector, Pick pick) {
  const u32 r = f.resolution;
  // Width 720 at resolution 4 gives 90 pairs, and without a set rowBytes the rows are then packed
  // at 360 bytes.
  const u32 pairs = f.width / (2 * r);
  const std::size_t R = f.rowBytes ? f.rowBytes : 4 * std::size_t(pairs);
  const std::size_t step = StepOf(&info);
  // At resolution 4 this field supplies half as many output rows as n.
  const u32 lines = r == kResolutionQuarter ? n / 2 : n;
  for (u32 i = 0; i < lines; ++i) {
    const PlanarPick p = pick(i);
    u8* out = r == kResolutionQuarter ? dest + std::size_t(i / 2) * 2 * step * R + (i & 1) * R
                                      : dest + std::size_t(i) * step * R;
    WriteLine(LinesAt(y, cb, cr, f.width, p.luma, p.chromaA, p.chromaB), pairs, opt, vector, out);
  }
}

}  // namespace

PlanarPick Pick420(u32 r, bool frameOrder, bool second, bool firstBand, bool lastBand, u32 n, u32 line) {
  const i32 i = static_cast<i32>(line), N = static_cast<i32>(n) - 1;
  // Only the final line of the last band counts as last; in other bands the pick may use chroma
  // that belongs to the next band.
  const bool last = lastBand && i == N, odd = (i & 1) != 0;
  auto one = [](i32 l, i32 c) { return PlanarPick{l, c, c}; };
  auto avg = [](i32 l, i32 a, i32 b) { return PlanarPick{l, a, b}; };
  if (r == kResolutionQuarter) {
    if (frameOrder) return second ? avg(4 * i, 2 * i - 1, 2 * i) : one(4 * i, 2 * i);
    if (!second) return one(4 * i, 2 * i);
    return i == 0 ? one(0, 0) : avg(4 * i, 2 * i - 2, 2 * i);
  }
  const i32 L = 2 * i;
  if (r == kResolutionHalf) {
    if (frameOrder) return one(L, second ? i - 1 : i);
    if (second) return one(L, 2 * (i / 2));
    if (!odd) return one(L, i);
    return one(L, last ? i - 1 : i + 1);
  }
  // In frame order the first field takes chroma line i as it is, while the second averages lines i
  // - 1 and i. The second field's last line uses N - 1 alone.
  if (frameOrder) {
    if (!second) return one(L, i);
    return last ? one(L, N - 1) : avg(L, i - 1, i);
  }
  if (!second) {
    if (!odd) return one(L, i);
    return last ? one(L, i - 1) : avg(L, i - 1, i + 1);
  }
  if (i == 0) return firstBand ? one(0, 0) : avg(0, -2, 0);
  return odd ? one(L, i - 1) : avg(L, i - 2, i);
}

PlanarPick Pick420TenBit(u32 r, bool second, bool firstBand, bool lastBand, u32 n, u32 line) {
  const i32 i = static_cast<i32>(line);
  // Full resolution shares the 8-bit rule with frame order fixed to false, so frameOrderChroma has
  // no effect on 10-bit input.
  if (r == kResolutionFull) return Pick420(r, false, second, firstBand, lastBand, n, line);
  if (r == kResolutionQuarter) return {4 * i, 2 * i, 2 * i};
  const i32 c = !second ? 2 * (i / 2) : (i == 0 ? 0 : 2 * ((i - 1) / 2));
  return {2 * i, c, c};
}

i32 FormatPlanarLines8Plain(CDCTOutputFormatter& f, const u8* y, const u8* cb, const u8* cr, u8* dest, u32 firstLine,
                            u32 lineCount) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!y || !cb || !cr || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  // Stored before the width check, so lineBytes changes even when the call fails on an odd width.
  f.lineBytes = 2u * f.width;
  if (f.width & 1) return FORMATTER_ERROR_ODD_WIDTH;
  // firstLine serves only this check. Lines are read and written counting from the pointers passed
  // in, so those must already point at the band.
  if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
  LineOptions opt;
  opt.uyvy = f.colorComponentOrder == kOrderCbY0CrY1;
  const std::size_t pitch = f.rowBytes ? f.rowBytes : 2 * std::size_t(f.width);
  for (u32 k = 0; k < lineCount; ++k)
    WriteLine(LinesAt(y, cb, cr, f.width, k, k, k), f.width / 2u, opt, false, dest + std::size_t(k) * pitch);
  return FORMATTER_SUCCESSFUL;
}

// The 4:2:2 branch ignores the resolution and writes full lines, while the 4:2:0 branch honours
// it. Every byte is held to 1..254 except in the 4:2:2 remainder.
i32 FormatPlanarLines8SSE2(CDCTOutputFormatter& f, const u8* y, const u8* cb, const u8* cr, u8* dest, u32 firstLine,
                           u32 lineCount, const FormatterRowInfo_t* rowInfo) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!y || !cb || !cr || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  LineOptions opt;
  opt.convert = f.convert601709 ? &ColorConversionFor(f.colorSpace) : nullptr;
  opt.clamp = true;
  if (f.sourceChromaFormat == kChroma422) {
    // 4:2:2 lines take the colour step for the engine's value 1 only;
    // 4:2:0 lines for any non-zero value.
    if (f.convert601709 != 1) opt.convert = nullptr;
    f.lineBytes = 2u * f.width;
    if (f.width & 1) return FORMATTER_ERROR_ODD_WIDTH;
    const u32 order = f.colorComponentOrder;
    if (order != kOrderY0CbY1Cr && order != kOrderCbY0CrY1) return FORMATTER_OPERATION_NOTSUPPORTED;
    // A single line needs no row description, because its step is fixed at 1.
    if (lineCount > 1 && !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
    opt.uyvy = order == kOrderCbY0CrY1;
    // Several lines make one field of a frame held in the planes.
    const std::size_t step = lineCount > 1 ? StepOf(rowInfo) : 1;
    const std::size_t pitch = f.rowBytes ? f.rowBytes : 2 * std::size_t(f.width);
    const u32 clamped = f.width & ~31u;  // groups of 32 pixels; the rest unclamped
    for (u32 k = 0; k < lineCount; ++k) {
      const i64 m = lineCount > 1 ? 2 * (i64(firstLine) + k) : 0;
      const Lines<u8> s = LinesAt(y, cb, cr, f.width, m, m, m);
      u8* out = dest + std::size_t(k) * step * pitch;
      VectorPairs(s, clamped, opt, out);
      LineOptions rest = opt;
      rest.clamp = false;
      // The remainder starts at pair clamped / 2 and at byte 2 * clamped. Width 720 leaves pixels
      // 704 to 719 for it.
      ScalarPairs(s, clamped / 2, f.width / 2u, rest, out + 2 * std::size_t(clamped));
    }
    return FORMATTER_SUCCESSFUL;
  }
  if (f.sourceChromaFormat != kChroma420 || !KnownResolution(f.resolution)) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (!rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  // Any order other than Y0 Cb Y1 Cr is written with chroma first here, whereas the 4:2:2 branch
  // refuses unknown orders.
  opt.uyvy = f.colorComponentOrder != kOrderY0CbY1Cr;
  opt.step = f.resolution;
  const FormatterRowInfo_t& info = *rowInfo;
  const bool frameOrder = info.frameOrderChroma == 1, second = info.field != 0;
  Write420(f, y, cb, cr, dest, lineCount, info, opt, true, [&](u32 i) {
    return Pick420(f.resolution, frameOrder, second, info.firstBand != 0, info.lastBand != 0, lineCount, i);
  });
  return FORMATTER_SUCCESSFUL;
}

namespace {

// kFrame writes the lines one below the other, the two field values split them between two areas
// of the raster, and kNone marks an order that has no layout.
enum class FieldLayout { kFrame, kFirstFieldFirst, kSecondFieldFirst, kNone };

FieldLayout LayoutOf(u32 bufferFieldOrder, u32 lineCount) {
  if (lineCount <= 1) return FieldLayout::kFrame;  // one line: the frame layout, whatever the order
  const u32 o = bufferFieldOrder;
  if (IsInterleavedOrder(o) || IsFirstFieldOnlyOrder(o) || IsSecondFieldOnlyOrder(o)) return FieldLayout::kFrame;
  if (IsFirstFieldFirstOrder(o)) return FieldLayout::kFirstFieldFirst;
  if (IsSecondFieldFirstOrder(o)) return FieldLayout::kSecondFieldFirst;
  return FieldLayout::kNone;
}

template <bool Sse2>
i32 FormatPlanarLines10(CDCTOutputFormatter& f, const u16* y, const u16* cb, const u16* cr, u8* dest, u32 firstLine,
                        u32 lineCount, const FormatterRowInfo_t* rowInfo) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!y || !cb || !cr || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  const bool is422 = f.sourceChromaFormat == kChroma422;
  const bool is420 = f.sourceChromaFormat == kChroma420;
  // The plain body keeps lineBytes and the field-order check for every
  // chroma format, the SSE2 body for 4:2:2 input only.
  const bool layoutStep = !Sse2 || is422;
  // P is the full-resolution row pitch; the reduced and 4:2:0 paths work out their own from the
  // number of pairs.
  const std::size_t P = f.rowBytes ? f.rowBytes : 2 * std::size_t(f.width);
  if (layoutStep) f.lineBytes = f.rowBytes ? f.rowBytes : 2u * f.width;
  // A local: the formatter's field order stays as configured.
  const FieldLayout layout = LayoutOf(f.bufferFieldOrder, lineCount);
  // This check comes before the format checks, so an unsupported field order is the error reported
  // when both are wrong.
  if (layoutStep && layout == FieldLayout::kNone) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  if ((!is422 && !is420) || !KnownResolution(f.resolution)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 order = f.colorComponentOrder;
  if (order != kOrderY0CbY1Cr && order != kOrderCbY0CrY1) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (is422 && (f.width & 1)) return FORMATTER_ERROR_ODD_WIDTH;
  if (is420 && !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;

  LineOptions opt;
  opt.convert = f.convert601709 ? &ColorConversionFor(f.colorSpace) : nullptr;
  opt.clamp = Sse2;
  opt.uyvy = order == kOrderCbY0CrY1;
  opt.step = f.resolution;
  const u32 r = f.resolution;
  // The field layout and firstLine play no part for 4:2:0 input; rows are placed by the step in
  // rowInfo, counted from dest.
  if (is420) {
    const FormatterRowInfo_t& info = *rowInfo;
    const bool second = info.field != 0;
    Write420(f, y, cb, cr, dest, lineCount, info, opt, Sse2,
             [&](u32 i) { return Pick420TenBit(r, second, info.firstBand != 0, info.lastBand != 0, lineCount, i); });
    return FORMATTER_SUCCESSFUL;
  }
  const u32 pairs = f.width / (2 * r);
  if (r != kResolutionFull) {
    const std::size_t R = f.rowBytes ? f.rowBytes : 4 * std::size_t(pairs);
    for (u32 i = 0; i < lineCount / r; ++i) {
      const i64 m = i64(r) * i;
      WriteLine(LinesAt(y, cb, cr, f.width, m, m, m), pairs, opt, Sse2, dest + std::size_t(i) * R);
    }
    return FORMATTER_SUCCESSFUL;
  }
  // A band's lines are shared between two areas, so each advances by half of firstLine. With P =
  // 1440 and firstLine 16, A starts 11520 bytes in, which is row 8. An even firstLine keeps A at
  // the start of a row.
  u8* const A = dest + (std::size_t(P) * firstLine) / 2;
  // The second area begins after half the picture's rows plus fieldGap bytes.
  u8* const B = A + std::size_t(f.height / 2) * P + f.fieldGap;
  for (u32 m = 0; m < lineCount; ++m) {
    const std::size_t k = m / 2;
    u8* out;
    // Even source lines go to A for first field first and to B otherwise, and odd lines to the
    // other area, each at row m / 2. The source is counted from the plane pointers, while
    // firstLine moves only the destination, so dest must be the start of the whole raster.
    switch (layout) {
      case FieldLayout::kFirstFieldFirst: out = (m & 1) ? B + k * P : A + k * P; break;
      case FieldLayout::kSecondFieldFirst: out = (m & 1) ? A + k * P : B + k * P; break;
      default: out = dest + (std::size_t(firstLine) + m) * P; break;
    }
    WriteLine(LinesAt(y, cb, cr, f.width, m, m, m), pairs, opt, Sse2, out);
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace

// This form runs every line through ScalarPairs and leaves the byte values 0 and 255 possible.
i32 FormatPlanarLines10Plain(CDCTOutputFormatter& f, const u16* y, const u16* cb, const u16* cr, u8* dest,
                             u32 firstLine, u32 lineCount, const FormatterRowInfo_t* rowInfo) {
  return FormatPlanarLines10<false>(f, y, cb, cr, dest, firstLine, lineCount, rowInfo);
}
// This form uses the vector groups at full resolution and holds every byte, the scalar remainder
// included, to 1..254.
i32 FormatPlanarLines10SSE2(CDCTOutputFormatter& f, const u16* y, const u16* cb, const u16* cr, u8* dest, u32 firstLine,
                            u32 lineCount, const FormatterRowInfo_t* rowInfo) {
  return FormatPlanarLines10<true>(f, y, cb, cr, dest, firstLine, lineCount, rowInfo);
}

}  // namespace yuvuchar
