// RGB-domain input readers: RGB rasters into twelve 4:4:4 R, G, B blocks a
// macroblock, plain and SSE2. Placement of every sample, the working values,
// partial macroblock rows, the result codes and the layouts refused.
#include <algorithm>
#include <cstdlib>

#include "RgbInputTestSupport.h"

namespace {

using namespace rgbtest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// Twelve blocks of 64 samples each, counted in i16 units, not bytes. Macroblock m therefore starts
// at blocks[m * 768].
constexpr u32 kMb = 768;

// Orders 64 and 128 describe pixels of three samples, the other orders pixels of four. The raster,
// the chroma format and the expected samplesPerPixel all take their size from here, so they can't
// disagree.
u32 SamplesOf(u32 order) { return order == 64 || order == 128 ? 3 : 4; }

// The chroma format has to match the pixel size that the component order implies (2 for three
// samples, 4 for four), because the plain readers refuse a mismatch. Layout 7 is the one whose
// block positions BlockIndex knows.
FormatterInfo_t DomainInfo(u16 width, u16 height, u32 order = 8, u8 bitDepth = 10) {
  FormatterInfo_t i = BaseInfo(width, height, bitDepth);
  i.blockLayout = 7;
  i.colorComponentOrder = order;
  i.sourceChromaFormat = SamplesOf(order) == 3 ? 2 : 4;
  return i;
}

// Raster row (of a raster of `height` rows) that macroblock row r comes from.
u32 SourceRow(u32 order, u32 sep, u32 height, u32 r) {
  const u32 second = height / 2;
  const bool interleaved = order == 1 || order == 2 || order == 64;
  // With sep 1 the rows follow the raster. Otherwise every second raster row is taken, so
  // macroblock row 15 comes from raster row 30, and a raster needs 32 rows for one macroblock row.
  if (interleaved) return sep == 1 ? r : 2 * r;
  if (sep != 1) return r;
  const bool firstFirst = order == 4 || order == 128;
  // The rows alternate between the two halves of the raster, and the order decides which half
  // supplies the even ones. With height 32 and r = 5, order 4 gives 16 + 2 = 18, while order 8
  // gives row 2 of the first half.
  const bool fromSecond = (r % 2 == 0) != firstFirst;
  return (fromSecond ? second : 0) + r / 2;
}

// Sample index of component c at macroblock row r, pixel x, layout 7.
u32 BlockIndex(u32 c, u32 r, u32 x) {
  // Block positions in units of 8 samples, four a component: upper left, upper right, lower left,
  // lower right. Entry 88 is the last block, at samples 704 to 767.
  static constexpr u32 kEntries[12] = {0, 8, 48, 56, 16, 24, 64, 72, 32, 40, 80, 88};
  // q picks the quadrant of the 16 x 16 component. For c = 1, r = 9, x = 10 it is 3, so the entry
  // is 72 and the index is 576 + 8 + 2 = 586.
  const u32 q = (r / 8) * 2 + x / 8;
  return 8 * kEntries[4 * c + q] + (r % 8) * 8 + x % 8;
}

// Each component encodes where it came from: R the raster row, G the pixel,
// B the macroblock, so a misplaced sample shows.
TEST(RgbInputDomain, EverySampleComesFromItsRowPixelAndComponent) {
  struct Arr {
    u32 order, sep;
  };
  // Interleaved and split field orders, with and without separate fields, so that each return of
  // SourceRow is taken.
  const Arr arrs[] = {{1, 1}, {1, 0}, {4, 1}, {8, 1}, {128, 1}, {256, 1}, {4, 0}, {64, 0}};
  for (bool plain : {true, false}) {
    for (u32 pixelOrder : {4u, 8u, 64u, 128u}) {
      for (const Arr& a : arrs) {
        const std::string what = Label(kUChar, plain) + " pixel order " + std::to_string(pixelOrder) + " field order " +
                                 std::to_string(a.order) + " sep " + std::to_string(a.sep);
        // Three macroblocks wide, to show a slip from one macroblock to the next. The 32 rows give
        // the second half 16 rows of its own and keep row 2 * r inside the raster.
        FormatterInfo_t info = DomainInfo(48, 32, pixelOrder);
        info.bufferFieldOrder = a.order;
        info.separateFields = a.sep;
        auto f = Configured(kUChar, plain, info, true);
        RgbRaster ras(kUChar, 48, 32, SamplesOf(pixelOrder), pixelOrder);
        // The three ranges, 100 to 131, 0 to 47 and 200 to 202, don't overlap, so swapped
        // components can't pass for one another.
        for (u32 y = 0; y < 32; ++y)
          for (u32 x = 0; x < 48; ++x)
            ras.Set(x, y, static_cast<u16>(100 + y), static_cast<u16>(x), static_cast<u16>(200 + x / 16));
        GuardedBuffer<i16> blocks(3 * kMb);
        // The expected values run from -512 to 296, so a sample left at this fill fails the
        // comparison.
        blocks.Fill(0x7777);
        ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 3, Params().w), FORMATTER_SUCCESSFUL) << what;
        EXPECT_TRUE(GuardsIntact(blocks)) << what;
        EXPECT_EQ(f->samplesPerPixel, SamplesOf(pixelOrder)) << what;
        // Limits the output when a whole layout is wrong: at most four messages a case, and no
        // further macroblock is checked once four mismatches have been counted.
        int bad = 0;
        for (u32 m = 0; m < 3 && bad < 4; ++m) {
          for (u32 r = 0; r < 16; ++r) {
            for (u32 x = 0; x < 16; ++x) {
              const u32 src[3] = {100 + SourceRow(a.order, a.sep, 32, r), 16 * m + x, 200 + m};
              for (u32 c = 0; c < 3; ++c) {
                // Both readers at 10 bits with limits 0..1023: b << 2 - 512.
                const i32 want = static_cast<i32>(src[c] << 2) - 512;
                const i32 got = blocks[m * kMb + BlockIndex(c, r, x)];
                // bad goes up only on a mismatch, because && skips the increment when the values
                // are equal.
                if (got != want && bad++ < 4) {
                  ADD_FAILURE() << what << ": mb " << m << " row " << r << " px " << x << " comp " << c << ": " << got
                                << ", want " << want;
                }
              }
            }
          }
        }
      }
    }
  }
}

