#pragma once
// Y'CbCr -> R'G'B' coefficients shared by the RGB output families.
//
// ColorMatrixTable is indexed by the stream's matrix_coefficients code
// (0 ... 8). Luma has gain 1 and no offset in every row. The Q16 form is the
// plain frame-store writers'; the Q13 form, each chroma entry of the Q16 row
// divided by 8 and rounded down, the SSE2 frame-store driver's. The output
// keeps studio levels (black 16, white 235), so every row takes its
// standard's chroma terms times 219/224: a full-range chroma gain (255/224)
// beside studio luma would oversaturate. The codes without a matrix of their
// own (0, 2, 3) take BT.709 or BT.601 as the listed rows say. The listed
// integers are the reference, not the formula.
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
    {{65536, 0, 100904, 65536, 12004, 29996, 65536, 118896, 0}},  // BT.709
    {{65536, 0, 100904, 65536, 12004, 29996, 65536, 118896, 0}},  // BT.709
    {{65536, 0, 89832, 65536, 22048, 45756, 65536, 113536, 0}},   // BT.601
    {{65536, 0, 89832, 65536, 22048, 45756, 65536, 113536, 0}},
    {{65536, 0, 89702, 65536, 21264, 45611, 65536, 114050, 0}},  // FCC
    {{65536, 0, 89832, 65536, 22048, 45756, 65536, 113536, 0}},
    {{65536, 0, 89832, 65536, 22048, 45756, 65536, 113536, 0}},
    {{65536, 0, 100979, 65536, 14520, 30539, 65536, 116998, 0}},  // SMPTE 240M
    {{65536, 0, 89832, 65536, 22048, 45756, 65536, 113536, 0}},   // BT.601
};
}  // namespace q16

namespace q13 {
// kGb, kGr (both subtracted from G), kB (Cb into B), kR (Cr into R).
struct Matrix {
  i16 kGb, kGr, kB, kR;
};
inline constexpr Matrix ColorMatrixTable[kRows] = {
    {1500, 3749, 14862, 12613}, {1500, 3749, 14862, 12613}, {2756, 5719, 14192, 11229},
    {2756, 5719, 14192, 11229}, {2658, 5701, 14256, 11212}, {2756, 5719, 14192, 11229},
    {2756, 5719, 14192, 11229}, {1815, 3817, 14624, 12622}, {2756, 5719, 14192, 11229},
};
}  // namespace q13

struct StudioMatrix {
  i32 kR, kGb, kGr, kB;
};
inline constexpr StudioMatrix kStudio601{22458, 5512, 11439, 28384};
inline constexpr StudioMatrix kStudio709{25226, 3001, 7499, 29724};
inline constexpr const StudioMatrix& Studio(u32 rgbMatrix601) { return rgbMatrix601 != 0 ? kStudio601 : kStudio709; }

}  // namespace rgbmatrix
