// Where the format phase takes each output field from and where it puts it:
// the band offset and the formatter calls of one band, by field order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Source/MPEG2IBP/OutputPhase.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace {

struct Call {
  const u8* luma;
  const u8* chroma;
  u8* dest;
  u32 rows;
  u32 field;
  u8 lineStep;
  u32 firstBand, lastBand, frameOrderChroma;
};

// Records each call; writes nothing.
class RecordingFormatter : public CDCTOutputFormatter {
 public:
  i32 FormatFrameStoreRows(const u8* luma, const u8* chroma, u8* dest, u64, u32 rows,
                           FormatterRowInfo_t* info) override {
    calls.push_back({luma, chroma, dest, rows, info->field, info->lineStep, info->firstBand, info->lastBand,
                     info->frameOrderChroma});
    return info->field == 0 ? firstFieldAnswer : secondFieldAnswer;
  }
  std::vector<Call> calls;
  i32 firstFieldAnswer = 0, secondFieldAnswer = 0;
};

struct Band {
  UDFInfo_t udf{};
  CompInfo_t comp{};
  ThreadResStruct res{};
  PictureParameters_t pic{};
  FormatterRowInfo_t rowInfo{};
  RecordingFormatter formatter;
  std::vector<u8> current, forward, backward;
  std::vector<u8> raster = std::vector<u8>(64);

  Band(u32 width, u32 height, u32 order, u32 chroma = 1) {
    udf.ColorSpace = 8;
    udf.ComponentType = 1;
    udf.Resolution = 1;
    udf.BufferFieldOrder = order;
    udf.RasterGeometryType = 1;
    comp.StoredWidth = comp.Width = width;
    comp.StoredHeight = comp.Height = height / 2;
    comp.NumFields = 2;
    comp.ChromaSubSampling = chroma == 2 ? 1 : 256;
    res.udfInfo = &udf;
    res.compInfo = &comp;
    res.nativeFlag = 1;
    res.frameMbRows = (height + 15) / 16;
    res.lumaPlaneSize = width * 16 * res.frameMbRows;
    res.rowBytes = width * 2;
    res.fieldGap = 0;
    pic.horizontal_size = width;
    pic.vertical_size = height;
    pic.chroma_format = chroma;
    const std::size_t store = std::size_t(res.lumaPlaneSize) * 2;
    current.resize(store);
    forward.resize(store);
    backward.resize(store);
    pic.currentFrame = {current.data(), current.data() + res.lumaPlaneSize};
    pic.forwardReference = {forward.data(), forward.data() + res.lumaPlaneSize};
    pic.backwardReference = {backward.data(), backward.data() + res.lumaPlaneSize};
  }
  i32 Run(u32 row, u16 mask, u32 twoBitHalf = 0) {
    return FormatRows(&res, &pic, &formatter, &rowInfo, raster.data(), row, mask, twoBitHalf);
  }
  u8* dest() { return raster.data(); }
};

TEST(FormatLayout, BandOffsets) {
  Band b(1920, 1080, 1);
  // One interleaved frame: 16 raster rows per band.
  EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 3), 2u * 1920 * 16 * 2);
  // Separate fields: 8 rows of each field per band.
  b.udf.BufferFieldOrder = 8;
  EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 3), 2u * 1920 * 8 * 2);
  // Padded rows: the band lies whole rows down, not packed pixels down.
  b.udf.BufferFieldOrder = 1;
  b.res.rowBytes = 4096;
  EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 3), 2u * 16 * 4096);
  // Wide rows keep all 32 bits.
  b.res.rowBytes = 70000;
  EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 68), 67u * 16 * 70000);
}

