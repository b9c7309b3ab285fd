/*
 * Holds the state and helpers that line-mapping classes build on: format properties read into
 * members, the raster description, the work buffer, row sizes, line copies and black fill.
 * SetDataFormats comes first, since later calls use the raster and pixel format it stores. By
 * default the codec is then handed the host's own buffer: TransformUncompressedToCodecInput reads
 * the host descriptor, lets the parameter function fill the codec members and writes them to the
 * codec descriptor. The transform after decoding therefore has nothing to move.
 */
#include "framework/Transmogrifier.h"

#include <cstring>
#include <initializer_list>

#include "framework/Guids.h"
#include "framework/TaggedAlignedBuffer.h"

namespace {

// Reads through a local of the property's enum type that starts with the current value. A failed
// read leaves the member as it was, so values from an earlier configuration persist.
template <class E>
void ReadEnum(IRVUnknown* object, const GUID& key, u32& member) {
  E value = static_cast<E>(member);
  if (object->GetValue(key, &value) == RVCODEC_SUCCESSFUL) member = static_cast<u32>(value);
}

void ReadU32(IRVUnknown* object, const GUID& key, u32& member) {
  u32 value = member;
  if (object->GetValue(key, &value) == RVCODEC_SUCCESSFUL) member = value;
}

void ReadBool(IRVUnknown* object, const GUID& key, _komBool& member) {
  _komBool value = member;
  if (object->GetValue(key, &value) == RVCODEC_SUCCESSFUL) member = value;
}

// The text goes to a local copy first, so a failed call cannot leave half a string in the member.
// The last byte is forced to zero because callers treat the member as a C string.
void ReadText(IRVUnknown* object, const GUID& key, char (&member)[256]) {
  char value[256];
  std::memcpy(value, member, sizeof value);
  u32 size = sizeof value;
  if (object->GetValue(key, value, &size) == RVCODEC_SUCCESSFUL) {
    value[sizeof value - 1] = 0;
    std::memcpy(member, value, sizeof value);
  }
}

// The shortest run of pixels that can be repeated to build a black row; bytes tells how much of
// data is in use.
struct BlackPattern {
  u32 pixels = 0;
  u32 bytes = 0;
  u8 data[16] = {};
};

// Writes the low byte first whatever the machine's byte order, so 0x1000 is stored as 00 10.
// Nothing checks the room left: a pattern may hold at most 16 bytes.
void PutWords16(BlackPattern& p, std::initializer_list<u16> words) {
  for (u16 w : words) {
    p.data[p.bytes++] = static_cast<u8>(w);
    p.data[p.bytes++] = static_cast<u8>(w >> 8);
  }
}

// Four words fill data exactly, so no longer pattern fits.
void PutWords32(BlackPattern& p, std::initializer_list<u32> words) {
  for (u32 w : words) {
    for (int i = 0; i < 4; ++i) p.data[p.bytes++] = static_cast<u8>(w >> (8 * i));
  }
}

void PutBytes(BlackPattern& p, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) p.data[p.bytes++] = b;
}

