/*
 * Declares plain and SSE2 formatter classes that share one set of virtual slots, so a caller can
 * use either through the base class. The 10-bit-input classes derive from the 8-bit class of their
 * kind and replace only Init and FormatPlanarLines; macroblocks and frame-store rows keep the
 * inherited code. The RGB classes stand apart on a block-only base and supply just
 * FormatMacroblocks. Conversion objects are direct members, so they live exactly as long as their
 * formatter.
 */
#pragma once
// 8-bit 4:2:2 Y'CbCr formatters (YUV_UCHAR).
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

// Plain; the engine's class for this format when the processor check fails.
class CBaseDCTOutputFormatter_YUV_UCHAR : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatter_YUV_UCHAR() = default;
  i32 Init(const FormatterInfo_t* info) override;
  // The reserved argument is ignored by each override in these classes, so its value has no
  // effect.
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  // Used by this class's own Init; the classes derived from it override Init and pass a conversion
  // member of their own.
  BaseColorConversion conversion;
};

// Plain, 16-bit planar-row input.
class CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn : public CBaseDCTOutputFormatter_YUV_UCHAR {
 public:
  CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  // The signature is that of the 8-bit slot, so the compiler cannot tell when a caller passes
  // 8-bit rows to this class; the rows must hold 16-bit words.
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  // A separate member beside the inherited conversion; Init passes this one to InitWithConversion.
  BaseColorConversion conversion10BitIn;
};

// Plain, RGB-domain 4:4:4 blocks.
class CBaseDCTRGBOutputFormatter_YUV_UCHAR : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_YUV_UCHAR() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// SSE2; the engine's class for this format.
class COptDCTOutputFormatter_YUV_UCHAR : public CBaseDCTOutputFormatter_YUV_UCHAR {
 public:
  COptDCTOutputFormatter_YUV_UCHAR() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  // Passed on in Init and again, by address, on each FormatMacroblocks call, so it must stay in
  // place while such a call runs.
  OptColorConversion optConversion;
};

// SSE2, 16-bit planar-row input.
class COptDCTOutputFormatter_YUV_UCHAR_10BitIn : public COptDCTOutputFormatter_YUV_UCHAR {
 public:
  COptDCTOutputFormatter_YUV_UCHAR_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  // The third conversion object in this class, after the inherited conversion and optConversion;
  // Init here passes only this one.
  OptColorConversion conversion10BitIn;
};

// SSE2, RGB-domain 4:4:4 blocks.
class COptDCTRGBOutputFormatter_YUV_UCHAR : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_YUV_UCHAR() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// Plain input formatter.
class CBaseDCTInputFormatter_YUV_UCHAR : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_YUV_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  // Protected, so outside callers cannot run the check directly; the SSE2 class inherits it.
  i32 ValidateConfiguration() override;
};

// SSE2 input formatter.
class COptDCTInputFormatter_YUV_UCHAR : public CBaseDCTInputFormatter_YUV_UCHAR {
 public:
  COptDCTInputFormatter_YUV_UCHAR() = default;
  // Only the two read methods are replaced here; a new configuration rule in the plain class
  // therefore applies to this one too.
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;
};
