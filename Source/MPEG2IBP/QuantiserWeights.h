#pragma once
// Quantiser weights: the matrix weight of each scan position times the
// quantiser scale. The SSE2 block decoders read them from four per-picture
// tables (QuantiserWeightTable, i16[32][64] by quantiser_scale_code and scan
// position); the plain ones build the row they need for each macroblock.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "Source/MPEG2IBP/ScanTables.h"
#include "platform/Types.h"

constexpr u32 kQuantiserWeightRows = 32;
constexpr u32 kQuantiserWeightColumns = 64;

// Quantiser scale of a code as the weight tables use it: the code itself
// for MPEG-1 (mpegVersion 1), else Table 7-6 for q_scale_type 1 and
// 2 x code for 0.
i32 WeightTableQuantiserScale(u32 code, u8 mpegVersion, u32 qScaleType);

// Fills the tables picture.intraWeights, nonIntraWeights, chromaIntraWeights
// and chromaNonIntraWeights (a null table is left out) from the picture's
// four matrices, alternate_scan and q_scale_type. Runs on the calling thread
// before the picture's jobs start; every slice decoder reads the same tables.
// The core's FillQuantiserWeightTables is this call on its own parameters and
// version byte.
void FillQuantiserWeightTables(const PictureParameters_t& picture, u8 mpegVersion);

// One row of weights in scan order: w[p] = matrix[MatrixPositionTable[
// alternateScan][p]] x quantiserScale (the plain path's per-macroblock form;
// the same values as the table row of the matching code).
template <class Weight>
inline void BuildScanWeights(const u32* matrix, u32 alternateScan, i32 quantiserScale, Weight* w) {
  const i32* position = MatrixPositionTable[alternateScan & 1];
  for (int p = 0; p < 64; ++p) w[p] = static_cast<Weight>(static_cast<i32>(matrix[position[p]]) * quantiserScale);
}
