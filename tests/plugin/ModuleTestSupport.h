/*
 * A test built on ModuleFixture drives the codec through `face` and then looks at what reached the
 * engine. SetUp starts the module and fills `face` and `codec`, two views of one object.
 * InstallEngine hands that object a FakeEngine, whose result fields a test changes before a call
 * and whose records it reads afterwards. Compressed and Uncompressed make the pair of formats that
 * Configure passes to the codec, and Descriptor wraps a caller's buffer.
 */
#pragma once
// Shared pieces of the module tests: a scripted engine, a codec object made
// through the module's class factory on the stand-in host, and format and
// descriptor helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/MPEG2IBP/IVeskIBPCodecInterface.h"
#include "framework/Guids.h"
#include "framework/KOMClassFactory.h"
#include "framework/KOMPtr.h"
#include "host/HostRoot.h"
#include "plugin/ModuleEntry.h"
#include "plugin/RVVeskMPEG2IBPCodec.h"

namespace moduletest {

// An engine that records what it is given and answers what the test sets.
class FakeEngine : public IVeskIBPCodecInterface {
 public:
  // Keeps the pointers as passed, not the bytes behind them, so tests can compare addresses. The
  // ninth argument of Decode is not recorded.
  struct DecodeCall {
    const u8 *c1, *c2;
    u8 *out, *ref1, *ref2, *store;
    u32 size1, size2;
    u16 mask;
  };
  struct StreamCall {
    const u8* chunk;
    u8* out;
    u32 size, statusIn;
  };

  // With these defaults the calls that return a result report success (0); lastError is handed
  // back by GetLastError whatever the other results are.
  i32 flushResult = 0, setupResult = 0, decodeResult = 0, streamResult = 0, parseResult = 0;
  i32 gapResult = 0, rowBytesResult = 0, threadsResult = 0, lastError = -8, errorStringResult = 0;
  u32 streamStatusOut = 1, displayStatusOut = 8, queuedOut = 11, freeOut = 22;
  StreamInfo_t parsed{};
  u32 builtThreads = 1;

  // Names in the order of the calls, across methods. SetNumberOfThreads adds no name here, only
  // its count to threadCounts, and the plain getters leave no trace.
  std::vector<std::string> calls;
  std::vector<DecodeCall> decodes;
  std::vector<StreamCall> streams;
  std::vector<u32> gaps, rowBytes, threadCounts;
  // The format is copied during Setup and can be read later, but setupRow is only the caller's
  // pointer.
  UDFInfo_t setupFormat{};
  const CompInfo_t* setupRow = nullptr;
  u32 setupOperation = 0;
  // Points at a test's flag, which must outlive the engine; the destructor sets it, showing when
  // the engine was deleted.
  bool* destroyed = nullptr;

  ~FakeEngine() override {
    if (destroyed) *destroyed = true;
  }
  i32 Decode(const u8* c1, const u8* c2, u8* out, u8* ref1, u8* ref2, u8* store, u32 size1, u32 size2, u32,
             u16 mask) override {
    calls.push_back("Decode");
    decodes.push_back({c1, c2, out, ref1, ref2, store, size1, size2, mask});
    return decodeResult;
  }
  i32 DecodeStream(const u8* chunk, u8* out, u32 size, u32, u32* status, u32* display, u16, u32* queued,
                   u32* space) override {
    calls.push_back("DecodeStream");
    // *status is both input and output, so its incoming value has to be saved before the line that
    // overwrites it.
    streams.push_back({chunk, out, size, *status});
    // A failing call leaves all four outputs as the caller had them.
    if (streamResult != 0) return streamResult;
    *status = streamStatusOut;
    *display = displayStatusOut;
    *queued = queuedOut;
    *space = freeOut;
    return 0;
  }
  i32 ParseSequenceHeader(const u8*, StreamInfo_t* info, u32) override {
    calls.push_back("ParseSequenceHeader");
    if (parseResult == 0) *info = parsed;
    return parseResult;
  }
  i32 Setup(const UDFInfo_t* format, const CompInfo_t* row, u32 operation) override {
    calls.push_back("Setup");
    setupFormat = *format;
    setupRow = row;
    setupOperation = operation;
    return setupResult;
  }
  i32 GetLastError() override { return lastError; }
  i32 GetErrorString(i32 code, char* buffer, i32 length) override {
    calls.push_back("GetErrorString");
    // A failure leaves an empty string, but only if there is room for the terminator.
    if (errorStringResult != 0) {
      if (length > 0) buffer[0] = '\0';
      return errorStringResult;
    }
    // Code -8 gives "TEXT -8", cut to fit when the buffer is shorter.
    std::snprintf(buffer, static_cast<std::size_t>(length), "TEXT %d", code);
    return 0;
  }
  i32 SetRowBytesForDecode(u32 v) override {
    calls.push_back("SetRowBytes");
    rowBytes.push_back(v);
    return rowBytesResult;
  }
  i32 SetInterFieldGapForDecode(u32 v) override {
    calls.push_back("SetGap");
    gaps.push_back(v);
    return gapResult;
  }
  i32 SetNumberOfThreads(u32 count) override {
    threadCounts.push_back(count);
    return threadsResult;
  }
  // Independent of SetNumberOfThreads: a count set there does not show up here unless the test
  // changes builtThreads.
  u32 GetNumberOfThreads() override { return builtThreads; }
  void GetVersion(u32* major, u32* minor) override { *major = 1, *minor = 0; }
  i32 FlushBuffers() override {
    calls.push_back("FlushBuffers");
    return flushResult;
  }
  i32 Unsupported1() override { return -44; }
  i32 Unsupported9() override { return -44; }
  i32 Unsupported11() override { return -44; }
  i32 Unsupported13() override { return -44; }
  i32 Unsupported15() override { return -44; }
  i32 Unsupported18() override { return -44; }
  i32 Unsupported19() override { return -44; }
  i32 Unsupported20() override { return -44; }
  i32 Unsupported21() override { return -44; }
};

// The codec object behind an ICodec face made by the module.
inline CRVVeskMPEG2IBPCodec* CodecOf(ICodec* face) { return static_cast<CRVVeskMPEG2IBPCodec*>(face); }

// Host, module start-up and one codec object made through the class factory.
struct ModuleFixture : ::testing::Test {
  void SetUp() override {
    // Each step needs the one before it, so a failed assertion ends SetUp at once; googletest then
    // skips the test body but still runs TearDown.
    ASSERT_EQ(ZEP2Startup(&host), 0);
    KOMPtr<IKOMClassFactory> factory;
    ASSERT_EQ(ZEP2GetClassFactory(&host, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, factory.OutVoid()), 0);
    ASSERT_EQ(factory->CreateInstance(&host, nullptr, IID_ICodec, face.OutVoid()), 0);
    codec = CodecOf(face.Get());
  }
  void TearDown() override {
    // The fixture's reference goes before the module shuts down; `codec` must not be used after
    // this.
    face.Reset();
    ZEP2Shutdown();
  }

