#pragma once
// Input side of the 10-bit packed formats: V210 rasters and the 8-bit
// raster with its 2-bit area read back into level-shifted 8x8 blocks or
// planar rows. Each family brings a row decoder (the raw 10-bit samples of
// a run of pixel pairs); the sample rule, the reading geometry, the block
// placement and the plane writer are shared.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formatters/core/DCTInputFormatter.h"
#include "formatters/core/FormatterCodes.h"

namespace yuv10in {

// The per-call record of ReadMacroblocks and ReadLines, passed as its
// leading words.
struct InputRecord {
  u32 lastMacroblockRow = 0;
  u32 reserved = 0;
  u32 noLevelShift = 0;      // ReadMacroblocks: any nonzero value; ReadLines: 1
  u32 squareMacroblock = 0;  // 4:1:1 blocks covering a 16x16 area
  const u8* twoBitArea = nullptr;
  const u8* raster = nullptr;
  u32 inputStartPhase = 0;  // V210 one-macroblock calls: 0, 10 or 20
};
inline const InputRecord* RecordOf(const u32* params) { return reinterpret_cast<const InputRecord*>(params); }
inline const u32* AsParams(const InputRecord& r) { return reinterpret_cast<const u32*>(&r); }

// 10-bit samples of a run of pixel pairs, in pixel order.
struct RawPairs {
  static constexpr u32 kMaxPairs = 24;  // one 48-pixel V210 block
  u16 y[2 * kMaxPairs];
  u16 cb[kMaxPairs];
  u16 cr[kMaxPairs];
};

// How a 10-bit value becomes an output sample.
struct SampleRule {
  u32 round = 0;  // added before the shift
  u32 shift = 0;  // 10 - precision
  i32 level = 0;  // subtracted last
  u16 lumaMin = 0, lumaMax = 0, chromaMin = 0, chromaMax = 0;
  bool minFirst = false;  // SSE2 twins: lower limit, then upper, signed

