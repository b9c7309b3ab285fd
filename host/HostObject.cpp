/*
 * Keeps one atomic tally, raised by each HostObject construction and lowered by each destruction.
 */
#include "host/HostObject.h"

namespace {
std::atomic<u32> hostLiveObjects{0};
}  // namespace

u32 GetHostLiveObjectCount() { return hostLiveObjects.load(); }

HostObject::HostObject() { hostLiveObjects.fetch_add(1); }

HostObject::~HostObject() { hostLiveObjects.fetch_sub(1); }
