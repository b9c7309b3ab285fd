#pragma once
// Reference-counted, aggregatable component objects and the process-wide
// count of live objects that decides whether the module may be unloaded.
#include "framework/HostInterfaces.h"

u32 GetKOMLiveObjectCount();
u32 IncrementKOMLiveObjectCount();
u32 DecrementKOMLiveObjectCount();
// Atomic read-modify-write on any aligned 32-bit counter; return the new value.
u32 KOMAtomicIncrement(u32* counter);
u32 KOMAtomicDecrement(u32* counter);

// Test switch for the no-throw allocations of component objects (class
// factories, codec objects): the next `count` of them fail.
void FailNextKOMAllocationsForTesting(u32 count);
// Consumes one pending failure; true when this allocation is to fail.
bool KOMAllocationFailsForTesting();

class CKOMUnknown {
 public:
  // The non-delegating IKOMUnknown: reaches the owner's Internal* operations.
  class PrivateUnknown : public IKOMUnknown {
   public:
    explicit PrivateUnknown(CKOMUnknown* owner) : owner_(owner) {}
    KOMResult QueryInterface(const GUID& iid, void** out) override;
    u32 AddRef() override;
    u32 Release() override;
    virtual ~PrivateUnknown() = default;

   private:
    CKOMUnknown* owner_;
  };

  // outer: the controlling object when aggregated, else null.
  explicit CKOMUnknown(IKOMUnknown* outer = nullptr);
  CKOMUnknown(const CKOMUnknown&) = delete;
  CKOMUnknown& operator=(const CKOMUnknown&) = delete;

  virtual ~CKOMUnknown();
  virtual KOMResult Initialize(IKOMUnknown* host);
  virtual void FinalRelease();
  virtual void DeleteThis();
  // The caller guarantees out is not null; derived classes check it.
  virtual KOMResult InternalQueryInterface(const GUID& iid, void** out);
  virtual u32 InternalAddRef();
  virtual u32 InternalRelease();

  IKOMUnknown* GetControllingUnknown() const { return controlling; }
  IKOMUnknown* GetInnerUnknown() { return &inner; }
  u32 GetRefCount() const;

 protected:
  u32 refCount = 0;
  IKOMUnknown* controlling;
  PrivateUnknown inner;
};

// Defines QueryInterface, AddRef and Release of every interface face of a
// class deriving from CKOMUnknown: each goes to the controlling object.
#define KOM_DELEGATE_TO_CONTROLLING()                              \
  KOMResult QueryInterface(const GUID& iid, void** out) override { \
    return this->controlling->QueryInterface(iid, out);            \
  }                                                                \
  u32 AddRef() override { return this->controlling->AddRef(); }    \
  u32 Release() override { return this->controlling->Release(); }
