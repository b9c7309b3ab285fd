#pragma once
// Fixed-width names for the Windows x64 types the decoder's interfaces use.
// On that ABI long is 32 bits; here it is 64, so plain long never appears.
#include <cstddef>
#include <cstdint>

using i8 = std::int8_t;
using u8 = std::uint8_t;
using i16 = std::int16_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;
using i64 = std::int64_t;
using u64 = std::uint64_t;
using f32 = float;
using f64 = double;

// Host strings are 16-bit characters.
using wchar16 = char16_t;

// A Windows BOOL is a 32-bit int; HRESULT likewise.
using BOOL32 = i32;
using HRESULT32 = i32;

static_assert(sizeof(f32) == 4 && sizeof(f64) == 8);
