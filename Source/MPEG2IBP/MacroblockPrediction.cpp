/*
 * Gathers the arguments of FormPredictions from the slice decoder's current position and picture
 * parameters and returns its result unchanged. The row goes in before the column.
 */
#include "Source/MPEG2IBP/MacroblockPrediction.h"

#include "Source/MPEG2IBP/MotionCompPrediction.h"

i32 PredictMacroblock(MPEG2IBPSliceDecoder* sd, u32 macroblockType, i32 motionType, MotionVectorPredictors& pmv,
                      FieldSelects& fs, i32* dmv, u32 dctType, u32 codedBlockPattern) {
  PictureParameters_t& p = sd->pictureParameters;
  MotionPredictionContext ctx = MakeMotionPredictionContext(*sd);
  // Unless this is kEveryBlockCoded, FormPredictions may add only the coded blocks.
  ctx.codedBlockPattern = codedBlockPattern;
  return FormPredictions(ctx, &p.forwardReference, &p.backwardReference, &p.currentFrame, sd->macroblockRowY,
                         sd->macroblockX, macroblockType, motionType, pmv, fs, dmv, dctType, p.secondFieldPending);
}
