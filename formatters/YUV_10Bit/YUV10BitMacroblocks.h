#pragma once
// Macroblock writers of the 10-bit packed formats (V210, and the 8-bit
// raster with its 2-bit area), on the shared macroblock walk: what both
// families share is here: the chroma preparation of 4:1:1 and line-
// alternating 4:2:0 blocks, the raster place of a visited row, the samples
// of a 16-pixel row piece, and the RGB to Y'CbCr step of the RGB-domain
// writers. Blocks hold 10-bit values times 16; the caller's blocks are
// never changed: each macroblock is prepared in a slot of its own.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"
#include "formatters/core/MacroblockWalk.h"

namespace yuv10mb {

inline constexpr u32 kYCbCrSlot = 512;  // samples of a Y'CbCr macroblock
inline constexpr u32 kRGBSlot = 768;    // samples of an RGB-domain one

// A 10.4 sample as a 10-bit value, IDCT undershoot and overshoot clamped.
inline u32 TenBit(i32 x) { return u32(std::clamp(x, 0, 16383)) >> 4; }

// The Y'CbCr slot of one macroblock, copied so that it can be prepared.
struct Slot {
  alignas(16) i16 s[kYCbCrSlot];
};

enum class Arith { kPlain, kSse2 };

// Turns the chroma blocks of a 4:1:1 (32) or line-alternating 4:2:0 (8)
// macroblock into the 4:2:2 blocks the walk reads: from the blocks of
// entries 6 and 4 into those of entries 6, 7 and 4, 5. Plain arithmetic
// through the byte clip (at every resolution, on the reduced blocks'
// first samples at 2 and 4), or the SSE2 twin's at full resolution (which
// reads its source blocks in the split order its inverse DCT leaves).
void PrepareChroma(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, Slot& slot, Arith arith);

// Where a visited row lands, in lineBytes units: the line part, the field
// part (secondFieldOffset times the field), and whether it is the right-
// hand half of a wide macroblock (lower rows beside the upper ones, and
// for field DCT rows 4 to 7 of each pair beside rows 0 to 3).
struct RowPlace {
  std::ptrdiff_t line;
  std::ptrdiff_t field;
  bool right;
};
inline RowPlace PlaceRow(const CDCTOutputFormatter& f, const MacroblockFormatParams& params,
                         const mbwalk::RowPlace& p) {
  const std::ptrdiff_t L = std::ptrdiff_t(f.lineBytes) * f.destLineStep;
  const std::ptrdiff_t F = f.secondFieldOffset;
  const bool fieldDct = params.fieldMode != 0, beside = params.sideBySide != 0;
  const u32 div = f.rowDivisor ? f.rowDivisor : 1;
  const u32 e = p.bandRow;
  if (fieldDct) {
    const u32 t = beside ? e >> 2 : 0;
    const std::ptrdiff_t rows = std::ptrdiff_t(e - 4 * t);
    if (!p.lower) return {(rows / div + p.pass) * L, F * f.fieldOffsetSelect, t != 0};
    return {rows * L + (F == 0 ? std::ptrdiff_t(f.lineBytes) : 0), F * f.frameFieldOffsetSelect, t != 0};
  }
  const std::ptrdiff_t parity = F * ((e + f.parityOffset) & 1);
  if (!p.lower) return {(std::ptrdiff_t(e / div) + p.pass) * L, parity, false};
  if (beside) return {(std::ptrdiff_t(e / div) + p.pass) * L, parity, true};
  return {(std::ptrdiff_t(8 / div) + p.pass + std::ptrdiff_t(e / div)) * L, parity, false};
}

// Visits the rows of one macroblock's slot: visit(const mbwalk::BlockRow&,
// const RowPlace&).
template <class Visit>
void WalkSlot(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* slot, u32 slotSamples,
              const mbwalk::Components& comps, const Visit& visit) {
  mbwalk::WalkMacroblocks(
      f, params, slot, 1, slotSamples, comps, mbwalk::Order::kMacroblockMajor,
      [](const CDCTOutputFormatter&, const MacroblockFormatParams&, const mbwalk::RowPlace&) {
        return std::ptrdiff_t(0);
      },
      [&](const mbwalk::BlockRow& row) { visit(row, PlaceRow(f, params, row.place)); });
}

// The 16 pixels of a Y'CbCr row piece as 10-bit values.
struct Piece {
  u32 y[16], cb[8], cr[8];
};
inline Piece YCbCrPiece(const mbwalk::BlockRow& row) {
  Piece p;
  for (u32 k = 0; k < 8; ++k) {
    p.y[k] = TenBit(row.left[0][k]);
    p.y[8 + k] = TenBit(row.right[0][k]);
    p.cb[k] = TenBit(row.left[1][k]);
    p.cr[k] = TenBit(row.left[2][k]);
  }
  return p;
}

// The RGB-domain roles (blockOrder entries 8 to 19) are set by layout 7
// only; other layouts leave them unset.
inline bool HasRGBRoles(const Formatter& f) { return f.blockLayout == 7; }

// RGB to Y'CbCr in Q14 (BT.601 when bt601, else BT.709) of one pixel whose
// R, G, B are 10.4 samples: 16-bit results with the 10-bit value on top,
// chroma centred at 32768, each clamped to 0..65535.
struct YCbCr16 {
  u32 y, cb, cr;
};
inline YCbCr16 FromRGB(i32 r, i32 g, i32 b, bool bt601) {
  const i32 R = 4 * std::clamp(r, 0, 16383), G = 4 * std::clamp(g, 0, 16383), B = 4 * std::clamp(b, 0, 16383);
  static constexpr i32 k601[9] = {4899, 9617, 1868, -2828, -5551, 8379, 8379, -7016, -1363};
  static constexpr i32 k709[9] = {3483, 11718, 1183, -1920, -6459, 8379, 8379, -7611, -768};
  const i32* k = bt601 ? k601 : k709;
  auto row = [&](int i) { return (k[3 * i] * R + k[3 * i + 1] * G + k[3 * i + 2] * B + 8192) >> 14; };
  auto clamp16 = [](i32 v) { return u32(std::clamp(v, 0, 65535)); };
  return {clamp16(row(0)), clamp16(row(1) + 32768), clamp16(row(2) + 32768)};
}

// The 16 pixels of an RGB-domain row piece as Y'CbCr 16-bit values: luma
// per pixel, the pair's chroma the mean of its two pixels.
struct Piece16 {
  u32 y[16], cb[8], cr[8];
};
inline Piece16 RGBPiece(const mbwalk::BlockRow& row, bool bt601) {
  Piece16 p;
  for (u32 k = 0; k < 8; ++k) {
    YCbCr16 px[2];
    for (u32 j = 0; j < 2; ++j) {
      const u32 x = 2 * k + j;
      const i16* const* src = x < 8 ? row.left : row.right;
      const u32 i = x & 7;
      px[j] = FromRGB(src[0][i], src[1][i], src[2][i], bt601);
      p.y[x] = px[j].y;
    }
    p.cb[k] = (px[0].cb + px[1].cb) >> 1;
    p.cr[k] = (px[0].cr + px[1].cr) >> 1;
  }
  return p;
}

// The same for the SSE2 twins: each pair's chroma is its first pixel's.
Piece16 RGBPieceSse2(const mbwalk::BlockRow& row, bool bt601);

}  // namespace yuv10mb
