// The exact-type and numeric property setters against entries registered
// through the registry's test hook.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Guids.h"
#include "framework/RVUnknown.h"
#include "framework/RVUnknownSetters.h"

namespace {

// Entries are found by the pair of object id and property key. Two values of each let a test
// change one half of the pair while the other stays the same.
constexpr GUID kObjectA = MakeGuid("{0F3C2B1A-1111-4A4A-8888-000000000001}");
constexpr GUID kObjectB = MakeGuid("{0F3C2B1A-1111-4A4A-8888-000000000002}");
constexpr GUID kKey = MakeGuid("{5E77E500-2222-4B4B-9999-0000000000AA}");
constexpr GUID kOtherKey = MakeGuid("{5E77E500-2222-4B4B-9999-0000000000AB}");

// A byte still holding this value counts as not written. A test value containing 0xA5 could
// therefore hide a missing store.
constexpr u8 kCanary = 0xA5;
// Leaves bytes 0 to 7 as canaries before the field and, for an eight-byte value, bytes 16 to 31
// after it. A multiple of 8 also keeps the field aligned for the widest types.
constexpr std::size_t kFieldAt = 8;  // the field's place inside bytes

class CSetterTestObject : public CRVUnknown {
 public:
  alignas(8) u8 bytes[32];
};

// Tests that loop over rows call SetUp and TearDown by hand for each row, so both must stand being
// repeated. TearDown leaves the list of added keys as it is; the loops clear it themselves.
struct SetterRegistryTest : ::testing::Test {
  void SetUp() override {
    // Both objects carry the same id, so one entry describes a field in each. A write that lands
    // in b after a call on a can then be noticed.
    for (CSetterTestObject* o : {&a, &b}) {
      o->SetObjectID(kObjectA);
      std::memset(o->bytes, kCanary, sizeof o->bytes);
    }
  }
  void TearDown() override {
    // The registry is reached through static functions and outlives the fixture, so an entry left
    // behind would be found by the next test. A key registered twice is also listed twice and
    // removed twice.
    for (const PropertyKey& k : added) PropertyRegistry::RemoveEntryForTesting(k);
  }
  // An entry for {objectID, key} describing a field at bytes[kFieldAt].
  void Register(std::string typeName, u8 lockable = 0, const GUID& objectID = kObjectA, const GUID& key = kKey) {
    // The offset counts from the CRVUnknown part of the object and not from bytes, because the
    // setters are members of CRVUnknown and start from that address. It is measured on a but holds
    // for b too, as both have the same layout.
    const auto offset = static_cast<u64>(reinterpret_cast<u8*>(&a.bytes[kFieldAt]) -
                                         reinterpret_cast<u8*>(static_cast<CRVUnknown*>(&a)));
    const PropertyKey k{objectID, key};
    PropertyRegistry::AddEntryForTesting(k, PropertyEntry{std::move(typeName), offset, lockable});
    added.push_back(k);
  }
  static bool Untouched(const CSetterTestObject& o) {
    for (u8 byte : o.bytes)
      if (byte != kCanary) return false;
    return true;
  }
  // The field holds exactly the width bytes of expected; all others are canaries.
  static ::testing::AssertionResult Holds(const CSetterTestObject& o, u64 expected, std::size_t width) {
    // All 32 bytes are checked, so a store that is too wide, too narrow or misplaced fails as well
    // as one with a wrong value.
    for (std::size_t i = 0; i < sizeof o.bytes; ++i) {
      const bool inField = i >= kFieldAt && i < kFieldAt + width;
      // The lowest byte is expected first. For 65534 with width 2, byte 8 must be 0xFE, byte 9
      // 0xFF, and byte 10 is a canary again. Widths up to 8 keep the shift at 56 or less.
      const u8 want = inField ? static_cast<u8>(expected >> (8 * (i - kFieldAt))) : kCanary;
      if (o.bytes[i] != want)
        return ::testing::AssertionFailure() << "byte " << i << " is " << int(o.bytes[i]) << ", want " << int(want);
    }
    return ::testing::AssertionSuccess();
  }

