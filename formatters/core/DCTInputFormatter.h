#pragma once
// Abstract input formatter (encoder direction): reads a host raster back
// into level-shifted 8x8 blocks or planar 16-bit rows. It has no Init: its
// user fills the Formatter part with SetFormatterInfo and sets initialized.
#include "formatters/core/Formatter.h"

class CDCTInputFormatter : public Formatter {
 public:
  CDCTInputFormatter() = default;
  ~CDCTInputFormatter() override = default;
  CDCTInputFormatter(const CDCTInputFormatter&) = delete;
  CDCTInputFormatter& operator=(const CDCTInputFormatter&) = delete;

  virtual i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params);
  virtual i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params);

  u32 initialized = 0;
};
