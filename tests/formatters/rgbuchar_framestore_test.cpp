// RGB_UCHAR frame-store rows: the colour tables, worked pixels of both
// classes, which chroma line each output row takes (both fields, band
// edges, odd counts), the SSE2 driver against its scalar model on whole
// pictures formatted band by band in guarded rasters, banded against
// whole-picture output, and the refused or padded geometries.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharStore.h"
#include "formatters/core/RGBColorMatrix.h"
#include "formatters/core/RGBFrameStoreDriver.h"
#include "tests/formatters/RGBUCharTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using rgbuchartest::RowInfo;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u8 kFill = 0xCD;
constexpr u32 k422 = 1, k420 = 256;

// The SSE2 driver's scalar twin behind the formatter interface.
class ModelRGBUChar : public CDCTOutputFormatter {
 public:
  i32 FormatFrameStoreRows(const u8* luma, const u8* chroma, u8* dest, u64, u32 rows, FormatterRowInfo_t* ri) override {
    return rgbframestore::FormatFrameStoreRowsModel<rgbuchar::RGBUCharStore>(*this, luma, chroma, dest, rows, ri);
  }
};

enum class Body { kPlain, kSSE2, kModel };

FormatterInfo_t Info(u32 chroma, u16 width, u16 height, u32 rowBytes, u32 order = 8, u16 matrix = 8) {
  return rgbuchartest::Info(chroma, width, height, rowBytes, order, matrix, 1);
}

