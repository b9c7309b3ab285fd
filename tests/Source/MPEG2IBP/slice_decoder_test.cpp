// The slice decoder object: inverse-DCT choice per picture, and the job entry
// with its result, text and exception reporting.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "tests/Source/MPEG2IBP/EngineTestSupport.h"
#include "tests/Source/MPEG2IBP/slice_rig.h"

namespace {

using namespace slicetest;

TEST(SliceDecoderObject, ConstructsEveryResource) {
  MPEG2IBPSliceDecoder sd;
  EXPECT_EQ(sd.valid, 1);
  EXPECT_EQ(sd.nativeFlag, 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sd.blockBuffer) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sd.predictionBuffer) % 16, 0u);
  for (u32 i = 0; i < kIDCTCount; ++i) {
    EXPECT_NE(sd.idct[i], nullptr) << i;
    EXPECT_NE(sd.idctLayout[i], nullptr) << i;
  }
  EXPECT_NE(sd.qualityResampler, nullptr);
  EXPECT_NE(sd.draftResampler, nullptr);
  EXPECT_NE(sd.rowInfo, nullptr);
  EXPECT_EQ(sd.SetNativeFlag(2), MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG);
  EXPECT_EQ(sd.nativeFlag, 1u);
  EXPECT_EQ(sd.SetNativeFlag(0), 0);
  EXPECT_EQ(sd.nativeFlag, 0u);
}

// Every parameter block follows the output's resolution (4 written as 2);
// the intra transform is the full-resolution one for every picture, since
// reconstruction stores whole 8x8 blocks, and the non-intra one is the
// 10-bit full-resolution object.
TEST(SliceDecoderObject, SetupIDCTsPerPicture) {
  struct Case {
    u32 resolution, expectedResolution;
  };
  const Case cases[] = {{1, 1}, {2, 2}, {4, 2}};
  for (const Case& k : cases) {
    MPEG2IBPSliceDecoder sd;
    UDFInfo_t udf{};
    udf.Resolution = k.resolution;
    udf.BufferFieldOrder = 2;
    sd.SetupIDCTs(&udf);
    for (u32 i = 0; i < kIDCTCount; ++i) {
      const IDCTParams_t& p = sd.idctParams[i];
      EXPECT_EQ(p.resolution, k.expectedResolution);
      EXPECT_EQ(p.bufferFieldOrder, 2u);
      EXPECT_EQ(p.residualOutput, i == 0 ? 0u : 1u);
      EXPECT_EQ(p.clampInput, 1u);
      EXPECT_EQ(p.singleFieldOutput, 0u);
    }
    EXPECT_EQ(sd.intraIDCT, sd.idct[kIDCT8Full]);
    EXPECT_EQ(sd.intraLayout, sd.idctLayout[kIDCT8Full]);
    EXPECT_EQ(sd.nonIntraIDCT, sd.idct[kIDCT10Full]);
    EXPECT_EQ(sd.nonIntraLayout, sd.idctLayout[kIDCT10Full]);
  }
}

// The two-field flag is the compression type's, read when the picture is
// set up, not left from an earlier picture.
TEST(SliceDecoderObject, SetupIDCTsTakesTheTwoFieldFlagOfTheCompressionType) {
  MPEG2IBPSliceDecoder sd;
  UDFInfo_t udf{};
  udf.Resolution = 1;
  CompInfo_t fields = enginetest::MakeRow(1440, 540, 2, 1440, 1080);
  CompInfo_t frames = enginetest::MakeRow(1440, 1080, 2, 1440, 1080);
  sd.compInfo = &fields;
  sd.SetupIDCTs(&udf);
  EXPECT_EQ(sd.twoFieldFlag, 1);
  sd.compInfo = &frames;
  sd.SetupIDCTs(&udf);
  EXPECT_EQ(sd.twoFieldFlag, 0);
}

// Rows of a small P picture for the job tests.
struct JobPicture {
  PictureConfig cfg;
  std::vector<u8> bytes;
  u32 offsets[kSliceOffsetTableEntries + 1];
};

enum class RowKind { kIntraFlat, kSkippedCopy, kHuffmanError, kMotionCodeError };

// One slice per row of an 8-macroblock-wide P frame picture.
JobPicture MakeJobPicture(std::initializer_list<RowKind> rows) {
  JobPicture pic;
  pic.cfg.type = 2;
  pic.cfg.structure = 3;
  pic.cfg.fpfd = 1;
  pic.cfg.width = 128;
  pic.cfg.height = 16 * static_cast<u32>(rows.size());
  for (u32& o : pic.offsets) o = kNoSliceOffset;
  Rng rng;
  StreamWriter s(pic.cfg, rng);
  u32 r = 1;
  for (RowKind kind : rows) {
    pic.offsets[r] = static_cast<u32>(s.w.Bytes().size());
    s.SliceHeader(r, 8);
    PutIncrement(s.w, 1);
    switch (kind) {
      case RowKind::kIntraFlat:
        for (u32 mb = 0; mb < 8; ++mb) {
          if (mb > 0) PutIncrement(s.w, 1);
          s.w.Code("00011");  // intra
          for (u32 b = 0; b < 6; ++b) {
            Put(s.w, b < 4 ? Codes::Get().dcLuma : Codes::Get().dcChroma, 0);
            s.w.Code("10");
          }
        }
        break;
      case RowKind::kSkippedCopy:
        s.w.Code("001");  // forward, not coded, zero vector
        Put(s.w, Codes::Get().motion, 0);
        Put(s.w, Codes::Get().motion, 0);
        PutIncrement(s.w, 7);
        s.w.Code("001");
        Put(s.w, Codes::Get().motion, 0);
        Put(s.w, Codes::Get().motion, 0);
        break;
      case RowKind::kHuffmanError: s.w.Code("00011 100 000000000000 1"); break;
      case RowKind::kMotionCodeError: s.w.Code("001 00000000000"); break;
    }
    s.w.Align();
    ++r;
  }
  s.w.StartCode(0xB7);
  pic.bytes = s.w.Bytes();
  return pic;
}

