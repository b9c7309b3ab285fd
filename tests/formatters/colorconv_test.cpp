// BT.601/BT.709 conversion: worked values, null pointers, and the SSE2
// kernels against the plain one in guarded buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Differential.h"
#include "GuardedBuffer.h"
#include "Rng.h"
#include "formatters/YUV_10Bit/YUV10BitSSE2.h"
#include "formatters/core/ColorConversion.h"
#include "formatters/core/ColorConversionSSE2.h"

namespace {

using testsupport::DiffCase;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using testsupport::Rng;

// Hands conv the same kind of description in each test. The defaults stand for full resolution,
// separated fields and block layout 4, so row tests name just the width and the colour space. info
// is a local, so the pointer given to SetFormatterInfo is valid only during that call.
template <typename T>
void Configure(T& conv, u16 width, u32 colorSpace, u32 resolution = 1, u32 separateFields = 1, u32 blockLayout = 4) {
  FormatterInfo_t info;
  info.width = width;
  info.colorSpace = colorSpace;
  info.resolution = resolution;
  info.separateFields = separateFields;
  info.blockLayout = blockLayout;
  conv.SetFormatterInfo(&info);
}

// One conversion of a pixel pair: both lumas equal y and share one Cb and one Cr. The expected
// results are written as plain sample values; the block test shifts them itself.
struct Worked {
  u32 colorSpace;
  u16 y, cb, cr;
  u16 outY, outCb, outCr;
};

// Neutral chroma (512) gives a zero correction, so 940 stays 940. Spaces 8 and 4 correct in
// opposite directions: with Cr 1023, luma 500 falls to 394 under 8 and rises to 598 under 4.
// Spaces 2 and 0 leave values alone apart from the 12-bit wrap and the limit of 1023. In the last
// row Cb 4608 also wraps, to the neutral 512, so luma is just 5000 - 4096 = 904.
const Worked kWorked10[] = {
    {8, 940, 512, 512, 940, 512, 512},         {8, 500, 512, 1023, 394, 571, 1023},  // Cr result 1036 clamped
    {4, 500, 512, 1023, 598, 455, 1015},       {8, 500, 712, 612, 456, 727, 630},   {4, 500, 712, 612, 539, 699, 596},
    {8, 500, 312, 412, 544, 297, 394},  // negative corrections take the floor
    {2, 500, 700, 100, 500, 700, 100},         {0, 1500, 512, 512, 1023, 512, 512},  // no conversion, still clamped
    {2, 5000, 512, 512, 904, 512, 512},                                              // 5000 taken modulo 4096
    {8, 5000, 512 + 4096, 512, 904, 512, 512},
};

// Runs each row of the table through the plain rows, the SSE2 rows and, where the values fit 12
// bits, the SSE2 block path, so all three must agree on the same numbers. Width 2 is the smallest
// whole pair: two lumas, one Cb, one Cr.
TEST(ColorConversion, WorkedValues10Bit) {
  for (const Worked& w : kWorked10) {
    BaseColorConversion base;
    OptColorConversion opt;
    Configure(base, 2, w.colorSpace);
    Configure(opt, 2, w.colorSpace);
    u16 y[2] = {w.y, w.y}, cb[1] = {w.cb}, cr[1] = {w.cr};
    u16 oy[2], ocb[1], ocr[1];
    ASSERT_EQ(base.ConvertYCbCrRows(y, cb, cr, oy, ocb, ocr), 0);
    EXPECT_EQ(oy[0], w.outY) << "cs " << w.colorSpace << " Y " << w.y;
    EXPECT_EQ(oy[1], w.outY);
    EXPECT_EQ(ocb[0], w.outCb) << "cs " << w.colorSpace << " Y " << w.y;
    EXPECT_EQ(ocr[0], w.outCr) << "cs " << w.colorSpace << " Y " << w.y;
    // Clears the plain result, so that the luma checks below see what ConvertRows16 stored.
    std::memset(oy, 0, sizeof oy);
    opt.ConvertRows16(y, cb, cr, oy, ocb, ocr);
    EXPECT_EQ(oy[0], w.outY);
    EXPECT_EQ(oy[1], w.outY);
    EXPECT_EQ(ocb[0], w.outCb);
    EXPECT_EQ(ocr[0], w.outCr);

    // The block path: samples with 4 fraction bits, every sample of the
    // macroblock alike.
    if (w.y < 4096 && w.cb < 4096) {
      std::vector<i16> mb(512);
      // Samples sit above four fraction bits: 1500 is stored as 24000, read back as 1500 and
      // limited to 1023, which returns as 16368.
      for (int i = 0; i < 256; ++i) mb[i] = static_cast<i16>(w.y << 4);
      for (int i = 256; i < 384; ++i) mb[i] = static_cast<i16>(w.cb << 4);
      for (int i = 384; i < 512; ++i) mb[i] = static_cast<i16>(w.cr << 4);
      // Source and destination are the same macroblock, and no call parameters are given. The
      // checks then take the first and last luma word, one word inside Cb (256 to 383) and the
      // last word of Cr.
      opt.ConvertMacroblocks(mb.data(), mb.data(), 1, nullptr);
      EXPECT_EQ(mb[0], static_cast<i16>(w.outY << 4));
      EXPECT_EQ(mb[255], static_cast<i16>(w.outY << 4));
      EXPECT_EQ(mb[300], static_cast<i16>(w.outCb << 4));
      EXPECT_EQ(mb[511], static_cast<i16>(w.outCr << 4));
    }
  }
}

TEST(ColorConversion, WorkedValues8Bit) {
  // At 8 bits neutral chroma is 128 and the limit 255. Under space 8 a Cr of 255 lowers luma from
  // 100 to 74 and raises Cb to 143, while Cr itself is held at 255; space 4 moves luma and Cb the
  // other way.
  const Worked cases[] = {
      {8, 100, 128, 255, 74, 143, 255},
      {4, 100, 128, 255, 124, 114, 253},
      {8, 235, 128, 128, 235, 128, 128},
      {2, 17, 3, 250, 17, 3, 250},
  };
  for (const Worked& w : cases) {
    OptColorConversion opt;
    Configure(opt, 2, w.colorSpace);
    u8 y[2] = {u8(w.y), u8(w.y)}, cb[1] = {u8(w.cb)}, cr[1] = {u8(w.cr)};
    u8 oy[2], ocb[1], ocr[1];
    opt.ConvertRows8(y, cb, cr, oy, ocb, ocr);
    EXPECT_EQ(oy[0], w.outY) << "cs " << w.colorSpace;
    EXPECT_EQ(oy[1], w.outY);
    EXPECT_EQ(ocb[0], w.outCb) << "cs " << w.colorSpace;
    EXPECT_EQ(ocr[0], w.outCr) << "cs " << w.colorSpace;
  }
}

// A single null plane must stop the whole call, not just the work on that plane. The outputs start
// at 7, so a partial write to either of the other planes shows as well.
TEST(ColorConversion, NullPointersWriteNothing) {
  BaseColorConversion base;
  OptColorConversion opt;
  Configure(base, 16, 8);
  Configure(opt, 16, 8);
  std::vector<u16> y(16, 500), cb(8, 600), cr(8, 700);
  std::vector<u16> oy(16, 7), ocb(8, 7), ocr(8, 7);
  const u16* in[3] = {y.data(), cb.data(), cr.data()};
  u16* out[3] = {oy.data(), ocb.data(), ocr.data()};
  // k 0 to 2 drops an input plane and 3 to 5 an output plane, one at a time; the pointer arrays
  // are rebuilt on each pass so that the earlier null does not stay.
  for (int k = 0; k < 6; ++k) {
    const u16* i3[3] = {in[0], in[1], in[2]};
    u16* o3[3] = {out[0], out[1], out[2]};
    if (k < 3)
      i3[k] = nullptr;
    else
      o3[k - 3] = nullptr;
    EXPECT_EQ(base.ConvertYCbCrRows(i3[0], i3[1], i3[2], o3[0], o3[1], o3[2]), 1) << "pointer " << k;
    opt.ConvertRows16(i3[0], i3[1], i3[2], o3[0], o3[1], o3[2]);
    EXPECT_EQ(oy, std::vector<u16>(16, 7)) << "pointer " << k;
    EXPECT_EQ(ocb, std::vector<u16>(8, 7));
    EXPECT_EQ(ocr, std::vector<u16>(8, 7));
  }
  // A converted block word has its four low bits clear, so 100 (6 x 16 + 4) could not survive a
  // conversion unchanged. That makes the final comparison sensitive to any word being written.
  std::vector<i16> mb(512, 100);
  opt.ConvertMacroblocks(nullptr, mb.data(), 1, nullptr);
  opt.ConvertMacroblocks(mb.data(), nullptr, 1, nullptr);
  EXPECT_EQ(mb, std::vector<i16>(512, 100));
}

// Row of `width` pixels packed as y | cb | cr, each chroma plane holding
// one sample per pixel pair (an odd width's last pair included).
struct RowShape {
  // Luma is rounded up to whole pairs: width 721 gives 361 pairs, 722 lumas, 361 samples for each
  // chroma plane and 1444 in total. Buffers sized by the bare width would be one luma short for
  // odd widths.
  u32 pairs, luma, chroma, total;
  explicit RowShape(u32 width) : pairs((width + 1) / 2), luma(2 * pairs), chroma(pairs), total(4 * pairs) {}
};

// Widths below, at and just past 16 and 32 exercise whole groups as well as leftovers, and the odd
// ones end in a pair of which the picture uses one pixel.
const u16 kWidths[] = {1,   2,   3,   7,   15,  16,  17,   31,   32,   33,   45,  64,
                       100, 352, 360, 718, 720, 721, 1440, 1920, 3840, 3870, 4000};

// Builds two inputs for one packed row: uniform random samples, and a random mix of four fixed
// levels. The width is added to the seed, so the data are repeatable but change with the width.
template <typename T>
std::vector<DiffCase<T>> RowCases(u32 width, i64 maxValue, u64 seed) {
  const RowShape s(width);
  Rng rng(seed + width);
  std::vector<DiffCase<T>> cases;
  cases.push_back({"random", rng.Vector<T>(s.total, 0, maxValue)});
  // Extremes of the chroma range drive the largest corrections.
  std::vector<T> edges(s.total);
  // The row kernels use the low 12 bits of a word, so 4095 is the largest useful level even when
  // maxValue is 65535. The levels become 0, 4095, 2047 and 1023 for words, and 0, 255, 127 and 63
  // for bytes.
  const i64 lim = maxValue > 255 ? 4095 : 255;
  for (u32 i = 0; i < s.total; ++i) {
    const i64 pick[4] = {0, lim, lim / 2, lim / 4};
    edges[i] = static_cast<T>(pick[rng.Uniform(0, 3)]);
  }
  cases.push_back({"edges", edges});
  return cases;
}

// Compares the SSE2 16-bit rows with the plain ones over both conversion directions and space 2,
// where only the wrap and the limit act.
TEST(ColorConversion, Rows16EqualsPlain) {
  for (u32 cs : {8u, 4u, 2u}) {
    for (u16 width : kWidths) {
      const RowShape s(width);
      BaseColorConversion base;
      OptColorConversion opt;
      Configure(base, width, cs);
      Configure(opt, width, cs);
      // Both callbacks see one packed buffer and find the planes by offset: for width 721, Cb
      // starts at 722 and Cr at 1083. The two must cut the buffer alike or the comparison means
      // nothing.
      std::function<void(const u16*, u16*)> plain = [&](const u16* in, u16* out) {
        ASSERT_EQ(
            base.ConvertYCbCrRows(in, in + s.luma, in + s.luma + s.chroma, out, out + s.luma, out + s.luma + s.chroma),
            0);
      };
      std::function<void(const u16*, u16*)> vec = [&](const u16* in, u16* out) {
        opt.ConvertRows16(in, in + s.luma, in + s.luma + s.chroma, out, out + s.luma, out + s.luma + s.chroma);
      };
      SCOPED_TRACE("colorSpace " + std::to_string(cs) + " width " + std::to_string(width));
      // Full 16-bit words (taken by their low 12 bits) and 12-bit values.
      testsupport::RunDifferential<u16, u16>(RowCases<u16>(width, 65535, 1), s.total, plain, vec);
      testsupport::RunDifferential<u16, u16>(RowCases<u16>(width, 4095, 2), s.total, plain, vec);
    }
  }
}

// Input and output planes may be the same memory. That holds only if a pair's luma and chroma are
// read before either is overwritten, since the luma correction needs the original chroma. Both
// classes run in place and must match the plain out-of-place result; width 721 includes the odd
// last pair.
TEST(ColorConversion, Rows16InPlaceEqualsOutOfPlace) {
  OptColorConversion opt;
  BaseColorConversion base;
  const u16 width = 721;
  Configure(opt, width, 8);
  Configure(base, width, 8);
  const RowShape s(width);
  Rng rng(7);
  const std::vector<u16> in = rng.Vector<u16>(s.total, 0, 4095);
  std::vector<u16> a = in, b = in, want(s.total);
  base.ConvertYCbCrRows(in.data(), in.data() + s.luma, in.data() + s.luma + s.chroma, want.data(), want.data() + s.luma,
                        want.data() + s.luma + s.chroma);
  opt.ConvertRows16(a.data(), a.data() + s.luma, a.data() + s.luma + s.chroma, a.data(), a.data() + s.luma,
                    a.data() + s.luma + s.chroma);
  base.ConvertYCbCrRows(b.data(), b.data() + s.luma, b.data() + s.luma + s.chroma, b.data(), b.data() + s.luma,
                        b.data() + s.luma + s.chroma);
  EXPECT_EQ(a, want);
  EXPECT_EQ(b, want);
}

// Scalar reference of the 8-bit step.
void Reference8(u32 colorSpace, u32 pairs, const u8* y, const u8* cb, const u8* cr, u8* oy, u8* ocb, u8* ocr) {
  const ColorConversionCoefficients& k = ColorConversionFor(colorSpace);
  for (u32 p = 0; p < pairs; ++p) {
    i32 y0 = y[2 * p], y1 = y[2 * p + 1], b = cb[p], r = cr[p];
    // Changes its four sample arguments in place, with 128 as neutral chroma and 255 as the limit.
    // They are held as i32 so that corrected values can pass outside 0 to 255 before being
    // limited; the u8 casts below rely on that limiting.
    ConvertPixelPair(k, 128, 255, y0, y1, b, r);
    oy[2 * p] = u8(y0);
    oy[2 * p + 1] = u8(y1);
    ocb[p] = u8(b);
    ocr[p] = u8(r);
  }
}

// The packed layout puts the chroma rows at every alignment as the width
// varies (e.g. Cr of width 720 at offset 1080); 3870 is beyond what a
// fixed-size temporary for unaligned chroma could hold.
TEST(ColorConversion, Rows8EqualsReferenceAtAnyAlignment) {
  for (u32 cs : {8u, 4u, 2u}) {
    for (u16 width : kWidths) {
      const RowShape s(width);
      OptColorConversion opt;
      Configure(opt, width, cs);
      std::function<void(const u8*, u8*)> ref = [&](const u8* in, u8* out) {
        // The reference counts in pairs, not pixels, so for an odd width it also converts the
        // padding luma of the last pair, and s.total covers that sample.
        Reference8(cs, s.pairs, in, in + s.luma, in + s.luma + s.chroma, out, out + s.luma, out + s.luma + s.chroma);
      };
      std::function<void(const u8*, u8*)> vec = [&](const u8* in, u8* out) {
        opt.ConvertRows8(in, in + s.luma, in + s.luma + s.chroma, out, out + s.luma, out + s.luma + s.chroma);
      };
      SCOPED_TRACE("colorSpace " + std::to_string(cs) + " width " + std::to_string(width));
      testsupport::RunDifferential<u8, u8>(RowCases<u8>(width, 255, 3), s.total, ref, vec);
    }
  }
}

// The 16-pixel byte steps (the conversion objects' and the 10-bit packed
// families' own) against the scalar step, every pixel pair with its own
// random chroma, so a lane taking another pair's correction shows.
TEST(ColorConversion, ByteGroupStepsEqualTheScalarStep) {
  // Tests the two 16-byte kernels directly, without the row loops around them. Just the two
  // converting spaces are run.
  Rng rng(1610);
  for (u32 cs : {8u, 4u}) {
    const ColorConversionCoefficients& k = ColorConversionFor(cs);
    const yuv10bit::Step step = yuv10bit::StepFor(true, cs);
    for (int trial = 0; trial < 2000; ++trial) {
      // The aligned loads below need 16-byte alignment. c holds interleaved chroma, Cb at even and
      // Cr at odd bytes, so eight pairs fill one vector.
      alignas(16) u8 y[16], c[16];
      for (u8& v : y) v = static_cast<u8>(rng.Uniform(0, 255));
      for (u8& v : c) v = static_cast<u8>(rng.Uniform(0, 255));
      u8 wantY[16], wantC[16];
      for (int p = 0; p < 8; ++p) {
        i32 y0 = y[2 * p], y1 = y[2 * p + 1], cb = c[2 * p], cr = c[2 * p + 1];
        ConvertPixelPair(k, 128, 255, y0, y1, cb, cr);
        wantY[2 * p] = static_cast<u8>(y0), wantY[2 * p + 1] = static_cast<u8>(y1);
        wantC[2 * p] = static_cast<u8>(cb), wantC[2 * p + 1] = static_cast<u8>(cr);
      }
      // Body 0 is the conversion objects' kernel and body 1 the 10-bit packed family's. Each
      // overwrites its luma and chroma arguments, so the vectors are loaded afresh for each body.
      for (int body = 0; body < 2; ++body) {
        __m128i luma = _mm_load_si128(reinterpret_cast<const __m128i*>(y));
        __m128i chroma = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
        if (body == 0)
          colorconv_sse2::ConvertByteGroup(luma, chroma, colorconv_sse2::LoadCoefficients(k));
        else
          yuv10bit::Convert8(luma, chroma, step);
        alignas(16) u8 gotY[16], gotC[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(gotY), luma);
        _mm_store_si128(reinterpret_cast<__m128i*>(gotC), chroma);
        ASSERT_EQ(0, std::memcmp(gotY, wantY, 16)) << "luma, body " << body << " colorSpace " << cs;
        ASSERT_EQ(0, std::memcmp(gotC, wantC, 16)) << "chroma, body " << body << " colorSpace " << cs;
      }
    }
  }
}

// Converts the same samples twice, first with aligned chroma, then with chroma 8 bytes off a
// 16-byte boundary and the outputs at odd offsets too. Results must not depend on placement, and
// the guards show that no store ran past a row.
TEST(ColorConversion, Rows8UnalignedChromaMatchesAligned) {
  const u16 width = 720;
  OptColorConversion opt;
  Configure(opt, width, 8);
  Rng rng(11);
  const std::vector<u8> y = rng.Bytes(width), cb = rng.Bytes(width / 2), cr = rng.Bytes(width / 2);
  GuardedBuffer<u8> acb(width / 2, 16, 0), acr(width / 2, 16, 0), ucb(width / 2, 16, 8), ucr(width / 2, 16, 8);
  acb.CopyFrom(cb.data());
  acr.CopyFrom(cr.data());
  ucb.CopyFrom(cb.data());
  ucr.CopyFrom(cr.data());
  GuardedBuffer<u8> oy1(width), ob1(width / 2), or1(width / 2), oy2(width, 16, 3), ob2(width / 2, 16, 5),
      or2(width / 2, 16, 8);
  opt.ConvertRows8(y.data(), acb.data(), acr.data(), oy1.data(), ob1.data(), or1.data());
  opt.ConvertRows8(y.data(), ucb.data(), ucr.data(), oy2.data(), ob2.data(), or2.data());
  EXPECT_EQ(oy1.ToVector(), oy2.ToVector());
  EXPECT_EQ(ob1.ToVector(), ob2.ToVector());
  EXPECT_EQ(or1.ToVector(), or2.ToVector());
  for (auto* b : {&oy1, &ob1, &or1, &oy2, &ob2, &or2}) EXPECT_TRUE(GuardsIntact(*b));
}

// Scalar model of the block path.
void ReferenceMacroblocks(const Formatter& f, i16* blocks, u32 count, u32 fieldMode) {
  const ColorConversionCoefficients& k = ColorConversionFor(f.colorSpace);
  // Separated fields or field mode halve the rows at reduced resolution: 4 instead of 8 at half, 2
  // instead of 4 at quarter. Full resolution has 16 either way.
  const bool few = f.separateFields == 1 || fieldMode != 0;
  u32 rows = f.resolution == 1 ? 16 : f.resolution == 2 ? (few ? 4 : 8) : (few ? 2 : 4);
  const bool upperOnly = f.blockLayout == 8 || f.blockLayout == 2;
  // Layouts 8 and 2 have upper blocks only, so half the rows remain and macroblocks follow each
  // other every 256 words instead of 512. In the other layouts the rows split evenly: 4 rows are
  // two in the upper blocks and two in the lower.
  if (upperOnly) rows /= 2;
  const u32 upperRows = upperOnly ? rows : rows / 2;
  const u32 stride = upperOnly ? 256 : 512;
  // Maps a luma pair to its chroma sample; entries 0 to 3 serve the left block and 4 to 7 the
  // right. At half resolution the third pair of the left block (lumas 4 and 5) takes chroma 4, and
  // the first pair of the right block takes chroma 2.
  static const u32 full[8] = {0, 1, 2, 3, 4, 5, 6, 7}, half[8] = {0, 1, 4, 5, 2, 3, 6, 7},
                   quarter[8] = {0, 2, 4, 5, 1, 3, 6, 7};
  const u32* pair = f.resolution == 2 ? half : f.resolution == 4 ? quarter : full;
  for (u32 m = 0; m < count; ++m) {
    i16* mb = blocks + m * stride;
    for (u32 r = 0; r < rows; ++r) {
      const bool up = r < upperRows;
      // Word offset of the row inside its block, counted again from zero when the lower blocks
      // begin.
      const u32 w = (up ? r : r - upperRows) * 8;
      // blockOrder counts in units of 8 words, so an entry of 16 means word 128. Entries 0 to 3
      // are the luma blocks, 4 and 5 upper and lower Cb, 6 and 7 upper and lower Cr.
      i16* L = mb + f.blockOrder[up ? 0 : 2] * 8 + w;
      i16* R = mb + f.blockOrder[up ? 1 : 3] * 8 + w;
      i16* B = mb + f.blockOrder[up ? 4 : 5] * 8 + w;
      i16* C = mb + f.blockOrder[up ? 6 : 7] * 8 + w;
      i32 cb[8], cr[8], dY[8];
      for (int j = 0; j < 8; ++j) {
        // Words are read as unsigned, so -1 becomes 4095 rather than a negative sample. The chroma
        // is copied out and all eight luma corrections are worked out first, because the pair map
        // can ask for a chroma sample further along the row than j.
        cb[j] = u16(B[j]) >> 4;
        cr[j] = u16(C[j]) >> 4;
        // 65536 is half of 2^17, so the shift rounds to nearest; being arithmetic, it takes an
        // exact negative half upwards. The chroma terms below do the same with 2^18 and 131072.
        dY[j] = (k.yCb * (cb[j] - 512) + k.yCr * (cr[j] - 512) + 65536) >> 17;
      }
      for (int j = 0; j < 8; ++j) {
        auto clamp = [](i32 v) { return v < 0 ? 0 : v > 1023 ? 1023 : v; };
        // sign turns the direction of the conversion: the correction is subtracted from luma but
        // added to chroma. Storing the limited value shifted by 4 drops the input's fraction bits.
        L[j] = i16(clamp((u16(L[j]) >> 4) - k.sign * dY[pair[j / 2]]) << 4);
        R[j] = i16(clamp((u16(R[j]) >> 4) - k.sign * dY[pair[4 + j / 2]]) << 4);
        const i32 dB = (k.bCb * (cb[j] - 512) + k.bCr * (cr[j] - 512) + 131072) >> 18;
        const i32 dR = (k.rCb * (cb[j] - 512) + k.rCr * (cr[j] - 512) + 131072) >> 18;
        B[j] = i16(clamp(cb[j] + k.sign * dB) << 4);
        C[j] = i16(clamp(cr[j] + k.sign * dR) << 4);
      }
    }
  }
}

// Crosses block layout, resolution, field separation, field mode and direction, since together
// they choose the rows, the stride and the chroma pairing.
TEST(ColorConversion, MacroblocksEqualScalarModel) {
  Rng rng(21);
  const u32 count = 3;
  for (u32 layout : {4u, 3u, 5u, 1u, 8u, 2u}) {
    for (u32 res : {1u, 2u, 4u}) {
      for (u32 sep : {0u, 1u}) {
        for (u32 fieldMode : {0u, 1u}) {
          for (u32 cs : {8u, 4u}) {
            OptColorConversion opt;
            Configure(opt, 720, cs, res, sep, layout);
            std::vector<DiffCase<i16>> cases;
            // The first input keeps to 10-bit samples with random fraction bits (0 to 16383), the
            // second uses the whole 16-bit range. Both are 512 words a macroblock, so for the
            // layouts with a stride of 256 the second half must come back unchanged.
            cases.push_back({"samples", rng.Vector<i16>(count * 512, 0, 1023 * 16 + 15)});
            cases.push_back({"any words", rng.Vector<i16>(count * 512, -32768, 32767)});
            MacroblockFormatParams p;
            p.fieldMode = fieldMode;
            // The model reads its geometry from opt itself, so both sides work from the same block
            // order and settings.
            std::function<void(i16*)> ref = [&](i16* b) { ReferenceMacroblocks(opt, b, count, fieldMode); };
            std::function<void(i16*)> vec = [&](i16* b) { opt.ConvertMacroblocks(b, b, count, &p); };
            SCOPED_TRACE("layout " + std::to_string(layout) + " res " + std::to_string(res) + " sep " +
                         std::to_string(sep) + " fieldMode " + std::to_string(fieldMode) + " cs " + std::to_string(cs));
            testsupport::RunDifferentialInPlace<i16>(cases, ref, vec);
          }
        }
      }
    }
  }
}

// Rows not named by the geometry stay as they were.
TEST(ColorConversion, MacroblocksTouchOnlyTheirRows) {
  OptColorConversion opt;
  Configure(opt, 720, 8, 2, 1, 4);  // half resolution, separate fields: 4 rows
  std::vector<i16> mb(512, i16(500 << 4));
  // Cb at 712 is 200 above neutral, which makes the luma correction nonzero; with neutral chroma a
  // converted row would look untouched.
  for (int i = 256; i < 384; ++i) mb[i] = i16(712 << 4);
  const std::vector<i16> before = mb;
  opt.ConvertMacroblocks(mb.data(), mb.data(), 1, nullptr);
  // Rows 0-1 of the upper blocks and rows 0-1 of the lower blocks change.
  EXPECT_NE(mb[0], before[0]);
  // Word 15 ends row 1 and word 16 starts row 2, so these two checks mark the exact edge of the
  // converted rows; 128 and 144 do the same for the lower block.
  EXPECT_NE(mb[15], before[15]);
  EXPECT_EQ(mb[16], before[16]);    // upper-left luma row 2
  EXPECT_NE(mb[128], before[128]);  // lower-left luma row 0
  EXPECT_EQ(mb[128 + 16], before[128 + 16]);
}

}  // namespace
