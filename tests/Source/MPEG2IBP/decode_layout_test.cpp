// Where the format phase takes each output field from and where it puts it:
// the band offset and the formatter calls of one band, by field order.
#include <gtest/gtest.h>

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
    return 0;
  }
  std::vector<Call> calls;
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
  EXPECT_FALSE(OutputLayoutSupported(out, row, 1));
  out.BufferFieldOrder = 512;
  EXPECT_TRUE(OutputLayoutSupported(out, row, 1));
  EXPECT_TRUE(OutputLayoutSupported(out, row, 0));
  out.Resolution = 1;
  out.BufferFieldOrder = 2048;
  EXPECT_FALSE(OutputLayoutSupported(out, row, 1));
  for (u32 order : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u}) {
    out.BufferFieldOrder = order;
    EXPECT_TRUE(OutputLayoutSupported(out, row, 1)) << order;
  }
}

}  // namespace
