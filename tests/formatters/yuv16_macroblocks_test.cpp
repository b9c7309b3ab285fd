// Macroblock writers of the 16-bit and float Y'CbCr families, Y'CbCr and
// RGB-domain blocks: the worked sample values of each writer, plain against
// SSE2 on random blocks in guarded rasters where the two must agree, the
// refused calls, padded last rows and the 2.14 chroma widening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/YUV_16/YUV16Macroblocks.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;

enum class Fam { k10_6, k2_14, kFloat };

std::unique_ptr<CDCTOutputFormatter> Make(Fam f, bool sse2, bool rgb) {
  if (rgb) {
    switch (f) {
      case Fam::k10_6:
        if (sse2) return std::make_unique<COptDCTRGBOutputFormatter_YUV_USHORT_10_6>();
        return std::make_unique<CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6>();
      case Fam::k2_14:
        if (sse2) return std::make_unique<COptDCTRGBOutputFormatter_YUV_USHORT_2_14>();
        return std::make_unique<CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14>();
      case Fam::kFloat:
        if (sse2) return std::make_unique<COptDCTRGBOutputFormatter_YUV_FLOAT>();
        return std::make_unique<CBaseDCTRGBOutputFormatter_YUV_FLOAT>();
    }
  }
  switch (f) {
    case Fam::k10_6:
      if (sse2) return std::make_unique<COptDCTOutputFormatterYUV_USHORT_10_6>();
      return std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_10_6>();
    case Fam::k2_14:
      if (sse2) return std::make_unique<COptDCTOutputFormatterYUV_USHORT_2_14>();
      return std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_2_14>();
    case Fam::kFloat:
      if (sse2) return std::make_unique<COptDCTOutputFormatter_YUV_FLOAT>();
      return std::make_unique<CBaseDCTOutputFormatterYUV_FLOAT>();
  }
  return nullptr;
}

std::size_t Bytes(Fam f) { return f == Fam::kFloat ? 4 : 2; }

constexpr u16 kWidth = 48;   // three macroblocks
constexpr u16 kHeight = 32;  // two field areas of 16 lines
constexpr u32 kPad = 32;     // raster bytes after each row's pixels

struct Config {
  u32 order = 1;       // colorComponentOrder
  u32 fieldOrder = 1;  // bufferFieldOrder
  u32 separateFields = 1;
  u32 resolution = 1;
  u32 layout = 4;
  u32 chroma = 1;
  u16 extraPlaneRows = 0;
  u32 fieldMode = 0;
  u8 sideBySide = 0;
  u32 lastRow = 0;
  u32 rgbMatrix601 = 1;
};

u32 RowBytes(Fam f) { return kWidth * 2 * u32(Bytes(f)) + kPad; }

void Init(CDCTOutputFormatter& fmt, Fam f, const Config& c) {
  FormatterInfo_t info;
  info.sourceChromaFormat = c.chroma;
  info.colorComponentOrder = c.order;
  info.bufferFieldOrder = c.fieldOrder;
  info.separateFields = c.separateFields;
  info.resolution = c.resolution;
  info.blockLayout = c.layout;
  info.extraPlaneRows = c.extraPlaneRows;
  info.width = kWidth;
  info.height = kHeight;
  info.mbColumns = kWidth / 16;
  info.mbRows = kHeight / 16;
  info.rowBytes = RowBytes(f);
  info.colorSpace = 4;
  info.rgbMatrix601 = c.rgbMatrix601;
  ASSERT_EQ(fmt.Init(&info), 0);
}

MacroblockFormatParams Params(const Config& c) {
  MacroblockFormatParams p;
  p.fieldMode = c.fieldMode;
  p.sideBySide = c.sideBySide;
  p.lastMacroblockRow = c.lastRow;
  p.lowBitPlane = 7;
  return p;
}

