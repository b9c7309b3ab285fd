#pragma once
// Shared pieces of the 10-bit packed formatters (V210 and the 8-bit raster
// with its 2-bit area): the frame-store row walk that picks each output
// line's luma and chroma lines, and the V210 word packing.
//
// Store geometry: luma line j of a field at lumaRows + j * 2L; chroma line
// C[k] at chromaRows + k * 2L (4:2:2 store and 4:2:0 field-order chroma) or
// chromaRows + k * L (4:2:0 frame-order chroma); L is the store's pitch,
// FrameStorePitch(width) as the engine lays the store out. For the second
// field the caller passes the field's own first lines (one store line below
// the first field's).
#include <cstddef>
#include <cstring>

#include "formatters/core/Formatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/FrameStorePitch.h"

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
  std::size_t lineLength = 0;  // L, the store's pitch
  std::size_t destStride = 0;  // lineStep * pitch
  std::size_t pitch = 0;       // bytes of one output row
  u32 width = 0;
  u32 lines = 0;  // fieldRows
  bool is420 = false;
  bool field1 = false;
  bool frameOrderChroma = false;
  bool firstBand = true;
  bool lastBand = true;
  bool convert = false;
  u32 colorSpace = 0;
  u32 colorComponentOrder = 0;
};

// Source lines of one output line, in store lines (luma lines of the
// luma length, chroma lines of the chroma length); chromaB == chromaA when
// no mean is taken.
struct LinePick {
  i32 luma;
  i32 chromaA;
  i32 chromaB;
};

// Which lines of a 4:2:0 field-order call are written.
enum class OddLines {
  Skip,       // an odd count's last line is not written
  All,        // every line of the call
  PairsOnly,  // as Skip, but a one-line second-field call of the first band writes its line
};

