// YUV_UCHAR macroblock writers: sample conversion and limits by class, row
// placement by field order, Cr widening, the colour step and the RGB
// matrices, the caller's blocks left alone, and one formatter on two
// threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// The tests fill a FormatterInfo_t through Info, build a formatter with Make, pass i16 blocks to
// it, mostly through Write, and compare bytes of a Raster with worked values. Samples carry six
// fractional bits, so level v is stored as 64 * v. An output pixel takes two bytes, and two
// neighbouring pixels share one Cb and one Cr byte. Where a test looks for unwritten bytes it
// compares with kFill, so the levels it writes there must stay away from 205. Formatting needs a
// successful Init first, and the blocks and the raster stay the property of the test.
constexpr u8 kFill = 0xCD;
constexpr u32 kRowBytes = 64;  // two macroblocks of 16 pixels
// Two macroblock rows high: a write that spills below the first 16 lines still lands in the raster
// and shows up as a changed byte.
constexpr u16 kHeight = 32;

// Describes a full-size 32 x 32 raster. Fields not set here, such as fieldGap and separateFields,
// keep what default construction gives them, and the tests that need other values set them on the
// returned copy before Make.
FormatterInfo_t Info(u32 order, u32 fieldOrder = 1, u32 chroma = 1) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = fieldOrder;
  info.colorComponentOrder = order;
  info.resolution = 1;
  info.colorSpace = 8;
  info.rowBytes = kRowBytes;
  info.width = 32;
  info.height = kHeight;
  info.blockLayout = 4;
  info.rgbMatrix601 = 1;
  return info;
}

// The Y'CbCr classes take 512 samples a macroblock and the RGB classes 768, so a test that loops
// over all four kinds must supply blocks large enough for the RGB ones.
enum class Kind { Plain, Sse2, RgbPlain, RgbSse2 };
const Kind kYCbCrKinds[] = {Kind::Plain, Kind::Sse2};
const Kind kRgbKinds[] = {Kind::RgbPlain, Kind::RgbSse2};

