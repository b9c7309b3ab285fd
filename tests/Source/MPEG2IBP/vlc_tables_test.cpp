// Code tables walked code by code: every code of the standard's tables is
// written with the bit writer and decoded through the direct-index tables by
// both readers; every index of every table is checked to belong to exactly
// one code or to the mark the layout documents.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BitWriter.h"
#include "Source/MPEG2IBP/VlcDecoders.h"
#include "Source/MPEG2IBP/VlcTables.h"

using testsupport::BitWriter;

namespace {

// A code written as text, with blanks for legibility, and the value it must decode to.
struct Spelled {
  const char* code;
  i32 value;
};

struct SpelledRunLevel {
  const char* code;  // without the sign bit
  int run;
  int level;
};

// Counts only the digits, so the grouping blanks don't matter: "0000 0001 000" has length 11.
int CodeLength(const char* s) {
  int n = 0;
  for (; *s; ++s) n += (*s == '0' || *s == '1');
  return n;
}

// Leading zeros vanish in the number: "01" and "0001" both give 1. A code is therefore identified
// only by its bits together with its length.
u32 CodeBits(const char* s) {
  u32 v = 0;
  for (; *s; ++s)
    if (*s == '0' || *s == '1') v = (v << 1) | static_cast<u32>(*s - '0');
  return v;
}

// No code is a prefix of another.
template <typename T>
void ExpectPrefixFree(const std::vector<T>& codes, const char* table) {
  // Tries each ordered pair and skips those where the first code is the longer. Codes of equal
  // length are compared both ways, so a duplicate fails too. For "01" and "011", 3 >> 1 is 1 and
  // equals the shorter code, so the pair would be reported.
  for (std::size_t i = 0; i < codes.size(); ++i)
    for (std::size_t j = 0; j < codes.size(); ++j) {
      if (i == j) continue;
      const int li = CodeLength(codes[i].code), lj = CodeLength(codes[j].code);
      if (li > lj) continue;
      EXPECT_NE(CodeBits(codes[j].code) >> (lj - li), CodeBits(codes[i].code))
          << table << ": '" << codes[i].code << "' is a prefix of '" << codes[j].code << "'";
    }
}

// Both readers over the same bytes; positions in bits from the start.
struct Readers {
  // The readers are started on this vector's storage. A copy of the struct would have readers that
  // still point into the original's bytes, so it is built in place and used there.
  std::vector<u8> bytes;
  SliceBitReader plain{};
  SliceBitWindow sse2{};

  explicit Readers(const BitWriter& w) : bytes(w.Bytes()) {
    plain.Start(bytes.data(), static_cast<i32>(bytes.size()), bytes.data() + bytes.size());
    sse2.Start(bytes.data(), static_cast<i32>(bytes.size()), bytes.data() + bytes.size());
  }
  // Gives the bits consumed. The pointer is taken as 8 bytes ahead of the bytes bitsUsed counts
  // in, so a pointer at byte 8 with bitsUsed 3 is position 3.
  i64 PlainPos() const { return (reinterpret_cast<const u8*>(plain.nextWord) - bytes.data() - 8) * 8 + plain.bitsUsed; }
  i64 WindowPos() const { return (sse2.nextByte - bytes.data() - 8) * 8 + sse2.bitsUsed; }
};

// A code followed by filler bits that must not change the result.
BitWriter CodeThen(const char* code, bool ones) {
  BitWriter w;
  w.Code(code);
  // Adds 64 filler bits, all ones or all zeros. Running both shows that a decoder looks at its own
  // code only, and it keeps the end of the data away from the lookup.
  w.Bits(ones ? 0xFFFFFFFFu : 0u, 32).Bits(ones ? 0xFFFFFFFFu : 0u, 32);
  return w;
}

// Walks the indices of a direct-index table whose codes are width bits
// wide at most: every entry that is not a mark must be its code's, the same
// over all the indices that share the code's bits.
template <std::size_t N>
std::map<std::pair<u32, i32>, i32> CodesOfTable(const std::array<VlcEntry, N>& t, int width,
                                                const std::set<u32>& markIndices) {
  // Keyed by bits and length together, because the bits alone don't tell "1" from "01".
  std::map<std::pair<u32, i32>, i32> codes;
  for (u32 i = 0; i < N; ++i) {
    if (markIndices.count(i)) continue;
    const VlcEntry& e = t[i];
    EXPECT_GE(e.length, 1) << "index " << i;
    EXPECT_LE(e.length, width) << "index " << i;
    // A length outside 1..width would make the shift below negative or wider than the index, so
    // such an entry is reported above and then left out.
    if (e.length < 1 || e.length > width) continue;
    // Drops the bits that belong to whatever follows the code. At width 11 the code "1" owns the
    // indices 1024 to 2047, and each of them shifted right by 10 gives 1.
    const u32 code = i >> (width - e.length);
    // emplace keeps the first value seen for a code; later indices of the same code must agree
    // with it.
    auto [it, inserted] = codes.emplace(std::make_pair(code, e.length), e.value);
    if (!inserted) {
      EXPECT_EQ(it->second, e.value) << "index " << i << " disagrees with its code";
    }
  }
  return codes;
}

template <std::size_t N>
void ExpectTableMatchesCodes(const std::array<VlcEntry, N>& t, int width, const std::vector<Spelled>& codes,
                             const std::set<u32>& marks, const char* table) {
  const auto found = CodesOfTable(t, width, marks);
  std::map<std::pair<u32, i32>, i32> expected;
  for (const auto& c : codes) expected[{CodeBits(c.code), CodeLength(c.code)}] = c.value;
  // Comparing whole maps works in both directions. A missing code, an extra one, a wrong value or
  // a wrong length each leaves a pair that the other map lacks. Since each index that isn't a mark
  // has to land on a listed code, this also accounts for every index of the table.
  EXPECT_EQ(found, expected) << table;
}

// Both ends are included: Range(0, 23) holds 24 indices.
std::set<u32> Range(u32 first, u32 last) {
  std::set<u32> s;
  for (u32 i = first; i <= last; ++i) s.insert(i);
  return s;
}

// ---------------------------------------------------------------------------
const std::vector<Spelled> kB1 = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"0001 1", 6},
    {"0001 0", 7},
    {"0000 111", 8},
    {"0000 110", 9},
    {"0000 1011", 10},
    {"0000 1010", 11},
    {"0000 1001", 12},
    {"0000 1000", 13},
    {"0000 0111", 14},
    {"0000 0110", 15},
    {"0000 0101 11", 16},
    {"0000 0101 10", 17},
    {"0000 0101 01", 18},
    {"0000 0101 00", 19},
    {"0000 0100 11", 20},
    {"0000 0100 10", 21},
    {"0000 0100 011", 22},
    {"0000 0100 010", 23},
    {"0000 0100 001", 24},
    {"0000 0100 000", 25},
    {"0000 0011 111", 26},
    {"0000 0011 110", 27},
    {"0000 0011 101", 28},
    {"0000 0011 100", 29},
    {"0000 0011 011", 30},
    {"0000 0011 010", 31},
    {"0000 0011 001", 32},
    {"0000 0011 000", 33},
};

