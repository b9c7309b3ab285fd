// Motion-vector decoding on both slice readers: worked cases of f_code
// ranges, residuals, wrap, field-vector scaling, full-pel vectors and
// dual-prime codes as tables; the one- and two-vector syntax; the dual-prime
// derived vectors; the motion-type parameters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "BitWriter.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/MotionVector.h"

using testsupport::BitWriter;

namespace {

// Table B-10 spelled out, magnitude 0..16 (the sign bit follows a nonzero
// code).
const char* const kMotionCode[17] = {"1",
                                     "01",
                                     "001",
                                     "0001",
                                     "0000 11",
                                     "0000 101",
                                     "0000 100",
                                     "0000 011",
                                     "0000 0101 1",
                                     "0000 0101 0",
                                     "0000 0100 1",
                                     "0000 0100 01",
                                     "0000 0100 00",
                                     "0000 0011 11",
                                     "0000 0011 10",
                                     "0000 0011 01",
                                     "0000 0011 00"};

// motion_code c, then rSize residual bits when they are read.
void Code(BitWriter& w, i32 c) {
  // The table is indexed by magnitude, so +3 and -3 share the code 0001 and differ in the sign bit
  // written next: 0 for positive, 1 for negative. Code 0 is the single bit 1 with no sign.
  w.Code(kMotionCode[c < 0 ? -c : c]);
  if (c != 0) w.Bit(c < 0);
}
// Leaves the residual out when the code is 0 or rSize is 0, whatever value is passed. The stream
// must match that rule, because a stray residual bit would shift all that follows it.
void Component(BitWriter& w, i32 c, i32 rSize, u32 residual) {
  Code(w, c);
  if (c != 0 && rSize != 0) w.Bits(residual, rSize);
}

// Takes the writer by value, so the caller's bit count stays that of the syntax alone. The 64 one
// bits give the readers data to load ahead; a decoder that runs too far finds valid zero codes
// there, and the bit count exposes it.
std::vector<u8> Finish(BitWriter w) {
  w.Bits(0xFFFFFFFFu, 32).Bits(0xFFFFFFFFu, 32);
  return w.Bytes();
}

// The decoder's return value together with the number of bits it consumed, in a form that lets
// both readers be compared with BitWriter's count.
struct Outcome {
  i32 result;
  i64 bits;
};

// Runs fn on a freshly started reader and works out its position from the reader's own state, so
// the decoder needs no counter for the test.
template <class Fn>
Outcome OnPlain(const std::vector<u8>& bytes, Fn fn) {
  SliceBitReader r{};
  r.Start(bytes.data(), static_cast<i32>(bytes.size()), bytes.data() + bytes.size());
  const i32 result = fn(r);
  // The fetch pointer runs 8 bytes ahead of the bit count's origin. With the pointer 12 bytes into
  // the data and bitsUsed 5, the position is (12 - 8) * 8 + 5 = 37 bits.
  return {result, (reinterpret_cast<const u8*>(r.nextWord) - bytes.data() - 8) * 8 + r.bitsUsed};
}
// The same measurement for the window reader, whose fetch pointer already counts bytes and needs
// no cast.
template <class Fn>
Outcome OnWindow(const std::vector<u8>& bytes, Fn fn) {
  SliceBitWindow w{};
  w.Start(bytes.data(), static_cast<i32>(bytes.size()), bytes.data() + bytes.size());
  const i32 result = fn(w);
  return {result, (w.nextByte - bytes.data() - 8) * 8 + w.bitsUsed};
}

// One vector's stream and its effect on the predictors. rSizeH and rSizeV are f_code - 1; shift 1
// marks a vertical component that is coded at half the scale of its stored predictor. The codes
// and residuals are what goes into the stream, and pmvOut is the predictor pair expected
// afterwards.
struct VectorCase {
  const char* name;
  i32 rSizeH, rSizeV, shift, dualPrime, fullPel;
  i32 pmvIn[2];
  i32 codeH;
  u32 residualH;
  i32 dmvH;  // written when dualPrime
  i32 codeV;
  u32 residualV;
  i32 dmvV;
  i32 result;
  i32 pmvOut[2];
};

// Writes the syntax order the decoders rely on: horizontal code and residual, horizontal dmvector,
// then the same for vertical. Grouping the two dmvectors at the end would make the vertical code
// start at the wrong bit.
void WriteVector(BitWriter& w, const VectorCase& c) {
  // Indexed by dmvector + 1: -1 is written as 11, 0 as 0 and +1 as 10.
  static const char* const kDmv[3] = {"11", "0", "10"};
  Component(w, c.codeH, c.rSizeH, c.residualH);
  if (c.dualPrime) w.Code(kDmv[c.dmvH + 1]);
  Component(w, c.codeV, c.rSizeV, c.residualV);
  if (c.dualPrime) w.Code(kDmv[c.dmvV + 1]);
}

TEST(MotionVectors, OneVectorWorkedCases) {
  // The delta is (|code| - 1) * f + residual + 1 with the code's sign, where f is 1 << rSize. In
  // the field wrap case the predictor 62 halves to 31, code 2 with residual 1 adds 4, 35 lies
  // above 31 and wraps by 64 to -29, and doubling stores -58.
  const std::vector<VectorCase> cases = {
      {"code 0 reads no residual even with f_code 3", 2, 2, 0, 0, 0, {6, -4}, 0, 0, 0, 0, 0, 0, 0, {6, -4}},
      {"f_code 1 reads no residual", 0, 0, 0, 0, 0, {0, 0}, 3, 0, 0, -2, 0, 0, 0, {3, -2}},
      {"f_code 2: 30 + 4 wraps to -30", 1, 1, 0, 0, 0, {30, 0}, 2, 1, 0, 0, 0, 0, 0, {-30, 0}},
      {"f_code 2: -32 - 1 wraps to 31", 1, 1, 0, 0, 0, {0, -32}, 0, 0, 0, -1, 0, 0, 0, {0, 31}},
      {"f_code 2 top of range stays: 0 + 31", 1, 1, 0, 0, 0, {0, 0}, 16, 0, 0, 0, 0, 0, 0, {31, 0}},
      {"f_code 9: -16 with residual 255 is -4096", 8, 8, 0, 0, 0, {0, 0}, -16, 255, 0, 16, 254, 0, 0, {-4096, 4095}},
      {"f_code 5 residual: 3 -> (2 x 16) + 5 + 1", 4, 4, 0, 0, 0, {0, 10}, 3, 5, 0, -3, 5, 0, 0, {38, -28}},
      {"field vector of a frame picture: 3 is stored as 6", 0, 0, 1, 0, 0, {0, 0}, 0, 0, 0, 3, 0, 0, 0, {0, 6}},
      {"field vector predicts from PMV / 2", 0, 0, 1, 0, 0, {0, 6}, 0, 0, 0, 1, 0, 0, 0, {0, 8}},
      {"field vector from an odd frame predictor rounds down", 0, 0, 1, 0, 0, {0, -3}, 0, 0, 0, 0, 0, 0, 0, {0, -4}},
      {"field vector wraps on the field scale", 1, 1, 1, 0, 0, {0, 62}, 0, 0, 0, 2, 1, 0, 0, {0, -58}},
      {"full-pel code +1 from 0 is stored as 2", 0, 0, 0, 0, 1, {0, 0}, 1, 0, 0, -1, 0, 0, 0, {2, -2}},
      {"full-pel predicts from PMV / 2", 1, 1, 0, 0, 1, {8, 0}, 1, 0, 0, 0, 0, 0, 0, {10, 0}},
      {"dual prime reads dmvector after each component", 0, 0, 1, 1, 0, {0, 0}, 1, 0, 1, -1, 0, -1, 0, {1, -2}},
      {"dual prime dmvector 0", 0, 0, 0, 1, 0, {4, 4}, 0, 0, 0, 0, 0, 0, 0, {4, 4}},
  };
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    WriteVector(w, c);
    // Counted without the tail, so a residual read by mistake fails the test even when the vector
    // happens to come out right.
    const i64 expectBits = static_cast<i64>(w.BitCount());
    const std::vector<u8> bytes = Finish(w);
    i32 pmvPlain[2] = {c.pmvIn[0], c.pmvIn[1]}, pmvSse2[2] = {c.pmvIn[0], c.pmvIn[1]};
    // 9 lies outside the dmvector range -1 to 1, which tells an unwritten entry from a decoded
    // one.
    i32 dmvPlain[2] = {9, 9}, dmvSse2[2] = {9, 9};
    const Outcome plain = OnPlain(bytes, [&](SliceBitReader& r) {
      return DecodeMotionVector(r, pmvPlain, c.shift, dmvPlain, c.rSizeH, c.rSizeV, c.dualPrime, c.fullPel);
    });
    const Outcome sse2 = OnWindow(bytes, [&](SliceBitWindow& r) {
      return DecodeMotionVectorSSE2(r, pmvSse2, c.shift, dmvSse2, c.rSizeH, c.rSizeV, c.dualPrime, c.fullPel);
    });
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(sse2.result, 0);
    EXPECT_EQ(plain.bits, expectBits);
    EXPECT_EQ(sse2.bits, expectBits);
    EXPECT_EQ(pmvPlain[0], c.pmvOut[0]);
    EXPECT_EQ(pmvPlain[1], c.pmvOut[1]);
    EXPECT_EQ(pmvSse2[0], c.pmvOut[0]);
    EXPECT_EQ(pmvSse2[1], c.pmvOut[1]);
    if (c.dualPrime) {
      EXPECT_EQ(dmvPlain[0], c.dmvH);
      EXPECT_EQ(dmvPlain[1], c.dmvV);
      EXPECT_EQ(dmvSse2[0], c.dmvH);
      EXPECT_EQ(dmvSse2[1], c.dmvV);
    } else {
      EXPECT_EQ(dmvPlain[0], 9);  // untouched
      EXPECT_EQ(dmvSse2[0], 9);
    }
  }
}

