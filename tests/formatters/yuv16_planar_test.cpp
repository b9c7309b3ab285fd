// Planar-line writers of the 16-bit Y'CbCr families: the worked words of
// the plain and SSE2 bodies (groups clamped, remainders not), widths with a
// remainder and odd widths, 4:2:0 chroma by field order and band edges, the
// colour step, and the refused calls, in guarded rasters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/core/ColorConversion.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;

struct LineSetup {
  u16 width = 64;
  u32 chroma = 1;
  u32 order = 1;
  u32 rowBytes = 0;
  u32 convert = 0;
  u32 colorSpace = 8;
};

void Init(CDCTOutputFormatter& f, const LineSetup& s) {
  FormatterInfo_t info;
  info.sourceChromaFormat = s.chroma;
  info.colorComponentOrder = s.order;
  info.resolution = 1;
  info.width = s.width;
  info.height = 32;
  info.rowBytes = s.rowBytes;
  info.convert601709 = s.convert;
  info.colorSpace = s.colorSpace;
  info.blockLayout = 4;
  ASSERT_EQ(f.Init(&info), 0);
}

// Source planes of `lines` field lines (both fields, so twice the frame
// lines) with room before them for a line above.
struct Planes {
  GuardedBuffer<u8> y, cb, cr;
  std::size_t lead;
  Planes(std::size_t lumaBytes, std::size_t chromaBytes, std::size_t leadBytes)
      : y(lumaBytes), cb(chromaBytes + leadBytes), cr(chromaBytes + leadBytes), lead(leadBytes) {}
  u8* Y() { return y.data(); }
  u8* Cb() { return cb.data() + lead; }
  u8* Cr() { return cr.data() + lead; }
};

u16 Word(const u8* raster, std::size_t rowBytes, u32 row, u32 element) {
  u16 w;
  std::memcpy(&w, raster + std::size_t(row) * rowBytes + 2 * element, 2);
  return w;
}

// The bodies that do not write planar lines refuse rather than answer
// success for nothing; the working ones test initialisation first.
TEST(YUV16PlanarLines, RefusalsComeFirst) {
  FormatterRowInfo_t ri;
  u8 row[64] = {};
  CBaseDCTOutputFormatterYUV_USHORT_10_6 plain10;
  CBaseDCTOutputFormatterYUV_FLOAT plainF;
  COptDCTOutputFormatter_YUV_FLOAT sse2F;
  for (CDCTOutputFormatter* f : std::initializer_list<CDCTOutputFormatter*>{&plain10, &plainF, &sse2F}) {
    EXPECT_EQ(f->FormatPlanarLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), 3);
    Init(*f, {});
    EXPECT_EQ(f->FormatPlanarLines(row, row, row, row, 0, 1, &ri), 3);
  }
  COptDCTOutputFormatterYUV_USHORT_10_6 sse2_10;
  CBaseDCTOutputFormatterYUV_USHORT_2_14 plain14;
  COptDCTOutputFormatterYUV_USHORT_2_14 sse2_14;
  for (CDCTOutputFormatter* f : std::initializer_list<CDCTOutputFormatter*>{&sse2_10, &plain14, &sse2_14}) {
    EXPECT_EQ(f->FormatPlanarLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), -1);
    Init(*f, {});
    EXPECT_EQ(f->FormatPlanarLines(row, row, nullptr, row, 0, 1, &ri), -2);
    EXPECT_EQ(f->FormatPlanarLines(row, row, row, nullptr, 0, 1, &ri), -2);
    EXPECT_EQ(f->FormatPlanarLines(row, row, row, row, 0, 0, &ri), 0);
  }
  // SSE2: the record where it is read, the chroma format, the order, odd
  // widths; nothing written.
  for (CDCTOutputFormatter* f : std::initializer_list<CDCTOutputFormatter*>{&sse2_10, &sse2_14}) {
    struct Case {
      LineSetup s;
      u32 lines;
      bool record;
      i32 result;
    };
    LineSetup c420, c2, order4, odd;
    c420.chroma = 256;
    c2.chroma = 2;
    order4.order = 4;
    odd.width = 71;
    for (const Case& c : {Case{c420, 2, false, -2}, Case{LineSetup{}, 2, false, -2}, Case{c2, 1, true, 12},
                          Case{order4, 1, true, 3}, Case{odd, 1, true, -5}, Case{odd, 0, true, 0}}) {
      Init(*f, c.s);
      Planes p(4096, 4096, 0);
      GuardedBuffer<u8> raster(4 * 72 * 4);
      raster.FillBytes(0xC3);
      EXPECT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), raster.data(), 0, c.lines, c.record ? &ri : nullptr),
                c.result);
      for (std::size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], 0xC3) << "byte " << i << " written";
    }
  }
}

