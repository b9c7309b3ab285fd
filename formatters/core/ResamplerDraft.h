#pragma once
// Draft line resampler: short filters on 8-bit sample lines. FilterLine is a
// general L/M polyphase filter driven by a phase accumulator whose state the
// caller owns; ResampleLine1440 is the fixed 2:3 kernel of the reduced
// resolution outputs (1440 -> 960 luma, 720 -> 480 for one component of an
// interleaved Cb,Cr row).
#include "formatters/core/Resampler.h"

class CBaseDraftPolyLine : public CResampler {
 public:
  CBaseDraftPolyLine() = default;
  ~CBaseDraftPolyLine() override = default;

  // Planar 4:2:2 region through FilterLine, one formatter call per line.
  // 1: null source, formatter or region, or lines outside the planes;
  // 3: not configured, or a filter the line buffers cannot hold (no rows,
  // gain 0, more than 8 taps, lines longer than the buffers).
  i32 Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter, const ResampleRegion* region) override;
  // Reads only draftTaps of the object. 1 (nothing done) for a gain of 0
  // or phases or step below 1, which the filter cannot work with.
  i32 FilterLine(i16* delayLine, i32 phases, i32 step, i32* phaseAccumulator, i32* remaining, i32 count,
                 const u8** source, u8** dest, i32 stride, const i16* taps, i32 gain, u32* produced) override;
  i32 UpsampleLine16(i16*, i16*, u32, const ResampleFilterTable*, i32) override { return 0; }
  i32 FilterLine8From10(const u8*, u8*, u32, const ResampleFilterTable*, i32) override { return 0; }
  i32 DownsampleLine16(i16*, i16*, u32, const ResampleFilterTable*, i32) override { return 0; }
  // The fixed 2:3 kernel computed through the FilterLine protocol; equal to
  // the SSE2 kernel sample for sample. Reads nothing of the object.
  i32 ResampleLine1440(const u8* source, u8* dest, u32 component, u64 reserved1, u64 reserved2) override;
  i32 FilterLine8To10(const u8*, u8*, u32, const ResampleFilterTable*, i32) override { return 0; }
  i32 FilterLine8(const u8*, u8*, u32, const ResampleFilterTable*) override { return 0; }
  i32 FilterLine8Q9(const u8*, u8*, u32, const ResampleFilterTable*) override { return 0; }
  i32 DecimateLine2x(const u8*, u8*, u32) override { return 0; }
  i32 InterpolateLine2x(const u8*, u8*, u32) override { return 0; }

  // Shifts input samples into the delay line (newest at 0) until the
  // accumulator is below phases; past the end of the line the last sample
  // enters again and source stays on it. Always 0.
  i32 ShiftInSamples(i16* delayLine, i32 tapCount, i32 phases, i32* phaseAccumulator, i32* remaining, const u8** source,
                     i32 stride);

 protected:
  // FilterLine with an explicit row length and separate input and output
  // strides; arguments already checked.
  void FilterLineRows(i16* delayLine, u32 tapCount, i32 phases, i32 step, i32* phaseAccumulator, i32* remaining,
                      i32 count, const u8** source, u8** dest, i32 inStride, i32 outStride, const i16* taps, i32 gain,
                      u32* produced);
  // Raster row bytes of Resample: rowBytes, or the width-derived value when
  // rowBytes is 0 or less.
  i64 DraftRowBytes() const;
  // The checks both Resample forms begin with: 1 for a null source,
  // formatter or region or lines outside the planes, 3 when not configured,
  // else 0.
  i32 CheckRegion(const u8* source, const CDCTOutputFormatter* formatter, const ResampleRegion* region) const;
};

class COptiDraftPolyLine : public CBaseDraftPolyLine {
 public:
  COptiDraftPolyLine() = default;
  ~COptiDraftPolyLine() override = default;

  // Built-in 4:3 (modes 1 and 3) or 3:2 filters with fixed line sizes by
  // mode and factor; 3 as well when inputWidth is shorter than the fixed
  // input length, which would read past the source lines.
  i32 Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter, const ResampleRegion* region) override;
  i32 ResampleLine1440(const u8* source, u8* dest, u32 component, u64 reserved1, u64 reserved2) override;
};
