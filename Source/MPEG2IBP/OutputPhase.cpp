// The format phase's band work: which frame store each output field comes
// from, where in the raster it goes, and the formatter call per field.
#include "Source/MPEG2IBP/OutputPhase.h"

#include <cstddef>
#include <cstring>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FrameStorePitch.h"

namespace {

bool OneFieldOrder(u32 order) { return order == 16 || order == 32 || order == 512 || order == 1024; }
bool FrameOrder(u32 order) { return order == 1 || order == 2 || order == 64; }
bool SecondFirstOrder(u32 order) { return order == 8 || order == 256; }
bool FirstFirstOrder(u32 order) { return order == 4 || order == 128; }

bool TwoField(const CompInfo_t& c) { return c.StoredHeight * 2 == c.Height; }

// The frame store the mask selects for a field.
const FrameDescriptor_t& SelectSource(const PictureParameters_t& p, u16 mask, bool second) {
  const u16 current = second ? (2 | 16) : (1 | 8);
  const u16 forward = second ? 128 : 64;
  if (mask & current) return p.currentFrame;
  if (mask & forward) return p.forwardReference;
  return p.backwardReference;
}

struct FieldCall {
  const u8* luma;
  const u8* chroma;
  u8* dest;
};

}  // namespace

bool LinesShownInBothHalves(bool twoFieldType, const UDFInfo_t& output) {
  return twoFieldType && (output.RasterGeometryType == 1 || output.RasterGeometryType == 2);
}

u32 OutputBandOffset(const ThreadResStruct* res, const PictureParameters_t* picture, u32 row) {
  if (res == nullptr || picture == nullptr || res->udfInfo == nullptr || res->compInfo == nullptr || row == 0) return 0;
  const UDFInfo_t& udf = *res->udfInfo;
  const CompInfo_t& comp = *res->compInfo;
  const u32 order = udf.BufferFieldOrder;
  const bool twoField = LinesShownInBothHalves(res->twoFieldFlag != 0, udf);

  u32 width = picture->horizontal_size;
  if (res->nativeFlag == 0) width = comp.Width;
  u32 halfLines = 1;
  if (FrameOrder(order)) halfLines = 0;
  if (twoField && OneFieldOrder(order)) halfLines = 0;
  const u32 type = udf.ComponentType;
  const u32 componentFactor = (type == 16 || type == 8 || type == 4) ? 2 : type == 32 ? 4 : 1;
  const u32 colourFactor = udf.ColorSpace == 2 ? 4 : 2;
  const u32 bytesPerPixel = componentFactor * colourFactor;
  if (type == 1024) width = ((width + 47) / 48 * 48 * 16 / 6) / bytesPerPixel;
  const u32 divisor = udf.Resolution == 2 ? 2 : udf.Resolution == 4 ? 8 : 1;
  const u32 perRow = width / divisor;
  const u32 lines = halfLines ? 8 : 16;

  u32 offset = (row - 1) * perRow * lines * bytesPerPixel;
  // Rows are rowBytes apart in the raster: on a raster whose rows are padded
  // the packed-width offset above would let the bands drift into each
  // other, so count it in rows and place those rows by rowBytes.
  const u32 rowDivisor = udf.Resolution == 2 ? 2 : udf.Resolution == 4 ? 4 : 1;
  const u32 packedRow = width / rowDivisor * bytesPerPixel;
  if (packedRow != 0 && res->rowBytes > packedRow && offset % packedRow == 0)
    offset = offset / packedRow * res->rowBytes;

  if (twoField && (order == 64 || order == 128 || order == 256)) offset *= 2;
  // A 352-wide picture in a one-field order is written as a whole frame at
  // full resolution only; at half or quarter resolution the band holds the
  // one field's rows the offset above counts.
  if (picture->horizontal_size == 352 && OneFieldOrder(order) && res->nativeFlag == 1 && udf.Resolution == 1)
    offset *= 2;
  return offset;
}

bool PictureFitsCompression(const PictureParameters_t& p, const CompInfo_t& c) {
  if (p.horizontal_size == 0 || p.vertical_size == 0) return false;
  if (p.horizontal_size != c.StoredWidth) return false;
  if (p.vertical_size > c.StoredHeight * (c.NumFields == 0 ? 1 : c.NumFields)) return false;
  // A 4:2:2 picture has twice the chroma of a 4:2:0 store.
  if (p.chroma_format == 2 && c.ChromaSubSampling != 1) return false;
  // The macroblocks the picture codes must cover no more than the store: a
  // field picture's rows count twice (a field picture in a progressive
  // sequence has a frame's rows).
  const u32 storeRows = (c.StoredHeight * (c.NumFields == 0 ? 1 : c.NumFields) + 15) / 16;
  const u32 codedRows = p.mbRows * (p.picture_structure == kTopField || p.picture_structure == kBottomField ? 2 : 1);
  if (codedRows > storeRows || p.mbColumns > (c.StoredWidth + 15) / 16) return false;
  return true;
}

