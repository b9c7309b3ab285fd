/*
 * Repairs the macroblocks of a picture that were never decoded, writing into the picture's own
 * store. A map sized by Begin holds one flag and one vector per macroblock, packed row by row; a
 * flag of 0 means lost. ConcealMacroblocks turns picture parameters and map into plane geometry,
 * then either blends lost runs vertically or copies 16-byte-wide blocks from a reference, the
 * other field or plain grey. ReferenceMatches uses the same geometry to judge from the decoded
 * macroblocks whether a reference resembles the picture. A picture whose geometry fails the checks
 * is left untouched.
 */
#include "Source/MPEG2IBP/Concealment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formatters/core/FrameStorePitch.h"

// A size of zero or beyond the arrays empties the map, which Whole then reports as complete and
// MakeGeometry refuses, so no pixel is written. Flags are indexed row * columns + column, so a new
// width gives every old flag another meaning and all are cleared.
void MacroblockMap::Begin(u32 c, u32 r) {
  if (c == 0 || r == 0 || c > kMapColumns || r > kMapRows) {
    columns = rows = 0;
    return;
  }
  columns = c;
  rows = r;
  std::memset(decoded, 0, static_cast<std::size_t>(c) * r);
  // Only the first row's vectors are read unmarked: a lost macroblock below
  // takes the vector of the one above before it is read.
  std::memset(vector, 0, sizeof(vector[0]) * c);
}

// Both ends are inclusive macroblock addresses. A last address past the map is cut to its end:
// with 99 macroblocks, 90..200 clears 90..98.
void MacroblockMap::Unmark(u32 first, u32 last) {
  const u32 count = columns * rows;
  if (count == 0 || first > last || first >= count) return;
  if (last >= count) last = count - 1;
  std::memset(decoded + first, 0, last - first + 1);
}

bool MacroblockMap::Whole() const {
  const u32 count = columns * rows;
  return count == 0 || std::memchr(decoded, 0, count) == nullptr;
}

