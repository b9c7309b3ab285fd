#pragma once
// Abstract output formatter: writes decoded samples into the host's raster
// in one pixel format. Owns three line buffers for the row operations and
// the block geometry that ComputeLayout works out for FormatMacroblocks.
//
// Threading: Init, SetRowBytes, SetFieldGap, ComputeLayout and
// FormatMacroblocks write the object and run while no format call is in
// progress. FormatFrameStoreRows runs on several workers at once for
// disjoint row bands and must treat the object as read-only.
#include "formatters/core/Formatter.h"

class CDCTOutputFormatter : public Formatter {
 public:
  CDCTOutputFormatter() = default;
  ~CDCTOutputFormatter() override;
  CDCTOutputFormatter(const CDCTOutputFormatter&) = delete;
  CDCTOutputFormatter& operator=(const CDCTOutputFormatter&) = delete;

  // Copies the description and resizes the line buffers to width + 80,
  // width / 2 + 80 and width / 2 + 80 bytes. On a failed resize the old
  // buffer stays owned, initialized is 0 and the result is
  // FORMATTER_ERROR_IN_MEMORYALLOCATION.
  virtual i32 Init(const FormatterInfo_t* info);
  virtual i32 FormatMacroblocks(const i16* blocks, u8* dest, u64 reserved, u32 macroblockCount,
                                MacroblockFormatParams* params);
  virtual i32 Reserved();
  virtual i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine,
                                u32 lineCount, FormatterRowInfo_t* rowInfo);
  virtual i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                                   FormatterRowInfo_t* rowInfo);

  // Both inRowBytes and rowBytes.
  void SetRowBytes(u32 bytes);
  void SetFieldGap(u32 gap);
  // Fills lineBytes, secondFieldOffset and the block geometry for the next
  // FormatMacroblocks call. bytesPerSample is 1, 2 or 4; samplesPerPixel
  // must be set first. Always 0.
  i32 ComputeLayout(const MacroblockFormatParams* params, u8 bytesPerSample);

  u32 initialized = 0;
  u16 lastPass = 0;    // horizontal passes run 0 ... lastPass
  u16 topRows = 0;     // block rows taken from the upper blocks
  u16 bottomRows = 0;  // block rows taken from the lower blocks
  u16 rowStep = 1;
  u16 sampleStep = 1;
  u16 parityOffset = 0;  // added to a block row before its parity picks the field
  u16 rowDivisor = 1;    // block row / rowDivisor = destination line
  u16 firstRow = 0;
  u16 destLineStep = 0;  // destination lines per destination row, in lineBytes
  u16 rowOffsetShift = 0;
  u16 macroblockSamples = 0;  // width of one macroblock in the raster, in samples
  u16 componentPosition[4] = {};
  u16 alphaComponentPositions[4] = {};  // four-word pixels of the RGB-domain writers
  u32 blockRowOffsetFlag = 0;
  u32 fieldOffsetSelect = 0;
  u32 frameFieldOffsetSelect = 0;

  // Luma, Cb, Cr line buffers as allocated, their sizes, and each address
  // rounded up to a multiple of 16 (at most 15 of the 80 spare bytes).
  u8* lineBuffer[3] = {nullptr, nullptr, nullptr};
  u32 lineBufferBytes[3] = {0, 0, 0};
  u8* alignedLineBuffer[3] = {nullptr, nullptr, nullptr};

 protected:
  // Init of a family class that also copies the description into one colour
  // conversion member. With lineBuffers it goes on as Init does (a failed
  // resize is passed on); without, the class works without line buffers.
  i32 InitWithConversion(const FormatterInfo_t* info, Formatter& conversion, bool lineBuffers);
};

// Writers that take decoded blocks only (the RGB-domain classes):
// they have no row path, so the row operations are refused rather than
// reported done with nothing written.
class CDCTBlockOnlyOutputFormatter : public CDCTOutputFormatter {
 public:
  i32 FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override;
  i32 FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64 reserved, u32 fieldRows,
                           FormatterRowInfo_t* rowInfo) override;
};

namespace formatters {
// Test hook: after `after` further line-buffer resizes, the next `count`
// fail. A count of 0 clears the hook.
void FailNextLineBufferAllocations(u32 count, u32 after = 0);
}  // namespace formatters