// Worked words: SSE2 groups clamp to 1..254, the remainder of a width
// that is not a multiple of 32 does not (2.14: clamped to 256..65279 as a
// 16-bit value); the plain 2.14 body never clamps. Width 70 = 64 + 6.
TEST(YUV16PlanarLines, GroupAndRemainderWords) {
  struct Case {
    bool sse2, family2_14;
    u8 v;
    u16 groupLuma, groupChroma, tailLuma, tailChroma;
  };
  const Case cases[] = {
      {true, false, 0, 256, 256, 0, 0},
      {true, false, 255, 65024, 65024, 65280, 65280},
      {true, true, 0, u16(-1122), u16(-9289), u16(-1122), u16(-9289)},
      {true, true, 255, 17805, 9216, 17880, 9289},
      {false, true, 0, u16(-1197), u16(-9362), u16(-1197), u16(-9362)},
      {false, true, 255, 17880, 9289, 17880, 9289},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CDCTOutputFormatter> f;
    if (!c.family2_14)
      f = std::make_unique<COptDCTOutputFormatterYUV_USHORT_10_6>();
    else if (c.sse2)
      f = std::make_unique<COptDCTOutputFormatterYUV_USHORT_2_14>();
    else
      f = std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_2_14>();
    LineSetup s;
    s.width = 70;
    Init(*f, s);
    Planes p(140, 40, 0);
    p.y.Fill(c.v), p.cb.Fill(c.v), p.cr.Fill(c.v);
    GuardedBuffer<u8> raster(4 * 70);
    ASSERT_EQ(f->FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), raster.data(), 5, 1, nullptr), 0);
    EXPECT_TRUE(raster.Intact());
    const std::string what =
        std::string(c.sse2 ? "sse2 " : "plain ") + (c.family2_14 ? "2.14 " : "10_6 ") + std::to_string(c.v);
    EXPECT_EQ(Word(raster.data(), 0, 0, 0), c.groupLuma) << what;
    EXPECT_EQ(Word(raster.data(), 0, 0, 1), c.groupChroma) << what;
    EXPECT_EQ(Word(raster.data(), 0, 0, 2 * 63), c.groupLuma) << what;
    EXPECT_EQ(Word(raster.data(), 0, 0, 2 * 64), c.tailLuma) << what;
    EXPECT_EQ(Word(raster.data(), 0, 0, 2 * 69 + 1), c.tailChroma) << what;
  }
}

