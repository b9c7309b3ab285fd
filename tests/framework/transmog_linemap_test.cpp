/*
 * Checks how CLMTransmogrifier places decoded rows in a host raster, and how it gathers host rows
 * for encoding. For a decode, a Rig configures the transmogrifier, supplies a host buffer and asks
 * for the codec's input side. It then writes numbered rows where the engine is pointed and runs
 * the output transform. Each host block is compared with a list of black and coded runs. The order
 * matters: the first transform decides whether the engine writes into the host's buffer or into
 * the work buffer, and the second completes the picture from there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/LMTransmogrifier.h"
#include "tests/framework/TransmogTestRig.h"

using namespace transmogtest;

namespace {

// One configuration of the line-mapping transmogrifier and the host rows it
// must produce. Coded rows are numbered as the engine writes them: field 1
// (or the first block) from 0, the next block after it.
struct LineMapCase {
  const char* name;
  Formats f;
  // Decides what the blanking rows show when coded rows reach them. In the 256-line case komTrue
  // starts block A at coded row 9, while komFalse gives 5 black rows and then coded row 14.
  _komBool flagA;
  int engineBlocks, engineRows;  // what the engine writes
  int hostBlocks, hostRows;      // host blocks and rows per block
  // Runs from the top of each host block down; they add up to hostRows, as 5 + 480 + 1 = 486.
  // Coded takes a row count and the first coded row. blockB stays empty when there is one host
  // block.
  std::vector<Run> blockA, blockB;
};

// H counts the lines of one coded field when NF is 2 and of the whole frame when NF is 1, so 240
// with two fields and 480 with one describe the same picture height.
Formats Raster(u32 standard, u32 res, u32 order, u32 geometry, u32 H, u32 NF, u32 fal, u32 sfal) {
  Formats f;
  f.signalStandard = f.compressedStandard = standard;
  f.resolution = res;
  f.fieldOrder = order;
  f.geometry = geometry;
  f.storedHeight = H;
  f.numFields = NF;
  f.firstActiveLine = fal;
  f.secondFieldFirstActiveLine = sfal;
  // A one-field format here is a progressive frame, its lines frame lines.
  f.frameLayout = NF == 1 ? 1 : 2;
  return f;
}

// The 525-line rasters: 243 lines per field, 5 blanking lines, first active
// lines 21 and 283 (41 for the frame orders); 625: 288, 8, 23 and 336.
const std::vector<LineMapCase>& Cases() {
  static const std::vector<LineMapCase> cases = {
      {"525 interleaved, direct",
       Raster(2, 1, 2, 1, 240, 2, 23, 286),
       komTrue,
       1,
       480,
       1,
       486,
       {Black(5), Coded(480, 0), Black(1)},
       {}},
      {"525 separated fields 4, direct, blanking",
       Raster(2, 1, 4, 2, 240, 2, 23, 286),
       komTrue,
       2,
       240,
       2,
       248,
       {Black(7), Coded(240, 0), Black(1)},
       {Black(8), Coded(240, 240)}},
      {"525 separated fields 8, direct",
       Raster(2, 1, 8, 1, 240, 2, 23, 286),
       komTrue,
       2,
       240,
       2,
       243,
       {Black(3), Coded(240, 0)},
       {Black(2), Coded(240, 240), Black(1)}},
      {"625 interleaved, no black", Raster(8, 1, 1, 1, 288, 2, 23, 336), komTrue, 1, 576, 1, 576, {Coded(576, 0)}, {}},
      {"256 lines into separated fields, cropping, blanking copied",
       Raster(2, 1, 4, 2, 256, 2, 7, 270),
       komTrue,
       1,
       512,
       2,
       248,
       {Coded(247, 9), Black(1)},
       {Coded(248, 256 + 8)}},
      {"256 lines into separated fields, cropping, blanking black",
       Raster(2, 1, 4, 2, 256, 2, 7, 270),
       komFalse,
       1,
       512,
       2,
       248,
       {Black(5), Coded(242, 14), Black(1)},
       {Black(5), Coded(243, 256 + 13)}},
      {"260 lines: the second field read from its own first row",
       Raster(2, 1, 4, 2, 260, 2, 7, 270),
       komTrue,
       1,
       520,
       2,
       248,
       {Coded(248, 9)},
       {Coded(248, 260 + 8)}},
      {"interleaved frame, cropping, blanking copied",
       Raster(2, 1, 2, 2, 256, 2, 7, 270),
       komTrue,
       1,
       512,
       1,
       496,
       {Coded(495, 17), Black(1)},
       {}},
      {"frame order 64, direct",
       Raster(2, 1, 64, 1, 480, 1, 43, 0),
       komTrue,
       1,
       480,
       1,
       486,
       {Black(2), Coded(480, 0), Black(4)},
       {}},
      {"frame in two blocks 128, direct",
       Raster(2, 1, 128, 2, 480, 1, 43, 0),
       komTrue,
       2,
       240,
       2,
       248,
       {Black(6), Coded(240, 0), Black(2)},
       {Black(6), Coded(240, 240), Black(2)}},
      {"frame in two blocks 256, direct",
       Raster(2, 1, 256, 1, 480, 1, 43, 0),
       komTrue,
       2,
       240,
       2,
       243,
       {Black(1), Coded(240, 0), Black(2)},
       {Black(1), Coded(240, 240), Black(2)}},
      {"frame in two blocks 128, cropping",
       Raster(2, 1, 128, 2, 512, 1, 31, 0),
       komTrue,
       1,
       512,
       2,
       248,
       {Coded(248, 0)},
       {Coded(248, 256)}},
      {"one block 16, direct",
       Raster(2, 1, 16, 1, 240, 2, 23, 286),
       komTrue,
       1,
       240,
       1,
       243,
       {Black(2), Coded(240, 0), Black(1)},
       {}},
      {"one block 32, direct",
       Raster(2, 1, 32, 1, 240, 2, 23, 286),
       komTrue,
       1,
       240,
       1,
       243,
       {Black(3), Coded(240, 0)},
       {}},
      {"one block 16, cropping",
       Raster(2, 1, 16, 2, 256, 2, 7, 270),
       komFalse,
       1,
       256,
       1,
       248,
       {Black(5), Coded(242, 14), Black(1)},
       {}},
      {"one block 512, direct",
       Raster(2, 1, 512, 1, 480, 1, 43, 0),
       komTrue,
       1,
       240,
       1,
       243,
       {Black(1), Coded(240, 0), Black(2)},
       {}},
      {"half-resolution field 16, direct",
       Raster(2, 2, 16, 1, 240, 2, 23, 286),
       komTrue,
       1,
       240,
       1,
       243,
       {Black(2), Coded(240, 0), Black(1)},
       {}},
      {"half-resolution field 32, cropping",
       Raster(2, 2, 32, 2, 256, 2, 7, 270),
       komTrue,
       1,
       256,
       1,
       248,
       {Coded(248, 8)},
       {}},
      {"half-resolution frame 512, direct",
       Raster(2, 2, 512, 1, 480, 1, 43, 0),
       komTrue,
       1,
       240,
       1,
       243,
       {Black(1), Coded(240, 0), Black(2)},
       {}},
      {"half-resolution frame 512, cropping",
       Raster(2, 2, 512, 2, 480, 1, 30, 0),
       komTrue,
       1,
       240,
       1,
       248,
       {Coded(239, 1), Black(9)},
       {}},
      {"half-resolution frame 1024, cropping",
       Raster(2, 2, 1024, 2, 480, 1, 30, 0),
       komTrue,
       1,
       240,
       1,
       248,
       {Coded(240, 0), Black(8)},
       {}},
      {"quarter resolution 16, direct",
       Raster(2, 4, 16, 2, 240, 2, 23, 286),
       komTrue,
       1,
       120,
       1,
       125,
       {Black(5), Coded(120, 0)},
       {}},
      {"quarter resolution 32, cropping",
       Raster(2, 4, 32, 2, 256, 2, 7, 270),
       komTrue,
       1,
       128,
       1,
       125,
       {Coded(125, 2)},
       {}},
      {"quarter resolution 512, cropping",
       Raster(2, 4, 512, 2, 480, 1, 31, 0),
       komTrue,
       1,
       120,
       1,
       125,
       {Black(5), Coded(117, 3), Black(3)},
       {}},
      {"quarter resolution 1024, cropping",
       Raster(2, 4, 1024, 2, 480, 1, 31, 0),
       komTrue,
       1,
       120,
       1,
       125,
       {Black(5), Coded(118, 2), Black(2)},
       {}},
  };
  return cases;
}

// Gives 720, 360 and 180 pixels for resolutions 1, 2 and 4; resolution must not be zero.
u32 Width(const Formats& f) { return 720 / f.resolution; }

// Runs a case on a host raster of rows of rowBytes with the given gap and
// checks every host row.
void RunCase(const LineMapCase& c, u32 rowBytes, u32 gap) {
  const std::string where =
      std::string(c.name) + " (row bytes " + std::to_string(rowBytes) + ", gap " + std::to_string(gap) + ")";
  Rig rig;
  CLMTransmogrifier t;
  // A failed ASSERT leaves RunCase and not the calling test, so the remaining cases still run. The
  // where text tells which case and pitch failed.
  ASSERT_EQ(rig.Configure(t, c.f), RVCODEC_SUCCESSFUL) << where;
  const u64 blockBytes = static_cast<u64>(c.hostRows) * rowBytes;
  // The gap lies between blocks and not after the last one, so a one-block raster adds none.
  rig.MakeHostBuffer(rowBytes, gap, blockBytes * c.hostBlocks + (c.hostBlocks - 1) * gap, c.flagA);
  ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL) << where;
  // Two bytes a pixel, without the padding: the comparison covers the picture part of each row,
  // whatever the pitch.
  const u32 visible = Width(c.f) * 2;
  // The engine's rows must be in place before the output transform, which has to work from them
  // when the picture went into the work buffer.
  EXPECT_EQ(rig.EngineWrites(t, c.engineBlocks, c.engineRows, visible), 0) << where << ": engine rows outside";
  ASSERT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL) << where;
  rig.ExpectBlock(0, visible, c.blockA, where + ", block A");
  // Block B starts a whole block plus the gap further on, counted in bytes because the gap need
  // not be a whole number of rows.
  if (c.hostBlocks == 2) rig.ExpectBlock(blockBytes + gap, visible, c.blockB, where + ", block B");
  EXPECT_TRUE(GuardsIntact(rig.Buffer())) << where;
}

TEST(TransmogLineMap, EveryCaseLaysTheCodedRowsWhereTheyBelong) {
  for (const LineMapCase& c : Cases()) RunCase(c, Width(c.f) * 2, 0);
}

// A host with padded rows and a field gap: the engine gets the host's
// pitch, the work buffer holds rows of that pitch, the second block starts
// after the gap.
TEST(TransmogLineMap, PaddedRowsAndFieldGap) {
  for (const LineMapCase& c : Cases()) {
    // At full width a row is 1440 + 64 = 1504 bytes and the gap 3 * 1504 + 16 = 4528. The odd 16
    // bytes would expose a map that counted the gap in rows.
    const u32 rowBytes = Width(c.f) * 2 + 64;
    RunCase(c, rowBytes, c.hostBlocks == 2 ? 3 * rowBytes + 16 : 0);
  }
}

// Host buffers smaller than the raster, and offsets that place the picture
// outside it: every write stays inside the host's buffer.
TEST(TransmogLineMap, ShortBuffersAndStrayOffsetsStayInside) {
  // The added cases leave their runs empty because no row contents are compared here, just the
  // result codes, the engine's bounds and the guards.
  std::vector<LineMapCase> hostile = Cases();
  hostile.push_back(
      {"first line far above the raster", Raster(2, 1, 4, 2, 240, 2, 0, 0), komTrue, 1, 480, 2, 248, {}, {}});
  hostile.push_back({"one block, picture taller than the raster",
                     Raster(2, 1, 512, 1, 600, 1, 45, 0),
                     komTrue,
                     1,
                     300,
                     1,
                     243,
                     {},
                     {}});
  for (const LineMapCase& c : hostile) {
    // Divisor 1 is the full raster and 3 a buffer holding a third of it, so even cases that would
    // go straight to the host must cope with too little room.
    for (u64 divisor : {1u, 3u}) {
      Rig rig;
      CLMTransmogrifier t;
      ASSERT_EQ(rig.Configure(t, c.f), RVCODEC_SUCCESSFUL) << c.name;
      const u32 rowBytes = Width(c.f) * 2;
      const u64 full = static_cast<u64>(c.hostRows) * rowBytes * c.hostBlocks;
      rig.MakeHostBuffer(rowBytes, 0, full / divisor, c.flagA);
      EXPECT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
      // The engine's whole picture lies inside the buffer it is pointed at.
      EXPECT_EQ(rig.EngineWrites(t, c.engineBlocks, c.engineRows, rowBytes), 0) << c.name << " at 1/" << divisor;
      EXPECT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(rig.Buffer())) << c.name << " at 1/" << divisor;
    }
  }
}

// A format numbered by field (two coded fields, or the one-field layout of
// the narrow types) in a frame order, where the second field's first line
// would count fully into the offset and the frame raster's first active
// line is a frame line: refused with the field-order error, at every
// resolution and geometry. The stored raster passes it through.
TEST(TransmogLineMap, FieldNumberedFormatsAreRefusedTheFrameOrders) {
  for (u32 res : {1u, 2u, 4u})
    for (u32 order : {64u, 128u, 256u, 512u, 1024u}) {
      // At half and quarter resolution the loop tries orders 512 and 1024 alone.
      if (res != 1 && order != 512 && order != 1024) continue;
      for (u32 geometry : {1u, 2u})
        for (u32 layout : {2u, 4u}) {
          // Layout 2 is two coded fields with both first lines given; layout 4 is a single field,
          // so its second first line is 0.
          Formats f = Raster(2, res, order, geometry, 240, layout == 2 ? 2 : 1, 23, layout == 2 ? 286 : 0);
          // Overrides what Raster chose: for one field it sets layout 1, a progressive frame, and
          // those are accepted in the frame orders by the cases above.
          f.frameLayout = layout;
          Rig rig;
          CLMTransmogrifier t;
          EXPECT_EQ(rig.Configure(t, f), RVCODEC_ERROR_INVALID_FIELD_ORDER)
              << "resolution " << res << " order " << order << " geometry " << geometry << " layout " << layout;
        }
      // Geometry 4 does no line mapping, so the same two-field numbering that is refused above
      // does no harm here.
      Formats stored = Raster(2, res, order, 4, 240, 2, 23, 286);
      Rig rig;
      CLMTransmogrifier t;
      EXPECT_EQ(rig.Configure(t, stored), RVCODEC_SUCCESSFUL) << "stored, order " << order;
    }
}

TEST(TransmogLineMap, WhatTheEngineIsTold) {
  // The worked example: field gap of the host plus 9 rows, field 1 from
  // row 7 of block A.
  {
    Rig rig;
    CLMTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, Raster(2, 1, 4, 2, 240, 2, 23, 286)), RVCODEC_SUCCESSFUL);
    rig.MakeHostBuffer(1440, 100, 2 * 248 * 1440 + 100);
    t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    const Rig::CodecSide s = rig.ReadCodecSide();
    // Five blanking rows plus 23 - 21 = 2 rows of offset.
    EXPECT_EQ(s.buffer, rig.Buffer().data() + 7 * 1440);
    EXPECT_EQ(s.rowBytes, 1440u);
    // From the end of field 1 to the start of field 2 lie one black row of block A, the host's 100
    // bytes and the 8 black rows of block B: 100 + 9 * 1440 = 13060 bytes.
    EXPECT_EQ(s.gap, 100u + 9 * 1440);
  }
  // 625 lines, both offsets 0: straight into the host's buffer.
  {
    Rig rig;
    CLMTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, Raster(8, 1, 1, 1, 288, 2, 23, 336)), RVCODEC_SUCCESSFUL);
    rig.MakeHostBuffer(1440, 0, 576 * 1440);
    t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    EXPECT_EQ(rig.ReadCodecSide().buffer, rig.Buffer().data());
    // The engine is told the whole raster, 2 * 288 rows of 1440 bytes.
    EXPECT_EQ(rig.ReadCodecSide().size, 576u * 1440);
  }
  // Cropping: the work buffer, at the host's pitch when that is larger;
  // 352-wide single-field formats keep their own pitch.
  {
    Rig rig;
    CLMTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, Raster(2, 1, 4, 2, 256, 2, 7, 270)), RVCODEC_SUCCESSFUL);
    rig.MakeHostBuffer(1600, 0, 2 * 248 * 1600);
    t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    const Rig::CodecSide s = rig.ReadCodecSide();
    EXPECT_EQ(s.buffer, t.workBuffer);
    EXPECT_EQ(s.rowBytes, 1600u);
    EXPECT_EQ(s.gap, 0u);
    // The buffer may be larger than needed, but the size told to the engine is exactly the
    // picture: 2 * 256 rows at the host's pitch of 1600, not at the 1440 bytes the pixels take.
    EXPECT_GE(t.workBufferSize, 512u * 1600);
    EXPECT_EQ(s.size, 512u * 1600);
  }
  {
    Rig rig;
    CLMTransmogrifier t;
    Formats f = Raster(2, 1, 16, 1, 256, 1, 7, 0);
    // Set after Raster and before Configure; 352 pixels at 2 bytes give the 704 expected below,
    // although the host's rows are 1440 bytes.
    f.storedWidth = 352;
    ASSERT_EQ(rig.Configure(t, f), RVCODEC_SUCCESSFUL);
    rig.MakeHostBuffer(1440, 0, 243 * 1440);
    t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    EXPECT_EQ(rig.ReadCodecSide().rowBytes, 704u);
  }
}

// A host pitch wider than the work buffer was made for, when the buffer
// cannot grow: the engine gets no buffer (the decode is refused) rather
// than the wide pitch over the small buffer; once memory is back it grows.
TEST(TransmogLineMap, AWorkBufferThatCannotGrowIsNotHandedOut) {
  struct Case {
    const char* name;
    Formats f;
    u64 hostBytes;  // short of the raster for the direct case: it falls back to the work buffer
  };
  const Case cases[] = {
      {"cropped into the work buffer", Raster(2, 1, 4, 2, 256, 2, 7, 270), 2 * 248 * 1600},
      {"direct case that does not fit the host", Raster(8, 1, 1, 1, 288, 2, 23, 336), 100 * 1600},
  };
  for (const Case& c : cases) {
    Rig rig;
    CLMTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, c.f), RVCODEC_SUCCESSFUL) << c.name;
    rig.MakeHostBuffer(1600, 0, c.hostBytes);
    {
      // Memory requests fail for as long as this object lives, so the braces end the shortage
      // before the second attempt. The transform still reports success; the missing buffer and the
      // zero size below carry the refusal.
      NoBufferMemory failing;
      EXPECT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL) << c.name;
    }
    EXPECT_EQ(rig.ReadCodecSide().buffer, nullptr) << c.name;
    EXPECT_EQ(rig.ReadCodecSide().size, 0u) << c.name;
    // Same rig and same transmogrifier: a failed growth must leave nothing behind that stops a
    // later call from succeeding.
    t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    const Rig::CodecSide s = rig.ReadCodecSide();
    EXPECT_EQ(s.buffer, t.workBuffer) << c.name;
    EXPECT_EQ(s.rowBytes, 1600u) << c.name;
    // Writes both fields as one run of rows, 512 or 576 of them, to show that the grown buffer
    // holds the full picture at the wider pitch.
    EXPECT_EQ(rig.EngineWrites(t, 1, static_cast<int>(2 * c.f.storedHeight), 1440), 0) << c.name;
  }
}

TEST(TransmogLineMap, SetDataFormatsRefusals) {
  struct Case {
    const char* name;
    Formats f;
    RVResult result;
    // Whether a work buffer exists after Configure. The refusals on standard 1024 leave one
    // allocated, while those on standard 2 do not, so a non-null buffer does not mean the formats
    // were accepted.
    bool workBuffer;
  };
  // Field order 4 at resolution 2 has no entry for this standard; on standard 1024 the same pair
  // is reported as a wrong field order instead.
  Formats noRow = Raster(2, 2, 4, 1, 240, 2, 23, 286);
  Formats mismatch = Raster(2, 1, 4, 1, 240, 2, 23, 286);
  mismatch.compressedStandard = 8;
  Formats geometry3 = Raster(2, 1, 4, 3, 240, 2, 23, 286);
  Formats arbitraryBlanking = Raster(1024, 1, 4, 2, 240, 2, 23, 286);
  Formats arbitraryResolution = Raster(1024, 3, 4, 1, 240, 2, 23, 286);
  Formats arbitraryOrder = Raster(1024, 2, 4, 1, 240, 2, 23, 286);
  Formats geometry4 = Raster(2, 1, 4, 4, 240, 2, 23, 286);
  const Case cases[] = {
      {"no raster row", noRow, RVCODEC_ERROR_RASTER_NOT_FOUND, false},
      {"signal standards differ", mismatch, RVCODEC_ERROR_SIGNAL_STANDARD_MISMATCH, false},
      {"geometry 3", geometry3, RVCODEC_ERROR_INVALID_RASTER_GEOMETRY, false},
      {"blanking on an arbitrary raster", arbitraryBlanking, RVCODEC_ERROR_INVALID_RASTER_GEOMETRY, true},
      {"arbitrary raster at resolution 3", arbitraryResolution, RVCODEC_ERROR_INVALID_RESOLUTION, true},
      {"arbitrary raster, field order 4 at half resolution", arbitraryOrder, RVCODEC_ERROR_INVALID_FIELD_ORDER, true},
      {"geometry 4 passes through", geometry4, RVCODEC_SUCCESSFUL, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    CLMTransmogrifier t;
    EXPECT_EQ(rig.Configure(t, c.f), c.result) << c.name;
    EXPECT_EQ(t.workBuffer != nullptr, c.workBuffer) << c.name;
    EXPECT_EQ(t.blankingLines, 0u) << c.name;
    if (c.result == RVCODEC_SUCCESSFUL) {
      EXPECT_EQ(t.lineMapParams, CLMTransmogrifier::kPassThrough.params);
      // One row with an odd gap of 7 bytes: the buffer and the gap must reach the engine
      // unchanged, since passing through adds no offset and rounds nothing.
      rig.MakeHostBuffer(1440, 7, 1440);
      t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
      EXPECT_EQ(rig.ReadCodecSide().buffer, rig.Buffer().data());
      EXPECT_EQ(rig.ReadCodecSide().gap, 7u);
      EXPECT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL);
    } else {
      // A refusal leaves no transform set, so a caller that ignores the error and decodes anyway
      // gets a failure code and no half-configured map runs.
      EXPECT_EQ(t.lineMapTransform, nullptr) << c.name;
      EXPECT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_ERROR_TRANSFORM_FAILED);
    }
  }
}

TEST(TransmogLineMap, FailingTransformAnswers41) {
  CLMTransmogrifier t;
  // No formats have been set, so there is no transform to run, and the null arguments do not
  // change the answer.
  EXPECT_EQ(t.TransformCodecOutputToUncompressed(nullptr, nullptr), RVCODEC_ERROR_TRANSFORM_FAILED);
  // Stands in for a map that fails midway: the exception is caught inside the call and comes out
  // as the same error code as a missing transform.
  t.lineMapTransform = [](CLMTransmogrifier*) { throw std::runtime_error("fault"); };
  EXPECT_EQ(t.TransformCodecOutputToUncompressed(nullptr, nullptr), RVCODEC_ERROR_TRANSFORM_FAILED);
}

}  // namespace

namespace {

// Encoding: the parameter functions fill the work picture from the host's
// raster before the engine reads it, the mirror image of the decode maps.
TEST(TransmogLineMap, EncodeFillsTheWorkPictureFromTheHost) {
  struct Case {
    const char* name;
    Formats f;
    int hostBlocks, hostRows;
    // Bytes in front of each host block's rows, a quarter of the row bytes: 1440 * 243 / 4 =
    // 87480. The work picture has 240 rows to a block, so its own plane is 86400 bytes; the
    // formats without planes use 0.
    u32 planeBytes;  // per host block, type 64
    int workBlocks, workRows;
    u32 workPlane;  // per work block
    // Runs over the work blocks, with Coded now naming host rows. The crop that reads coded row 9
    // into host row 0 on decode puts 9 black rows ahead of host row 0 here, and 9 + 247 fills the
    // 256 rows. Direct cases skip host rows instead: 2 in block A and 3 in block B.
    std::vector<transmogtest::Run> blockA, blockB;
  };
  Formats type64 = Raster(2, 1, 4, 1, 240, 2, 23, 286);
  type64.componentType = 64;
  const Case cases[] = {
      {"separated fields, cropping",
       Raster(2, 1, 4, 2, 256, 2, 7, 270),
       2,
       248,
       0,
       2,
       256,
       0,
       {Black(9), Coded(247, 0)},
       {Black(8), Coded(248, 1000)}},
      {"interleaved frame, cropping",
       Raster(2, 1, 2, 2, 256, 2, 7, 270),
       1,
       496,
       0,
       1,
       512,
       0,
       {Black(17), Coded(495, 0)},
       {}},
      {"frame in two blocks, cropping",
       Raster(2, 1, 128, 2, 512, 1, 31, 0),
       2,
       248,
       0,
       2,
       256,
       0,
       {Coded(248, 0), Black(8)},
       {Coded(248, 1000), Black(8)}},
      {"separated fields with planes, direct",
       type64,
       2,
       243,
       360 * 2 * 243 / 2,
       2,
       240,
       2 * 240 * 360 / 2,
       {Coded(240, 2)},
       {Coded(240, 1003)}},
  };
  for (const Case& c : cases) {
    Rig rig;
    CLMTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, c.f, 1), RVCODEC_SUCCESSFUL) << c.name;
    // The gap exists on the host's side; the work blocks checked below follow each other without
    // one.
    const u32 rb = 1440, gap = 2 * rb;
    const u64 block = c.planeBytes + static_cast<u64>(c.hostRows) * rb;
    rig.MakeHostBuffer(rb, gap, block * c.hostBlocks + (c.hostBlocks - 1) * gap);
    for (int b = 0; b < c.hostBlocks; ++b) {
      u8* start = rig.Buffer().data() + b * (block + gap);
      std::memset(start, 0x77, c.planeBytes);
      // Rows of the second block are numbered from 1000, so a row taken from the wrong block shows
      // up in the comparison: Coded(240, 1003) starts at row 3 of block B.
      for (int r = 0; r < c.hostRows; ++r) rig.WriteCodedRow(start + c.planeBytes + r * rb, rb, b * 1000 + r);
    }
    ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
    const Rig::CodecSide s = rig.ReadCodecSide();
    // Encoding goes through the work buffer in each of these cases, even the direct one, so the
    // host's picture is read and not written.
    ASSERT_EQ(s.buffer, t.workBuffer) << c.name;
    const u64 workBlock = c.workPlane + static_cast<u64>(c.workRows) * s.rowBytes;
    for (int b = 0; b < c.workBlocks; ++b) {
      const u8* start = s.buffer + b * workBlock;
      // Every plane byte must be the host's 0x77. For formats without planes the range is empty
      // and the check passes.
      EXPECT_TRUE(std::all_of(start, start + c.workPlane, [](u8 v) { return v == 0x77; })) << c.name;
      rig.ExpectRows(start + c.workPlane, workBlock - c.workPlane, s.rowBytes, 1440, b == 0 ? c.blockA : c.blockB,
                     std::string(c.name) + ", work block " + std::to_string(b));
    }
    EXPECT_TRUE(GuardsIntact(rig.Buffer()));
  }
}

}  // namespace

namespace {

// The rows the picture does not cover come out in the black of the host's
// pixel format; the rows the engine writes are not touched by the map.
TEST(TransmogLineMap, BlackRowsInEachPixelFormat) {
  struct Case {
    u32 space, order, type;
  } cases[] = {{4, 2, 1024}, {2, 4, 1}, {2, 8, 8}, {8, 1, 4}, {2, 8, 16}};
  for (const Case& c : cases) {
    Formats f = Raster(2, 1, 2, 1, 240, 2, 23, 286);
    f.colorSpace = c.space, f.order = c.order, f.componentType = c.type;
    Rig rig;
    CLMTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, f), RVCODEC_SUCCESSFUL);
    const u32 rb = CTransmogrifier::GetRowBytes(720, c.space, c.type, c.order);
    rig.MakeHostBuffer(rb, 0, 486ull * rb);
    ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
    // No engine rows are written in between, so the picture rows must still hold the host buffer's
    // 0xEE fill.
    ASSERT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL);
    // A plain CTransmogrifier makes the expected black row. Its three format fields must be set
    // before the fill, because they choose the black pattern.
    CTransmogrifier reference;
    reference.colorSpace = c.space, reference.colorComponentOrder = c.order, reference.componentType = c.type;
    // Prefilled like the host buffer, so bytes the fill leaves alone compare equal in both.
    std::vector<u8> black(rb, 0xEE);
    ASSERT_EQ(reference.FillBlackLines(black.data(), 720, 1, static_cast<i32>(rb)), RVCODEC_SUCCESSFUL);
    const std::string where = std::to_string(c.space) + "/" + std::to_string(c.order) + "/" + std::to_string(c.type);
    // The uncovered rows of the 486: five above the 480 coded rows, one below.
    for (int row : {0, 1, 2, 3, 4, 485})
      EXPECT_EQ(std::memcmp(rig.Buffer().data() + row * rb, black.data(), rb), 0) << where << " row " << row;
    // The first, a middle and the last coded row, sampled by their first byte.
    for (int row : {5, 250, 484}) EXPECT_EQ(rig.Buffer()[row * rb], 0xEE) << where << " row " << row;
    EXPECT_TRUE(GuardsIntact(rig.Buffer()));
  }
}

}  // namespace
