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
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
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

std::vector<u8> Without(const std::vector<u8>& d, std::size_t from, std::size_t to) {
  std::vector<u8> out(d.begin(), d.begin() + std::ptrdiff_t(from));
  out.insert(out.end(), d.begin() + std::ptrdiff_t(to), d.end());
  return out;
}

// The picture headers of a stream: where each starts, its type, temporal
// reference and structure (3 for a frame, and in MPEG-1).
struct PictureHeader {
  std::size_t at;
  u32 type, tr, structure;
};
std::vector<PictureHeader> Pictures(const std::vector<u8>& d) {
  std::vector<PictureHeader> pictures;
  for (std::size_t at = Find(d, 0, 0x00, 1); at < d.size(); at = Find(d, at + 4, 0x00, 1)) {
    const std::size_t ext = Find(d, at + 4, 0xB5, 1);
    const bool coding = ext + 6 < d.size() && ext < Find(d, at + 4, 0x01, 1) && (d[ext + 4] >> 4) == 8;
    pictures.push_back(
        {at, (d[at + 5] >> 3) & 7u, (u32{d[at + 4]} << 2) | (d[at + 5] >> 6), coding ? d[ext + 6] & 3u : 3u});
  }
  return pictures;
}
// Whether picture k is the second field of a frame.
bool SecondField(const std::vector<PictureHeader>& p, std::size_t k) {
  return k > 0 && p[k].structure != 3 && p[k - 1].structure != 3 && p[k - 1].tr == p[k].tr &&
         p[k - 1].structure != p[k].structure && !(k > 1 && SecondField(p, k - 1));
}
void SetCodingType(std::vector<u8>& d, std::size_t picture, u8 type) {
  d[picture + 5] = static_cast<u8>((d[picture + 5] & ~0x38) | (type << 3));
}

// The summary's "D damaged pictures, R pictures replaced" agree with the
// pictures standard error names, each once, and the replaced it counts.
void CountsAgree(const ProcessResult& r) {
  const std::string all = r.out + r.err;
  std::smatch m;
  unsigned damaged = 0, replaced = 0;
  if (std::regex_search(all, m, std::regex("(\\d+) damaged pictures, (\\d+) pictures replaced"))) {
    damaged = unsigned(std::stoul(m[1]));
    replaced = unsigned(std::stoul(m[2]));
  }
  std::set<std::string> named;
  unsigned headers = 0, stoodIn = 0;
  std::istringstream lines(r.err);
  const std::regex picture("picture \\d+ \\([^)]*\\)"), count("(\\d+) pictures (since|at the start of)");
  for (std::string line; std::getline(lines, line);) {
    const bool damage =
        line.find(" is damaged") != std::string::npos || line.find(" cannot be decoded") != std::string::npos ||
        line.find(" that are no video") != std::string::npos ||
        line.find(" whose picture header was lost") != std::string::npos ||
        line.find(" headers after its slices") != std::string::npos || line.find(" was not shown") != std::string::npos;
    if (line.find("the sequence header at byte") != std::string::npos) ++headers;
    if (damage && std::regex_search(line, m, picture)) named.insert(m[0]);
    if (line.find("shown as the picture before it") != std::string::npos ||
        line.find("shown as the last good picture") != std::string::npos)
      ++stoodIn;
    if (std::regex_search(line, m, count)) stoodIn += unsigned(std::stoul(m[1]));
  }
  EXPECT_EQ(damaged, named.size() + headers) << "damaged pictures named";
  EXPECT_EQ(replaced, stoodIn) << "replaced pictures said";
}

