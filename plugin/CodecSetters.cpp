/*
 * Handles the two properties the codec object writes itself and turns engine results into
 * framework results. Both setters test the key first and the operation second, and leave the
 * caller's field alone when either is refused. A decode thread count goes to the engine, and
 * threadCount keeps its value.
 */
#include "plugin/CodecSetters.h"

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "framework/Guids.h"
#include "plugin/CodeTables.h"

RVResult TranslateEngineResult(i32 engineResult) {
  // Linear search by key: -10 finds 8, while -44 has no pair and ends in the decoder error below.
  for (const CodePair_t& pair : ErrorCodeMapTable)
    if (pair.key == engineResult) return static_cast<RVResult>(pair.value);
  return RVCODEC_ERROR_DECODER;
}

RVResult SetCodecThreadCount(const GUID& key, u32 value, CodecOperation_t operation,
                             IVeskIBPCodecInterface* implementor, u32& threadCount) {
  if (key != PropKey_ThreadCount) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (operation == kCodecOperationEncode) {
    threadCount = kCodecInitialThreadCount;
    return RVCODEC_SUCCESSFUL;
  }
  if (operation != kCodecOperationDecode) return RVCODEC_ERROR_INVALID_OPERATION;
  // Decode chosen, but the configuration failed before the engine existed.
  if (!implementor) return RVCODEC_ERROR_INVALID_OPERATION;
  // The dispatch waits on at most 16 workers.
  if (value > kCodecMaxThreadCount) return TranslateEngineResult(MPEG2IBPCODEC_ERROR_THREADING_INIT);
  return TranslateEngineResult(implementor->SetNumberOfThreads(value));
}

RVResult SetCodecUInt16A(const GUID& key, u16 value, CodecOperation_t operation, u16& uint16A) {
  (void)value;  // the property keeps its one value
  if (key != PropKey_UInt16A) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (operation != kCodecOperationEncode && operation != kCodecOperationDecode) return RVCODEC_ERROR_INVALID_OPERATION;
  uint16A = kCodecUInt16AValue;
  return RVCODEC_SUCCESSFUL;
}