// 0 and the pattern, or the failure for a format without one.
RVResult ChooseBlack(u32 colorSpace, u32 order, u32 type, BlackPattern& p) {
  // On success pixels is 1, 2 or 6, and callers divide by it. After a failure the pattern is not
  // usable, so the result has to be checked first.
  p = BlackPattern{};
  if (colorSpace == 4 || colorSpace == 8) {
    if (order != 1 && order != 2) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
    // Order 1 puts luma before chroma. Black is luma 16 and chroma 128 in 8 bits; the 16-bit words
    // of type 4 are the same levels times 256, 0x1000 and 0x8000.
    const bool y0First = order == 1;
    p.pixels = 2;
    switch (type) {
      case 1:
      case 64:
        if (y0First)
          PutBytes(p, {16, 128, 16, 128});
        else
          PutBytes(p, {128, 16, 128, 16});
        return RVCODEC_SUCCESSFUL;
      case 2:
        if (y0First)
          PutWords16(p, {16, 128, 16, 128});
        else
          PutWords16(p, {128, 16, 128, 16});
        return RVCODEC_SUCCESSFUL;
      case 4:
        if (y0First)
          PutWords16(p, {0x1000, 0x8000, 0x1000, 0x8000});
        else
          PutWords16(p, {0x8000, 0x1000, 0x8000, 0x1000});
        return RVCODEC_SUCCESSFUL;
      case 8: PutWords16(p, {0, 0, 0, 0}); return RVCODEC_SUCCESSFUL;
      case 1024:
        // Each word packs three 10-bit samples from the low bits up: 0x20010200 holds 512, 64, 512
        // and 0x04080040 holds 64, 512, 64. Twelve samples make six pixels in 16 bytes. Order 1
        // has no such pattern and ends in the component type error.
        if (!y0First) {
          p.pixels = 6;
          PutWords32(p, {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u});
          return RVCODEC_SUCCESSFUL;
        }
        break;
      default: break;
    }
    return RVCODEC_ERROR_INVALID_COMPONENT_TYPE;
  }
  if (colorSpace == 2) {
    // Fewer orders are accepted here than GetRowBytes can size, so a format may have a row length
    // and still no black.
    if (order != 4 && order != 8) return RVCODEC_ERROR_INVALID_COMPONENT_ORDER;
    // Order 4 puts the fourth component ahead of the three colour components, order 8 puts it
    // last. The colour components share one value, so their own sequence does not matter.
    const bool argb = order == 4;
    p.pixels = 1;
    switch (type) {
      case 1:
      case 64:
        if (argb)
          PutBytes(p, {255, 16, 16, 16});
        else
          PutBytes(p, {16, 16, 16, 255});
        return RVCODEC_SUCCESSFUL;
      case 2:
        if (argb)
          PutWords16(p, {0, 16, 16, 16});
        else
          PutWords16(p, {16, 16, 16, 0});
        return RVCODEC_SUCCESSFUL;
      case 4:
      case 16:
        if (argb)
          PutWords16(p, {0xFFFF, 0x1000, 0x1000, 0x1000});
        else
          PutWords16(p, {0x1000, 0x1000, 0x1000, 0xFFFF});
        return RVCODEC_SUCCESSFUL;
      case 8:
        if (argb)
          PutWords16(p, {0x4000, 0x0400, 0x0400, 0x0400});
        else
          PutWords16(p, {0x0400, 0x0400, 0x0400, 0x4000});
        return RVCODEC_SUCCESSFUL;
      default: return RVCODEC_ERROR_INVALID_COMPONENT_TYPE;
    }
  }
  return RVCODEC_ERROR_INVALID_COLOR_SPACE;
}

}  // namespace

CTransmogrifier::CTransmogrifier() = default;

CTransmogrifier::~CTransmogrifier() { ReleaseWorkBuffer(); }

// Resets pointer and size together, so a second call, or the destructor after an explicit release,
// does nothing.
void CTransmogrifier::ReleaseWorkBuffer() {
  TaggedAlignedBuffer::Release(workBuffer);
  workBuffer = nullptr;
  workBufferSize = 0;
}

// The old buffer goes first, so its contents are not carried over, and a failed allocation leaves
// a null pointer with size 0.
bool CTransmogrifier::AllocateWorkBuffer(u64 size) {
  ReleaseWorkBuffer();
  workBuffer = TaggedAlignedBuffer::Allocate(size);
  if (!workBuffer) return false;
  workBufferSize = size;
  return true;
}

// Operation and parameter function change only after both formats were read and a raster was
// found; the format members may already hold new values when this returns an error.
RVResult CTransmogrifier::SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed, CodecOperation_t op) {
  const RVResult r = ReadDataFormats(compressed, uncompressed);
  if (r != RVCODEC_SUCCESSFUL) return r;
  operation = op;
  paramFunction = &CTransmogrifier::DefaultLineMapParams;
  return RVCODEC_SUCCESSFUL;
}

