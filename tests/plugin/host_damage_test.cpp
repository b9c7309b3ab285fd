// Damaged, cut and mid-stream files through the host program: every picture
// that can be decoded reaches the output, every picture keeps its display
// slot, and the modes and thread counts agree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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
// threads, and each damaged copy of a stream in one mode (the modes in
// turn); the release build compares 1 and 8 threads in every mode.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::vector<const char*> kThreadCounts = {"8"};
constexpr bool kEveryMode = false;
#else
const std::vector<const char*> kThreadCounts = {"1", "8"};
constexpr bool kEveryMode = true;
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
  // Picture 10 (a P second field) dropped: its first field is decoded alone.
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
  // Forward f_code 0 in picture 2, a P second field: the first field is
  // decoded with that field concealed, in every mode alike.
  std::vector<u8> fcode = ReadAll(testsupport::TestDataPath("fields_1080_tff.m2v"));
  fcode[Find(fcode, Find(fcode, 0, 0x00, 2), 0xB5, 1) + 4] &= 0xF0;
  const struct {
    const char* name;
    std::vector<u8> data;
    int frames;
    std::vector<int> status;
    std::string says;
  } cases[] = {
      {"burst of 0xFF", burst, 36, {3}, "is damaged"},
      {"cut end", cut, 36, {3}, "is damaged"},
      {"mid-stream start", mid, FfmpegFrames(Write("mid.m2v", mid), false), {0}, "skipped 14 pictures at the start"},
      {"P field without its other field", drop10, 10, {3}, "is damaged: its other field is missing"},
      {"second field with forward f_code 0", fcode, 6, {3}, "is damaged: its second field cannot be decoded"},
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

// Luma PSNR of frame `f` of raw uyvy `a` against `b` (99 where equal).
double FramePsnr(const std::vector<u8>& a, const std::vector<u8>& b, std::size_t frameBytes, std::size_t f) {
  double sum = 0;
  for (std::size_t i = f * frameBytes + 1; i < (f + 1) * frameBytes; i += 2) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(frameBytes / 2)));
}

// Blocks of 16x16 pixels a store nothing was written into shows (every
// sample 0, written as 1 in uyvy).
int EmptyBlocks(const std::vector<u8>& d, std::size_t width, std::size_t height) {
  const std::size_t line = width * 2, frame = line * height;
  int blocks = 0;
  for (std::size_t f = 0; f + frame <= d.size(); f += frame)
    for (std::size_t y = 0; y + 16 <= height; y += 16)
      for (std::size_t x = 0; x + 32 <= line; x += 32) {
        bool empty = true;
        for (std::size_t j = 0; j < 16 && empty; ++j)
          for (std::size_t i = 0; i < 32 && empty; ++i) empty = d[f + (y + j) * line + x + i] == 1;
        blocks += empty ? 1 : 0;
      }
  return blocks;
}

// The macroblocks standard error says were concealed, over every picture.
int ConcealedOf(const std::string& err) {
  int n = 0;
  const std::regex count("(\\d+) macroblocks? concealed");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), count); it != std::sregex_iterator(); ++it)
    n += std::stoi((*it)[1]);
  return n;
}

