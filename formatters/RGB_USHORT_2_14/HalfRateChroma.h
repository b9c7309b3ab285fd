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
#include <emmintrin.h>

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

// The SSE2 class's widening at full size, a block row in a register;
// equals WidenHalfRateChroma with kTruncate.
inline void WidenHalfRateChromaSSE2(const CDCTOutputFormatter& f, const ChromaBlocks& b, bool halvesApart,
                                    const i16* in, i16* out) {
  std::copy_n(in, 512, out);
  const __m128i steps = _mm_set1_epi16(static_cast<i16>(~63));
  const __m128i sign = _mm_set1_epi16(static_cast<i16>(0x8000));
  auto q = [&](__m128i x) { return _mm_and_si128(x, steps); };
  // (a + b + 1) >> 1 of signed samples: the unsigned mean of the samples
  // moved by half the range.
  auto m = [&](__m128i a, __m128i c) {
    return q(_mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(a, sign), _mm_xor_si128(c, sign)), sign));
  };
  auto load = [](const i16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto store = [](i16* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  for (u32 c = 0; c < 2; ++c) {
    const i16* src = in + b.upper[c];
    i16 *up = out + b.upper[c], *lo = out + b.lower[c];
    __m128i rows[8];
    for (u32 r = 0; r < 8; ++r) rows[r] = load(src + 8 * r);
    if (f.sourceChromaFormat == fmtcodes::kChroma411) {
      for (u32 r = 0; r < 8; ++r) {
        // Each sample with its right neighbour (the last with itself).
        const __m128i next = _mm_insert_epi16(_mm_srli_si128(rows[r], 2), _mm_extract_epi16(rows[r], 7), 7);
        const __m128i kept = q(rows[r]), means = m(rows[r], next);
        __m128i left = _mm_unpacklo_epi16(kept, means);
        if (halvesApart) left = _mm_insert_epi16(left, _mm_extract_epi16(kept, 3), 7);
        store(up + 8 * r, left);
        store(lo + 8 * r, _mm_unpackhi_epi16(kept, means));
      }
      continue;
    }
    // Code 8: output row k from source row a, or the mean of rows a and
    // a + 2 (-1 - a); rows 0-7 up, 8-15 down. Cb takes the other phase.
    static constexpr int kPlan[2][16] = {{0, 1, -1, -2, 2, 3, -3, -4, 4, 5, -5, -6, 6, 7, 6, 7},
                                         {0, 1, 0, 1, -1, -2, 2, 3, -3, -4, 4, 5, -5, -6, 6, 7}};
    for (u32 k = 0; k < 16; ++k) {
      const int a = kPlan[c][k];
      store((k < 8 ? up : lo) + 8 * (k % 8), a >= 0 ? q(rows[a]) : m(rows[-1 - a], rows[1 - a]));
    }
  }
}

}  // namespace rgbushort2_14
