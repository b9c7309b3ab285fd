#pragma once
// RGB formatters in 16-bit words with 10-bit values in the upper bits (RGB_USHORT_10_6).
//
// Frame-store rows run on the shared RGB driver; planar lines, 10-bit
// planar lines and macroblocks on the family's shared four-word bodies
// (formatters/RGB_USHORT_10_6/RGBUShort*.h). The RGB-domain classes answer
// FORMATTER_OPERATION_NOTSUPPORTED for everything but macroblocks.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

// Two four-word pixels from two luma samples and one chroma pair of block
// data; the second pixel's chroma is the rounded mean with the pair
// nextChroma samples on. positions: word index of alpha, R, G, B.
void ConvertPixelPairToRGB_USHORT_10_6(u16* out, const u16* positions, const u16* y, const u16* cb, const u16* cr,
                                       u8 nextChroma, u32 rgbMatrix601);

// Plain; the engine's class for this format when the processor check fails.
class CBaseDCTOutputFormatter_RGB_USHORT_10_6 : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatter_RGB_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn : public CBaseDCTOutputFormatter_RGB_USHORT_10_6 {
 public:
  CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6 : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
};

// SSE2; the engine's class for this format.
class COptDCTOutputFormatter_RGB_USHORT_10_6 : public CDCTOutputFormatter {
 public:
  COptDCTOutputFormatter_RGB_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn : public COptDCTOutputFormatter_RGB_USHORT_10_6 {
 public:
  COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class COptDCTRGBOutputFormatter_RGB_USHORT_10_6 : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_RGB_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
};
