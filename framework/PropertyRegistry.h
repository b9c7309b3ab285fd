#pragma once
// The process-wide registry behind the typed property accessors: it maps
// (object GUID, property GUID) to the type of the stored field, the field's
// byte offset from the object's CRVUnknown part and a lockable flag. It is
// built empty at load and nothing in the module adds entries; tests register
// entries through the ...ForTesting operations.
#include <compare>
#include <string>
#include <string_view>

#include "framework/Guid.h"
#include "framework/HostTypes.h"

struct PropertyKey {
  GUID objectID;
  GUID property;

  friend constexpr bool operator==(const PropertyKey&, const PropertyKey&) = default;
  // objectID first, then property; each GUID field by field, unsigned.
  friend constexpr std::strong_ordering operator<=>(const PropertyKey& a, const PropertyKey& b) {
    if (auto c = a.objectID <=> b.objectID; c != 0) return c;
    return a.property <=> b.property;
  }
};
static_assert(sizeof(PropertyKey) == 32);

struct PropertyEntry {
  std::string typeName;  // the type name of the stored field
  u64 fieldOffset = 0;   // from the start of the object's CRVUnknown part
  u8 lockable = 0;       // setters refuse while the object is locked
};

// Type names: one fixed text per value type of the accessors.
template <class T>
struct PropertyTypeName;  // no name: not a property value type

#define KOM_DEFINE_ENUM_TYPE_NAME(T)              \
  template <>                                     \
  struct PropertyTypeName<T> {                    \
    static constexpr std::string_view value = #T; \
  };
KOM_ENUM_PROPERTY_TYPES(KOM_DEFINE_ENUM_TYPE_NAME)
#undef KOM_DEFINE_ENUM_TYPE_NAME

#define KOM_DEFINE_NUMERIC_TYPE_NAME(T, NAME)       \
  template <>                                       \
  struct PropertyTypeName<T> {                      \
    static constexpr std::string_view value = NAME; \
  };
KOM_NUMERIC_PROPERTY_TYPES(KOM_DEFINE_NUMERIC_TYPE_NAME)
#undef KOM_DEFINE_NUMERIC_TYPE_NAME

template <>
struct PropertyTypeName<void*> {
  static constexpr std::string_view value = "void*";
};
// A string stored in the object as a zero-terminated character array.
template <>
struct PropertyTypeName<char*> {
  static constexpr std::string_view value = "char*";
};

template <class T>
inline constexpr std::string_view PropertyTypeNameOf = PropertyTypeName<T>::value;

// A string field holds at least this many bytes: the string setter accepts
// sizes up to it.
inline constexpr u32 kPropertyStringCapacity = 256;

// The numeric setters' test: equal names match; otherwise the value's type
// must lie in a strictly narrower width class than the stored numeric type
// (double above every integer class). Signedness is not compared across
// classes; within one class the signed and unsigned types refuse each other.
bool IsNumericTypeCompatible(std::string_view valueTypeName, std::string_view storedTypeName);

class PropertyRegistry {
 public:
  // The entry with exactly this key, or null.
  static const PropertyEntry* Find(const PropertyKey& key);

  // Test-only: the module itself never changes the registry.
  static void AddEntryForTesting(const PropertyKey& key, PropertyEntry entry);
  static void RemoveEntryForTesting(const PropertyKey& key);
  static void ClearForTesting();
  static std::size_t SizeForTesting();
};

// Builds the empty registry; runs during static initialisation. The registry
// is freed at process exit.
void InitPropertyRegistry();
