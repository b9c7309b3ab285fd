#include "threads/ThreadForeman.h"

#include <algorithm>
#include <cstdio>
#include <new>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

using platform::Handle;

ThreadForeman::~ThreadForeman() {
  // Every entry, counted or not: a failed resize may leave objects past count.
  for (WorkThread_Win* w : workers) delete w;  // each ends its thread first
  for (JobSlot* s : slots) delete s;
  for (Handle e : completionEvents)
    if (e) platform::CloseHandle(e);
}

i32 ThreadForeman::ExecuteJob(JobSlot* slot) {
  if (slot && slot->handler) slot->handler->ExecuteJob(slot->job);
  return 0;
}

bool ThreadForeman::TakeNext(JobSlot* slot, u32 run) {
  std::lock_guard<std::mutex> hold(shareLock_);
  if (run != shareRun_) return false;
  if (slot->job) {
    if (slot->job->GetStatus() == kJobDone) {
      jobManager->JobFinished(slot->job, slot->handler);
    } else if ((shareMode_ & kRunJobsTolerant) == 0) {
      shareFailed_ = true;  // the pair stays in the slot: the drain sees it not done
      return false;
    } else {
      passedOver_.push_back(*slot);
    }
    slot->job = nullptr;
    slot->handler = nullptr;
  }
  if (shareFailed_) return false;
  JobParameter* job = nullptr;
  IJobHandler* handler = nullptr;
  const i32 next = jobManager->GetNextJob(&job, &handler);
  if (next == kNextJobNoneReady) {
    shareListDone_ = true;  // no job is ready again in this run
    return false;
  }
  // Every handler busy: the threads that hold one take the rest (the run
  // fails if none of them is left to).
  if (next == kNextJobNoIdleHandler) return false;
  if (next != kNextJobPaired || !job || !handler) {
    shareUnpaired_ = true;
    return false;
  }
  slot->job = job;
  slot->handler = handler;
  if (handler->PrepareJob(job) != 0) {
    shareFailed_ = shareReport_ = true;
    return false;
  }
  return true;
}

void ThreadForeman::RunShared(u32 mode) {
  u32 run;
  {
    std::lock_guard<std::mutex> hold(shareLock_);
    if (++runCounter_ == 0) ++runCounter_;
    run = shareRun_ = runCounter_;
    shareMode_ = mode;
    shareFailed_ = shareReport_ = shareUnpaired_ = shareListDone_ = false;
  }
  callerSlot_ = JobSlot{nullptr, nullptr, nullptr, kMaxWorkerThreads};
  // The caller is one of the `count` threads: at most count - 1 workers are
  // woken, each with its first job, and none when there is no job for it.
  u32 woken = 0;
  for (u32 i = 0; i < count && woken + 1 < count; ++i) {
    if (stale_[i]) continue;
    JobSlot* slot = slots[i];
    slot->completionEvent = completionEvents[i];
    slot->index = i;
    if (!TakeNext(slot, run)) break;
    workerRun_[i].store(run, std::memory_order_release);
    ClearEvent(completionEvents[i]);
    if (workers[i]->StartJob(slot) != 0) {
      SignalEvent(completionEvents[i]);  // nothing runs there
      std::lock_guard<std::mutex> hold(shareLock_);
      shareFailed_ = shareReport_ = true;
      break;
    }
    ++woken;
  }
  while (TakeNext(&callerSlot_, run)) {
    // A handler must not throw; one that does on this thread fails the run,
    // which still waits for the workers' jobs before it returns.
    try {
      callerSlot_.handler->ExecuteJob(callerSlot_.job);
    } catch (...) {
      std::lock_guard<std::mutex> hold(shareLock_);
      shareFailed_ = true;
      break;
    }
  }
}

i32 ThreadForeman::JobDone(JobSlot* slot) {
#if defined(__SSE__) || defined(__x86_64__)
  // Streaming stores of the job must be visible before the owner reads them.
  _mm_sfence();
#endif
  if (!slot) return 0;
  // In a shared run the worker is started again at once on the next ready
  // job; it reports idle only when none is left for it. (The worker calls
  // this while its object, and so the foreman, is still alive.)
  const u32 run = slot->index < kMaxWorkerThreads ? workerRun_[slot->index].load(std::memory_order_acquire) : 0;
  if (run != 0 && TakeNext(slot, run) && workers[slot->index]->StartJob(slot) == 0) return 0;
  platform::SetEvent(slot->completionEvent);
  return 0;
}

