// Frame-store rows of the RGB_USHORT_10_6 classes through the shared RGB
// frame-store driver: the SSE2 class with the driver's SSE2 body, the plain
// class with its scalar twin, so that both classes deliver the same picture.
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortStore.h"
#include "formatters/core/RGBFrameStoreDriver.h"

i32 CBaseDCTOutputFormatter_RGB_USHORT_10_6::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest,
                                                                  u64, u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return rgbframestore::FormatFrameStoreRowsModel<rgbushort::RGBUShort10_6Store>(*this, lumaRows, chromaRows, dest,
                                                                                 fieldRows, rowInfo);
}

i32 COptDCTOutputFormatter_RGB_USHORT_10_6::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest,
                                                                 u64, u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  return rgbframestore::FormatFrameStoreRowsSSE2<rgbushort::RGBUShort10_6Store>(*this, lumaRows, chromaRows, dest,
                                                                                fieldRows, rowInfo);
}
