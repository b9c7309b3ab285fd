// Reading the host's formats into the engine's output format and compression
// type, setting the engine up, and choosing the transmogrifier.
#include <new>

#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "framework/LMTransmogrifier.h"
#include "framework/ResizingTransmogrifier.h"
#include "plugin/CodeTables.h"
#include "plugin/CompressionTable.h"
#include "plugin/ModuleEntry.h"
#include "plugin/RVVeskMPEG2IBPCodec.h"

namespace {

// Starts from the field's current value and stores back only when GetValue returns 0, so a
// property the format does not supply leaves the field as it was.
template <class E>
void ReadEnumField(IDataFormat* format, const GUID& key, u32& field) {
  E value = static_cast<E>(field);
  if (format->GetValue(key, &value) == 0) field = static_cast<u32>(value);
}

void ReadU32Field(IDataFormat* format, const GUID& key, u32& field) {
  u32 value = field;
  if (format->GetValue(key, &value) == 0) field = value;
}

// The 352-wide compression types, decoded in 8 bits at full resolution and
// widened by the resizing transmogrifier.
bool IsNarrowType(u32 vcid) { return vcid >= 4005 && vcid <= 4008; }

}  // namespace

// Sets the operation before translating, so it stays decode even if the translation fails.
RVResult CRVVeskMPEG2IBPCodec::TranslateDecodeParameters(IDataFormat* compressedFormat,
                                                         IDataFormat* uncompressedFormat) {
  operation = kCodecOperationDecode;
  return TranslateFormats(compressedFormat, uncompressedFormat);
}

RVResult CRVVeskMPEG2IBPCodec::TranslateDecodeFormats(IDataFormat* uncompressedFormat, IDataFormat* compressedFormat) {
  return TranslateFormats(compressedFormat, uncompressedFormat);
}

