// Reduced-resolution inverse DCT with 10-bit output: worked values, the
// layouts, accuracy against the exact transform, plain against SSE2, and the
// mended faults (coefficients left alone, planes kept clean, defined output
// for unread input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "IdctTestUtil.h"
#include "Reduced10Model.h"
#include "tests/support/Rng.h"

using namespace idcttest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

// Runs one inverse transform through two implementations and checks both against the same
// expectations. Most tests loop over these entries, build a fresh transform with make, set its
// parameters, then push blocks through it. The sse2 flag picks the expected value wherever the two
// classes are meant to differ, such as residual limits, quarter luma rounding and one chroma
// prescale entry.
struct Class {
  const char* name;
  bool sse2;
  std::unique_ptr<CInverseDCT> (*make)();
};
// Order matters: several tests take entry 0 as the SSE2 class and entry 1 as the plain one by
// index, so a new entry belongs at the end.
const Class kClasses[] = {
    {"COptIDCT_10Bit_Half_QuartRes_IEEE", true,
     [] { return std::unique_ptr<CInverseDCT>(new COptIDCT_10Bit_Half_QuartRes_IEEE); }},
    {"CBaseIDCT_10Bit_Half_QuartRes_IEEE", false,
     [] { return std::unique_ptr<CInverseDCT>(new CBaseIDCT_10Bit_Half_QuartRes_IEEE); }},
};

// EngineParams takes residual before resolution, the reverse of the order here. Both are u32, so
// swapped arguments would still compile. In these tests field order 16 selects the first field
// (rows 0, 2, 4, 6) and 32 the second.
IDCTParams_t Params(u32 resolution, u32 residual, u32 singleField, u32 fieldOrder = 16) {
  IDCTParams_t p = EngineParams(residual, resolution, fieldOrder);
  p.singleFieldOutput = singleField;
  return p;
}

// One block through a guarded destination prefilled with fill; the
// coefficients sit in a separate guarded buffer that must not change.
Block RunBlock(CInverseDCT& t, const Block& in, u8 flag, u32 fieldDCT = 0, i16 fill = 0x5555, i32* rc = nullptr) {
  // The input is copied so that a write to the coefficients shows up in the later comparison with
  // in, and a write just outside them shows up in the guards.
  GuardedBuffer<i16> coef(64);
  coef.CopyFrom(in.data());
  GuardedBuffer<i16> dst(64);
  dst.Fill(fill);
  // Flag 1 marks a luma block, 2 a chroma block and 0 a block to skip. Only the first entry counts
  // here because one block is passed.
  const u8 flags[8] = {flag, 0, 0, 0, 0, 0, 0, 0};
  const IDCTBlockLayout_t layout{0, 0, fieldDCT};
  const i32 r = t.InverseTransform(coef.data(), dst.data(), 1, flags, &layout);
  // A caller that passes rc expects a particular result and checks it itself; without rc any
  // result but 0 fails the test. The guard and coefficient checks below run in both cases, so a
  // refused call must leave memory intact too.
  if (rc)
    *rc = r;
  else
    EXPECT_EQ(r, 0);
  EXPECT_TRUE(GuardsIntact(dst));
  EXPECT_TRUE(GuardsIntact(coef));
  EXPECT_EQ(0, std::memcmp(coef.data(), in.data(), sizeof(Block))) << "coefficients changed";
  Block out;
  // All 64 words are returned, including those the transform left alone. These still hold fill,
  // which is how the layout tests prove that a row or word was not written.
  for (int i = 0; i < 64; ++i) out[i] = dst[i];
  return out;
}

// Natural-order block -> internal order (the table is its own inverse).
Block Internal(const Block& natural) {
  // Because the table is its own inverse, reading through it gives the same block as writing
  // through it, so this one loop serves for either direction.
  Block b;
  for (int n = 0; n < 64; ++n) b[n] = natural[IDCTInputPermutation[n]];
  return b;
}

// The usual DCT weight for the constant term. With the division by 4 in the two exact transforms,
// a lone DC coefficient d gives d / 8 in every sample, so 64 gives 8.
double C(int k) { return k == 0 ? 1 / std::sqrt(2.0) : 1.0; }
// The exact chroma transform at column x and the exact luma downscale.
double ChromaExact(const Block& F, int y, int x) {
  // Direct evaluation of the 8x8 sum in double precision, with v as vertical and u as horizontal
  // frequency. It is slow but shares no step with the fixed-point code. No rounding, offset of 512
  // or clamp is applied; the caller does that.
  const double pi = std::acos(-1.0);
  double s = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      s += C(u) * C(v) * F[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
  return s / 4;
}
double LumaExact(const Block& F, int y, int j) {
  // Vertically this is the full 8-point transform, horizontally a 4-point one over the four lowest
  // frequencies, hence pi / 8 and j from 0 to 3. The DC gain stays at 1 / 8, so both exact
  // functions compare on the same scale.
  const double pi = std::acos(-1.0);
  double s = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 4; ++u)
      s += C(u) * C(v) * F[8 * v + u] * std::cos((2 * y + 1) * v * pi / 16) * std::cos((2 * j + 1) * u * pi / 8);
  return s / 4;
}

TEST(Reduced10Checks, OrderOfResults) {
  for (const Class& k : kClasses) {
    auto t = k.make();
    // Before SetParameters the missing parameters are reported first, even though the pointers are
    // null as well. Once they are set, the same call gets as far as the pointer check and returns
    // -2.
    EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 1, nullptr, nullptr), -1) << k.name;
    const IDCTParams_t p = EngineParams(1, 2);
    t->SetParameters(&p);
    EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 1, nullptr, nullptr), -2) << k.name;
    i16 b[64] = {};
    // With a block count of 0 the null flags and layout are accepted, so a caller with no work to
    // do needs no valid tables.
    EXPECT_EQ(t->InverseTransform(b, b, 0, nullptr, nullptr), 0) << k.name;
  }
}

