#pragma once
// The host's component-framework interfaces as the module sees them. The host
// calls by slot number, so each interface declares its operations in slot
// order (slots counted from 0, the three IKOMUnknown operations first). Types
// are those of the host's 64-bit Windows ABI mapped to fixed widths: long is
// i32, unsigned long u32, __int64 i64, host strings char16_t.
//
// Interfaces have no virtual destructor (it would take a slot): objects are
// destroyed through Release only.
#include <cstdarg>

#include "framework/Guid.h"
#include "framework/HostTypes.h"
#include "framework/KOMResults.h"

class IKOMUnknown {
 public:
  virtual KOMResult QueryInterface(const GUID& iid, void** out) = 0;  // 0
  virtual u32 AddRef() = 0;                                           // 1
  virtual u32 Release() = 0;                                          // 2

 protected:
  ~IKOMUnknown() = default;
};

class IKOMClassFactory : public IKOMUnknown {
 public:
  virtual KOMResult CreateInstance(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid,
                                   void** out) = 0;  // 3
 protected:
  ~IKOMClassFactory() = default;
};

// The host's component factory: 0 means a new object with one reference in out.
class IComponentFactory : public IKOMUnknown {
 public:
  virtual KOMResult CreateInstance(const GUID& clsid, IKOMUnknown* outer, const GUID& iid,
                                   void** out) = 0;  // 3
 protected:
  ~IComponentFactory() = default;
};

class IPluginDefinition : public IKOMUnknown {
 public:
  virtual KOMResult SetAttribute(const GUID& attributeID, const GUID& attributeTypeID, const wchar16* text,
                                 u32 value) = 0;  // 3
  virtual KOMResult Reserved4() = 0;              // 4
  virtual KOMResult Reserved5() = 0;              // 5
  virtual KOMResult Define(const GUID& pluginID, i32 value1, i32 zero, const wchar16* fileName, const GUID& vendorID,
                           const wchar16* vendorName, i32 value2,
                           i32 value3) = 0;  // 6
 protected:
  ~IPluginDefinition() = default;
};

class IComponentDefinition : public IKOMUnknown {
 public:
  virtual KOMResult Reserved3() = 0;  // 3
  virtual KOMResult Reserved4() = 0;  // 4
  virtual KOMResult Reserved5() = 0;  // 5
  virtual KOMResult Define(const GUID& componentID, const GUID& componentTypeID, i32 value, void* zero,
                           const GUID& clsid, const wchar16* name) = 0;  // 6
 protected:
  ~IComponentDefinition() = default;
};

