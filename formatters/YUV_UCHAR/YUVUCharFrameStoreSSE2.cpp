// SSE2 frame-store row writer: 16 source pixels per step (32 at quarter
// resolution), optional BT.601/BT.709 step on the full-resolution pairs
// before any sample is dropped, every output byte kept within 1..254.
// Lines whose start is 16-byte aligned are written with non-temporal
// stores; others (odd host row bytes) with plain unaligned stores. Pairs
// past the last whole step go through a scalar tail with the same rule.
#include <emmintrin.h>

#include <cstdint>

#include "formatters/YUV_UCHAR/YUVUCharFrameStore.h"
#include "formatters/core/ColorConversionSSE2.h"

namespace yuvuchar {

namespace {

using colorconv_sse2::VectorCoefficients;

struct LineArgs {
  const u8* y;
  const u8* ca;
  const u8* cb;  // == ca: no averaging
  u8* out;
  std::size_t width;
  bool yFirst;  // Y0 Cb Y1 Cr, else Cb Y0 Cr Y1
  bool sameDY;  // both lumas of an output pair take the dY of its first source pair
};

inline __m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool Aligned>
inline void Store(u8* p, __m128i v) {
  if constexpr (Aligned) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

inline __m128i Limit(__m128i v) {
  return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

inline __m128i Pack(__m128i luma, __m128i chroma, bool yFirst) {
  return yFirst ? _mm_unpacklo_epi8(luma, chroma) : _mm_unpacklo_epi8(chroma, luma);
}

inline __m128i PackHigh(__m128i luma, __m128i chroma, bool yFirst) {
  return yFirst ? _mm_unpackhi_epi8(luma, chroma) : _mm_unpackhi_epi8(chroma, luma);
}

// 16 luma bytes and 8 Cb,Cr pairs, converted in place (results 0..255).
inline void ConvertGroup(__m128i& luma, __m128i& chroma, const VectorCoefficients& k, bool sameDY) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i cb = _mm_and_si128(chroma, lowByte);
  const __m128i cr = _mm_srli_epi16(chroma, 8);
  const colorconv_sse2::Corrections d = colorconv_sse2::Correct(cb, cr, _mm_set1_epi16(128), k);
  __m128i dY = d.dY;
  if (sameDY) {
    // Pair 2 takes the dY of pair 0, pair 6 that of pair 4.
    dY = _mm_shufflelo_epi16(dY, _MM_SHUFFLE(3, 0, 1, 0));
    dY = _mm_shufflehi_epi16(dY, _MM_SHUFFLE(3, 0, 1, 0));
  }
  const __m128i ylo = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), _mm_unpacklo_epi16(dY, dY));
  const __m128i yhi = _mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), _mm_unpackhi_epi16(dY, dY));
  luma = _mm_packus_epi16(ylo, yhi);
  const __m128i c = _mm_packus_epi16(_mm_add_epi16(cb, d.dB), _mm_add_epi16(cr, d.dR));
  chroma = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
}

// The line's pointers and flags as locals: the output stores could alias
// LineArgs, which would reload every field per step.
struct LineState {
  const u8* y;
  const u8* ca;
  const u8* cb;
  u8* out;
  bool sameDY;
};

template <bool Convert, bool Average>
inline void LoadGroup(const LineState& a, std::size_t offset, const VectorCoefficients& k, __m128i& luma,
                      __m128i& chroma) {
  luma = Load(a.y + offset);
  chroma = Load(a.ca + offset);
  if constexpr (Average) chroma = _mm_avg_epu8(chroma, Load(a.cb + offset));
  if constexpr (Convert) ConvertGroup(luma, chroma, k, a.sameDY);
}

// Scalar form of one output pair (tails).
void WritePairScalar(const LineArgs& a, std::size_t x, u32 r, bool convert, const ColorConversionCoefficients& k) {
  auto chromaOf = [&a](std::size_t pair, i32& u, i32& v) {
    const std::size_t s = 2 * pair;
    u = a.ca[s];
    v = a.ca[s + 1];
    if (a.cb != a.ca) {
      u = (u + a.cb[s] + 1) >> 1;
      v = (v + a.cb[s + 1] + 1) >> 1;
    }
  };
  const std::size_t p0 = r * x;
  i32 y0 = a.y[2 * p0];
  i32 y1 = a.y[2 * p0 + r];
  i32 u, v;
  chromaOf(p0, u, v);
  if (convert) {
    if (r == 1 || a.sameDY) {
      ConvertPixelPair(k, 128, 255, y0, y1, u, v);
    } else {
      i32 unused = 0;
      ConvertPixelPair(k, 128, 255, y0, unused, u, v);
      i32 u1, v1;
      chromaOf(p0 + r / 2, u1, v1);
      ConvertPixelPair(k, 128, 255, y1, unused, u1, v1);
    }
  }
  auto limit = [](i32 s) { return static_cast<u8>(s < 1 ? 1 : s > 254 ? 254 : s); };
  u8* p = a.out + 4 * x;
  if (a.yFirst) {
    p[0] = limit(y0);
    p[1] = limit(u);
    p[2] = limit(y1);
    p[3] = limit(v);
  } else {
    p[0] = limit(u);
    p[1] = limit(y0);
    p[2] = limit(v);
    p[3] = limit(y1);
  }
}

