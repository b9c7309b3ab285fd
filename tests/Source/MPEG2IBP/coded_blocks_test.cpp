// Adding only the coded blocks of a non-intra macroblock gives the bytes of
// adding all of them (uncoded blocks zero), for every pattern and layout,
// and touches nothing of pairs without a coded block; the AVX2 forms give
// the SSE2 forms' bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Rng.h"
#include "Source/MPEG2IBP/Reconstruct.h"
#include "platform/Cpu.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using testsupport::Rng;

namespace {

using AddCoded = decltype(&AddCodedBlocksToPredictionSSE2);

// The coded-blocks forms this processor runs.
std::vector<AddCoded> CodedForms() {
  std::vector<AddCoded> forms{&AddCodedBlocksToPredictionSSE2};
  if (platform::HasAVX2()) forms.push_back(&AddCodedBlocksToPredictionAVX2);
  return forms;
}

struct Planes {
  GuardedBuffer<u8> luma, chroma;
  Planes(u32 w, u32 r, u32 cf) : luma(w * r), chroma(w * (cf == 2 ? r : r / 2)) {}
  FrameDescriptor_t Descriptor() { return {luma.data(), chroma.data()}; }
};

// One macroblock's place: the picture, two stores of the same random bytes
// and a position inside them.
struct Place {
  static constexpr u32 kWidth = 48, kRows = 64;
  PictureParameters_t p{};
  Planes a, b;
  u32 x, y;
  Place(Rng& rng, u32 cf, u32 structure) : a(kWidth, kRows, cf), b(kWidth, kRows, cf) {
    p.horizontal_size = kWidth;
    p.picture_structure = structure;
    p.chroma_format = cf;
    p.blocksPerMacroblock = cf == 2 ? 8 : 6;
    for (std::size_t k = 0; k < a.luma.size(); ++k) a.luma[k] = b.luma[k] = static_cast<u8>(rng.Next());
    for (std::size_t k = 0; k < a.chroma.size(); ++k) a.chroma[k] = b.chroma[k] = static_cast<u8>(rng.Next());
    x = 16 * static_cast<u32>(rng.Uniform(0, 2));
    y = 16 * static_cast<u32>(rng.Uniform(0, (structure == 3 ? kRows : kRows / 2) / 16 - 1));
  }
  // Both stores hold the same bytes, and b wrote nothing outside its own.
  void ExpectSame() {
    ASSERT_EQ(b.luma.ToVector(), a.luma.ToVector());
    ASSERT_EQ(b.chroma.ToVector(), a.chroma.ToVector());
    ASSERT_TRUE(GuardsIntact(b.luma));
    ASSERT_TRUE(GuardsIntact(b.chroma));
  }
};

TEST(CodedBlocks, EveryPatternMatchesAddingAllBlocks) {
  Rng rng(0xC0DEDu);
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
          Place at(rng, cf, structure);
          FrameDescriptor_t all = at.a.Descriptor(), coded = at.b.Descriptor();
          AddBlocksToPredictionSSE2(blocks, nullptr, &at.p, &all, at.x, at.y, dctType, 1);
          AddCodedBlocksToPredictionSSE2(blocks, &at.p, &coded, at.x, at.y, dctType, cbp);
          at.ExpectSame();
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
    for (AddCoded add : CodedForms()) {
      add(blocks, &p, &fd, 16, 16, 0, 1u << (n - 1));
      EXPECT_EQ(st.luma.ToVector(), luma) << cf;
      EXPECT_EQ(st.chroma.ToVector(), chroma) << cf;
    }
  }
}

// A block count of no 4:2:0 or 4:2:2 layout (none yet set, or 4:4:4's)
// adds every block of the 4:2:0 layout whatever the pattern says.
TEST(CodedBlocks, OtherBlockCountsAddEveryBlock) {
  Rng rng(0x0DDu);
  for (u32 n : {0u, 12u})
    for (u32 structure : {1u, 2u, 3u})
      for (AddCoded add : CodedForms()) {
        alignas(32) i16 blocks[8 * 64];
        for (auto& v : blocks) v = static_cast<i16>(rng.Uniform(-300, 300));
        Place at(rng, 1, structure);
        at.p.blocksPerMacroblock = n;
        FrameDescriptor_t all = at.a.Descriptor(), coded = at.b.Descriptor();
        AddBlocksToPredictionSSE2(blocks, nullptr, &at.p, &all, at.x, at.y, 0, 1);
        add(blocks, &at.p, &coded, at.x, at.y, 0, static_cast<u32>(rng.Uniform(0, 63)));
        SCOPED_TRACE("n " + std::to_string(n) + " structure " + std::to_string(structure));
        at.ExpectSame();
      }
}

// Both AVX2 forms against the SSE2 ones in every layout and mode, with
// values that saturate either way and every coded-block pattern.
TEST(CodedBlocks, Avx2FormsGiveTheSse2Bytes) {
  if (!platform::HasAVX2()) GTEST_SKIP() << "no AVX2";
  Rng rng(0xA7D2u);
  for (u32 cf : {1u, 2u})
    for (u32 structure : {1u, 2u, 3u})
      for (u32 dctType : {0u, 1u}) {
        if (structure != 3 && dctType) continue;
        const u32 n = cf == 2 ? 8 : 6;
        for (u32 round = 0; round < (1u << n) + 8; ++round) {
          const u32 cbp = round < (1u << n) ? round : static_cast<u32>(rng.Uniform(0, (1 << n) - 1));
          const u32 mode = round < (1u << n) ? 1 : round % 3;  // 2: nothing written
          SCOPED_TRACE("cf " + std::to_string(cf) + " structure " + std::to_string(structure) + " dct " +
                       std::to_string(dctType) + " cbp " + std::to_string(cbp) + " mode " + std::to_string(mode));
          alignas(32) i16 blocks[8 * 64] = {};
          const i32 range = mode == 0 ? 32767 : (round % 2 ? 300 : 32767);
          for (u32 b = 0; b < n; ++b)
            if (mode != 1 || ((cbp >> (n - 1 - b)) & 1))
              for (int k = 0; k < 64; ++k) blocks[64 * b + k] = static_cast<i16>(rng.Uniform(-range - 1, range));
          Place at(rng, cf, structure);
          FrameDescriptor_t sse2 = at.a.Descriptor(), avx2 = at.b.Descriptor();
          if (round < (1u << n)) {
            AddCodedBlocksToPredictionSSE2(blocks, &at.p, &sse2, at.x, at.y, dctType, cbp);
            AddCodedBlocksToPredictionAVX2(blocks, &at.p, &avx2, at.x, at.y, dctType, cbp);
          } else {
            AddBlocksToPredictionSSE2(blocks, nullptr, &at.p, &sse2, at.x, at.y, dctType, mode);
            AddBlocksToPredictionAVX2(blocks, nullptr, &at.p, &avx2, at.x, at.y, dctType, mode);
          }
          at.ExpectSame();
        }
      }
}

}  // namespace
