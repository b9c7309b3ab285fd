// Macroblock writers of the V210 and 8-bit-plus-2-bit formats: runs of
// macroblocks of known samples read back from the raster (word phases,
// shared words, the right-hand half of wide macroblocks), the clamps, the
// chroma preparation of 4:1:1 and line-alternating 4:2:0 blocks in both
// arithmetics, the RGB-domain step, the pair packers' worked values, and
// the refusals. The caller's blocks are never changed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "tests/formatters/Yuv10BitTestSupport.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using yuv10test::V210Pixel;
using yuv10test::Word;

constexpr u32 kW = 64, kH = 16;

// Frame layout: interleaved order with separate fields, so that
// macroblock row r lands on raster line r.
FormatterInfo_t FrameInfo(u32 chroma = 1, u32 order = 1) {
  FormatterInfo_t info = yuv10test::Info(kW, kH, chroma, 0);
  info.bufferFieldOrder = order;
  info.separateFields = 1;
  info.colorComponentOrder = 1;
  return info;
}

template <typename T>
void Ready(T& f, const FormatterInfo_t& info) {
  ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
}

// Macroblocks of random 10-bit values times 16 (with random fraction bits).
std::vector<i16> RandomBlocks(u32 count, u32 slot, u64 seed) {
  testsupport::Rng rng(seed);
  std::vector<i16> b(std::size_t(count) * slot);
  for (i16& s : b) s = i16(rng.Uniform(0, 16383));
  return b;
}

// The 10-bit value a writer should give a sample.
u32 Ten(i32 x) { return u32(std::clamp(x, 0, 16383)) >> 4; }

// Luma of pixel (x, r) of macroblock m and the chroma of its pair, from a
// Y'CbCr slot in the default block order.
struct Expected {
  u32 y, cb, cr;
};
Expected FromSlot(const i16* slot, u32 x, u32 r) {
  const u32 lower = r >= 8 ? 1 : 0, rr = r & 7;
  const i16* luma = slot + 64 * (2 * lower + x / 8) + 8 * rr + x % 8;
  const i16* cb = slot + 64 * (4 + lower) + 8 * rr + x / 2;
  const i16* cr = slot + 64 * (6 + lower) + 8 * rr + x / 2;
  return {Ten(*luma), Ten(*cb), Ten(*cr)};
}

TEST(V210Macroblocks, RunsLandAtEveryPhaseInBothBodies) {
  const std::vector<i16> src = RandomBlocks(4, 512, 1);
  const std::vector<i16> before = src;
  CBaseDCTOutputFormatterYUV_V210 plain;
  COptDCTOutputFormatterYUV_V210 opt;
  Ready(plain, FrameInfo());
  Ready(opt, FrameInfo());
  for (CDCTOutputFormatter* f : {static_cast<CDCTOutputFormatter*>(&plain), static_cast<CDCTOutputFormatter*>(&opt)}) {
    const u32 pitch = yuv10test::MinV210(kW);
    GuardedBuffer<u8> raster(pitch * kH);
    raster.FillBytes(0);
    MacroblockFormatParams params;
    ASSERT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 4, &params), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(raster.Intact());
    EXPECT_EQ(f->rowBytes, pitch);
    for (u32 r = 0; r < kH; ++r)
      for (u32 x = 0; x < kW; ++x) {
        const yuv10test::Pixel got = V210Pixel(raster.data() + r * pitch, x);
        const Expected want = FromSlot(src.data() + 512 * (x / 16), x % 16, r);
        ASSERT_EQ(got.y, want.y) << "x " << x << " r " << r;
        ASSERT_EQ(got.cb, want.cb) << "x " << x << " r " << r;
        ASSERT_EQ(got.cr, want.cr) << "x " << x << " r " << r;
      }
    // Word 10 of line 0 holds Cr7 and Y15 of macroblock 0 and Cb0 of macroblock 1.
    const u32 w10 = Word(raster.data(), 10);
    EXPECT_EQ(w10 & 1023, FromSlot(src.data(), 14, 0).cr);
    EXPECT_EQ((w10 >> 10) & 1023, FromSlot(src.data(), 15, 0).y);
    EXPECT_EQ(w10 >> 20, FromSlot(src.data() + 512, 0, 0).cb);
  }
  EXPECT_EQ(src, before);
}

