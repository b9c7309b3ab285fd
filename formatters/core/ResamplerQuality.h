#pragma once
// Quality line resampler: long table-driven filters on 16-bit lines holding
// 10-bit values, filtered at 8-bit precision (inputs and results rounded to
// multiples of 4). The plain class applies whatever table it is given and is
// the reference; the SSE2 class has the mode 1/3 and mode 2 coefficients
// built in and gives the same samples for every line length.
#include "formatters/core/Resampler.h"

class CBaseQualityPolyLine : public CResampler {
 public:
  CBaseQualityPolyLine() = default;
  ~CBaseQualityPolyLine() override = default;

  // Widens (direction 1, through the formatter) or narrows (into dest) the
  // lines of a region of three 16-bit planes. The 16-bit kernels requantise
  // their source line in place, so the source planes are rewritten.
  // 1: null source or region, null formatter (widening) or dest (narrowing),
  // lines outside the planes; 3: not configured, no tables, an output
  // width the line buffer cannot hold, or (SSE2 class) a mode outside 1 to 3.
  i32 Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter, const ResampleRegion* region) override;

  // One line: n = inputWidth (component 1) or inputWidth / 2 input samples,
  // min(m, P * ceil(n / S)) output samples with m = outputWidth or
  // outputWidth / 2; the source line is requantised in place. Widening
  // writes 4 ... 1016, narrowing -508 ... 507. 1 for a null or malformed
  // table, 3 when the extended line would not fit its buffer.
  i32 UpsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
  i32 DownsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;

  // The 8-bit line filters are not built yet: 3.
  i32 FilterLine8From10(const u8*, u8*, u32, const ResampleFilterTable*, i32) override {
    return RESAMPLER_NOT_CONFIGURED;
  }
  i32 ResampleLine1440(const u8*, u8*, u32, u64, u64) override { return 0; }
  i32 FilterLine8To10(const u8*, u8*, u32, const ResampleFilterTable*, i32) override {
    return RESAMPLER_NOT_CONFIGURED;
  }
  i32 FilterLine8(const u8*, u8*, u32, const ResampleFilterTable*) override { return RESAMPLER_NOT_CONFIGURED; }
  i32 FilterLine8Q9(const u8*, u8*, u32, const ResampleFilterTable*) override { return RESAMPLER_NOT_CONFIGURED; }
  i32 DecimateLine2x(const u8*, u8*, u32) override { return RESAMPLER_NOT_CONFIGURED; }
  i32 InterpolateLine2x(const u8*, u8*, u32) override { return RESAMPLER_NOT_CONFIGURED; }

 protected:
  i32 PlainLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, bool widen);
  // vectorRules: the SSE2 class's row-bytes, field-offset, field-pair and
  // line-buffer rules.
  i32 ResampleRegion16(const u8* source, u8* dest, CDCTOutputFormatter* formatter, const ResampleRegion* region,
                       bool vectorRules);
};

class COptQualityPolyLine : public CBaseQualityPolyLine {
 public:
  COptQualityPolyLine() = default;
  ~COptQualityPolyLine() override = default;

  i32 Resample(const u8* source, u8* dest, CDCTOutputFormatter* formatter, const ResampleRegion* region) override;
  // Coefficients by mode: 1 or 3 the 4:3 / 3:4 filters, 2 the 3:2 / 2:3
  // filters; the table is not read. Any other mode: 0, nothing touched.
  // No alignment or padding of either line is needed.
  i32 UpsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
  i32 DownsampleLine16(i16* source, i16* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
};