TEST(Reduced10WorkedValues, ZeroBlockGivesMidSampleAndZeroResidual) {
  for (const Class& k : kClasses)
    for (u32 res : {2u, 4u}) {
      auto t = k.make();
      IDCTParams_t p = Params(res, 0, 0);
      t->SetParameters(&p);
      for (u8 flag : {u8(1), u8(2)}) {
        const Block out = RunBlock(*t, Block{}, flag);
        // Sample output is packed: half resolution fills eight rows of four words, quarter
        // resolution two groups of eight. Words past these are not examined here.
        const int words = res == 2 ? 32 : 16;
        for (int i = 0; i < words; ++i) {
          // Quarter luma: words 4-7, 12-15 are 0, the others 4 x four samples.
          const bool zeroWord = res == 4 && flag == 1 && (i & 4);
          // Samples are stored times 16, so mid-level 512 becomes 8192. Quarter luma reaches the
          // same number as a sum of four samples times 4: 4 * 4 * 512 = 8192.
          const i16 want = zeroWord ? 0 : (res == 4 && flag == 1 ? 4 * 4 * 512 : 8192);
          ASSERT_EQ(out[i], want) << k.name << " res " << res << " flag " << +flag << " word " << i;
        }
      }
      p = Params(res, 1, 0, 16);
      t->SetParameters(&p);
      const Block chroma = RunBlock(*t, Block{}, 2);
      // Residual chroma fills the whole 8x8 block at both resolutions, so each of the 64 words
      // must have been replaced by 0; a leftover fill of 0x5555 would fail.
      for (int i = 0; i < 64; ++i) ASSERT_EQ(chroma[i], 0) << k.name << " chroma residual word " << i;
      const Block luma = RunBlock(*t, Block{}, 1);
      // Luma residuals with field order 16 reach only first-field rows: 0, 2, 4, 6 at half
      // resolution and 0, 4 at quarter. The rows stepped over still hold the fill and must not be
      // tested for 0.
      for (int y = 0; y < 8; y += res == 2 ? 2 : 4)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(luma[8 * y + x], 0) << k.name << " luma residual row " << y;
    }
}

TEST(Reduced10WorkedValues, ChromaDcRoundsToNearestSample) {
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    for (int d = -12; d <= 11; ++d) {
      // The residual is d / 8 rounded to nearest with halves going up. So d = 4 gives 0.5 and
      // sample 513, d = -4 gives -0.5 and stays at 512, and d = -5 gives -0.625 and drops to 511.
      const i32 want = d <= -5 ? 511 : (d <= 3 ? 512 : 513);
      Block in{};
      in[0] = static_cast<i16>(d);
      const Block out = RunBlock(*t, in, 2);
      for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], 16 * want) << k.name << " d " << d << " word " << i;
    }
  }
}

TEST(Reduced10WorkedValues, ChromaPointSamplingKeepsAlternation) {
  Block in{};
  // This frequency adds +8 at columns 0 and 4 and -8 at columns 2 and 6. Averaging each column
  // with its right neighbour would cancel it to a flat 512, so the alternating result proves that
  // chroma takes every second column unfiltered.
  in[4] = 64;  // F(0, 4)
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    const Block out = RunBlock(*t, in, 2);
    const i16 row[4] = {8320, 8064, 8320, 8064};  // samples 520, 504
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], row[i % 4]) << k.name << " word " << i;
  }
}

TEST(Reduced10WorkedValues, LumaReadsOnlyLowHorizontalFrequencies) {
  testsupport::Rng rng(11);
  Block high{};
  // Only horizontal frequencies 4 to 7 are filled, at every vertical frequency. Since luma must
  // ignore them, the block has to come out identical to an all-zero one, fill words included.
  for (int v = 0; v < 8; ++v)
    for (int u = 4; u < 8; ++u) high[8 * v + u] = static_cast<i16>(rng.Uniform(-2048, 2047));
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    EXPECT_EQ(RunBlock(*t, high, 1), RunBlock(*t, Block{}, 1)) << k.name;
  }
}

// Random blocks whose exact results stay well inside the sample range.
Block RandomBlock(testsupport::Rng& rng, int range) {
  Block b{};
  for (auto& c : b) c = static_cast<i16>(rng.Uniform(-range, range));
  // The DC term gets its own range, moving the block mean by up to 100 sample units, whatever
  // range is asked for the other coefficients.
  b[0] = static_cast<i16>(rng.Uniform(-800, 800));
  return b;
}

// Sparse blocks, as coded pictures have them (dense blocks of 64 random
// coefficients reach 5 and 3 units).
Block SparseBlock(testsupport::Rng& rng) {
  Block b{};
  // Positions are drawn with repetition, and a later draw replaces an earlier one, so a block can
  // hold fewer nonzero coefficients than the count drawn.
  for (int k = rng.Uniform(1, 10); k > 0; --k) b[rng.Uniform(0, 63)] = static_cast<i16>(rng.Uniform(-300, 300));
  return b;
}

