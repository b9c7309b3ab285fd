/*
 * Runs CResizingTransmogrifier through a rig that stands in for both host and engine. For
 * decoding, a test configures it, lets the first transform hand out the narrow work picture, has
 * the rig write coded rows there, and lets the second transform widen and place them in the host
 * raster. For encoding, the first transform alone narrows numbered host rows into the work
 * picture. Expected rows are given as runs of black and numbered rows, so wrong placement,
 * cropping or row order shows up by number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ComponentTypeConverter.h"
#include "framework/ResizeLineMap.h"
#include "framework/ResizingTransmogrifier.h"
#include "tests/framework/TransmogTestRig.h"

using namespace transmogtest;

namespace {

// A format coded 352 (or 288) pixels wide, one picture per frame, first
// active line 23, into a raster of the given standard, resolution, field
// order and geometry.
Formats Narrow(u32 standard, u32 res, u32 order, u32 geometry, u32 H, u32 fal = 23, u32 SW = 352) {
  // The caller gets its own copy and changes single fields for special cases, such as two coded
  // fields or another component type.
  Formats f;
  f.signalStandard = f.compressedStandard = standard;
  f.resolution = res;
  f.fieldOrder = order;
  f.geometry = geometry;
  f.vcid = standard == 2 ? 4005 : 4006;
  f.familyName = "MPEG1";
  f.storedWidth = SW;
  f.storedHeight = H;
  f.numFields = 1;
  f.firstActiveLine = fal;
  f.secondFieldFirstActiveLine = 0;
  f.frameLayout = 4;
  return f;
}

// hostBlocks is 2 when the two fields lie one after the other in the host buffer, and 1 for a
// single field or an interleaved frame. The runs in rows have to add up to hostRows.
struct ResizeCase {
  const char* name;
  Formats f;
  int hostBlocks, hostRows;  // per block
  std::vector<Run> rows;     // every block holds the same rows
};

// 525: 243 lines, 5 blanking lines, first active line 21; 625: 288, 8, 23.
const std::vector<ResizeCase>& Cases() {
  // Leading black rows are the coded first line minus the raster's, plus any blanking: 23 - 21 = 2
  // for 525, or 5 + 2 = 7 with blanking, and 7 + 240 + 1 = 248. An interleaved frame doubles this
  // to 14, with each coded row used twice. Quarter resolution takes every second coded row;
  // starting at row 5 it reaches 239 after 118 rows, which leaves 2 black ones.
  static const std::vector<ResizeCase> cases = {
      {"525, field blocks 4 with blanking", Narrow(2, 1, 4, 2, 240), 2, 248, {Black(7), Coded(240, 0), Black(1)}},
      {"525, field blocks 8", Narrow(2, 1, 8, 1, 240), 2, 243, {Black(2), Coded(240, 0), Black(1)}},
      {"525, interleaved frame", Narrow(2, 1, 2, 1, 240), 1, 486, {Black(4), CodedEach(480, 0, 2), Black(2)}},
      {"525, interleaved frame with blanking",
       Narrow(2, 1, 2, 2, 240),
       1,
       496,
       {Black(14), CodedEach(480, 0, 2), Black(2)}},
      {"625, interleaved frame", Narrow(8, 1, 1, 1, 288), 1, 576, {CodedEach(576, 0, 2)}},
      {"525, one field block, cropping member", Narrow(2, 1, 16, 1, 240), 1, 243, {Black(2), Coded(240, 0), Black(1)}},
      {"525, field blocks 4, 288 wide", Narrow(2, 1, 4, 1, 240, 23, 288), 2, 243, {Black(2), Coded(240, 0), Black(1)}},
      {"525 half resolution, direct", Narrow(2, 2, 16, 2, 240), 1, 248, {Black(7), Coded(240, 0), Black(1)}},
      {"525 half resolution, cropping", Narrow(2, 2, 16, 1, 240, 20), 1, 243, {Black(3), Coded(240, 0)}},
      {"625 half resolution, 288 wide", Narrow(8, 2, 16, 1, 288, 23, 288), 1, 288, {Coded(288, 0)}},
      {"525 quarter resolution", Narrow(2, 4, 16, 1, 240), 1, 120, {CodedEach(120, 0, 1, 2)}},
      {"625 quarter resolution with blanking", Narrow(8, 4, 32, 2, 288), 1, 152, {Black(8), CodedEach(144, 0, 1, 2)}},
      {"525 quarter resolution, 288 wide, skip past the picture",
       Narrow(2, 4, 16, 1, 240, 23, 288),
       1,
       120,
       {CodedEach(118, 5, 1, 2), Black(2)}},
  };
  return cases;
}

// Resolutions 1, 2 and 4 give 720, 360 and 180 pixels.
u32 Width(const Formats& f) { return 720 / f.resolution; }

void RunCase(const ResizeCase& c, u32 rowBytes, u32 gap) {
  const std::string where =
      std::string(c.name) + " (row bytes " + std::to_string(rowBytes) + ", gap " + std::to_string(gap) + ")";
  Rig rig;
  // With every component constant along a row, the horizontal filter returns the same values, so a
  // widened row can still be recognised by its coded row number.
  rig.UseConstantStreams();
  CResizingTransmogrifier t;
  ASSERT_EQ(rig.Configure(t, c.f), RVCODEC_SUCCESSFUL) << where;
  // These cases deliver 8-bit rows straight to the host, so no conversion buffer should come into
  // play.
  EXPECT_EQ(t.convertActive, 0) << where;
  const u64 blockBytes = static_cast<u64>(c.hostRows) * rowBytes;
  // The gap counts only between blocks, not after the last one, so that a write past the final row
  // lands outside the buffer.
  rig.MakeHostBuffer(rowBytes, gap, blockBytes * c.hostBlocks + (c.hostBlocks - 1) * gap);
  ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL) << where;
  const Rig::CodecSide s = rig.ReadCodecSide();
  // The engine has to be given the work buffer at the narrow pitch, 704 bytes for 352 pixels,
  // whatever the host's pitch is.
  EXPECT_EQ(s.buffer, t.workBuffer) << where;
  EXPECT_EQ(s.rowBytes, c.f.storedWidth * 2) << where;
  EXPECT_EQ(s.gap, 0u) << where;
  EXPECT_EQ(s.size, c.f.storedWidth * 2 * c.f.storedHeight) << where;
  // Has to come between the two transforms: the second one reads the rows that are written here.
  EXPECT_EQ(rig.EngineWrites(t, 1, static_cast<int>(c.f.storedHeight), c.f.storedWidth * 2), 0) << where;
  ASSERT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL) << where;
  for (int b = 0; b < c.hostBlocks; ++b)
    rig.ExpectBlock(b * (blockBytes + gap), Width(c.f) * 2, c.rows, where + ", block " + std::to_string(b));
  EXPECT_TRUE(GuardsIntact(rig.Buffer())) << where;
}

TEST(TransmogResize, EveryMapWidensAndPlacesTheCodedRows) {
  for (const ResizeCase& c : Cases()) RunCase(c, Width(c.f) * 2, 0);
}

TEST(TransmogResize, PaddedRowsAndFieldGap) {
  for (const ResizeCase& c : Cases()) {
    const u32 rowBytes = Width(c.f) * 2 + 96;
    // The gap is not a whole number of rows (2 * 1536 + 40 = 3112 bytes at full width), so the
    // second block cannot be found by counting rows. Single-block cases have nowhere to put one.
    RunCase(c, rowBytes, c.hostBlocks == 2 ? 2 * rowBytes + 40 : 0);
  }
}

TEST(TransmogResize, ShortHostBuffersStayInside) {
  for (const ResizeCase& c : Cases()) {
    Rig rig;
    rig.UseConstantStreams();
    CResizingTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, c.f), RVCODEC_SUCCESSFUL);
    const u32 rowBytes = Width(c.f) * 2;
    // A third of the needed size plus 5 bytes ends inside a row. With two blocks of 248 rows of
    // 1440 bytes this is 238085 bytes, or 165 rows and 485 bytes.
    rig.MakeHostBuffer(rowBytes, 0, static_cast<u64>(c.hostRows) * rowBytes * c.hostBlocks / 3 + 5);
    // The results of both transforms are left unchecked on purpose; what counts is that the guards
    // around the host buffer survive.
    t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    EXPECT_EQ(rig.EngineWrites(t, 1, static_cast<int>(c.f.storedHeight), c.f.storedWidth * 2), 0);
    t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host());
    EXPECT_TRUE(GuardsIntact(rig.Buffer())) << c.name;
  }
}

// A padded host pitch the work buffer cannot grow to: no buffer for the
// engine, never the wide pitch over the small buffer.
TEST(TransmogResize, AWorkBufferThatCannotGrowIsNotHandedOut) {
  int refused = 0;
  // Taken by value, because the field count is changed and the shared list has to stay as it is
  // for the other tests.
  for (ResizeCase c : Cases()) {
    c.f.numFields = 2;  // the 352-wide single-field types keep their own pitch
    Rig rig;
    CResizingTransmogrifier t;
    ASSERT_EQ(rig.Configure(t, c.f), RVCODEC_SUCCESSFUL) << c.name;
    const u32 rowBytes = Width(c.f) * 2 + 2048;
    rig.MakeHostBuffer(rowBytes, 0, static_cast<u64>(c.hostRows) * rowBytes * c.hostBlocks);
    {
      // Lives only for this one call, so that configuring and making the host buffer can still
      // allocate.
      NoBufferMemory failing;
      t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec());
    }
    const Rig::CodecSide s = rig.ReadCodecSide();
    // Two outcomes are accepted: no buffer, which has to come with size 0, or a buffer that really
    // holds workRows rows at the narrow pitch.
    if (s.buffer == nullptr) {
      ++refused;
      EXPECT_EQ(s.size, 0u) << c.name;
    } else {
      // The rows the buffer was made for, at the pitch the engine is told.
      EXPECT_EQ(rig.EngineWrites(t, 1, static_cast<int>(t.workRows), c.f.storedWidth * 2), 0) << c.name;
    }
  }
  // Without this the test would also pass if no case ever took the branch without a buffer.
  EXPECT_GT(refused, 0);
}

// The 10-bit samples with 2-bit planes: the maps write 8-bit rows after a
// zero plane in each block.
TEST(TransmogResize, RemainderPlanesAreZero) {
  Rig rig;
  rig.UseConstantStreams();
  CResizingTransmogrifier t;
  Formats f = Narrow(2, 1, 4, 1, 240);
  f.componentType = 64;
  ASSERT_EQ(rig.Configure(t, f), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(t.convertActive, 0);
  const u32 rowBytes = 1440, gap = 64;
  // Two bits for each of the 1440 samples in a row make 360 bytes, so the plane of one 243-row
  // block takes 87480 bytes and the 8-bit rows follow it.
  const u64 plane = 360 * 2 * 243 / 2;
  const u64 block = plane + 243 * rowBytes;
  rig.MakeHostBuffer(rowBytes, gap, 2 * block + gap);
  ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
  // The work picture has the same kind of layout: 704 samples need 176 bytes of 2-bit data per
  // row, or 42240 bytes for 240 rows.
  EXPECT_EQ(rig.EngineWrites(t, 1, 240, 704, 176 * 240), 0);
  ASSERT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL);
  // Each field block has its own plane, so the second one starts after the first block's plane,
  // its rows and the gap.
  for (u64 start : {u64{0}, block + gap}) {
    const u8* p = rig.Buffer().data() + start;
    EXPECT_TRUE(std::all_of(p, p + plane, [](u8 v) { return v == 0; })) << start;
    rig.ExpectBlock(start + plane, 1440, {Black(2), Coded(240, 0), Black(1)}, "type 64");
  }
  EXPECT_TRUE(GuardsIntact(rig.Buffer()));
}

// V210 output: the maps write 8 bits into the conversion buffer, which is
// then converted into the host's raster, padded rows and field gap included.
TEST(TransmogResize, V210OutputThroughTheConversionBuffer) {
  // V210 packs 6 pixels into 16 bytes, so 720 pixels take 1920 bytes; a pitch of 2048 adds 128
  // bytes of padding to each row.
  for (u32 pitch : {1920u, 2048u}) {
    for (u32 gap : {0u, 3 * 2048u + 32}) {
      Rig rig;
      rig.UseConstantStreams();
      CResizingTransmogrifier t;
      Formats f = Narrow(2, 1, 4, 2, 240);
      f.componentType = 1024;
      ASSERT_EQ(rig.Configure(t, f), RVCODEC_SUCCESSFUL);
      EXPECT_EQ(t.convertActive, 1);
      // The conversion buffer holds both blocks as tight 8-bit rows, without the host's padding or
      // gap: 248 * 2 * 1440 = 714240 bytes.
      EXPECT_EQ(t.convertBufferSize, 248u * 2 * 1440);
      const u64 block = 248ull * pitch;
      rig.MakeHostBuffer(pitch, gap, 2 * block + gap);
      ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
      EXPECT_EQ(rig.ReadCodecSide().rowBytes, 704u);
      EXPECT_EQ(rig.EngineWrites(t, 1, 240, 704), 0);
      ASSERT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(rig.Buffer())) << pitch << "/" << gap;
      // Each host line back to 8 bits.
      ComponentTypeConverter back;
      back.SetFormats(1024, 1, 4, 2, 4, 720);
      std::vector<u8> lines(496 * 1440);
      for (u64 r = 0; r < 496; ++r) {
        // Rows from 248 on belong to the second block. Row 250, for example, starts at block + gap
        // + 2 * pitch.
        const u64 at = (r < 248 ? 0 : block + gap) + (r % 248) * pitch;
        ASSERT_EQ(back.Convert(rig.Buffer().data() + at, 1920, lines.data() + r * 1440, 1440, false),
                  RVCODEC_SUCCESSFUL);
      }
      // Run is qualified because the test body is a member of a class derived from testing::Test,
      // whose own Run would be found first.
      const std::vector<transmogtest::Run> rows = {Black(7), Coded(240, 0), Black(1),
                                                   Black(7), Coded(240, 0), Black(1)};
      rig.ExpectRows(lines.data(), lines.size(), 1440, 1440, rows, "V210 " + std::to_string(pitch));
      if (pitch == 2048) {
        // The padding of every row stays the host's.
        EXPECT_EQ(rig.Buffer()[1920], 0xEE);
        EXPECT_EQ(rig.Buffer()[block - 1], 0xEE);
      }
    }
  }
}

TEST(TransmogResize, AFailedMapIsNotConverted) {
  Rig rig;
  CResizingTransmogrifier t;
  Formats f = Narrow(2, 1, 4, 2, 240);
  f.componentType = 16;
  ASSERT_EQ(rig.Configure(t, f), RVCODEC_SUCCESSFUL);
  rig.MakeHostBuffer(2880, 0, 2 * 248 * 2880);
  // Has to succeed first, so that the failure below can come only from the replaced map.
  ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
  // The exception must not leave the transform: it has to turn into an error result, and the host
  // buffer must keep its 0xEE bytes because nothing may be converted after a failed map.
  t.resizeTransform = [](CLMTransmogrifier*) { throw std::runtime_error("fault"); };
  EXPECT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_ERROR_TRANSFORM_FAILED);
  const u8* p = rig.Buffer().data();
  EXPECT_TRUE(std::all_of(p, p + rig.Buffer().bytes(), [](u8 v) { return v == 0xEE; }));
}

TEST(TransmogResize, ConfigurationResults) {
  {
    CResizingTransmogrifier t;
    // Before any configuration the two directions report different errors, and the output
    // direction has to cope with null arguments.
    EXPECT_EQ(t.TransformCodecOutputToUncompressed(nullptr, nullptr), RVCODEC_ERROR_TRANSFORM_FAILED);
    Rig rig;
    rig.MakeHostBuffer(1440, 0, 1440);
    EXPECT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()),
              RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED);
  }
  struct Case {
    const char* name;
    Formats f;
    RVResult result;
  };
  Formats standard32 = Narrow(32, 1, 4, 4, 288);
  // Narrow sets both standards to the same value, so the mismatch has to be made by hand.
  standard32.compressedStandard = 8;
  Formats halfFrameAbove = Narrow(2, 2, 512, 1, 240);  // first active line 41: o1 < 0
  Formats quarterFrameAbove = Narrow(2, 4, 1024, 1, 240);
  Formats twoFields = Narrow(2, 1, 4, 1, 240);
  twoFields.numFields = 2;
  const Case cases[] = {
      {"uncompressed standard 32 with a 625 format", standard32, RVCODEC_ERROR_SIGNAL_STANDARD_MISMATCH},
      {"half-resolution frame above the raster", halfFrameAbove, RVCODEC_ERROR_INVALID_FIELD_ORDER},
      {"quarter-resolution frame above the raster", quarterFrameAbove, RVCODEC_ERROR_INVALID_FIELD_ORDER},
      {"two coded fields: no pair", twoFields, RVCODEC_SUCCESSFUL},
      // A field-numbered picture in a frame order: the frame raster's first
      // active line (41, 45) would crop 18 or 22 coded lines.
      {"525 progressive frame", Narrow(2, 1, 64, 1, 240), RVCODEC_ERROR_INVALID_FIELD_ORDER},
      {"625 frame halves, blanking", Narrow(8, 1, 128, 2, 288), RVCODEC_ERROR_INVALID_FIELD_ORDER},
      {"525 frame halves b", Narrow(2, 1, 256, 1, 240), RVCODEC_ERROR_INVALID_FIELD_ORDER},
      {"625 half frame at full resolution", Narrow(8, 1, 1024, 1, 288), RVCODEC_ERROR_INVALID_FIELD_ORDER},
      {"288 wide, half frame", Narrow(8, 1, 512, 2, 288, 23, 288), RVCODEC_ERROR_INVALID_FIELD_ORDER},
  };
  for (const Case& c : cases) {
    Rig rig;
    CResizingTransmogrifier t;
    EXPECT_EQ(rig.Configure(t, c.f), c.result) << c.name;
    // Also holds for the two-field case: configuring succeeds there, yet no map is chosen, and the
    // transform is refused just as after an error.
    EXPECT_EQ(t.resizeParams, nullptr) << c.name;
    // One row is enough, as the transform has to return before it uses the buffer.
    rig.MakeHostBuffer(1440, 0, 1440);
    EXPECT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()),
              RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED)
        << c.name;
  }
}

TEST(TransmogResize, GeometryFourPassesThrough) {
  Rig rig;
  CResizingTransmogrifier t;
  ASSERT_EQ(rig.Configure(t, Narrow(8, 1, 1, 4, 288)), RVCODEC_SUCCESSFUL);
  // With geometry 4 the engine works directly in the host's memory, so no work buffer may be
  // allocated.
  EXPECT_EQ(t.workBuffer, nullptr);
  EXPECT_EQ(t.convertActive, 0);
  // Row bytes of 0 leave the pitch to be worked out: 352 pixels at 2 bytes give 704.
  rig.MakeHostBuffer(0, 0, 704 * 288);
  ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
  const Rig::CodecSide s = rig.ReadCodecSide();
  EXPECT_EQ(s.buffer, rig.Buffer().data());
  EXPECT_EQ(s.rowBytes, 704u);  // derived from the coded width
  EXPECT_EQ(t.TransformCodecOutputToUncompressed(rig.Codec(), rig.Host()), RVCODEC_SUCCESSFUL);
}

TEST(TransmogResize, JfifIntoRgbConvertsFromYCbCr) {
  Rig rig;
  CResizingTransmogrifier t;
  Formats f = Narrow(2, 1, 4, 2, 240);
  f.familyName = "JFIF";
  f.colorSpace = 2;
  f.order = 4;
  f.componentType = 1;
  ASSERT_EQ(rig.Configure(t, f), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(t.convertToRGB, 1);
  EXPECT_EQ(t.convertActive, 1);
  // The transmogrifier itself works in colour space 4 with order 2, while the requested 2 and 4
  // move to the converter. Both component types are 1, so the conversion is there for the colour
  // alone.
  EXPECT_EQ(t.colorSpace, 4u);
  EXPECT_EQ(t.colorComponentOrder, 2u);
  EXPECT_EQ(t.componentType, 1u);
  ASSERT_NE(t.converter, nullptr);
  EXPECT_EQ(t.converter->sourceType, 1u);
  EXPECT_EQ(t.converter->targetType, 1u);
  EXPECT_EQ(t.converter->colorSpace, 2u);
  EXPECT_EQ(t.converter->colorComponentOrder, 4u);
}

}  // namespace

namespace {

// Encoding: the resize maps' parameter functions narrow the host's rows into
// the work picture (rows of constant streams keep their numbers).
TEST(TransmogResize, EncodeNarrowsTheHostRowsIntoTheWorkPicture) {
  struct Case {
    const char* name;
    Formats f;
    int hostBlocks, hostRows;
    std::vector<transmogtest::Run> work;
  };
  const Case cases[] = {
      {"field blocks 4, direct", Narrow(2, 1, 4, 2, 240), 2, 248, {Coded(240, 7)}},
      {"field blocks 8, direct: the second block", Narrow(2, 1, 8, 1, 240), 2, 243, {Coded(240, 1002)}},
      {"interleaved frame 2, direct", Narrow(2, 1, 2, 1, 240), 1, 486, {CodedEach(240, 4, 1, 2)}},
      {"interleaved frame 1 with blanking, direct", Narrow(2, 1, 1, 2, 240), 1, 496, {CodedEach(240, 14, 1, 2)}},
      {"interleaved frame 2, cropping", Narrow(2, 1, 2, 1, 240, 20), 1, 486, {Black(1), CodedEach(239, 1, 1, 2)}},
      {"one field block, cropping member", Narrow(2, 1, 16, 1, 240), 1, 243, {Coded(240, 2)}},
      {"field blocks 8, 288 wide", Narrow(2, 1, 8, 2, 240, 23, 288), 2, 248, {Coded(240, 1007)}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.UseConstantStreams();
    CResizingTransmogrifier t;
    // The last argument selects encoding; the other tests leave it out.
    ASSERT_EQ(rig.Configure(t, c.f, 1), RVCODEC_SUCCESSFUL) << c.name;
    const u32 rb = 1440;
    const u64 block = static_cast<u64>(c.hostRows) * rb;
    rig.MakeHostBuffer(rb, 0, block * c.hostBlocks);
    for (int b = 0; b < c.hostBlocks; ++b)
      for (int r = 0; r < c.hostRows; ++r)
        rig.WriteCodedRow(rig.Buffer().data() + b * block + r * rb, rb, b * 1000 + r);
    // When encoding, this call does the narrowing itself, so the work picture can be checked right
    // after it.
    ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL) << c.name;
    const Rig::CodecSide s = rig.ReadCodecSide();
    ASSERT_EQ(s.buffer, t.workBuffer);
    const u32 rowBytes = c.f.storedWidth * 2;
    EXPECT_EQ(s.rowBytes, rowBytes);
    rig.ExpectRows(s.buffer, s.size, s.rowBytes, rowBytes, c.work, c.name);
    EXPECT_TRUE(GuardsIntact(rig.Buffer()));
  }
}

// Encoding from V210: the host's raster goes through the conversion buffer
// in 8 bits before it is narrowed.
TEST(TransmogResize, EncodeFromV210) {
  Rig rig;
  rig.UseConstantStreams();
  CResizingTransmogrifier t;
  Formats f = Narrow(2, 1, 4, 2, 240);
  f.componentType = 1024;
  ASSERT_EQ(rig.Configure(t, f, 1), RVCODEC_SUCCESSFUL);
  ASSERT_EQ(t.convertActive, 1);
  std::vector<u8> picture(496 * 1440);
  // Same numbering as in the 8-bit test: row 250 of the picture is row 2 of the second block and
  // gets 1002.
  for (int r = 0; r < 496; ++r) rig.WriteCodedRow(picture.data() + r * 1440, 1440, r < 248 ? r : 1000 + r - 248);
  rig.MakeHostBuffer(1920, 0, 496 * 1920);
  ComponentTypeConverter to;
  to.SetFormats(1, 1024, 4, 2, 4, 720);
  // One call covers the whole picture, since both sides are tightly packed: 496 rows of 1440 bytes
  // become 496 rows of 1920.
  ASSERT_EQ(to.Convert(picture.data(), static_cast<u32>(picture.size()), rig.Buffer().data(), 496 * 1920, false),
            RVCODEC_SUCCESSFUL);
  ASSERT_EQ(t.TransformUncompressedToCodecInput(rig.Host(), rig.Codec()), RVCODEC_SUCCESSFUL);
  const Rig::CodecSide s = rig.ReadCodecSide();
  ASSERT_EQ(s.buffer, t.workBuffer);
  // The same rows as in the direct 8-bit case, host rows 7 to 246 of the first block, so the trip
  // through 10 bits may not change any value.
  rig.ExpectRows(s.buffer, s.size, s.rowBytes, 704, {Coded(240, 7)}, "V210 encode");
}

}  // namespace
