#pragma once
// Per-thread copy of what a slice decoder needs for one picture, and the
// job record of one band of macroblock rows.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "formatters/core/Formatter.h"
#include "platform/FormatRecords.h"
#include "platform/Types.h"

class CDCTOutputFormatter;
struct ResampleBand_t;

struct ThreadResStruct {
  const UDFInfo_t* udfInfo;
  const CompInfo_t* compInfo;
  ResampleBand_t* bandTemplate;
  CDCTOutputFormatter* formatter;
  u32 frameMbRows;
  u32 lumaPlaneSize;
  u16 progressiveSequence;
  u16 progressiveFrame;
  u32 rowBytes;  // kept 32 bits wide: rasters above 64 KiB per row exist
  u32 fieldGap;
  FormatterInfo_t formatterInfo;
  u32 nativeFlag;
  PictureParameters_t pictureParameters;
  u8* widenWorkRaw;
  u8* widenWork;
  u8* widenedPictureRaw;
  u8* widenedPicture;
  u8* widenScratch;
  u8* widenScratchRaw;
  u8* widenOutLines;
  u8* widenOutLinesRaw;
  u8 repeatFieldCount;
  u8* heldFrameStore;
  u8 twoFieldFlag;
};

struct SliceJobStruct {
  const u8* dataBase;
  const u32* sliceOffsets;
  u8 firstRow;  // 1-based
  u8 lastRow;   // inclusive; firstRow - 1 for an empty band
  u8* outputBuffer;
  u8 decodeFlag;
  u8 resampleFlag;
  u8 formatFlag;
  u16 decodeMask;
  u32 twoBitHalfSize;
  u8 rowCount;
  // End of the compressed buffer that holds the picture data; the slice
  // readers load nothing at or past it. Null: each row ends at the next
  // row's offset.
  const u8* dataEnd;
  // Where each row's data ends (null: at the next row's offset), and the
  // map of what the rows decode (null: not kept).
  const u32* sliceRowEnds;
  MacroblockMap* macroblockMap;
};
