// The transform multipliers are their formulas, rounded at their scale.
#include <gtest/gtest.h>

#include <cmath>

#include "dct/IDCTKernels.h"

namespace {

TEST(TransformConstants, EachIsItsFormulaRounded) {
  const double pi = std::acos(-1.0);
  // ldexp multiplies by 2^shift without error, then lround picks the nearest integer: cos(pi / 4)
  // at shift 15 is 23170.47, so 23170.
  auto q = [](double v, int shift) { return static_cast<i32>(std::lround(std::ldexp(v, shift))); };
  // The shift differs by constant because the words must fit 16 signed bits: 1 / (2 cos(7 pi /
  // 16)) is about 2.563, which gives 20995 at shift 13 but would pass 32767 at shift 14.
  struct Case {
    i32 constant;
    double value;
    int shift;
  } const cases[] = {
      {idct::kCos4Q15, std::cos(4 * pi / 16), 15},
      {idct::kSqrt2Cos6Q15, std::sqrt(2.0) * std::cos(6 * pi / 16), 15},
      {idct::kSqrt2Cos2Q14, std::sqrt(2.0) * std::cos(2 * pi / 16), 14},
      {idct::kHalfSecant1Q15, 1 / (2 * std::cos(1 * pi / 16)), 15},
      {idct::kHalfSecant3Q15, 1 / (2 * std::cos(3 * pi / 16)), 15},
      {idct::kHalfSecant5Q15, 1 / (2 * std::cos(5 * pi / 16)), 15},
      {idct::kHalfSecant7Q13, 1 / (2 * std::cos(7 * pi / 16)), 13},
      {idct::kHalfSecant1Q14, 1 / (2 * std::cos(1 * pi / 16)), 14},
      {idct::kHalfSecant3Q14, 1 / (2 * std::cos(3 * pi / 16)), 14},
      {idct::kHalfSecant5Q14, 1 / (2 * std::cos(5 * pi / 16)), 14},
  };
  for (const Case& k : cases) EXPECT_EQ(k.constant, q(k.value, k.shift)) << k.value;
  // The rounding term is half a unit of the shift, 2^(shift - 1).
  EXPECT_EQ(idct::RoundingFor(15), 16384);
  EXPECT_EQ(idct::RoundingFor(13), 4096);
}

}  // namespace
