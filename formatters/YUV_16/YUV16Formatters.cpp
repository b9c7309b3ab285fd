/*
 * Binds the output and input formatter classes to the shared yuv16 routines that do the pixel
 * work. A method forwards its arguments with a family tag (k10_6, k2_14 or kFloat) and the object
 * itself, or answers a fixed code. Frame-store calls take one more step: the local helper checks
 * and gathers the arguments into a FrameStoreCall, then runs the row writer the class named.
 * Classes that convert hand their conversion object to InitWithConversion in Init and give it
 * again to the writers later, so Init has to come before formatting. The choice between plain and
 * SSE2 code is fixed by the class, not tested per call.
 */
#include "formatters/YUV_16/YUV16Formatters.h"

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/YUV_16/YUV16Input.h"
#include "formatters/YUV_16/YUV16Macroblocks.h"
#include "formatters/YUV_16/YUV16PlanarLines.h"
#include "formatters/YUV_16/YUV16TenBitIn.h"

namespace yuv16 {
namespace {

// Reads the formatter and the row record only: one object serves every
// worker of the output phase at once.
i32 FormatFrameStoreRows(const CDCTOutputFormatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest,
                         u32 fieldRows, const FormatterRowInfo_t* rowInfo, void (*body)(const FrameStoreCall&)) {
  // Lives on this call's stack, so workers that run at the same time on one formatter share no
  // working data through it. The formatter itself is reached by const reference only.
  FrameStoreCall call;
  // Four bytes a pixel in the 16-bit rasters, eight in the float one.
  const u32 bytesPerPixel = body == WriteRowsPlainFloat || body == WriteRowsSSE2Float ? 8 : 4;
  // Passes on the pixel size chosen from the writer's address: a row of 1920 pixels holds 7680
  // bytes in a 16-bit raster and 15360 in the float one. The test above names the float writers
  // one by one, so a further float writer must be added there, or its calls would be prepared with
  // 4 bytes a pixel.
  const i32 result = PrepareCall(f, lumaRows, chromaRows, dest, fieldRows, rowInfo, bytesPerPixel, call);
  // A refusal goes back to the caller unchanged and before the writer runs, so no writer ever sees
  // a half-filled call.
  if (result != FORMATTER_SUCCESSFUL) return result;
  // The writer returns nothing and so cannot report a failure; whatever has to be refused must be
  // refused by PrepareCall.
  body(call);
  return FORMATTER_SUCCESSFUL;
}

}  // namespace
}  // namespace yuv16

// The u64 argument has no name and goes no further, so its value has no effect. The same holds for
// the other block and frame-store methods below.
i32 CBaseDCTOutputFormatterYUV_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                              MacroblockFormatParams* params) {
  // The plain block writer gets no conversion object, only the formatter; the SSE2 one further
  // down takes the class's conversion as well.
  return yuv16::FormatMacroblocksPlain(yuv16::Family::k10_6, *this, blocks, dest, count, params);
}
// Does nothing and answers success, so a caller that invokes it on any of these classes can go on.
i32 CBaseDCTOutputFormatterYUV_USHORT_10_6::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 CBaseDCTOutputFormatterYUV_USHORT_10_6::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                              FormatterRowInfo_t*) {
  // No planar-line writer for this class: refused, never answered as done.
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
// Field and band details travel in rowInfo, while fieldRows counts the lines of this call alone.
i32 CBaseDCTOutputFormatterYUV_USHORT_10_6::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest,
                                                                 u64, u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // The yuv16 prefix is needed: inside the member the bare name would find the member itself and
  // hide the helper. The last argument is what ties this class to its sample layout and to plain
  // code.
  return yuv16::FormatFrameStoreRows(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, yuv16::WriteRowsPlain10_6);
}

i32 CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn::Init(const FormatterInfo_t* info) {
  // Sets up the ten-bit conversion object that FormatPlanarLines below hands to the line writer.
  // The flag is false only in the classes that work without line buffers.
  return InitWithConversion(info, conversion10BitIn, true);
}

// Gives the ten-bit class a working planar-line path where the 8-bit plain class above refuses.
// The rows still arrive as u8 pointers, although they carry ten-bit samples.
i32 CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                      u8* dest, u32 firstLine, u32 lineCount,
                                                                      FormatterRowInfo_t* rowInfo) {
  // The same routine serves the three families; the tag alone tells it which sample layout to
  // write, so a wrong tag would compile and give wrong output.
  return yuv16::FormatTenBitLinesPlain(yuv16::Family::k10_6, *this, conversion10BitIn, yRow, cbRow, crRow, dest,
                                       firstLine, lineCount, rowInfo);
}

