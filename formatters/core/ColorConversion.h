#pragma once
// BT.601 <-> BT.709 conversion of studio-range Y'CbCr: one fixed 3x3 matrix
// in integer arithmetic. The objects are embedded in the output formatters
// and read only their own copy of colorSpace (the target) and width (and,
// for ConvertMacroblocks, the block geometry fields).
//
// Arithmetic per pixel pair (Y0, Y1, Cb, Cr), with m the chroma centre:
//   dY = (kY.cb * (Cb - m) + kY.cr * (Cr - m) + 2^16) >> 17
//   dB = (kB.cb * (Cb - m) + kB.cr * (Cr - m) + 2^17) >> 18, likewise dR
//   Y -= s * dY for both lumas, Cb += s * dB, Cr += s * dR, then clamp.
// The shifts are arithmetic; the sign applies to the shifted term.
#include "formatters/core/Formatter.h"

struct ColorConversionCoefficients {
  i32 sign;      // +1 towards BT.709, -1 towards BT.601, 0 none
  i32 yCb, yCr;  // luma correction, units of 2^-17
  i32 bCb, bCr;  // Cb correction, units of 2^-18
  i32 rCb, rCr;  // Cr correction, units of 2^-18
};

inline constexpr ColorConversionCoefficients kConvert601To709{+1, 15145, 27255, 4886, 30046, 19674, 6639};
inline constexpr ColorConversionCoefficients kConvert709To601{-1, 13017, 25126, 2660, 29007, 18993, 4352};
inline constexpr ColorConversionCoefficients kNoColorConversion{0, 0, 0, 0, 0, 0, 0};

// colorSpace names the target: 8 BT.709, 4 BT.601, anything else none.
inline constexpr const ColorConversionCoefficients& ColorConversionFor(u32 colorSpace) {
  return colorSpace == 8 ? kConvert601To709 : colorSpace == 4 ? kConvert709To601 : kNoColorConversion;
}

// The scalar step every kernel (and the families' scalar tails) shares.
// Samples are taken as given; callers reduce 16-bit words to 12 bits first.
// centre is 512 for 10-bit samples and 128 for 8-bit ones, maxValue 1023
// or 255.
inline void ConvertPixelPair(const ColorConversionCoefficients& k, i32 centre, i32 maxValue, i32& y0, i32& y1, i32& cb,
                             i32& cr) {
  const i32 cbp = cb - centre;
  const i32 crp = cr - centre;
  const i32 dY = (k.yCb * cbp + k.yCr * crp + (1 << 16)) >> 17;
  const i32 dB = (k.bCb * cbp + k.bCr * crp + (1 << 17)) >> 18;
  const i32 dR = (k.rCb * cbp + k.rCr * crp + (1 << 17)) >> 18;
  auto clamp = [maxValue](i32 v) { return v < 0 ? 0 : v > maxValue ? maxValue : v; };
  y0 = clamp(y0 - k.sign * dY);
  y1 = clamp(y1 - k.sign * dY);
  cb = clamp(cb + k.sign * dB);
  cr = clamp(cr + k.sign * dR);
}

// Plain conversion object.
class BaseColorConversion : public Formatter {
 public:
  BaseColorConversion() = default;
  ~BaseColorConversion() override = default;
  virtual void Reserved();

  // One 4:2:2 row of 10-bit samples: width luma, width / 2 of each chroma
  // (an odd width also takes luma sample width and the chroma sample of
  // that pair). Each input word is taken by its low 12 bits. Outputs may be
  // the inputs. 1 when any pointer is null (nothing written), else 0.
  i32 ConvertYCbCrRows(const u16* y, const u16* cb, const u16* cr, u16* outY, u16* outCb, u16* outCr) const;
};

// SSE2 conversion object.
class OptColorConversion : public Formatter {
 public:
  OptColorConversion() = default;
  ~OptColorConversion() override = default;

  // Same as ConvertYCbCrRows, 16 luma samples at a time; nothing is read or
  // written beyond the pairs of the row. Does nothing when a pointer is null.
  void ConvertRows16(const u16* y, const u16* cb, const u16* cr, u16* outY, u16* outCb, u16* outCr) const;
  // 8-bit samples (centre 128, clamp 0..255), 32 luma samples at a time;
  // rows of any alignment. Does nothing when a pointer is null.
  void ConvertRows8(const u8* y, const u8* cb, const u8* cr, u8* outY, u8* outCb, u8* outCr) const;
  // Converts macroblockCount macroblocks of 8x8 blocks (samples with 4
  // fraction bits) in the order of blockOrder; every caller converts in
  // place. Does nothing when src or dst is null.
  void ConvertMacroblocks(const i16* src, i16* dst, u16 macroblockCount, const MacroblockFormatParams* params) const;
};
