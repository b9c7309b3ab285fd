// Whole-picture decoding of MPEG-1 pictures on the calling thread. The
// macroblock layer is the row path's with the MPEG-1 differences: the
// quantiser scale is its code, one r_size per direction with full-pel
// vectors, no coded-block-pattern extension, the MPEG-1 block decoders, and
// the end_of_macroblock bit of D pictures.
#include "Source/MPEG2IBP/WholePicture.h"

#include <cstring>

#include "Source/MPEG2IBP/BlockDecoders.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/MacroblockLayer.h"
#include "Source/MPEG2IBP/MacroblockPrediction.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/Reconstruct.h"
#include "Source/MPEG2IBP/VlcDecoders.h"
#include "platform/Cpu.h"

namespace {

struct PlainRoad {
  static SliceBitReader& Reader(MPEG2IBPSliceDecoder* sd) { return sd->sliceReader; }
  static i32 Modes(MPEG2IBPSliceDecoder* sd, u32& type, i32& motionType, u32& dctType) {
    return DecodeMacroblockModes(sd, type, motionType, dctType);
  }
  static i32 Vector(MPEG2IBPSliceDecoder* sd, i32* pair, i32 shift, i32 rSize, i32 fullPel) {
    return DecodeMotionVector(sd->sliceReader, pair, shift, nullptr, rSize, rSize, 0, fullPel);
  }
  static i32 Pattern(MPEG2IBPSliceDecoder* sd) { return DecodeCodedBlockPattern(sd->sliceReader); }
  static i32 IntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp, i32* dc) {
    return DecodeIntraBlocks(*sd, sd->blockBuffer, cbp, dc);
  }
  static i32 NonIntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp) {
    return DecodeNonIntraBlocks(*sd, sd->blockBuffer, cbp);
  }
  static void Store(MPEG2IBPSliceDecoder* sd) {
    AddBlocksToPrediction(sd->blockBuffer, sd->predictionBuffer, &sd->pictureParameters,
                          &sd->pictureParameters.currentFrame, sd->macroblockX, sd->macroblockRowY, 0, 0);
  }
  static void Prefetch(const SliceBitReader&) {}
};

struct SSE2Road {
  static SliceBitWindow& Reader(MPEG2IBPSliceDecoder* sd) { return sd->sliceWindow; }
  static i32 Modes(MPEG2IBPSliceDecoder* sd, u32& type, i32& motionType, u32& dctType) {
    return DecodeMacroblockModesSSE2(sd, type, motionType, dctType);
  }
  static i32 Vector(MPEG2IBPSliceDecoder* sd, i32* pair, i32 shift, i32 rSize, i32 fullPel) {
    return DecodeMotionVectorSSE2(sd->sliceWindow, pair, shift, nullptr, rSize, rSize, 0, fullPel);
  }
  static i32 Pattern(MPEG2IBPSliceDecoder* sd) { return DecodeCodedBlockPatternSSE2(sd->sliceWindow); }
  static i32 IntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp, i32* dc) {
    return DecodeIntraBlocksSSE2(*sd, sd->blockBuffer, cbp, dc);
  }
  static i32 NonIntraBlocks(MPEG2IBPSliceDecoder* sd, u32 cbp) {
    return DecodeNonIntraBlocksSSE2(*sd, sd->blockBuffer, cbp);
  }
  static void Store(MPEG2IBPSliceDecoder* sd) {
    static const decltype(&AddBlocksToPredictionSSE2) store =
        platform::HasAVX2() ? &AddBlocksToPredictionAVX2 : &AddBlocksToPredictionSSE2;
    store(sd->blockBuffer, sd->predictionBuffer, &sd->pictureParameters, &sd->pictureParameters.currentFrame,
          sd->macroblockX, sd->macroblockRowY, 0, 0);
  }
  // Compressed data of the coming macroblocks, seven 32-byte lines ahead.
  static void Prefetch(const SliceBitWindow& w) {
    for (int i = 0; i < 7; ++i) __builtin_prefetch(w.nextByte + 32 * i, 0, 0);
  }
};

void Place(MPEG2IBPSliceDecoder* sd) {
  const u32 columns = sd->pictureParameters.mbColumns;
  sd->macroblockRowY = 16 * (sd->macroblockAddress / columns);
  sd->macroblockX = 16 * (sd->macroblockAddress % columns);
}

u32 BorderMacroblock(const MPEG2IBPSliceDecoder* sd) {
  const PictureParameters_t& p = sd->pictureParameters;
  const u32 y = sd->macroblockRowY, x = sd->macroblockX;
  return (y == 0 || x == 0 || y == p.vertical_size - 16 || x == p.horizontal_size - 16) ? 1 : 0;
}

bool HasCurrentFrame(const MPEG2IBPSliceDecoder* sd) {
  const FrameDescriptor_t& f = sd->pictureParameters.currentFrame;
  return f.luma != nullptr && f.chroma != nullptr;
}

