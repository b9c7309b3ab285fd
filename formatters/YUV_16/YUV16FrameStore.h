#pragma once
// Frame-store rows of the 16-bit and float Y'CbCr families: the row walk
// (which frame-store lines feed each raster row of one field of one band)
// shared by all six bodies, and the mapping of a 16-bit value V (the 8-bit
// level v as v * 256) to each family's element.
//
// Store geometry: frame line r is the pitch bytes at lumaRows + r * pitch
// (chroma likewise), pitch = FrameStorePitch(width) as the engine lays the
// store out. The second field's pointers are one line below the first
// field's, so its chroma line k is the band's line k + 1.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/core/ColorConversion.h"
#include "formatters/core/Formatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/FrameStorePitch.h"

namespace yuv16 {

// One raster row: its luma line and one chroma line, or two to average
// (chromaB != chromaA).
struct RowSource {
  const u8* luma;
  const u8* chromaA;
  const u8* chromaB;
};

struct FrameStoreCall {
  const u8* luma = nullptr;
  const u8* chroma = nullptr;
  u8* dest = nullptr;
  std::size_t pitch = 0;       // frame-store line, bytes
  std::size_t destStride = 0;  // lineStep * rowBytes
  u32 width = 0;               // pixels per raster row
  u32 fieldRows = 0;
  bool is420 = false;
  bool field1 = false;
  bool frameOrderChroma = false;
  bool firstBand = false;
  bool lastBand = false;
  u32 colorComponentOrder = 0;
  bool convert = false;
  u32 colorSpace = 0;
};

// FORMATTER_SUCCESSFUL with call filled, or the code to answer without
// writing: a null pointer (-2), a store chroma format other than 4:2:2 and
// 4:2:0, or a reduced resolution (3: these rasters are full-resolution only
// and a full-width row would overrun a reduced one).
inline i32 PrepareCall(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                       const FormatterRowInfo_t* rowInfo, u32 bytesPerPixel, FrameStoreCall& call) {
  using namespace fmtcodes;
  if (!lumaRows || !chromaRows || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (f.sourceChromaFormat != kChroma422 && f.sourceChromaFormat != kChroma420) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (f.resolution != kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  call.luma = lumaRows;
  call.chroma = chromaRows;
  call.dest = dest;
  call.pitch = FrameStorePitch(f.width);
  // No pitch given: the raster's own rows, never every line stacked on
  // the first.
  const std::size_t pitch = f.rowBytes != 0 ? f.rowBytes : std::size_t(bytesPerPixel) * f.width;
  call.destStride = std::size_t(rowInfo->lineStep) * pitch;
  call.width = f.width;
  call.fieldRows = fieldRows;
  call.is420 = f.sourceChromaFormat == kChroma420;
  call.field1 = rowInfo->field != 0;
  call.frameOrderChroma = rowInfo->frameOrderChroma != 0;
  call.firstBand = rowInfo->firstBand != 0;
  call.lastBand = rowInfo->lastBand != 0;
  call.colorComponentOrder = f.colorComponentOrder;
  call.convert = f.convert601709 != 0;
  call.colorSpace = f.colorSpace;
  return FORMATTER_SUCCESSFUL;
}

// Chroma line indices (relative to the call's chroma pointer) of row k;
// a == b means no averaging.
struct ChromaPick {
  i32 a, b;
};

inline ChromaPick PickChroma(const FrameStoreCall& c, u32 row) {
  const i32 k = static_cast<i32>(row);
  const i32 last = static_cast<i32>(c.fieldRows) - 1;
  if (!c.is420) return {2 * k, 2 * k};
  if (c.frameOrderChroma) {
    if (!c.field1) return {k, k};
    if (c.lastBand && k == last) return {k - 1, k - 1};
    return {k - 1, k};
  }
  const bool odd = (k & 1) != 0;
  // An odd fieldRows leaves one even row after the pairs: it takes the
  // field's nearest own chroma line inside the band.
  const bool extra = (c.fieldRows & 1) != 0 && k == last;
  if (!c.field1) {
    if (!odd) return {k, k};
    // The line below lies past the picture in the last band.
    if (c.lastBand && k + 1 > last) return {k - 1, k - 1};
    return {k - 1, k + 1};
  }
  if (odd) return {k - 1, k - 1};
  if (extra) {
    const i32 up = (k >= 2 || !c.firstBand) ? k - 2 : k - 1;
    return {up, up};
  }
  if (k == 0 && c.firstBand) return {0, 0};
  return {k - 2, k};
}

inline RowSource Rows(const FrameStoreCall& c, u32 row) {
  const ChromaPick p = PickChroma(c, row);
  const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(c.pitch);
  return {c.luma + 2 * static_cast<std::ptrdiff_t>(row) * pitch, c.chroma + p.a * pitch, c.chroma + p.b * pitch};
}

// Element mappings of a 16-bit value V (0..65535).
struct Words10_6 {
  using Element = u16;
  static u16 Luma(u32 v) { return static_cast<u16>(v); }
  static u16 Chroma(u32 v) { return static_cast<u16>(v); }
};

// (V * 1197 - 4900743) >> 12 and (V * 37449 - 1227067392) >> 17, in 64
// bits: V * 37449 alone passes 2^31 from V = 57345 on.
struct Words2_14 {
  using Element = i16;
  static i16 Luma(u32 v) { return static_cast<i16>((static_cast<i64>(v) * 1197 - 4900743) >> 12); }
  static i16 Chroma(u32 v) { return static_cast<i16>((static_cast<i64>(v) * 37449 - 1227067392) >> 17); }
};

// The single-precision values nearest 1/56064 and 1/57344; both classes
// multiply by these same constants, so their output is deterministic.
inline constexpr float kLumaReciprocal = 1.7836757e-5f;
inline constexpr float kChromaReciprocal = 1.7438617e-5f;

struct Floats {
  using Element = float;
  static float Luma(u32 v) { return static_cast<float>(static_cast<i32>(v) - 4096) * kLumaReciprocal; }
  static float Chroma(u32 v) { return static_cast<float>(static_cast<i32>(v) - 32768) * kChromaReciprocal; }
};

// How a pair's samples become 16-bit values. Plain: v * 256, an average of
// two chroma lines (a + b) * 128 (the half step kept), nothing else. SSE2:
// the average rounded up, the clamp to 1..254 (clampLevels), then the
// optional BT.601/BT.709 step (results 0..255), then v * 256.
struct SampleRule {
  bool sse2 = false;
  bool clampLevels = false;
  const ColorConversionCoefficients* convert = nullptr;  // null: no step
};

// Writes pixel pairs [firstPair, endPair) of one raster row in the element
// type of Map; yFirst picks Y0, Cb, Y1, Cr over Cb, Y0, Cr, Y1.
template <class Map>
void WritePairsScalar(const RowSource& s, u8* out, u32 firstPair, u32 endPair, bool yFirst, const SampleRule& rule) {
  using E = typename Map::Element;
  const bool average = s.chromaB != s.chromaA;
  for (u32 p = firstPair; p < endPair; ++p) {
    const std::size_t x = 2 * std::size_t(p);
    u32 y0v, y1v, cbv, crv;
    if (!rule.sse2) {
      y0v = u32(s.luma[x]) << 8;
      y1v = u32(s.luma[x + 1]) << 8;
      cbv = average ? (u32(s.chromaA[x]) + s.chromaB[x]) << 7 : u32(s.chromaA[x]) << 8;
      crv = average ? (u32(s.chromaA[x + 1]) + s.chromaB[x + 1]) << 7 : u32(s.chromaA[x + 1]) << 8;
    } else {
      i32 y0 = s.luma[x], y1 = s.luma[x + 1];
      i32 cb = s.chromaA[x], cr = s.chromaA[x + 1];
      if (average) {
        cb = (cb + s.chromaB[x] + 1) >> 1;
        cr = (cr + s.chromaB[x + 1] + 1) >> 1;
      }
      if (rule.clampLevels) {
        auto lim = [](i32 v) { return v < 1 ? 1 : v > 254 ? 254 : v; };
        y0 = lim(y0);
        y1 = lim(y1);
        cb = lim(cb);
        cr = lim(cr);
      }
      if (rule.convert) ConvertPixelPair(*rule.convert, 128, 255, y0, y1, cb, cr);
      y0v = u32(y0) << 8;
      y1v = u32(y1) << 8;
      cbv = u32(cb) << 8;
      crv = u32(cr) << 8;
    }
    E e[4];
    if (yFirst) {
      e[0] = Map::Luma(y0v);
      e[1] = Map::Chroma(cbv);
      e[2] = Map::Luma(y1v);
      e[3] = Map::Chroma(crv);
    } else {
      e[0] = Map::Chroma(cbv);
      e[1] = Map::Luma(y0v);
      e[2] = Map::Chroma(crv);
      e[3] = Map::Luma(y1v);
    }
    // Rows need not be aligned to the element size.
    std::memcpy(out + 4 * sizeof(E) * std::size_t(p), e, sizeof e);
  }
}

// The plain bodies: one raster per family.
void WriteRowsPlain10_6(const FrameStoreCall& call);
void WriteRowsPlain2_14(const FrameStoreCall& call);
void WriteRowsPlainFloat(const FrameStoreCall& call);
// The SSE2 bodies: average rounded up, clamp to 1..254 (not for floats),
// optional BT.601/BT.709 step, 16 pixels a step and a scalar tail.
void WriteRowsSSE2_10_6(const FrameStoreCall& call);
void WriteRowsSSE2_2_14(const FrameStoreCall& call);
void WriteRowsSSE2Float(const FrameStoreCall& call);
// Whole 16-pixel groups of one row (16 luma bytes and 8 Cb,Cr byte pairs a
// group, the chroma averaged rounding up when s names two lines): clamped
// to 1..254, through the colour step when convert is given, as 10_6 or 2.14
// words. Used by the planar-line writers.
void WriteGroupsSSE2_10_6(const RowSource& s, u8* out, u32 groups, bool yFirst,
                          const ColorConversionCoefficients* convert);
void WriteGroupsSSE2_2_14(const RowSource& s, u8* out, u32 groups, bool yFirst,
                          const ColorConversionCoefficients* convert);

}  // namespace yuv16
