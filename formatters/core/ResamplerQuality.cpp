/*
 * Resamples lines and whole planar regions with longer filters, on 16-bit samples and on bytes, in
 * a plain reference form and an SSE2 form. ResampleRegion16 walks a region line by line: when
 * narrowing it writes planes to dest, and when widening it fills the wide line buffer and passes
 * it to the formatter with the computed raster addresses. The line kernels it calls are virtual,
 * so one walk serves both classes, and a flag selects the address rules that differ. In the SSE2
 * class FilterSSE2 does the window walk for both sample sizes, with a callback that rounds and
 * stores. The 16-bit kernels overwrite their source lines, so source must be writable.
 */
#include "formatters/core/ResamplerQuality.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "formatters/core/DCTOutputFormatter.h"

namespace {

// Input sample to 8-bit precision: clamp to -508 ... 507, quarter with
// halves rounded away from 0, times 4.
inline i32 Requantise(i32 v) {
  // 6 becomes 8 and -6 becomes -8, while 5 becomes 4. The top input 507 gives 127 * 4 = 508, so
  // results can lie one above the input clamp.
  v = std::clamp(v, -508, 507);
  i32 q = v >= 0 ? (v + 2) >> 2 : -((2 - v) >> 2);
  q = std::clamp(q, -128, 127);
  return 4 * q;
}

// Filter sum back to 8-bit precision (symmetric rounding by 2^13), times 4,
// with the final clamp and, when widening, the offset to unsigned.
inline i16 FinishSample(i64 acc, bool widen) {
  // Negative sums are negated before the shift so that halves round away from 0 on both sides:
  // 4096 gives 1 and -4096 gives -1. Widened results end in 4 ... 1016, others in -508 ... 507.
  i64 r = acc >= 0 ? (acc + 4096) >> 13 : -((4096 - acc) >> 13);
  r = std::clamp<i64>(r, -128, 127) * 4;
  return static_cast<i16>(widen ? std::clamp<i64>(r, -508, 504) + 512 : std::clamp<i64>(r, -508, 507));
}

// Keeps each phase's taps within coefficient entries 0 ... 63; comparing taps with 64 - at avoids
// a sum that could overflow. inputOffset is not limited here, which is why the walks clamp their
// sample index.
bool TableUsable(const ResampleFilterTable* t) {
  if (!t || t->phases < 1 || t->phases > 11 || t->step < 1 || t->edge < 0 || t->edge > 64) return false;
  for (i32 p = 0; p < t->phases; ++p) {
    const i32 taps = t->tapCount[p], at = t->coefficientOffset[p];
    if (taps < 0 || at < 0 || at > 64 || taps > 64 - at) return false;
  }
  return true;
}

// Output samples of a line: P per group, groups while S * g < n, never more
// than the caller's m.
inline i64 OutputCount(i64 n, i64 m, i64 phases, i64 step) { return std::min(m, phases * ((n + step - 1) / step)); }

}  // namespace

// ---------------------------------------------------------------------------
// Plain kernels (the reference)

i32 CBaseQualityPolyLine::PlainLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* t, bool widen) {
  // Takes the line in three steps: requantise source in place, copy it between repeated end
  // samples, then filter. The argument and buffer checks come before the first write, so a refused
  // call leaves source as it was.
  if (!source || !dest || !TableUsable(t)) return RESAMPLER_NULL_ARGUMENT;
  const i64 n = component == 1 ? inputWidth : inputWidth / 2;
  const i64 m = component == 1 ? outputWidth : outputWidth / 2;
  if (n == 0) return 0;
  const i64 P = t->phases, S = t->step, E = t->edge;
  const i64 extLen = E + n + E + 1;
  if (!extendedLine || extLen * static_cast<i64>(sizeof(i16)) > kExtendedLineBytes) return RESAMPLER_NOT_CONFIGURED;

  // The offset turns unsigned 10-bit input into signed values around 0. As the result goes back
  // into source, a second call on the same line would subtract 512 again.
  const i32 offset = (widen && tenBitInput == 1) ? 512 : 0;
  for (i64 i = 0; i < n; ++i) source[i] = static_cast<i16>(Requantise(source[i] - offset));

  i16* ext = reinterpret_cast<i16*>(extendedLine);
  for (i64 j = 0; j < E; ++j) ext[j] = source[0];
  std::memcpy(ext + E, source, static_cast<std::size_t>(n) * sizeof(i16));
  for (i64 j = E + n; j < extLen; ++j) ext[j] = source[n - 1];

  // Taps that would reach past the extended line read its last sample.
  const i64 count = OutputCount(n, m, P, S);
  // p runs through the phases of group g, and each new group moves the window on by S samples.
  // With 960 samples, 3 phases and step 4 there are 240 groups and 720 outputs, unless the output
  // width is smaller.
  i64 g = 0, p = 0;
  for (i64 i = 0; i < count; ++i) {
    const i32* c = t->coefficients + t->coefficientOffset[p];
    const i64 base = S * g + t->inputOffset[p];
    const i32 taps = t->tapCount[p];
    i64 acc = 0;
    // Here base counts from the start of the extended line, so the edge is already included.
    // PlainWalk works on the bare line and subtracts it.
    if (base >= 0 && base + taps <= extLen) {
      for (i32 k = 0; k < taps; ++k) acc += static_cast<i64>(c[k]) * ext[base + k];
    } else {
      for (i32 k = 0; k < taps; ++k) acc += static_cast<i64>(c[k]) * ext[std::clamp<i64>(base + k, 0, extLen - 1)];
    }
    dest[i] = FinishSample(acc, widen);
    if (++p == P) {
      p = 0;
      ++g;
    }
  }
  return 0;
}

