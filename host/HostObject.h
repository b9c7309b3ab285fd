#pragma once
// Reference counting of the stand-in host's own objects, apart from the
// module's live-object count so that host objects never keep the module
// loaded. Heap objects count in GetHostLiveObjectCount until deleted.
#include <atomic>

#include "framework/HostInterfaces.h"

u32 GetHostLiveObjectCount();

class HostObject {
 public:
  HostObject();
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject();

  u32 AddRefObject() { return refs_.fetch_add(1) + 1; }
  u32 ReleaseObject() {
    const u32 n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }
  u32 RefCount() const { return refs_.load(); }

 private:
  std::atomic<u32> refs_{1};  // the creator's reference
};

#define HOST_OBJECT_REFCOUNT()                           \
  u32 AddRef() override { return this->AddRefObject(); } \
  u32 Release() override { return this->ReleaseObject(); }
