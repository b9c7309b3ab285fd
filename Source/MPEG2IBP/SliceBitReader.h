#pragma once
// Bit readers of the slice decoders. The stream is read most significant bit
// first. SliceBitReader (plain path) keeps 64 bits in two 32-bit words and
// loads one byte-swapped word at a time; SliceBitWindow (SSE2 path) keeps a
// 64-bit window refilled eight bytes at a time.
//
// Both are started with the end of the compressed buffer that holds the row
// and never load a byte at or past it: such bits read as zero. Loops that
// search the stream stop on PastEnd().
#include <cstdint>
#include <cstring>

#include "platform/Types.h"

namespace slicebits {

inline u32 ByteSwap32(u32 v) { return __builtin_bswap32(v); }
inline u64 ByteSwap64(u64 v) { return __builtin_bswap64(v); }

// Bytes readable at p before end (0 when p is at or past end). Compared as
// integers: p may lie past the buffer once the reader has run off its end.
inline std::uintptr_t Available(const void* p, const u8* end) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(end);
  return a < e ? e - a : 0;
}

// Big-endian load of n (< 8) bytes into the top of a u64, zeros below.
inline u64 LoadPartial64(const u8* p, std::uintptr_t n) {
  u64 v = 0;
  for (std::uintptr_t i = 0; i < n; ++i) v |= static_cast<u64>(p[i]) << (56 - 8 * i);
  return v;
}

}  // namespace slicebits

// Plain 32-bit reader. Fields as the header reader's, plus the buffer end.
struct SliceBitReader {
  const u32* nextWord;  // next four input bytes to load (need not be aligned)
  i32 bytesLeft;        // row bytes not yet loaded; negative once the row is used up
  u32 window;           // next 32 bits, next bit in bit 31
  u32 lookahead;        // the bits after window, left-aligned
  i32 bitsUsed;         // bits of lookahead already moved into window, 0..31
  const u8* dataEnd;    // end of the compressed buffer; nothing at or past it is loaded

  // Starts on a row: loads its first two words. bufferEnd is the end of the
  // compressed buffer that holds the row (the row may run up to it).
  void Start(const u8* rowStart, i32 rowSize, const u8* bufferEnd) {
    nextWord = reinterpret_cast<const u32*>(rowStart);
    dataEnd = bufferEnd;
    bytesLeft = rowSize;
    window = LoadWord();
    lookahead = LoadWord();
    bitsUsed = 0;
  }

  // Next n bits, 1 <= n <= 32.
  u32 Show(int n) const { return window >> (32 - n); }

  // Advances by n bits, 1 <= n <= 31.
  void Flush(int n) {
    const int total = bitsUsed + n;
    window = (window << n) | (lookahead >> (32 - n));
    if (total < 32) {
      lookahead <<= n;
      bitsUsed = total;
    } else if (total == 32) {
      lookahead = LoadWord();
      bitsUsed = 0;
    } else {
      const int k = total - 32;
      const u32 word = LoadWord();
      window |= word >> (32 - k);
      lookahead = word << k;
      bitsUsed = k;
    }
  }

  u32 Get(int n) {
    const u32 v = Show(n);
    Flush(n);
    return v;
  }

  // Skips to the next byte boundary.
  void ByteAlign() {
    const int r = bitsUsed & 7;
    if (r != 0) Flush(8 - r);
  }

  // True once the read position has reached the end of the compressed
  // buffer: every further bit is a zero of our own.
  bool PastEnd() const {
    const std::intptr_t pos = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(nextWord)) - 8;
    const std::intptr_t end = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(dataEnd));
    return (pos - end) * 8 + bitsUsed >= 0;
  }

 private:
  u32 LoadWord() {
    const u8* p = reinterpret_cast<const u8*>(nextWord);
    const std::uintptr_t avail = slicebits::Available(p, dataEnd);
    u32 w;
    if (avail >= 4) {
      std::memcpy(&w, p, 4);
      w = slicebits::ByteSwap32(w);
    } else {
      w = static_cast<u32>(slicebits::LoadPartial64(p, avail) >> 32);
    }
    nextWord = reinterpret_cast<const u32*>(p + 4);
    bytesLeft -= 4;
    return w;
  }
};

// SSE2-path 64-bit window. Its data end is the earlier of the row's end plus
// 8 bytes (the next row's start code is read as data) and the buffer end.
struct SliceBitWindow {
  u64 window;          // unread bits, next bit in bit 63
  i32 bitsUsed;        // bits consumed since the last refill, below 40 between reads
  const u8* nextByte;  // first byte not yet loaded into window
  u64 bytesLeft;       // bytes from nextByte to the data end
  const u8* dataEnd;   // the reader's data end

  void Start(const u8* rowStart, i32 rowSize, const u8* bufferEnd) {
    const std::uintptr_t size = rowSize > 0 ? static_cast<std::uintptr_t>(rowSize) : 0;
    const std::uintptr_t bufferAvail = slicebits::Available(rowStart, bufferEnd);
    const std::uintptr_t span = size + 8 < bufferAvail ? size + 8 : bufferAvail;
    dataEnd = rowStart + span;
    window = Load8(rowStart, span);
    nextByte = rowStart + 8;
    bytesLeft = span > 8 ? span - 8 : 0;
    bitsUsed = 0;
  }

