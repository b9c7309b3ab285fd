#pragma once
// Shared pieces of the 10-bit packed formatters (V210 and the 8-bit raster
// with its 2-bit area): the frame-store row walk that picks each output
// line's luma and chroma lines, and the V210 word packing.
//
// Store geometry: luma line j of a field at lumaRows + j * 2L; chroma line
// C[k] at chromaRows + k * 2L (4:2:2 store and 4:2:0 field-order chroma) or
// chromaRows + k * L (4:2:0 frame-order chroma); L is the store's line
// length. For the second field the caller passes the field's own first
// lines (one store line below the first field's).
#include <cstddef>

#include "formatters/core/Formatter.h"
#include "formatters/core/FormatterCodes.h"

namespace yuv10bit {

// V210: 48 pixels in 128 bytes.
inline constexpr u32 V210RowBytes(u32 width) { return (width + 47) / 48 * 128; }

// Packs count 10-bit samples (V210 order Cb Y Cr Y ...) three to a word,
// bits 0-9, 10-19, 20-29; the last word's missing fields are zero. Each
// sample is taken by its low 10 bits. Answers the words written.
inline u32 PackV210Words(const u16* s, u32 count, u32* words) {
  u32 k = 0;
  u32 i = 0;
  for (; i + 3 <= count; i += 3)
    words[k++] = (s[i] & 1023u) | (u32(s[i + 1] & 1023u) << 10) | (u32(s[i + 2] & 1023u) << 20);
  if (i < count) {
    u32 w = s[i] & 1023u;
    if (i + 1 < count) w |= u32(s[i + 1] & 1023u) << 10;
    words[k++] = w;
  }
  return k;
}

// One frame-store call, read once from the formatter and the record.
struct RowCall {
  const u8* luma = nullptr;
  const u8* chroma = nullptr;
  u8* dest = nullptr;
  std::size_t lineLength = 0;  // L
  std::size_t destStride = 0;  // lineStep * pitch
  std::size_t pitch = 0;       // bytes of one output row
  u32 width = 0;
  u32 lines = 0;               // fieldRows
  bool is420 = false;
  bool field1 = false;
  bool frameOrderChroma = false;
  bool firstBand = true;
  bool lastBand = true;
  bool convert = false;
  u32 colorSpace = 0;
  u32 colorComponentOrder = 0;
};

// Source lines of one output line; chromaB == chromaA when no mean is taken.
struct LineSources {
  const u8* y;
  const u8* chromaA;
  const u8* chromaB;
};

// Fills call for FormatFrameStoreRows. bandFlags false: each band by itself
// (both flags taken as set). pitch 0 stands for minPitch; a smaller one than
// minPitch, a null pointer or a store chroma format other than 4:2:2 and
// 4:2:0 answer the code to return without writing.
inline i32 PrepareRowCall(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                          const FormatterRowInfo_t* rowInfo, std::size_t lineLength, u32 minPitch, bool bandFlags,
                          RowCall& c) {
  using namespace fmtcodes;
  if (!lumaRows || !chromaRows || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (f.sourceChromaFormat != kChroma422 && f.sourceChromaFormat != kChroma420) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 pitch = f.rowBytes ? f.rowBytes : minPitch;
  if (pitch < minPitch) return FORMATTER_OPERATION_NOTSUPPORTED;
  c.luma = lumaRows;
  c.chroma = chromaRows;
  c.dest = dest;
  c.lineLength = lineLength;
  c.pitch = pitch;
  c.destStride = std::size_t(rowInfo->lineStep ? rowInfo->lineStep : 1) * pitch;
  c.width = f.width;
  c.lines = fieldRows;
  c.is420 = f.sourceChromaFormat == kChroma420;
  c.field1 = rowInfo->field != 0;
  c.frameOrderChroma = rowInfo->frameOrderChroma == 1;
  c.firstBand = !bandFlags || rowInfo->firstBand != 0;
  c.lastBand = !bandFlags || rowInfo->lastBand != 0;
  c.convert = f.convert601709 != 0;
  c.colorSpace = f.colorSpace;
  c.colorComponentOrder = f.colorComponentOrder;
  return 0;
}

// The row walk. False: the line is not written (the last line of an odd
// count with field-order 4:2:0 chroma).
inline bool PickLine(const RowCall& c, u32 line, LineSources& s) {
  const std::ptrdiff_t L = static_cast<std::ptrdiff_t>(c.lineLength);
  const i32 j = static_cast<i32>(line);
  const i32 n = static_cast<i32>(c.lines);
  s.y = c.luma + j * 2 * L;
  auto pick = [&](i32 a, i32 b, std::ptrdiff_t step) {
    s.chromaA = c.chroma + a * step;
    s.chromaB = c.chroma + b * step;
    return true;
  };
  if (!c.is420) return pick(j, j, 2 * L);
  if (c.frameOrderChroma) {
    if (!c.field1) return pick(j, j, L);
    if (c.lastBand && j == n - 1) return pick(n - 2, n - 2, L);
    return pick(j - 1, j, L);
  }
  const i32 m = n >> 1;
  if (j >= 2 * m) return false;
  const i32 k = j >> 1;
  if (!c.field1) {
    if ((j & 1) == 0) return pick(k, k, 2 * L);
    if (c.lastBand && k == m - 1) return pick(k, k, 2 * L);
    return pick(k, k + 1, 2 * L);
  }
  if (j & 1) return pick(k, k, 2 * L);
  if (j == 0 && c.firstBand) return pick(0, 0, 2 * L);
  return pick(k - 1, k, 2 * L);
}

inline u8 Mean(u8 a, u8 b) { return static_cast<u8>((a + b + 1) >> 1); }

}  // namespace yuv10bit
