/*
 * Connects each RGB input formatter class to a reader in rgbin: an override adds the Raster tag of
 * its pixel format and passes the formatter itself along, so the reader works from the formatter's
 * own settings. CBase classes go to the Plain readers and COpt classes to the SSE2 ones. The
 * RGB-domain classes have no line reader and answer ReadLines with an error code. Beyond that
 * nothing is checked in the read calls here, and the reader's status comes back unchanged. Bit
 * depth is tested through ValidateConfiguration, and the plain readers test it again on each call.
 */
#include "formatters/RGB_Input/RGBInputFormatters.h"

#include "formatters/RGB_Input/RGBInputReaders.h"

using rgbin::Raster;

namespace {

// Turns a range test into a status code, so that every class in the family refuses a bad depth
// with the same answer.
i32 DepthCheck(bool ok) { return ok ? FORMATTER_SUCCESSFUL : FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE; }

}  // namespace

// The unnamed u64 is dropped. The reader gets *this by non-const reference and writes to it: the
// plain one sets samplesPerPixel to 4, so a read call changes the formatter and two calls on one
// object share that state.
i32 CBaseDCTInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                      const u32* params) {
  return rgbin::ReadMacroblocksPlain(Raster::UChar, *this, raster, blocks, macroblockCount, params);
}
// The value called lineCount arrives in the plain reader as endRow, the row to stop before, and
// not as a number of rows: 16 and 32 read rows 16 to 31, while 16 and 16 read nothing.
i32 CBaseDCTInputFormatter_RGB_UCHAR::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                                const u32* params) {
  return rgbin::ReadLinesPlain(Raster::UChar, *this, raster, planes, firstLine, lineCount, params);
}
// Depths 8 to 14 pass. Above that a matrix result can reach bit 15, and the plain reader's Clamp,
// which takes the value as signed, would turn a bright sample into the lower limit.
i32 CBaseDCTInputFormatter_RGB_UCHAR::ValidateConfiguration() { return DepthCheck(rgbin::YCbCrDepthOk(bitDepth)); }

// The choice of class is the choice of code path: no processor test is made here, so whoever
// creates a COpt object must know that SSE2 is present.
i32 COptDCTInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                     const u32* params) {
  return rgbin::ReadMacroblocksSSE2(Raster::UChar, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTInputFormatter_RGB_UCHAR::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                               const u32* params) {
  return rgbin::ReadLinesSSE2(Raster::UChar, *this, raster, planes, firstLine, lineCount, params);
}
i32 COptDCTInputFormatter_RGB_UCHAR::ValidateConfiguration() { return DepthCheck(rgbin::YCbCrDepthOk(bitDepth)); }

// The plain reader takes Short units as unsigned 16-bit words, 0 to 65535. A pixel is four units,
// so it fills 8 bytes here against 4 for UChar, and the raster must be aligned for 2-byte access.
i32 CBaseDCTInputFormatter_RGB_SHORT::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                      const u32* params) {
  return rgbin::ReadMacroblocksPlain(Raster::Short, *this, raster, blocks, macroblockCount, params);
}
// The plain line reader leaves out the level shift only when params[kNoLevelShift] is exactly 1;
// the macroblock reader does so for any nonzero value.
i32 CBaseDCTInputFormatter_RGB_SHORT::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                                const u32* params) {
  return rgbin::ReadLinesPlain(Raster::Short, *this, raster, planes, firstLine, lineCount, params);
}
i32 CBaseDCTInputFormatter_RGB_SHORT::ValidateConfiguration() { return DepthCheck(rgbin::YCbCrDepthOk(bitDepth)); }

i32 COptDCTInputFormatter_RGB_SHORT::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                     const u32* params) {
  return rgbin::ReadMacroblocksSSE2(Raster::Short, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTInputFormatter_RGB_SHORT::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                               const u32* params) {
  return rgbin::ReadLinesSSE2(Raster::Short, *this, raster, planes, firstLine, lineCount, params);
}
i32 COptDCTInputFormatter_RGB_SHORT::ValidateConfiguration() { return DepthCheck(rgbin::YCbCrDepthOk(bitDepth)); }

// With this tag the plain macroblock reader ignores params[kNoLevelShift] and subtracts half the
// range in all cases. It also asks BuildMbLayout for the other Cb block position, so the tag
// changes more than the unit conversion.
i32 CBaseDCTInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                            const u32* params) {
  return rgbin::ReadMacroblocksPlain(Raster::U10_6, *this, raster, blocks, macroblockCount, params);
}
i32 CBaseDCTInputFormatter_RGB_USHORT_10_6::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                                      const u32* params) {
  return rgbin::ReadLinesPlain(Raster::U10_6, *this, raster, planes, firstLine, lineCount, params);
}
i32 CBaseDCTInputFormatter_RGB_USHORT_10_6::ValidateConfiguration() {
  return DepthCheck(rgbin::YCbCrDepthOk(bitDepth));
}

