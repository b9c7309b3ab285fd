/*
 * Decodes one macroblock from the bitstream into the current frame, first predicting the skipped
 * ones before it. The sequence is written once as a template; PlainRoad supplies the steps that
 * read through sliceReader, SSE2Road those that read through sliceWindow, and the exported
 * functions pick one. Each read consumes bits, so modes, quantiser, vectors, pattern and blocks
 * must stay in stream order. The vector and DC predictors, the quantiser scale, the macroblock
 * type and the position carry over to the next macroblock, and a negative result ends the work
 * with that state left as it was at the failure.
 */
#include "Source/MPEG2IBP/MacroblockLayer.h"

#include <cstring>

#include "Source/MPEG2IBP/BlockDecoders.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/MacroblockPrediction.h"
#include "Source/MPEG2IBP/Reconstruct.h"
#include "Source/MPEG2IBP/VlcDecoders.h"
#include "platform/Cpu.h"

namespace {

// What differs between the two roads, by reader.
struct PlainRoad {
  static SliceBitReader& Reader(MPEG2IBPSliceDecoder* sd) { return sd->sliceReader; }
  static i32 Type(MPEG2IBPSliceDecoder* sd, u32& type) {
    const PictureParameters_t& p = sd->pictureParameters;
    return DecodeMacroblockType(sd->sliceReader, p.macroblockTypeTable, p.picture_coding_type, type);
  }
  static i32 Pattern(MPEG2IBPSliceDecoder* sd) { return DecodeCodedBlockPattern(sd->sliceReader); }
  static i32 Vectors(MPEG2IBPSliceDecoder* sd, i32 count, i32 format, i32 shift, i32 dualPrime,
                     MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs) {
    return DecodeMotionVectors(sd->sliceReader, count, format, shift, dualPrime, pmv, s, rSizeH, rSizeV, dmv, fs);
  }
  static i32 IntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp, i32* dc) {
    return DecodeRowIntraBlocks(*sd, sd->blockBuffer, cbp, dc);
  }
  static i32 NonIntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp) {
    return DecodeRowNonIntraBlocks(*sd, sd->blockBuffer, cbp);
  }
  static void Store(MPEG2IBPSliceDecoder* sd, u32 dctType) {
    AddBlocksToPrediction(sd->blockBuffer, sd->predictionBuffer, &sd->pictureParameters,
                          &sd->pictureParameters.currentFrame, sd->macroblockX, sd->macroblockRowY, dctType, 0);
  }
  static constexpr bool kExchangeFieldIntraIDCT = false;
};

// Must offer the same static names as PlainRoad. Reader returns a different type, so the template
// can use only calls that both readers have, here Get and Flush.
struct SSE2Road {
  static SliceBitWindow& Reader(MPEG2IBPSliceDecoder* sd) { return sd->sliceWindow; }
  static i32 Type(MPEG2IBPSliceDecoder* sd, u32& type) {
    const PictureParameters_t& p = sd->pictureParameters;
    return DecodeMacroblockTypeSSE2(sd->sliceWindow, p.macroblockTypeTable, p.picture_coding_type, type);
  }
  static i32 Pattern(MPEG2IBPSliceDecoder* sd) { return DecodeCodedBlockPatternSSE2(sd->sliceWindow); }
  static i32 Vectors(MPEG2IBPSliceDecoder* sd, i32 count, i32 format, i32 shift, i32 dualPrime,
                     MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs) {
    return DecodeMotionVectorsSSE2(sd->sliceWindow, count, format, shift, dualPrime, pmv, s, rSizeH, rSizeV, dmv, fs);
  }
  static i32 IntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp, i32* dc) {
    return DecodeRowIntraBlocksSSE2(*sd, sd->blockBuffer, cbp, dc);
  }
  static i32 NonIntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp) {
    return DecodeRowNonIntraBlocksSSE2(*sd, sd->blockBuffer, cbp);
  }
  static void Store(MPEG2IBPSliceDecoder* sd, u32 dctType) {
    // The CPU is tested once, on the first call in the process, and the choice is shared by all
    // decoders; C++ makes the initialisation of a local static safe when several threads arrive
    // together.
    static const decltype(&AddBlocksToPredictionSSE2) store =
        platform::HasAVX2() ? &AddBlocksToPredictionAVX2 : &AddBlocksToPredictionSSE2;
    store(sd->blockBuffer, sd->predictionBuffer, &sd->pictureParameters, &sd->pictureParameters.currentFrame,
          sd->macroblockX, sd->macroblockRowY, dctType, 0);
  }
  static constexpr bool kExchangeFieldIntraIDCT = true;
};