// Either format may be null, in which case its members keep their earlier values. The raster is
// settled last because it depends on members from both formats.
RVResult CTransmogrifier::ReadDataFormats(IDataFormat* compressed, IDataFormat* uncompressed) {
  if (uncompressed) {
    ReadEnum<DF_ColorSpace_t>(uncompressed, PropKey_ColorSpace, colorSpace);
    ReadEnum<DF_ColorComponentOrder_t>(uncompressed, PropKey_ColorComponentOrder, colorComponentOrder);
    ReadEnum<DF_ChromaSubSampling_t>(uncompressed, PropKey_ChromaSubSampling, chromaSubSampling);
    ReadEnum<DF_Resolution_t>(uncompressed, PropKey_Resolution, resolution);
    ReadEnum<DF_SignalStandard_t>(uncompressed, PropKey_SignalStandard, signalStandard);
    ReadEnum<DF_ComponentType_t>(uncompressed, PropKey_ComponentType, componentType);
    ReadEnum<DF_BufferFieldOrder_t>(uncompressed, PropKey_BufferFieldOrder, bufferFieldOrder);
    ReadEnum<DF_RasterGeometryType_t>(uncompressed, PropKey_RasterGeometryType, rasterGeometryType);
    ReadBool(uncompressed, PropKey_DFFlagA, dfFlagA);
    ReadEnum<DF_BufferLineOrientation_t>(uncompressed, PropKey_BufferLineOrientation, bufferLineOrientation);
  }
  if (compressed) {
    ReadU32(compressed, PropKey_VCID, vcid);
    ReadEnum<DF_SignalStandard_t>(compressed, PropKey_SignalStandard, compressedSignalStandard);
    ReadText(compressed, PropKey_Name, name);
    ReadU32(compressed, PropKey_NumFields, numFields);
    ReadU32(compressed, PropKey_StoredWidth, storedWidth);
    ReadU32(compressed, PropKey_StoredHeight, storedHeight);
    ReadEnum<DF_CompressedFrameType_t>(compressed, PropKey_CompressedFrameType, compressedFrameType);
    ReadText(compressed, PropKey_CompressionFamilyName, compressionFamilyName);
    ReadU32(compressed, PropKey_BitRate, bitRate);
    ReadU32(compressed, PropKey_DFValueA, valueA);
    ReadU32(compressed, PropKey_MaxCompressedFrameSize, maxCompressedFrameSize);
    ReadU32(compressed, PropKey_DFValueB, valueB);
    ReadU32(compressed, PropKey_DFValueC, valueC);
    ReadU32(compressed, PropKey_DFValueD, valueD);
    ReadEnum<DF_FrameLayout_t>(compressed, PropKey_FrameLayout, frameLayout);
    ReadU32(compressed, PropKey_FirstActiveLine, firstActiveLine);
    ReadU32(compressed, PropKey_SecondFieldFirstActiveLine, secondFieldFirstActiveLine);
  }

  // Standards other than 1024 take their raster from the table. It is copied, so the object keeps
  // no pointer to the row.
  if (compressedSignalStandard != 1024) {
    const RasterInfo_t* row = FindRasterInfo(signalStandard, resolution, bufferFieldOrder);
    if (!row) return RVCODEC_ERROR_RASTER_NOT_FOUND;
    raster = *row;
    return RVCODEC_SUCCESSFUL;
  }
  // Rejecting resolution 0 here also protects the two divisions below.
  if (resolution == 0 || bufferFieldOrder == 0) return RVCODEC_ERROR_RASTER_NOT_FOUND;
  u32 fields = 0;
  switch (bufferFieldOrder) {
    case 1:
    case 2:
    case 4:
    case 8: fields = 2; break;
    case 16:
    case 32:
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024: fields = 1; break;
    default: break;
  }
  RasterInfo_t built{};
  built.SignalStandard = 1024;
  built.FieldsInBuffer = fields;
  built.Lines = storedHeight / resolution;
  built.Width = storedWidth / resolution;
  built.Resolution = resolution;
  built.BufferFieldOrder = bufferFieldOrder;
  built.IsSD = 0;
  built.BlankingLines = 0;
  built.FirstActiveLine = 0;
  built.SecondFieldFirstActiveLine = fields == 2 ? built.Lines : 0;
  raster = built;
  return RVCODEC_SUCCESSFUL;
}

const RasterInfo_t* CTransmogrifier::FindRasterInfo(u32 standard, u32 res, u32 fieldOrder) {
  return LookupRasterInfo(standard, res, fieldOrder);
}

