#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeSliceDecoder.h"
#include "platform/DebugOutput.h"
#include "platform/Kernel.h"
#include "threads/JobListMgr.h"
#include "threads/ThreadForeman.h"

using namespace platform;

namespace {

// One phase as the decoder core runs it: a job list with its jobs, records
// and handlers; ResetJobs, SetJobManager, RunJobs; then the first nonzero
// job error code in list order.
struct Phase {
  std::vector<std::unique_ptr<SliceJobStruct>> recs;
  std::vector<std::unique_ptr<JobParameter>> jobs;
  std::vector<std::unique_ptr<FakeSliceDecoder>> handlers;
  JobListMgr list;

  Phase(u32 jobCount, u32 handlerCount) {
    std::vector<JobParameter*> j;
    std::vector<IJobHandler*> h;
    for (u32 i = 0; i < jobCount; ++i) {
      recs.push_back(std::make_unique<SliceJobStruct>());
      jobs.push_back(std::make_unique<JobParameter>());
      jobs.back()->SetJobData(recs.back().get());
      j.push_back(jobs.back().get());
    }
    for (u32 i = 0; i < handlerCount; ++i) {
      handlers.push_back(std::make_unique<FakeSliceDecoder>());
      h.push_back(handlers.back().get());
    }
    list.AddJobParameters(j.data(), jobCount);
    list.AddJobHandlers(h.data(), handlerCount);
  }
  i32 Run(ThreadForeman& f, u32 mode = 0, u32 timeoutMs = 0) {
    list.ResetJobs();
    EXPECT_EQ(f.SetJobManager(&list), 0);
    return f.RunJobs(mode, timeoutMs);
  }
  i32 FirstError() const {
    for (const auto& j : jobs)
      if (j->errorCode != 0) return j->errorCode;
    return 0;
  }
  int Started() const {
    int n = 0;
    for (const auto& h : handlers) n += h->started.load();
    return n;
  }
  int Ended() const {
    int n = 0;
    for (const auto& h : handlers) n += h->ended.load();
    return n;
  }
  bool AnyOverlap() const {
    for (const auto& h : handlers)
      if (h->overlapped) return true;
    return false;
  }
};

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

bool KernelObjectsBackTo(u32 count) {
  for (int i = 0; i < 1000 && LiveKernelObjectCount() != count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return LiveKernelObjectCount() == count;
}

bool AllIdle(ThreadForeman& f) {
  for (u32 i = 0; i < f.count; ++i)
    if (WaitForSingleObject(f.completionEvents[i], 0) != kWaitObject0) return false;
  return true;
}

}  // namespace

TEST(ThreadForeman, NewForeman) {
  ThreadForeman f;
  EXPECT_EQ(f.state, kForemanReady);
  EXPECT_EQ(f.GetNumberOfThreads(), 0u);
  EXPECT_EQ(f.jobManager, nullptr);
  EXPECT_EQ(f.DestroyThreads(), 0) << "no worker";
}

TEST(ThreadForeman, EveryJobRunsOnceOnEveryPoolSize) {
  const u32 baseline = LiveKernelObjectCount();
  {
    ThreadForeman f;
    std::vector<u32> sizes;
    for (u32 w = 1; w <= 16; ++w) sizes.push_back(w);
    for (u32 w : {11u, 6u, 1u}) sizes.push_back(w);  // shrinking too
    for (u32 workers : sizes) {
      ASSERT_EQ(f.Initialize(workers), 0);
      ASSERT_EQ(f.GetNumberOfThreads(), workers);
      for (u32 jobs : {0u, 1u, 2u, 5u, 16u, 17u, 33u, 100u}) {
        Phase p(jobs, workers);
        for (u32 i = 0; i < jobs; ++i) p.recs[i]->sleepUs = (i * 37) % 5 == 0 ? 200 : 0;
        ASSERT_EQ(p.Run(f), 0) << workers << " workers, " << jobs << " jobs";
        EXPECT_EQ(f.state, kForemanReady);
        for (u32 i = 0; i < jobs; ++i) {
          ASSERT_EQ(p.recs[i]->runs.load(), 1) << "job " << i << " of " << jobs << " on " << workers;
          ASSERT_EQ(p.jobs[i]->status, kJobDone);
        }
        // The caller returns only once every job has ended.
        EXPECT_EQ(p.Started(), static_cast<int>(jobs));
        EXPECT_EQ(p.Ended(), static_cast<int>(jobs));
        EXPECT_FALSE(p.AnyOverlap()) << "a handler never runs two jobs at once";
        EXPECT_TRUE(p.list.busy.empty());
        EXPECT_TRUE(AllIdle(f));
      }
    }
  }
  EXPECT_TRUE(KernelObjectsBackTo(baseline));
}

// The decoder core's pattern: three job lists, one handler and one job per
// thread in each, run back to back for every picture on one pool.
TEST(ThreadForeman, ThreePhasesPerPictureShareThePool) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(8), 0);
  Phase decode(8, 8), resample(8, 8), format(8, 8);
  for (int picture = 0; picture < 100; ++picture) {
    ASSERT_EQ(decode.Run(f), 0);
    ASSERT_EQ(resample.Run(f), 0);
    ASSERT_EQ(format.Run(f), 0);
  }
  for (Phase* p : {&decode, &resample, &format}) {
    for (auto& r : p->recs) EXPECT_EQ(r->runs.load(), 100);
    EXPECT_FALSE(p->AnyOverlap());
  }
}

