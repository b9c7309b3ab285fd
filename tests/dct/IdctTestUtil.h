/*
 * Creates an inverse DCT by kind and runs single blocks through it between guard areas, checking
 * the return code and the guards on each run. RunInPlace hands over no parameters, so any set-up,
 * such as with the values from EngineParams, has to be done on the object beforehand.
 */
#pragma once
// Shared helpers of the inverse-DCT tests.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "dct/IDCTClasses.h"
#include "tests/support/GuardedBuffer.h"

namespace idcttest {

using Block = std::array<i16, 64>;

// The parameters the decoder engine hands its inverse DCTs per picture.
inline IDCTParams_t EngineParams(u32 residualOutput, u32 resolution = 1, u32 bufferFieldOrder = 1) {
  // residualOutput has no default, so each caller must choose it; the fields set to constants
  // below are the same for all tests.
  IDCTParams_t p{};
  p.bufferFieldOrder = bufferFieldOrder;
  p.resolution = resolution;
  p.singleFieldOutput = 0;
  p.blockOutputMode = 0;
  p.inputMode = 0;
  p.clampInput = 1;
  p.residualOutput = residualOutput;
  p.naturalOrderInput = 1;
  p.blocksPerMacroblock = 8;
  return p;
}

// Make and Name each switch over these values, so a new one needs a case in both; otherwise it
// yields nullptr and "?".
enum class Kind { Base8, Opt8, Base10, Opt10, BaseHalf8, OptHalf8 };

// The caller owns the new object. A value outside the enumeration gives nullptr, which must not be
// passed on to RunInPlace.
inline std::unique_ptr<CInverseDCT> Make(Kind k) {
  switch (k) {
    case Kind::Base8: return std::make_unique<CBaseIDCT_8Bit_FullRes_IEEE>();
    case Kind::Opt8: return std::make_unique<COptIDCT_8Bit_FullRes_IEEE>();
    case Kind::Base10: return std::make_unique<CBaseIDCT_10Bit_FullRes_IEEE>();
    case Kind::Opt10: return std::make_unique<COptIDCT_10Bit_FullRes_IEEE>();
    case Kind::BaseHalf8: return std::make_unique<CBaseIDCT_8Bit_Half_QuartRes_IEEE>();
    case Kind::OptHalf8: return std::make_unique<COptIDCT_8Bit_Half_QuartRes_IEEE>();
  }
  return nullptr;
}

inline const char* Name(Kind k) {
  switch (k) {
    case Kind::Base8: return "CBaseIDCT_8Bit_FullRes_IEEE";
    case Kind::Opt8: return "COptIDCT_8Bit_FullRes_IEEE";
    case Kind::Base10: return "CBaseIDCT_10Bit_FullRes_IEEE";
    case Kind::Opt10: return "COptIDCT_10Bit_FullRes_IEEE";
    case Kind::BaseHalf8: return "CBaseIDCT_8Bit_Half_QuartRes_IEEE";
    case Kind::OptHalf8: return "COptIDCT_8Bit_Half_QuartRes_IEEE";
  }
  return "?";
}

// In-place transform of one block in a guarded buffer, as the engine calls.
inline Block RunInPlace(CInverseDCT& t, const Block& in, u8 flag = 1, i32* rc = nullptr) {
  // Source and destination are this same buffer, so the transform overwrites the copy and the
  // caller's block stays usable for a comparison.
  testsupport::GuardedBuffer<i16> buf(64);
  buf.CopyFrom(in.data());
  const u8 flags[8] = {flag, 0, 0, 0, 0, 0, 0, 0};
  const IDCTBlockLayout_t layout{0, 0, 0};
  const i32 r = t.InverseTransform(buf.data(), buf.data(), 1, flags, &layout);
  // The code is stored before the check, so a caller sees it even on failure. A nonzero code still
  // fails the test, and since EXPECT does not stop the run, the block is returned anyway.
  if (rc) *rc = r;
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(testsupport::GuardsIntact(buf));
  Block out;
  for (int i = 0; i < 64; ++i) out[i] = buf[i];
  return out;
}

// Sets only coefficient 0, the constant term, and leaves the other 63 at zero.
inline Block Dc(i16 d) {
  Block b{};
  b[0] = d;
  return b;
}

}  // namespace idcttest