class IDebugSink : public IKOMUnknown {
 public:
  virtual KOMResult Printf(u32 level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;  // 3
  virtual KOMResult Reserved4() = 0;                                                                       // 4
  virtual KOMResult Reserved5() = 0;                                                                       // 5
  virtual KOMResult Reserved6() = 0;                                                                       // 6
  virtual KOMResult VPrintf(u32 level, const char* format, va_list args) = 0;                              // 7
 protected:
  ~IDebugSink() = default;
};

class IDebugPrinter : public IKOMUnknown {
 public:
  virtual KOMResult Printf(u32 level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;  // 3
  virtual KOMResult VPrintf(u32 level, const char* format, va_list args) = 0;                              // 4
 protected:
  ~IDebugPrinter() = default;
};

// Typed property access of host objects and of the codec: 40 setters (slots
// 3-42) and 41 getters (slots 43-83) in one order of value types; only the
// getters have IDataFormatType_t (slot 45). Results are framework results
// (0 success); a failed getter leaves *out as it was. Pass exactly the
// value type meant: a plain int literal selects the "long" (i32) overload.
class IRVUnknown : public IKOMUnknown {
 public:
  virtual u32 SetValue(const GUID& key, AudioChannelType_t value) = 0;               // 3
  virtual u32 SetValue(const GUID& key, DF_SampleType_t value) = 0;                  // 4
  virtual u32 SetValue(const GUID& key, AudioCompressionType_t value) = 0;           // 5
  virtual u32 SetValue(const GUID& key, AudioCompressionFamily_t value) = 0;         // 6
  virtual u32 SetValue(const GUID& key, AudioChannelMode_t value) = 0;               // 7
  virtual u32 SetValue(const GUID& key, MediaStreamType_t value) = 0;                // 8
  virtual u32 SetValue(const GUID& key, BD_BufferStatus_t value) = 0;                // 9
  virtual u32 SetValue(const GUID& key, DF_BitRateType_t value) = 0;                 // 10
  virtual u32 SetValue(const GUID& key, DF_Profile_t value) = 0;                     // 11
  virtual u32 SetValue(const GUID& key, DF_Level_t value) = 0;                       // 12
  virtual u32 SetValue(const GUID& key, void* value) = 0;                            // 13
  virtual u32 SetValue(const GUID& key, CodecOperation_t value) = 0;                 // 14
  virtual u32 SetValue(const GUID& key, DF_FrameLayout_t value) = 0;                 // 15
  virtual u32 SetValue(const GUID& key, DF_BufferLineOrientation_t value) = 0;       // 16
  virtual u32 SetValue(const GUID& key, DF_ColorSiting_t value) = 0;                 // 17
  virtual u32 SetValue(const GUID& key, DF_AspectRatio_t value) = 0;                 // 18
  virtual u32 SetValue(const GUID& key, DF_ComponentRangeType_t value) = 0;          // 19
  virtual u32 SetValue(const GUID& key, DF_CompressionFactorLabelType_t value) = 0;  // 20
  virtual u32 SetValue(const GUID& key, DF_CompressionFamilyEnum_t value) = 0;       // 21
  virtual u32 SetValue(const GUID& key, DF_CompressedFrameType_t value) = 0;         // 22
  virtual u32 SetValue(const GUID& key, DF_CompressionType_t value) = 0;             // 23
  virtual u32 SetValue(const GUID& key, DF_RasterGeometryType_t value) = 0;          // 24
  virtual u32 SetValue(const GUID& key, DF_BufferFieldOrder_t value) = 0;            // 25
  virtual u32 SetValue(const GUID& key, DF_ComponentType_t value) = 0;               // 26
  virtual u32 SetValue(const GUID& key, DF_SignalStandard_t value) = 0;              // 27
  virtual u32 SetValue(const GUID& key, DF_Resolution_t value) = 0;                  // 28
  virtual u32 SetValue(const GUID& key, DF_ChromaSubSampling_t value) = 0;           // 29
  virtual u32 SetValue(const GUID& key, DF_ColorComponentOrder_t value) = 0;         // 30
  virtual u32 SetValue(const GUID& key, DF_ColorSpace_t value) = 0;                  // 31
  // size: the room granted to the copy, terminator included.
  virtual u32 SetValue(const GUID& key, const char* value, u32 size) = 0;  // 32
  virtual u32 SetValue(const GUID& key, _komBool value) = 0;               // 33
  virtual u32 SetValue(const GUID& key, f64 value) = 0;                    // 34 double
  virtual u32 SetValue(const GUID& key, i64 value) = 0;                    // 35 __int64
  virtual u32 SetValue(const GUID& key, u64 value) = 0;                    // 36 unsigned __int64
  virtual u32 SetValue(const GUID& key, i32 value) = 0;                    // 37 long
  virtual u32 SetValue(const GUID& key, u32 value) = 0;                    // 38 unsigned long
  virtual u32 SetValue(const GUID& key, i16 value) = 0;                    // 39 short
  virtual u32 SetValue(const GUID& key, u16 value) = 0;                    // 40 unsigned short
  virtual u32 SetValue(const GUID& key, i8 value) = 0;                     // 41 signed char
  virtual u32 SetValue(const GUID& key, u8 value) = 0;                     // 42 unsigned char

  virtual u32 GetValue(const GUID& key, AudioChannelType_t* out) = 0;               // 43
  virtual u32 GetValue(const GUID& key, DF_SampleType_t* out) = 0;                  // 44
  virtual u32 GetValue(const GUID& key, IDataFormatType_t* out) = 0;                // 45
  virtual u32 GetValue(const GUID& key, AudioCompressionType_t* out) = 0;           // 46
  virtual u32 GetValue(const GUID& key, AudioCompressionFamily_t* out) = 0;         // 47
  virtual u32 GetValue(const GUID& key, AudioChannelMode_t* out) = 0;               // 48
  virtual u32 GetValue(const GUID& key, MediaStreamType_t* out) = 0;                // 49
  virtual u32 GetValue(const GUID& key, BD_BufferStatus_t* out) = 0;                // 50
  virtual u32 GetValue(const GUID& key, DF_BitRateType_t* out) = 0;                 // 51
  virtual u32 GetValue(const GUID& key, DF_Profile_t* out) = 0;                     // 52
  virtual u32 GetValue(const GUID& key, DF_Level_t* out) = 0;                       // 53
  virtual u32 GetValue(const GUID& key, void** out) = 0;                            // 54
  virtual u32 GetValue(const GUID& key, CodecOperation_t* out) = 0;                 // 55
  virtual u32 GetValue(const GUID& key, DF_FrameLayout_t* out) = 0;                 // 56
  virtual u32 GetValue(const GUID& key, DF_BufferLineOrientation_t* out) = 0;       // 57
  virtual u32 GetValue(const GUID& key, DF_ColorSiting_t* out) = 0;                 // 58
  virtual u32 GetValue(const GUID& key, DF_AspectRatio_t* out) = 0;                 // 59
  virtual u32 GetValue(const GUID& key, DF_ComponentRangeType_t* out) = 0;          // 60
  virtual u32 GetValue(const GUID& key, DF_CompressionFactorLabelType_t* out) = 0;  // 61
  virtual u32 GetValue(const GUID& key, DF_CompressionFamilyEnum_t* out) = 0;       // 62
  virtual u32 GetValue(const GUID& key, DF_CompressedFrameType_t* out) = 0;         // 63
  virtual u32 GetValue(const GUID& key, DF_CompressionType_t* out) = 0;             // 64
  virtual u32 GetValue(const GUID& key, DF_RasterGeometryType_t* out) = 0;          // 65
  virtual u32 GetValue(const GUID& key, DF_BufferFieldOrder_t* out) = 0;            // 66
  virtual u32 GetValue(const GUID& key, DF_ComponentType_t* out) = 0;               // 67
  virtual u32 GetValue(const GUID& key, DF_SignalStandard_t* out) = 0;              // 68
  virtual u32 GetValue(const GUID& key, DF_Resolution_t* out) = 0;                  // 69
  virtual u32 GetValue(const GUID& key, DF_ChromaSubSampling_t* out) = 0;           // 70
  virtual u32 GetValue(const GUID& key, DF_ColorComponentOrder_t* out) = 0;         // 71
  virtual u32 GetValue(const GUID& key, DF_ColorSpace_t* out) = 0;                  // 72
  // *inOutSize: the buffer's size in bytes in, the characters written out.
  virtual u32 GetValue(const GUID& key, char* out, u32* inOutSize) = 0;  // 73
  virtual u32 GetValue(const GUID& key, _komBool* out) = 0;              // 74
  virtual u32 GetValue(const GUID& key, f64* out) = 0;                   // 75
  virtual u32 GetValue(const GUID& key, i64* out) = 0;                   // 76
  virtual u32 GetValue(const GUID& key, u64* out) = 0;                   // 77
  virtual u32 GetValue(const GUID& key, i32* out) = 0;                   // 78
  virtual u32 GetValue(const GUID& key, u32* out) = 0;                   // 79
  virtual u32 GetValue(const GUID& key, i16* out) = 0;                   // 80
  virtual u32 GetValue(const GUID& key, u16* out) = 0;                   // 81
  virtual u32 GetValue(const GUID& key, i8* out) = 0;                    // 82
  virtual u32 GetValue(const GUID& key, u8* out) = 0;                    // 83

