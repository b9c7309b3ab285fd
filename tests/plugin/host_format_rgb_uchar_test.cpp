// 32-bit RGB through the host program: every test stream decoded with
// --format bgra against ffmpeg's picture converted to R'G'B' by the matrix
// the engine picks for the stream, and --format argb as the same pixels in
// the other byte order.
#include "tests/plugin/HostRgbReference.h"

namespace {

using namespace hostrgb;

// One BGRA frame as R', G', B' planes.
std::array<Plane, 3> FromBgra(const u8* p, int w, int h) {
  std::array<Plane, 3> rgb;
  for (Plane& q : rgb) q = {w, h, std::vector<u8>(std::size_t(w) * h)};
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    rgb[0].samples[i] = p[4 * i + 2];
    rgb[1].samples[i] = p[4 * i + 1];
    rgb[2].samples[i] = p[4 * i];
  }
  return rgb;
}

// One test per stream, so that ctest runs them side by side.
class HostFormatRGBUCharStream : public ::testing::TestWithParam<std::string> {};

TEST_P(HostFormatRGBUCharStream, AgainstFfmpegThroughTheSameMatrix) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<TestStream> streams = testsupport::TestStreams();
  const TestStream* found = FindStream(streams, GetParam());
  ASSERT_NE(found, nullptr);
  const TestStream& s = *found;
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(s.path);
  ASSERT_TRUE(ref.ok) << ref.error;
  std::string err;
  const std::vector<u8> bgra = DecodeWithProgram(s, "bgra", &err);
  const std::size_t frameBytes = std::size_t(s.width) * s.height * 4;
  ASSERT_EQ(bgra.size(), frameBytes * ref.frames.size()) << err;
  const u32 row = MatrixRow(s);
  const RgbComparison c = CompareWithFfmpeg(
      s, ref, row, [&](std::size_t i) { return FromBgra(bgra.data() + i * frameBytes, s.width, s.height); }, 38.0);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    if (bgra[i + 3] != 255) {
      ADD_FAILURE() << "pad byte " << +bgra[i + 3] << " at " << i;
      break;
    }
  }
  std::printf("[ rgb ] %-32s matrix %u worst frame %.2f dB (max difference %d)\n", s.file.c_str(), row, c.worst,
              c.worstDiff);
  ::testing::Test::RecordProperty("min_psnr", std::to_string(c.worst));
}

INSTANTIATE_TEST_SUITE_P(Streams, HostFormatRGBUCharStream, ::testing::ValuesIn(StreamsWithRgbOutput()),
                         StreamTestName);

// argb is bgra with the bytes of every pixel reversed.
TEST(HostFormatRGBUChar, ArgbIsBgraInTheOtherOrder) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "420_720x576_tff.m2v" && s.file != "422_720x576_tff.m2v" && s.file != "420_1280x720_p.m2v") continue;
    SCOPED_TRACE(s.file);
    std::string err;
    const std::vector<u8> bgra = DecodeWithProgram(s, "bgra", &err);
    const std::vector<u8> argb = DecodeWithProgram(s, "argb", &err);
    ASSERT_FALSE(bgra.empty()) << err;
    ASSERT_EQ(argb.size(), bgra.size()) << err;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bgra.size(); i += 4)
      for (int b = 0; b < 4; ++b) wrong += argb[i + b] != bgra[i + 3 - b];
    EXPECT_EQ(wrong, 0u);
  }
}

// Mode and thread count change nothing: every mode at 1 and 8 threads
// writes the bytes of the stream-mode 4-thread decode, on a field-picture
// stream, an interlaced 4:2:2 one and a progressive HD one.
TEST(HostFormatRGBUChar, EveryModeAndThreadCountWritesTheSamePictures) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "fields_576_dualprime.m2v" && s.file != "422_720x576_tff.m2v" && s.file != "420_1280x720_p.m2v")
      continue;
    std::string err;
    const std::vector<u8> base = DecodeWithProgram(s, "bgra", &err);
    ASSERT_FALSE(base.empty()) << s.file << ": " << err;
    for (const char* mode : {"stream", "picture", "frame"})
      for (const char* threads : {"1", "8"}) {
        const std::vector<u8> got = DecodeWithProgram(s, "bgra", &err, {"--mode", mode, "--threads", threads});
        EXPECT_TRUE(got == base) << s.file << " mode " << mode << " threads " << threads << ": " << err;
      }
  }
}

// The RGB formats are published at full resolution only: a usage error,
// not a raster the module would leave unwritten.
TEST(HostFormatRGBUChar, ReducedResolutionIsRefused) {
  for (const char* r : {"half", "quarter"}) {
    const testsupport::ProcessResult p =
        testsupport::RunProcess({BinDir() + "/mpeg2ibp-decode", testsupport::TestDataPath("420_720x576_tff.m2v"), "-o",
                                 TempPath("reduced.bgra"), "--format", "argb", "--resolution", r});
    EXPECT_EQ(p.exitCode, 2) << r;
    EXPECT_NE(p.err.find("full resolution only"), std::string::npos) << p.err;
  }
  const testsupport::ProcessResult list = testsupport::RunProcess({BinDir() + "/mpeg2ibp-decode", "--list-formats"});
  EXPECT_NE(list.out.find("bgra "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("argb "), std::string::npos) << list.out;
}

}  // namespace
