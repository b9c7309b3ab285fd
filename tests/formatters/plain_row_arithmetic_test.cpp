// Plain pixel arithmetic against models written from the formulas, on random
// samples: every rounding step, clamp and the truncating halving of the odd
// pixel's chroma products show on some pixel.
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"
#include "formatters/core/RGBColorMatrix.h"
#include "tests/formatters/RgbUShortTestSupport.h"
#include "tests/support/Rng.h"

namespace {

using namespace rgbushorttest;

// The plain RGB_USHORT_2_14 frame-store row: pairs on the 8-bit scale with
// the Q16 matrix; the odd pixel halves each chroma product toward zero.
TEST(PlainRowArithmetic, RGBUShort2_14FrameStoreRow) {
  constexpr u32 kWidth = 32;
  testsupport::Rng rng(5);
  for (u16 matrix = 1; matrix <= 8; ++matrix) {
    const i32* k = rgbmatrix::q16::ColorMatrixTable[rgbmatrix::Row(matrix)].k;
    auto f = Make<BaseOutputFormatter_RGB_USHORT_2_14, OptOutputFormatter_RGB_USHORT_2_14>(
        8, true, Info(k422, kWidth, 2, 8 * kWidth, 4, matrix));
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<u8> luma(kWidth), chroma(kWidth);
      for (auto& v : luma) v = static_cast<u8>(rng.Uniform(0, 255));
      for (auto& v : chroma) v = static_cast<u8>(rng.Uniform(0, 255));
      // Pixel 1 with matrix 7 (an odd Cr->G entry): one of the few odd pixels
      // where the halving's truncation toward zero moves G (a floor would
      // give 93 for 92).
      if (trial == 0) luma[1] = 100, chroma[0] = 226, chroma[1] = 98, chroma[2] = 226, chroma[3] = 97;
      GuardedBuffer<u8> out(8 * kWidth);
      FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
      ASSERT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
      auto word = [](i32 v) {
        return static_cast<i32>(static_cast<i16>(rgbushort::Word2_14Of8Bit(std::clamp(v, 0, 255))));
      };
      auto half = [](i32 c, i32 s) { return c * s / 2; };  // C++ division truncates toward zero
      for (u32 p = 0; p < kWidth / 2; ++p) {
        const u32 q = p + 1 < kWidth / 2 ? p + 1 : p;
        const i32 u = chroma[2 * p] - 128, v = chroma[2 * p + 1] - 128;
        const i32 su = u + chroma[2 * q] - 128, sv = v + chroma[2 * q + 1] - 128;
        const i32 y0 = luma[2 * p], y1 = luma[2 * p + 1];
        const Words even{0, word((k[0] * y0 + k[1] * u + k[2] * v + 32768) >> 16),
                         word((k[3] * y0 - k[4] * u - k[5] * v + 32768) >> 16),
                         word((k[6] * y0 + k[7] * u + k[8] * v + 32768) >> 16)};
        const Words odd{0, word((k[0] * y1 + half(k[1], su) + half(k[2], sv) + 32768) >> 16),
                        word((k[3] * y1 - half(k[4], su) - half(k[5], sv) + 32768) >> 16),
                        word((k[6] * y1 + half(k[7], su) + half(k[8], sv) + 32768) >> 16)};
        ASSERT_EQ(At<true>(out.data(), 2 * p), even) << "matrix " << matrix << " pixel " << 2 * p;
        ASSERT_EQ(At<true>(out.data(), 2 * p + 1), odd) << "matrix " << matrix << " pixel " << 2 * p + 1;
      }
    }
  }
}

// The plain RGB_SHORT macroblock pixel pair on its own chroma (no next
// pair): the 10-bit components of both pixels from the Q14 studio matrix,
// rounded, clamped to 0..1023, in the top ten bits of each word.
TEST(PlainRowArithmetic, RGBShortMacroblockPixelPair) {
  testsupport::Rng rng(9);
  const u16 positions[4] = {0, 1, 2, 3};
  for (u32 bt601 : {0u, 1u}) {
    const rgbmatrix::StudioMatrix& m = rgbmatrix::Studio(bt601);
    for (int trial = 0; trial < 2000; ++trial) {
      const u16 luma[2] = {static_cast<u16>(rng.Uniform(0, 16383)), static_cast<u16>(rng.Uniform(0, 16383))};
      const u16 cb = static_cast<u16>(rng.Uniform(0, 16383)), cr = static_cast<u16>(rng.Uniform(0, 16383));
      u16 out[8];
      ConvertPixelPairToRGB_SHORT(out, positions, luma, &cb, &cr, 0, bt601);
      const i32 db = (cb >> 4) - 512, dr = (cr >> 4) - 512;
      for (int k = 0; k < 2; ++k) {
        const i32 Y = 16384 * (luma[k] >> 4);
        const i32 want[3] = {std::clamp((Y + m.kR * dr + 8192) >> 14, 0, 1023),
                             std::clamp((Y - m.kGb * db - m.kGr * dr + 8192) >> 14, 0, 1023),
                             std::clamp((Y + m.kB * db + 8192) >> 14, 0, 1023)};
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out[4 * k + 1 + c] >> 6, want[c]) << "pixel " << k << " component " << c << " trial " << trial;
      }
    }
  }
}

}  // namespace
