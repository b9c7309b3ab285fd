// Differential tests of the full-resolution classes: the 8-bit SSE2 class
// against a scalar model of its flow (bit-exact on every input), the 10-bit
// plain class against the 10-bit SSE2 class (bit-exact inside the range where
// they agree), the 8-bit plain class within one level of the SSE2 class, and
// extreme inputs in guarded buffers for all four.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "IdctTestUtil.h"
#include "Sse2FlowModel.h"
#include "platform/Cpu.h"
#include "tests/support/Differential.h"
#include "tests/support/Rng.h"

using namespace idcttest;
using testsupport::DiffCase;
using testsupport::DiffOptions;

namespace {

std::vector<DiffCase<i16>> Cases(i64 lo, i64 hi, int randomCount, u64 seed, bool dense = true) {
  testsupport::Rng rng(seed);
  std::vector<DiffCase<i16>> c;
  c.push_back({"all zero", std::vector<i16>(64, 0)});
  for (i16 d : {i16(lo), i16(hi), i16(1), i16(-1), i16(100)}) {
    std::vector<i16> b(64, 0);
    b[0] = d;
    c.push_back({"DC " + std::to_string(d), b});
  }
  for (int pos = 0; pos < 64; ++pos)
    for (i64 v : {lo, hi}) {
      std::vector<i16> b(64, 0);
      b[pos] = static_cast<i16>(v);
      c.push_back({"single " + std::to_string(pos) + "=" + std::to_string(v), b});
    }
  for (int n = 0; n < randomCount; ++n) {
    std::vector<i16> b(64, 0);
    for (int i = 0; i < 64; ++i)
      if (dense || rng.Uniform(0, 5) == 0) b[i] = static_cast<i16>(rng.Uniform(lo, hi));
    c.push_back({"random " + std::to_string(n), b});
  }
  return c;
}

// Runs one class on a block in place with the engine's call.
std::function<void(const i16*, i16*)> Call(CInverseDCT& t, u8 flag = 1) {
  return [&t, flag](const i16* in, i16* out) {
    const u8 flags[8] = {flag};
    const IDCTBlockLayout_t lay{0, 0, 0};
    ASSERT_EQ(t.InverseTransform(in, out, 1, flags, &lay), 0);
  };
}

// Blocks 2k and 2k + 1 a call, as the engine pairs them, in a guarded
// buffer: each output the flow's for its block.
template <class Model>
void ExpectPairsMatchFlow(CInverseDCT& t, const std::vector<std::vector<i16>>& blocks, Model model) {
  for (std::size_t n = 0; n + 1 < blocks.size(); n += 2) {
    testsupport::GuardedBuffer<i16> buf(128);
    for (int k = 0; k < 64; ++k) {
      buf[k] = blocks[n][k];
      buf[64 + k] = blocks[n + 1][k];
    }
    const u8 flags[8] = {1, 2};
    const IDCTBlockLayout_t lay{0, 0, 0};
    ASSERT_EQ(t.InverseTransform(buf.data(), buf.data(), 2, flags, &lay), 0);
    ASSERT_TRUE(testsupport::GuardsIntact(buf));
    for (std::size_t half = 0; half < 2; ++half) {
      i16 expected[64];
      model(blocks[n + half].data(), expected);
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(buf[64 * half + k], expected[k]) << "block " << n + half << " element " << k;
    }
  }
}

TEST(FullResDifferential, Opt8MatchesItsFlowOnEveryInput) {
  // Extremes well past the clamp: the arithmetic wraps and saturates as
  // defined, and the intrinsics must do the same.
  auto cases = Cases(-32768, 32767, 400, 21);
  auto more = Cases(-2048, 2047, 400, 22);
  cases.insert(cases.end(), more.begin(), more.end());
  more = Cases(-300, 300, 400, 23, false);
  cases.insert(cases.end(), more.begin(), more.end());
  std::vector<std::vector<i16>> inputs;
  for (const auto& c : cases) inputs.push_back(c.input);
  // The AVX2 class must give the SSE2 class's results on all of them.
  for (bool wide : {false, true}) {
    if (wide && !platform::HasAVX2()) continue;
    for (u32 residual : {0u, 1u, 2u})
      for (u32 clamp : {0u, 1u}) {
        COptIDCT_8Bit_FullRes_IEEE sse2;
        COptIDCT_8Bit_FullRes_AVX2 avx;
        CInverseDCT& opt = wide ? static_cast<CInverseDCT&>(avx) : sse2;
        IDCTParams_t p = EngineParams(residual);
        p.clampInput = clamp;
        opt.SetParameters(&p);
        SCOPED_TRACE(std::string(wide ? "AVX2" : "SSE2") + " residualOutput " + std::to_string(residual) +
                     " clampInput " + std::to_string(clamp));
        const auto model = [&](const i16* in, i16* out) { ModelOpt8(in, out, residual, clamp); };
        testsupport::RunDifferential<i16, i16>(cases, 64, model, Call(opt));
        // The AVX2 class takes two blocks a call through its lanes.
        if (wide) ExpectPairsMatchFlow(opt, inputs, model);
      }
  }
}

TEST(FullResDifferential, Opt10MatchesItsFlowOnEveryInput) {
  auto cases = Cases(-32768, 32767, 400, 61);
  auto more = Cases(-2048, 2047, 400, 62);
  cases.insert(cases.end(), more.begin(), more.end());
  // Blocks inside -2048..2047 take a 16-bit first pass, others the 32-bit
  // one: both sides of the edge, and every coefficient at the extremes.
  more = Cases(-2049, 2048, 200, 63, false);
  cases.insert(cases.end(), more.begin(), more.end());
  // Blocks whose passes may take 16-bit multiplies, around the bounds for
  // that: coefficients 234 / 235, and second-pass values 3756 / 3757 (a lone
  // DC of 939 / 940).
  more = Cases(-235, 235, 300, 65);
  cases.insert(cases.end(), more.begin(), more.end());
  more = Cases(-235, 235, 300, 66, false);
  cases.insert(cases.end(), more.begin(), more.end());
  for (int pos = 0; pos < 64; ++pos)
    for (int v : {234, 235, -234, -235, 939, 940, -939, -940}) {
      std::vector<i16> b(64, 0);
      b[pos] = static_cast<i16>(v);
      cases.push_back({"bound " + std::to_string(pos) + "=" + std::to_string(v), b});
    }
  // One sign over a whole block, its row 1 or its column 0 gives each pass
  // its largest multiplier operands.
  for (int v : {234, 235, 600, 939, 940, 1500, 2047}) {
    for (int sign : {1, -1}) {
      std::vector<i16> all(64, static_cast<i16>(sign * v)), row(64, 0), column(64, 0);
      for (int j = 0; j < 8; ++j) {
        row[8 + j] = static_cast<i16>(sign * v);
        column[8 * j] = static_cast<i16>(sign * v);
      }
      const std::string name = std::to_string(sign * v);
      cases.push_back({"uniform " + name, all});
      cases.push_back({"row 1 of " + name, row});
      cases.push_back({"column 0 of " + name, column});
    }
  }
  // Column 0 scaled so that every second-pass input is about h.
  for (int h : {3756, 3757, 8700, 13500})
    for (int sign : {1, -1}) {
      std::vector<i16> column(64, 0);
      for (int j = 0; j < 8; ++j) column[8 * j] = static_cast<i16>(sign * h * 4096 / (j % 4 == 0 ? 16384 : 23168));
      cases.push_back({"column 0 at " + std::to_string(sign * h), column});
    }
  testsupport::Rng rng(64);
  for (int n = 0; n < 300; ++n) {
    std::vector<i16> b(64);
    for (auto& v : b) v = rng.Uniform(0, 1) ? 2047 : -2048;
    if (n % 3 == 1) b[rng.Uniform(0, 63)] = n % 2 ? 2048 : -2049;
    cases.push_back({"extremes " + std::to_string(n), b});
  }
  // The AVX2 class must give the SSE2 class's results on all of them.
  const bool avx2 = platform::HasAVX2();
  if (!avx2) std::printf("no AVX2 here: the AVX2 class is not tested\n");
  for (bool wide : {false, true}) {
    if (wide && !avx2) continue;
    for (bool residual : {false, true}) {
      COptIDCT_10Bit_FullRes_IEEE sse2;
      COptIDCT_10Bit_FullRes_AVX2 avx;
      CInverseDCT& opt = wide ? static_cast<CInverseDCT&>(avx) : sse2;
      const IDCTParams_t p = EngineParams(residual ? 1 : 0);
      opt.SetParameters(&p);
      SCOPED_TRACE(std::string(wide ? "AVX2 " : "SSE2 ") + (residual ? "residual" : "samples"));
      testsupport::RunDifferential<i16, i16>(
          cases, 64, [&](const i16* in, i16* out) { ModelOpt10(in, out, residual); }, Call(opt));
    }
  }
}

// The 10-bit AVX2 class takes pairs of blocks through a 16-bit flow where
// every coefficient lies within 348 and every first-pass output within 5571,
// else the 32-bit one: blocks at and just past those bounds, with the signs
// that drive each pass's sums furthest (products of row and column sign
// patterns), two blocks a call as the engine pairs them, against the flow.
TEST(FullResDifferential, Opt10PairsAtTheirBoundsMatchTheFlow) {
  if (!platform::HasAVX2()) GTEST_SKIP() << "no AVX2";
  testsupport::Rng rng(0x16B1);
  std::vector<std::vector<i16>> blocks;
  for (int n = 0; n < 3000; ++n) {
    const i16 bound = static_cast<i16>(n % 3 == 0 ? 348 : (n % 3 == 1 ? 349 : rng.Uniform(1, 348)));
    i32 row[8], column[8];
    for (int j = 0; j < 8; ++j) {
      row[j] = static_cast<i32>(rng.Uniform(-1, 1));
      column[j] = static_cast<i32>(rng.Uniform(-1, 1));
    }
    std::vector<i16> b(64);
    for (int k = 0; k < 64; ++k) {
      const int kind = n % 5;
      const i32 sign = kind < 3 ? row[k % 8] * column[k / 8] : static_cast<i32>(rng.Uniform(-1, 1));
      b[k] = static_cast<i16>(kind == 4 ? rng.Uniform(-bound, bound) : sign * bound);
    }
    blocks.push_back(b);
  }
  // Blocks the 16-bit flow would get wrong past its bounds: second-pass
  // inputs up to 6500 whose sums leave 16 bits (products of row and column
  // signs), and single rows of coefficients from 497 on that wrap the first
  // pass back inside the second bound.
  struct Product {
    i16 bound;
    std::array<i8, 8> row, column;
  };
  for (const Product& q : {Product{274, {-1, 1, -1, -1, -1, -1, 0, -1}, {-1, 1, 1, -1, 1, 0, -1, 1}},
                           Product{281, {1, -1, 1, 1, 0, -1, 0, -1}, {1, 0, -1, -1, 1, 1, -1, -1}},
                           Product{316, {0, 0, 0, 0, 1, 0, -1, 1}, {1, 1, -1, -1, 1, 1, -1, -1}},
                           Product{327, {0, -1, 1, 1, 1, 1, 0, 0}, {1, 1, -1, -1, -1, 1, 1, 1}}}) {
    std::vector<i16> b(64);
    for (int k = 0; k < 64; ++k) b[k] = static_cast<i16>(q.row[k % 8] * q.column[k / 8] * q.bound);
    blocks.push_back(b);
  }
  for (const auto& row : std::vector<std::vector<std::pair<int, i16>>>{
           {{16, 497}, {17, 497}, {18, -497}, {19, 497}, {20, 497}, {22, -497}, {23, 497}},
           {{16, -563}, {17, -563}, {18, 563}, {19, -563}, {20, -563}, {22, 563}, {23, -563}},
           {{41, 695}, {43, -695}, {45, -695}, {47, -695}},
           {{17, 777}, {21, -777}, {23, -777}}}) {
    std::vector<i16> b(64, 0);
    for (const auto& [at, v] : row) b[at] = v;
    blocks.push_back(b);
  }
  // The single-block cases of every range, two a call.
  for (const auto& c : {Cases(-235, 235, 300, 67), Cases(-348, 348, 300, 68, false), Cases(-400, 400, 300, 69),
                        Cases(-2049, 2048, 200, 70, false)})
    for (const auto& one : c) blocks.push_back(one.input);
  // Uniform signs and single rows or columns at the bound.
  for (int v : {347, 348, 349, -347, -348, -349}) {
    std::vector<i16> all(64, static_cast<i16>(v)), row(64, 0), column(64, 0);
    for (int j = 0; j < 8; ++j) {
      row[j] = static_cast<i16>(v);
      column[8 * j] = static_cast<i16>(v);
    }
    blocks.insert(blocks.end(), {all, row, column});
  }
  // Each block also beside a zero block, which never leaves the bounds, so
  // that the block alone decides the flow.
  std::vector<std::vector<i16>> besideZero;
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    const std::vector<i16> zero(64, 0);
    if (n % 2)
      besideZero.insert(besideZero.end(), {zero, blocks[n]});
    else
      besideZero.insert(besideZero.end(), {blocks[n], zero});
  }
  for (bool residual : {false, true}) {
    COptIDCT_10Bit_FullRes_AVX2 avx;
    const IDCTParams_t p = EngineParams(residual ? 1 : 0);
    avx.SetParameters(&p);
    SCOPED_TRACE(residual ? "residual" : "samples");
    const auto model = [&](const i16* in, i16* out) { ModelOpt10(in, out, residual); };
    ExpectPairsMatchFlow(avx, blocks, model);
    ExpectPairsMatchFlow(avx, besideZero, model);
  }
}

