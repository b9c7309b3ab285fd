#pragma once
// The implementor: owns one decoder core and forwards the interface's slots
// to it. A process-wide flag gates creation and the three decoding entries.
#include "Source/MPEG2IBP/EngineDebug.h"
#include "Source/MPEG2IBP/IVeskIBPCodecInterface.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"

class MPEG2IBPCodec;

class VeskMPEG2IBPCodec : public IVeskIBPCodecInterface {
 public:
  VeskMPEG2IBPCodec(IDebugPrinter* printer, IKOMUnknown* host, EnginePrintFn printLine);
  VeskMPEG2IBPCodec(u32 videoStandard, IDebugPrinter* printer, EnginePrintFn printLine);
  ~VeskMPEG2IBPCodec() override;
  VeskMPEG2IBPCodec(const VeskMPEG2IBPCodec&) = delete;
  VeskMPEG2IBPCodec& operator=(const VeskMPEG2IBPCodec&) = delete;

  static i32 StartLibrary();
  static i32 StopLibrary();
  // Null while the library is stopped or when the core cannot be built.
  // The engine's diagnostic lines go to printLine with printer.
  static IVeskIBPCodecInterface* Create(IDebugPrinter* printer, IKOMUnknown* host, EnginePrintFn printLine);

  i32 Unsupported1() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  i32 Decode(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1, u8* reference2, u8* intermediate,
             u32 size1, u32 size2, u32 reserved, u16 decodeMask) override;
  i32 DecodeStream(const u8* chunk, u8* output, u32 chunkSize, u32 reserved, u32* bufferStatus, u32* displayStatus,
                   u16 reserved2, u32* fifoUsed, u32* fifoSpace) override;
  i32 ParseSequenceHeader(const u8* buffer, StreamInfo_t* info, u32 size) override;
  i32 Setup(const UDFInfo_t* outputFormat, const CompInfo_t* compression, u32 operation) override;
  i32 GetLastError() override;
  i32 GetErrorString(i32 code, char* buffer, i32 length) override;
  i32 SetRowBytesForDecode(u32 rowBytes) override;
  i32 Unsupported9() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  i32 SetInterFieldGapForDecode(u32 gap) override;
  i32 Unsupported11() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  i32 SetNumberOfThreads(u32 count) override;
  i32 Unsupported13() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  u32 GetNumberOfThreads() override;
  i32 Unsupported15() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  void GetVersion(u32* major, u32* minor) override;
  i32 FlushBuffers() override;
  i32 Unsupported18() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  i32 Unsupported19() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  i32 Unsupported20() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }
  i32 Unsupported21() override { return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED; }

  // Macroblocks the last Decode or DecodeStream call concealed.
  u32 ConcealedMacroblocks() const;
  i32 SetVideoStandard(u32 standard);
  i32 SetNativeMode(u32 flag);

  MPEG2IBPCodec* core = nullptr;  // owned
  u32 videoStandard = 0;
};

// Process-wide state of the implementor class.
extern u8 LibraryStarted;
extern u32 VeskMPEG2IBPCodecVersionMajor;
extern u32 VeskMPEG2IBPCodecVersionMinor;
