// The shared macroblock walk: which block rows are visited, the raster
// line and column each lands on and where its samples are read, checked
// by geometry (frame and field macroblocks, side by side, field areas,
// reduced resolution, padded last rows) rather than by the placement
// formulas themselves.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/core/MacroblockWalk.h"

namespace {

struct Visit {
  u32 row;
  bool lower;
  std::ptrdiff_t offset;
  std::ptrdiff_t left[3], right[3];
};

struct WalkSetup {
  u32 fieldOrder = 1;
  u32 separateFields = 1;
  u32 resolution = 1;
  u32 blockLayout = 4;
  u16 extraPlaneRows = 0;
  u32 fieldMode = 0;
  u8 sideBySide = 0;
  u32 lastRow = 0;
};

constexpr u16 kWidth = 64;   // lineBytes 128 elements at full resolution
constexpr u16 kHeight = 32;  // second field area 16 lines down

std::vector<Visit> Walk(const WalkSetup& s, u32 count = 1, const mbwalk::Components& comps = mbwalk::kYCbCr,
                        u32 samples = 512, CDCTOutputFormatter* out = nullptr) {
  CBaseDCTOutputFormatterYUV_USHORT_10_6 own;
  CDCTOutputFormatter& f = out ? *out : own;
  FormatterInfo_t info;
  info.sourceChromaFormat = 1;
  info.bufferFieldOrder = s.fieldOrder;
  info.separateFields = s.separateFields;
  info.resolution = s.resolution;
  info.blockLayout = s.blockLayout;
  info.extraPlaneRows = s.extraPlaneRows;
  info.width = kWidth;
  info.height = kHeight;
  info.colorComponentOrder = 1;
  EXPECT_EQ(f.Init(&info), 0);
  MacroblockFormatParams params;
  params.fieldMode = s.fieldMode;
  params.sideBySide = s.sideBySide;
  params.lastMacroblockRow = s.lastRow;
  f.samplesPerPixel = 2;
  f.ComputeLayout(&params, 2);
  mbwalk::TrimLastRow(f, params);
  static const i16 blocks[768 * 4] = {};
  std::vector<Visit> visits;
  mbwalk::WalkMacroblocks(f, params, blocks, count, samples, comps, mbwalk::Order::kMacroblockMajor,
                          mbwalk::StandardPlacement, [&](const mbwalk::BlockRow& r) {
                            Visit v{r.place.row, r.place.lower, r.offset, {}, {}};
                            for (int c = 0; c < 3; ++c) {
                              v.left[c] = r.left[c] - blocks;
                              v.right[c] = r.right[c] - blocks;
                            }
                            visits.push_back(v);
                          });
  return visits;
}

constexpr std::ptrdiff_t kLine = 2 * kWidth;

// Frame macroblocks in one frame: 16 block rows on 16 consecutive lines,
// upper rows from blocks 0, 1 (Cb 4, Cr 6), lower from 2, 3 (5, 7), the
// next macroblock 16 pixels right and 512 samples on.
TEST(MacroblockWalk, FrameMacroblocksFillSixteenLines) {
  const std::vector<Visit> v = Walk({}, 2);
  ASSERT_EQ(v.size(), 32u);
  for (const Visit& x : v) {
    const std::ptrdiff_t m = &x - &v[0] >= 16 ? 1 : 0;
    const std::ptrdiff_t e = x.row % 8;
    EXPECT_EQ(x.offset, x.row * kLine + 32 * m) << x.row;
    EXPECT_EQ(x.left[0], 512 * m + (x.lower ? 128 : 0) + 8 * e);
    EXPECT_EQ(x.right[0], 512 * m + (x.lower ? 192 : 64) + 8 * e);
    EXPECT_EQ(x.left[1], 512 * m + (x.lower ? 320 : 256) + 8 * e);
    EXPECT_EQ(x.left[2], 512 * m + (x.lower ? 448 : 384) + 8 * e);
    EXPECT_EQ(x.right[1], x.left[1]);
  }
}

// Field macroblocks interleave: upper rows on even lines, lower on odd;
// side by side puts the lower rows of a frame macroblock on the upper
// rows' lines one macroblock to the right; orders 4 / 8 send one band to
// the second field area (16 lines down).
TEST(MacroblockWalk, FieldMacroblocksAndFieldAreas) {
  const auto lines = [](const WalkSetup& s) {
    std::vector<std::ptrdiff_t> out;
    for (const Visit& x : Walk(s)) out.push_back(x.offset);
    return out;
  };
  std::vector<std::ptrdiff_t> interleaved, beside, topSecond, bottomSecond;
  for (u32 r = 0; r < 16; ++r) {
    const u32 e = r % 8;
    interleaved.push_back(r < 8 ? 2 * e * kLine : (2 * e + 1) * kLine);
    beside.push_back(r < 8 ? e * kLine : e * kLine + 32);
    topSecond.push_back(r < 8 ? (16 + e) * kLine : e * kLine);
    bottomSecond.push_back(r < 8 ? e * kLine : (16 + e) * kLine);
  }
  WalkSetup field;
  field.fieldMode = 1;
  EXPECT_EQ(lines(field), interleaved);
  WalkSetup sbs;
  sbs.sideBySide = 1;
  EXPECT_EQ(lines(sbs), beside);
  WalkSetup order8 = field;
  order8.fieldOrder = 8;
  EXPECT_EQ(lines(order8), topSecond);
  WalkSetup order4 = field;
  order4.fieldOrder = 4;
  EXPECT_EQ(lines(order4), bottomSecond);
}

// A padded last row visits only the picture's lines; padding beyond a
// macroblock visits nothing (the row counter must not run away), and a
// layout without lower blocks gains none from padding.
TEST(MacroblockWalk, PaddedLastRow) {
  struct Case {
    u16 extra;
    u32 layout;
    u32 fieldMode;
    u8 sideBySide;
    u32 upper, lower;
  };
  const Case cases[] = {
      {0, 4, 0, 0, 8, 8},  {12, 4, 0, 0, 4, 0}, {3, 4, 0, 0, 8, 5}, {16, 4, 0, 0, 0, 0},
      {40, 4, 0, 0, 0, 0}, {3, 2, 0, 0, 8, 0},  {3, 4, 1, 1, 7, 6},
  };
  for (const Case& c : cases) {
    WalkSetup s;
    s.lastRow = 1;
    s.extraPlaneRows = c.extra;
    s.blockLayout = c.layout;
    s.fieldMode = c.fieldMode;
    s.sideBySide = c.sideBySide;
    u32 upper = 0, lower = 0;
    for (const Visit& x : Walk(s)) {
      (x.lower ? lower : upper) += 1;
      // Every read stays in its macroblock and every line in the raster.
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(x.left[k], 0);
        EXPECT_LE(x.right[k] + 8, 512);
      }
      EXPECT_GE(x.offset, 0);
      EXPECT_LT(x.offset, kHeight * kLine);
    }
    EXPECT_EQ(upper, c.upper) << "extra " << c.extra << " layout " << c.layout;
    EXPECT_EQ(lower, c.lower) << "extra " << c.extra << " layout " << c.layout;
  }
}

