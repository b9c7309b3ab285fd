/*
 * Defines the result type that codec calls return and the named values it can take. Callers
 * compare with RVCODEC_SUCCESSFUL and usually hand another value on unchanged. The numbers have
 * gaps, and the last one has its top bit set, yet the type is unsigned, so a test for a negative
 * result would never be true.
 */
#pragma once
// Framework results: 32-bit unsigned, 0 success. The host compares these
// values, so they are fixed.
#include "platform/Types.h"

using RVResult = u32;

inline constexpr RVResult RVCODEC_SUCCESSFUL = 0;
inline constexpr RVResult RVCODEC_ERROR_INVALID_PARAMETER = 1;
inline constexpr RVResult RVCODEC_ERROR_OUT_OF_MEMORY = 2;
inline constexpr RVResult RVCODEC_ERROR_NOT_SUPPORTED = 3;
// The step from 3 to 5 is one of several gaps. Each value is written out, so adding a name does
// not shift the others.
inline constexpr RVResult RVCODEC_ERROR_NO_INITIALIZATION = 5;
inline constexpr RVResult RVCODEC_ERROR_MISALIGNMENT = 8;
inline constexpr RVResult RVCODEC_ERROR_UNKNOWN_COMPRESSION = 9;
inline constexpr RVResult RVCODEC_ERROR_INVALID_COLOR_SPACE = 10;
inline constexpr RVResult RVCODEC_ERROR_INVALID_COMPONENT_ORDER = 11;
inline constexpr RVResult RVCODEC_ERROR_CHROMA_MISMATCH = 12;
inline constexpr RVResult RVCODEC_ERROR_INVALID_RESOLUTION = 13;
inline constexpr RVResult RVCODEC_ERROR_INVALID_VIDEO_STANDARD = 14;
inline constexpr RVResult RVCODEC_ERROR_INVALID_COMPONENT_TYPE = 15;
inline constexpr RVResult RVCODEC_ERROR_INVALID_FIELD_ORDER = 16;
inline constexpr RVResult RVCODEC_ERROR_INVALID_RASTER_GEOMETRY = 17;
// SetInputOutputDataFormats gives this when either format's IsValid answers something other than
// 1.
inline constexpr RVResult RVCODEC_ERROR_INVALID_DATA_FORMAT = 23;
inline constexpr RVResult RVCODEC_ERROR_IMPLEMENTOR_CREATION = 25;
inline constexpr RVResult RVCODEC_ERROR_RASTER_NOT_FOUND = 26;
inline constexpr RVResult RVCODEC_ERROR_NO_MATCHING_COMPRESSION = 28;
// GetDataFormat returns this when the registry answers 1 to the request for its selected format.
inline constexpr RVResult RVCODEC_ERROR_NO_DATA_FORMAT = 29;
inline constexpr RVResult RVCODEC_ERROR_NOT_INITIALIZED = 30;
// The stored operation is neither 1 (encode) nor 2 (decode).
inline constexpr RVResult RVCODEC_ERROR_INVALID_OPERATION = 32;
inline constexpr RVResult RVCODEC_ERROR_CODEC_NOT_READY = 35;
inline constexpr RVResult RVCODEC_ERROR_DECODER = 36;
// The codec's outer calls catch exceptions and return this in their place.
inline constexpr RVResult RVCODEC_ERROR_OPERATION_FAILED = 38;
// Returned when a frame or stream call finds no transmogrifier, and also when ConfigureCodec
// reports success without having made one.
inline constexpr RVResult RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED = 39;
inline constexpr RVResult RVCODEC_ERROR_SIGNAL_STANDARD_MISMATCH = 40;
inline constexpr RVResult RVCODEC_ERROR_TRANSFORM_FAILED = 41;
inline constexpr RVResult RVCODEC_ERROR_PROPERTY_NOT_FOUND = 42;
inline constexpr RVResult RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH = 43;
inline constexpr RVResult RVCODEC_ERROR_STRING_TOO_LONG = 44;
inline constexpr RVResult RVCODEC_ERROR_BUFFER_TOO_SMALL = 45;
inline constexpr RVResult RVCODEC_ERROR_PROPERTY_LOCKED = 46;
inline constexpr RVResult RVCODEC_ERROR_BUFFER_SIZE_MISMATCH = 128;
inline constexpr RVResult RVCODEC_ERROR_HEIGHT_MISMATCH = 200;
inline constexpr RVResult RVCODEC_ERROR_WIDTH_MISMATCH = 201;
inline constexpr RVResult RVCODEC_ERROR_LEVEL_MISMATCH = 202;
inline constexpr RVResult RVCODEC_ERROR_PROFILE_MISMATCH = 203;
// Component-result form: failure and customer bits, facility 0, code 106.
inline constexpr RVResult RVCODEC_E_MISSING_RASTER_SIZE = 0xA000006Au;
