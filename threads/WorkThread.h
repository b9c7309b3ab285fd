#pragma once
// Worker threads: one operating-system thread each, sleeping until it is
// handed a job, running it through a callback, reporting it done and
// sleeping again until told to end. A worker knows nothing of job lists; it
// carries the foreman's hand-over record and passes it back.
#include <atomic>

#include "platform/Kernel.h"
#include "platform/Types.h"

class JobParameter;
class IJobHandler;

// The hand-over record between the foreman and one worker.
struct JobSlot {
  JobParameter* job;                 // the job of this run; null when none
  IJobHandler* handler;              // the handler paired with it
  platform::Handle completionEvent;  // the foreman's event of this worker
  u32 index;                         // the worker's index
};
static_assert(sizeof(JobSlot) == 32);

// What a worker calls back, on its own thread.
class IThreadCallback {
 public:
  virtual ~IThreadCallback() = default;
  virtual i32 ExecuteJob(JobSlot* slot) = 0;
  virtual i32 JobDone(JobSlot* slot) = 0;  // right after ExecuteJob
};

// Worker states.
constexpr u32 kWorkerNoThread = 0;
constexpr u32 kWorkerIdle = 1;
constexpr u32 kWorkerBusy = 2;

// Worker status codes; minus the code indexes WorkThreadStatusText.
constexpr i32 kWorkerOk = 0;
constexpr i32 kWorkerErrorMemory = -1;
constexpr i32 kWorkerErrorCreateEvent = -2;
constexpr i32 kWorkerErrorCreateThread = -3;
constexpr i32 kWorkerErrorNotFreeToCreate = -4;
constexpr i32 kWorkerErrorNotFreeToDelete = -5;
constexpr i32 kWorkerErrorNotFreeToStart = -6;
constexpr i32 kWorkerErrorPriority = -8;  // answered only, never stored

constexpr u32 kWorkerStatusTextRow = 60;
extern const char WorkThreadStatusText[7][kWorkerStatusTextRow];

// How long DestroyThread and the destructor wait for the thread to end
// before they give it up.
constexpr u32 kWorkerExitWaitMs = 20000;

class ICodecWorkThread {
 public:
  virtual ~ICodecWorkThread() = default;
  virtual i32 CreateThread(u32 index) = 0;
  virtual i32 DestroyThread() = 0;
  virtual i32 SetCallback(IThreadCallback* callback) = 0;
  virtual i32 StartJob(JobSlot* slot) = 0;
  virtual i32 Reserved1() = 0;
  virtual u32 GetState() = 0;
  virtual i32 Reserved2() = 0;
  virtual const char* GetStatusText() = 0;
  virtual i32 SetPriority(i32 priority) = 0;
};

// State and status reporting, independent of the platform.
class WorkThread : public ICodecWorkThread {
 public:
  ~WorkThread() override = default;
  i32 Reserved1() override { return 0; }
  u32 GetState() override { return state.load(std::memory_order_acquire); }
  i32 Reserved2() override { return 3; }
  const char* GetStatusText() override;
  i32 SetPriority(i32) override { return 0; }

  // Written by the owner, and set back to idle by the worker's own thread
  // before it reports a job done; atomic so that either side may look.
  std::atomic<u32> state{kWorkerNoThread};
  i32 status = kWorkerOk;  // last error of the worker; written by the owner only
};

// Shared between a worker object and its thread; see WorkThread.cpp.
struct WorkerLink;

class WorkThread_Win : public WorkThread {
 public:
  WorkThread_Win() = default;
  // Stops the thread like DestroyThread (whatever the state), without
  // changing the state.
  ~WorkThread_Win() override;
  WorkThread_Win(const WorkThread_Win&) = delete;
  WorkThread_Win& operator=(const WorkThread_Win&) = delete;

  i32 CreateThread(u32 index) override;
  // Asks the thread to end and waits up to exitWaitMs; a thread that does not
  // end in time is given up (never killed): it finishes its job on its own and
  // then ends without touching this object, its callback or its slot again.
  i32 DestroyThread() override;
  i32 SetCallback(IThreadCallback* callback) override;
  i32 StartJob(JobSlot* slot) override;
  i32 SetPriority(i32 priority) override;

  IThreadCallback* callback = nullptr;    // not owned
  JobSlot* jobSlot = nullptr;             // not owned
  platform::Handle startEvent = nullptr;  // auto-reset; wakes the thread
  platform::Handle exitEvent = nullptr;   // auto-reset; ends the thread
  platform::Handle thirdEvent = nullptr;  // auto-reset; never set or waited on
  i32 lastResult = 0;                     // callback's ExecuteJob answer for the last job
  platform::Handle thread = nullptr;
  u32 index = 0;
  u32 exitWaitMs = kWorkerExitWaitMs;  // tests lower it
  WorkerLink* link = nullptr;          // while a thread exists
  // How long the thread polls for its next job, once idle, before it sleeps:
  // set by the owner while the worker is idle (before StartJob), read by the
  // thread when it ends a job.
  std::atomic<u32> idlePollUs{platform::kDefaultPollMicroseconds};

 private:
  void StopThread(const char* operation);
};
