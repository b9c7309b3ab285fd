// The slice and macroblock layer on both roads: random valid pictures of
// every picture type and structure decode to identical frame stores on the
// plain and the SSE2 road, damaged ones too, and nothing is written outside
// the current store or read past the data; worked rows check what a row
// writes, skips and refuses.
#include <gtest/gtest.h>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/MacroblockLayer.h"
#include "tests/Source/MPEG2IBP/EngineTestSupport.h"
#include "tests/Source/MPEG2IBP/slice_rig.h"

namespace {

using namespace slicetest;

// A picture's data with its slice offset table.
struct PictureData {
  std::vector<u8> bytes;
  u32 offsets[kSliceOffsetTableEntries + 1];
};

// Every row gets one or two random slices (the second may leave a gap).
PictureData RandomPicture(const PictureConfig& c, Rng& rng, u32 rows) {
  PictureData d;
  for (u32& o : d.offsets) o = kNoSliceOffset;
  StreamWriter s(c, rng);
  const u32 columns = c.width / 16;
  for (u32 r = 1; r <= rows; ++r) {
    d.offsets[r] = static_cast<u32>(s.w.Bytes().size());
    if (columns > 2 && rng.Uniform(0, 2) == 0) {
      const u32 split = static_cast<u32>(rng.Uniform(1, columns - 1));
      const u32 second = static_cast<u32>(rng.Uniform(split, columns - 1));
      s.Slice(r, 0, split);
      if (rng.Bit()) s.w.Byte(0).Byte(0);  // zero stuffing before the next start code
      s.Slice(r, second, columns);
    } else {
      s.Slice(r, 0, columns);
    }
  }
  s.w.StartCode(0xB7);  // sequence_end_code
  d.bytes = s.w.Bytes();
  return d;
}

// Runs the decode job of rows 1..rows on one decoder; the job's result.
i32 RunBand(MPEG2IBPSliceDecoder& sd, const enginetest::EdgeBuffer& data, const u32* offsets, u32 rows) {
  SliceJobStruct job{};
  job.dataBase = data.data();
  job.dataEnd = data.data() + data.size();
  job.sliceOffsets = offsets;
  job.firstRow = 1;
  job.lastRow = static_cast<u8>(rows);
  job.decodeFlag = 1;
  JobParameter parameter;
  parameter.SetJobData(&job);
  EXPECT_EQ(sd.ExecuteJob(&parameter), 0);
  EXPECT_EQ(parameter.GetStatus(), kJobDone);
  return parameter.GetErrorCode();
}

struct RoadCase {
  const char* name;
  PictureConfig cfg;
};

PictureConfig Config(u32 type, u32 structure, u32 fpfd, u32 chroma, u32 concealment = 0, u32 qScaleType = 0,
                     u32 intraVlc = 0, u32 altScan = 0, u8 secondField = 0) {
  PictureConfig c;
  c.type = type;
  c.structure = structure;
  c.fpfd = fpfd;
  c.chroma = chroma;
  c.concealment = concealment;
  c.qScaleType = qScaleType;
  c.intraVlc = intraVlc;
  c.altScan = altScan;
  c.secondField = secondField;
  c.fcode[0] = 1;
  c.fcode[1] = 2;
  c.fcode[2] = 3;
  c.fcode[3] = 2;
  c.dcShift = type == 1 ? 1 : 3;
  return c;
}

const RoadCase kRoadCases[] = {
    {"I_frame_420", Config(1, 3, 0, 1)},
    {"I_frame_422_vlc1_alt_nonlinear", Config(1, 3, 0, 2, 0, 1, 1, 1)},
    {"I_field_top_concealment", Config(1, 1, 0, 1, 1)},
    {"P_frame_420", Config(2, 3, 0, 1)},
    {"P_frame_fpfd_422", Config(2, 3, 1, 2)},
    {"P_field_bottom_420", Config(2, 2, 0, 1)},
    {"P_field_second_422", Config(2, 1, 0, 2, 0, 0, 0, 0, 1)},
    {"P_frame_concealment", Config(2, 3, 0, 1, 1)},
    {"B_frame_420", Config(3, 3, 0, 1)},
    {"B_frame_fpfd_420", Config(3, 3, 1, 1)},
    {"B_field_top_422", Config(3, 1, 0, 2)},
    {"B_field_bottom_420_nonlinear", Config(3, 2, 0, 1, 0, 1)},
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class SliceRoads : public ::testing::TestWithParam<RoadCase> {};

// Both roads decode the same pictures into the same stores, with the same
// results, valid or damaged.
TEST_P(SliceRoads, PlainAndSSE2GiveIdenticalStores) {
  const PictureConfig& c = GetParam().cfg;
  Rng rng(0xC0FFEE + c.type * 16 + c.structure);
  const PictureRig rig(c);
  const u32 rows = rig.params.mbRows;
  for (int trial = 0; trial < 24; ++trial) {
    PictureData pic = RandomPicture(c, rng, rows);
    const bool damaged = trial >= 8;
    if (damaged) {
      // Flip bits or cut the picture short; start codes may break too.
      const int flips = static_cast<int>(rng.Uniform(1, 8));
      for (int f = 0; f < flips; ++f) {
        const std::size_t bit = static_cast<std::size_t>(rng.Uniform(0, static_cast<i64>(pic.bytes.size() * 8 - 1)));
        pic.bytes[bit / 8] ^= static_cast<u8>(0x80 >> (bit % 8));
      }
      if (trial % 4 == 0)
        pic.bytes.resize(static_cast<std::size_t>(rng.Uniform(1, static_cast<i64>(pic.bytes.size()))));
      for (u32& o : pic.offsets)
        if (o != kNoSliceOffset && o >= pic.bytes.size()) o = kNoSliceOffset;
    }
    const enginetest::EdgeBuffer data(pic.bytes);
    auto plain = rig.MakeDecoder(0);
    auto sse2 = rig.MakeDecoder(1);
    const i32 a = RunBand(*plain.sd, data, pic.offsets, rows);
    const i32 b = RunBand(*sse2.sd, data, pic.offsets, rows);
    SCOPED_TRACE(::testing::Message() << GetParam().name << " trial " << trial);
    EXPECT_EQ(a, b);
    if (!damaged) {
      EXPECT_EQ(a, 0);
    }
    EXPECT_TRUE(GuardsIntact(*plain.current));
    EXPECT_TRUE(GuardsIntact(*sse2.current));
    ASSERT_EQ(0, std::memcmp(plain.current->data(), sse2.current->data(), rig.storeSize));
    if (!damaged) {
      EXPECT_NE(0, std::memcmp(plain.current->data(), rig.initial.data(), rig.storeSize));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, SliceRoads, ::testing::ValuesIn(kRoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random bytes after a valid slice header never fault and give the same
// store on both roads.
TEST(SliceRoads, RandomBytesAfterSliceHeader) {
  for (u32 type = 1; type <= 3; ++type) {
    const PictureConfig c = Config(type, 3, 0, 1);
    const PictureRig rig(c);
    Rng rng(77 + type);
    for (int trial = 0; trial < 40; ++trial) {
      StreamWriter s(c, rng);
      s.SliceHeader(1, 4);
      const std::vector<u8> noise = rng.Bytes(static_cast<std::size_t>(rng.Uniform(0, 300)));
      s.w.Append(noise);
      PictureData pic;
      for (u32& o : pic.offsets) o = kNoSliceOffset;
      pic.offsets[1] = 0;
      pic.bytes = s.w.Bytes();
      const enginetest::EdgeBuffer data(pic.bytes);
      auto plain = rig.MakeDecoder(0);
      auto sse2 = rig.MakeDecoder(1);
      EXPECT_EQ(RunBand(*plain.sd, data, pic.offsets, rig.params.mbRows),
                RunBand(*sse2.sd, data, pic.offsets, rig.params.mbRows));
      EXPECT_TRUE(GuardsIntact(*plain.current));
      ASSERT_EQ(0, std::memcmp(plain.current->data(), sse2.current->data(), rig.storeSize));
    }
  }
}

// Worked rows, each run on both roads.
class SliceRow : public ::testing::TestWithParam<u32> {
 protected:
  // Decodes one row (1-based) held in `bytes`, ending at the buffer's end.
  i32 DecodeRow(PictureRig::Decoder& d, const std::vector<u8>& bytes, u32 row) {
    data_ = std::make_unique<enginetest::EdgeBuffer>(bytes);
    d.sd->rowStart = const_cast<u8*>(data_->data());
    d.sd->rowSize = static_cast<i32>(bytes.size());
    d.sd->rowDataEnd = data_->data() + data_->size();
    d.sd->nextRowPosition = row + 1;
    return GetParam() ? DecodeRowSlicesSSE2(d.sd.get()) : DecodeRowSlices(d.sd.get());
  }
  std::unique_ptr<enginetest::EdgeBuffer> data_;
};

// An intra macroblock whose blocks are all DC 0 with no AC: every sample 128.
void FlatIntraMacroblock(BitWriter& w, const PictureConfig& c) {
  w.Code("1");                                        // macroblock_type intra (I picture)
  if (c.structure == 3 && c.fpfd == 0) w.Bits(0, 1);  // dct_type
  const u32 blocks = c.chroma == 1 ? 6 : 8;
  for (u32 b = 0; b < blocks; ++b) {
    Put(w, b < 4 ? Codes::Get().dcLuma : Codes::Get().dcChroma, 0);
    w.Code("10");  // end_of_block
  }
}

// Luma column block [mb] of luma row band `row` (0-based) all equal to v.
bool LumaMacroblockIs(const u8* store, u32 width, u32 row, u32 mb, u8 v) {
  for (u32 y = 0; y < 16; ++y)
    for (u32 x = 0; x < 16; ++x)
      if (store[(row * 16 + y) * width + mb * 16 + x] != v) return false;
  return true;
}
bool LumaMacroblockEquals(const u8* a, const u8* b, u32 width, u32 row, u32 mb) {
  for (u32 y = 0; y < 16; ++y)
    if (std::memcmp(a + (row * 16 + y) * width + mb * 16, b + (row * 16 + y) * width + mb * 16, 16) != 0) return false;
  return true;
}

// Two slices in one row with zero stuffing between them, the second
// starting at column 5: both decode on both roads; columns 3 and 4, which no
// slice covers, keep what the store held. The row ends after its last
// macroblock without needing a following start code.
TEST_P(SliceRow, TwoSlicesWithStuffingAndAGap) {
  PictureConfig c = Config(1, 3, 0, 1);
  const PictureRig rig(c);
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(c, rng);
  s.SliceHeader(2, 8);
  for (u32 i = 0; i < 3; ++i) {
    PutIncrement(s.w, 1);
    FlatIntraMacroblock(s.w, c);
  }
  s.w.Align().Byte(0).Byte(0).Byte(0);
  s.SliceHeader(2, 8, true, 2);  // intra_slice_flag and two extra_information_slice bytes
  PutIncrement(s.w, 6);
  FlatIntraMacroblock(s.w, c);
  for (u32 i = 6; i < 8; ++i) {
    PutIncrement(s.w, 1);
    FlatIntraMacroblock(s.w, c);
  }
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 2), 0);
  const u8* store = d.current->data();
  for (u32 mb : {0u, 1u, 2u, 5u, 6u, 7u}) EXPECT_TRUE(LumaMacroblockIs(store, c.width, 1, mb, 128)) << mb;
  for (u32 mb : {3u, 4u}) EXPECT_TRUE(LumaMacroblockEquals(store, rig.initial.data(), c.width, 1, mb)) << mb;
  // Rows above and below are untouched.
  EXPECT_EQ(0, std::memcmp(store, rig.initial.data(), 16 * c.width));
  EXPECT_EQ(0, std::memcmp(store + 32 * c.width, rig.initial.data() + 32 * c.width, 32 * c.width));
  EXPECT_TRUE(GuardsIntact(*d.current));
}

// A slice of another row inside this row's data (out of order) is passed
// over: it is not written on this row's lines, and this row's slice after it
// still decodes. The next row's slice ends the row.
TEST_P(SliceRow, SliceOfAnotherRowIsPassedOver) {
  PictureConfig c = Config(1, 3, 0, 1);
  const PictureRig rig(c);
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(c, rng);
  s.SliceHeader(1, 8);
  PutIncrement(s.w, 1);
  FlatIntraMacroblock(s.w, c);
  s.w.Align();
  s.SliceHeader(4, 8);  // row 4's slice
  PutIncrement(s.w, 2);
  FlatIntraMacroblock(s.w, c);
  s.w.Align();
  s.SliceHeader(1, 8);
  PutIncrement(s.w, 4);
  FlatIntraMacroblock(s.w, c);
  s.w.Align();
  s.SliceHeader(2, 8);  // next row: ends this one
  PutIncrement(s.w, 3);
  FlatIntraMacroblock(s.w, c);
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 1), 0);
  const u8* store = d.current->data();
  EXPECT_TRUE(LumaMacroblockIs(store, c.width, 0, 0, 128));
  EXPECT_TRUE(LumaMacroblockIs(store, c.width, 0, 3, 128));
  for (u32 mb : {1u, 2u}) EXPECT_TRUE(LumaMacroblockEquals(store, rig.initial.data(), c.width, 0, mb)) << mb;
  EXPECT_EQ(0, std::memcmp(store + 16 * c.width, rig.initial.data() + 16 * c.width, rig.lumaSize - 16 * c.width));
}

// Increment 5 in a P frame picture: four skipped macroblocks are the
// forward reference at the same place; the address has moved on by 5.
TEST_P(SliceRow, SkippedMacroblocksCopyTheForwardReference) {
  PictureConfig c = Config(2, 3, 1, 1);
  const PictureRig rig(c);
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(c, rng);
  s.SliceHeader(3, 8);
  PutIncrement(s.w, 1);
  s.w.Code("001");  // motion compensation, not coded
  Put(s.w, Codes::Get().motion, 0);
  Put(s.w, Codes::Get().motion, 0);
  PutIncrement(s.w, 5);
  s.w.Code("001");
  Put(s.w, Codes::Get().motion, 0);
  Put(s.w, Codes::Get().motion, 0);
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 3), 0);
  EXPECT_EQ(d.sd->macroblockAddress, 2 * 8 + 6u);
  for (u32 mb = 0; mb <= 5; ++mb)
    EXPECT_TRUE(LumaMacroblockEquals(d.current->data(), rig.forward.data(), c.width, 2, mb)) << mb;
  for (u32 mb = 6; mb < 8; ++mb)
    EXPECT_TRUE(LumaMacroblockEquals(d.current->data(), rig.initial.data(), c.width, 2, mb)) << mb;
}

