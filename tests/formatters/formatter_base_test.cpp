// Formatter description copy, block order, output formatter line buffers
// and block geometry.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formatters/core/ColorConversion.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace {

// Pins the numeric behaviour of the formatter base classes by filling a FormatterInfo_t, handing
// it to SetFormatterInfo or Init, and reading the resulting members back. The early tests follow
// the description into the formatter and into the twenty blockOrder entries derived from
// blockLayout. The middle ones drive Init on CDCTOutputFormatter, whose three line buffers live on
// between calls, so growth, alignment and a forced allocation failure are checked on reused
// objects. The last ones set members directly, call ComputeLayout and compare the geometry it
// leaves with a table. The expected numbers are literals or small sums, so a change in derived
// values has to be made here too.
class TestFormatter : public Formatter {
 public:
  TestFormatter() = default;
};

// Copies the half-open range from..to out of blockOrder into a vector, so that a mismatch prints
// the whole sequence instead of one entry. The range must stay within the array; callers here go
// no further than 20.
std::vector<u16> Entries(const Formatter& f, int from, int to) {
  return std::vector<u16>(f.blockOrder + from, f.blockOrder + to);
}

TEST(FormatterInfo, ConstructionValues) {
  FormatterInfo_t info;
  // Pins the struct's size, so adding, removing or resizing a field shows up here and prompts a
  // look at the copy test below.
  EXPECT_EQ(sizeof(info), 112u);
  EXPECT_EQ(info.separateFields, 1u);
  EXPECT_EQ(info.sampleSizeCode, 2u);
  EXPECT_EQ(info.width, 0u);
  EXPECT_EQ(info.reservedFlag, 0u);
  TestFormatter f;
  EXPECT_EQ(f.separateFields, 1u);
  EXPECT_EQ(f.sampleSizeCode, 2u);
  // Until a description is set, the block order is all zeros. The layout tests rely on this to
  // tell entries a layout writes from those it leaves alone.
  EXPECT_EQ(Entries(f, 0, 20), std::vector<u16>(20, 0));
}

TEST(FormatterInfo, SetFormatterInfoCopiesEveryField) {
  FormatterInfo_t info;
  // The values differ from the constructor's where that matters: separateFields goes from 1 to 0
  // and sampleSizeCode from 2 to 3, so a skipped copy can't pass by keeping the default.
  // Neighbours such as lumaMin 16 and chromaMin 17 differ so that swapped copies are noticed.
  info.sourceChromaFormat = 256;
  info.bufferFieldOrder = 128;
  info.rasterGeometry = 2;
  info.colorComponentOrder = 2;
  info.resolution = 4;
  info.lumaMax = 235;
  info.lumaMin = 16;
  info.chromaMax = 240;
  info.chromaMin = 17;
  info.bitDepth = 10;
  info.inRowBytes = 11;
  info.rowBytes = 3840;
  info.fieldGap = 64;
  info.height = 1080;
  info.width = 1920;
  info.mbRows = 68;
  info.mbColumns = 120;
  info.extraPlaneRows = 8;
  info.separateFields = 0;
  info.reservedFlag = 1;
  info.blockLayout = 5;
  info.convert601709 = 1;
  info.colorSpace = 8;
  info.rgbMatrix601 = 1;
  info.matrixCoefficients = 7;
  info.sampleSizeCode = 3;
  info.rgbInputMode = 1;
  info.halfHeightPlanes = 1;
  info.pairedFieldsFlag = 1;

  TestFormatter f;
  // These three members belong to the formatter, not the description. They get odd values before
  // the call so that the checks at the end can prove SetFormatterInfo neither resets nor
  // recomputes them.
  f.samplesPerPixel = 2;
  f.secondFieldOffset = 99;
  f.lineBytes = 77;
  f.SetFormatterInfo(&info);
  EXPECT_EQ(f.sourceChromaFormat, 256u);
  EXPECT_EQ(f.bufferFieldOrder, 128u);
  EXPECT_EQ(f.colorComponentOrder, 2u);
  EXPECT_EQ(f.resolution, 4u);
  EXPECT_EQ(f.colorSpace, 8u);
  EXPECT_EQ(f.bitDepth, 10u);
  EXPECT_EQ(f.inRowBytes, 11u);
  EXPECT_EQ(f.rowBytes, 3840u);
  EXPECT_EQ(f.fieldGap, 64u);
  EXPECT_EQ(f.height, 1080u);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.mbRows, 68u);
  EXPECT_EQ(f.mbColumns, 120u);
  EXPECT_EQ(f.extraPlaneRows, 8u);
  EXPECT_EQ(f.separateFields, 0u);
  EXPECT_EQ(f.blockLayout, 5u);
  EXPECT_EQ(f.convert601709, 1u);
  EXPECT_EQ(f.rgbMatrix601, 1u);
  EXPECT_EQ(f.lumaMax, 235u);
  EXPECT_EQ(f.lumaMin, 16u);
  EXPECT_EQ(f.chromaMax, 240u);
  EXPECT_EQ(f.chromaMin, 17u);
  EXPECT_EQ(f.matrixCoefficients, 7u);
  EXPECT_EQ(f.sampleSizeCode, 3u);
  EXPECT_EQ(f.rgbInputMode, 1u);
  EXPECT_EQ(f.halfHeightPlanes, 1u);
  EXPECT_EQ(f.pairedFieldsFlag, 1u);
  // Not part of the description.
  EXPECT_EQ(f.samplesPerPixel, 2u);
  EXPECT_EQ(f.secondFieldOffset, 99u);
  EXPECT_EQ(f.lineBytes, 77u);

  // A conversion member sees the same values as its owner.
  OptColorConversion c;
  c.SetFormatterInfo(&info);
  EXPECT_EQ(c.colorSpace, f.colorSpace);
  EXPECT_EQ(c.width, f.width);
  // Both objects started from a zero block order and took the same layout 5, so the entries must
  // match in full, including those that layout leaves at 0.
  EXPECT_EQ(Entries(c, 0, 20), Entries(f, 0, 20));
}