// A damaged picture keeps every slice that survived and hides what it lost:
// each damage in every mode and at 1, 8 and 16 threads writes the same bytes,
// every block written, every changed frame near our own clean decode, and
// says so (status 3, the macroblocks concealed on standard error).
TEST(HostDamage, ADamagedPictureKeepsWhatSurvivedAndHidesWhatItLost) {
  const std::vector<u8> hd = ReadAll(testsupport::TestDataPath("420_1920x1080_tff.m2v"));
  const std::vector<u8> sd = ReadAll(testsupport::TestDataPath("420_720x576_tff.m2v"));
  const std::vector<u8> fields = ReadAll(testsupport::TestDataPath("fields_1080_tff.m2v"));
  const std::vector<u8> mpeg1 = ReadAll(testsupport::TestDataPath("mpeg1_352x288.m1v"));
  auto without = [](const std::vector<u8>& d, std::size_t from, std::size_t to) {
    std::vector<u8> out(d.begin(), d.begin() + std::ptrdiff_t(from));
    out.insert(out.end(), d.begin() + std::ptrdiff_t(to), d.end());
    return out;
  };
  // The start code of the slice of row `row` of the second picture changed
  // to 00 00 03, or given row 175, which no picture of these sizes has.
  auto sliceCode = [&](const std::vector<u8>& d, u8 row, u8 value, bool prefix) {
    std::vector<u8> out = d;
    const std::size_t at = Find(d, Find(d, 0, 0x00, 2), row, 1);
    EXPECT_LT(at, d.size());
    if (at >= d.size()) return out;
    if (prefix)
      out[at + 2] = value;
    else
      out[at + 3] = value;
    return out;
  };
  // One 188-byte packet in every hundred lost.
  auto packetLoss = [](const std::vector<u8>& d) {
    std::vector<u8> out;
    for (std::size_t i = 0; i < d.size(); i += 188)
      if ((i / 188) % 100 != 37)
        out.insert(out.end(), d.begin() + std::ptrdiff_t(i), d.begin() + std::ptrdiff_t(std::min(i + 188, d.size())));
    return out;
  };
  // 4 KiB of the I picture's slices zeroed (the headers around them kept).
  std::vector<u8> zeroed = sd;
  const std::size_t third = Find(sd, 0, 0x00, 1) + 2000;
  std::fill(zeroed.begin() + std::ptrdiff_t(third), zeroed.begin() + std::ptrdiff_t(third + 4096), u8{0});
  const struct {
    const char* name;
    const char* clean;
    std::vector<u8> data;
    std::size_t width, height;
    double minDb;      // of every changed frame against our own clean decode
    int maxConcealed;  // macroblocks, over the run
  } cases[] = {
      // The start code of the slice of row 21 of the first I picture lost
      // with its packet: about one row of 120 macroblocks, not the rest of
      // the picture.
      {"packet lost at a slice start code", "420_1920x1080_tff.m2v", without(hd, 16714, 16902), 1920, 1080, 30, 240},
      {"slice start code 00 00 03", "420_720x576_tff.m2v", sliceCode(sd, 10, 3, true), 720, 576, 30, 45},
      {"slice of row 175", "420_720x576_tff.m2v", sliceCode(sd, 10, 0xAF, false), 720, 576, 30, 45},
      {"1% packet loss", "420_720x576_tff.m2v", packetLoss(sd), 720, 576, 24, 1000},
      {"zeroed 4 KiB", "420_720x576_tff.m2v", zeroed, 720, 576, 18, 1000},
      // One 184-byte packet lost inside a P field, then one in the middle.
      {"packet lost inside a P field", "fields_1080_tff.m2v", without(fields, 106536, 106720), 1920, 1080, 30, 500},
      {"packet lost in the middle", "fields_1080_tff.m2v", without(fields, 307944, 308132), 1920, 1080, 30, 500},
      {"MPEG-1 picture whose one slice start code is lost", "mpeg1_352x288.m1v", sliceCode(mpeg1, 1, 3, true), 352, 288,
       18, 396},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = Write("conceal.m2v", k.data), out = TempPath("conceal.uyvy");
    const ProcessResult c = Decode({testsupport::TestDataPath(k.clean), "-o", out});
    ASSERT_EQ(c.exitCode, 0);
    const std::vector<u8> clean = ReadAll(out);
    const std::size_t frameBytes = k.width * k.height * 2;
    std::vector<u8> first;
    for (const char* mode : kModes)
      for (const char* threads : {"1", "8", "16"}) {
        if (!kEveryMode && std::string(threads) != "8") continue;
        const ProcessResult r = Decode({in, "-o", out, "--mode", mode, "--threads", threads});
        SCOPED_TRACE(std::string(mode) + " mode, " + threads + " threads: " + r.err);
        EXPECT_EQ(r.exitCode, 3);
        const int concealed = ConcealedOf(r.err);
        EXPECT_GT(concealed, 0);
        EXPECT_LE(concealed, k.maxConcealed);
        const std::vector<u8> bytes = ReadAll(out);
        ASSERT_EQ(bytes.size(), clean.size());
        EXPECT_EQ(EmptyBlocks(bytes, k.width, k.height), 0);
        for (std::size_t f = 0; f < bytes.size() / frameBytes; ++f)
          EXPECT_GE(FramePsnr(bytes, clean, frameBytes, f), k.minDb) << "frame " << f;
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
  int turn = 0;
  for (Damage kind : kDamages) {
    const std::string in = Write("copy_" + s.file, Damaged(clean, kind)), out = TempPath("copy.raw");
    const int ff = FfmpegFrames(in, s.pulldown);
    reference += ff;
    for (int m = 0; m < 3; ++m) {
      if (!kEveryMode && m != turn % 3) {
        written[m] += ff;  // checked in the release build
        continue;
      }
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
    ++turn;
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
