// YUV_UCHAR input readers: check order, sample scaling and level shift,
// block contents by field order, partial rows and padding, the 4:2:0 and
// 4:1:1 forms, the row modes, guarded destinations, and plain against SSE2
// where the two agree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

FormatterInfo_t Info(u32 chroma = 1, u32 fieldOrder = 1, u32 separate = 1, u16 width = 32, u16 height = 16) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = fieldOrder;
  info.separateFields = separate;
  info.colorComponentOrder = 1;
  info.bitDepth = 8;
  info.width = width;
  info.height = height;
  info.lumaMax = 255;
  info.chromaMax = 255;
  info.blockLayout = 4;
  info.sampleSizeCode = 2;
  return info;
}

std::unique_ptr<CDCTInputFormatter> Make(bool sse2, const FormatterInfo_t& info) {
  std::unique_ptr<CDCTInputFormatter> f;
  if (sse2)
    f = std::make_unique<COptDCTInputFormatter_YUV_UCHAR>();
  else
    f = std::make_unique<CBaseDCTInputFormatter_YUV_UCHAR>();
  EXPECT_EQ(f->Configure(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// A YUYV raster whose line l, pixel x holds Y = (8 l + x) & 255, Cb 100 + l,
// Cr 150 + x / 2 (per pair).
std::vector<u8> Raster(int width, int lines) {
  std::vector<u8> r(std::size_t(2 * width) * lines);
  for (int l = 0; l < lines; ++l)
    for (int p = 0; p < width / 2; ++p) {
      u8* q = &r[std::size_t(l) * 2 * width + 4 * p];
      q[0] = static_cast<u8>((8 * l + 2 * p) & 255);
      q[1] = static_cast<u8>(100 + l);
      q[2] = static_cast<u8>((8 * l + 2 * p + 1) & 255);
      q[3] = static_cast<u8>((150 + p) & 255);
    }
  return r;
}

const u32 kNoShift[4] = {0, 0, 1, 0};

TEST(InputReaders, CheckOrder) {
  for (bool sse2 : {false, true}) {
    std::unique_ptr<CDCTInputFormatter> fresh;
    if (sse2)
      fresh = std::make_unique<COptDCTInputFormatter_YUV_UCHAR>();
    else
      fresh = std::make_unique<CBaseDCTInputFormatter_YUV_UCHAR>();
    EXPECT_EQ(fresh->ReadMacroblocks(nullptr, nullptr, 0, 1, nullptr), FORMATTER_ERROR_NO_INITIALIZATION);
    EXPECT_EQ(fresh->ReadLines(nullptr, nullptr, 0, 2, nullptr), FORMATTER_ERROR_NO_INITIALIZATION);
    auto f = Make(sse2, Info());
    std::vector<i16> blocks(512);
    EXPECT_EQ(f->ReadMacroblocks(nullptr, blocks.data(), 0, 1, kNoShift), FORMATTER_ERROR_NULL_BUFFER);
    auto order16 = Make(sse2, Info(1, 16));
    const std::vector<u8> r = Raster(32, 16);
    EXPECT_EQ(order16->ReadMacroblocks(r.data(), blocks.data(), 0, 1, kNoShift),
              FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    std::vector<u8> planes(4096);
    EXPECT_EQ(order16->ReadLines(r.data(), planes.data(), 0, 2, kNoShift), FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER);
    FormatterInfo_t bad = Info();
    bad.bitDepth = 4;
    auto g = sse2 ? std::unique_ptr<CDCTInputFormatter>(new COptDCTInputFormatter_YUV_UCHAR)
                  : std::unique_ptr<CDCTInputFormatter>(new CBaseDCTInputFormatter_YUV_UCHAR);
    EXPECT_EQ(g->Configure(&bad), FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_EQ(g->initialized, 0u);
  }
}

TEST(InputReaders, SampleScalingAndLevelShift) {
  struct Case {
    u8 bitDepth;
    u32 noShift;
    u16 lumaMin;
    u8 byte;
    i16 plain, sse2;
  } const cases[] = {
      {8, 1, 0, 3, 3, 3},        {8, 0, 0, 3, -125, -125}, {10, 0, 0, 3, -500, -500},
      {8, 0, 10, 0, -118, -118}, {9, 0, 0, 3, -250, -125},  // SSE2 scales and shifts by bit depth 10 or 8 only
  };
  for (const Case& c : cases)
    for (bool sse2 : {false, true}) {
      FormatterInfo_t info = Info(1, 1, 1, 16, 16);
      info.bitDepth = c.bitDepth;
      info.lumaMin = c.lumaMin;
      info.lumaMax = 1023;
      info.chromaMax = 1023;
      auto f = Make(sse2, info);
      std::vector<u8> r(32 * 16, c.byte);
      std::vector<i16> blocks(512);
      const u32 params[4] = {0, 0, c.noShift, 0};
      ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 1, params), 0);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(blocks[i], sse2 ? c.sse2 : c.plain) << "depth " << +c.bitDepth;
    }
}

TEST(InputReaders, FourTwoTwoBlocksByFieldOrder) {
  const std::vector<u8> r = Raster(32, 16);
  for (bool sse2 : {false, true})
    for (u32 order : {1u, 4u}) {
      auto f = Make(sse2, Info(1, order, 1));
      GuardedBuffer<i16> blocks(1024);
      ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 2, kNoShift), 0);
      ASSERT_TRUE(GuardsIntact(blocks));
      // Sequence line n: progressive line n, or for order 4 line n / 2 of the
      // first field (lines 0-7) and of the second (lines 8-15) in turn.
      auto rasterLine = [&](int n) { return order == 1 ? n : (n % 2 ? 8 + n / 2 : n / 2); };
      for (int m = 0; m < 2; ++m)
        for (int row = 0; row < 16; ++row) {
          const int l = rasterLine(row);
          const i16* mb = blocks.data() + 512 * m;
          const int block = row < 8 ? 0 : 2;
          for (int x = 0; x < 16; ++x)
            ASSERT_EQ(mb[64 * (block + x / 8) + 8 * (row % 8) + x % 8], (8 * l + 16 * m + x) & 255)
                << "order " << order << " mb " << m << " row " << row;
          ASSERT_EQ(mb[64 * (row < 8 ? 4 : 5) + 8 * (row % 8)], 100 + l);
          ASSERT_EQ(mb[64 * (row < 8 ? 6 : 7) + 8 * (row % 8) + 3], 150 + 8 * m + 3);
        }
    }
}

// Layouts 2 and 8 hold the upper blocks only (0, 1, 4, 6 at 0, 8, 24, 16
// or 0, 8, 16, 24): the upper four line pairs are read and nothing lands
// on the unset entries of the lower blocks (0 after construction, over
// luma block 0). Plain slots are 256 samples apart, SSE2 slots 512.
TEST(InputReaders, HalfBlockLayoutsReadTheUpperLinesOnly) {
  const std::vector<u8> r = Raster(32, 16);
  for (bool sse2 : {false, true})
    for (u32 layout : {2u, 8u}) {
      FormatterInfo_t info = Info();
      info.blockLayout = layout;
      auto f = Make(sse2, info);
      const std::size_t slot = sse2 ? 512 : 256;
      GuardedBuffer<i16> blocks(2 * slot);
      blocks.Fill(0x5555);
      ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 2, kNoShift), 0);
      ASSERT_TRUE(GuardsIntact(blocks));
      const int cbAt = layout == 2 ? 192 : 128, crAt = layout == 2 ? 128 : 192;
      for (int m = 0; m < 2; ++m) {
        const i16* mb = blocks.data() + slot * m;
        for (int row = 0; row < 8; ++row) {
          for (int x = 0; x < 16; ++x)
            ASSERT_EQ(mb[64 * (x / 8) + 8 * row + x % 8], (8 * row + 16 * m + x) & 255)
                << "sse2 " << sse2 << " layout " << layout << " mb " << m << " row " << row;
          ASSERT_EQ(mb[cbAt + 8 * row], 100 + row);
          ASSERT_EQ(mb[crAt + 8 * row + 3], 150 + 8 * m + 3);
        }
        for (std::size_t i = 256; i < slot; ++i) ASSERT_EQ(mb[i], 0x5555) << "SSE2 slot sample " << i;
      }
    }
}