TEST(FormatLayout, InterleavedFrameAndTheLastBand) {
  Band b(1920, 1080, 1, 2);
  ASSERT_EQ(b.Run(2, 3), 0);
  ASSERT_EQ(b.formatter.calls.size(), 2u);
  const Call& f0 = b.formatter.calls[0];
  const Call& f1 = b.formatter.calls[1];
  const std::size_t L = 2 * 1920 * 16;
  EXPECT_EQ(f0.luma, b.current.data() + L);
  EXPECT_EQ(f0.chroma, b.current.data() + b.res.lumaPlaneSize + L);  // 4:2:2 chroma rows
  EXPECT_EQ(f0.dest, b.dest());
  EXPECT_EQ(f0.rows, 8u);
  EXPECT_EQ(f0.field, 0u);
  EXPECT_EQ(f0.lineStep, 2);
  EXPECT_EQ(f1.luma, b.current.data() + L + 1920);
  EXPECT_EQ(f1.dest, b.dest() + 3840);
  EXPECT_EQ(f1.field, 1u);
  // The last band of 1080 lines holds 8 of them: 4 rows per field.
  b.formatter.calls.clear();
  ASSERT_EQ(b.Run(67, 3), 0);
  ASSERT_EQ(b.formatter.calls.size(), 2u);
  EXPECT_EQ(b.formatter.calls[0].rows, 4u);
  EXPECT_EQ(b.formatter.calls[0].lastBand, 1u);
  EXPECT_EQ(b.formatter.calls[0].firstBand, 0u);
}

TEST(FormatLayout, SourcesByMask) {
  struct Case {
    u16 mask;
    int first, second;  // 0 current, 1 forward, 2 backward
  } cases[] = {{3, 0, 0}, {64 | 128, 1, 1}, {1 | 128, 0, 1}, {8 | 16, 0, 0}, {64, 1, 2}, {2, 2, 0}};
  for (const Case& c : cases) {
    Band b(720, 576, 1, 1);
    const u8* stores[3] = {b.current.data(), b.forward.data(), b.backward.data()};
    ASSERT_EQ(b.Run(0, c.mask), 0);
    ASSERT_EQ(b.formatter.calls.size(), 2u);
    EXPECT_EQ(b.formatter.calls[0].luma, stores[c.first]) << c.mask;
    EXPECT_EQ(b.formatter.calls[1].luma, stores[c.second] + 720) << c.mask;
    // 4:2:0, band 0: its chroma rows start the chroma plane.
    EXPECT_EQ(b.formatter.calls[0].chroma, stores[c.first] + b.res.lumaPlaneSize) << c.mask;
  }
}

TEST(FormatLayout, SeparateFieldsAndOneField) {
  const std::size_t V = 1080, rowBytes = 3840, gap = 4096;
  {
    // Second field first: band 0's second field at dest, its first field
    // after the gap and 540 rows.
    Band b(1920, 1080, 8);
    b.res.fieldGap = gap;
    ASSERT_EQ(b.Run(0, 3), 0);
    ASSERT_EQ(b.formatter.calls.size(), 2u);
    EXPECT_EQ(b.formatter.calls[0].dest, b.dest() + gap + V / 2 * rowBytes);
    EXPECT_EQ(b.formatter.calls[0].luma, b.current.data());
    EXPECT_EQ(b.formatter.calls[1].dest, b.dest());
    EXPECT_EQ(b.formatter.calls[1].luma, b.current.data() + 1920);
    EXPECT_EQ(b.formatter.calls[0].lineStep, 1);
  }
  {
    // First field first; for the 8+2-bit type the gap is the 2-bit area half.
    Band b(1920, 1080, 4);
    b.res.fieldGap = gap;
    b.udf.ComponentType = 64;
    ASSERT_EQ(b.Run(0, 3, 1000), 0);
    ASSERT_EQ(b.formatter.calls.size(), 2u);
    EXPECT_EQ(b.formatter.calls[0].dest, b.dest());
    EXPECT_EQ(b.formatter.calls[1].dest, b.dest() + 1000 + V / 2 * rowBytes);
    EXPECT_EQ(b.formatter.calls[1].luma, b.current.data() + 1920);
  }
  for (u32 order : {16u, 32u}) {
    Band b(1920, 1080, order);
    ASSERT_EQ(b.Run(0, 3), 0);
    ASSERT_EQ(b.formatter.calls.size(), 1u);
    EXPECT_EQ(b.formatter.calls[0].dest, b.dest());
    EXPECT_EQ(b.formatter.calls[0].field, order == 16 ? 0u : 1u);
    EXPECT_EQ(b.formatter.calls[0].luma, b.current.data() + (order == 16 ? 0 : 1920));
  }
}

