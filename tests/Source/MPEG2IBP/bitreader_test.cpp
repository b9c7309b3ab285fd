/*
 * Checks the bit reader on hand-written and random bytes, then the start-code search and byte
 * alignment that the decoder core performs through its own reader. Start loads eight bytes as two
 * big-endian words, window and lookahead, and bytesLeft counts what is still unloaded. Flushing
 * past the end of a word moves the lookahead up and loads another. Each input lies right before an
 * inaccessible page, so a load beyond it faults.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BitWriter.h"
#include "EngineTestSupport.h"
#include "Rng.h"
#include "Source/MPEG2IBP/PictureBitReader.h"

namespace {

using enginetest::EdgeBuffer;

TEST(PictureBitReaderTest, StartLoadsTwoWordsBigEndian) {
  const std::vector<u8> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
  EdgeBuffer buf(bytes);
  PictureBitReader r{};
  r.Start(buf.data(), buf.size());
  EXPECT_EQ(r.window, 0x12345678u);
  EXPECT_EQ(r.lookahead, 0x9ABCDEF0u);
  EXPECT_EQ(r.bitsUsed, 0);
  EXPECT_EQ(r.bytesLeft, 2);
  EXPECT_EQ(r.Show(4), 0x1u);
  EXPECT_EQ(r.Show(32), 0x12345678u);
  EXPECT_EQ(r.Get(12), 0x123u);
  EXPECT_EQ(r.Get(20), 0x45678u);
  EXPECT_EQ(r.window, 0x9ABCDEF0u);
}

TEST(PictureBitReaderTest, FlushEndingAtTheLookaheadLoadsTheNextWord) {
  const std::vector<u8> bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EdgeBuffer buf(bytes);
  PictureBitReader r{};
  r.Start(buf.data(), buf.size());
  r.Flush(16);
  EXPECT_EQ(r.bitsUsed, 16);
  r.Flush(16);
  EXPECT_EQ(r.bitsUsed, 0);
  EXPECT_EQ(r.window, 0x04050607u);
  EXPECT_EQ(r.lookahead, 0x08090A0Bu);
  EXPECT_EQ(r.bytesLeft, 4);
  // A flush that crosses the lookahead (bitsUsed + n > 32).
  r.Flush(24);
  // 24 + 16 = 40 bits crosses the word by 8, so the window now starts at byte 4 + 5 = 9 and mixes
  // bits of two loaded words.
  r.Flush(16);
  EXPECT_EQ(r.bitsUsed, 8);
  EXPECT_EQ(r.window, 0x090A0B0Cu);
}

TEST(PictureBitReaderTest, RandomFieldsMatchTheWriter) {
  testsupport::Rng rng(6);
  testsupport::BitWriter w;
  std::vector<std::pair<u32, int>> fields;
  for (int i = 0; i < 2000; ++i) {
    const int n = 1 + static_cast<int>(rng.Next() % 31);
    // Widths stop at 31, because shifting a 32-bit one by 32 to build the mask would be undefined.
    const u32 v = static_cast<u32>(rng.Next()) & ((1u << n) - 1);
    fields.push_back({v, n});
    w.Bits(v, n);
  }
  EdgeBuffer buf(w.Bytes());
  PictureBitReader r{};
  r.Start(buf.data(), buf.size());
  for (const auto& [v, n] : fields) ASSERT_EQ(r.Get(n), v);
}

TEST(PictureBitReaderTest, ZerosPastTheEndAndNoReadOutside) {
  // Shorter than the 8 bytes the start loads; the page after the data is
  // inaccessible, so any load past the end would fault.
  for (u32 size = 0; size < 12; ++size) {
    std::vector<u8> bytes(size, 0xFF);
    EdgeBuffer buf(bytes);
    PictureBitReader r{};
    r.Start(buf.data(), buf.size());
    // The count is signed and goes below zero for short data: 3 bytes give -5.
    EXPECT_EQ(r.bytesLeft, static_cast<i32>(size) - 8);
    std::vector<u8> got;
    for (int i = 0; i < 300; ++i) got.push_back(static_cast<u8>(r.Get(8)));
    for (u32 i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < size ? 0xFF : 0x00) << size << " " << i;
    // The count keeps falling as the reader runs on.
    EXPECT_EQ(r.bytesLeft, static_cast<i32>(size) - 8 - 4 * 75);
  }
}

class StartCodeTest : public ::testing::Test {
 protected:
  // These tests drive the core through its reader alone, so null constructor arguments are enough.
  MPEG2IBPCodec core{nullptr, nullptr, nullptr};
  void Start(const EdgeBuffer& b) { core.reader.Start(b.data(), b.size()); }
};

TEST_F(StartCodeTest, DoesNotMovePastACodeInTheWindow) {
  EdgeBuffer buf({0x00, 0x00, 0x01, 0xB3, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0});
  Start(buf);
  core.NextStartCode();
  EXPECT_EQ(core.reader.window, 0x000001B3u);
  EXPECT_EQ(core.reader.bitsUsed, 0);
  // Steps over the 32 bits of the found code; without this the search would stay on it. The next
  // search then skips four data bytes to reach B8.
  core.reader.Flush(16);
  core.reader.Flush(16);
  core.NextStartCode();
  EXPECT_EQ(core.reader.window, 0x000001B8u);
}

TEST_F(StartCodeTest, StopsAtTheEndOfTheData) {
  // 8 bytes, no code: bytesLeft is 0 after the start, nothing moves.
  EdgeBuffer eight({1, 2, 3, 4, 5, 6, 7, 8});
  Start(eight);
  core.NextStartCode();
  EXPECT_EQ(core.reader.window, 0x01020304u);
  EXPECT_EQ(core.reader.bitsUsed, 0);

  // A code in the last four bytes is never reached.
  EdgeBuffer tail({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x01, 0x00});
  Start(tail);
  core.NextStartCode();
  EXPECT_NE(core.reader.window, 0x00000100u);
  EXPECT_LT(core.reader.bytesLeft, 1);
}

TEST_F(StartCodeTest, ByteAlign) {
  EdgeBuffer buf({0xFF, 0x0F, 0xF0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A});
  Start(buf);
  core.ByteAlign();
  EXPECT_EQ(core.reader.bitsUsed, 0);
  // Three bits used round up to 8, so the window starts at byte 1; an aligned reader stays put.
  core.reader.Flush(3);
  core.ByteAlign();
  EXPECT_EQ(core.reader.bitsUsed, 8);
  EXPECT_EQ(core.reader.window, 0x0FF00012u);
}

}  // namespace
