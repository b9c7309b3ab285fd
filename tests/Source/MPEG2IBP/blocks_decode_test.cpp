// The block decoders: worked values and failures on hand-written bits, and
// random macroblocks written from the code tables, decoded by both roads and
// checked against a direct scalar model of the standards' inverse
// quantisation, with guarded block buffers and a recording transform.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BitWriter.h"
#include "GuardedBuffer.h"
#include "PageGuard.h"
#include "Rng.h"
#include "Source/MPEG2IBP/BlockDecoders.h"
#include "Source/MPEG2IBP/QuantiserWeights.h"
#include "Source/MPEG2IBP/VlcTables.h"

using testsupport::BitWriter;
using testsupport::GuardedBuffer;

using testsupport::EdgeBuffer;
namespace {

// The result the block decoders give for a damaged block; the tests expect this exact value from
// both roads.
constexpr i32 kFail = -5;

// Leaves the coefficients in place and records every block it is asked to
// transform: block i of a call takes flag byte i mod 8, and a block of flag
// byte 0 is left out (the SSE2 classes skip it; the plain road never passes
// one).
class RecordingIDCT : public CInverseDCT {
 public:
  // One transformed block. The coefficients are copied at the time of the call, so a test can
  // compare what the transform was given even if the buffer changes later.
  struct Call {
    const i16* block;
    bool inPlace;
    u8 flag;
    IDCTBlockLayout_t layout;
    std::array<i16, 64> coefficients;
  };
  std::vector<Call> calls;
  std::vector<u16> counts;  // blockCount of each call

  i32 InverseTransform(const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags,
                       const IDCTBlockLayout_t* layout) override {
    counts.push_back(blockCount);
    for (u32 i = 0; i < blockCount; ++i) {
      if (blockFlags[i % 8] == 0) continue;
      Call c{};
      // Blocks lie 64 coefficients apart, and a skipped block still takes its place, so the index
      // in the call matches the block's place in the macroblock.
      c.block = coefficients + 64 * i;
      c.inPlace = destination == coefficients;
      c.flag = blockFlags[i % 8];
      c.layout = *layout;
      std::memcpy(c.coefficients.data(), c.block, sizeof c.coefficients);
      calls.push_back(c);
    }
    return 0;
  }
};

// The kRow kinds are the MPEG-2 forms, with mismatch control on element 63 and a 12-bit escape
// level. The kMpeg1 kinds make each coefficient odd instead and use 8- or 16-bit escape levels; a
// test using them also sets mpegVersion to 1.
enum class Kind { kRowIntra, kRowNonIntra, kMpeg1Intra, kMpeg1NonIntra };

bool IsIntra(Kind k) { return k == Kind::kRowIntra || k == Kind::kMpeg1Intra; }
bool IsMpeg1(Kind k) { return k == Kind::kMpeg1Intra || k == Kind::kMpeg1NonIntra; }

// A picture's parameters with its own matrices and weight tables.
struct Picture {
  PictureParameters_t params{};
  u32 matrices[4][64];  // intra, non-intra, chroma intra, chroma non-intra (zig-zag order)
  // Room for 32 rows of 64 weights per matrix, enough for a row for each five-bit quantiser code.
  // The contents are undefined until FillQuantiserWeightTables has run.
  alignas(16) i16 weights[4][32 * 64];
  u32 code = 1;  // quantiser_scale_code
  u8 mpegVersion = 2;

