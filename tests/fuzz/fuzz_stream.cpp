// Stream decode of arbitrary bytes on a fresh core: in chunks of random
// sizes (chunks not taken are offered again) or as whole pictures cut at
// picture start codes, then the flush calls until nothing is left, with a
// FlushBuffers and a restart in the middle now and then. The first byte
// picks the fallback stream shape, the thread count, the sub-mode and
// whether the whole module decodes instead; the next two seed the chunk
// sizes, the two after them choose the output. Every loop is bounded: a call sequence that does
// not end is a hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/fuzz/FuzzCore.h"
#include "tests/fuzz/FuzzModule.h"

namespace {

using fuzzcore::kShapes;
using fuzzcore::Shape;

struct Host {
  VeskMPEG2IBPCodec* impl;
  std::vector<u8> raster;
  i32 Call(const u8* chunk, u32 size, u32* bs, u32* ds) {
    u32 used = 0, space = 0;
    return impl->DecodeStream(chunk, raster.data(), size, 0, bs, ds, 0, &used, &space);
  }
};

void Chunks(Host& h, const u8* data, u32 size, u32 seed, bool flushMidway) {
  u32 pos = 0;
  u32 calls = 0;
  bool flushed = false;
  while (pos < size && calls++ < 4 * size + 64) {
    seed = seed * 1103515245u + 12345u;
    const u32 want = (seed >> 16) % ((seed & 0x100) ? 4096u : 16u) + 1;
    const u32 n = want < size - pos ? want : size - pos;
    u32 bs = 0, ds = 0;
    h.Call(data + pos, n, &bs, &ds);
    if (bs != 4) pos += n;
    if (flushMidway && !flushed && pos > size / 2) {
      h.impl->FlushBuffers();
      flushed = true;
    }
  }
  // Each empty call uses up at least one picture of at least four bytes.
  for (u32 i = 0; i < size / 4 + 64; ++i) {
    u32 bs = 0, ds = 0;
    const i32 r = h.Call(nullptr, 0, &bs, &ds);
    if (r == 0 && ds == 64 && bs == 2) return;
  }
  __builtin_trap();  // the flush never ran dry
}

void WholePictures(Host& h, const u8* data, u32 size) {
  u32 start = 0;
  for (u32 i = 4; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0 && i > start) {
      u32 bs = 1, ds = 0;
      h.Call(data + start, i - start, &bs, &ds);
      start = i;
    }
  }
  u32 bs = 1, ds = 0;
  if (start < size) h.Call(data + start, size - start, &bs, &ds);
  for (int i = 0; i < 3; ++i) {
    bs = 1;
    h.Call(nullptr, 0, &bs, &ds);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6 || size > (1u << 18)) return 0;
  const u8 flags = data[0];
  const u32 threads = 1 + ((flags & 4) ? 2 : 0) + ((flags & 32) ? 1 : 0);
  const bool whole = (flags & 8) != 0;
  const bool flushMidway = (flags & 16) != 0;
  const u32 seed = u32{data[1]} | (u32{data[2]} << 8);
  const fuzzcore::Choice choice = fuzzcore::ChoiceOf(data[3], data[4]);
  const u8* body = data + 5;
  const u32 bodySize = static_cast<u32>(size - 5);
  if (flags & 64) {
    fuzzmodule::Decode(body, bodySize, data[3], data[4], flags, seed);
    return 0;
  }
  const Shape s = fuzzcore::ShapeOf(body, bodySize, kShapes[flags & 1]);

  std::unique_ptr<VeskMPEG2IBPCodec> impl = fuzzcore::MakeCore(s, choice, threads);
  if (!impl) return 0;

  Host h{impl.get(), fuzzcore::RasterFor(*impl, s)};
  if (whole)
    WholePictures(h, body, bodySize);
  else
    Chunks(h, body, bodySize, seed, flushMidway);
  // The same core streams again after a flush.
  impl->FlushBuffers();
  Chunks(h, body, bodySize < 4096 ? bodySize : 4096, seed ^ 0x5555u, false);
  return 0;
}