struct Raster {
  Fam f;
  GuardedBuffer<u8> bytes;
  explicit Raster(Fam fam) : f(fam), bytes(std::size_t(RowBytes(fam)) * kHeight) { bytes.FillBytes(0xC3); }
  u8* data() { return bytes.data(); }
  double At(u32 line, u32 element) const {
    const u8* p = bytes.data() + std::size_t(line) * RowBytes(f) + Bytes(f) * element;
    if (f == Fam::kFloat) {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    u16 w;
    std::memcpy(&w, p, 2);
    return f == Fam::k2_14 ? double(i16(w)) : double(w);
  }
  bool ElementTouched(u32 line, u32 element) const {
    const u8* p = bytes.data() + std::size_t(line) * RowBytes(f) + Bytes(f) * element;
    for (std::size_t i = 0; i < Bytes(f); ++i)
      if (p[i] != 0xC3) return true;
    return false;
  }
  bool LineTouched(u32 line) const {
    const u8* p = bytes.data() + std::size_t(line) * RowBytes(f);
    for (u32 i = 0; i < RowBytes(f); ++i)
      if (p[i] != 0xC3) return true;
    return false;
  }
};

// One macroblock every sample of which is s: the first pair of line 0.
struct Pair {
  double y0, cb, y1, cr;
};
Pair WriteUniform(Fam f, bool sse2, i16 s) {
  auto fmt = Make(f, sse2, false);
  Config c;
  Init(*fmt, f, c);
  std::vector<i16> blocks(512, s);
  Raster r(f);
  MacroblockFormatParams p = Params(c);
  EXPECT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 1, &p), 0);
  return {r.At(0, 0), r.At(0, 1), r.At(0, 2), r.At(0, 3)};
}

// Worked values of each writer, from a uniform macroblock. Negative
// samples are black, never wrapped to white.
TEST(YUV16Macroblocks, SampleValues) {
  struct Case {
    Fam f;
    bool sse2;
    i16 s;
    double luma, chroma;
  };
  const Case cases[] = {
      {Fam::k10_6, false, 16383, 65532, 65532},
      {Fam::k10_6, true, 16383, 65279, 65279},
      {Fam::k10_6, false, 0, 0, 0},
      {Fam::k10_6, true, 0, 256, 256},
      {Fam::k10_6, false, 1024, 4096, 4096},
      {Fam::k10_6, true, 1024, 4096, 4096},
      {Fam::k10_6, false, -1, 0, 0},
      {Fam::k10_6, true, -300, 256, 256},
      {Fam::k2_14, false, 1024, 0, -8192},
      {Fam::k2_14, false, 15040, 16384, 7826},
      {Fam::k2_14, false, 8192, 8379, 0},
      {Fam::k2_14, false, 15360, 16758, 8192},
      {Fam::k2_14, false, 0, -1197, -9362},
      {Fam::k2_14, false, -5, -1197, -9362},
      {Fam::k2_14, true, 0, -1047, -9216},
      {Fam::k2_14, true, 128, -1047, -9216},
      {Fam::k2_14, true, 1024, 0, -8192},
      {Fam::k2_14, true, 15360, 16758, 8192},
      {Fam::kFloat, false, 15040, 0.99999994f, 0.47767860f},
      {Fam::kFloat, false, 1024, 0, -0.5},
      {Fam::kFloat, false, 15360, 1.0228310f, 0.5},
      {Fam::kFloat, true, 15360, 1.0228310f, 0.5},
  };
  for (const Case& c : cases) {
    const Pair p = WriteUniform(c.f, c.sse2, c.s);
    const std::string what = std::to_string(int(c.f)) + (c.sse2 ? " sse2 " : " plain ") + std::to_string(c.s);
    if (c.f == Fam::kFloat) {
      EXPECT_FLOAT_EQ(float(p.y0), float(c.luma)) << what;
      EXPECT_FLOAT_EQ(float(p.cb), float(c.chroma)) << what;
    } else {
      EXPECT_EQ(p.y0, c.luma) << what;
      EXPECT_EQ(p.y1, c.luma) << what;
      EXPECT_EQ(p.cb, c.chroma) << what;
      EXPECT_EQ(p.cr, c.chroma) << what;
    }
  }
  EXPECT_EQ(WriteUniform(Fam::kFloat, false, 15040).y0, 0.99999994f);
}

