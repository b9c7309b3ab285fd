#include "platform/Kernel.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Each event and thread handle keeps its signalled flag and the number of
// sleeping waiters in one atomic word, so setting, resetting and waiting
// take no lock on their common paths. A waiter first polls (see below), then
// registers with its objects and sleeps on its own futex word; a signaller
// that finds sleepers sets the flag, collects them under g_lock and wakes
// each directly: a woken waiter looks at its objects without queueing for
// the lock, and takes it only to unregister.
// g_lock also guards the waiter lists, the exit codes and every deletion, so
// an object is never freed while a signaller is still waking its sleepers.
namespace {
std::mutex g_lock;
std::atomic<u32> g_live{0};
std::atomic<u32> g_failThreads{0};
std::atomic<u32> g_failEvents{0};

// One per thread, reference counted: a signaller wakes a waiter after it
// has let go of g_lock, when the waiter may already have returned.
// `state` is the futex word: armed, armed and asleep in the kernel, or woken.
constexpr u32 kArmed = 0;
constexpr u32 kWoken = 1;
constexpr u32 kAsleep = 2;
struct Waiter {
  std::atomic<u32> state{kArmed};
  std::atomic<u32> refs{1};
};

long Futex(std::atomic<u32>* word, int op, u32 value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<u32*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

// The system call only when the waiter is asleep in the kernel.
void Wake(Waiter* w) {
  if (w->state.exchange(kWoken, std::memory_order_seq_cst) == kAsleep) Futex(&w->state, FUTEX_WAKE, 1, nullptr);
}

// Sleeps until woken or the absolute steady-clock deadline (null: none);
// may return early. Leaves the waiter armed again.
void Sleep(Waiter* w, const timespec* deadline) {
  u32 expected = kArmed;
  if (w->state.compare_exchange_strong(expected, kAsleep, std::memory_order_seq_cst))
    Futex(&w->state, FUTEX_WAIT_BITSET, kAsleep, deadline);
  // The flags are looked at (seq_cst) after re-arming: a signal set before
  // this point is seen there, one set after it finds the waiter armed.
  w->state.store(kArmed, std::memory_order_seq_cst);
}

void Drop(Waiter* w) {
  if (w->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete w;
}

Waiter* ThisThreadWaiter() {
  struct Holder {
    Waiter* w = new Waiter;
    ~Holder() { Drop(w); }
  };
  thread_local Holder holder;
  return holder.w;
}

bool TakeFailure(std::atomic<u32>& counter) {
  u32 n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

constexpr u32 kSignalled = 1;
constexpr u32 kSleeper = 2;  // one sleeping waiter, counted above the flag
}  // namespace

struct KernelObject {
  enum class Kind { Event, Thread } kind;
  bool manualReset = true;
  std::atomic<u32> word{0};     // kSignalled | sleepers * kSleeper
  std::atomic<u32> refs{1};     // handles, and the running thread
  u32 exitCode = kStillActive;  // guarded by g_lock
  i32 priority = 0;
  std::vector<Waiter*> waiters;  // guarded by g_lock
  // A thread's own: joined when the last handle goes after the thread has
  // ended (so its end, thread-local destructors included, is ordered before
  // whatever follows), detached when the thread outlives its handles.
  std::thread thread;

  explicit KernelObject(Kind k) : kind(k) { ++g_live; }
  ~KernelObject() { --g_live; }

  bool AutoReset() const { return kind == Kind::Event && !manualReset; }
  bool Signalled() const { return word.load(std::memory_order_seq_cst) & kSignalled; }
};

namespace {

void Release(KernelObject* o) {
  if (o->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::thread ended;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    ended = std::move(o->thread);
    delete o;
  }
  // The thread has dropped its reference and is on its way out: wait for it
  // outside the lock it may still be leaving.
  if (ended.joinable()) {
    if (ended.get_id() == std::this_thread::get_id())
      ended.detach();
    else
      ended.join();
  }
}

// Caller holds g_lock.
void SignalLocked(KernelObject* o) {
  o->word.fetch_or(kSignalled, std::memory_order_seq_cst);
  for (Waiter* w : o->waiters) Wake(w);
}

// Without sleepers the flag is set in one step and the object is not touched
// again: a waiter released by it may close the last handle at once.
void Signal(KernelObject* o) {
  u32 w = o->word.load(std::memory_order_relaxed);
  for (;;) {
    if (w & kSignalled) return;
    if (w >= kSleeper) break;
    if (o->word.compare_exchange_weak(w, w | kSignalled, std::memory_order_acq_rel)) return;
  }
  // Wake the sleepers after letting go of the lock, so that they do not
  // wake only to wait for it.
  constexpr std::size_t kBatch = 16;
  Waiter* wake[kBatch];
  std::size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    o->word.fetch_or(kSignalled, std::memory_order_seq_cst);
    for (Waiter* w : o->waiters) {
      if (n < kBatch) {
        w->refs.fetch_add(1, std::memory_order_relaxed);
        wake[n++] = w;
      } else {
        Wake(w);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    Wake(wake[i]);
    Drop(wake[i]);
  }
}

bool TakeAutoReset(KernelObject* o) {
  u32 w = o->word.load(std::memory_order_relaxed);
  while (w & kSignalled)
    if (o->word.compare_exchange_weak(w, w & ~kSignalled, std::memory_order_acq_rel)) return true;
  return false;
}

bool Take(KernelObject* o) { return o->AutoReset() ? TakeAutoReset(o) : o->Signalled(); }

// Takes what the wait asks for if it is there: answers the index satisfied,
// or -1. Wait-any takes the lowest signalled object (consuming an auto-reset
// event); wait-all takes every object at once, or none.
int TryAcquire(u32 count, const Handle* handles, bool waitAll, bool lockHeld) {
  if (!waitAll) {
  rescan:
    for (u32 i = 0; i < count; ++i) {
      if (!handles[i]->Signalled()) continue;
      // An object below i may have been set since it was looked at; if it was
      // set before this one, it is seen now, and the lower index wins.
      for (u32 k = 0; k < i; ++k)
        if (Take(handles[k])) return static_cast<int>(k);
      if (Take(handles[i])) return static_cast<int>(i);
      goto rescan;  // another waiter took it
    }
    return -1;
  }
  for (u32 i = 0; i < count; ++i)
    if (!handles[i]->Signalled()) return -1;
  for (u32 i = 0; i < count; ++i) {
    if (!handles[i]->AutoReset() || TakeAutoReset(handles[i])) continue;
    // Another waiter took this one first: give back what was taken.
    for (u32 k = 0; k < i; ++k) {
      if (!handles[k]->AutoReset()) continue;
      if (lockHeld) {
        SignalLocked(handles[k]);
      } else {
        Signal(handles[k]);
      }
    }
    return -1;
  }
  return 0;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// The first stretch of a poll looks at the flags alone; the rest gives the
// core away between looks, so a waiter does not keep a thread that has work
// from running.
constexpr auto kSpinBeforeYield = std::chrono::microseconds(50);
// Looks between two yields: a few microseconds, so that the yields cost
// little system time and a hand-over is still seen at once.
constexpr u32 kPollsPerYield = 64;

// Caller holds g_lock.
void Register(Waiter* w, u32 count, const Handle* handles) {
  for (u32 i = 0; i < count; ++i) {
    handles[i]->waiters.push_back(w);
    handles[i]->word.fetch_add(kSleeper, std::memory_order_acq_rel);
  }
}

void Unregister(Waiter* w, u32 count, const Handle* handles) {
  for (u32 i = 0; i < count; ++i) {
    handles[i]->word.fetch_sub(kSleeper, std::memory_order_acq_rel);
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
  o->word = initialState ? kSignalled : 0;
  return o;
}

bool SetEvent(Handle event) {
  if (!event || event->kind != KernelObject::Kind::Event) return false;
  Signal(event);
  return true;
}

bool ResetEvent(Handle event) {
  if (!event || event->kind != KernelObject::Kind::Event) return false;
  event->word.fetch_and(~kSignalled, std::memory_order_acq_rel);
  return true;
}

bool CloseHandle(Handle h) {
  if (!h) return false;
  Release(h);
  return true;
}

u32 WaitForSingleObject(Handle h, u32 milliseconds) { return WaitForMultipleObjects(1, &h, false, milliseconds); }

u32 WaitForMultipleObjects(u32 count, const Handle* handles, bool waitAll, u32 milliseconds, u32 pollMicroseconds) {
  if (count == 0 || count > kMaximumWaitObjects || !handles) return kWaitFailed;
  for (u32 i = 0; i < count; ++i)
    if (!handles[i]) return kWaitFailed;

  int idx = TryAcquire(count, handles, waitAll, false);
  if (idx >= 0) return kWaitObject0 + static_cast<u32>(idx);
  if (milliseconds == 0) return kWaitTimeout;

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(milliseconds);
  const auto pollEnd = start + std::chrono::microseconds(pollMicroseconds);
  const auto spinEnd = std::min(pollEnd, start + kSpinBeforeYield);
  for (u32 k = 1; pollMicroseconds > 0; ++k) {
    CpuRelax();
    idx = TryAcquire(count, handles, waitAll, false);
    if (idx >= 0) return kWaitObject0 + static_cast<u32>(idx);
    if ((k & 31) == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= spinEnd) break;
      if (milliseconds != kInfinite && now >= deadline) return kWaitTimeout;
    }
  }
  while (std::chrono::steady_clock::now() < pollEnd) {
    std::this_thread::yield();
    for (u32 k = 0; k < kPollsPerYield; ++k) {
      CpuRelax();
      idx = TryAcquire(count, handles, waitAll, false);
      if (idx >= 0) return kWaitObject0 + static_cast<u32>(idx);
    }
    if (milliseconds != kInfinite && std::chrono::steady_clock::now() >= deadline) return kWaitTimeout;
  }

  Waiter& w = *ThisThreadWaiter();
  {
    std::lock_guard<std::mutex> lock(g_lock);
    w.state.store(kArmed, std::memory_order_seq_cst);
    Register(&w, count, handles);
    idx = TryAcquire(count, handles, waitAll, true);
  }
  timespec until{};
  if (milliseconds != kInfinite) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    until.tv_sec = static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  while (idx < 0) {
    Sleep(&w, milliseconds == kInfinite ? nullptr : &until);
    idx = TryAcquire(count, handles, waitAll, false);
    if (idx < 0 && milliseconds != kInfinite && std::chrono::steady_clock::now() >= deadline) break;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  Unregister(&w, count, handles);
  return idx >= 0 ? kWaitObject0 + static_cast<u32>(idx) : kWaitTimeout;
}

namespace {
// Shared by the creator, which waits for the thread's id, and the thread.
struct ThreadStart {
  ThreadRoutine routine;
  void* arg;
  KernelObject* self;
  std::atomic<u32> id{0};
  std::atomic<u32> refs{2};
};

void Release(ThreadStart* start) {
  if (start->refs.fetch_sub(1) == 1) delete start;
}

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
  try {
    o->thread = std::thread([start] {
      const ThreadRoutine routine = start->routine;
      void* const arg = start->arg;
      KernelObject* const self = start->self;
      start->id.store(GetCurrentThreadId());
      start->id.notify_one();
      Release(start);
      const u32 code = routine(arg);
      // The thread's own reference goes before the handle is signalled, so a
      // waiter that sees the thread ended and closes its handle frees it.
      std::lock_guard<std::mutex> lock(g_lock);
      self->exitCode = code;
      if (self->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Every handle is gone: nobody is left to join the thread.
        self->thread.detach();
        delete self;
      } else {
        SignalLocked(self);
      }
    });
  } catch (...) {
    delete start;
    delete o;
    return nullptr;
  }
  start->id.wait(0);
  if (threadId) *threadId = start->id.load();
  Release(start);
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

bool TerminateThread(Handle thread, u32 /*exitCode*/) { return thread && thread->kind == KernelObject::Kind::Thread; }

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