  // Next n bits, 1 <= n <= 25; up to 32 while at most 32 bits have been
  // used since the last refill (a slice start code).
  u32 Show(int n) const { return static_cast<u32>(window >> (64 - n)); }

  // Advances by n bits; bitsUsed + n must not exceed 64 (n <= 25 in general,
  // 32 only where at most 32 bits have been used since the last refill).
  void Flush(int n) {
    window <<= n;
    bitsUsed += n;
    if (bitsUsed >= 40) Refill();
  }

  u32 Get(int n) {
    const u32 v = Show(n);
    Flush(n);
    return v;
  }

  void ByteAlign() {
    const int r = bitsUsed & 7;
    if (r != 0) Flush(8 - r);
  }

  // True once the read position has reached the data end.
  bool PastEnd() const {
    const std::intptr_t pos = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(nextByte)) - 8;
    const std::intptr_t end = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(dataEnd));
    return (pos - end) * 8 + bitsUsed >= 0;
  }

 private:
  static u64 Load8(const u8* p, std::uintptr_t avail) {
    if (avail >= 8) {
      u64 v;
      std::memcpy(&v, p, 8);
      return slicebits::ByteSwap64(v);
    }
    return slicebits::LoadPartial64(p, avail);
  }

  void Refill() {
    const int k = bitsUsed;
    const u64 v = Load8(nextByte, static_cast<std::uintptr_t>(bytesLeft));
    window |= v >> (64 - k);
    const u64 advance = static_cast<u64>(k >> 3);
    nextByte += advance;
    bytesLeft = bytesLeft > advance ? bytesLeft - advance : 0;
    bitsUsed = k & 7;
  }
};

// A SliceBitWindow taken into registers for a run of codes (the block
// layer). A refill tops the bits up to 56..63 with no test of the bit count,
// loading a whole word while eight bytes remain before the data end and
// zeros past it; a loop may refill before it knows the length of the code it
// looks at, and 56 bits cover any coefficient code with its escape fields.
// It starts at the window's read position with 56 to 63 bits, as every
// Flush and Get leaves it. Store gives the window back at the cursor's
// position.
struct SliceBitCursor {
  u64 bits;                // unread bits from bit 63; `count` of them valid, the rest zero or the data that follows
  u32 count;               // 1..63
  const u8* nextByte;      // the byte after the valid bits
  std::uintptr_t wordEnd;  // the last address a whole word may be loaded from
  const u8* dataEnd;

  explicit SliceBitCursor(const SliceBitWindow& w)
      : bits(w.window),
        count(static_cast<u32>(64 - w.bitsUsed)),
        nextByte(w.nextByte),
        wordEnd(WordEnd(w.dataEnd)),
        dataEnd(w.dataEnd) {
    if (count == 64) {
      // The last byte of the bits counts as not yet loaded.
      count = 56;
      --nextByte;
    } else {
      Refill();
    }
  }

  // Refills first, so that the window has its 25 bits whatever was skipped.
  void Store(SliceBitWindow& w) {
    Refill();
    w.window = bits & (~u64{0} << (64 - count));
    w.bitsUsed = static_cast<i32>(64 - count);
    w.nextByte = nextByte;
    w.bytesLeft = slicebits::Available(nextByte, dataEnd);
  }

  // Next n bits, 1 <= n <= 32, of the count valid.
  u32 Show(int n) const { return static_cast<u32>(bits >> (64 - n)); }

  // Advances by n bits (n below count) without a refill.
  void Skip(u32 n) {
    bits <<= n;
    count -= n;
  }

  void Refill() {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(nextByte);
    u64 v;
    if (at <= wordEnd) [[likely]] {
      std::memcpy(&v, nextByte, 8);
      v = slicebits::ByteSwap64(v);
    } else {
      v = slicebits::LoadPartial64(nextByte, slicebits::Available(nextByte, dataEnd));
    }
    bits |= v >> count;
    nextByte += (count ^ 63) >> 3;  // 63 - count
    count |= 56;
  }

  // Advances by n bits (0 <= n <= 25) and refills: the reader form of the
  // window's Flush and Get for the shared decoders.
  void Flush(int n) {
    Skip(static_cast<u32>(n));
    Refill();
  }
  u32 Get(int n) {
    const u32 v = Show(n);
    Flush(n);
    return v;
  }

 private:
  static std::uintptr_t WordEnd(const u8* end) {
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(end);
    return e >= 8 ? e - 8 : 0;
  }
};

// Whether only zero bits stand between the reader and the next start code
// (or the end of its data), as after a slice's last macroblock. Anything
// else there says the slice's data went astray (damage that still parsed);
// two zero bytes are taken for a start code whose last byte was damaged.
template <class Reader>
bool OnlyZerosToStartCode(Reader r) {
  const int pad = (8 - (r.bitsUsed & 7)) & 7;
  if (pad != 0) {
    if (r.Show(pad) != 0) return false;
    r.Flush(pad);
  }
  while (!r.PastEnd()) {
    if (r.Show(16) == 0) return true;
    if (r.Show(8) != 0) return false;
    r.Flush(8);
  }
  return true;
}
