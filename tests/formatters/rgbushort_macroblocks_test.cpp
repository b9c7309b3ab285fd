// Macroblocks of both four-word RGB families (component type 4: 10-bit
// values in the upper bits, 8: signed 2.14): worked pixels of both Y'CbCr
// classes (plain alpha 0 and one rounding at 10 bits; SSE2 the 16-bit
// result quantised), clamped samples, the chroma mean at the row's end, the
// RGB-domain requantisation at the top codes, pixel widths and the refused
// calls, and the classes placing every row alike in guarded rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_2_14/HalfRateChroma.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "tests/formatters/FourWordMacroblockRig.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using namespace fourwordmb;

TEST(RGBUShortMacroblocks, WorkedPixels) {
  struct Case {
    u32 type;
    bool plain;
    u32 order, matrix601;
    i16 y, cb, cr;  // block samples
    Pixel pixel;
  } cases[] = {
      {4, true, 4, 1, 15040, 8192, 8192, {0, 60160, 60160, 60160}},
      {4, true, 4, 0, 1024, 8192, 8192, {0, 4096, 4096, 4096}},
      {4, true, 4, 1, 1600, 8192, 9600, {0, 14144, 2496, 6400}},
      {4, true, 8, 1, 1600, 8192, 9600, {6400, 2496, 14144, 0}},
      {4, true, 2, 1, 1600, 8192, 9600, {6400, 2496, 14144, 0}},
      {4, true, 4, 1, 16383, 8192, 8192, {0, 65472, 65472, 65472}},
      {4, false, 4, 1, 15040, 8192, 8192, {0xFFFF, 60160, 60160, 60160}},
      {4, false, 4, 0, 1024, 8192, 8192, {0xFFFF, 4096, 4096, 4096}},
      {4, false, 4, 1, 1600, 8192, 9600, {0xFFFF, 14080, 2432, 6400}},
      {4, false, 8, 1, 1600, 8192, 9600, {6400, 2432, 14080, 0xFFFF}},
      {4, false, 4, 1, 16383, 8192, 8192, {0xFFFF, 65472, 65472, 65472}},
      // A negative sample is black, not white.
      {4, true, 4, 1, -64, 8192, 8192, {0, 0, 0, 0}},
      {4, false, 4, 1, -64, 8192, 8192, {0xFFFF, 0, 0, 0}},
      // 2.14: studio black 0, white 16384; the plain class quantises the
      // 10-bit result, the SSE2 class the 16-bit one.
      {8, true, 4, 1, 15040, 8192, 8192, {0, 16384, 16384, 16384}},
      {8, true, 4, 0, 1024, 8192, 8192, {0, 0, 0, 0}},
      {8, true, 4, 1, 1600, 8192, 9600, {0, 2936, u16(-468), 673}},
      {8, true, 4, 0, 1600, 8192, 9600, {0, 3198, u16(-75), 673}},
      {8, true, 8, 1, 1600, 8192, 9600, {673, u16(-468), 2936, 0}},
      {8, true, 4, 1, 16383, 8192, 8192, {0, 17936, 17936, 17936}},
      {8, true, 4, 1, -64, 8192, 8192, {0, u16(-1197), u16(-1197), u16(-1197)}},
      {8, false, 4, 1, 15040, 8192, 8192, {16384, 16384, 16384, 16384}},
      {8, false, 4, 0, 1024, 8192, 8192, {16384, 0, 0, 0}},
      {8, false, 4, 1, 1600, 8192, 9600, {16384, 2929, u16(-476), 673}},
      {8, false, 4, 0, 1600, 8192, 9600, {16384, 3207, u16(-80), 673}},
      {8, false, 8, 1, 1600, 8192, 9600, {673, u16(-476), 2929, 16384}},
      {8, false, 4, 1, 16383, 8192, 8192, {16384, 17954, 17954, 17954}},
      {8, false, 4, 1, -64, 8192, 8192, {16384, u16(-1197), u16(-1197), u16(-1197)}},
  };
  for (const Case& c : cases) {
    auto f = Make(c.plain, false, Info(c.order, c.matrix601), c.type);
    Raster r;
    ASSERT_EQ(Format(*f, Uniform(2, c.y, c.cb, c.cr), r, 2), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(r.bytes));
    for (u32 line : {0u, 7u, 8u, 15u})
      for (u32 x : {0u, 1u, 7u, 8u, 15u, 16u, 31u})
        ASSERT_EQ(r.At(x, line), c.pixel)
            << c.type << (c.plain ? " plain" : " sse2") << " y " << c.y << " at " << x << "," << line;
    EXPECT_EQ(r.At(0, 16)[0], kFillWord) << "one macroblock row only";
  }
}