TEST(V210Macroblocks, SingleMacroblockPhasesKeepOrClearTheFirstWord) {
  const std::vector<i16> src = RandomBlocks(1, 512, 2);
  struct Case {
    u32 phase;
    bool sse2;
    u32 firstWord;  // before the call
    u32 kept;       // of it, after
    int lastWord;   // the piece's last word
  } const cases[] = {
      {20, false, 0x000FFFFF, 0x000FFFFF, 11},  // two samples in bits 0-19 survive
      {20, true, 0x000FFFFF, 0x000FFFFF, 11},
      {10, false, 0x3FFFFC00 | 0x155, 0x3FFFFC00 | 0x155, 10},  // stray bits ORed in by the plain body
      {10, true, 0x3FFFFC00 | 0x155, 0x155, 10},                // cleared by the SSE2 body
      {0, true, 0xFFFFFFFF, 0, 10},
      {0, false, 0xFFFFFFFF, 0, 10},  // a word begun at phase 0 keeps none of the raster's bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << (c.sse2 ? " sse2" : " plain"));
    CBaseDCTOutputFormatterYUV_V210 plain;
    COptDCTOutputFormatterYUV_V210 opt;
    CDCTOutputFormatter* f = c.sse2 ? static_cast<CDCTOutputFormatter*>(&opt) : &plain;
    Ready(*f, FrameInfo());
    const u32 pitch = yuv10test::MinV210(kW);
    GuardedBuffer<u8> raster(pitch * kH);
    raster.FillBytes(0);
    for (u32 r = 0; r < kH; ++r) std::memcpy(raster.data() + r * pitch, &c.firstWord, 4);
    MacroblockFormatParams params;
    params.outputStartPhase = c.phase;
    ASSERT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(raster.Intact());
    const u8* row = raster.data();
    const u32 w0 = Word(row, 0);
    const u32 mask = (1u << c.phase) - 1;
    if (c.sse2 || c.phase == 0) {
      EXPECT_EQ(w0 & mask, c.kept & mask);
      EXPECT_EQ((w0 >> c.phase) & 1023, FromSlot(src.data(), 0, 0).cb);
    } else {
      EXPECT_EQ(w0 & mask, c.kept & mask);
      EXPECT_EQ((w0 >> c.phase) & 1023, (FromSlot(src.data(), 0, 0).cb | (c.firstWord >> c.phase)) & 1023);
    }
    EXPECT_EQ(w0 >> 30, 0u);
    // The piece ends in its last word: Y15 alone at phase 20, a full word at 10.
    const u32 last = Word(row, c.lastWord);
    EXPECT_NE(last, 0u);
    EXPECT_EQ(Word(row, c.lastWord + 1), 0u);
    if (c.phase == 20) {
      EXPECT_EQ(last, FromSlot(src.data(), 15, 0).y);
    }
  }
}