i32 Predict(MPEG2IBPSliceDecoder* sd, u32 type, i32 motionType, MotionVectorPredictors& pmv, FieldSelects& fs) {
  if (!HasCurrentFrame(sd)) return MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER;
  i32 dmv[2] = {0, 0};
  sd->borderMacroblock = BorderMacroblock(sd);
  return PredictMacroblock(sd, type, motionType, pmv, fs, dmv, 0);
}

template <class Road>
i32 Macroblock(MPEG2IBPSliceDecoder* sd, i32 increment, u32 mbCount) {
  auto& r = Road::Reader(sd);
  PictureParameters_t& p = sd->pictureParameters;
  MotionVectorPredictors& pmv = sd->motionVectorPredictors;
  i32* dc = sd->dcPredictors;
  // Every macroblock, skipped or coded, lies inside the picture.
  if (increment < 1 || static_cast<u64>(sd->macroblockAddress) + static_cast<u64>(increment - 1) >= mbCount)
    return MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR;

  i32 motionType = MOTION_FRAME;
  FieldSelects fs = {};
  // An intra picture has no skipped macroblocks (damage): they would be
  // written with no prediction.
  if (increment > 1 && (p.picture_coding_type == kPictureI || p.picture_coding_type == kPictureD))
    return MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR;
  if (increment > 1) {
    ResetForSkippedMacroblocks(sd, sd->blockBuffer, sd->macroblockType, motionType, fs, pmv, dc);
    for (i32 k = 1; k < increment; ++k) {
      Place(sd);
      const i32 result = Predict(sd, sd->macroblockType, motionType, pmv, fs);
      if (result < 0) return result;
      sd->macroblockAddress += 1;
    }
  }
  Place(sd);

  u32 dctType = 0;
  i32 result = Road::Modes(sd, sd->macroblockType, motionType, dctType);
  if (result < 0) return result;
  const u32 type = sd->macroblockType;
  const bool intra = (type & MACROBLOCK_INTRA) != 0;
  const bool concealment = intra && p.concealment_motion_vectors != 0;
  i32 count = 0, format = 0, dualPrime = 0, shift = 0;
  GetMotionTypeParameters(motionType, count, format, dualPrime, shift);

  if ((type & MACROBLOCK_QUANT) != 0) {
    sd->quantiserScaleCode = r.Get(5);
    sd->quantiserScale = static_cast<i32>(sd->quantiserScaleCode);
  }
  if ((type & MACROBLOCK_MOTION_FORWARD) != 0 || concealment) {
    if (p.bFollowsI && p.closed_gop && p.streamMode)
      return MPEG2IBPSliceDecoder::SliceError(sd, MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP);
    result = Road::Vector(sd, pmv[0][0], shift, static_cast<i32>(p.forward_f_code) - 1,
                          static_cast<i32>(p.full_pel_forward_vector));
    if (result < 0) return result;
  }
  if ((type & MACROBLOCK_MOTION_BACKWARD) != 0) {
    result = Road::Vector(sd, pmv[0][1], shift, static_cast<i32>(p.backward_f_code) - 1,
                          static_cast<i32>(p.full_pel_backward_vector));
    if (result < 0) return result;
  }
  if (concealment) r.Flush(1);

  u32 cbp;
  if ((type & MACROBLOCK_PATTERN) != 0) {
    const i32 pattern = Road::Pattern(sd);
    if (pattern < 0) return MPEG2IBPCODEC_ERROR_INVALID_CODED_BLOCK_PATTERN;
    cbp = static_cast<u32>(pattern);
  } else {
    cbp = intra ? (1u << p.blocksPerMacroblock) - 1 : 0;
  }
  result = intra ? Road::IntraBlocks(sd, cbp, dc) : Road::NonIntraBlocks(sd, cbp);
  if (result < 0) return result;
  if (p.picture_coding_type == kPictureD) r.Flush(1);  // end_of_macroblock

  if (!intra) {
    dc[0] = dc[1] = dc[2] = 0;
  } else if (!concealment) {
    std::memset(pmv, 0, sizeof(MotionVectorPredictors));
  }
  if (p.picture_coding_type == kPictureP && (type & (MACROBLOCK_MOTION_FORWARD | MACROBLOCK_INTRA)) == 0) {
    pmv[0][0][0] = pmv[0][0][1] = pmv[1][0][0] = pmv[1][0][1] = 0;
    motionType = MOTION_FRAME;
  }
  if (!intra) return Predict(sd, type, motionType, pmv, fs);
  if (!HasCurrentFrame(sd)) return MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER;
  Road::Store(sd);
  return 0;
}

// Passes over zero bytes to the next start-code prefix; false at the end of
// the data (the reader is byte-aligned).
template <class Reader>
bool NextStartCode(Reader& r) {
  for (;;) {
    if (r.PastEnd()) return false;
    if (r.Show(24) == 0x000001) return true;
    r.Flush(8);
  }
}

