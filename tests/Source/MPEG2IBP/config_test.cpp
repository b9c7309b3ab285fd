/*
 * Checks how the codec takes its configuration and how it fails: set-up for an output, row bytes
 * and field gap, native and widened rasters, thread counts, refused arguments and failed
 * allocations. Tests on the set-up fixture call an implementor as a client would, then read the
 * core behind it to see what was stored. Starting the library and making allocations fail act on
 * state shared by the whole process, so the base fixture restores both after a test. The
 * exhaustive failure tests let n allocations through and raise n until the call succeeds. The last
 * test compares pictures decoded on one and on three threads.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "decode_harness.h"
#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "formatters/core/DCTOutputFormatter.h"

namespace {

using enginetest::MakeOutput;
using enginetest::MakeRow;

// Each test begins with the library started, because Create returns null while it is stopped.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { VeskMPEG2IBPCodec::StartLibrary(); }
  // Runs even when an ASSERT ended the test early. Without it a failure count still in force, or a
  // stopped library, would carry over into the next test.
  void TearDown() override {
    mpeg2ibp::FailAllocationsAfter(-1);
    VeskMPEG2IBPCodec::StartLibrary();
  }
};

// Setup through the implementor, then what the core made of it.
class SetupTest : public LibraryTest {
 protected:
  // The library has to be started first or Create would give null. The fatal assertion keeps the
  // test body from running with a null implementor, so the tests use impl and core unchecked.
  void SetUp() override {
    LibraryTest::SetUp();
    impl.reset(static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
    ASSERT_NE(impl, nullptr);
    core = impl->core;
  }
  std::unique_ptr<VeskMPEG2IBPCodec> impl;
  // Borrowed from impl and not deleted here; impl stays alive until the fixture itself is
  // destroyed, after TearDown.
  MPEG2IBPCodec* core = nullptr;
};

// The last result of a new core is -8, not 0. Later tests rely on that: if GetLastError still
// gives -8 after a failing call, the failure was returned without being recorded.
TEST_F(SetupTest, NewCore) {
  EXPECT_EQ(impl->GetNumberOfThreads(), 1u);
  EXPECT_EQ(impl->GetLastError(), -8);
  EXPECT_EQ(core->valid, 1);
  u32 major = 9, minor = 9;
  impl->GetVersion(&major, &minor);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 0u);
  for (int i = 0; i < 4; ++i) {
    const i16* table = i == 0   ? core->params.intraWeights
                       : i == 1 ? core->params.nonIntraWeights
                       : i == 2 ? core->params.chromaIntraWeights
                                : core->params.chromaNonIntraWeights;
    ASSERT_NE(table, nullptr);
    // Aligned 128-bit loads need a table to begin on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 16, 0u);
  }
  EXPECT_EQ(core->params.picture_coding_type, 1u);
  EXPECT_EQ(core->params.streamMode, 1);
  EXPECT_EQ(core->formatterInfo.colorSpace, 4u);
  EXPECT_EQ(core->formatterInfo.separateFields, 1u);
  EXPECT_EQ(core->streaming.startCodeRegister, 0xFFFFFF00u);
  EXPECT_EQ(core->sliceRowCounter, 1);
  EXPECT_EQ(core->compression->StoredWidth, 0u);
  // Before any set-up there is no formatter: the values are only stored.
  EXPECT_EQ(impl->SetRowBytesForDecode(5000), 0);
  // Both setters accept their value at this point without judging it; the checks come with Setup
  // or InitializeFormatter, as the tests of -20 and -21 below show.
  EXPECT_EQ(impl->SetInterFieldGapForDecode(32), 0);
  EXPECT_EQ(core->rowBytes, 5000u);
  EXPECT_EQ(core->interFieldGap, 32u);
}

// The -31 goes to the caller alone: the last result is still the new core's -8, no formatter
// exists and the compression row has not been copied.
TEST_F(SetupTest, VideoStandardZeroIsRefusedBeforeTheCore) {
  UDFInfo_t out = MakeOutput(1);
  out.SignalStandard = 0;
  const CompInfo_t row = MakeRow(1440, 540, 2, 1920, 540);
  EXPECT_EQ(impl->Setup(&out, &row, 2), -31);
  EXPECT_EQ(impl->GetLastError(), -8);
  EXPECT_EQ(core->outputFormatter, nullptr);
  EXPECT_EQ(core->compression->StoredWidth, 0u);
}

// With 1440 stored and 1920 shown, geometries 1 and 2 widen the picture, while geometry 4 keeps
// the stored raster. Different widths alone do not decide it: 352 shown as 480 stays native. One
// implementor goes through the cases in turn, so the third also shows that the widening buffer is
// gone once a native set-up follows a widened one.
TEST_F(SetupTest, NativeRasterRule) {
  struct Case {
    u32 geometry, storedWidth, width;
    u32 native;
  } cases[] = {
      {1, 1440, 1920, 0}, {2, 1440, 1920, 0}, {4, 1440, 1920, 1},
      {1, 352, 480, 1},   {1, 1920, 1920, 1}, {1, 720, 720, 1},
  };
  for (const Case& c : cases) {
    const UDFInfo_t out = MakeOutput(1, 8, 1, c.geometry);
    const CompInfo_t row = MakeRow(c.storedWidth, 540, 2, c.width, 540);
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0) << c.geometry << " " << c.storedWidth;
    EXPECT_EQ(core->nativeMode, c.native) << c.geometry << " " << c.storedWidth << " " << c.width;
    EXPECT_EQ(core->nonNativeBuffer != nullptr, c.native == 0);
    if (core->nonNativeBuffer) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(core->nonNativeBuffer) % 16, 0u);
      core->nonNativeBuffer[kNonNativeBufferBytes - 16] = 1;  // the whole picture fits
    }
    EXPECT_EQ(impl->videoStandard, 8u);
    EXPECT_EQ(core->videoStandard, 8u);
  }
}

// The result 2 for these component types is returned without being recorded, unlike the -21 and
// -22 of the next test, which GetLastError repeats.
TEST_F(SetupTest, NoFormatterGivesPlainTwoAndKeepsTheLastResult) {
  const CompInfo_t row = MakeRow(720, 288, 2, 720, 288);
  for (u32 type : {2u, 3u, 128u}) {
    const UDFInfo_t out = MakeOutput(type);
    EXPECT_EQ(impl->Setup(&out, &row, 2), 2) << type;
    EXPECT_EQ(impl->GetLastError(), -8);
  }
}

TEST_F(SetupTest, OutputChecksInOrder) {
  const CompInfo_t row = MakeRow(720, 288, 2, 720, 288);
  // A gap that is not a multiple of 16 comes first, and is recorded.
  impl->SetInterFieldGapForDecode(24);
  // Two faults at once, a gap of 24 and resolution 3, show the order: -21 for the gap hides -22
  // for the resolution until the gap is changed to 32. The gap set on the implementor stays in
  // force from one Setup to the next.
  UDFInfo_t out = MakeOutput(1, 4, 3);  // also an unusable resolution
  EXPECT_EQ(impl->Setup(&out, &row, 2), -21);
  EXPECT_EQ(impl->GetLastError(), -21);
  impl->SetInterFieldGapForDecode(32);
  // A native raster at resolution 3 has no row minimum: refused, not divided by 0.
  EXPECT_EQ(impl->Setup(&out, &row, 2), -22);
  EXPECT_EQ(impl->GetLastError(), -22);
  out = MakeOutput(1, 4, 1);
  EXPECT_EQ(impl->Setup(&out, &row, 2), 0);
  // No row bytes were asked for, so the core fills in the minimum, 720 samples of 2 bytes, and
  // hands the same value to the formatter.
  EXPECT_EQ(core->rowBytes, 1440u);
  EXPECT_EQ(core->outputFormatter->rowBytes, 1440u);
}

// The minimum follows from the width of the raster written. Component type 1 in colour space 8
// takes 2 bytes a sample, so 720 gives 1440, and a quarter of that, 360, at resolution 4. The
// figures for type 1024 fit groups of 48 samples in 128 bytes with a part group counted whole:
// 1920 is 40 groups, 5120 bytes, and 1280 is 26.7, so 27 groups, 3456 bytes. A widened raster
// counts its shown width: 1440 coded as 1920 gives 3840.
TEST_F(SetupTest, MinimumRowBytes) {
  struct Case {
    u32 storedWidth, width, componentType, colorSpace, resolution, geometry;
    u32 minimum;
    i32 setup = 0;  // a format no formatter writes at that resolution is refused, its minimum known
  } cases[] = {
      // Native (reduced resolution writes one field).
      {720, 720, 4, 4, 2, 1, 1440, -44},
      {720, 720, 1, 8, 1, 1, 1440},
      {720, 720, 1, 8, 4, 1, 360},
      {720, 720, 32, 4, 1, 1, 5760},
      {720, 720, 1, 2, 1, 1, 2880},
      {720, 720, 4, 2, 2, 1, 2880, -44},
      {1920, 1920, 1024, 8, 1, 1, 5120},
      {1280, 1280, 1024, 8, 1, 1, 3456},
      {1280, 1280, 1024, 8, 2, 1, 3456},
      // Non-native: 1440 coded, 1920 shown; reduced, one field.
      {1440, 1920, 1, 8, 1, 1, 3840},
      {1440, 1920, 1, 8, 2, 1, 1920},
      {1440, 1920, 1, 8, 4, 1, 960},
      {1440, 1920, 4, 8, 1, 1, 7680},
      {1440, 1920, 1024, 8, 1, 1, 5120},
      {1440, 1920, 1, 8, 3, 1, 0},
  };
  for (const Case& c : cases) {
    // The last argument is the buffer field order, 16 for the reduced resolutions and 1 for the
    // full one.
    const UDFInfo_t out =
        MakeOutput(c.componentType, c.colorSpace, c.resolution, c.geometry, c.resolution != 1 ? 16 : 1);
    const CompInfo_t row = MakeRow(c.storedWidth, 540, 2, c.width, 540);
    ASSERT_EQ(impl->Setup(&out, &row, 2), c.setup) << c.storedWidth << " " << c.componentType << " " << c.resolution;
    // Checked for the refused formats too: the minimum is stored in the core before -44 is
    // returned. The formatter's description is compared just for set-ups that succeed.
    EXPECT_EQ(core->rowBytes, c.minimum) << c.storedWidth << " " << c.componentType << " " << c.resolution;
    if (c.setup == 0) {
      EXPECT_EQ(core->formatterInfo.rowBytes, c.minimum);
    }
  }
}

// Row bytes and gap may change between pictures, so InitializeFormatter checks them again without
// a new Setup. The minimum here is 1920 samples of 2 bytes, 3840: 3000 is refused with -20, and
// 4000 is taken as given and reaches the formatter.
TEST_F(SetupTest, PerPictureRowBytes) {
  const UDFInfo_t out = MakeOutput(1, 8, 1, 1);
  const CompInfo_t row = MakeRow(1440, 540, 2, 1920, 540);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  EXPECT_EQ(core->rowBytes, 3840u);
  impl->SetInterFieldGapForDecode(0);
  impl->SetRowBytesForDecode(3000);
  EXPECT_EQ(core->InitializeFormatter(), -20);
  EXPECT_EQ(impl->GetLastError(), -8);  // per-picture results are not recorded here
  impl->SetRowBytesForDecode(4000);
  EXPECT_EQ(core->InitializeFormatter(), 0);
  EXPECT_EQ(core->outputFormatter->rowBytes, 4000u);
  EXPECT_EQ(core->formatterInfo.rowBytes, 4000u);
  // Signed comparison: a huge value reads as negative.
  impl->SetRowBytesForDecode(0x80000000u);
  EXPECT_EQ(core->InitializeFormatter(), -20);
  // The row bytes are still the refused huge value, so getting -21 instead of -20 shows that the
  // gap is checked first here as well.
  impl->SetInterFieldGapForDecode(8);
  EXPECT_EQ(core->InitializeFormatter(), -21);
}

TEST_F(SetupTest, FormatterInfoValues) {
  const UDFInfo_t out = MakeOutput(1, 8, 1, 1, 4);
  const CompInfo_t row = MakeRow(1440, 540, 2, 1920, 1080, 256);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  const FormatterInfo_t& fi = core->formatterInfo;
  EXPECT_EQ(fi.sourceChromaFormat, 256u);
  EXPECT_EQ(fi.bufferFieldOrder, 4u);
  EXPECT_EQ(fi.rasterGeometry, 1u);
  EXPECT_EQ(fi.colorComponentOrder, 1u);
  EXPECT_EQ(fi.resolution, 1u);
  EXPECT_EQ(fi.lumaMax, 255);
  EXPECT_EQ(fi.chromaMax, 255);
  EXPECT_EQ(fi.bitDepth, 8);
  EXPECT_EQ(fi.inRowBytes, 0u);
  EXPECT_EQ(fi.fieldGap, 0u);
  EXPECT_EQ(fi.height, 1080);
  EXPECT_EQ(fi.width, 1920);  // geometry 1: the display width
  // Macroblock counts come from the coded size, not the shown one: 540 stored lines need 34 rows
  // of 16 (33.75 rounded up), and 1440 stored samples make 90 columns although the width above is
  // 1920. The core's 68 rows below are those of both fields, 2 times 34.
  EXPECT_EQ(fi.mbRows, 34);
  EXPECT_EQ(fi.mbColumns, 90);
  EXPECT_EQ(fi.separateFields, 1u);
  EXPECT_EQ(fi.blockLayout, 4u);
  EXPECT_EQ(fi.convert601709, 0u);
  EXPECT_EQ(fi.colorSpace, 8u);
  EXPECT_EQ(fi.rgbMatrix601, 1u);
  EXPECT_EQ(fi.matrixCoefficients, 1);
  EXPECT_EQ(fi.sampleSizeCode, 0u);
  EXPECT_EQ(fi.pairedFieldsFlag, 1u);  // two 540-line fields shown as one 1080-line frame
  EXPECT_EQ(core->macroblockRows, 68u);
  EXPECT_EQ(core->params.chromaRowShift, 1u);
  EXPECT_EQ(core->params.chromaColumnShift, 0u);
  EXPECT_EQ(core->twoFieldFlag, 1);
  // The formatter got the same description.
  EXPECT_EQ(core->outputFormatter->width, 1920);
  EXPECT_EQ(core->outputFormatter->mbColumns, 90);
}

// Without a colour description the matrix follows the stored width: 8 for 352 and 720, 1 for 1440
// and 1920. Conversion is on when the output colour space disagrees with it, so space 8 converts
// at 720 and space 4 converts at 1920. The two-field flag is set when the shown height is twice
// the stored one, as with 288 and 576; pairing also needs a geometry other than 4, which is why
// the last case has twoField 1 and paired 0.
TEST_F(SetupTest, GeometryRules) {
  struct Case {
    u32 storedWidth, displayWidth, geometry, colorSpace;
    u32 storedHeight, height, chroma;
    u32 width, convert, matrix, paired, twoField, rowShift;
  } cases[] = {
      {720, 720, 1, 4, 288, 288, 1, 720, 0, 8, 0, 0, 0},
      {720, 720, 1, 8, 288, 576, 256, 720, 1, 8, 1, 1, 1},
      {720, 720, 2, 8, 288, 576, 256, 720, 1, 8, 1, 1, 1},
      {1920, 1920, 1, 4, 540, 540, 256, 1920, 1, 1, 0, 0, 1},
      {1440, 1920, 4, 8, 540, 540, 1, 1440, 0, 1, 0, 0, 0},
      {352, 480, 1, 4, 288, 288, 256, 352, 0, 8, 0, 0, 1},
      // The stored raster holds a half-height picture as it is coded.
      {720, 720, 4, 8, 288, 576, 256, 720, 1, 8, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const UDFInfo_t out = MakeOutput(1, c.colorSpace, 1, c.geometry);
    CompInfo_t row = MakeRow(c.storedWidth, c.storedHeight, 2, c.displayWidth, c.height, c.chroma);
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0) << c.storedWidth;
    const FormatterInfo_t& fi = core->formatterInfo;
    EXPECT_EQ(fi.width, c.width) << c.storedWidth << " " << c.geometry;
    EXPECT_EQ(fi.convert601709, c.convert) << c.storedWidth << " " << c.colorSpace;
    EXPECT_EQ(fi.matrixCoefficients, c.matrix) << c.storedWidth;
    EXPECT_EQ(fi.pairedFieldsFlag, c.paired) << c.storedWidth << " " << c.geometry;
    EXPECT_EQ(core->twoFieldFlag, c.twoField);
    EXPECT_EQ(core->params.chromaRowShift, c.rowShift);
  }
  // With colour description the sequence's matrix, capped at 8.
  const UDFInfo_t out = MakeOutput(1, 8, 1, 1);
  const CompInfo_t row = MakeRow(1920, 540, 2, 1920, 540);
  // Written straight into the core's header, in place of a parsed sequence; Setup leaves these
  // fields alone.
  core->header.colour_description = 1;
  core->header.matrix_coefficients = 9;
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  EXPECT_EQ(core->formatterInfo.matrixCoefficients, 8);
  core->header.matrix_coefficients = 5;
  // A changed header matrix is picked up by InitializeFormatter alone, without another Setup.
  EXPECT_EQ(core->InitializeFormatter(), 0);
  EXPECT_EQ(core->formatterInfo.matrixCoefficients, 5);
}

TEST_F(SetupTest, CompressionRowIsCopiedWithBoundedNames) {
  CompInfo_t row = MakeRow(720, 288, 2, 720, 288);
  // With no terminator in the source, the copy has to stop by size and add its own: 255 characters
  // and a zero. An unbounded string copy would read on past the field.
  std::memset(row.Name, 'N', sizeof row.Name);  // no terminator
  const UDFInfo_t out = MakeOutput(1);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  EXPECT_EQ(std::strlen(core->compression->Name), 255u);
  EXPECT_STREQ(core->compression->CompressionFamilyName, "MPEG2");
  EXPECT_EQ(core->compression->StoredHeight, 288u);
  EXPECT_EQ(core->outputFormat->SignalStandard, 8u);
}

TEST_F(SetupTest, NativeModeFlag) {
  EXPECT_EQ(impl->SetNativeMode(0), 0);
  EXPECT_NE(core->nonNativeBuffer, nullptr);
  // A refused mode changes nothing: the mode stays 0 and the buffer made for it is kept.
  EXPECT_EQ(impl->SetNativeMode(2), -36);
  EXPECT_EQ(core->nativeMode, 0u);
  EXPECT_NE(core->nonNativeBuffer, nullptr);
  // Going native releases the buffer. That also makes the next switch to mode 0 allocate again, so
  // the forced failure has something to hit.
  EXPECT_EQ(impl->SetNativeMode(1), 0);
  EXPECT_EQ(core->nonNativeBuffer, nullptr);
  // A buffer that cannot be had.
  mpeg2ibp::FailAllocationsAfter(0);
  EXPECT_EQ(impl->SetNativeMode(0), 2);
  mpeg2ibp::FailAllocationsAfter(-1);
}

// Counts from 1 to 16 are accepted; 0 and 17 give -35 and leave the old count in place.
TEST_F(SetupTest, ThreadCounts) {
  EXPECT_EQ(impl->SetNumberOfThreads(0), -35);
  EXPECT_EQ(impl->GetNumberOfThreads(), 1u);
  EXPECT_EQ(impl->SetNumberOfThreads(17), -35);
  EXPECT_EQ(impl->GetNumberOfThreads(), 1u);
  const UDFInfo_t out = MakeOutput(1);
  const CompInfo_t row = MakeRow(1920, 540, 2, 1920, 540);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  EXPECT_EQ(impl->SetNumberOfThreads(3), 0);
  EXPECT_EQ(impl->GetNumberOfThreads(), 3u);
  // The 68 macroblock rows are shared as evenly as they go: 68 over 3 is 22 with 2 left over, and
  // the first two threads take one extra row each.
  EXPECT_EQ(core->formatRows[0], 23u);
  EXPECT_EQ(core->formatRows[1], 23u);
  EXPECT_EQ(core->formatRows[2], 22u);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);  // pools rebuilt for the requested count
  // Four bands per thread, at most the row tables' 64; one thread, one band.
  EXPECT_EQ(core->phases[0].jobCount, 12);
  EXPECT_EQ(core->phases[0].decoderCount, 3);
  EXPECT_EQ(impl->SetNumberOfThreads(16), 0);
  // 16 threads times four bands is exactly the limit of 64. It is read without a new Setup, so the
  // pools already follow the thread count here.
  EXPECT_EQ(core->phases[1].jobCount, 64);
  EXPECT_EQ(impl->SetNumberOfThreads(1), 0);
  EXPECT_EQ(impl->GetNumberOfThreads(), 1u);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  EXPECT_EQ(core->phases[2].jobCount, 1);
}

TEST_F(SetupTest, ThreadRecordsOwnTheBandDescriptorAndTheWideningBuffers) {
  // Reads through the band descriptor without checking it, so that pointer must be non-null; the
  // first loop below asserts it for the first records. The null tests come before the alignment
  // tests because a null address would pass as aligned.
  auto widened = [](const ThreadResStruct* r) {
    const ResampleBand_t* b = r->bandTemplate;
    return r->widenWork != nullptr && r->widenOutLines != nullptr && r->widenScratch != nullptr &&
           b->lumaLine != nullptr && b->chromaLineA != nullptr && b->chromaLineB != nullptr &&
           reinterpret_cast<std::uintptr_t>(r->widenWork) % 16 == 0 &&
           reinterpret_cast<std::uintptr_t>(b->chromaLineB) % 16 == 0;
  };
  ASSERT_EQ(impl->SetNativeMode(1), 0);
  ASSERT_EQ(impl->SetNumberOfThreads(2), 0);
  for (i32 i = 0; i < 2; ++i) {
    ASSERT_NE(core->threadRecords[i]->bandTemplate, nullptr);
    EXPECT_EQ(core->threadRecords[i]->widenWork, nullptr);  // a native raster needs none
  }
  // A raster that becomes widened later gets them.
  ASSERT_EQ(impl->SetNativeMode(0), 0);
  // These records were made while the raster was native, so switching the mode has to add the
  // buffers to records that already exist. The three-thread case after it covers records made with
  // widening already on.
  for (i32 i = 0; i < 2; ++i) EXPECT_TRUE(widened(core->threadRecords[i])) << i;
  ASSERT_EQ(impl->SetNumberOfThreads(3), 0);
  for (i32 i = 0; i < 3; ++i) EXPECT_TRUE(widened(core->threadRecords[i])) << i;

  // Failures: the band descriptor gives -35, a widening buffer 2, through
  // the thread count both -35.
  core->FreeThreadResources();
  // The count is how many allocations still succeed, so 2 lets the array and the record through
  // and fails the third, the band descriptor. The records are freed before each of these steps so
  // that counting starts from nothing.
  mpeg2ibp::FailAllocationsAfter(2);  // the record array and the record
  EXPECT_EQ(core->AllocateThreadResources(1), MPEG2IBPCODEC_ERROR_THREADING_INIT);
  core->FreeThreadResources();
  mpeg2ibp::FailAllocationsAfter(4);  // ... the band descriptor and one buffer
  EXPECT_EQ(core->AllocateThreadResources(1), 2);
  core->FreeThreadResources();
  mpeg2ibp::FailAllocationsAfter(10);
  EXPECT_EQ(impl->SetNumberOfThreads(2), MPEG2IBPCODEC_ERROR_THREADING_INIT);
  mpeg2ibp::FailAllocationsAfter(-1);
  ASSERT_EQ(impl->SetNumberOfThreads(2), 0);
  for (i32 i = 0; i < 2; ++i) EXPECT_TRUE(widened(core->threadRecords[i])) << i;
  // Records made for a native raster: turning widening on fails with 2
  // when their buffers cannot be made.
  core->FreeThreadResources();
  ASSERT_EQ(impl->SetNativeMode(1), 0);
  ASSERT_EQ(core->AllocateThreadResources(1), 0);
  mpeg2ibp::FailAllocationsAfter(1);  // the widened picture only
  EXPECT_EQ(impl->SetNativeMode(0), 2);
  mpeg2ibp::FailAllocationsAfter(-1);
  // The same call succeeds once memory is available and completes the existing record, so the
  // failed attempt left it in a state that can be retried.
  EXPECT_EQ(impl->SetNativeMode(0), 0);
  EXPECT_TRUE(widened(core->threadRecords[0]));
}

TEST_F(SetupTest, PoolSliceDecodersWhoseBuffersFailedAreRefused) {
  const UDFInfo_t out = MakeOutput(1);
  const CompInfo_t row = MakeRow(720, 288, 2, 720, 288);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  // Fail an allocation inside a pool decoder's own construction: the pool
  // build is refused rather than keeping a decoder with missing buffers.
  bool refused = false;
  // Moves the failure one allocation further each round until it falls inside a decoder's
  // construction. Earlier rounds may fail elsewhere in the build; they must give the same error
  // but do not end the search.
  for (i32 n = 0; n < 400 && !refused; ++n) {
    mpeg2ibp::FailOneAllocationAfter(n);
    const i32 r = core->CreateSliceDecoderPools(2);
    mpeg2ibp::FailOneAllocationAfter(-1);
    if (r != 0) {
      EXPECT_EQ(r, MPEG2IBPCODEC_ERROR_NO_INITIALIZATION);
      // After a refused build the phases can still hold what was made, which is how a decoder with
      // valid 0 is found. The array or an entry may be null if the failure came before it was
      // made, so both are checked first.
      for (const PhaseBlock_t& phase : core->phases)
        for (i32 i = 0; phase.decoders != nullptr && i < phase.decoderCount; ++i)
          if (phase.decoders[i] != nullptr && phase.decoders[i]->valid == 0) refused = true;
    } else {
      // A build that succeeds means n has passed its last allocation, so larger values would find
      // nothing new.
      break;
    }
  }
  EXPECT_TRUE(refused);
  // Building again over the remains of the refused pools must work.
  ASSERT_EQ(core->CreateSliceDecoderPools(2), 0);
}

TEST_F(SetupTest, FailedAllocationsDuringSetupLeaveACoreThatSetsUpAgain) {
  const UDFInfo_t out = MakeOutput(1, 8, 1, 1);
  const CompInfo_t row = MakeRow(1440, 540, 2, 1920, 540);
  ASSERT_EQ(impl->SetNumberOfThreads(2), 0);
  bool sawFailure = false, sawSuccess = false;
  // Each round fails one allocation later than the one before, and the first success shows that n
  // covers all that Setup asks for. The limit of 2000 just keeps a Setup that never succeeds from
  // looping for ever.
  for (i32 n = 0; n < 2000 && !sawSuccess; ++n) {
    impl->SetNativeMode(1);  // so that the widened-picture buffer is asked for again
    mpeg2ibp::FailAllocationsAfter(n);
    const i32 r = impl->Setup(&out, &row, 2);
    mpeg2ibp::FailAllocationsAfter(-1);
    EXPECT_TRUE(r == 0 || r == -7 || r == -36) << n << " " << r;
    sawFailure |= r != 0;
    sawSuccess |= r == 0;
    // The retry runs on the same core, without recreating it, so whatever the failed Setup left
    // half made must be replaced or reused.
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0) << n;
    EXPECT_EQ(core->phases[2].jobCount, 8) << "four bands for each of the two threads";
  }
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSuccess);

  // The same for a new thread count.
  sawSuccess = false;
  for (i32 n = 0; n < 3000 && !sawSuccess; ++n) {
    mpeg2ibp::FailAllocationsAfter(n);
    const i32 r = impl->SetNumberOfThreads(3);
    mpeg2ibp::FailAllocationsAfter(-1);
    EXPECT_TRUE(r == 0 || r == -35) << n << " " << r;
    sawSuccess |= r == 0;
    // Going back to 2 proves recovery and also makes the next request for 3 a real change that
    // allocates again.
    ASSERT_EQ(impl->SetNumberOfThreads(2), 0) << n;
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0) << n;
  }
  EXPECT_TRUE(sawSuccess);
}

TEST_F(LibraryTest, StoppedLibrary) {
  std::unique_ptr<IVeskIBPCodecInterface> impl(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr));
  ASSERT_NE(impl, nullptr);
  // Sets the last result to 0, so the 0 read after the refused calls below proves that their -8
  // was not recorded.
  EXPECT_EQ(impl->FlushBuffers(), 0);
  EXPECT_EQ(impl->GetLastError(), 0);
  EXPECT_EQ(VeskMPEG2IBPCodec::StopLibrary(), 1);
  EXPECT_EQ(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr), nullptr);
  u8 b[64] = {};
  StreamInfo_t info{};
  u32 s = 0;
  EXPECT_EQ(impl->Decode(b, nullptr, b, b, b, b, 64, 0, 0, 1), -8);
  EXPECT_EQ(impl->DecodeStream(b, b, 64, 0, &s, &s, 0, &s, &s), -8);
  EXPECT_EQ(impl->ParseSequenceHeader(b, &info, 64), -8);
  EXPECT_EQ(impl->GetLastError(), 0);  // untouched
  // The other slots still answer.
  char text[100];
  EXPECT_EQ(impl->GetErrorString(-44, text, 100), 0);
  EXPECT_EQ(impl->SetRowBytesForDecode(100), 0);
  EXPECT_EQ(impl->SetInterFieldGapForDecode(16), 0);
  EXPECT_EQ(VeskMPEG2IBPCodec::StartLibrary(), 0);
  // The implementor made before the stop works again after the restart: -33 is the parser's own
  // answer to 10 bytes, no longer the -8 of a stopped library.
  EXPECT_EQ(impl->ParseSequenceHeader(b, &info, 10), -33);
}

TEST_F(LibraryTest, UnsupportedSlotsWhateverTheLibraryState) {
  std::unique_ptr<IVeskIBPCodecInterface> impl(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr));
  ASSERT_NE(impl, nullptr);
  // The first round runs with the library stopped and the second with it started, which also
  // leaves it running at the end.
  for (int started = 0; started < 2; ++started) {
    if (!started)
      VeskMPEG2IBPCodec::StopLibrary();
    else
      VeskMPEG2IBPCodec::StartLibrary();
    EXPECT_EQ(impl->Unsupported1(), -44);
    EXPECT_EQ(impl->Unsupported9(), -44);
    EXPECT_EQ(impl->Unsupported11(), -44);
    EXPECT_EQ(impl->Unsupported13(), -44);
    EXPECT_EQ(impl->Unsupported15(), -44);
    EXPECT_EQ(impl->Unsupported18(), -44);
    EXPECT_EQ(impl->Unsupported19(), -44);
    EXPECT_EQ(impl->Unsupported20(), -44);
    EXPECT_EQ(impl->Unsupported21(), -44);
  }
}

TEST_F(LibraryTest, CreateRefusesACoreWhoseAllocationsFailed) {
  // Fail the n-th allocation for every n until Create no longer needs to.
  int created = 0;
  // Null is the accepted outcome of a failed allocation, so the loop simply goes on; the first
  // non-null result ends it and has its parts checked.
  for (i32 n = 0; n < 400 && created == 0; ++n) {
    mpeg2ibp::FailAllocationsAfter(n);
    IVeskIBPCodecInterface* impl = VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr);
    mpeg2ibp::FailAllocationsAfter(-1);
    if (impl == nullptr) continue;
    // Anything Create hands out is whole.
    auto* vesk = static_cast<VeskMPEG2IBPCodec*>(impl);
    EXPECT_EQ(vesk->core->valid, 1) << n;
    EXPECT_NE(vesk->core->params.chromaNonIntraWeights, nullptr) << n;
    EXPECT_NE(vesk->core->factory, nullptr) << n;
    EXPECT_NE(vesk->core->foreman, nullptr) << n;
    delete impl;
    created = n;
  }
  // The value of n at the first success is the number of allocations let through. Requiring more
  // than 10 shows that the failures really reached the construction, and that the loop did not end
  // on an early or missing success.
  EXPECT_GT(created, 10);
}

// Picture phases on worker threads, for the thread checker: I, P and B
// pictures of a committed stream decoded and formatted on 1 and 3 threads
// give the same stores and rasters.
TEST(DecodePhasesThreads, SameOutputOnOneAndThreeThreads) {
  const std::vector<u8> bytes = decodetest::ReadFile(testsupport::TestDataPath("420_720x576_tff.m2v"));
  ASSERT_FALSE(bytes.empty());
  const decodetest::StreamShape shape{720, 576, true, false};
  decodetest::RunOptions one;
  one.threads = 1;
  one.maxFrames = 4;
  // Copied from the first options so that the thread count is the one difference between the runs.
  decodetest::RunOptions three = one;
  three.threads = 3;
  const decodetest::RunResult a = decodetest::RunFrameMode(bytes, shape, one);
  const decodetest::RunResult b = decodetest::RunFrameMode(bytes, shape, three);
  ASSERT_EQ(a.results, std::vector<i32>(4, 0));
  ASSERT_EQ(b.results, a.results);
  // Fatal, because the loop below indexes both lists by the length of the first.
  ASSERT_EQ(a.display.size(), b.display.size());
  for (std::size_t i = 0; i < a.display.size(); ++i) {
    // Compared inside EXPECT_TRUE so that a mismatch reports the picture's index and does not
    // print whole picture buffers, as EXPECT_EQ would try to.
    EXPECT_TRUE(a.display[i].store == b.display[i].store) << i;
    EXPECT_TRUE(a.display[i].raster == b.display[i].raster) << i;
  }
}

}  // namespace