// Every code of Table B-10 with every residual of a small f_code, against
// the reconstruction formula of the standard written out here.
TEST(MotionVectors, EveryCodeAndResidualReconstructs) {
  // f scales the legal range, -16 * f to 16 * f - 1, so these four sizes run from -16..15 up to
  // -128..127.
  for (i32 rSize = 0; rSize <= 3; ++rSize) {
    const i32 f = 1 << rSize;
    for (i32 code = -16; code <= 16; ++code)
      for (u32 residual = 0; residual < static_cast<u32>(f); ++residual) {
        // Component would drop such a residual, so the stream would be the same as for residual 0.
        if ((code == 0 || rSize == 0) && residual != 0) continue;
        // Varies the predictor with the case. The remainder keeps the sign of its left operand and
        // stays below 16 * f in magnitude, so the predictor is in range and both wrap directions
        // occur.
        const i32 predictor = (code * 7 + static_cast<i32>(residual) * 3) % (16 * f);
        i32 delta = code;
        if (f != 1 && code != 0)
          delta = (code > 0 ? 1 : -1) * ((std::abs(code) - 1) * f + static_cast<i32>(residual) + 1);
        i32 v = predictor + delta;
        // One correction is enough, since predictor and delta together stay within 32 * f. With f
        // 4, code 16 and residual 3, the predictor is 57 and the delta 64; 121 exceeds 63 and
        // wraps to -7.
        if (v < -16 * f) v += 32 * f;
        if (v > 16 * f - 1) v -= 32 * f;
        BitWriter w;
        Component(w, code, rSize, residual);
        // The decoder reads two components per call, so a zero vertical code completes the vector.
        Component(w, 0, rSize, 0);
        const std::vector<u8> bytes = Finish(w);
        i32 a[2] = {predictor, 0}, b[2] = {predictor, 0};
        // The dmvector pointer may be null here because dualPrime is 0.
        OnPlain(bytes, [&](SliceBitReader& r) { return DecodeMotionVector(r, a, 0, nullptr, rSize, rSize, 0, 0); });
        OnWindow(bytes,
                 [&](SliceBitWindow& r) { return DecodeMotionVectorSSE2(r, b, 0, nullptr, rSize, rSize, 0, 0); });
        ASSERT_EQ(a[0], v) << "rSize " << rSize << " code " << code << " residual " << residual;
        ASSERT_EQ(b[0], v) << "rSize " << rSize << " code " << code << " residual " << residual;
        ASSERT_GE(v, -16 * f);
        ASSERT_LE(v, 16 * f - 1);
      }
  }
}

