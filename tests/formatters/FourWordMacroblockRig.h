#pragma once
// Set-up of the four-word RGB macroblock tests (16-bit, 10-bit-in-16 and
// 2.14 families): a 32 x 32 raster description, formatters from the factory,
// uniform macroblocks, a guarded raster filled with a marker word, and one
// call.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "tests/support/GuardedBuffer.h"

namespace fourwordmb {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using Pixel = std::array<u16, 4>;

constexpr u16 kFillWord = 0xCDCD;
constexpr u32 kWidth = 32, kHeight = 32, kRowBytes = 8 * kWidth;

inline FormatterInfo_t Info(u32 order, u32 matrix601, u32 fieldOrder = 1, u32 resolution = 1, u32 chroma = 1,
                            u32 layout = 4) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = fieldOrder;
  info.separateFields = 1;
  info.colorComponentOrder = order;
  info.resolution = resolution;
  info.colorSpace = 2;
  info.bitDepth = 16;
  info.rowBytes = kRowBytes;
  info.width = kWidth;
  info.height = kHeight;
  info.blockLayout = layout;
  info.rgbMatrix601 = matrix601;
  return info;
}

inline std::unique_ptr<CDCTOutputFormatter> Make(bool plain, bool rgbDomain, const FormatterInfo_t& info,
                                                 u32 type = 4) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(plain ? 1 : 0);
  factory.SetRGBDomain(rgbDomain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(type, 1, 0, 2));
  EXPECT_TRUE(f);
  if (f) {
    EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  }
  return f;
}

// Y'CbCr macroblocks whose luma, Cb and Cr samples are all y, cb, cr.
inline std::vector<i16> Uniform(u32 count, i16 y, i16 cb, i16 cr) {
  std::vector<i16> b(512 * count);
  for (u32 m = 0; m < count; ++m)
    for (u32 i = 0; i < 512; ++i) b[512 * m + i] = i < 256 ? y : i < 384 ? cb : cr;
  return b;
}

struct Raster {
  GuardedBuffer<u8> bytes{std::size_t(kRowBytes) * kHeight};
  Raster() {
    for (std::size_t i = 0; i < bytes.size(); i += 2) std::memcpy(bytes.data() + i, &kFillWord, 2);
  }
  Pixel At(u32 x, u32 line, u32 words = 4) const {
    Pixel p{};
    std::memcpy(p.data(), bytes.data() + std::size_t(line) * kRowBytes + 2 * words * x, 2 * words);
    return p;
  }
};

inline i32 Format(CDCTOutputFormatter& f, const std::vector<i16>& blocks, Raster& r, u32 count, u32 fieldMode = 0) {
  MacroblockFormatParams params;
  params.fieldMode = fieldMode;
  return f.FormatMacroblocks(blocks.data(), r.bytes.data(), 0, count, &params);
}

// After a call of two macroblocks at resolution res: every pixel written
// (its first word no longer the marker) lies in the two reduced
// macroblocks' columns, 2 (16 / res)^2 of them where the call wrote, none
// where it was refused.
inline void ExpectTwoReducedMacroblocks(const Raster& r, u32 res, bool wrote) {
  u32 written = 0;
  for (u32 line = 0; line < kHeight; ++line)
    for (u32 x = 0; x < kWidth; ++x)
      if (r.At(x, line)[0] != kFillWord) {
        ++written;
        ASSERT_LT(x, 2 * 16 / res) << "at line " << line;
      }
  EXPECT_EQ(written, wrote ? 2 * (16 / res) * (16 / res) : 0u);
}

}  // namespace fourwordmb
