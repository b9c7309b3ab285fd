// 10-bit packed output, plain against SSE2, on a 1920x1088 4:2:2 frame store
// formatted as one field band after the other (the decoder's live path):
// V210 rows and the 8-bit raster of the 8+2-bit format. Argument: 0 without
// the BT.601/BT.709 step, 1 with it.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitSSE2.h"
#include "formatters/core/FormatterCodes.h"

namespace {

constexpr u16 kWidth = 1920, kHeight = 1088;

template <class T>
std::unique_ptr<T> Make(bool step, u32 rowBytes) {
  auto f = std::make_unique<T>();
  FormatterInfo_t info;
  info.width = kWidth;
  info.height = kHeight;
  info.sourceChromaFormat = fmtcodes::kChroma422;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = fmtcodes::kOrderCbY0CrY1;
  info.resolution = 1;
  info.colorSpace = fmtcodes::kColorSpace709;
  info.convert601709 = step ? 1 : 0;
  info.rowBytes = rowBytes;
  info.blockLayout = 4;
  if (f->Init(&info) != FORMATTER_SUCCESSFUL) f.reset();
  return f;
}

template <class T>
void BM_FrameStoreRows(benchmark::State& state) {
  const bool step = state.range(0) != 0;
  const bool v210 = std::is_base_of_v<CBaseDCTOutputFormatterYUV_V210, T>;
  const u32 rowBytes = v210 ? (kWidth + 47) / 48 * 128 : 2 * kWidth;
  auto f = Make<T>(step, rowBytes);
  if (!f) {
    state.SkipWithError("no formatter");
    return;
  }
  // The store: luma lines and interleaved chroma lines of the width.
  std::vector<u8> luma(std::size_t(kWidth) * kHeight), chroma(std::size_t(kWidth) * kHeight);
  std::mt19937 gen(5);
  for (auto& b : luma) b = static_cast<u8>(gen());
  for (auto& b : chroma) b = static_cast<u8>(gen());
  std::vector<u8> out(std::size_t(rowBytes) * kHeight);
  FormatterRowInfo_t ri;
  ri.lineStep = 2;
  ri.firstBand = ri.lastBand = 1;
  const u32 fieldRows = kHeight / 2;
  for (auto _ : state) {
    for (u32 field = 0; field < 2; ++field) {
      ri.field = field;
      const std::size_t line = field;
      f->FormatFrameStoreRows(luma.data() + line * kWidth, chroma.data() + line * kWidth, out.data() + line * rowBytes,
                              0, fieldRows, &ri);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t(out.size()));
}

BENCHMARK_TEMPLATE(BM_FrameStoreRows, CBaseDCTOutputFormatterYUV_V210)->Arg(0);
BENCHMARK_TEMPLATE(BM_FrameStoreRows, COptDCTOutputFormatterYUV_V210)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_FrameStoreRows, CBaseOutputFormatter_YUV_10Bit_2_8)->Arg(0);
BENCHMARK_TEMPLATE(BM_FrameStoreRows, COptOutputFormatter_YUV_10Bit_2_8)->Arg(0)->Arg(1);

// V210 word packing alone: the 40 blocks of a 1920-pixel row (96 samples
// each, three to a word), plain against SSE2.
template <bool Sse2>
void BM_PackV210Words(benchmark::State& state) {
  constexpr u32 kBlocks = kWidth / 48, kSamples = 96;
  std::vector<u16> seq(std::size_t(kBlocks) * kSamples);
  std::mt19937 gen(7);
  for (auto& s : seq) s = static_cast<u16>(gen() & 1023u);
  std::vector<u32> words(std::size_t(kBlocks) * 32);
  for (auto _ : state) {
    for (u32 b = 0; b < kBlocks; ++b) {
      const u16* in = seq.data() + std::size_t(b) * kSamples;
      u32* out = words.data() + std::size_t(b) * 32;
      if constexpr (Sse2)
        yuv10bit::PackV210WordsSse2(in, kSamples, reinterpret_cast<u8*>(out));
      else
        yuv10bit::PackV210Words(in, kSamples, out);
    }
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(words.size()));
}

BENCHMARK_TEMPLATE(BM_PackV210Words, false);
BENCHMARK_TEMPLATE(BM_PackV210Words, true);

}  // namespace
