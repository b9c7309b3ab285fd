#include "host/decode/StreamBytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

// The prefix is found by searching for its 01 byte.
bool NextStartCode(std::span<const u8> d, std::size_t from, StartCode* found) {
  const u8* base = d.data();
  const std::size_t n = d.size();
  // The 01 byte sits at j >= from + 2 with the code byte at j + 1 < n.
  std::size_t j = from + 2;
#if defined(__SSE2__)
  // 16 places a step: a byte of noise-like data is 01 every 256 bytes or
  // so, and a search for 01 alone stops at each of them.
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  for (; j + 16 < n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j - 2));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j - 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j));
    const __m128i hit =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), _mm_cmpeq_epi8(c, one));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      const std::size_t at = j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      *found = {at - 2, base[at + 1]};
      return true;
    }
  }
#endif
  while (j + 1 < n) {
    const void* one = std::memchr(base + j, 1, n - 1 - j);
    if (!one) return false;
    j = static_cast<std::size_t>(static_cast<const u8*>(one) - base);
    if (base[j - 1] == 0 && base[j - 2] == 0) {
      *found = {j - 2, base[j + 1]};
      return true;
    }
    ++j;
  }
  return false;
}

std::vector<StartCode> StartCodes(const std::vector<u8>& d) {
  std::vector<StartCode> codes;
  StartCode c;
  // A code byte may start the next prefix; the prefix itself may not.
  for (std::size_t from = 0; NextStartCode(d, from, &c); from = c.at + 3) codes.push_back(c);
  return codes;
}

u32 StreamBits(std::span<const u8> d, std::size_t byteStart, u32 bitPos, u32 count) {
  u32 v = 0;
  for (u32 i = 0; i < count; ++i) {
    const std::size_t bit = byteStart * 8 + bitPos + i;
    const std::size_t byte = bit / 8;
    const u32 b = byte < d.size() ? (d[byte] >> (7 - bit % 8)) & 1u : 0u;
    v = (v << 1) | b;
  }
  return v;
}
