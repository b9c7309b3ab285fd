// SSE2 frame-store rows of the 10-bit packed formatters: 16 pixels per
// step, 4:2:0 chroma means across band edges, the BT.601/BT.709 step when
// asked. Rows are placed by the host's own rowBytes (unaligned stores where
// a row does not start on 16 bytes).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitRows.h"
#include "formatters/core/ColorConversionSSE2.h"

namespace {

using colorconv_sse2::VectorCoefficients;
using yuv10bit::LineSources;

inline __m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 16 luma bytes and their 8 Cb,Cr pairs at pixel offset x of the line,
// chroma averaged where the walk asks, then the step (results 0..255).
inline void LoadChunk(const LineSources& s, std::size_t x, bool convert, const VectorCoefficients& k, __m128i& luma,
                      __m128i& chroma) {
  luma = Load(s.y + x);
  chroma = Load(s.chromaA + x);
  if (s.chromaB != s.chromaA) chroma = _mm_avg_epu8(chroma, Load(s.chromaB + x));
  if (!convert) return;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i cb = _mm_and_si128(chroma, lowByte);
  const __m128i cr = _mm_srli_epi16(chroma, 8);
  const colorconv_sse2::Corrections d = colorconv_sse2::Correct(cb, cr, _mm_set1_epi16(128), k);
  const __m128i ylo = _mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), _mm_unpacklo_epi16(d.dY, d.dY));
  const __m128i yhi = _mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), _mm_unpackhi_epi16(d.dY, d.dY));
  luma = _mm_packus_epi16(ylo, yhi);
  const __m128i c = _mm_packus_epi16(_mm_add_epi16(cb, d.dB), _mm_add_epi16(cr, d.dR));
  chroma = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
}

// The 32 V210 samples of 16 pixels, each 8-bit value times 4.
inline void ChunkSamples(const LineSources& s, std::size_t x, bool convert, const VectorCoefficients& k, u16* seq) {
  __m128i luma, chroma;
  LoadChunk(s, x, convert, k, luma, chroma);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(chroma, luma);  // Cb0 Y0 Cr0 Y1 ... Cr3 Y7
  const __m128i hi = _mm_unpackhi_epi8(chroma, luma);
  __m128i* out = reinterpret_cast<__m128i*>(seq);
  _mm_store_si128(out + 0, _mm_slli_epi16(_mm_unpacklo_epi8(lo, zero), 2));
  _mm_store_si128(out + 1, _mm_slli_epi16(_mm_unpackhi_epi8(lo, zero), 2));
  _mm_store_si128(out + 2, _mm_slli_epi16(_mm_unpacklo_epi8(hi, zero), 2));
  _mm_store_si128(out + 3, _mm_slli_epi16(_mm_unpackhi_epi8(hi, zero), 2));
}

// One V210 row: full 48-pixel blocks, then up to two 16-pixel chunks of the
// partial block; every other byte of the row's pitch is zero.
void WriteV210LineSSE2(const LineSources& s, u32 width, std::size_t pitch, bool convert, const VectorCoefficients& k,
                       u8* out) {
  alignas(16) u16 seq[96];
  alignas(16) u32 words[32];
  const u32 blocks = width / 48;
  for (u32 b = 0; b < blocks; ++b) {
    for (u32 c = 0; c < 3; ++c) ChunkSamples(s, 48 * b + 16 * c, convert, k, seq + 32 * c);
    yuv10bit::PackV210Words(seq, 96, words);
    for (u32 v = 0; v < 8; ++v) StoreU(out + 128 * b + 16 * v, _mm_load_si128(reinterpret_cast<const __m128i*>(words) + v));
  }
  const u32 chunks = (width % 48) >> 4;
  for (u32 c = 0; c < chunks; ++c) ChunkSamples(s, 48 * blocks + 16 * c, convert, k, seq + 32 * c);
  const u32 n = yuv10bit::PackV210Words(seq, 32 * chunks, words);
  const std::size_t done = 128 * std::size_t(blocks);
  std::memcpy(out + done, words, 4 * n);
  std::memset(out + done + 4 * n, 0, pitch - done - 4 * n);
}

// One row of the 8-bit raster, every byte kept within 1..254.
template <bool Stream>
void Write2_8LineSSE2(const LineSources& s, u32 width, bool yFirst, bool convert, const VectorCoefficients& k, u8* out) {
  const __m128i lo = _mm_set1_epi8(1), hi = _mm_set1_epi8(static_cast<char>(254));
  for (u32 g = 0; g < (width >> 4); ++g) {
    __m128i luma, chroma;
    LoadChunk(s, 16 * g, convert, k, luma, chroma);
    luma = _mm_max_epu8(_mm_min_epu8(luma, hi), lo);
    chroma = _mm_max_epu8(_mm_min_epu8(chroma, hi), lo);
    const __m128i a = yFirst ? _mm_unpacklo_epi8(luma, chroma) : _mm_unpacklo_epi8(chroma, luma);
    const __m128i b = yFirst ? _mm_unpackhi_epi8(luma, chroma) : _mm_unpackhi_epi8(chroma, luma);
    u8* o = out + 32 * g;
    if constexpr (Stream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(o), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(o + 16), b);
    } else {
      StoreU(o, a);
      StoreU(o + 16, b);
    }
  }
}

struct Step {
  bool convert;
  VectorCoefficients k;
};

Step StepOf(const yuv10bit::RowCall& c) {
  const ColorConversionCoefficients& k = ColorConversionFor(c.colorSpace);
  // A colour space that names no direction leaves the samples as they are.
  return {c.convert && k.sign != 0, colorconv_sse2::LoadCoefficients(k)};
}

}  // namespace

i32 COptDCTOutputFormatterYUV_V210::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                          u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  yuv10bit::RowCall c;
  const i32 r = yuv10bit::PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo,
                                         16u * (width >> 4), yuv10bit::V210RowBytes(width), true, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const Step step = StepOf(c);
  for (u32 j = 0; j < c.lines; ++j) {
    LineSources s;
    if (yuv10bit::PickLine(c, j, s)) WriteV210LineSSE2(s, c.width, c.pitch, step.convert, step.k, c.dest + j * c.destStride);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptOutputFormatter_YUV_10Bit_2_8::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                            u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // Rows of a reduced raster are too short for a full-width row.
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  yuv10bit::RowCall c;
  const i32 r = yuv10bit::PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, 16u * (width >> 4),
                                         2u * width, true, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const Step step = StepOf(c);
  const bool yFirst = colorComponentOrder == fmtcodes::kOrderY0CbY1Cr;
  for (u32 j = 0; j < c.lines; ++j) {
    LineSources s;
    if (!yuv10bit::PickLine(c, j, s)) continue;
    u8* out = c.dest + j * c.destStride;
    if ((reinterpret_cast<std::uintptr_t>(out) & 15u) == 0)
      Write2_8LineSSE2<true>(s, c.width, yFirst, step.convert, step.k, out);
    else
      Write2_8LineSSE2<false>(s, c.width, yFirst, step.convert, step.k, out);
  }
  // Streaming stores reach memory before the band is reported done.
  _mm_sfence();
  return FORMATTER_SUCCESSFUL;
}
