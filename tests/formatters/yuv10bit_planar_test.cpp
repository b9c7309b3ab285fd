// Planar-line writers of the V210 and 8-bit-plus-2-bit formatters, 8-bit
// and 10-bit lines: word counts and partial groups, placement by field
// order, clamps and low parts, the 4:2:0 walk, the caller's rows left as
// they are, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "tests/formatters/Yuv10BitTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using yuv10test::Info;
using yuv10test::V210Pixel;
using yuv10test::V210Sample;
using yuv10test::Word;

constexpr u8 kFill = 0xCD;
using yuv10test::MinV210;

template <typename T>
std::unique_ptr<T> Make(const FormatterInfo_t& info) {
  auto f = std::make_unique<T>();
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// Index of the last nonzero word of a row.
int LastWord(const u8* row, u32 bytes) {
  for (int k = int(bytes / 4) - 1; k >= 0; --k)
    if (Word(row, k)) return k;
  return -1;
}

TEST(V210PlanarLines, WordCountsAndPartialGroupsBothBodies) {
  struct Case {
    u32 width, words, plainPixels, ssePixels;
  } cases[] = {{720, 480, 720, 720}, {352, 235, 352, 352}, {1280, 854, 1280, 1280}, {1366, 0, 1366, 1360}};
  for (const Case& c : cases) {
    testsupport::Rng rng(c.width);
    // Samples 1..255 so that every written field is nonzero.
    const std::vector<u8> y = rng.Vector<u8>(c.width, 1, 255), cb = rng.Vector<u8>(c.width / 2, 1, 255),
                          cr = rng.Vector<u8>(c.width / 2, 1, 255);
    const u32 rb = MinV210(c.width);
    for (bool sse2 : {false, true}) {
      const FormatterInfo_t info = Info(c.width, 2, 1, rb);
      GuardedBuffer<u8> out(rb);
      out.FillBytes(0);
      std::unique_ptr<CDCTOutputFormatter> f;
      if (sse2) {
        f = Make<COptDCTOutputFormatterYUV_V210>(info);
      } else {
        f = Make<CBaseDCTOutputFormatterYUV_V210>(info);
      }
      FormatterRowInfo_t ri;
      ASSERT_EQ(f->FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      const std::string name = std::string(sse2 ? "sse2 " : "plain ") + std::to_string(c.width);
      if (c.words) {
        EXPECT_EQ(LastWord(out.data(), rb) + 1, int(c.words)) << name;
      }
      const u32 pixels = sse2 ? c.ssePixels : c.plainPixels;
      for (u32 x = 0; x < c.width; ++x) {
        const auto p = V210Pixel(out.data(), x);
        const u32 wantY = x < pixels ? 4u * y[x] : 0u;
        ASSERT_EQ(p.y, wantY) << name << " x " << x;
        if (x < pixels) {
          ASSERT_EQ(p.cb, 4u * cb[x / 2]) << name << " x " << x;
          ASSERT_EQ(p.cr, 4u * cr[x / 2]) << name << " x " << x;
        }
      }
      if (c.width == 1280) {
        EXPECT_EQ(Word(out.data(), 853), 4u * y[1279]) << name;
      }
    }
  }
}

TEST(V210PlanarLines, ChecksDefaultsAndCallsWithoutARecord) {
  std::vector<u8> y(1280, 50), cb(640, 60), cr(640, 70);
  {  // Odd width: the plain body refuses before writing, having set lineBytes.
    CBaseDCTOutputFormatterYUV_V210 f;
    EXPECT_EQ(f.FormatPlanarLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr),
              FORMATTER_ERROR_NO_INITIALIZATION);
    FormatterInfo_t info = Info(719, 2, 1, 0);
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.FormatPlanarLines(y.data(), cb.data(), nullptr, y.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    GuardedBuffer<u8> out(1920);
    out.FillBytes(kFill);
    EXPECT_EQ(f.FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr),
              FORMATTER_ERROR_ODD_WIDTH);
    EXPECT_EQ(f.lineBytes, 1920u);
    for (u8 b : out.ToVector()) ASSERT_EQ(b, kFill);
  }
  {  // SSE2: rowBytes 0 becomes the padded V210 row (1280: 3456, not 3413);
     // a call without a record reads the given line whatever firstLine says.
    COptDCTOutputFormatterYUV_V210 f;
    const FormatterInfo_t inf = Info(1280, 2, 1, 0);
    ASSERT_EQ(f.Init(&inf), FORMATTER_SUCCESSFUL);
    testsupport::EdgeBuffer ey(y), ecb(cb), ecr(cr);
    GuardedBuffer<u8> out(3456);
    ASSERT_EQ(f.FormatPlanarLines(ey.data(), ecb.data(), ecr.data(), out.data(), 7, 1, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.rowBytes, 3456u);
    EXPECT_TRUE(GuardsIntact(out));
    EXPECT_EQ(V210Pixel(out.data(), 1279).y, 200u);
    EXPECT_EQ(V210Pixel(out.data(), 1279).cr, 280u);
  }
  {  // Both bodies: a pitch shorter than the V210 row (1280 x 8 / 3 = 3413
     // bytes, where the row is 3456): 3, nothing written.
    const FormatterInfo_t info = Info(1280, 2, 1, 3413);
    const auto plain = Make<CBaseDCTOutputFormatterYUV_V210>(info);
    const auto opt = Make<COptDCTOutputFormatterYUV_V210>(info);
    GuardedBuffer<u8> out(2 * 3456);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri;
    EXPECT_EQ(plain->FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, &ri),
              FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_EQ(opt->FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, &ri),
              FORMATTER_OPERATION_NOTSUPPORTED);
    for (u8 b : out.ToVector()) ASSERT_EQ(b, kFill);
  }
  {  // Both bodies, 4:2:2: lines past the 32-bit line range are refused,
     // no lines there is success; nothing written.
    const FormatterInfo_t info = Info(64, 2, 1, 0);
    const auto plain = Make<CBaseDCTOutputFormatterYUV_V210>(info);
    const auto opt = Make<COptDCTOutputFormatterYUV_V210>(info);
    GuardedBuffer<u8> out(2 * 256);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri;
    for (CDCTOutputFormatter* f :
         {static_cast<CDCTOutputFormatter*>(plain.get()), static_cast<CDCTOutputFormatter*>(opt.get())}) {
      EXPECT_EQ(f->FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), ~0u, 2, &ri),
                FORMATTER_OPERATION_NOTSUPPORTED);
      EXPECT_EQ(f->FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), ~0u, 0, &ri), FORMATTER_SUCCESSFUL);
    }
    for (u8 b : out.ToVector()) ASSERT_EQ(b, kFill);
  }
  {  // SSE2 with 4:2:0 at half resolution and an unknown chroma code: 3.
    for (u32 chroma : {256u, 8u}) {
      COptDCTOutputFormatterYUV_V210 f;
      FormatterInfo_t info = Info(64, 2, chroma, 0);
      info.resolution = 2;
      ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
      GuardedBuffer<u8> out(128);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri;
      EXPECT_EQ(f.FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 2, &ri),
                FORMATTER_OPERATION_NOTSUPPORTED);
      for (u8 b : out.ToVector()) ASSERT_EQ(b, kFill);
    }
  }
}

