// 2.14 RGB words read into R, G, B blocks by the RGB-domain readers and
// written back by the 2.14 RGB-domain macroblock writers, in every pairing
// of plain and SSE2 reader and writer: through the plain reader the
// writer's own words come back unchanged; the SSE2 reader truncates to 10
// bits, so they come back unchanged or one 10-bit step lower (studio black
// and white unchanged). Any other word comes back within one 10-bit step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/formatters/FourWordMacroblockRig.h"
#include "tests/formatters/RgbInputTestSupport.h"

namespace {

constexpr u32 kMb = 768, kSide = 32;  // a raster of 2 x 2 macroblocks

// The writer's word of 10-bit studio value v.
i16 Word(u32 v) { return static_cast<i16>((i32(v << 6) * 1197 - 4900743) >> 12); }

// Reads the raster (B, G, R, A words) one macroblock row at a time, brings
// the level-shifted 10-bit samples to the writer's 10-bit x 16 and writes
// them into a raster of the same layout.
void RoundTrip(const rgbtest::RgbRaster& in, bool plainReader, bool plainWriter, fourwordmb::Raster& out) {
  FormatterInfo_t ri = rgbtest::BaseInfo(kSide, kSide, 10);
  ri.blockLayout = 7;
  ri.sourceChromaFormat = 4;
  auto reader = rgbtest::Configured(rgbtest::k2_14, plainReader, ri, true);
  auto writer = fourwordmb::Make(plainWriter, true, fourwordmb::Info(8, 1, 1, 1, 4, 7), 8);
  for (u32 row = 0; row < kSide / 16; ++row) {
    std::vector<i16> blocks(2 * kMb);
    EXPECT_EQ(reader->ReadMacroblocks(in.data() + 16 * row * in.pitchBytes(), blocks.data(), 0, 2, rgbtest::Params().w),
              FORMATTER_SUCCESSFUL);
    for (i16& s : blocks) s = static_cast<i16>((s + 512) * 16);
    MacroblockFormatParams params;
    EXPECT_EQ(
        writer->FormatMacroblocks(blocks.data(), out.bytes.data() + 16 * row * fourwordmb::kRowBytes, 0, 2, &params),
        FORMATTER_SUCCESSFUL);
  }
  EXPECT_TRUE(fourwordmb::GuardsIntact(out.bytes));
}

TEST(RGBUShort2_14RoundTrip, WordsComeBackThroughBlocks) {
  // Every 10-bit value once in R, and in G and B in other orders.
  rgbtest::RgbRaster grid(rgbtest::k2_14, kSide, kSide);
  auto at = [](u32 x, u32 y) { return y * kSide + x; };
  for (u32 y = 0; y < kSide; ++y)
    for (u32 x = 0; x < kSide; ++x) {
      const u32 v = at(x, y);
      grid.Set(x, y, u16(Word(v)), u16(Word(1023 - v)), u16(Word((v * 7) % 1024)));
    }
  // Any words in and around the range.
  testsupport::Rng rng(2202);
  rgbtest::RgbRaster any(rgbtest::k2_14, kSide, kSide);
  std::vector<i16> words(3 * kSide * kSide);
  for (i16& w : words) w = static_cast<i16>(rng.Uniform(-1197, 17936));
  for (u32 y = 0; y < kSide; ++y)
    for (u32 x = 0; x < kSide; ++x) {
      const i16* w = &words[3 * at(x, y)];
      any.Set(x, y, u16(w[0]), u16(w[1]), u16(w[2]));
    }
  for (bool plainReader : {true, false})
    for (bool plainWriter : {true, false}) {
      SCOPED_TRACE(testing::Message() << (plainReader ? "plain" : "SSE2") << " reader, "
                                      << (plainWriter ? "plain" : "SSE2") << " writer");
      fourwordmb::Raster back, near;
      u32 lower = 0;
      RoundTrip(grid, plainReader, plainWriter, back);
      RoundTrip(any, plainReader, plainWriter, near);
      for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x) {
          const u32 v = at(x, y);
          // B, G, R, A.
          const fourwordmb::Pixel p = back.At(x, y);
          const u32 sent[3] = {v, 1023 - v, (v * 7) % 1024};
          for (int c = 0; c < 3; ++c) {
            const i16 got = i16(p[2 - c]);
            const bool exact = plainReader || sent[c] == 64 || sent[c] == 940 || sent[c] == 0;
            if (exact || got != Word(sent[c] - 1)) {
              ASSERT_EQ(got, Word(sent[c])) << x << "," << y << " " << c;
            }
            lower += got != Word(sent[c]);
          }
          ASSERT_EQ(p[3], 16384);
          const fourwordmb::Pixel q = near.At(x, y);
          const i16* w = &words[3 * v];
          for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(i16(q[2 - c]) - w[c]), 19) << x << "," << y << " " << c;
        }
      if (!plainReader) {
        EXPECT_GT(lower, 0u);
        EXPECT_LT(lower, 3u * 1024 / 2);
      }
    }
}

}  // namespace
