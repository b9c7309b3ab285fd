#pragma once
// Horizontal polyphase line resamplers: the abstract base CResampler with its
// work buffers and table choice, the parameter descriptor, the region record
// and the constant filter tables. The draft family (8-bit lines, short
// filters) is in ResamplerDraft.h, the quality family (16-bit lines holding
// 10-bit values, long filters) in ResamplerQuality.h.
#include "platform/Types.h"

class CDCTOutputFormatter;

// Results of the resampler operations.
constexpr i32 RESAMPLER_SUCCESSFUL = 0;
constexpr i32 RESAMPLER_NULL_ARGUMENT = 1;   // also: an argument the operation cannot work with
constexpr i32 RESAMPLER_NOT_CONFIGURED = 3;  // no SetParameters yet, unknown mode, unusable setup

// Quality filter table: an array of i32 as the quality kernels read it.
// Output p of group g = sum over k < tapCount[p] of
//   coefficients[coefficientOffset[p] + k] * extended[step * g + inputOffset[p] + k],
// where the extended line is `edge` copies of the first sample, the line, and
// edge + 1 copies of the last sample.
struct ResampleFilterTable {
  i32 phases;  // P: output samples per group
  i32 step;    // S: input samples per group
  i32 edge;    // E
  i32 inputOffset[11];
  i32 coefficientOffset[11];
  i32 tapCount[11];
  i32 coefficients[64];  // units of 1/2048 (1/512 in FilterUp4_1)
};
static_assert(sizeof(ResampleFilterTable) == (36 + 64) * sizeof(i32));

extern const ResampleFilterTable FilterUp4_3;
extern const ResampleFilterTable FilterDown3_4;
extern const ResampleFilterTable FilterUp3_2Luma;
extern const ResampleFilterTable FilterUp3_2Chroma;
extern const ResampleFilterTable FilterDown2_3Luma;
extern const ResampleFilterTable FilterDown2_3Chroma;
extern const ResampleFilterTable FilterUp4_1;
extern const ResampleFilterTable FilterDown1_4;

// Draft filter rows: 8 i16 per row (7 taps and a 0); row r serves phase r.
constexpr u32 kDraftRowLength = 8;
extern const i16 DraftRows4[4 * kDraftRowLength];  // modes 1 and 3
extern const i16 DraftRows3[3 * kDraftRowLength];  // mode 2
constexpr i32 kDraftGain = 2048;

// Parameter descriptor. The caller owns it; SetParameters copies the fields
// it uses and keeps no pointer. Fields marked unread are carried for the
// caller's own use; no resampler operation reads them.
struct ResampleParams_t {
  u8 direction;       // 1: the quality Resample widens; other values: it narrows
  u32 inputWidth;     // luma samples per input line
  u32 reserved;       // copied, never read; callers write 0
  u32 height;         // lines per input plane
  u32 factor;         // 2 (half resolution) or 4 (quarter resolution)
  u32 componentType;  // DF_ComponentType_t of the output raster
  u32 colorSpace;     // DF_ColorSpace_t of the output raster
  i32 rowBytes;
  u32 fieldGap;
  u32 mode;         // ratio mode 1 to 4
  u32 outputWidth;  // luma samples per output line
  u32 destinationLines;
  u32 unreadWords1[6];
  const void* unreadPointer1;  // the engine keeps its sample buffers here
  const void* unreadPointer2;  // and a pair of filter-table pointers here
  u32 bufferFieldOrder;
  u32 unreadWord2;
  const void* unreadPointer3;
  u32 draftPhases;  // L
  u32 draftStep;    // M
  i32 draftGain;
  u32 unreadWords3[3];
  u32 separateFields;
  u32 tenBitInput;
  u16 draftTaps;
};

// Region record given to Resample.
struct ResampleRegion {
  i32 firstLine;
  i32 lineCount;
  u8* twoBitArea;   // plane of 2-bit low parts (YUV_10Bit_2_8); quality classes only
  u8* destination;  // raster address of line 0; line n is rowBytes * n further
};

class CResampler {
 public:
  // Work buffer sizes in bytes.
  static constexpr u32 kLumaLineBlockBytes = 1968;
  static constexpr u32 kChromaLineBlockBytes = 1008;
  static constexpr u32 kWideLineBlockBytes = 7776;
  static constexpr u32 kExtendedLineBytes = 115202;

  CResampler();
  virtual ~CResampler();
  CResampler(const CResampler&) = delete;
  CResampler& operator=(const CResampler&) = delete;

  // Virtual operations in the family's slot order.
  virtual i32 SetParameters(const ResampleParams_t* params);
  virtual i32 Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter, const ResampleRegion* region);
  virtual i32 FilterLine(i16* delayLine, i32 phases, i32 step, i32* phaseAccumulator, i32* remaining, i32 count,
                         const u8** source, u8** dest, i32 stride, const i16* taps, i32 gain, u32* produced);
  virtual i32 UpsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32 mode) = 0;
  virtual i32 FilterLine8From10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table,
                                i32 mode) = 0;
  virtual i32 DownsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32 mode) = 0;
  virtual i32 ResampleLine1440(const u8* source, u8* dest, u32 component, u64 reserved1, u64 reserved2) = 0;
  virtual i32 FilterLine8To10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table,
                              i32 mode) = 0;
  virtual i32 FilterLine8(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) = 0;
  virtual i32 FilterLine8Q9(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) = 0;
  virtual i32 DecimateLine2x(const u8* source, u8* dest, u32 component) = 0;
  virtual i32 InterpolateLine2x(const u8* source, u8* dest, u32 component) = 0;

  // Test hook: the next `count` work-buffer allocations of any resampler
  // constructor fail, as if the heap were exhausted.
  static void FailNextBufferAllocationsForTesting(u32 count);

  u32 valid;
  u8 configured;
  u8 direction;
  u32 inputWidth;
  u32 reserved;
  u32 height;
  u32 destinationLines;
  u32 factor;
  u32 componentType;
  u32 colorSpace;
  i32 rowBytes;
  u32 fieldGap;
  u32 mode;
  u32 outputWidth;
  u8* lumaLineBlock;
  u8* cbLineBlock;
  u8* crLineBlock;
  u8* wideLineBlock;
  u8* cbLine;
  u8* crLine;
  u8* lumaLine;
  u8* wideLine;
  u8* extendedLine;
  const ResampleFilterTable** upTables;    // -> upLuma, upChroma
  const ResampleFilterTable** downTables;  // -> downLuma, downChroma
  const ResampleFilterTable* upLuma;
  const ResampleFilterTable* upChroma;
  const ResampleFilterTable* downLuma;
  const ResampleFilterTable* downChroma;
  u32 bufferFieldOrder;
  u32 draftPhases;
  u32 draftStep;
  i32 draftGain;
  const i16* draftTable;
  u8* destination;
  u32 separateFields;
  u32 tenBitInput;
  u16 draftTaps;

 protected:
  // Usable bytes of a line buffer: its block less what the rounding to 16 skipped.
  static u32 UsableBytes(const u8* block, const u8* aligned, u32 blockBytes);
};
