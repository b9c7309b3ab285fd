// Quality resampler, 8-bit line filters: each filter of both classes against
// closed formulas and worked values, plain against SSE2 over many lengths in
// guarded buffers of exactly the output size, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Rng.h"
#include "formatters/core/ResamplerQuality.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

void SetWidth(CResampler& r, u32 inputWidth) {
  ResampleParams_t p{};
  p.inputWidth = inputWidth;
  p.mode = 1;
  ASSERT_EQ(r.SetParameters(&p), 0);
}

enum class Op { From10, To10, Line8, Q9, Decimate, Interpolate };
struct Filter {
  const char* name;
  Op op;
  const ResampleFilterTable* table;
  i32 phases, step;
};
const Filter kFilters[] = {
    {"FilterLine8From10 4:3", Op::From10, &FilterUp4_3, 4, 3}, {"FilterLine8To10 3:4", Op::To10, &FilterDown3_4, 3, 4},
    {"FilterLine8 4:1", Op::Line8, &FilterDown1_4, 1, 4},      {"FilterLine8Q9 1:4", Op::Q9, &FilterUp4_1, 4, 1},
    {"DecimateLine2x", Op::Decimate, nullptr, 1, 2},           {"InterpolateLine2x", Op::Interpolate, nullptr, 2, 1},
};

i32 RunFilter(CResampler& r, const Filter& f, const u8* src, u8* dest, i32 mode = 1, u32 component = 1) {
  switch (f.op) {
    case Op::From10: return r.FilterLine8From10(src, dest, component, f.table, mode);
    case Op::To10: return r.FilterLine8To10(src, dest, component, f.table, mode);
    case Op::Line8: return r.FilterLine8(src, dest, component, f.table);
    case Op::Q9: return r.FilterLine8Q9(src, dest, component, f.table);
    case Op::Decimate: return r.DecimateLine2x(src, dest, component);
    case Op::Interpolate: return r.InterpolateLine2x(src, dest, component);
  }
  return -99;
}

std::size_t Outputs(const Filter& f, std::size_t n) { return f.phases * ((n + f.step - 1) / f.step); }

// Lines with flat runs, hard edges at 0 and 255 and noise.
std::vector<u8> TestLine(std::size_t n, testsupport::Rng& rng) {
  std::vector<u8> line(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t run = i / 5;
    line[i] = run % 3 == 0 ? static_cast<u8>(run % 2 ? 255 : 0) : static_cast<u8>(rng.Uniform(0, 255));
  }
  return line;
}

// Filtered through one class into a buffer of exactly the output size.
std::vector<u8> Filtered(CResampler& r, const Filter& f, const std::vector<u8>& line) {
  SetWidth(r, static_cast<u32>(line.size()));
  GuardedBuffer<u8> src(line.size()), dest(Outputs(f, line.size()));
  src.CopyFrom(line.data());
  EXPECT_EQ(RunFilter(r, f, src.data(), dest.data()), 0) << f.name;
  EXPECT_TRUE(GuardsIntact(dest)) << f.name << " n " << line.size();
  EXPECT_EQ(src.ToVector(), line) << f.name << ": the source line changed";
  return dest.ToVector();
}

TEST(QualityLine8, PlainAndSse2AgreeForEveryLengthAndWriteOnlyTheOutputs) {
  testsupport::Rng rng(3119);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 72; ++n) lengths.push_back(n);
  for (std::size_t n : {497u, 720u, 1440u, 1920u, 9001u}) lengths.push_back(n);  // 9001: past the vector line
  for (const Filter& f : kFilters) {
    for (std::size_t n : lengths) {
      CBaseQualityPolyLine plain;
      COptQualityPolyLine sse2;
      const std::vector<u8> line = TestLine(n, rng);
      ASSERT_EQ(Filtered(plain, f, line), Filtered(sse2, f, line)) << f.name << " n " << n;
    }
  }
}

// Closed formulas of the fixed and natural filters, with s[i] the nearest
// sample of the line for i outside it.
u8 Clip(i64 v) { return static_cast<u8>(std::clamp<i64>(v, 0, 255)); }
std::function<i32(i64)> Edge(const std::vector<u8>& s) {
  return [&s](i64 i) { return s[std::clamp<i64>(i, 0, static_cast<i64>(s.size()) - 1)]; };
}