i32 CBaseQualityPolyLine::UpsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32) {
  return PlainLine16(source, dest, component, table, true);
}

i32 CBaseQualityPolyLine::DownsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table,
                                           i32) {
  return PlainLine16(source, dest, component, table, false);
}

// ---------------------------------------------------------------------------
// SSE2 kernels

namespace {

// Built-in coefficients of one filter, each phase padded with zero taps to
// 8 or 16 so that a phase is one or two multiply-adds.
struct QualityKernel {
  // Each row is 32 bytes long, so with the array aligned to 16 both halves of a row suit the
  // aligned loads in Dot.
  alignas(16) i16 coef[4][16];
};

QualityKernel MakeKernel(const ResampleFilterTable& t) {
  QualityKernel k{};
  // The value-initialised struct supplies the zero padding. Coefficients are narrowed to 16 bits
  // because the multiply-add works on 16-bit pairs.
  for (i32 p = 0; p < t.phases && p < 4; ++p) {
    for (i32 j = 0; j < t.tapCount[p] && j < 16; ++j)
      k.coef[p][j] = static_cast<i16>(t.coefficients[t.coefficientOffset[p] + j]);
  }
  return k;
}

// The static kernels are built once, on first use, and only read afterwards. Mode 2 selects the
// 3:2 pair and other modes the 4:3 pair, so callers have to reject unknown modes first.
const QualityKernel& KernelFor(i32 mode, bool widen) {
  static const QualityKernel up43 = MakeKernel(FilterUp4_3), down34 = MakeKernel(FilterDown3_4),
                             up32 = MakeKernel(FilterUp3_2Luma), down23 = MakeKernel(FilterDown2_3Luma);
  if (mode == 2) return widen ? up32 : down23;
  return widen ? up43 : down34;
}

// In place, eight samples at a time: the Requantise above.
void RequantiseSSE2(i16* x, i64 n, i32 offset) {
  const __m128i off = _mm_set1_epi16(static_cast<i16>(offset));
  const __m128i lo = _mm_set1_epi16(-508), hi = _mm_set1_epi16(507), two = _mm_set1_epi16(2);
  i64 i = 0;
  for (; i + 8 <= n; i += 8) {
    // The saturating subtraction stops a very low sample from wrapping to a positive value when
    // 512 is taken off. Saturated or not, the next line clamps it to -508.
    __m128i v = _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), off);
    v = _mm_min_epi16(_mm_max_epi16(v, lo), hi);
    // Halves away from 0: floor((v + 2 - [v < 0]) / 4).
    const __m128i q = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(v, two), _mm_srai_epi16(v, 15)), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), _mm_slli_epi16(q, 2));
  }
  // The last n mod 8 samples use the scalar form, which gives the same values: for -6 the vector
  // formula is (-6 + 2 - 1) >> 2 = -2, so -8 as above.
  for (; i < n; ++i) x[i] = static_cast<i16>(Requantise(x[i] - offset));
}

template <int T>
inline __m128i Dot(const i16* s, const i16* c) {
  __m128i acc = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(c)));
  // For 16 taps the second half is added lane by lane. The four lanes stay partial sums until
  // Reduce4 totals them.
  if constexpr (T == 16)
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(c + 8))));
  return acc;
}

// Horizontal sums of four vectors of 32-bit partial sums, one lane each.
inline __m128i Reduce4(__m128i a, __m128i b, __m128i d, __m128i e) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i de = _mm_add_epi32(_mm_unpacklo_epi32(d, e), _mm_unpackhi_epi32(d, e));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, de), _mm_unpackhi_epi64(ab, de));
}

// Four dot products, one 32-bit lane each.
template <int T>
inline __m128i Dot4(const i16* const* s, const i16* const* c) {
  return Reduce4(Dot<T>(s[0], c[0]), Dot<T>(s[1], c[1]), Dot<T>(s[2], c[2]), Dot<T>(s[3], c[3]));
}

// Symmetric rounding by 2^13 of four sums: floor((acc + 4096 - [acc < 0]) / 2^13).
inline __m128i Round13(__m128i acc) {
  // The arithmetic shift by 31 is -1 for negative sums and 0 otherwise. -4096 thus becomes -1 >>
  // 13 = -1, while -4095 becomes 0, matching FinishSample.
  const __m128i biased = _mm_add_epi32(_mm_add_epi32(acc, _mm_set1_epi32(4096)), _mm_srai_epi32(acc, 31));
  return _mm_srai_epi32(biased, 13);
}