// Concealment vectors of an intra macroblock in a P picture are predictors
// like any other: the vector after it continues from the concealment vector
// (reset only by an intra macroblock without them).
TEST_P(SliceRow, ConcealmentVectorsKeepTheMotionVectorPredictors) {
  PictureConfig c = Config(2, 3, 1, 1);
  c.concealment = 1;
  c.fcode[0] = c.fcode[1] = 1;  // motion codes are the vector differences
  const PictureRig rig(c);
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(c, rng);
  s.SliceHeader(3, 8);
  PutIncrement(s.w, 1);
  s.w.Code("001");  // motion compensation, not coded: 8 half samples right
  Put(s.w, Codes::Get().motion, 8);
  Put(s.w, Codes::Get().motion, 0);
  PutIncrement(s.w, 1);
  Put(s.w, Codes::Get().mbType[1], MACROBLOCK_INTRA);
  Put(s.w, Codes::Get().motion, 0);  // concealment vector: the predictor
  Put(s.w, Codes::Get().motion, 0);
  s.w.Bits(1, 1);  // marker_bit
  for (u32 b = 0; b < 6; ++b) {
    Put(s.w, b < 4 ? Codes::Get().dcLuma : Codes::Get().dcChroma, 0);
    s.w.Code("10");
  }
  PutIncrement(s.w, 1);
  s.w.Code("001");  // difference 0: still 8 half samples right
  Put(s.w, Codes::Get().motion, 0);
  Put(s.w, Codes::Get().motion, 0);
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 3), 0);
  const u8* store = d.current->data();
  EXPECT_TRUE(LumaMacroblockIs(store, c.width, 2, 1, 128));
  for (u32 mb : {0u, 2u})
    for (u32 y = 0; y < 16; ++y)
      EXPECT_EQ(0, std::memcmp(store + (32 + y) * c.width + mb * 16,
                               rig.forward.data() + (32 + y) * c.width + mb * 16 + 4, 16))
          << "macroblock " << mb << " line " << y;
}

