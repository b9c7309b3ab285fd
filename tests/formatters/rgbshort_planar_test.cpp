// RGB_SHORT 10-bit planar lines: worked pixels of both classes, the 10-bit
// sample rule, the chroma means (exact in plain, rounded words in SSE2;
// closed every 16 pixels in SSE2), line placement in frame and field areas
// and 4:2:0 field walks, the refused calls, and SSE2 equal to plain in
// 4:2:2 apart from alpha on random lines in guarded buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/core/RGBColorMatrix.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using Pixel = std::array<u16, 4>;
// Marks raster words that no call has written. Grey output words are luma codes times 64 and
// 0xCDCD is not a multiple of 64, so a grey pixel cannot be mistaken for fill.
constexpr u16 kFill = 0xCDCD;
constexpr u32 k422 = 1, k420 = 256;

// With these defaults word 0 of a pixel is alpha, words 1 to 3 are R, G and B, and lines go out in
// frame layout. With rowBytes left at 0 the tests expect rows 8 * width bytes apart, which is also
// Raster's pitch.
struct Config {
  u32 chroma = k422, order = 4, fieldOrder = 1, matrix601 = 1;
  u16 width = 32, height = 8;
  u32 rowBytes = 0;
};

// Init is expected to succeed even with the settings RefusedCalls uses, because the refusal
// belongs to FormatPlanarLines. The caller owns the result, which outlives the local factory.
std::unique_ptr<CDCTOutputFormatter> Make(bool plain, const Config& c) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(plain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(16, 1, 1, 2));
  EXPECT_TRUE(f);
  if (!f) return f;
  // The cast proves which class the factory chose; without it a comparison of the two classes
  // could pass by testing one against itself.
  if (plain)
    EXPECT_NE(dynamic_cast<CBaseDCTOutputFormatter_RGB_SHORT_10BitIn*>(f.get()), nullptr);
  else
    EXPECT_NE(dynamic_cast<COptDCTOutputFormatter_RGB_SHORT_10BitIn*>(f.get()), nullptr);
  FormatterInfo_t info;
  info.sourceChromaFormat = c.chroma;
  info.bufferFieldOrder = c.fieldOrder;
  info.colorComponentOrder = c.order;
  info.resolution = 1;
  info.colorSpace = 2;
  info.bitDepth = 10;
  info.rowBytes = c.rowBytes;
  info.width = c.width;
  info.height = c.height;
  info.rgbMatrix601 = c.matrix601;
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// Planes of `lines` rows: luma `width` words a row, chroma width / 2.
struct Planes {
  // Chroma gets as many rows as luma, also when a test formats the planes as 4:2:0.
  std::vector<u16> y, cb, cr;
  Planes(u32 width, u32 lines, u16 yv, u16 cbv, u16 crv)
      : y(std::size_t(width) * lines, yv),
        cb(std::size_t(width / 2) * lines, cbv),
        cr(std::size_t(width / 2) * lines, crv) {}
  // The offset counts 16-bit words, not bytes.
  const u8* Y(std::size_t at = 0) const { return reinterpret_cast<const u8*>(y.data() + at); }
  const u8* Cb(std::size_t at = 0) const { return reinterpret_cast<const u8*>(cb.data() + at); }
  const u8* Cr(std::size_t at = 0) const { return reinterpret_cast<const u8*>(cr.data() + at); }
};

// Rows of four-word pixels with no slack between or after them, so a write past the last row lands
// in the guard, while one past an inner row's end lands in the next row.
struct Raster {
  u32 pitch;
  GuardedBuffer<u8> bytes;
  Raster(u32 width, u32 rows) : pitch(8 * width), bytes(std::size_t(8) * width * rows) {
    for (std::size_t i = 0; i < bytes.size(); i += 2) std::memcpy(bytes.data() + i, &kFill, 2);
  }
  // Words come back in memory order, so alpha is at index 0 for order 4 and at index 3 for order
  // 8.
  Pixel At(u32 x, u32 row) const {
    Pixel p;
    std::memcpy(p.data(), bytes.data() + std::size_t(row) * pitch + 8 * x, 8);
    return p;
  }
};

FormatterRowInfo_t RowInfo(u32 field, bool first, bool last, u8 lineStep = 1) {
  FormatterRowInfo_t ri;
  ri.field = field, ri.firstBand = first, ri.lastBand = last, ri.lineStep = lineStep;
  return ri;
}

