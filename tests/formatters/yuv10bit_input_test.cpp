// Input formatters of the V210 and 8-bit-plus-2-bit formats: pictures
// packed here from known 10-bit planes are read back into blocks and planes
// by every class; the sample rules' worked values, the word walk, the
// reading geometry, padded last rows and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitInput.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/PageGuard.h"
#include "tests/support/Rng.h"

namespace {

using testsupport::GuardedBuffer;
using yuv10in::AsParams;
using yuv10in::InputRecord;

// A 4:2:2 picture of 10-bit samples.
struct Picture {
  // Both sizes are in pixels and w has to be even, since two neighbouring pixels share one Cb and
  // one Cr.
  u32 w, h;
  // The luma rows are w samples apart and the chroma rows w / 2, with no padding, so the accessors
  // below index with these strides directly.
  std::vector<u16> y, cb, cr;
  u16 Y(u32 x, u32 r) const { return y[r * w + x]; }
  // p counts pixel pairs, not pixels: the chroma of column x is at p = x / 2.
  u16 Cb(u32 p, u32 r) const { return cb[r * (w / 2) + p]; }
  u16 Cr(u32 p, u32 r) const { return cr[r * (w / 2) + p]; }
};

// The planes are drawn in the order y, cb, cr, which braced initialization guarantees, so a given
// seed and size always reproduce the same picture. Samples stay within 0 to 1023 and so fit the
// ten-bit fields the packers write.
Picture RandomPicture(u32 w, u32 h, u64 seed) {
  testsupport::Rng rng(seed);
  return {w, h, rng.Vector<u16>(w * h, 0, 1023), rng.Vector<u16>(w / 2 * h, 0, 1023),
          rng.Vector<u16>(w / 2 * h, 0, 1023)};
}

// V210 rows written from the layout: sample k of a row in word k / 3 at
// bits 10 * (k % 3).
std::vector<u8> PackV210(const Picture& pic, u32 pitch) {
  // The buffer has to start as zeros because samples are ORed into their words one at a time.
  // Bytes between the last sample and the pitch stay zero.
  std::vector<u8> out(std::size_t(pitch) * pic.h, 0);
  for (u32 r = 0; r < pic.h; ++r) {
    u8* row = out.data() + std::size_t(r) * pitch;
    for (u32 p = 0; p < pic.w / 2; ++p) {
      // Each pair contributes four consecutive samples, so sample q of pair p has row index 4 * p
      // + q. The Cb of pair 1 is sample 4, which lands in word 1 at bit 10.
      const u16 s[4] = {pic.Cb(p, r), pic.Y(2 * p, r), pic.Cr(p, r), pic.Y(2 * p + 1, r)};
      for (u32 q = 0; q < 4; ++q) {
        const u32 k = 4 * p + q;
        u32 word;
        // Three samples share a word, so it is loaded, extended and stored again. The copies
        // through memcpy avoid reading the byte buffer through a u32 pointer.
        std::memcpy(&word, row + 4 * (k / 3), 4);
        word |= u32(s[q]) << (10 * (k % 3));
        std::memcpy(row + 4 * (k / 3), &word, 4);
      }
    }
  }
  return out;
}

// The 2+8 image of an interleaved picture in one buffer: 2-bit area rows
// (pitch / 4 bytes), then the raster rows; order 1 (Y0 Cb Y1 Cr) or 2.
std::vector<u8> Pack2_8(const Picture& pic, u32 pitch, bool cbFirst) {
  // One 2-bit byte serves four raster bytes, hence the quarter pitch. The raster begins after all
  // the 2-bit rows: a pitch of 64 with 16 rows puts it at byte 256, the same offset the tests
  // store in the record.
  const std::size_t q = pitch / 4, area = q * pic.h;
  std::vector<u8> out(area + std::size_t(pitch) * pic.h, 0);
  for (u32 r = 0; r < pic.h; ++r)
    for (u32 p = 0; p < pic.w / 2; ++p) {
      const u16 a[4] = {pic.Y(2 * p, r), pic.Cb(p, r), pic.Y(2 * p + 1, r), pic.Cr(p, r)};
      const u16 b[4] = {pic.Cb(p, r), pic.Y(2 * p, r), pic.Cr(p, r), pic.Y(2 * p + 1, r)};
      // The chosen order governs both the raster bytes and the positions of the low parts, so byte
      // k of a group always pairs with bits 2k and 2k + 1 of its 2-bit byte.
      const u16* s = cbFirst ? b : a;
      u8 low = 0;
      for (u32 k = 0; k < 4; ++k) {
        // The upper eight bits go to the raster and the lower two to the shared byte. Sample 770
        // splits into 0xC0 and 2; as third sample of its group, the 2 sits at bits 4 and 5.
        out[area + std::size_t(r) * pitch + 4 * p + k] = u8(s[k] >> 2);
        low |= u8((s[k] & 3) << (2 * k));
      }
      out[std::size_t(r) * q + p] = low;
    }
  return out;
}

// The defaults are full-range limits, which cannot clip a ten-bit sample, and block layout 4,
// whose 4:2:2 macroblock holds eight blocks. Tests change single fields afterwards and must
// configure the formatter again for a change to reach it.
FormatterInfo_t InputInfo(u32 w, u32 h, u32 chroma, u8 bitDepth, u32 order = 64, u32 separate = 1) {
  FormatterInfo_t info;
  info.width = u16(w);
  info.height = u16(h);
  info.sourceChromaFormat = chroma;
  info.bitDepth = bitDepth;
  info.bufferFieldOrder = order;
  info.separateFields = separate;
  info.colorComponentOrder = 1;
  info.blockLayout = 4;
  info.lumaMin = info.chromaMin = 0;
  info.lumaMax = info.chromaMax = 1023;
  return info;
}

template <typename T>
void Ready(T& f, const FormatterInfo_t& info) {
  // A failed ASSERT returns from this helper only, not from the calling test, so the test carries
  // on with a formatter that was not configured and reports further failures.
  ASSERT_EQ(f.Configure(&info), FORMATTER_SUCCESSFUL);
}

// Block row r (0..15) of luma / chroma of a 4:2:2 macroblock at column x of
// a picture read in frame order, as the reader should give it unchanged.
void ExpectMacroblock422(const i16* mb, const Picture& pic, u32 x, u32 rows, const char* what) {
  // Blocks 0 and 1 hold the upper luma rows, 2 and 3 the lower ones; Cb is in 4 and 5, Cr in 6 and
  // 7. Row 9, column 10 is therefore block 3, row 1, column 2, at index 3 * 64 + 8 + 2 = 202.
  for (u32 r = 0; r < rows; ++r) {
    const u32 lower = r >= 8 ? 2 : 0, rr = r & 7;
    for (u32 c = 0; c < 16; ++c)
      ASSERT_EQ(mb[(lower + c / 8) * 64 + rr * 8 + c % 8], pic.Y(x + c, r)) << what << " luma r" << r << " c" << c;
    for (u32 c = 0; c < 8; ++c) {
      // lower is 0 or 2, so lower / 2 steps to the second block of the same component for rows 8
      // to 15.
      ASSERT_EQ(mb[(4 + lower / 2) * 64 + rr * 8 + c], pic.Cb(x / 2 + c, r)) << what << " cb r" << r;
      ASSERT_EQ(mb[(6 + lower / 2) * 64 + rr * 8 + c], pic.Cr(x / 2 + c, r)) << what << " cr r" << r;
    }
  }
}

// Calls the word unpacker directly, first with values worked by hand and then with samples that
// equal their own index, so that a wrong starting phase shows up as a wrong number.
TEST(V210Input, WordWalkPhasesAndWorkedSamples) {
  // Words of a group: Cb0 512 | Y0 64 | Cr0 960, Y1 940 | Cb1 448 | Y2 1023, then more.
  std::vector<u32> words(16, 0);
  words[0] = 512 | 64u << 10 | 960u << 20;
  words[1] = 940 | 448u << 10 | 1023u << 20;
  i16 y[8], cb[4], cr[4];
  // Eight luma samples take 16 samples in all, which is five words and one sample, so the returned
  // bit phase is 10. Each sample is rounded as (v + 2) >> 2, clamped, and only then lowered by
  // 128: 940 gives 235 and then 107.
  EXPECT_EQ(UnpackV210Words(words.data(), 0, y, cb, cr, 8, 128, 8, 16, 235, 16, 240), 10u);
  EXPECT_EQ(cb[0], 0);
  EXPECT_EQ(y[0], -112);
  EXPECT_EQ(cr[0], 112);
  EXPECT_EQ(y[1], 107);
  EXPECT_EQ(cb[1], -16);
  EXPECT_EQ(y[2], 107);  // 1023 rounds to 256, clamped to 235

  // Phase after 8 luma samples and where the next pair's word is.
  struct Walk {
    // From phase 20 the first sample is number 2, so 18 samples are behind the walk at its end:
    // exactly six words and phase 0. A start of 7 is no sample boundary, and the last entry
    // expects it to act like phase 0.
    u32 from, to, wordsOn;
  } const walks[] = {{0, 10, 5}, {10, 20, 5}, {20, 0, 6}, {7, 10, 5}};
  for (const Walk& w : walks) {
    std::vector<u32> seq(12);
    // Twelve words hold samples 0 to 35, more than the 18 that the latest start reaches, and each
    // one stores its own index.
    for (u32 k = 0; k < 36; ++k) seq[k / 3] |= (k & 1023u) << (10 * (k % 3));
    i16 yy[8], bb[4], rr[4];
    const u32 start = w.from == 10 || w.from == 20 ? w.from / 10 : 0;
    EXPECT_EQ(UnpackV210Words(seq.data(), w.from, yy, bb, rr, 8, 0, 10, 0, 1023, 0, 1023), w.to) << w.from;
    EXPECT_EQ(bb[0], i16(start));  // sample index of the first Cb
    // Four pairs span 16 samples and end with a luma sample, so the last luma is 15 samples after
    // the first Cb.
    EXPECT_EQ(yy[7], i16(start + 15));
    const u32 next = start + 16;  // first sample of the next pair
    // These two checks tie the table to the layout arithmetic itself; the unpacker's own result
    // was compared above.
    EXPECT_EQ(next / 3, w.wordsOn);
    EXPECT_EQ(10 * (next % 3), w.to);
  }
}

// A macroblock row is 32 samples, or ten words and two samples, so consecutive macroblocks start
// at phases 0, 20 and 10 before the cycle repeats. Six of them pass through each phase twice.
TEST(V210Input, MacroblocksAtEveryPhaseMatchThePicture) {
  const Picture pic = RandomPicture(96, 16, 1);
  // 96 pixels are 192 samples, or 64 words, so a pitch of 256 bytes leaves no padding between
  // rows.
  const u32 P = 256;
  const std::vector<u8> raster = PackV210(pic, P);
  CBaseInputFormatterYUV_V210 f;
  FormatterInfo_t info = InputInfo(96, 16, 1, 10);
  info.inRowBytes = P;
  Ready(f, info);
  InputRecord rec;
  rec.noLevelShift = 1;
  // A 4:2:2 macroblock in layout 4 takes 512 entries, eight blocks of 64.
  GuardedBuffer<i16> blocks(6 * 512);
  ASSERT_EQ(f.ReadMacroblocks(raster.data(), blocks.data(), 0, 6, AsParams(rec)), FORMATTER_SUCCESSFUL);
  for (u32 k = 0; k < 6; ++k) ExpectMacroblock422(blocks.data() + k * 512, pic, 16 * k, 16, "run");
  EXPECT_TRUE(blocks.Intact());

  // One macroblock at a time from its own word and phase: 0, 40 (20), 84 (10).
  const struct { u32 k, byte, phase; } singles[] = {{1, 40, 20}, {2, 84, 10}, {3, 128, 0}};
  for (const auto& s : singles) {
    GuardedBuffer<i16> one(512);
    // The pointer can only name a whole word, so the bit position inside it has to travel in the
    // record. It stays set between calls and is put back to 0 before the next read from the row's
    // start.
    rec.inputStartPhase = s.phase;
    ASSERT_EQ(f.ReadMacroblocks(raster.data() + s.byte, one.data(), 0, 1, AsParams(rec)), FORMATTER_SUCCESSFUL);
    ExpectMacroblock422(one.data(), pic, 16 * s.k, 16, "single");
    EXPECT_TRUE(one.Intact());
  }

  // The level shift and the clamp.
  rec.noLevelShift = 0;
  rec.inputStartPhase = 0;
  info.bitDepth = 8;
  info.lumaMin = 16, info.lumaMax = 235, info.chromaMin = 16, info.chromaMax = 240;
  Ready(f, info);
  ASSERT_EQ(f.ReadMacroblocks(raster.data(), blocks.data(), 0, 1, AsParams(rec)), FORMATTER_SUCCESSFUL);
  for (u32 c = 0; c < 8; ++c) {
    // The clamp works on the 8-bit value before the shift, so results lie between -112 and 107.
    // Clamping after subtracting 128 would give other numbers.
    const i32 v = std::min(std::max((pic.Y(c, 0) + 2) >> 2, 16), 235) - 128;
    EXPECT_EQ(blocks[c], v);
  }
}

// With six padding rows only the first ten of the 16 are read from the picture. The three classes
// must leave grey in the rest and keep to the space of the two requested macroblocks.
TEST(TenBitInput, PaddedLastRowFillsWithinTheMacroblocksAndMidGrey) {
  // Order 4 without separate fields: macroblock row i is picture row i.
  const Picture pic = RandomPicture(32, 16, 2);
  const std::vector<u8> raster = PackV210(pic, 128);
  const std::vector<u8> image = Pack2_8(pic, 64, false);
  InputRecord rec;
  rec.lastMacroblockRow = 1;
  rec.raster = image.data() + 64 / 4 * 16;
  rec.twoBitArea = image.data();
  for (u32 layout : {4u, 2u}) {
    // Layout 2 macroblocks hold four blocks, so they are 256 entries apart, against 512 for layout
    // 4.
    const std::size_t stride = layout == 2 ? 256 : 512;
    for (bool shifted : {false, true}) {
      rec.noLevelShift = shifted ? 0 : 1;
      FormatterInfo_t info = InputInfo(32, 16, 1, 8, 4, 0);
      info.extraPlaneRows = 6;
      info.blockLayout = layout;
      CBaseInputFormatterYUV_V210 v;
      CBaseInputFormatterYUV_10_2_8 p;
      COptInputFormatter_YUV_10Bit_2_8 o;
      Ready(v, info);
      Ready(p, info);
      Ready(o, info);
      const i32 level = shifted ? 128 : 0;
      // The fill follows the level shift as samples do: 127 without it and -1 with it.
      const i16 grey = i16(127 - level);
      for (int which = 0; which < 3; ++which) {
        // Two macroblocks exactly: a fill of 2 x 512 samples at the 256
        // stride would run past them.
        GuardedBuffer<i16> blocks(2 * stride);
        // The marker differs from both grey values, so an entry that the reader never filled
        // cannot pass for grey.
        blocks.Fill(0x5555);
        // The 2+8 classes get a null raster argument here and take both addresses from the record,
        // while the V210 class reads through its argument.
        const i32 r = which == 0   ? v.ReadMacroblocks(raster.data(), blocks.data(), 0, 2, AsParams(rec))
                      : which == 1 ? p.ReadMacroblocks(nullptr, blocks.data(), 0, 2, AsParams(rec))
                                   : o.ReadMacroblocks(nullptr, blocks.data(), 0, 2, AsParams(rec));
        ASSERT_EQ(r, FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(blocks.Intact()) << layout << " " << which;
        const i16* mb = blocks.data() + stride;  // macroblock 1: columns 16-31
        // The limits are 0 and 1023, so the rounded sample is not clipped: 1023 becomes 256 and is
        // expected as such.
        auto y8 = [&](u32 x, u32 row) { return i16(((pic.Y(x, row) + 2) >> 2) - level); };
        // Index 56 is row 7, column 0 of the first block, the last row of the upper half and so
        // present in both layouts.
        EXPECT_EQ(mb[8 * 7], y8(16, 7)) << which;
        if (layout == 2) continue;                              // 16x8: the upper half only
        // Block 2 begins at row 8, so its row 1 is picture row 9, the last one read; column 3 of
        // macroblock 1 is pixel 19.
        EXPECT_EQ(mb[2 * 64 + 1 * 8 + 3], y8(19, 9)) << which;  // rows 0-9 are read
        EXPECT_EQ(mb[3 * 64 + 2 * 8], grey) << which;           // rows 10-15 keep the fill
        EXPECT_EQ(mb[7 * 64 + 7 * 8 + 7], grey) << which;
      }
    }
  }
}

// Runs the plain and the optimized 2+8 class over the same image in both component orders, first
// as 4:2:2, then as 4:1:1 and 4:2:0 with six blocks to compare.
TEST(TwoBit8Input, BlocksOfEveryChromaCodeMatchThePicture) {
  const Picture pic = RandomPicture(64, 16, 3);
  for (bool cbFirst : {false, true}) {
    // The raster's last row ends at an inaccessible page: no class reads
    // columns past its last macroblock.
    const testsupport::EdgeBuffer image(Pack2_8(pic, 128, cbFirst));
    InputRecord rec;
    rec.noLevelShift = 1;
    rec.twoBitArea = image.data();
    rec.raster = image.data() + 128 / 4 * 16;
    FormatterInfo_t info = InputInfo(64, 16, 1, 10, 4, 0);
    // The order has to match the way the image was packed; with the wrong one, luma and chroma
    // would change places.
    info.colorComponentOrder = cbFirst ? 2 : 1;
    CBaseInputFormatterYUV_10_2_8 plain;
    COptInputFormatter_YUV_10Bit_2_8 opt;
    Ready(plain, info);
    Ready(opt, info);
    for (CDCTInputFormatter* f : {static_cast<CDCTInputFormatter*>(&plain), static_cast<CDCTInputFormatter*>(&opt)}) {
      GuardedBuffer<i16> blocks(4 * 512);
      ASSERT_EQ(f->ReadMacroblocks(nullptr, blocks.data(), 0, 4, AsParams(rec)), FORMATTER_SUCCESSFUL);
      for (u32 k = 0; k < 4; ++k) ExpectMacroblock422(blocks.data() + k * 512, pic, 16 * k, 16, "2+8");
      EXPECT_TRUE(blocks.Intact());
    }
    // 4:1:1 and line-alternating 4:2:0 with layout 3 (Cr block 4, Cb block 5).
    info.blockLayout = 3;
    for (u32 chroma : {32u, 8u}) {
      info.sourceChromaFormat = chroma;
      Ready(plain, info);
      Ready(opt, info);
      // The two classes place macroblocks at different distances in this layout, 384 entries
      // against 768. Only the first six blocks of each are compared.
      const std::size_t plainStride = 384, optStride = 768;
      for (int which = 0; which < 2; ++which) {
        CDCTInputFormatter* f = which ? static_cast<CDCTInputFormatter*>(&opt) : &plain;
        const std::size_t stride = which ? optStride : plainStride;
        // A 4:1:1 macroblock is 32 pixels wide, so the 64-pixel row holds two of them; at 4:2:0 it
        // holds four.
        const u32 count = chroma == 32 ? 2 : 4;
        GuardedBuffer<i16> blocks(count * stride);
        ASSERT_EQ(f->ReadMacroblocks(nullptr, blocks.data(), 0, count, AsParams(rec)), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(blocks.Intact());
        for (u32 k = 0; k < count; ++k) {
          const i16* mb = blocks.data() + k * stride;
          if (chroma == 32) {
            // 32 columns by 8 rows from column 32k; chroma of every other pair.
            for (u32 r = 0; r < 8; ++r)
              for (u32 c = 0; c < 8; ++c) {
                // The four luma blocks lie side by side here rather than two above two, so block b
                // starts at column 32 * k + 8 * b.
                for (u32 b = 0; b < 4; ++b)
                  ASSERT_EQ(mb[b * 64 + 8 * r + c], pic.Y(32 * k + 8 * b + c, r)) << which << " k" << k;
                ASSERT_EQ(mb[4 * 64 + 8 * r + c], pic.Cr(16 * k + 2 * c, r)) << which;
                ASSERT_EQ(mb[5 * 64 + 8 * r + c], pic.Cb(16 * k + 2 * c, r)) << which;
              }
          } else {
            // Rows of pairs 0, 2, 4, 6 give Cr, the others Cb.
            for (u32 n = 0; n < 8; ++n) {
              // n runs over the chroma block's rows. For n = 0 to 3 the Cr rows are 0, 1, 4, 5 and
              // the Cb rows 2, 3, 6, 7, so no picture row supplies both components.
              const u32 crRow = 4 * (n / 2) + (n & 1), cbRow = crRow + 2;
              for (u32 c = 0; c < 8; ++c) {
                ASSERT_EQ(mb[4 * 64 + 8 * n + c], pic.Cr(8 * k + c, crRow)) << which;
                ASSERT_EQ(mb[5 * 64 + 8 * n + c], pic.Cb(8 * k + c, cbRow)) << which;
              }
            }
            ASSERT_EQ(mb[3 * 64 + 63], pic.Y(16 * k + 15, 15));
          }
        }
      }
    }
  }
}

// The picture's fields stored one after the other (first field rows, then
// second field rows).
Picture FieldsApart(const Picture& pic) {
  Picture out = pic;
  for (u32 r = 0; r < pic.h; ++r) {
    // For eight rows, stored rows 0 to 3 come from picture rows 0, 2, 4, 6 and stored rows 4 to 7
    // from 1, 3, 5, 7. The height has to be even for the fields to be equal.
    const u32 src = r < pic.h / 2 ? 2 * r : 2 * (r - pic.h / 2) + 1;
    std::copy_n(pic.y.begin() + src * pic.w, pic.w, out.y.begin() + r * pic.w);
    std::copy_n(pic.cb.begin() + src * pic.w / 2, pic.w / 2, out.cb.begin() + r * pic.w / 2);
    std::copy_n(pic.cr.begin() + src * pic.w / 2, pic.w / 2, out.cr.begin() + r * pic.w / 2);
  }
  return out;
}

// which is 0 for the upper half of the rows and 1 for the lower; after FieldsApart these are the
// first and second field.
Picture Half(const Picture& pic, u32 which) {
  Picture out{pic.w, pic.h / 2, {}, {}, {}};
  // n counts the luma samples of one half. Each chroma plane has half as many, which is why its
  // offsets use which * n / 2.
  const u32 n = pic.w * pic.h / 2;
  out.y.assign(pic.y.begin() + which * n, pic.y.begin() + (which + 1) * n);
  out.cb.assign(pic.cb.begin() + which * n / 2, pic.cb.begin() + (which + 1) * n / 2);
  out.cr.assign(pic.cr.begin() + which * n / 2, pic.cr.begin() + (which + 1) * n / 2);
  return out;
}

TEST(TwoBit8Input, LowPartsJoinTheirRasterBytes) {
  // 2-bit byte 0xE4 (11 10 01 00) with raster bytes 0x80 0x40 0xC0 0x10 in
  // order 1: Y0 512, Cb 257, Y1 770, Cr 67; at 8 bits 128, 64, 193, 17.
  for (u8 depth : {10, 8}) {
    FormatterInfo_t info = InputInfo(2, 2, 1, depth, 1, 1);
    info.inRowBytes = 4;
    info.lumaMax = info.chromaMax = depth == 10 ? 1023 : 255;
    CBaseInputFormatterYUV_10_2_8 f;
    Ready(f, info);
    InputRecord rec;
    rec.noLevelShift = 1;
    // Two rows: 2-bit rows of one byte, then raster rows of four.
    const std::vector<u8> two = {0xE4, 0xE4, 0x80, 0x40, 0xC0, 0x10, 0x80, 0x40, 0xC0, 0x10};
    GuardedBuffer<i16> planes(2 * 2 * 2);
    // Unlike the block reads, which take two addresses from the record, this call gets one pointer
    // to the whole image, 2-bit rows first. The output is planar: four luma samples, then two Cb
    // and two Cr.
    ASSERT_EQ(f.ReadLines(two.data(), reinterpret_cast<u8*>(planes.data()), 0, 2, AsParams(rec)), FORMATTER_SUCCESSFUL);
    // The second sample is (0x40 << 2) | 1 = 257, and at 8 bits (257 + 2) >> 2 = 64.
    const std::vector<i16> want = depth == 10 ? std::vector<i16>{512, 770, 512, 770, 257, 257, 67, 67}
                                              : std::vector<i16>{128, 193, 128, 193, 64, 64, 17, 17};
    EXPECT_EQ(planes.ToVector(), want) << int(depth);
    EXPECT_TRUE(planes.Intact());
  }
}

// The sources hold the two fields one after the other, yet the planes must come out in picture row
// order, so the results are compared with pic and not with apart.
TEST(TenBitInput, LinesOfEveryClassFromFieldsStoredApart) {
  const u32 w = 112, h = 8;  // 112 pixels: two V210 blocks and a partial one
  const Picture pic = RandomPicture(w, h, 4);
  const Picture apart = FieldsApart(pic);
  const std::vector<u8> v210 = PackV210(apart, 384);
  // Each field is a complete 2+8 image with its own 2-bit area ahead of its raster. Packing the
  // whole picture at once would put both 2-bit areas in front.
  std::vector<u8> image = Pack2_8(Half(apart, 0), 2 * w, false);
  const std::vector<u8> second = Pack2_8(Half(apart, 1), 2 * w, false);
  image.insert(image.end(), second.begin(), second.end());
  FormatterInfo_t info = InputInfo(w, h, 1, 10, 4, 1);
  CBaseInputFormatterYUV_10_2_8 tPlain;
  COptInputFormatter_YUV_10Bit_2_8 tOpt;
  Ready(tPlain, info);
  Ready(tOpt, info);
  // V210 rows come in blocks of 48 pixels and 128 bytes, so 112 pixels need three blocks, 384
  // bytes. The 2+8 classes were configured before this pitch was set.
  info.inRowBytes = 384;
  CBaseInputFormatterYUV_V210 vPlain;
  COptDCTInputFormatter_YUV_V210 vOpt;
  Ready(vPlain, info);
  Ready(vOpt, info);
  struct Case {
    CDCTInputFormatter* f;
    const u8* raster;
    bool sse2;
    const char* name;
  } const cases[] = {{&vPlain, v210.data(), false, "v210 plain"},
                     {&vOpt, v210.data(), true, "v210 sse2"},
                     {&tPlain, image.data(), false, "2+8 plain"},
                     {&tOpt, image.data(), true, "2+8 sse2"}};
  for (const Case& c : cases) {
    for (u8 depth : {10, 9, 8}) {
      info.bitDepth = depth;
      // At 8 bits the studio limits: the upper one tested first (plain) or
      // the lower one applied first (SSE2) agree where lower < upper.
      const bool limits = depth == 8;
      info.lumaMin = limits ? 16 : 0, info.lumaMax = limits ? 235 : 1023;
      info.chromaMin = limits ? 16 : 0, info.chromaMax = limits ? 240 : 1023;
      info.inRowBytes = c.raster == v210.data() ? 384 : 0;
      ASSERT_EQ(c.f->Configure(&info), FORMATTER_SUCCESSFUL);
      InputRecord rec;
      // Only the value 1 turns the level shift off; the 8-bit and 9-bit runs pass 2 and still
      // expect shifted samples.
      rec.noLevelShift = depth == 10 ? 1 : 2;  // 2 still shifts
      GuardedBuffer<i16> planes(2 * w * h);
      ASSERT_EQ(c.f->ReadLines(c.raster, reinterpret_cast<u8*>(planes.data()), 0, h, AsParams(rec)),
                FORMATTER_SUCCESSFUL)
          << c.name;
      EXPECT_TRUE(planes.Intact()) << c.name;
      auto expect = [&](u16 v, bool luma = false) {
        if (depth == 10) return i32(v);
        if (depth == 8) return std::min<i32>(std::max<i32>((v + 2) >> 2, 16), luma ? 235 : 240) - 128;
        // At 9 bits the classes differ: the plain ones keep nine bits, while the SSE2 ones deliver
        // 8-bit values. Sample 513 gives 257 - 256 = 1 in the first case and 128 - 128 = 0 in the
        // second.
        return c.sse2 ? ((v + 2) >> 2) - 128 : ((v + 1) >> 1) - 256;
      };
      const i16* y = planes.data();
      const i16* cb = y + w * h;
      const i16* cr = cb + w / 2 * h;
      for (u32 r = 0; r < h; ++r) {
        for (u32 x = 0; x < w; ++x)
          ASSERT_EQ(y[r * w + x], expect(pic.Y(x, r), true)) << c.name << " r" << r << " x" << x;
        for (u32 p = 0; p < w / 2; ++p) {
          ASSERT_EQ(cb[r * w / 2 + p], expect(pic.Cb(p, r))) << c.name << " r" << r;
          ASSERT_EQ(cr[r * w / 2 + p], expect(pic.Cr(p, r))) << c.name << " r" << r;
        }
      }
    }
  }
}

TEST(TenBitInput, EightBitPlanesGroupsFinalPairAndChromaMeans) {
  const u32 w = 32, h = 8;
  Picture pic = RandomPicture(w, h, 6);
  // The fixed samples make the two field orders tell apart: averaging row 0 with row 2 gives 102
  // in the output, with row 1 it gives 146.
  pic.y[0] = 275;
  pic.cb[0] = 668;            // row 0
  pic.cb[2 * (w / 2)] = 146;  // row 2
  pic.cb[1 * (w / 2)] = 500;  // row 1
  const std::vector<u8> v210 = PackV210(pic, 128);
  const std::vector<u8> image = Pack2_8(pic, 2 * w, false);
  for (bool twoBit : {false, true}) {
    FormatterInfo_t info = InputInfo(w, h, 256, 8, 1, 1);
    info.sampleSizeCode = 1;
    COptDCTInputFormatter_YUV_V210 v;
    COptInputFormatter_YUV_10Bit_2_8 t;
    CDCTInputFormatter* f = twoBit ? static_cast<CDCTInputFormatter*>(&t) : &v;
    const u8* raster = twoBit ? image.data() : v210.data();
    ASSERT_EQ(f->Configure(&info), FORMATTER_SUCCESSFUL);
    InputRecord rec;
    rec.noLevelShift = 1;
    // The 8-bit 4:2:0 output takes w * h luma bytes followed by two chroma planes of w * h / 4
    // each.
    GuardedBuffer<u8> planes(w * h + w * h / 2);
    planes.FillBytes(0xEE);
    // Six rows are one group of four and a final pair, so both paths of the line reader run.
    ASSERT_EQ(f->ReadLines(raster, planes.data(), 0, 6, AsParams(rec)), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(planes[0], 69);                              // (275 + 2) >> 2
    EXPECT_EQ(planes[w * h], 102);                         // order 1: rows 0 and 2, (668 + 146 + 1) >> 1 = 407 -> 102
    EXPECT_EQ(planes[5 * w + 3], (pic.Y(3, 5) + 2) >> 2);  // the final pair's second row
    EXPECT_EQ(planes[6 * w], 0xEE);                        // row 6 not converted
    // Order 64 means rows 0 and 1.
    info.bufferFieldOrder = 64;
    ASSERT_EQ(f->Configure(&info), FORMATTER_SUCCESSFUL);
    ASSERT_EQ(f->ReadLines(raster, planes.data(), 0, 4, AsParams(rec)), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(planes[w * h], (((668 + 500 + 1) >> 1) + 2) >> 2);
    // Shifted: below 128 saturates to 0. An odd count: -5 after the group.
    rec.noLevelShift = 0;
    planes.FillBytes(0xEE);
    // The error comes after the first four rows have been converted, so a caller finds partial
    // output: row 0 is written, row 4 still holds the marker.
    EXPECT_EQ(f->ReadLines(raster, planes.data(), 0, 7, AsParams(rec)), FORMATTER_ERROR_ODD_WIDTH);
    EXPECT_EQ(planes[0], 0);
    EXPECT_EQ(planes[4 * w], 0xEE);
    EXPECT_TRUE(planes.Intact());
  }
}

// 20 pairs a row: the chroma means of the last four pairs come after the
// eight-pair groups, and round the same way.
TEST(TenBitInput, ChromaMeansPastTheLastWholeGroup) {
  // A pitch of 128 bytes has room for 48 pixels, so the 40 used here leave padding at the end of
  // each V210 row.
  const u32 w = 40, h = 8;
  for (u64 seed = 12; seed < 24; ++seed)
    for (bool twoBit : {false, true}) {
      // The mean's rounding reaches the 8-bit sample for about one pair in eight.
      const Picture pic = RandomPicture(w, h, seed);
      const std::vector<u8> v210 = PackV210(pic, 128);
      const std::vector<u8> image = Pack2_8(pic, 2 * w, false);
      FormatterInfo_t info = InputInfo(w, h, 256, 8, 1, 1);
      info.sampleSizeCode = 1;
      COptDCTInputFormatter_YUV_V210 v;
      COptInputFormatter_YUV_10Bit_2_8 t;
      CDCTInputFormatter* f = twoBit ? static_cast<CDCTInputFormatter*>(&t) : &v;
      ASSERT_EQ(f->Configure(&info), FORMATTER_SUCCESSFUL);
      InputRecord rec;
      rec.noLevelShift = 1;
      GuardedBuffer<u8> planes(w * h + w * h / 2);
      ASSERT_EQ(f->ReadLines(twoBit ? image.data() : v210.data(), planes.data(), 0, 4, AsParams(rec)),
                FORMATTER_SUCCESSFUL);
      for (u32 p = 0; p < w / 2; ++p) {
        // The mean is rounded at ten bits before the reduction to eight. Samples 1 and 2 average
        // to 2 and give 1; a mean cut down to 1 would give 0.
        EXPECT_EQ(planes[w * h + p], (((pic.Cb(p, 0) + pic.Cb(p, 2) + 1) >> 1) + 2) >> 2) << twoBit << " pair " << p;
        EXPECT_EQ(planes[w * h + w * h / 4 + p], (((pic.Cr(p, 0) + pic.Cr(p, 2) + 1) >> 1) + 2) >> 2)
            << twoBit << " pair " << p;
      }
    }
}

// 4:2:2 layout 1 leaves the lower blocks' entries on the upper ones: both
// block readers refuse it before writing, instead of reading half a
// macroblock over the other half.
TEST(TenBitInput, OverlappingFourTwoTwoLayoutIsRefused) {
  const Picture pic = RandomPicture(16, 16, 9);
  const std::vector<u8> raster = PackV210(pic, 128);
  const std::vector<u8> image = Pack2_8(pic, 32, false);
  InputRecord rec;
  rec.twoBitArea = image.data();
  rec.raster = image.data() + 16 * 8;
  FormatterInfo_t info = InputInfo(16, 16, 1, 10, 1, 1);
  info.blockLayout = 1;
  CBaseInputFormatterYUV_V210 v;
  CBaseInputFormatterYUV_10_2_8 p;
  // Configure accepts this layout; the refusal comes from the block read itself, so its return
  // value has to be checked.
  Ready(v, info);
  Ready(p, info);
  GuardedBuffer<i16> a(512), b(512);
  a.Fill(7);
  b.Fill(7);
  EXPECT_EQ(v.ReadMacroblocks(raster.data(), a.data(), 0, 1, AsParams(rec)), FORMATTER_OPERATION_NOTSUPPORTED);
  EXPECT_EQ(p.ReadMacroblocks(image.data(), b.data(), 0, 1, AsParams(rec)), FORMATTER_OPERATION_NOTSUPPORTED);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_TRUE(a[i] == 7 && b[i] == 7) << i;
}

TEST(TenBitInput, Refusals) {
  const Picture pic = RandomPicture(32, 16, 5);
  const std::vector<u8> raster = PackV210(pic, 128);
  const std::vector<u8> image = Pack2_8(pic, 64, false);
  InputRecord rec;
  rec.twoBitArea = image.data();
  rec.raster = image.data() + 16 * 16;
  {
    CBaseInputFormatterYUV_V210 v;
    FormatterInfo_t info = InputInfo(32, 16, 1, 11);
    EXPECT_EQ(v.Configure(&info), FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE);
    i16 b[512];
    // The rejected Configure leaves the formatter uninitialized, so a read that follows reports
    // that instead of running with unsupported settings.
    EXPECT_EQ(v.ReadMacroblocks(raster.data(), b, 0, 1, AsParams(rec)), FORMATTER_ERROR_NO_INITIALIZATION);
    info.bitDepth = 0;
    EXPECT_EQ(v.Configure(&info), FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE);
    // A pitch shorter than the row: V210 128 bytes for 32 pixels, 2+8 64.
    info.bitDepth = 8;
    // The samples of 32 pixels need only 22 words, 88 bytes, but the limit is the row rounded up
    // to whole 128-byte blocks, so 124 is refused.
    info.inRowBytes = 124;
    EXPECT_EQ(v.Configure(&info), FORMATTER_OPERATION_NOTSUPPORTED);
    info.inRowBytes = 128;
    EXPECT_EQ(v.Configure(&info), FORMATTER_SUCCESSFUL);
    COptInputFormatter_YUV_10Bit_2_8 o;
    info.inRowBytes = 60;
    EXPECT_EQ(o.Configure(&info), FORMATTER_OPERATION_NOTSUPPORTED);
    info.inRowBytes = 64;
    EXPECT_EQ(o.Configure(&info), FORMATTER_SUCCESSFUL);
  }
  struct Case {
    const char* name;
    u32 order, chroma, sampleSize;
    // These are the expected return codes, 0 for success. The blocks value is shared by the three
    // block readers called below, while each of the four line readers has a column of its own.
    i32 blocks, v210Plain, v210Sse2, plain2_8, sse2_2_8;
  } const cases[] = {
      {"order 16", 16, 1, 2, -3, -3, -3, -3, -3},
      {"order 512", 512, 1, 2, -3, -3, -3, -3, -3},
      {"order 2 in the plain 2+8 lines", 2, 1, 2, 0, 0, 0, -3, 0},
      {"4:2:0 alternate, default layout", 1, 8, 2, 3, 0, 12, 12, 12},
      {"4:2:0 lines at 16 bits", 1, 256, 2, 12, 0, 12, 12, 12},
      {"8-bit planes", 1, 1, 1, 0, 0, 0, -6, 0},
      {"8-bit 4:1:1 planes, default layout", 1, 32, 1, 3, 0, 12, -6, 12},
      {"sample size 3", 1, 1, 3, 0, 0, -6, -6, -6},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = InputInfo(32, 16, c.chroma, 8, c.order, 1);
    info.sampleSizeCode = c.sampleSize;
    CBaseInputFormatterYUV_V210 v;
    COptDCTInputFormatter_YUV_V210 vo;
    CBaseInputFormatterYUV_10_2_8 p;
    COptInputFormatter_YUV_10Bit_2_8 o;
    // Each combination in the table passes Configure, so the codes below come from the read calls.
    Ready(v, info);
    Ready(vo, info);
    Ready(p, info);
    Ready(o, info);
    // A refusal writes nothing.
    auto check = [&](auto&& call, i32 expected, auto& buffer, const char* what) {
      // The marker is set anew before each call, so output from an earlier successful read cannot
      // hide a write or be mistaken for one.
      buffer.FillBytes(7);
      EXPECT_EQ(call(), expected) << c.name << ": " << what;
      if (expected != 0) {
        for (std::size_t i = 0; i < buffer.bytes(); ++i) {
          ASSERT_EQ(reinterpret_cast<const u8*>(buffer.data())[i], 7) << c.name << ": " << what;
        }
      }
      EXPECT_TRUE(buffer.Intact()) << c.name << ": " << what;
    };
    GuardedBuffer<i16> blocks(2 * 512);
    // The space suits the largest output here, 16-bit 4:2:2 planes: 2 * 32 * 16 samples of two
    // bytes.
    GuardedBuffer<u8> planes(4 * 32 * 16);
    const u32* rp = AsParams(rec);
    check([&] { return v.ReadMacroblocks(raster.data(), blocks.data(), 0, 2, rp); }, c.blocks, blocks, "v210 blocks");
    check([&] { return p.ReadMacroblocks(nullptr, blocks.data(), 0, 2, rp); }, c.blocks, blocks, "2+8 blocks");
    check([&] { return o.ReadMacroblocks(nullptr, blocks.data(), 0, 2, rp); }, c.blocks, blocks, "2+8 sse2 blocks");
    check([&] { return v.ReadLines(raster.data(), planes.data(), 0, 16, rp); }, c.v210Plain, planes, "v210 lines");
    check([&] { return vo.ReadLines(raster.data(), planes.data(), 0, 16, rp); }, c.v210Sse2, planes, "v210 sse2");
    check([&] { return p.ReadLines(image.data(), planes.data(), 0, 16, rp); }, c.plain2_8, planes, "2+8 lines");
    check([&] { return o.ReadLines(image.data(), planes.data(), 0, 16, rp); }, c.sse2_2_8, planes, "2+8 sse2");
  }
  // Null buffers.
  COptInputFormatter_YUV_10Bit_2_8 o;
  FormatterInfo_t info = InputInfo(32, 16, 1, 8, 64, 1);
  Ready(o, info);
  InputRecord none;
  u8 planes[16];
  EXPECT_EQ(o.ReadLines(nullptr, planes, 0, 2, AsParams(none)), FORMATTER_ERROR_NULL_BUFFER);
  EXPECT_EQ(o.ReadLines(image.data(), nullptr, 0, 2, AsParams(rec)), FORMATTER_ERROR_NULL_BUFFER);
  i16 b[512];
  // With a null raster argument the addresses must come from the record, and this record was never
  // given them.
  EXPECT_EQ(o.ReadMacroblocks(nullptr, b, 0, 1, AsParams(none)), FORMATTER_ERROR_NULL_BUFFER);
}

}  // namespace
