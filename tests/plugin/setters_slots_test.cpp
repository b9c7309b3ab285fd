// The setter slots of a codec's ICodec face, called by slot number as the host
// calls them, and the codec's own thread-count and PropKey_UInt16A setters
// against a fake engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "framework/Guids.h"
#include "framework/RVUnknownSetters.h"
#include "plugin/Capabilities.h"
#include "plugin/CodecSetters.h"

namespace {

// An engine that records the thread counts it is given.
class FakeImplementor : public IVeskIBPCodecInterface {
 public:
  // Keeps each count in call order. Tests compare the whole list, so an extra call fails as surely
  // as a missing one.
  std::vector<u32> threadCounts;
  // What the fake answers to a thread count, set by a test to play a failed rebuild.
  i32 setThreadsResult = 0;

  i32 SetNumberOfThreads(u32 count) override {
    threadCounts.push_back(count);
    return setThreadsResult;
  }
  // From here on the methods just add to one counter, because a setter has no business calling
  // them.
  i32 Unsupported1() override { return Other(); }
  i32 Decode(const u8*, const u8*, u8*, u8*, u8*, u8*, u32, u32, u32, u16) override { return Other(); }
  i32 DecodeStream(const u8*, u8*, u32, u32, u32*, u32*, u16, u32*, u32*) override { return Other(); }
  i32 ParseSequenceHeader(const u8*, StreamInfo_t*, u32) override { return Other(); }
  i32 Setup(const UDFInfo_t*, const CompInfo_t*, u32) override { return Other(); }
  i32 GetLastError() override { return Other(); }
  i32 GetErrorString(i32, char*, i32) override { return Other(); }
  i32 SetRowBytesForDecode(u32) override { return Other(); }
  i32 Unsupported9() override { return Other(); }
  i32 SetInterFieldGapForDecode(u32) override { return Other(); }
  i32 Unsupported11() override { return Other(); }
  i32 Unsupported13() override { return Other(); }
  u32 GetNumberOfThreads() override { return static_cast<u32>(Other()); }
  i32 Unsupported15() override { return Other(); }
  void GetVersion(u32*, u32*) override { Other(); }
  i32 FlushBuffers() override { return Other(); }
  i32 Unsupported18() override { return Other(); }
  i32 Unsupported19() override { return Other(); }
  i32 Unsupported20() override { return Other(); }
  i32 Unsupported21() override { return Other(); }

  // Expected to stay at zero whatever the setter slots are asked to do.
  u32 otherCalls = 0;

 private:
  i32 Other() {
    // The call is answered as a success, so a stray one does not disturb the setter's result but
    // still shows up in the count.
    ++otherCalls;
    return 0;
  }
};

// A codec shaped like the module's: the setter face first, then the codec
// base, whose virtual operations it overrides; slots 38 and 40 its own.
class CTestCodec : public CCodecSetterFace<CTestCodec>, public CRVIBPCodec {
 public:
  // Registry entries are found by object ID and property key together. The fixture registers its
  // entries under this same ID.
  CTestCodec() { SetObjectID(MPEG2IBPComponentID); }

  KOM_DELEGATE_TO_CONTROLLING()

  u32 SetValue(const GUID& key, u32 value) override {  // 38
    // This slot does not use the registry. It hands the codec's own state to the module's
    // function, which decides by key, operation and engine, and which may change the thread count.
    return SetCodecThreadCount(key, value, operation, implementor, threadCount);
  }
  u32 SetValue(const GUID& key, u16 value) override {  // 40
    // Handled like slot 38, but no engine is passed, so this setter cannot reach one.
    return SetCodecUInt16A(key, value, operation, uint16A);
  }

// The interface has one getter for each property type. The macro writes a refusing override for
// each, so that the class can be instantiated without touching what is tested.
#define GETTER(T) \
  u32 GetValue(const GUID&, T*) override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  KOM_ENUM_PROPERTY_TYPES(GETTER)
  GETTER(void*)
#define NUMERIC_GETTER(T, NAME) GETTER(T)
  KOM_NUMERIC_PROPERTY_TYPES(NUMERIC_GETTER)
#undef NUMERIC_GETTER
#undef GETTER
  u32 GetValue(const GUID&, char*, u32*) override { return RVCODEC_ERROR_NOT_SUPPORTED; }

