#include "formatters/YUV_16/YUV16TenBitIn.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/YUV_16/YUV16SSE2.h"
#include "formatters/core/FormatterCodes.h"

namespace yuv16 {

namespace {

void ClampRow(u16* row, std::size_t count, u16 lo, u16 hi) {
  for (std::size_t i = 0; i < count; ++i) row[i] = std::clamp<u16>(row[i], lo, hi);
}

// A source row of 16-bit samples, clamped to lo..hi as it is copied.
void ReadRow(const u8* src, std::size_t count, u16* out, u16 lo, u16 hi) {
  std::memcpy(out, src, count * sizeof(u16));
  ClampRow(out, count, lo, hi);
}

template <class Map>
void PutValue(u8* p, std::size_t element, bool luma, u16 sample) {
  const u32 w = u32(sample) << 6;
  const typename Map::Element v = luma ? Map::Luma(w) : Map::Chroma(w);
  std::memcpy(p + element * sizeof v, &v, sizeof v);
}

template <class Map>
void WriteLine(u8* out, const u16* y, const u16* cb, const u16* cr, u32 width, bool yFirst) {
  const std::size_t lumaAt = yFirst ? 0 : 1, chromaAt = yFirst ? 1 : 0;
  for (std::size_t i = 0; i < width / 2; ++i) {
    PutValue<Map>(out, 4 * i + lumaAt, true, y[2 * i]);
    PutValue<Map>(out, 4 * i + chromaAt, false, cb[i]);
    PutValue<Map>(out, 4 * i + 2 + lumaAt, true, y[2 * i + 1]);
    PutValue<Map>(out, 4 * i + 2 + chromaAt, false, cr[i]);
  }
  if (width & 1) {
    // The last pixel: its luma and Cb, the first half of a pair.
    const std::size_t i = width / 2;
    PutValue<Map>(out, 4 * i + lumaAt, true, y[2 * i]);
    PutValue<Map>(out, 4 * i + chromaAt, false, cb[i]);
  }
}

enum class Layout { kFrame, kFirstFieldFirst, kSecondFieldFirst };

// One class's rules: its element size, sample clamp, line writer and
// colour step (false when the step fails).
struct Rules {
  std::size_t elementBytes;
  u16 lo, hi;
  void (*line)(u8* out, const u16* y, const u16* cb, const u16* cr, u32 width, bool yFirst);
  const void* conversion;
  bool (*convert)(const void* conversion, u16* y, u16* cb, u16* cr);
  // 4:2:0 lines neither consult bufferFieldOrder nor store lineBytes (the
  // SSE2 float class's own rule); an unknown chroma code is refused first.
  bool direct420;
};

i32 Write(CDCTOutputFormatter& f, const Rules& rules, const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
          u32 firstLine, u32 lineCount, const FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  const u32 width = f.width;
  const bool is422 = f.sourceChromaFormat == kChroma422;
  const bool known = is422 || f.sourceChromaFormat == kChroma420;
  if (rules.direct420 && !known) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  // A raster row: two elements a pixel.
  const u32 packed = static_cast<u32>(2 * rules.elementBytes * width);
  const std::size_t pitch = f.rowBytes ? f.rowBytes : packed;
  Layout layout = Layout::kFrame;
  if (!rules.direct420 || is422) {
    f.lineBytes = packed;
    if (lineCount >= 2) {
      const u32 o = f.bufferFieldOrder;
      if (IsFirstFieldFirstOrder(o))
        layout = Layout::kFirstFieldFirst;
      else if (IsSecondFieldFirstOrder(o))
        layout = Layout::kSecondFieldFirst;
      else if (!IsInterleavedOrder(o) && !IsFirstFieldOnlyOrder(o) && !IsSecondFieldOnlyOrder(o))
        return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
    }
    if (f.rowBytes) f.lineBytes = f.rowBytes;
  }
  if (!known) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  if (!is422 && !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (lineCount == 0 || width == 0) return FORMATTER_SUCCESSFUL;

  const bool yFirst = f.colorComponentOrder != kOrderCbY0CrY1;
  const bool convert = f.convert601709 != 0;
  const std::size_t pairs = (std::size_t(width) + 1) / 2;
  // Scratch: luma, Cb, Cr of the line; a second chroma pair to average.
  std::vector<u16> y, cb, cr, cb2, cr2, spare;
  try {
    y.resize(2 * pairs), cb.resize(pairs), cr.resize(pairs), cb2.resize(pairs), cr2.resize(pairs);
    spare.resize(2 * pairs);
  } catch (const std::bad_alloc&) {
    return FORMATTER_ERROR_IN_MEMORYALLOCATION;
  }
  // Reads one luma row and one chroma line into (luma, c0, c1), through the
  // colour step when it is on; false when the step fails.
  // The class's own clamp (4..1019 for SSE2 2.14) applies to the samples
  // that become values, i.e. after the colour step.
  auto load = [&](const u8* ySrc, const u8* cbSrc, const u8* crSrc, u16* luma, u16* c0, u16* c1) {
    const u16 lo = convert ? 0 : rules.lo, hi = convert ? 1023 : rules.hi;
    ReadRow(ySrc, width, luma, lo, hi);
    ReadRow(cbSrc, pairs, c0, lo, hi);
    ReadRow(crSrc, pairs, c1, lo, hi);
    if (!convert) return true;
    if (!rules.convert(rules.conversion, luma, c0, c1)) return false;
    if (rules.lo != 0 || rules.hi != 1023) {
      ClampRow(luma, width, rules.lo, rules.hi);
      ClampRow(c0, pairs, rules.lo, rules.hi);
      ClampRow(c1, pairs, rules.lo, rules.hi);
    }
    return true;
  };

  if (is422) {
    const std::size_t p = pitch;
    u8* const first = dest + firstLine * p / 2;
    u8* const second = first + std::size_t(f.height / 2) * p + f.fieldGap;
    for (u32 k = 0; k < lineCount; ++k) {
      // Packed planes; an odd width's chroma rows carry its last pixel's pair.
      if (!load(yRow + std::size_t(k) * width * 2, cbRow + std::size_t(k) * pairs * 2,
                crRow + std::size_t(k) * pairs * 2, y.data(), cb.data(), cr.data()))
        return FORMATTER_ERROR_COLOR_CONVERSION;
      u8* out;
      if (layout == Layout::kFrame)
        out = dest + (std::size_t(firstLine) + k) * p;
      else if ((k & 1) == (layout == Layout::kFirstFieldFirst ? 0u : 1u))
        out = first + std::size_t(k / 2) * p;
      else
        out = second + std::size_t(k / 2) * p;
      rules.line(out, y.data(), cb.data(), cr.data(), width, yFirst);
    }
    return FORMATTER_SUCCESSFUL;
  }

  // 4:2:0: pairs of lines of one field; C[m] is the field's chroma line m.
  const u32 n = lineCount / 2;
  // Bytes; one field's line per two rows of (width + 1) / 2 samples.
  const std::ptrdiff_t chromaPitch = std::ptrdiff_t(pairs) * 4;
  auto chroma = [&](const u8* plane, i32 m) { return plane + m * chromaPitch; };
  for (u32 j = 0; j < 2 * n; ++j) {
    i32 a, b;  // chroma lines; a == b: no average
    const i32 m = i32(j / 2);
    if (rowInfo->field == 0) {
      if ((j & 1) == 0)
        a = b = m;
      else if (j == 2 * n - 1 && rowInfo->lastBand)
        a = b = m;
      else
        a = m, b = m + 1;
    } else if (j == 0) {
      if (rowInfo->firstBand)
        a = b = 0;
      else
        a = -1, b = 0;
    } else if (j & 1) {
      a = b = m;
    } else {
      a = m - 1, b = m;
    }
    const u8* yLine = yRow + std::size_t(j) * 2 * width * 2;
    // Both chroma lines take the colour step, each with the line's luma.
    if (!load(yLine, chroma(cbRow, b), chroma(crRow, b), y.data(), cb.data(), cr.data()))
      return FORMATTER_ERROR_COLOR_CONVERSION;
    if (a != b) {
      if (!load(yLine, chroma(cbRow, a), chroma(crRow, a), spare.data(), cb2.data(), cr2.data()))
        return FORMATTER_ERROR_COLOR_CONVERSION;
      for (std::size_t i = 0; i < pairs; ++i) {
        cb[i] = static_cast<u16>((cb[i] + cb2[i] + 1) >> 1);
        cr[i] = static_cast<u16>((cr[i] + cr2[i] + 1) >> 1);
      }
    }
    rules.line(dest + std::size_t(j) * rowInfo->lineStep * pitch, y.data(), cb.data(), cr.data(), width, yFirst);
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace

namespace {

bool ConvertPlain(const void* c, u16* y, u16* cb, u16* cr) {
  return static_cast<const BaseColorConversion*>(c)->ConvertYCbCrRows(y, cb, cr, y, cb, cr) == 0;
}
bool ConvertSSE2(const void* c, u16* y, u16* cb, u16* cr) {
  static_cast<const OptColorConversion*>(c)->ConvertRows16(y, cb, cr, y, cb, cr);
  return true;
}

// SSE2 line: eight pixels a step (w = s * 64, the family's vector mapping,
// 10_6 words clamped to 256..65279), the rest pair by pair with the same
// values.
template <class Put, bool Clamp10_6>
void WriteLineSSE2(u8* out, const u16* y, const u16* cb, const u16* cr, u32 width, bool yFirst) {
  using Map = typename Put::Map;
  constexpr std::size_t step = 8 * 2 * sizeof(typename Map::Element);  // 8 pixels of output
  auto clamp = [](__m128i v) {
    if constexpr (Clamp10_6) {
      v = _mm_adds_epu16(_mm_subs_epu16(v, _mm_set1_epi16(256)), _mm_set1_epi16(256));
      v = _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(static_cast<short>(65279))));
    }
    return v;
  };
  u32 x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i luma = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), 6);
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
    const __m128i chroma = _mm_slli_epi16(_mm_unpacklo_epi16(b, r), 6);
    Put::template Put8<false, false>(out + (x / 8) * step, clamp(luma), clamp(chroma), yFirst);
  }
  // The tail: the same values one pair at a time.
  u16 ty[8] = {}, tcb[4] = {}, tcr[4] = {};
  const u32 rest = width - x;
  if (rest == 0) return;
  std::memcpy(ty, y + x, rest * sizeof(u16));
  std::memcpy(tcb, cb + x / 2, (rest + 1) / 2 * sizeof(u16));
  std::memcpy(tcr, cr + x / 2, (rest + 1) / 2 * sizeof(u16));
  alignas(16) u8 tail[step];
  WriteLineSSE2<Put, Clamp10_6>(tail, ty, tcb, tcr, 8, yFirst);
  std::memcpy(out + (x / 8) * step, tail, std::size_t(rest) * 2 * sizeof(typename Map::Element));
}

}  // namespace