// Formats one line of uniform samples and returns its first pixel. LinePlacement also uses it as
// the reference for what a given luma code must look like.
Pixel OnePixel(bool plain, u32 matrix601, u16 y, u16 cb, u16 cr) {
  Config c;
  c.matrix601 = matrix601;
  auto f = Make(plain, c);
  Planes p(32, 1, y, cb, cr);
  Raster r(32, 1);
  EXPECT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 1, nullptr), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(r.bytes));
  // Pixel 5 is odd and so takes interpolated chroma; between equal pairs it must match pixel 0,
  // which uses its pair directly.
  EXPECT_EQ(r.At(5, 0), r.At(0, 0));
  return r.At(0, 0);
}

TEST(RGBShortPlanarLines, WorkedPixels) {
  // Neutral chroma (512) leaves luma times 64 in all three words: 940 gives 60160. The last row
  // keeps 0x5FF & 0x3FF = 511, hence 32704.
  struct Case {
    u32 matrix601;
    u16 y, cb, cr;
    u16 r, g, b;
  } cases[] = {
      {1, 940, 512, 512, 60160, 60160, 60160},
      {0, 940, 512, 512, 60160, 60160, 60160},
      {1, 64, 512, 512, 4096, 4096, 4096},
      {1, 0, 512, 0, 0, 22878, 0},
      {0, 0, 512, 0, 0, 14998, 0},
      // Bits above the tenth fall away.
      {1, 0x400, 0x600, 0x600, 0, 0, 0},
      {1, 0x5FF, 0x200, 0x200, 32704, 32704, 32704},
  };
  for (bool plain : {true, false})
    for (const Case& k : cases) {
      const Pixel p = OnePixel(plain, k.matrix601, k.y, k.cb, k.cr);
      // Alpha is the one word where the classes differ here: 0 in plain, 0xFFFF in SSE2.
      EXPECT_EQ(p, (Pixel{static_cast<u16>(plain ? 0 : 0xFFFF), k.r, k.g, k.b})) << k.y << " " << plain;
    }
  // Luma alone gives 1023 * 64 = 65472; the positive Cr term pushes red past 16 bits, so it must
  // clamp, not wrap.
  EXPECT_EQ(OnePixel(true, 1, 1023, 512, 1023)[1], 65535);
}

// Pixel 15 of every group keeps its own pair's chroma in 4:2:2 (both
// classes) and in the SSE2 4:2:0 lines; the plain 4:2:0 line interpolates
// up to its last pixel.
TEST(RGBShortPlanarLines, InterpolationRuns) {
  for (u32 chroma : {k422, k420})
    for (bool plain : {true, false}) {
      Config c;
      c.chroma = chroma;
      auto f = Make(plain, c);
      Planes p(32, 4, 500, 512, 512);
      // The same value goes into all four rows, so a vertical mean in 4:2:0 leaves it unchanged
      // and just the horizontal step shows.
      for (u32 row = 0; row < 4; ++row) p.cr[16 * row + 8] = 900;  // pair 8 opens the second group
      Raster r(32, 2);
      FormatterRowInfo_t ri = RowInfo(0, true, true);
      ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
      // In an open run pixel 15 takes the mean of pairs 7 and 8, (512 + 900) / 2 = 706, and so
      // differs from pixel 14, which has 512.
      const bool closed = chroma == k422 || !plain;
      EXPECT_EQ(r.At(15, 0) == r.At(14, 0), closed) << chroma << " " << plain;
      EXPECT_EQ(r.At(31, 0), r.At(30, 0));
      // Pixel 17 lies between pairs 8 and 9, so it must differ; this shows that interpolation does
      // happen inside a group.
      EXPECT_NE(r.At(17, 0), r.At(16, 0));
    }
}

