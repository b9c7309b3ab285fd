// One output formatter serves every worker: FormatFrameStoreRows runs on
// several threads at once for disjoint row bands and must not write the
// formatter. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <typeinfo>
#include <vector>

#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"

namespace {

// Shares single objects between threads and checks that using them changes nothing.
// RunBandsOnThreads initialises one formatter, snapshots its bytes, lets four workers format
// separate bands of both fields into one raster, then compares the bytes after the join. The
// second test shares two colour converters in the same way and requires their outputs to be equal
// for each thread's own rows. Init and SetFormatterInfo run before the threads start, because they
// do write the object. No locks are used: each thread writes its own rows and its own result
// slots.
constexpr u16 kWidth = 720;
constexpr u16 kHeight = 64;  // four bands of 16 frame rows
constexpr u32 kBands = 4;
constexpr u32 kRowBytes = kWidth * 16;  // room for every family's pixels

template <typename T>
void RunBandsOnThreads(u32 colorSpace) {
  // The caller's colorSpace has to suit T: the list below passes 4 to the CBase YUV classes, 8 to
  // the COpt YUV ones and 2 to the RGB ones.
  T f;
  FormatterInfo_t info;
  info.sourceChromaFormat = 256;
  info.bufferFieldOrder = 4;
  info.resolution = 1;
  info.lumaMax = 255;
  info.chromaMax = 255;
  info.bitDepth = 8;
  info.rowBytes = kRowBytes;
  info.height = kHeight;
  info.width = kWidth;
  info.mbRows = kHeight / 16;
  info.mbColumns = kWidth / 16;
  info.blockLayout = 4;
  info.colorSpace = colorSpace;
  info.convert601709 = 1;
  info.matrixCoefficients = 1;
  // A fatal failure leaves just this helper, so the remaining classes in the list still run.
  ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL) << typeid(T).name();

  std::vector<u8> luma(std::size_t(kWidth) * kHeight, 120), chroma(std::size_t(kWidth) * kHeight / 2, 128);
  std::vector<u8> raster(std::size_t(kRowBytes) * kHeight, 0);
  std::vector<u8> before(sizeof(T));
  // Covers the bytes of the object itself, not memory it points to. A member changed and then
  // restored before the join would go unnoticed here, which is where ThreadSanitizer helps.
  std::memcpy(before.data(), static_cast<const void*>(&f), sizeof(T));

