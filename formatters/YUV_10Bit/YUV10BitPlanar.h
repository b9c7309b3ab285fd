#pragma once
// Bodies of the 10-bit-input planar-line writers, shared by the plain and
// the SSE2 class of each format: checks, placement by bufferFieldOrder,
// 4:2:2 lines and the 4:2:0 field walk. Each class brings its line writer
// and its conversion.
#include "formatters/YUV_10Bit/YUV10BitRows.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace yuv10bit {

// Where one output line goes: the raster line and its 2-bit area line
// (null for V210).
struct OutLine {
  u8* raster;
  u8* twoBit;
};

// The 2-bit area's offset of a raster offset in lines of S bytes: its lines
// are a quarter of the raster's, rounded down, so whole lines count as
// S / 4 each; a quarter of the whole offset would drift from them when S
// is not a multiple of 4 and the last lines would run past the area.
inline std::size_t TwoBitOffset(std::size_t rasterOffset, std::size_t S) {
  return S ? rasterOffset / S * (S / 4) + rasterOffset % S / 4 : rasterOffset / 4;
}

// write(line, out) writes one line; convert as for ConvertLine. A line
// that needs scratch rows (the BT.601/BT.709 step) wider than them is
// refused as unsupported before anything is written.
template <class WriteFn, class ConvertFn>
i32 WriteLines10(const CDCTOutputFormatter& f, const u16* y, const u16* cb, const u16* cr, u32 firstLine, u32 lineCount,
                 const FormatterRowInfo_t* rowInfo, const Placement& pl, std::size_t S, std::size_t fieldDistance,
                 OutLine base, bool twoBitArea, const WriteFn& write, const ConvertFn& convert) {
  using namespace fmtcodes;
  if (f.sourceChromaFormat != kChroma422 && f.sourceChromaFormat != kChroma420) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool conv = f.convert601709 != 0;
  if (conv && f.width > kScratchPixels) return FORMATTER_OPERATION_NOTSUPPORTED;
  Scratch16 scratch;
  auto emit = [&](Lines16 l, OutLine out) -> i32 {
    if (conv && ConvertLine(l, f.width, scratch, convert) != 0) return FORMATTER_ERROR_COLOR_CONVERSION;
    write(l, out);
    return FORMATTER_SUCCESSFUL;
  };
  auto at = [&](std::size_t off, bool second) {
    const std::size_t d = second ? fieldDistance : 0;
    return OutLine{base.raster + off + d, twoBitArea ? base.twoBit + TwoBitOffset(off, S) + d : nullptr};
  };
  if (f.sourceChromaFormat == kChroma422) {
    for (u32 i = 0; i < lineCount; ++i) {
      bool second;
      const std::size_t off = LineOffset(pl, firstLine, i, S, second);
      const i32 r = emit(PlanarLine(y, cb, cr, f.width, Consecutive(i), 1), at(off, second));
      if (r != FORMATTER_SUCCESSFUL) return r;
    }
    return FORMATTER_SUCCESSFUL;
  }
  // One field per call; the walk's lines of every second plane row.
  const RowCall walk = FieldWalk(rowInfo, lineCount, false);
  bool second;
  const std::size_t fieldStart = twoBitArea ? LineOffset(pl, firstLine, walk.field1 ? 1 : 0, S, second) : 0;
  if (!twoBitArea) second = false;
  const std::size_t lineStride =
      twoBitArea ? std::size_t(rowInfo && rowInfo->lineStep ? rowInfo->lineStep : 1) * S : (pl.separate ? S : 2 * S);
  for (u32 j = 0; j < lineCount; ++j) {
    LinePick p;
    if (!PickLine(walk, j, p, twoBitArea ? OddLines::PairsOnly : OddLines::All)) continue;
    const i32 r = emit(PlanarLine(y, cb, cr, f.width, p, 1), at(fieldStart + j * lineStride, second));
    if (r != FORMATTER_SUCCESSFUL) return r;
  }
  return FORMATTER_SUCCESSFUL;
}

// V210 from 10-bit lines: rows rowBytes apart (the V210 row when 0, a
// shorter pitch refused), each cleared over rowBytes before it is written; the fields of a separate
// layout (height / 2) rows plus the gap apart.
template <class WriteFn, class ConvertFn>
i32 FormatV210Lines10(CDCTOutputFormatter& f, const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine,
                      u32 lineCount, const FormatterRowInfo_t* rowInfo, const WriteFn& write,
                      const ConvertFn& convert) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  // A pitch shorter than the V210 row would run each row into the next.
  if (f.rowBytes != 0 && f.rowBytes < V210RowBytes(f.width)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const std::size_t S = f.rowBytes ? f.rowBytes : V210RowBytes(f.width);
  f.lineBytes = static_cast<u32>(S);
  Placement pl;
  const i32 r = PlacementFor(f.bufferFieldOrder, lineCount, pl);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const std::size_t F = std::size_t(f.height / 2) * S + f.fieldGap;
  const std::size_t clear = f.rowBytes;
  auto line = [&](const Lines16& l, OutLine out) {
    if (clear) std::memset(out.raster, 0, clear);
    write(l, out.raster);
  };
  return WriteLines10(f, reinterpret_cast<const u16*>(yRow), reinterpret_cast<const u16*>(cbRow),
                      reinterpret_cast<const u16*>(crRow), firstLine, lineCount, rowInfo, pl, S, F,
                      OutLine{dest, nullptr}, false, line, convert);
}

// 8-bit raster and 2-bit area from 10-bit lines, through the record's
// raster and twoBitArea; line size the larger of 2 x width and rowBytes.
template <class WriteFn, class ConvertFn>
i32 Format2_8Lines10(CDCTOutputFormatter& f, const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine,
                     u32 lineCount, const FormatterRowInfo_t* rowInfo, const WriteFn& write, const ConvertFn& convert) {
  using namespace fmtcodes;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest || !rowInfo || !rowInfo->sampleRow || !rowInfo->twoBitRow)
    return FORMATTER_ERROR_NULL_BUFFER;
  const std::size_t S = f.rowBytes > 2u * f.width ? f.rowBytes : 2u * f.width;
  f.lineBytes = static_cast<u32>(S);
  Placement pl;
  const i32 r = PlacementFor(f.bufferFieldOrder, lineCount, pl);
  if (r != FORMATTER_SUCCESSFUL) return r;
  if (f.colorComponentOrder != kOrderY0CbY1Cr && f.colorComponentOrder != kOrderCbY0CrY1)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const std::size_t h = f.height / 2;
  const std::size_t F = h * S + h * S / 4;
  const bool cbFirst = f.colorComponentOrder == kOrderCbY0CrY1;
  auto line = [&](const Lines16& l, OutLine out) { write(l, out, cbFirst); };
  return WriteLines10(f, reinterpret_cast<const u16*>(yRow), reinterpret_cast<const u16*>(cbRow),
                      reinterpret_cast<const u16*>(crRow), firstLine, lineCount, rowInfo, pl, S, F,
                      OutLine{rowInfo->sampleRow, rowInfo->twoBitRow}, true, line, convert);
}

}  // namespace yuv10bit
