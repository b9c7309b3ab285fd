#pragma once
// Shared set-up of the four-word RGB frame-store tests: formatters from the
// factory, one-row calls on uniform input, whole pictures band by band as
// the engine hands them over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dct/DCTFactory.h"
#include "tests/formatters/RGBUCharTestSupport.h"
#include "tests/support/GuardedBuffer.h"

namespace rgbushorttest {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u8 kFill = 0xCD;
constexpr u32 k422 = 1, k420 = 256;
using Words = std::array<i32, 4>;  // as signed or unsigned words, by the test

inline FormatterInfo_t Info(u32 chroma, u16 width, u16 height, u32 rowBytes, u32 order, u16 matrix) {
  return rgbuchartest::Info(chroma, width, height, rowBytes, order, matrix, 0, 16);
}

// The engine's class for componentType under RGB: SSE2, or plain.
template <class Plain, class Opt>
std::unique_ptr<CDCTOutputFormatter> Make(u32 componentType, bool plain, const FormatterInfo_t& info) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(plain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(componentType, 1, 0, 2));
  EXPECT_TRUE(f);
  if (!f) return f;
  if (plain)
    EXPECT_NE(dynamic_cast<Plain*>(f.get()), nullptr);
  else
    EXPECT_NE(dynamic_cast<Opt*>(f.get()), nullptr);
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  return f;
}

inline FormatterRowInfo_t RowInfo(u32 field, u32 foc, u8 lineStep, bool first, bool last) {
  FormatterRowInfo_t ri;
  ri.field = field;
  ri.frameOrderChroma = foc;
  ri.lineStep = lineStep;
  ri.firstBand = first;
  ri.lastBand = last;
  return ri;
}

template <bool Signed>
Words At(const u8* row, u32 x) {
  u16 w[4];
  std::memcpy(w, row + 8 * x, 8);
  Words out;
  for (int i = 0; i < 4; ++i) out[i] = Signed ? static_cast<i16>(w[i]) : w[i];
  return out;
}

// One 4:2:2 row of `width` pixels: luma y throughout, chroma pair j from
// pairs[min(j, pairs.size() - 1)] or, with `lastPair`, the row's last pair.
struct RowInput {
  u8 y;
  std::vector<std::array<u8, 2>> pairs;
};

inline std::vector<u8> OneRow(CDCTOutputFormatter& f, u32 width, const RowInput& in,
                              const std::array<u8, 2>* lastPair = nullptr) {
  std::vector<u8> luma(width, in.y), chroma(width);
  for (u32 j = 0; j < width / 2; ++j) {
    const auto& p = in.pairs[std::min<std::size_t>(j, in.pairs.size() - 1)];
    chroma[2 * j] = p[0], chroma[2 * j + 1] = p[1];
  }
  if (lastPair) chroma[width - 2] = (*lastPair)[0], chroma[width - 1] = (*lastPair)[1];
  GuardedBuffer<u8> out(8 * width);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
  EXPECT_EQ(f.FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

// A whole picture, band by band and field by field as the engine calls it
// (each field's rows in its own half of the raster, lineStep 1).
inline std::vector<u8> WholePicture(CDCTOutputFormatter& f, const std::vector<u8>& luma, const std::vector<u8>& chroma,
                                    u32 pitch, u32 height, u32 rowBytes, u32 chromaFormat, u32 frameOrderChroma) {
  GuardedBuffer<u8> out(std::size_t(rowBytes) * height);
  out.FillBytes(kFill);
  const u32 bands = (height + 15) / 16;
  for (u32 b = 0; b < bands; ++b)
    for (u32 field = 0; field < 2; ++field) {
      const u32 lines = std::min(16u, height - 16 * b);
      FormatterRowInfo_t ri = RowInfo(field, frameOrderChroma, 1, b == 0, b == bands - 1);
      const std::size_t lumaLine = 16 * b + field, chromaLine = (chromaFormat == k420 ? 8 * b : 16 * b) + field;
      const std::size_t destRow = std::size_t(field) * (height / 2) + 8 * b;
      EXPECT_EQ(f.FormatFrameStoreRows(luma.data() + lumaLine * pitch, chroma.data() + chromaLine * pitch,
                                       out.data() + destRow * rowBytes, 0, lines / 2, &ri),
                FORMATTER_SUCCESSFUL);
    }
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

}  // namespace rgbushorttest
