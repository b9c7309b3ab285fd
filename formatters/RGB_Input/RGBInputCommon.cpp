/*
 * Converts pairs of RGB pixels to YCbCr and works out where a macroblock reader finds its source
 * rows and puts its samples. The converters share ConvertPair and differ only in how a component
 * is brought to the output depth. The layout builders turn the formatter's field order, stride and
 * block order into offsets, and refuse block positions that overlap or leave the macroblock.
 * Callers must check the result before using a layout, since a refused one may be partly filled.
 */
#include "formatters/RGB_Input/RGBInputCommon.h"

using namespace fmtcodes;

namespace {

using rgbin::Matrix;

// A 16-bit component brought to b bits, rounding half up; the top of the
// range reaches 2^b.
inline i32 Round16To(u32 v, u32 b) {
  // At 16 bits nothing is dropped, and the test avoids a negative shift count. At 8 bits the half
  // is 128, so 65535 becomes 256.
  const u32 h = b < 16 ? 1u << (15 - b) : 0u;
  return static_cast<i32>((v + h) >> (16 - b));
}

// The pixels are four components apart and off[1] to off[3] locate red, green and blue; off[0] is
// not read. Matrix weights are scaled by 2^14. With bothChroma 0 the second chroma entries are
// left unwritten.
template <typename T, typename ToDepth>
void ConvertPair(const T* pixel, const i8 off[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601, u8 bitDepth,
                 u8 bothChroma, ToDepth toDepth) {
  const Matrix& m = rgbin::MatrixFor(static_cast<u32>(useBT601));
  // The chroma midpoint at the matrix scale: 128 << 14 for 8 bits, 512 << 14 for 10. It is added
  // before the shift, which keeps the sums of negative weights from going below zero.
  const i32 chromaOffset = (1 << (bitDepth - 1)) << 14;
  for (int i = 0; i < 2; ++i) {
    const T* p = pixel + 4 * i;
    const i32 r = toDepth(p[off[1]]), g = toDepth(p[off[2]]), b = toDepth(p[off[3]]);
    Y[i] = static_cast<u16>(static_cast<u32>(m.y[0] * r + m.y[1] * g + m.y[2] * b + 8192) >> 14);
    // Chroma of a pair comes from its first pixel alone unless both are wanted; nothing is
    // averaged.
    if (i == 0 || bothChroma) {
      Cb[i] = static_cast<u16>((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b + chromaOffset + 8192) >> 14);
      Cr[i] = static_cast<u16>((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b + chromaOffset + 8192) >> 14);
    }
  }
}

// Accepts n blocks of 64 samples only if each lies within the macroblock and no two share a
// sample. With 384 samples the highest offset allowed is 320. Equal offsets count as overlap.
bool Disjoint(const i32* off, u32 n, u32 samples) {
  for (u32 i = 0; i < n; ++i) {
    if (off[i] < 0 || static_cast<u32>(off[i]) + 64 > samples) return false;
    for (u32 j = 0; j < i; ++j) {
      if (off[i] < off[j] + 64 && off[j] < off[i] + 64) return false;
    }
  }
  return true;
}

}  // namespace

void ConvertRGBPixelPairToYCbCr(const u8* pixel, const i8 offsets[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601,
                                u8 bitDepth, u8 bothChroma) {
  // A plain shift, so 255 becomes 1020 at 10 bits, not 1023. The depth must be at least 8.
  ConvertPair(pixel, offsets, Y, Cb, Cr, useBT601, bitDepth, bothChroma,
              [bitDepth](u8 v) { return static_cast<i32>(static_cast<u32>(v) << (bitDepth - 8)); });
}

void ConvertRGB16PixelPairToYCbCr(const u16* pixel, const i8 offsets[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601,
                                  u8 bitDepth, u8 bothChroma) {
  ConvertPair(pixel, offsets, Y, Cb, Cr, useBT601, bitDepth, bothChroma,
              [bitDepth](u16 v) { return Round16To(v, bitDepth); });
}

// Studio mapping as the SSE2 readers: black 0 and white 16384 reach the
// studio levels (Y' 16 and 235 at 8 bits).
void ConvertRGB2_14PixelPairToYCbCr(const i16* pixel, const i8 offsets[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601,
                                    u8 bitDepth, u8 bothChroma) {
  // The studio mapping comes first, on the 16-bit scale, and rounding to the output depth follows.
  ConvertPair(pixel, offsets, Y, Cb, Cr, useBT601, bitDepth, bothChroma,
              [bitDepth](i16 v) { return Round16To(rgbin::Studio2_14(v), bitDepth); });
}

namespace rgbin {

// Offsets count components, not bytes, so unitBytes is the size of one component. Rows are read
// alternately from rowA and rowB, and step moves both on. Segment fields not assigned here keep
// the values the caller passed in.
i32 BuildMbLayout(const Formatter& f, u32 unitBytes, bool cbAtEntry, bool stackedLuma, MbLayout* L) {
  const i64 stride = f.inRowBytes ? f.inRowBytes / unitBytes : static_cast<i64>(f.width) * 4;
  // Where the second field block starts: after half the rows and the gap.
  const i64 second = static_cast<i64>(f.height / 2) * stride + f.fieldGap / unitBytes;
  const u32 o = f.bufferFieldOrder;
  const bool sep = f.separateFields == 1;
  // With separateFields 1, rows 0, 1, 2, 3 are taken in turn; otherwise every second row, 0, 2, 4,
  // 6.
  if (IsInterleavedOrder(o)) {
    L->rowA = 0;
    L->rowB = sep ? stride : 2 * stride;
    L->step = sep ? 2 * stride : 4 * stride;
  } else if (IsFirstFieldFirstOrder(o) || IsSecondFieldFirstOrder(o)) {
    const bool firstFirst = IsFirstFieldFirstOrder(o);
    // With separate field blocks, rowA and rowB start in different blocks and each moves one row
    // per step. Otherwise they are neighbouring rows and move two.
    L->rowA = sep && !firstFirst ? second : 0;
    L->rowB = sep ? (firstFirst ? second : 0) : stride;
    L->step = sep ? stride : 2 * stride;
  } else {
    return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  }

  const u16* bo = f.blockOrder;
  L->chromaFormat = f.sourceChromaFormat;
  i32 blocks[8];
  u32 nblocks = 0;
  MbSegment* s = L->seg;
  if (f.sourceChromaFormat == kChroma422) {
    // The half layouts hold eight rows in four blocks, so only order entries 0, 1, 4 and 6 are
    // used. Entries count units of 8 samples.
    const bool half = f.blockLayout == 2 || f.blockLayout == 8;
    L->samples = half ? 256 : 512;
    L->pixels = 16;
    L->count = half ? 8 : 16;
    if (half) {
      const i32 b4[4] = {8 * bo[0], 8 * bo[1], 8 * bo[4], 8 * bo[6]};
      for (u32 i = 0; i < 4; ++i) blocks[nblocks++] = b4[i];
    } else {
      for (u32 i = 0; i < 8; ++i) blocks[nblocks++] = 8 * bo[i];
    }
    for (u32 k = 0; k < L->count; ++k) {
      // h picks the upper or lower block and r the row inside it. Row 10 gives h 1 and r 16.
      const u32 h = k / 8, r = (k % 8) * 8;
      s[k].row = static_cast<u8>(k);
      s[k].order = static_cast<u8>(k);
      s[k].yOff[0] = 8 * bo[2 * h] + r;
      s[k].yOff[1] = 8 * bo[2 * h + 1] + r;
      s[k].cbOff = 8 * bo[4 + h] + r;
      s[k].crOff = 8 * bo[6 + h] + r;
    }
  } else if (f.sourceChromaFormat == kChroma420Alternate || f.sourceChromaFormat == kChroma411) {
    // Without cbAtEntry the Cb block lies one block before its entry: 40 gives 256 instead of 320.
    // An entry below 8 then turns negative and Disjoint refuses it.
    const i32 cb = 8 * bo[4] - (cbAtEntry ? 0 : 64), cr = 8 * bo[6];
    for (u32 i = 0; i < 4; ++i) blocks[nblocks++] = 8 * bo[i];
    blocks[nblocks++] = cb;
    blocks[nblocks++] = cr;
    L->samples = 384;
    L->count = 16;
    if (f.sourceChromaFormat == kChroma420Alternate) {
      L->pixels = 16;
      for (u32 k = 0; k < 16; ++k) {
        const u32 h = k / 8, r = (k % 8) * 8;
        s[k].row = static_cast<u8>(k);
        s[k].order = static_cast<u8>(k);
        s[k].yOff[0] = 8 * bo[2 * h] + r;
        s[k].yOff[1] = 8 * bo[2 * h + 1] + r;
        // Row pairs 0, 2, 4, 6 give Cr rows, pairs 1, 3, 5, 7 Cb rows.
        const u32 pair = k / 2, crow = (pair / 2) * 2 + (k & 1);
        // Rows 0 and 1 fill Cr rows 0 and 1, rows 2 and 3 fill Cb rows 0 and 1, and rows 4 and 5
        // go on with Cr rows 2 and 3. Sixteen rows thus give eight of each.
        if (pair % 2 == 0) {
          s[k].crOff = cr + 8 * static_cast<i32>(crow);
        } else {
          s[k].cbOff = cb + 8 * static_cast<i32>(crow);
        }
      }
    } else {
      L->pixels = 32;
      for (u32 n = 0; n < 16; ++n) {
        const u32 h = n / 8, r = n % 8;
        // Segment 9 is row 1 from pixel 16, or row 9 from pixel 0 when stacked.
        s[n].row = static_cast<u8>(stackedLuma ? n : r);
        s[n].px = static_cast<u8>(stackedLuma ? 0 : 16 * h);
        s[n].order = static_cast<u8>(n);
        s[n].yOff[0] = 8 * bo[2 * h] + 8 * static_cast<i32>(r);
        s[n].yOff[1] = 8 * bo[2 * h + 1] + 8 * static_cast<i32>(r);
        // Each 16-pixel segment yields four chroma samples, so the second half of a chroma row
        // starts 4 samples in.
        s[n].cbOff = cb + 8 * static_cast<i32>(r) + 4 * static_cast<i32>(h);
        s[n].crOff = cr + 8 * static_cast<i32>(r) + 4 * static_cast<i32>(h);
        s[n].chromaCount = 4;
      }
    }
  } else {
    return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  }
  if (!Disjoint(blocks, nblocks, L->samples)) return FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT;
  return FORMATTER_SUCCESSFUL;
}

void FillBlocks(i16* blocks, u64 samples, i16 value) {
  for (u64 i = 0; i < samples; ++i) blocks[i] = value;
}

// Gives the components per pixel, then the positions of red, green and blue. An unknown order
// leaves out untouched.
bool RgbDomainPixel(u32 order, RgbPixel* out) {
  switch (order) {
    case kOrderARGB: *out = {4, 1, 2, 3}; return true;
    case kOrderBGRA: *out = {4, 2, 1, 0}; return true;
    case kOrderRGB: *out = {3, 0, 1, 2}; return true;
    case kOrderBGR: *out = {3, 2, 1, 0}; return true;
    default: return false;
  }
}

i32 BuildRgbDomainLayout(const Formatter& f, u32 unitBytes, u32 samplesPerPixel, RgbDomainLayout* L) {
  const i64 stride = f.inRowBytes ? f.inRowBytes / unitBytes : static_cast<i64>(samplesPerPixel) * f.width;
  const i64 second = static_cast<i64>(f.height / 2) * stride + f.fieldGap / unitBytes;
  const u32 o = f.bufferFieldOrder;
  const bool sep = f.separateFields == 1;
  const bool split = IsFirstFieldFirstOrder(o) || IsSecondFieldFirstOrder(o);
  if (!IsInterleavedOrder(o) && !split) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  for (i64 r = 0; r < 16; ++r) {
    if (IsInterleavedOrder(o)) {
      L->rowOff[r] = (sep ? r : 2 * r) * stride;
    } else if (!sep) {
      L->rowOff[r] = r * stride;
    } else {
      // Even rows from one field block, odd rows from the other.
      const bool inSecond = ((r & 1) == 0) != IsFirstFieldFirstOrder(o);
      // For first-field-first, row 5 is row 2 of the second block; for the opposite order it is
      // row 2 of the first.
      L->rowOff[r] = (inSecond ? second : 0) + (r >> 1) * stride;
    }
  }
  // The twelve RGB blocks use order entries 8 to 19, apart from the entries BuildMbLayout reads.
  for (u32 i = 0; i < 12; ++i) L->block[i] = 8 * f.blockOrder[8 + i];
  if (!Disjoint(L->block, 12, 768)) return FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT;
  return FORMATTER_SUCCESSFUL;
}

// Works in bytes, unlike the layout builders, and also sets f.lineBytes, even when the field order
// is then refused.
i32 LineArrangement(Formatter& f, u32 unitBytes, u32 firstRow, LineGeometry* g) {
  const i64 unitRow = static_cast<i64>(f.width) * 4 * unitBytes;
  f.lineBytes = static_cast<u32>(unitRow);
  const i64 L = f.inRowBytes ? f.inRowBytes : unitRow;
  const i64 second = static_cast<i64>(f.height / 2) * L + f.fieldGap;
  const u32 o = f.bufferFieldOrder;
  const bool sep = f.separateFields != 0;
  if (IsInterleavedOrder(o)) {
    // Without separate fields, firstRow 16 puts a at 32 L and b at 34 L.
    g->a = (sep ? L : 2 * L) * firstRow;
    g->b = g->a + (sep ? L : 2 * L);
    g->advance = sep ? 2 * L : 4 * L;
    f.lineBytes = static_cast<u32>(sep ? L : 2 * L);
  } else if (IsFirstFieldFirstOrder(o) || IsSecondFieldFirstOrder(o)) {
    if (sep) {
      // Each field block holds half the rows, so row 16 starts 8 rows into both. An even firstRow
      // keeps this on a row boundary.
      const i64 within = (L * firstRow) / 2;
      const bool firstFirst = IsFirstFieldFirstOrder(o);
      g->a = (firstFirst ? 0 : second) + within;
      g->b = (firstFirst ? second : 0) + within;
      g->advance = L;
      f.lineBytes = static_cast<u32>(L);
    } else {
      g->a = L * firstRow;
      g->b = g->a + L;
      g->advance = 2 * L;
      f.lineBytes = static_cast<u32>(2 * L);
    }
  } else {
    return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  }
  return FORMATTER_SUCCESSFUL;
}

// The ends are exclusive row counts. With height 480, half-height planes, no extra rows and
// chromaDiv 2, luma may end at 240 and chroma at 120. chromaDiv must not be 0.
bool BandFitsPlanes(const Formatter& f, u32 chromaDiv, u64 lumaEnd, u64 chromaEnd) {
  const u64 p = static_cast<u64>(f.halfHeightPlanes ? f.height / 2 : f.height) + f.extraPlaneRows;
  return lumaEnd <= p && chromaEnd <= p / chromaDiv;
}

}  // namespace rgbin