i32 COptDCTInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                           const u32* params) {
  return rgbin::ReadMacroblocksSSE2(Raster::U10_6, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTInputFormatter_RGB_USHORT_10_6::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                                     const u32* params) {
  return rgbin::ReadLinesSSE2(Raster::U10_6, *this, raster, planes, firstLine, lineCount, params);
}
i32 COptDCTInputFormatter_RGB_USHORT_10_6::ValidateConfiguration() { return DepthCheck(rgbin::YCbCrDepthOk(bitDepth)); }

// This tag makes the plain reader take its units as signed, so components below zero reach the
// converter as negative numbers and not as very large ones.
i32 CBaseDCTInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                            const u32* params) {
  return rgbin::ReadMacroblocksPlain(Raster::U2_14, *this, raster, blocks, macroblockCount, params);
}
i32 CBaseDCTInputFormatter_RGB_USHORT_2_14::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                                      const u32* params) {
  return rgbin::ReadLinesPlain(Raster::U2_14, *this, raster, planes, firstLine, lineCount, params);
}
// bitDepth is the depth of the samples produced, not of the raster: 16-bit units with bitDepth 10
// pass, while bitDepth 16 is refused.
i32 CBaseDCTInputFormatter_RGB_USHORT_2_14::ValidateConfiguration() {
  return DepthCheck(rgbin::YCbCrDepthOk(bitDepth));
}

i32 COptDCTInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                           const u32* params) {
  return rgbin::ReadMacroblocksSSE2(Raster::U2_14, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTInputFormatter_RGB_USHORT_2_14::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount,
                                                     const u32* params) {
  return rgbin::ReadLinesSSE2(Raster::U2_14, *this, raster, planes, firstLine, lineCount, params);
}
i32 COptDCTInputFormatter_RGB_USHORT_2_14::ValidateConfiguration() { return DepthCheck(rgbin::YCbCrDepthOk(bitDepth)); }

// The plain RGB-domain reader takes three or four samples per pixel, as the component order says,
// and writes 768 samples per macroblock. It applies the level shift whatever params[kNoLevelShift]
// holds.
i32 CBaseDCTRGBInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                         const u32* params) {
  return rgbin::ReadRgbMacroblocksPlain(Raster::UChar, *this, raster, blocks, macroblockCount, params);
}
// Answers at once without looking at its arguments, so neither the planes nor the formatter
// change.
i32 CBaseDCTRGBInputFormatter_RGB_UCHAR::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CBaseDCTRGBInputFormatter_RGB_UCHAR::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

i32 COptDCTRGBInputFormatter_RGB_UCHAR::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                        const u32* params) {
  return rgbin::ReadRgbMacroblocksSSE2(Raster::UChar, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTRGBInputFormatter_RGB_UCHAR::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 COptDCTRGBInputFormatter_RGB_UCHAR::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

i32 CBaseDCTRGBInputFormatter_RGB_SHORT::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                         const u32* params) {
  return rgbin::ReadRgbMacroblocksPlain(Raster::Short, *this, raster, blocks, macroblockCount, params);
}
i32 CBaseDCTRGBInputFormatter_RGB_SHORT::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CBaseDCTRGBInputFormatter_RGB_SHORT::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

// The capital P in COPt belongs to the class name as the header declares it; its siblings are
// spelled COpt, so a search by prefix misses this one.
i32 COPtDCTRGBInputFormatter_RGB_SHORT::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                        const u32* params) {
  return rgbin::ReadRgbMacroblocksSSE2(Raster::Short, *this, raster, blocks, macroblockCount, params);
}
i32 COPtDCTRGBInputFormatter_RGB_SHORT::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 COPtDCTRGBInputFormatter_RGB_SHORT::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

// The plain reader rounds 10.6 words to the working depth: at 10 bits it computes (v + 32) >> 6,
// so 65535 gives 1024, and the later limit to lumaMax brings it back into range.
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                               const u32* params) {
  return rgbin::ReadRgbMacroblocksPlain(Raster::U10_6, *this, raster, blocks, macroblockCount, params);
}
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_10_6::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

i32 COptDCTRGBInputFormatter_RGB_USHORT_10_6::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                              const u32* params) {
  return rgbin::ReadRgbMacroblocksSSE2(Raster::U10_6, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTRGBInputFormatter_RGB_USHORT_10_6::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 COptDCTRGBInputFormatter_RGB_USHORT_10_6::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

// Here the plain reader also moves the samples to the studio scale: at 10 bits the word 0 becomes
// 64 and 16384 becomes 940, where the other formats keep black at 0 before the limits are applied.
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                               const u32* params) {
  return rgbin::ReadRgbMacroblocksPlain(Raster::U2_14, *this, raster, blocks, macroblockCount, params);
}
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CBaseDCTRGBInputFormatter_RGB_USHORT_2_14::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}

i32 COptDCTRGBInputFormatter_RGB_USHORT_2_14::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                              const u32* params) {
  return rgbin::ReadRgbMacroblocksSSE2(Raster::U2_14, *this, raster, blocks, macroblockCount, params);
}
i32 COptDCTRGBInputFormatter_RGB_USHORT_2_14::ReadLines(const u8*, u8*, u32, u32, const u32*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
// Same range as the plain sibling, so one configuration is accepted or refused alike by both.
i32 COptDCTRGBInputFormatter_RGB_USHORT_2_14::ValidateConfiguration() {
  return DepthCheck(rgbin::RgbDomainDepthOk(bitDepth));
}
