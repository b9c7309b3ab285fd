// Plain frame-store rows of the 10-bit packed formatters: each band by
// itself (a single chroma line at both band edges), no BT.601/BT.709 step,
// no clamp.
#include <cstring>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitRows.h"

namespace {

using yuv10bit::LinePick;
using yuv10bit::Mean;
using yuv10bit::Pair;

// Samples of pair p from a luma line and one or two interleaved chroma
// lines, times scale.
struct StorePairs {
  const u8* y;
  const u8* ca;
  const u8* cb;
  u32 scale;
  Pair operator()(u32 p) const {
    return {scale * y[2 * p], scale * Mean(ca[2 * p], cb[2 * p]), scale * y[2 * p + 1],
            scale * Mean(ca[2 * p + 1], cb[2 * p + 1])};
  }
};

StorePairs PairsOf(const yuv10bit::RowCall& c, const LinePick& p, u32 scale) {
  const std::ptrdiff_t L = static_cast<std::ptrdiff_t>(c.lineLength);
  return {c.luma + p.luma * L, c.chroma + p.chromaA * L, c.chroma + p.chromaB * L, scale};
}

}  // namespace

i32 CBaseDCTOutputFormatterYUV_V210::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                          u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  yuv10bit::RowCall c;
  const u32 rowLength = yuv10bit::V210RowBytes(width);
  const i32 r = yuv10bit::PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, rowLength, false, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  for (u32 j = 0; j < c.lines; ++j) {
    LinePick p;
    if (!yuv10bit::PickLine(c, j, p)) continue;
    u8* out = c.dest + j * c.destStride;
    const std::size_t done = yuv10bit::WriteV210Pairs(PairsOf(c, p, 4), c.width / 2, out);
    std::memset(out + done, 0, rowLength - done);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 CBaseOutputFormatter_YUV_10Bit_2_8::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                             u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // Rows of a reduced raster are too short for a full-width row.
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  yuv10bit::RowCall c;
  const i32 r = yuv10bit::PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, 2u * width, false, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const bool cbFirst = colorComponentOrder == fmtcodes::kOrderCbY0CrY1;
  for (u32 j = 0; j < c.lines; ++j) {
    LinePick p;
    if (!yuv10bit::PickLine(c, j, p)) continue;
    const StorePairs pairs = PairsOf(c, p, 4);
    u8* out = c.dest + j * c.destStride;
    for (u32 q = 0; q < c.width / 2; ++q) yuv10bit::Write2_8Pair(out + 4 * q, nullptr, cbFirst, pairs(q));
  }
  return FORMATTER_SUCCESSFUL;
}
