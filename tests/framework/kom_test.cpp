/*
 * Tests the reference-counted base class, the class factory and the smart pointer of KOM, an
 * object model in the style of COM. A CTestThing is reached through its inner unknown, which holds
 * the object's own count, or through its ITestThing face, whose calls go to the outer object if
 * there is one and otherwise to the inner unknown. CreateTestThing builds such objects, both
 * directly and as the creator function handed to the factory. Several tests read the global live
 * object count first and compare it at the end, so a lost or extra reference shows.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/Guids.h"
#include "framework/KOMClassFactory.h"
#include "framework/KOMPtr.h"

namespace {

constexpr GUID IID_ITestThing = MakeGuid("{5A1F0C3E-2B7D-4E61-9C0A-7D3E1B2C4F50}");

class ITestThing : public IKOMUnknown {
 public:
  virtual u32 Value() = 0;

 protected:
  // Protected and not virtual: code that holds an ITestThing pointer cannot delete through it and
  // has to call Release.
  ~ITestThing() = default;
};

class CTestThing : public ITestThing, public CKOMUnknown {
 public:
  explicit CTestThing(IKOMUnknown* outer) : CKOMUnknown(outer) {}
  ~CTestThing() override { ++destroyed; }
  // Sends the face's QueryInterface, AddRef and Release to the controlling unknown; the
  // aggregation test depends on this.
  KOM_DELEGATE_TO_CONTROLLING()
  u32 Value() override { return 42; }
  KOMResult Initialize(IKOMUnknown* host) override { return host ? KOM_S_OK : KOM_E_INVALIDARG; }
  KOMResult InternalQueryInterface(const GUID& iid, void** out) override {
    if (!out) return KOM_E_INVALIDARG;
    if (iid == IID_ITestThing) {
      // The conversion to ITestThing* must come before the store into void**. The class has more
      // than one base, and the caller casts the void* straight back to ITestThing*, so the address
      // has to be that of this base.
      ITestThing* face = this;
      *out = face;
      // Taken through the face and not on the inner count, so an aggregated object charges the
      // reference to its outer object.
      face->AddRef();
      return KOM_S_OK;
    }
    // The base answers IID_IKOMUnknown with the inner unknown; for an interface nobody offers it
    // sets *out to null and returns KOM_E_NOINTERFACE.
    return CKOMUnknown::InternalQueryInterface(iid, out);
  }
  static inline int destroyed = 0;
};

// A creation function after the module's rule: take the first reference,
// initialise, hand out through a query, drop the own reference.
KOMResult CreateTestThing(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid, void** out) {
  auto* thing = new CTestThing(outer);
  IKOMUnknown* inner = thing->GetInnerUnknown();
  // A new object starts at count 0, so this reference keeps it alive through Initialize and the
  // query. Without an outer object, success takes the count to 2 and the Release below leaves 1
  // for the caller; on failure that Release reaches 0 and destroys the object, so no other cleanup
  // is needed.
  inner->AddRef();
  KOMResult r = thing->Initialize(host);
  if (r == KOM_S_OK) r = inner->QueryInterface(iid, out);
  inner->Release();
  return r;
}

// A plain counting object standing for the host or an outer object.
struct CountingUnknown : IKOMUnknown {
  KOMResult QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IKOMUnknown) {
      *out = this;
      AddRef();
      return KOM_S_OK;
    }
    *out = nullptr;
    return KOM_E_NOINTERFACE;
  }
  u32 AddRef() override { return ++refs; }
  // Reaching 0 does not delete the object, so it can live on the stack and refs can be read after
  // the last Release.
  u32 Release() override { return --refs; }
  u32 refs = 0;
};

TEST(KOMUnknown, ReferencesBalanceAndLiveCountReturns) {
  const u32 before = GetKOMLiveObjectCount();
  CountingUnknown host;
  CTestThing::destroyed = 0;
  ITestThing* thing = nullptr;
  ASSERT_EQ(CreateTestThing(&host, nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), KOM_S_OK);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(GetKOMLiveObjectCount(), before + 1);
  // Creation left one reference, so this makes 2 and the query below makes 3. Releasing through
  // unknown gives 2 again: with no outer object both pointers share one count.
  EXPECT_EQ(thing->AddRef(), 2u);
  IKOMUnknown* unknown = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IKOMUnknown, reinterpret_cast<void**>(&unknown)), KOM_S_OK);
  EXPECT_NE(static_cast<void*>(unknown), static_cast<void*>(thing));  // the inner unknown
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(thing->Release(), 1u);
  EXPECT_EQ(CTestThing::destroyed, 0);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_EQ(CTestThing::destroyed, 1);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);
}

TEST(KOMUnknown, UnofferedInterfaceAnswersNoInterface) {
  CountingUnknown host;
  ITestThing* thing = nullptr;
  ASSERT_EQ(CreateTestThing(&host, nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), KOM_S_OK);
  // Starts at a value other than null, to show that the failed query really writes null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(thing->QueryInterface(IID_IDebugSink, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(thing->Release(), 0u);
}

TEST(KOMUnknown, AggregatedObjectCountsOnTheOuterObject) {
  const u32 before = GetKOMLiveObjectCount();
  CountingUnknown host, outer;
  IKOMUnknown* inner = nullptr;
  ASSERT_EQ(CreateTestThing(&host, &outer, IID_IKOMUnknown, reinterpret_cast<void**>(&inner)), KOM_S_OK);
  ASSERT_NE(inner, nullptr);
  // The inner unknown counts for itself, so holding it costs the outer object nothing.
  EXPECT_EQ(outer.refs, 0u);

  ITestThing* face = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_ITestThing, reinterpret_cast<void**>(&face)), KOM_S_OK);
  auto* thing = static_cast<CTestThing*>(face);
  EXPECT_EQ(outer.refs, 1u);  // the face's reference reached the outer object
  EXPECT_EQ(thing->GetRefCount(), 1u);
  face->AddRef();
  EXPECT_EQ(outer.refs, 2u);
  EXPECT_EQ(thing->GetRefCount(), 1u);
  // The face's queries go to the outer object too.
  void* viaFace = nullptr;
  EXPECT_EQ(face->QueryInterface(IID_IKOMUnknown, &viaFace), KOM_S_OK);
  EXPECT_EQ(viaFace, static_cast<void*>(&outer));
  // outer.refs is 3 here: one from the query for the face, one from face->AddRef and one from the
  // query through the face. The three releases bring it to 0 while the inner object stays alive on
  // its own count.
  outer.Release();
  face->Release();
  face->Release();
  EXPECT_EQ(outer.refs, 0u);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);
}

TEST(KOMUnknown, ConcurrentReferencesBalance) {
  CountingUnknown host;
  ITestThing* thing = nullptr;
  ASSERT_EQ(CreateTestThing(&host, nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), KOM_S_OK);
  std::vector<std::thread> threads;
  // The test's own reference keeps the count at 1 or more throughout, so no thread can destroy the
  // object. With a count that is not atomic, updates would get lost among the 160000 pairs and the
  // final 1 would be unlikely.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([thing] {
      for (int i = 0; i < 20000; ++i) {
        thing->AddRef();
        thing->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(static_cast<CTestThing*>(thing)->GetRefCount(), 1u);
  EXPECT_EQ(thing->Release(), 0u);
}

TEST(KOMUnknown, AtomicHelpersReturnTheNewValue) {
  // Callers must use the returned value: reading the counter again after a decrement could show
  // another thread's change.
  u32 c = 5;
  EXPECT_EQ(KOMAtomicIncrement(&c), 6u);
  EXPECT_EQ(KOMAtomicDecrement(&c), 5u);
  const u32 live = GetKOMLiveObjectCount();
  EXPECT_EQ(IncrementKOMLiveObjectCount(), live + 1);
  EXPECT_EQ(DecrementKOMLiveObjectCount(), live);
}

TEST(KOMClassFactory, CreationAnswersAndLiveCount) {
  const u32 before = GetKOMLiveObjectCount();
  void* out = nullptr;
  ASSERT_EQ(CreateKOMClassFactory(CreateTestThing, IID_IKOMClassFactory, &out), KOM_S_OK);
  auto* factory = static_cast<IKOMClassFactory*>(out);
  EXPECT_EQ(GetKOMLiveObjectCount(), before + 1);

  // Through the factory: an object of the class, one reference for the caller.
  CountingUnknown host;
  ITestThing* thing = nullptr;
  EXPECT_EQ(factory->CreateInstance(&host, nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), KOM_S_OK);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->Value(), 42u);
  EXPECT_EQ(thing->Release(), 0u);

  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);
}

TEST(KOMClassFactory, QueryForUnknownHandsOutTheInnerUnknown) {
  void* out = nullptr;
  ASSERT_EQ(CreateKOMClassFactory(CreateTestThing, IID_IKOMUnknown, &out), KOM_S_OK);
  auto* unknown = static_cast<IKOMUnknown*>(out);
  IKOMClassFactory* face = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IKOMClassFactory, reinterpret_cast<void**>(&face)), KOM_S_OK);
  EXPECT_NE(static_cast<void*>(face), static_cast<void*>(unknown));
  void* again = nullptr;
  ASSERT_EQ(face->QueryInterface(IID_IKOMUnknown, &again), KOM_S_OK);
  // Asking any face for IID_IKOMUnknown has to give the same address, since that is how two
  // pointers are recognised as one object.
  EXPECT_EQ(again, out);
  static_cast<IKOMUnknown*>(again)->Release();
  face->Release();
  EXPECT_EQ(unknown->Release(), 0u);
}

TEST(KOMClassFactory, CreateKOMClassFactoryRefusals) {
  const u32 before = GetKOMLiveObjectCount();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateKOMClassFactory(nullptr, IID_IKOMClassFactory, &out), KOM_E_INVALIDARG);
  // Argument errors leave out untouched, whereas an interface that is not offered and a failed
  // allocation, both below, set it to null.
  EXPECT_EQ(out, reinterpret_cast<void*>(1));
  EXPECT_EQ(CreateKOMClassFactory(CreateTestThing, IID_IKOMClassFactory, nullptr), KOM_E_INVALIDARG);

  EXPECT_EQ(CreateKOMClassFactory(CreateTestThing, IID_IDebugSink, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);

  out = reinterpret_cast<void*>(1);
  // Arms exactly one failure. The last check of the test makes sure it was used up and cannot hit
  // a later allocation.
  FailNextKOMAllocationsForTesting(1);
  EXPECT_EQ(CreateKOMClassFactory(CreateTestThing, IID_IKOMClassFactory, &out), KOM_E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);
  EXPECT_FALSE(KOMAllocationFailsForTesting());
}

// A creator that makes nothing and answers with a value unlike the KOM results, so a caller that
// sees 0x12345 knows it came through the factory unchanged.
struct CreatorLog {
  static inline int calls = 0;
  static inline IKOMUnknown* lastOuter = nullptr;
  static KOMResult Create(IKOMUnknown*, IKOMUnknown* outer, const GUID&, void**) {
    ++calls;
    lastOuter = outer;
    return 0x12345;
  }
};

TEST(KOMClassFactory, CreateInstanceRefusals) {
  CountingUnknown host, outer;
  // Built directly instead of through CreateKOMClassFactory, so no creator function was given to
  // it and CreateInstance has nothing to call. The count starts at 0, hence the AddRef.
  auto* bare = new CKOMClassFactory(nullptr);
  bare->AddRef();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(bare->CreateInstance(&host, nullptr, IID_IKOMUnknown, &out), KOM_E_UNEXPECTED);
  EXPECT_EQ(bare->Release(), 0u);

  void* raw = nullptr;
  ASSERT_EQ(CreateKOMClassFactory(CreatorLog::Create, IID_IKOMClassFactory, &raw), KOM_S_OK);
  auto* factory = static_cast<IKOMClassFactory*>(raw);
  CreatorLog::calls = 0;

  struct Row {
    IKOMUnknown* host;
    IKOMUnknown* outer;
    GUID iid;
    bool nullOut;
    KOMResult expected;
    bool outWritten;  // *out set to null before the answer
  };
  // A missing host, a missing out pointer, and an outer object with an identifier other than
  // IID_IKOMUnknown. The last is refused because an outer object has to receive the inner unknown,
  // through which it controls the new object.
  const Row rows[] = {
      {nullptr, nullptr, IID_IKOMUnknown, false, KOM_E_INVALIDARG, false},
      {&host, nullptr, IID_IKOMUnknown, true, KOM_E_INVALIDARG, false},
      {&host, &outer, IID_IDebugSink, false, KOM_CLASS_E_NOAGGREGATION, true},
  };
  for (const Row& r : rows) {
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(r.host, r.outer, r.iid, r.nullOut ? nullptr : &out), r.expected);
    EXPECT_EQ(out, r.outWritten ? nullptr : reinterpret_cast<void*>(1));
  }
  EXPECT_EQ(CreatorLog::calls, 0);

  // An outer object with IID_IKOMUnknown, or no outer object, reaches the
  // creator, whose answer comes back unchanged.
  EXPECT_EQ(factory->CreateInstance(&host, &outer, IID_IKOMUnknown, &out), 0x12345);
  EXPECT_EQ(CreatorLog::lastOuter, &outer);
  EXPECT_EQ(factory->CreateInstance(&host, nullptr, IID_IDebugSink, &out), 0x12345);
  EXPECT_EQ(CreatorLog::calls, 2);
  EXPECT_EQ(factory->Release(), 0u);
}

TEST(KOMPtr, ResetOutAndEmptyDereference) {
  CountingUnknown a, b;
  {
    KOMPtr<IKOMUnknown> p(&a);
    EXPECT_EQ(a.refs, 1u);
    KOMPtr<IKOMUnknown> copy = p;
    EXPECT_EQ(a.refs, 2u);
    copy.Reset();
    EXPECT_EQ(a.refs, 1u);
    EXPECT_FALSE(copy);
    // Handing the pointer out as an out argument empties it first.
    void** slot = p.OutVoid();
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(*slot, nullptr);
    // The reference taken by this query becomes p's own without another AddRef, so the single
    // Release in p's destructor brings b back to 0.
    EXPECT_EQ(b.QueryInterface(IID_IKOMUnknown, slot), KOM_S_OK);
    EXPECT_EQ(p.Get(), &b);
  }
  EXPECT_EQ(b.refs, 0u);  // released on destruction

  KOMPtr<IKOMUnknown> empty;
  try {
    // Using an empty pointer throws KOM_E_POINTER instead of calling through null, so code that
    // must not throw has to test the pointer first.
    empty->AddRef();
    FAIL() << "no exception";
  } catch (KOMException e) {
    EXPECT_EQ(e, KOM_E_POINTER);
  }
}

TEST(KOMResults, FixedValues) {
  EXPECT_EQ(static_cast<u32>(KOM_E_OUTOFMEMORY), 0x80000002u);
  EXPECT_EQ(static_cast<u32>(KOM_E_INVALIDARG), 0x80000003u);
  EXPECT_EQ(static_cast<u32>(KOM_E_NOINTERFACE), 0x80000004u);
  EXPECT_EQ(static_cast<u32>(KOM_E_POINTER), 0x80000005u);
  EXPECT_EQ(static_cast<u32>(KOM_E_FAIL), 0x80000008u);
  EXPECT_EQ(static_cast<u32>(KOM_E_UNEXPECTED), 0x8000FFFFu);
  EXPECT_EQ(static_cast<u32>(KOM_CLASS_E_NOAGGREGATION), 0x80040110u);
  EXPECT_EQ(static_cast<u32>(KOM_CLASS_E_CLASSNOTAVAILABLE), 0x80040111u);
  // The failure codes have their top bit set, which makes them negative as a KOMResult; the casts
  // above compare them as unsigned instead.
  EXPECT_LT(KOM_E_OUTOFMEMORY, 0);
}

}  // namespace
