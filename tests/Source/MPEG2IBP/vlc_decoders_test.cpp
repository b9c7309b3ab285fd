// The VLC decoders' worked values, their marks, the end of the data inside
// the increment's stuffing loop, the plain and SSE2 forms against each other
// on random streams, and the block-buffer clear.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BitWriter.h"
#include "GuardedBuffer.h"
#include "PageGuard.h"
#include "Rng.h"
#include "Source/MPEG2IBP/VlcDecoders.h"

using testsupport::BitWriter;

using testsupport::EdgeBuffer;

namespace {

// Both readers on the written bits, the buffer ending where they end.
struct Readers {
  // The readers are started with pointers into buf, so buf has to live as long as they do; keeping
  // the three in one object ties their lifetimes together.
  EdgeBuffer buf;
  SliceBitReader plain{};
  SliceBitWindow sse2{};
  explicit Readers(const BitWriter& w) : buf(w.Bytes()) {
    plain.Start(buf.data(), buf.size(), buf.end());
    sse2.Start(buf.data(), buf.size(), buf.end());
  }
  // Counts the bits consumed since the start of buf. The formula takes nextWord to be 8 bytes
  // ahead of the bytes that bitsUsed counts in: with nextWord at byte 12 and bitsUsed 5 the
  // position is (12 - 8) * 8 + 5 = 37. The cast makes the pointer difference one in bytes.
  i64 PlainPos() const { return (reinterpret_cast<const u8*>(plain.nextWord) - buf.data() - 8) * 8 + plain.bitsUsed; }
  i64 WindowPos() const { return (sse2.nextByte - buf.data() - 8) * 8 + sse2.bitsUsed; }
};

// With padOnes, 64 one bits follow the code, so a decoder that looks beyond its code still meets
// data. The end-of-data cases pass false, so that no filler hides the end of the buffer from the
// loop.
BitWriter Spell(const char* bits, bool padOnes = true) {
  BitWriter w;
  w.Code(bits);
  if (padOnes) w.Bits(0xFFFFFFFFu, 32).Bits(0xFFFFFFFFu, 32);
  return w;
}

// An escape, 0000 0001 000, adds 33 and takes 11 bits. One escape and '1' give 33 + 1 = 34 in 12
// bits; three escapes and 0000 0011 000, itself 33, give 3 * 33 + 33 = 132 in 44 bits.
TEST(VlcDecoders, AddressIncrementEscapes) {
  struct Case {
    const char* bits;
    i32 increment;
    int length;
  };
  for (const Case& c :
       {Case{"0000 0001 000 1", 34, 12}, Case{"0000 0001 000 0000 0001 000 0000 0001 000 0000 0011 000", 132, 44},
        Case{"0000 0001 000 0000 0011 000", 66, 22}}) {
    Readers r(Spell(c.bits));
    EXPECT_EQ(DecodeMacroblockAddressIncrement(r.plain), c.increment) << c.bits;
    EXPECT_EQ(r.PlainPos(), c.length);
    EXPECT_EQ(DecodeMacroblockAddressIncrementSSE2(r.sse2), c.increment) << c.bits;
    EXPECT_EQ(r.WindowPos(), c.length);
    // The first pair's window is already consumed, so a fresh pair is needed to run the loop form
    // over the window as well.
    Readers r2(Spell(c.bits));
    EXPECT_EQ(DecodeMacroblockAddressIncrement(r2.sse2), c.increment) << c.bits;
  }
}

// Stuffing and undefined prefixes: the plain loop (and the whole-picture
// loop over the window) discards them; the SSE2 row lookup returns 51.
TEST(VlcDecoders, AddressIncrementStuffingDiffersByPath) {
  struct Case {
    const char* bits;
    i32 plain;
    int plainLength;
  };
  // The first case drops 11 bits and reads 011 as 2, 14 bits in all. The second begins with index
  // 21, which no code owns, and then reads '1'. The third drops two stuffing codes, adds 33 for
  // the escape and 1 for the last bit; its length 3 * 11 + 1 happens to be 34 too.
  for (const Case& c : {Case{"0000 0001 111 011", 2, 14}, Case{"0000 0010 101 1", 1, 12},
                        Case{"0000 0001 111 0000 0001 111 0000 0001 000 1", 34, 34}}) {
    Readers r(Spell(c.bits));
    EXPECT_EQ(DecodeMacroblockAddressIncrement(r.plain), c.plain) << c.bits;
    EXPECT_EQ(r.PlainPos(), c.plainLength);
    EXPECT_EQ(DecodeMacroblockAddressIncrementSSE2(r.sse2), kAddressIncrementUndefined) << c.bits;
    // The mark's own 11 bits are consumed, but the code behind it is left unread.
    EXPECT_EQ(r.WindowPos(), 11);
    Readers r2(Spell(c.bits));
    EXPECT_EQ(DecodeMacroblockAddressIncrement(r2.sse2), c.plain) << c.bits;
    EXPECT_EQ(r2.WindowPos(), c.plainLength);
  }
  // Prefixes 0..7: the SSE2 lookup's mark, nothing consumed after the
  // escapes, which are not added to a mark.
  Readers r(Spell("0000 0000 111 1"));
  EXPECT_EQ(DecodeMacroblockAddressIncrementSSE2(r.sse2), -1);
  EXPECT_EQ(r.WindowPos(), 0);
  Readers e(Spell("0000 0001 000 0000 0000 001"));
  // Adding the escape to the mark would give 33 - 1 = 32, which looks like a valid increment and
  // would hide the error from a caller testing for values below 1.
  EXPECT_EQ(DecodeMacroblockAddressIncrementSSE2(e.sse2), -1);
}

// The end of the buffer inside the run of codes below 24: zero bits would
// repeat it for ever; the loop stops with kAddressIncrementEndOfData and no
// load passes the buffer.
TEST(VlcDecoders, AddressIncrementLoopStopsAtTheEndOfTheData) {
  // The cases reach the end in different states: no data at all, fewer bits than one lookup needs,
  // after one stuffing code, after two escapes, after five stuffing codes and seven zeros (62
  // bits), and inside zeros that follow an undefined prefix.
  for (const char* bits : {"", "0000 0000", "0000 0001 111", "0000 0001 000 0000 0001 000",
                           "0000 0001 111 0000 0001 111 0000 0001 111 0000 0001 111 0000 0001 111 0000 000",
                           "0000 0010 0100 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"}) {
    Readers r(Spell(bits, false));
    EXPECT_EQ(DecodeMacroblockAddressIncrement(r.plain), kAddressIncrementEndOfData) << bits;
    EXPECT_TRUE(r.plain.PastEnd());
    EXPECT_EQ(DecodeMacroblockAddressIncrement(r.sse2), kAddressIncrementEndOfData) << bits;
    Readers s(Spell(bits, false));
    const i32 v = DecodeMacroblockAddressIncrementSSE2(s.sse2);
    // The row lookup has no end-of-data result. Zero bits past the end give index 0 and so -1,
    // while a leading stuffing code or undefined prefix gives its mark before the end matters.
    EXPECT_TRUE(v == -1 || v == kAddressIncrementUndefined) << bits << " gave " << v;
  }
  // A code that ends with the data is still read.
  Readers last(Spell("0000 0001 111 1", false));
  EXPECT_EQ(DecodeMacroblockAddressIncrement(last.plain), 1);
  // A long run of stuffing followed by a code is not cut short.
  BitWriter w;
  // 400 codes of 11 bits put 4400 bits before the real code, so the loop may stop only because the
  // data ends, not after some number of rounds.
  for (int i = 0; i < 400; ++i) w.Code("0000 0001 111");
  w.Code("0011");
  Readers longRun(w);
  EXPECT_EQ(DecodeMacroblockAddressIncrement(longRun.plain), 4);
  EXPECT_EQ(longRun.PlainPos(), 400 * 11 + 4);
}

// The type is a sum of flags: 68 is 64 + 4 and 40 is 32 + 8. On the mark the result is -12, the
// type becomes 0 and the position stays at 0, so a caller can't mistake a failed read for a
// consumed code.
TEST(VlcDecoders, MacroblockTypeMarksAndWorkedValues) {
  struct Case {
    u32 pictureType;
    const char* bits;
    i32 result;
    u32 type;
    int length;
  };
  for (const Case& c : {Case{3, "000001", 0, 68, 6}, Case{3, "000000", -12, 0, 0}, Case{2, "000000", -12, 0, 0},
                        Case{1, "00", -12, 0, 0}, Case{4, "0", -12, 0, 0}, Case{1, "01", 0, 68, 2},
                        Case{2, "1", 0, 40, 1}, Case{4, "1", 0, 4, 1}}) {
    Readers r(Spell(c.bits, false));
    // 77 is none of the expected types, so a decoder that left its output unwritten on failure
    // would be caught.
    u32 plainType = 77, sseType = 77;
    EXPECT_EQ(DecodeMacroblockType(r.plain, MacroblockTypeTableFor(c.pictureType), c.pictureType, plainType), c.result)
        << c.bits;
    EXPECT_EQ(DecodeMacroblockTypeSSE2(r.sse2, MacroblockTypeTableFor(c.pictureType), c.pictureType, sseType), c.result)
        << c.bits;
    EXPECT_EQ(plainType, c.type);
    EXPECT_EQ(sseType, c.type);
    EXPECT_EQ(r.PlainPos(), c.length);
    EXPECT_EQ(r.WindowPos(), c.length);
  }
  // A picture type without a table (0, 5..7): -12 and type 0, whatever the
  // table pointer left from an earlier picture.
  for (u32 t : {0u, 5u, 6u, 7u}) {
    Readers r(Spell("1"));
    u32 type = 77;
    EXPECT_EQ(DecodeMacroblockType(r.plain, MacroblockTypeTableI.data(), t, type), -12);
    EXPECT_EQ(type, 0u);
  }
  Readers r(Spell("1"));
  u32 type = 77;
  EXPECT_EQ(DecodeMacroblockType(r.plain, nullptr, 1, type), -12);
  EXPECT_EQ(type, 0u);
}

TEST(VlcDecoders, PatternMotionAndDMVectorMarks) {
  {
    Readers r(Spell("0000 0000 1"));
    // Pattern 0 is a real code of nine bits, which is why the failure mark has to be -1 and not 0.
    EXPECT_EQ(DecodeCodedBlockPattern(r.plain), 0);
    EXPECT_EQ(DecodeCodedBlockPatternSSE2(r.sse2), 0);
    EXPECT_EQ(r.PlainPos(), 9);
    EXPECT_EQ(r.WindowPos(), 9);
  }
  {
    Readers r(Spell("0000 0000 0", false));
    EXPECT_EQ(DecodeCodedBlockPattern(r.plain), -1);
    EXPECT_EQ(DecodeCodedBlockPatternSSE2(r.sse2), -1);
    EXPECT_EQ(r.PlainPos(), 0);
    EXPECT_EQ(r.WindowPos(), 0);
  }
  {
    Readers r(Spell("1011"));
    EXPECT_EQ(DecodeCodedBlockPattern(r.plain), 16);
  }
  // These are indices 8, 11, 0 and 23, all below 24, where no motion code lies. The result -17 is
  // just outside the valid range -16..16.
  for (const char* bits : {"0000 0001 000", "0000 0001 011", "0000 0000 000", "0000 0010 111"}) {
    Readers r(Spell(bits, false));
    EXPECT_EQ(DecodeMotionCode(r.plain), -17) << bits;
    EXPECT_EQ(DecodeMotionCodeSSE2(r.sse2), -17) << bits;
    EXPECT_EQ(r.PlainPos(), 0);
    EXPECT_EQ(r.WindowPos(), 0);
  }
  {
    Readers r(Spell("0000 0011 001"));
    EXPECT_EQ(DecodeMotionCode(r.plain), -16);
    EXPECT_EQ(r.PlainPos(), 11);
  }
  {
    // Three codes back to back, 1 + 2 + 2 bits, show that each call starts where the previous one
    // stopped.
    Readers r(Spell("0 11 10"));
    EXPECT_EQ(DecodeDMVector(r.plain), 0);
    EXPECT_EQ(r.PlainPos(), 1);
    EXPECT_EQ(DecodeDMVector(r.plain), -1);
    EXPECT_EQ(DecodeDMVector(r.plain), 1);
    EXPECT_EQ(r.PlainPos(), 5);
  }
}

// Random streams (well-formed codes and plain noise) through every decoder,
// the plain reader against the SSE2 window: same values, same positions,
// until a mark ends the walk.
TEST(VlcDecoders, PlainAndSSE2FormsAgreeOnRandomStreams) {
  testsupport::Rng rng(2967);
  for (int rep = 0; rep < 400; ++rep) {
    std::vector<u8> bytes = rng.Bytes(16 + rng.Next() % 200);
    if (rep % 2) {
      // Bias toward long zero prefixes, where the marks and escapes live.
      for (auto& b : bytes)
        if (rng.Next() % 3 == 0) b = static_cast<u8>(b & 0x0F);
    }
    EdgeBuffer buf(bytes);
    SliceBitReader r{};
    SliceBitWindow w{};
    r.Start(buf.data(), buf.size(), buf.end());
    w.Start(buf.data(), buf.size(), buf.end());
    for (int step = 0; step < 300; ++step) {
      // Positions are compared before each step, so a decoder that returned the right value but
      // consumed the wrong length is caught on the next round. Having them equal also lets the
      // single PastEnd check below stand for both readers.
      const i64 pr = (reinterpret_cast<const u8*>(r.nextWord) - buf.data() - 8) * 8 + r.bitsUsed;
      const i64 pw = (w.nextByte - buf.data() - 8) * 8 + w.bitsUsed;
      ASSERT_EQ(pr, pw) << "rep " << rep << " step " << step;
      if (r.PastEnd()) break;
      i32 a = 0, b = 0;
      u32 ta = 0, tb = 0;
      bool mark = false;
      switch (rng.Next() % 6) {
        case 0:
          a = DecodeMacroblockAddressIncrement(r);
          // Uses the loop form on the window as well, since the SSE2 row lookup returns a mark on
          // stuffing, where the loop reads on.
          b = DecodeMacroblockAddressIncrement(w);
          mark = a < 0;
          break;
        case 1: {
          const u32 pt = 1 + rng.Next() % 4;
          a = DecodeMacroblockType(r, MacroblockTypeTableFor(pt), pt, ta);
          b = DecodeMacroblockTypeSSE2(w, MacroblockTypeTableFor(pt), pt, tb);
          ASSERT_EQ(ta, tb);
          mark = a < 0;
          break;
        }
        case 2:
          a = DecodeCodedBlockPattern(r);
          b = DecodeCodedBlockPatternSSE2(w);
          mark = a < 0;
          break;
        case 3:
          a = DecodeMotionCode(r);
          b = DecodeMotionCodeSSE2(w);
          // Negative motion codes down to -16 are valid, so the sign can't tell a mark here as it
          // does in the other cases.
          mark = a == kMotionCodeInvalid;
          break;
        // There is no mark to look for: 0, 10 and 11 between them cover every bit pattern.
        case 4:
          a = DecodeDMVector(r);
          b = DecodeDMVectorSSE2(w);
          break;
        default: {
          const int n = 1 + static_cast<int>(rng.Next() % 25);
          a = static_cast<i32>(r.Get(n));
          b = static_cast<i32>(w.Get(n));
        }
      }
      ASSERT_EQ(a, b) << "rep " << rep << " step " << step;
      if (mark) break;  // the row would end here
    }
  }
}

TEST(VlcDecoders, ClearBlockBufferWritesExactlyTheCount) {
  // 20 and 100 leave 4 bytes after whole 16-byte blocks, and 0 must write nothing. The buffer is
  // longer than the largest count, so bytes cleared too far show up inside it as well as in the
  // guards.
  for (u32 count : {0u, 16u, 20u, 100u, 768u, 1536u})
    for (std::size_t misalign : {0u, 4u}) {
      testsupport::GuardedBuffer<u8> buf(1600, 16, misalign);
      buf.FillBytes(0xCD);
      ClearBlockBufferSSE2(buf.data(), count);
      EXPECT_TRUE(GuardsIntact(buf));
      for (u32 i = 0; i < 1600; ++i) ASSERT_EQ(buf[i], i < count ? 0 : 0xCD) << count << " at " << i;
    }
}

}  // namespace