TEST(Reduced10Accuracy, WithinStatedUnitsOfTheExactTransform) {
  testsupport::Rng rng(5);
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    int worstLuma = 0, worstChroma = 0;
    for (int trial = 0; trial < 1000; ++trial) {
      const Block in = SparseBlock(rng);
      const Block luma = RunBlock(*t, in, 1), chroma = RunBlock(*t, in, 2);
      // Half-resolution samples are stored field by field: the first 16 words hold rows 0, 2, 4, 6
      // and the next 16 rows 1, 3, 5, 7. Entry r is the picture row found at words 4r to 4r + 3.
      static const int kRows[8] = {0, 2, 4, 6, 1, 3, 5, 7};
      for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 4; ++j) {
          const int y = kRows[r];
          const double l = std::clamp(std::floor(LumaExact(in, y, j) + 0.5) + 512, 0.0, 1023.0);
          // Chroma is compared at column 2 * j because the output is point sampled; luma uses j
          // directly since its exact formula already has four columns. Both are rounded, moved to
          // mid-level and clamped to ten bits before the comparison.
          const double c = std::clamp(std::floor(ChromaExact(in, y, 2 * j) + 0.5) + 512, 0.0, 1023.0);
          // Dividing by 16 undoes the output scale, so the error is counted in ten-bit sample
          // units.
          worstLuma = std::max(worstLuma, static_cast<int>(std::fabs(luma[4 * r + j] / 16 - l)));
          worstChroma = std::max(worstChroma, static_cast<int>(std::fabs(chroma[4 * r + j] / 16 - c)));
        }
    }
    EXPECT_LE(worstLuma, 3) << k.name;
    EXPECT_LE(worstChroma, 2) << k.name;
  }
}

// Plain and SSE2 run one flow: luma is bit-exact, chroma differs by at most
// one unit (one prescale entry differs); residuals of both inside -255..255
// agree the same way.
TEST(Reduced10Differential, PlainMatchesSse2) {
  testsupport::Rng rng(9);
  auto opt = kClasses[0].make();
  auto base = kClasses[1].make();
  for (u32 residual : {0u, 1u})
    for (u32 fieldDCT : {0u, 1u}) {
      // Field blocks are compared for sample output only, which leaves three of the four
      // combinations.
      if (residual && fieldDCT) continue;
      const IDCTParams_t p = Params(2, residual, 0, 16);
      opt->SetParameters(&p);
      base->SetParameters(&p);
      for (int trial = 0; trial < 400; ++trial) {
        // Alternating between small and large coefficients covers both ordinary values and blocks
        // that may run into the output limits.
        const Block in = RandomBlock(rng, trial % 2 ? 300 : 30);
        const Block lo = RunBlock(*opt, in, 1, fieldDCT), lb = RunBlock(*base, in, 1, fieldDCT);
        if (residual) {
          for (int i = 0; i < 64; ++i) {
            // The plain class limits residuals to -255..255 and the SSE2 class does not, so
            // equality holds only inside that range. The test also passes over the rows of the
            // other field, whose fill of 0x5555 lies far outside it.
            if (lo[i] >= -255 && lo[i] <= 255) {
              ASSERT_EQ(lo[i], lb[i]) << "luma residual word " << i;
            }
          }
        } else {
          ASSERT_EQ(lo, lb) << "luma trial " << trial;
        }
        const Block co = RunBlock(*opt, in, 2, fieldDCT), cb = RunBlock(*base, in, 2, fieldDCT);
        const int words = residual ? 64 : 32;
        // One sample unit is 16 in sample output, because samples are stored times 16, but 1 in
        // residual output, which is not scaled.
        const int unit = residual ? 1 : 16;
        for (int i = 0; i < words; ++i) {
          // The bound is 254, not 255, because chroma may differ by one unit: the plain value can
          // then be at most 255 in size and its limit does not come into play.
          if (!residual || (co[i] >= -254 && co[i] <= 254)) {
            ASSERT_LE(std::abs(co[i] - cb[i]), unit) << "chroma word " << i << " trial " << trial;
          }
        }
      }
    }
}