// Shape of a built-in filter (as in its table): phases, step, edge, taps
// per phase after padding, and the phases' input offsets.
struct Shape {
  // Used as a template argument, so steps, offsets and tap counts are compile-time constants in
  // the walk. The coefficients come separately at run time, so a shape must be paired with the
  // kernel of the same filter.
  i32 phases, step, edge, taps;
  i32 offset[4];
};
constexpr Shape kUp43{4, 3, 3, 8, {0, 0, 1, 2}};
constexpr Shape kDown34{3, 4, 7, 16, {0, 1, 2, 0}};
constexpr Shape kUp32{3, 2, 7, 16, {0, 0, 1, 0}};
constexpr Shape kDown23{2, 3, 7, 16, {0, 1, 0, 0}};

// Rounding, the clamps and the store of eight sums.
inline void Finish8(__m128i s0, __m128i s1, i16* dest, i64 batch, bool widen) {
  // The clamps of 4r to -508 ... 504 (widening) or -508 ... 507 fold into
  // r: -127 ... 126, or -127 ... 127 with 508 then lowered to 507.
  const __m128i lo = _mm_set1_epi16(-127), hi = _mm_set1_epi16(widen ? 126 : 127);
  // 0x7FFF makes the minimum a no-op when widening, where r is already held to 126 and 4r to 504.
  const __m128i top = _mm_set1_epi16(widen ? 0x7FFF : 507);
  const __m128i bias = _mm_set1_epi16(widen ? 512 : 0);
  __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(Round13(s0), Round13(s1)), lo), hi);
  v = _mm_add_epi16(_mm_min_epi16(_mm_slli_epi16(v, 2), top), bias);
  if (batch == 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), v);
  } else {
    // A short last batch goes through a local array so that nothing is written past the end of the
    // output line.
    alignas(16) i16 last[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), v);
    std::memcpy(dest, last, static_cast<std::size_t>(batch) * sizeof(i16));
  }
}

// The filter over a line x of n samples; finish(s0, s1, i, batch) takes the
// sums of outputs i ... i + batch - 1 (batch at most 8). Windows inside the line
// are read in place, a whole cycle of lcm(P, 8) outputs at a time; windows
// that reach over either end are gathered with the end samples repeated,
// which is what the extended line holds.
template <Shape K, class Finish>
void FilterSSE2(const i16* x, i64 n, i64 count, const QualityKernel& k, Finish&& finish) {
  constexpr i32 T = K.taps;
  // A cycle starts and ends on phase 0: 8 outputs are 8, 4 or 2 whole groups for 1, 2 or 4 phases,
  // and 24 outputs are 8 groups for 3 phases.
  constexpr i32 kCycle = K.phases == 3 ? 24 : 8;  // lcm(P, 8) for P = 2, 3, 4
  struct Cycle {
    i32 offset[24];
    i32 phase[24];
    i32 minOffset, maxEnd;
  };
  // Computed at compile time. minOffset and maxEnd bound all windows of a cycle, so one pair of
  // comparisons replaces a test per window.
  constexpr Cycle cyc = [] {
    Cycle c{};
    c.minOffset = 1 << 30;
    c.maxEnd = -(1 << 30);
    for (i32 j = 0; j < kCycle; ++j) {
      c.phase[j] = j % K.phases;
      c.offset[j] = K.step * (j / K.phases) + K.offset[j % K.phases];
      c.minOffset = std::min(c.minOffset, c.offset[j]);
      c.maxEnd = std::max(c.maxEnd, c.offset[j] + T);
    }
    return c;
  }();

  alignas(16) i16 edge[8][T];
  const i16* src[8];
  const i16* cf[8];
  i64 i = 0, g = 0;
  i32 p = 0;
  while (i < count) {
    if (p == 0 && i + kCycle <= count) {
      const i64 base = K.step * g - K.edge;
      // maxEnd includes the padded taps, so no load passes x[n - 1] even where its coefficient is
      // 0. In the 4:3 widening filter the first cycle has base -3 and is gathered; the next has
      // base 3 and is read in place if n is at least 16.
      if (base + cyc.minOffset >= 0 && base + cyc.maxEnd <= n) {
        const i16* b = x + base;
        if constexpr (K.phases == 4 && K.step == 3 && K.taps == 8) {
          // Two 4:3 groups: phases 0 and 1 share a window, 2 and 3 start one
          // and two samples later.
          const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.coef[0]));
          const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.coef[1]));
          const __m128i c2 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.coef[2]));
          const __m128i c3 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.coef[3]));
          auto w = [&](i32 at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)); };
          // The eight window offsets are 0, 0, 1, 2, 3, 3, 4, 5, so six loads serve eight dot
          // products.
          const __m128i w0 = w(0), w3 = w(3);
          const __m128i s0 = Reduce4(_mm_madd_epi16(w0, c0), _mm_madd_epi16(w0, c1), _mm_madd_epi16(w(1), c2),
                                     _mm_madd_epi16(w(2), c3));
          const __m128i s1 = Reduce4(_mm_madd_epi16(w3, c0), _mm_madd_epi16(w3, c1), _mm_madd_epi16(w(4), c2),
                                     _mm_madd_epi16(w(5), c3));
          finish(s0, s1, i, 8);
          i += kCycle;
          g += kCycle / K.phases;
          continue;
        }
