#pragma once
// Block layer of one macroblock: intra DC differentials with the DC
// predictors, run/level codes (Tables B-14 and B-15 with the escapes), inverse
// quantisation with saturation and, for MPEG-2, mismatch control (MPEG-1:
// oddification), inverse scan into natural order, and the inverse DCT of
// every coded block in place.
//
// Coefficient blocks are 64 i16 in natural order (element 8 x row + column),
// one after another in macroblock order (Y0..Y3, then Cb, Cr; 4:2:2 Cb, Cr,
// Cb, Cr). Block b is coded when bit (blocksPerMacroblock - 1 - b) of cbp is
// set. The intra DC is stored relative to the mid level (the intra inverse
// DCT adds it back); like every other coefficient its absolute value is kept
// to -2048..2047 (relative -3072..1023).
//
// Two roads with the same coefficients and the same bits consumed: the plain
// decoders read a SliceBitReader and multiply the matrices by quantiserScale
// at each call; the SSE2 decoders read a SliceBitWindow and take row
// quantiserScaleCode of the per-picture weight tables (QuantiserWeights.h).
// The plain decoders transform block by block; the SSE2 decoders transform
// a macroblock's blocks in one call (flag byte 0 for an uncoded block) when
// there are at most eight, which costs the call's checks and set-up once.
//
// Every decoder returns 0, or MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE (-5) at
// once for a code with more than eleven leading zeros, a coefficient past
// position 63 or a forbidden MPEG-2 escape level (0 or -2048). A failing
// block is not transformed; blocks before it keep their results. Each code
// read moves the scan position on, so no block reads more than 64 codes; the
// zero bits the readers give past the end of the data fail at once.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "Source/MPEG2IBP/SliceBitReader.h"
#include "dct/InverseDCT.h"
#include "platform/Types.h"

// The inputs of one macroblock's block layer besides the bit stream: the
// picture's parameters (blocksPerMacroblock, alternate_scan,
// intra_vlc_format, intraDcShift, picture_coding_type, the matrices and the
// weight tables), the current quantiser, and the inverse DCT with its layout
// record (intra or non-intra, by the decoder called). A null transform
// leaves the coefficients in the block.
struct BlockLayerInputs {
  const PictureParameters_t* picture;
  u32 quantiserScaleCode;  // 0..31, the SSE2 roads' weight-table row
  i32 quantiserScale;      // the plain roads' multiplier
  CInverseDCT* idct;
  IDCTBlockLayout_t* layout;
};

// dct_dc_size and dct_dc_differential of a luma or chroma block:
// -2047..2047.
i32 DecodeLumaDCDifferential(SliceBitReader& reader);
i32 DecodeChromaDCDifferential(SliceBitReader& reader);
i32 DecodeLumaDCDifferentialSSE2(SliceBitWindow& window);
i32 DecodeChromaDCDifferentialSSE2(SliceBitWindow& window);

// MPEG-2 intra macroblock of the row path. dcPredictors (Y, Cb, Cr, in
// units of the DC precision relative to the mid level) are updated. The AC
// codes come from Table B-15 when intra_vlc_format is 1, else Table B-14.
i32 DecodeRowIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                         i32* dcPredictors);
i32 DecodeRowIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                             i32* dcPredictors);

// MPEG-2 non-intra macroblock (Table B-14, its first-code form for the first
// code of each block). All blocksPerMacroblock blocks are cleared whatever
// cbp is; uncoded blocks stay zero and are not transformed.
i32 DecodeRowNonIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp);
i32 DecodeRowNonIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp);

// MPEG-1 blocks of the whole-picture path: Table B-14 with the MPEG-1
// escape, one matrix (and weight table) for luma and chroma, oddification in
// place of mismatch control. D pictures (picture_coding_type 4) carry only
// the DC of each intra block.
i32 DecodeIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp, i32* dcPredictors);
i32 DecodeIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                          i32* dcPredictors);
i32 DecodeNonIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp);
i32 DecodeNonIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp);

// The same calls on a slice decoder, which must have the fields
// sliceReader, sliceWindow, pictureParameters (PictureParameters_t),
// quantiserScaleCode, quantiserScale, intraIDCT, intraLayout, nonIntraIDCT
// and nonIntraLayout.
template <class SliceDecoder>
inline BlockLayerInputs IntraBlockInputs(const SliceDecoder& sd) {
  return BlockLayerInputs{&sd.pictureParameters, sd.quantiserScaleCode, sd.quantiserScale, sd.intraIDCT,
                          sd.intraLayout};
}
template <class SliceDecoder>
inline BlockLayerInputs NonIntraBlockInputs(const SliceDecoder& sd) {
  return BlockLayerInputs{&sd.pictureParameters, sd.quantiserScaleCode, sd.quantiserScale, sd.nonIntraIDCT,
                          sd.nonIntraLayout};
}
template <class SliceDecoder>
inline i32 DecodeRowIntraBlocks(SliceDecoder& sd, i16* blockBuffer, u32 cbp, i32* dcPredictors) {
  return DecodeRowIntraBlocks(sd.sliceReader, IntraBlockInputs(sd), blockBuffer, cbp, dcPredictors);
}
template <class SliceDecoder>
inline i32 DecodeRowIntraBlocksSSE2(SliceDecoder& sd, i16* blockBuffer, u32 cbp, i32* dcPredictors) {
  return DecodeRowIntraBlocksSSE2(sd.sliceWindow, IntraBlockInputs(sd), blockBuffer, cbp, dcPredictors);
}
template <class SliceDecoder>
inline i32 DecodeRowNonIntraBlocks(SliceDecoder& sd, i16* blockBuffer, u32 cbp) {
  return DecodeRowNonIntraBlocks(sd.sliceReader, NonIntraBlockInputs(sd), blockBuffer, cbp);
}
template <class SliceDecoder>
inline i32 DecodeRowNonIntraBlocksSSE2(SliceDecoder& sd, i16* blockBuffer, u32 cbp) {
  return DecodeRowNonIntraBlocksSSE2(sd.sliceWindow, NonIntraBlockInputs(sd), blockBuffer, cbp);
}
template <class SliceDecoder>
inline i32 DecodeIntraBlocks(SliceDecoder& sd, i16* blockBuffer, u32 cbp, i32* dcPredictors) {
  return DecodeIntraBlocks(sd.sliceReader, IntraBlockInputs(sd), blockBuffer, cbp, dcPredictors);
}
template <class SliceDecoder>
inline i32 DecodeIntraBlocksSSE2(SliceDecoder& sd, i16* blockBuffer, u32 cbp, i32* dcPredictors) {
  return DecodeIntraBlocksSSE2(sd.sliceWindow, IntraBlockInputs(sd), blockBuffer, cbp, dcPredictors);
}
template <class SliceDecoder>
inline i32 DecodeNonIntraBlocks(SliceDecoder& sd, i16* blockBuffer, u32 cbp) {
  return DecodeNonIntraBlocks(sd.sliceReader, NonIntraBlockInputs(sd), blockBuffer, cbp);
}
template <class SliceDecoder>
inline i32 DecodeNonIntraBlocksSSE2(SliceDecoder& sd, i16* blockBuffer, u32 cbp) {
  return DecodeNonIntraBlocksSSE2(sd.sliceWindow, NonIntraBlockInputs(sd), blockBuffer, cbp);
}
