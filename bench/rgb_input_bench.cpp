// RGB input readers, plain against SSE2, on one 1920-pixel row of
// macroblocks: 4:2:2 Y'CbCr blocks, 4:4:4 RGB-domain blocks, and a band of
// 16 planar rows (16-bit samples). Argument: component type (1 RGB_UCHAR,
// 16 RGB_SHORT, 8 RGB_USHORT_2_14, 4 RGB_USHORT_10_6).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/FormatterCodes.h"

namespace {

// Thirty-two rows make two rows of macroblocks; each timed call reads only the first of them.
constexpr u16 kWidth = 1920, kHeight = 32;

// Sets the factory flags by hand instead of through Init, so the plain or SSE2 choice comes from
// the argument and not from CPU detection. The result is null both when the factory makes nothing
// and when Configure refuses the format, so callers test it before use.
std::unique_ptr<CDCTInputFormatter> Make(u32 componentType, bool plain, bool rgbDomain) {
  DCTFactory f{};
  f.useBase = plain ? 1 : 0;
  f.rgbDomain = rgbDomain ? 1 : 0;
  std::unique_ptr<CDCTInputFormatter> p(f.CreateInputFormatter(componentType, fmtcodes::kColorSpaceRGB));
  FormatterInfo_t info;
  info.width = kWidth;
  info.height = kHeight;
  info.bitDepth = 10;
  info.lumaMax = info.chromaMax = 1023;
  info.sourceChromaFormat = rgbDomain ? 4 : fmtcodes::kChroma422;
  info.bufferFieldOrder = 1;
  info.separateFields = 1;
  info.blockLayout = rgbDomain ? 7 : 4;
  info.colorComponentOrder = fmtcodes::kOrderBGRA;
  info.rgbMatrix601 = 1;
  info.rgbInputMode = 1;
  if (p && p->Configure(&info) != FORMATTER_SUCCESSFUL) p.reset();
  return p;
}

// Four components per pixel of one or two bytes: 1920 x 32 x 4 gives 245760 bytes for RGB_UCHAR
// and twice that for the 16-bit types. The fixed seed gives the plain and SSE2 runs identical
// input.
std::vector<u8> Raster(u32 componentType) {
  const std::size_t unit = componentType == fmtcodes::kComponentUChar ? 1 : 2;
  std::vector<u8> r(static_cast<std::size_t>(kWidth) * kHeight * 4 * unit);
  std::mt19937 gen(3);
  for (auto& b : r) b = static_cast<u8>(gen());
  if (componentType == fmtcodes::kComponentShort2_14) {
    // Odd offsets are the high bytes of little-endian samples, so clearing their top two bits
    // bounds the value and leaves the low byte random.
    for (std::size_t i = 1; i < r.size(); i += 2) r[i] &= 0x3F;  // 0 .. 16383
  }
  return r;
}

template <bool Plain, bool RgbDomain>
void BM_ReadMacroblockRow(benchmark::State& state) {
  const u32 ct = static_cast<u32>(state.range(0));
  auto f = Make(ct, Plain, RgbDomain);
  if (!f) {
    state.SkipWithError("no formatter");
    return;
  }
  const std::vector<u8> raster = Raster(ct);
  const u32 count = kWidth / 16;
  // A macroblock holds 12 blocks of 64 coefficients in 4:4:4 (768) and 8 in 4:2:2 (512), so the
  // 120 macroblocks of a row need 92160 or 61440 values.
  std::vector<i16> blocks(static_cast<std::size_t>(count) * (RgbDomain ? 768 : 512));
  const u32 params[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->ReadMacroblocks(raster.data(), blocks.data(), 0, count, params));
    benchmark::ClobberMemory();
  }
  state.counters["mb/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}

template <bool Plain>
void BM_ReadLines16(benchmark::State& state) {
  const u32 ct = static_cast<u32>(state.range(0));
  auto f = Make(ct, Plain, false);
  if (!f) {
    state.SkipWithError("no formatter");
    return;
  }
  const std::vector<u8> raster = Raster(ct);
  // 4:2:2 has one luma and, on average, one chroma sample per pixel, hence the factor of two.
  std::vector<i16> planes(static_cast<std::size_t>(kWidth) * kHeight * 2);
  const u32 params[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->ReadLines(raster.data(), reinterpret_cast<u8*>(planes.data()), 0, 16, params));
    benchmark::ClobberMemory();
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 16, benchmark::Counter::kIsRate);
}

// Expands to a chain of Arg calls, so it must directly follow a BENCHMARK registration, before the
// semicolon.
#define RGB_INPUT_TYPES ->Arg(1)->Arg(16)->Arg(8)->Arg(4)
BENCHMARK(BM_ReadMacroblockRow<true, false>) RGB_INPUT_TYPES;
BENCHMARK(BM_ReadMacroblockRow<false, false>) RGB_INPUT_TYPES;
BENCHMARK(BM_ReadMacroblockRow<true, true>) RGB_INPUT_TYPES;
BENCHMARK(BM_ReadMacroblockRow<false, true>) RGB_INPUT_TYPES;
BENCHMARK(BM_ReadLines16<true>) RGB_INPUT_TYPES;
BENCHMARK(BM_ReadLines16<false>) RGB_INPUT_TYPES;

}  // namespace
