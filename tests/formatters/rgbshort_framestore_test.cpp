// RGB_SHORT frame-store rows: worked pixels through the shared driver with
// the 16-bit store (luma 257 Y, alpha 0xFFFF, word orders), the row tail and
// pitch, the refused chroma code, and the plain class against the SSE2
// class on whole banded pictures in guarded rasters.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "tests/formatters/RgbUShortTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using namespace rgbushorttest;
using Pixel = std::array<u16, 4>;

std::unique_ptr<CDCTOutputFormatter> Make(bool plain, const FormatterInfo_t& info) {
  return rgbushorttest::Make<CBaseDCTOutputFormatter_RGB_SHORT, COptDCTOutputFormatter_RGB_SHORT>(16, plain, info);
}

Pixel At(const u8* row, u32 x) {
  Pixel p;
  std::memcpy(p.data(), row + 8 * x, 8);
  return p;
}

// One 4:2:2 row of `width` pixels of luma y and chroma (cb, cr) throughout.
std::vector<u8> UniformRow(bool plain, u16 matrix, u32 order, u8 y, u8 cb, u8 cr, u32 width = 32) {
  const FormatterInfo_t info = Info(k422, static_cast<u16>(width), 2, 8 * width, order, matrix);
  auto f = Make(plain, info);
  std::vector<u8> luma(width, y), chroma(width);
  for (u32 j = 0; j < width / 2; ++j) chroma[2 * j] = cb, chroma[2 * j + 1] = cr;
  GuardedBuffer<u8> out(8 * width);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
  EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

TEST(RGBShortFrameStore, WorkedPixels) {
  struct Case {
    u16 matrix;
    u32 order;
    u8 y, cb, cr;
    Pixel pixel;
  } cases[] = {
      // Neutral chroma widens to +128: grey is not exactly neutral.
      {1, 4, 235, 128, 128, {0xFFFF, 60592, 60313, 60627}},
      {1, 4, 16, 128, 128, {0xFFFF, 4309, 4030, 4344}},
      {1, 4, 128, 128, 128, {0xFFFF, 33093, 32814, 33128}},
      {2, 4, 235, 128, 128, {0xFFFF, 60570, 60263, 60617}},
      {1, 4, 0, 128, 0, {0xFFFF, 0, 14973, 232}},
      // Order 8 is B, G, R, A; 1 and 0 are A, R, G, B like 4.
      {1, 8, 235, 128, 128, {60627, 60313, 60592, 0xFFFF}},
      {1, 1, 235, 128, 128, {0xFFFF, 60592, 60313, 60627}},
      {1, 0, 16, 128, 128, {0xFFFF, 4309, 4030, 4344}},
  };
  for (bool plain : {false, true})
    for (const Case& c : cases) {
      const std::vector<u8> row = UniformRow(plain, c.matrix, c.order, c.y, c.cb, c.cr);
      for (u32 x : {0u, 1u, 15u, 16u, 31u}) EXPECT_EQ(At(row.data(), x), c.pixel) << "y " << +c.y << " x " << x;
    }
  // Cr 255 with white luma clamps R.
  EXPECT_EQ(At(UniformRow(false, 1, 4, 255, 128, 255).data(), 3)[1], 65535);
  // Rows 3 and 6 are row 2; row 4 differs.
  for (u16 m : {3, 6}) EXPECT_EQ(UniformRow(false, m, 4, 180, 60, 200), UniformRow(false, 2, 4, 180, 60, 200));
  EXPECT_NE(UniformRow(false, 4, 4, 180, 60, 200), UniformRow(false, 5, 4, 180, 60, 200));
}

// An odd pixel takes the rounded mean of its pair's terms and the next
// pair's: matrix row 1, Y 128, pair 0 (100, 127), pair 1 (135, 157): the
// G terms sum to an even value whose half sits one below a rounding step
// of the >> 13, so rounding the mean down instead would give G 31661.
TEST(RGBShortFrameStore, OddPixelTakesTheRoundedMeanOfTheTerms) {
  const FormatterInfo_t info = Info(k422, 32, 2, 8 * 32, 4, 1);
  std::vector<u8> luma(32, 128), chroma(32, 128);
  chroma[0] = 100, chroma[1] = 127, chroma[2] = 135, chroma[3] = 157;
  for (bool plain : {false, true}) {
    auto f = Make(plain, info);
    GuardedBuffer<u8> out(8 * 32);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    ASSERT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(At(out.data(), 0), (Pixel{0xFFFF, 32697, 34249, 20073})) << plain;
    EXPECT_EQ(At(out.data(), 1), (Pixel{0xFFFF, 38633, 31662, 28233})) << plain;
    EXPECT_EQ(At(out.data(), 2), (Pixel{0xFFFF, 44568, 29074, 36392})) << plain;
  }
}

// Width 40: 32 pixels a row, the last of them on its own pair's chroma,
// pixels 32..39 untouched; rows lie rowBytes apart even when rowBytes is
// not a multiple of 16.
TEST(RGBShortFrameStore, RowTailAndPitch) {
  const u32 width = 40, rowBytes = 8 * width + 4;
  for (bool plain : {false, true}) {
    const FormatterInfo_t info = Info(k422, width, 4, rowBytes, 4, 1);
    auto f = Make(plain, info);
    std::vector<u8> luma(4 * 48, 100), chroma(4 * 48, 128);
    chroma[2 * 15] = 20, chroma[2 * 15 + 1] = 230;  // pair 15 of the first line
    for (u8 lineStep : {1, 2}) {
      GuardedBuffer<u8> out(std::size_t(rowBytes) * 2 * lineStep);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = RowInfo(0, 0, lineStep, true, true);
      ASSERT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      const u8* row0 = out.data();
      const u8* row1 = out.data() + std::size_t(rowBytes) * lineStep;
      EXPECT_EQ(At(row0, 31), At(row0, 30)) << "the last pixel takes pair 15 alone";
      EXPECT_NE(At(row0, 29), At(row0, 28)) << "pixel 29 means pairs 14 and 15";
      for (u32 x = 8 * 32; x < rowBytes; ++x) ASSERT_EQ(row0[x], kFill) << "byte " << x;
      EXPECT_EQ(At(row1, 0)[0], 0xFFFF) << "the second row starts lineStep * rowBytes on";
      EXPECT_EQ(row1[-1], kFill);
    }
  }
}

TEST(RGBShortFrameStore, UnknownChromaCodeWritesNothing) {
  for (bool plain : {false, true}) {
    auto f = Make(plain, Info(2, 32, 2, 256, 4, 1));
    std::vector<u8> luma(64, 100), chroma(64, 128);
    GuardedBuffer<u8> out(256);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri),
              FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
    EXPECT_EQ(out.ToVector(), std::vector<u8>(256, kFill));
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, nullptr),
              FORMATTER_ERROR_NULL_BUFFER);
  }
}

