// Frame decode: one compressed picture (or the two fields of one frame) into
// the host's frame stores and output raster, and the output-only call that
// formats pictures the host already holds.
#include <cstring>

#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/OutputPhase.h"
#include "Source/MPEG2IBP/Phases.h"
#include "Source/MPEG2IBP/QuantiserWeights.h"
#include "Source/MPEG2IBP/StartCodePrefix.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/FrameStorePitch.h"

namespace {

// The last table entry holds the end of the last recorded row, so rows are
// recorded up to one below it.
constexpr u32 kLastRecordedRow = kSliceOffsetTableEntries - 2;

}  // namespace

// ---------------------------------------------------------------------------
// Layouts

void MPEG2IBPCodec::SetFrameDescriptor(u8* base, FrameDescriptor_t* out) const {
  out->luma = base;
  out->chroma = base == nullptr ? nullptr : base + lumaPlaneSize;
}

i32 MPEG2IBPCodec::ComputeFrameStoreSize() {
  const u32 width = params.horizontal_size;
  const u32 height = params.vertical_size;
  storeMbColumns = FrameStorePitch(width) / 16;
  const bool layout4 = compression != nullptr && compression->FrameLayout == 4;
  if (header.progressive_sequence == 1 && !layout4)
    storeMbRows = (height + 15) / 16;
  else
    storeMbRows = ((height + 31) / 16) & ~1u;
  lumaPlaneSize = 16 * storeMbColumns * 16 * storeMbRows;
  const u32 total = params.chroma_format == 2 ? lumaPlaneSize * 2 : lumaPlaneSize + lumaPlaneSize / 2;
  return static_cast<i32>(total);
}

bool MPEG2IBPCodec::PictureFitsStores() const {
  // The reserved picture_structure 0 would have its rows counted as a
  // frame's and predicted as a field's, past the end of the store.
  if (mpegVersion != 1 && (params.picture_structure < kTopField || params.picture_structure > kFramePicture))
    return false;
  return compression != nullptr && PictureFitsCompression(params, *compression);
}

void MPEG2IBPCodec::SetChromaGeometry(u32 chroma_format, u32 horizontal_size) {
  const u32 h = horizontal_size;
  u32* g16 = params.chromaGeometry;
  u32* g8 = params.chromaGeometry + 8;
  if (chroma_format == 1) {
    const u32 a[8] = {h, h, 1, 1, 2, 2, 1, 1};
    const u32 b[8] = {h, h, 1, 1, 2, 2, 1, 2};
    std::memcpy(g16, a, sizeof a);
    std::memcpy(g8, b, sizeof b);
  } else if (chroma_format == 2) {
    const u32 a[8] = {h, h, 1, 0, 2, 1, 1, 0};
    const u32 b[8] = {h, h, 1, 0, 2, 1, 1, 1};
    std::memcpy(g16, a, sizeof a);
    std::memcpy(g8, b, sizeof b);
  }
}

i32 MPEG2IBPCodec::InitializeMPEG2PictureDecoder() {
  const i32 r = InitializeFormatter();
  SetChromaGeometry(params.chroma_format, params.horizontal_size);
  params.mbCount = params.mbColumns * params.mbRows - 1;
  return r;
}

i32 MPEG2IBPCodec::InitializeMPEG1PictureDecoder() {
  const i32 r = InitializeFormatter();
  SetChromaGeometry(params.chroma_format, params.horizontal_size);
  return r;
}

i32 MPEG2IBPCodec::ClearTwoBitArea(u8** output) {
  if (output == nullptr || *output == nullptr)
    return ReportError(MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER, __FILE__, __LINE__);
  const u32 total = rowBytes * params.vertical_size;
  const u32 size = compression->StoredHeight * 2 == compression->Height ? total / 2 : total / 4;
  const u32 order = outputFormat->BufferFieldOrder;
  u8* out = *output;
  if (fmtcodes::IsInterleavedOrder(order) || ((order == 16 || order == 32) && params.horizontal_size == 352)) {
    std::memset(out, 0, size);
    out += size;
  } else if (order == 16 || order == 32 || order == 512 || order == 1024) {
    const u32 part = outputFormat->Resolution == 4 ? size / 4 : size / 2;
    std::memset(out, 0, part);
    out += part;
  } else {
    // One plane in front of each field.
    std::memset(out, 0, size / 2);
    std::memset(out + total / 2 + size / 2, 0, size / 2);
    out += size / 2;
  }
  *output = out;
  twoBitAreaHalf = size / 2;
  return 0;
}

