// Frame-store rows of the V210 and 8-bit-plus-2-bit formatters: the V210
// layout read back from the words, plain against SSE2 on whole pictures,
// rows placed by the host's row bytes, the 4:2:0 row walk at band edges per
// class, the BT.601/BT.709 step, the clamps, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitSSE2.h"
#include "tests/formatters/Yuv10BitTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using yuv10test::Info;
using yuv10test::V210Pixel;
using yuv10test::V210Sample;
using yuv10test::Word;

constexpr u8 kFill = 0xCD;

using yuv10test::MinV210;

// A frame store of width x height (luma, then interleaved Cb,Cr lines).
struct Store {
  u32 width, height;
  bool is420;
  std::vector<u8> luma, chroma;
  Store(u32 w, u32 h, bool is420_, u64 seed, u8 lo = 0, u8 hi = 255) : width(w), height(h), is420(is420_) {
    testsupport::Rng rng(seed);
    luma = rng.Vector<u8>(std::size_t(w) * h, lo, hi);
    chroma = rng.Vector<u8>(std::size_t(w) * (is420 ? h / 2 : h), lo, hi);
  }
};

// Formats a whole interleaved frame in one call per field, as the engine
// does for a whole-picture band (lineStep 2, field 1 one line lower).
void FormatFrame(CDCTOutputFormatter& f, const Store& s, u8* dest, u32 rowBytes, bool frameOrderChroma = true) {
  for (u32 field = 0; field < 2; ++field) {
    FormatterRowInfo_t ri;
    ri.field = field;
    ri.lineStep = 2;
    ri.firstBand = ri.lastBand = 1;
    ri.frameOrderChroma = frameOrderChroma;
    ASSERT_EQ(f.FormatFrameStoreRows(s.luma.data() + field * s.width, s.chroma.data() + field * s.width,
                                     dest + field * rowBytes, 0, s.height / 2, &ri),
              FORMATTER_SUCCESSFUL);
  }
}