// A failure in either component must leave both predictors alone. The second case is the telling
// one: its horizontal code +1 is valid, yet a[0] must remain 5, so nothing may be stored until the
// vertical code has also been accepted.
TEST(MotionVectors, InvalidCodesFailAndLeaveThePredictors) {
  struct Bad {
    const char* name;
    const char* bits;
    i32 rSize;
  };
  const Bad bad[] = {
      {"horizontal code with eleven zeros", "0000 0000 000", 0},
      {"vertical code invalid after a valid horizontal", "01 0 0000 0000 001", 0},
      {"r_size beyond f_code 15", "1 1", 15},
      {"zero bits past the data", "", 0},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    BitWriter w;
    w.Code(b.bits);
    std::vector<u8> bytes = w.Bytes();
    // Zeros instead of the ones of Finish: a one directly after the data could be read as the
    // valid code 0, while a long run of zeros matches no motion code.
    bytes.resize(bytes.size() + 8, 0);
    i32 a[2] = {5, -7}, c[2] = {5, -7};
    const Outcome plain =
        OnPlain(bytes, [&](SliceBitReader& r) { return DecodeMotionVector(r, a, 0, nullptr, b.rSize, b.rSize, 0, 0); });
    const Outcome sse2 = OnWindow(
        bytes, [&](SliceBitWindow& r) { return DecodeMotionVectorSSE2(r, c, 0, nullptr, b.rSize, b.rSize, 0, 0); });
    EXPECT_EQ(plain.result, MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE);
    EXPECT_EQ(sse2.result, MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[1], -7);
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(c[1], -7);
  }
}

