#pragma once
// Chroma at half the 4:2:2 rate (code 32: one sample per four pixels;
// code 8: one chroma line per two) brought to 4:2:2 for the Y'CbCr
// macroblock writers of the 2.14 family, one macroblock at a time on a copy.
//
// Full size, and code 8 at half size, take the four consecutive blocks from
// blockOrder[6]: Cr upper, Cr lower, Cb upper, Cb lower under block layout
// 3. Those stay inside the macroblock only under layouts 1, 2, 3 and 8.
// The other reduced sizes take the blocks of roles 6, 7 (Cr) and 4, 5 (Cb),
// which must be eight distinct whole blocks with the luma ones.
//
// The plain writer cuts samples to 8-bit precision and takes means rounded
// down, both clipped to 0..255 (kClip); the SSE2 writer keeps the samples'
// whole 8-bit steps and rounds means up, unclipped (kTruncate), so on
// samples in range a mean of it is the plain one or one 8-bit step above.
// Both read the rows in order and the samples signed: a sample below
// black averages as below black, not as a large positive value.
#include <algorithm>
#include <cstddef>

#include "formatters/core/ChromaReshape.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"

namespace rgbushort2_14 {

inline bool HalfRateChroma(u32 code) { return code == fmtcodes::kChroma420Alternate || code == fmtcodes::kChroma411; }

// Sample offsets of each component's upper and lower block (0 Cr, 1 Cb).
struct ChromaBlocks {
  u32 upper[2] = {};
  u32 lower[2] = {};
};

// The blocks a call widens, or false when the call cannot be widened.
inline bool HalfRateChromaBlocks(const CDCTOutputFormatter& f, ChromaBlocks& b) {
  using namespace fmtcodes;
  if (f.resolution != kResolutionFull && f.resolution != kResolutionHalf && f.resolution != kResolutionQuarter)
    return false;
  if (f.resolution == kResolutionFull ||
      (f.resolution == kResolutionHalf && f.sourceChromaFormat == kChroma420Alternate)) {
    const u32 l = f.blockLayout;
    if (!(l == 1 || l == 2 || l == 3 || l == 8)) return false;
    const u32 base = 8u * f.blockOrder[6];
    b.upper[0] = base, b.lower[0] = base + 64, b.upper[1] = base + 128, b.lower[1] = base + 192;
    return true;
  }
  if (chromareshape::CheckReshape(f) != FORMATTER_SUCCESSFUL) return false;
  b.upper[0] = 8u * f.blockOrder[6], b.lower[0] = 8u * f.blockOrder[7];
  b.upper[1] = 8u * f.blockOrder[4], b.lower[1] = 8u * f.blockOrder[5];
  return true;
}

// One macroblock of 512 samples widened from in into out.
inline void WidenHalfRateChroma(const CDCTOutputFormatter& f, const ChromaBlocks& b, bool halvesApart,
                                chromareshape::Rounding rounding, const i16* in, i16* out) {
  const chromareshape::Reshaper r{rounding};
  std::copy_n(in, 512, out);
  const u32 n = 8 / f.resolution;
  // Code 32 at reduced size moves whole 8-bit steps only: every sample of
  // the chroma blocks is cut first, moved or not.
  if (n < 8 && f.sourceChromaFormat == fmtcodes::kChroma411)
    for (u32 c = 0; c < 2; ++c)
      for (u32 block : {b.upper[c], b.lower[c]})
        for (u32 i = 0; i < 64; ++i) out[block + i] = r.Keep(out[block + i]);
  chromareshape::ReshapeMacroblock(r, f.sourceChromaFormat, n, halvesApart, in, out, b.upper, b.lower);
  // At half size the upper block also takes the left half of source row 4,
  // which a field-coded macroblock's second field reads.
  if (n == 4 && f.sourceChromaFormat == fmtcodes::kChroma411)
    for (u32 c = 0; c < 2; ++c)
      for (u32 i = 0; i < 4; ++i) out[b.upper[c] + 16 + i] = r.Keep(in[b.upper[c] + 32 + i]);
}

}  // namespace rgbushort2_14