// Increments that would carry a macroblock past the row end the row with an
// error and write nothing outside it.
TEST_P(SliceRow, IncrementPastTheRowIsRefused) {
  PictureConfig c = Config(2, 3, 1, 1);
  const PictureRig rig(c);
  for (i32 increment : {9, 40, 33 * 3 + 1}) {
    auto d = rig.MakeDecoder(GetParam());
    Rng rng;
    StreamWriter s(c, rng);
    s.SliceHeader(4, 8);
    PutIncrement(s.w, 7);
    s.w.Code("001");
    Put(s.w, Codes::Get().motion, 0);
    Put(s.w, Codes::Get().motion, 0);
    PutIncrement(s.w, increment);
    s.w.Code("001");
    Put(s.w, Codes::Get().motion, 0);
    Put(s.w, Codes::Get().motion, 0);
    EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 4), MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR) << increment;
    EXPECT_EQ(0, std::memcmp(d.current->data(), rig.initial.data(), 48 * c.width));
    EXPECT_TRUE(GuardsIntact(*d.current));
  }
  // The first increment of a slice past the row, too.
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(c, rng);
  s.SliceHeader(4, 8);
  PutIncrement(s.w, 9);
  s.w.Code("001");
  Put(s.w, Codes::Get().motion, 0);
  Put(s.w, Codes::Get().motion, 0);
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 4), MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR);
  EXPECT_EQ(0, std::memcmp(d.current->data(), rig.initial.data(), rig.storeSize));
}

