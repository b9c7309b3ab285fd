/*
 * Runs one job on a range of macroblock rows: ExecuteJob fetches the job's record, decodes the
 * rows if asked, then widens or formats them, and stores the first failing row's code in the job.
 * DecodeJobRow turns a slice offset into rowStart, rowSize and rowDataEnd, which the row decoder
 * chosen by simdFlag reads from the object. The picture parameters, lumaPlaneSize, threadRes and
 * the transforms chosen by SetupIDCTs are per-picture state that must be in place before the job
 * runs. Construction reports failure only through valid, so check it before handing the object any
 * work.
 */
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"

#include <cstring>

#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/OutputPhase.h"
#include "Source/MPEG2IBP/ResamplePhase.h"
#include "dct/DCTFactory.h"
#include "formatters/core/Resampler.h"

namespace {

// The value-initialisation zeroes fields not named below, so only the three set to 1 differ from
// zero. SetupIDCTParameters later rewrites the named fields except planeRows, rowStride and the
// two factor pointers, which keep these defaults.
void DefaultIDCTParams(IDCTParams_t& p) {
  p = IDCTParams_t{};
  p.bufferFieldOrder = 0;
  p.resolution = 0;
  p.singleFieldOutput = 1;
  p.blockOutputMode = 0;
  p.planeRows = 0;
  p.rowStride = 0;
  p.inputMode = 0;
  p.lumaFactors = nullptr;
  p.chromaFactors = nullptr;
  p.blocksPerMacroblock = 0;
  p.mismatchControl = 0;
  p.zigZagInput = 0;
  p.clampInput = 1;
  p.residualOutput = 0;
  p.naturalOrderInput = 1;
}

// Every field of the description to 0, the constructor's defaults included.
void ClearFormatterInfo(FormatterInfo_t& info) {
  info = FormatterInfo_t{};
  info.separateFields = 0;
  info.sampleSizeCode = 0;
}

}  // namespace

MPEG2IBPSliceDecoder::MPEG2IBPSliceDecoder() {
  // Must precede Initialize, which only ever clears the flag.
  valid = 1;
  Initialize();
  repeatFieldCount = 0;
  qualityParams = ResampleParams_t{};
  draftParams = ResampleParams_t{};
  ClearFormatterInfo(formatterInfo);
  resampleBand = ResampleBand_t{};
}

MPEG2IBPSliceDecoder::~MPEG2IBPSliceDecoder() {
  valid = 0;
  ReleaseResources();
}

// Frees what Initialize created and nulls each pointer, so a second call finds nothing left to
// delete. It also serves an object whose Initialize stopped half-way, because the members not
// reached are still null. The aligned views point into the raw allocations and are only nulled;
// the raw pointers are the ones to free.
void MPEG2IBPSliceDecoder::ReleaseResources() {
  mpeg2ibp::FreeBytes(blockBufferRaw);
  blockBufferRaw = nullptr;
  blockBuffer = nullptr;
  mpeg2ibp::FreeBytes(predictionBufferRaw);
  predictionBufferRaw = nullptr;
  predictionBuffer = nullptr;
  for (u32 i = 0; i < kIDCTCount; ++i) {
    delete idct[i];
    idct[i] = nullptr;
    delete idctLayout[i];
    idctLayout[i] = nullptr;
  }
  // These four alias entries of idct and idctLayout that the loop has just deleted; deleting them
  // too would free the same objects twice.
  intraIDCT = nonIntraIDCT = nullptr;
  intraLayout = nonIntraLayout = nullptr;
  delete idctFactory;
  idctFactory = nullptr;
  delete qualityResampler;
  qualityResampler = nullptr;
  delete draftResampler;
  draftResampler = nullptr;
  delete resamplerFactory;
  resamplerFactory = nullptr;
  delete rowInfo;
  rowInfo = nullptr;
}

