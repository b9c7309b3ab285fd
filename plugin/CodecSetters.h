#pragma once
// The setter side of the codec's ICodec face: the slots answered by the codec
// base's property registry, and the codec's own two writable properties, the
// decoder thread count (slot 38) and PropKey_UInt16A (slot 40).
#include <type_traits>

#include "Source/MPEG2IBP/IVeskIBPCodecInterface.h"
#include "framework/HostInterfaces.h"
#include "framework/RVIBPCodec.h"
#include "framework/RVUnknown.h"

inline constexpr CodecOperation_t kCodecOperationEncode{1};
inline constexpr CodecOperation_t kCodecOperationDecode{2};

// The thread count a new codec object holds, and the one every encode set leaves.
inline constexpr u32 kCodecInitialThreadCount = 1;
// The most decoder threads the codec reports (PropKey_MaxThreadCount) and the
// most worker threads the engine's job dispatch can wait on.
inline constexpr u32 kCodecMaxThreadCount = 16;
// PropKey_UInt16A's value from creation on; a set keeps it.
inline constexpr u16 kCodecUInt16AValue = 0x7FFF;

// Slot 38. Any key but PropKey_ThreadCount: 42, whatever the operation.
// Encode: threadCount becomes 1 whatever the value, 0. Decode: the count goes
// to the implementor, which rebuilds its per-thread resources and workers;
// its result is translated like every engine result, so a failed rebuild is
// not reported as success. A decode set with no implementor (a configuration
// that failed before creating it) answers 32, as before any configuration; a
// count above 16 never reaches the engine and answers the framework code of
// the engine's threading error (36). Any other operation: 32.
RVResult SetCodecThreadCount(const GUID& key, u32 value, CodecOperation_t operation,
                             IVeskIBPCodecInterface* implementor, u32& threadCount);

// Slot 40. Any key but PropKey_UInt16A: 42, whatever the operation. Encode or
// decode: uint16A is set to 0x7FFF, the value passed is not used, 0. Any
// other operation: 32.
RVResult SetCodecUInt16A(const GUID& key, u16 value, CodecOperation_t operation, u16& uint16A);

// The framework result of an engine result: ErrorCodeMapTable's pair, or the
// decoder error (36) for a code without one.
RVResult TranslateEngineResult(i32 engineResult);

// The ICodec face of a codec class with the setter slots filled: every setter
// slot but 38 and 40 goes to the accessor of the codec's CRVIBPCodec part for
// the slot's value type, with the same key and value, and returns its result
// unchanged. Slot 93, the setter for IDataFormatType_t, is declared here as
// the first virtual operation after ICodec's, so a codec class deriving from
// this face (as its first base) appends its own further operations after it.
// Slots 38 and 40, the getters and the codec operations stay to the codec
// class.
template <class Codec>
class CCodecSetterFace : public ICodec {
 public:
#define KOM_EXACT_SETTER_SLOT(T) \
  u32 SetValue(const GUID& key, T value) override { return Base().template SetValue<T>(key, value); }
  KOM_EXACT_SETTER_SLOT(AudioChannelType_t)               // 3
  KOM_EXACT_SETTER_SLOT(DF_SampleType_t)                  // 4
  KOM_EXACT_SETTER_SLOT(AudioCompressionType_t)           // 5
  KOM_EXACT_SETTER_SLOT(AudioCompressionFamily_t)         // 6
  KOM_EXACT_SETTER_SLOT(AudioChannelMode_t)               // 7
  KOM_EXACT_SETTER_SLOT(MediaStreamType_t)                // 8
  KOM_EXACT_SETTER_SLOT(BD_BufferStatus_t)                // 9
  KOM_EXACT_SETTER_SLOT(DF_BitRateType_t)                 // 10
  KOM_EXACT_SETTER_SLOT(DF_Profile_t)                     // 11
  KOM_EXACT_SETTER_SLOT(DF_Level_t)                       // 12
  KOM_EXACT_SETTER_SLOT(void*)                            // 13
  KOM_EXACT_SETTER_SLOT(CodecOperation_t)                 // 14
  KOM_EXACT_SETTER_SLOT(DF_FrameLayout_t)                 // 15
  KOM_EXACT_SETTER_SLOT(DF_BufferLineOrientation_t)       // 16
  KOM_EXACT_SETTER_SLOT(DF_ColorSiting_t)                 // 17
  KOM_EXACT_SETTER_SLOT(DF_AspectRatio_t)                 // 18
  KOM_EXACT_SETTER_SLOT(DF_ComponentRangeType_t)          // 19
  KOM_EXACT_SETTER_SLOT(DF_CompressionFactorLabelType_t)  // 20
  KOM_EXACT_SETTER_SLOT(DF_CompressionFamilyEnum_t)       // 21
  KOM_EXACT_SETTER_SLOT(DF_CompressedFrameType_t)         // 22
  KOM_EXACT_SETTER_SLOT(DF_CompressionType_t)             // 23
  KOM_EXACT_SETTER_SLOT(DF_RasterGeometryType_t)          // 24
  KOM_EXACT_SETTER_SLOT(DF_BufferFieldOrder_t)            // 25
  KOM_EXACT_SETTER_SLOT(DF_ComponentType_t)               // 26
  KOM_EXACT_SETTER_SLOT(DF_SignalStandard_t)              // 27
  KOM_EXACT_SETTER_SLOT(DF_Resolution_t)                  // 28
  KOM_EXACT_SETTER_SLOT(DF_ChromaSubSampling_t)           // 29
  KOM_EXACT_SETTER_SLOT(DF_ColorComponentOrder_t)         // 30
  KOM_EXACT_SETTER_SLOT(DF_ColorSpace_t)                  // 31
#undef KOM_EXACT_SETTER_SLOT
  u32 SetValue(const GUID& key, const char* text, u32 size) override {  // 32
    return Base().SetValue(key, text, size);
  }
  u32 SetValue(const GUID& key, _komBool value) override {  // 33
    return Base().template SetValue<_komBool>(key, value);
  }
#define KOM_NUMERIC_SETTER_SLOT(T) \
  u32 SetValue(const GUID& key, T value) override { return Base().template SetNumericValue<T>(key, value); }
  KOM_NUMERIC_SETTER_SLOT(f64)  // 34 double
  KOM_NUMERIC_SETTER_SLOT(i64)  // 35 __int64
  KOM_NUMERIC_SETTER_SLOT(u64)  // 36 unsigned __int64
  KOM_NUMERIC_SETTER_SLOT(i32)  // 37 long
  // 38 unsigned long: the codec class's own (SetCodecThreadCount).
  KOM_NUMERIC_SETTER_SLOT(i16)  // 39 short
  // 40 unsigned short: the codec class's own (SetCodecUInt16A).
  KOM_NUMERIC_SETTER_SLOT(i8)  // 41 signed char
  KOM_NUMERIC_SETTER_SLOT(u8)  // 42 unsigned char
#undef KOM_NUMERIC_SETTER_SLOT
  using ICodec::SetValue;  // 38 and 40 stay visible here

  // 93: ICodec has no setter for IDataFormatType_t; the codec class adds it.
  virtual u32 SetValue(const GUID& key, IDataFormatType_t value) {
    return Base().template SetValue<IDataFormatType_t>(key, value);
  }

 protected:
  CCodecSetterFace() = default;
  ~CCodecSetterFace() = default;

 private:
  // From the interface pointer to the codec's framework part.
  CRVIBPCodec& Base() {
    static_assert(std::is_base_of_v<CRVIBPCodec, Codec>, "the codec stands on CRVIBPCodec");
    return *static_cast<Codec*>(this);
  }
};
