// RGB input line readers, plain and SSE2: raster rows into planar Y, Cb, Cr
// rows of 16-bit words, and (SSE2) byte planes in groups of four rows.
// Which raster row lands in which plane row, the values, the byte-plane
// chroma pairing and the result codes, all in guarded plane buffers.
#include <algorithm>

#include "RgbInputTestSupport.h"
#include "tests/support/PageGuard.h"

namespace {

using namespace rgbtest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// The three planes of one buffer: P rows of luma, P / V rows of each chroma
// plane; s bytes a sample.
struct Planes {
  // V is a divisor, not a row count: 1 gives a chroma row for each luma row (4:2:2), 2 gives one
  // for two luma rows (4:2:0). Planes follow each other without padding, so w 16, P 8, V 2, s 1
  // means 128 luma bytes, then 32 of Cb and 32 of Cr.
  u32 w, P, V, s;
  GuardedBuffer<u8> buf;
  // The two chroma planes are w / 2 wide, so together they take w * (P / V) samples; that is why
  // one planeRows / chromaDiv term covers both. The guards then sit directly after the last Cr
  // row, and a write one row too far lands in them.
  Planes(u32 width, u32 planeRows, u32 chromaDiv, u32 sampleBytes)
      : w(width),
        P(planeRows),
        V(chromaDiv),
        s(sampleBytes),
        buf(static_cast<std::size_t>(width) * sampleBytes * (planeRows + planeRows / chromaDiv)) {
    // 0xA5 marks bytes that no reader has written. Untouched and RowUntouched depend on it, so a
    // Planes object must be new for each read whose written rows are checked.
    buf.Fill(0xA5);
  }
  // Samples are returned sign-extended, since level-shifted output is negative below mid level:
  // byte 0x94 comes back as -108. Words are put together low byte first, the order in which the
  // SSE2 and plain readers store them on x86.
  i32 At(std::size_t byte) const {
    if (s == 1) return static_cast<i8>(buf[byte]);
    return static_cast<i16>(buf[byte] | (buf[byte + 1] << 8));
  }
  // Row and column count samples, and the final factor s turns them into a byte offset. There is
  // no range check, so callers stay within P rows of luma and P / V rows of chroma.
  i32 Y(u32 row, u32 x) const { return At((static_cast<std::size_t>(row) * w + x) * s); }
  i32 Cb(u32 row, u32 x) const { return At((static_cast<std::size_t>(w) * P + row * (w / 2) + x) * s); }
  // Skips the luma plane and the whole Cb plane, (w / 2) * (P / V) samples, before indexing its
  // own rows. With w 16, P 8, V 1 the Cr plane starts at sample 128 + 64 = 192.
  i32 Cr(u32 row, u32 x) const {
    return At((static_cast<std::size_t>(w) * P + (w / 2) * (P / V) + row * (w / 2) + x) * s);
  }
  // Unsigned luma for byte planes alone: the offset has no factor s, so on word planes it would
  // hit the wrong byte. Used for output without level shift, where 235 must not read as -21.
  u8 UY(u32 row, u32 x) const { return buf[static_cast<std::size_t>(row) * w + x]; }
  bool Untouched() const {
    for (std::size_t i = 0; i < buf.size(); ++i)
      if (buf[i] != 0xA5) return false;
    return true;
  }
  // Takes byte offsets, not rows, so callers scale by width and sample size themselves. It is
  // false as soon as one byte differs from the fill, which makes its negation mean "something was
  // written here", not "the whole row was".
  bool RowUntouched(std::size_t firstByte, std::size_t bytes) const {
    for (std::size_t i = firstByte; i < firstByte + bytes; ++i)
      if (buf[i] != 0xA5) return false;
    return true;
  }
};

// Word planes are the default here because sampleSizeCode 2 is valid for both the plain and the
// SSE2 readers. Byte-plane tests set it to 1 afterwards and must do so before Configured is called
// with the info.
FormatterInfo_t LineInfo(u16 width, u16 height, u8 bitDepth = 8) {
  FormatterInfo_t i = BaseInfo(width, height, bitDepth);
  i.sampleSizeCode = 2;
  return i;
}

// Raster row behind output row i of a band from firstRow (height rows, so a
// field plane holds height / 2 rows).
u32 SourceRow(u32 order, u32 sep, u32 height, u32 firstRow, u32 i) {
  const bool interleaved = order == 1 || order == 2 || order == 64;
  if (interleaved) return sep ? firstRow + i : 2 * firstRow + 2 * i;
  if (!sep) return firstRow + i;
  const bool firstFirst = order == 4 || order == 128;
  // Comparing the parity of i with firstFirst flips the choice for the orders that start with the
  // second field: for order 4 odd output rows use the second plane, for order 8 the even ones do.
  const bool second = (i % 2 == 1) == firstFirst;
  // Both firstRow and i are halved because two output rows consume one row of each field plane.
  // With height 16 the second plane starts at raster row 8.
  return (second ? height / 2 : 0) + firstRow / 2 + i / 2;
}

// Levels stay in 16..235. As 29 and 220 have no common factor, two of the 32 raster rows never
// share a level at the same x, so a wrong source row is caught: pixel 0 is 74 in row 2 and 86 in
// row 10.
u16 GreyAt(u32 y, u32 x) { return static_cast<u16>(16 + (y * 29 + x * 7) % 220); }

// Grey pixels give luma equal to their level (8 bits) in every reader, so
// each output row names the raster row it came from.
TEST(RgbInputLines, EveryRowComesFromWhereTheArrangementSays) {
  struct Arr {
    u32 order, sep, firstRow, endRow;
  };
  // The list mixes whole frames with bands that start in the middle, separate and non-separate
  // layouts, and one odd end row (4..9), whose last row has no partner and must stay unwritten.
  const Arr arrs[] = {{1, 1, 0, 8},  {1, 1, 4, 9},    {2, 0, 0, 8},  {64, 0, 4, 8},  {4, 1, 0, 16},
                      {4, 1, 4, 12}, {128, 1, 8, 16}, {8, 1, 4, 12}, {256, 1, 0, 8}, {4, 0, 4, 12}};
  for (u32 ct : {kUChar, kShort, k10_6}) {
    for (bool plain : {true, false}) {
      for (const Arr& a : arrs) {
        const std::string what = Label(ct, plain) + " order " + std::to_string(a.order) + " sep " +
                                 std::to_string(a.sep) + " rows " + std::to_string(a.firstRow) + ".." +
                                 std::to_string(a.endRow);
        FormatterInfo_t info = LineInfo(32, 16);
        info.bufferFieldOrder = a.order;
        info.separateFields = a.sep;
        auto f = Configured(ct, plain, info);
        // The raster has 32 rows against 16 in the planes, so a reader that wrongly steps too far
        // still finds valid pixels, and the mistake shows up as a wrong level in the comparison
        // below.
        RgbRaster ras(ct, 32, 32);
        for (u32 y = 0; y < 32; ++y)
          for (u32 x = 0; x < 32; ++x) {
            const u16 g = GreyAt(y, x);
            // Words that read as the level g: 257 g through the SSE2 16-bit
            // narrowing, 256 g through the plain rounding.
            const u16 v = ct == kUChar ? g : static_cast<u16>(g * (ct == kShort && !plain ? 257 : 256));
            ras.Set(x, y, v, v, v);
          }
        Planes out(32, 16, 1, 2);
        ASSERT_EQ(f->ReadLines(ras.data(), out.buf.data(), a.firstRow, a.endRow, Params().w), FORMATTER_SUCCESSFUL)
            << what;
        EXPECT_TRUE(GuardsIntact(out.buf)) << what;
        const u32 unit = ct == kUChar ? 1 : 2;
        const u32 L = 32 * 4 * unit;
        const bool interleaved = a.order == 1 || a.order == 2 || a.order == 64;
        // The expected lineBytes is the distance between consecutive lines of one field. That is
        // two raster rows when both fields alternate in the raster (order 4 with sep 0) and also
        // when an interleaved order skips every other row; it is one row when sep is set.
        EXPECT_EQ(f->lineBytes, interleaved && !a.sep ? 2 * L : (interleaved || a.sep ? L : 2 * L)) << what;
        // Rows are handled in pairs, so both ends are halved before subtracting: 4..9 gives 2 * (4
        // - 2) = 4 rows, 4 to 7.
        const u32 rows = 2 * (a.endRow / 2 - a.firstRow / 2);
        for (u32 r = 0; r < 16; ++r) {
          const bool written = r >= a.firstRow && r < a.firstRow + rows;
          if (!written) {
            // A luma row is 32 words, hence 64 bytes. Checking the rows outside the band catches
            // output placed at the plane start instead of at firstRow.
            EXPECT_TRUE(out.RowUntouched(r * 64, 64)) << what << ": luma row " << r << " written";
            continue;
          }
          const u32 src = SourceRow(a.order, a.sep, 16, a.firstRow, r - a.firstRow);
          for (u32 x = 0; x < 32; ++x) {
            // The default parameters ask for the level shift, which takes 128 off 8-bit samples;
            // grey chroma of 128 therefore becomes 0 in the checks that follow.
            ASSERT_EQ(out.Y(r, x), GreyAt(src, x) - 128) << what << ": row " << r << " px " << x;
          }
          for (u32 x = 0; x < 16; ++x) {
            ASSERT_EQ(out.Cb(r, x), 0) << what << " Cb row " << r;
            ASSERT_EQ(out.Cr(r, x), 0) << what << " Cr row " << r;
          }
        }
      }
    }
  }
}

struct Yc {
  i32 y, cb, cr;
};
// Pixel 0 of output row 0, and its chroma, from a uniform raster.
Yc ReadUniform(CDCTInputFormatter& f, u32 ct, u16 r, u16 g, u16 b, u32 sampleBytes, const Params& prm) {
  RgbRaster ras(ct, 16, 4);
  ras.Fill(r, g, b);
  Planes out(16, 4, 1, sampleBytes);
  EXPECT_EQ(f.ReadLines(ras.data(), out.buf.data(), 0, 4, prm.w), FORMATTER_SUCCESSFUL);
  EXPECT_TRUE(GuardsIntact(out.buf));
  // Byte samples are taken unsigned, so 255 and 235 can be written as such in the table. The
  // offsets are those of a 16 x 4 image: 64 luma bytes, then 32 bytes of Cb.
  if (sampleBytes == 1) return {out.UY(0, 0), out.buf[16 * 4], out.buf[16 * 4 + 8 * 4]};
  return {out.Y(0, 0), out.Cb(0, 0), out.Cr(0, 0)};
}

TEST(RgbInputLines, KnownValues) {
  struct Case {
    const char* what;
    u32 ct;
    bool plain;
    u8 bitDepth;
    u32 sampleSize;
    u16 lumaMin, lumaMax, chromaMax;
    u16 r, g, b;
    u32 noShift;
    Yc want;
  };
  // Some expectations worked out: red 255 gives Cr 128 + 255 * 8379 / 16384 = 258, kept because
  // chromaMax is 300. 2.14 input maps 0..16384 to 16..235, so 8192 gives 125.5, rounded to 126.
  // 10_6 white is 65472 / 256 = 255.75, rounded to 256. The limited white yields 127, not 128,
  // which shows that limits apply before the level shift.
  const Case cases[] = {
      {"(102, 0, 0): matrix at the working precision", kUChar, true, 8, 2, 0, 255, 255, 102, 0, 0, 1, {30, 110, 180}},
      {"(102, 0, 0): matrix at 16 bits", kUChar, false, 8, 2, 0, 255, 255, 102, 0, 0, 1, {31, 110, 180}},
      {"red Cr 258", kUChar, false, 8, 2, 0, 255, 300, 255, 0, 0, 1, {76, 84, 258}},
      {"grey 235 at 10 bits", kUChar, false, 10, 2, 0, 1023, 1023, 235, 235, 235, 1, {940, 512, 512}},
      {"16-bit grey 257 k is byte grey k",
       kShort,
       false,
       8,
       2,
       0,
       255,
       255,
       257 * 77,
       257 * 77,
       257 * 77,
       1,
       {77, 128, 128}},
      {"16-bit white", kShort, false, 10, 2, 0, 1023, 1023, 65535, 65535, 65535, 1, {1020, 512, 512}},
      {"16-bit 32768 at 10 bits", kShort, false, 10, 2, 0, 1023, 1023, 32768, 32768, 32768, 1, {510, 512, 512}},
      {"16-bit white plain", kShort, true, 8, 2, 0, 300, 255, 65535, 65535, 65535, 1, {256, 128, 128}},
      {"10_6 white is 256 at 8 bits", k10_6, true, 8, 2, 0, 300, 255, 65472, 65472, 65472, 1, {256, 128, 128}},
      {"10_6 white limited", k10_6, true, 8, 2, 0, 255, 255, 65472, 65472, 65472, 0, {127, 0, 0}},
      {"10_6 0xEB00", k10_6, false, 10, 2, 0, 1023, 1023, 0xEB00, 0xEB00, 0xEB00, 1, {940, 512, 512}},
      {"10_6 0xFFC0 before the limit", k10_6, false, 8, 2, 0, 300, 255, 0xFFC0, 0xFFC0, 0xFFC0, 1, {256, 128, 128}},
      {"2.14 black", k2_14, false, 8, 2, 0, 255, 255, 0, 0, 0, 1, {16, 128, 128}},
      {"2.14 half", k2_14, false, 8, 2, 0, 255, 255, 8192, 8192, 8192, 1, {126, 128, 128}},
      {"2.14 white at 10 bits", k2_14, false, 10, 2, 0, 1023, 1023, 16384, 16384, 16384, 1, {940, 512, 512}},
      {"2.14 17955 is 1024 at 10 bits", k2_14, false, 10, 2, 0, 2000, 1023, 17955, 17955, 17955, 1, {1024, 512, 512}},
      {"2.14 -1197 is 0", k2_14, false, 10, 2, 0, 1023, 1023, 0xFB53, 0xFB53, 0xFB53, 1, {0, 512, 512}},
      {"plain 2.14 black is studio black", k2_14, true, 8, 2, 0, 255, 255, 0, 0, 0, 1, {16, 128, 128}},
      {"plain 2.14 white is studio white", k2_14, true, 10, 2, 0, 1023, 1023, 16384, 16384, 16384, 1, {940, 512, 512}},
      {"bitDepth 12 is 8 bits for SSE2", kUChar, false, 12, 2, 0, 4095, 4095, 200, 200, 200, 0, {72, 0, 0}},
      {"plain bitDepth 12", kUChar, true, 12, 2, 0, 4095, 4095, 200, 200, 200, 0, {3200 - 2048, 0, 0}},
      {"noLevelShift 2 shifts", kShort, true, 8, 2, 0, 255, 255, 0, 0, 0, 2, {-128, 0, 0}},
      {"noLevelShift 2 shifts", k10_6, false, 8, 2, 0, 255, 255, 0, 0, 0, 2, {-128, 0, 0}},
      {"lumaMax above 32767 is unsigned", kUChar, false, 8, 2, 0, 40000, 255, 90, 90, 90, 0, {-38, 0, 0}},
      {"crossed limits: the maximum wins", kUChar, false, 8, 2, 200, 100, 255, 50, 50, 50, 1, {100, 128, 128}},
      {"byte planes, 16-bit white", kShort, false, 8, 1, 0, 255, 255, 65535, 65535, 65535, 1, {255, 128, 128}},
      {"byte planes, 2.14 white", k2_14, false, 8, 1, 0, 255, 255, 16384, 16384, 16384, 1, {235, 128, 128}},
      {"byte planes at 10 bits hold 8-bit values",
       kShort,
       false,
       10,
       1,
       0,
       1023,
       1023,
       65535,
       65535,
       65535,
       1,
       {255, 128, 128}},
  };
  for (const Case& c : cases) {
    FormatterInfo_t info = LineInfo(16, 4, c.bitDepth);
    // One table value serves twice: as sampleSizeCode for the reader and, in ReadUniform, as bytes
    // a sample for the planes. That works because codes 1 and 2 equal their sizes in bytes.
    info.sampleSizeCode = c.sampleSize;
    info.lumaMin = c.lumaMin;
    info.lumaMax = c.lumaMax;
    info.chromaMax = c.chromaMax;
    auto f = Configured(c.ct, c.plain, info);
    // noShift 1 keeps plain levels, while 0 and 2 both subtract the mid level, 128 at 8 bits and
    // 2048 at 12 bits; the rows with negative luma rely on this.
    const Yc got = ReadUniform(*f, c.ct, c.r, c.g, c.b, c.sampleSize, Params().NoShift(c.noShift));
    EXPECT_EQ(got.y, c.want.y) << c.what << ", " << Label(c.ct, c.plain);
    EXPECT_EQ(got.cb, c.want.cb) << c.what << ", " << Label(c.ct, c.plain);
    EXPECT_EQ(got.cr, c.want.cr) << c.what << ", " << Label(c.ct, c.plain);
  }
}

// With filtering, the first chroma sample of a row is (3 c0 + c1) / 4; the
// SSE2 readers restart at every 16 pixels, the plain ones carry on.
TEST(RgbInputLines, ChromaFilterAtTheRowStartAndAtPixel16) {
  for (u32 ct : {kUChar, k10_6}) {
    for (bool plain : {true, false}) {
      FormatterInfo_t info = LineInfo(32, 2);
      info.rgbInputMode = 2;
      // The full 0..255 chroma range keeps the limits from clipping the blue sample, near 230,
      // which would hide a wrong filter weight.
      info.chromaMin = 0;
      info.chromaMax = 255;
      auto f = Configured(ct, plain, info);
      const u16 s = ct == kUChar ? 1 : 256;
      i32 cb16[2];
      // The two passes differ in pixel 15 alone. Any change in chroma sample 8, which belongs to
      // pixel 16, can then come only from the filter reaching back over the 16-pixel boundary.
      for (int pass = 0; pass < 2; ++pass) {
        RgbRaster ras(ct, 32, 2);
        ras.Fill(100 * s, 100 * s, 100 * s);
        ras.Set(1, 0, 0, 0, 200 * s);  // blue pixel 1: Cb(1) above grey
        ras.Set(1, 1, 0, 0, 200 * s);
        if (pass == 1) {
          ras.Set(15, 0, 0, 0, 250 * s);
          ras.Set(15, 1, 0, 0, 250 * s);
        }
        Planes out(32, 2, 1, 2);
        ASSERT_EQ(f->ReadLines(ras.data(), out.buf.data(), 0, 2, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
        EXPECT_TRUE(GuardsIntact(out.buf));
        if (pass == 0) {
          // Cb of grey 128, of (0, 0, 200) 128 + 0.5 x 200 x 8379 / 16384.
          const i32 blueCb = (8379 * 200 + (128 << 14) + 8192) >> 14;
          EXPECT_NEAR(out.Cb(0, 0), (3 * 128 + blueCb) / 4, 1) << Label(ct, plain);
          // Both raster rows hold the same pixels, so a difference here would mean that filter
          // state leaks from one row into the next.
          EXPECT_EQ(out.Cb(0, 0), out.Cb(1, 0)) << Label(ct, plain);
        }
        cb16[pass] = out.Cb(0, 8);
      }
      if (plain) {
        EXPECT_NE(cb16[0], cb16[1]) << Label(ct, plain) << ": pixel 15 is the left tap of pixel 16";
      } else {
        EXPECT_EQ(cb16[0], cb16[1]) << Label(ct, plain) << ": pixel 15 must not reach pixel 16";
      }
    }
  }
}

TEST(RgbInputLines, ResultCodes) {
  struct Case {
    const char* what;
    bool plain;  // false: SSE2
    u32 order, ssc, format, width, first, end;
    bool nullParams;
    i32 want;
    bool writes;
  };
  // The cases also fix which check comes first. Word planes with format 256 are refused even for
  // the empty band 0..0, but byte planes with unknown chroma and band 0..1 report the row-count
  // error instead. Band 0..7 fails only after its first group of four has been written, so an
  // error code does not imply untouched planes.
  const Case cases[] = {
      {"unknown field order", true, 16, 2, 1, 32, 0, 4, false, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER, false},
      {"unknown field order", false, 16, 3, 1, 32, 0, 4, false, FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER, false},
      {"null parameter words", true, 1, 2, 1, 32, 0, 4, true, FORMATTER_ERROR_NULL_BUFFER, false},
      {"null parameter words", false, 1, 2, 1, 32, 0, 4, true, FORMATTER_ERROR_NULL_BUFFER, false},
      {"word planes need 4:2:2", false, 1, 2, 256, 32, 0, 0, false, FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT, false},
      {"plain: 16-bit samples only", true, 1, 1, 1, 32, 0, 4, false, FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE, false},
      {"sample size 3", false, 1, 3, 1, 32, 0, 4, false, FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE, false},
      {"plain: one chroma row a row", true, 1, 2, 256, 32, 0, 4, false, FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT,
       false},
      {"plain: odd width", true, 1, 2, 1, 31, 0, 4, false, FORMATTER_ERROR_ODD_WIDTH, false},
      {"SSE2: width not a multiple of 16", false, 1, 2, 1, 24, 0, 4, false, FORMATTER_ERROR_ODD_WIDTH, false},
      {"band past the planes", true, 1, 2, 1, 32, 4, 10, false, FORMATTER_OPERATION_NOTSUPPORTED, false},
      {"band past the planes", false, 1, 1, 256, 32, 4, 12, false, FORMATTER_OPERATION_NOTSUPPORTED, false},
      {"empty band", true, 1, 2, 1, 32, 4, 5, false, FORMATTER_SUCCESSFUL, false},
      {"odd end: last row not read", false, 1, 2, 1, 32, 0, 5, false, FORMATTER_SUCCESSFUL, true},
      {"byte planes: group and pair", false, 1, 1, 1, 32, 0, 6, false, FORMATTER_SUCCESSFUL, true},
      {"byte planes: group and one row", false, 1, 1, 1, 32, 0, 7, false, FORMATTER_ERROR_ODD_WIDTH, true},
      {"byte planes: a pair from row 2", false, 1, 1, 1, 32, 2, 4, false, FORMATTER_SUCCESSFUL, true},
      {"byte planes: three rows", false, 1, 1, 1, 32, 0, 3, false, FORMATTER_ERROR_ODD_WIDTH, false},
      {"byte planes: unknown chroma", false, 1, 1, 2, 32, 0, 4, false, FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT,
       false},
      {"byte planes: unknown chroma, empty band", false, 1, 1, 2, 32, 0, 1, false, FORMATTER_ERROR_ODD_WIDTH, false},
  };
  for (u32 ct : kTypes) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + Label(ct, c.plain);
      FormatterInfo_t info = LineInfo(static_cast<u16>(c.width), 8);
      info.bufferFieldOrder = c.order;
      info.sampleSizeCode = c.ssc;
      info.sourceChromaFormat = c.format;
      auto f = Configured(ct, c.plain, info);
      // Sixteen raster rows cover the case where output rows take every other raster row: the
      // eighth plane row would then read row 14.
      RgbRaster ras(ct, c.width, 16);
      ras.Fill(1000, 2000, 3000);
      const u32 s = c.ssc == 1 ? 1 : 2;
      // Formats other than 1 get half as many chroma rows, the unknown format 2 included; those
      // cases expect no writes, so the layout matters little to them.
      Planes out(c.width, 8, c.format == 1 ? 1 : 2, s);
      const i32 rc = f->ReadLines(ras.data(), out.buf.data(), c.first, c.end, c.nullParams ? nullptr : Params().w);
      EXPECT_EQ(rc, c.want) << what;
      EXPECT_TRUE(GuardsIntact(out.buf)) << what;
      EXPECT_EQ(!out.Untouched(), c.writes) << what;
      if (c.want == FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER) {
        // lineBytes is set even though the field order is refused, and holds the size of one
        // raster row: four channels of one or two bytes.
        EXPECT_EQ(f->lineBytes, c.width * 4u * (ct == kUChar ? 1 : 2)) << what;
      }
      if (c.writes) {
        // Rows written: 4 of 5; a group and a pair; only the group of 4.
        const u32 rows = c.end == 7 ? 4 : c.end - c.end % 2;
        // Checking both sides of the boundary pins the exact row count: the last expected row must
        // have changed and the next must still hold the fill. For 0..5 these are rows 3 and 4, for
        // 0..6 rows 5 and 6.
        EXPECT_FALSE(out.RowUntouched((rows - 1) * c.width * s, c.width * s)) << what;
        EXPECT_TRUE(out.RowUntouched(rows * c.width * s, c.width * s)) << what;
      }
    }
    // A formatter that was created but not configured must refuse to read. The three calls from
    // here share one Planes object, so a single check at the end proves that none of them wrote to
    // it.
    auto fresh = Create(ct, false);
    Planes out(32, 8, 1, 2);
    RgbRaster ras(ct, 32, 8);
    EXPECT_EQ(fresh->ReadLines(ras.data(), out.buf.data(), 0, 4, Params().w), FORMATTER_ERROR_NO_INITIALIZATION);
    auto f = Configured(ct, false, LineInfo(32, 8));
    EXPECT_EQ(f->ReadLines(nullptr, out.buf.data(), 0, 4, Params().w), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_EQ(f->ReadLines(ras.data(), nullptr, 0, 4, Params().w), FORMATTER_ERROR_NULL_BUFFER);
    EXPECT_TRUE(out.Untouched());
  }
}

// Byte planes in 4:2:0: chroma rows are the signed average of two rows,
// frame neighbours for orders 64, 128, 256, same-field rows otherwise.
TEST(RgbInputLines, BytePlaneChromaPairs) {
  // Per-row Cr on a raster whose red grows with the row: the 4:2:2 byte
  // planes of the same reader give each row's own chroma.
  for (u32 ct : {kUChar, kShort, k10_6}) {
    for (u32 order : {1u, 4u, 64u, 128u, 256u}) {
      const bool frame = order == 64 || order == 128 || order == 256;
      FormatterInfo_t info = LineInfo(16, 8);
      info.sampleSizeCode = 1;
      info.bufferFieldOrder = order;
      info.separateFields = order == 1 || order == 64 ? 1 : 0;  // raster row i is output row i
      const u16 s = ct == kUChar ? 1 : 257;
      RgbRaster ras(ct, 16, 8);
      // Red climbs by 25 a row, which moves Cr by about 12.8. Averaging rows 0 and 1 instead of 0
      // and 2 shifts the result by about 6, well beyond the tolerance of 1, so a wrong pairing
      // cannot pass.
      for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) ras.Set(x, y, static_cast<u16>((30 + 25 * y) * s), 60 * s, 60 * s);
      auto f422 = Configured(ct, false, info);
      Planes own(16, 8, 1, 1);
      ASSERT_EQ(f422->ReadLines(ras.data(), own.buf.data(), 0, 8, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      info.sourceChromaFormat = 256;
      auto f420 = Configured(ct, false, info);
      Planes out(16, 8, 2, 1);
      ASSERT_EQ(f420->ReadLines(ras.data(), out.buf.data(), 0, 8, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(out.buf));
      // First Cr sample of a row in the 4:2:2 planes: 128 bytes of luma and 64 of Cb come before
      // it. The 4:2:0 output has just 4 Cb rows, hence the 8 * 4 in its offset.
      auto cr422 = [&](u32 row) { return static_cast<i32>(own.buf[16 * 8 + 8 * 8 + 8 * row]); };
      for (u32 g = 0; g < 2; ++g) {
        for (u32 k = 0; k < 2; ++k) {
          // Each group of four rows yields two chroma rows. Frame pairing joins rows 0+1 and 2+3,
          // field pairing 0+2 and 1+3; the second group adds 4 to these.
          const u32 a = 4 * g + (frame ? 2 * k : k), b = a + (frame ? 1 : 2);
          const i32 got = static_cast<u8>(out.buf[16 * 8 + 8 * 4 + 8 * (2 * g + k)]);
          // Byte input must match exactly. Wider input may differ by 1, because the pair can be
          // averaged at a higher precision than the already rounded 4:2:2 bytes used here.
          EXPECT_NEAR(got, (cr422(a) + cr422(b) + 1) / 2, ct == kUChar ? 0 : 1)
              << Name(ct) << " order " << order << " chroma row " << 2 * g + k;
        }
      }
    }
  }
}

// Byte planes: sound handling of what would leave the plane or the pair.
TEST(RgbInputLines, BytePlaneEdges) {
  for (u32 ct : kTypes) {
    const std::string what = Name(ct);
    const u16 s = ct == kUChar ? 1 : 257;
    // Negative chroma averaged as a signed value: saturated yellow's Cb is
    // -2 before the limits; with grey 128 the pair gives 63.
    if (ct == kUChar || ct == kShort) {
      FormatterInfo_t info = LineInfo(16, 4);
      info.sampleSizeCode = 1;
      info.sourceChromaFormat = 256;
      // Order 64 pairs frame neighbours, so the yellow row 0 is averaged with the grey row 1.
      // Same-field pairing would join it with row 2.
      info.bufferFieldOrder = 64;
      auto f = Configured(ct, false, info);
      RgbRaster ras(ct, 16, 4);
      ras.Fill(128 * s, 128 * s, 128 * s);
      for (u32 x = 0; x < 16; ++x) ras.Set(x, 0, 255 * s, 255 * s, 0);
      Planes out(16, 4, 2, 1);
      ASSERT_EQ(f->ReadLines(ras.data(), out.buf.data(), 0, 4, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      // (-2 + 128 + 1) >> 1 = 63. Limiting the yellow sample to 0 before averaging would give 64,
      // so this value also fixes the order: average first, limit afterwards.
      EXPECT_EQ(out.buf[16 * 4], 63) << what << ": yellow and grey Cb";
    }
    // Level-shifted byte samples keep their sign (two's complement).
    {
      FormatterInfo_t info = LineInfo(16, 4);
      info.sampleSizeCode = 1;
      auto f = Configured(ct, false, info);
      RgbRaster ras(ct, 16, 4);
      const u16 v = ct == k2_14 ? 0 : 20 * s;  // 2.14 black is 16
      ras.Fill(v, v, v);
      Planes out(16, 4, 1, 1);
      ASSERT_EQ(f->ReadLines(ras.data(), out.buf.data(), 0, 4, Params().w), FORMATTER_SUCCESSFUL);
      // Level 20 becomes -108, stored as byte 148, which At turns back into -108. The last pixel
      // of the last row is checked, so the shift has to reach the end of the group.
      EXPECT_EQ(out.Y(3, 15), (ct == k2_14 ? 16 : 20) - 128) << what;
    }
    // A band that starts between groups of four (rows 2 and 3) reads and
    // writes its own rows alone: the raster ends at a fence after row 3, and
    // the plane rows match those of the band 0..4.
    {
      FormatterInfo_t info = LineInfo(16, 8);
      info.sampleSizeCode = 1;
      auto f = Configured(ct, false, info);
      RgbRaster ras(ct, 16, 4);
      for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 16; ++x) ras.Set(x, y, static_cast<u16>((40 + 30 * y) * s), 90 * s, 60 * s);
      // The copy holds exactly four rows. Loading a full group of four from row 2 would run over
      // its end, while the band 2..4 needs nothing beyond row 3.
      testsupport::EdgeBuffer fenced(std::vector<u8>(ras.data(), ras.data() + 4 * ras.pitchBytes()));
      Planes band(16, 8, 1, 1), whole(16, 8, 1, 1);
      ASSERT_EQ(f->ReadLines(fenced.data(), band.buf.data(), 2, 4, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      ASSERT_EQ(f->ReadLines(ras.data(), whole.buf.data(), 0, 4, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      EXPECT_TRUE(GuardsIntact(band.buf)) << what;
      for (u32 row = 0; row < 8; ++row) {
        const bool own = row == 2 || row == 3;
        // The three starts are this row's offsets in luma, Cb (from byte 128) and Cr (from byte
        // 192). Chroma rows are half as long, so the inner loop covers 16 bytes below offset 128
        // and 8 above it.
        for (std::size_t start :
             {std::size_t(16) * row, std::size_t(16) * 8 + 8 * row, std::size_t(16) * 8 + 64 + 8 * row})
          for (u32 i = 0; i < (start < 128 ? 16u : 8u); ++i)
            ASSERT_EQ(band.buf[start + i], own ? whole.buf[start + i] : u8(0xA5))
                << what << " row " << row << " plane byte " << start + i;
      }
    }
    // Half-height planes: two luma and (4:2:2) two chroma rows a group, the
    // band placed at half its first row; a 4:2:0 final pair of field-paired
    // rows keeps its own first row's chroma.
    for (u32 format : {1u, 256u}) {
      FormatterInfo_t info = LineInfo(16, 16);
      info.sampleSizeCode = 1;
      info.sourceChromaFormat = format;
      info.halfHeightPlanes = 1;
      auto f = Configured(ct, false, info);
      RgbRaster ras(ct, 16, 16);
      for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
          // 2.14 input uses steps of 1000, so row 15 reaches 15000 and stays below white at 16384;
          // the 257-fold levels of the other types would leave the positive range of a signed 2.14
          // word.
          const u16 g = ct == k2_14 ? static_cast<u16>(1000 * y) : static_cast<u16>((20 + 10 * y) * s);
          ras.Set(x, y, g, g, g);
        }
      // The planes have half the 16 picture rows. Band 8..16 therefore starts at luma row 4, and
      // the first 16 * 4 bytes must keep the fill.
      const u32 P = 8, V = format == 1 ? 1 : 2;
      Planes out(16, P, V, 1);
      ASSERT_EQ(f->ReadLines(ras.data(), out.buf.data(), 8, 16, Params().NoShift(1).w), FORMATTER_SUCCESSFUL)
          << what << " format " << format;
      EXPECT_TRUE(GuardsIntact(out.buf)) << what << " format " << format;
      EXPECT_TRUE(out.RowUntouched(0, 16 * 4)) << what << ": rows before the band written";
      // Rows 8, 10, 12, 14 of the raster at luma rows 4..7.
      std::vector<u8> luma;
      for (u32 i = 0; i < 4; ++i) luma.push_back(out.UY(4 + i, 0));
      // Brightness grows with the raster row, so rising luma shows that the source rows are taken
      // in order. Equal neighbours are accepted, but the first and last rows must differ.
      EXPECT_TRUE(std::is_sorted(luma.begin(), luma.end()) && luma.front() < luma.back()) << what;
    }
    {
      FormatterInfo_t info = LineInfo(16, 8);
      info.sampleSizeCode = 1;
      info.sourceChromaFormat = 256;
      info.bufferFieldOrder = 1;
      info.separateFields = 1;
      auto f = Configured(ct, false, info);
      RgbRaster ras(ct, 16, 8);
      const u16 red = ct == k2_14 ? 12000 : 200 * s;
      // Only row 4 has colour. If the final pair were averaged, black row 5 would pull the Cr
      // value about halfway down to neutral.
      for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) ras.Set(x, y, y == 4 ? red : 0, 0, 0);
      Planes out(16, 8, 2, 1);
      // Six rows make one full group, 0 to 3, and a leftover pair, 4 and 5. With field pairing the
      // partners of those two would be rows 6 and 7, which lie outside the band.
      ASSERT_EQ(f->ReadLines(ras.data(), out.buf.data(), 0, 6, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      info.sourceChromaFormat = 1;
      auto f422 = Configured(ct, false, info);
      Planes own(16, 8, 1, 1);
      ASSERT_EQ(f422->ReadLines(ras.data(), own.buf.data(), 0, 6, Params().NoShift(1).w), FORMATTER_SUCCESSFUL);
      // Chroma row 2 (the final pair, rows 4 and 5) is row 4's own: red.
      const u8 crRow2 = out.buf[16 * 8 + 8 * 4 + 8 * 2];
      // Chroma row 2 of the 4:2:0 planes is compared with row 4 of the 4:2:2 planes, the same
      // raster row read without any vertical averaging.
      EXPECT_EQ(crRow2, own.buf[16 * 8 + 8 * 8 + 8 * 4]) << what << ": final pair's chroma";
      // Equality alone would also hold if both reads returned neutral chroma. The margin of 40
      // over black row 0 proves that red really arrived.
      EXPECT_GT(crRow2, own.buf[16 * 8 + 8 * 8] + 40) << what;
    }
  }
}

}  // namespace
