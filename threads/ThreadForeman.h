#pragma once
// The pool of worker threads and the runner of one job list on it. The
// owner's thread dispatches and waits while the workers run the jobs, or in a
// shared run takes jobs too. Hand-over goes through one manual-reset
// completion event per worker, set while the worker is idle.
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Types.h"
#include "threads/JobListMgr.h"
#include "threads/JobParameter.h"
#include "threads/WorkThread.h"

// The largest pool: the waits take at most 16 events.
constexpr u32 kMaxWorkerThreads = 16;

// RunJobs mode 2 passes over a finished job that its handler left not done.
constexpr u32 kRunJobsTolerant = 2;
// RunJobs mode 4, shared: the calling thread runs jobs too, at most count - 1
// workers are woken, and each of them takes the next ready job itself when
// it ends one, so a phase costs no hand-over through the caller per job and
// the caller never sleeps while jobs are left. The job manager is then
// called under the foreman's lock from every taking thread.
constexpr u32 kRunJobsShared = 4;
// RunJobs mode flag 8: another run follows soon (the next phase of the same
// picture), so the gap before it is not a gap between pictures: the workers
// of this run poll only briefly (the platform's default) before they sleep,
// as a longer poll mostly spins while the last bands end and, on a busy
// machine, takes the cores those bands need. Without it they poll through
// the usual gap before the next run when that gap is short (a caller feeding
// pictures back to back), and otherwise sleep soon.
constexpr u32 kRunJobsPhaseFollows = 8;
// A gap between runs up to this long is polled through (for twice its
// usual length); a longer one is slept through.
constexpr u32 kShortGapMicroseconds = 250;

// The foreman waits only for jobs it has started, which end within a band's
// time: its waits poll about that long before they sleep, sparing the
// wake-up on the caller's path. A worker waiting for its next job may wait
// for the host, and polls only briefly (the platform's default).
constexpr u32 kForemanPollMicroseconds = 200;

class ISyncThreadForeman {
 public:
  virtual i32 Initialize(u32 count) = 0;
  virtual i32 DestroyThreads() = 0;
  virtual i32 SetNumberOfThreads(u32 count) = 0;
  virtual u32 GetNumberOfThreads() = 0;
  virtual i32 SetJobManager(IJobMgr* manager) = 0;
  virtual i32 RunJobs(u32 mode, u32 timeoutMs) = 0;
  virtual i32 PrintErrors() = 0;
  virtual ~ISyncThreadForeman() = default;
};

// Foreman states.
constexpr u32 kForemanReady = 1;
constexpr u32 kForemanRunning = 2;

class ThreadForeman : public IThreadCallback, public ISyncThreadForeman {
 public:
  ThreadForeman() = default;
  // Destroys the workers (each waits for its thread, see WorkThread_Win) and
  // closes the events. The job manager is not touched.
  ~ThreadForeman() override;
  ThreadForeman(const ThreadForeman&) = delete;
  ThreadForeman& operator=(const ThreadForeman&) = delete;

  // IThreadCallback, on the worker threads.
  i32 ExecuteJob(JobSlot* slot) override;
  i32 JobDone(JobSlot* slot) override;

  // ISyncThreadForeman, on the owner's thread. Pool changes and SetJobManager
  // answer -1 while a run is in progress.
  i32 Initialize(u32 count) override { return SetNumberOfThreads(count); }
  i32 DestroyThreads() override;
  // 0, -1, or a worker's creation code (-2, -3). More than kMaxWorkerThreads
  // is refused (-1) with nothing changed. On failure the pool keeps the
  // workers whose thread started, all idle.
  i32 SetNumberOfThreads(u32 count) override;
  u32 GetNumberOfThreads() override { return count; }
  i32 SetJobManager(IJobMgr* manager) override;
  // Runs every ready job of the job manager; 0 when all ran and are done,
  // else -1. Returns only after every started job has ended (timeoutMs 0) or
  // the time limit has passed again while draining. Mode 0, kRunJobsTolerant,
  // or kRunJobsShared (alone or with kRunJobsTolerant); any of them with
  // kRunJobsPhaseFollows.
  i32 RunJobs(u32 mode, u32 timeoutMs) override;
  // The error report, on standard output.
  i32 PrintErrors() override;

  i32 SetThreadsPriority(u32 priority);
  i32 ResizeWorkerArrays(u32 count);
  i32 RecreateEvents(u32 count);
  i32 WaitForEvents(platform::Handle* events, u32 number, u32 waitAll, u32 timeoutMs, u32* index);
  i32 SignalEvent(platform::Handle event);
  i32 ClearEvent(platform::Handle event);

  std::vector<WorkThread_Win*> workers;  // owned
  u32 state = kForemanReady;
  std::vector<JobSlot*> slots;  // owned, one per worker
  u32 count = 0;                // workers in the pool
  std::vector<u32> indices;
  IJobMgr* jobManager = nullptr;                   // not owned
  std::vector<platform::Handle> completionEvents;  // owned; set: worker idle

 private:
  bool WorkerIdle(u32 i);
  u32 DrainStarted(u32 waitMs);
  void DeleteWorker(u32 i);
  void TrimWorkers(u32 n);  // deletes workers and slots from n on
  void TrimTo(u32 n);       // ... and closes their events
  void SetAllIdle();
  bool AnyWorkerBusy();
  void Shrink(u32 n);
  // The shared run: hand-out, then the caller's own share of the jobs.
  void RunShared(u32 mode);
  // Under shareLock_: closes the pair `slot` ran and gives it the next one;
  // false when the thread is to take no more (none ready, the run failed or
  // is no longer `run`).
  bool TakeNext(JobSlot* slot, u32 run);

  // Per worker: its slot holds a job of an earlier run that had not ended
  // when that run returned (only after a time limit passed).
  bool stale_[kMaxWorkerThreads] = {};
  // Pairs a tolerant run passed over; given back to the manager when the
  // run ends.
  std::vector<JobSlot> passedOver_;

  // The shared run. A worker reads its run number once it is started; a
  // worker left over from an earlier run finds another number and takes
  // nothing more.
  std::mutex shareLock_;
  u32 shareRun_ = 0;   // the open shared run; 0: none
  u32 shareMode_ = 0;  // its mode
  bool shareFailed_ = false;
  bool shareReport_ = false;
  bool shareUnpaired_ = false;
  bool shareListDone_ = false;  // a taker found no ready job left
  u32 runCounter_ = 0;
  std::atomic<u32> workerRun_[kMaxWorkerThreads] = {};  // per worker: the run it was started in
  JobSlot callerSlot_{};

  // The gap from the end of a run not followed by another to the next run,
  // smoothed: it sets how long the workers of such a run poll.
  u32 IdlePollAfter(u32 mode);
  std::chrono::steady_clock::time_point lastRunEnd_{};
  bool lastRunFollowed_ = true;  // no gap to measure before the first run
  u32 gapUs_ = 0xFFFFFFFFu;      // none measured yet
};
