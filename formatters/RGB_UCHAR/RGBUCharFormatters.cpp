#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"

i32 CBaseDCTOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseDCTRGBOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
i32 CBaseDCTRGBOutputFormatter_RGB_UCHAR::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                            FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
// No frame-store rows in the RGB domain: refused rather than reported
// written.
i32 CBaseDCTRGBOutputFormatter_RGB_UCHAR::FormatFrameStoreRows(const u8*, const u8*, u8*, u64, u32,
                                                               FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 COptDCTOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTRGBOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
i32 COptDCTRGBOutputFormatter_RGB_UCHAR::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                           FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
// No frame-store rows in the RGB domain: refused rather than reported
// written.
i32 COptDCTRGBOutputFormatter_RGB_UCHAR::FormatFrameStoreRows(const u8*, const u8*, u8*, u64, u32,
                                                              FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