// Both classes compute the stated fixed-point flow exactly (the plain class
// with its own prescale entry): half resolution, both fields, samples and
// residuals of luma and chroma blocks, and field blocks, against the
// step-by-step model.
TEST(Reduced10BitExact, BothClassesFollowTheFixedPointFlow) {
  testsupport::Rng rng(1105);
  static const int kRows[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  for (const Class& k : kClasses)
    for (u32 residual : {0u, 1u}) {
      auto t = k.make();
      const IDCTParams_t p = Params(2, residual, 0, 16);
      t->SetParameters(&p);
      for (int trial = 0; trial < 600; ++trial) {
        Block in = trial % 3 == 0 ? SparseBlock(rng) : RandomBlock(rng, trial % 3 == 1 ? 60 : 400);
        // A few coefficients past 2047, where the two chroma prescale entries part.
        if (trial % 4 == 3) {
          in = Block{};
          // Magnitudes from 2048 to 4095 of either sign are placed in up to three positions of an
          // otherwise empty block; repeated positions overwrite one another.
          for (int n = 0; n < 3; ++n)
            in[rng.Uniform(0, 63)] = static_cast<i16>((rng.Bit() ? 1 : -1) * rng.Uniform(2048, 4095));
        }
        for (u8 flag : {u8(1), u8(2)}) {
          // The model fills v[y][j] by picture row and output column, before any output limit.
          // Limits, scale and word order are applied below, so one model serves both output
          // formats.
          r10model::Values v;
          if (flag == 1)
            r10model::Luma(in.data(), !residual, v);
          else
            r10model::Chroma(in.data(), !k.sse2, !residual, v);
          const Block out = RunBlock(*t, in, flag);
          // Field blocks (internal order in, samples out) compute the same values.
          if (!residual) {
            // Comparing with out rather than with the model checks the reordered input path as a
            // whole block, including the words that must stay unwritten.
            ASSERT_EQ(RunBlock(*t, Internal(in), flag, 1), out) << k.name << " field block, trial " << trial;
          }
          for (int y = 0; y < 8; ++y)
            for (int j = 0; j < 4; ++j) {
              if (!residual) {
                // Turns a picture row into its place in the field-by-field output. Row 3 is found
                // at r = 5, so its samples are words 20 to 23.
                const int r = std::find(kRows, kRows + 8, y) - kRows;
                ASSERT_EQ(out[4 * r + j], 16 * std::clamp<int>(v[y][j], 0, 1023))
                    << k.name << " flag " << +flag << " row " << y << " column " << j << " trial " << trial;
                continue;
              }
              if (flag == 1 && y % 2 != 0) continue;  // one field's luma residuals
              // The SSE2 residual must equal the model value as it stands, while the plain class
              // stops at 255 in either direction.
              const int want = k.sse2 ? v[y][j] : std::clamp<int>(v[y][j], -255, 255);
              // Residual blocks keep eight words per row in picture order, so each of the four
              // computed columns is written twice, at words 2j and 2j + 1.
              ASSERT_EQ(out[8 * y + 2 * j], want)
                  << k.name << " residual flag " << +flag << " row " << y << " column " << j << " trial " << trial;
              ASSERT_EQ(out[8 * y + 2 * j + 1], want);
            }
        }
      }
    }
}

TEST(Reduced10Layouts, LumaResidualsWriteOneFieldTwiceOver) {
  testsupport::Rng rng(3);
  const Block in = RandomBlock(rng, 30);
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 1, 0, 32);
    t->SetParameters(&p);
    const Block out = RunBlock(*t, in, 1, 0, 0x1234);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Field order 32 picks the second field, so even rows must keep the fill. In odd rows each
        // odd column repeats the word to its left.
        if (y % 2 == 0) {
          EXPECT_EQ(out[8 * y + x], 0x1234) << k.name << " row " << y;
        } else if (x % 2) {
          EXPECT_EQ(out[8 * y + x], out[8 * y + x - 1]) << k.name << " row " << y;
        }
      }
    // A field order that names no field writes nothing.
    const IDCTParams_t q = Params(2, 1, 0, 1);
    t->SetParameters(&q);
    const Block none = RunBlock(*t, in, 1, 0, 0x1234);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(none[i], 0x1234) << k.name;
  }
}

TEST(Reduced10Layouts, HalfResolutionOneFieldIsThatFieldsRows) {
  testsupport::Rng rng(13);
  for (const Class& k : kClasses)
    for (u8 flag : {u8(1), u8(2)}) {
      auto t = k.make();
      const Block in = RandomBlock(rng, 60);
      IDCTParams_t p = Params(2, 0, 0);
      t->SetParameters(&p);
      const Block both = RunBlock(*t, in, flag);
      p = Params(2, 0, 1, 32);  // second field: rows 1, 3, 5, 7
      t->SetParameters(&p);
      const Block one = RunBlock(*t, in, flag);
      // With one field selected, its rows move up to the start of the block: row 1, found at word
      // 16 when both fields are written, now starts at word 0. The remaining 48 words stay
      // untouched.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(one[i], both[16 + i]) << k.name << " word " << i;
      for (int i = 16; i < 64; ++i) EXPECT_EQ(one[i], 0x5555) << k.name << " word " << i;
    }
}

TEST(Reduced10Layouts, QuarterLumaResidualFloor) {
  Block in{};
  in[0] = -8 * 300;  // residual -300 everywhere
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(4, 1, 0, 16);
    t->SetParameters(&p);
    const Block out = RunBlock(*t, in, 1, 0, 0x1234);
    // The residual is raised by 256, floored at 0, averaged and lowered again. For SSE2, -300
    // becomes 0 and ends as -256. The plain class first limits -300 to -255, which becomes 1,
    // survives the averaging and ends as -255.
    const i16 want = k.sse2 ? -256 : -255;
    for (int y : {0, 4})
      for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * y + x], want) << k.name << " row " << y;
    EXPECT_EQ(out[8 * 2], 0x1234) << k.name;
  }
}

TEST(Reduced10Layouts, QuarterChromaRepeatsAndOneField) {
  testsupport::Rng rng(21);
  const Block in = RandomBlock(rng, 60);
  auto opt = kClasses[0].make();
  IDCTParams_t half = Params(2, 0, 0);
  opt->SetParameters(&half);
  const Block h = RunBlock(*opt, in, 2);  // words 4k + j: row kBothRows[k], column 2j
  // Looks up picture row y and even column x in the half-resolution words. For y = 5, x = 4 the
  // index is 4 * (4 + 2) + 2 = 26.
  auto at = [&](int y, int x) { return h[4 * (y % 2 ? 4 + y / 2 : y / 2) + x / 2]; };
  for (const Class& k : kClasses) {
    auto t = k.make();
    IDCTParams_t p = Params(4, 0, 0);
    t->SetParameters(&p);
    const Block q = RunBlock(*t, in, 2);
    // The reference samples come from the SSE2 class, so the plain class is allowed one chroma
    // unit, which is 16 in scaled output, for its own prescale entry.
    const int tol = k.sse2 ? 0 : 16;
    // Group 0 takes rows 0 and 4, group 1 rows 2 and 6. Within a group, words 0 and 1 are columns
    // 0 and 4 of the first row, and words 2 and 3 the same columns of the second.
    const int rows[4] = {0, 4, 2, 6};
    for (int g = 0; g < 2; ++g) {
      EXPECT_NEAR(q[8 * g + 0], at(rows[2 * g], 0), tol);
      EXPECT_NEAR(q[8 * g + 1], at(rows[2 * g], 4), tol);
      EXPECT_NEAR(q[8 * g + 2], at(rows[2 * g + 1], 0), tol);
      EXPECT_NEAR(q[8 * g + 3], at(rows[2 * g + 1], 4), tol);
      // The last four words of a group repeat the left column only: words 4 and 5 copy word 0,
      // words 6 and 7 copy word 2.
      const int rep[4] = {0, 0, 2, 2};
      for (int r = 0; r < 4; ++r) EXPECT_EQ(q[8 * g + 4 + r], q[8 * g + rep[r]]) << k.name;
    }
    p = Params(4, 0, 1, 1024);  // second field only
    t->SetParameters(&p);
    const Block one = RunBlock(*t, in, 2);
    // Field order 1024 also selects the second field here, so the sampled rows become 1 and 5
    // instead of 0 and 4.
    EXPECT_NEAR(one[0], at(1, 0), tol);
    EXPECT_NEAR(one[2], at(5, 0), tol);
    EXPECT_EQ(one[8], 0x5555) << k.name << " one field writes words 0-7 only";
  }
}

