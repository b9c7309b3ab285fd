// YUV_UCHAR planar-line writers (8-bit and 10-bit input) and the aligned
// scratch blocks: worked values, the 4:2:0 line tables, the field layouts,
// exact line lengths in guarded rasters, and SSE2 against plain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "formatters/YUV_UCHAR/AlignedBuffer.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// These tests feed planes of 8-bit or 10-bit samples to FormatPlanarLines through the Call
// overloads and check the packed two-byte pixels in a GuardedBuffer sized to the expected output.
// Planes holds the source, Info the formatter's set-up and Row the per-call record that tells
// 4:2:0 and multi-line calls which field and band they are in. The 4:2:0 tests give source lines
// distinct levels, and CheckTable reads back from the output which lines were picked. SSE2 classes
// are compared with the plain ones after limiting to 1..254. The last two tests cover the aligned
// memory blocks and their owner, AlignedBuffer.
constexpr u8 kFill = 0xCD;

// A rowBytes of 0 lets the formatter use the line's own length, which tests rely on when they size
// the destination exactly. The height of 16 matters where fields are stored apart, because the
// second one then starts at row 8.
FormatterInfo_t Info(u32 chroma, u32 order, u16 width, u32 rowBytes, u32 resolution = 1, u32 convert = 0,
                     u32 colorSpace = 8) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = order;
  info.resolution = resolution;
  info.colorSpace = colorSpace;
  info.convert601709 = convert;
  info.bitDepth = 8;
  info.rowBytes = rowBytes;
  info.width = width;
  info.height = 16;
  return info;
}

