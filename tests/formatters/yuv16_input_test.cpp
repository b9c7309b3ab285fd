// Input readers of the 16-bit and float Y'CbCr families: the worked sample
// values of each class, pictures written by the family's output formatter
// read back into blocks and planes, where the blocks of each layout and the
// rows of each field order come from, padded macroblock rows in buffers
// sized by their layout, the byte planes, plain against SSE2, and the
// refused calls. Blocks and planes are guarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

enum class Fam { k10_6, k2_14, kFloat };

struct Kind {
  Fam fam;
  bool sse2;
  const char* name;
};

const Kind kKinds[] = {
    {Fam::k10_6, false, "plain 10_6"}, {Fam::k10_6, true, "sse2 10_6"},     {Fam::k2_14, false, "plain 2_14"},
    {Fam::k2_14, true, "sse2 2_14"},   {Fam::kFloat, false, "plain float"}, {Fam::kFloat, true, "sse2 float"},
};

std::unique_ptr<CDCTInputFormatter> Make(const Kind& k) {
  switch (k.fam) {
    case Fam::k10_6:
      if (k.sse2) return std::make_unique<COptDCTInputFormatter_YUV_USHORT_10_6>();
      return std::make_unique<CBaseDCTInputFormatter_YUV_USHORT_10_6>();
    case Fam::k2_14:
      if (k.sse2) return std::make_unique<COptInputFormatter_YUV_USHORT_2_14>();
      return std::make_unique<CBaseInputFormatterYUV_Short_2_14>();
    case Fam::kFloat:
      if (k.sse2) return std::make_unique<COptDCTInputFormatter_YUV_FLOAT>();
      return std::make_unique<CBaseDCTInputFormatter_YUV_FLOAT>();
  }
  return nullptr;
}

std::size_t ElementBytes(Fam f) { return f == Fam::kFloat ? 4 : 2; }

struct Desc {
  u32 width = 32, height = 32;
  u32 chroma = 1;
  u32 order = 1;       // colorComponentOrder
  u32 fieldOrder = 1;  // bufferFieldOrder
  u32 separateFields = 1;
  u8 bitDepth = 8;
  u16 lumaMin = 0, lumaMax = 255, chromaMin = 0, chromaMax = 255;
  u32 layout = 4;
  u16 extra = 0;
  u32 sampleSize = 2;
  u32 half = 0;
  u32 fieldGap = 0;
  u32 inRowBytes = 0;
};

FormatterInfo_t InfoOf(const Desc& s) {
  FormatterInfo_t info;
  info.sourceChromaFormat = s.chroma;
  info.colorComponentOrder = s.order;
  info.bufferFieldOrder = s.fieldOrder;
  info.separateFields = s.separateFields;
  info.bitDepth = s.bitDepth;
  info.lumaMin = s.lumaMin, info.lumaMax = s.lumaMax, info.chromaMin = s.chromaMin, info.chromaMax = s.chromaMax;
  info.blockLayout = s.layout;
  info.extraPlaneRows = s.extra;
  info.sampleSizeCode = s.sampleSize;
  info.halfHeightPlanes = s.half;
  info.fieldGap = s.fieldGap;
  info.inRowBytes = s.inRowBytes;
  info.width = static_cast<u16>(s.width);
  info.height = static_cast<u16>(s.height);
  info.resolution = 1;
  info.colorSpace = 4;
  return info;
}