#pragma GCC unroll 3
        for (i32 c = 0; c < kCycle; c += 8) {
#pragma GCC unroll 8
          for (i32 j = 0; j < 8; ++j) {
            src[j] = b + cyc.offset[c + j];
            cf[j] = k.coef[cyc.phase[c + j]];
          }
          finish(Dot4<T>(src, cf), Dot4<T>(src + 4, cf + 4), i + c, 8);
        }
        i += kCycle;
        g += kCycle / K.phases;
        continue;
      }
    }
    // Reached near the ends of the line and whenever p is not 0. With 3 phases a batch of 8 leaves
    // p at 2, so the walk stays here until the next multiple of 24 outputs.
    const i64 batch = std::min<i64>(8, count - i);
    for (i64 j = 0; j < 8; ++j) {
      // batch is at least 1, so window 0 exists. Its sum is computed again for the unused lanes,
      // and finish stores just the first batch results.
      if (j >= batch) {  // past the last output: any valid window
        src[j] = src[0];
        cf[j] = cf[0];
        continue;
      }
      const i64 start = K.step * g + K.offset[p] - K.edge;
      if (start >= 0 && start + T <= n) {
        src[j] = x + start;
      } else {
        // The clamp needs n of at least 1, which the callers ensure by returning early on an empty
        // line. With edge 7 the first window starts at -7, so its first eight taps all read x[0].
        for (i32 t = 0; t < T; ++t) edge[j][t] = x[std::clamp<i64>(start + t, 0, n - 1)];
        src[j] = edge[j];
      }
      cf[j] = k.coef[p];
      if (++p == K.phases) {
        p = 0;
        ++g;
      }
    }
    finish(Dot4<T>(src, cf), Dot4<T>(src + 4, cf + 4), i, batch);
    i += batch;
  }
}

template <Shape K>
void VectorFilter(const CResampler& r, i16* source, i16* dest, u32 component, const QualityKernel& k, bool widen) {
  // Chroma lines have half the width, rounded down. Any component other than 1 counts as chroma.
  const i64 n = component == 1 ? r.inputWidth : r.inputWidth / 2;
  const i64 m = component == 1 ? r.outputWidth : r.outputWidth / 2;
  if (n == 0) return;
  RequantiseSSE2(source, n, (widen && r.tenBitInput == 1) ? 512 : 0);
  FilterSSE2<K>(source, n, OutputCount(n, m, K.phases, K.step), k,
                [&](__m128i s0, __m128i s1, i64 at, i64 batch) { Finish8(s0, s1, dest + at, batch, widen); });
}

i32 VectorLine16(const CResampler& r, i16* source, i16* dest, u32 component, i32 mode, bool widen) {
  // Unknown modes return 0 with dest untouched, and this test comes before the null checks.
  if (mode < 1 || mode > 3) return 0;
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  const QualityKernel& k = KernelFor(mode, widen);
  if (mode == 2) {
    if (widen)
      VectorFilter<kUp32>(r, source, dest, component, k, true);
    else
      VectorFilter<kDown23>(r, source, dest, component, k, false);
  } else {
    if (widen)
      VectorFilter<kUp43>(r, source, dest, component, k, true);
    else
      VectorFilter<kDown34>(r, source, dest, component, k, false);
  }
  return 0;
}

}  // namespace

i32 COptQualityPolyLine::UpsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable*, i32 mode) {
  return VectorLine16(*this, source, dest, component, mode, true);
}

i32 COptQualityPolyLine::DownsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable*, i32 mode) {
  return VectorLine16(*this, source, dest, component, mode, false);
}

// ---------------------------------------------------------------------------
// Whole regions

namespace {
// Keeps a null base null, so that an absent destination reaches the formatter as null and not as a
// small offset.
inline u8* At(u8* base, i64 offset) { return base ? base + offset : nullptr; }
}  // namespace