TEST(Reduced10Layouts, QuarterLumaAveragesByClass) {
  Block in{};
  in[8] = 400;  // F(1, 0): rows differ, columns equal
  auto opt = kClasses[0].make();
  IDCTParams_t half = Params(2, 0, 0);
  opt->SetParameters(&half);
  const Block h = RunBlock(*opt, in, 1);
  auto s = [&](int y) { return h[4 * (y % 2 ? 4 + y / 2 : y / 2)] / 16; };
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(4, 0, 1, 16);
    t->SetParameters(&p);
    const Block q = RunBlock(*t, in, 1);
    const i32 sum = 2 * s(0) + 2 * s(2);
    const i32 h0 = ((s(0) >> 2) + (s(2) >> 2)) >> 1;
    // SSE2 cuts each sample to eight bits before averaging, while the plain class sums four
    // ten-bit samples. For samples 581 and 551, SSE2 gives (145 + 137) >> 1 = 141, then 141 << 6 =
    // 9024; the plain class gives 4 * 2264 = 9056.
    const i32 want = k.sse2 ? ((h0 + h0 + 1) >> 1) << 6 : 4 * sum;
    EXPECT_EQ(q[0], want) << k.name;
    EXPECT_EQ(q[4], 0) << k.name;
  }
}

// The quarter-resolution 8-bit luma levels of the SSE2 class, and the
// quarter luma residuals, rebuilt from the same class's half-resolution
// samples: random blocks, so that the column pairs and row pairs differ and
// every rounding step shows.
TEST(Reduced10Layouts, QuarterLevelsFromHalfResolutionSamples) {
  testsupport::Rng rng(33);
  const Class& sse2 = kClasses[0];
  for (int trial = 0; trial < 40; ++trial) {
    const Block in = RandomBlock(rng, 120);
    auto t = sse2.make();
    // Frame variant, first field: s(y, j) from the half-resolution words.
    IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    const Block h = RunBlock(*t, in, 1);
    auto s = [&](int y, int j) { return h[4 * (y % 2 ? 4 + y / 2 : y / 2) + j] / 16; };
    p = Params(4, 0, 1, 16);
    t->SetParameters(&p);
    const Block q = RunBlock(*t, in, 1);
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 2; ++c) {
        const int ya = 4 * k, yb = ya + 2;
        // Rows are averaged after the cut to eight bits and rounded down; the column average that
        // follows rounds up. Changing the order of these steps changes the result, which the
        // random blocks would reveal.
        const i32 h0 = ((s(ya, 2 * c) >> 2) + (s(yb, 2 * c) >> 2)) >> 1;
        const i32 h1 = ((s(ya, 2 * c + 1) >> 2) + (s(yb, 2 * c + 1) >> 2)) >> 1;
        EXPECT_EQ(q[2 * k + c], ((h0 + h1 + 1) >> 1) << 6) << "trial " << trial << " word " << 2 * k + c;
      }
    // Field-block variant: row pairs (0, 1), (2, 3) in group 0, (4, 5), (6, 7) in group 1.
    p = Params(2, 0, 0);
    t->SetParameters(&p);
    // The same coefficients are passed without Internal, so as a field block they describe another
    // picture. That is harmless, because the quarter-resolution run below reads them the same way.
    const Block hf = RunBlock(*t, in, 1, 1);
    auto sf = [&](int y, int j) { return hf[4 * (y % 2 ? 4 + y / 2 : y / 2) + j] / 16; };
    p = Params(4, 0, 0);
    t->SetParameters(&p);
    const Block qf = RunBlock(*t, in, 1, 1);
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 2; ++c) {
          const int ya = 4 * g + 2 * k, yb = ya + 1;
          // Unlike the frame variant, rows are averaged with rounding in ten bits and only then
          // cut to eight. Samples 515 and 517 give 516 >> 2 = 129 here, but (128 + 129) >> 1 = 128
          // there.
          const i32 h0 = ((sf(ya, 2 * c) + sf(yb, 2 * c) + 1) >> 1) >> 2;
          const i32 h1 = ((sf(ya, 2 * c + 1) + sf(yb, 2 * c + 1) + 1) >> 1) >> 2;
          EXPECT_EQ(qf[8 * g + 2 * k + c], ((h0 + h1 + 1) >> 1) << 6) << "trial " << trial << " group " << g;
        }
  }
  for (const Class& k : kClasses) {
    auto t = k.make();
    for (int trial = 0; trial < 40; ++trial) {
      const Block in = RandomBlock(rng, 200);
      // Luma residuals of the first field: r(y, j) at words 8y + 2j of the half-resolution block.
      IDCTParams_t p = Params(2, 1, 0, 16);
      t->SetParameters(&p);
      const Block h = RunBlock(*t, in, 1);
      // Residuals are raised by 256 and floored at 0 so that the averages work on values that are
      // not negative; -300 counts as 0, the same as -256.
      auto lift = [&](int y, int j) { return std::max(h[8 * y + 2 * j] + 256, 0); };
      p = Params(4, 1, 0, 16);
      t->SetParameters(&p);
      const Block q = RunBlock(*t, in, 1);
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
          const int ya = 4 * r, yb = ya + 2;
          const i32 h0 = (lift(ya, 2 * c) + lift(yb, 2 * c) + 1) >> 1;
          const i32 h1 = (lift(ya, 2 * c + 1) + lift(yb, 2 * c + 1) + 1) >> 1;
          // Rows 0 and 2 are averaged into output row 0, rows 4 and 6 into row 4. Each result is
          // read at word 0 or 4 of its row, the start of its half.
          EXPECT_EQ(q[8 * ya + 4 * c], ((h0 + h1 + 1) >> 1) - 256) << k.name << " trial " << trial;
        }
    }
  }
}