TEST(V210Macroblocks, ClampRowBytesAndRefusals) {
  std::vector<i16> src(512, 0);
  src[0] = -16;    // IDCT undershoot: black, not white
  src[1] = 16400;  // overshoot
  src[2] = 0x7FFF;
  for (bool sse2 : {false, true}) {
    CBaseDCTOutputFormatterYUV_V210 plain;
    COptDCTOutputFormatterYUV_V210 opt;
    CDCTOutputFormatter* f = sse2 ? static_cast<CDCTOutputFormatter*>(&opt) : &plain;
    FormatterInfo_t info = FrameInfo();
    info.width = 720;
    info.rowBytes = 2048;  // a padded pitch stays
    Ready(*f, info);
    GuardedBuffer<u8> raster(2048 * kH);
    raster.FillBytes(0);
    MacroblockFormatParams params;
    ASSERT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f->rowBytes, 2048u);
    EXPECT_EQ(V210Pixel(raster.data(), 0).y, 0u);
    EXPECT_EQ(V210Pixel(raster.data(), 1).y, 1023u);
    EXPECT_EQ(V210Pixel(raster.data(), 2).y, 1023u);
    EXPECT_EQ(V210Pixel(raster.data() + 2048, 0).y, Ten(src[8]));  // line 1 at the padded pitch
    f->rowBytes = 1000;                                            // below the packed row
    ASSERT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 0, &params), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f->rowBytes, 1920u);

    // Refusals write nothing.
    raster.FillBytes(0x5A);
    EXPECT_EQ(f->FormatMacroblocks(src.data(), nullptr, 0, 1, &params), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    params.outputStartPhase = 5;
    EXPECT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 1, &params), FORMATTER_OPERATION_NOTSUPPORTED);
    params.outputStartPhase = 0;
    f->resolution = 2;
    EXPECT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 1, &params), FORMATTER_OPERATION_NOTSUPPORTED);
    for (std::size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], 0x5A);
    EXPECT_TRUE(raster.Intact());
  }
  CBaseDCTOutputFormatterYUV_V210 none;
  MacroblockFormatParams params;
  EXPECT_EQ(none.FormatMacroblocks(nullptr, nullptr, 0, 1, &params), FORMATTER_ERROR_NO_INITIALIZATION);
}

// Row k of a chroma source block, as the plain body reads it (rows in
// order) or the SSE2 body (left halves at 4q, right halves at 32 + 4q).
void PutSourceRow(i16* block, u32 k, const i16* row, bool split) {
  static constexpr u32 kQ[8] = {0, 2, 4, 6, 7, 5, 3, 1};
  if (!split) {
    std::memcpy(block + 8 * k, row, 16);
    return;
  }
  std::memcpy(block + 4 * kQ[k], row, 8);
  std::memcpy(block + 32 + 4 * kQ[k], row + 4, 8);
}

