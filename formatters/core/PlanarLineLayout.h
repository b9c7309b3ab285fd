#pragma once
// What the planar-line writers share: where the lines of a call go (a frame,
// or two field areas), which buffer field orders have which layout, and the
// field walk over 4:2:0 planes.
#include <cstddef>

#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/Formatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/RGBFrameStoreDriver.h"

namespace planarlines {

// Whether a call's lines run past the 32-bit line range: such lines lie in
// no raster, and the call is refused rather than answered as done.
inline bool LinesPastRange(u32 firstLine, u32 lineCount) { return firstLine + lineCount < firstLine; }

// Where the lines of a 4:2:2 call go: line j of the call at the frame row
// firstLine + j, or in two field areas (height / 2 rows and fieldGap bytes
// apart), the pair's first line in the first or the second area.
struct LinePlacement {
  u8* first = nullptr;  // where the call's line 0 goes
  u8* other = nullptr;  // field layouts: where line 1 goes
  std::size_t pitch = 0;
  bool fields = false;

  u8* Line(u32 j) const {
    if (!fields) return first + std::size_t(j) * pitch;
    return ((j & 1) == 0 ? first : other) + std::size_t(j >> 1) * pitch;
  }
};

enum class FieldLayout { kFrame, kFirstFieldFirst, kSecondFieldFirst, kRefused };

// Calls of one line are always frame layout; the configured order is left
// as it is.
inline FieldLayout LayoutOf(u32 bufferFieldOrder, u32 lineCount) {
  if (lineCount <= 1) return FieldLayout::kFrame;
  switch (bufferFieldOrder) {
    case 1:
    case 2:
    case 16:
    case 32:
    case 64:
    case 512:
    case 1024: return FieldLayout::kFrame;
    case 4:
    case 128: return FieldLayout::kFirstFieldFirst;
    case 8:
    case 256: return FieldLayout::kSecondFieldFirst;
    default: return FieldLayout::kRefused;
  }
}

inline LinePlacement Placement(FieldLayout layout, u8* dest, u32 firstLine, std::size_t pitch, u32 height,
                               u32 fieldGap) {
  LinePlacement p;
  p.pitch = pitch;
  if (layout == FieldLayout::kFrame) {
    p.first = dest + std::size_t(firstLine) * pitch;
    return p;
  }
  p.fields = true;
  u8* areaA = dest + std::size_t(firstLine) * pitch / 2;
  u8* areaB = areaA + std::size_t(height >> 1) * pitch + fieldGap;
  p.first = layout == FieldLayout::kFirstFieldFirst ? areaA : areaB;
  p.other = layout == FieldLayout::kFirstFieldFirst ? areaB : areaA;
  return p;
}

// One field of a band of 4:2:0 planes (each field's chroma lines taken in
// field order, as the frame-store rows take them); pitches in samples: the
// luma frame line and the chroma line of the plane. row(out, y, cbA, cbB,
// crA, crB) once per output line, cbA == cbB for a single chroma line.
template <class Sample, class RowFn>
void WalkFieldLines(const Sample* yRow, const Sample* cbRow, const Sample* crRow, u8* dest, std::size_t lumaLine,
                    std::size_t chromaLine, std::ptrdiff_t destStep, u32 lineCount, const FormatterRowInfo_t& ri,
                    RowFn&& row) {
  rgbframestore::FieldGeometry g;
  g.luma = reinterpret_cast<const u8*>(yRow);
  g.chroma = reinterpret_cast<const u8*>(cbRow);
  g.dest = dest;
  g.pitch = static_cast<std::ptrdiff_t>(lumaLine * sizeof(Sample));
  g.chromaPitch = static_cast<std::ptrdiff_t>(chromaLine * sizeof(Sample));
  g.destStep = destStep;
  g.rows = lineCount;
  auto at = [](const u8* p) { return reinterpret_cast<const Sample*>(p); };
  rgbframestore::WalkField(g, rgbframestore::ChromaLayout::k420FieldOrder, ri.field != 0, ri.firstBand != 0,
                           ri.lastBand != 0, [&](u8* out, const u8* y, const u8* a, const u8* b) {
                             const std::ptrdiff_t ka = at(a) - cbRow, kb = at(b) - cbRow;
                             row(out, at(y), at(a), at(b), crRow + ka, crRow + kb);
                           });
}

// What the 10-bit-input planar-line bodies check and work out before
// writing: lineBytes (the pixels' bytes, or rowBytes when set), the layout
// of a 4:2:2 call (refused orders give -3), the chroma format (12 for any
// other) and, for 4:2:0, the row record the field walk needs (-2 without).
struct TenBitCall {
  FieldLayout layout = FieldLayout::kFrame;
  bool is420 = false;
  bool bgra = false;
};

inline i32 PrepareTenBitCall(CDCTOutputFormatter& f, const u8* yRow, const u8* cbRow, const u8* crRow, const u8* dest,
                             u32 lineCount, const FormatterRowInfo_t* rowInfo, u32 bytesPerPixel, TenBitCall& c) {
  if (f.initialized == 0) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  f.lineBytes = bytesPerPixel * u32(f.width);
  c.layout = LayoutOf(f.bufferFieldOrder, lineCount);
  if (c.layout == FieldLayout::kRefused) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  if (f.rowBytes != 0) f.lineBytes = f.rowBytes;
  if (f.sourceChromaFormat != fmtcodes::kChroma422 && f.sourceChromaFormat != fmtcodes::kChroma420)
    return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  c.is420 = f.sourceChromaFormat == fmtcodes::kChroma420;
  if (c.is420 && !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  c.bgra = f.colorComponentOrder == fmtcodes::kOrderBGRA;
  return FORMATTER_SUCCESSFUL;
}

}  // namespace planarlines