bool OutputLayoutSupported(const UDFInfo_t& output, const CompInfo_t& compression) {
  const u32 order = output.BufferFieldOrder;
  // At reduced resolution one field is written, by the formatter or, for a
  // widened raster, by the resampler (which takes one-field orders only).
  const bool twoField = LinesShownInBothHalves(TwoField(compression), output);
  // Reduced rows of a picture of half the raster's lines, written unwidened,
  // take both fields' lines a row: only the 8-bit Y'CbCr writer reads 4:2:2
  // lines so (a 4:2:0 store, or another writer, would take the field rows of
  // the band below).
  if (output.Resolution != 1 && twoField && compression.StoredWidth >= compression.Width &&
      (compression.ChromaSubSampling != 1 || output.ComponentType != 1))
    return false;
  if (output.Resolution != 1) return OneFieldOrder(order);
  if (twoField) return true;
  return FrameOrder(order) || SecondFirstOrder(order) || FirstFirstOrder(order) || OneFieldOrder(order);
}

i32 OutputFormatSupported(const UDFInfo_t& output, u32 nativeMode) {
  if (output.Resolution == 1) return 0;
  const bool yCbCr = output.ColorSpace == 4 || output.ColorSpace == 8;
  const u32 type = output.ComponentType;
  // The RGB formatters and the Y'CbCr ones of more than 8 bits refuse
  // reduced rows (V210 writes its full-width rows); a widened raster is
  // narrowed straight into 8-bit 4:2:2 bytes by the resampler.
  if (!yCbCr || (type != 1 && (type != 1024 || nativeMode == 0))) return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED;
  if (nativeMode == 0 && output.ColorComponentOrder != 1 && output.ColorComponentOrder != 2)
    return MPEG2IBPCODEC_ERROR_INVALID_CCO;
  return 0;
}

