// RGB_UCHAR macroblock output: the pixel-pair conversion's worked values,
// the Y'CbCr SSE2 body against a scalar model of its single rounding, the
// RGB-domain bodies' rounding and byte orders (SSE2 equal to plain but for
// black), rows kept in a padded last macroblock row, and refused calls.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/core/RGBColorMatrix.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u8 kFill = 0xCD;
constexpr u16 kWidth = 32, kHeight = 32;  // two macroblocks across

enum class Body { kPlain, kSSE2, kPlainRGB, kSSE2RGB };

struct Config {
  u32 order = 8;
  u32 chroma = 1;  // 4:2:2 blocks; RGB domain: 4 (4-byte) or 2 (3-byte)
  u32 resolution = 1;
  u32 fieldOrder = 1;
  u32 rowBytes = 0;
  u32 matrix601 = 1;
  u16 extraPlaneRows = 0;
  u32 blockLayout = 0;  // 0: the body's own (4 Y'CbCr, 7 RGB)
};

std::unique_ptr<CDCTOutputFormatter> Make(Body body, const Config& s) {
  std::unique_ptr<CDCTOutputFormatter> f;
  switch (body) {
    case Body::kPlain: f = std::make_unique<CBaseDCTOutputFormatter_RGB_UCHAR>(); break;
    case Body::kSSE2: f = std::make_unique<COptDCTOutputFormatter_RGB_UCHAR>(); break;
    case Body::kPlainRGB: f = std::make_unique<CBaseDCTRGBOutputFormatter_RGB_UCHAR>(); break;
    case Body::kSSE2RGB: f = std::make_unique<COptDCTRGBOutputFormatter_RGB_UCHAR>(); break;
  }
  const bool rgb = body == Body::kPlainRGB || body == Body::kSSE2RGB;
  FormatterInfo_t info;
  info.sourceChromaFormat = s.chroma;
  info.bufferFieldOrder = s.fieldOrder;
  info.colorComponentOrder = s.order;
  info.resolution = s.resolution;
  info.colorSpace = 2;
  info.bitDepth = 8;
  info.rowBytes = s.rowBytes;
  info.width = kWidth;
  info.height = kHeight;
  info.mbRows = 2;
  info.mbColumns = 2;
  info.extraPlaneRows = s.extraPlaneRows;
  info.blockLayout = s.blockLayout != 0 ? s.blockLayout : rgb ? 7 : 4;
  info.rgbMatrix601 = s.matrix601;
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

bool IsRGB(Body b) { return b == Body::kPlainRGB || b == Body::kSSE2RGB; }

// Two macroblocks of random samples (within 0..16383, some out of range).
std::vector<i16> RandomBlocks(testsupport::Rng& rng, bool rgb) {
  std::vector<i16> b(2 * (rgb ? 768 : 512));
  for (i16& s : b) s = static_cast<i16>(rng.Uniform(0, 20) == 0 ? rng.Uniform(-2000, 20000) : rng.Uniform(0, 16383));
  return b;
}

std::vector<u8> Format(Body body, const Config& s, const std::vector<i16>& blocks, i32* result = nullptr,
                       MacroblockFormatParams params = {}, u32 count = 2) {
  auto f = Make(body, s);
  GuardedBuffer<u8> out(64 * 1024);
  out.FillBytes(kFill);
  const std::vector<i16> before = blocks;
  const i32 rc = f->FormatMacroblocks(blocks.data(), out.data(), 0, count, &params);
  EXPECT_EQ(blocks, before) << "the caller's blocks are read only";
  if (result) {
    *result = rc;
  } else {
    EXPECT_EQ(rc, FORMATTER_SUCCESSFUL);
  }
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

TEST(RGBUCharMacroblocks, PixelPairConversion) {
  const u16 argb[4] = {0, 1, 2, 3};
  struct Case {
    u32 matrix601;
    i16 y0, y1, cb, cr, nextCr;
    std::array<u8, 8> bytes;
  } cases[] = {
      // Grey at the 8-bit rounding of Y, black stored as 1, top clamped.
      {1, 500 << 4, 1023 << 4, 512 << 4, 512 << 4, 512 << 4, {0, 125, 125, 125, 0, 255, 255, 255}},
      {0, 0, 940 << 4, 512 << 4, 512 << 4, 512 << 4, {0, 1, 1, 1, 0, 235, 235, 235}},
      // The second pixel: the rounded-up mean with the next pair's chroma.
      {1, 512 << 4, 512 << 4, 512 << 4, 512 << 4, 1023 << 4, {0, 128, 128, 128, 0, 216, 83, 128}},
      // Negative samples are black, never white.
      {1, -16, 16383, 512 << 4, 512 << 4, 512 << 4, {0, 1, 1, 1, 0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::array<u8, 8> out{};
    const i16 y[2] = {c.y0, c.y1}, cb[2] = {c.cb, c.cb}, cr[2] = {c.cr, c.nextCr};
    ConvertPixelPairToRGB_UCHAR(out.data(), argb, y, cb, cr, 1, c.matrix601);
    EXPECT_EQ(out, c.bytes) << "y " << c.y0;
  }
}

// Black and grey through whole macroblocks: plain stores black as 1 with
// pad 0, SSE2 as 0 with pad 255; order 8 is B,G,R,pad in both.
TEST(RGBUCharMacroblocks, BlackAndGreyInBothBodies) {
  for (i16 y : {i16(0), i16(100 * 64)}) {
    std::vector<i16> blocks(1024, y);
    for (int m = 0; m < 2; ++m)
      for (int i = 256; i < 512; ++i) blocks[512 * m + i] = 512 << 4;
    const std::vector<u8> plain = Format(Body::kPlain, {}, blocks), sse2 = Format(Body::kSSE2, {}, blocks);
    const u8 v = y == 0 ? 0 : 100;
    EXPECT_EQ(std::vector<u8>(plain.begin(), plain.begin() + 4),
              (std::vector<u8>{u8(v ? v : 1), u8(v ? v : 1), u8(v ? v : 1), 0}));
    EXPECT_EQ(std::vector<u8>(sse2.begin(), sse2.begin() + 4), (std::vector<u8>{v, v, v, 255}));
  }
}

// The SSE2 body's single rounding, pixel by pixel.
void ModelRow(u8* out, const i16* yl, const i16* yr, const i16* cb, const i16* cr, u32 matrix601, bool bgra) {
  const rgbmatrix::StudioMatrix& m = rgbmatrix::Studio(matrix601);
  auto s = [](i16 v) { return 4 * std::clamp<i32>(v, 0, 16383); };
  auto byte = [](i64 v) { return static_cast<u8>(std::min<i64>(255, (std::clamp<i64>(v, 0, 65535) + 128) >> 8)); };
  for (u32 x = 0; x < 16; ++x) {
    auto terms = [&](u32 k, i64 t[3]) {
      const i64 u = s(cb[k]) - 32768, v = s(cr[k]) - 32768;
      t[0] = m.kR * v, t[1] = m.kGb * u + m.kGr * v, t[2] = m.kB * u;
    };
    i64 t[3], n[3];
    terms(x / 2, t);
    if ((x & 1) != 0 && x != 15) {
      terms(x / 2 + 1, n);
      for (int i = 0; i < 3; ++i) t[i] = (t[i] + n[i]) >> 1;
    }
    const i64 y = 65536 * i64(std::clamp<i32>(x < 8 ? yl[x] : yr[x - 8], 0, 16383));
    const u8 r = byte((y + t[0] + 8192) >> 14), g = byte((y - t[1] + 8192) >> 14), b = byte((y + t[2] + 8192) >> 14);
    u8* p = out + 4 * x;
    if (bgra)
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    else
      p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
  }
}

// Frame macroblocks in a frame raster: block row r on raster line r, the
// second macroblock 64 bytes on; the SSE2 bytes are the model's.
TEST(RGBUCharMacroblocks, SSE2MatchesItsModel) {
  testsupport::Rng rng(2205);
  for (u32 order : {4u, 8u}) {
    for (u32 matrix601 : {0u, 1u}) {
      const std::vector<i16> blocks = RandomBlocks(rng, false);
      Config s;
      s.order = order, s.matrix601 = matrix601;
      const std::vector<u8> got = Format(Body::kSSE2, s, blocks);
      std::vector<u8> want(got.size(), kFill);
      for (u32 m = 0; m < 2; ++m)
        for (u32 r = 0; r < 16; ++r) {
          const i16* mb = blocks.data() + 512 * m;
          const u32 luma = r >= 8 ? 128 : 0, chroma = r >= 8 ? 64 : 0, row = 8 * (r % 8);
          ModelRow(want.data() + r * 128 + 64 * m, mb + luma + row, mb + 64 + luma + row, mb + 256 + chroma + row,
                   mb + 384 + chroma + row, matrix601, order == 8);
        }
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "order " << order << " matrix " << matrix601 << " byte " << i;
    }
  }
}

// Every body places rows alike in field areas and padded rows: the same
// raster bytes are written (field order 4 with frame and field DCT).
TEST(RGBUCharMacroblocks, BodiesWriteTheSameRasterBytes) {
  testsupport::Rng rng(22051);
  for (u32 fieldMode : {0u, 1u}) {
    Config s;
    s.fieldOrder = 4, s.rowBytes = 144;
    MacroblockFormatParams params;
    params.fieldMode = fieldMode;
    const std::vector<u8> plain = Format(Body::kPlain, s, RandomBlocks(rng, false), nullptr, params);
    const std::vector<u8> sse2 = Format(Body::kSSE2, s, RandomBlocks(rng, false), nullptr, params);
    Config r = s;
    r.chroma = 4;
    const std::vector<u8> rgb = Format(Body::kSSE2RGB, r, RandomBlocks(rng, true), nullptr, params);
    std::size_t written = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      // Plain pad bytes are 0 and SSE2 components may equal the fill:
      // compare where each body's pixel was written by its pad byte.
      if (i % 4 != 3) continue;
      const bool p = plain[i] == 0, q = sse2[i] == 255, t = rgb[i] == 255;
      ASSERT_EQ(p, q) << "field mode " << fieldMode << " byte " << i;
      ASSERT_EQ(p, t) << "field mode " << fieldMode << " byte " << i;
      written += p;
    }
    EXPECT_EQ(written, 2u * 256u) << fieldMode;
  }
}

TEST(RGBUCharMacroblocks, RGBDomainRoundingAndOrders) {
  struct Case {
    i16 sample;
    u8 plain, sse2;
  } samples[] = {{16320, 255, 255}, {16383, 255, 255}, {1024, 16, 16}, {0, 1, 0}, {-5, 1, 0}, {32767, 255, 255}};
  for (const Case& c : samples) {
    const std::vector<i16> blocks(1536, c.sample);
    for (Body body : {Body::kPlainRGB, Body::kSSE2RGB}) {
      Config s;
      s.chroma = 4;
      const std::vector<u8> out = Format(body, s, blocks);
      const u8 want = body == Body::kPlainRGB ? c.plain : c.sse2;
      EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 4), (std::vector<u8>{want, want, want, 255})) << c.sample;
    }
  }
  // R 16 << 6, G 128 << 6, B 240 << 6.
  std::vector<i16> blocks(1536);
  // The RGB block layout: the upper halves of R, G, B, then their lower halves.
  for (int m = 0; m < 2; ++m)
    for (int b = 0; b < 12; ++b)
      for (int i = 0; i < 64; ++i) {
        const int c = (b % 6) / 2;
        blocks[768 * m + 64 * b + i] = static_cast<i16>((c == 0 ? 16 : c == 1 ? 128 : 240) << 6);
      }
  struct Order {
    u32 code, chroma;
    std::vector<u8> pixel;
  } orders[] = {
      {4, 4, {255, 16, 128, 240}}, {8, 4, {240, 128, 16, 255}}, {64, 2, {16, 128, 240}}, {128, 2, {240, 128, 16}}};
  for (const Order& o : orders) {
    for (Body body : {Body::kPlainRGB, Body::kSSE2RGB}) {
      Config s;
      s.order = o.code, s.chroma = o.chroma;
      const std::vector<u8> out = Format(body, s, blocks);
      const std::size_t px = o.pixel.size();
      for (u32 x : {0u, 17u, 31u})
        EXPECT_EQ(std::vector<u8>(out.begin() + px * x, out.begin() + px * (x + 1)), o.pixel) << o.code;
      EXPECT_EQ(out[32 * px * 16], kFill) << "below the macroblocks, order " << o.code;
      EXPECT_NE(out[32 * px * 15], kFill) << "line 15, order " << o.code;
    }
  }
}

// SSE2 equals plain on any samples, but for black (plain stores 1).
TEST(RGBUCharMacroblocks, RGBDomainSSE2EqualsPlainButForBlack) {
  testsupport::Rng rng(2206);
  for (u32 order : {4u, 8u, 64u, 128u}) {
    for (u32 fieldOrder : {1u, 8u}) {
      const std::vector<i16> blocks = RandomBlocks(rng, true);
      Config s;
      s.order = order, s.chroma = order < 64 ? 4 : 2, s.fieldOrder = fieldOrder, s.rowBytes = fieldOrder == 8 ? 160 : 0;
      const std::vector<u8> plain = Format(Body::kPlainRGB, s, blocks), sse2 = Format(Body::kSSE2RGB, s, blocks);
      for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(plain[i], sse2[i] == 0 ? 1 : sse2[i]) << "order " << order << " byte " << i;
    }
  }
}

// A padded last macroblock row keeps 16 - extraPlaneRows block rows; more
// than 16 keeps none.
TEST(RGBUCharMacroblocks, PaddedLastRowKeepsItsRows) {
  struct Case {
    u16 extra;
    u32 lines;
  } cases[] = {{0, 16}, {3, 13}, {8, 8}, {12, 4}, {16, 0}, {40, 0}};
  testsupport::Rng rng(2207);
  for (Body body : {Body::kPlain, Body::kSSE2, Body::kPlainRGB, Body::kSSE2RGB}) {
    for (const Case& c : cases) {
      Config s;
      s.extraPlaneRows = c.extra;
      s.chroma = IsRGB(body) ? 4 : 1;
      MacroblockFormatParams params;
      params.lastMacroblockRow = 1;
      const std::vector<u8> out = Format(body, s, RandomBlocks(rng, IsRGB(body)), nullptr, params);
      u32 lines = 0;
      for (u32 line = 0; line < 32; ++line) {
        const u8 pad = out[line * 128 + 3];
        if (pad == kFill) continue;
        EXPECT_EQ(line, lines) << "rows are the top ones";
        ++lines;
      }
      EXPECT_EQ(lines, c.lines) << "body " << int(body) << " extra " << c.extra;
    }
  }
}

// Reduced resolution: the plain bodies write decimated rows where the
// layout decimates (one field only: 8 or 4 pixels a macroblock across,
// every second or fourth block row) and refuse the layouts that would
// write full-size macroblocks into the reduced raster; the SSE2 bodies
// refuse every reduced call. Refusals write nothing.
TEST(RGBUCharMacroblocks, ReducedResolution) {
  testsupport::Rng rng(2208);
  for (Body body : {Body::kPlain, Body::kPlainRGB, Body::kSSE2, Body::kSSE2RGB}) {
    for (u32 resolution : {2u, 4u}) {
      for (u32 fieldOrder : {1u, 4u, 16u, 32u}) {
        Config s;
        s.resolution = resolution, s.fieldOrder = fieldOrder, s.chroma = IsRGB(body) ? 4 : 1;
        i32 rc = 0;
        const std::vector<u8> out = Format(body, s, RandomBlocks(rng, IsRGB(body)), &rc);
        const bool writes = (body == Body::kPlain || body == Body::kPlainRGB) && fieldOrder >= 16;
        EXPECT_EQ(rc, writes ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED)
            << int(body) << " resolution " << resolution << " order " << fieldOrder;
        if (!writes) {
          EXPECT_EQ(out, std::vector<u8>(out.size(), kFill));
          continue;
        }
        // Lines of 32 / resolution pixels, each written whole, nothing after.
        const u32 pixels = 32 / resolution, lineBytes = 4 * pixels, lines = 16 / resolution;
        for (u32 i = 3; i < out.size(); i += 4)
          ASSERT_EQ(out[i] != kFill, i < lineBytes * lines) << "order " << fieldOrder << " byte " << i;
      }
    }
  }
}

// 4:2:0 and 4:1:1 blocks are reshaped to 4:2:2 first: formatting them
// equals formatting the 4:2:2 blocks the row and column tables give, Cr
// from its upper block into its upper and lower blocks and Cb likewise,
// wherever the layout puts them.
TEST(RGBUCharMacroblocks, ChromaReshapedToFourTwoTwo) {
  struct Layout {
    u32 code;
    int cbUp, cbLo, crUp, crLo;
  } layouts[] = {{3, 6, 7, 4, 5}, {4, 4, 5, 6, 7}, {5, 4, 6, 5, 7}};
  auto v = [](bool cb, int row, int col) { return static_cast<i16>(64 * (40 + 20 * cb + 9 * row + 3 * col)); };
  auto mean = [](i16 a, i16 b) { return static_cast<i16>(64 * ((a / 64 + b / 64) >> 1)); };
  // Output rows of the two styles: source row t, or -1 - k for the mean of
  // rows k and k + 2.
  const int firstStyle[16] = {0, 1, -1, -2, 2, 3, -3, -4, 4, 5, -5, -6, 6, 7, 6, 7};
  const int secondStyle[16] = {0, 1, 0, 1, -1, -2, 2, 3, -3, -4, 4, 5, -5, -6, 6, 7};
  for (const Layout& l : layouts) {
    std::vector<i16> in(512);
    for (int i = 0; i < 512; ++i) in[i] = static_cast<i16>(64 * (30 + (i * 7) % 190));
    for (bool cb : {false, true})
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) in[64 * (cb ? l.cbUp : l.crUp) + 8 * r + c] = v(cb, r, c);
    for (u32 chroma : {8u, 32u}) {
      for (u32 apart : {0u, 1u}) {
        if (chroma == 8 && apart) continue;
        std::vector<i16> want = in;
        for (bool cb : {false, true}) {
          i16* up = want.data() + 64 * (cb ? l.cbUp : l.crUp);
          i16* lo = want.data() + 64 * (cb ? l.cbLo : l.crLo);
          for (int r = 0; r < 16; ++r)
            for (int x = 0; x < 8; ++x) {
              if (chroma == 32) {
                if (r >= 8) continue;
                auto src = [&](int col) { return v(cb, r, col); };
                const int j = x / 2;
                up[8 * r + x] = x % 2 == 0 ? src(j)
                                : j < 3    ? mean(src(j), src(j + 1))
                                : apart    ? src(3)
                                           : mean(src(3), src(4));
                lo[8 * r + x] = x % 2 == 0 ? src(4 + j) : j < 3 ? mean(src(4 + j), src(5 + j)) : src(7);
              } else {
                const int t = cb ? secondStyle[r] : firstStyle[r];
                i16* out = r < 8 ? up + 8 * r + x : lo + 8 * (r - 8) + x;
                if (t >= 0) {
                  *out = v(cb, t, x);
                } else {
                  const int k = -1 - t;
                  *out = mean(v(cb, k, x), v(cb, k + 2, x));
                }
              }
            }
        }
        for (Body body : {Body::kPlain, Body::kSSE2}) {
          Config s;
          s.blockLayout = l.code, s.chroma = chroma;
          MacroblockFormatParams params;
          params.separateChromaHalves = apart;
          const std::vector<u8> got = Format(body, s, in, nullptr, params, 1);
          s.chroma = 1;
          EXPECT_EQ(got, Format(body, s, want, nullptr, params, 1))
              << "layout " << l.code << " chroma " << chroma << " apart " << apart;
        }
      }
    }
  }
}

