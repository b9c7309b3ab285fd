#pragma once
// Table-driven differential harness for plain/SIMD class pairs: both get the
// same inputs, outputs land in guarded buffers pre-filled alike, the inputs
// are checked unchanged, and the outputs are compared bit-exact or within a
// tolerance. Failures name the case and the first differing elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GuardedBuffer.h"

namespace testsupport {

template <typename In>
struct DiffCase {
  std::string name;
  std::vector<In> input;
};

struct DiffResult {
  std::size_t cases = 0;
  std::size_t mismatches = 0;  // elements beyond tolerance
  long long maxAbsDiff = 0;
};

struct DiffOptions {
  long long tolerance = 0;   // 0: bit-exact
  u8 outputFillByte = 0xCD;  // both outputs start as this byte pattern
  std::size_t outputAlignment = 16;
  std::size_t reportLimit = 8;  // differing elements printed per case
};

namespace detail {
template <typename Out>
void CompareOutputs(const std::string& name, const GuardedBuffer<Out>& a, const GuardedBuffer<Out>& b,
                    const DiffOptions& opt, DiffResult& r) {
  EXPECT_TRUE(GuardsIntact(a)) << name << " (reference)";
  EXPECT_TRUE(GuardsIntact(b)) << name << " (candidate)";
  std::ostringstream os;
  std::size_t shown = 0, bad = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const long long d = std::llabs(static_cast<long long>(a[i]) - static_cast<long long>(b[i]));
    if (d > r.maxAbsDiff) r.maxAbsDiff = d;
    if (d > opt.tolerance) {
      ++bad;
      if (shown++ < opt.reportLimit) os << "  [" << i << "] reference " << +a[i] << " candidate " << +b[i] << "\n";
    }
  }
  r.mismatches += bad;
  EXPECT_EQ(bad, 0u) << name << ": " << bad << " elements differ beyond " << opt.tolerance << "\n" << os.str();
}
}  // namespace detail

// Out-of-place kernels: fn(const In* in, Out* out).
template <typename In, typename Out>
DiffResult RunDifferential(const std::vector<DiffCase<In>>& cases, std::size_t outCount,
                           const std::function<void(const In*, Out*)>& reference,
                           const std::function<void(const In*, Out*)>& candidate, const DiffOptions& opt = {}) {
  DiffResult r;
  for (const auto& c : cases) {
    ++r.cases;
    GuardedBuffer<In> in(c.input.size());
    if (!c.input.empty()) in.CopyFrom(c.input.data());
    GuardedBuffer<Out> outA(outCount, opt.outputAlignment), outB(outCount, opt.outputAlignment);
    outA.FillBytes(opt.outputFillByte);
    outB.FillBytes(opt.outputFillByte);
    reference(in.data(), outA.data());
    EXPECT_EQ(in.ToVector(), c.input) << c.name << ": reference changed its input";
    candidate(in.data(), outB.data());
    EXPECT_EQ(in.ToVector(), c.input) << c.name << ": candidate changed its input";
    EXPECT_TRUE(GuardsIntact(in)) << c.name << " (input)";
    detail::CompareOutputs(c.name, outA, outB, opt, r);
  }
  return r;
}

// In-place kernels: fn(T* block) transforms the buffer it is given.
template <typename T>
DiffResult RunDifferentialInPlace(const std::vector<DiffCase<T>>& cases, const std::function<void(T*)>& reference,
                                  const std::function<void(T*)>& candidate, const DiffOptions& opt = {}) {
  DiffResult r;
  for (const auto& c : cases) {
    ++r.cases;
    GuardedBuffer<T> a(c.input.size(), opt.outputAlignment), b(c.input.size(), opt.outputAlignment);
    a.CopyFrom(c.input.data());
    b.CopyFrom(c.input.data());
    reference(a.data());
    candidate(b.data());
    detail::CompareOutputs(c.name, a, b, opt, r);
  }
  return r;
}

}  // namespace testsupport
