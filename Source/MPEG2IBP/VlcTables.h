#pragma once
// Direct-index code tables of the slice, macroblock and block layers
// (ISO/IEC 13818-2 Annex B, with the D pictures of ISO/IEC 11172-2). Each
// table is indexed by a fixed number of the next stream bits; entries for
// bit patterns that begin no code are marks (negative values, see below).
#include <array>

#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "platform/Types.h"

// One entry of a VLC table: the decoded value and the code length in bits.
struct VlcEntry {
  i32 value;
  i32 length;
};

// macroblock_type as a bit set.
enum MacroblockTypeFlags : u32 {
  MACROBLOCK_QUANT = 64,
  MACROBLOCK_MOTION_FORWARD = 32,
  MACROBLOCK_MOTION_BACKWARD = 16,
  MACROBLOCK_PATTERN = 8,
  MACROBLOCK_INTRA = 4,
};

// macroblock_address_increment (Table B-1), next 11 bits. Prefixes 0..7 are
// {-1, -1}; prefixes 8..23 (escape, stuffing and undefined codes, which the
// caller handles before the lookup) are {51, 11}.
constexpr i32 kAddressIncrementWidth = 11;
constexpr u32 kMacroblockEscape = 8;     // '0000 0001 000'
constexpr u32 kMacroblockStuffing = 15;  // '0000 0001 111'
constexpr i32 kAddressIncrementUndefined = 51;
extern const std::array<VlcEntry, 2048> MacroblockAddressIncrementTable;

// macroblock_type by picture type (Tables B-2, B-3, B-4; D pictures: '1'
// intra). Values are MacroblockTypeFlags; the all-zero prefix is {-1, -1}.
// Index widths: I 2 bits, P 6, B 6, D 1.
extern const std::array<VlcEntry, 4> MacroblockTypeTableI;
extern const std::array<VlcEntry, 64> MacroblockTypeTableP;
extern const std::array<VlcEntry, 64> MacroblockTypeTableB;
extern const std::array<VlcEntry, 2> MacroblockTypeTableD;

// Index width of the macroblock_type table for picture_coding_type 1..4
// (I, P, B, D); 0 for any other type, which has no table.
constexpr i32 MacroblockTypeWidth(u32 pictureCodingType) {
  switch (pictureCodingType) {
    case kPictureI: return 2;
    case kPictureP:
    case kPictureB: return 6;
    case kPictureD: return 1;
    default: return 0;
  }
}

// The table of a picture type, or null for a type outside 1..4.
const VlcEntry* MacroblockTypeTableFor(u32 pictureCodingType);

// coded_block_pattern (Table B-9) in three ranges, so that no table needs
// more than 64 entries: A, next 5 bits, codes of 3 to 5 bits (indices 0..7
// marked {-1, 0}); B, next 8 bits, codes of 6 to 8 bits (indices 0..3
// marked); C, next 9 bits, codes of 9 bits (index 0 marked).
extern const std::array<VlcEntry, 32> CodedBlockPatternTableA;
extern const std::array<VlcEntry, 64> CodedBlockPatternTableB;
extern const std::array<VlcEntry, 8> CodedBlockPatternTableC;

// motion_code (Table B-10), next 11 bits; prefixes 0..23 are {-17, -17}.
constexpr i32 kMotionCodeInvalid = -17;
extern const std::array<VlcEntry, 2048> MotionCodeTable;

// quantiser_scale for q_scale_type 1 (Table 7-6) by quantiser_scale_code;
// entry 0 (a forbidden code) holds 0.
extern const std::array<i32, 32> NonLinearQuantiserScaleTable;

// quantiser_scale of a code: 2 x code for q_scale_type 0, the non-linear
// table for 1. Code 0 gives 0 either way.
inline i32 QuantiserScale(u32 code, u32 qScaleType) {
  code &= 31;
  return qScaleType ? NonLinearQuantiserScaleTable[code] : static_cast<i32>(2 * code);
}

// dct_dc_size_luminance / _chrominance (Tables B-12, B-13).
struct DCSizeEntry {
  u32 size;
  u32 length;
};
constexpr u32 kDCSizeInvalid = 0xFFFFFFFFu;  // entry 31 of both tables, never used
// Entries 0..31 by the next 5 bits; 32.. by the next 9 bits minus 496.
extern const std::array<DCSizeEntry, 48> DCSizeLumaTable;
// Entries 0..31 by the next 5 bits; 32.. by the next 10 bits minus 992.
extern const std::array<DCSizeEntry, 64> DCSizeChromaTable;

// The dct_dc_size entry for the next 9 (luma) or 10 (chroma) bits.
inline const DCSizeEntry& LookupDCSizeLuma(u32 next9) {
  return next9 >= 496 ? DCSizeLumaTable[32 + (next9 - 496)] : DCSizeLumaTable[next9 >> 4];
}
inline const DCSizeEntry& LookupDCSizeChroma(u32 next10) {
  return next10 >= 992 ? DCSizeChromaTable[32 + (next10 - 992)] : DCSizeChromaTable[next10 >> 5];
}

// DCT coefficients (Tables B-14, B-15): run, level, and the code length
// without its sign bit. Run 64 is end_of_block, run 65 the escape (length 6).
struct DCTCoefficientEntry {
  u8 run;
  u8 level;
  u8 length;
};
static_assert(sizeof(DCTCoefficientEntry) == 3);
constexpr u8 kDCTEndOfBlock = 64;
constexpr u8 kDCTEscape = 65;

