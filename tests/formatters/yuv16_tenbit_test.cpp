// Planar 10-bit lines of the plain 10-bit-input classes: the worked values
// of each family, samples above 1023 clamped, 4:2:2 lines placed by field
// order without changing the configured order, 4:2:0 chroma by field
// order across band edges, the colour step on scratch rows (the caller's
// rows stay as they were), and the refused calls, in guarded rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "tests/support/GuardedBuffer.h"

namespace {

using testsupport::GuardedBuffer;

enum class Fam { k10_6, k2_14, kFloat };

std::unique_ptr<CDCTOutputFormatter> Make(Fam f, bool sse2 = false) {
  if (sse2) {
    if (f == Fam::k10_6) return std::make_unique<COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn>();
    if (f == Fam::k2_14) return std::make_unique<COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn>();
    return std::make_unique<COptDCTOutputFormatter_YUV_FLOAT_10BitIn>();
  }
  if (f == Fam::k10_6) return std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn>();
  if (f == Fam::k2_14) return std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn>();
  return std::make_unique<CBaseDCTOutputFormatterYUV_FLOAT_10BitIn>();
}

std::size_t Bytes(Fam f) { return f == Fam::kFloat ? 4 : 2; }

struct TenBitSetup {
  u16 width = 16, height = 16;
  u32 chroma = 1, fieldOrder = 1, order = 1, convert = 0, rowBytes = 0, fieldGap = 0, colorSpace = 8;
};

void Init(CDCTOutputFormatter& f, const TenBitSetup& s) {
  FormatterInfo_t info;
  info.sourceChromaFormat = s.chroma;
  info.bufferFieldOrder = s.fieldOrder;
  info.colorComponentOrder = s.order;
  info.resolution = 1;
  info.width = s.width;
  info.height = s.height;
  info.rowBytes = s.rowBytes;
  info.fieldGap = s.fieldGap;
  info.convert601709 = s.convert;
  info.colorSpace = s.colorSpace;
  info.blockLayout = 4;
  ASSERT_EQ(f.Init(&info), 0);
}

double At(Fam f, const u8* p, std::size_t element) {
  if (f == Fam::kFloat) {
    float v;
    std::memcpy(&v, p + 4 * element, 4);
    return v;
  }
  u16 w;
  std::memcpy(&w, p + 2 * element, 2);
  return f == Fam::k2_14 ? double(i16(w)) : double(w);
}

const u8* Bytes8(const std::vector<u16>& v) { return reinterpret_cast<const u8*>(v.data()); }

// One 4:2:2 line of two pixels, Y0 = Y1 = luma, Cb = Cr = chroma.
std::vector<double> OnePair(Fam f, u16 luma, u16 chroma, bool sse2 = false) {
  auto fmt = Make(f, sse2);
  TenBitSetup s;
  s.width = 2;
  Init(*fmt, s);
  const std::vector<u16> y{luma, luma}, c{chroma};
  GuardedBuffer<u8> raster(4 * Bytes(f));
  EXPECT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(c), Bytes8(c), raster.data(), 0, 1, nullptr), 0);
  EXPECT_TRUE(raster.Intact());
  return {At(f, raster.data(), 0), At(f, raster.data(), 1)};
}