// Each damage the program must ride out, run in every mode: the raster
// count, the same bytes in every mode and at 1 and 8 threads, the status and
// what standard error says; where nothing but the damage is lost, the clean
// decode's rasters.
TEST(HostDamage, EveryModeKeepsAFrameForEveryPicture) {
  SKIP_IF_NO_FFMPEG();
  auto data = [](const char* file) { return ReadAll(testsupport::TestDataPath(file)); };
  const std::vector<u8> fields = data("fields_480_bff_ibp.m2v"), conceal = data("fields_576_conceal.m2v");
  const std::vector<u8> cif = data("420_352x288_p.m2v"), sd = ReadAll(LongGops("gops_576i.m2v", "720x576", true));
  // Picture 10 (a P second field) dropped: its first field is decoded alone.
  const std::vector<u8> drop10 = Without(fields, Find(fields, 0, 0x00, 10), Find(fields, 0, 0x00, 11));
  // A start 5000 bytes into the second GOP's I picture: its open GOP's B
  // pictures have lost their forward anchor.
  const std::size_t gop2 = Find(sd, 4, 0xB3, 1);
  const std::vector<u8> mid(sd.begin() + std::ptrdiff_t(gop2 + 5000), sd.end());
  std::vector<u8> burst = sd;
  for (std::size_t i = sd.size() / 2; i < sd.size() / 2 + 64; ++i) burst[i] = 0xFF;
  const std::vector<u8> cut(sd.begin(), sd.end() - 1000);
  // Forward f_code 0 in picture 2, a P second field: the first field is
  // decoded with that field concealed, in every mode alike.
  std::vector<u8> fcode = data("fields_1080_tff.m2v");
  fcode[Find(fcode, Find(fcode, 0, 0x00, 2), 0xB5, 1) + 4] &= 0xF0;
  // The second field of the first frame names coding type 7.
  std::vector<u8> badSecond = conceal;
  SetCodingType(badSecond, Pictures(conceal).at(1).at, 7);
  // The second field of the second frame given the first field's parity.
  std::vector<u8> parity = data("fields_1080_tff.m2v");
  parity[Find(parity, Pictures(parity).at(3).at, 0xB5, 1) + 6] ^= 3;
  // The second sequence header: cut 6 bytes into it, its height's lowest
  // bit flipped (289 lines), its frame rate code's (24 frames a second).
  const std::size_t seq2 = Find(cif, 4, 0xB3, 1);
  std::vector<u8> height = cif, rate = cif;
  height[seq2 + 6] ^= 1;
  rate[seq2 + 7] ^= 1;
  // A PES header left before the first slice of the second picture, or
  // before every tenth slice.
  const std::vector<u8> tff = data("420_720x576_tff.m2v");
  const std::vector<u8> pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
  std::vector<u8> onePes = tff, manyPes;
  const std::size_t slice = Find(tff, Pictures(tff).at(1).at, 0x01, 1);
  onePes.insert(onePes.begin() + std::ptrdiff_t(slice), pes.begin(), pes.end());
  for (std::size_t i = 0, n = 0; i < tff.size(); ++i) {
    const bool sliceCode = i + 3 < tff.size() && tff[i] == 0 && tff[i + 1] == 0 && tff[i + 2] == 1 && tff[i + 3] >= 1 &&
                           tff[i + 3] <= 0xAF;
    if (sliceCode && n++ % 10 == 5) manyPes.insert(manyPes.end(), pes.begin(), pes.end());
    manyPes.push_back(tff[i]);
  }
  // The second GOP (open) without its header, or marked closed.
  const std::size_t gop = Find(cif, seq2, 0xB8, 1);
  std::vector<u8> closed = cif, headless = Without(cif, gop, gop + 8);
  closed[gop + 7] |= 0x40;
  // ... and its last picture of type 7, named by its display number.
  SetCodingType(headless, Pictures(headless).back().at, 7);
  const std::vector<u8> mpeg1 = data("mpeg1_352x288.m1v");
  // The first I field refused by the codec (concealment vectors of
  // f_code 0): nothing is shown before the codec is set up again.
  std::vector<u8> firstI = conceal;
  const std::size_t firstExtension = Find(conceal, Pictures(conceal).at(0).at, 0xB5, 1);
  firstI[firstExtension + 4] &= 0xF0;
  firstI[firstExtension + 7] |= 0x20;
  // A picture coding extension lost (its start code broken, or its id
  // another extension's) in a P first field and a B second field, and one
  // naming no picture structure in a frame picture.
  std::vector<u8> lostExtension = fields, otherId = fields, noStructure = tff;
  lostExtension[Find(fields, Pictures(fields).at(2).at, 0xB5, 1) + 2] = 2;
  otherId[Find(fields, Pictures(fields).at(5).at, 0xB5, 1) + 4] &= 0x0F;
  noStructure[Find(tff, Pictures(tff).at(3).at, 0xB5, 1) + 6] &= 0xFC;
  // A P and a B frame picture marked a field in a progressive sequence:
  // the codec refuses them, its last headers then describing no store.
  std::vector<u8> fieldP = cif, fieldB = cif;
  fieldP[Find(cif, Pictures(cif).at(1).at, 0xB5, 1) + 6] ^= 2;
  fieldB[Find(cif, Pictures(cif).at(3).at, 0xB5, 1) + 6] ^= 2;
  // A start at the second GOP (open) marked closed: its B pictures predict
  // from an anchor the stream no longer holds.
  std::vector<u8> midClosed(sd.begin() + std::ptrdiff_t(gop2), sd.end());
  midClosed[Find(midClosed, 0, 0xB8, 1) + 7] |= 0x40;
  // User data after the slices of the second picture.
  std::vector<u8> userData = tff;
  const std::vector<u8> user = {0, 0, 1, 0xB2, 'u', 's', 'e', 'r'};
  userData.insert(userData.begin() + std::ptrdiff_t(Pictures(tff).at(2).at), user.begin(), user.end());
  const struct {
    const char* name;
    std::vector<u8> data;
    int frames;
    std::vector<int> status;
    std::string says;
    const char* clean = nullptr;  // its decode's rasters from `from` on are these
    int from = 0;
  } cases[] = {
      {"burst of 0xFF", burst, 36, {3}, "is damaged"},
      {"cut end", cut, 36, {3}, "is damaged"},
      {"mid-stream start", mid, FfmpegFrames(Write("mid.m2v", mid), false), {0}, "skipped 14 pictures at the start"},
      {"P field without its other field", drop10, 10, {3}, "is damaged: its other field is missing"},
      {"second field with forward f_code 0", fcode, 6, {3}, "is damaged: its second field cannot be decoded"},
      {"second field of the first frame of type 7", badSecond, 9, {3}, "its second field's picture header names no"},
      {"cut inside the first field", {conceal.begin(), conceal.begin() + 20000}, 1, {3}, "its other field is missing"},
      {"a B first field without its second", Without(fields, 151684, 160042), 10, {3}, "its other field is missing"},
      {"a B second field lost",
       Without(fields, Pictures(fields).at(5).at, Pictures(fields).at(6).at),
       10,
       {3},
       "its other field is missing"},
      // Left alone, the second field must not pair with the next frame's
      // first field, though its parity would let it.
      {"a B first field lost",
       Without(fields, Pictures(fields).at(4).at, Pictures(fields).at(5).at),
       10,
       {3},
       "picture 2 (B field, byte 37722) is damaged: its other field is missing"},
      {"a P first field's coding extension lost",
       lostExtension,
       10,
       {3},
       "picture 4 (P field, byte 33772) is damaged: its other field's picture coding extension is missing"},
      {"a B second field's coding extension of another id",
       otherId,
       10,
       {3},
       "its other field's picture coding extension is missing"},
      {"a frame picture's coding extension of no structure",
       noStructure,
       7,
       {3},
       "its picture coding extension names no picture structure (0); shown as the picture before it"},
      {"a P frame marked a field in a progressive sequence",
       fieldP,
       8,
       {3},
       "picture 4 (P field, byte 4723) is damaged: the stream is damaged"},
      {"a B frame marked a field in a progressive sequence",
       fieldB,
       8,
       {3},
       "picture 3 (B field, byte 7065) is damaged: the stream is damaged or not MPEG-1/MPEG-2 video (bitstream error); "
       "shown as the picture before it"},
      {"a start at an open GOP marked closed", midClosed, 26, {3}, "predicts from before its closed GOP"},
      {"a second field of the first field's parity", parity, 6, {3}, "its second field has the first field's parity"},
      {"the first picture's header lost",
       Without(data("420_352x288_p_matrices.m2v"), 150, 6286),
       2,
       {3},
       "slices whose picture header was lost",
       "420_352x288_p_matrices.m2v",
       6},
      {"cut inside the second sequence header",
       {cif.begin(), cif.begin() + std::ptrdiff_t(seq2 + 6)},
       4,
       {3},
       "is damaged (it is cut short)",
       "420_352x288_p.m2v"},
      {"a sequence header of 289 lines",
       height,
       8,
       {3},
       "repeats the sequence's header but for one bit",
       "420_352x288_p.m2v"},
      {"a sequence header at 24 frames a second",
       rate,
       8,
       {3},
       "repeats the sequence's header but for one bit",
       "420_352x288_p.m2v"},
      {"a PES header before a picture's first slice",
       onePes,
       7,
       {3},
       "bytes that are no video skipped",
       "420_720x576_tff.m2v"},
      {"PES headers before many slices", manyPes, 7, {3}, "bytes that are no video skipped", "420_720x576_tff.m2v"},
      {"user data after a picture's slices",
       userData,
       7,
       {3},
       "bytes of headers after its slices skipped",
       "420_720x576_tff.m2v"},
      {"the first I field refused", firstI, 9, {3}, "decoding resumes at picture 9"},
      {"an open GOP without its header", Without(cif, gop, gop + 8), 8, {0}, "", "420_352x288_p.m2v"},
      {"an open GOP marked closed", closed, 8, {0}, "", "420_352x288_p.m2v"},
      {"a picture after a lost GOP header", headless, 8, {3}, "picture 8 (?, byte "},
      {"no sequence header before the second GOP",
       Without(cif, 0, Find(cif, 0, 0xB8, 1)),
       8,
       {0},
       "starts without a sequence header",
       "420_352x288_p.m2v"},
      {"MPEG-1 without its first sequence header",
       Without(mpeg1, 0, Find(mpeg1, 0, 0xB8, 1)),
       8,
       {0},
       "starts without a sequence header",
       "mpeg1_352x288.m1v"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = Write("damage.m2v", k.data), out = TempPath("damage.uyvy");
    std::vector<u8> clean;
    std::size_t frame = 0;
    if (k.clean) {
      const ProcessResult c = Decode({testsupport::TestDataPath(k.clean), "-o", out});
      ASSERT_EQ(c.exitCode, 0);
      clean = ReadAll(out);
      frame = clean.size() / std::size_t(std::max(FramesOf(c), 1));
    }
    std::vector<u8> first;
    for (const char* mode : kModes)
      for (const char* threads : kThreadCounts) {
        const ProcessResult r = Decode({in, "-o", out, "--mode", mode, "--threads", threads, "--chunk", "4096"});
        SCOPED_TRACE(std::string(mode) + " mode, " + threads + " threads: " + r.err);
        EXPECT_NE(std::find(k.status.begin(), k.status.end(), r.exitCode), k.status.end()) << r.exitCode;
        EXPECT_EQ(FramesOf(r), k.frames);
        EXPECT_NE(r.err.find(k.says), std::string::npos);
        CountsAgree(r);
        const std::vector<u8> bytes = ReadAll(out);
        if (k.clean && !clean.empty()) {
          const std::size_t at = std::size_t(k.from) * frame;
          EXPECT_TRUE(at + bytes.size() <= clean.size() &&
                      std::equal(bytes.begin(), bytes.end(), clean.begin() + std::ptrdiff_t(at)))
              << "not the clean decode's rasters";
        }
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "differs from stream mode at 1 thread";
      }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The first P picture of every stream (the first that starts a frame) made
// undecodable, to the codec (forward f_code 0) and to the program (coding
// type 7): every mode says so with status 3 and keeps the clean decode's
// raster count; the clean first raster, shown before the codec is set up
// again, stands in for every picture up to the next I picture, and from
// there on the rasters are those of the stream cut at that I.
TEST(HostDamage, AnUndecodableFirstAnchorShowsTheAnchorBeforeItUntilTheNextI) {
  int turn = 0;
  for (const testsupport::TestStream& s : testsupport::TestStreams()) {
    if (s.file == "422_352x288_p.m2v") continue;  // no compression type has its size
    SCOPED_TRACE(s.file);
    const std::vector<u8> data = ReadAll(s.path);
    const std::vector<PictureHeader> pictures = Pictures(data);
    std::size_t p = 0, secondI = 0;
    for (std::size_t k = 1, anchors = 0; k < pictures.size(); ++k) {
      if (SecondField(pictures, k)) continue;
      if (pictures[k].type == 2 && p == 0) p = pictures[k].at;
      if (pictures[k].type == 1 && ++anchors == 1) {
        // The headers in front of the second I picture, with the stream's
        // first sequence header when it has none of its own.
        secondI = pictures[k].at;
        for (std::size_t c = pictures[k - 1].at + 4; c < pictures[k].at; ++c)
          if (data[c] == 0 && data[c + 1] == 0 && data[c + 2] == 1 && (data[c + 3] == 0xB3 || data[c + 3] == 0xB8)) {
            secondI = c;
            break;
          }
      }
    }
    ASSERT_NE(p, 0u);
    const std::string out = TempPath("anchor.uyvy"), cutPath = TempPath("anchor_cut.m2v");
    ASSERT_EQ(Decode({s.path, "-o", out}).exitCode, 0);
    const std::vector<u8> clean = ReadAll(out);
    std::vector<u8> cut;
    if (secondI != 0) {
      std::vector<u8> cutStream;
      if (data[secondI + 3] != 0xB3) cutStream.assign(data.begin(), data.begin() + std::ptrdiff_t(pictures[0].at));
      cutStream.insert(cutStream.end(), data.begin() + std::ptrdiff_t(secondI), data.end());
      ASSERT_EQ(Decode({Write("anchor_cut.m2v", cutStream), "-o", out}).exitCode, 0);
      cut = ReadAll(out);
    }
    const std::size_t frame = std::size_t(s.width) * s.height * 2;
    for (const bool byTheCodec : {true, false}) {
      std::vector<u8> damaged = data;
      if (!byTheCodec) {
        SetCodingType(damaged, p, 7);
      } else if (s.mpegVersion == 1) {
        damaged[p + 7] &= 0xFC;  // forward_f_code, bits 30 to 32 after the start code
        damaged[p + 8] &= 0x7F;
      } else {
        damaged[Find(data, p, 0xB5, 1) + 4] &= 0xF0;
      }
      const std::string in = Write("anchor.m2v", damaged);
      for (int m = 0; m < 3; ++m) {
        if (!kEveryMode && m != turn % 3) continue;
        SCOPED_TRACE(std::string(byTheCodec ? "forward f_code 0, " : "coding type 7, ") + kModes[m] + " mode");
        const ProcessResult r = Decode({in, "-o", out, "--mode", kModes[m]});
        EXPECT_EQ(r.exitCode, 3) << r.err;
        const std::vector<u8> bytes = ReadAll(out);
        ASSERT_EQ(bytes.size(), clean.size()) << r.err;
        const std::size_t standIns = (clean.size() - cut.size()) / frame;
        for (std::size_t f = 0; f < standIns; ++f)
          EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + std::ptrdiff_t(frame),
                                 bytes.begin() + std::ptrdiff_t(f * frame)))
              << "frame " << f << " is not the first raster";
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), bytes.end() - std::ptrdiff_t(cut.size())))
            << "not the stream cut at its next I picture";
      }
      ++turn;
      std::remove(in.c_str());
    }
    std::remove(out.c_str());
    std::remove(cutPath.c_str());
  }
}

