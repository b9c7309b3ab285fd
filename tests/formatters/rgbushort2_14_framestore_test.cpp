// RGB_USHORT_2_14 frame-store rows: the 2.14 quantisers, the worked pixels
// of the SSE2 class (16-bit scale, wide quantiser, alpha 16384) and of the
// plain class (8-bit scale, Q16 matrix, alpha 0, its own order rule), odd
// pixels and the row's last pair, and both classes on whole pictures: the
// same chroma lines at every band edge, refusals, short counts.
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"
#include "formatters/core/RGBFrameStoreDriver.h"
#include "formatters/RGB_USHORT_2_14/Sample2_14.h"
#include "tests/formatters/RgbUShortTestSupport.h"
#include "tests/support/Rng.h"

namespace {

using namespace rgbushorttest;

std::unique_ptr<CDCTOutputFormatter> Make2_14(bool plain, const FormatterInfo_t& info) {
  return Make<BaseOutputFormatter_RGB_USHORT_2_14, OptOutputFormatter_RGB_USHORT_2_14>(8, plain, info);
}

// The SSE2 driver's scalar twin behind the formatter interface.
class Model2_14 : public CDCTOutputFormatter {
 public:
  i32 FormatFrameStoreRows(const u8* luma, const u8* chroma, u8* dest, u64, u32 rows, FormatterRowInfo_t* ri) override {
    return rgbframestore::FormatFrameStoreRowsModel<rgbushort::RGBUShort2_14Store>(*this, luma, chroma, dest, rows, ri);
  }
};

i16 Sample(u16 v) {
  i16 w = 0x5555;
  sample2_14::StoreSample2_14(v, &w);
  return w;
}

TEST(RGBUShort2_14FrameStore, Quantisers) {
  const std::pair<u8, i16> studio[] = {{0, -1197},  {1, -1122},   {15, -75},    {16, 0},      {17, 75},
                                       {128, 8379}, {234, 16309}, {235, 16384}, {236, 16459}, {255, 17880}};
  for (auto [v, word] : studio) EXPECT_EQ(Sample(static_cast<u16>(v << 8)), word) << +v;
  EXPECT_EQ(Sample(65535), 17955);
  EXPECT_EQ(sample2_14::StoreSample2_14Wide(65535), 17954);
  EXPECT_EQ(sample2_14::StoreSample2_14Wide(0), -1197);
  // The wide form drops V's lowest bit and otherwise agrees; its SSE2 form
  // is the scalar one lane by lane.
  for (u32 v = 0; v < 65536; v += 8) {
    u16 in[8], out[8];
    for (u32 i = 0; i < 8; ++i) in[i] = static_cast<u16>(v + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     sample2_14::StoreSample2_14Wide(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
    for (u32 i = 0; i < 8; ++i) {
      const i16 wide = sample2_14::StoreSample2_14Wide(in[i]);
      ASSERT_EQ(static_cast<i16>(out[i]), wide) << in[i];
      ASSERT_EQ(wide, Sample(static_cast<u16>(in[i] & ~1u))) << in[i];
    }
  }
}

TEST(RGBUShort2_14FrameStore, WorkedPixels) {
  struct Case {
    u16 matrix;
    u8 y, cb, cr;
    bool plain;
    i32 r, g, b;
  } cases[] = {
      {1, 16, 128, 128, false, 57, -24, 68},
      {1, 235, 128, 128, false, 16441, 16360, 16452},
      {1, 128, 128, 128, false, 8436, 8355, 8447},
      {1, 255, 128, 128, false, 17937, 17856, 17948},
      {8, 16, 128, 128, false, 51, -39, 65},
      {8, 235, 128, 128, false, 16435, 16345, 16449},
      {1, 235, 16, 240, false, 17954, 14051, 1191},
      {1, 63, 102, 240, false, 16525, 0, 42},
      {1, 16, 128, 128, true, 0, 0, 0},
      {1, 235, 128, 128, true, 16384, 16384, 16384},
      {1, 128, 128, 128, true, 8379, 8379, 8379},
      {1, 255, 128, 128, true, 17880, 17880, 17880},
      {1, 235, 16, 240, true, 17880, 14065, 1197},
      {1, 63, 102, 240, true, 16384, 0, 0},
  };
  for (const Case& c : cases)
    for (u32 order : {4u, 8u, 0u, 1u, 2u}) {
      auto f = Make2_14(c.plain, Info(k422, 32, 2, 256, order, c.matrix));
      const std::vector<u8> row = OneRow(*f, 32, {c.y, {{c.cb, c.cr}}});
      // The SSE2 class takes every code but 8 as A,R,G,B, the plain class
      // every code but 4 as B,G,R,A.
      const bool bgra = c.plain ? order != 4 : order == 8;
      const i32 a = c.plain ? 0 : 16384;
      const Words want = bgra ? Words{c.b, c.g, c.r, a} : Words{a, c.r, c.g, c.b};
      for (u32 x : {0u, 1u, 16u, 31u})
        ASSERT_EQ(At<true>(row.data(), x), want) << "plain " << c.plain << " y " << +c.y << " order " << order;
    }
}

TEST(RGBUShort2_14FrameStore, OddPixelsAndTheLastPair) {
  for (bool plain : {false, true}) {
    const i32 a = plain ? 0 : 16384;
    auto f = Make2_14(plain, Info(k422, 32, 2, 256, 4, 8));
    const std::vector<u8> row = OneRow(*f, 32, {126, {{90, 240}, {128, 128}}});
    const Words px[2][3] = {{{a, 17954, 3278, 3350}, {a, 14045, 5734, 5822}, {a, 8280, 8191, 8294}},
                            {{a, 17880, 3367, 3292}, {a, 13990, 5761, 5761}, {a, 8229, 8229, 8229}}};
    for (u32 x = 0; x < 3; ++x) EXPECT_EQ(At<true>(row.data(), x), px[plain][x]) << "plain " << plain << " x " << x;

    // The last pair's own chroma for the last pixel, order 8.
    auto g = Make2_14(plain, Info(k422, 32, 2, 256, 8, 1));
    const std::array<u8, 2> last{200, 60};
    const std::vector<u8> tail = OneRow(*g, 32, {100, {{128, 128}}}, &last);
    const Words own = plain ? Words{16085, 7631, -1197, 0} : Words{16162, 7608, -1197, 16384};
    const Words mean = plain ? Words{11147, 6958, 2394, 0} : Words{11257, 6934, 2410, 16384};
    EXPECT_EQ(At<true>(tail.data(), 30), own);
    EXPECT_EQ(At<true>(tail.data(), 31), own);
    EXPECT_EQ(At<true>(tail.data(), 29), mean);
  }
}

// The plain class reads the neighbouring band's chroma line at an inner band
// edge as the SSE2 class does, instead of repeating its own.
TEST(RGBUShort2_14FrameStore, PlainInterpolatesAcrossBandEdges) {
  const u32 width = 32;
  // Field-order 4:2:0, second field: F(-1) (two lines before chromaRows) 100,
  // F(0) 140; row 0 takes their mean 120 unless the band is the picture's first.
  std::vector<u8> luma(8 * width, 120), chroma(8 * width, 140);
  std::fill(chroma.begin(), chroma.begin() + width, 100);
  const u8* chromaRows = chroma.data() + 2 * width;
  std::vector<u8> meanChroma(8 * width, 120), ownChroma(8 * width, 140);
  for (bool plain : {false, true}) {
    auto f = Make2_14(plain, Info(k420, width, 16, 8 * width, 4, 1));
    auto rowZero = [&](const u8* c, bool first) {
      GuardedBuffer<u8> out(8 * width * 2);
      FormatterRowInfo_t ri = RowInfo(1, 0, 1, first, false);
      EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), c, out.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      return At<true>(out.data(), 5);
    };
    EXPECT_EQ(rowZero(chromaRows, false), rowZero(meanChroma.data(), true)) << "plain " << plain;
    EXPECT_EQ(rowZero(chromaRows, true), rowZero(ownChroma.data(), true)) << "plain " << plain;
  }
}

TEST(RGBUShort2_14FrameStore, RefusalsAndShortCounts) {
  for (bool plain : {false, true}) {
    std::vector<u8> luma(64 * 8, 100), chroma(64 * 8, 128);
    GuardedBuffer<u8> out(256 * 4);
    FormatterRowInfo_t ri = RowInfo(1, 1, 1, true, true);
    for (u32 chromaCode : {0u, 2u, 512u}) {
      auto f = Make2_14(plain, Info(chromaCode, 32, 8, 256, 4, 1));
      out.FillBytes(kFill);
      EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, &ri),
                FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
      EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
    }
    auto f = Make2_14(plain, Info(k420, 32, 8, 256, 4, 1));
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, nullptr),
              FORMATTER_ERROR_NULL_BUFFER);
    for (u32 field : {0u, 1u})
      for (u32 foc : {0u, 1u}) {
        out.FillBytes(kFill);
        FormatterRowInfo_t r0 = RowInfo(field, foc, 1, true, true);
        EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 0, &r0), FORMATTER_SUCCESSFUL);
        EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
      }
    // lineStep 2 leaves the rows between alone.
    out.FillBytes(kFill);
    FormatterRowInfo_t r2 = RowInfo(0, 1, 2, true, true);
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, &r2), FORMATTER_SUCCESSFUL);
    for (u32 row : {1u, 3u})
      for (u32 i = 0; i < 256; ++i) ASSERT_EQ(out.data()[row * 256 + i], kFill) << row;
    EXPECT_NE(out.data()[2 * 256], kFill);
    EXPECT_TRUE(GuardsIntact(out));
  }
}

