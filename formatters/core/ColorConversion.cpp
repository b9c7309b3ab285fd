/*
 * Runs one 4:2:2 row of 10-bit samples through the shared scalar step, two lumas and their chroma
 * pair at a time, towards the target in colorSpace.
 */
#include "formatters/core/ColorConversion.h"

void BaseColorConversion::Reserved() {}

i32 BaseColorConversion::ConvertYCbCrRows(const u16* y, const u16* cb, const u16* cr, u16* outY, u16* outCb,
                                          u16* outCr) const {
  if (!y || !cb || !cr || !outY || !outCb || !outCr) return 1;
  const ColorConversionCoefficients& k = ColorConversionFor(colorSpace);
  for (u32 i = 0; i < width; i += 2) {
    const u32 c = i / 2;
    // All four samples are loaded before any store, so outputs may overwrite inputs.
    i32 y0 = y[i] & 0xFFF, y1 = y[i + 1] & 0xFFF, b = cb[c] & 0xFFF, r = cr[c] & 0xFFF;
    ConvertPixelPair(k, 512, 1023, y0, y1, b, r);
    outY[i] = static_cast<u16>(y0);
    outY[i + 1] = static_cast<u16>(y1);
    outCb[c] = static_cast<u16>(b);
    outCr[c] = static_cast<u16>(r);
  }
  return 0;
}
