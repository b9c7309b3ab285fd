// Frame decode on the core: the slice-offset scan, the frame-store sizes,
// the row split, the checks of a decode call in their order, the
// output-only call and the thread count, on pictures of a committed stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "EngineTestSupport.h"
#include "GuardedBuffer.h"
#include "Rng.h"
#include "decode_harness.h"

namespace {

using namespace decodetest;

// A core set up for the 352x288 progressive 4:2:0 stream, with its coded
// frames at hand: I P B B | I B B P.
class FrameDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VeskMPEG2IBPCodec::StartLibrary();
    bytes = ReadFile(testsupport::TestDataPath("420_352x288_p.m2v"));
    ASSERT_FALSE(bytes.empty());
    frames = PairFields(SplitPictures(bytes));
    ASSERT_EQ(frames.size(), 8u);
    shape = {352, 288, false, false};
    Make(RowFor(shape), OutputFor(shape), 2);
    enginetest::PrintedLines().clear();
  }
  void Make(const CompInfo_t& row, const UDFInfo_t& out, u32 threads) {
    impl.reset(static_cast<VeskMPEG2IBPCodec*>(
        VeskMPEG2IBPCodec::Create(enginetest::FakePrinter(), nullptr, enginetest::RecordLine)));
    ASSERT_NE(impl, nullptr);
    core = impl->core;
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
    if (threads != 0) {
      ASSERT_EQ(impl->SetNumberOfThreads(threads), 0);
    }
    impl->SetInterFieldGapForDecode(0);
    impl->SetRowBytesForDecode(shape.width * 2);
  }
  const u8* Data(std::size_t n) const { return bytes.data() + frames[n].first.offset; }
  u32 Size(std::size_t n) const { return static_cast<u32>(frames[n].first.size); }
  i32 DecodeInto(std::size_t n, u8* out, u8* ref1, u8* ref2, u8* store, u16 mask = 3) {
    return impl->Decode(Data(n), nullptr, out, ref1, ref2, store, Size(n), 0, 0, mask);
  }
  bool Logged(const std::string& start) const {
    for (const auto& l : enginetest::PrintedLines())
      if (l.text.rfind(start, 0) == 0) return true;
    return false;
  }

  std::vector<u8> bytes;
  std::vector<CodedFrame> frames;
  StreamShape shape;
  std::unique_ptr<VeskMPEG2IBPCodec> impl;
  MPEG2IBPCodec* core = nullptr;
  std::vector<u8> raster = std::vector<u8>(352 * 2 * 288, 0);
  std::vector<u8> storeA = std::vector<u8>(StoreSize({352, 288, true, false}), 0);
  std::vector<u8> storeB = std::vector<u8>(StoreSize({352, 288, true, false}), 0);
  std::vector<u8> storeC = std::vector<u8>(StoreSize({352, 288, true, false}), 0);
};

TEST_F(FrameDecodeTest, ScanRecordsTheFirstSliceOfEachRowWhereverItStands) {
  auto scan = [&](const std::vector<u8>& data) {
    core->ClearSliceRows();
    return core->ScanSliceOffsets(data.data(), static_cast<i32>(data.size()));
  };
  // Rows 1 and 2 (row 2 in two slices), then a picture start code: each
  // row runs to where the next row, or the picture's end, begins.
  EXPECT_EQ(scan({0, 0, 1, 1, 9, 9, 0, 0, 1, 2, 9, 0, 0, 1, 2, 9, 0, 0, 1, 0, 5}), 16);
  EXPECT_EQ(core->SliceOffsetTable[1], 0u);
  EXPECT_EQ(core->SliceOffsetTable[2], 6u);
  EXPECT_EQ(core->SliceOffsetTable[3], 0xFFFFFFFFu);
  EXPECT_EQ(core->SliceRowEnd[1], 6u);
  EXPECT_EQ(core->SliceRowEnd[2], 16u);
  EXPECT_EQ(core->sliceRowCounter, 3);
  EXPECT_EQ(core->streaming.startCodeRegister, 0xFFFFFF00u);

  // The sequence end code belongs to the picture.
  EXPECT_EQ(scan({0, 0, 1, 1, 7, 0, 0, 1, 0xB7}), 9);
  EXPECT_EQ(core->SliceRowEnd[1], 5u);

  // A lost row does not stop the recording; rows out of order are found
  // too; a later, separate run of a row already found is left out and ends
  // the row before it; a row past the table is left out.
  EXPECT_EQ(scan({0, 0, 1, 1, 7, 0, 0, 1, 4, 7, 0, 0, 1, 3, 7, 0, 0, 1, 1, 7, 0, 0, 1, 175, 0, 0, 1, 0xB3}), 24);
  EXPECT_EQ(core->SliceOffsetTable[2], 0xFFFFFFFFu);
  EXPECT_EQ(core->SliceOffsetTable[4], 5u);
  EXPECT_EQ(core->SliceOffsetTable[3], 10u);
  EXPECT_EQ(core->SliceRowEnd[1], 5u);
  EXPECT_EQ(core->SliceRowEnd[4], 10u);
  EXPECT_EQ(core->SliceRowEnd[3], 15u);
  EXPECT_EQ(core->sliceRowCounter, 5);

  // No end found is -4 and keeps the register and the open row.
  const std::vector<u8> gap = {0, 0, 1, 1, 7, 0, 0, 1, 3, 7, 0, 0};
  EXPECT_EQ(scan(gap), -4);
  EXPECT_EQ(core->sliceRowCounter, 4);
  EXPECT_EQ(core->SliceOffsetTable[3], 5u);
  EXPECT_EQ(core->openSliceRow, 3);
  EXPECT_EQ(core->streaming.startCodeRegister, 0x07000000u);  // 07 00 00 shifted in
  EXPECT_EQ(core->ScanSliceOffsets(gap.data(), 0), -4);
  core->streaming.startCodeRegister = 0xFFFFFF00u;
  core->streaming.inSlices = 0;
}

