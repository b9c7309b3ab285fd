// Forward DCTs: the worked values, accuracy against the exact transform, the
// output arrangements, plain against SSE2 bit for bit, the checks and the
// factory.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dct/DCTFactory.h"
#include "dct/ForwardDCT.h"
#include "dct/IDCTClasses.h"
#include "dct/IDCTKernels.h"
#include "tests/dct/ForwardDctModel.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

using Block = std::array<i16, 64>;

// One kernel configuration: a class and the mode it runs in.
struct Config {
  const char* name;
  // A maker instead of an object, so that each test starts from a new transform with no mode or
  // parameters left over from another.
  std::function<std::unique_ptr<CForwardDCT>()> make;
  // Passed to SetMode by Ready. The 10-bit classes ignore it, as
  // SetModeChoosesTheKernelOfTheEightBitClasses checks.
  i32 mode;
  int range;  // samples -range .. range - 1
};

// The order is relied on. Plain and SSE2 forms of the same kernel sit at an even index and the
// next odd one, which PlainAndSse2AreBitExact walks in pairs, and indices 0 and 1 must stay the
// reciprocal-cosine kernels for ExactHalvesOfTheScaledColumnsRoundDown.
const std::vector<Config>& Configs() {
  static const std::vector<Config> c = {
      {"plain 8-bit reciprocal cosine", [] { return std::make_unique<CBaseFDCT_8Bit_FullRes_IEEE>(); }, 0, 128},
      {"SSE2 8-bit reciprocal cosine", [] { return std::make_unique<COptFDCT_8Bit_FullRes_IEEE>(); }, 0, 128},
      {"plain 8-bit rotation", [] { return std::make_unique<CBaseFDCT_8Bit_FullRes_IEEE>(); }, 1, 128},
      {"SSE2 8-bit rotation", [] { return std::make_unique<COptFDCT_8Bit_FullRes_IEEE>(); }, 1, 128},
      {"plain 10-bit", [] { return std::make_unique<CBaseFDCT_10Bit_FullRes_IEEE>(); }, 0, 512},
      {"SSE2 10-bit", [] { return std::make_unique<COptFDCT_10Bit_FullRes_IEEE>(); }, 0, 512},
  };
  return c;
}

// The defaults suit a single block read back through Natural. Tests with many blocks pass the
// block count as blocksPerUnit, so one call with one unit transforms them all.
std::unique_ptr<CForwardDCT> Ready(const Config& c, i32 blocksPerUnit = 1, u8 zigZag = 1) {
  auto t = c.make();
  t->SetMode(c.mode);
  t->SetParameters(blocksPerUnit, zigZag);
  return t;
}

// Zig-zag output of one block, back in natural order, through a guarded buffer.
Block Natural(CForwardDCT& t, const Block& samples) {
  GuardedBuffer<i16> in(64), out(64);
  in.CopyFrom(samples.data());
  EXPECT_EQ(t.Transform(in.data(), out.data(), 1, nullptr, nullptr), 0);
  EXPECT_TRUE(GuardsIntact(out));
  Block nat;
  // InverseZigZagTable gives the zig-zag position of natural index n: natural 8, the first
  // coefficient of the second row, is read from position 2. The transform must therefore have been
  // set to zig-zag output before it comes here.
  for (int n = 0; n < 64; ++n) nat[n] = out[InverseZigZagTable[n]];
  return nat;
}