// Refusals: -1 before the pointers are looked at, -2 with the record
// untouched, and 3 (having written nothing) where a writer cannot write:
// reduced resolution in the SSE2 writers, and in the plain ones where the
// geometry does not decimate (here both fields interleaved); a component
// order other than the two Y'CbCr ones in the SSE2 writers.
TEST(YUV16Macroblocks, RefusedCalls) {
  for (Fam f : {Fam::k10_6, Fam::k2_14, Fam::kFloat})
    for (bool sse2 : {false, true})
      for (bool rgb : {false, true}) {
        const std::string what = std::to_string(int(f)) + (sse2 ? " sse2" : " plain") + (rgb ? " rgb" : "");
        auto fmt = Make(f, sse2, rgb);
        MacroblockFormatParams p;
        p.lowBitPlane = 7;
        EXPECT_EQ(fmt->FormatMacroblocks(nullptr, nullptr, 0, 1, &p), -1) << what;
        Config c;
        c.layout = rgb ? 7 : 4;
        Init(*fmt, f, c);
        std::vector<i16> blocks(768, 4000);
        EXPECT_EQ(fmt->FormatMacroblocks(blocks.data(), nullptr, 0, 1, &p), -2) << what;
        EXPECT_EQ(fmt->FormatMacroblocks(nullptr, reinterpret_cast<u8*>(blocks.data()), 0, 1, &p), -2) << what;
        EXPECT_EQ(p.lowBitPlane, 7) << what;
        EXPECT_EQ(fmt->Reserved(), 0) << what;

        struct Refusal {
          Config c;
          bool plainRefuses;
        };
        Config half = c, order4 = c, chroma420 = c, layout4 = c;
        half.resolution = 2;
        order4.order = 4;
        chroma420.chroma = 256;
        layout4.layout = 4;
        std::vector<Refusal> refusals = {{half, true}, {order4, false}};
        if (rgb) {
          refusals.push_back({chroma420, true});
          refusals.push_back({layout4, true});
        }
        for (const Refusal& x : refusals) {
          Init(*fmt, f, x.c);
          Raster r(f);
          MacroblockFormatParams q = Params(x.c);
          const i32 result = fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 1, &q);
          if (sse2 || x.plainRefuses) {
            EXPECT_EQ(result, 3) << what;
            for (u32 line = 0; line < kHeight; ++line) EXPECT_FALSE(r.LineTouched(line)) << what << " line " << line;
          } else {
            EXPECT_EQ(result, 0) << what;
          }
          EXPECT_TRUE(r.bytes.Intact()) << what;
        }
      }
}

// The plain writers at half and quarter size: a geometry that decimates
// (one field alone, its lines in their own rows of the buffer, or
// field-coded blocks) writes every element of the reduced macroblocks and
// nothing else; the others would write full-size macroblocks over the next
// one and past the reduced raster: refused, nothing written.
TEST(YUV16Macroblocks, ReducedSizesOnlyWhereTheGeometryDecimates) {
  struct Case {
    u32 fieldOrder, separateFields, fieldMode;
    bool fits;
  };
  const Case cases[] = {{1, 1, 0, false},  {4, 1, 0, false},  {8, 1, 0, false}, {16, 1, 0, true}, {32, 1, 0, true},
                        {16, 0, 0, false}, {32, 0, 0, false}, {16, 0, 1, true}, {32, 1, 1, true}, {4, 1, 1, false}};
  for (bool rgb : {false, true})
    for (Fam f : {Fam::k10_6, Fam::k2_14, Fam::kFloat})
      for (u32 res : {2u, 4u})
        for (const Case& k : cases) {
          const std::string what = std::to_string(int(f)) + (rgb ? " rgb" : "") + " res " + std::to_string(res) +
                                   " fieldOrder " + std::to_string(k.fieldOrder) + " sep " +
                                   std::to_string(k.separateFields) + " field " + std::to_string(k.fieldMode);
          auto fmt = Make(f, false, rgb);
          Config c;
          c.resolution = res;
          c.fieldOrder = k.fieldOrder;
          c.separateFields = k.separateFields;
          c.fieldMode = k.fieldMode;
          c.layout = rgb ? 7 : 4;
          Init(*fmt, f, c);
          std::vector<i16> blocks(2 * 768, 5000);
          Raster r(f);
          MacroblockFormatParams p = Params(c);
          ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 2, &p),
                    k.fits ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED)
              << what;
          EXPECT_TRUE(r.bytes.Intact()) << what;
          // Two macroblocks of 16 / res pixels (two elements each) square.
          const u32 lines = 16 / res, elements = 2 * 2 * (16 / res);
          for (u32 line = 0; line < kHeight; ++line)
            for (u32 e = 0; e < kWidth * 2u; ++e)
              ASSERT_EQ(r.ElementTouched(line, e), k.fits && line < lines && e < elements)
                  << what << " line " << line << " element " << e;
        }
}

