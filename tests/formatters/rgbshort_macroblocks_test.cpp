// RGB_SHORT macroblocks: worked pixels of both classes (one 16-bit pixel
// format, alpha 0xFFFF), the chroma mean at pair and row ends, clamped
// samples, the refused calls, and both classes writing the same pixels of
// the raster for frame and field macroblocks in guarded buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "tests/formatters/FourWordMacroblockRig.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using namespace fourwordmb;

// The factory's class for component type 16 under RGB: SSE2, or plain.
std::unique_ptr<CDCTOutputFormatter> Make(bool plain, const FormatterInfo_t& info) {
  auto f = fourwordmb::Make(plain, false, info, 16);
  if (plain)
    EXPECT_NE(dynamic_cast<CBaseDCTOutputFormatter_RGB_SHORT*>(f.get()), nullptr);
  else
    EXPECT_NE(dynamic_cast<COptDCTOutputFormatter_RGB_SHORT*>(f.get()), nullptr);
  return f;
}

TEST(RGBShortMacroblocks, WorkedPixels) {
  struct Case {
    bool plain;
    u32 order, matrix601;
    i16 y, cb, cr;  // 8-bit values
    Pixel pixel;
  } cases[] = {
      // 10-bit results widened to 16 bits by repeating their top bits.
      {true, 4, 1, 128, 128, 128, {0xFFFF, 32800, 32800, 32800}},
      {true, 4, 1, 235, 128, 128, {0xFFFF, 60218, 60218, 60218}},
      {true, 4, 0, 16, 128, 128, {0xFFFF, 4100, 4100, 4100}},
      {true, 4, 1, 255, 128, 128, {0xFFFF, 65343, 65343, 65343}},
      {true, 4, 1, 81, 90, 240, {0xFFFF, 60090, 3971, 3907}},
      {true, 8, 1, 81, 90, 240, {3907, 3971, 60090, 0xFFFF}},
      {true, 2, 1, 81, 90, 240, {3907, 3971, 60090, 0xFFFF}},
      // 16-bit results widened by v + (v >> 8).
      {false, 4, 1, 128, 128, 128, {0xFFFF, 32896, 32896, 32896}},
      {false, 4, 1, 235, 128, 128, {0xFFFF, 60395, 60395, 60395}},
      {false, 4, 0, 16, 128, 128, {0xFFFF, 4112, 4112, 4112}},
      {false, 4, 1, 255, 128, 128, {0xFFFF, 65535, 65535, 65535}},
      {false, 4, 1, 81, 90, 240, {0xFFFF, 60272, 4006, 3898}},
      {false, 8, 1, 81, 90, 240, {3898, 4006, 60272, 0xFFFF}},
  };
  for (const Case& c : cases) {
    auto f = Make(c.plain, Info(c.order, c.matrix601));
    Raster r;
    ASSERT_EQ(Format(*f, Uniform(2, 64 * c.y, 64 * c.cb, 64 * c.cr), r, 2), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(r.bytes));
    for (u32 line : {0u, 7u, 8u, 15u})
      for (u32 x : {0u, 1u, 7u, 8u, 15u, 16u, 31u})
        ASSERT_EQ(r.At(x, line), c.pixel) << (c.plain ? "plain" : "sse2") << " y " << c.y << " at " << x << "," << line;
    EXPECT_EQ(r.At(0, 16)[0], kFillWord) << "one macroblock row only";
  }
}

// The plain odd pixel takes the rounded mean of the 10-bit chroma: Cb 400
// and 401 mean 401 (G 137), the floor would give 400 (G 138).
TEST(RGBShortMacroblocks, PlainOddPixelRoundsTheChromaMean) {
  auto f = Make(true, Info(4, 1));
  std::vector<i16> b = Uniform(1, 1600, 6400, 8192);
  b[256 + 1] = 6416;  // Cb of pair 1, row 0
  Raster r;
  ASSERT_EQ(Format(*f, b, r, 1), FORMATTER_SUCCESSFUL);
  EXPECT_EQ(r.At(1, 0), (Pixel{0xFFFF, 6406, 8776, 0}));
}

