#pragma once
// 10-bit packed 4:2:2 Y'CbCr formatters (YUV_10Bit_2_8, YUV_V210).
//
// Operations answering FORMATTER_OPERATION_NOTSUPPORTED marked "not written
// yet" get their bodies with the family's writers and readers.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

// Plain YUV_10Bit_2_8; the engine's class when the processor check fails.
class CBaseOutputFormatter_YUV_10Bit_2_8 : public CDCTOutputFormatter {
 public:
  CBaseOutputFormatter_YUV_10Bit_2_8() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  BaseColorConversion conversion;
};

class CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn : public CBaseOutputFormatter_YUV_10Bit_2_8 {
 public:
  CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  BaseColorConversion conversion10BitIn;
};

// SSE2 YUV_10Bit_2_8; the engine's class for this format.
class COptOutputFormatter_YUV_10Bit_2_8 : public CDCTOutputFormatter {
 public:
  COptOutputFormatter_YUV_10Bit_2_8() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  OptColorConversion conversion;
};

class COptOutputFormatter_YUV_10Bit_2_8_10BitIn : public COptOutputFormatter_YUV_10Bit_2_8 {
 public:
  COptOutputFormatter_YUV_10Bit_2_8_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  OptColorConversion conversion10BitIn;
};

class CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

class COptDCTRGBOutputFormatter_YUV_10Bit_2_8 : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_YUV_10Bit_2_8() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// Plain YUV_V210 (it holds the SSE2 conversion object); the engine's class
// when the processor check fails.
class CBaseDCTOutputFormatterYUV_V210 : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatterYUV_V210() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  OptColorConversion conversion;
};

class CBaseDCTOutputFormatterYUV_V210_10BitIn : public CBaseDCTOutputFormatterYUV_V210 {
 public:
  CBaseDCTOutputFormatterYUV_V210_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  BaseColorConversion conversion10BitIn;
};

// SSE2 YUV_V210; the engine's class for this format.
class COptDCTOutputFormatterYUV_V210 : public CBaseDCTOutputFormatterYUV_V210 {
 public:
  COptDCTOutputFormatterYUV_V210() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  OptColorConversion optConversion;
};

class COptDCTOutputFormatterYUV_V210_10BitIn : public COptDCTOutputFormatterYUV_V210 {
 public:
  COptDCTOutputFormatterYUV_V210_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  OptColorConversion conversion10BitIn;
};

class CBaseDCTRGBOutputFormatter_YUV_V210 : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_YUV_V210() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;

  OptColorConversion conversion;
};

class COptDCTRGBOutputFormatter_YUV_V210 : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_YUV_V210() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// 2+8 pixel-pair packers of the plain macroblock writers: y[0], y[1], cb[0]
// and cr[0] into the four raster bytes at positions (of Y0, Cb, Y1, Cr) and
// their low parts into *twoBit (raster byte j's at bits 2j, 2j + 1). The
// first takes 10.4 samples (clamped to 0..16383), the second 10-bit values
// in the top 10 bits.
void Pack2_8PixelPair(u8* pair, u8* twoBit, const u16* positions, const u16* y, const u16* cb, const u16* cr);
void Pack2_8PixelPairFrom10_6(u8* pair, u8* twoBit, const u16* positions, const u16* y, const u16* cb, const u16* cr);

// Input formatters: set up with Configure (bit depths 1 to 10); the record
// is a yuv10in::InputRecord passed as its leading words.
class CBaseInputFormatterYUV_10_2_8 : public CDCTInputFormatter {
 public:
  CBaseInputFormatterYUV_10_2_8() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

class COptInputFormatter_YUV_10Bit_2_8 : public CDCTInputFormatter {
 public:
  COptInputFormatter_YUV_10Bit_2_8() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

class CBaseInputFormatterYUV_V210 : public CDCTInputFormatter {
 public:
  CBaseInputFormatterYUV_V210() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// ReadMacroblocks is the plain class's.
class COptDCTInputFormatter_YUV_V210 : public CBaseInputFormatterYUV_V210 {
 public:
  COptDCTInputFormatter_YUV_V210() = default;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};

// The word walk of the V210 block reader: from phase (0, 10 or 20; others
// count as 0) of words[0], lumaCount luma samples (even) and their chroma
// through the plain sample rule (bitDepth 1 to 10; others read as 10), each
// pointer advancing one sample per store. Answers the next pair's phase.
u32 UnpackV210Words(const u32* words, u32 phase, i16* y, i16* cb, i16* cr, u32 lumaCount, u16 levelShift, u8 bitDepth,
                    u16 lumaMin, u16 lumaMax, u16 chromaMin, u16 chromaMax);
