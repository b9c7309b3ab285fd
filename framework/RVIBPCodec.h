#pragma once
// The codec-module base of a codec: checks the host's arguments, keeps the
// codec operation, owns the transmogrifier that fits the codec's output to the
// host's raster and the codec-side buffer descriptor it fills, publishes the
// codec's compressed formats, and turns the host's ICodec calls into calls of
// the twelve hooks a concrete codec implements. Every failing step writes one
// diagnostic line at level 1.
#include <vector>

#include "framework/Capabilities.h"
#include "framework/DataFormatRegistry.h"
#include "framework/RVUnknown.h"
#include "platform/FormatRecords.h"

class CTransmogrifier;

class CRVIBPCodec : public CRVUnknown {
 public:
  explicit CRVIBPCodec(IKOMUnknown* outer);
  CRVIBPCodec();
  ~CRVIBPCodec() override;

  // Queries the host's component factory, creates the codec-side buffer
  // descriptor, then attaches the module base (whose result decides).
  KOMResult Initialize(IKOMUnknown* host) override;

  // The hooks, in slot order. Every one but GetUncompressedFrameSize answers
  // a framework result.
  virtual RVResult TranslateDecodeParameters(IDataFormat* compressedFormat, IDataFormat* uncompressedFormat) = 0;
  virtual RVResult TranslateEncodeParameters(IDataFormat* compressedFormat, IDataFormat* uncompressedFormat) = 0;
  // 0 means transmogrifier is set.
  virtual RVResult ConfigureCodec() = 0;
  virtual RVResult GetCapabilities(CodecCapabilities_t* capabilities) = 0;
  virtual RVResult DecodeFrameInternal(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2,
                                       IBufferDescriptor* reference1, IBufferDescriptor* reference2,
                                       IBufferDescriptor* intermediate, IBufferDescriptor* output, u32 decodeMask) = 0;
  // Decodes into the buffer of output (the codec-side descriptor) and writes
  // the output stream status to its PropKey_BufferStatus.
  virtual RVResult DecodeStream(IBufferDescriptor* compressed, IBufferDescriptor* output) = 0;
  virtual RVResult PresetInternal(IRVUnknown* sample, IDataFormat* compressedFormat) = 0;
  // The form for a non-zero flag, then the form for a zero flag.
  virtual RVResult FlushBuffersInternal(u32 flag) = 0;
  virtual RVResult FlushBuffersInternal() = 0;
  virtual RVResult EncodeFrame(IBufferDescriptor* input, IBufferDescriptor* output) = 0;
  virtual u32 GetUncompressedFrameSize(const CompInfo_t* compInfo) = 0;
  // *size counts only when the result is 0.
  virtual RVResult GetMaxCompressedFrameSize(const CompInfo_t* compInfo, IDataFormat* compressedFormat, u32* size) = 0;

  // The ICodec operations.
  RVResult SetInputOutputDataFormats(IDataFormat* input, IDataFormat* output);
  RVResult DecodeFrame(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2, IBufferDescriptor* reference1,
                       IBufferDescriptor* reference2, IBufferDescriptor* intermediate, IBufferDescriptor* output,
                       u32 decodeMask);
  // Publishes this object's formats when they are not yet all published,
  // then hands out one format of the walk (DataFormatRegistry::CopySelectedFormat).
  RVResult GetDataFormat(IDataFormat** format);
  RVResult ProcessStream(IBufferDescriptor* input, IBufferDescriptor* output);
  RVResult Preset(IRVUnknown* sample, IDataFormat* compressedFormat);
  RVResult FlushBuffers(u32 flag);

  // Operations this codec does not offer (ICodec slots 88, 89 and the codec
  // class's slots 94, 95, 96, 98, 99): 3, whatever the arguments.
  RVResult UnsupportedSlot88() { return RVCODEC_ERROR_NOT_SUPPORTED; }
  RVResult UnsupportedSlot89() { return RVCODEC_ERROR_NOT_SUPPORTED; }
  RVResult UnsupportedSlot94() { return RVCODEC_ERROR_NOT_SUPPORTED; }
  RVResult UnsupportedSlot95() { return RVCODEC_ERROR_NOT_SUPPORTED; }
  RVResult UnsupportedSlot96(void*, void*, void*, void*, void*, void*, void*, u32) {
    return RVCODEC_ERROR_NOT_SUPPORTED;
  }
  RVResult UnsupportedSlot98() { return RVCODEC_ERROR_NOT_SUPPORTED; }
  RVResult UnsupportedSlot99() { return RVCODEC_ERROR_NOT_SUPPORTED; }

  // Publishing offered to codec modules.
  // A new compressed format with the row's properties (the caller owns its
  // creation reference), or null.
  IDataFormat* CreateCDFFromCompInfo(const CompInfo_t* row);
  // Publishes every row again, whatever was published before.
  void BuildCapabilities();
  // A new uncompressed format of the record's 13 fields and its raster size,
  // or null.
  IDataFormat* CreateUDF(const UDFInfo_t* format, const CompInfo_t* row);

  // Test and codec access.
  CTransmogrifier* GetTransmogrifier() const { return transmogrifier; }
  IBufferDescriptor* GetCodecBufferDescriptor() const { return codecBufferDescriptor.Get(); }
  CodecOperation_t GetOperation() const { return operation; }
  const DataFormatRegistry& GetFormatRegistry() const { return formatRegistry; }
  const CodecCapabilities_t& GetPublishedCapabilities() const { return capabilities; }
  bool DataFormatsPublished() const { return dataFormatsPublished; }

 protected:
  CTransmogrifier* transmogrifier = nullptr;  // owned
  KOMPtr<IBufferDescriptor> codecBufferDescriptor;
  CodecOperation_t operation{0};
  DataFormatRegistry formatRegistry;
  CodecCapabilities_t capabilities;

 private:
  // Steps of publishing; true when every row was registered.
  bool PublishFormats();
  RVResult SetInputOutputDataFormatsUnguarded(IDataFormat* input, IDataFormat* output);
  RVResult DecodeFrameUnguarded(IBufferDescriptor* compressed1, IBufferDescriptor* compressed2,
                                IBufferDescriptor* reference1, IBufferDescriptor* reference2,
                                IBufferDescriptor* intermediate, IBufferDescriptor* output, u32 decodeMask);
  RVResult ProcessStreamUnguarded(IBufferDescriptor* input, IBufferDescriptor* output);
  RVResult OperationFailed();

  // Per object: a codec object publishes into its own registry, and a
  // publishing that did not complete is tried again at the next call.
  bool dataFormatsPublished = false;
};

// Appends to out every single-valued record the capability row allows: each
// combination of one allowed value per field (ColorSpace slowest,
// RasterGeometryType fastest), FlagA, Field11 and FlagB copied. Nothing when a
// field allows no value.
void ExpandCapabilityMasks(const UDFInfo_t& masks, std::vector<UDFInfo_t>& out);
