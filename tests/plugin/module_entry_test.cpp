// The six entry points as a host calls them, on the stand-in host.
#include "tests/plugin/ModuleTestSupport.h"

#include "framework/KOMUnknown.h"
#include "platform/DebugOutput.h"

namespace {

using moduletest::ModuleFixture;

struct ModuleEntry : ::testing::Test {
  // Runs while the host member still exists, so a factory reference held since startup is given
  // back before the host goes. A test that never started the module, or already shut it down,
  // loses nothing by this call.
  void TearDown() override { ZEP2Shutdown(); }
  HostRoot host;
};

TEST_F(ModuleEntry, RegisterPluginDefinesThePlugInAndItsName) {
  // The address 1 is a marker and is never dereferenced. It tells an out pointer left alone from
  // one set to null.
  IPluginDefinition* def = reinterpret_cast<IPluginDefinition*>(0x1);
  EXPECT_EQ(ZEP2RegisterPlugin(nullptr, &def), KOM_E_POINTER);
  EXPECT_EQ(ZEP2RegisterPlugin(&host, nullptr), KOM_E_POINTER);
  // Both refusals come before the out pointer is written, so the marker is still there.
  EXPECT_EQ(def, reinterpret_cast<IPluginDefinition*>(0x1));

  ASSERT_EQ(ZEP2RegisterPlugin(&host, &def), 0);
  ASSERT_NE(def, nullptr);
  // The caller owns the reference it was handed. Without this release the count at the end of the
  // test would not be zero.
  def->Release();
  ASSERT_EQ(host.Log().pluginDefines.size(), 1u);
  const HostPluginDefineCall& d = host.Log().pluginDefines[0];
  EXPECT_EQ(d.pluginID, MakeGuid("{389659F1-081E-447A-B3CA-16437D335B1B}"));
  EXPECT_EQ(d.value1, 2);
  EXPECT_EQ(d.zero, 0);
  EXPECT_EQ(d.fileName, u"RVVeskMPEG2IBPCodec.zep");
  EXPECT_EQ(d.vendorID, MakeGuid("{15B67E7A-7FC5-11D6-B0F5-00306542A024}"));
  EXPECT_EQ(d.vendorName, u"Vesk Technology, Inc.");
  EXPECT_EQ(d.value2, 1);
  EXPECT_EQ(d.value3, 1);
  ASSERT_EQ(host.Log().pluginAttributes.size(), 1u);
  const HostPluginAttributeCall& a = host.Log().pluginAttributes[0];
  EXPECT_EQ(a.attributeID, MakeGuid("{3C099C4A-7FD2-11D6-9AEF-00306542A024}"));
  EXPECT_EQ(a.attributeTypeID, MakeGuid("{40C6B9BA-7103-11D6-BB30-0030658A6504}"));
  EXPECT_EQ(a.text, u"MPEG2IBP Codec Plugin");
  EXPECT_EQ(a.value, 0xFFFFFFFFu);
  EXPECT_EQ(host.Factory().OutstandingReferences(), 0u);
}

TEST_F(ModuleEntry, RegistrationReturnsTheHostsFailureAndLeavesNothing) {
  // A failure code made up for this test, so an equal result shows that the host's code was passed
  // through and not replaced.
  const KOMResult refusal = static_cast<KOMResult>(0x80001234u);
  host.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {refusal});
  IPluginDefinition* def = reinterpret_cast<IPluginDefinition*>(0x1);
  EXPECT_EQ(ZEP2RegisterPlugin(&host, &def), refusal);
  // Unlike a null argument, a failure inside the host clears the out pointer.
  EXPECT_EQ(def, nullptr);
  // The query has to work again, or the next call would never get as far as Define.
  host.Faults().Clear();

