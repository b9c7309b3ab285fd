// 10-bit output through the host program: every test stream decoded with
// --format v210 and uyvy2_8, read back (V210 words unpacked, the 8-bit
// raster with its 2-bit area) and compared with ffmpeg's picture on the
// 10-bit scale divided by 4; the rows' padding, the low parts the 8-bit
// frame store cannot have, and yuyv2_8 as the same pixels reordered.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

#include "tests/plugin/HostProgramRun.h"

namespace {

using testsupport::TestStream;

// Each coded frame once, as ffmpeg's reference has it.
std::vector<u8> DecodeAs(const TestStream& s, const char* format, std::string* err, const char* mode = "stream",
                         const char* threads = "4") {
  const std::string out = hostprogram::TempPath(s.file + "." + format + mode + threads);
  const testsupport::ProcessResult r =
      hostprogram::Decode({s.path, "-o", out, "--format", format, "--threads", threads, "--mode", mode});
  *err = r.err;
  std::vector<u8> bytes = hostprogram::ReadAll(out);
  std::remove(out.c_str());
  if (r.exitCode != 0) bytes.clear();
  hostprogram::OncePerCodedFrame(s, r.out, &bytes);
  return bytes;
}

u32 V210Row(u32 w) { return (w + 47) / 48 * 128; }

// One V210 frame as UYVY bytes (each 10-bit sample divided by 4), counting
// samples with low bits set and nonzero bits beyond the picture.
std::vector<u8> V210ToUyvy(const u8* frame, int w, int h, std::size_t* lowBits, std::size_t* stray) {
  std::vector<u8> uyvy(std::size_t(w) * h * 2);
  const u32 pitch = V210Row(w);
  for (int y = 0; y < h; ++y) {
    const u8* row = frame + std::size_t(y) * pitch;
    for (u32 k = 0; k < pitch / 4 * 3; ++k) {
      u32 word;
      std::memcpy(&word, row + 4 * (k / 3), 4);
      if (k % 3 == 0 && (word >> 30) != 0) ++*stray;
      const u32 s = (word >> (10 * (k % 3))) & 1023;
      if (k >= u32(2 * w)) {
        *stray += s != 0;
        continue;
      }
      *lowBits += (s & 3) != 0;
      uyvy[std::size_t(y) * w * 2 + k] = u8(s >> 2);
    }
  }
  return uyvy;
}

class HostFormat10BitStream : public ::testing::TestWithParam<std::string> {};

TEST_P(HostFormat10BitStream, V210And2_8AgainstFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const TestStream* found = nullptr;
  const std::vector<TestStream> streams = testsupport::TestStreams();
  for (const TestStream& t : streams)
    if (t.file == GetParam()) found = &t;
  ASSERT_NE(found, nullptr);
  const TestStream& s = *found;
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(s.path);
  ASSERT_TRUE(ref.ok) << ref.error;
  const std::size_t frames = ref.frames.size();
  const std::size_t uyvyBytes = std::size_t(s.width) * s.height * 2;
  std::string err;

  const std::vector<u8> v210 = DecodeAs(s, "v210", &err);
  const std::size_t v210Bytes = std::size_t(V210Row(s.width)) * s.height;
  ASSERT_EQ(v210.size(), v210Bytes * frames) << err;
  const std::vector<u8> twoBit = DecodeAs(s, "uyvy2_8", &err);
  const std::size_t twoBitBytes = uyvyBytes + uyvyBytes / 4;
  ASSERT_EQ(twoBit.size(), twoBitBytes * frames) << err;

  double worst[2][2] = {{INFINITY, INFINITY}, {INFINITY, INFINITY}};  // [format][luma, chroma]
  std::size_t lowBits = 0, stray = 0, lowParts = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::vector<u8> fromV210 = V210ToUyvy(v210.data() + i * v210Bytes, s.width, s.height, &lowBits, &stray);
    const u8* raster = twoBit.data() + i * twoBitBytes;
    for (std::size_t b = 0; b < uyvyBytes / 4; ++b) lowParts += raster[uyvyBytes + b] != 0;
    const u8* ours[2] = {fromV210.data(), raster};
    for (int f = 0; f < 2; ++f) {
      const testsupport::PictureDiff d = hostprogram::FrameDiff(ours[f], s, ref.frames[i]);
      EXPECT_GE(d.plane[0].psnr, 45.0) << (f ? "uyvy2_8" : "v210") << " frame " << i << ": " << d.Describe();
      EXPECT_GE(std::min(d.plane[1].psnr, d.plane[2].psnr), 45.0)
          << (f ? "uyvy2_8" : "v210") << " frame " << i << ": " << d.Describe();
      worst[f][0] = std::min(worst[f][0], d.plane[0].psnr);
      worst[f][1] = std::min({worst[f][1], d.plane[1].psnr, d.plane[2].psnr});
    }
  }
  // An 8-bit frame store has no low bits; V210 rows end in zero words.
  EXPECT_EQ(lowBits, 0u);
  EXPECT_EQ(stray, 0u);
  EXPECT_EQ(lowParts, 0u);
  std::printf("[ 10-bit ] %-32s v210 Y %.2f C %.2f dB, uyvy2_8 Y %.2f C %.2f dB (worst frame)\n", s.file.c_str(),
              worst[0][0], worst[0][1], worst[1][0], worst[1][1]);
  ::testing::Test::RecordProperty("min_psnr",
                                  std::to_string(std::min({worst[0][0], worst[0][1], worst[1][0], worst[1][1]})));
}

