#include "formatters/YUV_16/YUV16TenBitIn.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/core/FormatterCodes.h"

namespace yuv16 {

namespace {

// A source row of 16-bit samples, clamped to 0..1023 as it is copied.
void ReadRow(const u8* src, std::size_t count, u16* out) {
  std::memcpy(out, src, count * sizeof(u16));
  for (std::size_t i = 0; i < count; ++i) out[i] = std::min<u16>(out[i], 1023);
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

template <class Map>
i32 Write(CDCTOutputFormatter& f, const BaseColorConversion& conversion, const u8* yRow, const u8* cbRow,
          const u8* crRow, u8* dest, u32 firstLine, u32 lineCount, const FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  const u32 width = f.width;
  // A raster row: two elements a pixel.
  f.lineBytes = static_cast<u32>(2 * sizeof(typename Map::Element) * width);
  const std::size_t pitch = f.rowBytes ? f.rowBytes : f.lineBytes;
  Layout layout = Layout::kFrame;
  if (lineCount >= 2) {
    const u32 o = f.bufferFieldOrder;
    if (IsFirstFieldFirstOrder(o)) layout = Layout::kFirstFieldFirst;
    else if (IsSecondFieldFirstOrder(o)) layout = Layout::kSecondFieldFirst;
    else if (!IsInterleavedOrder(o) && !IsFirstFieldOnlyOrder(o) && !IsSecondFieldOnlyOrder(o))
      return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  }
  if (f.rowBytes) f.lineBytes = f.rowBytes;
  const bool is422 = f.sourceChromaFormat == kChroma422;
  if (!is422 && f.sourceChromaFormat != kChroma420) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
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
  auto load = [&](const u8* ySrc, const u8* cbSrc, const u8* crSrc, u16* luma, u16* c0, u16* c1) {
    ReadRow(ySrc, width, luma);
    ReadRow(cbSrc, pairs, c0);
    ReadRow(crSrc, pairs, c1);
    return !convert || conversion.ConvertYCbCrRows(luma, c0, c1, luma, c0, c1) == 0;
  };

  if (is422) {
    const std::size_t p = pitch;
    u8* const first = dest + firstLine * p / 2;
    u8* const second = first + std::size_t(f.height / 2) * p + f.fieldGap;
    for (u32 k = 0; k < lineCount; ++k) {
      // Packed planes; an odd width's chroma rows carry its last pixel's pair.
      if (!load(yRow + std::size_t(k) * width * 2, cbRow + std::size_t(k) * pairs * 2, crRow + std::size_t(k) * pairs * 2,
                y.data(), cb.data(), cr.data()))
        return FORMATTER_ERROR_COLOR_CONVERSION;
      u8* out;
      if (layout == Layout::kFrame) out = dest + (std::size_t(firstLine) + k) * p;
      else if ((k & 1) == (layout == Layout::kFirstFieldFirst ? 0u : 1u)) out = first + std::size_t(k / 2) * p;
      else out = second + std::size_t(k / 2) * p;
      WriteLine<Map>(out, y.data(), cb.data(), cr.data(), width, yFirst);
    }
    return FORMATTER_SUCCESSFUL;
  }

  // 4:2:0: pairs of lines of one field; C[m] is the field's chroma line m.
  const u32 n = lineCount / 2;
  const std::ptrdiff_t chromaPitch = std::ptrdiff_t(width) * 2;  // bytes; one field's line per two
  auto chroma = [&](const u8* plane, i32 m) { return plane + m * chromaPitch; };
  for (u32 j = 0; j < 2 * n; ++j) {
    i32 a, b;  // chroma lines; a == b: no average
    const i32 m = i32(j / 2);
    if (rowInfo->field == 0) {
      if ((j & 1) == 0) a = b = m;
      else if (j == 2 * n - 1 && rowInfo->lastBand) a = b = m;
      else a = m, b = m + 1;
    } else if (j == 0) {
      if (rowInfo->firstBand) a = b = 0;
      else a = -1, b = 0;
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
    WriteLine<Map>(dest + std::size_t(j) * rowInfo->lineStep * pitch, y.data(), cb.data(), cr.data(), width, yFirst);
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace

i32 FormatTenBitLinesPlain(Family family, CDCTOutputFormatter& f, const BaseColorConversion& conversion,
                           const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                           const FormatterRowInfo_t* rowInfo) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  switch (family) {
    case Family::k10_6: return Write<Words10_6>(f, conversion, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo);
    case Family::k2_14: return Write<Words2_14>(f, conversion, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo);
    case Family::kFloat: return Write<Floats>(f, conversion, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo);
  }
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

}  // namespace yuv16
