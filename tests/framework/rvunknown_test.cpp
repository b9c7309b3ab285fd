/*
 * Runs a bare CRVUnknown object against a HostRoot whose answers can be made to fail, and checks
 * what the object attaches, keeps and gives back. The fixture holds one reference on the object,
 * and its teardown compares the live-object and reference counts with the starting state, so a
 * leak fails the test that caused it. A typical test sets a fault, calls Initialize with the root,
 * then reads the getters or the lines that the sink and the printer logged.
 */
#include <gtest/gtest.h>

#include "framework/Guids.h"
#include "framework/RVUnknown.h"
#include "host/HostRoot.h"

namespace {

class CTestModuleObject : public CRVUnknown {
 public:
  using CRVUnknown::CRVUnknown;
};

// A module object holding one reference, released by the fixture.
struct ModuleObjectTest : ::testing::Test {
  void SetUp() override {
    // Both counts are taken before the object exists but after root is built, so whatever the root
    // itself keeps alive is part of the baseline.
    liveBefore = GetKOMLiveObjectCount();
    hostLiveBefore = GetHostLiveObjectCount();
    object = new CTestModuleObject();
    object->GetInnerUnknown()->AddRef();
  }
  void TearDown() override {
    // The release must come before the counts are compared, because the sink and printer
    // references end with the object. Destroy leaves a null pointer here, so the reference is not
    // given back twice.
    if (object) object->GetInnerUnknown()->Release();
    EXPECT_EQ(GetKOMLiveObjectCount(), liveBefore);
    EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore);  // the printer was released
    EXPECT_EQ(root.Sink().OutstandingReferences(), 0u);
    EXPECT_EQ(root.Factory().OutstandingReferences(), 0u);
  }
  void Destroy() {
    object->GetInnerUnknown()->Release();
    object = nullptr;
  }
  // Answers 0 when there is no printer, since dynamic_cast of a null pointer is null. Tests
  // compare ids and not addresses, as a new printer may be placed where the old one was.
  u32 PrinterId() const {
    auto* p = dynamic_cast<HostDebugPrinter*>(object->GetPrinter());
    return p ? p->Id() : 0;
  }

  HostRoot root;
  CTestModuleObject* object = nullptr;
  u32 liveBefore = 0, hostLiveBefore = 0;
};

TEST_F(ModuleObjectTest, InitializeAttachesToTheHost) {
  EXPECT_EQ(object->Initialize(&root), KOM_S_OK);
  EXPECT_EQ(object->GetHost(), &root);
  EXPECT_EQ(object->GetDebugSink(), &root.Sink());
  EXPECT_NE(object->GetPrinter(), nullptr);
  EXPECT_EQ(root.Sink().OutstandingReferences(), 1u);
  EXPECT_EQ(root.Factory().OutstandingReferences(), 0u);  // the local factory pointer was released
  EXPECT_EQ(root.OutstandingReferences(), 0u);            // the host is kept without a reference
  EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore + 1);
}

TEST_F(ModuleObjectTest, RefusedDebugSinkIsTheResultYetThePrinterIsMade) {
  // Only the query for the sink is refused. Initialize remembers that result, still goes on to the
  // factory, and returns the sink's error at the end.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IDebugSink, {KOM_E_NOINTERFACE});
  EXPECT_EQ(object->Initialize(&root), KOM_E_NOINTERFACE);
  EXPECT_EQ(object->GetHost(), &root);
  EXPECT_EQ(object->GetDebugSink(), nullptr);
  EXPECT_NE(object->GetPrinter(), nullptr);
}

TEST_F(ModuleObjectTest, RefusedFactoryKeepsThePreviousPrinter) {
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  const u32 first = PrinterId();
  // The sink query still succeeds, so the second call reports success. The first printer survives
  // because it is given up only once a factory has been obtained.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_E_FAIL});
  EXPECT_EQ(object->Initialize(&root), KOM_S_OK);  // the factory does not decide
  EXPECT_EQ(PrinterId(), first);
}

TEST_F(ModuleObjectTest, FactoryQuerySucceedingWithoutInterfaceAnswersPointerError) {
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_S_OK, true});
  // Starts as success so that the check for KOM_E_POINTER can pass only if Initialize really
  // returned and assigned its result.
  KOMResult r = KOM_S_OK;
  EXPECT_NO_THROW(r = object->Initialize(&root));
  EXPECT_EQ(r, KOM_E_POINTER);
  EXPECT_EQ(object->GetHost(), &root);
  EXPECT_EQ(object->GetPrinter(), nullptr);
}

TEST_F(ModuleObjectTest, SecondInitializeReplacesSinkAndPrinter) {
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  const u32 first = PrinterId();
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  EXPECT_EQ(root.Sink().OutstandingReferences(), 1u);  // the first sink was released
  EXPECT_NE(PrinterId(), first);
  EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore + 1);  // the first printer is gone
  // The old printer goes before the new one is asked for: a refused creation
  // leaves none.
  root.Faults().Set(HostFaultPoint::Create, CLSID_DebugPrinter, {KOM_E_OUTOFMEMORY});
  EXPECT_EQ(object->Initialize(&root), KOM_S_OK);
  EXPECT_EQ(object->GetPrinter(), nullptr);
}