i32 COptDCTOutputFormatterYUV_USHORT_10_6::Init(const FormatterInfo_t* info) {
  // This is the object that the block and planar-line methods of this class pass on, so both work
  // from one setup.
  return InitWithConversion(info, conversion, true);
}

i32 COptDCTOutputFormatterYUV_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                             MacroblockFormatParams* params) {
  // Unlike the plain call, this one includes the conversion object, which must have been set up by
  // Init by then.
  return yuv16::FormatMacroblocksSSE2(yuv16::Family::k10_6, *this, conversion, blocks, dest, count, params);
}
i32 COptDCTOutputFormatterYUV_USHORT_10_6::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 COptDCTOutputFormatterYUV_USHORT_10_6::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                             u32 firstLine, u32 lineCount,
                                                             FormatterRowInfo_t* rowInfo) {
  // Both firstLine and rowInfo are passed on, so the writer can place a call that starts partway
  // down the picture or belongs to one field.
  return yuv16::FormatPlanarLinesSSE2(yuv16::Family::k10_6, *this, conversion, yRow, cbRow, crRow, dest, firstLine,
                                      lineCount, rowInfo);
}
i32 COptDCTOutputFormatterYUV_USHORT_10_6::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                                u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // Conversion is not passed here: the frame-store path gets its settings from the formatter
  // through PrepareCall, not from the object that Init set up.
  return yuv16::FormatFrameStoreRows(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, yuv16::WriteRowsSSE2_10_6);
}

i32 COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn::Init(const FormatterInfo_t* info) {
  // The inherited block writers convert through the base class's object:
  // it takes the description too.
  conversion.SetFormatterInfo(info);
  // Two conversion objects are in use in this class: the one above for blocks and this one for
  // ten-bit lines. Dropping either setup would leave one of the two paths without its description.
  // Only this call's result is answered.
  return InitWithConversion(info, conversion10BitIn, false);  // works without line buffers
}

i32 COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                     u8* dest, u32 firstLine, u32 lineCount,
                                                                     FormatterRowInfo_t* rowInfo) {
  // Must be given conversion10BitIn, not the inherited conversion, which is there for the block
  // writers.
  return yuv16::FormatTenBitLinesSSE2(yuv16::Family::k10_6, *this, conversion10BitIn, yRow, cbRow, crRow, dest,
                                      firstLine, lineCount, rowInfo);
}

i32 CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                                  MacroblockFormatParams* params) {
  // The RGB classes use block writers of their own and pass no conversion object, only the
  // formatter.
  return yuv16::FormatRGBMacroblocksPlain(yuv16::Family::k10_6, *this, blocks, dest, count, params);
}

i32 COptDCTRGBOutputFormatter_YUV_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                                 MacroblockFormatParams* params) {
  return yuv16::FormatRGBMacroblocksSSE2(yuv16::Family::k10_6, *this, blocks, dest, count, params);
}

i32 CBaseDCTOutputFormatterYUV_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                              MacroblockFormatParams* params) {
  return yuv16::FormatMacroblocksPlain(yuv16::Family::k2_14, *this, blocks, dest, count, params);
}
i32 CBaseDCTOutputFormatterYUV_USHORT_2_14::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 CBaseDCTOutputFormatterYUV_USHORT_2_14::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                              u8* dest, u32, u32 lineCount, FormatterRowInfo_t*) {
  // Neither firstLine nor the row record reaches this writer, so it cannot learn from them where
  // the call starts or which field it holds. This differs from the SSE2 class of the same family,
  // which passes both.
  return yuv16::FormatPlanarLinesPlain2_14(*this, yRow, cbRow, crRow, dest, lineCount);
}
i32 CBaseDCTOutputFormatterYUV_USHORT_2_14::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest,
                                                                 u64, u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // A 16-bit writer, so the helper prepares the call with 4 bytes a pixel.
  return yuv16::FormatFrameStoreRows(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, yuv16::WriteRowsPlain2_14);
}

i32 CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, true);
}

i32 CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                      u8* dest, u32 firstLine, u32 lineCount,
                                                                      FormatterRowInfo_t* rowInfo) {
  return yuv16::FormatTenBitLinesPlain(yuv16::Family::k2_14, *this, conversion10BitIn, yRow, cbRow, crRow, dest,
                                       firstLine, lineCount, rowInfo);
}

