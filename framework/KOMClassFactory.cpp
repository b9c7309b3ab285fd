/*
 * Wraps one creator function in a reference-counted factory object and passes each creation
 * request on to it once the arguments are checked.
 */
#include "framework/KOMClassFactory.h"

#include <new>

#include "framework/Guids.h"

CKOMClassFactory::CKOMClassFactory(KOMCreatorFunction creator) : CKOMUnknown(nullptr), creator(creator) {}

CKOMClassFactory::~CKOMClassFactory() { creator = nullptr; }

KOMResult CKOMClassFactory::CreateInstance(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid, void** out) {
  if (!creator) return KOM_E_UNEXPECTED;
  if (!host || !out) return KOM_E_INVALIDARG;
  *out = nullptr;
  // An aggregated object must first hand out its non-delegating IKOMUnknown, since its other faces
  // send their calls back to the outer object.
  if (outer && !(iid == IID_IKOMUnknown)) return KOM_CLASS_E_NOAGGREGATION;
  return creator(host, outer, iid, out);
}

KOMResult CKOMClassFactory::InternalQueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_INVALIDARG;
  if (iid == IID_IKOMClassFactory) {
    IKOMClassFactory* face = this;
    *out = face;
    face->AddRef();
    return KOM_S_OK;
  }
  return CKOMUnknown::InternalQueryInterface(iid, out);
}

KOMResult CreateKOMClassFactory(KOMCreatorFunction creator, const GUID& iid, void** out) {
  if (!creator || !out) return KOM_E_INVALIDARG;
  *out = nullptr;
  CKOMClassFactory* factory = KOMAllocationFailsForTesting() ? nullptr : new (std::nothrow) CKOMClassFactory(creator);
  if (!factory) return KOM_E_OUTOFMEMORY;
  IKOMClassFactory* face = factory;
  // The count starts at 0. With this reference held, the Release below frees the factory if the
  // query failed.
  face->AddRef();
  const KOMResult r = face->QueryInterface(iid, out);
  face->Release();
  return r;
}
