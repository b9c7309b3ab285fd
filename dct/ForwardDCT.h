#pragma once
// Forward DCT of 8x8 blocks of level-shifted samples (the encoder direction).
// A unit is blocksPerUnit consecutive blocks; a call covers unitCount units.
#include "platform/Types.h"

// Divisors of the quantising output, 64 float32 each in zig-zag order:
// primary for block positions whose tableSelect byte is 1, secondary for the
// others. Owned by the caller.
struct FDCTQuantTables_t {
  const float* primary;
  const float* secondary;
};

class CForwardDCT {
 public:
  virtual ~CForwardDCT() = default;
  // 0 done (also for no units or blocksPerUnit below 1), -1 not initialised,
  // -2 null samples or coefficients. coefficients may equal samples.
  virtual i32 Transform(const i16* samples, i16* coefficients, u16 unitCount, const u8* tableSelect,
                        const FDCTQuantTables_t* quantTables);
  // 8-bit classes: 1 selects the rotation kernel, any other value the
  // reciprocal-cosine kernel. 10-bit classes: no effect. Always 0.
  virtual i32 SetMode(i32 mode) = 0;

  // Sets the unit size and the output arrangement and makes the object
  // usable; nothing else sets them. Always 0.
  i32 SetParameters(i32 blocksPerUnitValue, u8 zigZagOutputValue);

  u8 zigZagOutput = 1;
  i32 blocksPerUnit = 0;
  u32 initialised = 0;
};

// The kernel an 8-bit class runs: the object and Transform's arguments.
using FDCTKernel = i32 (*)(const CForwardDCT& t, const i16* samples, i16* coefficients, u16 unitCount,
                           const u8* tableSelect, const FDCTQuantTables_t* quantTables);

#define MPEG2IBP_FDCT8_CLASS(Name)                                                             \
  class Name : public CForwardDCT {                                                            \
   public:                                                                                     \
    Name();                                                                                    \
    i32 Transform(const i16* samples, i16* coefficients, u16 unitCount, const u8* tableSelect, \
                  const FDCTQuantTables_t* quantTables) override;                              \
    i32 SetMode(i32 mode) override;                                                            \
    FDCTKernel kernel;                                                                         \
  };
#define MPEG2IBP_FDCT10_CLASS(Name)                                                            \
  class Name : public CForwardDCT {                                                            \
   public:                                                                                     \
    i32 Transform(const i16* samples, i16* coefficients, u16 unitCount, const u8* tableSelect, \
                  const FDCTQuantTables_t* quantTables) override;                              \
    i32 SetMode(i32 mode) override;                                                            \
  };

// Samples -128..127.
MPEG2IBP_FDCT8_CLASS(CBaseFDCT_8Bit_FullRes_IEEE)
MPEG2IBP_FDCT8_CLASS(COptFDCT_8Bit_FullRes_IEEE)
// Samples -512..511; the rotation kernel only.
MPEG2IBP_FDCT10_CLASS(CBaseFDCT_10Bit_FullRes_IEEE)
MPEG2IBP_FDCT10_CLASS(COptFDCT_10Bit_FullRes_IEEE)

#undef MPEG2IBP_FDCT8_CLASS
#undef MPEG2IBP_FDCT10_CLASS
