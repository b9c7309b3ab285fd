// SSE2 conversion object: rows of 10-bit and 8-bit samples and macroblocks.
#include <cstring>

#include "formatters/core/ColorConversionSSE2.h"

namespace {

using namespace colorconv_sse2;

inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Eight pixel pairs of 10-bit samples held in 16-bit words.
inline void Group16(const u16* y, const u16* cb, const u16* cr, u16* outY, u16* outCb, u16* outCr,
                    const VectorCoefficients& k) {
  // Keeping 12 bits bounds each word at 4095, so it stays positive in signed 16-bit arithmetic.
  const __m128i mask = _mm_set1_epi16(0x0FFF);
  const __m128i vcb = _mm_and_si128(LoadU(cb), mask);
  const __m128i vcr = _mm_and_si128(LoadU(cr), mask);
  const __m128i y0 = _mm_and_si128(LoadU(y), mask);
  const __m128i y1 = _mm_and_si128(LoadU(y + 8), mask);
  const Corrections c = Correct(vcb, vcr, _mm_set1_epi16(512), k);
  // Both lumas of a pair share one correction, so unpacklo doubles c0, c1, ... into c0, c0, c1,
  // c1, ... for pixels 0 to 7 and unpackhi does so for 8 to 15. Luma has its correction
  // subtracted, chroma has it added.
  StoreU(outY, Clamp10(_mm_subs_epi16(y0, _mm_unpacklo_epi16(c.dY, c.dY))));
  StoreU(outY + 8, Clamp10(_mm_subs_epi16(y1, _mm_unpackhi_epi16(c.dY, c.dY))));
  StoreU(outCb, Clamp10(_mm_adds_epi16(vcb, c.dB)));
  StoreU(outCr, Clamp10(_mm_adds_epi16(vcr, c.dR)));
}

// Sixteen pixel pairs of 8-bit samples.
inline void Group8(const u8* y, const u8* cb, const u8* cr, u8* outY, u8* outCb, u8* outCr,
                   const VectorCoefficients& k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i centre = _mm_set1_epi16(128);
  const __m128i vcb = LoadU(cb), vcr = LoadU(cr);
  const __m128i ya = LoadU(y), yb = LoadU(y + 16);
  __m128i outC[2][2];
  __m128i outL[4];
  // Sums can leave 0 to 255, so each pass widens half of the bytes to 16 bits: pass 0 takes chroma
  // 0 to 7 with luma 0 to 15, pass 1 chroma 8 to 15 with luma 16 to 31.
  for (int h = 0; h < 2; ++h) {
    const __m128i cb16 = h ? _mm_unpackhi_epi8(vcb, zero) : _mm_unpacklo_epi8(vcb, zero);
    const __m128i cr16 = h ? _mm_unpackhi_epi8(vcr, zero) : _mm_unpacklo_epi8(vcr, zero);
    const __m128i ysrc = h ? yb : ya;
    const Corrections c = Correct(cb16, cr16, centre, k);
    outL[2 * h] = _mm_sub_epi16(_mm_unpacklo_epi8(ysrc, zero), _mm_unpacklo_epi16(c.dY, c.dY));
    outL[2 * h + 1] = _mm_sub_epi16(_mm_unpackhi_epi8(ysrc, zero), _mm_unpackhi_epi16(c.dY, c.dY));
    outC[0][h] = _mm_add_epi16(cb16, c.dB);
    outC[1][h] = _mm_add_epi16(cr16, c.dR);
  }
  // packus clamps to 0..255.
  StoreU(outY, _mm_packus_epi16(outL[0], outL[1]));
  StoreU(outY + 16, _mm_packus_epi16(outL[2], outL[3]));
  StoreU(outCb, _mm_packus_epi16(outC[0][0], outC[0][1]));
  StoreU(outCr, _mm_packus_epi16(outC[1][0], outC[1][1]));
}

// Runs the kernel over a row of `pairs` pixel pairs, `groupPairs` at a
// time. The last, partial group goes through zero-padded locals so nothing
// outside the row is read or written.
template <typename T, u32 GroupPairs, typename Kernel>
void ConvertRow(const T* y, const T* cb, const T* cr, T* outY, T* outCb, T* outCr, u32 pairs, Kernel kernel) {
  // With groups of 8, a row of 19 pairs runs two groups, leaves p at 16 and sends the last 3 pairs
  // through the locals.
  u32 p = 0;
  for (; p + GroupPairs <= pairs; p += GroupPairs) {
    kernel(y + 2 * p, cb + p, cr + p, outY + 2 * p, outCb + p, outCr + p);
  }
  const u32 rest = pairs - p;
  if (rest == 0) return;
  T ly[2 * GroupPairs] = {}, lb[GroupPairs] = {}, lr[GroupPairs] = {};
  std::memcpy(ly, y + 2 * p, 2 * rest * sizeof(T));
  std::memcpy(lb, cb + p, rest * sizeof(T));
  std::memcpy(lr, cr + p, rest * sizeof(T));
  // The locals are input and output at once, which works because the kernels load all samples
  // before their first store. Results for the zero padding are dropped.
  kernel(ly, lb, lr, ly, lb, lr);
  std::memcpy(outY + 2 * p, ly, 2 * rest * sizeof(T));
  std::memcpy(outCb + p, lb, rest * sizeof(T));
  std::memcpy(outCr + p, lr, rest * sizeof(T));
}

}  // namespace

