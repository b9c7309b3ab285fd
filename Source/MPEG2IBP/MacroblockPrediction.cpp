#include "Source/MPEG2IBP/MacroblockPrediction.h"

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"

i32 PredictMacroblock(MPEG2IBPSliceDecoder* sd, u32 macroblockType, i32 motionType, MotionVectorPredictors& pmv,
                      FieldSelects& fs, i32* dmv, u32 dctType) {
  (void)sd;
  (void)macroblockType;
  (void)motionType;
  (void)pmv;
  (void)fs;
  (void)dmv;
  (void)dctType;
  return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED;
}
