// RGB input readers into Y'CbCr 8x8 blocks, plain and SSE2: conversion
// values, where every row and block lands, partial macroblock rows, block
// layouts that would leave the macroblock, and the result codes.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "RgbInputTestSupport.h"

namespace {

using namespace rgbtest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// One 4:2:2 macroblock of a uniform colour: samples [0] of Y0, Cb upper, Cr upper.
struct Triple {
  i32 y, cb, cr;
};
// A uniform raster lets one sample stand for its block. The 512 samples are eight blocks of 64 for
// one 4:2:2 macroblock, luma in the first four, so 256 is the first Cb sample and 384 the first Cr
// sample. Failures are recorded by EXPECT and the values are returned all the same.
Triple ReadUniform(CDCTInputFormatter& f, u32 ct, u16 r, u16 g, u16 b, const Params& prm = {}) {
  RgbRaster ras(ct, 16, 16);
  ras.Fill(r, g, b);
  GuardedBuffer<i16> blocks(512);
  EXPECT_EQ(f.ReadMacroblocks(ras.data(), blocks.data(), 0, 1, prm.w), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(blocks));
  return {blocks[0], blocks[256], blocks[384]};
}

// Working value of a grey component at the SSE2 readers' 16-bit scale.
u32 VectorWorking(u32 ct, i32 v) {
  // Working values are 8-bit levels times 256, so a result at 8 bits drops the lower 8 bits and
  // one at 10 bits the lower 6. RGB_USHORT_10_6 words are already on that scale and pass through.
  switch (ct) {
    case kUChar: return static_cast<u32>(v) << 8;
    // Taking off v >> 8 maps 65535 to 65280, exactly 255 times 256, and the rest rounds to a
    // multiple of 64, which is one step at 10 bits. 60395 gives 60160, or 235 times 256.
    case kShort: return ((static_cast<u32>(v) - (static_cast<u32>(v) >> 8) + 32) >> 6) << 6;
    case k2_14: return rgbin::Studio2_14(v);
    default: return static_cast<u32>(v);
  }
}

TEST(RgbInputBlocks, GreyGivesItsLevelAndCentredChroma) {
  testsupport::Rng rng;
  for (u32 ct : kTypes) {
    for (bool plain : {true, false}) {
      const std::vector<u8> depths = plain ? std::vector<u8>{8, 10, 12, 14} : std::vector<u8>{8, 10};
      for (u8 b : depths) {
        for (u32 m601 : {0u, 1u}) {
          FormatterInfo_t info = BaseInfo(16, 16, b);
          info.rgbMatrix601 = m601;
          auto f = Configured(ct, plain, info);
          for (int n = 0; n < 4; ++n) {
            const i32 v = ct == kUChar ? static_cast<i32>(rng.Uniform(0, 254))
                                       : (ct == k2_14 ? static_cast<i32>(rng.Uniform(-2000, 17000))
                                                      : static_cast<i32>(rng.Uniform(0, 65000)));
            const u16 word = static_cast<u16>(v);
            const i32 half = 1 << (b - 1);
            const i32 shift = ct == k10_6 ? half : 0;  // RGB_USHORT_10_6 always shifts
            u32 want;
            if (plain) {
              want = PlainDepth(ct, v, b);
            } else {
              const u32 w = VectorWorking(ct, v);
              // The SSE2 result is one rounding of the working value. For an RGB_UCHAR level of
              // 100 that value is 25600, which gives 100 at 8 bits and 400 at 10.
              want = b == 10 ? (w + 32) >> 6 : (w + 128) >> 8;
            }
            if (want > static_cast<u32>((1 << b) - 1)) want = (1 << b) - 1;
            const Triple t = ReadUniform(*f, ct, word, word, word, Params().NoShift(1));
            // Adding shift undoes the level shift that RGB_USHORT_10_6 applies even with
            // noLevelShift set, so one expectation serves all four types.
            EXPECT_EQ(t.y + shift, static_cast<i32>(want)) << Label(ct, plain) << " b " << +b << " v " << v;
            EXPECT_EQ(t.cb + shift, half) << Label(ct, plain) << " b " << +b;
            EXPECT_EQ(t.cr + shift, half) << Label(ct, plain) << " b " << +b;
          }
        }
      }
    }
  }
}

TEST(RgbInputBlocks, KnownColours) {
  // lumaMax and chromaMin belong to the case because several rows show the limits themselves:
  // 16-bit white comes out as 256 when lumaMax is 300 and as 255 when it is 255.
  struct Case {
    const char* what;
    u32 ct;
    bool plain;
    u8 bitDepth;
    u16 lumaMax, chromaMin;
    u16 r, g, b;
    u32 noShift;
    Triple want;  // as stored
  };
  // Worked through for 16-bit yellow in the SSE2 reader: Y is 226, Cb falls to -2 and is raised to
  // 0, and Cr is 149. The level shift then takes off 128, which gives 98, -128 and 21. White at 10
  // bits is 1020, stored as 508.
  const Case cases[] = {
      {"yellow Cb -2 raised to chromaMin", kUChar, true, 8, 255, 16, 255, 255, 0, 1, {226, 16, 149}},
      {"yellow Cb -2 raised to chromaMin", kUChar, false, 8, 255, 16, 255, 255, 0, 1, {226, 16, 149}},
      {"16-bit white is 256 at 8 bits", kShort, true, 8, 300, 0, 65535, 65535, 65535, 1, {256, 128, 128}},
      {"16-bit white is 256 at 8 bits, limited", kShort, true, 8, 255, 0, 65535, 65535, 65535, 1, {255, 128, 128}},
      {"8.2 narrowing: 65535 is 255.0", kShort, false, 8, 255, 0, 65535, 65535, 0, 0, {98, -128, 21}},
      {"white at 10 bits", kShort, false, 10, 1023, 0, 65535, 65535, 65535, 0, {508, 0, 0}},
      {"60395 and 4112 are 235 and 16", kShort, false, 8, 255, 0, 60395, 60395, 4112, 1, {210, 16, 146}},
      {"2.14 black is studio black", k2_14, true, 8, 255, 0, 0, 0, 0, 0, {-112, 0, 0}},
      {"2.14 black is studio black", k2_14, false, 8, 255, 0, 0, 0, 0, 0, {-112, 0, 0}},
      {"2.14 white is studio white", k2_14, true, 8, 255, 0, 16384, 16384, 16384, 0, {107, 0, 0}},
      {"2.14 white is studio white", k2_14, false, 8, 255, 0, 16384, 16384, 16384, 0, {107, 0, 0}},
      {"2.14 at 10 bits", k2_14, true, 10, 1023, 0, 16384, 16384, 16384, 1, {940, 512, 512}},
      {"2.14 at 10 bits", k2_14, false, 10, 1023, 0, 0, 0, 0, 1, {64, 512, 512}},
      {"2.14 blue", k2_14, true, 8, 255, 0, 0, 0, 16384, 1, {41, 240, 110}},
      {"2.14 blue", k2_14, false, 8, 255, 0, 0, 0, 16384, 1, {41, 240, 110}},
      {"2.14 -1197 is black 0", k2_14, true, 8, 255, 0, 0xFB53, 0xFB53, 0xFB53, 1, {0, 128, 128}},
      {"2.14 17955 is 65535", k2_14, true, 8, 300, 0, 17955, 17955, 17955, 1, {256, 128, 128}},
      {"2.14 17955 is 65535", k2_14, false, 8, 300, 0, 17955, 17955, 17955, 1, {256, 128, 128}},
      {"10_6 low bits take part", k10_6, false, 10, 1023, 0, 0x7F40, 0x7F40, 0x7F40, 1, {-3, 0, 0}},
      {"10_6 low bits take part", k10_6, false, 10, 1023, 0, 0x7F7F, 0x7F7F, 0x7F7F, 1, {-2, 0, 0}},
      {"limits above 32767 are unsigned", kUChar, false, 8, 40000, 0, 200, 200, 200, 0, {72, 0, 0}},
      {"limits above 32767 are unsigned", k2_14, false, 8, 40000, 0, 8192, 8192, 8192, 0, {-2, 0, 0}},
      {"10_6 ignores noLevelShift", k10_6, true, 10, 1023, 0, 0x7F40, 0x7F40, 0x7F40, 1, {-3, 0, 0}},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = BaseInfo(16, 16, c.bitDepth);
    // A limit of 40000 read as a signed 16-bit number would be -25536 and pull the samples down to
    // it. The two rows with that limit expect 72 and -2, which are the levels 200 and 126 less
    // 128.
    info.lumaMax = c.lumaMax;
    info.chromaMin = c.chromaMin;
    auto f = Configured(c.ct, c.plain, info);
    const Triple t = ReadUniform(*f, c.ct, c.r, c.g, c.b, Params().NoShift(c.noShift));
    EXPECT_EQ(t.y, c.want.y) << c.what << ", " << Label(c.ct, c.plain);
    EXPECT_EQ(t.cb, c.want.cb) << c.what << ", " << Label(c.ct, c.plain);
    EXPECT_EQ(t.cr, c.want.cr) << c.what << ", " << Label(c.ct, c.plain);
  }
}

// Raster row that arrangement row k of a macroblock comes from (height 32).
struct Arrangement {
  const char* name;
  u32 order, sep;
  // k runs through the rows in the order the macroblock takes them, alternating between the fields
  // when they are separate planes. With order 4, rows 0, 1, 2, 3 come from raster rows 0, 16, 1,
  // 17; order 8 swaps the planes and starts 16, 0, 17, 1. For order 1 without separate fields the
  // formula comes to 2 * k, so 3 maps to row 6.
  u32 Row(u32 k) const {
    const u32 odd = k & 1, pair = k / 2;
    if (order == 1 && sep == 1) return k;
    if (order == 1) return 2 * odd + 4 * pair;
    if (sep == 1) return (order == 4 ? odd : !odd) * 16 + pair;  // two field planes of 16 rows
    return k;
  }
};
constexpr Arrangement kArrangements[] = {{"frame rows", 1, 1},
                                         {"every second row", 1, 0},
                                         {"field planes", 4, 1},
                                         {"second field first", 8, 1},
                                         {"interleaved fields", 4, 0}};

struct Shape {
  const char* name;
  // layout is used for 4:2:2 alone; for the other formats the test puts in 5 for RGB_USHORT_10_6
  // and 3 otherwise. stacked makes a 4:1:1 macroblock 16 pixels by 16 rows instead of 32 by 8.
  u32 format, layout;
  bool stacked;
};
constexpr Shape kShapes[] = {{"4:2:2", 1, 4, false},
                             {"4:2:2 16x8", 1, 8, false},
                             {"4:2:0", 8, 3, false},
                             {"4:1:1", 32, 3, false},
                             {"4:1:1 16x16", 32, 3, true}};

// Expected position of every luma and chroma sample of one macroblock:
// (raster row, pixel) or (-1, -1) where nothing is written.
struct Where {
  i32 row = -1, px = -1;
};
std::vector<Where> ExpectedPlacement(const Shape& s, const Arrangement& a, u32 ct, u32 samples) {
  std::vector<Where> w(samples);
  // Offsets that get no entry keep row -1, which the placement test treats as a hole in this table
  // and not as a fault of the reader.
  auto put = [&](i32 off, u32 k, u32 px) { w[off] = {static_cast<i32>(a.Row(k)), static_cast<i32>(px)}; };
  if (s.format == 1) {
    // The 16x8 form has 8 rows and 256 samples: 128 luma, then one Cb and one Cr block. The second
    // entries of cb and cr are for rows 8 to 15 and are reached in the 16-row form alone.
    const bool half = s.layout == 8;
    const i32 cb[2] = {half ? 128 : 256, 320}, cr[2] = {half ? 192 : 384, 448};
    for (u32 k = 0; k < (half ? 8u : 16u); ++k) {
      const u32 h = k / 8, j = k % 8;
      // h picks the upper or lower pair of luma blocks and x / 8 the left or right one. Row 9,
      // pixel 10 lands at 64 * 3 + 8 * 1 + 2 = 202.
      for (u32 x = 0; x < 16; ++x) put(64 * (2 * h + x / 8) + 8 * j + x % 8, k, x);
      for (u32 c = 0; c < 8; ++c) {
        put(cb[h] + 8 * j + c, k, 2 * c);
        put(cr[h] + 8 * j + c, k, 2 * c);
      }
    }
    return w;
  }
  // Layout 3 (Cr block 4, Cb block 5), or layout 5 for RGB_USHORT_10_6
  // (Cb block 4, Cr block 5).
  const i32 cb = ct == k10_6 ? 256 : 320, cr = ct == k10_6 ? 320 : 256;
  if (s.format == 8) {
    for (u32 k = 0; k < 16; ++k) {
      const u32 h = k / 8, j = k % 8;
      for (u32 x = 0; x < 16; ++x) put(64 * (2 * h + x / 8) + 8 * j + x % 8, k, x);
      // A 4:2:0 chroma row comes from a single raster row. Row pairs alternate between the planes,
      // even pairs to Cr and odd ones to Cb, and k & 1 keeps the two rows of a pair on alternate
      // chroma rows. Row 6 is in pair 3, so it feeds Cb row 2; row 5 is in pair 2 and feeds Cr row
      // 3.
      const u32 pair = k / 2, crow = (pair / 2) * 2 + (k & 1);
      for (u32 c = 0; c < 8; ++c) put((pair % 2 ? cb : cr) + 8 * crow + c, k, 2 * c);
    }
    return w;
  }
  for (u32 j = 0; j < 8; ++j) {
    for (u32 x = 0; x < 32; ++x) {
      const u32 blk = x / 8;
      if (s.stacked) {
        // Blocks 2 and 3 of a stacked macroblock lie below the first two, so columns 16 to 31 of
        // this loop turn into pixels 0 to 15 of rows 8 to 15.
        put(64 * blk + 8 * j + x % 8, blk < 2 ? j : j + 8, x % 16);
      } else {
        put(64 * blk + 8 * j + x % 8, j, x);
      }
    }
    for (u32 c = 0; c < 8; ++c) {
      // Columns 0 to 3 of a chroma row come from the left half and 4 to 7 from the right half,
      // which in the stacked form is the lower half. Column 5 is pixel 20 of row j, or pixel 4 of
      // row j + 8.
      const u32 k = s.stacked && c >= 4 ? j + 8 : j;
      const u32 px = s.stacked ? 4 * (c % 4) : 4 * c;
      put(cb + 8 * j + c, k, px);
      put(cr + 8 * j + c, k, px);
    }
  }
  return w;
}

// Luma identifies (row, pixel) on a grey raster; chroma identifies the row
// on a raster whose red grows with the row.
u16 GreyAt(u32 y, u32 x) { return static_cast<u16>(16 + (y * 37 + x * 11) % 200); }
// Six levels a row move Cr by about 3.07 and Cb by about 1.04 at 8 bits, so neighbouring rows
// differ in both planes and a swapped row shows. The last row, 31, has 206 and stays inside the
// 8-bit range.
u16 RedAt(u32 y) { return static_cast<u16>(20 + 6 * y); }
i32 CrOfRed(u32 ct, bool plain, u32 y) {
  // BT.601 Cr of (R, 40, 40) at 8 bits, each reader's rounding.
  const i32 S = 8379 * RedAt(y) - 7016 * 40 - 1363 * 40 + (128 << 14);
  (void)ct;
  return plain ? (S + 8192) >> 14 : (S + 8224) >> 14;
}
i32 CbOfRed(bool plain, u32 y) {
  const i32 S = -2828 * RedAt(y) - 5551 * 40 + 8379 * 40 + (128 << 14);
  return plain ? (S + 8192) >> 14 : (S + 8224) >> 14;
}

TEST(RgbInputBlocks, EveryRowAndBlockLandsWhereTheArrangementSays) {
  for (u32 ct : {kUChar, k10_6}) {
    for (bool plain : {true, false}) {
      for (const Shape& s : kShapes) {
        for (const Arrangement& a : kArrangements) {
          const std::string what = Label(ct, plain) + " " + s.name + " " + a.name;
          FormatterInfo_t info = BaseInfo(64, 32);
          info.sourceChromaFormat = s.format;
          info.blockLayout = s.format == 1 ? s.layout : (ct == k10_6 ? 5 : 3);
          info.bufferFieldOrder = a.order;
          info.separateFields = a.sep;
          auto f = Configured(ct, plain, info);
          const u32 samples = s.format == 1 ? (s.layout == 8 ? 256 : 512) : 384;
          const u32 mbPixels = s.format == 32 ? 32 : 16;
          const auto where = ExpectedPlacement(s, a, ct, samples);
          // The raster takes words of its own type, so 8-bit levels are multiplied by 256 for
          // RGB_USHORT_10_6. The largest grey, 215, becomes 55040 and still fits in 16 bits.
          const u16 scale = ct == kUChar ? 1 : 256;
          for (int pass = 0; pass < 2; ++pass) {  // 0: grey (luma), 1: red rows (chroma)
            RgbRaster ras(ct, 64, 32);
            for (u32 y = 0; y < 32; ++y) {
              for (u32 x = 0; x < 64; ++x) {
                if (pass == 0)
                  ras.Set(x, y, GreyAt(y, x) * scale, GreyAt(y, x) * scale, GreyAt(y, x) * scale);
                else
                  ras.Set(x, y, RedAt(y) * scale, 40 * scale, 40 * scale);
              }
            }
            GuardedBuffer<i16> blocks(2 * samples);
            blocks.Fill(0x7777);
            ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 2, Params().Stacked(s.stacked).w),
                      FORMATTER_SUCCESSFUL)
                << what;
            EXPECT_TRUE(GuardsIntact(blocks)) << what;
            int bad = 0;
            for (u32 m = 0; m < 2; ++m) {
              for (u32 i = 0; i < samples && bad < 4; ++i) {
                const i16 got = blocks[m * samples + i];
                const Where& wh = where[i];
                ASSERT_GE(wh.row, 0) << what << " sample " << i << " has no source";
                const u32 px = m * mbPixels + static_cast<u32>(wh.px);
                // Luma fills the first 128 samples in the 16x8 form and the first 256 in the
                // others. Each pass skips the samples its raster says nothing about: grey has no
                // chroma to place, and the luma of the red raster is not worked out.
                const bool isLuma = (s.format == 1 && i < (s.layout == 8 ? 128u : 256u)) || (s.format != 1 && i < 256);
                i32 want;
                if (isLuma) {
                  if (pass == 1) continue;
                  want = GreyAt(static_cast<u32>(wh.row), px) - 128;
                } else {
                  if (pass == 0) continue;
                  // Cr starts at 384 in 4:2:2, at 192 in its 16x8 form, and in the six-block
                  // formats at 256, or at 320 for RGB_USHORT_10_6, whose layout 5 puts Cb first.
                  const bool cr = s.format == 1 ? ((i >= 384 && s.layout != 8) || (s.layout == 8 && i >= 192))
                                                : (i >= static_cast<u32>(ct == k10_6 ? 320 : 256) &&
                                                   i < static_cast<u32>(ct == k10_6 ? 384 : 320));
                  want =
                      (cr ? CrOfRed(ct, plain, static_cast<u32>(wh.row)) : CbOfRed(plain, static_cast<u32>(wh.row))) -
                      128;
                }
                if (got != want) {
                  ADD_FAILURE() << what << " mb " << m << " sample " << i << ": " << got << ", want " << want
                                << " (row " << wh.row << ", pixel " << px << ")";
                  ++bad;
                }
              }
            }
          }
        }
      }
    }
  }
}