// Plane offsets are in 16-bit samples, raster offsets in bytes. The plain and SSE2 classes differ
// in how they treat unset or negative fields, and vectorRules selects between the two sets of
// rules.
i32 CBaseQualityPolyLine::ResampleRegion16(const u8* source, u8* dest, CDCTOutputFormatter* formatter,
                                           const ResampleRegion* region, bool vectorRules) {
  if (!source || !region) return RESAMPLER_NULL_ARGUMENT;
  if (!configured) return RESAMPLER_NOT_CONFIGURED;
  const i64 W = inputWidth, H = height, V = outputWidth;
  // A negative line count is treated as 0. An empty region still has to pass the pointer and
  // set-up checks and then returns 0 without touching a line.
  const i64 first = region->firstLine, last = first + std::max(region->lineCount, 0);
  if (last > first && (first < 0 || last > H)) return RESAMPLER_NULL_ARGUMENT;
  const bool widen = direction == 1;
  if (widen && !formatter) return RESAMPLER_NULL_ARGUMENT;
  if (!widen && !dest) return RESAMPLER_NULL_ARGUMENT;
  if (!upLuma || !upChroma || !downLuma || !downChroma) return RESAMPLER_NOT_CONFIGURED;
  // The SSE2 kernels have no filter for other modes and would leave the
  // lines unwritten.
  if (vectorRules && (mode < 1 || mode > 3)) return RESAMPLER_NOT_CONFIGURED;
  // Widened lines go to wideLine: luma, Cb, Cr (16 bytes apart in the SSE2 class).
  const i64 gap = vectorRules ? 16 : 0;
  const i64 wideBytes = (V + 2 * (V / 2)) * static_cast<i64>(sizeof(i16)) + 2 * gap;
  // For an output width of 1920 the SSE2 class needs (1920 + 2 * 960) * 2 + 2 * 16 = 7712 bytes.
  if (widen && (!wideLine || wideBytes > UsableBytes(wideLineBlock, wideLine, kWideLineBlockBytes)))
    return RESAMPLER_NOT_CONFIGURED;

  destination = region->destination;
  // The kernels requantise their source lines in place.
  i16* planes = reinterpret_cast<i16*>(const_cast<u8*>(source));
  i16* lumaIn = planes;
  i16* cbIn = planes + W * H;
  i16* crIn = cbIn + (W / 2) * H;
  const i32 m = static_cast<i32>(mode);

  // Narrowed lines go to dest as three planes with the same line numbers as the source. Neither
  // the formatter nor the region's destination is used for them.
  if (!widen) {
    i16* out = reinterpret_cast<i16*>(dest);
    for (i64 L = first; L < last; ++L) {
      DownsampleLine16(lumaIn + W * L, out + V * L, 1, downLuma, m);
      DownsampleLine16(cbIn + (W / 2) * L, out + V * H + (V / 2) * L, 3, downChroma, m);
      DownsampleLine16(crIn + (W / 2) * L, out + V * H + (V / 2) * H + (V / 2) * L, 2, downChroma, m);
    }
    return 0;
  }

  // Raster geometry.
  i64 R;
  // A negative row pitch is kept by the plain rules but replaced by the derived one under the SSE2
  // rules.
  if (vectorRules ? rowBytes > 0 : rowBytes != 0) {
    R = rowBytes;
  } else {
    const i64 c = (colorSpace == 4 || colorSpace == 8) ? 2 : 4;
    if (componentType == 1024) {
      // The two forms agree when c is 2: a width of 1920 gives 5120 either way. With c at 4 the
      // SSE2 rules double it to 10240, while the plain ones stay at 5120.
      R = vectorRules ? V * c * 4 / 3 : V * 8 / 3;
    } else {
      const i64 k = (componentType == 1 || componentType == 64) ? 1 : (componentType == 32 ? 4 : 2);
      R = V * c * k;
    }
  }
  // The cast makes values with the top bit set count as not given. A given gap is added to half
  // the raster size and takes precedence over destinationLines.
  const bool gapGiven = static_cast<i32>(fieldGap) > 0;
  i64 F = (H * R) / 2;
  if (gapGiven)
    F += static_cast<i32>(fieldGap);
  else if (vectorRules && destinationLines != 0)
    F = (static_cast<i64>(destinationLines) * R) / 2;

  i64 rowStep = R, fieldStep = 0;
  bool alternate = false;
  i32 field = 0;
  const bool separate = vectorRules ? separateFields == 1 : separateFields != 0;
  // With separateFields 0 the rows of one buffer are either consecutive or, for three of the
  // orders, two pitches apart. Under the SSE2 rules a value other than 0 or 1 leaves rows
  // consecutive.
  if (separateFields == 0) {
    if (bufferFieldOrder == 1 || bufferFieldOrder == 2 || bufferFieldOrder == 64) rowStep = 2 * R;
  } else if (separate) {
    switch (bufferFieldOrder) {
      case 4:
      case 128:
        alternate = true;
        fieldStep = F;
        break;
      case 8:
      case 256:
        alternate = true;
        fieldStep = F;
        field = 1;
        break;
      case 16:
      case 32: alternate = true; break;
      default: break;
    }
  }

  i16* lumaOut = reinterpret_cast<i16*>(wideLine);
  i16* cbOut = reinterpret_cast<i16*>(wideLine + V * 2 + gap);
  i16* crOut = reinterpret_cast<i16*>(wideLine + V * 2 + gap + (V / 2) * 2 + gap);
  // Q is the size of the two-bit data that goes with one field or frame, a quarter of its sample
  // bytes. With 480 lines, a pitch of 1000 and two fields, Q is 60000 and fieldStep 240000, so G,
  // five quarters of fieldStep, is 300000: one field with its two-bit data.
  const i64 Q = ((H >> (alternate ? 1 : 0)) * rowStep) / 4;
  const i64 G = (5 * fieldStep) >> 2;
  for (i64 L = first; L < last; ++L) {
    UpsampleLine16(lumaIn + W * L, lumaOut, 1, upLuma, m);
    UpsampleLine16(crIn + (W / 2) * L, crOut, 2, upChroma, m);
    UpsampleLine16(cbIn + (W / 2) * L, cbOut, 3, upChroma, m);
    const i64 r = alternate ? L >> 1 : L;
    const i64 f = alternate ? field : 0;
    u8* D = At(destination, r * rowStep + f * fieldStep);
    FormatterRowInfo_t rowInfo;
    if (region->twoBitArea && destination) {
      if (vectorRules) {
        rowInfo.twoBitRow = region->twoBitArea + f * G + (r * rowStep) / 4;
        rowInfo.sampleRow = destination + r * rowStep + f * G;
      } else {
        rowInfo.twoBitRow = region->twoBitArea + f * fieldStep + (r * rowStep) / 4;
        rowInfo.sampleRow = D;
      }
    } else {
      // Without an area of its own the two-bit data lies in front of the samples of its field.
      // Field 0 has it at 0 and samples at Q; field 1 has it at fieldStep + Q and samples at
      // fieldStep + 2Q.
      rowInfo.twoBitRow = At(destination, f * fieldStep + (r * rowStep) / 4 + f * Q);
      rowInfo.sampleRow = At(D, Q + f * Q);
    }
    formatter->FormatPlanarLines(reinterpret_cast<const u8*>(lumaOut), reinterpret_cast<const u8*>(cbOut),
                                 reinterpret_cast<const u8*>(crOut), D, 0, 1, &rowInfo);
    if (alternate) field ^= 1;
  }
  return 0;
}