// Selected by the next 16 bits c (see LookupDCTCoefficient).
extern const std::array<DCTCoefficientEntry, 12> DCTTableB14First;      // c >= 16384, first of a non-intra block
extern const std::array<DCTCoefficientEntry, 12> DCTTableB14Next;       // c >= 16384
extern const std::array<DCTCoefficientEntry, 60> DCTTableB14EightBit;   // 1024..16383: (c >> 8) - 4
extern const std::array<DCTCoefficientEntry, 252> DCTTableB15EightBit;  // >= 1024: (c >> 8) - 4
extern const std::array<DCTCoefficientEntry, 8> DCTTableB14TenBit;      // 512..1023: (c >> 6) - 8
extern const std::array<DCTCoefficientEntry, 8> DCTTableB15TenBit;      // 512..1023: (c >> 6) - 8
// Shared by both tables (the long codes of B-14):
extern const std::array<DCTCoefficientEntry, 16> DCTTableTwelveBit;    // 256..511: (c >> 4) - 16
extern const std::array<DCTCoefficientEntry, 16> DCTTableThirteenBit;  // 128..255: (c >> 3) - 16
extern const std::array<DCTCoefficientEntry, 16> DCTTableFourteenBit;  // 64..127: (c >> 2) - 16
extern const std::array<DCTCoefficientEntry, 16> DCTTableFifteenBit;   // 32..63: (c >> 1) - 16
extern const std::array<DCTCoefficientEntry, 16> DCTTableSixteenBit;   // 16..31: c - 16

// The entry for the next 16 bits c; tableOne selects B-15 (intra_vlc_format
// 1), first the "first" form of B-14 (first code of a non-intra block).
// Null for c < 16 (more than eleven leading zeros: no code).
inline const DCTCoefficientEntry* LookupDCTCoefficient(u32 c, bool tableOne, bool first) {
  if (c >= 1024) {
    if (tableOne) return &DCTTableB15EightBit[(c >> 8) - 4];
    if (c >= 16384) return first ? &DCTTableB14First[(c >> 12) - 4] : &DCTTableB14Next[(c >> 12) - 4];
    return &DCTTableB14EightBit[(c >> 8) - 4];
  }
  if (c >= 512) return tableOne ? &DCTTableB15TenBit[(c >> 6) - 8] : &DCTTableB14TenBit[(c >> 6) - 8];
  if (c >= 256) return &DCTTableTwelveBit[(c >> 4) - 16];
  if (c >= 128) return &DCTTableThirteenBit[(c >> 3) - 16];
  if (c >= 64) return &DCTTableFourteenBit[(c >> 2) - 16];
  if (c >= 32) return &DCTTableFifteenBit[(c >> 1) - 16];
  if (c >= 16) return &DCTTableSixteenBit[c - 16];
  return nullptr;
}

// Short coefficient codes with their sign in one lookup of the next
// kShortCoefficientWidth bits. length counts the sign bit; length 0 marks
// an index that begins a longer code (take LookupDCTCoefficient). The
// end_of_block and escape entries carry their runs, no sign, level 0.
struct ShortCoefficientEntry {
  u8 length;
  u8 run;
  u8 level;
  u8 negative;
};
static_assert(sizeof(ShortCoefficientEntry) == 4);
constexpr i32 kShortCoefficientWidth = 10;
extern const std::array<ShortCoefficientEntry, 1024> ShortCoefficientB14First;
extern const std::array<ShortCoefficientEntry, 1024> ShortCoefficientB14Next;
extern const std::array<ShortCoefficientEntry, 1024> ShortCoefficientB15;

// The codes the short tables defer (six leading zeros) with their signs,
// by the kLongCoefficientWidth bits after those zeros; length counts the
// whole code and its sign. Length 0: no code (more than eleven zeros).
constexpr i32 kLongCoefficientZeros = 6;
constexpr i32 kLongCoefficientWidth = 11;
extern const std::array<ShortCoefficientEntry, 2048> LongCoefficientB14;
extern const std::array<ShortCoefficientEntry, 2048> LongCoefficientB15;

// Both levels in one table: the short entries at 0..1023, the long ones
// from kCoefficientLongBase. Bits with six leading zeros are looked up at
// kCoefficientLongBase + their long index, any others by their short index,
// which then never gives an index that begins no code (CoefficientIndex).
// An entry as ShortCoefficientEntry but for two fields: the sign is 0xFF
// for a negative level (an arithmetic shift of the entry word gives -1),
// and an index that begins no code has run kDCTNoCode (length 0), so that
// bit 6 of the run alone tells a coefficient from the rest.
struct CoefficientCode {
  u8 length;
  u8 run;
  u8 level;
  u8 sign;
};
static_assert(sizeof(CoefficientCode) == 4);
constexpr u8 kDCTNoCode = 66;
constexpr u32 kCoefficientLongBase = 1024;
using CoefficientTable = std::array<CoefficientCode, kCoefficientLongBase + 2048>;
extern const CoefficientTable CoefficientB14First;
extern const CoefficientTable CoefficientB14Next;
extern const CoefficientTable CoefficientB15;

// The index of CoefficientTable for the next 64 bits (bit 63 first).
inline u64 CoefficientIndex(u64 next) {
  const u64 shortIndex = next >> (64 - kShortCoefficientWidth);
  const u64 longIndex = (next >> (64 - kLongCoefficientZeros - kLongCoefficientWidth)) + kCoefficientLongBase;
  return next >= (u64{1} << (64 - kLongCoefficientZeros)) ? shortIndex : longIndex;
}
