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

// Colour bars tagged with each matrix_coefficients code the standard gives a
// matrix (and untagged, BT.601 at 720 wide): the R'G'B' the stream's own
// studio-range matrix makes of the decoded Y'CbCr (luma gain 1, chroma terms
// times 219/224), within one level, at the middle of every bar.
TEST(HostFormatRGBUChar, TaggedMatricesGiveTheirStandardsStudioRangeColours) {
  SKIP_IF_NO_FFMPEG();
  const struct {
    const char* tag;  // ffmpeg's -colorspace, empty for none
    double kr, kb;
  } cases[] = {{"", 0.299, 0.114},        {"bt709", 0.2126, 0.0722},   {"fcc", 0.30, 0.11},
               {"bt470bg", 0.299, 0.114}, {"smpte170m", 0.299, 0.114}, {"smpte240m", 0.212, 0.087}};
  constexpr int kW = 720, kH = 576;
  for (const auto& c : cases) {
    const std::string tag = *c.tag ? c.tag : "untagged";
    TestStream s;
    s.file = "bars_" + tag + ".m2v";
    s.path = TempPath(s.file);
    s.width = kW;
    s.height = kH;
    std::vector<std::string> make = {
        "ffmpeg",    "-v", "error", "-y",         "-f",   "lavfi", "-i", "smptebars=size=720x576:rate=25",
        "-frames:v", "1",  "-c:v",  "mpeg2video", "-q:v", "2"};
    if (*c.tag) make.insert(make.end(), {"-colorspace", c.tag});
    make.push_back(s.path);
    ASSERT_EQ(testsupport::RunProcess(make).exitCode, 0) << tag;
    std::string err;
    const std::vector<u8> uyvy = DecodeWithProgram(s, "uyvy", &err), bgra = DecodeWithProgram(s, "bgra", &err);
    std::remove(s.path.c_str());
    ASSERT_EQ(uyvy.size(), std::size_t(kW) * kH * 2) << tag << ": " << err;
    ASSERT_EQ(bgra.size(), std::size_t(kW) * kH * 4) << tag << ": " << err;
    const double gain = 219.0 / 224.0, kg = 1 - c.kr - c.kb;
    int worst = 0, bars = 0;
    // The seven bars, the row below them and the bottom row's patches.
    for (const int y : {kH / 3, kH * 70 / 100, kH * 90 / 100})
      for (int bar = 0; bar < 7; ++bar) {
        const int x = (kW * (2 * bar + 1) / 14) & ~1;  // an even pixel: its pair's own chroma
        const u8* q = uyvy.data() + (std::size_t(y) * kW + x) * 2;
        // The SSE2 widening's settled +128 bias: chroma C counts as C - 127.5.
        const double cb = q[0] - 127.5, Y = q[1], cr = q[2] - 127.5;
        const double want[3] = {Y + 2 * (1 - c.kr) * gain * cr,
                                Y - (2 * c.kb * (1 - c.kb) / kg * cb + 2 * c.kr * (1 - c.kr) / kg * cr) * gain,
                                Y + 2 * (1 - c.kb) * gain * cb};
        const u8* p = bgra.data() + (std::size_t(y) * kW + x) * 4;
        const int got[3] = {p[2], p[1], p[0]};
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(int(std::lround(std::clamp(want[k], 0.0, 255.0))) - got[k]);
          worst = std::max(worst, d);
          EXPECT_LE(d, 1) << tag << " row " << y << " x " << x << " component " << k << ": " << got[k] << " for "
                          << want[k];
        }
        ++bars;
        if (y == kH / 3 && bar == 4)
          std::printf("[ rgb ] %-10s magenta bar R,G,B = %d,%d,%d\n", tag.c_str(), got[0], got[1], got[2]);
      }
    EXPECT_EQ(bars, 21);
    std::printf("[ rgb ] %-10s largest difference %d\n", tag.c_str(), worst);
  }
}

}  // namespace
