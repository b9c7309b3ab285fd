#pragma once
// Fixed correspondences the codec object copies into maps of its own: engine
// results to framework results, and a compression type's profile, level and
// identifier to its VBV buffer size (units of 16384 bits).
#include "platform/Types.h"

struct CodePair_t {
  i32 key;
  i32 value;
};

// Engine codes 0, -1, ..., -43 in that order; -44 to -46 have no pair.
inline constexpr u32 kErrorCodeMapCount = 44;
extern const CodePair_t ErrorCodeMapTable[kErrorCodeMapCount];

// DF_Profile_t flag to a row, DF_Level_t flag to a column of VBVSizeTable.
inline constexpr u32 kProfileIndexMapCount = 6;
extern const CodePair_t ProfileIndexMap[kProfileIndexMapCount];
inline constexpr u32 kLevelIndexMapCount = 4;
extern const CodePair_t LevelIndexMap[kLevelIndexMapCount];

// Compression identifiers whose VBV size differs from their profile and level.
inline constexpr u32 kVBVSizeByVCIDCount = 15;
extern const CodePair_t VBVSizeByVCID[kVBVSizeByVCIDCount];

inline constexpr u32 kVBVProfileCount = 6;
inline constexpr u32 kVBVLevelCount = 4;
extern const u32 VBVSizeTable[kVBVProfileCount][kVBVLevelCount];

// Profile and level flags to the codes of the MPEG-2 video syntax.
inline constexpr u32 kProfileCodeTableCount = 6;
extern const CodePair_t ProfileCodeTable[kProfileCodeTableCount];
inline constexpr u32 kLevelCodeTableCount = 4;
extern const CodePair_t LevelCodeTable[kLevelCodeTableCount];
