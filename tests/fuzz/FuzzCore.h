#pragma once
// A fresh decoder core set up as a host would: for the size of the input's
// first sequence header (when it is small enough, else one of two fixed
// shapes), and for an output the input chooses among the pixel formats,
// resolutions, buffer field orders and raster geometries the engine
// accepts, so that every formatter family runs under fuzzing.
#include <memory>
#include <vector>

#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"

namespace fuzzcore {

struct Shape {
  u32 width, height, fields, chroma;
};
constexpr Shape kShapes[2] = {{352, 288, 1, 256}, {720, 576, 2, 1}};

// Pictures up to this size are decoded at their own size; small pictures
// keep the inputs fast.
constexpr u32 kMaxWidth = 720, kMaxHeight = 576;

// The shape of the first sequence header (and its extension) in data, or
// fallback when there is none or it is too large.
inline Shape ShapeOf(const u8* data, u32 size, const Shape& fallback) {
  for (u32 i = 0; i + 8 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB3) continue;
    const u32 width = (u32{data[i + 4]} << 4) | (data[i + 5] >> 4);
    const u32 height = ((u32{data[i + 5]} & 15) << 8) | data[i + 6];
    if (width < 16 || height < 16 || width > kMaxWidth || height > kMaxHeight) return fallback;
    Shape s{width, height, 1, 256};
    // A sequence extension right after the header: MPEG-2 chroma and scan.
    for (u32 j = i + 12; j + 6 <= size && j < i + 12 + 140; ++j) {
      if (data[j] != 0 || data[j + 1] != 0 || data[j + 2] != 1) continue;
      if (data[j + 3] == 0xB5 && (data[j + 4] >> 4) == 1) {
        const bool progressive = (data[j + 5] & 8) != 0;
        const u32 chroma = (data[j + 5] >> 1) & 3;
        if (chroma == 2) s.chroma = 1;
        if (!progressive && height % 2 == 0) s.fields = 2;
      }
      break;
    }
    return s;
  }
  return fallback;
}

// The output: pixel format, resolution, buffer field order and raster
// geometry, from two bytes of the input. Zeros give 8-bit Y0CbY1Cr in one
// interleaved frame.
struct Output {
  u32 colorSpace, order, componentType;
};
constexpr Output kOutputs[] = {
    {4, 1, 1},  {4, 2, 1},    {8, 1, 1}, {4, 1, 4}, {8, 2, 4}, {4, 1, 8}, {4, 2, 8}, {4, 1, 32}, {8, 2, 32}, {4, 1, 64},
    {4, 2, 64}, {4, 2, 1024}, {2, 8, 1}, {2, 4, 1}, {2, 8, 4}, {2, 8, 8}, {2, 4, 8}, {2, 8, 16}, {2, 4, 16},
};
constexpr u32 kOutputCount = sizeof kOutputs / sizeof kOutputs[0];

struct Choice {
  Output output;
  u32 resolution, bufferFieldOrder, geometry;
};

inline Choice ChoiceOf(u8 format, u8 layout) {
  constexpr u32 kResolutions[4] = {1, 2, 4, 1};
  constexpr u32 kGeometries[4] = {1, 3, 4, 2};
  Choice c;
  c.output = kOutputs[format % kOutputCount];
  c.resolution = kResolutions[layout & 3];
  c.bufferFieldOrder = 1u << ((layout >> 2) & 15) % 11;
  c.geometry = kGeometries[layout >> 6];
  return c;
}

// Null when the core cannot be made, its threads started, or the engine
// refuses the output for the shape.
inline std::unique_ptr<VeskMPEG2IBPCodec> MakeCore(const Shape& s, const Choice& c, u32 threads) {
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
  out.ColorSpace = c.output.colorSpace;
  out.ColorComponentOrder = c.output.order;
  out.ChromaSubSampling = 1;
  out.Resolution = c.resolution;
  out.SignalStandard = 8;
  out.ComponentType = c.output.componentType;
  out.ComponentRangeType = 1;
  out.BufferFieldOrder = c.bufferFieldOrder;
  out.RasterGeometryType = c.geometry;
  if (impl->Setup(&out, &row, 2) != 0) return nullptr;
  if (impl->SetNumberOfThreads(threads) != 0) return nullptr;
  impl->SetInterFieldGapForDecode(0);
  impl->SetRowBytesForDecode(impl->core->rowBytes);
  return impl;
}

// A raster with room for every layout of the shape: two fields' areas
// apart, the 2-bit area in front.
inline std::vector<u8> RasterFor(const VeskMPEG2IBPCodec& impl, const Shape& s) {
  return std::vector<u8>(std::size_t(impl.core->rowBytes) * (3 * s.height + 64));
}

}  // namespace fuzzcore
