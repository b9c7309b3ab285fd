// Headers of the committed test streams against what ffprobe reports.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "EngineTestSupport.h"
#include "FfmpegReference.h"

namespace {

using enginetest::EdgeBuffer;

std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

u32 ProfileFlag(const std::string& name) {
  if (name == "Simple") return 2;
  if (name == "Main") return 4;
  if (name == "High") return 32;
  if (name == "4:2:2") return 64;
  return 0;
}

u32 LevelFlag(int level) {
  switch (level) {
    case 4: return 16;
    case 5: return 4;  // 4:2:2 profile at main level (escape 0x85)
    case 6: return 8;
    case 8: return 4;
    case 10: return 2;
    default: return 0;
  }
}

TEST(StreamHeadersTest, SequenceFieldsMatchFfprobe) {
  SKIP_IF_NO_FFMPEG();
  const auto streams = testsupport::TestStreams();
  ASSERT_FALSE(streams.empty());
  for (const auto& s : streams) {
    SCOPED_TRACE(s.file);
    testsupport::ProbedSequence probe;
    std::string error;
    ASSERT_TRUE(testsupport::ProbeSequence(s.path, &probe, &error)) << error;
    const std::vector<u8> bytes = ReadFile(s.path);
    ASSERT_GT(bytes.size(), 1000u);

    MPEG2IBPCodec core(nullptr, nullptr, nullptr);
    StreamInfo_t info{};
    // The preset hands a sample from the stream's start.
    EdgeBuffer sample(std::vector<u8>(bytes.begin(), bytes.begin() + 1000));
    ASSERT_EQ(core.ParseSequenceHeader(sample.data(), &info, sample.size()), 0);
    EXPECT_EQ(core.mpegVersion, s.mpegVersion);
    EXPECT_EQ(info.horizontalSize, probe.width);
    EXPECT_EQ(info.verticalSize, probe.height);
    EXPECT_EQ(info.chromaSubSampling, probe.chroma == testsupport::Chroma::k420 ? 256u : 1u);
    ASSERT_GT(probe.frameRateDen, 0);
    // The table holds the decimals (29.97), ffprobe the ratios (30000/1001).
    // With 3:2 flags ffprobe names the field-repeat rate, twice the coded one.
    EXPECT_NEAR(info.frameRate * (s.pulldown ? 2 : 1), double(probe.frameRateNum) / probe.frameRateDen, 0.01);
    if (s.mpegVersion == 2) {
      EXPECT_EQ(info.profile, ProfileFlag(probe.profile)) << probe.profile;
      EXPECT_EQ(info.level, LevelFlag(probe.level)) << probe.level;
      // ffprobe calls the progressive frames of a pulldown stream progressive.
      EXPECT_EQ(info.progressiveSequence, probe.fieldOrder == "progressive" && !s.pulldown ? 1 : 0) << probe.fieldOrder;
    } else {
      EXPECT_EQ(info.profile, 0u);
      EXPECT_EQ(info.level, 0u);
      EXPECT_EQ(info.progressiveSequence, 1);
    }
    if (probe.maxBitRate > 0) {
      EXPECT_EQ(info.bitRate, static_cast<u32>(probe.maxBitRate));
    }
    if (probe.vbvBufferBits > 0) {
      EXPECT_EQ(i64{info.vbvBufferBytes} * 8, probe.vbvBufferBits);
    }
    const u32 w = (info.horizontalSize + 15) & ~15u;
    const u32 h = info.progressiveSequence ? (info.verticalSize + 15) & ~15u : (info.verticalSize + 31) & ~31u;
    EXPECT_EQ(info.frameBytes, probe.chroma == testsupport::Chroma::k420 ? w * h * 3 / 2 : w * h * 2);
  }
}

// Walks every picture of each stream with the header dispatch: each picture
// reaches its first slice, the picture count and types match the manifest.
TEST(StreamHeadersTest, DispatchWalksEveryPicture) {
  const auto streams = testsupport::TestStreams();
  ASSERT_FALSE(streams.empty());
  for (const auto& s : streams) {
    SCOPED_TRACE(s.file);
    const std::vector<u8> bytes = ReadFile(s.path);
    EdgeBuffer buf(bytes);
    MPEG2IBPCodec core(nullptr, nullptr, nullptr);
    // MPEG-1 sizes and defaults come from the sequence scan, as in a preset.
    StreamInfo_t info{};
    ASSERT_EQ(core.ParseSequenceHeader(buf.data(), &info, buf.size()), 0);
    core.reader.Start(buf.data(), buf.size());
    int pictures = 0, bPictures = 0;
    for (;;) {
      const i32 r = core.ParsePictureHeaders();
      if (r != 0) {
        EXPECT_EQ(r, -3);  // the end of the data
        break;
      }
      ++pictures;
      if (core.params.picture_coding_type == 3) ++bPictures;
      if (pictures == 1) {
        EXPECT_EQ(core.params.picture_coding_type, 1u);
      }
      EXPECT_EQ(core.params.mbColumns, (static_cast<u32>(s.width) + 15) / 16);
      EXPECT_EQ(core.params.mbRows * 16, s.Progressive()   ? (static_cast<u32>(s.height) + 15) & ~15u
                                         : s.fieldPictures ? (static_cast<u32>(s.height) / 2 + 15) & ~15u
                                                           : (static_cast<u32>(s.height) + 31) & ~31u);
      if (s.fieldPictures) {
        // Pairs, the first field of each as the manifest says.
        EXPECT_EQ(core.params.picture_structure,
                  pictures % 2 == 1 ? (s.TopFieldFirst() ? 1u : 2u) : (s.TopFieldFirst() ? 2u : 1u));
      } else {
        EXPECT_EQ(core.params.picture_structure, 3u);
      }
      EXPECT_EQ(core.params.chroma_format, s.chroma == testsupport::Chroma::k420 ? 1u : 2u);
      EXPECT_NE(core.params.macroblockTypeTable, nullptr);
      if (s.mpegVersion == 2) {
        EXPECT_EQ(core.header.progressive_sequence, s.Progressive() ? 1u : 0u);
        if (s.pulldown) {
          // 3:2 cadence: repeat_first_field on every other frame.
          EXPECT_EQ(core.header.repeat_first_field, pictures % 2 == 1 ? 1u : 0u);
        } else if (!s.Progressive() && !s.fieldPictures) {
          EXPECT_EQ(core.params.top_field_first, s.TopFieldFirst() ? 1u : 0u);
        }
      }
      // Pass over the slices of this picture.
      while ((core.reader.window >> 8) == 1 && (core.reader.window & 0xFF) >= 1 &&
             (core.reader.window & 0xFF) <= 0xAF && core.reader.bytesLeft > 0) {
        core.reader.Flush(16);
        core.reader.Flush(16);
        core.NextStartCode();
      }
      if (core.reader.bytesLeft < 1) break;
    }
    EXPECT_EQ(core.mpegVersion, s.mpegVersion);
    EXPECT_EQ(pictures, s.CodedPictures());
    EXPECT_EQ(bPictures > 0, s.bFrames);
  }
}

}  // namespace

namespace {

// The matrices stream loads both matrices in its sequence header; they are
// kept in the order received (zig-zag scan order).
TEST(StreamHeadersTest, LoadedMatricesInScanOrder) {
  static const int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  const std::vector<u8> bytes = ReadFile(testsupport::TestDataPath("420_352x288_p_matrices.m2v"));
  ASSERT_GT(bytes.size(), 1000u);
  EdgeBuffer buf(bytes);
  MPEG2IBPCodec core(nullptr, nullptr, nullptr);
  StreamInfo_t info{};
  ASSERT_EQ(core.ParseSequenceHeader(buf.data(), &info, buf.size()), 0);
  EXPECT_EQ(core.header.load_intra_quantiser_matrix, 1u);
  EXPECT_EQ(core.header.load_non_intra_quantiser_matrix, 1u);
  for (int i = 0; i < 64; ++i) {
    const int r = kZigZag[i] / 8, c = kZigZag[i] % 8;
    EXPECT_EQ(core.params.intraMatrix[i], i == 0 ? 8u : static_cast<u32>(8 + 3 * c + 5 * r)) << i;
    EXPECT_EQ(core.params.nonIntraMatrix[i], static_cast<u32>(16 + c + 4 * r)) << i;
  }
}

}  // namespace
