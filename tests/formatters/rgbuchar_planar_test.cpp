// RGB_UCHAR planar lines, from 8-bit and from 10-bit samples: worked
// pixels of both bodies, the SSE2 bodies against scalar models of their
// arithmetic on every layout in guarded rasters, where lines are read and
// written, and the refused calls.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/core/RGBColorMatrix.h"
#include "tests/formatters/RGBUCharTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using rgbuchartest::Pixel;
using rgbuchartest::RowInfo;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u8 kFill = 0xCD;
constexpr u32 k422 = 1, k420 = 256;

enum class Body { kPlain, kSSE2 };

FormatterInfo_t Info(u32 chroma, u16 width, u32 rowBytes, u32 order, u32 matrix601) {
  return rgbuchartest::Info(chroma, width, 64, rowBytes, order, 8, matrix601);
}

std::unique_ptr<CDCTOutputFormatter> Make(Body body, const FormatterInfo_t& info, u32 tenBitInput = 0) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(body == Body::kPlain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, 1, tenBitInput, 2));
  EXPECT_TRUE(f);
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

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
    ASSERT_EQ(got.ToVector(), want.ToVector())
        << "case " << i << " width " << width << " layout " << layout << " lines " << lines << " rowBytes " << rowBytes;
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
// the row record), SSE2 orders other than 4 and 8, lines past the 32-bit
// line range; no lines is success.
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
    // 4:2:2 lines counted from firstLine: lines past the 32-bit line range
    // are refused, no lines there is still success.
    auto g = Make(body, Info(k422, 64, 0, 8, 1));
    EXPECT_EQ(g->FormatPlanarLines(y, c, c, d, 0xFFFFFFFFu, 1, &ri), FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_EQ(g->FormatPlanarLines(y, c, c, d, 0xFFFFFFFFu, 0, &ri), FORMATTER_SUCCESSFUL);
    if (body == Body::kSSE2) {
      for (u32 chroma : {k422, k420}) {
        auto h = Make(body, Info(chroma, 64, 0, 2, 1));
        EXPECT_EQ(h->FormatPlanarLines(y, c, c, d, 0, 1, &ri), FORMATTER_OPERATION_NOTSUPPORTED);
      }
    }
    EXPECT_EQ(out, std::vector<u8>(256, kFill));
  }
}

// ---- 10-bit input ----

std::unique_ptr<CDCTOutputFormatter> Make10(Body body, const FormatterInfo_t& info) {
  auto f = Make(body, info, 1);
  EXPECT_TRUE(body == Body::kPlain ? dynamic_cast<CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn*>(f.get()) != nullptr
                                   : dynamic_cast<COptDCTOutputFormatter_RGB_UCHAR_10BitIn*>(f.get()) != nullptr);
  return f;
}

i32 Call10(CDCTOutputFormatter& f, const std::vector<u16>& y, const std::vector<u16>& cb, const std::vector<u16>& cr,
           u8* dest, u32 firstLine, u32 lines, FormatterRowInfo_t* ri, std::size_t at = 0, std::size_t chromaAt = 0) {
  return f.FormatPlanarLines(reinterpret_cast<const u8*>(y.data() + at),
                             reinterpret_cast<const u8*>(cb.data() + chromaAt),
                             reinterpret_cast<const u8*>(cr.data() + chromaAt), dest, firstLine, lines, ri);
}

