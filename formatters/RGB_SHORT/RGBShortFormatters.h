#pragma once
// 16-bit RGB formatters, four words per pixel (RGB_SHORT).
//
// Operations answering FORMATTER_OPERATION_NOTSUPPORTED marked "not written
// yet" get their bodies with the family's writers and readers.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

// Two pixels of the plain macroblock writer: luma[0], luma[1] with the
// chroma pair (cb[0], cr[0]); the second pixel means it with the pair
// nextOffset samples on (0 for a row's last pair). Words at positions[]
// (A, R, G, B).
void ConvertPixelPairToRGB_SHORT(u16* dest, const u16 positions[4], const u16* luma, const u16* cb, const u16* cr,
                                 u8 nextOffset, u32 rgbMatrix601);

// Plain; the engine's class for this format when the processor check fails.
// It has a FormatFrameStoreRows of its own so that the engine's row path
// never reports success for rows it did not write.
class CBaseDCTOutputFormatter_RGB_SHORT : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatter_RGB_SHORT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTOutputFormatter_RGB_SHORT_10BitIn : public CBaseDCTOutputFormatter_RGB_SHORT {
 public:
  CBaseDCTOutputFormatter_RGB_SHORT_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTRGBOutputFormatter_RGB_SHORT : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_RGB_SHORT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
};

// SSE2; the engine's class for this format.
class COptDCTOutputFormatter_RGB_SHORT : public CDCTOutputFormatter {
 public:
  COptDCTOutputFormatter_RGB_SHORT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class COptDCTOutputFormatter_RGB_SHORT_10BitIn : public COptDCTOutputFormatter_RGB_SHORT {
 public:
  COptDCTOutputFormatter_RGB_SHORT_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class COptDCTRGBOutputFormatter_RGB_SHORT : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_RGB_SHORT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
};
