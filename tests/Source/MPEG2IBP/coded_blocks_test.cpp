// Adding only the coded blocks of a non-intra macroblock gives the bytes of
// adding all of them (uncoded blocks zero), for every pattern and layout,
// and touches nothing of pairs without a coded block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Rng.h"
#include "Source/MPEG2IBP/Reconstruct.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using testsupport::Rng;

namespace {

struct Planes {
  GuardedBuffer<u8> luma, chroma;
  Planes(u32 w, u32 r, u32 cf) : luma(w * r), chroma(w * (cf == 2 ? r : r / 2)) {}
  FrameDescriptor_t Descriptor() { return {luma.data(), chroma.data()}; }
};

TEST(CodedBlocks, EveryPatternMatchesAddingAllBlocks) {
  Rng rng(0xC0DEDu);
  const u32 width = 48, rows = 64;
  for (u32 cf : {1u, 2u})
    for (u32 structure : {1u, 2u, 3u})
      for (u32 dctType : {0u, 1u}) {
        if (structure != 3 && dctType) continue;
        const u32 n = cf == 2 ? 8 : 6;
        for (u32 cbp = 0; cbp < (1u << n); ++cbp) {
          SCOPED_TRACE("cf " + std::to_string(cf) + " structure " + std::to_string(structure) + " dct " +
                       std::to_string(dctType) + " cbp " + std::to_string(cbp));
          alignas(16) i16 blocks[8 * 64] = {};
          for (u32 b = 0; b < n; ++b)
            if ((cbp >> (n - 1 - b)) & 1)
              for (int k = 0; k < 64; ++k) blocks[64 * b + k] = static_cast<i16>(rng.Uniform(-300, 300));
          PictureParameters_t p{};
          p.horizontal_size = width;
          p.picture_structure = structure;
          p.chroma_format = cf;
          p.blocksPerMacroblock = n;
          Planes all(width, rows, cf), coded(width, rows, cf);
          for (std::size_t k = 0; k < all.luma.size(); ++k) all.luma[k] = coded.luma[k] = static_cast<u8>(rng.Next());
          for (std::size_t k = 0; k < all.chroma.size(); ++k)
            all.chroma[k] = coded.chroma[k] = static_cast<u8>(rng.Next());
          const u32 x = 16 * static_cast<u32>(rng.Uniform(0, 2));
          const u32 y = 16 * static_cast<u32>(rng.Uniform(0, (structure == 3 ? rows : rows / 2) / 16 - 1));
          FrameDescriptor_t fa = all.Descriptor(), fc = coded.Descriptor();
          AddBlocksToPredictionSSE2(blocks, nullptr, &p, &fa, x, y, dctType, 1);
          AddCodedBlocksToPredictionSSE2(blocks, &p, &fc, x, y, dctType, cbp);
          ASSERT_EQ(coded.luma.ToVector(), all.luma.ToVector());
          ASSERT_EQ(coded.chroma.ToVector(), all.chroma.ToVector());
          ASSERT_TRUE(GuardsIntact(coded.luma));
          ASSERT_TRUE(GuardsIntact(coded.chroma));
        }
      }
}

// Pairs without a coded block are not even read: garbage there stays out.
TEST(CodedBlocks, UncodedPairsAreNotRead) {
  const u32 width = 32, rows = 32;
  for (u32 cf : {1u, 2u}) {
    const u32 n = cf == 2 ? 8 : 6;
    alignas(16) i16 blocks[8 * 64];
    for (auto& v : blocks) v = 100;
    std::memset(blocks, 0, 2 * 64 * sizeof(i16));  // Y0 Y1: coded, all zero
    PictureParameters_t p{};
    p.horizontal_size = width;
    p.picture_structure = 3;
    p.chroma_format = cf;
    p.blocksPerMacroblock = n;
    Planes st(width, rows, cf);
    for (std::size_t k = 0; k < st.luma.size(); ++k) st.luma[k] = 7;
    for (std::size_t k = 0; k < st.chroma.size(); ++k) st.chroma[k] = 9;
    const std::vector<u8> luma = st.luma.ToVector(), chroma = st.chroma.ToVector();
    FrameDescriptor_t fd = st.Descriptor();
    AddCodedBlocksToPredictionSSE2(blocks, &p, &fd, 16, 16, 0, 1u << (n - 1));
    EXPECT_EQ(st.luma.ToVector(), luma) << cf;
    EXPECT_EQ(st.chroma.ToVector(), chroma) << cf;
  }
}

}  // namespace
