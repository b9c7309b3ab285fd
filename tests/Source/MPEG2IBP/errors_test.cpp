/*
 * Checks the codec's error reporting: the fixed table of error texts, the call that copies a text
 * into a caller's buffer, and the record of the last error. A local table of expected names and
 * tab counts is compared with the engine's own table and with what GetErrorString writes, then
 * buffer sizes and unknown codes are tried at their limits. The last tests set pendingFatalCode by
 * hand and follow it through ReportError, FlushBuffers and ParseSequenceHeader. Printed lines go
 * to a list shared between tests, so each test that reads it clears it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineTestSupport.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"

namespace {

struct Row {
  // Zero or negative; its negation is the index into MPEG2IBPCodecErrorText, so -33 reads row 33.
  i32 code;
  const char* name;
  // Tabs that follow the name in the stored text. They count towards the length a caller's buffer
  // must hold.
  int tabs;
};

// Every row: the name and its trailing tab count.
const Row kRows[] = {
    {0, "MPEG2IBPCODEC_SUCCESSFUL", 6},
    {-1, "MPEG2IBPCODEC_ERROR_IN_FILE", 5},
    {-2, "MPEG2IBPCODEC_ERROR_IN_SEQUENCE", 4},
    {-3, "MPEG2IBPCODEC_ERROR_IN_BITSTREAM", 4},
    {-4, "MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT", 4},
    {-5, "MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE", 3},
    {-6, "MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR", 3},
    {-7, "MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION", 2},
    {-8, "MPEG2IBPCODEC_ERROR_NO_INITIALIZATION", 3},
    {-9, "MPEG2IBPCODEC_ERROR_UNSUPPORTED_BITRATE", 2},
    {-10, "MPEG2IBPCODEC_ERROR_MISALIGNMENT", 4},
    {-11, "MPEG2IBPCODEC_ERROR_NULL_BUFFER", 4},
    {-12, "MPEG2IBPCODEC_ERROR_INVALID_MBTYPE", 4},
    {-13, "MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM", 1},
    {-14, "MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME", 3},
    {-15, "MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME", 3},
    {-16, "MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER", 1},
    {-17, "MPEG2IBPCODEC_ERROR_NULL_INTERMEDIATE_BUFFER", 1},
    {-18, "MPEG2IBPCODEC_ERROR_NULL_COMPRESSED1_BUFFER", 1},
    {-19, "MPEG2IBPCODEC_ERROR_NULL_COMPRESSED2_BUFFER", 1},
    {-20, "MPEG2IBPCODEC_ERROR_INVALID_ROWBYTES", 3},
    {-21, "MPEG2IBPCODEC_ERROR_UNALIGNED_FIELDGAP", 3},
    {-22, "MPEG2IBPCODEC_ERROR_PIXELFORMAT_UNKNOWN", 2},
    {-23, "MPEG2IBPCODEC_ERROR_SWIZZLE_UNKNOWN", 3},
    {-24, "MPEG2IBPCODEC_ERROR_DECODE_MODE_UNKNOWN", 2},
    {-25, "MPEG2IBPCODEC_ERROR_ZERO_DECODE_MASK", 3},
    {-26, "MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE", 2},
    {-27, "MPEG2IBPCODEC_ERROR_INVALID_CODED_BLOCK_PATTERN", 0},
    {-28, "MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE", 2},
    {-29, "MPEG2IBPCODEC_ERROR_SKIP_B_DETECTED_BROKEN_LINK", 0},
    {-30, "MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP", 0},
    {-31, "MPEG2IBPCODEC_ERROR_INVALID_VIDEOSTANDRD", 0},
    {-32, "MPEG2IBPCODEC_ERROR_NULL_SEQUENCE_HEADER_BUFFER", 0},
    {-33, "MPEG2IBPCODEC_ERROR_INSUFFICIENT_SEQUENCE_HEADER_SIZE", 0},
    {-34, "MPEG2IBPCODEC_ERROR_FATALEXCEPTION", 0},
    {-35, "MPEG2IBPCODEC_ERROR_THREADING_INIT", 0},
    {-36, "MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG", 0},
    {-37, "MPEG2IBPCODEC_ERROR_SUPPORTS_NON_NATIVE_1440_ONLY", 0},
    {-38, "MPEG2IBPCODEC_ERROR_SETEVENT_FAILED", 0},
    {-39, "MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET", 0},
    {-40, "MPEG2IBPCODEC_ERROR_INVALID_STREAMING_MODE", 0},
    {-41, "MPEG2IBPCODEC_ERROR_IN_FLUSHING_LAST_FRAME", 0},
    {-42, "MPEG2IBPCODEC_ERROR_INVALID_BFO", 0},
    {-43, "MPEG2IBPCODEC_ERROR_INVALID_CCO", 0},
    {-44, "MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED", 0},
    {-45, "MPEG2IBPCODEC_ERROR_LOCK_BUFFER_FAILED", 0},
    {-46, "MPEG2IBPCODEC_ERROR_GET_BUFFER_ADDRESS_FAILED", 0},
};
// Codes 0 down to -46 make 47 rows; a row added or dropped here stops the build.
static_assert(sizeof kRows / sizeof kRows[0] == 47);

// GoogleTest builds a new fixture for each test, so each starts with its own core. Setup is not
// called: looking up a text needs no initialised decoder.
class ErrorTextTest : public ::testing::Test {
 protected:
  MPEG2IBPCodec core{nullptr, nullptr, nullptr};
};

TEST_F(ErrorTextTest, EveryRowIsItsNameAndTabsForBothSigns) {
  for (const Row& row : kRows) {
    const std::string expected = std::string(row.name) + std::string(static_cast<std::size_t>(row.tabs), '\t');
    // The row itself: text, NUL, zeros to 100 bytes.
    const char* raw = MPEG2IBPCodecErrorText[-row.code];
    EXPECT_EQ(std::string(raw), expected) << row.code;
    // Starts at the terminator: code 0 has 24 characters and 6 tabs, so bytes 30 to 99 must be
    // zero.
    for (std::size_t i = expected.size(); i < 100; ++i) ASSERT_EQ(raw[i], '\0') << row.code;

    char buf[100];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(core.GetErrorString(row.code, buf, 100), 0);
    EXPECT_EQ(std::string(buf), expected);
    // Refilled so that the text left by the negative code cannot satisfy the check of the positive
    // one.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(core.GetErrorString(-row.code, buf, 100), 0);
    EXPECT_EQ(std::string(buf), expected);
  }
}

TEST_F(ErrorTextTest, LongestTextNeedsFiftyFourBytes) {
  char buf[100];
  EXPECT_EQ(core.GetErrorString(-33, buf, 54), 0);
  EXPECT_EQ(std::strlen(buf), 53u);
  // The text has 53 characters, so 53 bytes leave no room for the NUL. The result is 34 and an
  // empty string, not a shortened text.
  EXPECT_EQ(core.GetErrorString(-33, buf, 53), 34);
  EXPECT_STREQ(buf, "");
}

TEST_F(ErrorTextTest, BufferEdgeCases) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(core.GetErrorString(-33, buf, 10), 34);
  EXPECT_STREQ(buf, "");

  std::memset(buf, 'x', sizeof buf);
  // A length below 1 returns the code itself and leaves the buffer untouched, as the surviving 'x'
  // shows.
  EXPECT_EQ(core.GetErrorString(-33, buf, 0), -33);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(core.GetErrorString(-7, buf, -5), -7);
  EXPECT_EQ(buf[0], 'x');

  // A null buffer gives 22 only when the length is positive; with length 0 the code comes back
  // instead, so the length is judged first.
  EXPECT_EQ(core.GetErrorString(-7, nullptr, 100), 22);
}

TEST_F(ErrorTextTest, CodesWithoutARowGiveAnEmptyTextAnd22) {
  // 47 is the first index past the table. INT32_MIN has no positive counterpart in 32 bits, so a
  // lookup that merely negates the code would not bring it into range.
  for (i32 code : {47, -47, 1000, -1000, INT32_MAX, INT32_MIN}) {
    char buf[100];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(core.GetErrorString(code, buf, 100), 22) << code;
    EXPECT_STREQ(buf, "") << code;
  }
  // Nothing is written when length is below 1, whatever the code.
  EXPECT_EQ(core.GetErrorString(INT32_MIN, nullptr, 0), INT32_MIN);
}

TEST(ReportErrorTest, RecordsTheCodeOrThePendingFatalCode) {
  enginetest::PrintedLines().clear();
  MPEG2IBPCodec core(enginetest::FakePrinter(), nullptr, enginetest::RecordLine);
  // A new core reports -8 until some operation records another result.
  EXPECT_EQ(core.GetLastError(), MPEG2IBPCODEC_ERROR_NO_INITIALIZATION);

  EXPECT_EQ(core.ReportError(-16, "file.cpp", 10), -16);
  EXPECT_EQ(core.GetLastError(), -16);
  EXPECT_TRUE(enginetest::PrintedLines().empty());

  // A pending code replaces the one passed in, even a 0 for success, and is both returned and
  // recorded. The printed line still shows the code passed in, here 0.
  core.pendingFatalCode = -3;
  EXPECT_EQ(core.ReportError(0, "Source/MPEG2IBP/Mpeg2IBPCodec.cpp", 123), -3);
  EXPECT_EQ(core.GetLastError(), -3);
  ASSERT_EQ(enginetest::PrintedLines().size(), 1u);
  EXPECT_EQ(enginetest::PrintedLines()[0].level, 2u);
  EXPECT_EQ(enginetest::PrintedLines()[0].printer, enginetest::FakePrinter());
  EXPECT_EQ(enginetest::PrintedLines()[0].text,
            "MPEG2IBPCodec got error 0 at Source/MPEG2IBP/Mpeg2IBPCodec.cpp, line 123\n");

  // A flush keeps the pending code; the operations that clear it do so.
  EXPECT_EQ(core.FlushBuffers(), -3);
  // The call fails for its short size, ahead of any complaint about the null pointers, yet still
  // clears the pending code. That is why the next flush returns 0.
  EXPECT_EQ(core.ParseSequenceHeader(nullptr, nullptr, 10), MPEG2IBPCODEC_ERROR_INSUFFICIENT_SEQUENCE_HEADER_SIZE);
  EXPECT_EQ(core.pendingFatalCode, 0);
  EXPECT_EQ(core.FlushBuffers(), 0);
  EXPECT_EQ(core.GetLastError(), 0);
}

// Without a print callback the pending -11 must still win over the -5 passed in.
TEST(ReportErrorTest, NoPrinterPrintsNothing) {
  enginetest::PrintedLines().clear();
  MPEG2IBPCodec core(nullptr, nullptr, nullptr);
  core.pendingFatalCode = -11;
  EXPECT_EQ(core.ReportError(-5, "f", 1), -11);
  EXPECT_TRUE(enginetest::PrintedLines().empty());
}

}  // namespace
