// RGB_SHORT 8-bit planar lines (SSE2 class): worked pixels in groups and in
// the 8-bit tail of a 4:2:2 line, the group-closed chroma mean, the rows a
// 4:2:2 call reads and writes, the 4:2:0 chroma walks and the refused calls,
// in rasters exactly as wide as the lines.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using Pixel = std::array<u16, 4>;
constexpr u16 kFill = 0xCDCD;
constexpr u32 k422 = 1, k420 = 256;

std::unique_ptr<CDCTOutputFormatter> Make(u32 chroma, u16 width, u32 order = 4, u32 rowBytes = 0) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(16, 1, 0, 2));
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = order;
  info.resolution = 1;
  info.colorSpace = 2;
  info.bitDepth = 8;
  info.rowBytes = rowBytes;
  info.width = width;
  info.height = 16;
  info.rgbMatrix601 = 1;
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// Planes of `rows` frame rows: luma 16 * (width / 16) bytes a row, Cb and Cr
// half that.
struct Planes {
  u32 w16;
  std::vector<u8> y, cb, cr;
  Planes(u32 width, u32 rows, u8 yv, u8 cbv, u8 crv)
      : w16(16 * (width / 16)),
        y(std::size_t(w16) * rows, yv),
        cb(std::size_t(w16 / 2) * rows, cbv),
        cr(std::size_t(w16 / 2) * rows, crv) {}
};

struct Raster {
  u32 pitch;
  GuardedBuffer<u8> bytes;
  Raster(u32 width, u32 rows) : pitch(8 * width), bytes(std::size_t(8) * width * rows) {
    for (std::size_t i = 0; i < bytes.size(); i += 2) std::memcpy(bytes.data() + i, &kFill, 2);
  }
  Pixel At(u32 x, u32 row) const {
    Pixel p;
    std::memcpy(p.data(), bytes.data() + std::size_t(row) * pitch + 8 * x, 8);
    return p;
  }
};

FormatterRowInfo_t RowInfo(u32 field = 0, u32 foc = 0, bool first = true, bool last = true) {
  FormatterRowInfo_t ri;
  ri.field = field, ri.frameOrderChroma = foc, ri.firstBand = first, ri.lastBand = last, ri.lineStep = 1;
  return ri;
}

TEST(RGBShortPlanar8, GroupsAndTheTail) {
  struct Case {
    u8 y, cb, cr;
    u16 groupR, tailR;
  } cases[] = {{235, 128, 128, 60395, 60160},
               {16, 128, 128, 4112, 4096},
               {255, 128, 255, 65535, 65280},
               {0, 128, 0, 0, 0},
               // R = 100 + 22458 x 2 / 16384 = 102.74: the tail rounds it to 103.
               {100, 128, 130, 26405, 26368}};
  for (const Case& c : cases) {
    auto f = Make(k422, 40);
    Planes p(40, 2, c.y, c.cb, c.cr);
    Raster r(40, 1);
    FormatterRowInfo_t ri = RowInfo();
    ASSERT_EQ(f->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, &ri),
              FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(r.bytes));
    // Pixels 0-31 in 16-bit groups, 32-39 at 8-bit precision.
    EXPECT_EQ(r.At(0, 0)[1], c.groupR) << +c.y;
    EXPECT_EQ(r.At(31, 0)[1], c.groupR) << +c.y;
    EXPECT_EQ(r.At(32, 0)[1], c.tailR) << +c.y;
    EXPECT_EQ(r.At(39, 0)[1], c.tailR) << +c.y;
    if (c.cb == c.cr) {  // neutral: grey with alpha 0xFFFF
      EXPECT_EQ(r.At(5, 0), (Pixel{0xFFFF, c.groupR, c.groupR, c.groupR}));
      EXPECT_EQ(r.At(35, 0), (Pixel{0xFFFF, c.tailR, c.tailR, c.tailR}));
    }
  }
  // Order 8 is B, G, R, A.
  auto f = Make(k422, 32, 8);
  Planes p(32, 1, 81, 90, 240);
  Raster r(32, 1);
  FormatterRowInfo_t ri = RowInfo();
  ASSERT_EQ(f->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, &ri), 0);
  EXPECT_EQ(r.At(3, 0)[3], 0xFFFF);
  EXPECT_GT(r.At(3, 0)[2], r.At(3, 0)[0]);  // red above blue
}

