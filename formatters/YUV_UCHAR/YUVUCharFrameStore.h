#pragma once
// Frame-store row writer of the YUV_UCHAR family: which source lines feed
// each output line of one field of one row band, shared by the plain and
// the SSE2 writer so both walk the store identically.
//
// Store geometry: luma line k is the width bytes at lumaRows + k * pitch,
// chroma line c[k] (interleaved Cb,Cr) the width bytes at
// chromaRows + k * pitch, pitch = FrameStorePitch(width) as the engine
// lays the store out; k may be negative (lines above the band).
// For 4:2:0 stores of field 1 the caller passes the band's second chroma
// line, so c[-1] is the band's first chroma line and the band holds
// c[-1] ... c[n-2]; for field 0 it holds c[0] ... c[n-1] (n = fieldRows).
#include <cstddef>

#include "formatters/core/Formatter.h"
#include "formatters/core/FrameStorePitch.h"
#include "formatters/core/FormatterCodes.h"

namespace yuvuchar {

// One output line: luma line, and one chroma line or two to average.
struct SourceLines {
  i32 luma;
  i32 chromaA;
  i32 chromaB;  // equal to chromaA when no averaging
};

// Everything a call needs, read once from the (const) formatter and the
// row record; the writers never touch the formatter itself.
struct FrameStoreCall {
  const u8* luma = nullptr;
  const u8* chroma = nullptr;
  u8* dest = nullptr;
  std::size_t width = 0;       // source line length in bytes
  std::size_t pitch = 0;       // store line to store line
  std::size_t destStride = 0;  // lineStep * rowBytes, 64-bit
  u32 resolution = 1;          // 1, 2, 4
  u32 lines = 0;               // output lines
  u32 fieldRows = 0;
  bool is420 = false;
  bool field1 = false;
  bool frameOrderChroma = false;
  bool firstBand = false;
  bool lastBand = false;
  bool pairedFields = false;
  u32 colorComponentOrder = 0;
  bool convert = false;
  u32 colorSpace = 0;
};

// Checks the arguments and fills call. Answers FORMATTER_SUCCESSFUL, or the
// code to return without writing: FORMATTER_ERROR_NULL_BUFFER for a null
// pointer, FORMATTER_OPERATION_NOTSUPPORTED for a store chroma format other
// than 4:2:2 and 4:2:0 or a resolution other than 1, 2 and 4.
inline i32 PrepareCall(const Formatter& f, const u8* lumaRows, const u8* chromaRows, u8* dest, u32 fieldRows,
                       const FormatterRowInfo_t* rowInfo, FrameStoreCall& call) {
  using namespace fmtcodes;
  if (!lumaRows || !chromaRows || !dest || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (f.sourceChromaFormat != kChroma422 && f.sourceChromaFormat != kChroma420) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 r = f.resolution;
  if (r != kResolutionFull && r != kResolutionHalf && r != kResolutionQuarter) return FORMATTER_OPERATION_NOTSUPPORTED;
  call.luma = lumaRows;
  call.chroma = chromaRows;
  call.dest = dest;
  call.width = f.width;
  call.pitch = FrameStorePitch(f.width);
  // No pitch given: the raster's own rows (two bytes a pixel of the
  // reduced width), never every line stacked on the first.
  const std::size_t pitch = f.rowBytes != 0 ? f.rowBytes : 2 * std::size_t(f.width / r);
  call.destStride = std::size_t(rowInfo->lineStep) * pitch;
  call.resolution = r;
  call.fieldRows = fieldRows;
  call.lines = r == kResolutionQuarter ? fieldRows / 2 : fieldRows;
  call.is420 = f.sourceChromaFormat == kChroma420;
  call.field1 = rowInfo->field != 0;
  call.frameOrderChroma = rowInfo->frameOrderChroma != 0;
  call.firstBand = rowInfo->firstBand != 0;
  call.lastBand = rowInfo->lastBand != 0;
  call.pairedFields = f.pairedFieldsFlag != 0;
  call.colorComponentOrder = f.colorComponentOrder;
  call.convert = f.convert601709 != 0;
  call.colorSpace = f.colorSpace;
  return FORMATTER_SUCCESSFUL;
}

// 4:2:0 field-order chroma of field 1 at resolutions 1 and 2: in the last
// band a pick below the band's last line (an odd or tiny fieldRows) takes
// the field's own line above instead, and never a line above the picture.
inline i32 KeepInsideLastBand(const FrameStoreCall& c, i32 k) {
  const i32 n = static_cast<i32>(c.fieldRows);
  if (c.lastBand && k > n - 2) k -= 2;
  if (k < -1 && c.firstBand) k = -1;
  return k;
}

inline SourceLines PickLines(const FrameStoreCall& c, u32 line) {
  const i32 j = static_cast<i32>(line);
  const i32 N = static_cast<i32>(c.fieldRows) - 1;
  const u32 r = c.resolution;
  if (!c.is420) {
    i32 m = 2 * j;
    if (r == 2) m = c.pairedFields ? j : 2 * j;
    if (r == 4) m = c.pairedFields ? 2 * j : 4 * j;
    return {m, m, m};
  }
  const i32 luma = r == 4 ? 4 * j : 2 * j;
  auto one = [luma](i32 k) { return SourceLines{luma, k, k}; };
  auto avg = [luma](i32 a, i32 b) { return SourceLines{luma, a, b}; };
  const bool lastLine = c.lastBand && j == N;
  const bool odd = (j & 1) != 0;
  if (r == 1) {
    if (c.frameOrderChroma) {
      if (!c.field1) return one(j);
      return lastLine ? one(N - 1) : avg(j - 1, j);
    }
    if (!c.field1) {
      if (!odd) return one(j);
      return lastLine ? one(N - 1) : avg(j - 1, j + 1);
    }
    SourceLines s;
    if (j == 0)
      s = c.firstBand ? one(0) : avg(-2, 0);
    else
      s = odd ? one(j - 1) : avg(j - 2, j);
    s.chromaA = KeepInsideLastBand(c, s.chromaA);
    s.chromaB = KeepInsideLastBand(c, s.chromaB);
    return s;
  }
  if (r == 2) {
    if (c.frameOrderChroma) {
      if (!c.field1) return one(j);
      return lastLine ? one(N - 1) : one(j);
    }
    if (!c.field1) {
      if (!odd) return one(j);
      return lastLine ? one(N - 1) : one(j + 1);
    }
    const i32 k = KeepInsideLastBand(c, odd ? j - 1 : j);
    return one(k);
  }
  // Quarter resolution.
  if (c.frameOrderChroma) return c.field1 ? avg(2 * j - 1, 2 * j) : one(2 * j);
  if (!c.field1) return one(2 * j);
  if (j == 0) return c.firstBand ? one(0) : avg(-2, 0);
  return avg(2 * j - 2, 2 * j);
}

// Store line k from base (a luma or chroma line of the call).
inline const u8* Line(const FrameStoreCall& c, const u8* base, i32 k) {
  return base + static_cast<std::ptrdiff_t>(k) * static_cast<std::ptrdiff_t>(c.pitch);
}

// The two writers, over one checked call.
void WriteFrameStoreRowsPlain(const FrameStoreCall& call);
void WriteFrameStoreRowsSSE2(const FrameStoreCall& call);

}  // namespace yuvuchar