TEST(FormatterInfo, BlockOrderPerLayout) {
  const std::vector<u16> plain = {0, 8, 16, 24, 32, 40, 48, 56};
  struct Case {
    u32 layout;
    std::vector<u16> first8;
  };
  const Case cases[] = {
      {0, plain},
      {4, plain},
      {6, plain},
      {9, plain},
      {0xFFFFFFFFu, plain},
      {3, {0, 8, 16, 24, 48, 56, 32, 40}},
      {5, {0, 8, 16, 24, 32, 48, 40, 56}},
      {7, plain},
      // Layouts 1, 2 and 8 write entries 0, 1, 4 and 6 only (fresh: rest 0).
      {1, {0, 8, 0, 0, 24, 0, 16, 0}},
      {2, {0, 8, 0, 0, 24, 0, 16, 0}},
      {8, {0, 8, 0, 0, 16, 0, 24, 0}},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info;
    info.blockLayout = c.layout;
    // A fresh formatter for each layout keeps the zeros meaningful: with a shared one, entries
    // skipped by layouts 1, 2 and 8 would still hold the previous case's values.
    TestFormatter f;
    f.SetFormatterInfo(&info);
    EXPECT_EQ(Entries(f, 0, 8), c.first8) << "layout " << c.layout;
    if (c.layout == 7) {
      // Layout 7 is the one case here that fills entries 8 to 19; its first eight equal the plain
      // order, so this tail is what tells it apart.
      EXPECT_EQ(Entries(f, 8, 20), (std::vector<u16>{0, 8, 48, 56, 16, 24, 64, 72, 32, 40, 80, 88}));
    } else {
      EXPECT_EQ(Entries(f, 8, 20), std::vector<u16>(12, 0)) << "layout " << c.layout;
    }
  }
}

TEST(FormatterInfo, PartialLayoutsKeepEarlierEntries) {
  FormatterInfo_t info;
  TestFormatter f;
  info.blockLayout = 3;
  f.SetFormatterInfo(&info);
  info.blockLayout = 1;
  f.SetFormatterInfo(&info);
  // Layout 3 left 0, 8, 16, 24, 48, 56, 32, 40. Layout 1 then overwrites index 4 (48 becomes 24)
  // and index 6 (32 becomes 16), rewrites 0 and 1 with the same values, and leaves indexes 2, 3, 5
  // and 7 as they were.
  EXPECT_EQ(Entries(f, 0, 8), (std::vector<u16>{0, 8, 16, 24, 24, 56, 16, 40}));
  // Entries 8-19 survive every layout but 7.
  info.blockLayout = 7;
  f.SetFormatterInfo(&info);
  info.blockLayout = 4;
  f.SetFormatterInfo(&info);
  EXPECT_EQ(f.blockOrder[19], 88u);
}

