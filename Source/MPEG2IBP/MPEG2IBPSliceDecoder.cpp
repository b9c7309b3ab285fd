#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"

i32 MPEG2IBPSliceDecoder::ExecuteJob(JobParameter* job) {
  const i32 code = MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED;
  if (job != nullptr) {
    job->SetErrorCode(code);
    job->SetErrorText(MPEG2IBPCodecErrorTextFor(code));
    job->SetStatus(kJobDone);
  }
  return code;
}
