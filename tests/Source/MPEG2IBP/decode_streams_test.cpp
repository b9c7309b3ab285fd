// Every committed stream decoded in frame mode, with host-held frame stores,
// against ffmpeg's decode of the same stream; and the same stores whatever
// the thread count or the slice road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "decode_harness.h"
#include "dct/DCTFactory.h"

namespace {

using namespace decodetest;
using testsupport::TestStream;

struct PlaneStats {
  double minPsnr = std::numeric_limits<double>::infinity();
  double sumPsnr = 0;  // over finite values; identical planes count as 99
  int maxDiff = 0;
  int frames = 0;
  void Add(const testsupport::PlaneDiff& d) {
    minPsnr = std::min(minPsnr, d.psnr);
    sumPsnr += std::isfinite(d.psnr) ? d.psnr : 99.0;
    maxDiff = std::max(maxDiff, d.maxAbsDiff);
    ++frames;
  }
  double Mean() const { return frames ? sumPsnr / frames : 0; }
};

// Luma of a YUYV raster against the frame store it was formatted from.
int RasterLumaDiff(const HeldFrame& f, const StreamShape& s) {
  int worst = 0;
  for (u32 y = 0; y < s.height; ++y)
    for (u32 x = 0; x < s.width; ++x) {
      const int a = f.raster[std::size_t(y) * s.width * 2 + 2 * x];
      const int b = f.store[std::size_t(y) * s.width + x];
      worst = std::max(worst, std::abs(a - b));
    }
  return worst;
}

TEST(DecodeStreams, EveryStreamMatchesFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<TestStream> streams = testsupport::TestStreams();
  ASSERT_FALSE(streams.empty());
  for (const TestStream& t : streams) {
    SCOPED_TRACE(t.file);
    const StreamShape shape = ShapeOf(t);
    const std::vector<u8> bytes = ReadFile(t.path);
    ASSERT_FALSE(bytes.empty());
    const RunResult run = RunFrameMode(bytes, shape, RunOptions{});
    ASSERT_EQ(run.setupResult, 0);
    for (std::size_t i = 0; i < run.results.size(); ++i) EXPECT_EQ(run.results[i], 0) << "coded frame " << i;
    const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(t.path);
    ASSERT_TRUE(ref.ok) << ref.error;
    ASSERT_EQ(run.display.size(), ref.frames.size());
    PlaneStats stats[3];
    int rasterWorst = 0;
    for (std::size_t i = 0; i < ref.frames.size(); ++i) {
      const testsupport::Picture ours = StoreToPicture(run.display[i].store, shape, run.lumaPlaneSize);
      const testsupport::PictureDiff d = testsupport::ComparePictures(ours, ref.frames[i]);
      ASSERT_TRUE(d.SameSize());
      for (int p = 0; p < 3; ++p) stats[p].Add(d.plane[p]);
      EXPECT_GT(d.MinPsnr(), 50.0) << "display frame " << i << " (type " << run.display[i].codingType
                                   << "): " << d.Describe();
      rasterWorst = std::max(rasterWorst, RasterLumaDiff(run.display[i], shape));
    }
    // The formatter clamps luma to 1..254 on the SSE2 road, nothing more.
    EXPECT_LE(rasterWorst, 1);
    std::printf(
        "%-34s frames %2d  Y min %6.2f mean %6.2f max %d | Cb min %6.2f mean %6.2f max %d | "
        "Cr min %6.2f mean %6.2f max %d\n",
        t.file.c_str(), stats[0].frames, stats[0].minPsnr, stats[0].Mean(), stats[0].maxDiff, stats[1].minPsnr,
        stats[1].Mean(), stats[1].maxDiff, stats[2].minPsnr, stats[2].Mean(), stats[2].maxDiff);
  }
}

const TestStream* Find(const std::vector<TestStream>& all, const std::string& name) {
  for (const TestStream& t : all)
    if (t.file == name) return &t;
  return nullptr;
}

// Same display frames, store and raster, byte for byte.
void ExpectSameFrames(const RunResult& a, const RunResult& b, const std::string& what) {
  ASSERT_EQ(a.results, b.results) << what;
  ASSERT_EQ(a.display.size(), b.display.size()) << what;
  for (std::size_t i = 0; i < a.display.size(); ++i) {
    EXPECT_TRUE(a.display[i].store == b.display[i].store) << what << ": store of display frame " << i;
    EXPECT_TRUE(a.display[i].raster == b.display[i].raster) << what << ": raster of display frame " << i;
  }
}

TEST(DecodeStreams, EveryThreadCountGivesTheSameOutput) {
  const std::vector<TestStream> all = testsupport::TestStreams();
  for (const char* name : {"420_720x576_tff.m2v", "422_352x288_p.m2v", "420_1920x1080_tff.m2v"}) {
    const TestStream* t = Find(all, name);
    ASSERT_NE(t, nullptr) << name;
    const std::vector<u8> bytes = ReadFile(t->path);
    RunOptions one;
    one.threads = 1;
    one.maxFrames = 4;
    const RunResult base = RunFrameMode(bytes, ShapeOf(*t), one);
    ASSERT_EQ(base.setupResult, 0);
    for (u32 n : {2u, 3u, 8u, 16u}) {
      RunOptions o = one;
      o.threads = n;
      ExpectSameFrames(base, RunFrameMode(bytes, ShapeOf(*t), o), std::string(name) + " threads " + std::to_string(n));
    }
  }
}

TEST(DecodeStreams, PlainAndSSE2SliceRoadsGiveTheSameStores) {
  const std::vector<TestStream> all = testsupport::TestStreams();
  for (const TestStream& t : all) {
    const std::vector<u8> bytes = ReadFile(t.path);
    RunOptions sse2;
    sse2.maxFrames = 4;
    RunOptions plain = sse2;
    plain.plainSliceRoad = true;
    ExpectSameFrames(RunFrameMode(bytes, ShapeOf(t), sse2), RunFrameMode(bytes, ShapeOf(t), plain), t.file);
  }
}

// The whole plain road (inverse DCTs, formatter and resampler too), as on a
// processor without SSE2, on every stream: the SSE2 road's results and
// display order, and ffmpeg's pictures (the plain inverse DCTs round
// otherwise than the SSE2 ones, so the samples may differ by a little).
TEST(DecodeStreams, PlainRoadMatchesFfmpegOnEveryStream) {
  SKIP_IF_NO_FFMPEG();
  for (const TestStream& t : testsupport::TestStreams()) {
    SCOPED_TRACE(t.file);
    const std::vector<u8> bytes = ReadFile(t.path);
    RunOptions plainOptions;
    plainOptions.plainRoad = true;
    const RunResult plain = RunFrameMode(bytes, ShapeOf(t), plainOptions);
    if (plain.setupResult != 0) continue;  // no compression type for the stream
    const RunResult sse2 = RunFrameMode(bytes, ShapeOf(t), RunOptions{});
    EXPECT_EQ(plain.results, sse2.results);
    EXPECT_EQ(plain.display.size(), sse2.display.size());
    const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(t.path);
    ASSERT_TRUE(ref.ok) << ref.error;
    ASSERT_EQ(plain.display.size(), ref.frames.size());
    double worst = 1e9;
    for (std::size_t i = 0; i < ref.frames.size(); ++i) {
      const testsupport::PictureDiff d = testsupport::ComparePictures(
          StoreToPicture(plain.display[i].store, ShapeOf(t), plain.lumaPlaneSize), ref.frames[i]);
      worst = std::min(worst, d.MinPsnr());
      EXPECT_GT(d.MinPsnr(), 50.0) << "display frame " << i << ": " << d.Describe();
    }
    std::printf("plain road %-30s min PSNR %.2f dB\n", t.file.c_str(), worst);
  }
}

}  // namespace