  // A fake engine owned by the codec from now on.
  FakeEngine* InstallEngine() {
    auto* e = new FakeEngine();
    codec->SetImplementorForTesting(e);
    return e;
  }

  KOMPtr<IDataFormat> Compressed(u32 vcid, u32 standard) {
    KOMPtr<IDataFormat> f;
    f.Attach(host.NewDataFormat(true));
    HostPropertyBag& bag = HostDataFormat::From(f.Get())->Bag();
    bag.Put(PropKey_VCID, vcid);
    bag.Put(PropKey_SignalStandard, DF_SignalStandard_t{standard});
    return f;
  }
  // An uncompressed format: UYVY, full resolution, interleaved frame.
  KOMPtr<IDataFormat> Uncompressed(u32 standard, u32 componentType = 1, u32 geometry = 1, u32 fieldOrder = 1) {
    // Only the four parameters vary. Uncompressed(2) gives signal standard 2, with component type,
    // geometry and field order all 1.
    KOMPtr<IDataFormat> f;
    f.Attach(host.NewDataFormat(false));
    HostPropertyBag& bag = HostDataFormat::From(f.Get())->Bag();
    bag.Put(PropKey_ColorSpace, DF_ColorSpace_t{4});
    bag.Put(PropKey_ColorComponentOrder, DF_ColorComponentOrder_t{2});
    bag.Put(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{1});
    bag.Put(PropKey_Resolution, DF_Resolution_t{1});
    bag.Put(PropKey_SignalStandard, DF_SignalStandard_t{standard});
    bag.Put(PropKey_ComponentType, DF_ComponentType_t{componentType});
    bag.Put(PropKey_ComponentRangeType, DF_ComponentRangeType_t{1});
    bag.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{fieldOrder});
    bag.Put(PropKey_BufferLineOrientation, DF_BufferLineOrientation_t{1});
    bag.Put(PropKey_RasterGeometryType, DF_RasterGeometryType_t{geometry});
    return f;
  }
  // The buffer stays the caller's. With the default size the property is still present, holding 0.
  KOMPtr<IBufferDescriptor> Descriptor(void* buffer, u32 size = 0) {
    KOMPtr<IBufferDescriptor> d;
    d.Attach(host.NewBufferDescriptor());
    HostPropertyBag& bag = static_cast<HostBufferDescriptor*>(d.Get())->Bag();
    bag.Put(PropKey_Buffer, buffer);
    bag.Put(PropKey_BufferSize, size);
    return d;
  }
  // The cast holds only for descriptors the host made, such as those from Descriptor.
  static HostPropertyBag& Bag(IBufferDescriptor* d) { return static_cast<HostBufferDescriptor*>(d)->Bag(); }

  // Configures for 4000 525-line into the LM transmogrifier's UYVY raster.
  void Configure(FakeEngine* engine) {
    (void)engine;
    // Both formats carry signal standard 2. A failed assertion below returns from Configure alone,
    // and the calling test runs on.
    auto c = Compressed(4000, 2);
    auto u = Uncompressed(2);
    ASSERT_EQ(face->SetInputOutputDataFormats(c.Get(), u.Get()), 0u);
  }

  // Compares whole lines, not parts of them, and searches everything this host has logged, SetUp
  // included.
  bool Logged(const std::string& text) {
    for (const HostDebugLine& l : host.Log().PrinterLines())
      if (l.text == text) return true;
    return false;
  }

  // Declared before `face` so that it is destroyed after it. Each test gets a new fixture, and so
  // a new host.
  HostRoot host;
  KOMPtr<ICodec> face;
  // Borrowed from `face`, which holds the reference.
  CRVVeskMPEG2IBPCodec* codec = nullptr;
};

}  // namespace moduletest
