#include "formatters/core/ColorConversion.h"

void OptColorConversion::ConvertRows16(const u16* y, const u16* cb, const u16* cr, u16* outY, u16* outCb,
                                       u16* outCr) const {
  if (!y || !cb || !cr || !outY || !outCb || !outCr) return;
  const ColorConversionCoefficients& k = ColorConversionFor(colorSpace);
  for (u32 i = 0; i < width; i += 2) {
    const u32 c = i / 2;
    i32 y0 = y[i] & 0xFFF, y1 = y[i + 1] & 0xFFF, b = cb[c] & 0xFFF, r = cr[c] & 0xFFF;
    ConvertPixelPair(k, 512, 1023, y0, y1, b, r);
    outY[i] = static_cast<u16>(y0);
    outY[i + 1] = static_cast<u16>(y1);
    outCb[c] = static_cast<u16>(b);
    outCr[c] = static_cast<u16>(r);
  }
}

void OptColorConversion::ConvertRows8(const u8* y, const u8* cb, const u8* cr, u8* outY, u8* outCb,
                                      u8* outCr) const {
  if (!y || !cb || !cr || !outY || !outCb || !outCr) return;
  const ColorConversionCoefficients& k = ColorConversionFor(colorSpace);
  for (u32 i = 0; i < width; i += 2) {
    const u32 c = i / 2;
    i32 y0 = y[i], y1 = y[i + 1], b = cb[c], r = cr[c];
    ConvertPixelPair(k, 128, 255, y0, y1, b, r);
    outY[i] = static_cast<u8>(y0);
    outY[i + 1] = static_cast<u8>(y1);
    outCb[c] = static_cast<u8>(b);
    outCr[c] = static_cast<u8>(r);
  }
}

void OptColorConversion::ConvertMacroblocks(const i16*, i16*, u16, const MacroblockFormatParams*) const {}
