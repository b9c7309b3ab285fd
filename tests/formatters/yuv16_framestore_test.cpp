// Frame-store rows of the 16-bit and float Y'CbCr families: the worked
// sample values of each family, whole pictures formatted band by band as
// the engine's output phase does against a reference written in whole-
// picture terms, plain against SSE2 where they must agree, and the refused
// calls. Rasters are guarded and padded; widths that are not a multiple of
// 16 and frame-store lines longer than the raster row are included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/core/ColorConversion.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

enum class Family { k10_6, k2_14, kFloat };

struct Kind {
  Family family;
  bool sse2;
  const char* name;
};

const Kind kKinds[] = {
    {Family::k10_6, false, "plain 10_6"}, {Family::k10_6, true, "sse2 10_6"},     {Family::k2_14, false, "plain 2_14"},
    {Family::k2_14, true, "sse2 2_14"},   {Family::kFloat, false, "plain float"}, {Family::kFloat, true, "sse2 float"},
};

std::unique_ptr<CDCTOutputFormatter> Make(const Kind& k) {
  switch (k.family) {
    case Family::k10_6:
      if (k.sse2) return std::make_unique<COptDCTOutputFormatterYUV_USHORT_10_6>();
      return std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_10_6>();
    case Family::k2_14:
      if (k.sse2) return std::make_unique<COptDCTOutputFormatterYUV_USHORT_2_14>();
      return std::make_unique<CBaseDCTOutputFormatterYUV_USHORT_2_14>();
    case Family::kFloat:
      if (k.sse2) return std::make_unique<COptDCTOutputFormatter_YUV_FLOAT>();
      return std::make_unique<CBaseDCTOutputFormatterYUV_FLOAT>();
  }
  return nullptr;
}

std::size_t ElementBytes(Family f) { return f == Family::kFloat ? 4 : 2; }

// Element e of a raster row as a double (words signed for 2.14).
double Element(Family f, const u8* row, std::size_t e) {
  if (f == Family::kFloat) {
    float v;
    std::memcpy(&v, row + 4 * e, 4);
    return v;
  }
  u16 w;
  std::memcpy(&w, row + 2 * e, 2);
  return f == Family::k2_14 ? double(static_cast<i16>(w)) : double(w);
}

// The family's value of a 16-bit value V, by the raster's definition.
double Expected(Family f, bool luma, u32 V) {
  switch (f) {
    case Family::k10_6: return V;
    case Family::k2_14: {
      const i64 t = luma ? i64(V) * 1197 - 4900743 : i64(V) * 37449 - 1227067392;
      return double(luma ? (t >> 12) : (t >> 17));
    }
    case Family::kFloat:
      return luma ? double(float(i32(V) - 4096) * float(1.0 / 56064))
                  : double(float(i32(V) - 32768) * float(1.0 / 57344));
  }
  return 0;
}

// A frame store of pitch x height luma bytes and its interleaved chroma
// plane (half the lines for 4:2:0).
struct Store {
  u32 pitch, height;
  bool is420;
  GuardedBuffer<u8> bytes;
  Store(u32 p, u32 h, bool i420) : pitch(p), height(h), is420(i420), bytes(std::size_t(p) * h * (i420 ? 3 : 4) / 2) {}
  u8* Luma() { return bytes.data(); }
  u8* Chroma() { return bytes.data() + std::size_t(pitch) * height; }
  u32 ChromaLines() const { return is420 ? height / 2 : height; }
  const u8* C(u32 line) const { return bytes.data() + std::size_t(pitch) * (height + line); }
  const u8* Y(u32 line) const { return bytes.data() + std::size_t(pitch) * line; }
};

struct Picture {
  u32 width = 48, height = 64;
  bool is420 = true;
  bool progressive = false;
  u32 order = 1;
  bool convert = false;
  u32 colorSpace = 8;
  u32 padBytes = 32;  // rowBytes beyond the row's pixels
};

FormatterInfo_t Info(const Picture& p, Family f) {
  FormatterInfo_t info;
  info.sourceChromaFormat = p.is420 ? 256 : 1;
  info.colorComponentOrder = p.order;
  info.resolution = 1;
  info.width = static_cast<u16>(p.width);
  info.height = static_cast<u16>(p.height);
  info.mbColumns = static_cast<u16>((p.width + 15) / 16);
  info.mbRows = static_cast<u16>((p.height + 15) / 16);
  info.rowBytes = static_cast<u32>(p.width * 2 * ElementBytes(f) + p.padBytes);
  info.convert601709 = p.convert ? 1 : 0;
  info.colorSpace = p.colorSpace;
  info.blockLayout = 4;
  return info;
}