// motion_vectors(s): field selects, the copy of a single vector into the
// second, two vectors, and a failing first vector that reads nothing more.
TEST(MotionVectors, OneDirectionSyntax) {
  // s selects the direction, the middle index of the predictors and the second index of the field
  // selects. The codes are added to that direction's predictors, and a case may list fewer selects
  // than vectors when its motion type has none.
  struct SyntaxCase {
    const char* name;
    i32 motionType, s;
    std::vector<i32> fieldSelects;           // written in order
    std::vector<std::pair<i32, i32>> codes;  // (h, v) per vector, f_code 1
    bool failFirst;
  };
  const SyntaxCase cases[] = {
      {"frame prediction: no field select", MOTION_FRAME, 0, {}, {{2, -1}}, false},
      {"field picture field prediction: one select", MOTION_FIELD_IN_FIELD, 1, {1}, {{-3, 4}}, false},
      {"dual prime: no select", MOTION_DUAL_PRIME_FIELD, 0, {}, {{1, 1}}, false},
      {"field prediction in a frame picture: two", MOTION_FIELD_IN_FRAME, 0, {1, 0}, {{1, 2}, {-4, -3}}, false},
      {"16x8: two", MOTION_16X8, 1, {0, 1}, {{5, 5}, {-5, 1}}, false},
      {"two vectors, the first invalid", MOTION_16X8, 0, {1}, {}, true},
  };
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    i32 count = 0, format = 0, dualPrime = 0, shift = 0;
    // The decoder gets its parameters from the same function callers would use, so this test also
    // depends on the table checked in MotionTypeParameters.
    GetMotionTypeParameters(c.motionType, count, format, dualPrime, shift);
    static const char* const kDmvZero = "0";
    BitWriter w;
    for (std::size_t v = 0; v < c.codes.size(); ++v) {
      // The select precedes its own vector, so with two vectors the second select comes after the
      // first vector's codes.
      if (v < c.fieldSelects.size()) w.Bit(c.fieldSelects[v] != 0);
      Code(w, c.codes[v].first);
      if (dualPrime) w.Code(kDmvZero);
      Code(w, c.codes[v].second);
      if (dualPrime) w.Code(kDmvZero);
    }
    // The select bit is valid and comes before the eleven zeros, so it is stored although the
    // vector after it fails.
    if (c.failFirst) w.Bit(true).Code("0000 0000 000");
    const i64 expectBits = static_cast<i64>(w.BitCount());
    const std::vector<u8> bytes = Finish(w);
    for (int road = 0; road < 2; ++road) {
      // The eight predictors all differ, so a result written to the wrong vector, direction or
      // component shows up as a wrong number.
      MotionVectorPredictors pmv = {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}};
      FieldSelects fs = {{7, 7}, {7, 7}};
      i32 dmv[2] = {9, 9};
      auto call = [&](auto& reader) {
        // The branch is chosen at compile time because each decoder takes its own reader type.
        // decltype gives a reference here, which has to be stripped before the comparison can
        // match.
        if constexpr (std::is_same_v<std::decay_t<decltype(reader)>, SliceBitReader>)
          return DecodeMotionVectors(reader, count, format, shift, dualPrime, pmv, c.s, 0, 0, dmv, fs);
        else
          return DecodeMotionVectorsSSE2(reader, count, format, shift, dualPrime, pmv, c.s, 0, 0, dmv, fs);
      };
      const Outcome run = road == 0 ? OnPlain(bytes, call) : OnWindow(bytes, call);
      SCOPED_TRACE(road == 0 ? "plain" : "SSE2");
      const i32 other = 1 - c.s;
      // The other direction is never touched.
      EXPECT_EQ(pmv[0][other][0], other ? 3 : 1);
      EXPECT_EQ(pmv[1][other][1], other ? 8 : 6);
      if (c.failFirst) {
        EXPECT_EQ(run.result, MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE);
        EXPECT_EQ(fs[0][c.s], 1);
        EXPECT_EQ(fs[1][c.s], 7);  // not read
        EXPECT_EQ(pmv[0][c.s][0], c.s ? 3 : 1);
        continue;
      }
      EXPECT_EQ(run.result, 0);
      EXPECT_EQ(run.bits, expectBits);
      const i32 base[2][2] = {{c.s ? 3 : 1, c.s ? 4 : 2}, {c.s ? 7 : 5, c.s ? 8 : 6}};
      for (std::size_t v = 0; v < c.codes.size(); ++v) {
        EXPECT_EQ(pmv[v][c.s][0], base[v][0] + c.codes[v].first) << v;
        // For field prediction in a frame picture, the first vector starts from 2: (2 >> 1) + 2 =
        // 3, stored as 6. The second starts from 6: 3 - 3 = 0.
        EXPECT_EQ(pmv[v][c.s][1], ((base[v][1] >> shift) + c.codes[v].second) * (1 << shift)) << v;
      }
      // Slot 1 started with different values, so equality shows that the decoded vector was copied
      // there and is ready as the predictor of a later two-vector macroblock.
      if (count == 1) {
        EXPECT_EQ(pmv[1][c.s][0], pmv[0][c.s][0]);
        EXPECT_EQ(pmv[1][c.s][1], pmv[0][c.s][1]);
      }
      // Entries without a select in the stream must keep the preset 7.
      for (std::size_t v = 0; v < 2; ++v) EXPECT_EQ(fs[v][c.s], v < c.fieldSelects.size() ? c.fieldSelects[v] : 7) << v;
      EXPECT_EQ(dmv[0], dualPrime ? 0 : 9);
    }
  }
}

