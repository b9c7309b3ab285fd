// Side-by-side macroblocks of the RGB writers, checked against each class's
// own rendering of the same blocks as a plain frame macroblock (block row
// r on line r): a field-coded macroblock folds block rows 4 to 7 of each
// half 16 pixels right onto the lines of rows 0 to 3 in the SSE2 walks
// (not in the 32-bit Y'CbCr one) and not in the plain ones; where a run's
// macroblocks overlap, the SSE2 walks (row by row across the run) leave
// macroblock m's lower rows and the plain walks (macroblock by macroblock)
// macroblock m+1's upper rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "tests/support/Rng.h"

namespace {

constexpr u32 kWidth = 64, kHeight = 32;
constexpr u8 kFill = 0xA5;

struct Writer {
  const char* name;
  u32 componentType;
  bool plain, rgbDomain;
  u32 pixelBytes;
  bool unfolded = false;  // an SSE2 walk that keeps the plain rows' lines
};

const Writer kWriters[] = {
    {"RGB_UCHAR SSE2", 1, false, false, 4, true},
    {"RGB_UCHAR RGB-domain SSE2", 1, false, true, 4},
    {"RGB_UCHAR RGB-domain plain", 1, true, true, 4},
    {"RGB_SHORT SSE2", 16, false, false, 8},
    {"RGB_SHORT plain", 16, true, false, 8},
    {"RGB_SHORT RGB-domain SSE2", 16, false, true, 8},
    {"RGB_SHORT RGB-domain plain", 16, true, true, 8},
    {"RGB_USHORT_10_6 SSE2", 4, false, false, 8},
    {"RGB_USHORT_10_6 plain", 4, true, false, 8},
    {"RGB_USHORT_10_6 RGB-domain SSE2", 4, false, true, 8},
    {"RGB_USHORT_10_6 RGB-domain plain", 4, true, true, 8},
    {"RGB_USHORT_2_14 SSE2", 8, false, false, 8},
    {"RGB_USHORT_2_14 plain", 8, true, false, 8},
};

std::unique_ptr<CDCTOutputFormatter> Make(const Writer& w) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(w.plain ? 1 : 0);
  factory.SetRGBDomain(w.rgbDomain ? 1 : 0);
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(w.componentType, 1, 0, 2));
  EXPECT_TRUE(f) << w.name;
  if (!f) return f;
  FormatterInfo_t info;
  // Interleaved frame raster, one line per block row of a frame macroblock.
  info.bufferFieldOrder = 1;
  info.separateFields = 1;
  info.sourceChromaFormat = w.rgbDomain ? 4 : 1;
  info.colorComponentOrder = 4;
  info.resolution = 1;
  info.colorSpace = 2;
  info.bitDepth = 8;
  info.rowBytes = w.pixelBytes * kWidth;
  info.width = kWidth;
  info.height = kHeight;
  info.blockLayout = w.rgbDomain ? 7 : 4;
  info.rgbMatrix601 = 1;
  EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL) << w.name;
  return f;
}

std::vector<i16> Blocks(const Writer& w, u32 count, u64 seed) {
  testsupport::Rng rng(seed);
  std::vector<i16> b((w.rgbDomain ? 768 : 512) * count);
  for (i16& s : b) s = static_cast<i16>(64 * (16 + rng.Next() % 220));
  return b;
}

struct Raster {
  explicit Raster(const Writer& w) : pitch(w.pixelBytes * kWidth), px(w.pixelBytes), bytes(pitch * kHeight, kFill) {}
  // 16 pixels of a line from pixel x on.
  std::vector<u8> Run(u32 x, u32 line) const {
    const u8* p = bytes.data() + std::size_t(line) * pitch + std::size_t(x) * px;
    return {p, p + 16 * px};
  }
  std::size_t pitch, px;
  std::vector<u8> bytes;
};

i32 Format(CDCTOutputFormatter& f, const i16* blocks, u32 count, Raster& r, u32 fieldMode, u8 sideBySide) {
  MacroblockFormatParams params;
  params.fieldMode = fieldMode;
  params.sideBySide = sideBySide;
  return f.FormatMacroblocks(blocks, r.bytes.data(), 0, count, &params);
}

TEST(RGBMacroblockSideBySide, FieldCodedRowsFoldInTheSSE2WalksOnly) {
  for (const Writer& w : kWriters) {
    auto f = Make(w);
    ASSERT_TRUE(f);
    const std::vector<i16> b = Blocks(w, 1, 11);
    Raster ref(w), out(w);
    ASSERT_EQ(Format(*f, b.data(), 1, ref, 0, 0), FORMATTER_SUCCESSFUL) << w.name;
    ASSERT_EQ(Format(*f, b.data(), 1, out, 1, 1), FORMATTER_SUCCESSFUL) << w.name;
    // Block row k of a half (upper: ref line k, lower: ref line 8 + k) goes
    // to the half's field line: even lines for the upper half, odd ones for
    // the lower half.
    std::vector<u8> seen(out.bytes.size(), 0);
    for (u32 half = 0; half < 2; ++half)
      for (u32 k = 0; k < 8; ++k) {
        const u32 fold = w.plain || w.unfolded ? 0 : k / 4;
        const u32 line = 2 * (k - 4 * fold) + half, x = 16 * fold;
        EXPECT_EQ(out.Run(x, line), ref.Run(0, 8 * half + k)) << w.name << " half " << half << " row " << k;
        std::memset(seen.data() + line * out.pitch + x * out.px, 1, 16 * out.px);
      }
    std::size_t stray = 0;
    for (std::size_t i = 0; i < out.bytes.size(); ++i) stray += !seen[i] && out.bytes[i] != kFill;
    EXPECT_EQ(stray, 0u) << w.name << ": bytes written outside the macroblock's rows";
  }
}

TEST(RGBMacroblockSideBySide, OverlapOfARunKeepsEachWalksLastRows) {
  for (const Writer& w : kWriters) {
    auto f = Make(w);
    ASSERT_TRUE(f);
    const std::vector<i16> b = Blocks(w, 2, 12);
    const std::size_t per = b.size() / 2;
    Raster ref0(w), ref1(w), out(w);
    ASSERT_EQ(Format(*f, b.data(), 1, ref0, 0, 0), FORMATTER_SUCCESSFUL) << w.name;
    ASSERT_EQ(Format(*f, b.data() + per, 1, ref1, 0, 0), FORMATTER_SUCCESSFUL) << w.name;
    ASSERT_EQ(Format(*f, b.data(), 2, out, 0, 1), FORMATTER_SUCCESSFUL) << w.name;
    // Upper rows of macroblock m at 16 m, its lower rows beside them at
    // 16 (m + 1), on the same lines.
    for (u32 k = 0; k < 8; ++k) {
      EXPECT_EQ(out.Run(0, k), ref0.Run(0, k)) << w.name << " row " << k;
      const std::vector<u8> overlap = w.plain ? ref1.Run(0, k) : ref0.Run(0, 8 + k);
      EXPECT_EQ(out.Run(16, k), overlap) << w.name << " row " << k;
      EXPECT_EQ(out.Run(32, k), ref1.Run(0, 8 + k)) << w.name << " row " << k;
    }
    std::size_t stray = 0;
    for (std::size_t i = 8 * out.pitch; i < out.bytes.size(); ++i) stray += out.bytes[i] != kFill;
    EXPECT_EQ(stray, 0u) << w.name << ": bytes written below the run's lines";
  }
}

}  // namespace
