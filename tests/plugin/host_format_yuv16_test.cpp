// 16-bit and float Y'CbCr through the host program: every test stream
// decoded with --format uyvy10, uyvy2_14 and uyvyf, each raster read back
// to 8-bit levels by its format's definition (v * 256 words; 2.14 luma
// (V * 1197 - 4900743) >> 12 and chroma (V * 37449 - 1227067392) >> 17;
// floats (V - 4096) / 56064 and (V - 32768) / 57344) and compared with
// ffmpeg's picture brought to 4:2:2 as the frame-store rows do (and every
// element must be exactly the format's value of an 8-bit level); the yuyv
// names as the same pixels in the other order; reduced resolutions refused.
#include "tests/plugin/HostRgbReference.h"

namespace {

using hostrgb::BinDir;
using hostrgb::TempPath;
using testsupport::Picture;
using testsupport::Plane;
using testsupport::TestStream;

std::vector<u8> Decode(const TestStream& s, const std::string& format, std::string* err, const char* threads = "4",
                       const char* mode = nullptr) {
  const std::string out = TempPath(s.file + "." + format);
  if (!mode) mode = "stream";
  const testsupport::ProcessResult r = testsupport::RunProcess(
      {BinDir() + "/mpeg2ibp-decode", s.path, "-o", out, "--format", format, "--threads", threads, "--mode", mode});
  *err = r.err;
  std::ifstream in(out, std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (r.exitCode != 0) bytes.clear();
  hostprogram::OncePerCodedFrame(s, r.out, &bytes);
  return bytes;
}

enum class Type { k10, k2_14, kFloat };

struct Format {
  const char* uyvy;
  const char* yuyv;
  Type type;
  std::size_t elementBytes;
};
const Format kFormats[] = {
    {"uyvy10", "yuyv10", Type::k10, 2}, {"uyvy2_14", "yuyv2_14", Type::k2_14, 2}, {"uyvyf", "yuyvf", Type::kFloat, 4}};

// An element read back as an 8-bit level, unrounded.
double Level(Type t, bool luma, const u8* p) {
  if (t == Type::kFloat) {
    float f;
    std::memcpy(&f, p, 4);
    return luma ? (f * 56064.0 + 4096) / 256 : (f * 57344.0 + 32768) / 256;
  }
  u16 w;
  std::memcpy(&w, p, 2);
  if (t == Type::k10) return w / 256.0;
  const double s = i16(w);
  return luma ? (s * 4096 + 4900743) / 1197 / 256 : (s * 131072 + 1227067392) / 37449 / 256;
}

// The element the format's definition gives an 8-bit level, as bytes.
void Encode(Type t, bool luma, u8 v, u8* out) {
  const i64 V = i64(v) * 256;
  if (t == Type::kFloat) {
    const float f = luma ? float(V - 4096) * (1.0f / 56064) : float(V - 32768) * (1.0f / 57344);
    std::memcpy(out, &f, 4);
    return;
  }
  const u16 w = t == Type::k10 ? u16(V) : u16(luma ? (V * 1197 - 4900743) >> 12 : (V * 37449 - 1227067392) >> 17);
  std::memcpy(out, &w, 2);
}

u8 ToByte(double v) { return static_cast<u8>(std::lround(std::clamp(v, 0.0, 255.0))); }

// One Cb Y0 Cr Y1 frame as Y, Cb, Cr planes (chroma w/2 x h).
std::array<Plane, 3> Planes(const Format& f, const u8* p, int w, int h) {
  std::array<Plane, 3> out{Plane{w, h, std::vector<u8>(std::size_t(w) * h)},
                           Plane{w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)},
                           Plane{w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)}};
  const std::size_t e = f.elementBytes;
  for (std::size_t i = 0; i < std::size_t(w / 2) * h; ++i) {
    const u8* q = p + 4 * e * i;
    out[1].samples[i] = ToByte(Level(f.type, false, q));
    out[0].samples[2 * i] = ToByte(Level(f.type, true, q + e));
    out[2].samples[i] = ToByte(Level(f.type, false, q + 2 * e));
    out[0].samples[2 * i + 1] = ToByte(Level(f.type, true, q + 3 * e));
  }
  return out;
}

