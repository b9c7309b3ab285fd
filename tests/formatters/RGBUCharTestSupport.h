#pragma once
// Shared set-up of the RGB row tests: the raster description (8-bit, and
// at any depth for the wider families), the row record of a band call and
// one pixel of a raster row.
#include <array>

#include "formatters/core/Formatter.h"

namespace rgbuchartest {

// An RGB raster of frame layout at full resolution.
inline FormatterInfo_t Info(u32 chroma, u16 width, u16 height, u32 rowBytes, u32 order, u16 matrix, u32 matrix601,
                            u8 bitDepth = 8) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = order;
  info.resolution = 1;
  info.colorSpace = 2;
  info.bitDepth = bitDepth;
  info.rowBytes = rowBytes;
  info.width = width;
  info.height = height;
  info.mbRows = static_cast<u16>((height + 15) / 16);
  info.mbColumns = static_cast<u16>((width + 15) / 16);
  info.blockLayout = 4;
  info.rgbMatrix601 = matrix601;
  info.matrixCoefficients = matrix;
  return info;
}

inline FormatterRowInfo_t RowInfo(u32 field, u32 foc, u8 lineStep, bool first, bool last) {
  FormatterRowInfo_t ri;
  ri.field = field;
  ri.frameOrderChroma = foc;
  ri.lineStep = lineStep;
  ri.firstBand = first;
  ri.lastBand = last;
  return ri;
}

inline std::array<u8, 4> Pixel(const u8* row, u32 x) {
  return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
}

}  // namespace rgbuchartest
