/*
 * Builds the per-picture weight tables with one BuildScanWeights call for each of the 32 scale
 * codes, so that picking a row by its code gives a finished product of matrix entry and scale.
 */
#include "Source/MPEG2IBP/QuantiserWeights.h"

#include "Source/MPEG2IBP/VlcTables.h"

i32 WeightTableQuantiserScale(u32 code, u8 mpegVersion, u32 qScaleType) {
  // Only the low five bits count: 33 is taken as 1.
  code &= 31;
  if (mpegVersion == 1) return static_cast<i32>(code);
  return QuantiserScale(code, qScaleType);
}

void FillQuantiserWeightTables(const PictureParameters_t& picture, u8 mpegVersion) {
  const u32* matrices[4] = {picture.intraMatrix, picture.nonIntraMatrix, picture.chromaIntraMatrix,
                            picture.chromaNonIntraMatrix};
  i16* tables[4] = {picture.intraWeights, picture.nonIntraWeights, picture.chromaIntraWeights,
                    picture.chromaNonIntraWeights};
  for (int t = 0; t < 4; ++t) {
    if (tables[t] == nullptr || matrices[t] == nullptr) continue;
    for (u32 c = 0; c < kQuantiserWeightRows; ++c) {
      const i32 scale = WeightTableQuantiserScale(c, mpegVersion, picture.q_scale_type);
      // Each code's row follows the last: code 3 starts at entry 192.
      BuildScanWeights(matrices[t], picture.alternate_scan, scale, tables[t] + c * kQuantiserWeightColumns);
    }
  }
}
