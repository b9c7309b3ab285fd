// Plain 8-bit-plus-2-bit macroblock writers at half and quarter
// resolution: runs written into rasters and 2-bit areas sized exactly for
// the reduced picture, compared with the 8-bit Y'CbCr writer on the same
// geometry (the high bytes with its raster, the low parts with its raster
// of the low parts), read back against the reduced block layout, the RGB-
// domain body against the Y'CbCr one on grey, the reduced chroma
// preparation of 4:1:1 and line-alternating 4:2:0 blocks, and the calls
// whose geometry does not decimate, which are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "tests/formatters/Yuv10BitTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u32 kCount = 3;            // macroblocks a run
constexpr u32 kWidth = 16 * kCount;  // full-resolution width of the run

struct Geometry {
  u32 order;  // bufferFieldOrder
  bool fieldDct;
  u32 resolution;
  u32 extraRows;  // padded last macroblock row when nonzero
};

FormatterInfo_t InfoFor(const Geometry& g, u32 rowBytes, u32 componentOrder = 1, u32 chroma = 1) {
  FormatterInfo_t info = yuv10test::Info(kWidth, 16, chroma, rowBytes);
  info.bufferFieldOrder = g.order;
  info.separateFields = 1;
  info.resolution = g.resolution;
  info.colorComponentOrder = componentOrder;
  info.extraPlaneRows = static_cast<u16>(g.extraRows);
  return info;
}

MacroblockFormatParams ParamsFor(const Geometry& g, u8* raster, u8* area) {
  MacroblockFormatParams p;
  p.fieldMode = g.fieldDct ? 1 : 0;
  p.lastMacroblockRow = g.extraRows ? 1 : 0;
  p.sampleRow = raster;
  p.twoBitRow = area;
  return p;
}

// A reduced run's raster: 16 / resolution lines of its pitch.
struct Planes {
  u32 pitch, lines;
  GuardedBuffer<u8> raster, area;
  Planes(u32 pitch, u32 lines, u8 fill) : pitch(pitch), lines(lines), raster(pitch * lines), area(pitch / 4 * lines) {
    raster.FillBytes(fill);
    area.FillBytes(fill);
  }
};

// 10-bit value of pixel x on line l, and its pair's chroma.
yuv10test::Pixel Read(const Planes& p, u32 x, u32 l, bool cbFirst) {
  const u8* pair = p.raster.data() + std::size_t(l) * p.pitch + 4 * (x / 2);
  const u8 t = p.area[std::size_t(l) * (p.pitch / 4) + x / 2];
  auto v = [&](u32 k) { return pair[k] * 4u + ((t >> (2 * k)) & 3u); };
  if (cbFirst) return {v(1 + 2 * (x & 1)), v(0), v(2)};
  return {v(2 * (x & 1)), v(1), v(3)};
}

}  // namespace