std::unique_ptr<CDCTOutputFormatter> Make(Kind k, const FormatterInfo_t& info) {
  std::unique_ptr<CDCTOutputFormatter> f;
  switch (k) {
    case Kind::Plain: f = std::make_unique<CBaseDCTOutputFormatter_YUV_UCHAR>(); break;
    case Kind::Sse2: f = std::make_unique<COptDCTOutputFormatter_YUV_UCHAR>(); break;
    case Kind::RgbPlain: f = std::make_unique<CBaseDCTRGBOutputFormatter_YUV_UCHAR>(); break;
    case Kind::RgbSse2: f = std::make_unique<COptDCTRGBOutputFormatter_YUV_UCHAR>(); break;
  }
  // EXPECT rather than ASSERT, because a fatal assertion cannot leave a function that returns a
  // value; a failed Init is reported and the test goes on with that formatter.
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// Expected values depend on this: the SSE2 classes limit output bytes to 1..254, while the plain
// classes reach 0 and 255.
bool IsSse2(Kind k) { return k == Kind::Sse2 || k == Kind::RgbSse2; }

// A Y'CbCr macroblock with every sample of each component constant.
std::vector<i16> YCbCr(i16 y, i16 cb, i16 cr, u32 count = 1) {
  // A macroblock is eight blocks of 64 samples: four luma (0..255), two Cb (256..383) and two Cr
  // (384..511). With count above 1 the macroblocks follow each other without a gap.
  std::vector<i16> b(512 * count);
  for (u32 m = 0; m < count; ++m)
    for (int i = 0; i < 512; ++i) b[512 * m + i] = i < 256 ? y : (i < 384 ? cb : cr);
  return b;
}

// Holds its own guarded memory and fills it on construction, so a new Raster for each call makes
// stale bytes from an earlier write impossible.
struct Raster {
  GuardedBuffer<u8> buf{std::size_t(kRowBytes) * kHeight};
  Raster() { buf.FillBytes(kFill); }
  const u8* Line(int l) const { return buf.data() + std::size_t(l) * kRowBytes; }
};

// Formats from index 0 into the start of the raster. The parameters are taken by value, so each
// call hands the formatter its own copy, which lives only until the call returns.
i32 Write(CDCTOutputFormatter& f, const std::vector<i16>& blocks, Raster& r, u32 count = 1,
          MacroblockFormatParams params = {}) {
  return f.FormatMacroblocks(blocks.data(), r.buf.data(), 0, count, &params);
}

TEST(MacroblockWriters, ChecksAndEmptyRuns) {
  for (Kind k : {Kind::Plain, Kind::Sse2, Kind::RgbPlain, Kind::RgbSse2}) {
    // Built without Make, since Make would run Init and hide the uninitialised state.
    std::unique_ptr<CDCTOutputFormatter> fresh;
    switch (k) {
      case Kind::Plain: fresh = std::make_unique<CBaseDCTOutputFormatter_YUV_UCHAR>(); break;
      case Kind::Sse2: fresh = std::make_unique<COptDCTOutputFormatter_YUV_UCHAR>(); break;
      case Kind::RgbPlain: fresh = std::make_unique<CBaseDCTRGBOutputFormatter_YUV_UCHAR>(); break;
      case Kind::RgbSse2: fresh = std::make_unique<COptDCTRGBOutputFormatter_YUV_UCHAR>(); break;
    }
    MacroblockFormatParams p;
    // Both buffers are null here as well, so this also fixes the order of the checks: the missing
    // Init is reported ahead of the null pointers.
    EXPECT_EQ(fresh->FormatMacroblocks(nullptr, nullptr, 0, 1, &p), FORMATTER_ERROR_NO_INITIALIZATION);
    auto f = Make(k, Info(1));
    std::vector<i16> blocks(768, 0);
    Raster r;
    EXPECT_EQ(f->FormatMacroblocks(nullptr, r.buf.data(), 0, 1, &p), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), r.buf.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    // A run of zero macroblocks succeeds, and the loop below shows that neither it nor the two
    // refused calls touched the raster.
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), r.buf.data(), 0, 0, &p), 0);
    for (std::size_t i = 0; i < r.buf.size(); ++i) ASSERT_EQ(r.buf[i], kFill);
  }
}

TEST(MacroblockWriters, SampleLevelsAndLimitsByClass) {
  // The conversion rounds as (s + 32) >> 6. 6400 - 32 gives 6400 >> 6 = 100, while 6400 - 33 gives
  // 6399 >> 6 = 99. -64 is level -1 and is limited to 0 or 1 by class; 255 * 64 stays 255 in the
  // plain class and becomes 254 in the SSE2 one.
  struct Case {
    i16 sample;
    u8 plain, sse2;
  } const cases[] = {{-64, 0, 1}, {255 * 64, 255, 254}, {100 * 64 - 32, 100, 100}, {100 * 64 - 33, 99, 99}};
  for (const Case& c : cases)
    for (Kind k : kYCbCrKinds) {
      auto f = Make(k, Info(1));
      Raster r;
      ASSERT_EQ(Write(*f, YCbCr(c.sample, c.sample, c.sample), r), 0);
      const u8 want = IsSse2(k) ? c.sse2 : c.plain;
      for (int line = 0; line < 16; ++line)
        for (int b = 0; b < 32; ++b) ASSERT_EQ(r.Line(line)[b], want) << "sample " << c.sample << " line " << line;
      EXPECT_EQ(r.Line(0)[32], kFill) << "one macroblock is 16 pixels";
    }
}

