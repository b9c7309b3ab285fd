// Overhead of one phase: RunJobs with N trivial jobs on N workers. A
// 1080-line picture runs three phases, so this bounds the threading cost
// per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "threads/JobListMgr.h"
#include "threads/ThreadForeman.h"

namespace {

class TrivialJobHandler : public IJobHandler {
 public:
  i32 ExecuteJob(JobParameter* job) override {
    if (!job) return -1;
    job->SetErrorCode(0);
    job->SetStatus(kJobDone);
    return 0;
  }
  i32 Reserved1() override { return 0; }
  i32 PrepareJob(JobParameter*) override { return 0; }
  i32 Reserved2() override { return 0; }
  i32 Reserved3() override { return 0; }
};

// N workers, N trivial jobs and N handlers, as the decoder core sets up a phase.
struct PhaseSetup {
  ThreadForeman foreman;
  std::vector<JobParameter> jobs;
  std::vector<TrivialJobHandler> handlers;
  JobListMgr list;

  explicit PhaseSetup(u32 n) : jobs(n), handlers(n) {
    std::vector<JobParameter*> jobPtrs;
    std::vector<IJobHandler*> handlerPtrs;
    for (u32 i = 0; i < n; ++i) {
      jobPtrs.push_back(&jobs[i]);
      handlerPtrs.push_back(&handlers[i]);
    }
    list.AddJobParameters(jobPtrs.data(), n);
    list.AddJobHandlers(handlerPtrs.data(), n);
  }
  bool RunPhase() {
    list.ResetJobs();
    foreman.SetJobManager(&list);
    return foreman.RunJobs(0, 0) == 0;
  }
};

// Phases back to back, as the three phases of one picture run.
void BM_RunJobsPhase(benchmark::State& state) {
  const auto n = static_cast<u32>(state.range(0));
  PhaseSetup setup(n);
  if (setup.foreman.Initialize(n) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  for (auto _ : state) {
    if (!setup.RunPhase()) {
      state.SkipWithError("RunJobs failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RunJobsPhase)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->MinTime(0.5);

// A phase after a pause long enough for every worker to fall asleep, as the
// first phase of a picture finds them; only the phase is timed.
void BM_RunJobsPhaseAfterPause(benchmark::State& state) {
  const auto n = static_cast<u32>(state.range(0));
  PhaseSetup setup(n);
  if (setup.foreman.Initialize(n) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = setup.RunPhase();
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError("RunJobs failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RunJobsPhaseAfterPause)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->UseManualTime()->Iterations(300);

// A phase after an idle gap of the given microseconds, spent busy on the
// owner's thread, as between the phases and pictures of a decode: the
// workers have gone to sleep some time before the phase starts.
void BM_RunJobsPhaseAfterGap(benchmark::State& state) {
  const auto n = static_cast<u32>(state.range(0));
  const auto gap = std::chrono::microseconds(state.range(1));
  PhaseSetup setup(n);
  if (setup.foreman.Initialize(n) != 0) {
    state.SkipWithError("Initialize failed");
    return;
  }
  for (auto _ : state) {
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) {
    }
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = setup.RunPhase();
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError("RunJobs failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RunJobsPhaseAfterGap)->ArgsProduct({{8, 16}, {500, 1000, 2000}})->UseManualTime()->Iterations(300);

}  // namespace