// The same two bits mean different things by picture structure, so the codes map to separate
// ranges: 1, 2, 3 become 0, 1, 2 here and 3, 4, 5 in MapFieldMotionType. Code 0 is reserved in
// both.
i32 MapFrameMotionType(u32 code) { return code == 0 ? MOTION_TYPE_RESERVED : static_cast<i32>(code) - 1; }
i32 MapFieldMotionType(u32 code) { return code == 0 ? MOTION_TYPE_RESERVED : static_cast<i32>(code) + 2; }

template <class Road>
i32 Modes(MPEG2IBPSliceDecoder* sd, u32& macroblockType, i32& motionType, u32& dctType) {
  auto& r = Road::Reader(sd);
  const PictureParameters_t& p = sd->pictureParameters;
  const i32 result = Road::Type(sd, macroblockType);
  if (result < 0) return result;
  const bool framePicture = p.picture_structure == kFramePicture;
  const bool intra = (macroblockType & MACROBLOCK_INTRA) != 0;
  // The two type bits are in the stream only for field pictures and for frame pictures with
  // frame_pred_frame_dct off. Reading them in the remaining case would shift everything that
  // follows. If no branch applies, motionType keeps the caller's value.
  if ((macroblockType & (MACROBLOCK_MOTION_FORWARD | MACROBLOCK_MOTION_BACKWARD)) != 0) {
    if (!framePicture)
      motionType = MapFieldMotionType(r.Get(2));
    else if (p.frame_pred_frame_dct == 1)
      motionType = MOTION_FRAME;
    else
      motionType = MapFrameMotionType(r.Get(2));
  } else if (intra && p.concealment_motion_vectors) {
    // Concealment vectors of an intra macroblock come without type bits, so the picture structure
    // implies the type.
    motionType = framePicture ? MOTION_FRAME : MOTION_FIELD_IN_FIELD;
  }
  dctType = 0;
  // The bit is present only when a frame picture allows field DCT and the macroblock has
  // coefficients; otherwise dctType stays 0, the frame arrangement.
  if (framePicture && p.frame_pred_frame_dct == 0 && (intra || (macroblockType & MACROBLOCK_PATTERN) != 0))
    dctType = r.Get(1);
  return 0;
}

// Clears blocksPerMacroblock blocks (at most the twelve the buffer holds).
void ClearBlocks(const MPEG2IBPSliceDecoder* sd, i16* blocks) {
  u32 n = sd->pictureParameters.blocksPerMacroblock;
  if (n > 12) n = 12;
  std::memset(blocks, 0, n * 64 * sizeof(i16));
}

// The field of the picture being decoded: 1 for a bottom field.
i32 SameParityField(const PictureParameters_t& p) { return p.picture_structure == kBottomField ? 1 : 0; }

// Positions are in luma samples. At 720x480 the last column is x = 704 and the last row y = 464. A
// vertical_size of 1080 gives 1064, which is not a multiple of 16; the offset of 8 moves it to
// 1072, the start of the 68th row.
u32 BorderMacroblock(const MPEG2IBPSliceDecoder* sd, u32 bottomOffset) {
  const PictureParameters_t& p = sd->pictureParameters;
  const u32 y = sd->macroblockRowY;
  const u32 x = sd->macroblockX;
  return (y == 0 || x == 0 || y == p.vertical_size - 16 + bottomOffset || x == p.horizontal_size - 16) ? 1 : 0;
}

// The store being decoded must exist; missing references are refused by
// prediction forming.
bool HasCurrentFrame(const MPEG2IBPSliceDecoder* sd) {
  const FrameDescriptor_t& f = sd->pictureParameters.currentFrame;
  return f.luma != nullptr && f.chroma != nullptr;
}

i32 Predict(MPEG2IBPSliceDecoder* sd, u32 macroblockType, i32 motionType, MotionVectorPredictors& pmv, FieldSelects& fs,
            i32* dmv, u32 dctType, u32 cbp) {
  if (!HasCurrentFrame(sd)) return MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER;
  return PredictMacroblock(sd, macroblockType, motionType, pmv, fs, dmv, dctType, cbp);
}

