/*
 * Exercises the life of a WorkThread_Win: create a thread, hand it one job slot at a time, have
 * the callback run and report the job, then destroy the thread. The callback signals the slot's
 * completion event, which is what the tests wait on. An optional gate event holds a job inside
 * ExecuteJob, giving a busy worker or a thread that does not end in time. Live kernel object
 * counts and captured debug output then show what was freed and which threads were given up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Kernel.h"
#include "threads/WorkThread.h"

using namespace platform;

namespace {

// Runs the slot's job by waiting on `block` (if set), then reports it done
// through the slot's completion event, as the foreman does.
class TestCallback : public IThreadCallback {
 public:
  // Counts the job before waiting, so a held job already shows as executed. The wait has no limit,
  // so a test that sets block must signal it. The 7 is checked later as the worker's lastResult.
  i32 ExecuteJob(JobSlot*) override {
    executed.fetch_add(1);
    if (block) WaitForSingleObject(block, kInfinite);
    return 7;
  }
  // The count goes up before the event is set, so a test woken by the event already sees it.
  i32 JobDone(JobSlot* slot) override {
    done.fetch_add(1);
    SetEvent(slot->completionEvent);
    return 0;
  }
  Handle block = nullptr;
  std::atomic<int> executed{0};
  std::atomic<int> done{0};
};

// Collects debug output for as long as it lives, then puts the previous sink back. Worker threads
// may print while a test reads, so both sides take the mutex and Lines returns a copy.
struct DebugCapture {
  std::mutex m;
  std::vector<std::string> lines;
  DebugStringSink old;
  DebugCapture() {
    old = SetDebugStringSink([this](const std::string& s) {
      std::lock_guard<std::mutex> g(m);
      lines.push_back(s);
    });
  }
  ~DebugCapture() { SetDebugStringSink(old); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
};

// Builds the exact line expected for a given-up thread, including the space before the newline.
// The address is cut to its low 32 bits, so 0x7f0012345678 prints as 0x12345678, and the ThreadId
// is the index passed to CreateThread.
std::string TerminateMessage(const void* worker, const char* op, u32 index) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "[0x%x]%s : TerminateThread for ThreadId(%d) \n",
                static_cast<u32>(reinterpret_cast<std::uintptr_t>(worker)), op, static_cast<int>(index));
  return buf;
}

// An abandoned thread frees its link and events when it ends; wait for that.
bool KernelObjectsBackTo(u32 count) {
  // Polls up to 1000 times with 2 ms sleeps, so a leak is reported after roughly two seconds
  // instead of hanging the test.
  for (int i = 0; i < 1000 && LiveKernelObjectCount() != count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return LiveKernelObjectCount() == count;
}

// Owns the completion event of one job slot. The event stays signalled once set, so a slot used
// again needs ResetEvent first. WaitDone stops after five seconds, turning a stuck worker into a
// failed test.
struct Slot {
  JobSlot s{};
  Slot() { s.completionEvent = CreateEvent(true, false); }
  ~Slot() { CloseHandle(s.completionEvent); }
  bool WaitDone() { return WaitForSingleObject(s.completionEvent, 5000) == kWaitObject0; }
};

}  // namespace

TEST(WorkThread, StatusTextRows) {
  const char* expected[7] = {
      "Worker Thread Succesful\t\t\t\t\t\t",
      "Worker Thread Error during memory allocation\t",
      "Worker Thread Error during Create Sync Event\t",
      "Worker Thread Error during Thread creation\t\t",
      "Worker Thread Error Thread Not free to create\t",
      "Worker Thread Error Thread Not free to delete\t",
      "Worker Thread Error Thread Not free to start new job",
  };
  for (int r = 0; r < 7; ++r) {
    EXPECT_STREQ(WorkThreadStatusText[r], expected[r]);
    for (std::size_t i = std::strlen(expected[r]); i < kWorkerStatusTextRow; ++i)
      EXPECT_EQ(WorkThreadStatusText[r][i], 0);
  }
  WorkThread_Win w;
  EXPECT_EQ(w.GetState(), kWorkerNoThread);
  EXPECT_STREQ(w.GetStatusText(), expected[0]);
  EXPECT_EQ(w.Reserved1(), 0);
  EXPECT_EQ(w.Reserved2(), 3);
  // -8 is what SetPriority answers for a bad priority. The table has no row for it, so the lookup
  // must yield an empty text and not read outside the table.
  w.status = -8;
  EXPECT_STREQ(w.GetStatusText(), "") << "a code without a row";
}

TEST(WorkThread, RunsJobsAndRefusesWhatItCannotDo) {
  DebugCapture debug;
  TestCallback cb;
  Slot slot;
  WorkThread_Win w;
  ASSERT_EQ(w.CreateThread(3), 0);
  EXPECT_EQ(w.GetState(), kWorkerIdle);
  EXPECT_EQ(w.index, 3u);
  w.SetCallback(&cb);
  ASSERT_EQ(w.StartJob(&slot.s), 0);
  ASSERT_TRUE(slot.WaitDone());
  // The worker has to turn idle before it reports, because whoever waits on the slot may call
  // StartJob the moment it wakes. Reporting first would make that call fail now and then.
  EXPECT_EQ(w.GetState(), kWorkerIdle) << "idle before the report";
  EXPECT_EQ(w.lastResult, 7);
  EXPECT_EQ(cb.executed.load(), 1);

  EXPECT_EQ(w.CreateThread(5), kWorkerErrorNotFreeToCreate);
  EXPECT_STREQ(w.GetStatusText(), "Worker Thread Error Thread Not free to create\t");
  EXPECT_EQ(w.index, 5u) << "the index takes the argument even when refused";
  // Without this the signal from the first job would end the next wait at once, and the count of 2
  // could be read too early.
  ResetEvent(slot.s.completionEvent);
  ASSERT_EQ(w.StartJob(&slot.s), 0) << "the running thread is not disturbed";
  ASSERT_TRUE(slot.WaitDone());
  EXPECT_EQ(cb.executed.load(), 2);

  EXPECT_EQ(w.DestroyThread(), 0);
  EXPECT_EQ(w.GetState(), kWorkerNoThread);
  EXPECT_EQ(w.thread, nullptr);
  // Destroying twice is refused with an error code, not ignored, and the worker can still be
  // created again afterwards.
  EXPECT_EQ(w.DestroyThread(), kWorkerErrorNotFreeToDelete);
  EXPECT_STREQ(w.GetStatusText(), "Worker Thread Error Thread Not free to delete\t");
  EXPECT_EQ(w.StartJob(&slot.s), kWorkerErrorNotFreeToStart);

  ASSERT_EQ(w.CreateThread(1), 0) << "a destroyed worker can be created again";
  EXPECT_EQ(w.GetState(), kWorkerIdle);
  EXPECT_EQ(w.DestroyThread(), 0);
  EXPECT_TRUE(debug.Lines().empty()) << "threads that end in time print nothing";
}

TEST(WorkThread, StartOnBusyWorkerLeavesItsSlot) {
  TestCallback cb;
  cb.block = CreateEvent(true, false);
  Slot first, second;
  WorkThread_Win w;
  ASSERT_EQ(w.CreateThread(0), 0);
  w.SetCallback(&cb);
  ASSERT_EQ(w.StartJob(&first.s), 0);
  // Nothing waits for the thread here, so the worker must already count as busy when StartJob
  // returns. Were that left to the thread, a second StartJob could slip in and replace the slot.
  EXPECT_EQ(w.GetState(), kWorkerBusy);
  EXPECT_EQ(w.StartJob(&second.s), kWorkerErrorNotFreeToStart);
  EXPECT_EQ(w.jobSlot, &first.s);
  EXPECT_STREQ(w.GetStatusText(), "Worker Thread Error Thread Not free to start new job");
  // Opens the gate before the destroy; otherwise DestroyThread would wait out its limit and give
  // the thread up.
  SetEvent(cb.block);
  ASSERT_TRUE(first.WaitDone());
  EXPECT_EQ(w.DestroyThread(), 0);
  EXPECT_EQ(cb.executed.load(), 1);
  CloseHandle(cb.block);
}

TEST(WorkThread, JobHandedOverBeforeExitStillRuns) {
  // Whether the thread sees the job or the exit request first is a matter of timing, so the
  // sequence is repeated. There is no WaitDone: once DestroyThread returns, the job must already
  // have been run and reported.
  for (int round = 0; round < 20; ++round) {
    TestCallback cb;
    Slot slot;
    WorkThread_Win w;
    ASSERT_EQ(w.CreateThread(0), 0);
    w.SetCallback(&cb);
    ASSERT_EQ(w.StartJob(&slot.s), 0);
    ASSERT_EQ(w.DestroyThread(), 0);
    EXPECT_EQ(cb.executed.load(), 1);
    EXPECT_EQ(cb.done.load(), 1);
  }
}

TEST(WorkThread, ThreadThatDoesNotEndIsGivenUpNotKilled) {
  const u32 baseline = LiveKernelObjectCount();
  DebugCapture debug;
  TestCallback cb;
  cb.block = CreateEvent(true, false);
  Slot slot;
  {
    // The inner scope destroys the worker while its old thread is still inside cb. The callback
    // and slot are declared outside because that thread goes on using the callback.
    WorkThread_Win w;
    w.exitWaitMs = 50;
    ASSERT_EQ(w.CreateThread(3), 0);
    w.SetCallback(&cb);
    ASSERT_EQ(w.StartJob(&slot.s), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(w.DestroyThread(), 0);
    // Shows that the full exit wait was used; 45 instead of 50 leaves room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
    EXPECT_EQ(w.GetState(), kWorkerNoThread);
    EXPECT_EQ(w.thread, nullptr);
    // The handles must be dropped here, so that the next CreateThread starts with its own events
    // and shares none with the thread left behind.
    EXPECT_EQ(w.startEvent, nullptr);
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_EQ(debug.Lines()[0], TerminateMessage(&w, "WorkThread_Win::DestroyThread", 3));

    // The worker object is usable again at once.
    w.exitWaitMs = kWorkerExitWaitMs;
    TestCallback other;
    Slot otherSlot;
    ASSERT_EQ(w.CreateThread(4), 0);
    w.SetCallback(&other);
    ASSERT_EQ(w.StartJob(&otherSlot.s), 0);
    ASSERT_TRUE(otherSlot.WaitDone());
    EXPECT_EQ(w.DestroyThread(), 0);
  }
  // The given-up thread is still in its job; let it finish. It must not
  // report to its old worker or slot, which are gone.
  EXPECT_EQ(cb.executed.load(), 1);
  SetEvent(cb.block);
  EXPECT_TRUE(KernelObjectsBackTo(baseline + 2));  // cb.block and slot's event
  // Read only after the object count has dropped, when the old thread has ended and can no longer
  // add a late report.
  EXPECT_EQ(cb.done.load(), 0);
  EXPECT_EQ(WaitForSingleObject(slot.s.completionEvent, 0), kWaitTimeout);
  EXPECT_EQ(debug.Lines().size(), 1u);
  CloseHandle(cb.block);
}

TEST(WorkThread, DestructorGivesUpAThreadThatDoesNotEnd) {
  const u32 baseline = LiveKernelObjectCount();
  DebugCapture debug;
  TestCallback cb;
  cb.block = CreateEvent(true, false);
  Slot slot;
  // Allocated on the heap so that the test decides when the destructor runs.
  auto* w = new WorkThread_Win;
  w->exitWaitMs = 30;
  ASSERT_EQ(w->CreateThread(9), 0);
  w->SetCallback(&cb);
  ASSERT_EQ(w->StartJob(&slot.s), 0);
  // Built before the delete because it needs the worker's address. The text names the destructor,
  // which tells this case apart from a DestroyThread that timed out.
  const std::string expected = TerminateMessage(w, "WorkThread_Win::~WorkThread_Win", 9);
  delete w;
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_EQ(debug.Lines()[0], expected);
  SetEvent(cb.block);
  // This wait also keeps cb and its event alive until the abandoned thread has left them.
  EXPECT_TRUE(KernelObjectsBackTo(baseline + 2));
  EXPECT_EQ(cb.done.load(), 0);
  CloseHandle(cb.block);
}

TEST(WorkThread, CreationFailuresLeakNothing) {
  const u32 baseline = LiveKernelObjectCount();
  WorkThread_Win w;
  for (u32 failing = 1; failing <= 3; ++failing) {
    FailNextEventCreations(failing);
    EXPECT_EQ(w.CreateThread(2), kWorkerErrorCreateEvent);
    // Clears the injected failure so that none of it carries over into the next step.
    FailNextEventCreations(0);
    EXPECT_STREQ(w.GetStatusText(), "Worker Thread Error during Create Sync Event\t");
    EXPECT_EQ(w.GetState(), kWorkerNoThread);
    EXPECT_EQ(LiveKernelObjectCount(), baseline);
  }
  // Event creation succeeds this time, so the worker already owns events when the thread fails. A
  // count back at the baseline means it closed them again.
  FailNextThreadCreations(1);
  EXPECT_EQ(w.CreateThread(2), kWorkerErrorCreateThread);
  EXPECT_STREQ(w.GetStatusText(), "Worker Thread Error during Thread creation\t\t");
  EXPECT_EQ(w.GetState(), kWorkerNoThread);
  EXPECT_EQ(LiveKernelObjectCount(), baseline);
  // Success does not clear the earlier error text, so a caller must go by the return value and not
  // by GetStatusText.
  ASSERT_EQ(w.CreateThread(2), 0);
  EXPECT_STREQ(w.GetStatusText(), "Worker Thread Error during Thread creation\t\t") << "success keeps the status";
  EXPECT_EQ(w.DestroyThread(), 0);
  EXPECT_TRUE(KernelObjectsBackTo(baseline));
}

TEST(WorkThread, Priority) {
  WorkThread_Win w;
  EXPECT_EQ(w.SetPriority(kThreadPriorityHighest), 0) << "no thread";
  ASSERT_EQ(w.CreateThread(0), 0);
  EXPECT_EQ(w.SetPriority(kThreadPriorityBelowNormal), 0);
  EXPECT_EQ(GetThreadPriority(w.thread), kThreadPriorityBelowNormal);
  // The refusal exists only in the return value. The stored status stays 0, so GetStatusText goes
  // on reporting success.
  EXPECT_EQ(w.SetPriority(7), kWorkerErrorPriority);
  EXPECT_EQ(w.status, 0) << "-8 is answered, not stored";
  EXPECT_EQ(w.DestroyThread(), 0);
}
