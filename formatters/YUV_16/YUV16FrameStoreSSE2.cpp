// SSE2 frame-store rows: 16 pixels a step (one luma load, one or two chroma
// loads averaged rounding up), the 1..254 clamp of the word families, the
// optional BT.601/BT.709 step, then the family's mapping in 16- or 32-bit
// lanes. Rows that start on a 16-byte boundary take aligned stores
// (non-temporal for the word families), others unaligned ones, so any host
// row bytes work; pixels after the last whole step take a scalar tail with
// the same arithmetic.
#include <emmintrin.h>

#include <cstdint>

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/YUV_16/YUV16SSE2.h"
#include "formatters/core/ColorConversionSSE2.h"

namespace yuv16 {

namespace {

inline __m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 16 luma bytes and 8 Cb,Cr byte pairs as two runs of eight pixels of
// 16-bit values (v in the upper byte).
template <class Put, bool Clamp>
struct Group {
  using Map = typename Put::Map;
  static constexpr bool kStream = Put::kStream;
  static constexpr bool kClamp = Clamp;
  template <bool Aligned>
  static void Put16(u8* out, __m128i luma, __m128i chroma, bool yFirst) {
    const __m128i zero = _mm_setzero_si128();
    constexpr std::size_t half = 16 * sizeof(typename Map::Element);
    Put::template Put8<Aligned, kStream>(out, _mm_unpacklo_epi8(zero, luma), _mm_unpacklo_epi8(zero, chroma), yFirst);
    Put::template Put8<Aligned, kStream>(out + half, _mm_unpackhi_epi8(zero, luma), _mm_unpackhi_epi8(zero, chroma),
                                         yFirst);
  }
};

using Group10_6 = Group<sse2::Put10_6, true>;
using Group2_14 = Group<sse2::Put2_14, true>;
using GroupFloat = Group<sse2::PutFloat, false>;

template <class Group, bool Aligned>
void WriteRow(const RowSource& s, u8* out, u32 groups, bool yFirst, const ColorConversionCoefficients* convert) {
  const bool average = s.chromaB != s.chromaA;
  colorconv_sse2::VectorCoefficients k{};
  if (convert) k = colorconv_sse2::LoadCoefficients(*convert);
  const __m128i low = _mm_set1_epi8(1), high = _mm_set1_epi8(static_cast<char>(254));
  constexpr std::size_t kGroupBytes = 32 * sizeof(typename Group::Map::Element);
  for (u32 g = 0; g < groups; ++g) {
    const std::size_t x = 16 * std::size_t(g);
    __m128i luma = Load(s.luma + x);
    __m128i chroma = Load(s.chromaA + x);
    if (average) chroma = _mm_avg_epu8(chroma, Load(s.chromaB + x));
    if constexpr (Group::kClamp) {
      luma = _mm_max_epu8(_mm_min_epu8(luma, high), low);
      chroma = _mm_max_epu8(_mm_min_epu8(chroma, high), low);
    }
    if (convert) colorconv_sse2::ConvertByteGroup(luma, chroma, k);
    Group::template Put16<Aligned>(out + kGroupBytes * g, luma, chroma, yFirst);
  }
}

template <class Group>
void WriteRowsSSE2(const FrameStoreCall& call) {
  const bool yFirst = call.colorComponentOrder == fmtcodes::kOrderY0CbY1Cr;
  const ColorConversionCoefficients* convert = call.convert ? &ColorConversionFor(call.colorSpace) : nullptr;
  const SampleRule rule{true, Group::kClamp, convert};
  const u32 groups = call.width / 16;
  for (u32 k = 0; k < call.fieldRows; ++k) {
    const RowSource s = Rows(call, k);
    u8* out = call.dest + std::size_t(k) * call.destStride;
    if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0)
      WriteRow<Group, true>(s, out, groups, yFirst, convert);
    else
      WriteRow<Group, false>(s, out, groups, yFirst, convert);
    WritePairsScalar<typename Group::Map>(s, out, 8 * groups, call.width / 2, yFirst, rule);
  }
  // The non-temporal stores are complete before the job reports.
  if constexpr (Group::kStream) _mm_sfence();
}

template <class Group>
void WriteGroups(const RowSource& s, u8* out, u32 groups, bool yFirst, const ColorConversionCoefficients* convert) {
  if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0)
    WriteRow<Group, true>(s, out, groups, yFirst, convert);
  else
    WriteRow<Group, false>(s, out, groups, yFirst, convert);
  if constexpr (Group::kStream) _mm_sfence();
}

}  // namespace

void WriteGroupsSSE2_10_6(const RowSource& s, u8* out, u32 groups, bool yFirst,
                          const ColorConversionCoefficients* convert) {
  WriteGroups<Group10_6>(s, out, groups, yFirst, convert);
}
void WriteGroupsSSE2_2_14(const RowSource& s, u8* out, u32 groups, bool yFirst,
                          const ColorConversionCoefficients* convert) {
  WriteGroups<Group2_14>(s, out, groups, yFirst, convert);
}

void WriteRowsSSE2_10_6(const FrameStoreCall& call) { WriteRowsSSE2<Group10_6>(call); }
void WriteRowsSSE2_2_14(const FrameStoreCall& call) { WriteRowsSSE2<Group2_14>(call); }
void WriteRowsSSE2Float(const FrameStoreCall& call) { WriteRowsSSE2<GroupFloat>(call); }

}  // namespace yuv16
