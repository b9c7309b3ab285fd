/*
 * Tests the helpers that other tests use to notice damage: guarded and page-edge buffers, the
 * differential runner, the bit writer and the seeded generator. The buffer and differential tests
 * cause faults on purpose and require them to be detected. Reads that end the process run under
 * EXPECT_DEATH, in a child process, and failures recorded by RunDifferential are caught by
 * EXPECT_NONFATAL_FAILURE, so neither fails this program.
 */
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "BitWriter.h"
#include "Differential.h"
#include "GuardedBuffer.h"
#include "PageGuard.h"
#include "Rng.h"

using namespace testsupport;

TEST(GuardedBuffer, CatchesOverrunAndUnderrun) {
  GuardedBuffer<u8> b(64);
  EXPECT_TRUE(GuardsIntact(b));
  b.data()[64] = 0;  // one byte past the end, on purpose
  std::string where;
  EXPECT_FALSE(b.Intact(&where));
  EXPECT_NE(where.find("overrun"), std::string::npos);
  GuardedBuffer<i16> c(8, 16, 2);
  // The data sits 2 bytes past a 16-byte boundary, so guards must also work for misaligned
  // buffers.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.data()) % 16, 2u);
  reinterpret_cast<u8*>(c.data())[-1] = 0;
  EXPECT_FALSE(c.Intact(&where));
  EXPECT_NE(where.find("underrun at byte -1"), std::string::npos);
}

TEST(EdgeBuffer, TheByteAfterTheLastFaults) {
  const std::vector<u8> bytes = {1, 2, 3};
  const EdgeBuffer tail(bytes);
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail.data()[2], 3);
  EXPECT_EQ(tail.end(), tail.data() + 3);
  // The volatile variable keeps the compiler from dropping the otherwise unused read, without
  // which nothing would fault.
  EXPECT_DEATH(
      {
        volatile u8 v = *tail.end();
        (void)v;
      },
      "");
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // A whole page can touch a page boundary at both ends, so offsets -1 and page must both fault
  // while the first and last bytes stay writable.
  EdgeBuffer plane(page, true);
  plane.data()[0] = plane.data()[page - 1] = 7;
  EXPECT_DEATH(
      {
        volatile u8 v = plane.data()[-1];
        (void)v;
      },
      "");
  EXPECT_DEATH(
      {
        volatile u8 v = plane.data()[page];
        (void)v;
      },
      "");
}

TEST(Differential, ReportsMismatchOverrunAndInputChange) {
  std::vector<DiffCase<i16>> cases = {{"ramp", {1, 2, 3, 4}}};
  auto copy = [](const i16* in, i16* out) {
    for (int i = 0; i < 4; ++i) out[i] = in[i];
  };
  auto r = RunDifferential<i16, i16>(cases, 4, copy, copy);
  EXPECT_EQ(r.mismatches, 0u);
  EXPECT_NONFATAL_FAILURE((RunDifferential<i16, i16>(cases, 4, copy,
                                                     [](const i16* in, i16* out) {
                                                       for (int i = 0; i < 4; ++i) out[i] = in[i] + (i == 2);
                                                     })),
                          "elements differ");
  EXPECT_NONFATAL_FAILURE((RunDifferential<i16, i16>(cases, 4, copy,
                                                     [](const i16* in, i16* out) {
                                                       // The fifth write lands just past the output. The
                                                       // first four values are right, so no mismatch hides
                                                       // the overrun.
                                                       for (int i = 0; i < 5; ++i) out[i] = in[i % 4];
                                                     })),
                          "overrun");
  EXPECT_NONFATAL_FAILURE((RunDifferential<i16, i16>(cases, 4, copy,
                                                     [](const i16* in, i16* out) {
                                                       for (int i = 0; i < 4; ++i) out[i] = in[i];
                                                       // The output is copied before this write, so only
                                                       // the input check can fail.
                                                       const_cast<i16*>(in)[0] = 9;
                                                     })),
                          "changed its input");
  DiffOptions tol;
  tol.tolerance = 1;
  r = RunDifferential<i16, i16>(
      cases, 4, copy,
      [](const i16* in, i16* out) {
        for (int i = 0; i < 4; ++i) out[i] = in[i] + 1;
      },
      tol);
  // A difference within the tolerance is no mismatch, but it still shows in maxAbsDiff.
  EXPECT_EQ(r.mismatches, 0u);
  EXPECT_EQ(r.maxAbsDiff, 1);
}

TEST(BitWriter, FieldsStartCodesAndCodes) {
  BitWriter w;
  // The start code takes 32 bits and the rest 12 + 12 + 5 + 1 = 30, so 62 in all; the space in the
  // code string is not a bit. Byte 5 is shared: the last digit of 0x160 and the first of 0x120
  // give 0x01.
  w.StartCode(0xB3).Bits(352, 12).Bits(288, 12).Code("0011 1").Marker();
  const auto& b = w.Bytes();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 0xB3);
  EXPECT_EQ(b[4], 0x16);  // 352 = 0x160
  EXPECT_EQ(b[5], 0x01);
  EXPECT_EQ(b[6], 0x20);  // 288 = 0x120
  EXPECT_EQ(b[7], 0b00111100);
  EXPECT_EQ(w.BitCount(), 64u - 2);
  w.Align();
  EXPECT_TRUE(w.Aligned());
}

TEST(Rng, SameSeedSameSequence) {
  Rng a(7), b(7);
  EXPECT_EQ(a.Vector<i16>(16, -2048, 2047), b.Vector<i16>(16, -2048, 2047));
}