TEST(ThreadForeman, FirstFailingJobsCodeIsThePhaseResult) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(4), 0);
  Phase p(10, 4);
  p.recs[3]->result = -5;
  p.recs[3]->sleepUs = 20000;  // ends after the later failures
  p.recs[7]->result = -9;
  p.recs[8]->raise = true;
  EXPECT_EQ(p.Run(f), 0);
  EXPECT_EQ(p.FirstError(), -5);
  EXPECT_EQ(p.jobs[7]->errorCode, -9);
  EXPECT_EQ(p.jobs[8]->errorCode, kFatalExceptionResult);
  EXPECT_STREQ(p.jobs[3]->errorText, "job failed");
  EXPECT_STREQ(p.jobs[0]->errorText, "no error");

  // The next run starts clean.
  p.recs[3]->result = p.recs[7]->result = 0;
  p.recs[8]->raise = false;
  EXPECT_EQ(p.Run(f), 0);
  EXPECT_EQ(p.FirstError(), 0);
}

TEST(ThreadForeman, NothingToRunOn) {
  ThreadForeman f;
  Phase p(3, 2);
  EXPECT_EQ(p.Run(f), -1) << "no worker: the wait fails";
  for (auto& j : p.jobs) EXPECT_EQ(j->status, kJobReady) << "no job is taken";
  EXPECT_EQ(f.state, kForemanReady);
  EXPECT_EQ(ThreadForeman().RunJobs(0, 0), -1) << "no job manager";

  ASSERT_EQ(f.Initialize(2), 0);
  Phase empty(0, 2);
  EXPECT_EQ(empty.Run(f), 0) << "an empty job list";

  // Jobs but no handler: nothing ran, so the run has failed.
  Phase noHandler(3, 0);
  EXPECT_EQ(noHandler.Run(f), -1);
  for (auto& j : noHandler.jobs) EXPECT_EQ(j->status, kJobReady);
}

TEST(ThreadForeman, FewerHandlersThanWorkersFailsWithoutLosingJobs) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(4), 0);
  Phase p(10, 2);
  for (auto& r : p.recs) r->sleepUs = 2000;
  EXPECT_EQ(p.Run(f), -1) << "ready jobs were left with no handler to take them";
  EXPECT_FALSE(p.AnyOverlap());
  EXPECT_EQ(p.Started(), p.Ended());
  int ran = 0;
  for (u32 i = 0; i < 10; ++i) {
    const int runs = p.recs[i]->runs.load();
    EXPECT_LE(runs, 1);
    EXPECT_EQ(p.jobs[i]->status, runs ? kJobDone : kJobReady) << "a job not run stays ready";
    ran += runs;
  }
  EXPECT_GE(ran, 2);
  EXPECT_TRUE(AllIdle(f));
}