// Formats a whole picture as interleaved fields, in bands of 16 frame rows
// (or as one band), the way the engine's output phase calls the formatter.
void FormatPicture(CDCTOutputFormatter& fmt, Store& store, u8* raster, u32 rowBytes, bool oneBand, bool progressive) {
  const u32 bandRows = oneBand ? store.height : 16;
  const u32 bands = (store.height + bandRows - 1) / bandRows;
  const std::size_t pitch = store.pitch;
  for (u32 b = 0; b < bands; ++b) {
    const u32 lines = std::min(bandRows, store.height - b * bandRows);
    FormatterRowInfo_t ri;
    ri.frameOrderChroma = progressive ? 1 : 0;
    ri.lineStep = 2;
    ri.firstBand = b == 0;
    ri.lastBand = b == bands - 1;
    const std::size_t firstLine = std::size_t(b) * bandRows;
    const std::size_t chromaLine = store.is420 ? firstLine / 2 : firstLine;
    for (u32 field = 0; field < 2; ++field) {
      ri.field = field;
      const u8* y = store.Luma() + (firstLine + field) * pitch;
      const u8* c = store.Chroma() + (chromaLine + field) * pitch;
      ASSERT_EQ(fmt.FormatFrameStoreRows(y, c, raster + (firstLine + field) * rowBytes, 0, lines / 2, &ri), 0);
    }
  }
}

// Chroma lines (a, b) of frame row r in whole-picture terms.
std::pair<u32, u32> ChromaOf(const Store& s, bool progressive, u32 r) {
  if (!s.is420) return {r, r};
  const u32 n = s.ChromaLines();
  const u32 j = r / 2, field = r & 1;
  if (progressive) {
    if (!field) return {j, j};
    return j + 1 < n ? std::pair{j, j + 1} : std::pair{j, j};
  }
  if ((j & 1) == field) return {j, j};    // the field's own line
  if (j == 0) return {1, 1};              // second field, top
  if (j + 1 >= n) return {j - 1, j - 1};  // bottom
  return {j - 1, j + 1};
}

// Reference raster row r.
void ReferenceRow(const Kind& k, const Picture& p, const Store& s, u32 r, std::vector<double>& out) {
  const auto [ca, cb] = ChromaOf(s, p.progressive, r);
  const bool yFirst = k.sse2 ? p.order == 1 : p.order != 2;
  const ColorConversionCoefficients& cc = ColorConversionFor(p.colorSpace);
  out.assign(std::size_t(p.width) * 2, 0);
  for (u32 q = 0; q < p.width / 2; ++q) {
    i32 y0 = s.Y(r)[2 * q], y1 = s.Y(r)[2 * q + 1];
    i32 c[2];
    u32 V[4];
    for (int i = 0; i < 2; ++i) {
      const i32 a = s.C(ca)[2 * q + i], b = s.C(cb)[2 * q + i];
      c[i] = ca == cb ? a * 256 : (a + b) * 128;
      if (k.sse2) c[i] = (a + b + 1) >> 1;
    }
    if (k.sse2) {
      if (k.family != Family::kFloat) {
        auto lim = [](i32 v) { return std::min(254, std::max(1, v)); };
        y0 = lim(y0), y1 = lim(y1), c[0] = lim(c[0]), c[1] = lim(c[1]);
      }
      if (p.convert) ConvertPixelPair(cc, 128, 255, y0, y1, c[0], c[1]);
      V[0] = y0 * 256, V[1] = c[0] * 256, V[2] = y1 * 256, V[3] = c[1] * 256;
    } else {
      V[0] = y0 * 256, V[1] = c[0], V[2] = y1 * 256, V[3] = c[1];
    }
    const double e[4] = {Expected(k.family, true, V[0]), Expected(k.family, false, V[1]),
                         Expected(k.family, true, V[2]), Expected(k.family, false, V[3])};
    double* o = &out[4 * q];
    if (yFirst)
      o[0] = e[0], o[1] = e[1], o[2] = e[2], o[3] = e[3];
    else
      o[0] = e[1], o[1] = e[0], o[2] = e[3], o[3] = e[2];
  }
}

void Randomise(Store& s, testsupport::Rng& rng) {
  static const u8 edge[] = {0, 1, 2, 16, 128, 235, 240, 253, 254, 255};
  for (std::size_t i = 0; i < s.bytes.size(); ++i)
    s.bytes[i] = rng.Uniform(0, 3) == 0 ? edge[rng.Uniform(0, 9)] : static_cast<u8>(rng.Uniform(0, 255));
}