// ffmpeg's picture with 4:2:2 chroma: each line's pair of chroma lines
// averaged with the halves rounded up, as the SSE2 rows do.
std::array<Plane, 3> Reference(const Picture& p, const TestStream& s, bool fieldChroma) {
  const int w = s.width, h = s.height;
  std::array<Plane, 3> out{p.y, Plane{w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)},
                           Plane{w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)}};
  for (int y = 0; y < h; ++y) {
    const hostrgb::ChromaPick c = hostrgb::PickChroma(s, y, fieldChroma);
    for (int j = 0; j < w / 2; ++j) {
      out[1].samples[std::size_t(y) * (w / 2) + j] = static_cast<u8>((p.cb.At(j, c.a) + p.cb.At(j, c.b) + 1) / 2);
      out[2].samples[std::size_t(y) * (w / 2) + j] = static_cast<u8>((p.cr.At(j, c.a) + p.cr.At(j, c.b) + 1) / 2);
    }
  }
  return out;
}

class HostFormatYUV16Stream : public ::testing::TestWithParam<std::string> {};

TEST_P(HostFormatYUV16Stream, AgainstFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<TestStream> streams = testsupport::TestStreams();
  const TestStream* found = hostrgb::FindStream(streams, GetParam());
  ASSERT_NE(found, nullptr);
  const TestStream& s = *found;
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(s.path);
  ASSERT_TRUE(ref.ok) << ref.error;
  // 4:2:0 chroma in frame order for progressive frames, in field order for
  // interlaced ones; frame pictures of an interlaced sequence say which in
  // each picture, so there the better reading counts.
  std::vector<bool> readings = {false};
  if (s.chroma == testsupport::Chroma::k420 && !s.Progressive() && !s.pulldown && s.mpegVersion != 1)
    readings = s.fieldPictures ? std::vector<bool>{true} : std::vector<bool>{false, true};
  for (const Format& f : kFormats) {
    std::string err;
    const std::vector<u8> raster = Decode(s, f.uyvy, &err);
    const std::size_t frameBytes = std::size_t(s.width) * s.height * 2 * f.elementBytes;
    ASSERT_EQ(raster.size(), frameBytes * ref.frames.size()) << f.uyvy << ": " << err;
    // Every element is exactly the format's value of some 8-bit level.
    std::size_t inexact = 0;
    for (std::size_t i = 0; i < raster.size(); i += f.elementBytes) {
      const bool luma = (i / f.elementBytes) % 2 == 1;  // Cb Y0 Cr Y1
      u8 want[4];
      Encode(f.type, luma, ToByte(Level(f.type, luma, &raster[i])), want);
      inexact += std::memcmp(want, &raster[i], f.elementBytes) != 0;
    }
    EXPECT_EQ(inexact, 0u) << f.uyvy;
    double worst[2] = {INFINITY, INFINITY};  // luma, chroma
    int worstDiff = 0;
    for (std::size_t i = 0; i < ref.frames.size(); ++i) {
      const std::array<Plane, 3> ours = Planes(f, raster.data() + i * frameBytes, s.width, s.height);
      double best[2] = {-INFINITY, -INFINITY};
      int bestDiff = 0;
      for (bool fieldChroma : readings) {
        const std::array<Plane, 3> want = Reference(ref.frames[i], s, fieldChroma);
        double psnr[2] = {INFINITY, INFINITY};
        int diff = 0;
        for (int c = 0; c < 3; ++c) {
          const testsupport::PlaneDiff d = testsupport::ComparePlanes(ours[c], want[c]);
          psnr[c > 0] = std::min(psnr[c > 0], d.psnr);
          diff = std::max(diff, d.maxAbsDiff);
        }
        if (std::min(psnr[0], psnr[1]) > std::min(best[0], best[1]))
          best[0] = psnr[0], best[1] = psnr[1], bestDiff = diff;
      }
      EXPECT_GE(best[0], 45.0) << f.uyvy << " frame " << i << " luma, max difference " << bestDiff;
      EXPECT_GE(best[1], 45.0) << f.uyvy << " frame " << i << " chroma, max difference " << bestDiff;
      for (int c = 0; c < 2; ++c) worst[c] = std::min(worst[c], best[c]);
      worstDiff = std::max(worstDiff, bestDiff);
    }
    std::printf("[ yuv16 ] %-30s %-8s worst frame luma %.2f dB chroma %.2f dB (max difference %d)\n", s.file.c_str(),
                f.uyvy, worst[0], worst[1], worstDiff);
    ::testing::Test::RecordProperty(std::string("min_psnr_") + f.uyvy, std::to_string(std::min(worst[0], worst[1])));
  }
}