TEST(InputReaders, PartialRowPadsAndReadsFewerLines) {
  const std::vector<u8> r = Raster(16, 32);
  for (bool sse2 : {false, true}) {
    FormatterInfo_t info = Info(1, 1, 0, 16, 16);  // without separate fields: even lines only
    info.extraPlaneRows = 6;
    auto f = Make(sse2, info);
    GuardedBuffer<i16> blocks(512);
    const u32 params[4] = {1, 0, 1, 0};
    ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 1, params), 0);
    ASSERT_TRUE(GuardsIntact(blocks));
    // Read rows 0, 1 of the lower blocks come from raster lines 16, 18.
    for (int b : {2, 3, 5, 7})
      for (int row = 0; row < 8; ++row) {
        const int line = 2 * (8 + row);
        const int read = b < 4 ? (8 * line + 8 * (b - 2)) & 255 : (b == 5 ? 100 + line : 150);
        EXPECT_EQ(blocks[64 * b + 8 * row], row < 2 ? read : 127)
            << "sse2 " << sse2 << " block " << b << " row " << row;
      }
  }
  // Separate fields: the plain class keeps the upper half only, the SSE2
  // class reads (8 - E) / 2 lower pairs.
  for (bool sse2 : {false, true}) {
    FormatterInfo_t info = Info(1, 1, 1, 16, 16);
    info.extraPlaneRows = 4;
    auto f = Make(sse2, info);
    std::vector<i16> blocks(512);
    const u32 params[4] = {1, 0, 1, 0};
    ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 1, params), 0);
    EXPECT_EQ(blocks[64 * 2 + 8 * 3] != 127, sse2) << "row 11 read";
    EXPECT_EQ(blocks[64 * 2 + 8 * 4], 127);
  }
}

