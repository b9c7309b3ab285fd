// Frame decode of arbitrary bytes on a fresh core with every frame store
// given: the headers, the slice-offset scan, the decode phase on worker
// threads and the format phase. The first byte picks the fallback stream
// shape, the thread count, whether the rest is split into two field
// buffers, and the decode mask, the next two the output; the same data is
// then decoded again as a picture predicted from the first result.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/fuzz/FuzzCore.h"

namespace {

using fuzzcore::kShapes;
using fuzzcore::Shape;
constexpr u16 kMasks[4] = {3, 0, 64 | 128, 1 | 128};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  const u8 flags = data[0];
  const bool split = (flags & 2) != 0;
  const u32 threads = 1 + ((flags & 4) ? 2 : 0) + ((flags & 32) ? 1 : 0);
  const u16 mask = kMasks[(flags >> 3) & 3];
  const fuzzcore::Choice choice = fuzzcore::ChoiceOf(data[1], data[2]);
  const u8* body = data + 3;
  const u32 bodySize = static_cast<u32>(size - 3);
  const Shape s = fuzzcore::ShapeOf(body, bodySize, kShapes[flags & 1]);

  std::unique_ptr<VeskMPEG2IBPCodec> impl = fuzzcore::MakeCore(s, choice, threads);
  if (!impl) return 0;

  // Stores of the size the host makes for the compression type.
  const u32 mbRows = ((s.height + 31) / 16) & ~1u;
  const u32 luma = (s.width + 15) / 16 * 16 * 16 * mbRows;
  const std::size_t storeBytes = s.chroma == 1 ? 2 * luma : luma + luma / 2;
  std::vector<u8> a(storeBytes, 16), b(storeBytes, 128), c(storeBytes, 235);
  std::vector<u8> raster = fuzzcore::RasterFor(*impl, s);

  const u8* c1 = body;
  u32 size1 = bodySize;
  const u8* c2 = nullptr;
  u32 size2 = 0;
  if (split) {
    size1 = bodySize / 2;
    c2 = body + size1;
    size2 = bodySize - size1;
  }
  impl->Decode(c1, c2, raster.data(), a.data(), b.data(), c.data(), size1, size2, 0, mask);
  impl->Decode(c1, c2, raster.data(), c.data(), a.data(), b.data(), size1, size2, 0, mask);
  impl->Decode(nullptr, nullptr, raster.data(), a.data(), b.data(), c.data(), 0, 0, 0, 64 | 128);
  return 0;
}
