#include "plugin/CodeTables.h"

// 0 success, -7 out of memory (2), -8 not initialised (5), -10 misalignment
// (8), -31 invalid video standard (14); every other code a decoder error (36).
constinit const CodePair_t ErrorCodeMapTable[kErrorCodeMapCount] = {
    {0, 0},    {-1, 36},  {-2, 36},  {-3, 36},  {-4, 36},  {-5, 36},  {-6, 36},  {-7, 2},   {-8, 5},
    {-9, 36},  {-10, 8},  {-11, 36}, {-12, 36}, {-13, 36}, {-14, 36}, {-15, 36}, {-16, 36}, {-17, 36},
    {-18, 36}, {-19, 36}, {-20, 36}, {-21, 36}, {-22, 36}, {-23, 36}, {-24, 36}, {-25, 36}, {-26, 36},
    {-27, 36}, {-28, 36}, {-29, 36}, {-30, 36}, {-31, 14}, {-32, 36}, {-33, 36}, {-34, 36}, {-35, 36},
    {-36, 36}, {-37, 36}, {-38, 36}, {-39, 36}, {-40, 36}, {-41, 36}, {-42, 36}, {-43, 36}};

constinit const CodePair_t ProfileIndexMap[kProfileIndexMapCount] = {{2, 0}, {4, 1}, {8, 2}, {16, 3}, {32, 4}, {64, 5}};

constinit const CodePair_t LevelIndexMap[kLevelIndexMapCount] = {{2, 3}, {4, 2}, {8, 1}, {16, 0}};

constinit const CodePair_t VBVSizeByVCID[kVBVSizeByVCIDCount] = {
    {4002, 224}, {4003, 448}, {4004, 448}, {4043, 597}, {4044, 597}, {4046, 448}, {4047, 448}, {4049, 597},
    {4050, 597}, {4045, 597}, {4048, 448}, {4051, 597}, {4052, 448}, {4061, 361}, {4062, 269}};

// Rows: Simple, Main, SNR scalable, spatially scalable, High, 4:2:2.
// Columns: High, High-1440, Main, Low. 0 where no size is given.
constinit const u32 VBVSizeTable[kVBVProfileCount][kVBVLevelCount] = {
    {0, 0, 112, 0}, {597, 448, 112, 29}, {0, 0, 74, 22}, {0, 112, 0, 0}, {186, 149, 29, 0}, {2880, 0, 576, 0}};

constinit const CodePair_t ProfileCodeTable[kProfileCodeTableCount] = {{2, 5},  {4, 4},  {8, 3},
                                                                       {16, 2}, {32, 1}, {64, 0}};

constinit const CodePair_t LevelCodeTable[kLevelCodeTableCount] = {{2, 10}, {4, 8}, {8, 6}, {16, 4}};