TEST(Reduced10Input, UnreadInputModeGivesTheZeroBlock) {
  testsupport::Rng rng(4);
  for (const Class& k : kClasses) {
    auto t = k.make();
    IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    const Block zero = RunBlock(*t, Block{}, 2);
    p.inputMode = 2;
    t->SetParameters(&p);
    // With input mode 2 the coefficients have no influence: different random blocks must all give
    // the zero block's output, so nothing from an earlier call may leak in.
    for (int trial = 0; trial < 3; ++trial) EXPECT_EQ(RunBlock(*t, RandomBlock(rng, 500), 2), zero) << k.name;
  }
}

TEST(Reduced10Input, FactorTablesByClass) {
  u16 factors[64];
  // Position 1 has factor 16 and the rest 8. The factor of 16 must turn the coefficient 40 into
  // 80, so 8 stands for a gain of one.
  for (int k = 0; k < 64; ++k) factors[k] = static_cast<u16>(8 + (k == 1 ? 8 : 0));  // scan/natural index 1 doubled
  Block scan{};
  scan[1] = 40;  // scan position 1 is natural index 1 (F(0, 1))
  Block natural{};
  natural[1] = 80;
  for (const Class& k : kClasses) {
    auto t = k.make();
    IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    const Block ref = RunBlock(*t, natural, 2);
    p.inputMode = 1;
    p.lumaFactors = factors;
    p.chromaFactors = factors;
    t->SetParameters(&p);
    EXPECT_EQ(RunBlock(*t, scan, 2), ref) << k.name;
    // The luma table stays set, so the -2 shows that a chroma block needs its own table and does
    // not fall back on the luma one.
    p.chromaFactors = nullptr;
    t->SetParameters(&p);
    i32 rc = 0;
    RunBlock(*t, scan, 2, 0, 0x5555, &rc);
    EXPECT_EQ(rc, -2) << k.name << " missing factor table";
  }
}

TEST(Reduced10Input, FieldBlocksTakeInternalOrder) {
  testsupport::Rng rng(8);
  const Block in = RandomBlock(rng, 50);
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    EXPECT_EQ(RunBlock(*t, Internal(in), 2, 1), RunBlock(*t, in, 2, 0)) << k.name;
  }
}

