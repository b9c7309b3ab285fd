/*
 * Connects the virtual slots of the 8-bit 4:2:2 formatter classes to the yuvuchar functions that
 * do the pixel work. Each output class with a conversion member gives it to InitWithConversion in
 * Init; the format calls then pass the formatter itself on, so the worker functions take their
 * settings from it. Plain and SSE2 classes differ in the function they name or in its bool
 * template argument. Frame-store rows take two steps, a prepare that can fail and a writer that
 * cannot report failure.
 */
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"

#include <utility>

#include "formatters/YUV_UCHAR/YUVUCharFrameStore.h"
#include "formatters/YUV_UCHAR/YUVUCharInput.h"
#include "formatters/YUV_UCHAR/YUVUCharMacroblocks.h"
#include "formatters/YUV_UCHAR/YUVUCharPlanar.h"

// The last argument is true here and false in the 10-bit-input classes, which can do without the
// line buffers.
i32 CBaseDCTOutputFormatter_YUV_UCHAR::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion, true);
}

i32 CBaseDCTOutputFormatter_YUV_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                         MacroblockFormatParams* params) {
  // The plain path passes null where the SSE2 class passes the address of its optConversion. The
  // unnamed u64 argument is dropped.
  return yuvuchar::FormatMacroblocksYCbCr<false>(*this, nullptr, blocks, dest, macroblockCount, params);
}
i32 CBaseDCTOutputFormatter_YUV_UCHAR::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 CBaseDCTOutputFormatter_YUV_UCHAR::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                         u32 firstLine, u32 lineCount, FormatterRowInfo_t*) {
  // The row record is not passed on, so its content, or a null, makes no difference here; the SSE2
  // and 10-bit versions do hand it over.
  return yuvuchar::FormatPlanarLines8Plain(*this, yRow, cbRow, crRow, dest, firstLine, lineCount);
}
// Reads the formatter and the row record only: one object serves every
// worker of the output phase at once.
i32 CBaseDCTOutputFormatter_YUV_UCHAR::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                            u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // The record is a local of this call, so workers running in parallel on one formatter do not
  // share it.
  yuvuchar::FrameStoreCall call;
  // as_const offers the formatter as const, so a PrepareCall that wanted to change it would not
  // compile. That keeps the object shareable between workers.
  const i32 result = yuvuchar::PrepareCall(std::as_const(*this), lumaRows, chromaRows, dest, fieldRows, rowInfo, call);
  if (result != FORMATTER_SUCCESSFUL) return result;
  yuvuchar::WriteFrameStoreRowsPlain(call);
  return FORMATTER_SUCCESSFUL;
}

i32 CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, false);  // works without line buffers
}

// The planes are 16-bit words; the slot's byte pointers carry them.
i32 CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                 u8* dest, u32 firstLine, u32 lineCount,
                                                                 FormatterRowInfo_t* rowInfo) {
  // The casts change the pointer type only, no sample is copied, so each row has to start at an
  // address aligned for u16.
  return yuvuchar::FormatPlanarLines10Plain(*this, reinterpret_cast<const u16*>(yRow),
                                            reinterpret_cast<const u16*>(cbRow), reinterpret_cast<const u16*>(crRow),
                                            dest, firstLine, lineCount, rowInfo);
}

i32 CBaseDCTRGBOutputFormatter_YUV_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                            MacroblockFormatParams* params) {
  // No conversion object goes along: the RGB classes declare none of their own and the worker gets
  // just the formatter.
  return yuvuchar::FormatMacroblocksRGB<false>(*this, blocks, dest, macroblockCount, params);
}

i32 COptDCTOutputFormatter_YUV_UCHAR::Init(const FormatterInfo_t* info) {
  // Replaces the plain Init without calling it: optConversion is passed instead of the inherited
  // conversion member.
  return InitWithConversion(info, optConversion, true);
}

i32 COptDCTOutputFormatter_YUV_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                        MacroblockFormatParams* params) {
  // The true argument selects the SSE2 variant, which also receives the conversion object that
  // Init passed on.
  return yuvuchar::FormatMacroblocksYCbCr<true>(*this, &optConversion, blocks, dest, macroblockCount, params);
}
i32 COptDCTOutputFormatter_YUV_UCHAR::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 COptDCTOutputFormatter_YUV_UCHAR::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                        u32 firstLine, u32 lineCount, FormatterRowInfo_t* rowInfo) {
  // Unlike the plain version this one forwards rowInfo, so a caller has to supply the record by
  // the rules of FormatPlanarLines8SSE2.
  return yuvuchar::FormatPlanarLines8SSE2(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo);
}
i32 COptDCTOutputFormatter_YUV_UCHAR::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                           u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  yuvuchar::FrameStoreCall call;
  // Same preparation as the plain class, so both refuse the same calls with the same codes; only
  // the writer after it differs.
  const i32 result = yuvuchar::PrepareCall(std::as_const(*this), lumaRows, chromaRows, dest, fieldRows, rowInfo, call);
  if (result != FORMATTER_SUCCESSFUL) return result;
  yuvuchar::WriteFrameStoreRowsSSE2(call);
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatter_YUV_UCHAR_10BitIn::Init(const FormatterInfo_t* info) {
  // Passes this class's own member, neither of the two conversion objects inherited from the 8-bit
  // classes.
  return InitWithConversion(info, conversion10BitIn, false);  // works without line buffers
}

i32 COptDCTOutputFormatter_YUV_UCHAR_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                u8* dest, u32 firstLine, u32 lineCount,
                                                                FormatterRowInfo_t* rowInfo) {
  // Same reinterpretation as in the plain 10-bit class: the byte pointers must really address
  // 16-bit words.
  return yuvuchar::FormatPlanarLines10SSE2(*this, reinterpret_cast<const u16*>(yRow),
                                           reinterpret_cast<const u16*>(cbRow), reinterpret_cast<const u16*>(crRow),
                                           dest, firstLine, lineCount, rowInfo);
}

i32 COptDCTRGBOutputFormatter_YUV_UCHAR::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                           MacroblockFormatParams* params) {
  // Differs from the plain RGB class in the template argument alone, so a change to the arguments
  // belongs in both.
  return yuvuchar::FormatMacroblocksRGB<true>(*this, blocks, dest, macroblockCount, params);
}

i32 CBaseDCTInputFormatter_YUV_UCHAR::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                      const u32* params) {
  // The reader's status is returned unchanged, here and in the other three read methods; these
  // wrappers add no checks of their own.
  return yuvuchar::ReadMacroblocks<false>(*this, raster, blocks, macroblockCount, params);
}
i32 CBaseDCTInputFormatter_YUV_UCHAR::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 endLine,
                                                const u32* params) {
  return yuvuchar::ReadLines<false>(*this, raster, planes, firstLine, endLine, params);
}
// The SSE2 input class does not override this, so both input classes accept the same
// configurations.
i32 CBaseDCTInputFormatter_YUV_UCHAR::ValidateConfiguration() { return yuvuchar::ValidateInput(*this); }

i32 COptDCTInputFormatter_YUV_UCHAR::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                     const u32* params) {
  return yuvuchar::ReadMacroblocks<true>(*this, raster, blocks, macroblockCount, params);
}
i32 COptDCTInputFormatter_YUV_UCHAR::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 endLine,
                                               const u32* params) {
  return yuvuchar::ReadLines<true>(*this, raster, planes, firstLine, endLine, params);
}
