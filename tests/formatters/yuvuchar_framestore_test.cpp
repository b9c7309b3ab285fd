// YUV_UCHAR frame-store writer: whole pictures formatted band by band, as
// the engine's output phase does, against a reference written in whole-
// picture terms (which frame lines feed each output line of a field), for
// both classes, every resolution, 4:2:0 and 4:2:2 stores, both chroma
// orders, both pixel orders, with and without the BT.601/BT.709 step, in
// guarded rasters whose row bytes exceed the line.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "formatters/core/FrameStorePitch.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u8 kFill = 0xCD;

struct Mode {
  bool sse2 = false;
  bool is420 = true;
  u32 r = 1;
  bool frameOrderChroma = false;
  bool pairedFields = false;
  u32 order = 1;
  bool convert = false;
  u32 colorSpace = 8;

  std::string Name() const {
    std::ostringstream os;
    os << (sse2 ? "sse2" : "plain") << (is420 ? " 420" : " 422") << " r" << r << " foc" << frameOrderChroma << " order"
       << order << " convert" << convert << " cs" << colorSpace << (pairedFields ? " paired" : "");
    return os.str();
  }
};

// A frame store as the engine lays it out: luma plane of height lines
// FrameStorePitch(width) bytes apart, then the interleaved chroma plane
// (half the lines for 4:2:0), 16-byte aligned.
struct Store {
  u32 width, pitch, height;
  bool is420;
  GuardedBuffer<u8> bytes;
  Store(u32 w, u32 h, bool i420)
      : width(w),
        pitch(FrameStorePitch(w)),
        height(h),
        is420(i420),
        bytes(std::size_t(pitch) * h * (i420 ? 3 : 4) / 2) {}
  u8* Luma() { return bytes.data(); }
  u8* Chroma() { return bytes.data() + std::size_t(pitch) * height; }
  const u8* Luma() const { return bytes.data(); }
  const u8* Chroma() const { return bytes.data() + std::size_t(pitch) * height; }
  u32 ChromaLines() const { return is420 ? height / 2 : height; }
  void Randomise(testsupport::Rng& rng, bool extremes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (extremes && rng.Uniform(0, 3) == 0) {
        static const u8 edge[] = {0, 1, 2, 253, 254, 255, 16, 235, 240};
        bytes[i] = edge[rng.Uniform(0, 8)];
      } else {
        bytes[i] = static_cast<u8>(rng.Uniform(0, 255));
      }
    }
  }
};

