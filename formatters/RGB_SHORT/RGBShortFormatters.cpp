#include "formatters/RGB_SHORT/RGBShortFormatters.h"

i32 CBaseDCTOutputFormatter_RGB_SHORT::Reserved() { return FORMATTER_SUCCESSFUL; }
// No 8-bit planar lines in the plain class: refused rather than reported
// written.
i32 CBaseDCTOutputFormatter_RGB_SHORT::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                         FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 CBaseDCTRGBOutputFormatter_RGB_SHORT::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }

i32 COptDCTOutputFormatter_RGB_SHORT::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTRGBOutputFormatter_RGB_SHORT::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
