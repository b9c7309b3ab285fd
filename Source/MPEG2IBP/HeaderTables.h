#pragma once
// Constant tables of the sequence layer.
#include "platform/Types.h"

extern const f32 FrameRateTable[16];
extern const u32 ProfileFlagTable[8];
extern const u32 LevelFlagTable[16];
// Default quantiser matrices in zig-zag scan order.
extern const u8 DefaultIntraMatrix[64];
extern const u32 DefaultNonIntraMatrix[64];

// DF_Profile_t and DF_Level_t flags of a profile_and_level_indication.
void ProfileAndLevelFlags(u32 indication, u32* profile, u32* level);