template <typename T>
std::unique_ptr<T> Make(const FormatterInfo_t& info) {
  auto f = std::make_unique<T>();
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

// Every pixel of a 4:2:2 frame read back from V210 rows; the words after
// the last pixel and bits 30-31 are zero up to `cleared` bytes.
void ExpectV210Frame(const Store& s, const u8* raster, u32 rowBytes, u32 written, u32 cleared,
                     const std::string& name) {
  for (u32 r = 0; r < s.height; ++r) {
    const u8* row = raster + std::size_t(r) * rowBytes;
    for (u32 x = 0; x < written; ++x) {
      const auto p = V210Pixel(row, x);
      const std::size_t c = std::size_t(r) * s.width + 2 * (x / 2);
      ASSERT_EQ(p.y, 4u * s.luma[std::size_t(r) * s.width + x]) << name << " row " << r << " x " << x;
      ASSERT_EQ(p.cb, 4u * s.chroma[c]) << name << " row " << r << " x " << x;
      ASSERT_EQ(p.cr, 4u * s.chroma[c + 1]) << name << " row " << r << " x " << x;
    }
    for (u32 k = 0; k < cleared / 4; ++k) ASSERT_EQ(Word(row, k) >> 30, 0u) << name;
    for (u32 k = 2 * written; k < cleared / 4 * 3; ++k) ASSERT_EQ(V210Sample(row, k), 0u) << name << " sample " << k;
  }
}

TEST(V210FrameStore, WholePictureBothClassesAtMinimumAndPaddedPitch) {
  struct Case {
    u32 width, extra;
  } cases[] = {{352, 0}, {1280, 0},  {1920, 0},  {720, 0}, {80, 0},
               {352, 8}, {720, 200}, {1280, 36}, {80, 12}, {1440, 4}};
  for (const Case& c : cases) {
    const u32 rowBytes = MinV210(c.width) + c.extra;
    const Store s(c.width, 8, false, c.width + c.extra);
    const FormatterInfo_t info = Info(c.width, 8, 1, rowBytes);
    GuardedBuffer<u8> plain(std::size_t(rowBytes) * 8), sse2(std::size_t(rowBytes) * 8);
    plain.FillBytes(kFill);
    sse2.FillBytes(kFill);
    FormatFrame(*Make<CBaseDCTOutputFormatterYUV_V210>(info), s, plain.data(), rowBytes);
    FormatFrame(*Make<COptDCTOutputFormatterYUV_V210>(info), s, sse2.data(), rowBytes);
    const std::string name = "width " + std::to_string(c.width) + " rowBytes " + std::to_string(rowBytes);
    EXPECT_TRUE(GuardsIntact(plain)) << name;
    EXPECT_TRUE(GuardsIntact(sse2)) << name;
    ExpectV210Frame(s, plain.data(), rowBytes, c.width, MinV210(c.width), "plain " + name);
    ExpectV210Frame(s, sse2.data(), rowBytes, c.width, rowBytes, "sse2 " + name);
    // The SSE2 class clears the whole pitch; the plain one ends at the block.
    for (u32 r = 0; r < 8; ++r)
      for (u32 b = MinV210(c.width); b < rowBytes; ++b) ASSERT_EQ(plain[std::size_t(r) * rowBytes + b], kFill) << name;
    if (c.extra == 0) {
      EXPECT_EQ(plain.ToVector(), sse2.ToVector()) << name;
    }
  }
}

// The SSE2 packing against the plain one on every count up to three
// blocks' samples (whole words, one or two fields in the last), samples
// with bits above the tenth set, at every byte alignment of the words; the
// count's last sample sits before an inaccessible page, so a read past it
// faults.
TEST(V210FrameStore, Sse2WordPackingEqualsPlain) {
  testsupport::Rng rng(210);
  const std::vector<u16> random = rng.Vector<u16>(288, 0, 65535);
  std::vector<u8> bytes(2 * random.size());
  std::memcpy(bytes.data(), random.data(), bytes.size());
  const testsupport::EdgeBuffer edge(bytes);
  const u16* end = reinterpret_cast<const u16*>(edge.end());
  for (u32 misalign = 0; misalign < 4; ++misalign) {
    for (u32 count = 0; count <= random.size(); ++count) {
      const u16* samples = end - count;
      const u32 words = (count + 2) / 3;
      std::vector<u32> want(words + 1, 0xDEADBEEF);
      EXPECT_EQ(yuv10bit::PackV210Words(samples, count, want.data()), words);
      GuardedBuffer<u8> got(4 * words, 16, misalign);
      ASSERT_EQ(yuv10bit::PackV210WordsSse2(samples, count, got.data()), words) << count;
      ASSERT_TRUE(GuardsIntact(got)) << count;
      for (u32 k = 0; k < words; ++k) ASSERT_EQ(Word(got.data(), k), want[k]) << "count " << count << " word " << k;
    }
  }
}

TEST(V210FrameStore, PartialBlockWords) {
  // 352: the last block holds 16 pixels, word 10 = Cr7 | Y15; 1280: 32,
  // word 21 = Y31 alone.
  struct Case {
    u32 width, lastWord, fields;
  } cases[] = {{352, 10, 2}, {1280, 21, 1}};
  for (const Case& c : cases) {
    const Store s(c.width, 2, false, 7, 1, 255);
    GuardedBuffer<u8> out(MinV210(c.width) * 2);
    FormatFrame(*Make<COptDCTOutputFormatterYUV_V210>(Info(c.width, 2, 1, MinV210(c.width))), s, out.data(),
                MinV210(c.width));
    const u8* block = out.data() + (c.width / 48) * 128;
    const u32 w = Word(block, c.lastWord);
    const u32 x = c.width - 1;
    const u32 y = s.luma[x];
    EXPECT_EQ(w, c.fields == 2 ? (4u * s.chroma[x]) | (4u * y) << 10 : 4u * y) << c.width;
    for (u32 k = c.lastWord + 1; k < 32; ++k) EXPECT_EQ(Word(block, k), 0u) << c.width;
  }
}

// Chroma lines of a 4:2:0 store, each line one value: Cb of line k is
// 20 + 8k, Cr 200 - 8k. Means show as half steps.
struct WalkCase {
  bool sse2;
  bool frameOrder;
  u32 field;
  bool firstBand, lastBand;
  std::vector<double> expect;  // chroma line (or mean of two) per output line; -9 = not written
};

TEST(TenBitFrameStore, RowWalkAtBandEdgesPerClass) {
  constexpr u32 W = 32, N = 4;  // 4 output lines per field call
  const WalkCase cases[] = {
      // frame-order chroma: field 1 means the lines either side, the last
      // band repeats its last line; the plain class treats each band so.
      {true, true, 0, false, false, {0, 1, 2, 3}},
      {true, true, 1, false, false, {-0.5, 0.5, 1.5, 2.5}},
      {true, true, 1, false, true, {-0.5, 0.5, 1.5, 2}},
      {false, true, 1, false, false, {-0.5, 0.5, 1.5, 2}},
      // field-order chroma: lines 2k of field 0 take C[k], 2k+1 the mean
      // with C[k+1] (from the next band unless it is the last); field 1
      // mirrors it, its line 0 taking the previous band's line.
      {true, false, 0, false, false, {0, 0.5, 1, 1.5}},
      {true, false, 0, false, true, {0, 0.5, 1, 1}},
      {false, false, 0, false, false, {0, 0.5, 1, 1}},
      {true, false, 1, false, false, {-0.5, 0, 0.5, 1}},
      {true, false, 1, true, false, {0, 0, 0.5, 1}},
      {false, false, 1, false, false, {0, 0, 0.5, 1}},
  };
  for (const WalkCase& c : cases) {
    for (bool v210 : {true, false}) {
      // Store lines: frame order L apart, field order 2L apart; room for
      // one line pair before and after the band.
      const u32 step = c.frameOrder ? 1 : 2;
      std::vector<u8> luma(W * 32, 100), chroma(W * 32);
      const u32 origin = 8;  // store line of C[0]
      for (u32 l = 0; l < 32; ++l) {
        const i32 k = (i32(l) - i32(origin)) / i32(step);
        for (u32 p = 0; p < W / 2; ++p) {
          chroma[l * W + 2 * p] = u8(20 + 8 * (k + 8));
          chroma[l * W + 2 * p + 1] = u8(200 - 8 * (k + 8));
        }
      }
      FormatterInfo_t info = Info(W, 2 * N, 256, v210 ? MinV210(W) : 2 * W);
      std::unique_ptr<CDCTOutputFormatter> f;
      if (v210)
        f.reset(c.sse2 ? static_cast<CDCTOutputFormatter*>(new COptDCTOutputFormatterYUV_V210)
                       : new CBaseDCTOutputFormatterYUV_V210);
      else
        f.reset(c.sse2 ? static_cast<CDCTOutputFormatter*>(new COptOutputFormatter_YUV_10Bit_2_8)
                       : new CBaseOutputFormatter_YUV_10Bit_2_8);
      ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
      GuardedBuffer<u8> out(std::size_t(info.rowBytes) * N);
      out.FillBytes(0);
      FormatterRowInfo_t ri;
      ri.field = c.field;
      ri.frameOrderChroma = c.frameOrder;
      ri.firstBand = c.firstBand;
      ri.lastBand = c.lastBand;
      ri.lineStep = 1;
      ASSERT_EQ(f->FormatFrameStoreRows(luma.data() + origin * W, chroma.data() + origin * W, out.data(), 0, N, &ri),
                FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      for (u32 j = 0; j < N; ++j) {
        const double k = c.expect[j] + 8;
        const u32 cb = u32(20 + 8 * k), cr = u32(200 - 8 * k);
        const u8* row = out.data() + std::size_t(j) * info.rowBytes;
        const std::string name = std::string(v210 ? "v210 " : "2_8 ") + (c.sse2 ? "sse2" : "plain") + " frameOrder " +
                                 std::to_string(c.frameOrder) + " field " + std::to_string(c.field) + " first " +
                                 std::to_string(c.firstBand) + " last " + std::to_string(c.lastBand) + " line " +
                                 std::to_string(j);
        if (v210) {
          EXPECT_EQ(V210Sample(row, 0), 4 * cb) << name;
          EXPECT_EQ(V210Sample(row, 2), 4 * cr) << name;
        } else {
          EXPECT_EQ(row[1], cb) << name;
          EXPECT_EQ(row[3], cr) << name;
        }
      }
    }
  }
}

// Field-order 4:2:0 chroma with an odd line count: the last line has no
// chroma line pair of its own and is left unwritten; the others are written.
TEST(TenBitFrameStore, OddFieldOrderCountLeavesTheLastLine) {
  constexpr u32 W = 32, N = 5;
  const Store s(W, 4 * N, true, 41);
  for (bool v210 : {true, false})
    for (bool sse2 : {true, false}) {
      FormatterInfo_t info = Info(W, 2 * N, 256, v210 ? MinV210(W) : 2 * W);
      std::unique_ptr<CDCTOutputFormatter> f;
      if (v210)
        f.reset(sse2 ? static_cast<CDCTOutputFormatter*>(new COptDCTOutputFormatterYUV_V210)
                     : new CBaseDCTOutputFormatterYUV_V210);
      else
        f.reset(sse2 ? static_cast<CDCTOutputFormatter*>(new COptOutputFormatter_YUV_10Bit_2_8)
                     : new CBaseOutputFormatter_YUV_10Bit_2_8);
      ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
      GuardedBuffer<u8> out(std::size_t(info.rowBytes) * N);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri;
      ri.field = 0;
      ri.frameOrderChroma = 0;
      ri.firstBand = ri.lastBand = 1;
      ri.lineStep = 1;
      ASSERT_EQ(f->FormatFrameStoreRows(s.luma.data(), s.chroma.data(), out.data(), 0, N, &ri), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out));
      for (u32 j = 0; j < N; ++j) {
        const u8* row = out.data() + std::size_t(j) * info.rowBytes;
        const bool untouched = std::all_of(row, row + info.rowBytes, [](u8 b) { return b == kFill; });
        EXPECT_EQ(untouched, j == N - 1) << (v210 ? "v210 " : "2_8 ") << (sse2 ? "sse2" : "plain") << " line " << j;
      }
    }
}

TEST(TenBitFrameStore, StepExampleAndUnknownColourSpace) {
  // BT.601 to BT.709: Y 16, Cb 240, Cr 128 become 3, 242, 136.
  for (u32 cs : {8u, 2u}) {
    Store s(16, 2, false, 1);
    for (u32 x = 0; x < 16; ++x) s.luma[x] = s.luma[16 + x] = 16;
    for (u32 p = 0; p < 8; ++p) {
      s.chroma[2 * p] = s.chroma[16 + 2 * p] = 240;
      s.chroma[2 * p + 1] = s.chroma[16 + 2 * p + 1] = 128;
    }
    FormatterInfo_t info = Info(16, 2, 1, 128);
    info.convert601709 = 1;
    info.colorSpace = cs;
    const u32 y = cs == 8 ? 3 : 16, cb = cs == 8 ? 242 : 240, cr = cs == 8 ? 136 : 128;
    GuardedBuffer<u8> v(256), t(64), plainV(256);
    FormatFrame(*Make<COptDCTOutputFormatterYUV_V210>(info), s, v.data(), 128);
    FormatFrame(*Make<CBaseDCTOutputFormatterYUV_V210>(info), s, plainV.data(), 128);
    const auto p = V210Pixel(v.data(), 5);
    EXPECT_EQ(p.y, 4 * y) << cs;
    EXPECT_EQ(p.cb, 4 * cb) << cs;
    EXPECT_EQ(p.cr, 4 * cr) << cs;
    EXPECT_EQ(V210Pixel(plainV.data(), 5).y, 64u) << "the plain class never converts";
    info.rowBytes = 32;
    FormatFrame(*Make<COptOutputFormatter_YUV_10Bit_2_8>(info), s, t.data(), 32);
    EXPECT_EQ(t[0], y) << cs;
    EXPECT_EQ(t[1], cb) << cs;
    EXPECT_EQ(t[3], cr) << cs;
  }
}

TEST(TwoBit8FrameStore, PlainAndSSE2OrdersClampsAndPaddedPitch) {
  // Plain: bytes as stored, order 2 Cb first, others Y first; SSE2: 1..254,
  // order 1 Y first, others Cb first. Pitches above 2 x width, one not a
  // multiple of 16 (unaligned rows).
  struct Case {
    u32 width, rowBytes, order;
  } cases[] = {{720, 1440, 1}, {720, 1440, 2}, {352, 708, 3}, {1920, 4096, 2}};
  for (const Case& c : cases) {
    Store s(c.width, 4, false, c.width + c.order);
    s.luma[0] = 255;
    s.luma[1] = 0;
    FormatterInfo_t info = Info(c.width, 4, 1, c.rowBytes);
    info.colorComponentOrder = c.order;
    for (bool sse2 : {false, true}) {
      GuardedBuffer<u8> out(std::size_t(c.rowBytes) * 4);
      out.FillBytes(kFill);
      if (sse2)
        FormatFrame(*Make<COptOutputFormatter_YUV_10Bit_2_8>(info), s, out.data(), c.rowBytes);
      else
        FormatFrame(*Make<CBaseOutputFormatter_YUV_10Bit_2_8>(info), s, out.data(), c.rowBytes);
      EXPECT_TRUE(GuardsIntact(out));
      const bool cbFirst = sse2 ? c.order != 1 : c.order == 2;
      auto expect = [sse2](u8 v) { return sse2 ? u8(v < 1 ? 1 : v > 254 ? 254 : v) : v; };
      const std::string name =
          (sse2 ? "sse2 " : "plain ") + std::to_string(c.width) + " order " + std::to_string(c.order);
      for (u32 r = 0; r < 4; ++r) {
        const u8* row = out.data() + std::size_t(r) * c.rowBytes;
        for (u32 p = 0; p < c.width / 2; ++p) {
          const u8 y0 = s.luma[r * c.width + 2 * p], y1 = s.luma[r * c.width + 2 * p + 1];
          const u8 cb = s.chroma[r * c.width + 2 * p], cr = s.chroma[r * c.width + 2 * p + 1];
          const u8 want[4] = {cbFirst ? cb : y0, cbFirst ? y0 : cb, cbFirst ? cr : y1, cbFirst ? y1 : cr};
          for (u32 b = 0; b < 4; ++b)
            ASSERT_EQ(row[4 * p + b], expect(want[b])) << name << " row " << r << " pair " << p;
        }
        for (u32 b = 2 * c.width; b < c.rowBytes; ++b) ASSERT_EQ(row[b], kFill) << name << " padding";
      }
    }
  }
}

TEST(TenBitFrameStore, RefusalsWriteNothing) {
  const Store s(64, 2, false, 3);
  u8 luma[64 * 2], chroma[64 * 2];
  std::copy(s.luma.begin(), s.luma.end(), luma);
  std::copy(s.chroma.begin(), s.chroma.end(), chroma);
  struct Case {
    const char* what;
    u32 chromaFormat, resolution, rowBytes;
    bool nullDest;
    i32 v210, twoBit;  // results
  } cases[] = {
      {"chroma code 8", 8, 1, 0, false, FORMATTER_OPERATION_NOTSUPPORTED, FORMATTER_OPERATION_NOTSUPPORTED},
      {"half resolution", 1, 2, 0, false, FORMATTER_SUCCESSFUL, FORMATTER_OPERATION_NOTSUPPORTED},
      {"quarter resolution", 1, 4, 0, false, FORMATTER_SUCCESSFUL, FORMATTER_OPERATION_NOTSUPPORTED},
      {"pitch below the row", 1, 1, 100, false, FORMATTER_OPERATION_NOTSUPPORTED, FORMATTER_OPERATION_NOTSUPPORTED},
      {"null destination", 1, 1, 0, true, FORMATTER_ERROR_NULL_BUFFER, FORMATTER_ERROR_NULL_BUFFER},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = Info(64, 2, c.chromaFormat, c.rowBytes);
    info.resolution = c.resolution;
    CBaseDCTOutputFormatterYUV_V210 pv;
    COptDCTOutputFormatterYUV_V210 ov;
    CBaseOutputFormatter_YUV_10Bit_2_8 pt;
    COptOutputFormatter_YUV_10Bit_2_8 ot;
    CDCTOutputFormatter* all[] = {&pv, &ov, &pt, &ot};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(all[i]->Init(&info), FORMATTER_SUCCESSFUL);
      GuardedBuffer<u8> out(256);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri;
      const i32 r = all[i]->FormatFrameStoreRows(luma, chroma, c.nullDest ? nullptr : out.data(), 0, 1, &ri);
      const i32 want = i < 2 ? c.v210 : c.twoBit;
      EXPECT_EQ(r, want) << c.what << " class " << i;
      EXPECT_TRUE(GuardsIntact(out)) << c.what << " class " << i;
      if (want != FORMATTER_SUCCESSFUL) {
        for (u8 b : out.ToVector()) ASSERT_EQ(b, kFill) << c.what << " class " << i;
      }
    }
  }
  // V210 at reduced resolution: full-width rows from both classes, alike.
  FormatterInfo_t info = Info(64, 2, 1, 0);
  info.resolution = 2;
  GuardedBuffer<u8> a(2 * 256), b(2 * 256);
  FormatFrame(*Make<CBaseDCTOutputFormatterYUV_V210>(info), s, a.data(), 256);
  FormatFrame(*Make<COptDCTOutputFormatterYUV_V210>(info), s, b.data(), 256);
  EXPECT_EQ(a.ToVector(), b.ToVector());
  EXPECT_EQ(V210Pixel(a.data(), 63).y, 4u * s.luma[63]);
}

}  // namespace
