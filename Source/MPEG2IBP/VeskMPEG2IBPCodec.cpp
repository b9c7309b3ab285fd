/*
 * Puts a thin layer over one decoder core: each object builds and owns its core, and the calls
 * pass through to it. A process-wide flag must be set with StartLibrary before Create yields an
 * object, and decoding and header parsing test it again on each call. Setup carries the real logic
 * here: it hands the core the video standard, then the native flag, then the formats.
 */
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"

#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"

// A flag, not a count: one StopLibrary undoes any number of StartLibrary calls, and objects that
// already exist then refuse to decode.
u8 LibraryStarted = 0;
// Both stay 0 until a constructor runs and sets version 1.0.
u32 VeskMPEG2IBPCodecVersionMajor = 0;
u32 VeskMPEG2IBPCodecVersionMinor = 0;

IVeskIBPCodecInterface::~IVeskIBPCodecInterface() = default;

VeskMPEG2IBPCodec::VeskMPEG2IBPCodec(IDebugPrinter* printer, IKOMUnknown* host, EnginePrintFn printLine) {
  VeskMPEG2IBPCodecVersionMajor = 1;
  VeskMPEG2IBPCodecVersionMinor = 0;
  core = mpeg2ibp::New<MPEG2IBPCodec>(printer, host, printLine);
  // No failure is reported from here; Create tests core and its valid field once the constructor
  // has returned.
  if (core != nullptr) core->AllocateBuffers();
  videoStandard = 0;
}

VeskMPEG2IBPCodec::VeskMPEG2IBPCodec(u32 videoStandard_, IDebugPrinter* printer, EnginePrintFn printLine) {
  VeskMPEG2IBPCodecVersionMajor = 1;
  VeskMPEG2IBPCodecVersionMinor = 0;
  core = mpeg2ibp::New<MPEG2IBPCodec>(videoStandard_, printer, printLine);
  if (core != nullptr) core->AllocateBuffers();
  videoStandard = videoStandard_;
}

VeskMPEG2IBPCodec::~VeskMPEG2IBPCodec() {
  delete core;
  core = nullptr;
}

i32 VeskMPEG2IBPCodec::StartLibrary() {
  LibraryStarted = 1;
  return 0;
}

i32 VeskMPEG2IBPCodec::StopLibrary() {
  LibraryStarted = 0;
  return 1;
}

IVeskIBPCodecInterface* VeskMPEG2IBPCodec::Create(IDebugPrinter* printer, IKOMUnknown* host, EnginePrintFn printLine) {
  if (LibraryStarted == 0) return nullptr;
  VeskMPEG2IBPCodec* implementor = mpeg2ibp::New<VeskMPEG2IBPCodec>(printer, host, printLine);
  if (implementor == nullptr) return nullptr;
  if (implementor->core == nullptr || implementor->core->valid == 0) {
    // The destructor also frees the core, so a half-built object leaves nothing behind.
    delete implementor;
    return nullptr;
  }
  return implementor;
}

i32 VeskMPEG2IBPCodec::Decode(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1, u8* reference2,
                              u8* intermediate, u32 size1, u32 size2, u32 reserved, u16 decodeMask) {
  if (LibraryStarted != 1) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  return core->Decode(compressed1, compressed2, output, reference1, reference2, intermediate, size1, size2, reserved,
                      decodeMask);
}

i32 VeskMPEG2IBPCodec::DecodeStream(const u8* chunk, u8* output, u32 chunkSize, u32 reserved, u32* bufferStatus,
                                    u32* displayStatus, u16 reserved2, u32* fifoUsed, u32* fifoSpace) {
  if (LibraryStarted != 1) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  return core->DecodeStream(chunk, output, chunkSize, reserved, bufferStatus, displayStatus, reserved2, fifoUsed,
                            fifoSpace);
}

i32 VeskMPEG2IBPCodec::ParseSequenceHeader(const u8* buffer, StreamInfo_t* info, u32 size) {
  if (LibraryStarted != 1) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  return core->ParseSequenceHeader(buffer, info, size);
}

i32 VeskMPEG2IBPCodec::Setup(const UDFInfo_t* outputFormat, const CompInfo_t* compression, u32 operation) {
  // Stored before the check, so a rejected standard of 0 remains in the member while the core
  // keeps its earlier settings.
  videoStandard = outputFormat->SignalStandard;
  if (videoStandard == 0) return MPEG2IBPCODEC_ERROR_INVALID_VIDEOSTANDRD;
  core->SetVideoStandard(videoStandard);
  // A 1440-wide coded raster shown wider is widened to 1920 unless the host
  // asked for the coded geometry (4) or the row is one of the 352-wide ones.
  const bool nonNative = outputFormat->RasterGeometryType != 4 && compression->StoredWidth < compression->Width &&
                         compression->StoredWidth != 352;
  // The flag is the inverse of nonNative. With a geometry other than 4, 1440 stored for a width of
  // 1920 passes 0; 1920 for 1920, or 352 for 720, passes 1.
  if (core->SetNativeMode(nonNative ? 0 : 1) != 0) return MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG;
  return core->SetupDecoder(outputFormat, compression, operation);
}

i32 VeskMPEG2IBPCodec::GetLastError() { return core->GetLastError(); }

i32 VeskMPEG2IBPCodec::GetErrorString(i32 code, char* buffer, i32 length) {
  return core->GetErrorString(code, buffer, length);
}

// The 0 returned says nothing about whether the core accepted the value.
i32 VeskMPEG2IBPCodec::SetRowBytesForDecode(u32 rowBytes) {
  core->SetRowBytesForDecode(rowBytes);
  return 0;
}

i32 VeskMPEG2IBPCodec::SetInterFieldGapForDecode(u32 gap) {
  core->SetInterFieldGapForDecode(gap);
  return 0;
}

i32 VeskMPEG2IBPCodec::SetNumberOfThreads(u32 count) { return core->SetNumberOfThreads(count); }

u32 VeskMPEG2IBPCodec::GetNumberOfThreads() { return core->GetNumberOfThreads(); }

u32 VeskMPEG2IBPCodec::ConcealedMacroblocks() const { return core != nullptr ? core->concealedMacroblocks : 0; }

void VeskMPEG2IBPCodec::GetVersion(u32* major, u32* minor) {
  if (major != nullptr) *major = VeskMPEG2IBPCodecVersionMajor;
  if (minor != nullptr) *minor = VeskMPEG2IBPCodecVersionMinor;
}

i32 VeskMPEG2IBPCodec::FlushBuffers() { return core->FlushBuffers(); }

// Changes the core only: the videoStandard member keeps its value, and 0 is not rejected here as
// it is in Setup.
i32 VeskMPEG2IBPCodec::SetVideoStandard(u32 standard) {
  core->SetVideoStandard(standard);
  return 0;
}

// Lasts until the next Setup that gets past its standard check, which works the flag out again
// from the widths.
i32 VeskMPEG2IBPCodec::SetNativeMode(u32 flag) { return core->SetNativeMode(flag); }