// Half and quarter resolution, one field of frame macroblocks in one
// frame (code 16, fields not separate): two passes over the upper rows;
// each visited row lands on its own line (32 / res of them, twice the
// reduced macroblock's: the writers refuse this geometry) and every read
// stays inside the block it names.
TEST(MacroblockWalk, ReducedResolutionSingleField) {
  for (u32 res : {2u, 4u}) {
    WalkSetup s;
    s.fieldOrder = 16;
    s.separateFields = 0;
    s.resolution = res;
    const std::vector<Visit> v = Walk(s);
    const u32 n = 8 / res;  // block side at this resolution
    std::set<std::ptrdiff_t> offsets;
    for (const Visit& x : v) {
      offsets.insert(x.offset);
      const std::ptrdiff_t slot = x.left[0] / 64 * 64;
      EXPECT_LT(x.left[0] - slot + n, 64) << res;
    }
    EXPECT_EQ(offsets.size(), v.size()) << "two rows on one line at resolution " << res;
    EXPECT_EQ(v.size(), 2 * 16 / res) << res;
  }
}

// Field macroblocks into one field at half and quarter size in a padded
// last row: each visited row gives two lines (the second pass), so the
// walk keeps exactly the lines that hold a visible row, ceil((16 - extra)
// / resolution), and none below them.
TEST(MacroblockWalk, ReducedFieldMacroblocksStopAtThePicture) {
  for (u32 order : {16u, 32u})
    for (u32 res : {2u, 4u})
      for (u16 extra : {4, 8, 12, 16}) {
        SCOPED_TRACE(testing::Message() << "order " << order << " res " << res << " extra " << extra);
        WalkSetup s;
        s.fieldOrder = order, s.resolution = res, s.fieldMode = 1, s.extraPlaneRows = extra, s.lastRow = 1;
        const std::ptrdiff_t line = 2 * kWidth / res;  // lineBytes
        std::set<std::ptrdiff_t> lines;
        for (const Visit& x : Walk(s)) {
          EXPECT_EQ(x.offset % line, 0);
          lines.insert(x.offset / line);
        }
        std::set<std::ptrdiff_t> want;
        for (u32 l = 0; l < (16u - extra + res - 1) / res; ++l) want.insert(l);
        EXPECT_EQ(lines, want);
      }
}