std::unique_ptr<CDCTInputFormatter> Ready(const Kind& k, const Desc& s) {
  auto f = Make(k);
  const FormatterInfo_t info = InfoOf(s);
  EXPECT_EQ(f->Configure(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// A tightly packed raster of the family (fields as the setup stores them:
// `rows` physical rows, then fieldGap bytes are not used by these tests).
struct Raster {
  Fam fam;
  u32 width, rows, order;
  std::vector<u8> bytes;
  Raster(Fam f, u32 w, u32 r, u32 o)
      : fam(f), width(w), rows(r), order(o), bytes(std::size_t(w) * r * 2 * ElementBytes(f)) {}
  std::size_t RowBytes() const { return std::size_t(width) * 2 * ElementBytes(fam); }
  // Element e of a row: words for the 16-bit formats, floats otherwise.
  void Set(u32 row, std::size_t e, double v) {
    u8* p = bytes.data() + row * RowBytes() + e * ElementBytes(fam);
    if (fam == Fam::kFloat) {
      const float x = static_cast<float>(v);
      std::memcpy(p, &x, 4);
    } else {
      const u16 w = static_cast<u16>(static_cast<i32>(v));
      std::memcpy(p, &w, 2);
    }
  }
  std::size_t LumaElement(u32 x) const { return 4 * std::size_t(x / 2) + (order == 2 ? 1 : 0) + 2 * (x & 1); }
  std::size_t CbElement(u32 q) const { return 4 * std::size_t(q) + (order == 2 ? 0 : 1); }
  std::size_t CrElement(u32 q) const { return 4 * std::size_t(q) + (order == 2 ? 2 : 3); }
  void SetLuma(u32 row, u32 x, double v) { Set(row, LumaElement(x), v); }
  void SetCb(u32 row, u32 q, double v) { Set(row, CbElement(q), v); }
  void SetCr(u32 row, u32 q, double v) { Set(row, CrElement(q), v); }
  void FillAll(double luma, double cb, double cr) {
    for (u32 r = 0; r < rows; ++r)
      for (u32 q = 0; q < width / 2; ++q)
        SetLuma(r, 2 * q, luma), SetLuma(r, 2 * q + 1, luma), SetCb(r, q, cb), SetCr(r, q, cr);
  }
};

// 10_6 words whose 10-bit value names the raster row and the column inside
// a run of `span` pixels (chroma: pairs): row * span + column % span, below
// 512; Cr adds 512. At bitDepth 10 a block or plane sample is that value
// - 512 (Cr: the value itself).
constexpr u32 Code(u32 row, u32 col, u32 span = 16) { return row * span + col % span; }
Raster CodedRaster(u32 width, u32 rows, u32 span = 16) {
  Raster r(Fam::k10_6, width, rows, 1);
  for (u32 y = 0; y < rows; ++y) {
    for (u32 x = 0; x < width; ++x) r.SetLuma(y, x, Code(y, x, span) << 6);
    for (u32 q = 0; q < width / 2; ++q)
      r.SetCb(y, q, Code(y, q, span) << 6), r.SetCr(y, q, (512 + Code(y, q, span)) << 6);
  }
  return r;
}

struct Params {
  u32 pad = 0, reserved = 0, noShift = 0, stacked = 0;
  const u32* get() const { return &pad; }
};

// Blocks of one macroblock; stride samples each.
struct Blocks {
  GuardedBuffer<i16> buf;
  std::size_t stride;
  Blocks(u32 count, std::size_t s, i16 fill = 0x5555) : buf(count * s), stride(s) { buf.Fill(fill); }
  const i16* Block(u32 m, u32 entryTimes8) const { return buf.data() + m * stride + entryTimes8 * 8; }
};

// ---------------------------------------------------------------------------
// Sample values.

struct ValueCase {
  Fam fam;
  int sse2;  // -1: both classes
  double luma, chroma;
  u8 bitDepth;
  u32 noShift;
  u16 lumaMin, lumaMax, chromaMin, chromaMax;
  i16 wantLuma, wantChroma;
};

TEST(Yuv16Input, SampleValuesOfEachClass) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ValueCase cases[] = {
      // 10_6 words: 0xFF00 is 255 (stored 127), 0x1000 is 16 (-112).
      {Fam::k10_6, -1, 0xFF00, 0x8000, 8, 0, 0, 255, 0, 255, 127, 0},
      {Fam::k10_6, -1, 0x1000, 0x1000, 8, 0, 0, 255, 0, 255, -112, -112},
      // The 10_6 classes always shift, whatever noLevelShift says.
      {Fam::k10_6, -1, 0x1000, 0x8000, 8, 2, 0, 255, 0, 255, -112, 0},
      // 10 bits: V >> 6 and level 512 in both classes.
      {Fam::k10_6, -1, 0xFFC0, 0x1000, 10, 0, 0, 1023, 0, 1023, 511, -448},
      // bitDepth 9: plain rounds to 9 bits (level 256); SSE2 treats it as 8.
      {Fam::k10_6, 0, 0x1000, 0x8000, 9, 0, 0, 511, 0, 511, 32 - 256, 0},
      {Fam::k10_6, 1, 0x1000, 0x8000, 9, 0, 0, 511, 0, 511, -112, 0},
      // Clamp bounds; a minimum above its maximum: plain takes the minimum,
      // SSE2 the maximum.
      {Fam::k10_6, -1, 0xFF00, 0x0000, 8, 0, 16, 235, 16, 240, 235 - 128, 16 - 128},
      {Fam::k10_6, 0, 0x3200, 0x3200, 8, 0, 200, 100, 200, 100, 200 - 128, 200 - 128},
      {Fam::k10_6, 1, 0x3200, 0x3200, 8, 0, 200, 100, 200, 100, 100 - 128, 100 - 128},
      // 2.14: luma 0 and 16384 give 16 and 235, chroma -8192, 0, 8192 give
      // 16, 128 and 240; noLevelShift (any non-zero value) keeps the level.
      {Fam::k2_14, -1, 0, -8192, 8, 0, 0, 255, 0, 255, -112, -112},
      {Fam::k2_14, -1, 16384, 0, 8, 0, 0, 255, 0, 255, 107, 0},
      {Fam::k2_14, -1, 16384, 8192, 8, 2, 0, 255, 0, 255, 235, 240},
      // Chroma at the edges of 10-bit steps: 9 is V 32800, which plain
      // rounds to 513 and SSE2 truncates to 512; 73 is V 33024, 516 in both.
      {Fam::k2_14, 0, 0, 9, 10, 0, 0, 1023, 0, 1023, -448, 1},
      {Fam::k2_14, 1, 0, 9, 10, 0, 0, 1023, 0, 1023, -448, 0},
      {Fam::k2_14, -1, 0, 73, 10, 0, 0, 1023, 0, 1023, -448, 4},
      // Words past white and black clamp; they never wrap.
      {Fam::k2_14, -1, 32767, 32767, 8, 0, 0, 255, 0, 255, 127, 127},
      {Fam::k2_14, -1, -32768, -32768, 8, 0, 0, 255, 0, 255, -128, -128},
      // Float: 0.0 and 1.0 give 16 and 235, chroma -0.5, 0, 0.5 give 16,
      // 128, 240; far outside and NaN clamp.
      {Fam::kFloat, -1, 0.0, -0.5, 8, 0, 0, 255, 0, 255, -112, -112},
      {Fam::kFloat, -1, 1.0, 0.5, 8, 0, 0, 255, 0, 255, 107, 112},
      {Fam::kFloat, -1, 0.5, 0.0, 8, 0, 0, 255, 0, 255, 126 - 128, 0},
      {Fam::kFloat, -1, 1e9, -1e9, 8, 0, 0, 255, 0, 255, 127, -128},
      {Fam::kFloat, -1, nan, nan, 8, 0, 0, 255, 0, 255, -128, -128},
      // Float to V: plain truncates (8159.75 gives 8159, 10 bits 127), SSE2
      // rounds to nearest (8191.75 gives 8192, 10 bits 128).
      {Fam::kFloat, 0, 4063.25 / 56064, 0, 10, 0, 0, 1023, 0, 1023, 127 - 512, 0},
      {Fam::kFloat, 1, 4095.25 / 56064, 0, 10, 0, 0, 1023, 0, 1023, 128 - 512, 0},
  };
  for (const ValueCase& c : cases) {
    for (const Kind& k : kKinds) {
      if (k.fam != c.fam || (c.sse2 >= 0 && k.sse2 != (c.sse2 == 1))) continue;
      for (u32 order : {1u, 2u}) {
        SCOPED_TRACE(std::string(k.name) + " luma " + std::to_string(c.luma) + " order " + std::to_string(order));
        Desc s;
        s.width = 16, s.height = 16, s.order = order, s.bitDepth = c.bitDepth;
        s.lumaMin = c.lumaMin, s.lumaMax = c.lumaMax, s.chromaMin = c.chromaMin, s.chromaMax = c.chromaMax;
        auto f = Ready(k, s);
        Raster r(k.fam, 16, 16, order);
        r.FillAll(c.luma, c.chroma, c.chroma);
        Blocks b(1, 512);
        Params p;
        p.noShift = c.noShift;
        ASSERT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 1, p.get()), FORMATTER_SUCCESSFUL);
        EXPECT_EQ(b.buf[0], c.wantLuma);
        EXPECT_EQ(b.buf[255], c.wantLuma);       // role 3, last sample
        EXPECT_EQ(b.buf[511], c.wantChroma);     // role 7, last sample
        EXPECT_EQ(b.buf[4 * 64], c.wantChroma);  // Cb, role 4
        EXPECT_EQ(b.buf[6 * 64], c.wantChroma);  // Cr, role 6
        EXPECT_TRUE(GuardsIntact(b.buf));
      }
    }
  }
}

// The line readers reduce 16-bit values (plain: rounded to any depth up to
// 16); the sum with the rounding addend never wraps a top code to black.
TEST(Yuv16Input, LineValuesRoundFromSixteenBits) {
  struct Case {
    bool sse2;
    u16 word;
    u8 bitDepth;
    u16 max;
    i16 want;
  } cases[] = {
      {false, 0xFFFF, 8, 255, 127},
      {true, 0xFFFF, 8, 255, 127},
      {false, 0x1000 + 0x20, 10, 1023, 65 - 512},
      {true, 0x1000 + 0x20, 10, 1023, 64 - 512},
      {false, 0xABCD, 16, 65535, i16(0xABCD - 32768)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.word) + (c.sse2 ? " sse2" : " plain"));
    Desc s;
    s.width = 16, s.height = 2, s.bitDepth = c.bitDepth, s.lumaMax = c.max, s.chromaMax = c.max;
    auto f = Ready({Fam::k10_6, c.sse2, ""}, s);
    Raster r(Fam::k10_6, 16, 2, 1);
    r.FillAll(c.word, c.word, c.word);
    GuardedBuffer<i16> planes(16 * 2 * 2);
    Params p;
    ASSERT_EQ(f->ReadLines(r.bytes.data(), reinterpret_cast<u8*>(planes.data()), 0, 2, p.get()), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(planes[0], c.want);
    EXPECT_EQ(planes[31], c.want);
    EXPECT_EQ(planes[32], c.want);  // Cb plane
    EXPECT_TRUE(GuardsIntact(planes));
  }
}

// ---------------------------------------------------------------------------
// Pictures written by the family's output formatter, read back.