// Plain and SSE2 agree on samples the SSE2 clamp leaves alone, for every
// placement both define the same way, and neither writes outside the
// macroblocks' lines. With half-rate chroma the 2.14 writers widen the same
// rows, the SSE2 one's means rounded up: its chroma is the plain one or one
// 8-bit step (73.1 in 2.14) above.
TEST(YUV16Macroblocks, PlainMatchesSSE2) {
  testsupport::Rng rng(20);
  struct Layout {
    u32 fieldOrder, fieldMode;
    u8 sideBySide;
    bool floatToo;   // the SSE2 float writer ignores field and side-by-side placement
    u32 chroma = 1;  // half-rate codes 32 and 8: the 2.14 Y'CbCr writers only
  };
  const Layout layouts[] = {{1, 0, 0, true},  {1, 1, 0, false}, {4, 0, 0, true},      {8, 1, 0, false},
                            {4, 1, 0, false}, {1, 0, 1, false}, {1, 0, 0, false, 32}, {1, 1, 0, false, 8}};
  for (bool rgb : {false, true})
    for (Fam f : {Fam::k10_6, Fam::k2_14, Fam::kFloat})
      for (const Layout& l : layouts)
        for (u32 order : {1u, 2u}) {
          if (!l.floatToo && f == Fam::kFloat) continue;
          const bool widened = l.chroma != 1;
          if (widened && (rgb || f != Fam::k2_14)) continue;
          Config c;
          c.chroma = l.chroma;
          c.order = order;
          c.fieldOrder = l.fieldOrder;
          c.fieldMode = l.fieldMode;
          c.sideBySide = l.sideBySide;
          c.layout = rgb ? 7 : 4;
          const u32 count = l.sideBySide ? 1 : 3;
          const std::size_t samples = std::size_t(count) * (rgb ? 768 : 512);
          // RGB: studio-range pixels equal in pairs, so the SSE2 first-pixel
          // chroma is the plain mean (2.14: within the step the SSE2 writer
          // loses by halving); Y'CbCr: 128..16319, where the SSE2 clamps are
          // idle; float: anything.
          std::vector<i16> blocks(samples);
          for (std::size_t i = 0; i < samples; ++i) {
            if (rgb)
              blocks[i] = static_cast<i16>(i % 2 ? blocks[i - 1] : 64 * rng.Uniform(16, 235));
            else
              blocks[i] = static_cast<i16>(f == Fam::kFloat ? rng.Uniform(0, 16383) : rng.Uniform(128, 16319));
          }
          Raster plain(f), sse2(f);
          for (bool simd : {false, true}) {
            auto fmt = Make(f, simd, rgb);
            Init(*fmt, f, c);
            MacroblockFormatParams p = Params(c);
            const std::vector<i16> before = blocks;
            ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), (simd ? sse2 : plain).data(), 0, count, &p), 0);
            EXPECT_EQ(blocks, before) << "the caller's blocks changed";
            EXPECT_EQ(p.lowBitPlane, 0);
          }
          const std::string what = std::to_string(int(f)) + (rgb ? " rgb" : "") + " fieldOrder " +
                                   std::to_string(l.fieldOrder) + " field " + std::to_string(l.fieldMode) + " sbs " +
                                   std::to_string(l.sideBySide) + " order " + std::to_string(order) + " chroma " +
                                   std::to_string(l.chroma);
          EXPECT_TRUE(plain.bytes.Intact()) << what;
          EXPECT_TRUE(sse2.bytes.Intact()) << what;
          u32 lines = 0;
          for (u32 line = 0; line < kHeight; ++line) lines += plain.LineTouched(line);
          EXPECT_EQ(lines, l.sideBySide ? 8u : 16u) << what;
          for (u32 line = 0; line < kHeight; ++line)
            for (u32 e = 0; e < kWidth * 2u; ++e) {
              const bool chroma = (e % 2 == 1) == (order == 1);
              if (widened && chroma) {
                ASSERT_GE(sse2.At(line, e) - plain.At(line, e), 0) << what << " line " << line << " element " << e;
                ASSERT_LE(sse2.At(line, e) - plain.At(line, e), 74) << what << " line " << line << " element " << e;
                continue;
              }
              ASSERT_NEAR(plain.At(line, e), sse2.At(line, e), rgb && f == Fam::k2_14 ? 1 : 0)
                  << what << " line " << line << " element " << e;
            }
        }
}

