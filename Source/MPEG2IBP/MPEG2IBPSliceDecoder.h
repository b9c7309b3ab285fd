#pragma once
// The engine's unit of parallel work: decodes, widens or formats one band of
// macroblock rows. Only the parts the core's configuration builds on exist
// so far; running a job answers MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED.
#include "platform/FormatRecords.h"
#include "platform/Types.h"
#include "threads/JobParameter.h"

class MPEG2IBPSliceDecoder : public IJobHandler {
 public:
  MPEG2IBPSliceDecoder() = default;
  ~MPEG2IBPSliceDecoder() override = default;
  MPEG2IBPSliceDecoder(const MPEG2IBPSliceDecoder&) = delete;
  MPEG2IBPSliceDecoder& operator=(const MPEG2IBPSliceDecoder&) = delete;

  i32 ExecuteJob(JobParameter* job) override;
  i32 Reserved1() override { return 0; }
  i32 PrepareJob(JobParameter*) override { return 0; }
  i32 Reserved2() override { return 0; }
  i32 Reserved3() override { return 0; }

  u8 valid = 1;
  const UDFInfo_t* udfInfo = nullptr;
  const CompInfo_t* compInfo = nullptr;
  u8 twoFieldFlag = 0;
  u32 simdFlag = 0;
  u32 nativeFlag = 1;
};