// A 4:2:2 frame store (luma lines, then interleaved Cb,Cr lines) formatted
// band by band as interleaved fields, the engine's way.
std::vector<u8> FormatStore(Fam fam, const std::vector<u8>& store, u32 width, u32 height) {
  std::unique_ptr<CDCTOutputFormatter> out;
  switch (fam) {
    case Fam::k10_6: out = std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_10_6>(); break;
    case Fam::k2_14: out = std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_2_14>(); break;
    case Fam::kFloat: out = std::make_unique<CBaseDCTOutputFormatterYUV_FLOAT>(); break;
  }
  FormatterInfo_t info;
  info.sourceChromaFormat = 1;
  info.colorComponentOrder = 1;
  info.resolution = 1;
  info.width = static_cast<u16>(width);
  info.height = static_cast<u16>(height);
  info.mbColumns = static_cast<u16>(width / 16);
  info.mbRows = static_cast<u16>(height / 16);
  const u32 rowBytes = width * 2 * static_cast<u32>(ElementBytes(fam));
  info.rowBytes = rowBytes;
  info.blockLayout = 4;
  info.colorSpace = 4;
  EXPECT_EQ(out->Init(&info), FORMATTER_SUCCESSFUL);
  std::vector<u8> raster(std::size_t(rowBytes) * height);
  for (u32 band = 0; band < height / 16; ++band) {
    FormatterRowInfo_t ri;
    ri.lineStep = 2;
    ri.firstBand = band == 0;
    ri.lastBand = band == height / 16 - 1;
    for (u32 field = 0; field < 2; ++field) {
      ri.field = field;
      const std::size_t line = band * 16 + field;
      EXPECT_EQ(out->FormatFrameStoreRows(store.data() + line * width, store.data() + (height + line) * width,
                                          raster.data() + line * rowBytes, 0, 8, &ri),
                FORMATTER_SUCCESSFUL);
    }
  }
  return raster;
}

TEST(Yuv16Input, WrittenPicturesReadBackExactly) {
  constexpr u32 kW = 48, kH = 32;
  testsupport::Rng rng(7);
  const std::vector<u8> store = rng.Bytes(std::size_t(kW) * kH * 2);
  auto Y = [&](u32 row, u32 x) { return i32(store[std::size_t(row) * kW + x]); };
  auto C = [&](u32 row, u32 q, int cr) { return i32(store[std::size_t(kH + row) * kW + 2 * q + cr]); };
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::vector<u8> raster = FormatStore(k.fam, store, kW, kH);
    Desc s;
    s.width = kW, s.height = kH;
    auto f = Ready(k, s);
    Params p;
    // Blocks: three macroblocks of each macroblock row, level-shifted.
    for (u32 mbRow = 0; mbRow < kH / 16; ++mbRow) {
      Blocks b(kW / 16, 512);
      const u8* src = raster.data() + std::size_t(mbRow) * 16 * kW * 2 * ElementBytes(k.fam);
      ASSERT_EQ(f->ReadMacroblocks(src, b.buf.data(), 0, kW / 16, p.get()), FORMATTER_SUCCESSFUL);
      u32 bad = 0;
      for (u32 m = 0; m < kW / 16; ++m) {
        for (u32 r = 0; r < 8; ++r) {
          for (u32 c = 0; c < 8; ++c) {
            for (u32 role = 0; role < 4; ++role) {
              const u32 row = mbRow * 16 + r + 8 * (role / 2), x = 16 * m + 8 * (role % 2) + c;
              bad += b.Block(m, 8 * role)[8 * r + c] != Y(row, x) - 128;
            }
            for (u32 role = 4; role < 8; ++role) {
              const u32 row = mbRow * 16 + r + 8 * (role & 1);
              bad += b.Block(m, 8 * role)[8 * r + c] != C(row, 8 * m + c, role >= 6) - 128;
            }
          }
        }
      }
      EXPECT_EQ(bad, 0u) << "macroblock row " << mbRow;
      EXPECT_TRUE(GuardsIntact(b.buf));
    }
    // 16-bit planes without the level shift hold the store itself.
    GuardedBuffer<i16> planes(std::size_t(kW) * kH * 2);
    p.noShift = 1;
    ASSERT_EQ(f->ReadLines(raster.data(), reinterpret_cast<u8*>(planes.data()), 0, kH, p.get()), FORMATTER_SUCCESSFUL);
    u32 bad = 0;
    for (u32 row = 0; row < kH; ++row) {
      for (u32 x = 0; x < kW; ++x) bad += planes[row * kW + x] != Y(row, x);
      for (u32 q = 0; q < kW / 2; ++q) {
        bad += planes[kW * kH + row * kW / 2 + q] != C(row, q, 0);
        bad += planes[kW * kH * 3 / 2 + row * kW / 2 + q] != C(row, q, 1);
      }
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_TRUE(GuardsIntact(planes));
  }
}

Desc CodedSetup(u32 width, u32 height) {
  Desc s;
  s.width = width, s.height = height, s.bitDepth = 10;
  s.lumaMax = s.chromaMax = 1023;
  return s;
}

const Kind kTenSix[] = {{Fam::k10_6, false, "plain 10_6"}, {Fam::k10_6, true, "sse2 10_6"}};

// ---------------------------------------------------------------------------
// Where the samples of a block come from.

TEST(Yuv16Input, BlockRowsFollowTheFieldOrder) {
  constexpr u32 kGapRows = 2;  // the second stored field starts at row 16 + 2
  struct Case {
    u32 fieldOrder, separate;
    u32 (*row)(u32 i);  // raster row of macroblock row i
  } cases[] = {
      {1, 1, [](u32 i) { return i; }},
      {64, 1, [](u32 i) { return i; }},
      {2, 0, [](u32 i) { return 4 * (i / 2) + 2 * (i & 1); }},
      {4, 1, [](u32 i) { return (i & 1) ? 16 + kGapRows + i / 2 : i / 2; }},
      {128, 1, [](u32 i) { return (i & 1) ? 16 + kGapRows + i / 2 : i / 2; }},
      {8, 1, [](u32 i) { return (i & 1) ? i / 2 : 16 + kGapRows + i / 2; }},
      {256, 0, [](u32 i) { return i; }},
  };
  const Raster r = CodedRaster(32, 32);
  for (const Kind& k : kTenSix) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " order " + std::to_string(c.fieldOrder));
      Desc s = CodedSetup(32, 32);
      s.fieldOrder = c.fieldOrder, s.separateFields = c.separate, s.fieldGap = u32(kGapRows * r.RowBytes());
      auto f = Ready(k, s);
      Blocks b(2, 512);
      Params p;
      ASSERT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 2, p.get()), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(f->samplesPerPixel, 2);
      u32 bad = 0;
      for (u32 m = 0; m < 2; ++m)
        for (u32 i = 0; i < 16; ++i)
          for (u32 x = 0; x < 16; ++x) {
            const u32 role = (i >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
            bad += b.Block(m, 8 * role)[8 * (i & 7) + (x & 7)] != i32(Code(c.row(i), x)) - 512;
            if (x < 8) bad += b.Block(m, 8 * (i >= 8 ? 7 : 6))[8 * (i & 7) + x] != i32(Code(c.row(i), 8 * m + x));
          }
      EXPECT_EQ(bad, 0u);
    }
  }
}