// At 10 bits with limits 0..1023 the plain and SSE2 readers of RGB_UCHAR,
// RGB_SHORT and RGB_USHORT_10_6 agree sample for sample.
TEST(RgbInputDomain, PlainAndSSE2AgreeAtTenBits) {
  testsupport::Rng rng(31);
  struct Arr {
    u32 order, sep, e;
  };
  // The cases with sep 0 use even e only: there the plain readers take rows in pairs and the SSE2
  // ones singly, so an odd e would leave them one row apart. With e = 16 no row is read and just
  // the pre-fill is compared.
  const Arr arrs[] = {{1, 1, 0}, {1, 0, 0}, {8, 1, 0}, {4, 0, 0}, {1, 0, 4}, {4, 1, 6}, {1, 1, 16}};
  for (u32 ct : {kUChar, kShort, k10_6}) {
    for (u32 pixelOrder : {4u, 8u, 64u, 128u}) {
      for (const Arr& a : arrs) {
        const std::string what = std::string(Name(ct)) + " pixel order " + std::to_string(pixelOrder) +
                                 " field order " + std::to_string(a.order) + " sep " + std::to_string(a.sep) + " e " +
                                 std::to_string(a.e);
        FormatterInfo_t info = DomainInfo(64, 32, pixelOrder);
        info.bufferFieldOrder = a.order;
        info.separateFields = a.sep;
        info.extraPlaneRows = static_cast<u16>(a.e);
        auto pf = Configured(ct, true, info, true);
        auto vf = Configured(ct, false, info, true);
        RgbRaster ras(ct, 64, 32, SamplesOf(pixelOrder), pixelOrder);
        const i64 top = ct == kUChar ? 255 : 65535;
        for (u32 y = 0; y < 32; ++y)
          for (u32 x = 0; x < 64; ++x) {
            auto rnd = [&] {
              // Black and full scale are drawn on purpose, since rounding and limiting matter most
              // there and a uniform draw over 65536 words would seldom hit them.
              const i64 k = rng.Uniform(0, 9);
              return static_cast<u16>(k == 0 ? 0 : (k == 1 ? top : rng.Uniform(0, top)));
            };
            // C++ leaves the order of the three calls open, so a seed may give different rasters
            // with different compilers. That does no harm here, as both readers get the same
            // raster.
            ras.Set(x, y, rnd(), rnd(), rnd());
          }
        GuardedBuffer<i16> pb(4 * kMb), vb(4 * kMb);
        // Both buffers start with the same pattern, so a sample that just one of the readers
        // writes shows as a difference.
        pb.Fill(0x3333);
        vb.Fill(0x3333);
        // e takes effect only in a call marked as the last macroblock row, so the flag is set
        // whenever e is not 0.
        const Params prm = Params().Last(a.e ? 1 : 0);
        ASSERT_EQ(pf->ReadMacroblocks(ras.data(), pb.data(), 0, 4, prm.w), FORMATTER_SUCCESSFUL) << what;
        ASSERT_EQ(vf->ReadMacroblocks(ras.data(), vb.data(), 0, 4, prm.w), FORMATTER_SUCCESSFUL) << what;
        EXPECT_TRUE(GuardsIntact(pb)) << what;
        EXPECT_TRUE(GuardsIntact(vb)) << what;
        EXPECT_EQ(pb.ToVector(), vb.ToVector()) << what;
      }
    }
  }
}

