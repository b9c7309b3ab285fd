// Reconstruction of one macroblock: plain (clip table), SSE2 (saturating
// arithmetic, two blocks per 16-byte row) and AVX2 (the SSE2 arithmetic, two
// rows a step). All give the same bytes.
#include "Reconstruct.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <array>

#include "formatters/core/FrameStorePitch.h"

namespace {

// Clip table for sums -384..639: 384 zeros, 0..255, 384 times 255.
constexpr std::array<u8, 1024> MakeClipTable() {
  std::array<u8, 1024> t{};
  // Entry i answers for the sum i - 384: entry 384 gives 0, entry 639 gives 255, and entry 640, a
  // sum of 256, still gives 255.
  for (int i = 0; i < 1024; ++i) {
    const int v = i - 384;
    t[i] = static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}
constexpr std::array<u8, 1024> kClipTable = MakeClipTable();

// Sums beyond the table are settled by the two tests, which must come before the cast: -400 would
// give index -16, a huge value once unsigned. 700 gives index 1084 and so 255.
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
    // In mode 1 the values are whole differences added to the prediction already in the store.
    // Otherwise they carry six fraction bits and replace what is there: 6400 >> 6 writes 100.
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
  // Unaligned loads and stores are used throughout, so dst may be any byte address. In mode 1 the
  // 16 bytes there must already hold the prediction.
  __m128i* d = reinterpret_cast<__m128i*>(dst);
  if (mode == 1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(d);
    // Interleaving with zero widens the bytes to 16 bits. The add saturates, so 255 + 32767 stays
    // at 32767 instead of wrapping to a negative value that would be packed as 0.
    lo = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero), lo);
    hi = _mm_adds_epi16(_mm_unpackhi_epi8(p, zero), hi);
  } else {
    lo = _mm_srai_epi16(lo, 6);
    hi = _mm_srai_epi16(hi, 6);
  }
  // The unsigned pack clamps each value to 0..255 and so does the work of the clip table.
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
    // Unpacking yields Cb0, Cr0, Cb1, Cr1 and so on, the byte order of the chroma plane, so one
    // 16-byte row takes eight samples of each component.
    PutRow(dst + i * step, _mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r), mode);
  }
}

// Writes two blocks' rows into a store, a form's own arithmetic.
using PairWriter = void (*)(const i16*, const i16*, u8*, std::ptrdiff_t, u32);

// The pairs set in `pairs` (bit k: blocks 2k and 2k + 1, bit 3 for 4:2:2
// only) through one form's writers.
// Inline, so that each form's writers are inlined into its own entries.
template <PairWriter kSideBySide, PairWriter kInterleaved>
[[gnu::always_inline]] inline void WritePairs(const i16* blocks, const PictureParameters_t* params,
                                              const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode,
                                              u32 pairs) {
  // With nothing coded the prediction stays as it is, and the placement need not be worked out.
  if (pairs == 0) return;
  const MacroblockPlacement m = PlaceMacroblock(params, frame, x, y, dctType);
  if (pairs & 1) kSideBySide(blocks + 0 * 64, blocks + 1 * 64, m.luma, m.lumaStep, mode);
  if (pairs & 2) kSideBySide(blocks + 2 * 64, blocks + 3 * 64, m.luma + m.lumaLower, m.lumaStep, mode);
  if (pairs & 4) kInterleaved(blocks + 4 * 64, blocks + 5 * 64, m.chroma, m.chromaStep, mode);
  // The chroma_format test is needed as well as bit 3, because AddBlocksWith asks for all four
  // pairs whatever the format.
  if (m.chroma422 && (pairs & 8))
    kInterleaved(blocks + 6 * 64, blocks + 7 * 64, m.chroma + m.chromaLower, m.chromaStep, mode);
}