TEST(MacroblockWriters, ComponentOrderInEveryClass) {
  for (Kind k : {Kind::Plain, Kind::Sse2, Kind::RgbPlain, Kind::RgbSse2})
    for (u32 order : {1u, 2u}) {
      auto f = Make(k, Info(order));
      Raster r;
      const bool rgb = k == Kind::RgbPlain || k == Kind::RgbSse2;
      // Grey RGB 128 gives Y 128 (within one step) and neutral chroma.
      std::vector<i16> blocks = rgb ? std::vector<i16>(768, 128 * 64) : YCbCr(50 * 64, 100 * 64, 200 * 64);
      ASSERT_EQ(Write(*f, blocks, r), 0);
      const u8* q = r.Line(0);
      // Order 1 stores a pixel pair as Y Cb Y Cr, order 2 as Cb Y Cr Y. These are the offsets of
      // the first luma byte and of the two chroma bytes within those four.
      const int y = order == 2 ? 1 : 0, cb = order == 2 ? 0 : 1, cr = order == 2 ? 2 : 3;
      if (rgb) {
        EXPECT_NEAR(q[y], 128, 1);
        EXPECT_EQ(q[cb], 128);
        EXPECT_EQ(q[cr], 128);
      } else {
        EXPECT_EQ(q[y], 50);
        EXPECT_EQ(q[cb], 100);
        EXPECT_EQ(q[cr], 200);
      }
    }
}

// Row k of the macroblock (luma level 10 + k) lands on the raster line the
// field order and the field arrangement give; -1: not written.
TEST(MacroblockWriters, RowPlacementByFieldOrder) {
  const int half = kHeight / 2;
  const u32 gap = 2 * kRowBytes;  // the second stored field starts 2 lines further on
  struct Case {
    u32 fieldOrder;
    u32 fieldMode;
    int line[16];
  };
  std::vector<Case> cases;
  auto add = [&](u32 order, u32 mode, auto lineOf) {
    Case c{order, mode, {}};
    for (int k = 0; k < 16; ++k) c.line[k] = lineOf(k);
    cases.push_back(c);
  };
  const int second = half + 2;
  add(1, 0, [](int k) { return k; });
  add(1, 1, [](int k) { return k < 8 ? 2 * k : 2 * (k - 8) + 1; });
  add(4, 0, [&](int k) { return k % 2 ? second + (k - 1) / 2 : k / 2; });
  add(4, 1, [&](int k) { return k < 8 ? k : second + k - 8; });
  add(8, 0, [&](int k) { return k % 2 ? k / 2 : second + k / 2; });
  add(8, 1, [&](int k) { return k >= 8 ? k - 8 : second + k; });
  add(16, 0, [](int k) { return k % 2 ? -1 : k / 2; });
  add(32, 0, [](int k) { return k % 2 ? (k - 1) / 2 : -1; });
  std::vector<i16> blocks(512, 128 * 64);
  for (int k = 0; k < 16; ++k)
    for (int x = 0; x < 8; ++x) {
      // Luma blocks 0 and 1 lie side by side above 2 and 3, so the sample at +64 is the same row
      // in the right-hand block. Row 10 is row 2 of blocks 2 and 3 and gets level 20.
      const int blockBase = k < 8 ? 0 : 128;  // blocks 0, 1 or 2, 3
      blocks[blockBase + 8 * (k % 8) + x] = blocks[blockBase + 64 + 8 * (k % 8) + x] = static_cast<i16>(64 * (10 + k));
    }
  for (const Case& c : cases)
    for (Kind k : kYCbCrKinds) {
      FormatterInfo_t info = Info(1, c.fieldOrder);
      info.fieldGap = gap;
      auto f = Make(k, info);
      Raster r;
      MacroblockFormatParams p;
      p.fieldMode = c.fieldMode;
      ASSERT_EQ(Write(*f, blocks, r, 1, p), 0);
      ASSERT_TRUE(GuardsIntact(r.buf));
      // The table inverted, from raster line to source row. Lines left at -1 must still hold the
      // fill, so a row written to a wrong place fails twice: where it landed and where it is
      // missing.
      std::vector<int> expectAt(kHeight, -1);
      for (int row = 0; row < 16; ++row)
        if (c.line[row] >= 0) expectAt[c.line[row]] = row;
      for (int line = 0; line < kHeight; ++line) {
        const u8 got = r.Line(line)[0];
        if (expectAt[line] < 0) {
          EXPECT_EQ(got, kFill) << "order " << c.fieldOrder << " mode " << c.fieldMode << " line " << line;
        } else {
          EXPECT_EQ(got, 10 + expectAt[line])
              << "order " << c.fieldOrder << " mode " << c.fieldMode << " line " << line;
        }
      }
    }
}

