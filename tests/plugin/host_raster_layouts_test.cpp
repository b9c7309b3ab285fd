// Raster layouts through the host program on real streams: every published
// raster geometry and buffer field order, at each resolution it is published
// with, checked row by row. A 720-wide picture must land byte-identical to
// the stored picture's lines, shifted by the offset between the coded first
// active lines (23 and 286 in 525 lines, 23 and 336 in 625) and the raster's
// (21 and 283; 23 and 336), below the blanking rows of geometry 2; a
// 352-wide picture is widened to the raster's width and compared with
// ffmpeg's picture scaled to it. Every other row must be black. The
// high-definition active rasters are the stored picture, or the 1440-wide
// one widened to 1920. The size sweep makes a stream of every size the
// README lists and checks each layout --info offers against the line table,
// and a moving picture against ffmpeg at every resolution and thread count.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>

#include "tests/support/FfmpegReference.h"

namespace {

using testsupport::TestStream;

std::string BinDir() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.find_last_of('/'));
}

std::string Program() { return BinDir() + "/mpeg2ibp-decode"; }

std::string TempPath(const std::string& name) {
  return (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + "mpeg2ibp_layout_" +
         std::to_string(getpid()) + "_" + name;
}

std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One run of the program: its rasters and the size its summary names.
struct Output {
  int exitCode = -1;
  std::string err, out;
  int width = 0, lines = 0, bytesPerPixel = 2;
  bool v210 = false;
  std::vector<u8> bytes;
  std::size_t LineBytes() const {
    return v210 ? std::size_t(width + 47) / 48 * 128 : std::size_t(width) * bytesPerPixel;
  }
  std::size_t Frames() const { return lines ? bytes.size() / (LineBytes() * lines) : 0; }
  const u8* Row(std::size_t frame, int row) const { return bytes.data() + (frame * lines + row) * LineBytes(); }
};

Output Decode(const std::string& stream, std::vector<std::string> args) {
  const std::string out = TempPath("out.raw");
  std::vector<std::string> argv = {Program(), stream, "-o", out, "--threads", "4"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testsupport::ProcessResult r = testsupport::RunProcess(argv);
  Output o;
  o.exitCode = r.exitCode;
  o.err = r.err;
  o.out = r.out;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--format") {
      if (args[i + 1] == "bgra" || args[i + 1] == "argb") o.bytesPerPixel = 4;
      o.v210 = args[i + 1] == "v210";
    }
  unsigned frames = 0, w = 0, h = 0;
  if (std::sscanf(r.out.c_str(), "decoded %u frames %ux%u", &frames, &w, &h) == 3) {
    o.width = int(w);
    o.lines = int(h);
  }
  o.bytes = ReadBytes(out);
  std::remove(out.c_str());
  return o;
}

std::vector<u8> BlackRow(const std::string& format, int width) {
  u8 pattern[4] = {0x80, 0x10, 0x80, 0x10};  // uyvy
  int pixels = 2;
  if (format == "yuyv") std::memcpy(pattern, "\x10\x80\x10\x80", 4);
  if (format == "bgra") std::memcpy(pattern, "\x10\x10\x10\xff", 4), pixels = 1;
  if (format == "argb") std::memcpy(pattern, "\xff\x10\x10\x10", 4), pixels = 1;
  std::vector<u8> row;
  if (format == "v210") {
    // Cb 512, Y 64, Cr 512 in 10-bit words, six pixels in four 32-bit words,
    // up to the 128-byte block.
    const u32 words[4] = {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u};
    for (int x = 0; x < width / 6; ++x)
      for (u32 w : words)
        for (int b = 0; b < 4; ++b) row.push_back(u8(w >> (8 * b)));
    row.resize(std::size_t(width + 47) / 48 * 128, 0);
    return row;
  }
  for (int x = 0; x < width / pixels; ++x) row.insert(row.end(), pattern, pattern + 4);
  return row;
}

// One block of a host raster: `blank` black rows, then `lines` rows of which
// row i shows picture row i - offset when that is one of `rows` picture
// rows, else black. Picture row j is source row first + step * j; with
// `doubled` each picture row fills two consecutive host rows.
struct Block {
  int blank, lines, offset;
  int first, step, rows;
  bool doubled = false;
};

// The source row shown by host row `row` of the raster, -1 for black.
int SourceRow(const std::vector<Block>& blocks, int row) {
  for (const Block& b : blocks) {
    if (row < b.blank + b.lines) {
      int i = row - b.blank;
      if (i < 0) return -1;
      if (b.doubled) {
        i -= b.offset;
        if (i < 0 || i / 2 >= b.rows) return -1;
        return b.first + b.step * (i / 2);
      }
      const int j = i - b.offset;
      return j >= 0 && j < b.rows ? b.first + b.step * j : -1;
    }
    row -= b.blank + b.lines;
  }
  return -1;
}

int RasterLines(const std::vector<Block>& blocks) {
  int n = 0;
  for (const Block& b : blocks) n += b.blank + b.lines;
  return n;
}

// A layout and the blocks it must show, in a standard whose coded fields
// sit o1 and o2 lines below the raster's, with X blanking rows and L lines
// per field block (geometry 4: no blanking, L the coded field's H lines).
struct Layout {
  const char* geometry;
  const char* resolution;
  const char* order;
};

struct Standard {
  int o1, o2, blanking, L;  // the 720-wide full-resolution raster
  int halfL, quarterL;
};

constexpr Standard k525{2, 3, 5, 243, 243, 120};
constexpr Standard k625{0, 0, 8, 288, 288, 144};

// The blocks of a 720-wide picture of H lines a field. Full-resolution
// layouts take their rows from the stored interleaved picture, reduced ones
// from the stored picture of the same order and resolution.
std::vector<Block> LineMap(const Layout& l, const Standard& s, int H) {
  const bool stored = std::strcmp(l.geometry, "stored") == 0;
  const int X = std::strcmp(l.geometry, "blanking") == 0 ? s.blanking : 0;
  const int o1 = stored ? 0 : s.o1, o2 = stored ? 0 : s.o2;
  const std::string order = l.order, res = l.resolution;
  if (res == "half") return {{X, stored ? H : s.halfL, order == "first-field" ? o1 : o2, 0, 1, H}};
  if (res == "quarter") return {{X, stored ? H / 2 : s.quarterL, 0, 0, 1, H / 2}};
  const int L = stored ? H : s.L;
  const Block field1{X, L, o1, 0, 2, H}, field2{X, L, o2, 1, 2, H};
  if (order == "fields-first-second") return {field1, field2};
  if (order == "fields-second-first") return {field2, field1};
  if (order == "first-field") return {field1};
  if (order == "second-field") return {field2};
  return {{2 * X, 2 * L, o1 + o2, 0, 1, 2 * H}};  // interleaved
}

std::vector<std::string> LayoutArgs(const Layout& l, const std::string& format) {
  return {"--raster", l.geometry, "--resolution", l.resolution, "--field-order", l.order, "--format", format};
}

std::string Name(const std::string& file, const Layout& l) {
  return file + " " + l.geometry + " " + l.resolution + " " + l.order;
}

// Checks every row of `out` against the blocks: black, or byte-identical to
// the source row of `ref`. Answers the first fault, empty when none.
std::string CompareRows(const Output& out, const Output& ref, const std::vector<Block>& blocks,
                        const std::vector<u8>& black) {
  if (out.lines != RasterLines(blocks)) return "raster of " + std::to_string(out.lines) + " lines";
  if (out.width != ref.width) return "raster " + std::to_string(out.width) + " wide";
  if (out.Frames() != ref.Frames() || out.Frames() == 0 ||
      out.bytes.size() != out.Frames() * out.lines * out.LineBytes())
    return std::to_string(out.bytes.size()) + " bytes";
  for (std::size_t f = 0; f < out.Frames(); ++f)
    for (int y = 0; y < out.lines; ++y) {
      const int src = SourceRow(blocks, y);
      if (src >= ref.lines) return "source row " + std::to_string(src) + " out of the stored picture";
      const u8* want = src < 0 ? black.data() : ref.Row(f, src);
      if (std::memcmp(out.Row(f, y), want, out.LineBytes()) != 0)
        return "frame " + std::to_string(f) + " row " + std::to_string(y) +
               (src < 0 ? " is not black" : " is not stored row " + std::to_string(src));
    }
  return {};
}

bool IsStandardDefinition720(const TestStream& s) { return s.width == 720 && (s.height == 480 || s.height == 576); }

// The published layouts: at full resolution the interleaved frame (bottom
// first in the 525-line active raster), the two field blocks either way and
// one field, at reduced resolution one field. The stored interleaved and
// reduced pictures are the references the others are checked against.
std::vector<Layout> PublishedLayouts(bool lines525) {
  std::vector<Layout> v;
  for (const char* o : {"fields-first-second", "fields-second-first", "first-field", "second-field"})
    v.push_back({"stored", "full", o});
  for (const char* g : {"active", "blanking"}) {
    v.push_back({g, "full", lines525 ? "interleaved-bottom-first" : "interleaved-top-first"});
    for (const char* o : {"fields-first-second", "fields-second-first", "first-field", "second-field"})
      v.push_back({g, "full", o});
    for (const char* r : {"half", "quarter"})
      for (const char* o : {"first-field", "second-field"}) v.push_back({g, r, o});
  }
  return v;
}

TEST(HostRasterLayouts, StandardDefinitionLinesSitWhereTheLineMapPutsThem) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  int streams = 0;
  for (const TestStream& s : testsupport::TestStreams()) {
    if (!IsStandardDefinition720(s)) continue;
    ++streams;
    const bool lines525 = s.height == 480;
    const Standard& standard = lines525 ? k525 : k625;
    const int H = s.height / 2;
    const Output full = Decode(s.path, {});
    ASSERT_EQ(full.exitCode, 0) << s.file << ": " << full.err;
    ASSERT_EQ(full.lines, s.height);
    std::map<std::string, Output> reduced;
    for (const char* r : {"half", "quarter"})
      for (const char* o : {"first-field", "second-field"}) {
        Output& ref = reduced[std::string(r) + o];
        ref = Decode(s.path, {"--resolution", r, "--field-order", o});
        ASSERT_EQ(ref.exitCode, 0) << s.file << " " << r << " " << o << ": " << ref.err;
      }
    for (const Layout& l : PublishedLayouts(lines525)) {
      const Output out = Decode(s.path, LayoutArgs(l, "uyvy"));
      ASSERT_EQ(out.exitCode, 0) << Name(s.file, l) << ": " << out.err;
      const bool full720 = std::strcmp(l.resolution, "full") == 0;
      const Output& ref = full720 ? full : reduced[std::string(l.resolution) + l.order];
      EXPECT_EQ(CompareRows(out, ref, LineMap(l, standard, H), BlackRow("uyvy", ref.width)), "") << Name(s.file, l);
    }
  }
  EXPECT_GE(streams, 8);
}

