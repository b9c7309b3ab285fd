/*
 * Checks the line resampler's nine filter banks, from simple properties up to an exact comparison
 * with a second implementation. Lines go through ResampleLine8 or ResampleLineRGB, mostly into
 * guarded buffers, and the results are tested for flat lines staying flat, an impulse staying
 * inside its window and byte order changing nothing but positions. The model classes rebuild the
 * same output from sample windows and a phase accumulator. They read their coefficients from the
 * banks under test, so the listed rows are what pins the coefficients themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/LineResampler.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

// The bank pointer refers to a table that is not owned here. Widths are in pixels, so an 8-bit
// line takes twice and an RGB line four times as many bytes.
struct BankCase {
  const char* name;
  const LineFilterBank* bank;
  i32 in, out;
};

const std::vector<BankCase>& Banks() {
  // The order matters to the impulse test, which picks 352 to 720 by its index 1; a new bank
  // belongs at the end.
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
  // The width has to be even: each group of four bytes covers two pixels, and an odd width would
  // leave the last two bytes 0.
  std::vector<u8> line(2 * static_cast<std::size_t>(width));
  for (i32 i = 0; i < width / 2; ++i) {
    line[4 * i] = cb, line[4 * i + 1] = y, line[4 * i + 2] = cr, line[4 * i + 3] = y;
  }
  return line;
}

std::vector<u8> Resample8(const std::vector<u8>& in, const BankCase& b, u8 orderFlag) {
  GuardedBuffer<u8> out(2 * static_cast<std::size_t>(b.out));
  // 0xEE is 238, a value that none of the constant-line checks expects (their nearest is 255 - 16
  // = 239), so a byte the resampler skips makes them fail.
  out.FillBytes(0xEE);
  EXPECT_EQ(ResampleLine8(in.data(), out.data(), b.in, b.out, *b.bank, orderFlag), 0);
  EXPECT_TRUE(GuardsIntact(out)) << b.name;
  return out.ToVector();
}

TEST(LineResampler, ConstantLinesStayConstantAndLengthsAreExact) {
  for (const BankCase& b : Banks()) {
    // Both sides count the same distance in phase units, which ties the bank to its widths. For
    // 352 to 720 it is 352 * 45 = 720 * 22 = 15840.
    EXPECT_EQ(b.in * b.bank->phases, b.out * b.bank->step) << b.name;
    // The extremes 0 and 255 catch rounding that drifts. A row need not sum to exactly 2048: row 2
    // of the 288 to 360 bank sums to 2049, and 255 * 2049 + 1024 = 523519 still shifts down by 11
    // to 255.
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
        // Flag 1 puts the fourth component first, so the 9 in byte 3 is then a colour that has to
        // survive; with flag 0 the same 9 has to be replaced by 255.
        const int alpha = flag ? 0 : 3;
        for (i32 i = 0; i < b.out; ++i) {
          for (int k = 0; k < 4; ++k) {
            // All input pixels are equal, so the first one gives the expected value for every
            // output pixel.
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
  // Luma sits in the odd bytes of a Cb Y0 Cr Y1 line, so sample 100 is byte 201.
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
  // Output positions follow the ratio: sample 100 lies near 100 * 45 / 22 = 204.5, and seven taps
  // reach about seven outputs to each side. The bounds are limits, not exact ends, because a small
  // tap can vanish in rounding: the change of 150 times a tap of 4 is 600, which with the 1024 for
  // rounding stays below 2048.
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
  // This bank's output is delayed by one luma and one chroma pair, so the first computed values
  // fill the gap and then appear again at their own place.
  EXPECT_EQ(out[1], out[3]);
  EXPECT_EQ(out[0], out[4]);
  EXPECT_EQ(out[2], out[6]);
}

// A model of the two line operations as they are defined, sample by sample:
// per-stream windows filled from the left edge, accumulators settled in whole
// multiples of L, and the placement of the computed pairs by ratio.
class ModelStream {
 public:
  // Needs at least one sample, since the first one fills the whole window as if the line continued
  // to the left.
  explicit ModelStream(std::vector<i32> s) : samples_(std::move(s)), left_(static_cast<i32>(samples_.size())) {
    for (i32& v : w_) v = samples_[0];
  }
  void Take() {
    for (int i = 7; i > 0; --i) w_[i] = w_[i - 1];
    w_[0] = samples_[static_cast<std::size_t>(pos_)];
    // The position stops on the last sample while calls go on, so the right edge is repeated as
    // often as the filter needs it. With three samples the calls read 0, 1, 2, 2, 2 and so on.
    if (--left_ > 0) ++pos_;
    ++taken_;
  }
  i32 Taken() const { return taken_; }
  u8 Filter(const i16* row) const {
    i32 s = 0;
    for (int t = 0; t < 8; ++t) s += row[t] * w_[t];
    // Adding 1024, half of 2048, rounds to nearest. The clamp is needed because negative taps can
    // push the sum below 0 or above 255 next to a sharp edge.
    s = (s + 1024) >> 11;
    return static_cast<u8>(s < 0 ? 0 : (s > 255 ? 255 : s));
  }

 private:
  // Has to stay declared before left_, whose initial value is the size of this vector after the
  // move.
  std::vector<i32> samples_;
  i32 left_, pos_ = 0, taken_ = 0;
  i32 w_[8];
};

struct ModelAccumulator {
  i32 a, L, M;
  std::vector<ModelStream*> streams;
  ModelAccumulator(const LineFilterBank& b, std::vector<ModelStream*> s)
      : a(b.phases + b.phases / 2), L(b.phases), M(b.step), streams(std::move(s)) {}
  // Takes one sample per whole L in the accumulator and leaves a in 0 to L - 1, which makes it a
  // valid row number for the filter table. Every Filter call relies on that.
  void Settle() {
    const i32 k = a / L;
    a -= k * L;
    for (i32 i = 0; i < k; ++i)
      for (ModelStream* s : streams) s->Take();
  }
  void Prime() {
    Settle();
    // Steps without producing output until four samples are in the window. For 352 to 720, a
    // starts at 67 and settles to 22, then 21, 20 and 19, one sample each time, so the first
    // output uses row 19. The streams advance together, so checking the first is enough.
    while (streams[0]->Taken() < 4) {
      while (a < L) a += M;
      Settle();
    }
  }
};

std::vector<u8> ModelLine8(const std::vector<u8>& in, i32 inWidth, i32 outWidth, const LineFilterBank& b, u8 flag) {
  std::vector<i32> y, cb, cr;
  for (i32 i = 0; i < inWidth / 2; ++i) {
    const u8* p = &in[4 * static_cast<std::size_t>(i)];
    if (flag) {
      cb.push_back(p[0]), y.push_back(p[1]), cr.push_back(p[2]), y.push_back(p[3]);
    } else {
      y.push_back(p[0]), cb.push_back(p[1]), y.push_back(p[2]), cr.push_back(p[3]);
    }
  }
  ModelStream Y(y), Cb(cb), Cr(cr);
  // Chroma has half the samples but also half the outputs, so both accumulators use the same step;
  // luma just advances twice per pair.
  ModelAccumulator aC(b, {&Cb, &Cr}), aY(b, {&Y});
  aC.Prime();
  aY.Prime();
  auto row = [&](i32 a) { return b.table + 8 * a; };
  struct Pair {
    u8 cb, y1, cr, y2;
  };
  std::vector<Pair> computed;
  // One pair more than the output holds, because the 288 to 720 placement reads the pair after the
  // current one.
  for (i32 n = 0; n < outWidth / 2 + 1; ++n) {
    Pair p;
    aC.Settle();
    aY.Settle();
    p.y1 = Y.Filter(row(aY.a));
    aY.a += b.step;
    aY.Settle();
    p.cb = Cb.Filter(row(aC.a));
    p.cr = Cr.Filter(row(aC.a));
    aC.a += b.step;
    p.y2 = Y.Filter(row(aY.a));
    aY.a += b.step;
    computed.push_back(p);
  }
  std::vector<u8> out;
  for (i32 n = 0; n < outWidth / 2; ++n) {
    Pair o = computed[static_cast<std::size_t>(n)];
    // The delayed banks: each output pair takes the chroma of the pair before, that pair's second
    // luma and its own first luma. The advanced bank below does the reverse, starting from its own
    // second luma and taking the rest from the next pair.
    if (b.phases == 45 && (b.step == 22 || b.step == 88)) {
      const Pair& prev = computed[static_cast<std::size_t>(n == 0 ? 0 : n - 1)];
      o = {prev.cb, n == 0 ? prev.y1 : prev.y2, prev.cr, computed[static_cast<std::size_t>(n)].y1};
    } else if (b.phases == 5 && b.step == 2) {
      const Pair& next = computed[static_cast<std::size_t>(n + 1)];
      o = {next.cb, computed[static_cast<std::size_t>(n)].y2, next.cr, next.y1};
    }
    const u8 bytes[2][4] = {{o.y1, o.cb, o.y2, o.cr}, {o.cb, o.y1, o.cr, o.y2}};
    for (u8 v : bytes[flag ? 1 : 0]) out.push_back(v);
  }
  return out;
}

std::vector<u8> ModelLineRGB(const std::vector<u8>& in, i32 inWidth, i32 outWidth, const LineFilterBank& b, u8 flag) {
  const int first = flag ? 1 : 0, alpha = flag ? 0 : 3;
  std::vector<i32> c[3];
  for (i32 i = 0; i < inWidth; ++i)
    for (int k = 0; k < 3; ++k) c[k].push_back(in[4 * static_cast<std::size_t>(i) + first + k]);
  ModelStream s0(c[0]), s1(c[1]), s2(c[2]);
  ModelStream* s[3] = {&s0, &s1, &s2};
  ModelAccumulator a(b, {&s0, &s1, &s2});
  a.Prime();
  std::vector<u8> out;
  // Enlarging starts with an unfiltered copy of the first input pixel, so only outWidth - 1 pixels
  // are computed and the filtered ones sit one place later.
  if (b.phases > b.step)
    for (int k = 0; k < 4; ++k) out.push_back(in[static_cast<std::size_t>(k)]);
  while (static_cast<i32>(out.size()) < 4 * outWidth) {
    a.Settle();
    u8 px[4] = {0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) px[first + k] = s[k]->Filter(b.table + 8 * a.a);
    for (u8 v : px) out.push_back(v);
    a.a += b.step;
  }
  // Runs last so that it also covers the copied pixel, whose fourth byte came from the input.
  for (i32 i = 0; i < outWidth; ++i) out[4 * static_cast<std::size_t>(i) + alpha] = 255;
  return out;
}

// Every bank, on random lines and on steps, against the model: each output
// sample from its own filter row at its own position (the delay of the
// 352 to 720 and 352 to 180 banks, the advance of 288 to 720 included).
TEST(LineResampler, EveryBankMatchesTheModelSampleForSample) {
  testsupport::Rng rng(21);
  for (const BankCase& b : Banks()) {
    for (int trial = 0; trial < 4; ++trial) {
      // Trial 0 overwrites these bytes with the step, so only the 8-bit line has one; the RGB line
      // stays random in all four trials.
      std::vector<u8> in8 = rng.Bytes(2 * static_cast<std::size_t>(b.in));
      if (trial == 0)  // a step in every stream: the positions show most
        for (std::size_t i = 0; i < in8.size(); ++i) in8[i] = i < in8.size() / 3 ? 20 : 220;
      for (u8 flag : {u8{0}, u8{1}}) {
        ASSERT_EQ(Resample8(in8, b, flag), ModelLine8(in8, b.in, b.out, *b.bank, flag))
            << b.name << " trial " << trial << " flag " << int(flag);
        std::vector<u8> inRGB = rng.Bytes(4 * static_cast<std::size_t>(b.in));
        GuardedBuffer<u8> rgb(4 * static_cast<std::size_t>(b.out));
        ASSERT_EQ(ResampleLineRGB(inRGB.data(), rgb.data(), b.in, b.out, *b.bank, flag), 0);
        EXPECT_TRUE(GuardsIntact(rgb)) << b.name;
        ASSERT_EQ(rgb.ToVector(), ModelLineRGB(inRGB, b.in, b.out, *b.bank, flag))
            << b.name << " RGB trial " << trial << " flag " << int(flag);
      }
    }
  }
}

// The rows of the banks that are fixed, as listed.
TEST(LineResampler, ListedBankRows) {
  struct Row {
    const LineFilterBank* bank;
    i32 row;
    i16 c[7];
  } rows[] = {
      {&FilterBank720To352, 0, {-16, -4, 270, 766, 766, 270, -4}},
      {&FilterBank720To352, 11, {-18, 81, 531, 860, 531, 81, -18}},
      {&FilterBank720To352, 21, {-7, 249, 749, 781, 291, 0, -15}},
      {&FilterBank352To720, 0, {4, 15, -192, 1221, 1180, -198, 18}},
      {&FilterBank352To720, 22, {27, -123, 269, 1702, 269, -123, 27}},
      {&FilterBank352To720, 44, {18, -198, 1180, 1221, -192, 15, 4}},
      {&FilterBank352To360, 0, {4, 15, -192, 1222, 1180, -199, 18}},
      {&FilterBank352To360, 1, {5, 12, -185, 1259, 1140, -204, 21}},
      {&FilterBank352To360, 5, {9, -5, -146, 1402, 971, -212, 29}},
      {&FilterBank352To360, 14, {18, -60, 25, 1631, 582, -181, 33}},
      {&FilterBank352To360, 30, {33, -181, 582, 1631, 25, -60, 18}},
      {&FilterBank352To360, 22, {27, -123, 269, 1702, 269, -123, 27}},
      {&FilterBank352To180, 0, {-15, -13, 263, 791, 784, 252, -14}},
      {&FilterBank352To180, 11, {-17, 14, 394, 865, 670, 144, -22}},
      {&FilterBank352To180, 22, {-21, 65, 535, 890, 535, 65, -21}},
      {&FilterBank352To180, 44, {-14, 252, 784, 791, 263, -13, -15}},
      {&FilterBank288To720, 0, {8, 0, -155, 1366, 1009, -205, 25}},
      {&FilterBank288To720, 1, {15, -50, 0, 1613, 620, -180, 30}},
      {&FilterBank288To720, 2, {24, -117, 266, 1702, 266, -117, 24}},
      {&FilterBank288To360, 2, {24, -117, 266, 1703, 266, -117, 24}},
      {&FilterBank288To180, 1, {-15, -44, 374, 1039, 693, 35, -34}},
      {&FilterBank720To288, 1, {0, 136, 513, 750, 513, 136, 0}},
      {&FilterBank720To180, 0, {26, 158, 495, 691, 495, 158, 26}},
  };
  for (const Row& r : rows) {
    // Rows are eight coefficients apart although seven are listed; the eighth has to be 0.
    const i16* got = r.bank->table + 8 * r.row;
    for (int t = 0; t < 7; ++t) EXPECT_EQ(got[t], r.c[t]) << "row " << r.row << " tap " << t;
    EXPECT_EQ(got[7], 0);
  }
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
    // The same picture in both byte orders, so any difference beyond the swap of neighbouring
    // bytes would mean that the flag reaches the filtering.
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
  for (i32 i = 0; i < 720; ++i)
    in[4 * i] = 7, in[4 * i + 1] = static_cast<u8>(i / 3), in[4 * i + 2] = 200, in[4 * i + 3] = static_cast<u8>(i * 5);
  std::vector<u8> out(4 * 720);
  ResampleLineRGB(in.data(), out.data(), 352, 720, FilterBank352To720, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], in[1]);
  EXPECT_EQ(out[2], in[2]);
  EXPECT_EQ(out[3], in[3]);
  // Shrinking has no copy: the first pixel is filtered.
  ResampleLineRGB(in.data(), out.data(), 720, 352, FilterBank720To352, 1);
  // This byte climbs by 5 per pixel from 0, so a filtered first pixel picks up its neighbours and
  // leaves the 0 that a copy would give.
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
