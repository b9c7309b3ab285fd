#pragma once
// A fresh decoder core set up as a host would for one of two stream shapes,
// writing 4:2:2 rows of width × 2 bytes with no field gap.
#include <memory>

#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"

namespace fuzzcore {

struct Shape {
  u32 width, height, fields, chroma;
};
constexpr Shape kShapes[2] = {{352, 288, 1, 256}, {720, 576, 2, 1}};

// Null when the core cannot be made or its threads started.
inline std::unique_ptr<VeskMPEG2IBPCodec> MakeCore(const Shape& s, u32 threads) {
  VeskMPEG2IBPCodec::StartLibrary();
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  if (!impl) return nullptr;
  CompInfo_t row{};
  row.StoredWidth = row.Width = row.DisplayWidth = s.width;
  row.StoredHeight = row.Height = row.DisplayHeight = s.height / s.fields;
  row.NumFields = s.fields;
  row.ChromaSubSampling = s.chroma;
  row.FrameLayout = s.fields == 2 ? 2 : 1;
  UDFInfo_t out{};
  out.ColorSpace = 4;
  out.ColorComponentOrder = 1;
  out.ChromaSubSampling = 1;
  out.Resolution = 1;
  out.SignalStandard = 8;
  out.ComponentType = 1;
  out.ComponentRangeType = 1;
  out.BufferFieldOrder = 1;
  out.RasterGeometryType = 1;
  // A set-up this fixed never fails: if it does, the fuzzer must stop.
  if (impl->Setup(&out, &row, 2) != 0) __builtin_trap();
  if (impl->SetNumberOfThreads(threads) != 0) return nullptr;
  impl->SetInterFieldGapForDecode(0);
  impl->SetRowBytesForDecode(s.width * 2);
  return impl;
}

}  // namespace fuzzcore
