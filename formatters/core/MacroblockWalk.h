#pragma once
// The macroblock walk every family's FormatMacroblocks shares: which block
// rows of a run of macroblocks are visited, where each lands in the raster
// and where its samples start. The family supplies a placement (the raster
// offset of a visited row) and a policy (what it writes there).
//
// Interface:
//  - After ComputeLayout: TrimLastRow(f, params) keeps only the buffer's
//    field of field-coded blocks in a one-field buffer at full size
//    (KeepBufferField) and applies the padded last
//    macroblock row to topRows/bottomRows (extraPlaneRows above 16 counts
//    as 16, so nothing is visited rather than the counter running away;
//    padding never adds rows a layout left out).
//  - WalkMacroblocks(f, params, blocks, count, samplesPerMacroblock,
//    components, order, placement, policy): for each visited row calls
//    policy(const BlockRow&). order kMacroblockMajor visits macroblock by
//    macroblock (passes, then rows); kRowMajor visits row by row across
//    all macroblocks (passes before rows). The block-row counter runs from
//    firstRow by rowStep while below topRows + bottomRows; rows below
//    topRows come from the upper blocks, the rest from the lower blocks.
//  - A lower row's index within its blocks is r - topRows: r - 8 whenever
//    topRows is 8, and inside the blocks when a padded last row with field
//    DCT side by side splits the picture's rows unevenly.
//  - placement(f, params, const RowPlace&) answers the row's raster offset
//    in the family's units (those of lineBytes), relative to the first
//    macroblock's origin; StandardPlacement is the plain walk's rule,
//    SSE2Placement the SSE2 walks' (kRowMajor), and the walk adds
//    macroblock * macroblockSamples.
//  - Sources: component c of a row starts at left[c] (the left or only
//    block) and, for components split across two blocks (luma, R, G, B),
//    continues at right[c] from pair 4 on. PairSample(row, c, visit,
//    pairStep) gives the first sample of the visit-th visited pair: split
//    components advance 2 samples a pair, the others 1.
#include <cstddef>

#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FormatterCodes.h"