// Leaves the rest of the description at its constructor values. The row size of 1000 is unrelated
// to the width, so a test can recognise it as coming from the description.
FormatterInfo_t InfoOfWidth(u16 width) {
  FormatterInfo_t info;
  info.width = width;
  info.rowBytes = 1000;
  return info;
}

TEST(OutputFormatterBase, InitLineBufferSizesAndAlignment) {
  struct Case {
    u16 width;
    u32 sizes[3];
  };
  const Case cases[] = {
      {0, {80, 80, 80}}, {721, {801, 440, 440}}, {1920, {2000, 1040, 1040}}, {65535, {65615, 32847, 32847}}};
  // One formatter serves all the widths, so from the second case on Init has to resize buffers it
  // already owns. The first buffer is expected to hold width + 80 bytes and the other two width /
  // 2 + 80, with the half rounded down: 721 gives 801 and 360 + 80 = 440. Width 65535 shows that
  // the sum must not wrap at 16 bits.
  CDCTOutputFormatter f;
  for (const Case& c : cases) {
    const FormatterInfo_t info = InfoOfWidth(c.width);
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.initialized, 1u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.lineBufferBytes[i], c.sizes[i]) << "width " << c.width << " buffer " << i;
      ASSERT_NE(f.lineBuffer[i], nullptr);
      const auto a = reinterpret_cast<std::uintptr_t>(f.alignedLineBuffer[i]);
      const auto b = reinterpret_cast<std::uintptr_t>(f.lineBuffer[i]);
      EXPECT_EQ(a % 16, 0u);
      EXPECT_GE(a, b);
      // Rounding an address up to a multiple of 16 moves it by at most 15 bytes, which comes out
      // of the 80 bytes added to the width. A larger distance would mean that the aligned pointer
      // belongs to another allocation.
      EXPECT_LE(a - b, 15u);
    }
  }
}

// A failing second Init leaves the formatter not initialised, with the
// buffers of the first Init still owned (and freed by the destructor: the
// leak checker of the sanitizer build sees it).
TEST(OutputFormatterBase, FailedSecondInitClearsInitialized) {
  // Runs the failure at each of the three buffers in turn, so the state is checked with zero, one
  // and two buffers already resized.
  for (u32 failing = 0; failing < 3; ++failing) {
    CDCTOutputFormatter f;
    const FormatterInfo_t first = InfoOfWidth(720);
    ASSERT_EQ(f.Init(&first), FORMATTER_SUCCESSFUL);
    // Keeps the raw pointers of the first Init, to prove that a failed resize has neither freed
    // nor replaced the old block.
    u8* before[3] = {f.lineBuffer[0], f.lineBuffer[1], f.lineBuffer[2]};
    // The first `failing` resizes succeed, the next one fails and the
    // buffers after it are not touched.
    const FormatterInfo_t second = InfoOfWidth(4000);
    formatters::FailNextLineBufferAllocations(1, failing);
    EXPECT_EQ(f.Init(&second), FORMATTER_ERROR_IN_MEMORYALLOCATION);
    // Disarms the allocation hook, which is shared by later Init calls, so that the recovery below
    // meets no forced failure.
    formatters::FailNextLineBufferAllocations(0);
    EXPECT_EQ(f.initialized, 0u);
    for (u32 i = failing; i < 3; ++i) {
      EXPECT_EQ(f.lineBuffer[i], before[i]) << "buffer " << i;
      // Width 720 gave 720 + 80 = 800 and 360 + 80 = 440. The recorded size must stay with the old
      // block; recording the new size before the allocation succeeds would claim more memory than
      // is there.
      EXPECT_EQ(f.lineBufferBytes[i], i == 0 ? 800u : 440u) << "buffer " << i;
    }
    // Buffers resized before the failure keep their new sizes, 4000 + 80 and 2000 + 80, so there
    // is no rollback. With failing = 1 the sizes are 4080, 440, 440, a mix that is why initialized
    // has to be 0. Pointers are not compared here, since a resize may or may not move the block.
    for (u32 i = 0; i < failing; ++i) EXPECT_EQ(f.lineBufferBytes[i], i == 0 ? 4080u : 2080u);
    // A later Init recovers.
    ASSERT_EQ(f.Init(&second), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.initialized, 1u);
  }
  // A first Init that fails keeps nothing and answers the same.
  CDCTOutputFormatter g;
  const FormatterInfo_t info = InfoOfWidth(64);
  formatters::FailNextLineBufferAllocations(1);
  EXPECT_EQ(g.Init(&info), FORMATTER_ERROR_IN_MEMORYALLOCATION);
  EXPECT_EQ(g.initialized, 0u);
  EXPECT_EQ(g.lineBuffer[0], nullptr);
}

