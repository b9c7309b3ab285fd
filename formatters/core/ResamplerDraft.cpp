/*
 * Resamples 8-bit sample lines with short filters, once as a general phase-accumulator filter in
 * plain C++ and once with fixed SSE2 kernels. Resample checks the region and the set-up, then
 * filters each line's luma, Cb and Cr out of the planar source into the object's line buffers and
 * hands those to the formatter with the raster row. In the plain class the delay line,
 * accumulator, counts and pointers are set up afresh for a line and carried from one FilterLine
 * call to the next. The SSE2 class picks sizes and coefficients by mode and factor instead.
 * ResampleLine1440 stands apart: it needs no configuration and writes straight to dest.
 */
#include "formatters/core/ResamplerDraft.h"

#include <emmintrin.h>

#include <algorithm>

#include "formatters/core/DCTOutputFormatter.h"

namespace {

// The two phases of the fixed 2:3 kernel, four taps each, in the FilterLine
// row layout (newest sample first).
constexpr i16 kLine1440Rows[2 * 4] = {51, 1499, 498, 0, 498, 1499, 51, 0};
// Both rows above hold non-negative taps that sum to 2048, so a flat line keeps its value: the
// SSE2 form gives (100 * 2048 + 1024) >> 11 = 100 for samples of 100.
constexpr u32 kLine1440Taps = 4;
constexpr u32 kResampleDelayEntries = 8;

inline u8 ClampByte(i32 v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Output counts of one Resample line, found from the accumulator alone (the
// same steps as FilterLine, in closed form per call), so that a line the
// buffers cannot hold is refused before anything is written.
struct CountState {
  // count is the full line length and remaining what is still to enter. remaining drops below 0
  // while the last sample is being repeated at the end of the line.
  i64 acc, remaining, count, produced;
};

// One FilterLine call without samples. With phases 2, step 3 and acc 4 there are (4 - 2) / 2 + 1 =
// 2 shifts, acc becomes 0, then (2 - 0 + 2) / 3 = 1 output leaves acc at 3.
void CountCall(CountState& s, i64 phases, i64 step, i64 taps) {
  if (s.acc >= phases) {
    const i64 shifts = (s.acc - phases) / phases + 1;
    s.acc -= shifts * phases;
    s.remaining -= shifts;
  }
  const i64 w = s.count - s.remaining - 1;
  const i64 outputs = (phases - s.acc + step - 1) / step;
  s.acc += outputs * step;
  // Outputs made before taps / 2 samples have entered are computed but not stored, as in
  // FilterLineRows, so they must not be counted either.
  if (w >= taps / 2 - 1) s.produced += outputs;
}

// Repeats the call pattern of Resample: one chroma call to at most two luma calls, and one more
// chroma call when phases > step. A change to either loop has to be made in both, or the buffer
// check no longer matches what is written.
void CountResampleLine(i64 width, i64 phases, i64 step, i64 taps, i64* luma, i64* chroma) {
  CountState y{phases + phases / 2, width, width, 0};
  CountState c{phases + phases / 2, width / 2, width / 2, 0};
  if (width + taps / 2 - 1 > 0) {
    do {
      CountCall(c, phases, step, taps);
      CountCall(y, phases, step, taps);
      if (y.remaining + taps / 2 - 1 > 0) CountCall(y, phases, step, taps);
    } while (y.remaining + taps / 2 - 1 > 0);
  }
  if (phases > step) CountCall(c, phases, step, taps);
  *luma = y.produced;
  *chroma = c.produced;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain class

i32 CBaseDraftPolyLine::ShiftInSamples(i16* delayLine, i32 tapCount, i32 phases, i32* phaseAccumulator, i32* remaining,
                                       const u8** source, i32 stride) {
  const u8* s = *source;
  while (*phaseAccumulator >= phases) {
    *phaseAccumulator -= phases;
    // Runs from the oldest slot down so that each value is copied before it is overwritten.
    for (i32 i = tapCount - 1; i >= 1; --i) delayLine[i] = delayLine[i - 1];
    if (tapCount > 0) delayLine[0] = static_cast<i16>(*s);
    *remaining -= 1;
    // remaining is lowered first, so the step is skipped once the last sample has been taken and
    // the pointer never leaves the line.
    if (*remaining > 0) s += stride;
  }
  *source = s;
  return 0;
}

// One call first shifts in the samples that are due, then gives outputs until the accumulator
// reaches phases again. The accumulator is thus both the row index and the input position, and its
// leftover tells the next call how many samples to shift.
void CBaseDraftPolyLine::FilterLineRows(i16* delayLine, u32 tapCount, i32 phases, i32 step, i32* phaseAccumulator,
                                        i32* remaining, i32 count, const u8** source, u8** dest, i32 inStride,
                                        i32 outStride, const i16* taps, i32 gain, u32* produced) {
  ShiftInSamples(delayLine, static_cast<i32>(tapCount), phases, phaseAccumulator, remaining, source, inStride);
  const i32 shiftedLessOne = count - *remaining - 1;
  const i32 warmUp = static_cast<i32>(tapCount / 2) - 1;
  u8* d = *dest;
  while (*phaseAccumulator < phases) {
    const i16* row = taps + static_cast<i64>(*phaseAccumulator) * tapCount;
    // Wide enough that no row length or tap value can overflow it.
    i64 sum = 0;
    for (u32 i = 0; i < tapCount; ++i) sum += static_cast<i32>(row[i]) * delayLine[i];
    // Rounds by adding half the gain. The clamp to -1 ... 256 below keeps an out-of-range value
    // out of range through the cast to 32 bits, so ClampByte still sees which side it was on.
    const i64 value = (sum + gain / 2) / gain;
    if (shiftedLessOne >= warmUp) {
      *d = ClampByte(static_cast<i32>(std::clamp<i64>(value, -1, 256)));
      d += outStride;
      *produced += 1;
    }
    *phaseAccumulator += step;
  }
  *dest = d;
}

i32 CBaseDraftPolyLine::FilterLine(i16* delayLine, i32 phases, i32 step, i32* phaseAccumulator, i32* remaining,
                                   i32 count, const u8** source, u8** dest, i32 stride, const i16* taps, i32 gain,
                                   u32* produced) {
  // A zero gain would divide by zero; phases or step below 1 never end.
  if (gain == 0 || phases < 1 || step < 1) return RESAMPLER_NULL_ARGUMENT;
  // The one stride serves input and output alike, and the row length comes from draftTaps, so taps
  // must hold phases rows of that many entries.
  FilterLineRows(delayLine, draftTaps, phases, step, phaseAccumulator, remaining, count, source, dest, stride, stride,
                 taps, gain, produced);
  return 0;
}

i32 CBaseDraftPolyLine::ResampleLine1440(const u8* source, u8* dest, u32 component, u64, u64) {
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  const i32 n = component == 1 ? 1440 : 720;
  const i32 inStride = component == 1 ? 1 : 2;
  constexpr i32 phases = 2, step = 3;
  i16 delay[kLine1440Taps];
  for (i16& e : delay) e = source[0];
  // The first call takes one sample and its output is dropped as warm-up, leaving acc at 4. The
  // second takes two, giving 498 * s0 + 1499 * s1 + 51 * s2, and the third takes one, giving 51 *
  // s1 + 1499 * s2 + 498 * s3.
  i32 acc = phases + phases / 2, remaining = n;
  u32 produced = 0;
  const u8* s = source;
  u8* d = dest;
  // Runs until the last sample has entered once more. For 1440 samples that is 1441 shifts and 960
  // outputs, the last of which needs the repeated sample.
  while (remaining + static_cast<i32>(kLine1440Taps / 2) - 1 > 0) {
    FilterLineRows(delay, kLine1440Taps, phases, step, &acc, &remaining, n, &s, &d, inStride, 1, kLine1440Rows,
                   kDraftGain, &produced);
  }
  return 0;
}

// A width of 960 with colorSpace 4 and componentType 1 gives 960 * 2 * 1 = 1920 bytes.
i64 CBaseDraftPolyLine::DraftRowBytes() const {
  if (rowBytes > 0) return rowBytes;
  const i64 perSample = (colorSpace == 4 || colorSpace == 8) ? 2 : 4;
  const i64 size = (componentType == 1 || componentType == 64) ? 1 : 2;
  return static_cast<i64>(outputWidth) * perSample * size;
}

i32 CBaseDraftPolyLine::CheckRegion(const u8* source, const CDCTOutputFormatter* formatter,
                                    const ResampleRegion* region) const {
  if (!source || !formatter || !region) return RESAMPLER_NULL_ARGUMENT;
  if (!configured) return RESAMPLER_NOT_CONFIGURED;
  // An empty or negative line count passes, and the callers' loops then do nothing. The sum is
  // taken in 64 bits so that a large firstLine cannot wrap past the height test.
  if (region->lineCount > 0 &&
      (region->firstLine < 0 || static_cast<i64>(region->firstLine) + region->lineCount > height))
    return RESAMPLER_NULL_ARGUMENT;
  return 0;
}

i32 CBaseDraftPolyLine::Resample(const u8* source, u8*, CDCTOutputFormatter* formatter, const ResampleRegion* region) {
  if (const i32 rc = CheckRegion(source, formatter, region)) return rc;
  const i64 taps = draftTaps;
  const i64 phases = draftPhases, step = draftStep;
  // Eight taps is the size of the local delay lines. The bound of 0xFFFF keeps the 32-bit
  // accumulator arithmetic, which starts at one and a half times phases, far from overflow.
  if (!draftTable || draftGain == 0 || taps > static_cast<i64>(kResampleDelayEntries) || phases < 1 ||
      phases > 0xFFFF || step < 1 || step > 0xFFFF || inputWidth < 2 || !lumaLine || !cbLine || !crLine)
    return RESAMPLER_NOT_CONFIGURED;
  i64 lumaOut = 0, chromaOut = 0;
  CountResampleLine(inputWidth, phases, step, taps, &lumaOut, &chromaOut);
  if (lumaOut > UsableBytes(lumaLineBlock, lumaLine, kLumaLineBlockBytes) ||
      chromaOut > UsableBytes(cbLineBlock, cbLine, kChromaLineBlockBytes) ||
      chromaOut > UsableBytes(crLineBlock, crLine, kChromaLineBlockBytes))
    return RESAMPLER_NOT_CONFIGURED;

  destination = region->destination;
  const i64 R = DraftRowBytes();
  const i64 W = inputWidth, H = height;
  const i32 P = static_cast<i32>(phases), M = static_cast<i32>(step), T2 = static_cast<i32>(taps / 2);
  for (i64 l = region->firstLine; l < static_cast<i64>(region->firstLine) + region->lineCount; ++l) {
    struct Line {
      i16 delay[kResampleDelayEntries];
      i32 acc, remaining, count;
      const u8* src;
      u8* dst;
      u32 produced;
    };
    // Filling the delay line with the first sample repeats the left edge. An accumulator of P + P
    // / 2 makes the first call take exactly one sample and start at row P / 2.
    auto setUp = [&](Line& s, const u8* src, i32 count, u8* dst) {
      for (i16& e : s.delay) e = src[0];
      s.acc = P + P / 2;
      s.remaining = s.count = count;
      s.src = src;
      s.dst = dst;
      s.produced = 0;
    };
    // The result can be ignored because gain, phases and step were checked before the loop.
    auto run = [&](Line& s) {
      FilterLine(s.delay, P, M, &s.acc, &s.remaining, s.count, &s.src, &s.dst, 1, draftTable, draftGain, &s.produced);
    };
    Line y, cb, cr;
    setUp(y, source + l * W, static_cast<i32>(W), lumaLine);
    setUp(cb, source + W * H + (W / 2) * l, static_cast<i32>(W / 2), cbLine);
    setUp(cr, source + W * H + (H / 2) * W + (W / 2) * l, static_cast<i32>(W / 2), crLine);
    if (static_cast<i32>(W) + T2 - 1 > 0) {
      do {
        run(cb);
        run(y);
        run(cr);
        if (y.remaining + T2 - 1 > 0) run(y);
      } while (y.remaining + T2 - 1 > 0);
    }
    // Chroma has half the samples but the same warm-up, so the loop can end one call early for it.
    // With phases 4, step 3, 8 taps and 360 luma samples, luma takes 363 calls and chroma 182,
    // while its 180 samples need 183 calls to give 240 outputs.
    if (P > M) {
      run(cb);
      run(cr);
    }
    u8* d = destination ? destination + l * R : nullptr;
    formatter->FormatPlanarLines(lumaLine, cbLine, crLine, d, static_cast<u32>(l), 1, nullptr);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// SSE2 class

namespace {

// Sums of four 8-tap dot products of 16-bit samples: one 32-bit lane each.
inline __m128i Dot8x4(const i16* a, const i16* b, const i16* c, const i16* d, __m128i ca, __m128i cb, __m128i cc,
                      __m128i cd) {
  // Each multiply-add leaves four partial sums. SSE2 has no horizontal add, so two rounds of
  // interleave and add transpose the partial sums and total them, leaving the result for a in lane
  // 0 and for d in lane 3.
  const __m128i pa = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), ca);
  const __m128i pb = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), cb);
  const __m128i pc = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), cc);
  const __m128i pd = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), cd);
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(pa, pb), _mm_unpackhi_epi32(pa, pb));
  const __m128i cd2 = _mm_add_epi32(_mm_unpacklo_epi32(pc, pd), _mm_unpackhi_epi32(pc, pd));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd2), _mm_unpackhi_epi64(ab, cd2));
}

