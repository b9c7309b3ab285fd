/*
 * Drives the host's root object as a module would, asking it for the factory and the debug sink,
 * creating objects, printing and defining, and then reads back what the host logged. Every test
 * works on the fixture's own root, so logs and fault switches start fresh and entry counts can be
 * compared exactly. The last test plants failures at chosen points and checks that each one hits
 * only the call it is keyed to. References must be dropped before a test body ends, because the
 * teardown compares the live object count and the outstanding references with their starting
 * state.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/Guids.h"
#include "framework/KOMPtr.h"
#include "host/HostRoot.h"

namespace {

// The baseline is read in SetUp, when root already exists, so whatever root itself adds to the
// count is included. TearDown runs after the test's local pointers are gone but while root is
// still alive, which is why a leaked reference shows up here.
struct HostTest : ::testing::Test {
  void SetUp() override { liveBefore = GetHostLiveObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(GetHostLiveObjectCount(), liveBefore);
    EXPECT_EQ(root.Factory().OutstandingReferences(), 0u);
    EXPECT_EQ(root.Sink().OutstandingReferences(), 0u);
  }
  // Each call makes a new root query, which is also logged. In an expression such as
  // Factory()->CreateInstance the temporary pointer holds its reference until the full expression
  // ends and then releases it.
  KOMPtr<IComponentFactory> Factory() {
    KOMPtr<IComponentFactory> f;
    EXPECT_EQ(root.QueryInterface(IID_IComponentFactory, f.OutVoid()), KOM_S_OK);
    return f;
  }
  // A refusal the caller expects is passed as expected, and the pointer then comes back empty. A
  // success code alone does not promise an object, so tests that plant a null result check the
  // pointer as well.
  template <class T>
  KOMPtr<T> Create(const GUID& clsid, const GUID& iid, KOMResult expected = KOM_S_OK) {
    KOMPtr<T> p;
    EXPECT_EQ(Factory()->CreateInstance(clsid, nullptr, iid, p.OutVoid()), expected);
    return p;
  }
  HostRoot root;
  u32 liveBefore = 0;
};

TEST_F(HostTest, RootAnswersFactoryAndSink) {
  void* out = nullptr;
  EXPECT_EQ(root.QueryInterface(IID_IComponentFactory, &out), KOM_S_OK);
  EXPECT_EQ(out, static_cast<IComponentFactory*>(&root.Factory()));
  static_cast<IKOMUnknown*>(out)->Release();
  EXPECT_EQ(root.QueryInterface(IID_IDebugSink, &out), KOM_S_OK);
  EXPECT_EQ(out, static_cast<IDebugSink*>(&root.Sink()));
  static_cast<IKOMUnknown*>(out)->Release();
  // The non-null start value shows that a refused query clears the output instead of leaving it
  // alone.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(root.QueryInterface(IID_IDebugPrinter, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The refused query is logged too, which makes three entries in call order.
  ASSERT_EQ(root.Log().rootQueries.size(), 3u);
  EXPECT_TRUE(root.Log().rootQueries[1] == IID_IDebugSink);
}

TEST_F(HostTest, FactoryMakesTheSixClasses) {
  struct Row {
    GUID clsid, iid;
  };
  const Row rows[] = {
      {CLSID_PluginDefinition, IID_IPluginDefinition}, {CLSID_ComponentDefinition, IID_IComponentDefinition},
      {CLSID_DebugPrinter, IID_IDebugPrinter},         {CLSID_BufferDescriptor, IID_IBufferDescriptor},
      {CLSID_CompressedDataFormat, IID_IDataFormat},   {CLSID_UncompressedDataFormat, IID_IDataFormat}};
  for (const Row& r : rows) {
    IKOMUnknown* object = nullptr;
    ASSERT_EQ(Factory()->CreateInstance(r.clsid, nullptr, r.iid, reinterpret_cast<void**>(&object)), KOM_S_OK);
    ASSERT_NE(object, nullptr);
    // The temporary factory pointer is already gone here, so the count rises by the created object
    // alone. Each pass must release its object or the next pass would see one too many.
    EXPECT_EQ(GetHostLiveObjectCount(), liveBefore + 1);
    EXPECT_EQ(object->Release(), 0u);  // exactly one reference for the caller
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->CreateInstance(CLSID_MPEG2IBPCodec, nullptr, IID_IKOMUnknown, &out),
            KOM_CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // A non-null outer object is enough for the refusal, whichever object it is.
  EXPECT_EQ(Factory()->CreateInstance(CLSID_DebugPrinter, &root, IID_IKOMUnknown, &out), KOM_CLASS_E_NOAGGREGATION);
  EXPECT_EQ(Factory()->CreateInstance(CLSID_DebugPrinter, nullptr, IID_IDataFormat, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Refused creations are logged as well: six from the table, then the unknown class, the
  // aggregation and the wrong interface make nine.
  EXPECT_EQ(root.Log().creations.size(), 9u);
}

TEST_F(HostTest, SinkAndPrinterRecordLinesWithLevels) {
  auto printer = Create<IDebugPrinter>(CLSID_DebugPrinter, IID_IDebugPrinter);
  auto second = Create<IDebugPrinter>(CLSID_DebugPrinter, IID_IDebugPrinter);
  KOMPtr<IDebugSink> sink;
  ASSERT_EQ(root.QueryInterface(IID_IDebugSink, sink.OutVoid()), KOM_S_OK);
  sink->Printf(1, "Decode frame failed.\n");
  printer->Printf(2, "MPEG2IBP: expected level %d, actual level %d\n", 4, 8);
  second->Printf(4, "%s", "x");
  // Sink and printer lines share one log in the order of the calls, with the format arguments
  // already expanded.
  const auto lines = root.Log().Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].toSink);
  EXPECT_EQ(lines[0].level, 1u);
  EXPECT_EQ(lines[0].text, "Decode frame failed.\n");
  EXPECT_FALSE(lines[1].toSink);
  EXPECT_EQ(lines[1].level, 2u);
  EXPECT_EQ(lines[1].text, "MPEG2IBP: expected level 4, actual level 8\n");
  // Printer ids follow the order of creation, and no other printer is made between these two, so
  // they differ by exactly one.
  EXPECT_EQ(lines[2].printerId, lines[1].printerId + 1);
  EXPECT_EQ(root.Log().SinkLines().size(), 1u);
  EXPECT_EQ(root.Log().PrinterLines().size(), 2u);
}

TEST_F(HostTest, DefinitionsRecordTheirArguments) {
  auto plugin = Create<IPluginDefinition>(CLSID_PluginDefinition, IID_IPluginDefinition);
  constexpr GUID id = MakeGuid("{389659F1-081E-447A-B3CA-16437D335B1B}");
  EXPECT_EQ(plugin->Define(id, 2, 0, u"File.zep", IID_IKOMUnknown, u"Vendor", 1, 1), KOM_S_OK);
  // The largest 32-bit value would expose a narrowing of the recorded attribute.
  EXPECT_EQ(plugin->SetAttribute(id, IID_IDebugSink, u"Name", 0xFFFFFFFFu), KOM_S_OK);
  auto component = Create<IComponentDefinition>(CLSID_ComponentDefinition, IID_IComponentDefinition);
  EXPECT_EQ(component->Define(id, IID_IDebugSink, 2, nullptr, CLSID_MPEG2IBPCodec, u"Codec"), KOM_S_OK);
  HostLog& log = root.Log();
  ASSERT_EQ(log.pluginDefines.size(), 1u);
  EXPECT_TRUE(log.pluginDefines[0].pluginID == id);
  // value1 is the argument right after the plugin id.
  EXPECT_EQ(log.pluginDefines[0].value1, 2);
  EXPECT_EQ(log.pluginDefines[0].fileName, u"File.zep");
  EXPECT_EQ(log.pluginDefines[0].vendorName, u"Vendor");
  ASSERT_EQ(log.pluginAttributes.size(), 1u);
  EXPECT_EQ(log.pluginAttributes[0].text, u"Name");
  EXPECT_EQ(log.pluginAttributes[0].value, 0xFFFFFFFFu);
  ASSERT_EQ(log.componentDefines.size(), 1u);
  EXPECT_TRUE(log.componentDefines[0].clsid == CLSID_MPEG2IBPCodec);
  EXPECT_EQ(log.componentDefines[0].name, u"Codec");
}

TEST_F(HostTest, FaultSwitches) {
  // Root queries: a failure, or success without an interface.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IDebugSink, {KOM_E_NOINTERFACE});
  // The fields after the result are: succeed without handing out an object, how many matching
  // calls to let through first, and how many calls to affect. Here the first query reports success
  // with a null pointer and the second works again.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_S_OK, true, 0, 1});
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(root.QueryInterface(IID_IDebugSink, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(root.QueryInterface(IID_IComponentFactory, &out), KOM_S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(root.QueryInterface(IID_IComponentFactory, &out), KOM_S_OK);  // spent after one
  ASSERT_NE(out, nullptr);
  static_cast<IKOMUnknown*>(out)->Release();

  // Creation by class id, after one success.
  root.Faults().Set(HostFaultPoint::Create, CLSID_CompressedDataFormat, {KOM_E_OUTOFMEMORY, false, 1});
  Create<IDataFormat>(CLSID_CompressedDataFormat, IID_IDataFormat);
  EXPECT_FALSE(Create<IDataFormat>(CLSID_CompressedDataFormat, IID_IDataFormat, KOM_E_OUTOFMEMORY));
  // Create still expects KOM_S_OK here, so only the empty pointer reveals the fault.
  root.Faults().Set(HostFaultPoint::Create, CLSID_BufferDescriptor, {KOM_S_OK, true});
  EXPECT_FALSE(Create<IBufferDescriptor>(CLSID_BufferDescriptor, IID_IBufferDescriptor));

  // Queries of created objects.
  auto df = Create<IDataFormat>(CLSID_UncompressedDataFormat, IID_IDataFormat);
  // The switch is keyed by interface id, so the same object still answers the ICodecDataFormat
  // query below.
  root.Faults().Set(HostFaultPoint::ObjectQuery, IID_IDataFormatEdit, {KOM_E_NOINTERFACE});
  KOMPtr<IDataFormatEdit> edit;
  EXPECT_EQ(df->QueryInterface(IID_IDataFormatEdit, edit.OutVoid()), KOM_E_NOINTERFACE);
  EXPECT_FALSE(edit);
  KOMPtr<ICodecDataFormat> cdf;
  EXPECT_EQ(df->QueryInterface(IID_ICodecDataFormat, cdf.OutVoid()), KOM_S_OK);

  // Property writes by key: other keys and the object stay as they were.
  root.Faults().Set(HostFaultPoint::SetValue, PropKey_VCID, {static_cast<KOMResult>(0x1234)});
  EXPECT_EQ(df->SetValue(PropKey_VCID, u32{4000}), 0x1234u);
  u32 vcid = 7;
  // The failed write must not have stored 4000: the key is still missing, and the 7 stays in
  // place.
  EXPECT_NE(df->GetValue(PropKey_VCID, &vcid), 0u);
  EXPECT_EQ(vcid, 7u);
  EXPECT_EQ(df->SetValue(PropKey_Width, u32{720}), 0u);
  root.Faults().Set(HostFaultPoint::SetValue, PropKey_Name, {KOM_E_FAIL});
  EXPECT_NE(df->SetValue(PropKey_Name, "name", 256), 0u);

  // Clone and definitions.
  root.Faults().Set(HostFaultPoint::Clone, {});
  EXPECT_EQ(df->Clone(), nullptr);
  auto plugin = Create<IPluginDefinition>(CLSID_PluginDefinition, IID_IPluginDefinition);
  root.Faults().Set(HostFaultPoint::Define, {KOM_E_UNEXPECTED});
  root.Faults().Set(HostFaultPoint::SetAttribute, {KOM_E_INVALIDARG});
  EXPECT_EQ(plugin->Define(GUID_NULL, 2, 0, u"f", GUID_NULL, u"v", 1, 1), KOM_E_UNEXPECTED);
  EXPECT_EQ(plugin->SetAttribute(GUID_NULL, GUID_NULL, u"t", 0), KOM_E_INVALIDARG);
  // The same Define call that has just failed succeeds once the switches are cleared.
  root.Faults().Clear();
  EXPECT_EQ(plugin->Define(GUID_NULL, 2, 0, u"f", GUID_NULL, u"v", 1, 1), KOM_S_OK);
}

}  // namespace