i32 FloorDiv(i64 a, i64 b) { return static_cast<i32>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// Source lines of output line J of a whole field, in frame-store terms.
struct Pick {
  u32 luma, ca, cb;
};

Pick PickWhole(const Mode& m, u32 fieldRows, u32 f, u32 J) {
  if (!m.is420) {
    u32 line = 2 * J + f;
    if (m.r == 2 && m.pairedFields) line = J + f;
    if (m.r == 4) line = m.pairedFields ? 2 * J + f : 4 * J + f;
    return {line, line, line};
  }
  const u32 luma = (m.r == 4 ? 4 * J : 2 * J) + f;
  const u32 last = fieldRows - 1;
  const bool odd = J & 1;
  auto one = [&](u32 c) { return Pick{luma, c, c}; };
  auto avg = [&](u32 a, u32 b) { return Pick{luma, a, b}; };
  if (m.r == 1) {
    if (m.frameOrderChroma) return f == 0 ? one(J) : (J == last ? one(J) : avg(J, J + 1));
    if (f == 0) return !odd ? one(J) : (J == last ? one(J - 1) : avg(J - 1, J + 1));
    if (J == 0) return one(1);
    return odd ? one(J) : avg(J - 1, J + 1);
  }
  if (m.r == 2) {
    if (m.frameOrderChroma) return f == 0 ? one(J) : (J == last ? one(J) : one(J + 1));
    if (f == 0) return !odd ? one(J) : (J == last ? one(J - 1) : one(J + 1));
    return !odd ? one(J + 1) : one(J);
  }
  if (m.frameOrderChroma) return f == 0 ? one(2 * J) : avg(2 * J, 2 * J + 1);
  if (f == 0) return one(2 * J);
  return J == 0 ? one(1) : avg(2 * J - 1, 2 * J + 1);
}

struct Coeffs {
  i32 s, a1, a2, b1, b2, c1, c2;
};

// BT.601 <-> BT.709 step of the SSE2 class, written from the formulas.
void Convert(const Mode& m, i32 cb, i32 cr, i32& dY, i32& dCb, i32& dCr) {
  const Coeffs k = m.colorSpace == 8   ? Coeffs{1, 15145, 27255, 4886, 30046, 19674, 6639}
                   : m.colorSpace == 4 ? Coeffs{-1, 13017, 25126, 2660, 29007, 18993, 4352}
                                       : Coeffs{0, 0, 0, 0, 0, 0, 0};
  const i64 u = cb - 128, v = cr - 128;
  dY = -k.s * FloorDiv(k.a1 * u + k.a2 * v + 65536, 131072);
  dCb = k.s * FloorDiv(k.b1 * u + k.b2 * v + 131072, 262144);
  dCr = k.s * FloorDiv(k.c1 * u + k.c2 * v + 131072, 262144);
}

u8 Clamp(i32 v, i32 lo, i32 hi) { return static_cast<u8>(v < lo ? lo : v > hi ? hi : v); }

// One output line from its source lines.
void ExpectLine(const Mode& m, const Store& s, const Pick& p, u32 f, u8* out) {
  const u32 W = s.width, P = s.pitch, r = m.r;
  const u8* y = s.Luma() + std::size_t(p.luma) * P;
  const u8* ca = s.Chroma() + std::size_t(p.ca) * P;
  const u8* cb = s.Chroma() + std::size_t(p.cb) * P;
  auto chroma = [&](u32 pair, i32& u, i32& v) {
    u = (ca[2 * pair] + cb[2 * pair] + 1) >> 1;
    v = (ca[2 * pair + 1] + cb[2 * pair + 1] + 1) >> 1;
  };
  for (u32 x = 0; x < W / (2 * r); ++x) {
    i32 y0 = y[2 * r * x], y1 = y[2 * r * x + r], u, v;
    chroma(r * x, u, v);
    bool cbFirst = m.order == 2;
    if (m.sse2) {
      cbFirst = m.order != 1;
      if (m.convert) {
        i32 dY, dCb, dCr;
        Convert(m, u, v, dY, dCb, dCr);
        y0 = Clamp(y0 + dY, 0, 255);
        const u32 pair1 = (r == 4 && m.is420 && f == 1) ? r * x : r * x + r / 2;
        i32 u1, v1, dY1, unused1, unused2;
        chroma(pair1, u1, v1);
        Convert(m, u1, v1, dY1, unused1, unused2);
        y1 = Clamp(y1 + dY1, 0, 255);
        u = Clamp(u + dCb, 0, 255);
        v = Clamp(v + dCr, 0, 255);
      }
      y0 = Clamp(y0, 1, 254);
      y1 = Clamp(y1, 1, 254);
      u = Clamp(u, 1, 254);
      v = Clamp(v, 1, 254);
    }
    u8* q = out + 4 * x;
    if (cbFirst) {
      q[0] = u8(u), q[1] = u8(y0), q[2] = u8(v), q[3] = u8(y1);
    } else {
      q[0] = u8(y0), q[1] = u8(u), q[2] = u8(y1), q[3] = u8(v);
    }
  }
}

std::unique_ptr<CDCTOutputFormatter> Make(const Mode& m, const Store& s, u32 rowBytes) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(m.sse2 ? 0 : 1);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, m.r, 0, m.colorSpace));
  if (!f) return f;
  FormatterInfo_t info;
  info.sourceChromaFormat = m.is420 ? 256 : 1;
  info.bufferFieldOrder = 4;
  info.colorComponentOrder = m.order;
  info.resolution = m.r;
  info.colorSpace = m.colorSpace;
  info.bitDepth = 8;
  info.width = static_cast<u16>(s.width);
  info.height = static_cast<u16>(s.height);
  info.mbRows = static_cast<u16>(s.height / 16);
  info.mbColumns = static_cast<u16>(s.width / 16);
  info.blockLayout = 4;
  info.convert601709 = m.convert;
  info.pairedFieldsFlag = m.pairedFields;
  if (f->Init(&info) != FORMATTER_SUCCESSFUL) return nullptr;
  // The engine sets the host's row bytes after Init, as the plug-in does.
  f->SetRowBytes(rowBytes);
  return f;
}