// Multiplies the width by the components per pixel and the bytes per component. An unknown space,
// order or type gives 0, which callers must expect. Type 64 counts as one byte per component, so
// any extra room for it has to be added by the caller.
u32 CTransmogrifier::GetRowBytes(u32 width, u32 space, u32 type, u32 order) {
  u64 components = 0;
  if (space == 2) {
    if (order == 4 || order == 8 || order == 2048 || order == 4096)
      components = 4;
    else if (order == 64 || order == 128)
      components = 3;
  } else if (space == 4 || space == 8) {
    // The remaining orders average two components per pixel, as neighbouring pixels share their
    // chroma.
    if (order == 256 || order == 512)
      components = 4;
    else if (order == 16 || order == 32)
      components = 3;
    else
      components = 2;
  } else if (space == 1) {
    components = 1;
  }
  const u64 w = width;
  u64 bytes = 0;
  switch (type) {
    case 1:
    case 64: bytes = w * components; break;
    case 2:
    case 4:
    case 8:
    case 16: bytes = w * components * 2; break;
    case 32: bytes = w * components * 4; break;
    // Rows are padded to whole groups of 48 pixels, 128 bytes each at two components. A width of
    // 720 is 15 groups, or 1920 bytes; 1280 is rounded up to 27 groups, or 3456 bytes.
    case 1024: bytes = (w % 48 == 0) ? (w * 4 * components) / 3 : ((w / 48 + 1) * 192 * components) / 3; break;
    default: break;
  }
  return static_cast<u32>(bytes);
}

// Nothing is copied: the codec works directly in the host's memory, which must stay valid until
// the codec is done with it.
void CTransmogrifier::DefaultLineMapParams(CTransmogrifier* t) {
  t->codecRowBytes = t->hostRowBytes;
  t->codecInterFieldGap = t->hostInterFieldGap;
  t->codecBufferSize = t->hostBufferSize;
  t->codecBuffer = t->hostBuffer;
  t->codecBDFlagA = t->hostBDFlagA;
}

// Geometry 4 has the size of the coded picture, scaled by resolution, instead of the raster's. A
// stored width of 1920 at resolution 2 gives 960 pixels, which is 1920 bytes at two bytes per
// pixel.
u32 CTransmogrifier::DerivedHostRowBytes() const {
  u32 width = raster.Width;
  if (rasterGeometryType == 4) {
    if (resolution == 1)
      width = storedWidth;
    else if (resolution == 2)
      width = storedWidth >> 1;
    else
      width = storedWidth >> 2;
  }
  return GetRowBytes(width, colorSpace, componentType, colorComponentOrder);
}

void CTransmogrifier::ReadHostDescriptor(IBufferDescriptor* host, bool withFlagB) {
  // Cleared first so that a missing descriptor or property cannot leave the previous picture's
  // pointer in use. The other members keep their old values when a property is absent.
  hostBuffer = nullptr;
  if (!host) return;
  ReadU32(host, PropKey_RowBytes, hostRowBytes);
  ReadU32(host, PropKey_InterFieldGap, hostInterFieldGap);
  ReadU32(host, PropKey_BufferSize, hostBufferSize);
  void* buffer = nullptr;
  if (host->GetValue(PropKey_Buffer, &buffer) == RVCODEC_SUCCESSFUL) hostBuffer = buffer;
  ReadBool(host, PropKey_BDFlagA, hostBDFlagA);
  if (withFlagB) ReadBool(host, PropKey_BDFlagB, bdFlagB);
}

// The result of SetValue is not examined, so a property the descriptor refuses goes unnoticed
// here.
void CTransmogrifier::WriteCodecDescriptor(IBufferDescriptor* codec, bool withFlagB) const {
  if (!codec) return;
  codec->SetValue(PropKey_RowBytes, codecRowBytes);
  codec->SetValue(PropKey_InterFieldGap, codecInterFieldGap);
  codec->SetValue(PropKey_BufferSize, codecBufferSize);
  codec->SetValue(PropKey_Buffer, codecBuffer);
  codec->SetValue(PropKey_BDFlagA, codecBDFlagA);
  if (withFlagB) codec->SetValue(PropKey_BDFlagB, bdFlagB);
}

