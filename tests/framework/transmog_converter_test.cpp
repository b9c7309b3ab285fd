/*
 * Exact-value checks for ComponentTypeConverter and PackV210FromUYVY8 on small hand-made pictures.
 * The Convert helper sets up a fresh converter, runs it into a guarded target prefilled with 0xEE
 * and hands back result code, bytes and guard state as an Outcome. Refused conversions are
 * recognised by that fill still being there afterwards. The byte and word helpers exist because
 * pictures travel as bytes while the 16-bit formats are easier to state as words. The last checks
 * drive a converter directly, since the state it keeps between calls is what they look at.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/ComponentTypeConverter.h"
#include "tests/support/GuardedBuffer.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

[[maybe_unused]] std::vector<u16> AsWords(const GuardedBuffer<u8>& b) {
  std::vector<u16> w(b.bytes() / 2);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<u16>(b[2 * i] | (b[2 * i + 1] << 8));
  return w;
}

// Keeps the low 16 bits of each value, low byte first, so signed 2.14 samples can be written as
// plain numbers: -8192 is 0xE000 and becomes 00 E0.
std::vector<u8> FromWords(std::initializer_list<i32> words) {
  std::vector<u8> b;
  for (i32 v : words) b.push_back(static_cast<u8>(v & 255)), b.push_back(static_cast<u8>((v >> 8) & 255));
  return b;
}

struct Outcome {
  RVResult result;
  std::vector<u8> out;
  bool intact;
};

// A size mismatch is provoked through src or targetBytes, because both lengths reach the converter
// exactly as given. The guards are read after the conversion, so intact also covers refused calls.
Outcome Convert(u32 from, u32 to, u32 space, u32 order, u32 fieldOrder, u32 width, const std::vector<u8>& src,
                size_t targetBytes, bool toRGB = false) {
  ComponentTypeConverter c;
  c.SetFormats(from, to, space, order, fieldOrder, width);
  GuardedBuffer<u8> dst(targetBytes);
  dst.FillBytes(0xEE);
  Outcome r;
  r.result = c.Convert(src.data(), static_cast<u32>(src.size()), dst.data(), static_cast<u32>(targetBytes), toRGB);
  r.out = dst.ToVector();
  r.intact = dst.Intact();
  return r;
}

std::vector<u16> Words(const std::vector<u8>& b) {
  std::vector<u16> w(b.size() / 2);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<u16>(b[2 * i] | (b[2 * i + 1] << 8));
  return w;
}

TEST(TransmogConverter, WorkedValues) {
  // 8-bit to 2.14, Y'CbCr order 1: luma 16/235 -> 0/16384, chroma 128/240 -> 0/8192.
  Outcome r = Convert(1, 8, 4, 1, 1, 2, {16, 128, 235, 240}, 8);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(Words(r.out), (std::vector<u16>{0, 0, 16384, 8192}));
  // Chroma from 225 up overflows 32-bit products; 255 is the far end.
  r = Convert(1, 8, 4, 2, 1, 2, {225, 14, 55, 16, 255, 235, 240, 16}, 16);
  // Results round to nearest. Chroma 225 is (225 - 128) * 8192 / 112 = 7094.9, so 7095; luma 14
  // lies below black and stays negative: (14 - 16) * 16384 / 219 = -149.6, so -150.
  EXPECT_EQ(Words(r.out),
            (std::vector<u16>{7095, static_cast<u16>(-150), static_cast<u16>(-5339), 0, 9289, 16384, 8192, 0}));
  // RGB order 8: word i = byte i * 64, alpha (word 3) 2.14 one.
  r = Convert(1, 8, 2, 8, 1, 1, {255, 1, 2, 3}, 8);
  EXPECT_EQ(Words(r.out), (std::vector<u16>{16320, 64, 128, 16384}));
  // 1 to 16, RGB order 4: v * 257, the A word 0xFFFF.
  r = Convert(1, 16, 2, 4, 1, 1, {10, 20, 30, 40}, 8);
  EXPECT_EQ(Words(r.out), (std::vector<u16>{0xFFFF, 20 * 257, 30 * 257, 40 * 257}));
  // 1 to 4: v * 256.
  r = Convert(1, 4, 4, 2, 1, 2, {1, 2, 255, 0}, 8);
  EXPECT_EQ(Words(r.out), (std::vector<u16>{256, 512, 65280, 0}));
  // 2.14 to 8-bit, Y'CbCr order 2.
  r = Convert(8, 1, 4, 2, 1, 2, FromWords({0, 0, 0, 16384}), 4);
  // Going down is not the exact inverse of going up: luma 16 becomes 0 above, but 0 comes back as
  // 15, and chroma 0 as 127.
  EXPECT_EQ(r.out, (std::vector<u8>{127, 15, 127, 234}));
  r = Convert(8, 1, 8, 1, 1, 2, FromWords({16384, 8192, 0, -8192}), 4);
  EXPECT_EQ(r.out, (std::vector<u8>{234, 239, 15, 15}));
  r = Convert(8, 1, 2, 4, 1, 1, FromWords({16384, 0, 8192, -100}), 4);
  // RGB uses the full byte range: 8192 is half of one, 127.5, cut to 127, and the negative sample
  // clamps to 0.
  EXPECT_EQ(r.out, (std::vector<u8>{255, 0, 127, 0}));
  // 16 and 4 to 8-bit: the high byte.
  r = Convert(16, 1, 4, 2, 1, 2, FromWords({0x1234, 0xFF01, 0x0080, 0x7F00}), 4);
  // 0x0080 gives 0x00, so the low byte is dropped without rounding.
  EXPECT_EQ(r.out, (std::vector<u8>{0x12, 0xFF, 0x00, 0x7F}));
  EXPECT_TRUE(r.intact);
}

TEST(TransmogConverter, TenBitPlanesToEightBit) {
  // Each source byte holds its own offset, so the expected values below are the offsets that were
  // read.
  std::vector<u8> src(125);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<u8>(i);
  Outcome r = Convert(64, 1, 4, 2, 4, 2, src, 100);
  ASSERT_EQ(r.result, 0u);
  // Field order 4 splits the picture into halves of 50 samples, each behind 12 skipped bytes:
  // offsets 12 to 61, then 62 + 12 = 74 onwards. Order 16 takes it as one block, with 25 bytes
  // skipped once.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.out[i], 12 + i);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.out[50 + i], 74 + i);
  r = Convert(64, 1, 4, 2, 16, 2, src, 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(r.out[i], 25 + i);
  src.pop_back();
  r = Convert(64, 1, 4, 2, 16, 2, src, 100);
  EXPECT_EQ(r.result, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH);
  EXPECT_EQ(r.out, std::vector<u8>(100, 0xEE));
  // Restores the valid length, so the field order is the one thing wrong in the next call.
  src.push_back(0);
  EXPECT_EQ(Convert(64, 1, 4, 2, 2048, 2, src, 100).result, RVCODEC_ERROR_INVALID_FIELD_ORDER);
}

TEST(TransmogConverter, V210RoundTripAndLayout) {
  // Six pixels make a 16-byte group. 720, 360 and 180 divide evenly; 14 and 16 leave a last group
  // of 2 and 4 pixels.
  for (u32 width : {720u, 360u, 180u, 14u, 16u}) {
    const u32 lines = 3;
    std::vector<u8> src(2ull * width * lines);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<u8>(i * 7 + 3);
    // Lines are padded to 128 bytes per started 48 pixels: 360 gives 407 / 48 = 8, so 1024 bytes,
    // of which 60 groups fill 960.
    const size_t lineBytes = (width + 47) / 48 * 128;
    Outcome packed = Convert(1, 1024, 4, 2, 1, width, src, lineBytes * lines);
    ASSERT_EQ(packed.result, 0u) << width;
    EXPECT_TRUE(packed.intact);
    if (width == 360) {
      // 1024 bytes a line; the last 64 after 60 groups are not written.
      for (size_t i = 960; i < 1024; ++i) EXPECT_EQ(packed.out[i], 0xEE);
    }
    const u32* w = reinterpret_cast<const u32*>(packed.out.data());
    // Each byte becomes a 10-bit sample times 4, three to a word at bits 0, 10 and 20. The two
    // added low bits are zero, which is why the round trip is exact.
    EXPECT_EQ(w[0], src[0] * 4u | src[1] << 12 | static_cast<u32>(src[2]) << 22) << width;
    Outcome back = Convert(1024, 1, 4, 2, 1, width, packed.out, src.size());
    ASSERT_EQ(back.result, 0u);
    EXPECT_EQ(back.out, src) << width;
  }
  EXPECT_EQ(Convert(1, 1024, 4, 1, 1, 720, std::vector<u8>(1440), 1920).result, RVCODEC_ERROR_INVALID_COMPONENT_ORDER);
  EXPECT_EQ(Convert(1024, 1, 4, 1, 1, 720, std::vector<u8>(1920), 1440).result, RVCODEC_ERROR_INVALID_COMPONENT_ORDER);
  // Pack results by the size of the last group.
  u8 px[24] = {};
  u32 out[16] = {};
  EXPECT_EQ(PackV210FromUYVY8(px, out, 0, 6), 0u);
  EXPECT_EQ(PackV210FromUYVY8(px, out, 0, 8), 10u);
  EXPECT_EQ(PackV210FromUYVY8(px, out, 0, 10), 20u);
  EXPECT_EQ(PackV210FromUYVY8(px, out, 0, 0), 0u);
}

TEST(TransmogConverter, YCbCrToRGB) {
  // Cb Y0 Cr Y1: (128, 16, 128, 235) and (128, 235, 240, 100).
  const std::vector<u8> src = {128, 16, 128, 235, 128, 235, 240, 100};
  Outcome r = Convert(1, 1, 2, 4, 1, 4, src, 16, true);
  ASSERT_EQ(r.result, 0u);
  // Neutral chroma leaves 16 and 235 as they are, so RGB is not stretched to 0..255. Pixels 3 and
  // 4 share Cr 240: red clamps to 255 at luma 235 and reaches 254 at luma 100.
  EXPECT_EQ(r.out, (std::vector<u8>{255, 16, 16, 16, 255, 235, 235, 235, 255, 255, 157, 235, 255, 254, 22, 100}));
  r = Convert(1, 1, 2, 8, 1, 4, src, 16, true);
  EXPECT_EQ(std::vector<u8>(r.out.begin(), r.out.begin() + 4), (std::vector<u8>{16, 16, 16, 255}));
  r = Convert(1, 16, 2, 4, 1, 4, src, 32, true);
  std::vector<u16> w = Words(r.out);
  EXPECT_EQ(std::vector<u16>(w.begin(), w.begin() + 8),
            (std::vector<u16>{0xFFFF, 16 * 257, 16 * 257, 16 * 257, 0xFFFF, 235 * 257, 235 * 257, 235 * 257}));
  r = Convert(1, 8, 2, 8, 1, 4, src, 32, true);
  w = Words(r.out);
  EXPECT_EQ(std::vector<u16>(w.begin(), w.begin() + 4), (std::vector<u16>{16 * 64, 16 * 64, 16 * 64, 16384}));
  EXPECT_EQ(Convert(1, 32, 2, 4, 1, 4, src, 32, true).result, RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(Convert(1, 1, 2, 4, 1, 4, src, 15, true).result, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH);
  EXPECT_EQ(Convert(1, 1, 2, 2, 1, 4, src, 16, true).result, RVCODEC_ERROR_INVALID_COMPONENT_ORDER);
}

TEST(TransmogConverter, RefusalsWriteNothing) {
  struct Case {
    u32 from, to, space, order, fieldOrder, width;
    size_t sourceBytes, targetBytes;
    RVResult result;
  } cases[] = {
      {1, 16, 2, 4, 1, 1, 8, 18, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},  // target one word larger
      {16, 1, 4, 2, 1, 2, 7, 4, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {4, 1, 4, 2, 1, 2, 7, 4, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {8, 1, 4, 2, 1, 2, 7, 4, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1, 4, 4, 2, 1, 2, 8, 15, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1, 8, 4, 1, 1, 2, 8, 15, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1, 8, 2, 4, 1, 2, 8, 15, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1, 1024, 4, 2, 1, 720, 1440 * 2, 1920 * 2 - 1, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1024, 1, 4, 2, 1, 720, 1919, 1440, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1, 1024, 4, 2, 1, 0, 16, 128, RVCODEC_ERROR_BUFFER_SIZE_MISMATCH},
      {1, 8, 4, 3, 1, 2, 8, 16, RVCODEC_ERROR_INVALID_COMPONENT_ORDER},
      {1, 8, 16, 1, 1, 2, 8, 16, RVCODEC_ERROR_INVALID_COLOR_SPACE},
      {2, 1, 4, 2, 1, 2, 8, 8, RVCODEC_ERROR_NOT_SUPPORTED},
      {4, 16, 4, 2, 1, 2, 8, 16, RVCODEC_ERROR_NOT_SUPPORTED},
      {1, 32, 4, 2, 1, 2, 8, 16, RVCODEC_ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    // The source byte 100 differs from the 0xEE fill, so a partly done conversion would show in
    // the target.
    const Outcome r = Convert(c.from, c.to, c.space, c.order, c.fieldOrder, c.width,
                              std::vector<u8>(c.sourceBytes, 100), c.targetBytes);
    EXPECT_EQ(r.result, c.result) << c.from << "->" << c.to;
    EXPECT_EQ(r.out, std::vector<u8>(c.targetBytes, 0xEE)) << c.from << "->" << c.to;
  }
  EXPECT_EQ(Convert(1, 1, 4, 2, 1, 2, {1, 2}, 2).result, 0u);

  ComponentTypeConverter c;
  c.SetFormats(1, 16, 4, 2, 1, 2);
  u8 a[4] = {1, 2, 3, 4}, b[8];
  ASSERT_EQ(c.Convert(a, 4, b, 8, false), 0u);
  // Each call spoils one argument of the good call above.
  EXPECT_EQ(c.Convert(a, 0, b, 8, false), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(c.Convert(nullptr, 4, b, 8, false), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(c.Convert(a, 4, b, 0, false), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(c.source, a);  // the last good call's buffers stay
  EXPECT_EQ(c.sourceBytes, 4u);
  EXPECT_EQ(c.target, b);
}

}  // namespace