// Formats p band by band and as one band; both must match the reference,
// and no byte past a row's pixels or outside the raster may change.
void CheckPicture(const Kind& k, const Picture& p, u64 seed) {
  SCOPED_TRACE(std::string(k.name) + " width " + std::to_string(p.width) + " height " + std::to_string(p.height) +
               (p.is420 ? (p.progressive ? " 420p" : " 420i") : " 422") + " order " + std::to_string(p.order) +
               " convert " + std::to_string(p.convert) + " cs " + std::to_string(p.colorSpace) + " pad " +
               std::to_string(p.padBytes));
  const FormatterInfo_t info = Info(p, k.family);
  Store store(16 * info.mbColumns, p.height, p.is420);
  testsupport::Rng rng(seed);
  Randomise(store, rng);
  const std::size_t rowPixelsBytes = std::size_t(p.width) * 2 * ElementBytes(k.family);
  for (bool oneBand : {false, true}) {
    SCOPED_TRACE(oneBand ? "one band" : "bands of 16");
    auto fmt = Make(k);
    ASSERT_EQ(fmt->Init(&info), 0);
    GuardedBuffer<u8> raster(std::size_t(info.rowBytes) * p.height);
    raster.FillBytes(0xCD);
    FormatPicture(*fmt, store, raster.data(), info.rowBytes, oneBand, p.progressive);
    ASSERT_TRUE(GuardsIntact(raster));
    std::vector<double> ref;
    for (u32 r = 0; r < p.height; ++r) {
      ReferenceRow(k, p, store, r, ref);
      const u8* row = raster.data() + std::size_t(r) * info.rowBytes;
      for (std::size_t e = 0; e < ref.size(); ++e)
        ASSERT_EQ(Element(k.family, row, e), ref[e]) << "row " << r << " element " << e;
      for (std::size_t b = rowPixelsBytes; b < info.rowBytes; ++b) ASSERT_EQ(row[b], 0xCD) << "row " << r;
    }
  }
}

TEST(Yuv16FrameStore, WholePicturesMatchTheReferenceInAnyBanding) {
  u64 seed = 1;
  for (const Kind& k : kKinds) {
    for (bool is420 : {false, true}) {
      for (bool progressive : {false, true}) {
        if (!is420 && progressive) continue;
        Picture p;
        p.is420 = is420;
        p.progressive = progressive;
        CheckPicture(k, p, seed++);
        // A last band of 6 frame rows gives an odd field row count; a width
        // of 40 leaves a tail after the 16-pixel steps and a store line
        // (48) longer than the raster row; row bytes off the 16 grid.
        p.height = 54;
        p.width = 40;
        p.padBytes = 4;
        p.order = 2;
        CheckPicture(k, p, seed++);
      }
    }
    if (k.sse2) {
      Picture p;
      p.convert = true;
      for (u32 cs : {8u, 4u, 2u}) {
        p.colorSpace = cs;
        p.order = cs == 2 ? 0 : 1;
        CheckPicture(k, p, seed++);
      }
    } else {
      Picture p;
      p.convert = true;  // the plain class never converts
      p.order = 0;
      CheckPicture(k, p, seed++);
    }
  }
}

// One pixel pair's four elements for uniform luma and chroma; interpolated
// chroma averages two lines (cr of the second line given by cb2, cr2).
struct PairCase {
  const char* kind;
  int luma, cb, cr;
  int cb2, cr2;  // < 0: no second line
  bool convert;
  u32 colorSpace;
  double y, u, v;  // expected Y, Cb, Cr elements
};