TEST(VlcTables, AddressIncrementTableHoldsTableB1AndItsMarks) {
  // Escape and stuffing join the list only for the prefix check. They are not table values: their
  // indices, 8 and 15, lie among the marks.
  auto withEscapes = kB1;
  withEscapes.push_back({"0000 0001 000", 0});  // escape
  withEscapes.push_back({"0000 0001 111", 0});  // stuffing
  ExpectPrefixFree(withEscapes, "B-1");
  // The lowest real code, 0000 0011 000, is index 24, so the marks are exactly the 24 indices
  // below it.
  ExpectTableMatchesCodes(MacroblockAddressIncrementTable, 11, kB1, Range(0, 23), "B-1");
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(MacroblockAddressIncrementTable[i].value, -1) << i;
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(MacroblockAddressIncrementTable[i].length, -1) << i;
  // These marks have a real length, 11, so a lookup can consume them, unlike the -1 entries above.
  // The escape's index 8 holds 51 like its neighbours, so the value alone can't tell an escape
  // from stuffing; the decoders have to know it by its bits.
  for (u32 i = 8; i < 24; ++i) {
    EXPECT_EQ(MacroblockAddressIncrementTable[i].value, 51) << i;
    EXPECT_EQ(MacroblockAddressIncrementTable[i].length, 11) << i;
  }
}

TEST(VlcDecoders, EveryAddressIncrementCodeDecodesOnBothReaders) {
  for (const auto& c : kB1)
    for (bool ones : {false, true}) {
      Readers r(CodeThen(c.code, ones));
      EXPECT_EQ(DecodeMacroblockAddressIncrement(r.plain), c.value) << c.code;
      EXPECT_EQ(r.PlainPos(), CodeLength(c.code)) << c.code;
      // The SSE2 form can be held to the same values here because none of these codes is stuffing
      // or an undefined prefix, where the two forms differ.
      EXPECT_EQ(DecodeMacroblockAddressIncrementSSE2(r.sse2), c.value) << c.code;
      EXPECT_EQ(r.WindowPos(), CodeLength(c.code)) << c.code;
    }
}

// ---------------------------------------------------------------------------
constexpr i32 Q = 64, F = 32, B = 16, P = 8, I = 4;

const std::vector<Spelled> kB2 = {{"1", I}, {"01", Q | I}};
const std::vector<Spelled> kB3 = {
    {"1", F | P}, {"01", P}, {"001", F}, {"0001 1", I}, {"0001 0", Q | F | P}, {"0000 1", Q | P}, {"0000 01", Q | I},
};
const std::vector<Spelled> kB4 = {
    {"10", F | B},
    {"11", F | B | P},
    {"010", B},
    {"011", B | P},
    {"0010", F},
    {"0011", F | P},
    {"0001 1", I},
    {"0001 0", Q | F | B | P},
    {"0000 11", Q | F | P},
    {"0000 10", Q | B | P},
    {"0000 01", Q | I},
};
// The one code has one bit, so the table has two entries: index 1 is the code and index 0 the
// mark.
const std::vector<Spelled> kD = {{"1", I}};