// ---------------------------------------------------------------------------
// Slice offsets

i32 MPEG2IBPCodec::ScanSliceOffsets(const u8* data, i32 size) {
  if (size <= 0 || data == nullptr) return MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT;
  // The byte at i follows a 00 00 01 prefix: a slice's row, or the end of
  // the picture once slices were seen. True at the end, with the picture's
  // length in *end (negative when the prefix began in an earlier call).
  //
  // Each row's first slice is recorded wherever it stands, so a row whose
  // start was lost costs that row alone; the row's data runs to the next
  // slice of another row. A later, separate run of a row's slices (out of
  // order, or damage) is left out.
  auto value = [&](i32 i, u8 b, i32* end) -> bool {
    const u32 at = static_cast<u32>(i - 3) + scanBaseOffset;
    if (b >= 1 && b <= 175) {
      streaming.inSlices = 1;
      if (b != openSliceRow) {
        if (openSliceRow != 0) SliceRowEnd[openSliceRow] = at;
        openSliceRow = 0;
        if (b <= kLastRecordedRow && SliceOffsetTable[b] == kNoSliceOffset) {
          SliceOffsetTable[b] = at;
          openSliceRow = b;
          if (b >= sliceRowCounter) sliceRowCounter = static_cast<u8>(b + 1);
        }
      }
    } else if (streaming.inSlices || (streaming.pictureSeen && (b == 0x00 || b == 0xB3 || b == 0xB8))) {
      // (The next picture's headers also end a picture whose every slice
      // was lost.)
      if (openSliceRow != 0) SliceRowEnd[openSliceRow] = at;
      openSliceRow = 0;
      streaming.startCodeRegister = 0xFFFFFF00u;
      streaming.inSlices = 0;
      streaming.pictureSeen = 0;
      *end = b == 0xB7 ? i + 1 : i - 3;
      return true;
    } else if (b == 0x00) {
      streaming.pictureSeen = 1;
    }
    return false;
  };
  i32 end = 0;
  // The first three bytes may complete a prefix begun in an earlier call.
  u32 reg = streaming.startCodeRegister;
  i32 i = 0;
  for (; i < size && i < 3; ++i) {
    if (reg == 0x00000100u && value(i, data[i], &end)) return end;
    reg = (reg | data[i]) << 8;
  }
  // Then only where a 01 byte stands after two zero bytes.
  const auto next = simdFlag ? NextStartCodePrefixSSE2 : NextStartCodePrefix;
  if (i == 3)
    for (i32 k = next(data, 2, size); k >= 0; k = next(data, k + 1, size))
      if (value(k + 1, data[k + 1], &end)) return end;
  if (size >= 3) reg = (u32(data[size - 3]) << 24) | (u32(data[size - 2]) << 16) | (u32(data[size - 1]) << 8);
  streaming.startCodeRegister = reg;
  return MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT;
}

void MPEG2IBPCodec::ClearSliceRows() {
  for (u32& entry : SliceOffsetTable) entry = kNoSliceOffset;
  for (u32& entry : SliceRowEnd) entry = kNoSliceOffset;
  sliceRowCounter = 1;
  openSliceRow = 0;
}

// After the headers are known: the decode phase runs over every row of the
// picture (what no slice covers is concealed after it). Rows past the
// picture's own macroblock rows are dropped (they would land outside the
// frame store); a row the scan did not find keeps the "no slice" mark,
// which the decode phase skips. Each row found ends where the scan saw
// another row begin, else at the end of the data.
void MPEG2IBPCodec::SealSliceOffsets(u32 size) {
  const u32 pictureRows = params.mbRows < kLastRecordedRow ? params.mbRows : kLastRecordedRow;
  sliceRowCounter = static_cast<u8>(pictureRows + 1);
  for (u32 r = sliceRowCounter; r < kSliceOffsetTableEntries; ++r)
    SliceOffsetTable[r] = SliceRowEnd[r] = kNoSliceOffset;
  SliceOffsetTable[sliceRowCounter] = size;
  openSliceRow = 0;
  for (u32 r = 1; r < sliceRowCounter; ++r) {
    if (SliceOffsetTable[r] != kNoSliceOffset && SliceOffsetTable[r] >= size) SliceOffsetTable[r] = kNoSliceOffset;
    if (SliceOffsetTable[r] == kNoSliceOffset || SliceRowEnd[r] <= SliceOffsetTable[r] || SliceRowEnd[r] > size)
      SliceRowEnd[r] = size;
  }
}