namespace {

// One plane of a store as the picture sees it: its own lines (a field's, or
// the frame's), of which those from frame row `pictureRows` on are the
// store's filler below the picture, which stays black.
struct Plane {
  u8* base;
  u32 pitch, step, parity, pictureRows;
  u8* Line(u32 line) const { return base + (parity + static_cast<std::size_t>(line) * step) * pitch; }
  bool Holds(u32 line) const { return parity + static_cast<std::size_t>(line) * step < pictureRows; }
};

// The picture's planes: luma, then the interleaved chroma.
struct Geometry {
  u32 pitch = 0, step = 1, parity = 0, lines = 0, chromaLines = 0, chromaRows = 8, width = 0;
  bool valid = false;
  // Serves chroma as well: interleaved Cb and Cr take as many bytes per line as luma, so the pitch
  // is shared.
  Plane Luma(u8* base, u32 parity, u32 rows) const { return {base, pitch, step, parity, rows}; }
};

Geometry MakeGeometry(const PictureParameters_t& p, u32 lumaPlaneSize, const MacroblockMap& map) {
  Geometry g;
  const FrameDescriptor_t& current = p.currentFrame;
  if (map.columns == 0 || current.luma == nullptr || current.chroma == nullptr) return g;
  g.pitch = FrameStorePitch(p.horizontal_size);
  g.width = map.columns * 16;
  // Copies are 16 bytes wide up to the last macroblock column, so a narrower pitch would let them
  // run into the next row.
  if (g.pitch < g.width) return g;
  const bool field = p.picture_structure != kFramePicture;
  g.step = field ? 2 : 1;
  g.parity = p.picture_structure == kBottomField ? 1 : 0;
  g.lines = map.rows * 16;
  // Every line written lies in the store.
  if (g.parity + static_cast<u64>(g.lines - 1) * g.step >= lumaPlaneSize / g.pitch) return g;
  const bool c420 = p.chroma_format != 2;
  g.chromaRows = c420 ? 8 : 16;
  g.chromaLines = c420 ? g.lines / 2 : g.lines;
  g.valid = true;
  return g;
}

u32 PictureRows(const PictureParameters_t& p, bool chroma) {
  return chroma && p.chroma_format != 2 ? p.vertical_size / 2 : p.vertical_size;
}

// The upper bound is raised to 0 because std::clamp is undefined when it lies below the lower one.
i32 ClampTo(i32 v, i32 hi) { return std::clamp(v, 0, std::max(hi, 0)); }

// `rows` lines of 16 bytes from (fromLine, fromX) of `from` (null: grey).
void CopyBlock(const Plane& to, const Plane* from, u32 line, u32 x, u32 fromLine, u32 fromX, u32 rows) {
  for (u32 j = 0; j < rows && to.Holds(line + j); ++j) {
    if (from == nullptr)
      std::memset(to.Line(line + j) + x, 128, 16);
    else
      std::memmove(to.Line(line + j) + x, from->Line(fromLine + j) + fromX, 16);
  }
}

// Lines [first, end) of a 16-byte column blended from the line above them
// and the line below, where the picture has them.
void BlendColumn(const Plane& plane, u32 x, u32 first, u32 end, u32 lines) {
  // Both source lines lie outside the run, so writing the run never alters them. At the picture's
  // edge one is missing and the other is repeated; with neither, the column turns grey.
  const u8* above = first > 0 ? plane.Line(first - 1) + x : nullptr;
  const u8* below = end < lines && plane.Holds(end) ? plane.Line(end) + x : nullptr;
  const u32 span = end - first + 1;
  for (u32 l = first; l < end && plane.Holds(l); ++l) {
    u8* to = plane.Line(l) + x;
    // The weights move evenly from one line to the other. For a 16-line run span is 17: between
    // 100 above and 117 below, the first line gives (100 * 16 + 117 + 8) / 17 = 101 and the last
    // 116.
    const u32 t = l - first + 1;
    for (u32 i = 0; i < 16; ++i) {
      if (above != nullptr && below != nullptr)
        to[i] = static_cast<u8>((above[i] * (span - t) + below[i] * t + span / 2) / span);
      else
        to[i] = above != nullptr ? above[i] : below != nullptr ? below[i] : 128;
    }
  }
}

}  // namespace

