// Publishing of a codec's compressed formats into its registry, the creation
// of one compressed or uncompressed data format, and the expansion of a
// capability row into single-valued formats.
#include "framework/Guids.h"
#include "framework/PublishProperties.h"
#include "framework/RVIBPCodec.h"
#include "framework/RasterInfo.h"

namespace {

// A query whose success hands out nothing counts as a failure here: the
// smart pointer would throw on it.
template <class T>
bool QueryInto(IKOMUnknown* object, const GUID& iid, KOMPtr<T>* out) {
  // Success needs both KOM_S_OK and a non-null pointer. Any other result code, even another
  // success code, ends here as false with the out pointer empty.
  if (object->QueryInterface(iid, out->OutVoid()) != KOM_S_OK) {
    out->Reset();
    return false;
  }
  return static_cast<bool>(*out);
}

}  // namespace

// Publishes lazily on the first call and keeps the answer in dataFormatsPublished. The flag stays
// false when PublishFormats returns false or throws, so the next call tries again, while the
// registry is still asked for its selected format after a false. The registry's answer is mapped
// from 0 to success, 1 to no data format, and the rest to invalid parameter. Exceptions end here
// and do not reach the host.
RVResult CRVIBPCodec::GetDataFormat(IDataFormat** format) {
  try {
    if (!dataFormatsPublished) dataFormatsPublished = PublishFormats();
    switch (formatRegistry.CopySelectedFormat(format)) {
      case 0: return RVCODEC_SUCCESSFUL;
      case 1: return RVCODEC_ERROR_NO_DATA_FORMAT;
      default: return RVCODEC_ERROR_INVALID_PARAMETER;
    }
  } catch (...) {
    DebugPrint(1, "Codec Operation failed\n");
    return RVCODEC_ERROR_OPERATION_FAILED;
  }
}

void CRVIBPCodec::BuildCapabilities() {
  try {
    PublishFormats();
  } catch (...) {
    DebugPrint(1, "Codec Operation failed\n");
  }
}

// Returns true when no further attempt is needed and false when a later call should repeat the
// work. A codec with only decode pairs gets its codecID as decoder ID and GUID_NULL as encoder ID,
// and the reverse holds for one with only encode pairs.
bool CRVIBPCodec::PublishFormats() {
  CodecCapabilities_t c;
  GetCapabilities(&c);
  capabilities = c;
  const GUID decoderID = c.decodePairCount != 0 ? c.codecID : GUID_NULL;
  const GUID encoderID = c.encodePairCount != 0 ? c.codecID : GUID_NULL;
  if (c.decodePairCount == 0 && c.encodePairCount == 0) {
    DebugPrint(1, "RVCodec: No Capabilities. Neither encode, nor decode\n");
    return true;  // nothing to publish; asking again would not change that
  }
  bool complete = true;
  for (u32 i = 0; i < c.compInfoCount; ++i) {
    KOMPtr<IDataFormat> cdf;
    // Attach takes over the reference that CreateCDFFromCompInfo gives away, so the format is
    // released when this pass of the loop ends.
    cdf.Attach(CreateCDFFromCompInfo(&c.compInfos[i]));
    KOMPtr<ICodecDataFormat> codecFace;
    if (!cdf || !QueryInto(cdf.Get(), IID_ICodecDataFormat, &codecFace)) {
      DebugPrint(1, "RVCodec: Memory error. Failed to create CDF from CompInfo\n");
      return false;  // what is registered stays; the rest is tried again later
    }
    // Both IDs are set before AddCDF, so the registry is handed a format that already names its
    // decoder and encoder.
    codecFace->SetDecoderID(decoderID);
    codecFace->SetEncoderID(encoderID);
    // A format the registry could not keep is published again next time.
    if (formatRegistry.AddCDF(cdf.Get()) != RVCODEC_SUCCESSFUL) complete = false;
  }
  // A refused AddCDF lets the loop go on with the remaining rows and only shows here, whereas a
  // format that could not be created ends the loop at once.
  return complete;
}

