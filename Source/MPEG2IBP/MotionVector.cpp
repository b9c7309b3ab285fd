// Motion-vector decoding and reconstruction (ISO/IEC 13818-2 6.2.5.2,
// 6.2.5.3, 7.6.3.1, 7.6.3.6; full-pel vectors of ISO/IEC 11172-2).
#include "MotionVector.h"

#include "MPEG2IBPCodecErrors.h"
#include "VlcDecoders.h"

namespace {

// Reads motion vectors from a slice reader and adds them to the predictors. DecodeVectors handles
// the one or two vectors of a macroblock and calls a single-vector entry, which reaches
// DecodeVector; that parses both components before ReconstructMotionVector changes the pair. The
// reader type selects the code tables, so both readers share one parsing order.
// ComputeDualPrimeVectors is a separate step that needs an already reconstructed vector and its
// dmv.
constexpr i32 kMaxRSize = 14;  // f_code 15

// With rSize 2, f is 4; code -3 and residual 1 give magnitude (3 - 1) * 4 + 1 + 1 = 10, so delta
// is -10. From a predictor of -60 the sum -70 lies below -64 and wraps to 58.
inline i32 ReconstructComponent(i32 pmv, i32 shift, i32 rSize, i32 code, i32 residual, i32 fullPel) {
  const i32 f = 1 << rSize;
  i32 delta;
  if (f == 1 || code == 0) {
    delta = code;
  } else {
    const i32 magnitude = ((code < 0 ? -code : code) - 1) * f + residual + 1;
    delta = code < 0 ? -magnitude : magnitude;
  }
  i32 prediction = pmv;
  // Full-pel vectors are stored doubled, so the predictor is halved before the delta is added and
  // the result doubled again at the end.
  if (fullPel) prediction >>= 1;
  prediction >>= shift;
  i32 v = prediction + delta;
  // The delta is at most 16 * f in size, so one correction brings the sum back into -16 * f to 16
  // * f - 1, provided the prediction was in that range.
  if (v < -16 * f) v += 32 * f;
  if (v > 16 * f - 1) v -= 32 * f;
  // A multiplication, because v may be negative and a left shift of a negative value is not
  // defined in every C++ standard.
  v *= 1 << shift;
  if (fullPel) v *= 2;
  return v;
}

// Overloading on the reader lets the parsing below be written once for both.
template <class Reader>
i32 DecodeCode(Reader& r);
template <>
i32 DecodeCode(SliceBitReader& r) {
  return DecodeMotionCode(r);
}
template <>
i32 DecodeCode(SliceBitWindow& w) {
  return DecodeMotionCodeSSE2(w);
}

template <class Reader>
i32 DecodeDM(Reader& r);
template <>
i32 DecodeDM(SliceBitReader& r) {
  return DecodeDMVector(r);
}
template <>
i32 DecodeDM(SliceBitWindow& w) {
  return DecodeDMVectorSSE2(w);
}

// motion_code, motion_residual and dmvector of one component.
template <class Reader>
bool DecodeComponent(Reader& r, i32 rSize, bool dualPrime, i32& code, i32& residual, i32* dmv) {
  code = DecodeCode(r);
  if (code < -16 || code > 16) return false;
  // The residual is in the stream only when both rSize and the code are nonzero. Reading it in any
  // other case would shift every later field.
  residual = (rSize != 0 && code != 0) ? static_cast<i32>(r.Get(rSize)) : 0;
  // dmvector follows its own component directly, so it is read before the vertical motion_code.
  if (dualPrime) *dmv = DecodeDM(r);
  return true;
}

template <class Reader>
i32 DecodeVector(Reader& r, i32* pmvPair, i32 fieldVectorShift, i32* dmv, i32 rSizeH, i32 rSizeV, i32 dualPrime,
                 i32 fullPel) {
  // Checked before any bit is read; it also bounds the shift that computes f.
  if (rSizeH < 0 || rSizeH > kMaxRSize || rSizeV < 0 || rSizeV > kMaxRSize)
    return MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE;
  const bool dp = dualPrime != 0;
  i32 unused[2];
  i32* dm = dmv != nullptr ? dmv : unused;  // the bits are read either way
  i32 codeH, residualH, codeV, residualV;
  if (!DecodeComponent(r, rSizeH, dp, codeH, residualH, dm)) return MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE;
  if (!DecodeComponent(r, rSizeV, dp, codeV, residualV, dm + 1)) return MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE;
  // Reached only when both components parsed, so a bad vertical code does not leave a half-updated
  // pair.
  ReconstructMotionVector(pmvPair, fieldVectorShift, rSizeH, codeH, residualH, rSizeV, codeV, residualV, fullPel);
  return 0;
}

template <class Reader, class VectorFn>
i32 DecodeVectors(Reader& r, VectorFn vector, i32 count, i32 format, i32 fieldVectorShift, i32 dualPrime,
                  MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs) {
  if (count == 1) {
    if (format == kVectorFormatField && dualPrime == 0) fs[0][s] = static_cast<i32>(r.Get(1));
    // The final 0 switches full-pel off; full-pel vectors have to go through the single-vector
    // entries.
    const i32 result = vector(r, pmv[0][s], fieldVectorShift, dmv, rSizeH, rSizeV, dualPrime, 0);
    if (result != 0) return result;
    // The second vector follows the first, so a later macroblock with two vectors predicts both
    // from this one.
    pmv[1][s][0] = pmv[0][s][0];
    pmv[1][s][1] = pmv[0][s][1];
    return 0;
  }
  if (count == 2) {
    // If the second vector fails, the first predictor pair and the field selects read so far stay
    // changed.
    for (int v = 0; v < 2; ++v) {
      fs[v][s] = static_cast<i32>(r.Get(1));
      const i32 result = vector(r, pmv[v][s], fieldVectorShift, dmv, rSizeH, rSizeV, dualPrime, 0);
      if (result != 0) return result;
    }
  }
  // Any count other than 1 or 2 reads no bits and succeeds.
  return 0;
}

// Halves v x m, rounding halves away from zero.
inline i32 Halve(i32 v, i32 m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; }

}  // namespace