namespace mbwalk {

// Roles of one component: the blockOrder entries of its upper-left,
// upper-right, lower-left and lower-right blocks (right == left for an
// unsplit component).
struct Component {
  u8 upperLeft, upperRight, lowerLeft, lowerRight;
  bool split;
};

struct Components {
  Component c[3];
};

// Y'CbCr macroblocks: luma (0, 1 / 2, 3), Cb (4 / 5), Cr (6 / 7).
inline constexpr Components kYCbCr{{{0, 1, 2, 3, true}, {4, 4, 5, 5, false}, {6, 6, 7, 7, false}}};
// RGB-domain macroblocks: R (8 ... 11), G (12 ... 15), B (16 ... 19).
inline constexpr Components kRGB{{{8, 9, 10, 11, true}, {12, 13, 14, 15, true}, {16, 17, 18, 19, true}}};

enum class Order { kMacroblockMajor, kRowMajor };

// Where a visited row is, before placement.
struct RowPlace {
  u32 macroblock;
  u32 pass;
  u32 row;      // the block-row counter r
  bool lower;   // from the lower blocks
  u32 bandRow;  // r in the upper blocks, r - topRows in the lower ones
};

struct BlockRow {
  RowPlace place;
  std::ptrdiff_t offset;  // raster units from dest
  const i16* left[3];
  const i16* right[3];
};

// Field-coded macroblocks into a one-field buffer at reduced size: each
// visited block row gives two lines (the column pass), which the trim of a
// padded last row cannot say, so the walk visits no row whose line lies at
// or below the lines that hold a visible row, ceil((16 - extra) /
// resolution). ReducedFieldLine is a visited row's line in its macroblock;
// the limit is ~0u (none) everywhere else.
inline u32 ReducedFieldLine(const CDCTOutputFormatter& f, const RowPlace& p) {
  const u32 div = f.rowDivisor ? f.rowDivisor : 1;
  return p.lower ? p.bandRow + 1 : p.row / div + p.pass;
}
inline u32 ReducedFieldLineLimit(const CDCTOutputFormatter& f, const MacroblockFormatParams& params) {
  using namespace fmtcodes;
  const u32 res = f.resolution, order = f.bufferFieldOrder;
  if (res == kResolutionFull || res == 0 || params.fieldMode == 0 || params.lastMacroblockRow != 1) return ~0u;
  if (!IsFirstFieldOnlyOrder(order) && !IsSecondFieldOnlyOrder(order)) return ~0u;
  const u32 x = f.extraPlaneRows > 16 ? 16u : f.extraPlaneRows;
  return (16 - x + res - 1) / res;
}

// A field-coded macroblock into a one-field buffer at full size: the
// geometry puts both block pairs on the buffer's eight lines, one line
// apart (overlapping, the lower pair's last row below the macroblock).
// Only the buffer's own field is kept: the upper blocks for the first
// field, the lower ones (read for the upper rows) for the second.
inline void KeepBufferField(CDCTOutputFormatter& f, const MacroblockFormatParams& params) {
  using namespace fmtcodes;
  const u32 order = f.bufferFieldOrder;
  if (f.resolution != kResolutionFull || params.fieldMode == 0) return;
  if (!IsFirstFieldOnlyOrder(order) && !IsSecondFieldOnlyOrder(order)) return;
  f.bottomRows = 0;
  if (IsSecondFieldOnlyOrder(order)) f.blockRowOffsetFlag = 1;
}

inline void TrimLastRow(CDCTOutputFormatter& f, const MacroblockFormatParams& params) {
  KeepBufferField(f, params);
  if (params.lastMacroblockRow != 1) return;
  const u32 x = f.extraPlaneRows > 16 ? 16u : f.extraPlaneRows;
  u32 top, bottom;
  if (f.resolution == 1 && params.fieldMode != 0) {
    // Field-coded: each block pair is one field, a line of two apart, so
    // both pairs lose their rows below the picture (side by side too, where
    // more than 8 padding rows kept first-field rows below it).
    top = (17 - x) / 2;
    bottom = (16 - x) / 2;
  } else if (x > 8) {
    top = 16 - x;
    bottom = 0;
  } else {
    top = 8;
    bottom = 8 - x;
  }
  // Padding only ever removes rows: a layout without lower blocks keeps none.
  f.topRows = static_cast<u16>(top < f.topRows ? top : f.topRows);
  f.bottomRows = static_cast<u16>(bottom < f.bottomRows ? bottom : f.bottomRows);
}

// The plain walk's placement, in lineBytes units.
inline std::ptrdiff_t StandardPlacement(const CDCTOutputFormatter& f, const MacroblockFormatParams& params,
                                        const RowPlace& p) {
  const std::ptrdiff_t line = std::ptrdiff_t(f.lineBytes) * f.destLineStep;
  const std::ptrdiff_t second = f.secondFieldOffset;
  const std::ptrdiff_t parity = (p.row + f.parityOffset) & 1;
  const bool fieldDct = params.fieldMode != 0;
  if (!p.lower) {
    const std::ptrdiff_t field = fieldDct ? f.fieldOffsetSelect : parity;
    return (std::ptrdiff_t(p.row / f.rowDivisor) + p.pass) * line + second * field;
  }
  const std::ptrdiff_t e = p.bandRow;
  if (fieldDct) return e * line + (second == 0 ? std::ptrdiff_t(f.lineBytes) : 0) + second * f.frameFieldOffsetSelect;
  const std::ptrdiff_t q = e / f.rowDivisor;
  if (params.sideBySide != 0) return q * line + f.macroblockSamples + second * parity;
  return (std::ptrdiff_t(8 / f.rowDivisor) + p.pass + q) * line + second * parity;
}

// The SSE2 walks' placement: the plain rule, except that a field-coded
// macroblock side by side folds block rows 4 to 7 of each half onto the
// lines of rows 0 to 3, one macroblock width (16 pixels) to the right.
inline std::ptrdiff_t SSE2Placement(const CDCTOutputFormatter& f, const MacroblockFormatParams& params,
                                    const RowPlace& p) {
  if (params.fieldMode == 0 || params.sideBySide == 0) return StandardPlacement(f, params, p);
  RowPlace folded = p;
  u32& index = p.lower ? folded.bandRow : folded.row;
  const u32 fold = index >= 4 ? 1 : 0;
  index -= 4 * fold;
  return StandardPlacement(f, params, folded) + std::ptrdiff_t(fold) * f.macroblockSamples;
}

// First sample of the visit-th visited pair of component c.
inline const i16* PairSample(const BlockRow& row, int c, u32 visit, u32 pairStep, bool split) {
  if (!split) return row.left[c] + visit;
  const u32 step = pairStep ? pairStep : 1;
  const u32 beforeRight = (4 + step - 1) / step;  // visits with i < 4
  return visit < beforeRight ? row.left[c] + 2 * visit : row.right[c] + 2 * (visit - beforeRight);
}

namespace detail {

inline BlockRow MakeRow(const CDCTOutputFormatter& f, const i16* blocks, u32 samplesPerMacroblock,
                        const Components& comps, const RowPlace& p) {
  BlockRow row{};
  row.place = p;
  const u32 sixteen = 16 / (f.rowDivisor ? f.rowDivisor : 1);
  const i16* base = blocks + std::size_t(p.macroblock) * samplesPerMacroblock + std::size_t(sixteen) * p.pass;
  const u32 inBlock = (8 * p.bandRow) >> f.rowOffsetShift;
  // A second field read alone at reduced size lies in the field-coded
  // macroblock's lower blocks: found by their roles, not a fixed distance
  // from the upper ones, which lands in another component's blocks under
  // layouts that do not keep a component's blocks together (5, 7) and
  // mid-block once a padded last row has lowered topRows.
  const bool lowerBlocks = p.lower || f.blockRowOffsetFlag != 0;
  for (int c = 0; c < 3; ++c) {
    const Component& k = comps.c[c];
    const u8 l = lowerBlocks ? k.lowerLeft : k.upperLeft;
    const u8 r = lowerBlocks ? k.lowerRight : k.upperRight;
    row.left[c] = base + 8 * std::size_t(f.blockOrder[l]) + inBlock;
    row.right[c] = k.split ? base + 8 * std::size_t(f.blockOrder[r]) + inBlock : row.left[c];
  }
  return row;
}

}  // namespace detail

template <class Placement, class Policy>
void WalkMacroblocks(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, const i16* blocks,
                     u32 macroblockCount, u32 samplesPerMacroblock, const Components& comps, Order order,
                     Placement&& placement, Policy&& policy) {
  const u32 rows = u32(f.topRows) + f.bottomRows;
  const u32 step = f.rowStep ? f.rowStep : 1;
  const u32 lineLimit = ReducedFieldLineLimit(f, params);
  auto visit = [&](u32 m, u32 pass, u32 r) {
    RowPlace p{m, pass, r, r >= f.topRows, r >= f.topRows ? r - f.topRows : r};
    if (lineLimit != ~0u && ReducedFieldLine(f, p) >= lineLimit) return;
    BlockRow row = detail::MakeRow(f, blocks, samplesPerMacroblock, comps, p);
    row.offset = std::ptrdiff_t(m) * f.macroblockSamples + placement(f, params, p);
    policy(row);
  };
  if (order == Order::kMacroblockMajor) {
    for (u32 m = 0; m < macroblockCount; ++m)
      for (u32 pass = 0; pass <= f.lastPass; ++pass)
        for (u32 r = f.firstRow; r < rows; r += step) visit(m, pass, r);
  } else {
    for (u32 pass = 0; pass <= f.lastPass; ++pass)
      for (u32 r = f.firstRow; r < rows; r += step)
        for (u32 m = 0; m < macroblockCount; ++m) visit(m, pass, r);
  }
}

// At reduced resolution a call fits the reduced raster only where the
// geometry decimates (sampleStep equal to the resolution) and every row of
// a macroblock lands on its 16 / resolution lines under the standard
// placement: the others write full-size macroblocks over the next one and
// past the last (a frame-coded macroblock into a one-field buffer without
// separate fields spans twice the lines).
inline bool FitsReducedRaster(const CDCTOutputFormatter& f, const MacroblockFormatParams& params) {
  if (f.resolution == fmtcodes::kResolutionFull) return true;
  if (f.sampleStep != f.resolution) return false;
  const std::ptrdiff_t end = std::ptrdiff_t(16 / f.resolution) * f.lineBytes;
  static const i16 probe[768] = {};
  bool inside = true;
  WalkMacroblocks(f, params, probe, 1, 768, kYCbCr, Order::kMacroblockMajor, StandardPlacement,
                  [&](const BlockRow& row) { inside = inside && row.offset >= 0 && row.offset < end; });
  return inside;
}

}  // namespace mbwalk