// Evaluates the defining double sum directly in floating point and leaves the result unrounded, so
// a comparison sees the full error of a kernel. A constant block of v gives 0.25 * 0.5 * 64 * v =
// 8 * v at DC, the scale the kernels are held to.
std::array<double, 64> Exact(const Block& f) {
  std::array<double, 64> F{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          s += f[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
      F[8 * v + u] = 0.25 * (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * s;
    }
  return F;
}

Block Constant(int v) {
  Block b;
  b.fill(static_cast<i16>(v));
  return b;
}

TEST(ForwardDct, ConstantsAreTheirFormulas) {
  const double c = 32 * 1024.0;  // 32 x 2^10
  struct K {
    const char* name;
    i32 value;
    double formula;
  };
  const K ks[] = {
      {"kRowOdd1", fdct::kRowOdd1, c / (2 * std::cos(M_PI / 16))},
      {"kRowOdd3", fdct::kRowOdd3, c / (2 * std::cos(3 * M_PI / 16))},
      {"kRowOdd5", fdct::kRowOdd5, c / (2 * std::cos(5 * M_PI / 16))},
      {"kRowOdd7", fdct::kRowOdd7, 32 * 256.0 / (2 * std::cos(7 * M_PI / 16))},
      {"kRowCos1", fdct::kRowCos1, 32768 / (2 * std::cos(M_PI / 8))},
      {"kRowCos3", fdct::kRowCos3, 16384 / (2 * std::cos(3 * M_PI / 8))},
      {"kRowRoot2", fdct::kRowRoot2, 32768 * M_SQRT1_2},
      {"kColOdd1", fdct::kColOdd1, 32768 / (4 * std::cos(M_PI / 16))},
      {"kColOdd3", fdct::kColOdd3, 32768 / (4 * std::cos(3 * M_PI / 16))},
      {"kColOdd5", fdct::kColOdd5, 32768 / (4 * std::cos(5 * M_PI / 16))},
      {"kColOdd7", fdct::kColOdd7, 16384 / (4 * std::cos(7 * M_PI / 16))},
      {"kColCos1", fdct::kColCos1, 16384 / (2 * std::cos(M_PI / 8))},
      {"kColCos3", fdct::kColCos3, 16384 / (2 * std::cos(3 * M_PI / 8))},
      {"kColRoot2", fdct::kColRoot2, 16384 * M_SQRT1_2},
      {"kRotCos3Pi8", fdct::kRotCos3Pi8, 32768 * std::cos(3 * M_PI / 8)},
      {"kRotCosPi8", fdct::kRotCosPi8, 32768 * std::cos(M_PI / 8)},
      {"kRotCos3Pi16", fdct::kRotCos3Pi16, 32768 * std::cos(3 * M_PI / 16)},
      {"kRotSin3Pi16", fdct::kRotSin3Pi16, 32768 * std::sin(3 * M_PI / 16)},
      {"kRotCosPi16", fdct::kRotCosPi16, 32768 * std::cos(M_PI / 16)},
      {"kRotSinPi16", fdct::kRotSinPi16, 32768 * std::sin(M_PI / 16)},
      {"kRotRoot2", fdct::kRotRoot2, 16384 * M_SQRT2},
  };
  // A difference of one unit passes, so a word may lie on either side of its formula.
  for (const K& k : ks) EXPECT_LE(std::fabs(k.value - k.formula), 1.0) << k.name << " " << k.formula;
  // The two scale words that stop one short of a power of two.
  EXPECT_EQ(fdct::kColScaleHalf, 8191);
  EXPECT_EQ(fdct::kRotPlainK0, 16383);
}

TEST(ForwardDct, ConstantBlockGivesEightTimesTheValueAtDc) {
  for (const Config& c : Configs()) {
    auto t = Ready(c);
    const int values8[] = {10, -128, 127}, values10[] = {-512, 511};
    const bool ten = c.range == 512;
    // Each sample depth is tried at both ends of its own range; the 10-bit extreme of -512 gives a
    // DC of -4096.
    for (int v : ten ? std::vector<int>(values10, values10 + 2) : std::vector<int>(values8, values8 + 3)) {
      const Block F = Natural(*t, Constant(v));
      EXPECT_EQ(F[0], 8 * v) << c.name << " v " << v;
      for (int n = 1; n < 64; ++n) ASSERT_EQ(F[n], 0) << c.name << " v " << v << " coefficient " << n;
    }
  }
}

// The ramp is a function of x plus a function of y, so only the first row and first column can be
// non-zero. Its mean of -0.5 gives the DC of -4. The vertical step is eight times the horizontal
// one: about -18.22 across becomes -145.8 down, hence -18 and -146. At frequency 7 the same factor
// separates -0.14, which rounds to 0, from -1.15, which rounds to -1.
TEST(ForwardDct, RampGivesTheWorkedCoefficients) {
  Block ramp;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ramp[8 * y + x] = static_cast<i16>(8 * y + x - 32);
  Block want{};
  want[0] = -4;
  want[1] = -18;
  want[3] = -2;
  want[5] = -1;
  want[8] = -146;
  want[24] = -15;
  want[40] = -5;
  want[56] = -1;
  for (const Config& c : Configs()) {
    auto t = Ready(c);
    EXPECT_EQ(Natural(*t, ramp), want) << c.name;
    // In zig-zag order -18 sits at position 1 and -146 at position 2.
    GuardedBuffer<i16> out(64);
    // This second run looks at the raw output, because Natural undoes the zig-zag order and would
    // hide a swap that both tables share.
    t->Transform(ramp.data(), out.data(), 1, nullptr, nullptr);
    EXPECT_EQ(out[1], -18) << c.name;
    EXPECT_EQ(out[2], -146) << c.name;
  }
}

// A lone sample of 4 makes F(0,0), F(4,0), F(0,4) and F(4,4) exactly 0.5:
// the scale words one short of a power of two (8191, 16383) round them to 0.
TEST(ForwardDct, ExactHalvesOfTheScaledColumnsRoundDown) {
  Block b{};
  b[0] = 4;
  for (const Config& c : Configs()) {
    auto t = Ready(c);
    const Block F = Natural(*t, b);
    // The indices are 8 * v + u for frequencies 0 and 4 in each direction.
    for (int n : {0, 4, 32, 36}) EXPECT_EQ(F[n], 0) << c.name << " coefficient " << n;
  }
  // A lone -3 at row 3, column 5 brings the reciprocal-cosine sum of F(5,7)
  // to exactly half a unit: odd frequencies round that half down.
  Block odd{};
  odd[29] = -3;
  // Only the reciprocal-cosine kernels are run here, because the half arises in their integer sum;
  // the exact coefficient is about 0.52. Index 47 is 8 * 5 + 7, with the vertical frequency first.
  for (int k : {0, 1}) {
    auto t = Ready(Configs()[k]);
    EXPECT_EQ(Natural(*t, odd)[47], 0) << Configs()[k].name;
  }
}

// Blocks at the ends of the range, each sample's sign taken from one basis
// function, and random blocks.
std::vector<Block> TestBlocks(int range, int randomCount) {
  std::vector<Block> blocks;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      for (int sign : {1, -1}) {
        Block b;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            const double basis = std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            // Matching the sign of every sample to the basis function makes all 64 terms of that
            // coefficient add up, which drives it to its largest magnitude for the range. At u = v
            // = 0 this gives the two constant extreme blocks.
            b[8 * y + x] = static_cast<i16>(sign * basis >= 0 ? range - 1 : -range);
          }
        blocks.push_back(b);
      }
  // The fixed seed makes each call with the same arguments return the same blocks, so a failure
  // can be repeated.
  testsupport::Rng rng(1106);
  for (int i = 0; i < randomCount; ++i) {
    Block b;
    // Random blocks cycle through three amplitudes: the full range, 16, and 300 % range, which is
    // 44 for 8-bit samples and 300 for 10-bit ones. Small amplitudes exercise the rounding, large
    // ones the headroom.
    const int r = i % 3 == 0 ? range : (i % 3 == 1 ? 16 : 300 % range);
    for (auto& s : b) s = static_cast<i16>(rng.Uniform(-r, r - 1));
    blocks.push_back(b);
  }
  return blocks;
}

TEST(ForwardDct, EveryCoefficientWithinOneOfTheExactTransform) {
  for (const Config& c : Configs()) {
    auto t = Ready(c);
    double worst = 0;
    for (const Block& b : TestBlocks(c.range, 600)) {
      const Block F = Natural(*t, b);
      const auto E = Exact(b);
      // The error is taken against the unrounded value, so perfect rounding alone may use up to
      // 0.5 of it, and the limit of 1.0 leaves the rest for the intermediate steps.
      for (int n = 0; n < 64; ++n) worst = std::max(worst, std::fabs(F[n] - E[n]));
    }
    EXPECT_LT(worst, 1.0) << c.name;
  }
}

// Forward then the exact inverse, rounded: the samples come back within the
// IEEE 1180 peak error and without bias. (Its mean square limits are made for
// an inverse transform; a forward transform within 0.7 of exact comes to about
// 0.07 here, which is printed.)
TEST(ForwardDct, ForwardThenInverseGivesTheSamplesBack) {
  // The inverse is computed in floating point and rounded once, so an error in the samples stems
  // from the rounded forward coefficients and not from a second integer transform.
  for (const Config& c : Configs()) {
    auto t = Ready(c);
    int peak = 0;
    double sq = 0, sum = 0;
    long count = 0;
    for (const Block& b : TestBlocks(c.range, 600)) {
      const Block F = Natural(*t, b);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          double s = 0;
          for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
              s += (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * F[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
          const int r = static_cast<int>(std::lround(0.25 * s));
          const int e = r - b[8 * y + x];
          peak = std::max(peak, std::abs(e));
          sq += e * e;
          // The signed sum lets errors of opposite sign cancel, so its mean exposes a bias that
          // the peak and the square cannot show. The averages run over 728 blocks, 46592 samples,
          // for each configuration.
          sum += e;
          ++count;
        }
    }
    EXPECT_LE(peak, 1) << c.name;
    EXPECT_LE(std::fabs(sum / count), 0.015) << c.name;
    EXPECT_LE(sq / count, 0.1) << c.name;
    std::printf("%s: peak %d, mean %.4f, mean square %.4f\n", c.name, peak, sum / count, sq / count);
  }
}

// Every kernel follows its integer steps exactly: each coefficient against
// the step-by-step model of its kernel, over basis-sign and constant extreme
// blocks and enough random blocks that single roundings deep in the column
// passes (a remainder landing on a half) are met.
TEST(ForwardDct, EveryKernelFollowsItsIntegerSteps) {
  testsupport::Rng rng(11060);
  for (const Config& c : Configs()) {
    std::vector<Block> blocks = TestBlocks(c.range, 1500);
    blocks.push_back(Constant(c.range - 1));
    blocks.push_back(Constant(-c.range));
    for (int i = 0; i < 100000; ++i) {
      Block b;
      for (auto& v : b) v = static_cast<i16>(rng.Uniform(-c.range, c.range - 1));
      blocks.push_back(b);
    }
    // All blocks form one unit, so a single call transforms them and also shows that no block
    // disturbs the next.
    auto t = Ready(c, static_cast<i32>(blocks.size()));
    GuardedBuffer<i16> in(64 * blocks.size()), out(64 * blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) std::copy(blocks[i].begin(), blocks[i].end(), &in[64 * i]);
    ASSERT_EQ(t->Transform(in.data(), out.data(), 1, nullptr, nullptr), 0);
    EXPECT_TRUE(GuardsIntact(out));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Block& b = blocks[i];
      // The range is tested before the mode, because the 10-bit configurations also use mode 0 and
      // would otherwise be compared with the reciprocal-cosine model.
      const Block want = c.range == 512 ? fdctmodel::Rotation10(b)
                                        : (c.mode == 1 ? fdctmodel::Rotation8(b) : fdctmodel::ReciprocalCosine(b));
      Block got;
      for (int n = 0; n < 64; ++n) got[n] = out[64 * i + InverseZigZagTable[n]];
      ASSERT_EQ(got, want) << c.name << " block " << i;
    }
  }
}

// Plain and SSE2 forms of one kernel give the same coefficients over the
// sample range (compared in zig-zag order, the arrangement they share).
TEST(ForwardDct, PlainAndSse2AreBitExact) {
  const auto& cs = Configs();
  // Stepping by two takes a plain form at k and its SSE2 partner at k + 1. The blocks are built
  // for the range of the first, so partners must share a range.
  for (std::size_t k = 0; k + 1 < cs.size(); k += 2) {
    const auto blocks = TestBlocks(cs[k].range, 3000);
    auto plain = Ready(cs[k], static_cast<i32>(blocks.size())),
         sse2 = Ready(cs[k + 1], static_cast<i32>(blocks.size()));
    GuardedBuffer<i16> in(64 * blocks.size()), a(64 * blocks.size()), b(64 * blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) std::copy(blocks[i].begin(), blocks[i].end(), &in[64 * i]);
    ASSERT_EQ(plain->Transform(in.data(), a.data(), 1, nullptr, nullptr), 0);
    ASSERT_EQ(sse2->Transform(in.data(), b.data(), 1, nullptr, nullptr), 0);
    EXPECT_TRUE(GuardsIntact(a));
    EXPECT_TRUE(GuardsIntact(b));
    // Differences are counted instead of stopping at the first, so a failure reports how many
    // coefficients disagree for the pair.
    std::size_t bad = 0;
    for (std::size_t i = 0; i < a.size(); ++i) bad += a[i] != b[i];
    EXPECT_EQ(bad, 0u) << cs[k].name << " against " << cs[k + 1].name;
  }
}

TEST(ForwardDct, OutputArrangements) {
  Block samples;
  testsupport::Rng rng(7);
  for (auto& s : samples) s = static_cast<i16>(rng.Uniform(-128, 127));
  // Three-bit reversal: 1 (001) becomes 4 (100) and 3 (011) becomes 6 (110). In the first case
  // below, output position 1 thus holds F[32], while position 8 holds F[1] because the block is
  // also transposed.
  constexpr int r[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  struct Case {
    const char* name;
    std::unique_ptr<CForwardDCT> t;
    i32 mode;
    std::function<i16(const Block&, int)> want;  // value at output position n, from the natural block
  };
  Block samples10 = samples;
  std::vector<Case> cases;
  cases.push_back({"plain reciprocal cosine: transposed, vertical bit-reversed",
                   std::make_unique<CBaseFDCT_8Bit_FullRes_IEEE>(), 0,
                   [&](const Block& F, int n) { return F[8 * r[n & 7] + (n >> 3)]; }});
  cases.push_back({"plain rotation: natural", std::make_unique<CBaseFDCT_8Bit_FullRes_IEEE>(), 1,
                   [](const Block& F, int n) { return F[n]; }});
  cases.push_back({"SSE2 rotation: zig-zag whatever the member", std::make_unique<COptFDCT_8Bit_FullRes_IEEE>(), 1,
                   [](const Block& F, int n) { return F[ZigZagScan[n]]; }});
  cases.push_back({"plain 10-bit: natural", std::make_unique<CBaseFDCT_10Bit_FullRes_IEEE>(), 0,
                   [](const Block& F, int n) { return F[n]; }});
  // The samples stay within -128 to 127 here too, so a coefficient is at most about 1024 in
  // magnitude and eight times that still fits 16 bits.
  cases.push_back({"SSE2 10-bit: natural times 8", std::make_unique<COptFDCT_10Bit_FullRes_IEEE>(), 0,
                   [](const Block& F, int n) { return static_cast<i16>(8 * F[n]); }});
  for (Case& c : cases) {
    c.t->SetMode(c.mode);
    c.t->SetParameters(1, 1);
    // The reference has to be taken while zig-zag output is on, since Natural expects it. Only
    // then is the member cleared, and the same object and samples show the arrangement of its own.
    const Block F = Natural(*c.t, samples10);
    c.t->SetParameters(1, 0);
    GuardedBuffer<i16> out(64);
    ASSERT_EQ(c.t->Transform(samples10.data(), out.data(), 1, nullptr, nullptr), 0);
    EXPECT_TRUE(GuardsIntact(out));
    for (int n = 0; n < 64; ++n) ASSERT_EQ(out[n], c.want(F, n)) << c.name << " position " << n;
  }
}

TEST(ForwardDct, QuantisingOutputRoundsHalvesToEven) {
  COptFDCT_8Bit_FullRes_IEEE t;
  t.SetParameters(4, 0);
  alignas(16) float sixteen[64], eight[64];
  for (int k = 0; k < 64; ++k) {
    sixteen[k] = 16.0f;
    eight[k] = 8.0f;
  }
  const FDCTQuantTables_t tables{sixteen, eight};
  // Entry 1 chooses the first table, the divisor 16. The second holds 8, so a wrong choice would
  // show as doubled results.
  const u8 select[4] = {1, 1, 1, 1};
  // Constant blocks 5, 7, -5 and 3: DC 40, 56, -40 and 24.
  const int values[4] = {5, 7, -5, 3}, want[4] = {2, 4, -2, 2};
  GuardedBuffer<i16> in(256), out(256);
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 64; ++i) in[64 * b + i] = static_cast<i16>(values[b]);
  ASSERT_EQ(t.Transform(in.data(), out.data(), 1, select, &tables), 0);
  EXPECT_TRUE(GuardsIntact(out));
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(out[64 * b], want[b]) << "DC " << 8 * values[b];
    for (int k = 1; k < 64; ++k) ASSERT_EQ(out[64 * b + k], 0);
  }
  // A missing table is refused before anything is written.
  const FDCTQuantTables_t half{sixteen, nullptr};
  GuardedBuffer<i16> untouched(256);
  untouched.Fill(77);
  // Every selector asks for the first table, yet the null second one is still refused: the pair is
  // checked as a whole, before any block is looked at. Tables without a selector array get the
  // same -2.
  EXPECT_EQ(t.Transform(in.data(), untouched.data(), 1, select, &half), -2);
  EXPECT_EQ(t.Transform(in.data(), untouched.data(), 1, nullptr, &tables), -2);
  for (std::size_t i = 0; i < untouched.size(); ++i) ASSERT_EQ(untouched[i], 77);
}

