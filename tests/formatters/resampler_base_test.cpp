// Resampler base: construction state, table choice, the filter tables and
// the factory's creator.
#include <gtest/gtest.h>

#include <cstdint>

#include "dct/DCTFactory.h"
#include "formatters/core/ResamplerDraft.h"
#include "formatters/core/ResamplerQuality.h"

namespace {

// Value-initialised, so every field except mode and factor is zero and a test sets only the others
// it depends on.
ResampleParams_t Params(u32 mode, u32 factor) {
  ResampleParams_t p{};
  p.mode = mode;
  p.factor = factor;
  return p;
}

void ExpectAlignedInside(const u8* block, const u8* line, u32 bytes) {
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line) % 16, 0u);
  EXPECT_GE(line, block);
  EXPECT_LT(line, block + 16);
  EXPECT_LE(line - block, static_cast<std::ptrdiff_t>(bytes));
}

// Pins what a constructor alone leaves behind, before any SetParameters call. The four classes run
// through one loop as CResampler pointers, so a derived constructor that changed a shared default
// would show up here.
TEST(ResamplerBase, FreshObjectState) {
  CBaseDraftPolyLine d;
  COptiDraftPolyLine od;
  CBaseQualityPolyLine q;
  COptQualityPolyLine oq;
  for (CResampler* r : {static_cast<CResampler*>(&d), static_cast<CResampler*>(&od), static_cast<CResampler*>(&q),
                        static_cast<CResampler*>(&oq)}) {
    EXPECT_EQ(r->valid, 1u);
    EXPECT_EQ(r->configured, 0);
    EXPECT_EQ(r->factor, 1u);
    EXPECT_EQ(r->componentType, 1u);
    EXPECT_EQ(r->colorSpace, 4u);
    EXPECT_EQ(r->separateFields, 1u);
    EXPECT_EQ(r->mode, 0u);
    EXPECT_EQ(r->draftTaps, 0);
    EXPECT_EQ(r->upTables, nullptr);
    EXPECT_EQ(r->downTables, nullptr);
    EXPECT_EQ(r->upLuma, nullptr);
    EXPECT_EQ(r->downChroma, nullptr);
    EXPECT_EQ(r->draftTable, nullptr);
    ExpectAlignedInside(r->lumaLineBlock, r->lumaLine, CResampler::kLumaLineBlockBytes);
    ExpectAlignedInside(r->cbLineBlock, r->cbLine, CResampler::kChromaLineBlockBytes);
    ExpectAlignedInside(r->crLineBlock, r->crLine, CResampler::kChromaLineBlockBytes);
    ExpectAlignedInside(r->wideLineBlock, r->wideLine, CResampler::kWideLineBlockBytes);
    EXPECT_NE(r->extendedLine, nullptr);
  }
}

// Result 3 does not mean that nothing happened: with mode 0 the object still becomes configured
// and takes the fields over, and only the table pointers stay null.
TEST(ResamplerBase, UnknownModeStillInstallsFields) {
  // The engine configures its draft resampler this way only to set draftTaps.
  CBaseDraftPolyLine r;
  ResampleParams_t p{};
  p.draftTaps = 4;
  EXPECT_EQ(r.SetParameters(&p), 3);
  EXPECT_EQ(r.configured, 1);
  EXPECT_EQ(r.draftTaps, 4);
  EXPECT_EQ(r.upTables, nullptr);
  EXPECT_EQ(r.downTables, nullptr);
  EXPECT_EQ(r.upLuma, nullptr);
  EXPECT_EQ(r.draftTable, nullptr);
}

