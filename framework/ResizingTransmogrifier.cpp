/*
 * Runs the params and transform pair that widens a coded picture and lays it into the host's
 * raster, with an optional pass through a component type converter. SetDataFormats reads both
 * formats, sizes the work buffer, picks the pair and, where needed, prepares an 8-bit conversion
 * buffer. For a picture, TransformUncompressedToCodecInput must come first: it records the host's
 * buffer, pitch and gap, which TransformCodecOutputToUncompressed relies on because it ignores its
 * own arguments. With conversion active, the map draws into the conversion buffer and
 * ConvertIntoHost carries the result to the host.
 */
#include "framework/ResizingTransmogrifier.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <algorithm>

#include "framework/ResizeLineMap.h"
#include "platform/AllocationGate.h"

namespace {

using Pair = CLMTransmogrifier::LineMapPair;

// Which pair a configuration takes; *resized for the line maps that widen
// at full resolution. No pair (params null) with result 0 is a configuration
// without one.
Pair ChoosePair(u32 res, u32 fieldOrder, u32 sw, u32 nf, i64 o1, bool* resized, RVResult* result) {
  using namespace ResizeLineMap;
  *resized = false;
  *result = RVCODEC_SUCCESSFUL;
  const i32 fo = static_cast<i32>(fieldOrder);
  // A coded size that matches none of these flags falls to the last return of its branch, which is
  // no pair for some field orders and a cropping pair of the base class for others.
  const bool w352 = sw == 352 && nf == 1, w288 = sw == 288 && nf == 1, w720 = sw == 720 && nf == 1;
  const bool w720x2 = sw == 720 && nf == 2;
  const Pair none{nullptr, nullptr};
  // Marks the pair as a full-resolution widening. Half and quarter resolution pairs are returned
  // without the mark, so SetDataFormats does not allocate a conversion buffer for them on account
  // of a deep component type.
  auto resize = [&](const Pair& p) {
    *resized = true;
    return p;
  };
  auto refuse = [&]() {
    *result = RVCODEC_ERROR_INVALID_FIELD_ORDER;
    return none;
  };
  if (res == 1) {
    if (fo == 4 || fo == 8) {
      // The sign of o1 decides: at zero or above the coded picture starts at or below the raster's
      // first active line and the direct map fits, below zero the cropping map is taken.
      if (w352) return resize(o1 >= 0 ? kFieldBlocksDirect352 : kFieldBlocksCropping352);
      if (w288) return resize(kFieldBlocksCropping288);
      if (w720) return resize(kFieldBlocksCropping720);
      if (w720x2) return CLMTransmogrifier::kSeparatedFieldsCropping;
      return none;
    }
    if (fo == 1 || fo == 2) {
      if (w352) return resize(o1 >= 0 ? kInterleavedDirect352 : kInterleavedCropping352);
      if (w288) return resize(kInterleavedCropping288);
      if (w720) return resize(kInterleavedCropping720);
      if (w720x2) return CLMTransmogrifier::kInterleavedFrameCropping;
      return none;
    }
    if (fo == 64) {
      if (w352) return resize(o1 >= 0 ? kInterleavedDirect352 : kInterleavedCropping352);
      if (w288) return resize(kInterleavedCropping288);
      return CLMTransmogrifier::kInterleavedFrameCropping;
    }
    if (fo == 128 || fo == 256) {
      if (w352) return resize(o1 >= 0 ? kFieldBlocksDirect352 : kFieldBlocksCropping352);
      if (w288) return resize(kFieldBlocksCropping288);
      return CLMTransmogrifier::kTwoBlockFrameCropping;
    }
    if (fo == 16 || fo == 32) {
      // These orders take the cropping map whatever the sign of o1, unlike the branches above.
      if (w352) return resize(kFieldBlocksCropping352);
      if (w288) return resize(kFieldBlocksCropping288);
      if (w720) return resize(kFieldBlocksCropping720);
      if (w720x2) return CLMTransmogrifier::kOneBlockCropping;
      return none;
    }
    if (fo == 512 || fo == 1024) {
      if (w352) return resize(kFieldBlocksCropping352);
      if (w288) return resize(kFieldBlocksCropping288);
      return CLMTransmogrifier::kOneBlockCropping;
    }
    return refuse();
  }
  if (res == 2) {
    if (fo == 16 || fo == 32) {
      if (w352) return o1 >= 0 ? kHalfDirect352 : kHalfCropping352;
      if (w288) return kHalfCropping288;
      if (w720) return kHalfCropping720;
      return CLMTransmogrifier::kHalfFieldCropping;
    }
    if (fo == 512 || fo == 1024) {
      // The conditional evaluates just the chosen side, so *result turns into an error for a
      // negative o1 alone. Orders 16 and 32 have a cropping map for that case.
      if (w352) return o1 >= 0 ? kHalfDirect352 : refuse();
      if (w288) return kHalfCropping288;
      return CLMTransmogrifier::kHalfFrameCropping;
    }
    return refuse();
  }
  if (res == 4) {
    if (fo == 16 || fo == 32) {
      if (w352) return o1 >= 0 ? kQuarter352Direct : kQuarter352Cropping;
      if (w288) return kQuarter288;
      if (w720) return kQuarter720;
      return CLMTransmogrifier::kQuarterCropping;
    }
    if (fo == 512 || fo == 1024) {
      if (w352) return o1 >= 0 ? kQuarter352Direct : refuse();
      if (w288) return kQuarter288;
      return CLMTransmogrifier::kQuarterCropping;
    }
    return refuse();
  }
  *result = RVCODEC_ERROR_INVALID_RESOLUTION;
  return none;
}

// Tells the orders whose two fields lie in separate blocks, one after the other. ConvertIntoHost
// puts the host's field gap between the blocks for these orders and ignores it for the rest.
bool TwoBlockOrder(u32 fo) { return fo == 4 || fo == 8 || fo == 128 || fo == 256; }

}  // namespace