TEST(VlcTables, MacroblockTypeTablesHoldTablesB2ToB4AndD) {
  ExpectPrefixFree(kB2, "B-2");
  ExpectPrefixFree(kB3, "B-3");
  ExpectPrefixFree(kB4, "B-4");
  // The widths 2, 6, 6 and 1 are the longest code of each list. In all four tables only the index
  // of all zeros belongs to no code, so {0} is the whole set of marks.
  ExpectTableMatchesCodes(MacroblockTypeTableI, 2, kB2, {0}, "B-2");
  ExpectTableMatchesCodes(MacroblockTypeTableP, 6, kB3, {0}, "B-3");
  ExpectTableMatchesCodes(MacroblockTypeTableB, 6, kB4, {0}, "B-4");
  ExpectTableMatchesCodes(MacroblockTypeTableD, 1, kD, {0}, "D");
  for (const VlcEntry* t : {MacroblockTypeTableI.data(), MacroblockTypeTableP.data(), MacroblockTypeTableB.data(),
                            MacroblockTypeTableD.data()}) {
    // A mark has a negative length as well, so it must be recognised before the length is used to
    // advance the reader.
    EXPECT_EQ(t[0].value, -1);
    EXPECT_EQ(t[0].length, -1);
  }
  EXPECT_EQ(MacroblockTypeTableFor(1), MacroblockTypeTableI.data());
  EXPECT_EQ(MacroblockTypeTableFor(2), MacroblockTypeTableP.data());
  EXPECT_EQ(MacroblockTypeTableFor(3), MacroblockTypeTableB.data());
  EXPECT_EQ(MacroblockTypeTableFor(4), MacroblockTypeTableD.data());
  // Picture types without a table get a null pointer, which the type decoder is expected to turn
  // into its failure result.
  for (u32 t : {0u, 5u, 6u, 7u}) EXPECT_EQ(MacroblockTypeTableFor(t), nullptr);
}

TEST(VlcDecoders, EveryMacroblockTypeCodeDecodesOnBothReaders) {
  // Pairs each picture type with its code list. The lists are held by pointer, which is sound
  // because they are constants that live for the whole program.
  const std::vector<std::pair<u32, const std::vector<Spelled>*>> byType = {{1, &kB2}, {2, &kB3}, {3, &kB4}, {4, &kD}};
  for (const auto& [pictureType, codes] : byType)
    for (const auto& c : *codes)
      for (bool ones : {false, true}) {
        Readers r(CodeThen(c.code, ones));
        // 99 is not a type in any of the four lists, so an output left unwritten can't pass for a
        // decoded one.
        u32 plainType = 99, sseType = 99;
        EXPECT_EQ(DecodeMacroblockType(r.plain, MacroblockTypeTableFor(pictureType), pictureType, plainType), 0);
        EXPECT_EQ(DecodeMacroblockTypeSSE2(r.sse2, MacroblockTypeTableFor(pictureType), pictureType, sseType), 0);
        EXPECT_EQ(plainType, static_cast<u32>(c.value)) << pictureType << " " << c.code;
        EXPECT_EQ(sseType, static_cast<u32>(c.value)) << pictureType << " " << c.code;
        EXPECT_EQ(r.PlainPos(), CodeLength(c.code));
        EXPECT_EQ(r.WindowPos(), CodeLength(c.code));
      }
}

