// YUV_UCHAR frame-store writer: worked colour values, byte limits, pixel
// orders, refused arguments, short and odd bands, 32-bit row bytes and Init.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "tests/support/GuardedBuffer.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// Output buffers are filled with this byte before a call, so a different value afterwards marks a
// write. Samples in these tests stay clear of 205, because a written 205 would look untouched.
constexpr u8 kFill = 0xCD;

// Height stays 32 and mbRows 2 whatever picture a test stands for; the number of rows to format is
// an argument of the format call. mbColumns rounds down, so width 40 gives 2 and width 2 gives 0.
FormatterInfo_t Info(u32 chroma, u32 r, u32 order, u32 colorSpace, u32 convert, u16 width, u32 rowBytes) {
  FormatterInfo_t info;
  info.sourceChromaFormat = chroma;
  info.bufferFieldOrder = 1;
  info.colorComponentOrder = order;
  info.resolution = r;
  info.colorSpace = colorSpace;
  info.bitDepth = 8;
  info.rowBytes = rowBytes;
  info.width = width;
  info.height = 32;
  info.mbRows = 2;
  info.mbColumns = static_cast<u16>(width / 16);
  info.blockLayout = 4;
  info.convert601709 = convert;
  return info;
}

// The flag is inverted on its way to the factory: sse2 true becomes SetUseBase(0). The factory
// sees just the resolution and colour space, and the full settings reach the object through Init.
// Failures use EXPECT because gtest's fatal assertions need a function returning void.
std::unique_ptr<CDCTOutputFormatter> Make(bool sse2, const FormatterInfo_t& info) {
  DCTFactory factory{};
  factory.Init();
  factory.SetUseBase(sse2 ? 0 : 1);
  // Colour space 2 would build the RGB-domain class; the writer's colour
  // step reads the value of the info it is given.
  const u32 created = info.colorSpace == 4 || info.colorSpace == 8 ? info.colorSpace : 8;
  std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, info.resolution, 0, created));
  EXPECT_TRUE(f);
  if (f) {
    EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
  }
  return f;
}

// lineStep is the distance between written rows, counted in output lines. For 4:2:0 stores, foc 0
// keeps chroma on lines of the row's own field and 1 blends neighbouring lines of both fields. The
// band flags tell the writer whether chroma lines exist above or below the band.
FormatterRowInfo_t Row(u32 field, u32 foc, u8 lineStep, bool first, bool last) {
  FormatterRowInfo_t ri;
  ri.field = field;
  ri.frameOrderChroma = foc;
  ri.lineStep = lineStep;
  ri.firstBand = first;
  ri.lastBand = last;
  return ri;
}

// One 4:2:2 line of `width` pixels, every pair (y0, y1, cb, cr), formatted
// at full resolution; answers the first output pair.
std::vector<u8> FormatOnePair(bool sse2, u32 order, u32 colorSpace, u32 convert, u16 width, u8 y0, u8 y1, u8 cb,
                              u8 cr) {
  // Two bytes per output pixel make the row width * 2 bytes: width 40 gives 80 bytes, or 20 pairs
  // of four bytes.
  const FormatterInfo_t info = Info(1, 1, order, colorSpace, convert, width, width * 2u);
  auto f = Make(sse2, info);
  std::vector<u8> luma(std::size_t(width) * 2), chroma(std::size_t(width) * 2);
  for (u32 i = 0; i < luma.size(); i += 2) luma[i] = y0, luma[i + 1] = y1;
  for (u32 i = 0; i < chroma.size(); i += 2) chroma[i] = cb, chroma[i + 1] = cr;
  GuardedBuffer<u8> out(std::size_t(width) * 2);
  out.FillBytes(kFill);
  FormatterRowInfo_t ri = Row(0, 0, 1, true, true);
  EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 1, &ri), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out));
  // The first pair is the reference for the rest of the line. At width 40 this compares pairs 1 to
  // 19, so a vector step and the scalar tail that disagree are caught here. At width 2 there is
  // one pair and the loop body never runs.
  for (u32 i = 4; i < out.size(); ++i) EXPECT_EQ(out[i], out[i % 4]) << "pair " << i / 4 << " differs";
  return std::vector<u8>(out.data(), out.data() + 4);
}