// At half and quarter size only the single-field orders decimate; the
// others would write full-height macroblocks over the next macroblock row
// and past the raster's last line, and so would a frame-coded macroblock
// into a one-field buffer without separate fields (twice the lines):
// refused, nothing written. What is written stays on the 16 / res lines.
TEST(MacroblockWriters, ReducedSizesOnlyWhereTheGeometryDecimates) {
  for (Kind k : {Kind::Plain, Kind::Sse2, Kind::RgbPlain, Kind::RgbSse2})
    for (u32 res : {2u, 4u})
      for (u32 order : {1u, 4u, 8u, 16u, 32u})
        for (u32 separate : {0u, 1u})
          for (u32 fieldMode : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(k) << " res " << res << " order " << order << " sep "
                                            << separate << " mode " << fieldMode);
            FormatterInfo_t info = Info(1, order);
            info.resolution = res;
            info.separateFields = separate;
            auto f = Make(k, info);
            Raster r;
            MacroblockFormatParams p;
            p.fieldMode = fieldMode;
            // Sized for two RGB macroblocks; the Y'CbCr classes use the first 1024 samples of it.
            const std::vector<i16> blocks(2 * 768, 64 * 64);
            const bool fits = (order == 16 || order == 32) && (separate == 1 || fieldMode == 1);
            ASSERT_EQ(Write(*f, blocks, r, 2, p), fits ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED);
            EXPECT_TRUE(GuardsIntact(r.buf));
            const std::size_t from = fits ? std::size_t(16 / res) * kRowBytes : 0;
            for (std::size_t i = from; i < r.buf.size(); ++i) ASSERT_EQ(r.buf[i], kFill) << i;
          }
}

TEST(MacroblockWriters, RunsAdvanceOneMacroblock) {
  for (Kind k : kYCbCrKinds) {
    auto f = Make(k, Info(1));
    Raster r;
    std::vector<i16> blocks = YCbCr(20 * 64, 128 * 64, 128 * 64, 2);
    // Only the second macroblock's luma changes, so level 30 at byte 32 proves that both the
    // source (512 samples) and the destination (32 bytes) advanced. Byte 62 is the luma of the
    // last pixel in the line.
    for (int i = 0; i < 256; ++i) blocks[512 + i] = 30 * 64;
    ASSERT_EQ(Write(*f, blocks, r, 2), 0);
    EXPECT_EQ(r.Line(5)[0], 20);
    EXPECT_EQ(r.Line(5)[32], 30);
    EXPECT_EQ(r.Line(5)[62], 30);
    EXPECT_TRUE(GuardsIntact(r.buf));
  }
}

TEST(MacroblockWriters, CrWideningLeavesTheCallersBlocks) {
  // Cr of the alternate 4:2:0 form: source rows of level 10 (r + 1), rows
  // 4k, 4k+1 copied, 4k+2, 4k+3 averaged, the last two repeated.
  const u8 alternate[16] = {10, 20, 20, 30, 30, 40, 40, 50, 50, 60, 60, 70, 70, 80, 70, 80};
  for (Kind k : kYCbCrKinds) {
    auto f = Make(k, Info(1, 1, 8));
    // Cr starts as zero throughout and only its first block is filled below, so a line that took
    // its Cr from the second block would show 0.
    std::vector<i16> blocks = YCbCr(100 * 64, 128 * 64, 0);
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 8; ++x) blocks[384 + 8 * r + x] = static_cast<i16>(64 * 10 * (r + 1));
    // The widening needs more Cr rows than the source block holds; comparing with this copy proves
    // that the extra rows were not built inside the caller's array.
    const std::vector<i16> before = blocks;
    Raster r;
    ASSERT_EQ(Write(*f, blocks, r), 0);
    for (int line = 0; line < 16; ++line) EXPECT_EQ(r.Line(line)[3], alternate[line]) << "line " << line;
    EXPECT_EQ(blocks, before);
  }
  // 4:1:1: four Cr samples a row widen to eight.
  const u8 wide[8] = {10, 15, 20, 25, 30, 35, 40, 40};
  // Even positions copy a sample and odd ones average it with the next: 10, (10 + 20) / 2 = 15, 20
  // and so on. The fourth sample has no right neighbour, so 40 is repeated.
  for (Kind k : kYCbCrKinds) {
    auto f = Make(k, Info(1, 1, 32));
    std::vector<i16> blocks = YCbCr(100 * 64, 128 * 64, 0);
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 8; ++x) blocks[384 + 8 * r + x] = static_cast<i16>(64 * 10 * (x % 4 + 1));
    Raster r;
    ASSERT_EQ(Write(*f, blocks, r), 0);
    // One line from each half of the macroblock; both have to come from the single Cr block that
    // was filled.
    for (int line : {0, 9})
      for (int pair = 0; pair < 8; ++pair) EXPECT_EQ(r.Line(line)[4 * pair + 3], wide[pair]) << "line " << line;
  }
}

