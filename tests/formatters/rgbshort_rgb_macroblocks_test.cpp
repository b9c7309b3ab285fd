// RGB_SHORT RGB-domain macroblocks: the sample-to-word rule in both classes
// (also at 10-bit depth), the three- and four-word orders, the refused
// orders, pairings and resolutions, and both classes writing the same
// raster for frame and field macroblocks in guarded buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using Words = std::vector<u16>;

constexpr u16 kFillWord = 0xCDCD;
constexpr u32 kWidth = 32, kHeight = 32, kRowWords = 4 * kWidth;

struct Config {
  u32 order = 4, chroma = 4, fieldOrder = 1, resolution = 1, bitDepth = 8;
};

std::unique_ptr<CDCTOutputFormatter> Make(bool plain, const Config& s) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(plain ? 1 : 0);
  factory.SetRGBDomain(1);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(16, 1, 0, 2));
  EXPECT_TRUE(f);
  if (!f) return f;
  if (plain)
    EXPECT_NE(dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_SHORT*>(f.get()), nullptr);
  else
    EXPECT_NE(dynamic_cast<COptDCTRGBOutputFormatter_RGB_SHORT*>(f.get()), nullptr);
  FormatterInfo_t info;
  info.sourceChromaFormat = s.chroma;
  info.bufferFieldOrder = s.fieldOrder;
  info.separateFields = 1;
  info.colorComponentOrder = s.order;
  info.resolution = s.resolution;
  info.colorSpace = 2;
  info.bitDepth = static_cast<u8>(s.bitDepth);
  info.rowBytes = 2 * kRowWords;
  info.width = kWidth;
  info.height = kHeight;
  info.blockLayout = 7;
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// Macroblocks whose R, G and B samples are r, g, b, placed by the
// formatter's block order.
std::vector<i16> Uniform(const CDCTOutputFormatter& f, u32 count, i16 r, i16 g, i16 b) {
  std::vector<i16> blocks(768 * count);
  for (u32 m = 0; m < count; ++m)
    for (u32 e = 8; e < 20; ++e)
      for (u32 i = 0; i < 64; ++i) blocks[768 * m + 8 * f.blockOrder[e] + i] = e < 12 ? r : e < 16 ? g : b;
  return blocks;
}

struct Raster {
  GuardedBuffer<u8> bytes{std::size_t(2) * kRowWords * kHeight};
  Raster() {
    for (std::size_t i = 0; i < bytes.size(); i += 2) std::memcpy(bytes.data() + i, &kFillWord, 2);
  }
  u16 Word(u32 line, u32 w) const {
    u16 v;
    std::memcpy(&v, bytes.data() + 2 * (std::size_t(line) * kRowWords + w), 2);
    return v;
  }
  Words Pixel(u32 line, u32 x, u32 words) const {
    Words p;
    for (u32 i = 0; i < words; ++i) p.push_back(Word(line, words * x + i));
    return p;
  }
};

i32 Format(CDCTOutputFormatter& f, const std::vector<i16>& blocks, Raster& r, u32 count, u32 fieldMode = 0) {
  MacroblockFormatParams params;
  params.fieldMode = fieldMode;
  return f.FormatMacroblocks(blocks.data(), r.bytes.data(), 0, count, &params);
}

TEST(RGBShortRGBMacroblocks, SamplesBecomeWords) {
  struct Case {
    u32 bitDepth;
    i16 r, g, b;
    u16 wr, wg, wb;
  } cases[] = {
      {8, 16320, 64, 0, 65535, 257, 0},
      {8, 16383, 1024, 8192, 65535, 4112, 32896},
      // A negative word is black at 10-bit depth and white otherwise.
      {10, static_cast<i16>(0xFFC0), 16320, 64, 0, 65535, 257},
      {8, static_cast<i16>(0xFFC0), 16320, 64, 65535, 65535, 257},
  };
  for (bool plain : {true, false})
    for (const Case& c : cases) {
      Config s;
      s.bitDepth = c.bitDepth;
      auto f = Make(plain, s);
      Raster r;
      ASSERT_EQ(Format(*f, Uniform(*f, 2, c.r, c.g, c.b), r, 2), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(r.bytes));
      for (u32 x : {0u, 7u, 8u, 15u, 16u, 31u})
        EXPECT_EQ(r.Pixel(5, x, 4), (Words{0xFFFF, c.wr, c.wg, c.wb})) << (plain ? "plain" : "sse2") << " x " << x;
    }
}

TEST(RGBShortRGBMacroblocks, WordOrders) {
  struct Case {
    u32 order, chroma;
    Words pixel;
  } cases[] = {
      {4, 4, {0xFFFF, 257, 514, 771}},
      {8, 4, {771, 514, 257, 0xFFFF}},
      {64, 2, {257, 514, 771}},
      {128, 2, {771, 514, 257}},
  };
  for (bool plain : {true, false})
    for (const Case& c : cases) {
      Config s;
      s.order = c.order;
      s.chroma = c.chroma;
      auto f = Make(plain, s);
      Raster r;
      ASSERT_EQ(Format(*f, Uniform(*f, 2, 64, 128, 192), r, 2), FORMATTER_SUCCESSFUL);
      const u32 words = static_cast<u32>(c.pixel.size());
      EXPECT_EQ(r.Pixel(0, 31, words), c.pixel) << c.order << (plain ? " plain" : " sse2");
      // Two macroblocks fill 32 pixels of the row and nothing after them.
      if (words == 3) {
        EXPECT_EQ(r.Word(0, 96), kFillWord);
      }
    }
}