// Samples 64k + 16j + fraction: the 8-bit writer gives k from 64k and j from
// 64j, so its two rasters predict both of our planes byte for byte, holes
// and overlaps included. Rasters at the minimum pitch and padded by 16.
TEST(TwoBit8Reduced, RunsMatchTheEightBitWriterOnEveryDecimatingGeometry) {
  const Geometry geometries[] = {
      {16, false, 2, 0}, {16, false, 4, 0}, {1024, false, 2, 0}, {512, false, 4, 0}, {16, true, 2, 0},
      {16, true, 4, 0},  {32, true, 2, 0},  {1024, true, 4, 0},  {16, false, 2, 4},  {16, false, 4, 12},
  };
  testsupport::Rng rng(21);
  std::vector<i16> ours(512 * kCount), high(ours.size()), low(ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const i32 k = rng.Uniform(0, 255), j = rng.Uniform(0, 3);
    ours[i] = i16(64 * k + 16 * j + rng.Uniform(0, 15));
    high[i] = i16(64 * k);
    low[i] = i16(64 * j);
  }
  for (const Geometry& g : geometries) {
    for (u32 pad : {0u, 16u}) {
      for (u32 order : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "order " << g.order << (g.fieldDct ? " field" : " frame") << " res "
                                        << g.resolution << " extra " << g.extraRows << " pad " << pad << " components "
                                        << order);
        const u32 minPitch = 2 * kWidth / g.resolution, pitch = minPitch + pad, lines = 16 / g.resolution;
        const FormatterInfo_t info = InfoFor(g, pitch, order);
        CBaseOutputFormatter_YUV_10Bit_2_8 f;
        CBaseDCTOutputFormatter_YUV_UCHAR eight;
        ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
        ASSERT_EQ(eight.Init(&info), FORMATTER_SUCCESSFUL);

        Planes got(pitch, lines, 0x5A), hi(pitch, lines, 0x5A), lo(pitch, lines, 0xEE);
        MacroblockFormatParams params = ParamsFor(g, got.raster.data(), got.area.data());
        ASSERT_EQ(f.FormatMacroblocks(ours.data(), got.raster.data(), 0, kCount, &params), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(got.raster));
        EXPECT_TRUE(GuardsIntact(got.area));
        EXPECT_EQ(params.sampleRow, got.raster.data() + 4 * kCount * (8 / g.resolution));
        EXPECT_EQ(params.twoBitRow, got.area.data() + kCount * (8 / g.resolution));
        MacroblockFormatParams p8 = ParamsFor(g, nullptr, nullptr);
        ASSERT_EQ(eight.FormatMacroblocks(high.data(), hi.raster.data(), 0, kCount, &p8), FORMATTER_SUCCESSFUL);
        p8 = ParamsFor(g, nullptr, nullptr);
        ASSERT_EQ(eight.FormatMacroblocks(low.data(), lo.raster.data(), 0, kCount, &p8), FORMATTER_SUCCESSFUL);

        std::size_t pairsWritten = 0;
        for (std::size_t at = 0; at < got.raster.size(); at += 4) {
          ASSERT_EQ(std::memcmp(got.raster.data() + at, hi.raster.data() + at, 4), 0) << "raster byte " << at;
          const u8* l = lo.raster.data() + at;
          const bool written = l[0] != 0xEE;
          u8 want = 0x5A;
          if (written) {
            want = u8(l[0] | l[1] << 2 | l[2] << 4 | l[3] << 6);
            ++pairsWritten;
          }
          ASSERT_EQ(got.area[at / 4], want) << "2-bit byte " << at / 4;
        }
        // Untrimmed runs cover the whole reduced picture.
        if (g.extraRows == 0) {
          EXPECT_EQ(pairsWritten, std::size_t(kCount) * (8 / g.resolution) * lines);
        }
      }
    }
  }
}

// Frame-coded blocks into a first-field buffer: at resolution r each block
// holds n x n samples (n = 8 / r) in its first n * n, and macroblock m's
// pixel (x, l) comes from the luma block of its quarter and the chroma
// block of its half; also at a pitch of no whole 2-bit bytes (the area's
// lines pitch / 4 apart). Independent of the 8-bit writer.
TEST(TwoBit8Reduced, PixelsComeFromTheReducedBlocks) {
  std::vector<i16> src(512 * kCount);
  testsupport::Rng rng(5);
  for (i16& s : src) s = i16(rng.Uniform(-300, 16700));
  for (u32 res : {2u, 4u})
    for (u32 pad : {0u, 2u}) {
      SCOPED_TRACE(testing::Message() << "res " << res << " pad " << pad);
      const u32 n = 8 / res, pitch = 2 * kWidth / res + pad;
      const Geometry g{16, false, res, 0};
      const FormatterInfo_t info = InfoFor(g, pitch, 2);
      CBaseOutputFormatter_YUV_10Bit_2_8 f;
      ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
      Planes got(pitch, 2 * n, 0);
      MacroblockFormatParams params = ParamsFor(g, got.raster.data(), got.area.data());
      ASSERT_EQ(f.FormatMacroblocks(src.data(), got.raster.data(), 0, kCount, &params), FORMATTER_SUCCESSFUL);
      auto ten = [](i16 s) { return u32(std::clamp<i32>(s, 0, 16383)) >> 4; };
      for (u32 m = 0; m < kCount; ++m)
        for (u32 l = 0; l < 2 * n; ++l)
          for (u32 x = 0; x < 2 * n; ++x) {
            const i16* slot = src.data() + 512 * m;
            const u32 lower = l >= n, row = l % n;
            const i16 y = slot[64 * (2 * lower + x / n) + n * row + x % n];
            const i16 cb = slot[64 * (4 + lower) + n * row + x / 2];
            const i16 cr = slot[64 * (6 + lower) + n * row + x / 2];
            const yuv10test::Pixel p = Read(got, 2 * n * m + x, l, true);
            ASSERT_EQ(p.y, ten(y)) << "m " << m << " x " << x << " l " << l;
            ASSERT_EQ(p.cb, ten(cb)) << "m " << m << " x " << x << " l " << l;
            ASSERT_EQ(p.cr, ten(cr)) << "m " << m << " x " << x << " l " << l;
          }
    }
}

