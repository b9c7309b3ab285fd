// Motion-compensation primitives and macroblock reconstruction: worked
// values, a scalar model of the standard's half-sample prediction and
// averaging for every primitive, and SSE2 against plain in guarded buffers
// (random bytes, alignments, strides and row counts), bit-exact; the AVX2
// reconstruction against the same model where the processor has AVX2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Rng.h"
#include "Source/MPEG2IBP/MotionComp.h"
#include "Source/MPEG2IBP/Reconstruct.h"
#include "platform/Cpu.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using testsupport::Rng;

namespace {

// ISO/IEC 13818-2 7.6.4 and 7.6.7 written directly: the prediction of one
// sample from the four around it, then the average with the destination,
// each rounded up (integer division of a non-negative sum).
u8 ModelSample(const u8* src, i32 stride, int step, bool hx, bool hy, bool average, u8 before) {
  // Only the samples the case needs: the planes hold no more.
  const int a = src[0];
  int v;
  if (hx && hy)
    v = (a + src[step] + src[stride] + src[stride + step] + 2) / 4;
  else if (hx)
    v = (a + src[step] + 1) / 2;
  else if (hy)
    v = (a + src[stride] + 1) / 2;
  else
    v = a;
  if (average) v = (before + v + 1) / 2;
  return static_cast<u8>(v);
}

struct Index {
  bool chroma, average, hx, hy;
  explicit Index(int i) : chroma(i & 8), average(i & 4), hx(i & 2), hy(i & 1) {}
  std::string Name(int i) const {
    return std::string(chroma ? "chroma" : "luma") + (average ? " avg" : " put") + (hx ? " hx" : "") +
           (hy ? " hy" : "") + " [" + std::to_string(i) + "]";
  }
};

// The plane a primitive reads: exactly the rows and bytes it may touch, with
// guards either side, so a read past its margin is caught under ASan and a
// write shows in the guards.
struct Case {
  i32 rows, stride;
  std::size_t srcMisalign, dstMisalign;
};

std::size_t SourceBytes(const Case& c, const Index& ix) {
  const std::size_t width = 16 + (ix.hx ? (ix.chroma ? 2 : 1) : 0);
  return static_cast<std::size_t>(c.rows - 1 + (ix.hy ? 1 : 0)) * c.stride + width;
}
std::size_t DestinationBytes(const Case& c) { return static_cast<std::size_t>(c.rows - 1) * c.stride + 16; }

TEST(MotionCompPrimitives, WorkedValues) {
  // Half-both of 1, 2 over 3, 4 is 3; half-horizontal of 1, 2 is 2; averaging
  // 10 into 13 gives 12; average-half-both of 3 into 0 gives 2.
  u8 src[128] = {};
  src[0] = 1, src[1] = 2, src[32] = 3, src[33] = 4;
  for (const MotionCompPrimitive* set : {MotionCompPlainSet, MotionCompSSE2Set}) {
    u8 dst[64];
    std::memset(dst, 0, sizeof dst);
    set[3](src, dst, 2, 32);
    EXPECT_EQ(dst[0], 3);
    set[2](src, dst, 2, 32);
    EXPECT_EQ(dst[0], 2);
    std::memset(dst, 0, sizeof dst);
    set[7](src, dst, 2, 32);
    EXPECT_EQ(dst[0], 2);
    u8 ten[64];
    std::memset(ten, 10, sizeof ten);
    std::memset(dst, 13, sizeof dst);
    set[4](ten, dst, 2, 32);
    EXPECT_EQ(dst[0], 12);
  }
}

// The CbCr half-horizontal primitive averages Cb with the next Cb, two bytes
// on, never with the Cr beside it.
TEST(MotionCompPrimitives, ChromaNeighbourIsTwoBytesAway) {
  u8 src[4 * 32] = {};
  for (int i = 0; i < 18; ++i) src[i] = (i & 1) ? 200 : static_cast<u8>(10 * i);  // Cr 200, Cb rising
  for (const MotionCompPrimitive* set : {MotionCompPlainSet, MotionCompSSE2Set}) {
    u8 dst[2 * 32] = {};
    set[8 + 2](src, dst, 2, 32);
    for (int i = 0; i < 16; i += 2) EXPECT_EQ(dst[i], (10 * i + 10 * (i + 2) + 1) / 2) << i;
    for (int i = 1; i < 16; i += 2) EXPECT_EQ(dst[i], 200) << i;
  }
}

// Every primitive of both sets against the model, then SSE2 against plain
// byte for byte, on random data in tight guarded planes.
TEST(MotionCompPrimitives, BothSetsMatchTheModelAndEachOther) {
  Rng rng(0x3C0FFEEu);
  // Odd row counts too (one row, three rows): the SSE2 loops step two rows.
  std::vector<Case> cases = {{16, 16, 0, 0}, {16, 48, 1, 0}, {8, 64, 3, 0},    {4, 32, 15, 0}, {2, 17, 5, 0},
                             {1, 16, 0, 0},  {3, 32, 9, 0},  {16, 1920, 0, 0}, {8, 1440, 7, 0}};
  for (int i = 0; i < 24; ++i) {
    const i32 rows = 2 * static_cast<i32>(rng.Uniform(1, 8));
    cases.push_back({rows, 16 * static_cast<i32>(rng.Uniform(1, 8)) + static_cast<i32>(rng.Uniform(0, 1) * 18),
                     static_cast<std::size_t>(rng.Uniform(0, 15)), 0});
  }
  for (int index = 0; index < 16; ++index) {
    const Index ix(index);
    for (const Case& c : cases) {
      SCOPED_TRACE(ix.Name(index) + " rows " + std::to_string(c.rows) + " stride " + std::to_string(c.stride) +
                   " misalign " + std::to_string(c.srcMisalign));
      GuardedBuffer<u8> src(SourceBytes(c, ix), 16, c.srcMisalign);
      for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<u8>(rng.Next());
      // Edge values where the rounding matters most.
      if (rng.Uniform(0, 3) == 0)
        for (std::size_t k = 0; k < src.size(); ++k) src[k] = rng.Bit() ? 255 : static_cast<u8>(rng.Uniform(0, 1));
      const std::vector<u8> srcCopy = src.ToVector();
      const std::size_t dstBytes = DestinationBytes(c);
      GuardedBuffer<u8> plain(dstBytes), sse2(dstBytes);
      for (std::size_t k = 0; k < dstBytes; ++k) plain[k] = sse2[k] = static_cast<u8>(rng.Next());
      const std::vector<u8> before = plain.ToVector();

      MotionCompPlainSet[index](src.data(), plain.data(), c.rows, c.stride);
      MotionCompSSE2Set[index](src.data(), sse2.data(), c.rows, c.stride);
      ASSERT_TRUE(GuardsIntact(src));
      ASSERT_TRUE(GuardsIntact(plain));
      ASSERT_TRUE(GuardsIntact(sse2));
      ASSERT_EQ(src.ToVector(), srcCopy);

      const int step = ix.chroma ? 2 : 1;
      int bad = 0;
      for (std::size_t k = 0; k < dstBytes; ++k) {
        const std::size_t row = k / c.stride, col = k % c.stride;
        const u8 expect = col < 16 ? ModelSample(src.data() + row * c.stride + col, c.stride, step, ix.hx, ix.hy,
                                                 ix.average, before[k])
                                   : before[k];  // between rows: untouched
        if (plain[k] != expect && bad++ < 4)
          ADD_FAILURE() << "plain byte " << k << ": " << +plain[k] << " vs " << +expect;
        if (sse2[k] != plain[k] && bad++ < 4)
          ADD_FAILURE() << "sse2 byte " << k << ": " << +sse2[k] << " vs " << +plain[k];
      }
    }
  }
}

// Destinations at 16-byte boundaries (as the frame stores give them) and
// unaligned ones give the same bytes; a row count below 1 writes nothing.
TEST(MotionCompPrimitives, AlignmentAndEmptyCalls) {
  Rng rng(77);
  for (int index = 0; index < 16; ++index) {
    const Case c{8, 48, 0, 0};
    GuardedBuffer<u8> src(SourceBytes(c, Index(index)) + 64);
    for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<u8>(rng.Next());
    GuardedBuffer<u8> aligned(DestinationBytes(c), 16, 0), odd(DestinationBytes(c), 16, 9);
    aligned.Fill(40);
    odd.Fill(40);
    MotionCompSSE2Set[index](src.data(), aligned.data(), c.rows, c.stride);
    MotionCompSSE2Set[index](src.data(), odd.data(), c.rows, c.stride);
    EXPECT_EQ(aligned.ToVector(), odd.ToVector()) << index;
    for (const MotionCompPrimitive* set : {MotionCompPlainSet, MotionCompSSE2Set}) {
      GuardedBuffer<u8> none(16);
      none.Fill(40);
      set[index](src.data(), none.data(), 0, 48);
      set[index](src.data(), none.data(), -2, 48);
      EXPECT_EQ(none.ToVector(), std::vector<u8>(16, 40)) << index;
      EXPECT_TRUE(GuardsIntact(none));
    }
  }
}

// The generic forms: any width and height, separate strides, against the
// model; the SSE2 twins give the same bytes, the table primitives equal them
// at width 16.
TEST(MotionCompPrimitives, GenericFormsMatchTheModel) {
  using Generic = void (*)(const u8*, u8*, i32, i32, i32, i32, i32, i32, i32);
  const Generic plainSet[2] = {MotionCompLumaGeneric, MotionCompChromaGeneric};
  const Generic sse2Set[2] = {MotionCompLumaGenericSSE2, MotionCompChromaGenericSSE2};
  Rng rng(0x6E7E61Cu);
  for (int trial = 0; trial < 300; ++trial) {
    const int chroma = static_cast<int>(rng.Uniform(0, 1));
    const i32 hx = static_cast<i32>(rng.Uniform(0, 1)), hy = static_cast<i32>(rng.Uniform(0, 1));
    const i32 avg = static_cast<i32>(rng.Uniform(0, 1));
    const i32 width = trial < 16 ? 16 : static_cast<i32>(rng.Uniform(1, 48));
    const i32 height = static_cast<i32>(rng.Uniform(1, 9));
    const i32 step = chroma ? 2 : 1;
    const i32 srcStride = width + hx * step + static_cast<i32>(rng.Uniform(0, 20));
    const i32 dstStride = trial < 16 ? srcStride : width + static_cast<i32>(rng.Uniform(0, 20));
    SCOPED_TRACE("trial " + std::to_string(trial) + " width " + std::to_string(width) + " height " +
                 std::to_string(height));
    GuardedBuffer<u8> src(static_cast<std::size_t>(height - 1 + hy) * srcStride + width + hx * step, 16,
                          static_cast<std::size_t>(rng.Uniform(0, 15)));
    for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<u8>(rng.Next());
    const std::size_t dstBytes = static_cast<std::size_t>(height - 1) * dstStride + width;
    GuardedBuffer<u8> plain(dstBytes), sse2(dstBytes), table(dstBytes);
    for (std::size_t k = 0; k < dstBytes; ++k) plain[k] = sse2[k] = table[k] = static_cast<u8>(rng.Next());
    const std::vector<u8> before = plain.ToVector();
    plainSet[chroma](src.data(), plain.data(), width, height, hx, hy, srcStride, dstStride, avg);
    sse2Set[chroma](src.data(), sse2.data(), width, height, hx, hy, srcStride, dstStride, avg);
    ASSERT_TRUE(GuardsIntact(src));
    ASSERT_TRUE(GuardsIntact(plain));
    ASSERT_TRUE(GuardsIntact(sse2));
    for (std::size_t k = 0; k < dstBytes; ++k) {
      const std::size_t row = k / dstStride, col = k % dstStride;
      const u8 expect = static_cast<i32>(col) < width
                            ? ModelSample(src.data() + row * srcStride + col, srcStride, step, hx, hy, avg, before[k])
                            : before[k];
      ASSERT_EQ(plain[k], expect) << k;
    }
    ASSERT_EQ(sse2.ToVector(), plain.ToVector());
    if (width == 16 && srcStride == dstStride && (height % 2) == 0) {
      const int index = 8 * chroma + 4 * avg + 2 * hx + hy;
      MotionCompSSE2Set[index](src.data(), table.data(), height, srcStride);
      EXPECT_EQ(table.ToVector(), plain.ToVector()) << index;
    }
  }
}

TEST(MotionCompPrimitives, TableFollowsTheSimdFlag) {
  MotionCompFunctions plain{}, sse2{};
  SetMotionCompFunctions(plain, 0);
  SetMotionCompFunctions(sse2, 1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(plain.primitive[i], MotionCompPlainSet[i]);
    EXPECT_EQ(sse2.primitive[i], MotionCompSSE2Set[i]);
  }
  EXPECT_EQ(plain.addBlocks, &AddBlocksToPrediction);
  EXPECT_EQ(sse2.addBlocks, &AddBlocksToPredictionSSE2);
  EXPECT_EQ(plain.addCodedBlocks, nullptr);
  EXPECT_EQ(sse2.addCodedBlocks,
            platform::HasAVX2() ? &AddCodedBlocksToPredictionAVX2 : &AddCodedBlocksToPredictionSSE2);
}

// ---------------------------------------------------------------------------
// Reconstruction.

struct Store {
  u32 width, rows;  // luma rows; 4:2:2 chroma has as many, 4:2:0 half
  u32 chromaFormat;
  GuardedBuffer<u8> luma, chroma;
  Store(u32 w, u32 r, u32 cf) : width(w), rows(r), chromaFormat(cf), luma(w * r), chroma(w * (cf == 1 ? r / 2 : r)) {}
  FrameDescriptor_t Descriptor() { return {luma.data(), chroma.data()}; }
};

PictureParameters_t Params(u32 width, u32 structure, u32 chromaFormat) {
  PictureParameters_t p{};
  p.horizontal_size = width;
  p.picture_structure = structure;
  p.chroma_format = chromaFormat;
  return p;
}

// Model of the placement: the frame row and column of sample (row, col) of
// block b, and the plane it lands in.
struct Spot {
  bool chroma;
  u32 row, byte;
};
Spot ModelSpot(u32 b, u32 i, u32 j, u32 x, u32 y, u32 structure, u32 dctType, bool c422) {
  const bool field = structure != 3;
  const u32 parity = structure == 2 ? 1 : 0;
  if (b < 4) {
    const u32 upper = b < 2 ? 0 : 1;
    u32 line;  // line within the macroblock, in the picture being decoded
    if (!field && dctType)
      line = 2 * i + upper;  // fields of the macroblock
    else
      line = 8 * upper + i;
    const u32 row = field ? 2 * (y + line) + parity : y + line;
    return {false, row, x + 8 * (b & 1) + j};
  }
  const u32 cr = (b - 4) & 1, lower = (b - 4) >> 1;
  u32 cyTop = c422 ? y : y / 2;
  u32 line;
  if (c422 && !field && dctType)
    line = 2 * i + lower;
  else
    line = 8 * lower + i;
  const u32 row = field ? 2 * (cyTop + line) + parity : cyTop + line;
  return {true, row, x + 2 * j + cr};
}

u8 Clamp255(i32 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct Road {
  const char* name;
  decltype(&AddBlocksToPrediction) add;
};

// Every form this processor runs: plain, SSE2 and, where it has AVX2, AVX2.
std::vector<Road> Roads() {
  std::vector<Road> r{{"plain", &AddBlocksToPrediction}, {"SSE2", &AddBlocksToPredictionSSE2}};
  if (platform::HasAVX2()) r.push_back({"AVX2", &AddBlocksToPredictionAVX2});
  return r;
}

TEST(Reconstruction, WorkedValues) {
  // Intra store: 16320 gives 255, 100 gives 1, -64 gives 0. Add: 250 + 10
  // gives 255, 3 - 10 gives 0, -32768 gives 0.
  for (const auto& [name, add] : Roads()) {
    SCOPED_TRACE(name);
    Store st(16, 16, 1);
    PictureParameters_t p = Params(16, 3, 1);
    alignas(16) i16 blocks[6 * 64] = {};
    blocks[0] = 16320, blocks[1] = 100, blocks[2] = -64;
    FrameDescriptor_t fd = st.Descriptor();
    add(blocks, nullptr, &p, &fd, 0, 0, 0, 0);
    EXPECT_EQ(st.luma[0], 255);
    EXPECT_EQ(st.luma[1], 1);
    EXPECT_EQ(st.luma[2], 0);
    st.luma[0] = 250, st.luma[1] = 3, st.luma[2] = 77;
    blocks[0] = 10, blocks[1] = -10, blocks[2] = -32768;
    add(blocks, nullptr, &p, &fd, 0, 0, 0, 1);
    EXPECT_EQ(st.luma[0], 255);
    EXPECT_EQ(st.luma[1], 0);
    EXPECT_EQ(st.luma[2], 0);
    // Any other mode writes nothing.
    const std::vector<u8> keep = st.luma.ToVector();
    add(blocks, nullptr, &p, &fd, 0, 0, 0, 2);
    EXPECT_EQ(st.luma.ToVector(), keep);
    EXPECT_TRUE(GuardsIntact(st.luma));
    EXPECT_TRUE(GuardsIntact(st.chroma));
  }
}

// Every layout against the placement model, on every road, with
// random blocks and predictions, inside a store exactly one macroblock row
// (or field pair) larger than needed.
TEST(Reconstruction, LayoutsMatchTheModelOnEveryRoad) {
  Rng rng(0xB10C5u);
  struct Layout {
    const char* name;
    u32 structure, chromaFormat, dctType;
  };
  const Layout layouts[] = {
      {"frame 4:2:0 frame DCT", 3, 1, 0}, {"frame 4:2:0 field DCT", 3, 1, 1}, {"frame 4:2:2 frame DCT", 3, 2, 0},
      {"frame 4:2:2 field DCT", 3, 2, 1}, {"top field 4:2:0", 1, 1, 0},       {"bottom field 4:2:0", 2, 1, 0},
      {"top field 4:2:2", 1, 2, 0},       {"bottom field 4:2:2", 2, 2, 0},
  };
  const u32 width = 48, rows = 64;
  for (const Layout& l : layouts) {
    const bool c422 = l.chromaFormat == 2;
    const u32 nblocks = c422 ? 8 : 6;
    for (u32 mode = 0; mode < 2; ++mode) {
      for (int trial = 0; trial < 6; ++trial) {
        const u32 x = 16 * static_cast<u32>(rng.Uniform(0, 2));
        const u32 maxY = l.structure == 3 ? rows - 16 : rows / 2 - 16;
        const u32 y = 16 * static_cast<u32>(rng.Uniform(0, maxY / 16));
        SCOPED_TRACE(std::string(l.name) + " mode " + std::to_string(mode) + " x " + std::to_string(x) + " y " +
                     std::to_string(y));
        std::vector<i16> blocks(nblocks * 64);
        for (auto& v : blocks) v = static_cast<i16>(mode ? rng.Uniform(-300, 300) : rng.Uniform(-200, 17000));
        if (trial == 0) blocks[5] = -32768, blocks[6] = 32767;
        std::vector<u8> lumaBefore(width * rows), chromaBefore(width * (c422 ? rows : rows / 2));
        for (auto& b : lumaBefore) b = static_cast<u8>(rng.Next());
        for (auto& b : chromaBefore) b = static_cast<u8>(rng.Next());
        std::vector<u8> expectLuma = lumaBefore, expectChroma = chromaBefore;
        for (u32 b = 0; b < nblocks; ++b)
          for (u32 i = 0; i < 8; ++i)
            for (u32 j = 0; j < 8; ++j) {
              const Spot s = ModelSpot(b, i, j, x, y, l.structure, l.dctType, c422);
              u8& d = (s.chroma ? expectChroma : expectLuma)[s.row * width + s.byte];
              const i32 v = blocks[64 * b + 8 * i + j];
              d = mode ? Clamp255(d + v) : Clamp255(v >> 6);
            }
        PictureParameters_t p = Params(width, l.structure, l.chromaFormat);
        alignas(16) i16 aligned[12 * 64];
        std::memcpy(aligned, blocks.data(), blocks.size() * sizeof(i16));
        for (const auto& [name, add] : Roads()) {
          SCOPED_TRACE(name);
          Store st(width, rows, l.chromaFormat);
          st.luma.CopyFrom(lumaBefore.data());
          st.chroma.CopyFrom(chromaBefore.data());
          FrameDescriptor_t fd = st.Descriptor();
          add(aligned, nullptr, &p, &fd, x, y, l.dctType, mode);
          EXPECT_EQ(st.luma.ToVector(), expectLuma);
          EXPECT_EQ(st.chroma.ToVector(), expectChroma);
          EXPECT_TRUE(GuardsIntact(st.luma));
          EXPECT_TRUE(GuardsIntact(st.chroma));
        }
      }
    }
  }
}

// The last macroblock of a picture lands on the last bytes of both planes:
// nothing is written past them.
TEST(Reconstruction, LastMacroblockStaysInsideTheStore) {
  for (u32 cf : {1u, 2u})
    for (u32 structure : {1u, 2u, 3u})
      for (const auto& [name, add] : Roads()) {
        SCOPED_TRACE(name);
        Store st(32, 32, cf);
        PictureParameters_t p = Params(32, structure, cf);
        alignas(16) i16 blocks[8 * 64];
        for (auto& v : blocks) v = 64 * 200;
        FrameDescriptor_t fd = st.Descriptor();
        const u32 y = structure == 3 ? 16 : 0;
        add(blocks, nullptr, &p, &fd, 16, y, structure == 3 ? 1 : 0, 0);
        EXPECT_TRUE(GuardsIntact(st.luma)) << cf << " " << structure;
        EXPECT_TRUE(GuardsIntact(st.chroma)) << cf << " " << structure;
        EXPECT_EQ(st.luma[st.luma.size() - 1], structure == 1 ? testsupport::kCanary : 200);
      }
}

}  // namespace