// Several blocks a call, skipped positions, plane placement and the other
// input configurations: the AVX2 classes write what the SSE2 classes write,
// byte for byte.
template <class Sse2, class Avx2>
void Avx2EqualsSse2(u64 seed, i32 lowest) {
  testsupport::Rng rng(seed);
  constexpr int kBlocks = 16, kStride = 64, kRows = 32, kPlane = kStride * kRows * 2;  // samples
  std::vector<i16> in(64 * kBlocks);
  const u16 factors[64] = {8, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37};
  for (int round = 0; round < 72; ++round) {
    for (auto& v : in) v = static_cast<i16>(rng.Uniform(0, 2) ? 0 : rng.Uniform(round % 2 ? lowest : -300, 300));
    // From round 48 on, about half the blocks hold only a DC and a 0 or 1 at
    // position 63, which the 8-bit class transforms apart from the others.
    if (round >= 48)
      for (int b = 0; b < kBlocks; ++b)
        if (rng.Uniform(0, 1) == 0) {
          for (int j = 1; j < 64; ++j) in[64 * b + j] = 0;
          in[64 * b + 63] = static_cast<i16>(rng.Uniform(0, 1));
        }
    for (u32 planes : {0u, 1u})
      for (u32 residual : {0u, 1u, 2u}) {
        IDCTParams_t p = EngineParams(residual);
        p.blockOutputMode = planes;
        p.rowStride = kStride;
        p.planeRows = kRows;
        p.blocksPerMacroblock = 3 + round % 6;
        // Every eighth round another input configuration, which the AVX2
        // classes hand to the SSE2 ones.
        p.inputMode = round % 8 == 1 ? 1 : 0;
        p.naturalOrderInput = round % 8 == 3 ? 0 : 1;
        p.zigZagInput = round % 8 == 5 ? 1 : 0;
        p.mismatchControl = round % 8 == 7 ? 1 : 0;
        p.lumaFactors = p.chromaFactors = factors;
        const u8 flags[8] = {1, 0, 2, 1, 3, 1, 2, 0};
        const IDCTBlockLayout_t lay{static_cast<u32>(round % 2), 32 * (round % 3), static_cast<u32>(round % 4 / 2)};
        std::vector<i16> a(planes ? kPlane : 64 * kBlocks, 7), b = a;
        Sse2 sse2;
        Avx2 avx;
        sse2.SetParameters(&p);
        avx.SetParameters(&p);
        const u16 count = static_cast<u16>(planes ? 8 : kBlocks);
        ASSERT_EQ(sse2.InverseTransform(in.data(), a.data(), count, flags, &lay),
                  avx.InverseTransform(in.data(), b.data(), count, flags, &lay));
        ASSERT_EQ(a, b) << "round " << round << " planes " << planes << " residual " << residual;
      }
  }
}

