/*
 * Offers a codec's compression types to the host as a walk over compressed formats. The
 * constructor only indexes the codec's table; format objects are created at the first
 * GetDataFormat, which runs BuildRegistry. That sends each indexed row, or the raster-size
 * variants of an arbitrary-raster row, to AddCompInfo, which has CreateCDF make the object, adds
 * the codec's identifiers and passes it to the registry. Later GetDataFormat calls just step
 * through the registry. FindCompInfo works from the index and needs no registry.
 */
#include "framework/CompressionCapabilities.h"

#include <limits>

#include "framework/Guids.h"
#include "framework/PublishProperties.h"

compression_capabilities::compression_capabilities(IComponentFactory* factory_, const CompInfo_t* rows_,
                                                   std::size_t rowCount_, const GUID& codecID_, bool decodes_,
                                                   bool encodes_)
    : factory(factory_), rows(rows_), rowCount(rowCount_), codecID(codecID_), decodes(decodes_), encodes(encodes_) {
  // The first row of a key stays indexed.
  for (std::size_t i = 0; i < rowCount; ++i) index.emplace(IndexKey(rows[i].VCID, rows[i].SignalStandard), &rows[i]);
}

compression_capabilities::~compression_capabilities() = default;

compression_capabilities::CompInfoHandle compression_capabilities::MakeArbitraryRasterCompInfo(const CompInfo_t* source,
                                                                                               u32 width, u32 height) {
  if (width & 1) return nullptr;
  auto copy = std::make_shared<CompInfo_t>(*source);
  copy->Width = copy->DisplayWidth = copy->StoredWidth = width;
  copy->Height = copy->DisplayHeight = copy->StoredHeight = height;
  // Areas in 64 bits so that no raster size wraps; a source without an area
  // has no ratio and keeps its rate; the scaled rate saturates at 2^32 - 1.
  const u64 area = static_cast<u64>(width) * height;
  const u64 sourceArea = static_cast<u64>(source->StoredWidth) * source->StoredHeight;
  // A 1920x1080 source at 100000000 scaled to 3840x2160 has four times the area, so the copy gets
  // 400000000.
  if (sourceArea != 0) {
    const f64 ratio = static_cast<f64>(area) / static_cast<f64>(sourceArea);
    const f64 rate = static_cast<f64>(source->MaxBitRate) * ratio;
    constexpr f64 kMax = static_cast<f64>(std::numeric_limits<u32>::max());
    // The comparison comes first because converting a double beyond the u32 range is undefined in
    // C++.
    copy->MaxBitRate = rate >= kMax ? std::numeric_limits<u32>::max() : static_cast<u32>(rate);
  }
  return copy;
}

void compression_capabilities::GetArbitraryRasterCompInfos(const CompInfo_t* source, std::vector<CompInfoHandle>& out) {
  out.clear();
  out.push_back(MakeArbitraryRasterCompInfo(source, 2048, 1080));
  out.push_back(MakeArbitraryRasterCompInfo(source, 3840, 2160));
  out.push_back(MakeArbitraryRasterCompInfo(source, 4096, 2160));
}

GUID compression_capabilities::GetCodecID(const CompInfo_t*, CodecOperation_t operation) {
  if (operation == 1 && encodes) return codecID;
  if (operation == 2 && decodes) return codecID;
  return GUID_NULL;
}

compression_capabilities::CompInfoHandle compression_capabilities::CopyCompInfo(const CompInfo_t& source) {
  return std::make_shared<CompInfo_t>(source);
}

