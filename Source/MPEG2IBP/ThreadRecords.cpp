#include "Source/MPEG2IBP/ThreadRecords.h"

#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"  // ResampleBand_t

namespace thread_records {
namespace {

// An allocation with its aligned view, made only when it does not exist. The
// sizes include the 15 bytes the view may skip.
bool Ensure(u8*& raw, u8*& view, u32 bytes) {
  if (raw == nullptr) raw = mpeg2ibp::AllocateBytes(bytes);
  view = mpeg2ibp::Align16(raw);
  return raw != nullptr;
}

void Release(u8*& raw, u8*& view) {
  mpeg2ibp::FreeBytes(raw);
  raw = view = nullptr;
}

}  // namespace

bool AddWideningBuffers(ThreadResStruct* r) {
  if (r == nullptr || r->bandTemplate == nullptr) return false;
  ResampleBand_t& band = *r->bandTemplate;
  // Each step runs even after a failure, so the record's state is the same
  // whichever allocation failed.
  bool ok = Ensure(r->widenWorkRaw, r->widenWork, kWidenWorkBytes);
  ok = Ensure(r->widenOutLinesRaw, r->widenOutLines, kWidenOutLinesBytes) && ok;
  ok = Ensure(r->widenScratchRaw, r->widenScratch, kWidenScratchBytes) && ok;
  ok = Ensure(band.lumaLineRaw, band.lumaLine, kBandLumaLineBytes) && ok;
  ok = Ensure(band.chromaLineARaw, band.chromaLineA, kBandChromaLineBytes) && ok;
  ok = Ensure(band.chromaLineBRaw, band.chromaLineB, kBandChromaLineBytes) && ok;
  return ok;
}

void DeleteRecord(ThreadResStruct* r) {
  if (r == nullptr) return;
  Release(r->widenWorkRaw, r->widenWork);
  Release(r->widenOutLinesRaw, r->widenOutLines);
  Release(r->widenScratchRaw, r->widenScratch);
  if (ResampleBand_t* band = r->bandTemplate) {
    Release(band->lumaLineRaw, band->lumaLine);
    Release(band->chromaLineARaw, band->chromaLineA);
    Release(band->chromaLineBRaw, band->chromaLineB);
    delete band;
  }
  delete r;
}

}  // namespace thread_records