TEST(ThreadForeman, FailedRunWaitsForTheJobsItStarted) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(4), 0);
  Phase p(12, 4);
  for (auto& r : p.recs) r->sleepUs = 40000;
  p.recs[0]->sleepUs = 10000;
  p.recs[0]->statusAfter = kJobTaken;  // a handler that leaves its job not done
  EXPECT_EQ(p.Run(f), -1);
  EXPECT_EQ(p.Ended(), p.Started()) << "no started job may still be running";
  EXPECT_GE(p.Started(), 2);
  EXPECT_TRUE(AllIdle(f));

  // Tolerant mode passes over such a job and runs the rest.
  Phase q(3, 3);
  q.recs[0]->statusAfter = kJobTaken;
  ASSERT_EQ(f.SetNumberOfThreads(1), 0);
  EXPECT_EQ(q.Run(f, kRunJobsTolerant), 0);
  for (auto& r : q.recs) EXPECT_EQ(r->runs.load(), 1);

  // The same in mode 0 fails on the job not done, whenever it is seen.
  Phase single(1, 1);
  single.recs[0]->statusAfter = kJobTaken;
  EXPECT_EQ(single.Run(f), -1) << "seen in the drain";
}

TEST(ThreadForeman, RefusedPrepareJobPrintsTheReport) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(1), 0);
  Phase p(3, 2);
  p.jobs[1]->SetErrorText("prepared");
  p.handlers[1]->prepare = [](JobParameter*) { return 1; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.Run(f), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Job Parameter Error :\n"
            "Thread Index = 0, Job Status prepared \n"
            "Worker Thread Errors :\n"
            "Thread Index = 0, Job Status Worker Thread Succesful\t\t\t\t\t\t \n"
            "Job List Manager Error's :\n"
            "Job Handler List Is Empty\t\t ");
  EXPECT_EQ(p.recs[0]->runs.load(), 1);
  EXPECT_EQ(p.recs[1]->runs.load(), 0);
  EXPECT_EQ(p.recs[2]->runs.load(), 0);
  EXPECT_TRUE(AllIdle(f));
}

TEST(ThreadForeman, PoolCannotChangeFromInsideARun) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  Phase p(4, 2);
  JobListMgr other;
  int calls = 0;
  for (auto& h : p.handlers)
    h->prepare = [&](JobParameter*) {
      ++calls;
      EXPECT_EQ(f.SetJobManager(&other), -1);
      EXPECT_EQ(f.SetNumberOfThreads(1), -1);
      EXPECT_EQ(f.Initialize(3), -1);
      EXPECT_EQ(f.DestroyThreads(), -1);
      return 0;
    };
  EXPECT_EQ(p.Run(f), 0);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(f.jobManager, &p.list);
  EXPECT_EQ(f.GetNumberOfThreads(), 2u);
}

TEST(ThreadForeman, SameCountReplacesEventsAndKeepsWorkers) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(3), 0);
  const auto workers = f.workers;
  const auto events = f.completionEvents;
  ASSERT_EQ(f.SetNumberOfThreads(3), 0);
  EXPECT_EQ(f.workers, workers);
  for (u32 i = 0; i < 3; ++i) EXPECT_NE(f.completionEvents[i], events[i]);
  EXPECT_TRUE(AllIdle(f));
  Phase p(7, 3);
  EXPECT_EQ(p.Run(f), 0);
}

TEST(ThreadForeman, MoreThanSixteenThreadsRefused) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  const auto workers = f.workers;
  EXPECT_EQ(f.SetNumberOfThreads(17), -1);
  EXPECT_EQ(f.Initialize(1000), -1);
  EXPECT_EQ(f.GetNumberOfThreads(), 2u);
  EXPECT_EQ(f.workers, workers);
  ASSERT_EQ(f.SetNumberOfThreads(kMaxWorkerThreads), 0);
  Phase p(40, 16);
  EXPECT_EQ(p.Run(f), 0);
}