// Compression types whose stored height is half their height: each field of
// the picture fills the raster as a frame. A formatter that marks each row
// it writes (field, row) shows where the fields land and what the copies
// after the calls repeat; the band offset doubles for the orders that show
// both fields in one raster.
class MarkingFormatter : public CDCTOutputFormatter {
 public:
  std::size_t rowBytes = 0;
  i32 FormatFrameStoreRows(const u8*, const u8*, u8* dest, u64, u32 rows, FormatterRowInfo_t* info) override {
    for (u32 k = 0; k < rows; ++k) std::memset(dest + k * info->lineStep * rowBytes, Mark(info->field, k), rowBytes);
    return 0;
  }
  static u8 Mark(u32 field, u32 k) { return static_cast<u8>(1 + 64 * field + k); }
};

TEST(FormatLayout, TwoFieldPicturesShownAsFrames) {
  constexpr u32 kWidth = 64, kHeight = 64, kRowBytes = 2 * kWidth, kGapRows = 3;
  using Expect = u8 (*)(u32 rasterRow);  // 0: row untouched
  struct Case {
    const char* name;
    u32 order, resolution;
    u32 offsetRow2;  // band offset of job row 2, in raster rows
    Expect expect;
  };
  static constexpr u32 kCopyAt = kGapRows + kHeight;  // frame copy: the gap and V rows down
  const Case cases[] = {
      // lineStep 4: field rows four apart, each then doubled.
      {"line doubling (64)", 64, 1, 32,
       [](u32 r) -> u8 { return r < 32 ? MarkingFormatter::Mark((r / 2) % 2, r / 4) : 0; }},
      // lineStep 2, and the band's lines copied to the second field's area.
      {"frame copy (128)", 128, 1, 16,
       [](u32 r) -> u8 {
         const u32 q = r >= kCopyAt ? r - kCopyAt : r;
         return q < 16 && (r < 16 || r >= kCopyAt) ? MarkingFormatter::Mark(q % 2, q / 2) : 0;
       }},
      {"frame copy (256)", 256, 1, 16,
       [](u32 r) -> u8 {
         const u32 q = r >= kCopyAt ? r - kCopyAt : r;
         return q < 16 && (r < 16 || r >= kCopyAt) ? MarkingFormatter::Mark(q % 2, q / 2) : 0;
       }},
      // Any other order: interleaved, nothing more.
      {"interleaved (2)", 2, 1, 16, [](u32 r) -> u8 { return r < 16 ? MarkingFormatter::Mark(r % 2, r / 2) : 0; }},
      // Half resolution of either half frame: the band's coded lines, one a
      // row (the formatter reads them in pairs of both fields), once each.
      {"half resolution, first field (512)", 512, 2, 0,
       [](u32 r) -> u8 { return r < 16 ? MarkingFormatter::Mark(0, r) : 0; }},
      {"half resolution, second field (1024)", 1024, 2, 0,
       [](u32 r) -> u8 { return r < 16 ? MarkingFormatter::Mark(0, r) : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Band b(kWidth, kHeight, c.order);
    b.res.twoFieldFlag = 1;
    b.comp.Height = kHeight;
    b.comp.StoredHeight = kHeight / 2;
    b.udf.Resolution = c.resolution;
    b.res.fieldGap = kGapRows * kRowBytes;
    MarkingFormatter formatter;
    formatter.rowBytes = kRowBytes;
    std::vector<u8> raster((2 * kHeight + 32) * kRowBytes, 0);
    ASSERT_EQ(FormatRows(&b.res, &b.pic, &formatter, &b.rowInfo, raster.data(), 0, 3, 0), 0);
    for (u32 r = 0; r < raster.size() / kRowBytes; ++r) {
      const u8* row = raster.data() + r * kRowBytes;
      ASSERT_EQ(std::count(row, row + kRowBytes, row[0]), kRowBytes) << "row " << r;
      ASSERT_EQ(row[0], c.expect(r)) << "row " << r;
    }
    if (c.resolution == 1) {
      EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 2), c.offsetRow2 * kRowBytes);
      // The blanking raster of such a type has the active raster's rows.
      b.udf.RasterGeometryType = 2;
      EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 2), c.offsetRow2 * kRowBytes);
      // The same order for a frame-height type, or in the stored raster.
      for (const u32 geometry : {1u, 4u}) {
        b.udf.RasterGeometryType = geometry;
        b.res.twoFieldFlag = geometry == 4 ? 1 : 0;
        EXPECT_EQ(OutputBandOffset(&b.res, &b.pic, 2), (c.order == 2 || c.order == 64 ? 16 : 8) * kRowBytes);
      }
    }
  }
}

