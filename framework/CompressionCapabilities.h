#pragma once
// A codec module's compression types described to the host without the codec
// base's publishing: the rows indexed by identifier and signal standard,
// raster-size variants of the arbitrary-raster rows, and one registered
// compressed format per row (per variant), handed out in the registry's walk.
#include <map>
#include <memory>
#include <vector>

#include "framework/DataFormatRegistry.h"
#include "platform/FormatRecords.h"

class compression_capabilities {
 public:
  // A row of the codec's table (not owned) or a copy it owns.
  using CompInfoHandle = std::shared_ptr<const CompInfo_t>;

  // factory and rows belong to the codec module and must outlive the object.
  compression_capabilities(IComponentFactory* factory, const CompInfo_t* rows, std::size_t rowCount,
                           const GUID& codecID, bool decodes, bool encodes);
  compression_capabilities(const compression_capabilities&) = delete;
  compression_capabilities& operator=(const compression_capabilities&) = delete;

  // A copy of source for a width x height raster, MaxBitRate scaled by the
  // ratio of the areas; empty for an odd width.
  virtual CompInfoHandle MakeArbitraryRasterCompInfo(const CompInfo_t* source, u32 width, u32 height);
  // The 2048x1080, 3840x2160 and 4096x2160 variants, in that order.
  virtual void GetArbitraryRasterCompInfos(const CompInfo_t* source, std::vector<CompInfoHandle>& out);
  // codecID for operation 1 when encoding, 2 when decoding, else GUID_NULL.
  virtual GUID GetCodecID(const CompInfo_t* row, CodecOperation_t operation);
  virtual ~compression_capabilities();

  static CompInfoHandle CopyCompInfo(const CompInfo_t& source);
  // The row that fits the format (a variant for signal standard 1024), or empty.
  CompInfoHandle FindCompInfo(IDataFormat* format);
  // A new compressed format with the row's properties (caller owns it), or null.
  IDataFormat* CreateCDF(const CompInfo_t* row);
  bool AddCompInfo(const CompInfo_t* row);
  bool BuildRegistry();
  // Builds the registry at the first call, then one step of the walk:
  // 0, 29 for an empty registry, 1 for a failure of the walk.
  RVResult GetDataFormat(IDataFormat** inOut);

  static constexpr u64 IndexKey(u32 compressionID, u32 signalStandard) {
    return static_cast<u64>(compressionID << 11) + signalStandard;
  }

 private:
  IComponentFactory* factory;
  const CompInfo_t* rows;
  std::size_t rowCount;
  bool registryBuilt = false;
  std::map<u64, const CompInfo_t*> index;
  DataFormatRegistry registry;
  GUID codecID;
  bool decodes;
  bool encodes;
};
