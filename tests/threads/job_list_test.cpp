/*
 * Checks how JobListMgr pairs ready jobs with idle handlers, and how JobParameter and the fake
 * decoder behave at their edges. The manager keeps pointers to jobs and handlers that the tests
 * own. GetNextJob marks a job taken and moves a handler from idle to busy, JobFinished puts that
 * handler at the back of the idle queue, and ResetJobs rebuilds the queue from the handler list.
 * Most tests play the worker themselves by setting status and error code by hand, so no threads
 * are involved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeSliceDecoder.h"
#include "threads/JobListMgr.h"

namespace {

// The buffer starts full of 'x', so a text that came back without its terminator, or was not
// written at all, could not compare equal. This matters most for the unknown status, where the
// expected text is empty.
std::string StatusText(JobListMgr& m) {
  char buf[256];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(m.GetStatusText(buf), 0);
  return buf;
}

}  // namespace

TEST(JobParameter, NewJobAndAccessors) {
  JobParameter job;
  EXPECT_EQ(job.id, nullptr);
  EXPECT_EQ(job.GetStatus(), kJobReady);
  EXPECT_EQ(job.GetErrorCode(), 0);
  EXPECT_EQ(job.GetSpare(), 0u);
  EXPECT_EQ(job.jobData, nullptr);
  for (char c : job.errorText) ASSERT_EQ(c, 0);

  SliceJobStruct rec;
  EXPECT_EQ(job.SetJobData(&rec), 0);
  // Both the typed and the untyped read give back the address of rec itself, so the job refers to
  // the caller's record and the record has to outlive its use.
  SliceJobStruct* typed = nullptr;
  EXPECT_EQ(job.GetJobData(&typed), 0);
  EXPECT_EQ(typed, &rec);
  void* untyped = nullptr;
  job.GetJobData(&untyped);
  EXPECT_EQ(untyped, &rec);

  u32 idStore = 0;
  EXPECT_EQ(job.GetId(), 0u) << "a job without an id reads 0";
  // The id lives outside the job, behind a pointer. Without that pointer SetId still answers 0;
  // once it points at idStore, SetId writes through it and 42 shows up there.
  EXPECT_EQ(job.SetId(5), 0);
  job.id = &idStore;
  job.SetId(42);
  EXPECT_EQ(idStore, 42u);
  EXPECT_EQ(job.GetId(), 42u);
  job.SetSpare(7);
  EXPECT_EQ(job.GetSpare(), 7u);
  job.SetErrorCode(-12);
  EXPECT_EQ(job.GetErrorCode(), -12);

  // A reset text is one space, not an empty string, so a test for emptiness does not recognise it.
  job.ResetErrorText();
  EXPECT_STREQ(job.errorText, " ");
}

TEST(JobParameter, TextCopyIsBoundedTo256Bytes) {
  JobParameter job;
  char out[256];
  // 255 characters plus the terminator fill the 256 bytes exactly. With 256 characters the
  // terminator has no room, and the text ends up empty instead of cut short or left at the earlier
  // 'a's.
  const std::string fits(255, 'a');
  job.SetErrorText(fits.c_str());
  job.GetErrorText(out);
  EXPECT_EQ(std::string(out), fits);
  const std::string tooLong(256, 'b');
  job.SetErrorText(tooLong.c_str());
  EXPECT_STREQ(job.errorText, "") << "a text that does not fit is refused";
  job.SetErrorText(nullptr);
  EXPECT_STREQ(job.errorText, "");
  // A text array filled to the end without a terminator is not copied out past it.
  std::memset(job.errorText, 'c', sizeof job.errorText);
  std::memset(out, 'x', sizeof out);
  job.GetErrorText(out);
  EXPECT_STREQ(out, "");
}

TEST(JobListMgr, EmptyListAndNoHandlerGiveNoPair) {
  JobListMgr m;
  // The dummy addresses are never dereferenced. They make sure the null checks pass only if
  // GetNextJob itself clears both outputs.
  JobParameter* job = reinterpret_cast<JobParameter*>(1);
  IJobHandler* handler = reinterpret_cast<IJobHandler*>(1);
  EXPECT_EQ(m.GetNextJob(&job, &handler), kNextJobNoneReady);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(handler, nullptr);
  EXPECT_EQ(m.status, 1u);
  EXPECT_EQ(StatusText(m), "Job Parameter List Is Empty\t ");

  JobParameter j1;
  JobParameter* list[] = {&j1};
  m.AddJobParameters(list, 1);
  // With no handlers registered the answer is kNextJobPaired although both pointers are null. A
  // caller must therefore test the pointers as well as the code before running anything.
  EXPECT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(handler, nullptr);
  EXPECT_EQ(j1.status, kJobReady) << "no job is taken without a handler";
  EXPECT_EQ(m.status, 0u);
  EXPECT_EQ(StatusText(m), "Job Handler List Is Empty\t\t ");

  m.SetStatus(7);
  EXPECT_EQ(StatusText(m), "") << "a status without a row";
}

TEST(JobListMgr, StatusTextRowsArePaddedWithZeros) {
  // Rows have a fixed width, and every byte from the end of the text up to kJobListStatusTextRow
  // must be zero.
  for (const auto& row : JobListMgrStatusText) {
    const std::size_t n = std::strlen(row);
    for (std::size_t i = n; i < kJobListStatusTextRow; ++i) EXPECT_EQ(row[i], 0);
  }
}

TEST(JobListMgr, JobsInListOrderHandlersFirstInFirstOut) {
  JobListMgr m;
  JobParameter j1, j2, j3;
  FakeSliceDecoder h1, h2;
  JobParameter* jobs[] = {&j1, &j2, &j3};
  IJobHandler* handlers[] = {&h1, &h2};
  m.AddJobParameters(jobs, 3);
  m.AddJobHandlers(handlers, 2);
  m.ResetJobs();

  JobParameter* job;
  IJobHandler* handler;
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  EXPECT_EQ(job, &j1);
  EXPECT_EQ(handler, &h1);
  EXPECT_EQ(j1.status, kJobTaken);
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  EXPECT_EQ(job, &j2);
  EXPECT_EQ(handler, &h2);
  // Both handlers are busy here, so h1 has to come back before j3 can be paired. That is why j3
  // runs on h1 and not on h2.
  EXPECT_EQ(m.JobFinished(&j1, &h1), 0);
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  EXPECT_EQ(job, &j3);
  EXPECT_EQ(handler, &h1);
  // All three jobs are taken and both handlers are busy. Having no ready job decides the answer,
  // so this is kNextJobNoneReady and not kNextJobNoIdleHandler.
  EXPECT_EQ(m.GetNextJob(&job, &handler), kNextJobNoneReady);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(handler, nullptr);
  EXPECT_EQ(m.status, 1u);
}

TEST(JobListMgr, ReadyJobWithEveryHandlerBusyStaysReady) {
  JobListMgr m;
  JobParameter j1, j2;
  FakeSliceDecoder h1;
  JobParameter* jobs[] = {&j1, &j2};
  IJobHandler* handlers[] = {&h1};
  m.AddJobParameters(jobs, 2);
  m.AddJobHandlers(handlers, 1);
  JobParameter* job;
  IJobHandler* handler;
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  // The failed attempt must not mark j2 as taken, or it would be lost: the later call can find it
  // only while it is still ready.
  EXPECT_EQ(m.GetNextJob(&job, &handler), kNextJobNoIdleHandler);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(handler, nullptr);
  EXPECT_EQ(j2.status, kJobReady);
  EXPECT_EQ(m.busy.size(), 1u);
  EXPECT_TRUE(m.idle.empty());
  m.JobFinished(&j1, &h1);
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  EXPECT_EQ(job, &j2);
  EXPECT_EQ(handler, &h1);
}

// A pair handed out and never finished is still being run: a reset keeps
// its job taken (code untouched) and its handler busy, and a list with
// nothing else ready says so instead of reporting itself done.
TEST(JobListMgr, ResetKeepsPairsThatAreStillRunning) {
  JobListMgr m;
  JobParameter j1, j2;
  FakeSliceDecoder h1, h2;
  JobParameter* jobs[] = {&j1, &j2};
  IJobHandler* handlers[] = {&h1, &h2};
  m.AddJobParameters(jobs, 2);
  m.AddJobHandlers(handlers, 2);
  JobParameter* job;
  IJobHandler* handler;
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  ASSERT_EQ(job, &j1);
  // Stands for a code stored by a job that is still running. ResetJobs clears the codes of ended
  // jobs, so this one survives only because j1 is still taken.
  j1.errorCode = -5;
  m.ResetJobs();
  EXPECT_EQ(j1.status, kJobTaken);
  EXPECT_EQ(j1.errorCode, -5);
  EXPECT_EQ(m.idle, (std::vector<IJobHandler*>{&h2}));
  EXPECT_EQ(m.busy, (std::vector<IJobHandler*>{&h1}));
  ASSERT_EQ(m.GetNextJob(&job, &handler), kNextJobPaired);
  EXPECT_EQ(job, &j2);
  EXPECT_EQ(handler, &h2);
  m.JobFinished(&j2, &h2);
  // h2 is idle at this point, yet the answer is kNextJobNoIdleHandler, because j1 is still held
  // from before the reset. The code can thus also mean "wait for a running pair", not just that
  // every handler is busy.
  EXPECT_EQ(m.GetNextJob(&job, &handler), kNextJobNoIdleHandler);
  EXPECT_EQ(job, nullptr);
  // Its worker ends: the next reset gives both back.
  j1.status = kJobDone;
  // JobFinished was never called for h1; the done status of j1 is enough for the reset to release
  // it. The queue returns to registration order, h1 before h2.
  m.ResetJobs();
  EXPECT_EQ(j1.status, kJobReady);
  EXPECT_EQ(m.idle, (std::vector<IJobHandler*>{&h1, &h2}));
  EXPECT_TRUE(m.busy.empty());
}

TEST(JobListMgr, ResetKeepsTextsAndRebuildsIdleQueue) {
  JobListMgr m;
  JobParameter j1, j2;
  FakeSliceDecoder h1, h2;
  JobParameter* jobs[] = {&j1, &j2};
  IJobHandler* handlers[] = {&h1, &h2};
  m.AddJobParameters(jobs, 2);
  m.AddJobHandlers(handlers, 2);
  JobParameter* job;
  IJobHandler* handler;
  m.GetNextJob(&job, &handler);
  m.GetNextJob(&job, &handler);
  j1.status = kJobDone;
  j1.errorCode = -3;
  j1.SetErrorText("bad slice");
  m.JobFinished(&j1, &h1);
  j2.status = kJobDone;  // ended; its run never reported it

  // One pair was reported and the other only marked done, and both must come back. h1 is already
  // idle before the call, so the queue has to be rebuilt, not appended to, or h1 would be in it
  // twice. The error code is cleared but the text stays, so a text alone does not show that the
  // latest run failed.
  m.ResetJobs();
  EXPECT_EQ(j1.status, kJobReady);
  EXPECT_EQ(j2.status, kJobReady);
  EXPECT_EQ(j1.errorCode, 0);
  EXPECT_STREQ(j1.errorText, "bad slice");
  EXPECT_EQ(m.idle, (std::vector<IJobHandler*>{&h1, &h2}));
  EXPECT_TRUE(m.busy.empty());

  // Not busy: no change, and a second call is harmless.
  m.JobFinished(nullptr, &h2);
  EXPECT_EQ(m.idle, (std::vector<IJobHandler*>{&h1, &h2}));
  m.GetNextJob(&job, &handler);
  m.JobFinished(job, handler);
  // From {h1, h2} the pairing takes h1, and the first report puts it behind h2. If the repeat
  // queued it again, one handler could be given to two jobs at once.
  m.JobFinished(job, handler);
  EXPECT_EQ(m.idle, (std::vector<IJobHandler*>{&h2, &h1}));
  EXPECT_TRUE(m.busy.empty());
}

TEST(JobListMgr, RemoveByIdAndClear) {
  JobListMgr m;
  u32 a = 1, b = 2;
  JobParameter j[5];
  j[0].id = &a;
  j[1].id = &b;
  j[2].id = &b;  // adjacent matches
  j[4].id = &a;  // j[3] has no id
  JobParameter* jobs[] = {&j[0], &j[1], &j[2], &j[3], &j[4]};
  m.AddJobParameters(jobs, 5);
  // The two matches sit next to each other, so a loop that steps on after erasing j[1] would skip
  // j[2]. The job with a null id must be passed over without reading through it.
  m.RemoveJobParameter(2);
  EXPECT_EQ(m.jobs, (std::vector<JobParameter*>{&j[0], &j[3], &j[4]}));
  m.RemoveJobParameter(1);
  EXPECT_EQ(m.jobs, (std::vector<JobParameter*>{&j[3]}));

  FakeSliceDecoder h1, h2, h3;
  h1.id = &a;
  h2.id = &a;
  IJobHandler* handlers[] = {&h1, &h2, &h3};
  m.AddJobHandlers(handlers, 3);
  // Removal changes only the handler list, and the idle queue still holds h1 and h2. Call
  // ResetJobs before destroying a removed handler, or GetNextJob could hand out a dangling
  // pointer.
  m.RemoveJobHandler(1);
  EXPECT_EQ(m.handlers, (std::vector<IJobHandler*>{&h3}));
  EXPECT_EQ(m.idle.size(), 3u) << "the idle queue waits for ResetJobs";
  m.ResetJobs();
  EXPECT_EQ(m.idle, (std::vector<IJobHandler*>{&h3}));

  m.ClearAll();
  EXPECT_TRUE(m.jobs.empty());
  EXPECT_TRUE(m.handlers.empty());
  m.AddJobParameters(jobs, 2);
  m.ClearJobParameters();
  EXPECT_TRUE(m.jobs.empty());
  m.AddJobHandlers(handlers, 1);
  m.ClearJobHandlers();
  EXPECT_TRUE(m.handlers.empty());
  // The OR is zero only if each of the four results is zero.
  EXPECT_EQ(m.Reserved1() | m.Reserved2() | m.Reserved3() | m.Reserved4(), 0);
}

TEST(FakeSliceDecoder, NullJobAndExceptions) {
  FakeSliceDecoder h;
  EXPECT_EQ(h.ExecuteJob(nullptr), -1);
  EXPECT_EQ(h.started.load(), 0);
  JobParameter job;
  SliceJobStruct rec;
  rec.raise = true;
  job.SetJobData(&rec);
  // Puts the job in the state GetNextJob would have left it in.
  job.status = kJobTaken;
  // A job that throws still returns 0 and ends as kJobDone. The failure shows only in the error
  // code and text, and the done status lets a later reset reclaim the pair.
  EXPECT_EQ(h.ExecuteJob(&job), 0);
  EXPECT_EQ(job.status, kJobDone);
  EXPECT_EQ(job.errorCode, kFatalExceptionResult);
  EXPECT_STREQ(job.errorText, "job failed");
}