  // Operations that the interface demands but these tests never call. Their places in the virtual
  // table are checked further down.
  u32 SetInputOutputDataFormats(IDataFormat*, IDataFormat*) override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 DecodeFrame(IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*,
                  IBufferDescriptor*, u32) override {
    return RVCODEC_ERROR_NOT_SUPPORTED;
  }
  u32 UnsupportedSlot86() override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 GetDataFormat(IDataFormat**) override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 UnsupportedSlot88() override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 UnsupportedSlot89() override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 ProcessStream(IBufferDescriptor*, IBufferDescriptor*) override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 Preset(IRVUnknown*, IDataFormat*) override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 FlushBuffers(u32) override { return RVCODEC_ERROR_NOT_SUPPORTED; }

  // Hooks of the codec base, present because the class could not be instantiated without them.
  RVResult TranslateDecodeParameters(IDataFormat*, IDataFormat*) override { return 3; }
  RVResult TranslateEncodeParameters(IDataFormat*, IDataFormat*) override { return 3; }
  RVResult ConfigureCodec() override { return 3; }
  RVResult GetCapabilities(CodecCapabilities_t*) override { return 3; }
  RVResult DecodeFrameInternal(IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*,
                               IBufferDescriptor*, IBufferDescriptor*, u32) override {
    return 3;
  }
  RVResult DecodeStream(IBufferDescriptor*, IBufferDescriptor*) override { return 3; }
  RVResult PresetInternal(IRVUnknown*, IDataFormat*) override { return 3; }
  RVResult FlushBuffersInternal(u32) override { return 3; }
  RVResult FlushBuffersInternal() override { return 3; }
  RVResult EncodeFrame(IBufferDescriptor*, IBufferDescriptor*) override { return 3; }
  u32 GetUncompressedFrameSize(const CompInfo_t*) override { return 0; }
  RVResult GetMaxCompressedFrameSize(const CompInfo_t*, IDataFormat*, u32*) override { return 3; }

  // Sets the state directly, so a test can try operations such as 0 or 7 without going through a
  // configuration. 1 is encode and 2 is decode.
  void SetOperation(u32 op) { operation = CodecOperation_t{op}; }