// Macroblock-level refusals, each ending the row with its code.
TEST_P(SliceRow, MacroblockErrors) {
  struct Case {
    const char* name;
    PictureConfig cfg;
    const char* bits;  // after the increment of the slice's first macroblock
    i32 expected;
  };
  PictureConfig closed = Config(3, 3, 1, 1);
  closed.bFollowsI = 1;
  closed.closedGop = 1;
  closed.streamMode = 1;
  const Case cases[] = {
      {"type all zero", Config(2, 3, 1, 1), "000000 000000", MPEG2IBPCODEC_ERROR_INVALID_MBTYPE},
      {"cbp nine zeros", Config(2, 3, 1, 1), "01 000000000", MPEG2IBPCODEC_ERROR_INVALID_CODED_BLOCK_PATTERN},
      {"motion code mark", Config(2, 3, 1, 1), "001 00000000000", MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE},
      {"forward in closed GOP", closed, "0010 1 1", MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP},
      {"AC code with twelve zeros", Config(1, 3, 1, 1), "1 100 000000000000 1", MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE},
  };
  for (const Case& k : cases) {
    const PictureRig rig(k.cfg);
    auto d = rig.MakeDecoder(GetParam());
    Rng rng;
    StreamWriter s(k.cfg, rng);
    s.SliceHeader(1, 8);
    PutIncrement(s.w, 1);
    s.w.Code(k.bits);
    s.w.Align().Byte(0xFF).Byte(0xFF);
    EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 1), k.expected) << k.name;
    EXPECT_EQ(0, std::memcmp(d.current->data(), rig.initial.data(), rig.storeSize)) << k.name;
  }
  // The closed-GOP forward macroblock decodes in a frame-mode call.
  PictureConfig frameMode = closed;
  frameMode.streamMode = 0;
  const PictureRig rig(frameMode);
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(frameMode, rng);
  s.SliceHeader(1, 8);
  PutIncrement(s.w, 1);
  s.w.Code("0010 1 1");  // forward, not coded; zero vector
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 1), 0);
  EXPECT_TRUE(LumaMacroblockEquals(d.current->data(), rig.forward.data(), frameMode.width, 0, 0));
}

