#pragma once
// Constant tables of the block layer: the coefficient scans, the matrix
// position of each scan position, and the DC sign-extension table of the
// SSE2 block decoders.
#include "platform/Types.h"

// [alternate_scan][scan position] -> natural index 8 x row + column: row 0
// the zig-zag scan, row 1 the alternate scan.
extern const i32 ScanTable[2][64];

// [alternate_scan][scan position] -> zig-zag position of the same
// coefficient. The quantiser matrices are kept in zig-zag order, so this
// picks the weight of the coefficient a scan position visits. Row 0 is the
// identity.
extern const i32 MatrixPositionTable[2][64];

// [dct_dc_size s] -> {-(2^s - 1), 2^(s-1), 2^(s-1) - 1}; row 0 is zeros.
// The differential of the s bits v is
// DCDifferentialTable[s][top bit of v] + (v & DCDifferentialTable[s][2]).
extern const i16 DCDifferentialTable[12][3];