// The scan one byte at a time, as the start-code register defines it.
struct ByteScan {
  u32 table[175];
  u32 ends[175];
  u8 counter = 1;
  u8 open = 0;
  u32 reg = 0xFFFFFF00u;
  u8 inSlices = 0;
  u8 pictureSeen = 0;
  i32 Scan(const u8* d, i32 n, u32 base) {
    for (i32 i = 0; i < n; ++i) {
      const u8 b = d[i];
      const u32 at = static_cast<u32>(i - 3) + base;
      if (reg == 0x100) {
        if (b >= 1 && b <= 175) {
          inSlices = 1;
          if (b != open) {
            if (open != 0) ends[open] = at;
            open = 0;
            if (b <= 173 && table[b] == 0xFFFFFFFFu) {
              table[b] = at;
              open = b;
              counter = std::max<u8>(counter, static_cast<u8>(b + 1));
            }
          }
        } else if (inSlices || (pictureSeen && (b == 0x00 || b == 0xB3 || b == 0xB8))) {
          if (open != 0) ends[open] = at;
          open = 0;
          reg = 0xFFFFFF00u;
          inSlices = 0;
          pictureSeen = 0;
          return b == 0xB7 ? i + 1 : i - 3;
        } else if (b == 0x00) {
          pictureSeen = 1;
        }
      }
      reg = (reg | b) << 8;
    }
    return -4;
  }
};

TEST_F(FrameDecodeTest, ScanAgreesWithTheByteRegisterOnRandomChunks) {
  testsupport::Rng rng(3);
  for (int trial = 0; trial < 300; ++trial) {
    // Mostly zeros and ones, so that prefixes, rows and ends are frequent.
    std::vector<u8> data(static_cast<std::size_t>(rng.Uniform(1, 400)));
    for (u8& b : data) {
      const i64 k = rng.Uniform(0, 9);
      b = k < 4 ? 0 : k < 7 ? 1 : k < 8 ? static_cast<u8>(rng.Uniform(2, 4)) : static_cast<u8>(rng.Uniform(0, 255));
    }
    ByteScan ref;
    for (u32& e : ref.table) e = 0xFFFFFFFFu;
    for (u32& e : ref.ends) e = 0xFFFFFFFFu;
    core->ClearSliceRows();
    core->streaming.startCodeRegister = 0xFFFFFF00u;
    core->streaming.inSlices = 0;
    core->streaming.pictureSeen = 0;
    // In chunks, as the streaming input hands them over.
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - at, static_cast<std::size_t>(rng.Uniform(1, 64)));
      const i32 a = ref.Scan(data.data() + at, static_cast<i32>(n), 0);
      const i32 b = core->ScanSliceOffsets(data.data() + at, static_cast<i32>(n));
      ASSERT_EQ(a, b) << trial << " at " << at;
      ASSERT_EQ(ref.reg, core->streaming.startCodeRegister) << trial << " at " << at;
      ASSERT_EQ(ref.inSlices, core->streaming.inSlices) << trial;
      ASSERT_EQ(ref.pictureSeen, core->streaming.pictureSeen) << trial;
      ASSERT_EQ(ref.counter, core->sliceRowCounter) << trial;
      at += a == -4 ? n : static_cast<std::size_t>(std::max<i32>(a, 1));
    }
    for (int r = 0; r < 175; ++r) {
      ASSERT_EQ(ref.table[r], core->SliceOffsetTable[r]) << trial << " row " << r;
      ASSERT_EQ(ref.ends[r], core->SliceRowEnd[r]) << trial << " row " << r;
    }
    ASSERT_EQ(ref.open, core->openSliceRow) << trial;
  }
  core->streaming.startCodeRegister = 0xFFFFFF00u;
  core->streaming.inSlices = 0;
}

