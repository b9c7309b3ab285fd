#pragma once
// The codec object the host creates through the module's class factory: the
// ICodec face (the host calls it by slot), the IRVDebug face, and the codec
// base whose hooks it fills with the MPEG-2 decoder engine.
#include <map>

#include "Source/MPEG2IBP/IVeskIBPCodecInterface.h"
#include "framework/Guids.h"
#include "framework/RVIBPCodec.h"
#include "plugin/Capabilities.h"
#include "plugin/CodecSetters.h"
#include "framework/IRVDebug.h"

class CRVVeskMPEG2IBPCodec : public CCodecSetterFace<CRVVeskMPEG2IBPCodec>, public IRVDebug, public CRVIBPCodec {
 public:
  // ICodec slots 94 to 99. Declared first: the host finds them by place,
  // right after slot 93 of the setter face.
  virtual u32 UnsupportedSlot94Face() { return CRVIBPCodec::UnsupportedSlot94(); }
  virtual u32 UnsupportedSlot95Face() { return CRVIBPCodec::UnsupportedSlot95(); }
  virtual u32 UnsupportedSlot96Face(void* a, void* b, void* c, void* d, void* e, void* f, void* g, u32 h) {
    return CRVIBPCodec::UnsupportedSlot96(a, b, c, d, e, f, g, h);
  }
  virtual u32 UnsupportedSlot97() { return RVCODEC_ERROR_NOT_SUPPORTED; }
  virtual u32 UnsupportedSlot98Face() { return CRVIBPCodec::UnsupportedSlot98(); }
  virtual u32 UnsupportedSlot99Face() { return CRVIBPCodec::UnsupportedSlot99(); }

  explicit CRVVeskMPEG2IBPCodec(IKOMUnknown* outer);
  ~CRVVeskMPEG2IBPCodec() override;

  // The class factory's creation function.
  static KOMResult CreateInstance(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid, void** out);
  // Prints one of the engine's diagnostic lines to the framework's printer;
  // handed to the engine when the implementor is created.
  static void PrintEngineLine(IDebugPrinter* printer, u32 level, const char* text);

  KOM_DELEGATE_TO_CONTROLLING()

  KOMResult Initialize(IKOMUnknown* host) override;
  KOMResult InternalQueryInterface(const GUID& iid, void** out) override;

  // IRVDebug.
  u32 GetLastError(u32* code) override;
  u32 GetErrorString(i32 code, char* buffer, i32 length) override;

  // The getter slots 43-83: the registry's, but for the codec's own two.
#define MPEG2IBP_GETTER_SLOT(T) \
  u32 GetValue(const GUID& key, T* out) override { return CRVUnknown::GetValue<T>(key, out); }
  KOM_ENUM_PROPERTY_TYPES(MPEG2IBP_GETTER_SLOT)
  MPEG2IBP_GETTER_SLOT(void*)
  MPEG2IBP_GETTER_SLOT(f64)
  MPEG2IBP_GETTER_SLOT(i64)
  MPEG2IBP_GETTER_SLOT(u64)
  MPEG2IBP_GETTER_SLOT(i32)
  MPEG2IBP_GETTER_SLOT(i16)
  MPEG2IBP_GETTER_SLOT(i8)
  MPEG2IBP_GETTER_SLOT(u8)
#undef MPEG2IBP_GETTER_SLOT
  u32 GetValue(const GUID& key, char* out, u32* inOutSize) override {
    return CRVUnknown::GetValue(key, out, inOutSize);
  }
  u32 GetValue(const GUID& key, u32* value) override;  // 79
  u32 GetValue(const GUID& key, u16* value) override;  // 81
  u32 SetValue(const GUID& key, u32 value) override;   // 38
  u32 SetValue(const GUID& key, u16 value) override;   // 40
  using CCodecSetterFace<CRVVeskMPEG2IBPCodec>::SetValue;

