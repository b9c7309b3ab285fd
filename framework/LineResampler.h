#pragma once
// Horizontal polyphase resamplers for whole lines: 8-bit Y'CbCr 4:2:2 and
// 4-byte RGB pixels. Ratio L / M (output samples per input sample), seven
// taps per output sample, Q11 coefficients from fixed banks.
#include "platform/Types.h"

struct LineFilterBank {
  const i16* table;  // phases rows of 8 coefficients (the eighth 0)
  i32 phases;        // L
  i32 step;          // M
};

extern const LineFilterBank FilterBank720To352;
extern const LineFilterBank FilterBank352To720;
extern const LineFilterBank FilterBank352To360;
extern const LineFilterBank FilterBank352To180;
extern const LineFilterBank FilterBank288To720;
extern const LineFilterBank FilterBank288To360;
extern const LineFilterBank FilterBank288To180;
extern const LineFilterBank FilterBank720To288;
extern const LineFilterBank FilterBank720To180;

// orderFlag: 1 for Cb Y0 Cr Y1, 0 for Y0 Cb Y1 Cr. lineCount lines of
// 2 * inWidth bytes in, 2 * outWidth bytes out. Always 0.
i32 ResampleLine8(const u8* source, u8* target, i32 lineCount, i32 inWidth, i32 outWidth, const i16* table, i32 phases,
                  i32 step, i32 scale, u8 orderFlag);
// orderFlag: 1 for A R G B, 0 for B G R A; the fourth byte comes out 255.
i32 ResampleLineRGB(const u8* source, u8* target, i32 lineCount, i32 inWidth, i32 outWidth, const i16* table,
                    i32 phases, i32 step, i32 scale, u8 orderFlag);
// One line with outWidth = inWidth * L / M; the RGB form leaves the fourth
// byte of every computed pixel 0.
i32 ResampleOneLine8(i32 phases, i32 step, i32 inWidth, const u8* source, u8* target, const i16* table, i32 scale,
                     u8 orderFlag);
i32 ResampleOneLineRGB(i32 phases, i32 step, i32 inWidth, const u8* source, u8* target, const i16* table, i32 scale,
                       u8 orderFlag);

// The bank-based forms the line maps use.
inline i32 ResampleLine8(const u8* source, u8* target, i32 inWidth, i32 outWidth, const LineFilterBank& bank,
                         u8 orderFlag) {
  return ResampleLine8(source, target, 1, inWidth, outWidth, bank.table, bank.phases, bank.step, 2048, orderFlag);
}
inline i32 ResampleLineRGB(const u8* source, u8* target, i32 inWidth, i32 outWidth, const LineFilterBank& bank,
                           u8 orderFlag) {
  return ResampleLineRGB(source, target, 1, inWidth, outWidth, bank.table, bank.phases, bank.step, 2048, orderFlag);
}