TEST_F(FrameDecodeTest, ScanNeverRecordsPastTheTable) {
  // Slices for rows 1..175 in order: the table keeps its last entry for the
  // end of the last recorded row.
  std::vector<u8> data;
  for (u32 r = 1; r <= 175; ++r) data.insert(data.end(), {0, 0, 1, static_cast<u8>(r), 0x55});
  data.insert(data.end(), {0, 0, 1, 0});
  core->ClearSliceRows();
  EXPECT_EQ(core->ScanSliceOffsets(data.data(), static_cast<i32>(data.size())), 175 * 5);
  EXPECT_LE(core->sliceRowCounter, 174);
  EXPECT_EQ(core->SliceOffsetTable[173], 172u * 5);
}

TEST_F(FrameDecodeTest, FrameStoreSizes) {
  struct Case {
    u32 w, h, progressive, chroma, layout;
    u32 columns, rows;
    i32 size;
  } cases[] = {
      {720, 480, 0, 1, 2, 45, 30, 518400},
      {1920, 1080, 1, 2, 2, 120, 68, 4177920},
      {1920, 1080, 0, 1, 2, 120, 68, 3133440},
      {352, 288, 1, 1, 4, 22, 18, 152064},  // 352-wide rows count whole field rows
      {1280, 720, 1, 1, 1, 80, 45, 1382400},
  };
  for (const Case& c : cases) {
    core->params.horizontal_size = c.w;
    core->params.vertical_size = c.h;
    core->params.chroma_format = c.chroma;
    core->header.progressive_sequence = c.progressive;
    core->compression->FrameLayout = c.layout;
    EXPECT_EQ(core->ComputeFrameStoreSize(), c.size) << c.w << "x" << c.h;
    EXPECT_EQ(core->storeMbColumns, c.columns);
    EXPECT_EQ(core->storeMbRows, c.rows);
    EXPECT_EQ(core->lumaPlaneSize, 256 * c.columns * c.rows);
  }
}

TEST_F(FrameDecodeTest, RowSplit) {
  u32 table[128];
  std::fill(std::begin(table), std::end(table), 77u);
  MPEG2IBPCodec::PartitionRows(68, table, 3);
  EXPECT_EQ(table[0], 23u);
  EXPECT_EQ(table[1], 23u);
  EXPECT_EQ(table[2], 22u);
  EXPECT_EQ(table[3], 0u);
  EXPECT_EQ(table[63], 0u);
  EXPECT_EQ(table[64], 77u);
  MPEG2IBPCodec::PartitionRows(5, table, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[i], i < 5 ? 1u : 0u);

  // A phase's bands: the last one per thread a single row, the rest even.
  struct Split {
    u32 rows, jobs, threads;
    std::vector<u32> bands;
  };
  const Split splits[] = {
      {68, 32, 8, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
      {10, 8, 2, {2, 2, 1, 1, 1, 1, 1, 1}},
      {68, 1, 1, {68}},                     // one thread: one band
      {8, 8, 2, {1, 1, 1, 1, 1, 1, 1, 1}},  // no more rows than jobs: even
      {5, 8, 2, {1, 1, 1, 1, 1, 0, 0, 0}},
      {68, 4, 4, {17, 17, 17, 17}},  // no more jobs than threads: even
  };
  for (const Split& c : splits) {
    std::fill(std::begin(table), std::end(table), 77u);
    MPEG2IBPCodec::SplitBands(c.rows, table, c.jobs, c.threads);
    EXPECT_EQ(std::vector<u32>(table, table + c.jobs), c.bands) << c.rows << " rows, " << c.jobs << " jobs";
    EXPECT_EQ(table[c.jobs], 0u);
  }
}

TEST_F(FrameDecodeTest, ChecksComeInOrderAndAreRecorded) {
  // No data and a mask below 64.
  EXPECT_EQ(impl->Decode(nullptr, nullptr, raster.data(), nullptr, nullptr, storeA.data(), 0, 0, 0, 3), -18);
  EXPECT_EQ(impl->GetLastError(), -18);
  // No output raster with a mask, no frame store.
  EXPECT_EQ(DecodeInto(0, nullptr, nullptr, nullptr, storeA.data()), -16);
  EXPECT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, nullptr), -17);
  EXPECT_EQ(impl->GetLastError(), -17);
  // An I picture needs no reference.
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  EXPECT_EQ(impl->GetLastError(), 0);
  // A P picture needs the forward store; a B picture of an open group of
  // pictures both (frame 5 follows the I picture of the second group).
  EXPECT_EQ(DecodeInto(1, raster.data(), nullptr, nullptr, storeB.data()), -14);
  EXPECT_EQ(impl->GetLastError(), -14);
  ASSERT_EQ(DecodeInto(4, raster.data(), nullptr, nullptr, storeB.data()), 0);
  EXPECT_EQ(DecodeInto(5, raster.data(), storeA.data(), nullptr, storeC.data()), -15);
  EXPECT_EQ(impl->GetLastError(), -15);
  EXPECT_EQ(DecodeInto(5, raster.data(), nullptr, storeB.data(), storeC.data()), -14);
  EXPECT_EQ(impl->GetLastError(), -14);
}