std::vector<std::string> StreamsWith10BitOutput() {
  std::vector<std::string> files;
  for (const TestStream& s : testsupport::TestStreams())
    // The codec publishes no 352-wide 4:2:2 type.
    if (!(s.chroma == testsupport::Chroma::k422 && s.width == 352)) files.push_back(s.file);
  return files;
}

INSTANTIATE_TEST_SUITE_P(Streams, HostFormat10BitStream, ::testing::ValuesIn(StreamsWith10BitOutput()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// yuyv2_8 is uyvy2_8 with the bytes of each pair in the other order and the
// 2-bit bytes' fields moved with them; a reduced resolution is a usage error.
TEST(HostFormat10Bit, Yuyv2_8ReordersUyvy2_8AndFullResolutionOnly) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "420_720x480_bff.m2v" && s.file != "422_720x576_tff.m2v") continue;
    SCOPED_TRACE(s.file);
    std::string err;
    const std::vector<u8> a = DecodeAs(s, "uyvy2_8", &err);
    const std::vector<u8> b = DecodeAs(s, "yuyv2_8", &err);
    ASSERT_FALSE(a.empty()) << err;
    ASSERT_EQ(a.size(), b.size()) << err;
    const std::size_t raster = std::size_t(s.width) * s.height * 2, frame = raster + raster / 4;
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < a.size(); f += frame)
      for (std::size_t i = 0; i < raster; i += 4) {
        const u8* p = &a[f + i];
        const u8* q = &b[f + i];
        wrong += q[0] != p[1] || q[1] != p[0] || q[2] != p[3] || q[3] != p[2];
      }
    EXPECT_EQ(wrong, 0u);
  }
  const testsupport::ProcessResult p =
      hostprogram::Decode({testsupport::TestDataPath("420_720x576_tff.m2v"), "-o", hostprogram::TempPath("half.v210"),
                           "--format", "v210", "--resolution", "half"});
  EXPECT_EQ(p.exitCode, 2);
  EXPECT_NE(p.err.find("full resolution only"), std::string::npos) << p.err;
  const testsupport::ProcessResult list = hostprogram::Decode({"--list-formats"});
  for (const char* name : {"v210 ", "uyvy2_8 ", "yuyv2_8 "}) EXPECT_NE(list.out.find(name), std::string::npos) << name;
}

// Each uyvy2_8 / yuyv2_8 layout against the format's definition: the 8-bit
// raster is the uyvy picture (its bytes swapped in pairs for yuyv) of the
// same layout, and the 2-bit area behind it holds the low parts, 0 for an
// 8-bit frame store. Every layout --info offers is written so, or refused
// before an output exists.
// One case a stream, so that the streams run side by side; with the stored
// full-resolution orders each offers: 11 for the standard-definition types,
// 5 for the 720-line and each 1080-line one.
struct TwoBitLayoutCase {
  const char* file;
  std::size_t storedFullOrders;
};
void PrintTo(const TwoBitLayoutCase& c, std::ostream* os) { *os << c.file; }
class HostFormat10BitLayouts : public ::testing::TestWithParam<TwoBitLayoutCase> {};