bool ThreadForeman::WorkerIdle(u32 i) {
  return platform::WaitForSingleObject(completionEvents[i], 0) == platform::kWaitObject0;
}

u32 ThreadForeman::DrainStarted(u32 timeoutMs) {
  u32 answer = platform::kWaitObject0;
  if (count > 0 && WaitForEvents(completionEvents.data(), count, 1, timeoutMs, &answer) != 0)
    return platform::kWaitFailed;
  return answer;
}

void ThreadForeman::DeleteWorker(u32 i) {
  delete workers[i];
  workers[i] = nullptr;
  delete slots[i];
  slots[i] = nullptr;
}

void ThreadForeman::TrimWorkers(u32 n) {
  for (u32 i = n; i < workers.size(); ++i) delete workers[i];
  for (u32 i = n; i < slots.size(); ++i) delete slots[i];
  if (workers.size() > n) workers.resize(n);
  if (slots.size() > n) slots.resize(n);
  if (indices.size() > n) indices.resize(n);
}

void ThreadForeman::TrimTo(u32 n) {
  TrimWorkers(n);
  for (u32 i = n; i < completionEvents.size(); ++i)
    if (completionEvents[i]) platform::CloseHandle(completionEvents[i]);
  if (completionEvents.size() > n) completionEvents.resize(n);
}

void ThreadForeman::SetAllIdle() {
  for (u32 i = 0; i < count; ++i) platform::ResetEvent(completionEvents[i]);
  for (u32 i = 0; i < count; ++i) platform::SetEvent(completionEvents[i]);
}

bool ThreadForeman::AnyWorkerBusy() {
  for (u32 i = 0; i < count; ++i)
    if (!WorkerIdle(i)) return true;
  return false;
}

void ThreadForeman::Shrink(u32 n) {
  // From the top down, so the workers still counted stay contiguous when a
  // worker refuses and the shrinking stops there.
  while (count > n) {
    if (workers[count - 1]->DestroyThread() != 0) break;
    DeleteWorker(count - 1);
    --count;
  }
}

i32 ThreadForeman::DestroyThreads() {
  if (state != kForemanReady) return -1;
  for (u32 i = 0; i < count; ++i) {
    const i32 r = workers[i]->DestroyThread();
    if (r != 0) return r;
    // The worker runs nothing any more (a thread given up never reports), so
    // a later run must not wait for it.
    platform::SetEvent(completionEvents[i]);
  }
  return 0;
}

i32 ThreadForeman::RecreateEvents(u32 n) {
  // A worker still in a job sets its old event when it ends.
  if (state != kForemanReady || n > kMaxWorkerThreads || n < count || AnyWorkerBusy()) return -1;
  // The new events are made before the old ones go, so a failure changes nothing.
  Handle fresh[kMaxWorkerThreads] = {};
  for (u32 i = 0; i < n; ++i) {
    fresh[i] = platform::CreateEvent(true, false);
    if (!fresh[i]) {
      for (u32 k = 0; k < i; ++k) platform::CloseHandle(fresh[k]);
      return -1;
    }
  }
  std::vector<Handle> next;
  try {
    next.assign(fresh, fresh + n);
  } catch (const std::bad_alloc&) {
    for (u32 k = 0; k < n; ++k) platform::CloseHandle(fresh[k]);
    return -1;
  }
  for (Handle e : completionEvents)
    if (e) platform::CloseHandle(e);
  completionEvents.swap(next);
  return 0;
}

i32 ThreadForeman::ResizeWorkerArrays(u32 n) {
  if (state != kForemanReady || n > kMaxWorkerThreads || AnyWorkerBusy()) return -1;
  Shrink(n);
  const u32 size = std::max(n, count);
  TrimWorkers(size);
  try {
    indices.resize(size);
    workers.resize(size, nullptr);
    slots.resize(size, nullptr);
  } catch (const std::bad_alloc&) {
    TrimWorkers(count);
    return -1;
  }
  // Objects only: no thread, and not counted until SetNumberOfThreads starts them.
  for (u32 i = count; i < n; ++i) {
    if (!workers[i]) workers[i] = new (std::nothrow) WorkThread_Win;
    if (!slots[i]) slots[i] = new (std::nothrow) JobSlot{};
    if (!workers[i] || !slots[i]) return -1;
  }
  return 0;
}

