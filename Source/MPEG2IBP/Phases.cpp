// The three phases of a picture on the worker threads: per-thread records,
// the hand-over to the slice decoders, and one run per phase of a job per
// thread, each job a band of consecutive macroblock rows.
#include "Source/MPEG2IBP/Phases.h"

#include "Source/MPEG2IBP/Concealment.h"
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

// The job records of one phase: a band per job, the rows split by
// `rowTable`; the phase's list is made ready for a run. *jobsOut: the jobs.
i32 MPEG2IBPCodec::PreparePhase(int p, u32* rowTable, u32 rows, const u8* dataBase, u8* output, u16 decodeMask,
                                u32 twoBitHalf, u32* jobsOut) {
  PhaseBlock_t& phase = phases[p];
  *jobsOut = 0;
  if (phase.jobList == nullptr || phase.jobs == nullptr || phase.jobParameters == nullptr || rowTable == nullptr ||
      foreman == nullptr)
    return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  u32 jobs = phase.jobCount < 0 ? 0 : static_cast<u32>(phase.jobCount);
  if (jobs > kMaxJobsPerPhase) jobs = kMaxJobsPerPhase;
  SplitBands(rows, rowTable, jobs, phase.decoderCount < 1 ? 1u : static_cast<u32>(phase.decoderCount));
  if (p == kDecodePhase) macroblockMap.Begin(params.mbColumns, params.mbRows);

  u32 next = 1;
  for (u32 i = 0; i < jobs; ++i) {
    SliceJobStruct* job = phase.jobs[i];
    if (job == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    job->dataBase = p == kDecodePhase ? dataBase : nullptr;
    job->sliceOffsets = p == kDecodePhase ? SliceOffsetTable : nullptr;
    job->dataEnd = p == kDecodePhase && dataBase != nullptr ? dataBase + pictureDataSize : nullptr;
    job->sliceRowEnds = p == kDecodePhase ? SliceRowEnd : nullptr;
    job->macroblockMap = p == kDecodePhase ? &macroblockMap : nullptr;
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
  *jobsOut = jobs;
  return 0;
}

// The lowest-numbered job's non-zero code, else the run's own result.
i32 MPEG2IBPCodec::PhaseResult(int p, u32 jobs, i32 run) const {
  const PhaseBlock_t& phase = phases[p];
  for (u32 i = 0; i < jobs; ++i) {
    JobParameter* job = phase.jobParameters[i];
    if (job != nullptr && job->GetErrorCode() != 0) return job->GetErrorCode();
  }
  return run;
}

// One phase, then the foreman's run (its own result in *run).
i32 MPEG2IBPCodec::RunPhase(int p, u32* rowTable, u32 rows, const u8* dataBase, u8* output, u16 decodeMask,
                            u32 twoBitHalf, i32* run) {
  u32 jobs = 0;
  i32 r = PreparePhase(p, rowTable, rows, dataBase, output, decodeMask, twoBitHalf, &jobs);
  if (run != nullptr) *run = -1;
  if (r != 0) return r;
  r = foreman->SetJobManager(phases[p].jobList);
  // The calling thread takes bands too, and each worker the next band
  // itself, instead of the caller waking a worker per band.
  // Only the last phase of a picture tells the foreman of the gap to the
  // next picture; between the phases the workers sleep soon.
  const u32 mode = p == kFormatPhase ? kRunJobsShared : kRunJobsShared | kRunJobsPhaseFollows;
  if (r == 0) r = foreman->RunJobs(mode, 0);
  if (run != nullptr) *run = r;
  return PhaseResult(p, jobs, r);
}

// A lost macroblock of a P or B picture comes from the forward reference
// (a B picture's from the backward one when no forward picture is held);
// an I picture's from the anchor before it where the stream carries
// concealment vectors or the scene held still, else from its own
// neighbours. A second field with no such reference takes its first field.
// A store is used only when it holds a picture and is not the one being
// decoded.
u32 MPEG2IBPCodec::ConcealPicture() {
  if (macroblockMap.Whole()) return 0;
  const FrameDescriptor_t& current = params.currentFrame;
  auto usable = [&](const FrameDescriptor_t& f, u8 holds) {
    return holds != 0 && f.luma != nullptr && f.chroma != nullptr && f.luma != current.luma;
  };
  const FrameDescriptor_t* from = nullptr;
  if (usable(params.forwardReference, forwardHoldsPicture))
    from = &params.forwardReference;
  else if (params.picture_coding_type == kPictureB && usable(params.backwardReference, backwardHoldsPicture))
    from = &params.backwardReference;
  const bool intra = params.picture_coding_type == kPictureI || params.picture_coding_type == kPictureD;
  if (from != nullptr && intra && params.concealment_motion_vectors == 0 &&
      !ReferenceMatches(params, lumaPlaneSize, macroblockMap, *from))
    from = nullptr;
  const ConcealFrom how = from != nullptr                  ? ConcealFrom::kReference
                          : params.secondFieldPending == 1 ? ConcealFrom::kOtherField
                                                           : ConcealFrom::kNeighbours;
  const u32 n = ConcealMacroblocks(params, lumaPlaneSize, macroblockMap, from != nullptr ? *from : current, how);
  concealedMacroblocks += n;
  return n;
}

u32 MPEG2IBPCodec::ConcealMissingField(u8* store, u32 firstStructure) {
  if (store == nullptr || (firstStructure != kTopField && firstStructure != kBottomField)) return 0;
  PictureParameters_t field = params;
  field.picture_structure = firstStructure == kTopField ? kBottomField : kTopField;
  field.mbRows = (field.vertical_size + 31) >> 5;
  SetFrameDescriptor(store, &field.currentFrame);
  macroblockMap.Begin(field.mbColumns, field.mbRows);
  const u32 n = ConcealMacroblocks(field, lumaPlaneSize, macroblockMap, field.currentFrame, ConcealFrom::kOtherField);
  concealedMacroblocks += n;
  return n;
}

// Once the decode phase has run every row, what it left undecoded is
// concealed: the picture is whole, and a picture that lost only whole rows
// is still answered as damaged.
i32 MPEG2IBPCodec::FinishDecode(i32 result, bool ran) {
  pictureWhole = ran ? 1 : 0;
  if (!ran) return result;
  const u32 concealed = ConcealPicture();
  return result == 0 && concealed != 0 ? MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET : result;
}

namespace {

// The jobs of two phases as one list: the first phase's while it has any
// ready, then the second's. Each phase keeps its own handlers, so a pair
// of either is handed back to the list it came from.
class TwoPhaseJobs : public IJobMgr {
 public:
  TwoPhaseJobs(IJobMgr* first, IJobMgr* second) : first_(first), second_(second) {}
  i32 Reserved1() override { return 0; }
  i32 AddJobParameters(JobParameter**, u32) override { return -1; }
  i32 AddJobHandlers(IJobHandler**, u32) override { return -1; }
  i32 Reserved2() override { return 0; }
  i32 Reserved3() override { return 0; }
  i32 Reserved4() override { return 0; }
  i32 RemoveJobParameter(u32) override { return -1; }
  i32 RemoveJobHandler(u32) override { return -1; }
  i32 ClearJobParameters() override { return -1; }
  i32 ClearJobHandlers() override { return -1; }
  i32 ClearAll() override { return -1; }
  i32 ResetJobs() override {
    first_->ResetJobs();
    return second_->ResetJobs();
  }
  i32 GetNextJob(JobParameter** job, IJobHandler** handler) override {
    const i32 a = first_->GetNextJob(job, handler);
    if (a == kNextJobPaired) return a;
    const i32 b = second_->GetNextJob(job, handler);
    return b == kNextJobNoneReady ? a : b;
  }
  // A list passes over a handler it did not hand out.
  i32 JobFinished(JobParameter* job, IJobHandler* handler) override {
    first_->JobFinished(job, handler);
    return second_->JobFinished(job, handler);
  }
  void SetStatus(u32 status) override {
    first_->SetStatus(status);
    second_->SetStatus(status);
  }
  i32 GetStatusText(char* buffer256) override { return first_->GetStatusText(buffer256); }

 private:
  IJobMgr* first_;
  IJobMgr* second_;
};

}  // namespace

i32 MPEG2IBPCodec::DecodeWithOutputFormat(u16 decodeMask, u8* output, i32* decodeResult) {
  *decodeResult = 0;
  u32 decodeJobs = 0, formatJobs = 0;
  i32 r =
      PreparePhase(kDecodePhase, decodeRows, DecodeRowCount(), reader.dataStart, nullptr, decodeMask, 0, &decodeJobs);
  if (r != 0) {
    *decodeResult = r;
    return DoOutputFormat(output, decodeMask, twoBitAreaHalf);
  }
  r = PreparePhase(kFormatPhase, formatRows, macroblockRows, nullptr, output, decodeMask, twoBitAreaHalf, &formatJobs);
  if (r != 0) {
    *decodeResult = DoDecode(decodeMask);
    return r;
  }
  TwoPhaseJobs both(phases[kDecodePhase].jobList, phases[kFormatPhase].jobList);
  r = foreman->SetJobManager(&both);
  if (r == 0) r = foreman->RunJobs(kRunJobsShared, 0);
  // The foreman holds no pointer to the list past its run.
  foreman->SetJobManager(nullptr);
  // A run failing on the output's side (a refused band, a timeout) leaves a
  // decode whose every job ended: that decode did not fail.
  bool decoded = true;
  for (u32 i = 0; i < decodeJobs; ++i) {
    JobParameter* job = phases[kDecodePhase].jobParameters[i];
    if (job != nullptr && job->GetStatus() != kJobDone) decoded = false;
  }
  *decodeResult = FinishDecode(PhaseResult(kDecodePhase, decodeJobs, decoded ? 0 : r), decoded);
  // A run that failed as a whole says nothing of the output's bands: they
  // are written again on their own, as after a separate decode.
  if (r != 0) return DoOutputFormat(output, decodeMask, twoBitAreaHalf);
  return PhaseResult(kFormatPhase, formatJobs, 0);
}

i32 MPEG2IBPCodec::DoDecode(u16 decodeMask) {
  i32 run = -1;
  const i32 r = RunPhase(kDecodePhase, decodeRows, DecodeRowCount(), reader.dataStart, nullptr, decodeMask, 0, &run);
  return FinishDecode(r, run == 0);
}

// The band work of the widening phase belongs to the slice decoders; the
// phase itself only runs their jobs over the frame's rows.
i32 MPEG2IBPCodec::DoResample(u8* output, u16 decodeMask) {
  return RunPhase(kResamplePhase, resampleRows, macroblockRows, nullptr, output, decodeMask, 0);
}

i32 MPEG2IBPCodec::DoOutputFormat(u8* output, u16 decodeMask, u32 /*twoBitHalf: taken from the core*/) {
  return RunPhase(kFormatPhase, formatRows, macroblockRows, nullptr, output, decodeMask, twoBitAreaHalf);
}