CResizingTransmogrifier::CResizingTransmogrifier(IKOMUnknown* host) : CLMTransmogrifier(host) {
  // A failed allocation leaves converter null instead of throwing. SetDataFormats tolerates that,
  // and the transforms report it once a conversion is due.
  converter = new (std::nothrow) ComponentTypeConverter();
}

CResizingTransmogrifier::~CResizingTransmogrifier() {
  // A block kept from an earlier configuration belongs to the object too.
  std::free(convertBufferBlock);
  convertBufferBlock = nullptr;
  convertBuffer = nullptr;
  delete converter;
  converter = nullptr;
}

// Sizes the buffer for one 8-bit picture of the raster, blanking lines included, so blankingLines
// must be set before the call. With space 4 and order 2, a raster 720 wide with 240 lines, no
// blanking and 2 fields needs 1440 * 240 * 2 = 691200 bytes.
RVResult CResizingTransmogrifier::AllocateConvertBuffer(u32 space, u32 order) {
  const u64 size = static_cast<u64>(GetRowBytes(raster.Width, space, 1, order)) *
                   (static_cast<u64>(raster.Lines) + blankingLines) * raster.FieldsInBuffer;
  void* block = size + 16 <= SIZE_MAX && size <= UINT32_MAX && platform::AllocationPermitted()
                    ? std::realloc(convertBufferBlock, size + 16)
                    : nullptr;
  // A failed realloc leaves the earlier block allocated. convertBufferBlock still points to it, so
  // the destructor or a later call can deal with it, while the cleared owned flag keeps the
  // transforms from using it.
  if (!block) {
    convertBufferOwned = 0;
    convertBufferSize = 0;
    return RVCODEC_ERROR_OUT_OF_MEMORY;
  }
  convertBufferBlock = block;
  convertBufferSize = static_cast<u32>(size);
  // Takes the first 16-byte boundary strictly above the block's start: a block ending in 8 moves
  // up by 8 bytes, an aligned one by 16. The shift never exceeds the 16 extra bytes requested, so
  // the full size fits behind it.
  convertBuffer = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t{15}) + 16);
  convertBufferOwned = 1;
  convertActive = 1;
  return RVCODEC_SUCCESSFUL;
}