// Worked values; a sample with bits above bit 9 is clamped to 1023.
TEST(YUV16TenBitIn, SampleValues) {
  struct Case {
    Fam f;
    u16 luma, chroma;
    double y, c;
  };
  const Case cases[] = {
      {Fam::k10_6, 64, 512, 0x1000, 0x8000},
      {Fam::k10_6, 940, 960, 0xEB00, 0xF000},
      {Fam::k10_6, 1023, 64, 0xFFC0, 0x1000},
      {Fam::k10_6, 0x0401, 1024, 0xFFC0, 0xFFC0},
      {Fam::k2_14, 64, 64, 0, -8192},
      {Fam::k2_14, 940, 960, 16384, 8192},
      {Fam::k2_14, 1023, 512, 17936, 0},
      {Fam::k2_14, 0, 1023, -1197, 9344},
      {Fam::kFloat, 64, 512, 0, 0},
      {Fam::kFloat, 940, 960, 0.99999994f, 0.5},
      {Fam::kFloat, 940, 64, 0.99999994f, -0.5},
  };
  for (const Case& k : cases) {
    const std::vector<double> v = OnePair(k.f, k.luma, k.chroma);
    EXPECT_EQ(v[0], k.y) << int(k.f) << " luma " << k.luma;
    EXPECT_EQ(v[1], k.c) << int(k.f) << " chroma " << k.chroma;
  }
  // SSE2: 10_6 words clamped to 0x0100..0xFEFF; 2.14 samples clamped to
  // 4..1019 first.
  const Case sse2[] = {
      {Fam::k10_6, 1023, 0, 0xFEFF, 0x0100},     {Fam::k10_6, 0x0401, 64, 0xFEFF, 0x1000},
      {Fam::k10_6, 940, 960, 0xEB00, 0xF000},    {Fam::k2_14, 1023, 1023, 17862, 9271},
      {Fam::k2_14, 0, 0, -1122, -9289},          {Fam::k2_14, 940, 960, 16384, 8192},
      {Fam::kFloat, 940, 960, 0.99999994f, 0.5},
  };
  for (const Case& k : sse2) {
    const std::vector<double> v = OnePair(k.f, k.luma, k.chroma, true);
    EXPECT_EQ(v[0], k.y) << "sse2 " << int(k.f) << " luma " << k.luma;
    EXPECT_EQ(v[1], k.c) << "sse2 " << int(k.f) << " chroma " << k.chroma;
  }
}

// The SSE2 2.14 clamp holds for the converted samples: white 1019 taken
// from BT.709 to BT.601 leaves 4..1019 (the plain class keeps it, 17936)
// and is clamped back to 1019 (17862); the conversion itself sees the
// caller's samples, a pair at 1023 only bounded to 0..1023.
TEST(YUV16TenBitIn, SSE2_2_14ClampsAfterTheColourStep) {
  struct Case {
    bool sse2;
    u16 in;
    double y;
  };
  for (const Case& k : {Case{false, 1019, 17936}, Case{true, 1019, 17862}, Case{true, 1023, 17862}}) {
    auto fmt = Make(Fam::k2_14, k.sse2);
    TenBitSetup s;
    s.width = 2;
    s.convert = 1;
    s.colorSpace = 4;
    Init(*fmt, s);
    const std::vector<u16> y{k.in, k.in}, c{k.in};
    GuardedBuffer<u8> raster(8);
    ASSERT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(c), Bytes8(c), raster.data(), 0, 1, nullptr), 0);
    EXPECT_TRUE(raster.Intact());
    EXPECT_EQ(At(Fam::k2_14, raster.data(), 0), k.y) << k.sse2 << " " << k.in;
    EXPECT_LE(At(Fam::k2_14, raster.data(), 1), k.sse2 ? 9271 : 9344);
  }
}

