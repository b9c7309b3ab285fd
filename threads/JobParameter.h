#pragma once
// One job of a phase and the interface of the objects that run jobs.
#include <atomic>
#include <cstddef>

#include "platform/Types.h"

// The decoder core's job record of one band of rows. The job layer only
// carries a pointer to it (jobData) and never looks inside, so the engine
// defines it (global namespace) and the layer needs no more than this.
struct SliceJobStruct;

// Job states.
constexpr u32 kJobReady = 1;
constexpr u32 kJobTaken = 2;
constexpr u32 kJobDone = 3;

constexpr u32 kJobErrorTextSize = 256;

// A plain class, created and destroyed by the job's owner; the job lists hold
// pointers only. The fields are written by the handler on a worker thread and
// read by the owner after the run; the foreman's events order the two.
class JobParameter {
 public:
  JobParameter();
  ~JobParameter() = default;

  i32 SetJobData(void* data);
  i32 GetJobData(void** out);
  i32 GetJobData(SliceJobStruct** out);  // the engine's typed view of jobData

  // Read and write the u32 behind id; a job without an id reads 0 and
  // ignores writes.
  i32 SetId(u32 value);
  u32 GetId();

  i32 SetSpare(u32 value);
  u32 GetSpare();
  i32 SetStatus(u32 value);
  u32 GetStatus();

  // Texts are copied with a bounded copy of at most 256 bytes including the
  // terminator: a longer text is refused and leaves an empty text.
  i32 ResetErrorText();                // errorText := " "
  i32 GetErrorText(char* buffer256);   // copies errorText out
  i32 SetErrorText(const char* text);  // copies text in

  i32 GetErrorCode();
  i32 SetErrorCode(i32 value);

  u32* id;  // the u32 holding the job's id; null: no id
  // kJobReady, kJobTaken, kJobDone. Atomic because the manager's search for
  // the next ready job reads the status of jobs that workers are finishing.
  std::atomic<u32> status;
  i32 errorCode;  // the job's result, 0 for success
  char errorText[kJobErrorTextSize];
  u32 spare;      // own accessors; nothing reads it
  void* jobData;  // the owner's job record (SliceJobStruct); not owned
};

static_assert(sizeof(std::atomic<u32>) == 4);
static_assert(sizeof(JobParameter) == 288);
static_assert(offsetof(JobParameter, status) == 8);
static_assert(offsetof(JobParameter, errorText) == 16);
static_assert(offsetof(JobParameter, spare) == 272);
static_assert(offsetof(JobParameter, jobData) == 280);

// An object that runs jobs. ExecuteJob runs on a worker thread (in a shared
// run also on the caller's): it must set the job's status to kJobDone before
// it returns and must not let an exception escape. PrepareJob runs on the
// thread that hands the job out (in a shared run under the foreman's lock, so
// it must not call back into the run) before the job starts; nonzero fails
// the run. The reserved slots are not called.
class IJobHandler {
 public:
  virtual ~IJobHandler() = default;
  virtual i32 ExecuteJob(JobParameter* job) = 0;
  virtual i32 Reserved1() = 0;
  virtual i32 PrepareJob(JobParameter* job) = 0;
  virtual i32 Reserved2() = 0;
  virtual i32 Reserved3() = 0;

  u32* id = nullptr;  // the handler's id; only RemoveJobHandler reads it
};