// Colour spaces 8 and 4 convert in opposite directions: with Cb 200 and Cr 50, luma 100 rises to
// 108 for 8 and falls to 92 for 4. Neutral chroma of 128 leaves the samples alone in both, since
// the luma shift depends on the distance of chroma from 128.
TEST(YuvUcharRows, WorkedColourValues) {
  struct Case {
    u32 colorSpace;
    u8 y, cb, cr;
    std::vector<u8> want;  // Y0 Cb Y1 Cr
  };
  const Case cases[] = {
      {8, 100, 200, 50, {108, 192, 108, 53}},   {4, 100, 200, 50, {92, 208, 92, 46}},
      {8, 100, 128, 128, {100, 128, 100, 128}}, {4, 100, 128, 128, {100, 128, 100, 128}},
      {2, 100, 200, 50, {100, 200, 100, 50}},  // no direction: unchanged
  };
  for (const Case& c : cases)
    for (u16 width : {u16(2), u16(16), u16(40)}) {  // scalar tail, one vector step, both
      EXPECT_EQ(FormatOnePair(true, 1, c.colorSpace, 1, width, c.y, c.y, c.cb, c.cr), c.want)
          << "cs " << c.colorSpace << " width " << width;
      // The plain class writes the samples as they are.
      EXPECT_EQ(FormatOnePair(false, 1, c.colorSpace, 1, width, c.y, c.y, c.cb, c.cr),
                (std::vector<u8>{c.y, c.cb, c.y, c.cr}));
    }
}

// The limit holds with the colour step off as well as on. With it on and both chroma at 0, luma
// gains about 41: 0 becomes 41, while 255 would pass 290, saturates at 255 and is then limited to
// 254.
TEST(YuvUcharRows, Sse2LimitsEveryByteTo1Through254) {
  struct Case {
    u32 colorSpace, convert;
    u8 y0, y1, cb, cr;
    std::vector<u8> want;  // Y0 Cb Y1 Cr
  };
  const Case cases[] = {
      {8, 0, 0, 255, 128, 128, {1, 128, 254, 128}},
      {8, 1, 0, 255, 128, 128, {1, 128, 254, 128}},
      {8, 0, 128, 128, 0, 255, {128, 1, 128, 254}},
      {8, 0, 0, 255, 0, 255, {1, 1, 254, 254}},
      // Through the colour step: results past 0..255 saturate, then the limit.
      {8, 1, 128, 128, 0, 255, {116, 12, 116, 249}},
      {8, 1, 0, 255, 255, 255, {1, 254, 214, 254}},
      {8, 1, 0, 255, 0, 0, {41, 1, 254, 1}},
      {4, 1, 0, 255, 255, 0, {1, 254, 243, 1}},
      {4, 1, 0, 255, 0, 255, {12, 1, 254, 254}},
  };
  // Width 2 runs the scalar tail, 32 whole vector steps and 34 both, so the two paths must limit
  // alike.
  for (const Case& c : cases)
    for (u16 width : {u16(2), u16(32), u16(34)}) {
      EXPECT_EQ(FormatOnePair(true, 1, c.colorSpace, c.convert, width, c.y0, c.y1, c.cb, c.cr), c.want)
          << "cs " << c.colorSpace << " convert " << c.convert << " width " << width;
      // The plain class limits nothing.
      EXPECT_EQ(FormatOnePair(false, 1, c.colorSpace, c.convert, width, c.y0, c.y1, c.cb, c.cr),
                (std::vector<u8>{c.y0, c.cb, c.y1, c.cr}));
    }
}

TEST(YuvUcharRows, PixelOrderCodes) {
  // The four samples differ, so a swapped byte shows which one moved. They also lie within 1 to
  // 254 and the colour step is off, so the SSE2 limit cannot change them.
  const std::vector<u8> yuyv{10, 20, 11, 30}, uyvy{20, 10, 30, 11};
  struct Case {
    u32 order;
    std::vector<u8> plain, sse2;
  };
  // Codes 1 and 2 mean the same in both classes. For 4 and 0 the classes part: the plain one
  // writes luma first and the SSE2 one chroma first, so changing either fallback breaks this
  // table.
  const Case cases[] = {{1, yuyv, yuyv}, {2, uyvy, uyvy}, {4, yuyv, uyvy}, {0, yuyv, uyvy}};
  for (const Case& c : cases)
    for (u16 width : {u16(2), u16(48)}) {
      EXPECT_EQ(FormatOnePair(false, c.order, 4, 0, width, 10, 11, 20, 30), c.plain) << "order " << c.order;
      EXPECT_EQ(FormatOnePair(true, c.order, 4, 0, width, 10, 11, 20, 30), c.sse2) << "order " << c.order;
    }
}