// Whole pictures on random samples: the two classes round differently (8-bit
// against 16-bit scale, halving, the SSE2 chroma widening 257 C - 32768) but
// take the same chroma lines everywhere, so no word differs by more than four
// 8-bit steps; a wrong line at a band edge differs by far more.
TEST(RGBUShort2_14FrameStore, PlainAgreesWithSSE2OnWholePictures) {
  struct Case {
    u32 width, height, chroma, foc, rowExtra;
  } cases[] = {{720, 48, k420, 0, 0}, {352, 64, k420, 1, 8}, {720, 32, k422, 0, 16}, {64, 24, k420, 0, 0}};
  testsupport::Rng rng(214);
  for (const Case& c : cases) {
    const u32 pitch = 16 * ((c.width + 15) / 16);
    std::vector<u8> luma = rng.Bytes(std::size_t(pitch) * c.height), chroma(std::size_t(pitch) * c.height);
    // Chroma smooth along a line, wild from line to line.
    for (u32 l = 0; l < c.height; ++l) {
      const u8 cb = static_cast<u8>(rng.Uniform(40, 215)), cr = static_cast<u8>(rng.Uniform(40, 215));
      for (u32 j = 0; j < pitch / 2; ++j) chroma[l * pitch + 2 * j] = cb, chroma[l * pitch + 2 * j + 1] = cr;
    }
    const u32 rowBytes = 8 * c.width + c.rowExtra;
    const FormatterInfo_t info = Info(c.chroma, c.width, c.height, rowBytes, 8, 1);
    auto sse2 = Make2_14(false, info), plain = Make2_14(true, info);
    const std::vector<u8> a = WholePicture(*sse2, luma, chroma, pitch, c.height, rowBytes, c.chroma, c.foc);
    const std::vector<u8> b = WholePicture(*plain, luma, chroma, pitch, c.height, rowBytes, c.chroma, c.foc);
    i32 worst = 0;
    for (u32 r = 0; r < c.height; ++r)
      for (u32 x = 0; x < c.width; ++x) {
        const Words wa = At<true>(a.data() + std::size_t(r) * rowBytes, x);
        const Words wb = At<true>(b.data() + std::size_t(r) * rowBytes, x);
        ASSERT_EQ(wa[3], 16384);
        ASSERT_EQ(wb[3], 0);
        for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(wa[i] - wb[i]));
        ASSERT_LE(worst, 300) << c.width << "x" << c.height << " row " << r << " x " << x;
      }
    for (u32 r = 0; r < c.height; ++r)
      for (u32 i = 8 * c.width; i < rowBytes; ++i) ASSERT_EQ(a[std::size_t(r) * rowBytes + i], kFill);
  }
}