void ReconstructMotionVector(i32* pmvPair, i32 fieldVectorShift, i32 rSizeH, i32 codeH, i32 residualH, i32 rSizeV,
                             i32 codeV, i32 residualV, i32 fullPel) {
  // The horizontal component has no field scaling, so its shift is 0.
  pmvPair[0] = ReconstructComponent(pmvPair[0], 0, rSizeH, codeH, residualH, fullPel);
  pmvPair[1] = ReconstructComponent(pmvPair[1], fieldVectorShift, rSizeV, codeV, residualV, fullPel);
}

i32 DecodeMotionVector(SliceBitReader& r, i32* pmvPair, i32 fieldVectorShift, i32* dmv, i32 rSizeH, i32 rSizeV,
                       i32 dualPrime, i32 fullPel) {
  return DecodeVector(r, pmvPair, fieldVectorShift, dmv, rSizeH, rSizeV, dualPrime, fullPel);
}

i32 DecodeMotionVectorSSE2(SliceBitWindow& w, i32* pmvPair, i32 fieldVectorShift, i32* dmv, i32 rSizeH, i32 rSizeV,
                           i32 dualPrime, i32 fullPel) {
  return DecodeVector(w, pmvPair, fieldVectorShift, dmv, rSizeH, rSizeV, dualPrime, fullPel);
}

i32 DecodeMotionVectors(SliceBitReader& r, i32 count, i32 format, i32 fieldVectorShift, i32 dualPrime,
                        MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs) {
  return DecodeVectors(r, DecodeMotionVector, count, format, fieldVectorShift, dualPrime, pmv, s, rSizeH, rSizeV, dmv,
                       fs);
}

i32 DecodeMotionVectorsSSE2(SliceBitWindow& w, i32 count, i32 format, i32 fieldVectorShift, i32 dualPrime,
                            MotionVectorPredictors& pmv, i32 s, i32 rSizeH, i32 rSizeV, i32* dmv, FieldSelects& fs) {
  return DecodeVectors(w, DecodeMotionVectorSSE2, count, format, fieldVectorShift, dualPrime, pmv, s, rSizeH, rSizeV,
                       dmv, fs);
}

void ComputeDualPrimeVectors(i32 (&DMV)[2][2], const i32* dmv, i32 mx, i32 my, u32 pictureStructure,
                             u32 topFieldFirst) {
  if (pictureStructure == kFramePicture) {
    // The multipliers are field distances: with the top field first, the top field is one field
    // from the opposite-parity reference and the bottom field three. For mx = 5 that gives 3 and 8
    // before dmv is added.
    const i32 m1 = topFieldFirst ? 1 : 3;
    const i32 m2 = topFieldFirst ? 3 : 1;
    DMV[0][0] = Halve(mx, m1) + dmv[0];
    // The -1 here and the +1 below compensate for the vertical offset between top and bottom field
    // lines.
    DMV[0][1] = Halve(my, m1) + dmv[1] - 1;
    DMV[1][0] = Halve(mx, m2) + dmv[0];
    DMV[1][1] = Halve(my, m2) + dmv[1] + 1;
  } else {
    // A field picture needs only one derived vector, and its line offset depends on the parity
    // being decoded.
    const i32 e = pictureStructure == kTopField ? -1 : 1;
    DMV[0][0] = Halve(mx, 1) + dmv[0];
    DMV[0][1] = Halve(my, 1) + dmv[1] + e;
  }
}
