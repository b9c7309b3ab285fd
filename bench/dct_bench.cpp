// Inverse DCTs, blocks per second, plain against SSE2 in one run: each class
// in the configuration the decoder engine gives it, one block per call as the
// engine calls, over a pool of coded-looking blocks.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dct/ForwardDCT.h"
#include "dct/IDCTClasses.h"
#include "platform/Aligned.h"

namespace {

constexpr int kPool = 512;

struct Pool {
  i16* coef;
  i16* dest;
  Pool() {
    coef = static_cast<i16*>(platform::AlignedAlloc(kPool * 128, 16));
    dest = static_cast<i16*>(platform::AlignedAlloc(kPool * 128, 16));
    std::mt19937 gen(7);
    for (int b = 0; b < kPool; ++b) {
      for (int i = 0; i < 64; ++i) {
        const int f = (i >> 3) + (i & 7);
        const int range = f == 0 ? 600 : 200 >> (f / 2);
        const bool coded = f < 4 || (gen() % 6) == 0;
        coef[64 * b + i] = coded ? static_cast<i16>(static_cast<int>(gen() % (2 * range + 1)) - range) : 0;
      }
    }
  }
  ~Pool() {
    platform::AlignedFree(coef);
    platform::AlignedFree(dest);
  }
};

template <class T>
void BM_InverseDCT(benchmark::State& state) {
  const u32 residualOutput = static_cast<u32>(state.range(0));
  const u32 resolution = static_cast<u32>(state.range(1));
  T t;
  IDCTParams_t p{};
  p.resolution = resolution;
  p.bufferFieldOrder = 16;
  p.clampInput = 1;
  p.residualOutput = residualOutput;
  p.naturalOrderInput = 1;
  p.blocksPerMacroblock = 8;
  t.SetParameters(&p);
  Pool pool;
  const IDCTBlockLayout_t layout{0, 0, 0};
  const u8 luma[8] = {1}, chroma[8] = {2};
  for (auto _ : state) {
    for (int b = 0; b < kPool; ++b)
      t.InverseTransform(pool.coef + 64 * b, pool.dest + 64 * b, 1, (b & 3) == 3 ? chroma : luma, &layout);
    benchmark::DoNotOptimize(pool.dest);
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPool, benchmark::Counter::kIsRate);
}

// Full resolution: 8-bit for intra blocks (samples); 10-bit for samples
// (Args 0) and for non-intra blocks (residuals, Args 1).
BENCHMARK_TEMPLATE(BM_InverseDCT, CBaseIDCT_8Bit_FullRes_IEEE)->Args({0, 1});
BENCHMARK_TEMPLATE(BM_InverseDCT, COptIDCT_8Bit_FullRes_IEEE)->Args({0, 1});
BENCHMARK_TEMPLATE(BM_InverseDCT, CBaseIDCT_10Bit_FullRes_IEEE)->Args({0, 1})->Args({1, 1});
BENCHMARK_TEMPLATE(BM_InverseDCT, COptIDCT_10Bit_FullRes_IEEE)->Args({0, 1})->Args({1, 1});
// Reduced resolution, 8-bit: the expanded layout the engine stores.
BENCHMARK_TEMPLATE(BM_InverseDCT, CBaseIDCT_8Bit_Half_QuartRes_IEEE)->Args({1, 2});
BENCHMARK_TEMPLATE(BM_InverseDCT, COptIDCT_8Bit_Half_QuartRes_IEEE)->Args({1, 2});
// Reduced resolution, 10-bit: samples and residuals at half resolution.
BENCHMARK_TEMPLATE(BM_InverseDCT, CBaseIDCT_10Bit_Half_QuartRes_IEEE)->Args({0, 2})->Args({1, 2});
BENCHMARK_TEMPLATE(BM_InverseDCT, COptIDCT_10Bit_Half_QuartRes_IEEE)->Args({0, 2})->Args({1, 2});

// Forward DCTs over a pool of sample blocks, one unit of kPool blocks a call.
template <class T>
void BM_ForwardDCT(benchmark::State& state) {
  T t;
  t.SetMode(static_cast<i32>(state.range(0)));
  t.SetParameters(kPool, 1);
  const int range = static_cast<int>(state.range(1));
  Pool pool;
  std::mt19937 gen(11);
  for (int i = 0; i < kPool * 64; ++i) pool.coef[i] = static_cast<i16>(static_cast<int>(gen() % (2 * range)) - range);
  for (auto _ : state) {
    t.Transform(pool.coef, pool.dest, 1, nullptr, nullptr);
    benchmark::DoNotOptimize(pool.dest);
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPool, benchmark::Counter::kIsRate);
}

// 8-bit: the reciprocal-cosine kernel (mode 0) and the rotation kernel (1).
BENCHMARK_TEMPLATE(BM_ForwardDCT, CBaseFDCT_8Bit_FullRes_IEEE)->Args({0, 128})->Args({1, 128});
BENCHMARK_TEMPLATE(BM_ForwardDCT, COptFDCT_8Bit_FullRes_IEEE)->Args({0, 128})->Args({1, 128});
BENCHMARK_TEMPLATE(BM_ForwardDCT, CBaseFDCT_10Bit_FullRes_IEEE)->Args({0, 512});
BENCHMARK_TEMPLATE(BM_ForwardDCT, COptFDCT_10Bit_FullRes_IEEE)->Args({0, 512});

}  // namespace