// Two chroma pairs whose G terms (Q13 row m) have an odd sum on a rounding
// boundary: their rounded mean and their floor mean give different G.
std::array<u8, 4> BoundaryPairs(const rgbmatrix::q13::Matrix& m) {
  auto term = [&](i32 cb, i32 cr) { return m.kGb * (257 * cb - 32768) + m.kGr * (257 * cr - 32768); };
  for (i32 cb1 = 0; cb1 < 256; ++cb1)
    for (i32 cb2 = 0; cb2 < 256; ++cb2)
      for (i32 cr1 = 0; cr1 < 256; ++cr1)
        for (i32 cr2 = 0; cr2 < 256; ++cr2) {
          const i32 sum = term(cb1, cr1) + term(cb2, cr2);
          if (((4096 - ((sum + 1) >> 1)) >> 13) != ((4096 - (sum >> 1)) >> 13))
            return {u8(cb1), u8(cr1), u8(cb2), u8(cr2)};
        }
  ADD_FAILURE() << "no boundary pairs";
  return {};
}

// The SSE2 rows bit for bit against the driver's scalar twin on random
// luma and chroma (2.14 words, band edges), and on chroma whose odd pixels
// all sit on a rounding boundary of the term mean.
TEST(RGBUShort2_14FrameStore, SSE2MatchesTheDriversScalarTwin) {
  struct Case {
    u32 width, height, chroma, foc, matrix, rowExtra;
    bool boundary;
  } cases[] = {{720, 48, k420, 0, 8, 0, false}, {352, 32, k420, 1, 1, 8, false}, {64, 32, k422, 0, 2, 16, false},
               {48, 24, k420, 0, 7, 0, false},  {64, 32, k422, 0, 8, 0, true},   {80, 32, k420, 0, 1, 8, true}};
  testsupport::Rng rng(2141);
  for (const Case& c : cases) {
    const u32 pitch = 16 * ((c.width + 15) / 16);
    const std::vector<u8> luma = rng.Bytes(std::size_t(pitch) * c.height);
    std::vector<u8> chroma = rng.Bytes(std::size_t(pitch) * c.height);
    if (c.boundary) {
      // Pairs alternate between the two, the same on every line.
      const std::array<u8, 4> ab = BoundaryPairs(rgbmatrix::q13::ColorMatrixTable[c.matrix]);
      for (std::size_t i = 0; i < chroma.size(); ++i) chroma[i] = ab[i % 4];
    }
    const u32 rowBytes = 8 * c.width + c.rowExtra;
    const FormatterInfo_t info = Info(c.chroma, c.width, c.height, rowBytes, 8, static_cast<u16>(c.matrix));
    auto sse2 = Make2_14(false, info);
    Model2_14 model;
    ASSERT_EQ(model.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(WholePicture(*sse2, luma, chroma, pitch, c.height, rowBytes, c.chroma, c.foc),
              WholePicture(model, luma, chroma, pitch, c.height, rowBytes, c.chroma, c.foc))
        << c.width << "x" << c.height << " chroma " << c.chroma << " boundary " << c.boundary;
  }
}

}  // namespace
