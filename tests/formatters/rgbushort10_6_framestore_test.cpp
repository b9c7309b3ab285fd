// RGB_USHORT_10_6 frame-store rows: the worked pixels (clamp, then the low
// six bits cut), word orders and alpha, the odd pixel between two pairs,
// a width that is not a whole number of groups on the store's own pitch,
// pitches that are not multiples of 16, the refused chroma code, short
// counts, and the plain class against the SSE2 class on whole pictures.
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "tests/formatters/RgbUShortTestSupport.h"
#include "tests/support/Rng.h"

namespace {

using namespace rgbushorttest;

std::unique_ptr<CDCTOutputFormatter> Make10_6(bool plain, const FormatterInfo_t& info) {
  return Make<CBaseDCTOutputFormatter_RGB_USHORT_10_6, COptDCTOutputFormatter_RGB_USHORT_10_6>(4, plain, info);
}

TEST(RGBUShort10_6FrameStore, WorkedPixels) {
  struct Case {
    u16 matrix;
    u8 y, cb, cr;
    i32 r, g, b;
  } cases[] = {
      {1, 16, 128, 128, 4288, 3968, 4288},     {1, 235, 128, 128, 60352, 60032, 60352},
      {8, 16, 128, 128, 4224, 3904, 4288},     {8, 235, 128, 128, 60288, 59968, 60352},
      {8, 126, 128, 128, 32384, 32064, 32448}, {8, 81, 90, 240, 60352, 3776, 4032},
      {5, 145, 54, 34, 4160, 60224, 4352},     {1, 0, 0, 0, 0, 20992, 0},
      {1, 255, 255, 255, 65472, 44224, 65472},
  };
  for (bool plain : {false, true})
    for (const Case& c : cases)
      for (u32 order : {4u, 8u, 0u, 1u, 2u, 16u}) {
        auto f = Make10_6(plain, Info(k422, 32, 2, 256, order, c.matrix));
        const std::vector<u8> row = OneRow(*f, 32, {c.y, {{c.cb, c.cr}}});
        const Words want = order == 8 ? Words{c.b, c.g, c.r, 0xFFFF} : Words{0xFFFF, c.r, c.g, c.b};
        for (u32 x : {0u, 1u, 16u, 31u})
          ASSERT_EQ(At<false>(row.data(), x), want) << "plain " << plain << " y " << +c.y << " order " << order;
      }
}

// Pair 0 saturated, the rest neutral: pixel 1 takes the rounded means of the
// two pairs' terms; the last pixel its own pair.
TEST(RGBUShort10_6FrameStore, OddPixelsBetweenPairs) {
  for (bool plain : {false, true}) {
    auto f = Make10_6(plain, Info(k422, 32, 2, 256, 4, 8));
    const std::array<u8, 2> last{200, 60};
    const std::vector<u8> row = OneRow(*f, 32, {126, {{90, 240}, {128, 128}}}, &last);
    EXPECT_EQ(At<false>(row.data(), 0), (Words{0xFFFF, 65472, 15296, 15552}));
    EXPECT_EQ(At<false>(row.data(), 1), (Words{0xFFFF, 52096, 23680, 24000}));
    EXPECT_EQ(At<false>(row.data(), 2), (Words{0xFFFF, 32384, 32064, 32448}));
    EXPECT_EQ(At<false>(row.data(), 31), At<false>(row.data(), 30));
    EXPECT_NE(At<false>(row.data(), 29), At<false>(row.data(), 28));
  }
}

// Width 1928: 120 groups; pixels 1920..1927 and the pitch's excess are left
// alone; the store's lines are 1936 bytes apart (whole macroblock columns),
// and the rows rowBytes apart, also where rowBytes is not a multiple of 16.
TEST(RGBUShort10_6FrameStore, PartialGroupAndPitches) {
  const u32 width = 1928, pitch = 1936;
  for (bool plain : {false, true})
    for (u32 rowBytes : {8 * width, 8 * width + 8, 8 * width + 32}) {
      auto f = Make10_6(plain, Info(k422, width, 4, rowBytes, 4, 1));
      std::vector<u8> luma(4 * pitch, 16), chroma(4 * pitch, 128);
      std::fill(luma.begin() + 2 * pitch, luma.begin() + 3 * pitch, 235);  // the field's second line
      GuardedBuffer<u8> out(std::size_t(rowBytes) * 2);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
      ASSERT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      const u8* row1 = out.data() + rowBytes;
      for (u32 x : {0u, 1919u}) {
        EXPECT_EQ(At<false>(out.data(), x), (Words{0xFFFF, 4288, 3968, 4288})) << rowBytes;
        EXPECT_EQ(At<false>(row1, x), (Words{0xFFFF, 60352, 60032, 60352})) << rowBytes << " x " << x;
      }
      for (u32 i = 8 * 1920; i < rowBytes; ++i) ASSERT_EQ(out.data()[i], kFill) << "byte " << i;
    }
}

TEST(RGBUShort10_6FrameStore, RefusalsAndShortCounts) {
  for (bool plain : {false, true}) {
    std::vector<u8> luma(64 * 8, 100), chroma(64 * 8, 128);
    GuardedBuffer<u8> out(256 * 4);
    FormatterRowInfo_t ri = RowInfo(1, 1, 1, true, true);
    for (u32 chromaCode : {0u, 2u, 257u}) {
      auto f = Make10_6(plain, Info(chromaCode, 32, 8, 256, 4, 1));
      out.FillBytes(kFill);
      EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, &ri),
                FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
      EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
    }
    auto f = Make10_6(plain, Info(k420, 32, 8, 256, 4, 1));
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 2, nullptr),
              FORMATTER_ERROR_NULL_BUFFER);
    // No rows: nothing written, whatever the band flags say.
    for (u32 field : {0u, 1u})
      for (u32 foc : {0u, 1u}) {
        out.FillBytes(kFill);
        FormatterRowInfo_t r0 = RowInfo(field, foc, 1, true, true);
        EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 0, &r0), FORMATTER_SUCCESSFUL);
        EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
        EXPECT_TRUE(GuardsIntact(out));
      }
  }
}