TEST_F(FrameDecodeTest, ZeroMaskDecodesTheStoreAndAnswersMinus25) {
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  // Without a raster too: the store is decoded, nothing is written.
  std::fill(storeB.begin(), storeB.end(), 0);
  EXPECT_EQ(DecodeInto(0, nullptr, nullptr, storeA.data(), storeB.data(), 0), -25);
  EXPECT_EQ(impl->GetLastError(), -25);
  EXPECT_TRUE(std::equal(storeA.begin(), storeA.begin() + 352 * 288, storeB.begin()));
  // With a raster: the format jobs skip every band of a zero mask.
  std::vector<u8> other(raster.size(), 0);
  EXPECT_EQ(DecodeInto(0, other.data(), nullptr, storeA.data(), storeC.data(), 0), -25);
  EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](u8 v) { return v == 0; }));
}

TEST_F(FrameDecodeTest, OutputOnlyCallFormatsHeldStores) {
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  std::vector<u8> again(raster.size(), 0);
  // Both fields from the forward store the host holds.
  EXPECT_EQ(impl->Decode(nullptr, nullptr, again.data(), storeA.data(), nullptr, nullptr, 0, 0, 0, 64 | 128), 0);
  EXPECT_EQ(again, raster);
  // The fields the mask names must be there: never read through a missing store.
  EXPECT_NE(impl->Decode(nullptr, nullptr, again.data(), nullptr, nullptr, nullptr, 0, 0, 0, 64 | 128), 0);
  EXPECT_EQ(impl->Decode(nullptr, nullptr, nullptr, storeA.data(), nullptr, nullptr, 0, 0, 0, 64 | 128), -16);
}

TEST_F(FrameDecodeTest, BrokenLinkRefusesEveryBUntilTheNextAnchor) {
  // The second group of pictures (I B B P) marked broken_link.
  const std::size_t gop = frames[4].first.offset;
  std::size_t at = gop;
  while (!(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == 0xB8)) ++at;
  bytes[at + 7] |= 0x20;
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  ASSERT_EQ(DecodeInto(4, raster.data(), nullptr, nullptr, storeB.data()), 0);
  EXPECT_EQ(DecodeInto(5, raster.data(), storeA.data(), storeB.data(), storeC.data()), -29);
  EXPECT_EQ(impl->GetLastError(), -29);
  EXPECT_EQ(DecodeInto(6, raster.data(), storeA.data(), storeB.data(), storeC.data()), -29);
  // The next anchor is scanned from row 1 as usual.
  EXPECT_EQ(DecodeInto(4, raster.data(), nullptr, nullptr, storeC.data()), 0);
  EXPECT_TRUE(std::equal(storeB.begin(), storeB.begin() + 352 * 288, storeC.begin()));
}

TEST_F(FrameDecodeTest, PicturesThatDoNotFitTheStoresAreRefused) {
  // The host sized its stores for 720x576; a 352-wide picture is refused.
  const StreamShape big{720, 576, true, false};
  Make(RowFor(big), OutputFor(big), 2);
  EXPECT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), -3);
  // 4:2:2 pictures for a 4:2:0 store: twice the chroma.
  const std::vector<u8> s422 = ReadFile(testsupport::TestDataPath("422_352x288_p.m2v"));
  const std::vector<CodedPicture> p422 = SplitPictures(s422);
  Make(RowFor(shape), OutputFor(shape), 2);
  EXPECT_EQ(impl->Decode(s422.data() + p422[0].offset, nullptr, raster.data(), nullptr, nullptr, storeA.data(),
                         static_cast<u32>(p422[0].size), 0, 0, 3),
            -3);
}

TEST_F(FrameDecodeTest, FailedDecodeLeavesItsCodeAsTheLastError) {
  // A slice whose coefficients do not decode: the decode phase fails.
  std::vector<u8> broken(Data(0), Data(0) + Size(0));
  std::size_t slice = 0;
  for (std::size_t i = 0; i + 4 < broken.size() && slice == 0; ++i)
    if (broken[i] == 0 && broken[i + 1] == 0 && broken[i + 2] == 1 && broken[i + 3] == 1) slice = i;
  ASSERT_NE(slice, 0u);
  std::fill(broken.begin() + static_cast<std::ptrdiff_t>(slice + 6),
            broken.begin() + static_cast<std::ptrdiff_t>(slice + 40), u8{0x0F});
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  ASSERT_EQ(impl->GetLastError(), 0);
  const i32 r = impl->Decode(broken.data(), nullptr, raster.data(), nullptr, nullptr, storeB.data(),
                             static_cast<u32>(broken.size()), 0, 0, 3);
  // (The bytes read as an invalid code or as an increment an I picture
  // cannot have, whichever comes first.)
  EXPECT_TRUE(r == MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE || r == MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR) << r;
  EXPECT_TRUE(Logged("DoDecode failed with code " + std::to_string(r) + ", "));
  EXPECT_EQ(impl->GetLastError(), r);

  // The format phase fails on an output-only call whose store is missing.
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  ASSERT_EQ(impl->GetLastError(), 0);
  enginetest::PrintedLines().clear();
  const i32 o = impl->Decode(nullptr, nullptr, raster.data(), nullptr, nullptr, nullptr, 0, 0, 0, 64 | 128);
  EXPECT_LT(o, 0);
  EXPECT_TRUE(Logged("DoOutputFormat failed with error code "));
  EXPECT_EQ(impl->GetLastError(), o);
}