TEST(V210PlanarLines, Sse2FourTwoZeroWalkAndStep) {
  // Field-order chroma, field 0, four lines: 0 and 2 take C[0], C[1], line
  // 1 their mean (100 and 101 give 101), line 3 C[1] in the last band, the
  // mean with the next band's C[2] otherwise. Then the step example.
  constexpr u32 W = 48;
  std::vector<u8> y(W * 8, 16), cb(W / 2 * 8), cr(W / 2 * 8, 128);
  for (u32 l = 0; l < 8; ++l)
    for (u32 p = 0; p < W / 2; ++p) cb[l * W / 2 + p] = u8(100 + (l / 2) + 10 * (l / 4));  // C[k] at rows 2k
  const u32 c0 = cb[0], c1 = cb[W], c2 = cb[2 * W];
  for (bool last : {true, false}) {
    COptDCTOutputFormatterYUV_V210 f;
    const FormatterInfo_t inf = Info(W, 8, 256, 128);
    ASSERT_EQ(f.Init(&inf), FORMATTER_SUCCESSFUL);
    GuardedBuffer<u8> out(128 * 4);
    FormatterRowInfo_t ri;
    ri.lastBand = last;
    ri.firstBand = 1;
    ASSERT_EQ(f.FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 4, &ri), FORMATTER_SUCCESSFUL);
    const u32 want[4] = {c0, (c0 + c1 + 1) / 2, c1, last ? c1 : (c1 + c2 + 1) / 2};
    for (u32 j = 0; j < 4; ++j) EXPECT_EQ(V210Sample(out.data() + 128 * j, 0), 4 * want[j]) << j << " last " << last;
  }
  std::fill(cb.begin(), cb.end(), 240);
  FormatterInfo_t info = Info(W, 2, 1, 128);
  info.convert601709 = 1;
  info.colorSpace = 8;
  COptDCTOutputFormatterYUV_V210 f;
  ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
  GuardedBuffer<u8> out(128);
  FormatterRowInfo_t ri;
  ASSERT_EQ(f.FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_EQ(V210Sample(out.data(), 0), 968u);
  EXPECT_EQ(V210Sample(out.data(), 1), 12u);
  EXPECT_EQ(V210Sample(out.data(), 2), 544u);
  EXPECT_EQ(y[0], 16) << "source rows unchanged";
}