namespace {

// A padded last row writes the lines that hold a visible row,
// ceil((16 - extra) / resolution), as an untrimmed run writes them, into
// planes of exactly those lines. Field-coded blocks put each field a line
// of two apart (at reduced size two lines per visited block row).
void ExpectOnlyVisibleLines(bool rgb, bool sse2, const Geometry& g, u32 extra, const std::vector<i16>& src) {
  SCOPED_TRACE(testing::Message() << (sse2 ? "sse2 " : "plain ") << (rgb ? "rgb" : "ycc") << " order " << g.order
                                  << (g.fieldDct ? " field" : " frame") << " res " << g.resolution << " extra "
                                  << extra);
  const u32 pitch = 2 * kWidth / g.resolution, lines = 16 / g.resolution;
  const u32 visible = (16 - extra + g.resolution - 1) / g.resolution;
  const Geometry padding{g.order, g.fieldDct, g.resolution, extra};
  FormatterInfo_t wholeInfo = InfoFor(g, pitch), paddedInfo = InfoFor(padding, pitch);
  wholeInfo.blockLayout = paddedInfo.blockLayout = rgb ? 7 : 4;
  CBaseOutputFormatter_YUV_10Bit_2_8 plain[2];
  COptOutputFormatter_YUV_10Bit_2_8 opt[2];
  CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 plainRgb[2];
  COptDCTRGBOutputFormatter_YUV_10Bit_2_8 optRgb[2];
  auto pick = [&](int k) -> CDCTOutputFormatter& {
    if (rgb) return sse2 ? static_cast<CDCTOutputFormatter&>(optRgb[k]) : plainRgb[k];
    return sse2 ? static_cast<CDCTOutputFormatter&>(opt[k]) : plain[k];
  };
  CDCTOutputFormatter &whole = pick(0), &padded = pick(1);
  ASSERT_EQ(whole.Init(&wholeInfo), FORMATTER_SUCCESSFUL);
  ASSERT_EQ(padded.Init(&paddedInfo), FORMATTER_SUCCESSFUL);
  Planes want(pitch, lines, 0x5A), got(pitch, visible, 0x5A);
  MacroblockFormatParams p = ParamsFor(g, want.raster.data(), want.area.data());
  ASSERT_EQ(whole.FormatMacroblocks(src.data(), want.raster.data(), 0, kCount, &p), FORMATTER_SUCCESSFUL);
  p = ParamsFor(padding, got.raster.data(), got.area.data());
  ASSERT_EQ(padded.FormatMacroblocks(src.data(), got.raster.data(), 0, kCount, &p), FORMATTER_SUCCESSFUL);
  ASSERT_TRUE(GuardsIntact(got.raster));
  ASSERT_TRUE(GuardsIntact(got.area));
  EXPECT_EQ(std::memcmp(got.raster.data(), want.raster.data(), got.raster.size()), 0);
  EXPECT_EQ(std::memcmp(got.area.data(), want.area.data(), got.area.size()), 0);
}

std::vector<i16> RandomSlots(u32 seed) {
  testsupport::Rng rng(seed);
  std::vector<i16> src(768 * kCount);
  for (i16& s : src) s = i16(rng.Uniform(0, 16383));
  return src;
}

}  // namespace

