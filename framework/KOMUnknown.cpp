/*
 * Implements reference counting and aggregation for component objects and counts the live ones.
 * Interface faces call the controlling object, which is the outer object if there is one and
 * otherwise the inner one. The inner one leads to the Internal operations, which change the count
 * and answer queries. Construction and destruction move the process-wide count, so it includes
 * objects whose own count is still 0.
 */
#include "framework/KOMUnknown.h"

#include <atomic>

#include "framework/Guids.h"

namespace {
// Aligned so that GetKOMLiveObjectCount's plain read is a whole value.
alignas(4) u32 KOMLiveObjectCount = 0;
std::atomic<u32> pendingAllocationFailures{0};
}  // namespace

u32 KOMAtomicIncrement(u32* counter) {
  return std::atomic_ref<u32>(*counter).fetch_add(1, std::memory_order_acq_rel) + 1;
}

u32 KOMAtomicDecrement(u32* counter) {
  return std::atomic_ref<u32>(*counter).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

u32 GetKOMLiveObjectCount() { return std::atomic_ref<u32>(KOMLiveObjectCount).load(std::memory_order_acquire); }
u32 IncrementKOMLiveObjectCount() { return KOMAtomicIncrement(&KOMLiveObjectCount); }
u32 DecrementKOMLiveObjectCount() { return KOMAtomicDecrement(&KOMLiveObjectCount); }

void FailNextKOMAllocationsForTesting(u32 count) { pendingAllocationFailures.store(count); }

bool KOMAllocationFailsForTesting() {
  u32 n = pendingAllocationFailures.load();
  // A failed exchange reloads n, so two threads cannot consume the same pending failure and the
  // count cannot wrap below 0.
  while (n != 0) {
    if (pendingAllocationFailures.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

KOMResult CKOMUnknown::PrivateUnknown::QueryInterface(const GUID& iid, void** out) {
  return owner_->InternalQueryInterface(iid, out);
}
u32 CKOMUnknown::PrivateUnknown::AddRef() { return owner_->InternalAddRef(); }
u32 CKOMUnknown::PrivateUnknown::Release() { return owner_->InternalRelease(); }

CKOMUnknown::CKOMUnknown(IKOMUnknown* outer) : controlling(nullptr), inner(this) {
  controlling = outer ? outer : &inner;
  IncrementKOMLiveObjectCount();
}

CKOMUnknown::~CKOMUnknown() { DecrementKOMLiveObjectCount(); }

KOMResult CKOMUnknown::Initialize(IKOMUnknown*) { return KOM_S_OK; }

void CKOMUnknown::FinalRelease() {}

void CKOMUnknown::DeleteThis() { delete this; }

KOMResult CKOMUnknown::InternalQueryInterface(const GUID& iid, void** out) {
  *out = nullptr;
  if (iid == IID_IKOMUnknown) {
    *out = static_cast<IKOMUnknown*>(&inner);
    inner.AddRef();
    return KOM_S_OK;
  }
  return KOM_E_NOINTERFACE;
}

u32 CKOMUnknown::InternalAddRef() { return KOMAtomicIncrement(&refCount); }

u32 CKOMUnknown::InternalRelease() {
  const u32 n = KOMAtomicDecrement(&refCount);
  if (n != 0) return n;
  // FinalRelease runs while the object is still whole; after DeleteThis no member may be touched,
  // so the result is a constant.
  FinalRelease();
  DeleteThis();
  return 0;
}

u32 CKOMUnknown::GetRefCount() const { return std::atomic_ref<u32>(const_cast<u32&>(refCount)).load(); }