TEST(ThreadForeman, ThreadCreationFailureLeavesAUsablePool) {
  const u32 baseline = LiveKernelObjectCount();
  {
    ThreadForeman f;
    ASSERT_EQ(f.Initialize(2), 0);
    FailNextThreadCreations(1);
    EXPECT_EQ(f.SetNumberOfThreads(5), kWorkerErrorCreateThread);
    EXPECT_EQ(f.GetNumberOfThreads(), 2u) << "only the workers whose thread started";
    EXPECT_EQ(f.workers.size(), 2u);
    EXPECT_TRUE(AllIdle(f)) << "or the next run waits forever";
    Phase p(6, 2);
    EXPECT_EQ(p.Run(f), 0);

    FailNextEventCreations(1);
    EXPECT_EQ(f.SetNumberOfThreads(4), -1);
    EXPECT_EQ(f.GetNumberOfThreads(), 2u);
    EXPECT_TRUE(AllIdle(f));
    EXPECT_EQ(p.Run(f), 0);

    ASSERT_EQ(f.SetNumberOfThreads(4), 0);
    Phase q(9, 4);
    EXPECT_EQ(q.Run(f), 0);
  }
  EXPECT_TRUE(KernelObjectsBackTo(baseline)) << "no event or thread is leaked";
}

TEST(ThreadForeman, DestroyedThreadsRefuseJobs) {
  const u32 baseline = LiveKernelObjectCount();
  {
    ThreadForeman f;
    ASSERT_EQ(f.Initialize(3), 0);
    EXPECT_EQ(f.DestroyThreads(), 0);
    EXPECT_EQ(f.GetNumberOfThreads(), 3u) << "the worker objects stay";
    Phase p(2, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.Run(f), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Thread Index = 0, Job Status Worker Thread Error Thread Not free to start new job \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(f.DestroyThreads(), kWorkerErrorNotFreeToDelete);

    // Shrinking stops at a worker that refuses; the workers still counted
    // keep their entries.
    EXPECT_EQ(f.SetNumberOfThreads(1), 0);
    EXPECT_EQ(f.GetNumberOfThreads(), 3u);
    ASSERT_EQ(f.workers.size(), 3u);
    ASSERT_EQ(f.completionEvents.size(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_NE(f.workers[i], nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.Run(f), -1);
    testing::internal::GetCapturedStdout();
  }
  EXPECT_TRUE(KernelObjectsBackTo(baseline));
}

TEST(ThreadForeman, TeardownWhileIdle) {
  const u32 baseline = LiveKernelObjectCount();
  DebugCapture debug;
  const auto t0 = std::chrono::steady_clock::now();
  {
    auto* f = new ThreadForeman;
    ASSERT_EQ(f->Initialize(8), 0);
    Phase p(20, 8);
    EXPECT_EQ(p.Run(*f), 0);
    delete f;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(debug.Lines().empty());
  EXPECT_TRUE(KernelObjectsBackTo(baseline));
}

TEST(ThreadForeman, JobThatNeverEndsIsGivenUp) {
  const u32 baseline = LiveKernelObjectCount();
  DebugCapture debug;
  Handle release = CreateEvent(true, false);
  Phase p(3, 2);
  p.recs[0]->block = release;
  {
    ThreadForeman f;
    ASSERT_EQ(f.Initialize(2), 0);
    for (auto* w : f.workers) w->exitWaitMs = 250;
    // With a time limit the run gives up waiting and fails; the stuck worker
    // is not counted idle.
    EXPECT_EQ(p.Run(f, 0, 250), -1);
    EXPECT_EQ(p.recs[1]->runs.load() + p.recs[2]->runs.load(), 2);
    EXPECT_EQ(WaitForSingleObject(f.completionEvents[0], 0), kWaitTimeout);

    EXPECT_EQ(f.DestroyThreads(), 0);
    const auto lines = debug.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("]WorkThread_Win::DestroyThread : TerminateThread for ThreadId(0) \n"), std::string::npos)
        << lines[0];
    EXPECT_TRUE(AllIdle(f)) << "a given-up worker runs nothing any more";
    EXPECT_EQ(p.Ended(), 2) << "the stuck job is still running";
  }
  // The foreman and its workers are gone; the stuck job may now end.
  SetEvent(release);
  EXPECT_TRUE(KernelObjectsBackTo(baseline + 1));
  EXPECT_EQ(p.Ended(), 3);
  EXPECT_EQ(debug.Lines().size(), 1u);
  CloseHandle(release);
}

TEST(ThreadForeman, DeletingTheForemanGivesUpAStuckWorker) {
  const u32 baseline = LiveKernelObjectCount();
  DebugCapture debug;
  Handle release = CreateEvent(true, false);
  Phase p(1, 1);
  p.recs[0]->block = release;
  auto* f = new ThreadForeman;
  ASSERT_EQ(f->Initialize(1), 0);
  f->workers[0]->exitWaitMs = 30;
  EXPECT_EQ(p.Run(*f, 0, 20), -1);
  delete f;
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_NE(debug.Lines()[0].find("]WorkThread_Win::~WorkThread_Win : TerminateThread for ThreadId(0) \n"),
            std::string::npos);
  SetEvent(release);
  EXPECT_TRUE(KernelObjectsBackTo(baseline + 1));
  EXPECT_EQ(p.Ended(), 1);
  CloseHandle(release);
}

TEST(ThreadForeman, StragglerOfATimedRunIsNotReused) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  Handle release = CreateEvent(true, false);
  Phase slow(1, 1);
  slow.recs[0]->block = release;
  EXPECT_EQ(slow.Run(f, 0, 20), -1);
  EXPECT_EQ(f.SetNumberOfThreads(3), -1) << "a worker is still in a job";

  // The next run uses the free worker only and waits for the straggler.
  Phase next(4, 2);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(release);
  });
  EXPECT_EQ(next.Run(f), 0);
  releaser.join();
  for (auto& r : next.recs) EXPECT_EQ(r->runs.load(), 1);
  EXPECT_EQ(next.handlers[0]->started.load() + next.handlers[1]->started.load(), 4);
  EXPECT_EQ(slow.Ended(), 1);
  EXPECT_EQ(slow.recs[0]->runs.load(), 1);
  EXPECT_TRUE(AllIdle(f));
  EXPECT_EQ(f.SetNumberOfThreads(3), 0);
  CloseHandle(release);
}