// A negative sample is black and a sample past 14 bits white, in both.
TEST(RGBShortMacroblocks, SamplesAreClamped) {
  for (bool plain : {true, false}) {
    auto f = Make(plain, Info(4, 1));
    Raster low, high;
    ASSERT_EQ(Format(*f, Uniform(1, -64, 8192, 8192), low, 1), FORMATTER_SUCCESSFUL);
    ASSERT_EQ(Format(*f, Uniform(1, 20000, 8192, 8192), high, 1), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(low.At(3, 3), (Pixel{0xFFFF, 0, 0, 0})) << plain;
    EXPECT_GE(high.At(3, 3)[1], 65280) << plain;
  }
}

// An odd pixel means its chroma with the next pair's; the row's last pixel
// (15) keeps its own pair's.
TEST(RGBShortMacroblocks, ChromaMeanStopsAtTheRowEnd) {
  for (bool plain : {true, false}) {
    auto f = Make(plain, Info(4, 1));
    std::vector<i16> b = Uniform(1, 64 * 120, 64 * 128, 64 * 128);
    for (u32 row = 0; row < 8; ++row) b[384 + 8 * row + 7] = 64 * 240;  // Cr pair 7 of every row
    for (u32 row = 0; row < 8; ++row) b[448 + 8 * row + 7] = 64 * 240;
    Raster r;
    ASSERT_EQ(Format(*f, b, r, 1), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(r.At(15, 2), r.At(14, 2)) << plain;
    EXPECT_NE(r.At(13, 2), r.At(12, 2)) << plain;
    EXPECT_EQ(r.At(12, 2), r.At(0, 2)) << plain;
    EXPECT_GT(r.At(13, 2)[1], r.At(12, 2)[1]);
    EXPECT_LT(r.At(13, 2)[1], r.At(14, 2)[1]);
  }
}

TEST(RGBShortMacroblocks, RefusedCalls) {
  const std::vector<i16> b = Uniform(1, 8192, 8192, 8192);
  for (bool plain : {true, false}) {
    DCTFactory factory{};
    factory.Init();
    factory.SetUseBase(plain ? 1 : 0);
    std::unique_ptr<CDCTOutputFormatter> raw(factory.CreateOutputFormatter(16, 1, 0, 2));
    Raster r;
    MacroblockFormatParams params;
    EXPECT_EQ(raw->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, &params), FORMATTER_ERROR_NO_INITIALIZATION);
    auto f = Make(plain, Info(4, 1));
    EXPECT_EQ(f->FormatMacroblocks(nullptr, r.bytes.data(), 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(b.data(), nullptr, 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(r.At(0, 0)[0], kFillWord);
  }
  // The SSE2 class has neither reduced resolutions nor other word orders.
  Raster r;
  EXPECT_EQ(Format(*Make(false, Info(4, 1, 16, 2)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
  EXPECT_EQ(Format(*Make(false, Info(2, 1)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
  EXPECT_EQ(r.At(0, 0)[0], kFillWord);
  // The plain class writes reduced resolution where the layout has one.
  EXPECT_EQ(Format(*Make(true, Info(4, 1, 16, 2)), b, r, 1), FORMATTER_SUCCESSFUL);
  EXPECT_EQ(r.At(0, 0), (Pixel{0xFFFF, 32800, 32800, 32800}));
  EXPECT_EQ(r.At(8, 0)[0], kFillWord) << "8 pixels a row at half resolution";
}

// The plain class at half and quarter size: single-field orders decimate and
// stay inside the reduced macroblocks; the other orders would write full-size
// macroblocks over the next one and past the last: refused.
TEST(RGBShortMacroblocks, ReducedSizesOnlyWhereTheGeometryDecimates) {
  for (u32 res : {2u, 4u})
    for (u32 order : {1u, 4u, 8u, 16u, 32u}) {
      SCOPED_TRACE(testing::Message() << "res " << res << " order " << order);
      auto f = Make(true, Info(4, 1, order, res));
      Raster r;
      const bool single = order == 16 || order == 32;
      ASSERT_EQ(Format(*f, Uniform(2, 8192, 8192, 8192), r, 2),
                single ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED);
      EXPECT_TRUE(GuardsIntact(r.bytes));
      ExpectTwoReducedMacroblocks(r, res, single);
    }
}

// 4:1:1 chroma (code 32) is widened on a copy of the blocks before the walk:
// the picture equals that of the same blocks widened by hand given as
// 4:2:2, with the left block's last sample the mean across the halves or,
// with separateChromaHalves, a repeat; the caller's blocks stay as they are.
TEST(RGBShortMacroblocks, FourOneOneChromaIsWidenedFirst) {
  for (bool plain : {true, false})
    for (u32 apart : {0u, 1u}) {
      std::vector<i16> b = Uniform(1, 64 * 120, 64 * 128, 64 * 128);
      auto f = Make(plain, Info(4, 1, 1, 1, 32));
      const u32 cr = 8u * f->blockOrder[6];
      for (u32 row = 0; row < 8; ++row)
        for (u32 j = 0; j < 8; ++j) b[cr + 8 * row + j] = static_cast<i16>(64 * (60 + 20 * j) + 5);
      const std::vector<i16> original = b;
      auto c = [&](i32 x) { return static_cast<i16>(plain ? std::clamp(x >> 6, 0, 255) * 64 : x & ~63); };
      auto a = [&](i32 x, i32 y) {
        return static_cast<i16>(plain ? std::clamp((x + y) >> 7, 0, 255) * 64 : ((x + y + 1) >> 1) & ~63);
      };
      std::vector<i16> widened = b;
      const u32 crLow = 8u * f->blockOrder[7];
      for (u32 row = 0; row < 8; ++row) {
        const i16* x = original.data() + cr + 8 * row;
        i16* l = widened.data() + cr + 8 * row;
        i16* h = widened.data() + crLow + 8 * row;
        for (int j = 0; j < 4; ++j) {
          l[2 * j] = c(x[j]), h[2 * j] = c(x[4 + j]);
          l[2 * j + 1] = j < 3 ? a(x[j], x[j + 1]) : apart ? c(x[3]) : a(x[3], x[4]);
          h[2 * j + 1] = j < 3 ? a(x[4 + j], x[5 + j]) : c(x[7]);
        }
      }
      // Cb is widened too: neutral stays neutral.
      Raster r, want;
      MacroblockFormatParams params;
      params.separateChromaHalves = apart;
      ASSERT_EQ(f->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(b, original) << "the caller's blocks were written";
      auto g = Make(plain, Info(4, 1));
      ASSERT_EQ(Format(*g, widened, want, 1), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(r.bytes.ToVector(), want.bytes.ToVector()) << (plain ? "plain" : "sse2") << " apart " << apart;
    }
}

// Both classes write the same pixels of the raster, with colours a few
// 10-bit steps apart at most, for frame and field macroblocks in the field
// orders that place them differently.
TEST(RGBShortMacroblocks, BothClassesPlaceEveryRowAlike) {
  testsupport::Rng rng(2305);
  std::vector<i16> b(512 * 2);
  for (auto& s : b) s = static_cast<i16>(64 * rng.Uniform(16, 235));
  for (u32 fieldOrder : {1u, 2u, 4u, 8u, 16u})
    for (u32 fieldMode : {0u, 1u}) {
      Raster r[2];
      for (bool plain : {true, false}) {
        auto f = Make(plain, Info(8, 0, fieldOrder));
        ASSERT_EQ(Format(*f, b, r[plain ? 0 : 1], 2, fieldMode), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(r[plain ? 0 : 1].bytes));
      }
      u32 written = 0;
      for (u32 line = 0; line < kHeight; ++line)
        for (u32 x = 0; x < kWidth; ++x) {
          const Pixel p = r[0].At(x, line), s = r[1].At(x, line);
          ASSERT_EQ(p[3] == kFillWord, s[3] == kFillWord) << "order " << fieldOrder << " at " << x << "," << line;
          if (p[3] == kFillWord) continue;
          ++written;
          for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], s[i], 4 * 64) << x << "," << line;
        }
      // Two macroblocks of 16 x 16 pixels, each on a line of its own except
      // in the one-field order, whose placement of field macroblocks overlaps.
      if (fieldOrder != 16) {
        EXPECT_EQ(written, 2u * 16 * 16) << "order " << fieldOrder << " mode " << fieldMode;
      }
      EXPECT_GT(written, 0u);
    }
}

}  // namespace