// On entry macroblockX is the column right after the previous macroblock; on success it is that of
// the coded one, and stepping past it is left to the caller. An increment of 3 predicts two
// skipped macroblocks and then decodes the third. With 45 columns and macroblockX at 688 (column
// 43), increment 2 ends in column 44 and is accepted, while 3 is refused before anything is
// written.
template <class Road>
i32 Macroblock(MPEG2IBPSliceDecoder* sd, i32 increment, MotionVectorPredictors& pmv, i32* dc) {
  auto& r = Road::Reader(sd);
  PictureParameters_t& p = sd->pictureParameters;
  const u32 bottomOffset = p.forcedProgressive ? 8 : 0;
  const bool framePicture = p.picture_structure == kFramePicture;

  i32 motionType = 0;
  FieldSelects fs = {};
  i32 dmv[2] = {};
  i32 count = 0, format = 0, dualPrime = 0, fieldVectorShift = 0;
  u32 dctType = 0;

  // Every macroblock, skipped or coded, must stay inside the row.
  if (increment < 1 || p.mbColumns == 0 || sd->macroblockX / 16 + static_cast<u32>(increment - 1) >= p.mbColumns)
    return MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR;

  // Skipped macroblocks; an intra picture has none (damage), and they would
  // be written with no prediction.
  if (increment > 1 && (p.picture_coding_type == kPictureI || p.picture_coding_type == kPictureD))
    return MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR;
  if (increment > 1) {
    // Uses the type still held from the previous macroblock, so that skipped macroblocks of a B
    // picture repeat its prediction direction and vectors.
    ResetForSkippedMacroblocks(sd, sd->blockBuffer, sd->macroblockType, motionType, fs, pmv, dc);
    for (i32 k = 1; k < increment; ++k) {
      // Worked out afresh for each skipped macroblock, because macroblockX moves on at the end of
      // each pass.
      sd->borderMacroblock = BorderMacroblock(sd, bottomOffset);
      const i32 result = Predict(sd, sd->macroblockType, motionType, pmv, fs, dmv, 0, 0);
      if (result < 0) return result;
      sd->macroblockAddress += 1;
      sd->macroblockX += 16;
    }
  }

  // Overwrites the previous type, so it has to come after the skipped macroblocks that rely on it.
  i32 result = Modes<Road>(sd, sd->macroblockType, motionType, dctType);
  if (result < 0) return result;
  const u32 type = sd->macroblockType;
  const bool intra = (type & MACROBLOCK_INTRA) != 0;
  const bool concealment = intra && p.concealment_motion_vectors != 0;

  // A field-DCT macroblock of a B picture takes its intra blocks through
  // the full-resolution transform.
  CInverseDCT* const savedIntra = sd->intraIDCT;
  IDCTBlockLayout_t* const savedLayout = sd->intraLayout;
  // The destructor puts the transforms back on every way out, early error returns included;
  // otherwise the exchange below would leak into later macroblocks.
  struct Restore {
    MPEG2IBPSliceDecoder* sd;
    CInverseDCT* idct;
    IDCTBlockLayout_t* layout;
    ~Restore() {
      sd->intraIDCT = idct;
      sd->intraLayout = layout;
    }
  } restore{sd, savedIntra, savedLayout};
  if (Road::kExchangeFieldIntraIDCT && dctType == 1 && p.picture_coding_type == kPictureB) {
    sd->intraIDCT = sd->idct[kIDCT8Full];
    sd->intraLayout = sd->idctLayout[kIDCT8Full];
  }

  GetMotionTypeParameters(motionType, count, format, dualPrime, fieldVectorShift);

  // The new scale must be in place before the blocks are decoded. It stays in the decoder, so
  // macroblocks without this flag go on using it.
  if ((type & MACROBLOCK_QUANT) != 0) {
    sd->quantiserScaleCode = r.Get(5);
    sd->quantiserScale = QuantiserScale(sd->quantiserScaleCode, p.q_scale_type);
  }

  if ((type & MACROBLOCK_MOTION_FORWARD) != 0 || concealment) {
    if (p.bFollowsI && p.closed_gop && p.streamMode)
      return MPEG2IBPSliceDecoder::SliceError(sd, MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP);
    // Entries 0 and 1 of f_code are the horizontal and vertical values for forward vectors, 2 and
    // 3 those for backward ones. The residual size is one less: an f_code of 3 gives 2 bits.
    result = Road::Vectors(sd, count, format, fieldVectorShift, dualPrime, pmv, 0, static_cast<i32>(p.f_code[0]) - 1,
                           static_cast<i32>(p.f_code[1]) - 1, dmv, fs);
    if (result < 0) return result;
  }
  if ((type & MACROBLOCK_MOTION_BACKWARD) != 0) {
    result = Road::Vectors(sd, count, format, fieldVectorShift, dualPrime, pmv, 1, static_cast<i32>(p.f_code[2]) - 1,
                           static_cast<i32>(p.f_code[3]) - 1, dmv, fs);
    if (result < 0) return result;
  }
  // This bit carries no data, but leaving it unread would put the pattern and all later reads one
  // bit off.
  if (concealment) r.Flush(1);  // marker_bit

  const u32 blocks = p.blocksPerMacroblock;
  u32 cbp;
  // One bit per block, luma first. The 4:2:0 pattern has 6 bits; 4:2:2 appends 2 more, so pattern
  // 60 with extra bits 3 becomes 60 * 4 + 3 = 243, and 4:4:4 appends 6.
  if ((type & MACROBLOCK_PATTERN) != 0) {
    const i32 pattern = Road::Pattern(sd);
    if (pattern < 0) return MPEG2IBPCODEC_ERROR_INVALID_CODED_BLOCK_PATTERN;
    cbp = static_cast<u32>(pattern);
    if (p.chroma_format == 2)
      cbp = cbp * 4 + r.Get(2);
    else if (p.chroma_format == 3)
      cbp = cbp * 64 + r.Get(6);
  } else {
    // An intra macroblock without a pattern has all its blocks coded: 6 blocks give 63. A
    // non-intra one has none.
    cbp = intra ? (1u << blocks) - 1 : 0;
  }

  // Runs for a non-intra macroblock even when cbp is 0, so the block decoder must accept an empty
  // pattern.
  result = intra ? Road::IntraBlocks(sd, cbp, dc) : Road::NonIntraBlocks(sd, cbp);
  if (result < 0) return result;

  // Predictor resets.
  if (!intra) {
    // DC prediction does not carry across a non-intra macroblock, nor vector prediction across an
    // intra one, unless that one brought concealment vectors, which then remain as predictors.
    dc[0] = dc[1] = dc[2] = 0;
  } else if (!concealment) {
    std::memset(pmv, 0, sizeof(MotionVectorPredictors));
  }
  // A P macroblock that is neither intra nor forward predicted still uses the reference, with a
  // zero vector. The predictors, motion type and field selection are therefore set before Predict
  // reads them below.
  if (p.picture_coding_type == kPictureP && (type & (MACROBLOCK_MOTION_FORWARD | MACROBLOCK_INTRA)) == 0) {
    pmv[0][0][0] = pmv[0][0][1] = pmv[1][0][0] = pmv[1][0][1] = 0;
    if (framePicture) {
      motionType = MOTION_FRAME;
    } else {
      motionType = MOTION_FIELD_IN_FIELD;
      fs[0][0] = SameParityField(p);
    }
  }

  if (!intra) {
    sd->borderMacroblock = BorderMacroblock(sd, bottomOffset);
    result = Predict(sd, type, motionType, pmv, fs, dmv, dctType, cbp);
    if (result < 0) return result;
  } else {
    // Intra macroblocks bypass Predict, so the check for a missing frame store is repeated here.
    if (!HasCurrentFrame(sd)) return MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER;
    Road::Store(sd, dctType);
  }
  return 0;
}

}  // namespace