// Two decode jobs fail: the call answers the code of the lower-numbered job
// (rows 1 to 9 on two threads), however the jobs were timed.
TEST_F(FrameDecodeTest, TheLowestNumberedFailingJobGivesTheResult) {
  std::vector<u8> pic(Data(0), Data(0) + Size(0));
  std::vector<std::size_t> slices;
  for (std::size_t i = 0; i + 4 < pic.size(); ++i)
    if (pic[i] == 0 && pic[i + 1] == 0 && pic[i + 2] == 1 && pic[i + 3] >= 1 && pic[i + 3] <= 0xAF) slices.push_back(i);
  ASSERT_EQ(slices.size(), 18u);
  auto damage = [&](std::size_t slice, u8 v) {
    std::fill(pic.begin() + static_cast<std::ptrdiff_t>(slices[slice] + 6),
              pic.begin() + static_cast<std::ptrdiff_t>(slices[slice] + 20), v);
  };
  damage(1, 0x02);   // row 2, job 0: a macroblock type that does not exist
  damage(12, 0x0F);  // row 13, job 1: a coefficient code that does not exist
  for (int run = 0; run < 20; ++run)
    ASSERT_EQ(impl->Decode(pic.data(), nullptr, raster.data(), nullptr, nullptr, storeA.data(),
                           static_cast<u32>(pic.size()), 0, 0, 3),
              MPEG2IBPCODEC_ERROR_INVALID_MBTYPE)
        << run;
}

// Rows of the store below the picture are black before the picture is
// decoded (with the sizes of the headers parsed last): a 1080-line picture
// whose last macroblock row is lost shows black rows 1080 to 1087 (chroma
// rows 540 to 543), not what the store held.
TEST(FrameDecodeFiller, RowsBelowThePictureAreBlack) {
  const std::vector<u8> bytes = ReadFile(testsupport::TestDataPath("420_1920x1080_tff.m2v"));
  ASSERT_FALSE(bytes.empty());
  const std::vector<CodedFrame> frames = PairFields(SplitPictures(bytes));
  ASSERT_FALSE(frames[0].first.size == 0);
  const StreamShape shape{1920, 1080, true, false};
  VeskMPEG2IBPCodec::StartLibrary();
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  const CompInfo_t row = RowFor(shape);
  const UDFInfo_t out = OutputFor(shape);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  ASSERT_EQ(impl->SetNumberOfThreads(2), 0);
  impl->SetRowBytesForDecode(1920 * 2);
  // The I picture up to the slices of its last macroblock row (68).
  std::vector<u8> pic(bytes.begin() + static_cast<std::ptrdiff_t>(frames[0].first.offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(frames[0].first.offset + frames[0].first.size));
  std::size_t cut = 0;
  for (std::size_t i = 0; i + 4 < pic.size() && cut == 0; ++i)
    if (pic[i] == 0 && pic[i + 1] == 0 && pic[i + 2] == 1 && pic[i + 3] == 68) cut = i;
  ASSERT_NE(cut, 0u);
  pic.resize(cut);
  const u32 lumaPlane = LumaPlaneSize(shape);
  std::vector<u8> store(StoreSize(shape), 0x55), raster(1920 * 2 * 1080);
  // The sizes come from the last headers parsed: decode the whole picture
  // once first.
  std::vector<u8> first(StoreSize(shape), 0);
  ASSERT_EQ(impl->Decode(bytes.data() + frames[0].first.offset, nullptr, raster.data(), nullptr, nullptr, first.data(),
                         static_cast<u32>(frames[0].first.size), 0, 0, 3),
            0);
  // The lost last row is concealed down to the picture's last line from
  // the line above it (no reference is held, no line below), and the
  // picture answered as damaged.
  ASSERT_EQ(impl->Decode(pic.data(), nullptr, raster.data(), nullptr, nullptr, store.data(),
                         static_cast<u32>(pic.size()), 0, 0, 3),
            MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET);
  EXPECT_EQ(impl->ConcealedMacroblocks(), 120u);
  auto rowsAre = [&](std::size_t from, std::size_t to, u8 v) {
    return std::all_of(store.begin() + static_cast<std::ptrdiff_t>(from),
                       store.begin() + static_cast<std::ptrdiff_t>(to), [v](u8 b) { return b == v; });
  };
  EXPECT_TRUE(rowsAre(1080 * 1920, 1088 * 1920, 16));
  EXPECT_TRUE(rowsAre(lumaPlane + 540 * 1920, lumaPlane + 544 * 1920, 128));
  for (std::size_t line = 1072; line < 1080; ++line)
    EXPECT_TRUE(std::equal(store.begin() + 1071 * 1920, store.begin() + 1072 * 1920, store.begin() + line * 1920));
  for (std::size_t line = 536; line < 540; ++line)
    EXPECT_TRUE(std::equal(store.begin() + lumaPlane + 535 * 1920, store.begin() + lumaPlane + 536 * 1920,
                           store.begin() + lumaPlane + line * 1920));
  EXPECT_FALSE(rowsAre(0, 1920, 0x55));
}

TEST_F(FrameDecodeTest, NonNativeRasterTakesOnly1440WidePictures) {
  CompInfo_t row = RowFor({1440, 1080, true, false});
  row.Width = row.DisplayWidth = 1920;
  Make(row, OutputFor({1920, 1080, true, false}), 2);
  ASSERT_EQ(core->nativeMode, 0u);
  // Stores sized for the 1440 raster: the width refusal comes before the
  // check that the picture fits the stores, with its log line.
  for (bool narrowed : {false, true}) {
    SCOPED_TRACE(narrowed ? "stores narrowed to the picture" : "1440 stores");
    if (narrowed) {
      core->compression->StoredWidth = 352;
      core->compression->StoredHeight = 144;
    }
    enginetest::PrintedLines().clear();
    EXPECT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), -37);
    EXPECT_TRUE(Logged("Bad non native horizontal size 352, "));
    EXPECT_EQ(impl->GetLastError(), -37);
  }
}