// The same list run again while a job of the timed run still runs: that job
// and its handler stay with their worker (the run is refused, nothing runs
// twice at once); once it has ended the list runs whole again.
TEST(ThreadForeman, AJobAbandonedByATimedRunIsNotHandedOutAgain) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  Handle release = CreateEvent(true, false);
  Phase p(2, 2);
  p.recs[0]->block = release;
  // Long enough for a loaded machine to start the held job before the run
  // gives up on it.
  EXPECT_EQ(p.Run(f, 0, 200), -1);
  EXPECT_EQ(p.recs[0]->runs.load(), 1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    SetEvent(release);
  });
  EXPECT_EQ(p.Run(f), -1);
  releaser.join();
  EXPECT_EQ(p.recs[0]->runs.load(), 1) << "the held job was run a second time";
  EXPECT_EQ(p.recs[1]->runs.load(), 2);
  EXPECT_EQ(p.handlers[0]->started.load(), 1) << "the held handler was given a second job";
  EXPECT_FALSE(p.AnyOverlap());
  EXPECT_EQ(p.Run(f), 0);
  EXPECT_EQ(p.recs[0]->runs.load(), 2);
  EXPECT_EQ(p.recs[1]->runs.load(), 3);
  EXPECT_FALSE(p.AnyOverlap());
  CloseHandle(release);
}

TEST(ThreadForeman, HelpersAndPriority) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  EXPECT_EQ(f.SetThreadsPriority(static_cast<u32>(kThreadPriorityAboveNormal)), 0);
  for (auto* w : f.workers) EXPECT_EQ(GetThreadPriority(w->thread), kThreadPriorityAboveNormal);
  EXPECT_EQ(f.SetThreadsPriority(7), 0) << "refusals stop it but answer 0";

  Handle e[2] = {CreateEvent(true, false), CreateEvent(true, false)};
  u32 index = 99;
  EXPECT_EQ(f.WaitForEvents(e, 2, 0, 10, &index), 0);
  EXPECT_EQ(index, kWaitTimeout);
  EXPECT_EQ(f.SignalEvent(e[1]), 0);
  EXPECT_EQ(f.WaitForEvents(e, 2, 0, 0, &index), 0);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(f.ClearEvent(e[1]), 0);
  EXPECT_EQ(f.WaitForEvents(e, 0, 0, 0, &index), -1);
  EXPECT_EQ(f.WaitForEvents(e, 17, 0, 0, &index), -1);
  EXPECT_EQ(f.SignalEvent(nullptr), -1);
  EXPECT_EQ(f.ClearEvent(nullptr), -1);
  CloseHandle(e[0]);
  CloseHandle(e[1]);

  // Objects made ahead are started by the next resize.
  EXPECT_EQ(f.ResizeWorkerArrays(4), 0);
  EXPECT_EQ(f.GetNumberOfThreads(), 2u);
  EXPECT_EQ(f.workers.size(), 4u);
  WorkThread_Win* ahead = f.workers[3];
  EXPECT_EQ(f.RecreateEvents(1), -1) << "fewer events than workers";
  ASSERT_EQ(f.SetNumberOfThreads(4), 0);
  EXPECT_EQ(f.workers[3], ahead);
  Phase p(8, 4);
  EXPECT_EQ(p.Run(f), 0);
}