RVResult CResizingTransmogrifier::SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed,
                                                 CodecOperation_t op) {
  const RVResult r = ReadDataFormats(compressed, uncompressed);
  if (r != RVCODEC_SUCCESSFUL) return r;
  operation = op;
  // The cast makes the product 64-bit before the multiplications. A picture 352 wide and 240 high
  // with one field and 2 bytes per pixel gives 704 * 240 = 168960, or 211200 for component type
  // 64, and 256 more bytes in both cases.
  u64 workSize = static_cast<u64>(GetRowBytes(storedWidth, colorSpace, componentType, colorComponentOrder)) *
                 storedHeight * numFields;
  if (componentType == 64) workSize = workSize * 5 / 4;
  workSize += 256;
  if (signalStandard != compressedSignalStandard) return RVCODEC_ERROR_SIGNAL_STANDARD_MISMATCH;

  bool resized = false;
  // Geometry 4 passes the picture through and needs no work buffer, so both the allocation and the
  // choice of a line map are skipped.
  if (rasterGeometryType == 4) {
    resizeParams = kPassThrough.params;
    resizeTransform = kPassThrough.transform;
  } else {
    if (rasterGeometryType != 1 && rasterGeometryType != 2) return RVCODEC_ERROR_INVALID_RASTER_GEOMETRY;
    if (!AllocateWorkBuffer(workSize)) return RVCODEC_ERROR_OUT_OF_MEMORY;
    if (rasterGeometryType == 2) {
      if (raster.IsSD == 0) {
        blankingLines = 0;
        return RVCODEC_ERROR_INVALID_RASTER_GEOMETRY;
      }
      blankingLines = raster.BlankingLines;
    } else {
      blankingLines = 0;
    }
    RVResult chosen;
    // Widened to 64 bits because the unsigned difference would wrap instead of going negative: 20
    // - 0 - 23 must give -3 to select a cropping map.
    const i64 o1 = static_cast<i64>(firstActiveLine) - valueB - raster.FirstActiveLine;
    const Pair pair = ChoosePair(resolution, bufferFieldOrder, storedWidth, numFields, o1, &resized, &chosen);
    if (chosen != RVCODEC_SUCCESSFUL) return chosen;
    if (FrameOrderOverFieldLines()) return RVCODEC_ERROR_INVALID_FIELD_ORDER;
    if (pair.params) {
      resizeParams = pair.params;
      resizeTransform = pair.transform;
    }
  }

  // The flags start from zero for each configuration, but the block itself is kept so that
  // AllocateConvertBuffer can reuse it through realloc.
  convertActive = 0;
  convertBufferOwned = 0;
  convertToRGB = 0;
  // Saved before the branch below rewrites the three members to describe the 8-bit picture;
  // ConvertIntoHost computes the host's row length from these copies.
  hostFormatSpace_ = colorSpace;
  hostFormatOrder_ = colorComponentOrder;
  hostFormatType_ = componentType;
  const bool rasterGeometry = rasterGeometryType == 1 || rasterGeometryType == 2;

  // Decoding narrow JFIF pictures to colour space 2 goes through an 8-bit picture in space 4,
  // order 2. The converter must get the host's format before the members are overwritten, since
  // the maps then work from the members.
  if (std::string_view(compressionFamilyName) == "JFIF" && rasterGeometry &&
      (storedWidth == 288 || storedWidth == 352) && colorSpace == 2 && operation == 2) {
    convertToRGB = 1;
    if (const RVResult a = AllocateConvertBuffer(4, 2); a != RVCODEC_SUCCESSFUL) return a;
    if (converter)
      converter->SetFormats(1, componentType, colorSpace, colorComponentOrder, bufferFieldOrder, raster.Width);
    colorSpace = 4;
    colorComponentOrder = 2;
    componentType = 1;
  }

  const bool deep = componentType == 1024 || componentType == 4 || componentType == 8 || componentType == 16 ||
                    (componentType == 64 && operation == 1);
  // The owned flag is already set if the JFIF branch ran, which keeps its buffer and converter
  // setup from being replaced.
  if (resized && rasterGeometry && deep && convertBufferOwned == 0) {
    if (const RVResult a = AllocateConvertBuffer(colorSpace, colorComponentOrder); a != RVCODEC_SUCCESSFUL) return a;
    if (converter) {
      if (operation == 1)
        converter->SetFormats(componentType, 1, colorSpace, colorComponentOrder, bufferFieldOrder, raster.Width);
      else
        converter->SetFormats(1, componentType, colorSpace, colorComponentOrder, bufferFieldOrder, raster.Width);
    }
  }
  return RVCODEC_SUCCESSFUL;
}

