#pragma once
// Seeded random numbers: every test run sees the same inputs.
#include <random>
#include <vector>

#include "platform/Types.h"

namespace testsupport {

class Rng {
 public:
  explicit Rng(u64 seed = 0x5EED1234u) : gen_(seed) {}
  // Uniform integer in [lo, hi].
  i64 Uniform(i64 lo, i64 hi) { return std::uniform_int_distribution<i64>(lo, hi)(gen_); }
  double UniformReal(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  bool Bit() { return (gen_() & 1) != 0; }
  u32 Next() { return static_cast<u32>(gen_()); }

  template <typename T>
  std::vector<T> Vector(std::size_t n, i64 lo, i64 hi) {
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(Uniform(lo, hi));
    return v;
  }
  std::vector<u8> Bytes(std::size_t n) { return Vector<u8>(n, 0, 255); }

 private:
  std::mt19937_64 gen_;
};

}  // namespace testsupport