TEST(RGBShortPlanarLines, VerticalChromaMeans) {
  // Field 0, last band, 4 lines: C0, mean(C0, C1), C1, C1. Width 40: pixels
  // 32-39 come after the last whole SSE2 group and mean the same way.
  for (u16 width : {32, 40})
    for (bool plain : {true, false}) {
      Config c;
      c.chroma = k420;
      c.width = width;
      auto f = Make(plain, c);
      Planes p(width, 8, 500, 512, 512);
      // 513 + 514 is odd, so an exact mean and a rounded one differ. 700 is a marker that must not
      // show: in the last band row 3 repeats C1 instead of reaching for C2.
      const u16 fieldLine[3] = {513, 514, 700};
      for (u32 k = 0; k < 3; ++k) {
        // A chroma row is width / 2 words, so width * k is the start of row 2k; the rows between
        // keep 512 and belong to the other field.
        std::fill_n(p.cb.begin() + width * k, width / 2, fieldLine[k]);  // C[k] every other row
        std::fill_n(p.cr.begin() + width * k, width / 2, fieldLine[k]);
      }
      Raster r(width, 4);
      FormatterRowInfo_t ri = RowInfo(0, false, true);
      ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 4, &ri), FORMATTER_SUCCESSFUL);
      // Expected blue in 14-bit fixed point: 16384 is one, 32768 is neutral chroma (512 << 6), and
      // adding 8192 rounds to nearest before the shift.
      auto blue = [&](u16 cb16) {
        const rgbmatrix::StudioMatrix& m = rgbmatrix::kStudio601;
        return static_cast<u16>(std::clamp((16384 * (500 << 6) + m.kB * (cb16 - 32768) + 8192) >> 14, 0, 65535));
      };
      EXPECT_EQ(r.At(0, 0)[3], blue(513 << 6));
      // Mean of 513 and 514: exact 32864 in plain, the word 514 (32896) in SSE2.
      EXPECT_EQ(r.At(0, 1)[3], blue(plain ? 32864 : 32896)) << plain;
      auto red = [&](u16 cr16) {
        const rgbmatrix::StudioMatrix& m = rgbmatrix::kStudio601;
        return static_cast<u16>(std::clamp((16384 * (500 << 6) + m.kR * (cr16 - 32768) + 8192) >> 14, 0, 65535));
      };
      // At width 40 this is pixel 39, beyond the two whole groups; blue checks the Cb mean there
      // and red the Cr mean.
      EXPECT_EQ(r.At(width - 1, 1)[3], blue(plain ? 32864 : 32896)) << plain << " width " << width;
      EXPECT_EQ(r.At(width - 1, 1)[1], red(plain ? 32864 : 32896)) << plain << " width " << width;
      EXPECT_EQ(r.At(0, 2)[3], blue(514 << 6));
      EXPECT_EQ(r.At(0, 3)[3], blue(514 << 6));
    }
}

TEST(RGBShortPlanarLines, LinePlacement) {
  for (bool plain : {true, false}) {
    Planes p(32, 8, 0, 512, 512);
    // Luma rows hold 100, 200, up to 800 with neutral chroma, so a pixel's grey level names the
    // source row it came from.
    for (u32 row = 0; row < 8; ++row) std::fill_n(p.y.begin() + 32 * row, 32, static_cast<u16>(100 + 100 * row));
    auto lumaOf = [](const Pixel& px) { return px[1] == kFill ? -1 : static_cast<int>(px[1]); };
    {  // Frame layout, firstLine 4, three lines: rows 4, 5, 6.
      Config c;
      c.height = 8;
      auto f = Make(plain, c);
      Raster r(32, 8);
      // firstLine moves the destination alone: source row 0 (luma 100) lands in raster row 4.
      ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 4, 3, nullptr), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(lumaOf(r.At(0, 3)), -1);
      EXPECT_EQ(r.At(0, 4), OnePixel(plain, 1, 100, 512, 512));
      EXPECT_EQ(r.At(0, 6), OnePixel(plain, 1, 300, 512, 512));
      EXPECT_EQ(lumaOf(r.At(0, 7)), -1);
    }
    {  // Order 8: rows 0, 2 to the lower area, rows 1, 3 to the upper one.
      Config c;
      // Height 8 gives two areas of four rows, so the lower one starts at raster row 4.
      c.fieldOrder = 8;
      c.height = 8;
      auto f = Make(plain, c);
      Raster r(32, 8);
      ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 4, nullptr), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(r.At(0, 4), OnePixel(plain, 1, 100, 512, 512));
      EXPECT_EQ(r.At(0, 5), OnePixel(plain, 1, 300, 512, 512));
      EXPECT_EQ(r.At(0, 0), OnePixel(plain, 1, 200, 512, 512));
      EXPECT_EQ(r.At(0, 1), OnePixel(plain, 1, 400, 512, 512));
    }
    {  // 4:2:0: five lines write four, lineStep 2 every other row.
      Config c;
      c.chroma = k420;
      auto f = Make(plain, c);
      // Ten rows leave room for a fifth line at row 8, so an odd line written by mistake would
      // show as a changed row.
      Raster r(32, 10);
      FormatterRowInfo_t ri = RowInfo(0, true, true, 2);
      ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 5, &ri), FORMATTER_SUCCESSFUL);
      for (u32 n = 0; n < 10; ++n) EXPECT_EQ(lumaOf(r.At(0, n)) == -1, (n & 1) == 1 || n >= 8) << n;
      EXPECT_TRUE(GuardsIntact(r.bytes));
    }
  }
}