// The stored one-field and half-frame orders at full resolution: every other
// line of the stored frame, from its first line for the first field and the
// first half-frame block, from its second for the others; the 352-wide
// pictures too, which the engine writes whole in these orders.
TEST(HostRasterLayouts, StoredOneFieldOrdersAreTheFramesAlternateLines) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  const struct {
    const char* order;
    int firstLine;
  } orders[] = {{"first-field", 0}, {"second-field", 1}, {"half-frame-a", 0}, {"half-frame-b", 1}};
  for (const char* file : {"420_352x288_p.m2v", "420_352x288_tff_altscan.m2v", "mpeg1_352x288.m1v",
                           "420_720x576_tff.m2v", "420_720x480_bff.m2v"}) {
    const std::string path = testsupport::TestDataPath(file);
    const Output frame = Decode(path, {"--field-order", "interleaved-top-first"});
    ASSERT_EQ(frame.exitCode, 0) << file << ": " << frame.err;
    ASSERT_GT(frame.Frames(), 0u) << file;
    for (const auto& o : orders) {
      const Layout l{"stored", "full", o.order};
      const Output out = Decode(path, LayoutArgs(l, "uyvy"));
      ASSERT_EQ(out.exitCode, 0) << Name(file, l) << ": " << out.err;
      ASSERT_EQ(out.width, frame.width) << Name(file, l);
      ASSERT_EQ(out.lines * 2, frame.lines) << Name(file, l);
      ASSERT_EQ(out.Frames(), frame.Frames()) << Name(file, l);
      for (std::size_t f = 0; f < out.Frames(); ++f)
        for (int y = 0; y < out.lines; ++y)
          ASSERT_EQ(std::memcmp(out.Row(f, y), frame.Row(f, 2 * y + o.firstLine), out.LineBytes()), 0)
              << Name(file, l) << " frame " << f << " row " << y;
    }
  }
}

