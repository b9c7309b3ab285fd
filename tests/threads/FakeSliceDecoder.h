#pragma once
// A job handler with the slice decoder's contract: a null job answers -1 and
// changes nothing; otherwise it does the work its record asks for, turns an
// exception into the fatal result, stores the result code and text, marks the
// job done and answers 0. The record says what the work is.
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/Kernel.h"
#include "threads/JobParameter.h"

// The test's job record; the job layer only carries a pointer to it.
struct SliceJobStruct {
  i32 result = 0;                    // the code the job ends with
  u32 statusAfter = kJobDone;        // a faulty handler leaves another status
  u32 sleepUs = 0;                   // work time
  platform::Handle block = nullptr;  // waits for it before finishing
  bool raise = false;                // the work throws
  std::atomic<int> runs{0};          // how often it ran
  std::atomic<u32> ranOn{0};         // the thread of the last run
};

constexpr i32 kFatalExceptionResult = -29;

class FakeSliceDecoder : public IJobHandler {
 public:
  i32 ExecuteJob(JobParameter* job) override {
    if (!job) return -1;
    started.fetch_add(1);
    if (inUse.exchange(true)) overlapped = true;
    SliceJobStruct* rec = nullptr;
    job->GetJobData(&rec);
    i32 code = 0;
    try {
      code = Work(rec);
    } catch (...) {
      code = kFatalExceptionResult;
    }
    job->SetErrorCode(code);
    job->SetErrorText(code == 0 ? "no error" : "job failed");
    inUse = false;
    job->SetStatus(rec ? rec->statusAfter : kJobDone);
    ended.fetch_add(1);
    return 0;
  }
  i32 Reserved1() override { return 0; }
  i32 PrepareJob(JobParameter* job) override { return prepare ? prepare(job) : 0; }
  i32 Reserved2() override { return 0; }
  i32 Reserved3() override { return 0; }

  std::function<i32(JobParameter*)> prepare;
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<bool> inUse{false};
  std::atomic<bool> overlapped{false};

 private:
  static i32 Work(SliceJobStruct* rec) {
    if (!rec) return 0;
    rec->runs.fetch_add(1);
    rec->ranOn = platform::GetCurrentThreadId();
    if (rec->sleepUs) std::this_thread::sleep_for(std::chrono::microseconds(rec->sleepUs));
    if (rec->block) platform::WaitForSingleObject(rec->block, platform::kInfinite);
    if (rec->raise) throw std::runtime_error("damaged slice");
    return rec->result;
  }
};