  Picture() {
    // The defaults describe a 4:2:0 intra picture with flat matrices of 16 and 8-bit DC, whose
    // differentials are scaled by 8 (shift 3). With code 1 the MPEG-2 quantiser scale is 2, so an
    // intra level of 1 becomes (2 x 1 x 16 x 2) / 32 = 2.
    params.blocksPerMacroblock = 6;
    params.chroma_format = 1;
    params.intraDcShift = 3;
    params.picture_coding_type = 1;
    for (auto& m : matrices)
      for (u32& v : m) v = 16;
    // params points into this object's own arrays. A copy would keep pointing at the source's
    // arrays, which is why copying is deleted below.
    params.intraMatrix = matrices[0];
    params.nonIntraMatrix = matrices[1];
    params.chromaIntraMatrix = matrices[2];
    params.chromaNonIntraMatrix = matrices[3];
    params.intraWeights = weights[0];
    params.nonIntraWeights = weights[1];
    params.chromaIntraWeights = weights[2];
    params.chromaNonIntraWeights = weights[3];
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  i32 Scale() const { return WeightTableQuantiserScale(code, mpegVersion, params.q_scale_type); }
};

// Everything one run leaves behind: the result code, the whole block buffer, the updated DC
// predictors, the number of bits consumed and the recorded transforms.
struct Decoded {
  i32 result = 0;
  std::vector<i16> blocks;
  std::array<i32, 3> dc{};
  i64 bitsRead = 0;
  std::vector<RecordingIDCT::Call> calls;
};

// Runs one road over bytes that end right before an inaccessible page. The
// block buffer starts as junk so the clear is seen; its guards catch a
// write past blocksPerMacroblock blocks.
Decoded RunRoad(bool sse2, Kind kind, Picture& pic, const std::vector<u8>& bytes, u32 cbp,
                std::array<i32, 3> dc = {0, 0, 0}) {
  // Refilled for each run, because tests change matrices, scan and quantiser type after
  // constructing the picture, and the tables must follow those changes.
  FillQuantiserWeightTables(pic.params, pic.mpegVersion);
  EdgeBuffer data(bytes);
  const i32 size = data.size();
  // Exactly as large as the macroblock needs, so that one block too many, for example a seventh in
  // 4:2:0, hits the guard.
  GuardedBuffer<i16> buffer(pic.params.blocksPerMacroblock * 64);
  buffer.Fill(0x3A3A);
  RecordingIDCT idct;
  // Starts with nonzero junk so that the checks after the run prove the decoder itself sets all
  // three layout fields to 0.
  IDCTBlockLayout_t layout{7, 7, 7};
  const BlockLayerInputs in{&pic.params, pic.code, pic.Scale(), &idct, &layout};
  Decoded d;
  d.dc = dc;
  if (sse2) {
    SliceBitWindow w{};
    w.Start(data.data(), size, data.data() + size);
    switch (kind) {
      case Kind::kRowIntra: d.result = DecodeRowIntraBlocksSSE2(w, in, buffer.data(), cbp, d.dc.data()); break;
      case Kind::kRowNonIntra: d.result = DecodeRowNonIntraBlocksSSE2(w, in, buffer.data(), cbp); break;
      case Kind::kMpeg1Intra: d.result = DecodeIntraBlocksSSE2(w, in, buffer.data(), cbp, d.dc.data()); break;
      case Kind::kMpeg1NonIntra: d.result = DecodeNonIntraBlocksSSE2(w, in, buffer.data(), cbp); break;
    }
    // Start loads eight bytes ahead, so the window begins eight bytes before nextByte. With
    // nextByte at offset 12 and bitsUsed 8, the position is (12 - 8) x 8 + 8 = 40 bits.
    d.bitsRead = (w.nextByte - data.data() - 8) * 8 + w.bitsUsed;
  } else {
    SliceBitReader r{};
    r.Start(data.data(), size, data.data() + size);
    switch (kind) {
      case Kind::kRowIntra: d.result = DecodeRowIntraBlocks(r, in, buffer.data(), cbp, d.dc.data()); break;
      case Kind::kRowNonIntra: d.result = DecodeRowNonIntraBlocks(r, in, buffer.data(), cbp); break;
      case Kind::kMpeg1Intra: d.result = DecodeIntraBlocks(r, in, buffer.data(), cbp, d.dc.data()); break;
      case Kind::kMpeg1NonIntra: d.result = DecodeNonIntraBlocks(r, in, buffer.data(), cbp); break;
    }
    // The same sum as for the SSE2 window, which makes the two roads' positions directly
    // comparable. The cast is needed so that the difference counts bytes, not words.
    d.bitsRead = (reinterpret_cast<const u8*>(r.nextWord) - data.data() - 8) * 8 + r.bitsUsed;
  }
  EXPECT_TRUE(testsupport::GuardsIntact(buffer)) << (sse2 ? "SSE2" : "plain");
  d.blocks = buffer.ToVector();
  d.calls = idct.calls;
  // The plain road transforms block by block, the SSE2 road a macroblock's
  // blocks in one call.
  if (sse2)
    EXPECT_LE(idct.counts.size(), 1u);
  else
    for (u16 n : idct.counts) EXPECT_EQ(n, 1);
  for (const auto& c : d.calls) {
    EXPECT_TRUE(c.inPlace);
    EXPECT_EQ(c.layout.lumaSideBySide, 0u);
    EXPECT_EQ(c.layout.destOffset, 0);
    EXPECT_EQ(c.layout.fieldDCT, 0u);
  }
  return d;
}

// Both roads; they must agree on everything. Returns the plain result.
Decoded RunBoth(Kind kind, Picture& pic, const std::vector<u8>& bytes, u32 cbp, std::array<i32, 3> dc = {0, 0, 0}) {
  Decoded plain = RunRoad(false, kind, pic, bytes, cbp, dc);
  Decoded sse2 = RunRoad(true, kind, pic, bytes, cbp, dc);
  EXPECT_EQ(plain.result, sse2.result);
  EXPECT_EQ(plain.dc, sse2.dc);
  // The number of transformed blocks must match even on failure: the SSE2 road, which transforms
  // in one call, still has to hand over the blocks finished before the bad one.
  EXPECT_EQ(plain.calls.size(), sse2.calls.size());
  // After a failure the contents of the buffer and the exact stopping point are not compared; only
  // the result, the predictors and the transform count have to agree.
  if (plain.result == 0) {
    EXPECT_EQ(plain.blocks, sse2.blocks);
    EXPECT_EQ(plain.bitsRead, sse2.bitsRead);
  }
  return plain;
}

std::vector<u8> Bits(const char* spelling) {
  BitWriter w;
  w.Code(spelling);
  // Ones after the block: a decoder that reads on finds no end_of_block.
  w.Bits(0xFFFFFFFFu, 32).Bits(0xFFFFFFFFu, 32);
  return w.Bytes();
}

// ---------------------------------------------------------------------------
// Worked values.

struct WorkedCase {
  // Passed to SCOPED_TRACE, so a failure names its row of the table.
  const char* name;
  Kind kind;
  const char* bits;
  // Coded block pattern, highest bit first: with six blocks, block b is bit 5 - b, so 32 selects
  // block 0 and 2 selects block 4, the first chroma block.
  u32 cbp;
  i32 result;
  std::vector<std::pair<int, i16>> elements;  // element index in the buffer -> value
  i64 bitsRead;                               // -1: not checked
};

void ExpectCase(const WorkedCase& c, Picture& pic, std::array<i32, 3> dc = {0, 0, 0}) {
  SCOPED_TRACE(c.name);
  const Decoded d = RunBoth(c.kind, pic, Bits(c.bits), c.cbp, dc);
  EXPECT_EQ(d.result, c.result);
  // A failed decode makes no promise about the block contents, so the elements are checked for
  // successful cases only.
  if (c.result != 0) return;
  for (const auto& [index, value] : c.elements) EXPECT_EQ(d.blocks[index], value) << "element " << index;
  if (c.bitsRead >= 0) {
    EXPECT_EQ(d.bitsRead, c.bitsRead);
  }
}

// Traces of two rows. "00 1 10" is DC size 1 with bit 1, so +1 x 8 = 8; the absolute DC 1032 makes
// an even sum, so element 63 goes from 0 to 1. "11 10" is non-intra level -1, giving (2 x -1 - 1)
// x 16 x 2 / 32 = -3; that sum is odd, and element 63 stays 0.
TEST(BlockDecoders, IntraDCAndMismatchWorkedValues) {
  // Block 0 of a 4:2:0 macroblock is cbp bit 5, block 4 bit 1.
  const std::vector<WorkedCase> cases = {
      {"size 0, end_of_block: 0, sum even, element 63 toggled", Kind::kRowIntra, "100 10", 32, 0, {{0, 0}, {63, 1}}, 5},
      {"size 1 bit 1: +1 x 8, element 63 toggled", Kind::kRowIntra, "00 1 10", 32, 0, {{0, 8}, {63, 1}}, 5},
      {"size 3 '011' is -4", Kind::kRowIntra, "101 011 10", 32, 0, {{0, -32}, {63, 1}}, 8},
      {"size 3 '100' is +4", Kind::kRowIntra, "101 100 10", 32, 0, {{0, 32}, {63, 1}}, 8},
      {"luma '1111 110' is size 8", Kind::kRowIntra, "1111 110 0111 1111 10", 32, 0, {{0, -1024}, {63, 1}}, 17},
      {"chroma '00' is size 0", Kind::kRowIntra, "00 10", 2, 0, {{256, 0}, {256 + 63, 1}}, 4},
      {"escape level -1", Kind::kRowIntra, "100 000001 000000 1111 1111 1111 10", 32, 0, {{1, -2}, {63, 1}}, 29},
      {"escape level -2048 fails", Kind::kRowIntra, "100 000001 000000 1000 0000 0000 10", 32, kFail, {}, -1},
      {"escape level 0 fails", Kind::kRowIntra, "100 000001 000000 0000 0000 0000 10", 32, kFail, {}, -1},
      {"escape run to position 64 fails", Kind::kRowIntra, "100 000001 111111 0000 0000 0001 10", 32, kFail, {}, -1},
      {"escape run to position 63", Kind::kRowIntra, "100 000001 111110 0000 0000 0001 10", 32, 0, {{63, 3}}, 29},
      {"non-intra '11' first: run 0, level -1; then '10' ends",
       Kind::kRowNonIntra,
       "11 10",
       32,
       0,
       {{0, -3}, {63, 0}},
       4},
      {"non-intra run 63 then another coefficient fails",
       Kind::kRowNonIntra,
       "000001 111111 0000 0000 0001 11 0 10",
       32,
       kFail,
       {},
       -1},
      {"non-intra escape run 63 ends the block at 63",
       Kind::kRowNonIntra,
       "000001 111111 0000 0000 0001 10",
       32,
       0,
       {{63, 3}},
       26},
      {"more than eleven leading zeros fail", Kind::kRowNonIntra, "0000 0000 0000 1111", 32, kFail, {}, -1},
  };
  for (const auto& c : cases) {
    // A new picture for each row keeps one case's settings and tables from reaching the next.
    Picture pic;
    ExpectCase(c, pic);
  }
}

TEST(BlockDecoders, IntraDCOddWithFullPrecisionLeavesElement63) {
  Picture pic;
  // With shift 0 the DC is stored unscaled and can be odd: differential +1 gives an absolute 1025,
  // an odd sum, so no toggle. At the default shift of 3 an unsaturated DC is a multiple of 8 and
  // can't change the parity.
  pic.params.intraDcShift = 0;  // intra_dc_precision 3
  ExpectCase({"odd DC", Kind::kRowIntra, "00 1 10", 32, 0, {{0, 1}, {63, 0}}, 5}, pic);
  // +1024 takes the absolute DC to 2048: saturated to 2047, odd, so element 63
  // stays.
  ExpectCase({"luma size 11", Kind::kRowIntra, "1111 1111 1 100 0000 0000 10", 32, 0, {{0, 1023}, {63, 0}}, 22}, pic);
  // Eleven zero bits mean 0 - 2047 = -2047. The absolute value is -1023, inside the range and odd,
  // so neither the clamp nor the toggle applies.
  ExpectCase({"chroma size 11", Kind::kRowIntra, "1111 1111 11 000 0000 0000 10", 2, 0, {{256, -2047}, {319, 0}}, 23},
             pic);
}

TEST(BlockDecoders, IntraVlcFormatOne) {
  Picture pic;
  // Selects Table B-15 for intra coefficients. There "0110" ends the block and "10" is a
  // coefficient, so a decoder that ignored the flag would end the second case below too early.
  pic.params.intra_vlc_format = 1;
  ExpectCase({"'0110' ends the block", Kind::kRowIntra, "100 0110", 32, 0, {{0, 0}, {63, 1}}, 7}, pic);
  ExpectCase({"'10' + sign 1 is run 0, level -1", Kind::kRowIntra, "100 10 1 0110", 32, 0, {{1, -2}, {63, 1}}, 10},
             pic);
  ExpectCase({"B-14 twelve-bit code is level 8 here too",
              Kind::kRowIntra,
              "100 0000 0001 1101 0 0110",
              32,
              0,
              {{1, 16}, {63, 1}},
              20},
             pic);
  // The same "10" in Table B-14 ends the block.
  pic.params.intra_vlc_format = 0;
  ExpectCase({"B-14 '10' ends", Kind::kRowIntra, "100 10", 32, 0, {{1, 0}}, 5}, pic);
}

TEST(BlockDecoders, Saturation) {
  Picture pic;
  pic.params.q_scale_type = 1;
  pic.code = 31;  // 112
  // (2 x 2047 + 1) x 16 x 112 / 32 = 229320, far beyond 16 bits, so the product must be saturated
  // and not wrapped. The result 2047 is odd and leaves element 63 alone; the negative case below
  // ends at -2048, which is even, and toggles it.
  ExpectCase({"non-intra 2047 x 16 x 112",
              Kind::kRowNonIntra,
              "000001 000000 0111 1111 1111 10",
              32,
              0,
              {{0, 2047}, {63, 0}},
              26},
             pic);
  ExpectCase({"non-intra -2047 x 16 x 112",
              Kind::kRowNonIntra,
              "000001 000000 1000 0000 0001 10",
              32,
              0,
              {{0, -2048}, {63, 1}},
              26},
             pic);
  Picture small;
  small.matrices[0][1] = 8;  // weight 8 x 2 at zig-zag position 1
  // (2 x 1 x 8 x 2) / 32 = 1, the smallest nonzero result. The sum 1024 + 1 is odd, so element 63
  // stays 0.
  ExpectCase({"intra level 1, weight 16", Kind::kRowIntra, "100 11 0 10", 32, 0, {{1, 1}, {63, 0}}, 8}, small);
}

TEST(BlockDecoders, AlternateScanPlacesAndWeighsByPosition) {
  Picture pic;
  pic.params.alternate_scan = 1;
  // The two weights differ so that the test can tell position from weight: a decoder that placed
  // the level by the alternate scan but weighed it by scan position would give 25 and not 6.
  pic.matrices[0][2] = 48;  // zig-zag position 2
  pic.matrices[0][1] = 200;
  // Scan position 1 of the alternate scan is element 8 with the weight of
  // zig-zag position 2: (48 x 2 x 1) >> 4 = 6.
  ExpectCase({"alternate position 1", Kind::kRowIntra, "100 11 0 10", 32, 0, {{8, 6}, {1, 0}, {63, 1}}, 8}, pic);
  pic.params.alternate_scan = 0;
  // The same bits in zig-zag order: position 1 is element 1 with weight 200, and (200 x 2 x 1) >>
  // 4 = 25. The absolute sum 1049 is odd, so there is no toggle.
  ExpectCase({"zig-zag position 1", Kind::kRowIntra, "100 11 0 10", 32, 0, {{1, 25}, {8, 0}, {63, 0}}, 8}, pic);
}

TEST(BlockDecoders, FourTwoTwoPredictorOrder) {
  Picture pic;
  pic.params.blocksPerMacroblock = 8;
  pic.params.chroma_format = 2;
  // Chroma blocks 4..7 only (cbp bits 3..0): differentials +1, +2, +1, +3.
  const char* bits = "01 1 10  10 10 10  01 1 10  10 11 10";
  // The chroma blocks alternate Cb, Cr, Cb, Cr, each with its own predictor: Cb goes 1, then 1 + 1
  // = 2, and Cr goes 2, then 2 + 3 = 5. Each is stored times 8. A single shared chroma predictor
  // would give 1, 3, 4, 7.
  const Decoded d = RunBoth(Kind::kRowIntra, pic, Bits(bits), 0x0F);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.blocks[4 * 64], 8);   // Cb 1
  EXPECT_EQ(d.blocks[5 * 64], 16);  // Cr 2
  EXPECT_EQ(d.blocks[6 * 64], 16);  // Cb 2
  EXPECT_EQ(d.blocks[7 * 64], 40);  // Cr 5
  EXPECT_EQ(d.dc, (std::array<i32, 3>{0, 2, 5}));
  ASSERT_EQ(d.calls.size(), 4u);
  for (const auto& c : d.calls) EXPECT_EQ(c.flag, 2);
}

// The stored DC's absolute value (mid level 1024 added) is kept to the
// coefficient range whatever the predictor holds; the predictor itself
// carries on unchanged.
TEST(BlockDecoders, IntraDCIsSaturated) {
  Picture pic;
  const char* keep = "100 10";  // differential 0
  const Decoded high = RunBoth(Kind::kRowIntra, pic, Bits(keep), 32, {5000, 0, 0});
  ASSERT_EQ(high.result, 0);
  EXPECT_EQ(high.blocks[0], 1023);  // 40000 would wrap to -25536
  EXPECT_EQ(high.dc[0], 5000);
  const Decoded low = RunBoth(Kind::kRowIntra, pic, Bits(keep), 32, {-5000, 0, 0});
  // -5000 x 8 + 1024 clamps to -2048, and taking the mid level off again gives -3072. The stored
  // value may therefore lie below -2048, as it is relative to 1024.
  EXPECT_EQ(low.blocks[0], -3072);
  // Full precision: two differentials of +2047 push the predictor to 4094.
  pic.params.intraDcShift = 0;
  const Decoded two =
      RunBoth(Kind::kRowIntra, pic, Bits("1111 1111 1 111 1111 1111 10 1111 1111 1 111 1111 1111 10"), 48);
  ASSERT_EQ(two.result, 0);
  EXPECT_EQ(two.blocks[0], 1023);
  EXPECT_EQ(two.blocks[64], 1023);
  EXPECT_EQ(two.dc[0], 4094);
  // MPEG-1 DC takes the same clamp.
  Picture one;
  one.mpegVersion = 1;
  // 300 x 8 + 1024 = 3424, which clamps to 2047 and is stored as 2047 - 1024 = 1023.
  const Decoded m1 = RunBoth(Kind::kMpeg1Intra, one, Bits(keep), 32, {300, 0, 0});
  EXPECT_EQ(m1.blocks[0], 1023);
}

// A failing block is not transformed; those before it keep their results.
TEST(BlockDecoders, FailureStopsAtTheFailingBlock) {
  Picture pic;
  // Pattern 0x30 codes blocks 0 and 1. Block 0 is complete; block 1 has a valid DC and then a run
  // of zeros that no coefficient code begins with.
  const Decoded d = RunBoth(Kind::kRowIntra, pic, Bits("100 10  100 0000 0000 0000 1"), 0x30);
  EXPECT_EQ(d.result, kFail);
  ASSERT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(d.calls[0].flag, 1);
}

// Zero bits, as the readers give past the end of the data, fail at once in
// every decoder; nothing loops and nothing is read past the buffer.
TEST(BlockDecoders, ZeroBitsAndEmptyDataFail) {
  for (Kind kind : {Kind::kRowIntra, Kind::kRowNonIntra, Kind::kMpeg1Intra, Kind::kMpeg1NonIntra}) {
    // The sizes cover no data, less than one word, and more than the eight bytes the readers load
    // at the start. An intra block still reads a DC from zeros ("00 0" is -1) and fails at the
    // first coefficient; a non-intra block fails at once.
    for (std::size_t n : {0u, 1u, 3u, 40u}) {
      Picture pic;
      if (IsMpeg1(kind)) pic.mpegVersion = 1;
      const std::vector<u8> zeros(n, 0);
      const Decoded d = RunBoth(kind, pic, zeros, 0x3F);
      EXPECT_EQ(d.result, kFail) << static_cast<int>(kind) << " over " << n << " bytes";
      EXPECT_TRUE(d.calls.empty());
    }
  }
}

TEST(BlockDecoders, NonIntraClearsEveryBlockAndTransformsOnlyCodedOnes) {
  Picture pic;
  pic.params.blocksPerMacroblock = 8;
  // Pattern 0: the decoder must clear all eight blocks, consume no bits and still succeed. The
  // ones that Bits appends would show up in bitsRead if it looked for a code.
  Decoded none = RunBoth(Kind::kRowNonIntra, pic, Bits(""), 0);
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.bitsRead, 0);
  EXPECT_TRUE(none.calls.empty());
  for (i16 v : none.blocks) ASSERT_EQ(v, 0);
  // Blocks 1 and 6 (bits 6 and 1).
  Decoded some = RunBoth(Kind::kRowNonIntra, pic, Bits("1 0 10  1 1 10"), 0x42);
  ASSERT_EQ(some.result, 0);
  ASSERT_EQ(some.calls.size(), 2u);
  EXPECT_EQ(some.calls[0].flag, 1);
  EXPECT_EQ(some.calls[1].flag, 2);
  EXPECT_EQ(some.blocks[64], 3);
  EXPECT_EQ(some.blocks[6 * 64], -3);
  // The buffer was filled with junk before the run, so zeros here prove that uncoded blocks are
  // cleared and not merely skipped.
  for (int b : {0, 2, 3, 4, 5, 7})
    for (int i = 0; i < 64; ++i) ASSERT_EQ(some.blocks[b * 64 + i], 0) << b;
}