// The same layouts in the other pixel formats, modes and thread counts: the
// rows follow the same map, in the format's own black.
TEST(HostRasterLayouts, EveryFormatModeAndThreadCountKeepsTheLineMap) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  const struct {
    const char* file;
    const Standard* standard;
  } streams[] = {{"420_720x480_bff.m2v", &k525}, {"fields_576_dualprime.m2v", &k625}};
  for (const auto& st : streams) {
    const std::string path = testsupport::TestDataPath(st.file);
    const bool lines525 = st.standard == &k525;
    const int H = lines525 ? 240 : 288;
    // yuyv: the uyvy raster with each byte pair swapped, at each resolution.
    for (const Layout& l : {Layout{"blanking", "full", "fields-first-second"},
                            Layout{"blanking", "half", "first-field"}, Layout{"active", "quarter", "second-field"}}) {
      const Output uyvy = Decode(path, LayoutArgs(l, "uyvy")), yuyv = Decode(path, LayoutArgs(l, "yuyv"));
      ASSERT_EQ(yuyv.exitCode, 0) << Name(st.file, l) << ": " << yuyv.err;
      std::vector<u8> swapped = uyvy.bytes;
      for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
      EXPECT_TRUE(!swapped.empty() && swapped == yuyv.bytes) << Name(st.file, l) << " yuyv";
    }
    // 32-bit RGB and V210, published at full resolution: the map over the
    // stored picture in that format, in its black.
    for (const char* format : {"bgra", "argb", "v210"}) {
      const Output ref = Decode(path, {"--format", format});
      ASSERT_EQ(ref.exitCode, 0) << st.file << " " << format << ": " << ref.err;
      for (const Layout& l : PublishedLayouts(lines525)) {
        if (std::strcmp(l.resolution, "full") != 0) continue;
        const Output out = Decode(path, LayoutArgs(l, format));
        ASSERT_EQ(out.exitCode, 0) << Name(st.file, l) << " " << format << ": " << out.err;
        EXPECT_EQ(CompareRows(out, ref, LineMap(l, *st.standard, H), BlackRow(format, ref.width)), "")
            << Name(st.file, l) << " " << format;
      }
    }
    // Every mode and one thread give the stream mode's rasters byte for byte.
    for (const Layout& l : {Layout{"blanking", "full", "fields-second-first"}, Layout{"active", "half", "second-field"},
                            Layout{"blanking", "quarter", "first-field"}}) {
      const Output stream = Decode(path, LayoutArgs(l, "uyvy"));
      ASSERT_EQ(stream.exitCode, 0) << stream.err;
      for (const char* mode : {"picture", "frame"})
        for (const char* threads : {"1", "8"}) {
          std::vector<std::string> args = LayoutArgs(l, "uyvy");
          args.insert(args.end(), {"--mode", mode, "--threads", threads, "--chunk", "777"});
          const Output other = Decode(path, args);
          ASSERT_EQ(other.exitCode, 0) << other.err;
          EXPECT_TRUE(other.bytes == stream.bytes)
              << Name(st.file, l) << " --mode " << mode << " --threads " << threads;
        }
    }
  }
}

// ---------------------------------------------------------------- 352 wide

// Luma of ffmpeg's pictures scaled to `width` pixels a line, rows unchanged
// (as Y'CbCr: a conversion to gray would expand the studio range).
struct Scaled {
  int width = 0, rows = 0;
  std::string luma;
  // Planar 4:4:4 frames: the luma plane first.
  std::size_t Frames() const { return luma.size() / (std::size_t(width) * rows * 3); }
  const u8* Row(std::size_t f, int y) const {
    return reinterpret_cast<const u8*>(luma.data()) + (f * 3 * rows + y) * std::size_t(width);
  }
};

Scaled FfmpegScaled(const std::string& path, int width, int rows, const std::string& before = "",
                    const std::string& flags = "bicubic") {
  const testsupport::ProcessResult r = testsupport::RunProcess(
      {"ffmpeg", "-v", "error", "-i", "file:" + path, "-fps_mode", "passthrough", "-vf",
       before + "scale=" + std::to_string(width) + ":" + std::to_string(rows) + ":flags=" + flags, "-f", "rawvideo",
       "-pix_fmt", "yuv444p", "-"});
  Scaled s;
  if (r.exitCode != 0) return s;
  s.width = width;
  s.rows = rows;
  s.luma = r.out;
  return s;
}

// A 352-wide stream made here from a bundled picture (no bundled stream is
// 352 x 240).
std::string Make352x240(const char* codec, const char* name) {
  const std::string out = TempPath(name);
  const testsupport::ProcessResult r = testsupport::RunProcess(
      {"ffmpeg", "-v", "error", "-y", "-i", "file:" + testsupport::TestDataPath("420_720x480_bff.m2v"), "-vf",
       "scale=352:240", "-c:v", codec, "-q:v", "4", "-g", "6", "-bf", "2", "-f",
       std::string(codec) == "mpeg1video" ? "mpeg1video" : "mpeg2video", out});
  return r.exitCode == 0 ? out : std::string();
}

// The widened layouts: a one-field picture of H coded lines fills each field
// of the raster (o1 = 2 lines in 525, 0 in 625).
std::vector<Block> WidenedMap(const Layout& l, const Standard& s, int H) {
  const int X = std::strcmp(l.geometry, "blanking") == 0 ? s.blanking : 0;
  const std::string order = l.order, res = l.resolution;
  if (res == "half") return {{X, s.halfL, s.o1, 0, 1, std::min(H, s.halfL)}};
  if (res == "quarter") return {{X, s.quarterL, 0, 0, 2, s.quarterL}};  // every second coded line
  const int n = std::min(H, s.L);
  if (order == "fields-first-second" || order == "fields-second-first")
    return {{X, s.L, s.o1, 0, 1, n}, {X, s.L, s.o1, 0, 1, n}};
  Block b{2 * X, 2 * s.L, 2 * s.o1, 0, 1, n};  // interleaved: each coded line in both fields
  b.doubled = true;
  return {b};
}