RVResult CResizingTransmogrifier::TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec) {
  ReadHostDescriptor(host, false);
  // Pitch and gap are noted before hostRowBytes is cleared or derived below. A pitch of 0 later
  // means packed rows.
  hostPitch_ = hostRowBytes;
  hostGap_ = hostInterFieldGap;
  if (convertActive == 1) {
    if (convertBufferOwned == 0 || !converter) return RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED;
    // When encoding, the whole host picture is converted first and the host members are redirected
    // to the result, so the params function sees an 8-bit picture.
    if (operation == 1) {
      const RVResult r = converter->Convert(static_cast<const u8*>(hostBuffer), hostBufferSize, convertBuffer,
                                            convertBufferSize, false);
      if (r != RVCODEC_SUCCESSFUL) return r;
      hostBuffer = convertBuffer;
      hostBufferSize = convertBufferSize;
    }
    // From here the members describe 8-bit rows. Clearing hostRowBytes makes the next step derive
    // the row length anew, as the host's own pitch belongs to the deeper format.
    componentType = 1;
    hostRowBytes = 0;
  }
  if (hostRowBytes == 0) hostRowBytes = DerivedHostRowBytes();
  if (!resizeParams) return RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED;
  RVResult result = RVCODEC_SUCCESSFUL;
  try {
    resizeParams(this);
  } catch (...) {
    result = RVCODEC_ERROR_TRANSFORM_FAILED;
  }
  // One-field pictures 352 or 288 wide are left out because their coded rows are meant to be
  // shorter than the host's, for example 704 against 1440 bytes.
  if (hostRowBytes > codecRowBytes && !((storedWidth == 352 || storedWidth == 288) && numFields == 1)) {
    codecRowBytes = hostRowBytes;
    FitWorkBufferToPitch();
  }
  WriteCodecDescriptor(codec, false);
  return result;
}

