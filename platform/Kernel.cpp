#include "platform/Kernel.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// One lock guards the state of every object; each waiter sleeps on its own
// condition variable and is woken only by the objects it waits on.
namespace {
std::mutex g_lock;
std::atomic<u32> g_live{0};
std::atomic<u32> g_failThreads{0};
std::atomic<u32> g_failEvents{0};

struct Waiter {
  std::condition_variable cv;
};

bool TakeFailure(std::atomic<u32>& counter) {
  u32 n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}
}  // namespace

struct KernelObject {
  enum class Kind { Event, Thread } kind;
  bool manualReset = true;
  bool signaled = false;
  u32 refs = 1;  // guarded by g_lock
  u32 exitCode = kStillActive;
  i32 priority = 0;
  std::vector<Waiter*> waiters;

  explicit KernelObject(Kind k) : kind(k) { ++g_live; }
  ~KernelObject() { --g_live; }
};

namespace {

// Caller holds g_lock.
void Signal(KernelObject* o) {
  o->signaled = true;
  for (Waiter* w : o->waiters) w->cv.notify_one();
}

void Release(std::unique_lock<std::mutex>& held, KernelObject* o) {
  (void)held;
  if (--o->refs == 0) delete o;
}

// Caller holds g_lock. Answers the index satisfied, or -1.
int Check(u32 count, const Handle* handles, bool waitAll) {
  if (waitAll) {
    for (u32 i = 0; i < count; ++i)
      if (!handles[i]->signaled) return -1;
    for (u32 i = 0; i < count; ++i)
      if (handles[i]->kind == KernelObject::Kind::Event && !handles[i]->manualReset) handles[i]->signaled = false;
    return 0;
  }
  for (u32 i = 0; i < count; ++i) {
    if (handles[i]->signaled) {
      if (handles[i]->kind == KernelObject::Kind::Event && !handles[i]->manualReset) handles[i]->signaled = false;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Unregister(Waiter* w, u32 count, const Handle* handles) {
  for (u32 i = 0; i < count; ++i) {
    auto& v = handles[i]->waiters;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (*it == w) {
        v.erase(it);
        break;
      }
    }
  }
}

}  // namespace

Handle CreateEvent(bool manualReset, bool initialState) {
  if (TakeFailure(g_failEvents)) return nullptr;
  auto* o = new KernelObject(KernelObject::Kind::Event);
  o->manualReset = manualReset;
  o->signaled = initialState;
  return o;
}

bool SetEvent(Handle event) {
  if (!event || event->kind != KernelObject::Kind::Event) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  Signal(event);
  return true;
}

bool ResetEvent(Handle event) {
  if (!event || event->kind != KernelObject::Kind::Event) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  event->signaled = false;
  return true;
}

bool CloseHandle(Handle h) {
  if (!h) return false;
  std::unique_lock<std::mutex> lock(g_lock);
  Release(lock, h);
  return true;
}

u32 WaitForSingleObject(Handle h, u32 milliseconds) {
  return WaitForMultipleObjects(1, &h, false, milliseconds);
}

u32 WaitForMultipleObjects(u32 count, const Handle* handles, bool waitAll, u32 milliseconds) {
  if (count == 0 || count > kMaximumWaitObjects || !handles) return kWaitFailed;
  for (u32 i = 0; i < count; ++i)
    if (!handles[i]) return kWaitFailed;

  std::unique_lock<std::mutex> lock(g_lock);
  int idx = Check(count, handles, waitAll);
  if (idx >= 0) return kWaitObject0 + static_cast<u32>(idx);
  if (milliseconds == 0) return kWaitTimeout;

  Waiter w;
  for (u32 i = 0; i < count; ++i) handles[i]->waiters.push_back(&w);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  u32 result = kWaitTimeout;
  for (;;) {
    if (milliseconds == kInfinite) {
      w.cv.wait(lock);
    } else if (w.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      idx = Check(count, handles, waitAll);
      result = idx >= 0 ? kWaitObject0 + static_cast<u32>(idx) : kWaitTimeout;
      break;
    }
    idx = Check(count, handles, waitAll);
    if (idx >= 0) {
      result = kWaitObject0 + static_cast<u32>(idx);
      break;
    }
  }
  Unregister(&w, count, handles);
  return result;
}

namespace {
struct ThreadStart {
  ThreadRoutine routine;
  void* arg;
  KernelObject* self;
};

thread_local u32 t_threadId = 0;
}  // namespace

u32 GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<u32>(::syscall(SYS_gettid));
  return t_threadId;
}

Handle BeginThread(ThreadRoutine routine, void* arg, u32* threadId) {
  if (!routine || TakeFailure(g_failThreads)) return nullptr;
  auto* o = new KernelObject(KernelObject::Kind::Thread);
  o->refs = 2;  // the caller's handle and the running thread
  auto* start = new ThreadStart{routine, arg, o};
  std::atomic<u32> id{0};
  try {
    std::thread t([start, &id] {
      id = GetCurrentThreadId();
      id.notify_one();
      ThreadStart s = *start;
      delete start;
      u32 code = s.routine(s.arg);
      std::unique_lock<std::mutex> lock(g_lock);
      s.self->exitCode = code;
      Signal(s.self);
      Release(lock, s.self);
    });
    t.detach();
  } catch (...) {
    delete start;
    delete o;
    return nullptr;
  }
  id.wait(0);
  if (threadId) *threadId = id.load();
  return o;
}

bool GetExitCodeThread(Handle thread, u32* exitCode) {
  if (!thread || !exitCode || thread->kind != KernelObject::Kind::Thread) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  *exitCode = thread->exitCode;
  return true;
}

bool SetThreadPriority(Handle thread, i32 priority) {
  if (!thread || thread->kind != KernelObject::Kind::Thread) return false;
  const bool valid = (priority >= kThreadPriorityLowest && priority <= kThreadPriorityHighest) ||
                     priority == kThreadPriorityIdle || priority == kThreadPriorityTimeCritical;
  if (!valid) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  thread->priority = priority;
  return true;
}

i32 GetThreadPriority(Handle thread) {
  if (!thread || thread->kind != KernelObject::Kind::Thread) return 0x7FFFFFFF;
  std::lock_guard<std::mutex> lock(g_lock);
  return thread->priority;
}

bool TerminateThread(Handle thread, u32 /*exitCode*/) {
  return thread && thread->kind == KernelObject::Kind::Thread;
}

u32 LiveKernelObjectCount() { return g_live.load(); }

void FailNextThreadCreations(u32 count) { g_failThreads = count; }
void FailNextEventCreations(u32 count) { g_failEvents = count; }

struct CriticalSection::Impl {
  std::recursive_mutex m;
};
CriticalSection::CriticalSection() : impl_(new Impl) {}
CriticalSection::~CriticalSection() { delete impl_; }
void CriticalSection::Enter() { impl_->m.lock(); }
bool CriticalSection::TryEnter() { return impl_->m.try_lock(); }
void CriticalSection::Leave() { impl_->m.unlock(); }

}  // namespace platform
