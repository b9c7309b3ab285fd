#pragma once
// What a codec declares it can do: its compression types, its uncompressed
// formats and which of the one decode (or encode) to the other. The record
// points into the codec's static tables and owns nothing.
#include "framework/Guid.h"
#include "platform/FormatRecords.h"

// Every compression type of rows [firstCompInfo, lastCompInfo] converts to
// every uncompressed format of rows [firstUDFInfo, lastUDFInfo]; both ends
// inclusive.
struct DecodeRangePair_t {
  u32 firstCompInfo;
  u32 lastCompInfo;
  u32 firstUDFInfo;
  u32 lastUDFInfo;
};
static_assert(sizeof(DecodeRangePair_t) == 16);

struct CodecCapabilities_t {
  GUID codecID = GUID_NULL;
  u32 compInfoCount = 0;
  u32 udfCount = 0;
  u32 encodePairCount = 0;
  u32 decodePairCount = 0;
  const CompInfo_t* compInfos = nullptr;
  const UDFInfo_t* udfs = nullptr;
  const DecodeRangePair_t* encodePairs = nullptr;
  const DecodeRangePair_t* decodePairs = nullptr;
};