TEST(Yuv16Input, SixBlockLayouts) {
  const Raster r = CodedRaster(64, 16, 32);
  auto Code = [](u32 row, u32 col) { return ::Code(row, col, 32); };
  for (const Kind& k : kTenSix) {
    SCOPED_TRACE(k.name);
    // Layout 5 puts Cb at block 4 and Cr at block 5 of a 384-sample macroblock.
    Desc s = CodedSetup(64, 16);
    s.layout = 5;
    // 4:2:0: Cr rows from macroblock rows 0, 1, 4, 5, ..., Cb rows from 2, 3, 6, 7, ...
    s.chroma = k.sse2 ? 8 : 256;
    {
      auto f = Ready(k, s);
      Blocks b(2, 384);
      Params p;
      ASSERT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 2, p.get()), FORMATTER_SUCCESSFUL);
      const u32 crRows[8] = {0, 1, 4, 5, 8, 9, 12, 13}, cbRows[8] = {2, 3, 6, 7, 10, 11, 14, 15};
      u32 bad = 0;
      for (u32 m = 0; m < 2; ++m)
        for (u32 j = 0; j < 8; ++j)
          for (u32 c = 0; c < 8; ++c) {
            bad += b.Block(m, 40)[8 * j + c] != i32(Code(crRows[j], 8 * m + c));
            bad += b.Block(m, 32)[8 * j + c] != i32(Code(cbRows[j], 8 * m + c)) - 512;
            bad += b.Block(m, 24)[8 * j + c] != i32(Code(8 + j, 16 * m + 8 + c)) - 512;  // role 3
          }
      EXPECT_EQ(bad, 0u);
      EXPECT_TRUE(GuardsIntact(b.buf));
      // The other class's 4:2:0 code is not this one's.
      s.chroma = k.sse2 ? 256 : 8;
      auto g = Ready(k, s);
      EXPECT_EQ(g->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 2, p.get()), FORMATTER_OPERATION_NOTSUPPORTED);
    }
    // 4:1:1: 32 x 8 pixels a macroblock, chroma from the first pair of
    // every four pixels; stacked, the right half comes from rows 8-15.
    s.chroma = 32;
    for (u32 stacked : {0u, 1u}) {
      SCOPED_TRACE(stacked ? "stacked" : "side by side");
      auto f = Ready(k, s);
      Blocks b(2, 384);
      Params p;
      p.stacked = stacked;
      ASSERT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 2, p.get()), FORMATTER_SUCCESSFUL);
      u32 bad = 0;
      for (u32 m = 0; m < 2; ++m)
        for (u32 i = 0; i < 8; ++i)
          for (u32 c = 0; c < 8; ++c) {
            for (u32 role = 0; role < 4; ++role) {
              const bool right = role >= 2;
              const u32 row = stacked && right ? i + 8 : i;
              const u32 x = 32 * m + (stacked ? 8 * (role & 1) : 8 * role) + c;
              bad += b.Block(m, 8 * role)[8 * i + c] != i32(Code(row, x)) - 512;
            }
            const bool second = c >= 4;
            const u32 row = stacked && second ? i + 8 : i;
            const u32 pair = 16 * m + (stacked ? 2 * (c & 3) : 2 * c);
            bad += b.Block(m, 32)[8 * i + c] != i32(Code(row, pair)) - 512;
            bad += b.Block(m, 40)[8 * i + c] != i32(Code(row, pair));
          }
      EXPECT_EQ(bad, 0u);
      EXPECT_TRUE(GuardsIntact(b.buf));
    }
  }
}

// The 6-block Cb block: the 10_6 classes at blockOrder entry 4, the 2.14
// classes one block before it. A layout that puts a block over another or
// past the 384 samples is refused before anything is written.
TEST(Yuv16Input, SixBlockLayoutsThatDoNotFitAreRefused) {
  struct Case {
    u32 layout;
    bool fits10_6, fits2_14;
  } cases[] = {{4, false, false}, {5, true, false}, {3, false, true}, {7, false, false}};
  for (const Kind& k : kKinds) {
    if (k.fam == Fam::kFloat) continue;
    for (const Case& c : cases) {
      for (u32 chroma : {k.fam == Fam::k10_6 && !k.sse2 ? 256u : 8u, 32u}) {
        SCOPED_TRACE(std::string(k.name) + " layout " + std::to_string(c.layout) + " chroma " + std::to_string(chroma));
        Desc s;
        s.width = 64, s.height = 16, s.chroma = chroma, s.layout = c.layout;
        auto f = Ready(k, s);
        Raster r(k.fam, 64, 16, 1);
        // Luma 16, Cb 240, Cr 128.
        if (k.fam == Fam::k10_6)
          r.FillAll(0x1000, 0xF000, 0x8000);
        else
          r.FillAll(0, 8192, 0);
        Blocks b(2, 384);
        Params p;
        p.pad = 1;
        const bool fits = k.fam == Fam::k10_6 ? c.fits10_6 : c.fits2_14;
        const i32 rc = f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 2, p.get());
        EXPECT_TRUE(GuardsIntact(b.buf));
        if (!fits) {
          EXPECT_EQ(rc, FORMATTER_OPERATION_NOTSUPPORTED);
          for (std::size_t i = 0; i < b.buf.size(); ++i) ASSERT_EQ(b.buf[i], 0x5555) << i;
          continue;
        }
        ASSERT_EQ(rc, FORMATTER_SUCCESSFUL);
        const std::size_t cb = c.layout == 5 ? 256 : 320, cr = c.layout == 5 ? 320 : 256;
        for (u32 m = 0; m < 2; ++m) {
          EXPECT_EQ(b.buf[m * 384 + 255], -112);  // luma role 3 intact
          EXPECT_EQ(b.buf[m * 384 + cb], 112);
          EXPECT_EQ(b.buf[m * 384 + cr], 0);
        }
      }
    }
    // Entries set by hand: with Cb at the first block, the 2.14 classes
    // would place it before the macroblock.
    Desc s;
    s.width = 64, s.height = 16, s.chroma = k.fam == Fam::k10_6 && !k.sse2 ? 256 : 8, s.layout = 5;
    auto f = Ready(k, s);
    const u16 entries[8] = {8, 16, 24, 32, 0, 0, 40, 0};
    std::memcpy(f->blockOrder, entries, sizeof entries);
    const Raster r(k.fam, 64, 16, 1);
    Blocks b(2, 384);
    Params p;
    const i32 rc = f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 2, p.get());
    EXPECT_TRUE(GuardsIntact(b.buf));
    EXPECT_EQ(rc, k.fam == Fam::k2_14 ? FORMATTER_OPERATION_NOTSUPPORTED : FORMATTER_SUCCESSFUL);
  }
}

// ---------------------------------------------------------------------------
// Padded macroblock rows: the prefill covers the layout's blocks only, and
// the rows read follow each class's count.

