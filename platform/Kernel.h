#pragma once
// The few kernel services the decoder uses, with the semantics of their
// Windows counterparts: events (manual- and auto-reset), waits on one or up
// to 16 objects with a millisecond timeout, threads whose handle is waitable
// and carries an exit code, critical sections.
#include "platform/Types.h"

namespace platform {

struct KernelObject;
using Handle = KernelObject*;

constexpr u32 kInfinite = 0xFFFFFFFFu;
constexpr u32 kWaitObject0 = 0x00000000u;
constexpr u32 kWaitTimeout = 0x00000102u;
constexpr u32 kWaitFailed = 0xFFFFFFFFu;
constexpr u32 kMaximumWaitObjects = 16;
constexpr u32 kStillActive = 259;

// Events. A manual-reset event stays signalled until reset and releases every
// waiter; an auto-reset event releases exactly one waiter and resets itself.
Handle CreateEvent(bool manualReset, bool initialState);
bool SetEvent(Handle event);
bool ResetEvent(Handle event);

// Closes an event or thread handle. A running thread keeps its own reference.
// Closing the last handle of a thread that has ended waits until the thread
// is gone.
bool CloseHandle(Handle h);

// Answers kWaitObject0, kWaitTimeout or kWaitFailed (null handle).
u32 WaitForSingleObject(Handle h, u32 milliseconds);

// Wait-any answers kWaitObject0 + the lowest signalled index; wait-all
// answers kWaitObject0 once every object is signalled at the same time.
// More than kMaximumWaitObjects handles, none, or a null one: kWaitFailed.
// Before it sleeps, a wait polls the objects for pollMicroseconds (spinning
// first, then giving the core away between looks): a hand-over seen while
// polling costs no wake-up, which takes 50-150 us here, but polling costs
// the processor. The default is short, for a thread that may wait long;
// a wait for work already under way may poll longer.
constexpr u32 kDefaultPollMicroseconds = 50;
u32 WaitForMultipleObjects(u32 count, const Handle* handles, bool waitAll, u32 milliseconds,
                           u32 pollMicroseconds = kDefaultPollMicroseconds);

// Threads. The routine's return value becomes the exit code; the handle is
// signalled when the routine returns. threadId may be null.
using ThreadRoutine = u32 (*)(void* arg);
Handle BeginThread(ThreadRoutine routine, void* arg, u32* threadId);
bool GetExitCodeThread(Handle thread, u32* exitCode);  // kStillActive while running

// Windows priority levels; the value is recorded, the scheduler is left as is.
constexpr i32 kThreadPriorityIdle = -15;
constexpr i32 kThreadPriorityLowest = -2;
constexpr i32 kThreadPriorityBelowNormal = -1;
constexpr i32 kThreadPriorityNormal = 0;
constexpr i32 kThreadPriorityAboveNormal = 1;
constexpr i32 kThreadPriorityHighest = 2;
constexpr i32 kThreadPriorityTimeCritical = 15;
bool SetThreadPriority(Handle thread, i32 priority);
i32 GetThreadPriority(Handle thread);

// There is no safe way to kill a thread here: the thread is abandoned (it
// runs on detached and its handle stays valid while it runs). The caller
// must keep alive whatever that thread can still touch.
bool TerminateThread(Handle thread, u32 exitCode);

u32 GetCurrentThreadId();

// Number of live kernel objects (events and threads), for leak tests.
u32 LiveKernelObjectCount();

// Critical section: recursive, as on Windows.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  bool TryEnter();
  void Leave();

 private:
  struct Impl;
  Impl* impl_;
};

// Thread attach/detach notifications do not exist here; kept for callers.
inline bool DisableThreadLibraryCalls(void* /*module*/) { return true; }

// Test hook: the next `count` thread or event creations fail.
void FailNextThreadCreations(u32 count);
void FailNextEventCreations(u32 count);

}  // namespace platform
