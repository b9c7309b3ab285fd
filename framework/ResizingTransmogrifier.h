#pragma once
// The resizing transmogrifier: for the formats coded 352 pixels wide with one
// picture per frame. The engine decodes an 8-bit picture into the work
// buffer; after each decode every coded line is widened to the host raster's
// width and laid into the raster by a resize line map, the rest filled with
// black; for 10-bit, 2.14, 16-bit and V210 output the whole picture then
// goes through the component type converter into the host's buffer.
#include "framework/ComponentTypeConverter.h"
#include "framework/LMTransmogrifier.h"

class CResizingTransmogrifier : public CLMTransmogrifier {
 public:
  explicit CResizingTransmogrifier(IKOMUnknown* host = nullptr);
  ~CResizingTransmogrifier() override;

  // 0, 39, 41, or in the encode direction a converter result.
  RVResult TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec) override;
  // 0, 39, 41, or a converter result.
  RVResult TransformCodecOutputToUncompressed(IBufferDescriptor* codec, IBufferDescriptor* host) override;
  // 0, 2, 13, 16, 17, 26 or 40.
  RVResult SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed, CodecOperation_t operation) override;

  LineMapParams resizeParams = nullptr;
  LineMapTransform resizeTransform = nullptr;
  void* convertBufferBlock = nullptr;  // from realloc
  u8* convertBuffer = nullptr;
  u8 convertBufferOwned = 0;
  u32 convertBufferSize = 0;
  u8 convertActive = 0;
  ComponentTypeConverter* converter = nullptr;
  u8 convertToRGB = 0;

 private:
  RVResult AllocateConvertBuffer(u32 space, u32 order);
  // The converter writes the 8-bit picture into the host's buffer, honouring
  // the host's row pitch and field gap.
  RVResult ConvertIntoHost(const u8* picture, u32 pictureBytes);

  // The host's own pixel format and layout, kept while the members describe
  // the 8-bit picture.
  u32 hostFormatSpace_ = 0;
  u32 hostFormatOrder_ = 0;
  u32 hostFormatType_ = 0;
  u32 hostPitch_ = 0;
  u32 hostGap_ = 0;
};
