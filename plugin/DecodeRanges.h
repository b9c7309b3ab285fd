#pragma once
// Which compression types (CompressionTable rows) decode to which
// uncompressed formats (UDFTable rows). A terminator row follows the counted
// pairs; readers go by kDecodeRangeCount.
#include "framework/Capabilities.h"

inline constexpr u32 kDecodeRangeCount = 114;
extern const DecodeRangePair_t DecodeRangeTable[kDecodeRangeCount + 1];
