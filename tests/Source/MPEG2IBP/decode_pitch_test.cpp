// A picture whose width is not a whole number of macroblocks: the engine
// writes, predicts from and formats its frame-store lines at one pitch, the
// one every output family's frame-store reader steps by.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "Source/MPEG2IBP/OutputPhase.h"
#include "dct/DCTFactory.h"
#include "decode_harness.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/FrameStorePitch.h"
#include "tests/plugin/HostRgbReference.h"

namespace {

using namespace decodetest;

// The display window of a store whose lines are FrameStorePitch(width)
// apart.
testsupport::Picture StoreAtPitch(const std::vector<u8>& store, const StreamShape& s, u32 lumaPlaneSize) {
  // The pitch comes from the same helper the engine's readers use, so padding between the display
  // width and the next line is stepped over instead of being taken for picture samples.
  const u32 w = s.width, h = s.height, pitch = FrameStorePitch(w);
  testsupport::Picture p;
  p.y = {int(w), int(h), std::vector<u8>(std::size_t(w) * h)};
  p.cb = {int(w / 2), int(h / 2), std::vector<u8>(std::size_t(w / 2) * (h / 2))};
  p.cr = p.cb;
  for (u32 y = 0; y < h; ++y) std::copy_n(store.data() + std::size_t(y) * pitch, w, p.y.samples.data() + y * w);
  // The chroma plane begins lumaPlaneSize bytes in, which counts whole macroblock rows, so it must
  // not be computed from the display height. Its lines hold Cb,Cr pairs: w / 2 pairs fill w bytes,
  // hence the same pitch as luma, and 4:2:0 gives h / 2 of them.
  const u8* c = store.data() + lumaPlaneSize;
  for (u32 y = 0; y < h / 2; ++y)
    for (u32 x = 0; x < w / 2; ++x) {
      p.cb.samples[std::size_t(y) * (w / 2) + x] = c[std::size_t(y) * pitch + 2 * x];
      p.cr.samples[std::size_t(y) * (w / 2) + x] = c[std::size_t(y) * pitch + 2 * x + 1];
    }
  return p;
}

// With a group of four and no B pictures, the later frames are predicted from earlier stores. A
// pitch that differed between writing and prediction would shear the reference and show up as a
// low PSNR, even if the first picture came out right.
TEST(StorePitch, APictureOfPartMacroblockWidthDecodesLikeFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const std::string path = ::testing::TempDir() + "mpeg2ibp_pitch_712x288.m2v";
  const testsupport::ProcessResult made = testsupport::RunProcess(
      {"ffmpeg",    "-v", "error", "-y",         "-f", "lavfi", "-i",  "testsrc=size=712x288:rate=25",
       "-frames:v", "4",  "-c:v",  "mpeg2video", "-g", "4",     "-bf", "0",
       "-q:v",      "4",  "-f",    "mpeg2video", path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  StreamShape shape;
  shape.width = 712;
  shape.height = 288;
  const RunResult run = RunFrameMode(ReadFile(path), shape, RunOptions{});
  ASSERT_EQ(run.setupResult, 0);
  // 288 lines are 18 macroblock rows of 16 lines. This is asserted before any comparison because
  // StoreAtPitch finds the chroma plane through lumaPlaneSize.
  ASSERT_EQ(run.lumaPlaneSize, FrameStorePitch(712) * 16 * 18);
  for (i32 r : run.results) EXPECT_EQ(r, 0);
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(path);
  ASSERT_TRUE(ref.ok) << ref.error;
  // The counts must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(run.display.size(), ref.frames.size());
  for (std::size_t i = 0; i < ref.frames.size(); ++i) {
    const testsupport::PictureDiff d =
        testsupport::ComparePictures(StoreAtPitch(run.display[i].store, shape, run.lumaPlaneSize), ref.frames[i]);
    EXPECT_GT(d.MinPsnr(), 45.0) << "frame " << i << ": " << d.Describe();
  }
  std::remove(path.c_str());
}

// Luma line k of the store is the grey 20 + 3k: every RGB family, plain
// and SSE2, formats each raster row from one store line, so each row is
// one grey, lighter than the row above.
TEST(StorePitch, RgbReadersStepStoreLinesAsTheEngineLaysThemOut) {
  // 720 is exactly 45 macroblocks and serves as the control; 712 is 44 and a half, where stepping
  // by the width and stepping by the pitch can part ways.
  for (u32 width : {720u, 712u}) {
    const u32 pitch = FrameStorePitch(width), height = 32;
    const u32 lumaPlane = pitch * height;
    // Chroma gets as many bytes as luma, as 4:2:2 needs, and stays at the neutral 128 so that only
    // luma decides the colour of a row.
    std::vector<u8> store(2 * std::size_t(lumaPlane), 128);
    for (u32 k = 0; k < height; ++k) std::fill_n(store.begin() + std::size_t(k) * pitch, pitch, u8(20 + 3 * k));
    for (u32 type : {1u, 4u, 8u, 16u})
      for (u32 useBase : {0u, 1u}) {
        SCOPED_TRACE("width " + std::to_string(width) + " type " + std::to_string(type) + " plain " +
                     std::to_string(useBase));
        DCTFactory factory{};
        factory.useBase = useBase;
        std::unique_ptr<CDCTOutputFormatter> f(factory.CreateOutputFormatter(type, 1, 0, 2));
        ASSERT_NE(f, nullptr);
        // Four components per pixel: one byte each for type 1, two bytes each for the other types
        // in the list.
        const u32 bytesPerPixel = type == 1 ? 4 : 8;
        const u32 rowBytes = FrameStorePitch(width * bytesPerPixel);
        FormatterInfo_t fi{};
        fi.sourceChromaFormat = 1;
        fi.bufferFieldOrder = 1;
        fi.colorComponentOrder = 8;
        fi.resolution = 1;
        fi.rowBytes = rowBytes;
        fi.width = u16(width);
        // The formatter is given the height of one field, 16 of the 32 lines, matching the
        // StoredHeight and NumFields = 2 set in the component record below.
        fi.height = u16(height / 2);
        fi.mbRows = 1;
        fi.mbColumns = u16((width + 15) / 16);
        fi.blockLayout = 4;
        fi.colorSpace = 2;
        fi.rgbMatrix601 = 1;
        fi.matrixCoefficients = 8;
        ASSERT_EQ(f->Init(&fi), 0);

        UDFInfo_t udf{};
        udf.ColorSpace = 2;
        udf.ColorComponentOrder = 8;
        udf.ComponentType = type;
        udf.Resolution = 1;
        udf.BufferFieldOrder = 1;
        udf.RasterGeometryType = 4;
        CompInfo_t comp{};
        comp.StoredWidth = comp.Width = width;
        comp.StoredHeight = comp.Height = height / 2;
        comp.NumFields = 2;
        comp.ChromaSubSampling = 1;
        ThreadResStruct res{};
        res.udfInfo = &udf;
        res.compInfo = &comp;
        res.nativeFlag = 1;
        res.frameMbRows = height / 16;
        res.lumaPlaneSize = lumaPlane;
        res.rowBytes = rowBytes;
        PictureParameters_t pic{};
        pic.horizontal_size = width;
        // The picture parameters take the full frame height, unlike the per-field heights above.
        // ChromaSubSampling 1 and chroma_format 2 go together here: both describe the 4:2:2 store
        // built above.
        pic.vertical_size = height;
        pic.chroma_format = 2;
        pic.mbColumns = (width + 15) / 16;
        pic.mbRows = height / 16;
        pic.picture_structure = 3;
        pic.currentFrame = {store.data(), store.data() + lumaPlane};
        FormatterRowInfo_t rowInfo{};
        std::vector<u8> raster(std::size_t(rowBytes) * height, 0);
        // FormatRows uses the band number to choose the source lines but writes at the pointer it
        // is given, so the caller moves the destination down 16 raster rows per band. Mask 3 takes
        // both fields from currentFrame.
        for (u32 band = 0; band < height / 16; ++band)
          ASSERT_EQ(
              FormatRows(&res, &pic, f.get(), &rowInfo, raster.data() + std::size_t(band) * 16 * rowBytes, band, 3, 0),
              0);
        // 712 & ~15 is 704, so the last 8 columns are left out of the check; 720 is kept whole.
        const u32 shown = width & ~15u;  // whole groups are written
        for (u32 r = 0; r < height; ++r) {
          const u8* row = raster.data() + std::size_t(r) * rowBytes;
          for (u32 x = 1; x < shown; ++x)
            ASSERT_EQ(std::memcmp(row + x * bytesPerPixel, row, bytesPerPixel), 0) << "row " << r << " pixel " << x;
          if (r > 0) {
            // Neighbouring store lines differ by three levels, so two equal raster rows would mean
            // a line was read twice. The check is for a difference only, not for its direction.
            EXPECT_NE(std::memcmp(row, row - rowBytes, bytesPerPixel), 0) << "row " << r;
          }
        }
      }
  }
}

// Every output pixel format the engine formats from its frame store, read
// back to 8-bit levels by the format's own definition.
using testsupport::Plane;
using Planes = std::array<Plane, 3>;  // Y, Cb, Cr (4:2:2) or R', G', B'

// Copying the bytes avoids an unaligned or wrongly typed load; the word is taken in host byte
// order.
u16 Word(const u8* p) {
  u16 w;
  std::memcpy(&w, p, 2);
  return w;
}
// The unused bool keeps the signature that OutputCase::level needs, since some other formats scale
// luma and chroma differently.
double Byte(const u8* p, bool) { return p[0]; }
// The 8-bit level sits in the high byte with the extra precision below it: 32768 / 256 = 128.
double Words10(const u8* p, bool) { return Word(p) / 256.0; }
double Words2_14(const u8* p, bool luma) {
  // The word is signed. For luma, 0 gives about 16 and 16384 about 235; for chroma, 0 gives about
  // 128 and -8192 and 8192 give about 16 and 240.
  const double s = i16(Word(p));
  return luma ? (s * 4096 + 4900743) / 1197 / 256 : (s * 131072 + 1227067392) / 37449 / 256;
}
double Floats(const u8* p, bool luma) {
  float f;
  std::memcpy(&f, p, 4);
  // Luma 0.0 and 1.0 become 16 and 235; chroma is centred on zero, so -0.5, 0.0 and 0.5 become 16,
  // 128 and 240.
  return luma ? (f * 56064.0 + 4096) / 256 : (f * 57344.0 + 32768) / 256;
}
double RgbWords10_6(const u8* p, bool) { return Word(p) / 256.0; }
// Full-scale words, where 65535 / 257 = 255 exactly, unlike the 10_6 words that are divided by
// 256.
double RgbShort(const u8* p, bool) { return Word(p) / 257.0; }
// Signed again: 0 is level 16 and 16384 is level 235, so values outside that span are legal and
// ToByte may have to clamp them.
double Rgb2_14(const u8* p, bool) { return 16.0 + i16(Word(p)) * 219.0 / 16384.0; }

enum class Kind { kYCbCr, kV210, kTwoBitArea, kRgb };

// These are bits, so a wholeGroups entry can name one class, both or neither.
constexpr u32 kPlain = 1, kSse2 = 2;  // classes

// One row drives the whole comparison: the type and kind configure the engine's output, the
// element size sets the row length, and the level function lets Read turn the raster back into
// bytes.
struct OutputCase {
  const char* name;
  u32 componentType;
  Kind kind;
  u32 elementBytes;                  // of one sample (V210: 0)
  double (*level)(const u8*, bool);  // one sample as an 8-bit level
  u32 wholeGroups;                   // the classes that write 16-pixel groups only
};

// Named as the host program names them; bgra10_6 and bgra16 (RGB_USHORT_10_6
// and RGB_SHORT words, B G R A) it does not publish.
const OutputCase kOutputs[] = {
    {"uyvy", 1, Kind::kYCbCr, 1, Byte, 0},
    {"v210", 1024, Kind::kV210, 0, nullptr, kSse2},
    {"uyvy2_8", 64, Kind::kTwoBitArea, 1, Byte, kSse2},
    {"uyvy10", 4, Kind::kYCbCr, 2, Words10, 0},
    {"uyvy2_14", 8, Kind::kYCbCr, 2, Words2_14, 0},
    {"uyvyf", 32, Kind::kYCbCr, 4, Floats, 0},
    {"bgra", 1, Kind::kRgb, 1, Byte, kSse2},
    {"bgra10_6", 4, Kind::kRgb, 2, RgbWords10_6, kPlain | kSse2},
    {"bgra2_14", 8, Kind::kRgb, 2, Rgb2_14, kSse2},
    {"bgra16", 16, Kind::kRgb, 2, RgbShort, kPlain | kSse2},
};

u32 Round16(u32 n) { return (n + 15) & ~15u; }
u32 RowBytesOf(const OutputCase& c, u32 w) {
  // V210 packs 48 pixels into 128 bytes and rows are rounded up to whole groups: 712 pixels need
  // 15 groups, 1920 bytes.
  if (c.kind == Kind::kV210) return (w + 47) / 48 * 128;
  return Round16(w * c.elementBytes * (c.kind == Kind::kRgb ? 4 : 2));
}

// Clamping comes before the cast because the signed and float formats can decode to levels below 0
// or above 255, which would otherwise wrap.
u8 ToByte(double v) { return static_cast<u8>(std::lround(std::clamp(v, 0.0, 255.0))); }

// One picture's raster as three planes of `cols` columns.
Planes Read(const OutputCase& c, const u8* raster, u32 rowBytes, int h, int cols) {
  const bool rgb = c.kind == Kind::kRgb;
  // Chroma planes are half as wide for Y'CbCr but keep every row, since the rasters are 4:2:2;
  // R'G'B' needs three planes of full width.
  Planes out{Plane{cols, h, std::vector<u8>(std::size_t(cols) * h)},
             Plane{rgb ? cols : cols / 2, h, std::vector<u8>(std::size_t(rgb ? cols : cols / 2) * h)}, Plane{}};
  out[2] = out[1];
  // Two extra bits per 8-bit sample take a quarter of the raster's size. The area is skipped, so
  // this format is compared on its upper 8 bits only.
  if (c.kind == Kind::kTwoBitArea) raster += std::size_t(rowBytes) * h / 4;  // the 8-bit raster behind its area
  for (int y = 0; y < h; ++y) {
    const u8* row = raster + std::size_t(y) * rowBytes;
    if (rgb) {
      const u32 e = c.elementBytes;
      for (int x = 0; x < cols; ++x)
        for (int k = 0; k < 3; ++k)  // B, G, R
          out[2 - k].samples[std::size_t(y) * cols + x] = ToByte(c.level(row + (4 * x + k) * e, false));
      continue;
    }
    // Cb Y0 Cr Y1: sample k of the row
    std::function<double(int)> sample = [&](int k) { return c.level(row + k * c.elementBytes, k % 2 == 1); };
    if (c.kind == Kind::kV210)
      sample = [&](int k) {
        // Three 10-bit samples share each 32-bit word, lowest bits first. Sample 4 is in word 1 at
        // shift 10; dividing by 4 brings it to an 8-bit scale.
        u32 word;
        std::memcpy(&word, row + 4 * (k / 3), 4);
        return ((word >> (10 * (k % 3))) & 1023) / 4.0;
      };
    for (int j = 0; j < cols / 2; ++j) {
      out[1].samples[std::size_t(y) * (cols / 2) + j] = ToByte(sample(4 * j));
      out[0].samples[std::size_t(y) * cols + 2 * j] = ToByte(sample(4 * j + 1));
      out[2].samples[std::size_t(y) * (cols / 2) + j] = ToByte(sample(4 * j + 2));
      out[0].samples[std::size_t(y) * cols + 2 * j + 1] = ToByte(sample(4 * j + 3));
    }
  }
  return out;
}

// ffmpeg's picture as the frame-store rows give it: 4:2:2 chroma (each odd
// line the mean of its two chroma lines) or R'G'B' through the matrix.
Planes Reference(const OutputCase& c, const testsupport::Picture& p, const testsupport::TestStream& s, u32 matrix,
                 int cols) {
  Planes full;
  const int w = s.width, h = s.height;
  if (c.kind == Kind::kRgb) {
    full = hostrgb::ToRgb(p, s, matrix, false);
  } else {
    full = {p.y, Plane{w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)},
            Plane{w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)}};
    for (int y = 0; y < h; ++y) {
      const hostrgb::ChromaPick k = hostrgb::PickChroma(s, y, false);
      for (int j = 0; j < w / 2; ++j) {
        // The + 1 rounds halves up. When both picks are the same line the mean gives that sample
        // back unchanged, so one formula serves all lines.
        full[1].samples[std::size_t(y) * (w / 2) + j] = u8((p.cb.At(j, k.a) + p.cb.At(j, k.b) + 1) / 2);
        full[2].samples[std::size_t(y) * (w / 2) + j] = u8((p.cr.At(j, k.a) + p.cr.At(j, k.b) + 1) / 2);
      }
    }
  }
  Planes out;
  for (int i = 0; i < 3; ++i) {
    // Planes of full width are cut to cols and half-width chroma to cols / 2, which gives the same
    // shape as Read returns.
    const int pw = full[i].width == w ? cols : cols / 2;
    out[i] = {pw, h, std::vector<u8>(std::size_t(pw) * h)};
    for (int y = 0; y < h; ++y)
      std::copy_n(full[i].samples.data() + std::size_t(y) * full[i].width, pw,
                  out[i].samples.data() + std::size_t(y) * pw);
  }
  return out;
}

// A 712-pixel stream with B pictures, decoded by the engine into each
// format on its plain and its SSE2 classes, against ffmpeg's decode.
TEST(StorePitch, EveryOutputFamilyReadsTheStoreAtTheEnginesPitch) {
  // A group of three with one B picture makes the engine predict from two stores. Ten formats on
  // two classes give twenty decodes of the same bytes, all held against one ffmpeg decode.
  SKIP_IF_NO_FFMPEG();
  const std::string path = ::testing::TempDir() + "mpeg2ibp_pitch_712x288_b.m2v";
  const testsupport::ProcessResult made = testsupport::RunProcess(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=712x288:rate=25", "-frames:v", "6", "-c:v",
       "mpeg2video", "-g", "3", "-bf", "1", "-f", "mpeg2video", path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(path);
  ASSERT_TRUE(ref.ok) << ref.error;
  testsupport::TestStream s;
  s.path = path;
  s.width = 712;
  s.height = 288;
  s.scan = "p";
  const u32 matrix = hostrgb::MatrixRow(s);
  StreamShape shape;
  shape.width = 712;
  shape.height = 288;
  const std::vector<u8> bytes = ReadFile(path);
  for (const OutputCase& c : kOutputs)
    for (bool plain : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (plain ? " plain" : " SSE2"));
      UDFInfo_t out = OutputFor(shape);
      out.ComponentType = c.componentType;
      out.ColorSpace = c.kind == Kind::kRgb ? 2 : 4;
      out.ColorComponentOrder = c.kind == Kind::kRgb ? 8 : 2;
      RunOptions opt;
      opt.plainRoad = plain;
      opt.output = &out;
      opt.rowBytes = RowBytesOf(c, shape.width);
      // The two-bit format needs 5/4 of the plain raster, the extra quarter being the area Read
      // skips. Multiplying before dividing keeps the size exact.
      opt.rasterBytes = std::size_t(opt.rowBytes) * shape.height * (c.kind == Kind::kTwoBitArea ? 5 : 4) / 4;
      const RunResult run = RunFrameMode(bytes, shape, opt);
      ASSERT_EQ(run.setupResult, 0);
      for (i32 r : run.results) ASSERT_EQ(r, 0);
      ASSERT_EQ(run.display.size(), ref.frames.size());
      // V210 on SSE2, for example, is compared over 704 columns and on the plain class over all
      // 712.
      const int cols = int(c.wholeGroups & (plain ? kPlain : kSse2) ? shape.width & ~15u : shape.width);
      double worst = INFINITY;
      int maxDiff = 0, where = 0, whereY = 0;
      for (std::size_t i = 0; i < ref.frames.size(); ++i) {
        const Planes got = Read(c, run.display[i].raster.data(), opt.rowBytes, s.height, cols);
        const Planes want = Reference(c, ref.frames[i], s, matrix, cols);
        for (int k = 0; k < 3; ++k) {
          const testsupport::PlaneDiff d = testsupport::ComparePlanes(got[k], want[k]);
          // The position must be taken before worst is lowered, or the test could never be true.
          // maxDiff is gathered separately and may belong to another plane or picture than the
          // printed position.
          if (d.psnr < worst) where = d.worstX, whereY = d.worstY;
          worst = std::min(worst, d.psnr);
          maxDiff = std::max(maxDiff, d.maxAbsDiff);
        }
      }
      std::printf("[ pitch ] %-9s %-5s %3d columns: worst plane %6.2f dB, max difference %d at %d,%d\n", c.name,
                  plain ? "plain" : "SSE2", cols, worst, maxDiff, where, whereY);
      EXPECT_GE(worst, 40.0);
    }
  std::remove(path.c_str());
}

}  // namespace
