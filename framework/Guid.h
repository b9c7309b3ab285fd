#pragma once
// 16-byte identifiers of interfaces, classes and properties, in the host's
// layout, compared field by field with every comparison unsigned.
#include <compare>
#include <cstring>

#include "platform/Types.h"

struct GUID {
  u32 Data1;
  u16 Data2;
  u16 Data3;
  u8 Data4[8];
};
static_assert(sizeof(GUID) == 16);

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// Data1, then Data2, then Data3, then the eight bytes of Data4 in order.
constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
  if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
  if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
  if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
  for (int i = 0; i < 8; ++i)
    if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
  return std::strong_ordering::equal;
}

namespace guid_detail {
consteval u32 HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<u32>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<u32>(c - 'a' + 10);
  throw "not a hex digit";  // makes the constant expression ill-formed
}
consteval u32 Hex(const char* s, int digits) {
  u32 v = 0;
  for (int i = 0; i < digits; ++i) v = (v << 4) | HexDigit(s[i]);
  return v;
}
}  // namespace guid_detail

// Builds a GUID from its registry text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// at compile time, so the values stay exactly as written.
consteval GUID MakeGuid(const char (&s)[39]) {
  using guid_detail::Hex;
  if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
    throw "malformed GUID text";
  GUID g{};
  g.Data1 = Hex(s + 1, 8);
  g.Data2 = static_cast<u16>(Hex(s + 10, 4));
  g.Data3 = static_cast<u16>(Hex(s + 15, 4));
  g.Data4[0] = static_cast<u8>(Hex(s + 20, 2));
  g.Data4[1] = static_cast<u8>(Hex(s + 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<u8>(Hex(s + 25 + 2 * i, 2));
  return g;
}

inline constexpr GUID GUID_NULL{};