// Plain and SSE2 agree on samples 4..1019 (the SSE2 clamps idle), 4:2:2
// lines by field order and 4:2:0 lines, with and without the colour step,
// widths with a tail after the 8-pixel steps. The SSE2 2.14 clamp of
// converted samples is taken before a 4:2:0 chroma average, so there the
// samples stay in 200..799, which the step keeps inside 4..1019.
TEST(YUV16TenBitIn, PlainMatchesSSE2) {
  u64 seed = 0x10B17;
  bool narrow = false;
  auto next = [&seed, &narrow] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return narrow ? u16(200 + (seed >> 33) % 600) : u16(4 + (seed >> 33) % 1016);
  };
  for (Fam f : {Fam::k10_6, Fam::k2_14, Fam::kFloat})
    for (u16 width : {16, 24, 37})
      for (u32 chroma : {1u, 256u})
        for (u32 convert : {0u, 1u})
          for (u32 order : {1u, 2u}) {
            TenBitSetup s;
            s.width = width;
            s.chroma = chroma;
            s.convert = convert;
            s.order = order;
            s.fieldOrder = 4;
            s.height = 8;
            const u32 lines = 4;
            narrow = f == Fam::k2_14 && convert && chroma == 256;
            std::vector<u16> y(2 * width * lines + 2), cb(2 * width * lines), cr(2 * width * lines);
            for (auto* v : {&y, &cb, &cr})
              for (u16& x : *v) x = next();
            FormatterRowInfo_t ri;
            ri.lineStep = 1;
            ri.field = 1;
            std::vector<u8> out[2];
            for (int k = 0; k < 2; ++k) {
              auto fmt = Make(f, k == 1);
              Init(*fmt, s);
              GuardedBuffer<u8> raster(2 * width * Bytes(f) * 8);
              raster.FillBytes(0);
              const std::vector<u16> before = cb;
              // (one field's chroma line above the rows: the second field's
              // first line averages it)
              const std::size_t above = 4 * std::size_t((width + 1) / 2);
              ASSERT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(cb) + above, Bytes8(cr) + above, raster.data(), 0,
                                               lines, &ri),
                        0);
              EXPECT_EQ(cb, before);
              EXPECT_TRUE(raster.Intact());
              out[k] = raster.ToVector();
            }
            if (f == Fam::k2_14) {
              // The SSE2 class clamps the converted samples to 4..1019: its
              // words are the plain words bounded by the words of 4 and 1019.
              for (std::size_t i = 0; i < out[0].size(); i += 2) {
                u16 w;
                std::memcpy(&w, &out[0][i], 2);
                const bool luma = (i / 2) % 2 == (order == 1 ? 0u : 1u);
                const i16 v = std::clamp<i16>(i16(w), luma ? -1122 : -9289, luma ? 17862 : 9271);
                std::memcpy(&out[0][i], &v, 2);
              }
            }
            if (f == Fam::k10_6) {
              // The colour step can leave 4..1019: SSE2 10_6 words are the
              // plain words clamped to 0x0100..0xFEFF.
              for (std::size_t i = 0; i < out[0].size(); i += 2) {
                u16 a, b;
                std::memcpy(&a, &out[0][i], 2);
                std::memcpy(&b, &out[1][i], 2);
                if (a != 0 || b != 0) a = std::clamp<u16>(a, 0x0100, 0xFEFF);
                out[0][i] = u8(a), out[0][i + 1] = u8(a >> 8);
              }
            }
            EXPECT_EQ(out[0], out[1]) << int(f) << " width " << width << " chroma " << chroma << " convert " << convert
                                      << " order " << order;
          }
}

// 4:2:2 lines of a call of several lines go by field order: with order 4,
// firstLine 2 and height 16, source lines 0 and 2 land on raster rows 1
// and 2, lines 1 and 3 on rows 9 and 10 (plus the field gap); order 8
// swaps the two; the configured order is the same afterwards, and one
// line goes to the frame row firstLine.
TEST(YUV16TenBitIn, FieldPlacementOf422Lines) {
  struct Case {
    u32 order, lines;
    std::vector<int> rows;  // raster row of each source line
  };
  const u32 gapRows = 1;
  const Case cases[] = {
      {4, 4, {1, 9 + 1, 2, 10 + 1}}, {8, 4, {9 + 1, 1, 10 + 1, 2}}, {1, 4, {2, 3, 4, 5}}, {4, 1, {2}}};
  for (const Case& c : cases) {
    auto fmt = Make(Fam::k10_6);
    TenBitSetup s;
    s.fieldOrder = c.order;
    s.fieldGap = gapRows * 4 * 16;
    Init(*fmt, s);
    std::vector<u16> y(16 * c.lines), cb(8 * c.lines), cr(8 * c.lines);
    for (u32 k = 0; k < c.lines; ++k)
      for (int i = 0; i < 16; ++i) y[16 * k + i] = u16(100 + k);
    GuardedBuffer<u8> raster(4 * 16 * 20);
    raster.FillBytes(0xC3);
    ASSERT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(cb), Bytes8(cr), raster.data(), 2, c.lines, nullptr), 0);
    EXPECT_TRUE(raster.Intact());
    EXPECT_EQ(fmt->bufferFieldOrder, c.order) << "the configured order changed";
    int written = 0;
    for (int row = 0; row < 20; ++row) written += At(Fam::k10_6, raster.data() + 64 * row, 1) != 0xC3C3;
    EXPECT_EQ(written, int(c.lines)) << c.order;
    for (u32 k = 0; k < c.lines; ++k)
      EXPECT_EQ(At(Fam::k10_6, raster.data() + 64 * c.rows[k], 0), (100 + k) * 64) << c.order << " line " << k;
  }
  auto fmt = Make(Fam::k10_6);
  TenBitSetup bad;
  bad.fieldOrder = 3;
  Init(*fmt, bad);
  std::vector<u16> rows(64);
  u8 out[256];
  EXPECT_EQ(fmt->FormatPlanarLines(Bytes8(rows), Bytes8(rows), Bytes8(rows), out, 0, 2, nullptr), -3);
}