// Plain and SSE2 2.14 bodies agree on one 4:2:2 line of samples 1..254
// (the clamps idle), any even width, either order; the plain body with an
// odd width writes its last pixel inside the row.
TEST(YUV16PlanarLines, Plain2_14MatchesSSE2) {
  testsupport::Rng rng(105);
  for (u16 width : {32, 70, 96, 720, 722, 1920}) {
    for (u32 order : {1u, 2u}) {
      Planes p(width, width / 2, 0);
      for (std::size_t i = 0; i < width; ++i) p.y[i] = u8(rng.Uniform(1, 254));
      for (std::size_t i = 0; i < width / 2u; ++i) p.cb[i] = u8(rng.Uniform(1, 254)), p.cr[i] = u8(rng.Uniform(1, 254));
      GuardedBuffer<u8> a(4 * std::size_t(width)), b(4 * std::size_t(width));
      CBaseDCTOutputFormatterYUV_USHORT_2_14 plain;
      COptDCTOutputFormatterYUV_USHORT_2_14 sse2;
      LineSetup s;
      s.width = width;
      s.order = order;
      Init(plain, s);
      Init(sse2, s);
      ASSERT_EQ(plain.FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), a.data(), 0, 1, nullptr), 0);
      ASSERT_EQ(sse2.FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), b.data(), 0, 1, nullptr), 0);
      EXPECT_TRUE(a.Intact() && b.Intact());
      EXPECT_EQ(a.ToVector(), b.ToVector()) << width << " order " << order;
    }
  }
  CBaseDCTOutputFormatterYUV_USHORT_2_14 plain;
  LineSetup s;
  s.width = 71;
  Init(plain, s);
  Planes p(3 * 72, 3 * 36, 0);
  p.y.Fill(235), p.cb.Fill(240), p.cr.Fill(16);
  GuardedBuffer<u8> raster(3 * 4 * 71);
  ASSERT_EQ(plain.FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), raster.data(), 0, 3, nullptr), 0);
  EXPECT_TRUE(raster.Intact());
  EXPECT_EQ(Word(raster.data(), 4 * 71, 2, 2 * 70), 16384);     // last pixel's Y0 ...
  EXPECT_EQ(Word(raster.data(), 4 * 71, 2, 2 * 70 + 1), 8192);  // ... and Cb
}

// 4:2:2 lines of a field: line k of a call of two or more lines reads
// field line firstLine + k and goes lineStep rows down; rowBytes 0 packs
// the rows 4 * width apart; the colour step converts through the line
// buffers exactly as the scalar step does.
TEST(YUV16PlanarLines, FieldLines422AndColourStep) {
  const u16 width = 64;
  Planes p(8 * 2 * width, 8 * width, 0);
  for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = u8(16 + i / (2 * width) * 20);  // field line n: 16 + 20n
  for (std::size_t i = 0; i < p.cb.size(); ++i) p.cb[i] = u8(100 + i / width), p.cr[i] = u8(150 - i / width);
  for (u32 convert : {0u, 1u}) {
    COptDCTOutputFormatterYUV_USHORT_10_6 f;
    LineSetup s;
    s.width = width;
    s.convert = convert;
    Init(f, s);
    FormatterRowInfo_t ri;
    ri.lineStep = 2;
    GuardedBuffer<u8> raster(4 * width * 6);
    raster.FillBytes(0xC3);
    ASSERT_EQ(f.FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), raster.data(), 2, 3, &ri), 0);
    EXPECT_TRUE(raster.Intact());
    for (u32 k = 0; k < 3; ++k) {
      i32 y0 = 16 + 20 * i32(2 + k), y1 = y0, cb = 100 + i32(2 + k), cr = 150 - i32(2 + k);
      if (convert) ConvertPixelPair(ColorConversionFor(8), 128, 255, y0, y1, cb, cr);
      const std::size_t rowBytes = 4 * width;
      EXPECT_EQ(Word(raster.data(), rowBytes, 2 * k, 0), y0 * 256) << k << " convert " << convert;
      EXPECT_EQ(Word(raster.data(), rowBytes, 2 * k, 1), cb * 256) << k;
      EXPECT_EQ(Word(raster.data(), rowBytes, 2 * k, 3), cr * 256) << k;
      EXPECT_EQ(Word(raster.data(), rowBytes, 2 * k + 1, 0), 0xC3C3) << "row between the field's rows written";
    }
  }
}