i32 DecodeMacroblockModes(MPEG2IBPSliceDecoder* sd, u32& macroblockType, i32& motionType, u32& dctType) {
  return Modes<PlainRoad>(sd, macroblockType, motionType, dctType);
}

i32 DecodeMacroblockModesSSE2(MPEG2IBPSliceDecoder* sd, u32& macroblockType, i32& motionType, u32& dctType) {
  return Modes<SSE2Road>(sd, macroblockType, motionType, dctType);
}

// In a P picture the forward predictors become zero, so skipped macroblocks copy from the same
// position. In a B picture the predictors stay and the previous vectors are used again. Only the
// intra bit is taken out of the type, since a skipped macroblock is predicted; the direction flags
// survive. Field pictures select the field of their own parity for both directions.
void ResetForSkippedMacroblocks(MPEG2IBPSliceDecoder* sd, i16* blockBuffer, u32& macroblockType, i32& motionType,
                                FieldSelects& fieldSelect, MotionVectorPredictors& pmv, i32* dcPredictors) {
  const PictureParameters_t& p = sd->pictureParameters;
  ClearBlocks(sd, blockBuffer);
  dcPredictors[0] = dcPredictors[1] = dcPredictors[2] = 0;
  if (p.picture_coding_type == kPictureP) pmv[0][0][0] = pmv[0][0][1] = pmv[1][0][0] = pmv[1][0][1] = 0;
  if (p.picture_structure != kFramePicture) {
    motionType = MOTION_FIELD_IN_FIELD;
    fieldSelect[0][0] = fieldSelect[0][1] = SameParityField(p);
  } else {
    motionType = MOTION_FRAME;
  }
  macroblockType &= ~static_cast<u32>(MACROBLOCK_INTRA);
}

// The two readers keep their own positions, so a row started with this function must not go on
// with the SSE2 variant.
i32 DecodeRowMacroblock(MPEG2IBPSliceDecoder* sd, i32 increment, MotionVectorPredictors& pmv, i32* dcPredictors) {
  return Macroblock<PlainRoad>(sd, increment, pmv, dcPredictors);
}

i32 DecodeRowMacroblockSSE2(MPEG2IBPSliceDecoder* sd, i32 increment, MotionVectorPredictors& pmv, i32* dcPredictors) {
  return Macroblock<SSE2Road>(sd, increment, pmv, dcPredictors);
}
