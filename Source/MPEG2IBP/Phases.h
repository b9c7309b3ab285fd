#pragma once
// What the phases hand to each slice decoder between pictures: the
// per-thread record's values, the picture parameters and the inverse-DCT
// choice. Written on the calling thread while no job runs.
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "Source/MPEG2IBP/ThreadResStruct.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "platform/FormatRecords.h"

namespace engine_link {

// Each member is copied when the slice decoder has it; a decoder that keeps
// fewer copies reads the rest through its threadRes record.
#define ENGINE_LINK_COPY(member, value) \
  if constexpr (requires { d->member = value; }) d->member = value

template <class Decoder>
void DistributeToSliceDecoder(Decoder* d, ThreadResStruct* r) {
  ENGINE_LINK_COPY(threadRes, r);
  ENGINE_LINK_COPY(compInfo, r->compInfo);
  ENGINE_LINK_COPY(udfInfo, r->udfInfo);
  ENGINE_LINK_COPY(lumaPlaneSize, r->lumaPlaneSize);
  ENGINE_LINK_COPY(frameMbRows, r->frameMbRows);
  ENGINE_LINK_COPY(progressiveSequence, r->progressiveSequence);
  ENGINE_LINK_COPY(progressiveFrame, r->progressiveFrame);
  ENGINE_LINK_COPY(rowBytes, r->rowBytes);
  ENGINE_LINK_COPY(fieldGap, r->fieldGap);
  ENGINE_LINK_COPY(nativeFlag, r->nativeFlag);
  ENGINE_LINK_COPY(repeatFieldCount, r->repeatFieldCount);
  ENGINE_LINK_COPY(heldFrameStore, r->heldFrameStore);
  ENGINE_LINK_COPY(twoFieldFlag, r->twoFieldFlag);
  ENGINE_LINK_COPY(widenWorkRaw, r->widenWorkRaw);
  ENGINE_LINK_COPY(widenWork, r->widenWork);
  ENGINE_LINK_COPY(widenedPictureRaw, r->widenedPictureRaw);
  ENGINE_LINK_COPY(widenedPicture, r->widenedPicture);
  ENGINE_LINK_COPY(widenScratch, r->widenScratch);
  ENGINE_LINK_COPY(widenScratchRaw, r->widenScratchRaw);
  ENGINE_LINK_COPY(widenOutLines, r->widenOutLines);
  ENGINE_LINK_COPY(widenOutLinesRaw, r->widenOutLinesRaw);
  ENGINE_LINK_COPY(formatterInfo, r->formatterInfo);
  ENGINE_LINK_COPY(pictureParameters, r->pictureParameters);
  if constexpr (requires { d->resampleBand = *r->bandTemplate; }) {
    if (r->bandTemplate != nullptr) d->resampleBand = *r->bandTemplate;
  }
  ENGINE_LINK_COPY(formatter, r->formatter);
  if (r->formatter != nullptr) {
    if constexpr (requires { r->formatter->Init(&d->formatterInfo); })
      r->formatter->Init(&d->formatterInfo);
    else
      r->formatter->Init(&r->formatterInfo);
  }
}

#undef ENGINE_LINK_COPY

template <class Decoder>
void SetupIDCTs(Decoder* d, const UDFInfo_t* udf) {
  if constexpr (requires { d->SetupIDCTs(udf); }) {
    if (d != nullptr) d->SetupIDCTs(udf);
  }
}

}  // namespace engine_link