i32 FormatTenBitLinesPlain(Family family, CDCTOutputFormatter& f, const BaseColorConversion& conversion, const u8* yRow,
                           const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                           const FormatterRowInfo_t* rowInfo) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  Rules rules{0, 0, 1023, nullptr, &conversion, ConvertPlain, false};
  switch (family) {
    case Family::k10_6: rules.elementBytes = 2, rules.line = WriteLine<Words10_6>; break;
    case Family::k2_14: rules.elementBytes = 2, rules.line = WriteLine<Words2_14>; break;
    case Family::kFloat: rules.elementBytes = 4, rules.line = WriteLine<Floats>; break;
  }
  return Write(f, rules, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo);
}

i32 FormatTenBitLinesSSE2(Family family, CDCTOutputFormatter& f, const OptColorConversion& conversion, const u8* yRow,
                          const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                          const FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  // Only the two Y'CbCr orders: any other writes nothing, which is no success.
  if (f.colorComponentOrder != kOrderY0CbY1Cr && f.colorComponentOrder != kOrderCbY0CrY1)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  Rules rules{0, 0, 1023, nullptr, &conversion, ConvertSSE2, false};
  switch (family) {
    case Family::k10_6: rules.elementBytes = 2, rules.line = WriteLineSSE2<sse2::Put10_6, true>; break;
    case Family::k2_14:
      rules.elementBytes = 2, rules.lo = 4, rules.hi = 1019, rules.line = WriteLineSSE2<sse2::Put2_14, false>;
      break;
    case Family::kFloat:
      rules.elementBytes = 4, rules.line = WriteLineSSE2<sse2::PutFloat, false>, rules.direct420 = true;
      break;
  }
  return Write(f, rules, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo);
}

}  // namespace yuv16