TEST(YuvUcharRows, RefusedCallsWriteNothing) {
  std::vector<u8> luma(64 * 32, 100), chroma(64 * 32, 128);
  for (bool sse2 : {false, true}) {
    struct Case {
      u32 chromaFormat, r;
      i32 want;
    };
    for (const Case& c : {Case{2, 1, FORMATTER_OPERATION_NOTSUPPORTED}, Case{8, 1, FORMATTER_OPERATION_NOTSUPPORTED},
                          Case{0, 1, FORMATTER_OPERATION_NOTSUPPORTED}, Case{1, 3, FORMATTER_OPERATION_NOTSUPPORTED},
                          Case{256, 0, FORMATTER_OPERATION_NOTSUPPORTED}}) {
      FormatterInfo_t info = Info(c.chromaFormat, c.r, 1, 8, 1, 64, 128);
      DCTFactory factory{};
      factory.Init();
      factory.SetUseBase(sse2 ? 0 : 1);
      // The object is built for resolution 1 in each case, so the factory has nothing to refuse.
      // The unsupported value arrives through Init, which accepts it, and the refusal has to come
      // from the format call.
      std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, 1, 0, 8));
      ASSERT_TRUE(f);
      ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
      // Room for 16 rows of 128 bytes, twice the 8 asked for, so a row written too far down still
      // lands where the comparison sees it.
      GuardedBuffer<u8> out(128 * 16);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = Row(0, 0, 1, true, true);
      EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 8, &ri), c.want)
          << "chroma " << c.chromaFormat << " r " << c.r;
      EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
    }
    // These settings are supported, so the null pointer is the one reason left to refuse. One
    // argument is null per call, and the shared buffer is checked after all four.
    auto f = Make(sse2, Info(256, 1, 1, 8, 1, 64, 128));
    GuardedBuffer<u8> out(128 * 16);
    out.FillBytes(kFill);
    FormatterRowInfo_t ri = Row(0, 0, 1, true, true);
    EXPECT_EQ(f->FormatFrameStoreRows(nullptr, chroma.data(), out.data(), 0, 8, &ri), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), nullptr, out.data(), 0, 8, &ri), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), nullptr, 0, 8, &ri), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 8, nullptr),
              FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
    // No rows: nothing to write, nothing wrong.
    EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 0, &ri), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(out.ToVector(), std::vector<u8>(out.size(), kFill));
  }
}

// Lines of a raster that a call wrote (any byte not the fill).
std::vector<u32> WrittenLines(const GuardedBuffer<u8>& out, std::size_t rowBytes) {
  std::vector<u32> lines;
  // The inner loop reads whole lines, so the buffer size must be a multiple of rowBytes. The break
  // lists a line once however many of its bytes were written.
  for (std::size_t l = 0; l * rowBytes < out.size(); ++l)
    for (std::size_t i = 0; i < rowBytes; ++i)
      if (out[l * rowBytes + i] != kFill) {
        lines.push_back(static_cast<u32>(l));
        break;
      }
  return lines;
}

TEST(YuvUcharRows, QuarterResolutionWritesHalfTheFieldRows) {
  std::vector<u8> luma(64 * 16, 60), chroma(64 * 16, 140);
  for (bool sse2 : {false, true})
    for (u32 chromaFormat : {1u, 256u}) {
      // The six field rows passed below shrink to three output lines, for 4:2:2 and 4:2:0 alike.
      auto f = Make(sse2, Info(chromaFormat, 4, 1, 8, 0, 64, 64));
      GuardedBuffer<u8> out(64 * 8);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = Row(0, 1, 1, true, true);
      EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 6, &ri), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(WrittenLines(out, 64), (std::vector<u32>{0, 1, 2}));
      // 64 source pixels become 16, the rest of each 64-byte line untouched.
      for (u32 l = 0; l < 3; ++l) {
        // Sixteen pixels take 32 bytes, so offsets 30 and 31 hold the last luma and Cr bytes, and
        // 32 is the first byte that must stay filled.
        EXPECT_EQ(out[l * 64 + 30], 60);
        EXPECT_EQ(out[l * 64 + 31], 140);
        EXPECT_EQ(out[l * 64 + 32], kFill);
      }
      EXPECT_TRUE(GuardsIntact(out));
    }
}

