#pragma once
// The compression types this codec decodes, one CompInfo_t per type and
// signal standard. The row order is visible to the host: it is the order of
// the published formats and of the preset's search, and the decode ranges
// name rows by index.
#include "platform/FormatRecords.h"

inline constexpr u32 kCompressionTableCount = 101;
extern const CompInfo_t CompressionTable[kCompressionTableCount];

// Chroma formats a profile allows (DF_Profile_t flags, DF_ChromaSubSampling_t
// values): High and 4:2:2 allow 4:2:2 beside 4:2:0.
constexpr bool ProfileAllowsChroma(u32 profile, u32 chroma) {
  switch (profile) {
    case 2:
    case 4:
    case 8:
    case 16:
    case 128: return chroma == 256;
    case 32:
    case 64: return chroma == 256 || chroma == 1;
    default: return false;
  }
}

namespace compinfo_detail {
constexpr void CopyName(char (&dst)[256], const char* src) {
  u32 i = 0;
  // Cut, not refused: at most 255 characters and always a terminator.
  for (; src && src[i] != '\0' && i < 255; ++i) dst[i] = src[i];
  for (; i < 256; ++i) dst[i] = '\0';
}
}  // namespace compinfo_detail

// Builds a record from its fields in field order, except that the width
// comes before the height. UncompressedFrameSize is 0.
constexpr CompInfo_t MakeCompInfo(u32 vcid, const char* name, u32 numFields, u32 displayWidth, u32 displayHeight,
                                  u32 compressedFrameType, const char* compressionFamilyName, u32 bitRate, u32 valueA,
                                  u32 maxCompressedFrameSize, u32 valueB, u32 valueC, u32 valueD, u32 frameLayout,
                                  u32 firstActiveLine, u32 secondFieldFirstActiveLine, u32 signalStandard,
                                  u32 compressionType, u32 compressionFamily, u32 compressionFactorLabel, u32 valueE,
                                  u32 componentType, u32 componentRangeType, u32 colorSpace, u32 chromaSubSampling,
                                  u32 width, u32 height, u32 valueF, u32 valueG, u32 valueH, u32 aspectRatio, u32 flagA,
                                  u32 flagB, u32 colorSiting, u32 storedWidth, u32 storedHeight, u32 valueI, u32 valueJ,
                                  u32 profile, u32 level, u32 bitRateType, u32 gopSize, u32 valueK, f64 frameRate,
                                  u32 vbvBufferSize, u32 maxBitRate, u32 valueL, u32 flagC) {
  CompInfo_t c{};
  c.VCID = vcid;
  compinfo_detail::CopyName(c.Name, name);
  c.NumFields = numFields;
  c.DisplayWidth = displayWidth;
  c.DisplayHeight = displayHeight;
  c.CompressedFrameType = compressedFrameType;
  compinfo_detail::CopyName(c.CompressionFamilyName, compressionFamilyName);
  c.BitRate = bitRate;
  c.ValueA = valueA;
  c.MaxCompressedFrameSize = maxCompressedFrameSize;
  c.ValueB = valueB;
  c.ValueC = valueC;
  c.ValueD = valueD;
  c.FrameLayout = frameLayout;
  c.FirstActiveLine = firstActiveLine;
  c.SecondFieldFirstActiveLine = secondFieldFirstActiveLine;
  c.SignalStandard = signalStandard;
  c.CompressionType = compressionType;
  c.CompressionFamily = compressionFamily;
  c.CompressionFactorLabel = compressionFactorLabel;
  c.ValueE = valueE;
  c.ComponentType = componentType;
  c.ComponentRangeType = componentRangeType;
  c.ColorSpace = colorSpace;
  c.ChromaSubSampling = chromaSubSampling;
  c.Height = height;
  c.Width = width;
  c.ValueF = valueF;
  c.ValueG = valueG;
  c.ValueH = valueH;
  c.AspectRatio = aspectRatio;
  c.FlagA = flagA;
  c.FlagB = flagB;
  c.ColorSiting = colorSiting;
  c.StoredWidth = storedWidth;
  c.StoredHeight = storedHeight;
  c.ValueI = valueI;
  c.ValueJ = valueJ;
  c.Profile = profile;
  c.Level = level;
  c.BitRateType = bitRateType;
  c.GOPSize = gopSize;
  c.ValueK = valueK;
  c.FrameRate = frameRate;
  c.VBVBufferSize = vbvBufferSize;
  c.MaxBitRate = maxBitRate;
  c.ValueL = valueL;
  c.FlagC = flagC;
  c.UncompressedFrameSize = 0;
  return c;
}