u32 ConcealMacroblocks(const PictureParameters_t& p, u32 lumaPlaneSize, MacroblockMap& map,
                       const FrameDescriptor_t& reference, ConcealFrom from) {
  const Geometry g = MakeGeometry(p, lumaPlaneSize, map);
  if (!g.valid) return 0;
  const FrameDescriptor_t& current = p.currentFrame;
  const Plane luma = g.Luma(current.luma, g.parity, PictureRows(p, false));
  const Plane chroma = g.Luma(current.chroma, g.parity, PictureRows(p, true));
  if (map.Whole()) return 0;
  u32 count = 0;
  // The count is of macroblocks found lost; their flags stay 0 after the repair, so a second call
  // would conceal them again.
  for (u32 a = 0; a < map.columns * map.rows; ++a) count += map.decoded[a] == 0 ? 1 : 0;

  if (from == ConcealFrom::kNeighbours) {
    // Column by column, each run of lost macroblocks from the lines around it.
    for (u32 c = 0; c < map.columns; ++c) {
      for (u32 m = 0; m < map.rows;) {
        if (map.decoded[m * map.columns + c] != 0) {
          ++m;
          continue;
        }
        u32 end = m;
        while (end < map.rows && map.decoded[end * map.columns + c] == 0) ++end;
        BlendColumn(luma, 16 * c, 16 * m, 16 * end, g.lines);
        BlendColumn(chroma, 16 * c, g.chromaRows * m, g.chromaRows * end, g.chromaLines);
        m = end;
      }
    }
    return count;
  }

  const bool fromReference =
      from == ConcealFrom::kReference && reference.luma != nullptr && reference.chroma != nullptr;
  // A frame picture has no other field to copy from, so that choice falls through to grey, as does
  // a reference lacking a plane.
  const bool fromOtherField = from == ConcealFrom::kOtherField && g.step == 2;
  const u32 srcParity = fromOtherField ? 1 - g.parity : g.parity;
  // The source planes get 0 picture rows because they are only read through Line, never tested
  // with Holds. A reference is read with the current picture's pitch and field step, so its store
  // must have the same layout.
  const Plane srcLuma = g.Luma(fromReference ? reference.luma : current.luma, srcParity, 0);
  const Plane srcChroma = g.Luma(fromReference ? reference.chroma : current.chroma, srcParity, 0);
  const bool grey = !fromReference && !fromOtherField;
  for (u32 m = 0; m < map.rows; ++m) {
    for (u32 c = 0; c < map.columns; ++c) {
      const u32 a = m * map.columns + c;
      if (map.decoded[a] != 0) continue;
      // The macroblock above says how this part of the picture moved; the
      // row below follows this one.
      if (m > 0) {
        // Top-to-bottom order matters: in a run of lost rows each copies the vector just passed to
        // the row above, so the last decoded vector reaches them all.
        map.vector[a][0] = map.vector[a - map.columns][0];
        map.vector[a][1] = map.vector[a - map.columns][1];
      }
      // Vectors count half samples and the shift rounds down to whole ones, so no interpolation is
      // needed: 11 gives 5 and -5 gives -3.
      const i32 dx = fromReference ? map.vector[a][0] >> 1 : 0;
      const i32 dy = fromReference ? map.vector[a][1] >> 1 : 0;
      const i32 x = static_cast<i32>(16 * c), y = static_cast<i32>(16 * m);
      const i32 rows = static_cast<i32>(g.chromaRows);
      const i32 cy = y / 16 * rows, cdy = rows == 8 ? dy >> 1 : dy;
      CopyBlock(luma, grey ? nullptr : &srcLuma, static_cast<u32>(y), static_cast<u32>(x),
                static_cast<u32>(ClampTo(y + dy, static_cast<i32>(g.lines) - 16)),
                static_cast<u32>(ClampTo(x + dx, static_cast<i32>(g.width) - 16)), 16);
      // The horizontal chroma offset is kept even so that Cb bytes land on Cb: dx 5 moves 4 bytes,
      // two Cb/Cr pairs.
      CopyBlock(chroma, grey ? nullptr : &srcChroma, static_cast<u32>(cy), static_cast<u32>(x),
                static_cast<u32>(ClampTo(cy + cdy, static_cast<i32>(g.chromaLines) - rows)),
                static_cast<u32>(ClampTo(x + 2 * (dx >> 1), static_cast<i32>(g.width) - 16)), g.chromaRows);
    }
  }
  return count;
}

bool ReferenceMatches(const PictureParameters_t& p, u32 lumaPlaneSize, const MacroblockMap& map,
                      const FrameDescriptor_t& reference) {
  const Geometry g = MakeGeometry(p, lumaPlaneSize, map);
  if (!g.valid || reference.luma == nullptr) return false;
  const Plane cur = g.Luma(p.currentFrame.luma, g.parity, 0);
  const Plane ref = g.Luma(reference.luma, g.parity, 0);
  u64 temporal = 0, spatial = 0;
  for (u32 m = 0; m + 1 < map.rows; ++m)
    for (u32 c = 0; c < map.columns; ++c) {
      // Both this macroblock and the one below must be decoded, or one of the two differences
      // would measure stale pixels.
      if (map.decoded[m * map.columns + c] == 0 || map.decoded[(m + 1) * map.columns + c] == 0) continue;
      for (u32 j = 0; j < 16; ++j) {
        const u8* a = cur.Line(16 * m + j) + 16 * c;
        const u8* r = ref.Line(16 * m + j) + 16 * c;
        const u8* b = cur.Line(16 * (m + 1) + j) + 16 * c;
        for (u32 i = 0; i < 16; ++i) {
          temporal += static_cast<u64>(std::abs(a[i] - r[i]));
          spatial += static_cast<u64>(std::abs(a[i] - b[i]));
        }
      }
    }
  // The reference wins when it differs from the picture no more than vertically adjacent
  // macroblocks differ from each other. Without a usable pair both sums are 0 and the answer is
  // true.
  return temporal <= spatial;
}