TEST_F(FrameDecodeTest, LayoutFourRowsAreCountedFromTheCompressionType) {
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  CompInfo_t row = RowFor(shape);
  row.FrameLayout = 4;
  Make(row, OutputFor(shape), 2);
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeB.data()), 0);
  EXPECT_TRUE(std::equal(storeA.begin(), storeA.begin() + 352 * 288, storeB.begin()));
  // Without the slices of row 5 all 18 rows are still decoded: rows 6 to
  // 18 where their slices put them, row 5 (never found, not read at offset
  // -1) concealed.
  std::vector<u8> cut(bytes.begin() + static_cast<std::ptrdiff_t>(frames[0].first.offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(frames[0].first.offset + frames[0].first.size));
  std::size_t from = 0, to = 0;
  for (std::size_t i = 0; i + 3 < cut.size(); ++i)
    if (cut[i] == 0 && cut[i + 1] == 0 && cut[i + 2] == 1) {
      if (cut[i + 3] == 5 && from == 0) from = i;
      if (cut[i + 3] == 6 && to == 0) to = i;
    }
  ASSERT_LT(from, to);
  cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(from), cut.begin() + static_cast<std::ptrdiff_t>(to));
  enginetest::EdgeBuffer edge(cut);
  std::fill(storeC.begin(), storeC.end(), 7);
  EXPECT_EQ(impl->Decode(edge.data(), nullptr, raster.data(), nullptr, nullptr, storeC.data(), edge.size(), 0, 0, 3),
            MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET);
  EXPECT_EQ(core->sliceRowCounter, 1);
  EXPECT_EQ(impl->ConcealedMacroblocks(), 22u);
  // Rows 1 to 4 and 6 to 18 as decoded before; row 5's lines blended from
  // the lines above and below it (an I picture, no reference held).
  EXPECT_TRUE(std::equal(storeA.begin(), storeA.begin() + 352 * 64, storeC.begin()));
  EXPECT_TRUE(std::equal(storeA.begin() + 352 * 80, storeA.begin() + 352 * 288, storeC.begin() + 352 * 80));
  for (u32 line = 64; line < 80; ++line)
    for (u32 x = 0; x < 352; ++x) {
      const u32 t = line - 63, above = storeC[63 * 352 + x], below = storeC[80 * 352 + x];
      ASSERT_EQ(storeC[line * 352 + x], (above * (17 - t) + below * t + 8) / 17) << line << " " << x;
    }
}