  // ICodec slots 84-92.
  u32 SetInputOutputDataFormats(IDataFormat* input, IDataFormat* output) override {
    return CRVIBPCodec::SetInputOutputDataFormats(input, output);
  }
  u32 DecodeFrame(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2, IBufferDescriptor* reference1,
                  IBufferDescriptor* reference2, IBufferDescriptor* intermediate, IBufferDescriptor* output,
                  u32 decodeMask) override {
    return CRVIBPCodec::DecodeFrame(compressed1, compressed2, reference1, reference2, intermediate, output, decodeMask);
  }
  u32 UnsupportedSlot86() override { return RVCODEC_ERROR_NOT_SUPPORTED; }
  u32 GetDataFormat(IDataFormat** format) override { return CRVIBPCodec::GetDataFormat(format); }
  u32 UnsupportedSlot88() override { return CRVIBPCodec::UnsupportedSlot88(); }
  u32 UnsupportedSlot89() override { return CRVIBPCodec::UnsupportedSlot89(); }
  u32 ProcessStream(IBufferDescriptor* input, IBufferDescriptor* output) override {
    return CRVIBPCodec::ProcessStream(input, output);
  }
  u32 Preset(IRVUnknown* sample, IDataFormat* compressedFormat) override {
    return CRVIBPCodec::Preset(sample, compressedFormat);
  }
  u32 FlushBuffers(u32 flag) override { return CRVIBPCodec::FlushBuffers(flag); }

  // The codec base's hooks.
  RVResult TranslateDecodeParameters(IDataFormat* compressedFormat, IDataFormat* uncompressedFormat) override;
  RVResult TranslateEncodeParameters(IDataFormat* compressedFormat, IDataFormat* uncompressedFormat) override;
  RVResult ConfigureCodec() override;
  RVResult GetCapabilities(CodecCapabilities_t* capabilities) override;
  RVResult DecodeFrameInternal(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2,
                               IBufferDescriptor* reference1, IBufferDescriptor* reference2,
                               IBufferDescriptor* intermediate, IBufferDescriptor* output, u32 decodeMask) override;
  RVResult DecodeStream(IBufferDescriptor* compressed, IBufferDescriptor* output) override;
  RVResult PresetInternal(IRVUnknown* sample, IDataFormat* compressedFormat) override;
  RVResult FlushBuffersInternal(u32 flag) override;
  RVResult FlushBuffersInternal() override;
  RVResult EncodeFrame(IBufferDescriptor* input, IBufferDescriptor* output) override;
  u32 GetUncompressedFrameSize(const CompInfo_t* compInfo) override;
  RVResult GetMaxCompressedFrameSize(const CompInfo_t* compInfo, IDataFormat* compressedFormat, u32* size) override;

  // The same steps as TranslateDecodeParameters, formats the other way
  // round, leaving the operation alone.
  RVResult TranslateDecodeFormats(IDataFormat* uncompressedFormat, IDataFormat* compressedFormat);
  // Writes "MPEG2IBP: error %d at %s, line %d\n" and answers the translation.
  RVResult TranslateImplementorError(i32 code, const char* file, u32 line);
  // An engine result as a framework result; never 0 for a failure.
  RVResult TranslateResult(i32 engineResult) const;

  // The row of CompressionTable that fits the stream best; false when none.
  static bool FindBestCompressionMatch(const StreamInfo_t* stream, CompInfo_t* best);

  // Test access.
  bool IsReady() const { return ready != 0; }
  IVeskIBPCodecInterface* GetImplementor() const { return implementor; }
  const UDFInfo_t& GetOutputFormat() const { return *outputFormat; }
  const CompInfo_t* GetCompInfo() const { return compInfo; }
  u32 GetVCID() const { return vcid; }
  // Installs an engine (owned from then on) in place of the one
  // ConfigureCodec would create.
  void SetImplementorForTesting(IVeskIBPCodecInterface* engine) {
    delete implementor;
    implementor = engine;
  }

 private:
  RVResult TranslateFormats(IDataFormat* compressedFormat, IDataFormat* uncompressedFormat);

  UDFInfo_t* outputFormat = nullptr;  // owned
  const CompInfo_t* compInfo = nullptr;
  // The selected row with the chroma the declared format names, when that
  // differs from the row's and the row's profile allows it (a High-profile
  // row serves 4:2:2 streams too); compInfo then points here.
  CompInfo_t declaredRow{};
  IVeskIBPCodecInterface* implementor = nullptr;  // owned
  u32 outputSignalStandard = 0;
  u8 ready = 0;
  u32 vcid = 0;
  u16 uint16A = kCodecUInt16AValue;
  u16 uint16B = 0xFFFF;
  u32 threadCount = kCodecInitialThreadCount;
  u32 maxThreadCount = kCodecMaxThreadCount;
  std::map<i32, i32> ErrorCodeTranslation;
  std::map<i32, i32> profileIndexMap;
  std::map<i32, i32> levelIndexMap;
  std::map<i32, i32> vbvSizeMap;
};
