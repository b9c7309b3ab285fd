#pragma once
// Y'CbCr -> R'G'B' coefficients shared by the RGB output families.
//
// ColorMatrixTable is indexed by the stream's matrix_coefficients code
// (0 ... 8). Luma has gain 1 and no offset in every row. The Q16 form is the
// plain frame-store writers'; the Q13 form, each chroma entry of the Q16 row
// divided by 8 and rounded down, the SSE2 frame-store driver's. Rows 1 and 8
// keep studio levels (chroma gain 219/224), the others expand chroma to full
// range (255/224). The listed integers are the reference, not the formula.
//
// StudioMatrix is the fixed Q14 pair of the planar-line and macroblock
// writers, chosen by rgbMatrix601 (nonzero BT.601, 0 BT.709).
#include "platform/Types.h"

namespace rgbmatrix {

inline constexpr u32 kRows = 9;

// A code above the table (the engine clamps to 8, a hand-made description
// may not) takes the last row.
inline constexpr u32 Row(u32 matrixCoefficients) { return matrixCoefficients < kRows ? matrixCoefficients : kRows - 1; }

namespace q16 {
// R (Y, Cb, Cr), G (Y, Cb, Cr), B (Y, Cb, Cr); the G chroma entries are
// subtracted.
struct Matrix {
  i32 k[9];
};
inline constexpr Matrix ColorMatrixTable[kRows] = {
    {{65536, 0, 117504, 65536, 13954, 34903, 65536, 138453, 0}},  // BT.709, full-range chroma
    {{65536, 0, 100904, 65536, 12004, 29996, 65536, 118896, 0}},  // BT.709, studio
    {{65536, 0, 104597, 65536, 25675, 53279, 65536, 132201, 0}},  // BT.601, full-range chroma
    {{65536, 0, 104597, 65536, 25675, 53279, 65536, 132201, 0}},
    {{65536, 0, 104448, 65536, 24759, 53109, 65536, 132798, 0}},  // FCC
    {{65536, 0, 104597, 65536, 25675, 53279, 65536, 132201, 0}},
    {{65536, 0, 104597, 65536, 25675, 53279, 65536, 132201, 0}},
    {{65536, 0, 117579, 65536, 16907, 35559, 65536, 136230, 0}},  // SMPTE 240M
    {{65536, 0, 89832, 65536, 22048, 45756, 65536, 113536, 0}},   // BT.601, studio
};
}  // namespace q16

namespace q13 {
// kGb, kGr (both subtracted from G), kB (Cb into B), kR (Cr into R).
struct Matrix {
  i16 kGb, kGr, kB, kR;
};
inline constexpr Matrix ColorMatrixTable[kRows] = {
    {1744, 4362, 17306, 14688}, {1500, 3749, 14862, 12613}, {3209, 6659, 16525, 13074},
    {3209, 6659, 16525, 13074}, {3094, 6638, 16599, 13056}, {3209, 6659, 16525, 13074},
    {3209, 6659, 16525, 13074}, {2113, 4444, 17028, 14697}, {2756, 5719, 14192, 11229},
};
}  // namespace q13

struct StudioMatrix {
  i32 kR, kGb, kGr, kB;
};
inline constexpr StudioMatrix kStudio601{22458, 5512, 11439, 28384};
inline constexpr StudioMatrix kStudio709{25226, 3001, 7499, 29724};
inline constexpr const StudioMatrix& Studio(u32 rgbMatrix601) { return rgbMatrix601 != 0 ? kStudio601 : kStudio709; }

}  // namespace rgbmatrix