// The plain class writes the SSE2 class's picture: whole pictures band by
// band as the engine hands them over, both chroma layouts and orders.
TEST(RGBShortFrameStore, PlainMatchesSSE2OnWholePictures) {
  struct Case {
    u32 width, height, chroma, foc, order, extra;
  } cases[] = {{720, 48, k420, 0, 8, 0}, {352, 32, k420, 1, 4, 8}, {720, 32, k422, 0, 4, 4}, {48, 22, k420, 0, 8, 0}};
  testsupport::Rng rng(23);
  for (const Case& c : cases) {
    const u32 pitch = 16 * ((c.width + 15) / 16);
    std::vector<u8> luma(std::size_t(pitch) * c.height), chroma(std::size_t(pitch) * c.height);
    for (auto& b : luma) b = static_cast<u8>(rng.Uniform(0, 255));
    for (auto& b : chroma) b = static_cast<u8>(rng.Uniform(0, 255));
    const u32 rowBytes = 8 * c.width + c.extra;
    const FormatterInfo_t info = Info(c.chroma, c.width, c.height, rowBytes, c.order, 1);
    std::vector<u8> pictures[2];
    for (bool plain : {false, true}) {
      auto f = Make(plain, info);
      GuardedBuffer<u8> out(std::size_t(rowBytes) * c.height);
      out.FillBytes(kFill);
      const u32 bands = (c.height + 15) / 16;
      for (u32 b = 0; b < bands; ++b)
        for (u32 field = 0; field < 2; ++field) {
          const u32 lines = std::min(16u, c.height - 16 * b);
          FormatterRowInfo_t ri = RowInfo(field, c.foc, 2, b == 0, b == bands - 1);
          const std::size_t lumaLine = 16 * b + field, chromaLine = (c.chroma == k420 ? 8 * b : 16 * b) + field;
          ASSERT_EQ(f->FormatFrameStoreRows(luma.data() + lumaLine * pitch, chroma.data() + chromaLine * pitch,
                                            out.data() + lumaLine * rowBytes, 0, lines / 2, &ri),
                    FORMATTER_SUCCESSFUL);
        }
      EXPECT_TRUE(GuardsIntact(out));
      pictures[plain ? 1 : 0] = out.ToVector();
    }
    EXPECT_EQ(pictures[0], pictures[1]) << c.width << "x" << c.height << " chroma " << c.chroma;
    // Every written pixel is opaque.
    for (u32 r = 0; r < c.height; ++r)
      ASSERT_EQ(At(pictures[0].data() + std::size_t(r) * rowBytes, 0)[c.order == 8 ? 3 : 0], 0xFFFF) << r;
  }
}

}  // namespace