TEST(RgbInputDomain, WorkingValues) {
  struct Case {
    const char* what;
    u32 ct;
    bool plain;
    u8 bitDepth;
    u16 lumaMin, lumaMax;
    u16 word;
    // The stored sample is the working value less half its range. The plain readers work at
    // bitDepth, so byte 0 at 8 bits gives -128. The SSE2 cases are in 10-bit terms with 512 taken
    // off, even where bitDepth is 8.
    i32 want;
  };
  // Bytes scale by 4 at 10 bits: 255 gives 1020 - 512 = 508, not 511. 16-bit words follow the byte
  // scale, so 32896 = 128 x 257 gives 512 - 512 = 0. 2.14 words map 0 to 64 and 16384 to 940: half
  // is 502 - 512 = -10, while 0xF000 is negative and stops at 0, stored as -512. 10_6 words lose
  // their low six bits, and the result is then limited to the range.
  const Case cases[] = {
      {"byte 0", kUChar, true, 8, 0, 255, 0, -128},
      {"byte 255", kUChar, true, 8, 0, 255, 255, 127},
      {"byte 0, studio limits", kUChar, true, 8, 16, 235, 0, -112},
      {"byte 255, studio limits", kUChar, true, 8, 16, 235, 255, 107},
      {"byte 255 at 10 bits", kUChar, true, 10, 0, 1023, 255, 508},
      {"SSE2 ignores the limits", kUChar, false, 8, 16, 235, 255, 508},
      {"16-bit white at 10 bits", kShort, true, 10, 0, 1023, 65535, 508},
      {"16-bit white", kShort, false, 10, 0, 1023, 65535, 508},
      {"16-bit 32896 is mid-grey", kShort, true, 10, 0, 1023, 32896, 0},
      {"16-bit 32896 is mid-grey", kShort, false, 8, 0, 255, 32896, 0},
      {"16-bit white at 8 bits is 255", kShort, true, 8, 0, 255, 65535, 127},
      {"16-bit 32896 at 8 bits", kShort, true, 8, 0, 255, 32896, 0},
      {"2.14 black is studio black", k2_14, false, 10, 0, 1023, 0, -448},
      {"2.14 white is studio white", k2_14, false, 10, 0, 1023, 16384, 428},
      {"2.14 half", k2_14, false, 10, 0, 1023, 8192, -10},
      {"2.14 -0.25", k2_14, false, 10, 0, 1023, 0xF000, -512},
      {"2.14 top", k2_14, false, 10, 0, 1023, 32767, 511},
      {"plain 2.14 black is studio black", k2_14, true, 10, 0, 1023, 0, -448},
      {"plain 2.14 white is studio white", k2_14, true, 10, 0, 1023, 16384, 428},
      {"plain 2.14 black at 8 bits", k2_14, true, 8, 0, 255, 0, -112},
      {"plain 2.14 white at 8 bits", k2_14, true, 8, 0, 255, 16384, 107},
      {"plain 2.14 negative", k2_14, true, 8, 0, 255, 0xF000, -128},
      {"10_6 0xFFC0 at 8 bits, limited", k10_6, true, 8, 0, 255, 0xFFC0, 127},
      {"10_6 0xFFC0 at 10 bits", k10_6, true, 10, 0, 1023, 0xFFC0, 511},
      {"10_6 0xFFFF at 10 bits, limited", k10_6, true, 10, 0, 1023, 0xFFFF, 511},
      {"10_6 0xFFFF", k10_6, false, 10, 0, 1023, 0xFFFF, 511},
      {"10_6 940", k10_6, false, 8, 0, 255, 940 << 6, 428},
      {"10_6 at 12 bits", k10_6, true, 12, 0, 4095, 940 << 6, 3760 - 2048},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = DomainInfo(16, 16, 8, c.bitDepth);
    info.lumaMin = c.lumaMin;
    info.lumaMax = c.lumaMax;
    auto f = Configured(c.ct, c.plain, info, true);
    RgbRaster ras(c.ct, 16, 16);
    ras.Fill(c.word, c.word, c.word);
    GuardedBuffer<i16> blocks(kMb);
    ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w), FORMATTER_SUCCESSFUL) << c.what;
    const std::vector<i16> got = blocks.ToVector();
    // The raster is one flat colour, so equal minimum and maximum prove all 768 samples, whatever
    // their position.
    EXPECT_EQ(*std::min_element(got.begin(), got.end()), c.want) << c.what << ", " << Label(c.ct, c.plain);
    EXPECT_EQ(*std::max_element(got.begin(), got.end()), c.want) << c.what << ", " << Label(c.ct, c.plain);
  }
}