// Formats every band of both fields the way the output phase does:
// interleaved (lineStep 2) or one field after the other (lineStep 1).
// bands lists the macroblock rows of each band.
void FormatPicture(CDCTOutputFormatter& fmt, const Mode& m, const Store& s, const std::vector<u32>& bands, u8* raster,
                   std::size_t rowBytes, bool interleaved) {
  const u32 W = s.pitch;
  const u32 fieldLines = m.r == 4 ? s.height / 4 : s.height / 2;
  u32 mbRow = 0;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const u32 rows = bands[b] * 16;
    for (u32 f = 0; f < 2; ++f) {
      FormatterRowInfo_t ri;
      ri.field = f;
      ri.frameOrderChroma = m.frameOrderChroma;
      ri.lineStep = interleaved ? 2 : 1;
      ri.firstBand = mbRow == 0;
      ri.lastBand = b + 1 == bands.size();
      const u8* luma = s.Luma() + (std::size_t(mbRow) * 16 + f) * W;
      const u8* chroma = s.Chroma() + (std::size_t(mbRow) * (s.is420 ? 8 : 16) + f) * W;
      const std::size_t before = std::size_t(mbRow) * (m.r == 4 ? 4 : 8);
      u8* dest = interleaved ? raster + (2 * before + f) * rowBytes
                             : raster + (std::size_t(f) * fieldLines + before) * rowBytes;
      EXPECT_EQ(fmt.FormatFrameStoreRows(luma, chroma, dest, 0, rows / 2, &ri), FORMATTER_SUCCESSFUL) << m.Name();
    }
    mbRow += bands[b];
  }
}

std::vector<u8> ExpectPicture(const Mode& m, const Store& s, std::size_t rowBytes, bool interleaved) {
  const u32 fieldRows = s.height / 2;
  const u32 fieldLines = m.r == 4 ? fieldRows / 2 : fieldRows;
  std::vector<u8> raster(rowBytes * fieldLines * 2, kFill);
  for (u32 f = 0; f < 2; ++f)
    for (u32 J = 0; J < fieldLines; ++J) {
      const std::size_t line = interleaved ? 2 * J + f : f * fieldLines + J;
      ExpectLine(m, s, PickWhole(m, fieldRows, f, J), f, raster.data() + line * rowBytes);
    }
  return raster;
}

::testing::AssertionResult SameRaster(const std::vector<u8>& want, const GuardedBuffer<u8>& got, std::size_t rowBytes) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i])
      return ::testing::AssertionFailure() << "first difference at line " << i / rowBytes << " byte " << i % rowBytes
                                           << ": want " << +want[i] << " got " << +got[i];
  return GuardsIntact(got);
}

void CheckPicture(const Mode& m, u32 width, u32 height, const std::vector<std::vector<u32>>& bandings, u32 rowExtra,
                  std::size_t misalign, bool interleaved, u64 seed) {
  testsupport::Rng rng(seed);
  Store s(width, height, m.is420);
  s.Randomise(rng, true);
  const std::vector<u8> storeBefore = s.bytes.ToVector();
  const std::size_t rowBytes = std::size_t(width / m.r) * 2 + rowExtra;
  auto fmt = Make(m, s, static_cast<u32>(rowBytes));
  ASSERT_TRUE(fmt) << m.Name();
  const std::vector<u8> want = ExpectPicture(m, s, rowBytes, interleaved);
  for (const auto& bands : bandings) {
    GuardedBuffer<u8> raster(want.size(), 16, misalign);
    raster.FillBytes(kFill);
    FormatPicture(*fmt, m, s, bands, raster.data(), rowBytes, interleaved);
    EXPECT_TRUE(SameRaster(want, raster, rowBytes)) << m.Name() << " width " << width << " rowBytes " << rowBytes
                                                    << " misalign " << misalign << " bands " << bands.size();
  }
  EXPECT_EQ(s.bytes.ToVector(), storeBefore) << "store changed";
  EXPECT_TRUE(GuardsIntact(s.bytes));
}

std::vector<Mode> AllModes() {
  std::vector<Mode> modes;
  for (bool sse2 : {false, true})
    for (bool is420 : {true, false})
      for (u32 r : {1u, 2u, 4u})
        for (bool foc : {false, true}) {
          if (!is420 && foc) continue;  // 4:2:2 ignores the chroma order
          for (u32 order : {1u, 2u})
            for (u32 conv : {0u, 8u, 4u}) {
              Mode m;
              m.sse2 = sse2;
              m.is420 = is420;
              m.r = r;
              m.frameOrderChroma = foc;
              m.order = order;
              m.convert = conv != 0;
              m.colorSpace = conv ? conv : 8;
              modes.push_back(m);
            }
        }
  return modes;
}