  // A failing Define: the created definition is released, the pointer null.
  host.Faults().Set(HostFaultPoint::Define, {refusal});
  IComponentDefinition* comp = reinterpret_cast<IComponentDefinition*>(0x1);
  // Compared with a baseline and not with zero, so objects that were alive before the call do not
  // matter.
  const u32 before = GetHostLiveObjectCount();
  EXPECT_EQ(ZEP2RegisterComponent(&host, 0, &comp), refusal);
  EXPECT_EQ(comp, nullptr);
  EXPECT_EQ(GetHostLiveObjectCount(), before);
  host.Faults().Clear();

  // A creation that succeeds with no object.
  host.Faults().Set(HostFaultPoint::Create, CLSID_PluginDefinition, {KOM_S_OK, true});
  // A success code without an object must not reach the caller as success with a null definition.
  EXPECT_EQ(ZEP2RegisterPlugin(&host, &def), KOM_E_POINTER);
  EXPECT_EQ(def, nullptr);
  EXPECT_EQ(host.Factory().OutstandingReferences(), 0u);
}

TEST_F(ModuleEntry, RegisterComponentHasOneComponent) {
  IComponentDefinition* def = reinterpret_cast<IComponentDefinition*>(0x1);
  // Index 0 is the one accepted component. Index 1 is refused before the out pointer is touched.
  EXPECT_EQ(ZEP2RegisterComponent(&host, 1, &def), KOM_E_INVALIDARG);
  EXPECT_EQ(def, reinterpret_cast<IComponentDefinition*>(0x1));
  EXPECT_EQ(ZEP2RegisterComponent(nullptr, 0, &def), KOM_E_POINTER);
  ASSERT_EQ(ZEP2RegisterComponent(&host, 0, &def), 0);
  ASSERT_NE(def, nullptr);
  def->Release();
  // One entry after three calls: the two refused ones never got to Define.
  ASSERT_EQ(host.Log().componentDefines.size(), 1u);
  const HostComponentDefineCall& d = host.Log().componentDefines[0];
  EXPECT_EQ(d.componentID, MakeGuid("{6B0EDFE8-C897-4F15-AC52-5ACCD596569C}"));
  EXPECT_EQ(d.componentTypeID, MakeGuid("{D5960204-709B-11D6-91B2-0030658A6504}"));
  EXPECT_EQ(d.value, 2);
  EXPECT_EQ(d.zero, nullptr);
  EXPECT_EQ(d.clsid, MakeGuid("{D534E47E-9463-4127-A0BE-48F80DD5E2D8}"));
  EXPECT_EQ(d.name, u"MPEG2IBP Codec");
}