// Row bytes and line steps whose products pass 16 bits land where they say.
TEST(YuvUcharRows, RowBytesBeyond16Bits) {
  // Cut to 16 bits this would be 48, and the second row would start inside the first one's 128
  // bytes instead of on a line of its own.
  const u32 rowBytes = 65536 + 48;
  std::vector<u8> luma(64 * 8, 70), chroma(64 * 8, 150);
  for (bool sse2 : {false, true})
    for (u8 lineStep : {u8(1), u8(2), u8(4)})
      for (bool viaSetter : {false, true}) {
        auto f = Make(sse2, Info(1, 1, 1, 8, 0, 64, viaSetter ? 128 : rowBytes));
        // The setter has to follow Init, which stores the row bytes of the info and would
        // overwrite an earlier value.
        if (viaSetter) f->SetRowBytes(rowBytes);
        // Space for the skipped lines is included, so a row in a wrong gap shows up in
        // WrittenLines. With lineStep 4 the expected lines are 0, 4 and 8.
        GuardedBuffer<u8> out(std::size_t(rowBytes) * lineStep * 3);
        out.FillBytes(kFill);
        FormatterRowInfo_t ri = Row(0, 0, lineStep, true, true);
        EXPECT_EQ(f->FormatFrameStoreRows(luma.data(), chroma.data(), out.data(), 0, 3, &ri), FORMATTER_SUCCESSFUL);
        std::vector<u32> want;
        for (u32 j = 0; j < 3; ++j) want.push_back(j * lineStep);
        EXPECT_EQ(WrittenLines(out, rowBytes), want) << "lineStep " << +lineStep;
        for (u32 j = 0; j < 3; ++j) {
          const std::size_t at = std::size_t(j) * lineStep * rowBytes;
          EXPECT_EQ(out[at], 70);
          EXPECT_EQ(out[at + 127], 150);
          EXPECT_EQ(out[at + 128], kFill);
        }
        EXPECT_TRUE(GuardsIntact(out));
      }
}

// The last band of a picture whose height leaves an odd or tiny field (a
// 486-line picture's last band has 6 lines): every line is written and its
// chroma comes from lines of the store, the field's own where it has one.
TEST(YuvUcharRows, ShortLastBandsOf420Stores) {
  const u16 W = 32;
  // Picture of 22 lines: band 0 of 16, last band of 6; chroma lines 0..10.
  GuardedBuffer<u8> store(std::size_t(W) * (22 + 11));
  u8* luma = store.data();
  u8* chroma = luma + 22 * W;
  for (u32 l = 0; l < 22; ++l)
    for (u32 i = 0; i < W; ++i) luma[l * W + i] = static_cast<u8>(40 + l);
  auto C = [](u32 line) { return static_cast<u8>(10 + 20 * line); };
  for (u32 l = 0; l < 11; ++l)
    for (u32 i = 0; i < W; ++i) chroma[l * W + i] = C(l);
  auto avg = [&](u32 a, u32 b) { return static_cast<u8>((C(a) + C(b) + 1) >> 1); };
  struct Case {
    u32 r, foc, field;
    std::vector<u8> cb;  // chroma of each output line
  };
  const Case cases[] = {
      {1, 0, 0, {C(8), avg(8, 10), C(10)}},
      {1, 0, 1, {avg(7, 9), C(9), C(9)}},
      {2, 0, 0, {C(8), C(10), C(10)}},
      {2, 0, 1, {C(9), C(9), C(9)}},
      {1, 1, 0, {C(8), C(9), C(10)}},
      {1, 1, 1, {avg(8, 9), avg(9, 10), C(10)}},
      {2, 1, 0, {C(8), C(9), C(10)}},
      {2, 1, 1, {C(9), C(10), C(10)}},
      {4, 0, 1, {avg(7, 9)}},
      {4, 1, 1, {avg(8, 9)}},
  };
  for (bool sse2 : {false, true})
    for (const Case& c : cases) {
      const u32 rowBytes = W / c.r * 2;
      auto f = Make(sse2, Info(256, c.r, 1, 8, 0, W, rowBytes));
      // One line more than the three rows could fill, so an extra row is counted below.
      GuardedBuffer<u8> out(std::size_t(rowBytes) * 4);
      out.FillBytes(kFill);
      FormatterRowInfo_t ri = Row(c.field, c.foc, 1, false, true);
      EXPECT_EQ(f->FormatFrameStoreRows(luma + (16 + c.field) * W, chroma + (8 + c.field) * W, out.data(), 0, 3, &ri),
                FORMATTER_SUCCESSFUL);
      std::vector<u8> cb, y;
      for (std::size_t l = 0; l < c.cb.size(); ++l) {
        cb.push_back(out[l * rowBytes + 1]);
        y.push_back(out[l * rowBytes]);
      }
      EXPECT_EQ(cb, c.cb) << (sse2 ? "sse2" : "plain") << " r " << c.r << " foc " << c.foc << " field " << c.field;
      EXPECT_EQ(WrittenLines(out, rowBytes).size(), c.cb.size());
      EXPECT_EQ(y[0], 40 + 16 + c.field);
      EXPECT_TRUE(GuardsIntact(out));
    }
  // A picture of two lines: one row per field, one chroma line in all.
  for (bool sse2 : {false, true})
    for (u32 r : {1u, 2u})
      for (u32 foc : {0u, 1u})
        for (u32 field : {0u, 1u}) {
          auto f = Make(sse2, Info(256, r, 1, 8, 0, W, W / r * 2));
          GuardedBuffer<u8> out(W / r * 2);
          out.FillBytes(kFill);
          FormatterRowInfo_t ri = Row(field, foc, 1, true, true);
          EXPECT_EQ(f->FormatFrameStoreRows(luma + field * W, chroma + field * W, out.data(), 0, 1, &ri),
                    FORMATTER_SUCCESSFUL);
          EXPECT_EQ(out[1], C(0)) << "r " << r << " foc " << foc << " field " << field;
          EXPECT_TRUE(GuardsIntact(out));
        }
}

