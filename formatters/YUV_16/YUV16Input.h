#pragma once
// Input readers of the 16-bit and float Y'CbCr families: a raster read back
// into level-shifted 8x8 blocks (ReadMacroblocks) or planes (ReadLines).
// Every element first becomes a 16-bit studio value V (luma black 4096,
// white 60160, chroma zero 32768); a rule then reduces V to the output
// precision, clamps it and removes the level. The plain and the SSE2 class
// of a family share the walks; they differ in the rule, the float rounding
// and the rows a padded macroblock row reads.
#include <algorithm>

#include "formatters/YUV_16/YUV16Macroblocks.h"
#include "formatters/core/DCTInputFormatter.h"

namespace yuv16 {

i32 ReadMacroblocks(Family family, bool sse2, CDCTInputFormatter& f, const u8* src, i16* blocks, u32 count,
                    const u32* params);
// Raster lines firstLine .. lastLine - 1 into the planes.
i32 ReadLines(Family family, bool sse2, CDCTInputFormatter& f, const u8* src, u8* planes, u32 firstLine, u32 lastLine,
              const u32* params);

namespace input {

// V reduced to the output precision: ((V >> pre) + round) >> shift, then
// clamped (plain: unsigned, upper bound first; SSE2: signed, lower bound
// first) and the level removed.
struct Rule {
  u32 pre = 0, round = 0, shift = 0;
  i32 level = 0;
  u16 lumaMin = 0, lumaMax = 0, chromaMin = 0, chromaMax = 0;
  bool sse2 = false;

  i32 Reduce(u32 v) const { return i32(((v >> pre) + round) >> shift); }
  i32 Clamp(i32 r, u16 lo, u16 hi) const {
    if (sse2) return std::min<i32>(std::max<i32>(r, i16(lo)), i16(hi));
    return u32(r) > hi ? hi : (u32(r) < lo ? lo : r);
  }
  i16 Luma(u32 v) const { return i16(Clamp(Reduce(v), lumaMin, lumaMax) - level); }
  i16 Chroma(u32 v) const { return i16(Clamp(Reduce(v), chromaMin, chromaMax) - level); }
};

// Studio values of `pairs` pixel pairs of one raster row: y gets 2 per pair,
// cb and cr one. The SSE2 form rounds floats to nearest; the plain form
// truncates.
void DecodePairsPlain(Family family, const u8* row, u32 pairs, bool cbFirst, u16* y, u16* cb, u16* cr);
void DecodePairsSSE2(Family family, const u8* row, u32 pairs, bool cbFirst, u16* y, u16* cb, u16* cr);
// n studio values through the rule, SSE2 eight at a time.
void ApplyRuleSSE2(const Rule& rule, const u16* v, u32 n, bool luma, i16* out);

}  // namespace input
}  // namespace yuv16
