/*
 * Fills the caller's record with the codec's fixed tables of compression types, uncompressed
 * formats and decode ranges and their counts; the caller must pass a valid record.
 */
#include "plugin/Capabilities.h"

#include "plugin/CompressionTable.h"
#include "plugin/DecodeRanges.h"
#include "plugin/UDFTable.h"

RVResult GetMPEG2IBPCapabilities(CodecCapabilities_t* capabilities) {
  capabilities->codecID = MPEG2IBPComponentID;
  capabilities->compInfoCount = kCompressionTableCount;
  capabilities->udfCount = kUDFTableCount;
  capabilities->encodePairCount = 0;
  capabilities->decodePairCount = kDecodeRangeCount;
  capabilities->compInfos = CompressionTable;
  capabilities->udfs = UDFTable;
  capabilities->encodePairs = nullptr;  // decoder only
  capabilities->decodePairs = DecodeRangeTable;
  return RVCODEC_SUCCESSFUL;
}
