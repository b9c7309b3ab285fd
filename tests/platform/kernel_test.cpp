#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Kernel.h"

using namespace platform;

namespace {

struct Events {
  std::vector<Handle> h;
  Events(u32 n, bool manual) {
    for (u32 i = 0; i < n; ++i) h.push_back(CreateEvent(manual, false));
  }
  ~Events() {
    for (Handle e : h) CloseHandle(e);
  }
};

u32 WaitThenCount(void* arg) {
  auto* p = static_cast<std::pair<Handle, std::atomic<int>*>*>(arg);
  if (WaitForSingleObject(p->first, 2000) == kWaitObject0) ++*p->second;
  return 0;
}

// Starts n threads that each wait once on ev; answers how many got through.
int Released(Handle ev, int n) {
  std::atomic<int> through{0};
  std::pair<Handle, std::atomic<int>*> arg{ev, &through};
  std::vector<Handle> threads;
  for (int i = 0; i < n; ++i) threads.push_back(BeginThread(WaitThenCount, &arg, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SetEvent(ev);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int seen = through.load();
  // Release the rest so every thread ends before arg goes out of scope.
  for (int i = 0; i < 1000 && through.load() < n; ++i) {
    SetEvent(ev);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(WaitForMultipleObjects(static_cast<u32>(threads.size()), threads.data(), true, 5000), kWaitObject0);
  for (Handle t : threads) CloseHandle(t);
  return seen;
}

}  // namespace

TEST(Kernel, AutoResetReleasesOneWaiterManualResetAll) {
  Handle autoEv = CreateEvent(false, false);
  EXPECT_EQ(Released(autoEv, 4), 1);
  CloseHandle(autoEv);
  Handle manualEv = CreateEvent(true, false);
  EXPECT_EQ(Released(manualEv, 4), 4);
  CloseHandle(manualEv);
}

TEST(Kernel, EventStateAndTimeouts) {
  Events m(1, true), a(1, false);
  EXPECT_EQ(WaitForSingleObject(m.h[0], 0), kWaitTimeout);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(m.h[0], 30), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
  SetEvent(m.h[0]);
  EXPECT_EQ(WaitForSingleObject(m.h[0], 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(m.h[0], 0), kWaitObject0) << "manual reset stays signalled";
  ResetEvent(m.h[0]);
  EXPECT_EQ(WaitForSingleObject(m.h[0], 0), kWaitTimeout);
  SetEvent(a.h[0]);
  EXPECT_EQ(WaitForSingleObject(a.h[0], kInfinite), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(a.h[0], 0), kWaitTimeout) << "auto reset consumed by the wait";
  Handle created = CreateEvent(true, true);
  EXPECT_EQ(WaitForSingleObject(created, 0), kWaitObject0);
  CloseHandle(created);
}

TEST(Kernel, WaitAnyAnswersLowestSignalledIndex) {
  Events e(16, false);
  SetEvent(e.h[9]);
  SetEvent(e.h[3]);
  SetEvent(e.h[15]);
  EXPECT_EQ(WaitForMultipleObjects(16, e.h.data(), false, 0), kWaitObject0 + 3);
  EXPECT_EQ(WaitForMultipleObjects(16, e.h.data(), false, 0), kWaitObject0 + 9);
  EXPECT_EQ(WaitForMultipleObjects(16, e.h.data(), false, 0), kWaitObject0 + 15);
  EXPECT_EQ(WaitForMultipleObjects(16, e.h.data(), false, 10), kWaitTimeout);
}

TEST(Kernel, WaitAllNeedsEveryObjectAndConsumesAutoReset) {
  Events e(3, false);
  SetEvent(e.h[0]);
  SetEvent(e.h[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h.data(), true, 10), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(e.h[0], 0), kWaitObject0) << "a failed wait-all consumes nothing";
  SetEvent(e.h[0]);
  SetEvent(e.h[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h.data(), true, 0), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(3, e.h.data(), false, 0), kWaitTimeout);
}

TEST(Kernel, WaitRefusesBadArguments) {
  Events e(17, true);
  EXPECT_EQ(WaitForMultipleObjects(17, e.h.data(), false, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultipleObjects(0, e.h.data(), false, 0), kWaitFailed);
  Handle withNull[2] = {e.h[0], nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, withNull, false, 0), kWaitFailed);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), kWaitFailed);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Kernel, WaiterWakesWhenSignalledFromAnotherThread) {
  Events e(2, false);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(e.h[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, e.h.data(), false, kInfinite), kWaitObject0 + 1);
  t.join();
}

u32 ReturnArg(void* arg) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(arg)); }