TEST(HostRasterLayouts, Widened352PicturesMatchFfmpegScaledInEveryField) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  SKIP_IF_NO_FFMPEG();
  const std::string m1 = Make352x240("mpeg1video", "352x240.m1v"), m2 = Make352x240("mpeg2video", "352x240.m2v");
  ASSERT_FALSE(m1.empty() || m2.empty());
  const struct {
    std::string path, name;
    const char* type;
  } streams[] = {
      {testsupport::TestDataPath("mpeg1_352x288.m1v"), "mpeg1_352x288.m1v", "4006"},
      {testsupport::TestDataPath("420_352x288_p.m2v"), "420_352x288_p.m2v", "4007"},
      {testsupport::TestDataPath("420_352x288_tff_altscan.m2v"), "420_352x288_tff_altscan.m2v", "4007"},
      {m1, "352x240.m1v", "4005"},
      {m2, "352x240.m2v", "4008"},
  };
  for (const auto& st : streams) {
    const testsupport::ProcessResult info = testsupport::RunProcess({Program(), "--info", st.path});
    EXPECT_NE(info.out.find(std::string("compression type  ") + st.type), std::string::npos) << info.out;
    const int H = st.path == m1 || st.path == m2 ? 240 : 288;
    const bool lines525 = H == 240;
    const Standard& s = lines525 ? k525 : k625;
    std::map<int, Scaled> scaled;
    for (int w : {720, 360, 180}) {
      scaled[w] = FfmpegScaled(st.path, w, H);
      ASSERT_GT(scaled[w].Frames(), 0u) << st.name;
    }
    std::vector<Layout> layouts;
    for (const char* g : {"active", "blanking"}) {
      layouts.push_back({g, "full", lines525 ? "interleaved-bottom-first" : "interleaved-top-first"});
      layouts.push_back({g, "full", "fields-first-second"});
      layouts.push_back({g, "full", "fields-second-first"});
      for (const char* r : {"half", "quarter"})
        for (const char* o : {"first-field", "second-field"}) layouts.push_back({g, r, o});
    }
    for (const Layout& l : layouts) {
      const Output out = Decode(st.path, LayoutArgs(l, "uyvy"));
      ASSERT_EQ(out.exitCode, 0) << Name(st.name, l) << ": " << out.err;
      const std::vector<Block> blocks = WidenedMap(l, s, H);
      ASSERT_EQ(out.lines, RasterLines(blocks)) << Name(st.name, l);
      const Scaled& ref = scaled[out.width];
      ASSERT_EQ(ref.width, out.width) << Name(st.name, l);
      ASSERT_EQ(out.Frames(), ref.Frames()) << Name(st.name, l);
      const std::vector<u8> black = BlackRow("uyvy", out.width);
      double worst = INFINITY;
      for (std::size_t f = 0; f < out.Frames(); ++f) {
        double squares = 0;
        i64 samples = 0;
        std::map<int, const u8*> shown;  // the host row first showing each coded row
        for (int y = 0; y < out.lines; ++y) {
          const u8* row = out.Row(f, y);
          const int src = SourceRow(blocks, y);
          if (src < 0) {
            ASSERT_EQ(std::memcmp(row, black.data(), out.LineBytes()), 0) << Name(st.name, l) << " row " << y;
            continue;
          }
          // Both fields carry the same picture: a coded line is shown
          // identically wherever it appears.
          auto [it, fresh] = shown.emplace(src, row);
          if (!fresh) {
            ASSERT_EQ(std::memcmp(row, it->second, out.LineBytes()), 0) << Name(st.name, l) << " row " << y;
            continue;
          }
          ASSERT_LT(src, ref.rows);
          for (int x = 0; x < out.width; ++x) {
            const double d = double(row[2 * x + 1]) - ref.Row(f, src)[x];
            squares += d * d;
          }
          samples += out.width;
        }
        ASSERT_GT(samples, 0);
        const double psnr = squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(samples) / squares);
        worst = std::min(worst, psnr);
      }
      // Against ffmpeg's bicubic the widened pictures reach 40.8 dB or more
      // at full resolution, 49 at half; 352 to 180 narrows through another
      // filter (32.3 dB at worst). A picture one coded line off falls below.
      EXPECT_GE(worst, std::strcmp(l.resolution, "quarter") == 0 ? 30.0 : 38.0) << Name(st.name, l);
      std::printf("%-28s %-8s %-7s %-24s %3dx%-3d worst-frame luma %.1f dB\n", st.name.c_str(), l.geometry,
                  l.resolution, l.order, out.width, out.lines, worst);
    }
  }
  std::remove(m1.c_str());
  std::remove(m2.c_str());
}

// ------------------------------------------------------------ high definition

