/*
 * Checks the helpers that decoder tests compare against: plane comparison, the manifest of test
 * streams, process launching, and decoding and probing through the ffmpeg tools. Planes are built
 * by hand with a few altered samples, so the expected PSNR, maximum and position can be worked out
 * on paper. The manifest rows from TestStreams then serve as expected values for what
 * DecodeWithFfmpeg and ProbeSequence return. Tests that decode or probe call SKIP_IF_NO_FFMPEG
 * before anything else, while the comparison, manifest and RunProcess tests need neither tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include <unistd.h>

#include "FfmpegReference.h"

using namespace testsupport;

namespace {

// Samples lie row by row without padding, so index i is x = i % w, y = i / w: in a 16-wide plane,
// sample 17 is (1,1).
Plane Flat(int w, int h, u8 v) {
  Plane p;
  p.width = w;
  p.height = h;
  p.samples.assign(std::size_t(w) * std::size_t(h), v);
  return p;
}

// Sets PATH for the life of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const char* value) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells an unset PATH from an empty one, so the destructor can unset it again.
    if (const char* old = std::getenv("PATH")) saved_ = old, had_ = true;
    setenv("PATH", value, 1);
  }
  ~ScopedPath() {
    if (had_)
      setenv("PATH", saved_.c_str(), 1);
    else
      unsetenv("PATH");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace

TEST(PictureCompare, IdenticalIsInfiniteAndPerturbationGivesKnownPsnr) {
  Plane a = Flat(16, 16, 100);
  PlaneDiff same = ComparePlanes(a, a);
  EXPECT_TRUE(same.sameSize);
  // Zero squared error puts a zero under the PSNR fraction, hence plus infinity.
  EXPECT_TRUE(std::isinf(same.psnr) && same.psnr > 0);
  EXPECT_EQ(same.maxAbsDiff, 0);
  EXPECT_EQ(same.differing, 0);

  // Four samples off by 10 and one by 3: SSE 409 over 256 samples.
  Plane b = a;
  b.samples[0] = 110;
  b.samples[17] = 90;
  b.samples[100] = 110;
  b.samples[255] = 90;
  b.samples[5] = 103;
  PlaneDiff d = ComparePlanes(a, b);
  EXPECT_EQ(d.maxAbsDiff, 10);
  EXPECT_EQ(d.differing, 5);
  // Indices 0, 17, 100 and 255 tie at a difference of 10; the first in scan order is the one
  // reported.
  EXPECT_EQ(d.worstX, 0);
  EXPECT_EQ(d.worstY, 0);
  // The mean squared error is 409 / 256, about 1.598, and 10 * log10(65025 / 1.598) is about
  // 46.096 dB. The literal on the next line catches a mistake that this formula might share with
  // the tested one.
  EXPECT_NEAR(d.psnr, 10.0 * std::log10(255.0 * 255.0 * 256.0 / 409.0), 1e-9);
  EXPECT_NEAR(d.psnr, 46.09, 0.01);
  EXPECT_DOUBLE_EQ(ComparePlanes(b, a).psnr, d.psnr);  // symmetric

  // A size mismatch gives NaN, not the infinity of an exact match. A threshold such as psnr > 40
  // is false for NaN, so it cannot pass by accident.
  PlaneDiff sized = ComparePlanes(a, Flat(16, 8, 100));
  EXPECT_FALSE(sized.sameSize);
  EXPECT_TRUE(std::isnan(sized.psnr));
}

TEST(PictureCompare, StridedViewAndPerPlaneSummary) {
  // A 4x2 picture inside a buffer with stride 7 and junk in the padding.
  std::vector<u8> buf(14, 0xEE);
  // Rows start at offsets 0 and 7, and bytes 4 to 6 and 11 to 13 keep 0xEE. A comparison that
  // ignored the stride would read 0xEE at offset 4 where the reference has 10.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) buf[std::size_t(y * 7 + x)] = u8(10 * y + x);
  Plane ref;
  ref.width = 4;
  ref.height = 2;
  ref.samples = {0, 1, 2, 3, 10, 11, 12, 13};
  EXPECT_EQ(ComparePlanes(PlaneView{buf.data(), 4, 2, 7}, ref.View()).maxAbsDiff, 0);
  // Row 1, column 3 holds 13 in the reference, so the difference is 4 at (3,1).
  buf[7 + 3] = 13 + 4;
  PlaneDiff d = ComparePlanes(PlaneView{buf.data(), 4, 2, 7}, ref.View());
  EXPECT_EQ(d.maxAbsDiff, 4);
  EXPECT_EQ(d.worstX, 3);
  EXPECT_EQ(d.worstY, 1);

  Picture p{Flat(4, 4, 50), Flat(2, 2, 60), Flat(2, 2, 70)};
  Picture q = p;
  // Index 3 of a 2x2 plane is (1,1), and 72 against 70 differs by 2. Y and Cb stay identical at
  // infinite PSNR, so the minimum has to come from Cr.
  q.cr.samples[3] = 72;
  PictureDiff pd = ComparePictures(p, q);
  EXPECT_TRUE(pd.SameSize());
  EXPECT_TRUE(std::isinf(pd.plane[0].psnr));
  EXPECT_TRUE(std::isinf(pd.plane[1].psnr));
  EXPECT_EQ(pd.MaxAbsDiff(), 2);
  EXPECT_DOUBLE_EQ(pd.MinPsnr(), pd.plane[2].psnr);
  EXPECT_NE(pd.Describe().find("Cr"), std::string::npos);
  EXPECT_NE(pd.Describe().find("max 2 at (1,1)"), std::string::npos) << pd.Describe();
}

TEST(TestStreams, ManifestListsCommittedFiles) {
  auto streams = TestStreams();
  // An empty list would let the loops over TestStreams pass without checking anything.
  ASSERT_GE(streams.size(), 10u);
  std::set<std::string> names;
  for (const auto& s : streams) {
    names.insert(s.file);
    EXPECT_EQ(access(s.path.c_str(), R_OK), 0) << s.path;
    EXPECT_GT(s.width, 0);
    EXPECT_GT(s.frames, 0);
  }
  EXPECT_EQ(names.size(), streams.size()) << "duplicate manifest rows";
  EXPECT_TRUE(names.count("mpeg1_352x288.m1v"));
  EXPECT_EQ(TestDataPath("x.m2v"), std::string(MPEG2IBP_SOURCE_DIR) + "/tests/data/x.m2v");
}

TEST(Ffmpeg, AvailabilityFollowsPath) {
  {
    // This block must close before the skip check, because PATH stays replaced until the object is
    // destroyed.
    ScopedPath none("/nonexistent-dir");
    EXPECT_FALSE(FfmpegAvailable());
    EXPECT_NE(FfmpegMissingReason().find("ffmpeg and ffprobe not on PATH"), std::string::npos) << FfmpegMissingReason();
    // A program that cannot be found is told apart from one that ran and failed: started is false
    // and err holds the reason.
    ProcessResult r = RunProcess({"ffmpeg", "-version"});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.err.find("cannot run ffmpeg"), std::string::npos) << r.err;
  }
  SKIP_IF_NO_FFMPEG();
  EXPECT_TRUE(FfmpegAvailable());
}

TEST(Ffmpeg, RunProcessPassesArgumentsVerbatimAndCollectsBothStreams) {
  // Shell metacharacters reach the program as plain text: nothing is expanded.
  ProcessResult r = RunProcess({"/bin/sh", "-c", "printf '%s' \"$1\"; echo err >&2; exit 3", "sh", "$(echo x); *"});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "$(echo x); *");
  EXPECT_EQ(r.err, "err\n");
}

TEST(Ffmpeg, DecodesEveryCommittedStream) {
  SKIP_IF_NO_FFMPEG();
  for (const auto& s : TestStreams()) {
    SCOPED_TRACE(s.file);
    DecodedStream d = DecodeWithFfmpeg(s.path);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.width, s.width);
    EXPECT_EQ(d.height, s.height);
    EXPECT_EQ(d.chroma, s.chroma);
    // Stops here on a wrong count, since frames[0] and frames[1] are indexed below; a listed
    // stream therefore needs at least two pictures.
    ASSERT_EQ(int(d.frames.size()), s.frames);
    // 4:2:2 keeps every chroma row and 4:2:0 keeps half; both halve the width. A 352x288 4:2:0
    // picture has 176x144 chroma planes.
    const int ch = s.chroma == Chroma::k422 ? s.height : s.height / 2;
    for (const Picture& p : d.frames) {
      EXPECT_EQ(p.y.width, s.width);
      EXPECT_EQ(p.y.height, s.height);
      EXPECT_EQ(p.cb.width, s.width / 2);
      EXPECT_EQ(p.cb.height, ch);
      EXPECT_EQ(p.cr.samples.size(), std::size_t(s.width / 2) * std::size_t(ch));
    }
    // Motion: consecutive pictures differ.
    EXPECT_GT(ComparePictures(d.frames[0], d.frames[1]).plane[0].differing, 0);

    ProbedSequence q;
    std::string err;
    ASSERT_TRUE(ProbeSequence(s.path, &q, &err)) << err;
    EXPECT_EQ(q.codec, s.mpegVersion == 1 ? "mpeg1video" : "mpeg2video");
    // MPEG-1 video defines no profiles, so there is nothing to compare for it.
    if (s.mpegVersion == 2) {
      EXPECT_EQ(q.profile, s.profile);
    }
    EXPECT_EQ(q.chroma, s.chroma);
    // ffprobe reads the order from the first picture's top_field_first, which
    // a field picture always carries as 0.
    const char* order = s.mpegVersion == 1                   ? "unknown"
                        : s.fieldPictures || s.scan == "bff" ? "bb"
                        : s.scan == "tff"                    ? "tt"
                                                             : "progressive";
    EXPECT_EQ(q.fieldOrder, order);
  }
}

TEST(Ffmpeg, ProbeReportsSequenceFields) {
  SKIP_IF_NO_FFMPEG();
  // Frame rates are exact fractions: 30000 / 1001 is about 29.97. The display aspect need not
  // equal width over height: 1440x1080 is 4:3 in samples but shown at 16:9.
  struct Case {
    const char* file;
    const char* profile;
    int level, width, height, rateNum, rateDen;
    const char* fieldOrder;
    const char* dar;
    const char* colorSpace;
    i64 maxBitRate, vbvBits;
  } cases[] = {
      {"420_720x480_bff.m2v", "Main", 8, 720, 480, 30000, 1001, "bb", "4:3", "unknown", 15000000, 1835008},
      {"422_720x576_tff.m2v", "4:2:2", 5, 720, 576, 25, 1, "tt", "4:3", "unknown", 50000000, 9437184},
      {"420_1440x1080_tff.m2v", "Main", 6, 1440, 1080, 25, 1, "tt", "16:9", "bt709", 60000000, 7340032},
      {"420_1920x1080_tff.m2v", "Main", 4, 1920, 1080, 25, 1, "tt", "16:9", "bt709", 80000000, 9781248},
      {"420_1280x720_p.m2v", "Main", 6, 1280, 720, 50, 1, "progressive", "16:9", "bt709", 80000000, 9781248},
      {"420_352x288_p_dc11.m2v", "High", 8, 352, 288, 25, 1, "progressive", "11:9", "unknown", 15000000, 1835008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Declared inside the loop, so a field that the probe leaves unset cannot pass with the
    // previous case's value.
    ProbedSequence q;
    std::string err;
    ASSERT_TRUE(ProbeSequence(TestDataPath(c.file), &q, &err)) << err;
    EXPECT_EQ(q.profile, c.profile);
    EXPECT_EQ(q.level, c.level);
    EXPECT_EQ(q.width, c.width);
    EXPECT_EQ(q.height, c.height);
    EXPECT_EQ(q.frameRateNum, c.rateNum);
    EXPECT_EQ(q.frameRateDen, c.rateDen);
    EXPECT_EQ(q.fieldOrder, c.fieldOrder);
    EXPECT_EQ(q.displayAspect, c.dar);
    EXPECT_EQ(q.colorSpace, c.colorSpace);
    EXPECT_EQ(q.maxBitRate, c.maxBitRate);
    EXPECT_EQ(q.vbvBufferBits, c.vbvBits);
  }
  ProbedSequence m;
  std::string err;
  ASSERT_TRUE(ProbeSequence(TestDataPath("mpeg1_352x288.m1v"), &m, &err)) << err;
  EXPECT_EQ(m.codec, "mpeg1video");
  EXPECT_EQ(m.width, 352);
  EXPECT_EQ(m.frameRateNum, 25);
}

TEST(Ffmpeg, ConvertsChromaOnRequest) {
  SKIP_IF_NO_FFMPEG();
  // Conversion to 4:2:2 doubles the chroma rows of this picture from 144 to 288.
  DecodedStream d = DecodeWithFfmpeg(TestDataPath("420_352x288_p.m2v"), Chroma::k422);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.chroma, Chroma::k422);
  ASSERT_EQ(d.frames.size(), 8u);
  EXPECT_EQ(d.frames[0].cb.height, 288);
  // Luma is untouched by the conversion.
  DecodedStream n = DecodeWithFfmpeg(TestDataPath("420_352x288_p.m2v"));
  ASSERT_TRUE(n.ok) << n.error;
  EXPECT_EQ(ComparePlanes(d.frames[5].y, n.frames[5].y).maxAbsDiff, 0);
}

TEST(Ffmpeg, MissingOrOddPathsFailCleanly) {
  SKIP_IF_NO_FFMPEG();
  // TestDataPath puts the data directory in front, so "-i" and "http:x" arrive as the end of a
  // path, not as an option or a protocol.
  for (const char* name : {"no-such-stream.m2v", "-i", "http:x", "a b;$(touch pwned).m2v"}) {
    SCOPED_TRACE(name);
    DecodedStream d = DecodeWithFfmpeg(TestDataPath(name));
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.error.find("ffprobe"), std::string::npos) << d.error;
    EXPECT_TRUE(d.frames.empty());
  }
  // A relative touch would create the file in the working directory, which is where this looks.
  EXPECT_NE(access("pwned", F_OK), 0);  // no shell ran the name
  // Not a video stream at all: the manifest is text.
  ProbedSequence q;
  std::string err;
  EXPECT_FALSE(ProbeSequence(TestDataPath("streams.tsv"), &q, &err));
  EXPECT_FALSE(err.empty());
}