  IVeskIBPCodecInterface* implementor = nullptr;  // not owned here
  u32 threadCount = kCodecInitialThreadCount;
  u16 uint16A = kCodecUInt16AValue;
  // Memory that the registered entries point into. The alignment, with the field placed at byte 8,
  // suits values of up to 8 bytes, and the remaining bytes show a store that went astray.
  alignas(8) u8 fields[64];
};

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte
// offset of its entry in the virtual table.
template <class M>
std::size_t Slot(M member) {
  // A member function pointer cannot be cast to an integer, so its bytes are copied into this
  // pair. The adjustment is not used for the slot number.
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  // Guards the copy below: were the sizes different, the first word could not be trusted to hold
  // the table offset.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  // Takes off the 1 that marks a virtual function and divides by the size of an entry. With 8-byte
  // pointers slot 32 lies at offset 256, is stored as 257, and gives 256 / 8 = 32.
  return (raw.ptr - 1) / sizeof(void*);
}

// Calls entry `slot` of the face's virtual table as the host does.
template <class... Args>
u32 CallSlot(ICodec* face, std::size_t slot, Args... args) {
  using Fn = u32 (*)(ICodec*, Args...);
  // The first word of the object holds the address of its table. The pointer must therefore be the
  // ICodec face itself and not some other base of the codec.
  void** vtable = *reinterpret_cast<void***>(face);
  // The face goes in as an ordinary first argument, which is where a member function expects its
  // object under this ABI.
  return reinterpret_cast<Fn>(vtable[slot])(face, args...);
}
template <class T>
u32 CallSetter(ICodec* face, std::size_t slot, const GUID& key, T value) {
  // The argument types are spelled out because deduction would pass the key by value, while the
  // setter takes it by reference. T also fixes the width, so a literal 4 can be sent as an i16.
  return CallSlot<const GUID&, T>(face, slot, key, value);
}
u32 CallTextSetter(ICodec* face, const GUID& key, const char* text, u32 size) {
  // The text setter has its own signature, with a size after the pointer, and so does not fit the
  // one-value helper.
  return CallSlot<const GUID&, const char*, u32>(face, 32, key, text, size);
}

constexpr GUID kKey = MakeGuid("{A11CE000-3333-4C4C-AAAA-000000000001}");
// Differs from the first key in its last byte, so a lookup has to compare the whole GUID to tell
// the two apart.
constexpr GUID kNeighbourKey = MakeGuid("{A11CE000-3333-4C4C-AAAA-000000000002}");
// None of the integer, pointer or floating sample values contains this byte, so each byte they
// store can be seen.
constexpr u8 kCanary = 0xA5;
// Leaves 8 marker bytes in front of the field, so a store that lands too early is noticed.
constexpr std::size_t kFieldAt = 8;

// A codec whose field memory is filled with markers, with helpers to register entries that point
// into it. Entries go into a registry shared by the tests, so the fixture remembers its keys and
// takes them out again.
struct CodecSetterSlotsTest : ::testing::Test {
  void SetUp() override { std::memset(codec.fields, kCanary, sizeof codec.fields); }
  void TearDown() override {
    // An entry left behind would break the test that expects an empty registry.
    for (const PropertyKey& k : added) PropertyRegistry::RemoveEntryForTesting(k);
  }
  void Register(const GUID& key, std::string_view typeName) {
    // The offset is counted from the CRVUnknown part of the codec and not from the start of the
    // object. With several bases the two addresses can differ, and a wrong base would move the
    // store.
    const auto offset = static_cast<u64>(reinterpret_cast<u8*>(&codec.fields[kFieldAt]) -
                                         reinterpret_cast<u8*>(static_cast<CRVUnknown*>(&codec)));
    const PropertyKey k{MPEG2IBPComponentID, key};
    PropertyRegistry::AddEntryForTesting(k, PropertyEntry{std::string(typeName), offset, 0});
    added.push_back(k);
  }
  bool Untouched() const {
    for (u8 byte : codec.fields)
      if (byte != kCanary) return false;
    return true;
  }
  // The conversion to the base picks the ICodec part of the object, whose table the slot calls
  // read.
  ICodec* Face() { return &codec; }

