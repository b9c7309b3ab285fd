#pragma once
// Host raster geometries a decoded picture can be fitted into, and the audio
// sample-rate flags. Both tables are constant data, read without a lock.
#include "platform/Types.h"

struct RasterInfo_t {
  u32 SignalStandard;    // DF_SignalStandard_t: 2, 8, 32, 64, 128; 1024 arbitrary
  u32 FieldsInBuffer;    // 2 or 1
  u32 Lines;             // lines of each field held in the buffer
  u32 Width;             // pixels per line
  u32 Resolution;        // DF_Resolution_t: 1 full, 2 half, 4 quarter
  u32 BufferFieldOrder;  // DF_BufferFieldOrder_t
  u32 IsSD;              // 1 for signal standards 2 and 8
  u32 BlankingLines;     // rows above the picture with raster geometry 2 (SD only)
  u32 FirstActiveLine;
  u32 SecondFieldFirstActiveLine;  // 0 without a second field
};
static_assert(sizeof(RasterInfo_t) == 40);

inline constexpr u32 kRasterInfoCount = 65;
extern const RasterInfo_t RasterInfoTable[kRasterInfoCount];

// The first row whose signal standard, resolution and buffer field order
// equal the three values, or null when there is none.
const RasterInfo_t* LookupRasterInfo(u32 signalStandard, u32 resolution, u32 bufferFieldOrder);

// The raster size an uncompressed format is published with: for raster
// geometry 1 and 2 the table raster's lines per field block (with its blanking
// rows for geometry 2 on a standard-definition raster) and width, 0 and 0
// without a table raster; for any other geometry the coded size.
struct RasterSize {
  u32 height = 0, width = 0;
};
RasterSize PublishedRasterSize(u32 rasterGeometry, u32 signalStandard, u32 resolution, u32 bufferFieldOrder,
                               u32 storedWidth, u32 storedHeight);

struct AudioSampleRatePair_t {
  u32 flag;        // one bit per sample rate, 0 for none
  u32 sampleRate;  // hertz
};
inline constexpr u32 kAudioSampleRateCount = 10;
extern const AudioSampleRatePair_t AudioSampleRateTable[kAudioSampleRateCount];
