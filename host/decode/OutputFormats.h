#pragma once
// The output formats the host program can ask the module for, by the names
// users give on the command line.
#include <cstdio>
#include <span>
#include <string>

#include "platform/Types.h"

// How a picture's rows are laid out: packed pixels, V210 words (rows of
// 128-byte blocks of 48 pixels), or the 8-bit raster behind its 2-bit area.
enum class RasterKind : u8 { kPacked, kV210, kTwoBitArea };

struct OutputFormat {
  const char* name;
  u32 componentOrder;  // DF_ColorComponentOrder_t
  u32 componentType;   // DF_ComponentType_t
  // DF_ColorSpace_t; kStreamColorSpace takes the compressed format's own
  // Y'CbCr (BT.601 or BT.709).
  u32 colorSpace;
  u32 bytesPerPixel;  // of the raster the module writes
  const char* description;
  RasterKind kind = RasterKind::kPacked;
};

inline constexpr u32 kStreamColorSpace = 0;
inline constexpr u32 kColorSpaceRGB = 2;

std::span<const OutputFormat> OutputFormats();
// The format of that name, or null.
const OutputFormat* FindOutputFormat(const std::string& name);
// One line per format, for --list-formats.
void PrintOutputFormats(FILE* to);