TEST(Yuv16Input, PaddedRowsReadByEachClassCount) {
  struct Case {
    u32 chroma, layout, separate;
    u16 extra;
    u32 plainRows, sse2Rows;  // luma rows read of the 16
  } cases[] = {
      {1, 4, 0, 0, 16, 16},
      {1, 4, 0, 3, 14, 13},
      {1, 4, 0, 4, 12, 12},
      {1, 4, 0, 12, 4, 4},
      {1, 4, 0, 16, 0, 0},
      {1, 4, 0, 20, 0, 0},
      {1, 4, 1, 4, 8, 12},
      {1, 8, 0, 4, 8, 8},
      {1, 2, 0, 12, 4, 4},
      {8, 0, 0, 4, 12, 12},
      // 4:1:1 stacked: the lower half of the real rows only.
      {32, 0, 0, 3, 14, 13},
      {32, 0, 0, 4, 12, 12},
      {32, 0, 0, 12, 4, 4},
  };
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      const bool sixBlocks = c.chroma == 8 || c.chroma == 32;
      if (sixBlocks && k.fam == Fam::kFloat) continue;
      SCOPED_TRACE(std::string(k.name) + " chroma " + std::to_string(c.chroma) + " layout " + std::to_string(c.layout) +
                   " e " + std::to_string(c.extra) + " separate " + std::to_string(c.separate));
      const u32 width = c.chroma == 32 ? 96 : 48;  // three macroblocks
      Desc s;
      s.width = width, s.height = 32, s.layout = c.layout, s.separateFields = c.separate, s.extra = c.extra;
      s.chroma = c.chroma;
      if (sixBlocks) {
        s.layout = k.fam == Fam::k10_6 ? 5 : 3;
        if (c.chroma == 8 && k.fam == Fam::k10_6 && !k.sse2) s.chroma = 256;
      }
      auto f = Ready(k, s);
      Raster r(k.fam, width, 32, 1);
      r.FillAll(k.fam == Fam::k10_6 ? 0x1000 : 0, k.fam == Fam::k10_6 ? 0x1000 : -8192,
                k.fam == Fam::k10_6 ? 0x1000 : -8192);
      const bool shortForm = c.chroma == 1 && (c.layout == 2 || c.layout == 8);
      const std::size_t stride = c.chroma == 1 ? (shortForm ? 256 : 512) : 384;
      Blocks b(3, stride);
      Params p;
      p.pad = 1;
      p.stacked = c.chroma == 32;
      ASSERT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 3, p.get()), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(b.buf));
      const u16* bo = f->blockOrder;
      for (u32 m = 0; m < 3; ++m) {
        u32 read = 0, filled = 0;
        for (u32 i = 0; i < (shortForm ? 8u : 16u); ++i) {
          const i16 v = b.Block(m, bo[i >= 8 ? 2 : 0])[8 * (i & 7)];
          read += v == -112;
          filled += v == (c.extra ? 127 : 0x5555);
        }
        EXPECT_EQ(read, k.sse2 ? c.sse2Rows : c.plainRows) << "macroblock " << m;
        EXPECT_EQ(read + filled, shortForm ? 8u : 16u);
        if (c.chroma == 32) {
          // Cb rows: plain, four samples from each half; SSE2, the upper
          // half's eight where the lower half is not read.
          const i16* cb = b.Block(m, bo[4]) - (k.fam == Fam::k2_14 ? 64 : 0);
          const u32 prefilled = u32(std::count(cb, cb + 64, 127));
          EXPECT_EQ(prefilled, k.sse2 ? 64 - 8 * std::min(8u, c.sse2Rows) : 64 - 4 * c.plainRows) << "macroblock " << m;
        }
      }
    }
  }
  // The prefill is the largest level-shifted value: 511 at bitDepth 10 in
  // every class; at 9 the plain classes give 255, the SSE2 ones (which
  // read 9 as 8) 127.
  for (const Kind& k : kKinds) {
    for (u8 depth : {u8(9), u8(10)}) {
      SCOPED_TRACE(std::string(k.name) + " depth " + std::to_string(depth));
      Desc s;
      s.width = 16, s.height = 16, s.bitDepth = depth, s.extra = 16, s.separateFields = 0;
      s.lumaMax = s.chromaMax = 1023;
      auto f = Ready(k, s);
      const Raster r(k.fam, 16, 16, 1);
      Blocks b(1, 512);
      Params p;
      p.pad = 1;
      ASSERT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 1, p.get()), FORMATTER_SUCCESSFUL);
      const i16 want = depth == 10 ? 511 : (k.sse2 ? 127 : 255);
      for (std::size_t i = 0; i < b.buf.size(); ++i) ASSERT_EQ(b.buf[i], want) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Refused calls.