// ---------------------------------------------------------------------------
const std::vector<Spelled> kB9 = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},        {"1010", 32},
    {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},      {"1000 0", 40},      {"0111 1", 28},
    {"0111 0", 44},      {"0110 1", 52},      {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},
    {"0100 1", 2},       {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},    {"0010 100", 33},
    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},    {"0010 000", 34},    {"0001 1111", 7},
    {"0001 1110", 11},   {"0001 1101", 19},   {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},
    {"0001 1001", 21},   {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},   {"0001 0000", 43},
    {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},   {"0000 1100", 38},   {"0000 1011", 29},
    {"0000 1010", 45},   {"0000 1001", 53},   {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},
    {"0000 0101", 54},   {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

TEST(VlcTables, CodedBlockPatternRangesHoldTableB9) {
  ExpectPrefixFree(kB9, "B-9");
  std::set<i32> values;
  std::vector<Spelled> a, b, c;
  // Sorts the codes by length into the three ranges: up to 5 bits, 6 to 8 bits, and 9 bits. Each
  // table is then checked against its own share at its own width.
  for (const auto& s : kB9) {
    values.insert(s.value);
    const int len = CodeLength(s.code);
    (len <= 5 ? a : len <= 8 ? b : c).push_back(s);
  }
  EXPECT_EQ(values.size(), 64u);  // every 4:2:0 pattern exactly once
  // At 5 bits the shortest range starts with 0100 0, index 8. The indices 0 to 7 are prefixes of
  // longer codes and so hold marks. At 8 bits the lowest code is 0000 0100, index 4, which leaves
  // 0 to 3; at 9 bits only index 0 remains.
  ExpectTableMatchesCodes(CodedBlockPatternTableA, 5, a, Range(0, 7), "B-9 range A");
  ExpectTableMatchesCodes(CodedBlockPatternTableB, 8, b, Range(0, 3), "B-9 range B");
  ExpectTableMatchesCodes(CodedBlockPatternTableC, 9, c, {0}, "B-9 range C");
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(CodedBlockPatternTableA[i].value, -1);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(CodedBlockPatternTableB[i].value, -1);
  EXPECT_EQ(CodedBlockPatternTableC[0].value, -1);
  // Unlike the address increment marks, these have length 0.
  EXPECT_EQ(CodedBlockPatternTableA[0].length, 0);
  EXPECT_EQ(CodedBlockPatternTableC[0].length, 0);
}

// Decodes each code through whichever of the three ranges holds it. Right value and exact position
// together show that the range was chosen correctly: a 9-bit code such as 0000 0000 1 must consume
// 9 bits, not the 5 or 8 of a shorter range.
TEST(VlcDecoders, EveryCodedBlockPatternDecodesOnBothReaders) {
  for (const auto& c : kB9)
    for (bool ones : {false, true}) {
      Readers r(CodeThen(c.code, ones));
      EXPECT_EQ(DecodeCodedBlockPattern(r.plain), c.value) << c.code;
      EXPECT_EQ(DecodeCodedBlockPatternSSE2(r.sse2), c.value) << c.code;
      EXPECT_EQ(r.PlainPos(), CodeLength(c.code)) << c.code;
      EXPECT_EQ(r.WindowPos(), CodeLength(c.code)) << c.code;
    }
}

// ---------------------------------------------------------------------------
const std::vector<Spelled> kB10 = {
    {"0000 0011 001", -16},
    {"0000 0011 011", -15},
    {"0000 0011 101", -14},
    {"0000 0011 111", -13},
    {"0000 0100 001", -12},
    {"0000 0100 011", -11},
    {"0000 0100 11", -10},
    {"0000 0101 01", -9},
    {"0000 0101 11", -8},
    {"0000 0111", -7},
    {"0000 1001", -6},
    {"0000 1011", -5},
    {"0000 111", -4},
    {"0001 1", -3},
    {"0011", -2},
    {"011", -1},
    {"1", 0},
    {"010", 1},
    {"0010", 2},
    {"0001 0", 3},
    {"0000 110", 4},
    {"0000 1010", 5},
    {"0000 1000", 6},
    {"0000 0110", 7},
    {"0000 0101 10", 8},
    {"0000 0101 00", 9},
    {"0000 0100 10", 10},
    {"0000 0100 010", 11},
    {"0000 0100 000", 12},
    {"0000 0011 110", 13},
    {"0000 0011 100", 14},
    {"0000 0011 010", 15},
    {"0000 0011 000", 16},
};

TEST(VlcTables, MotionCodeTableHoldsTableB10AndItsMarks) {
  // The sign is part of each code, so the negative and positive vectors have separate entries:
  // 0000 0011 001 is -16 and 0000 0011 000 is 16.
  ExpectPrefixFree(kB10, "B-10");
  ExpectTableMatchesCodes(MotionCodeTable, 11, kB10, Range(0, 23), "B-10");
  // The whole mark range holds the same entry, as motion codes have neither an escape nor
  // stuffing. Both fields are -17: the value lies outside -16..16, and the negative length must
  // not be used to advance a reader.
  for (u32 i = 0; i < 24; ++i) {
    EXPECT_EQ(MotionCodeTable[i].value, -17) << i;
    EXPECT_EQ(MotionCodeTable[i].length, -17) << i;
  }
}

TEST(VlcDecoders, EveryMotionCodeAndDMVectorDecodesOnBothReaders) {
  for (const auto& c : kB10)
    for (bool ones : {false, true}) {
      Readers r(CodeThen(c.code, ones));
      EXPECT_EQ(DecodeMotionCode(r.plain), c.value) << c.code;
      EXPECT_EQ(DecodeMotionCodeSSE2(r.sse2), c.value) << c.code;
      EXPECT_EQ(r.PlainPos(), CodeLength(c.code)) << c.code;
      EXPECT_EQ(r.WindowPos(), CodeLength(c.code)) << c.code;
    }
  // The three codes fill the code space, since '0' takes half of it and '10' and '11' a quarter
  // each. No input is invalid, so there is no mark to test.
  const std::vector<Spelled> kB11 = {{"0", 0}, {"10", 1}, {"11", -1}};
  ExpectPrefixFree(kB11, "B-11");
  for (const auto& c : kB11)
    for (bool ones : {false, true}) {
      Readers r(CodeThen(c.code, ones));
      EXPECT_EQ(DecodeDMVector(r.plain), c.value) << c.code;
      EXPECT_EQ(DecodeDMVectorSSE2(r.sse2), c.value) << c.code;
      EXPECT_EQ(r.PlainPos(), CodeLength(c.code)) << c.code;
      EXPECT_EQ(r.WindowPos(), CodeLength(c.code)) << c.code;
    }
}

// ---------------------------------------------------------------------------
TEST(VlcTables, NonLinearQuantiserScaleIsTable7_6) {
  // The steps widen with the code: by 1 up to code 8, then by 2, 4 and finally 8, ending at 112
  // for code 31.
  const std::array<i32, 32> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                        24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
  EXPECT_EQ(NonLinearQuantiserScaleTable, expected);
  struct Case {
    u32 code, type;
    i32 scale;
  };
  // Type 1 reads the table, so code 9 gives 10 and code 25 gives 64. Type 0 is linear, twice the
  // code: 31 gives 62 and 5 gives 10. Code 5 with type 1 stays 5, which tells the two scales
  // apart.
  for (const Case& c : {Case{9, 1, 10}, Case{31, 1, 112}, Case{25, 1, 64}, Case{5, 1, 5}, Case{31, 0, 62},
                        Case{5, 0, 10}, Case{0, 0, 0}, Case{0, 1, 0}})
    EXPECT_EQ(QuantiserScale(c.code, c.type), c.scale) << c.code << " type " << c.type;
}

// ---------------------------------------------------------------------------
const std::vector<Spelled> kB12 = {
    {"100", 0},    {"00", 1},      {"01", 2},       {"101", 3},       {"110", 4},          {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
// The longest codes here have 10 bits against 9 in the list above, so the two lookups take inputs
// of different widths and can't be exchanged.
const std::vector<Spelled> kB13 = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},         {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

TEST(VlcTables, DCSizeTablesHoldTablesB12AndB13) {
  ExpectPrefixFree(kB12, "B-12");
  ExpectPrefixFree(kB13, "B-13");
  // In both lists the codes longer than five bits all begin with 1111 1, which is index 31 of a
  // five-bit lookup. The entry there is a mark with length 0, and the size has to be found from
  // further bits.
  EXPECT_EQ(DCSizeLumaTable[31].size, kDCSizeInvalid);
  EXPECT_EQ(DCSizeLumaTable[31].length, 0u);
  EXPECT_EQ(DCSizeChromaTable[31].size, kDCSizeInvalid);
  EXPECT_EQ(DCSizeChromaTable[31].length, 0u);
  // Every 9 (10) bit pattern lands on the entry of the code it begins with.
  for (const auto& [codes, width] : {std::make_pair(&kB12, 9), std::make_pair(&kB13, 10)})
    for (u32 bits = 0; bits < (1u << width); ++bits) {
      // Goes through the lookup functions rather than the tables, so the step from the short codes
      // to the long ones is covered too. The mark itself must not come out for any input.
      const DCSizeEntry& e = width == 9 ? LookupDCSizeLuma(bits) : LookupDCSizeChroma(bits);
      int matches = 0;
      for (const auto& c : *codes) {
        const int len = CodeLength(c.code);
        // Lines the pattern up with the code by dropping the bits after it: for the 2-bit code
        // "00" at width 9 the shift is 7, so the patterns 0 to 127 match.
        if ((bits >> (width - len)) != CodeBits(c.code)) continue;
        ++matches;
        EXPECT_EQ(e.size, static_cast<u32>(c.value)) << width << " bits " << bits;
        EXPECT_EQ(e.length, static_cast<u32>(len)) << width << " bits " << bits;
      }
      // Exactly one match for each pattern means that the codes neither overlap nor leave a gap.
      EXPECT_EQ(matches, 1) << width << " bits " << bits;
    }
}

TEST(VlcTables, DCSizeWorkedValues) {
  EXPECT_EQ(LookupDCSizeLuma(CodeBits("1111 1111 1")).size, 11u);
  // A shorter code has to be moved to the top of the lookup's input: 7 bits in a 9-bit window need
  // a shift by 2.
  EXPECT_EQ(LookupDCSizeLuma(CodeBits("1111 110") << 2).size, 8u);
  EXPECT_EQ(LookupDCSizeLuma(CodeBits("1111 110") << 2).length, 7u);
  EXPECT_EQ(LookupDCSizeChroma(CodeBits("1111 1111 11")).size, 11u);
  // Ten zero bits begin with the chroma code '00'. Size 0 is a valid result with a length of 2, so
  // a size of 0 must not be read as a failure.
  EXPECT_EQ(LookupDCSizeChroma(0).size, 0u);
  EXPECT_EQ(LookupDCSizeChroma(0).length, 2u);
}

// ---------------------------------------------------------------------------
// Table B-14 without its two-bit codes ("10" end_of_block, "11" (0, 1)).
const std::vector<SpelledRunLevel> kB14 = {
    {"011", 1, 1},           {"0100", 0, 2},          {"0101", 2, 1},         {"0010 1", 0, 3},
    {"0011 1", 3, 1},        {"0011 0", 4, 1},        {"0001 10", 1, 2},      {"0001 11", 5, 1},
    {"0001 01", 6, 1},       {"0001 00", 7, 1},       {"0000 110", 0, 4},     {"0000 100", 2, 2},
    {"0000 111", 8, 1},      {"0000 101", 9, 1},      {"0010 0110", 0, 5},    {"0010 0001", 0, 6},
    {"0010 0101", 1, 3},     {"0010 0100", 3, 2},     {"0010 0111", 10, 1},   {"0010 0011", 11, 1},
    {"0010 0010", 12, 1},    {"0010 0000", 13, 1},    {"0000 0010 10", 0, 7}, {"0000 0011 00", 1, 4},
    {"0000 0010 11", 2, 3},  {"0000 0011 11", 4, 2},  {"0000 0010 01", 5, 2}, {"0000 0011 10", 14, 1},
    {"0000 0011 01", 15, 1}, {"0000 0010 00", 16, 1},
};
// B-14's codes of 12 to 16 bits, which B-15 shares (but for the ten listed
// in kB14Only).
const std::vector<SpelledRunLevel> kLong = {
    {"0000 0001 1101", 0, 8},       {"0000 0001 1000", 0, 9},       {"0000 0001 0011", 0, 10},
    {"0000 0001 0000", 0, 11},      {"0000 0001 1011", 1, 5},       {"0000 0001 0100", 2, 4},
    {"0000 0001 1100", 3, 3},       {"0000 0001 0010", 4, 3},       {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},       {"0000 0001 0001", 8, 2},       {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},      {"0000 0001 1001", 19, 1},      {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},      {"0000 0000 1101 0", 0, 12},    {"0000 0000 1100 1", 0, 13},
    {"0000 0000 1100 0", 0, 14},    {"0000 0000 1011 1", 0, 15},    {"0000 0000 1011 0", 1, 6},
    {"0000 0000 1010 1", 1, 7},     {"0000 0000 1010 0", 2, 5},     {"0000 0000 1001 1", 3, 4},
    {"0000 0000 1001 0", 5, 3},     {"0000 0000 1000 1", 9, 2},     {"0000 0000 1000 0", 10, 2},
    {"0000 0000 1111 1", 22, 1},    {"0000 0000 1111 0", 23, 1},    {"0000 0000 1110 1", 24, 1},
    {"0000 0000 1110 0", 25, 1},    {"0000 0000 1101 1", 26, 1},    {"0000 0000 0111 11", 0, 16},
    {"0000 0000 0111 10", 0, 17},   {"0000 0000 0111 01", 0, 18},   {"0000 0000 0111 00", 0, 19},
    {"0000 0000 0110 11", 0, 20},   {"0000 0000 0110 10", 0, 21},   {"0000 0000 0110 01", 0, 22},
    {"0000 0000 0110 00", 0, 23},   {"0000 0000 0101 11", 0, 24},   {"0000 0000 0101 10", 0, 25},
    {"0000 0000 0101 01", 0, 26},   {"0000 0000 0101 00", 0, 27},   {"0000 0000 0100 11", 0, 28},
    {"0000 0000 0100 10", 0, 29},   {"0000 0000 0100 01", 0, 30},   {"0000 0000 0100 00", 0, 31},
    {"0000 0000 0011 000", 0, 32},  {"0000 0000 0010 111", 0, 33},  {"0000 0000 0010 110", 0, 34},
    {"0000 0000 0010 101", 0, 35},  {"0000 0000 0010 100", 0, 36},  {"0000 0000 0010 011", 0, 37},
    {"0000 0000 0010 010", 0, 38},  {"0000 0000 0010 001", 0, 39},  {"0000 0000 0010 000", 0, 40},
    {"0000 0000 0011 111", 1, 8},   {"0000 0000 0011 110", 1, 9},   {"0000 0000 0011 101", 1, 10},
    {"0000 0000 0011 100", 1, 11},  {"0000 0000 0011 011", 1, 12},  {"0000 0000 0011 010", 1, 13},
    {"0000 0000 0011 001", 1, 14},  {"0000 0000 0001 0011", 1, 15}, {"0000 0000 0001 0010", 1, 16},
    {"0000 0000 0001 0001", 1, 17}, {"0000 0000 0001 0000", 1, 18}, {"0000 0000 0001 0100", 6, 3},
    {"0000 0000 0001 1010", 11, 2}, {"0000 0000 0001 1001", 12, 2}, {"0000 0000 0001 1000", 13, 2},
    {"0000 0000 0001 0111", 14, 2}, {"0000 0000 0001 0110", 15, 2}, {"0000 0000 0001 0101", 16, 2},
    {"0000 0000 0001 1111", 27, 1}, {"0000 0000 0001 1110", 28, 1}, {"0000 0000 0001 1101", 29, 1},
    {"0000 0000 0001 1100", 30, 1}, {"0000 0000 0001 1011", 31, 1},
};
// Table B-15 up to 10 bits, end_of_block and escape aside.
const std::vector<SpelledRunLevel> kB15 = {
    {"10", 0, 1},           {"010", 1, 1},          {"110", 0, 2},           {"0010 1", 2, 1},
    {"0111", 0, 3},         {"0011 1", 3, 1},       {"0001 10", 4, 1},       {"0011 0", 1, 2},
    {"0001 11", 5, 1},      {"0000 110", 6, 1},     {"0000 100", 7, 1},      {"1110 0", 0, 4},
    {"0000 111", 2, 2},     {"0000 101", 8, 1},     {"1111 000", 9, 1},      {"1110 1", 0, 5},
    {"0001 01", 0, 6},      {"1111 001", 1, 3},     {"0010 0110", 3, 2},     {"1111 010", 10, 1},
    {"0010 0001", 11, 1},   {"0010 0101", 12, 1},   {"0010 0100", 13, 1},    {"0001 00", 0, 7},
    {"0010 0111", 1, 4},    {"1111 1100", 2, 3},    {"1111 1101", 4, 2},     {"0000 0010 0", 5, 2},
    {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1}, {"0000 0011 01", 16, 1}, {"1111 011", 0, 8},
    {"1111 100", 0, 9},     {"0010 0011", 0, 10},   {"0010 0010", 0, 11},    {"0010 0000", 1, 5},
    {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12},   {"1111 1011", 0, 13},    {"1111 1110", 0, 14},
    {"1111 1111", 0, 15},
};
// Long B-14 codes that B-15 assigns to nothing (it codes these pairs short).
const std::set<std::string> kB14Only = {
    "0000 0001 1101", "0000 0001 1000",   "0000 0001 0011",   "0000 0001 0000",   "0000 0001 1011",
    "0000 0001 0100", "0000 0000 1101 0", "0000 0000 1100 1", "0000 0000 1100 0", "0000 0000 1011 1",
};

// The three ways to read a coefficient code. B14First applies to the first code of a non-intra
// block, B14Next to the other codes read with B-14, and B15 to intra blocks that select table one.
enum class DctMode { B14First, B14Next, B15 };

// The standard's codes of one mode; end_of_block and escape as run 64 / 65.
std::vector<SpelledRunLevel> CodesOf(DctMode m) {
  std::vector<SpelledRunLevel> v;
  if (m == DctMode::B15) {
    // B-15 shares the long codes apart from those in kB14Only. They are matched by their text,
    // blanks included, so a code must be grouped the same way in both lists or it would not be
    // left out.
    v = kB15;
    v.push_back({"0110", kDCTEndOfBlock, 0});
    for (const auto& c : kLong)
      if (!kB14Only.count(c.code)) v.push_back(c);
  } else {
    v = kB14;
    v.insert(v.end(), kLong.begin(), kLong.end());
    if (m == DctMode::B14First) {
      // In first position there is no end_of_block, so a single '1' takes the place of both
      // two-bit codes.
      v.push_back({"1", 0, 1});
    } else {
      v.push_back({"10", kDCTEndOfBlock, 0});
      v.push_back({"11", 0, 1});
    }
  }
  // The escape is 0000 01 in every mode.
  v.push_back({"0000 01", kDCTEscape, 0});
  return v;
}

const DCTCoefficientEntry* Lookup(u32 c, DctMode m) {
  // Turns the mode into the lookup's two flags, table one and first code. They are not both set by
  // any mode, which matches the block layer, where the first code is special only outside intra
  // blocks.
  return LookupDCTCoefficient(c, m == DctMode::B15, m == DctMode::B14First);
}

TEST(VlcTables, DCTCoefficientCodesArePrefixFreeAndEveryPairAppearsOnce) {
  for (DctMode m : {DctMode::B14First, DctMode::B14Next, DctMode::B15}) {
    const auto codes = CodesOf(m);
    ExpectPrefixFree(codes, "DCT coefficients");
    std::map<std::pair<int, int>, int> pairs;
    // Runs of 64 and 65 are end_of_block and escape, not real pairs.
    for (const auto& c : codes)
      if (c.run < 64) ++pairs[{c.run, c.level}];
    // B-14 gives 30 short codes, 80 long ones and (0, 1), 111 in all. B-15 gives 41 short ones and
    // the 80 - 10 long ones it shares, again 111. A line lost or added in either list changes this
    // sum.
    EXPECT_EQ(pairs.size(), 111u);
    for (const auto& [p, n] : pairs) EXPECT_EQ(n, 1) << "run " << p.first << " level " << p.second;
  }
}

// Every 16-bit pattern c >= 16 lands on the entry of the one code it begins
// with; every code of the mode is reached; B-15 reaches besides only the ten
// long B-14 codes it leaves unassigned, decoded as B-14 decodes them.
TEST(VlcTables, DCTCoefficientTablesCoverTheCodeSpaceExactly) {
  for (DctMode m : {DctMode::B14First, DctMode::B14Next, DctMode::B15}) {
    auto codes = CodesOf(m);
    if (m == DctMode::B15)
      for (const auto& c : kLong)
        if (kB14Only.count(c.code)) codes.push_back(c);
    // Parsed once beforehand, as the loop below compares some hundred codes for each of 65520
    // patterns. Entry k belongs to codes[k], so codes must not change from here on.
    std::vector<std::pair<u32, int>> parsed;
    for (const auto& s : codes) parsed.emplace_back(CodeBits(s.code), CodeLength(s.code));
    std::set<std::string> reached;
    // Values below 16 have at least twelve leading zeros and begin no code. The lowest code, 0000
    // 0000 0001 0000, is 16 itself and means run 1, level 18, so 15 and 16 sit on either side of
    // the limit.
    EXPECT_EQ(Lookup(15, m), nullptr);
    EXPECT_EQ(Lookup(0, m), nullptr);
    for (u32 c = 16; c < 65536; ++c) {
      const DCTCoefficientEntry* e = Lookup(c, m);
      ASSERT_NE(e, nullptr) << c;
      const SpelledRunLevel* match = nullptr;
      // Runs on after a match instead of stopping, so that a second code beginning the same
      // pattern is noticed.
      for (std::size_t k = 0; k < codes.size(); ++k) {
        if ((c >> (16 - parsed[k].second)) == parsed[k].first) {
          ASSERT_EQ(match, nullptr) << "two codes begin " << c;
          match = &codes[k];
        }
      }
      ASSERT_NE(match, nullptr) << "no code begins " << c;
      reached.insert(match->code);
      EXPECT_EQ(e->run, match->run) << match->code;
      // End of block and escape have no level of their own, so it is compared only for real pairs.
      if (match->run < 64) {
        EXPECT_EQ(e->level, match->level) << match->code;
      }
      // The distance of match from the start of codes is the index into parsed. The length is that
      // of the code alone; the sign bit is not in it.
      EXPECT_EQ(e->length, parsed[match - codes.data()].second) << match->code;
    }
    // The set collects each matched code once, so equal sizes mean that no code of the mode went
    // unreached.
    EXPECT_EQ(reached.size(), codes.size());
  }
}

// Decoding through a reader as the block layer does: show 16, consume the
// code, read the sign.
TEST(VlcDecoders, EveryDCTCoefficientCodeDecodesWithItsSign) {
  for (DctMode m : {DctMode::B14First, DctMode::B14Next, DctMode::B15})
    for (const auto& c : CodesOf(m))
      for (u32 sign : {0u, 1u}) {
        BitWriter w;
        w.Code(c.code);
        // Only real pairs have a sign bit. Writing one after end_of_block or escape would shift
        // the filler and fail the last check.
        if (c.run < 64) w.Bits(sign, 1);
        // These 24 bits are 0xA5C3F0. Their mixed pattern makes a position that is off by a bit
        // visible in the final comparison.
        w.Code("1010 0101 1100 0011 1111 0000");
        Readers r(w);
        const DCTCoefficientEntry* e = Lookup(r.plain.Show(16), m);
        const DCTCoefficientEntry* e2 = Lookup(r.sse2.Show(16), m);
        ASSERT_NE(e, nullptr) << c.code;
        // Compares the pointers themselves: both readers must show the same 16 bits and so reach
        // the same table entry.
        ASSERT_EQ(e, e2) << c.code;
        r.plain.Flush(e->length);
        r.sse2.Flush(e->length);
        EXPECT_EQ(e->run, c.run) << c.code;
        if (c.run < 64) {
          EXPECT_EQ(e->level, c.level) << c.code;
          EXPECT_EQ(r.plain.Get(1), sign) << c.code;
          EXPECT_EQ(r.sse2.Get(1), sign) << c.code;
        } else if (c.run == kDCTEscape) {
          EXPECT_EQ(e->length, 6);
        }
        // Finding the filler intact shows that the length and the sign bit together consumed the
        // code exactly, neither more nor less.
        EXPECT_EQ(r.plain.Show(24), 0xA5C3F0u) << c.code;
        EXPECT_EQ(r.sse2.Show(24), 0xA5C3F0u) << c.code;
      }
}

TEST(VlcDecoders, DCTCoefficientWorkedValues) {
  // Non-intra first code '11': run 0, level 1 then sign 1.
  const DCTCoefficientEntry* e = Lookup(CodeBits("11") << 14, DctMode::B14First);
  EXPECT_EQ(e->run, 0);
  EXPECT_EQ(e->level, 1);
  // The code is only the first '1'. The second bit is the sign, which the entry does not count.
  EXPECT_EQ(e->length, 1);
  // The same two bits as a first code would be run 0, level 1 with sign 0, so the flag for the
  // first code decides whether the block ends.
  EXPECT_EQ(Lookup(CodeBits("10") << 14, DctMode::B14Next)->run, kDCTEndOfBlock);
  // Intra with table one: '0110' ends the block; the B-14 code
  // '0000 0001 1101' still gives run 0, level 8.
  EXPECT_EQ(Lookup(CodeBits("0110") << 12, DctMode::B15)->run, kDCTEndOfBlock);
  e = Lookup(CodeBits("0000 0001 1101") << 4, DctMode::B15);
  EXPECT_EQ(e->run, 0);
  EXPECT_EQ(e->level, 8);
  // The shift by 4 above puts these 12 bits at the top of the 16-bit input; the length shows that
  // the four zeros below them were not taken as part of the code.
  EXPECT_EQ(e->length, 12);
}

}  // namespace