// Lines read into the upper and lower luma blocks of a partial macroblock
// row (frame without separate fields): the classes part for odd E.
TEST(InputReaders, PartialRowLineCountsByClass) {
  const struct {
    i32 e;
    int upperRows[2], lowerRows[2];  // plain, SSE2
  } cases[] = {
      {4, {8, 8}, {4, 4}},
      {6, {8, 8}, {2, 2}},
      {7, {8, 8}, {2, 0}},  // plain 4 - E / 2 pairs, SSE2 (8 - E) / 2
      {10, {6, 6}, {0, 0}},
  };
  const std::vector<u8> r = Raster(16, 32);
  for (const auto& c : cases)
    for (bool sse2 : {false, true}) {
      FormatterInfo_t info = Info(1, 1, 0, 16, 16);
      info.extraPlaneRows = c.e;
      auto f = Make(sse2, info);
      GuardedBuffer<i16> blocks(512);
      const u32 params[4] = {1, 0, 1, 0};
      ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 1, params), 0);
      ASSERT_TRUE(GuardsIntact(blocks));
      // Luma of the raster is even, so a row still holding 127 was not read.
      int upper = 0, lower = 0;
      for (int row = 0; row < 8; ++row) {
        upper += blocks[8 * row] != 127;
        lower += blocks[64 * 2 + 8 * row] != 127;
      }
      EXPECT_EQ(upper, c.upperRows[sse2]) << "E " << c.e << " sse2 " << sse2;
      EXPECT_EQ(lower, c.lowerRows[sse2]) << "E " << c.e << " sse2 " << sse2;
    }
}

// A padded last row pre-fills the macroblocks' own slots only: 384 samples
// for the plain class's 4:2:0 and 4:1:1 forms, 256 for 4:2:2 16x8.
TEST(InputReaders, PaddedRowPrefillStaysInTheSlots) {
  const std::vector<u8> r = Raster(32, 16);
  const struct { u32 chroma, layout, slot; } forms[] = {{8, 3, 384}, {32, 3, 384}, {1, 8, 256}, {1, 2, 256}};
  for (const auto& form : forms) {
    FormatterInfo_t info = Info(form.chroma, 1, 1, 32, 16);
    info.blockLayout = form.layout;
    info.extraPlaneRows = 4;
    auto f = Make(false, info);
    GuardedBuffer<i16> blocks(form.slot, 16, 0, 1024);  // guard past a 512-sample slot
    const u32 params[4] = {1, 0, 1, 0};
    ASSERT_EQ(f->ReadMacroblocks(r.data(), blocks.data(), 0, 1, params), 0) << form.chroma << " " << form.layout;
    EXPECT_TRUE(GuardsIntact(blocks)) << form.chroma << " " << form.layout;
  }
}