TEST(OutputFormatterBase, RowBytesAndFieldGap) {
  CDCTOutputFormatter f;
  // Sets both row sizes at once, whereas SetFieldGap below must leave rowBytes alone, for a zero
  // gap too.
  f.SetRowBytes(3840);
  EXPECT_EQ(f.inRowBytes, 3840u);
  EXPECT_EQ(f.rowBytes, 3840u);
  f.SetFieldGap(0);
  EXPECT_EQ(f.rowBytes, 3840u);
  EXPECT_EQ(f.fieldGap, 0u);
  f.SetFieldGap(4096);
  EXPECT_EQ(f.fieldGap, 4096u);
  // The next Init takes the description's values again.
  const FormatterInfo_t info = InfoOfWidth(720);
  ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
  EXPECT_EQ(f.rowBytes, 1000u);
  EXPECT_EQ(f.fieldGap, 0u);
}

// Geometry after ComputeLayout, in the order of the struct below.
struct Geometry {
  // The member order is part of the contract with Read and with the table's default row, which
  // both fill this struct by position. Swapping two members of the same type would still compile
  // and would compare the wrong values.
  u16 lastPass, topRows, bottomRows, rowStep, sampleStep, parityOffset, rowDivisor, firstRow, destLineStep,
      rowOffsetShift;
  u32 blockRowOffsetFlag, fieldOffsetSelect, frameFieldOffsetSelect, secondFieldOffset;
  bool operator==(const Geometry&) const = default;
};

Geometry Read(const CDCTOutputFormatter& f) {
  return {f.lastPass,
          f.topRows,
          f.bottomRows,
          f.rowStep,
          f.sampleStep,
          f.parityOffset,
          f.rowDivisor,
          f.firstRow,
          f.destLineStep,
          f.rowOffsetShift,
          f.blockRowOffsetFlag,
          f.fieldOffsetSelect,
          f.frameFieldOffsetSelect,
          f.secondFieldOffset};
}

// Lets a failed comparison print every value by name; without it the test library would show the
// struct as raw bytes.
std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << "{lastPass " << g.lastPass << " top " << g.topRows << " bottom " << g.bottomRows << " rowStep "
            << g.rowStep << " sampleStep " << g.sampleStep << " parity " << g.parityOffset << " divisor "
            << g.rowDivisor << " firstRow " << g.firstRow << " destLineStep " << g.destLineStep << " shift "
            << g.rowOffsetShift << " blockRowOffset " << g.blockRowOffsetFlag << " fieldSel " << g.fieldOffsetSelect
            << " frameFieldSel " << g.frameFieldOffsetSelect << " secondField " << g.secondFieldOffset << "}";
}

