#pragma once
// The two format records that the plug-in fills and the decoder engine
// copies and reads: one compression type (CompInfo_t) and one uncompressed
// format (UDFInfo_t). Plain data kept here because the framework, the
// engine and the plug-in all use them and none may include the others.
// Host enums and _komBool are stored in 32 bits.
#include "platform/Types.h"

struct CompInfo_t {
  u32 VCID;
  char Name[256];
  u32 NumFields;
  u32 DisplayWidth;
  u32 DisplayHeight;
  u32 CompressedFrameType;
  char CompressionFamilyName[256];
  u32 BitRate;
  u32 ValueA;
  u32 MaxCompressedFrameSize;
  u32 ValueB;
  u32 ValueC;
  u32 ValueD;
  u32 FrameLayout;
  u32 FirstActiveLine;
  u32 SecondFieldFirstActiveLine;
  u32 SignalStandard;
  u32 CompressionType;
  u32 CompressionFamily;
  u32 CompressionFactorLabel;
  u32 ValueE;
  u32 ComponentType;
  u32 ComponentRangeType;
  u32 ColorSpace;
  u32 ChromaSubSampling;
  u32 Height;
  u32 Width;
  u32 ValueF;
  u32 ValueG;
  u32 ValueH;
  u32 AspectRatio;
  u32 FlagA;
  u32 FlagB;
  u32 ColorSiting;
  u32 StoredWidth;
  u32 StoredHeight;
  u32 ValueI;
  u32 ValueJ;
  u32 Profile;
  u32 Level;
  u32 BitRateType;
  u32 GOPSize;
  u32 ValueK;
  f64 FrameRate;
  u32 VBVBufferSize;
  u32 MaxBitRate;
  u32 ValueL;
  u32 FlagC;
  u32 UncompressedFrameSize;
};
static_assert(sizeof(CompInfo_t) == 712);
static_assert(offsetof(CompInfo_t, FrameRate) == 680);

struct UDFInfo_t {
  u32 ColorSpace;
  u32 ColorComponentOrder;
  u32 ChromaSubSampling;
  u32 Resolution;
  u32 SignalStandard;
  u32 ComponentType;
  u32 ComponentRangeType;
  u32 BufferFieldOrder;
  u32 BufferLineOrientation;
  u32 RasterGeometryType;
  u32 FlagA;
  u32 Field11;
  u32 FlagB;
};
static_assert(sizeof(UDFInfo_t) == 52);