  CSetterTestObject a, b;
  std::vector<PropertyKey> added;
};

// ---- exact-type setter ----------------------------------------------------

TEST_F(SetterRegistryTest, EveryExactInstanceAnswersNotFoundOnTheEmptyRegistry) {
  a.Lock();  // the lookup comes first
  std::vector<RVResult> results;
// Expands to one call for each type in the list, so every instance of the setter is compiled,
// linked and run.
#define SET(T) results.push_back(a.SetValue(kKey, static_cast<T>(7)));
  KOM_ENUM_PROPERTY_TYPES(SET)
#undef SET
  results.push_back(a.SetValue(kKey, static_cast<void*>(&a)));
  // The type list gives 30 results and void* one more. The number is written out so that a change
  // to the list cannot pass unnoticed.
  ASSERT_EQ(results.size(), 31u);
  for (RVResult r : results) EXPECT_EQ(r, RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_TRUE(Untouched(a));
}

TEST_F(SetterRegistryTest, ExactSetterStoresExactlyTheValuesBytes) {
  struct Row {
    const char* name;
    std::size_t width;
    // Each row needs a SetValue call with another argument type. A lambda without captures
    // converts to this plain function pointer, which lets all of them share one table.
    RVResult (*set)(CRVUnknown&);
    u64 expected;
  };
// #T yields the spelling under which the entry is registered, so the setter's own name for the
// type must match it letter for letter. The four bytes of 0xF1E2D3C4 all differ, which makes a
// swapped or missing byte visible.
#define ROW(T) \
  {#T, sizeof(T), [](CRVUnknown& o) { return o.SetValue(kKey, static_cast<T>(0xF1E2D3C4u)); }, 0xF1E2D3C4u},
  const Row rows[] = {KOM_ENUM_PROPERTY_TYPES(ROW){
      "void*", 8, [](CRVUnknown& o) { return o.SetValue(kKey, reinterpret_cast<void*>(0x0123456789ABCDEFull)); },
      0x0123456789ABCDEFull}};
#undef ROW
  ASSERT_EQ(std::size(rows), 31u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Restores the canaries in both objects, since the row before has written to a.
    SetUp();
    Register(row.name);
    EXPECT_EQ(row.set(a), RVCODEC_SUCCESSFUL);
    EXPECT_TRUE(Holds(a, row.expected, row.width));
    EXPECT_TRUE(Untouched(b));  // same objectID, other object
    TearDown();
    // TearDown has already removed this row's key. Clearing the list keeps later teardowns,
    // including the one the test framework runs, from removing it again.
    added.clear();
  }
}

TEST_F(SetterRegistryTest, ExactSetterStoresUnnamedEnumValuesAndNullPointers) {
  Register("DF_ColorSpace_t");
  // No enumerator needs to exist for the value: the setter checks the type and stores the bits as
  // they are.
  EXPECT_EQ(a.SetValue(kKey, static_cast<DF_ColorSpace_t>(0xFFFFFFFFu)), RVCODEC_SUCCESSFUL);
  EXPECT_TRUE(Holds(a, 0xFFFFFFFFu, 4));
  std::memset(a.bytes, kCanary, sizeof a.bytes);
  Register("void*");  // replaces the entry
  // A null pointer is a value like any other, so all eight bytes of the field become zero.
  EXPECT_EQ(a.SetValue(kKey, static_cast<void*>(nullptr)), RVCODEC_SUCCESSFUL);
  EXPECT_TRUE(Holds(a, 0, 8));
}

// Results rank 42 before 46 before 43, for both setters.
TEST_F(SetterRegistryTest, RefusalsRankNotFoundThenLockedThenTypeMismatch) {
  struct Row {
    const char* what;
    bool registered;
    u8 lockable;
    bool locked;
    bool typeMatches;
    RVResult expected;
  };
  // Each refusal also carries the reasons that rank below it: the absent property is on a locked
  // object with the wrong type and still answers not found. The lock counts only for entries
  // marked lockable, which is why the last row stores its value on a locked object.
  const Row rows[] = {
      {"absent, locked", false, 1, true, false, RVCODEC_ERROR_PROPERTY_NOT_FOUND},
      {"lockable, locked, wrong type", true, 1, true, false, RVCODEC_ERROR_PROPERTY_LOCKED},
      {"lockable, locked, right type", true, 1, true, true, RVCODEC_ERROR_PROPERTY_LOCKED},
      {"lockable, unlocked, wrong type", true, 1, false, false, RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH},
      {"lockable, unlocked, right type", true, 1, false, true, RVCODEC_SUCCESSFUL},
      {"not lockable, locked, wrong type", true, 0, true, false, RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH},
      {"not lockable, locked, right type", true, 0, true, true, RVCODEC_SUCCESSFUL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (int numeric = 0; numeric < 2; ++numeric) {
      SetUp();
      // SetUp does not reset the lock, so it is set one way or the other on each pass. Otherwise
      // the state of the previous row would carry over.
      if (row.locked)
        a.Lock();
      else
        a.Unlock();
      // The numeric case's wrong type is an incompatible one: long into short.
      if (row.registered)
        Register(numeric ? (row.typeMatches ? "long" : "short") : (row.typeMatches ? "DF_Level_t" : "DF_Profile_t"),
                 row.lockable);
      const RVResult r = numeric ? a.SetNumericValue(kKey, i32{-2}) : a.SetValue(kKey, static_cast<DF_Level_t>(9));
      EXPECT_EQ(r, row.expected) << (numeric ? "numeric" : "exact");
      // The numeric case stores -2 as a 32-bit integer, which reads back as 0xFFFFFFFE; the exact
      // case stores 9. Both fill four bytes.
      if (r == RVCODEC_SUCCESSFUL)
        EXPECT_TRUE(Holds(a, numeric ? 0xFFFFFFFEu : 9u, 4));
      else
        EXPECT_TRUE(Untouched(a));
      TearDown();
      added.clear();
    }
  }
}

// The names differ from the right one by a trailing space, an extra letter, a missing end or the
// case of letters, and one is empty. A comparison by prefix, or one that trims or ignores case,
// would accept one of them.
TEST_F(SetterRegistryTest, ExactSetterComparesWholeTypeNames) {
  // Neighbouring 32-bit enums are still different types.
  for (const char* name : {"DF_Level_t", "DF_Profile_t ", "DF_Profile_tX", "DF_Profil", "df_profile_t", ""}) {
    SCOPED_TRACE(name);
    SetUp();
    Register(name);
    EXPECT_EQ(a.SetValue(kKey, static_cast<DF_Profile_t>(4)), RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH);
    EXPECT_TRUE(Untouched(a));
    TearDown();
    added.clear();
  }
}

TEST_F(SetterRegistryTest, KeysArePerObjectIdentity) {
  Register("_komBool", 0, kObjectB);  // the same property of another component
  EXPECT_EQ(a.SetValue(kKey, komTrue), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_EQ(a.SetNumericValue(kKey, u8{1}), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
  EXPECT_TRUE(Untouched(a));
  // The id the object carries at the time of the call decides. With the new id, b finds the entry
  // that was out of reach for a.
  b.SetObjectID(kObjectB);
  EXPECT_EQ(b.SetValue(kKey, komTrue), RVCODEC_SUCCESSFUL);
  EXPECT_TRUE(Holds(b, 1, 4));
  EXPECT_EQ(b.SetValue(kOtherKey, komTrue), RVCODEC_ERROR_PROPERTY_NOT_FOUND);
}

// ---- numeric setter ---------------------------------------------------------

template <class T>
u64 Bits(T value) {
  // Starting from zero leaves the bytes above a narrow value clear. There is no sign extension: an
  // i8 of -2 gives 0xFE and not a 64-bit -2.
  u64 raw = 0;
  std::memcpy(&raw, &value, sizeof value);
  return raw;
}

// An unknown name gives 0. Holds then expects canaries everywhere and fails after any store that
// changed a byte.
std::size_t WidthOf(std::string_view name) {
#define WIDTH(T, NAME) \
  if (name == NAME) return sizeof(T);
  KOM_NUMERIC_PROPERTY_TYPES(WIDTH)
#undef WIDTH
  return 0;
}

// Calls the numeric setter of the type named valueType with the value whose
// bytes are raw.
RVResult SetNumericByName(CRVUnknown& o, std::string_view valueType, u64 raw) {
// The value is rebuilt from the low bytes of raw by copying and not by a cast, so the bits of a
// NaN arrive unchanged. With raw 0x8081828384858687, a short becomes 0x8687.
#define CALL(T, NAME)                        \
  if (valueType == NAME) {                   \
    T value;                                 \
    std::memcpy(&value, &raw, sizeof value); \
    return o.SetNumericValue(kKey, value);   \
  }
  KOM_NUMERIC_PROPERTY_TYPES(CALL)
#undef CALL
  ADD_FAILURE() << "no numeric type " << valueType;
  return ~0u;
}

// Up to 2^53 a double holds each integer exactly. From there on the gap between neighbours is 2,
// and from 2^63 on it is 2048, which is what the rounding rows below rely on.
constexpr u64 kTwo53 = u64{1} << 53;
constexpr u64 kTwo63 = u64{1} << 63;

TEST_F(SetterRegistryTest, NumericSetterConvertsByTheValuesSignedness) {
  struct Row {
    const char* value;
    u64 raw;
    const char* stored;
    u64 expected;
  };
  // Ties go to the neighbour with the even mantissa. 2^53 + 1 lies between 2^53 and 2^53 + 2 and
  // goes down, while 2^53 + 3 goes up to 2^53 + 4. In the same way 2^63 + 1024 drops to 2^63, but
  // 2^63 + 3072 rises to 2^63 + 4096.
  const Row rows[] = {
      // The same type: unchanged.
      {"signed char", Bits<i8>(-7), "signed char", Bits<i8>(-7)},
      {"unsigned char", Bits<u8>(200), "unsigned char", Bits<u8>(200)},
      {"short", Bits<i16>(-32768), "short", Bits<i16>(-32768)},
      {"long", Bits<i32>(-5), "long", Bits<i32>(-5)},
      {"__int64", Bits<i64>(-7), "__int64", Bits<i64>(-7)},
      {"unsigned __int64", ~u64{0}, "unsigned __int64", ~u64{0}},
      // Sign extension follows the value, not the field.
      {"signed char", Bits<i8>(-2), "unsigned short", 65534},
      {"signed char", Bits<i8>(-2), "short", Bits<i16>(-2)},
      {"signed char", Bits<i8>(-128), "unsigned long", Bits<i32>(-128)},
      {"signed char", Bits<i8>(-1), "unsigned __int64", ~u64{0}},
      {"short", Bits<i16>(-1), "unsigned long", 4294967295u},
      {"short", Bits<i16>(-32768), "__int64", Bits<i64>(-32768)},
      {"long", Bits<i32>(-5), "unsigned __int64", ~u64{0} - 4},
      {"long", Bits<i32>(std::numeric_limits<i32>::min()), "__int64", Bits<i64>(std::numeric_limits<i32>::min())},
      // Zero extension of unsigned values.
      {"unsigned char", Bits<u8>(200), "short", 200},
      {"unsigned char", Bits<u8>(255), "__int64", 255},
      {"unsigned short", Bits<u16>(65535), "long", 65535},
      {"unsigned long", Bits<u32>(0xFFFFFFFFu), "__int64", 0xFFFFFFFFu},
      // Into double: exact for narrow integers, nearest with ties to even for 64-bit.
      {"signed char", Bits<i8>(-1), "double", Bits(-1.0)},
      {"unsigned char", Bits<u8>(255), "double", Bits(255.0)},
      {"short", Bits<i16>(-3), "double", Bits(-3.0)},
      {"long", Bits<i32>(std::numeric_limits<i32>::min()), "double", Bits(-2147483648.0)},
      {"__int64", kTwo53 + 1, "double", Bits(9007199254740992.0)},
      {"__int64", kTwo53 + 3, "double", Bits(9007199254740996.0)},
      {"__int64", Bits<i64>(-static_cast<i64>(kTwo53) - 1), "double", Bits(-9007199254740992.0)},
      {"__int64", kTwo63, "double", Bits(-9223372036854775808.0)},
      {"unsigned __int64", ~u64{0}, "double", Bits(18446744073709551616.0)},
      {"unsigned __int64", kTwo63, "double", Bits(9223372036854775808.0)},
      {"unsigned __int64", kTwo63 + 1024, "double", Bits(9223372036854775808.0)},  // tie: even
      {"unsigned __int64", kTwo63 + 1025, "double", Bits(9223372036854777856.0)},  // above the tie
      {"unsigned __int64", kTwo63 + 3072, "double", Bits(9223372036854779904.0)},  // tie: even, up
      // Doubles bit for bit.
      {"double", 0x7FF4000000000123ull, "double", 0x7FF4000000000123ull},  // a signalling NaN
      {"double", Bits(-0.0), "double", Bits(-0.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.value) + " " + std::to_string(row.raw) + " into " + row.stored);
    SetUp();
    Register(row.stored);
    EXPECT_EQ(SetNumericByName(a, row.value, row.raw), RVCODEC_SUCCESSFUL);
    // The width is that of the field and not of the value: a signed char put into an __int64 must
    // write all eight bytes.
    EXPECT_TRUE(Holds(a, row.expected, WidthOf(row.stored)));
    TearDown();
    added.clear();
  }
}

TEST_F(SetterRegistryTest, NumericSetterRefusesNarrowingSignChangeAndUnknownNames) {
  struct Row {
    const char* value;
    const char* stored;
  };
  // A change of sign is refused between types of the same width, although a signed value may go
  // into a wider unsigned field as in the table above. The rows near the end are misspelt names
  // and types that are not numeric, which find no conversion at all.
  const Row rows[] = {
      {"double", "long"},
      {"double", "__int64"},
      {"double", "unsigned __int64"},
      {"long", "unsigned long"},
      {"unsigned long", "long"},
      {"__int64", "unsigned __int64"},
      {"unsigned __int64", "__int64"},
      {"short", "unsigned short"},
      {"unsigned short", "short"},
      {"short", "signed char"},
      {"long", "short"},
      {"__int64", "long"},
      {"signed char", "unsigned char"},
      {"unsigned char", "signed char"},
      {"unsigned char", "unsigned short "},
      {"long", "Long"},
      {"long", "long "},
      {"long", "lon"},
      {"long", "DF_ColorSpace_t"},
      {"unsigned char", "char*"},
      {"double", "void*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.value) + " into '" + row.stored + "'");
    SetUp();
    Register(row.stored);
    // Read at any of the integer widths, this pattern has its top bit set, so signed values are
    // negative. None of its bytes equals the canary, so a store of any width would be noticed.
    EXPECT_EQ(SetNumericByName(a, row.value, 0x8081828384858687ull), RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH);
    EXPECT_TRUE(Untouched(a));
    TearDown();
    added.clear();
  }
}

TEST_F(SetterRegistryTest, EveryNumericInstanceAnswersNotFoundOnTheEmptyRegistry) {
  // Whether a lock matters is written in the entry. Without an entry the lock must not show in the
  // result.
  a.Lock();
  for (const char* name : {"double", "__int64", "unsigned __int64", "long", "short", "signed char", "unsigned char"})
    EXPECT_EQ(SetNumericByName(a, name, 1), RVCODEC_ERROR_PROPERTY_NOT_FOUND) << name;
  EXPECT_TRUE(Untouched(a));
}

// The host's long is 32 bits and its __int64 64, although int64_t is long here.
TEST_F(SetterRegistryTest, HostLongAndInt64KeepTheirOwnNamesAndWidths) {
  EXPECT_EQ(PropertyTypeNameOf<i32>, "long");
  EXPECT_EQ(PropertyTypeNameOf<u32>, "unsigned long");
  EXPECT_EQ(PropertyTypeNameOf<i64>, "__int64");
  EXPECT_EQ(PropertyTypeNameOf<u64>, "unsigned __int64");
  Register("long");
  EXPECT_EQ(a.SetNumericValue(kKey, i32{-1}), RVCODEC_SUCCESSFUL);
  // Were long taken as an eight-byte type, bytes 12 to 15 would have lost their canaries.
  EXPECT_TRUE(Holds(a, 0xFFFFFFFFu, 4));
  // The value 1 would fit into the field, but the decision rests on the two types and not on the
  // number.
  EXPECT_EQ(a.SetNumericValue(kKey, i64{1}), RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH);
  // The order matters: the long entry is removed through the list, then the list is emptied, then
  // the canaries are restored for the second half.
  TearDown();
  added.clear();
  SetUp();
  Register("__int64");
  EXPECT_EQ(a.SetNumericValue(kKey, i32{-1}), RVCODEC_SUCCESSFUL);
  EXPECT_TRUE(Holds(a, ~u64{0}, 8));
}

}  // namespace
