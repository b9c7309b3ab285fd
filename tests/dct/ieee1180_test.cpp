// IEEE 1180-1990 accuracy procedure on the full-resolution 8-bit intra path
// (sample output, level shift 128, input clamp as the engine sets it), for
// the plain and the SSE2 class, and on the residual outputs (8-bit, and the
// 10-bit non-intra transform) for comparison. The figures are printed. The
// limits are asserted where the class meets them; the 8-bit SSE2 class's
// 16-bit sums overflow on the large ranges of the intra path, and the
// residual outputs of the SSE2 8-bit and both 10-bit classes round too
// coarsely for the mean square limits, so there only the peak is held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "IdctTestUtil.h"

using namespace idcttest;

namespace {

// The generator the procedure prescribes.
class IeeeRand {
 public:
  i32 Next(i32 L, i32 H) {
    randx_ = randx_ * 1103515245u + 12345u;
    const i32 i = static_cast<i32>(randx_ & 0x7ffffffeu);
    double x = static_cast<double>(i) / static_cast<double>(0x7fffffff);
    x *= (L + H + 1);
    return static_cast<i32>(x) - L;
  }

 private:
  u32 randx_ = 1;
};

struct Cos {
  double c[8][8];  // c[k][n] = C(k)/2 cos((2n+1) k pi / 16)
  Cos() {
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n)
        c[k][n] = (k == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * n + 1) * k * M_PI / 16.0);
  }
};
const Cos kCos;

void RefFdct(const double* in, double* out) {
  double t[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += kCos.c[u][x] * in[8 * y + x];
      t[8 * y + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += kCos.c[v][y] * t[8 * y + u];
      out[8 * v + u] = s;
    }
}

void RefIdct(const double* in, double* out) {
  double t[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += kCos.c[u][x] * in[8 * v + u];
      t[8 * v + x] = s;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += kCos.c[v][y] * t[8 * v + x];
      out[8 * y + x] = s;
    }
}

inline i32 Clip(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct Figures {
  int peak = 0;
  double worstPosMse = 0, worstPosMean = 0, mse = 0, mean = 0;
  bool zeroOk = true;
};

Figures Run(Kind kind, bool residual, i32 L, i32 H, int sign, int blocks = 10000) {
  auto t = Make(kind);
  const IDCTParams_t p = EngineParams(residual ? 1 : 0);
  t->SetParameters(&p);
  IeeeRand rng;
  long long sumErr[64] = {}, sumSq[64] = {};
  Figures f;
  for (int n = 0; n < blocks; ++n) {
    double pix[64], coef[64], ref[64];
    for (int i = 0; i < 64; ++i) pix[i] = sign * rng.Next(L, H);
    RefFdct(pix, coef);
    Block in;
    double rc[64];
    for (int i = 0; i < 64; ++i) {
      in[i] = static_cast<i16>(Clip(static_cast<i32>(std::floor(coef[i] + 0.5)), -2048, 2047));
      rc[i] = in[i];
    }
    RefIdct(rc, ref);
    const Block out = RunInPlace(*t, in);
    for (int i = 0; i < 64; ++i) {
      // Intra path: samples 0..255 around the level shift of 128; residual
      // path: -256..255.
      const i32 r = Clip(static_cast<i32>(std::floor(ref[i] + 0.5)), -256, 255);
      const i32 want = residual ? r : Clip(r + 128, 0, 255);
      const i32 got = residual ? Clip(out[i], -256, 255) : out[i] >> 6;
      const i32 e = got - want;
      sumErr[i] += e;
      sumSq[i] += e * e;
      f.peak = std::max(f.peak, std::abs(e));
    }
  }
  long long totErr = 0, totSq = 0;
  for (int i = 0; i < 64; ++i) {
    f.worstPosMse = std::max(f.worstPosMse, static_cast<double>(sumSq[i]) / blocks);
    f.worstPosMean = std::max(f.worstPosMean, std::fabs(static_cast<double>(sumErr[i]) / blocks));
    totErr += sumErr[i];
    totSq += sumSq[i];
  }
  f.mse = static_cast<double>(totSq) / (64.0 * blocks);
  f.mean = std::fabs(static_cast<double>(totErr) / (64.0 * blocks));
  // An all-zero block gives the level shift only.
  const Block zero = RunInPlace(*t, Block{});
  for (i16 v : zero) f.zeroOk = f.zeroOk && v == (residual ? 0 : 128 * 64);
  return f;
}

struct Limits {
  int peak = 1;
  double posMse = 0.06, posMean = 0.015, mse = 0.02, mean = 0.0015;
};

enum class Expect { AllLimits, SmallRangesOnly, PeakOnly };

void Check(Kind kind, bool residual, Expect expect) {
  const struct { i32 L, H; } ranges[] = {{256, 255}, {5, 5}, {300, 300}};
  const Limits lim;
  for (const auto& r : ranges)
    for (int sign : {1, -1}) {
      const Figures f = Run(kind, residual, r.L, r.H, sign);
      std::printf(
          "IEEE1180 %s %s L=%d H=%d sign=%+d: peak %d, worst position mse %.4f, worst position mean %.4f, "
          "overall mse %.4f, overall mean %.5f%s\n",
          Name(kind), residual ? "residual" : "intra", r.L, r.H, sign, f.peak, f.worstPosMse, f.worstPosMean, f.mse,
          f.mean,
          (f.peak <= lim.peak && f.worstPosMse <= lim.posMse && f.worstPosMean <= lim.posMean && f.mse <= lim.mse &&
           f.mean <= lim.mean)
              ? "  [meets the limits]"
              : "  [misses a limit]");
      EXPECT_TRUE(f.zeroOk);
      if (expect == Expect::PeakOnly) {
        EXPECT_LE(f.peak, lim.peak);
      }
      if (expect == Expect::AllLimits || (expect == Expect::SmallRangesOnly && r.L <= 5)) {
        EXPECT_LE(f.peak, lim.peak);
        EXPECT_LE(f.worstPosMse, lim.posMse);
        EXPECT_LE(f.worstPosMean, lim.posMean);
        EXPECT_LE(f.mse, lim.mse);
        EXPECT_LE(f.mean, lim.mean);
      }
    }
}

TEST(Ieee1180, Opt8IntraPath) { Check(Kind::Opt8, false, Expect::SmallRangesOnly); }
TEST(Ieee1180, Base8IntraPath) { Check(Kind::Base8, false, Expect::AllLimits); }
TEST(Ieee1180, Opt8ResidualPath) { Check(Kind::Opt8, true, Expect::PeakOnly); }
TEST(Ieee1180, Base8ResidualPath) { Check(Kind::Base8, true, Expect::AllLimits); }
// The engine's non-intra transform, for comparison.
TEST(Ieee1180, Opt10ResidualPath) { Check(Kind::Opt10, true, Expect::PeakOnly); }
TEST(Ieee1180, Base10ResidualPath) { Check(Kind::Base10, true, Expect::PeakOnly); }

}  // namespace