template <class Road>
i32 Slices(MPEG2IBPSliceDecoder* sd, const u8* start, i32 size, const u8* dataEnd) {
  auto& r = Road::Reader(sd);
  const PictureParameters_t& p = sd->pictureParameters;
  const u32 mbCount = p.mbColumns * p.mbRows;
  if (start == nullptr || size <= 0 || mbCount == 0) return 0;
  // Only the 4:2:0 store layout exists for this syntax.
  if (p.chroma_format != 1 || p.blocksPerMacroblock != 6) return MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT;
  r.Start(start, size, dataEnd);
  // A slice whose data fail ends there and the picture goes on at the next
  // slice; the first failure is answered at the end.
  i32 failure = 0;
  auto fail = [&](i32 code) {
    if (failure == 0) failure = code;
  };
  for (;;) {
    if (!NextStartCode(r)) return failure;
    r.Flush(24);
    const u32 v = r.Get(8);
    if (v < 1 || v > 0xAF) return failure;  // the slices have ended
    sd->quantiserScaleCode = r.Get(5);
    sd->quantiserScale = static_cast<i32>(sd->quantiserScaleCode);
    while (r.Show(1) == 1) {
      if (r.PastEnd()) return failure != 0 ? failure : MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
      r.Flush(1);  // extra_bit_slice
      r.Flush(8);  // extra_information_slice
    }
    r.Flush(1);
    for (i32& d : sd->dcPredictors) d = 0;
    std::memset(sd->motionVectorPredictors, 0, sizeof(MotionVectorPredictors));

    i32 n = DecodeMacroblockAddressIncrement(r);
    const u64 first = static_cast<u64>(v - 1) * p.mbColumns + static_cast<u64>(n) - 1;
    if (n == kAddressIncrementEndOfData || n < 1 || first >= mbCount) {
      // A slice placed outside the picture is passed over.
      fail(MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR);
      r.ByteAlign();
      continue;
    }
    sd->macroblockAddress = static_cast<u32>(first);
    const u32 sliceFirst = sd->macroblockAddress;
    n = 1;
    for (;;) {
      Road::Prefetch(r);
      // Damaged data may be read into the next slice's start code before
      // they fail: the search for it starts again where they began.
      const auto before = r;
      const u32 first = sd->macroblockAddress;
      const i32 result = Macroblock<Road>(sd, n, mbCount);
      MarkMacroblocks(sd, first, result);
      if (result < 0) {
        fail(result);
        r = before;
        break;
      }
      sd->macroblockAddress += 1;
      if (sd->macroblockAddress >= mbCount) {
        // Data left after the picture's last macroblock: the slice went
        // astray somewhere, and none of it can be trusted.
        if (!OnlyZerosToStartCode(r)) {
          if (sd->macroblockMap != nullptr) sd->macroblockMap->Unmark(sliceFirst, mbCount - 1);
          fail(MPEG2IBPCODEC_ERROR_IN_BITSTREAM);
        }
        return failure;
      }
      if (r.Show(23) == 0) break;
      n = DecodeMacroblockAddressIncrement(r);
      if (n == kAddressIncrementEndOfData) {
        fail(MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR);
        r = before;
        break;
      }
    }
    r.ByteAlign();
  }
}

}  // namespace

i32 DecodeSlices(MPEG2IBPSliceDecoder* sd, const u8* start, i32 size, const u8* dataEnd) {
  return Slices<PlainRoad>(sd, start, size, dataEnd);
}

i32 DecodeSlicesSSE2(MPEG2IBPSliceDecoder* sd, const u8* start, i32 size, const u8* dataEnd) {
  return Slices<SSE2Road>(sd, start, size, dataEnd);
}

i32 MPEG2IBPCodec::DecodePictureSingleThread() {
  if (singleThreadDecoders == nullptr || singleThreadDecoders[0] == nullptr)
    return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  MPEG2IBPSliceDecoder* sd = singleThreadDecoders[0];
  currentSliceDecoder = sd;
  sd->CopyPictureParameters(&params);
  sd->lumaPlaneSize = lumaPlaneSize;
  macroblockMap.Begin(params.mbColumns, params.mbRows);
  sd->macroblockMap = &macroblockMap;
  // The slices run from the first one the scan found to the picture's end;
  // a slice may span rows.
  const u8* base = reader.dataStart;
  u32 begin = kNoSliceOffset;
  for (u32 r = 1; r < sliceRowCounter && r < kSliceOffsetTableEntries; ++r)
    if (SliceOffsetTable[r] < begin) begin = SliceOffsetTable[r];
  const u32 end = pictureDataSize;
  i32 result = 0;
  if (base != nullptr && begin < end) {
    const u8* dataEnd = base + pictureDataSize;
    result = sd->simdFlag ? DecodeSlicesSSE2(sd, base + begin, static_cast<i32>(end - begin), dataEnd)
                          : DecodeSlices(sd, base + begin, static_cast<i32>(end - begin), dataEnd);
  }
  sd->macroblockMap = nullptr;
  sliceRowCounter = 1;
  // What the slices left undecoded is concealed; the picture is whole.
  return FinishDecode(result, true);
}
