#include "Source/MPEG2IBP/StartCodePrefix.h"

#include <emmintrin.h>

#include <cstring>

i32 NextStartCodePrefix(const u8* data, i32 from, i32 size) {
  for (i32 i = from; i + 1 < size;) {
    const void* one = std::memchr(data + i, 1, static_cast<std::size_t>(size - i));
    if (one == nullptr) return -1;
    const i32 k = static_cast<i32>(static_cast<const u8*>(one) - data);
    if (k + 1 >= size) return -1;
    if (data[k - 1] == 0 && data[k - 2] == 0) return k;
    i = k + 1;
  }
  return -1;
}

i32 NextStartCodePrefixSSE2(const u8* data, i32 from, i32 size) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  auto load = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // q: the first zero byte of a possible prefix. A step reads bytes q to
  // q + 17 and needs the byte after each 01 (q + 18 < size).
  i32 q = from - 2;
  for (; q + 19 <= size; q += 16) {
    const __m128i zeros = _mm_and_si128(_mm_cmpeq_epi8(load(data + q), zero), _mm_cmpeq_epi8(load(data + q + 1), zero));
    const int hits = _mm_movemask_epi8(_mm_and_si128(zeros, _mm_cmpeq_epi8(load(data + q + 2), one)));
    if (hits != 0) return q + __builtin_ctz(static_cast<unsigned>(hits)) + 2;
  }
  return NextStartCodePrefix(data, q + 2, size);
}