// The plain odd pixel takes the rounded mean of the 10-bit chroma: Cb 400
// and 401 mean 401 (G 137), the floor would give 400 (G 138).
TEST(RGBUShortMacroblocks, PlainOddPixelRoundsTheChromaMean) {
  const struct {
    u32 type;
    Pixel pixel1;
  } cases[] = {{4, {0, 6400, 8768, 0}}, {8, {0, 673, 1365, u16(-1197)}}};
  for (const auto& c : cases) {
    auto f = Make(true, false, Info(4, 1), c.type);
    std::vector<i16> b = Uniform(1, 1600, 6400, 8192);
    b[256 + 1] = 6416;  // Cb of pair 1, row 0
    Raster r;
    ASSERT_EQ(Format(*f, b, r, 1), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(r.At(1, 0), c.pixel1) << c.type;
  }
}

// An odd pixel means its chroma with the next pair's (across the step to
// the right luma block); the row's last pixel keeps its own pair's.
TEST(RGBUShortMacroblocks, ChromaMeanStopsAtTheRowEnd) {
  for (u32 type : {4u, 8u})
    for (bool plain : {true, false}) {
      auto f = Make(plain, false, Info(4, 1), type);
      std::vector<i16> b = Uniform(1, 64 * 120, 64 * 128, 64 * 128);
      for (u32 row = 0; row < 16; ++row) b[384 + 8 * row + 7] = 64 * 240, b[384 + 8 * row + 4] = 64 * 200;
      Raster r;
      ASSERT_EQ(Format(*f, b, r, 1), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(r.At(15, 2), r.At(14, 2)) << plain;
      EXPECT_NE(r.At(13, 2), r.At(12, 2)) << plain;
      EXPECT_NE(r.At(7, 2), r.At(6, 2)) << plain << " pixel 7 means pairs 3 and 4";
      EXPECT_EQ(r.At(5, 2), r.At(4, 2)) << plain;
    }
}

// R, G, B blocks under block layout 7, three or four words a pixel.
TEST(RGBUShortMacroblocks, RGBDomainRequantisation) {
  struct Case {
    u32 order, chroma, words;
    int r, g, b, a;  // word places
  } paths[] = {{4, 4, 4, 1, 2, 3, 0}, {8, 4, 4, 2, 1, 0, 3}, {64, 2, 3, 0, 1, 2, -1}, {128, 2, 3, 2, 1, 0, -1}};
  struct Family {
    u32 type;
    u16 words[8], g, b, alpha;  // R of the samples below; G of 1024, B of 15040
  } families[] = {{4, {64, 65472, 65472, 65472, 65472, 0, 0, 6400}, 4096, 60160, 0xFFFF},
                  {8, {u16(-1178), 17936, 17936, 17936, 17936, u16(-1197), u16(-1197), 673}, 0, 16384, 16384}};
  const i16 samples[] = {8, 16368, 16376, 16383, 20000, -5, 7, 1600};
  for (const Family& fam : families)
    for (const Case& c : paths)
      for (bool plain : {true, false}) {
        auto f = Make(plain, true, Info(c.order, 1, 1, 1, c.chroma, 7), fam.type);
        // Blocks of R (0, 1, 6, 7), G (2, 3, 8, 9), B (4, 5, 10, 11): R runs
        // over the samples, G and B are fixed.
        std::vector<i16> b(768, 1024);
        for (u32 blk : {0u, 1u, 6u, 7u})
          for (u32 i = 0; i < 64; ++i) b[64 * blk + i] = samples[i % 8];
        for (u32 blk : {4u, 5u, 10u, 11u})
          for (u32 i = 0; i < 64; ++i) b[64 * blk + i] = 15040;
        Raster r;
        ASSERT_EQ(Format(*f, b, r, 1), FORMATTER_SUCCESSFUL) << c.order << " plain " << plain;
        EXPECT_TRUE(GuardsIntact(r.bytes));
        for (u32 line : {0u, 9u})
          for (u32 x = 0; x < 16; ++x) {
            const Pixel p = r.At(x, line, c.words);
            ASSERT_EQ(p[c.r], fam.words[x % 8]) << fam.type << " order " << c.order << " x " << x << " plain " << plain;
            ASSERT_EQ(p[c.g], fam.g);
            ASSERT_EQ(p[c.b], fam.b);
            if (c.a >= 0) {
              ASSERT_EQ(p[c.a], fam.alpha);
            }
          }
        EXPECT_EQ(r.At(16, 0, c.words)[0], kFillWord) << "16 pixels a macroblock";
      }
}

TEST(RGBUShortMacroblocks, RefusedCalls) {
  const std::vector<i16> b = Uniform(2, 8192, 8192, 8192);
  for (u32 type : {4u, 8u})
    for (bool plain : {true, false})
      for (bool rgb : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " plain " << plain << " rgb " << rgb);
        auto make = [&](const FormatterInfo_t& info) { return Make(plain, rgb, info, type); };
        DCTFactory factory{};
        factory.Init();
        factory.SetUseBase(plain ? 1 : 0);
        factory.SetRGBDomain(rgb ? 1 : 0);
        std::unique_ptr<CDCTOutputFormatter> raw(factory.CreateOutputFormatter(type, 1, 0, 2));
        Raster r;
        MacroblockFormatParams params;
        EXPECT_EQ(raw->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, &params), FORMATTER_ERROR_NO_INITIALIZATION);
        const u32 chroma = rgb ? 4 : 1, layout = rgb ? 7 : 4;
        auto f = make(Info(4, 1, 1, 1, chroma, layout));
        EXPECT_EQ(f->FormatMacroblocks(nullptr, r.bytes.data(), 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
        EXPECT_EQ(f->FormatMacroblocks(b.data(), nullptr, 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
        EXPECT_EQ(f->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
        EXPECT_EQ(Format(*f, b, r, 0), FORMATTER_SUCCESSFUL);
        // Word orders without a writer.
        if (!(plain && !rgb)) {
          for (u32 order : {0u, 1u, 2u, 16u})
            EXPECT_EQ(Format(*make(Info(order, 1, 1, 1, chroma, layout)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED)
                << order;
        }
        // The SSE2 classes have no reduced resolutions.
        if (!plain) {
          EXPECT_EQ(Format(*make(Info(4, 1, 16, 2, chroma, layout)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
        }
        // 2.14 Y'CbCr: half-rate chroma under layout 4 (blocks past the
        // macroblock); under layout 3, which it can be widened in, the
        // pointer checks and the refusals of the 4:2:2 body still hold
        // (plain: half size in an order that does not decimate; SSE2: a word
        // order without a writer).
        if (type == 8 && !rgb) {
          for (u32 half : {8u, 32u}) {
            SCOPED_TRACE(testing::Message() << "chroma " << half);
            EXPECT_EQ(Format(*make(Info(4, 1, 1, 1, half, layout)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
            auto h = make(Info(4, 1, 1, 1, half, 3));
            EXPECT_EQ(h->FormatMacroblocks(nullptr, r.bytes.data(), 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
            EXPECT_EQ(h->FormatMacroblocks(b.data(), nullptr, 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
            EXPECT_EQ(h->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
            EXPECT_EQ(Format(*make(plain ? Info(4, 1, 1, 2, half, 3) : Info(2, 1, 1, 1, half, 3)), b, r, 2),
                      FORMATTER_OPERATION_NOTSUPPORTED);
          }
        }
        // 2.14 SSE2 RGB-domain: field orders it cannot place, and lower
        // blocks beside the upper ones.
        if (type == 8 && rgb && !plain) {
          EXPECT_EQ(Format(*make(Info(4, 1, 3, 1, chroma, layout)), b, r, 1), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
          MacroblockFormatParams side;
          side.sideBySide = 1;
          EXPECT_EQ(f->FormatMacroblocks(b.data(), r.bytes.data(), 0, 1, &side), FORMATTER_OPERATION_NOTSUPPORTED);
        }
        // The plain RGB-domain class: a path code that does not fit the order.
        if (plain && rgb) {
          EXPECT_EQ(Format(*make(Info(4, 1, 1, 1, 2, 7)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
          EXPECT_EQ(Format(*make(Info(64, 1, 1, 1, 4, 7)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
          EXPECT_EQ(Format(*make(Info(64, 1, 1, 1, 1, 7)), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
        }
        EXPECT_EQ(r.At(0, 0)[0], kFillWord);
        EXPECT_TRUE(GuardsIntact(r.bytes));
      }
  // The plain Y'CbCr class writes reduced resolution where the layout has one.
  Raster r;
  EXPECT_EQ(Format(*Make(true, false, Info(4, 1, 16, 2)), Uniform(1, 15040, 8192, 8192), r, 1), FORMATTER_SUCCESSFUL);
  EXPECT_EQ(r.At(0, 0), (Pixel{0, 60160, 60160, 60160}));
  EXPECT_EQ(r.At(8, 0)[0], kFillWord) << "8 pixels a row at half resolution";
}

// The plain classes at half and quarter size: single-field orders decimate
// and stay inside the reduced macroblocks; the other orders would write
// full-size macroblocks over the next one and past the last: refused.
TEST(RGBUShortMacroblocks, ReducedSizesOnlyWhereTheGeometryDecimates) {
  for (u32 type : {4u, 8u})
    for (bool rgb : {false, true})
      for (u32 res : {2u, 4u})
        for (u32 order : {1u, 4u, 8u, 16u, 32u}) {
          SCOPED_TRACE(testing::Message() << "type " << type << " rgb " << rgb << " res " << res << " order " << order);
          auto f = Make(true, rgb, Info(4, 1, order, res, rgb ? 4 : 1, rgb ? 7 : 4), type);
          const std::vector<i16> b(2 * (rgb ? 768 : 512), 8192);
          Raster r;
          const bool single = order == 16 || order == 32;
          ASSERT_EQ(Format(*f, b, r, 2), single ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED);
          EXPECT_TRUE(GuardsIntact(r.bytes));
          ExpectTwoReducedMacroblocks(r, res, single);
        }
}

// The classes of each kind write the same pixels of the raster (the
// RGB-domain ones the same words, the Y'CbCr ones colours within four
// 10-bit steps), in both families, for frame and field macroblocks in the field orders that
// place them differently.
TEST(RGBUShortMacroblocks, BothClassesPlaceEveryRowAlike) {
  testsupport::Rng rng(2413);
  for (u32 type : {4u, 8u})
    for (bool rgb : {false, true}) {
      const u32 per = rgb ? 768 : 512;
      std::vector<i16> b(per * 2);
      for (auto& s : b) s = static_cast<i16>(rng.Uniform(-100, 16500));
      for (u32 fieldOrder : {1u, 2u, 4u, 8u, 16u})
        for (u32 fieldMode : {0u, 1u}) {
          Raster r[2];
          for (bool plain : {true, false}) {
            auto f = Make(plain, rgb, Info(8, 0, fieldOrder, 1, rgb ? 4 : 1, rgb ? 7 : 4), type);
            ASSERT_EQ(Format(*f, b, r[plain ? 0 : 1], 2, fieldMode), FORMATTER_SUCCESSFUL);
            EXPECT_TRUE(GuardsIntact(r[plain ? 0 : 1].bytes));
          }
          u32 written = 0;
          for (u32 line = 0; line < kHeight; ++line)
            for (u32 x = 0; x < kWidth; ++x) {
              const Pixel p = r[0].At(x, line), s = r[1].At(x, line);
              ASSERT_EQ(p[0] == kFillWord, s[0] == kFillWord) << "order " << fieldOrder << " at " << x << "," << line;
              if (p[0] == kFillWord) continue;
              ++written;
              if (rgb) {
                ASSERT_EQ(p, s) << x << "," << line;
              } else {
                // Four 10-bit steps: 256 words, or 75 in 2.14.
                auto v = [&](u16 w) { return type == 4 ? i32(w) : i32(i16(w)); };
                for (int i = 0; i < 3; ++i) ASSERT_NEAR(v(p[i]), v(s[i]), type == 4 ? 256 : 75) << x << "," << line;
              }
            }
          if (fieldOrder != 16) {
            EXPECT_EQ(written, 2u * 16 * 16) << "order " << fieldOrder << " mode " << fieldMode;
          }
        }
    }
}

}  // namespace

namespace {

// 2.14 Y'CbCr classes with chroma at half the 4:2:2 rate, block layout 3
// (luma blocks 0-3, Cr 4-5, Cb 6-7): the result equals a 4:2:2 call on the
// chroma the widening gives, for every macroblock, the caller's blocks
// left as they were.
std::vector<i16> Layout3(u32 count, i16 cr) {
  std::vector<i16> b(512 * count);
  for (u32 m = 0; m < count; ++m)
    for (u32 i = 0; i < 512; ++i) b[512 * m + i] = i < 256 ? 64 * 120 : i < 384 ? cr : 8192;
  return b;
}

TEST(RGBUShortMacroblocks, HalfRateChromaIsWidened) {
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "sse2");
    auto pixel = [&](u32 chroma, const std::vector<i16>& b, u32 x, u32 line, u32 split = 0) {
      auto f = Make(plain, false, Info(4, 1, 1, 1, chroma, 3), 8);
      Raster r;
      MacroblockFormatParams params;
      params.separateChromaHalves = split;
      EXPECT_EQ(f->FormatMacroblocks(b.data(), r.bytes.data(), 0, 2, &params), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(r.bytes));
      EXPECT_EQ(r.At(x, line), r.At(x + 16, line)) << "both macroblocks";
      return r.At(x, line);
    };
    // Code 8: Cr source rows S0 = 6400, S2 = 12800, the rest 6400; line 2
    // takes their mean, line 0 S0; samples off the 8-bit range are clamped.
    std::vector<i16> b = Layout3(2, 6400);
    for (u32 m = 0; m < 2; ++m)
      for (u32 x = 0; x < 8; ++x) b[512 * m + 256 + 16 + x] = 12800;
    const std::vector<i16> given = b;
    EXPECT_EQ(pixel(8, b, 3, 2), pixel(1, Layout3(2, 9600), 3, 2));
    EXPECT_EQ(pixel(8, b, 3, 0), pixel(1, Layout3(2, 6400), 3, 0));
    EXPECT_EQ(b, given) << "the caller's blocks are not rewritten";
    EXPECT_EQ(pixel(8, Layout3(2, -64), 5, 5), pixel(1, Layout3(2, 0), 5, 5));
    EXPECT_EQ(pixel(8, Layout3(2, 20000), 5, 5), pixel(1, Layout3(2, plain ? 16320 : 19968), 5, 5));
    // Means: the plain class rounds down, the SSE2 class up to a whole step.
    std::vector<i16> odd = Layout3(2, 6463);
    for (u32 m = 0; m < 2; ++m)
      for (u32 x = 0; x < 8; ++x) odd[512 * m + 256 + 16 + x] = 6464;
    EXPECT_EQ(pixel(8, odd, 3, 2), pixel(1, Layout3(2, plain ? 6400 : 6464), 3, 2));
    // Code 32: pixel pair 7 of the upper block means source samples 3 and
    // 4, or repeats sample 3 with the halves split.
    std::vector<i16> h = Layout3(2, 6400);
    for (u32 m = 0; m < 2; ++m)
      for (u32 row = 0; row < 8; ++row) h[512 * m + 256 + 8 * row + 4] = 12800;
    EXPECT_EQ(pixel(32, h, 14, 0, 0), pixel(1, Layout3(2, 9600), 14, 0));
    EXPECT_EQ(pixel(32, h, 14, 0, 1), pixel(1, Layout3(2, 6400), 14, 0));
    // Layouts whose chroma blocks would reach past the macroblock are
    // refused, and the SSE2 class has no reduced resolutions.
    Raster r;
    EXPECT_EQ(Format(*Make(plain, false, Info(4, 1, 1, 1, 8, 4), 8), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED);
    if (!plain) {
      for (u32 half : {8u, 32u})
        for (u32 res : {2u, 4u})
          EXPECT_EQ(Format(*Make(plain, false, Info(4, 1, 1, res, half, 3), 8), b, r, 1),
                    FORMATTER_OPERATION_NOTSUPPORTED);
    }
    EXPECT_EQ(r.At(0, 0)[0], kFillWord);
  }
}

// The plain class at half and quarter size: the raster equals a 4:2:2 call
// on the blocks that the widening rules give (samples cut to 8-bit steps,
// means rounded down, both clipped), for every macroblock of the call.
// blocks: sample offsets of the upper and lower Cr block, then of Cb's.
i16 Q(i32 s) { return static_cast<i16>(std::clamp(s >> 6, 0, 255) << 6); }
i16 M(i32 a, i32 b) { return static_cast<i16>(std::clamp((a + b) >> 7, 0, 255) << 6); }

std::vector<i16> WidenedReduced(const std::vector<i16>& in, u32 code, u32 n, const std::array<u32, 4>& blocks) {
  // Code 8 output rows {a, b}: q of source row a (b < 0) or m of rows a, b;
  // rows 0 to n - 1 into the upper block, the rest into the lower one.
  static constexpr int kHalf[2][8][2] = {{{0, -1}, {0, 1}, {1, -1}, {1, 2}, {2, -1}, {2, 3}, {3, -1}, {3, -1}},
                                         {{0, -1}, {0, -1}, {0, 1}, {1, -1}, {1, 2}, {2, -1}, {2, 3}, {3, -1}}};
  static constexpr int kQuarter[2][4][2] = {{{0, -1}, {1, -1}, {2, -1}, {3, -1}}, {{0, -1}, {0, 1}, {1, 2}, {2, 3}}};
  std::vector<i16> out = in;
  for (std::size_t m = 0; m < in.size() / 512; ++m)
    for (u32 c = 0; c < 2; ++c) {
      const i16* S = in.data() + 512 * m + blocks[2 * c];
      i16* U = out.data() + 512 * m + blocks[2 * c];
      i16* W = out.data() + 512 * m + blocks[2 * c + 1];
      if (code == 32) {
        // Every sample cut; source rows of 2n: the left half up (at half
        // size rows 0 to 4), the right down.
        for (u32 i = 0; i < 64; ++i) U[i] = Q(S[i]), W[i] = Q(W[i]);
        for (u32 k = 0; k <= n; ++k)
          for (u32 x = 0; x < n; ++x) {
            if (k < n || n == 4) U[n * k + x] = Q(S[2 * n * k + x]);
            if (k < n) W[n * k + x] = Q(S[2 * n * k + n + x]);
          }
        continue;
      }
      for (u32 row = 0; row < 2 * n; ++row) {
        const int* p = n == 4 ? kHalf[c][row] : kQuarter[c][row];
        i16* o = (row < n ? U : W) + n * (row % n);
        for (u32 x = 0; x < n; ++x) o[x] = p[1] < 0 ? Q(S[n * p[0] + x]) : M(S[n * p[0] + x], S[n * p[1] + x]);
      }
    }
  return out;
}

TEST(RGBUShortMacroblocks, HalfRateChromaAtReducedSizes) {
  testsupport::Rng rng(1406);
  // Means of neighbouring source rows often sum to 127 mod 128 (even rows
  // carry fraction 63, odd ones 0): rounding up or to nearest shows.
  std::vector<i16> b(1024);
  for (u32 i = 0; i < b.size(); ++i)
    b[i] = rng.Uniform(0, 9) == 0 ? static_cast<i16>(rng.Uniform(-300, 17000))
                                  : static_cast<i16>(64 * rng.Uniform(0, 255) + ((i / 4) % 2 == 0 ? 63 : 0));
  struct Case {
    u32 code, res, layout;
    std::array<u32, 4> blocks;
  } cases[] = {
      {8, 2, 3, {256, 320, 384, 448}},  {8, 4, 3, {256, 320, 384, 448}},  {32, 2, 3, {256, 320, 384, 448}},
      {32, 4, 3, {256, 320, 384, 448}}, {32, 2, 4, {384, 448, 256, 320}}, {8, 4, 4, {384, 448, 256, 320}},
      {32, 4, 5, {320, 448, 256, 384}},
  };
  for (const Case& c : cases)
    for (u32 fieldMode : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << " res " << c.res << " layout " << c.layout << " field "
                                      << fieldMode);
      Raster got, want;
      const std::vector<i16> given = b;
      ASSERT_EQ(Format(*Make(true, false, Info(4, 1, 16, c.res, c.code, c.layout), 8), b, got, 2, fieldMode),
                FORMATTER_SUCCESSFUL);
      EXPECT_EQ(b, given);
      const std::vector<i16> widened = WidenedReduced(b, c.code, 8 / c.res, c.blocks);
      ASSERT_EQ(Format(*Make(true, false, Info(4, 1, 16, c.res, 1, c.layout), 8), widened, want, 2, fieldMode),
                FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(got.bytes));
      u32 written = 0;
      for (u32 line = 0; line < kHeight; ++line)
        for (u32 x = 0; x < kWidth; ++x) {
          ASSERT_EQ(got.At(x, line), want.At(x, line)) << x << "," << line;
          if (got.At(x, line)[0] == kFillWord) continue;
          ++written;
          ASSERT_LT(x, 2 * 16 / c.res) << "two macroblocks of " << 16 / c.res << " pixels";
        }
      EXPECT_GE(written, 2 * (16 / c.res) * (16 / c.res));
    }
  // Code 8 at half size under layout 4 would reach past the macroblock;
  // layouts that leave the lower chroma roles unset cannot be widened by role.
  for (const std::array<u32, 3>& c : {std::array<u32, 3>{8, 2, 4}, {32, 2, 1}, {8, 4, 8}}) {
    Raster r;
    EXPECT_EQ(Format(*Make(true, false, Info(4, 1, 1, c[1], c[0], c[2]), 8), b, r, 1), FORMATTER_OPERATION_NOTSUPPORTED)
        << c[0] << " " << c[1] << " " << c[2];
    EXPECT_EQ(r.At(0, 0)[0], kFillWord);
  }
}

// The SSE2 class's widening against the plain class's, one macroblock in
// guarded buffers: on samples in range every sample is the plain one or,
// for a mean, one 8-bit step (64) above it; the blocks outside the four
// chroma blocks are copied. Samples off the range: the plain class clips
// them, the SSE2 class keeps their whole steps. The SSE2 form is bit-exact
// with its rule written plainly.
TEST(RGBUShortMacroblocks, BothClassesWidenHalfRateChromaAlike) {
  testsupport::Rng rng(2414);
  for (u32 layout : {1u, 3u, 8u})
    for (u32 code : {8u, 32u})
      for (u32 split : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout << " code " << code << " split " << split);
        auto f = Make(true, false, Info(4, 1, 1, 1, code, layout), 8);
        rgbushort2_14::ChromaBlocks blocks;
        ASSERT_TRUE(rgbushort2_14::HalfRateChromaBlocks(*f, blocks));
        const u32 first = blocks.upper[0];
        ASSERT_EQ(blocks.lower[1], first + 192);
        u32 above = 0;
        for (int round = 0; round < 20; ++round) {
          GuardedBuffer<i16> in(512), plain(512), sse2(512);
          for (std::size_t i = 0; i < 512; ++i) in[i] = static_cast<i16>(rng.Uniform(0, 16383));
          rgbushort2_14::WidenHalfRateChroma(*f, blocks, split, chromareshape::Rounding::kClip, in.data(),
                                             plain.data());
          rgbushort2_14::WidenHalfRateChromaSSE2(*f, blocks, split, in.data(), sse2.data());
          EXPECT_TRUE(GuardsIntact(plain) && GuardsIntact(sse2));
          for (u32 i = 0; i < 512; ++i) {
            if (i < first || i >= first + 256) {
              ASSERT_TRUE(plain[i] == in[i] && sse2[i] == in[i]) << i;
              continue;
            }
            ASSERT_EQ(plain[i] % 64, 0) << i;
            const i32 d = sse2[i] - plain[i];
            ASSERT_TRUE(d == 0 || d == 64) << i << ": " << plain[i] << " " << sse2[i];
            above += d != 0;
          }
        }
        EXPECT_GT(above, 0u) << "means that round up";
        EXPECT_LT(above, 20u * 256 / 8) << "only means with an odd half-step";
        // The SSE2 form equals its rule written plainly, on any sample
        // (signed, unclipped), in unaligned buffers.
        for (int round = 0; round < 20; ++round) {
          GuardedBuffer<i16> in(512, 16, 2 * (round % 8)), rule(512), sse2(512, 16, 2 * (round % 5));
          for (std::size_t i = 0; i < 512; ++i) in[i] = static_cast<i16>(rng.Uniform(-32768, 32767));
          rgbushort2_14::WidenHalfRateChroma(*f, blocks, split, chromareshape::Rounding::kTruncate, in.data(),
                                             rule.data());
          rgbushort2_14::WidenHalfRateChromaSSE2(*f, blocks, split, in.data(), sse2.data());
          EXPECT_TRUE(GuardsIntact(sse2));
          ASSERT_EQ(sse2.ToVector(), rule.ToVector());
        }
        // -64 and 20000: 0 and 16320 plain, -64 and 19968 SSE2.
        for (const auto [s, p, q] : {std::array<i16, 3>{-64, 0, -64}, {20000, 16320, 19968}}) {
          GuardedBuffer<i16> in(512), plain(512), sse2(512);
          for (std::size_t i = 0; i < 512; ++i) in[i] = s;
          rgbushort2_14::WidenHalfRateChroma(*f, blocks, split, chromareshape::Rounding::kClip, in.data(),
                                             plain.data());
          rgbushort2_14::WidenHalfRateChromaSSE2(*f, blocks, split, in.data(), sse2.data());
          for (u32 i = first; i < first + 256; ++i) ASSERT_TRUE(plain[i] == p && sse2[i] == q) << s << " at " << i;
        }
      }
}

}  // namespace