// 4:2:0: pairs of lines; the first field's last line averages into the
// next band's chroma line unless the band is the last; the second field's
// line 0 averages the line before cbRow unless the band is the first; an
// odd last line is dropped; the record is required.
TEST(YUV16TenBitIn, Chroma420ByFieldOrder) {
  struct Case {
    u16 width;
    u32 field, firstBand, lastBand, lines;
    std::vector<int> chroma;  // per line: 2 x chroma line, odd = average of two; -99 not written
  };
  // (an odd width's chroma rows carry its last pixel's pair: a field's
  // lines stand two such rows apart)
  const Case cases[] = {
      {8, 0, 0, 0, 4, {0, 1, 2, 3}}, {8, 0, 0, 1, 4, {0, 1, 2, 2}},  {8, 0, 0, 0, 3, {0, 1, -99}},
      {8, 1, 1, 0, 4, {0, 0, 1, 2}}, {8, 1, 0, 0, 4, {-1, 0, 1, 2}}, {7, 1, 0, 0, 4, {-1, 0, 1, 2}},
      {7, 0, 0, 0, 4, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    const u16 width = c.width;
    const std::size_t pairs = (width + 1) / 2, fieldLine = 2 * pairs;
    auto fmt = Make(Fam::k10_6);
    TenBitSetup s;
    s.width = width;
    s.chroma = 256;
    Init(*fmt, s);
    // Chroma line m (m = -1 ... 4) at cbRow + m * fieldLine samples: 200 + 40 (m + 1).
    std::vector<u16> y(2 * width * 4, 300), cb(fieldLine * 6), cr(fieldLine * 6, 512);
    for (int m = -1; m < 5; ++m)
      for (std::size_t i = 0; i < pairs; ++i) cb[std::size_t(m + 1) * fieldLine + i] = u16(200 + 40 * (m + 1));
    FormatterRowInfo_t ri;
    ri.lineStep = 1;
    ri.field = c.field;
    ri.firstBand = c.firstBand;
    ri.lastBand = c.lastBand;
    const std::size_t pitch = 4 * std::size_t(width);
    GuardedBuffer<u8> raster(pitch * 4);
    raster.FillBytes(0xC3);
    const u8* cbRow = Bytes8(cb) + 2 * fieldLine;
    const u8* crRow = Bytes8(cr) + 2 * fieldLine;
    ASSERT_EQ(fmt->FormatPlanarLines(Bytes8(y), cbRow, crRow, raster.data(), 0, c.lines, &ri), 0);
    EXPECT_EQ(fmt->FormatPlanarLines(Bytes8(y), cbRow, crRow, raster.data(), 0, c.lines, nullptr), -2);
    EXPECT_TRUE(raster.Intact());
    for (u32 j = 0; j < c.lines; ++j)
      for (std::size_t pair = 0; pair < pairs; ++pair) {
        const double cbWord = At(Fam::k10_6, raster.data() + pitch * j, 4 * pair + 1);
        if (c.chroma[j] == -99) {
          EXPECT_EQ(cbWord, 0xC3C3) << "line " << j;
          continue;
        }
        const int code = c.chroma[j];
        const int level = code % 2 == 0 ? 200 + 40 * (code / 2 + 1) : 200 + 40 * ((code + 1) / 2) + 20;
        EXPECT_EQ(cbWord, level * 64) << "width " << width << " field " << c.field << " line " << j << " pair " << pair;
      }
  }
}

// The colour step converts scratch rows: the output is that of converting
// the samples, and the caller's rows are unchanged.
TEST(YUV16TenBitIn, ColourStepLeavesTheCallersRows) {
  auto fmt = Make(Fam::k10_6);
  TenBitSetup s;
  s.width = 4;
  s.convert = 1;
  Init(*fmt, s);
  const std::vector<u16> y{300, 400, 500, 600}, cb{700, 300}, cr{200, 800};
  const std::vector<u16> y0 = y, cb0 = cb, cr0 = cr;
  GuardedBuffer<u8> raster(4 * 4 * 2);
  ASSERT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(cb), Bytes8(cr), raster.data(), 0, 1, nullptr), 0);
  EXPECT_EQ(y, y0);
  EXPECT_EQ(cb, cb0);
  EXPECT_EQ(cr, cr0);
  i32 a = 300, b = 400, u = 700, v = 200;
  ConvertPixelPair(ColorConversionFor(8), 512, 1023, a, b, u, v);
  EXPECT_EQ(At(Fam::k10_6, raster.data(), 0), a * 64);
  EXPECT_EQ(At(Fam::k10_6, raster.data(), 1), u * 64);
  EXPECT_EQ(At(Fam::k10_6, raster.data(), 2), b * 64);
  EXPECT_EQ(At(Fam::k10_6, raster.data(), 3), v * 64);
}

