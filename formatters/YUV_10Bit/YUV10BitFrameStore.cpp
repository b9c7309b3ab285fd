// Plain frame-store rows of the 10-bit packed formatters: each band by
// itself (a single chroma line at both band edges), no BT.601/BT.709 step,
// no clamp.
#include <cstring>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitRows.h"

namespace {

using yuv10bit::LineSources;
using yuv10bit::Mean;

// One V210 row: every pixel pair of width, then zero words to the end of
// the last 128-byte block.
void WriteV210LinePlain(const LineSources& s, u32 width, u8* out) {
  const u32 pairs = width / 2;
  u16 seq[12];
  u32 words[4];
  std::size_t pos = 0;
  for (u32 p0 = 0; p0 < pairs; p0 += 3) {
    const u32 count = pairs - p0 < 3 ? pairs - p0 : 3;
    for (u32 q = 0; q < count; ++q) {
      const u32 p = p0 + q;
      seq[4 * q] = u16(Mean(s.chromaA[2 * p], s.chromaB[2 * p]) << 2);
      seq[4 * q + 1] = u16(s.y[2 * p] << 2);
      seq[4 * q + 2] = u16(Mean(s.chromaA[2 * p + 1], s.chromaB[2 * p + 1]) << 2);
      seq[4 * q + 3] = u16(s.y[2 * p + 1] << 2);
    }
    const u32 n = yuv10bit::PackV210Words(seq, 4 * count, words);
    std::memcpy(out + pos, words, 4 * n);
    pos += 4 * n;
  }
  std::memset(out + pos, 0, yuv10bit::V210RowBytes(width) - pos);
}

// One row of the 8-bit raster: the store's bytes as they are.
void Write2_8LinePlain(const LineSources& s, u32 width, bool cbFirst, u8* out) {
  for (u32 p = 0; p < width / 2; ++p) {
    const u8 y0 = s.y[2 * p], y1 = s.y[2 * p + 1];
    const u8 cb = Mean(s.chromaA[2 * p], s.chromaB[2 * p]);
    const u8 cr = Mean(s.chromaA[2 * p + 1], s.chromaB[2 * p + 1]);
    u8* o = out + 4 * p;
    if (cbFirst) {
      o[0] = cb, o[1] = y0, o[2] = cr, o[3] = y1;
    } else {
      o[0] = y0, o[1] = cb, o[2] = y1, o[3] = cr;
    }
  }
}

}  // namespace

i32 CBaseDCTOutputFormatterYUV_V210::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                           u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  yuv10bit::RowCall c;
  const i32 r = yuv10bit::PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, width,
                                         yuv10bit::V210RowBytes(width), false, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  for (u32 j = 0; j < c.lines; ++j) {
    LineSources s;
    if (yuv10bit::PickLine(c, j, s)) WriteV210LinePlain(s, c.width, c.dest + j * c.destStride);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 CBaseOutputFormatter_YUV_10Bit_2_8::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                             u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // Rows of a reduced raster are too short for a full-width row.
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  yuv10bit::RowCall c;
  const i32 r =
      yuv10bit::PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, width, 2u * width, false, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const bool cbFirst = colorComponentOrder == fmtcodes::kOrderCbY0CrY1;
  for (u32 j = 0; j < c.lines; ++j) {
    LineSources s;
    if (yuv10bit::PickLine(c, j, s)) Write2_8LinePlain(s, c.width, cbFirst, c.dest + j * c.destStride);
  }
  return FORMATTER_SUCCESSFUL;
}