// A derived vector is the decoded one scaled by 1/2 or 3/2, plus dmvector, plus a vertical
// correction of -1 or +1 for the line offset between opposite fields. For (3, -3) with dmvector
// (1, 0) and the top field first, the half gives (2, -2) and then (3, -3); the three halves give
// (5, -5) and then (6, -4).
TEST(MotionVectors, DualPrimeDerivedVectors) {
  struct DualCase {
    const char* name;
    // structure is 1 for a top field, 2 for a bottom field and 3 for a frame. In a frame,
    // topFieldFirst decides which of the two vectors takes the factor 3/2, the one spanning the
    // longer field distance.
    u32 structure, topFieldFirst;
    i32 mx, my, dmv[2];
    i32 expect[2][2];
    // Set for frames, which derive two vectors. A field picture derives one, and the zero placed
    // in DMV[1][0] beforehand must survive.
    bool two;
  };
  const DualCase cases[] = {
      {"frame, top field first", 3, 1, 3, -3, {1, 0}, {{3, -3}, {6, -4}}, true},
      {"frame, bottom field first", 3, 0, 3, -3, {1, 0}, {{6, -6}, {3, -1}}, true},
      {"frame, zero vector", 3, 1, 0, 0, {-1, 1}, {{-1, 0}, {-1, 2}}, true},
      {"frame, negative halves round away from zero", 3, 1, -5, 5, {0, 0}, {{-3, 2}, {-8, 9}}, true},
      {"top field picture", 1, 1, 7, -2, {0, -1}, {{4, -3}, {0, 0}}, false},
      {"bottom field picture", 2, 0, 7, -2, {1, 1}, {{5, 1}, {0, 0}}, false},
  };
  for (const DualCase& c : cases) {
    SCOPED_TRACE(c.name);
    i32 DMV[2][2] = {{0, 0}, {0, 0}};
    ComputeDualPrimeVectors(DMV, c.dmv, c.mx, c.my, c.structure, c.topFieldFirst);
    EXPECT_EQ(DMV[0][0], c.expect[0][0]);
    EXPECT_EQ(DMV[0][1], c.expect[0][1]);
    if (c.two) {
      EXPECT_EQ(DMV[1][0], c.expect[1][0]);
      EXPECT_EQ(DMV[1][1], c.expect[1][1]);
    } else {
      EXPECT_EQ(DMV[1][0], 0);
    }
  }
}

TEST(MotionVectors, MotionTypeParameters) {
  // Columns are vector count, format, dualPrime and shift. The rows with shift 1 are the types
  // whose vertical vectors use field scale against frame-scale predictors; the two with dualPrime
  // 1 differ in that shift alone.
  const i32 expect[6][4] = {{2, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 1, 0}};
  for (i32 t = 0; t < 6; ++t) {
    // No expected value is 9, so an output left unset fails.
    i32 count = 9, format = 9, dualPrime = 9, shift = 9;
    GetMotionTypeParameters(t, count, format, dualPrime, shift);
    EXPECT_EQ(count, expect[t][0]) << t;
    EXPECT_EQ(format, expect[t][1]) << t;
    EXPECT_EQ(dualPrime, expect[t][2]) << t;
    EXPECT_EQ(shift, expect[t][3]) << t;
  }
  // Types on either side of the table and far beyond it must yield zeros, and a vector count of 0
  // gives the caller nothing to decode.
  for (i32 t : {-1, 6, 100}) {
    i32 count = 0, format = 0, dualPrime = 0, shift = 0;
    GetMotionTypeParameters(t, count, format, dualPrime, shift);
    EXPECT_EQ(count + format + dualPrime + shift, 0) << t;
  }
}

}  // namespace