// Meant for a fresh object: it overwrites the owning pointers without freeing what they held. On a
// failure it returns at once with valid cleared and leaves the clean-up to the destructor.
void MPEG2IBPSliceDecoder::Initialize() {
  // 1. Defaults.
  for (IDCTParams_t& p : idctParams) DefaultIDCTParams(p);
  sliceReader = SliceBitReader{};
  sliceWindow = SliceBitWindow{};
  sliceVerticalPositionExtension = 0;
  quantiserScaleCode = 0;
  quantiserScale = 0;
  macroblockAddress = 0;
  std::memset(dcPredictors, 0, sizeof dcPredictors);
  std::memset(motionVectorPredictors, 0, sizeof motionVectorPredictors);
  macroblockRowY = macroblockX = macroblockType = borderMacroblock = 0;
  rowStart = nullptr;
  nextRowPosition = 0;
  rowSize = 0;
  rowDataEnd = nullptr;
  lumaPlaneSize = frameMbRows = progressiveSequence = progressiveFrame = rowBytes = fieldGap = 0;
  pictureParameters = PictureParameters_t{};
  nativeFlag = 1;
  twoFieldFlag = 0;

  // 2. Coefficient and prediction buffers, 16-byte aligned views.
  blockBufferRaw = mpeg2ibp::AllocateBytes(kBlockBufferBytes);
  if (blockBufferRaw == nullptr) {
    valid = 0;
    return;
  }
  blockBuffer = reinterpret_cast<i16*>(mpeg2ibp::Align16(blockBufferRaw));
  // The blocks take 12 * 64 * 2 = 1536 bytes. Aligning skips at most 15 bytes of the 1552
  // allocated, which leaves at least 1537.
  std::memset(blockBuffer, 0, 12 * 64 * sizeof(i16));
  predictionBufferRaw = mpeg2ibp::AllocateBytes(kPredictionBufferBytes);
  if (predictionBufferRaw == nullptr) {
    valid = 0;
    return;
  }
  predictionBuffer = mpeg2ibp::Align16(predictionBufferRaw);

  // 3. Which road runs.
  simdFlag = SSE2RoadUsable() ? 1 : 0;

  // 4. Motion compensation.
  SetMotionCompFunctions(motionComp, simdFlag);

  // 5. Inverse-DCT factory.
  idctFactory = mpeg2ibp::New<DCTFactory>();
  if (idctFactory == nullptr) {
    valid = 0;
    return;
  }
  idctFactory->Init();

  // 6. The seven inverse DCTs and their layout records.
  for (u32 i = 0; i < kIDCTCount; ++i) {
    CInverseDCT* object = nullptr;
    // If allocation is refused, object stays null and fails the check below, the same path as a
    // factory that returns null.
    if (mpeg2ibp::AllocationAllowed()) {
      // The factory argument follows the reduction: 1 for full, 2 for half and 4 for quarter size.
      // Slots 0 and 1 get separate objects of the same kind, since SetupIDCTParameters gives them
      // different residualOutput settings. The default branch is kIDCT10Quarter.
      switch (i) {
        case kIDCT8Full:
        case kIDCT8FullWholePicture: object = idctFactory->CreateInverseDCT8(1); break;
        case kIDCT10Full: object = idctFactory->CreateInverseDCT10(1); break;
        case kIDCT8Half: object = idctFactory->CreateInverseDCT8(2); break;
        case kIDCT10Half: object = idctFactory->CreateInverseDCT10(2); break;
        case kIDCT8Quarter: object = idctFactory->CreateInverseDCT8(4); break;
        default: object = idctFactory->CreateInverseDCT10(4); break;
      }
    }
    idct[i] = object;
    idctLayout[i] = mpeg2ibp::New<IDCTBlockLayout_t>();
    // Both results are already in the arrays when they are tested, so if just one of the pair was
    // created the destructor still finds and deletes it.
    if (idct[i] == nullptr || idctLayout[i] == nullptr) {
      valid = 0;
      return;
    }
  }

  // 7. Resamplers and the row-band descriptor.
  resamplerFactory = mpeg2ibp::New<DCTFactory>();
  if (resamplerFactory == nullptr) {
    valid = 0;
    return;
  }
  resamplerFactory->Init();
  rowInfo = mpeg2ibp::New<FormatterRowInfo_t>();
  formatter = nullptr;
  if (mpeg2ibp::AllocationAllowed()) qualityResampler = resamplerFactory->CreateResampler(1);
  if (mpeg2ibp::AllocationAllowed()) draftResampler = resamplerFactory->CreateResampler(2);
  widenWorkRaw = widenWork = widenedPictureRaw = widenedPicture = nullptr;
  widenScratch = widenScratchRaw = widenOutLines = widenOutLinesRaw = nullptr;
  // One test covers the last three objects; a refused allocation shows up here because the
  // resampler pointers start out null.
  if (rowInfo == nullptr || qualityResampler == nullptr || draftResampler == nullptr) {
    valid = 0;
    return;
  }
}