TEST(YuvUcharRows, InitFillsFormatterAndItsConversion) {
  const FormatterInfo_t info = Info(256, 1, 2, 8, 1, 720, 1536);
  for (bool sse2 : {false, true}) {
    DCTFactory factory{};
    factory.Init();
    factory.SetUseBase(sse2 ? 0 : 1);
    for (u32 cs : {4u, 8u}) {
      std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, 1, 0, cs));
      ASSERT_TRUE(f);
      // The SSE2 object passes this cast too, so the second cast is what tells the classes apart.
      auto* base = dynamic_cast<CBaseDCTOutputFormatter_YUV_UCHAR*>(f.get());
      ASSERT_TRUE(base);
      auto* opt = dynamic_cast<COptDCTOutputFormatter_YUV_UCHAR*>(f.get());
      EXPECT_EQ(opt != nullptr, sse2) << typeid(*f).name();
      EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(f->initialized, 1u);
      EXPECT_EQ(f->width, 720);
      EXPECT_EQ(f->rowBytes, 1536u);
      if (opt) {
        EXPECT_EQ(opt->optConversion.width, 720);
        // This is 8 even for the object created with 4: the conversion follows the info given to
        // Init, not the factory argument.
        EXPECT_EQ(opt->optConversion.colorSpace, 8u);
        EXPECT_EQ(opt->conversion.width, 0);  // the plain member stays as built
      } else {
        EXPECT_EQ(base->conversion.width, 720);
        EXPECT_EQ(base->conversion.colorSpace, 8u);
      }
      EXPECT_EQ(f->Reserved(), 0);
    }
    // A line buffer that cannot be had: -4 and not initialised.
    std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(1, 1, 0, 8));
    ASSERT_TRUE(f);
    for (u32 after : {0u, 1u, 2u}) {
      formatters::FailNextLineBufferAllocations(1, after);
      EXPECT_EQ(f->Init(&info), FORMATTER_ERROR_IN_MEMORYALLOCATION) << "after " << after;
      // Disarm the forced failure before going on, or it could reach a later Init.
      formatters::FailNextLineBufferAllocations(0);
      EXPECT_EQ(f->initialized, 0u);
    }
    // The same object must recover after three failed Inits.
    EXPECT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f->initialized, 1u);
  }
}

}  // namespace