// The 1080-line and 720-line active rasters are the stored picture itself
// (1920 and 1280 wide) or the 1440-wide picture widened to 1920, in each
// order and resolution they are published with.
TEST(HostRasterLayouts, HighDefinitionActiveRastersAreTheStoredOrWidenedPicture) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  SKIP_IF_NO_FFMPEG();
  const std::vector<Layout> interlaced = {
      {"active", "full", "interleaved-top-first"}, {"active", "full", "fields-first-second"},
      {"active", "full", "fields-second-first"},   {"active", "half", "first-field"},
      {"active", "half", "second-field"},          {"active", "quarter", "first-field"},
      {"active", "quarter", "second-field"}};
  const std::vector<Layout> progressive = {
      {"active", "full", "progressive"},  {"active", "full", "frame-halves-a"},  {"active", "full", "frame-halves-b"},
      {"active", "full", "half-frame-a"}, {"active", "full", "half-frame-b"},    {"active", "half", "half-frame-a"},
      {"active", "half", "half-frame-b"}, {"active", "quarter", "half-frame-a"}, {"active", "quarter", "half-frame-b"}};
  for (const char* file : {"420_1920x1080_tff.m2v", "fields_1080_tff.m2v", "420_1280x720_p.m2v"}) {
    const std::string path = testsupport::TestDataPath(file);
    for (const Layout& l : std::strcmp(file, "420_1280x720_p.m2v") == 0 ? progressive : interlaced) {
      Layout stored = l;
      stored.geometry = "stored";
      const Output active = Decode(path, LayoutArgs(l, "uyvy")), ref = Decode(path, LayoutArgs(stored, "uyvy"));
      ASSERT_EQ(active.exitCode, 0) << Name(file, l) << ": " << active.err;
      EXPECT_TRUE(!active.bytes.empty() && active.bytes == ref.bytes) << Name(file, l);
    }
  }
  // The 1440-wide picture widened to 1920 (960, 480 at reduced resolution):
  // each field block against ffmpeg's field scaled to its size.
  const std::string path = testsupport::TestDataPath("420_1440x1080_tff.m2v");
  for (const Layout& l : interlaced) {
    const Output out = Decode(path, LayoutArgs(l, "uyvy"));
    ASSERT_EQ(out.exitCode, 0) << Name("1440", l) << ": " << out.err;
    const std::string order = l.order;
    std::vector<Scaled> blocks;
    if (order == "interleaved-top-first") {
      blocks.push_back(FfmpegScaled(path, 1920, 1080));
    } else {
      const bool two = order.rfind("fields-", 0) == 0;
      const bool secondFirst = order == "fields-second-first" || order == "second-field";
      const int rows = std::strcmp(l.resolution, "quarter") == 0 ? 270 : 540;
      const int width = std::strcmp(l.resolution, "full") == 0 ? 1920 : rows == 270 ? 480 : 960;
      blocks.push_back(FfmpegScaled(path, width, rows, secondFirst ? "field=bottom," : "field=top,"));
      if (two) blocks.push_back(FfmpegScaled(path, width, rows, secondFirst ? "field=top," : "field=bottom,"));
    }
    int lines = 0;
    for (const Scaled& b : blocks) {
      ASSERT_GT(b.Frames(), 0u);
      ASSERT_EQ(b.width, out.width) << Name("1440", l);
      lines += b.rows;
    }
    ASSERT_EQ(out.lines, lines) << Name("1440", l);
    ASSERT_EQ(out.Frames(), blocks[0].Frames()) << Name("1440", l);
    double worst = INFINITY;
    for (std::size_t f = 0; f < out.Frames(); ++f) {
      double squares = 0;
      int y = 0;
      for (const Scaled& b : blocks)
        for (int r = 0; r < b.rows; ++r, ++y)
          for (int x = 0; x < out.width; ++x) {
            const double d = double(out.Row(f, y)[2 * x + 1]) - b.Row(f, r)[x];
            squares += d * d;
          }
      const double samples = double(out.width) * out.lines;
      worst = std::min(worst, squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / squares));
    }
    EXPECT_GE(worst, 38.0) << Name("1440", l);  // 41.7 dB at worst (quarter)
    std::printf("420_1440x1080_tff.m2v        %-8s %-7s %-24s %4dx%-4d worst-frame luma %.1f dB\n", l.geometry,
                l.resolution, l.order, out.width, out.lines, worst);
  }
}

// ------------------------------------------------------ every size, one sweep

// The sizes the README lists, each made here by ffmpeg: progressive, and
// field-coded top and bottom first where the size has interlaced types. A
// size no type takes is refused before any output, in the program's words.
struct SweepStream {
  const char* name;
  int width, height;
  bool c422;
  const char* rate;
  char scan;  // 'p' progressive, 't' top field first, 'b' bottom field first
  const char* refused = nullptr;
};

void PrintTo(const SweepStream& s, std::ostream* os) { *os << s.name; }

constexpr SweepStream kSweep[] = {
    {"352x240", 352, 240, false, "30000/1001", 'p'},
    {"352x288", 352, 288, false, "25", 'p'},
    {"720x480_p", 720, 480, false, "30000/1001", 'p'},
    {"720x480_tff", 720, 480, false, "30000/1001", 't'},
    {"720x480_bff", 720, 480, false, "30000/1001", 'b'},
    {"720x576_p", 720, 576, false, "25", 'p'},
    {"720x576_tff", 720, 576, false, "25", 't'},
    {"720x576_bff", 720, 576, false, "25", 'b'},
    {"720x512_422_p", 720, 512, true, "30000/1001", 'p'},
    {"720x512_422_tff", 720, 512, true, "30000/1001", 't'},
    {"720x512_422_bff", 720, 512, true, "30000/1001", 'b'},
    {"720x608_422_p", 720, 608, true, "25", 'p'},
    {"720x608_422_tff", 720, 608, true, "25", 't'},
    {"720x608_422_bff", 720, 608, true, "25", 'b'},
    {"1280x720_p", 1280, 720, false, "50", 'p'},
    {"1280x720_tff", 1280, 720, false, "25", 't', "no compression type for a 1280x720 interlaced stream"},
    {"1280x720_bff", 1280, 720, false, "25", 'b', "no compression type for a 1280x720 interlaced stream"},
    {"1440x540_p", 1440, 540, false, "25", 'p'},
    {"1920x540_422_p", 1920, 540, true, "25", 'p'},
    {"1440x1080_p", 1440, 1080, false, "25", 'p'},
    {"1440x1080_tff", 1440, 1080, false, "25", 't'},
    {"1440x1080_bff", 1440, 1080, false, "25", 'b'},
    {"1920x1080_p", 1920, 1080, false, "30000/1001", 'p'},
    {"1920x1080_tff", 1920, 1080, false, "30000/1001", 't'},
    {"1920x1080_bff", 1920, 1080, false, "30000/1001", 'b'},
    {"1920x1080_422_p", 1920, 1080, true, "25", 'p'},
    {"1920x1080_422_tff", 1920, 1080, true, "25", 't'},
    {"1920x1080_422_bff", 1920, 1080, true, "25", 'b'},
};

// The luma bands that number the lines: 64 pixels wide, 32 on the 352-wide
// pictures (so that nine bits fit).
int BandWidth(int codedWidth) { return codedWidth < 704 ? 32 : 64; }

