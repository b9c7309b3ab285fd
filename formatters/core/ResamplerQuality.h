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

  i32 ResampleLine1440(const u8*, u8*, u32, u64, u64) override { return 0; }

  // 8-bit line filters over n = inputWidth (component 1) or inputWidth / 2
  // samples; P * ceil(n / S) outputs for a table of P phases and step S.
  // The plain class applies the table it is given; a line's ends repeat its
  // first and last samples. 1 for a null line or a null or malformed table.
  //  FilterLine8From10: widening at 8-bit precision on work samples
  //    4x - 512, each output ((r clamped to -127 ... 126) + 128), r the sum
  //    rounded symmetrically by 2^13: 1 ... 254.
  //  FilterLine8To10: narrowing on 4x - 512 clamped to -508 ... 507, each
  //    output (r clamped to -128 ... 127) + 128.
  //  FilterLine8: bytes times the taps, (sum + 1024) >> 11, 0 ... 255.
  //  FilterLine8Q9: over the line stuffed with three zeros after every
  //    sample, (sum + 256) >> 9, 0 ... 255; any length.
  //  DecimateLine2x, InterpolateLine2x: fixed 7-tap halving and 3/4-tap
  //    doubling filters.
  i32 FilterLine8From10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
  i32 FilterLine8To10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
  i32 FilterLine8(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) override;
  i32 FilterLine8Q9(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) override;
  i32 DecimateLine2x(const u8* source, u8* dest, u32 component) override;
  i32 InterpolateLine2x(const u8* source, u8* dest, u32 component) override;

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

  // The same results as the plain class for the natural tables, with the
  // coefficients built in: FilterLine8From10 and FilterLine8To10 by mode
  // (1 and 3 the 4:3 and 3:4 filters; 2 the table it is given; other modes
  // 3, nothing written); FilterLine8 and FilterLine8Q9 with the 4:1 and 1:4
  // filters whatever the table, of which they read only the step. Any line
  // length; nothing is written past the last output.
  i32 FilterLine8From10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
  i32 FilterLine8To10(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table, i32 mode) override;
  i32 FilterLine8(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) override;
  i32 FilterLine8Q9(const u8* source, u8* dest, u32 component, const ResampleFilterTable* table) override;
  i32 DecimateLine2x(const u8* source, u8* dest, u32 component) override;
  i32 InterpolateLine2x(const u8* source, u8* dest, u32 component) override;
};
