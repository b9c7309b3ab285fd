// Frame-store rows of the RGB_SHORT classes through the shared RGB
// frame-store driver: the SSE2 class with the driver's SSE2 body, the plain
// class with its scalar twin, so that both classes deliver the same picture.
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_SHORT/RGBShortStore.h"
#include "formatters/core/RGBFrameStoreDriver.h"

i32 CBaseDCTOutputFormatter_RGB_SHORT::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                            u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return rgbframestore::FormatFrameStoreRowsModel<rgbshort::RGBShortStore>(*this, lumaRows, chromaRows, dest, fieldRows,
                                                                           rowInfo);
}

i32 COptDCTOutputFormatter_RGB_SHORT::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                           u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return rgbframestore::FormatFrameStoreRowsSSE2<rgbshort::RGBShortStore>(*this, lumaRows, chromaRows, dest, fieldRows,
                                                                          rowInfo);
}
