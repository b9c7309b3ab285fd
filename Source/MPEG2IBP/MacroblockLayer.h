#pragma once
// Macroblock layer of the row path (ISO/IEC 13818-2, 6.2.5): the header of
// one macroblock, the skipped macroblocks before it, the predictor resets,
// and the hand-over to the block decoders, vector prediction and
// reconstruction. The plain forms read the slice decoder's sliceReader, the
// SSE2 forms its sliceWindow; both give the same predictors and pictures.
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/MotionVector.h"
#include "Source/MPEG2IBP/VlcTables.h"
#include "platform/Types.h"

// Decodes the increment - 1 skipped macroblocks before the current one and
// then the current macroblock, whose macroblock_address_increment has been
// read (1 for the first macroblock of a slice). 0, or the macroblock's
// negative result. Nothing is written when the increment would carry a
// macroblock past the row: MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR.
i32 DecodeRowMacroblock(MPEG2IBPSliceDecoder* sd, i32 increment, MotionVectorPredictors& pmv, i32* dcPredictors);
i32 DecodeRowMacroblockSSE2(MPEG2IBPSliceDecoder* sd, i32 increment, MotionVectorPredictors& pmv, i32* dcPredictors);

// macroblock_modes: macroblock_type, the motion type and dct_type. 0, or
// MPEG2IBPCODEC_ERROR_INVALID_MBTYPE with the type 0. The motion type is
// left as it was when the macroblock has neither motion nor concealment
// vectors.
i32 DecodeMacroblockModes(MPEG2IBPSliceDecoder* sd, u32& macroblockType, i32& motionType, u32& dctType);
i32 DecodeMacroblockModesSSE2(MPEG2IBPSliceDecoder* sd, u32& macroblockType, i32& motionType, u32& dctType);

// State for the skipped macroblocks of one increment: blocks and DC
// predictors cleared, P-picture forward vectors zeroed, the motion type and
// field selects of the picture structure, macroblock_intra cleared (the other
// flags stay those of the previous macroblock).
void ResetForSkippedMacroblocks(MPEG2IBPSliceDecoder* sd, i16* blockBuffer, u32& macroblockType, i32& motionType,
                                FieldSelects& fieldSelect, MotionVectorPredictors& pmv, i32* dcPredictors);

// What one macroblock call (the skipped macroblocks of its increment, then
// the coded one, from address `first`) decoded, marked in the slice
// decoder's map with the call's result, for the concealment that follows the
// decode: each macroblock with the forward vector it moved by (its own or
// its concealment vector; skipped ones of a P picture none, of a B picture
// the macroblock's before them).
inline void MarkMacroblocks(MPEG2IBPSliceDecoder* sd, u32 first, i32 result) {
  MacroblockMap* map = sd->macroblockMap;
  if (map == nullptr) return;
  const u32 address = sd->macroblockAddress;
  if (address >= map->columns * map->rows) return;
  // Skipped macroblocks, and on a failure the one that failed (not marked).
  if (address != first || result < 0) {
    const bool b = sd->pictureParameters.picture_coding_type != kPictureP;
    for (u32 a = first; a < address; ++a) {
      map->decoded[a] = 1;
      map->vector[a][0] = b && a > 0 ? map->vector[a - 1][0] : i16{0};
      map->vector[a][1] = b && a > 0 ? map->vector[a - 1][1] : i16{0};
    }
    if (result < 0) return;
  }
  const u32 type = sd->macroblockType;
  const bool moved = (type & MACROBLOCK_MOTION_FORWARD) != 0 ||
                     ((type & MACROBLOCK_INTRA) != 0 && sd->pictureParameters.concealment_motion_vectors != 0);
  map->decoded[address] = 1;
  map->vector[address][0] = static_cast<i16>(moved ? sd->motionVectorPredictors[0][0][0] : 0);
  map->vector[address][1] = static_cast<i16>(moved ? sd->motionVectorPredictors[0][0][1] : 0);
}