TEST_P(HostFormat10BitLayouts, TwoBitFormatsInEveryOfferedLayoutAreTheirUyvyRasterPlusZeroLowParts) {
  std::size_t written = 0, refused = 0;
  {
    const char* file = GetParam().file;
    const std::string path = testsupport::TestDataPath(file);
    const testsupport::ProcessResult info = hostprogram::Decode({"--info", path, "--format", "uyvy2_8"});
    ASSERT_EQ(info.exitCode, 0) << file << ": " << info.err;
    std::istringstream lines(info.out.substr(info.out.find("layouts in")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string geometry, resolution, order;
      words >> geometry >> resolution >> order;
      const std::vector<std::string> layout = {"--raster", geometry,        "--resolution",
                                               resolution, "--field-order", order};
      const std::string name = std::string(file) + " " + geometry + " " + resolution + " " + order;
      auto run = [&](const char* format, std::size_t* rasterBytes) {
        const std::string out = hostprogram::TempPath("layout." + std::string(format));
        std::vector<std::string> args = {path, "-o", out, "--format", format, "--threads", "4"};
        args.insert(args.end(), layout.begin(), layout.end());
        const testsupport::ProcessResult r = hostprogram::Decode(args);
        unsigned frames = 0, w = 0, h = 0;
        if (std::sscanf(r.out.c_str(), "decoded %u frames %ux%u", &frames, &w, &h) == 3 && rasterBytes)
          *rasterBytes = std::size_t(w) * h * 2;
        std::vector<u8> bytes = hostprogram::ReadAll(out);
        const bool exists = access(out.c_str(), F_OK) == 0;
        std::remove(out.c_str());
        if (r.exitCode != 0) {
          // The program writes the 2-bit formats in the stored raster at
          // full resolution only.
          EXPECT_EQ(r.exitCode, 2) << name << " " << format << ": " << r.err;
          EXPECT_FALSE(exists) << name << " " << format;
          bytes.clear();
        }
        return bytes;
      };
      std::size_t rasterBytes = 0;
      const std::vector<u8> uyvy2_8 = run("uyvy2_8", nullptr), yuyv2_8 = run("yuyv2_8", nullptr);
      if (uyvy2_8.empty() || yuyv2_8.empty()) {
        EXPECT_TRUE(uyvy2_8.empty() && yuyv2_8.empty()) << name;
        EXPECT_TRUE(geometry != "stored" || resolution != "full") << name << " refused";
        ++refused;
        continue;
      }
      const std::vector<u8> uyvy = run("uyvy", &rasterBytes);
      ASSERT_GT(rasterBytes, 0u) << name;
      ASSERT_FALSE(uyvy.empty()) << name;
      const std::size_t frame = rasterBytes + rasterBytes / 4, frames = uyvy.size() / rasterBytes;
      ASSERT_EQ(uyvy2_8.size(), frames * frame) << name;
      ASSERT_EQ(yuyv2_8.size(), frames * frame) << name;
      for (std::size_t f = 0; f < frames; ++f) {
        const u8* want = uyvy.data() + f * rasterBytes;
        const u8* a = uyvy2_8.data() + f * frame;
        const u8* b = yuyv2_8.data() + f * frame;
        std::size_t wrongA = 0, wrongB = 0, lowParts = 0;
        for (std::size_t i = 0; i < rasterBytes; ++i) {
          wrongA += a[i] != want[i];
          wrongB += b[i] != want[i ^ 1];
        }
        for (std::size_t i = rasterBytes; i < frame; ++i) lowParts += (a[i] != 0) + (b[i] != 0);
        ASSERT_EQ(wrongA, 0u) << name << " uyvy2_8 frame " << f;
        ASSERT_EQ(wrongB, 0u) << name << " yuyv2_8 frame " << f;
        ASSERT_EQ(lowParts, 0u) << name << " frame " << f;
      }
      ++written;
    }
  }
  EXPECT_EQ(written, GetParam().storedFullOrders);
  EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostFormat10BitLayouts,
    ::testing::Values(TwoBitLayoutCase{"420_720x576_tff.m2v", 11}, TwoBitLayoutCase{"420_720x480_bff.m2v", 11},
                      TwoBitLayoutCase{"420_352x288_p.m2v", 11}, TwoBitLayoutCase{"mpeg1_352x288.m1v", 11},
                      TwoBitLayoutCase{"fields_576_dualprime.m2v", 11}, TwoBitLayoutCase{"fields_480_bff_ibp.m2v", 11},
                      TwoBitLayoutCase{"422_720x576_tff.m2v", 11}, TwoBitLayoutCase{"420_1280x720_p.m2v", 5},
                      TwoBitLayoutCase{"420_1440x1080_tff.m2v", 5}, TwoBitLayoutCase{"420_1920x1080_tff.m2v", 5}),
    [](const ::testing::TestParamInfo<TwoBitLayoutCase>& i) {
      std::string n = i.param.file;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Every mode and thread count writes the same pictures.
TEST(HostFormat10Bit, ModesAndThreadCountsAgree) {
  const std::vector<TestStream> streams = testsupport::TestStreams();
  for (const TestStream& s : streams) {
    if (s.file != "420_720x576_tff.m2v" && s.file != "fields_480_bff_ibp.m2v" && s.file != "hp422_576_frames.m2v")
      continue;
    for (const char* format : {"v210", "uyvy2_8"}) {
      SCOPED_TRACE(s.file + " " + format);
      std::string err;
      const std::vector<u8> first = DecodeAs(s, format, &err, "stream", "4");
      ASSERT_FALSE(first.empty()) << err;
      const struct {
        const char* mode;
        const char* threads;
      } runs[] = {{"stream", "1"}, {"stream", "16"}, {"picture", "16"}, {"frame", "1"}, {"frame", "16"}};
      for (const auto& run : runs) {
        const std::vector<u8> again = DecodeAs(s, format, &err, run.mode, run.threads);
        EXPECT_TRUE(again == first) << run.mode << " " << run.threads << " threads: " << err;
      }
    }
  }
}

}  // namespace
