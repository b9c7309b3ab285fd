// Field pictures, which no encoder at hand writes: a small interlaced
// stream built here (flat intra blocks, zero-vector field prediction) of
// three frames: I+I fields, P+P fields (the second field predicted from the
// first), I+P fields (a P field after an I field). Decoded in frame mode with
// both field buffers in one call and compared with ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "BitWriter.h"
#include "decode_harness.h"

namespace {

using namespace decodetest;
using testsupport::BitWriter;

constexpr u32 kW = 352, kH = 288, kCols = kW / 16, kFieldRows = kH / 32;

const char* LumaDcSize(int s) {
  static const char* c[] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
  return c[s];
}
const char* ChromaDcSize(int s) {
  static const char* c[] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};
  return c[s];
}

// One DC-only intra block: the DC differential, then end of block.
void DcBlock(BitWriter& w, int diff, bool chroma) {
  int size = 0;
  for (int a = diff < 0 ? -diff : diff; a; a >>= 1) ++size;
  w.Code(chroma ? ChromaDcSize(size) : LumaDcSize(size));
  if (size) w.Bits(static_cast<u32>(diff > 0 ? diff : diff + (1 << size) - 1), size);
  w.Code("10");  // end of block
}

void PictureHeaders(BitWriter& w, u32 temporal, u32 type, u32 structure) {
  w.StartCode(0x00).Bits(temporal, 10).Bits(type, 3).Bits(0xFFFF, 16);
  if (type == 2) w.Bits(0, 1).Bits(7, 3);
  w.Bits(0, 1);
  w.StartCode(0xB5).Bits(8, 4);
  if (type == 2)
    w.Bits(1, 4).Bits(1, 4).Bits(15, 4).Bits(15, 4);
  else
    w.Bits(15, 4).Bits(15, 4).Bits(15, 4).Bits(15, 4);
  w.Bits(0, 2).Bits(structure, 2);  // 8-bit DC precision, field
  w.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1);
}

// Flat blocks whose level depends on the position and the picture.
void IntraField(BitWriter& w, u32 temporal, u32 structure, int seed) {
  PictureHeaders(w, temporal, 1, structure);
  for (u32 row = 1; row <= kFieldRows; ++row) {
    w.StartCode(static_cast<u8>(row)).Bits(8, 5).Bits(0, 1);
    int pred[3] = {128, 128, 128};
    for (u32 col = 0; col < kCols; ++col) {
      w.Code("1").Code("1");  // increment 1, intra
      for (int b = 0; b < 6; ++b) {
        const int c = b < 4 ? 0 : b - 3;
        int level = c == 0 ? 40 + static_cast<int>((col * 7 + row * 13 + b * 5) % 170) + seed
                           : 100 + static_cast<int>((col * 3 + row * 5) % 60) * (c == 1 ? 1 : -1) / 2 + seed / 2;
        level = level < 16 ? 16 : level > 235 ? 235 : level;
        DcBlock(w, level - pred[c], c != 0);
        pred[c] = level;
      }
    }
  }
}

// Every macroblock predicted with a zero vector from the field that
// `select` names (for each row), nothing coded.
void PredictedField(BitWriter& w, u32 temporal, u32 structure, u32 (*select)(u32 row)) {
  PictureHeaders(w, temporal, 2, structure);
  for (u32 row = 1; row <= kFieldRows; ++row) {
    w.StartCode(static_cast<u8>(row)).Bits(8, 5).Bits(0, 1);
    for (u32 col = 0; col < kCols; ++col) {
      // Increment 1; forward prediction, not coded; field motion; the
      // reference field; motion codes 0 and 0.
      w.Code("1").Code("001").Code("01").Bits(select(row), 1).Code("1").Code("1");
    }
  }
}