std::vector<u8> Formula(const Filter& f, const std::vector<u8>& line) {
  const auto s = Edge(line);
  const i64 n = static_cast<i64>(line.size());
  std::vector<u8> out;
  switch (f.op) {
    case Op::Line8: {
      static const i32 c[15] = {-38, -5, 48, 116, 189, 255, 300, 318, 300, 255, 189, 116, 48, -5, -38};
      for (i64 g = 0; 4 * g < n; ++g) {
        i64 acc = 0;
        for (int k = -7; k <= 7; ++k) acc += c[k + 7] * s(4 * g + k);
        out.push_back(Clip((acc + 1024) >> 11));
      }
      break;
    }
    case Op::Q9:
      for (i64 g = 0; g < n; ++g) {
        const i64 a = s(g - 1), b = s(g), c = s(g + 1), d = s(g + 2);
        out.push_back(Clip((23 * a + 466 * b + 23 * c + 256) >> 9));
        out.push_back(Clip((-23 * a + 413 * b + 131 * c - 9 * d + 256) >> 9));
        out.push_back(Clip((-23 * a + 279 * b + 279 * c - 23 * d + 256) >> 9));
        out.push_back(Clip((-9 * a + 131 * b + 413 * c - 23 * d + 256) >> 9));
      }
      break;
    case Op::Decimate:
      for (i64 j = 0; 2 * j < n; ++j)
        out.push_back(Clip((8 * (s(2 * j - 3) + s(2 * j + 3)) + 160 * (s(2 * j - 2) + s(2 * j + 2)) +
                            503 * (s(2 * j - 1) + s(2 * j + 1)) + 706 * s(2 * j) + 1024) >>
                           11));
      break;
    case Op::Interpolate:
      for (i64 j = 0; j < n; ++j) {
        out.push_back(Clip((90 * (s(j - 1) + s(j + 1)) + 844 * s(j) + 512) >> 10));
        out.push_back(Clip((527 * (s(j) + s(j + 1)) - 15 * (s(j - 1) + s(j + 2)) + 512) >> 10));
      }
      break;
    case Op::From10:
    case Op::To10: {
      // The natural table on work samples 4x - 512 (narrowing clamps them to
      // -508 ... 507), rounded symmetrically by 2^13.
      const ResampleFilterTable& t = *f.table;
      for (i64 g = 0; t.step * g < n; ++g)
        for (i32 p = 0; p < t.phases; ++p) {
          i64 acc = 0;
          for (i32 k = 0; k < t.tapCount[p]; ++k) {
            i64 w = 4 * s(t.step * g + t.inputOffset[p] + k - t.edge) - 512;
            if (f.op == Op::To10) w = std::clamp<i64>(w, -508, 507);
            acc += t.coefficients[t.coefficientOffset[p] + k] * w;
          }
          const i64 r = acc >= 0 ? (acc + 4096) >> 13 : -((4096 - acc) >> 13);
          out.push_back(static_cast<u8>(f.op == Op::To10 ? std::clamp<i64>(r, -128, 127) + 128
                                                         : std::clamp<i64>(r, -127, 126) + 128));
        }
      break;
    }
  }
  return out;
}

TEST(QualityLine8, FixedAndNaturalFiltersFollowTheirFormulas) {
  testsupport::Rng rng(19);
  for (const Filter& f : kFilters) {
    for (std::size_t n : {2u, 3u, 9u, 64u, 497u, 1000u}) {
      const std::vector<u8> line = TestLine(n, rng);
      CBaseQualityPolyLine plain;
      COptQualityPolyLine sse2;
      EXPECT_EQ(Filtered(plain, f, line), Formula(f, line)) << f.name << " plain n " << n;
      EXPECT_EQ(Filtered(sse2, f, line), Formula(f, line)) << f.name << " SSE2 n " << n;
    }
  }
}

TEST(QualityLine8, WorkedValues) {
  CBaseQualityPolyLine plain;
  COptQualityPolyLine sse2;
  for (CResampler* r : {static_cast<CResampler*>(&plain), static_cast<CResampler*>(&sse2)}) {
    // Constant lines through the 3:4 narrowing: c stays c; 0 gives 1 (-512
    // clamps to -508, which rounds to -127), 255 gives 255.
    for (int c : {0, 1, 77, 128, 254, 255}) {
      const std::vector<u8> out = Filtered(*r, kFilters[1], std::vector<u8>(96, static_cast<u8>(c)));
      ASSERT_EQ(out.size(), 72u);
      for (u8 v : out) ASSERT_EQ(v, c == 0 ? 1 : c) << "constant " << c;
    }
    // 1920 samples narrow to 480 and 480 widen to 1920; constant lines stay.
    const std::vector<u8> down = Filtered(*r, kFilters[2], std::vector<u8>(1920, 93));
    EXPECT_EQ(down, std::vector<u8>(480, 93));
    const std::vector<u8> up = Filtered(*r, kFilters[3], std::vector<u8>(480, 201));
    EXPECT_EQ(up, std::vector<u8>(1920, 201));
    // Two samples: one halved output and four doubled ones.
    EXPECT_EQ(Filtered(*r, kFilters[4], {10, 200}),
              std::vector<u8>{static_cast<u8>((671 * 210 + 706 * 10 + 1024) >> 11)});
    const std::vector<u8> twice = Filtered(*r, kFilters[5], {40, 120});
    ASSERT_EQ(twice.size(), 4u);
    EXPECT_EQ(twice[2], (90 * (40 + 120) + 844 * 120 + 512) >> 10);
    EXPECT_EQ(twice[3], (527 * 240 - 15 * 160 + 512) >> 10);  // formed with the last sample repeated
  }
}