// Reduced blocks (n x n samples, n = 4 or 2) reshaped the same way, in
// the field-only layouts that decimate: 4:1:1 rows of 2n split into the
// upper and lower blocks, 4:2:0 rows doubled by the reduced row tables.
TEST(RGBUCharMacroblocks, ReducedChromaReshapedToFourTwoTwo) {
  auto v = [](bool cb, int i) { return static_cast<i16>(64 * (40 + 30 * cb + 5 * (i % 32))); };
  auto mean = [](i16 a, i16 b) { return static_cast<i16>(64 * ((a / 64 + b / 64) >> 1)); };
  for (u32 resolution : {2u, 4u}) {
    const int n = 8 / static_cast<int>(resolution);
    // Output rows per style: source row, or -1 - k for the mean of k, k + 1.
    const std::vector<int> first = n == 4 ? std::vector<int>{0, -1, 1, -2, 2, -3, 3, 3} : std::vector<int>{0, 1, 2, 3};
    const std::vector<int> second =
        n == 4 ? std::vector<int>{0, 0, -1, 1, -2, 2, -3, 3} : std::vector<int>{0, -1, -2, -3};
    for (u32 chroma : {8u, 32u}) {
      std::vector<i16> in(512);
      for (int i = 0; i < 512; ++i) in[i] = static_cast<i16>(64 * (30 + (i * 7) % 190));
      for (bool cb : {false, true})
        for (int i = 0; i < 64; ++i) in[64 * (cb ? 4 : 6) + i] = v(cb, i);
      std::vector<i16> want = in;
      for (bool cb : {false, true}) {
        const i16* src = in.data() + 64 * (cb ? 4 : 6);
        i16* up = want.data() + 64 * (cb ? 4 : 6);
        i16* lo = want.data() + 64 * (cb ? 5 : 7);
        for (int r = 0; r < (chroma == 32 ? n : 2 * n); ++r)
          for (int c = 0; c < n; ++c) {
            if (chroma == 32) {
              up[n * r + c] = src[2 * n * r + c];
              lo[n * r + c] = src[2 * n * r + n + c];
              continue;
            }
            const int t = cb ? second[r] : first[r];
            i16* out = r < n ? up + n * r + c : lo + n * (r - n) + c;
            if (t >= 0) {
              *out = src[n * t + c];
            } else {
              const int k = -1 - t;
              *out = mean(src[n * k + c], src[n * (k + 1) + c]);
            }
          }
      }
      Config s;
      s.resolution = resolution, s.fieldOrder = 16, s.chroma = chroma;
      const std::vector<u8> got = Format(Body::kPlain, s, in, nullptr, {}, 1);
      s.chroma = 1;
      EXPECT_EQ(got, Format(Body::kPlain, s, want, nullptr, {}, 1))
          << "resolution " << resolution << " chroma " << chroma;
      EXPECT_NE(got[3], kFill);
    }
  }
}