// Partial macroblock rows: which segments (in the SSE2 readers' reading
// order: rows 0..15, or the left then the right half in 4:1:1) are read.
TEST(RgbInputBlocks, PartialRowsReadOnlyThePicturesRows) {
  struct Case {
    const char* what;
    u32 ct;
    bool plain;
    u32 format, sep, e, last;
    // A segment splits into h = n / 8 and j = n % 8, so in 4:1:1 the high byte of the mask is the
    // right half, or the lower half when stacked.
    u32 readMask;  // bit n: segment n read
    u32 stacked = 0;
  };
  // With e = 3 there are 16 - 3 = 13 rows left. The plain 4:2:2 reader goes by pairs without
  // separate fields and reads 14 (0x3FFF), with separate fields 13 (0x1FFF). In 4:1:1 the two SSE2
  // word readers listed spend the 13 on 8 left segments and then 5 right ones, while RGB_UCHAR
  // takes both halves in a step and gets 6 rows (0x3F3F).
  const Case cases[] = {
      {"plain, row pairs", kUChar, true, 1, 0, 3, 1, 0x3FFF},
      {"plain, separate fields: 16 - e rows", kUChar, true, 1, 1, 3, 1, 0x1FFF},
      {"plain, separate fields, e 12", kShort, true, 1, 1, 12, 1, 0x000F},
      {"plain 4:1:1 halves alike", k2_14, true, 32, 1, 3, 1, 0xFFFF},
      {"plain 4:1:1, e 12", k2_14, true, 32, 0, 12, 1, 0x0F0F},
      {"SSE2 16 - e rows", kUChar, false, 1, 0, 3, 1, 0x1FFF},
      {"SSE2 16 - e rows, separate fields", kUChar, false, 1, 1, 3, 1, 0x1FFF},
      {"SSE2 e 10", kShort, false, 8, 1, 10, 1, 0x003F},
      {"SSE2 e 16 reads nothing", k10_6, false, 1, 1, 16, 1, 0x0000},
      {"SSE2 4:1:1 right half shortened", kShort, false, 32, 1, 3, 1, 0x1FFF},
      {"SSE2 4:1:1 right half shortened", k2_14, false, 32, 1, 3, 1, 0x1FFF},
      {"SSE2 RGB_UCHAR 4:1:1 in row steps", kUChar, false, 32, 1, 3, 1, 0x3F3F},
      {"not the last row: all read", kUChar, false, 1, 1, 5, 0, 0xFFFF},
      // A stacked 4:1:1 macroblock is 16 rows tall: only rows above the
      // picture's end exist (rows 8.. of a short row lie past the raster).
      {"SSE2 RGB_UCHAR 4:1:1 stacked, e 12", kUChar, false, 32, 0, 12, 1, 0x000F, 1},
      {"plain RGB_UCHAR 4:1:1 stacked, e 12", kUChar, true, 32, 0, 12, 1, 0x000F, 1},
      {"SSE2 RGB_UCHAR 4:1:1 stacked, e 3", kUChar, false, 32, 1, 3, 1, 0x1FFF, 1},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = BaseInfo(16, 32, 8);
    info.sourceChromaFormat = c.format;
    info.blockLayout = c.format == 1 ? 4 : (c.ct == k10_6 ? 5 : 3);
    info.separateFields = c.sep;
    // The extra rows take effect on the last macroblock row alone: the case with last 0 reads 16
    // rows in spite of e = 5.
    info.extraPlaneRows = static_cast<u16>(c.e);
    auto f = Configured(c.ct, c.plain, info);
    const u32 mbPixels = c.format == 32 ? 32 : 16;
    RgbRaster ras(c.ct, mbPixels, 32);
    const u16 scale = c.ct == kUChar ? 1 : 256;
    const u16 word = c.ct == k2_14 ? 8192 : static_cast<u16>(100 * scale);  // never the fill value
    ras.Fill(word, word, word);
    GuardedBuffer<i16> blocks(c.format == 1 ? 512 : 384);
    // With last set the reader fills the macroblock with 127 before it reads, so segments left out
    // show 127. Without it, an unread segment would keep this 0x5555. At e = 16 the call still
    // succeeds and delivers 127 throughout the segments checked.
    blocks.Fill(0x5555);
    ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(c.last).Stacked(c.stacked).w),
              FORMATTER_SUCCESSFUL)
        << c.what;
    EXPECT_TRUE(GuardsIntact(blocks));
    for (u32 n = 0; n < 16; ++n) {
      const bool read = (c.readMask >> n) & 1;
      // Luma sample 0 of the segment's left block row.
      const u32 h = n / 8, j = n % 8;
      const i16 y = blocks[64 * (2 * h) + 8 * j];
      const i16 fill = c.last ? 127 : 0x5555;
      if (read) {
        EXPECT_NE(y, fill) << c.what << ": segment " << n << " not read";
      } else {
        EXPECT_EQ(y, fill) << c.what << ": segment " << n << " read";
      }
      if (c.format == 32) {
        // Chroma positions 4..7 of row j come from the right half alone.
        const i32 cb = c.ct == k10_6 ? 256 : 320;
        // The test grey has chroma 0, so 0 means written. 4 * h picks the first chroma column that
        // the half fills, column 0 for the left and 4 for the right.
        const i16 cpos = blocks[cb + 8 * j + 4 * h];
        if (read) {
          EXPECT_EQ(cpos, 0) << c.what << ": chroma of segment " << n;
        } else {
          EXPECT_EQ(cpos, fill) << c.what << ": chroma of segment " << n << " not left as pre-filled";
        }
      }
    }
  }
}

