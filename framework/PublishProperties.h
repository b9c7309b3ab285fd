#pragma once
// The properties of a compressed data format made from a CompInfo_t row, in
// the order the host receives them.
#include "framework/HostInterfaces.h"
#include "platform/FormatRecords.h"

// VCID through FlagC, without the two frame sizes. With
// storedMaxCompressedSize the row's MaxCompressedFrameSize follows ValueA.
void WriteCompInfoProperties(IDataFormat* format, const CompInfo_t& row, bool storedMaxCompressedSize);