// Shared runs: the caller takes jobs too and the workers take their next
// job themselves, so the caller and count - 1 workers share the list.
TEST(ThreadForemanShared, EveryJobRunsOnceAndTheCallerTakesItsShare) {
  ThreadForeman f;
  const u32 caller = GetCurrentThreadId();
  int callerRuns = 0;  // runs in which the caller took a job
  for (u32 workers : {1u, 2u, 3u, 8u, 16u, 4u}) {
    ASSERT_EQ(f.Initialize(workers), 0);
    for (u32 jobs : {0u, 1u, 2u, 7u, 16u, 17u, 64u}) {
      Phase p(jobs, workers);
      for (u32 i = 0; i < jobs; ++i) p.recs[i]->sleepUs = (i * 37) % 5 == 0 ? 300 : 20;
      ASSERT_EQ(p.Run(f, kRunJobsShared), 0) << workers << " workers, " << jobs << " jobs";
      std::vector<u32> threads;
      for (u32 i = 0; i < jobs; ++i) {
        ASSERT_EQ(p.recs[i]->runs.load(), 1) << "job " << i << " of " << jobs << " on " << workers;
        ASSERT_EQ(p.jobs[i]->status, kJobDone);
        const u32 t = p.recs[i]->ranOn.load();
        if (std::find(threads.begin(), threads.end(), t) == threads.end()) threads.push_back(t);
      }
      EXPECT_LE(threads.size(), workers) << "the caller and at most count - 1 workers";
      if (workers == 1 && jobs > 0) {
        EXPECT_EQ(threads, std::vector<u32>{caller}) << "one thread: no worker is woken";
      }
      if (std::find(threads.begin(), threads.end(), caller) != threads.end()) ++callerRuns;
      EXPECT_EQ(p.Ended(), static_cast<int>(jobs));
      EXPECT_FALSE(p.AnyOverlap());
      EXPECT_TRUE(p.list.busy.empty());
      EXPECT_TRUE(AllIdle(f));
      EXPECT_EQ(f.state, kForemanReady);
    }
  }
  EXPECT_GT(callerRuns, 12) << "the caller waits instead of taking jobs";
}