i32 CBaseQualityPolyLine::Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter,
                                   const ResampleRegion* region) {
  return ResampleRegion16(source, dest, formatter, region, false);
}

i32 COptQualityPolyLine::Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter,
                                  const ResampleRegion* region) {
  return ResampleRegion16(source, dest, formatter, region, true);
}

// ---------------------------------------------------------------------------
// 8-bit line filters

namespace {

// The fixed halving and doubling filters as tables (units of 1/2048 and 1/1024).
constexpr ResampleFilterTable kDecimate2x = {1, 2, 3, {0}, {0}, {7}, {8, 160, 503, 706, 503, 160, 8}};
// Both phases sum to 1024, and the decimating row above to 2048, matching the shifts of 10 and 11
// used with them. Output 2g reads samples g - 1 to g + 1 and output 2g + 1 reads g - 1 to g + 2.
constexpr ResampleFilterTable kInterpolate2x = {2, 1, 1, {0, 0}, {0, 3}, {3, 4}, {90, 844, 90, -15, 527, 527, -15}};
// The 1:4 widening filter without its stuffed zeros: output 4g + p from
// samples g - 1 ... g + 2 (the SSE2 class's built-in coefficients).
constexpr ResampleFilterTable kUp4_1Packed = {
    4,
    1,
    1,
    {0, 0, 0, 0},
    {0, 4, 8, 12},
    {4, 4, 4, 4},
    {23, 466, 23, 0, -23, 413, 131, -9, -23, 279, 279, -23, -9, 131, 413, -23}};

// Natural step of each built-in filter, and its shape for the vector walk.
constexpr Shape kFrom10Shape = kUp43;
// The tap counts here are the padded ones: 4 taps become 8 for the 1:4 filter and 7 become 8 for
// halving. Phases, step and edge have to equal those of the matching table, or the two walks would
// read different samples.
constexpr Shape kDown14{1, 4, 7, 16, {0, 0, 0, 0}};
constexpr Shape kUp41{4, 1, 1, 8, {0, 0, 0, 0}};
constexpr Shape kDec2{1, 2, 3, 8, {0, 0, 0, 0}};
constexpr Shape kInt2{2, 1, 1, 8, {0, 0, 0, 0}};

inline i64 LineLength(const CResampler& r, u32 component) { return component == 1 ? r.inputWidth : r.inputWidth / 2; }
inline i64 GroupCount(i64 n, i64 step) { return (n + step - 1) / step; }

// How an 8-bit filter takes its samples and gives its outputs.
enum class Flavour {
  kFrom10,  // work sample 4x - 512; out clamp(r13, -127, 126) + 128
  kTo10,    // work sample clamp(4x - 512, -508, 507); out clamp(r13, -128, 127) + 128
  kBytes    // work sample x; out clamp((acc + half) >> shift, 0, 255)
};

// The difference shows at the low end: byte 0 gives -512 for kFrom10 and -508 for kTo10. Byte 255
// gives 508 and 507.
inline i32 WorkSample(Flavour f, u8 x) {
  const i32 w = 4 * static_cast<i32>(x) - 512;
  if (f == Flavour::kFrom10) return w;
  if (f == Flavour::kTo10) return std::clamp(w, -508, 507);
  return x;
}

inline u8 OutByte(Flavour f, i64 acc, int shift) {
  // Bytes round by a plain shift, so halves go up. The other two flavours round symmetrically by a
  // fixed 13 bits and ignore shift.
  if (f == Flavour::kBytes) return static_cast<u8>(std::clamp<i64>((acc + (i64{1} << (shift - 1))) >> shift, 0, 255));
  const i64 r = acc >= 0 ? (acc + 4096) >> 13 : -((4096 - acc) >> 13);
  return static_cast<u8>(f == Flavour::kFrom10 ? std::clamp<i64>(r, -127, 126) + 128
                                               : std::clamp<i64>(r, -128, 127) + 128);
}

// The reference walk over the edge-extended line; the extended line is read
// through the clamped index, so nothing is materialised and any length works.
void PlainWalk(const ResampleFilterTable& t, const u8* src, i64 n, u8* dest, Flavour f, int shift) {
  if (n <= 0) return;
  // The last group may be partial on the input side but is written in full, so dest needs room for
  // all its phases. Halving 5 samples gives 3 outputs.
  const i64 count = t.phases * GroupCount(n, t.step);
  i64 g = 0;
  i32 p = 0;
  for (i64 i = 0; i < count; ++i) {
    const i32* c = t.coefficients + t.coefficientOffset[p];
    const i64 base = t.step * g + t.inputOffset[p] - t.edge;
    i64 acc = 0;
    for (i32 k = 0; k < t.tapCount[p]; ++k)
      acc += static_cast<i64>(c[k]) * WorkSample(f, src[std::clamp<i64>(base + k, 0, n - 1)]);
    dest[i] = OutByte(f, acc, shift);
    if (++p == t.phases) {
      p = 0;
      ++g;
    }
  }
}

// The 1:4 reference over the stuffed line: E times (0, 0, 0, first), each
// sample followed by three zeros, E + 1 times (last, 0, 0, 0); one group's
// window starts S + 3 bytes after the one before. Past its end the stuffed
// line reads as zeros.
void PlainStuffed(const ResampleFilterTable& t, const u8* src, i64 n, u8* dest) {
  if (n <= 0) return;
  // Each unit of edge takes 7 entries with the first sample at entry 3. For edge 1 the repeated
  // sample is therefore at 3 and the line's own samples follow at 7, 11, 15, all four apart.
  const i64 E = t.edge, lead = 7 * E, body = 4 * n, tail = 4 * (E + 1);
  auto stuffed = [&](i64 j) -> i32 {
    if (j < 0) return 0;
    if (j < lead) return j % 7 == 3 ? src[0] : 0;
    j -= lead;
    if (j < body) return j % 4 == 0 ? src[j / 4] : 0;
    j -= body;
    return j < tail && j % 4 == 0 ? src[n - 1] : 0;
  };
  const i64 count = t.phases * GroupCount(n, t.step);
  i64 g = 0;
  i32 p = 0;
  for (i64 i = 0; i < count; ++i) {
    const i32* c = t.coefficients + t.coefficientOffset[p];
    // A step of 1 moves the window by 4 entries, which is one real sample of the stuffed line.
    const i64 base = (t.step + 3) * g + t.inputOffset[p];
    i64 acc = 0;
    for (i32 k = 0; k < t.tapCount[p]; ++k) acc += static_cast<i64>(c[k]) * stuffed(base + k);
    dest[i] = OutByte(Flavour::kBytes, acc, 9);
    if (++p == t.phases) {
      p = 0;
      ++g;
    }
  }
}

// Vector walk: the work line (16-bit) on the stack, whole blocks of eight
// outputs, a short last block stored lane by lane.
constexpr i64 kVectorLine = 8192;

template <Shape K>
void VectorWalk(const QualityKernel& k, const u8* src, i64 n, u8* dest, Flavour f, int shift) {
  // n must not exceed kVectorLine, which Sse2Filter checks. Entries from n on stay unset, and
  // FilterSSE2 never reads them because its windows are either inside the line or gathered with a
  // clamped index.
  alignas(16) i16 x[kVectorLine];
  for (i64 i = 0; i < n; ++i) x[i] = static_cast<i16>(WorkSample(f, src[i]));
  const __m128i lo = _mm_set1_epi16(f == Flavour::kFrom10 ? -127 : -128);
  const __m128i hi = _mm_set1_epi16(f == Flavour::kFrom10 ? 126 : 127);
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i half = _mm_set1_epi32(f == Flavour::kBytes ? 1 << (shift - 1) : 0);
  const __m128i count = _mm_cvtsi32_si128(shift);
  FilterSSE2<K>(x, n, K.phases * GroupCount(n, K.step), k, [&](__m128i s0, __m128i s1, i64 at, i64 batch) {
    __m128i v;
    if (f == Flavour::kBytes) {
      // The 16-bit pack saturates and the unsigned pack below clamps to 0 ... 255, which together
      // equal the clamp in OutByte.
      v = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(s0, half), count), _mm_sra_epi32(_mm_add_epi32(s1, half), count));
    } else {
      v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(Round13(s0), Round13(s1)), lo), hi);
      v = _mm_add_epi16(v, bias);
    }
    const __m128i bytes = _mm_packus_epi16(v, v);
    if (batch == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + at), bytes);
    } else {
      alignas(16) u8 last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), bytes);
      std::memcpy(dest + at, last, static_cast<std::size_t>(batch));
    }
  });
}

