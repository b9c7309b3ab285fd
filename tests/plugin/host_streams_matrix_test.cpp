// Every manifest stream through the host program in every mode (chunks of
// 1, 7, 4096 bytes and 1 MiB, whole pictures, frame mode), at every
// resolution and with 1, 3 and 16 threads: ffmpeg's frame count, nothing
// lost, the same pictures whatever the mode, chunking or thread count, ffmpeg's
// pictures at full resolution and every r-th line and sample of them at the
// reduced resolutions. The matrix runs on the first coded frames of each
// stream; the whole stream runs in chunks against ffmpeg.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tests/plugin/HostProgramRun.h"

namespace {

using namespace hostprogram;

// Sanitizer builds run a slice of the matrix: each run costs ten times as
// much there, and the full matrix is a release-build test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFullMatrix = false;
#else
constexpr bool kFullMatrix = true;
#endif

bool HasCompressionType(const testsupport::TestStream& s) {
  return !(s.chroma == testsupport::Chroma::k422 && s.width == 352);
}

// The bytes before the access unit (headers included) of coded frame
// `frames`: a stream of that many frames.
std::vector<u8> FirstFrames(const std::vector<u8>& data, int frames, bool fieldPictures) {
  struct Code {
    std::size_t at;
    u8 value;
  };
  std::vector<Code> codes;
  for (std::size_t i = 0; i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) codes.push_back({i, data[i + 3]});
  const int wanted = fieldPictures ? 2 * frames : frames;
  int pictures = 0;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (codes[k].value != 0 || pictures++ < wanted) continue;
    std::size_t start = k;
    while (start > 0 && (codes[start - 1].value == 0xB3 || codes[start - 1].value == 0xB5 ||
                         codes[start - 1].value == 0xB8 || codes[start - 1].value == 0xB2))
      --start;
    return std::vector<u8>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(codes[start].at));
  }
  return data;
}

struct HostRun {
  const char* mode;
  const char* chunk;  // stream mode only
  const char* threads;
  std::string Name() const {
    return std::string(mode) + (chunk ? std::string(" chunk ") + chunk : "") + " threads " + threads;
  }
};

struct Output {
  std::vector<u8> bytes;
  std::size_t frames = 0;
};

Output RunOn(const std::string& path, const HostRun& run, int resolution, std::size_t frameBytes,
             const std::string& tag) {
  const std::string out = TempPath(tag + ".uyvy");
  std::vector<std::string> args = {
      path,        "-o",           out,
      "--mode",    run.mode,       "--threads",
      run.threads, "--resolution", resolution == 1 ? "full" : resolution == 2 ? "half" : "quarter"};
  if (run.chunk) {
    args.push_back("--chunk");
    args.push_back(run.chunk);
  }
  const ProcessResult r = Decode(args);
  Output o;
  o.bytes = ReadAll(out);
  std::remove(out.c_str());
  EXPECT_EQ(r.exitCode, 0) << run.Name() << ": " << r.err;
  EXPECT_EQ(o.bytes.size() % frameBytes, 0u) << run.Name();
  o.frames = o.bytes.size() / frameBytes;
  const std::string summary = "decoded " + std::to_string(o.frames) + " frames ";
  EXPECT_EQ(r.out.rfind(summary, 0), 0u) << run.Name() << ": " << r.out;
  return o;
}