TEST(ForwardDct, QuantisingTableFollowsTheBlockPositionInItsUnit) {
  COptFDCT_8Bit_FullRes_IEEE t;
  t.SetParameters(3, 0);
  alignas(16) float primary[64], secondary[64];
  for (int k = 0; k < 64; ++k) {
    primary[k] = 16.0f;
    secondary[k] = 4.0f;
  }
  const FDCTQuantTables_t tables{primary, secondary};
  // The selector is indexed by the block's place within its unit, not by its overall number. Entry
  // 1 takes the primary table, 80 / 16 = 5, while 0 and also 7 take the secondary, 80 / 4 = 20.
  // Block 3 opens the second unit and so gives 5 again.
  const u8 select[3] = {1, 0, 7};
  GuardedBuffer<i16> in(6 * 64), out(6 * 64);
  in.Fill(10);  // DC 80
  ASSERT_EQ(t.Transform(in.data(), out.data(), 2, select, &tables), 0);
  const int want[6] = {5, 20, 20, 5, 20, 20};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(out[64 * b], want[b]) << "block " << b;
}

TEST(ForwardDct, ChecksAndCounts) {
  for (const Config& c : Configs()) {
    auto t = c.make();
    // Choosing a mode does not make the object usable; until SetParameters is called, Transform
    // answers -1, even for null pointers that would later earn -2.
    t->SetMode(c.mode);
    GuardedBuffer<i16> in(128), out(128);
    in.Fill(3);
    out.Fill(55);
    // A new object refuses, null pointers or not.
    EXPECT_EQ(t->Transform(nullptr, nullptr, 1, nullptr, nullptr), -1) << c.name;
    EXPECT_EQ(t->Transform(in.data(), out.data(), 1, nullptr, nullptr), -1) << c.name;
    t->SetParameters(1, 1);
    EXPECT_EQ(t->Transform(in.data(), nullptr, 1, nullptr, nullptr), -2) << c.name;
    EXPECT_EQ(t->Transform(nullptr, out.data(), 1, nullptr, nullptr), -2) << c.name;
    EXPECT_EQ(t->Transform(in.data(), out.data(), 0, nullptr, nullptr), 0) << c.name;
    // Zero or negative blocks per unit is not an error: the call succeeds and writes nothing, just
    // as with zero units. The fill value 55 checked below covers all the calls up to that point.
    t->SetParameters(0, 1);
    EXPECT_EQ(t->Transform(in.data(), out.data(), 1, nullptr, nullptr), 0) << c.name;
    t->SetParameters(-3, 1);
    EXPECT_EQ(t->Transform(in.data(), out.data(), 1, nullptr, nullptr), 0) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 55) << c.name;
    // In place gives what separate buffers give; two units of one block each.
    t->SetParameters(1, 1);
    testsupport::Rng rng(3);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<i16>(rng.Uniform(-c.range, c.range - 1));
    ASSERT_EQ(t->Transform(in.data(), out.data(), 2, nullptr, nullptr), 0);
    // The separate-buffer run has to come first, because this one overwrites its own input.
    ASSERT_EQ(t->Transform(in.data(), in.data(), 2, nullptr, nullptr), 0);
    EXPECT_EQ(in.ToVector(), out.ToVector()) << c.name;
    EXPECT_TRUE(GuardsIntact(in));
  }
}

