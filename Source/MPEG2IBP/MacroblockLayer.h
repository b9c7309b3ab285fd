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
// the coded one) decoded, marked in the slice decoder's map for the
// concealment that follows the decode: taken before the call, marked after
// it with the call's result.
struct MacroblockMark {
  u32 first;       // address of the first macroblock the call decodes
  i32 skipped[2];  // the vector its skipped macroblocks move by
};

// The forward vector a macroblock of type `type` moved by: its own (or its
// concealment vector), else none.
inline void MacroblockForwardVector(const MPEG2IBPSliceDecoder* sd, u32 type, i32* v) {
  const bool moved = (type & MACROBLOCK_MOTION_FORWARD) != 0 ||
                     ((type & MACROBLOCK_INTRA) != 0 && sd->pictureParameters.concealment_motion_vectors != 0);
  v[0] = moved ? sd->motionVectorPredictors[0][0][0] : 0;
  v[1] = moved ? sd->motionVectorPredictors[0][0][1] : 0;
}

inline MacroblockMark BeginMacroblockMark(const MPEG2IBPSliceDecoder* sd) {
  MacroblockMark m{sd->macroblockAddress, {0, 0}};
  // Skipped macroblocks of a P picture do not move; a B picture's move as
  // the macroblock before them did.
  if (sd->macroblockMap != nullptr && sd->pictureParameters.picture_coding_type != kPictureP)
    MacroblockForwardVector(sd, sd->macroblockType, m.skipped);
  return m;
}

inline void EndMacroblockMark(MPEG2IBPSliceDecoder* sd, const MacroblockMark& mark, i32 result) {
  if (sd->macroblockMap == nullptr) return;
  // A failed call decoded the skipped macroblocks before the one it failed on.
  if (result < 0) {
    if (sd->macroblockAddress > mark.first)
      sd->macroblockMap->Mark(mark.first, sd->macroblockAddress - 1, mark.skipped, mark.skipped);
    return;
  }
  i32 own[2];
  MacroblockForwardVector(sd, sd->macroblockType, own);
  sd->macroblockMap->Mark(mark.first, sd->macroblockAddress, mark.skipped, own);
}
