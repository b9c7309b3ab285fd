/*
 * Implements the definition objects that receive a plug-in's and its components' descriptions.
 * Each call first appends its arguments to the shared log, then asks the fault set whether to
 * report failure. A refused call is therefore still found in the log.
 */
#include "host/HostDefinitions.h"

#include "framework/Guids.h"
#include "host/HostDataFormat.h"

namespace {
// A string cannot be built from a null pointer, so null becomes empty text, and the log does not
// distinguish the two.
std::u16string Text(const wchar16* s) { return s ? std::u16string(s) : std::u16string(); }
}  // namespace

KOMResult HostPluginDefinition::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*faults_, HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown || iid == IID_IPluginDefinition) {
    *out = static_cast<IPluginDefinition*>(this);
    AddRefObject();
    return KOM_S_OK;
  }
  *out = nullptr;
  return KOM_E_NOINTERFACE;
}

KOMResult HostPluginDefinition::SetAttribute(const GUID& attributeID, const GUID& attributeTypeID, const wchar16* text,
                                             u32 value) {
  {
    // The inner block releases the log's mutex before the fault set takes its own, so the two are
    // not held together.
    std::lock_guard lock(log_->mutex);
    log_->pluginAttributes.push_back({attributeID, attributeTypeID, Text(text), value});
  }
  // Just the fault's result counts here; deliverNull has no effect.
  if (auto f = faults_->Take(HostFaultPoint::SetAttribute)) return f->result;
  return KOM_S_OK;
}

KOMResult HostPluginDefinition::Define(const GUID& pluginID, i32 value1, i32 zero, const wchar16* fileName,
                                       const GUID& vendorID, const wchar16* vendorName, i32 value2, i32 value3) {
  {
    std::lock_guard lock(log_->mutex);
    log_->pluginDefines.push_back({pluginID, value1, zero, Text(fileName), vendorID, Text(vendorName), value2, value3});
  }
  if (auto f = faults_->Take(HostFaultPoint::Define)) return f->result;
  return KOM_S_OK;
}

KOMResult HostComponentDefinition::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*faults_, HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown || iid == IID_IComponentDefinition) {
    *out = static_cast<IComponentDefinition*>(this);
    AddRefObject();
    return KOM_S_OK;
  }
  *out = nullptr;
  return KOM_E_NOINTERFACE;
}

KOMResult HostComponentDefinition::Define(const GUID& componentID, const GUID& componentTypeID, i32 value, void* zero,
                                          const GUID& clsid, const wchar16* name) {
  {
    std::lock_guard lock(log_->mutex);
    log_->componentDefines.push_back({componentID, componentTypeID, value, zero, clsid, Text(name)});
  }
  // This point and key are the same as for a plug-in's Define, so with one shared fault set a
  // fault with skip 1 can let the plug-in's call pass and strike here.
  if (auto f = faults_->Take(HostFaultPoint::Define)) return f->result;
  return KOM_S_OK;
}
