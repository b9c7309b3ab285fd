#pragma once
// RGB input formatters (RGB_UCHAR, RGB_SHORT, RGB_USHORT_10_6, RGB_USHORT_2_14).
//
// Operations answering FORMATTER_OPERATION_NOTSUPPORTED marked "not written
// yet" get their bodies with the family's writers and readers.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

class CBaseDCTInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class CBaseDCTInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class CBaseDCTInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class CBaseDCTInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

// RGB-domain readers: ReadLines is not offered.
class CBaseDCTRGBInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTRGBInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  COptDCTRGBInputFormatter_RGB_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class CBaseDCTRGBInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COPtDCTRGBInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  COPtDCTRGBInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class CBaseDCTRGBInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTRGBInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  COptDCTRGBInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class CBaseDCTRGBInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

class COptDCTRGBInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  COptDCTRGBInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};
