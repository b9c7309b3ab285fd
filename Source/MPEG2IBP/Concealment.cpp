#include "Source/MPEG2IBP/Concealment.h"

#include <algorithm>
#include <cstring>

#include "formatters/core/FrameStorePitch.h"

void MacroblockMap::Begin(u32 c, u32 r) {
  if (c == 0 || r == 0 || c > kMapColumns || r > kMapRows) {
    columns = rows = 0;
    return;
  }
  columns = c;
  rows = r;
  std::memset(decoded, 0, static_cast<std::size_t>(c) * r);
  std::memset(vector, 0, sizeof(vector[0]) * c * r);
}

void MacroblockMap::Mark(u32 first, u32 last, const i32* others, const i32* lastVector) {
  const u32 count = columns * rows;
  if (count == 0 || first > last) return;
  if (last >= count) last = count - 1;
  for (u32 a = first; a <= last; ++a) {
    const i32* v = a == last ? lastVector : others;
    decoded[a] = 1;
    vector[a][0] = static_cast<i16>(v[0]);
    vector[a][1] = static_cast<i16>(v[1]);
  }
}

void MacroblockMap::Unmark(u32 first, u32 last) {
  const u32 count = columns * rows;
  if (count == 0 || first > last || first >= count) return;
  if (last >= count) last = count - 1;
  std::memset(decoded + first, 0, last - first + 1);
}

namespace {

// One plane's block of `rows` lines of 16 bytes: picture line `line` of the
// destination field (or frame) from line `fromLine` of the source field.
// Frame rows from `pictureRows` on are the store's filler below the
// picture, which stays black.
struct PlaneCopy {
  u8* dst;
  const u8* src;  // null: mid-grey
  u32 pitch, step, dstParity, srcParity, pictureRows;
  void Block(u32 line, u32 x, u32 fromLine, u32 fromX, u32 rows) const {
    for (u32 j = 0; j < rows; ++j) {
      const std::size_t row = dstParity + static_cast<std::size_t>(line + j) * step;
      if (row >= pictureRows) break;
      u8* to = dst + row * pitch + x;
      if (src == nullptr) {
        std::memset(to, 128, 16);
        continue;
      }
      const u8* from =
          src + (static_cast<std::size_t>(srcParity) + static_cast<std::size_t>(fromLine + j) * step) * pitch + fromX;
      std::memmove(to, from, 16);
    }
  }
};

i32 ClampTo(i32 v, i32 hi) { return std::clamp(v, 0, std::max(hi, 0)); }

}  // namespace

u32 ConcealMacroblocks(const PictureParameters_t& p, u32 lumaPlaneSize, MacroblockMap& map,
                       const FrameDescriptor_t* reference, bool otherField) {
  const FrameDescriptor_t& current = p.currentFrame;
  if (map.columns == 0 || current.luma == nullptr || current.chroma == nullptr) return 0;
  const u32 pitch = FrameStorePitch(p.horizontal_size);
  const u32 width = map.columns * 16;
  if (pitch < width) return 0;
  const bool field = p.picture_structure != kFramePicture;
  const u32 step = field ? 2 : 1;
  const u32 parity = p.picture_structure == kBottomField ? 1 : 0;
  const u32 lines = map.rows * 16;
  // Every line written lies in the store.
  if (parity + static_cast<u64>(lines - 1) * step >= lumaPlaneSize / pitch) return 0;
  const bool c420 = p.chroma_format != 2;
  const u32 chromaRows = c420 ? 8 : 16;

  const bool fromReference = reference != nullptr && reference->luma != nullptr && reference->chroma != nullptr;
  const bool fromOtherField = !fromReference && otherField && field;
  const u32 srcParity = fromOtherField ? 1 - parity : parity;
  const u8* srcLuma = fromReference ? reference->luma : fromOtherField ? current.luma : nullptr;
  const u8* srcChroma = fromReference ? reference->chroma : fromOtherField ? current.chroma : nullptr;
  const PlaneCopy luma{current.luma, srcLuma, pitch, step, parity, srcParity, p.vertical_size};
  const PlaneCopy chroma{
      current.chroma, srcChroma, pitch, step, parity, srcParity, c420 ? p.vertical_size / 2 : p.vertical_size};

  u32 count = 0;
  for (u32 m = 0; m < map.rows; ++m) {
    for (u32 c = 0; c < map.columns; ++c) {
      const u32 a = m * map.columns + c;
      if (map.decoded[a] != 0) continue;
      ++count;
      // The macroblock above says how this part of the picture moved; the
      // row below follows this one.
      if (m > 0) {
        map.vector[a][0] = map.vector[a - map.columns][0];
        map.vector[a][1] = map.vector[a - map.columns][1];
      }
      const i32 dx = fromReference ? map.vector[a][0] >> 1 : 0;
      const i32 dy = fromReference ? map.vector[a][1] >> 1 : 0;
      const i32 x = static_cast<i32>(16 * c), y = static_cast<i32>(16 * m);
      luma.Block(static_cast<u32>(y), static_cast<u32>(x),
                 static_cast<u32>(ClampTo(y + dy, static_cast<i32>(lines) - 16)),
                 static_cast<u32>(ClampTo(x + dx, static_cast<i32>(width) - 16)), 16);
      const i32 cy = c420 ? y / 2 : y;
      const i32 cdy = c420 ? dy >> 1 : dy;
      const i32 chromaLines = static_cast<i32>(c420 ? lines / 2 : lines);
      chroma.Block(static_cast<u32>(cy), static_cast<u32>(x),
                   static_cast<u32>(ClampTo(cy + cdy, chromaLines - static_cast<i32>(chromaRows))),
                   static_cast<u32>(ClampTo(x + 2 * (dx >> 1), static_cast<i32>(width) - 16)), chromaRows);
    }
  }
  return count;
}
