/*
 * Two scans are written out as constants, and the alternate scan's matrix positions are computed
 * from them at compile time by inverting the zig-zag. The exported tables copy these arrays row by
 * row through a macro, so a change to a scan reaches both its scan row and the derived positions.
 * The DC table stands apart and is written out in full.
 */
#include "Source/MPEG2IBP/ScanTables.h"

#include <array>

namespace {

// Position 2 holds 8, which is row 1, column 0. Each index 0 to 63 must occur exactly once, or the
// inversion below leaves wrong entries.
constexpr std::array<i32, 64> kZigZag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Runs down the first column before moving right: positions 0 to 3 are rows 0 to 3 of column 0.
constexpr std::array<i32, 64> kAlternate = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                            41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                            51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                            53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Inverts the zig-zag, then looks up each coefficient of the given scan in it. For the alternate
// scan, position 1 visits index 8, which the zig-zag reaches at position 2, so t[1] is 2; position
// 3 visits 24 and gives 9.
constexpr std::array<i32, 64> MatrixPositions(const std::array<i32, 64>& scan) {
  std::array<i32, 64> zigZagPosition{};
  for (i32 p = 0; p < 64; ++p) zigZagPosition[kZigZag[p]] = p;
  std::array<i32, 64> t{};
  for (i32 p = 0; p < 64; ++p) t[p] = zigZagPosition[scan[p]];
  return t;
}

constexpr std::array<i32, 64> kAlternateMatrixPositions = MatrixPositions(kAlternate);

}  // namespace

// A plain array cannot be initialised from a std::array, so the elements are spelled out one by
// one. They are constant expressions, so the tables are ready before any code runs.
#define MPEG2IBP_ROW(a)                                                                                          \
  {                                                                                                              \
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16], \
        a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28], a[29], a[30], a[31], \
        a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39], a[40], a[41], a[42], a[43], a[44], a[45], a[46], \
        a[47], a[48], a[49], a[50], a[51], a[52], a[53], a[54], a[55], a[56], a[57], a[58], a[59], a[60], a[61], \
        a[62], a[63]                                                                                             \
  }

const i32 ScanTable[2][64] = {MPEG2IBP_ROW(kZigZag), MPEG2IBP_ROW(kAlternate)};

const i32 MatrixPositionTable[2][64] = {
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
     22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
     44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
    MPEG2IBP_ROW(kAlternateMatrixPositions)};

#undef MPEG2IBP_ROW

// For size 3 the row is -7, 4, 3. Bits 010 have a clear top bit: -7 + (2 & 3) = -5. Bits 110 have
// it set: 4 + (6 & 3) = 6. Sizes above 11 have no row.
const i16 DCDifferentialTable[12][3] = {
    {0, 0, 0},     {-1, 1, 0},     {-3, 2, 1},       {-7, 4, 3},       {-15, 8, 7},       {-31, 16, 15},
    {-63, 32, 31}, {-127, 64, 63}, {-255, 128, 127}, {-511, 256, 255}, {-1023, 512, 511}, {-2047, 1024, 1023},
};