// Returns a new format that the caller owns, or null when the host, its factory or an interface is
// not available. The row is dereferenced without a test, so it must not be null.
IDataFormat* CRVIBPCodec::CreateCDFFromCompInfo(const CompInfo_t* row) {
  KOMPtr<IComponentFactory> factory;
  if (!host || !QueryInto(host, IID_IComponentFactory, &factory)) {
    DebugPrint(1, "RVCodec : Error getting component factory\n");
    return nullptr;
  }
  KOMPtr<IDataFormat> cdf;
  if (factory->CreateInstance(CLSID_CompressedDataFormat, nullptr, IID_IDataFormat, cdf.OutVoid()) != KOM_S_OK ||
      !cdf) {
    cdf.Reset();
    DebugPrint(1, "RVCodec : Error creating CDF\n");
    return nullptr;
  }
  KOMPtr<IDataFormatEdit> edit;
  if (!QueryInto(cdf.Get(), IID_IDataFormatEdit, &edit)) {
    DebugPrint(1, "RVCodec : Error creating CDF\n");
    return nullptr;
  }
  // The property writes lie between BeginEdit and EndEdit. A return added in between would leave
  // the edit open.
  edit->BeginEdit();
  // With false the row's own maximum compressed size is left out, because the value computed below
  // is written in its place.
  WriteCompInfoProperties(cdf.Get(), *row, false);
  cdf->SetValue(PropKey_UncompressedFrameSize, GetUncompressedFrameSize(row));
  u32 maxSize = 0;
  // The size query is given the format itself, so it runs after the row's properties are in it. If
  // it fails, the property is not written at all, rather than written as 0.
  if (GetMaxCompressedFrameSize(row, cdf.Get(), &maxSize) == RVCODEC_SUCCESSFUL)
    cdf->SetValue(PropKey_MaxCompressedFrameSize, maxSize);
  edit->EndEdit();
  return cdf.Detach();
}

// Builds an uncompressed format from one record and returns it as a reference the caller owns, or
// null on failure. The format argument must not be null, but row may be.
IDataFormat* CRVIBPCodec::CreateUDF(const UDFInfo_t* format, const CompInfo_t* row) {
  KOMPtr<IComponentFactory> factory;
  if (!host || !QueryInto(host, IID_IComponentFactory, &factory)) {
    DebugPrint(1, "RVCodec : Error getting component factory\n");
    return nullptr;
  }
  KOMPtr<IDataFormat> udf;
  if (factory->CreateInstance(CLSID_UncompressedDataFormat, nullptr, IID_IDataFormat, udf.OutVoid()) != KOM_S_OK ||
      !udf) {
    udf.Reset();
    DebugPrint(1, "RVCodec : Error creating CDF\n");
    return nullptr;
  }
  KOMPtr<IDataFormatEdit> edit;
  if (!QueryInto(udf.Get(), IID_IDataFormatEdit, &edit)) {
    DebugPrint(1, "RVCodec : Error creating UDF\n");
    return nullptr;
  }
  edit->BeginEdit();
  const UDFInfo_t& u = *format;
  // The braces turn each plain field into the property's own enum type, so SetValue is called with
  // that type and not with a bare integer.
  udf->SetValue(PropKey_ColorSpace, DF_ColorSpace_t{u.ColorSpace});
  udf->SetValue(PropKey_ColorComponentOrder, DF_ColorComponentOrder_t{u.ColorComponentOrder});
  udf->SetValue(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{u.ChromaSubSampling});
  udf->SetValue(PropKey_Resolution, DF_Resolution_t{u.Resolution});
  udf->SetValue(PropKey_SignalStandard, DF_SignalStandard_t{u.SignalStandard});
  udf->SetValue(PropKey_ComponentType, DF_ComponentType_t{u.ComponentType});
  udf->SetValue(PropKey_ComponentRangeType, DF_ComponentRangeType_t{u.ComponentRangeType});
  udf->SetValue(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{u.BufferFieldOrder});
  udf->SetValue(PropKey_BufferLineOrientation, DF_BufferLineOrientation_t{u.BufferLineOrientation});
  udf->SetValue(PropKey_RasterGeometryType, DF_RasterGeometryType_t{u.RasterGeometryType});
  udf->SetValue(PropKey_DFFlagA, _komBool{u.FlagA});
  udf->SetValue(PropKey_UDFField11, u.Field11);
  udf->SetValue(PropKey_DFFlagB, _komBool{u.FlagB});
  // The raster size is derived from the format's geometry, standard, resolution and field order.
  // The row only adds its stored size, passed as 0 by 0 when there is no row.
  const RasterSize size = PublishedRasterSize(u.RasterGeometryType, u.SignalStandard, u.Resolution, u.BufferFieldOrder,
                                              row ? row->StoredWidth : 0, row ? row->StoredHeight : 0);
  udf->SetValue(PropKey_RasterHeight, size.height);
  udf->SetValue(PropKey_RasterWidth, size.width);
  edit->EndEdit();
  return udf.Detach();
}

