#pragma once
// Result codes of the decoder engine: 0 for success, -n for the failure
// whose text is row n of MPEG2IBPCodecErrorText.
#include "platform/Types.h"

inline constexpr i32 MPEG2IBPCODEC_SUCCESSFUL = 0;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_FILE = -1;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_SEQUENCE = -2;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_BITSTREAM = -3;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT = -4;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE = -5;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR = -6;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION = -7;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NO_INITIALIZATION = -8;
inline constexpr i32 MPEG2IBPCODEC_ERROR_UNSUPPORTED_BITRATE = -9;
inline constexpr i32 MPEG2IBPCODEC_ERROR_MISALIGNMENT = -10;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_BUFFER = -11;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_MBTYPE = -12;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM = -13;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME = -14;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME = -15;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER = -16;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER = -17;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_COMPRESSED1_BUFFER = -18;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_COMPRESSED2_BUFFER = -19;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_ROWBYTES = -20;
inline constexpr i32 MPEG2IBPCODEC_ERROR_UNALIGNED_FIELDGAP = -21;
inline constexpr i32 MPEG2IBPCODEC_ERROR_PIXELFORMAT_UNKNOWN = -22;
inline constexpr i32 MPEG2IBPCODEC_ERROR_SWIZZLE_UNKNOWN = -23;
inline constexpr i32 MPEG2IBPCODEC_ERROR_DECODE_MODE_UNKNOWN = -24;
inline constexpr i32 MPEG2IBPCODEC_ERROR_ZERO_DECODE_MASK = -25;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE = -26;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_CODED_BLOCK_PATTERN = -27;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE = -28;
inline constexpr i32 MPEG2IBPCODEC_ERROR_SKIP_B_DETECTED_BROKEN_LINK = -29;
inline constexpr i32 MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP = -30;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_VIDEOSTANDRD = -31;
inline constexpr i32 MPEG2IBPCODEC_ERROR_NULL_SEQUENCE_HEADER_BUFFER = -32;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INSUFFICIENT_SEQUENCE_HEADER_SIZE = -33;
inline constexpr i32 MPEG2IBPCODEC_ERROR_FATALEXCEPTION = -34;
inline constexpr i32 MPEG2IBPCODEC_ERROR_THREADING_INIT = -35;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG = -36;
inline constexpr i32 MPEG2IBPCODEC_ERROR_SUPPORTS_NON_NATIVE_1440_ONLY = -37;
inline constexpr i32 MPEG2IBPCODEC_ERROR_SETEVENT_FAILED = -38;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET = -39;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_STREAMING_MODE = -40;
inline constexpr i32 MPEG2IBPCODEC_ERROR_IN_FLUSHING_LAST_FRAME = -41;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_BFO = -42;
inline constexpr i32 MPEG2IBPCODEC_ERROR_INVALID_CCO = -43;
inline constexpr i32 MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED = -44;
inline constexpr i32 MPEG2IBPCODEC_ERROR_LOCK_BUFFER_FAILED = -45;
inline constexpr i32 MPEG2IBPCODEC_ERROR_GET_BUFFER_ADDRESS_FAILED = -46;

// Row n is the name of code -n followed by its tab padding; each row is a
// fixed 100-byte array. Read from any thread (the job layer copies rows).
inline constexpr int MPEG2IBPCodecErrorRowCount = 47;
inline constexpr int MPEG2IBPCodecErrorRowBytes = 100;
extern const char MPEG2IBPCodecErrorText[MPEG2IBPCodecErrorRowCount][MPEG2IBPCodecErrorRowBytes];

// The text of a result code, or null when the code has no row (|code| > 46).
const char* MPEG2IBPCodecErrorTextFor(i32 code);

// Bounded copy with the contract of the Windows strcpy_s that the
// error-text operation relies on: 0 when src and its NUL fit,
// 34 with dest emptied when they do not, 22 for a null dest or src.
i32 MPEG2IBPBoundedCopy(char* dest, i32 size, const char* src);
