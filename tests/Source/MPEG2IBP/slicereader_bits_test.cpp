// The two slice bit readers against a reference bit extractor: same bits for
// the same data, zeros past the end, and no load beyond the compressed
// buffer (the buffer ends at an inaccessible page, so a stray load faults).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PageGuard.h"
#include "Rng.h"
#include "Source/MPEG2IBP/SliceBitReader.h"

using testsupport::EdgeBuffer;

namespace {

// Bit pos (from start) of the bytes [start, limit), zero at or past limit.
u32 RefBits(const u8* start, const u8* limit, i64 pos, int n) {
  u32 v = 0;
  for (int i = 0; i < n; ++i, ++pos) {
    const u8* p = start + pos / 8;
    const u32 bit = p < limit ? (*p >> (7 - pos % 8)) & 1u : 0u;
    v = (v << 1) | bit;
  }
  return v;
}

i64 Pos(const SliceBitReader& r, const u8* start) {
  return (reinterpret_cast<const u8*>(r.nextWord) - start - 8) * 8 + r.bitsUsed;
}
i64 Pos(const SliceBitWindow& w, const u8* start) { return (w.nextByte - start - 8) * 8 + w.bitsUsed; }

std::vector<u8> RandomBytes(testsupport::Rng& rng, std::size_t n) {
  std::vector<u8> v(n);
  for (auto& b : v) b = static_cast<u8>(rng.Next());
  return v;
}

// Random shows and flushes until well past the end, both readers checked
// against the reference; the row starts at offset rowOffset of the buffer
// and is rowSize bytes long.
void RunRandomWalk(testsupport::Rng& rng, std::size_t bufferSize, std::size_t rowOffset, std::size_t rowSize) {
  EdgeBuffer buf(RandomBytes(rng, bufferSize));
  const u8* row = buf.data() + rowOffset;
  const u8* windowLimit = row + rowSize + 8 < buf.end() ? row + rowSize + 8 : buf.end();

  SliceBitReader r{};
  r.Start(row, static_cast<i32>(rowSize), buf.end());
  SliceBitWindow w{};
  w.Start(row, static_cast<i32>(rowSize), buf.end());
  const i64 endBits = static_cast<i64>(buf.end() - row) * 8;

  for (i64 pos = 0; pos < endBits + 200;) {
    const int n = 1 + static_cast<int>(rng.Next() % 31);
    ASSERT_EQ(r.Show(n), RefBits(row, buf.end(), pos, n)) << "plain at " << pos << " n " << n;
    ASSERT_EQ(r.PastEnd(), pos >= endBits) << pos;
    r.Flush(n);
    pos += n;
    ASSERT_EQ(Pos(r, row), pos);
  }
  const i64 windowEndBits = static_cast<i64>(windowLimit - row) * 8;
  for (i64 pos = 0; pos < windowEndBits + 200;) {
    const int n = 1 + static_cast<int>(rng.Next() % 25);
    ASSERT_EQ(w.Show(n), RefBits(row, windowLimit, pos, n)) << "window at " << pos << " n " << n;
    ASSERT_EQ(w.PastEnd(), pos >= windowEndBits) << pos;
    ASSERT_LT(w.bitsUsed, 40);
    w.Flush(n);
    pos += n;
    ASSERT_EQ(Pos(w, row), pos);
  }

  // The same walk through cursors taken from a window and given back, the
  // window read on between them.
  SliceBitWindow c{};
  c.Start(row, static_cast<i32>(rowSize), buf.end());
  for (i64 pos = 0; pos < windowEndBits + 200;) {
    SliceBitCursor cursor(c);
    ASSERT_GE(cursor.count, 56u);
    for (u32 steps = rng.Next() % 6; steps > 0; --steps) {
      if (cursor.count < 25) cursor.Refill();
      int n;
      if (rng.Next() % 2 == 0) {
        n = 1 + static_cast<int>(rng.Next() % 17);
        ASSERT_EQ(cursor.Show(n), RefBits(row, windowLimit, pos, n)) << "cursor at " << pos << " n " << n;
        cursor.Skip(static_cast<u32>(n));
        if (rng.Next() % 2 == 0) cursor.Refill();
      } else {
        n = 1 + static_cast<int>(rng.Next() % 25);
        ASSERT_EQ(cursor.Get(n), RefBits(row, windowLimit, pos, n)) << "cursor at " << pos << " n " << n;
        ASSERT_GE(cursor.count, 56u);
      }
      pos += n;
    }
    cursor.Store(c);
    ASSERT_EQ(Pos(c, row), pos);
    ASSERT_LT(c.bitsUsed, 40);
    const int n = 1 + static_cast<int>(rng.Next() % 25);
    ASSERT_EQ(c.Show(n), RefBits(row, windowLimit, pos, n)) << "window after a cursor at " << pos << " n " << n;
    ASSERT_EQ(c.PastEnd(), pos >= windowEndBits) << pos;
    c.Flush(n);
    pos += n;
  }
}

TEST(SliceBitReaders, RandomWalksMatchTheReferenceAndStayInsideTheBuffer) {
  testsupport::Rng rng(6117);
  struct Case {
    std::size_t buffer, offset, row;
  };
  // Rows at the buffer's end (every size around the 4- and 8-byte loads),
  // rows inside it, and rows shorter than the readers' first loads.
  std::vector<Case> cases;
  for (std::size_t n = 0; n <= 24; ++n) cases.push_back({n, 0, n});
  for (std::size_t n = 0; n <= 12; ++n) cases.push_back({n + 3, 3, n});
  cases.push_back({400, 100, 150});
  cases.push_back({400, 0, 395});
  cases.push_back({400, 390, 10});
  cases.push_back({1000, 333, 667});
  for (const Case& c : cases)
    for (int rep = 0; rep < 4; ++rep) {
      SCOPED_TRACE(::testing::Message() << "buffer " << c.buffer << " offset " << c.offset << " row " << c.row);
      RunRandomWalk(rng, c.buffer, c.offset, c.row);
    }
}

TEST(SliceBitReaders, PlainReaderCountsRowBytesPastTheEnd) {
  const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EdgeBuffer buf(bytes);
  SliceBitReader r{};
  r.Start(buf.data(), 8, buf.end());
  EXPECT_EQ(r.bytesLeft, 0);
  EXPECT_EQ(r.window, 0x01020304u);
  EXPECT_EQ(r.lookahead, 0x05060708u);
  r.Flush(16);
  r.Flush(16);  // ends exactly at the end of lookahead: loads the next word
  EXPECT_EQ(r.bitsUsed, 0);
  EXPECT_EQ(r.bytesLeft, -4);
  EXPECT_EQ(r.window, 0x05060708u);
  EXPECT_EQ(r.lookahead, 0x090A0B0Cu);  // the next row's bytes are data
  r.Flush(20);
  r.Flush(20);
  EXPECT_EQ(r.bytesLeft, -8);
  EXPECT_EQ(r.Show(32), 0x0A0B0C00u);  // past the buffer: zeros
}

TEST(SliceBitReaders, WindowReadsEightBytesPastTheRowThenZeros) {
  // A 5-byte row whose buffer continues: the window's data end is 13 bytes in.
  std::vector<u8> bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(0x80 + i);
  EdgeBuffer buf(bytes);
  SliceBitWindow w{};
  w.Start(buf.data(), 5, buf.end());
  EXPECT_EQ(w.bytesLeft, 5u);
  EXPECT_EQ(w.window, 0x8081828384858687ull);
  w.Flush(39);
  EXPECT_EQ(w.bitsUsed, 39);
  const u8* before = w.nextByte;
  w.Flush(1);  // 39 -> 40 refills
  EXPECT_EQ(w.bitsUsed, 0);
  EXPECT_EQ(w.nextByte, before + 5);
  EXPECT_EQ(w.bytesLeft, 0u);
  EXPECT_EQ(w.Show(24), 0x85868788u >> 8);
  w.Flush(24);
  EXPECT_EQ(w.Show(16), 0x8889u);
  w.Flush(16);
  EXPECT_EQ(w.Show(16), 0x8A8Bu);
  w.Flush(16);
  EXPECT_EQ(w.Show(16), 0x8C00u);  // byte 12 is the last of the data
  EXPECT_FALSE(w.PastEnd());
  w.Flush(8);
  EXPECT_TRUE(w.PastEnd());
  w.Flush(24);
  EXPECT_EQ(w.Show(25), 0u);
}

TEST(SliceBitReaders, WindowTakesAStartCodeFlushOfThirtyTwoBits) {
  const std::vector<u8> bytes = {0, 0, 1, 5, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A};
  EdgeBuffer buf(bytes);
  SliceBitWindow w{};
  w.Start(buf.data(), 12, buf.end());
  EXPECT_EQ(w.Show(32), 0x00000105u);
  w.Flush(32);
  EXPECT_EQ(w.Show(25), 0xABCDEF12u >> 7);
  w.Flush(24);  // 56 used: refill from byte 7
  EXPECT_EQ(w.Show(24), 0x123456u);
  EXPECT_EQ(w.bitsUsed, 0);
}

TEST(SliceBitReaders, ByteAlignSkipsToTheNextBoundary) {
  const std::vector<u8> bytes = {0xFF, 0x0F, 0xF0, 0xAA, 0x55, 0x11, 0x22, 0x33, 0x44, 0x55};
  EdgeBuffer buf(bytes);
  SliceBitReader r{};
  r.Start(buf.data(), 10, buf.end());
  SliceBitWindow w{};
  w.Start(buf.data(), 10, buf.end());
  r.ByteAlign();
  w.ByteAlign();
  EXPECT_EQ(Pos(r, buf.data()), 0);
  EXPECT_EQ(Pos(w, buf.data()), 0);
  r.Flush(11);
  w.Flush(11);
  r.ByteAlign();  // 3 bits past a boundary: skips 5
  w.ByteAlign();
  EXPECT_EQ(Pos(r, buf.data()), 16);
  EXPECT_EQ(Pos(w, buf.data()), 16);
  EXPECT_EQ(r.Show(8), 0xF0u);
  EXPECT_EQ(w.Show(8), 0xF0u);
}

}  // namespace
