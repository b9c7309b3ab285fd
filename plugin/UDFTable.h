#pragma once
// The uncompressed formats this codec delivers, as capability rows: every
// field but the last three is a mask of the host enum values the row allows
// (v is allowed when mask & v == v).
#include "platform/FormatRecords.h"

inline constexpr u32 kUDFTableCount = 74;
extern const UDFInfo_t UDFTable[kUDFTableCount];
