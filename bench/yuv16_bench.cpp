// 16-bit and float Y'CbCr frame-store rows, plain against SSE2: one whole
// 1920x1088 4:2:0 interlaced picture per iteration, formatted band by band
// and field by field as the engine's output phase does (one thread). The
// input readers: the same picture read back into 16-bit planes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "platform/Aligned.h"

namespace {

// ElementBytes is the size of one output sample and must match the formatter, since the row pitch
// and the raster size are computed from it.
template <class Formatter, int ElementBytes>
void BM_YUV16FrameStorePicture(benchmark::State& state) {
  constexpr u32 kWidth = 1920, kHeight = 1088;
  FormatterInfo_t info;
  info.sourceChromaFormat = 256;
  info.colorComponentOrder = 2;
  info.resolution = 1;
  info.width = kWidth;
  info.height = kHeight;
  info.mbColumns = kWidth / 16;
  info.mbRows = kHeight / 16;
  // Two samples per pixel: 7680 bytes a row for the 16-bit formats, 15360 for float.
  info.rowBytes = kWidth * 2 * ElementBytes;
  info.colorSpace = 8;
  info.blockLayout = 4;
  Formatter f;
  if (f.Init(&info) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  std::mt19937 gen(3);
  // Luma plus half as much 4:2:0 chroma, 3133440 bytes, with 64 spare bytes behind the last chroma
  // line.
  std::vector<u8> store(std::size_t(kWidth) * kHeight * 3 / 2 + 64);
  for (auto& b : store) b = static_cast<u8>(gen());
  const std::size_t rasterBytes = std::size_t(info.rowBytes) * kHeight;
  // Aligned to 64 bytes, which a vector of bytes does not promise. It is freed by hand at the end,
  // so a return added in between would have to free it too.
  u8* raster = static_cast<u8*>(platform::AlignedAlloc(rasterBytes, 64));
  const u8* luma = store.data();
  const u8* chroma = store.data() + std::size_t(kWidth) * kHeight;
  FormatterRowInfo_t ri;
  // Each call writes every second line, leaving the lines between to the other field.
  ri.lineStep = 2;
  for (auto _ : state) {
    for (u32 band = 0; band < kHeight / 16; ++band) {
      ri.firstBand = band == 0;
      ri.lastBand = band + 1 == kHeight / 16;
      for (u32 field = 0; field < 2; ++field) {
        ri.field = field;
        f.FormatFrameStoreRows(luma + (std::size_t(band) * 16 + field) * kWidth,
                               chroma + (std::size_t(band) * 8 + field) * kWidth,
                               raster + (std::size_t(band) * 16 + field) * info.rowBytes, 0, 8, &ri);
      }
    }
    benchmark::DoNotOptimize(raster);
    benchmark::ClobberMemory();
  }
  state.counters["pictures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  platform::AlignedFree(raster);
}

// Each plain class is followed by its SSE2 counterpart, with the same element size, so that their
// results stand next to each other.
BENCHMARK(BM_YUV16FrameStorePicture<CBaseDCTOutputFormatterYUV_USHORT_10_6, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16FrameStorePicture<COptDCTOutputFormatterYUV_USHORT_10_6, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16FrameStorePicture<CBaseDCTOutputFormatterYUV_USHORT_2_14, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16FrameStorePicture<COptDCTOutputFormatterYUV_USHORT_2_14, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16FrameStorePicture<CBaseDCTOutputFormatterYUV_FLOAT, 4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16FrameStorePicture<COptDCTOutputFormatter_YUV_FLOAT, 4>)->Unit(benchmark::kMillisecond);

// A 1920x1088 raster of the format (random elements) read into 16-bit
// 4:2:2 planes in one call.
template <class Reader, int ElementBytes>
void BM_YUV16ReadLines(benchmark::State& state) {
  constexpr u32 kWidth = 1920, kHeight = 1088;
  FormatterInfo_t info;
  info.sourceChromaFormat = 1;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = 1;
  info.width = kWidth;
  info.height = kHeight;
  info.bitDepth = 8;
  info.lumaMax = info.chromaMax = 255;
  Reader f;
  if (f.Configure(&info) != 0) {
    state.SkipWithError("Configure failed");
    return;
  }
  std::mt19937 gen(5);
  // One luma and one chroma element per pixel, each of ElementBytes bytes.
  std::vector<u8> raster(std::size_t(kWidth) * kHeight * 2 * ElementBytes);
  // Random bytes read as floats would include NaNs, infinities and huge values, so float input is
  // drawn from -0.5 to 1.0 instead. The copy through memcpy stores each value without treating the
  // byte buffer as a float array.
  if constexpr (ElementBytes == 4) {
    std::uniform_real_distribution<float> d(-0.5f, 1.0f);
    for (std::size_t i = 0; i < raster.size(); i += 4) {
      const float x = d(gen);
      std::memcpy(&raster[i], &x, 4);
    }
  } else {
    for (auto& b : raster) b = static_cast<u8>(gen());
  }
  // A full luma plane and two half-width chroma planes: two samples per pixel, 4177920 in all.
  std::vector<i16> planes(std::size_t(kWidth) * kHeight * 2);
  const u32 params[4] = {};
  // One checked call before timing. The loop ignores the return value, so a reader that refused
  // the picture would otherwise be timed doing no work.
  if (f.ReadLines(raster.data(), reinterpret_cast<u8*>(planes.data()), 0, kHeight, params) != 0) {
    state.SkipWithError("ReadLines refused the picture");
    return;
  }
  for (auto _ : state) {
    // Writes the same planes in every iteration, so no allocation falls into the timed loop.
    f.ReadLines(raster.data(), reinterpret_cast<u8*>(planes.data()), 0, kHeight, params);
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  state.counters["pictures/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_YUV16ReadLines<CBaseDCTInputFormatter_YUV_USHORT_10_6, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16ReadLines<COptDCTInputFormatter_YUV_USHORT_10_6, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16ReadLines<CBaseInputFormatterYUV_Short_2_14, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16ReadLines<COptInputFormatter_YUV_USHORT_2_14, 2>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16ReadLines<CBaseDCTInputFormatter_YUV_FLOAT, 4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YUV16ReadLines<COptDCTInputFormatter_YUV_FLOAT, 4>)->Unit(benchmark::kMillisecond);

}  // namespace