TEST(RgbInputBlocks, LayoutsThatLeaveTheMacroblockAreRefused) {
  struct Case {
    const char* what;
    u32 format, layout;
    // The index is the position in kTypes. Cb and Cr change places for RGB_USHORT_10_6, so a
    // layout that fits other types can fail for it and the reverse, as 4:1:1 layout 3 and 4:2:0
    // layout 5 show.
    bool ok[4];  // UCHAR, SHORT, 2_14, 10_6
  };
  const Case cases[] = {
      {"4:2:0 default layout: Cr past the macroblock", 8, 4, {false, false, false, false}},
      {"4:1:1 layout 7", 32, 7, {false, false, false, false}},
      {"4:2:0 layout 5: Cb on luma block 3", 8, 5, {false, false, false, true}},
      {"4:1:1 layout 3: Cb past the macroblock for 10_6", 32, 3, {true, true, true, false}},
      {"4:2:2 layout 1: lower blocks unset", 1, 1, {false, false, false, false}},
      {"4:2:2 layout 2", 1, 2, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    for (u32 t = 0; t < 4; ++t) {
      for (bool plain : {true, false}) {
        const u32 ct = kTypes[t];
        FormatterInfo_t info = BaseInfo(32, 16);
        info.sourceChromaFormat = c.format;
        info.blockLayout = c.layout;
        auto f = Configured(ct, plain, info);
        RgbRaster ras(ct, 32, 16);
        ras.Fill(0, 0, 0);
        const u32 samples = c.format == 1 ? 512 : 384;
        GuardedBuffer<i16> blocks(samples);
        blocks.Fill(0x1234);
        // Last(1) asks for the pre-fill with 127. The buffer must still hold 0x1234 after a
        // refusal, so the layout has to be checked before the pre-fill.
        const i32 rc = f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w);
        EXPECT_TRUE(GuardsIntact(blocks)) << c.what << ", " << Label(ct, plain);
        if (c.ok[t]) {
          EXPECT_EQ(rc, FORMATTER_SUCCESSFUL) << c.what << ", " << Label(ct, plain);
          continue;
        }
        EXPECT_EQ(rc, FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT) << c.what << ", " << Label(ct, plain);
        EXPECT_EQ(blocks.ToVector(), std::vector<i16>(samples, 0x1234)) << c.what << ", " << Label(ct, plain);
      }
    }
  }
  // A Cb entry below one block would sit before the macroblock.
  for (bool plain : {true, false}) {
    FormatterInfo_t info = BaseInfo(16, 16);
    info.sourceChromaFormat = 8;
    info.blockLayout = 3;
    auto f = Configured(k2_14, plain, info);
    // The entry is changed after Configured, in place of the one layout 3 gave, so the call must
    // judge the offsets in blockOrder themselves and not the layout number. An offset of 4 is less
    // than the 64 samples of one block.
    f->blockOrder[4] = 4;
    RgbRaster ras(k2_14, 16, 16);
    GuardedBuffer<i16> blocks(384);
    EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w),
              FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT);
  }
}

