// Reconstruction of one macroblock: plain (clip table) and SSE2 (saturating
// arithmetic, two blocks per 16-byte row). Both give the same bytes.
#include "Reconstruct.h"

#include <emmintrin.h>

#include <array>

#include "formatters/core/FrameStorePitch.h"

namespace {

// Clip table for sums -384..639: 384 zeros, 0..255, 384 times 255.
constexpr std::array<u8, 1024> MakeClipTable() {
  std::array<u8, 1024> t{};
  for (int i = 0; i < 1024; ++i) {
    const int v = i - 384;
    t[i] = static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}
constexpr std::array<u8, 1024> kClipTable = MakeClipTable();

inline u8 Clip(i32 v) {
  const i32 index = v + 384;
  if (index < 0) return 0;
  if (index > 1023) return 255;
  return kClipTable[static_cast<std::size_t>(index)];
}

// One 8x8 block into rows step bytes apart, one byte every pitch bytes.
inline void PutBlock(const i16* block, u8* dst, std::ptrdiff_t step, int pitch, u32 mode) {
  for (int i = 0; i < 8; ++i) {
    u8* row = dst + i * step;
    const i16* v = block + 8 * i;
    if (mode == 1) {
      for (int j = 0; j < 8; ++j) row[j * pitch] = Clip(row[j * pitch] + v[j]);
    } else {
      for (int j = 0; j < 8; ++j) row[j * pitch] = Clip(v[j] >> 6);
    }
  }
}

inline __m128i LoadRowU(const i16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 16 output bytes from two rows of eight values (lo then hi lanes).
inline void PutRow(u8* dst, __m128i lo, __m128i hi, u32 mode) {
  __m128i* d = reinterpret_cast<__m128i*>(dst);
  if (mode == 1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(d);
    lo = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero), lo);
    hi = _mm_adds_epi16(_mm_unpackhi_epi8(p, zero), hi);
  } else {
    lo = _mm_srai_epi16(lo, 6);
    hi = _mm_srai_epi16(hi, 6);
  }
  _mm_storeu_si128(d, _mm_packus_epi16(lo, hi));
}

// Two blocks side by side (luma) into 8 rows.
inline void PutPairSideBySide(const i16* left, const i16* right, u8* dst, std::ptrdiff_t step, u32 mode) {
  for (int i = 0; i < 8; ++i) PutRow(dst + i * step, LoadRowU(left + 8 * i), LoadRowU(right + 8 * i), mode);
}

// A Cb block and a Cr block interleaved into 8 rows.
inline void PutPairInterleaved(const i16* cb, const i16* cr, u8* dst, std::ptrdiff_t step, u32 mode) {
  for (int i = 0; i < 8; ++i) {
    const __m128i b = LoadRowU(cb + 8 * i), r = LoadRowU(cr + 8 * i);
    PutRow(dst + i * step, _mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r), mode);
  }
}

}  // namespace

MacroblockPlacement PlaceMacroblock(const PictureParameters_t* params, const FrameDescriptor_t* frame, u32 x, u32 y,
                                    u32 dctType) {
  const std::ptrdiff_t s = FrameStorePitch(params->horizontal_size);
  const bool framePicture = params->picture_structure == kFramePicture;
  const std::ptrdiff_t bottom = params->picture_structure == kBottomField ? s : 0;
  MacroblockPlacement m{};
  // 4:2:2 only for chroma_format 2, as the frame store is sized: a reserved
  // value that slipped through is not written past a 4:2:0 chroma plane.
  m.chroma422 = params->chroma_format == 2;
  const std::ptrdiff_t yy = y, xx = x;
  if (framePicture) {
    m.luma = frame->luma + yy * s + xx;
    m.lumaStep = dctType ? 2 * s : s;
    m.lumaLower = dctType ? s : 8 * s;
  } else {
    m.luma = frame->luma + yy * 2 * s + xx + bottom;
    m.lumaStep = 2 * s;
    m.lumaLower = 16 * s;
  }
  const std::ptrdiff_t cy = m.chroma422 ? yy : yy >> 1;
  if (framePicture) {
    m.chroma = frame->chroma + cy * s + xx;
    m.chromaStep = m.chroma422 ? m.lumaStep : s;
    m.chromaLower = m.chroma422 ? m.lumaLower : 0;
  } else {
    m.chroma = frame->chroma + cy * 2 * s + xx + bottom;
    m.chromaStep = 2 * s;
    m.chromaLower = m.chroma422 ? 16 * s : 0;
  }
  return m;
}

