// Resample phase bands of a 1440 x 1080 picture: widening into the widened
// picture with each field's lines from its own store, half and quarter
// resolution packed into the raster in both component orders from the
// field the output shows, and the output formats refused before anything is
// written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/ResamplePhase.h"
#include "formatters/core/Resampler.h"
#include "tests/Source/MPEG2IBP/EngineTestSupport.h"

namespace {

constexpr u32 kW = 1440, kH = 1080;
constexpr u32 kMbRows = 68;
constexpr u32 kLuma = kW * 16 * kMbRows;
constexpr u32 kStore = kLuma + kLuma / 2;

// A 4:2:0 store whose even frame lines hold one value set and odd lines
// another (luma, Cb, Cr).
std::vector<u8> FieldStore(u8 evenY, u8 oddY, u8 evenCb, u8 oddCb, u8 evenCr, u8 oddCr) {
  std::vector<u8> s(kStore);
  for (u32 y = 0; y < 16 * kMbRows; ++y) std::memset(&s[std::size_t(y) * kW], y % 2 ? oddY : evenY, kW);
  for (u32 y = 0; y < 8 * kMbRows; ++y)
    for (u32 x = 0; x < kW; x += 2) {
      s[kLuma + std::size_t(y) * kW + x] = y % 2 ? oddCb : evenCb;
      s[kLuma + std::size_t(y) * kW + x + 1] = y % 2 ? oddCr : evenCr;
    }
  return s;
}

struct Rig {
  MPEG2IBPSliceDecoder sd;
  enginetest::WideningRecord record{sd};
  UDFInfo_t udf{};
  CompInfo_t comp{};
  std::vector<u8> a, b;
  std::vector<u8> widened = std::vector<u8>(1920 * 1088 * 2 + 64, 0xEE);
  explicit Rig(u32 resolution, u32 order = 1, u32 cco = 1) {
    udf.Resolution = resolution;
    udf.BufferFieldOrder = order;
    udf.ColorComponentOrder = cco;
    udf.RasterGeometryType = 1;
    comp.StoredWidth = kW;
    comp.Width = 1920;
    comp.StoredHeight = kH / 2;
    comp.Height = kH / 2;
    comp.NumFields = 2;
    sd.udfInfo = &udf;
    sd.compInfo = &comp;
    sd.frameMbRows = kMbRows;
    sd.lumaPlaneSize = kLuma;
    sd.widenedPicture = widened.data();
    PictureParameters_t& p = sd.pictureParameters;
    p.horizontal_size = kW;
    p.vertical_size = kH;
    p.chroma_format = 1;
    a = FieldStore(40, 41, 100, 101, 150, 151);
    b = FieldStore(200, 201, 60, 61, 90, 91);
    p.currentFrame = {a.data(), a.data() + kLuma};
    p.forwardReference = {b.data(), b.data() + kLuma};
    p.backwardReference = {b.data(), b.data() + kLuma};
  }
};

TEST(ResamplePhase, WideningTakesEachFieldFromItsOwnStoreIntoTheWidenedPicture) {
  for (const u32 simd : {0u, 1u}) {
    Rig r(1);
    r.sd.simdFlag = simd;
    // First field from the picture itself, second from the forward store.
    for (u32 row = 0; row < kMbRows; ++row) ASSERT_EQ(ResampleBandRows(&r.sd, r.widened.data(), row, 1 | 128), 0);
    for (u32 y = 0; y < kH; ++y) {
      const u8 want = y % 2 ? 201 : 40;  // flat lines stay flat through the filter
      const u8* line = &r.widened[std::size_t(y) * 1920];
      for (u32 x = 0; x < 1920; ++x) ASSERT_EQ(line[x], want) << "line " << y << " x " << x;
    }
    for (u32 y = 0; y < kH / 2; ++y) {
      const u8* line = &r.widened[(std::size_t(kH) + y) * 1920];
      for (u32 x = 0; x < 1920; x += 2) {
        ASSERT_EQ(line[x], y % 2 ? 61 : 100) << "chroma line " << y;
        ASSERT_EQ(line[x + 1], y % 2 ? 91 : 150) << "chroma line " << y;
      }
    }
    EXPECT_EQ(r.widened[(std::size_t(kH) + kH / 2) * 1920], 0xEE);  // nothing past the chroma lines
  }
}

TEST(ResamplePhase, WideningMatchesTheQualityResamplerLineForLine) {
  Rig r(1);
  // A picture with detail in every line.
  for (std::size_t i = 0; i < r.a.size(); ++i) r.a[i] = static_cast<u8>((i * 7 + i / kW * 13) & 0xFF);
  ASSERT_EQ(ResampleBandRows(&r.sd, r.widened.data(), 5, 3), 0);
  std::vector<i16> in(kW), out(1920 + 16);
  for (u32 i = 0; i < 16; ++i) {
    const u8* src = &r.a[(std::size_t(80) + i) * kW];
    for (u32 x = 0; x < kW; ++x) in[x] = static_cast<i16>(4 * src[x] - 512);
    r.sd.qualityResampler->UpsampleLine16(in.data(), out.data(), 1, &FilterUp4_3, 1);
    const u8* got = &r.widened[(std::size_t(80) + i) * 1920];
    for (u32 x = 0; x < 1920; ++x) {
      const u32 v = static_cast<u16>(out[x]) >> 2;
      ASSERT_EQ(got[x], v > 255 ? 255 : v) << i << " " << x;
    }
  }
}

TEST(ResamplePhase, HalfAndQuarterResolutionPackTheShownField) {
  struct Case {
    u32 resolution, order, cco;
    u8 y, cb, cr;  // the shown field's values
  };
  // Flat fields stay flat through the 2:3 kernel. BFO 16 shows the first
  // field (even lines of the picture itself), 32 the odd lines.
  const Case cases[] = {{2, 16, 1, 40, 100, 150},
                        {2, 32, 1, 41, 101, 151},
                        {4, 16, 2, 40, 100, 150},
                        {4, 1024, 1, 41, 101, 151},
                        {2, 512, 2, 40, 100, 150}};
  for (const Case& c : cases) {
    for (const u32 simd : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << c.resolution << " " << c.order << " " << c.cco << " simd " << simd);
      Rig r(c.resolution, c.order, c.cco);
      r.sd.simdFlag = simd;
      const u32 width = c.resolution == 2 ? 960 : 480;
      std::vector<u8> raster(std::size_t(width) * 2 * 16 + 64, 0xEE);
      ASSERT_EQ(ResampleBandRows(&r.sd, raster.data(), 0, 3), 0);
      // A band's 16 lines hold 8 of each field; every second at quarter size.
      const u32 lines = c.resolution == 2 ? 8 : 4;
      for (u32 i = 0; i < lines; ++i)
        for (u32 x = 0; x < width; x += 2) {
          const u8* d = &raster[(std::size_t(i) * width + x) * 2];
          const u8 want[4] = {c.cco == 1 ? c.y : c.cb, c.cco == 1 ? c.cb : c.y, c.cco == 1 ? c.y : c.cr,
                              c.cco == 1 ? c.cr : c.y};
          ASSERT_EQ(std::memcmp(d, want, 4), 0) << "line " << i << " x " << x;
        }
      EXPECT_EQ(raster[std::size_t(width) * 2 * lines], 0xEE);
    }
  }
}