TEST(FullResDifferential, Avx2ClassesEqualSse2InEveryPlacement) {
  if (!platform::HasAVX2()) GTEST_SKIP() << "no AVX2";
  Avx2EqualsSse2<COptIDCT_8Bit_FullRes_IEEE, COptIDCT_8Bit_FullRes_AVX2>(91, -32768);
  Avx2EqualsSse2<COptIDCT_10Bit_FullRes_IEEE, COptIDCT_10Bit_FullRes_AVX2>(92, -2048);
}

// A block of a DC and a 0 or 1 at position 63 (the mismatch bit) skips the
// 8-bit AVX2 class's passes: every DC of the engine's range and a sweep of
// the rest, against the flow; near misses take the passes.
TEST(FullResDifferential, Opt8DcOnlyBlocksMatchTheirFlow) {
  if (!platform::HasAVX2()) GTEST_SKIP() << "no AVX2";
  std::vector<DiffCase<i16>> cases;
  auto add = [&](const std::string& name, i32 dc, std::initializer_list<std::pair<int, i16>> more) {
    std::vector<i16> b(64, 0);
    b[0] = static_cast<i16>(dc);
    for (const auto& [at, v] : more) b[at] = v;
    cases.push_back({name + " DC " + std::to_string(dc), b});
  };
  for (i32 dc = -32768; dc <= 32767; dc += (dc >= -3072 && dc < 3072) ? 1 : 97) {
    add("alone", dc, {});
    add("with the mismatch bit", dc, {{63, 1}});
  }
  for (i32 dc : {-32768, -1025, -1024, -1, 0, 1, 1023, 1024, 32767}) {
    add("alone", dc, {});
    add("with the mismatch bit", dc, {{63, 1}});
    add("63 = 2", dc, {{63, 2}});
    add("63 = -1", dc, {{63, -1}});
    add("62 = 1", dc, {{62, 1}, {63, 1}});
    add("1 = 1", dc, {{1, 1}});
    add("8 = -1", dc, {{8, -1}, {63, 1}});
    add("56 = 1", dc, {{56, 1}});
  }
  for (u32 residual : {0u, 1u, 2u})
    for (u32 clamp : {0u, 1u}) {
      COptIDCT_8Bit_FullRes_AVX2 avx;
      IDCTParams_t p = EngineParams(residual);
      p.clampInput = clamp;
      avx.SetParameters(&p);
      SCOPED_TRACE("residualOutput " + std::to_string(residual) + " clampInput " + std::to_string(clamp));
      testsupport::RunDifferential<i16, i16>(
          cases, 64, [&](const i16* in, i16* out) { ModelOpt8(in, out, residual, clamp); }, Call(avx));
    }
}