TEST(TwoBit8Reduced, PaddedLastRowWritesOnlyItsVisibleLines) {
  const Geometry geometries[] = {{16, false, 2, 0}, {512, false, 4, 0}, {16, true, 2, 0},
                                 {32, true, 2, 0},  {16, true, 4, 0},   {1024, true, 4, 0}};
  const std::vector<i16> src = RandomSlots(34);
  for (bool rgb : {false, true})
    for (const Geometry& g : geometries)
      for (u32 extra : {4u, 8u, 12u}) ExpectOnlyVisibleLines(rgb, false, g, extra, src);
}

// Full size, one frame: field-coded blocks lose rows of both fields (every
// extra row above 8 too), frame-coded ones their bottom rows; all four
// bodies.
TEST(TwoBit8Macroblocks, PaddedLastRowOfFieldBlocksStaysInThePicture) {
  const std::vector<i16> src = RandomSlots(35);
  for (bool rgb : {false, true})
    for (bool sse2 : {false, true})
      for (bool fieldDct : {true, false})
        for (u32 extra : {2u, 8u, 10u, 15u}) ExpectOnlyVisibleLines(rgb, sse2, Geometry{1, fieldDct, 1, 0}, extra, src);
  // Field-coded side by side (rows 4 to 7 of each field beside rows 0 to
  // 3): nothing below the picture either.
  for (bool sse2 : {false, true})
    for (u32 extra : {8u, 10u, 14u}) {
      SCOPED_TRACE(testing::Message() << "side by side, sse2 " << sse2 << " extra " << extra);
      const Geometry g{1, true, 1, extra};
      const FormatterInfo_t info = InfoFor(g, 2 * kWidth);
      CBaseOutputFormatter_YUV_10Bit_2_8 plain;
      COptOutputFormatter_YUV_10Bit_2_8 opt;
      CDCTOutputFormatter& f = sse2 ? static_cast<CDCTOutputFormatter&>(opt) : plain;
      ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
      Planes got(2 * kWidth, 16 - extra, 0x5A);
      MacroblockFormatParams p = ParamsFor(g, got.raster.data(), got.area.data());
      p.sideBySide = 1;
      ASSERT_EQ(f.FormatMacroblocks(src.data(), got.raster.data(), 0, 1, &p), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(got.raster));
      EXPECT_TRUE(GuardsIntact(got.area));
    }
}

