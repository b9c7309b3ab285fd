// Planar lines of both four-word RGB families: the worked pixels of the
// vector and remainder steps, chroma at 16-pixel unit edges, the plain
// 10-bit class and the 2.14 vector step against their scalar twin on
// random frame planes in every layout, the plain 2.14 class's consecutive
// lines, and the refusals (-1, -2, 12, 3), zero pitch and short counts.
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShortPlanar.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Store.h"
#include "tests/formatters/RgbUShortTestSupport.h"
#include "tests/support/Rng.h"

namespace {

using namespace rgbushorttest;

enum Kind { kPlain10_6, kSSE2_10_6, kPlain2_14, kSSE2_2_14 };

std::unique_ptr<CDCTOutputFormatter> MakeKind(Kind k, const FormatterInfo_t& info) {
  switch (k) {
    case kPlain10_6:
      return Make<CBaseDCTOutputFormatter_RGB_USHORT_10_6, COptDCTOutputFormatter_RGB_USHORT_10_6>(4, true, info);
    case kSSE2_10_6:
      return Make<CBaseDCTOutputFormatter_RGB_USHORT_10_6, COptDCTOutputFormatter_RGB_USHORT_10_6>(4, false, info);
    case kPlain2_14:
      return Make<BaseOutputFormatter_RGB_USHORT_2_14, OptOutputFormatter_RGB_USHORT_2_14>(8, true, info);
    default: return Make<BaseOutputFormatter_RGB_USHORT_2_14, OptOutputFormatter_RGB_USHORT_2_14>(8, false, info);
  }
}

FormatterInfo_t PlanarInfo(u32 chroma, u32 width, u32 rowBytes, u32 order, u32 bt601) {
  FormatterInfo_t info = Info(chroma, static_cast<u16>(width), 32, rowBytes, order, 1);
  info.rgbMatrix601 = bt601;
  return info;
}

// One 4:2:2 line of uniform samples: pixel 0 is a vector-step pixel and
// pixel 40 a remainder pixel of the frame-layout bodies (width 48).
std::vector<u8> UniformLine(Kind k, u32 order, u32 bt601, u8 y, u8 cb, u8 cr) {
  auto f = MakeKind(k, PlanarInfo(k422, 48, 8 * 48, order, bt601));
  std::vector<u8> luma(2 * 48, y), cbs(48, cb), crs(48, cr);
  GuardedBuffer<u8> out(8 * 48);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = RowInfo(0, 0, 1, false, false);
  EXPECT_EQ(f->FormatPlanarLines(luma.data(), cbs.data(), crs.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  return out.ToVector();
}

TEST(RGBUShortPlanarLines, WorkedPixels) {
  struct Case {
    bool is2_14;
    u32 bt601;
    u8 y, cb, cr;
    Words vec, rem;  // R, G, B of the vector and the remainder step
  } cases[] = {
      {false, 1, 16, 128, 128, {0x1000, 0x1000, 0x1000}, {0x1000, 0x1000, 0x1000}},
      {false, 0, 235, 128, 128, {0xEB00, 0xEB00, 0xEB00}, {0xEB00, 0xEB00, 0xEB00}},
      {false, 1, 255, 128, 128, {0xFF00, 0xFF00, 0xFF00}, {0xFF00, 0xFF00, 0xFF00}},
      {false, 0, 0, 128, 128, {0, 0, 0}, {0, 0, 0}},
      {false, 1, 235, 128, 240, {65472, 40128, 60160}, {65280, 40192, 60160}},
      {false, 1, 100, 128, 129, {25920, 25408, 25600}, {25856, 25344, 25600}},
      {true, 1, 16, 128, 128, {0, 0, 0}, {0, 0, 0}},
      {true, 0, 235, 128, 128, {16384, 16384, 16384}, {16384, 16384, 16384}},
      {true, 1, 0, 128, 128, {-1197, -1197, -1197}, {-1197, -1197, -1197}},
      {true, 0, 255, 128, 128, {17880, 17880, 17880}, {17880, 17880, 17880}},
      {true, 1, 235, 128, 240, {17954, 10534, 16384}, {17880, 10549, 16384}},
      {true, 1, 100, 128, 129, {6387, 6232, 6284}, {6359, 6209, 6284}},
  };
  for (const Case& c : cases)
    for (u32 order : {4u, 8u}) {
      const bool bgra = order == 8;
      auto words = [&](const Words& rgb, i32 a) {
        return bgra ? Words{rgb[2], rgb[1], rgb[0], a} : Words{a, rgb[0], rgb[1], rgb[2]};
      };
      const i32 alpha = c.is2_14 ? 16384 : 0xFFFF;
      for (Kind k : c.is2_14 ? std::vector<Kind>{kSSE2_2_14} : std::vector<Kind>{kSSE2_10_6, kPlain10_6}) {
        const std::vector<u8> line = UniformLine(k, order, c.bt601, c.y, c.cb, c.cr);
        auto at = [&](u32 x) { return c.is2_14 ? At<true>(line.data(), x) : At<false>(line.data(), x); };
        EXPECT_EQ(at(0), words(c.vec, alpha)) << k << " y " << +c.y;
        EXPECT_EQ(at(31), words(c.vec, alpha)) << k << " y " << +c.y;
        EXPECT_EQ(at(40), words(c.rem, alpha)) << k << " y " << +c.y;
      }
      if (c.is2_14) {
        // The plain class: the 8-bit step everywhere, alpha 0.
        const std::vector<u8> line = UniformLine(kPlain2_14, order, c.bt601, c.y, c.cb, c.cr);
        for (u32 x : {0u, 31u, 40u}) EXPECT_EQ(At<true>(line.data(), x), words(c.rem, 0)) << "plain y " << +c.y;
      }
    }
}

struct Planes {
  u32 width, height, pitch;
  std::vector<u8> y, cb, cr;
};

Planes RandomPlanes(testsupport::Rng& rng, u32 width, u32 height) {
  Planes p{width, height, 16 * ((width + 15) / 16), {}, {}, {}};
  p.y = rng.Bytes(std::size_t(p.pitch) * height);
  p.cb = rng.Bytes(std::size_t(p.pitch / 2) * height);
  p.cr = rng.Bytes(std::size_t(p.pitch / 2) * height);
  return p;
}

// Chroma at unit edges, width 64, uniform luma, chroma sample i = 4 i: an
// odd pixel equals its even neighbour exactly when it keeps its own pair.
TEST(RGBUShortPlanarLines, ChromaAtUnitEdges) {
  const u32 w = 64, pitch = 64;
  std::vector<u8> luma(pitch * 8, 120), cb(pitch / 2 * 8), cr(pitch / 2 * 8);
  for (u32 l = 0; l < 8; ++l)
    for (u32 i = 0; i < 32; ++i) cb[l * 32 + i] = static_cast<u8>(4 * i), cr[l * 32 + i] = static_cast<u8>(250 - 4 * i);
  struct Case {
    Kind kind;
    u32 chroma, foc;
    bool own15;
  } cases[] = {{kSSE2_10_6, k422, 0, true}, {kSSE2_10_6, k420, 0, true}, {kSSE2_10_6, k420, 1, true},
               {kSSE2_2_14, k422, 0, true}, {kSSE2_2_14, k420, 1, true}, {kSSE2_2_14, k420, 0, false},
               {kPlain10_6, k420, 0, true}, {kPlain2_14, k422, 0, true}};
  for (const Case& c : cases) {
    auto f = MakeKind(c.kind, PlanarInfo(c.chroma, w, 8 * w, 4, 1));
    GuardedBuffer<u8> out(8 * w * 2);
    FormatterRowInfo_t ri = RowInfo(0, c.foc, 1, true, true);
    ASSERT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 0, 2, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(out));
    const u8* line = out.data();
    auto same = [&](u32 odd) { return At<false>(line, odd) == At<false>(line, odd - 1); };
    EXPECT_EQ(same(15), c.own15) << c.kind << " chroma " << c.chroma << " foc " << c.foc;
    EXPECT_FALSE(same(17)) << c.kind;
    EXPECT_TRUE(same(47)) << c.kind;
    EXPECT_TRUE(same(63)) << c.kind;
  }
}

// The plain 10-bit class and the 2.14 vector step against the scalar twin,
// on random planes: 4:2:2 from a line further down, both 4:2:0 orders and
// fields with and without band flags, widths with an odd number of units
// and a partial unit.
TEST(RGBUShortPlanarLines, VectorMatchesScalarTwin) {
  testsupport::Rng rng(2414);
  struct Layout {
    u32 chroma, foc, field;
    bool first, last;
    u32 firstLine, lines;
  } layouts[] = {{k422, 0, 0, false, false, 3, 4}, {k420, 0, 0, false, true, 0, 6},  {k420, 0, 1, false, false, 0, 6},
                 {k420, 0, 1, true, false, 0, 5},  {k420, 1, 0, false, false, 0, 6}, {k420, 1, 1, false, true, 0, 6},
                 {k420, 1, 1, false, false, 0, 3}};
  for (u32 w : {64u, 48u, 720u, 40u, 56u})
    for (const Layout& l : layouts)
      for (u32 order : {4u, 8u}) {
        const Planes p = RandomPlanes(rng, w, 32);
        const u32 rowBytes = 8 * w + 16;
        // Sources a few lines into the planes, so that the lines before
        // them exist.
        const u8* y = p.y.data() + 4 * p.pitch;
        const u8* cb = p.cb.data() + 4 * (p.pitch / 2);
        const u8* cr = p.cr.data() + 4 * (p.pitch / 2);
        FormatterRowInfo_t ri = RowInfo(l.field, l.foc, 2, l.first, l.last);
        const std::size_t bytes = std::size_t(rowBytes) * 2 * 8;
        const FormatterInfo_t info = PlanarInfo(l.chroma, w, rowBytes, order, w > 64 ? 0 : 1);
        // 10_6: the plain class against the SSE2 class.
        std::vector<u8> pics[2];
        for (int i = 0; i < 2; ++i) {
          auto f = MakeKind(i == 0 ? kSSE2_10_6 : kPlain10_6, info);
          GuardedBuffer<u8> out(bytes);
          out.FillBytes(kFill);
          ASSERT_EQ(f->FormatPlanarLines(y, cb, cr, out.data(), l.firstLine, l.lines, &ri), FORMATTER_SUCCESSFUL);
          EXPECT_TRUE(GuardsIntact(out));
          pics[i] = out.ToVector();
        }
        EXPECT_EQ(pics[0], pics[1]) << "10_6 width " << w << " chroma " << l.chroma << " foc " << l.foc;
        // 2.14: the SSE2 class against the twin of its vector step.
        auto f = MakeKind(kSSE2_2_14, info);
        GuardedBuffer<u8> out(bytes), twin(bytes);
        out.FillBytes(kFill);
        twin.FillBytes(kFill);
        ASSERT_EQ(f->FormatPlanarLines(y, cb, cr, out.data(), l.firstLine, l.lines, &ri), FORMATTER_SUCCESSFUL);
        ASSERT_EQ((rgbushort::planar::FormatFrameLayoutLines<rgbushort::planar::Family2_14, false>(
                      *f, y, cb, cr, twin.data(), l.firstLine, l.lines, &ri, true)),
                  FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(out));
        EXPECT_EQ(out.ToVector(), twin.ToVector()) << "2_14 width " << w << " chroma " << l.chroma;
        EXPECT_EQ(f->lineBytes, 8 * w);
        // Every line of the call is written in full, the rows between left.
        const u32 written = l.chroma == k422 || l.foc == 1 ? l.lines : l.lines & ~1u;
        const std::vector<u8> v = out.ToVector();
        for (u32 r = 0; r < 2 * written; ++r) {
          const u8* row = v.data() + std::size_t(r) * rowBytes;
          const bool mine = (r & 1) == 0;
          ASSERT_EQ(At<false>(row, 0)[order == 8 ? 3 : 0] == 16384, mine) << "row " << r << " width " << w;
          ASSERT_EQ(At<false>(row, w - 1)[order == 8 ? 3 : 0] == 16384, mine) << "row " << r << " width " << w;
          for (u32 i = 8 * w; i < rowBytes; ++i) ASSERT_EQ(row[i], kFill);
        }
      }
}

// 4:2:2 with firstLine 3 reads frame line 6 of the planes.
TEST(RGBUShortPlanarLines, FirstLinePicksTheFrameLine) {
  const u32 w = 32;
  std::vector<u8> luma(w * 8, 16), cb(w / 2 * 8, 128), cr(w / 2 * 8, 128);
  std::fill(luma.begin() + 6 * w, luma.begin() + 7 * w, 235);
  for (Kind k : {kSSE2_10_6, kPlain10_6, kSSE2_2_14}) {
    auto f = MakeKind(k, PlanarInfo(k422, w, 8 * w, 4, 1));
    GuardedBuffer<u8> out(8 * w);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, false, false);
    ASSERT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 3, 1, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(At<false>(out.data(), 5)[1], k == kSSE2_2_14 ? 16384 : 0xEB00) << k;
  }
}

// The plain 2.14 class: consecutive lines read front to back, rowBytes 0 as
// eight bytes a pixel, no row record needed.
TEST(RGBUShortPlanarLines, PlainConsecutiveLines) {
  const u32 w = 40;
  std::vector<u8> luma(2 * w, 16), cb(w, 128), cr(w, 128);
  luma[w] = 235;           // the second line's first pixel
  cb[19] = 0, cr[19] = 0;  // the first line's last pair
  cb[21] = 0, cr[21] = 0;  // the second line's second pair (its first is 20)
  auto f = MakeKind(kPlain2_14, PlanarInfo(k422, w, 0, 8, 1));
  GuardedBuffer<u8> out(8 * w * 2);
  ASSERT_EQ(f->FormatPlanarLines(luma.data(), cb.data(), cr.data(), out.data(), 0, 2, nullptr), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  EXPECT_EQ(At<true>(out.data(), 39), At<true>(out.data(), 38)) << "the last pixel keeps its own pair";
  EXPECT_NE(At<true>(out.data(), 37), At<true>(out.data(), 36));
  EXPECT_EQ(At<true>(out.data() + 8 * w, 0), (Words{16384, 16384, 16384, 0}));
  EXPECT_EQ(At<true>(out.data() + 8 * w, 1), (Words{-1197, 4938, -1197, 0}));  // chroma (128 + 0 + 1) >> 1
  EXPECT_EQ(At<true>(out.data() + 8 * w, 2), (Words{-1197, 9875, -1197, 0}));
  // An odd width (33): a line reads 17 chroma samples, its last pixel on a
  // sample of its own, and the next line's chroma starts after them.
  {
    const u32 odd = 33;
    std::vector<u8> y(2 * odd, 16), cbs(2 * 17, 128), crs(2 * 17, 128);
    cbs[17] = 0, crs[17] = 0;  // the second line's first pair
    auto g = MakeKind(kPlain2_14, PlanarInfo(k422, odd, 0, 8, 1));
    GuardedBuffer<u8> two(8 * odd * 2);
    ASSERT_EQ(g->FormatPlanarLines(y.data(), cbs.data(), crs.data(), two.data(), 0, 2, nullptr), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(two));
    EXPECT_EQ(At<true>(two.data(), 32), (Words{0, 0, 0, 0}));
    EXPECT_EQ(At<true>(two.data() + 8 * odd, 0), (Words{-1197, 9875, -1197, 0}));
  }
}

TEST(RGBUShortPlanarLines, Refusals) {
  std::vector<u8> src(64 * 16, 100);
  const u8* s = src.data();
  for (Kind k : {kSSE2_10_6, kPlain10_6, kSSE2_2_14, kPlain2_14}) {
    SCOPED_TRACE(k);
    FormatterRowInfo_t ri = RowInfo(0, 0, 1, true, true);
    {
      std::unique_ptr<CDCTOutputFormatter> fresh;
      if (k == kSSE2_10_6) fresh.reset(new COptDCTOutputFormatter_RGB_USHORT_10_6);
      if (k == kPlain10_6) fresh.reset(new CBaseDCTOutputFormatter_RGB_USHORT_10_6);
      if (k == kSSE2_2_14) fresh.reset(new OptOutputFormatter_RGB_USHORT_2_14);
      if (k == kPlain2_14) fresh.reset(new BaseOutputFormatter_RGB_USHORT_2_14);
      EXPECT_EQ(fresh->FormatPlanarLines(s, s, s, nullptr, 0, 1, &ri), FORMATTER_ERROR_NO_INITIALIZATION);
    }
    GuardedBuffer<u8> out(8 * 64 * 4);
    auto untouched = [&] { return out.ToVector() == std::vector<u8>(out.size(), kFill) && GuardsIntact(out); };
    auto f = MakeKind(k, PlanarInfo(k420, 64, 8 * 64, 4, 1));
    out.FillBytes(kFill);
    EXPECT_EQ(f->FormatPlanarLines(s, nullptr, s, out.data(), 0, 1, &ri), FORMATTER_ERROR_NULL_BUFFER);
    // 4:2:2 lines past the 32-bit line range lie in no raster: refused.
    auto wrap = MakeKind(k, PlanarInfo(k422, 64, 8 * 64, 4, 1));
    EXPECT_EQ(wrap->FormatPlanarLines(s, s, s, out.data(), ~0u, 2, &ri), FORMATTER_OPERATION_NOTSUPPORTED);
    EXPECT_EQ(wrap->FormatPlanarLines(s, s, s, out.data(), ~0u, 0, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(untouched());
    if (k == kPlain2_14) continue;  // consecutive lines: no record, any chroma code
    EXPECT_EQ(f->FormatPlanarLines(s, s, s, out.data(), 0, 2, nullptr), FORMATTER_ERROR_NULL_BUFFER);
    // Short counts with the band flags set write nothing.
    for (u32 field : {0u, 1u})
      for (u32 foc : {0u, 1u}) {
        FormatterRowInfo_t r0 = RowInfo(field, foc, 1, true, true);
        EXPECT_EQ(f->FormatPlanarLines(s, s, s, out.data(), 0, 0, &r0), FORMATTER_SUCCESSFUL);
      }
    EXPECT_TRUE(untouched());
    // Chroma codes but 4:2:2 and 4:2:0, and word orders but 4 and 8.
    auto g = MakeKind(k, PlanarInfo(8, 64, 8 * 64, 4, 1));
    EXPECT_EQ(g->FormatPlanarLines(s, s, s, out.data(), 0, 2, nullptr), FORMATTER_CHROMA_FORMAT_NOTSUPPORTED);
    for (u32 order : {0u, 1u, 2u, 16u}) {
      auto h = MakeKind(k, PlanarInfo(k422, 64, 8 * 64, order, 1));
      EXPECT_EQ(h->FormatPlanarLines(s, s, s, out.data(), 0, 2, &ri), FORMATTER_OPERATION_NOTSUPPORTED) << order;
    }
    EXPECT_TRUE(untouched());
    // rowBytes 0: the lines eight bytes a pixel apart (lineStep 2: two).
    auto z = MakeKind(k, PlanarInfo(k420, 64, 0, 4, 1));
    FormatterRowInfo_t r2 = RowInfo(0, 1, 2, true, true);
    ASSERT_EQ(z->FormatPlanarLines(s, s, s, out.data(), 0, 2, &r2), FORMATTER_SUCCESSFUL);
    EXPECT_TRUE(GuardsIntact(out));
    EXPECT_NE(At<false>(out.data() + 2 * 8 * 64, 0)[0], 0xCDCD);
    EXPECT_EQ(At<false>(out.data() + 8 * 64, 0)[0], 0xCDCD);
  }
}

}  // namespace
