// Frame and stream decoding through the engine, and the flush hooks.
#include <cstdint>

#include "plugin/RVVeskMPEG2IBPCodec.h"

namespace {

constexpr const char* kFile = "RVVeskMPEG2IBPCodec";

// The result of GetValue is not looked at. The pointer starts as null, so a read that stores
// nothing comes back as a null address for the caller to deal with.
void* ReadBuffer(IBufferDescriptor* d) {
  void* p = nullptr;
  d->GetValue(PropKey_Buffer, &p);
  return p;
}

// Works like ReadBuffer, with 0 as the value when the read stores nothing.
u32 ReadU32(IBufferDescriptor* d, const GUID& key) {
  u32 v = 0;
  d->GetValue(key, &v);
  return v;
}

// Tests the low four address bits: 0x1000 passes, while 0x1008 leaves 8 and fails.
bool Aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

}  // namespace

// Checks run from codec state to descriptors to the output address, and the first failure decides
// the code returned. Nothing is set on the engine until all of them have passed.
RVResult CRVVeskMPEG2IBPCodec::DecodeFrameInternal(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2,
                                                   IBufferDescriptor* reference1, IBufferDescriptor* reference2,
                                                   IBufferDescriptor* intermediate, IBufferDescriptor* output,
                                                   u32 decodeMask) {
  if (!ready) {
    // The line numbers in these messages are fixed labels, not taken from the source position, so
    // they stay the same when code moves. Label 309 stands for both a missing descriptor and a
    // missing output address.
    DebugPrintf(1, "MPEG2IBP: Codec Not Ready %s, line %d\n", kFile, 298);
    return RVCODEC_ERROR_CODEC_NOT_READY;
  }
  if (!implementor) {
    DebugPrintf(1, "MPEG2IBP: Codec is NULL %s, line %d\n", kFile, 303);
    return RVCODEC_ERROR_CODEC_NOT_READY;
  }
  if (!compressed1 || !compressed2 || !reference1 || !reference2 || !intermediate || !output) {
    DebugPrintf(1, "MPEG2IBP: Invalid parameter to decode frame %s, line %d\n", kFile, 309);
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  // Of the six addresses read here only the output one is tested below. The other five go to the
  // engine as read, null included.
  const u8* const c1 = static_cast<const u8*>(ReadBuffer(compressed1));
  const u32 size1 = ReadU32(compressed1, PropKey_BufferSize);
  const u8* const c2 = static_cast<const u8*>(ReadBuffer(compressed2));
  const u32 size2 = ReadU32(compressed2, PropKey_BufferSize);
  u8* const ref1 = static_cast<u8*>(ReadBuffer(reference1));
  u8* const ref2 = static_cast<u8*>(ReadBuffer(reference2));
  u8* const store = static_cast<u8*>(ReadBuffer(intermediate));
  u8* const out = static_cast<u8*>(ReadBuffer(output));
  const u32 gap = ReadU32(output, PropKey_InterFieldGap);
  const u32 rowBytes = ReadU32(output, PropKey_RowBytes);

  // The engine writes the picture through this address: there must be one.
  if (!out) {
    DebugPrintf(1, "MPEG2IBP: Invalid parameter to decode frame %s, line %d\n", kFile, 309);
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  if (!Aligned16(out)) {
    DebugPrint(1, "MPEG2IBP: Buffer is not aligned\n");
    return RVCODEC_ERROR_MISALIGNMENT;
  }
  // Gap and row bytes are not arguments of Decode, so the engine must have them before that call.
  // A nonzero answer from either setter ends the call before any decoding.
  if (const i32 r = implementor->SetInterFieldGapForDecode(gap); r != 0) {
    DebugPrint(1, "SetInterFieldGapForDecode failed. ");
    return TranslateImplementorError(r, kFile, 342);
  }
  if (const i32 r = implementor->SetRowBytesForDecode(rowBytes); r != 0) {
    DebugPrint(1, "SetRowBytesForDecode failed. ");
    return TranslateImplementorError(r, kFile, 350);
  }
  // Each compressed buffer travels with its own size. Only the low 16 bits of the mask reach the
  // engine: 0x12345 is passed as 0x2345.
  const i32 r =
      implementor->Decode(c1, c2, out, ref1, ref2, store, size1, size2, 0, static_cast<u16>(decodeMask & 0xFFFFu));
  if (r == 0) return RVCODEC_SUCCESSFUL;
  DebugPrintf(1, "MPEG2IBP:Codec Decode Error %d\n", r);
  return TranslateImplementorError(r, kFile, 377);
}

// The compressed descriptor is both input and output: it supplies the chunk, its size and status,
// and takes back the new status and the byte counts. The order of the checks differs from
// DecodeFrameInternal: a null compressed descriptor is reported as an invalid parameter even when
// the codec is not ready.
RVResult CRVVeskMPEG2IBPCodec::DecodeStream(IBufferDescriptor* compressed, IBufferDescriptor* output) {
  if (!compressed) {
    DebugPrint(1, "MPEG2IBP: Invalid Compressed BufferDescriptor\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  const u8* const chunk = static_cast<const u8*>(ReadBuffer(compressed));
  const u32 chunkSize = ReadU32(compressed, PropKey_BufferSize);
  BD_BufferStatus_t status{0};
  compressed->GetValue(PropKey_BufferStatus, &status);
  if (!output) {
    DebugPrint(1, "MPEG2IBP: Invalid Uncompressed BufferDescriptor\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  u8* const out = static_cast<u8*>(ReadBuffer(output));
  if (!ready) {
    DebugPrint(1, "MPEG2IBP: Codec Not Ready\n");
    return RVCODEC_ERROR_CODEC_NOT_READY;
  }
  compressed->GetValue(PropKey_BufferStatus, &status);
  if (!out) {
    DebugPrint(1, "MPEG2IBP: Invalid parameter to decode frame\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  // A null chunk is accepted only when the status is exactly 256. With 257, for example, the
  // comparison fails and the call is refused.
  if (!chunk && status != 256) {
    DebugPrint(1, "MPEG2IBP: Invalid parameter to decode frame\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  if (!implementor) {
    DebugPrint(1, "MPEG2IBP: Codec is NULL\n");
    return RVCODEC_ERROR_CODEC_NOT_READY;
  }
  const u32 gap = ReadU32(output, PropKey_InterFieldGap);
  const u32 rowBytes = ReadU32(output, PropKey_RowBytes);
  if (!Aligned16(out)) {
    DebugPrint(1, "MPEG2IBP: Buffer is not aligned\n");
    return RVCODEC_ERROR_MISALIGNMENT;
  }
  // Set before decoding for the same reason as in DecodeFrameInternal, but failures here are
  // translated without a log line.
  if (const i32 r = implementor->SetInterFieldGapForDecode(gap); r != 0) return TranslateResult(r);
  if (const i32 r = implementor->SetRowBytesForDecode(rowBytes); r != 0) return TranslateResult(r);

  // This status goes in with the host's value and is passed by address, so whatever it holds after
  // the call is what the host gets back. The other three start at 0 and report 0 if the engine
  // leaves them alone.
  u32 compressedStatus = static_cast<u32>(status);
  u32 outputStatus = 0;
  u32 bytesQueued = 0;
  u32 bytesFree = 0;
  if (const i32 r = implementor->DecodeStream(chunk, out, chunkSize, 0, &compressedStatus, &outputStatus, 0,
                                              &bytesQueued, &bytesFree);
      r != 0) {
    DebugPrintf(1, "MPEG2IBP:Codec Decode Error %d\n", r);
    // The host learns whether the chunk was taken, what is queued after the
    // failed picture (which the engine has used up) and whether a picture
    // was written all the same (decoded with damage): it can go on.
    compressed->SetValue(PropKey_BufferStatus, BD_BufferStatus_t{compressedStatus});
    output->SetValue(PropKey_BufferStatus, BD_BufferStatus_t{outputStatus});
    compressed->SetValue(PropKey_BytesQueued, bytesQueued);
    compressed->SetValue(PropKey_BytesFree, bytesFree);
    // The results of the four writes above are dropped, so the host gets the engine's error and
    // not a property error.
    return TranslateResult(r);
  }
  // After a good decode the first failing write ends the call with its own code, and the later
  // properties are not written. If the output status fails, for example, neither byte count is
  // stored.
  if (const u32 w = compressed->SetValue(PropKey_BufferStatus, BD_BufferStatus_t{compressedStatus}); w != 0) return w;
  if (const u32 w = output->SetValue(PropKey_BufferStatus, BD_BufferStatus_t{outputStatus}); w != 0) return w;
  if (const u32 w = compressed->SetValue(PropKey_BytesQueued, bytesQueued); w != 0) return w;
  return compressed->SetValue(PropKey_BytesFree, bytesFree);
}

// This overload refuses whatever its argument and does not touch the engine; the one without an
// argument does the flushing.
RVResult CRVVeskMPEG2IBPCodec::FlushBuffersInternal(u32) { return RVCODEC_ERROR_NOT_SUPPORTED; }

RVResult CRVVeskMPEG2IBPCodec::FlushBuffersInternal() {
  // Nothing is held before the first configuration made an engine.
  if (!implementor) return RVCODEC_SUCCESSFUL;
  return TranslateResult(implementor->FlushBuffers());
}
