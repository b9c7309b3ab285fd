// Line resamplers, lines per second, plain against SSE2: the quality
// widening 1440 -> 1920 (luma) and 720 -> 960 (chroma) of full-resolution
// output, and the draft 2:3 kernel 1440 -> 960 / 720 -> 480 of the reduced
// resolutions.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "formatters/core/ResamplerDraft.h"
#include "formatters/core/ResamplerQuality.h"

namespace {

void LinesPerSecond(benchmark::State& state) {
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

template <class Resampler>
void BM_QualityUpsampleLine16(benchmark::State& state) {
  const u32 component = static_cast<u32>(state.range(0));
  const std::size_t n = component == 1 ? 1440 : 720;
  Resampler r;
  ResampleParams_t p{};
  p.inputWidth = 1440;
  p.outputWidth = 1920;
  p.mode = 1;
  p.draftTaps = 4;
  r.SetParameters(&p);
  std::mt19937 gen(1);
  std::vector<i16> src(n), dst(n * 4 / 3);
  for (auto& s : src) s = static_cast<i16>(4 * static_cast<i32>(gen() % 256) - 512);
  for (auto _ : state) {
    // The kernel requantises its source in place; a second pass finds it
    // already requantised, as the engine's lines are.
    r.UpsampleLine16(src.data(), dst.data(), component, &FilterUp4_3, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  LinesPerSecond(state);
}

template <class Resampler>
void BM_DraftResampleLine1440(benchmark::State& state) {
  const u32 component = static_cast<u32>(state.range(0));
  Resampler r;
  std::mt19937 gen(2);
  std::vector<u8> row(1440);
  for (auto& b : row) b = static_cast<u8>(gen());
  alignas(16) static u8 out[960];
  for (auto _ : state) {
    r.ResampleLine1440(row.data(), out, component, 0, 0);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  LinesPerSecond(state);
}

// Argument: component 1 (luma) or 2 (chroma).
BENCHMARK(BM_QualityUpsampleLine16<CBaseQualityPolyLine>)->Arg(1)->Arg(2);
BENCHMARK(BM_QualityUpsampleLine16<COptQualityPolyLine>)->Arg(1)->Arg(2);
BENCHMARK(BM_DraftResampleLine1440<CBaseDraftPolyLine>)->Arg(1)->Arg(2);
BENCHMARK(BM_DraftResampleLine1440<COptiDraftPolyLine>)->Arg(1)->Arg(2);

}  // namespace