// The plain class writes the SSE2 class's picture: band by band, both
// chroma layouts and orders, a short last band.
TEST(RGBUShort10_6FrameStore, PlainMatchesSSE2OnWholePictures) {
  struct Case {
    u32 width, height, chroma, foc, order, extra;
  } cases[] = {{720, 48, k420, 0, 8, 0}, {352, 32, k420, 1, 4, 8}, {720, 32, k422, 0, 4, 16}, {48, 24, k420, 0, 8, 0}};
  testsupport::Rng rng(24);
  for (const Case& c : cases) {
    const u32 pitch = 16 * ((c.width + 15) / 16);
    const std::vector<u8> luma = rng.Bytes(std::size_t(pitch) * c.height),
                          chroma = rng.Bytes(std::size_t(pitch) * c.height);
    const u32 rowBytes = 8 * c.width + c.extra;
    const FormatterInfo_t info = Info(c.chroma, c.width, c.height, rowBytes, c.order, 1);
    auto sse2 = Make10_6(false, info), plain = Make10_6(true, info);
    const std::vector<u8> a = WholePicture(*sse2, luma, chroma, pitch, c.height, rowBytes, c.chroma, c.foc);
    const std::vector<u8> b = WholePicture(*plain, luma, chroma, pitch, c.height, rowBytes, c.chroma, c.foc);
    EXPECT_EQ(a, b) << c.width << "x" << c.height;
    for (u32 r = 0; r < c.height; ++r)
      for (u32 x = 0; x < c.width; x += 7) {
        const Words w = At<false>(a.data() + std::size_t(r) * rowBytes, x);
        ASSERT_EQ(w[c.order == 8 ? 3 : 0], 0xFFFF);
        for (i32 v : w) ASSERT_TRUE(v == 0xFFFF || (v & 0x3F) == 0) << v;
      }
  }
}

}  // namespace
