// The codec object: creation and faces, slot places, its own properties,
// IRVDebug, configuration and result translation, against a scripted engine.
#include <typeinfo>

#include "tests/plugin/ModuleTestSupport.h"

#include "Source/MPEG2IBP/EngineDebug.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "framework/KOMUnknown.h"
#include "framework/LMTransmogrifier.h"
#include "framework/ResizingTransmogrifier.h"
#include "plugin/CompressionTable.h"

namespace {

using moduletest::FakeEngine;
using moduletest::ModuleFixture;

// Reads a virtual method's slot number out of its member pointer. Under the Itanium C++ ABI the
// first word of such a pointer is the byte offset into the vtable plus one, so with 8-byte
// pointers slot 94 is stored as 753, and (753 - 1) / 8 gives 94. The member must be virtual, as a
// plain method's pointer holds a code address instead.
template <class M>
std::size_t Slot(M member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  // A compiler that keeps member pointers in another size stops here, before the copy below could
  // read past the argument.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  return (raw.ptr - 1) / sizeof(void*);
}

// Calls a method by position alone, passing the object as an ordinary first argument. Nothing
// checks the signature against the slot, so callers name the argument types where deduction would
// pick others: a GUID would be passed by value where the slot expects its address, and a bare
// nullptr would not become a void*.
template <class... Args, class Face>
u32 CallSlot(Face* face, std::size_t slot, Args... args) {
  using Fn = u32 (*)(Face*, Args...);
  // The first word at a face's address is the vtable of that face, so slots count within the
  // interface given: slot 3 of the debug face is not slot 3 of the codec face.
  void** vtable = *reinterpret_cast<void***>(face);
  return reinterpret_cast<Fn>(vtable[slot])(face, args...);
}

// Returns the address of the table's own entry, which lets tests compare it with GetCompInfo() by
// pointer. An unknown pair gives null, so a caller that dereferences the result must name a pair
// the table holds.
const CompInfo_t* Row(u32 vcid, u32 standard) {
  for (const CompInfo_t& r : CompressionTable)
    if (r.VCID == vcid && r.SignalStandard == standard) return &r;
  return nullptr;
}

using CodecObject = ModuleFixture;

TEST_F(CodecObject, FacesShareOneObjectAndReleaseDestroysIt) {
  // Counted after the fixture has made its codec, so the object's end shows as exactly one less.
  const u32 live = GetKOMLiveObjectCount();
  KOMPtr<IRVDebug> debug;
  ASSERT_EQ(face->QueryInterface(IID_IRVDebug, debug.OutVoid()), 0);
  KOMPtr<ICodec> again;
  ASSERT_EQ(debug->QueryInterface(IID_ICodec, again.OutVoid()), 0);
  EXPECT_EQ(again.Get(), face.Get());
  again.Reset();
  face.Reset();
  EXPECT_EQ(GetKOMLiveObjectCount(), live);  // the debug face still holds it
  debug.Reset();
  EXPECT_EQ(GetKOMLiveObjectCount(), live - 1);

  // An interface the object does not offer: nothing left behind.
  KOMPtr<IKOMClassFactory> f;
  ASSERT_EQ(ZEP2GetClassFactory(&host, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, f.OutVoid()), 0);
  // Taken once the factory exists, so only an object left over from one of the three failed
  // creations could raise it.
  const u32 before = GetKOMLiveObjectCount();
  // Starts as a non-null value so that the null found afterwards must have been written by the
  // failed call.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f->CreateInstance(&host, nullptr, IID_IDataFormat, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);
  // Out of memory for the object itself.
  FailNextKOMAllocationsForTesting(1);
  EXPECT_EQ(f->CreateInstance(&host, nullptr, IID_ICodec, &out), KOM_E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // A host without a debug sink cannot have codecs.
  host.Faults().Set(HostFaultPoint::RootQuery, IID_IDebugSink, {KOM_E_NOINTERFACE});
  // The host's refusal of the sink query comes back unchanged as the result of the creation.
  EXPECT_EQ(f->CreateInstance(&host, nullptr, IID_ICodec, &out), KOM_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetKOMLiveObjectCount(), before);
}

// Follows one reference through aggregation. Creating the inner object leaves the outer count at
// 1, asking for the codec face makes it 2, AddRef 3, and two releases bring it back to 1.
TEST_F(CodecObject, AggregatedObjectCountsOnTheOuterObject) {
  struct Outer : IKOMUnknown {
    u32 refs = 1;
    KOMResult QueryInterface(const GUID&, void**) override { return KOM_E_NOINTERFACE; }
    u32 AddRef() override { return ++refs; }
    // Release only counts and never deletes, so the outer object can live on the stack and be read
    // at any time.
    u32 Release() override { return --refs; }
  } outer;
  KOMPtr<IKOMClassFactory> f;
  ASSERT_EQ(ZEP2GetClassFactory(&host, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, f.OutVoid()), 0);
  IKOMUnknown* inner = nullptr;
  ASSERT_EQ(f->CreateInstance(&host, &outer, IID_IKOMUnknown, reinterpret_cast<void**>(&inner)), 0);
  ICodec* codecFace = nullptr;
  // The query goes to the inner object itself. The outer one refuses every interface, so a query
  // forwarded there could not succeed.
  ASSERT_EQ(inner->QueryInterface(IID_ICodec, reinterpret_cast<void**>(&codecFace)), 0);
  EXPECT_EQ(outer.refs, 2u);  // the face's reference went to the outer object
  codecFace->AddRef();
  EXPECT_EQ(outer.refs, 3u);
  codecFace->Release();
  codecFace->Release();
  EXPECT_EQ(outer.refs, 1u);
  inner->Release();
}

// Checks the layout from both sides: Slot() asks the compiler where a method stands, and
// CallSlot() calls what stands there. A virtual method added or moved ahead of these would shift
// the numbers and break callers that rely on position.
TEST_F(CodecObject, SlotsStandInTheirPlaces) {
  EXPECT_EQ(Slot(&CRVVeskMPEG2IBPCodec::UnsupportedSlot94Face), 94u);
  EXPECT_EQ(Slot(&CRVVeskMPEG2IBPCodec::UnsupportedSlot95Face), 95u);
  EXPECT_EQ(Slot(&CRVVeskMPEG2IBPCodec::UnsupportedSlot96Face), 96u);
  EXPECT_EQ(Slot(&CRVVeskMPEG2IBPCodec::UnsupportedSlot97), 97u);
  EXPECT_EQ(Slot(&CRVVeskMPEG2IBPCodec::UnsupportedSlot98Face), 98u);
  EXPECT_EQ(Slot(&CRVVeskMPEG2IBPCodec::UnsupportedSlot99Face), 99u);
  for (std::size_t slot : {86u, 88u, 89u, 94u, 95u, 97u, 98u, 99u})
    EXPECT_EQ(CallSlot(face.Get(), slot), RVCODEC_ERROR_NOT_SUPPORTED) << slot;
  // The types are spelled out because the literals alone would deduce as nullptr_t and int, giving
  // a different call signature.
  const u32 slot96 = CallSlot<void*, void*, void*, void*, void*, void*, void*, u32>(
      face.Get(), 96, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(slot96, RVCODEC_ERROR_NOT_SUPPORTED);

  // 79 reaches the object's own getter; 78 (long) the empty registry.
  InstallEngine();
  Configure(nullptr);
  u32 max = 0;
  // The same key goes to two getters that differ in value type. The u32 getter answers 16, while
  // the i32 getter does not know the key, so an overload put in the wrong slot would show.
  EXPECT_EQ((CallSlot<const GUID&, u32*>(face.Get(), 79, PropKey_MaxThreadCount, &max)), 0u);
  EXPECT_EQ(max, 16u);
  i32 asLong = 0;
  EXPECT_EQ((CallSlot<const GUID&, i32*>(face.Get(), 78, PropKey_MaxThreadCount, &asLong)),
            RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  IDataFormatType_t t{};
  EXPECT_EQ((CallSlot<const GUID&, IDataFormatType_t*>(face.Get(), 45, PropKey_VCID, &t)),
            RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ((CallSlot<const GUID&, IDataFormatType_t>(face.Get(), 93, PropKey_VCID, t)),
            RVCODEC_ERROR_PROPERTY_NOT_FOUND);
}

// The debug face by slot number: 3 the engine's last result, 4 its text.
TEST_F(CodecObject, DebugSlotsStandInTheirPlaces) {
  KOMPtr<IRVDebug> debug;
  ASSERT_EQ(face->QueryInterface(IID_IRVDebug, debug.OutVoid()), 0);
  u32 code = 0;
  EXPECT_EQ(CallSlot<u32*>(debug.Get(), 3, &code), RVCODEC_ERROR_NOT_INITIALIZED);
  FakeEngine* engine = InstallEngine();
  Configure(engine);
  // The engine's error travels through the out parameter, while the call itself returns 0. It is
  // carried as a u32 and has to be cast back to compare as -17.
  engine->lastError = -17;
  EXPECT_EQ(CallSlot<u32*>(debug.Get(), 3, &code), 0u);
  EXPECT_EQ(static_cast<i32>(code), -17);
  char text[32] = {};
  // Asks for -29 while the last error is still -17, so the text must belong to the code passed in.
  EXPECT_EQ((CallSlot<i32, char*, i32>(debug.Get(), 4, -29, text, i32{sizeof text})), 0u);
  EXPECT_STREQ(text, "TEXT -29");
}

TEST_F(CodecObject, OwnPropertiesBeforeAndAfterConfiguration) {
  u32 n = 7;
  u16 v = 0;
  // The null pointer is reported even though the codec is not configured yet, so the argument
  // check comes before the state check.
  EXPECT_EQ(face->GetValue(PropKey_ThreadCount, static_cast<u32*>(nullptr)), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(face->GetValue(PropKey_ThreadCount, &n), RVCODEC_ERROR_INVALID_OPERATION);
  EXPECT_EQ(face->GetValue(PropKey_MaxThreadCount, &n), RVCODEC_ERROR_INVALID_OPERATION);
  EXPECT_EQ(face->SetValue(PropKey_ThreadCount, u32{4}), RVCODEC_ERROR_INVALID_OPERATION);
  // These two 16-bit values can be read before any configuration, unlike the thread counts, and
  // writing the second one is refused.
  EXPECT_EQ(face->GetValue(PropKey_UInt16B, &v), 0u);
  EXPECT_EQ(v, 0xFFFF);
  EXPECT_EQ(face->GetValue(PropKey_UInt16A, &v), 0u);
  EXPECT_EQ(v, 0x7FFF);
  EXPECT_EQ(face->SetValue(PropKey_UInt16A, u16{5}), RVCODEC_ERROR_INVALID_OPERATION);
  EXPECT_EQ(face->GetValue(PropKey_VCID, &n), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  // The three failed reads above were all given n, and none of them may write to it.
  EXPECT_EQ(n, 7u);

  FakeEngine* engine = InstallEngine();
  Configure(engine);
  // The thread count read back is the engine's own figure, so the test scripts one that differs
  // from both the old value 7 and the maximum 16.
  engine->builtThreads = 6;
  EXPECT_EQ(face->GetValue(PropKey_ThreadCount, &n), 0u);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(face->GetValue(PropKey_MaxThreadCount, &n), 0u);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(face->SetValue(PropKey_MaxThreadCount, u32{8}), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ(face->SetValue(PropKey_ThreadCount, u32{8}), 0u);
  // Above 16 the engine is never asked.
  EXPECT_NE(face->SetValue(PropKey_ThreadCount, u32{17}), 0u);
  // Comparing the whole list shows that 8 was the one count handed on: neither the refused 17 nor
  // the attempt to set the maximum left an entry.
  EXPECT_EQ(engine->threadCounts, (std::vector<u32>{8}));
}

TEST_F(CodecObject, DebugFaceNeedsAConfigurationAndChecksItsArguments) {
  KOMPtr<IRVDebug> debug;
  ASSERT_EQ(face->QueryInterface(IID_IRVDebug, debug.OutVoid()), 0);
  u32 code = 99;
  char text[64] = "untouched";
  EXPECT_EQ(debug->GetLastError(&code), RVCODEC_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(debug->GetErrorString(-8, text, sizeof text), RVCODEC_ERROR_NOT_INITIALIZED);
  // Both outputs keep their starting values when the face refuses for want of a configuration.
  EXPECT_EQ(code, 99u);
  EXPECT_STREQ(text, "untouched");

  FakeEngine* engine = InstallEngine();
  Configure(engine);
  engine->lastError = -18;
  EXPECT_EQ(debug->GetLastError(&code), 0u);
  EXPECT_EQ(code, static_cast<u32>(-18));
  EXPECT_EQ(debug->GetLastError(nullptr), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(debug->GetErrorString(-18, text, sizeof text), 0u);
  EXPECT_STREQ(text, "TEXT -18");
  // Codes without a text never reach the engine.
  const std::size_t asked = engine->calls.size();
  EXPECT_EQ(debug->GetErrorString(-47, text, sizeof text), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(debug->GetErrorString(1000, text, sizeof text), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(debug->GetErrorString(-8, nullptr, 10), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine->calls.size(), asked);
  // A text that does not fit is reported.
  engine->errorStringResult = 1;
  // -8 does have a text, so this request gets as far as the engine, whose scripted answer 1 turns
  // into the buffer error.
  EXPECT_EQ(debug->GetErrorString(-8, text, 4), RVCODEC_ERROR_BUFFER_TOO_SMALL);
}

TEST_F(CodecObject, TranslationSelectsTheRowAndOverridesNarrowTypes) {
  InstallEngine();
  auto c625 = Compressed(4000, 8);
  auto out = Uncompressed(8);
  ASSERT_EQ(face->SetInputOutputDataFormats(c625.Get(), out.Get()), 0u);
  // Compares addresses: the codec keeps a pointer into the compression table, not a copy of the
  // row.
  EXPECT_EQ(codec->GetCompInfo(), Row(4000, 8));
  EXPECT_EQ(codec->GetOperation(), 2u);

  auto c32 = Compressed(4000, 32);
  EXPECT_EQ(codec->TranslateDecodeParameters(c32.Get(), out.Get()), RVCODEC_ERROR_UNKNOWN_COMPRESSION);
  EXPECT_EQ(codec->GetCompInfo(), Row(4000, 8));  // kept

  // The two outputs below differ only in their third argument. With 1 there, the requested
  // component type 1024 is replaced by 1 and the field order becomes 2; with 4, the type stays
  // 1024 and the field order is 4.
  auto narrow = Compressed(4006, 8);
  auto v210 = Uncompressed(8, 1024, 1, 4);
  ASSERT_EQ(codec->TranslateDecodeParameters(narrow.Get(), v210.Get()), 0u);
  EXPECT_EQ(codec->GetOutputFormat().ComponentType, 1u);
  EXPECT_EQ(codec->GetOutputFormat().BufferFieldOrder, 2u);
  EXPECT_EQ(codec->GetOutputFormat().Resolution, 1u);
  auto stored = Uncompressed(8, 1024, 4, 4);
  ASSERT_EQ(codec->TranslateDecodeParameters(narrow.Get(), stored.Get()), 0u);
  EXPECT_EQ(codec->GetOutputFormat().ComponentType, 1024u);
  EXPECT_EQ(codec->GetOutputFormat().BufferFieldOrder, 4u);

  // Not started: 30, with the operation already decode.
  ZEP2Shutdown();
  EXPECT_EQ(codec->TranslateDecodeParameters(c625.Get(), out.Get()), RVCODEC_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(codec->GetOperation(), 2u);
}

TEST_F(CodecObject, ConfigurationChoosesTheTransmogrifier) {
  FakeEngine* engine = InstallEngine();
  // The type is held by reference because std::type_info cannot be copied.
  struct Case {
    u32 vcid, compressedStandard, outputStandard;
    const std::type_info& type;
  } cases[] = {
      {4000, 2, 2, typeid(CLMTransmogrifier)},
      {4031, 32, 32, typeid(CTransmogrifier)},
      {4007, 8, 32, typeid(CResizingTransmogrifier)},
  };
  for (const Case& k : cases) {
    auto c = Compressed(k.vcid, k.compressedStandard);
    auto u = Uncompressed(k.outputStandard);
    ASSERT_EQ(codec->TranslateDecodeParameters(c.Get(), u.Get()), 0u) << k.vcid;
    ASSERT_EQ(codec->ConfigureCodec(), 0u) << k.vcid;
    // Has to stop the test on null, since typeid on a dereferenced null pointer throws.
    ASSERT_NE(codec->GetTransmogrifier(), nullptr);
    // Applied to a polymorphic object, typeid yields its exact class, so a derived transmogrifier
    // does not pass for its base.
    EXPECT_EQ(typeid(*codec->GetTransmogrifier()), k.type) << k.vcid;
    EXPECT_EQ(engine->setupRow, Row(k.vcid, k.compressedStandard));
    EXPECT_EQ(engine->setupOperation, 2u);
  }
  // Every configuration flushes the one engine before setting it up.
  EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "FlushBuffers"), 3);
  EXPECT_EQ(codec->GetImplementor(), engine);
}

TEST_F(CodecObject, FailedConfigurationLeavesNothingToDecodeWith) {
  FakeEngine* engine = InstallEngine();
  // Begins with a working set-up so that the failure has something to take away.
  Configure(engine);
  ASSERT_TRUE(codec->IsReady());

  engine->setupResult = MPEG2IBPCODEC_ERROR_INVALID_VIDEOSTANDRD;
  auto c = Compressed(4000, 2);
  auto u = Uncompressed(0);
  EXPECT_EQ(face->SetInputOutputDataFormats(c.Get(), u.Get()), RVCODEC_ERROR_INVALID_VIDEO_STANDARD);
  EXPECT_TRUE(Logged("MPEG2IBP:Error During Configure Codec -31\n"));
  EXPECT_FALSE(codec->IsReady());
  EXPECT_EQ(codec->GetTransmogrifier(), nullptr);
  // Nothing decodes with the old set-up.
  EXPECT_EQ(codec->DecodeFrameInternal(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3),
            RVCODEC_ERROR_CODEC_NOT_READY);
  // A failure does not stick: the same engine can be configured again once its set-up succeeds.
  engine->setupResult = 0;
  Configure(engine);
  EXPECT_TRUE(codec->IsReady());
}

TEST_F(CodecObject, FailedFlushOrMissingEngineIsReported) {
  FakeEngine* engine = InstallEngine();
  engine->flushResult = MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  auto c = Compressed(4000, 2);
  auto u = Uncompressed(2);
  EXPECT_EQ(face->SetInputOutputDataFormats(c.Get(), u.Get()), RVCODEC_ERROR_OUT_OF_MEMORY);
  // The number logged here is the translated result, as -7 gives 2 in the table of
  // EngineResultsTranslate, while a failed set-up logs the engine's own -31.
  EXPECT_TRUE(Logged("MPEG2IBP: Error flushing buffers 2\n"));
  EXPECT_FALSE(codec->IsReady());
  EXPECT_EQ(codec->GetTransmogrifier(), nullptr);
}

// Only 0 may become 0. Codes without a partner fall back to 36, including the unknown -1000 and
// the positive 5, so no unexpected engine result reads as success.
TEST_F(CodecObject, EngineResultsTranslate) {
  const struct {
    i32 engine;
    u32 framework;
  } cases[] = {{0, 0},    {-1, 36},  {-7, 2},   {-8, 5},   {-10, 8},    {-31, 14}, {-36, 36},
               {-43, 36}, {-44, 36}, {-45, 36}, {-46, 36}, {-1000, 36}, {5, 36}};
  for (const auto& k : cases) EXPECT_EQ(codec->TranslateResult(k.engine), k.framework) << k.engine;
}

TEST_F(CodecObject, EngineLinesReachTheCodecsPrinter) {
  MPEG2IBPDebugPrintf(CRVVeskMPEG2IBPCodec::PrintEngineLine, codec->GetPrinter(), 1, "engine line %d\n", 5);
  EXPECT_TRUE(Logged("engine line 5\n"));
  // No printer or no function: nothing, no crash.
  MPEG2IBPDebugPrintf(CRVVeskMPEG2IBPCodec::PrintEngineLine, nullptr, 1, "dropped");
  MPEG2IBPDebugPrintf(nullptr, codec->GetPrinter(), 1, "dropped");
  // Both calls above use the same text, so this one check covers them both.
  EXPECT_FALSE(Logged("dropped"));
}

// The engine the module creates prints through the module's printer.
TEST_F(CodecObject, TheCreatedEngineIsGivenThePrinterAndItsFunction) {
  auto c = Compressed(4000, 2);
  auto u = Uncompressed(2);
  ASSERT_EQ(face->SetInputOutputDataFormats(c.Get(), u.Get()), 0u);
  // No scripted engine is installed in this test, so the configuration above has to create the
  // real one; the cast gives null for any other class.
  auto* engine = dynamic_cast<VeskMPEG2IBPCodec*>(codec->GetImplementor());
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->core, nullptr);
  MPEG2IBPDebugPrintf(engine->core->printLine, engine->core->printer, 1, "from the engine %d\n", 7);
  EXPECT_TRUE(Logged("from the engine 7\n"));
}

TEST_F(CodecObject, FrameSizes) {
  // Three of these sizes take 1.5 bytes a pixel and the last takes 2: 352 * 256 * 3 / 2 is 135168,
  // and 720 * 576 * 2 is 829440.
  EXPECT_EQ(codec->GetUncompressedFrameSize(Row(4005, 2)), 352u * 256 * 3 / 2);
  EXPECT_EQ(codec->GetUncompressedFrameSize(Row(4002, 128)), 1280u * 720 * 3 / 2);
  EXPECT_EQ(codec->GetUncompressedFrameSize(Row(4031, 32)), 1920u * 1088 * 3 / 2);
  EXPECT_EQ(codec->GetUncompressedFrameSize(Row(4001, 8)), 720u * 576 * 2);

  u32 size = 0;
  // The bound is one frame's share of the bit rate plus a buffer allowance, capped at the raw
  // size. Here 75000 + 229376 = 304376 stays below the raw 622080. For 4007 the cap of 152064
  // applies, and for 4043 the sum is 175000 + 1222656 = 1397656.
  ASSERT_EQ(codec->GetMaxCompressedFrameSize(Row(4000, 8), nullptr, &size), 0u);
  EXPECT_EQ(size, 75000u + 112 * 2048);
  ASSERT_EQ(codec->GetMaxCompressedFrameSize(Row(4007, 8), nullptr, &size), 0u);
  EXPECT_EQ(size, 352u * 288 * 3 / 2);
  ASSERT_EQ(codec->GetMaxCompressedFrameSize(Row(4043, 32), nullptr, &size), 0u);
  EXPECT_EQ(size, 35000000u / 25 / 8 + 597 * 2048);

  // No frame rate: no division by zero, and never more than the raw size.
  CompInfo_t still = *Row(4000, 8);
  still.FrameRate = 0;
  ASSERT_EQ(codec->GetMaxCompressedFrameSize(&still, nullptr, &size), 0u);
  EXPECT_EQ(size, 720u * 576 * 3 / 2);
}

}  // namespace
