#pragma once
// The compressed data formats a codec publishes, one per compression type and
// signal standard (or stored raster size, for the arbitrary-raster standard
// 1024). The registry keeps clones of what it is given, links them into one
// chain in registration order through the host's next-format link, and hands
// out clones or copies of them, never its own objects.
#include <map>
#include <utility>

#include "framework/HostInterfaces.h"
#include "framework/KOMPtr.h"
#include "framework/RVCodecResults.h"

inline constexpr u32 kArbitraryRasterSignalStandard = 1024;

// Unique while the signal standard is below 2048 and the identifier below 2^21.
constexpr u32 MakeFormatKey(u32 compressionID, u32 signalStandard) { return (compressionID << 11) | signalStandard; }

class DataFormatRegistry {
 public:
  // (identifier, low 16 bits of width << 16 | low 16 bits of height).
  using ArbitraryRasterKey = std::pair<u32, u32>;

  DataFormatRegistry() = default;
  DataFormatRegistry(const DataFormatRegistry&) = delete;
  DataFormatRegistry& operator=(const DataFormatRegistry&) = delete;
  ~DataFormatRegistry();

  static constexpr ArbitraryRasterKey MakeArbitraryRasterKey(u32 compressionID, u32 width, u16 height) {
    return {compressionID, (width << 16) | (static_cast<u32>(height) & 0xFFFFu)};
  }

  // 0, KOM_E_POINTER, KOM_E_INVALIDARG or RVCODEC_E_MISSING_RASTER_SIZE; a
  // failure of the host's Clone or query is passed on and registers nothing.
  u32 AddCDF(IDataFormat* cdf);
  // The two halves of AddCDF: register a clone under a new key, or merge the
  // decoder and encoder identifiers into the format already registered.
  u32 AddSignalStandardCDF(IDataFormat* cdf, u32 formatKey);
  u32 AddArbitraryRasterCDF(IDataFormat* cdf, ArbitraryRasterKey key);

  // One step of the host's walk: null inOut 0; empty registry 1; a valid
  // *inOut gets its successor's contents; an invalid one the default
  // format's; a null one a clone of the default format.
  u32 CopySelectedFormat(IDataFormat** inOut);

  u32 GetCount() const { return static_cast<u32>(count); }

  u32 CopyCDF(u32 compressionID, DF_SignalStandard_t signalStandard, IDataFormat** inOut);
  u32 CopyArbitraryRasterCDF(u32 compressionID, u32 width, u16 height, IDataFormat** inOut);

  // Operation 1 or 4: the encoder identifier; 2 or 8: the decoder
  // identifier; otherwise, or without a registered format, GUID_NULL.
  GUID GetCodecID(u32 compressionID, u32 signalStandard, CodecOperation_t operation);
  GUID GetArbitraryRasterCodecID(u32 compressionID, u32 width, u16 height, CodecOperation_t operation);
  GUID GetCodecIDForFormat(IDataFormat* format, CodecOperation_t operation);

 private:
  using Entry = KOMPtr<ICodecDataFormat>;
  template <class Map, class Key>
  u32 AddToMap(Map& map, IDataFormat* cdf, const Key& key);
  u32 CopyEntry(ICodecDataFormat* entry, IDataFormat** inOut);
  static GUID CodecIDOf(ICodecDataFormat* entry, CodecOperation_t operation);

  std::map<u32, Entry> formats;
  std::map<ArbitraryRasterKey, Entry> arbitraryRasterFormats;
  u64 count = 0;
  Entry firstFormat;
  Entry lastFormat;
};