std::vector<double> FormatUniform(const Kind& k, const PairCase& c, u32 width) {
  Picture p;
  p.width = width;
  p.height = 2;
  p.is420 = c.cb2 >= 0;
  p.progressive = true;
  p.convert = c.convert;
  p.colorSpace = c.colorSpace;
  p.order = 1;
  const FormatterInfo_t info = Info(p, k.family);
  Store store(16 * info.mbColumns, 4, p.is420);  // room for a second chroma line
  for (u32 r = 0; r < 4; ++r) std::memset(store.Luma() + r * store.pitch, c.luma, store.pitch);
  for (u32 l = 0; l < store.ChromaLines(); ++l)
    for (u32 x = 0; x < store.pitch; x += 2) {
      store.Chroma()[l * store.pitch + x] = static_cast<u8>(l == 1 && p.is420 ? c.cb2 : c.cb);
      store.Chroma()[l * store.pitch + x + 1] = static_cast<u8>(l == 1 && p.is420 ? c.cr2 : c.cr);
    }
  auto fmt = Make(k);
  EXPECT_EQ(fmt->Init(&info), 0);
  GuardedBuffer<u8> raster(info.rowBytes);
  raster.FillBytes(0xCD);
  FormatterRowInfo_t ri;
  ri.frameOrderChroma = 1;
  ri.field = p.is420 ? 1 : 0;  // second field of a progressive 4:2:0 band: lines 0 and 1 averaged
  ri.lineStep = 1;
  ri.firstBand = 1;
  const u8* chroma = store.Chroma() + (p.is420 ? store.pitch : 0);
  EXPECT_EQ(fmt->FormatFrameStoreRows(store.Luma(), chroma, raster.data(), 0, 1, &ri), 0);
  EXPECT_TRUE(GuardsIntact(raster));
  std::vector<double> out;
  for (u32 e = 0; e < 2 * width; ++e) out.push_back(Element(k.family, raster.data(), e));
  return out;
}

TEST(Yuv16FrameStore, WorkedSampleValues) {
  const float f235 = 0.99999994f;
  const PairCase cases[] = {
      {"plain 10_6", 16, 128, 128, -1, -1, false, 0, 0x1000, 0x8000, 0x8000},
      {"plain 10_6", 235, 16, 240, -1, -1, false, 0, 0xEB00, 0x1000, 0xF000},
      {"plain 10_6", 0, 255, 0, -1, -1, false, 0, 0x0000, 0xFF00, 0x0000},
      {"sse2 10_6", 0, 255, 0, -1, -1, false, 0, 0x0100, 0xFE00, 0x0100},
      {"sse2 10_6", 235, 128, 128, -1, -1, false, 0, 0xEB00, 0x8000, 0x8000},
      {"plain 10_6", 100, 16, 16, 17, 17, false, 0, 0x6400, 0x1080, 0x1080},
      {"sse2 10_6", 100, 16, 16, 17, 17, false, 0, 0x6400, 0x1100, 0x1100},
      {"sse2 10_6", 100, 240, 128, -1, -1, true, 8, 0x5700, 0xF200, 0x8800},
      {"sse2 10_6", 100, 240, 128, -1, -1, true, 4, 111 * 256, 239 * 256, 120 * 256},
      {"sse2 10_6", 235, 128, 128, -1, -1, true, 4, 0xEB00, 0x8000, 0x8000},
      {"sse2 10_6", 255, 0, 255, -1, -1, true, 2, 0xFE00, 0x0100, 0xFE00},
      {"plain 2_14", 16, 16, 240, -1, -1, false, 0, 0, -8192, 8192},
      {"sse2 2_14", 235, 128, 16, -1, -1, false, 0, 16384, 0, -8192},
      {"plain 2_14", 0, 0, 255, -1, -1, false, 0, -1197, -9362, 9289},
      {"plain 2_14", 255, 255, 255, 255, 255, false, 0, 17880, 9289, 9289},  // V = 65280 in 64 bits
      {"sse2 2_14", 0, 0, 255, -1, -1, false, 0, -1122, -9289, 9216},
      {"sse2 2_14", 255, 255, 0, -1, -1, false, 0, 17805, 9216, -9289},
      {"plain 2_14", 16, 16, 16, 17, 17, false, 0, 0, -8155, -8155},
      {"sse2 2_14", 16, 16, 16, 17, 17, false, 0, 0, -8119, -8119},
      {"sse2 2_14", 100, 240, 128, -1, -1, true, 8, 5312, 8338, 585},
      {"plain float", 235, 16, 240, -1, -1, false, 0, f235, -0.5, 0.5},
      {"sse2 float", 235, 16, 240, -1, -1, false, 0, f235, -0.5, 0.5},
      {"plain float", 16, 128, 128, -1, -1, false, 0, 0.0, 0.0, 0.0},
      {"sse2 float", 0, 255, 255, -1, -1, false, 0, float(-4096) * float(1.0 / 56064),
       float(65280 - 32768) * float(1.0 / 57344), float(65280 - 32768) * float(1.0 / 57344)},
      {"plain float", 16, 16, 16, 17, 17, false, 0, 0.0, float(33 * 128 - 32768) * float(1.0 / 57344),
       float(33 * 128 - 32768) * float(1.0 / 57344)},
      {"sse2 float", 16, 16, 16, 17, 17, false, 0, 0.0, float(17 * 256 - 32768) * float(1.0 / 57344),
       float(17 * 256 - 32768) * float(1.0 / 57344)},
      {"sse2 float", 100, 240, 128, -1, -1, true, 8, float(87 * 256 - 4096) * float(1.0 / 56064),
       float(242 * 256 - 32768) * float(1.0 / 57344), float(136 * 256 - 32768) * float(1.0 / 57344)},
  };
  EXPECT_NEAR(float(1.0 / 57344) * (33 * 128 - 32768), -0.4977679, 1e-6);
  EXPECT_NEAR(float(1.0 / 57344) * (17 * 256 - 32768), -0.4955357, 1e-6);
  for (const PairCase& c : cases) {
    const Kind* k = nullptr;
    for (const Kind& kk : kKinds)
      if (std::string(kk.name) == c.kind) k = &kk;
    ASSERT_NE(k, nullptr);
    // Width 24: one 16-pixel step and a tail of four pairs, all alike.
    const std::vector<double> e = FormatUniform(*k, c, 24);
    for (u32 q = 0; q < 12; ++q) {
      SCOPED_TRACE(std::string(c.kind) + " luma " + std::to_string(c.luma) + " pair " + std::to_string(q));
      EXPECT_EQ(e[4 * q], c.y);
      EXPECT_EQ(e[4 * q + 1], c.u);
      EXPECT_EQ(e[4 * q + 2], c.y);
      EXPECT_EQ(e[4 * q + 3], c.v);
    }
  }
}