// SSE2 10_6 and 2.14 writers, field-coded side-by-side macroblock in an
// interleaved buffer: block rows 4 to 7 of each band go to the lines of
// rows 0 to 3, 16 pixels (32 elements) to the right; the upper blocks on
// the even lines, the lower ones on the odd lines. Each luma sample names
// its block, row and column.
TEST(YUV16Macroblocks, SSE2FieldCodedSideBySideFolds) {
  auto sample = [](u32 role, u32 row, u32 col) { return static_cast<i16>(128 + 64 * (8 * role + row) + col); };
  for (Fam f : {Fam::k10_6, Fam::k2_14}) {
    auto fmt = Make(f, true, false);
    Config c;
    c.fieldMode = 1;
    c.sideBySide = 1;
    Init(*fmt, f, c);
    std::vector<i16> blocks(512, 8192);
    for (u32 role = 0; role < 4; ++role)
      for (u32 i = 0; i < 64; ++i) blocks[8 * fmt->blockOrder[role] + i] = sample(role, i / 8, i % 8);
    Raster r(f);
    MacroblockFormatParams p = Params(c);
    ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 1, &p), 0);
    EXPECT_TRUE(r.bytes.Intact());
    // The SSE2 mappings of a luma sample s (128..16319).
    auto luma = [&](i16 s) { return f == Fam::k10_6 ? 4.0 * s : std::floor((2.0 * 1197 * 2 * s - 4900743) / 4096); };
    for (u32 lower = 0; lower < 2; ++lower)
      for (u32 row = 0; row < 8; ++row)
        for (u32 x = 0; x < 16; ++x) {
          const u32 role = 2 * lower + x / 8, line = 2 * (row % 4) + lower, e = 32 * (row / 4) + 2 * x;
          ASSERT_EQ(r.At(line, e), luma(sample(role, row, x % 8)))
              << int(f) << (lower ? " lower" : " upper") << " row " << row << " pixel " << x;
        }
    for (u32 line = 8; line < kHeight; ++line) EXPECT_FALSE(r.LineTouched(line)) << int(f) << " line " << line;
  }
}

// Lines written per macroblock: a padded last row writes only the
// picture's lines, padding past the macroblock writes none, and a layout
// without lower blocks writes the upper 8.
TEST(YUV16Macroblocks, PaddedRowsAndShortLayouts) {
  struct Case {
    u32 lastRow;
    u16 extra;
    u32 layout;
    u32 lines;
  };
  const Case cases[] = {{1, 12, 4, 4}, {1, 0, 4, 16}, {0, 12, 4, 16}, {1, 5, 4, 11}, {1, 300, 4, 0}, {0, 0, 8, 8}};
  for (Fam f : {Fam::k10_6, Fam::k2_14, Fam::kFloat})
    for (bool sse2 : {false, true})
      for (const Case& k : cases) {
        auto fmt = Make(f, sse2, false);
        Config c;
        c.lastRow = k.lastRow;
        c.extraPlaneRows = k.extra;
        c.layout = k.layout;
        Init(*fmt, f, c);
        std::vector<i16> blocks(2 * 512, 5000);
        Raster r(f);
        MacroblockFormatParams p = Params(c);
        ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 2, &p), 0);
        u32 lines = 0;
        for (u32 line = 0; line < kHeight; ++line) lines += r.LineTouched(line);
        EXPECT_EQ(lines, k.lines) << int(f) << (sse2 ? " sse2" : " plain") << " extra " << k.extra;
        EXPECT_TRUE(r.bytes.Intact());
      }
}

// The plain writers place the components by order: 2 is Cb first, any
// other value Y0 first.
TEST(YUV16Macroblocks, PlainComponentOrder) {
  for (u32 order : {1u, 2u, 4u}) {
    auto fmt = Make(Fam::k10_6, false, false);
    Config c;
    c.order = order;
    Init(*fmt, Fam::k10_6, c);
    std::vector<i16> blocks(512, 100);
    for (int i = 256; i < 512; ++i) blocks[i] = 200;  // chroma
    Raster r(Fam::k10_6);
    MacroblockFormatParams p = Params(c);
    ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 1, &p), 0);
    const bool cbFirst = order == 2;
    EXPECT_EQ(r.At(0, 0), cbFirst ? 800 : 400) << order;
    EXPECT_EQ(r.At(0, 1), cbFirst ? 400 : 800) << order;
  }
}

