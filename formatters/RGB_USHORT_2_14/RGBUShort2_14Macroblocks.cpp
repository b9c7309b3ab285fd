// Macroblocks of the RGB_USHORT_2_14 classes: the family's 2.14 words on the
// shared four-word macroblock bodies. The SSE2 RGB-domain class also
// refuses field orders it cannot place and lower blocks placed beside the
// upper ones, which would land on the next macroblock and past the last one.
//
// Chroma blocks at half the 4:2:2 rate (code 32: one sample per four
// pixels; code 8: one chroma line per two) are first widened to 4:2:2,
// every macroblock on a copy of its own (the caller's blocks are left as
// they are), at full resolution and under the block layouts whose four
// chroma blocks lie inside the macroblock (1, 2, 3, 8); other calls with
// these codes are refused.
#include <algorithm>
#include <array>

#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"

namespace mb = rgbushort::macroblocks;

namespace {

bool HalfRateChroma(const CDCTOutputFormatter& f) {
  return f.sourceChromaFormat == fmtcodes::kChroma420Alternate || f.sourceChromaFormat == fmtcodes::kChroma411;
}

using Macroblock = std::array<i16, 512>;

// Samples carry six fraction bits: q is a sample on the 8-bit grid, m the
// floor mean of two on it, both clamped to 0..255.
inline i16 Q(i32 s) { return static_cast<i16>(std::clamp(s >> 6, 0, 255) << 6); }
inline i16 M(i32 a, i32 b) { return static_cast<i16>(std::clamp((a + b) >> 7, 0, 255) << 6); }

// Widens the chroma blocks of one macroblock (full resolution): the four
// blocks from blockOrder[6], two per component (upper, lower).
void WidenChroma(Macroblock& mb, u32 code, u32 blockOrder6, bool splitRows) {
  const u32 base = 8 * blockOrder6;
  for (u32 comp = 0; comp < 2; ++comp) {
    i16* U = mb.data() + base + 128 * comp;
    i16* W = U + 64;
    std::array<i16, 64> S;
    std::copy_n(U, 64, S.begin());
    if (code == fmtcodes::kChroma411) {
      for (u32 r = 0; r < 8; ++r) {
        const i16* s = S.data() + 8 * r;
        i16* u = U + 8 * r;
        i16* w = W + 8 * r;
        for (u32 i = 0; i < 4; ++i) {
          u[2 * i] = Q(s[i]);
          w[2 * i] = Q(s[4 + i]);
          if (i < 3) u[2 * i + 1] = M(s[i], s[i + 1]), w[2 * i + 1] = M(s[4 + i], s[5 + i]);
        }
        u[7] = splitRows ? Q(s[3]) : M(s[3], s[4]);
        w[7] = Q(s[7]);
      }
      continue;
    }
    // Code 8: rows of the 16 from the 8 source rows; -1 - k: mean of
    // source rows k and k + 2.
    static constexpr int kFirst[16] = {0, 1, -1, -2, 2, 3, -3, -4, 4, 5, -5, -6, 6, 7, 6, 7};
    static constexpr int kSecond[16] = {0, 1, 0, 1, -1, -2, 2, 3, -3, -4, 4, 5, -5, -6, 6, 7};
    const int* plan = comp == 0 ? kFirst : kSecond;
    for (u32 row = 0; row < 16; ++row) {
      i16* out = (row < 8 ? U : W) + 8 * (row & 7);
      const int k = plan[row];
      for (u32 x = 0; x < 8; ++x) out[x] = k >= 0 ? Q(S[8 * k + x]) : M(S[8 * (-1 - k) + x], S[8 * (1 - k) + x]);
    }
  }
}

// The Y'CbCr bodies for half-rate chroma: each macroblock widened on a copy,
// then written as a call of its own.
template <class Body>
i32 WithWidenedChroma(CDCTOutputFormatter& f, const i16* blocks, u8* dest, u32 count, MacroblockFormatParams* params,
                      Body&& body) {
  const i32 rc = mb::Preamble(f, blocks, dest, params);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const u32 layout = f.blockLayout;
  if (f.resolution != fmtcodes::kResolutionFull || !(layout == 1 || layout == 2 || layout == 3 || layout == 8))
    return FORMATTER_OPERATION_NOTSUPPORTED;
  if (count == 0) return body(blocks, dest, 0u);
  Macroblock copy;
  for (u32 m = 0; m < count; ++m) {
    std::copy_n(blocks + 512 * std::size_t(m), 512, copy.begin());
    WidenChroma(copy, f.sourceChromaFormat, f.blockOrder[6], params->separateChromaHalves != 0);
    const i32 r = body(copy.data(), dest + 2 * std::size_t(m) * f.macroblockSamples, 1u);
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
  if (initialized != 0 && HalfRateChroma(*this))
    return WithWidenedChroma(*this, blocks, dest, macroblockCount, params, [&](const i16* b, u8* d, u32 n) {
      return mb::PlainYCbCr<mb::Family2_14>(*this, b, d, n, params);
    });
  return mb::PlainYCbCr<mb::Family2_14>(*this, blocks, dest, macroblockCount, params);
}

i32 OptOutputFormatter_RGB_USHORT_2_14::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                          MacroblockFormatParams* params) {
  if (initialized != 0 && HalfRateChroma(*this))
    return WithWidenedChroma(*this, blocks, dest, macroblockCount, params, [&](const i16* b, u8* d, u32 n) {
      return mb::SSE2YCbCr<mb::Family2_14>(*this, b, d, n, params);
    });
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