// Bit k: block 2k or 2k + 1 of the n (6 to 8) is coded.
u32 CodedPairs(u32 codedBlockPattern, u32 n) {
  // The pattern's highest bit, n - 1, belongs to block 0. With n = 6 and pattern 000100, only
  // block 3 is coded: k = 1 shifts by 2, finds a set bit and gives pairs = 2. Both blocks of a
  // pair are then added, so an uncoded partner must hold zeros to leave its prediction unchanged.
  u32 pairs = 0;
  for (u32 k = 0; 2 * k < n; ++k)
    if (((codedBlockPattern >> (n - 2 - 2 * k)) & 3) != 0) pairs |= 1u << k;
  return pairs;
}

template <PairWriter kSideBySide, PairWriter kInterleaved>
[[gnu::always_inline]] inline void AddBlocksWith(const i16* blocks, const PictureParameters_t* params,
                                                 const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode) {
  // A mode other than 0 or 1 writes nothing, as in the plain form.
  if (mode > 1) return;
  WritePairs<kSideBySide, kInterleaved>(blocks, params, frame, x, y, dctType, mode, 0xF);
}

template <PairWriter kSideBySide, PairWriter kInterleaved>
[[gnu::always_inline]] inline void AddCodedBlocksWith(const i16* blocks, const PictureParameters_t* params,
                                                      const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType,
                                                      u32 codedBlockPattern) {
  const u32 n = params->blocksPerMacroblock;
  // A block count outside 6..8 gives no usable layout for the pattern, so every pair is added. The
  // mode is fixed at 1 because skipping a pair is right only when the store already holds its
  // prediction.
  if (n < 6 || n > 8)
    AddBlocksWith<kSideBySide, kInterleaved>(blocks, params, frame, x, y, dctType, 1);
  else
    WritePairs<kSideBySide, kInterleaved>(blocks, params, frame, x, y, dctType, 1, CodedPairs(codedBlockPattern, n));
}

}  // namespace

// Turns a macroblock position into start addresses, the distance between a block's rows, and the
// offset from the upper to the lower blocks. All forms take their addresses from here, so a layout
// change belongs here alone.
MacroblockPlacement PlaceMacroblock(const PictureParameters_t* params, const FrameDescriptor_t* frame, u32 x, u32 y,
                                    u32 dctType) {
  const std::ptrdiff_t s = FrameStorePitch(params->horizontal_size);
  const bool framePicture = params->picture_structure == kFramePicture;
  // The fields' lines alternate in the store, so a bottom field starts one line down.
  const std::ptrdiff_t bottom = params->picture_structure == kBottomField ? s : 0;
  MacroblockPlacement m{};
  // 4:2:2 only for chroma_format 2, as the frame store is sized: a reserved
  // value that slipped through is not written past a 4:2:0 chroma plane.
  m.chroma422 = params->chroma_format == 2;
  const std::ptrdiff_t yy = y, xx = x;
  if (framePicture) {
    m.luma = frame->luma + yy * s + xx;
    // With dctType set, blocks 0 and 1 fill lines y, y + 2 to y + 14 and blocks 2 and 3 the lines
    // between. Otherwise the upper pair fills y to y + 7 and the lower pair y + 8 to y + 15.
    m.lumaStep = dctType ? 2 * s : s;
    m.lumaLower = dctType ? s : 8 * s;
  } else {
    m.luma = frame->luma + yy * 2 * s + xx + bottom;
    m.lumaStep = 2 * s;
    m.lumaLower = 16 * s;
  }
  // 4:2:0 halves y but not x: eight interleaved Cb and Cr pairs take 16 bytes, as wide as the
  // luma.
  const std::ptrdiff_t cy = m.chroma422 ? yy : yy >> 1;
  if (framePicture) {
    m.chroma = frame->chroma + cy * s + xx;
    // A 4:2:0 macroblock has one block per component, so its rows stay on consecutive lines
    // whatever dctType says; 4:2:2 chroma follows the luma's line order.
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
  // Chroma samples go to every second byte, with Cr one byte after Cb.
  PutBlock(blocks + 4 * 64, m.chroma, m.chromaStep, 2, mode);
  PutBlock(blocks + 5 * 64, m.chroma + 1, m.chromaStep, 2, mode);
  if (m.chroma422) {
    PutBlock(blocks + 6 * 64, m.chroma + m.chromaLower, m.chromaStep, 2, mode);
    PutBlock(blocks + 7 * 64, m.chroma + m.chromaLower + 1, m.chromaStep, 2, mode);
  }
}

void AddBlocksToPredictionSSE2(const i16* blocks, u8*, const PictureParameters_t* params,
                               const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode) {
  AddBlocksWith<PutPairSideBySide, PutPairInterleaved>(blocks, params, frame, x, y, dctType, mode);
}

void AddCodedBlocksToPredictionSSE2(const i16* blocks, const PictureParameters_t* params,
                                    const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 codedBlockPattern) {
  AddCodedBlocksWith<PutPairSideBySide, PutPairInterleaved>(blocks, params, frame, x, y, dctType, codedBlockPattern);
}

// ================================================================ AVX2 forms

#include "platform/Avx2Begin.h"

namespace {

// Output rows i and i + 1 from their 16 values each, as PutRow writes them.
inline void PutTwoRows(u8* dst, std::ptrdiff_t step, __m256i row0, __m256i row1, u32 mode) {
  __m128i* d0 = reinterpret_cast<__m128i*>(dst);
  __m128i* d1 = reinterpret_cast<__m128i*>(dst + step);
  if (mode == 1) {
    // This widening keeps all 16 bytes in order across both lanes, which an unpack with zero would
    // not.
    row0 = _mm256_adds_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(d0)), row0);
    row1 = _mm256_adds_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(d1)), row1);
  } else {
    row0 = _mm256_srai_epi16(row0, 6);
    row1 = _mm256_srai_epi16(row1, 6);
  }
  // The lane-wise pack leaves quarters row0 0-7, row1 0-7, row0 8-15, row1 8-15.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(row0, row1), 0xD8);
  // 0xD8 takes the quarters in the order 0, 2, 1, 3, so the low half is now all of row0 and the
  // high half all of row1.
  _mm_storeu_si128(d0, _mm256_castsi256_si128(packed));
  _mm_storeu_si128(d1, _mm256_extracti128_si256(packed, 1));
}