template <class F>
std::unique_ptr<CDCTOutputFormatter> Make(const FormatterInfo_t& info) {
  auto f = std::make_unique<F>();
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// lineStep is the distance between written lines in rows. firstBand and lastBand say whether
// neighbouring chroma lines above or below the band may be used.
FormatterRowInfo_t Row(u32 field, u32 frameOrder, u8 lineStep, bool first, bool last) {
  FormatterRowInfo_t r;
  r.field = field;
  r.frameOrderChroma = frameOrder;
  r.lineStep = lineStep;
  r.firstBand = first;
  r.lastBand = last;
  return r;
}

// Planes of T with `before` spare lines above line 0 (4:2:0 calls read
// chroma lines above the band).
template <class T>
struct Planes {
  int width, lines, before;
  std::vector<T> y, cb, cr;
  Planes(int w, int n, int spare = 0) : width(w), lines(n), before(spare) {
    y.assign(std::size_t(w) * (n + spare), 0);
    cb.assign(std::size_t(w / 2) * (n + spare), 0);
    cr.assign(std::size_t(w / 2) * (n + spare), 0);
  }
  // Line may be negative, down to -before; anything lower would index in front of the vector.
  T& Y(int line, int x) { return y[std::size_t(line + before) * width + x]; }
  T& Cb(int line, int x) { return cb[std::size_t(line + before) * (width / 2) + x]; }
  T& Cr(int line, int x) { return cr[std::size_t(line + before) * (width / 2) + x]; }
  const u8* YP() const { return reinterpret_cast<const u8*>(y.data() + std::size_t(before) * width); }
  const u8* CbP() const { return reinterpret_cast<const u8*>(cb.data() + std::size_t(before) * (width / 2)); }
  const u8* CrP() const { return reinterpret_cast<const u8*>(cr.data() + std::size_t(before) * (width / 2)); }
};

i32 Call(CDCTOutputFormatter& f, const Planes<u8>& p, u8* dest, u32 first, u32 count, FormatterRowInfo_t* r) {
  return f.FormatPlanarLines(p.YP(), p.CbP(), p.CrP(), dest, first, count, r);
}
i32 Call(CDCTOutputFormatter& f, const Planes<u16>& p, u8* dest, u32 first, u32 count, FormatterRowInfo_t* r) {
  return f.FormatPlanarLines(p.YP(), p.CbP(), p.CrP(), dest, first, count, r);
}

// True for an empty range; the end is cut to the buffer's size, so the default checks through to
// the last byte.
bool AllFill(const GuardedBuffer<u8>& b, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  for (std::size_t i = from; i < std::min(to, b.size()); ++i)
    if (b[i] != kFill) return false;
  return true;
}

// ------------------------------------------------------------ 8-bit input

TEST(PlanarLines8, ChecksComeFirst) {
  CBaseDCTOutputFormatter_YUV_UCHAR plain;
  COptDCTOutputFormatter_YUV_UCHAR opt;
  for (CDCTOutputFormatter* f : {static_cast<CDCTOutputFormatter*>(&plain), static_cast<CDCTOutputFormatter*>(&opt)}) {
    // Everything is null here, yet the missing Init is what gets reported. Once initialised, a
    // single null chroma plane is enough for the null-buffer error.
    EXPECT_EQ(f->FormatPlanarLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr),
              FORMATTER_ERROR_NO_INITIALIZATION);
    const FormatterInfo_t info = Info(1, 1, 32, 64);
    ASSERT_EQ(f->Init(&info), 0);
    u8 line[64] = {};
    EXPECT_EQ(f->FormatPlanarLines(line, line, nullptr, line, 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
  }
  // Plain lines past the 32-bit line range are refused, writing nothing.
  auto f = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(Info(1, 1, 32, 64));
  Planes<u8> p(32, 2);
  GuardedBuffer<u8> dest(128);
  dest.FillBytes(kFill);
  // Line ~0u plus one wraps to 0 in 32 bits, so two lines from there are refused, while zero lines
  // from the same start succeed.
  EXPECT_EQ(Call(*f, p, dest.data(), ~0u, 2, nullptr), FORMATTER_OPERATION_NOTSUPPORTED);
  EXPECT_EQ(Call(*f, p, dest.data(), ~0u, 0, nullptr), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(AllFill(dest));
}

TEST(PlanarLines8, OddWidthRefusedBeforeWriting) {
  for (bool sse2 : {false, true}) {
    // Init accepts the odd width and the refusal comes with the formatting call. lineBytes is
    // still derived from it as 2 * 33 = 66.
    const FormatterInfo_t info = Info(1, 1, 33, 0);
    auto f = sse2 ? Make<COptDCTOutputFormatter_YUV_UCHAR>(info) : Make<CBaseDCTOutputFormatter_YUV_UCHAR>(info);
    Planes<u8> p(34, 1);
    GuardedBuffer<u8> dest(66);
    dest.FillBytes(kFill);
    EXPECT_EQ(Call(*f, p, dest.data(), 0, 1, nullptr), FORMATTER_ERROR_ODD_WIDTH);
    EXPECT_TRUE(AllFill(dest)) << "sse2 " << sse2;
    EXPECT_EQ(f->lineBytes, 66u);
  }
}

TEST(PlanarLines8, Sse2ClampsWholeGroupsOnly) {
  // Width 40: 32 pixels clamped to 1..254, 8 remainder pixels as they are.
  for (u32 order : {1u, 2u}) {
    auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(Info(1, order, 40, 80));
    Planes<u8> p(40, 1);
    // Luma alternates 0 and 255 and chroma sits at both ends too, so each of the four bytes of a
    // pair shows whether the limit was applied.
    for (int x = 0; x < 40; ++x) p.Y(0, x) = x % 2 ? 255 : 0;
    for (int x = 0; x < 20; ++x) p.Cb(0, x) = 255, p.Cr(0, x) = 0;
    GuardedBuffer<u8> dest(80);
    ASSERT_EQ(Call(*f, p, dest.data(), 0, 1, nullptr), 0);
    EXPECT_TRUE(GuardsIntact(dest));
    for (int x = 0; x < 40; x += 2) {
      const bool raw = x >= 32;
      const u8 lo = raw ? 0 : 1, hi = raw ? 255 : 254;
      const u8* q = &dest[2 * x];
      const u8 want[4] = {lo, hi, hi, lo};  // Y0 Cb Y1 Cr
      // Puts the bytes back into Y0 Cb Y1 Cr order, so one expected array serves both layouts;
      // order 2 stores them as Cb Y0 Cr Y1.
      const u8 got[4] = {order == 2 ? q[1] : q[0], order == 2 ? q[0] : q[1], order == 2 ? q[3] : q[2],
                         order == 2 ? q[2] : q[3]};
      for (int b = 0; b < 4; ++b) EXPECT_EQ(got[b], want[b]) << "order " << order << " pixel " << x << " byte " << b;
    }
  }
}

TEST(PlanarLines8, ColourStepWorkedValues) {
  // Expected results for Y 100, Cb 200, Cr 60. Both widths must give the same bytes, so the vector
  // code and the remainder code have to round alike.
  struct Case {
    u32 colorSpace;
    u8 y, cb, cr;
  } const cases[] = {{8, 106, 194, 64}, {4, 94, 207, 56}};
  for (const Case& c : cases)
    for (u16 width : {u16(64), u16(2)}) {  // vector groups, and the remainder pairs
      auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(Info(1, 1, width, 2u * width, 1, 1, c.colorSpace));
      Planes<u8> p(width, 1);
      for (int x = 0; x < width; ++x) p.Y(0, x) = 100;
      for (int x = 0; x < width / 2; ++x) p.Cb(0, x) = 200, p.Cr(0, x) = 60;
      const std::vector<u8> before = p.y;
      GuardedBuffer<u8> dest(2u * width);
      ASSERT_EQ(Call(*f, p, dest.data(), 0, 1, nullptr), 0);
      EXPECT_TRUE(GuardsIntact(dest));
      for (int x = 0; x < width; x += 2) {
        EXPECT_EQ(dest[2 * x], c.y);
        EXPECT_EQ(dest[2 * x + 1], c.cb) << "space " << c.colorSpace << " width " << width;
        EXPECT_EQ(dest[2 * x + 2], c.y);
        EXPECT_EQ(dest[2 * x + 3], c.cr);
      }
      EXPECT_EQ(p.y, before);
    }
}

// The colour step: 4:2:2 lines for the value 1 only, 4:2:0 lines for any
// non-zero value.
TEST(PlanarLines8, ColourStepFlagByChromaFormat) {
  testsupport::Rng rng(5);
  for (u32 chroma : {1u, 256u}) {
    const u16 width = 64;
    Planes<u8> p(width, 8, 2);
    for (u8& v : p.y) v = static_cast<u8>(rng.Uniform(16, 235));
    for (u8& v : p.cb) v = static_cast<u8>(rng.Uniform(16, 240));
    for (u8& v : p.cr) v = static_cast<u8>(rng.Uniform(16, 240));
    std::vector<u8> out[3];
    for (u32 convert : {0u, 1u, 2u}) {
      auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(Info(chroma, 1, width, 0, 1, convert, 8));
      FormatterRowInfo_t row = Row(0, 1, 1, true, true);
      GuardedBuffer<u8> dest(2u * width * 4);
      // The 4:2:0 call formats four lines and needs the row record; the 4:2:2 call formats one.
      ASSERT_EQ(Call(*f, p, dest.data(), 0, chroma == 1 ? 1 : 4, &row), 0);
      out[convert] = dest.ToVector();
    }
    EXPECT_NE(out[0], out[1]) << "chroma " << chroma;
    // Value 2 behaves as no conversion for 4:2:2 and as value 1 for 4:2:0.
    EXPECT_EQ(out[2], chroma == 1 ? out[0] : out[1]) << "chroma " << chroma;
  }
}

// One line: the SSE2 body writes the plain body's bytes, limited to 1..254
// in the whole groups of 32 pixels.
TEST(PlanarLines8, Sse2IsClampedPlainOnRandomLines) {
  testsupport::Rng rng(31);
  for (int trial = 0; trial < 200; ++trial) {
    const u16 width = static_cast<u16>(2 * rng.Uniform(1, 80));
    const u32 order = rng.Bit() ? 1 : 2;
    // Rows are padded by 0 to 18 bytes beyond the line, but the destination holds just the line,
    // so writing into the padding would damage the guards.
    const u32 rowBytes = 2u * width + 2 * static_cast<u32>(rng.Uniform(0, 9));
    const FormatterInfo_t info = Info(1, order, width, rowBytes);
    auto plain = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(info);
    auto opt = Make<COptDCTOutputFormatter_YUV_UCHAR>(info);
    Planes<u8> p(width, 1);
    p.y = rng.Bytes(p.y.size());
    p.cb = rng.Bytes(p.cb.size());
    p.cr = rng.Bytes(p.cr.size());
    GuardedBuffer<u8> a(2u * width, 16, static_cast<std::size_t>(rng.Uniform(0, 15))), b(2u * width);
    // Line number 37 must not move the output, as the destination has room for a single line.
    ASSERT_EQ(Call(*plain, p, a.data(), 37, 1, nullptr), 0);
    ASSERT_EQ(Call(*opt, p, b.data(), 37, 1, nullptr), 0);
    ASSERT_TRUE(GuardsIntact(a) && GuardsIntact(b));
    // Width 70, for example, has two whole groups: 70 & ~31 = 64 pixels, or 128 limited bytes, and
    // the last 12 bytes must equal the plain output.
    const u32 clamped = 2u * (width & ~31u);
    for (u32 i = 0; i < 2u * width; ++i) {
      const u8 want = i < clamped ? std::min<u8>(254, std::max<u8>(1, a[i])) : a[i];
      ASSERT_EQ(b[i], want) << "width " << width << " byte " << i;
    }
  }
}

TEST(PlanarLines8, SeveralLinesMakeOneField) {
  // Plain: consecutive plane lines one row apart. SSE2: plane lines
  // 2(first + k), rows lineStep apart.
  const FormatterInfo_t info = Info(1, 1, 32, 64);
  Planes<u8> p(32, 8);
  for (int m = 0; m < 8; ++m)
    for (int x = 0; x < 32; ++x) p.Y(m, x) = static_cast<u8>(10 * (m + 1));
  auto plain = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(info);
  GuardedBuffer<u8> a(64 * 3);
  ASSERT_EQ(Call(*plain, p, a.data(), 5, 3, nullptr), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a[64 * k], 10 * (k + 1));
  auto opt = Make<COptDCTOutputFormatter_YUV_UCHAR>(info);
  GuardedBuffer<u8> b(64 * 5);
  b.FillBytes(kFill);
  FormatterRowInfo_t r = Row(0, 1, 2, true, true);
  ASSERT_EQ(Call(*opt, p, b.data(), 1, 3, &r), 0);
  EXPECT_TRUE(GuardsIntact(b));
  // With first = 1 the plane lines are 2, 4 and 6, so the levels are 30, 50 and 70 on rows 0, 2
  // and 4.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b[64 * 2 * k], 10 * (2 * (1 + k) + 1)) << "line " << k;
  EXPECT_TRUE(AllFill(b, 64, 128));
  // The row record may be null for a single 4:2:2 line, but several lines need its lineStep.
  EXPECT_EQ(Call(*opt, p, b.data(), 1, 3, nullptr), FORMATTER_ERROR_NULL_BUFFER);
}

TEST(PlanarLines8, UnknownCodesAnswerNotSupported) {
  Planes<u8> p(32, 4);
  GuardedBuffer<u8> dest(64 * 4);
  dest.FillBytes(kFill);
  FormatterRowInfo_t r = Row(0, 1, 1, true, true);
  // An unknown chroma format, an unknown resolution (3) and an unknown component order (4). Init
  // takes all three, so the formatting call has to refuse them before it writes.
  const FormatterInfo_t cases[] = {Info(2, 1, 32, 64), Info(256, 1, 32, 64, 3), Info(1, 4, 32, 64)};
  for (const FormatterInfo_t& info : cases) {
    auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(info);
    EXPECT_EQ(Call(*f, p, dest.data(), 0, 2, &r), FORMATTER_OPERATION_NOTSUPPORTED);
  }
  EXPECT_TRUE(AllFill(dest));
}

// 4:2:0 lines: luma line m holds 20 + 16m + x, chroma line m Cb 100 + 4m and
// Cr 50 + 4m, so each written line names its sources. n = 4.
struct Pick {
  // The source of one output line: a luma line and the two chroma lines averaged for it. Equal a
  // and b mean that one chroma line is used as it is.
  int luma, a, b;
};
struct TableCase {
  u32 resolution;
  u32 frameOrder;
  u32 field;
  bool firstBand, lastBand;
  std::vector<Pick> lines;
};

template <class T>
Planes<T> NamedPlanes(int width, int scale) {
  // Lines run from -2 to 9, enough for the lines that field-ordered chroma takes above and below a
  // band of four.
  Planes<T> p(width, 12, 2);
  for (int m = -2; m < 10; ++m) {
    for (int x = 0; x < width; ++x) p.Y(m, x) = static_cast<T>(scale * (20 + 16 * (m + 2) + x));
    for (int x = 0; x < width / 2; ++x)
      p.Cb(m, x) = static_cast<T>(scale * (100 + 4 * m)), p.Cr(m, x) = static_cast<T>(scale * (50 + 4 * m));
  }
  return p;
}

// Formats four lines for each case and checks luma, chroma and the row that follows each output
// line. scale is 1 for 8-bit input and 4 for 10-bit input, where the reduction to bytes divides it
// out again.
template <class T, class F>
void CheckTable(const std::vector<TableCase>& cases, int scale) {
  constexpr u16 kWidth = 32;
  const Planes<T> p = NamedPlanes<T>(kWidth, scale);
  for (const TableCase& c : cases) {
    auto f = Make<F>(Info(256, 1, kWidth, 0, c.resolution));
    const u32 r = c.resolution;
    const std::size_t R = 2 * kWidth / r;  // rowBytes 0: the line's own length
    const u8 step = 2;
    GuardedBuffer<u8> dest(R * step * 4);
    dest.FillBytes(kFill);
    FormatterRowInfo_t row = Row(c.field, c.frameOrder, step, c.firstBand, c.lastBand);
    ASSERT_EQ(Call(*f, p, dest.data(), 99, 4, &row), 0);
    ASSERT_TRUE(GuardsIntact(dest));
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::size_t at = r == 4 ? (i / 2) * 2 * step * R + (i & 1) * R : i * step * R;
      const Pick& k = c.lines[i];
      // The average rounds halves up. For the pick {2, 0, 1} Cb is (100 + 104 + 1) >> 1 = 102 and
      // Cr is (50 + 54 + 1) >> 1 = 52.
      const int cb = (100 + 4 * k.a + 100 + 4 * k.b + 1) >> 1, cr = (50 + 4 * k.a + 50 + 4 * k.b + 1) >> 1;
      for (u32 j = 0; j < kWidth / (2 * r); ++j) {
        const u8* q = &dest[at + 4 * j];
        const std::string where = "res " + std::to_string(r) + " frameOrder " + std::to_string(c.frameOrder) +
                                  " field " + std::to_string(c.field) + " line " + std::to_string(i);
        // An output pair takes source pixels 2rj and 2rj + r: at half size pair 1 reads pixels 4
        // and 6. Chroma is constant along a line, so this test says nothing about which chroma
        // column is taken.
        ASSERT_EQ(q[0], 20 + 16 * (k.luma + 2) + 2 * r * j) << where;
        ASSERT_EQ(q[2], 20 + 16 * (k.luma + 2) + 2 * r * j + r) << where;
        ASSERT_EQ(q[1], cb) << where;
        ASSERT_EQ(q[3], cr) << where;
      }
      const std::size_t end = at + 2 * kWidth / r;
      if (r != 4 || (i & 1)) {
        EXPECT_TRUE(AllFill(dest, end, end + R)) << "row after line " << i;
      }
    }
  }
}

TEST(PlanarLines8, FourTwoZeroLineTable) {
  const std::vector<TableCase> cases = {
      {1, 1, 0, true, true, {{0, 0, 0}, {2, 1, 1}, {4, 2, 2}, {6, 3, 3}}},
      {1, 1, 1, true, true, {{0, -1, 0}, {2, 0, 1}, {4, 1, 2}, {6, 2, 2}}},
      {1, 0, 0, true, true, {{0, 0, 0}, {2, 0, 2}, {4, 2, 2}, {6, 2, 2}}},
      {1, 0, 0, true, false, {{0, 0, 0}, {2, 0, 2}, {4, 2, 2}, {6, 2, 4}}},
      {1, 0, 1, false, true, {{0, -2, 0}, {2, 0, 0}, {4, 0, 2}, {6, 2, 2}}},
      {1, 0, 1, true, true, {{0, 0, 0}, {2, 0, 0}, {4, 0, 2}, {6, 2, 2}}},
      {2, 1, 0, true, true, {{0, 0, 0}, {2, 1, 1}, {4, 2, 2}, {6, 3, 3}}},
      {2, 1, 1, true, true, {{0, -1, -1}, {2, 0, 0}, {4, 1, 1}, {6, 2, 2}}},
      {2, 0, 0, true, false, {{0, 0, 0}, {2, 2, 2}, {4, 2, 2}, {6, 4, 4}}},
      {2, 0, 0, true, true, {{0, 0, 0}, {2, 2, 2}, {4, 2, 2}, {6, 2, 2}}},
      {2, 0, 1, false, false, {{0, 0, 0}, {2, 0, 0}, {4, 2, 2}, {6, 2, 2}}},
      {4, 1, 0, false, false, {{0, 0, 0}, {4, 2, 2}}},
      {4, 1, 1, false, false, {{0, -1, 0}, {4, 1, 2}}},
      {4, 0, 0, false, false, {{0, 0, 0}, {4, 2, 2}}},
      {4, 0, 1, false, false, {{0, 0, 0}, {4, 0, 2}}},
  };
  CheckTable<u8, COptDCTOutputFormatter_YUV_UCHAR>(cases, 1);
}

TEST(PlanarLines8, FourTwoZeroWritesExactlyTheLine) {
  // Widths that are not whole 32-pixel groups end exactly at the line's end.
  for (u16 width : {u16(24), u16(48), u16(40)})
    for (u32 r : {1u, 2u, 4u}) {
      auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(Info(256, 1, width, 0, r));
      // No spare lines are needed here: frame-ordered chroma of field 0 uses the chroma lines at 0
      // to 3.
      Planes<u8> p(width, 8);
      FormatterRowInfo_t row = Row(0, 1, 1, true, true);
      // Width 40 at quarter size gives 40 / 8 = 5 pairs of four bytes, so 20 bytes a line. Quarter
      // size turns four source lines into two.
      const std::size_t lineBytes = 2 * std::size_t(width / (2 * r)) * 2;
      GuardedBuffer<u8> dest(lineBytes * (r == 4 ? 2 : 4));
      ASSERT_EQ(Call(*f, p, dest.data(), 0, 4, &row), 0);
      EXPECT_TRUE(GuardsIntact(dest)) << "width " << width << " res " << r;
    }
}

// ------------------------------------------------------------ 10-bit input

TEST(PlanarLines10, SampleReductionByClass) {
  // The reduction rounds as (s + 2) >> 2: 1021 gives 255, 1017 gives 1019 >> 2 = 254, 2 gives 1
  // and 0 stays 0.
  const u16 samples[4] = {1021, 1017, 2, 0};
  for (bool sse2 : {false, true})
    for (u16 width : {u16(64), u16(8)}) {
      const FormatterInfo_t info = Info(1, 1, width, 0);
      auto f = sse2 ? Make<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(info)
                    : Make<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
      EXPECT_EQ(f->alignedLineBuffer[0], nullptr) << "no line buffers";
      Planes<u16> p(width, 1);
      // Both pixels of a pair get the same sample, so pair j can be looked up as j % 4 for luma
      // and Cb alike.
      for (int x = 0; x < width; ++x) p.Y(0, x) = samples[(x / 2) % 4];
      for (int x = 0; x < width / 2; ++x) p.Cb(0, x) = samples[x % 4], p.Cr(0, x) = 512;
      GuardedBuffer<u8> dest(2u * width);
      ASSERT_EQ(Call(*f, p, dest.data(), 0, 1, nullptr), 0);
      ASSERT_TRUE(GuardsIntact(dest));
      // The SSE2 row holds for width 8 too: unlike the 8-bit class, this one limits the pixels
      // outside whole groups as well.
      const u8 want[2][4] = {{255, 254, 1, 0}, {254, 254, 1, 1}};
      for (int j = 0; j < width / 2; ++j) {
        EXPECT_EQ(dest[4 * j], want[sse2][j % 4]) << "sse2 " << sse2 << " width " << width << " pair " << j;
        EXPECT_EQ(dest[4 * j + 1], want[sse2][j % 4]);
        EXPECT_EQ(dest[4 * j + 3], 128);
      }
    }
}

TEST(PlanarLines10, FieldOrderIsCheckedAndNeverChanged) {
  for (bool sse2 : {false, true}) {
    FormatterInfo_t info = Info(1, 1, 16, 32);
    // A field order that Init accepts but several lines cannot be laid out with. A single line
    // needs no field layout and is written.
    info.bufferFieldOrder = 3;
    auto f = sse2 ? Make<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(info)
                  : Make<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
    Planes<u16> p(16, 2);
    for (auto& v : p.y) v = 400;
    GuardedBuffer<u8> dest(32 * 8);
    dest.FillBytes(kFill);
    EXPECT_EQ(Call(*f, p, dest.data(), 3, 2, nullptr), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    EXPECT_TRUE(AllFill(dest));
    ASSERT_EQ(Call(*f, p, dest.data(), 3, 1, nullptr), 0);  // one line: frame layout
    EXPECT_TRUE(AllFill(dest, 0, 96));
    EXPECT_EQ(dest[96], 100);
    EXPECT_TRUE(AllFill(dest, 128));
    EXPECT_EQ(f->bufferFieldOrder, 3u);
    // Repeated after the successful call: had the single line replaced the stored field order by a
    // frame layout, these two lines would now be accepted.
    EXPECT_EQ(Call(*f, p, dest.data(), 3, 2, nullptr), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
  }
}

TEST(PlanarLines10, StoredFieldsLayout) {
  // bufferFieldOrder 128, height 16, firstLine 2: lines 0, 2 to rows 1, 2 and
  // lines 1, 3 to rows 9, 10; order 256 the other way round.
  for (bool sse2 : {false, true})
    for (u32 order : {128u, 256u}) {
      FormatterInfo_t info = Info(1, 1, 16, 32);
      info.bufferFieldOrder = order;
      auto f = sse2 ? Make<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(info)
                    : Make<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
      Planes<u16> p(16, 4);
      for (int m = 0; m < 4; ++m)
        for (int x = 0; x < 16; ++x) p.Y(m, x) = static_cast<u16>(4 * 10 * (m + 1));
      GuardedBuffer<u8> dest(32 * 16);
      dest.FillBytes(kFill);
      ASSERT_EQ(Call(*f, p, dest.data(), 2, 4, nullptr), 0);
      ASSERT_TRUE(GuardsIntact(dest));
      const int rows[4] = {1, 9, 2, 10};
      for (int m = 0; m < 4; ++m) {
        // m ^ 1 swaps the neighbours 0 and 1, and 2 and 3, which is what exchanging the two fields
        // does to the target rows.
        const int row = order == 128 ? rows[m] : rows[m ^ 1];
        EXPECT_EQ(dest[32 * row], 10 * (m + 1)) << "order " << order << " line " << m;
      }
      int written = 0;
      // Counts the rows touched, so a line written twice or to an extra place is caught even when
      // the four expected rows are right.
      for (int row = 0; row < 16; ++row) written += dest[32 * row] != kFill;
      EXPECT_EQ(written, 4);
    }
}

TEST(PlanarLines10, ColourStepLeavesTheInputAlone) {
  struct Case {
    u32 colorSpace;
    u8 y, cb, cr;
  } const cases[] = {{8, 106, 194, 64}, {4, 94, 207, 56}};
  for (bool sse2 : {false, true})
    for (const Case& c : cases) {
      const FormatterInfo_t info = Info(1, 1, 48, 96, 1, 1, c.colorSpace);
      auto f = sse2 ? Make<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(info)
                    : Make<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
      Planes<u16> p(48, 1);
      // Four times the 8-bit worked input of 100, 200 and 60, so the same output bytes are
      // expected from the 10-bit path.
      for (auto& v : p.y) v = 400;
      for (auto& v : p.cb) v = 800;
      for (auto& v : p.cr) v = 240;
      const Planes<u16> before = p;
      GuardedBuffer<u8> dest(96);  // width 48, rowBytes 96: exactly the line
      ASSERT_EQ(Call(*f, p, dest.data(), 0, 1, nullptr), 0);
      ASSERT_TRUE(GuardsIntact(dest));
      for (int j = 0; j < 24; ++j) {
        EXPECT_EQ(dest[4 * j], c.y) << "sse2 " << sse2 << " space " << c.colorSpace;
        EXPECT_EQ(dest[4 * j + 1], c.cb);
        EXPECT_EQ(dest[4 * j + 2], c.y);
        EXPECT_EQ(dest[4 * j + 3], c.cr);
      }
      EXPECT_EQ(p.y, before.y);
      EXPECT_EQ(p.cb, before.cb);
      EXPECT_EQ(p.cr, before.cr);
    }
}

TEST(PlanarLines10, ReducedLinesConvertBeforeDecimation) {
  // Half resolution: Y1 of an output pair is source luma 2 of the group and
  // takes the correction of its own source pair's chroma.
  for (bool sse2 : {false, true}) {
    const FormatterInfo_t info = Info(1, 1, 16, 16, 2, 1, 8);
    auto f = sse2 ? Make<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(info)
                  : Make<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
    Planes<u16> p(16, 2);
    for (auto& v : p.y) v = 400;
    for (int x = 0; x < 8; ++x) {
      // Even source pairs are neutral and odd ones coloured. Output pair 0 takes luma 0 from pair
      // 0, which stays 100, and luma 2 from pair 1, which becomes 106. Decimating first would
      // correct both with the neutral chroma and leave the second at 100.
      p.Cb(0, x) = x % 2 ? 800 : 512;
      p.Cr(0, x) = x % 2 ? 240 : 512;
    }
    GuardedBuffer<u8> dest(16);
    ASSERT_EQ(Call(*f, p, dest.data(), 0, 2, nullptr), 0);
    ASSERT_TRUE(GuardsIntact(dest));
    EXPECT_EQ(dest[0], 100) << "sse2 " << sse2;
    EXPECT_EQ(dest[1], 128);
    EXPECT_EQ(dest[2], 106);
    EXPECT_EQ(dest[3], 128);
  }
}

TEST(PlanarLines10, FourTwoZeroLineTable) {
  // Chroma in field order whatever the record says.
  const std::vector<TableCase> cases = {
      {1, 1, 0, true, true, {{0, 0, 0}, {2, 0, 2}, {4, 2, 2}, {6, 2, 2}}},
      {2, 1, 0, true, true, {{0, 0, 0}, {2, 0, 0}, {4, 2, 2}, {6, 2, 2}}},
      {2, 0, 1, false, false, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 2, 2}}},
      {4, 0, 1, false, false, {{0, 0, 0}, {4, 2, 2}}},
  };
  CheckTable<u16, COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(cases, 4);
  CheckTable<u16, CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(cases, 4);
}

// Every chroma format, resolution and conversion: the SSE2 body writes the
// plain body's bytes limited to 1..254.
TEST(PlanarLines10, Sse2IsClampedPlainOnRandomInput) {
  testsupport::Rng rng(41);
  for (int trial = 0; trial < 300; ++trial) {
    const u32 chroma = rng.Bit() ? 1 : 256;
    const u32 r = 1u << rng.Uniform(0, 2);
    // A multiple of 8, so quarter size still leaves a whole number of pixel pairs: width 8 becomes
    // two pixels.
    const u16 width = static_cast<u16>(8 * rng.Uniform(1, 12));
    const u32 convert = rng.Bit();
    const FormatterInfo_t info = Info(chroma, rng.Bit() ? 1 : 2, width, 0, r, convert, rng.Bit() ? 4 : 8);
    auto plain = Make<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
    auto opt = Make<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>(info);
    Planes<u16> p(width, 12, 2);
    for (auto* v : {&p.y, &p.cb, &p.cr})
      for (auto& s : *v) s = static_cast<u16>(rng.Bit() ? rng.Uniform(0, 1023) : rng.Uniform(0, 65535));
    const u32 n = 4;
    const std::size_t bytes = 2 * std::size_t(width) * 4 * 2;
    GuardedBuffer<u8> a(bytes), b(bytes);
    a.FillBytes(kFill);
    b.FillBytes(kFill);
    // frameOrder is passed as 0 and the band flags are random, so chroma lines -2 and 4 can both
    // be read; the two spare lines cover the first.
    FormatterRowInfo_t row = Row(static_cast<u32>(rng.Bit()), 0, 1, rng.Bit(), rng.Bit());
    ASSERT_EQ(Call(*plain, p, a.data(), 0, n, &row), 0);
    ASSERT_EQ(Call(*opt, p, b.data(), 0, n, &row), 0);
    ASSERT_TRUE(GuardsIntact(a) && GuardsIntact(b));
    for (std::size_t i = 0; i < bytes; ++i) {
      // A byte that neither class wrote keeps the fill. If one class writes a byte that the other
      // leaves alone, the comparison fails unless the values happen to match.
      const u8 want = a[i] == kFill && b[i] == kFill ? kFill : std::min<u8>(254, std::max<u8>(1, a[i]));
      ASSERT_EQ(b[i], want) << "trial " << trial << " chroma " << chroma << " res " << r << " byte " << i;
    }
  }
}

// ------------------------------------------------------------ scratch blocks

TEST(AlignedBlocks, TagsAlignmentAndForeignPointers) {
  for (int pass = 0; pass < 2; ++pass) {
    void* p = pass ? AlignedNew(100) : AlignedMalloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    const u8* q = static_cast<const u8*>(p);
    // The layout from the start of the block is a 16-byte header that begins with the tag, some
    // padding, and one byte directly before p that holds the padding's length. Stepping back over
    // that byte, the padding and the header finds the tag.
    const u8* block = q - 1 - q[-1] - 16;
    u32 tag;
    std::memcpy(&tag, block, 4);
    EXPECT_EQ(tag, pass ? kAlignedTagNew : kAlignedTagMalloc);
    // Checks the same four bytes as text, which also fixes the order in which the tag constants
    // lie in memory.
    EXPECT_EQ(std::memcmp(block, pass ? "NEW " : "MALC", 4), 0);
    // The whole requested size must be usable without touching the header, or the free below would
    // no longer recognise the block.
    std::memset(p, 0x5A, 100);
    EXPECT_TRUE(AlignedFree(p));
    EXPECT_FALSE(AlignedFree(p)) << "a second free is refused";
  }
  EXPECT_FALSE(AlignedFree(nullptr));
  alignas(16) u8 local[64] = {};
  // The offset of 32 leaves room for a header to be looked up inside the array. By the layout
  // above, a length byte of 0 puts it at local + 15, where the zero bytes match neither tag.
  EXPECT_FALSE(AlignedFree(local + 32)) << "a foreign pointer is refused";
  // No room is left for the header and the padding on top of SIZE_MAX, so the result is null
  // rather than a small block from a wrapped size.
  EXPECT_EQ(AlignedAllocate(0, SIZE_MAX, 16), nullptr);
}

TEST(AlignedBlocks, BufferHoldsOneBlock) {
  AlignedBuffer b;
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
  ASSERT_EQ(b.Allocate(64), 1);
  EXPECT_EQ(b.size, 64u);
  void* first = b.data;
  ASSERT_EQ(b.Allocate(128), 1);
  EXPECT_FALSE(AlignedFree(first)) << "the first block was released by the second Allocate";
  // Makes exactly the next allocation fail. The buffer does not fall back to the 128 bytes it
  // held: it ends up empty, with data null and size 0, and the following Allocate works again.
  formatters::FailNextAlignedAllocations(1);
  EXPECT_EQ(b.Allocate(32), 0);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
  ASSERT_EQ(b.Allocate(16), 1);
  // Free also resets data and size, so the object is back in the state it had after construction.
  b.Free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
}

}  // namespace