// Whatever the banding, the picture is the one the whole-picture rules give.
TEST(YuvUcharFrameStore, PicturesMatchReferenceForEveryBanding) {
  const std::vector<std::vector<u32>> bandings = {{4}, {1, 1, 1, 1}, {1, 3}, {2, 1, 1}};
  u64 seed = 1;
  for (const Mode& m : AllModes()) {
    // 48: whole vector steps; 40 and 24: scalar tails at every resolution.
    for (u32 width : {48u, 40u, 24u}) CheckPicture(m, width, 64, bandings, 32, 0, false, seed++);
  }
}

TEST(YuvUcharFrameStore, InterleavedFieldsAndOddRowBytes) {
  u64 seed = 100;
  for (const Mode& m : AllModes()) {
    CheckPicture(m, 720, 32, {{2}, {1, 1}}, 0, 0, true, seed++);
    // Row bytes that are not a multiple of 16 and a misaligned raster
    // take the unaligned stores; the lines still land at j * rowBytes.
    CheckPicture(m, 64, 32, {{1, 1}}, 5, 3, true, seed++);
  }
}

// With every sample inside 1..254 and no colour step, the two classes agree
// byte for byte on the engine's two orders; outside, SSE2 is the plain
// output limited to 1..254.
TEST(YuvUcharFrameStore, Sse2IsPlainLimited) {
  for (bool narrow : {true, false}) {
    for (Mode m : AllModes()) {
      if (!m.sse2 || m.convert) continue;
      testsupport::Rng rng(7);
      Store s(1920, 32, m.is420);
      for (std::size_t i = 0; i < s.bytes.size(); ++i)
        s.bytes[i] = u8(narrow ? rng.Uniform(1, 254) : rng.Uniform(0, 255));
      const std::size_t rowBytes = 1920 / m.r * 2 + 16;
      Mode plain = m;
      plain.sse2 = false;
      auto a = Make(plain, s, u32(rowBytes));
      auto b = Make(m, s, u32(rowBytes));
      ASSERT_TRUE(a && b);
      const std::size_t bytes = rowBytes * 32;
      GuardedBuffer<u8> ra(bytes), rb(bytes);
      ra.FillBytes(kFill);
      rb.FillBytes(kFill);
      FormatPicture(*a, plain, s, {1, 1}, ra.data(), rowBytes, true);
      FormatPicture(*b, m, s, {1, 1}, rb.data(), rowBytes, true);
      std::vector<u8> limited = ra.ToVector();
      for (std::size_t i = 0; i < bytes; ++i) limited[i] = Clamp(limited[i], 1, 254);  // the fill byte stays
      if (narrow) {
        EXPECT_EQ(ra.ToVector(), limited);
      }
      EXPECT_TRUE(SameRaster(limited, rb, rowBytes)) << m.Name() << (narrow ? " narrow" : " full range");
    }
  }
}

// Every (Cb, Cr) combination once through the SSE2 colour step, against
// the formulas: line L of the chroma plane holds Cr = L, pair p Cb = p.
TEST(YuvUcharFrameStore, ColourStepOverEveryChromaPair) {
  testsupport::Rng rng(3);
  Store s(512, 256, false);
  s.Randomise(rng, true);
  for (u32 l = 0; l < 256; ++l)
    for (u32 p = 0; p < 256; ++p) {
      s.Chroma()[l * 512 + 2 * p] = u8(p);
      s.Chroma()[l * 512 + 2 * p + 1] = u8(l);
    }
  for (u32 cs : {8u, 4u})
    for (u32 r : {1u, 2u}) {
      Mode m;
      m.sse2 = true;
      m.is420 = false;
      m.r = r;
      m.convert = true;
      m.colorSpace = cs;
      const std::size_t rowBytes = 512 / r * 2;
      auto fmt = Make(m, s, u32(rowBytes));
      ASSERT_TRUE(fmt);
      const std::vector<u8> want = ExpectPicture(m, s, rowBytes, true);
      GuardedBuffer<u8> raster(want.size());
      raster.FillBytes(kFill);
      FormatPicture(*fmt, m, s, {16}, raster.data(), rowBytes, true);
      EXPECT_TRUE(SameRaster(want, raster, rowBytes)) << m.Name();
    }
}

TEST(YuvUcharFrameStore, PairedFieldsTakeConsecutiveFrameLines) {
  for (bool sse2 : {false, true})
    for (u32 r : {2u, 4u}) {
      Mode m;
      m.sse2 = sse2;
      m.is420 = false;
      m.r = r;
      m.pairedFields = true;
      // The engine passes a two-field band of 32 lines at reduced size:
      // 16 rows per field call.
      CheckPicture(m, 64, 32, {{2}}, 16, 0, false, 55 + r);
    }
}

}  // namespace