TEST_F(FrameDecodeTest, MPEG1PicturesAreFetchedByAnOutputOnlyCall) {
  const std::vector<u8> s1 = ReadFile(testsupport::TestDataPath("mpeg1_352x288.m1v"));
  const std::vector<CodedPicture> p1 = SplitPictures(s1);
  ASSERT_FALSE(p1.empty());
  StreamInfo_t info{};
  ASSERT_EQ(impl->ParseSequenceHeader(s1.data(), &info, static_cast<u32>(s1.size())), 0);
  std::vector<u8> out(raster.size(), 0);
  ASSERT_EQ(impl->Decode(s1.data() + p1[0].offset, nullptr, out.data(), nullptr, nullptr, storeA.data(),
                         static_cast<u32>(p1[0].size), 0, 0, 3),
            0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 v) { return v == 0; }));
  ASSERT_EQ(impl->Decode(nullptr, nullptr, out.data(), storeA.data(), nullptr, nullptr, 0, 0, 0, 64 | 128), 0);
  EXPECT_LE(std::abs(int(out[0]) - int(storeA[0])), 1);
  EXPECT_FALSE(std::all_of(out.begin(), out.end(), [](u8 v) { return v == 0; }));
}

TEST_F(FrameDecodeTest, ReducedResolutionWritesOneFieldInsideTheRaster) {
  // Half and quarter resolution of the 720x576 stream into one field's raster.
  const std::vector<u8> s = ReadFile(testsupport::TestDataPath("420_720x576_tff.m2v"));
  const std::vector<CodedPicture> p = SplitPictures(s);
  const StreamShape big{720, 576, true, false};
  for (u32 resolution : {2u, 4u}) {
    for (u32 order : {16u, 32u}) {
      UDFInfo_t out = OutputFor(big, order);
      out.Resolution = resolution;
      shape = big;
      Make(RowFor(big), out, 2);
      const u32 rowBytes = 2 * 720 / resolution;
      const u32 rows = 288 / (resolution / 2);
      testsupport::GuardedBuffer<u8> raster(std::size_t(rowBytes) * rows);
      testsupport::GuardedBuffer<u8> store(StoreSize(big));
      raster.FillBytes(0);
      impl->SetRowBytesForDecode(rowBytes);
      ASSERT_EQ(impl->Decode(s.data() + p[0].offset, nullptr, raster.data(), nullptr, nullptr, store.data(),
                             static_cast<u32>(p[0].size), 0, 0, 3),
                0)
          << resolution << " " << order;
      EXPECT_TRUE(raster.Intact()) << resolution << " " << order;
      EXPECT_TRUE(store.Intact());
      // Luma near the field's own samples at the sampled positions.
      double error = 0;
      for (u32 y = 0; y < rows; ++y)
        for (u32 x = 0; x < 720 / resolution; ++x) {
          const int ours = raster[std::size_t(y) * rowBytes + 2 * x];
          const int field = order == 16 ? 0 : 1;
          const int src = store[std::size_t(2 * y * (resolution / 2) + field) * 720 + x * resolution];
          error += std::abs(ours - src);
        }
      EXPECT_LT(error / (rows * 720 / resolution), 12.0) << resolution << " " << order;
    }
  }
}

TEST_F(FrameDecodeTest, NarrowTypeAtReducedResolutionFillsExactlyItsRaster) {
  // The 352-wide types (frame layout 4) on the coded raster: the reduced
  // picture is every r-th line and sample of the full one, band after band.
  ASSERT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  CompInfo_t row = RowFor(shape);
  row.FrameLayout = 4;
  for (u32 resolution : {2u, 4u}) {
    for (u32 order : {16u, 512u}) {
      UDFInfo_t out = OutputFor(shape, order);
      out.Resolution = resolution;
      out.RasterGeometryType = 4;
      Make(row, out, 3);
      const u32 width = 352 / resolution;
      const u32 rows = 288 / resolution;
      const u32 rowBytes = 2 * width;
      impl->SetRowBytesForDecode(rowBytes);
      testsupport::GuardedBuffer<u8> reduced(std::size_t(rowBytes) * rows);
      reduced.FillBytes(0);
      ASSERT_EQ(DecodeInto(0, reduced.data(), nullptr, nullptr, storeB.data()), 0) << resolution << " " << order;
      EXPECT_TRUE(testsupport::GuardsIntact(reduced)) << resolution << " " << order;
      u32 wrong = 0;
      for (u32 y = 0; y < rows; ++y)
        for (u32 x = 0; x < width; ++x)
          wrong += reduced[std::size_t(y) * rowBytes + 2 * x] !=
                   raster[std::size_t(y) * resolution * 704 + 2 * x * resolution];
      EXPECT_EQ(wrong, 0u) << resolution << " " << order;
    }
  }
}

