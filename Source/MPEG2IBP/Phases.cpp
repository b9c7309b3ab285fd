// The three phases of a picture on the worker threads: per-thread records,
// the hand-over to the slice decoders, and one run per phase of a job per
// thread, each job a band of consecutive macroblock rows.
#include "Source/MPEG2IBP/Phases.h"

#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/StreamDecoder.h"
#include "threads/JobListMgr.h"
#include "threads/JobParameter.h"
#include "threads/ThreadForeman.h"

namespace {

constexpr int kDecodePhase = 0;
constexpr int kResamplePhase = 1;
constexpr int kFormatPhase = 2;
constexpr u32 kMaxJobsPerPhase = 64;  // entries the row tables keep

}  // namespace

i32 MPEG2IBPCodec::InitializeThreadResStruct() {
  if (threadRecords == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  // The record array has threadsInUse entries whatever was last requested.
  const i32 count = requestedThreads < threadsInUse ? requestedThreads : threadsInUse;
  for (i32 i = 0; i < count; ++i) {
    ThreadResStruct* r = threadRecords[i];
    if (r == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    r->udfInfo = outputFormat;
    r->compInfo = compression;
    r->formatter = outputFormatter;
    r->frameMbRows = macroblockRows;
    r->lumaPlaneSize = lumaPlaneSize;
    r->progressiveSequence = static_cast<u16>(header.progressive_sequence);
    r->progressiveFrame = static_cast<u16>(header.progressive_frame);
    r->rowBytes = rowBytes;
    r->fieldGap = interFieldGap;
    r->formatterInfo = formatterInfo;
    r->nativeFlag = nativeMode;
    r->pictureParameters = params;
    r->widenedPictureRaw = nonNativeBufferRaw;
    r->widenedPicture = nonNativeBuffer;
    // While fields are still to be repeated the output phases show the
    // held store, which then holds the picture being output.
    r->repeatFieldCount = stream.repeatFieldCount;
    r->heldFrameStore = stream.repeatStore;
    r->twoFieldFlag = twoFieldFlag;
  }
  return 0;
}

i32 MPEG2IBPCodec::DistributePictureParameters() {
  if (threadRecords == nullptr) return 0;
  const i32 records = requestedThreads < threadsInUse ? requestedThreads : threadsInUse;
  for (PhaseBlock_t& phase : phases) {
    if (phase.decoders == nullptr) continue;
    const i32 count = records < phase.decoderCount ? records : phase.decoderCount;
    for (i32 i = 0; i < count; ++i)
      if (phase.decoders[i] != nullptr && threadRecords[i] != nullptr)
        engine_link::DistributeToSliceDecoder(phase.decoders[i], threadRecords[i]);
  }
  return 0;
}

// One phase: a band per job, the rows split by `rowTable`, then the
// foreman's run. Answers the lowest-numbered job's non-zero code, else the
// run's own result.
i32 MPEG2IBPCodec::RunPhase(int p, u32* rowTable, u32 rows, const u8* dataBase, u8* output, u16 decodeMask,
                            u32 twoBitHalf) {
  PhaseBlock_t& phase = phases[p];
  if (phase.jobList == nullptr || phase.jobs == nullptr || phase.jobParameters == nullptr || rowTable == nullptr ||
      foreman == nullptr)
    return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  u32 jobs = phase.jobCount < 0 ? 0 : static_cast<u32>(phase.jobCount);
  if (jobs > kMaxJobsPerPhase) jobs = kMaxJobsPerPhase;
  SplitBands(rows, rowTable, jobs, phase.decoderCount < 1 ? 1u : static_cast<u32>(phase.decoderCount));

  u32 next = 1;
  for (u32 i = 0; i < jobs; ++i) {
    SliceJobStruct* job = phase.jobs[i];
    if (job == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    job->dataBase = p == kDecodePhase ? dataBase : nullptr;
    job->sliceOffsets = p == kDecodePhase ? SliceOffsetTable : nullptr;
    job->dataEnd = p == kDecodePhase && dataBase != nullptr ? dataBase + pictureDataSize : nullptr;
    job->firstRow = static_cast<u8>(next);
    job->rowCount = static_cast<u8>(rowTable[i]);
    job->lastRow = static_cast<u8>(next + rowTable[i] - 1);
    next += rowTable[i];
    job->outputBuffer = p == kDecodePhase ? nullptr : output;
    job->decodeFlag = p == kDecodePhase ? 1 : 0;
    job->resampleFlag = p == kResamplePhase ? 1 : 0;
    job->formatFlag = p == kFormatPhase ? 1 : 0;
    job->decodeMask = decodeMask;
    job->twoBitHalfSize = p == kFormatPhase ? twoBitHalf : 0;
  }

  phase.jobList->ResetJobs();
  i32 r = foreman->SetJobManager(phase.jobList);
  // The calling thread takes bands too, and each worker the next band
  // itself, instead of the caller waking a worker per band.
  // Only the last phase of a picture tells the foreman of the gap to the
  // next picture; between the phases the workers sleep soon.
  const u32 mode = p == kFormatPhase ? kRunJobsShared : kRunJobsShared | kRunJobsPhaseFollows;
  if (r == 0) r = foreman->RunJobs(mode, 0);
  for (u32 i = 0; i < jobs; ++i) {
    JobParameter* job = phase.jobParameters[i];
    if (job != nullptr && job->GetErrorCode() != 0) return job->GetErrorCode();
  }
  return r;
}

i32 MPEG2IBPCodec::DoDecode(u16 decodeMask) {
  const u32 rows = sliceRowCounter > 0 ? sliceRowCounter - 1u : 0u;
  return RunPhase(kDecodePhase, decodeRows, rows, reader.dataStart, nullptr, decodeMask, 0);
}

// The band work of the widening phase belongs to the slice decoders; the
// phase itself only runs their jobs over the frame's rows.
i32 MPEG2IBPCodec::DoResample(u8* output, u16 decodeMask) {
  return RunPhase(kResamplePhase, resampleRows, macroblockRows, nullptr, output, decodeMask, 0);
}

i32 MPEG2IBPCodec::DoOutputFormat(u8* output, u16 decodeMask, u32 /*twoBitHalf: taken from the core*/) {
  return RunPhase(kFormatPhase, formatRows, macroblockRows, nullptr, output, decodeMask, twoBitAreaHalf);
}
