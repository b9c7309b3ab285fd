/*
 * Copies a raster description into the formatter and turns its block layout into the table that
 * locates each block of a macroblock. Because the values are copied, the description may be gone
 * afterwards. Table values count groups of eight samples, and readers pick entries by role, not by
 * position in memory.
 */
#include "formatters/core/Formatter.h"

namespace {

void SetEntries(u16* order, const u16 (&values)[8]) {
  for (int i = 0; i < 8; ++i) order[i] = values[i];
}

}  // namespace

void Formatter::SetFormatterInfo(const FormatterInfo_t* info) {
  // Null leaves every field and the block table as they were.
  if (!info) return;
  sourceChromaFormat = info->sourceChromaFormat;
  bufferFieldOrder = info->bufferFieldOrder;
  colorComponentOrder = info->colorComponentOrder;
  resolution = info->resolution;
  colorSpace = info->colorSpace;
  bitDepth = info->bitDepth;
  inRowBytes = info->inRowBytes;
  rowBytes = info->rowBytes;
  fieldGap = info->fieldGap;
  height = info->height;
  width = info->width;
  mbRows = info->mbRows;
  mbColumns = info->mbColumns;
  extraPlaneRows = info->extraPlaneRows;
  separateFields = info->separateFields;
  blockLayout = info->blockLayout;
  convert601709 = info->convert601709;
  rgbMatrix601 = info->rgbMatrix601;
  lumaMax = info->lumaMax;
  lumaMin = info->lumaMin;
  chromaMax = info->chromaMax;
  chromaMin = info->chromaMin;
  matrixCoefficients = info->matrixCoefficients;
  sampleSizeCode = info->sampleSizeCode;
  rgbInputMode = info->rgbInputMode;
  halfHeightPlanes = info->halfHeightPlanes;
  pairedFieldsFlag = info->pairedFieldsFlag;

  switch (blockLayout) {
    case 1:
    case 2:
      // Left luma, right luma, Cr, Cb.
      blockOrder[0] = 0;
      blockOrder[1] = 8;
      blockOrder[4] = 24;
      blockOrder[6] = 16;
      break;
    // Cr lies before Cb here: upper Cr (entry 6) starts at sample 256, upper Cb (entry 4) at 384.
    case 3: SetEntries(blockOrder, {0, 8, 16, 24, 48, 56, 32, 40}); break;
    case 5:
      // ISO/IEC 13818-2 4:2:2 block order.
      SetEntries(blockOrder, {0, 8, 16, 24, 32, 48, 40, 56});
      break;
    case 7: {
      SetEntries(blockOrder, {0, 8, 16, 24, 32, 40, 48, 56});
      // Four entries each for R, G and B. Lower-left R is entry 10, value 48, sample 384; the last
      // block starts at sample 704 of 768.
      static constexpr u16 kComponents[12] = {0, 8, 48, 56, 16, 24, 64, 72, 32, 40, 80, 88};
      for (int i = 0; i < 12; ++i) blockOrder[8 + i] = kComponents[i];
      break;
    }
    case 8:
      // Left luma, right luma, Cb, Cr.
      blockOrder[0] = 0;
      blockOrder[1] = 8;
      blockOrder[4] = 16;
      blockOrder[6] = 24;
      break;
    default: SetEntries(blockOrder, {0, 8, 16, 24, 32, 40, 48, 56}); break;
  }
}