// Lays the host's values over the current outputFormat, then looks up the compression type. When
// no row matches, the fields and vcid already read stay changed, while compInfo and
// outputSignalStandard keep what an earlier call left.
RVResult CRVVeskMPEG2IBPCodec::TranslateFormats(IDataFormat* compressedFormat, IDataFormat* uncompressedFormat) {
  if (!ModuleStarted) return RVCODEC_ERROR_NOT_INITIALIZED;
  if (!compressedFormat || !uncompressedFormat) return RVCODEC_ERROR_INVALID_PARAMETER;
  UDFInfo_t& f = *outputFormat;
  ReadEnumField<DF_ColorSpace_t>(uncompressedFormat, PropKey_ColorSpace, f.ColorSpace);
  ReadEnumField<DF_ColorComponentOrder_t>(uncompressedFormat, PropKey_ColorComponentOrder, f.ColorComponentOrder);
  ReadEnumField<DF_ChromaSubSampling_t>(uncompressedFormat, PropKey_ChromaSubSampling, f.ChromaSubSampling);
  ReadEnumField<DF_Resolution_t>(uncompressedFormat, PropKey_Resolution, f.Resolution);
  ReadEnumField<DF_SignalStandard_t>(uncompressedFormat, PropKey_SignalStandard, f.SignalStandard);
  ReadEnumField<DF_ComponentType_t>(uncompressedFormat, PropKey_ComponentType, f.ComponentType);
  ReadEnumField<DF_ComponentRangeType_t>(uncompressedFormat, PropKey_ComponentRangeType, f.ComponentRangeType);
  ReadEnumField<DF_BufferFieldOrder_t>(uncompressedFormat, PropKey_BufferFieldOrder, f.BufferFieldOrder);
  ReadEnumField<DF_BufferLineOrientation_t>(uncompressedFormat, PropKey_BufferLineOrientation, f.BufferLineOrientation);
  ReadEnumField<DF_RasterGeometryType_t>(uncompressedFormat, PropKey_RasterGeometryType, f.RasterGeometryType);
  ReadEnumField<_komBool>(uncompressedFormat, PropKey_DFFlagA, f.FlagA);
  ReadU32Field(uncompressedFormat, PropKey_UDFField11, f.Field11);
  ReadEnumField<_komBool>(uncompressedFormat, PropKey_DFFlagB, f.FlagB);

  ReadU32Field(compressedFormat, PropKey_VCID, vcid);
  // Starts at 0 on each call, unlike vcid, so a missing signal standard is not carried over from
  // an earlier translation.
  u32 compressedStandard = 0;
  ReadEnumField<DF_SignalStandard_t>(compressedFormat, PropKey_SignalStandard, compressedStandard);

  if (IsNarrowType(vcid) && f.RasterGeometryType != 4) {
    if (f.ComponentType == 1024 || f.ComponentType == 8 || f.ComponentType == 4 || f.ComponentType == 16)
      f.ComponentType = 1;
    f.BufferFieldOrder = 2;
    f.Resolution = 1;
  }

  const CompInfo_t* found = nullptr;
  // Identifier and standard must both match, because a type has one row per signal standard.
  for (const CompInfo_t& row : CompressionTable)
    if (row.VCID == vcid && row.SignalStandard == compressedStandard) found = &row;
  if (!found) return RVCODEC_ERROR_UNKNOWN_COMPRESSION;
  // The host declares the stream's chroma as the preset reported it; the
  // stores and the formatter follow the declaration.
  u32 declaredChroma = found->ChromaSubSampling;
  ReadEnumField<DF_ChromaSubSampling_t>(compressedFormat, PropKey_ChromaSubSampling, declaredChroma);
  // The table is constant, so an accepted chroma goes into a copy held by this object, and
  // compInfo points at that copy. With profile 32, a declared 1 replaces 256; with profile 4 it is
  // ignored and the table's row is used.
  if (declaredChroma != found->ChromaSubSampling && ProfileAllowsChroma(found->Profile, declaredChroma)) {
    declaredRow = *found;
    declaredRow.ChromaSubSampling = declaredChroma;
    compInfo = &declaredRow;
  } else {
    compInfo = found;
  }
  outputSignalStandard = f.SignalStandard;
  return RVCODEC_SUCCESSFUL;
}

// Runs after a translation has set compInfo. The engine object is created once and kept for later
// calls; each call flushes it, sets it up and picks a new transmogrifier. A failure after ready is
// cleared leaves ready at 0 and no transmogrifier.
RVResult CRVVeskMPEG2IBPCodec::ConfigureCodec() {
  if (!implementor) {
    implementor = VeskMPEG2IBPCodec::Create(printer.Get(), host, PrintEngineLine);
    if (!implementor) {
      DebugPrint(1, "MPEG2IBP: Couldn't create the implementor\n");
      return RVCODEC_ERROR_IMPLEMENTOR_CREATION;
    }
  }
  // Until this configuration succeeds, nothing decodes with the previous
  // set-up: the engine has been flushed and is being set up again.
  ready = 0;
  delete transmogrifier;
  // Cleared at once because the error returns below would otherwise leave a pointer to the deleted
  // object.
  transmogrifier = nullptr;

  if (const RVResult r = TranslateResult(implementor->FlushBuffers()); r != RVCODEC_SUCCESSFUL) {
    DebugPrintf(1, "MPEG2IBP: Error flushing buffers %d\n", static_cast<int>(r));
    return r;
  }
  if (!compInfo) return RVCODEC_ERROR_UNKNOWN_COMPRESSION;
  if (const i32 code = implementor->Setup(outputFormat, compInfo, static_cast<u32>(operation)); code != 0) {
    DebugPrintf(1, "MPEG2IBP:Error During Configure Codec %d\n", code);
    return TranslateResult(code);
  }

  CTransmogrifier* chosen;
  // The narrow test comes first, so vcid 4006 gets the resizing transmogrifier even when the
  // output standard is 32.
  if (IsNarrowType(vcid))
    chosen = new (std::nothrow) CResizingTransmogrifier(host);
  else if (outputSignalStandard == 32 || outputSignalStandard == 64 || outputSignalStandard == 128)
    chosen = new (std::nothrow) CTransmogrifier();
  else
    chosen = new (std::nothrow) CLMTransmogrifier(host);
  if (!chosen) return RVCODEC_ERROR_OUT_OF_MEMORY;
  transmogrifier = chosen;
  ready = 1;
  return RVCODEC_SUCCESSFUL;
}