// ---------------------------------------------------------------------------
// Decode

void MPEG2IBPCodec::FillFillerRows(u8* store) {
  ComputeFrameStoreSize();
  const u32 width = FrameStorePitch(params.horizontal_size);
  const u32 height = params.vertical_size;
  if (height >= 16 * storeMbRows) return;
  // Sizes of a refused picture never reach the host's store.
  if (!PictureFitsStores()) return;
  const u32 lumaStart = height * width;
  std::memset(store + lumaStart, 16, lumaPlaneSize - lumaStart);
  const u32 chromaBytes = params.chroma_format == 2 ? lumaPlaneSize : lumaPlaneSize / 2;
  u32 chromaStart = height * width;
  if (params.chroma_format != 2) chromaStart >>= 1;
  u8* chroma = store + 16 * storeMbRows * width;
  if (chromaStart < chromaBytes) std::memset(chroma + chromaStart, 128, chromaBytes - chromaStart);
}

i32 MPEG2IBPCodec::SetupPictureDecoders() {
  for (i32 i = 0; i < phases[0].decoderCount && i < requestedThreads; ++i) {
    MPEG2IBPSliceDecoder* d = phases[0].decoders[i];
    if (d == nullptr) continue;
    // The inverse-DCT choice reads these: give them this picture's values,
    // not what the previous picture's hand-over left.
    d->compInfo = compression;
    d->udfInfo = outputFormat;
    d->twoFieldFlag = twoFieldFlag;
    engine_link::SetupIDCTs(d, outputFormat);
  }
  return 0;
}

// Phase sequence of an MPEG-2 picture (decode) or of the output-only call.
i32 MPEG2IBPCodec::RunPhaseSequence(u8* output, u16 decodeMask, bool decode, bool outputOnly) {
  i32 r = 0;
  // A failed step is logged in the frame-decode or the output-only wording.
  auto Failed = [&](const char* decodeText, const char* outputOnlyText, int line) {
    MPEG2IBPDebugPrintf(printLine, printer, 1, outputOnly ? outputOnlyText : decodeText, r, __FILE__, line);
    return r;
  };
  r = InitializeThreadResStruct();
  if (r != 0) {
    return Failed("InitializeThreadResStruct failed with code %d, %s, line %d\n",
                  "InitializeThreadResStruct failed with error code %d, %s, line %d\n", __LINE__);
  }
  DistributePictureParameters();
  // A picture decoded with damage is whole once what it lost is concealed:
  // it is output all the same, and its code answered after the output.
  i32 damage = 0;
  if (decode) {
    r = DoDecode(decodeMask);
    if (r != 0) {
      MPEG2IBPDebugPrintf(printLine, printer, 1, "DoDecode failed with code %d, %s, line %d\n", r, __FILE__, __LINE__);
      if (pictureWhole == 0) return r;
      damage = r;
    }
  }
  // Without an output raster there is nothing to write: only a zero mask
  // gets here so (the call then ends with its own code).
  if (output == nullptr) {
    sliceRowCounter = 1;
    return damage;
  }
  const bool resampled = ResamplesOutput();
  if (resampled) {
    r = DoResample(output, decodeMask);
    if (r != 0) {
      return Failed("DoResample failed with code %d, %s, line %d\n",
                    "DoResample failed with error code %d, %s, line %d\n", __LINE__);
    }
  }
  if (!(resampled && outputFormat->Resolution != 1)) {
    if (ClearsTwoBitArea()) {
      r = ClearTwoBitArea(&output);
      if (r != 0) {
        return Failed("ClearTwoBitArea failed with code %d, %s, line %d\n",
                      "ClearTwoBitArea failed with error code %d, %s, line %d\n", __LINE__);
      }
    }
    r = DoOutputFormat(output, decodeMask, twoBitAreaHalf);
    if (r != 0) {
      return Failed("DoOutputFormat failed with code %d, %s, line %d\n",
                    "DoOutputFormat failed with error code %d, %s, line %d\n", __LINE__);
    }
  }
  sliceRowCounter = 1;
  return damage;
}

