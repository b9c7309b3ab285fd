#include "formatters/RGB_Input/RGBInputFormatters.h"

i32 CBaseDCTInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTInputFormatter_RGB_UCHAR::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 COptDCTInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTInputFormatter_RGB_UCHAR::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 CBaseDCTInputFormatter_RGB_SHORT::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTInputFormatter_RGB_SHORT::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 COptDCTInputFormatter_RGB_SHORT::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTInputFormatter_RGB_SHORT::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 CBaseDCTInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTInputFormatter_RGB_USHORT_10_6::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 COptDCTInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTInputFormatter_RGB_USHORT_10_6::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 CBaseDCTInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTInputFormatter_RGB_USHORT_2_14::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 COptDCTInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTInputFormatter_RGB_USHORT_2_14::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}

i32 CBaseDCTRGBInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTRGBInputFormatter_RGB_UCHAR::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 COptDCTRGBInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTRGBInputFormatter_RGB_UCHAR::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 CBaseDCTRGBInputFormatter_RGB_SHORT::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTRGBInputFormatter_RGB_SHORT::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 COPtDCTRGBInputFormatter_RGB_SHORT::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COPtDCTRGBInputFormatter_RGB_SHORT::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 COptDCTRGBInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTRGBInputFormatter_RGB_USHORT_10_6::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

i32 COptDCTRGBInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;  // not written yet
}
i32 COptDCTRGBInputFormatter_RGB_USHORT_2_14::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