// A null udf counts as resolution 1 and field order 0. Resolution 4 is passed on as 2, other
// values unchanged.
i32 MPEG2IBPSliceDecoder::SetupIDCTParameters(const UDFInfo_t* udf) {
  const u32 resolution = udf != nullptr ? udf->Resolution : 1;
  const u32 r = resolution == 4 ? 2 : resolution;
  for (u32 i = 0; i < kIDCTCount; ++i) {
    IDCTParams_t& p = idctParams[i];
    p.resolution = r;
    p.bufferFieldOrder = udf != nullptr ? udf->BufferFieldOrder : 0;
    p.singleFieldOutput = 0;
    p.blockOutputMode = 0;
    p.inputMode = 0;
    p.blocksPerMacroblock = 8;
    p.mismatchControl = 0;
    p.zigZagInput = 0;
    p.clampInput = 1;
    // Slot 0, which SetupIDCTs picks for intra blocks, is the only one with residual output off;
    // slot 2, picked for the others, has it on.
    p.residualOutput = i == 0 ? 0 : 1;
    p.naturalOrderInput = 1;
    // The block handed over is a member, not a local, so its address stays good for the decoder's
    // lifetime. The null test covers an object whose Initialize stopped early.
    if (idct[i] != nullptr) idct[i]->SetParameters(&p);
  }
  return 0;
}

// Needs compInfo set for the picture at hand; without it twoFieldFlag keeps its old value. A
// StoredHeight of 540 with a Height of 1080 sets the flag, 1080 with 1080 clears it. The
// transforms chosen here are used by the macroblock layer until the next call.
void MPEG2IBPSliceDecoder::SetupIDCTs(const UDFInfo_t* udf) {
  // The compression type decides twoFieldFlag; take it now rather than the
  // value the previous picture left.
  if (compInfo != nullptr) twoFieldFlag = compInfo->StoredHeight * 2 == compInfo->Height ? 1 : 0;
  SetupIDCTParameters(udf);
  intraIDCT = idct[kIDCT8Full];
  intraLayout = idctLayout[kIDCT8Full];
  nonIntraIDCT = idct[kIDCT10Full];
  nonIntraLayout = idctLayout[kIDCT10Full];
  // Reduced output resolution keeps the full-resolution intra transform for
  // every picture: reconstruction stores 8x8 samples x 64, which the
  // half-resolution transform does not produce. The format phase reduces.
}

// Takes a private copy, so later changes by the caller are not seen and RedirectHeldFrame can
// alter frame pointers for this decoder alone. The planes themselves are shared, not copied. Null
// keeps the previous picture's parameters.
void MPEG2IBPSliceDecoder::CopyPictureParameters(const PictureParameters_t* params) {
  if (params != nullptr) pictureParameters = *params;
}

i32 MPEG2IBPSliceDecoder::SetNativeFlag(u32 flag) {
  if (flag > 1) return MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG;
  nativeFlag = flag;
  return 0;
}

// Chroma is taken to follow luma directly, so lumaPlaneSize must be set first. A null buffer gives
// null for both planes rather than a bare offset, so a later null test still detects the missing
// store.
u8* MPEG2IBPSliceDecoder::MakeFrameDescriptor(u8* buffer, FrameDescriptor_t* descriptor) const {
  u8* chroma = buffer != nullptr ? buffer + lumaPlaneSize : nullptr;
  if (descriptor != nullptr) {
    descriptor->luma = buffer;
    descriptor->chroma = chroma;
  }
  return chroma;
}

// Rows count from 1 and index the offset table directly. With offsets 1000 for row 3 and 1400 for
// row 4, and no separate row ends, row 3 gets rowStart at base + 1000, rowSize 400 and
// nextRowPosition 4.
i32 MPEG2IBPSliceDecoder::DecodeJobRow(const SliceJobStruct* job, u32 r) {
  if (job->sliceOffsets == nullptr || job->dataBase == nullptr) return MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
  // The row must lie in the picture and in the table; the last entry has
  // no successor and runs to the end of the data.
  if (r < 1 || r >= kSliceOffsetTableEntries) return MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
  if (r > pictureParameters.mbRows) return MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
  const u32 offset = job->sliceOffsets[r];
  // A row the scan did not find has no data: it keeps what the store holds.
  if (offset == kNoSliceOffset) return 0;
  const u8* base = job->dataBase;
  // An explicit row end wins over the next row's offset. If that next row was not found, next is
  // kNoSliceOffset and is settled below.
  u32 next = job->sliceRowEnds != nullptr       ? job->sliceRowEnds[r]
             : r + 1 < kSliceOffsetTableEntries ? job->sliceOffsets[r + 1]
                                                : kNoSliceOffset;
  if (job->dataEnd != nullptr) {
    const u64 size = static_cast<u64>(job->dataEnd - base);
    if (offset >= size) return MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
    // An unusable end falls back to the end of the data: offset 1000 in 5000 bytes gives a row of
    // 4000. Without dataEnd there is nothing to fall back on, hence the error in the other branch.
    if (next == kNoSliceOffset || next < offset || next > size) next = static_cast<u32>(size);
  } else if (next == kNoSliceOffset || next < offset) {
    return MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
  }
  rowStart = const_cast<u8*>(base + offset);
  rowSize = static_cast<i32>(next - offset);
  // This limit may lie well beyond rowSize: it bounds what may be loaded from memory, while
  // rowSize gives the length of the row.
  rowDataEnd = job->dataEnd != nullptr ? job->dataEnd : base + next;
  nextRowPosition = r + 1;
  macroblockMap = job->macroblockMap;
  return simdFlag ? DecodeRowSlicesSSE2(this) : DecodeRowSlices(this);
}