// A stand-in is the raster before it, in every output format (the 2-bit
// area behind the 8-bit raster too) and in the field layouts, where each
// field block holds the interleaved frame's lines of its field: a B picture
// of coding type 7 in the middle of a GOP, and the last B picture of a
// stream, whose place is before the anchor the end of the stream shows.
TEST(HostDamage, AStandInIsTheRasterBeforeItInEveryFormatAndLayout) {
  const std::vector<u8> cif = ReadAll(testsupport::TestDataPath("420_352x288_p.m2v"));
  const std::vector<u8> tff = ReadAll(testsupport::TestDataPath("420_720x576_tff.m2v"));
  std::vector<u8> lastB = cif, firstB = tff;
  SetCodingType(lastB, Pictures(cif).at(6).at, 7);   // display 6, between B 5 and I 7
  SetCodingType(firstB, Pictures(tff).at(2).at, 7);  // display 1, after the I picture
  std::vector<std::string> formats;
  std::istringstream list(Decode({"--list-formats"}).out);
  for (std::string line; std::getline(list, line) && !line.empty();) formats.push_back(line.substr(0, line.find(' ')));
  ASSERT_GE(formats.size(), 10u);
  const std::string in = Write("standin.m2v", lastB), out = TempPath("standin.raw");
  auto run = [&](const std::string& file, std::vector<std::string> extra) {
    std::vector<std::string> args = {file, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r = Decode(args);
    return std::pair{r.exitCode, ReadAll(out)};
  };
  // Rasters 0 to 4 and 6, 7 as the clean decode's; raster 5 stands in for
  // picture 6, as raster 4.
  for (const std::string& format : formats) {
    SCOPED_TRACE(format);
    const auto [cleanStatus, clean] = run(testsupport::TestDataPath("420_352x288_p.m2v"), {"--format", format});
    const auto [status, bytes] = run(in, {"--format", format});
    ASSERT_EQ(cleanStatus, 0);
    EXPECT_EQ(status, 3);
    ASSERT_EQ(bytes.size(), clean.size());
    const std::size_t f = clean.size() / 8;
    for (std::size_t k = 0; k < 8; ++k)
      EXPECT_TRUE(std::equal(bytes.begin() + std::ptrdiff_t(k * f), bytes.begin() + std::ptrdiff_t((k + 1) * f),
                             clean.begin() + std::ptrdiff_t((k == 5 ? 4 : k) * f)))
          << "raster " << k;
  }
  const std::string fieldsIn = Write("standin_tff.m2v", firstB);
  const auto [interleavedStatus, interleaved] = run(fieldsIn, {"--field-order", "interleaved-top-first"});
  ASSERT_EQ(interleavedStatus, 3);
  const std::size_t line = 720 * 2, lines = 576, frame = line * lines;
  ASSERT_EQ(interleaved.size(), 7 * frame);
  EXPECT_EQ(std::memcmp(&interleaved[frame], &interleaved[0], frame), 0) << "the stand-in";
  // Each layout's lines: the interleaved frame's, field by field.
  const struct {
    const char* order;
    std::vector<int> blocks;  // the parity of each block's lines
    const char* format;
  } layouts[] = {
      {"fields-first-second", {0, 1}, "uyvy"}, {"fields-second-first", {1, 0}, "uyvy"},    {"first-field", {0}, "uyvy"},
      {"second-field", {1}, "uyvy"},           {"fields-first-second", {0, 1}, "uyvy2_8"},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(std::string(l.order) + " " + l.format);
    const auto [status, bytes] = run(fieldsIn, {"--field-order", l.order, "--format", l.format});
    EXPECT_EQ(status, 3);
    const bool area = std::string(l.format) == "uyvy2_8";
    const std::size_t rows = lines / 2 * l.blocks.size(), raster = rows * line + (area ? rows * line / 4 : 0);
    ASSERT_EQ(bytes.size(), 7 * raster);
    for (std::size_t k = 0; k < 7; ++k) {
      const u8* r = &bytes[k * raster];
      for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t from = 2 * (y % (lines / 2)) + std::size_t(l.blocks[y / (lines / 2)]);
        ASSERT_EQ(std::memcmp(r + y * line, &interleaved[k * frame + from * line], line), 0) << k << " line " << y;
      }
      // An 8-bit frame store has no low parts.
      if (area) {
        EXPECT_TRUE(std::all_of(r + rows * line, r + raster, [](u8 v) { return v == 0; })) << k;
      }
    }
  }
  for (const std::string& f : {in, fieldsIn, out}) std::remove(f.c_str());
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
// the input (through a link too), program and transport streams (also cut
// anywhere), and what holds no video.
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
  // A program stream of PES packets with no pack header, cut inside one.
  std::vector<u8> pes;
  for (std::size_t at = 0; at < stream.size(); at += 2000) {
    const std::size_t n = std::min<std::size_t>(2000, stream.size() - at);
    pes.insert(pes.end(), {0, 0, 1, 0xE0, u8((n + 3) >> 8), u8(n + 3), 0x80, 0, 0});
    pes.insert(pes.end(), stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + n));
  }
  const std::vector<u8> cutTs(ts.begin() + 1000, ts.end()), cutPes(pes.begin() + 1000, pes.end());
  std::vector<u8> noise(50000);
  u32 seed = 7;
  for (u8& b : noise) b = u8((seed = seed * 1103515245u + 12345u) >> 16);
  const struct {
    const char* name;
    std::vector<u8> data;
    const char* what;
  } refused[] = {
      {"program.mpg", ps, "is an MPEG program stream"},
      {"transport.ts", ts, "is an MPEG transport stream"},
      {"cut_transport.ts", cutTs, "is an MPEG transport stream"},
      {"cut_program.mpg", cutPes, "is an MPEG program stream"},
      {"empty.m2v", {}, "no MPEG-1/MPEG-2 video found"},
      {"noise.m2v", noise, "no MPEG-1/MPEG-2 video found"},
  };
  for (const auto& k : refused) {
    const std::string file = Write(k.name, k.data), out = TempPath(std::string(k.name) + ".uyvy");
    for (const char* mode : {"--info", "-o"}) {
      const ProcessResult r = std::string(mode) == "-o" ? Decode({file, "-o", out}) : Decode({"--info", file});
      EXPECT_EQ(r.exitCode, 1) << k.name;
      EXPECT_NE(r.err.find(k.what), std::string::npos) << r.err;
      // Only a container gets the command that takes its video out.
      EXPECT_EQ(r.err.find("-c copy -f mpeg2video") != std::string::npos, k.what[0] == 'i') << r.err;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "an output was left behind";
    }
    std::remove(file.c_str());
  }
  const ProcessResult null = Decode({"/dev/null", "-o", TempPath("null.uyvy")});
  EXPECT_EQ(null.exitCode, 1);
  EXPECT_EQ(null.err, "mpeg2ibp-decode: /dev/null: no MPEG-1/MPEG-2 video found\n");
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