// Pairwise sums of adjacent 32-bit lanes of a and b: (a0+a1, a2+a3, b0+b1, b2+b3).
inline __m128i PairSums(__m128i a, __m128i b) {
  const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// One block of the 2:3 kernel: 24 input samples (and the first of the next
// block) as 16-bit values in v[0..3] = samples 0..7, 6..13, 12..19, 18..25,
// giving 16 output bytes.
inline __m128i Line1440Block(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
  // Each window pair holds samples 3g..3g+3 and 3g+3..3g+6 of two groups.
  const __m128i even = _mm_setr_epi16(498, 1499, 51, 0, 498, 1499, 51, 0);
  const __m128i odd = _mm_setr_epi16(0, 51, 1499, 498, 0, 51, 1499, 498);
  const __m128i round = _mm_set1_epi32(1024);
  __m128i w[4] = {v0, v1, v2, v3};
  __m128i e[4], o[4];
  for (int i = 0; i < 4; ++i) {
    // Shifting by 6 bytes drops three samples, so v0 becomes samples 0..3 followed by 3..6, the
    // windows of groups 0 and 1.
    const __m128i pair = _mm_unpacklo_epi64(w[i], _mm_srli_si128(w[i], 6));
    e[i] = _mm_madd_epi16(pair, even);
    o[i] = _mm_madd_epi16(pair, odd);
  }
  const __m128i e03 = PairSums(e[0], e[1]), o03 = PairSums(o[0], o[1]);
  const __m128i e47 = PairSums(e[2], e[3]), o47 = PairSums(o[2], o[3]);
  // Interleaving puts the even and odd output of each group side by side, which is the order they
  // have in the line.
  auto out = [&](__m128i ev, __m128i od) {
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi32(ev, od), round), 11);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi32(ev, od), round), 11);
    return _mm_packs_epi32(lo, hi);
  };
  return _mm_packus_epi16(out(e03, o03), out(e47, o47));
}

}  // namespace