// Pixel 0 of a uniform 16-pixel line.
std::array<u8, 4> Uniform10(Body body, u32 chroma, u32 matrix601, u16 y, u16 cb, u16 cr) {
  auto f = Make10(body, Info(chroma, 16, 0, 4, matrix601));
  std::vector<u16> luma(64, y), u(64, cb), v(64, cr);
  GuardedBuffer<u8> out(2 * 64);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
  EXPECT_EQ(Call10(*f, luma, u, v, out.data(), 0, chroma == k420 ? 2 : 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return Pixel(out.data(), 0);
}

TEST(RGBUCharPlanarLines10Bit, WorkedPixels) {
  struct Case {
    Body body;
    u32 chroma, matrix601;
    u16 y, cb, cr;
    std::array<u8, 4> pixel;  // order 4: pad, R, G, B
  } cases[] = {
      {Body::kSSE2, k422, 1, 66, 512, 512, {255, 17, 17, 17}},
      {Body::kSSE2, k422, 1, 64, 512, 512, {255, 16, 16, 16}},
      {Body::kSSE2, k420, 0, 940, 512, 512, {255, 235, 235, 235}},
      {Body::kSSE2, k422, 0, 502, 512, 512, {255, 126, 126, 126}},
      {Body::kSSE2, k420, 1, 1023, 512, 512, {255, 255, 255, 255}},
      {Body::kSSE2, k422, 1, 512, 512, 1023, {255, 255, 39, 128}},
      {Body::kSSE2, k420, 0, 512, 512, 1023, {255, 255, 70, 128}},
      // Words count mod 1024.
      {Body::kSSE2, k422, 1, 1024 + 66, 1024 + 512, 512, {255, 17, 17, 17}},
      // Plain: neutral is 128 in both modes, black is stored as 1.
      {Body::kPlain, k422, 1, 512, 512, 512, {0, 128, 128, 128}},
      {Body::kPlain, k420, 0, 512, 512, 512, {0, 128, 128, 128}},
      {Body::kPlain, k422, 0, 0, 512, 512, {0, 1, 1, 1}},
      {Body::kPlain, k420, 1, 1023, 512, 512, {0, 255, 255, 255}},
      {Body::kPlain, k422, 1, 940, 512, 512, {0, 235, 235, 235}},
      // Out-of-range words are clamped, never wrapped.
      {Body::kPlain, k422, 1, 0x8000, 512, 512, {0, 1, 1, 1}},
      {Body::kPlain, k420, 1, 0x7FFF, 512, 512, {0, 255, 255, 255}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Uniform10(c.body, c.chroma, c.matrix601, c.y, c.cb, c.cr), c.pixel)
        << (c.body == Body::kPlain ? "plain" : "sse2") << " chroma " << c.chroma << " y " << c.y << " cr " << c.cr;
}

// The SSE2 kernel pixel by pixel: samples mod 1024 at the 16-bit scale,
// chroma 32 (a + b), odd pixels the mean of both pairs' terms rounding down
// except pixel 15 of each group and the line's last pixel.
void Model10Line(u8* out, const u16* y, const u16* cbA, const u16* cbB, const u16* crA, const u16* crB, u32 width,
                 u32 matrix601, bool bgra) {
  const rgbmatrix::StudioMatrix& m = rgbmatrix::Studio(matrix601);
  struct T {
    i64 r, g, b;
  };
  auto terms = [&](u32 k) {
    const i64 cb = 32 * ((cbA[k] & 1023) + (cbB[k] & 1023)) - 32768,
              cr = 32 * ((crA[k] & 1023) + (crB[k] & 1023)) - 32768;
    return T{m.kR * cr, m.kGb * cb + m.kGr * cr, m.kB * cb};
  };
  auto byte = [](i64 v) { return static_cast<u8>((std::min<i64>(std::clamp<i64>(v, 0, 65535), 65407) + 128) >> 8); };
  for (u32 x = 0; x < width; ++x) {
    const u32 k = x >> 1;
    T t = terms(k);
    if ((x & 1) != 0 && (x & 15) != 15 && x + 1 < width) {
      const T n = terms(k + 1);
      t = {(t.r + n.r) >> 1, (t.g + n.g) >> 1, (t.b + n.b) >> 1};
    }
    const i64 yt = 16384 * i64(64 * (y[x] & 1023));
    const u8 r = byte((yt + t.r + 8192) >> 14), g = byte((yt - t.g + 8192) >> 14), b = byte((yt + t.b + 8192) >> 14);
    u8* p = out + 4 * x;
    if (bgra)
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    else
      p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
  }
}

// SSE2 against the model: 4:2:2 in every field layout and 4:2:0 fields
// with any band flags, any width, padded, odd and zero row bytes.
TEST(RGBUCharPlanarLines10Bit, SSE2MatchesItsModel) {
  testsupport::Rng rng(2204);
  const u32 orders[] = {1, 4, 8, 128, 256};
  for (int i = 0; i < 300; ++i) {
    const u32 width = static_cast<u32>(rng.Uniform(1, 90));
    const bool is420 = rng.Bit();
    const u32 lines = static_cast<u32>(rng.Uniform(0, 7));
    const u32 fieldOrder = orders[rng.Uniform(0, 4)];
    const u32 firstLine = is420 ? 0 : 2 * static_cast<u32>(rng.Uniform(0, 2));
    const u8 lineStep = static_cast<u8>(rng.Uniform(1, 3));
    const u32 rowBytes = rng.Uniform(0, 3) == 0 ? 0 : 4 * width + static_cast<u32>(rng.Uniform(0, 21));
    const u32 order = rng.Bit() ? 8 : 4, matrix601 = rng.Bit() ? 1 : 0;
    const bool second = rng.Bit(), first = rng.Bit(), last = rng.Bit();
    const u32 pitch = rowBytes != 0 ? rowBytes : 4 * width;
    FormatterInfo_t info = Info(is420 ? k420 : k422, static_cast<u16>(width), rowBytes, order, matrix601);
    info.bufferFieldOrder = fieldOrder;
    info.height = 16;
    info.fieldGap = static_cast<u32>(rng.Uniform(0, 40));
    auto f = Make10(Body::kSSE2, info);
    // 4:2:2 lines of whole groups; 4:2:0 frame lines of whole 8-pixel
    // units, the call starting at frame line 8.
    const std::size_t line = is420 ? 8 * ((width + 7) / 8) : 16 * ((width + 15) / 16);
    const std::vector<u16> y = rng.Vector<u16>(line * 32, 0, 65535), cb = rng.Vector<u16>(line * 16, 0, 65535),
                           cr = rng.Vector<u16>(line * 16, 0, 65535);
    const std::size_t at = is420 ? 8 * line : 0, chromaAt = is420 ? 4 * line : 0;
    const std::size_t bytes = std::size_t(pitch) * (is420 ? lineStep * (lines + 1) : 24) + info.fieldGap;
    GuardedBuffer<u8> got(bytes, 16, static_cast<std::size_t>(rng.Uniform(0, 15))), want(bytes);
    got.FillBytes(kFill);
    want.FillBytes(kFill);
    FormatterRowInfo_t ri = RowInfo(second, 1, lineStep, first, last);
    ASSERT_EQ(Call10(*f, y, cb, cr, got.data(), firstLine, lines, &ri, at, chromaAt), FORMATTER_SUCCESSFUL);
    const bool fields = !is420 && lines > 1 && fieldOrder != 1;
    for (u32 n = 0; n < lines; ++n) {
      if (is420) {
        const auto w = Walk420(false, second, first, last, static_cast<i32>(lines))[n];
        const u16* yl = y.data() + at + 2 * n * line;
        const std::size_t a = chromaAt + line * w.first, b = chromaAt + line * w.second;
        Model10Line(want.data() + std::size_t(n) * lineStep * pitch, yl, cb.data() + a, cb.data() + b, cr.data() + a,
                    cr.data() + b, width, matrix601, order == 8);
        continue;
      }
      std::size_t to = std::size_t(firstLine + n) * pitch;
      if (fields) {
        const bool firstArea = (n % 2 == 0) == (fieldOrder == 4 || fieldOrder == 128);
        to = std::size_t(firstLine) * pitch / 2 + (n / 2) * pitch + (firstArea ? 0 : 8 * pitch + info.fieldGap);
      }
      const std::size_t c = n * line / 2;
      Model10Line(want.data() + to, y.data() + n * line, cb.data() + c, cb.data() + c, cr.data() + c, cr.data() + c,
                  width, matrix601, order == 8);
    }
    EXPECT_TRUE(GuardsIntact(got)) << "case " << i;
    ASSERT_EQ(got.ToVector(), want.ToVector()) << "case " << i << " width " << width << (is420 ? " 4:2:0" : " 4:2:2")
                                               << " order " << fieldOrder << " lines " << lines;
  }
}

// The worked placements, both bodies: frame rows from firstLine; field
// areas height / 2 rows and fieldGap apart, code 4 first line first, code
// 8 the other way.
TEST(RGBUCharPlanarLines10Bit, LinesPlacedByFieldOrder) {
  std::vector<u16> y(64), cb(32, 512), cr(32, 512);
  for (u32 x = 0; x < 64; ++x) y[x] = static_cast<u16>(100 + 200 * (x / 16));  // line j: 100 + 200 j
  struct Case {
    u32 fieldOrder, firstLine, lines;
    std::vector<std::size_t> at;  // byte offset of each input line
  } cases[] = {{1, 4, 3, {256, 320, 384}}, {4, 2, 2, {64, 608}},   {8, 2, 2, {608, 64}},
               {128, 2, 2, {64, 608}},     {256, 2, 2, {608, 64}}, {8, 3, 1, {192}}};
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    for (const Case& c : cases) {
      FormatterInfo_t info = Info(k422, 16, 0, 4, 1);
      info.bufferFieldOrder = c.fieldOrder;
      info.height = 16;
      info.fieldGap = 32;
      auto f = Make10(body, info);
      GuardedBuffer<u8> out(1024);
      out.FillBytes(kFill);
      EXPECT_EQ(Call10(*f, y, cb, cr, out.data(), c.firstLine, c.lines, nullptr), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      // The configured order is read, never changed.
      EXPECT_EQ(f->bufferFieldOrder, c.fieldOrder);
      std::vector<u8> want(1024, kFill);
      for (u32 j = 0; j < c.lines; ++j) {
        const std::array<u8, 4> px = Uniform10(body, k422, 1, static_cast<u16>(100 + 200 * j), 512, 512);
        for (u32 x = 0; x < 16; ++x) std::copy(px.begin(), px.end(), want.begin() + c.at[j] + 4 * x);
      }
      EXPECT_EQ(out.ToVector(), want) << (body == Body::kPlain ? "plain" : "sse2") << " order " << c.fieldOrder;
    }
  }
}

// The plain body loops over width and steps by the real pitch: padded
// rows and widths that are not whole groups write each line's pixels and
// nothing else; 4:2:0 lines lineStep rows apart, 4 x width for rowBytes 0.
TEST(RGBUCharPlanarLines10Bit, PlainWritesEachLineOnly) {
  testsupport::Rng rng(104);
  for (u32 chroma : {k422, k420}) {
    for (u32 width : {20u, 33u, 64u}) {
      for (u32 rowBytes : {0u, 4 * width + 12}) {
        const u32 pitch = rowBytes != 0 ? rowBytes : 4 * width, lines = 4;
        const u8 lineStep = chroma == k420 ? 2 : 1;
        auto f = Make10(Body::kPlain, Info(chroma, static_cast<u16>(width), rowBytes, 8, 1));
        const std::vector<u16> y = rng.Vector<u16>(width * 16, 0, 1023), c = rng.Vector<u16>(width * 16, 0, 1023);
        GuardedBuffer<u8> out(std::size_t(pitch) * lineStep * lines);
        out.FillBytes(0);
        FormatterRowInfo_t ri = RowInfo(0, 0, lineStep, true, true);
        EXPECT_EQ(Call10(*f, y, c, c, out.data(), 0, lines, &ri), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(out));
        EXPECT_EQ(f->lineBytes, pitch);
        for (u32 row = 0; row < lineStep * lines; ++row)
          for (u32 x = 0; x < pitch; ++x) {
            // Components are at least 1, pad bytes (B,G,R,pad) 0 like the fill.
            const bool written = row % lineStep == 0 && x < 4 * width && x % 4 != 3;
            ASSERT_EQ(out[std::size_t(row) * pitch + x] != 0, written)
                << chroma << " width " << width << " row " << row << " x " << x;
          }
      }
    }
  }
}

// 4:2:2 chroma of both bodies: pixels 15 and 31 repeat pixels 14 and 30.
// 4:2:0 in the plain body: each line's chroma by the field walk, means of
// the 10-bit samples rounding up, odd counts writing their last line.
TEST(RGBUCharPlanarLines10Bit, ChromaOfEachPixelAndLine) {
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    auto f = Make10(body, Info(k422, 32, 0, 4, 1));
    std::vector<u16> y(32, 500), cb(16), cr(16);
    for (u32 k = 0; k < 16; ++k) cb[k] = static_cast<u16>(300 + 30 * k), cr[k] = static_cast<u16>(800 - 25 * k);
    GuardedBuffer<u8> out(128);
    EXPECT_EQ(Call10(*f, y, cb, cr, out.data(), 0, 1, nullptr), FORMATTER_SUCCESSFUL);
    for (u32 x : {15u, 31u}) EXPECT_EQ(Pixel(out.data(), x), Pixel(out.data(), x - 1)) << x;
    EXPECT_NE(Pixel(out.data(), 13), Pixel(out.data(), 12));
  }
  // Plain 4:2:0: the odd pixel's term is the mean of both pairs' terms,
  // rounding up (Y 400, Cr 512 then 544: R 100, then 106 where rounding
  // down gives 105).
  {
    auto f = Make10(Body::kPlain, Info(k420, 16, 0, 4, 1));
    std::vector<u16> y(64, 400), cb(32, 512), cr(32, 544);
    cr[0] = cr[16] = 512;
    GuardedBuffer<u8> out(2 * 64);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    EXPECT_EQ(Call10(*f, y, cb, cr, out.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[5], 106);
  }
  // Chroma line k (of the plane) holds 512 + 2k + (k / 2 odd): a uniform
  // line shows which line or mean it took through its B byte's ramp.
  const u32 width = 16;
  std::vector<u16> y(width * 40, 512), cb(width / 2 * 40), cr(width / 2 * 40, 512);
  auto value = [](i32 k) { return 400 + 40 * k + 20 * ((k >> 1) & 1); };
  for (u32 k = 0; k < 40; ++k) std::fill_n(cb.begin() + k * width / 2, width / 2, static_cast<u16>(value(k)));
  auto shown = [&](i32 cbValue) { return Uniform10(Body::kPlain, k420, 1, 512, static_cast<u16>(cbValue), 512)[3]; };
  for (u32 field : {0u, 1u}) {
    for (u32 lines : {4u, 5u}) {
      for (bool edge : {false, true}) {
        auto f = Make10(Body::kPlain, Info(k420, width, 0, 4, 1));
        GuardedBuffer<u8> out(4 * width * lines);
        out.FillBytes(kFill);
        FormatterRowInfo_t ri = RowInfo(field, 0, 1, field == 1 && edge, field == 0 && edge);
        EXPECT_EQ(Call10(*f, y, cb, cr, out.data(), 0, lines, &ri, 16 * width, 8 * width / 2), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(out));
        const auto walk = Walk420(false, field == 1, edge, edge, static_cast<i32>(lines));
        for (u32 n = 0; n < lines; ++n) {
          const i32 a = value(8 + 2 * walk[n].first), b = value(8 + 2 * walk[n].second);
          EXPECT_EQ(out[4 * width * n + 3], shown((a + b + 1) >> 1))
              << "field " << field << " lines " << lines << " line " << n;
        }
      }
    }
  }
}

// Refusals write nothing: no Init, null pointers, a null record for 4:2:0
// lines, an unknown field order on a call of two or more lines (lineBytes
// then 4 x width), an unknown chroma code, SSE2 orders other than 4 and 8.
TEST(RGBUCharPlanarLines10Bit, RefusedCalls) {
  std::vector<u16> y(64, 500), c(64, 512);
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    GuardedBuffer<u8> out(512);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    auto expect = [&](const FormatterInfo_t& info, u32 lines, FormatterRowInfo_t* r, i32 result, const char* what) {
      auto f = Make10(body, info);
      EXPECT_EQ(Call10(*f, y, c, c, out.data(), 0, lines, r), result) << what;
      if (result == FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER) {
        EXPECT_EQ(f->lineBytes, 64u) << what;
      }
    };
    FormatterInfo_t info = Info(k422, 16, 128, 4, 1);
    for (u32 order : {0u, 3u, 0x80000000u}) {
      info.bufferFieldOrder = order;
      expect(info, 2, &ri, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER, "field order");
    }
    info.bufferFieldOrder = 1;
    expect(Info(k420, 16, 0, 4, 1), 2, nullptr, FORMATTER_ERROR_NULL_BUFFER, "no record");
    expect(Info(8, 16, 0, 4, 1), 2, &ri, FORMATTER_CHROMA_FORMAT_NOTSUPPORTED, "chroma code");
    if (body == Body::kSSE2) expect(Info(k422, 16, 0, 1, 1), 1, &ri, FORMATTER_OPERATION_NOTSUPPORTED, "order 1");
    auto f = Make10(body, info);
    EXPECT_EQ(f->FormatPlanarLines(nullptr, reinterpret_cast<const u8*>(c.data()),
                                   reinterpret_cast<const u8*>(c.data()), out.data(), 0, 1, &ri),
              FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(Call10(*f, y, c, c, nullptr, 0, 1, &ri), FORMATTER_ERROR_NULL_BUFFER);
    f->initialized = 0;
    EXPECT_EQ(Call10(*f, y, c, c, out.data(), 0, 1, &ri), FORMATTER_ERROR_NO_INITIALIZATION);
    EXPECT_TRUE(GuardsIntact(out));
    EXPECT_EQ(out.ToVector(), std::vector<u8>(512, kFill)) << (body == Body::kPlain ? "plain" : "sse2");
  }
}

}  // namespace