TEST(TenBitMacroblocks, ChromaPreparationOfBothArithmetics) {
  // Layout 3: Cr source in block 4 (entry 6), Cb in block 6 (entry 4).
  for (bool sse2 : {false, true}) {
    for (u32 code : {32u, 8u}) {
      for (u32 apart : {0u, 1u}) {
        if (code == 8 && apart) continue;
        SCOPED_TRACE(testing::Message() << (sse2 ? "sse2" : "plain") << " code " << code << " apart " << apart);
        FormatterInfo_t info = FrameInfo(code);
        info.blockLayout = 3;
        CBaseDCTOutputFormatterYUV_V210 plain;
        COptDCTOutputFormatterYUV_V210 opt;
        CDCTOutputFormatter* f = sse2 ? static_cast<CDCTOutputFormatter*>(&opt) : &plain;
        Ready(*f, info);
        std::vector<i16> slot(512, 0);
        i16 rows[2][8][8];
        testsupport::Rng rng(code + apart);
        for (int s = 0; s < 2; ++s)
          for (u32 k = 0; k < 8; ++k) {
            for (u32 i = 0; i < 8; ++i) rows[s][k][i] = i16(rng.Uniform(0, 16383));
            PutSourceRow(slot.data() + 64 * (s == 0 ? 4 : 6), k, rows[s][k], sse2);
          }
        const u32 pitch = yuv10test::MinV210(kW);
        GuardedBuffer<u8> raster(pitch * kH);
        raster.FillBytes(0);
        MacroblockFormatParams params;
        params.separateChromaHalves = apart;
        ASSERT_EQ(f->FormatMacroblocks(slot.data(), raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(raster.Intact());
        auto c = [&](i32 x) { return sse2 ? u32((x >> 6) << 6) >> 4 : u32(std::clamp(x >> 6, 0, 255) << 6) >> 4; };
        auto m = [&](i32 x, i32 y) {
          return sse2 ? (((u32(u16(x)) + u32(u16(y)) + 1) >> 1) >> 6 << 6) >> 4
                      : u32(std::clamp((x + y) >> 7, 0, 255) << 6) >> 4;
        };
        const u8* row0 = raster.data();
        if (code == 32) {
          // Pair 7 of row 0 (left output, Cr from source 0): m(C3, C4), or C3 apart.
          const i16* C = rows[0][0];
          EXPECT_EQ(V210Pixel(row0, 14).cr, apart ? c(C[3]) : m(C[3], C[4]));
          EXPECT_EQ(V210Pixel(row0, 2).cr, m(C[0], C[1]));
          EXPECT_EQ(V210Pixel(row0, 0).cb, c(rows[1][0][0]));
        } else {
          // Row 2: the first component m(T0, T2), the second c(T0).
          const u8* row2 = raster.data() + 2 * pitch;
          EXPECT_EQ(V210Pixel(row2, 6).cr, m(rows[0][0][3], rows[0][2][3]));
          EXPECT_EQ(V210Pixel(row2, 6).cb, c(rows[1][0][3]));
          EXPECT_EQ(V210Pixel(raster.data() + 15 * pitch, 0).cr, c(rows[0][7][0]));
        }
      }
    }
  }
}

// The four RGB-domain bodies, set up for layout 7 and a matrix.
struct RGBBodies {
  CBaseDCTRGBOutputFormatter_YUV_V210 v;
  COptDCTRGBOutputFormatter_YUV_V210 vo;
  CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 t;
  COptDCTRGBOutputFormatter_YUV_10Bit_2_8 to;
  CDCTOutputFormatter* Get(bool v210, bool sse2, u32 bt601) {
    CDCTOutputFormatter* f = v210 ? (sse2 ? static_cast<CDCTOutputFormatter*>(&vo) : &v)
                                  : (sse2 ? static_cast<CDCTOutputFormatter*>(&to) : &t);
    FormatterInfo_t info = FrameInfo();
    info.rgbMatrix601 = bt601;
    info.blockLayout = 7;
    EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
    return f;
  }
};

TEST(TenBitMacroblocks, RGBDomainWhiteAndRefusals) {
  // One slot that ends at an inaccessible page: no body reads a second one.
  testsupport::EdgeBuffer edge(std::vector<u8>(768 * sizeof(i16), 0));
  i16* whiteBlocks = reinterpret_cast<i16*>(edge.data());
  std::fill(whiteBlocks, whiteBlocks + 768, i16(16368));

  struct Case {
    bool v210, sse2;
    u32 luma, chroma;
  } const cases[] = {
      {true, false, 1023, 512}, {true, true, 1019, 512}, {false, false, 1023, 512}, {false, true, 1019, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.v210 ? "v210" : "2+8") << (c.sse2 ? " sse2" : " plain"));
    for (u32 bt601 : {0u, 1u}) {
      RGBBodies bodies;
      CDCTOutputFormatter* f = bodies.Get(c.v210, c.sse2, bt601);
      GuardedBuffer<u8> raster(4096);
      raster.FillBytes(0);
      MacroblockFormatParams params;
      params.sampleRow = raster.data() + 1024;
      params.twoBitRow = raster.data();
      ASSERT_EQ(f->FormatMacroblocks(whiteBlocks, raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(raster.Intact());
      if (c.v210) {
        const yuv10test::Pixel p = V210Pixel(raster.data(), 5);
        EXPECT_EQ(p.y, c.luma);
        EXPECT_EQ(p.cb, c.chroma);
        EXPECT_EQ(p.cr, c.chroma);
      } else {
        const u8* pair = raster.data() + 1024;
        EXPECT_EQ(pair[0] * 4u + (raster[0] & 3u), c.luma);
        EXPECT_EQ(pair[1] * 4u + ((raster[0] >> 2) & 3u), c.chroma);
      }
      // A layout without R, G, B roles is refused; so is, by the plain
      // bodies, a chroma code other than 4:2:2.
      raster.FillBytes(0x5A);
      f->blockLayout = 4;
      EXPECT_EQ(f->FormatMacroblocks(whiteBlocks, raster.data(), 0, 1, &params), FORMATTER_OPERATION_NOTSUPPORTED);
      for (std::size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], 0x5A);
      f->blockLayout = 7;
      if (!c.sse2) {
        f->sourceChromaFormat = 256;
        raster.FillBytes(0x5A);
        params.sampleRow = raster.data() + 1024;
        params.twoBitRow = raster.data();
        EXPECT_EQ(f->FormatMacroblocks(whiteBlocks, raster.data(), 0, 1, &params), FORMATTER_OPERATION_NOTSUPPORTED);
        for (std::size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], 0x5A);
      }
    }
  }
}

TEST(TwoBit8Macroblocks, PairPackersWorkedValues) {
  const u16 y[2] = {0x3FF0, 0x0010}, cb = 0x2000, cr = 0x1FF0;
  const u16 yFirst[4] = {0, 1, 2, 3}, cbFirst[4] = {1, 0, 3, 2};
  u8 pair[4], low;
  Pack2_8PixelPair(pair, &low, yFirst, y, &cb, &cr);
  EXPECT_EQ(std::vector<u8>(pair, pair + 4), (std::vector<u8>{0xFF, 0x80, 0x00, 0x7F}));
  EXPECT_EQ(low, 0xD3);
  Pack2_8PixelPair(pair, &low, cbFirst, y, &cb, &cr);
  EXPECT_EQ(std::vector<u8>(pair, pair + 4), (std::vector<u8>{0x80, 0xFF, 0x7F, 0x00}));
  EXPECT_EQ(low, 0x7C);
  // The same 10-bit values at the top of 16 bits.
  const u16 y6[2] = {1023 << 6, 1 << 6}, cb6 = 512 << 6, cr6 = 511 << 6;
  Pack2_8PixelPairFrom10_6(pair, &low, yFirst, y6, &cb6, &cr6);
  EXPECT_EQ(std::vector<u8>(pair, pair + 4), (std::vector<u8>{0xFF, 0x80, 0x00, 0x7F}));
  EXPECT_EQ(low, 0xD3);
  // Out of range: clamped, not wrapped.
  const u16 neg[2] = {u16(-16), 0x7FFF};
  Pack2_8PixelPair(pair, &low, yFirst, neg, &cb, &cr);
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[2], 0xFF);
}

