#pragma once
// Component results in the portable COM form: 0 success, failures with the
// top bit set (negative as signed 32-bit values). The host compares them.
#include "platform/Types.h"

using KOMResult = i32;

inline constexpr KOMResult KOM_S_OK = 0;
inline constexpr KOMResult KOM_E_OUTOFMEMORY = static_cast<KOMResult>(0x80000002u);
inline constexpr KOMResult KOM_E_INVALIDARG = static_cast<KOMResult>(0x80000003u);
inline constexpr KOMResult KOM_E_NOINTERFACE = static_cast<KOMResult>(0x80000004u);
inline constexpr KOMResult KOM_E_POINTER = static_cast<KOMResult>(0x80000005u);
inline constexpr KOMResult KOM_E_FAIL = static_cast<KOMResult>(0x80000008u);
inline constexpr KOMResult KOM_E_UNEXPECTED = static_cast<KOMResult>(0x8000FFFFu);
inline constexpr KOMResult KOM_CLASS_E_NOAGGREGATION = static_cast<KOMResult>(0x80040110u);
inline constexpr KOMResult KOM_CLASS_E_CLASSNOTAVAILABLE = static_cast<KOMResult>(0x80040111u);

// The host's "long" exception: failures raised inside the module (an empty
// smart pointer dereferenced, a failing host call in registration) are thrown
// as this 32-bit type and turned back into a result before any boundary.
using KOMException = i32;