TEST_F(ModuleObjectTest, NullHostIsRefused) {
  EXPECT_EQ(object->Initialize(nullptr), KOM_E_INVALIDARG);
  EXPECT_EQ(object->GetHost(), nullptr);
}

TEST_F(ModuleObjectTest, DestroyingAnUninitialisedObjectTouchesNothing) {
  Destroy();
  EXPECT_TRUE(root.Log().rootQueries.empty());
}

TEST_F(ModuleObjectTest, LevelRouting) {
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  struct Row {
    u32 level;
    bool formatted;
    bool toSink;
  };
  // Level 1 reaches the sink and the printer, the other levels only the printer. Level 3 shows
  // that the level is compared whole and not as a bit mask: its lowest bit is set, yet nothing
  // goes to the sink.
  const Row rows[] = {{1, false, true}, {2, false, false}, {4, false, false}, {0, false, false},
                      {1, true, true},  {2, true, false},  {4, true, false},  {3, true, false}};
  for (const Row& r : rows) {
    // Without this the lines of earlier rows would be counted in the size check below.
    root.Log().lines.clear();
    if (r.formatted)
      object->DebugPrintf(r.level, "MPEG2IBP:Codec Decode Error %d\n", -7);
    else
      object->DebugPrint(r.level, "Decode frame failed.\n");
    const std::string expected = r.formatted ? "MPEG2IBP:Codec Decode Error -7\n" : "Decode frame failed.\n";
    const auto lines = root.Log().Lines();
    ASSERT_EQ(lines.size(), r.toSink ? 2u : 1u) << r.level;
    if (r.toSink) {
      EXPECT_TRUE(lines[0].toSink);  // the sink first
      EXPECT_EQ(lines[0].level, r.level);
      EXPECT_EQ(lines[0].text, expected);
    }
    // The printer's line is the last in both cases: index 1 after a sink line, index 0 when it
    // stands alone.
    EXPECT_FALSE(lines.back().toSink);
    EXPECT_EQ(lines.back().level, r.level);
    EXPECT_EQ(lines.back().text, expected);
  }
}

TEST_F(ModuleObjectTest, EachReceiverGetsTheWholeArgumentList) {
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  // An argument list that has been walked once cannot be walked again, so each receiver needs a
  // fresh one. Mixing strings, integers and a double makes a wrongly advanced list show in the
  // second line.
  object->DebugPrintf(1, "%s %d, %s, line %d %.2f\n", "DoDecode failed with code", -18, "file.cpp", 377, 0.5);
  const auto lines = root.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "DoDecode failed with code -18, file.cpp, line 377 0.50\n");
  EXPECT_EQ(lines[1].text, lines[0].text);
}

TEST_F(ModuleObjectTest, FixedTextIsNeverAFormat) {
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  // Used as a format, %s would read an argument that was not passed and %n would write through
  // one. Both receivers must get the characters unchanged.
  object->DebugPrint(1, "100% %s %n done\n");
  const auto lines = root.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "100% %s %n done\n");
  EXPECT_EQ(lines[1].text, "100% %s %n done\n");
}

TEST_F(ModuleObjectTest, WithoutPrinterOnlyLevelOneReachesTheSink) {
  // The factory is available but refuses the creation. That does not change the result of
  // Initialize, and the sink stays attached.
  root.Faults().Set(HostFaultPoint::Create, CLSID_DebugPrinter, {KOM_E_FAIL});
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  EXPECT_EQ(object->GetPrinter(), nullptr);
  object->DebugPrint(2, "note\n");
  EXPECT_TRUE(root.Log().Lines().empty());
  object->DebugPrintf(1, "err %d\n", 1);
  ASSERT_EQ(root.Log().Lines().size(), 1u);
  EXPECT_TRUE(root.Log().Lines()[0].toSink);
}

TEST_F(ModuleObjectTest, WithoutSinkOrPrinterNothingIsPrinted) {
  object->DebugPrint(1, "x\n");
  object->DebugPrintf(1, "x %d\n", 1);
  EXPECT_TRUE(root.Log().Lines().empty());
}

TEST_F(ModuleObjectTest, CreateDebugPrinterReplacesThePrinter) {
  object->CreateDebugPrinter();  // no host yet: nothing happens
  EXPECT_EQ(object->GetPrinter(), nullptr);
  ASSERT_EQ(object->Initialize(&root), KOM_S_OK);
  const u32 first = PrinterId();
  object->CreateDebugPrinter();
  EXPECT_NE(PrinterId(), first);
  // Unlike Initialize, this call has no result in which to report a factory query that succeeds
  // without an interface. It must return quietly and leave the current printer in place.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_S_OK, true});
  EXPECT_NO_THROW(object->CreateDebugPrinter());
  EXPECT_NE(object->GetPrinter(), nullptr);
}

TEST_F(ModuleObjectTest, LockAndUnlock) {
  EXPECT_EQ(object->IsLocked(), 0);
  EXPECT_EQ(object->Lock(), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(object->IsLocked(), 1);
  EXPECT_EQ(object->Unlock(), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(object->IsLocked(), 0);
}

}  // namespace