TEST(BlockDecoders, Mpeg1WorkedValues) {
  // Escape levels take 8 bits, or 16 when the first byte is 0 or 128: 0 then 0x90 is 144, and 128
  // then 0x70 is 112 - 256 = -144. An intra 144 gives 2 x 144 x 16 / 16 = 288, moved one towards
  // zero to the odd 287; a non-intra one gives (2 x 144 + 1) x 16 / 16 = 289.
  struct M1 {
    const char* name;
    Kind kind;
    const char* bits;
    i16 element1;
  };
  // Weight 16 (matrix 16, quantiser_scale 1); intra blocks start with
  // dct_dc_size 0 and code position 1, non-intra blocks position 0.
  const std::vector<M1> cases = {
      {"escape 0, 0x90: 144", Kind::kMpeg1Intra, "100 000001 000000 0000 0000 1001 0000 10", 287},
      {"escape 128, 0x70: -144", Kind::kMpeg1Intra, "100 000001 000000 1000 0000 0111 0000 10", -287},
      {"escape 0xFF: -1", Kind::kMpeg1Intra, "100 000001 000000 1111 1111 10", -1},
      {"escape 0: level 0 gives 0", Kind::kMpeg1Intra, "100 000001 000000 0000 0000 0000 0000 10", 0},
      {"intra 1: 2 oddified to 1", Kind::kMpeg1Intra, "100 11 0 10", 1},
      {"intra -1: -1", Kind::kMpeg1Intra, "100 11 1 10", -1},
      {"intra 3: 6 oddified to 5", Kind::kMpeg1Intra, "100 0010 1 0 10", 5},
      {"intra -3: -5", Kind::kMpeg1Intra, "100 0010 1 1 10", -5},
      {"non-intra 1: 3", Kind::kMpeg1NonIntra, "011 0 10", 3},
      {"non-intra 2: 5", Kind::kMpeg1NonIntra, "0001 10 0 10", 5},
      {"non-intra -2: -5", Kind::kMpeg1NonIntra, "0001 10 1 10", -5},
      {"non-intra escape 0, 0x90: 289", Kind::kMpeg1NonIntra, "000001 000001 0000 0000 1001 0000 10", 289},
      {"non-intra escape 128, 0x70: -289", Kind::kMpeg1NonIntra, "000001 000001 1000 0000 0111 0000 10", -289},
      {"non-intra escape 0xFF: -3", Kind::kMpeg1NonIntra, "000001 000001 1111 1111 10", -3},
      {"non-intra escape 0: level 0 gives 0", Kind::kMpeg1NonIntra, "000001 000001 0000 0000 0000 0000 10", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic;
    pic.mpegVersion = 1;
    const Decoded d = RunBoth(c.kind, pic, Bits(c.bits), 32);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.blocks[1], c.element1);
    EXPECT_EQ(d.blocks[63], 0);  // no mismatch control
  }
}