// The whole steps of a line; answers the output pairs written.
template <u32 R, bool Convert, bool Aligned, bool Average, bool YFirst>
std::size_t WriteSteps(const LineState a, std::size_t width, const VectorCoefficients& vk) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (R == 1) {
    const std::size_t groups = width / 16;
    for (std::size_t g = 0; g < groups; ++g) {
      __m128i luma, chroma;
      LoadGroup<Convert, Average>(a, 16 * g, vk, luma, chroma);
      Store<Aligned>(a.out + 32 * g, Limit(Pack(luma, chroma, YFirst)));
      Store<Aligned>(a.out + 32 * g + 16, Limit(PackHigh(luma, chroma, YFirst)));
    }
    return groups * 8;
  } else if constexpr (R == 2) {
    const std::size_t groups = width / 16;
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    for (std::size_t g = 0; g < groups; ++g) {
      __m128i luma, chroma;
      LoadGroup<Convert, Average>(a, 16 * g, vk, luma, chroma);
      const __m128i y = _mm_packus_epi16(_mm_and_si128(luma, lowByte), zero);  // every second luma
      __m128i c = _mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));        // pairs 0, 2, 4, 6
      c = _mm_shufflehi_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));
      c = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 1, 2, 0));
      Store<Aligned>(a.out + 16 * g, Limit(Pack(y, c, YFirst)));
    }
    return groups * 4;
  } else {
    const std::size_t groups = width / 32;
    const __m128i lowByte32 = _mm_set1_epi32(0x000000FF);
    for (std::size_t g = 0; g < groups; ++g) {
      __m128i lumaA, chromaA, lumaB, chromaB;
      LoadGroup<Convert, Average>(a, 32 * g, vk, lumaA, chromaA);
      LoadGroup<Convert, Average>(a, 32 * g + 16, vk, lumaB, chromaB);
      // Every fourth luma, every fourth pair.
      const __m128i y =
          _mm_packus_epi16(_mm_packs_epi32(_mm_and_si128(lumaA, lowByte32), _mm_and_si128(lumaB, lowByte32)), zero);
      const __m128i ca =
          _mm_shufflelo_epi16(_mm_shuffle_epi32(chromaA, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i cb =
          _mm_shufflelo_epi16(_mm_shuffle_epi32(chromaB, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
      Store<Aligned>(a.out + 16 * g, Limit(Pack(y, _mm_unpacklo_epi32(ca, cb), YFirst)));
    }
    return groups * 4;
  }
}

template <u32 R, bool Convert, bool Aligned>
void WriteLine(const LineArgs& a, const VectorCoefficients& vk, const ColorConversionCoefficients& k) {
  const LineState st{a.y, a.ca, a.cb, a.out, a.sameDY};
  const bool average = a.cb != a.ca;
  std::size_t done;  // output pairs written
  if (average)
    done = a.yFirst ? WriteSteps<R, Convert, Aligned, true, true>(st, a.width, vk)
                    : WriteSteps<R, Convert, Aligned, true, false>(st, a.width, vk);
  else
    done = a.yFirst ? WriteSteps<R, Convert, Aligned, false, true>(st, a.width, vk)
                    : WriteSteps<R, Convert, Aligned, false, false>(st, a.width, vk);
  const std::size_t pairs = a.width / (2 * R);
  for (std::size_t x = done; x < pairs; ++x) WritePairScalar(a, x, R, Convert, k);
}

using LineFn = void (*)(const LineArgs&, const VectorCoefficients&, const ColorConversionCoefficients&);

template <u32 R>
LineFn Pick(bool convert, bool aligned) {
  if (convert) return aligned ? &WriteLine<R, true, true> : &WriteLine<R, true, false>;
  return aligned ? &WriteLine<R, false, true> : &WriteLine<R, false, false>;
}

LineFn PickLineWriter(u32 r, bool convert, bool aligned) {
  if (r == 1) return Pick<1>(convert, aligned);
  if (r == 2) return Pick<2>(convert, aligned);
  return Pick<4>(convert, aligned);
}

}  // namespace

void WriteFrameStoreRowsSSE2(const FrameStoreCall& call) {
  const ColorConversionCoefficients& k = ColorConversionFor(call.colorSpace);
  // A colour space that names no direction leaves the samples as they are.
  const bool convert = call.convert && k.sign != 0;
  const VectorCoefficients vk = colorconv_sse2::LoadCoefficients(k);
  LineArgs a{};
  a.width = call.width;
  a.yFirst = call.colorComponentOrder == fmtcodes::kOrderY0CbY1Cr;
  a.sameDY = call.is420 && call.resolution == 4 && call.field1;
  for (u32 j = 0; j < call.lines; ++j) {
    const SourceLines s = PickLines(call, j);
    a.y = Line(call, call.luma, s.luma);
    a.ca = Line(call, call.chroma, s.chromaA);
    a.cb = Line(call, call.chroma, s.chromaB);
    a.out = call.dest + std::size_t(j) * call.destStride;
    const bool aligned = (reinterpret_cast<std::uintptr_t>(a.out) & 15u) == 0;
    PickLineWriter(call.resolution, convert, aligned)(a, vk, k);
  }
  // Streaming stores reach memory before the band is reported done.
  _mm_sfence();
}

}  // namespace yuvuchar