i32 FormatRows(const ThreadResStruct* res, const PictureParameters_t* picture, CDCTOutputFormatter* formatter,
               FormatterRowInfo_t* rowInfo, u8* dest, u32 row, u16 decodeMask, u32 twoBitHalfSize) {
  if (res == nullptr || picture == nullptr || formatter == nullptr || rowInfo == nullptr || dest == nullptr ||
      res->udfInfo == nullptr || res->compInfo == nullptr)
    return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  const UDFInfo_t& udf = *res->udfInfo;
  const CompInfo_t& comp = *res->compInfo;
  const u32 width = picture->horizontal_size;
  const std::size_t W = FrameStorePitch(width);  // a store line
  const u32 V = picture->vertical_size;
  const u32 order = udf.BufferFieldOrder;
  const bool twoField = LinesShownInBothHalves(res->twoFieldFlag != 0, udf);
  const std::size_t rowBytes = res->rowBytes;

  // The sizes of a picture that was refused (its headers parsed, the
  // picture not decoded) never reach the stores or the raster.
  if (!PictureFitsCompression(*picture, comp)) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;

  // 1, 2. Band geometry and sources.
  if (16 * row >= V) return 0;  // a band below the picture has no rows
  const std::ptrdiff_t cdiv = picture->chroma_format == 2 ? 1 : 2;
  std::ptrdiff_t L = static_cast<std::ptrdiff_t>(row * W * 16);
  std::ptrdiff_t chromaDelta;
  const u8* source0;
  const u8* source1;
  std::size_t S;
  if (res->nativeFlag == 0 && width == 1440) {
    if (res->widenedPicture == nullptr) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
    const std::size_t Wp = comp.Width;
    L = static_cast<std::ptrdiff_t>(row * Wp * 16);
    chromaDelta = L / cdiv - L + static_cast<std::ptrdiff_t>(V * Wp);
    source0 = source1 = res->widenedPicture;
    S = Wp;
  } else {
    chromaDelta = static_cast<std::ptrdiff_t>(res->lumaPlaneSize) + L / cdiv - L;
    source0 = SelectSource(*picture, decodeMask, false).luma;
    source1 = SelectSource(*picture, decodeMask, true).luma;
    S = W;
  }

  // 3, 4. Band height and descriptor.
  u32 lines = 16;
  const bool lastBand = res->frameMbRows != 0 && row == res->frameMbRows - 1;
  if (lastBand && V % 16 != 0) lines = V - 16 * row;
  if ((udf.Resolution == 2 || udf.Resolution == 4) && twoField) lines *= 2;
  rowInfo->frameOrderChroma = (res->progressiveSequence != 0 || res->progressiveFrame != 0) ? 1 : 0;
  rowInfo->firstBand = row == 0 ? 1 : 0;
  rowInfo->lastBand = lastBand ? 1 : 0;

  // 5. Distance between the two fields' areas.
  const std::size_t G = (udf.ComponentType == 64 && udf.ColorSpace != 2) ? twoBitHalfSize : res->fieldGap;
  const std::size_t secondArea = G + (V / 2) * rowBytes;

  // 6, 7. Layout: which fields, from where, to where.
  bool useFirst = false, useSecond = false;
  bool secondFromSource0 = false;  // the second field: source 0 one line down
  u8* dest0 = dest;
  u8* dest1 = dest;
  u8 lineStep = 1;
  enum { kNone, kLineDoubling, kFrameCopy } duplicate = kNone;

  if (udf.Resolution != 1) {
    secondFromSource0 = true;
    if (res->nativeFlag == 0) {
      lineStep = 2;
      useFirst = useSecond = true;
      dest1 = dest + rowBytes;
    } else if (order == 16 || order == 512 || (twoField && udf.Resolution == 2)) {
      // (at half resolution each coded line of a two-field picture is a
      // row of either half frame: both are the first field's rows)
      useFirst = true;
    } else if (order == 32 || order == 1024) {
      useSecond = true;
    }
  } else {
    u32 E = order;
    if (OneFieldOrder(order) && (width == 352 || (twoField && res->nativeFlag == 1))) E = 1;
    if (twoField) {
      useFirst = useSecond = true;
      if (order == 64) {
        lineStep = 4;
        dest1 = dest + 2 * rowBytes;
        duplicate = kLineDoubling;
      } else {
        lineStep = 2;
        dest1 = dest + rowBytes;
        if (order == 128 || order == 256) duplicate = kFrameCopy;
      }
    } else if (FrameOrder(E)) {
      lineStep = 2;
      useFirst = useSecond = true;
      dest1 = dest + rowBytes;
    } else if (SecondFirstOrder(E)) {
      useFirst = useSecond = true;
      dest1 = dest;
      dest0 = dest + secondArea;
    } else if (FirstFirstOrder(E)) {
      useFirst = useSecond = true;
      secondFromSource0 = true;
      dest1 = dest + secondArea;
    } else if (E == 16 || E == 512) {
      useFirst = true;
    } else if (E == 32 || E == 1024) {
      useSecond = true;
    }
  }

  // Every store the layout reads must be there.
  if (useFirst && source0 == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  if (useSecond && (secondFromSource0 ? source0 : source1) == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  if (!useFirst && !useSecond) return 0;

  FieldCall calls[2];
  int callCount = 0;
  if (useFirst) {
    const u8* y = source0 + L;
    calls[callCount++] = {y, y + chromaDelta, dest0};
  }
  if (useSecond) {
    const u8* y = (secondFromSource0 ? source0 : source1) + L + S;
    calls[callCount++] = {y, y + chromaDelta, dest1};
  }

  // 8. One formatter call per field, first field first.
  rowInfo->lineStep = lineStep;
  for (int i = 0; i < callCount; ++i) {
    const bool isSecond = (i == 1) || (!useFirst && useSecond);
    rowInfo->field = isSecond ? 1 : 0;
    // A formatter that refuses has left the raster unwritten: the picture
    // fails instead of answering success over stale rows.
    if (formatter->FormatFrameStoreRows(calls[i].luma, calls[i].chroma, calls[i].dest, 0, lines / 2, rowInfo) != 0)
      return MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED;
  }

  // 9. Two-field pictures shown as frames: repeat the lines of each field.
  if (udf.Resolution == 1 && duplicate == kLineDoubling) {
    u8* d = dest0;
    for (u32 k = 0; k < lines; ++k) {
      std::memcpy(d + rowBytes, d, rowBytes);
      d += 2 * rowBytes;
    }
  } else if (udf.Resolution == 1 && duplicate == kFrameCopy) {
    std::memcpy(dest0 + G + V * rowBytes, dest0, lines * rowBytes);
  }
  return 0;
}