TEST(BlockDecoders, Mpeg1DPictureReadsOnlyTheDC) {
  Picture pic;
  pic.mpegVersion = 1;
  // Coding type 4 is a D picture, whose blocks carry neither coefficients nor an end_of_block
  // code. Reading a code after the DC would take bits of the following block and upset the bit
  // count below.
  pic.params.picture_coding_type = 4;
  // Six DC-only blocks: luma +1, 0, 0, 0, chroma (size 1 '01' + bit) -1, +1.
  const Decoded d = RunBoth(Kind::kMpeg1Intra, pic, Bits("00 1 100 100 100 01 0 01 1"), 63);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsRead, 3 + 9 + 3 + 3);
  EXPECT_EQ(d.blocks[0], 8);
  // The differential is 0, so block 1 repeats the predictor left by block 0.
  EXPECT_EQ(d.blocks[64], 8);
  EXPECT_EQ(d.blocks[4 * 64], -8);
  EXPECT_EQ(d.blocks[5 * 64], 8);
  EXPECT_EQ(d.blocks[63], 0);
  EXPECT_EQ(d.calls.size(), 6u);
}

// The slice-decoder forms take their inputs from the decoder's fields.
struct FakeSliceDecoder {
  // The decoders accept this local type, so they are templates that find their inputs by field
  // name. Renaming a field here or in the real slice decoder breaks that match.
  SliceBitReader sliceReader{};
  SliceBitWindow sliceWindow{};
  PictureParameters_t pictureParameters{};
  u32 quantiserScaleCode = 0;
  i32 quantiserScale = 0;
  CInverseDCT* intraIDCT = nullptr;
  IDCTBlockLayout_t* intraLayout = nullptr;
  CInverseDCT* nonIntraIDCT = nullptr;
  IDCTBlockLayout_t* nonIntraLayout = nullptr;
};