// A field-coded macroblock into a one-field buffer: the first field's rows
// come from the upper blocks, the second field's (codes 32, 1024) from the
// lower ones, found by their roles: layout 5 puts the lower Cb block after
// the upper Cr one, layout 7 the lower R, G, B blocks after all upper ones.
// At full size the field's eight rows fill the buffer's eight lines (and
// no more; the SSE2 bodies clamp to 4..1019); reduced, line 2k holds row k
// (the odd lines are the extra column pass).
TEST(TwoBit8Reduced, SecondFieldAloneComesFromTheLowerBlocks) {
  auto ten = [](i16 s) { return u32(std::clamp<i32>(s, 0, 16383)) >> 4; };
  struct Case {
    u32 order, resolution, layout;
    bool sse2 = false;
  } const cases[] = {{32, 2, 4},   {32, 2, 5},        {1024, 4, 5},     {16, 2, 5},        {32, 2, 7},
                     {1024, 4, 7}, {16, 4, 7},        {16, 1, 4},       {32, 1, 5},        {32, 1, 4, true},
                     {1024, 1, 7}, {512, 1, 7, true}, {32, 1, 7, true}, {1024, 1, 5, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "order " << k.order << " res " << k.resolution << " layout " << k.layout
                                    << (k.sse2 ? " sse2" : ""));
    // A pitch of no whole 2-bit bytes: the area's lines are pitch / 4 apart.
    const u32 n = 8 / k.resolution, pitch = 2 * kWidth / k.resolution + 2;
    const u32 lines = k.resolution == 1 ? 8 : 2 * n;
    auto want = [&](u32 v) { return k.sse2 ? std::clamp(v, 4u, 1019u) : v; };
    const bool second = k.order == 32 || k.order == 1024, rgb = k.layout == 7;
    const Geometry g{k.order, true, k.resolution, 0};
    FormatterInfo_t info = InfoFor(g, pitch);
    info.blockLayout = k.layout;
    info.rgbMatrix601 = 1;
    CBaseOutputFormatter_YUV_10Bit_2_8 ycc;
    CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 fromRgb;
    COptOutputFormatter_YUV_10Bit_2_8 yccSse2;
    COptDCTRGBOutputFormatter_YUV_10Bit_2_8 fromRgbSse2;
    CDCTOutputFormatter& f = rgb ? (k.sse2 ? static_cast<CDCTOutputFormatter&>(fromRgbSse2) : fromRgb)
                                 : (k.sse2 ? static_cast<CDCTOutputFormatter&>(yccSse2) : ycc);
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    testsupport::Rng rng(k.order + k.layout);
    std::vector<i16> slot(768);
    for (i16& s : slot) s = i16(rng.Uniform(0, 16383));
    // Block numbers by role.
    u32 lumaL, lumaR, cbB = 0, crB = 0;
    if (rgb) {
      // Grey in the field's R, G, B blocks (R = G = B is luma 4v, chroma
      // 512), other values everywhere else.
      static constexpr u32 kUpper[3][2] = {{0, 1}, {2, 3}, {4, 5}}, kLower[3][2] = {{6, 7}, {8, 9}, {10, 11}};
      const auto& roles = second ? kLower : kUpper;
      for (u32 c = 1; c < 3; ++c)
        for (u32 h = 0; h < 2; ++h) std::memcpy(slot.data() + 64 * roles[c][h], slot.data() + 64 * roles[0][h], 128);
      lumaL = roles[0][0];
      lumaR = roles[0][1];
    } else {
      lumaL = second ? 2 : 0;
      lumaR = lumaL + 1;
      cbB = k.layout == 5 ? (second ? 6 : 4) : (second ? 5 : 4);
      crB = k.layout == 5 ? (second ? 7 : 5) : (second ? 7 : 6);
    }
    Planes got(pitch, lines, 0x5A);
    MacroblockFormatParams params = ParamsFor(g, got.raster.data(), got.area.data());
    ASSERT_EQ(f.FormatMacroblocks(slot.data(), got.raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(got.raster));
    EXPECT_TRUE(GuardsIntact(got.area));
    for (u32 row = 0; row < n; ++row)
      for (u32 x = 0; x < 2 * n; ++x) {
        const yuv10test::Pixel px = Read(got, x, k.resolution == 1 ? row : 2 * row, false);
        const i16 y = slot[64 * (x < n ? lumaL : lumaR) + n * row + x % n];
        ASSERT_EQ(px.y, want(ten(y))) << "row " << row << " x " << x;
        ASSERT_EQ(px.cb, want(rgb ? 512u : ten(slot[64 * cbB + n * row + x / 2]))) << "row " << row << " x " << x;
        ASSERT_EQ(px.cr, want(rgb ? 512u : ten(slot[64 * crB + n * row + x / 2]))) << "row " << row << " x " << x;
      }
  }
}

// Grey R = G = B = v through the BT.601 matrix is luma 4v and neutral
// chroma: the RGB-domain body's reduced picture equals the Y'CbCr body's of
// the same luma with chroma 512.
TEST(TwoBit8Reduced, RgbDomainGreyEqualsYCbCr) {
  testsupport::Rng rng(8);
  std::vector<i16> ycc(512 * kCount), rgb(768 * kCount);
  // Layout 7: luma quarters in blocks 0-3; R in 0, 1, 6, 7, G in 2, 3, 8, 9,
  // B in 4, 5, 10, 11.
  static constexpr u32 kRGB[3][4] = {{0, 1, 6, 7}, {2, 3, 8, 9}, {4, 5, 10, 11}};
  for (u32 m = 0; m < kCount; ++m) {
    i16* y = ycc.data() + 512 * m;
    for (u32 i = 0; i < 256; ++i) y[i] = i16(rng.Uniform(0, 16383));
    std::fill(y + 256, y + 512, i16(8192));
    for (u32 q = 0; q < 4; ++q)
      for (u32 c = 0; c < 3; ++c) std::memcpy(rgb.data() + 768 * m + 64 * kRGB[c][q], y + 64 * q, 128);
  }
  for (const Geometry& g : {Geometry{16, false, 2, 0}, Geometry{16, true, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << "res " << g.resolution);
    const u32 pitch = 2 * kWidth / g.resolution, lines = 16 / g.resolution;
    FormatterInfo_t info = InfoFor(g, pitch);
    info.blockLayout = 7;
    info.rgbMatrix601 = 1;
    CBaseOutputFormatter_YUV_10Bit_2_8 plain;
    CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 fromRgb;
    ASSERT_EQ(plain.Init(&info), FORMATTER_SUCCESSFUL);
    ASSERT_EQ(fromRgb.Init(&info), FORMATTER_SUCCESSFUL);
    Planes want(pitch, lines, 0x33), got(pitch, lines, 0x33);
    MacroblockFormatParams p = ParamsFor(g, want.raster.data(), want.area.data());
    ASSERT_EQ(plain.FormatMacroblocks(ycc.data(), want.raster.data(), 0, kCount, &p), FORMATTER_SUCCESSFUL);
    p = ParamsFor(g, got.raster.data(), got.area.data());
    ASSERT_EQ(fromRgb.FormatMacroblocks(rgb.data(), got.raster.data(), 0, kCount, &p), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(got.raster));
    EXPECT_TRUE(GuardsIntact(got.area));
    EXPECT_EQ(got.raster.ToVector(), want.raster.ToVector());
    EXPECT_EQ(got.area.ToVector(), want.area.ToVector());
  }
}

// 4:1:1 (32) and line-alternating 4:2:0 (8) chroma at reduced resolution,
// layout 3 (Cr source in block 4, Cb in block 6), read back from a frame-
// coded first-field picture: chroma line l of pair p from the upper block
// (l < n) or the lower one. Every prepared sample keeps its top 8 bits.
TEST(TwoBit8Reduced, ChromaPreparationAtHalfAndQuarterResolution) {
  auto c = [](i32 x) { return u32(std::clamp(x >> 6, 0, 255)) << 2; };
  auto mean = [](i32 x, i32 y) { return u32(std::clamp((x + y) >> 7, 0, 255)) << 2; };
  struct Case {
    u32 code, res;
  } const cases[] = {{32, 2}, {32, 4}, {8, 2}, {8, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "code " << k.code << " res " << k.res);
    const u32 n = 8 / k.res, pitch = 2 * 16 / k.res;
    const Geometry g{16, false, k.res, 0};
    FormatterInfo_t info = InfoFor(g, pitch, 1, k.code);
    info.width = 16;
    info.blockLayout = 3;
    CBaseOutputFormatter_YUV_10Bit_2_8 f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    std::vector<i16> slot(512);
    testsupport::Rng rng(k.code * 10 + k.res);
    for (i16& s : slot) s = i16(rng.Uniform(-1000, 17000));
    const std::vector<i16> before = slot;
    Planes got(pitch, 2 * n, 0);
    MacroblockFormatParams params = ParamsFor(g, got.raster.data(), got.area.data());
    ASSERT_EQ(f.FormatMacroblocks(slot.data(), got.raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(slot, before);
    const i16* src[2] = {before.data() + 64 * 4, before.data() + 64 * 6};  // Cr, Cb
    for (int s = 0; s < 2; ++s) {
      const i16* T = src[s];
      for (u32 l = 0; l < 2 * n; ++l)
        for (u32 p = 0; p < n; ++p) {
          u32 want;
          if (k.code == 32) {
            // Source rows of n samples per half: left half above, right below.
            want = c(T[2 * n * (l % n) + (l < n ? 0 : n) + p]);
          } else if (k.res == 2) {
            // Four source rows to eight: Cr line 2i is row i, 2i + 1 the
            // mean of rows i and i + 1 (the last repeated); Cb line 0 is
            // row 0, 2i + 1 row i, 2i + 2 the mean of i and i + 1.
            const u32 i = l / 2;
            auto row = [&](u32 r) { return T[n * r + p]; };
            if (s == 0)
              want = (l & 1) == 0 ? c(row(i)) : (i < 3 ? mean(row(i), row(i + 1)) : c(row(3)));
            else
              want = l == 0 ? c(row(0)) : (l & 1) ? c(row(i)) : mean(row(i - 1), row(i));
          } else {
            // Four source rows of two: Cr copied, Cb line l > 0 the mean of
            // rows l - 1 and l.
            want = s == 0 || l == 0 ? c(T[n * l + p]) : mean(T[n * (l - 1) + p], T[n * l + p]);
          }
          const yuv10test::Pixel px = Read(got, 2 * p, l, false);
          ASSERT_EQ(s == 0 ? px.cr : px.cb, want) << (s == 0 ? "cr" : "cb") << " line " << l << " pair " << p;
        }
    }
  }
}

// Geometries that do not decimate (frame and field layouts, a frame-coded
// single-field buffer without separate fields, also in a padded last row,
// side-by-side macroblocks), pitches shorter than the row,
// the SSE2 bodies at reduced resolution and an unknown resolution: 3 and
// nothing written.
TEST(TwoBit8Reduced, CallsThatDoNotFitTheReducedPictureAreRefused) {
  struct Refusal {
    u32 order, separate, resolution;
    bool fieldDct, beside, sse2, rgb;
    u32 extraRows = 0;  // a padded last row hides the lower half, not the fault
    u32 rowBytes = 64;
  } const refusals[] = {
      {1, 1, 2, false, false, false, false},        {4, 1, 4, false, false, false, false},
      {8, 0, 2, true, false, false, false},         {16, 0, 2, false, false, false, false},
      {32, 0, 4, false, false, false, true},        {16, 1, 2, false, true, false, false},
      {16, 1, 2, false, false, true, false},        {16, 1, 4, false, false, true, true},
      {16, 1, 3, false, false, false, false},       {16, 0, 2, false, false, false, false, 8},
      {512, 0, 4, false, false, false, true, 12},   {1, 1, 1, false, false, false, false, 0, 80},
      {16, 1, 2, false, false, false, true, 0, 32}, {1, 1, 1, false, false, true, false, 0, 80},
  };
  const std::vector<i16> blocks(768, 4096);
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " separate " << c.separate << " res " << c.resolution
                                    << " field " << c.fieldDct << " beside " << c.beside << " sse2 " << c.sse2
                                    << " rgb " << c.rgb);
    FormatterInfo_t info = InfoFor(Geometry{c.order, c.fieldDct, c.resolution, c.extraRows}, c.rowBytes);
    info.separateFields = c.separate;
    if (c.rgb) info.blockLayout = 7;
    CBaseOutputFormatter_YUV_10Bit_2_8 plain;
    COptOutputFormatter_YUV_10Bit_2_8 opt;
    CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 plainRgb;
    COptDCTRGBOutputFormatter_YUV_10Bit_2_8 optRgb;
    CDCTOutputFormatter* f = c.rgb ? (c.sse2 ? static_cast<CDCTOutputFormatter*>(&optRgb) : &plainRgb)
                                   : (c.sse2 ? static_cast<CDCTOutputFormatter*>(&opt) : &plain);
    ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
    GuardedBuffer<u8> buf(8192);
    buf.FillBytes(0x5A);
    MacroblockFormatParams params;
    params.fieldMode = c.fieldDct;
    params.sideBySide = c.beside;
    params.lastMacroblockRow = c.extraRows ? 1 : 0;
    params.sampleRow = buf.data() + 2048;
    params.twoBitRow = buf.data();
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), buf.data(), 0, 1, &params), FORMATTER_OPERATION_NOTSUPPORTED);
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5A);
  }
}