namespace {

TEST(VlcDecoders, EscapeFieldsOfBothStandards) {
  // The bits begin after the escape code: 6 bits of run and 12 of two's complement level. 1000
  // 0000 0001 is 2049 - 4096 = -2047. Levels 0 and -2048 are refused, yet run and level are still
  // delivered and the 18 bits consumed.
  struct Case2 {
    const char* bits;
    i32 run, level;
    bool valid;
  };
  for (const Case2& c :
       {Case2{"000000 1111 1111 1111", 0, -1, true}, Case2{"000011 0000 0000 0001", 3, 1, true},
        Case2{"111111 0111 1111 1111", 63, 2047, true}, Case2{"000001 1000 0000 0001", 1, -2047, true},
        Case2{"000000 1000 0000 0000", 0, -2048, false}, Case2{"000000 0000 0000 0000", 0, 0, false}}) {
    Readers r(Spell(c.bits));
    i32 run = 0, level = 0, run2 = 0, level2 = 0;
    EXPECT_EQ(DecodeEscapeMPEG2(r.plain, run, level), c.valid) << c.bits;
    EXPECT_EQ(DecodeEscapeMPEG2(r.sse2, run2, level2), c.valid) << c.bits;
    EXPECT_EQ(run, c.run);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(run2, c.run);
    EXPECT_EQ(level2, c.level);
    EXPECT_EQ(r.PlainPos(), 18);
    EXPECT_EQ(r.WindowPos(), 18);
  }
  struct Case1 {
    const char* bits;
    i32 run, level;
    int length;
  };
  // The level is 8 signed bits unless that byte is 0000 0000 or 1000 0000, when a second byte
  // follows. After 0000 0000 the byte 1001 0000 is 144; after 1000 0000 the byte 0111 0000 is 112
  // - 256 = -144. That makes 22 bits instead of 14.
  for (const Case1& c : {Case1{"000010 0000 0000 1001 0000", 2, 144, 22},
                         Case1{"000000 1000 0000 0111 0000", 0, -144, 22}, Case1{"000000 1111 1111", 0, -1, 14},
                         Case1{"000101 0111 1111", 5, 127, 14}, Case1{"000000 1000 0001", 0, -127, 14}}) {
    Readers r(Spell(c.bits));
    i32 run = 0, level = 0, run2 = 0, level2 = 0;
    DecodeEscapeMPEG1(r.plain, run, level);
    DecodeEscapeMPEG1(r.sse2, run2, level2);
    EXPECT_EQ(run, c.run) << c.bits;
    EXPECT_EQ(level, c.level) << c.bits;
    EXPECT_EQ(run2, c.run) << c.bits;
    EXPECT_EQ(level2, c.level) << c.bits;
    EXPECT_EQ(r.PlainPos(), c.length);
    EXPECT_EQ(r.WindowPos(), c.length);
  }
}

}  // namespace