i32 COptiDraftPolyLine::ResampleLine1440(const u8* source, u8* dest, u32 component, u64, u64) {
  if (!source || !dest) return RESAMPLER_NULL_ARGUMENT;
  const bool luma = component == 1;
  const i32 n = luma ? 1440 : 720;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  // A block reads samples b .. b + 25 (chroma: bytes 2b .. 2b + 51 of the
  // row, the last even one 2b + 50); blocks nearer the end go through a
  // copy with the last sample repeated, so nothing past the line is read.
  const i32 lastDirect = luma ? n - 26 : n - 27;
  for (i32 b = 0; b < n; b += 24) {
    __m128i v[4];
    // With 24 samples to a block this sends just the final block through the copy: 1416 > 1414 for
    // luma and 696 > 693 for chroma. The tighter chroma limit also holds when source points at the
    // second byte of a pair.
    if (b <= lastDirect) {
      for (int i = 0; i < 4; ++i) {
        if (luma) {
          v[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + b + 6 * i)), zero);
        } else {
          v[i] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * (b + 6 * i))), lowBytes);
        }
      }
    } else {
      alignas(16) i16 tail[32];
      for (i32 i = 0; i < 32; ++i) tail[i] = source[static_cast<i64>(std::min(b + i, n - 1)) * (luma ? 1 : 2)];
      for (int i = 0; i < 4; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + 6 * i));
    }
    // 24 samples become 16 bytes, so block start b maps to output b / 3 * 2. Both line lengths are
    // multiples of 24, so the last store ends exactly at 960 or 480.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + (b / 3) * 2), Line1440Block(v[0], v[1], v[2], v[3]));
  }
  return 0;
}