std::vector<u8> FieldStream() {
  BitWriter w;
  w.StartCode(0xB3).Bits(kW, 12).Bits(kH, 12).Bits(2, 4).Bits(3, 4).Bits(20000, 18).Marker().Bits(112, 10);
  w.Bits(0, 1).Bits(0, 1).Bits(0, 1);
  w.StartCode(0xB5).Bits(1, 4).Bits(0x48, 8).Bits(0, 1).Bits(1, 2).Bits(0, 2).Bits(0, 2).Bits(0, 12).Marker();
  w.Bits(0, 8).Bits(0, 1).Bits(0, 2).Bits(0, 5);
  w.StartCode(0xB8).Bits(0, 1).Bits(0, 5).Bits(0, 6).Marker().Bits(0, 6).Bits(0, 6).Bits(1, 1).Bits(0, 1);
  IntraField(w, 0, 1, 0);
  IntraField(w, 0, 2, 9);
  // The top field from the previous frame's fields by row, the bottom field
  // from this frame's top field.
  PredictedField(w, 1, 1, [](u32 row) { return row % 2; });
  PredictedField(w, 1, 2, [](u32) { return 0u; });
  IntraField(w, 2, 1, 20);
  PredictedField(w, 2, 2, [](u32) { return 0u; });
  w.StartCode(0xB7);
  return w.Bytes();
}

TEST(FieldPictures, DecodeAsFfmpegDoes) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<u8> bytes = FieldStream();
  char path[] = "/tmp/mpeg2ibp-fields-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(path);
  unlink(path);
  ASSERT_TRUE(ref.ok) << ref.error;
  EXPECT_TRUE(ref.messages.empty()) << ref.messages;

  const std::vector<CodedFrame> frames = PairFields(SplitPictures(bytes));
  ASSERT_EQ(frames.size(), 3u);
  for (const CodedFrame& f : frames) ASSERT_TRUE(f.Fields());
  // The stream shows what it should: two different fields in frame 0, the
  // bottom field of frame 1 a copy of its top field, frame 2 new again.
  ASSERT_EQ(ref.frames.size(), 3u);
  const testsupport::Plane& y0 = ref.frames[0].y;
  const testsupport::Plane& y1 = ref.frames[1].y;
  EXPECT_NE(y0.At(40, 0), y0.At(40, 1));
  EXPECT_EQ(y1.At(40, 20), y1.At(40, 21));
  EXPECT_NE(ref.frames[2].y.samples, y0.samples);
  const StreamShape shape{kW, kH, true, false};
  for (u32 threads : {1u, 3u}) {
    const RunResult run = RunFrameMode(bytes, shape, RunOptions{threads, false, 100});
    ASSERT_EQ(run.setupResult, 0);
    for (std::size_t i = 0; i < run.results.size(); ++i) EXPECT_EQ(run.results[i], 0) << "frame " << i;
    ASSERT_EQ(run.display.size(), ref.frames.size());
    for (std::size_t i = 0; i < ref.frames.size(); ++i) {
      const testsupport::PictureDiff d =
          testsupport::ComparePictures(StoreToPicture(run.display[i].store, shape, run.lumaPlaneSize), ref.frames[i]);
      EXPECT_GT(d.MinPsnr(), 50.0) << "threads " << threads << " frame " << i << ": " << d.Describe();
      std::printf("field pictures, %u threads, frame %zu: %s\n", threads, i, d.Describe().c_str());
    }
  }
}