// The steps of a case run on one object, so a later step also shows what an earlier one left
// behind. Mode 4 replaces the filter tables but keeps the draft rows of mode 1; mode 9 is refused
// with 3 and keeps all the tables of mode 2. Factor 3 leaves the draft rows alone too, which on a
// fresh object means null.
TEST(ResamplerBase, TableChoiceByModeAndFactor) {
  struct Step {
    u32 mode, factor;
    i32 result;
    const ResampleFilterTable *upL, *upC, *downL, *downC;
    const i16* draft;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"mode1 factor2", {{1, 2, 0, &FilterUp4_3, &FilterUp4_3, &FilterDown3_4, &FilterDown3_4, DraftRows4}}},
      {"mode2 factor4",
       {{2, 4, 0, &FilterUp3_2Luma, &FilterUp3_2Chroma, &FilterDown2_3Luma, &FilterDown2_3Chroma, DraftRows3}}},
      {"mode3 factor2 as mode 1", {{3, 2, 0, &FilterUp4_3, &FilterUp4_3, &FilterDown3_4, &FilterDown3_4, DraftRows4}}},
      {"mode1 factor3 keeps draft rows",
       {{1, 3, 0, &FilterUp4_3, &FilterUp4_3, &FilterDown3_4, &FilterDown3_4, nullptr}}},
      {"mode4 after mode1",
       {{1, 2, 0, &FilterUp4_3, &FilterUp4_3, &FilterDown3_4, &FilterDown3_4, DraftRows4},
        {4, 2, 0, &FilterUp4_1, &FilterUp4_1, &FilterDown1_4, &FilterDown1_4, DraftRows4}}},
      {"mode9 after mode2",
       {{2, 2, 0, &FilterUp3_2Luma, &FilterUp3_2Chroma, &FilterDown2_3Luma, &FilterDown2_3Chroma, DraftRows3},
        {9, 4, 3, &FilterUp3_2Luma, &FilterUp3_2Chroma, &FilterDown2_3Luma, &FilterDown2_3Chroma, DraftRows3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBaseQualityPolyLine r;
    for (const Step& s : c.steps) {
      ResampleParams_t p = Params(s.mode, s.factor);
      // Widths and taps follow the mode so that consecutive steps differ: after mode 1 gave 1441,
      // mode 4 must give 1444, and a value left from the earlier step would fail.
      p.inputWidth = 1440 + s.mode;
      p.outputWidth = 1920 + s.mode;
      p.draftTaps = static_cast<u16>(s.mode);
      EXPECT_EQ(r.SetParameters(&p), s.result);
      EXPECT_EQ(r.upLuma, s.upL);
      EXPECT_EQ(r.upChroma, s.upC);
      EXPECT_EQ(r.downLuma, s.downL);
      EXPECT_EQ(r.downChroma, s.downC);
      EXPECT_EQ(r.draftTable, s.draft);
      // upTables and downTables hold the addresses of the object's own upLuma and downLuma
      // members, not of a filter table, so they stay the same when the mode changes.
      EXPECT_EQ(r.upTables, &r.upLuma);
      EXPECT_EQ(r.downTables, &r.downLuma);
      // Copied whatever the result.
      EXPECT_EQ(r.mode, s.mode);
      EXPECT_EQ(r.factor, s.factor);
      EXPECT_EQ(r.inputWidth, 1440 + s.mode);
      EXPECT_EQ(r.outputWidth, 1920 + s.mode);
      EXPECT_EQ(r.draftTaps, s.mode);
    }
  }
}

// Nearly every field gets its own number, so two swapped assignments cannot cancel out. rowBytes
// is negative to prove that the sign survives, and separateFields is 0 because a fresh object
// already holds 1.
TEST(ResamplerBase, EveryDescriptorFieldIsTakenOver) {
  ResampleParams_t p{};
  p.direction = 1;
  p.inputWidth = 2;
  p.height = 3;
  p.factor = 4;
  p.componentType = 5;
  p.colorSpace = 6;
  p.rowBytes = -7;
  p.fieldGap = 8;
  p.mode = 1;
  p.outputWidth = 9;
  p.destinationLines = 10;
  p.bufferFieldOrder = 11;
  p.draftPhases = 12;
  p.draftStep = 13;
  p.draftGain = 14;
  p.separateFields = 0;
  p.tenBitInput = 1;
  p.draftTaps = 15;
  COptQualityPolyLine r;
  ASSERT_EQ(r.SetParameters(&p), 0);
  EXPECT_EQ(r.direction, 1);
  EXPECT_EQ(r.inputWidth, 2u);
  EXPECT_EQ(r.height, 3u);
  EXPECT_EQ(r.factor, 4u);
  EXPECT_EQ(r.componentType, 5u);
  EXPECT_EQ(r.colorSpace, 6u);
  EXPECT_EQ(r.rowBytes, -7);
  EXPECT_EQ(r.fieldGap, 8u);
  EXPECT_EQ(r.outputWidth, 9u);
  EXPECT_EQ(r.destinationLines, 10u);
  EXPECT_EQ(r.bufferFieldOrder, 11u);
  EXPECT_EQ(r.draftPhases, 12u);
  EXPECT_EQ(r.draftStep, 13u);
  EXPECT_EQ(r.draftGain, 14);
  EXPECT_EQ(r.separateFields, 0u);
  EXPECT_EQ(r.tenBitInput, 1u);
  EXPECT_EQ(r.draftTaps, 15);
}

// Coefficients of all phases lie back to back, so the offset of a phase must equal the tap counts
// before it added up. Each phase sums to the scale the filter divides by, 2048 or, for
// FilterUp4_1, 512; otherwise a constant line would change its level.
TEST(ResamplerTables, PhasesSumToUnityAndRunOnWithoutGaps) {
  struct T {
    const char* name;
    const ResampleFilterTable* t;
    i32 phases, step, edge, unity;
  };
  const T tables[] = {
      {"Up4_3", &FilterUp4_3, 4, 3, 3, 2048},          {"Down3_4", &FilterDown3_4, 3, 4, 7, 2048},
      {"Up3_2L", &FilterUp3_2Luma, 3, 2, 7, 2048},     {"Up3_2C", &FilterUp3_2Chroma, 3, 2, 7, 2048},
      {"Down2_3L", &FilterDown2_3Luma, 2, 3, 7, 2048}, {"Down2_3C", &FilterDown2_3Chroma, 2, 3, 7, 2048},
      {"Up4_1", &FilterUp4_1, 4, 1, 1, 512},           {"Down1_4", &FilterDown1_4, 1, 4, 7, 2048},
  };
  for (const T& e : tables) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.t->phases, e.phases);
    EXPECT_EQ(e.t->step, e.step);
    EXPECT_EQ(e.t->edge, e.edge);
    i32 at = 0;
    for (i32 p = 0; p < e.phases; ++p) {
      EXPECT_EQ(e.t->coefficientOffset[p], at);
      i32 sum = 0;
      for (i32 k = 0; k < e.t->tapCount[p]; ++k) sum += e.t->coefficients[at + k];
      EXPECT_EQ(sum, e.unity) << "phase " << p;
      at += e.t->tapCount[p];
    }
  }
  EXPECT_EQ(FilterUp4_3.tapCount[0], 7);
  // Tap k of a phase reads input step * group + inputOffset + k - edge. With edge 3, this offset
  // of 2 puts the first tap of phase 3 at 3 * group - 1.
  EXPECT_EQ(FilterUp4_3.inputOffset[3], 2);
  EXPECT_EQ(FilterDown3_4.tapCount[1], 16);
  EXPECT_EQ(FilterUp4_1.coefficients[FilterUp4_1.coefficientOffset[3]], -9);
}