i32 ThreadForeman::SetNumberOfThreads(u32 n) {
  if (state != kForemanReady) return -1;
  if (n > kMaxWorkerThreads) return -1;
  // A worker still in a job of an earlier run (one whose time limit passed)
  // still writes its slot and event.
  if (AnyWorkerBusy()) return -1;

  Shrink(n);
  const u32 size = std::max(n, count);
  TrimWorkers(size);
  if (RecreateEvents(size) != 0) {
    TrimTo(count);
    return -1;
  }
  try {
    indices.resize(size);
    workers.resize(size, nullptr);
    slots.resize(size, nullptr);
  } catch (const std::bad_alloc&) {
    TrimTo(count);
    SetAllIdle();
    return -1;
  }
  for (u32 i = count; i < n; ++i) {
    if (!workers[i]) workers[i] = new (std::nothrow) WorkThread_Win;
    if (!slots[i]) slots[i] = new (std::nothrow) JobSlot{};
    if (!workers[i] || !slots[i]) {
      TrimTo(count);
      SetAllIdle();
      return -1;
    }
  }
  i32 answer = 0;
  for (u32 i = count; i < n; ++i) {
    indices[i] = i;
    const i32 r = workers[i]->CreateThread(i);
    if (r != 0) {
      // Keep the workers that started, all idle, and nothing past them.
      TrimTo(count);
      SetAllIdle();
      return r;
    }
    answer = workers[i]->SetCallback(this);
    ++count;
  }
  SetAllIdle();
  return answer;
}

i32 ThreadForeman::SetJobManager(IJobMgr* manager) {
  if (state != kForemanReady) return -1;
  jobManager = manager;
  return 0;
}

i32 ThreadForeman::RunJobs(u32 mode, u32 timeoutMs) {
  if (!jobManager) return -1;
  state = kForemanRunning;
  const u32 idlePoll = IdlePollAfter(mode);
  lastRunFollowed_ = (mode & kRunJobsPhaseFollows) != 0;
  mode &= ~kRunJobsPhaseFollows;
  for (u32 i = 0; i < count; ++i) {
    if (WorkerIdle(i)) {
      slots[i]->job = nullptr;
      slots[i]->handler = nullptr;
      workers[i]->idlePollUs.store(idlePoll, std::memory_order_relaxed);
      stale_[i] = false;
    } else {
      stale_[i] = true;
    }
  }

  bool failed = false;    // the run failed while dispatching
  bool report = false;    // ... because a handler or worker refused
  bool unpaired = false;  // a ready job was left without a handler
  const bool shared = (mode & kRunJobsShared) != 0;
  if (shared) {
    if (count == 0) {
      failed = true;  // as the dispatch wait fails: no job is taken
    } else {
      RunShared(mode);
    }
  }
  for (; !shared;) {
    u32 idx = platform::kWaitFailed;
    if (WaitForEvents(completionEvents.data(), count, 0, timeoutMs, &idx) != 0 || idx >= count) {
      failed = true;
      break;
    }
    JobSlot* slot = slots[idx];
    if (stale_[idx]) {
      // The job of an earlier run ended; it is not this run's to finish.
      stale_[idx] = false;
      slot->job = nullptr;
      slot->handler = nullptr;
    } else if (slot->job) {
      if (slot->job->GetStatus() == kJobDone) {
        jobManager->JobFinished(slot->job, slot->handler);
      } else if (mode != kRunJobsTolerant) {
        failed = true;
        break;
      } else {
        passedOver_.push_back(*slot);
      }
    }
    JobParameter* job = nullptr;
    IJobHandler* handler = nullptr;
    const i32 next = jobManager->GetNextJob(&job, &handler);
    if (next == kNextJobNoneReady) break;
    if (next != kNextJobPaired || !job || !handler) {
      unpaired = true;
      break;
    }
    slot->job = job;
    slot->handler = handler;
    slot->completionEvent = completionEvents[idx];
    slot->index = idx;
    if (handler->PrepareJob(job) != 0) {
      failed = report = true;
      break;
    }
    workerRun_[idx].store(0, std::memory_order_release);
    ClearEvent(completionEvents[idx]);
    if (workers[idx]->StartJob(slot) != 0) {
      SignalEvent(completionEvents[idx]);  // nothing runs there
      failed = report = true;
      break;
    }
  }

  // Jobs already started still write their job objects: wait for them
  // before the caller moves on, also when the run has failed.
  const u32 drained = DrainStarted(timeoutMs);
  if (shared) {
    std::lock_guard<std::mutex> hold(shareLock_);
    shareRun_ = 0;  // a worker still in a job takes no more
    failed = failed || shareFailed_;
    report = shareReport_;
    // Ready jobs that no thread could take were never run.
    unpaired = shareUnpaired_ || !shareListDone_;
  }
  i32 result = 0;
  if (failed) {
    if (report) PrintErrors();
    result = -1;
  } else if (drained == platform::kWaitFailed) {
    result = -1;
  } else {
    for (u32 i = 0; i < count; ++i) {
      JobSlot* s = slots[i];
      if (!WorkerIdle(i)) {  // still running after the time limit: not done, not to be read
        result = -1;
        break;
      }
      if (stale_[i]) {
        stale_[i] = false;
        s->job = nullptr;
        s->handler = nullptr;
        continue;
      }
      if (!s->job) continue;
      if (s->job->GetStatus() != kJobDone) {
        result = -1;
        break;
      }
      jobManager->JobFinished(s->job, s->handler);
    }
    if (callerSlot_.job && callerSlot_.job->GetStatus() != kJobDone) result = -1;
    if (unpaired) result = -1;
  }
  // Every pair whose worker has ended goes back to the manager, its job done
  // or not; only the pairs of workers still running stay held.
  for (u32 i = 0; i < count; ++i)
    if (!stale_[i] && WorkerIdle(i) && slots[i]->job) jobManager->JobFinished(slots[i]->job, slots[i]->handler);
  if (callerSlot_.job) jobManager->JobFinished(callerSlot_.job, callerSlot_.handler);
  callerSlot_ = JobSlot{};
  for (const JobSlot& s : passedOver_) jobManager->JobFinished(s.job, s.handler);
  passedOver_.clear();
  lastRunEnd_ = std::chrono::steady_clock::now();
  state = kForemanReady;
  return result;
}

