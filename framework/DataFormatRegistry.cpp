/*
 * Keeps a clone of each registered compressed format and hands out copies. Two maps find a clone
 * by key, one for fixed signal standards and one for arbitrary rasters, while a chain through the
 * clones links the entries of both in order of registration. AddCDF picks the map, and AddToMap
 * stores and links a new entry or completes an existing one. CopySelectedFormat follows the chain
 * from the format the caller passes in, so the position of the walk lives in that object and not
 * in the registry. The other lookups use the maps.
 */
#include "framework/DataFormatRegistry.h"

#include "framework/Guids.h"

namespace {

// The registry's u32 results carry either RVCODEC codes or KOM codes; this cast passes the latter
// on.
constexpr u32 Fail(KOMResult r) { return static_cast<u32>(r); }

// A query for an interface; a success that hands out nothing counts as
// KOM_E_POINTER rather than an empty pointer to fall over later.
template <class T>
KOMResult Query(IKOMUnknown* object, const GUID& iid, KOMPtr<T>* out) {
  const KOMResult r = object->QueryInterface(iid, out->OutVoid());
  if (r != KOM_S_OK) {
    out->Reset();  // the host may have left something behind
    return r;
  }
  return *out ? KOM_S_OK : KOM_E_POINTER;
}

}  // namespace

DataFormatRegistry::~DataFormatRegistry() {
  lastFormat.Reset();
  firstFormat.Reset();
  for (auto& [key, entry] : arbitraryRasterFormats) entry.Reset();
  for (auto& [key, entry] : formats) entry.Reset();
}

u32 DataFormatRegistry::AddCDF(IDataFormat* cdf) {
  if (!cdf) return Fail(KOM_E_POINTER);
  if (cdf->IsValid() != 1) return Fail(KOM_E_INVALIDARG);
  u32 id = 0;
  DF_SignalStandard_t standard{};
  cdf->GetValue(PropKey_VCID, &id);
  cdf->GetValue(PropKey_SignalStandard, &standard);
  if (standard == kArbitraryRasterSignalStandard) {
    // Arbitrary-raster formats of one identifier differ by size, so both dimensions are required.
    // The key takes the low 16 bits of the height.
    u32 width = 0;
    u32 height = 0;
    if (cdf->GetValue(PropKey_StoredWidth, &width) != RVCODEC_SUCCESSFUL ||
        cdf->GetValue(PropKey_StoredHeight, &height) != RVCODEC_SUCCESSFUL)
      return RVCODEC_E_MISSING_RASTER_SIZE;
    return AddArbitraryRasterCDF(cdf, MakeArbitraryRasterKey(id, width, static_cast<u16>(height)));
  }
  return AddSignalStandardCDF(cdf, MakeFormatKey(id, standard));
}

u32 DataFormatRegistry::AddSignalStandardCDF(IDataFormat* cdf, u32 formatKey) {
  return AddToMap(formats, cdf, formatKey);
}

u32 DataFormatRegistry::AddArbitraryRasterCDF(IDataFormat* cdf, ArbitraryRasterKey key) {
  return AddToMap(arbitraryRasterFormats, cdf, key);
}

template <class Map, class Key>
u32 DataFormatRegistry::AddToMap(Map& map, IDataFormat* cdf, const Key& key) {
  const auto it = map.find(key);
  if (it == map.end()) {
    // Clone and query before anything changes, so a failure leaves no
    // empty entry and no count for a format that is not there.
    KOMPtr<IDataFormat> clone;
    clone.Attach(cdf->Clone());
    if (!clone) return Fail(KOM_E_OUTOFMEMORY);
    Entry entry;
    if (const KOMResult r = Query(clone.Get(), IID_ICodecDataFormat, &entry); r != KOM_S_OK) return Fail(r);
    // No step from here on returns an error, so count, chain and map change together. Registering
    // a standard format A, a raster format B and a standard format C gives the chain A, B, C
    // across both maps.
    ++count;
    if (!lastFormat)
      firstFormat = entry;
    else
      lastFormat.Get()->SetNextFormat(entry.Get());
    lastFormat = entry;
    // Ends the chain at the new entry, whatever link the clone came with. It must precede the move
    // below, after which entry is no longer usable.
    entry.Get()->SetNextFormat(nullptr);
    map.emplace(key, std::move(entry));
    return RVCODEC_SUCCESSFUL;
  }

  // Registered again: keep the first format, fill in only missing identifiers.
  ICodecDataFormat* registered = it->second.Get();
  GUID decoder = GUID_NULL;
  GUID encoder = GUID_NULL;
  registered->GetDecoderID(&decoder);
  registered->GetEncoderID(&encoder);
  // A format registered first with a decoder and then with an encoder ends up with both; an
  // identifier already set is not replaced. If the second object cannot be queried, the entry
  // stays as it was and the call still succeeds.
  if (decoder != GUID_NULL && encoder != GUID_NULL) return RVCODEC_SUCCESSFUL;
  Entry incoming;
  if (Query(cdf, IID_ICodecDataFormat, &incoming) != KOM_S_OK) return RVCODEC_SUCCESSFUL;
  if (decoder == GUID_NULL) {
    GUID id = GUID_NULL;
    incoming.Get()->GetDecoderID(&id);
    registered->SetDecoderID(id);
  }
  if (encoder == GUID_NULL) {
    GUID id = GUID_NULL;
    incoming.Get()->GetEncoderID(&id);
    registered->SetEncoderID(id);
  }
  return RVCODEC_SUCCESSFUL;
}

