#pragma once
// Line-alternating 4:2:0 (chroma code 8) and 4:1:1 (code 32) macroblocks
// brought to one chroma row per luma row before a macroblock writer's walk,
// on a copy of each macroblock: the caller's blocks are never written.
#include <algorithm>
#include <cstddef>

#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"

namespace chromareshape {

// 4:2:0 and 4:1:1 blocks are brought to 4:2:2 before the walk, on a copy
// of the macroblock (the caller's blocks are never written): Cr from its
// upper block into its upper and lower blocks, Cb likewise, whatever the
// layout places them. Plain samples are cut to 8-bit precision, means
// clipped; the SSE2 form keeps the samples and rounds means up to whole
// 8-bit steps below.
// kClip: samples cut to 8-bit precision, means rounded down, both clipped
// to 0 ... 255; kKeep: samples as they are, means rounded up to whole 8-bit
// steps below; kTruncate: samples and means (rounded up) cut to whole
// 8-bit steps, not clipped.
enum class Rounding { kClip, kKeep, kTruncate };

struct Reshaper {
  Rounding rounding;
  i16 Keep(i16 x) const {
    if (rounding == Rounding::kClip) return static_cast<i16>(std::clamp(x >> 6, 0, 255) * 64);
    return rounding == Rounding::kKeep ? x : static_cast<i16>(x & ~63);
  }
  i16 Mean(i16 a, i16 b) const {
    if (rounding == Rounding::kClip) return static_cast<i16>(std::clamp((i32(a) + b) >> 7, 0, 255) * 64);
    return static_cast<i16>(((i32(a) + b + 1) >> 1) & ~63);
  }

  // 8 chroma samples across to 16: the left 8 into upper, the right into
  // lower (placed beside it).
  void Widen(const i16* src, i16* upper, i16* lower, bool halvesApart) const {
    for (int k = 0; k < 8; ++k) {
      const i16* x = src + 8 * k;
      i16* l = upper + 8 * k;
      i16* r = lower + 8 * k;
      for (int j = 0; j < 4; ++j) {
        l[2 * j] = Keep(x[j]);
        r[2 * j] = Keep(x[4 + j]);
        l[2 * j + 1] = j < 3 ? Mean(x[j], x[j + 1]) : halvesApart ? Keep(x[3]) : Mean(x[3], x[4]);
        r[2 * j + 1] = j < 3 ? Mean(x[4 + j], x[5 + j]) : Keep(x[7]);
      }
    }
  }

  // 8 rows to 16, each field's rows kept apart: rows 0-7 into upper, 8-15
  // into lower. The second style (Cb) takes the other phase.
  void Taller(const i16* t, i16* upper, i16* lower, bool second) const {
    auto row = [&](int r) { return r < 8 ? upper + 8 * r : lower + 8 * (r - 8); };
    auto put = [&](int r, int a) {
      for (int i = 0; i < 8; ++i) row(r)[i] = Keep(t[8 * a + i]);
    };
    auto mean = [&](int r, int a, int b) {
      for (int i = 0; i < 8; ++i) row(r)[i] = Mean(t[8 * a + i], t[8 * b + i]);
    };
    for (int k = 0; k < 4; ++k) {
      if (!second) {
        put(4 * k, 2 * k), put(4 * k + 1, 2 * k + 1);
        if (k < 3)
          mean(4 * k + 2, 2 * k, 2 * k + 2), mean(4 * k + 3, 2 * k + 1, 2 * k + 3);
        else
          put(14, 6), put(15, 7);
      } else {
        if (k == 0)
          put(0, 0), put(1, 1);
        else
          mean(4 * k, 2 * k - 2, 2 * k), mean(4 * k + 1, 2 * k - 1, 2 * k + 1);
        put(4 * k + 2, 2 * k), put(4 * k + 3, 2 * k + 1);
      }
    }
  }
  // Reduced blocks hold n x n samples a row after another (n = 4 at half,
  // 2 at quarter resolution). 4:1:1: rows of 2n samples split, the left n
  // kept, the right n moved to the lower block; nothing interpolated.
  void SplitReduced(const i16* src, i16* upper, i16* lower, u32 n) const {
    for (u32 r = 0; r < n; ++r)
      for (u32 c = 0; c < n; ++c) {
        upper[n * r + c] = Keep(src[2 * n * r + c]);
        lower[n * r + c] = Keep(src[2 * n * r + n + c]);
      }
  }

