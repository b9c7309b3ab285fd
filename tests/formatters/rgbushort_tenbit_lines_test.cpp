// 10-bit planar lines of both four-word RGB families: worked pixels of the
// plain and SSE2 bodies in both chroma layouts, 4:2:2 placement as frame
// lines or field blocks (the configured field order left as it was), the
// SSE2 bodies against the scalar twin of their arithmetic on random words,
// the band edges of 4:2:0, and the refusals.
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortMacroblocks.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortTenBitLines.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"
#include "tests/formatters/RgbUShortTestSupport.h"
#include "tests/support/Rng.h"

namespace {

using namespace rgbushorttest;

struct Kind {
  u32 type;  // 4: RGB_USHORT_10_6, 8: RGB_USHORT_2_14
  bool plain;
};

std::unique_ptr<CDCTOutputFormatter> MakeTenBit(Kind k, const FormatterInfo_t& info) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(k.plain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(k.type, 1, 1, 2));
  EXPECT_TRUE(f);
  if (!f) return f;
  const bool right = k.type == 4
                         ? (k.plain ? dynamic_cast<CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn*>(f.get()) != nullptr
                                    : dynamic_cast<COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn*>(f.get()) != nullptr)
                         : (k.plain ? dynamic_cast<BaseOutputFormatter_RGB_USHORT_2_14_10BitIn*>(f.get()) != nullptr
                                    : dynamic_cast<OptOutputFormatter_RGB_USHORT_2_14_10BitIn*>(f.get()) != nullptr);
  EXPECT_TRUE(right) << typeid(*f).name();
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

FormatterInfo_t TenBitInfo(u32 chroma, u32 width, u32 rowBytes, u32 order, u32 bt601, u32 fieldOrder = 1) {
  FormatterInfo_t info = Info(chroma, static_cast<u16>(width), 8, rowBytes, order, 1);
  info.rgbMatrix601 = bt601;
  info.bufferFieldOrder = fieldOrder;
  return info;
}

// One line of uniform words through a body: 4:2:2, or 4:2:0 (a first-field
// pair, line 0).
Words UniformPixel(Kind k, u32 chroma, u32 order, u32 bt601, u16 y, u16 cb, u16 cr, u32 x = 5) {
  const u32 w = 32;
  auto f = MakeTenBit(k, TenBitInfo(chroma, w, 8 * w, order, bt601));
  std::vector<u16> luma(4 * w, y), cbs(4 * w, cb), crs(4 * w, cr);
  GuardedBuffer<u8> out(8 * w * 2);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
  auto b = [](const std::vector<u16>& v) { return reinterpret_cast<const u8*>(v.data()); };
  EXPECT_EQ(f->FormatPlanarLines(b(luma), b(cbs), b(crs), out.data(), 0, chroma == k420 ? 2 : 1, &ri),
            FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return k.type == 8 ? At<true>(out.data(), x) : At<false>(out.data(), x);
}

TEST(RGBUShortTenBitLines, WorkedPixels) {
  const Kind plain10{4, true}, sse10{4, false}, plain14{8, true}, sse14{8, false};
  struct Case {
    Kind kind;
    u32 chroma, bt601;
    u16 y, cb, cr;
    Words rgb;
  } cases[] = {
      {plain10, k422, 1, 64, 512, 512, {0x1000, 0x1000, 0x1000}},
      {sse10, k420, 0, 940, 512, 512, {0xEB00, 0xEB00, 0xEB00}},
      {plain10, k420, 1, 1023, 1023, 1023, {0xFFC0, 31616, 0xFFC0}},
      {sse10, k422, 1, 1023, 1023, 1023, {0xFFC0, 31616, 0xFFC0}},
      {plain10, k422, 0, 300, 512, 513, {0x4B80, 0x4B00, 0x4B00}},
      {sse10, k422, 0, 300, 512, 513, {0x4B40, 0x4AC0, 0x4B00}},
      {sse10, k420, 0, 300, 512, 513, {0x4B40, 0x4AC0, 0x4B00}},
      {plain10, k420, 0, 300, 512, 513, {0x4B40, 0x4AC0, 0x4B00}},
      // The plain 4:2:0 lines follow rgbMatrix601 like every other body.
      {plain10, k420, 1, 300, 512, 600, {0x6900, 0x3B80, 0x4B00}},
      {sse14, k422, 1, 64, 512, 512, {0, 0, 0}},
      {sse14, k422, 1, 940, 512, 512, {16384, 16384, 16384}},
      {sse14, k420, 1, 502, 512, 512, {8192, 8192, 8192}},
      {sse14, k422, 1, 0, 512, 512, {-1197, -1197, -1197}},
      {sse14, k422, 1, 1023, 512, 512, {17936, 17936, 17936}},
      {sse14, k422, 1, 1088, 512, 512, {0, 0, 0}},  // only the low ten bits count
      {sse14, k422, 1, 940, 512, 1023, {17954, 9711, 16384}},
      {sse14, k420, 0, 940, 512, 1023, {17954, 12009, 16384}},
      {sse14, k422, 1, 64, 512, 0, {-1197, 6686, 0}},
      {plain14, k422, 0, 300, 512, 513, {4451, 4414, 4414}},
      {plain14, k420, 1, 940, 512, 512, {16384, 16384, 16384}},
  };
  for (const Case& c : cases)
    for (u32 order : {4u, 8u}) {
      const i32 alpha = c.kind.plain ? 0 : c.kind.type == 8 ? 16384 : 0xFFFF;
      const Words want =
          order == 8 ? Words{c.rgb[2], c.rgb[1], c.rgb[0], alpha} : Words{alpha, c.rgb[0], c.rgb[1], c.rgb[2]};
      EXPECT_EQ(UniformPixel(c.kind, c.chroma, order, c.bt601, c.y, c.cb, c.cr), want)
          << c.kind.type << (c.kind.plain ? " plain" : " sse2") << " chroma " << c.chroma << " y " << c.y;
    }
  // The plain bodies write A, R, G, B for other word orders.
  EXPECT_EQ(UniformPixel(plain10, k422, 2, 1, 940, 512, 512), (Words{0, 0xEB00, 0xEB00, 0xEB00}));
}

// A 32-pixel line whose chroma changes from pair 7 to pair 8: 4:2:2 gives
// pixel 15 pair 7's chroma alone (the group ends there); 4:2:0 means it
// with pair 8 in the plain bodies, while the SSE2 bodies keep pair 7's
// terms.
TEST(RGBUShortTenBitLines, PixelFifteenAtTheGroupEdge) {
  const u32 w = 32;
  for (Kind k : {Kind{4, true}, Kind{4, false}, Kind{8, true}, Kind{8, false}})
    for (u32 chroma : {k422, k420}) {
      SCOPED_TRACE(testing::Message() << k.type << " plain " << k.plain << " chroma " << chroma);
      auto f = MakeTenBit(k, TenBitInfo(chroma, w, 8 * w, 4, 1));
      std::vector<u16> luma(4 * w, 500), cb(4 * w), cr(4 * w);
      // 4:2:2 chroma lines are w / 2 words long; 4:2:0 field-chroma rows w words apart.
      const u32 row = chroma == k422 ? w / 2 : w;
      for (std::size_t i = 0; i < cb.size(); ++i) {
        cb[i] = i % row >= 8 ? 700 : 400;
        cr[i] = i % row >= 8 ? 300 : 600;
      }
      GuardedBuffer<u8> out(8 * w * 2);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
      auto b = [](const std::vector<u16>& v) { return reinterpret_cast<const u8*>(v.data()); };
      ASSERT_EQ(f->FormatPlanarLines(b(luma), b(cb), b(cr), out.data(), 0, chroma == k420 ? 2 : 1, &ri),
                FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      auto px = [&](u32 x) { return k.type == 8 ? At<true>(out.data(), x) : At<false>(out.data(), x); };
      EXPECT_EQ(px(13), px(12));
      EXPECT_NE(px(16), px(14));
      const bool mean = chroma == k420 && k.plain;
      if (mean) {
        EXPECT_NE(px(15), px(14));
        EXPECT_NE(px(15), px(16));
      } else {
        EXPECT_EQ(px(15), px(14));
      }
    }
}

// 4:2:2 placement: frame lines from firstLine, or one line of each field
// block per pair; a one-line call is a frame line and leaves the configured
// order alone.
TEST(RGBUShortTenBitLines, Placement422) {
  const u32 w = 64, stride = 512, height = 8, gap = 1024;
  std::vector<u16> luma(3 * w), cb(3 * w / 2, 512), cr(3 * w / 2, 512);
  for (u32 l = 0; l < 3; ++l)
    std::fill(luma.begin() + l * w, luma.begin() + (l + 1) * w, static_cast<u16>(100 + 300 * l));
  auto b = [](const std::vector<u16>& v) { return reinterpret_cast<const u8*>(v.data()); };
  for (Kind k : {Kind{4, true}, Kind{4, false}, Kind{8, true}, Kind{8, false}}) {
    SCOPED_TRACE(testing::Message() << k.type << " plain " << k.plain);
    FormatterInfo_t info = TenBitInfo(k422, w, stride, 4, 1, 4);
    info.height = height;
    info.fieldGap = gap;
    auto f = MakeTenBit(k, info);
    auto lumaAt = [&](const u8* p) {
      const Words px = k.type == 8 ? At<true>(p, 3) : At<false>(p, 3);
      return px[1];
    };
    const Words probe[3] = {UniformPixel(k, k422, 4, 1, 100, 512, 512), UniformPixel(k, k422, 4, 1, 400, 512, 512),
                            UniformPixel(k, k422, 4, 1, 700, 512, 512)};
    GuardedBuffer<u8> out(stride * height + gap + stride);
    out.FillBytes(kFill);
    ASSERT_EQ(f->FormatPlanarLines(b(luma), b(cb), b(cr), out.data(), 2, 3, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(out));
    EXPECT_EQ(lumaAt(out.data() + 512), probe[0][1]);
    EXPECT_EQ(lumaAt(out.data() + 3584), probe[1][1]);
    EXPECT_EQ(lumaAt(out.data() + 1024), probe[2][1]);
    EXPECT_EQ(out.data()[0], kFill);
    // One line: frame line firstLine, the order stays 4.
    out.FillBytes(kFill);
    ASSERT_EQ(f->FormatPlanarLines(b(luma), b(cb), b(cr), out.data(), 3, 1, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(lumaAt(out.data() + 3 * stride), probe[0][1]);
    EXPECT_EQ(f->bufferFieldOrder, 4u);
    EXPECT_EQ(f->lineBytes, stride);
    // Two lines in field order 8: the blocks swap.
    info.bufferFieldOrder = 8;
    auto g = MakeTenBit(k, info);
    out.FillBytes(kFill);
    ASSERT_EQ(g->FormatPlanarLines(b(luma), b(cb), b(cr), out.data(), 0, 2, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(lumaAt(out.data() + 3072), probe[0][1]);
    EXPECT_EQ(lumaAt(out.data()), probe[1][1]);
  }
}

// The SSE2 bodies against the scalar twin of their arithmetic, on random
// words (bits above the tenth included), 4:2:2 and both 4:2:0 fields.
TEST(RGBUShortTenBitLines, VectorMatchesScalarTwin) {
  testsupport::Rng rng(2416);
  for (u32 type : {4u, 8u})
    for (u32 w : {48u, 720u, 40u})
      for (u32 chroma : {k422, k420})
        for (u32 field : {0u, 1u}) {
          if (type == 8 && (w & 15) != 0) continue;  // refused, below
          const std::vector<u16> y = rng.Vector<u16>(std::size_t(w) * 16, 0, 2047);
          const std::vector<u16> cb = rng.Vector<u16>(std::size_t(w) * 8, 0, 2047),
                                 cr = rng.Vector<u16>(std::size_t(w) * 8, 0, 2047);
          // Sources two lines in, so that the line before exists.
          const u8* ys = reinterpret_cast<const u8*>(y.data() + 2 * w);
          const u8* cbs = reinterpret_cast<const u8*>(cb.data() + w);
          const u8* crs = reinterpret_cast<const u8*>(cr.data() + w);
          const u32 rowBytes = 8 * w + 16;
          auto f = MakeTenBit({type, false}, TenBitInfo(chroma, w, rowBytes, field == 0 ? 8 : 4, field));
          FormatterRowInfo_t ri = RowInfo(field, 0, 1, false, false);
          GuardedBuffer<u8> out(std::size_t(rowBytes) * 6), twin(std::size_t(rowBytes) * 6);
          out.FillBytes(kFill);
          twin.FillBytes(kFill);
          ASSERT_EQ(f->FormatPlanarLines(ys, cbs, crs, out.data(), 0, 6, &ri), FORMATTER_SUCCESSFUL);
          rgbushort::tenbit::Options o;
          o.arithmetic = rgbushort::tenbit::Arithmetic::kVectorScalar;
          if (type == 4)
            ASSERT_EQ(rgbushort::tenbit::FormatTenBitLines<rgbushort::macroblocks::Family10_6>(
                          *f, ys, cbs, crs, twin.data(), 0, 6, &ri, o),
                      FORMATTER_SUCCESSFUL);
          else
            ASSERT_EQ(rgbushort::tenbit::FormatTenBitLines<rgbushort::macroblocks::Family2_14>(
                          *f, ys, cbs, crs, twin.data(), 0, 6, &ri, o),
                      FORMATTER_SUCCESSFUL);
          EXPECT_TRUE(GuardsIntact(out));
          EXPECT_TRUE(GuardsIntact(twin));
          ASSERT_EQ(out.ToVector(), twin.ToVector())
              << type << " width " << w << " chroma " << chroma << " field " << field;
          for (u32 r = 0; r < 6; ++r)
            for (u32 i = 8 * w; i < rowBytes; ++i) ASSERT_EQ(out.data()[std::size_t(r) * rowBytes + i], kFill);
        }
}

// The plain 4:2:0 body's even pixels, BT.709, against its Q16 terms on random
// samples: each term floors, the sum of G's two products before its shift.
TEST(RGBUShortTenBitLines, Plain420EvenPixelsFromTheTerms) {
  const u32 w = 32;
  testsupport::Rng rng(1042);
  auto f = MakeTenBit(Kind{4, true}, TenBitInfo(k420, w, 8 * w, 4, 0));
  auto b = [](const std::vector<u16>& v) { return reinterpret_cast<const u8*>(v.data()); };
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<u16> luma(4 * w), cb(4 * w), cr(4 * w);
    for (u32 x = 0; x < w; ++x) luma[x] = static_cast<u16>(rng.Uniform(0, 1023));
    for (u32 j = 0; j < w / 2; ++j) {
      const u16 u = static_cast<u16>(rng.Uniform(0, 1023)), v = static_cast<u16>(rng.Uniform(0, 1023));
      for (u32 line = 0; line < 8; ++line) cb[line * (w / 2) + j] = u, cr[line * (w / 2) + j] = v;
    }
    GuardedBuffer<u8> out(8 * w * 2);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    ASSERT_EQ(f->FormatPlanarLines(b(luma), b(cb), b(cr), out.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
    for (u32 x = 0; x < w; x += 2) {
      const i32 cb16 = 16 * (cb[x / 2] - 512), cr16 = 16 * (cr[x / 2] - 512), yq = 4 * luma[x];
      const i32 tR = (25226 * cr16) >> 16, tB = (29724 * cb16) >> 16, tG = (3001 * cb16 + 7499 * cr16) >> 16;
      auto word = [](i32 s) { return 64 * std::clamp(s >> 2, 0, 1023); };
      const Words want{0, word(yq + tR), word(yq - tG), word(yq + tB)};
      ASSERT_EQ(At<false>(out.data(), x), want) << "trial " << trial << " pixel " << x;
    }
  }
}

// 4:2:0 band edges, every body: a second field's line 0 and a first field's
// last odd line take the mean with the neighbouring band's chroma line
// unless the band flags say the picture ends there.
TEST(RGBUShortTenBitLines, BandEdges420) {
  const u32 w = 32, half = w / 2;
  // Chroma block lines -2..9 (the pointer at line 0); field line j is block
  // line 2j: line -1 400, line 0 600, line 2 600, line 3 400, else 512.
  std::vector<u16> luma(12 * w, 500), cb(12 * half, 512), cr(12 * half, 512);
  for (int j : {-1, 0, 2, 3}) std::fill_n(cr.begin() + (2 * j + 2) * half, half, j == -1 || j == 3 ? 400 : 600);
  auto b = [](const u16* v) { return reinterpret_cast<const u8*>(v); };
  struct Edge {
    u32 field, line;
    bool firstBand, lastBand;
    u16 cr;  // the chroma the line's pixels convert like
  } edges[] = {
      {1, 0, true, true, 600},
      {1, 0, false, true, 500},  // line 0 of the second field
      {0, 5, true, true, 600},
      {0, 5, true, false, 500},  // last odd line of the first field
  };
  for (Kind k : {Kind{4, true}, Kind{4, false}, Kind{8, true}, Kind{8, false}})
    for (const Edge& e : edges) {
      auto f = MakeTenBit(k, TenBitInfo(k420, w, 8 * w, 4, 1));
      GuardedBuffer<u8> out(8 * w * 6);
      FormatterRowInfo_t ri = RowInfo(e.field, 0, 1, e.firstBand, e.lastBand);
      ASSERT_EQ(
          f->FormatPlanarLines(b(luma.data()), b(cb.data() + 2 * half), b(cr.data() + 2 * half), out.data(), 0, 6, &ri),
          FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      const u8* line = out.data() + std::size_t(e.line) * 8 * w;
      const i32 got = k.type == 8 ? At<true>(line, 4)[1] : At<false>(line, 4)[1];
      EXPECT_EQ(got, UniformPixel(k, k420, 4, 1, 500, 512, e.cr, 4)[1])
          << k.type << " plain " << k.plain << " field " << e.field << " line " << e.line << " flags " << e.firstBand
          << e.lastBand;
    }
}

TEST(RGBUShortTenBitLines, Refusals) {
  std::vector<u16> src(64 * 8, 500);
  const u8* s = reinterpret_cast<const u8*>(src.data());
  for (Kind k : {Kind{4, true}, Kind{4, false}, Kind{8, true}, Kind{8, false}}) {
    SCOPED_TRACE(testing::Message() << k.type << " plain " << k.plain);
    GuardedBuffer<u8> out(8 * 64 * 4);
    out.FillBytes(kFill);
    {
      DCTFactory factory{};
      factory.Init();
      factory.SetUseBase(k.plain ? 1 : 0);
      std::unique_ptr<CDCTOutputFormatter> raw(factory.CreateOutputFormatter(k.type, 1, 1, 2));
      EXPECT_EQ(raw->FormatPlanarLines(s, s, s, nullptr, 0, 1, nullptr), FORMATTER_ERROR_NO_INITIALIZATION);
    }
    auto f = MakeTenBit(k, TenBitInfo(k420, 64, 8 * 64, 4, 1, 0));
    EXPECT_EQ(f->FormatPlanarLines(s, s, nullptr, out.data(), 0, 2, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatPlanarLines(s, s, s, out.data(), 0, 2, nullptr), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    auto g = MakeTenBit(k, TenBitInfo(k420, 64, 0, 4, 1));
    EXPECT_EQ(g->FormatPlanarLines(s, s, s, out.data(), 0, 2, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(g->lineBytes, 8u * 64);
    auto h = MakeTenBit(k, TenBitInfo(8, 64, 0, 4, 1));
    EXPECT_EQ(h->FormatPlanarLines(s, s, s, out.data(), 0, 2, nullptr),
              k.type == 8 && !k.plain ? FORMATTER_OPERATION_NOTSUPPORTED : FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
    if (!k.plain) {
      auto o = MakeTenBit(k, TenBitInfo(k422, 64, 0, 1, 1));
      EXPECT_EQ(o->FormatPlanarLines(s, s, s, out.data(), 0, 2, nullptr), FORMATTER_OPERATION_NOTSUPPORTED);
    }
    // Lines past the 32-bit line range lie in no raster: refused.
    auto wrap = MakeTenBit(k, TenBitInfo(k422, 64, 0, 4, 1));
    EXPECT_EQ(wrap->FormatPlanarLines(s, s, s, out.data(), ~0u, 2, nullptr), FORMATTER_OPERATION_NOTSUPPORTED);
    // No lines: nothing written.
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    EXPECT_EQ(g->FormatPlanarLines(s, s, s, out.data(), 0, 0, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
    EXPECT_TRUE(GuardsIntact(out));
  }
  // The 2.14 SSE2 body converts whole groups only.
  auto f = MakeTenBit({8, false}, TenBitInfo(k422, 40, 0, 4, 1));
  GuardedBuffer<u8> out(8 * 64);
  EXPECT_EQ(f->FormatPlanarLines(s, s, s, out.data(), 0, 1, nullptr), FORMATTER_ERROR_ODD_WIDTH);
}

}  // namespace