TEST(OutputFormatterBase, ComputeLayoutTables) {
  // height 480, lineBytes 1440 (rowBytes 1440, bytesPerSample 1): step-3
  // offset F = 240 * 1440; gap 64 adds 64.
  const u32 F = 240 * 1440;
  // 345600 + 64 = 345664. Rows that use G expect the gap to be counted, while F in the default row
  // is the plain half-height offset without it.
  const u32 G = F + 64;
  // Defaults of step 1 (with F) and the settings each row changes.
  const Geometry d{0, 8, 8, 1, 1, 2, 2, 0, 1, 0, 0, 0, 0, F};
  // Copies the defaults and applies one row's changes, so each row states just what its settings
  // alter. Rows that give d itself, such as orders 3, 2048 and 0, expect the step-1 defaults to
  // survive untouched, F included.
  auto with = [&](auto change) {
    Geometry g = d;
    change(g);
    return g;
  };
  struct Case {
    u32 fieldMode, order, resolution, separateFields;
    Geometry want;
  };
  const Case cases[] = {
      // Field mode.
      {1, 1, 1, 1, with([](Geometry& g) { g.secondFieldOffset = 0, g.rowDivisor = 1, g.destLineStep = 2; })},
      {1, 64, 4, 0, with([](Geometry& g) { g.secondFieldOffset = 0, g.rowDivisor = 1, g.destLineStep = 2; })},
      {1, 4, 1, 1, with([&](Geometry& g) { g.secondFieldOffset = G, g.rowDivisor = 1, g.frameFieldOffsetSelect = 1; })},
      {1, 256, 2, 0, with([&](Geometry& g) { g.secondFieldOffset = G, g.rowDivisor = 1, g.fieldOffsetSelect = 1; })},
      {1, 16, 1, 1, with([](Geometry& g) { g.secondFieldOffset = 0, g.parityOffset = 1, g.rowDivisor = 1; })},
      {1, 512, 2, 1, with([](Geometry& g) {
         // In field mode, orders 16 and 512 at a resolution above 1 drop the bottom rows and
         // finish in one pass. Both steps and the shift equal the resolution, and rowDivisor is
         // half of it: 1 here, 2 for resolution 4.
         g.secondFieldOffset = 0, g.bottomRows = 0, g.rowStep = 2, g.sampleStep = 2, g.rowDivisor = 1,
         g.rowOffsetShift = 2, g.lastPass = 1;
       })},
      {1, 16, 4, 1, with([](Geometry& g) {
         g.secondFieldOffset = 0, g.bottomRows = 0, g.rowStep = 4, g.sampleStep = 4, g.rowDivisor = 2,
         g.rowOffsetShift = 4, g.lastPass = 1;
       })},
      {1, 32, 1, 1, with([](Geometry& g) { g.secondFieldOffset = 0, g.parityOffset = 1, g.rowDivisor = 1; })},
      {1, 1024, 2, 1, with([](Geometry& g) {
         // The same geometry as order 512 above plus blockRowOffsetFlag, which is how orders 32
         // and 1024 differ from 16 and 512 at reduced resolution in field mode.
         g.secondFieldOffset = 0, g.bottomRows = 0, g.rowStep = 2, g.sampleStep = 2, g.rowDivisor = 1,
         g.rowOffsetShift = 2, g.lastPass = 1, g.blockRowOffsetFlag = 1;
       })},
      {1, 32, 4, 0, with([](Geometry& g) {
         g.secondFieldOffset = 0, g.bottomRows = 0, g.rowStep = 4, g.sampleStep = 4, g.rowDivisor = 2,
         g.rowOffsetShift = 4, g.lastPass = 1, g.blockRowOffsetFlag = 1;
       })},
      {1, 3, 1, 1, d},
      // Frame mode.
      {0, 2, 1, 1, with([](Geometry& g) { g.secondFieldOffset = 0, g.rowDivisor = 1; })},
      {0, 2, 1, 0, with([](Geometry& g) { g.secondFieldOffset = 0, g.rowDivisor = 1, g.destLineStep = 2; })},
      {0, 128, 1, 1, with([&](Geometry& g) { g.secondFieldOffset = G; })},
      {0, 4, 1, 2, with([&](Geometry& g) { g.secondFieldOffset = G; })},
      {0, 4, 1, 0, with([](Geometry& g) { g.secondFieldOffset = 0, g.parityOffset = 1, g.rowDivisor = 1; })},
      {0, 8, 1, 1, with([&](Geometry& g) { g.secondFieldOffset = G, g.parityOffset = 1; })},
      {0, 8, 1, 2, with([](Geometry& g) { g.secondFieldOffset = 0, g.parityOffset = 1, g.rowDivisor = 1; })},
      {0, 16, 1, 1, with([](Geometry& g) { g.secondFieldOffset = 0, g.rowStep = 2; })},
      {0, 32, 1, 1, with([](Geometry& g) { g.secondFieldOffset = 0, g.rowStep = 2, g.firstRow = 1; })},
      {0, 1024, 1, 0, with([](Geometry& g) { g.secondFieldOffset = 0, g.parityOffset = 1, g.rowDivisor = 1; })},
      {0, 512, 2, 1, with([](Geometry& g) {
         // Frame mode keeps all 8 bottom rows. With separateFields 1 the divisor equals the
         // resolution and lastPass stays 0; with separateFields 0, in the next row, the divisor is
         // halved and lastPass becomes 1.
         g.secondFieldOffset = 0, g.rowStep = 2, g.sampleStep = 2, g.rowDivisor = 2, g.rowOffsetShift = 2;
       })},
      {0, 32, 2, 0, with([](Geometry& g) {
         g.secondFieldOffset = 0, g.rowStep = 2, g.sampleStep = 2, g.rowDivisor = 1, g.rowOffsetShift = 2,
         g.lastPass = 1;
       })},
      {0, 16, 4, 1, with([](Geometry& g) {
         g.secondFieldOffset = 0, g.rowStep = 4, g.sampleStep = 4, g.rowDivisor = 4, g.rowOffsetShift = 4;
       })},
      {0, 1024, 4, 0, with([](Geometry& g) {
         g.secondFieldOffset = 0, g.rowStep = 4, g.sampleStep = 4, g.rowDivisor = 2, g.rowOffsetShift = 4,
         g.lastPass = 1;
       })},
      {0, 2048, 1, 1, d},
      {0, 0, 2, 0, d},
  };
  for (const Case& c : cases) {
    for (u32 layout : {4u, 1u, 8u, 2u}) {
      // A new object for each combination, so no geometry from an earlier row can hide a member
      // that ComputeLayout fails to set.
      CDCTOutputFormatter f;
      f.rowBytes = 1440;
      f.height = 480;
      f.width = 720;
      f.fieldGap = 64;
      f.samplesPerPixel = 2;
      f.bufferFieldOrder = c.order;
      f.resolution = c.resolution;
      f.separateFields = c.separateFields;
      f.blockLayout = layout;
      MacroblockFormatParams p;
      p.fieldMode = c.fieldMode;
      EXPECT_EQ(f.ComputeLayout(&p, 1), 0);
      Geometry want = c.want;
      // Layouts 8 and 2 have no bottom rows whatever the order and resolution, so the table lists
      // values for layouts 4 and 1 and this line adjusts the rest.
      if (layout == 8 || layout == 2) want.bottomRows = 0;
      EXPECT_EQ(Read(f), want) << "fieldMode " << c.fieldMode << " order " << c.order << " resolution " << c.resolution
                               << " separateFields " << c.separateFields << " layout " << layout;
      // A non-zero rowBytes decides the line size, so it stays 1440 in the rows with resolution 2
      // and 4 as well.
      EXPECT_EQ(f.lineBytes, 1440u);
    }
  }
}

