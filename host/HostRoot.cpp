/*
 * Answers the module's queries on the root and builds the objects it asks for. A root query can
 * lead to the factory, whose CreateInstance turns a class id into a new host object; root, factory
 * and sink share one log and one set of fault switches. Root queries and creations are logged
 * before a fault can refuse them, so the log holds the refused ones too.
 */
#include "host/HostRoot.h"

#include "framework/Guids.h"

namespace {
// Hands the new object out through a query and drops the creation reference.
template <class T>
KOMResult HandOut(T* object, const GUID& iid, void** out) {
  const KOMResult r = object->QueryInterface(iid, out);
  // After a successful query the object has two references, and this leaves the caller's alone.
  // After a query that hands out nothing it gives up the last one.
  object->Release();
  return r;
}
}  // namespace

KOMResult HostComponentFactory::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*faults_, HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown || iid == IID_IComponentFactory) {
    *out = static_cast<IComponentFactory*>(this);
    AddRef();
    return KOM_S_OK;
  }
  *out = nullptr;
  return KOM_E_NOINTERFACE;
}

KOMResult HostComponentFactory::CreateInstance(const GUID& clsid, IKOMUnknown* outer, const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  *out = nullptr;
  {
    // The lock covers the push alone and is gone before an object is built.
    std::lock_guard lock(log_->mutex);
    log_->creations.push_back(clsid);
  }
  // A fault that delivers null reports success while *out stays null from above. It comes before
  // the aggregation and class checks, so it also applies to class ids the factory does not know.
  if (auto f = faults_->Take(HostFaultPoint::Create, clsid)) return f->deliverNull ? KOM_S_OK : f->result;
  if (outer) return KOM_CLASS_E_NOAGGREGATION;
  if (clsid == CLSID_PluginDefinition) return HandOut(new HostPluginDefinition(log_, faults_), iid, out);
  if (clsid == CLSID_ComponentDefinition) return HandOut(new HostComponentDefinition(log_, faults_), iid, out);
  if (clsid == CLSID_DebugPrinter) return HandOut(new HostDebugPrinter(log_, faults_), iid, out);
  if (clsid == CLSID_BufferDescriptor) return HandOut(new HostBufferDescriptor(faults_), iid, out);
  if (clsid == CLSID_CompressedDataFormat) return HandOut(new HostDataFormat(faults_, true), iid, out);
  if (clsid == CLSID_UncompressedDataFormat) return HandOut(new HostDataFormat(faults_, false), iid, out);
  return KOM_CLASS_E_CLASSNOTAVAILABLE;
}

// Members are built in the order of their declaration, so log_ and faults_ must stay declared
// above factory_ and sink_, which copy them.
HostRoot::HostRoot()
    : log_(std::make_shared<HostLog>()),
      faults_(std::make_shared<HostFaults>()),
      factory_(log_, faults_),
      sink_(log_, faults_) {}

KOMResult HostRoot::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  {
    std::lock_guard lock(log_->mutex);
    log_->rootQueries.push_back(iid);
  }
  KOMResult r;
  if (HostApplyQueryFault(*faults_, HostFaultPoint::RootQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown) {
    *out = static_cast<IKOMUnknown*>(this);
    AddRef();
  } else if (iid == IID_IComponentFactory) {
    *out = static_cast<IComponentFactory*>(&factory_);
    // Counted on the factory, not on the root: each keeps its own OutstandingReferences.
    factory_.AddRef();
  } else if (iid == IID_IDebugSink) {
    *out = static_cast<IDebugSink*>(&sink_);
    sink_.AddRef();
  } else {
    *out = nullptr;
    return KOM_E_NOINTERFACE;
  }
  return KOM_S_OK;
}

HostDataFormat* HostRoot::NewDataFormat(bool compressed) { return new HostDataFormat(faults_, compressed); }

HostBufferDescriptor* HostRoot::NewBufferDescriptor() { return new HostBufferDescriptor(faults_); }
