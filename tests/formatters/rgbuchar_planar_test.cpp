// RGB_UCHAR planar lines: worked pixels of both bodies, the SSE2 body
// against a scalar model of its arithmetic on every layout in guarded
// rasters, where lines are read and written, and the refused calls.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/core/RGBColorMatrix.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u8 kFill = 0xCD;
constexpr u32 k422 = 1, k420 = 256;

enum class Body { kPlain, kSSE2 };

FormatterInfo_t Info(u32 chroma, u16 width, u32 rowBytes, u32 order, u32 matrix601) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = order;
  info.resolution = 1;
  info.colorSpace = 2;
  info.bitDepth = 8;
  info.rowBytes = rowBytes;
  info.width = width;
  info.height = 64;
  info.mbRows = 4;
  info.mbColumns = static_cast<u16>((width + 15) / 16);
  info.blockLayout = 4;
  info.rgbMatrix601 = matrix601;
  return info;
}

std::unique_ptr<CDCTOutputFormatter> Make(Body body, const FormatterInfo_t& info) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(body == Body::kPlain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, 1, 0, 2));
  EXPECT_TRUE(f);
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

FormatterRowInfo_t RowInfo(u32 field, u32 foc, u8 lineStep, bool first, bool last) {
  FormatterRowInfo_t ri;
  ri.field = field;
  ri.frameOrderChroma = foc;
  ri.lineStep = lineStep;
  ri.firstBand = first;
  ri.lastBand = last;
  return ri;
}

std::array<u8, 4> Pixel(const u8* row, u32 x) { return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]}; }