TEST(MacroblockWriters, Sse2ColourStep) {
  FormatterInfo_t info = Info(1);
  info.convert601709 = 1;
  // The two colour spaces convert in opposite directions, which shows in luma: 100 becomes 108 for
  // space 8 and 92 for space 4.
  for (u32 space : {8u, 4u}) {
    info.colorSpace = space;
    auto f = Make(Kind::Sse2, info);
    std::vector<i16> blocks = YCbCr(100 * 64, 200 * 64, 50 * 64);
    const std::vector<i16> before = blocks;
    Raster r;
    ASSERT_EQ(Write(*f, blocks, r), 0);
    EXPECT_EQ(blocks, before);
    const u8* q = r.Line(7);
    EXPECT_EQ(q[0], space == 8 ? 108 : 92);
    EXPECT_NEAR(q[1], space == 8 ? 192 : 208, 1);
    EXPECT_NEAR(q[3], space == 8 ? 53 : 46, 1);
    // Neutral chroma leaves luma alone; the plain class never converts.
    std::vector<i16> grey = YCbCr(70 * 64, 128 * 64, 128 * 64);
    ASSERT_EQ(Write(*f, grey, r), 0);
    EXPECT_EQ(r.Line(0)[0], 70);
    auto plain = Make(Kind::Plain, info);
    ASSERT_EQ(Write(*plain, blocks, r), 0);
    EXPECT_EQ(r.Line(0)[0], 100);
    EXPECT_EQ(r.Line(0)[1], 200);
  }
}

TEST(MacroblockWriters, RgbMatrixWorkedValues) {
  // For 100, 150, 200 the BT.601 weights give 0.299 * 100 + 0.587 * 150 + 0.114 * 200 = 140.75,
  // hence 141 in the plain class and 140 in the SSE2 one. Pure red drives Cr to the upper limit,
  // 255 or 254.
  struct Case {
    int r, g, b;
    u8 yPlain, yOpt, cbPlain, cbOpt, crPlain, crOpt;
  } const cases[] = {{100, 150, 200, 141, 140, 162, 162, 98, 98}, {255, 0, 0, 76, 76, 84, 83, 255, 254}};
  for (const Case& c : cases)
    for (Kind k : kRgbKinds) {
      FormatterInfo_t info = Info(1);
      info.blockLayout = 7;
      auto f = Make(k, info);
      std::vector<i16> blocks(768);
      // blockLayout 7: R blocks 0, 1, 6, 7; G 2, 3, 8, 9; B 4, 5, 10, 11.
      const int kind[12] = {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2};
      const int value[3] = {c.r, c.g, c.b};
      for (int i = 0; i < 768; ++i) blocks[i] = static_cast<i16>(64 * value[kind[i / 64]]);
      Raster r;
      ASSERT_EQ(Write(*f, blocks, r), 0);
      const bool sse2 = IsSse2(k);
      for (int line : {0, 15}) {
        const u8* q = r.Line(line) + 28;
        EXPECT_EQ(q[0], sse2 ? c.yOpt : c.yPlain) << "rgb " << c.r << "," << c.g << "," << c.b << " sse2 " << sse2;
        EXPECT_EQ(q[1], sse2 ? c.cbOpt : c.cbPlain);
        EXPECT_EQ(q[3], sse2 ? c.crOpt : c.crPlain);
      }
      EXPECT_TRUE(GuardsIntact(r.buf));
    }
}