// RGB-domain macroblocks: each of R', G', B' has four blocks, named by
// entries 8 to 19 of layout 7.
TEST(MacroblockWalk, RGBComponentsFollowLayoutSeven) {
  WalkSetup s;
  s.blockLayout = 7;
  CBaseDCTOutputFormatterYUV_USHORT_10_6 f;
  const std::vector<Visit> v = Walk(s, 1, mbwalk::kRGB, 768, &f);
  ASSERT_EQ(v.size(), 16u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(v[0].left[c], 8 * f.blockOrder[8 + 4 * c]);
    EXPECT_EQ(v[0].right[c], 8 * f.blockOrder[9 + 4 * c]);
    EXPECT_EQ(v[9].left[c], 8 * f.blockOrder[10 + 4 * c] + 8);
    EXPECT_EQ(v[9].right[c], 8 * f.blockOrder[11 + 4 * c] + 8);
  }
}

// The second field alone at half and quarter size (code 32) from field
// macroblocks: every read lies in the component's own lower blocks, as
// the first field's (code 16) in its upper ones, under every layout that
// names them and with a padded last row that lowers topRows.
TEST(MacroblockWalk, SecondFieldAloneReadsItsOwnLowerBlocks) {
  struct Case {
    u32 layout;
    bool rgb;
    u16 extraRows;
  } cases[] = {{3, false, 0}, {4, false, 0}, {5, false, 0}, {7, true, 0}, {4, false, 12}, {7, true, 12}};
  for (const Case& k : cases)
    for (u32 res : {2u, 4u}) {
      SCOPED_TRACE(testing::Message() << "layout " << k.layout << " res " << res << " extra " << k.extraRows);
      const mbwalk::Components& comps = k.rgb ? mbwalk::kRGB : mbwalk::kYCbCr;
      const u32 samples = k.rgb ? 768 : 512;
      WalkSetup s;
      s.blockLayout = k.layout, s.resolution = res, s.fieldMode = 1, s.extraPlaneRows = k.extraRows, s.lastRow = 1;
      CBaseDCTOutputFormatterYUV_USHORT_10_6 first, second;
      s.fieldOrder = 16;
      const std::vector<Visit> a = Walk(s, 1, comps, samples, &first);
      s.fieldOrder = 32;
      const std::vector<Visit> b = Walk(s, 1, comps, samples, &second);
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c) {
          const mbwalk::Component& m = comps.c[c];
          auto in = [&](u8 role) { return std::ptrdiff_t(8) * second.blockOrder[role]; };
          EXPECT_EQ(a[i].left[c] - in(m.upperLeft), b[i].left[c] - in(m.lowerLeft)) << "row " << i << " comp " << c;
          EXPECT_EQ(a[i].right[c] - in(m.upperRight), b[i].right[c] - in(m.lowerRight)) << "row " << i << " comp " << c;
          EXPECT_GE(b[i].left[c], in(m.lowerLeft));
          EXPECT_LT(b[i].left[c], in(m.lowerLeft) + 64);
        }
    }
}

// PairSample: a split component takes two samples a pair and moves to the
// right block after four pixels of the left one, at every pair step.
TEST(MacroblockWalk, PairSamplesCrossToTheRightBlock) {
  static const i16 blocks[128] = {};
  mbwalk::BlockRow row{};
  row.left[0] = blocks;
  row.right[0] = blocks + 64;
  row.left[1] = row.right[1] = blocks + 100;
  struct Case {
    u32 step, visit;
    std::ptrdiff_t luma, chroma;
  };
  for (const Case& c : {Case{1, 0, 0, 100}, Case{1, 3, 6, 103}, Case{1, 4, 64, 104}, Case{1, 7, 70, 107},
                        Case{2, 1, 2, 101}, Case{2, 2, 64, 102}, Case{4, 0, 0, 100}, Case{4, 1, 64, 101}}) {
    EXPECT_EQ(mbwalk::PairSample(row, 0, c.visit, c.step, true) - blocks, c.luma) << c.step << "/" << c.visit;
    EXPECT_EQ(mbwalk::PairSample(row, 1, c.visit, c.step, false) - blocks, c.chroma) << c.step << "/" << c.visit;
  }
}

}  // namespace