// The SSE2 prescale of weight 1, (32767 c + 1024) >> 11, gives 16 c for
// -1023..1024 but -16383 for c = -1024, so the classes agree on -1023..1023.
TEST(FullResDifferential, Base10EqualsOpt10InsideTheRange) {
  auto cases = Cases(-1023, 1023, 300, 31, false);
  auto more = Cases(-128, 127, 300, 32);
  cases.insert(cases.end(), more.begin(), more.end());
  for (u32 residual : {0u, 1u}) {
    CBaseIDCT_10Bit_FullRes_IEEE base;
    COptIDCT_10Bit_FullRes_IEEE opt;
    const IDCTParams_t p = EngineParams(residual);
    base.SetParameters(&p);
    opt.SetParameters(&p);
    SCOPED_TRACE("residualOutput " + std::to_string(residual));
    testsupport::RunDifferential<i16, i16>(cases, 64, Call(base), Call(opt));
  }
}

TEST(FullResDifferential, Base8WithinOneOfOpt8) {
  auto cases = Cases(-256, 255, 500, 41, false);
  auto more = Cases(-64, 63, 300, 42);
  cases.insert(cases.end(), more.begin(), more.end());
  for (u32 residual : {0u, 1u}) {
    CBaseIDCT_8Bit_FullRes_IEEE base;
    COptIDCT_8Bit_FullRes_IEEE opt;
    const IDCTParams_t p = EngineParams(residual);
    base.SetParameters(&p);
    opt.SetParameters(&p);
    DiffOptions o;
    o.tolerance = residual ? 1 : 64;
    SCOPED_TRACE("residualOutput " + std::to_string(residual));
    testsupport::RunDifferential<i16, i16>(cases, 64, Call(base), Call(opt), o);
  }
}