// The 4:3 widening at 8-bit precision: work samples 4x - 512 in 16 bits, so
// phase 0 hands input 3g to output 4g (within 1 ... 254), and a constant
// line keeps its value within 1 ... 254.
TEST(QualityLine8, From10WidensAtEightBitPrecision) {
  testsupport::Rng rng(10);
  CBaseQualityPolyLine plain;
  COptQualityPolyLine sse2;
  for (CResampler* r : {static_cast<CResampler*>(&plain), static_cast<CResampler*>(&sse2)}) {
    const std::vector<u8> line = TestLine(720, rng);
    const std::vector<u8> out = Filtered(*r, kFilters[0], line);
    ASSERT_EQ(out.size(), 960u);
    for (std::size_t g = 0; g < 240; ++g) ASSERT_EQ(out[4 * g], std::clamp<int>(line[3 * g], 1, 254)) << g;
    for (u8 v : out) ASSERT_TRUE(v >= 1 && v <= 254);
    for (int c : {0, 90, 255}) {
      const std::vector<u8> flat = Filtered(*r, kFilters[0], std::vector<u8>(30, static_cast<u8>(c)));
      for (u8 v : flat) ASSERT_EQ(v, std::clamp(c, 1, 254)) << "constant " << c;
    }
  }
}

TEST(QualityLine8, ChromaLinesAreHalfTheWidth) {
  COptQualityPolyLine r;
  SetWidth(r, 96);
  GuardedBuffer<u8> src(48), dest(12);
  src.Fill(50);
  EXPECT_EQ(r.FilterLine8(src.data(), dest.data(), 2, &FilterDown1_4), 0);
  EXPECT_TRUE(GuardsIntact(dest));
  EXPECT_EQ(dest.ToVector(), std::vector<u8>(12, 50));
}

TEST(QualityLine8, ModesAndRefusals) {
  COptQualityPolyLine sse2;
  CBaseQualityPolyLine plain;
  SetWidth(sse2, 48);
  SetWidth(plain, 48);
  testsupport::Rng rng(2);
  GuardedBuffer<u8> src(48), a(64), b(64);
  for (std::size_t i = 0; i < 48; ++i) src[i] = static_cast<u8>(rng.Uniform(0, 255));
  // Mode 2 filters with the table it is given, as the plain class does.
  a.Fill(0);
  b.Fill(0);
  EXPECT_EQ(sse2.FilterLine8To10(src.data(), a.data(), 1, &FilterDown2_3Luma, 2), 0);
  EXPECT_EQ(plain.FilterLine8To10(src.data(), b.data(), 1, &FilterDown2_3Luma, 2), 0);
  EXPECT_EQ(a.ToVector(), b.ToVector());
  // Modes the vector class has no filter for are refused, nothing written.
  a.Fill(7);
  for (i32 mode : {0, 4, 9}) {
    EXPECT_EQ(sse2.FilterLine8To10(src.data(), a.data(), 1, &FilterDown3_4, mode), 3);
    EXPECT_EQ(sse2.FilterLine8From10(src.data(), a.data(), 1, &FilterUp4_3, mode), 3);
  }
  EXPECT_EQ(a.ToVector(), std::vector<u8>(64, 7));
  // Null lines and tables (the vector class's 4:3 and 3:4 filters in modes
  // 1 and 3 read no table).
  for (CResampler* r : {static_cast<CResampler*>(&plain), static_cast<CResampler*>(&sse2)}) {
    for (const Filter& f : kFilters) {
      EXPECT_EQ(RunFilter(*r, f, nullptr, a.data()), 1) << f.name;
      EXPECT_EQ(RunFilter(*r, f, src.data(), nullptr), 1) << f.name;
      const bool readsTable = r == &plain || (f.op != Op::From10 && f.op != Op::To10);
      if (f.table && readsTable) {
        Filter none = f;
        none.table = nullptr;
        EXPECT_EQ(RunFilter(*r, none, src.data(), a.data()), 1) << f.name;
      }
    }
  }
  EXPECT_EQ(a.ToVector(), std::vector<u8>(64, 7));
}

}  // namespace