  std::vector<std::thread> workers;
  // One slot per band and field, 8 in all, allocated before any worker starts, so that threads
  // write distinct elements of a vector that doesn't move.
  std::vector<i32> results(kBands * 2);
  for (u32 b = 0; b < kBands; ++b) {
    // The band number is captured by value because the loop changes it while threads start. The
    // rest is captured by reference and outlives the threads through the joins below.
    workers.emplace_back([&, b] {
      for (u32 field = 0; field < 2; ++field) {
        FormatterRowInfo_t ri;
        ri.field = field;
        ri.frameOrderChroma = 0;
        ri.lineStep = 1;
        ri.firstBand = b == 0;
        ri.lastBand = b == kBands - 1;
        // Source rows are interleaved by field: a band spans 16 luma rows, and the second field
        // starts one row further down. Band 2, field 1 starts at luma row 33 and at chroma row 2 *
        // 8 + 1 = 17.
        const u8* lumaRows = luma.data() + std::size_t(b) * 16 * kWidth + field * kWidth;
        const u8* chromaRows = chroma.data() + std::size_t(b) * 8 * kWidth + field * kWidth;
        // The raster keeps the fields in separate halves, each band taking 8 rows in each. Band 2,
        // field 1 starts at row 32 + 16 = 48, so no two calls share a starting row and the bands
        // stay disjoint.
        u8* dest = raster.data() + (std::size_t(field) * kHeight / 2 + std::size_t(b) * 8) * kRowBytes;
        results[b * 2 + field] = f.FormatFrameStoreRows(lumaRows, chromaRows, dest, 0, 8, &ri);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(&f), sizeof(T)), 0)
      << typeid(T).name() << " changed while formatting rows";
  // Compares the answers with one another rather than with a fixed code, so bands and fields must
  // agree on whatever the class returns.
  for (i32 r : results) EXPECT_EQ(r, results[0]) << typeid(T).name();
}

TEST(FormatterConcurrency, FrameStoreRowsLeaveFormatterUntouched) {
  RunBandsOnThreads<CBaseDCTOutputFormatter_YUV_UCHAR>(4);
  RunBandsOnThreads<COptDCTOutputFormatter_YUV_UCHAR>(8);
  RunBandsOnThreads<CBaseDCTOutputFormatterYUV_USHORT_10_6>(4);
  RunBandsOnThreads<COptDCTOutputFormatterYUV_USHORT_10_6>(8);
  RunBandsOnThreads<CBaseDCTOutputFormatterYUV_USHORT_2_14>(4);
  RunBandsOnThreads<COptDCTOutputFormatterYUV_USHORT_2_14>(8);
  RunBandsOnThreads<CBaseDCTOutputFormatterYUV_FLOAT>(4);
  RunBandsOnThreads<COptDCTOutputFormatter_YUV_FLOAT>(8);
  RunBandsOnThreads<CBaseOutputFormatter_YUV_10Bit_2_8>(4);
  RunBandsOnThreads<COptOutputFormatter_YUV_10Bit_2_8>(8);
  RunBandsOnThreads<CBaseDCTOutputFormatterYUV_V210>(4);
  RunBandsOnThreads<COptDCTOutputFormatterYUV_V210>(8);
  RunBandsOnThreads<CBaseDCTOutputFormatter_RGB_UCHAR>(2);
  RunBandsOnThreads<COptDCTOutputFormatter_RGB_UCHAR>(2);
  RunBandsOnThreads<CBaseDCTOutputFormatter_RGB_SHORT>(2);
  RunBandsOnThreads<COptDCTOutputFormatter_RGB_SHORT>(2);
  RunBandsOnThreads<CBaseDCTOutputFormatter_RGB_USHORT_10_6>(2);
  RunBandsOnThreads<COptDCTOutputFormatter_RGB_USHORT_10_6>(2);
  RunBandsOnThreads<BaseOutputFormatter_RGB_USHORT_2_14>(2);
  RunBandsOnThreads<OptOutputFormatter_RGB_USHORT_2_14>(2);
}

// The conversion objects only read themselves: one object, many rows.
TEST(FormatterConcurrency, ConversionObjectSharedByThreads) {
  OptColorConversion opt;
  BaseColorConversion base;
  FormatterInfo_t info;
  info.width = kWidth;
  info.colorSpace = 8;
  opt.SetFormatterInfo(&info);
  base.SetFormatterInfo(&info);
  std::vector<std::thread> workers;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      // The samples depend on the thread number, so rows mixed up between threads through shared
      // state would give different values and show as a mismatch.
      std::vector<u16> y(kWidth, u16(100 + t)), cb(kWidth / 2, u16(300 + t)), cr(kWidth / 2, u16(700 - t));
      std::vector<u16> a(kWidth * 2), b(kWidth * 2);
      for (int rep = 0; rep < 50; ++rep) {
        // The output holds 720 luma samples, then 360 for each chroma component, starting at 720
        // and 1080. Both converters use this layout so the buffers can be compared whole.
        opt.ConvertRows16(y.data(), cb.data(), cr.data(), a.data(), a.data() + kWidth, a.data() + kWidth * 3 / 2);
        base.ConvertYCbCrRows(y.data(), cb.data(), cr.data(), b.data(), b.data() + kWidth, b.data() + kWidth * 3 / 2);
        // Each thread counts in its own element and the total is checked after the join, so the
        // counters need no atomics.
        if (a != b) ++mismatches[t];
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
