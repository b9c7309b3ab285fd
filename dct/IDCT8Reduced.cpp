#include "dct/IDCTClasses.h"
i32 CBaseIDCT_8Bit_Half_QuartRes_IEEE::InverseTransform(const i16*, void*, u16, const u8*, const IDCTBlockLayout_t*) { return 1; }
i32 COptIDCT_8Bit_Half_QuartRes_IEEE::InverseTransform(const i16*, void*, u16, const u8*, const IDCTBlockLayout_t*) { return 1; }
