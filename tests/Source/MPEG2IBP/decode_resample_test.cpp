// Widening of real 1440 x 1080 pictures: the frame stores of the committed
// anamorphic stream, widened band by band to 1920, are close to ffmpeg's
// pictures scaled to 1920 (different filters: the bound catches wrong
// lines, fields and planes, not filter details).
#include <gtest/gtest.h>

#include <cstring>

#include "Source/MPEG2IBP/ResamplePhase.h"
#include "tests/Source/MPEG2IBP/EngineTestSupport.h"
#include "tests/Source/MPEG2IBP/decode_harness.h"

namespace {

TEST(ResampleStreams, WidenedAnamorphicPicturesAreCloseToFfmpegScaled) {
  SKIP_IF_NO_FFMPEG();
  const std::string path = testsupport::TestDataPath("420_1440x1080_tff.m2v");
  const std::vector<u8> bytes = decodetest::ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  decodetest::StreamShape shape;
  shape.width = 1440;
  shape.height = 1080;
  shape.interlaced = true;
  // This decode keeps the 1440-wide stores; widening is done separately below, so the test
  // exercises ResampleBandRows on real decoded pictures.
  const decodetest::RunResult rr = decodetest::RunFrameMode(bytes, shape, {});
  ASSERT_EQ(rr.setupResult, 0);
  ASSERT_FALSE(rr.display.empty());

  // Passthrough stops ffmpeg from repeating or dropping pictures to fit a frame rate, so picture n
  // of its output pairs with display[n].
  const testsupport::ProcessResult ff =
      testsupport::RunProcess({"ffmpeg", "-v", "error", "-i", "file:" + path, "-fps_mode", "passthrough", "-vf",
                               "scale=1920:1080:flags=bicubic", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  ASSERT_EQ(ff.exitCode, 0) << ff.err;
  const std::size_t frameBytes = std::size_t(1920) * 1080 * 3 / 2;
  // A 4:2:0 picture takes 1920 * 1080 * 3 / 2 = 3110400 bytes; the exact total makes the pointer
  // offsets below valid.
  ASSERT_EQ(ff.out.size(), frameBytes * rr.display.size());

  const u32 mbRows = decodetest::StoreMbRows(shape);
  UDFInfo_t udf{};
  udf.Resolution = 1;
  udf.BufferFieldOrder = 1;
  udf.ColorComponentOrder = 1;
  udf.RasterGeometryType = 1;
  CompInfo_t comp = decodetest::RowFor(shape);
  // Only the target widths change; the rest of the record still describes the 1440-wide source.
  comp.Width = comp.DisplayWidth = 1920;
  // 1088 lines are 68 whole macroblock rows, so the last band has room although 1080 lines are
  // compared. The buffer is reused for each picture.
  std::vector<u8> widened(std::size_t(1920) * 1088 * 2);
  {
    // No slices are decoded with this object; it only carries the sizes and pointers the resampler
    // reads.
    MPEG2IBPSliceDecoder sd;
    enginetest::WideningRecord record{sd};
    sd.udfInfo = &udf;
    sd.compInfo = &comp;
    sd.frameMbRows = mbRows;
    sd.lumaPlaneSize = decodetest::LumaPlaneSize(shape);
    sd.widenedPicture = widened.data();
    sd.pictureParameters.horizontal_size = 1440;
    sd.pictureParameters.vertical_size = 1080;
    sd.pictureParameters.chroma_format = 1;
    for (std::size_t n = 0; n < rr.display.size(); ++n) {
      std::vector<u8> store = rr.display[n].store;
      sd.pictureParameters.currentFrame = {store.data(), store.data() + sd.lumaPlaneSize};
      // Every band must be widened before the comparison, which looks at the whole picture.
      for (u32 row = 0; row < mbRows; ++row) ASSERT_EQ(ResampleBandRows(&sd, widened.data(), row, 3), 0);
      testsupport::PlaneView ours{widened.data(), 1920, 1080, 1920};
      testsupport::PlaneView theirs{reinterpret_cast<const u8*>(ff.out.data()) + n * frameBytes, 1920, 1080, 1920};
      const testsupport::PlaneDiff d = testsupport::ComparePlanes(ours, theirs);
      EXPECT_GT(d.psnr, 45.0) << "picture " << n;
      // Chroma lines: Cb,Cr pairs after the luma lines.
      for (int c = 0; c < 2; ++c) {
        testsupport::Plane plane;
        plane.width = 960;
        plane.height = 540;
        plane.samples.resize(960 * 540);
        // In the widened picture chroma follows the 1080 display lines directly, at byte 2073600,
        // not the 1088 allocated ones. Offset c picks Cb or Cr from each pair.
        for (std::size_t k = 0; k < plane.samples.size(); ++k) plane.samples[k] = widened[1920 * 1080 + 2 * k + c];
        // ffmpeg's chroma is planar instead: all 960 * 540 Cb samples, then the Cr samples.
        const u8* ffc = reinterpret_cast<const u8*>(ff.out.data()) + n * frameBytes + 1920 * 1080 + c * 960 * 540;
        const testsupport::PlaneDiff dc = testsupport::ComparePlanes(plane.View(), {ffc, 960, 540, 960});
        EXPECT_GT(dc.psnr, 45.0) << "picture " << n << " chroma " << c;
      }
      std::printf("widened picture %zu: luma PSNR %.2f dB against ffmpeg bicubic\n", n, d.psnr);
    }
  }
}

}  // namespace