std::unique_ptr<CDCTOutputFormatter> Make(Body body, const FormatterInfo_t& info) {
  std::unique_ptr<CDCTOutputFormatter> f;
  if (body == Body::kModel) {
    f = std::make_unique<ModelRGBUChar>();
  } else {
    DCTFactory factory{};
    factory.Init();
    factory.SetUseBase(body == Body::kPlain ? 1 : 0);
    f.reset(factory.CreateOutputFormatter(1, 1, 0, 2));
    EXPECT_TRUE(f);
    if (!f) return f;
    EXPECT_EQ(body == Body::kPlain, dynamic_cast<CBaseDCTOutputFormatter_RGB_UCHAR*>(f.get()) != nullptr);
  }
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// A frame store: luma plane, then the interleaved chroma plane; lines are
// 16 * ceil(width / 16) bytes.
struct Store {
  u32 width, height, pitch;
  bool is420;
  std::vector<u8> luma, chroma;
  Store(u32 w, u32 h, bool i420)
      : width(w),
        height(h),
        pitch(16 * ((w + 15) / 16)),
        is420(i420),
        luma(std::size_t(pitch) * h),
        chroma(std::size_t(pitch) * (i420 ? h / 2 : h)) {}
  void Randomise(testsupport::Rng& rng) {
    for (auto& b : luma) b = static_cast<u8>(rng.Uniform(0, 255));
    for (auto& b : chroma) b = static_cast<u8>(rng.Uniform(0, 255));
  }
};

// The picture band by band as the engine's format phase hands it over
// (16 frame lines a band, both fields interleaved in the raster), or in one
// whole-picture call per field.
void FormatPicture(CDCTOutputFormatter& f, const Store& s, u8* raster, u32 rowBytes, u32 foc, bool whole) {
  const u32 bands = whole ? 1 : (s.height + 15) / 16;
  for (u32 b = 0; b < bands; ++b) {
    const u32 lines = whole ? s.height : std::min(16u, s.height - 16 * b);
    for (u32 field = 0; field < 2; ++field) {
      FormatterRowInfo_t ri = RowInfo(field, foc, 2, b == 0, b == bands - 1);
      const std::size_t lumaLine = 16 * b + field;
      const std::size_t chromaLine = (s.is420 ? 8 * b : 16 * b) + field;
      EXPECT_EQ(f.FormatFrameStoreRows(s.luma.data() + lumaLine * s.pitch, s.chroma.data() + chromaLine * s.pitch,
                                       raster + lumaLine * rowBytes, 0, lines / 2, &ri),
                FORMATTER_SUCCESSFUL);
    }
  }
}

// One 4:2:2 row of 32 pixels: every pixel luma y, pair 0 (cb0, cr0),
// pair 1 (cb1, cr1), the other pairs (cbRest, crRest). Returns the bytes.
std::vector<u8> OneRow(Body body, u16 matrix, u32 order, u8 y, std::array<u8, 6> chroma) {
  const FormatterInfo_t info = Info(k422, 32, 2, 128, order, matrix);
  auto f = Make(body, info);
  std::vector<u8> luma(32, y), cl(32);
  for (u32 j = 0; j < 16; ++j) {
    const u32 at = j == 0 ? 0 : j == 1 ? 2 : 4;
    cl[2 * j] = chroma[at];
    cl[2 * j + 1] = chroma[at + 1];
  }
  GuardedBuffer<u8> out(128);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
  EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), cl.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

std::array<u8, 4> Pixel(const std::vector<u8>& row, u32 x) { return rgbuchartest::Pixel(row.data(), x); }

TEST(RGBColorMatrix, Q13RowsAreQ16RowsDividedByEightRoundedDown) {
  // Cr->R, Cb->G, Cr->G, Cb->B of every row, from the standards' chroma terms
  // times the studio chroma gain 219/224.
  const i32 chromaTerms[rgbmatrix::kRows][4] = {
      {100904, 12004, 29996, 118896}, {100904, 12004, 29996, 118896}, {89832, 22048, 45756, 113536},
      {89832, 22048, 45756, 113536},  {89702, 21264, 45611, 114050},  {89832, 22048, 45756, 113536},
      {89832, 22048, 45756, 113536},  {100979, 14520, 30539, 116998}, {89832, 22048, 45756, 113536}};
  for (u32 r = 0; r < rgbmatrix::kRows; ++r) {
    const auto& a = rgbmatrix::q16::ColorMatrixTable[r].k;
    const auto& b = rgbmatrix::q13::ColorMatrixTable[r];
    EXPECT_EQ((std::array<i32, 4>{a[2], a[4], a[5], a[7]}),
              (std::array<i32, 4>{chromaTerms[r][0], chromaTerms[r][1], chromaTerms[r][2], chromaTerms[r][3]}))
        << "row " << r;
    EXPECT_EQ(a[0], 65536);
    EXPECT_EQ(a[3], 65536);
    EXPECT_EQ(a[6], 65536);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[8], 0);
    EXPECT_EQ(b.kGb, a[4] / 8) << "row " << r;
    EXPECT_EQ(b.kGr, a[5] / 8) << "row " << r;
    EXPECT_EQ(b.kB, a[7] / 8) << "row " << r;
    EXPECT_EQ(b.kR, a[2] / 8) << "row " << r;
  }
  // A code past the table takes the last row instead of reading past it.
  EXPECT_EQ(rgbmatrix::Row(9), 8u);
  EXPECT_EQ(rgbmatrix::Row(65535), 8u);
}

struct PixelCase {
  Body body;
  u16 matrix;
  u32 order;
  u8 y;
  std::array<u8, 6> chroma;  // pair 0, pair 1, the rest
  std::array<u8, 4> pixel0, pixel1;
};