TEST_F(FrameDecodeTest, TwoBitAreaByFieldOrder) {
  // rowBytes 1000 x 100 lines: T = 100000; a frame shown as one field
  // (StoredHeight x 2 = Height) has T / 2 of 2-bit samples, else T / 4.
  struct Case {
    u32 order, resolution, width;
    bool twoField;
    // zeroed ranges [a, b) and [c, d), the advance, the half size
    u32 a, b, c, d, advance, half;
  } cases[] = {
      {1, 1, 720, false, 0, 25000, 0, 0, 25000, 12500},  {64, 1, 720, true, 0, 50000, 0, 0, 50000, 25000},
      {16, 1, 352, false, 0, 25000, 0, 0, 25000, 12500}, {16, 1, 720, false, 0, 12500, 0, 0, 12500, 12500},
      {1024, 4, 720, false, 0, 6250, 0, 0, 6250, 12500}, {4, 1, 720, false, 0, 12500, 62500, 75000, 12500, 12500},
  };
  testsupport::GuardedBuffer<u8> out(100000);
  for (const Case& c : cases) {
    out.FillBytes(0xFF);
    core->rowBytes = 1000;
    core->params.vertical_size = 100;
    core->params.horizontal_size = c.width;
    core->compression->StoredHeight = 50;
    core->compression->Height = c.twoField ? 100 : 50;
    core->outputFormat->BufferFieldOrder = c.order;
    core->outputFormat->Resolution = c.resolution;
    u8* at = out.data();
    ASSERT_EQ(core->ClearTwoBitArea(&at), 0) << c.order;
    EXPECT_EQ(at - out.data(), static_cast<std::ptrdiff_t>(c.advance)) << c.order;
    EXPECT_EQ(core->twoBitAreaHalf, c.half) << c.order;
    for (u32 i = 0; i < 100000; ++i) {
      const bool zero = (i >= c.a && i < c.b) || (i >= c.c && i < c.d);
      if ((out[i] == 0) != zero) {
        ADD_FAILURE() << "order " << c.order << " byte " << i;
        break;
      }
    }
    EXPECT_TRUE(out.Intact());
  }
  u8* none = nullptr;
  EXPECT_EQ(core->ClearTwoBitArea(&none), -16);
  EXPECT_EQ(impl->GetLastError(), -16);
}

TEST_F(FrameDecodeTest, WidenedRasterFromA1440WidePicture) {
  // 1440-wide pictures shown 1920 wide: full resolution is widened, then
  // formatted; half and quarter resolution are written by the widening.
  const std::vector<u8> s = ReadFile(testsupport::TestDataPath("420_1440x1080_tff.m2v"));
  const std::vector<CodedPicture> p = SplitPictures(s);
  const StreamShape coded{1440, 1080, true, false};
  for (u32 resolution : {1u, 2u, 4u}) {
    CompInfo_t row = RowFor(coded);
    row.Width = row.DisplayWidth = 1920;
    UDFInfo_t out = OutputFor({1920, 1080, true, false}, resolution == 1 ? 1 : 16);
    out.Resolution = resolution;
    shape = coded;
    Make(row, out, 3);
    ASSERT_EQ(core->nativeMode, 0u);
    const u32 rowBytes = 2 * 1920 / resolution;
    const u32 rows = resolution == 1 ? 1080 : 540 / (resolution / 2);
    impl->SetRowBytesForDecode(rowBytes);
    testsupport::GuardedBuffer<u8> raster(std::size_t(rowBytes) * rows);
    testsupport::GuardedBuffer<u8> store(StoreSize(coded));
    raster.FillBytes(0);
    ASSERT_EQ(impl->Decode(s.data() + p[0].offset, nullptr, raster.data(), nullptr, nullptr, store.data(),
                           static_cast<u32>(p[0].size), 0, 0, 3),
              0)
        << resolution;
    EXPECT_TRUE(raster.Intact()) << resolution;
    EXPECT_TRUE(store.Intact()) << resolution;
    // Luma near the coded samples at the matching positions.
    double error = 0;
    u32 n = 0;
    for (u32 y = 0; y < rows; y += 7)
      for (u32 x = 8; x + 8 < 1920 / resolution; x += 5) {
        const u32 sy = resolution == 1 ? y : 2 * y * (resolution / 2);
        const u32 sx = x * resolution * 3 / 4;
        error += std::abs(int(raster[std::size_t(y) * rowBytes + 2 * x]) - int(store[std::size_t(sy) * 1440 + sx]));
        ++n;
      }
    EXPECT_LT(error / n, 3.0) << resolution;
  }
}

TEST_F(FrameDecodeTest, ThreadCounts) {
  EXPECT_EQ(impl->SetNumberOfThreads(0), -35);
  EXPECT_EQ(impl->SetNumberOfThreads(17), -35);
  EXPECT_EQ(impl->GetNumberOfThreads(), 2u);
  EXPECT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeA.data()), 0);
  // Before any thread count there is no worker: the decode phase fails.
  Make(RowFor(shape), OutputFor(shape), 0);
  enginetest::PrintedLines().clear();
  EXPECT_EQ(DecodeInto(0, raster.data(), nullptr, nullptr, storeB.data()), -1);
  EXPECT_TRUE(Logged("DoDecode failed with code -1, "));
}

}  // namespace