void OptColorConversion::ConvertRows16(const u16* y, const u16* cb, const u16* cr, u16* outY, u16* outCb,
                                       u16* outCr) const {
  if (!y || !cb || !cr || !outY || !outCb || !outCr) return;
  const VectorCoefficients k = LoadCoefficients(ColorConversionFor(colorSpace));
  // An odd width rounds up to a whole pair: 37 pixels give 19 pairs, so the luma rows must hold 38
  // samples.
  const u32 pairs = (u32(width) + 1) / 2;
  ConvertRow<u16, 8>(
      y, cb, cr, outY, outCb, outCr, pairs,
      [&k](const u16* a, const u16* b, const u16* c, u16* d, u16* e, u16* f) { Group16(a, b, c, d, e, f, k); });
}

void OptColorConversion::ConvertRows8(const u8* y, const u8* cb, const u8* cr, u8* outY, u8* outCb, u8* outCr) const {
  if (!y || !cb || !cr || !outY || !outCb || !outCr) return;
  const VectorCoefficients k = LoadCoefficients(ColorConversionFor(colorSpace));
  const u32 pairs = (u32(width) + 1) / 2;
  ConvertRow<u8, 16>(y, cb, cr, outY, outCb, outCr, pairs,
                     [&k](const u8* a, const u8* b, const u8* c, u8* d, u8* e, u8* f) { Group8(a, b, c, d, e, f, k); });
}

// Reads and writes the same offsets in src and dst, so the block layout is kept and rows not
// visited stay untouched in dst. Each step loads its four block rows before storing, so src and
// dst may be the same buffer. blockOrder must already match blockLayout.
void OptColorConversion::ConvertMacroblocks(const i16* src, i16* dst, u16 macroblockCount,
                                            const MacroblockFormatParams* params) const {
  if (!src || !dst) return;
  const VectorCoefficients k = LoadCoefficients(ColorConversionFor(colorSpace));
  const bool fieldMode = params && params->fieldMode != 0;
  const bool fewRows = separateFields == 1 || fieldMode;
  // Counts stored rows of eight samples over upper and lower blocks together. Half size with
  // separateFields 1 gives 4, so two rows, or 16 samples, per block.
  u32 rows = resolution == 1 ? 16 : resolution == 2 ? (fewRows ? 4 : 8) : (fewRows ? 2 : 4);
  // These layouts hold four blocks, 256 samples, and SetFormatterInfo leaves entries 2, 3, 5 and 7
  // unset for them, so upperRows equals rows to keep the loop off the lower entries.
  const bool upperOnly = blockLayout == 8 || blockLayout == 2;
  if (upperOnly) rows /= 2;
  const u32 macroblockSamples = upperOnly ? 256 : 512;
  const u32 upperRows = upperOnly ? rows : rows / 2;

  // Chroma index each luma pair takes, left block then right block.
  static constexpr u8 kPairFull[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Fits two lines of four samples packed in one row of eight: left luma pair 2 opens the second
  // line and takes chroma 4, right luma pair 0 takes chroma 2.
  static constexpr u8 kPairHalf[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  static constexpr u8 kPairQuarter[8] = {0, 2, 4, 5, 1, 3, 6, 7};
  const u8* pairing = resolution == 2 ? kPairHalf : resolution == 4 ? kPairQuarter : kPairFull;

  const __m128i centre = _mm_set1_epi16(512);
  for (u32 m = 0; m < macroblockCount; ++m) {
    const std::size_t base = std::size_t(m) * macroblockSamples;
    for (u32 r = 0; r < rows; ++r) {
      const bool upper = r < upperRows;
      const u32 within = (upper ? r : r - upperRows) * 8;
      // Example at full size with layout 3: row 9 is lower row 1, so within is 8, left luma starts
      // at 16 * 8 + 8 = 136 and Cb at 56 * 8 + 8 = 456.
      const u32 offL = blockOrder[upper ? 0 : 2] * 8u + within;
      const u32 offR = blockOrder[upper ? 1 : 3] * 8u + within;
      const u32 offB = blockOrder[upper ? 4 : 5] * 8u + within;
      const u32 offC = blockOrder[upper ? 6 : 7] * 8u + within;
      // Samples carry 4 fraction bits; read them as unsigned words.
      const __m128i left = _mm_srli_epi16(LoadU(src + base + offL), 4);
      const __m128i right = _mm_srli_epi16(LoadU(src + base + offR), 4);
      const __m128i cb = _mm_srli_epi16(LoadU(src + base + offB), 4);
      const __m128i cr = _mm_srli_epi16(LoadU(src + base + offC), 4);
      const Corrections c = Correct(cb, cr, centre, k);
      alignas(16) i16 d[8];
      // Goes through memory so the pairing table can pick lanes by index; this store requires the
      // 16-byte alignment.
      _mm_store_si128(reinterpret_cast<__m128i*>(d), c.dY);
      const u8* a = pairing;
      const u8* b = pairing + 4;
      const __m128i dl = _mm_setr_epi16(d[a[0]], d[a[0]], d[a[1]], d[a[1]], d[a[2]], d[a[2]], d[a[3]], d[a[3]]);
      const __m128i dr = _mm_setr_epi16(d[b[0]], d[b[0]], d[b[1]], d[b[1]], d[b[2]], d[b[2]], d[b[3]], d[b[3]]);
      // Shifting back restores the scale but not the fraction bits: with a zero correction, 8195
      // is read as 512 and written as 8192.
      StoreU(dst + base + offL, _mm_slli_epi16(Clamp10(_mm_subs_epi16(left, dl)), 4));
      StoreU(dst + base + offR, _mm_slli_epi16(Clamp10(_mm_subs_epi16(right, dr)), 4));
      StoreU(dst + base + offB, _mm_slli_epi16(Clamp10(_mm_adds_epi16(cb, c.dB)), 4));
      StoreU(dst + base + offC, _mm_slli_epi16(Clamp10(_mm_adds_epi16(cr, c.dR)), 4));
    }
  }
}