RVResult CResizingTransmogrifier::TransformCodecOutputToUncompressed(IBufferDescriptor*, IBufferDescriptor*) {
  // The host members are borrowed for the conversion buffer while the map runs, and these copies
  // restore them afterwards.
  void* keptBuffer = hostBuffer;
  const u32 keptSize = hostBufferSize;
  const u32 keptGap = hostInterFieldGap;
  const u32 keptRowBytes = hostRowBytes;
  if (convertActive == 1) {
    if (convertBufferOwned == 0 || !converter) return RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED;
    const u32 space = convertToRGB ? 4 : colorSpace;
    const u32 order = convertToRGB ? 2 : colorComponentOrder;
    codecRowBytes = GetRowBytes(storedWidth, space, 1, order);
    hostRowBytes = GetRowBytes(raster.Width, space, 1, order);
    // The maps lay the 8-bit picture into the conversion buffer without a
    // field gap and inside its size.
    hostBuffer = convertBuffer;
    hostBufferSize = convertBufferSize;
    hostInterFieldGap = 0;
    componentType = 1;
  }
  RVResult result = RVCODEC_SUCCESSFUL;
  if (!resizeTransform) {
    result = RVCODEC_ERROR_TRANSFORM_FAILED;
  } else {
    try {
      resizeTransform(this);
    } catch (...) {
      result = RVCODEC_ERROR_TRANSFORM_FAILED;
    }
  }
  if (convertActive != 1) return result;
  // Must precede ConvertIntoHost, which writes to hostBuffer and checks hostBufferSize; without it
  // the picture would be converted onto itself.
  hostBuffer = keptBuffer;
  hostBufferSize = keptSize;
  hostInterFieldGap = keptGap;
  hostRowBytes = keptRowBytes;
  // A picture the map did not finish is not handed on.
  if (result != RVCODEC_SUCCESSFUL) return result;
  return ConvertIntoHost(convertBuffer, convertBufferSize);
}

RVResult CResizingTransmogrifier::ConvertIntoHost(const u8* picture, u32 pictureBytes) {
  const u32 space8 = convertToRGB ? 4 : colorSpace;
  const u32 order8 = convertToRGB ? 2 : colorComponentOrder;
  const u64 row8 = GetRowBytes(raster.Width, space8, 1, order8);
  const u64 rowOut = GetRowBytes(raster.Width, hostFormatSpace_, hostFormatType_, hostFormatOrder_);
  const u64 pitch = hostPitch_ ? hostPitch_ : rowOut;
  const bool twoBlocks = TwoBlockOrder(bufferFieldOrder);
  const u64 rows = row8 ? pictureBytes / row8 : 0;
  u8* host = static_cast<u8*>(hostBuffer);
  if (pitch == rowOut && (!twoBlocks || hostGap_ == 0)) {
    // The host's rows are the converter's rows: one pass over the picture.
    const u64 pictureOut = rows * rowOut;
    // Limits the target to the converted picture when the host's buffer is larger. If the computed
    // picture size is 0, the host's size is passed instead.
    const u32 targetBytes = static_cast<u32>(std::min<u64>(hostBufferSize, pictureOut ? pictureOut : hostBufferSize));
    return converter->Convert(picture, pictureBytes, host, targetBytes, convertToRGB == 1);
  }
  // Padded rows or a field gap: row by row into the host's layout.
  if (!host || hostBufferSize == 0 || row8 == 0 || rowOut == 0) return RVCODEC_ERROR_INVALID_PARAMETER;
  const u64 perBlock = twoBlocks ? rows / 2 : rows;
  const u64 lastRow = rows ? rows - 1 : 0;
  // The last row counts without its padding. With 4 rows in two blocks, pitch 100, gap 10 and
  // 80-byte rows, the rows start at 0, 100, 210 and 310, so end is 390. Checking this before the
  // loop means a buffer that is too small gets no partial picture.
  const u64 end = (twoBlocks && lastRow >= perBlock ? perBlock * pitch + hostGap_ + (lastRow - perBlock) * pitch
                                                    : lastRow * pitch) +
                  rowOut;
  if (end > hostBufferSize) return RVCODEC_ERROR_BUFFER_SIZE_MISMATCH;
  for (u64 r = 0; r < rows; ++r) {
    const bool second = twoBlocks && r >= perBlock;
    const u64 inBlock = second ? r - perBlock : r;
    const u64 at = (second ? perBlock * pitch + hostGap_ : 0) + inBlock * pitch;
    const RVResult c = converter->Convert(picture + r * row8, static_cast<u32>(row8), host + at,
                                          static_cast<u32>(rowOut), convertToRGB == 1);
    if (c != RVCODEC_SUCCESSFUL) return c;
  }
  return RVCODEC_SUCCESSFUL;
}
