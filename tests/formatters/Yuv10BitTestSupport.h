#pragma once
// Helpers of the 10-bit packed formatter tests: a V210 reader written from
// the layout (sample k of a row sits in word k / 3 at bits 10 * (k % 3)),
// and formatter set-up.
#include <cstring>
#include <vector>

#include "formatters/core/Formatter.h"

namespace yuv10test {

// The V210 row of a width: 128-byte blocks of 48 pixels.
inline u32 MinV210(u32 w) { return (w + 47) / 48 * 128; }

inline u32 Word(const u8* row, std::size_t k) {
  u32 w;
  std::memcpy(&w, row + 4 * k, 4);
  return w;
}

// Sample k of the V210 sequence Cb0 Y0 Cr0 Y1 Cb1 ...
inline u32 V210Sample(const u8* row, std::size_t k) { return (Word(row, k / 3) >> (10 * (k % 3))) & 1023u; }

struct Pixel {
  u32 y, cb, cr;
};
// Luma of pixel x, and the chroma of its pair.
inline Pixel V210Pixel(const u8* row, u32 x) {
  const std::size_t p = x / 2;
  return {V210Sample(row, 4 * p + 1 + 2 * (x & 1)), V210Sample(row, 4 * p), V210Sample(row, 4 * p + 2)};
}

inline FormatterInfo_t Info(u32 width, u32 height, u32 chroma, u32 rowBytes) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = 1;
  info.resolution = 1;
  info.colorSpace = 4;
  info.bitDepth = 8;
  info.rowBytes = rowBytes;
  info.width = static_cast<u16>(width);
  info.height = static_cast<u16>(height);
  info.mbColumns = static_cast<u16>((width + 15) / 16);
  info.mbRows = static_cast<u16>((height + 15) / 16);
  info.blockLayout = 4;
  return info;
}

}  // namespace yuv10test
