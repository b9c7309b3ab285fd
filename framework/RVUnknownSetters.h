#pragma once
// The exact-type and numeric property setters of CRVUnknown. Both look up
// {objectID, key}, refuse a lockable entry while the object is locked, test
// the value's type against the entry's and then write the one field the
// entry describes, at exactly the width of the field's type.
//
// Every instance the codec interface reaches is instantiated in
// RVUnknownSetters.cpp; including RVUnknown.h is enough to call them.
#include <cstring>
#include <string_view>
#include <type_traits>

#include "framework/RVUnknown.h"

namespace property_setter_detail {

// The value types of the exact-type setter: the host's enums and void*.
template <class T>
inline constexpr bool kIsExactType = std::is_enum_v<T> || std::is_same_v<T, void*>;

template <class T>
inline constexpr bool kIsNumericType = std::is_same_v<T, f64> || std::is_same_v<T, i64> || std::is_same_v<T, u64> ||
                                       std::is_same_v<T, i32> || std::is_same_v<T, u32> || std::is_same_v<T, i16> ||
                                       std::is_same_v<T, u16> || std::is_same_v<T, i8> || std::is_same_v<T, u8>;

// A conversion the numeric setter may make: the same type, an integer into a
// strictly wider integer, or an integer into double. This mirrors
// IsNumericTypeCompatible and keeps narrowing conversions out of the code.
template <class Value, class Stored>
inline constexpr bool kIsWidening = std::is_same_v<Value, Stored> ||
                                    (std::is_integral_v<Value> && std::is_floating_point_v<Stored>) ||
                                    (std::is_integral_v<Value> && std::is_integral_v<Stored> &&
                                     sizeof(Value) < sizeof(Stored));

// Converts value to Stored and writes it at field: the integer conversions
// extend by the value's signedness (a negative value keeps its two's
// complement pattern in an unsigned field), integers reach double by
// round-to-nearest-even. Writes nothing and answers false for a pair that
// is not a widening.
template <class Stored, class Value>
bool StoreConverted(u8* field, Value value) {
  if constexpr (kIsWidening<Value, Stored>) {
    const Stored converted = static_cast<Stored>(value);
    std::memcpy(field, &converted, sizeof converted);
    return true;
  } else {
    (void)field;
    (void)value;
    return false;
  }
}

// Writes value converted to the numeric type named storedTypeName; false
// when that name is no numeric type's or the pair is no widening.
template <class Value>
bool StoreNumeric(std::string_view storedTypeName, u8* field, Value value) {
  bool stored = false;
  bool named = false;
#define KOM_STORE_NUMERIC(S, NAME)                         \
  if (!named && storedTypeName == PropertyTypeNameOf<S>) { \
    named = true;                                          \
    stored = StoreConverted<S>(field, value);              \
  }
  KOM_NUMERIC_PROPERTY_TYPES(KOM_STORE_NUMERIC)
#undef KOM_STORE_NUMERIC
  return stored;
}

}  // namespace property_setter_detail

template <class T>
RVResult CRVUnknown::SetValue(const GUID& key, T value) {
  static_assert(property_setter_detail::kIsExactType<T>,
                "numbers go to SetNumericValue, text to SetValue(key, text, size)");
  const PropertyEntry* entry = PropertyRegistry::Find(MakePropertyKey(key));
  if (!entry) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  // The lock decides before the type does.
  if (entry->lockable && locked) return RVCODEC_ERROR_PROPERTY_LOCKED;
  if (entry->typeName != PropertyTypeNameOf<T>) return RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH;
  std::memcpy(PropertyField(*entry), &value, sizeof(T));
  return RVCODEC_SUCCESSFUL;
}

template <class T>
RVResult CRVUnknown::SetNumericValue(const GUID& key, T value) {
  static_assert(property_setter_detail::kIsNumericType<T>, "not a numeric property type");
  const PropertyEntry* entry = PropertyRegistry::Find(MakePropertyKey(key));
  if (!entry) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (entry->lockable && locked) return RVCODEC_ERROR_PROPERTY_LOCKED;
  if (!IsNumericTypeCompatible(PropertyTypeNameOf<T>, entry->typeName)) return RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH;
  // Every compatible pair is a widening, so this store cannot refuse; the
  // test keeps a wrong entry from ever writing a narrowed value.
  if (!property_setter_detail::StoreNumeric(entry->typeName, PropertyField(*entry), value))
    return RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH;
  return RVCODEC_SUCCESSFUL;
}

// Instantiated once, in RVUnknownSetters.cpp.
#define KOM_DECLARE_EXACT_SETTER(T) extern template RVResult CRVUnknown::SetValue<T>(const GUID&, T);
KOM_ENUM_PROPERTY_TYPES(KOM_DECLARE_EXACT_SETTER)
KOM_DECLARE_EXACT_SETTER(void*)
#undef KOM_DECLARE_EXACT_SETTER
#define KOM_DECLARE_NUMERIC_SETTER(T, NAME) extern template RVResult CRVUnknown::SetNumericValue<T>(const GUID&, T);
KOM_NUMERIC_PROPERTY_TYPES(KOM_DECLARE_NUMERIC_SETTER)
#undef KOM_DECLARE_NUMERIC_SETTER