void AddBlocksToPrediction(const i16* blocks, u8*, const PictureParameters_t* params, const FrameDescriptor_t* frame,
                           u32 x, u32 y, u32 dctType, u32 mode) {
  if (mode > 1) return;
  const MacroblockPlacement m = PlaceMacroblock(params, frame, x, y, dctType);
  PutBlock(blocks + 0 * 64, m.luma, m.lumaStep, 1, mode);
  PutBlock(blocks + 1 * 64, m.luma + 8, m.lumaStep, 1, mode);
  PutBlock(blocks + 2 * 64, m.luma + m.lumaLower, m.lumaStep, 1, mode);
  PutBlock(blocks + 3 * 64, m.luma + m.lumaLower + 8, m.lumaStep, 1, mode);
  PutBlock(blocks + 4 * 64, m.chroma, m.chromaStep, 2, mode);
  PutBlock(blocks + 5 * 64, m.chroma + 1, m.chromaStep, 2, mode);
  if (m.chroma422) {
    PutBlock(blocks + 6 * 64, m.chroma + m.chromaLower, m.chromaStep, 2, mode);
    PutBlock(blocks + 7 * 64, m.chroma + m.chromaLower + 1, m.chromaStep, 2, mode);
  }
}

void AddBlocksToPredictionSSE2(const i16* blocks, u8*, const PictureParameters_t* params,
                               const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode) {
  if (mode > 1) return;
  const MacroblockPlacement m = PlaceMacroblock(params, frame, x, y, dctType);
  PutPairSideBySide(blocks + 0 * 64, blocks + 1 * 64, m.luma, m.lumaStep, mode);
  PutPairSideBySide(blocks + 2 * 64, blocks + 3 * 64, m.luma + m.lumaLower, m.lumaStep, mode);
  PutPairInterleaved(blocks + 4 * 64, blocks + 5 * 64, m.chroma, m.chromaStep, mode);
  if (m.chroma422) PutPairInterleaved(blocks + 6 * 64, blocks + 7 * 64, m.chroma + m.chromaLower, m.chromaStep, mode);
}

void AddCodedBlocksToPredictionSSE2(const i16* blocks, const PictureParameters_t* params,
                                    const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 codedBlockPattern) {
  const u32 n = params->blocksPerMacroblock;
  if (n < 6 || n > 8) {
    AddBlocksToPredictionSSE2(blocks, nullptr, params, frame, x, y, dctType, 1);
    return;
  }
  // Bit k of pairs: blocks 2k and 2k + 1.
  u32 pairs = 0;
  for (u32 k = 0; 2 * k < n; ++k)
    if (((codedBlockPattern >> (n - 2 - 2 * k)) & 3) != 0) pairs |= 1u << k;
  if (pairs == 0) return;
  const MacroblockPlacement m = PlaceMacroblock(params, frame, x, y, dctType);
  if (pairs & 1) PutPairSideBySide(blocks + 0 * 64, blocks + 1 * 64, m.luma, m.lumaStep, 1);
  if (pairs & 2) PutPairSideBySide(blocks + 2 * 64, blocks + 3 * 64, m.luma + m.lumaLower, m.lumaStep, 1);
  if (pairs & 4) PutPairInterleaved(blocks + 4 * 64, blocks + 5 * 64, m.chroma, m.chromaStep, 1);
  if (m.chroma422 && (pairs & 8))
    PutPairInterleaved(blocks + 6 * 64, blocks + 7 * 64, m.chroma + m.chromaLower, m.chromaStep, 1);
}