// Loads two consecutive rows of a block: row i in the low lane, row i + 1 in the high lane.
inline __m256i LoadRows(const i16* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

inline void PutPairSideBySide2(const i16* left, const i16* right, u8* dst, std::ptrdiff_t step, u32 mode) {
  for (int i = 0; i < 8; i += 2) {
    const __m256i l = LoadRows(left + 8 * i), r = LoadRows(right + 8 * i);
    // 0x20 joins the two low lanes, row i of left and right; 0x31 joins the high lanes, row i + 1
    // of both.
    PutTwoRows(dst + i * step, step, _mm256_permute2x128_si256(l, r, 0x20), _mm256_permute2x128_si256(l, r, 0x31),
               mode);
  }
}

inline void PutPairInterleaved2(const i16* cb, const i16* cr, u8* dst, std::ptrdiff_t step, u32 mode) {
  for (int i = 0; i < 8; i += 2) {
    const __m256i b = LoadRows(cb + 8 * i), r = LoadRows(cr + 8 * i);
    // The unpacks work within each lane: lo gets the first four pairs of both rows and hi the last
    // four, so the lanes must be regrouped by row before writing.
    const __m256i lo = _mm256_unpacklo_epi16(b, r), hi = _mm256_unpackhi_epi16(b, r);
    PutTwoRows(dst + i * step, step, _mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31),
               mode);
  }
}

}  // namespace

// Must run only on a processor with AVX2; no test is made here.
void AddBlocksToPredictionAVX2(const i16* blocks, u8*, const PictureParameters_t* params,
                               const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 mode) {
  AddBlocksWith<PutPairSideBySide2, PutPairInterleaved2>(blocks, params, frame, x, y, dctType, mode);
}

void AddCodedBlocksToPredictionAVX2(const i16* blocks, const PictureParameters_t* params,
                                    const FrameDescriptor_t* frame, u32 x, u32 y, u32 dctType, u32 codedBlockPattern) {
  AddCodedBlocksWith<PutPairSideBySide2, PutPairInterleaved2>(blocks, params, frame, x, y, dctType, codedBlockPattern);
}

#include "platform/Avx2End.h"