TEST(RGBShortPlanarLines, RefusedCalls) {
  Planes p(32, 4, 500, 512, 512);
  for (bool plain : {true, false}) {
    Config c;
    c.fieldOrder = 3;
    auto f = Make(plain, c);
    Raster r(32, 4);
    EXPECT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 2, nullptr),
              FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    // One line takes the frame layout and leaves the configured order alone.
    EXPECT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 1, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f->bufferFieldOrder, 3u);
    // This formatter still has order 3 and two lines are asked for, so the answer also shows that
    // the null plane is reported ahead of the field order.
    EXPECT_EQ(f->FormatPlanarLines(nullptr, p.Cb(), p.Cr(), r.bytes.data(), 0, 2, nullptr),
              FORMATTER_ERROR_NULL_BUFFER);
    Config other;
    other.chroma = 2;
    Raster untouched(32, 4);
    EXPECT_EQ(Make(plain, other)->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), untouched.bytes.data(), 0, 2, nullptr),
              FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
    EXPECT_EQ(untouched.At(0, 0)[0], kFill);
    Config c420;
    c420.chroma = k420;
    // 4:2:0 needs the row info to choose its chroma lines, so null is an error here, whereas 4:2:2
    // accepts it.
    EXPECT_EQ(Make(plain, c420)->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), untouched.bytes.data(), 0, 2, nullptr),
              FORMATTER_ERROR_NULL_BUFFER);
  }
  Raster r(32, 4);
  Config order2;
  order2.order = 2;
  EXPECT_EQ(Make(false, order2)->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 2, nullptr),
            FORMATTER_OPERATION_NOTSUPPORTED);
  Config narrow;
  // A line of 32 pixels needs 256 bytes; 240 is two pixels short.
  narrow.rowBytes = 8 * 32 - 16;
  EXPECT_EQ(Make(false, narrow)->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r.bytes.data(), 0, 2, nullptr),
            FORMATTER_ERROR_ROWBYTES_TOO_SMALL);
  EXPECT_EQ(r.At(0, 0)[0], kFill);
}

// 4:2:2: SSE2 writes the plain pixels apart from alpha, for widths that are
// and are not whole groups, into rasters exactly as wide as the line.
TEST(RGBShortPlanarLines, SSE2MatchesPlainIn422) {
  testsupport::Rng rng(2312);
  // 16 and 720 are whole groups of 16; 40 leaves eight pixels over and 34 a single pair.
  for (u16 width : {16, 40, 720, 34})
    for (u32 order : {4u, 8u}) {
      Planes p(width, 4, 0, 0, 0);
      for (auto& v : p.y) v = static_cast<u16>(rng.Uniform(0, 1023));
      for (auto& v : p.cb) v = static_cast<u16>(rng.Uniform(0, 1023));
      for (auto& v : p.cr) v = static_cast<u16>(rng.Uniform(0, 1023));
      Config c;
      c.width = width, c.order = order, c.height = 4;
      // Indexed by the plain flag: r[1] holds the plain output and r[0] the SSE2 output.
      Raster r[2] = {Raster(width, 4), Raster(width, 4)};
      for (bool plain : {true, false}) {
        auto f = Make(plain, c);
        ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), r[plain].bytes.data(), 0, 4, nullptr),
                  FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(r[plain].bytes)) << width;
      }
      const int alpha = order == 8 ? 3 : 0;
      for (u32 row = 0; row < 4; ++row)
        for (u32 x = 0; x < width; ++x) {
          Pixel a = r[1].At(x, row), b = r[0].At(x, row);  // plain, SSE2
          ASSERT_EQ(b[alpha], 0xFFFF);
          ASSERT_EQ(a[alpha], 0);
          // Alpha has been checked for each class above; clearing it lets the remaining words be
          // compared as one pixel.
          a[alpha] = b[alpha] = 0;
          ASSERT_EQ(a, b) << "width " << width << " at " << x << "," << row;
        }
    }
}

}  // namespace