TEST(BlockDecoders, SliceDecoderForms) {
  Picture pic;
  pic.code = 3;
  FillQuantiserWeightTables(pic.params, 2);
  // Two separate transforms show that each form picks its own: the intra calls must land in the
  // first and leave the second untouched.
  RecordingIDCT intra, nonIntra;
  IDCTBlockLayout_t intraLayout{}, nonIntraLayout{};
  FakeSliceDecoder sd;
  sd.pictureParameters = pic.params;
  // The code and the scale are stored separately and must agree: code 3 on the linear scale is 2 x
  // 3 = 6.
  sd.quantiserScaleCode = 3;
  sd.quantiserScale = 6;
  sd.intraIDCT = &intra;
  sd.intraLayout = &intraLayout;
  sd.nonIntraIDCT = &nonIntra;
  sd.nonIntraLayout = &nonIntraLayout;
  const std::vector<u8> bytes = Bits("100 11 0 10");
  EdgeBuffer data(bytes);
  alignas(16) i16 blocks[12 * 64];
  i32 dc[3] = {0, 0, 0};
  sd.sliceReader.Start(data.data(), data.size(), data.end());
  sd.sliceWindow.Start(data.data(), data.size(), data.end());
  EXPECT_EQ(DecodeRowIntraBlocks(sd, blocks, 32, dc), 0);
  EXPECT_EQ(blocks[1], 6);  // (16 x 6 x 1) >> 4
  // No restart is needed between the two calls, because the plain road advances sliceReader and
  // the SSE2 road sliceWindow. The differential is 0, so the predictors are unchanged for the
  // second call as well.
  EXPECT_EQ(DecodeRowIntraBlocksSSE2(sd, blocks, 32, dc), 0);
  EXPECT_EQ(blocks[1], 6);
  EXPECT_EQ(intra.calls.size(), 2u);
  EXPECT_TRUE(nonIntra.calls.empty());
  const std::vector<u8> nb = Bits("1 0 10");
  EdgeBuffer nd(nb);
  sd.sliceReader.Start(nd.data(), nd.size(), nd.end());
  sd.sliceWindow.Start(nd.data(), nd.size(), nd.end());
  EXPECT_EQ(DecodeRowNonIntraBlocks(sd, blocks, 32), 0);
  EXPECT_EQ(blocks[0], 9);  // (3 x 6 x 16) >> 5
  EXPECT_EQ(DecodeRowNonIntraBlocksSSE2(sd, blocks, 32), 0);
  EXPECT_EQ(blocks[0], 9);
  EXPECT_EQ(nonIntra.calls.size(), 2u);
  // The MPEG-2 calls have consumed the block from both readers, so each must start again before
  // the MPEG-1 forms read it. Those forms are checked for success only.
  sd.sliceReader.Start(nd.data(), nd.size(), nd.end());
  sd.sliceWindow.Start(nd.data(), nd.size(), nd.end());
  EXPECT_EQ(DecodeNonIntraBlocks(sd, blocks, 32), 0);
  EXPECT_EQ(DecodeNonIntraBlocksSSE2(sd, blocks, 32), 0);
  sd.sliceReader.Start(data.data(), data.size(), data.end());
  sd.sliceWindow.Start(data.data(), data.size(), data.end());
  EXPECT_EQ(DecodeIntraBlocks(sd, blocks, 32, dc), 0);
  EXPECT_EQ(DecodeIntraBlocksSSE2(sd, blocks, 32, dc), 0);
}

