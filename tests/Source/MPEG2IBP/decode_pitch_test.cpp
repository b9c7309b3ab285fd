// A picture whose width is not a whole number of macroblocks: the engine
// writes, predicts from and formats its frame-store lines at one pitch, the
// one the RGB frame-store readers step by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Source/MPEG2IBP/OutputPhase.h"
#include "dct/DCTFactory.h"
#include "decode_harness.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FrameStorePitch.h"

namespace {

using namespace decodetest;

// The display window of a store whose lines are FrameStorePitch(width)
// apart.
testsupport::Picture StoreAtPitch(const std::vector<u8>& store, const StreamShape& s, u32 lumaPlaneSize) {
  const u32 w = s.width, h = s.height, pitch = FrameStorePitch(w);
  testsupport::Picture p;
  p.y = {int(w), int(h), std::vector<u8>(std::size_t(w) * h)};
  p.cb = {int(w / 2), int(h / 2), std::vector<u8>(std::size_t(w / 2) * (h / 2))};
  p.cr = p.cb;
  for (u32 y = 0; y < h; ++y) std::copy_n(store.data() + std::size_t(y) * pitch, w, p.y.samples.data() + y * w);
  const u8* c = store.data() + lumaPlaneSize;
  for (u32 y = 0; y < h / 2; ++y)
    for (u32 x = 0; x < w / 2; ++x) {
      p.cb.samples[std::size_t(y) * (w / 2) + x] = c[std::size_t(y) * pitch + 2 * x];
      p.cr.samples[std::size_t(y) * (w / 2) + x] = c[std::size_t(y) * pitch + 2 * x + 1];
    }
  return p;
}

TEST(StorePitch, APictureOfPartMacroblockWidthDecodesLikeFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const std::string path = ::testing::TempDir() + "mpeg2ibp_pitch_712x288.m2v";
  const testsupport::ProcessResult made = testsupport::RunProcess(
      {"ffmpeg",    "-v", "error", "-y",         "-f", "lavfi", "-i",  "testsrc=size=712x288:rate=25",
       "-frames:v", "4",  "-c:v",  "mpeg2video", "-g", "4",     "-bf", "0",
       "-q:v",      "4",  "-f",    "mpeg2video", path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  StreamShape shape;
  shape.width = 712;
  shape.height = 288;
  const RunResult run = RunFrameMode(ReadFile(path), shape, RunOptions{});
  ASSERT_EQ(run.setupResult, 0);
  ASSERT_EQ(run.lumaPlaneSize, FrameStorePitch(712) * 16 * 18);
  for (i32 r : run.results) EXPECT_EQ(r, 0);
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(path);
  ASSERT_TRUE(ref.ok) << ref.error;
  ASSERT_EQ(run.display.size(), ref.frames.size());
  for (std::size_t i = 0; i < ref.frames.size(); ++i) {
    const testsupport::PictureDiff d =
        testsupport::ComparePictures(StoreAtPitch(run.display[i].store, shape, run.lumaPlaneSize), ref.frames[i]);
    EXPECT_GT(d.MinPsnr(), 45.0) << "frame " << i << ": " << d.Describe();
  }
  std::remove(path.c_str());
}

// Luma line k of the store is the grey 20 + 3k: every RGB family, plain
// and SSE2, formats each raster row from one store line, so each row is
// one grey, lighter than the row above.
TEST(StorePitch, RgbReadersStepStoreLinesAsTheEngineLaysThemOut) {
  for (u32 width : {720u, 712u}) {
    const u32 pitch = FrameStorePitch(width), height = 32;
    const u32 lumaPlane = pitch * height;
    std::vector<u8> store(2 * std::size_t(lumaPlane), 128);
    for (u32 k = 0; k < height; ++k) std::fill_n(store.begin() + std::size_t(k) * pitch, pitch, u8(20 + 3 * k));
    for (u32 type : {1u, 4u, 8u, 16u})
      for (u32 useBase : {0u, 1u}) {
        SCOPED_TRACE("width " + std::to_string(width) + " type " + std::to_string(type) + " plain " +
                     std::to_string(useBase));
        DCTFactory factory{};
        factory.useBase = useBase;
        std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(type, 1, 0, 2));
        ASSERT_NE(f, nullptr);
        const u32 bytesPerPixel = type == 1 ? 4 : 8;
        const u32 rowBytes = FrameStorePitch(width * bytesPerPixel);
        FormatterInfo_t fi{};
        fi.sourceChromaFormat = 1;
        fi.bufferFieldOrder = 1;
        fi.colorComponentOrder = 8;
        fi.resolution = 1;
        fi.rowBytes = rowBytes;
        fi.width = u16(width);
        fi.height = u16(height / 2);
        fi.mbRows = 1;
        fi.mbColumns = u16((width + 15) / 16);
        fi.blockLayout = 4;
        fi.colorSpace = 2;
        fi.rgbMatrix601 = 1;
        fi.matrixCoefficients = 8;
        ASSERT_EQ(f->Init(&fi), 0);

        UDFInfo_t udf{};
        udf.ColorSpace = 2;
        udf.ColorComponentOrder = 8;
        udf.ComponentType = type;
        udf.Resolution = 1;
        udf.BufferFieldOrder = 1;
        udf.RasterGeometryType = 4;
        CompInfo_t comp{};
        comp.StoredWidth = comp.Width = width;
        comp.StoredHeight = comp.Height = height / 2;
        comp.NumFields = 2;
        comp.ChromaSubSampling = 1;
        ThreadResStruct res{};
        res.udfInfo = &udf;
        res.compInfo = &comp;
        res.nativeFlag = 1;
        res.frameMbRows = height / 16;
        res.lumaPlaneSize = lumaPlane;
        res.rowBytes = rowBytes;
        PictureParameters_t pic{};
        pic.horizontal_size = width;
        pic.vertical_size = height;
        pic.chroma_format = 2;
        pic.mbColumns = (width + 15) / 16;
        pic.mbRows = height / 16;
        pic.picture_structure = 3;
        pic.currentFrame = {store.data(), store.data() + lumaPlane};
        FormatterRowInfo_t rowInfo{};
        std::vector<u8> raster(std::size_t(rowBytes) * height, 0);
        for (u32 band = 0; band < height / 16; ++band)
          ASSERT_EQ(
              FormatRows(&res, &pic, f.get(), &rowInfo, raster.data() + std::size_t(band) * 16 * rowBytes, band, 3, 0),
              0);
        const u32 shown = width & ~15u;  // whole groups are written
        for (u32 r = 0; r < height; ++r) {
          const u8* row = raster.data() + std::size_t(r) * rowBytes;
          for (u32 x = 1; x < shown; ++x)
            ASSERT_EQ(std::memcmp(row + x * bytesPerPixel, row, bytesPerPixel), 0) << "row " << r << " pixel " << x;
          if (r > 0) {
            EXPECT_NE(std::memcmp(row, row - rowBytes, bytesPerPixel), 0) << "row " << r;
          }
        }
      }
  }
}

}  // namespace
