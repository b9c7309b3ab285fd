#pragma once
// Prediction forming for one non-intra macroblock: reads the reference frame
// stores through the motion-compensation table, writes the prediction into
// the current frame store, then adds the residual blocks (the table's
// add-blocks entry, mode 1). Frame, field, 16x8 and dual-prime prediction in
// frame and field pictures (ISO/IEC 13818-2 7.6), with the picture-edge
// clamp of this decoder.
//
// Every source block, with the extra row and bytes its half-sample case
// reads, is kept inside the store's plane: a vector that points outside the
// picture (a corrupt stream) predicts from the nearest position inside
// instead of reading beyond the store. A reference store that the prediction
// needs but that was not given (null plane) is not read: the macroblock fails.
#include "MotionComp.h"
#include "MotionVector.h"
#include "Mpeg2IBPTypes.h"
#include "platform/Types.h"

// What prediction forming reads of its slice decoder, by address, so a
// slice decoder fills it once when it is initialised and its own fields stay
// where they are:
//   motionComp        the decoder's MotionCompFunctions
//   params            the decoder's PictureParameters_t copy: picture_structure,
//                     picture_coding_type, top_field_first, chroma_format,
//                     vertical_size, horizontal_size (its FrameStorePitch
//                     is the store stride),
//                     pFieldAfterIField
//   blockBuffer       the macroblock's residual blocks (Reconstruct.h)
//   predictionBuffer  handed on to the add-blocks entry
//   borderMacroblock  1 when the macroblock touches the picture edge: the
//                     edge clamp applies (16x8 predictions clamp always)
//   lumaPlaneSize     bytes of each frame store's luma plane; with the
//                     stride it gives the rows of both planes
constexpr u32 kEveryBlockCoded = 0xFFFFFFFFu;

struct MotionPredictionContext {
  const MotionCompFunctions* motionComp = nullptr;
  const PictureParameters_t* params = nullptr;
  const i16* blockBuffer = nullptr;
  u8* predictionBuffer = nullptr;
  const u32* borderMacroblock = nullptr;
  const u32* lumaPlaneSize = nullptr;
  // coded_block_pattern of the macroblock (block 0 in the top bit), or
  // kEveryBlockCoded when the caller does not say.
  u32 codedBlockPattern = kEveryBlockCoded;
};

// Forms the prediction of the macroblock at luma column x and line y (frame
// rows in a frame picture, field lines in a field picture) and adds the
// residual. Forward pass when macroblockType has macroblock_motion_forward
// or the picture is a P picture; backward pass (averaged into the forward
// one when both are present) for macroblock_motion_backward. secondField is
// 1 while the second field of a frame is decoded.
// Results: 0; MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE (-26) for a motion type
// outside 0..5 forward, or other than 0, 1, 3, 4 backward (nothing further
// is written, no residual added); for a missing reference store
// MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP (-30, forward in a B
// picture), MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME (-14, forward otherwise) or
// MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME (-15, backward), no residual added.
//
// In a P field whose frame began with an I field (pFieldAfterIField) every
// prediction, dual prime included, reads the first field of the current
// frame: forwardFD is not read.
i32 FormPredictions(const MotionPredictionContext& ctx, const FrameDescriptor_t* forwardFD,
                    const FrameDescriptor_t* backwardFD, const FrameDescriptor_t* currentFD, u32 y, u32 x,
                    u32 macroblockType, i32 motionType, const MotionVectorPredictors& pmv, const FieldSelects& fs,
                    const i32* dmv, u32 dctType, u32 secondField);

// The context of a slice decoder, which must have the fields motionComp,
// pictureParameters, blockBuffer, predictionBuffer, borderMacroblock and
// lumaPlaneSize. Made after the decoder has its buffers, it stays valid for
// the decoder's life: the other fields are read through their addresses.
template <class SliceDecoder>
inline MotionPredictionContext MakeMotionPredictionContext(const SliceDecoder& sd) {
  MotionPredictionContext ctx;
  ctx.motionComp = &sd.motionComp;
  ctx.params = &sd.pictureParameters;
  ctx.blockBuffer = sd.blockBuffer;
  ctx.predictionBuffer = sd.predictionBuffer;
  ctx.borderMacroblock = &sd.borderMacroblock;
  ctx.lumaPlaneSize = &sd.lumaPlaneSize;
  return ctx;
}