TEST(ForwardDct, SetModeChoosesTheKernelOfTheEightBitClasses) {
  Block samples;
  testsupport::Rng rng(11);
  for (auto& s : samples) s = static_cast<i16>(rng.Uniform(-128, 127));
  for (int sse2 = 0; sse2 < 2; ++sse2) {
    std::unique_ptr<CForwardDCT> t;
    if (sse2)
      t = std::make_unique<COptFDCT_8Bit_FullRes_IEEE>();
    else
      t = std::make_unique<CBaseFDCT_8Bit_FullRes_IEEE>();
    t->SetParameters(1, 1);
    // The lambda runs at once and yields the address of the kernel member inside the object, so
    // each later read of *k8 sees what the latest SetMode stored. The cast follows the same flag
    // that chose the class above.
    auto* k8 = [&]() -> FDCTKernel* {
      if (sse2) return &static_cast<COptFDCT_8Bit_FullRes_IEEE*>(t.get())->kernel;
      return &static_cast<CBaseFDCT_8Bit_FullRes_IEEE*>(t.get())->kernel;
    }();
    const FDCTKernel initial = *k8;
    EXPECT_EQ(t->SetMode(1), 0);
    EXPECT_NE(*k8, initial);
    // A mode other than 1 returns to the kernel the object began with, and SetMode still reports
    // 0.
    EXPECT_EQ(t->SetMode(5), 0);
    EXPECT_EQ(*k8, initial);
  }
  // SetMode changes nothing in the 10-bit classes.
  COptFDCT_10Bit_FullRes_IEEE ten;
  ten.SetParameters(1, 1);
  // No kernel member is inspected for this class; equal coefficients before and after the call
  // show that the mode had no effect.
  const Block before = Natural(ten, samples);
  EXPECT_EQ(ten.SetMode(1), 0);
  EXPECT_EQ(Natural(ten, samples), before);
}

