/*
 * Sets up what an output formatter needs before writing pixels: the copied description, three line
 * buffers, and the block geometry used to place macroblock rows in the raster. Init grows or
 * shrinks the buffers and sets initialized; ComputeLayout then turns field order, resolution and
 * row length into steps, divisors and offsets. The format operations here are placeholders that
 * write nothing: the general class answers 0, the block-only class refuses row calls.
 */
#include "formatters/core/DCTOutputFormatter.h"

#include <atomic>
#include <cstdlib>

#include "formatters/core/FormatterCodes.h"
#include "platform/Aligned.h"
#include "platform/AllocationGate.h"

namespace {

// Test hook state: resizes to let through, then resizes to fail.
std::atomic<u32> g_passLineBuffers{0};
std::atomic<u32> g_failLineBuffers{0};

// Takes one unit from the counter if any is left. A failed exchange reloads pending, so concurrent
// callers cannot push the counter below zero.
bool TakeOne(std::atomic<u32>& counter) {
  u32 pending = counter.load();
  while (pending > 0) {
    if (counter.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

void* ResizeLineBuffer(void* old, std::size_t bytes) {
  // Passes are used up before failures: with after = 2 and count = 1, two resizes go through and
  // the third returns null. A refusal comes before realloc, so old stays valid.
  if (!TakeOne(g_passLineBuffers) && TakeOne(g_failLineBuffers)) return nullptr;
  if (!platform::AllocationPermitted()) return nullptr;
  return std::realloc(old, bytes);
}

}  // namespace

namespace formatters {
void FailNextLineBufferAllocations(u32 count, u32 after) {
  g_failLineBuffers.store(count);
  g_passLineBuffers.store(count ? after : 0);
}
}  // namespace formatters

CDCTOutputFormatter::~CDCTOutputFormatter() {
  for (u8* b : lineBuffer) std::free(b);
}

i32 CDCTOutputFormatter::Init(const FormatterInfo_t* info) {
  if (!info) return FORMATTER_ERROR_NULL_BUFFER;
  SetFormatterInfo(info);
  // Each size includes 80 spare bytes; a width of 720 gives 800, 440 and 440.
  const u32 sizes[3] = {u32(info->width) + 80u, u32(info->width) / 2u + 80u, u32(info->width) / 2u + 80u};
  for (int i = 0; i < 3; ++i) {
    // A failure on a later buffer leaves the earlier ones resized, with their sizes and aligned
    // addresses already updated.
    void* p = ResizeLineBuffer(lineBuffer[i], sizes[i]);
    if (!p) {
      // The old block stays owned; nothing may use the buffers until a
      // later Init succeeds.
      initialized = 0;
      return FORMATTER_ERROR_IN_MEMORYALLOCATION;
    }
    lineBuffer[i] = static_cast<u8*>(p);
    lineBufferBytes[i] = sizes[i];
    // Recomputed after each resize because realloc may move the block.
    alignedLineBuffer[i] = platform::AlignUp(lineBuffer[i], 16);
  }
  initialized = 1;
  return FORMATTER_SUCCESSFUL;
}

i32 CDCTOutputFormatter::InitWithConversion(const FormatterInfo_t* info, Formatter& conversion, bool lineBuffers) {
  if (!info) return FORMATTER_ERROR_NULL_BUFFER;
  SetFormatterInfo(info);
  conversion.SetFormatterInfo(info);
  // The qualified call bypasses virtual dispatch, so a family's Init override that calls this
  // helper is not entered again.
  if (lineBuffers) return CDCTOutputFormatter::Init(info);
  initialized = 1;
  return FORMATTER_SUCCESSFUL;
}

i32 CDCTOutputFormatter::FormatMacroblocks(const i16*, u8*, u64, u32, MacroblockFormatParams*) { return 0; }
i32 CDCTOutputFormatter::Reserved() { return 0; }
i32 CDCTOutputFormatter::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32, FormatterRowInfo_t*) {
  return 0;
}
i32 CDCTOutputFormatter::FormatFrameStoreRows(const u8*, const u8*, u8*, u64, u32, FormatterRowInfo_t*) { return 0; }

i32 CDCTBlockOnlyOutputFormatter::FormatPlanarLines(const u8*, const u8*, const u8*, u8*, u32, u32,
                                                    FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}
i32 CDCTBlockOnlyOutputFormatter::FormatFrameStoreRows(const u8*, const u8*, u8*, u64, u32, FormatterRowInfo_t*) {
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

// With 0, ComputeLayout derives the line length from the width instead.
void CDCTOutputFormatter::SetRowBytes(u32 bytes) {
  inRowBytes = bytes;
  rowBytes = bytes;
}

void CDCTOutputFormatter::SetFieldGap(u32 gap) { fieldGap = gap; }

i32 CDCTOutputFormatter::ComputeLayout(const MacroblockFormatParams* params, u8 bytesPerSample) {
  using namespace fmtcodes;
  const u32 unit = bytesPerSample ? bytesPerSample : 1u;
  const bool fieldMode = params && params->fieldMode != 0;
  const bool lowBitPlane = params && params->lowBitPlane == 1;

  lastPass = 0;
  topRows = 8;
  bottomRows = 8;
  rowStep = 1;
  sampleStep = 1;
  parityOffset = 2;
  rowDivisor = 2;
  firstRow = 0;
  destLineStep = 1;
  rowOffsetShift = 0;
  blockRowOffsetFlag = 0;
  fieldOffsetSelect = 0;
  frameFieldOffsetSelect = 0;

  // An explicit row length is converted from bytes to samples and not scaled by resolution: 2880
  // bytes at 2 bytes a sample give 1440. Otherwise width 720 with 2 samples per pixel gives 1440,
  // halved to 720 at half resolution.
  if (rowBytes != 0) {
    lineBytes = rowBytes / unit;
  } else {
    lineBytes = u32(width) * samplesPerPixel;
    if (resolution == kResolutionHalf)
      lineBytes >>= 1;
    else if (resolution == kResolutionQuarter)
      lineBytes >>= 2;
  }

  const u32 halfHeight = u32(height) >> 1;
  // The low-bit plane adds a quarter to each line: with height 480 and lineBytes 1440, the offset
  // is 240 * 1800 = 432000 instead of 345600.
  secondFieldOffset = lowBitPlane ? halfHeight * (lineBytes + (lineBytes >> 2)) : halfHeight * lineBytes;

  macroblockSamples = static_cast<u16>(samplesPerPixel * (resolution == 1 ? 16 : resolution == 2 ? 8 : 4));

  // Called only where the second field keeps its own area; the other branches zero the offset or
  // leave it without a gap. The gap is in bytes, hence the division.
  auto addGap = [&] {
    if (fieldGap != 0) secondFieldOffset += fieldGap / unit;
  };
  const u32 order = bufferFieldOrder;
  const bool sep1 = separateFields == 1;

  if (fieldMode) {
    if (IsInterleavedOrder(order)) {
      secondFieldOffset = 0;
      rowDivisor = 1;
      destLineStep = 2;
    } else if (IsFirstFieldFirstOrder(order)) {
      addGap();
      rowDivisor = 1;
      destLineStep = 1;
      frameFieldOffsetSelect = 1;
      fieldOffsetSelect = 0;
    } else if (IsSecondFieldFirstOrder(order)) {
      addGap();
      rowDivisor = 1;
      destLineStep = 1;
      fieldOffsetSelect = 1;
      frameFieldOffsetSelect = 0;
    } else if (IsFirstFieldOnlyOrder(order) || IsSecondFieldOnlyOrder(order)) {
      // One field alone needs no second-field offset.
      secondFieldOffset = 0;
      if (resolution == kResolutionFull) {
        parityOffset = 1;
        rowDivisor = 1;
        destLineStep = 1;
      } else {
        const bool half = resolution == kResolutionHalf;
        bottomRows = 0;
        rowStep = half ? 2 : 4;
        sampleStep = half ? 2 : 4;
        rowDivisor = half ? 1 : 2;
        rowOffsetShift = half ? 2 : 4;
        lastPass = 1;
        if (IsSecondFieldOnlyOrder(order)) blockRowOffsetFlag = 1;
      }
    }
  } else {
    if (IsInterleavedOrder(order)) {
      secondFieldOffset = 0;
      rowDivisor = 1;
      if (!sep1) destLineStep = 2;
    } else if (IsFirstFieldFirstOrder(order)) {
      if (separateFields != 0) {
        addGap();
      } else {
        secondFieldOffset = 0;
        parityOffset = 1;
        rowDivisor = 1;
        destLineStep = 1;
      }
    } else if (IsSecondFieldFirstOrder(order)) {
      if (sep1) {
        addGap();
        parityOffset = 1;
      } else {
        secondFieldOffset = 0;
        parityOffset = 1;
        rowDivisor = 1;
        destLineStep = 1;
      }
    } else if (IsFirstFieldOnlyOrder(order) || IsSecondFieldOnlyOrder(order)) {
      secondFieldOffset = 0;
      if (resolution == kResolutionFull) {
        if (sep1) {
          rowStep = 2;
          if (IsSecondFieldOnlyOrder(order)) firstRow = 1;
        } else {
          parityOffset = 1;
          rowDivisor = 1;
          destLineStep = 1;
        }
      } else {
        const bool half = resolution == kResolutionHalf;
        rowStep = half ? 2 : 4;
        sampleStep = half ? 2 : 4;
        rowOffsetShift = half ? 2 : 4;
        if (sep1) {
          // The divisor equals rowStep here, so the kept rows land on consecutive lines: 0, 2, 4,
          // 6 become 0 to 3 at half resolution, and 0, 4 become 0, 1 at quarter.
          rowDivisor = half ? 2 : 4;
        } else {
          rowDivisor = half ? 1 : 2;
          lastPass = 1;
        }
      }
    }
  }

  // These two layouts take no rows from the lower blocks, whichever field order was handled above.
  if (blockLayout == 8 || blockLayout == 2) bottomRows = 0;
  return 0;
}
