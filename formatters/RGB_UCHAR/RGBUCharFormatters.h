#pragma once
// 8-bit RGB formatters, four bytes per pixel (RGB_UCHAR).
//
// Operations answering FORMATTER_OPERATION_NOTSUPPORTED marked "not written
// yet" get their bodies with the family's writers and readers.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

// Two pixels of a macroblock row from 10-bit values (samples >> 4) through
// the studio matrix rgbMatrix601 picks: the first with cb[0], cr[0], the
// second with their rounded-up means with cb[nextChroma], cr[nextChroma];
// components 1..255 at positions[1..3], 0 at positions[0].
void ConvertPixelPairToRGB_UCHAR(u8* dest, const u16 positions[4], const i16* y, const i16* cb, const i16* cr,
                                 u8 nextChroma, u32 rgbMatrix601);

// Plain; the engine's class for this format when the processor check fails.
class CBaseDCTOutputFormatter_RGB_UCHAR : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatter_RGB_UCHAR() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn : public CBaseDCTOutputFormatter_RGB_UCHAR {
 public:
  CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTRGBOutputFormatter_RGB_UCHAR : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_RGB_UCHAR() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
};

// SSE2; the engine's class for this format.
class COptDCTOutputFormatter_RGB_UCHAR : public CDCTOutputFormatter {
 public:
  COptDCTOutputFormatter_RGB_UCHAR() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class COptDCTOutputFormatter_RGB_UCHAR_10BitIn : public COptDCTOutputFormatter_RGB_UCHAR {
 public:
  COptDCTOutputFormatter_RGB_UCHAR_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class COptDCTRGBOutputFormatter_RGB_UCHAR : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_RGB_UCHAR() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
};