// 2.14 words read at 10 bits and written back by the 2.14 writer's mapping
// (10-bit studio value v to ((v << 6) x 1197 - 4900743) >> 12) come back
// within one 10-bit step; black and white exactly.
TEST(RgbInputDomain, TwoFourteenWordsSurviveTheWritersMapping) {
  for (bool plain : {true, false}) {
    auto f = Configured(k2_14, plain, DomainInfo(16, 16), true);
    i32 worst = 0;
    // The ends are the words that the 10-bit codes 0 and 1023 map back to. Words beyond them would
    // be limited on reading and could not come back within a step.
    for (i32 s = -1197; s <= 17936; s += 7) {
      RgbRaster ras(k2_14, 16, 16);
      ras.Fill(static_cast<u16>(s), 0, 0);
      // One white green sample in a black plane checks both exact values in the same call. It also
      // sets red to 0 at this pixel, which is why the red error is measured at row 3, pixel 3.
      ras.Set(0, 0, 0, 16384, 0);
      GuardedBuffer<i16> blocks(kMb);
      ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w), FORMATTER_SUCCESSFUL);
      // Code 64 gives (4096 x 1197 - 4900743) >> 12 = 2169 >> 12 = 0, and code 940 gives 67110777
      // >> 12 = 16384. Negative results rely on the shift rounding down.
      auto back = [](i32 stored) { return (((stored + 512) << 6) * 1197 - 4900743) >> 12; };
      worst = std::max(worst, std::abs(back(blocks[BlockIndex(0, 3, 3)]) - s));
      ASSERT_EQ(back(blocks[BlockIndex(1, 0, 0)]), 16384) << Label(k2_14, plain);
      ASSERT_EQ(back(blocks[BlockIndex(1, 1, 0)]), 0) << Label(k2_14, plain);
    }
    // One 10-bit step is 64 x 1197 / 4096, about 18.7 in 2.14 units, hence 19.
    EXPECT_LE(worst, 19) << Label(k2_14, plain);
  }
}

