// Concealment from a reference: a lost macroblock takes the vector of the
// one above it in the same picture, or none in the first row, whatever the
// map held for the picture before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Source/MPEG2IBP/Concealment.h"
#include "formatters/core/FrameStorePitch.h"

namespace {

constexpr u32 kColumns = 4, kRows = 3, kWidth = 16 * kColumns, kLines = 16 * kRows;

struct Store {
  std::vector<u8> bytes = std::vector<u8>(kWidth * kLines * 3 / 2, 0);
  FrameDescriptor_t Frame() { return {bytes.data(), bytes.data() + kWidth * kLines}; }
};

PictureParameters_t Picture(const FrameDescriptor_t& current) {
  PictureParameters_t p{};
  p.picture_structure = kFramePicture;
  p.chroma_format = 1;
  p.horizontal_size = kWidth;
  p.vertical_size = kLines;
  p.mbColumns = kColumns;
  p.mbRows = kRows;
  p.currentFrame = current;
  return p;
}

void Mark(MacroblockMap& map, u32 a, i16 x, i16 y) {
  map.decoded[a] = 1;
  map.vector[a][0] = x;
  map.vector[a][1] = y;
}

TEST(Concealment, LostMacroblocksMoveAsTheOneAboveOrNotAtAllInTheFirstRow) {
  static_assert(FrameStorePitch(kWidth) == kWidth);
  Store reference, current;
  for (u32 y = 0; y < kLines; ++y)
    for (u32 x = 0; x < kWidth; ++x) reference.bytes[y * kWidth + x] = static_cast<u8>(x * 7 + y * 13);
  auto map = std::make_unique<MacroblockMap>();
  // The picture before: every macroblock moved by (4, 4) samples.
  map->Begin(kColumns, kRows);
  for (u32 a = 0; a < kColumns * kRows; ++a) Mark(*map, a, 8, 8);
  // This one: only the middle row, moved by (2, -2); rows 0 and 2 lost.
  map->Begin(kColumns, kRows);
  for (u32 c = 0; c < kColumns; ++c) Mark(*map, kColumns + c, 4, -4);
  const PictureParameters_t p = Picture(current.Frame());
  ASSERT_EQ(ConcealMacroblocks(p, kWidth * kLines, *map, reference.Frame(), ConcealFrom::kReference), 2 * kColumns);
  for (u32 row : {0u, 2u})
    for (u32 c = 0; c < kColumns; ++c) {
      const i32 dx = row == 0 ? 0 : 2, dy = row == 0 ? 0 : -2;
      const u32 fromX = static_cast<u32>(std::min<i32>(static_cast<i32>(16 * c) + dx, kWidth - 16));
      const u32 fromY = static_cast<u32>(static_cast<i32>(16 * row) + dy);
      for (u32 j = 0; j < 16; ++j)
        for (u32 i = 0; i < 16; ++i)
          ASSERT_EQ(current.bytes[(16 * row + j) * kWidth + 16 * c + i],
                    reference.bytes[(fromY + j) * kWidth + fromX + i])
              << "macroblock row " << row << " column " << c << " at " << i << ", " << j;
    }
}

}  // namespace