// One 4:2:2 line of 32 pixels, luma y, pair 0 (cb0, cr0), every other pair
// (cb1, cr1); both bodies read it as line 0.
std::vector<u8> OneLine(Body body, u32 matrix601, u32 order, u8 y, std::array<u8, 4> chroma) {
  auto f = Make(body, Info(k422, 32, 128, order, matrix601));
  std::vector<u8> luma(32, y), cb(16, chroma[2]), cr(16, chroma[3]);
  cb[0] = chroma[0], cr[0] = chroma[1];
  GuardedBuffer<u8> out(128);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
  EXPECT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

TEST(RGBUCharPlanarLines, WorkedPixels) {
  struct Case {
    Body body;
    u32 matrix601, order;
    u8 y;
    std::array<u8, 4> chroma;
    std::array<u8, 4> pixel0, pixel1;
  } cases[] = {
      // Rounded (plain) against truncated group form (SSE2), BT.601.
      {Body::kPlain, 1, 4, 100, {128, 130, 128, 130}, {0, 103, 99, 100}, {0, 103, 99, 100}},
      {Body::kSSE2, 1, 4, 100, {128, 130, 128, 130}, {255, 102, 98, 100}, {255, 102, 98, 100}},
      // BT.709, order 8.
      {Body::kPlain, 0, 8, 235, {240, 16, 240, 16}, {255, 255, 63, 0}, {255, 255, 63, 0}},
      {Body::kSSE2, 0, 8, 235, {240, 16, 240, 16}, {255, 255, 62, 255}, {255, 255, 62, 255}},
      // The odd pixel: mean of the samples (plain), mean of the products (SSE2).
      {Body::kPlain, 1, 4, 100, {128, 128, 128, 129}, {0, 100, 100, 100}, {0, 101, 99, 100}},
      {Body::kSSE2, 1, 4, 100, {128, 128, 128, 129}, {255, 100, 100, 100}, {255, 100, 99, 100}},
      // Grey is grey at studio levels with both matrices; any code but 8 is
      // pad,R,G,B in the plain body.
      {Body::kPlain, 0, 2, 16, {128, 128, 128, 128}, {0, 16, 16, 16}, {0, 16, 16, 16}},
      {Body::kSSE2, 0, 4, 235, {128, 128, 128, 128}, {255, 235, 235, 235}, {255, 235, 235, 235}},
      {Body::kSSE2, 1, 8, 16, {128, 128, 128, 128}, {16, 16, 16, 255}, {16, 16, 16, 255}},
  };
  for (const Case& c : cases) {
    const std::vector<u8> line = OneLine(c.body, c.matrix601, c.order, c.y, c.chroma);
    const char* name = c.body == Body::kPlain ? "plain" : "sse2";
    EXPECT_EQ(Pixel(line.data(), 0), c.pixel0) << name << " y " << +c.y;
    EXPECT_EQ(Pixel(line.data(), 1), c.pixel1) << name << " y " << +c.y;
  }
}

// The SSE2 body's arithmetic, pixel by pixel: units of 16 pixels in the
// group form over the first `units` pixels, the rest rounded; chroma the
// rounded-up mean of two chroma lines.
struct ModelChroma {
  const u8 *cbA, *cbB, *crA, *crB;
  i32 Cb(u32 k) const { return ((cbA[k] + cbB[k] + 1) >> 1) - 128; }
  i32 Cr(u32 k) const { return ((crA[k] + crB[k] + 1) >> 1) - 128; }
};

void ModelLine(u8* out, const u8* y, const ModelChroma& c, u32 units, u32 width, u32 matrix601, bool bgra) {
  const rgbmatrix::StudioMatrix& m = rgbmatrix::Studio(matrix601);
  auto clamp = [](i32 v) { return static_cast<u8>(std::clamp(v, 0, 255)); };
  for (u32 x = 0; x < width; ++x) {
    const u32 k = x >> 1;
    const bool own = (x & 1) == 0 || (x & 15) == 15 || x + 1 >= width;
    i32 r, g, b;
    if (x < units) {
      const u32 n = own ? k : k + 1;
      const i32 cb = c.Cb(k) + c.Cb(n), cr = c.Cr(k) + c.Cr(n), y15 = 32768 * y[x];
      r = (y15 + m.kR * cr + 64) >> 15;
      g = (y15 - m.kGb * cb - m.kGr * cr + 64) >> 15;
      b = (y15 + m.kB * cb + 64) >> 15;
    } else {
      const i32 cb = own ? c.Cb(k) : (c.Cb(k) + c.Cb(k + 1) + 256 + 1) / 2 - 128;
      const i32 cr = own ? c.Cr(k) : (c.Cr(k) + c.Cr(k + 1) + 256 + 1) / 2 - 128;
      const i32 y14 = 16384 * y[x];
      r = (y14 + m.kR * cr + 8192) >> 14;
      g = (y14 - m.kGb * cb - m.kGr * cr + 8192) >> 14;
      b = (y14 + m.kB * cb + 8192) >> 14;
    }
    u8* p = out + 4 * x;
    if (bgra)
      p[0] = clamp(b), p[1] = clamp(g), p[2] = clamp(r), p[3] = 255;
    else
      p[0] = 255, p[1] = clamp(r), p[2] = clamp(g), p[3] = clamp(b);
  }
}

// Per output line, the chroma lines (a, b) whose mean it takes, counted in
// the layout's chroma rows: frame order each row, field order every second.
std::vector<std::pair<i32, i32>> Walk420(bool frameOrder, bool second, bool first, bool last, i32 n) {
  std::vector<std::pair<i32, i32>> w(static_cast<std::size_t>(n));
  for (i32 i = 0; i < n; ++i) {
    if (frameOrder) {
      w[i] = !second ? std::pair{i, i} : last && i == n - 1 ? std::pair{n - 2, n - 2} : std::pair{i - 1, i};
      continue;
    }
    const i32 k = i / 2, m = n / 2;
    if (!second)
      w[i] = i % 2 == 0 || (last && k == m - 1) ? std::pair{k, k} : std::pair{k, k + 1};
    else if (i % 2 == 1)
      w[i] = {k, k};
    else if (i == 0)
      w[i] = first ? std::pair{0, 0} : std::pair{-1, 0};
    else if (i == n - 1)  // an odd count's last line: the line above it
      w[i] = {k - 1, k - 1};
    else
      w[i] = {k - 1, k};
  }
  return w;
}

TEST(RGBUCharPlanarLines, ChromaWalkOfTheFourTwoZeroCases) {
  using W = std::vector<std::pair<i32, i32>>;
  EXPECT_EQ(Walk420(true, true, false, true, 4), (W{{-1, 0}, {0, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(Walk420(false, true, true, false, 4), (W{{0, 0}, {0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(Walk420(false, false, false, false, 5), (W{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(Walk420(false, true, false, false, 5), (W{{-1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}}));
}

// SSE2 against the model: random planes, every layout, both fields, band
// flags, widths that are and are not whole units, padded, odd and zero row
// bytes, line steps 1 to 4, misaligned rasters.
TEST(RGBUCharPlanarLines, SSE2MatchesItsModel) {
  testsupport::Rng rng(2203);
  for (int i = 0; i < 300; ++i) {
    const u32 width = static_cast<u32>(rng.Uniform(1, 100));
    const u32 layout = static_cast<u32>(rng.Uniform(0, 2));  // 4:2:2, frame order, field order
    const u32 lines = static_cast<u32>(rng.Uniform(0, 7));
    const u32 firstLine = layout == 0 ? static_cast<u32>(rng.Uniform(0, 3)) : 0;
    const u8 lineStep = static_cast<u8>(rng.Uniform(1, 4));
    const u32 rowBytes = rng.Uniform(0, 4) == 0 ? 0 : 4 * width + static_cast<u32>(rng.Uniform(0, 21));
    const u32 order = rng.Bit() ? 8 : 4, matrix601 = rng.Bit() ? 1 : 0;
    const bool second = rng.Bit(), first = rng.Bit(), last = rng.Bit();
    const std::size_t pitch = 16 * ((width + 15) / 16);
    // Frame planes of 32 rows; the call starts at row 8 (4:2:0) so that
    // neighbour rows exist on both sides.
    const std::vector<u8> luma = rng.Bytes(pitch * 32), cb = rng.Bytes(pitch / 2 * 32), cr = rng.Bytes(pitch / 2 * 32);
    const std::size_t lumaAt = layout == 0 ? 0 : 8 * pitch, chromaAt = layout == 0 ? 0 : 8 * pitch / 2;
    const u32 step = (rowBytes != 0 ? rowBytes : 4 * width) * lineStep;
    const std::size_t bytes = std::size_t(step) * (lines + 1);
    GuardedBuffer<u8> got(bytes, 16, static_cast<std::size_t>(rng.Uniform(0, 15))), want(bytes);
    got.FillBytes(kFill);
    want.FillBytes(kFill);
    auto f = Make(Body::kSSE2, Info(layout == 0 ? k422 : k420, static_cast<u16>(width), rowBytes, order, matrix601));
    FormatterRowInfo_t ri = RowInfo(second, layout == 1 ? 1 : 2, lineStep, first, last);
    ASSERT_EQ(f->FormatPlanarLines(luma.data() + lumaAt, cb.data() + chromaAt, cr.data() + chromaAt, got.data(),
                                   firstLine, lines, &ri),
              FORMATTER_SUCCESSFUL);
    const std::size_t cpitch = pitch / 2;
    for (u32 n = 0; n < lines; ++n) {
      const u8* y;
      std::size_t a, b;
      if (layout == 0) {
        y = luma.data() + 2 * (firstLine + n) * pitch;
        a = b = 2 * (firstLine + n) * cpitch;
      } else {
        const auto w = Walk420(layout == 1, second, first, last, static_cast<i32>(lines))[n];
        const std::size_t rows = layout == 1 ? 1 : 2;
        y = luma.data() + lumaAt + 2 * n * pitch;
        a = chromaAt + static_cast<std::ptrdiff_t>(rows * cpitch) * w.first;
        b = chromaAt + static_cast<std::ptrdiff_t>(rows * cpitch) * w.second;
      }
      ModelLine(want.data() + std::size_t(n) * step, y, {cb.data() + a, cb.data() + b, cr.data() + a, cr.data() + b},
                layout == 0 ? width & ~31u : width & ~15u, width, matrix601, order == 8);
    }
    EXPECT_TRUE(GuardsIntact(got)) << "case " << i;
    ASSERT_EQ(got.ToVector(), want.ToVector()) << "case " << i << " width " << width << " layout " << layout
                                               << " lines " << lines << " rowBytes " << rowBytes;
  }
}

// The plain body on consecutive lines: every pixel of each line from the
// call's first input line whatever firstLine is, rows rowBytes apart (4 x
// width for 0), nothing past the line; lineBytes set.
TEST(RGBUCharPlanarLines, PlainLinesFollowEachOther) {
  for (u32 rowBytes : {0u, 200u}) {
    auto f = Make(Body::kPlain, Info(k422, 40, rowBytes, 4, 1));
    std::vector<u8> luma(80), cb(40, 128), cr(40, 128);
    for (u32 x = 0; x < 80; ++x) luma[x] = static_cast<u8>(x < 40 ? 50 : 150);
    const u32 step = rowBytes != 0 ? rowBytes : 160;
    GuardedBuffer<u8> out(step + 160);
    out.FillBytes(kFill);
    EXPECT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 5, 2, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(out));
    EXPECT_EQ(f->lineBytes, 160u);
    for (u32 x = 0; x < 40; ++x) {
      EXPECT_EQ(Pixel(out.data(), x), (std::array<u8, 4>{0, 50, 50, 50})) << x;
      EXPECT_EQ(Pixel(out.data() + step, x), (std::array<u8, 4>{0, 150, 150, 150})) << x;
    }
    for (u32 x = 160; x < step; ++x) ASSERT_EQ(out[x], kFill);
  }
}

// Pixels 15 and 31 and the line's last pixel keep their own pair's chroma;
// an odd width's last pixel is an even pixel with a sample of its own.
TEST(RGBUCharPlanarLines, UnitAndLineEndsKeepTheirOwnChroma) {
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    for (u32 width : {40u, 41u}) {
      auto f = Make(body, Info(k422, static_cast<u16>(width), 0, 4, 1));
      std::vector<u8> luma(width, 120), cb(21), cr(21);
      for (u32 k = 0; k < 21; ++k) cb[k] = static_cast<u8>(60 + 9 * k), cr[k] = static_cast<u8>(200 - 7 * k);
      GuardedBuffer<u8> out(4 * width);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
      EXPECT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 0, 1, &ri), 0);
      EXPECT_TRUE(GuardsIntact(out));
      for (u32 x : {15u, 31u}) EXPECT_EQ(Pixel(out.data(), x), Pixel(out.data(), x - 1)) << width << " " << x;
      EXPECT_NE(Pixel(out.data(), 13), Pixel(out.data(), 12));
      EXPECT_NE(Pixel(out.data(), 33), Pixel(out.data(), 32));
      if (width == 40) {
        EXPECT_EQ(Pixel(out.data(), 39), Pixel(out.data(), 38));
      } else {
        EXPECT_NE(Pixel(out.data(), 40), Pixel(out.data(), 38));
      }
    }
  }
}

// Where the SSE2 body reads and writes: field line firstLine of the frame
// planes in 4:2:2, lines lineStep x rowBytes apart; narrow lines read
// nothing past the planes.
TEST(RGBUCharPlanarLines, SSE2ReadsFieldLinesOfTheFramePlanes) {
  auto f = Make(Body::kSSE2, Info(k422, 64, 256, 4, 1));
  std::vector<u8> luma(64 * 16), cb(32 * 16, 128), cr(32 * 16, 128);
  for (u32 row = 0; row < 16; ++row) std::fill_n(luma.begin() + row * 64, 64, static_cast<u8>(20 + 10 * row));
  GuardedBuffer<u8> out(512 + 256);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 2, true, true);
  EXPECT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 3, 2, &ri), 0);
  EXPECT_TRUE(GuardsIntact(out));
  // yRow + 384 and + 512: plane rows 6 and 8.
  EXPECT_EQ(Pixel(out.data(), 0), (std::array<u8, 4>{255, 80, 80, 80}));
  EXPECT_EQ(Pixel(out.data() + 512, 63), (std::array<u8, 4>{255, 100, 100, 100}));
  for (u32 x = 256; x < 512; ++x) ASSERT_EQ(out[x], kFill);

  for (u32 width : {8u, 24u, 40u}) {
    for (u32 chroma : {k422, k420}) {
      testsupport::EdgeBuffer y(width, false), u((width + 1) / 2, false), v((width + 1) / 2, false);
      auto g = Make(Body::kSSE2, Info(chroma, static_cast<u16>(width), 0, 8, 0));
      GuardedBuffer<u8> line(4 * width);
      FormatterRowInfo_t one = RowInfo(0, 1, 1, true, true);
      EXPECT_EQ(g->FormatPlanarLines(y.data(), u.data(), v.data(), line.data(), 0, 1, &one), 0);
      EXPECT_TRUE(GuardsIntact(line));
    }
  }
}

// Refusals write nothing: no Init, null pointers (the SSE2 body also needs
// the row record), SSE2 orders other than 4 and 8; no lines is success.
TEST(RGBUCharPlanarLines, RefusedAndEmptyCalls) {
  std::vector<u8> luma(64, 100), chroma(32, 128);
  const u8 *y = luma.data(), *c = chroma.data();
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    FormatterRowInfo_t ri = RowInfo(0, 1, 1, true, true);
    std::vector<u8> out(256, kFill);
    u8* d = out.data();
    {
      DCTFactory factory{};
      factory.Init();
      factory.SetUseBase(body == Body::kPlain ? 1 : 0);
      std::unique_ptr<CDCTOutputFormatter> raw(factory.CreateOutputFormatter(1, 1, 0, 2));
      EXPECT_EQ(raw->FormatPlanarLines(y, c, c, d, 0, 1, &ri), FORMATTER_ERROR_NO_INITIALIZATION);
    }
    auto f = Make(body, Info(k420, 64, 0, 8, 1));
    for (int n = 0; n < 4; ++n)
      EXPECT_EQ(f->FormatPlanarLines(n == 0 ? nullptr : y, n == 1 ? nullptr : c, n == 2 ? nullptr : c,
                                     n == 3 ? nullptr : d, 0, 1, &ri),
                FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatPlanarLines(y, c, c, d, 0, 1, nullptr),
              body == Body::kSSE2 ? FORMATTER_ERROR_NULL_BUFFER : FORMATTER_SUCCESSFUL);
    std::fill(out.begin(), out.end(), kFill);
    EXPECT_EQ(f->FormatPlanarLines(y, c, c, d, 0, 0, &ri), FORMATTER_SUCCESSFUL);
    // 4:2:2 lines counted from firstLine: a count that wraps is none.
    auto g = Make(body, Info(k422, 64, 0, 8, 1));
    EXPECT_EQ(g->FormatPlanarLines(y, c, c, d, 0xFFFFFFFFu, 1, &ri), FORMATTER_SUCCESSFUL);
    if (body == Body::kSSE2) {
      for (u32 chroma : {k422, k420}) {
        auto h = Make(body, Info(chroma, 64, 0, 2, 1));
        EXPECT_EQ(h->FormatPlanarLines(y, c, c, d, 0, 1, &ri), FORMATTER_OPERATION_NOTSUPPORTED);
      }
    }
    EXPECT_EQ(out, std::vector<u8>(256, kFill));
  }
}

}  // namespace