RVResult CTransmogrifier::TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec) {
  ReadHostDescriptor(host, true);
  // A row length of 0 means the host gave none. It has to be filled in before the parameter
  // function runs, because the default one copies it to the codec side.
  if (hostRowBytes == 0) hostRowBytes = DerivedHostRowBytes();
  if (paramFunction) paramFunction(this);
  WriteCodecDescriptor(codec, true);
  return RVCODEC_SUCCESSFUL;
}

RVResult CTransmogrifier::TransformCodecOutputToUncompressed(IBufferDescriptor*, IBufferDescriptor*) {
  return RVCODEC_SUCCESSFUL;
}

// Returns 1 when a target row is longer than a source row, since copying would read past the
// source row; this is tested before the count. A mode above 1 copies nothing and returns 0.
u32 CTransmogrifier::CopyLines(const void* src, u32 srcStride, void* dst, u32 dstStride, i32 count, u32 mode) {
  if (mode > 1) return 0;
  if (dstStride > srcStride) return 1;
  if (count < 1) return 0;
  const u8* s = static_cast<const u8*>(src);
  u8* d = static_cast<u8*>(dst);
  if (mode == 0) {
    // Equal strides make the rows contiguous, so one move covers the lot. Otherwise each row is
    // cropped to dstStride bytes.
    if (dstStride == srcStride) {
      std::memmove(d, s, static_cast<std::size_t>(count) * srcStride);
      return 0;
    }
    for (i32 i = 0; i < count; ++i)
      std::memmove(d + static_cast<std::size_t>(i) * dstStride, s + static_cast<std::size_t>(i) * srcStride, dstStride);
    return 0;
  }
  // Field swap. The last row of an odd count has no partner and is copied
  // straight.
  for (i32 i = 0; i < count; i += 2) {
    const std::size_t a = static_cast<std::size_t>(i);
    // Five rows come out in the order 1, 0, 3, 2, 4. Source and target must not overlap in this
    // mode, because the first move of a pair would overwrite a row that the second still has to
    // read.
    if (i + 1 < count) {
      std::memmove(d + a * dstStride, s + (a + 1) * srcStride, dstStride);
      std::memmove(d + (a + 1) * dstStride, s + a * srcStride, dstStride);
    } else {
      std::memmove(d + a * dstStride, s + a * srcStride, dstStride);
    }
  }
  return 0;
}

// Gives the bytes FillBlackLines writes per row, or 0 for a format without black. Whole patterns
// count: 720 pixels of type 1024 make 120 patterns of 16 bytes, or 1920 bytes.
u32 CTransmogrifier::BlackRowBytes(i32 width) const {
  BlackPattern p;
  if (width < 1 || ChooseBlack(colorSpace, colorComponentOrder, componentType, p) != RVCODEC_SUCCESSFUL) return 0;
  return static_cast<u32>(width / static_cast<i32>(p.pixels)) * p.bytes;
}

// Builds the first row from the pattern and copies it to the others. No lines to fill is a success
// even for a format without black, as that test comes first.
RVResult CTransmogrifier::FillBlackLines(void* dst, i32 width, i32 lines, i32 stride) const {
  if (lines < 1) return RVCODEC_SUCCESSFUL;
  BlackPattern p;
  const RVResult r = ChooseBlack(colorSpace, colorComponentOrder, componentType, p);
  if (r != RVCODEC_SUCCESSFUL) return r;
  u8* row = static_cast<u8*>(dst);
  const i32 repeats = width / static_cast<i32>(p.pixels);
  for (i32 i = 0; i < repeats; ++i) std::memcpy(row + static_cast<std::size_t>(i) * p.bytes, p.data, p.bytes);
  // A width below one pattern gives no repeats; the guard keeps a negative count from becoming a
  // huge unsigned length.
  const std::size_t rowBytes = repeats > 0 ? static_cast<std::size_t>(repeats) * p.bytes : 0;
  for (i32 l = 1; l < lines; ++l) {
    // The signed offset lets a negative stride fill upwards from dst. Bytes between the end of the
    // black row and the next stride are left untouched.
    std::memmove(row + static_cast<std::ptrdiff_t>(l) * stride, row, rowBytes);
  }
  return RVCODEC_SUCCESSFUL;
}
