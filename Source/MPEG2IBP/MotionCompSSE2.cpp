// SSE2 motion-compensation primitives: two 16-byte rows per step, unaligned
// loads and stores, the source prefetched 128 bytes ahead of both rows.
// Every case gives the plain primitive's bytes: _mm_avg_epu8 is (a+b+1)>>1,
// and the both-half case sums in 16-bit lanes before (sum+2)>>2.
#include <emmintrin.h>

#include <cstddef>

#include "MotionComp.h"

namespace {

// Forms motion-compensated predictions for luma and chroma by two routes that share the helpers
// below. PredictSSE2 writes rows of exactly 16 bytes and has its step, averaging and half-sample
// case fixed at compile time, while GenericSSE2 takes the same choices at run time for any width.
// The step is the distance to the horizontal neighbour: 1 byte for luma, 2 for chroma. In the
// averaging forms the destination is also an input, so an earlier prediction must already be
// there. Nothing is kept between calls.
inline __m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One output row before averaging with the destination, for the cases
// without vertical interpolation.
template <int Step, bool HalfX>
inline __m128i RowH(const u8* p) {
  // The half-sample case reads 16 + Step source bytes, so the row must be readable that far. Bytes
  // 10 and 13 give (10 + 13 + 1) >> 1 = 12.
  if constexpr (HalfX)
    return _mm_avg_epu8(Load(p), Load(p + Step));
  else
    return Load(p);
}

// a + b of one source row in two 16-bit halves.
template <int Step>
inline void SumH(const u8* p, __m128i& lo, __m128i& hi) {
  // Two bytes can sum to 510, so they are widened with zeros first. lo receives bytes 0 to 7 and
  // hi bytes 8 to 15, the order in which Quarter packs them again.
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = Load(p), b = Load(p + Step);
  lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
}

// Adds two row sums and rounds once. Averaging twice with _mm_avg_epu8 would round up twice:
// samples 0, 1, 0, 0 give (1 + 2) >> 2 = 0 here, but 1 that way. The largest result is (1020 + 2)
// >> 2 = 255, so the saturating pack never clips.
inline __m128i Quarter(__m128i lo0, __m128i hi0, __m128i lo1, __m128i hi1) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
  const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2);
  return _mm_packus_epi16(lo, hi);
}