TEST(OutputFormatterBase, ComputeLayoutLineAndMacroblockSizes) {
  CDCTOutputFormatter f;
  MacroblockFormatParams p;
  f.width = 720;
  f.height = 480;
  f.samplesPerPixel = 2;
  f.resolution = 2;
  // With rowBytes still 0 the line comes from the width: 720 * 2 samples / resolution 2 = 720, and
  // a macroblock is 16 * 2 / 2 = 16 samples. The sample size of 2 passed here does not enter into
  // it.
  f.ComputeLayout(&p, 2);
  EXPECT_EQ(f.lineBytes, 720u);
  EXPECT_EQ(f.macroblockSamples, 16u);
  f.resolution = 4;
  f.ComputeLayout(&p, 1);
  EXPECT_EQ(f.lineBytes, 360u);
  EXPECT_EQ(f.macroblockSamples, 8u);
  f.resolution = 1;
  f.ComputeLayout(&p, 1);
  EXPECT_EQ(f.lineBytes, 1440u);
  EXPECT_EQ(f.macroblockSamples, 32u);
  // rowBytes given: divided by the sample size whatever the width.
  f.rowBytes = 1440;
  // An impossible width for this row size, to show that it is ignored once rowBytes is set: 1440 /
  // 2 = 720.
  f.width = 9999;
  f.ComputeLayout(&p, 2);
  EXPECT_EQ(f.lineBytes, 720u);
  f.ComputeLayout(&p, 4);
  EXPECT_EQ(f.lineBytes, 360u);
  // The 2-bit plane makes each field region 1.25 lines per line.
  f.ComputeLayout(&p, 1);
  p.lowBitPlane = 1;
  f.bufferFieldOrder = 4;
  f.separateFields = 1;
  f.fieldGap = 0;
  f.ComputeLayout(&p, 1);
  // 1440 * 5 / 4 = 1800 per line, over the 240 lines of one field.
  EXPECT_EQ(f.secondFieldOffset, 240u * 1800u);
  // The gap is counted in samples.
  f.fieldGap = 100;
  p.lowBitPlane = 0;
  f.ComputeLayout(&p, 2);
  // The 100-byte gap is 50 samples of two bytes, and the line is 1440 / 2 = 720 samples, so both
  // parts of the offset use the same unit.
  EXPECT_EQ(f.secondFieldOffset, 240u * 720u + 50u);
}

}  // namespace