namespace {

// The candidates of one field that the mask allows, ascending.
std::vector<u32> Allowed(u32 mask, std::initializer_list<u32> candidates) {
  std::vector<u32> v;
  // For example, mask 5 with candidates 1, 2 and 4 gives 1 and 4.
  for (u32 c : candidates)
    if ((mask & c) == c) v.push_back(c);
  return v;
}

// Tests the lowest count bits and ignores higher ones: mask 0x2005 with count 13 gives 1 and 4,
// since bit 13 is out of range. The count must not exceed 32, the width of the shifted value.
std::vector<u32> AllowedPowers(u32 mask, u32 count) {
  std::vector<u32> v;
  for (u32 i = 0; i < count; ++i)
    if (mask & (1u << i)) v.push_back(1u << i);
  return v;
}

}  // namespace

// Appends one record per combination and keeps what out already holds. With ColorSpace 3,
// Resolution 5 and a single allowed bit in the other eight masks, it adds four records, in the
// order (1,1), (1,4), (2,1), (2,4).
void ExpandCapabilityMasks(const UDFInfo_t& masks, std::vector<UDFInfo_t>& out) {
  const std::vector<u32> fields[10] = {
      Allowed(masks.ColorSpace, {1, 2, 4, 8}),      AllowedPowers(masks.ColorComponentOrder, 13),
      AllowedPowers(masks.ChromaSubSampling, 9),    Allowed(masks.Resolution, {1, 2, 4}),
      AllowedPowers(masks.SignalStandard, 11),      AllowedPowers(masks.ComponentType, 14),
      Allowed(masks.ComponentRangeType, {1, 2, 4}), AllowedPowers(masks.BufferFieldOrder, 11),
      Allowed(masks.BufferLineOrientation, {1, 2}), Allowed(masks.RasterGeometryType, {1, 2, 4, 8}),
  };
  // One mask without an allowed bit makes the whole product empty. The loop below also relies on
  // this, as it reads element 0 of each list.
  for (const auto& f : fields)
    if (f.empty()) return;
  // An odometer over the ten lists, the last field turning fastest.
  std::size_t index[10] = {};
  for (;;) {
    // Starting from a copy carries the fields outside the ten, such as FlagA and Field11, into
    // each record unchanged.
    UDFInfo_t r = masks;
    // The slots must stand in the same order as the lists in fields, or values would land in the
    // wrong member. They point into this pass's r, so they are set up anew each time.
    u32* const slot[10] = {&r.ColorSpace,         &r.ColorComponentOrder, &r.ChromaSubSampling,
                           &r.Resolution,         &r.SignalStandard,      &r.ComponentType,
                           &r.ComponentRangeType, &r.BufferFieldOrder,    &r.BufferLineOrientation,
                           &r.RasterGeometryType};
    for (int k = 0; k < 10; ++k) *slot[k] = fields[k][index[k]];
    out.push_back(r);
    int k = 9;
    // A list that runs past its end goes back to 0 and carries into the field before it. When the
    // first field wraps too, k ends at -1 and every combination has been written.
    for (; k >= 0; --k) {
      if (++index[k] < fields[k].size()) break;
      index[k] = 0;
    }
    if (k < 0) return;
  }
}