namespace {

// Built-in draft filter of the SSE2 Resample: output P*g + p is the 7-tap
// sum over e[S*g + start[p] .. + 6] with row rows[p], where e is the line
// clamped to its ends.
struct DraftKernel {
  i32 phases, step;
  i32 start[4];
  const i16* rows[4];
};

constexpr i32 kExtLead = 4;  // clamped samples in front of the line copy

void DraftFilterSSE2(const u8* line, i32 n, u8* out, i32 outCount, const DraftKernel& k) {
  // e[j] lives at ext[j + kExtLead]; each window starts one sample early
  // under a leading zero coefficient.
  alignas(16) i16 ext[720 + 2 * kExtLead + 16];
  // The longest line, 720 samples, fills 736 entries. Its last window starts at entry 719 and ends
  // at 726, so the eight-sample loads stay inside what was filled.
  const i32 extLen = n + 2 * kExtLead + 8;
  for (i32 j = 0; j < extLen; ++j) ext[j] = line[std::clamp(j - kExtLead, 0, n - 1)];
  __m128i coef[4];
  for (i32 p = 0; p < k.phases; ++p) {
    const i16* r = k.rows[p];
    coef[p] = _mm_setr_epi16(0, r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
  }
  const __m128i round = _mm_set1_epi32(1024);
  const i16* ptr[8];
  __m128i cf[8];
  i32 g = 0, p = 0;
  for (i32 i = 0; i < outCount; i += 8) {
    // g and p carry over between blocks because eight outputs are not a whole number of groups
    // when there are three phases. In the 4:3 filter output 5 has g = 1 and p = 1 and reads
    // samples 3 - 2 = 1 to 7.
    for (i32 j = 0; j < 8; ++j) {
      ptr[j] = ext + k.step * g + k.start[p] + kExtLead - 1;
      cf[j] = coef[p];
      if (++p == k.phases) {
        p = 0;
        ++g;
      }
    }
    const __m128i lo =
        _mm_srai_epi32(_mm_add_epi32(Dot8x4(ptr[0], ptr[1], ptr[2], ptr[3], cf[0], cf[1], cf[2], cf[3]), round), 11);
    const __m128i hi =
        _mm_srai_epi32(_mm_add_epi32(Dot8x4(ptr[4], ptr[5], ptr[6], ptr[7], cf[4], cf[5], cf[6], cf[7]), round), 11);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
}

}  // namespace

i32 COptiDraftPolyLine::Resample(const u8* source, u8*, CDCTOutputFormatter* formatter, const ResampleRegion* region) {
  if (const i32 rc = CheckRegion(source, formatter, region)) return rc;
  const bool fourThirds = mode == 1 || mode == 3;
  const bool half = factor == 2;
  // The pairs are 720 or 360 in for 4:3 and 640 or 320 in for 3:2, giving 960 or 480 out. Halved
  // for chroma, the output counts are still multiples of 8, which DraftFilterSSE2 needs as it
  // stores whole blocks.
  const i32 nLuma = fourThirds ? (half ? 720 : 360) : (half ? 640 : 320);
  const i32 outLuma = half ? 960 : 480;
  if (static_cast<i64>(inputWidth) < nLuma || !lumaLine || !cbLine || !crLine) return RESAMPLER_NOT_CONFIGURED;

  // 4:3 uses DraftRows4 rows (p + 1) mod 4 from 3g + (-3, -2, -1, -1);
  // 3:2 uses DraftRows3 rows (p + 2) mod 3 from 2g + (-3, -3, -2).
  DraftKernel k{};
  if (fourThirds) {
    k = {4, 3, {-3, -2, -1, -1}, {DraftRows4 + 8, DraftRows4 + 16, DraftRows4 + 24, DraftRows4}};
  } else {
    k = {3, 2, {-3, -3, -2, 0}, {DraftRows3 + 16, DraftRows3, DraftRows3 + 8, nullptr}};
  }

  destination = region->destination;
  const i64 R = DraftRowBytes();
  const i64 W = inputWidth, H = height;
  for (i64 l = region->firstLine; l < static_cast<i64>(region->firstLine) + region->lineCount; ++l) {
    // Lines are found by inputWidth, not by the fixed length, so samples beyond nLuma are skipped
    // and not taken for the next line.
    DraftFilterSSE2(source + l * W, nLuma, lumaLine, outLuma, k);
    DraftFilterSSE2(source + W * H + (W / 2) * l, nLuma / 2, cbLine, outLuma / 2, k);
    DraftFilterSSE2(source + W * H + (H / 2) * W + (W / 2) * l, nLuma / 2, crLine, outLuma / 2, k);
    u8* d = destination ? destination + l * R : nullptr;
    formatter->FormatPlanarLines(lumaLine, cbLine, crLine, d, static_cast<u32>(l), 1, nullptr);
  }
  return 0;
}