TEST(ThreadForemanShared, FailuresAsInTheDispatchedRun) {
  ThreadForeman f;
  Phase none(3, 3);
  EXPECT_EQ(none.Run(f, kRunJobsShared), -1) << "no worker";
  for (auto& j : none.jobs) EXPECT_EQ(j->status, kJobReady) << "no job is taken";

  ASSERT_EQ(f.Initialize(4), 0);
  Phase noHandler(3, 0);
  EXPECT_EQ(noHandler.Run(f, kRunJobsShared), -1);
  for (auto& j : noHandler.jobs) EXPECT_EQ(j->status, kJobReady);

  // Fewer handlers than threads: the threads holding one take the rest.
  Phase few(10, 2);
  for (auto& r : few.recs) r->sleepUs = 500;
  EXPECT_EQ(few.Run(f, kRunJobsShared), 0);
  for (auto& r : few.recs) EXPECT_EQ(r->runs.load(), 1);
  EXPECT_FALSE(few.AnyOverlap());

  // A handler that leaves its job not done fails the run; nothing started is
  // left running. Tolerant, the others still run.
  for (u32 bad : {0u, 5u, 11u}) {
    Phase p(12, 4);
    for (auto& r : p.recs) r->sleepUs = 2000;
    p.recs[bad]->statusAfter = kJobTaken;
    EXPECT_EQ(p.Run(f, kRunJobsShared), -1) << "job " << bad;
    EXPECT_EQ(p.Ended(), p.Started());
    EXPECT_TRUE(AllIdle(f));
    EXPECT_EQ(p.Run(f, kRunJobsShared | kRunJobsTolerant), 0) << "job " << bad;
    for (auto& r : p.recs) EXPECT_GE(r->runs.load(), 1);
    EXPECT_TRUE(p.list.busy.empty());
  }

  // A refused PrepareJob fails the run with the report.
  Phase refused(6, 4);
  refused.handlers[2]->prepare = [](JobParameter*) { return 1; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(refused.Run(f, kRunJobsShared), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Job Parameter Error :\n", 0), 0u);
  EXPECT_TRUE(AllIdle(f));

  Phase ok(8, 4);
  EXPECT_EQ(ok.Run(f, kRunJobsShared), 0) << "the next run starts clean";
}

// A worker still in a job when a timed run gave up takes nothing of the
// runs after it.
TEST(ThreadForemanShared, StragglerTakesNoJobOfALaterRun) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  Handle release = CreateEvent(true, false);
  Phase slow(2, 2);
  slow.recs[0]->block = release;  // the first job goes to worker 0
  EXPECT_EQ(slow.Run(f, kRunJobsShared, 20), -1);
  // Jobs and a handler are still free when the straggler ends.
  Phase next(6, 3);
  for (auto& r : next.recs) r->sleepUs = 20000;
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(release);
  });
  EXPECT_EQ(next.Run(f, kRunJobsShared), 0);
  releaser.join();
  const u32 straggler = slow.recs[0]->ranOn.load();
  for (auto& r : next.recs) {
    EXPECT_EQ(r->runs.load(), 1);
    EXPECT_NE(r->ranOn.load(), straggler);
  }
  EXPECT_EQ(slow.recs[1]->runs.load(), 1);
  EXPECT_TRUE(AllIdle(f));
  CloseHandle(release);
}

// Between the phases of a picture the workers poll only briefly, however
// close together the runs come; the flag changes nothing else about the run.
TEST(ThreadForemanShared, PhaseFollowsKeepsTheWorkersPollShort) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(3), 0);
  Phase p(9, 3);
  bool polled = false;  // close together, a run without the flag polls longer
  int runs = 0;
  for (; runs < 200 && !polled; ++runs) {
    std::this_thread::sleep_for(std::chrono::microseconds(60));
    ASSERT_EQ(p.Run(f, kRunJobsShared), 0);
    polled = f.workers[0]->idlePollUs.load() > kDefaultPollMicroseconds;
  }
  ASSERT_TRUE(polled);
  ASSERT_EQ(p.Run(f, kRunJobsShared | kRunJobsPhaseFollows), 0);
  ++runs;
  for (auto* w : f.workers) EXPECT_EQ(w->idlePollUs.load(), kDefaultPollMicroseconds);
  for (auto& r : p.recs) EXPECT_EQ(r->runs.load(), runs);

  Phase q(3, 3);
  q.recs[1]->statusAfter = kJobTaken;
  EXPECT_EQ(q.Run(f, kRunJobsShared | kRunJobsTolerant | kRunJobsPhaseFollows), 0) << "still tolerant";
  EXPECT_EQ(q.Run(f, kRunJobsShared | kRunJobsPhaseFollows), -1) << "still strict";
  EXPECT_EQ(q.Run(f, kRunJobsPhaseFollows), -1) << "still strict, dispatched";
}

// Runs fed close together leave the workers polling through the short gap
// to the next run (for at most twice the short gap); runs far
// apart leave them to sleep soon.
TEST(ThreadForemanShared, WorkersPollThroughShortGapsOnly) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(3), 0);
  Phase p(6, 3);
  auto poll = [&] { return f.workers[0]->idlePollUs.load(); };
  bool polled = false;
  for (int i = 0; i < 200 && !polled; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(60));  // longer than the default poll
    ASSERT_EQ(p.Run(f, kRunJobsShared), 0);
    polled = poll() > kDefaultPollMicroseconds;
    EXPECT_LE(poll(), 2 * kShortGapMicroseconds);
  }
  EXPECT_TRUE(polled) << "close together, the workers still sleep at once";
  bool slept = false;
  for (int i = 0; i < 20 && !slept; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(p.Run(f, kRunJobsShared), 0);
    slept = poll() == kDefaultPollMicroseconds;
  }
  EXPECT_TRUE(slept) << "far apart, the workers still poll";
}