// 10-bit lines into V210, both classes.
template <typename T>
i32 Lines10(T& f, const std::vector<u16>& y, const std::vector<u16>& cb, const std::vector<u16>& cr, u8* dest,
            u32 lineCount, FormatterRowInfo_t* ri = nullptr) {
  return f.FormatPlanarLines(reinterpret_cast<const u8*>(y.data()), reinterpret_cast<const u8*>(cb.data()),
                             reinterpret_cast<const u8*>(cr.data()), dest, 0, lineCount, ri);
}

TEST(V210TenBitLines, SamplesPlacementAndWalk) {
  {  // In-range samples alike in both classes; 1024: plain keeps the low 10
     // bits, SSE2 clamps to 1023 instead of spilling into the next field.
    testsupport::Rng rng(5);
    std::vector<u16> y = rng.Vector<u16>(2 * 1280, 0, 1023), cb = rng.Vector<u16>(1280, 0, 1023),
                     cr = rng.Vector<u16>(1280, 0, 1023);
    y[1] = 1024;
    FormatterInfo_t info = Info(1280, 4, 1, 0);
    CBaseDCTOutputFormatterYUV_V210_10BitIn p;
    COptDCTOutputFormatterYUV_V210_10BitIn o;
    ASSERT_EQ(p.Init(&info), FORMATTER_SUCCESSFUL);
    ASSERT_EQ(o.Init(&info), FORMATTER_SUCCESSFUL);
    GuardedBuffer<u8> a(2 * 3456), b(2 * 3456);
    a.FillBytes(0);
    b.FillBytes(0);
    ASSERT_EQ(Lines10(p, y, cb, cr, a.data(), 2), FORMATTER_SUCCESSFUL);
    ASSERT_EQ(Lines10(o, y, cb, cr, b.data(), 2), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(a));
    EXPECT_TRUE(GuardsIntact(b));
    EXPECT_EQ(V210Sample(a.data(), 3), 0u);
    EXPECT_EQ(V210Sample(b.data(), 3), 1023u);
    EXPECT_EQ(V210Sample(b.data(), 2), cr[0]) << "neighbour field intact";
    y[1] = 0;
    a.FillBytes(0);
    b.FillBytes(0);
    Lines10(p, y, cb, cr, a.data(), 2);
    Lines10(o, y, cb, cr, b.data(), 2);
    EXPECT_EQ(a.ToVector(), b.ToVector());
    EXPECT_EQ(V210Pixel(a.data() + 3456, 1279).y, y[1280 + 1279]);
  }
  {  // Order 8, two lines, height 480, S 5120: line A in the second area,
     // line B at the start. One line: frame placement, order unchanged.
    // Order 3: refused.
    std::vector<u16> y(2 * 1920, 700), cb(1920, 500), cr(1920, 300);
    FormatterInfo_t info = Info(1920, 480, 1, 5120);
    info.bufferFieldOrder = 8;
    CBaseDCTOutputFormatterYUV_V210_10BitIn f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    GuardedBuffer<u8> out(std::size_t(241) * 5120);
    out.FillBytes(0);
    ASSERT_EQ(Lines10(f, y, cb, cr, out.data(), 2), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(V210Sample(out.data() + 240 * 5120, 1), 700u);
    EXPECT_EQ(V210Sample(out.data(), 1), 700u);
    EXPECT_EQ(V210Sample(out.data() + 5120, 1), 0u);
    ASSERT_EQ(Lines10(f, y, cb, cr, out.data() + 5120, 1), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(V210Sample(out.data() + 5120, 1), 700u);
    EXPECT_EQ(f.bufferFieldOrder, 8u) << "the configured order stays";
    f.bufferFieldOrder = 3;
    EXPECT_EQ(Lines10(f, y, cb, cr, out.data(), 2), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    EXPECT_EQ(Lines10(f, y, cb, cr, out.data(), 1), FORMATTER_SUCCESSFUL);
  }
  {  // 4:2:0, field 0, three lines: every line written, line 1 the mean of
     // C[0] and C[1] rounded up, line 2 from C[1]; the step converts a copy,
     // the caller's rows stay.
    std::vector<u16> y(48 * 6, 64), cb(24 * 6, 999), cr(24 * 6, 512);
    for (u32 k = 0; k < 3; ++k)
      for (u32 p = 0; p < 24; ++p) cb[2 * k * 24 + p] = u16(400 + 11 * k);  // C[k] at rows 2k
    FormatterInfo_t info = Info(48, 6, 256, 128);
    info.convert601709 = 1;
    info.colorSpace = 2;  // no direction: samples unchanged
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      std::unique_ptr<CDCTOutputFormatter> f;
      if (sse2) {
        f = Make<COptDCTOutputFormatterYUV_V210_10BitIn>(info);
      } else {
        f = Make<CBaseDCTOutputFormatterYUV_V210_10BitIn>(info);
      }
      GuardedBuffer<u8> out(128 * 6);
      out.FillBytes(0);
      FormatterRowInfo_t ri;
      ri.lastBand = 1;
      ri.firstBand = 1;
      ASSERT_EQ(Lines10(*f, y, cb, cr, out.data(), 3, &ri), FORMATTER_SUCCESSFUL);
      const u32 want[3] = {400, 406, 411};
      for (u32 j = 0; j < 3; ++j) EXPECT_EQ(V210Sample(out.data() + 256 * j, 0), want[j]) << sse2 << " line " << j;
      EXPECT_EQ(cb[48], 411) << "caller's rows unchanged";
    }
  }
  {  // Unknown chroma code, a converted line wider than the scratch rows,
     // and (both classes) a pitch shorter than the V210 row: 1280 x 8 / 3 =
     // 3413 bytes, where the row is 3456.
    std::vector<u16> y(8192), cb(4096), cr(4096);
    GuardedBuffer<u8> out(11008);
    out.FillBytes(kFill);
    FormatterInfo_t info = Info(64, 2, 8, 0);
    CBaseDCTOutputFormatterYUV_V210_10BitIn f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(Lines10(f, y, cb, cr, out.data(), 1), FORMATTER_OPERATION_NOTSUPPORTED);
    info = Info(4096, 2, 1, 0);
    info.convert601709 = 1;
    COptDCTOutputFormatterYUV_V210_10BitIn o;
    ASSERT_EQ(o.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(Lines10(o, y, cb, cr, out.data(), 1), FORMATTER_OPERATION_NOTSUPPORTED);
    {  // A line exactly as wide as the scratch rows (3840) is converted.
      FormatterInfo_t wide = Info(3840, 2, 1, 0);
      wide.convert601709 = 1;
      wide.colorSpace = 2;
      const std::vector<u16> wy(3840, 600), wc(1920, 512);
      const auto widePlain = Make<CBaseDCTOutputFormatterYUV_V210_10BitIn>(wide);
      const auto wideOpt = Make<COptDCTOutputFormatterYUV_V210_10BitIn>(wide);
      CDCTOutputFormatter* const both[2] = {widePlain.get(), wideOpt.get()};
      for (CDCTOutputFormatter* w : both) {
        GuardedBuffer<u8> row(MinV210(3840));
        row.FillBytes(0);
        ASSERT_EQ(Lines10(*w, wy, wc, wc, row.data(), 1), FORMATTER_SUCCESSFUL);
        EXPECT_EQ(V210Pixel(row.data(), 3839).y, 600u);
        EXPECT_TRUE(GuardsIntact(row));
      }
    }
    info = Info(1280, 2, 1, 3413);
    const auto shortPlain = Make<CBaseDCTOutputFormatterYUV_V210_10BitIn>(info);
    const auto shortOpt = Make<COptDCTOutputFormatterYUV_V210_10BitIn>(info);
    EXPECT_EQ(Lines10(*shortPlain, y, cb, cr, out.data(), 2), FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_EQ(Lines10(*shortOpt, y, cb, cr, out.data(), 2), FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_TRUE(GuardsIntact(out));
    for (u8 b : out.ToVector()) ASSERT_EQ(b, kFill);
  }
}

// 2+8 output of one 16-pixel line through the record.
struct TwoBitOut {
  GuardedBuffer<u8> raster, twoBit;
  FormatterRowInfo_t ri;
  TwoBitOut(std::size_t rasterBytes) : raster(rasterBytes), twoBit(rasterBytes / 4) {
    raster.FillBytes(kFill);
    twoBit.FillBytes(kFill);
    ri.sampleRow = raster.data();
    ri.twoBitRow = twoBit.data();
  }
};

TEST(TwoBit8PlanarLines, LowPartsClampsAndOrders) {
  // Pair 513, 514, 515, 512: raster 128 x 4, 2-bit byte 57 (order 1) or
  // 198 (order 2); 1023 and 0: plain 255/3 and 0/0, SSE2 254/3 and 1/0.
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    for (u32 order : {1u, 2u}) {
      std::vector<u16> y(16, 513), cb(8, 514), cr(8, 512);
      for (u32 p = 0; p < 8; ++p) y[2 * p + 1] = 515;
      y[2] = 1023;
      y[3] = 0;
      FormatterInfo_t info = Info(16, 2, 1, 32);
      info.colorComponentOrder = order;
      std::unique_ptr<CDCTOutputFormatter> f;
      if (sse2) {
        f = Make<COptOutputFormatter_YUV_10Bit_2_8_10BitIn>(info);
      } else {
        f = Make<CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn>(info);
      }
      TwoBitOut o(32);
      ASSERT_EQ(Lines10(*f, y, cb, cr, o.raster.data(), 1, &o.ri), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(o.raster));
      EXPECT_TRUE(GuardsIntact(o.twoBit));
      for (u32 b = 0; b < 4; ++b) EXPECT_EQ(o.raster[b], 128) << sse2;
      EXPECT_EQ(o.twoBit[0], order == 1 ? 57 : 198) << sse2;
      const u32 yb = order == 1 ? 4 : 5;  // raster byte of Y0 in pair 1
      EXPECT_EQ(o.raster[yb], sse2 ? 254 : 255);
      EXPECT_EQ(o.raster[yb + 2], sse2 ? 1 : 0);
      EXPECT_EQ((o.twoBit[1] >> (2 * (yb - 4))) & 3, 3);
    }
  }
  // 8-bit lines: 0 and 255 pass the plain class, SSE2 gives 1 and 254; the
  // 2-bit bytes are 0. An unknown order: 3 and nothing written.
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    std::vector<u8> y(64, 255), cb(32, 0), cr(32, 128);
    for (u32 order : {1u, 7u}) {
      FormatterInfo_t info = Info(64, 2, 1, 128);
      info.colorComponentOrder = order;
      std::unique_ptr<CDCTOutputFormatter> f;
      if (sse2) {
        f = Make<COptOutputFormatter_YUV_10Bit_2_8>(info);
      } else {
        f = Make<CBaseOutputFormatter_YUV_10Bit_2_8>(info);
      }
      TwoBitOut o(128);
      const i32 r = f->FormatPlanarLines(y.data(), cb.data(), cr.data(), nullptr, 0, 1, &o.ri);
      if (order == 7) {
        EXPECT_EQ(r, FORMATTER_OPERATION_NOTSUPPORTED);
        EXPECT_EQ(o.raster[0], kFill);
        continue;
      }
      ASSERT_EQ(r, FORMATTER_SUCCESSFUL);
      for (u32 p = 0; p < 32; ++p) {
        ASSERT_EQ(o.raster[4 * p], sse2 ? 254 : 255);
        ASSERT_EQ(o.raster[4 * p + 1], sse2 ? 1 : 0);
        ASSERT_EQ(o.twoBit[p], 0);
      }
      EXPECT_TRUE(GuardsIntact(o.raster));
      EXPECT_TRUE(GuardsIntact(o.twoBit));
    }
  }
}

// A pitch that is no multiple of 4 (1442 at width 720): the 2-bit area's
// lines are 1442 / 4 = 360 bytes, so line r's byte q is at r * 360 + q,
// in an area of exactly 480 such lines, also when lineStep skips lines.
// Each written 2-bit line holds its pixels' low parts (4:2:2 10-bit
// lines: line k's samples 400 + k % 4; 4:2:0: all 401; 8-bit lines: 0).
TEST(TwoBit8PlanarLines, TwoBitLinesOfAPitchThatIsNoMultipleOf4) {
  enum class Kind { kPlain10, kSse210, kPlain8, kSse28 };
  struct Case {
    const char* name;
    Kind kind;
    u32 chroma;
    u8 lineStep;
    u32 lines;
  } cases[] = {
      {"plain 10-bit 4:2:2", Kind::kPlain10, 1, 1, 480},
      {"SSE2 10-bit 4:2:2", Kind::kSse210, 1, 1, 480},
      {"plain 10-bit 4:2:0, lineStep 2", Kind::kPlain10, 256, 2, 240},
      {"SSE2 8-bit 4:2:2, lineStep 2", Kind::kSse28, 1, 2, 240},
      {"plain 8-bit", Kind::kPlain8, 1, 1, 480},
  };
  constexpr u32 kW = 720, kPitch = 1442, kArea = kPitch / 4, kLines = 480;
  std::vector<u16> y(kW * kLines), cb(kW / 2 * kLines), cr(kW / 2 * kLines);
  std::vector<u8> y8(kW * kLines, 100), c8(kW / 2 * kLines, 100);
  for (const Case& c : cases) {
    const bool rows422 = c.chroma == 1;
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = u16(rows422 ? 400 + i / kW % 4 : 401);
    for (std::size_t i = 0; i < cb.size(); ++i) cb[i] = cr[i] = u16(rows422 ? 400 + i / (kW / 2) % 4 : 401);
    std::unique_ptr<CDCTOutputFormatter> f;
    const FormatterInfo_t info = Info(kW, kLines, c.chroma, kPitch);
    if (c.kind == Kind::kPlain10) f = Make<CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn>(info);
    if (c.kind == Kind::kSse210) f = Make<COptOutputFormatter_YUV_10Bit_2_8_10BitIn>(info);
    if (c.kind == Kind::kPlain8) f = Make<CBaseOutputFormatter_YUV_10Bit_2_8>(info);
    if (c.kind == Kind::kSse28) f = Make<COptOutputFormatter_YUV_10Bit_2_8>(info);
    const bool eightBit = c.kind == Kind::kPlain8 || c.kind == Kind::kSse28;
    GuardedBuffer<u8> raster(std::size_t(kPitch) * kLines), area(std::size_t(kArea) * kLines);
    raster.FillBytes(kFill);
    area.FillBytes(kFill);
    FormatterRowInfo_t ri;
    ri.sampleRow = raster.data();
    ri.twoBitRow = area.data();
    ri.lineStep = c.lineStep;
    ri.firstBand = ri.lastBand = 1;
    const i32 rc = eightBit ? f->FormatPlanarLines(y8.data(), c8.data(), c8.data(), raster.data(), 0, c.lines, &ri)
                            : Lines10(*f, y, cb, cr, raster.data(), c.lines, &ri);
    ASSERT_EQ(rc, FORMATTER_SUCCESSFUL) << c.name;
    EXPECT_TRUE(GuardsIntact(raster)) << c.name;
    EXPECT_TRUE(GuardsIntact(area)) << c.name;
    for (u32 r = 0; r < kLines; ++r) {
      const bool written = r % c.lineStep == 0;
      const u32 k = r / c.lineStep;
      const u8 want = !written ? kFill : eightBit ? 0 : rows422 ? u8(0x55 * (k % 4)) : u8(0x55);
      for (u32 q = 0; q < kArea; ++q) ASSERT_EQ(area[r * kArea + q], want) << c.name << " line " << r << " byte " << q;
      EXPECT_EQ(raster[r * kPitch] == kFill, !written) << c.name << " line " << r;
    }
  }
}

TEST(TwoBit8PlanarLines, PlacementOddWidthAndFrameOrderChroma) {
  {  // 10-bit input, order 8, two lines, height 480, S 1440: line A one
     // field area (raster and 2-bit area) on, line B at the start; order 3
     // refused; one line: frame placement, the configured order stays.
    std::vector<u16> y(1440, 400), cb(720, 512), cr(720, 512);
    for (u32 x = 720; x < 1440; ++x) y[x] = 800;
    FormatterInfo_t info = Info(720, 480, 1, 1440);
    info.bufferFieldOrder = 8;
    CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    // Each field: its 2-bit area, then its raster.
    const std::size_t F = 240 * 1440 + 240 * 1440 / 4, T = 240 * 1440 / 4;
    GuardedBuffer<u8> buf(2 * F);
    buf.FillBytes(kFill);
    FormatterRowInfo_t ri;
    ri.twoBitRow = buf.data();
    ri.sampleRow = buf.data() + T;
    ASSERT_EQ(Lines10(f, y, cb, cr, buf.data(), 2, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(buf));
    EXPECT_EQ(buf[T + F], 100);  // line A: y 400
    EXPECT_EQ(buf[T], 200);      // line B: y 800
    EXPECT_EQ(buf[F], 0);
    EXPECT_EQ(buf[T + 1440], kFill);
    EXPECT_EQ(f.lineBytes, 1440u);
    TwoBitOut o(2 * 1440);
    f.bufferFieldOrder = 3;
    EXPECT_EQ(Lines10(f, y, cb, cr, o.raster.data(), 2, &o.ri), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    ASSERT_EQ(Lines10(f, y, cb, cr, o.raster.data(), 1, &o.ri), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.bufferFieldOrder, 3u);
  }
  {  // SSE2 8-bit, 4:2:2, width 721: -5 with nothing written.
    std::vector<u8> y(736 * 4, 90), cb(736 * 2, 100), cr(736 * 2, 110);
    COptOutputFormatter_YUV_10Bit_2_8 f;
    const FormatterInfo_t inf = Info(721, 4, 1, 1456);
    ASSERT_EQ(f.Init(&inf), FORMATTER_SUCCESSFUL);
    TwoBitOut o(1456 * 2);
    EXPECT_EQ(f.FormatPlanarLines(y.data(), cb.data(), cr.data(), nullptr, 0, 2, &o.ri), FORMATTER_ERROR_ODD_WIDTH);
    EXPECT_EQ(o.raster[0], kFill);
    EXPECT_EQ(o.raster[4 * 351 + 2], kFill);
    EXPECT_EQ(o.twoBit[0], kFill);
  }
  {  // SSE2 8-bit, 4:2:0 frame-order chroma at width 720: chroma lines
     // W16 / 2 = 360 samples apart (not 352); 45 groups, nothing after.
    std::vector<u8> y(720 * 8, 90), cb(360 * 4), cr(360 * 4, 128);
    for (u32 k = 0; k < 4; ++k)
      for (u32 p = 0; p < 360; ++p) cb[k * 360 + p] = u8(50 + 20 * k);
    COptOutputFormatter_YUV_10Bit_2_8 f;
    const FormatterInfo_t inf = Info(720, 8, 256, 1460);
    ASSERT_EQ(f.Init(&inf), FORMATTER_SUCCESSFUL);
    GuardedBuffer<u8> out(1460 * 4);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri;
    ri.frameOrderChroma = 1;
    ASSERT_EQ(f.FormatPlanarLines(y.data(), cb.data(), cr.data(), out.data(), 0, 4, &ri), FORMATTER_SUCCESSFUL);
    for (u32 j = 0; j < 4; ++j) {
      EXPECT_EQ(out[j * 1460 + 4 * 359 + 1], 50 + 20 * j) << j;
      EXPECT_EQ(out[j * 1460 + 1440], kFill) << j;
    }
    EXPECT_TRUE(GuardsIntact(out));
  }
  {  // 10-bit input, 4:2:0 with the step: the mean of two chroma rows is
     // converted whole, and the caller's rows stay.
    std::vector<u16> y(32 * 4, 64), cb(16 * 4), cr(16 * 4, 512);
    for (u32 k = 0; k < 2; ++k)
      for (u32 p = 0; p < 8; ++p) cb[k * 16 + p] = u16(k ? 900 : 700);  // C[k]: every second row of 8
    FormatterInfo_t info = Info(16, 4, 256, 32);
    info.convert601709 = 1;
    info.colorSpace = 8;
    CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    TwoBitOut o(32 * 2);
    o.ri.firstBand = o.ri.lastBand = 0;
    ASSERT_EQ(Lines10(f, y, cb, cr, o.raster.data(), 2, &o.ri), FORMATTER_SUCCESSFUL);
    i32 y0 = 64, y1 = 64, b = 800, r = 512;
    ConvertPixelPair(kConvert601To709, 512, 1023, y0, y1, b, r);
    EXPECT_EQ(o.raster[32 + 1] * 4 + ((o.twoBit[8] >> 2) & 3), b);
    EXPECT_EQ(cb[0], 700);
  }
}

// 10-bit input, both classes. The line size is the larger of 2 x width and
// rowBytes: rowBytes 96 at width 64 gives 128. Separate fields from an odd
// first line (order 4, firstLine 1, S 32, height 4): the first field's
// line at S / 2 = 16 in the raster and S / 8 = 4 in the 2-bit area, the
// second field's one field (2 x 32 + 2 x 32 / 4 = 80 bytes) further in
// each.
TEST(TwoBit8PlanarLines, LineSizeAndSeparateFieldsFromAnOddFirstLine) {
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    auto make = [sse2](const FormatterInfo_t& info) -> std::unique_ptr<CDCTOutputFormatter> {
      if (sse2) return Make<COptOutputFormatter_YUV_10Bit_2_8_10BitIn>(info);
      return Make<CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn>(info);
    };
    {
      // Line 0: samples 401 (raster 100, low parts 1), line 1: 802 (200, 2).
      std::vector<u16> y(128, 401), cb(64, 401), cr(64, 401);
      for (u32 x = 64; x < 128; ++x) y[x] = 802;
      for (u32 p = 32; p < 64; ++p) cb[p] = cr[p] = 802;
      const auto f = make(Info(64, 4, 1, 96));
      TwoBitOut o(2 * 128);
      ASSERT_EQ(Lines10(*f, y, cb, cr, o.raster.data(), 2, &o.ri), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(f->lineBytes, 128u) << sse2;
      EXPECT_EQ(o.raster[96], 100) << sse2;
      EXPECT_EQ(o.raster[127], 100) << sse2;
      EXPECT_EQ(o.raster[128], 200) << sse2;
      EXPECT_EQ(o.twoBit[31], 0x55) << sse2;
      EXPECT_EQ(o.twoBit[32], 0xAA) << sse2;
      EXPECT_TRUE(GuardsIntact(o.raster));
      EXPECT_TRUE(GuardsIntact(o.twoBit));
    }
    {
      std::vector<u16> y(32, 401), cb(16, 401), cr(16, 401);
      for (u32 x = 16; x < 32; ++x) y[x] = 802;
      for (u32 p = 8; p < 16; ++p) cb[p] = cr[p] = 802;
      FormatterInfo_t info = Info(16, 4, 1, 0);
      info.bufferFieldOrder = 4;
      const auto f = make(info);
      GuardedBuffer<u8> raster(160), area(160);
      raster.FillBytes(kFill);
      area.FillBytes(kFill);
      FormatterRowInfo_t ri;
      ri.sampleRow = raster.data();
      ri.twoBitRow = area.data();
      ASSERT_EQ(f->FormatPlanarLines(reinterpret_cast<const u8*>(y.data()), reinterpret_cast<const u8*>(cb.data()),
                                     reinterpret_cast<const u8*>(cr.data()), raster.data(), 1, 2, &ri),
                FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(raster));
      EXPECT_TRUE(GuardsIntact(area));
      for (u32 i = 0; i < 160; ++i) {
        const bool first = i >= 16 && i < 48, second = i >= 96 && i < 128;
        ASSERT_EQ(raster[i], first ? 100 : second ? 200 : kFill) << sse2 << " raster byte " << i;
        const bool firstLow = i >= 4 && i < 12, secondLow = i >= 84 && i < 92;
        ASSERT_EQ(area[i], firstLow ? 0x55 : secondLow ? 0xAA : kFill) << sse2 << " 2-bit byte " << i;
      }
    }
    {  // Width 0 and rowBytes 0: lines of no bytes, nothing written.
      const std::vector<u16> none(2);
      const auto f = make(Info(0, 4, 1, 0));
      TwoBitOut o(16);
      ASSERT_EQ(Lines10(*f, none, none, none, o.raster.data(), 2, &o.ri), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(o.raster[0], kFill);
      EXPECT_EQ(o.twoBit[0], kFill);
    }
  }
}

// An odd width through the colour step: the conversion takes the last
// pixel as a pair, but these lines end at it. Nothing past them is read,
// and every pair comes out as in the even width that repeats the last
// samples.
TEST(TenBitInputLines, OddWidthThroughTheColourStepReadsOnlyTheLine) {
  testsupport::Rng rng(9);
  const std::vector<u16> y = rng.Vector<u16>(31, 0, 1023), cb = rng.Vector<u16>(15, 0, 1023),
                         cr = rng.Vector<u16>(15, 0, 1023);
  std::vector<u16> y32(y), cb16(cb), cr16(cr);
  y32.push_back(y[30]);
  cb16.push_back(cb[14]);
  cr16.push_back(cr[14]);
  auto fenced = [](const std::vector<u16>& v) {
    const u8* b = reinterpret_cast<const u8*>(v.data());
    return std::make_unique<testsupport::EdgeBuffer>(std::vector<u8>(b, b + v.size() * sizeof(u16)));
  };
  const auto fy = fenced(y), fcb = fenced(cb), fcr = fenced(cr);
  auto info = [](u32 w) {
    FormatterInfo_t i = Info(w, 2, 256, 0);
    i.convert601709 = 1;  // colour space 4: a real step
    return i;
  };
  for (int twoBit = 0; twoBit < 2; ++twoBit)
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      SCOPED_TRACE(std::string(twoBit ? "2+8" : "V210") + (sse2 ? " SSE2" : " plain"));
      auto make = [&](u32 w) -> std::unique_ptr<CDCTOutputFormatter> {
        if (twoBit) {
          if (sse2) return Make<COptOutputFormatter_YUV_10Bit_2_8_10BitIn>(info(w));
          return Make<CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn>(info(w));
        }
        if (sse2) return Make<COptDCTOutputFormatterYUV_V210_10BitIn>(info(w));
        return Make<CBaseDCTOutputFormatterYUV_V210_10BitIn>(info(w));
      };
      const auto odd = make(31), even = make(32);
      if (twoBit) {
        TwoBitOut a(64), b(64);
        ASSERT_EQ(odd->FormatPlanarLines(fy->data(), fcb->data(), fcr->data(), a.raster.data(), 0, 1, &a.ri),
                  FORMATTER_SUCCESSFUL);
        ASSERT_EQ(Lines10(*even, y32, cb16, cr16, b.raster.data(), 1, &b.ri), FORMATTER_SUCCESSFUL);
        for (u32 i = 0; i < 60; ++i) EXPECT_EQ(a.raster[i], b.raster[i]) << "raster byte " << i;
        for (u32 i = 0; i < 15; ++i) EXPECT_EQ(a.twoBit[i], b.twoBit[i]) << "2-bit byte " << i;
      } else {
        GuardedBuffer<u8> a(MinV210(32)), b(MinV210(32));
        a.FillBytes(0);
        b.FillBytes(0);
        ASSERT_EQ(odd->FormatPlanarLines(fy->data(), fcb->data(), fcr->data(), a.data(), 0, 1, nullptr),
                  FORMATTER_SUCCESSFUL);
        ASSERT_EQ(Lines10(*even, y32, cb16, cr16, b.data(), 1), FORMATTER_SUCCESSFUL);
        const u32 written = sse2 ? 16 : 30;  // the SSE2 body writes whole 16-pixel groups
        for (u32 x = 0; x < written; ++x) {
          const auto pa = V210Pixel(a.data(), x), pb = V210Pixel(b.data(), x);
          EXPECT_EQ(pa.y, pb.y) << "pixel " << x;
          EXPECT_EQ(pa.cb, pb.cb) << "pixel " << x;
          EXPECT_EQ(pa.cr, pb.cr) << "pixel " << x;
        }
      }
    }
}

}  // namespace