double LumaPsnrAgainstDecimated(const u8* uyvy, int w, int h, int r, const testsupport::Plane& full) {
  testsupport::Plane ours{w, h, std::vector<u8>(std::size_t(w) * h)};
  testsupport::Plane ref{w, h, std::vector<u8>(std::size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ours.samples[std::size_t(y) * w + x] = uyvy[(std::size_t(y) * w + x) * 2 + 1];
      ref.samples[std::size_t(y) * w + x] = full.samples[std::size_t(y) * r * full.width + std::size_t(x) * r];
    }
  return testsupport::ComparePlanes(ours, ref).psnr;
}

class HostStreamMatrix : public ::testing::TestWithParam<testsupport::TestStream> {};

TEST_P(HostStreamMatrix, EveryModeResolutionAndThreadCount) {
  SKIP_IF_NO_FFMPEG();
  const testsupport::TestStream& s = GetParam();
  if (!HasCompressionType(s)) GTEST_SKIP() << "no compression type (refusal tested elsewhere)";
  const std::vector<u8> whole = ReadAll(s.path);
  ASSERT_FALSE(whole.empty());
  // Enough frames for a reordered B pair, and for two pulldown repeats.
  const std::vector<u8> head = FirstFrames(whole, s.pulldown ? 8 : 4, s.fieldPictures);
  const std::string path = TempPath(s.file);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(path);
  ASSERT_TRUE(ref.ok) << ref.error;
  ASSERT_GE(ref.frames.size(), 2u);
  // Two repeated fields for every four pulldown frames, each a repeat of
  // the previous raster, in every mode.
  const std::size_t pulldownRepeats = s.pulldown ? ref.frames.size() / 4 : 0;

  std::vector<HostRun> runs = {{"stream", "1048576", "3"}, {"picture", nullptr, "3"}, {"frame", nullptr, "3"}};
  if (kFullMatrix)
    runs.insert(runs.end(), {{"stream", "1048576", "1"},
                             {"stream", "1048576", "16"},
                             {"stream", "7", "3"},
                             {"stream", "4096", "16"},
                             {"picture", nullptr, "16"},
                             {"frame", nullptr, "1"},
                             {"frame", nullptr, "16"}});
  for (const int r : {1, 2, 4}) {
    if (!kFullMatrix && r == 4) continue;
    const int w = s.width / r, h = s.height / r;
    const std::size_t frameBytes = std::size_t(w) * h * 2;
    std::vector<HostRun> these = runs;
    // Every start code across a chunk border: at full resolution only.
    if (r == 1 && kFullMatrix) these.push_back({"stream", "1", "3"});
    std::vector<u8> first;
    std::string line;
    for (const HostRun& run : these) {
      SCOPED_TRACE(s.file + " 1/" + std::to_string(r) + " " + run.Name());
      const Output o = RunOn(path, run, r, frameBytes, s.file + "." + std::to_string(r));
      std::size_t repeats = 0;
      const std::vector<u8> pictures = WithoutRepeats(o.bytes, frameBytes, &repeats);
      EXPECT_EQ(repeats, pulldownRepeats);
      EXPECT_EQ(o.frames, ref.frames.size() + pulldownRepeats);
      // Every mode writes the same rasters, repeats included.
      if (!first.empty()) {
        EXPECT_TRUE(o.bytes == first) << "differs from " << these[0].Name();
        continue;
      }
      first = o.bytes;
      ASSERT_EQ(pictures.size(), frameBytes * ref.frames.size());
      double worstLuma = INFINITY, worstChroma = INFINITY;
      for (std::size_t i = 0; i < ref.frames.size(); ++i) {
        const u8* frame = pictures.data() + i * frameBytes;
        if (r == 1) {
          const testsupport::PictureDiff d = FrameDiff(frame, s, ref.frames[i]);
          worstLuma = std::min(worstLuma, d.plane[0].psnr);
          worstChroma = std::min({worstChroma, d.plane[1].psnr, d.plane[2].psnr});
          EXPECT_GT(d.MinPsnr(), 50.0) << "frame " << i << ": " << d.Describe();
        } else {
          // One field, every r-th line and sample: against ffmpeg's
          // picture decimated so.
          const double psnr = LumaPsnrAgainstDecimated(frame, w, h, r, ref.frames[i].y);
          worstLuma = std::min(worstLuma, psnr);
          EXPECT_GT(psnr, 24.0) << "frame " << i;
        }
      }
      std::printf("%-30s 1/%d %2zu frames (+%zu repeats) luma %.2f dB chroma %.2f dB\n", s.file.c_str(), r,
                  ref.frames.size(), pulldownRepeats, worstLuma, r == 1 ? worstChroma : NAN);
    }
  }
  std::remove(path.c_str());
}

// The whole stream in chunks: ffmpeg's count of frames shown at the stream's
// frame rate (30 for the 24 pulldown frames), ffmpeg's pictures.
TEST_P(HostStreamMatrix, WholeStreamInChunksMatchesFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const testsupport::TestStream& s = GetParam();
  if (!HasCompressionType(s)) GTEST_SKIP() << "no compression type (refusal tested elsewhere)";
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(s.path);
  ASSERT_TRUE(ref.ok) << ref.error;
  const std::size_t frameBytes = std::size_t(s.width) * s.height * 2;
  const Output o = RunOn(s.path, {"stream", "1048576", "3"}, 1, frameBytes, s.file + ".whole");
  const std::size_t pulldownRepeats = s.pulldown ? ref.frames.size() / 4 : 0;
  EXPECT_EQ(o.frames, ref.frames.size() + pulldownRepeats);
  std::size_t repeats = 0;
  const std::vector<u8> pictures = WithoutRepeats(o.bytes, frameBytes, &repeats);
  EXPECT_EQ(repeats, pulldownRepeats);
  ASSERT_EQ(pictures.size(), frameBytes * ref.frames.size());
  double worstLuma = INFINITY, worstChroma = INFINITY;
  for (std::size_t i = 0; i < ref.frames.size(); ++i) {
    const testsupport::PictureDiff d = FrameDiff(pictures.data() + i * frameBytes, s, ref.frames[i]);
    worstLuma = std::min(worstLuma, d.plane[0].psnr);
    worstChroma = std::min({worstChroma, d.plane[1].psnr, d.plane[2].psnr});
    EXPECT_GT(d.MinPsnr(), 50.0) << "frame " << i << ": " << d.Describe();
  }
  std::printf("%-30s whole %2zu frames, %zu rasters in chunks, luma %.2f dB chroma %.2f dB\n", s.file.c_str(),
              ref.frames.size(), o.frames, worstLuma, worstChroma);
}

std::string StreamName(const ::testing::TestParamInfo<testsupport::TestStream>& info) {
  std::string n = info.param.file;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Manifest, HostStreamMatrix, ::testing::ValuesIn(testsupport::TestStreams()), StreamName);

const testsupport::TestStream& Manifest(const std::string& file) {
  static const std::vector<testsupport::TestStream> streams = testsupport::TestStreams();
  for (const testsupport::TestStream& t : streams)
    if (t.file == file) return t;
  static const testsupport::TestStream none;
  ADD_FAILURE() << file << " is not in the manifest";
  return none;
}

// Streams one after the other, as a capture switching between channels
// gives; answers the file's path.
std::string Concatenate(const std::vector<const testsupport::TestStream*>& parts, const std::string& name) {
  const std::string path = TempPath(name);
  std::ofstream out(path, std::ios::binary);
  for (const testsupport::TestStream* t : parts) {
    const std::vector<u8> bytes = ReadAll(t->path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return path;
}

// SD, HD and SD again: every picture of each sequence comes out in order, at
// its own size, in every mode, and the summary says where the size changed.
TEST(HostSequenceChange, EveryModeWritesEverySequenceWhole) {
  SKIP_IF_NO_FFMPEG();
  const testsupport::TestStream& sd = Manifest("420_352x288_p.m2v");
  const testsupport::TestStream& hd = Manifest("fields_1080_tff.m2v");
  const std::vector<const testsupport::TestStream*> order = {&sd, &hd, &sd};
  const std::string path = Concatenate(order, "switch.m2v");
  const testsupport::DecodedStream refSd = testsupport::DecodeWithFfmpeg(sd.path);
  const testsupport::DecodedStream refHd = testsupport::DecodeWithFfmpeg(hd.path);
  ASSERT_TRUE(refSd.ok && refHd.ok);
  const std::size_t sdBytes = std::size_t(sd.width) * sd.height * 2, hdBytes = std::size_t(hd.width) * hd.height * 2;
  const std::size_t total = 2 * refSd.frames.size() + refHd.frames.size();
  const std::size_t hdAt = ReadAll(sd.path).size();
  const std::size_t sdAgainAt = hdAt + ReadAll(hd.path).size();
  for (const HostRun& run : std::vector<HostRun>{
           {"stream", "4096", "3"}, {"stream", "1", "1"}, {"picture", nullptr, "16"}, {"frame", nullptr, "3"}}) {
    SCOPED_TRACE(run.Name());
    const std::string out = TempPath("switch.uyvy");
    std::vector<std::string> args = {path, "-o", out, "--mode", run.mode, "--threads", run.threads};
    if (run.chunk) args.insert(args.end(), {"--chunk", run.chunk});
    const ProcessResult r = Decode(args);
    const std::vector<u8> bytes = ReadAll(out);
    std::remove(out.c_str());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("decoded " + std::to_string(total) + " frames 352x288 ", 0), 0u) << r.out;
    // Frames count from 1.
    EXPECT_NE(r.out.find("from frame " + std::to_string(refSd.frames.size() + 1) + " (new sequence at byte " +
                         std::to_string(hdAt) + "): 1920x1080"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("from frame " + std::to_string(refSd.frames.size() + refHd.frames.size() + 1) +
                         " (new sequence at byte " + std::to_string(sdAgainAt) + "): 352x288"),
              std::string::npos)
        << r.out;
    ASSERT_EQ(bytes.size(), 2 * refSd.frames.size() * sdBytes + refHd.frames.size() * hdBytes);
    std::size_t at = 0;
    for (const testsupport::TestStream* t : order) {
      const testsupport::DecodedStream& ref = t == &sd ? refSd : refHd;
      for (std::size_t i = 0; i < ref.frames.size(); ++i) {
        const testsupport::PictureDiff d = FrameDiff(bytes.data() + at, *t, ref.frames[i]);
        EXPECT_GT(d.MinPsnr(), 50.0) << t->file << " frame " << i << ": " << d.Describe();
        at += t == &sd ? sdBytes : hdBytes;
      }
    }
  }
  std::remove(path.c_str());
}

// A new sequence no compression type serves stops the decode with the
// codec's account, and every picture of the sequence before it is written.
TEST(HostSequenceChange, ASequenceTheCodecCannotTakeStopsWithNothingLostBeforeIt) {
  SKIP_IF_NO_FFMPEG();
  const testsupport::TestStream& sd = Manifest("420_720x576_tff.m2v");
  const testsupport::TestStream& refused = Manifest("422_352x288_p.m2v");
  const std::string path = Concatenate({&sd, &refused}, "refused.m2v");
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(sd.path);
  ASSERT_TRUE(ref.ok);
  const std::size_t frameBytes = std::size_t(sd.width) * sd.height * 2;
  for (const char* mode : {"stream", "picture", "frame"}) {
    SCOPED_TRACE(mode);
    const std::string out = TempPath("refused.uyvy");
    const ProcessResult r = Decode({path, "-o", out, "--mode", mode});
    const std::vector<u8> bytes = ReadAll(out);
    std::remove(out.c_str());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the new sequence at byte " + std::to_string(ReadAll(sd.path).size()) +
                         ": the codec has no compression type for a 352x288 4:2:2"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(std::to_string(ref.frames.size()) + " frames written"), std::string::npos) << r.err;
    ASSERT_EQ(bytes.size(), ref.frames.size() * frameBytes);
    for (std::size_t i = 0; i < ref.frames.size(); ++i)
      EXPECT_GT(FrameDiff(bytes.data() + i * frameBytes, sd, ref.frames[i]).MinPsnr(), 50.0) << "frame " << i;
  }
  std::remove(path.c_str());
}

}  // namespace
