// Reduced-resolution inverse DCT with 10-bit output. The decoder configures
// these objects but never transforms with them; the transform is not built
// yet, so a call that passes the common checks answers 1 (not done).
#include "dct/IDCTClasses.h"

namespace {
i32 NotBuilt(const CInverseDCT& t, const i16* coefficients, const void* destination) {
  if (!t.initialised) return -1;
  if (!coefficients || !destination) return -2;
  return 1;
}
}  // namespace

i32 CBaseIDCT_10Bit_Half_QuartRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16,
                                                         const u8*, const IDCTBlockLayout_t*) {
  return NotBuilt(*this, coefficients, destination);
}

i32 COptIDCT_10Bit_Half_QuartRes_IEEE::InverseTransform(const i16* coefficients, void* destination, u16,
                                                        const u8*, const IDCTBlockLayout_t*) {
  return NotBuilt(*this, coefficients, destination);
}