// Plane placement: geometry for rowStride 64, planeRows 32, half resolution:
// luma pitch 32, chroma pitch 16, plane height 16.
TEST(Reduced10Planes, OneMacroblockOfOneField) {
  constexpr int kLp = 32, kCp = 16, kH = 16, kTotal = kLp * kH + 2 * kCp * kH;
  for (const Class& k : kClasses) {
    auto t = k.make();
    IDCTParams_t p = Params(2, 0, 1, 16);
    p.blockOutputMode = 1;
    p.rowStride = 64;
    p.planeRows = 32;
    t->SetParameters(&p);
    GuardedBuffer<u8> planes(kTotal);
    planes.FillBytes(0);
    Block dc[8];
    GuardedBuffer<i16> coef(64 * 8);
    coef.Fill(0);
    // Each block gets its own flat level: block b has byte value 129 + b, from 129 to 136. Two
    // blocks written to each other's place would therefore be noticed.
    for (int b = 0; b < 8; ++b) coef[64 * b] = static_cast<i16>(8 * 4 * (b + 1));  // sample 512 + 4(b + 1)
    (void)dc;
    const u8 flags[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const i32 destOffset = 9;  // odd: chroma origin (9 - 1) / 2 = 4
    const IDCTBlockLayout_t lay{0, destOffset, 0};
    ASSERT_EQ(t->InverseTransform(coef.data(), planes.data(), 8, flags, &lay), 0) << k.name;
    ASSERT_TRUE(GuardsIntact(planes));
    auto byteOf = [](int b) { return static_cast<u8>((512 + 4 * (b + 1)) >> 2); };
    // One field at half resolution makes each luma block 4 samples wide and 4 lines high, so the
    // four blocks form a square from offset 9, with the lower pair 4 lines down.
    const int lumaOrigin[4] = {9, 13, 9 + 4 * kLp, 13 + 4 * kLp};
    for (int b = 0; b < 4; ++b)
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(planes[lumaOrigin[b] + r * kLp + x], byteOf(b)) << k.name << " block " << b;
    // The plane of blocks 6 and 7 comes directly after luma, and the plane of blocks 4 and 5 last.
    // The chroma start is thus 4 + 512 = 516 for the former and 772 for the latter.
    const int q67 = 4 + kLp * kH, q45 = q67 + kCp * kH;
    const int chromaOrigin[4] = {q45, q45 + 4 * kCp, q67, q67 + 4 * kCp};
    for (int b = 4; b < 8; ++b)
      for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(planes[chromaOrigin[b - 4] + r * kCp + x], byteOf(b)) << k.name << " block " << b;
    // These bytes lie just right and just left of block 6's first line and catch a write that is
    // too wide or starts too early.
    EXPECT_EQ(planes[q67 + 4], 0) << k.name;
    EXPECT_EQ(planes[q67 - 1], 0) << k.name;
  }
}

// Quarter resolution, rowStride 64, planeRows 32: luma pitch 16, chroma pitch
// 8, plane height 8, blocks two samples wide and (one field) two rows high.
TEST(Reduced10Planes, QuarterResolutionMacroblockOfOneField) {
  constexpr int kLp = 16, kCp = 8, kH = 8, kTotal = kLp * kH + 2 * kCp * kH;
  for (const Class& k : kClasses) {
    auto t = k.make();
    IDCTParams_t p = Params(4, 0, 1, 16);
    p.blockOutputMode = 1;
    p.rowStride = 64;
    p.planeRows = 32;
    t->SetParameters(&p);
    GuardedBuffer<u8> planes(kTotal);
    planes.FillBytes(0);
    GuardedBuffer<i16> coef(64 * 8);
    coef.Fill(0);
    for (int b = 0; b < 8; ++b) coef[64 * b] = static_cast<i16>(8 * 4 * (b + 1));
    const u8 flags[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const IDCTBlockLayout_t lay{0, 2, 0};
    ASSERT_EQ(t->InverseTransform(coef.data(), planes.data(), 8, flags, &lay), 0) << k.name;
    ASSERT_TRUE(GuardsIntact(planes));
    // The whole picture is built and compared, so bytes outside the eight blocks must still be 0.
    // The offset of 2 gives a chroma origin of 1 in each chroma plane.
    std::vector<u8> want(kTotal, 0);
    const int q67 = 1 + kLp * kH, q45 = q67 + kCp * kH;
    const int origin[8] = {2, 4, 2 + 2 * kLp, 4 + 2 * kLp, q45, q45 + 2 * kCp, q67, q67 + 2 * kCp};
    for (int b = 0; b < 8; ++b)
      for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 2; ++x)
          want[origin[b] + r * (b < 4 ? kLp : kCp) + x] = static_cast<u8>((512 + 4 * (b + 1)) >> 2);
    EXPECT_EQ(planes.ToVector(), want) << k.name;
  }
}

// Side-by-side field blocks: the SSE2 class writes rows 4 to 7 of a block on
// the lines of rows 0 to 3, 2w (luma) or w (chroma) to the right, blocks
// sharing origins; the plain class puts each block's eight rows one under
// another at the side-by-side frame origins. Both compute the same luma rows.
TEST(Reduced10Planes, SideBySideFieldBlocksFoldTheirRows) {
  constexpr int kLp = 32, kCp = 16, kH = 16, kTotal = kLp * kH + 2 * kCp * kH;
  constexpr int kQ67 = kLp * kH, kQ45 = kQ67 + kCp * kH;
  testsupport::Rng rng(23);
  GuardedBuffer<i16> coef(64 * 8);
  for (int b = 0; b < 4; ++b) {
    const Block in = RandomBlock(rng, 40);
    for (int i = 0; i < 64; ++i) coef[64 * b + i] = in[i];
  }
  for (int b = 4; b < 8; ++b) {
    for (int i = 0; i < 64; ++i) coef[64 * b + i] = 0;
    // Chroma blocks are flat, since only their placement is tested; the luma blocks are random so
    // that each row can be told apart.
    coef[64 * b] = static_cast<i16>(8 * 4 * (b + 1));
  }
  std::vector<u8> out[2];
  for (int c = 0; c < 2; ++c) {
    auto t = kClasses[c].make();
    IDCTParams_t p = Params(2, 0, 1, 16);
    p.blockOutputMode = 1;
    p.rowStride = 64;
    p.planeRows = 32;
    t->SetParameters(&p);
    // Each class gets its own copy of the coefficients, so the second run does not depend on what
    // the first did to its input.
    GuardedBuffer<i16> work(64 * 8);
    work.CopyFrom(coef.data());
    GuardedBuffer<u8> planes(kTotal);
    planes.FillBytes(0);
    const u8 flags[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const IDCTBlockLayout_t lay{1, 0, 1};
    ASSERT_EQ(t->InverseTransform(work.data(), planes.data(), 8, flags, &lay), 0) << kClasses[c].name;
    ASSERT_TRUE(GuardsIntact(planes));
    out[c] = planes.ToVector();
  }
  // The checks below read out[0] as SSE2 and out[1] as plain, so a reordered class table stops the
  // test here.
  ASSERT_TRUE(kClasses[0].sse2 && !kClasses[1].sse2);
  const std::vector<u8>& plain = out[1];
  // Plain: block b's row r at origin + r * pitch.
  auto plainLuma = [&](int b, int r, int x) { return plain[4 * b + r * kLp + x]; };
  std::vector<u8> want(kTotal, 0);
  for (int b = 2; b < 4; ++b)  // blocks 2 and 3 overwrite 0 and 1
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 4; ++x) {
        // Block 2 ends up in columns 0 to 3 with its rows 4 to 7 in columns 8 to 11; block 3 takes
        // columns 4 to 7 and 12 to 15.
        want[4 * (b - 2) + r * kLp + x] = plainLuma(b, r, x);
        want[4 * (b - 2) + r * kLp + 8 + x] = plainLuma(b, r + 4, x);
      }
  for (int b : {5, 7})  // 5 overwrites 4, 7 overwrites 6
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 8; ++x)
        want[(b == 5 ? kQ45 : kQ67) + r * kCp + x] = static_cast<u8>((512 + 4 * (b + 1)) >> 2);
  EXPECT_EQ(out[0], want);
  for (int b = 4; b < 8; ++b)
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(plain[(b < 6 ? kQ45 : kQ67) + 4 * (b % 2) + r * kCp + x], static_cast<u8>((512 + 4 * (b + 1)) >> 2))
            << "plain block " << b << " row " << r;
}