TEST(Kernel, ThreadExitCodeAndHandleSignalledOnExit) {
  u32 id = 0;
  Handle t = BeginThread(ReturnArg, reinterpret_cast<void*>(std::uintptr_t{1234}), &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), kWaitObject0);
  u32 code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 1234u);
  EXPECT_TRUE(CloseHandle(t));
}

// Closing the handle of an ended thread waits until the thread is gone, its
// thread-local destructors included; a thread whose handle is closed while
// it runs is let go and ends on its own.
TEST(Kernel, ClosingAnEndedThreadWaitsForItsExit) {
  static std::atomic<int> gone{0};
  gone = 0;  // once per repeat of the test
  struct Slow {
    ~Slow() {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++gone;
    }
  };
  const ThreadRoutine routine = [](void*) -> u32 {
    thread_local Slow slow;
    (void)slow;
    return 0;
  };
  Handle t = BeginThread(routine, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 5000), kWaitObject0);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_EQ(gone.load(), 1);

  Handle running = BeginThread(routine, nullptr, nullptr);
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(CloseHandle(running));
  for (int i = 0; i < 500 && gone.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(gone.load(), 2);
}

TEST(Kernel, RunningThreadReportsStillActiveAndPriority) {
  Handle go = CreateEvent(true, false);
  Handle t =
      BeginThread([](void* ev) -> u32 { return WaitForSingleObject(static_cast<Handle>(ev), 5000); }, go, nullptr);
  u32 code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, kStillActive);
  EXPECT_TRUE(SetThreadPriority(t, kThreadPriorityAboveNormal));
  EXPECT_EQ(GetThreadPriority(t), kThreadPriorityAboveNormal);
  EXPECT_FALSE(SetThreadPriority(t, 7));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), kWaitObject0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, kWaitObject0);
  CloseHandle(t);
  CloseHandle(go);
}

TEST(Kernel, HandlesAreFreedAndCreationFailuresInjectable) {
  const u32 before = LiveKernelObjectCount();
  Handle t = BeginThread(ReturnArg, nullptr, nullptr);
  CloseHandle(t);  // closed while perhaps still running: the thread keeps its own reference
  Handle e = CreateEvent(false, false);
  CloseHandle(e);
  for (int i = 0; i < 200 && LiveKernelObjectCount() != before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LiveKernelObjectCount(), before);

  FailNextEventCreations(1);
  EXPECT_EQ(CreateEvent(true, false), nullptr);
  Handle ok = CreateEvent(true, false);
  EXPECT_NE(ok, nullptr);
  CloseHandle(ok);
  FailNextThreadCreations(1);
  EXPECT_EQ(BeginThread(ReturnArg, nullptr, nullptr), nullptr);
}

TEST(Kernel, CriticalSectionIsRecursiveAndExcludes) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();
  std::atomic<bool> got{true};
  std::thread t([&] {
    got = cs.TryEnter();
    if (got) cs.Leave();
  });
  t.join();
  EXPECT_FALSE(got);
  cs.Leave();
  cs.Leave();
  int counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        cs.Enter();
        ++counter;
        cs.Leave();
      }
    });
  for (auto& x : ts) x.join();
  EXPECT_EQ(counter, 40000);
}

// A worker's wait on {start, exit} relies on this: when the start event was
// set before the exit event, the wait answers the start event, even when the
// two are set while the waiter is looking.
TEST(Kernel, WaitAnyAnswersTheLowerObjectSetFirst) {
  Events e(2, false);
  for (int round = 0; round < 2000; ++round) {
    std::thread setter([&] {
      SetEvent(e.h[0]);
      SetEvent(e.h[1]);
    });
    const u32 first = WaitForMultipleObjects(2, e.h.data(), false, 5000);
    setter.join();
    const u32 second = WaitForMultipleObjects(2, e.h.data(), false, 0);
    ASSERT_EQ(first, kWaitObject0) << "round " << round;
    ASSERT_EQ(second, kWaitObject0 + 1);
  }
}

// The foreman's drain: wait-all on manual-reset events set one by one from
// other threads; it returns once all are set and consumes none of them.
TEST(Kernel, WaitAllOnManualResetEventsSetFromOtherThreads) {
  Events e(8, true);
  std::vector<std::thread> setters;
  for (int i = 0; i < 8; ++i)
    setters.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::microseconds(100 * i * i));
      SetEvent(e.h[i]);
    });
  EXPECT_EQ(WaitForMultipleObjects(8, e.h.data(), true, kInfinite), kWaitObject0);
  for (auto& t : setters) t.join();
  for (Handle h : e.h) EXPECT_EQ(WaitForSingleObject(h, 0), kWaitObject0);
  ResetEvent(e.h[5]);
  EXPECT_EQ(WaitForMultipleObjects(8, e.h.data(), true, 20), kWaitTimeout);
}