// Partial last macroblock row: the rows of the picture are read, the rest
// of every block keeps the pre-fill (bitDepth 10: 511).
TEST(RgbInputDomain, PartialRowsReadThePicturesRows) {
  struct Case {
    const char* what;
    bool plain;
    u32 order, sep, e, last;
    u32 rows;
  };
  // The rows read are 16 - e. Without separate fields the plain readers round that up to a whole
  // pair, so e = 5 gives 12 rows against 11 for SSE2. With separate fields nothing is rounded: e =
  // 3 gives 13. Outside the last row e has no effect.
  const Case cases[] = {
      {"plain, whole row pairs", true, 1, 0, 5, 1, 12},
      {"SSE2, single rows", false, 1, 0, 5, 1, 11},
      {"plain e 10", true, 1, 0, 10, 1, 6},
      {"SSE2 e 10", false, 1, 0, 10, 1, 6},
      {"plain e 8", true, 1, 0, 8, 1, 8},
      {"plain, separate fields: 16 - e rows", true, 4, 1, 3, 1, 13},
      {"plain, separate fields, e 12", true, 1, 1, 12, 1, 4},
      {"SSE2, separate fields", false, 4, 1, 3, 1, 13},
      {"e 16 reads nothing", true, 1, 1, 16, 1, 0},
      {"e 16 reads nothing", false, 1, 1, 16, 1, 0},
      {"not the last row", true, 1, 1, 6, 0, 16},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = DomainInfo(32, 32);
    info.bufferFieldOrder = c.order;
    info.separateFields = c.sep;
    info.extraPlaneRows = static_cast<u16>(c.e);
    auto f = Configured(kShort, c.plain, info, true);
    RgbRaster ras(kShort, 32, 32);
    // Mid-range words: even 16-bit white is stored as 508, so no sample that was read can be
    // mistaken for the pre-fill of 511.
    ras.Fill(20000, 30000, 40000);
    GuardedBuffer<i16> blocks(2 * kMb);
    blocks.Fill(0x1111);
    ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 2, Params().Last(c.last).w), FORMATTER_SUCCESSFUL)
        << c.what;
    EXPECT_TRUE(GuardsIntact(blocks)) << c.what;
    // The reader pre-fills only in a last row with e set. In the other case the test's own pattern
    // must be gone from all 16 rows.
    const i16 fill = c.last && c.e ? 511 : 0x1111;
    for (u32 m = 0; m < 2; ++m) {
      for (u32 r = 0; r < 16; ++r) {
        for (u32 comp = 0; comp < 3; ++comp) {
          // Pixel 0 lies in the left block of a row, 9 and 15 in the right one, so both blocks are
          // probed.
          for (u32 x : {0u, 9u, 15u}) {
            const i16 v = blocks[m * kMb + BlockIndex(comp, r, x)];
            if (r < c.rows) {
              ASSERT_NE(v, fill) << c.what << ": row " << r << " not read";
            } else {
              ASSERT_EQ(v, fill) << c.what << ": row " << r << " read";
            }
          }
        }
      }
    }
  }
}