  CTestCodec codec;
  std::vector<PropertyKey> added;
};

// The setter slots' value types, in slot order; 32 (text), 38 and 40 apart.
// clang-format off
#define REGISTRY_SETTER_SLOTS(X)                                                                    \
  X(AudioChannelType_t, 3) X(DF_SampleType_t, 4) X(AudioCompressionType_t, 5)                       \
  X(AudioCompressionFamily_t, 6) X(AudioChannelMode_t, 7) X(MediaStreamType_t, 8)                   \
  X(BD_BufferStatus_t, 9) X(DF_BitRateType_t, 10) X(DF_Profile_t, 11) X(DF_Level_t, 12)             \
  X(void*, 13) X(CodecOperation_t, 14) X(DF_FrameLayout_t, 15) X(DF_BufferLineOrientation_t, 16)    \
  X(DF_ColorSiting_t, 17) X(DF_AspectRatio_t, 18) X(DF_ComponentRangeType_t, 19)                    \
  X(DF_CompressionFactorLabelType_t, 20) X(DF_CompressionFamilyEnum_t, 21)                          \
  X(DF_CompressedFrameType_t, 22) X(DF_CompressionType_t, 23) X(DF_RasterGeometryType_t, 24)        \
  X(DF_BufferFieldOrder_t, 25) X(DF_ComponentType_t, 26) X(DF_SignalStandard_t, 27)                 \
  X(DF_Resolution_t, 28) X(DF_ChromaSubSampling_t, 29) X(DF_ColorComponentOrder_t, 30)              \
  X(DF_ColorSpace_t, 31) X(_komBool, 33) X(f64, 34) X(i64, 35) X(u64, 36) X(i32, 37) X(i16, 39)     \
  X(i8, 41) X(u8, 42) X(IDataFormatType_t, 93)
// clang-format on

template <class T>
T Sample() {
  if constexpr (std::is_pointer_v<T>) {
    // Never dereferenced. Its eight bytes all differ, so a shortened or reordered store would
    // show.
    return reinterpret_cast<T>(0x0123456789ABCDEFull);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Has no short binary form, so the bytes of the double are all nonzero and a partial store is
    // visible.
    return 1.0 / 3.0;
  } else {
    // Narrower types keep the low bytes: an i32 becomes 0xC5B6A798, an i16 0xA798 and a u8 0x98. A
    // store of the wrong width then gives a different pattern.
    return static_cast<T>(0xF1E2D3C4C5B6A798ull);
  }
}

TEST_F(CodecSetterSlotsTest, DeclaredSlotsStandInTheirPlaces) {
// SetValue is overloaded, so the cast to an exact signature selects the setter whose place is to
// be measured.
#define CHECK(T, N)                                                                  \
  EXPECT_EQ(Slot(static_cast<u32 (CCodecSetterFace<CTestCodec>::*)(const GUID&, T)>( \
                &CCodecSetterFace<CTestCodec>::SetValue)),                           \
            std::size_t{N})                                                          \
      << #T;
  REGISTRY_SETTER_SLOTS(CHECK)
  CHECK(u32, 38)
  CHECK(u16, 40)
#undef CHECK
  EXPECT_EQ(Slot(static_cast<u32 (ICodec::*)(const GUID&, const char*, u32)>(&ICodec::SetValue)), 32u);
  // The operations take 84 to 92. The setter for IDataFormatType_t stands after them, at 93, apart
  // from the other setters.
  EXPECT_EQ(Slot(&ICodec::SetInputOutputDataFormats), 84u);
  EXPECT_EQ(Slot(&ICodec::DecodeFrame), 85u);
  EXPECT_EQ(Slot(&ICodec::UnsupportedSlot86), 86u);
  EXPECT_EQ(Slot(&ICodec::GetDataFormat), 87u);
  EXPECT_EQ(Slot(&ICodec::UnsupportedSlot88), 88u);
  EXPECT_EQ(Slot(&ICodec::UnsupportedSlot89), 89u);
  EXPECT_EQ(Slot(&ICodec::ProcessStream), 90u);
  EXPECT_EQ(Slot(&ICodec::Preset), 91u);
  EXPECT_EQ(Slot(&ICodec::FlushBuffers), 92u);
}

// Each registry-backed slot, called by number, reaches the accessor of its own
// value type: it stores into an entry of that type at the type's width, and
// refuses an entry of the neighbouring slot's type.
TEST_F(CodecSetterSlotsTest, EachSlotNumberReachesItsTypesAccessor) {
  struct Row {
    const char* type;
    std::size_t slot;
    std::string_view typeName;
    std::size_t width;
    // A plain function pointer, so rows for different value types fit in one array. The lambda
    // without captures converts to it.
    u32 (*call)(ICodec*, std::size_t, const GUID&);
    // The sample's own bytes, with zeros above its width. The comparison below looks at no more
    // than the width.
    u64 expected;
  };
// Turns one slot of the list into a row. The type name and width come from the type itself, so a
// new slot needs an entry in the list and nothing else here but the count below.
#define ROW(T, N)                                                                               \
  {#T,                                                                                          \
   N,                                                                                           \
   PropertyTypeNameOf<T>,                                                                       \
   sizeof(T),                                                                                   \
   [](ICodec* f, std::size_t s, const GUID& k) { return CallSetter<T>(f, s, k, Sample<T>()); }, \
   [] {                                                                                         \
     u64 raw = 0;                                                                               \
     const T v = Sample<T>();                                                                   \
     std::memcpy(&raw, &v, sizeof v);                                                           \
     return raw;                                                                                \
   }()},
  const Row rows[] = {REGISTRY_SETTER_SLOTS(ROW)};
#undef ROW
  // Catches a slot lost from the list: 3 to 31 are 29 slots, and 33 to 37, 39, 41, 42 and 93 bring
  // them to 38.
  ASSERT_EQ(std::size(rows), 38u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.type) + " slot " + std::to_string(row.slot));
    // Called by hand to restore the markers, since the framework does so once for a test and not
    // for each row.
    SetUp();
    Register(kKey, row.typeName);
    // A numeric slot accepts a narrower neighbour's entry, so take the
    // slot's type's entry at a name no setter accepts for it.
    const Row& neighbour = rows[(i + 1) % std::size(rows)];
    // For example i32 is followed by the narrower i16, whose entry an i32 setter would accept. In
    // such a case the entry is named signed char instead, so that a refusal can be expected.
    Register(kNeighbourKey, neighbour.width < row.width ? "signed char" : neighbour.typeName);
    // The refusal is tried first, while the memory still holds nothing but markers. After a
    // successful store the check for untouched memory would fail.
    EXPECT_EQ(row.call(Face(), row.slot, kNeighbourKey), RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(row.call(Face(), row.slot, kKey), RVCODEC_SUCCESSFUL);
    for (std::size_t b = 0; b < sizeof codec.fields; ++b) {
      const bool inField = b >= kFieldAt && b < kFieldAt + row.width;
      // Takes the expected byte from the value, lowest byte first. For an i16 of 0xA798, byte 8
      // must be 0x98, byte 9 must be 0xA7, and the others must still be markers.
      const u8 want = inField ? static_cast<u8>(row.expected >> (8 * (b - kFieldAt))) : kCanary;
      ASSERT_EQ(codec.fields[b], want) << "byte " << b;
    }
    // Removes this row's two entries, because the next row registers the same keys with other
    // types.
    TearDown();
    // Forgets the removed keys, so that the final TearDown does not remove them a second time.
    added.clear();
  }
}