// Pads the width to 16 and the lines of all fields to 16 for frame layout 1, otherwise to 32: 720
// lines stay 720 or become 736. For 1920 by two fields of 540 lines, 1088 lines are counted,
// giving 3133440 bytes at chroma 256 (4:2:0). A null row gives 0.
u32 CRVVeskMPEG2IBPCodec::GetUncompressedFrameSize(const CompInfo_t* row) {
  if (!row) return 0;
  const u32 width = (row->StoredWidth + 15) & ~15u;
  u32 lines = row->StoredHeight * row->NumFields;
  lines = row->FrameLayout == 1 ? (lines + 15) & ~15u : (lines + 31) & ~31u;
  if (row->ChromaSubSampling == 256) return width * 3 * lines / 2;
  if (row->ChromaSubSampling == 1) return width * lines * 2;
  return width * lines * 3;
}

// Answers the smaller of the raw picture size, here without padding, and a bound made of one
// frame's share of the bit rate plus the VBV buffer.
RVResult CRVVeskMPEG2IBPCodec::GetMaxCompressedFrameSize(const CompInfo_t* row, IDataFormat*, u32* size) {
  if (!row || !size) return RVCODEC_ERROR_INVALID_PARAMETER;
  const u32 lines = row->StoredHeight * row->NumFields;
  u32 raw;
  if (row->ChromaSubSampling == 256)
    raw = lines * 3 * row->StoredWidth / 2;
  else if (row->ChromaSubSampling == 1)
    raw = lines * row->StoredWidth * 2;
  else
    raw = lines * row->StoredWidth * 3;

  const u32 rate = row->BitRate != 0 ? row->BitRate : row->MaxBitRate;
  // Without a frame rate, a frame may take up to one second's bits.
  const f64 perFrame = row->FrameRate > 0 ? static_cast<f64>(rate) / row->FrameRate : static_cast<f64>(rate);
  // Bits to bytes: 15000000 bits per second at 25 frames gives 600000 bits, so 75000 bytes.
  const u32 rateBytes = static_cast<u32>(perFrame * 0.125);

  u32 units = 0;
  // A size listed for the identifier overrides the one for profile and level. Otherwise profile 4
  // maps to row 1 and level 4 to column 2, giving 112 units. The range checks keep both indices
  // inside the table; without a usable pair, units stays 0.
  if (const auto v = vbvSizeMap.find(static_cast<i32>(row->VCID)); v != vbvSizeMap.end()) {
    units = static_cast<u32>(v->second);
  } else {
    const auto p = profileIndexMap.find(static_cast<i32>(row->Profile));
    const auto l = levelIndexMap.find(static_cast<i32>(row->Level));
    if (p != profileIndexMap.end() && l != levelIndexMap.end() && p->second >= 0 &&
        p->second < static_cast<i32>(kVBVProfileCount) && l->second >= 0 &&
        l->second < static_cast<i32>(kVBVLevelCount))
      units = VBVSizeTable[p->second][l->second];
  }
  // A unit of 16384 bits is 2048 bytes, so 112 units add 229376 to the 75000 above. The bound of
  // 304376 is then below the 622080 raw bytes of a 720 by 576 picture in 4:2:0, and is the answer.
  const u32 bound = rateBytes + units * 2048;
  *size = raw < bound ? raw : bound;
  return RVCODEC_SUCCESSFUL;
}