// The SSE2 float class takes 4:2:0 lines without looking at the field
// order and leaves lineBytes as it was; its siblings refuse an unknown
// order with -3 first (lineBytes then holds the packed row).
TEST(YUV16TenBitIn, SSE2FloatLines420IgnoreTheFieldOrder) {
  for (Fam f : {Fam::kFloat, Fam::k10_6, Fam::k2_14}) {
    auto fmt = Make(f, true);
    TenBitSetup s;
    s.width = 16;
    s.chroma = 256;
    s.fieldOrder = 3;
    Init(*fmt, s);
    fmt->lineBytes = 7;
    const std::vector<u16> y(2 * 16 * 2, 940), c(3 * 16, 512);
    FormatterRowInfo_t ri;
    ri.lineStep = 1;
    ri.field = 0;
    ri.lastBand = 1;
    GuardedBuffer<u8> raster(2 * 2 * 16 * Bytes(f));
    raster.FillBytes(0);
    const i32 rc = fmt->FormatPlanarLines(Bytes8(y), Bytes8(c), Bytes8(c), raster.data(), 0, 2, &ri);
    EXPECT_TRUE(raster.Intact());
    if (f == Fam::kFloat) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(fmt->lineBytes, 7u);
      EXPECT_EQ(At(f, raster.data() + 2 * 16 * 4, 0), 0.99999994f) << "second line written";
    } else {
      EXPECT_EQ(rc, -3) << int(f);
      EXPECT_EQ(fmt->lineBytes, 4u * 16) << int(f);
      EXPECT_EQ(At(f, raster.data(), 0), 0) << int(f);
    }
  }
}

// Refusals: -1 first, -2 for a null row, 12 for another chroma format;
// an odd width ends inside the row with the last pixel's Y0 and Cb.
TEST(YUV16TenBitIn, RefusalsAndOddWidth) {
  for (Fam f : {Fam::k10_6, Fam::k2_14, Fam::kFloat}) {
    auto fmt = Make(f);
    EXPECT_EQ(fmt->FormatPlanarLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), -1);
    TenBitSetup s;
    s.width = 5;
    Init(*fmt, s);
    const std::vector<u16> y(10, 940), c(6, 960);
    u8 dummy[8];
    EXPECT_EQ(fmt->FormatPlanarLines(Bytes8(y), nullptr, Bytes8(c), dummy, 0, 1, nullptr), -2);
    GuardedBuffer<u8> raster(2 * 5 * 2 * Bytes(f));
    ASSERT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(c), Bytes8(c), raster.data(), 0, 2, nullptr), 0);
    EXPECT_TRUE(raster.Intact()) << int(f);
    TenBitSetup other = s;
    other.chroma = 2;
    Init(*fmt, other);
    EXPECT_EQ(fmt->FormatPlanarLines(Bytes8(y), Bytes8(c), Bytes8(c), raster.data(), 0, 1, nullptr), 12);
  }
}

}  // namespace