// A shared run in which no thread can take the ready jobs left (every
// handler passed over, or held by a job a timed run gave up) has not run its
// list: it fails, as the dispatched run does.
TEST(ThreadForemanShared, ReadyJobsLeftFailTheRun) {
  ThreadForeman f;
  ASSERT_EQ(f.Initialize(2), 0);
  for (u32 mode : {kRunJobsTolerant, kRunJobsShared | kRunJobsTolerant}) {
    Phase p(4, 1);
    p.recs[0]->statusAfter = kJobTaken;  // its one handler is passed over
    EXPECT_EQ(p.Run(f, mode), -1) << "mode " << mode;
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(p.jobs[i]->status, kJobReady) << "mode " << mode;
    EXPECT_TRUE(AllIdle(f));
  }

  Handle release = CreateEvent(true, false);
  Phase p(2, 2);
  p.recs[0]->block = release;  // the first job goes to worker 0
  EXPECT_EQ(p.Run(f, kRunJobsShared, 200), -1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    SetEvent(release);
  });
  EXPECT_EQ(p.Run(f, kRunJobsShared), -1) << "the held job did not run in this run";
  releaser.join();
  EXPECT_EQ(p.recs[0]->runs.load(), 1);
  EXPECT_EQ(p.recs[1]->runs.load(), 2);
  EXPECT_EQ(p.Run(f, kRunJobsShared), 0);
  EXPECT_EQ(p.recs[0]->runs.load(), 2);
  CloseHandle(release);
}

namespace {
// Breaks the handler contract: lets an exception out of a job run on the
// calling thread.
class ThrowsOnTheCaller : public FakeSliceDecoder {
 public:
  explicit ThrowsOnTheCaller(u32 caller) : caller_(caller) {}
  i32 ExecuteJob(JobParameter* job) override {
    if (GetCurrentThreadId() == caller_) throw std::runtime_error("escaped");
    return FakeSliceDecoder::ExecuteJob(job);
  }

 private:
  u32 caller_;
};
}  // namespace

// An exception out of a job on the calling thread fails the run once every
// started job has ended; the foreman stays usable.
TEST(ThreadForemanShared, ExceptionFromTheCallersJobFailsTheRun) {
  ThreadForeman f;
  for (u32 threads : {1u, 4u}) {
    ASSERT_EQ(f.Initialize(threads), 0);
    std::vector<std::unique_ptr<SliceJobStruct>> recs;
    std::vector<std::unique_ptr<JobParameter>> jobs;
    std::vector<std::unique_ptr<ThrowsOnTheCaller>> handlers;
    JobListMgr list;
    for (u32 i = 0; i < 12; ++i) {
      recs.push_back(std::make_unique<SliceJobStruct>());
      recs.back()->sleepUs = 2000;
      jobs.push_back(std::make_unique<JobParameter>());
      jobs.back()->SetJobData(recs.back().get());
      JobParameter* j = jobs.back().get();
      list.AddJobParameters(&j, 1);
    }
    for (u32 i = 0; i < threads; ++i) {
      handlers.push_back(std::make_unique<ThrowsOnTheCaller>(GetCurrentThreadId()));
      IJobHandler* h = handlers.back().get();
      list.AddJobHandlers(&h, 1);
    }
    list.ResetJobs();
    ASSERT_EQ(f.SetJobManager(&list), 0);
    i32 r = 0;
    EXPECT_NO_THROW(r = f.RunJobs(kRunJobsShared, 0)) << threads << " threads";
    EXPECT_EQ(r, -1);
    EXPECT_EQ(f.state, kForemanReady);
    EXPECT_TRUE(AllIdle(f));
    for (auto& h : handlers) EXPECT_EQ(h->started.load(), h->ended.load()) << "a started job still runs";
    EXPECT_TRUE(list.busy.empty());
    Phase ok(8, threads);
    EXPECT_EQ(ok.Run(f, kRunJobsShared), 0) << "the next run starts clean";
  }
}
