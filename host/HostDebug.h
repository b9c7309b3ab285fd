#pragma once
// The host's debug sink (one per root, owned by it) and debug printer
// components (made by the component factory): both record each line with
// its level into the root's log.
#include <memory>

#include "host/HostFaults.h"
#include "host/HostLog.h"
#include "host/HostObject.h"

class HostDebugSink final : public IDebugSink {
 public:
  HostDebugSink(std::shared_ptr<HostLog> log, std::shared_ptr<HostFaults> faults)
      : log_(std::move(log)), faults_(std::move(faults)) {}

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  u32 AddRef() override { return ++refs_; }
  u32 Release() override { return --refs_; }

  KOMResult Printf(u32 level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  KOMResult Reserved4() override { return KOM_E_FAIL; }
  KOMResult Reserved5() override { return KOM_E_FAIL; }
  KOMResult Reserved6() override { return KOM_E_FAIL; }
  KOMResult VPrintf(u32 level, const char* format, va_list args) override;

  // References the module holds (the root owns the object itself).
  u32 OutstandingReferences() const { return refs_.load(); }

 private:
  std::shared_ptr<HostLog> log_;
  std::shared_ptr<HostFaults> faults_;
  std::atomic<u32> refs_{0};
};

class HostDebugPrinter final : public IDebugPrinter, public HostObject {
 public:
  HostDebugPrinter(std::shared_ptr<HostLog> log, std::shared_ptr<HostFaults> faults);

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  HOST_OBJECT_REFCOUNT()

  KOMResult Printf(u32 level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  KOMResult VPrintf(u32 level, const char* format, va_list args) override;

  u32 Id() const { return id_; }

 private:
  std::shared_ptr<HostLog> log_;
  std::shared_ptr<HostFaults> faults_;
  u32 id_;
};

// vsnprintf into a string of any length.
std::string HostFormat(const char* format, va_list args);