TEST(RGBShortPlanar8, ChromaMeanIsClosedEvery16Pixels) {
  auto f = Make(k422, 32);
  Planes p(32, 1, 120, 128, 128);
  p.cr[8] = 240;  // pair 8 opens the second block
  Raster r(32, 1);
  FormatterRowInfo_t ri = RowInfo();
  ASSERT_EQ(f->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, &ri), 0);
  EXPECT_EQ(r.At(15, 0), r.At(14, 0));
  EXPECT_NE(r.At(17, 0), r.At(16, 0));
  EXPECT_EQ(r.At(31, 0), r.At(30, 0));
}

// 4:2:2, firstLine 5, two lines: field rows 5 and 6 (frame rows 10 and 12),
// written to the first two raster rows. At a width past a multiple of 16
// (40) the planes' rows are 48 samples (24 chroma): every pixel of a line
// comes from its own row, the second field's last line included, which
// ends inside planes fenced at their last byte.
TEST(RGBShortPlanar8, RowsOfA422Call) {
  auto f = Make(k422, 32);
  Planes p(32, 16, 0, 128, 128);
  for (u32 row = 0; row < 16; ++row) std::fill_n(p.y.begin() + 32 * row, 32, static_cast<u8>(10 * row));
  Raster r(32, 3);
  FormatterRowInfo_t ri = RowInfo();
  ASSERT_EQ(f->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 5, 2, &ri), 0);
  EXPECT_EQ(r.At(0, 0)[1], 257 * 100);
  EXPECT_EQ(r.At(0, 1)[1], 257 * 120);
  EXPECT_EQ(r.At(0, 2)[1], kFill);

  constexpr u32 kW = 40, kPitch = 48, kRows = 4;
  std::vector<u8> y(kPitch * kRows), cb(kPitch / 2 * kRows, 128), cr(kPitch / 2 * kRows);
  for (u32 row = 0; row < kRows; ++row) {
    std::fill_n(y.begin() + kPitch * row, kPitch, static_cast<u8>(20 + 30 * row));
    std::fill_n(cr.begin() + kPitch / 2 * row, kPitch / 2, static_cast<u8>(90 + 25 * row));
  }
  testsupport::EdgeBuffer ey(y), ecb(cb), ecr(cr);
  Raster two(kW, 2);
  auto g = Make(k422, kW);
  // The second field: frame rows 1 and 3.
  ASSERT_EQ(g->FormatPlanarLines(ey.data() + kPitch, ecb.data() + kPitch / 2, ecr.data() + kPitch / 2, two.bytes.data(),
                                 0, 2, &ri),
            FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(two.bytes));
  for (u32 line = 0; line < 2; ++line) {
    const u32 row = 2 * line + 1;
    Planes own(kW, 2, static_cast<u8>(20 + 30 * row), 128, static_cast<u8>(90 + 25 * row));
    Raster one(kW, 1);
    ASSERT_EQ(g->FormatPlanarLines(own.y.data(), own.cb.data(), own.cr.data(), one.bytes.data(), 0, 1, &ri), 0);
    for (u32 x = 0; x < kW; ++x) EXPECT_EQ(two.At(x, line), one.At(x, 0)) << "line " << line << " pixel " << x;
  }
}

