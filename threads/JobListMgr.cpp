#include "threads/JobListMgr.h"

#include <algorithm>
#include <cstring>

const char JobListMgrStatusText[2][kJobListStatusTextRow] = {
    "Job Handler List Is Empty\t\t ",
    "Job Parameter List Is Empty\t ",
};

i32 JobListMgr::AddJobParameters(JobParameter** list, u32 n) {
  if (list) jobs.insert(jobs.end(), list, list + n);
  return 0;
}

i32 JobListMgr::AddJobHandlers(IJobHandler** list, u32 n) {
  if (!list) return 0;
  for (u32 i = 0; i < n; ++i) {
    handlers.push_back(list[i]);
    idle.push_back(list[i]);
  }
  return 0;
}

i32 JobListMgr::RemoveJobParameter(u32 jobId) {
  std::erase_if(jobs, [jobId](JobParameter* j) { return j && j->id && *j->id == jobId; });
  return 0;
}

i32 JobListMgr::RemoveJobHandler(u32 handlerId) {
  std::erase_if(handlers, [handlerId](IJobHandler* h) { return h && h->id && *h->id == handlerId; });
  return 0;
}

// A cleared list forgets the pairs it handed out: their objects are the
// caller's again.
i32 JobListMgr::ClearJobParameters() {
  jobs.clear();
  held.clear();
  return 0;
}

i32 JobListMgr::ClearJobHandlers() {
  handlers.clear();
  held.clear();
  return 0;
}

i32 JobListMgr::ClearAll() {
  handlers.clear();
  jobs.clear();
  held.clear();
  return 0;
}

i32 JobListMgr::ResetJobs() {
  // A held job that is done has left its worker; one that is not is still
  // being run.
  std::erase_if(held, [](const Held& h) { return h.job == nullptr || h.job->GetStatus() == kJobDone; });
  auto isHeld = [this](const JobParameter* j) {
    return std::any_of(held.begin(), held.end(), [j](const Held& h) { return h.job == j; });
  };
  for (JobParameter* j : jobs) {
    if (!j || isHeld(j)) continue;
    if (j->GetStatus() != kJobReady) j->SetStatus(kJobReady);
    j->errorCode = 0;
  }
  idle.clear();
  busy.clear();
  for (IJobHandler* h : handlers) {
    const bool running = std::any_of(held.begin(), held.end(), [h](const Held& x) { return x.handler == h; });
    (running ? busy : idle).push_back(h);
  }
  for (Held& h : held) h.earlier = true;
  return 0;
}

i32 JobListMgr::GetNextJob(JobParameter** job, IJobHandler** handler) {
  if (job) *job = nullptr;
  if (handler) *handler = nullptr;
  if (jobs.empty()) {
    status = kJobListNoReadyJob;
    return kNextJobNoneReady;
  }
  if (handlers.empty()) {
    status = kJobListNoHandler;
    return kNextJobPaired;
  }
  auto ready = std::find_if(jobs.begin(), jobs.end(), [](JobParameter* j) { return j && j->GetStatus() == kJobReady; });
  if (ready == jobs.end()) {
    // A job still held from an earlier run is one this run cannot do.
    if (std::any_of(held.begin(), held.end(), [](const Held& h) { return h.earlier; })) {
      status = kJobListNoHandler;
      return kNextJobNoIdleHandler;
    }
    status = kJobListNoReadyJob;
    return kNextJobNoneReady;
  }
  // Every handler busy: there is no one to take the job, so it stays ready.
  if (idle.empty()) {
    status = kJobListNoHandler;
    return kNextJobNoIdleHandler;
  }
  (*ready)->SetStatus(kJobTaken);
  IJobHandler* h = idle.front();
  idle.erase(idle.begin());
  busy.push_back(h);
  held.push_back({*ready, h, false});
  if (job) *job = *ready;
  if (handler) *handler = h;
  if (!h) status = kJobListNoHandler;
  return kNextJobPaired;
}

i32 JobListMgr::JobFinished(JobParameter* /*job*/, IJobHandler* handler) {
  std::erase_if(held, [handler](const Held& h) { return h.handler == handler; });
  auto it = std::find(busy.begin(), busy.end(), handler);
  if (it != busy.end()) {
    busy.erase(it);
    idle.push_back(handler);
  }
  return 0;
}

void JobListMgr::SetStatus(u32 value) { status = value; }

i32 JobListMgr::GetStatusText(char* buffer256) {
  if (!buffer256) return 0;
  // SetStatus takes any value; a status without a row gives an empty text.
  if (status >= 2) {
    buffer256[0] = '\0';
    return 0;
  }
  std::memcpy(buffer256, JobListMgrStatusText[status], kJobListStatusTextRow);
  return 0;
}