TEST(ForwardDct, FactoryBuildsTheClassByUseBase) {
  DCTFactory f{};
  f.Init();
  f.SetUseBase(1);
  // The factory hands out raw pointers that the caller must delete, hence the immediate wrapping.
  // These two objects keep their class when SetUseBase changes below, since the setting is read at
  // creation.
  std::unique_ptr<CForwardDCT> a(f.CreateForwardDCT8()), b(f.CreateForwardDCT10());
  EXPECT_NE(dynamic_cast<CBaseFDCT_8Bit_FullRes_IEEE*>(a.get()), nullptr);
  EXPECT_NE(dynamic_cast<CBaseFDCT_10Bit_FullRes_IEEE*>(b.get()), nullptr);
  f.SetUseBase(0);
  std::unique_ptr<CForwardDCT> c(f.CreateForwardDCT8()), d(f.CreateForwardDCT10());
  EXPECT_NE(dynamic_cast<COptFDCT_8Bit_FullRes_IEEE*>(c.get()), nullptr);
  EXPECT_NE(dynamic_cast<COptFDCT_10Bit_FullRes_IEEE*>(d.get()), nullptr);
  // As created: zig-zag output, no units, not usable.
  for (CForwardDCT* t : {a.get(), b.get(), c.get(), d.get()}) {
    EXPECT_EQ(t->zigZagOutput, 1);
    EXPECT_EQ(t->blocksPerUnit, 0);
    EXPECT_EQ(t->initialised, 0u);
  }
  CForwardDCT& base = *a;
  // The qualified name bypasses virtual dispatch and reaches the base class body, which returns 0
  // even for null pointers, where the derived kernels of a new object return -1.
  EXPECT_EQ(base.CForwardDCT::Transform(nullptr, nullptr, 1, nullptr, nullptr), 0);
}

}  // namespace
