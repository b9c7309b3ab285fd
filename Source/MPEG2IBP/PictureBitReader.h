#pragma once
// The core's header bit reader: 64 bits held in two words, big-endian bit
// order, the next bit in bit 31 of window. Loads never pass the end of the
// data: bytes beyond it read as zero, while bytesLeft keeps counting down so
// callers see the end exactly as before.
#include <climits>
#include <cstring>

#include "platform/Types.h"

struct PictureBitReader {
  const u8* nextWord;   // next input bytes to load
  i32 bytesLeft;        // bytes not yet loaded; negative past the end
  const u8* dataStart;  // first byte of the picture data (frame decode)
  u32 window;
  u32 lookahead;
  i32 bitsUsed;  // 0..31: bits of lookahead already moved into window

  void Start(const u8* data, u32 size) {
    nextWord = data;
    bytesLeft = size > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<i32>(size);
    window = Load();
    lookahead = Load();
    bitsUsed = 0;
  }

  u32 Show(int n) const { return window >> (32 - n); }  // 1 <= n <= 32

  void Flush(int n) {  // 1 <= n <= 31
    const int total = bitsUsed + n;
    window = (window << n) | (lookahead >> (32 - n));
    if (total < 32) {
      lookahead <<= n;
      bitsUsed = total;
    } else if (total == 32) {
      lookahead = Load();
      bitsUsed = 0;
    } else {
      const int k = total - 32;
      const u32 word = Load();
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

 private:
  // Four bytes in stream order as a big-endian word; zeros past the end.
  u32 Load() {
    u8 bytes[4] = {0, 0, 0, 0};
    const i32 avail = nextWord == nullptr ? 0 : (bytesLeft < 4 ? bytesLeft : 4);
    if (avail > 0) {
      std::memcpy(bytes, nextWord, static_cast<std::size_t>(avail));
      nextWord += avail;
    }
    bytesLeft -= 4;
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
  }
};
