/*
 * Abstract table of operations between a caller and the engine: the caller works through a pointer
 * to this class and the implementor overrides each pure virtual slot. Failures come back as the
 * i32 result codes of the engine, and GetErrorString gives their text; GetVersion and
 * GetNumberOfThreads return no result code, so they cannot report one. A new operation has to take
 * over an UnsupportedN slot or go at the end, because inserting or reordering declarations makes a
 * caller built against the old order reach the wrong function.
 */
#pragma once
// The implementor interface through which the plug-in's codec object drives
// the decoder engine. Slot order is fixed; the UnsupportedN slots answer
// MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "platform/FormatRecords.h"
#include "platform/Types.h"

class IVeskIBPCodecInterface {
 public:
  // Virtual, so that deleting through an interface pointer runs the implementor's destructor.
  virtual ~IVeskIBPCodecInterface();  // 0
  virtual i32 Unsupported1() = 0;     // 1
  // The sizes cover the two compressed inputs only: no extent travels with output, the references
  // or intermediate, so caller and engine must already agree on those.
  virtual i32 Decode(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1, u8* reference2,
                     u8* intermediate, u32 size1, u32 size2, u32 reserved,
                     u16 decodeMask) = 0;  // 2
  virtual i32 DecodeStream(const u8* chunk, u8* output, u32 chunkSize, u32 reserved, u32* bufferStatus,
                           u32* displayStatus, u16 reserved2, u32* fifoUsed, u32* fifoSpace) = 0;      // 3
  virtual i32 ParseSequenceHeader(const u8* buffer, StreamInfo_t* info, u32 size) = 0;                 // 4
  virtual i32 Setup(const UDFInfo_t* outputFormat, const CompInfo_t* compression, u32 operation) = 0;  // 5
  virtual i32 GetLastError() = 0;                                                                      // 6
  // A row of the engine's error table is 100 bytes, so a length of 100 holds any text taken from
  // it.
  virtual i32 GetErrorString(i32 code, char* buffer, i32 length) = 0;                                  // 7
  virtual i32 SetRowBytesForDecode(u32 rowBytes) = 0;                                                  // 8
  virtual i32 Unsupported9() = 0;                                                                      // 9
  virtual i32 SetInterFieldGapForDecode(u32 gap) = 0;                                                  // 10
  virtual i32 Unsupported11() = 0;                                                                     // 11
  virtual i32 SetNumberOfThreads(u32 count) = 0;                                                       // 12
  virtual i32 Unsupported13() = 0;                                                                     // 13
  virtual u32 GetNumberOfThreads() = 0;                                                                // 14
  virtual i32 Unsupported15() = 0;                                                                     // 15
  virtual void GetVersion(u32* major, u32* minor) = 0;                                                 // 16
  virtual i32 FlushBuffers() = 0;                                                                      // 17
  virtual i32 Unsupported18() = 0;                                                                     // 18
  virtual i32 Unsupported19() = 0;                                                                     // 19
  virtual i32 Unsupported20() = 0;                                                                     // 20
  virtual i32 Unsupported21() = 0;                                                                     // 21
};
