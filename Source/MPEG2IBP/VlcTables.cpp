/*
 * Expands lists of printed variable-length codes into direct-index tables at compile time, so that
 * a decoder peeks at a fixed number of bits, indexes once and gets both the value and the number
 * of bits to consume. Parse turns a code string into bits, Place repeats its entry over the
 * indexes that begin with those bits, and the Build functions choose the lists, widths and
 * offsets. Coefficients get two families: the DCTTable arrays, split by code length and without
 * the sign, and the Short and Long tables, which take the sign into the index and are joined into
 * the Coefficient tables.
 */
#include "VlcTables.h"

#include <cstddef>

// The code lists below are spelled as the standard prints them; the
// direct-index tables are expanded from them at compile time, and the
// expansion refuses (fails to compile) any code that overlaps another.

namespace {

// A code right-aligned in bits. The length is needed as well because leading zeros count: "01" and
// "0001" both have bits 1.
struct CodeBits {
  u32 bits;
  i32 length;
};

// Characters other than 0 and 1 are skipped, so the spaces that group digits in the lists do not
// count: "0000 01" gives bits 1, length 6.
constexpr CodeBits Parse(const char* s) {
  CodeBits c{0, 0};
  for (; *s; ++s) {
    if (*s == '0' || *s == '1') {
      c.bits = (c.bits << 1) | static_cast<u32>(*s - '0');
      ++c.length;
    }
  }
  return c;
}

// The value may be negative (motion_code goes down to -16), so it is signed, unlike the run and
// level below.
struct ValueCode {
  const char* code;
  i32 value;
};

// Every level in the lists is at least 1, which leaves level 0 free for the control entries
// (escape and end of block).
struct RunLevelCode {
  const char* code;  // without the sign bit
  u8 run;
  u8 level;
};

// Writes entry into every index of a width-bit table whose top bits are the
// code; offset is subtracted from the index (tables that cover part of the
// code space). Codes outside [offset, offset + N) are skipped.
template <typename Entry, std::size_t N>
constexpr void Place(std::array<Entry, N>& table, std::array<bool, N>& used, i32 width, u32 offset, CodeBits c,
                     Entry entry) {
  // A code wider than the index cannot be told apart by this table. It is skipped when its leading
  // bits lie outside the range, as another table holds it: with width 4 and offset 4, "0010 1" has
  // top 2 and is left out. Inside the range it would share an index with other codes, so the build
  // stops.
  if (c.length > width) {
    const u32 top = c.bits >> (c.length - width);
    if (top >= offset && top < offset + N) throw "code longer than the table's width";
    return;
  }
  // The unused low index bits take every value, so a short code fills a run of entries. In an
  // 11-bit table "0000 111" has bits 7 and length 7: first is 7 << 4 = 112, count is 16, and
  // indexes 112..127 all give its entry.
  const u32 first = c.bits << (width - c.length);
  const u32 count = 1u << (width - c.length);
  // A run wholly outside the range is skipped, but one that is partly inside means that the offset
  // or size cuts through a code, and that is refused.
  if (first < offset || first + count > offset + N) {
    if (first + count <= offset || first >= offset + N) return;
    throw "code straddles the table's range";
  }
  // used is kept apart from the entries because a table may be prefilled with a mark, which must
  // not count as taken.
  for (u32 i = 0; i < count; ++i) {
    if (used[first - offset + i]) throw "codes overlap";
    used[first - offset + i] = true;
    table[first - offset + i] = entry;
  }
}

// Indexes that no code reaches keep the mark, so the caller can recognise invalid bits. Each entry
// carries the code's own length, not the table width: the decoder peeks at width bits but must
// consume only that length.
template <std::size_t N, std::size_t M>
constexpr std::array<VlcEntry, N> ExpandVlc(i32 width, const ValueCode (&codes)[M], VlcEntry mark) {
  std::array<VlcEntry, N> t{};
  std::array<bool, N> used{};
  for (auto& e : t) e = mark;
  for (const auto& c : codes) {
    const CodeBits b = Parse(c.code);
    Place(t, used, width, 0, b, VlcEntry{c.value, b.length});
  }
  return t;
}

// ---------------------------------------------------------------------------
// Table B-1: macroblock_address_increment.
constexpr ValueCode kAddressIncrementCodes[] = {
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

// The lowest prefix with a code is 24 ("0000 0011 000", increment 33). Prefixes 8..23 get an entry
// that consumes all 11 bits, while 0..7 keep the mark. The mark's length of -1 must not reach
// Flush; DecodeMacroblockAddressIncrementSSE2 returns on the negative value first.
constexpr std::array<VlcEntry, 2048> BuildAddressIncrementTable() {
  auto t = ExpandVlc<2048>(11, kAddressIncrementCodes, VlcEntry{-1, -1});
  // Escape, stuffing and the undefined prefixes up to 23 are dealt with by
  // the callers; a lookup that reaches them gives an increment no row has.
  for (u32 i = 8; i < 24; ++i) t[i] = VlcEntry{kAddressIncrementUndefined, 11};
  return t;
}

// ---------------------------------------------------------------------------
// Tables B-2, B-3, B-4 and the D pictures of ISO/IEC 11172-2.
constexpr i32 Q = MACROBLOCK_QUANT, F = MACROBLOCK_MOTION_FORWARD, B = MACROBLOCK_MOTION_BACKWARD,
              P = MACROBLOCK_PATTERN, I = MACROBLOCK_INTRA;

// The longest code has 2 bits, hence a 4-entry table: index 0 keeps the mark, 1 is "01", and 2 and
// 3 are both "1".
constexpr ValueCode kMacroblockTypeICodes[] = {
    {"1", I},
    {"01", Q | I},
};

// Codes of up to 6 bits fill indexes 1..63 of the table; only six zero bits are left as the mark.
constexpr ValueCode kMacroblockTypePCodes[] = {
    {"1", F | P}, {"01", P}, {"001", F}, {"0001 1", I}, {"0001 0", Q | F | P}, {"0000 1", Q | P}, {"0000 01", Q | I},
};

// As with the P codes, six zero bits are the one index without a code. The flag combinations are
// never negative, so a negative value is enough to tell the mark.
constexpr ValueCode kMacroblockTypeBCodes[] = {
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

// A single one bit is the only code, so a zero bit is the mark.
constexpr ValueCode kMacroblockTypeDCodes[] = {
    {"1", I},
};

// ---------------------------------------------------------------------------
// Table B-9: coded_block_pattern (value: the 4:2:0 pattern).
constexpr ValueCode kCodedBlockPatternCodes[] = {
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

// One range of the pattern code: the codes of minLength..maxLength bits, in
// a width-bit table.
template <std::size_t N>
constexpr std::array<VlcEntry, N> BuildCodedBlockPatternRange(i32 width, i32 minLength, i32 maxLength) {
  // The length filter is needed, not just a shortcut: without maxLength, "0011 11" in the 5-bit
  // table would have top 7, which is inside the range, and Place would throw.
  std::array<VlcEntry, N> t{};
  std::array<bool, N> used{};
  // The mark has length 0 here, so flushing it consumes nothing.
  for (auto& e : t) e = VlcEntry{-1, 0};
  for (const auto& c : kCodedBlockPatternCodes) {
    const CodeBits b = Parse(c.code);
    if (b.length < minLength || b.length > maxLength) continue;
    Place(t, used, width, 0, b, VlcEntry{c.value, b.length});
  }
  return t;
}

// ---------------------------------------------------------------------------
// Table B-10: motion_code.
constexpr ValueCode kMotionCodeCodes[] = {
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

// ---------------------------------------------------------------------------
// Tables B-12 and B-13: dct_dc_size.
constexpr ValueCode kDCSizeLumaCodes[] = {
    {"100", 0},    {"00", 1},      {"01", 2},       {"101", 3},       {"110", 4},          {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};

// The longest code has 10 bits against 9 for luma, so the long part of the chroma table needs
// twice as many entries.
constexpr ValueCode kDCSizeChromaCodes[] = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},         {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

// Short part by the next 5 bits, long part (codes beginning 11111) by the
// next longWidth bits minus longOffset, appended.
template <std::size_t N, std::size_t M>
constexpr std::array<DCSizeEntry, N> BuildDCSizeTable(const ValueCode (&codes)[M], i32 longWidth, u32 longOffset) {
  // Both parts are built with their own index widths and only then joined: entries 0..31 are the
  // short part, and entry 32 + (next longWidth bits - longOffset) is the long part.
  std::array<DCSizeEntry, 32> shortPart{};
  std::array<bool, 32> shortUsed{};
  std::array<DCSizeEntry, N - 32> longPart{};
  std::array<bool, N - 32> longUsed{};
  for (auto& e : shortPart) e = DCSizeEntry{kDCSizeInvalid, 0};
  for (auto& e : longPart) e = DCSizeEntry{kDCSizeInvalid, 0};
  for (const auto& c : codes) {
    const CodeBits b = Parse(c.code);
    const DCSizeEntry e{static_cast<u32>(c.value), static_cast<u32>(b.length)};
    if (b.length <= 5) {
      // Slot 31 (five ones) must stay kDCSizeInvalid with length 0, because it stands for codes
      // that continue in the long part. The longest short code, "1111 0", lands on 30.
      if ((b.bits << (5 - b.length)) == 31) throw "a short code in the escape slot";
      Place(shortPart, shortUsed, 5, 0, b, e);
    } else {
      Place(longPart, longUsed, longWidth, longOffset, b, e);
    }
  }
  std::array<DCSizeEntry, N> t{};
  for (std::size_t i = 0; i < 32; ++i) t[i] = shortPart[i];
  for (std::size_t i = 0; i < N - 32; ++i) {
    // The codes that begin with five ones must use up the whole long range. For luma, "1111 10"
    // takes 496..503, "1111 110" 504..507, "1111 1110" 508 and 509, and the two 9-bit codes 510
    // and 511.
    if (!longUsed[i]) throw "long range not covered";
    t[32 + i] = longPart[i];
  }
  return t;
}

// ---------------------------------------------------------------------------
// Table B-14 (DCT coefficients table zero), sign bit not included. The short
// codes "10" (end_of_block) and "11" (0, 1) are those of every coefficient
// but the first of a non-intra block, which reads "1" as (0, 1).
constexpr RunLevelCode kB14Codes[] = {
    {"011", 1, 1},           {"0100", 0, 2},          {"0101", 2, 1},         {"0010 1", 0, 3},
    {"0011 1", 3, 1},        {"0011 0", 4, 1},        {"0001 10", 1, 2},      {"0001 11", 5, 1},
    {"0001 01", 6, 1},       {"0001 00", 7, 1},       {"0000 110", 0, 4},     {"0000 100", 2, 2},
    {"0000 111", 8, 1},      {"0000 101", 9, 1},      {"0010 0110", 0, 5},    {"0010 0001", 0, 6},
    {"0010 0101", 1, 3},     {"0010 0100", 3, 2},     {"0010 0111", 10, 1},   {"0010 0011", 11, 1},
    {"0010 0010", 12, 1},    {"0010 0000", 13, 1},    {"0000 0010 10", 0, 7}, {"0000 0011 00", 1, 4},
    {"0000 0010 11", 2, 3},  {"0000 0011 11", 4, 2},  {"0000 0010 01", 5, 2}, {"0000 0011 10", 14, 1},
    {"0000 0011 01", 15, 1}, {"0000 0010 00", 16, 1},
};

// Codes of 12 to 16 bits, shared by both tables (B-15 assigns some of the
// B-14 codes below to nothing; they decode as B-14 decodes them).
constexpr RunLevelCode kLongCodes[] = {
    // 12 bits
    {"0000 0001 1101", 0, 8},
    {"0000 0001 1000", 0, 9},
    {"0000 0001 0011", 0, 10},
    {"0000 0001 0000", 0, 11},
    {"0000 0001 1011", 1, 5},
    {"0000 0001 0100", 2, 4},
    {"0000 0001 1100", 3, 3},
    {"0000 0001 0010", 4, 3},
    {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},
    {"0000 0001 0001", 8, 2},
    {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},
    {"0000 0001 1001", 19, 1},
    {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},
    // 13 bits
    {"0000 0000 1101 0", 0, 12},
    {"0000 0000 1100 1", 0, 13},
    {"0000 0000 1100 0", 0, 14},
    {"0000 0000 1011 1", 0, 15},
    {"0000 0000 1011 0", 1, 6},
    {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},
    {"0000 0000 1001 1", 3, 4},
    {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},
    {"0000 0000 1000 0", 10, 2},
    {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1},
    {"0000 0000 1110 1", 24, 1},
    {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},
    // 14 bits
    {"0000 0000 0111 11", 0, 16},
    {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18},
    {"0000 0000 0111 00", 0, 19},
    {"0000 0000 0110 11", 0, 20},
    {"0000 0000 0110 10", 0, 21},
    {"0000 0000 0110 01", 0, 22},
    {"0000 0000 0110 00", 0, 23},
    {"0000 0000 0101 11", 0, 24},
    {"0000 0000 0101 10", 0, 25},
    {"0000 0000 0101 01", 0, 26},
    {"0000 0000 0101 00", 0, 27},
    {"0000 0000 0100 11", 0, 28},
    {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30},
    {"0000 0000 0100 00", 0, 31},
    // 15 bits
    {"0000 0000 0011 000", 0, 32},
    {"0000 0000 0010 111", 0, 33},
    {"0000 0000 0010 110", 0, 34},
    {"0000 0000 0010 101", 0, 35},
    {"0000 0000 0010 100", 0, 36},
    {"0000 0000 0010 011", 0, 37},
    {"0000 0000 0010 010", 0, 38},
    {"0000 0000 0010 001", 0, 39},
    {"0000 0000 0010 000", 0, 40},
    {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9},
    {"0000 0000 0011 101", 1, 10},
    {"0000 0000 0011 100", 1, 11},
    {"0000 0000 0011 011", 1, 12},
    {"0000 0000 0011 010", 1, 13},
    {"0000 0000 0011 001", 1, 14},
    // 16 bits
    {"0000 0000 0001 0011", 1, 15},
    {"0000 0000 0001 0010", 1, 16},
    {"0000 0000 0001 0001", 1, 17},
    {"0000 0000 0001 0000", 1, 18},
    {"0000 0000 0001 0100", 6, 3},
    {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2},
    {"0000 0000 0001 1000", 13, 2},
    {"0000 0000 0001 0111", 14, 2},
    {"0000 0000 0001 0110", 15, 2},
    {"0000 0000 0001 0101", 16, 2},
    {"0000 0000 0001 1111", 27, 1},
    {"0000 0000 0001 1110", 28, 1},
    {"0000 0000 0001 1101", 29, 1},
    {"0000 0000 0001 1100", 30, 1},
    {"0000 0000 0001 1011", 31, 1},
};

// Table B-15 (DCT coefficients table one), codes of up to 10 bits.
constexpr RunLevelCode kB15Codes[] = {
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

// Both coefficient tables share this escape. It is only the prefix: the run and level follow as
// fixed-length fields, which DecodeEscapeMPEG2 or DecodeEscapeMPEG1 reads after the caller has
// consumed these 6 bits.
constexpr const char* kEscapeCode = "0000 01";
// Table one ends a block with four bits, since "10" is already its code for (0, 1).
constexpr const char* kB15EndOfBlockCode = "0110";

// A slice of the coefficient code space: the codes whose top width bits,
// minus offset, index an N-entry table. Every index must be covered.
template <std::size_t N, std::size_t M>
constexpr void PlaceRunLevel(std::array<DCTCoefficientEntry, N>& t, std::array<bool, N>& used, i32 width, u32 offset,
                             const RunLevelCode (&codes)[M]) {
  // The whole list is offered to every table, and Place keeps only the codes in that table's
  // range. The stored length leaves out the sign, so the sign bit is still to be read after it.
  for (const auto& c : codes) {
    const CodeBits b = Parse(c.code);
    Place(t, used, width, offset, b, DCTCoefficientEntry{c.run, c.level, static_cast<u8>(b.length)});
  }
}

// Control entries put their marker in the run field and set level to 0. No sign bit follows these
// codes, so the length is the full one.
template <std::size_t N>
constexpr void PlaceControlCode(std::array<DCTCoefficientEntry, N>& t, std::array<bool, N>& used, i32 width, u32 offset,
                                const char* code, u8 run) {
  const CodeBits b = Parse(code);
  Place(t, used, width, offset, b, DCTCoefficientEntry{run, 0, static_cast<u8>(b.length)});
}

// An index without a code would keep a zeroed entry of length 0, on which a decoder would make no
// progress. Full coverage is therefore required instead of a mark.
template <std::size_t N>
constexpr void RequireFull(const std::array<bool, N>& used) {
  for (bool u : used)
    if (!u) throw "index left without a code";
}

// The flag matters only where the range reaches codes that begin with a one. In the 4-bit table,
// "1" fills indexes 8..15 when first is set; otherwise "10" fills 8..11 and "11" fills 12..15.
template <std::size_t N>
constexpr std::array<DCTCoefficientEntry, N> BuildB14(i32 width, u32 offset, bool first) {
  std::array<DCTCoefficientEntry, N> t{};
  std::array<bool, N> used{};
  PlaceRunLevel(t, used, width, offset, kB14Codes);
  PlaceRunLevel(t, used, width, offset, kLongCodes);
  PlaceControlCode(t, used, width, offset, kEscapeCode, kDCTEscape);
  if (first) {
    Place(t, used, width, offset, Parse("1"), DCTCoefficientEntry{0, 1, 1});
  } else {
    PlaceControlCode(t, used, width, offset, "10", kDCTEndOfBlock);
    Place(t, used, width, offset, Parse("11"), DCTCoefficientEntry{0, 1, 2});
  }
  RequireFull(used);
  return t;
}

template <std::size_t N>
constexpr std::array<DCTCoefficientEntry, N> BuildB15(i32 width, u32 offset) {
  std::array<DCTCoefficientEntry, N> t{};
  std::array<bool, N> used{};
  PlaceRunLevel(t, used, width, offset, kB15Codes);
  PlaceControlCode(t, used, width, offset, kEscapeCode, kDCTEscape);
  PlaceControlCode(t, used, width, offset, kB15EndOfBlockCode, kDCTEndOfBlock);
  RequireFull(used);
  return t;
}

// Every index in these ranges belongs to one code of exactly the table's width: shorter codes lie
// above the range, and longer ones have leading bits below it.
template <std::size_t N>
constexpr std::array<DCTCoefficientEntry, N> BuildLong(i32 width, u32 offset) {
  std::array<DCTCoefficientEntry, N> t{};
  std::array<bool, N> used{};
  PlaceRunLevel(t, used, width, offset, kLongCodes);
  RequireFull(used);
  return t;
}

// Every code that fits the short width together with its sign bit.
using ShortTable = std::array<ShortCoefficientEntry, 1024>;

// Places one code whose sign bit, if it has one, is already part of it. Codes that do not fit are
// dropped silently here; JoinCoefficientTables later checks that each of them can be found in the
// long part.
constexpr void PlaceShort(ShortTable& t, CodeBits c, ShortCoefficientEntry e) {
  if (c.length > kShortCoefficientWidth) return;
  const u32 first = c.bits << (kShortCoefficientWidth - c.length);
  const u32 count = 1u << (kShortCoefficientWidth - c.length);
  for (u32 i = 0; i < count; ++i) {
    // Length 0 means a free entry, which works because every entry placed here has a length of at
    // least 2.
    if (t[first + i].length != 0) throw "codes overlap";
    t[first + i] = e;
  }
}

// Each code becomes two codes that are one bit longer, so a single lookup also settles the sign.
// "011" for (1, 1) turns into "0110" at indexes 384..447, positive, and "0111" at 448..511,
// negative.
template <std::size_t M>
constexpr void PlaceShortRunLevel(ShortTable& t, const RunLevelCode (&codes)[M]) {
  for (const auto& c : codes) {
    const CodeBits b = Parse(c.code);
    for (u32 sign = 0; sign < 2; ++sign)
      PlaceShort(t, CodeBits{(b.bits << 1) | sign, b.length + 1},
                 ShortCoefficientEntry{static_cast<u8>(b.length + 1), c.run, c.level, static_cast<u8>(sign)});
  }
}

// Placed once and without a sign bit, so the length is that of the code alone.
constexpr void PlaceShortControl(ShortTable& t, const char* code, u8 run) {
  const CodeBits b = Parse(code);
  PlaceShort(t, b, ShortCoefficientEntry{static_cast<u8>(b.length), run, 0, 0});
}

// When first is set, "1" plus its sign takes the whole upper half of the table, so there is no
// room for an end_of_block entry: the first coefficient of such a block cannot be an end_of_block.
constexpr ShortTable BuildShortB14(bool first) {
  ShortTable t{};
  PlaceShortRunLevel(t, kB14Codes);
  PlaceShortRunLevel(t, kLongCodes);
  PlaceShortControl(t, kEscapeCode, kDCTEscape);
  if (first) {
    constexpr RunLevelCode kFirst[] = {{"1", 0, 1}};
    PlaceShortRunLevel(t, kFirst);
  } else {
    constexpr RunLevelCode kNext[] = {{"11", 0, 1}};
    PlaceShortRunLevel(t, kNext);
    PlaceShortControl(t, "10", kDCTEndOfBlock);
  }
  return t;
}

constexpr ShortTable BuildShortB15() {
  ShortTable t{};
  PlaceShortRunLevel(t, kB15Codes);
  PlaceShortRunLevel(t, kLongCodes);
  PlaceShortControl(t, kEscapeCode, kDCTEscape);
  PlaceShortControl(t, kB15EndOfBlockCode, kDCTEndOfBlock);
  return t;
}

using LongTable = std::array<ShortCoefficientEntry, 2048>;

// Indexes the bits that come after the leading zeros, sign included. "0000 0001 1101" has 6 bits
// left after six zeros; with sign 0 these are 58, which fills 928..943 of the 2048 entries, and
// with sign 1 they are 59 and fill 944..959.
template <std::size_t M>
constexpr void PlaceLongRunLevel(LongTable& t, const RunLevelCode (&codes)[M]) {
  for (const auto& c : codes) {
    const CodeBits b = Parse(c.code);
    const i32 rest = b.length - kLongCoefficientZeros;
    // rest is the number of bits after the zeros. A code with none left, or with a one among its
    // first six bits, belongs to the short table: "0010 0110" leaves rest 2, and 38 >> 2 is not 0.
    if (rest <= 0 || (b.bits >> rest) != 0) continue;  // not behind six zeros
    // The 16-bit codes set the limit: 10 bits after the zeros plus the sign make 11, which is
    // exactly one of the 2048 indexes.
    if (rest + 1 > kLongCoefficientWidth) throw "code too long for the table";
    for (u32 sign = 0; sign < 2; ++sign) {
      const u32 bits = ((b.bits & ((1u << rest) - 1)) << 1) | sign;
      const u32 first = bits << (kLongCoefficientWidth - rest - 1);
      const u32 count = 1u << (kLongCoefficientWidth - rest - 1);
      for (u32 i = 0; i < count; ++i) {
        if (t[first + i].length != 0) throw "codes overlap";
        // The stored length counts the six zeros and the sign too, so it is what must be consumed
        // from the start of the code, not from the start of the index.
        t[first + i] = ShortCoefficientEntry{static_cast<u8>(b.length + 1), c.run, c.level, static_cast<u8>(sign)};
      }
    }
  }
}

// The escape is not placed here, as its sixth bit is a one. Indexes without a code keep length 0,
// which JoinedEntry turns into kDCTNoCode.
template <std::size_t M>
constexpr LongTable BuildLongTable(const RunLevelCode (&codes)[M]) {
  LongTable t{};
  PlaceLongRunLevel(t, codes);
  PlaceLongRunLevel(t, kLongCodes);
  return t;
}

}  // namespace

constexpr LongTable LongCoefficientB14 = BuildLongTable(kB14Codes);
constexpr LongTable LongCoefficientB15 = BuildLongTable(kB15Codes);

constexpr ShortTable ShortCoefficientB14First = BuildShortB14(true);
constexpr ShortTable ShortCoefficientB14Next = BuildShortB14(false);
constexpr ShortTable ShortCoefficientB15 = BuildShortB15();

namespace {

// Gives empty entries an explicit kDCTNoCode run, and widens the 0 or 1 sign to a byte mask, 0xFF
// for negative and 0 for positive.
constexpr CoefficientCode JoinedEntry(const ShortCoefficientEntry& e) {
  if (e.length == 0) return CoefficientCode{0, kDCTNoCode, 0, 0};
  return CoefficientCode{e.length, e.run, e.level, static_cast<u8>(e.negative ? 0xFF : 0)};
}

// Puts both parts into one array, so that a single table pointer serves all code lengths: the
// short part is indexed from 0, the long part from kCoefficientLongBase.
constexpr CoefficientTable JoinCoefficientTables(const ShortTable& shortPart, const LongTable& longPart) {
  CoefficientTable t{};
  for (u32 i = 0; i < shortPart.size(); ++i) {
    // The short part must hold every code without six leading zeros (the
    // long part holds all with them).
    const bool sixZeros = (i >> (kShortCoefficientWidth - kLongCoefficientZeros)) == 0;
    // Only indexes 0..15 have six leading zeros and may be empty. In table one, 8..11, 14 and 15
    // are filled, because those 9-bit codes fit with their sign, but 12 and 13 are not: their
    // codes need 11 bits and are found only in the long part.
    if (shortPart[i].length == 0 && !sixZeros) throw "a code without six zeros left to the long part";
    t[i] = JoinedEntry(shortPart[i]);
  }
  // kCoefficientLongBase must be at least 1024, or this loop would overwrite entries of the short
  // part.
  for (u32 i = 0; i < longPart.size(); ++i) t[kCoefficientLongBase + i] = JoinedEntry(longPart[i]);
  return t;
}

}  // namespace

constexpr CoefficientTable CoefficientB14First = JoinCoefficientTables(ShortCoefficientB14First, LongCoefficientB14);
constexpr CoefficientTable CoefficientB14Next = JoinCoefficientTables(ShortCoefficientB14Next, LongCoefficientB14);
constexpr CoefficientTable CoefficientB15 = JoinCoefficientTables(ShortCoefficientB15, LongCoefficientB15);

constexpr std::array<VlcEntry, 2048> MacroblockAddressIncrementTable = BuildAddressIncrementTable();

constexpr std::array<VlcEntry, 4> MacroblockTypeTableI = ExpandVlc<4>(2, kMacroblockTypeICodes, VlcEntry{-1, -1});
constexpr std::array<VlcEntry, 64> MacroblockTypeTableP = ExpandVlc<64>(6, kMacroblockTypePCodes, VlcEntry{-1, -1});
constexpr std::array<VlcEntry, 64> MacroblockTypeTableB = ExpandVlc<64>(6, kMacroblockTypeBCodes, VlcEntry{-1, -1});
constexpr std::array<VlcEntry, 2> MacroblockTypeTableD = ExpandVlc<2>(1, kMacroblockTypeDCodes, VlcEntry{-1, -1});

const VlcEntry* MacroblockTypeTableFor(u32 pictureCodingType) {
  switch (pictureCodingType) {
    case 1: return MacroblockTypeTableI.data();
    case 2: return MacroblockTypeTableP.data();
    case 3: return MacroblockTypeTableB.data();
    case 4: return MacroblockTypeTableD.data();
    default: return nullptr;
  }
}

// CodedBlockPattern picks among these three tables by the next 9 bits. From 128 up it uses the top
// 5 bits, so indexes below 8 here are not reached; from 8 to 127 it uses the top 8 bits, and below
// 8 all nine. For example, 120 gives index 60 in the second table, the code "0011 11" and pattern
// 24.
constexpr std::array<VlcEntry, 32> CodedBlockPatternTableA = BuildCodedBlockPatternRange<32>(5, 3, 5);
constexpr std::array<VlcEntry, 64> CodedBlockPatternTableB = BuildCodedBlockPatternRange<64>(8, 6, 8);
constexpr std::array<VlcEntry, 8> CodedBlockPatternTableC = BuildCodedBlockPatternRange<8>(9, 9, 9);

// The lowest code is 24 ("0000 0011 000", +16), so prefixes 0..23 hold the mark. MotionCode
// compares the value with kMotionCodeInvalid and returns before Flush, so the mark's length is not
// used.
constexpr std::array<VlcEntry, 2048> MotionCodeTable =
    ExpandVlc<2048>(11, kMotionCodeCodes, VlcEntry{kMotionCodeInvalid, kMotionCodeInvalid});

// The step doubles as the values grow: 1 up to 8, 2 up to 24, 4 up to 56 and 8 up to 112. Index 24
// gives 56 and index 25 gives 64. A 5-bit index cannot leave the table.
constexpr std::array<i32, 32> NonLinearQuantiserScaleTable = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

// The offsets are five ones followed by zeros at the long width: 31 << 4 = 496 for luma and 31 <<
// 5 = 992 for chroma. The sizes are 32 short entries plus 16 or 32 long ones.
constexpr std::array<DCSizeEntry, 48> DCSizeLumaTable = BuildDCSizeTable<48>(kDCSizeLumaCodes, 9, 496);
constexpr std::array<DCSizeEntry, 64> DCSizeChromaTable = BuildDCSizeTable<64>(kDCSizeChromaCodes, 10, 992);

// These tables split the code space without gaps. Seen as the next 16 bits, the 4-bit tables cover
// 16384 and up, the 8-bit table for B14 covers 1024..16383 and the 10-bit ones 512..1023. The
// index is the top bits minus the offset, here the next 4 bits minus 4.
constexpr std::array<DCTCoefficientEntry, 12> DCTTableB14First = BuildB14<12>(4, 4, true);
constexpr std::array<DCTCoefficientEntry, 12> DCTTableB14Next = BuildB14<12>(4, 4, false);
constexpr std::array<DCTCoefficientEntry, 60> DCTTableB14EightBit = BuildB14<60>(8, 4, false);
// Table one has no 4-bit table, so its 8-bit table runs up to 255 and covers everything from 1024
// up in the next 16 bits.
constexpr std::array<DCTCoefficientEntry, 252> DCTTableB15EightBit = BuildB15<252>(8, 4);
constexpr std::array<DCTCoefficientEntry, 8> DCTTableB14TenBit = BuildB14<8>(10, 8, false);
constexpr std::array<DCTCoefficientEntry, 8> DCTTableB15TenBit = BuildB15<8>(10, 8);
constexpr std::array<DCTCoefficientEntry, 16> DCTTableTwelveBit = BuildLong<16>(12, 16);
constexpr std::array<DCTCoefficientEntry, 16> DCTTableThirteenBit = BuildLong<16>(13, 16);
constexpr std::array<DCTCoefficientEntry, 16> DCTTableFourteenBit = BuildLong<16>(14, 16);
constexpr std::array<DCTCoefficientEntry, 16> DCTTableFifteenBit = BuildLong<16>(15, 16);
constexpr std::array<DCTCoefficientEntry, 16> DCTTableSixteenBit = BuildLong<16>(16, 16);