// A 540-line picture of a type shown in a 1080-line raster, in the active
// and the blanking raster alike: at half resolution the raster's 540 rows
// are its coded lines in both half-frame orders; at quarter resolution its
// 270 rows are the even lines (512) or the odd ones (1024).
TEST(ResamplePhase, HalfHeightPicturesKeepTheirLinesAtReducedResolution) {
  struct Case {
    u32 resolution, order, geometry;
    int firstLine, step;  // raster row i shows coded line firstLine + step * i
  };
  const Case cases[] = {{2, 512, 1, 0, 1}, {2, 1024, 1, 0, 1}, {2, 1024, 2, 0, 1},
                        {4, 512, 2, 0, 2}, {4, 1024, 1, 1, 2}, {4, 1024, 2, 1, 2}};
  for (const Case& c : cases)
    for (const u32 simd : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << c.resolution << " " << c.order << " geometry " << c.geometry << " simd "
                                      << simd);
      Rig r(c.resolution, c.order, 1);
      r.sd.simdFlag = simd;
      r.udf.RasterGeometryType = c.geometry;
      r.comp.StoredHeight = 540;
      r.comp.NumFields = 1;
      r.comp.Height = 1080;
      r.sd.twoFieldFlag = 1;
      r.sd.frameMbRows = 34;
      r.sd.pictureParameters.vertical_size = 540;
      const u32 width = c.resolution == 2 ? 960 : 480;
      const u32 lines = c.resolution == 2 ? 16 : 8;
      std::vector<u8> raster(std::size_t(width) * 2 * lines + 64, 0xEE);
      ASSERT_EQ(ResampleBandRows(&r.sd, raster.data(), 1, 3), 0);
      for (u32 i = 0; i < lines; ++i) {
        const int line = 16 + c.firstLine + c.step * int(i);
        ASSERT_EQ(raster[std::size_t(i) * width * 2], line % 2 ? 41 : 40) << "row " << i;  // Y0 of Y0 Cb Y1 Cr
      }
      EXPECT_EQ(raster[std::size_t(width) * 2 * lines], 0xEE);
    }
}

TEST(ResamplePhase, UnusableOutputFormatsAreRefusedBeforeAnyWrite) {
  struct Case {
    u32 resolution, order, cco;
    i32 result;
  };
  const Case cases[] = {{3, 16, 1, MPEG2IBPCODEC_ERROR_INVALID_BFO},
                        {2, 1, 1, MPEG2IBPCODEC_ERROR_INVALID_BFO},  // no line count for this order
                        {2, 16, 4, MPEG2IBPCODEC_ERROR_INVALID_CCO},
                        {4, 32, 0, MPEG2IBPCODEC_ERROR_INVALID_CCO}};
  for (const Case& c : cases) {
    Rig r(c.resolution, c.order, c.cco);
    std::vector<u8> raster(960 * 2 * 16, 0xEE);
    EXPECT_EQ(ResampleBandRows(&r.sd, raster.data(), 0, 3), c.result);
    for (u8 v : raster) ASSERT_EQ(v, 0xEE);
  }
  Rig r(1);
  r.sd.widenedPicture = nullptr;
  EXPECT_EQ(ResampleBandRows(&r.sd, r.widened.data(), 0, 3), MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION);
  // Without the thread record's buffers (a record built for a native
  // raster) every resolution refuses and writes nothing.
  for (u32 resolution : {1u, 2u, 4u}) {
    Rig bare(resolution, 16);
    bare.sd.widenWork = bare.sd.widenOutLines = nullptr;
    bare.sd.resampleBand = ResampleBand_t{};
    std::vector<u8> raster(960 * 2 * 16, 0xEE);
    EXPECT_EQ(ResampleBandRows(&bare.sd, raster.data(), 0, 3), MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION) << resolution;
    for (u8 v : raster) ASSERT_EQ(v, 0xEE);
    EXPECT_EQ(bare.widened[0], 0xEE);
  }
}

}  // namespace