// A 2+8 frame read back: raster bytes and low parts of pixel (x, r).
yuv10test::Pixel TwoBitPixel(const u8* raster, const u8* area, u32 pitch, u32 x, u32 r, bool cbFirst) {
  const u8* p = raster + std::size_t(r) * pitch + 4 * (x / 2);
  const u8 t = area[std::size_t(r) * (pitch / 4) + x / 2];
  auto v = [&](u32 k) { return p[k] * 4u + ((t >> (2 * k)) & 3u); };
  if (cbFirst) return {v(1 + 2 * (x & 1)), v(0), v(2)};
  return {v(2 * (x & 1)), v(1), v(3)};
}

// A wide macroblock (lower blocks beside the upper ones): 32 pixels by 8
// lines, the right half 16 pixels on (V210: 40 bytes and the next phase).
TEST(TenBitMacroblocks, WideMacroblockRightHalfOnTheSameLines) {
  const std::vector<i16> src = RandomBlocks(1, 512, 4);
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    CBaseDCTOutputFormatterYUV_V210 v;
    COptDCTOutputFormatterYUV_V210 vo;
    CBaseOutputFormatter_YUV_10Bit_2_8 t;
    COptOutputFormatter_YUV_10Bit_2_8 to;
    CDCTOutputFormatter* f[4] = {&v, &vo, &t, &to};
    Ready(*f[which], FrameInfo());
    const bool v210 = which < 2;
    const u32 pitch = v210 ? yuv10test::MinV210(kW) : 2 * kW;
    GuardedBuffer<u8> area(pitch / 4 * kH), raster(pitch * kH);
    area.FillBytes(0);
    raster.FillBytes(0);
    MacroblockFormatParams params;
    params.sideBySide = 1;
    params.sampleRow = raster.data();
    params.twoBitRow = area.data();
    ASSERT_EQ(f[which]->FormatMacroblocks(src.data(), raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(raster.Intact() && area.Intact());
    for (u32 r = 0; r < 8; ++r)
      for (u32 x = 0; x < 32; ++x) {
        const yuv10test::Pixel got = v210 ? V210Pixel(raster.data() + r * pitch, x)
                                          : TwoBitPixel(raster.data(), area.data(), pitch, x, r, false);
        Expected want = FromSlot(src.data(), x % 16, r + (x >= 16 ? 8 : 0));
        if (which == 3)
          want = {std::clamp(want.y, 4u, 1019u), std::clamp(want.cb, 4u, 1019u), std::clamp(want.cr, 4u, 1019u)};
        ASSERT_EQ(got.y, want.y) << "x " << x << " r " << r;
        ASSERT_EQ(got.cb, want.cb) << "x " << x << " r " << r;
      }
    for (u32 r = 8; r < kH; ++r) ASSERT_EQ(raster[r * pitch], 0) << "line " << r;
  }
}

TEST(TwoBit8Macroblocks, RunsOfBothBodiesAndTheRecordsDestinations) {
  const std::vector<i16> src = RandomBlocks(2, 512, 3);
  for (bool sse2 : {false, true}) {
    for (u32 order : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << (sse2 ? "sse2" : "plain") << " order " << order);
      FormatterInfo_t info = FrameInfo();
      info.width = 32;
      info.colorComponentOrder = order;
      CBaseOutputFormatter_YUV_10Bit_2_8 plain;
      COptOutputFormatter_YUV_10Bit_2_8 opt;
      CDCTOutputFormatter* f = sse2 ? static_cast<CDCTOutputFormatter*>(&opt) : &plain;
      Ready(*f, info);
      const u32 pitch = 64;
      GuardedBuffer<u8> area(pitch / 4 * kH), raster(pitch * kH);
      MacroblockFormatParams params;
      params.sampleRow = raster.data();
      params.twoBitRow = area.data();
      ASSERT_EQ(f->FormatMacroblocks(src.data(), raster.data(), 0, 2, &params), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(area.Intact() && raster.Intact());
      EXPECT_EQ(params.sampleRow, raster.data() + (sse2 ? 0 : 64));
      EXPECT_EQ(params.twoBitRow, area.data() + (sse2 ? 0 : 16));
      for (u32 r = 0; r < kH; ++r)
        for (u32 x = 0; x < 32; ++x) {
          const yuv10test::Pixel got = TwoBitPixel(raster.data(), area.data(), pitch, x, r, order == 2);
          Expected want = FromSlot(src.data() + 512 * (x / 16), x % 16, r);
          if (sse2) {
            auto k = [](u32 v) { return std::clamp(v, 4u, 1019u); };
            want = {k(want.y), k(want.cb), k(want.cr)};
          }
          ASSERT_EQ(got.y, want.y) << "x " << x << " r " << r;
          ASSERT_EQ(got.cb, want.cb) << "x " << x << " r " << r;
          ASSERT_EQ(got.cr, want.cr) << "x " << x << " r " << r;
        }
    }
  }
  // The SSE2 body at full resolution and in the two orders only; neither
  // body writes reduced calls on a frame layout, which does not decimate.
  struct Refusal {
    u32 order, resolution;
    bool sse2;
  } const refusals[] = {{4, 1, true}, {1, 2, true}, {1, 4, false}, {2, 2, false}};
  for (const Refusal& c : refusals) {
    FormatterInfo_t info = FrameInfo();
    info.colorComponentOrder = c.order;
    info.resolution = c.resolution;
    CBaseOutputFormatter_YUV_10Bit_2_8 plain;
    COptOutputFormatter_YUV_10Bit_2_8 opt;
    CDCTOutputFormatter* f = c.sse2 ? static_cast<CDCTOutputFormatter*>(&opt) : &plain;
    Ready(*f, info);
    GuardedBuffer<u8> buf(4096);
    buf.FillBytes(0x5A);
    MacroblockFormatParams params;
    params.sampleRow = buf.data() + 1024;
    params.twoBitRow = buf.data();
    EXPECT_EQ(f->FormatMacroblocks(src.data(), buf.data(), 0, 1, &params), FORMATTER_OPERATION_NOTSUPPORTED);
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5A);
  }
}