TEST(InputReaders, FourTwoZeroAndFourOneOneForms) {
  const std::vector<u8> r = Raster(32, 16);
  for (bool sse2 : {false, true}) {
    // The default layout would put Cb over luma block 3: refused.
    auto def = Make(sse2, Info(8));
    std::vector<i16> blocks(1024, 7);
    EXPECT_EQ(def->ReadMacroblocks(r.data(), blocks.data(), 0, 1, kNoShift), FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT);
    EXPECT_EQ(blocks[192], 7);
    FormatterInfo_t alt = Info(8);
    alt.blockLayout = 3;  // Y0 Y1 Y2 Y3 Cr Cb
    auto f = Make(sse2, alt);
    GuardedBuffer<i16> g(1024);
    ASSERT_EQ(f->ReadMacroblocks(r.data(), g.data(), 0, 2, kNoShift), 0);
    ASSERT_TRUE(GuardsIntact(g));
    // Pairs 0, 2, 4, 6 give Cr rows (block 4), pairs 1, 3, 5, 7 Cb rows (5).
    const int crLines[8] = {0, 1, 4, 5, 8, 9, 12, 13}, cbLines[8] = {2, 3, 6, 7, 10, 11, 14, 15};
    for (int row = 0; row < 8; ++row) {
      EXPECT_EQ(g[256 + 8 * row], 150) << "Cr row " << row;
      EXPECT_EQ(g[320 + 8 * row], 100 + cbLines[row]) << "Cb row " << row;
      (void)crLines;
    }
    EXPECT_EQ(g[(sse2 ? 512 : 384) + 320], 100 + 2) << "slot spacing";
    // 4:1:1, 32 x 8: chroma of pixel pairs 0, 2, ... 14 of one line a row.
    FormatterInfo_t four = Info(32);
    four.blockLayout = 3;
    auto h = Make(sse2, four);
    GuardedBuffer<i16> b(1024);
    ASSERT_EQ(h->ReadMacroblocks(r.data(), b.data(), 0, 1, kNoShift), 0);
    ASSERT_TRUE(GuardsIntact(b));
    for (int row = 0; row < 8; ++row)
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(b[256 + 8 * row + k], 150 + 2 * k) << "Cr row " << row;
        EXPECT_EQ(b[320 + 8 * row + k], 100 + row) << "Cb row " << row;
      }
    EXPECT_EQ(b[64 * 3 + 8 * 2 + 1], (8 * 2 + 25) & 255) << "luma block 3 holds pixels 24-31";
  }
}