TEST(Yuv16Input, RefusedBlockCalls) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Raster r(k.fam, 32, 16, 1);
    Blocks b(2, 512);
    Params p;
    {
      auto f = Make(k);  // not configured: -1 before the null test
      EXPECT_EQ(f->ReadMacroblocks(nullptr, nullptr, 0, 1, nullptr), FORMATTER_ERROR_NO_INITIALIZATION);
      EXPECT_EQ(f->ReadLines(nullptr, nullptr, 0, 2, nullptr), FORMATTER_ERROR_NO_INITIALIZATION);
    }
    Desc s;
    auto f = Ready(k, s);
    EXPECT_EQ(f->ReadMacroblocks(nullptr, b.buf.data(), 0, 1, p.get()), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->ReadMacroblocks(r.bytes.data(), nullptr, 0, 1, p.get()), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    struct Bad {
      u32 fieldOrder, chroma;
      u8 bitDepth;
      i32 want;
    } bad[] = {
        {16, 1, 8, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER},
        {32, 1, 8, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER},
        {512, 1, 8, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER},
        {1024, 1, 8, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER},
        {0, 1, 8, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER},
        {1, 2, 8, FORMATTER_OPERATION_NOTSUPPORTED},
        {1, 0, 8, FORMATTER_OPERATION_NOTSUPPORTED},
        // Float rasters are read as 4:2:2 only.
        {1, k.fam == Fam::kFloat ? 8u : 2u, 8, FORMATTER_OPERATION_NOTSUPPORTED},
        {1, k.fam == Fam::kFloat ? 32u : 2u, 8, FORMATTER_OPERATION_NOTSUPPORTED},
        // Depths a plain rule cannot shift by; SSE2 takes any as 8.
        {1, 1, 0, k.sse2 ? FORMATTER_SUCCESSFUL : FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE},
        {1, 1, 17, k.sse2 ? FORMATTER_SUCCESSFUL : FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE},
        {1, 1, 12, k.fam == Fam::k10_6 && !k.sse2 ? FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE : FORMATTER_SUCCESSFUL},
    };
    for (const Bad& c : bad) {
      SCOPED_TRACE("order " + std::to_string(c.fieldOrder) + " chroma " + std::to_string(c.chroma) + " depth " +
                   std::to_string(c.bitDepth));
      Desc t;
      t.fieldOrder = c.fieldOrder, t.chroma = c.chroma, t.bitDepth = c.bitDepth, t.extra = 4;
      auto g = Ready(k, t);
      Blocks fresh(2, 512);
      p.pad = 1;
      EXPECT_EQ(g->ReadMacroblocks(r.bytes.data(), fresh.buf.data(), 0, 2, p.get()), c.want);
      if (c.want == FORMATTER_SUCCESSFUL) continue;
      for (std::size_t i = 0; i < fresh.buf.size(); ++i) ASSERT_EQ(fresh.buf[i], 0x5555) << i;
    }
    // A pitch shorter than a row; a pitch of exactly one row is read.
    for (u32 shortBy : {2u, 0u}) {
      Desc t;
      t.extra = 4;
      t.inRowBytes = u32(r.RowBytes()) - shortBy;
      Blocks fresh(2, 512);
      EXPECT_EQ(Ready(k, t)->ReadMacroblocks(r.bytes.data(), fresh.buf.data(), 0, 2, p.get()),
                shortBy ? FORMATTER_OPERATION_NOTSUPPORTED : FORMATTER_SUCCESSFUL);
      if (shortBy) {
        for (std::size_t i = 0; i < fresh.buf.size(); ++i) ASSERT_EQ(fresh.buf[i], 0x5555) << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Plain against SSE2: at bitDepth 8 the forms agree exactly on words; float
// rounding may put V one higher, so R within one.

Raster RandomRaster(Fam fam, u32 width, u32 rows, testsupport::Rng& rng) {
  Raster r(fam, width, rows, 1);
  for (u32 y = 0; y < rows; ++y)
    for (std::size_t e = 0; e < std::size_t(width) * 2; ++e) {
      if (fam == Fam::kFloat)
        r.Set(y, e, rng.Uniform(0, 9) == 0 ? rng.UniformReal(-4, 4) : rng.UniformReal(-0.6, 1.1));
      else
        r.Set(y, e, double(rng.Uniform(0, 65535)));
    }
  return r;
}

TEST(Yuv16Input, PlainAndSse2Agree) {
  testsupport::Rng rng(11);
  for (Fam fam : {Fam::k10_6, Fam::k2_14, Fam::kFloat}) {
    SCOPED_TRACE(int(fam));
    const i32 tolerance = fam == Fam::kFloat ? 1 : 0;
    // Blocks: three 4:2:2 macroblocks, both component orders.
    for (u32 order : {1u, 2u}) {
      Raster r = RandomRaster(fam, 48, 16, rng);
      r.order = order;
      Desc s;
      s.width = 48, s.height = 16, s.order = order, s.lumaMin = 16, s.lumaMax = 235, s.chromaMin = 16,
      s.chromaMax = 240;
      Blocks a(3, 512), b(3, 512);
      Params p;
      ASSERT_EQ(Ready({fam, false, ""}, s)->ReadMacroblocks(r.bytes.data(), a.buf.data(), 0, 3, p.get()), 0);
      ASSERT_EQ(Ready({fam, true, ""}, s)->ReadMacroblocks(r.bytes.data(), b.buf.data(), 0, 3, p.get()), 0);
      i32 worst = 0;
      for (std::size_t i = 0; i < a.buf.size(); ++i) worst = std::max(worst, std::abs(a.buf[i] - b.buf[i]));
      EXPECT_LE(worst, tolerance);
    }
    // Lines: a width of 70 pixels (four 16-pixel steps and a remainder),
    // the SSE2 class's raster ending at an inaccessible page.
    constexpr u32 kW = 70, kH = 6;
    for (u32 order : {1u, 2u}) {
      Raster r = RandomRaster(fam, kW, kH, rng);
      r.order = order;
      const testsupport::EdgeBuffer fenced(r.bytes);
      Desc s;
      s.width = kW, s.height = kH, s.order = order;
      GuardedBuffer<i16> a(std::size_t(kW) * kH * 2, 16, 2), b(std::size_t(kW) * kH * 2, 16, 6);
      Params p;
      ASSERT_EQ(Ready({fam, false, ""}, s)->ReadLines(r.bytes.data(), reinterpret_cast<u8*>(a.data()), 0, kH, p.get()),
                0);
      ASSERT_EQ(Ready({fam, true, ""}, s)->ReadLines(fenced.data(), reinterpret_cast<u8*>(b.data()), 0, kH, p.get()),
                0);
      EXPECT_TRUE(GuardsIntact(a));
      EXPECT_TRUE(GuardsIntact(b));
      i32 worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
      EXPECT_LE(worst, tolerance) << "order " << order;
    }
  }
}

// ---------------------------------------------------------------------------
// Line reading.

TEST(Yuv16Input, LinesFollowTheFieldOrderIntoThePlanes) {
  constexpr u32 kW = 32, kH = 32, kExtra = 2, kRows = kH + kExtra;
  const Raster r = CodedRaster(kW, kH);
  struct Case {
    u32 fieldOrder, separate, lineBytes;
    u32 (*row)(u32 n);
  } cases[] = {
      {8, 1, kW * 4, [](u32 n) { return (n & 1) ? n / 2 : 16 + n / 2; }},
      {4, 1, kW * 4, [](u32 n) { return (n & 1) ? 16 + n / 2 : n / 2; }},
      {1, 0, kW * 8, [](u32 n) { return 4 * (n / 2) + 2 * (n & 1); }},
      {64, 1, kW * 4, [](u32 n) { return n; }},
      {4, 0, kW * 8, [](u32 n) { return n; }},
  };
  for (const Kind& k : kTenSix) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " order " + std::to_string(c.fieldOrder));
      Desc s = CodedSetup(kW, kH);
      s.fieldOrder = c.fieldOrder, s.separateFields = c.separate, s.extra = kExtra;
      auto f = Ready(k, s);
      GuardedBuffer<i16> planes(std::size_t(kW) * kRows * 2);
      planes.Fill(0x5555);
      Params p;
      ASSERT_EQ(f->ReadLines(r.bytes.data(), reinterpret_cast<u8*>(planes.data()), 2, 9, p.get()), 0);
      EXPECT_EQ(f->lineBytes, c.lineBytes);
      const i16* cbPlane = planes.data() + kW * kRows;
      const i16* crPlane = cbPlane + kW / 2 * kRows;
      u32 bad = 0;
      for (u32 n = 0; n < kRows; ++n) {
        const bool written = n >= 2 && n < 8;  // pairs 1 to 3
        for (u32 x = 0; x < kW; ++x) bad += planes[n * kW + x] != (written ? i32(Code(c.row(n), x)) - 512 : 0x5555);
        for (u32 q = 0; q < kW / 2; ++q) {
          bad += cbPlane[n * kW / 2 + q] != (written ? i32(Code(c.row(n), q)) - 512 : 0x5555);
          bad += crPlane[n * kW / 2 + q] != (written ? i32(Code(c.row(n), q)) : 0x5555);
        }
      }
      EXPECT_EQ(bad, 0u);
      EXPECT_TRUE(GuardsIntact(planes));
    }
  }
}

TEST(Yuv16Input, RefusedLineCalls) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Raster r(k.fam, 32, 8, 1);
    GuardedBuffer<i16> planes(32 * 8 * 2);
    planes.Fill(0x5555);
    u8* dest = reinterpret_cast<u8*>(planes.data());
    Params p;
    Desc s;
    s.width = 32, s.height = 8;
    auto f = Ready(k, s);
    EXPECT_EQ(f->ReadLines(nullptr, dest, 0, 2, p.get()), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->ReadLines(r.bytes.data(), nullptr, 0, 2, p.get()), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->ReadLines(r.bytes.data(), dest, 4, 4, p.get()), FORMATTER_SUCCESSFUL);
    struct Bad {
      u32 fieldOrder, chroma, sampleSize, width, first, last;
      i32 want;
    } bad[] = {
        {16, 1, 2, 32, 0, 2, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER},
        {1, 1, 3, 32, 0, 2, FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE},
        // 16-bit samples into byte planes: only SSE2 has a byte mode.
        {1, 1, 1, 32, 0, 2, k.sse2 ? FORMATTER_ERROR_ODD_WIDTH : FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE},
        {1, 256, 2, 32, 0, 2, FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT},
        {1, 1, 2, 31, 0, 2, FORMATTER_ERROR_ODD_WIDTH},
        {1, 1, 2, 32, 1, 3, FORMATTER_OPERATION_NOTSUPPORTED},
        {1, 1, 2, 32, 6, 10, FORMATTER_OPERATION_NOTSUPPORTED},  // past the picture's 8 lines
    };
    for (const Bad& c : bad) {
      SCOPED_TRACE("case " + std::to_string(&c - bad));
      Desc t = s;
      t.fieldOrder = c.fieldOrder, t.chroma = c.chroma, t.sampleSize = c.sampleSize, t.width = c.width;
      auto g = Ready(k, t);
      // Byte mode over one line: an odd count, nothing written.
      const u32 last = c.sampleSize == 1 ? 1 : c.last;
      EXPECT_EQ(g->ReadLines(r.bytes.data(), dest, c.first, last, p.get()), c.want);
      if (c.fieldOrder == 16) {
        EXPECT_EQ(g->lineBytes, 32u * 2 * ElementBytes(k.fam));
      }
    }
    {
      Desc t = s;  // a pitch shorter than a row
      t.inRowBytes = u32(r.RowBytes()) - 2;
      EXPECT_EQ(Ready(k, t)->ReadLines(r.bytes.data(), dest, 0, 2, p.get()), FORMATTER_OPERATION_NOTSUPPORTED);
    }
    for (std::size_t i = 0; i < planes.size(); ++i) ASSERT_EQ(planes[i], 0x5555) << i;
    EXPECT_TRUE(GuardsIntact(planes));
    // noLevelShift: exactly 1 keeps the level.
    r.FillAll(k.fam == Fam::k10_6 ? 0x1000 : 0, k.fam == Fam::k10_6 ? 0x1000 : -8192, 0x1000);
    for (u32 noShift : {1u, 2u}) {
      p.noShift = noShift;
      ASSERT_EQ(f->ReadLines(r.bytes.data(), dest, 0, 2, p.get()), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(planes[0], noShift == 1 ? 16 : -112);
    }
  }
}

