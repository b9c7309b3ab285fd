/*
 * Builds MPEG video headers bit by bit, has a codec core parse them, and checks the fields and
 * result codes that come back. The writers append to a BitWriter, Finish pads the stream, and the
 * fixture hands the bytes to one of two entry points: ParseSequenceHeader, which fills a stream
 * record, or ParsePictureHeaders, which leaves its results in the core's header and params. One
 * core lives for the length of a test, so a second parse in the same test starts from the state
 * the first one left. Several tests rely on that to show which values persist and which are reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BitWriter.h"
#include "EngineTestSupport.h"
#include "Source/MPEG2IBP/HeaderTables.h"
#include "Source/MPEG2IBP/VlcTables.h"

namespace {

using enginetest::EdgeBuffer;
using testsupport::BitWriter;

// Values for one sequence header. A null matrix pointer makes the writer send a load flag of 0,
// which asks for the default matrix. The pointers are borrowed, so the vectors must outlive the
// write.
struct SeqHeader {
  u32 width = 720, height = 576, aspect = 2, rate = 3, bitRate = 0x3FFFF, vbv = 112, constrained = 0;
  const std::vector<u8>* intra = nullptr;
  const std::vector<u8>* nonIntra = nullptr;
};

// After the start code the fields without matrices take exactly 64 bits. The intra flag is bit 62
// counted from 0, so a loaded intra matrix starts one bit before a byte boundary and its values
// straddle bytes; the non-intra flag then completes the byte, and its matrix is aligned.
void WriteSequenceHeader(BitWriter& w, const SeqHeader& s) {
  w.StartCode(0xB3).Bits(s.width, 12).Bits(s.height, 12).Bits(s.aspect, 4).Bits(s.rate, 4);
  w.Bits(s.bitRate, 18).Marker().Bits(s.vbv, 10).Bits(s.constrained, 1);
  w.Bit(s.intra != nullptr);
  if (s.intra)
    for (u8 v : *s.intra) w.Byte(v);
  w.Bit(s.nonIntra != nullptr);
  if (s.nonIntra)
    for (u8 v : *s.nonIntra) w.Byte(v);
}

// The size and rate members hold the high bits that go above the sequence header's fields: hExt =
// 1 with width 0x100 means 0x1100. The frame rate is scaled by (n + 1) / (d + 1), so the zero
// defaults leave it unchanged.
struct SeqExt {
  u32 pl = 0x48, progressive = 0, chroma = 1, hExt = 0, vExt = 0, brExt = 0, vbvExt = 0, lowDelay = 0, n = 0, d = 0;
};

// The leading 4-bit 1 identifies a sequence extension, since start code 0xB5 is shared by several
// extensions. The fields total 48 bits.
void WriteSequenceExtension(BitWriter& w, const SeqExt& e) {
  w.StartCode(0xB5).Bits(1, 4).Bits(e.pl, 8).Bits(e.progressive, 1).Bits(e.chroma, 2).Bits(e.hExt, 2);
  w.Bits(e.vExt, 2).Bits(e.brExt, 12).Marker().Bits(e.vbvExt, 8).Bits(e.lowDelay, 1).Bits(e.n, 2).Bits(e.d, 5);
}

// The codes in f run forward horizontal, forward vertical, backward horizontal, backward vertical.
// Structure 3 is a frame picture; 1 and 2 are the top and bottom fields.
struct CodingExt {
  u32 f[4] = {1, 2, 3, 4};
  u32 dcPrecision = 0, structure = 3, tff = 1, fpfd = 0, cmv = 0, qst = 1, ivf = 1, alt = 1, rff = 1, c420 = 1,
      progressiveFrame = 0, composite = 0;
};

void WriteCodingExtension(BitWriter& w, const CodingExt& c) {
  w.StartCode(0xB5).Bits(8, 4);
  for (u32 f : c.f) w.Bits(f, 4);
  w.Bits(c.dcPrecision, 2).Bits(c.structure, 2).Bits(c.tff, 1).Bits(c.fpfd, 1).Bits(c.cmv, 1).Bits(c.qst, 1);
  w.Bits(c.ivf, 1).Bits(c.alt, 1).Bits(c.rff, 1).Bits(c.c420, 1).Bits(c.progressiveFrame, 1);
  w.Bits(c.composite, 1);
  // These five values are present in the stream just when the composite flag is 1. They are fixed
  // here, and IPictureWithCodingExtension expects the same numbers back.
  if (c.composite) w.Bits(1, 1).Bits(5, 3).Bits(1, 1).Bits(100, 7).Bits(200, 8);
}

// Type 2 (P) carries a forward code and type 3 (B) a forward and a backward one; for other types
// fwd and bwd are ignored. The full-pel bit is 0 forward and 1 backward, so a test can tell the
// two apart. The closing 0 bit says that no extra information follows.
void WritePictureHeader(BitWriter& w, u32 type, u32 temporal = 5, u32 fwd = 7, u32 bwd = 7) {
  w.StartCode(0x00).Bits(temporal, 10).Bits(type, 3).Bits(0xFFFF, 16);
  if (type == 2 || type == 3) w.Bits(0, 1).Bits(fwd, 3);
  if (type == 3) w.Bits(1, 1).Bits(bwd, 3);
  w.Bits(0, 1);
}

// Pads so that the last code is not inside the final four bytes.
std::vector<u8> Finish(BitWriter& w) {
  w.Align();
  // Bytes of 0xFF cannot complete a 00 00 01 prefix, so the padding adds no start code of its own.
  for (int i = 0; i < 8; ++i) w.Byte(0xFF);
  return w.Bytes();
}

// Sums wrap at 256, but the highest start in use, 140, ends at 203, so tests can compare an entry
// with first + i directly. A distinct value in each position also shows a reordered matrix.
std::vector<u8> Ramp(u8 first) {
  std::vector<u8> m(64);
  for (int i = 0; i < 64; ++i) m[static_cast<std::size_t>(i)] = static_cast<u8>(first + i);
  return m;
}

// GoogleTest builds a new fixture for each test, so a core starts fresh there but keeps its state
// between parses within the test.
class HeaderTest : public ::testing::Test {
 protected:
  MPEG2IBPCodec core{nullptr, nullptr, nullptr};
  StreamInfo_t info{};

  // The buffer is gone when this returns; later checks read values kept in core and info, not the
  // stream.
  i32 ParseSequence(const std::vector<u8>& bytes) {
    EdgeBuffer buf(bytes);
    return core.ParseSequenceHeader(buf.data(), &info, buf.size());
  }
  // ParsePictureHeaders takes no arguments and reads through the core's reader, so the reader has
  // to be started on the buffer first.
  i32 ParsePicture(const std::vector<u8>& bytes) {
    EdgeBuffer buf(bytes);
    core.reader.Start(buf.data(), buf.size());
    return core.ParsePictureHeaders();
  }
};

// With a size of 10 both arguments are bad and the size code -33 wins; at 22 the size passes and
// the null buffer gives -32. GetLastError must repeat the returned code.
TEST_F(HeaderTest, SizeIsTestedBeforeTheBuffer) {
  EXPECT_EQ(core.ParseSequenceHeader(nullptr, &info, 10), -33);
  EXPECT_EQ(core.GetLastError(), -33);
  EXPECT_EQ(core.ParseSequenceHeader(nullptr, &info, 22), -32);
  EXPECT_EQ(core.GetLastError(), -32);
}

TEST_F(HeaderTest, Mpeg1SequenceHeaderGetsTheDefaults) {
  const std::vector<u8> intra = Ramp(10);
  BitWriter w;
  WriteSequenceHeader(w, {.width = 352,
                          .height = 288,
                          .aspect = 12,
                          .rate = 3,
                          .bitRate = 0x3FFFF,
                          .vbv = 112,
                          .constrained = 1,
                          .intra = &intra});
  // A group header comes where a sequence extension would, which marks the stream as MPEG-1.
  w.StartCode(0xB8).Bits(0x123456, 25).Bits(1, 1).Bits(0, 1);
  // A marker value: the parse fills the fields around this one and must leave it as it was.
  info.unused = 0xDEADBEEF;
  ASSERT_EQ(ParseSequence(Finish(w)), 0);
  EXPECT_EQ(core.mpegVersion, 1);
  EXPECT_EQ(info.horizontalSize, 352);
  EXPECT_EQ(info.verticalSize, 288);
  EXPECT_EQ(info.unused, 0xDEADBEEFu);
  EXPECT_EQ(info.frameRate, 25.0f);
  // The 18-bit field counts units of 400 bits per second, so 262143 becomes 104857200.
  EXPECT_EQ(info.bitRate, 400u * 0x3FFFF);
  // The buffer field counts units of 2048 bytes: 112 * 2048 = 229376.
  EXPECT_EQ(info.vbvBufferBytes, 229376u);
  EXPECT_EQ(info.profile, 0u);
  EXPECT_EQ(info.level, 0u);
  EXPECT_EQ(info.progressiveSequence, 1);
  EXPECT_EQ(info.chromaSubSampling, 256u);
  EXPECT_EQ(info.frameBytes, 352u * 288 * 3 / 2);
  EXPECT_EQ(core.header.aspect_ratio_information, 12u);
  EXPECT_EQ(core.header.constrained_parameters_flag, 1u);
  // The defaults of the MPEG-1 road.
  EXPECT_EQ(core.params.blocksPerMacroblock, 6u);
  EXPECT_EQ(core.params.picture_structure, 3u);
  EXPECT_EQ(core.params.frame_pred_frame_dct, 1u);
  EXPECT_EQ(core.params.intraDcShift, 3u);
  // Macroblocks are 16 samples square: 352 / 16 = 22 columns and 288 / 16 = 18 rows, 396 in all.
  EXPECT_EQ(core.params.mbColumns, 22u);
  EXPECT_EQ(core.params.mbRows, 18u);
  EXPECT_EQ(core.params.mbCount, 396u);
  EXPECT_EQ(core.header.progressive_frame, 1u);
  // The loaded intra matrix, the default non-intra one, chroma pointing at luma.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(core.params.intraMatrix[i], 10u + i);
    EXPECT_EQ(core.params.nonIntraMatrix[i], 16u);
    EXPECT_EQ(core.header.chroma_intra_quantiser_matrix[i], 10u + i);
  }
  // This compares pointers, not contents: chroma must share the luma matrix here, although the
  // header's chroma array was filled as well.
  EXPECT_EQ(core.params.chromaIntraMatrix, core.params.intraMatrix);
  EXPECT_EQ(core.params.chromaNonIntraMatrix, core.params.nonIntraMatrix);
}

TEST_F(HeaderTest, SequenceExtensionEndsTheScan) {
  BitWriter w;
  WriteSequenceHeader(w, {.width = 1920, .height = 1080, .rate = 4, .bitRate = 0x1000, .vbv = 0x3FF});
  WriteSequenceExtension(w, {.pl = 0x44,
                             .progressive = 0,
                             .chroma = 1,
                             .hExt = 0,
                             .vExt = 0,
                             .brExt = 3,
                             .vbvExt = 2,
                             .lowDelay = 1,
                             .n = 1,
                             .d = 0});
  // A sequence header after the extension must not be read.
  WriteSequenceHeader(w, {.width = 100, .height = 100});
  ASSERT_EQ(ParseSequence(Finish(w)), 0);
  EXPECT_EQ(core.mpegVersion, 2);
  EXPECT_EQ(info.horizontalSize, 1920);
  EXPECT_EQ(info.verticalSize, 1080);
  EXPECT_EQ(info.profile, 4u);
  EXPECT_EQ(info.level, 16u);
  // The extension's 12 bits go above the header's 18: (3 << 18) + 4096 = 790528 units, or
  // 316211200 bits per second.
  EXPECT_EQ(info.bitRate, ((3u << 18) | 0x1000) * 400);
  // The 8 extension bits go above the header's 10: (2 << 10) + 1023 = 3071 units of 2048 bytes.
  EXPECT_EQ(info.vbvBufferBytes, ((2u << 10) | 0x3FF) << 11);
  EXPECT_EQ(info.frameRate, 2.0f * 29.97f);
  EXPECT_EQ(info.progressiveSequence, 0);
  // An interlaced height is rounded up to a multiple of 32, so that each field has whole
  // macroblock rows: 1080 becomes 1088.
  EXPECT_EQ(info.frameBytes, 1920u * 1088 * 3 / 2);
  EXPECT_EQ(core.header.low_delay, 1u);
  EXPECT_EQ(core.params.blocksPerMacroblock, 6u);
}

TEST_F(HeaderTest, SizeExtensionsAndFrameBytes) {
  // Expected bytes are the rounded width times the rounded height, times 3 / 2 for 4:2:0 or 2 for
  // 4:2:2. In the last case the extension bits make 0x1100 by 0x2200, both already multiples of
  // 16. The chroma code is 256 for 4:2:0 and 1 for 4:2:2.
  struct Case {
    u32 width, height, progressive, chroma, hExt, vExt;
    u32 frameBytes, chromaCode;
  } cases[] = {
      {720, 576, 0, 1, 0, 0, 622080, 256},
      {720, 480, 1, 2, 0, 0, 691200, 1},
      {1920, 1080, 0, 2, 0, 0, 1920u * 1088 * 2, 1},
      {1920, 1080, 1, 1, 0, 0, 1920u * 1088 * 3 / 2, 256},
      {0x100, 0x200, 1, 1, 1, 2, ((0x1100 + 15) & ~15u) * ((0x2200 + 15) & ~15u) * 3 / 2, 256},
  };
  for (const Case& c : cases) {
    BitWriter w;
    WriteSequenceHeader(w, {.width = c.width, .height = c.height});
    WriteSequenceExtension(w, {.progressive = c.progressive, .chroma = c.chroma, .hExt = c.hExt, .vExt = c.vExt});
    ASSERT_EQ(ParseSequence(Finish(w)), 0);
    EXPECT_EQ(info.frameBytes, c.frameBytes) << c.width << "x" << c.height;
    EXPECT_EQ(info.chromaSubSampling, c.chromaCode);
    EXPECT_EQ(core.params.horizontal_size, (c.hExt << 12) | c.width);
    EXPECT_EQ(core.params.vertical_size, (c.vExt << 12) | c.height);
  }
}

TEST_F(HeaderTest, ProfileAndLevelCodes) {
  // With the top bit clear, bits 4 to 6 select the profile and the low four bits the level, each
  // on its own: 0x48 gives 4 and 4, while 0x6A has an unknown profile but still yields level 2.
  // With the top bit set the low bits decide both, so 0x85 and 0x8D share level 4 but differ in
  // profile.
  struct Case {
    u32 code, profile, level;
  } cases[] = {{0x48, 4, 4},   {0x85, 64, 4},  {0x81, 0, 0},   {0x36, 8, 8},    {0x14, 32, 16},
               {0x5A, 2, 2},   {0x24, 16, 16}, {0x82, 64, 16}, {0x8A, 128, 16}, {0x8B, 128, 8},
               {0x8D, 128, 4}, {0x8E, 128, 2}, {0x04, 0, 16},  {0x6A, 0, 2},    {0x45, 4, 0}};
  for (const Case& c : cases) {
    // Starting from 99 proves that an unknown code writes 0 instead of leaving the output alone.
    u32 p = 99, l = 99;
    ProfileAndLevelFlags(c.code, &p, &l);
    EXPECT_EQ(p, c.profile) << std::hex << c.code;
    EXPECT_EQ(l, c.level) << std::hex << c.code;
  }
}

TEST_F(HeaderTest, FrameRates) {
  EXPECT_EQ(FrameRateTable[1], 23.976f);
  EXPECT_EQ(FrameRateTable[4], 29.97f);
  EXPECT_EQ(FrameRateTable[7], 59.94f);
  for (int code : {0, 9, 10, 15}) EXPECT_EQ(FrameRateTable[code], -1.0f);

  BitWriter w;
  WriteSequenceHeader(w, {.rate = 4});
  WriteSequenceExtension(w, {.n = 1, .d = 0});
  ASSERT_EQ(ParseSequence(Finish(w)), 0);
  EXPECT_EQ(info.frameRate, 59.94f);

  BitWriter w2;
  // A rate code without a table entry does not fail the parse; the caller sees a frame rate of -1.
  WriteSequenceHeader(w2, {.rate = 0});
  w2.StartCode(0x00);
  ASSERT_EQ(ParseSequence(Finish(w2)), 0);
  EXPECT_EQ(info.frameRate, -1.0f);

  // Divided first, in single precision.
  BitWriter w3;
  WriteSequenceHeader(w3, {.rate = 5});
  // Rate code 5 is 30 frames per second, and d = 2 scales it by 1 / 3.
  WriteSequenceExtension(w3, {.n = 0, .d = 2});
  ASSERT_EQ(ParseSequence(Finish(w3)), 0);
  EXPECT_EQ(info.frameRate, (1.0f / 3.0f) * 30.0f);
}

TEST_F(HeaderTest, PictureStartFirstGivesDefaultsOfAFreshCore) {
  BitWriter w;
  WritePictureHeader(w, 1);
  // Without these bytes the padded input would be 16 bytes long, below the 22 that the size test
  // is known to accept; with them it is 32.
  for (int i = 0; i < 16; ++i) w.Byte(0);
  ASSERT_EQ(ParseSequence(Finish(w)), 0);
  EXPECT_EQ(info.horizontalSize, 0);
  EXPECT_EQ(info.verticalSize, 0);
  EXPECT_EQ(info.frameRate, -1.0f);
  EXPECT_EQ(info.progressiveSequence, 1);
  EXPECT_EQ(info.chromaSubSampling, 256u);
}

TEST_F(HeaderTest, NoHeaderFoundLeavesTheRecord) {
  // No 00 00 01 prefix occurs in this data, so the scan runs to the end without a header.
  std::vector<u8> junk(64, 0x55);
  info.horizontalSize = 77;
  EXPECT_EQ(ParseSequence(junk), -3);
  EXPECT_EQ(info.horizontalSize, 77);
  EXPECT_EQ(core.GetLastError(), -3);
}

TEST_F(HeaderTest, FourFourFourIsRefused) {
  BitWriter w;
  WriteSequenceHeader(w, {});
  WriteSequenceExtension(w, {.chroma = 3});
  // A marker again: a refused stream must not leave a half-filled record behind.
  info.horizontalSize = 77;
  EXPECT_EQ(ParseSequence(Finish(w)), -3);
  EXPECT_EQ(info.horizontalSize, 77);

  BitWriter p;
  WriteSequenceHeader(p, {});
  WriteSequenceExtension(p, {.chroma = 3});
  // The rest of the header set is complete here, so the refusal can come from nothing but the
  // chroma format.
  WritePictureHeader(p, 1);
  WriteCodingExtension(p, {});
  p.StartCode(0x01);
  EXPECT_EQ(ParsePicture(Finish(p)), -3);
}

TEST_F(HeaderTest, SifRowsAreForcedProgressive) {
  // The row has to be in place before the parse, because its size and layout decide how the
  // stream's interlace flag is treated.
  CompInfo_t row = enginetest::MakeRow(352, 288, 1, 352, 288, 256, 4);
  *core.compression = row;
  BitWriter w;
  WriteSequenceHeader(w, {.width = 352, .height = 240});
  WriteSequenceExtension(w, {.progressive = 0});
  ASSERT_EQ(ParseSequence(Finish(w)), 0);
  EXPECT_EQ(info.progressiveSequence, 1);
  EXPECT_EQ(core.params.forcedProgressive, 1);
  // FrameLayout 4 counts rows as interlaced: 240 -> 16 rows (not 15).
  EXPECT_EQ(info.frameBytes, 352u * 256 * 3 / 2);

  // The same core and row parse a larger picture, so the forced flag must be worked out afresh for
  // each header and not stick.
  BitWriter w2;
  WriteSequenceHeader(w2, {.width = 720, .height = 576});
  WriteSequenceExtension(w2, {.progressive = 0});
  ASSERT_EQ(ParseSequence(Finish(w2)), 0);
  EXPECT_EQ(info.progressiveSequence, 0);
  EXPECT_EQ(core.params.forcedProgressive, 0);
}

TEST_F(HeaderTest, QuantMatrixExtensionCopyRules) {
  // The ranges 1 to 64, 70 to 133 and 140 to 203 do not overlap, so a matrix that lands in the
  // wrong place shows at once.
  const std::vector<u8> a = Ramp(1), b = Ramp(70), c = Ramp(140);
  BitWriter w;
  WriteSequenceHeader(w, {.nonIntra = &b});
  WriteSequenceExtension(w, {.chroma = 2});
  // Only the intra matrix is loaded.
  w.StartCode(0xB5).Bits(3, 4).Bit(true);
  for (u8 v : a) w.Byte(v);
  w.Bit(false).Bit(false).Bit(false);
  w.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(w)), -3);  // no picture header: refused, but the headers were read
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(core.params.intraMatrix[i], 1u + i);
    // Loading a luma matrix also copies it to its chroma counterpart, whether it came from the
    // sequence header or from this extension.
    EXPECT_EQ(core.params.chromaIntraMatrix[i], 1u + i);
    EXPECT_EQ(core.params.nonIntraMatrix[i], 70u + i);
    EXPECT_EQ(core.params.chromaNonIntraMatrix[i], 70u + i);
  }
  // In 4:2:2 the chroma pointers refer to arrays of their own, so chroma matrices can differ from
  // luma, unlike the shared pointers of the 4:2:0 case.
  EXPECT_EQ(core.params.intraMatrix, core.header.intra_quantiser_matrix);
  EXPECT_EQ(core.params.chromaIntraMatrix, core.header.chroma_intra_quantiser_matrix);
  EXPECT_EQ(core.params.chromaNonIntraMatrix, core.header.chroma_non_intra_quantiser_matrix);
  EXPECT_EQ(core.params.blocksPerMacroblock, 8u);

  // All four loaded.
  BitWriter w2;
  // This stream has no sequence header, so it relies on the 4:2:2 state left by the parse above.
  w2.StartCode(0xB5).Bits(3, 4);
  // The order is intra, non-intra, chroma intra, chroma non-intra. Chroma intra gets a although
  // luma intra got c, so an explicit chroma matrix must win over the copy from luma.
  for (const auto* m : {&c, &b, &a, &c}) {
    w2.Bit(true);
    for (u8 v : *m) w2.Byte(v);
  }
  w2.StartCode(0x01);
  ParsePicture(Finish(w2));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(core.params.intraMatrix[i], 140u + i);
    EXPECT_EQ(core.params.nonIntraMatrix[i], 70u + i);
    EXPECT_EQ(core.params.chromaIntraMatrix[i], 1u + i);
    EXPECT_EQ(core.params.chromaNonIntraMatrix[i], 140u + i);
  }

  // A sequence header without matrices brings the defaults back.
  BitWriter w3;
  WriteSequenceHeader(w3, {});
  w3.StartCode(0x01);
  ParsePicture(Finish(w3));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(core.params.intraMatrix[i], DefaultIntraMatrix[i]);
    EXPECT_EQ(core.params.nonIntraMatrix[i], 16u);
  }
  EXPECT_EQ(core.params.chromaIntraMatrix, core.params.intraMatrix);
  EXPECT_EQ(core.params.chromaNonIntraMatrix, core.params.nonIntraMatrix);
}

TEST_F(HeaderTest, MatricesAreDefaultsBeforeAnySequenceHeader) {
  // These are asserted because the loop below reads through the pointers; a new core must already
  // have them set.
  ASSERT_NE(core.params.intraMatrix, nullptr);
  ASSERT_NE(core.params.chromaNonIntraMatrix, nullptr);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(core.params.intraMatrix[i], DefaultIntraMatrix[i]);
    EXPECT_EQ(core.params.chromaIntraMatrix[i], DefaultIntraMatrix[i]);
    EXPECT_EQ(core.params.nonIntraMatrix[i], 16u);
    EXPECT_EQ(core.params.chromaNonIntraMatrix[i], 16u);
  }
  EXPECT_EQ(DefaultIntraMatrix[0], 8);
  EXPECT_EQ(DefaultIntraMatrix[3], 19);
  EXPECT_EQ(DefaultIntraMatrix[63], 83);
}

TEST_F(HeaderTest, DisplayAndCopyrightExtensions) {
  BitWriter w;
  WritePictureHeader(w, 1);
  w.StartCode(0xB5).Bits(2, 4).Bits(5, 3).Bit(true).Byte(1).Byte(6).Byte(9).Bits(1920, 14).Marker().Bits(1080, 14);
  w.StartCode(0xB5).Bits(4, 4).Bit(true).Byte(0xA5).Bit(true).Bits(0, 7).Marker();
  w.Bits(0xABCDE, 20).Marker().Bits(0x2BCDEF, 22).Marker().Bits(0x123456, 22);
  w.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(w)), 0);
  EXPECT_EQ(core.header.video_format, 5u);
  EXPECT_EQ(core.header.colour_description, 1u);
  EXPECT_EQ(core.header.colour_primaries, 1u);
  EXPECT_EQ(core.header.transfer_characteristics, 6u);
  EXPECT_EQ(core.header.matrix_coefficients, 9u);
  EXPECT_EQ(core.header.display_horizontal_size, 1920u);
  EXPECT_EQ(core.header.display_vertical_size, 1080u);
  EXPECT_EQ(core.header.copyright_flag, 1u);
  EXPECT_EQ(core.header.copyright_identifier, 0xA5u);
  EXPECT_EQ(core.header.original_or_copy, 1u);
  EXPECT_EQ(core.header.copyright_number_1, 0xABCDEu);
  EXPECT_EQ(core.header.copyright_number_2, 0x2BCDEFu);
  EXPECT_EQ(core.header.copyright_number_3, 0x123456u);
  // The parse stops with the slice start code 00 00 01 01 still in the window, so the slice
  // decoder can read it again.
  EXPECT_EQ(core.reader.window, 0x00000101u);

  // Without colour description the colour fields keep their values.
  BitWriter w2;
  WritePictureHeader(w2, 1);
  w2.StartCode(0xB5).Bits(2, 4).Bits(1, 3).Bit(false).Bits(720, 14).Marker().Bits(576, 14);
  w2.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(w2)), 0);
  EXPECT_EQ(core.header.matrix_coefficients, 9u);
  EXPECT_EQ(core.header.display_horizontal_size, 720u);
}

TEST_F(HeaderTest, IPictureWithCodingExtension) {
  BitWriter w;
  WriteSequenceHeader(w, {.width = 1920, .height = 1080});
  WriteSequenceExtension(w, {.progressive = 0});
  w.StartCode(0xB8).Bits(0x1ABCDEF, 25).Bits(1, 1).Bits(1, 1);
  WritePictureHeader(w, 1, 321);
  WriteCodingExtension(w, {.f = {15, 15, 15, 15}, .dcPrecision = 2, .structure = 3, .composite = 1});
  w.StartCode(0xB2).Byte('u').Byte('d');  // user data passed over
  w.StartCode(0xB0);                      // reserved code passed over
  w.StartCode(0x01);
  // Set to the wrong version beforehand, so the 2 expected below has to come from this parse.
  core.mpegVersion = 1;
  ASSERT_EQ(ParsePicture(Finish(w)), 0);
  EXPECT_EQ(core.reader.window, 0x00000101u);
  EXPECT_EQ(core.mpegVersion, 2);
  EXPECT_EQ(core.params.macroblockTypeTable, MacroblockTypeTableI.data());
  EXPECT_EQ(core.header.time_code, 0x1ABCDEFu);
  EXPECT_EQ(core.params.closed_gop, 1u);
  EXPECT_EQ(core.header.broken_link, 1u);
  EXPECT_EQ(core.header.temporal_reference, 321u);
  EXPECT_EQ(core.header.vbv_delay, 0xFFFFu);
  EXPECT_EQ(core.params.picture_coding_type, 1u);
  // The shift is 3 minus the DC precision: precision 2 gives 1, and the MPEG-1 default of 0 gives
  // 3.
  EXPECT_EQ(core.params.intraDcShift, 1u);
  EXPECT_EQ(core.params.picture_structure, 3u);
  EXPECT_EQ(core.params.top_field_first, 1u);
  EXPECT_EQ(core.params.q_scale_type, 1u);
  EXPECT_EQ(core.params.intra_vlc_format, 1u);
  EXPECT_EQ(core.params.alternate_scan, 1u);
  EXPECT_EQ(core.header.repeat_first_field, 1u);
  EXPECT_EQ(core.header.chroma_420_type, 1u);
  EXPECT_EQ(core.header.v_axis, 1u);
  EXPECT_EQ(core.header.field_sequence, 5u);
  EXPECT_EQ(core.header.sub_carrier, 1u);
  EXPECT_EQ(core.header.burst_amplitude, 100u);
  EXPECT_EQ(core.header.sub_carrier_phase, 200u);
  EXPECT_EQ(core.params.mbColumns, 120u);
  EXPECT_EQ(core.params.mbRows, 68u);
}

TEST_F(HeaderTest, MacroblockRowsByStructureAndSequence) {
  // A field picture in an interlaced sequence covers half the frame's 68 rows, so 34. A
  // progressive sequence keeps 68 whatever the structure says.
  struct Case {
    u32 progressive, structure, rows;
  } cases[] = {{0, 1, 34}, {0, 2, 34}, {0, 3, 68}, {1, 1, 68}, {1, 3, 68}};
  for (const Case& c : cases) {
    BitWriter w;
    WriteSequenceHeader(w, {.width = 1920, .height = 1080});
    WriteSequenceExtension(w, {.progressive = c.progressive});
    WritePictureHeader(w, 1);
    WriteCodingExtension(w, {.structure = c.structure});
    // A slice code other than 1 must end the header parse just as well.
    w.StartCode(0x05);
    ASSERT_EQ(ParsePicture(Finish(w)), 0);
    EXPECT_EQ(core.params.mbRows, c.rows) << c.progressive << " " << c.structure;
    EXPECT_EQ(core.params.picture_structure, c.structure);
  }
}

TEST_F(HeaderTest, PAndBPictureHeaders) {
  BitWriter b;
  WritePictureHeader(b, 3, 1, 5, 6);
  b.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(b)), 0);
  EXPECT_EQ(core.params.macroblockTypeTable, MacroblockTypeTableB.data());
  EXPECT_EQ(core.params.forward_f_code, 5u);
  EXPECT_EQ(core.params.backward_f_code, 6u);
  EXPECT_EQ(core.params.full_pel_backward_vector, 1u);

  // A P picture keeps the backward values of the B picture.
  BitWriter p;
  // The default bwd of 7 is not written for type 2, so a 6 found below can come from nowhere but
  // the earlier B picture.
  WritePictureHeader(p, 2, 2, 3);
  p.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(p)), 0);
  EXPECT_EQ(core.params.macroblockTypeTable, MacroblockTypeTableP.data());
  EXPECT_EQ(core.params.forward_f_code, 3u);
  EXPECT_EQ(core.params.backward_f_code, 6u);
  EXPECT_EQ(core.params.full_pel_backward_vector, 1u);

  // A reserved type leaves the table as it was, and its slices are refused.
  for (u32 type : {0u, 5u, 7u}) {
    BitWriter r;
    WritePictureHeader(r, type);
    r.StartCode(0x01);
    EXPECT_EQ(ParsePicture(Finish(r)), -3);
    EXPECT_EQ(core.params.macroblockTypeTable, MacroblockTypeTableP.data());
  }

  BitWriter d;
  WritePictureHeader(d, 4);
  d.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(d)), 0);
  EXPECT_EQ(core.params.macroblockTypeTable, MacroblockTypeTableD.data());
}

TEST_F(HeaderTest, ExtraInformationIsSkipped) {
  BitWriter w;
  w.StartCode(0x00).Bits(0, 10).Bits(1, 3).Bits(0, 16);
  // Each 1 bit announces another byte to skip and the 0 bit ends the list; 0xFF and 0x00 make sure
  // the byte's own bits are not taken for that flag.
  w.Bit(true).Byte(0xFF).Bit(true).Byte(0x00).Bit(false);
  w.StartCode(0x01);
  ASSERT_EQ(ParsePicture(Finish(w)), 0);
  EXPECT_EQ(core.reader.window, 0x00000101u);
}

TEST_F(HeaderTest, DispatchResults) {
  {
    BitWriter w;
    WritePictureHeader(w, 1);
    // A sequence error code gives -2 even though a valid picture header precedes it and a slice
    // follows.
    w.StartCode(0xB4);
    w.StartCode(0x01);
    EXPECT_EQ(ParsePicture(Finish(w)), -2);
  }
  {
    BitWriter w;
    WritePictureHeader(w, 1);
    WriteCodingExtension(w, {});
    // No slice: a picture whose slices were all lost, decoded concealed.
    EXPECT_EQ(ParsePicture(Finish(w)), -39);
  }
  {
    // A sequence end code does not end the parse; a picture display
    // extension (7) is passed over.
    BitWriter w;
    w.StartCode(0xB7);
    WritePictureHeader(w, 1);
    w.StartCode(0xB5).Bits(7, 4).Bits(0x3FFFF, 18);
    w.StartCode(0x01);
    EXPECT_EQ(ParsePicture(Finish(w)), 0);
  }
  {
    // The first slice start code in the last four bytes is not found.
    BitWriter w;
    WritePictureHeader(w, 1);
    w.StartCode(0x01);
    // Finish is left out on purpose, so that the slice code fills the last four bytes.
    w.Align();
    EXPECT_EQ(ParsePicture(w.Bytes()), -39);
  }
  // Earlier blocks parsed pictures with this same core, yet empty input gives -3, so a picture
  // header seen in a former call does not count.
  EXPECT_EQ(ParsePicture({}), -3);
}

TEST_F(HeaderTest, SlicesWithoutPictureHeaderAreRefused) {
  BitWriter w;
  w.StartCode(0x01);
  EXPECT_EQ(ParsePicture(Finish(w)), -3);
  EXPECT_EQ(core.params.macroblockTypeTable, nullptr);
}

TEST_F(HeaderTest, ZeroFCodesAreRefusedWhereUsed) {
  // A zero code matters when the picture uses it: the forward pair f[0] and f[1] for P and B, the
  // backward pair f[2] and f[3] for B. The codes in the picture header are tested as well, even
  // when the coding extension holds valid ones.
  struct Case {
    u32 type, fwd, bwd;
    u32 f[4];
    u32 cmv;
    i32 result;
  } cases[] = {
      {1, 7, 7, {15, 15, 15, 15}, 0, 0}, {1, 7, 7, {0, 0, 0, 0}, 0, 0},  // unused by an I picture
      {1, 7, 7, {0, 1, 15, 15}, 1, -3},                                  // concealment vectors use the forward codes
      {2, 7, 7, {1, 1, 0, 0}, 0, 0},     {2, 7, 7, {0, 1, 15, 15}, 0, -3},
      {2, 7, 7, {1, 0, 15, 15}, 0, -3},  {3, 7, 7, {1, 1, 1, 0}, 0, -3},
      {3, 7, 7, {1, 1, 1, 1}, 0, 0},     {2, 0, 7, {1, 1, 1, 1}, 0, -3},  // picture header forward_f_code
      {3, 7, 0, {1, 1, 1, 1}, 0, -3},
  };
  for (const Case& c : cases) {
    BitWriter w;
    WritePictureHeader(w, c.type, 0, c.fwd, c.bwd);
    WriteCodingExtension(w, {.f = {c.f[0], c.f[1], c.f[2], c.f[3]}, .cmv = c.cmv});
    w.StartCode(0x01);
    EXPECT_EQ(ParsePicture(Finish(w)), c.result) << c.type << " " << c.f[0] << c.f[1] << c.f[2] << c.f[3];
  }
  // MPEG-1: only the picture header's codes count.
  BitWriter m;
  WritePictureHeader(m, 2, 0, 0);
  m.StartCode(0x01);
  EXPECT_EQ(ParsePicture(Finish(m)), -3);
}

TEST_F(HeaderTest, HeadersCutShortReadNothingOutside) {
  // Every prefix of a full header set: the parse ends with a code and never
  // reads outside the data (the page after it is inaccessible).
  const std::vector<u8> a = Ramp(1);
  BitWriter w;
  WriteSequenceHeader(w, {.intra = &a, .nonIntra = &a});
  WriteSequenceExtension(w, {});
  w.StartCode(0xB5).Bits(3, 4);
  for (int m = 0; m < 4; ++m) {
    w.Bit(true);
    for (u8 v : a) w.Byte(v);
  }
  WritePictureHeader(w, 1);
  WriteCodingExtension(w, {});
  w.StartCode(0x01);
  const std::vector<u8> all = Finish(w);
  // The loop takes in both the empty input and the full stream. All prefixes go through one core,
  // so each parse also runs on whatever state the shorter ones left.
  for (std::size_t n = 0; n <= all.size(); ++n) {
    std::vector<u8> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    const i32 r = ParsePicture(part);
    EXPECT_TRUE(r == 0 || r == -3 || r == -39) << n;
    // Shorter input may be turned away by the size test with a different code, so the sequence
    // parse is tried from 22 bytes on.
    if (n >= 22) {
      const i32 s = ParseSequence(part);
      EXPECT_TRUE(s == 0 || s == -3) << n;
    }
  }
}

}  // namespace
