// Cost of one aligned frame-store-sized allocation and release, the floor
// under every per-picture buffer the decoder makes.
#include <benchmark/benchmark.h>

#include "platform/Aligned.h"

namespace {

void BM_AlignedAllocFree(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = platform::AlignedAlloc(bytes, 64);
    benchmark::DoNotOptimize(p);
    platform::AlignedFree(p);
  }
}
BENCHMARK(BM_AlignedAllocFree)->Arg(64)->Arg(4096)->Arg(1920 * 1088 * 3 / 2);

}  // namespace
