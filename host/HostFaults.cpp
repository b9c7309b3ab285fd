/*
 * Keeps faults by point and key, all under one mutex.
 */
#include "host/HostFaults.h"

void HostFaults::Set(HostFaultPoint point, const GUID& key, HostFault fault) {
  std::lock_guard lock(mutex_);
  faults_[{point, key}] = fault;
}

void HostFaults::Clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  endOfChain_ = KOM_E_FAIL;
}

std::optional<HostFault> HostFaults::Take(HostFaultPoint point, const GUID& key) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find({point, key});
  if (it == faults_.end()) return std::nullopt;
  HostFault& f = it->second;
  // With skip 2 and count 1, two calls pass, the third fails and later ones pass again.
  if (f.skip > 0) {
    --f.skip;
    return std::nullopt;
  }
  if (f.count == 0) return std::nullopt;
  --f.count;
  return f;
}
