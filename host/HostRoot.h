#pragma once
// The stand-in host: its root object answers the component-factory and
// debug-sink queries; the component factory makes the six classes the module
// creates. The root owns the factory, the sink, the log and the fault
// switches, and must outlive every module object attached to it.
#include <memory>

#include "host/HostDataFormat.h"
#include "host/HostDebug.h"
#include "host/HostDefinitions.h"
#include "host/HostFaults.h"
#include "host/HostLog.h"

class HostComponentFactory final : public IComponentFactory {
 public:
  HostComponentFactory(std::shared_ptr<HostLog> log, std::shared_ptr<HostFaults> faults)
      : log_(std::move(log)), faults_(std::move(faults)) {}

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  u32 AddRef() override { return ++refs_; }
  u32 Release() override { return --refs_; }

  // CLSID_PluginDefinition, CLSID_ComponentDefinition, CLSID_DebugPrinter,
  // CLSID_BufferDescriptor, CLSID_CompressedDataFormat and
  // CLSID_UncompressedDataFormat; no aggregation.
  KOMResult CreateInstance(const GUID& clsid, IKOMUnknown* outer, const GUID& iid, void** out) override;

  u32 OutstandingReferences() const { return refs_.load(); }

 private:
  std::shared_ptr<HostLog> log_;
  std::shared_ptr<HostFaults> faults_;
  std::atomic<u32> refs_{0};
};

class HostRoot final : public IKOMUnknown {
 public:
  HostRoot();
  HostRoot(const HostRoot&) = delete;
  HostRoot& operator=(const HostRoot&) = delete;

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  u32 AddRef() override { return ++refs_; }
  u32 Release() override { return --refs_; }

  HostLog& Log() { return *log_; }
  HostFaults& Faults() { return *faults_; }
  const std::shared_ptr<HostFaults>& SharedFaults() const { return faults_; }
  HostComponentFactory& Factory() { return factory_; }
  HostDebugSink& Sink() { return sink_; }
  // References the module holds on the root itself.
  u32 OutstandingReferences() const { return refs_.load(); }

  // Test helpers: a new object of the class, holding one reference.
  HostDataFormat* NewDataFormat(bool compressed);
  HostBufferDescriptor* NewBufferDescriptor();

 private:
  std::shared_ptr<HostLog> log_;
  std::shared_ptr<HostFaults> faults_;
  HostComponentFactory factory_;
  HostDebugSink sink_;
  std::atomic<u32> refs_{0};
};