// Acts on the decoder's own copy of the parameters and lasts until they are copied again, so
// repeating it for each row changes nothing more. It must not run before this job's decode rows,
// since for a B picture they would then write into the held store.
void MPEG2IBPSliceDecoder::RedirectHeldFrame() {
  if (repeatFieldCount == 0 || heldFrameStore == nullptr) return;
  const FrameDescriptor_t held{heldFrameStore, heldFrameStore + lumaPlaneSize};
  const u32 type = pictureParameters.picture_coding_type;
  if (type == kPictureB)
    pictureParameters.currentFrame = held;
  else if (type == kPictureI || type == kPictureP)
    pictureParameters.forwardReference = held;
}

i32 MPEG2IBPSliceDecoder::ExecuteJob(JobParameter* job) {
  if (job == nullptr) return -1;
  SliceJobStruct* record = nullptr;
  job->GetJobData(&record);
  decodeJob = resampleJob = formatJob = record;
  // Rows that return 0, -12, 0 leave first at -12. A job without a record runs no rows and reports
  // 0.
  i32 first = 0;
  i32 last = 0;
  auto note = [&](i32 result) {
    last = result;
    if (result != 0 && first == 0) first = result;
  };
  if (record != nullptr) {
    const u32 firstRow = record->firstRow;
    const u32 lastRow = record->lastRow;
    if (record->decodeFlag) {
      // The test r != 0 rejects a range starting at row 0 and ends the loop if r wraps after the
      // largest u32. The try block sits inside the loop, so an exception costs one row and the
      // following rows still run.
      for (u32 r = firstRow; r <= lastRow && r != 0; ++r) {
        i32 result;
        try {
          result = DecodeJobRow(record, r);
        } catch (...) {
          result = MPEG2IBPCODEC_ERROR_FATALEXCEPTION;
        }
        note(result);
      }
    }
    // Both output phases place each row at its band offset in the raster.
    auto outputRows = [&](auto&& writeRow) {
      for (u32 r = firstRow; r <= lastRow && r != 0; ++r) {
        i32 result = 0;
        // An empty decode mask counts as success and leaves the output untouched.
        if (record->decodeMask != 0) {
          try {
            RedirectHeldFrame();
            // The offset is computed from the 1-based row, while the writer below gets the 0-based
            // row r - 1.
            const u32 offset = OutputBandOffset(threadRes, &pictureParameters, r);
            result = record->outputBuffer == nullptr ? MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER
                                                     : writeRow(record->outputBuffer + offset, r - 1);
          } catch (...) {
            result = MPEG2IBPCODEC_ERROR_FATALEXCEPTION;
          }
        }
        note(result);
      }
    };
    // Output comes after the decode loop so that it can read rows this same job has just
    // reconstructed.
    if (record->resampleFlag)
      outputRows([&](u8* dest, u32 row) { return ResampleRows(dest, row, record->decodeMask); });
    if (record->formatFlag)
      outputRows([&](u8* dest, u32 row) { return FormatRows(dest, row, record->decodeMask, record->twoBitHalfSize); });
  }
  // A failing row of any phase is the job's result, never hidden by a
  // later row that succeeded.
  const i32 result = first != 0 ? first : last;
  // Code and text are filled in before the status marks the job as done. A code without a text row
  // gives an empty string, not null.
  job->SetErrorCode(result);
  const char* text = MPEG2IBPCodecErrorTextFor(result);
  job->SetErrorText(text != nullptr ? text : "");
  job->SetStatus(kJobDone);
  return 0;
}

i32 MPEG2IBPSliceDecoder::FormatRows(u8* dest, u32 row, u16 decodeMask, u32 twoBitHalfSize) {
  // The leading :: is needed: without it the name finds this member function, whose parameters do
  // not match.
  return ::FormatRows(threadRes, &pictureParameters, formatter, rowInfo, dest, row, decodeMask, twoBitHalfSize);
}

// A band of rows widened from 1440 to the host's 1920 samples.
i32 MPEG2IBPSliceDecoder::ResampleRows(u8* dest, u32 row, u16 decodeMask) {
  return ResampleBandRows(this, dest, row, decodeMask);
}
