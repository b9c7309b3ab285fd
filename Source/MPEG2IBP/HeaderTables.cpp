/*
 * Holds constant tables for codes in the MPEG-2 sequence headers and turns a profile and level
 * indication into flag values. An indication with bit 7 clear is split into two table indexes; one
 * with it set is matched whole.
 */
#include "Source/MPEG2IBP/HeaderTables.h"

// The non-integer rates are the decimals, not the 1001 ratios.
const f32 FrameRateTable[16] = {-1.0f, 23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 50.0f, 59.94f,
                                60.0f, -1.0f,   -1.0f, -1.0f, -1.0f,  -1.0f, -1.0f, -1.0f};

// By profile identification: 1 high, 2 spatial, 3 SNR, 4 main, 5 simple.
const u32 ProfileFlagTable[8] = {0, 32, 16, 8, 4, 2, 0, 0};

// By level identification: 4 high, 6 high-1440, 8 main, 10 low.
const u32 LevelFlagTable[16] = {0, 0, 0, 0, 16, 0, 8, 0, 4, 0, 2, 0, 0, 0, 0, 0};

// Listed in zigzag scan order, not row by row.
const u8 DefaultIntraMatrix[64] = {8,  16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27,
                                   27, 27, 26, 26, 26, 26, 27, 27, 27, 29, 29, 29, 34, 34, 34, 29,
                                   29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38, 37, 35, 35, 34,
                                   35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83};

// The entries are u32, so this table takes 256 bytes against 64 for the intra one.
const u32 DefaultNonIntraMatrix[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                       16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                       16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                       16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

void ProfileAndLevelFlags(u32 indication, u32* profile, u32* level) {
  // For example, 0x48 gives profile index 4 and level index 8, so both flags are 4.
  if ((indication & 0x80) == 0) {
    *profile = ProfileFlagTable[(indication >> 4) & 7];
    *level = LevelFlagTable[indication & 15];
    return;
  }
  // Escape codes: 4:2:2 and multi-view profiles.
  switch (indication & 0xFF) {
    // The low four bits of an escape code do not index LevelFlagTable: 0x85 sets level 4, where
    // entry 5 holds 0.
    case 0x82:
      *profile = 64;
      *level = 16;
      break;
    case 0x85:
      *profile = 64;
      *level = 4;
      break;
    case 0x8A:
      *profile = 128;
      *level = 16;
      break;
    case 0x8B:
      *profile = 128;
      *level = 8;
      break;
    case 0x8D:
      *profile = 128;
      *level = 4;
      break;
    case 0x8E:
      *profile = 128;
      *level = 2;
      break;
    // Unknown escape codes still write both outputs, so no earlier value stays in them.
    default:
      *profile = 0;
      *level = 0;
      break;
  }
}
