#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/LineResampler.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

struct BankCase {
  const char* name;
  const LineFilterBank* bank;
  i32 in, out;
};

const std::vector<BankCase>& Banks() {
  static const std::vector<BankCase> banks = {
      {"720 to 352", &FilterBank720To352, 720, 352}, {"352 to 720", &FilterBank352To720, 352, 720},
      {"352 to 360", &FilterBank352To360, 352, 360}, {"352 to 180", &FilterBank352To180, 352, 180},
      {"288 to 720", &FilterBank288To720, 288, 720}, {"288 to 360", &FilterBank288To360, 288, 360},
      {"288 to 180", &FilterBank288To180, 288, 180}, {"720 to 288", &FilterBank720To288, 720, 288},
      {"720 to 180", &FilterBank720To180, 720, 180},
  };
  return banks;
}

// An 8-bit Cb Y0 Cr Y1 line of width pixels with constant components.
std::vector<u8> Line8(i32 width, u8 cb, u8 y, u8 cr) {
  std::vector<u8> line(2 * static_cast<std::size_t>(width));
  for (i32 i = 0; i < width / 2; ++i) {
    line[4 * i] = cb, line[4 * i + 1] = y, line[4 * i + 2] = cr, line[4 * i + 3] = y;
  }
  return line;
}

std::vector<u8> Resample8(const std::vector<u8>& in, const BankCase& b, u8 orderFlag) {
  GuardedBuffer<u8> out(2 * static_cast<std::size_t>(b.out));
  out.FillBytes(0xEE);
  EXPECT_EQ(ResampleLine8(in.data(), out.data(), b.in, b.out, *b.bank, orderFlag), 0);
  EXPECT_TRUE(GuardsIntact(out)) << b.name;
  return out.ToVector();
}

TEST(LineResampler, ConstantLinesStayConstantAndLengthsAreExact) {
  for (const BankCase& b : Banks()) {
    EXPECT_EQ(b.in * b.bank->phases, b.out * b.bank->step) << b.name;
    for (u8 v : {u8{0}, u8{16}, u8{128}, u8{235}, u8{255}}) {
      const std::vector<u8> out = Resample8(Line8(b.in, v, static_cast<u8>(255 - v), 77), b, 1);
      for (i32 i = 0; i < b.out / 2; ++i) {
        ASSERT_EQ(out[4 * i], v) << b.name << " Cb of pair " << i;
        ASSERT_EQ(out[4 * i + 1], 255 - v) << b.name << " luma " << 2 * i;
        ASSERT_EQ(out[4 * i + 2], 77) << b.name << " Cr of pair " << i;
        ASSERT_EQ(out[4 * i + 3], 255 - v) << b.name << " luma " << 2 * i + 1;
      }
      // RGB lines: every colour byte kept, the fourth byte 255.
      for (u8 flag : {u8{0}, u8{1}}) {
        std::vector<u8> in(4 * static_cast<std::size_t>(b.in));
        for (i32 i = 0; i < b.in; ++i) {
          u8* p = &in[4 * i];
          p[0] = v, p[1] = 40, p[2] = static_cast<u8>(255 - v), p[3] = 9;
        }
        GuardedBuffer<u8> rgb(4 * static_cast<std::size_t>(b.out));
        ASSERT_EQ(ResampleLineRGB(in.data(), rgb.data(), b.in, b.out, *b.bank, flag), 0);
        EXPECT_TRUE(GuardsIntact(rgb)) << b.name;
        const int alpha = flag ? 0 : 3;
        for (i32 i = 0; i < b.out; ++i) {
          for (int k = 0; k < 4; ++k) {
            const int want = k == alpha ? 255 : in[k];
            ASSERT_EQ(rgb[4 * i + k], want) << b.name << " RGB pixel " << i << " byte " << k << " flag " << int(flag);
          }
        }
      }
    }
  }
}

// Output lumas that differ between a flat line and the same line with one
// luma changed.
std::vector<i32> LumasTouchedBy(i32 sample, const BankCase& b) {
  std::vector<u8> flat = Line8(b.in, 128, 100, 128);
  std::vector<u8> impulse = flat;
  impulse[2 * sample + 1] = 250;
  const std::vector<u8> a = Resample8(flat, b, 1), c = Resample8(impulse, b, 1);
  std::vector<i32> touched;
  for (i32 m = 0; m < b.out; ++m)
    if (a[2 * m + 1] != c[2 * m + 1]) touched.push_back(m);
  for (i32 i = 0; i < b.out / 2; ++i) {
    EXPECT_EQ(a[4 * i], c[4 * i]) << "chroma moved by a luma impulse";
    EXPECT_EQ(a[4 * i + 2], c[4 * i + 2]);
  }
  return touched;
}