TEST(RGBUCharFrameStore, WorkedPixels) {
  const PixelCase cases[] = {
      // SSE2, neutral chroma with row 1: C = 128 widens to +128, a slight tint.
      {Body::kSSE2, 1, 8, 0, {128, 128, 128, 128, 128, 128}, {1, 0, 1, 255}, {1, 0, 1, 255}},
      {Body::kSSE2, 1, 8, 16, {128, 128, 128, 128, 128, 128}, {17, 16, 17, 255}, {17, 16, 17, 255}},
      {Body::kSSE2, 1, 8, 235, {128, 128, 128, 128, 128, 128}, {236, 235, 236, 255}, {236, 235, 236, 255}},
      {Body::kSSE2, 1, 8, 255, {128, 128, 128, 128, 128, 128}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      // Clamping; order 4 (and any code but 8) is A, R, G, B.
      {Body::kSSE2, 1, 4, 100, {0, 255, 0, 255, 0, 255}, {255, 255, 65, 0}, {255, 255, 65, 0}},
      {Body::kSSE2, 1, 1, 100, {0, 255, 0, 255, 0, 255}, {255, 255, 65, 0}, {255, 255, 65, 0}},
      // Odd pixel: the mean of the two pairs' terms.
      {Body::kSSE2, 8, 4, 81, {90, 240, 54, 34, 128, 128}, {255, 236, 15, 16}, {255, 94, 93, 0}},
      // Plain: Q16, pad 0, order 4 A,R,G,B and every other code B,G,R,A.
      {Body::kPlain, 8, 4, 100, {128, 200, 128, 200, 128, 200}, {0, 199, 50, 100}, {0, 199, 50, 100}},
      {Body::kPlain, 8, 4, 100, {90, 200, 128, 128, 128, 128}, {0, 199, 63, 34}, {0, 149, 81, 67}},
      {Body::kPlain, 8, 8, 100, {90, 200, 128, 128, 128, 128}, {34, 63, 199, 0}, {67, 81, 149, 0}},
      {Body::kPlain, 8, 2, 100, {90, 200, 128, 128, 128, 128}, {34, 63, 199, 0}, {67, 81, 149, 0}},
      {Body::kPlain, 2, 4, 235, {240, 16, 240, 16, 240, 16}, {0, 81, 255, 255}, {0, 81, 255, 255}},
      {Body::kPlain, 2, 8, 235, {240, 16, 240, 16, 240, 16}, {255, 255, 81, 0}, {255, 255, 81, 0}},
      {Body::kPlain, 1, 8, 100, {0, 255, 0, 255, 0, 255}, {0, 65, 255, 0}, {0, 65, 255, 0}},
      {Body::kPlain, 1, 4, 16, {128, 128, 128, 128, 128, 128}, {0, 16, 16, 16}, {0, 16, 16, 16}},
      {Body::kPlain, 8, 4, 235, {128, 128, 128, 128, 128, 128}, {0, 235, 235, 235}, {0, 235, 235, 235}},
      // Odd chroma sums: the halved products round toward zero (x >> 1 gives G 93).
      {Body::kPlain, 7, 4, 100, {226, 98, 226, 97, 226, 97}, {0, 54, 92, 255}, {0, 53, 92, 255}},
  };
  for (const PixelCase& c : cases) {
    const std::vector<u8> row = OneRow(c.body, c.matrix, c.order, c.y, c.chroma);
    EXPECT_EQ(Pixel(row, 0), c.pixel0) << "case y " << +c.y << " matrix " << c.matrix;
    EXPECT_EQ(Pixel(row, 1), c.pixel1) << "case y " << +c.y << " matrix " << c.matrix;
  }
}

TEST(RGBUCharFrameStore, MatrixRowsAndCodesPastTheTable) {
  const std::array<u8, 6> chroma{60, 180, 60, 180, 60, 180};
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    EXPECT_EQ(OneRow(body, 3, 4, 150, chroma), OneRow(body, 2, 4, 150, chroma));
    EXPECT_EQ(OneRow(body, 6, 4, 150, chroma), OneRow(body, 5, 4, 150, chroma));
    EXPECT_NE(OneRow(body, 4, 4, 150, chroma), OneRow(body, 5, 4, 150, chroma));
    EXPECT_EQ(OneRow(body, 200, 4, 150, chroma), OneRow(body, 8, 4, 150, chroma));
  }
}