// 4:2:0 lines: whole 16-pixel groups only; chroma by the field-order
// table (pairs; odd last line dropped; band edges) or frame order.
TEST(YUV16PlanarLines, Chroma420ByFieldOrder) {
  const u16 width = 40;  // two groups, 8 pixels left unwritten
  const u32 w16 = 32;
  struct Case {
    u32 frameOrder, field, firstBand, lastBand, lines;
    std::vector<int> chroma;  // per row: line index * 2 (odd = average of two), -99 unwritten
  };
  // Chroma line j holds 40 + 20 j in Cb; row values are read back as levels.
  const Case cases[] = {
      {0, 0, 0, 0, 4, {0, 1, 2, 3}},   // C0, avg(C0,C1), C1, avg(C1,C2)
      {0, 0, 0, 1, 4, {0, 1, 2, 2}},   // last pair's second row C1
      {0, 0, 0, 0, 3, {0, 1, -99}},    // odd last line dropped
      {0, 1, 1, 0, 4, {0, 0, 1, 2}},   // row 0 C0 at the top, row 1 C0, row 2 avg(C0,C1), row 3 C1
      {0, 1, 0, 0, 4, {-1, 0, 1, 2}},  // row 0 avg(C-1, C0)
      {1, 0, 0, 0, 3, {0, 2, 4}},      // frame order: row k C[k]
      {1, 1, 1, 0, 3, {-1, 1, 3}},     // avg(C[k-1], C[k]), the first band too
      {1, 1, 0, 1, 3, {-1, 1, 2}},     // last row C[k-1]
  };
  for (const Case& c : cases) {
    COptDCTOutputFormatterYUV_USHORT_10_6 f;
    LineSetup s;
    s.width = width;
    s.chroma = 256;
    s.rowBytes = 4 * width + 32;
    Init(f, s);
    const std::size_t pitch = c.frameOrder ? w16 / 2 : w16;
    Planes p(8 * 2 * w16, 8 * pitch, pitch);
    p.y.Fill(100);
    for (int j = -1; j < 8; ++j)
      for (std::size_t i = 0; i < w16 / 2; ++i)
        p.Cb()[j * std::ptrdiff_t(pitch) + i] = u8(40 + 20 * (j + 1)), p.Cr()[j * std::ptrdiff_t(pitch) + i] = 128;
    FormatterRowInfo_t ri;
    ri.lineStep = 1;
    ri.frameOrderChroma = c.frameOrder;
    ri.field = c.field;
    ri.firstBand = c.firstBand;
    ri.lastBand = c.lastBand;
    GuardedBuffer<u8> raster(std::size_t(s.rowBytes) * 4);
    raster.FillBytes(0xC3);
    ASSERT_EQ(f.FormatPlanarLines(p.Y(), p.Cb(), p.Cr(), raster.data(), 0, c.lines, &ri), 0);
    EXPECT_TRUE(raster.Intact());
    for (u32 k = 0; k < c.lines; ++k) {
      const std::string what = "frame order " + std::to_string(c.frameOrder) + " field " + std::to_string(c.field) +
                               " row " + std::to_string(k);
      if (c.chroma[k] == -99) {
        EXPECT_EQ(Word(raster.data(), s.rowBytes, k, 0), 0xC3C3) << what;
        continue;
      }
      // Cb level of line j is 40 + 20 (j + 1); an odd code averages two lines.
      const int code = c.chroma[k];
      const int level = code % 2 == 0 ? 40 + 20 * (code / 2 + 1) : 40 + 20 * ((code + 1) / 2) + 10;
      const u32 cbElement = 1;  // Y0 Cb Y1 Cr
      EXPECT_EQ(Word(raster.data(), s.rowBytes, k, cbElement), level * 256) << what;
      EXPECT_EQ(Word(raster.data(), s.rowBytes, k, 2 * w16 - 1), 128 * 256) << what;
      EXPECT_EQ(Word(raster.data(), s.rowBytes, k, 2 * w16), 0xC3C3) << what << ": pixel past the groups";
    }
  }
}

}  // namespace
