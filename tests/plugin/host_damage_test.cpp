// Damaged, cut and mid-stream files through the host program: every picture
// that can be decoded reaches the output, every picture keeps its display
// slot, and the modes and thread counts agree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/plugin/HostProgramRun.h"

namespace {

using hostprogram::Decode;
using hostprogram::ReadAll;
using hostprogram::TempPath;
using testsupport::ProcessResult;
using testsupport::RunProcess;

// The damage broadcast recordings meet, made the same way every time.
enum class Damage { kLostPacket, kBurst, kBitFlips, kCutEnd, kMidStart };
constexpr Damage kDamages[] = {Damage::kLostPacket, Damage::kBurst, Damage::kBitFlips, Damage::kCutEnd,
                               Damage::kMidStart};
const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kLostPacket: return "lost packet";
    case Damage::kBurst: return "burst";
    case Damage::kBitFlips: return "bit flips";
    case Damage::kCutEnd: return "cut end";
    case Damage::kMidStart: return "mid-stream start";
  }
  return "?";
}

std::vector<u8> Damaged(std::vector<u8> d, Damage kind) {
  const std::size_t n = d.size();
  switch (kind) {
    case Damage::kLostPacket: {  // one 188-byte transport packet's payload
      const std::size_t at = n * 2 / 5 / 188 * 188;
      d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + 188));
      break;
    }
    case Damage::kBurst:
      for (std::size_t i = n / 2; i < n / 2 + 64; ++i) d[i] = 0xFF;
      break;
    case Damage::kBitFlips: {
      u32 seed = 12345;
      for (int i = 0; i < 5; ++i) {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        d[200 + seed % (n - 200)] ^= static_cast<u8>(1u << ((seed >> 8) & 7));
      }
      break;
    }
    case Damage::kCutEnd: d.resize(n - 1000); break;
    case Damage::kMidStart: d.erase(d.begin(), d.begin() + 5000); break;
  }
  return d;
}

std::string Write(const std::string& name, const std::vector<u8>& d) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
  return path;
}

// Frames ffmpeg decodes from the file; a 3:2 pulldown stream shows five
// rasters for every four coded frames (ffmpeg's own rate conversion of a
// damaged one goes by its broken timestamps).
int FfmpegFrames(const std::string& path, bool pulldown) {
  const std::vector<std::string> args = {"ffmpeg",    "-v",          "quiet", "-i",       path,
                                         "-fps_mode", "passthrough", "-f",    "framemd5", "-"};
  const ProcessResult r = RunProcess(args);
  int frames = 0;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t nl = r.out.find('\n', at);
    const std::string line = r.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line[0] != '#') ++frames;
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return pulldown ? frames * 5 / 4 : frames;
}

int FramesOf(const ProcessResult& r) {
  std::smatch m;
  const std::string all = r.out + r.err;
  return std::regex_search(all, m, std::regex("decoded (\\d+) frames")) ? std::stoi(m[1]) : 0;
}

constexpr const char* kModes[] = {"stream", "picture", "frame"};

// A sanitizer build checks the decodes for memory faults: each once, on 8
// threads; the release build compares 1 and 8 threads.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::vector<const char*> kThreadCounts = {"8"};
#else
const std::vector<const char*> kThreadCounts = {"1", "8"};
#endif

// A stream of several open GOPs, as broadcast encoders make them.
std::string LongGops(const std::string& name, const char* size, bool interlaced) {
  const std::string path = TempPath(name);
  std::vector<std::string> args = {
      "ffmpeg",  "-v", "error", "-y",         "-f",   "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=25",
      "-frames", "36", "-c:v",  "mpeg2video", "-b:v", "6M",    "-g", "12",
      "-bf",     "2"};
  if (interlaced) args.insert(args.end(), {"-flags", "+ilme+ildct", "-top", "1"});
  args.push_back(path);
  EXPECT_EQ(RunProcess(args).exitCode, 0);
  return path;
}

std::size_t Find(const std::vector<u8>& d, std::size_t from, u8 code, int nth) {
  for (std::size_t i = from; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == code && --nth == 0) return i;
  return d.size();
}