TEST(RgbInputBlocks, ResultCodes) {
  for (u32 ct : kTypes) {
    for (bool plain : {true, false}) {
      const std::string what = Label(ct, plain);
      RgbRaster ras(ct, 16, 16);
      GuardedBuffer<i16> blocks(512);
      blocks.Fill(0x4321);
      const std::vector<i16> untouched(512, 0x4321);
      Params prm;
      auto fresh = Create(ct, plain);
      EXPECT_EQ(fresh->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, prm.w), FORMATTER_ERROR_NO_INITIALIZATION)
          << what;
      EXPECT_EQ(fresh->ReadLines(ras.data(), reinterpret_cast<u8*>(blocks.data()), 0, 2, prm.w),
                FORMATTER_ERROR_NO_INITIALIZATION)
          << what;
      if (!plain) {
        EXPECT_EQ(fresh->samplesPerPixel, 4u) << what;
      }

      FormatterInfo_t info = BaseInfo(16, 16);
      // These depths lie just outside the 8 to 14 that the plain readers are tested with. A
      // refused Configure leaves initialized at 0, so the object still counts as not set up.
      for (u8 depth : {7, 15}) {
        info.bitDepth = depth;
        EXPECT_EQ(fresh->Configure(&info), FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE) << what << " depth " << +depth;
        EXPECT_EQ(fresh->initialized, 0u);
      }
      info.bitDepth = 8;
      auto f = Configured(ct, plain, info);
      EXPECT_EQ(f->ReadMacroblocks(nullptr, blocks.data(), 0, 1, prm.w), FORMATTER_ERROR_NULL_BUFFER) << what;
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), nullptr, 0, 1, prm.w), FORMATTER_ERROR_NULL_BUFFER) << what;
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER) << what;
      // The order is written straight into the member, past Configure, to reach the check inside
      // ReadMacroblocks. Last(1) would let the pre-fill show if the order were tested too late.
      for (u32 order : {0u, 3u, 16u, 512u}) {
        f->bufferFieldOrder = order;
        EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w),
                  FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER)
            << what;
      }
      f->bufferFieldOrder = 1;
      f->extraPlaneRows = 4;
      for (u32 fmt : {0u, 16u, 256u}) {
        f->sourceChromaFormat = fmt;
        // The plain 16-bit reader answers format 16 with a code of its own; the other readers
        // treat it like the two formats beside it.
        const i32 want = plain && ct == kShort && fmt == 16 ? FORMATTER_OPERATION_NOTSUPPORTED
                                                            : FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
        EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w), want) << what << " " << fmt;
      }
      f->sourceChromaFormat = 1;
      // A count of zero is a valid request: it succeeds, and even the pre-fill for the last row
      // must not happen. The comparison below confirms that for this call and for the refused ones
      // above.
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 0, Params().Last(1).w), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(blocks.ToVector(), untouched) << what << ": a failed or empty call wrote";
      EXPECT_EQ(f->samplesPerPixel, 4u);
    }
  }
}