TEST(Reduced10Planes, UndefinedCombinationsWriteNothing) {
  for (const Class& k : kClasses)
    for (u32 residual : {0u, 1u}) {
      auto t = k.make();
      // Two combinations are refused for planes: samples of both fields, and residuals even with a
      // single field. The result is then 1, unlike the negative codes for missing input.
      IDCTParams_t p = Params(2, residual, residual ? 1 : 0, 16);
      p.blockOutputMode = 1;
      p.rowStride = 64;
      p.planeRows = 32;
      t->SetParameters(&p);
      GuardedBuffer<u8> planes(32 * 16 + 2 * 16 * 16);
      planes.FillBytes(7);
      GuardedBuffer<i16> coef(64 * 8);
      coef.Fill(5);
      const u8 flags[8] = {1, 1, 1, 1, 2, 2, 2, 2};
      const IDCTBlockLayout_t lay{0, 0, 0};
      EXPECT_EQ(t->InverseTransform(coef.data(), planes.data(), 8, flags, &lay), 1) << k.name;
      // No blocks asked for: nothing refused.
      EXPECT_EQ(t->InverseTransform(coef.data(), planes.data(), 0, flags, &lay), 0) << k.name;
      // A refused call must not leave partial output, so every byte still has to hold the 7 it was
      // filled with.
      for (std::size_t i = 0; i < planes.size(); ++i) ASSERT_EQ(planes[i], 7) << k.name << " byte " << i;
    }
}

TEST(Reduced10Planes, HostileGeometryStaysInsideThePlanes) {
  testsupport::Rng rng(17);
  for (const Class& k : kClasses)
    for (int trial = 0; trial < 200; ++trial) {
      auto t = k.make();
      IDCTParams_t p = Params(rng.Bit() ? 2 : 4, 0, 1, 16);
      p.blockOutputMode = 1;
      p.rowStride = static_cast<i32>(rng.Uniform(0, 96));
      p.planeRows = static_cast<i32>(rng.Uniform(0, 40));
      t->SetParameters(&p);
      // Plane sizes are derived from the parameters with the same halving or quartering as the
      // output, so the guards sit right behind the area the geometry allows.
      const i64 lp = p.resolution == 2 ? p.rowStride >> 1 : p.rowStride >> 2;
      const i64 h = p.resolution == 2 ? p.planeRows >> 1 : p.planeRows >> 2;
      const i64 cp = p.resolution == 2 ? p.rowStride >> 2 : p.rowStride >> 3;
      // The extra byte keeps the buffer from being empty when the stride or row count comes out as
      // 0.
      GuardedBuffer<u8> planes(static_cast<std::size_t>(lp * h + 2 * cp * h + 1));
      GuardedBuffer<i16> coef(64 * 8);
      coef.Fill(3);
      const u8 flags[8] = {1, 1, 1, 1, 2, 2, 2, 2};
      // Offsets run from before the planes to beyond them: the largest half-resolution geometry,
      // stride 96 with 40 rows, needs only 48 * 20 + 2 * 24 * 20 = 1920 bytes.
      const IDCTBlockLayout_t lay{static_cast<u32>(rng.Bit()), static_cast<i32>(rng.Uniform(-50, 2000)),
                                  static_cast<u32>(rng.Bit())};
      const i32 rc = t->InverseTransform(coef.data(), planes.data(), 8, flags, &lay);
      // Both outcomes are acceptable, since some random geometries fit and others do not. What
      // must hold in either case is that no guard is touched.
      EXPECT_TRUE(rc == 0 || rc == -2);
      ASSERT_TRUE(GuardsIntact(planes)) << k.name << " trial " << trial;
    }
}

TEST(Reduced10Blocks, FlagsSkipAndRepeatEveryEight) {
  for (const Class& k : kClasses) {
    auto t = k.make();
    const IDCTParams_t p = Params(2, 0, 0);
    t->SetParameters(&p);
    GuardedBuffer<i16> coef(64 * 9);
    coef.Fill(0);
    GuardedBuffer<i16> dst(64 * 9);
    dst.Fill(0x1111);
    // Nine blocks against eight flags: block 1 is skipped but keeps its 64-word place in the
    // output, and block 8 starts again at the first flag.
    const u8 flags[8] = {2, 0, 1, 1, 1, 1, 1, 1};
    const IDCTBlockLayout_t lay{0, 0, 0};
    ASSERT_EQ(t->InverseTransform(coef.data(), dst.data(), 9, flags, &lay), 0);
    EXPECT_TRUE(GuardsIntact(dst));
    EXPECT_EQ(dst[0], 8192);
    EXPECT_EQ(dst[64], 0x1111) << k.name << " flag 0 block written";
    EXPECT_EQ(dst[64 * 8], 8192) << k.name << " block 8 takes the first flag";
  }
}

}  // namespace