// Rows are 8 coefficients apart, and some sums miss 2048 by one. That is harmless for constant
// lines: the error is at most 255 in units of 1/2048, below the 1024 added for rounding.
TEST(ResamplerTables, DraftRowSums) {
  const i32 sums4[] = {2048, 2049, 2049, 2048}, sums3[] = {2047, 2048, 2047};
  for (int r = 0; r < 4; ++r) {
    i32 s = 0;
    for (int k = 0; k < 8; ++k) s += DraftRows4[r * 8 + k];
    EXPECT_EQ(s, sums4[r]);
    EXPECT_EQ(DraftRows4[r * 8 + 7], 0);
  }
  for (int r = 0; r < 3; ++r) {
    i32 s = 0;
    for (int k = 0; k < 8; ++k) s += DraftRows3[r * 8 + k];
    EXPECT_EQ(s, sums3[r]);
  }
}

// Kind 1 selects the quality classes and the other kinds tried here, 0, 2 and 7, the draft ones;
// useBase then picks the base class or its optimised counterpart.
TEST(ResamplerFactory, ClassByKindAndUseBase) {
  struct Case {
    u32 useBase, kind;
    const char* expect;
  };
  const Case cases[] = {{1, 1, "CBaseQualityPolyLine"}, {0, 1, "COptQualityPolyLine"}, {1, 0, "CBaseDraftPolyLine"},
                        {0, 0, "COptiDraftPolyLine"},   {0, 2, "COptiDraftPolyLine"},  {1, 7, "CBaseDraftPolyLine"}};
  for (const Case& c : cases) {
    DCTFactory f{};
    f.useBase = c.useBase;
    CResampler* r = f.CreateResampler(c.kind);
    ASSERT_NE(r, nullptr);
    // dynamic_cast also succeeds for a class derived from its target, so the optimised classes are
    // asked first. In the reverse order a derived object would be reported under its base's name.
    const char* got = dynamic_cast<COptQualityPolyLine*>(r)    ? "COptQualityPolyLine"
                      : dynamic_cast<CBaseQualityPolyLine*>(r) ? "CBaseQualityPolyLine"
                      : dynamic_cast<COptiDraftPolyLine*>(r)   ? "COptiDraftPolyLine"
                      : dynamic_cast<CBaseDraftPolyLine*>(r)   ? "CBaseDraftPolyLine"
                                                               : "?";
    EXPECT_STREQ(got, c.expect) << "useBase " << c.useBase << " kind " << c.kind;
    EXPECT_EQ(r->configured, 0);
    // The caller owns what CreateResampler returns.
    delete r;
  }
}