 protected:
  ~IRVUnknown() = default;
};

// A compressed or uncompressed data format.
class IDataFormat : public IRVUnknown {
 public:
  // A new format with the same properties, identifiers and successor link,
  // holding one reference for the caller; null when none could be made.
  virtual IDataFormat* Clone() = 0;                   // 84
  virtual KOMResult CopyTo(IDataFormat* target) = 0;  // 85
  virtual u32 IsValid() = 0;                          // 86: 1 when usable

 protected:
  ~IDataFormat() = default;
};

// Queried from a data format; a batch of SetValue calls stands between
// BeginEdit and EndEdit.
class IDataFormatEdit : public IKOMUnknown {
 public:
  virtual KOMResult EndEdit() = 0;    // 3
  virtual KOMResult BeginEdit() = 0;  // 4

 protected:
  ~IDataFormatEdit() = default;
};

class ICodecDataFormat : public IKOMUnknown {
 public:
  virtual KOMResult SetNextFormat(ICodecDataFormat* next) = 0;  // 3
  virtual KOMResult GetNextFormat(ICodecDataFormat** out) = 0;  // 4: counted
  virtual KOMResult SetEncoderID(const GUID& id) = 0;           // 5
  virtual KOMResult GetEncoderID(GUID* out) = 0;                // 6
  virtual KOMResult SetDecoderID(const GUID& id) = 0;           // 7
  virtual KOMResult GetDecoderID(GUID* out) = 0;                // 8

 protected:
  ~ICodecDataFormat() = default;
};

// A block of memory described by properties only.
class IBufferDescriptor : public IRVUnknown {
 protected:
  ~IBufferDescriptor() = default;
};

// The codec interface: the typed property accessors (slots 3-83), then the
// codec's own operations (84-92). A codec class appends further virtual
// operations of its own after slot 92.
class ICodec : public IRVUnknown {
 public:
  virtual u32 SetInputOutputDataFormats(IDataFormat* input, IDataFormat* output) = 0;  // 84
  virtual u32 DecodeFrame(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2, IBufferDescriptor* reference1,
                          IBufferDescriptor* reference2, IBufferDescriptor* intermediate, IBufferDescriptor* output,
                          u32 decodeMask) = 0;                                         // 85
  virtual u32 UnsupportedSlot86() = 0;                                                 // 86
  virtual u32 GetDataFormat(IDataFormat** format) = 0;                                 // 87
  virtual u32 UnsupportedSlot88() = 0;                                                 // 88
  virtual u32 UnsupportedSlot89() = 0;                                                 // 89
  virtual u32 ProcessStream(IBufferDescriptor* input, IBufferDescriptor* output) = 0;  // 90
  virtual u32 Preset(IRVUnknown* sample, IDataFormat* compressedFormat) = 0;           // 91
  virtual u32 FlushBuffers(u32 flag) = 0;                                              // 92

 protected:
  ~ICodec() = default;
};
