// Macroblocks of the RGB_USHORT_10_6 classes: the family's words on the
// shared four-word macroblock bodies.
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"

namespace mb = rgbushort::macroblocks;

// A free function with no formatter object behind it, so the word order and matrix choice arrive
// as arguments. With nextChroma 0 the pair is its own partner, and the second pixel keeps its
// chroma unchanged.
void ConvertPixelPairToRGB_USHORT_10_6(u16* out, const u16* positions, const u16* y, const u16* cb, const u16* cr,
                                       u8 nextChroma, u32 rgbMatrix601) {
  mb::ConvertPixelPair<mb::Family10_6>(out, positions, y, cb, cr, nextChroma, rgbMatrix601);
}

// The unnamed u64 is ignored. The _10BitIn subclass overrides only the planar lines, so its
// macroblocks run through here too.
i32 CBaseDCTOutputFormatter_RGB_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                               MacroblockFormatParams* params) {
  return mb::PlainYCbCr<mb::Family10_6>(*this, blocks, dest, macroblockCount, params);
}

// Nothing here checks the processor; the choice of class decides that the SSE2 body runs, so SSE2
// must be present before this is called.
i32 COptDCTOutputFormatter_RGB_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                              MacroblockFormatParams* params) {
  return mb::SSE2YCbCr<mb::Family10_6>(*this, blocks, dest, macroblockCount, params);
}

i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                                  MacroblockFormatParams* params) {
  return mb::PlainRGB<mb::Family10_6>(*this, blocks, dest, macroblockCount, params);
}

// Uses the same Family10_6 argument as the other four functions, so a change to that type reaches
// the pixel-pair helper and both the plain and SSE2 classes.
i32 COptDCTRGBOutputFormatter_RGB_USHORT_10_6::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                                 MacroblockFormatParams* params) {
  return mb::SSE2RGB<mb::Family10_6>(*this, blocks, dest, macroblockCount, params);
}
