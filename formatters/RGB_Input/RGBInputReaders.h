#pragma once
// Reading bodies of the RGB input classes, plain and SSE2, one per raster
// format, so that each class's operation is a one-line call.
#include "formatters/RGB_Input/RGBInputCommon.h"

namespace rgbin {

i32 ReadMacroblocksPlain(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count, const u32* params);
i32 ReadLinesPlain(Raster r, CDCTInputFormatter& f, const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                   const u32* params);
i32 ReadRgbMacroblocksPlain(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count,
                            const u32* params);

i32 ReadMacroblocksSSE2(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count, const u32* params);
i32 ReadLinesSSE2(Raster r, CDCTInputFormatter& f, const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                  const u32* params);
i32 ReadRgbMacroblocksSSE2(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count,
                           const u32* params);

}  // namespace rgbin