TEST(RgbInputBlocks, EveryNonzeroInputModeFilters) {
  testsupport::Rng rng;
  for (u32 ct : kTypes) {
    for (bool plain : {true, false}) {
      for (u32 format : {1u, 8u, 32u}) {
        FormatterInfo_t info = BaseInfo(32, 16);
        info.sourceChromaFormat = format;
        info.blockLayout = format == 1 ? 4 : (ct == k10_6 ? 5 : 3);
        RgbRaster ras(ct, 32, 16);
        for (u32 y = 0; y < 16; ++y)
          for (u32 x = 0; x < 32; ++x) {
            auto rnd = [&] { return static_cast<u16>(ct == kUChar ? rng.Uniform(0, 255) : rng.Uniform(0, 16384)); };
            ras.Set(x, y, rnd(), rnd(), rnd());
          }
        std::vector<i16> out[3];
        for (u32 mode : {0u, 1u, 2u}) {
          info.rgbInputMode = mode;
          auto f = Configured(ct, plain, info);
          GuardedBuffer<i16> blocks(512);
          // 4:2:0 and 4:1:1 fill 384 of the 512 samples, so the rest needs a fixed value for whole
          // buffers to be comparable between modes.
          blocks.Fill(0);
          EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w), FORMATTER_SUCCESSFUL);
          out[mode] = blocks.ToVector();
        }
        EXPECT_EQ(out[2], out[1]) << Label(ct, plain) << " format " << format;
        EXPECT_NE(out[0], out[1]) << Label(ct, plain) << " format " << format;
      }
    }
  }
}

