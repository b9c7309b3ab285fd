#include "host/decode/RasterLayouts.h"

#include "framework/RasterInfo.h"
#include "framework/Transmogrifier.h"

namespace {

constexpr NamedCode kGeometries[] = {
    {4, "stored", "the coded picture as stored"},
    {1, "active", "the signal standard's active raster"},
    {2, "blanking", "the active raster with the blanking rows above each field (525 and 625 lines)"},
};

constexpr NamedCode kFieldOrders[] = {
    {1, "interleaved-top-first", "one frame, the coded lines in their order (the two fields' lines alternating)"},
    {2, "interleaved-bottom-first", "the same rows as interleaved-top-first"},
    {4, "fields-first-second", "two field blocks: field 1 (the coded frame's top lines), then field 2"},
    {8, "fields-second-first", "two field blocks: field 2 (the coded frame's bottom lines), then field 1"},
    {16, "first-field", "field 1 only: the coded frame's top lines, whatever the stream's temporal order"},
    {32, "second-field", "field 2 only: the coded frame's bottom lines"},
    {64, "progressive", "one progressive frame"},
    {128, "frame-halves-a", "a frame as two blocks of alternate lines, the first block from the frame's first line"},
    {256, "frame-halves-b", "a frame as two blocks of alternate lines, the first block from the frame's second line"},
    {512, "half-frame-a", "one block of alternate lines of a frame, from its first line"},
    {1024, "half-frame-b", "one block of alternate lines of a frame, from its second line"},
};

constexpr NamedCode kResolutions[] = {
    {1, "full", "full resolution"},
    {2, "half", "half width and height"},
    {4, "quarter", "quarter width and height"},
};

bool OneField(u32 order) { return order == 16 || order == 32 || order == 512 || order == 1024; }
bool TwoFieldBlocks(u32 order) { return order == 1 || order == 2 || order == 4 || order == 8; }
bool InterleavedOrder(u32 order) { return order == 1 || order == 2 || order == 64; }

// Where the engine clears the 2-bit areas and puts the 8-bit raster behind
// them. With T = rowBytes x the stream's lines and S = T / 4 (T / 2 for a
// type stored as two half-height fields): a whole frame (and one field of a
// 352-wide picture) has one area of S bytes, the raster behind it; one field or half frame one area of S / 2
// (S / 4 at quarter resolution); two field blocks an area of S / 2 in front
// of each, the second at T / 2 + S / 2.
// Answers S, the most the engine clears in front of the raster.
std::size_t PlaceTwoBitAreas(const RasterRequest& r, Raster* raster) {
  const u32 order = r.layout.fieldOrder;
  const std::size_t total = std::size_t(raster->rowBytes) * r.verticalSize;
  const std::size_t s = r.storedHeight * 2 == r.typeHeight ? total / 2 : total / 4;
  raster->twoBitArea = true;
  raster->areaAt[0] = 0;
  if (InterleavedOrder(order) || ((order == 16 || order == 32) && r.storedWidth == 352)) {
    raster->blockAt[0] = s;
  } else if (OneField(order)) {
    raster->blockAt[0] = r.layout.resolution == 4 ? s / 4 : s / 2;
  } else {
    raster->blockLines = raster->lines / 2;
    raster->blockAt[0] = s / 2;
    raster->areaAt[1] = total / 2 + s / 2;
    raster->blockAt[1] = total / 2 + s;
    return s;
  }
  raster->areaAt[1] = raster->areaAt[0] + std::size_t(raster->rowBytes / 4) * raster->blockLines;
  raster->blockAt[1] = raster->blockAt[0] + std::size_t(raster->rowBytes) * raster->blockLines;
  return s;
}

}  // namespace

std::span<const NamedCode> RasterGeometries() { return kGeometries; }
std::span<const NamedCode> FieldOrders() { return kFieldOrders; }
std::span<const NamedCode> Resolutions() { return kResolutions; }

