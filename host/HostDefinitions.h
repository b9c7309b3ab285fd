/*
 * Declares two reference-counted objects that share one design: a call goes into the log, and the
 * fault set decides the answer. Both co-own log and faults, which therefore live at least as long
 * as a definition is still referenced. The definitions keep no copy of the arguments themselves.
 */
#pragma once
// Plug-in and component definition objects: they record their arguments in
// the root's log and can be made to fail.
#include <memory>

#include "host/HostFaults.h"
#include "host/HostLog.h"
#include "host/HostObject.h"

class HostPluginDefinition final : public IPluginDefinition, public HostObject {
 public:
  HostPluginDefinition(std::shared_ptr<HostLog> log, std::shared_ptr<HostFaults> faults)
      : log_(std::move(log)), faults_(std::move(faults)) {}

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  // Routes the interface's counting to HostObject, which starts at one reference and deletes the
  // object at zero.
  HOST_OBJECT_REFCOUNT()

  KOMResult SetAttribute(const GUID& attributeID, const GUID& attributeTypeID, const wchar16* text, u32 value) override;
  // Reserved slots fail without leaving a trace in the log.
  KOMResult Reserved4() override { return KOM_E_FAIL; }
  KOMResult Reserved5() override { return KOM_E_FAIL; }
  KOMResult Define(const GUID& pluginID, i32 value1, i32 zero, const wchar16* fileName, const GUID& vendorID,
                   const wchar16* vendorName, i32 value2, i32 value3) override;

 private:
  std::shared_ptr<HostLog> log_;
  std::shared_ptr<HostFaults> faults_;
};

class HostComponentDefinition final : public IComponentDefinition, public HostObject {
 public:
  HostComponentDefinition(std::shared_ptr<HostLog> log, std::shared_ptr<HostFaults> faults)
      : log_(std::move(log)), faults_(std::move(faults)) {}

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  HOST_OBJECT_REFCOUNT()

  KOMResult Reserved3() override { return KOM_E_FAIL; }
  KOMResult Reserved4() override { return KOM_E_FAIL; }
  KOMResult Reserved5() override { return KOM_E_FAIL; }
  KOMResult Define(const GUID& componentID, const GUID& componentTypeID, i32 value, void* zero, const GUID& clsid,
                   const wchar16* name) override;

 private:
  // Must not be null: Define locks its mutex without checking.
  std::shared_ptr<HostLog> log_;
  std::shared_ptr<HostFaults> faults_;
};