// Byte mode (SSE2): four lines a group, a trailing pair, 4:2:0 chroma
// averaged by field order, half-height planes.
struct BytePlanes {
  u32 width, rows, chromaRows;
  GuardedBuffer<u8> buf;
  BytePlanes(u32 w, u32 r, u32 cr) : width(w), rows(r), chromaRows(cr), buf(std::size_t(w) * r + std::size_t(w) * cr) {
    buf.Fill(0xEE);
  }
  u8 Y(u32 row, u32 x) const { return buf[row * width + x]; }
  u8 Cb(u32 row, u32 q) const { return buf[rows * width + row * width / 2 + q]; }
  u8 Cr(u32 row, u32 q) const { return buf[rows * width + chromaRows * width / 2 + row * width / 2 + q]; }
};

// Luma 20 + 10 * row, Cb 58 + 7 * row, Cr 226 - 14 * row (8-bit levels;
// chroma steps of 7 are exact in 2.14) in the family's elements.
Raster LevelRaster(Fam fam, u32 width, u32 rows) {
  Raster r(fam, width, rows, 1);
  for (u32 y = 0; y < rows; ++y) {
    const double l = 20 + 10 * y, cb = 58 + 7 * y, cr = 226 - 14.0 * y;
    for (u32 q = 0; q < width / 2; ++q) {
      auto el = [&](double v, bool luma) {
        switch (fam) {
          case Fam::k10_6: return v * 256;
          case Fam::k2_14: return luma ? std::round((v - 16) * 16384 / 219) : std::round((v - 128) * 8192 / 112);
          case Fam::kFloat: return luma ? (v - 16) / 219 : (v - 128) / 224;
        }
        return 0.0;
      };
      r.SetLuma(y, 2 * q, el(l, true)), r.SetLuma(y, 2 * q + 1, el(l, true));
      r.SetCb(y, q, el(cb, false)), r.SetCr(y, q, el(cr, false));
    }
  }
  return r;
}

TEST(Yuv16Input, ByteModeGroupsAndTrailingPair) {
  constexpr u32 kW = 32;
  for (const Kind& k : kKinds) {
    if (!k.sse2) continue;
    SCOPED_TRACE(k.name);
    const Raster r = LevelRaster(k.fam, kW, 8);
    Desc s;
    s.width = kW, s.height = 6, s.sampleSize = 1;
    auto f = Ready(k, s);
    Params p;
    p.noShift = 1;
    // Lines 0-5: one group and a trailing pair (also the float class).
    BytePlanes a(kW, 6, 6);
    ASSERT_EQ(f->ReadLines(r.bytes.data(), a.buf.data(), 0, 6, p.get()), FORMATTER_SUCCESSFUL);
    for (u32 row = 0; row < 6; ++row) {
      EXPECT_EQ(a.Y(row, kW - 1), 20 + 10 * row) << row;
      EXPECT_EQ(a.Cb(row, 0), 58 + 7 * row) << row;
      EXPECT_EQ(a.Cr(row, kW / 2 - 1), 226 - 14 * row) << row;
    }
    EXPECT_TRUE(GuardsIntact(a.buf));
    // Lines 0-4: the group, then -5.
    BytePlanes b(kW, 6, 6);
    EXPECT_EQ(f->ReadLines(r.bytes.data(), b.buf.data(), 0, 5, p.get()), FORMATTER_ERROR_ODD_WIDTH);
    EXPECT_EQ(b.Y(3, 0), 50);
    EXPECT_EQ(b.Y(4, 0), 0xEE);
    // Level-shifted bytes saturate at 0.
    p.noShift = 0;
    ASSERT_EQ(f->ReadLines(r.bytes.data(), b.buf.data(), 0, 4, p.get()), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(b.Y(0, 0), 0);
    EXPECT_EQ(b.Cr(0, 0), 226 - 128);
    // 4:2:0: the trailing pair's chroma row averages A with B for orders
    // 64, 128 and 256, and is row A's alone for the others.
    p.noShift = 1;
    for (u32 fieldOrder : {1u, 64u}) {
      Desc t = s;
      t.chroma = 256, t.fieldOrder = fieldOrder;
      BytePlanes c(kW, 6, 3);
      ASSERT_EQ(Ready(k, t)->ReadLines(r.bytes.data(), c.buf.data(), 0, 6, p.get()), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(c.Cb(2, 0), fieldOrder == 64 ? 90 : 86) << "order " << fieldOrder;  // 89.5 rounds up
      EXPECT_TRUE(GuardsIntact(c.buf));
    }
    // Half-height planes: the trailing pair stores row A only.
    Desc t = s;
    t.half = 1;
    BytePlanes h(kW, 3, 3);
    ASSERT_EQ(Ready(k, t)->ReadLines(r.bytes.data(), h.buf.data(), 0, 6, p.get()), FORMATTER_SUCCESSFUL);
    for (u32 row = 0; row < 3; ++row) {
      EXPECT_EQ(h.Y(row, 0), 20 + 20 * row) << row;
      EXPECT_EQ(h.Cb(row, 0), 58 + 14 * row) << row;
    }
    EXPECT_TRUE(GuardsIntact(h.buf));
  }
}

// The raster holds the picture's lines and the planes their rows: a call
// that would read or write past either is refused with nothing written
// (the raster ends at an inaccessible page). A frame order without separate
// fields reads one field, every other raster row, so its picture holds half
// the lines. A window that fits lands where the whole call puts it.
TEST(Yuv16Input, LineWindowsInsideTheRasterAndThePlanes) {
  constexpr u32 kW = 32;
  struct Case {
    bool sse2Only;
    u32 sampleSize, chroma, half, height, extra, first, last;
    i32 want;
    u32 fieldOrder = 1, separateFields = 1;
  } cases[] = {
      {false, 2, 1, 0, 8, 2, 0, 10, FORMATTER_OPERATION_NOTSUPPORTED},  // past the picture, inside the planes
      {false, 2, 1, 0, 8, 2, 0, 8, FORMATTER_SUCCESSFUL},
      {false, 2, 1, 0, 8, 2, 4, 9, FORMATTER_SUCCESSFUL},
      {false, 2, 1, 1, 8, 0, 0, 6, FORMATTER_OPERATION_NOTSUPPORTED},  // half-height planes hold 4 rows
      {false, 2, 1, 1, 8, 0, 2, 4, FORMATTER_SUCCESSFUL},
      {true, 1, 1, 0, 8, 4, 0, 12, FORMATTER_OPERATION_NOTSUPPORTED},  // byte mode past the picture
      {true, 1, 1, 0, 8, 4, 4, 8, FORMATTER_SUCCESSFUL},
      {true, 1, 256, 1, 6, 0, 0, 6, FORMATTER_OPERATION_NOTSUPPORTED},  // one chroma row, two to store
      {true, 1, 256, 0, 8, 0, 4, 8, FORMATTER_SUCCESSFUL},
      {true, 1, 256, 1, 8, 0, 4, 8, FORMATTER_SUCCESSFUL},
      {true, 1, 1, 1, 8, 0, 4, 8, FORMATTER_SUCCESSFUL},
      // One field of an interleaved raster: line n is raster row 2n.
      {false, 2, 1, 0, 8, 0, 0, 6, FORMATTER_OPERATION_NOTSUPPORTED, 1, 0},    // rows 8 and 10 of 8
      {false, 2, 1, 0, 7, 0, 2, 4, FORMATTER_SUCCESSFUL, 2, 0},                // row 6, the last of 7
      {true, 1, 256, 0, 10, 0, 4, 6, FORMATTER_OPERATION_NOTSUPPORTED, 2, 0},  // trailing pair, row 10 of 10
      {true, 1, 256, 0, 11, 0, 4, 6, FORMATTER_SUCCESSFUL, 2, 0},
      {true, 1, 1, 0, 14, 0, 0, 8, FORMATTER_OPERATION_NOTSUPPORTED, 64, 0},  // group, row 14 of 14
      {true, 1, 1, 0, 16, 0, 4, 8, FORMATTER_SUCCESSFUL, 64, 0},
  };
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      if (c.sse2Only && !k.sse2) continue;
      SCOPED_TRACE(std::string(k.name) + " case " + std::to_string(&c - cases));
      Desc s;
      s.width = kW, s.height = c.height, s.sampleSize = c.sampleSize, s.chroma = c.chroma, s.half = c.half;
      s.extra = static_cast<u16>(c.extra);
      s.fieldOrder = c.fieldOrder, s.separateFields = c.separateFields;
      const testsupport::EdgeBuffer raster(LevelRaster(k.fam, kW, c.height).bytes);
      const std::size_t sample = c.sampleSize == 1 ? 1 : 2;
      const std::size_t rows = (c.half ? c.height / 2 : c.height) + c.extra;
      const std::size_t chromaRows = c.chroma == 1 ? rows : rows / 2;
      const std::size_t bytes = (rows * kW + chromaRows * kW) * sample;
      GuardedBuffer<u8> window(bytes), whole(bytes);
      window.Fill(0xEE), whole.Fill(0xEE);
      Params p;
      auto f = Ready(k, s);
      ASSERT_EQ(f->ReadLines(raster.data(), window.data(), c.first, c.last, p.get()), c.want);
      EXPECT_TRUE(GuardsIntact(window));
      if (c.want != FORMATTER_SUCCESSFUL) {
        for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(window[i], 0xEE) << i;
        continue;
      }
      // The lines before the window complete it to the whole call's planes.
      ASSERT_EQ(f->ReadLines(raster.data(), window.data(), 0, c.first, p.get()), FORMATTER_SUCCESSFUL);
      ASSERT_EQ(f->ReadLines(raster.data(), whole.data(), 0, c.last, p.get()), FORMATTER_SUCCESSFUL);
      for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(window[i], whole[i]) << i;
    }
  }
}