struct JobRun {
  i32 code;
  u32 status;
  std::string text;
};

JobRun RunJob(MPEG2IBPSliceDecoder& sd, const JobPicture& pic, const enginetest::EdgeBuffer& data, u8 first, u8 last,
              u8 decode = 1) {
  SliceJobStruct job{};
  job.dataBase = data.data();
  job.dataEnd = data.data() + data.size();
  job.sliceOffsets = pic.offsets;
  job.firstRow = first;
  job.lastRow = last;
  job.decodeFlag = decode;
  JobParameter parameter;
  parameter.SetJobData(&job);
  EXPECT_EQ(sd.ExecuteJob(&parameter), 0);
  char text[kJobErrorTextSize];
  parameter.GetErrorText(text);
  return {parameter.GetErrorCode(), parameter.GetStatus(), text};
}

class SliceJob : public ::testing::TestWithParam<u32> {};

// The first failing row is the job's result, with its text; later rows are
// still decoded.
TEST_P(SliceJob, FirstFailingRowIsTheResult) {
  const JobPicture pic = MakeJobPicture({RowKind::kHuffmanError, RowKind::kMotionCodeError, RowKind::kIntraFlat});
  const PictureRig rig(pic.cfg);
  auto d = rig.MakeDecoder(GetParam());
  const enginetest::EdgeBuffer data(pic.bytes);
  const JobRun run = RunJob(*d.sd, pic, data, 1, 3);
  EXPECT_EQ(run.code, MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE);
  EXPECT_EQ(run.status, kJobDone);
  EXPECT_EQ(run.text, MPEG2IBPCodecErrorTextFor(MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE));
  EXPECT_EQ(run.text.rfind("MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE", 0), 0u);
  for (u32 mb = 0; mb < 8; ++mb) {
    for (u32 y = 32; y < 48; ++y)
      for (u32 x = 0; x < 16; ++x) ASSERT_EQ(d.current->data()[y * 128 + mb * 16 + x], 128);
  }
  EXPECT_TRUE(GuardsIntact(*d.current));
}

void ThrowingAddBlocks(const i16*, u8*, const PictureParameters_t*, const FrameDescriptor_t*, u32, u32, u32, u32) {
  throw std::runtime_error("reconstruction failed");
}

// An exception in a row is caught and reported as a fatal exception; the
// following rows are still decoded.
TEST_P(SliceJob, ExceptionInARowIsReportedAndTheBandGoesOn) {
  const JobPicture pic = MakeJobPicture({RowKind::kSkippedCopy, RowKind::kIntraFlat});
  const PictureRig rig(pic.cfg);
  auto d = rig.MakeDecoder(GetParam());
  d.sd->motionComp.addBlocks = ThrowingAddBlocks;
  const enginetest::EdgeBuffer data(pic.bytes);
  const JobRun run = RunJob(*d.sd, pic, data, 1, 2);
  EXPECT_EQ(run.code, MPEG2IBPCODEC_ERROR_FATALEXCEPTION);
  EXPECT_EQ(run.status, kJobDone);
  EXPECT_EQ(run.text, MPEG2IBPCodecErrorTextFor(MPEG2IBPCODEC_ERROR_FATALEXCEPTION));
  for (u32 y = 16; y < 32; ++y) ASSERT_EQ(d.current->data()[y * 128 + 100], 128);
}

// A row the offset scan did not find keeps what the store held; a row
// below the picture is refused; a job without phase flags reports success.
TEST_P(SliceJob, MissingRowsAndEmptyJobs) {
  JobPicture pic = MakeJobPicture({RowKind::kIntraFlat, RowKind::kSkippedCopy});
  const PictureRig rig(pic.cfg);
  const enginetest::EdgeBuffer data(pic.bytes);
  {
    auto d = rig.MakeDecoder(GetParam());
    JobPicture missing = pic;
    missing.offsets[1] = kNoSliceOffset;
    const JobRun run = RunJob(*d.sd, missing, data, 1, 2);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(0, std::memcmp(d.current->data(), rig.initial.data(), 16 * 128));
    EXPECT_EQ(0, std::memcmp(d.current->data() + 16 * 128, rig.forward.data() + 16 * 128, 16 * 128));
  }
  {
    auto d = rig.MakeDecoder(GetParam());
    const JobRun run = RunJob(*d.sd, pic, data, 2, 3);
    EXPECT_EQ(run.code, MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET);
  }
  {
    auto d = rig.MakeDecoder(GetParam());
    const JobRun run = RunJob(*d.sd, pic, data, 1, 2, 0);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.status, kJobDone);
    EXPECT_EQ(run.text, MPEG2IBPCodecErrorTextFor(0));
    EXPECT_EQ(0, std::memcmp(d.current->data(), rig.initial.data(), rig.storeSize));
  }
  MPEG2IBPSliceDecoder sd;
  EXPECT_EQ(sd.ExecuteJob(nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Roads, SliceJob, ::testing::Values(0u, 1u),
                         [](const auto& info) { return info.param ? std::string("SSE2") : std::string("Plain"); });

}  // namespace