TEST_F(ModuleEntry, ClassFactoryOnlyForTheCodecClassAndUnloadWaitsForIt) {
  void* factory = reinterpret_cast<void*>(0x1);
  GUID other = CLSID_MPEG2IBPCodec;
  // Flips one bit in the last byte, so a comparison that stopped short of the full GUID would be
  // caught.
  other.Data4[7] ^= 1;
  EXPECT_EQ(ZEP2GetClassFactory(&host, other, IID_IKOMClassFactory, &factory), KOM_CLASS_E_CLASSNOTAVAILABLE);
  // A refused class leaves the marker in place.
  EXPECT_EQ(factory, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(ZEP2GetClassFactory(nullptr, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, &factory), KOM_E_INVALIDARG);
  EXPECT_EQ(ZEP2CanUnloadNow(nullptr), KOM_E_INVALIDARG);

  // Starting point: with no factory or codec alive the module may go, even though this test never
  // called startup.
  ASSERT_EQ(ZEP2CanUnloadNow(&host), 0);
  KOMPtr<IKOMClassFactory> f;
  ASSERT_EQ(ZEP2GetClassFactory(&host, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, f.OutVoid()), 0);
  // A factory in the host's hands is enough to hold the module, before any codec exists.
  EXPECT_EQ(ZEP2CanUnloadNow(&host), KOM_E_FAIL);
  KOMPtr<ICodec> codec;
  ASSERT_EQ(f->CreateInstance(&host, nullptr, IID_ICodec, codec.OutVoid()), 0);
  // Dropped first, so that the codec object alone can explain the next refusal.
  f.Reset();
  EXPECT_EQ(ZEP2CanUnloadNow(&host), KOM_E_FAIL);  // the codec object keeps it loaded
  codec.Reset();
  EXPECT_EQ(ZEP2CanUnloadNow(&host), 0);
  EXPECT_EQ(GetKOMLiveObjectCount(), 0u);
}

TEST_F(ModuleEntry, StartupOnceShutdownAlways) {
  // Shutdown without a startup answers success, which TearDown relies on.
  EXPECT_EQ(ZEP2Shutdown(), 0);  // never started
  EXPECT_EQ(ModuleStarted, 0);
  ASSERT_EQ(ZEP2Startup(&host), 0);
  EXPECT_EQ(ModuleStarted, 1);
  EXPECT_EQ(ModuleLock.initialized, 1);
  EXPECT_EQ(CriticalSectionIsInitialized(&ModuleLock.section), 1u);
  // Startup keeps one reference to the host's component factory, and shutdown gives it back.
  EXPECT_EQ(host.Factory().OutstandingReferences(), 1u);
  // Remembered so that the second startup can be seen to return early, without asking the host
  // again.
  const std::size_t queries = host.Log().rootQueries.size();
  EXPECT_EQ(ZEP2Startup(&host), 0);
  EXPECT_EQ(host.Log().rootQueries.size(), queries);  // no second query
  EXPECT_EQ(ZEP2Shutdown(), 0);
  EXPECT_EQ(ModuleStarted, 0);
  EXPECT_EQ(ModuleLock.initialized, 0);
  EXPECT_EQ(host.Factory().OutstandingReferences(), 0u);
  // A null host starts the module all the same.
  EXPECT_EQ(ZEP2Startup(nullptr), 0);
  EXPECT_EQ(ModuleStarted, 1);
  // A refused query starts nothing.
  ZEP2Shutdown();
  const KOMResult refusal = static_cast<KOMResult>(0x80004321u);
  host.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {refusal});
  // The host's code comes back unchanged, and the started flag must stay 0 because no factory was
  // obtained.
  EXPECT_EQ(ZEP2Startup(&host), refusal);
  EXPECT_EQ(ModuleStarted, 0);
}

TEST(ModuleCriticalSection, HelpersAnswerForNullAndZeroSections) {
  // These helpers answer 1 for success and 0 for failure, so a null section is reported and not
  // dereferenced.
  EXPECT_EQ(CriticalSectionInit(nullptr), 0u);
  EXPECT_EQ(CriticalSectionDelete(nullptr), 0u);
  EXPECT_EQ(CriticalSectionEnter(nullptr), 0u);
  EXPECT_EQ(CriticalSectionLeave(nullptr), 0u);
  EXPECT_EQ(CriticalSectionIsInitialized(nullptr), 0u);
  CriticalSectionRecord s;
  EXPECT_EQ(CriticalSectionIsInitialized(&s), 0u);
  std::vector<std::string> lines;
  // Collects the debug output in a local vector through a reference. The previous sink is kept so
  // that it can be restored.
  auto previous = platform::SetDebugStringSink([&](const std::string& t) { lines.push_back(t); });
  EXPECT_EQ(CriticalSectionInit(&s), 1u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(CriticalSectionInit(&s), 1u);  // again: reported, and still usable
  // Restored before the vector goes out of scope, since the lambda would otherwise refer to a dead
  // object.
  platform::SetDebugStringSink(previous);
  // The first initialisation printed nothing, so this one line belongs to the second.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ASSERT: CriticalSection is already initialized!!!");
  EXPECT_EQ(CriticalSectionEnter(&s), 1u);
  EXPECT_EQ(CriticalSectionLeave(&s), 1u);
  EXPECT_EQ(CriticalSectionDelete(&s), 1u);
  // Deleting returns the record to the state it had before its first initialisation.
  EXPECT_EQ(CriticalSectionIsInitialized(&s), 0u);
}

}  // namespace