TEST(RGBUCharFrameStore, OddPixelsAtGroupAndLineEnds) {
  // Pair 8 (pixels 16, 17) differs from the others; pair 15 is the last.
  const FormatterInfo_t info = Info(k422, 32, 2, 128, 4, 8);
  std::vector<u8> luma(32, 120), chroma(32);
  for (u32 j = 0; j < 16; ++j) {
    chroma[2 * j] = j == 8 ? 30 : j == 15 ? 200 : 128;
    chroma[2 * j + 1] = j == 8 ? 220 : j == 15 ? 40 : 128;
  }
  for (Body body : {Body::kSSE2, Body::kPlain}) {
    auto f = Make(body, info);
    std::vector<u8> out(128, kFill);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri);
    // Pixel 15 means pair 7 with the next group's pair 8.
    EXPECT_NE(Pixel(out, 15), Pixel(out, 14));
    // The line's last pixel repeats its own pair's chroma.
    EXPECT_EQ(Pixel(out, 31), Pixel(out, 30));
    EXPECT_NE(Pixel(out, 29), Pixel(out, 28));
  }
}

// Which chroma each output row takes. Chroma line k of the store holds one
// uniform mid-range value (Cb and Cr alike), so a row's colour names the
// line or the mean it was made from; the values make the sums of field
// neighbours (and of every second pair of frame neighbours) odd, which shows
// the rounding of each body's mean.
class ChromaWalk : public ::testing::Test {
 protected:
  static constexpr u32 kWidth = 32;
  static u8 LineValue(i32 k) { return static_cast<u8>(60 + 3 * k + ((k >> 1) & 1)); }

  // The colour of a uniform row made from chroma value v, for every v.
  std::vector<std::array<u8, 4>> Lut(Body body) {
    std::vector<std::array<u8, 4>> lut(256);
    for (u32 v = 0; v < 256; ++v)
      lut[v] = Pixel(OneRow(body, 8, 4, 128, {u8(v), u8(v), u8(v), u8(v), u8(v), u8(v)}), 0);
    return lut;
  }

  // Formats `rows` output rows of one field from a store of 40 chroma
  // lines, with chromaRows at line `base`; answers, per row, the chroma
  // value it shows (-1: not written, -2: no match).
  std::vector<i32> Walk(Body body, u32 chroma, u32 foc, u32 field, bool first, bool last, u32 rows, i32 base) {
    const auto lut = Lut(body);
    const FormatterInfo_t info = Info(chroma, kWidth, 80, 128, 4, 8);
    auto f = Make(body, info);
    std::vector<u8> luma(std::size_t(kWidth) * 80, 128), cl(std::size_t(kWidth) * 40);
    for (u32 k = 0; k < 40; ++k) std::fill_n(cl.begin() + k * kWidth, kWidth, LineValue(static_cast<i32>(k)));
    GuardedBuffer<u8> out(std::size_t(rows) * 128);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri = RowInfo(field, foc, 1, first, last);
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data() + 8 * kWidth, cl.data() + base * kWidth, out.data(), 0, rows, &ri),
              FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(out));
    std::vector<i32> shown;
    for (u32 r = 0; r < rows; ++r) {
      const std::vector<u8> row(out.data() + r * 128, out.data() + r * 128 + 128);
      i32 v = -2;
      if (row[0] == kFill && row[1] == kFill) v = -1;
      for (u32 c = 0; c < 256 && v == -2; ++c)
        if (Pixel(row, 0) == lut[c]) v = static_cast<i32>(c);
      shown.push_back(v);
    }
    return shown;
  }
};

struct WalkCase {
  const char* name;
  u32 chroma, foc, field;
  bool first, last;
  u32 rows;
  // Per row: chroma lines (a, b) counted from chromaRows, in units of the
  // layout's line step (1 frame order, 2 field order and 4:2:2).
  std::vector<std::pair<i32, i32>> sse2, plain;
};