// The stored raster holds a half-height picture as coded: each order as for
// a progressive picture of its lines (one field's rows, no repeats).
TEST(FormatLayout, TwoFieldPicturesStoredAsCoded) {
  constexpr u32 kWidth = 64, kHeight = 32;
  for (const u32 order : {64u, 128u, 512u, 1024u})
    for (const u32 resolution : {1u, 2u, 4u}) {
      if (resolution != 1 && order < 512) continue;
      SCOPED_TRACE(testing::Message() << order << " at " << resolution);
      Band doubled(kWidth, kHeight, order), plain(kWidth, kHeight, order);
      for (Band* b : {&doubled, &plain}) {
        b->udf.RasterGeometryType = 4;
        b->udf.Resolution = resolution;
        b->comp.StoredHeight = kHeight;
        b->comp.NumFields = 1;
        b->comp.Height = doubled.comp.StoredHeight * (b == &doubled ? 2 : 1);
        b->res.twoFieldFlag = b == &doubled ? 1 : 0;
        ASSERT_EQ(b->Run(1, 3), 0);
      }
      ASSERT_EQ(doubled.formatter.calls.size(), plain.formatter.calls.size());
      for (std::size_t i = 0; i < plain.formatter.calls.size(); ++i) {
        const Call &d = doubled.formatter.calls[i], &p = plain.formatter.calls[i];
        EXPECT_EQ(d.luma - doubled.current.data(), p.luma - plain.current.data());
        EXPECT_EQ(d.dest - doubled.dest(), p.dest - plain.dest());
        EXPECT_EQ(d.rows, p.rows);
        EXPECT_EQ(d.lineStep, p.lineStep);
      }
      EXPECT_EQ(OutputBandOffset(&doubled.res, &doubled.pic, 2), OutputBandOffset(&plain.res, &plain.pic, 2));
    }
}

TEST(FormatLayout, MissingSourcesAreRefusedNotRead) {
  Band b(720, 576, 1);
  b.pic.forwardReference = {nullptr, nullptr};
  EXPECT_NE(b.Run(0, 64 | 128), 0);
  EXPECT_TRUE(b.formatter.calls.empty());
  // Sizes the stores were not made for (headers of a refused picture).
  Band big(720, 576, 1);
  big.pic.horizontal_size = 4448;
  EXPECT_EQ(big.Run(0, 3), -3);
  big.pic.horizontal_size = 720;
  big.pic.chroma_format = 2;
  EXPECT_EQ(big.Run(0, 3), -3);
  EXPECT_TRUE(big.formatter.calls.empty());
  // A widened raster without its picture buffer.
  Band w(1440, 1080, 1);
  w.res.nativeFlag = 0;
  w.comp.Width = 1920;
  EXPECT_EQ(w.Run(0, 3), -7);
  EXPECT_TRUE(w.formatter.calls.empty());
}