// Tables are recognised by address, so the named constant itself has to be passed. A copy with
// equal contents would fall through to the doubling kernel.
const QualityKernel& BuiltIn(const ResampleFilterTable& t) {
  static const QualityKernel up43 = MakeKernel(FilterUp4_3), down34 = MakeKernel(FilterDown3_4),
                             down14 = MakeKernel(FilterDown1_4), up41 = MakeKernel(kUp4_1Packed),
                             dec2 = MakeKernel(kDecimate2x), int2 = MakeKernel(kInterpolate2x);
  if (&t == &FilterUp4_3) return up43;
  if (&t == &FilterDown3_4) return down34;
  if (&t == &FilterDown1_4) return down14;
  if (&t == &kUp4_1Packed) return up41;
  if (&t == &kDecimate2x) return dec2;
  return int2;
}

// The vector class's body: the built-in filter when the step is its own and
// the line fits the stack, else the same filter through the reference walk.
template <Shape K>
void Sse2Filter(const ResampleFilterTable& builtIn, i32 step, const u8* src, i64 n, u8* dest, Flavour f, int shift) {
  if (n <= 0) return;
  // The step is a compile-time part of the shape, so a caller's different step cannot use the
  // vector walk. Lines longer than the stack buffer also go to PlainWalk, which has no length
  // limit.
  if (step == K.step && n <= kVectorLine) {
    VectorWalk<K>(BuiltIn(builtIn), src, n, dest, f, shift);
    return;
  }
  ResampleFilterTable t = builtIn;
  t.step = step;
  PlainWalk(t, src, n, dest, f, shift);
}

}  // namespace