// A stream of the sweep's size whose every coded line carries its own
// number: luma 200 or 48 in bands, band b set when bit b of the line number
// is (`numbered`); or a moving picture (testsrc2) of a GOP with B pictures.
std::string MakeSweepStream(const SweepStream& s, bool numbered) {
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  const std::string out = TempPath(std::string(numbered ? "rows_" : "moving_") + s.name + ".m2v");
  const std::string band = std::to_string(BandWidth(s.width));
  const std::string pixFmt = s.c422 ? "yuv422p" : "yuv420p";
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i"};
  if (numbered) {
    argv.insert(argv.end(), {"color=c=black:s=" + size + ":r=" + s.rate + ",format=" + pixFmt +
                                 ",geq=lum='if(bitand(Y\\,pow(2\\,floor(X/" + band + ")))\\,200\\,48)':cb=128:cr=128",
                             "-frames:v", "2", "-g", "1", "-q:v", "2"});
  } else {
    argv.insert(argv.end(), {"testsrc2=s=" + size + ":r=" + s.rate, "-pix_fmt", pixFmt, "-frames:v", "6", "-g", "6",
                             "-bf", "2", "-q:v", "3"});
  }
  argv.insert(argv.end(), {"-c:v", "mpeg2video"});
  if (s.scan != 'p') argv.insert(argv.end(), {"-flags", "+ildct+ilme", "-top", s.scan == 't' ? "1" : "0"});
  argv.push_back(out);
  return testsupport::RunProcess(argv).exitCode == 0 ? out : std::string();
}

// What a decoded uyvy row shows: the line number its bands carry, kBlack for
// a black row, kUnreadable otherwise. The bands are read at their middles,
// scaled from the coded width to the raster's.
constexpr int kBlack = -1, kUnreadable = -3;
int RowNumber(const u8* row, int width, int codedWidth) {
  const int bw = BandWidth(codedWidth);
  int n = 0, black = 0, bands = 0;
  for (int b = 0; (b + 1) * bw <= codedWidth && b < 11; ++b, ++bands) {
    const u8 y = row[2 * (i64(b * bw + bw / 2) * width / codedWidth) + 1];
    if (y < 32)
      ++black;
    else if (y <= 82)
      continue;
    else if (y < 168)
      return kUnreadable;
    else
      n |= 1 << b;
  }
  if (black) return black == bands ? kBlack : kUnreadable;
  return n;
}

struct OfferedLayout {
  std::string geometry, resolution, order;
  u32 code = 0;
};

// The compression type --info names, and the layouts it lists.
struct Info {
  int exitCode = -1;
  std::string err;
  u32 vcid = 0, signalStandard = 0, storedWidth = 0, storedHeight = 0, fields = 0;
  std::vector<OfferedLayout> layouts;
};

Info InfoOf(const std::string& stream) {
  const testsupport::ProcessResult r = testsupport::RunProcess({Program(), "--info", stream});
  Info info;
  info.exitCode = r.exitCode;
  info.err = r.err;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
    const std::string line = r.out.substr(at, end - at);
    char g[16], res[16], o[40];
    unsigned code = 0;
    if (std::sscanf(line.c_str(), " %15s %15s %39s %u:", g, res, o, &code) == 4 &&
        (!std::strcmp(g, "stored") || !std::strcmp(g, "active") || !std::strcmp(g, "blanking")))
      info.layouts.push_back({g, res, o, code});
    if (const std::size_t q = line.find("\" signal standard "); line.rfind("compression type", 0) == 0) {
      std::sscanf(line.c_str(), "compression type %u", &info.vcid);
      if (q != std::string::npos)
        std::sscanf(line.c_str() + q, "\" signal standard %u, stored %ux%u, %u field", &info.signalStandard,
                    &info.storedWidth, &info.storedHeight, &info.fields);
    }
    at = end + 1;
  }
  return info;
}

// The line table: for a layout, the coded frame line each raster row shows
// (kBlack for a black row), block by block (a field or half frame each; an
// interleaved block holds two alternating fields). Coded field f's line i
// is frame line 2i + f - 1.
struct TableBlock {
  std::vector<int> rows;
  bool interleaved = false;
};

// Rows of the coded frame from `first`, `step` apart, `count` of them.
std::vector<int> Lines(int first, int step, int count) {
  std::vector<int> r;
  for (int i = 0; i < count; ++i) r.push_back(first + step * i);
  return r;
}

// One field of H coded lines into a block of X blanking rows and L rows,
// the field starting a rows below the block's first picture row: placed
// there when the layout's offsets are not negative; else cropped, k = -a
// lines above the raster, the blanking rows showing the k - X ... k - 1
// coded lines above the picture when there are that many. `line(i)` is the
// frame line of the field's row i.
template <typename Line>
std::vector<int> FieldBlock(int X, int L, int H, int a, bool cropping, Line line) {
  std::vector<int> r;
  if (!cropping) {
    r.assign(std::size_t(X + std::max(a, 0)), kBlack);
    for (int i = 0; i < H && int(r.size()) < X + L; ++i) r.push_back(line(i));
  } else {
    const int k = -a;
    for (int i = 0; i < X; ++i) r.push_back(k >= X ? line(k - X + i) : kBlack);
    for (int i = k; i < H && int(r.size()) < X + L; ++i) r.push_back(line(i));
  }
  r.resize(std::size_t(X + L), kBlack);
  return r;
}

struct LineStandard {
  int L, quarterL, X, first1, first2;  // per field block; the raster's first active lines
};
constexpr LineStandard k525Lines{243, 120, 5, 21, 283};
constexpr LineStandard k625Lines{288, 144, 8, 23, 336};

