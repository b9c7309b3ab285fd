#pragma once
// The host's value types for typed properties. Every enum is carried as 32
// bits; the getters and setters treat them as opaque bits, so no values are
// named here beyond the boolean's two.
#include "platform/Types.h"

enum AudioChannelType_t : u32 {};
enum DF_SampleType_t : u32 {};
enum IDataFormatType_t : u32 {};
enum AudioCompressionType_t : u32 {};
enum AudioCompressionFamily_t : u32 {};
enum AudioChannelMode_t : u32 {};
enum MediaStreamType_t : u32 {};
enum BD_BufferStatus_t : u32 {};
enum DF_BitRateType_t : u32 {};
enum DF_Profile_t : u32 {};
enum DF_Level_t : u32 {};
enum CodecOperation_t : u32 {};
enum DF_FrameLayout_t : u32 {};
enum DF_BufferLineOrientation_t : u32 {};
enum DF_ColorSiting_t : u32 {};
enum DF_AspectRatio_t : u32 {};
enum DF_ComponentRangeType_t : u32 {};
enum DF_CompressionFactorLabelType_t : u32 {};
enum DF_CompressionFamilyEnum_t : u32 {};
enum DF_CompressedFrameType_t : u32 {};
enum DF_CompressionType_t : u32 {};
enum DF_RasterGeometryType_t : u32 {};
enum DF_BufferFieldOrder_t : u32 {};
enum DF_ComponentType_t : u32 {};
enum DF_SignalStandard_t : u32 {};
enum DF_Resolution_t : u32 {};
enum DF_ChromaSubSampling_t : u32 {};
enum DF_ColorComponentOrder_t : u32 {};
enum DF_ColorSpace_t : u32 {};
enum _komBool : u32 { komFalse = 0, komTrue = 1 };

// The 30 enum value types, in the order of the getter slots.
// clang-format off
#define KOM_ENUM_PROPERTY_TYPES(X) \
  X(AudioChannelType_t)            \
  X(DF_SampleType_t)               \
  X(IDataFormatType_t)             \
  X(AudioCompressionType_t)        \
  X(AudioCompressionFamily_t)      \
  X(AudioChannelMode_t)            \
  X(MediaStreamType_t)             \
  X(BD_BufferStatus_t)             \
  X(DF_BitRateType_t)              \
  X(DF_Profile_t)                  \
  X(DF_Level_t)                    \
  X(CodecOperation_t)              \
  X(DF_FrameLayout_t)              \
  X(DF_BufferLineOrientation_t)    \
  X(DF_ColorSiting_t)              \
  X(DF_AspectRatio_t)              \
  X(DF_ComponentRangeType_t)       \
  X(DF_CompressionFactorLabelType_t) \
  X(DF_CompressionFamilyEnum_t)    \
  X(DF_CompressedFrameType_t)      \
  X(DF_CompressionType_t)          \
  X(DF_RasterGeometryType_t)       \
  X(DF_BufferFieldOrder_t)         \
  X(DF_ComponentType_t)            \
  X(DF_SignalStandard_t)           \
  X(DF_Resolution_t)               \
  X(DF_ChromaSubSampling_t)        \
  X(DF_ColorComponentOrder_t)      \
  X(DF_ColorSpace_t)               \
  X(_komBool)
// clang-format on

// The 29 enum value types that have a setter slot (all but
// IDataFormatType_t), in slot order.
// clang-format off
#define KOM_SETTER_ENUM_PROPERTY_TYPES(X)                                                        \
  X(AudioChannelType_t) X(DF_SampleType_t) X(AudioCompressionType_t) X(AudioCompressionFamily_t) \
  X(AudioChannelMode_t) X(MediaStreamType_t) X(BD_BufferStatus_t) X(DF_BitRateType_t)             \
  X(DF_Profile_t) X(DF_Level_t) X(CodecOperation_t) X(DF_FrameLayout_t)                          \
  X(DF_BufferLineOrientation_t) X(DF_ColorSiting_t) X(DF_AspectRatio_t)                          \
  X(DF_ComponentRangeType_t) X(DF_CompressionFactorLabelType_t) X(DF_CompressionFamilyEnum_t)    \
  X(DF_CompressedFrameType_t) X(DF_CompressionType_t) X(DF_RasterGeometryType_t)                 \
  X(DF_BufferFieldOrder_t) X(DF_ComponentType_t) X(DF_SignalStandard_t) X(DF_Resolution_t)       \
  X(DF_ChromaSubSampling_t) X(DF_ColorComponentOrder_t) X(DF_ColorSpace_t) X(_komBool)
// clang-format on

// The nine numeric value types: our fixed-width type and the host's name for
// it (long is 32 bits on the host, __int64 64).
// clang-format off
#define KOM_NUMERIC_PROPERTY_TYPES(X) \
  X(f64, "double")                    \
  X(i64, "__int64")                   \
  X(u64, "unsigned __int64")          \
  X(i32, "long")                      \
  X(u32, "unsigned long")             \
  X(i16, "short")                     \
  X(u16, "unsigned short")            \
  X(i8, "signed char")                \
  X(u8, "unsigned char")
// clang-format on
