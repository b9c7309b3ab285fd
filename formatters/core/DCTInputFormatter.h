#pragma once
// Abstract input formatter (encoder direction): reads a host raster back
// into level-shifted 8x8 blocks or planar 16-bit rows. It has no Init: its
// user calls Configure, which fills the Formatter part and sets initialized.
#include "formatters/core/Formatter.h"

class CDCTInputFormatter : public Formatter {
 public:
  CDCTInputFormatter() = default;
  ~CDCTInputFormatter() override = default;
  CDCTInputFormatter(const CDCTInputFormatter&) = delete;
  CDCTInputFormatter& operator=(const CDCTInputFormatter&) = delete;

  virtual i32 ReadMacroblocks(const u8* raster, i16* blocks, u64 reserved, u32 macroblockCount, const u32* params);
  virtual i32 ReadLines(const u8* raster, u8* planes, u32 firstLine, u32 lineCount, const u32* params);

  // Set-up step shared by every input formatter: copies the raster
  // description, lets the class refuse what it cannot read, and marks the
  // formatter ready only when both succeed. Null info answers -2.
  i32 Configure(const FormatterInfo_t* info);

  u32 initialized = 0;

 protected:
  // A family's checks of the copied description (bit depth, layout, order).
  virtual i32 ValidateConfiguration() { return FORMATTER_SUCCESSFUL; }
};