// A differential of size s whose top bit is 0 stands for its bits minus (2^s - 1). The last row
// has chroma size 6 with bits 010000: 16 - 63 = -47, in 6 + 6 = 12 bits.
TEST(BlockDecoders, DCDifferentialsOnBothReaders) {
  struct Case {
    const char* bits;
    bool chroma;
    i32 value;
    i64 length;
  };
  for (const Case& c : {Case{"100", false, 0, 3}, Case{"00 0", false, -1, 3}, Case{"101 011", false, -4, 6},
                        Case{"1111 1111 1 000 0000 0000", false, -2047, 20},
                        Case{"1111 1111 1 111 1111 1111", false, 2047, 20}, Case{"00", true, 0, 2},
                        Case{"1111 1111 11 100 0000 0000", true, 1024, 21}, Case{"1111 10 01 0000", true, -47, 12}}) {
    const std::vector<u8> bytes = Bits(c.bits);
    EdgeBuffer data(bytes);
    SliceBitReader r{};
    SliceBitWindow w{};
    r.Start(data.data(), data.size(), data.end());
    w.Start(data.data(), data.size(), data.end());
    EXPECT_EQ(c.chroma ? DecodeChromaDCDifferential(r) : DecodeLumaDCDifferential(r), c.value) << c.bits;
    EXPECT_EQ(c.chroma ? DecodeChromaDCDifferentialSSE2(w) : DecodeLumaDCDifferentialSSE2(w), c.value) << c.bits;
    EXPECT_EQ((reinterpret_cast<const u8*>(r.nextWord) - data.data() - 8) * 8 + r.bitsUsed, c.length) << c.bits;
    EXPECT_EQ((w.nextByte - data.data() - 8) * 8 + w.bitsUsed, c.length) << c.bits;
  }
}

// ---------------------------------------------------------------------------
// Random macroblocks written from the code tables.

struct CodeWord {
  // The code right-aligned in the word, ready for BitWriter::Bits with its length.
  u32 bits;
  int length;
};

// The codes of each coefficient table, read back out of the lookup: mode 0
// B-14 first code, 1 B-14, 2 B-15.
struct CoefficientCodes {
  // Keyed by run and magnitude. The sign is not part of the code; the writer adds it as one bit
  // afterwards.
  std::map<std::pair<int, int>, CodeWord> runLevel[3];
  CodeWord endOfBlock[3]{};
  CodeWord escape{};
  CodeWord dcLuma[12]{}, dcChroma[12]{};

  CoefficientCodes() {
    for (int mode = 0; mode < 3; ++mode) {
      // Trying all 16-bit windows finds a code of length L 2^(16 - L) times, each time with the
      // same top L bits, so the repeated stores are harmless. "10" as end_of_block matches 0x8000
      // to 0xBFFF, and shifting by 14 gives 2.
      for (u32 c = 0; c < 65536; ++c) {
        const DCTCoefficientEntry* e = LookupDCTCoefficient(c, mode == 2, mode == 0);
        if (e == nullptr) continue;
        const CodeWord w{c >> (16 - e->length), e->length};
        if (e->run == kDCTEndOfBlock)
          endOfBlock[mode] = w;
        else if (e->run == kDCTEscape)
          escape = w;
        else
          runLevel[mode][{e->run, e->level}] = w;
      }
    }
    // The DC size codes are recovered the same way, from 9-bit windows for luma and 10-bit ones
    // for chroma, the lengths of their longest codes.
    for (u32 c = 0; c < 512; ++c) {
      const DCSizeEntry& e = LookupDCSizeLuma(c);
      dcLuma[e.size] = CodeWord{c >> (9 - e.length), static_cast<int>(e.length)};
    }
    for (u32 c = 0; c < 1024; ++c) {
      const DCSizeEntry& e = LookupDCSizeChroma(c);
      dcChroma[e.size] = CodeWord{c >> (10 - e.length), static_cast<int>(e.length)};
    }
  }
  static const CoefficientCodes& Get() {
    static const CoefficientCodes codes;
    return codes;
  }
};

void Put(BitWriter& w, const CodeWord& c) { w.Bits(c.bits, c.length); }

// Levels in scan order: levels[p] for scan position p.
void WriteCoefficients(BitWriter& w, const std::array<i32, 64>& levels, int start, bool intra, bool tableOne,
                       bool mpeg1, testsupport::Rng& rng) {
  const CoefficientCodes& codes = CoefficientCodes::Get();
  const int next = tableOne ? 2 : 1;
  // The short first code, where "1" means run 0 and level 1, applies to non-intra blocks only; an
  // intra block's first code already follows a DC.
  bool first = !intra;
  int run = 0;
  for (int p = start; p < 64; ++p) {
    const i32 level = levels[p];
    if (level == 0) {
      ++run;
      continue;
    }
    const i32 magnitude = level < 0 ? -level : level;
    const auto& table = codes.runLevel[first ? 0 : next];
    const auto it = table.find({run, magnitude});
    // About one codable pair in ten is escaped anyway, so escapes are also tested with small
    // levels. A pair missing from the table has to be escaped.
    if (it != table.end() && rng.Uniform(0, 9) != 0) {
      Put(w, it->second);
      w.Bit(level < 0);
    } else {
      Put(w, codes.escape);
      w.Bits(static_cast<u32>(run), 6);
      if (!mpeg1) {
        w.Signed(level, 12);
      } else if (magnitude < 128) {
        w.Signed(level, 8);
      } else if (level > 0) {
        w.Bits(0, 8).Bits(static_cast<u32>(level), 8);
      } else {
        // The byte 128 announces a negative level of -128 or lower: -144 is written as 128, then
        // -144 + 256 = 112. Magnitudes above 255 don't fit, so the caller limits them.
        w.Bits(128, 8).Bits(static_cast<u32>(level + 256), 8);
      }
    }
    run = 0;
    first = false;
  }
  // The end code comes from the later-code table, so a non-intra block must have at least one
  // coefficient before it: as a first code, "10" would read as level +1.
  Put(w, codes.endOfBlock[next]);
}

void WriteDC(BitWriter& w, i32 differential, bool chroma) {
  // The size s is the smallest with |differential| < 2^s. For -4 that is 3, and the bits are -4 +
  // 7 = 3, "011". For 0 the size is 0 and no bits follow. The tables hold sizes up to 11, so the
  // magnitude may not exceed 2047.
  const i32 m = differential < 0 ? -differential : differential;
  int s = 0;
  while ((1 << s) <= m) ++s;
  Put(w, chroma ? CoefficientCodes::Get().dcChroma[s] : CoefficientCodes::Get().dcLuma[s]);
  if (s > 0) w.Bits(static_cast<u32>(differential > 0 ? differential : differential + (1 << s) - 1), s);
}