  i32 Reduce(u32 v) const { return i32((v + round) >> shift); }
  i32 Clamp(i32 s, u16 lo, u16 hi) const {
    if (minFirst) return std::min<i32>(std::max<i32>(s, i16(lo)), i16(hi));
    return u32(s) > hi ? hi : std::max<i32>(s, lo);
  }
  i16 Luma(u32 v) const { return i16(Clamp(Reduce(v), lumaMin, lumaMax) - level); }
  i16 Chroma(u32 v) const { return i16(Clamp(Reduce(v), chromaMin, chromaMax) - level); }
};

// Any precision from 1 to 10 bits, rounded half up; level 2^(bitDepth-1).
inline SampleRule PlainRule(const Formatter& f, bool shifted) {
  SampleRule r;
  r.shift = 10u - f.bitDepth;
  r.round = f.bitDepth < 10 ? 1u << (9 - f.bitDepth) : 0u;
  r.level = shifted ? 1 << (f.bitDepth - 1) : 0;
  r.lumaMin = f.lumaMin, r.lumaMax = f.lumaMax, r.chromaMin = f.chromaMin, r.chromaMax = f.chromaMax;
  return r;
}

// 10 bits when bitDepth is 10, 8 bits otherwise; level 512 or 128.
inline SampleRule Sse2Rule(const Formatter& f, bool shifted) {
  SampleRule r;
  const bool ten = f.bitDepth == 10;
  r.shift = ten ? 0 : 2;
  r.round = ten ? 0 : 2;
  r.level = shifted ? (ten ? 512 : 128) : 0;
  r.lumaMin = f.lumaMin, r.lumaMax = f.lumaMax, r.chromaMin = f.chromaMin, r.chromaMax = f.chromaMax;
  r.minFirst = true;
  return r;
}

// Set-up checks: bit depths the rules can compute (a depth above 10 would
// shift by a negative count), -6; a pitch (inRowBytes, 0 for the row
// itself) shorter than the format's row, 3.
inline i32 CheckSetup(const Formatter& f, u32 rowLength) {
  if (f.bitDepth < 1 || f.bitDepth > 10) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  if (f.inRowBytes != 0 && f.inRowBytes < rowLength) return FORMATTER_OPERATION_NOTSUPPORTED;
  return FORMATTER_SUCCESSFUL;
}

// Reading geometry: where the first (second == false) or second row of row
// pair j lies, as a row index within its field area and whether that area
// is the field stored second. Orders ReadableOrder refuses give row 0.
struct RowPlace {
  u32 row;
  bool otherField;
};
inline bool ReadableOrder(u32 order) {
  using namespace fmtcodes;
  return IsInterleavedOrder(order) || IsFirstFieldFirstOrder(order) || IsSecondFieldFirstOrder(order);
}
inline RowPlace PairRow(u32 order, bool separate, u32 j, bool second) {
  using namespace fmtcodes;
  const u32 s = second ? 1u : 0u;
  if (IsInterleavedOrder(order)) return {separate ? 2 * j + s : 4 * j + 2 * s, false};
  if (!ReadableOrder(order)) return {0, false};
  if (!separate) return {2 * j + s, false};
  return {j, IsFirstFieldFirstOrder(order) ? second : !second};
}

// Blocks of one macroblock read and where they go.
struct MacroblockPlan {
  u32 topRows = 8, bottomRows = 8;  // rows read from the upper and lower half
  u32 rows411 = 8;                  // rows of a 4:1:1 macroblock
  u32 stride420 = 384;              // samples per 4:2:0 or 4:1:1 macroblock
};

// Rows of a padded last macroblock row counted in row pairs (a separate-
// field layout keeps only the upper half, and of that no more than the
// picture holds: reading its full upper half would leave the raster);
// the 4:1:1 count is 8 rows.
inline void PairCounts(const Formatter& f, const InputRecord& rec, bool separate, MacroblockPlan& plan) {
  if (rec.lastMacroblockRow == 0 || f.extraPlaneRows == 0) return;
  const u32 e = f.extraPlaneRows;
  u32 top = 4, bottom = 4;
  if (e > 8) {
    top = e >= 16 ? 0 : 8 - e / 2;
    bottom = 0;
  } else if (separate) {
    bottom = 0;
  } else {
    bottom = 4 - e / 2;
  }
  plan.topRows = 2 * top;
  plan.bottomRows = 2 * bottom;
}

// readRow(k, i, pairs, y, cb, cr, below): row i of macroblock k, pairs pixel
// pairs (8, or 16 for 4:1:1), through the class's sample rule; `below`
// says a square 4:1:1 macroblock's right half lies inside the picture. The Cb
// block of the 4:2:0 and 4:1:1 layouts lies one block before block 4's
// position; layouts that make a block overlap another, or leave the
// macroblock, are refused (3) before anything is written (4:2:2 too);
// other chroma codes (12) as well.
template <class ReadRow>
i32 ReadBlocks(const Formatter& f, const InputRecord& rec, i16* blocks, u32 macroblockCount, MacroblockPlan plan,
               i16 fill, const ReadRow& readRow) {
  using namespace fmtcodes;
  const u16* bo = f.blockOrder;
  const bool short16x8 = f.blockLayout == 2 || f.blockLayout == 8;
  const u32 chroma = f.sourceChromaFormat;
  const bool is422 = chroma == kChroma422;
  // Another chroma code has no block layout here: refused, never answered
  // as read with the blocks left as they were.
  if (!is422 && chroma != kChroma420Alternate && chroma != kChroma411) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  std::size_t stride = is422 ? (short16x8 ? 256 : 512) : plan.stride420;
  std::size_t cbAt = 0;
  if (!is422) {
    // Six blocks: luma 0-3, Cr at block 6's entry, Cb one block before 4's.
    if (bo[4] < 8) return FORMATTER_OPERATION_NOTSUPPORTED;
    cbAt = std::size_t(bo[4]) * 8 - 64;
    std::size_t at[6] = {
        std::size_t(bo[0]) * 8, std::size_t(bo[1]) * 8, std::size_t(bo[2]) * 8, std::size_t(bo[3]) * 8, cbAt,
        std::size_t(bo[6]) * 8};
    for (int a = 0; a < 6; ++a) {
      if (at[a] + 64 > 384) return FORMATTER_OPERATION_NOTSUPPORTED;
      for (int b = 0; b < a; ++b)
        if (at[a] < at[b] + 64 && at[b] < at[a] + 64) return FORMATTER_OPERATION_NOTSUPPORTED;
    }
  }
  if (is422) {
    // The blocks 4:2:2 writes (the upper four alone in the 16x8 layouts)
    // must lie apart inside the macroblock: a layout that leaves entries
    // on one another (layout 1's unwritten lower entries) is refused.
    const u32 used[8] = {0, 1, 4, 6, 2, 3, 5, 7};
    const u32 n = short16x8 ? 4 : 8;
    for (u32 a = 0; a < n; ++a) {
      const std::size_t pa = std::size_t(bo[used[a]]) * 8;
      if (pa + 64 > stride) return FORMATTER_OPERATION_NOTSUPPORTED;
      for (u32 b = 0; b < a; ++b) {
        const std::size_t pb = std::size_t(bo[used[b]]) * 8;
        if (pa < pb + 64 && pb < pa + 64) return FORMATTER_OPERATION_NOTSUPPORTED;
      }
    }
  }
  if (is422 && short16x8) plan.bottomRows = 0;
  // A padded row: rows not read keep mid-grey.
  if (rec.lastMacroblockRow != 0 && f.extraPlaneRows != 0)
    std::fill(blocks, blocks + std::size_t(macroblockCount) * stride, fill);
  const u32 visibleLines =
      rec.lastMacroblockRow != 0 && f.extraPlaneRows != 0 ? 16 - std::min<u32>(f.extraPlaneRows, 16) : 16;
  i16 y[32], cb[16], cr[16];
  for (u32 k = 0; k < macroblockCount; ++k) {
    i16* mb = blocks + k * stride;
    auto row = [&](u32 entry, u32 r) { return mb + std::size_t(bo[entry]) * 8 + 8 * r; };
    if (chroma == kChroma411) {
      const u32 rows = std::min(plan.rows411, 8u);
      for (u32 i = 0; i < rows; ++i) {
        // A square macroblock's right half comes from line i + 8: on a
        // padded last row that line may lie in the padding, past the
        // raster, and its samples keep the fill.
        const bool below = rec.squareMacroblock == 0 || i + 8 < visibleLines;
        if (!below) {
          std::fill(y + 16, y + 32, fill);
          std::fill(cb + 8, cb + 16, fill);
          std::fill(cr + 8, cr + 16, fill);
        }
        readRow(k, i, 16u, y, cb, cr, below);
        for (u32 b = 0; b < 4; ++b) std::copy(y + 8 * b, y + 8 * b + 8, row(b, i));
        for (u32 c = 0; c < 8; ++c) {
          mb[cbAt + 8 * i + c] = cb[2 * c];
          row(6, i)[c] = cr[2 * c];
        }
      }
      continue;
    }
    u32 cbRow = 0, crRow = 0;
    const u32 rows = std::min(plan.topRows, 8u) + std::min(plan.bottomRows, 8u);
    for (u32 n = 0; n < rows; ++n) {
      const u32 i = n < std::min(plan.topRows, 8u) ? n : 8 + (n - std::min(plan.topRows, 8u));
      readRow(k, i, 8u, y, cb, cr, false);
      const bool lower = i >= 8;
      const u32 r = i & 7;
      std::copy(y, y + 8, row(lower ? 2 : 0, r));
      std::copy(y + 8, y + 16, row(lower ? 3 : 1, r));
      if (is422) {
        std::copy(cb, cb + 8, row(lower ? 5 : 4, r));
        std::copy(cr, cr + 8, row(lower ? 7 : 6, r));
      } else if (((i / 2) & 1) == 0) {
        std::copy(cr, cr + 8, row(6, crRow++));
      } else {
        std::copy(cb, cb + 8, mb + cbAt + 8 * cbRow++);
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

// Planes of ReadLines: Y, then Cb, then Cr, rows of width and width / 2
// samples of sampleBytes each; rows at or past `rows` are not written.
struct Planes {
  u8* y;
  u8* cb;
  u8* cr;
  u32 width;
  u32 rows;  // luma rows
  u32 chromaRows;
  u32 sampleBytes;
};
inline Planes PlanesOf(u8* planes, u32 width, u32 rows, u32 chromaRows, u32 sampleBytes) {
  const std::size_t ySize = std::size_t(width) * rows * sampleBytes;
  const std::size_t cSize = std::size_t(width / 2) * chromaRows * sampleBytes;
  return {planes, planes + ySize, planes + ySize + cSize, width, rows, chromaRows, sampleBytes};
}

// decode(row, second, firstPair, pairs, raw) fills raw with the 10-bit
// samples of pairs pixel pairs from firstPair of row pair `row`.
// Converts the pairs firstRow / 2 ... endRow / 2 - 1 through the rule into
// 16-bit planes (output row = image row), 48 pixels at a time.
template <class Decode, class Convert>
void ReadRows16(u32 firstRow, u32 endRow, u32 width, const Planes& out, const Decode& decode, const Convert& convert) {
  RawPairs raw;
  const u32 pairs = width / 2;
  for (u32 j = firstRow / 2; j < endRow / 2; ++j) {
    for (u32 s = 0; s < 2; ++s) {
      const u32 r = 2 * j + s;
      if (r >= out.rows) return;
      i16* y = reinterpret_cast<i16*>(out.y) + std::size_t(r) * width;
      i16* cb = reinterpret_cast<i16*>(out.cb) + std::size_t(r) * (width / 2);
      i16* cr = reinterpret_cast<i16*>(out.cr) + std::size_t(r) * (width / 2);
      for (u32 p = 0; p < pairs; p += RawPairs::kMaxPairs) {
        const u32 n = std::min(pairs - p, RawPairs::kMaxPairs);
        decode(j, s != 0, p, n, raw);
        convert(raw, n, y + 2 * p, cb + p, cr + p);
      }
    }
  }
}

// Raw samples of pairs [first, first + n) of one V210 row.
inline void DecodeV210(const u8* row, u32 first, u32 n, RawPairs& raw) {
  auto sample = [row](std::size_t t) {
    u32 w;
    std::memcpy(&w, row + 4 * (t / 3), 4);
    return u16((w >> (10 * (t % 3))) & 1023u);
  };
  for (u32 q = 0; q < n; ++q) {
    const std::size_t t = 4 * std::size_t(first + q);
    raw.cb[q] = sample(t);
    raw.y[2 * q] = sample(t + 1);
    raw.cr[q] = sample(t + 2);
    raw.y[2 * q + 1] = sample(t + 3);
  }
}

// Raw samples of pairs [first, first + n) of one row of the 8-bit raster
// and its 2-bit area; cbFirst for the order Cb Y0 Cr Y1.
inline void Decode2_8(const u8* raster, const u8* twoBit, bool cbFirst, u32 first, u32 n, RawPairs& raw) {
  for (u32 q = 0; q < n; ++q) {
    const u8* b = raster + 4 * std::size_t(first + q);
    const u32 t = twoBit[first + q];
    u16 v[4];
    for (u32 k = 0; k < 4; ++k) v[k] = u16(b[k] * 4u + ((t >> (2 * k)) & 3u));
    raw.cb[q] = cbFirst ? v[0] : v[1];
    raw.y[2 * q] = cbFirst ? v[1] : v[0];
    raw.cr[q] = cbFirst ? v[2] : v[3];
    raw.y[2 * q + 1] = cbFirst ? v[3] : v[2];
  }
}

// Where rows of a 2+8 image lie: the raster and 2-bit area of the field
// stored first, and the distance to the other field in both.
struct Areas2_8 {
  const u8* raster;
  const u8* twoBit;
  std::size_t P, Q, F;
  bool cbFirst;
  void Decode(const RowPlace& at, u32 first, u32 n, RawPairs& raw) const {
    const std::size_t d = at.otherField ? F : 0;
    Decode2_8(raster + d + at.row * P, twoBit + d + at.row * Q, cbFirst, first, n, raw);
  }
};

// The 2+8 image in one buffer: for an interleaved order the 2-bit area of
// all rows, then the raster; for the fields stored apart each field's area
// in front of its raster.
inline Areas2_8 WholeImage2_8(const u8* image, std::size_t P, std::size_t F, u32 height, bool interleaved,
                              bool cbFirst) {
  const std::size_t Q = P / 4;
  const std::size_t rows = interleaved ? height : height / 2;
  return {image + rows * Q, image, P, Q, F, cbFirst};
}

// The image a 2+8 ReadLines reads: for an interleaved-fields layout (not
// separateFields) the record's planes; for the fields stored apart the
// record's planes when preferRecord and both are given, else the image in
// the raster argument. False when a needed plane is missing.
inline bool ImageAreas(const Formatter& f, const u8* raster, const InputRecord& rec, std::size_t P, bool preferRecord,
                       Areas2_8& img) {
  const std::size_t F = std::size_t(f.height / 2) * (P + P / 4) + f.fieldGap;
  const bool cbFirst = f.colorComponentOrder == fmtcodes::kOrderCbY0CrY1;
  const bool haveRecord = rec.raster && rec.twoBitArea;
  if (f.separateFields == 0 || (preferRecord && haveRecord)) {
    img = {rec.raster, rec.twoBitArea, P, P / 4, F, cbFirst};
    return haveRecord;
  }
  if (!raster) return false;
  img = WholeImage2_8(raster, P, F, f.height, fmtcodes::IsInterleavedOrder(f.bufferFieldOrder), cbFirst);
  return true;
}

// The 2+8 block reader of both classes: macroblocks of 16 columns (32 for
// 4:1:1) from the record's planes; apply(raw, n, y, cb, cr) is the class's
// sample rule.
template <class Apply>
i32 Read2_8Blocks(Formatter& f, const InputRecord& rec, i16* blocks, u32 macroblockCount, const MacroblockPlan& plan,
                  i16 fill, const Apply& apply) {
  if (!rec.raster || !rec.twoBitArea) return FORMATTER_ERROR_NULL_BUFFER;
  f.samplesPerPixel = 2;
  if (!ReadableOrder(f.bufferFieldOrder)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  const bool separate = f.separateFields == 1;
  const std::size_t P = f.inRowBytes ? f.inRowBytes : 2u * f.width;
  const std::size_t F = std::size_t(f.height / 2) * (P + P / 4) + f.fieldGap;
  const Areas2_8 img{rec.raster, rec.twoBitArea, P, P / 4, F, f.colorComponentOrder == fmtcodes::kOrderCbY0CrY1};
  auto readRow = [&](u32 k, u32 i, u32 pairs, i16* y, i16* cb, i16* cr, bool below) {
    RawPairs raw;
    const RowPlace at = PairRow(f.bufferFieldOrder, separate, i / 2, (i & 1) != 0);
    const u32 first = pairs * k;
    if (pairs == 16 && rec.squareMacroblock != 0) {
      // The right half: the same columns four row pairs further on.
      img.Decode(at, first, 8, raw);
      apply(raw, 8, y, cb, cr);
      if (!below) return;
      img.Decode(PairRow(f.bufferFieldOrder, separate, i / 2 + 4, (i & 1) != 0), first, 8, raw);
      apply(raw, 8, y + 16, cb + 8, cr + 8);
      return;
    }
    img.Decode(at, first, pairs, raw);
    apply(raw, pairs, y, cb, cr);
  };
  return ReadBlocks(f, rec, blocks, macroblockCount, plan, fill, readRow);
}

// The rows both V210 ReadLines read: checks, lineBytes, and the decoder of
// a row pair's rows (the field stored second (height / 2) rows plus the gap
// after the first).
struct V210Lines {
  const u8* raster;
  std::size_t P, S;
  u32 order;
  bool separate;
  void operator()(u32 j, bool second, u32 first, u32 n, RawPairs& raw) const {
    const RowPlace at = PairRow(order, separate, j, second);
    DecodeV210(raster + (at.otherField ? S : 0) + at.row * P, first, n, raw);
  }
};
inline i32 PrepareV210Lines(Formatter& f, u32 initialized, const u8* raster, const u8* planes, const u32* params,
                            V210Lines& rows) {
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster || !planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  const std::size_t minimum = (f.width + 47u) / 48u * 128u;
  f.lineBytes = static_cast<u32>(minimum);
  if (!ReadableOrder(f.bufferFieldOrder)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  const std::size_t P = f.inRowBytes ? f.inRowBytes : minimum;
  f.lineBytes = static_cast<u32>(f.separateFields == 0 ? 2 * P : P);
  rows = {raster, P, std::size_t(f.height / 2) * P + f.fieldGap, f.bufferFieldOrder, f.separateFields != 0};
  return FORMATTER_SUCCESSFUL;
}

}  // namespace yuv10in
