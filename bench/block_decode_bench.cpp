// Non-intra block decoding (run/level codes, inverse quantisation, inverse
// scan), coefficients per second, plain against SSE2 in one run: 4:2:2
// macroblocks of eight coded blocks, about 29 codes a block with the level
// mix of a 50 Mb/s stream, the codes written from the decoder's own tables.
// A null transform leaves the coefficients in the block.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Source/MPEG2IBP/BlockDecoders.h"
#include "Source/MPEG2IBP/QuantiserWeights.h"
#include "Source/MPEG2IBP/VlcTables.h"

namespace {

constexpr int kMacroblocks = 256;
constexpr u32 kBlocks = 8;

// Most significant bit first.
class Bits {
 public:
  void Put(u32 value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<u8>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  void Align() { used_ = (used_ + 7) / 8 * 8; }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<u8>& Bytes() { return bytes_; }

 private:
  std::vector<u8> bytes_;
  std::size_t used_ = 0;
};

struct Code {
  u32 bits;
  int length;  // without the sign
};

// (run, level) -> code, read back from the short and long lookup tables.
std::map<std::pair<int, int>, Code> CodeBook(const std::array<ShortCoefficientEntry, 1024>& shortTable) {
  std::map<std::pair<int, int>, Code> book;
  for (u32 i = 0; i < shortTable.size(); ++i) {
    const ShortCoefficientEntry& e = shortTable[i];
    if (e.length == 0 || e.run >= kDCTEndOfBlock || e.negative) continue;
    book.emplace(std::pair{int{e.run}, int{e.level}},
                 Code{(i >> (kShortCoefficientWidth - e.length)) >> 1, e.length - 1});
  }
  for (u32 i = 0; i < LongCoefficientB14.size(); ++i) {
    const ShortCoefficientEntry& e = LongCoefficientB14[i];
    if (e.length == 0 || e.negative) continue;
    const int rest = e.length - kLongCoefficientZeros;  // bits after the zeros, sign included
    book.emplace(std::pair{int{e.run}, int{e.level}}, Code{(i >> (kLongCoefficientWidth - rest)) >> 1, e.length - 1});
  }
  return book;
}

struct Stream {
  std::vector<u8> bytes;
  std::vector<std::size_t> start;  // each macroblock starts on a byte
  i64 coefficients = 0;
  u32 matrix[64];
  alignas(16) i16 weights[4][32 * 64];
  PictureParameters_t pic{};

  Stream() {
    for (u32& v : matrix) v = 16;
    pic.blocksPerMacroblock = kBlocks;
    pic.chroma_format = 2;
    pic.picture_coding_type = 2;
    pic.alternate_scan = 1;
    pic.intraMatrix = pic.nonIntraMatrix = pic.chromaIntraMatrix = pic.chromaNonIntraMatrix = matrix;
    pic.intraWeights = weights[0];
    pic.nonIntraWeights = weights[1];
    pic.chromaIntraWeights = weights[2];
    pic.chromaNonIntraWeights = weights[3];
    FillQuantiserWeightTables(pic, 2);

    const auto first = CodeBook(ShortCoefficientB14First), next = CodeBook(ShortCoefficientB14Next);
    std::mt19937 gen(27);
    Bits w;
    for (int m = 0; m < kMacroblocks; ++m) {
      start.push_back(w.Size());
      for (u32 b = 0; b < kBlocks; ++b) {
        int n = 0;
        for (int k = 0; k < 29; ++k) {
          const int run = static_cast<int>(gen() % 4 == 0 ? gen() % 4 : 0);
          if (n + run > 62) break;  // element 63 is left to mismatch control
          const u32 r = gen() % 100;
          const int level = static_cast<int>(r < 70   ? 1
                                             : r < 90 ? 2 + gen() % 2
                                             : r < 98 ? 4 + gen() % 7
                                                      : 11 + gen() % 30);
          const bool negative = (gen() & 1) != 0;
          const auto& book = k == 0 ? first : next;
          const auto it = book.find({run, level});
          if (it != book.end()) {
            w.Put(it->second.bits, it->second.length);
            w.Put(negative ? 1 : 0, 1);
          } else {  // escape: 6-bit run, 12-bit level
            w.Put(1, 6);
            w.Put(static_cast<u32>(run), 6);
            w.Put(static_cast<u32>(negative ? -level : level) & 0xFFF, 12);
          }
          n += run + 1;
          ++coefficients;
        }
        w.Put(2, 2);  // end of block, 10
      }
      w.Align();
    }
    for (int i = 0; i < 16; ++i) w.Put(0xFF, 8);  // what the next row would bring
    bytes = std::move(w.Bytes());
  }
};

template <bool kSse2>
void BM_NonIntraBlocks(benchmark::State& state) {
  static const Stream s;
  alignas(16) i16 blocks[kBlocks * 64];
  const u32 code = 4;
  const BlockLayerInputs in{&s.pic, code, WeightTableQuantiserScale(code, 2, 0), nullptr, nullptr};
  const u8* end = s.bytes.data() + s.bytes.size();
  // Once: every written code comes back as a stored coefficient.
  i64 stored = 0;
  for (int m = 0; m < kMacroblocks; ++m) {
    SliceBitWindow window{};
    window.Start(s.bytes.data() + s.start[m], static_cast<i32>(end - s.bytes.data() - s.start[m]), end);
    if (DecodeRowNonIntraBlocksSSE2(window, in, blocks, 0xFF) != 0) break;
    for (u32 i = 0; i < kBlocks * 64; ++i) stored += i % 64 != 63 && blocks[i] != 0;
  }
  if (stored != s.coefficients) {
    state.SkipWithError("the stream does not decode to the coefficients written");
    return;
  }
  for (auto _ : state) {
    for (int m = 0; m < kMacroblocks; ++m) {
      const u8* at = s.bytes.data() + s.start[m];
      i32 r;
      if constexpr (kSse2) {
        SliceBitWindow window{};
        window.Start(at, static_cast<i32>(end - at), end);
        r = DecodeRowNonIntraBlocksSSE2(window, in, blocks, 0xFF);
      } else {
        SliceBitReader reader{};
        reader.Start(at, static_cast<i32>(end - at), end);
        r = DecodeRowNonIntraBlocks(reader, in, blocks, 0xFF);
      }
      if (r != 0) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(blocks);
    }
    benchmark::ClobberMemory();
  }
  state.counters["coefficients/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(s.coefficients), benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(BM_NonIntraBlocks, false);
BENCHMARK_TEMPLATE(BM_NonIntraBlocks, true);

}  // namespace