// Extreme inputs: nothing is written outside the block, samples stay in
// their range, in both placements.
TEST(FullResDifferential, ExtremeInputsStayInsideBlockAndRange) {
  const auto cases = Cases(-32768, 32767, 200, 51);
  for (Kind k : {Kind::Base8, Kind::Opt8, Kind::Base10, Kind::Opt10}) {
    auto t = Make(k);
    const IDCTParams_t p = EngineParams(0);
    t->SetParameters(&p);
    const i32 maxStored = (k == Kind::Base8 || k == Kind::Opt8) ? 255 * 64 : 1023 * 16;
    for (const auto& c : cases) {
      testsupport::GuardedBuffer<i16> buf(64);
      buf.CopyFrom(c.input.data());
      Call (*t)(buf.data(), buf.data());
      ASSERT_TRUE(testsupport::GuardsIntact(buf)) << Name(k) << " " << c.name;
      for (int i = 0; i < 64; ++i) ASSERT_TRUE(buf[i] >= 0 && buf[i] <= maxStored) << Name(k) << " " << c.name;
    }
  }
}

}  // namespace

namespace {

// Unaligned buffers give the same results as aligned ones (the SSE2 classes
// use unaligned loads and stores).
TEST(FullResDifferential, UnalignedBuffersGiveTheSameResults) {
  const auto cases = Cases(-300, 300, 50, 71, false);
  for (Kind k : {Kind::Opt8, Kind::Opt10, Kind::OptHalf8}) {
    auto t = Make(k);
    const IDCTParams_t p = EngineParams(1, k == Kind::OptHalf8 ? 2 : 1, 16);
    t->SetParameters(&p);
    for (const auto& c : cases) {
      testsupport::GuardedBuffer<i16> a(64), u(64, 16, 2);
      a.CopyFrom(c.input.data());
      u.CopyFrom(c.input.data());
      Call (*t)(a.data(), a.data());
      Call (*t)(u.data(), u.data());
      ASSERT_TRUE(testsupport::GuardsIntact(u));
      ASSERT_EQ(a.ToVector(), u.ToVector()) << Name(k) << " " << c.name;
    }
  }
}

}  // namespace