TEST_F(CodecSetterSlotsTest, TextSlotReachesTheTextSetter) {
  Register(kKey, PropertyTypeNameOf<char*>);
  // The size includes the ending zero: with 4, three characters of the text are kept and the
  // fourth byte ends the string.
  EXPECT_EQ(CallTextSetter(Face(), kKey, "abcdef", 4), RVCODEC_SUCCESSFUL);
  EXPECT_STREQ(reinterpret_cast<const char*>(&codec.fields[kFieldAt]), "abc");
  // The text is short enough, but the stated size is not. The setter judges the size it is given
  // and not the length of the text.
  EXPECT_EQ(CallTextSetter(Face(), kKey, "abc", 300), RVCODEC_ERROR_STRING_TOO_LONG);
}

// With the registry empty, every registry-backed slot answers 42 for any key,
// the codec's own two keys included, before looking at anything else.
TEST_F(CodecSetterSlotsTest, RegistryBackedSlotsAnswerNotFoundForEveryKey) {
  // Mixes a made-up key with keys the module really uses, so no key gets special treatment in
  // these slots.
  for (const GUID& key : {kKey, PropKey_ThreadCount, PropKey_UInt16A, PropKey_MaxThreadCount}) {
#define CALL(T, N) EXPECT_EQ(CallSetter<T>(Face(), N, key, Sample<T>()), RVCODEC_ERROR_PROPERTY_NOT_FOUND) << #T;
    REGISTRY_SETTER_SLOTS(CALL)
#undef CALL
    for (u32 size : {0u, 256u, 300u})
      for (const char* text : {static_cast<const char*>(nullptr), "x"})
        EXPECT_EQ(CallTextSetter(Face(), key, text, size), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  }
  // Gives the codec all that a thread count needs in order to succeed, decode and an engine, so
  // the refusals that follow can come only from the slot number.
  codec.SetOperation(2);
  FakeImplementor engine;
  codec.implementor = &engine;
  // Only slot 38 knows the thread-count key.
  EXPECT_EQ(CallSetter<i32>(Face(), 37, PropKey_ThreadCount, 4), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ(CallSetter<i16>(Face(), 39, PropKey_ThreadCount, 4), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  // Neither of the two narrower calls was passed on to the engine.
  EXPECT_TRUE(engine.threadCounts.empty());
  EXPECT_TRUE(Untouched());
}

GUID LastByteChanged(GUID g) {
  // Works on a copy, so the real key stays intact. One changed bit is enough to make it a
  // different key.
  g.Data4[7] ^= 1;
  return g;
}

TEST_F(CodecSetterSlotsTest, ThreadCountSlotFollowsTheOperation) {
  // One call to slot 38: the state before it, the key and value sent, the answer of the engine,
  // and what must have changed afterwards.
  struct Row {
    const char* what;
    u32 operation;
    bool withEngine;
    GUID key;
    u32 value;
    i32 engineResult;
    RVResult expected;
    // The full list of counts the engine must have received. An empty list means that the setter
    // refused, or finished, without it.
    std::vector<u32> reachesEngine;
    u32 threadCountAfter;  // from 7
  };
  // In decode a count from 0 to 16 goes to the engine unchanged, and the codec's own count stays
  // at 7. In encode the engine is not asked, and the codec's count becomes 1 even when 8 was
  // requested.
  const std::vector<Row> rows = {
      {"not configured", 0, true, PropKey_ThreadCount, 4, 0, RVCODEC_ERROR_INVALID_OPERATION, {}, 7},
      {"unknown operation", 3, true, PropKey_ThreadCount, 4, 0, RVCODEC_ERROR_INVALID_OPERATION, {}, 7},
      {"encode keeps one thread", 1, true, PropKey_ThreadCount, 8, 0, RVCODEC_SUCCESSFUL, {}, 1},
      {"decode", 2, true, PropKey_ThreadCount, 4, 0, RVCODEC_SUCCESSFUL, {4}, 7},
      {"decode, zero passed on", 2, true, PropKey_ThreadCount, 0, 0, RVCODEC_SUCCESSFUL, {0}, 7},
      {"decode, the maximum", 2, true, PropKey_ThreadCount, 16, 0, RVCODEC_SUCCESSFUL, {16}, 7},
      // A count the dispatch cannot wait on is the engine's threading error.
      {"decode, 17", 2, true, PropKey_ThreadCount, 17, 0, RVCODEC_ERROR_DECODER, {}, 7},
      {"decode, 2^32-1", 2, true, PropKey_ThreadCount, 0xFFFFFFFFu, 0, RVCODEC_ERROR_DECODER, {}, 7},
      // A failed rebuild is reported, translated like every engine result.
      {"decode, rebuild fails",
       2,
       true,
       PropKey_ThreadCount,
       4,
       MPEG2IBPCODEC_ERROR_THREADING_INIT,
       RVCODEC_ERROR_DECODER,
       {4},
       7},
      {"decode, rebuild out of memory",
       2,
       true,
       PropKey_ThreadCount,
       4,
       MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION,
       RVCODEC_ERROR_OUT_OF_MEMORY,
       {4},
       7},
      {"decode, code without a pair", 2, true, PropKey_ThreadCount, 4, -44, RVCODEC_ERROR_DECODER, {4}, 7},
      // The operation is decode but configuration failed before the engine existed.
      {"decode, no engine", 2, false, PropKey_ThreadCount, 4, 0, RVCODEC_ERROR_INVALID_OPERATION, {}, 7},
      // The key decides before the operation.
      {"maximum key, op 0", 0, true, PropKey_MaxThreadCount, 4, 0, RVCODEC_ERROR_PROPERTY_NOT_FOUND, {}, 7},
      {"maximum key, op 1", 1, true, PropKey_MaxThreadCount, 4, 0, RVCODEC_ERROR_PROPERTY_NOT_FOUND, {}, 7},
      {"maximum key, op 2", 2, true, PropKey_MaxThreadCount, 4, 0, RVCODEC_ERROR_PROPERTY_NOT_FOUND, {}, 7},
      {"last byte differs",
       2,
       true,
       LastByteChanged(PropKey_ThreadCount),
       4,
       0,
       RVCODEC_ERROR_PROPERTY_NOT_FOUND,
       {},
       7},
      {"the 16-bit key", 2, true, PropKey_UInt16A, 4, 0, RVCODEC_ERROR_PROPERTY_NOT_FOUND, {}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new engine for each row, so the recorded counts belong to this call alone.
    FakeImplementor engine;
    engine.setThreadsResult = row.engineResult;
    codec.SetOperation(row.operation);
    codec.implementor = row.withEngine ? &engine : nullptr;
    // Matches neither the 1 that encode stores nor a value sent by a row, so an unexpected write
    // cannot go unnoticed.
    codec.threadCount = 7;
    // Belongs to slot 40. The marker shows that slot 38 does not disturb it.
    codec.uint16A = 0x1234;
    EXPECT_EQ(CallSetter<u32>(Face(), 38, row.key, row.value), row.expected);
    EXPECT_EQ(engine.threadCounts, row.reachesEngine);
    EXPECT_EQ(engine.otherCalls, 0u);
    EXPECT_EQ(codec.threadCount, row.threadCountAfter);
    EXPECT_EQ(codec.uint16A, 0x1234);
  }
  // The engine it pointed to lived inside the loop and is gone, so the codec must not keep its
  // address.
  codec.implementor = nullptr;
}

TEST_F(CodecSetterSlotsTest, UInt16ASlotKeepsItsOneValue) {
  struct Row {
    const char* what;
    u32 operation;
    GUID key;
    u16 value;
    RVResult expected;
    // An accepted call stores 0x7FFF whatever was sent, and a refused one leaves the 0 set before
    // the call.
    u16 after;  // from 0
  };
  // The sent values 5 and 0xFFFF both end as 0x7FFF with a success code, so a caller cannot tell
  // from the result that its value was not used.
  const Row rows[] = {
      {"not configured", 0, PropKey_UInt16A, 5, RVCODEC_ERROR_INVALID_OPERATION, 0},
      {"unknown operation", 7, PropKey_UInt16A, 5, RVCODEC_ERROR_INVALID_OPERATION, 0},
      {"encode", 1, PropKey_UInt16A, 5, RVCODEC_SUCCESSFUL, 0x7FFF},
      {"decode", 2, PropKey_UInt16A, 5, RVCODEC_SUCCESSFUL, 0x7FFF},
      {"decode, 0xFFFF", 2, PropKey_UInt16A, 0xFFFF, RVCODEC_SUCCESSFUL, 0x7FFF},
      {"the other 16-bit key", 2, PropKey_UInt16B, 5, RVCODEC_ERROR_PROPERTY_NOT_FOUND, 0},
      {"the other 16-bit key, op 0", 0, PropKey_UInt16B, 5, RVCODEC_ERROR_PROPERTY_NOT_FOUND, 0},
      {"thread-count key", 1, PropKey_ThreadCount, 5, RVCODEC_ERROR_PROPERTY_NOT_FOUND, 0},
      {"last byte differs", 2, LastByteChanged(PropKey_UInt16A), 5, RVCODEC_ERROR_PROPERTY_NOT_FOUND, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeImplementor engine;
    codec.SetOperation(row.operation);
    // Supplied although this setter is not given it, so that the checks below can show it was left
    // alone.
    codec.implementor = &engine;
    // Starts from 0 and not from the codec's usual initial value, so that a store can be told from
    // no store.
    codec.uint16A = 0;
    codec.threadCount = 7;
    EXPECT_EQ(CallSetter<u16>(Face(), 40, row.key, row.value), row.expected);
    EXPECT_EQ(codec.uint16A, row.after);
    EXPECT_EQ(codec.threadCount, 7u);
    EXPECT_TRUE(engine.threadCounts.empty());
    EXPECT_EQ(engine.otherCalls, 0u);
  }
  // As in the test above, the last engine no longer exists once the loop ends.
  codec.implementor = nullptr;
}

TEST(CodecSetterTranslation, EngineResultsUseTheCodeTable) {
  EXPECT_EQ(TranslateEngineResult(0), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(TranslateEngineResult(MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION), RVCODEC_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(TranslateEngineResult(MPEG2IBPCODEC_ERROR_THREADING_INIT), RVCODEC_ERROR_DECODER);
  // Codes without an entry in the table, including the positive 1, become the general decoder
  // error, so an unknown engine result is not mistaken for success.
  for (i32 unpaired : {-44, -45, -46, -1000, 1}) EXPECT_EQ(TranslateEngineResult(unpaired), RVCODEC_ERROR_DECODER);
}

}  // namespace