TEST(FormatLayout, UnsupportedOrdersAreRefusedAtSetUp) {
  UDFInfo_t out{};
  CompInfo_t row{};
  row.StoredWidth = row.Width = 720;
  row.StoredHeight = row.Height = 288;
  out.Resolution = 2;
  out.BufferFieldOrder = 1;
  EXPECT_FALSE(OutputLayoutSupported(out, row));
  out.BufferFieldOrder = 512;
  EXPECT_TRUE(OutputLayoutSupported(out, row));
  out.Resolution = 1;
  out.BufferFieldOrder = 2048;
  EXPECT_FALSE(OutputLayoutSupported(out, row));
  for (u32 order : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u}) {
    out.BufferFieldOrder = order;
    EXPECT_TRUE(OutputLayoutSupported(out, row)) << order;
  }
  // A 540-line picture of a 1080-line type at half size: its rows take both
  // fields' lines, which only the 8-bit writer reads from a 4:2:2 store; the
  // stored raster holds it as coded, and a widened one is resampled.
  const struct {
    u32 width, chroma, geometry, componentType;
    bool taken;
  } halfHeight[] = {{1920, 1, 1, 1, true},    {1920, 1, 2, 1, true},      {1920, 1, 1, 1024, false},
                    {1920, 256, 1, 1, false}, {1920, 256, 4, 1024, true}, {1440, 256, 1, 1, true}};
  for (const auto& c : halfHeight) {
    CompInfo_t hh{};
    hh.StoredWidth = c.width;
    hh.Width = 1920;
    hh.StoredHeight = 540;
    hh.NumFields = 1;
    hh.Height = 1080;
    hh.ChromaSubSampling = c.chroma;
    UDFInfo_t o{};
    o.Resolution = 2;
    o.BufferFieldOrder = 512;
    o.RasterGeometryType = c.geometry;
    o.ComponentType = c.componentType;
    EXPECT_EQ(OutputLayoutSupported(o, hh), c.taken)
        << c.width << " chroma " << c.chroma << " geometry " << c.geometry << " type " << c.componentType;
  }
}

// A field the formatter refuses fails the band, whichever field it is; the
// duplication steps after the calls do not run on an unwritten field.
TEST(FormatLayout, AFormatterRefusalFailsTheBand) {
  for (i32 answer : {3, -2, 12}) {
    for (int refusing : {0, 1}) {
      Band b(720, 576, 1);
      (refusing == 0 ? b.formatter.firstFieldAnswer : b.formatter.secondFieldAnswer) = answer;
      EXPECT_EQ(b.Run(0, 3), -44) << answer << " from field " << refusing;
      EXPECT_EQ(b.formatter.calls.size(), std::size_t(refusing + 1));
    }
  }
  Band ok(720, 576, 1);
  EXPECT_EQ(ok.Run(0, 3), 0);
  EXPECT_EQ(ok.formatter.calls.size(), 2u);
}

// Reduced rows exist for 8-bit Y'CbCr (and V210's full-width ones) only;
// a widened raster at reduced resolution is written by the resampler in
// 8-bit 4:2:2, Y0CbY1Cr or CbY0CrY1.
TEST(FormatLayout, ReducedResolutionFormatsAreRefusedAtSetUp) {
  struct Case {
    u32 colorSpace, order, type, resolution, nativeMode;
    i32 expect;
  } cases[] = {
      {4, 1, 1, 2, 1, 0},   {8, 2, 1, 4, 0, 0},   {4, 1, 1024, 2, 1, 0}, {4, 1, 1024, 2, 0, -44}, {2, 8, 1, 2, 1, -44},
      {2, 4, 8, 4, 1, -44}, {4, 1, 4, 2, 1, -44}, {8, 1, 8, 2, 1, -44},  {4, 2, 32, 4, 1, -44},   {4, 1, 64, 2, 1, -44},
      {4, 4, 1, 2, 0, -43}, {4, 4, 1, 2, 1, 0},   {2, 8, 8, 1, 1, 0},    {4, 1, 32, 1, 0, 0},
  };
  for (const Case& c : cases) {
    UDFInfo_t out{};
    out.ColorSpace = c.colorSpace;
    out.ColorComponentOrder = c.order;
    out.ComponentType = c.type;
    out.Resolution = c.resolution;
    EXPECT_EQ(OutputFormatSupported(out, c.nativeMode), c.expect)
        << c.colorSpace << " " << c.order << " " << c.type << " " << c.resolution << " " << c.nativeMode;
  }
}

}  // namespace