// Zig-zag position of each natural index, written out independently of the
// decoder's tables.
constexpr int kZigZagOf[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
                               41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
                               46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
// Natural index at each alternate-scan position (Figure 7-3 read out).
constexpr int kAlternateNatural[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                       41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                       51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                       53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// Quantiser scale by code when q_scale_type is 1; the linear type doubles the code instead. Code
// 31 gives 112 here and 62 on the linear scale.
constexpr int kNonLinear[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

int NaturalAt(int p, bool alternate) {
  if (alternate) return kAlternateNatural[p];
  // Searches the inverse table for the position. The table is a permutation of 0 to 63, so the -1
  // below is reached only for a p outside that range.
  for (int k = 0; k < 64; ++k)
    if (kZigZagOf[k] == p) return k;
  return -1;
}

int Sign(i64 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
i32 Clamp(i64 v) { return static_cast<i32>(v < -2048 ? -2048 : (v > 2047 ? 2047 : v)); }

// ISO/IEC 13818-2 7.4 (mpeg1 false) or 11172-2 2.4.4 on quantised levels in
// natural order; the intra DC is given as the absolute F''[0][0] and the
// result's DC is returned relative to 1024.
std::array<i32, 64> Model(const std::array<i32, 64>& qf, const u32* matrix, int qs, bool intra, bool mpeg1,
                          i64 absoluteDC) {
  // Worked in 64 bits, so no product can overflow before the clamp.
  std::array<i64, 64> f{};
  for (int k = 0; k < 64; ++k) {
    // The matrices are in zig-zag order whichever scan the picture uses, so the weight is looked
    // up by the element's zig-zag position and not by its scan position.
    const i64 w = matrix[kZigZagOf[k]];
    const i64 q = qf[k];
    i64 v;
    if (intra && k == 0) {
      v = absoluteDC;
    } else if (!mpeg1) {
      // Integer division truncates towards zero, so results are symmetric in sign; a plain right
      // shift would round negative values down.
      v = intra ? (2 * q * w * qs) / 32 : ((2 * q + Sign(q)) * w * qs) / 32;
    } else {
      v = intra ? (2 * q * qs * w) / 16 : ((2 * q + Sign(q)) * qs * w) / 16;
      // Moves even values one towards zero and leaves 0 alone, since Sign(0) is 0. This must come
      // before the clamp: -3000 becomes -2999, then -2048; the other way round it would end at
      // -2047.
      if ((v & 1) == 0) v -= Sign(v);
    }
    f[k] = Clamp(v);
  }
  if (!mpeg1) {
    i64 sum = 0;
    for (i64 v : f) sum += v;
    // Flips the lowest bit of the last element, so 2 becomes 3 and 3 becomes 2. The sum uses
    // clamped values and the absolute DC. The flip can't leave the range: 2047 goes to 2046 and
    // -2048 to -2047.
    if ((sum & 1) == 0) f[63] += (f[63] & 1) ? -1 : 1;
  }
  std::array<i32, 64> out{};
  for (int k = 0; k < 64; ++k) out[k] = static_cast<i32>(f[k]);
  if (intra) out[0] -= 1024;
  return out;
}

struct RandomMacroblock {
  std::vector<u8> bytes;
  // Length of the macroblock itself, without the random bits that follow it in bytes; the decoders
  // must stop exactly here.
  i64 bits = 0;
  u32 cbp = 0;
  std::vector<i16> expected;
  std::array<i32, 3> dcOut{};
  u32 codedBlocks = 0;
};

RandomMacroblock MakeMacroblock(testsupport::Rng& rng, Kind kind, Picture& pic, std::array<i32, 3> dcIn) {
  const bool intra = IsIntra(kind), mpeg1 = IsMpeg1(kind);
  const PictureParameters_t& pp = pic.params;
  const u32 blocks = pp.blocksPerMacroblock;
  RandomMacroblock mb;
  mb.cbp = static_cast<u32>(rng.Uniform(0, (1 << blocks) - 1));
  if (intra && rng.Uniform(0, 1)) mb.cbp = (1u << blocks) - 1;
  // Blocks left out of the pattern stay zero in the expectation, because the decoders clear them.
  mb.expected.assign(blocks * 64, 0);
  mb.dcOut = dcIn;
  const u32 precision = 3 - pp.intraDcShift;
  // Half the DC range at this precision: shift 3 gives 1 << 7 = 128, shift 0 gives 1 << 10 = 1024.
  const i32 mid = 1 << (7 + precision);
  const int qs =
      mpeg1 ? static_cast<int>(pic.code) : (pp.q_scale_type ? kNonLinear[pic.code] : 2 * static_cast<int>(pic.code));
  // The largest magnitude the escape can carry in both signs: 12 bits for MPEG-2, the two-byte
  // form for MPEG-1.
  const i32 maxLevel = mpeg1 ? 255 : 2047;
  BitWriter w;
  for (u32 b = 0; b < blocks; ++b) {
    if (((mb.cbp >> (blocks - 1 - b)) & 1) == 0) continue;
    ++mb.codedBlocks;
    const bool chroma = b >= 4;
    std::array<i32, 64> scanLevels{};
    const int start = intra ? 1 : 0;
    const int density = static_cast<int>(rng.Uniform(0, 3));
    for (int p = start; p < 64; ++p) {
      const bool nonzero = density == 0   ? rng.Uniform(0, 15) == 0
                           : density == 1 ? rng.Uniform(0, 3) == 0
                           : density == 2 ? rng.Uniform(0, 1) == 0
                                          : true;
      if (!nonzero) continue;
      // Of twenty draws, fourteen give levels of 1 to 3, which mostly have table codes, five go up
      // to 40 and one covers the whole range, which brings in escapes and saturation.
      const int kindOfLevel = static_cast<int>(rng.Uniform(0, 19));
      i32 m = kindOfLevel < 14   ? static_cast<i32>(rng.Uniform(1, 3))
              : kindOfLevel < 19 ? static_cast<i32>(rng.Uniform(1, 40))
                                 : static_cast<i32>(rng.Uniform(1, maxLevel));
      scanLevels[p] = rng.Bit() ? -m : m;
    }
    if (!intra) {
      bool any = false;
      for (i32 v : scanLevels) any = any || v != 0;
      // A coded non-intra block can't be empty, as its first code has no end_of_block, so one
      // coefficient is put in at a random position.
      if (!any) scanLevels[static_cast<int>(rng.Uniform(0, 63))] = 1;
    }
    i64 absoluteDC = 0;
    if (intra) {
      // A reference, so the new DC is carried to the next block of the same component. Even chroma
      // blocks use entry 1 and odd ones entry 2, which also covers blocks 6 and 7 of 4:2:2.
      i32& predictor = chroma ? mb.dcOut[1 + (b & 1)] : mb.dcOut[0];
      // Target and predictor both lie in -mid to mid - 1, so their difference is at most 2 x mid -
      // 1 = 2047 and fits size 11. The incoming predictors must keep to the same range.
      const i32 target = static_cast<i32>(rng.Uniform(0, 2 * mid - 1)) - mid;
      WriteDC(w, target - predictor, chroma);
      predictor = target;
      // Adding mid makes the value non-negative before the shift: at shift 3, target -128 gives 0
      // and 127 gives 255 x 8 = 2040, so no clamp is needed.
      absoluteDC = static_cast<i64>(target + mid) << pp.intraDcShift;
    }
    WriteCoefficients(w, scanLevels, start, intra, !mpeg1 && intra && pp.intra_vlc_format, mpeg1, rng);
    std::array<i32, 64> qf{};
    for (int p = 0; p < 64; ++p) qf[NaturalAt(p, pp.alternate_scan != 0)] = scanLevels[p];
    // MPEG-1 has a single intra and a single non-intra matrix, used for luma and chroma alike.
    const u32* matrix = mpeg1   ? (intra ? pp.intraMatrix : pp.nonIntraMatrix)
                        : intra ? (chroma ? pp.chromaIntraMatrix : pp.intraMatrix)
                                : (chroma ? pp.chromaNonIntraMatrix : pp.nonIntraMatrix);
    const auto f = Model(qf, matrix, qs, intra, mpeg1, absoluteDC);
    for (int k = 0; k < 64; ++k) mb.expected[b * 64 + k] = static_cast<i16>(f[k]);
  }
  mb.bits = static_cast<i64>(w.BitCount());
  // Random bits after the macroblock, as the next one would bring.
  for (int i = 0; i < 6; ++i) w.Bits(rng.Next(), 32);
  mb.bytes = w.Bytes();
  return mb;
}

void RandomisePicture(testsupport::Rng& rng, Picture& pic, Kind kind) {
  const bool mpeg1 = IsMpeg1(kind);
  // 4:2:2, the alternate scan, Table B-15, the non-linear quantiser and finer DC precision belong
  // to MPEG-2, so they are held at their plain values for MPEG-1.
  pic.mpegVersion = mpeg1 ? 1 : 2;
  pic.params.blocksPerMacroblock = mpeg1 || rng.Bit() ? 6 : 8;
  pic.params.chroma_format = pic.params.blocksPerMacroblock == 6 ? 1 : 2;
  pic.params.alternate_scan = mpeg1 ? 0 : static_cast<u32>(rng.Bit());
  pic.params.intra_vlc_format = mpeg1 ? 0 : static_cast<u32>(rng.Bit());
  pic.params.q_scale_type = mpeg1 ? 0 : static_cast<u32>(rng.Bit());
  pic.params.intraDcShift = mpeg1 ? 3 : static_cast<u32>(rng.Uniform(0, 3));
  // Code 0 is left out, since it is forbidden in both standards.
  pic.code = static_cast<u32>(rng.Uniform(1, 31));
  for (auto& m : pic.matrices) {
    const int style = static_cast<int>(rng.Uniform(0, 2));
    for (u32& v : m)
      v = style == 0 ? 16 : style == 1 ? static_cast<u32>(rng.Uniform(8, 83)) : static_cast<u32>(rng.Uniform(1, 255));
  }
  // The model uses the luma matrices for MPEG-1 chroma. Copying them makes the chroma weight
  // tables equal, so the result is the same whichever table a decoder reads.
  if (mpeg1) {
    std::memcpy(pic.matrices[2], pic.matrices[0], sizeof pic.matrices[0]);
    std::memcpy(pic.matrices[3], pic.matrices[1], sizeof pic.matrices[1]);
  }
}

TEST(BlockDecoders, RandomMacroblocksMatchTheScalarModelOnBothRoads) {
  testsupport::Rng rng(0xB10C5);
  for (Kind kind : {Kind::kRowIntra, Kind::kRowNonIntra, Kind::kMpeg1Intra, Kind::kMpeg1NonIntra}) {
    for (int i = 0; i < 400; ++i) {
      Picture pic;
      RandomisePicture(rng, pic, kind);
      std::array<i32, 3> dcIn{0, 0, 0};
      if (IsIntra(kind) && rng.Bit()) {
        // The same mid level as in MakeMacroblock, 10 - shift being 7 + precision. Larger
        // predictors could need a differential beyond size 11.
        const i32 mid = 1 << (10 - pic.params.intraDcShift);
        for (i32& v : dcIn) v = static_cast<i32>(rng.Uniform(-mid, mid - 1));
      }
      const RandomMacroblock mb = MakeMacroblock(rng, kind, pic, dcIn);
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " macroblock " + std::to_string(i));
      for (bool sse2 : {false, true}) {
        const Decoded d = RunRoad(sse2, kind, pic, mb.bytes, mb.cbp, dcIn);
        ASSERT_EQ(d.result, 0) << (sse2 ? "SSE2" : "plain");
        EXPECT_EQ(d.bitsRead, mb.bits);
        EXPECT_EQ(d.blocks, mb.expected) << (sse2 ? "SSE2" : "plain");
        if (IsIntra(kind)) {
          EXPECT_EQ(d.dc, mb.dcOut);
        }
        // Must hold before the loop below, which indexes calls by a running count of coded blocks.
        ASSERT_EQ(d.calls.size(), mb.codedBlocks);
        u32 n = 0;
        for (u32 b = 0; b < pic.params.blocksPerMacroblock; ++b) {
          if (((mb.cbp >> (pic.params.blocksPerMacroblock - 1 - b)) & 1) == 0) continue;
          EXPECT_EQ(d.calls[n].flag, b < 4 ? 1 : 2);
          // Compares the coefficients as the transform received them, which shows that saturation
          // and mismatch control were finished before the call, not applied to the buffer
          // afterwards.
          EXPECT_EQ(std::vector<i16>(d.calls[n].coefficients.begin(), d.calls[n].coefficients.end()),
                    std::vector<i16>(mb.expected.begin() + b * 64, mb.expected.begin() + b * 64 + 64));
          ++n;
        }
      }
      // Stops at the first bad macroblock, so one fault doesn't print hundreds of failures; the
      // trace names the one to look at.
      if (HasFailure()) return;
    }
  }
}

// Damaged data: random bits after a valid start. Both roads agree on the
// result, the predictors, the blocks and the bits read, stay inside their
// buffers and end.
TEST(BlockDecoders, RandomBitsGiveTheSameAnswerOnBothRoads) {
  testsupport::Rng rng(0xDA3A6E);
  int failures = 0;
  for (Kind kind : {Kind::kRowIntra, Kind::kRowNonIntra, Kind::kMpeg1Intra, Kind::kMpeg1NonIntra}) {
    for (int i = 0; i < 500; ++i) {
      Picture pic;
      RandomisePicture(rng, pic, kind);
      // Between 0 and 64 bytes, so the data often runs out in the middle of a block and the
      // readers have to supply zeros.
      std::vector<u8> bytes = rng.Bytes(static_cast<std::size_t>(rng.Uniform(0, 64)));
      for (u8& b : bytes)
        if (rng.Uniform(0, 2) == 0) b &= static_cast<u8>(rng.Next());  // more zeros, more long codes
      // The pattern may have bits 6 and 7 set even for six-block macroblocks. Both roads must
      // treat these alike and still write no more than six blocks, which the guards check.
      const Decoded d = RunBoth(kind, pic, bytes, static_cast<u32>(rng.Uniform(0, 255)));
      failures += d.result != 0;
      if (HasFailure()) return;
    }
  }
  // Makes sure the damaged data really reached the failure paths; if each run decoded cleanly, the
  // agreement above would prove little.
  EXPECT_GT(failures, 0);
}

}  // namespace
