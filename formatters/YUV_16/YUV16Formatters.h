/*
 * Moves pictures between the codec's i16 blocks or byte planes and packed 4:2:2 rasters with three
 * element types: 16-bit words, 2.14 words and floats. Each element type has a CBase set and a COpt
 * set that are siblings, not parent and child, so a change to one does not reach the other. Output
 * classes write rasters from blocks, separate planes or frame-store rows; input classes read
 * rasters back into blocks or planes. The 10BitIn classes derive from the CBase or COpt output
 * class of their format and replace its planar-line path, keeping its other ways in.
 */
#pragma once
// 16-bit and float 4:2:2 Y'CbCr formatters (YUV_USHORT_10_6, YUV_USHORT_2_14, YUV_FLOAT).
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/DCTOutputFormatter.h"

// Plain YUV_USHORT_10_6; the engine's class when the processor check fails.
class CBaseDCTOutputFormatterYUV_USHORT_10_6 : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatterYUV_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  // Takes a first line and a count, whereas ReadLines of the input classes below takes a first and
  // a last line; mixing the two conventions up changes how many lines are touched.
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  // The row writer for this case, WriteRowsPlain10_6, stores level v as v * 256 without a clamp,
  // so 235 becomes 60160. Where 4:2:0 rows need two chroma lines, 100 and 101 give 201 * 128 =
  // 25728, which keeps the half step. A pixel pair is four words, so a pixel takes 4 bytes.
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

// Macroblocks, Reserved and frame-store rows still run the parent's code, so an edit there changes
// this class too.
class CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn : public CBaseDCTOutputFormatterYUV_USHORT_10_6 {
 public:
  CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  // The row pointers stay u8* because the signature must match the virtual one; calls through a
  // base pointer then land here.
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  // The parent's methods cannot see this member, so the inherited macroblock and frame-store paths
  // work without it.
  BaseColorConversion conversion10BitIn;
};

// SSE2 YUV_USHORT_10_6; the engine's class for this format.
class COptDCTOutputFormatterYUV_USHORT_10_6 : public CDCTOutputFormatter {
 public:
  COptDCTOutputFormatterYUV_USHORT_10_6() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  // WriteRowsSSE2_10_6 clamps levels to 1..254 first, so without the colour step 0 becomes 256 and
  // 255 becomes 65024. It also rounds chroma averages up: 100 and 101 give 101 * 256 = 25856,
  // where the plain writer gives 25728. The two outputs therefore need not match bit for bit.
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  // WriteRowsSSE2 does not read this object: it looks its coefficients up by colour space through
  // ColorConversionFor.
  OptColorConversion conversion;
};

class COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn : public COptDCTOutputFormatterYUV_USHORT_10_6 {
 public:
  COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn() = default;
  // Replaces the parent's Init in virtual calls, so whatever the inherited methods need from that
  // Init has to be prepared on this path as well.
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  // A second object beside the inherited conversion, so the two can hold different settings at
  // once.
  OptColorConversion conversion10BitIn;
};

// Overrides the macroblock path alone; the rest of the formatter interface comes from
// CDCTBlockOnlyOutputFormatter.
class CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6 : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// Not derived from the SSE2 Y'CbCr class above, so it has neither that class's conversion object
// nor its frame-store rows.
class COptDCTRGBOutputFormatter_YUV_USHORT_10_6 : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_YUV_USHORT_10_6() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// Plain YUV_USHORT_2_14; the engine's class when the processor check fails.
class CBaseDCTOutputFormatterYUV_USHORT_2_14 : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatterYUV_USHORT_2_14() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  // The elements are signed despite the USHORT in the name. Luma is (V * 1197 - 4900743) >> 12
  // with V = v * 256: level 16 gives 0, level 235 gives 16384 (1.0 in 2.14), and level 0 gives
  // -1197.
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn : public CBaseDCTOutputFormatterYUV_USHORT_2_14 {
 public:
  CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  BaseColorConversion conversion10BitIn;
};

