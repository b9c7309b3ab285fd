/*
 * Checks the four full-resolution transforms against outputs worked out by hand. Each test hands
 * RunTable a table of blocks with their parameters and a function giving the expected value at a
 * row and column; RunTable builds a new transform for every case, sets its parameters before the
 * call, and compares all 64 outputs exactly. The plain and SSE2 class of one bit depth share a
 * table, and the 8-bit tests append the cases where those two differ.
 */
#include <gtest/gtest.h>

#include <functional>

#include "IdctTestUtil.h"

using namespace idcttest;

namespace {

struct WorkedCase {
  const char* what;
  Block input;
  u32 residualOutput;
  u32 clampInput;
  // Expected stored value of row y, column x.
  std::function<i16(int y, int x)> expect;
};

void RunTable(Kind kind, const std::vector<WorkedCase>& cases) {
  for (const auto& c : cases) {
    auto t = Make(kind);
    IDCTParams_t p = EngineParams(c.residualOutput);
    p.clampInput = c.clampInput;
    t->SetParameters(&p);
    const Block out = RunInPlace(*t, c.input);
    // Counts mismatches so that a case prints at most its first four; the failures are non-fatal,
    // so later cases still run.
    int bad = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (out[8 * y + x] != c.expect(y, x) && bad++ < 4)
          ADD_FAILURE() << Name(kind) << " " << c.what << ": row " << y << " col " << x << " got " << out[8 * y + x]
                        << " want " << c.expect(y, x);
  }
}

Block Pos1(i16 v) {
  Block b{};
  b[1] = v;
  return b;
}
// 64 / (4 sqrt 2) = 11.31 times cos((2x + 1) pi / 16), rounded: 11.10 gives 11, 9.41 gives 9.
const i16 kRowU1[8] = {11, 9, 6, 2, -2, -6, -9, -11};

// Samples are stored times 64 around 128. DC 100 adds 12.5, which lands on 141 (9024) in even rows
// and 140 (8960) in odd ones; DC 1600 would give 328 and stops at 255 * 64 = 16320.
std::vector<WorkedCase> Common8() {
  return {
      {"DC 100 samples", Dc(100), 0, 1, [](int y, int) -> i16 { return (y & 1) ? 8960 : 9024; }},
      {"DC 100 residual", Dc(100), 1, 1, [](int y, int) -> i16 { return (y & 1) ? 12 : 13; }},
      {"zero block samples", Block{}, 0, 1, [](int, int) -> i16 { return 8192; }},
      {"zero block residual", Block{}, 1, 1, [](int, int) -> i16 { return 0; }},
      {"F(0,1)=64 residual", Pos1(64), 1, 1, [](int, int x) -> i16 { return kRowU1[x]; }},
      {"DC 1600 samples", Dc(1600), 0, 1, [](int, int) -> i16 { return 16320; }},
  };
}

// Samples are stored times 16 around 512, so DC 1600 gives (512 + 200) * 16 = 11392 without
// reaching the upper limit.
std::vector<WorkedCase> Common10() {
  return {
      {"DC 100 samples", Dc(100), 0, 1, [](int y, int) -> i16 { return (y == 1 || y == 4) ? 8400 : 8384; }},
      {"DC 100 residual", Dc(100), 1, 1, [](int y, int) -> i16 { return (y == 1 || y == 4) ? 13 : 12; }},
      {"zero block samples", Block{}, 0, 1, [](int, int) -> i16 { return 8192; }},
      {"zero block residual", Block{}, 1, 1, [](int, int) -> i16 { return 0; }},
      {"F(0,1)=64 residual", Pos1(64), 1, 1, [](int, int x) -> i16 { return kRowU1[x]; }},
      {"DC -1200 residual", Dc(-1200), 1, 1, [](int, int) -> i16 { return -150; }},
      {"DC 1600 samples", Dc(1600), 0, 1, [](int, int) -> i16 { return 11392; }},
  };
}

TEST(FullResWorkedValues, Opt8) {
  auto cases = Common8();
  cases.push_back({"DC -1200 residual (clamped to -1024)", Dc(-1200), 1, 1, [](int, int) -> i16 { return -128; }});
  cases.push_back({"clampInput 0 reads scaled values: 1600 acts as 100", Dc(1600), 0, 0,
                   [](int y, int) -> i16 { return (y & 1) ? 8960 : 9024; }});
  RunTable(Kind::Opt8, cases);
}

TEST(FullResWorkedValues, Base8) {
  auto cases = Common8();
  cases.push_back({"DC -1200 residual (no clamp)", Dc(-1200), 1, 1, [](int, int) -> i16 { return -150; }});
  RunTable(Kind::Base8, cases);
}

TEST(FullResWorkedValues, Opt10) { RunTable(Kind::Opt10, Common10()); }
TEST(FullResWorkedValues, Base10) { RunTable(Kind::Base10, Common10()); }

}  // namespace
