#pragma once
// Macroblock writers of the YUV_UCHAR family (see YUVUCharMacroblocks.cpp).
// They read the formatter and write only the raster: safe on several
// threads at once for disjoint destinations.
#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace yuvuchar {

// Y'CbCr macroblocks of 8 blocks. The SSE2 form (Sse2 true) limits every
// byte to 1..254 and applies the colour step through conversion when
// convert601709 is set.
template <bool Sse2>
i32 FormatMacroblocksYCbCr(const CDCTOutputFormatter& f, const OptColorConversion* conversion, const i16* blocks,
                           u8* dest, u32 count, const MacroblockFormatParams* params);

// R, G, B macroblocks of 12 blocks through the rgbMatrix601 matrix.
template <bool Sse2>
i32 FormatMacroblocksRGB(const CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count,
                         const MacroblockFormatParams* params);

}  // namespace yuvuchar