// Starts the picture reader on one buffer and records its rows.
static void StartPicture(MPEG2IBPCodec& core, const u8* data, u32 size) {
  core.reader.Start(data, size);
  core.reader.dataStart = data;
  core.scanBaseOffset = 0;
  core.pictureDataSize = size;
  core.streaming.inSlices = 0;
  core.streaming.pictureSeen = 0;
  core.streaming.startCodeRegister = 0xFFFFFF00u;
  core.params.streamMode = 0;
  core.ClearSliceRows();
  // The rows decoded are set once the headers are known (every row of the
  // picture, the 352-wide types' too).
  core.ScanSliceOffsets(data, static_cast<i32>(size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size));
  core.streaming.startCodeRegister = 0xFFFFFF00u;
  core.streaming.inSlices = 0;
  core.streaming.pictureSeen = 0;
}

// An MPEG-1 picture, whole, on the first single-thread slice decoder on the
// calling thread. It writes no output: the host fetches the picture with an
// output-only call.
i32 MPEG2IBPCodec::DecodeMPEG1Picture() {
  i32 r = InitializeMPEG1PictureDecoder();
  if (r < 0) return r;
  FillQuantiserWeightTables(params, mpegVersion);
  if (singleThreadDecoders == nullptr || singleThreadDecoders[0] == nullptr)
    return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  MPEG2IBPSliceDecoder* d = singleThreadDecoders[0];
  d->compInfo = compression;
  d->udfInfo = outputFormat;
  d->twoFieldFlag = twoFieldFlag;
  engine_link::SetupIDCTs(d, outputFormat);
  r = DecodePictureSingleThread();
  return r < 0 ? r : 0;
}

i32 MPEG2IBPCodec::DecodeOnePicture(u8* output, u16 decodeMask) {
  FillQuantiserWeightTables(params, mpegVersion);
  SetupPictureDecoders();
  return RunPhaseSequence(output, decodeMask, true, false);
}

i32 MPEG2IBPCodec::Decode(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1, u8* reference2,
                          u8* intermediate, u32 size1, u32 size2, u32 /*reserved*/, u16 decodeMask) {
  pendingFatalCode = 0;
  const i32 r = DecodeFrameSteps(compressed1, compressed2, output, reference1, reference2, intermediate, size1, size2,
                                 decodeMask);
  // Some steps only log their failure on the way out (a phase, the width of
  // a non-native picture); the host asks for the last error after the call,
  // so every failing call leaves its code there.
  if (r != 0) lastResult = r;
  return r;
}

// Headers of one compressed buffer, then the checks on what they describe:
// the non-native width first, then whether the picture fits the stores.
i32 MPEG2IBPCodec::ReadBufferHeaders(u32 size) {
  // A picture without slices is decoded all the same: concealed whole.
  const i32 r = ParsePictureHeaders();
  if (r != 0 && r != MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET) return ReportError(r, __FILE__, __LINE__);
  SealSliceOffsets(size);
  if (nativeMode == 0 && params.horizontal_size != 1440) {
    MPEG2IBPDebugPrintf(printLine, printer, 1, "Bad non native horizontal size %d, %s, line %d\n",
                        static_cast<i32>(params.horizontal_size), __FILE__, __LINE__);
    return MPEG2IBPCODEC_ERROR_SUPPORTS_NON_NATIVE_1440_ONLY;
  }
  if (!PictureFitsStores()) return ReportError(MPEG2IBPCODEC_ERROR_IN_BITSTREAM, __FILE__, __LINE__);
  return 0;
}

i32 MPEG2IBPCodec::DecodeField(u8* output, u16 decodeMask, SetupFailure onSetupFailure) {
  pictureWhole = 0;
  if (mpegVersion == 1) {
    const i32 r = DecodeMPEG1Picture();
    return r < 0 ? ReportError(r, __FILE__, __LINE__) : 0;
  }
  if (mpegVersion != 2) return ReportError(MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT, __FILE__, __LINE__);
  const i32 r = InitializeMPEG2PictureDecoder();
  if (r != 0) {
    if (onSetupFailure == SetupFailure::kReport) return ReportError(r, __FILE__, __LINE__);
    MPEG2IBPDebugPrintf(printLine, printer, 1, "InitializeMPEG2PictureDecoder failed with code %d, %s, line %d\n", r,
                        __FILE__, __LINE__);
    return r;
  }
  return DecodeOnePicture(output, decodeMask);
}