// Which chroma each 4:2:0 line shows: chroma row k holds the value 60 + 8 k
// in Cr; a line's red names the row or the mean it took.
TEST(RGBShortPlanar8, ChromaWalks420) {
  struct Case {
    const char* name;
    u32 foc, field;
    bool first, last;
    u32 lines;
    std::vector<std::pair<int, int>> rows;  // chroma rows (a, b) of each line; a == b single
    u32 written;
  } cases[] = {
      {"frame order, second field, last band", 1, 1, false, true, 4, {{-1, 0}, {0, 1}, {1, 2}, {2, 2}}, 4},
      {"frame order, second field, one line", 1, 1, false, true, 1, {{-1, -1}}, 1},
      {"field order, second field, first band", 0, 1, true, false, 4, {{0, 0}, {0, 0}, {0, 2}, {2, 2}}, 4},
      {"field order, second field, later band", 0, 1, false, false, 4, {{-2, 0}, {0, 0}, {0, 2}, {2, 2}}, 4},
      {"field order, first field, five lines", 0, 0, false, true, 5, {{0, 0}, {0, 2}, {2, 2}, {2, 2}}, 4},
  };
  const u32 base = 4;  // chromaRows at row 4 of the plane
  // 48: chroma rows 24 bytes apart, not a multiple of 16.
  for (u32 width : {32u, 48u})
    for (const Case& c : cases) {
      const u32 chromaRow = 16 * (width / 16) / 2;
      auto f = Make(k420, width);
      Planes p(width, 24, 128, 128, 128);
      for (u32 k = 0; k < 12; ++k) std::fill_n(p.cr.begin() + chromaRow * k, chromaRow, static_cast<u8>(60 + 8 * k));
      Raster r(width, 6);
      FormatterRowInfo_t ri = RowInfo(c.field, c.foc, c.first, c.last);
      ASSERT_EQ(f->FormatPlanarLines(p.y.data(), p.cb.data() + chromaRow * base, p.cr.data() + chromaRow * base,
                                     r.bytes.data(), 0, c.lines, &ri),
                FORMATTER_SUCCESSFUL);
      for (u32 n = 0; n < c.written; ++n) {
        const int a = int(base) + c.rows[n].first, b = int(base) + c.rows[n].second;
        const u8 cr = static_cast<u8>((60 + 8 * a + 60 + 8 * b + 1) / 2);
        Raster one(width, 1);
        auto g = Make(k422, width);
        Planes q(width, 1, 128, 128, cr);
        FormatterRowInfo_t r1 = RowInfo();
        ASSERT_EQ(g->FormatPlanarLines(q.y.data(), q.cb.data(), q.cr.data(), one.bytes.data(), 0, 1, &r1), 0);
        EXPECT_EQ(r.At(0, n), one.At(0, 0)) << c.name << " width " << width << " line " << n;
        EXPECT_EQ(r.At(width - 1, n), one.At(0, 0)) << c.name << " width " << width << " line " << n;
      }
      EXPECT_EQ(r.At(0, c.written)[0], kFill) << c.name;
    }
}

TEST(RGBShortPlanar8, RefusedCalls) {
  Planes p(32, 2, 100, 128, 128);
  Raster r(32, 2);
  FormatterRowInfo_t ri = RowInfo();
  EXPECT_EQ(Make(k422, 32)->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, nullptr),
            FORMATTER_ERROR_NULL_BUFFER);
  EXPECT_EQ(Make(2, 32)->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, &ri),
            FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
  EXPECT_EQ(Make(k422, 32, 2)->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, &ri),
            FORMATTER_OPERATION_NOTSUPPORTED);
  EXPECT_EQ(r.At(0, 0)[0], kFill);
  // The plain class has no 8-bit planar lines.
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(1);
  std::unique_ptr<CDCTOutputFormatter> plain(factory.CreateOutputFormatter(16, 1, 0, 2));
  EXPECT_EQ(plain->FormatPlanarLines(p.y.data(), p.cb.data(), p.cr.data(), r.bytes.data(), 0, 1, &ri),
            FORMATTER_OPERATION_NOTSUPPORTED);
}

}  // namespace