TEST_F(ChromaWalk, EveryRowTakesItsLineOrMean) {
  const i32 base = 10;
  const WalkCase cases[] = {
      {"422 second field", k422, 0, 1, false, false, 3, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
      {"frame order first field", k420, 1, 0, false, false, 3, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
      {"frame order second, inner band",
       k420,
       1,
       1,
       false,
       false,
       4,
       {{-1, 0}, {0, 1}, {1, 2}, {2, 3}},
       {{-1, 0}, {0, 1}, {1, 2}, {2, 2}}},
      {"frame order second, last band",
       k420,
       1,
       1,
       false,
       true,
       4,
       {{-1, 0}, {0, 1}, {1, 2}, {2, 2}},
       {{-1, 0}, {0, 1}, {1, 2}, {2, 2}}},
      {"frame order second, one row, last band", k420, 1, 1, false, true, 1, {{-1, -1}}, {{-1, -1}}},
      {"frame order second, one row, inner band", k420, 1, 1, false, false, 1, {{-1, 0}}, {{-1, -1}}},
      {"field order first, inner band",
       k420,
       0,
       0,
       false,
       false,
       4,
       {{0, 0}, {0, 1}, {1, 1}, {1, 2}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 1}}},
      {"field order first, last band",
       k420,
       0,
       0,
       false,
       true,
       4,
       {{0, 0}, {0, 1}, {1, 1}, {1, 1}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 1}}},
      {"field order second, inner band",
       k420,
       0,
       1,
       false,
       false,
       4,
       {{-1, 0}, {0, 0}, {0, 1}, {1, 1}},
       {{0, 0}, {0, 0}, {0, 1}, {1, 1}}},
      {"field order second, first band",
       k420,
       0,
       1,
       true,
       false,
       4,
       {{0, 0}, {0, 0}, {0, 1}, {1, 1}},
       {{0, 0}, {0, 0}, {0, 1}, {1, 1}}},
      {"frame order code 2 is field order", k420, 2, 0, false, true, 2, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
      // Odd counts: the last row takes the nearest line inside the band.
      {"field order first, five rows",
       k420,
       0,
       0,
       false,
       false,
       5,
       {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {2, 2}}},
      {"field order second, five rows",
       k420,
       0,
       1,
       true,
       true,
       5,
       {{0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}},
       {{0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}}},
      {"field order first, one row", k420, 0, 0, false, true, 1, {{0, 0}}, {{0, 0}}},
      {"no rows", k420, 0, 1, false, false, 0, {}, {}},
  };
  for (const WalkCase& c : cases) {
    const i32 step = c.chroma == k422 || c.foc != 1 ? 2 : 1;
    for (Body body : {Body::kSSE2, Body::kPlain}) {
      const auto& want = body == Body::kSSE2 ? c.sse2 : c.plain;
      const std::vector<i32> shown = Walk(body, c.chroma, c.foc, c.field, c.first, c.last, c.rows, base);
      ASSERT_EQ(shown.size(), want.size()) << c.name;
      for (std::size_t r = 0; r < want.size(); ++r) {
        const i32 a = LineValue(base + step * want[r].first), b = LineValue(base + step * want[r].second);
        const i32 mean = body == Body::kSSE2 ? (a + b + 1) >> 1 : (a + b) >> 1;
        EXPECT_EQ(shown[r], mean) << c.name << (body == Body::kSSE2 ? " sse2" : " plain") << " row " << r;
      }
    }
  }
}

struct PictureCase {
  u32 width, height, chroma, foc, order, matrix, rowBytesExtra;
};

// The SSE2 driver against its scalar model: whole pictures band by band,
// guarded rasters with padded (also odd) row bytes, bit-exact, the bytes
// beyond each row's 16 * (width / 16) pixels untouched.
TEST(RGBUCharFrameStore, SSE2MatchesItsModel) {
  const PictureCase cases[] = {
      {720, 48, k420, 0, 8, 8, 0},  {720, 48, k420, 1, 4, 1, 168}, {352, 40, k422, 0, 8, 2, 3},
      {48, 22, k420, 0, 4, 7, 1},   {16, 16, k420, 1, 8, 4, 0},    {40, 32, k422, 0, 1, 0, 20},
      {1920, 32, k420, 0, 8, 1, 8}, {64, 20, k420, 0, 8, 5, 12},   {32, 36, k420, 1, 4, 8, 0},
  };
  testsupport::Rng rng(22);
  for (const PictureCase& c : cases) {
    Store s(c.width, c.height, c.chroma == k420);
    s.Randomise(rng);
    const u32 rowBytes = 4 * c.width + c.rowBytesExtra;
    const FormatterInfo_t info = Info(c.chroma, static_cast<u16>(c.width), static_cast<u16>(c.height), rowBytes,
                                      c.order, static_cast<u16>(c.matrix));
    auto sse2 = Make(Body::kSSE2, info);
    auto model = Make(Body::kModel, info);
    GuardedBuffer<u8> a(std::size_t(rowBytes) * c.height), b(std::size_t(rowBytes) * c.height);
    a.FillBytes(kFill);
    b.FillBytes(kFill);
    FormatPicture(*sse2, s, a.data(), rowBytes, c.foc, false);
    FormatPicture(*model, s, b.data(), rowBytes, c.foc, false);
    std::ostringstream name;
    name << c.width << "x" << c.height << " chroma " << c.chroma << " foc " << c.foc << " rowBytes " << rowBytes;
    EXPECT_TRUE(GuardsIntact(a)) << name.str();
    EXPECT_EQ(a.ToVector(), b.ToVector()) << name.str();
    const u32 written = 64 * (c.width / 16);
    for (u32 r = 0; r < c.height; ++r) {
      const u8* last = a.data() + std::size_t(r) * rowBytes + written - 4;
      EXPECT_FALSE(last[0] == kFill && last[3] == kFill) << name.str() << " row " << r;
      for (u32 x = written; x < rowBytes; ++x) ASSERT_EQ(a[std::size_t(r) * rowBytes + x], kFill) << name.str();
    }
  }
}

// Random single calls past what the engine passes: line steps 1 to 4, odd
// counts, every layout, both fields, any band flags.
TEST(RGBUCharFrameStore, SSE2MatchesItsModelOnAnyCall) {
  testsupport::Rng rng(2201);
  for (int i = 0; i < 60; ++i) {
    const u32 width = 16 * static_cast<u32>(rng.Uniform(1, 12)) + static_cast<u32>(rng.Uniform(0, 1)) * 8;
    const u32 chroma = rng.Bit() ? k420 : k422;
    const u32 rows = static_cast<u32>(rng.Uniform(0, 9));
    const u8 lineStep = static_cast<u8>(rng.Uniform(1, 4));
    const u32 rowBytes = 4 * width + static_cast<u32>(rng.Uniform(0, 40));
    Store s(width, 48, chroma == k420);
    s.Randomise(rng);
    const FormatterInfo_t info =
        Info(chroma, static_cast<u16>(width), 48, rowBytes, rng.Bit() ? 8 : 4, static_cast<u16>(rng.Uniform(0, 8)));
    auto sse2 = Make(Body::kSSE2, info);
    auto model = Make(Body::kModel, info);
    FormatterRowInfo_t ri = RowInfo(static_cast<u32>(rng.Uniform(0, 1)), static_cast<u32>(rng.Uniform(0, 2)), lineStep,
                                    rng.Bit(), rng.Bit());
    const std::size_t bytes = std::size_t(rowBytes) * lineStep * (rows + 1);
    GuardedBuffer<u8> a(bytes, 16, static_cast<std::size_t>(rng.Uniform(0, 3)) * 4), b(bytes);
    a.FillBytes(kFill);
    b.FillBytes(kFill);
    // Room above and below for the neighbour lines a band may read.
    const std::size_t lumaAt = 8 * std::size_t(s.pitch), chromaAt = 8 * std::size_t(s.pitch);
    EXPECT_EQ(sse2->FormatFrameStoreRows(s.luma.data() + lumaAt, s.chroma.data() + chromaAt, a.data(), 0, rows, &ri),
              0);
    EXPECT_EQ(model->FormatFrameStoreRows(s.luma.data() + lumaAt, s.chroma.data() + chromaAt, b.data(), 0, rows, &ri),
              0);
    EXPECT_TRUE(GuardsIntact(a));
    EXPECT_EQ(a.ToVector(), b.ToVector()) << "case " << i;
  }
}

// SSE2 interpolates across band edges, so banding changes nothing: the
// picture band by band equals one whole-picture call per field.
TEST(RGBUCharFrameStore, BandedEqualsWholePicture) {
  struct Layout {
    u32 chroma, foc, height;
  } layouts[] = {{k422, 0, 48}, {k420, 1, 48}, {k420, 0, 48}, {k420, 0, 42}, {k420, 1, 42}, {k422, 0, 42}};
  testsupport::Rng rng(7);
  for (const Layout& l : layouts) {
    Store s(96, l.height, l.chroma == k420);
    s.Randomise(rng);
    const FormatterInfo_t info = Info(l.chroma, 96, static_cast<u16>(l.height), 400, 8, 1);
    auto f = Make(Body::kSSE2, info);
    std::vector<u8> banded(std::size_t(400) * l.height, kFill), whole(banded);
    FormatPicture(*f, s, banded.data(), 400, l.foc, false);
    FormatPicture(*f, s, whole.data(), 400, l.foc, true);
    EXPECT_EQ(banded, whole) << "chroma " << l.chroma << " foc " << l.foc << " height " << l.height;
  }
}

// An inner band reads only its own lines and the one neighbour line its
// field may take: poison everything else two ways and nothing changes.
TEST(RGBUCharFrameStore, InnerBandReadsOnlyItsNeighbourLine) {
  struct Read {
    u32 foc, field;
    i32 extra;  // the one chroma line outside the band (frame-store line, band starts at 8)
  } reads[] = {{0, 0, 16}, {0, 1, 7}, {1, 0, -1}, {1, 1, 16}};
  for (const Read& rd : reads) {
    std::vector<u8> outputs[2];
    for (int poison = 0; poison < 2; ++poison) {
      Store s(64, 48, true);
      testsupport::Rng rng(5);
      s.Randomise(rng);
      for (u32 k = 0; k < 24; ++k) {
        const bool inBand = k >= 8 && k < 16;
        if (!inBand && static_cast<i32>(k) != rd.extra)
          std::fill_n(s.chroma.begin() + k * 64, 64, static_cast<u8>(poison ? 255 : 0));
      }
      for (u32 k = 0; k < 48; ++k)
        if (k < 16 || k >= 32) std::fill_n(s.luma.begin() + k * 64, 64, static_cast<u8>(poison ? 255 : 0));
      const FormatterInfo_t info = Info(k420, 64, 48, 256, 8, 8);
      auto f = Make(Body::kSSE2, info);
      std::vector<u8> out(256 * 8, kFill);
      FormatterRowInfo_t ri = RowInfo(rd.field, rd.foc, 1, false, false);
      f->FormatFrameStoreRows(s.luma.data() + (16 + rd.field) * 64, s.chroma.data() + (8 + rd.field) * 64, out.data(),
                              0, 8, &ri);
      outputs[poison] = out;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << "foc " << rd.foc << " field " << rd.field;
  }
}

// Row bytes the engine accepts: padded, and not a multiple of 16. Rows
// land rowBytes apart with the same pixels as at the minimum pitch, in
// both bodies; the plain body counts pixels by width, not rowBytes / 4.
TEST(RGBUCharFrameStore, PaddedRowBytesKeepRowsApartAndPixelsWhole) {
  const u32 width = 720, height = 32;
  testsupport::Rng rng(11);
  Store s(width, height, true);
  s.Randomise(rng);
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    std::vector<u8> tight(std::size_t(4 * width) * height, kFill);
    {
      auto f = Make(body, Info(k420, width, height, 4 * width));
      FormatPicture(*f, s, tight.data(), 4 * width, 0, false);
    }
    for (u32 rowBytes : {2888u, 2881u, 4096u}) {
      auto f = Make(body, Info(k420, width, height, rowBytes));
      GuardedBuffer<u8> padded(std::size_t(rowBytes) * height);
      padded.FillBytes(kFill);
      FormatPicture(*f, s, padded.data(), rowBytes, 0, false);
      EXPECT_TRUE(GuardsIntact(padded));
      for (u32 r = 0; r < height; ++r) {
        EXPECT_TRUE(std::equal(tight.begin() + r * 4 * width, tight.begin() + (r + 1) * 4 * width,
                               padded.data() + std::size_t(r) * rowBytes))
            << "row " << r << " rowBytes " << rowBytes;
        for (u32 x = 4 * width; x < rowBytes; ++x) ASSERT_EQ(padded[std::size_t(r) * rowBytes + x], kFill);
      }
    }
  }
}

// Narrow rows read nothing past the frame-store line: the planes end at an
// inaccessible page.
TEST(RGBUCharFrameStore, NarrowRowsStayInsideTheirLines) {
  for (u32 width : {16u, 24u, 40u}) {
    const u32 pitch = 16 * ((width + 15) / 16);
    for (Body body : {Body::kPlain, Body::kSSE2}) {
      testsupport::EdgeBuffer luma(pitch, false), chroma(pitch, false);
      std::fill_n(luma.data(), pitch, 100);
      std::fill_n(chroma.data(), pitch, 128);
      auto f = Make(body, Info(k422, static_cast<u16>(width), 2, 4 * width));
      GuardedBuffer<u8> out(4 * width);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
      EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri), 0);
      EXPECT_TRUE(GuardsIntact(out));
      // SSE2 writes whole groups of 16, plain every pixel.
      const u32 written = body == Body::kSSE2 ? 16 * (width / 16) : width;
      for (u32 x = 0; x < width; ++x) EXPECT_EQ(out[4 * x] == kFill, x >= written) << "width " << width << " x " << x;
    }
  }
}