i32 COptDCTOutputFormatterYUV_USHORT_2_14::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion, true);
}

i32 COptDCTOutputFormatterYUV_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                             MacroblockFormatParams* params) {
  return yuv16::FormatMacroblocksSSE2(yuv16::Family::k2_14, *this, conversion, blocks, dest, count, params);
}
i32 COptDCTOutputFormatterYUV_USHORT_2_14::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 COptDCTOutputFormatterYUV_USHORT_2_14::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                             u32 firstLine, u32 lineCount,
                                                             FormatterRowInfo_t* rowInfo) {
  return yuv16::FormatPlanarLinesSSE2(yuv16::Family::k2_14, *this, conversion, yRow, cbRow, crRow, dest, firstLine,
                                      lineCount, rowInfo);
}
i32 COptDCTOutputFormatterYUV_USHORT_2_14::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                                u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return yuv16::FormatFrameStoreRows(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, yuv16::WriteRowsSSE2_2_14);
}

i32 COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn::Init(const FormatterInfo_t* info) {
  // The inherited block writers convert through the base class's object:
  // it takes the description too.
  conversion.SetFormatterInfo(info);
  // Here the flag is true, while the SSE2 10_6 ten-bit class passes false; the two Init methods
  // are otherwise alike and should not be merged without keeping that difference.
  return InitWithConversion(info, conversion10BitIn, true);
}

i32 COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                     u8* dest, u32 firstLine, u32 lineCount,
                                                                     FormatterRowInfo_t* rowInfo) {
  return yuv16::FormatTenBitLinesSSE2(yuv16::Family::k2_14, *this, conversion10BitIn, yRow, cbRow, crRow, dest,
                                      firstLine, lineCount, rowInfo);
}

i32 CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                                 MacroblockFormatParams* params) {
  // The class name says SHORT, yet it uses the same family tag as the USHORT classes, so its
  // samples are written in the same layout.
  return yuv16::FormatRGBMacroblocksPlain(yuv16::Family::k2_14, *this, blocks, dest, count, params);
}

i32 COptDCTRGBOutputFormatter_YUV_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                                 MacroblockFormatParams* params) {
  return yuv16::FormatRGBMacroblocksSSE2(yuv16::Family::k2_14, *this, blocks, dest, count, params);
}

i32 CBaseDCTOutputFormatterYUV_FLOAT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                        MacroblockFormatParams* params) {
  return yuv16::FormatMacroblocksPlain(yuv16::Family::kFloat, *this, blocks, dest, count, params);
}
i32 CBaseDCTOutputFormatterYUV_FLOAT::Reserved() { return FORMATTER_SUCCESSFUL; }
i32 CBaseDCTOutputFormatterYUV_FLOAT::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                        FormatterRowInfo_t*) {
  // No planar-line writer for this class: refused, never answered as done.
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CBaseDCTOutputFormatterYUV_FLOAT::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                           u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // Being one of the two writers the helper compares against, this one makes it count 8 bytes a
  // pixel instead of 4.
  return yuv16::FormatFrameStoreRows(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, yuv16::WriteRowsPlainFloat);
}

i32 CBaseDCTOutputFormatterYUV_FLOAT_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, true);
}

i32 CBaseDCTOutputFormatterYUV_FLOAT_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                u8* dest, u32 firstLine, u32 lineCount,
                                                                FormatterRowInfo_t* rowInfo) {
  return yuv16::FormatTenBitLinesPlain(yuv16::Family::kFloat, *this, conversion10BitIn, yRow, cbRow, crRow, dest,
                                       firstLine, lineCount, rowInfo);
}

i32 COptDCTOutputFormatter_YUV_FLOAT::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion, false);  // works without line buffers
}

i32 COptDCTOutputFormatter_YUV_FLOAT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                        MacroblockFormatParams* params) {
  return yuv16::FormatMacroblocksSSE2(yuv16::Family::kFloat, *this, conversion, blocks, dest, count, params);
}
i32 COptDCTOutputFormatter_YUV_FLOAT::Reserved() { return FORMATTER_SUCCESSFUL; }
// The 10_6 and 2_14 SSE2 classes do write planar lines, so a caller cannot assume support from the
// SSE2 variant alone and must check the answer.
i32 COptDCTOutputFormatter_YUV_FLOAT::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                        FormatterRowInfo_t*) {
  // No planar-line writer for this class: refused, never answered as done.
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 COptDCTOutputFormatter_YUV_FLOAT::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                           u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return yuv16::FormatFrameStoreRows(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, yuv16::WriteRowsSSE2Float);
}