std::vector<TableBlock> SweepLineTable(const Info& t, int codedHeight, const OfferedLayout& l) {
  const u32 c = l.code;
  const bool stored = l.geometry == "stored", full = l.resolution == "full", quarter = l.resolution == "quarter";
  const bool frame = c == 1 || c == 2 || c == 64, oneBlock = c == 16 || c == 32 || c == 512 || c == 1024;
  const bool secondFirst = c == 8 || c == 256;
  const int parity = c == 32 || c == 1024 ? 1 : 0;
  const bool sd = t.signalStandard == 2 || t.signalStandard == 8;
  if (stored || (!sd && codedHeight != 540)) {
    // The coded frame as stored: the frame, its two fields (half frames) as
    // blocks, or one of them; reduced, one field with every second (fourth)
    // frame line.
    if (!full) return {{Lines(parity, quarter ? 4 : 2, codedHeight / (quarter ? 4 : 2))}};
    if (frame) return {{Lines(0, 1, codedHeight), true}};
    const TableBlock even{Lines(0, 2, codedHeight / 2)}, odd{Lines(1, 2, codedHeight / 2)};
    if (oneBlock) return {parity ? odd : even};
    return secondFirst ? std::vector<TableBlock>{odd, even} : std::vector<TableBlock>{even, odd};
  }
  if (!sd) {
    // 540 coded lines in a 1080-line raster: the picture is each half frame
    // (the progressive frame shows each line twice); a quarter-size half
    // frame every second line of it.
    const TableBlock all{Lines(0, 1, 540)};
    if (quarter) return {{Lines(parity, 2, 270)}};
    if (!full || oneBlock) return {all};
    if (frame) {
      TableBlock doubled{{}, true};
      for (int i = 0; i < 1080; ++i) doubled.rows.push_back(i / 2);
      return {doubled};
    }
    return {all, all};
  }
  const LineStandard& s = t.signalStandard == 2 ? k525Lines : k625Lines;
  const int X = l.geometry == "blanking" ? s.X : 0, H = int(t.storedHeight);
  // The types' first active lines: 7 and 270 (525) or 320 (625) for the
  // 256- and 304-line fields, else those of the standard's 240 and 288
  // lines, 23 and 286 or 336.
  const bool shortVbi = H == 256 || H == 304;
  const int o1 = (shortVbi ? 7 : 23) - s.first1;
  const int o2 = (t.signalStandard == 2 ? (shortVbi ? 270 : 286) : (shortVbi ? 320 : 336)) - s.first2;
  if (t.storedWidth == 352) {
    // One coded picture in every field, placed by the first field's offset;
    // at quarter size every second coded line from the block's first row.
    if (quarter) return {{FieldBlock(X, s.quarterL, H / 2, 0, false, [](int i) { return 2 * i; })}};
    const TableBlock field{FieldBlock(X, s.L, H, o1, false, [](int i) { return i; })};
    if (!full || oneBlock) return {field};
    if (!frame) return {field, field};
    TableBlock doubled{{}, true};
    for (int row : field.rows) doubled.rows.insert(doubled.rows.end(), {row, row});
    return {doubled};
  }
  const bool cropping = o1 + o2 < 0;
  auto field = [&](int f) -> TableBlock {
    const int a = f == 1 ? o1 : o2;
    if (!quarter) return {FieldBlock(X, s.L, H, a, cropping, [f](int i) { return 2 * i + f - 1; })};
    // Quarter size: every second line of the field, from the block's first
    // row, or cropped by half the offset, rounded up.
    return {FieldBlock(X, s.quarterL, H / 2, cropping ? -((1 - a) / 2) : 0, cropping,
                       [f](int i) { return 4 * i + f - 1; })};
  };
  if (!full || oneBlock) return {field(parity + 1)};
  if (c == 4) return {field(1), field(2)};
  if (c == 8) return {field(2), field(1)};
  // The interleaved frame: the two fields' blanking rows, then the frame's
  // lines from the sum of the two offsets.
  return {{FieldBlock(2 * X, 2 * s.L, 2 * H, o1 + o2, cropping, [](int i) { return i; }), true}};
}

bool ReducedOnly() {
  const char* v = std::getenv("MPEG2IBP_SWEEP");
  return v != nullptr && std::string(v) == "reduced";
}

// A size no type takes: --info and a decode both refuse it, in words, and
// leave no output.
void ExpectRefused(const SweepStream& s, const std::string& stream) {
  const Info info = InfoOf(stream);
  EXPECT_EQ(info.exitCode, 1) << s.name;
  EXPECT_NE(info.err.find(s.refused), std::string::npos) << info.err;
  const std::string out = TempPath("refused.raw");
  const testsupport::ProcessResult r = testsupport::RunProcess({Program(), stream, "-o", out});
  EXPECT_EQ(r.exitCode, 1) << s.name;
  EXPECT_NE(r.err.find(s.refused), std::string::npos) << r.err;
  EXPECT_NE(access(out.c_str(), F_OK), 0) << s.name << ": output written";
  std::remove(out.c_str());
}

class SizeSweep : public ::testing::TestWithParam<SweepStream> {
 protected:
  // The size's stream, made here; empty for a size no type takes, which is
  // checked to be refused.
  std::string Stream(bool numbered) {
    const SweepStream& s = GetParam();
    const std::string stream = MakeSweepStream(s, numbered);
    EXPECT_FALSE(stream.empty()) << s.name << ": ffmpeg made no stream";
    if (stream.empty() || !s.refused) return stream;
    ExpectRefused(s, stream);
    std::remove(stream.c_str());
    return {};
  }
};

// Every layout --info offers, at every resolution, on a row-numbered stream
// of each size: every row shows the coded line the line table puts there
// (or is black where it puts none), and the table shows each coded line at
// most once in each field or half frame.
TEST_P(SizeSweep, EveryOfferedLayoutShowsEachCodedLineOnceWhereTheLineTablePutsIt) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  SKIP_IF_NO_FFMPEG();
  if (ReducedOnly()) GTEST_SKIP() << "MPEG2IBP_SWEEP=reduced: the line table is checked in the release run";
  const SweepStream& s = GetParam();
  const std::string stream = Stream(true);
  if (stream.empty()) return;
  const Info info = InfoOf(stream);
  ASSERT_EQ(info.exitCode, 0) << s.name << ": " << info.err;
  ASSERT_GE(info.layouts.size(), 9u) << s.name;
  for (const OfferedLayout& l : info.layouts) {
    const std::string name = std::string(s.name) + " " + l.geometry + " " + l.resolution + " " + l.order;
    std::vector<int> want;
    for (const TableBlock& b : SweepLineTable(info, s.height, l)) {
      const std::size_t step = b.interleaved ? 2 : 1;
      for (std::size_t half = 0; half < step; ++half) {
        std::set<int> seen;
        for (std::size_t i = half; i < b.rows.size(); i += step)
          ASSERT_TRUE(b.rows[i] < 0 || seen.insert(b.rows[i]).second) << name << ": line " << b.rows[i] << " twice";
      }
      want.insert(want.end(), b.rows.begin(), b.rows.end());
    }
    const Output out = Decode(stream, {"--raster", l.geometry, "--resolution", l.resolution, "--field-order", l.order});
    ASSERT_EQ(out.exitCode, 0) << name << ": " << out.err;
    ASSERT_EQ(out.lines, int(want.size())) << name;
    ASSERT_EQ(out.Frames(), 2u) << name;
    int right = 0;
    std::string fault;
    for (std::size_t f = 0; f < out.Frames(); ++f)
      for (int y = 0; y < out.lines; ++y) {
        const int got = RowNumber(out.Row(f, y), out.width, s.width), expect = want[std::size_t(y)];
        if (got == expect) {
          ++right;
        } else if (fault.empty()) {
          auto says = [](int n) { return n == kBlack ? std::string("black") : std::to_string(n); };
          fault = "frame " + std::to_string(f) + " row " + std::to_string(y) + " shows " +
                  (got == kUnreadable ? std::string("no line") : says(got)) + ", not " + says(expect);
        }
      }
    EXPECT_EQ(fault, "") << name;
    std::printf("%-18s %-8s %-7s %-24s %4dx%-4d rows placed right %d of %d\n", s.name, l.geometry.c_str(),
                l.resolution.c_str(), l.order.c_str(), out.width, out.lines, right, int(out.Frames()) * out.lines);
  }
  std::remove(stream.c_str());
}