TEST(Yuv16Input, ByteModeChromaAveragingAndHalfHeight) {
  constexpr u32 kW = 32;
  struct Case {
    u32 chroma, fieldOrder, separate, half;
    u32 lumaRows[4];       // raster rows of the stored luma rows
    u32 chromaRows[4][2];  // raster rows each chroma row averages
    u32 yCount, cCount;
  } cases[] = {
      // Orders 64, 128, 256 average A with B; the others A with A'.
      {256, 64, 1, 0, {0, 1, 2, 3}, {{0, 1}, {2, 3}}, 4, 2},
      {256, 128, 0, 0, {0, 1, 2, 3}, {{0, 1}, {2, 3}}, 4, 2},
      {256, 4, 0, 0, {0, 1, 2, 3}, {{0, 2}, {1, 3}}, 4, 2},
      {512, 1, 1, 0, {0, 1, 2, 3}, {{0, 2}, {1, 3}}, 4, 2},
      {256, 1, 1, 1, {0, 2}, {{0, 2}}, 2, 1},
      // 4:2:2 half height: rows A and A', with their chroma.
      {1, 1, 1, 1, {0, 2}, {{0, 0}, {2, 2}}, 2, 2},
  };
  for (const Kind& k : kKinds) {
    if (!k.sse2) continue;
    const Raster r = LevelRaster(k.fam, kW, 8);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + " chroma " + std::to_string(c.chroma) + " order " +
                   std::to_string(c.fieldOrder) + " half " + std::to_string(c.half));
      Desc s;
      s.width = kW, s.height = 8, s.sampleSize = 1, s.chroma = c.chroma, s.fieldOrder = c.fieldOrder;
      s.separateFields = c.separate, s.half = c.half;
      auto f = Ready(k, s);
      Params p;
      p.noShift = 1;
      const u32 rows = c.half ? 4 : 8, chromaRows = c.chroma == 1 ? rows : rows / 2;
      BytePlanes out(kW, rows, chromaRows);
      ASSERT_EQ(f->ReadLines(r.bytes.data(), out.buf.data(), 0, 8, p.get()), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out.buf));
      for (u32 j = 0; j < c.yCount; ++j) EXPECT_EQ(out.Y(j, 5), 20 + 10 * c.lumaRows[j]) << j;
      for (u32 j = 0; j < c.cCount; ++j) {
        // Rows one apart average to a half level, which rounds up.
        const u32 a = c.chromaRows[j][0], b = c.chromaRows[j][1];
        const u32 cb = (((58 + 7 * a) * 4 + (58 + 7 * b) * 4 + 1) / 2 + 2) / 4;
        EXPECT_EQ(out.Cb(j, 3), cb) << j;
      }
      // The second group lands after the first.
      EXPECT_EQ(out.Y(c.yCount, 0), 20 + 10 * (4 + c.lumaRows[0]));
    }
  }
  // The average of two 10-bit values rounds its half up, then the 8-bit
  // step rounds again: Cb 460 and 511 give 486, then 122.
  Desc s;
  s.width = 16, s.height = 2, s.sampleSize = 1, s.chroma = 256, s.fieldOrder = 64;
  Raster r(Fam::k10_6, 16, 2, 1);
  for (u32 q = 0; q < 8; ++q) r.SetCb(0, q, 460 << 6), r.SetCb(1, q, 511 << 6);
  BytePlanes out(16, 2, 1);
  Params p;
  p.noShift = 1;
  ASSERT_EQ(Ready({Fam::k10_6, true, ""}, s)->ReadLines(r.bytes.data(), out.buf.data(), 0, 2, p.get()), 0);
  EXPECT_EQ(out.Cb(0, 7), 122);
  EXPECT_TRUE(GuardsIntact(out.buf));
}

}  // namespace