u32 DataFormatRegistry::CopySelectedFormat(IDataFormat** inOut) {
  if (!inOut) return RVCODEC_SUCCESSFUL;
  if (formats.empty() && arbitraryRasterFormats.empty()) return RVCODEC_ERROR_INVALID_PARAMETER;
  IDataFormat* current = *inOut;
  // The caller passes its last result back and has it overwritten with the next format. At the end
  // of the chain it gets an error and its object keeps the last format; a null or invalid format
  // starts the walk over.
  if (current && current->IsValid() == 1) {
    KOMPtr<ICodecDataFormat> codecFace;
    if (const KOMResult r = Query(current, IID_ICodecDataFormat, &codecFace); r != KOM_S_OK) return Fail(r);
    KOMPtr<ICodecDataFormat> next;
    if (const KOMResult r = codecFace.Get()->GetNextFormat(next.Out()); r != KOM_S_OK) {
      next.Reset();
      return Fail(r);
    }
    if (!next) return Fail(KOM_E_POINTER);  // the end of the chain
    KOMPtr<IDataFormat> nextFormat;
    if (const KOMResult r = Query(next.Get(), IID_IDataFormat, &nextFormat); r != KOM_S_OK) return Fail(r);
    nextFormat.Get()->CopyTo(current);
    return RVCODEC_SUCCESSFUL;
  }
  // An invalid object, or none: start again at the default format.
  return CopyEntry(firstFormat.Get(), inOut);
}

// An object already in inOut is overwritten in place; otherwise the caller receives a new clone
// and owns it. A failure leaves inOut unchanged.
u32 DataFormatRegistry::CopyEntry(ICodecDataFormat* entry, IDataFormat** inOut) {
  if (!entry) return Fail(KOM_E_POINTER);
  KOMPtr<IDataFormat> format;
  if (const KOMResult r = Query(entry, IID_IDataFormat, &format); r != KOM_S_OK) return Fail(r);
  if (*inOut) {
    format.Get()->CopyTo(*inOut);
    return RVCODEC_SUCCESSFUL;
  }
  IDataFormat* clone = format.Get()->Clone();
  // No clone is a failure, not an empty success.
  if (!clone) return Fail(KOM_E_OUTOFMEMORY);
  *inOut = clone;
  return RVCODEC_SUCCESSFUL;
}

u32 DataFormatRegistry::CopyCDF(u32 compressionID, DF_SignalStandard_t signalStandard, IDataFormat** inOut) {
  if (!inOut) return Fail(KOM_E_POINTER);
  // Arbitrary rasters are kept in the other map and need a size to be found, so
  // CopyArbitraryRasterCDF serves them.
  if (compressionID == 0 || signalStandard == 0 || signalStandard == kArbitraryRasterSignalStandard)
    return Fail(KOM_E_INVALIDARG);
  const auto it = formats.find(MakeFormatKey(compressionID, signalStandard));
  if (it == formats.end()) return RVCODEC_ERROR_INVALID_PARAMETER;
  return CopyEntry(it->second.Get(), inOut);
}

u32 DataFormatRegistry::CopyArbitraryRasterCDF(u32 compressionID, u32 width, u16 height, IDataFormat** inOut) {
  if (!inOut) return Fail(KOM_E_POINTER);
  if (compressionID == 0) return Fail(KOM_E_INVALIDARG);
  const auto it = arbitraryRasterFormats.find(MakeArbitraryRasterKey(compressionID, width, height));
  if (it == arbitraryRasterFormats.end()) return RVCODEC_ERROR_INVALID_PARAMETER;
  return CopyEntry(it->second.Get(), inOut);
}

// Operations 1 and 4 select the encoder, 2 and 8 the decoder. Other values give GUID_NULL, as does
// an entry whose identifier was never set.
GUID DataFormatRegistry::CodecIDOf(ICodecDataFormat* entry, CodecOperation_t operation) {
  GUID id = GUID_NULL;
  switch (static_cast<u32>(operation)) {
    case 1:
    case 4: entry->GetEncoderID(&id); return id;
    case 2:
    case 8: entry->GetDecoderID(&id); return id;
    default: return GUID_NULL;
  }
}

GUID DataFormatRegistry::GetCodecID(u32 compressionID, u32 signalStandard, CodecOperation_t operation) {
  const auto it = formats.find(MakeFormatKey(compressionID, signalStandard));
  if (it == formats.end()) return GUID_NULL;
  return CodecIDOf(it->second.Get(), operation);
}

GUID DataFormatRegistry::GetArbitraryRasterCodecID(u32 compressionID, u32 width, u16 height,
                                                   CodecOperation_t operation) {
  const auto it = arbitraryRasterFormats.find(MakeArbitraryRasterKey(compressionID, width, height));
  if (it == arbitraryRasterFormats.end()) return GUID_NULL;
  return CodecIDOf(it->second.Get(), operation);
}

GUID DataFormatRegistry::GetCodecIDForFormat(IDataFormat* format, CodecOperation_t operation) {
  u32 id = 0;
  DF_SignalStandard_t standard{};
  format->GetValue(PropKey_VCID, &id);
  format->GetValue(PropKey_SignalStandard, &standard);
  // Standard 0 is answered without a lookup. A missing raster size also gives GUID_NULL, as an
  // unknown key does, so the caller cannot tell these cases apart.
  if (standard == 0) return GUID_NULL;
  if (standard == kArbitraryRasterSignalStandard) {
    u32 width = 0;
    u32 height = 0;
    if (format->GetValue(PropKey_StoredWidth, &width) != RVCODEC_SUCCESSFUL ||
        format->GetValue(PropKey_StoredHeight, &height) != RVCODEC_SUCCESSFUL)
      return GUID_NULL;
    return GetArbitraryRasterCodecID(id, width, static_cast<u16>(height), operation);
  }
  return GetCodecID(id, standard, operation);
}
