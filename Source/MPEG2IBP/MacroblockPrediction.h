#pragma once
// The macroblock layer's hand-over to prediction forming: the prediction of
// one non-intra (or skipped) macroblock at the slice decoder's position,
// with the residual blocks added.
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/MotionCompPrediction.h"
#include "Source/MPEG2IBP/MotionVector.h"
#include "platform/Types.h"

// 0, or the negative result of prediction forming.
i32 PredictMacroblock(MPEG2IBPSliceDecoder* sd, u32 macroblockType, i32 motionType, MotionVectorPredictors& pmv,
                      FieldSelects& fs, i32* dmv, u32 dctType, u32 codedBlockPattern = kEveryBlockCoded);
