/*
 * Checks how CRVUnknown reads and writes its members through PropertyRegistry, and which numeric
 * types may be stored in which. A registry entry ties an object id and a property key to a type
 * name, a byte offset and a lockable mark; GetValue and SetValue find the entry and then work on
 * the object's memory. The registry outlives a single test, so tests register what they need and
 * the fixture clears it afterwards. The numeric compatibility tests work on type names alone and
 * need no object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/Guids.h"
#include "framework/RVUnknown.h"

namespace {

constexpr GUID kObjectID = MakeGuid("{6B0EDFE8-C897-4F15-AC52-5ACCD596569C}");
constexpr GUID kOtherObjectID = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr GUID kKey = MakeGuid("{0A0B0C0D-0E0F-1011-1213-141516171819}");

class CPropertyObject : public CRVUnknown {
 public:
  CPropertyObject() {
    SetObjectID(kObjectID);
    // Gives 0x11, 0x22 and so on up to 0xFF, then 0x10, all different, so a copy from a wrong
    // offset shows. The filler 0xAA of the tests occurs at index 9, behind the widest type read.
    for (int i = 0; i < 16; ++i) field[i] = static_cast<u8>(0x11 * (i + 1));
    std::memset(text, 0, sizeof text);
  }
  // Offsets count from the CRVUnknown part of the object, because the accessors that apply them
  // belong to that base class.
  u64 OffsetOf(const void* member) const {
    return static_cast<u64>(static_cast<const u8*>(member) -
                            reinterpret_cast<const u8*>(static_cast<const CRVUnknown*>(this)));
  }
  // Eight-byte types are read from here, so the start must be aligned for them.
  alignas(8) u8 field[16];
  char text[kPropertyStringCapacity];
};

struct RegistryTest : ::testing::Test {
  // Entries left behind would be found by the next test and would break the one that expects an
  // empty registry.
  void TearDown() override { PropertyRegistry::ClearForTesting(); }
  void Register(std::string_view type, const void* member, u8 lockable = 0, const GUID& objectID = kObjectID,
                const GUID& key = kKey) {
    PropertyRegistry::AddEntryForTesting({objectID, key}, {std::string(type), object.OffsetOf(member), lockable});
  }
  CPropertyObject object;
};

// Every getter of the codec interface that the registry answers.
// clang-format off
#define GETTER_TYPES(X)                                                                         \
  X(AudioChannelType_t) X(DF_SampleType_t) X(IDataFormatType_t) X(AudioCompressionType_t)      \
  X(AudioCompressionFamily_t) X(AudioChannelMode_t) X(MediaStreamType_t) X(BD_BufferStatus_t)  \
  X(DF_BitRateType_t) X(DF_Profile_t) X(DF_Level_t) X(void*) X(CodecOperation_t)              \
  X(DF_FrameLayout_t) X(DF_BufferLineOrientation_t) X(DF_ColorSiting_t) X(DF_AspectRatio_t)    \
  X(DF_ComponentRangeType_t) X(DF_CompressionFactorLabelType_t) X(DF_CompressionFamilyEnum_t)  \
  X(DF_CompressedFrameType_t) X(DF_CompressionType_t) X(DF_RasterGeometryType_t)               \
  X(DF_BufferFieldOrder_t) X(DF_ComponentType_t) X(DF_SignalStandard_t) X(DF_Resolution_t)     \
  X(DF_ChromaSubSampling_t) X(DF_ColorComponentOrder_t) X(DF_ColorSpace_t) X(_komBool) X(f64)  \
  X(i64) X(u64) X(i32) X(i16) X(i8) X(u8)
// clang-format on

template <class T>
void ExpectEmptyRegistryAnswer(const CPropertyObject& object, const char* name) {
  u8 out[16];
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(object.GetValue(kKey, reinterpret_cast<T*>(out)), RVCODEC_ERROR_PROPERTY_NOT_FOUND) << name;
  // The null check comes before the lookup: the key is absent, yet the answer is about the
  // parameter. The string getter does it the other way round.
  EXPECT_EQ(object.GetValue(kKey, static_cast<T*>(nullptr)), RVCODEC_ERROR_INVALID_PARAMETER) << name;
  for (u8 b : out) EXPECT_EQ(b, 0xAA) << name;
}

TEST_F(RegistryTest, EmptyRegistryAnswersNotFoundAndNullOutFirst) {
  ASSERT_EQ(PropertyRegistry::SizeForTesting(), 0u);
#define CHECK_EMPTY(T) ExpectEmptyRegistryAnswer<T>(object, #T);
  GETTER_TYPES(CHECK_EMPTY)
#undef CHECK_EMPTY
  // Keys the codec answers itself are not in the registry either.
  i32 value = 7;
  EXPECT_EQ(object.GetValue(PropKey_MaxThreadCount, &value), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ(value, 7);
}

template <class T>
void ExpectExactWidthCopy(RegistryTest& t, const char* name) {
  t.Register(PropertyTypeNameOf<T>, t.object.field);
  u8 out[16];
  std::memset(out, 0xAA, sizeof out);
  ASSERT_EQ(t.object.GetValue(kKey, reinterpret_cast<T*>(out)), RVCODEC_SUCCESSFUL) << name;
  // For a two-byte type, bytes 0 and 1 come from field and bytes 2 to 15 keep the filler, so a
  // copy that is too short or too long fails.
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(out[i], i < sizeof(T) ? t.object.field[i] : 0xAA) << name << " byte " << i;
  PropertyRegistry::ClearForTesting();
}

TEST_F(RegistryTest, GetterCopiesExactlyTheWidthOfItsType) {
#define CHECK_WIDTH(T) ExpectExactWidthCopy<T>(*this, #T);
  GETTER_TYPES(CHECK_WIDTH)
#undef CHECK_WIDTH
  EXPECT_EQ(sizeof(f64) + sizeof(i64) + sizeof(u64) + sizeof(void*), 32u);
  EXPECT_EQ(sizeof(i16) + sizeof(i8) + sizeof(u8) + sizeof(i32) + sizeof(DF_ColorSpace_t), 12u);
}

TEST_F(RegistryTest, GetterAcceptsOnlyTheRegisteredType) {
  struct Row {
    std::string_view registered;
    const char* asked;
    // Each lambda passes a pointer to the type it asks for and so picks the matching GetValue
    // overload; the value read is not looked at.
    u32 (*get)(const CPropertyObject&);
    RVResult expected;
  };
  // Names must match exactly: no widening from long to __int64, no narrowing to short, and a
  // trailing space or a capital letter is already a mismatch, code 43.
  const Row rows[] = {
      {"long", "long",
       [](const CPropertyObject& o) {
         i32 v;
         return o.GetValue(kKey, &v);
       },
       0},
      {"long", "short",
       [](const CPropertyObject& o) {
         i16 v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"long", "double",
       [](const CPropertyObject& o) {
         f64 v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"long", "__int64",
       [](const CPropertyObject& o) {
         i64 v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"__int64", "unsigned __int64",
       [](const CPropertyObject& o) {
         u64 v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"DF_ColorSpace_t", "DF_ChromaSubSampling_t",
       [](const CPropertyObject& o) {
         DF_ChromaSubSampling_t v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"DF_Profile_t", "DF_Level_t",
       [](const CPropertyObject& o) {
         DF_Level_t v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"long ", "long",
       [](const CPropertyObject& o) {
         i32 v;
         return o.GetValue(kKey, &v);
       },
       43},
      {"Long", "long",
       [](const CPropertyObject& o) {
         i32 v;
         return o.GetValue(kKey, &v);
       },
       43},
  };
  for (const Row& r : rows) {
    // The new entry has to replace the previous one under the same key: if the first "long"
    // stayed, the rows for "long " and "Long" would return 0.
    Register(r.registered, object.field);
    EXPECT_EQ(r.get(object), r.expected) << r.registered << " / " << r.asked;
  }
}

TEST_F(RegistryTest, KeyIsObjectAndProperty) {
  Register("long", object.field, 0, kOtherObjectID);
  i32 value = 3;
  EXPECT_EQ(object.GetValue(kKey, &value), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ(value, 3);
  // The object id now fits but the property does not; both parts of the key have to match.
  Register("long", object.field, 0, kObjectID, PropKey_VCID);
  EXPECT_EQ(object.GetValue(kKey, &value), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ(object.GetValue(PropKey_VCID, &value), RVCODEC_SUCCESSFUL);
}

TEST_F(RegistryTest, ReadsIgnoreTheLock) {
  Register("long", object.field, 1);
  object.Lock();
  i32 value = 0;
  EXPECT_EQ(object.GetValue(kKey, &value), RVCODEC_SUCCESSFUL);
  i32 expected;
  // Copying the bytes gives the expected value in the machine's own byte order.
  std::memcpy(&expected, object.field, 4);
  EXPECT_EQ(value, expected);
}

TEST_F(RegistryTest, KeysOrderObjectFirstThenProperty) {
  const PropertyKey a{kObjectID, MakeGuid("{FFFFFFFF-0000-0000-0000-000000000000}")};
  const PropertyKey b{kOtherObjectID, MakeGuid("{00000000-0000-0000-0000-000000000001}")};
  EXPECT_TRUE(b < a);  // 0x11111111 < 0x6B0EDFE8 decides before the property
  // Differs from a only in the last byte, so the comparison has to run through the whole GUID.
  const PropertyKey c{kObjectID, MakeGuid("{FFFFFFFF-0000-0000-0000-000000000001}")};
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a == (PropertyKey{kObjectID, a.property}));
}

TEST(NumericCompatibility, WholeTable) {
  // Rows: stored type; columns: value type, in this order.
  const char* names[] = {"signed char", "unsigned char",    "short", "unsigned short", "long", "unsigned long",
                         "__int64",     "unsigned __int64", "double"};
  // An integer type accepts itself and narrower integers of either sign, but not the other sign at
  // equal width: long takes unsigned short and refuses unsigned long. Double accepts all nine.
  const int accept[9][9] = {
      // sc uc sh us lo ul i6 u6 db
      {1, 0, 0, 0, 0, 0, 0, 0, 0},  // signed char
      {0, 1, 0, 0, 0, 0, 0, 0, 0},  // unsigned char
      {1, 1, 1, 0, 0, 0, 0, 0, 0},  // short
      {1, 1, 0, 1, 0, 0, 0, 0, 0},  // unsigned short
      {1, 1, 1, 1, 1, 0, 0, 0, 0},  // long
      {1, 1, 1, 1, 0, 1, 0, 0, 0},  // unsigned long
      {1, 1, 1, 1, 1, 1, 1, 0, 0},  // __int64
      {1, 1, 1, 1, 1, 1, 0, 1, 0},  // unsigned __int64
      {1, 1, 1, 1, 1, 1, 1, 1, 1},  // double
  };
  // Rows are stored types, but the function takes the value type first, hence names[v] before
  // names[s].
  for (int s = 0; s < 9; ++s)
    for (int v = 0; v < 9; ++v)
      EXPECT_EQ(IsNumericTypeCompatible(names[v], names[s]), accept[s][v] != 0)
          << "value " << names[v] << " into " << names[s];
}

TEST(NumericCompatibility, NonNumericAndNearMisses) {
  // A non-numeric name matches itself, but not even double takes it.
  EXPECT_TRUE(IsNumericTypeCompatible("DF_ColorSpace_t", "DF_ColorSpace_t"));
  EXPECT_FALSE(IsNumericTypeCompatible("signed char", "DF_ColorSpace_t"));
  EXPECT_FALSE(IsNumericTypeCompatible("DF_ColorSpace_t", "double"));
  EXPECT_FALSE(IsNumericTypeCompatible("_komBool", "long"));
  EXPECT_FALSE(IsNumericTypeCompatible("char*", "double"));
  EXPECT_FALSE(IsNumericTypeCompatible("Short", "long"));
  EXPECT_FALSE(IsNumericTypeCompatible("short ", "long"));
  EXPECT_FALSE(IsNumericTypeCompatible("short", "long "));
  // The type names the accessors use.
  EXPECT_TRUE(IsNumericTypeCompatible(PropertyTypeNameOf<i8>, PropertyTypeNameOf<u16>));
  EXPECT_TRUE(IsNumericTypeCompatible(PropertyTypeNameOf<i32>, PropertyTypeNameOf<f64>));
  EXPECT_TRUE(IsNumericTypeCompatible(PropertyTypeNameOf<u32>, PropertyTypeNameOf<i64>));
  EXPECT_FALSE(IsNumericTypeCompatible(PropertyTypeNameOf<u32>, PropertyTypeNameOf<i32>));
  EXPECT_FALSE(IsNumericTypeCompatible(PropertyTypeNameOf<f64>, PropertyTypeNameOf<i64>));
}

TEST_F(RegistryTest, StringSetterPrecedence) {
  const std::string longText(300, 'x');
  struct Row {
    const char* what;
    const char* entryType;  // null: no entry
    u8 lockable;
    bool locked;
    const char* value;
    u32 size;
    RVResult expected;
  };
  // The codes show the order of checks: no entry 42, locked 46, size above 256 44, size 0 45, null
  // value 1. A wrong entry type also gives 42, but only after the size check, so size 300 on a
  // "long" entry gives 44.
  const Row rows[] = {
      {"absent, size 0", nullptr, 0, false, "a", 0, 42},
      {"absent, size 300", nullptr, 0, false, "a", 300, 42},
      {"absent, null value", nullptr, 0, false, nullptr, 10, 42},
      {"locked before size", "char*", 1, true, nullptr, 300, 46},
      {"size 257", "char*", 0, false, "a", 257, 44},
      {"size 0", "char*", 0, false, "a", 0, 45},
      {"null value", "char*", 0, false, nullptr, 10, 1},
      {"size checks before type", "long", 0, false, "a", 300, 44},
      {"other type counts as absent", "long", 0, false, "a", 10, 42},
      {"lockable, unlocked", "char*", 1, false, "a", 10, 0},
      {"locked, not lockable", "char*", 0, true, "a", 10, 0},
  };
  for (const Row& r : rows) {
    // Without this, rows that want no entry would find the one from the row before. The lock is
    // set either way for the same reason.
    PropertyRegistry::ClearForTesting();
    if (r.entryType) Register(r.entryType, object.text, r.lockable);
    r.locked ? object.Lock() : object.Unlock();
    std::strcpy(object.text, "old");
    EXPECT_EQ(object.SetValue(kKey, r.value, r.size), r.expected) << r.what;
    // A refused call must leave the old text in place.
    if (r.expected != 0) {
      EXPECT_STREQ(object.text, "old") << r.what;
    }
  }
  object.Unlock();
}

TEST_F(RegistryTest, StringSetterCutsToSizeMinusOne) {
  Register("char*", object.text);
  const std::string longText(300, 'x');
  // The size counts the terminator: 256 is the largest accepted and stores 255 characters, 5 keeps
  // "abcd", and 1 has room for the terminator only.
  EXPECT_EQ(object.SetValue(kKey, longText.c_str(), 256), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(std::string(object.text), std::string(255, 'x'));
  EXPECT_EQ(object.SetValue(kKey, "abcdefgh", 5), RVCODEC_SUCCESSFUL);
  EXPECT_STREQ(object.text, "abcd");
  EXPECT_EQ(object.SetValue(kKey, "", 1), RVCODEC_SUCCESSFUL);
  EXPECT_STREQ(object.text, "");
  // 257 is refused outright, not cut, so the empty string from the step before stays.
  EXPECT_EQ(object.SetValue(kKey, longText.c_str(), 257), RVCODEC_ERROR_STRING_TOO_LONG);
  EXPECT_STREQ(object.text, "");
}

TEST_F(RegistryTest, StringGetter) {
  char buffer[32];
  u32 size = 10;
  // The lookup comes first here, so an absent key wins over the null buffer.
  EXPECT_EQ(object.GetValue(kKey, static_cast<char*>(nullptr), &size), RVCODEC_ERROR_PROPERTY_NOT_FOUND);

  Register("char*", object.text);
  std::strcpy(object.text, "twelve chars");
  EXPECT_EQ(object.GetValue(kKey, static_cast<char*>(nullptr), &size), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(object.GetValue(kKey, buffer, nullptr), RVCODEC_ERROR_INVALID_PARAMETER);

  struct Row {
    u32 size;
    RVResult expected;
    u32 sizeAfter;
  };
  // A string of exactly the buffer's size has no room for its terminator.
  const Row rows[] = {{10, 45, 10}, {12, 45, 12}, {0, 45, 0}, {13, 0, 12}, {20, 0, 12}};
  for (const Row& r : rows) {
    std::memset(buffer, '#', sizeof buffer);
    size = r.size;
    EXPECT_EQ(object.GetValue(kKey, buffer, &size), r.expected) << r.size;
    EXPECT_EQ(size, r.sizeAfter) << r.size;
    if (r.expected == 0) {
      EXPECT_STREQ(buffer, "twelve chars");
      EXPECT_EQ(buffer[13], '#');  // nothing past the terminator
    } else {
      EXPECT_EQ(buffer[0], '#') << r.size;
    }
  }

  object.Lock();  // the getter ignores the lock
  size = 20;
  EXPECT_EQ(object.GetValue(kKey, buffer, &size), RVCODEC_SUCCESSFUL);
  object.Unlock();

  PropertyRegistry::ClearForTesting();
  // An entry of another type counts as absent for strings, while the typed getters answer 43.
  Register("long", object.text);
  size = 20;
  EXPECT_EQ(object.GetValue(kKey, buffer, &size), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
}

}  // namespace