// Fills call for FormatFrameStoreRows. bandFlags false: each band by itself
// (both flags taken as set). pitch 0 stands for minPitch; a smaller one than
// minPitch, a null pointer or a store chroma format other than 4:2:2 and
// 4:2:0 answer the code to return without writing.
inline i32 PrepareRowCall(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                          const FormatterRowInfo_t* rowInfo, u32 minPitch, bool bandFlags, RowCall& c) {
  using namespace fmtcodes;
  if (!lumaRows || !chromaRows || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (f.sourceChromaFormat != kChroma422 && f.sourceChromaFormat != kChroma420) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 pitch = f.rowBytes ? f.rowBytes : minPitch;
  if (pitch < minPitch) return FORMATTER_OPERATION_NOTSUPPORTED;
  c.luma = lumaRows;
  c.chroma = chromaRows;
  c.dest = dest;
  c.lineLength = FrameStorePitch(f.width);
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

// The row walk. False: the line is not written.
inline bool PickLine(const RowCall& c, u32 line, LinePick& p, OddLines odd = OddLines::Skip) {
  const i32 j = static_cast<i32>(line);
  const i32 n = static_cast<i32>(c.lines);
  auto pick = [&](i32 a, i32 b) {
    p = {2 * j, a, b};
    return true;
  };
  if (!c.is420) return pick(2 * j, 2 * j);
  if (c.frameOrderChroma) {
    if (!c.field1) return pick(j, j);
    if (c.lastBand && j == n - 1) return pick(n - 2, n - 2);
    return pick(j - 1, j);
  }
  const i32 m = n >> 1;
  const bool firstOfOne = odd == OddLines::PairsOnly && n == 1 && c.field1 && c.firstBand;
  if (j >= 2 * m && odd != OddLines::All && !firstOfOne) return false;
  const i32 k = j >> 1;
  if (!c.field1) {
    if ((j & 1) == 0) return pick(2 * k, 2 * k);
    if (c.lastBand && j == n - 1) return pick(2 * k, 2 * k);
    return pick(2 * k, 2 * k + 2);
  }
  if (j & 1) return pick(2 * k, 2 * k);
  if (j == 0 && c.firstBand) return pick(0, 0);
  return pick(2 * k - 2, 2 * k);
}

template <typename T>
inline T Mean(T a, T b) {
  return static_cast<T>((a + b + 1) >> 1);
}

// Four 10-bit samples of one pixel pair.
struct Pair {
  u32 y0, cb, y1, cr;
};

// V210 words of `pairs` pixel pairs at out, six pixels to four words, a
// last group of two or four pixels in two or three words; pair(p) gives
// pair p. Answers the bytes written.
template <class PairFn>
std::size_t WriteV210Pairs(const PairFn& pair, u32 pairs, u8* out) {
  u16 seq[12];
  u32 words[4];
  std::size_t pos = 0;
  for (u32 p0 = 0; p0 < pairs; p0 += 3) {
    const u32 count = pairs - p0 < 3 ? pairs - p0 : 3;
    for (u32 q = 0; q < count; ++q) {
      const Pair v = pair(p0 + q);
      seq[4 * q] = static_cast<u16>(v.cb);
      seq[4 * q + 1] = static_cast<u16>(v.y0);
      seq[4 * q + 2] = static_cast<u16>(v.cr);
      seq[4 * q + 3] = static_cast<u16>(v.y1);
    }
    const u32 n = PackV210Words(seq, 4 * count, words);
    std::memcpy(out + pos, words, 4 * n);
    pos += 4 * n;
  }
  return pos;
}

// One pixel pair of the 8-bit raster, 10-bit samples: the high 8 bits in
// raster order, the low 2 bits of raster byte j at bits 2j of the 2-bit
// area's byte (when twoBit is given).
inline void Write2_8Pair(u8* raster, u8* twoBit, bool cbFirst, const Pair& v) {
  const u32 s[4] = {cbFirst ? v.cb : v.y0, cbFirst ? v.y0 : v.cb, cbFirst ? v.cr : v.y1, cbFirst ? v.y1 : v.cr};
  u32 low = 0;
  for (u32 b = 0; b < 4; ++b) {
    raster[b] = static_cast<u8>(s[b] >> 2);
    low |= (s[b] & 3u) << (2 * b);
  }
  if (twoBit) *twoBit = static_cast<u8>(low);
}

}  // namespace yuv10bit

namespace yuv10bit {

// Source of one planar line: a luma line and one or two Cb and Cr lines
// (means when two); samples times scale (4 for 8-bit lines).
template <typename T>
struct Lines {
  const T* y;
  const T* cbA;
  const T* cbB;
  const T* crA;
  const T* crB;
  u32 scale = 1;
  Pair operator()(u32 p) const {
    return {scale * y[2 * p], scale * Mean<u32>(cbA[p], cbB[p]), scale * y[2 * p + 1],
            scale * Mean<u32>(crA[p], crB[p])};
  }
};
using Lines16 = Lines<u16>;
using Lines8 = Lines<u8>;

// Line k of planes whose lines follow one another (luma width samples,
// chroma width / 2), or the walk's pick in lines of those lengths.
template <typename T>
Lines<T> PlanarLine(const T* y, const T* cb, const T* cr, std::size_t lumaLength, const LinePick& p, u32 scale) {
  const std::size_t c = lumaLength / 2;
  return {y + std::ptrdiff_t(p.luma) * std::ptrdiff_t(lumaLength), cb + std::ptrdiff_t(p.chromaA) * std::ptrdiff_t(c),
          cb + std::ptrdiff_t(p.chromaB) * std::ptrdiff_t(c),      cr + std::ptrdiff_t(p.chromaA) * std::ptrdiff_t(c),
          cr + std::ptrdiff_t(p.chromaB) * std::ptrdiff_t(c),      scale};
}
inline LinePick Consecutive(u32 k) { return {i32(k), i32(k), i32(k)}; }

// Scratch rows of the 10-bit-input line writers, on the stack: lines wider
// than kScratchPixels that need them are refused.
inline constexpr u32 kScratchPixels = 3840;
struct Scratch16 {
  u16 y[kScratchPixels];
  u16 cb[kScratchPixels / 2];
  u16 cr[kScratchPixels / 2];
};

// Takes the line through the BT.601/BT.709 step into scratch rows, the
// caller's rows unchanged; chroma means are taken first. convert(y, cb, cr,
// outY, outCb, outCr) answers nonzero on failure (then so does this).
template <class ConvertFn>
i32 ConvertLine(Lines16& l, u32 width, Scratch16& s, const ConvertFn& convert) {
  const u32 pairs = width / 2;
  for (u32 p = 0; p < pairs; ++p) {
    s.cb[p] = Mean(l.cbA[p], l.cbB[p]);
    s.cr[p] = Mean(l.crA[p], l.crB[p]);
  }
  const u16* y = l.y;
  if (width & 1) {
    // The conversion takes an odd width's last pixel as a whole pair; these
    // lines hold no sample past it, so it gets a copy with one (its result
    // is never written: the writers write whole pairs).
    std::memcpy(s.y, l.y, width * sizeof(u16));
    s.y[width] = s.y[width - 1];
    s.cb[pairs] = pairs ? s.cb[pairs - 1] : 512;
    s.cr[pairs] = pairs ? s.cr[pairs - 1] : 512;
    y = s.y;
  }
  const i32 r = convert(y, s.cb, s.cr, s.y, s.cb, s.cr);
  l = {s.y, s.cb, s.cb, s.cr, s.cr};
  return r;
}

// Placement of the 10-bit-input line writers by bufferFieldOrder: both
// fields interleaved, or stored apart (the second field first for 8, 256).
struct Placement {
  bool separate = false;
  bool secondFirst = false;
};

// Calls of fewer than two lines are placed as interleaved frames (without
// changing the configured order); -3 for an order that cannot be placed.
inline i32 PlacementFor(u32 order, u32 lineCount, Placement& p) {
  using namespace fmtcodes;
  p = {};
  if (lineCount < 2) return FORMATTER_SUCCESSFUL;
  if (IsInterleavedOrder(order) || IsFirstFieldOnlyOrder(order) || IsSecondFieldOnlyOrder(order))
    return FORMATTER_SUCCESSFUL;
  if (IsFirstFieldFirstOrder(order) || IsSecondFieldFirstOrder(order)) {
    p.separate = true;
    p.secondFirst = IsSecondFieldFirstOrder(order);
    return FORMATTER_SUCCESSFUL;
  }
  return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
}

// Line i of a 4:2:2 call, written in the order A0, B0, A1, B1, ...: its
// offset from the area's start without the field distance, and whether it
// lies in the field stored second.
inline std::size_t LineOffset(const Placement& p, u32 firstLine, u32 i, std::size_t S, bool& secondArea) {
  if (!p.separate) {
    secondArea = false;
    return (std::size_t(firstLine) + i) * S;
  }
  secondArea = ((i & 1) != 0) != p.secondFirst;
  return std::size_t(firstLine) * S / 2 + std::size_t(i / 2) * S;
}

// Walk of one field of a 4:2:0 planar call (field-order chroma only).
inline RowCall FieldWalk(const FormatterRowInfo_t* ri, u32 lineCount, bool frameOrderChroma) {
  RowCall c;
  c.is420 = true;
  c.lines = lineCount;
  c.field1 = ri && ri->field != 0;
  c.frameOrderChroma = frameOrderChroma;
  c.firstBand = !ri || ri->firstBand != 0;
  c.lastBand = !ri || ri->lastBand != 0;
  return c;
}

}  // namespace yuv10bit