TEST(RGBShortRGBMacroblocks, RefusedCalls) {
  for (bool plain : {true, false}) {
    Config s;
    auto f = Make(plain, s);
    const std::vector<i16> b = Uniform(*f, 1, 64, 64, 64);
    Raster r;
    MacroblockFormatParams params;
    EXPECT_EQ(f->FormatMacroblocks(nullptr, r.bytes.data(), 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(b.data(), nullptr, 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    struct Bad {
      u32 order, chroma, resolution;
    } bad[] = {{2, 4, 1}, {1, 4, 1}};
    for (const Bad& k : bad) {
      Config t;
      t.order = k.order, t.chroma = k.chroma, t.resolution = k.resolution;
      EXPECT_EQ(Format(*Make(plain, t), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED) << k.order;
    }
    EXPECT_EQ(r.Word(0, 0), kFillWord);
  }
  // The plain class: chroma codes other than 2 and 4, and a pixel size that
  // is not the order's.
  for (Config t : {Config{4, 1}, Config{4, 2}, Config{64, 4}}) {
    Raster r;
    auto f = Make(true, t);
    EXPECT_EQ(Format(*f, Uniform(*f, 1, 64, 64, 64), r, 1), FORMATTER_OPERATION_NOTSUPPORTED) << t.order;
    EXPECT_EQ(r.Word(0, 0), kFillWord);
  }
  // Half resolution: refused by SSE2, eight pixels a row in plain.
  Config half;
  half.fieldOrder = 16, half.resolution = 2;
  Raster r;
  auto sse2 = Make(false, half);
  EXPECT_EQ(Format(*sse2, Uniform(*sse2, 1, 64, 64, 64), r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
  EXPECT_EQ(r.Word(0, 0), kFillWord);
  auto plain = Make(true, half);
  EXPECT_EQ(Format(*plain, Uniform(*plain, 1, 64, 64, 64), r, 1), FORMATTER_SUCCESSFUL);
  EXPECT_EQ(r.Pixel(0, 7, 4), (Words{0xFFFF, 257, 257, 257}));
  EXPECT_EQ(r.Word(0, 32), kFillWord);
}

// The plain class at half and quarter size, as the Y'CbCr one: only the
// single-field orders decimate; the others are refused, writing nothing.
TEST(RGBShortRGBMacroblocks, ReducedSizesOnlyWhereTheGeometryDecimates) {
  for (u32 res : {2u, 4u})
    for (u32 fieldOrder : {1u, 4u, 8u, 16u, 32u}) {
      SCOPED_TRACE(testing::Message() << "res " << res << " order " << fieldOrder);
      Config s;
      s.fieldOrder = fieldOrder, s.resolution = res;
      auto f = Make(true, s);
      Raster r;
      const bool single = fieldOrder == 16 || fieldOrder == 32;
      ASSERT_EQ(Format(*f, Uniform(*f, 2, 64, 64, 64), r, 2),
                single ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED);
      EXPECT_TRUE(GuardsIntact(r.bytes));
      u32 written = 0;
      for (u32 line = 0; line < kHeight; ++line)
        for (u32 x = 0; x < kWidth; ++x)
          if (r.Word(line, 4 * x) != kFillWord) {
            ++written;
            ASSERT_LT(x, 2 * 16 / res) << "at line " << line;
          }
      EXPECT_EQ(written, single ? 2 * (16 / res) * (16 / res) : 0u);
    }
}

// The two classes share the sample rule, so their rasters are equal word
// for word: random blocks, frame and field macroblocks, every field order
// that places them differently, three- and four-word pixels.
TEST(RGBShortRGBMacroblocks, BothClassesWriteTheSameRaster) {
  testsupport::Rng rng(2306);
  for (u32 order : {8u, 64u})
    for (u32 fieldOrder : {1u, 2u, 4u, 8u, 16u})
      for (u32 fieldMode : {0u, 1u}) {
        Config s;
        s.order = order, s.chroma = order == 64 ? 2 : 4, s.fieldOrder = fieldOrder;
        Raster r[2];
        std::vector<i16> b(768 * 2);
        for (auto& v : b) v = static_cast<i16>(rng.Uniform(-100, 16400));
        for (bool plain : {true, false}) {
          auto f = Make(plain, s);
          ASSERT_EQ(Format(*f, b, r[plain ? 0 : 1], 2, fieldMode), FORMATTER_SUCCESSFUL);
          EXPECT_TRUE(GuardsIntact(r[plain ? 0 : 1].bytes));
        }
        EXPECT_EQ(r[0].bytes.ToVector(), r[1].bytes.ToVector())
            << "order " << order << " field order " << fieldOrder << " mode " << fieldMode;
        EXPECT_NE(r[0].Word(0, 0), kFillWord);
      }
}

}  // namespace