i32 COptDCTOutputFormatter_YUV_FLOAT_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                u8* dest, u32 firstLine, u32 lineCount,
                                                                FormatterRowInfo_t* rowInfo) {
  // Passes conversion, where the other ten-bit classes pass conversion10BitIn. No Init is defined
  // here for this class, so the object has to be set up by the Init it inherits.
  return yuv16::FormatTenBitLinesSSE2(yuv16::Family::kFloat, *this, conversion, yRow, cbRow, crRow, dest, firstLine,
                                      lineCount, rowInfo);
}

i32 CBaseDCTRGBOutputFormatter_YUV_FLOAT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                            MacroblockFormatParams* params) {
  return yuv16::FormatRGBMacroblocksPlain(yuv16::Family::kFloat, *this, blocks, dest, count, params);
}

i32 COptDCTRGBOutputFormatter_YUV_FLOAT::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 count,
                                                           MacroblockFormatParams* params) {
  return yuv16::FormatRGBMacroblocksSSE2(yuv16::Family::kFloat, *this, blocks, dest, count, params);
}

i32 CBaseDCTInputFormatter_YUV_USHORT_10_6::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 count,
                                                            const u32* params) {
  // The flag after the family is false in the CBase classes and true in the COpt ones; one routine
  // serves both, unlike the output side with its separately named functions.
  return yuv16::ReadMacroblocks(yuv16::Family::k10_6, false, *this, raster, blocks, count, params);
}
i32 CBaseDCTInputFormatter_YUV_USHORT_10_6::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine,
                                                      const u32* params) {
  // Takes a first and a last line, not a first line and a count as the output methods do, so
  // arguments cannot be carried over from one side to the other.
  return yuv16::ReadLines(yuv16::Family::k10_6, false, *this, raster, planes, firstLine, lastLine, params);
}

i32 COptDCTInputFormatter_YUV_USHORT_10_6::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 count,
                                                           const u32* params) {
  return yuv16::ReadMacroblocks(yuv16::Family::k10_6, true, *this, raster, blocks, count, params);
}
i32 COptDCTInputFormatter_YUV_USHORT_10_6::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine,
                                                     const u32* params) {
  return yuv16::ReadLines(yuv16::Family::k10_6, true, *this, raster, planes, firstLine, lastLine, params);
}

i32 CBaseInputFormatterYUV_Short_2_14::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 count,
                                                       const u32* params) {
  // Same family tag as the 2_14 output classes, so reading and writing name the same sample
  // layout.
  return yuv16::ReadMacroblocks(yuv16::Family::k2_14, false, *this, raster, blocks, count, params);
}
i32 CBaseInputFormatterYUV_Short_2_14::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine,
                                                 const u32* params) {
  return yuv16::ReadLines(yuv16::Family::k2_14, false, *this, raster, planes, firstLine, lastLine, params);
}

i32 COptInputFormatter_YUV_USHORT_2_14::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 count,
                                                        const u32* params) {
  return yuv16::ReadMacroblocks(yuv16::Family::k2_14, true, *this, raster, blocks, count, params);
}
i32 COptInputFormatter_YUV_USHORT_2_14::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine,
                                                  const u32* params) {
  return yuv16::ReadLines(yuv16::Family::k2_14, true, *this, raster, planes, firstLine, lastLine, params);
}

i32 CBaseDCTInputFormatter_YUV_FLOAT::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 count,
                                                      const u32* params) {
  return yuv16::ReadMacroblocks(yuv16::Family::kFloat, false, *this, raster, blocks, count, params);
}
i32 CBaseDCTInputFormatter_YUV_FLOAT::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine,
                                                const u32* params) {
  return yuv16::ReadLines(yuv16::Family::kFloat, false, *this, raster, planes, firstLine, lastLine, params);
}

i32 COptDCTInputFormatter_YUV_FLOAT::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 count, const u32* params) {
  return yuv16::ReadMacroblocks(yuv16::Family::kFloat, true, *this, raster, blocks, count, params);
}
i32 COptDCTInputFormatter_YUV_FLOAT::ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lastLine,
                                               const u32* params) {
  // Differs from the plain float reader only in the flag; both pass the line range and params
  // through unchanged and answer the routine's own code.
  return yuv16::ReadLines(yuv16::Family::kFloat, true, *this, raster, planes, firstLine, lastLine, params);
}