// A row that is not in the picture, and a picture without a 4:2:0 or 4:2:2
// store layout, are refused before anything is read.
TEST_P(SliceRow, RowOutsideThePictureIsRefused) {
  PictureConfig c = Config(1, 3, 0, 1);
  const PictureRig rig(c);
  auto d = rig.MakeDecoder(GetParam());
  Rng rng;
  StreamWriter s(c, rng);
  s.SliceHeader(5, 8);
  PutIncrement(s.w, 1);
  FlatIntraMacroblock(s.w, c);
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 5), MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET);
  d.sd->pictureParameters.chroma_format = 3;
  EXPECT_EQ(DecodeRow(d, s.w.Bytes(), 1), MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT);
  EXPECT_EQ(0, std::memcmp(d.current->data(), rig.initial.data(), rig.storeSize));
}

INSTANTIATE_TEST_SUITE_P(Roads, SliceRow, ::testing::Values(0u, 1u),
                         [](const auto& info) { return info.param ? std::string("SSE2") : std::string("Plain"); });

}  // namespace

namespace {

using namespace slicetest;

// vertical_size above 2800 carries slice_vertical_position_extension; 2800
// does not. The offset table's last row runs to the end of the data and no
// entry past the table is read (the table ends at an inaccessible page).
TEST(SliceTallPictures, ExtensionBitsAndTheLastTableRow) {
  for (u32 height : {2800u, 2816u}) {
    PictureConfig c = Config(1, 3, 1, 1);
    c.width = 16;
    c.height = height;
    const PictureRig rig(c);
    for (u32 simd : {0u, 1u}) {
      auto d = rig.MakeDecoder(simd);
      Rng rng;
      StreamWriter s(c, rng);
      s.SliceHeader(174, 8);
      PutIncrement(s.w, 1);
      FlatIntraMacroblock(s.w, c);
      std::vector<u32> table(kSliceOffsetTableEntries, kNoSliceOffset);
      table[174] = 0;
      std::vector<u8> tableBytes(table.size() * sizeof(u32));
      std::memcpy(tableBytes.data(), table.data(), tableBytes.size());
      const enginetest::EdgeBuffer offsets(tableBytes);
      const enginetest::EdgeBuffer data(s.w.Bytes());
      SliceJobStruct job{};
      job.dataBase = data.data();
      job.dataEnd = data.data() + data.size();
      job.sliceOffsets = reinterpret_cast<const u32*>(offsets.data());
      job.firstRow = 174;
      job.lastRow = 174;
      job.decodeFlag = 1;
      JobParameter parameter;
      parameter.SetJobData(&job);
      d.sd->ExecuteJob(&parameter);
      EXPECT_EQ(parameter.GetErrorCode(), 0) << height;
      EXPECT_TRUE(LumaMacroblockIs(d.current->data(), c.width, 173, 0, 128)) << height << " road " << simd;
      EXPECT_TRUE(GuardsIntact(*d.current));
    }
  }
}

}  // namespace
