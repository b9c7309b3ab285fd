// The one-lookup coefficient tables against the full lookup: every index
// either defers (length 0) or gives the code, its sign and its length.
#include <gtest/gtest.h>

#include <string>

#include "Source/MPEG2IBP/VlcTables.h"

namespace {

// Each index is taken as the next bits of the stream, and the entry must agree with what the full
// lookup finds for those bits.
void ExpectMatchesFullLookup(const std::array<ShortCoefficientEntry, 1024>& table, bool tableOne, bool first,
                             const char* name) {
  int covered = 0;
  for (u32 i = 0; i < table.size(); ++i) {
    const ShortCoefficientEntry& s = table[i];
    // Left-aligns the index in the 16-bit window of the full lookup. The bits below are zero, so a
    // code longer than the index can still be found here.
    const u32 c = i << (16 - kShortCoefficientWidth);
    const DCTCoefficientEntry* e = LookupDCTCoefficient(c, tableOne, first);
    if (s.length == 0) {
      // Deferred: the code and its sign must not fit.
      if (e != nullptr) {
        // End of block and the other special runs carry no sign bit; every other code needs one
        // more bit for it.
        const int total = e->length + (e->run >= kDCTEndOfBlock ? 0 : 1);
        EXPECT_GT(total, kShortCoefficientWidth) << name << " index " << i;
      }
      continue;
    }
    ++covered;
    ASSERT_NE(e, nullptr) << name << " index " << i;
    EXPECT_EQ(s.run, e->run) << name << " index " << i;
    if (e->run >= kDCTEndOfBlock) {
      EXPECT_EQ(s.length, e->length) << name << " index " << i;
      EXPECT_EQ(s.level, 0) << name << " index " << i;
    } else {
      EXPECT_EQ(s.length, e->length + 1) << name << " index " << i;
      EXPECT_EQ(s.level, e->level) << name << " index " << i;
      // The sign is the last of the s.length bits: at a width of 10 and a length of 3 it is bit 7
      // of the index.
      EXPECT_EQ(s.negative, (i >> (kShortCoefficientWidth - s.length)) & 1) << name << " index " << i;
    }
  }
  // A table that deferred everything would pass the loop, so a minimum of direct hits is required.
  EXPECT_GT(covered, 900) << name;
}

TEST(ShortCoefficientTables, AgreeWithTheFullLookup) {
  ExpectMatchesFullLookup(ShortCoefficientB14First, false, true, "B14 first");
  ExpectMatchesFullLookup(ShortCoefficientB14Next, false, false, "B14");
  ExpectMatchesFullLookup(ShortCoefficientB15, true, false, "B15");
}

// The second-level tables: every 17-bit pattern with six leading zeros.
TEST(ShortCoefficientTables, LongCodesAgreeWithTheFullLookup) {
  for (bool tableOne : {false, true}) {
    const auto& table = tableOne ? LongCoefficientB15 : LongCoefficientB14;
    for (u32 i = 0; i < table.size(); ++i) {
      const ShortCoefficientEntry& s = table[i];
      // The full lookup takes 16 bits; the dropped 17th can only be the sign of a 16-bit code.
      const DCTCoefficientEntry* e = LookupDCTCoefficient(i >> 1, tableOne, false);
      SCOPED_TRACE(std::string(tableOne ? "B15" : "B14") + " index " + std::to_string(i));
      if (e == nullptr) {
        EXPECT_EQ(s.length, 0);
        continue;
      }
      // End of block and escape have a one within their first six bits, so they cannot turn up
      // here.
      ASSERT_LT(e->run, kDCTEndOfBlock);
      EXPECT_EQ(s.length, e->length + 1);
      EXPECT_EQ(s.run, e->run);
      EXPECT_EQ(s.level, e->level);
      // The index lacks the leading zeros, so they come off the code length: a 16-bit code has its
      // sign in bit 0.
      EXPECT_EQ(s.negative, (i >> (kLongCoefficientWidth - 1 - (e->length - kLongCoefficientZeros))) & 1);
    }
  }
}

// The joined tables by CoefficientIndex: every 17-bit pattern gives the
// code of the full lookup with its length and sign, or nothing.
TEST(ShortCoefficientTables, JoinedTablesByTheirIndexAgreeWithTheFullLookup) {
  struct Case {
    const CoefficientTable& table;
    bool tableOne, first;
    const char* name;
  };
  const Case cases[] = {{CoefficientB14First, false, true, "B14 first"},
                        {CoefficientB14Next, false, false, "B14"},
                        {CoefficientB15, true, false, "B15"}};
  for (const Case& c : cases) {
    int mismatches = 0;
    for (u32 bits = 0; bits < (1u << 17); ++bits) {
      // 17 + 47 = 64, so the pattern fills the top of the word.
      const u64 next = static_cast<u64>(bits) << 47 | 0x5A5A5A5Au;  // later bits must not matter
      const CoefficientCode& s = c.table[CoefficientIndex(next)];
      const DCTCoefficientEntry* e = LookupDCTCoefficient(bits >> 1, c.tableOne, c.first);
      bool ok;
      if (e == nullptr) {
        ok = s.length == 0 && s.run == kDCTNoCode;
      } else if (e->run >= kDCTEndOfBlock) {
        ok = s.length == e->length && s.run == e->run && s.level == 0;
      } else {
        // Here the sign is a whole-byte mask, 0xFF or 0, not a single bit as in the tables above.
        ok = s.length == e->length + 1 && s.run == e->run && s.level == e->level &&
             s.sign == (((bits >> (17 - s.length)) & 1) ? 0xFF : 0);
      }
      // Reports the first five of up to 131072 patterns; the count still fails the test for the
      // rest.
      if (!ok && ++mismatches <= 5) ADD_FAILURE() << c.name << " bits " << bits;
    }
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}

}  // namespace