// The 4:1:1 chroma sample at pixel 16: the SSE2 readers filter each
// 16-pixel segment by itself, the plain ones run across the whole row.
TEST(RgbInputBlocks, FourOneOneFilterAtPixel16) {
  for (u32 ct : kTypes) {
    for (bool plain : {true, false}) {
      FormatterInfo_t info = BaseInfo(32, 16);
      info.sourceChromaFormat = 32;
      info.blockLayout = ct == k10_6 ? 5 : 3;
      info.rgbInputMode = 1;
      auto f = Configured(ct, plain, info);
      const i32 cb = ct == k10_6 ? 256 : 320;
      i16 got[2];
      for (int pass = 0; pass < 2; ++pass) {
        RgbRaster ras(ct, 32, 16);
        const u16 s = ct == kUChar ? 1 : 64;
        ras.Fill(100 * s, 100 * s, 100 * s);
        if (pass == 1)
          for (u32 y = 0; y < 16; ++y) ras.Set(15, y, 0, 0, 250 * s);  // blue pixel 15
        GuardedBuffer<i16> blocks(384);
        EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w), FORMATTER_SUCCESSFUL);
        // Chroma column 4 is taken at pixel 16, so its left neighbour is pixel 15, the one changed
        // in the second pass. A change in this sample therefore comes through the left tap of the
        // filter.
        got[pass] = blocks[cb + 4];
      }
      if (plain) {
        EXPECT_NE(got[0], got[1]) << Label(ct, plain) << ": pixel 15 is the left tap";
      } else {
        EXPECT_EQ(got[0], got[1]) << Label(ct, plain) << ": pixel 15 must not reach sample 4";
      }
    }
  }
}