// An arbitrary-raster match yields a fresh copy for the format's stored size; other matches point
// into the codec's table and are valid as long as it is. A missing identifier or standard,
// standard 0 or an unknown key gives an empty handle.
compression_capabilities::CompInfoHandle compression_capabilities::FindCompInfo(IDataFormat* format) {
  u32 id = 0;
  DF_SignalStandard_t standard{};
  if (format->GetValue(PropKey_VCID, &id) != RVCODEC_SUCCESSFUL) return nullptr;
  if (format->GetValue(PropKey_SignalStandard, &standard) != RVCODEC_SUCCESSFUL) return nullptr;
  if (standard == 0) return nullptr;
  const auto it = index.find(IndexKey(id, standard));
  if (it == index.end()) return nullptr;
  if (standard == kArbitraryRasterSignalStandard) {
    u32 width = 0;
    u32 height = 0;
    if (format->GetValue(PropKey_StoredWidth, &width) == RVCODEC_SUCCESSFUL)
      format->GetValue(PropKey_StoredHeight, &height);
    return MakeArbitraryRasterCompInfo(it->second, width, height);
  }
  // Refers to the codec's own row without owning it.
  return CompInfoHandle(std::shared_ptr<void>(), it->second);
}

IDataFormat* compression_capabilities::CreateCDF(const CompInfo_t* row) {
  KOMPtr<IDataFormat> cdf;
  if (!factory ||
      factory->CreateInstance(CLSID_CompressedDataFormat, nullptr, IID_IDataFormat, cdf.OutVoid()) != KOM_S_OK ||
      !cdf) {
    cdf.Reset();
    return nullptr;
  }
  KOMPtr<IDataFormatEdit> edit;
  if (cdf->QueryInterface(IID_IDataFormatEdit, edit.OutVoid()) != KOM_S_OK || !edit) {
    edit.Reset();
    return nullptr;
  }
  edit->BeginEdit();
  WriteCompInfoProperties(cdf.Get(), *row, true);
  cdf->SetValue(PropKey_UncompressedFrameSize, row->UncompressedFrameSize);
  edit->EndEdit();
  // Detach passes the reference to the caller; AddCompInfo attaches it to its own pointer.
  return cdf.Detach();
}

bool compression_capabilities::AddCompInfo(const CompInfo_t* row) {
  if (!row) return false;
  KOMPtr<IDataFormat> cdf;
  cdf.Attach(CreateCDF(row));
  if (!cdf) return false;
  KOMPtr<ICodecDataFormat> codecFace;
  if (cdf->QueryInterface(IID_ICodecDataFormat, codecFace.OutVoid()) != KOM_S_OK || !codecFace) {
    codecFace.Reset();
    return false;
  }
  // The identifiers must be set before AddCDF, because the registry stores a clone. A codec that
  // only decodes leaves GUID_NULL as the encoder.
  codecFace->SetDecoderID(GetCodecID(row, CodecOperation_t{2}));
  codecFace->SetEncoderID(GetCodecID(row, CodecOperation_t{1}));
  return registry.AddCDF(cdf.Get()) == RVCODEC_SUCCESSFUL;
}

bool compression_capabilities::BuildRegistry() {
  if (!decodes && !encodes) return false;
  std::vector<CompInfoHandle> variants;
  // The map yields rows in key order, not table order, and the registry's walk follows it. The
  // first failure ends the build; formats added before it stay registered.
  for (const auto& [key, row] : index) {
    if (row->SignalStandard == kArbitraryRasterSignalStandard) {
      GetArbitraryRasterCompInfos(row, variants);
      for (const CompInfoHandle& v : variants)
        if (!AddCompInfo(v.get())) return false;
    } else if (!AddCompInfo(row)) {
      return false;
    }
  }
  return true;
}

RVResult compression_capabilities::GetDataFormat(IDataFormat** inOut) {
  // Running after construction lets the virtual calls in BuildRegistry reach a derived class's
  // overrides. The flag is set whatever the result, so the build is tried once and a partial
  // registry is still walked.
  if (!registryBuilt) {
    BuildRegistry();
    registryBuilt = true;
  }
  // An empty registry answers 1; the end of the walk falls to the default.
  switch (registry.CopySelectedFormat(inOut)) {
    case 0: return RVCODEC_SUCCESSFUL;
    case 1: return RVCODEC_ERROR_NO_DATA_FORMAT;
    default: return RVCODEC_ERROR_INVALID_PARAMETER;
  }
}