TEST(Kernel, AutoResetEventDoesNotCountSets) {
  Events a(1, false);
  SetEvent(a.h[0]);
  SetEvent(a.h[0]);
  EXPECT_EQ(WaitForSingleObject(a.h[0], 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(a.h[0], 10), kWaitTimeout);
}

// A waiter released by SetEvent may close the last handle at once, while
// the setting thread is still inside SetEvent (sleeping waiter or not).
TEST(Kernel, HandleClosedRightAfterTheWaitItReleased) {
  for (int round = 0; round < 300; ++round) {
    Handle ev = CreateEvent(round % 2 == 0, false);
    std::thread setter([ev, round] {
      if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // waiter asleep
      SetEvent(ev);
    });
    const u32 r = WaitForSingleObject(ev, 5000);
    CloseHandle(ev);
    setter.join();
    ASSERT_EQ(r, kWaitObject0);
  }
}

// Forced termination abandons the thread: it runs on to its own end.
TEST(Kernel, TerminateThreadAbandonsInsteadOfKilling) {
  Handle go = CreateEvent(true, false);
  Handle t =
      BeginThread([](void* ev) -> u32 { return WaitForSingleObject(static_cast<Handle>(ev), 5000) + 7; }, go, nullptr);
  EXPECT_TRUE(TerminateThread(t, 0));
  EXPECT_EQ(WaitForSingleObject(t, 20), kWaitTimeout) << "still running";
  u32 code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, kStillActive);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), kWaitObject0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u) << "its own exit code, not the one asked for";
  EXPECT_FALSE(TerminateThread(go, 0)) << "not a thread";
  CloseHandle(t);
  CloseHandle(go);
}

// Hand-overs after delays that find the waiter polling, yielding or asleep
// in the kernel, for waits that sleep at once, poll briefly or poll long:
// no wake-up is lost, auto-reset events release one waiter, manual-reset
// events all of them, and wait-all sees every object.
class KernelPoll : public testing::TestWithParam<u32> {};
INSTANTIATE_TEST_SUITE_P(Polls, KernelPoll, testing::Values(0u, kDefaultPollMicroseconds, 3000u));

TEST_P(KernelPoll, NoWakeLostWhetherTheWaiterPollsOrSleeps) {
  const u32 poll = GetParam();
  const int delaysUs[] = {0, 20, 300, 1500, 2500, 5000};
  constexpr int kWaiters = 3;
  Events go(1, false), all(1, true), done(kWaiters, false), unused(1, false);
  std::atomic<int> round{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&, w] {
      for (int r = 1; r <= 2 * static_cast<int>(std::size(delaysUs)); ++r) {
        const Handle anyOf[2] = {unused.h[0], r % 2 ? go.h[0] : all.h[0]};
        // Auto-reset rounds release the waiters one at a time; manual-reset
        // rounds release them together.
        if (WaitForMultipleObjects(2, anyOf, false, 2000, poll) != kWaitObject0 + 1) ++failures;
        SetEvent(done.h[w]);
        while (round.load() < r) std::this_thread::yield();
      }
    });
  }
  for (int r = 1; r <= 2 * static_cast<int>(std::size(delaysUs)); ++r) {
    const auto delay = std::chrono::microseconds(delaysUs[(r - 1) / 2]);
    if (r % 2) {
      for (int w = 0; w < kWaiters; ++w) {
        std::this_thread::sleep_for(delay);
        SetEvent(go.h[0]);
        // Exactly one waiter more is through each time.
        EXPECT_LT(WaitForMultipleObjects(kWaiters, done.h.data(), false, 2000, poll), kWaitObject0 + kWaiters);
      }
      EXPECT_EQ(WaitForSingleObject(go.h[0], 0), kWaitTimeout) << "round " << r;
    } else {
      std::this_thread::sleep_for(delay);
      SetEvent(all.h[0]);
      EXPECT_EQ(WaitForMultipleObjects(kWaiters, done.h.data(), true, 2000, poll), kWaitObject0) << "round " << r;
      ResetEvent(all.h[0]);
    }
    round.store(r);
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A waiter woken from its sleep closes the last handle at once, while the
// setting thread may still be waking it.
TEST(Kernel, HandleClosedRightAfterASleepingWaitIsReleased) {
  for (int round = 0; round < 20; ++round) {
    Handle ev = CreateEvent(round % 2 == 0, false);
    std::thread setter([ev] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      SetEvent(ev);
    });
    const u32 r = WaitForSingleObject(ev, 5000);
    CloseHandle(ev);
    setter.join();
    ASSERT_EQ(r, kWaitObject0);
  }
}
