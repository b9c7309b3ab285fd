#pragma once
// The jobs of one phase and the handlers that can run them. The manager
// pairs the next ready job with an idle handler and takes the handler back
// when the job is done; it never runs anything and never waits. It takes no
// lock: the foreman calls it from one thread at a time (the owner's, or in a
// shared run any taking thread under the foreman's lock).
#include <vector>

#include "platform/Types.h"
#include "threads/JobParameter.h"

// Manager conditions; they index JobListMgrStatusText.
constexpr u32 kJobListNoHandler = 0;
constexpr u32 kJobListNoReadyJob = 1;

// GetNextJob answers.
constexpr i32 kNextJobPaired = 0;         // a pair, or (null outputs) no handler registered
constexpr i32 kNextJobNoneReady = 1;      // empty list or no ready job left
constexpr i32 kNextJobNoIdleHandler = 2;  // a ready job is left, but every handler is busy

constexpr u32 kJobListStatusTextRow = 60;
extern const char JobListMgrStatusText[2][kJobListStatusTextRow];

class IJobMgr {
 public:
  virtual ~IJobMgr() = default;
  virtual i32 Reserved1() = 0;
  virtual i32 AddJobParameters(JobParameter** jobs, u32 count) = 0;
  virtual i32 AddJobHandlers(IJobHandler** handlers, u32 count) = 0;
  virtual i32 Reserved2() = 0;
  virtual i32 Reserved3() = 0;
  virtual i32 Reserved4() = 0;
  virtual i32 RemoveJobParameter(u32 id) = 0;
  virtual i32 RemoveJobHandler(u32 id) = 0;
  virtual i32 ClearJobParameters() = 0;
  virtual i32 ClearJobHandlers() = 0;
  virtual i32 ClearAll() = 0;
  virtual i32 ResetJobs() = 0;
  virtual i32 GetNextJob(JobParameter** job, IJobHandler** handler) = 0;
  virtual i32 JobFinished(JobParameter* job, IJobHandler* handler) = 0;
  virtual void SetStatus(u32 status) = 0;
  virtual i32 GetStatusText(char* buffer256) = 0;
};

class JobListMgr : public IJobMgr {
 public:
  JobListMgr() = default;
  ~JobListMgr() override = default;

  i32 Reserved1() override { return 0; }
  i32 AddJobParameters(JobParameter** jobs, u32 count) override;
  i32 AddJobHandlers(IJobHandler** handlers, u32 count) override;
  i32 Reserved2() override { return 0; }
  i32 Reserved3() override { return 0; }
  i32 Reserved4() override { return 0; }
  i32 RemoveJobParameter(u32 id) override;
  i32 RemoveJobHandler(u32 id) override;
  i32 ClearJobParameters() override;
  i32 ClearJobHandlers() override;
  i32 ClearAll() override;
  // Every job back to ready with error code 0 (texts kept); every registered
  // handler idle, in registration order. A pair handed out and never
  // finished (its worker was given up by a timed run) is still running: its
  // job stays taken and its handler busy until the job is done, so neither
  // is handed to a second thread.
  i32 ResetJobs() override;
  // Pairs the first ready job with the front idle handler (kNextJobPaired).
  // Without a pair both outputs are null: kNextJobNoneReady (status 1) when
  // no job is ready; kNextJobPaired (status 0) when no handler is registered;
  // kNextJobNoIdleHandler (status 0) when every handler is busy, the job
  // staying ready, or when no job is ready but one is still held from an
  // earlier run (the run cannot complete the list).
  i32 GetNextJob(JobParameter** job, IJobHandler** handler) override;
  // Moves the handler from busy to the back of idle; not busy: no change.
  i32 JobFinished(JobParameter* job, IJobHandler* handler) override;
  void SetStatus(u32 status) override;
  i32 GetStatusText(char* buffer256) override;

  std::vector<JobParameter*> jobs;
  std::vector<IJobHandler*> handlers;
  std::vector<IJobHandler*> idle;  // the front is handed out next
  std::vector<IJobHandler*> busy;
  // Pairs handed out and not finished; `earlier` marks those that a
  // ResetJobs found still running.
  struct Held {
    JobParameter* job;
    IJobHandler* handler;
    bool earlier;
  };
  std::vector<Held> held;
  u32 status = kJobListNoHandler;
};