i32 MPEG2IBPCodec::DecodeFrameSteps(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1,
                                    u8* reference2, u8* intermediate, u32 size1, u32 size2, u16 decodeMask) {
  bool outputOnly = compressed1 == nullptr;
  bool toSecondField = false;
  // The first damage code of a frame decoded whole (concealed): its fields
  // and output go on, and the call answers it at the end.
  i32 damage = 0;
  concealedMacroblocks = 0;

  if (!outputOnly) {
    // B. The first buffer.
    StartPicture(*this, compressed1, size1);
    if (singleThreadDecoders != nullptr)
      for (i32 i = 0; i < threadsInUse; ++i)
        if (singleThreadDecoders[i] != nullptr) singleThreadDecoders[i]->twoFieldFlag = twoFieldFlag;
    if (intermediate != nullptr) FillFillerRows(intermediate);

    i32 r = ReadBufferHeaders(size1);
    if (r != 0) return r;
    if (firstPictureDone == 0) {
      ComputeFrameStoreSize();
      firstPictureDone = 1;
      previousPictureType = static_cast<i32>(params.picture_coding_type);
    }
    if (params.picture_coding_type == kPictureB && previousPictureType == kPictureI) {
      params.bFollowsI = 1;
      if (header.broken_link) return ReportError(MPEG2IBPCODEC_ERROR_SKIP_B_DETECTED_BROKEN_LINK, __FILE__, __LINE__);
    } else {
      params.bFollowsI = 0;
    }
    previousPictureType = static_cast<i32>(params.picture_coding_type);

    if (output == nullptr && decodeMask != 0)
      return ReportError(MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER, __FILE__, __LINE__);
    if (intermediate == nullptr) return ReportError(MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER, __FILE__, __LINE__);
    if (params.picture_coding_type == kPictureP && reference1 == nullptr)
      return ReportError(MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME, __FILE__, __LINE__);
    if (params.picture_coding_type == kPictureB) {
      if (reference1 == nullptr && params.closed_gop != 1)
        return ReportError(MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME, __FILE__, __LINE__);
      if (reference2 == nullptr) return ReportError(MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME, __FILE__, __LINE__);
    }

    // A frame picture ends a first field whose second field never came:
    // passing it over would lose it, and every frame after it.
    if (params.secondFieldPending == 1 && params.picture_structure == kFramePicture) params.secondFieldPending = 0;
    if (params.secondFieldPending == 1) {
      toSecondField = true;
    } else {
      // C. The first picture.
      firstFieldType = params.picture_coding_type;
      ComputeFrameStoreSize();
      SetFrameDescriptor(reference1, &params.forwardReference);
      SetFrameDescriptor(reference2, &params.backwardReference);
      SetFrameDescriptor(intermediate, &params.currentFrame);
      // The host's stores hold pictures where it gives them.
      forwardHoldsPicture = reference1 != nullptr ? 1 : 0;
      backwardHoldsPicture = reference2 != nullptr ? 1 : 0;
      if (IsBFieldToSkip(params.picture_coding_type, outputFormat->BufferFieldOrder, params.picture_structure,
                         header.repeat_first_field)) {
        sliceRowCounter = 1;
        params.secondFieldPending ^= 1;
        toSecondField = true;
      } else {
        r = DecodeField(output, decodeMask, SetupFailure::kReport);
        if (r != 0 && pictureWhole == 0) return r;
        if (r != 0) damage = r;
        if (params.picture_structure != kFramePicture) {
          params.secondFieldPending = 1;
          toSecondField = true;
        }
      }
    }

    if (toSecondField) {
      // D. The second field.
      if (compressed2 == nullptr) {
        if (decodeMask > 63) {
          outputOnly = true;
        } else {
          return ReportError(MPEG2IBPCODEC_ERROR_NULL_COMPRESSED2_BUFFER, __FILE__, __LINE__);
        }
      } else {
        // A second field that cannot be decoded ends its frame: left
        // waiting, the next call's first field would be taken for it.
        struct EndFrameOnFailure {
          MPEG2IBPCodec& core;
          bool armed = true;
          ~EndFrameOnFailure() {
            if (armed) core.params.secondFieldPending = 0;
          }
        } endFrame{*this};
        StartPicture(*this, compressed2, size2);
        r = ReadBufferHeaders(size2);
        if (r != 0) return r;
        if (params.picture_structure != kFramePicture && params.secondFieldPending != 0) {
          // Not a second field of this frame (a field was lost): the frame is
          // refused, and no first field is left waiting for the next call.
          if (!FieldTypesPair(firstFieldType, params.picture_coding_type)) {
            params.secondFieldPending = 0;
            return ReportError(MPEG2IBPCODEC_ERROR_IN_BITSTREAM, __FILE__, __LINE__);
          }
          ComputeFrameStoreSize();
          // A P field after an I field predicts from that I field alone
          // where the host holds no anchor before it (as stream mode does);
          // with one, from either, as the field selects say.
          if (previousPictureType == kPictureI && params.picture_coding_type == kPictureP) {
            params.pFieldAfterIField = reference1 == nullptr ? 1 : 0;
            SetFrameDescriptor(intermediate, &params.currentFrame);
          } else {
            params.pFieldAfterIField = 0;
            SetFrameDescriptor(reference1, &params.forwardReference);
            SetFrameDescriptor(reference2, &params.backwardReference);
            SetFrameDescriptor(intermediate, &params.currentFrame);
            forwardHoldsPicture = reference1 != nullptr ? 1 : 0;
            backwardHoldsPicture = reference2 != nullptr ? 1 : 0;
          }
          // The second field's own references, as for the first.
          if (params.picture_coding_type == kPictureP && params.pFieldAfterIField == 0 && reference1 == nullptr)
            return ReportError(MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME, __FILE__, __LINE__);
          if (params.picture_coding_type == kPictureB && reference2 == nullptr)
            return ReportError(MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME, __FILE__, __LINE__);
          if (!IsBFieldToSkip(params.picture_coding_type, outputFormat->BufferFieldOrder, params.picture_structure,
                              header.repeat_first_field)) {
            // A second field whose set-up fails is logged, and its code
            // returned as it stands.
            r = DecodeField(output, decodeMask, SetupFailure::kLogOnly);
            if (r != 0 && pictureWhole == 0) return r;
            if (r != 0 && damage == 0) damage = r;
          }
          params.secondFieldPending ^= 1;
          params.pFieldAfterIField = 0;
        }
        endFrame.armed = false;
      }
    }
    if (!outputOnly) {
      // G. The end.
      if (decodeMask == 0) return ReportError(MPEG2IBPCODEC_ERROR_ZERO_DECODE_MASK, __FILE__, __LINE__);
      return ReportError(damage, __FILE__, __LINE__);
    }
    // The second field is missing, but the mask asks only for stores the
    // host holds: the output-only steps, with the first set of texts.
    SetFrameDescriptor(reference1, &params.forwardReference);
    SetFrameDescriptor(reference2, &params.backwardReference);
    ComputeFrameStoreSize();
    const i32 o = RunPhaseSequence(output, decodeMask, false, false);
    if (o != 0) return o;
    return ReportError(0, __FILE__, __LINE__);
  }

  // H. The output-only call.
  if (decodeMask <= 63) return ReportError(MPEG2IBPCODEC_ERROR_NULL_COMPRESSED1_BUFFER, __FILE__, __LINE__);
  if (output == nullptr) return ReportError(MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER, __FILE__, __LINE__);
  // The last parsed headers describe the stores; headers that were refused
  // do not.
  if (!PictureFitsStores()) return ReportError(MPEG2IBPCODEC_ERROR_IN_BITSTREAM, __FILE__, __LINE__);
  SetFrameDescriptor(reference1, &params.forwardReference);
  SetFrameDescriptor(reference2, &params.backwardReference);
  ComputeFrameStoreSize();
  const i32 r = RunPhaseSequence(output, decodeMask, false, true);
  if (r != 0) return r;
  return ReportError(0, __FILE__, __LINE__);
}
