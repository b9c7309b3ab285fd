#pragma once
// Shared ground of the RGB input readers: the per-call parameter words, the
// component offsets, the pixel-pair converters of the plain readers, the row
// arrangements of the macroblock and line readers, and the checks that keep
// every block inside its macroblock and every band inside its planes.
#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/FormatterCodes.h"

// InputReadParams_t: u32 words passed by pointer to both readers.
enum InputReadParamIndex : u32 {
  kLastMacroblockRow = 0,
  kNoLevelShift = 2,
  kStackedLuma = 3,
};
using InputReadParams_t = u32[4];

// Pixel-pair converters of the plain Y'CbCr readers: the pixel at `pixel`
// and the one four units after it. offsets = {alpha, R, G, B}. Y[0..1],
// Cb[0], Cr[0] always written; Cb[1], Cr[1] only with bothChroma.
void ConvertRGBPixelPairToYCbCr(const u8* pixel, const i8 offsets[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601,
                                u8 bitDepth, u8 bothChroma);
void ConvertRGB16PixelPairToYCbCr(const u16* pixel, const i8 offsets[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601,
                                  u8 bitDepth, u8 bothChroma);
void ConvertRGB2_14PixelPairToYCbCr(const i16* pixel, const i8 offsets[4], u16 Y[2], u16 Cb[2], u16 Cr[2], i32 useBT601,
                                    u8 bitDepth, u8 bothChroma);

namespace rgbin {

enum class Raster { UChar, Short, U2_14, U10_6 };

inline constexpr u32 UnitBytes(Raster r) { return r == Raster::UChar ? 1u : 2u; }

// Q14 matrices, rows Y, Cb, Cr; columns R, G, B.
struct Matrix {
  i32 y[3], cb[3], cr[3];
};
inline constexpr Matrix kBT601 = {{4899, 9617, 1868}, {-2828, -5551, 8379}, {8379, -7016, -1363}};
inline constexpr Matrix kBT709 = {{3483, 11718, 1183}, {-1920, -6459, 8379}, {8379, -7611, -768}};
inline const Matrix& MatrixFor(u32 rgbMatrix601) { return rgbMatrix601 ? kBT601 : kBT709; }

// {alpha, R, G, B} unit offsets: order 4 is A,R,G,B; every other is B,G,R,A.
inline void ComponentOffsets(u32 order, i8 out[4]) {
  const bool argb = order == fmtcodes::kOrderARGB;
  out[0] = argb ? 0 : 3;
  out[1] = argb ? 1 : 2;
  out[2] = argb ? 2 : 1;
  out[3] = argb ? 3 : 0;
}

// 2.14 word onto the studio 16-bit scale: 0 -> 4096 (16 x 256), 16384 -> 60160
// (235 x 256), limited to 0..65535.
inline u32 Studio2_14(i32 v) {
  const i32 t = (219 * v + 262176) >> 6;
  return static_cast<u32>(t < 0 ? 0 : (t > 65535 ? 65535 : t));
}

// Bit depths the readers compute without overflow: 16-bit intermediates of
// the Y'CbCr matrix reach the sign bit above 14 bits.
inline constexpr bool YCbCrDepthOk(u32 b) { return b >= 8 && b <= 14; }
inline constexpr bool RgbDomainDepthOk(u32 b) { return b >= 8 && b <= 16; }

// ---- Macroblock readers -------------------------------------------------

// One 16-pixel row segment of a macroblock and where its samples go.
struct MbSegment {
  u8 row = 0;        // row of the arrangement (0..15)
  u8 px = 0;         // first pixel of the segment in the macroblock (0 or 16)
  u8 order = 0;      // position in the reading order of the SSE2 readers
  i32 yOff[2] = {};  // sample offsets of the left and right luma block rows
  i32 cbOff = -1;    // chroma destinations (first sample), -1: not stored
  i32 crOff = -1;
  u8 chromaCount = 8;  // samples per segment: 8, or 4 in 4:1:1
};

struct MbLayout {
  u32 chromaFormat = 0;
  u32 samples = 0;  // samples per macroblock in the block buffer
  u32 pixels = 0;   // pixels from one macroblock to the next
  u32 count = 0;    // segments per macroblock
  MbSegment seg[16];
  i64 rowA = 0, rowB = 0, step = 0;  // raster units
  // Raster offset of arrangement row k.
  i64 RowOffset(u32 k) const { return ((k & 1) ? rowB : rowA) + static_cast<i64>(k >> 1) * step; }
};

// Fills the layout: row arrangement, segments, block positions. cbAtEntry:
// the 4:2:0 and 4:1:1 Cb block lies at blockOrder[4] itself (RGB_USHORT_10_6)
// rather than one block before it. Answers -3 for an unknown field order, 12
// for an unknown chroma format, -8 when a block falls outside its macroblock
// or onto another.
i32 BuildMbLayout(const Formatter& f, u32 unitBytes, bool cbAtEntry, bool stackedLuma, MbLayout* out);

// A partial macroblock row: the last row with rows below the picture.
inline bool PartialRow(const Formatter& f, const u32* params) {
  return params[kLastMacroblockRow] != 0 && f.extraPlaneRows != 0;
}

void FillBlocks(i16* blocks, u64 samples, i16 value);

// ---- RGB-domain macroblock readers ---------------------------------------

struct RgbPixel {
  u32 samples;  // 3 or 4
  u32 r, g, b;  // sample offsets in a pixel
};
// Answers false for a component order outside the table.
bool RgbDomainPixel(u32 order, RgbPixel* out);

struct RgbDomainLayout {
  i64 rowOff[16];  // raster offsets (units) of macroblock rows 0..15
  i32 block[12];   // sample offsets of component c, quadrant q at [4c + q]
};
// -3 unknown field order, -8 blocks outside the macroblock or overlapping.
i32 BuildRgbDomainLayout(const Formatter& f, u32 unitBytes, u32 samplesPerPixel, RgbDomainLayout* out);

// ---- Line readers ---------------------------------------------------------

struct LineGeometry {
  i64 a = 0, b = 0, advance = 0;  // bytes
};
// lineBytes is set to width x 4 units first and then to the arrangement's
// row distance; -3 for an unknown field order.
i32 LineArrangement(Formatter& f, u32 unitBytes, u32 firstRow, LineGeometry* out);

// Plane height P (height, or height / 2 with halfHeightPlanes, plus
// extraPlaneRows): true when luma rows below lumaEnd and chroma rows below
// chromaEnd lie inside planes of P and P / chromaDiv rows.
bool BandFitsPlanes(const Formatter& f, u32 chromaDiv, u64 lumaEnd, u64 chromaEnd);

}  // namespace rgbin