TEST(RgbInputDomain, ResultCodes) {
  for (u32 ct : kTypes) {
    for (bool plain : {true, false}) {
      const std::string what = Label(ct, plain) + " RGB domain";
      RgbRaster ras(ct, 16, 16);
      GuardedBuffer<i16> blocks(kMb);
      blocks.Fill(0x2468);
      const std::vector<i16> untouched(kMb, 0x2468);

      // Not configured yet, so the codes below show which check comes first.
      auto fresh = Create(ct, plain, true);
      ASSERT_NE(fresh, nullptr);
      // Null pointers are passed on purpose: the answer is the same, so the refusal doesn't depend
      // on the arguments.
      EXPECT_EQ(fresh->ReadLines(nullptr, nullptr, 0, 4, nullptr), FORMATTER_OPERATION_NOTSUPPORTED) << what;
      // The SSE2 readers reject order 2 before they look at the initialization, while the plain
      // ones report the missing initialization first.
      fresh->colorComponentOrder = 2;
      EXPECT_EQ(fresh->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w),
                plain ? FORMATTER_ERROR_NO_INITIALIZATION : FORMATTER_OPERATION_NOTSUPPORTED)
          << what;
      fresh->colorComponentOrder = 128;
      EXPECT_EQ(fresh->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().w), FORMATTER_ERROR_NO_INITIALIZATION)
          << what;
      // The SSE2 readers set samplesPerPixel from the order before the initialization check, so
      // the failed call still leaves 3 for order 128.
      if (!plain) {
        EXPECT_EQ(fresh->samplesPerPixel, 3u) << what;
      }
      FormatterInfo_t info = DomainInfo(16, 16);
      for (u8 depth : {7, 17}) {
        info.bitDepth = depth;
        EXPECT_EQ(fresh->Configure(&info), FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE) << what << " depth " << +depth;
      }

      auto f = Configured(ct, plain, DomainInfo(16, 16), true);
      EXPECT_EQ(f->ReadLines(ras.data(), reinterpret_cast<u8*>(blocks.data()), 0, 2, Params().w),
                FORMATTER_OPERATION_NOTSUPPORTED);
      EXPECT_EQ(f->ReadMacroblocks(nullptr, blocks.data(), 0, 1, Params().w), FORMATTER_ERROR_NULL_BUFFER) << what;
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), nullptr, 0, 1, Params().w), FORMATTER_ERROR_NULL_BUFFER) << what;
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, nullptr), FORMATTER_ERROR_NULL_BUFFER) << what;
      // A count of 0 succeeds even with the last-row flag set.
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 0, Params().Last(1).w), FORMATTER_SUCCESSFUL) << what;
      f->extraPlaneRows = 4;  // a pre-fill would show
      f->colorComponentOrder = 1;
      EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w),
                FORMATTER_OPERATION_NOTSUPPORTED)
          << what;
      f->colorComponentOrder = 8;
      for (u32 order : {0u, 16u, 32u}) {
        f->bufferFieldOrder = order;
        EXPECT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w),
                  FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER)
            << what << " order " << order;
      }
      f->bufferFieldOrder = 1;
      // Pixel size against component order: checked by the plain readers
      // before the pre-fill; the SSE2 readers take the size from the order.
      for (u32 fmt : {0u, 2u, 3u}) {
        // Order 8 has four samples a pixel. Format 2 stands for three and contradicts it, while 0
        // and 3 match neither size; for those the plain 2.14 reader returns a code of its own.
        f->sourceChromaFormat = fmt;
        const i32 rc = f->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w);
        if (!plain) {
          EXPECT_EQ(rc, FORMATTER_SUCCESSFUL) << what;
          // The SSE2 call succeeded and wrote samples, so the pattern has to be restored for the
          // comparison at the end of the loop.
          blocks.Fill(0x2468);
          continue;
        }
        const bool unknown = fmt != 2;
        EXPECT_EQ(rc,
                  ct == k2_14 && unknown ? FORMATTER_OPERATION_NOTSUPPORTED : FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT)
            << what << " format " << fmt;
      }
      // Back to the matching format. The fields changed on f carry over from one check to the
      // next, so each group restores its own before the following one.
      f->sourceChromaFormat = 4;
      // Block positions: unset entries (layout 4) stack every block on
      // block 0; an entry past 88 puts a block past the macroblock.
      for (int bad = 0; bad < 2; ++bad) {
        FormatterInfo_t li = DomainInfo(16, 16);
        li.blockLayout = 4;
        auto g = Configured(ct, plain, li, true);
        if (bad) {
          // Twelve distinct positions, 0 to 88, are set first, so that entry 89 is the single
          // reason for the refusal. It would end at sample 8 x 89 + 64 = 776, past the 768 of a
          // macroblock.
          for (u32 i = 0; i < 12; ++i) g->blockOrder[8 + i] = static_cast<u16>(8 * i);
          g->blockOrder[19] = 89;
        }
        EXPECT_EQ(g->ReadMacroblocks(ras.data(), blocks.data(), 0, 1, Params().Last(1).w),
                  FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT)
            << what << (bad ? " entry 89" : " unset entries");
      }
      EXPECT_EQ(blocks.ToVector(), untouched) << what << ": a failed or empty call wrote";
      EXPECT_TRUE(GuardsIntact(blocks)) << what;
    }
  }
}

}  // namespace
