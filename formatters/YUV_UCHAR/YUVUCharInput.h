#pragma once
// Input readers of the YUV_UCHAR family (see YUVUCharInput.cpp).
#include "formatters/core/DCTInputFormatter.h"

namespace yuvuchar {

// Bit depths the readers scale without overflow: 8 to 15.
i32 ValidateInput(const Formatter& f);

template <bool Sse2>
i32 ReadMacroblocks(CDCTInputFormatter& f, const u8* src, i16* blocks, u32 count, const u32* params);
// Raster lines first to end - 1 into the planes.
template <bool Sse2>
i32 ReadLines(CDCTInputFormatter& f, const u8* src, u8* planes, u32 first, u32 end, const u32* params);

}  // namespace yuvuchar