// Refusals write nothing.
TEST(RGBUCharMacroblocks, RefusedCalls) {
  struct Refusal {
    Body body;
    Config setup;
    u32 blockLayout;  // 0: the body's own
    i32 result;
    const char* what;
  } refusals[] = {
      {Body::kSSE2, {.order = 1}, 0, FORMATTER_OPERATION_NOTSUPPORTED, "SSE2 order 1"},
      // Reshaping needs eight distinct blocks (layout 1 leaves roles unset).
      {Body::kPlain,
       {.chroma = 8, .blockLayout = 1},
       0,
       FORMATTER_CHROMA_FORMAT_NOTSUPPORTED,
       "4:2:0 blocks, layout 1"},
      {Body::kSSE2,
       {.chroma = 32, .blockLayout = 1},
       0,
       FORMATTER_CHROMA_FORMAT_NOTSUPPORTED,
       "4:1:1 blocks, layout 1"},
      {Body::kPlain,
       {.chroma = 32, .resolution = 2, .blockLayout = 3},
       0,
       FORMATTER_OPERATION_NOTSUPPORTED,
       "4:1:1 blocks, half resolution, frame layout"},
      {Body::kPlainRGB, {.order = 1, .chroma = 4}, 0, FORMATTER_OPERATION_NOTSUPPORTED, "RGB order 1"},
      {Body::kSSE2RGB, {.order = 2, .chroma = 4}, 0, FORMATTER_OPERATION_NOTSUPPORTED, "RGB order 2"},
      {Body::kPlainRGB, {.order = 4, .chroma = 2}, 0, FORMATTER_OPERATION_NOTSUPPORTED, "4-byte order, 3-byte code"},
      {Body::kPlainRGB, {.order = 64, .chroma = 4}, 0, FORMATTER_OPERATION_NOTSUPPORTED, "3-byte order, 4-byte code"},
      {Body::kPlainRGB, {.chroma = 4}, 4, FORMATTER_OPERATION_NOTSUPPORTED, "no RGB block places"},
      {Body::kSSE2RGB, {.chroma = 4}, 5, FORMATTER_OPERATION_NOTSUPPORTED, "no RGB block places"},
  };
  testsupport::Rng rng(2209);
  for (const Refusal& r : refusals) {
    auto f = Make(r.body, r.setup);
    if (r.blockLayout != 0) {
      FormatterInfo_t info;
      info.sourceChromaFormat = r.setup.chroma;
      info.bufferFieldOrder = 1;
      info.colorComponentOrder = r.setup.order;
      info.resolution = 1;
      info.width = kWidth;
      info.height = kHeight;
      info.blockLayout = r.blockLayout;
      ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
    }
    const std::vector<i16> blocks = RandomBlocks(rng, true);
    std::vector<u8> out(8192, kFill);
    MacroblockFormatParams params;
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), out.data(), 0, 2, &params), r.result) << r.what;
    EXPECT_EQ(out, std::vector<u8>(8192, kFill)) << r.what;
  }
  for (Body body : {Body::kPlain, Body::kSSE2, Body::kPlainRGB, Body::kSSE2RGB}) {
    Config s;
    s.chroma = IsRGB(body) ? 4 : 1;
    auto f = Make(body, s);
    std::vector<i16> blocks(1536);
    std::vector<u8> out(8192, kFill);
    MacroblockFormatParams params;
    EXPECT_EQ(f->FormatMacroblocks(nullptr, out.data(), 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), nullptr, 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), out.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), out.data(), 0, 0, &params), FORMATTER_SUCCESSFUL);
    f->initialized = 0;
    EXPECT_EQ(f->FormatMacroblocks(blocks.data(), out.data(), 0, 1, &params), FORMATTER_ERROR_NO_INITIALIZATION);
    EXPECT_EQ(out, std::vector<u8>(8192, kFill));
  }
}

}  // namespace