// Random R, G, B (out-of-range ones included) through each RGB-domain body
// against the matrix: plain with each pair's mean chroma, SSE2 with its
// first pixel's and every sample within 4..1019.
TEST(TenBitMacroblocks, RGBDomainFollowsTheMatrixOnRandomSamples) {
  testsupport::Rng rng(9);
  std::vector<i16> slot(768);
  for (i16& v : slot) v = i16(rng.Uniform(-2000, 18000));
  for (int which = 0; which < 4; ++which) {
    for (u32 bt601 : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "body " << which << " bt601 " << bt601);
      const bool v210 = which < 2, sse2 = which & 1;
      RGBBodies bodies;
      CDCTOutputFormatter* f = bodies.Get(v210, sse2, bt601);
      const u32 pitch = v210 ? yuv10test::MinV210(kW) : 2 * kW;
      GuardedBuffer<u8> area(pitch / 4 * kH), raster(pitch * kH);
      area.FillBytes(0);
      raster.FillBytes(0);
      MacroblockFormatParams params;
      params.sampleRow = raster.data();
      params.twoBitRow = area.data();
      ASSERT_EQ(f->FormatMacroblocks(slot.data(), raster.data(), 0, 1, &params), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(raster.Intact() && area.Intact());
      static constexpr i32 k709[9] = {3483, 11718, 1183, -1920, -6459, 8379, 8379, -7611, -768};
      static constexpr i32 k601[9] = {4899, 9617, 1868, -2828, -5551, 8379, 8379, -7016, -1363};
      const i32* k = bt601 ? k601 : k709;
      // Pixel (x, r) of layout 7: R in blocks 0, 1, 6, 7 (upper left, upper
      // right, lower left, lower right), G in 2, 3, 8, 9, B in 4, 5, 10, 11.
      static constexpr u32 kBlocks[3][4] = {{0, 1, 6, 7}, {2, 3, 8, 9}, {4, 5, 10, 11}};
      auto ycc = [&](u32 x, u32 r, int c) {
        const u32 quarter = (r >= 8 ? 2 : 0) + x / 8;
        auto s = [&](int comp) {
          return 4 * std::clamp<i32>(slot[64 * kBlocks[comp][quarter] + 8 * (r & 7) + x % 8], 0, 16383);
        };
        const i32 v = (k[3 * c] * s(0) + k[3 * c + 1] * s(1) + k[3 * c + 2] * s(2) + 8192) >> 14;
        return u32(std::clamp(v + (c ? 32768 : 0), 0, 65535));
      };
      auto ten = [&](u32 v16) { return (sse2 ? std::clamp(v16, 0x0100u, 0xFEFFu) : v16) >> 6; };
      for (u32 r = 0; r < kH; ++r)
        for (u32 x = 0; x < 16; ++x) {
          const yuv10test::Pixel got = v210 ? V210Pixel(raster.data() + r * pitch, x)
                                            : TwoBitPixel(raster.data(), area.data(), pitch, x, r, false);
          const u32 x0 = x & ~1u;
          auto chroma = [&](int c) { return ten(sse2 ? ycc(x0, r, c) : (ycc(x0, r, c) + ycc(x0 + 1, r, c)) >> 1); };
          ASSERT_EQ(got.y, ten(ycc(x, r, 0))) << "x " << x << " r " << r;
          ASSERT_EQ(got.cb, chroma(1)) << "x " << x << " r " << r;
          ASSERT_EQ(got.cr, chroma(2)) << "x " << x << " r " << r;
        }
    }
  }
}

}  // namespace