// A moving picture of each size at full, half and quarter resolution in the
// default layout: worst-frame luma against ffmpeg's decode (its first field
// or half frame, area-scaled, at reduced size) and the same bytes at 1 and
// 16 threads. With MPEG2IBP_SWEEP=reduced (the sanitizer build) only the
// reduced sizes run, at 16 threads.
TEST_P(SizeSweep, MovingPictureMatchesFfmpegAtEveryResolutionAndThreadCount) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  SKIP_IF_NO_FFMPEG();
  const SweepStream& s = GetParam();
  const std::string stream = Stream(false);
  if (stream.empty()) return;
  const struct {
    const char* resolution;
    double floor;
  } resolutions[] = {{"full", 48}, {"half", 30}, {"quarter", 26}};
  for (const auto& r : resolutions) {
    const bool full = std::strcmp(r.resolution, "full") == 0;
    if (full && ReducedOnly()) continue;
    const std::string name = std::string(s.name) + " " + r.resolution;
    const Output out = Decode(stream, {"--resolution", r.resolution, "--threads", "16"});
    ASSERT_EQ(out.exitCode, 0) << name << ": " << out.err;
    ASSERT_EQ(out.Frames(), 6u) << name;
    if (!ReducedOnly()) {
      const Output one = Decode(stream, {"--resolution", r.resolution, "--threads", "1"});
      EXPECT_TRUE(one.bytes == out.bytes) << name << ": 1 and 16 threads differ";
    }
    const Scaled ref = FfmpegScaled(stream, out.width, out.lines, full ? "" : "field=top,", "area");
    ASSERT_EQ(ref.Frames(), out.Frames()) << name;
    double worst = INFINITY;
    for (std::size_t f = 0; f < out.Frames(); ++f) {
      double squares = 0;
      for (int y = 0; y < out.lines; ++y)
        for (int x = 0; x < out.width; ++x) {
          const double d = double(out.Row(f, y)[2 * x + 1]) - ref.Row(f, y)[x];
          squares += d * d;
        }
      const double samples = double(out.width) * out.lines;
      worst = std::min(worst, squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / squares));
    }
    EXPECT_GE(worst, r.floor) << name;
    std::printf("%-18s %-7s %4dx%-4d worst-frame luma %.1f dB\n", s.name, r.resolution, out.width, out.lines, worst);
  }
  std::remove(stream.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeSweep, ::testing::ValuesIn(kSweep),
                         [](const ::testing::TestParamInfo<SweepStream>& i) { return std::string(i.param.name); });

// ------------------------------------------------------ pipes and refusals

TEST(HostRasterLayouts, PipesInfoAndRefusals) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  const std::string stream = testsupport::TestDataPath("420_720x480_bff.m2v");
  const Output file = Decode(stream, {"--raster", "blanking", "--field-order", "fields-first-second"});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(file.lines, 496);

  // Standard input in small chunks, rasters to standard output, the summary
  // to standard error.
  const std::string piped = TempPath("piped.raw");
  const testsupport::ProcessResult p = testsupport::RunProcess(
      {"sh", "-c",
       "cat \"$1\" | \"$2\" - -o - --raster blanking --field-order fields-first-second --chunk 1000 > \"$3\"", "sh",
       stream, Program(), piped});
  EXPECT_EQ(p.exitCode, 0) << p.err;
  EXPECT_NE(p.err.find("decoded 7 frames 720x496 uyvy"), std::string::npos) << p.err;
  EXPECT_TRUE(ReadBytes(piped) == file.bytes);
  std::remove(piped.c_str());

  // --info names the layouts the module takes, with their rasters.
  const testsupport::ProcessResult info = testsupport::RunProcess({Program(), "--info", stream});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_NE(info.out.find("blanking full    fields-first-second         4: 720x496"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("active   quarter second-field               32: 180x120"), std::string::npos) << info.out;
  const testsupport::ProcessResult list = testsupport::RunProcess({Program(), "--list-formats"});
  EXPECT_NE(list.out.find("fields-second-first         8"), std::string::npos) << list.out;

  // Refusals: the module's own account, a non-zero exit, no output written.
  const std::string out = TempPath("refused.raw");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{stream, "-o", out, "--resolution", "half", "--field-order", "interleaved-top-first"}, "does not offer"},
      {{stream, "-o", out, "--raster", "sideways"}, "--raster takes"},
      {{stream, "-o", out, "--field-order", "diagonal"}, "unknown field order"},
      {{stream, "-o", out, "--format", "uyvy2_8", "--raster", "active"}, "stored raster only"},
      {{"/", "-o", out}, "it is a directory"},
      {{TempPath("absent.m2v"), "-o", out}, "cannot read"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testsupport::ProcessResult r = testsupport::RunProcess(argv);
    EXPECT_NE(r.exitCode, 0) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.says << ": output written";
    std::remove(out.c_str());
  }
}

}  // namespace