const NamedCode* FindCode(std::span<const NamedCode> table, const std::string& name) {
  // The code --list-formats shows beside the name names the entry too.
  for (const NamedCode& c : table)
    if (name == c.name || name == std::to_string(c.code)) return &c;
  return nullptr;
}

const char* CodeName(std::span<const NamedCode> table, u32 code) {
  for (const NamedCode& c : table)
    if (c.code == code) return c.name;
  return "?";
}

void PrintLayouts(FILE* to) {
  std::fprintf(to, "\nrasters (--raster, by name or code):\n");
  for (const NamedCode& c : kGeometries) std::fprintf(to, "%-24s %4u  %s\n", c.name, c.code, c.description);
  std::fprintf(to, "\nfield orders (--field-order, by name or code):\n");
  for (const NamedCode& c : kFieldOrders) std::fprintf(to, "%-24s %4u  %s\n", c.name, c.code, c.description);
}

u32 DefaultFieldOrder(bool interlacedStandard, u32 resolution) {
  if (resolution == 1) return interlacedStandard ? 1u : 64u;
  return interlacedStandard ? 16u : 512u;
}

Raster PlanRaster(const RasterRequest& r) {
  Raster raster;
  const Layout& l = r.layout;
  const RasterSize size =
      PublishedRasterSize(l.geometry, r.signalStandard, l.resolution, l.fieldOrder, r.storedWidth, r.storedHeight);
  const u32 frameLines = r.storedHeight * r.numFields;
  if (l.geometry == 1 || l.geometry == 2) {
    const RasterInfo_t* info = LookupRasterInfo(r.signalStandard, l.resolution, l.fieldOrder);
    if (!info) return raster;
    // The published height is one field block's; the interleaved and the
    // separate-field orders hold two of them, every other order one.
    raster.width = size.width;
    raster.lines = size.height * (TwoFieldBlocks(l.fieldOrder) ? info->FieldsInBuffer : 1);
  } else {
    // The coded picture as stored, reduced; a one-field order holds half of
    // its lines.
    const u32 divisor = l.resolution > 1 ? l.resolution : OneField(l.fieldOrder) ? 2 : 1;
    raster.width = size.width / (l.resolution ? l.resolution : 1);
    raster.lines = size.height * r.numFields / divisor;
  }
  raster.lineBytes = CTransmogrifier::GetRowBytes(raster.width, r.colorSpace, r.componentType, r.componentOrder);
  raster.rowBytes = (raster.lineBytes + 15) & ~15u;
  raster.bytes = static_cast<std::size_t>(raster.lineBytes) * raster.lines;
  raster.blockLines = raster.lines;
  raster.linePitch = raster.rowBytes;
  std::size_t areas = 0;
  if (r.twoBitArea) {
    areas = PlaceTwoBitAreas(r, &raster);
    raster.bytes += std::size_t(raster.lineBytes / 4) * raster.lines;
  } else if (TwoFieldBlocks(l.fieldOrder)) {
    raster.blockLines = raster.lines / 2;
    raster.blockAt[1] = std::size_t(raster.rowBytes) * raster.blockLines;
  }
  if (l.geometry == 4 && l.resolution == 1 && OneField(l.fieldOrder) && r.storedWidth == 352) {
    // The engine writes a 352-wide picture whole in a one-field order: the
    // field is every other line of it, the second field from the second line.
    raster.linePitch = 2 * raster.rowBytes;
    if (l.fieldOrder == 32 || l.fieldOrder == 1024) raster.blockAt[0] += raster.rowBytes;
  }
  // Room for every coded line (a multiple of 32) at full resolution below
  // the raster's own: the engine is never told the buffer's size.
  const u32 codedLines = ((frameLines + 31) & ~31u) + 32;
  raster.capacity = areas + static_cast<std::size_t>(raster.rowBytes) * (raster.lines + codedLines);
  return raster;
}