// The 16-bit and float formats are published for the same types as RGB.
INSTANTIATE_TEST_SUITE_P(Streams, HostFormatYUV16Stream, ::testing::ValuesIn(hostrgb::StreamsWithRgbOutput()),
                         hostrgb::StreamTestName);

// yuyv10, yuyv2_14 and yuyvf are the uyvy rasters with the elements of
// every pair in the order Y0 Cb Y1 Cr.
TEST(HostFormatYUV16, YuyvIsUyvyInTheOtherOrder) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "420_720x576_tff.m2v" && s.file != "422_720x576_tff.m2v" && s.file != "420_1280x720_p.m2v") continue;
    for (const Format& f : kFormats) {
      SCOPED_TRACE(s.file + " " + f.yuyv);
      std::string err;
      const std::vector<u8> uyvy = Decode(s, f.uyvy, &err);
      const std::vector<u8> yuyv = Decode(s, f.yuyv, &err);
      ASSERT_FALSE(uyvy.empty()) << err;
      ASSERT_EQ(yuyv.size(), uyvy.size()) << err;
      const std::size_t e = f.elementBytes;
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < uyvy.size(); i += 2 * e)
        wrong += std::memcmp(&yuyv[i], &uyvy[i + e], e) != 0 || std::memcmp(&yuyv[i + e], &uyvy[i], e) != 0;
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// Frame and stream mode, one thread or eight: the same raster.
TEST(HostFormatYUV16, ModesAndThreadCountsGiveTheSameRaster) {
  for (const TestStream& s : testsupport::TestStreams()) {
    if (s.file != "fields_576_dualprime.m2v" && s.file != "420_1920x1080_tff.m2v") continue;
    for (const Format& f : kFormats) {
      SCOPED_TRACE(s.file + " " + f.uyvy);
      std::string err;
      const std::vector<u8> base = Decode(s, f.uyvy, &err);
      ASSERT_FALSE(base.empty()) << err;
      EXPECT_TRUE(Decode(s, f.uyvy, &err, "1", "frame") == base) << err;
      EXPECT_TRUE(Decode(s, f.uyvy, &err, "8", "stream") == base) << err;
    }
  }
}

// The module publishes these formats at full resolution only.
TEST(HostFormatYUV16, ReducedResolutionIsRefusedAndFormatsAreListed) {
  const testsupport::ProcessResult list = testsupport::RunProcess({BinDir() + "/mpeg2ibp-decode", "--list-formats"});
  for (const Format& f : kFormats) {
    for (const char* name : {f.uyvy, f.yuyv}) {
      EXPECT_NE(list.out.find(std::string(name) + " "), std::string::npos) << list.out;
      for (const char* r : {"half", "quarter"}) {
        const testsupport::ProcessResult p =
            testsupport::RunProcess({BinDir() + "/mpeg2ibp-decode", testsupport::TestDataPath("420_720x576_tff.m2v"),
                                     "-o", TempPath("reduced.yuv16"), "--format", name, "--resolution", r});
        EXPECT_EQ(p.exitCode, 2) << name << " " << r;
        EXPECT_NE(p.err.find("full resolution only"), std::string::npos) << p.err;
      }
    }
  }
  EXPECT_NE(list.out.find("y210le"), std::string::npos) << list.out;
}

}  // namespace