  // 4:2:0 at half resolution: 4 rows T0..T3 to 8, rows 0-3 into upper and
  // 4-7 into lower; Cr T0, m01, T1, m12, T2, m23, T3, T3 and Cb (the second
  // style) T0, T0, m01, T1, m12, T2, m23, T3. At quarter resolution 4 rows
  // of 2: Cr's rows as they are, Cb's row 0 and then each row's mean with
  // the row above; rows 2-3 into the lower block.
  void TallerReduced(const i16* t, i16* upper, i16* lower, u32 n, bool second) const {
    auto row = [&](u32 r) { return r < n ? upper + n * r : lower + n * (r - n); };
    auto put = [&](u32 r, i32 a, i32 b) {
      for (u32 i = 0; i < n; ++i) row(r)[i] = b < 0 ? Keep(t[n * a + i]) : Mean(t[n * a + i], t[n * b + i]);
    };
    for (u32 k = 0; k < 2 * n; ++k) {
      const i32 h = i32(k / 2);
      if (n == 2)
        put(k, second && k > 0 ? i32(k) - 1 : i32(k), second && k > 0 ? i32(k) : -1);
      else if (!second)
        put(k, h, (k & 1) && h + 1 < i32(n) ? h + 1 : -1);
      else
        put(k, (k & 1) || k == 0 ? h : h - 1, (k & 1) || k == 0 ? -1 : h);
    }
  }
};

// One macroblock's chroma brought to 4:2:2, from in into out (which holds
// a copy of in): component c (0 Cr, 1 Cb, the second style) from its upper
// block at sample offset upper[c] into that block and the one at lower[c];
// n samples a block row (8, 4 or 2).
inline void ReshapeMacroblock(const Reshaper& r, u32 chroma, u32 n, bool halvesApart, const i16* in, i16* out,
                              const u32 (&upper)[2], const u32 (&lower)[2]) {
  const bool wider = chroma == fmtcodes::kChroma411;
  for (int c = 0; c < 2; ++c) {
    const i16* src = in + upper[c];
    i16 *up = out + upper[c], *lo = out + lower[c];
    if (n == 8 && wider)
      r.Widen(src, up, lo, halvesApart);
    else if (n == 8)
      r.Taller(src, up, lo, c == 1);
    else if (wider)
      r.SplitReduced(src, up, lo, n);
    else
      r.TallerReduced(src, up, lo, n, c == 1);
  }
}

inline bool NeedsReshape(u32 chroma) {
  return chroma == fmtcodes::kChroma420Alternate || chroma == fmtcodes::kChroma411;
}

// Reshaping needs a layout that gives the eight block roles eight distinct
// whole blocks of the macroblock.
inline i32 CheckReshape(const CDCTOutputFormatter& f) {
  if (!NeedsReshape(f.sourceChromaFormat)) return FORMATTER_SUCCESSFUL;
  if (f.resolution != fmtcodes::kResolutionFull && f.resolution != fmtcodes::kResolutionHalf &&
      f.resolution != fmtcodes::kResolutionQuarter)
    return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  bool used[8] = {};
  for (int role = 0; role < 8; ++role) {
    const u32 block = f.blockOrder[role] / 8u;
    if (f.blockOrder[role] % 8 != 0 || block >= 8 || used[block]) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
    used[block] = true;
  }
  return FORMATTER_SUCCESSFUL;
}

// Runs walk(blocks, count, dest) over the run, macroblock by macroblock on
// reshaped copies when the chroma needs it; dest counts raster units.
template <class Unit, class Walk>
void OverMacroblocks(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks, Unit* dest,
                     u32 count, Rounding rounding, Walk&& walk) {
  if (!NeedsReshape(f.sourceChromaFormat)) {
    walk(blocks, count, dest);
    return;
  }
  const Reshaper r{rounding};
  const u32 n = 8 / f.resolution;
  alignas(16) i16 mb[512];
  for (u32 m = 0; m < count; ++m) {
    const i16* in = blocks + std::size_t(m) * 512;
    std::copy_n(in, 512, mb);
    // Cr (upper block 6, lower 7), then Cb (4, 5).
    const u32 upper[2] = {8u * f.blockOrder[6], 8u * f.blockOrder[4]};
    const u32 lower[2] = {8u * f.blockOrder[7], 8u * f.blockOrder[5]};
    ReshapeMacroblock(r, f.sourceChromaFormat, n, params.separateChromaHalves != 0, in, mb, upper, lower);
    walk(mb, 1u, dest + std::size_t(m) * f.macroblockSamples);
  }
}

}  // namespace chromareshape
