#pragma once
// The eight inverse-DCT classes the factory chooses between.
#include "dct/InverseDCT.h"

#define MPEG2IBP_IDCT_CLASS(Name)                                                                          \
  class Name : public CInverseDCT {                                                                        \
   public:                                                                                                 \
    i32 InverseTransform(const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags, \
                         const IDCTBlockLayout_t* layout) override;                                        \
  };

// Full resolution, 8-bit samples (the intra transform) or residuals.
MPEG2IBP_IDCT_CLASS(CBaseIDCT_8Bit_FullRes_IEEE)
MPEG2IBP_IDCT_CLASS(COptIDCT_8Bit_FullRes_IEEE)
// Full resolution, 10-bit samples or residuals (the non-intra transform).
MPEG2IBP_IDCT_CLASS(CBaseIDCT_10Bit_FullRes_IEEE)
MPEG2IBP_IDCT_CLASS(COptIDCT_10Bit_FullRes_IEEE)
// Half and quarter resolution, 8-bit levels.
MPEG2IBP_IDCT_CLASS(CBaseIDCT_8Bit_Half_QuartRes_IEEE)
MPEG2IBP_IDCT_CLASS(COptIDCT_8Bit_Half_QuartRes_IEEE)
// Half and quarter resolution, 10-bit samples or residuals. Configured by
// the engine but never used for a transform.
MPEG2IBP_IDCT_CLASS(CBaseIDCT_10Bit_Half_QuartRes_IEEE)
MPEG2IBP_IDCT_CLASS(COptIDCT_10Bit_Half_QuartRes_IEEE)

#undef MPEG2IBP_IDCT_CLASS

// The full-resolution SSE2 classes' results with AVX2, which the factory
// takes in their place where the processor has AVX2.
class COptIDCT_8Bit_FullRes_AVX2 : public COptIDCT_8Bit_FullRes_IEEE {
 public:
  i32 InverseTransform(const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags,
                       const IDCTBlockLayout_t* layout) override;
};
class COptIDCT_10Bit_FullRes_AVX2 : public COptIDCT_10Bit_FullRes_IEEE {
 public:
  i32 InverseTransform(const i16* coefficients, void* destination, u16 blockCount, const u8* blockFlags,
                       const IDCTBlockLayout_t* layout) override;
};
