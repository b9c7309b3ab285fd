/*
 * Holds one job's state, result and data pointer behind accessors that take no lock; the setters
 * return 0 even when an id write is ignored or a text refused.
 */
#include "threads/JobParameter.h"

#include <cstring>

namespace {
// Bounded copy of at most kJobErrorTextSize bytes including the terminator;
// a text that does not fit is refused and leaves an empty text.
void CopyText(char* dst, const char* src) {
  if (!src) {
    dst[0] = '\0';
    return;
  }
  // The scan stops at 256 bytes: 255 characters give n = 255 and copy 256 bytes with the
  // terminator, while 256 or more give n = 256 and are refused.
  const std::size_t n = strnlen(src, kJobErrorTextSize);
  if (n >= kJobErrorTextSize) {
    dst[0] = '\0';
    return;
  }
  std::memcpy(dst, src, n + 1);
}
}  // namespace

JobParameter::JobParameter() : id(nullptr), status(kJobReady), errorCode(0), errorText{}, spare(0), jobData(nullptr) {}

i32 JobParameter::SetJobData(void* data) {
  jobData = data;
  return 0;
}

i32 JobParameter::GetJobData(void** out) {
  if (out) *out = jobData;
  return 0;
}

i32 JobParameter::GetJobData(SliceJobStruct** out) {
  // The cast is unchecked, so the stored pointer must have come from a SliceJobStruct.
  if (out) *out = static_cast<SliceJobStruct*>(jobData);
  return 0;
}

i32 JobParameter::SetId(u32 value) {
  if (id) *id = value;
  return 0;
}

u32 JobParameter::GetId() { return id ? *id : 0; }

i32 JobParameter::SetSpare(u32 value) {
  spare = value;
  return 0;
}

u32 JobParameter::GetSpare() { return spare; }

i32 JobParameter::SetStatus(u32 value) {
  // Relaxed order makes only the status itself atomic; seeing kJobDone does not by itself make the
  // job's other writes visible.
  status.store(value, std::memory_order_relaxed);
  return 0;
}

u32 JobParameter::GetStatus() { return status.load(std::memory_order_relaxed); }

i32 JobParameter::ResetErrorText() {
  CopyText(errorText, " ");
  return 0;
}

i32 JobParameter::GetErrorText(char* buffer256) {
  if (buffer256) CopyText(buffer256, errorText);
  return 0;
}

i32 JobParameter::SetErrorText(const char* text) {
  CopyText(errorText, text);
  return 0;
}

i32 JobParameter::GetErrorCode() { return errorCode; }

i32 JobParameter::SetErrorCode(i32 value) {
  errorCode = value;
  return 0;
}
