// 32-bit RGB output, plain against SSE2: one 1920x1088 4:2:0 picture's
// frame-store rows (both fields, field-order chroma, 16-line bands as the
// engine formats them), and 8-bit planar lines of one 1920-pixel field
// band. Argument: 1 plain class, 0 SSE2 class.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"

namespace {

constexpr u16 kWidth = 1920, kHeight = 1088;

// SetUseBase has to follow Init: Init sets the same flag from CPU detection and would overwrite
// the requested class. A null result means that no formatter was made or that its Init refused the
// settings.
std::unique_ptr<CDCTOutputFormatter> Make(bool plain, u32 chroma) {
  DCTFactory f{};
  f.Init();
  f.SetUseBase(plain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> p(
      f.CreateOutputFormatter(fmtcodes::kComponentUChar, 1, 0, fmtcodes::kColorSpaceRGB));
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = fmtcodes::kOrderBGRA;
  info.resolution = 1;
  info.rowBytes = 4 * kWidth;
  info.width = kWidth;
  info.height = kHeight;
  info.blockLayout = 4;
  info.rgbMatrix601 = 0;
  info.matrixCoefficients = 1;
  if (p && p->Init(&info) != FORMATTER_SUCCESSFUL) p.reset();
  return p;
}

std::vector<u8> Random(std::size_t n) {
  std::vector<u8> v(n);
  std::mt19937 gen(22);
  for (auto& b : v) b = static_cast<u8>(gen());
  return v;
}

void BM_RGBUCharFrameStorePicture(benchmark::State& state) {
  auto f = Make(state.range(0) != 0, fmtcodes::kChroma420);
  if (!f) {
    state.SkipWithError("no formatter");
    return;
  }
  // 4:2:0 chroma takes half the luma bytes: 544 lines of 1920 bytes beside 1088 luma lines.
  const std::vector<u8> luma = Random(std::size_t(kWidth) * kHeight),
                        chroma = Random(std::size_t(kWidth) * kHeight / 2);
  std::vector<u8> raster(std::size_t(4) * kWidth * kHeight);
  // 1088 / 16 gives 68 bands. Each is formatted as two calls of 8 rows, one per field, so a
  // picture takes 136 calls.
  const u32 bands = kHeight / 16;
  for (auto _ : state) {
    for (u32 b = 0; b < bands; ++b)
      for (u32 field = 0; field < 2; ++field) {
        FormatterRowInfo_t ri;
        ri.field = field;
        ri.frameOrderChroma = 2;
        // Rows of one field lie two frame lines apart; the field number only shifts the starting
        // line.
        ri.lineStep = 2;
        // Depends on the band alone, so both fields of the top band count as first, and both of
        // the bottom band as last.
        ri.firstBand = b == 0;
        ri.lastBand = b + 1 == bands;
        const std::size_t line = 16 * b + field, cline = 8 * b + field;
        benchmark::DoNotOptimize(f->FormatFrameStoreRows(luma.data() + line * kWidth, chroma.data() + cline * kWidth,
                                                         raster.data() + line * 4 * kWidth, 0, 8, &ri));
      }
    benchmark::ClobberMemory();
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RGBUCharPlanarLines(benchmark::State& state) {
  auto f = Make(state.range(0) != 0, fmtcodes::kChroma422);
  if (!f) {
    state.SkipWithError("no formatter");
    return;
  }
  // Frame planes for the SSE2 class, which reads every second line.
  const std::vector<u8> luma = Random(std::size_t(kWidth) * 32), chroma = Random(std::size_t(kWidth) * 32);
  // Holds just the 16 formatted lines, 7680 bytes each, while the source planes have 32 lines.
  std::vector<u8> raster(std::size_t(4) * kWidth * 16);
  FormatterRowInfo_t ri;
  for (auto _ : state) {
    // Both chroma pointers lead into one buffer, the second 16 x 1920 = 30720 bytes after the
    // first.
    benchmark::DoNotOptimize(
        f->FormatPlanarLines(luma.data(), chroma.data(), chroma.data() + kWidth * 16, raster.data(), 0, 16, &ri));
    benchmark::ClobberMemory();
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 16, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RGBUCharFrameStorePicture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBUCharPlanarLines)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