// A width that is not whole groups: frame-store lines are whole macroblock
// columns apart (48 bytes for 40 pixels), so field row 1 is store line 2.
TEST(RGBUCharFrameStore, StoreLinesAreWholeMacroblockColumnsApart) {
  const u32 width = 40, pitch = 48;
  std::vector<u8> luma(pitch * 4), chroma(pitch * 4, 128);
  for (u32 k = 0; k < 4; ++k) std::fill_n(luma.begin() + k * pitch, pitch, static_cast<u8>(50 + 20 * k));
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    auto f = Make(body, Info(k422, width, 4, 4 * width));
    std::vector<u8> out(2 * 4 * width, kFill);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, &ri);
    const std::vector<u8> row1(out.begin() + 4 * width, out.end());
    EXPECT_EQ(Pixel(row1, 0), Pixel(OneRow(body, 8, 8, 90, {128, 128, 128, 128, 128, 128}), 0));
  }
}

// What the rows refuse: nothing is written and the answer says why.
TEST(RGBUCharFrameStore, RefusedCallsWriteNothing) {
  Store s(64, 32, true);
  for (Body body : {Body::kPlain, Body::kSSE2}) {
    struct Refusal {
      u32 chroma, resolution;
      bool nullRowInfo;
      i32 result;
    } refusals[] = {{8, 1, false, FORMATTER_CHROMA_FORMAT_NOTSUPPORTED},
                    {2, 1, false, FORMATTER_CHROMA_FORMAT_NOTSUPPORTED},
                    {k420, 2, false, FORMATTER_OPERATION_NOTSUPPORTED},
                    {k420, 4, false, FORMATTER_OPERATION_NOTSUPPORTED},
                    {k420, 1, true, FORMATTER_ERROR_NULL_BUFFER}};
    for (const Refusal& r : refusals) {
      FormatterInfo_t info = Info(r.chroma, 64, 32, 256);
      info.resolution = r.resolution;
      auto f = Make(body, info);
      std::vector<u8> out(256 * 8, kFill);
      FormatterRowInfo_t ri = RowInfo(0, 1, 1, true, true);
      EXPECT_EQ(
          f->FormatFrameStoreRows(s.luma.data(), s.chroma.data(), out.data(), 0, 8, r.nullRowInfo ? nullptr : &ri),
          r.result);
      EXPECT_EQ(out, std::vector<u8>(256 * 8, kFill));
      EXPECT_EQ(f->FormatFrameStoreRows(s.luma.data(), s.chroma.data(), nullptr, 0, 8, &ri),
                FORMATTER_ERROR_NULL_BUFFER);
    }
  }
}

}  // namespace