// The 2.14 chroma widening. Half-width chroma, full resolution: a row
// 0, 128, ..., 896 becomes 0, 64, ..., 448 in its block and 512 ... 896,
// 896 in the lower one (with the halves widened apart the eighth value is
// 384). Every macroblock of the call is widened, only inside its own 512
// samples, on a copy: the caller's blocks are unchanged.
TEST(YUV16Macroblocks, ChromaWidening2_14) {
  auto fmt = Make(Fam::k2_14, false, false);
  Config c;
  c.chroma = 32;
  Init(*fmt, Fam::k2_14, c);
  for (u32 apart : {0u, 1u}) {
    const u32 count = 2;
    GuardedBuffer<i16> blocks(512 * count);
    for (u32 m = 0; m < count; ++m)
      for (int i = 0; i < 512; ++i) blocks[512 * m + i] = static_cast<i16>(128 * (i % 8));
    MacroblockFormatParams p = Params(c);
    p.separateChromaHalves = apart;
    ASSERT_EQ(yuv16::WidenChroma2_14(*fmt, p, blocks.data(), count, false), 0);
    EXPECT_TRUE(blocks.Intact());
    const i16 own[8] = {0, 64, 128, 192, 256, 320, 384, static_cast<i16>(apart ? 384 : 448)};
    const i16 next[8] = {512, 576, 640, 704, 768, 832, 896, 896};
    for (u32 m = 0; m < count; ++m)
      for (int role : {4, 6}) {
        const i16* top = blocks.data() + 512 * m + 8 * fmt->blockOrder[role];
        const i16* bottom = blocks.data() + 512 * m + 8 * fmt->blockOrder[role + 1];
        for (int row = 0; row < 8; ++row)
          for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(top[8 * row + i], own[i]) << "mb " << m << " role " << role << " row " << row;
            ASSERT_EQ(bottom[8 * row + i], next[i]) << "mb " << m << " role " << role << " row " << row;
          }
        EXPECT_EQ(blocks[512 * m + 1], 128) << "luma changed";
      }
    // Through FormatMacroblocks: the second macroblock's chroma is widened
    // too, and the blocks handed in stay as they were.
    std::vector<i16> in(512 * count);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<i16>(128 * (i % 8));
    const std::vector<i16> before = in;
    Raster r(Fam::k2_14);
    MacroblockFormatParams q = Params(c);
    q.separateChromaHalves = apart;
    ASSERT_EQ(fmt->FormatMacroblocks(in.data(), r.data(), 0, count, &q), 0);
    EXPECT_EQ(in, before);
    // Second macroblock, pair 1 of line 0: Cb from the widened row, 64.
    EXPECT_EQ(r.At(0, 32 + 4 + 1), -9289);
  }
  // Layouts that do not give the chroma roles blocks of their own are refused.
  Config shortLayout = c;
  shortLayout.layout = 8;
  Init(*fmt, Fam::k2_14, shortLayout);
  std::vector<i16> blocks(512, 0);
  MacroblockFormatParams p = Params(shortLayout);
  EXPECT_EQ(yuv16::WidenChroma2_14(*fmt, p, blocks.data(), 1, false), 3);
}

