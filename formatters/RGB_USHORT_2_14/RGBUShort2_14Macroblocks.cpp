// Macroblocks of the RGB_USHORT_2_14 classes: the family's 2.14 words on the
// shared four-word macroblock bodies. Chroma blocks at half the 4:2:2 rate
// (codes 8 and 32) are refused by the Y'CbCr classes: they have no pass
// that widens them. The SSE2 RGB-domain class also refuses field orders it
// cannot place and lower blocks placed beside the upper ones, which would
// land on the next macroblock and past the last one.
#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"

namespace mb = rgbushort::macroblocks;

namespace {

bool HalfRateChroma(const CDCTOutputFormatter& f) {
  return f.sourceChromaFormat == fmtcodes::kChroma420Alternate || f.sourceChromaFormat == fmtcodes::kChroma411;
}

bool KnownFieldOrder(u32 o) {
  using namespace fmtcodes;
  return IsInterleavedOrder(o) || IsFirstFieldFirstOrder(o) || IsSecondFieldFirstOrder(o) || IsFirstFieldOnlyOrder(o) ||
         IsSecondFieldOnlyOrder(o);
}

}  // namespace

void ConvertPixelPairToRGB_USHORT_2_14(u16* out, const u16* positions, const u16* y, const u16* cb, const u16* cr,
                                       u8 nextChroma, u32 rgbMatrix601) {
  mb::ConvertPixelPair<mb::Family2_14>(out, positions, y, cb, cr, nextChroma, rgbMatrix601);
}

i32 BaseOutputFormatter_RGB_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                           MacroblockFormatParams* params) {
  if (initialized != 0 && HalfRateChroma(*this)) return FORMATTER_OPERATION_NOTSUPPORTED;
  return mb::PlainYCbCr<mb::Family2_14>(*this, blocks, dest, macroblockCount, params);
}

i32 OptOutputFormatter_RGB_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                          MacroblockFormatParams* params) {
  if (initialized != 0 && HalfRateChroma(*this)) return FORMATTER_OPERATION_NOTSUPPORTED;
  return mb::SSE2YCbCr<mb::Family2_14>(*this, blocks, dest, macroblockCount, params);
}

i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                                  MacroblockFormatParams* params) {
  return mb::PlainRGB<mb::Family2_14>(*this, blocks, dest, macroblockCount, params);
}

i32 COptDCTRGBOutputFormatter_RGB_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                                 MacroblockFormatParams* params) {
  const i32 rc = mb::Preamble(*this, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  if (!KnownFieldOrder(bufferFieldOrder)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  if (params->sideBySide != 0) return FORMATTER_OPERATION_NOTSUPPORTED;
  return mb::SSE2RGB<mb::Family2_14>(*this, blocks, dest, macroblockCount, params);
}