// Without averaging, clamping or conversion the two classes of a family
// write the same raster.
TEST(Yuv16FrameStore, PlainAndSse2AgreeOnInRangeSamples) {
  for (Family f : {Family::k10_6, Family::k2_14, Family::kFloat}) {
    Picture p;
    p.is420 = false;
    p.width = 72;
    p.height = 32;
    const FormatterInfo_t info = Info(p, f);
    Store store(16 * info.mbColumns, p.height, false);
    testsupport::Rng rng(77);
    for (std::size_t i = 0; i < store.bytes.size(); ++i) store.bytes[i] = static_cast<u8>(rng.Uniform(1, 254));
    std::vector<u8> out[2];
    for (int s = 0; s < 2; ++s) {
      auto fmt = Make(Kind{f, s == 1, ""});
      ASSERT_EQ(fmt->Init(&info), 0);
      GuardedBuffer<u8> raster(std::size_t(info.rowBytes) * p.height);
      raster.FillBytes(0xCD);
      FormatPicture(*fmt, store, raster.data(), info.rowBytes, false, false);
      EXPECT_TRUE(GuardsIntact(raster));
      out[s] = raster.ToVector();
    }
    EXPECT_EQ(out[0], out[1]) << "family " << int(f);
  }
}

TEST(Yuv16FrameStore, RefusedCallsWriteNothing) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Picture p;
    FormatterInfo_t info = Info(p, k.family);
    Store store(48, 16, true);
    GuardedBuffer<u8> raster(std::size_t(info.rowBytes) * 16);
    raster.FillBytes(0xCD);
    FormatterRowInfo_t ri;
    auto fmt = Make(k);
    ASSERT_EQ(fmt->Init(&info), 0);
    EXPECT_EQ(fmt->FormatFrameStoreRows(nullptr, store.Chroma(), raster.data(), 0, 8, &ri), -2);
    EXPECT_EQ(fmt->FormatFrameStoreRows(store.Luma(), store.Chroma(), nullptr, 0, 8, &ri), -2);
    EXPECT_EQ(fmt->FormatFrameStoreRows(store.Luma(), store.Chroma(), raster.data(), 0, 8, nullptr), -2);
    EXPECT_EQ(fmt->FormatFrameStoreRows(store.Luma(), store.Chroma(), raster.data(), 0, 0, &ri), 0);
    for (u32 chroma : {2u, 8u}) {
      info.sourceChromaFormat = chroma;
      ASSERT_EQ(fmt->Init(&info), 0);
      EXPECT_EQ(fmt->FormatFrameStoreRows(store.Luma(), store.Chroma(), raster.data(), 0, 8, &ri), 3);
    }
    // These rasters are full-resolution only: a reduced raster's rows are
    // too short for a full row.
    info.sourceChromaFormat = 256;
    for (u32 res : {2u, 4u}) {
      info.resolution = res;
      ASSERT_EQ(fmt->Init(&info), 0);
      EXPECT_EQ(fmt->FormatFrameStoreRows(store.Luma(), store.Chroma(), raster.data(), 0, 8, &ri), 3);
    }
    for (std::size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], 0xCD);
  }
}

}  // namespace