TEST(LineResampler, AnImpulseSpreadsOnlyOverItsWindow) {
  const BankCase up = Banks()[1];  // 352 to 720
  struct Case {
    i32 sample, lo, hi;
  } cases[] = {{100, 199, 212}, {0, 0, 8}, {351, 713, 719}};
  for (const Case& c : cases) {
    const std::vector<i32> touched = LumasTouchedBy(c.sample, up);
    ASSERT_FALSE(touched.empty()) << c.sample;
    EXPECT_GE(touched.front(), c.lo) << c.sample;
    EXPECT_LE(touched.back(), c.hi) << c.sample;
  }
  // The first value appears twice at the left edge, luma and chroma.
  testsupport::Rng rng;
  const std::vector<u8> in = rng.Bytes(2 * 352);
  const std::vector<u8> out = Resample8(in, up, 1);
  EXPECT_EQ(out[1], out[3]);
  EXPECT_EQ(out[0], out[4]);
  EXPECT_EQ(out[2], out[6]);
}

TEST(LineResampler, ByteOrderOnlyMovesTheBytes) {
  testsupport::Rng rng(7);
  for (const BankCase& b : Banks()) {
    const std::vector<u8> cbycry = rng.Bytes(2 * static_cast<std::size_t>(b.in));
    std::vector<u8> ycbycr(cbycry.size());
    for (std::size_t i = 0; i < cbycry.size(); i += 4) {
      ycbycr[i] = cbycry[i + 1], ycbycr[i + 1] = cbycry[i], ycbycr[i + 2] = cbycry[i + 3],
      ycbycr[i + 3] = cbycry[i + 2];
    }
    const std::vector<u8> a = Resample8(cbycry, b, 1), c = Resample8(ycbycr, b, 0);
    for (std::size_t i = 0; i < a.size(); i += 4) {
      ASSERT_EQ(a[i], c[i + 1]) << b.name << " at " << i;
      ASSERT_EQ(a[i + 1], c[i]) << b.name;
      ASSERT_EQ(a[i + 2], c[i + 3]) << b.name;
      ASSERT_EQ(a[i + 3], c[i + 2]) << b.name;
    }
  }
}

TEST(LineResampler, RgbLeadingCopyWhenEnlarging) {
  std::vector<u8> in(4 * 720);
  for (i32 i = 0; i < 720; ++i) in[4 * i] = 7, in[4 * i + 1] = static_cast<u8>(i / 3), in[4 * i + 2] = 200,
                                in[4 * i + 3] = static_cast<u8>(i * 5);
  std::vector<u8> out(4 * 720);
  ResampleLineRGB(in.data(), out.data(), 352, 720, FilterBank352To720, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], in[1]);
  EXPECT_EQ(out[2], in[2]);
  EXPECT_EQ(out[3], in[3]);
  // Shrinking has no copy: the first pixel is filtered.
  ResampleLineRGB(in.data(), out.data(), 720, 352, FilterBank720To352, 1);
  EXPECT_NE(out[3], in[3]);
  // The one-line form leaves the fourth byte of every computed pixel 0 and
  // keeps the copied pixel's.
  std::vector<u8> one(4 * 720);
  ResampleOneLineRGB(FilterBank352To720.phases, FilterBank352To720.step, 352, in.data(), one.data(),
                     FilterBank352To720.table, 2048, 1);
  EXPECT_EQ(one[0], in[0]);
  for (i32 i = 1; i < 720; ++i) ASSERT_EQ(one[4 * i], 0) << i;
  // And the colour bytes agree with the line form.
  ResampleLineRGB(in.data(), out.data(), 352, 720, FilterBank352To720, 1);
  for (i32 i = 0; i < 720; ++i)
    for (int k = 1; k < 4; ++k) ASSERT_EQ(one[4 * i + k], out[4 * i + k]) << i;
  std::vector<u8> one8(2 * 720), line8(2 * 720);
  const std::vector<u8> yuv = testsupport::Rng(3).Bytes(2 * 352);
  ResampleOneLine8(FilterBank352To720.phases, FilterBank352To720.step, 352, yuv.data(), one8.data(),
                   FilterBank352To720.table, 2048, 1);
  ResampleLine8(yuv.data(), line8.data(), 352, 720, FilterBank352To720, 1);
  EXPECT_EQ(one8, line8);
}

}  // namespace
