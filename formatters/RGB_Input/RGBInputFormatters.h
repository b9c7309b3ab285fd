/*
 * Declares sixteen readers, one plain (CBase) and one SSE2 (COpt) class for each of four raster
 * formats, once for Y'CbCr output and once for R, G, B output. Each derives straight from
 * CDCTInputFormatter and adds no data, so its settings and its initialized flag live in the base.
 * The plain readers refuse to run while that flag is false, so a formatter has to be set up before
 * its first read. The format is fixed by the class, and a caller working through the base pointer
 * needs no format argument.
 */
#pragma once
// RGB input formatters (RGB_UCHAR, RGB_SHORT, RGB_USHORT_10_6, RGB_USHORT_2_14):
// readers of RGB rasters into level-shifted Y'CbCr blocks and planar rows,
// and (the ...DCTRGBInputFormatter_... classes) into 4:4:4 R, G, B blocks.
// Configure refuses bit depths the readers cannot compute: 8..14 for the
// Y'CbCr classes, 8..16 for the RGB-domain ones (-6).
#include "formatters/core/DCTInputFormatter.h"

// Pixels are four bytes each, also when the fourth component is unused; three-byte pixels are read
// only by the RGB-domain classes.
class CBaseDCTInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_UCHAR() = default;
  // blocks must hold the chroma format's full sample count for each of macroblockCount
  // macroblocks. reserved is not used, and params must point to four u32 words, since the plain
  // reader refuses null.
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  // The plain reader uses lineCount as the end row, not included, and works in row pairs: 0 and 17
  // read rows 0 to 15. It writes 16-bit samples through planes, which must be aligned for them.
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  // Runs no reader and changes nothing; it answers from bitDepth alone.
  i32 ValidateConfiguration() override;
};

// Takes the same arguments as the plain class, so the two can be exchanged behind the base
// pointer.
class COptDCTInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// Units are 16-bit words, and the plain reader treats them as unsigned in spite of the name SHORT.
class CBaseDCTInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

class COptDCTInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// Shares the plain reader's 16-bit pixel converter with RGB_SHORT, but keeps the level shift in
// ReadMacroblocks even when params asks to leave it out.
class CBaseDCTInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

class COptDCTInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// The only format whose units the plain reader takes as signed: 16384 stands for 1.0, and values
// below zero or above one can occur in the raster.
class CBaseDCTInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  CBaseDCTInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// The depth limit of 8 to 14 holds here too, although the raster units have 16 bits.
class COptDCTInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  COptDCTInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// RGB-domain readers: ReadLines is not offered.
class CBaseDCTRGBInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_UCHAR() = default;
  // The plain reader needs room for 768 samples per macroblock: three components of four 8x8
  // blocks. Two macroblocks take 1536 i16 values, or 3072 bytes.
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// Overrides ReadLines only to refuse it, as its plain sibling does, so callers must be ready for
// that answer at run time.
class COptDCTRGBInputFormatter_RGB_UCHAR : public CDCTInputFormatter {
 public:
  COptDCTRGBInputFormatter_RGB_UCHAR() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

class CBaseDCTRGBInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// The only class here spelled COPt; code that names it must keep the capital P.
class COPtDCTRGBInputFormatter_RGB_SHORT : public CDCTInputFormatter {
 public:
  COPtDCTRGBInputFormatter_RGB_SHORT() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// The component order decides whether the plain reader steps three or four units per pixel, and
// sourceChromaFormat must agree with it (2 or 4).
class CBaseDCTRGBInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

class COptDCTRGBInputFormatter_RGB_USHORT_10_6 : public CDCTInputFormatter {
 public:
  COptDCTRGBInputFormatter_RGB_USHORT_10_6() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// The plain reader limits R, G and B alike with the base's lumaMin and lumaMax, so these have to
// suit the studio scale that this format is converted to.
class CBaseDCTRGBInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  CBaseDCTRGBInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};

// As in the other RGB-domain classes, the accepted depth goes up to 16 and not 14.
class COptDCTRGBInputFormatter_RGB_USHORT_2_14 : public CDCTInputFormatter {
 public:
  COptDCTRGBInputFormatter_RGB_USHORT_2_14() = default;
  i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params) override;
  i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params) override;

 protected:
  i32 ValidateConfiguration() override;
};