// Each damage the program must ride out, run in every mode: the raster
// count, the same bytes in every mode and at 1 and 8 threads, the status and
// what standard error says.
TEST(HostDamage, EveryModeKeepsAFrameForEveryPicture) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<u8> fields = ReadAll(testsupport::TestDataPath("fields_480_bff_ibp.m2v"));
  const std::vector<u8> sd = ReadAll(LongGops("gops_576i.m2v", "720x576", true));
  // Picture 10 (a B first field) dropped: its frame pairs a B field with a P field.
  std::vector<u8> drop10 = fields;
  const std::size_t p10 = Find(fields, 0, 0x00, 10), p11 = Find(fields, 0, 0x00, 11);
  drop10.erase(drop10.begin() + std::ptrdiff_t(p10), drop10.begin() + std::ptrdiff_t(p11));
  // A start 5000 bytes into the second GOP's I picture: its open GOP's B
  // pictures have lost their forward anchor.
  const std::size_t gop2 = Find(sd, 4, 0xB3, 1);
  const std::vector<u8> mid(sd.begin() + std::ptrdiff_t(gop2 + 5000), sd.end());
  std::vector<u8> burst = sd;
  for (std::size_t i = sd.size() / 2; i < sd.size() / 2 + 64; ++i) burst[i] = 0xFF;
  const std::vector<u8> cut(sd.begin(), sd.end() - 1000);
  const struct {
    const char* name;
    std::vector<u8> data;
    int frames;
    std::vector<int> status;
    std::string says;
  } cases[] = {
      {"burst of 0xFF", burst, 36, {3}, "is damaged"},
      // Stream mode shows the cut picture's rows without a word of it.
      {"cut end", cut, 36, {0, 3}, ""},
      {"mid-stream start", mid, FfmpegFrames(Write("mid.m2v", mid), false), {0}, "skipped 2 pictures at the start"},
      {"B field paired with a P field", drop10, 10, {3}, "cannot be decoded"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = Write("damage.m2v", k.data), out = TempPath("damage.uyvy");
    std::vector<u8> first;
    for (const char* mode : kModes)
      for (const char* threads : kThreadCounts) {
        const ProcessResult r = Decode({in, "-o", out, "--mode", mode, "--threads", threads, "--chunk", "4096"});
        SCOPED_TRACE(std::string(mode) + " mode, " + threads + " threads: " + r.err);
        EXPECT_NE(std::find(k.status.begin(), k.status.end(), r.exitCode), k.status.end()) << r.exitCode;
        EXPECT_EQ(FramesOf(r), k.frames);
        EXPECT_NE(r.err.find(k.says), std::string::npos);
        const std::vector<u8> bytes = ReadAll(out);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "differs from stream mode at 1 thread";
      }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Files the program refuses before it writes anything: the output named as
// the input (through a link too), program and transport streams.
TEST(HostDamage, RefusedFilesLeaveTheInputAndNoOutput) {
  const std::vector<u8> stream = ReadAll(testsupport::TestDataPath("420_352x288_p.m2v"));
  const std::string in = Write("self.m2v", stream), link = TempPath("self_link.m2v"), hard = TempPath("self_hard.m2v");
  ASSERT_EQ(symlink(in.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(in.c_str(), hard.c_str()), 0);
  for (const std::string& out : {in, link, hard}) {
    const ProcessResult r = Decode({in, "-o", out});
    EXPECT_EQ(r.exitCode, 2) << out;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadAll(in) == stream) << "the input was written through " << out;
  }
  std::vector<u8> ps = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
  ps.insert(ps.end(), stream.begin(), stream.end());
  std::vector<u8> ts;
  for (std::size_t at = 0; at < stream.size(); at += 184) {
    ts.insert(ts.end(), {0x47, 0x01, 0x00, 0x10});
    for (std::size_t i = 0; i < 184; ++i) ts.push_back(at + i < stream.size() ? stream[at + i] : 0xFF);
  }
  for (const auto& [name, data, what] :
       {std::tuple{"program.mpg", ps, "program stream"}, std::tuple{"transport.ts", ts, "transport stream"}}) {
    const std::string file = Write(name, data), out = TempPath(std::string(name) + ".uyvy");
    for (const char* mode : {"--info", "-o"}) {
      const ProcessResult r = std::string(mode) == "-o" ? Decode({file, "-o", out}) : Decode({"--info", file});
      EXPECT_EQ(r.exitCode, 1) << name;
      EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("-c copy -f mpeg2video"), std::string::npos) << r.err;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "an output was left behind";
    }
    std::remove(file.c_str());
  }
  for (const std::string& f : {in, link, hard}) std::remove(f.c_str());
}

// Damaged copies of every committed stream: in every mode the program
// writes about the frames ffmpeg decodes from the same file (at least 0.9 of
// them, at most two more; 0.97 over the stream's copies), with the same
// bytes at 1 and 8 threads.
class DamagedStreams : public ::testing::TestWithParam<testsupport::TestStream> {};

TEST_P(DamagedStreams, EveryModeWritesTheFramesFfmpegDecodes) {
  SKIP_IF_NO_FFMPEG();
  const testsupport::TestStream& s = GetParam();
  if (s.file == "422_352x288_p.m2v") GTEST_SKIP() << "no compression type has its size";
  const std::vector<u8> clean = ReadAll(s.path);
  int reference = 0, written[3] = {0, 0, 0};
  for (Damage kind : kDamages) {
    const std::string in = Write("copy_" + s.file, Damaged(clean, kind)), out = TempPath("copy.raw");
    const int ff = FfmpegFrames(in, s.pulldown);
    reference += ff;
    for (int m = 0; m < 3; ++m) {
      std::vector<u8> one;
      for (const char* threads : kThreadCounts) {
        const ProcessResult r = Decode({in, "-o", out, "--mode", kModes[m], "--threads", threads});
        SCOPED_TRACE(std::string(DamageName(kind)) + ", " + kModes[m] + " mode, " + threads + " threads: " + r.err);
        const int frames = FramesOf(r);
        EXPECT_GE(frames, ff * 9 / 10);
        EXPECT_LE(frames, ff + 2);
        if (ff > 0) {
          EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3);
        }
        const std::vector<u8> bytes = ReadAll(out);
        if (threads == kThreadCounts.front()) {
          written[m] += frames;
          one = bytes;
        } else {
          EXPECT_TRUE(bytes == one) << "1 and 8 threads differ";
        }
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  for (int m = 0; m < 3; ++m) EXPECT_GE(written[m] * 100, reference * 97) << kModes[m] << " mode";
}

std::string StreamName(const ::testing::TestParamInfo<testsupport::TestStream>& info) {
  std::string n = info.param.file;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Manifest, DamagedStreams, ::testing::ValuesIn(testsupport::TestStreams()), StreamName);

}  // namespace
