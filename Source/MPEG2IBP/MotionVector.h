#pragma once
// Motion-vector decoding (motion_vectors(s) and motion_vector(r, s) of ISO/IEC
// 13818-2) and reconstruction into the predictors, over either slice reader;
// the dual-prime vector arithmetic. The plain forms read a SliceBitReader,
// the SSE2 forms a SliceBitWindow; both give the same bits, vectors and
// results.
//
// Records (owned by the caller, normally the slice decoder):
//   MotionVectorPredictors PMV[r][s][t]: vector r (first, second), direction
//     s (forward 0, backward 1), component t (horizontal 0, vertical 1), in
//     half samples of the picture being decoded. For field vectors of a
//     frame picture the vertical entry holds twice the field vector.
//   FieldSelects fs[r][s]: motion_vertical_field_select, 0 top, 1 bottom.
//   dmv[t]: dmvector[t], -1, 0 or +1.
#include "SliceBitReader.h"
#include "platform/Types.h"

using MotionVectorPredictors = i32[2][2][2];
using FieldSelects = i32[2][2];

// Internal motion types (frame_motion_type 1..3 give 0..2, field_motion_type
// 1..3 give 3..5; the reserved code 0 gives -1).
enum MotionType : i32 {
  MOTION_TYPE_RESERVED = -1,
  MOTION_FIELD_IN_FRAME = 0,
  MOTION_FRAME = 1,
  MOTION_DUAL_PRIME_FRAME = 2,
  MOTION_FIELD_IN_FIELD = 3,
  MOTION_16X8 = 4,
  MOTION_DUAL_PRIME_FIELD = 5,
};

// Vector format values.
constexpr i32 kVectorFormatField = 0;
constexpr i32 kVectorFormatFrame = 1;

// Vector count, format, dual-prime flag and field-vector shift (1 exactly
// for field vectors of a frame picture) of a motion type. For any other type
// nothing is written and the outputs keep the caller's values.
// Inline: every macroblock asks.
inline void GetMotionTypeParameters(i32 motionType, i32& count, i32& format, i32& dualPrime, i32& fieldVectorShift) {
  static constexpr i32 kTable[6][4] = {
      {2, kVectorFormatField, 0, 1}, {1, kVectorFormatFrame, 0, 0}, {1, kVectorFormatField, 1, 1},
      {1, kVectorFormatField, 0, 0}, {2, kVectorFormatField, 0, 0}, {1, kVectorFormatField, 1, 0},
  };
  if (motionType < 0 || motionType > 5) return;
  count = kTable[motionType][0];
  format = kTable[motionType][1];
  dualPrime = kTable[motionType][2];
  fieldVectorShift = kTable[motionType][3];
}

// Turns decoded codes and residuals into the predictor pair (horizontal,
// vertical): the vertical component works on the field-vector scale when
// fieldVectorShift is 1, and full-pel vectors (MPEG-1) on full samples,
// stored doubled. rSize values are f_code - 1, 0..14.
void ReconstructMotionVector(i32* pmvPair, i32 fieldVectorShift, i32 rSizeH, i32 codeH, i32 residualH, i32 rSizeV,
                             i32 codeV, i32 residualV, i32 fullPel);

// One motion_vector(r, s) into pmvPair: motion_code, motion_residual and,
// with dualPrime, dmvector for each component, then the reconstruction. 0,
// or MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE (-28) for a code outside the
// table or an r_size outside 0..14; the pair is then unchanged and the bits
// read so far stay consumed. dmv may be null when dualPrime is 0.
i32 DecodeMotionVector(SliceBitReader& r, i32* pmvPair, i32 fieldVectorShift, i32* dmv, i32 rSizeH, i32 rSizeV,
                       i32 dualPrime, i32 fullPel);
i32 DecodeMotionVectorSSE2(SliceBitWindow& w, i32* pmvPair, i32 fieldVectorShift, i32* dmv, i32 rSizeH, i32 rSizeV,
                           i32 dualPrime, i32 fullPel);

// motion_vectors(s): one vector (with its field select when the format is
// field and it is not dual prime; PMV[1][s] then takes PMV[0][s]) or two
// (each after its field select). 0 or -28, which ends the call at once.
i32 DecodeMotionVectors(SliceBitReader& r, i32 count, i32 format, i32 fieldVectorShift, i32 dualPrime,
                        MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs);
i32 DecodeMotionVectorsSSE2(SliceBitWindow& w, i32 count, i32 format, i32 fieldVectorShift, i32 dualPrime,
                            MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs);

// Dual-prime derived vectors from the field vector (mx, my) and dmv.
// Frame picture (pictureStructure 3): DMV[0] predicts the top field from the
// bottom reference field, DMV[1] the bottom field from the top one. Field
// picture: DMV[0] predicts from the opposite-parity field; DMV[1] is not
// written.
void ComputeDualPrimeVectors(i32 (&DMV)[2][2], const i32* dmv, i32 mx, i32 my, u32 pictureStructure, u32 topFieldFirst);