// Changing useBase affects only later calls: the object created before keeps its class, and one
// factory can hand out both.
TEST(ResamplerFactory, UseBaseReadAtEveryCall) {
  DCTFactory f{};
  CResampler* before = f.CreateResampler(2);
  f.useBase = 1;
  CResampler* after = f.CreateResampler(2);
  EXPECT_NE(dynamic_cast<COptiDraftPolyLine*>(before), nullptr);
  EXPECT_EQ(dynamic_cast<COptiDraftPolyLine*>(after), nullptr);
  EXPECT_NE(dynamic_cast<CBaseDraftPolyLine*>(after), nullptr);
  delete before;
  delete after;
}

TEST(ResamplerFactory, MissingWorkBufferGivesNoResampler) {
  // One failed block: valid 0, that block and its aligned address null, the
  // others still allocated.
  CResampler::FailNextBufferAllocationsForTesting(1);
  {
    // The luma block is the first allocation, so a count of 1 hits it alone. The enclosing braces
    // end the object's life here, which runs its destructor with a null block as well.
    CBaseDraftPolyLine r;
    EXPECT_EQ(r.valid, 0u);
    EXPECT_EQ(r.lumaLineBlock, nullptr);
    EXPECT_EQ(r.lumaLine, nullptr);
    EXPECT_NE(r.cbLineBlock, nullptr);
    EXPECT_NE(r.extendedLine, nullptr);
  }
  for (u32 kind : {1u, 2u}) {
    for (u32 useBase : {0u, 1u}) {
      // One and five failures cover the loss of a single block and of several; the factory must
      // return null in both cases instead of an object with valid 0.
      for (u32 failures : {1u, 5u}) {
        DCTFactory f{};
        f.useBase = useBase;
        CResampler::FailNextBufferAllocationsForTesting(failures);
        EXPECT_EQ(f.CreateResampler(kind), nullptr) << kind << " " << useBase << " " << failures;
        // The failure count belongs to the class, not to an object. Clearing it keeps unused
        // failures from reaching the next round or the final creation below.
        CResampler::FailNextBufferAllocationsForTesting(0);
      }
    }
  }
  DCTFactory f{};
  CResampler* ok = f.CreateResampler(1);
  EXPECT_NE(ok, nullptr);
  delete ok;
}

}  // namespace