// SSE2 YUV_USHORT_2_14; the engine's class for this format.
class COptDCTOutputFormatterYUV_USHORT_2_14 : public CDCTOutputFormatter {
 public:
  COptDCTOutputFormatterYUV_USHORT_2_14() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  // Chroma is centred on level 128: 128 gives 0, 240 gives 8192 and 16 gives -8192. Rows starting
  // on a 16-byte boundary use non-temporal stores, which WriteRowsSSE2 closes with one fence after
  // the last row.
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  OptColorConversion conversion;
};

class COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn : public COptDCTOutputFormatterYUV_USHORT_2_14 {
 public:
  COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  // Separate from the inherited conversion, which the parent's own methods still see.
  OptColorConversion conversion10BitIn;
};

class CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14 : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

class COptDCTRGBOutputFormatter_YUV_USHORT_2_14 : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_YUV_USHORT_2_14() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// Plain YUV_FLOAT; the engine's class when the processor check fails.
class CBaseDCTOutputFormatterYUV_FLOAT : public CDCTOutputFormatter {
 public:
  CBaseDCTOutputFormatterYUV_FLOAT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  // Luma is (V - 4096) times the reciprocal of 56064, so level 16 gives 0 and level 235 about 1.0.
  // A pixel takes 8 bytes, twice the word formats, which matters when a row pitch is worked out
  // from the width.
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTOutputFormatterYUV_FLOAT_10BitIn : public CBaseDCTOutputFormatterYUV_FLOAT {
 public:
  CBaseDCTOutputFormatterYUV_FLOAT_10BitIn() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;

  BaseColorConversion conversion10BitIn;
};

// SSE2 YUV_FLOAT; the engine's class for this format.
class COptDCTOutputFormatter_YUV_FLOAT : public CDCTOutputFormatter {
 public:
  COptDCTOutputFormatter_YUV_FLOAT() = default;
  i32 Init(const FormatterInfo_t* info) override;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
  i32 Reserved() override;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  // Unlike the word formats, the SSE2 float rows are not clamped to 1..254, so without the colour
  // step level 0 comes out as about -0.073.
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;

  OptColorConversion conversion;
};

// Has no Init and no conversion member of its own, unlike the SSE2 10BitIn classes of the word
// formats: the parent's Init runs, and the inherited conversion is the only one in the object.
class COptDCTOutputFormatter_YUV_FLOAT_10BitIn : public COptDCTOutputFormatter_YUV_FLOAT {
 public:
  COptDCTOutputFormatter_YUV_FLOAT_10BitIn() = default;
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
};

class CBaseDCTRGBOutputFormatter_YUV_FLOAT : public CDCTBlockOnlyOutputFormatter {
 public:
  CBaseDCTRGBOutputFormatter_YUV_FLOAT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

class COptDCTRGBOutputFormatter_YUV_FLOAT : public CDCTBlockOnlyOutputFormatter {
 public:
  COptDCTRGBOutputFormatter_YUV_FLOAT() = default;
  i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                        MacroblockFormatParams* params) override;
};

// The input classes add no fields and no Init, so any state they use lives in CDCTInputFormatter.
class CBaseDCTInputFormatter_YUV_USHORT_10_6 : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_YUV_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  // A single planes pointer serves all components, where the output side takes three row pointers.
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine, const u32* params) override;
};

class COptDCTInputFormatter_YUV_USHORT_10_6 : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_YUV_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine, const u32* params) override;
};

// Words from the 2.14 writers can be negative; read as unsigned, the -1197 of luma level 0 would
// turn into 64339.
class CBaseInputFormatterYUV_Short_2_14 : public CDCTInputFormatter {
 public:
  CBaseInputFormatterYUV_Short_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine, const u32* params) override;
};

class COptInputFormatter_YUV_USHORT_2_14 : public CDCTInputFormatter {
 public:
  COptInputFormatter_YUV_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine, const u32* params) override;
};

class CBaseDCTInputFormatter_YUV_FLOAT : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_YUV_FLOAT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine, const u32* params) override;
};

class COptDCTInputFormatter_YUV_FLOAT : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_YUV_FLOAT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine, const u32* params) override;
};
