// Macroblocks of the RGB_USHORT_2_14 classes: the family's 2.14 words on the
// shared four-word macroblock bodies. The SSE2 RGB-domain class also
// refuses field orders it cannot place and lower blocks placed beside the
// upper ones, which would land on the next macroblock and past the last one.
//
// Chroma blocks at half the 4:2:2 rate are first widened to 4:2:2, every
// macroblock on a copy of its own (the caller's blocks are left as they
// are; HalfRateChroma.h); calls whose chroma blocks cannot be widened
// inside the macroblock are refused.
#include <cstddef>

#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/HalfRateChroma.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"

namespace mb = rgbushort::macroblocks;

namespace {

// The Y'CbCr bodies for half-rate chroma: each macroblock widened on a copy,
// then written as a call of its own.
template <class Widen, class Body>
i32 WithWidenedChroma(CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count, MacroblockFormatParams* params,
                      Widen&& widen, Body&& body) {
  const i32 rc = mb::Preamble(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  rgbushort2_14::ChromaBlocks chroma;
  if (!rgbushort2_14::HalfRateChromaBlocks(f, chroma)) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (count == 0) return body(blocks, dest, 0u);
  alignas(16) i16 copy[512];
  for (u32 m = 0; m < count; ++m) {
    widen(chroma, params->separateChromaHalves != 0, blocks + 512 * std::size_t(m), copy);
    const i32 r = body(copy, dest + 2 * std::size_t(m) * f.macroblockSamples, 1u);
    if (r != FORMATTER_SUCCESSFUL) return r;
  }
  return FORMATTER_SUCCESSFUL;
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
  if (initialized != 0 && rgbushort2_14::HalfRateChroma(sourceChromaFormat)) {
    auto widen = [&](const rgbushort2_14::ChromaBlocks& c, bool split, const i16* in, i16* out) {
      rgbushort2_14::WidenHalfRateChroma(*this, c, split, chromareshape::Rounding::kClip, in, out);
    };
    return WithWidenedChroma(*this, blocks, dest, macroblockCount, params, widen, [&](const i16* b, u8* d, u32 n) {
      return mb::PlainYCbCr<mb::Family2_14>(*this, b, d, n, params);
    });
  }
  return mb::PlainYCbCr<mb::Family2_14>(*this, blocks, dest, macroblockCount, params);
}

// Reduced sizes go to the SSE2 body, which refuses them.
i32 OptOutputFormatter_RGB_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                          MacroblockFormatParams* params) {
  if (initialized != 0 && rgbushort2_14::HalfRateChroma(sourceChromaFormat) &&
      resolution == fmtcodes::kResolutionFull) {
    auto widen = [&](const rgbushort2_14::ChromaBlocks& c, bool split, const i16* in, i16* out) {
      rgbushort2_14::WidenHalfRateChromaSSE2(*this, c, split, in, out);
    };
    return WithWidenedChroma(*this, blocks, dest, macroblockCount, params, widen, [&](const i16* b, u8* d, u32 n) {
      return mb::SSE2YCbCr<mb::Family2_14>(*this, b, d, n, params);
    });
  }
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