TEST(InputReaders, SixteenBitRowsWindow) {
  const std::vector<u8> r = Raster(16, 16);
  for (bool sse2 : {false, true}) {
    auto f = Make(sse2, Info(1, 1, 1, 16, 16));
    // Y 16 rows of 16 samples, Cb and Cr 16 rows of 8, as 16-bit words.
    GuardedBuffer<i16> planes(16 * 16 + 2 * 16 * 8);
    planes.Fill(-1);
    ASSERT_EQ(f->ReadLines(r.data(), reinterpret_cast<u8*>(planes.data()), 4, 11, kNoShift), 0);
    ASSERT_TRUE(GuardsIntact(planes));
    for (int row = 0; row < 16; ++row) {
      const bool written = row >= 4 && row <= 9;
      EXPECT_EQ(planes[16 * row + 1], written ? (8 * row + 1) & 255 : -1) << "row " << row;
      EXPECT_EQ(planes[256 + 8 * row], written ? 100 + row : -1);
    }
    EXPECT_EQ(f->lineBytes, 32u);
    // A window below the planes is refused before any row is written.
    planes.Fill(-1);
    EXPECT_EQ(f->ReadLines(r.data(), reinterpret_cast<u8*>(planes.data()), 12, 20, kNoShift),
              FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_EQ(planes[16 * 12], -1);
  }
}

TEST(InputReaders, RowModesByClass) {
  const std::vector<u8> r = Raster(16, 16);
  FormatterInfo_t info = Info(1, 1, 1, 16, 16);
  info.sampleSizeCode = 1;
  std::vector<u8> planes(16 * 16 * 4);
  // The plain class has no 8-bit rows: refused rather than overlapping.
  EXPECT_EQ(Make(false, info)->ReadLines(r.data(), planes.data(), 0, 4, kNoShift),
            FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE);
  info.sampleSizeCode = 5;
  EXPECT_EQ(Make(true, info)->ReadLines(r.data(), planes.data(), 0, 4, kNoShift),
            FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE);
  info.sampleSizeCode = 2;
  info.sourceChromaFormat = 256;
  EXPECT_EQ(Make(true, info)->ReadLines(r.data(), planes.data(), 0, 4, kNoShift), FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
}

TEST(InputReaders, EightBitRowsOfFourTwoZero) {
  // Cb row 0: rounded-up average of lines 0 and 1 (field orders 64 ...),
  // of lines 0 and 2 otherwise; 13 lines give -5 after 12.
  std::vector<u8> r = Raster(16, 16);
  for (u32 order : {64u, 1u}) {
    FormatterInfo_t info = Info(256, order, 1, 16, 16);
    info.sampleSizeCode = 1;
    auto f = Make(true, info);
    GuardedBuffer<u8> planes(16 * 16 + 2 * 8 * 8);
    planes.FillBytes(0xEE);
    ASSERT_EQ(f->ReadLines(r.data(), planes.data(), 0, 13, kNoShift), FORMATTER_ERROR_ODD_WIDTH);
    ASSERT_TRUE(GuardsIntact(planes));
    const u8* cb = planes.data() + 256;
    EXPECT_EQ(cb[0], order == 64 ? (100 + 100 + 1 + 1) / 2 : (100 + 102 + 1) / 2);
    for (int row = 0; row < 12; ++row) EXPECT_EQ(planes[16 * row + 2], (8 * row + 2) & 255) << "luma row " << row;
    EXPECT_EQ(planes[16 * 12], 0xEE) << "line 12 is the odd one out";
    EXPECT_EQ(cb[8 * 6], 0xEE);
  }
}

// The two classes agree on 4:2:2 blocks and 16-bit rows at 8 and 10 bits.
TEST(InputReaders, PlainMatchesSse2WhereTheyAgree) {
  testsupport::Rng rng(19);
  for (int trial = 0; trial < 60; ++trial) {
    const u16 width = static_cast<u16>(16 * rng.Uniform(1, 4));
    FormatterInfo_t info = Info(1, rng.Bit() ? 1u : 8u, static_cast<u32>(rng.Bit()), width, 32);
    info.bitDepth = rng.Bit() ? 8 : 10;
    info.colorComponentOrder = rng.Bit() ? 1 : 2;
    info.lumaMin = static_cast<u16>(rng.Uniform(0, 64));
    info.lumaMax = static_cast<u16>(rng.Uniform(600, 1023));
    info.chromaMin = static_cast<u16>(rng.Uniform(0, 64));
    info.chromaMax = static_cast<u16>(rng.Uniform(600, 1023));
    info.inRowBytes = 2u * width + 16 * static_cast<u32>(rng.Uniform(0, 2));
    auto plain = Make(false, info), opt = Make(true, info);
    // An unaligned raster start; 64 lines, as the even-lines-only
    // arrangement reads up to line 58 for a window ending at 30.
    std::vector<u8> raw(std::size_t(info.inRowBytes) * 64 + 16);
    for (auto& b : raw) b = static_cast<u8>(rng.Uniform(0, 255));
    const u8* src = raw.data() + rng.Uniform(0, 15);
    const u32 params[4] = {0, 0, static_cast<u32>(rng.Bit()), 0};
    const u32 count = width / 16;
    std::vector<i16> a(512 * count), b(512 * count);
    ASSERT_EQ(plain->ReadMacroblocks(src, a.data(), 0, count, params), 0);
    ASSERT_EQ(opt->ReadMacroblocks(src, b.data(), 0, count, params), 0);
    ASSERT_EQ(a, b) << "blocks, trial " << trial;
    std::vector<i16> pa(std::size_t(width) * 32 * 2, 0), pb(pa.size(), 0);
    ASSERT_EQ(plain->ReadLines(src, reinterpret_cast<u8*>(pa.data()), 2, 30, params), 0);
    ASSERT_EQ(opt->ReadLines(src, reinterpret_cast<u8*>(pb.data()), 2, 30, params), 0);
    for (std::size_t i = 0; i < pa.size(); ++i)
      ASSERT_EQ(pa[i], pb[i]) << "rows, trial " << trial << " word " << i << " width " << width << " depth "
                              << +info.bitDepth << " order " << info.bufferFieldOrder;
  }
}

}  // namespace