// The plain byte filters take everything from the caller's table and ignore mode. The output count
// follows from the input length alone and is not cut to outputWidth, so dest must hold phases
// outputs for each started group.
i32 CBaseQualityPolyLine::FilterLine8From10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table,
                                            i32) {
  if (!source || !dest || !TableUsable(table)) return RESAMPLER_NULL_ARGUMENT;
  PlainWalk(*table, source, LineLength(*this, component), dest, Flavour::kFrom10, 13);
  return 0;
}
i32 CBaseQualityPolyLine::FilterLine8To10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table,
                                          i32) {
  if (!source || !dest || !TableUsable(table)) return RESAMPLER_NULL_ARGUMENT;
  PlainWalk(*table, source, LineLength(*this, component), dest, Flavour::kTo10, 13);
  return 0;
}
i32 CBaseQualityPolyLine::FilterLine8(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) {
  if (!source || !dest || !TableUsable(table)) return RESAMPLER_NULL_ARGUMENT;
  PlainWalk(*table, source, LineLength(*this, component), dest, Flavour::kBytes, 11);
  return 0;
}
// The table's offsets are meant for the zero-stuffed line, so this one goes through PlainStuffed
// and not PlainWalk.
i32 CBaseQualityPolyLine::FilterLine8Q9(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) {
  if (!source || !dest || !TableUsable(table)) return RESAMPLER_NULL_ARGUMENT;
  PlainStuffed(*table, source, LineLength(*this, component), dest);
  return 0;
}
i32 CBaseQualityPolyLine::DecimateLine2x(const u8* source, u8* dest, u32 component) {
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  PlainWalk(kDecimate2x, source, LineLength(*this, component), dest, Flavour::kBytes, 11);
  return 0;
}
i32 CBaseQualityPolyLine::InterpolateLine2x(const u8* source, u8* dest, u32 component) {
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  PlainWalk(kInterpolate2x, source, LineLength(*this, component), dest, Flavour::kBytes, 10);
  return 0;
}

i32 COptQualityPolyLine::FilterLine8From10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table,
                                           i32 mode) {
  // Mode 2 has no vector form here and uses the caller's table through the plain walk. Modes 1 and
  // 3 ignore the table, which may then be null, and other modes are refused before the pointers
  // are looked at.
  if (mode == 2) return CBaseQualityPolyLine::FilterLine8From10(source, dest, component, table, mode);
  if (mode != 1 && mode != 3) return RESAMPLER_NOT_CONFIGURED;
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  Sse2Filter<kFrom10Shape>(FilterUp4_3, kFrom10Shape.step, source, LineLength(*this, component), dest, Flavour::kFrom10,
                           13);
  return 0;
}
i32 COptQualityPolyLine::FilterLine8To10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table,
                                         i32 mode) {
  if (mode == 2) return CBaseQualityPolyLine::FilterLine8To10(source, dest, component, table, mode);
  if (mode != 1 && mode != 3) return RESAMPLER_NOT_CONFIGURED;
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  Sse2Filter<kDown34>(FilterDown3_4, kDown34.step, source, LineLength(*this, component), dest, Flavour::kTo10, 13);
  return 0;
}
// Only the step is taken from the table; the coefficients are the built-in ones. A table step of 4
// runs the vector walk, another step the same coefficients in PlainWalk.
i32 COptQualityPolyLine::FilterLine8(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) {
  if (!source || !dest || !table || table->step < 1) return RESAMPLER_NULL_ARGUMENT;
  Sse2Filter<kDown14>(FilterDown1_4, table->step, source, LineLength(*this, component), dest, Flavour::kBytes, 11);
  return 0;
}
// Works on the packed 1:4 coefficients, so it reads the samples directly and needs no stuffed
// line.
i32 COptQualityPolyLine::FilterLine8Q9(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) {
  if (!source || !dest || !table || table->step < 1) return RESAMPLER_NULL_ARGUMENT;
  Sse2Filter<kUp41>(kUp4_1Packed, table->step, source, LineLength(*this, component), dest, Flavour::kBytes, 9);
  return 0;
}
i32 COptQualityPolyLine::DecimateLine2x(const u8* source, u8* dest, u32 component) {
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  Sse2Filter<kDec2>(kDecimate2x, kDec2.step, source, LineLength(*this, component), dest, Flavour::kBytes, 11);
  return 0;
}
// The same coefficients and shift as the plain class, so the class chosen changes the speed and
// not the filter.
i32 COptQualityPolyLine::InterpolateLine2x(const u8* source, u8* dest, u32 component) {
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  Sse2Filter<kInt2>(kInterpolate2x, kInt2.step, source, LineLength(*this, component), dest, Flavour::kBytes, 10);
  return 0;
}