TEST(MacroblockWriters, RgbChromaFormatsByClass) {
  FormatterInfo_t info = Info(1, 1, 256);
  for (Kind k : kRgbKinds) {
    auto f = Make(k, info);
    Raster r;
    // Chroma format 256 passes Init in both classes; the plain class refuses it when formatting
    // and must leave the raster as it was.
    const i32 rc = Write(*f, std::vector<i16>(768, 64 * 100), r);
    if (IsSse2(k)) {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(r.Line(0)[0], kFill);
    } else {
      EXPECT_EQ(rc, FORMATTER_OPERATION_NOTSUPPORTED);
      for (std::size_t i = 0; i < r.buf.size(); ++i) ASSERT_EQ(r.buf[i], kFill);
    }
  }
}

TEST(MacroblockWriters, RgbPlainAndSse2WithinOneStep) {
  testsupport::Rng rng(12);
  FormatterInfo_t info = Info(1);
  info.blockLayout = 7;
  for (int trial = 0; trial < 50; ++trial) {
    info.rgbMatrix601 = static_cast<u32>(rng.Bit());
    auto plain = Make(Kind::RgbPlain, info);
    auto opt = Make(Kind::RgbSse2, info);
    std::vector<i16> blocks(768);
    // The range runs a little past both ends, from about level -3 to 256, so the limits are
    // exercised as well as the matrix.
    for (auto& s : blocks) s = static_cast<i16>(rng.Uniform(-200, 255 * 64 + 100));
    Raster a, b;
    ASSERT_EQ(Write(*plain, blocks, a), 0);
    ASSERT_EQ(Write(*opt, blocks, b), 0);
    for (int line = 0; line < 16; ++line)
      for (int px = 0; px < 16; ++px) {
        const int y = a.Line(line)[2 * px];
        // The plain value is first brought into 1..254; otherwise a plain 0 against an SSE2 2
        // would count as two steps instead of one. Only luma is compared.
        const int lim = y < 1 ? 1 : (y > 254 ? 254 : y);
        ASSERT_LE(std::abs(b.Line(line)[2 * px] - lim), 1) << "line " << line << " pixel " << px;
      }
  }
}

// One formatter, two threads, different field arrangements: each call's
// layout stays its own.
TEST(MacroblockWriters, OneFormatterOnTwoThreads) {
  for (Kind k : kYCbCrKinds) {
    auto f = Make(k, Info(1, 1));
    std::vector<i16> blocks = YCbCr(0, 128 * 64, 128 * 64);
    // Each row of each luma block gets its own level, so the two field arrangements produce
    // different rasters and a mix-up between the threads changes bytes.
    for (int i = 0; i < 256; ++i) blocks[i] = static_cast<i16>(64 * (i / 8));
    Raster ref[2];
    MacroblockFormatParams p[2];
    p[1].fieldMode = 1;
    // The references are made one after the other before any thread starts, so they show what each
    // arrangement gives without concurrent calls.
    for (int t = 0; t < 2; ++t) ASSERT_EQ(Write(*f, blocks, ref[t], 1, p[t]), 0);
    // Each thread writes only its own element and the main thread reads both after the joins, so
    // no lock is needed.
    bool same[2] = {true, true};
    auto run = [&](int t) {
      for (int i = 0; i < 300; ++i) {
        Raster r;
        Write(*f, blocks, r, 1, p[t]);
        if (std::memcmp(r.buf.data(), ref[t].buf.data(), r.buf.size()) != 0) same[t] = false;
      }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_TRUE(same[0] && same[1]);
  }
}

}  // namespace
