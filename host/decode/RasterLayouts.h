#pragma once
// The raster layouts a host can ask the module for: the raster geometry, the
// arrangement of the fields in the buffer and the resolution, by the names
// users give on the command line; and the raster such a layout takes.
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include "platform/Types.h"

struct NamedCode {
  u32 code;
  const char* name;
  const char* description;
};

// DF_RasterGeometryType_t
std::span<const NamedCode> RasterGeometries();
// DF_BufferFieldOrder_t
std::span<const NamedCode> FieldOrders();
// DF_Resolution_t
std::span<const NamedCode> Resolutions();
// The entry of that name or decimal code, or null.
const NamedCode* FindCode(std::span<const NamedCode> table, const std::string& name);
// The name of a code, or "?".
const char* CodeName(std::span<const NamedCode> table, u32 code);
// The --list-formats section of the three tables.
void PrintLayouts(FILE* to);

struct Layout {
  u32 geometry = 4;
  u32 fieldOrder = 0;  // 0: the program's choice for the stream
  u32 resolution = 1;
};

// The field order the program asks for when the user names none: the whole
// picture, interleaved or progressive, or one field at reduced resolution.
u32 DefaultFieldOrder(bool interlacedStandard, u32 resolution);

// The host raster of one picture.
struct Raster {
  u32 width = 0, lines = 0;
  u32 lineBytes = 0;         // bytes of one line's pixels
  u32 rowBytes = 0;          // the pitch
  std::size_t bytes = 0;     // what one picture writes to the output
  std::size_t capacity = 0;  // what the buffer holds, with room for coded lines
  // Where the lines lie in the buffer: the first `blockLines` lines from
  // blockAt[0], the rest from blockAt[1], linePitch apart; for the 8+2-bit
  // formats each block's 2-bit rows (rowBytes / 4 apart) from areaAt[0] and
  // areaAt[1].
  bool twoBitArea = false;
  u32 blockLines = 0;
  u32 linePitch = 0;
  std::size_t blockAt[2] = {0, 0};
  std::size_t areaAt[2] = {0, 0};
};

// What the raster needs of the compressed format and the output format.
struct RasterRequest {
  Layout layout;
  u32 signalStandard = 0, storedWidth = 0, storedHeight = 0, numFields = 0;
  u32 colorSpace = 0, componentType = 0, componentOrder = 0;
  bool twoBitArea = false;               // the 8-bit raster behind its 2-bit area
  u32 typeHeight = 0, verticalSize = 0;  // the type's Height, the stream's lines
};

// The raster at the size the module publishes for the layout, its lines as
// long as the module derives them for the pixel format and the pitch rounded
// up to 16 bytes; a raster of 0 lines when the module knows no raster of
// that layout.
Raster PlanRaster(const RasterRequest& r);