// An output that shows one field only: a B field picture of the other
// field is not decoded (nothing refers to it), every other field is.
TEST(FieldPictures, BFieldsTheOutputDoesNotShowAreNotDecoded) {
  const std::vector<u8> bytes = ReadFile(testsupport::TestDataPath("fields_480_bff_ibp.m2v"));
  ASSERT_FALSE(bytes.empty());
  const StreamShape shape{720, 480, true, false};
  RunOptions opt;
  opt.threads = 2;
  const RunResult all = RunFrameMode(bytes, shape, opt);
  ASSERT_EQ(all.setupResult, 0);
  for (u32 order : {16u, 32u}) {
    SCOPED_TRACE(order);
    opt.bufferFieldOrder = order;
    const RunResult one = RunFrameMode(bytes, shape, opt);
    ASSERT_EQ(one.setupResult, 0);
    EXPECT_EQ(one.results, all.results);
    ASSERT_EQ(one.display.size(), all.display.size());
    const u32 shown = order == 16 ? 0 : 1;  // the frame lines of the field shown
    int hiddenDiffer = 0;
    for (std::size_t i = 0; i < all.display.size(); ++i) {
      bool hiddenSame = true;
      for (u32 y = 0; y < shape.height; ++y) {
        const auto a = all.display[i].store.begin() + y * shape.width;
        const bool same = std::equal(a, a + shape.width, one.display[i].store.begin() + y * shape.width);
        if (y % 2 == shown || all.display[i].codingType != 3)
          ASSERT_TRUE(same) << "frame " << i << " line " << y;
        else
          hiddenSame = hiddenSame && same;
      }
      if (all.display[i].codingType == 3 && !hiddenSame) ++hiddenDiffer;
    }
    EXPECT_GT(hiddenDiffer, 0);
  }
}

TEST(FieldPictures, MissingSecondFieldIsReportedAndSkippedNextTime) {
  const std::vector<u8> bytes = FieldStream();
  const std::vector<CodedFrame> frames = PairFields(SplitPictures(bytes));
  VeskMPEG2IBPCodec::StartLibrary();
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  const StreamShape shape{kW, kH, true, false};
  const CompInfo_t row = RowFor(shape);
  const UDFInfo_t out = OutputFor(shape);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  ASSERT_EQ(impl->SetNumberOfThreads(2), 0);
  impl->SetRowBytesForDecode(kW * 2);
  std::vector<u8> store(StoreSize(shape)), raster(kW * 2 * kH), other(StoreSize(shape));
  const CodedFrame& f = frames[0];
  // The first field alone: decoded and formatted, then -19.
  EXPECT_EQ(impl->Decode(bytes.data() + f.first.offset, nullptr, raster.data(), nullptr, nullptr, store.data(),
                         static_cast<u32>(f.first.size), 0, 0, 3),
            -19);
  EXPECT_EQ(impl->core->params.secondFieldPending, 1);
  // The next call's first buffer is passed over: its second buffer is the
  // field that was missing.
  EXPECT_EQ(impl->Decode(bytes.data() + f.first.offset, bytes.data() + f.second.offset, raster.data(), nullptr, nullptr,
                         store.data(), static_cast<u32>(f.first.size), static_cast<u32>(f.second.size), 0, 3),
            0);
  EXPECT_EQ(impl->core->params.secondFieldPending, 0);
  // Both fields in one call give the same store.
  EXPECT_EQ(impl->Decode(bytes.data() + f.first.offset, bytes.data() + f.second.offset, raster.data(), nullptr, nullptr,
                         other.data(), static_cast<u32>(f.first.size), static_cast<u32>(f.second.size), 0, 3),
            0);
  EXPECT_TRUE(std::equal(store.begin(), store.begin() + kW * kH, other.begin()));
  // A frame picture after a lone first field is decoded, not passed over.
  EXPECT_EQ(impl->Decode(bytes.data() + f.first.offset, nullptr, raster.data(), nullptr, nullptr, store.data(),
                         static_cast<u32>(f.first.size), 0, 0, 3),
            -19);
  const std::vector<u8> progressive = ReadFile(testsupport::TestDataPath("420_352x288_tff_altscan.m2v"));
  const std::vector<CodedPicture> frame = SplitPictures(progressive);
  ASSERT_EQ(frame[0].structure, 3u);
  std::fill(other.begin(), other.end(), 0);
  EXPECT_EQ(impl->Decode(progressive.data() + frame[0].offset, nullptr, raster.data(), nullptr, nullptr, other.data(),
                         static_cast<u32>(frame[0].size), 0, 0, 3),
            0);
  EXPECT_EQ(impl->core->params.secondFieldPending, 0);
  EXPECT_FALSE(std::all_of(other.begin(), other.begin() + kW * kH, [](u8 v) { return v == 0; }));
}

}  // namespace
