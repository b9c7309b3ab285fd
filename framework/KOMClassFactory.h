#pragma once
// The class factory through which the host creates the objects of one class.
#include "framework/KOMUnknown.h"

// Creates one object: host, outer object (may be null), interface id, out.
using KOMCreatorFunction = KOMResult (*)(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid, void** out);

class CKOMClassFactory : public IKOMClassFactory, public CKOMUnknown {
 public:
  explicit CKOMClassFactory(KOMCreatorFunction creator);
  ~CKOMClassFactory() override;

  KOM_DELEGATE_TO_CONTROLLING()

  KOMResult CreateInstance(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid, void** out) override;
  KOMResult InternalQueryInterface(const GUID& iid, void** out) override;

 private:
  KOMCreatorFunction creator;
};

// Builds a class factory for one class and queries it for iid; on failure no
// factory is left behind.
KOMResult CreateKOMClassFactory(KOMCreatorFunction creator, const GUID& iid, void** out);
