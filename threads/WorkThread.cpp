#include "threads/WorkThread.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

#include "platform/DebugOutput.h"

using platform::Handle;

const char WorkThreadStatusText[7][kWorkerStatusTextRow] = {
    "Worker Thread Succesful\t\t\t\t\t\t",
    "Worker Thread Error during memory allocation\t",
    "Worker Thread Error during Create Sync Event\t",
    "Worker Thread Error during Thread creation\t\t",
    "Worker Thread Error Thread Not free to create\t",
    "Worker Thread Error Thread Not free to delete\t",
    "Worker Thread Error Thread Not free to start new job",
};

const char* WorkThread::GetStatusText() {
  if (status > 0 || status < -6) return "";
  return WorkThreadStatusText[-status];
}

// What a worker object and its thread share. A thread that does not end in
// time cannot be killed safely, so it is given up instead: the owner clears
// `worker` under the lock and hands the start and exit events to the link.
// The thread checks `worker` under the same lock before it touches the
// worker (and through it the callback and the slot), so once given up it
// only finishes the job it is in, then ends and frees the link and the
// events. The job's handler and job object are the owner's to keep alive.
struct WorkerLink {
  std::mutex lock;
  WorkThread_Win* worker;
  Handle startEvent;
  Handle exitEvent;
  bool ownsEvents = false;
  std::atomic<u32> refs{2};  // the worker object and the thread
};

namespace {

void ReleaseLink(WorkerLink* link) {
  if (link->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (link->ownsEvents) {
    platform::CloseHandle(link->startEvent);
    platform::CloseHandle(link->exitEvent);
  }
  delete link;
}

u32 WorkerThreadProc(void* arg) {
  auto* link = static_cast<WorkerLink*>(arg);
  const Handle waitSet[2] = {link->startEvent, link->exitEvent};
  u32 poll = platform::kDefaultPollMicroseconds;
  for (;;) {
    // The start event comes first: a job handed over before an exit request
    // still runs. A failed wait ends the thread like an exit request.
    if (platform::WaitForMultipleObjects(2, waitSet, false, platform::kInfinite, poll) != platform::kWaitObject0) break;
    IThreadCallback* callback;
    JobSlot* slot;
    {
      std::lock_guard<std::mutex> hold(link->lock);
      if (!link->worker) break;
      callback = link->worker->callback;
      slot = link->worker->jobSlot;
    }
    const i32 result = callback ? callback->ExecuteJob(slot) : 0;
    {
      std::lock_guard<std::mutex> hold(link->lock);
      WorkThread_Win* w = link->worker;
      if (!w) break;
      w->lastResult = result;
      poll = w->idlePollUs.load(std::memory_order_relaxed);
      // Idle before the report, so the foreman may start the next job as soon
      // as it sees the completion.
      w->state.store(kWorkerIdle, std::memory_order_release);
      if (callback) callback->JobDone(slot);
    }
  }
  ReleaseLink(link);
  return 0;
}

void CloseIfSet(Handle& h) {
  if (h) platform::CloseHandle(h);
  h = nullptr;
}

}  // namespace

WorkThread_Win::~WorkThread_Win() { StopThread("WorkThread_Win::~WorkThread_Win"); }

i32 WorkThread_Win::CreateThread(u32 newIndex) {
  index = newIndex;
  if (state.load(std::memory_order_acquire) != kWorkerNoThread) {
    status = kWorkerErrorNotFreeToCreate;
    return status;
  }
  thread = nullptr;
  startEvent = platform::CreateEvent(false, false);
  exitEvent = platform::CreateEvent(false, false);
  thirdEvent = platform::CreateEvent(false, false);
  if (!startEvent || !exitEvent || !thirdEvent) {
    // Close what was made, so a failed attempt leaks nothing.
    CloseIfSet(startEvent);
    CloseIfSet(exitEvent);
    CloseIfSet(thirdEvent);
    status = kWorkerErrorCreateEvent;
    return status;
  }
  link = new (std::nothrow) WorkerLink{{}, this, startEvent, exitEvent};
  if (link) thread = platform::BeginThread(WorkerThreadProc, link, nullptr);
  if (!thread) {
    delete link;
    link = nullptr;
    CloseIfSet(startEvent);
    CloseIfSet(exitEvent);
    CloseIfSet(thirdEvent);
    status = kWorkerErrorCreateThread;
    return status;
  }
  platform::ResetEvent(startEvent);
  platform::ResetEvent(exitEvent);
  platform::ResetEvent(thirdEvent);
  state.store(kWorkerIdle, std::memory_order_release);
  return 0;
}

void WorkThread_Win::StopThread(const char* operation) {
  if (thread) {
    platform::SetEvent(exitEvent);
    if (platform::WaitForSingleObject(thread, exitWaitMs) == platform::kWaitTimeout) {
      char message[512];
      std::snprintf(message, sizeof message, "[0x%x]%s : TerminateThread for ThreadId(%d) \n",
                    static_cast<u32>(reinterpret_cast<std::uintptr_t>(this)), operation, static_cast<int>(index));
      platform::OutputDebugString(message);
      platform::TerminateThread(thread, 0);
      {
        std::lock_guard<std::mutex> hold(link->lock);
        link->worker = nullptr;
        link->ownsEvents = true;
      }
      startEvent = nullptr;
      exitEvent = nullptr;
    }
    platform::CloseHandle(thread);
    thread = nullptr;
  }
  CloseIfSet(startEvent);
  CloseIfSet(exitEvent);
  CloseIfSet(thirdEvent);
  if (link) {
    ReleaseLink(link);
    link = nullptr;
  }
}

i32 WorkThread_Win::DestroyThread() {
  if (state.load(std::memory_order_acquire) == kWorkerNoThread) {
    status = kWorkerErrorNotFreeToDelete;
    return status;
  }
  StopThread("WorkThread_Win::DestroyThread");
  state.store(kWorkerNoThread, std::memory_order_release);
  return 0;
}

i32 WorkThread_Win::SetCallback(IThreadCallback* cb) {
  callback = cb;
  return 0;
}

i32 WorkThread_Win::StartJob(JobSlot* slot) {
  if (state.load(std::memory_order_acquire) != kWorkerIdle) {
    status = kWorkerErrorNotFreeToStart;
    return status;
  }
  state.store(kWorkerBusy, std::memory_order_relaxed);
  jobSlot = slot;
  platform::SetEvent(startEvent);
  return 0;
}

i32 WorkThread_Win::SetPriority(i32 priority) {
  if (thread && !platform::SetThreadPriority(thread, priority)) return kWorkerErrorPriority;
  return 0;
}