// RGB-domain pixels: worked values and the chroma of a pair (plain: the
// mean of its pixels; SSE2: the first pixel's).
TEST(YUV16Macroblocks, RGBDomainValues) {
  struct Case {
    Fam f;
    bool sse2;
    i16 r, g, b;
    double y, cb, cr;
    u32 rgbMatrix601 = 1;
  };
  const Case cases[] = {
      {Fam::k10_6, false, 0, 0, 16383, 7472, 65535, 27316},
      {Fam::k10_6, true, 0, 0, 16383, 7472, 65279, 27316},
      {Fam::k10_6, false, 0, 0, 0, 0, 32768, 32768},
      {Fam::k10_6, true, 0, 0, 0, 256, 32768, 32768},
      {Fam::k10_6, false, 5000, 5000, 5000, 20000, 32768, 32768},
      {Fam::k2_14, false, 5000, 5000, 5000, 4648, 0, 0},
      {Fam::k2_14, true, 5000, 5000, 5000, 4648, 0, 0},
      {Fam::kFloat, false, 5000, 5000, 5000, 0.28367579f, 0, 0},
      {Fam::kFloat, true, 5000, 5000, 5000, 0.28367579f, 0, 0},
      // BT.709: (3483 R + 11718 G + 1183 B + 8192) >> 14 and so on.
      {Fam::k10_6, false, 4000, 3000, 9000, 14583, 44573, 33689, 0},
      {Fam::k10_6, true, 4000, 3000, 9000, 14583, 44573, 33689, 0},
  };
  for (const Case& k : cases) {
    auto fmt = Make(k.f, k.sse2, true);
    Config c;
    c.layout = 7;
    c.rgbMatrix601 = k.rgbMatrix601;
    Init(*fmt, k.f, c);
    std::vector<i16> blocks(768);
    for (int comp = 0; comp < 3; ++comp)
      for (int role = 0; role < 4; ++role)
        for (int i = 0; i < 64; ++i)
          blocks[8 * fmt->blockOrder[8 + 4 * comp + role] + i] = comp == 0 ? k.r : comp == 1 ? k.g : k.b;
    Raster r(k.f);
    MacroblockFormatParams p = Params(c);
    ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 1, &p), 0);
    const std::string what = std::to_string(int(k.f)) + (k.sse2 ? " sse2" : " plain");
    EXPECT_NEAR(r.At(15, 28), k.y, 1e-6) << what;
    EXPECT_NEAR(r.At(15, 29), k.cb, 1e-6) << what;
    EXPECT_NEAR(r.At(15, 30), k.y, 1e-6) << what;
    EXPECT_NEAR(r.At(15, 31), k.cr, 1e-6) << what;
  }
  // A pair of a black and a blue pixel.
  for (bool sse2 : {false, true}) {
    auto fmt = Make(Fam::k10_6, sse2, true);
    Config c;
    c.layout = 7;
    Init(*fmt, Fam::k10_6, c);
    std::vector<i16> blocks(768, 0);
    blocks[8 * fmt->blockOrder[16] + 1] = 16383;  // B' of pixel 1
    Raster r(Fam::k10_6);
    MacroblockFormatParams p = Params(c);
    ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), r.data(), 0, 1, &p), 0);
    EXPECT_EQ(r.At(0, 1), sse2 ? 32768 : (32768 + 65535) / 2);
  }
}

// The 10-bit-input classes keep their base class's block writers, colour
// step included: the same blocks give the same raster.
TEST(YUV16Macroblocks, TenBitInClassesConvertLikeTheirBase) {
  struct Pair {
    std::unique_ptr<CDCTOutputFormatter> base, tenBit;
    Fam f;
  };
  Pair pairs[] = {
      {std::make_unique<COptDCTOutputFormatterYUV_USHORT_10_6>(),
       std::make_unique<COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn>(), Fam::k10_6},
      {std::make_unique<COptDCTOutputFormatterYUV_USHORT_2_14>(),
       std::make_unique<COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn>(), Fam::k2_14},
  };
  testsupport::Rng rng(106);
  std::vector<i16> blocks(512);
  for (i16& s : blocks) s = static_cast<i16>(rng.Uniform(1024, 15000));
  for (Pair& p : pairs) {
    Raster a(p.f), b(p.f);
    for (CDCTOutputFormatter* fmt : {p.base.get(), p.tenBit.get()}) {
      FormatterInfo_t info;
      info.sourceChromaFormat = 1;
      info.colorComponentOrder = 1;
      info.bufferFieldOrder = 1;
      info.resolution = 1;
      info.blockLayout = 4;
      info.width = kWidth;
      info.height = kHeight;
      info.rowBytes = RowBytes(p.f);
      info.convert601709 = 1;
      info.colorSpace = 8;
      ASSERT_EQ(fmt->Init(&info), 0);
      MacroblockFormatParams q;
      ASSERT_EQ(fmt->FormatMacroblocks(blocks.data(), (fmt == p.base.get() ? a : b).data(), 0, 1, &q), 0);
    }
    EXPECT_EQ(a.bytes.ToVector(), b.bytes.ToVector()) << int(p.f);
  }
}

}  // namespace
