#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"

i32 BaseOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                                  FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14::FormatFrameStoreRows(const u8*, const u8*, u8*, u64, u32,
                                                                     FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 OptOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTRGBOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
i32 COptDCTRGBOutputFormatter_RGB_USHORT_2_14::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                                 FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 COptDCTRGBOutputFormatter_RGB_USHORT_2_14::FormatFrameStoreRows(const u8*, const u8*, u8*, u64, u32,
                                                                    FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