template <bool Average>
inline void Store(u8* p, __m128i v) {
  // Blends with the bytes already at p, rounding halves up.
  if constexpr (Average) v = _mm_avg_epu8(v, Load(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// A prefetch is only a hint and does not fault, so the address may lie past the end of the plane.
inline void Prefetch(const u8* p, std::ptrdiff_t stride) {
  _mm_prefetch(reinterpret_cast<const char*>(p + 128), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(p + stride + 128), _MM_HINT_T0);
}

template <int Step, bool Average, bool HalfX, bool HalfY>
void PredictSSE2(const u8* src, u8* dst, i32 rows, i32 stride) {
  // The vertical cases load their first row before the loop, so an empty block has to leave here.
  if (rows < 1) return;
  // Widened once, so that 2 * s and the pointer steps are computed at pointer width.
  const std::ptrdiff_t s = stride;
  i32 r = 0;
  if constexpr (HalfX && HalfY) {
    __m128i lo0, hi0, lo1, hi1, lo2, hi2;
    // The sums of the upper row are carried from step to step. A block of n rows therefore reads n
    // + 1 source rows.
    SumH<Step>(src, lo0, hi0);
    for (; r + 2 <= rows; r += 2) {
      Prefetch(src + s, s);
      SumH<Step>(src + s, lo1, hi1);
      SumH<Step>(src + 2 * s, lo2, hi2);
      Store<Average>(dst, Quarter(lo0, hi0, lo1, hi1));
      Store<Average>(dst + s, Quarter(lo1, hi1, lo2, hi2));
      // The lowest row of this pair is the top row of the next one, so no row is loaded or summed
      // twice.
      lo0 = lo2;
      hi0 = hi2;
      src += 2 * s;
      dst += 2 * s;
    }
    // An odd row count leaves one row: with rows = 5 the loop writes rows 0 to 3 and this writes
    // row 4.
    if (r < rows) {
      SumH<Step>(src + s, lo1, hi1);
      Store<Average>(dst, Quarter(lo0, hi0, lo1, hi1));
    }
  } else if constexpr (HalfY) {
    // Same carrying scheme as above, but whole bytes suffice because only two samples are
    // averaged.
    __m128i r0 = Load(src);
    for (; r + 2 <= rows; r += 2) {
      Prefetch(src + s, s);
      const __m128i r1 = Load(src + s), r2 = Load(src + 2 * s);
      Store<Average>(dst, _mm_avg_epu8(r0, r1));
      Store<Average>(dst + s, _mm_avg_epu8(r1, r2));
      r0 = r2;
      src += 2 * s;
      dst += 2 * s;
    }
    if (r < rows) Store<Average>(dst, _mm_avg_epu8(r0, Load(src + s)));
  } else {
    for (; r + 2 <= rows; r += 2) {
      Prefetch(src, s);
      const __m128i o0 = RowH<Step, HalfX>(src), o1 = RowH<Step, HalfX>(src + s);
      Store<Average>(dst, o0);
      Store<Average>(dst + s, o1);
      src += 2 * s;
      dst += 2 * s;
    }
    if (r < rows) Store<Average>(dst, RowH<Step, HalfX>(src));
  }
}

// 16 output bytes of one generic row at p (source a, the row below c).
inline __m128i GenericVector(const u8* a, const u8* c, int step, bool hx, bool hy) {
  // Chooses the case at run time. The row below is loaded only when hy is set, so without vertical
  // interpolation c may point past the last readable row.
  if (hx && hy) {
    __m128i lo0, hi0, lo1, hi1;
    const __m128i zero = _mm_setzero_si128();
    const __m128i a0 = Load(a), b0 = Load(a + step), c0 = Load(c), d0 = Load(c + step);
    lo0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
    hi0 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
    lo1 = _mm_add_epi16(_mm_unpacklo_epi8(c0, zero), _mm_unpacklo_epi8(d0, zero));
    hi1 = _mm_add_epi16(_mm_unpackhi_epi8(c0, zero), _mm_unpackhi_epi8(d0, zero));
    return Quarter(lo0, hi0, lo1, hi1);
  }
  if (hx) return _mm_avg_epu8(Load(a), Load(a + step));
  if (hy) return _mm_avg_epu8(Load(a), Load(c));
  return Load(a);
}

void GenericSSE2(const u8* source, u8* destination, i32 width, i32 height, int step, i32 halfX, i32 halfY,
                 i32 sourceStride, i32 destinationStride, i32 average) {
  const bool hx = halfX != 0, hy = halfY != 0, avg = average != 0;
  for (i32 row = 0; row < height; ++row) {
    // The cast comes before the multiplication, so the offset cannot overflow 32 bits.
    const u8* a = source + static_cast<std::ptrdiff_t>(row) * sourceStride;
    const u8* c = a + sourceStride;
    u8* p = destination + static_cast<std::ptrdiff_t>(row) * destinationStride;
    i32 i = 0;
    // A width of 24 takes one vector and then 8 single bytes, so nothing is written beyond the
    // width.
    for (; i + 16 <= width; i += 16) {
      const __m128i v = GenericVector(a + i, c + i, step, hx, hy);
      if (avg)
        Store<true>(p + i, v);
      else
        Store<false>(p + i, v);
    }
    for (; i < width; ++i) {  // the rest of a width that is not a multiple of 16
      u32 v;
      if (hx && hy)
        v = (a[i] + a[i + step] + c[i] + c[i + step] + 2u) >> 2;
      else if (hx)
        v = (a[i] + a[i + step] + 1u) >> 1;
      else if (hy)
        v = (a[i] + c[i] + 1u) >> 1;
      else
        v = a[i];
      // Rounds up like _mm_avg_epu8, so the vector part and the rest of a row agree.
      if (avg) v = (p[i] + v + 1u) >> 1;
      p[i] = static_cast<u8>(v);
    }
  }
}

}  // namespace

void MotionCompLumaGenericSSE2(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                               i32 sourceStride, i32 destinationStride, i32 average) {
  GenericSSE2(source, destination, width, height, 1, halfX, halfY, sourceStride, destinationStride, average);
}

void MotionCompChromaGenericSSE2(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                                 i32 sourceStride, i32 destinationStride, i32 average) {
  // The width counts bytes here too; only the neighbour distance differs from luma.
  GenericSSE2(source, destination, width, height, 2, halfX, halfY, sourceStride, destinationStride, average);
}

// The arguments follow PredictSSE2's order: step, average, half horizontal, half vertical. In the
// names HalfH sets hx and HalfV sets hy.
#define MC_SSE2(name, step, avg, hx, hy)                               \
  void name(const u8* source, u8* destination, i32 rows, i32 stride) { \
    PredictSSE2<step, avg, hx, hy>(source, destination, rows, stride); \
  }

MC_SSE2(MotionCompLumaSSE2_PutFull, 1, false, false, false)
MC_SSE2(MotionCompLumaSSE2_PutHalfV, 1, false, false, true)
MC_SSE2(MotionCompLumaSSE2_PutHalfH, 1, false, true, false)
MC_SSE2(MotionCompLumaSSE2_PutHalfHV, 1, false, true, true)
MC_SSE2(MotionCompLumaSSE2_AvgFull, 1, true, false, false)
MC_SSE2(MotionCompLumaSSE2_AvgHalfV, 1, true, false, true)
MC_SSE2(MotionCompLumaSSE2_AvgHalfH, 1, true, true, false)
MC_SSE2(MotionCompLumaSSE2_AvgHalfHV, 1, true, true, true)
MC_SSE2(MotionCompChromaSSE2_PutFull, 2, false, false, false)
MC_SSE2(MotionCompChromaSSE2_PutHalfV, 2, false, false, true)
MC_SSE2(MotionCompChromaSSE2_PutHalfH, 2, false, true, false)
MC_SSE2(MotionCompChromaSSE2_PutHalfHV, 2, false, true, true)
MC_SSE2(MotionCompChromaSSE2_AvgFull, 2, true, false, false)
MC_SSE2(MotionCompChromaSSE2_AvgHalfV, 2, true, false, true)
MC_SSE2(MotionCompChromaSSE2_AvgHalfH, 2, true, true, false)
MC_SSE2(MotionCompChromaSSE2_AvgHalfHV, 2, true, true, true)

#undef MC_SSE2