u32 ThreadForeman::IdlePollAfter(u32 mode) {
  if (!lastRunFollowed_) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - lastRunEnd_);
    const u32 us = gap.count() > 1000000 ? 1000000u : static_cast<u32>(gap.count());
    gapUs_ = gapUs_ == 0xFFFFFFFFu ? us : (3 * gapUs_ + us) / 4;
  }
  if (mode & kRunJobsPhaseFollows) return platform::kDefaultPollMicroseconds;
  if (gapUs_ > kShortGapMicroseconds) return platform::kDefaultPollMicroseconds;
  return std::max(platform::kDefaultPollMicroseconds, 2 * gapUs_);
}

i32 ThreadForeman::PrintErrors() {
  std::printf("Job Parameter Error :\n");
  for (u32 i = 0; i < count; ++i) {
    // A job still running is being written by its worker: it is left out.
    if (!slots[i]->job || !WorkerIdle(i)) continue;
    char text[kJobErrorTextSize];
    slots[i]->job->GetErrorText(text);
    std::printf("Thread Index = %d, Job Status %s \n", static_cast<int>(i), text);
  }
  std::printf("Worker Thread Errors :\n");
  for (u32 i = 0; i < count; ++i)
    std::printf("Thread Index = %d, Job Status %s \n", static_cast<int>(i), workers[i]->GetStatusText());
  std::printf("Job List Manager Error's :\n");
  char managerText[256] = {};
  if (jobManager) jobManager->GetStatusText(managerText);
  std::printf("%s", managerText);
  std::fflush(stdout);
  return 0;
}

i32 ThreadForeman::SetThreadsPriority(u32 priority) {
  for (u32 i = 0; i < count; ++i)
    if (workers[i]->SetPriority(static_cast<i32>(priority)) != 0) break;
  return 0;
}

i32 ThreadForeman::WaitForEvents(Handle* events, u32 number, u32 waitAll, u32 timeoutMs, u32* index) {
  if (number > kMaxWorkerThreads || (number > 0 && !events)) return -1;
  Handle waitSet[kMaxWorkerThreads];
  for (u32 i = 0; i < number; ++i) waitSet[i] = events[i];
  const u32 r = platform::WaitForMultipleObjects(
      number, waitSet, waitAll != 0, timeoutMs == 0 ? platform::kInfinite : timeoutMs, kForemanPollMicroseconds);
  if (r == platform::kWaitFailed) return -1;
  if (index) *index = r;
  return 0;
}

i32 ThreadForeman::SignalEvent(Handle event) { return platform::SetEvent(event) ? 0 : -1; }

i32 ThreadForeman::ClearEvent(Handle event) { return platform::ResetEvent(event) ? 0 : -1; }
