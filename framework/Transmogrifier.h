#pragma once
// Transmogrifiers stand between the host's descriptor of its output raster
// and the codec-side descriptor the engine writes through: before a decode
// they say where the engine is to write, after it they fit what it wrote into
// the host's raster. CTransmogrifier is the pass-through member of the
// family: the engine writes straight into the host's buffer.
#include "framework/HostInterfaces.h"
#include "framework/RVCodecResults.h"
#include "framework/RasterInfo.h"

class CTransmogrifier {
 public:
  using ParamFunction = void (*)(CTransmogrifier*);

  CTransmogrifier();
  CTransmogrifier(const CTransmogrifier&) = delete;
  CTransmogrifier& operator=(const CTransmogrifier&) = delete;
  virtual ~CTransmogrifier();

  // Both return framework results. Further arguments the codec base may pass
  // are not read.
  virtual RVResult TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec);
  virtual RVResult TransformCodecOutputToUncompressed(IBufferDescriptor* codec, IBufferDescriptor* host);
  // 0, or RVCODEC_ERROR_RASTER_NOT_FOUND.
  virtual RVResult SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed, CodecOperation_t operation);

  // Copies the formats' properties into the members and fills raster.
  RVResult ReadDataFormats(IDataFormat* compressed, IDataFormat* uncompressed);
  static const RasterInfo_t* FindRasterInfo(u32 signalStandard, u32 resolution, u32 bufferFieldOrder);
  // Bytes per row of width pixels; 0 for a combination without a layout.
  static u32 GetRowBytes(u32 width, u32 colorSpace, u32 componentType, u32 colorComponentOrder);
  // The pass-through parameter function: the codec side gets the host's values.
  static void DefaultLineMapParams(CTransmogrifier* t);
  // Copies count rows of dstStride bytes; 1 when dstStride exceeds srcStride
  // (nothing copied). mode 0 straight, 1 swapping row pairs.
  static u32 CopyLines(const void* src, u32 srcStride, void* dst, u32 dstStride, i32 count, u32 mode);
  // Black in the pixel format of colorSpace, colorComponentOrder and
  // componentType: 0, or 10, 11, 15 for a format without a black pattern.
  RVResult FillBlackLines(void* dst, i32 width, i32 lines, i32 stride) const;
  // Bytes one FillBlackLines row of width pixels writes (0 without a pattern).
  u32 BlackRowBytes(i32 width) const;

  // Reads the host's descriptor (step 1 of every pre-decode transform).
  void ReadHostDescriptor(IBufferDescriptor* host, bool withFlagB);
  void WriteCodecDescriptor(IBufferDescriptor* codec, bool withFlagB) const;
  // hostRowBytes derived when the host gave 0.
  u32 DerivedHostRowBytes() const;

  // Replaces the work buffer by one of size usable bytes; false (and no work
  // buffer) when no memory is left.
  bool AllocateWorkBuffer(u64 size);
  void ReleaseWorkBuffer();

  // Buffer parameters: host side as read, codec side as computed.
  u32 hostRowBytes = 0;
  u32 hostInterFieldGap = 0;
  _komBool hostBDFlagA = komTrue;
  void* hostBuffer = nullptr;
  u32 hostBufferSize = 0;
  u32 codecRowBytes = 0;
  u32 codecInterFieldGap = 0;
  void* codecBuffer = nullptr;
  u32 codecBufferSize = 0;
  _komBool codecBDFlagA = komFalse;
  _komBool bdFlagB = komFalse;

  // Copy of the uncompressed format.
  u32 colorSpace = 0;
  u32 colorComponentOrder = 0;
  u32 chromaSubSampling = 0;
  u32 resolution = 0;
  u32 signalStandard = 0;
  u32 componentType = 0;
  u32 bufferFieldOrder = 0;
  u32 rasterGeometryType = 0;
  _komBool dfFlagA = komFalse;
  u32 bufferLineOrientation = 0;

  // Copy of the compressed format.
  u32 vcid = 0;
  char name[256] = {};
  u32 numFields = 0;
  u32 storedWidth = 0;
  u32 storedHeight = 0;
  u32 compressedFrameType = 0;
  char compressionFamilyName[256] = {};
  u32 bitRate = 0;
  u32 valueA = 0;
  u32 maxCompressedFrameSize = 0;
  u32 valueB = 0;
  u32 valueC = 0;
  u32 valueD = 0;
  u32 frameLayout = 0;
  u32 firstActiveLine = 0;
  u32 secondFieldFirstActiveLine = 0;
  u32 compressedSignalStandard = 0;

  RasterInfo_t raster = {};
  CodecOperation_t operation = CodecOperation_t{0};
  ParamFunction paramFunction = nullptr;
  u8* workBuffer = nullptr;  // data of a TaggedAlignedBuffer
  u64 workBufferSize = 0;
};
