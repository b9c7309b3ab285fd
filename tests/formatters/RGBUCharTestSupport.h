#pragma once
// Shared pieces of the RGB_UCHAR row tests: the row record of a band call
// and one pixel of a raster row.
#include <array>

#include "formatters/core/Formatter.h"

namespace rgbuchartest {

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
