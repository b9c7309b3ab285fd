// The RGB_USHORT_2_14 and RGB_USHORT_10_6 macroblock readers, plain and
// SSE2, bit for bit against models of their own arithmetic: both matrices,
// 8 and 10 bits, co-sited and filtered chroma, wide and narrow limits, the
// level shift on and off, over many random rasters (the two readers' filters
// part by more than one step only rarely, so a loose bound between them
// hides faults that an exact model shows).
#include <array>

#include "RgbInputBlockModel.h"
#include "RgbInputTestSupport.h"

namespace {

using namespace rgbtest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

constexpr u32 kMacroblocks = 4, kWidth = 16 * kMacroblocks, kRows = 16;

TEST(RgbInputModels, FourWordReadersMatchTheirArithmetic) {
  struct Limits {
    u16 lumaMin, lumaMax, chromaMin, chromaMax;
  };
  int calls = 0;
  for (u32 seed = 1; seed <= 12; ++seed)
    for (u32 ct : {k2_14, k10_6})
      for (bool plain : {true, false})
        for (u8 depth : {u8(8), u8(10)})
          for (u32 mode : {0u, 1u, 2u}) {
            if (plain && mode == 2) continue;  // the plain readers write no chroma then
            testsupport::Rng rng(1000 * seed + 10 * ct + depth + mode + (plain ? 500 : 0));
            const u16 top = static_cast<u16>((1 << depth) - 1), q = static_cast<u16>(depth == 10 ? 4 : 1);
            const Limits limits =
                seed % 2 ? Limits{0, top, 0, top} : Limits{u16(20 * q), u16(230 * q), u16(30 * q), u16(220 * q)};
            FormatterInfo_t info = BaseInfo(kWidth, kRows, depth);
            info.rgbInputMode = mode;
            info.rgbMatrix601 = seed % 3 != 0;
            info.lumaMin = limits.lumaMin, info.lumaMax = limits.lumaMax;
            info.chromaMin = limits.chromaMin, info.chromaMax = limits.chromaMax;
            auto f = Configured(ct, plain, info);
            const bool noShift = ct == k2_14 && seed % 4 == 0;
            const rgbinmodel::Setup s{ct == k2_14,     info.rgbMatrix601 != 0, depth,          mode != 0,
                                      noShift,         limits.lumaMin,         limits.lumaMax, limits.chromaMin,
                                      limits.chromaMax};
            // 2.14 words reach past black and white; smooth or wild rows.
            const i32 lo = ct == k2_14 ? -1500 : 0, hi = ct == k2_14 ? 18000 : 65535;
            RgbRaster ras(ct, kWidth, kRows);
            std::vector<rgbinmodel::Pixel> px(kWidth * kRows);
            for (u32 y = 0; y < kRows; ++y) {
              const i32 base = static_cast<i32>(rng.Uniform(lo, hi)), spread = y % 2 ? (hi - lo) : 800;
              auto draw = [&] {
                return static_cast<i32>(std::clamp<i64>(base + rng.Uniform(-spread, spread), lo, hi));
              };
              for (u32 x = 0; x < kWidth; ++x) {
                rgbinmodel::Pixel& p = px[y * kWidth + x];
                p = {draw(), draw(), draw()};
                ras.Set(x, y, static_cast<u16>(p.r), static_cast<u16>(p.g), static_cast<u16>(p.b));
              }
            }
            GuardedBuffer<i16> blocks(512 * kMacroblocks);
            ASSERT_EQ(f->ReadMacroblocks(ras.data(), blocks.data(), 0, kMacroblocks, Params().NoShift(noShift).w),
                      FORMATTER_SUCCESSFUL);
            ASSERT_TRUE(GuardsIntact(blocks));
            ++calls;
            for (u32 m = 0; m < kMacroblocks; ++m)
              for (u32 k = 0; k < kRows; ++k) {
                const rgbinmodel::Segment want = plain ? rgbinmodel::Plain(s, &px[k * kWidth + 16 * m])
                                                       : rgbinmodel::Vector(s, &px[k * kWidth + 16 * m]);
                const i16* mb = blocks.data() + 512 * m;
                const u32 row = 8 * (k % 8), lower = k < 8 ? 0 : 1;
                std::array<i16, 16> y;
                std::array<i16, 8> cb, cr;
                for (u32 i = 0; i < 8; ++i) {
                  y[i] = mb[64 * (0 + 2 * lower) + row + i];
                  y[8 + i] = mb[64 * (1 + 2 * lower) + row + i];
                  cb[i] = mb[64 * (4 + lower) + row + i];
                  cr[i] = mb[64 * (6 + lower) + row + i];
                }
                SCOPED_TRACE(testing::Message() << Label(ct, plain) << " seed " << seed << " depth " << +depth
                                                << " mode " << mode << " macroblock " << m << " row " << k);
                ASSERT_EQ(y, want.y);
                ASSERT_EQ(cb, want.cb);
                ASSERT_EQ(cr, want.cr);
              }
          }
  EXPECT_EQ(calls, 12 * 2 * 5 * 2);
}

}  // namespace