// RGB_UCHAR: the SSE2 reader rounds through 8.8 values, giving
// floor((S + 8224) / 16384) where the plain one gives floor((S + 8192) /
// 16384) (10 bits: 4S + 8320 and 4S + 8192), S the Q14 sum.
TEST(RgbInputBlocks, VectorUcharRoundingClosedForm) {
  testsupport::Rng rng(77);
  u32 above = 0;
  for (u8 b : {8, 10}) {
    for (u32 m601 : {0u, 1u}) {
      const rgbin::Matrix& M = rgbin::MatrixFor(m601);
      FormatterInfo_t info = BaseInfo(64, 16, b);
      info.rgbMatrix601 = m601;
      // For pure red at 255 the BT.601 Cr comes to 1034 at 10 bits, above the usual 1023. Both
      // maxima are raised to 1200 so that the comparison sees the rounding and not the limit.
      info.chromaMax = 1200;
      info.lumaMax = 1200;
      auto pf = Configured(kUChar, true, info);
      auto vf = Configured(kUChar, false, info);
      for (int it = 0; it < 12; ++it) {
        RgbRaster ras(kUChar, 64, 16);
        std::vector<std::array<i32, 3>> px(64 * 16);
        for (u32 y = 0; y < 16; ++y)
          for (u32 x = 0; x < 64; ++x) {
            const std::array<i32, 3> c = {static_cast<i32>(rng.Uniform(0, 255)), static_cast<i32>(rng.Uniform(0, 255)),
                                          static_cast<i32>(rng.Uniform(0, 255))};
            px[y * 64 + x] = c;
            ras.Set(x, y, static_cast<u16>(c[0]), static_cast<u16>(c[1]), static_cast<u16>(c[2]));
          }
        GuardedBuffer<i16> pb(4 * 512), vb(4 * 512);
        ASSERT_EQ(pf->ReadMacroblocks(ras.data(), pb.data(), 0, 4, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
        ASSERT_EQ(vf->ReadMacroblocks(ras.data(), vb.data(), 0, 4, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
        // S is summed in integers, so this form is exact. At 8 bits the two roundings part when
        // the lower 14 bits of S are 8160 to 8191: 8160 + 8192 is 16352 and gives 0, while 8160 +
        // 8224 is 16384 and gives 1.
        auto closed = [&](i32 S, bool vec) {
          const i32 v = b == 8 ? (S + (vec ? 8224 : 8192)) >> 14 : (4 * S + (vec ? 8320 : 8192)) >> 14;
          return v < 0 ? 0 : (v > 1200 ? 1200 : v);
        };
        for (u32 m = 0; m < 4; ++m) {
          for (u32 k = 0; k < 16; ++k) {
            for (u32 x = 0; x < 16; ++x) {
              const auto& c = px[k * 64 + 16 * m + x];
              const i32 S = M.y[0] * c[0] + M.y[1] * c[1] + M.y[2] * c[2];
              const u32 i = m * 512 + 64 * ((k / 8) * 2 + x / 8) + 8 * (k % 8) + x % 8;
              ASSERT_EQ(pb[i], closed(S, false)) << "plain luma";
              ASSERT_EQ(vb[i], closed(S, true)) << "SSE2 luma";
              if (vb[i] != pb[i]) ++above;
              if (x % 2) continue;
              const i32 Scb = M.cb[0] * c[0] + M.cb[1] * c[1] + M.cb[2] * c[2] + (1 << 21);
              const i32 Scr = M.cr[0] * c[0] + M.cr[1] * c[1] + M.cr[2] * c[2] + (1 << 21);
              // Upper and lower chroma blocks are 64 apart. Row 9, pixel 6 gives 64 + 8 + 3 = 75,
              // so Cb is sample 331 and Cr sample 459 of the macroblock.
              const u32 ci = m * 512 + (k < 8 ? 0 : 64) + 8 * (k % 8) + x / 2;
              ASSERT_EQ(pb[256 + ci], closed(Scb, false)) << "plain Cb";
              ASSERT_EQ(vb[256 + ci], closed(Scb, true)) << "SSE2 Cb";
              ASSERT_EQ(pb[384 + ci], closed(Scr, false)) << "plain Cr";
              ASSERT_EQ(vb[384 + ci], closed(Scr, true)) << "SSE2 Cr";
            }
          }
        }
      }
    }
  }
  EXPECT_GT(above, 0u) << "no sample met the one-above case";
}

// Same working values: the SSE2 word readers' luma and co-sited chroma stay
// within 1 of the plain readers', which round each word first. Filtered
// chroma parts by 2 now and then (about one sample in 30,000, taps inside
// the limits): the plain filter adds three rounded taps and truncates, the
// SSE2 one floors on the 16-bit scale and rounds after. RGB_UCHAR's filter
// truncates there and rounds here: within 2. The exact values are pinned in
// rgb_input_models_test.cpp.
TEST(RgbInputBlocks, VectorReadersCloseToPlain) {
  struct Case {
    u32 ct;
    u32 mode;
    i32 lo, hi;  // raster values drawn
    long long tolerance;
  };
  const Case cases[] = {
      {k10_6, 0, 0, 65535, 1}, {k2_14, 0, -1500, 18000, 1}, {k10_6, 1, 4096, 60160, 2},
      {k2_14, 1, 0, 16384, 2}, {kUChar, 1, 16, 235, 2},
  };
  for (const Case& c : cases) {
    for (u8 b : {8, 10}) {
      testsupport::Rng rng(100 * c.ct + 10 * c.mode + b);
      FormatterInfo_t info = BaseInfo(64, 16, b);
      info.lumaMax = info.chromaMax = 1200;
      info.rgbInputMode = c.mode;
      auto pf = Configured(c.ct, true, info);
      auto vf = Configured(c.ct, false, info);
      long long maxDiff = 0;
      for (int it = 0; it < 40; ++it) {
        RgbRaster ras(c.ct, 64, 16);
        for (u32 y = 0; y < 16; ++y)
          for (u32 x = 0; x < 64; ++x) {
            auto rnd = [&] { return static_cast<u16>(rng.Uniform(c.lo, c.hi)); };
            ras.Set(x, y, rnd(), rnd(), rnd());
          }
        GuardedBuffer<i16> pb(4 * 512), vb(4 * 512);
        ASSERT_EQ(pf->ReadMacroblocks(ras.data(), pb.data(), 0, 4, Params().w), FORMATTER_SUCCESSFUL);
        ASSERT_EQ(vf->ReadMacroblocks(ras.data(), vb.data(), 0, 4, Params().w), FORMATTER_SUCCESSFUL);
        for (u32 m = 0; m < 4; ++m) {
          for (u32 i = 0; i < 512; ++i) {
            // Both i16 values are promoted to int before the subtraction, so the difference cannot
            // overflow. The largest one over 40 rasters of 2048 samples is kept and compared once;
            // the tolerance is an upper bound, and readers that agree completely also pass.
            maxDiff = std::max<long long>(maxDiff, std::abs(pb[m * 512 + i] - vb[m * 512 + i]));
          }
        }
      }
      EXPECT_LE(maxDiff, c.tolerance) << Name(c.ct) << " mode " << c.mode << " at " << +b << " bits";
    }
  }
}

}  // namespace
