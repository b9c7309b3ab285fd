// 2.14 RGB through the host program: every test stream decoded with
// --format bgra2_14, its words brought back to the 8-bit studio scale
// (0 is 16, 16384 is 235) and compared with ffmpeg's picture converted by
// the engine's matrix; --format argb2_14 as the same words in the other
// order.
#include "tests/plugin/HostRgbReference.h"

namespace {

using namespace hostrgb;

// One B,G,R,A frame of 2.14 words as 8-bit R', G', B' planes.
std::array<Plane, 3> From2_14(const u8* p, int w, int h) {
  std::array<Plane, 3> rgb;
  for (Plane& q : rgb) q = {w, h, std::vector<u8>(std::size_t(w) * h)};
  auto level = [](const u8* word) {
    i16 v;
    std::memcpy(&v, word, 2);
    // The clamp comes before the narrowing cast because words inside the accepted range can pass
    // 255: 17954 gives 16 + 239.99 = 255.99, which would round to 256 and wrap to 0 in a u8.
    return static_cast<u8>(std::lround(std::clamp(16.0 + v * 219.0 / 16384.0, 0.0, 255.0)));
  };
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    // Red is the third word of a pixel, at byte 4. The fourth, A, at byte 6, has no plane here, so
    // the caller checks it on the raw words.
    rgb[0].samples[i] = level(p + 8 * i + 4);
    rgb[1].samples[i] = level(p + 8 * i + 2);
    rgb[2].samples[i] = level(p + 8 * i);
  }
  return rgb;
}

class HostFormatRGB2_14Stream : public ::testing::TestWithParam<std::string> {};

TEST_P(HostFormatRGB2_14Stream, AgainstFfmpegThroughTheSameMatrix) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<TestStream> streams = testsupport::TestStreams();
  const TestStream* found = FindStream(streams, GetParam());
  ASSERT_NE(found, nullptr);
  const TestStream& s = *found;
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(s.path);
  ASSERT_TRUE(ref.ok) << ref.error;
  std::string err;
  const std::vector<u8> words = DecodeWithProgram(s, "bgra2_14", &err);
  // Four 2-byte words make 8 bytes a pixel, so a 720x576 frame takes 3317760 bytes.
  const std::size_t frameBytes = std::size_t(s.width) * s.height * 8;
  // This must hold before the comparison, whose lambda finds frame i by offset alone and would
  // read past the end of a short output.
  ASSERT_EQ(words.size(), frameBytes * ref.frames.size()) << err;
  const u32 row = MatrixRow(s);
  const RgbComparison c = CompareWithFfmpeg(
      s, ref, row, [&](std::size_t i) { return From2_14(words.data() + i * frameBytes, s.width, s.height); }, 38.0);
  // The planes can't show a wrong A or an out-of-range colour, since From2_14 drops the one and
  // clamps the other, so the raw words are tested here. The loop stops at the first bad pixel to
  // keep the log short.
  for (std::size_t i = 0; i < words.size(); i += 8) {
    i16 w[4];
    std::memcpy(w, words.data() + i, 8);
    // A must be exactly 1.0, which is 16384. The colour bounds are just about levels 0 and 256 on
    // the studio scale: -1197 * 219 / 16384 + 16 is 0.00006.
    if (w[3] != 16384 || std::min({w[0], w[1], w[2]}) < -1197 || std::max({w[0], w[1], w[2]}) > 17954) {
      ADD_FAILURE() << "pixel " << i / 8 << ": " << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
      break;
    }
  }
  std::printf("[ rgb2_14 ] %-32s matrix %u worst frame %.2f dB (max difference %d)\n", s.file.c_str(), row, c.worst,
              c.worstDiff);
  ::testing::Test::RecordProperty("min_psnr", std::to_string(c.worst));
}

INSTANTIATE_TEST_SUITE_P(Streams, HostFormatRGB2_14Stream, ::testing::ValuesIn(StreamsWithRgbOutput()), StreamTestName);

// argb2_14 is bgra2_14 with the four words of every pixel reversed.
TEST(HostFormatRGB2_14, ArgbIsBgraInTheOtherOrder) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "420_720x480_bff.m2v" && s.file != "422_720x576_tff.m2v") continue;
    SCOPED_TRACE(s.file);
    std::string err;
    const std::vector<u8> bgra = DecodeWithProgram(s, "bgra2_14", &err);
    const std::vector<u8> argb = DecodeWithProgram(s, "argb2_14", &err);
    // Without this, two decodes that both gave nothing would match.
    ASSERT_FALSE(bgra.empty()) << err;
    ASSERT_EQ(argb.size(), bgra.size()) << err;
    std::size_t wrong = 0;
    // Only the words change places, not the bytes within them: k = 0 compares argb bytes 0-1 with
    // bgra bytes 6-7, k = 3 bytes 6-7 with 0-1.
    for (std::size_t i = 0; i < bgra.size(); i += 8)
      for (int k = 0; k < 4; ++k) wrong += std::memcmp(&argb[i + 2 * k], &bgra[i + 6 - 2 * k], 2) != 0;
    EXPECT_EQ(wrong, 0u);
  }
  const testsupport::ProcessResult list = testsupport::RunProcess({BinDir() + "/mpeg2ibp-decode", "--list-formats"});
  // The trailing space keeps a longer name that merely starts with this one from matching.
  EXPECT_NE(list.out.find("bgra2_14 "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("argb2_14 "), std::string::npos) << list.out;
}

// Frame mode and other thread counts write the same words as stream mode
// with four threads.
TEST(HostFormatRGB2_14, ModesAndThreadCountsAgree) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "420_720x576_tff.m2v" && s.file != "fields_480_bff_ibp.m2v") continue;
    SCOPED_TRACE(s.file);
    std::string err;
    const std::vector<u8> reference = DecodeWithProgram(s, "bgra2_14", &err);
    ASSERT_FALSE(reference.empty()) << err;
    for (const char* mode : {"frame", "stream"})
      for (const char* threads : {"1", "8"}) {
        const std::string out = TempPath(s.file + ".modes." + mode + threads);
        const testsupport::ProcessResult r =
            testsupport::RunProcess({BinDir() + "/mpeg2ibp-decode", s.path, "-o", out, "--format", "bgra2_14",
                                     "--threads", threads, "--mode", mode});
        // The output is read and removed before the exit code is asserted, because a failing
        // ASSERT returns at once and would leave the file behind.
        std::ifstream in(out, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(out.c_str());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(bytes == reference) << mode << " threads " << threads;
      }
  }
}

}  // namespace
