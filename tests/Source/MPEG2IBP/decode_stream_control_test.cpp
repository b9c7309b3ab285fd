// Stream-decode control on streams put together from the pictures of a
// committed stream: chunk borders anywhere (start codes split included),
// display order with broken-link B pictures, the final flush, refused first
// pictures, mixed sub-modes, allocation failures and FlushBuffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Source/MPEG2IBP/EngineMemory.h"
#include "tests/Source/MPEG2IBP/decode_harness.h"

namespace {

using decodetest::CodedPicture;
using decodetest::StreamShape;

struct Pieces {
  std::vector<u8> iUnit;  // sequence header, group of pictures, I picture
  std::vector<u8> b;      // a B picture
  std::vector<u8> p;      // a P picture
  StreamShape shape;
};

const Pieces& TestPieces() {
  static const Pieces pieces = [] {
    Pieces p;
    const std::vector<u8> bytes = decodetest::ReadFile(testsupport::TestDataPath("420_352x288_p.m2v"));
    const std::vector<CodedPicture> pics = decodetest::SplitPictures(bytes);
    for (const CodedPicture& c : pics) {
      std::vector<u8> unit(bytes.begin() + static_cast<long>(c.offset),
                           bytes.begin() + static_cast<long>(c.offset + c.size));
      if (c.codingType == 1 && p.iUnit.empty()) p.iUnit = unit;
      if (c.codingType == 3 && p.b.empty()) p.b = unit;
      if (c.codingType == 2 && p.p.empty()) p.p = unit;
    }
    p.shape.width = 352;
    p.shape.height = 288;
    return p;
  }();
  return pieces;
}

// The I unit with its group's broken_link set.
std::vector<u8> BrokenLinkI() {
  std::vector<u8> u = TestPieces().iUnit;
  for (std::size_t i = 0; i + 7 < u.size(); ++i)
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && u[i + 3] == 0xB8) {
      u[i + 7] |= 0x20;
      break;
    }
  return u;
}

std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Host {
  std::unique_ptr<VeskMPEG2IBPCodec> impl;
  MPEG2IBPCodec* core = nullptr;
  std::vector<u8> raster;
  i32 setup = 0;
  explicit Host(const StreamShape& shape) {
    VeskMPEG2IBPCodec::StartLibrary();
    impl.reset(static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
    const CompInfo_t row = decodetest::RowFor(shape);
    const UDFInfo_t out = decodetest::OutputFor(shape);
    setup = impl->Setup(&out, &row, 2);
    if (setup == 0) setup = impl->SetNumberOfThreads(2);
    impl->SetInterFieldGapForDecode(0);
    impl->SetRowBytesForDecode(shape.width * 2);
    core = impl->core;
    raster.assign(std::size_t(shape.width) * 2 * shape.height, 0);
  }
  struct Call {
    i32 result;
    u32 bufferStatus, displayStatus, fifoUsed, fifoSpace;
  };
  Call Stream(const u8* chunk, u32 size, u32 status = 0) {
    Call c{0, status, 0xEE, 0xEE, 0xEE};
    c.result = impl->DecodeStream(chunk, raster.data(), size, 0, &c.bufferStatus, &c.displayStatus, 0, &c.fifoUsed,
                                  &c.fifoSpace);
    return c;
  }
};

struct Shown {
  std::vector<u8> raster;
  u32 displayStatus;
};

// Feeds `bytes` in chunks of `chunk`, then empty calls until nothing is left.
std::vector<Shown> FeedChunks(Host& h, const std::vector<u8>& bytes, std::size_t chunk, i32* error) {
  std::vector<Shown> shown;
  std::size_t pos = 0;
  *error = 0;
  for (std::size_t calls = 0; calls < bytes.size() * 2 + 100; ++calls) {
    const bool more = pos < bytes.size();
    const u32 size = more ? static_cast<u32>(std::min(chunk, bytes.size() - pos)) : 0;
    const Host::Call c = h.Stream(more ? bytes.data() + pos : nullptr, size);
    if (c.result != 0) {
      *error = c.result;
      return shown;
    }
    if (more && c.bufferStatus != 4) pos += size;
    if (c.displayStatus == 8 || c.displayStatus == 128) shown.push_back({h.raster, c.displayStatus});
    if (!more && c.displayStatus == 64 && c.bufferStatus == 2) return shown;
  }
  *error = 1;
  return shown;
}

const std::vector<u8>& IRaster() {
  static const std::vector<u8> r = [] {
    const decodetest::RunResult rr = decodetest::RunFrameMode(TestPieces().iUnit, TestPieces().shape, {});
    return rr.display.empty() ? std::vector<u8>{} : rr.display[0].raster;
  }();
  return r;
}

TEST(StreamControl, ChunkBordersAnywhereGiveTheSamePicturesAndCount) {
  const Pieces& p = TestPieces();
  ASSERT_FALSE(p.iUnit.empty());
  ASSERT_FALSE(IRaster().empty());
  const std::vector<u8> bytes = Join({p.iUnit, p.iUnit, p.iUnit, p.iUnit});
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                                  p.iUnit.size() - 2, p.iUnit.size() + 1, bytes.size()}) {
    SCOPED_TRACE(chunk);
    Host h(p.shape);
    ASSERT_EQ(h.setup, 0);
    i32 error = 0;
    const std::vector<Shown> shown = FeedChunks(h, bytes, chunk, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(shown.size(), 4u);
    for (const Shown& s : shown) {
      EXPECT_EQ(s.displayStatus, 8u);
      EXPECT_TRUE(s.raster == IRaster());
    }
    // Once flushed, empty calls answer nothing shown, more data needed.
    const Host::Call c = h.Stream(nullptr, 0);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.displayStatus, 64u);
    EXPECT_EQ(c.bufferStatus, 2u);
  }
}

// Large chunks keep the FIFO full, so room for each one is made again and
// again over far more bytes than the FIFO holds: every picture still comes
// out whole, and the fill answers count only what the FIFO holds.
TEST(StreamControl, LongStreamThroughAFullFifoKeepsEveryPicture) {
  const Pieces& p = TestPieces();
  ASSERT_FALSE(IRaster().empty());
  const std::size_t units = (std::size_t{3} * kStreamFifoBytes) / p.iUnit.size() + 1;
  std::vector<u8> bytes;
  // Zero bytes of stuffing between the units, a different count each time,
  // so that the units do not start at regular places.
  for (std::size_t i = 0; i < units; ++i) {
    bytes.insert(bytes.end(), p.iUnit.begin(), p.iUnit.end());
    bytes.insert(bytes.end(), i % 13, 0);
  }
  Host h(p.shape);
  ASSERT_EQ(h.setup, 0);
  const std::size_t chunk = std::size_t{1} << 20;
  std::size_t pos = 0, shown = 0, refusals = 0;
  for (std::size_t calls = 0; calls < 4 * units + 100; ++calls) {
    const bool more = pos < bytes.size();
    const u32 size = more ? static_cast<u32>(std::min(chunk, bytes.size() - pos)) : 0;
    const Host::Call c = h.Stream(more ? bytes.data() + pos : nullptr, size);
    ASSERT_EQ(c.result, 0);
    if (more && c.bufferStatus == 4) ++refusals;
    if (more && c.bufferStatus != 4) pos += size;
    ASSERT_EQ(std::size_t{c.fifoUsed} + c.fifoSpace, std::size_t{kStreamFifoBytes});
    if (c.displayStatus == 8) {
      ++shown;
      ASSERT_TRUE(h.raster == IRaster()) << "picture " << shown;
    }
    if (!more && c.displayStatus == 64 && c.bufferStatus == 2) break;
  }
  EXPECT_GT(refusals, 0u);  // the FIFO was full
  EXPECT_EQ(shown, units);
}

TEST(StreamControl, StartCodeSplitOverTheChunkBorderEndsThePictureBeforeIt) {
  const Pieces& p = TestPieces();
  const std::vector<u8> bytes = Join({p.iUnit, p.iUnit});
  // The first chunk ends with 00 00 of the second unit's start code.
  const std::size_t cut = p.iUnit.size() + 2;
  Host h(p.shape);
  Host::Call a = h.Stream(bytes.data(), static_cast<u32>(cut));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.displayStatus, 64u);
  Host::Call b = h.Stream(bytes.data() + cut, static_cast<u32>(bytes.size() - cut));
  EXPECT_EQ(b.result, 0);
  EXPECT_EQ(b.displayStatus, 64u);  // the first picture, held as the newest anchor
  EXPECT_EQ(h.core->stream.pictureStart, static_cast<i32>(p.iUnit.size()));
  EXPECT_EQ(h.core->stream.fifo[h.core->stream.pictureStart], 0);
  EXPECT_EQ(h.core->stream.fifo[h.core->stream.pictureStart + 2], 1);
  int shown = 0;
  for (int i = 0; i < 4; ++i) {
    const Host::Call c = h.Stream(nullptr, 0);
    ASSERT_EQ(c.result, 0);
    if (c.displayStatus == 8) {
      ++shown;
      EXPECT_TRUE(h.raster == IRaster());
    }
  }
  EXPECT_EQ(shown, 2);
}

TEST(StreamControl, FirstChunkWithoutAPictureEndAsksForMore) {
  const Pieces& p = TestPieces();
  Host h(p.shape);
  const Host::Call c = h.Stream(p.iUnit.data(), 100);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.bufferStatus, 2u);
  EXPECT_EQ(c.displayStatus, 64u);
  EXPECT_EQ(c.fifoUsed, 0u);
  EXPECT_EQ(c.fifoSpace, 8388608u);
}

TEST(StreamControl, ChunkLargerThanTheFifoGrowsIt) {
  const Pieces& p = TestPieces();
  std::vector<u8> big(9 * 1024 * 1024, 0xFF);
  std::copy(p.iUnit.begin(), p.iUnit.end(), big.begin());
  Host h(p.shape);
  const Host::Call c = h.Stream(big.data(), static_cast<u32>(big.size()));
  EXPECT_EQ(c.result, 0);
  EXPECT_GE(h.core->stream.fifoCapacity, static_cast<i32>(big.size()));
}

TEST(StreamControl, BrokenLinkBPicturesComeOutGreyInDisplayOrder) {
  const Pieces& p = TestPieces();
  ASSERT_FALSE(p.b.empty());
  const std::vector<u8> bytes = Join({BrokenLinkI(), p.b, p.b, p.iUnit});
  for (const std::size_t chunk : {std::size_t{5}, bytes.size()}) {
    SCOPED_TRACE(chunk);
    Host h(p.shape);
    i32 error = 0;
    const std::vector<Shown> shown = FeedChunks(h, bytes, chunk, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(shown.size(), 4u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(shown[i].displayStatus, 128u);
      EXPECT_TRUE(std::all_of(shown[i].raster.begin(), shown[i].raster.end(), [](u8 v) { return v == 128; }));
    }
    EXPECT_EQ(shown[2].displayStatus, 8u);
    EXPECT_TRUE(shown[2].raster == IRaster());
    EXPECT_TRUE(shown[3].raster == IRaster());
  }
}

TEST(StreamControl, WholePictureModeShowsOneAnchorLateAndFlushesTheLast) {
  const Pieces& p = TestPieces();
  Host h(p.shape);
  const std::vector<u8> i2 = BrokenLinkI();
  const std::vector<const std::vector<u8>*> pictures = {&i2, &p.b, &p.iUnit};
  std::vector<u32> display;
  for (const auto* pic : pictures) {
    const Host::Call c = h.Stream(pic->data(), static_cast<u32>(pic->size()), 1);
    ASSERT_EQ(c.result, 0);
    display.push_back(c.displayStatus);
    EXPECT_EQ(c.bufferStatus, 1u);  // not written in this mode
    EXPECT_EQ(c.fifoUsed, 0xEEu);
  }
  EXPECT_EQ(display, (std::vector<u32>{64, 8, 8}));
  EXPECT_TRUE(h.raster == IRaster());  // the I picture shown by the last call
  const Host::Call f = h.Stream(nullptr, 0, 1);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.displayStatus, 8u);
  EXPECT_TRUE(h.raster == IRaster());
  EXPECT_EQ(h.Stream(nullptr, 0, 1).result, MPEG2IBPCODEC_ERROR_IN_FLUSHING_LAST_FRAME);
  // A chunk without status 1 in this mode is refused.
  const Host::Call mixed = h.Stream(p.iUnit.data(), static_cast<u32>(p.iUnit.size()), 2);
  EXPECT_EQ(mixed.result, MPEG2IBPCODEC_ERROR_INVALID_STREAMING_MODE);
  EXPECT_EQ(h.impl->GetLastError(), MPEG2IBPCODEC_ERROR_INVALID_STREAMING_MODE);
  // Until FlushBuffers, which lets the next call choose again.
  EXPECT_EQ(h.impl->FlushBuffers(), 0);
  EXPECT_EQ(h.Stream(p.iUnit.data(), 100, 2).result, 0);
}

TEST(StreamControl, RefusedFirstPictureIsUsedUpAndTheStreamGoesOn) {
  const Pieces& p = TestPieces();
  ASSERT_FALSE(p.p.empty());
  // Whole pictures: each non-I picture fails, the I picture then decodes.
  {
    Host h(p.shape);
    EXPECT_EQ(h.Stream(p.p.data(), static_cast<u32>(p.p.size()), 1).result,
              MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM);
    EXPECT_EQ(h.Stream(p.b.data(), static_cast<u32>(p.b.size()), 1).result,
              MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM);
    const Host::Call c = h.Stream(p.iUnit.data(), static_cast<u32>(p.iUnit.size()), 1);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.displayStatus, 64u);
  }
  // Chunks: the refused picture does not stall the FIFO.
  {
    Host h(p.shape);
    const std::vector<u8> bytes = Join({p.p, p.iUnit, p.iUnit});
    std::size_t pos = 0;
    int errors = 0, shown = 0;
    for (int calls = 0; calls < 40; ++calls) {
      const bool more = pos < bytes.size();
      const u32 size = more ? static_cast<u32>(std::min<std::size_t>(3000, bytes.size() - pos)) : 0;
      const Host::Call c = h.Stream(more ? bytes.data() + pos : nullptr, size);
      if (more && (c.bufferStatus == 1 || c.bufferStatus == 2 || c.bufferStatus == 0)) pos += size;
      if (c.result == MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM)
        ++errors;
      else
        ASSERT_EQ(c.result, 0);
      if (c.displayStatus == 8) ++shown;
      if (!more && c.result == 0 && c.displayStatus == 64 && c.bufferStatus == 2) break;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(shown, 2);
  }
}

TEST(StreamControl, FlushMidStreamAndRestart) {
  const Pieces& p = TestPieces();
  const std::vector<u8> bytes = Join({p.iUnit, p.iUnit, p.iUnit});
  Host h(p.shape);
  i32 error = 0;
  // Part of the stream, then a flush that drops what is held.
  Host::Call c = h.Stream(bytes.data(), static_cast<u32>(p.iUnit.size() + 500));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(h.impl->FlushBuffers(), 0);
  EXPECT_EQ(h.core->stream.fifo, nullptr);
  EXPECT_EQ(h.core->stream.storeBytes, 0u);
  const std::vector<Shown> shown = FeedChunks(h, bytes, 1000, &error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(shown.size(), 3u);
  for (const Shown& s : shown) EXPECT_TRUE(s.raster == IRaster());
}

TEST(StreamControl, FailedAllocationsAnswerMinusSevenAndTheNextCallTriesAgain) {
  const Pieces& p = TestPieces();
  Host h(p.shape);
  mpeg2ibp::FailAllocationsAfter(0);
  const Host::Call c = h.Stream(p.iUnit.data(), static_cast<u32>(p.iUnit.size()));
  mpeg2ibp::FailAllocationsAfter(-1);
  EXPECT_EQ(c.result, MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION);
  EXPECT_EQ(h.core->stream.fifo, nullptr);

  // Stores: the first picture's allocation fails, the FIFO stays usable.
  const std::vector<u8> bytes = Join({p.iUnit, p.iUnit});
  Host::Call first = h.Stream(bytes.data(), 16);
  ASSERT_EQ(first.result, 0);
  mpeg2ibp::FailAllocationsAfter(0);
  const Host::Call d = h.Stream(bytes.data() + 16, static_cast<u32>(bytes.size() - 16));
  mpeg2ibp::FailAllocationsAfter(-1);
  EXPECT_EQ(d.result, MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION);
  EXPECT_EQ(h.core->stream.storeBytes, 0u);
}

TEST(StreamControl, PictureOfAnotherSizeIsRefusedAndNothingIsWrittenWithItsSizes) {
  const Pieces& p = TestPieces();
  const std::vector<u8> other = decodetest::ReadFile(testsupport::TestDataPath("420_720x576_tff.m2v"));
  const std::vector<CodedPicture> pics = decodetest::SplitPictures(other);
  ASSERT_FALSE(pics.empty());
  const std::vector<u8> big(other.begin(), other.begin() + static_cast<long>(pics[0].offset + pics[0].size));
  // Every picture of the stream's size comes out, the one held when the
  // other size came included: shown by the next picture, or by the flush
  // when the stream ends there (a new sequence the host will decode with
  // another set-up).
  struct Case {
    std::vector<u8> bytes;
    int pictures;
  };
  for (const Case& k : {Case{Join({p.iUnit, p.iUnit, big, p.iUnit}), 3}, Case{Join({p.iUnit, p.iUnit, big}), 2}}) {
    SCOPED_TRACE(k.pictures);
    Host h(p.shape);
    std::size_t pos = 0;
    int refused = 0, shown = 0;
    bool ended = false;
    for (int calls = 0; calls < 60 && !ended; ++calls) {
      const bool more = pos < k.bytes.size();
      const u32 size = more ? static_cast<u32>(std::min<std::size_t>(4096, k.bytes.size() - pos)) : 0;
      const Host::Call c = h.Stream(more ? k.bytes.data() + pos : nullptr, size);
      if (more && c.bufferStatus != 4) pos += size;
      if (c.result == MPEG2IBPCODEC_ERROR_IN_BITSTREAM) {
        ++refused;
        continue;
      }
      ASSERT_EQ(c.result, 0);
      if (c.displayStatus == 8) {
        ++shown;
        EXPECT_TRUE(h.raster == IRaster());
      }
      ended = !more && c.displayStatus == 64 && c.bufferStatus == 2;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(shown, k.pictures);
  }
}

// The I unit with repeat_first_field set, top_field_first as given.
std::vector<u8> RepeatingI(bool topFieldFirst) {
  std::vector<u8> u = TestPieces().iUnit;
  for (std::size_t i = 0; i + 8 < u.size(); ++i)
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && u[i + 3] == 0xB5 && (u[i + 4] >> 4) == 8) {
      u[i + 7] = static_cast<u8>((u[i + 7] & 0x7F) | (topFieldFirst ? 0x80 : 0) | 0x02);
      break;
    }
  return u;
}

TEST(StreamControl, RepeatedFramesOfTheLastAnchorAreShownAfterTheFlush) {
  // Progressive sequence: repeat_first_field with top_field_first repeats
  // the frame twice, without it once; each repeat is a call that shows the
  // held output again, for the anchor shown mid-stream as for the one the
  // flush shows.
  for (const bool tff : {true, false}) {
    SCOPED_TRACE(tff);
    const std::vector<u8> unit = RepeatingI(tff);
    const std::vector<u8> bytes = Join({unit, unit});
    Host h(TestPieces().shape);
    std::vector<u32> display;
    Host::Call c = h.Stream(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(c.result, 0);
    display.push_back(c.displayStatus);
    for (int i = 0; i < 8; ++i) {
      c = h.Stream(nullptr, 0);
      ASSERT_EQ(c.result, 0);
      display.push_back(c.displayStatus);
      if (c.displayStatus == 64 && c.bufferStatus == 2) break;
    }
    const std::vector<u32> want =
        tff ? std::vector<u32>{64, 8, 8, 8, 8, 8, 8, 64} : std::vector<u32>{64, 8, 8, 8, 8, 64};
    EXPECT_EQ(display, want);
  }
  // Whole pictures show no repeats: the count they leave does not grow, so
  // later pictures are not shown from the repeat store.
  const std::vector<u8> unit = RepeatingI(true);
  Host h(TestPieces().shape);
  EXPECT_EQ(h.Stream(unit.data(), static_cast<u32>(unit.size()), 1).displayStatus, 64u);
  EXPECT_EQ(h.Stream(unit.data(), static_cast<u32>(unit.size()), 1).displayStatus, 8u);
  EXPECT_EQ(h.Stream(unit.data(), static_cast<u32>(unit.size()), 1).displayStatus, 8u);
  EXPECT_EQ(h.core->stream.repeatFieldCount, 0u);
  EXPECT_EQ(h.Stream(nullptr, 0, 1).displayStatus, 8u);
  EXPECT_EQ(h.Stream(nullptr, 0, 1).result, MPEG2IBPCODEC_ERROR_IN_FLUSHING_LAST_FRAME);
}

// Pictures of an interlaced sequence with the given display flags set in
// their coding extension: progressive_frame 1, repeat_first_field and
// top_field_first as given.
std::vector<u8> WithRepeat(std::vector<u8> u, bool topFieldFirst, bool repeat) {
  for (std::size_t i = 0; i + 8 < u.size(); ++i)
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && u[i + 3] == 0xB5 && (u[i + 4] >> 4) == 8) {
      u[i + 7] = static_cast<u8>((u[i + 7] & 0x7D) | (topFieldFirst ? 0x80 : 0) | (repeat ? 0x02 : 0));
      u[i + 8] |= 0x80;  // progressive_frame
      break;
    }
  return u;
}

// Interlaced repeat_first_field in chunks: the first output, a bottom-first
// frame that repeats its first field, answers 32 and leaves one field
// counted; each B picture that repeats a field adds one, two make a call
// that shows the held output again, and that output is the B picture (its
// store swapped into the repeat store); one field left over is used up by
// an empty call after the flush (16).
TEST(StreamControl, InterlacedRepeatedFieldsInChunks) {
  const std::vector<u8> bytes = decodetest::ReadFile(testsupport::TestDataPath("420_720x576_tff.m2v"));
  const std::vector<CodedPicture> pics = decodetest::SplitPictures(bytes);
  ASSERT_GE(pics.size(), 4u);
  ASSERT_EQ(pics[0].codingType, 1u);
  ASSERT_EQ(pics[1].codingType, 2u);
  ASSERT_EQ(pics[2].codingType, 3u);
  ASSERT_EQ(pics[3].codingType, 3u);
  auto unit = [&](std::size_t k) {
    return std::vector<u8>(bytes.begin() + static_cast<long>(pics[k].offset),
                           bytes.begin() + static_cast<long>(pics[k].offset + pics[k].size));
  };
  StreamShape shape;
  shape.width = 720;
  shape.height = 576;
  shape.interlaced = true;
  struct Run {
    std::vector<u32> display;
    std::vector<std::vector<u8>> written;  // rasters of the calls that wrote a picture
  };
  auto run = [&](bool repeats) {
    // The I picture, then the rest: the first output comes from a call
    // without data (found in bytes already held, and not after a scan of
    // FIFO bytes that found no end, it is not marked).
    const std::vector<std::vector<u8>> chunks = {
        WithRepeat(unit(0), false, repeats), Join({WithRepeat(unit(1), true, false), WithRepeat(unit(2), true, repeats),
                                                   WithRepeat(unit(3), false, repeats)})};
    Run out;
    Host h(shape);
    EXPECT_EQ(h.setup, 0);
    std::vector<u8> previous = h.raster;
    std::size_t next = 0;
    for (int calls = 0; calls < 40; ++calls) {
      const bool more = next < chunks.size();
      const Host::Call c =
          more ? h.Stream(chunks[next].data(), static_cast<u32>(chunks[next].size())) : h.Stream(nullptr, 0);
      EXPECT_EQ(c.result, 0);
      if (c.result != 0) break;
      if (more && c.bufferStatus != 4) ++next;
      out.display.push_back(c.displayStatus);
      if (h.raster != previous) out.written.push_back(h.raster);
      previous = h.raster;
      if (!more && c.displayStatus == 64 && c.bufferStatus == 2) break;
    }
    return out;
  };
  const Run plain = run(false), repeated = run(true);
  EXPECT_EQ(plain.display, (std::vector<u32>{64, 64, 8, 8, 8, 8, 64}));
  // I (32, one field counted), B (two: the next call shows it again), the
  // other B (one), the flushed P, the field left over.
  EXPECT_EQ(repeated.display, (std::vector<u32>{64, 64, 32, 8, 8, 8, 8, 16, 64}));
  // The same pictures in the same order: repeats write nothing new.
  ASSERT_EQ(plain.written.size(), 4u);
  EXPECT_TRUE(repeated.written == plain.written);
}

// Field pictures in stream mode, I and P fields of a top-first stream: in
// whole pictures one call may bring a field (a first field shows nothing
// and answers 0) or both fields; in chunks each ending right after a field,
// the call that completes a first field goes on to the FIFO's next field
// and, finding its end not there yet, asks for more. Every way shows the
// same frames, the last one by the flush.
TEST(StreamControl, FieldPairsInEveryCallPattern) {
  const testsupport::TestStream* found = nullptr;
  const std::vector<testsupport::TestStream> all = testsupport::TestStreams();
  for (const testsupport::TestStream& t : all)
    if (t.file == "fields_576_dualprime.m2v") found = &t;
  ASSERT_NE(found, nullptr);
  const std::vector<u8> bytes = decodetest::ReadFile(found->path);
  const std::vector<CodedPicture> fields = decodetest::SplitPictures(bytes);
  ASSERT_EQ(fields.size(), 16u);
  auto unit = [&](std::size_t first, std::size_t count) {
    return std::vector<u8>(
        bytes.begin() + static_cast<long>(fields[first].offset),
        bytes.begin() + static_cast<long>(fields[first + count - 1].offset + fields[first + count - 1].size));
  };
  const StreamShape shape = decodetest::ShapeOf(*found);
  struct Pattern {
    const char* name;
    bool whole;
    std::size_t fieldsPerCall;
    std::vector<u32> display;  // per call, then the flush calls
  };
  const std::vector<Pattern> patterns = {
      {"one field per whole-picture call", true, 1, {0, 64, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 8}},
      {"a field pair per whole-picture call", true, 2, {64, 8, 8, 8, 8, 8, 8, 8, 8}},
      // The end of a field is found by the next one's start code: each call
      // completes the field before its own.
      {"one field per chunk", false, 1, {64, 64, 64, 64, 8, 64, 8, 64, 8, 64, 8, 64, 8, 64, 8, 64, 8, 8}},
  };
  std::vector<std::vector<u8>> reference;
  for (const Pattern& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    Host h(shape);
    ASSERT_EQ(h.setup, 0);
    std::vector<u32> display;
    std::vector<std::vector<u8>> shown;
    auto record = [&](const Host::Call& c) {
      display.push_back(c.displayStatus);
      if (c.displayStatus == 8) shown.push_back(h.raster);
    };
    for (std::size_t f = 0; f < fields.size(); f += pattern.fieldsPerCall) {
      const std::vector<u8> u = unit(f, pattern.fieldsPerCall);
      const Host::Call c = h.Stream(u.data(), static_cast<u32>(u.size()), pattern.whole ? 1 : 0);
      ASSERT_EQ(c.result, 0) << "field " << f;
      if (!pattern.whole) {
        EXPECT_EQ(c.bufferStatus, c.displayStatus == 64 ? 2u : 1u) << "field " << f;
      }
      record(c);
    }
    for (int calls = 0; calls < 4; ++calls) {
      const Host::Call c = h.Stream(nullptr, 0, pattern.whole ? 1 : 0);
      ASSERT_EQ(c.result, 0);
      if (c.displayStatus == 64 && c.bufferStatus == 2) break;
      record(c);
      if (pattern.whole) break;
    }
    EXPECT_EQ(display, pattern.display);
    ASSERT_EQ(shown.size(), 8u);
    if (reference.empty())
      reference = shown;
    else
      for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == reference[i]) << "frame " << i;
  }
}

TEST(StreamControl, FailedDecodePhaseIsReturnedAndAgainByFlushBuffers) {
  const Pieces& p = TestPieces();
  VeskMPEG2IBPCodec::StartLibrary();
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  const CompInfo_t row = decodetest::RowFor(p.shape);
  const UDFInfo_t out = decodetest::OutputFor(p.shape);
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  impl->SetRowBytesForDecode(p.shape.width * 2);
  // No thread count set: every phase fails.
  std::vector<u8> raster(std::size_t(p.shape.width) * 2 * p.shape.height);
  u32 bs = 1, ds = 0;
  const i32 r = impl->DecodeStream(p.iUnit.data(), raster.data(), static_cast<u32>(p.iUnit.size()), 0, &bs, &ds, 0,
                                   nullptr, nullptr);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(impl->GetLastError(), -1);
  // The decode phase's failure is still pending: the flush answers it.
  EXPECT_EQ(impl->FlushBuffers(), -1);
  EXPECT_EQ(impl->GetLastError(), -1);
}

// An anchor whose slices fail: the call answers the decode's failure, and
// the anchor before it, whole, is still written and shown.
TEST(StreamControl, FailedAnchorDecodeStillShowsThePreviousAnchor) {
  const Pieces& p = TestPieces();
  std::vector<u8> broken = p.iUnit;
  std::size_t slice = 0;
  for (std::size_t i = 0; i + 3 < broken.size() && slice == 0; ++i)
    if (broken[i] == 0 && broken[i + 1] == 0 && broken[i + 2] == 1 && broken[i + 3] == 1) slice = i;
  ASSERT_NE(slice, 0u);
  for (std::size_t i = slice + 6; i < slice + 70 && i < broken.size(); ++i) broken[i] = 0xFF;
  const std::vector<u8> bytes = Join({p.iUnit, broken, p.iUnit});
  for (const u32 threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    Host h(p.shape);
    ASSERT_EQ(h.setup, 0);
    ASSERT_EQ(h.impl->SetNumberOfThreads(threads), 0);
    ASSERT_EQ(h.Stream(bytes.data(), static_cast<u32>(bytes.size())).result, 0);
    const Host::Call c = h.Stream(nullptr, 0);
    EXPECT_LT(c.result, 0);
    EXPECT_EQ(c.displayStatus, 8u);
    EXPECT_TRUE(h.raster == IRaster());
  }
}

TEST(StreamControl, NullStatusWordsOrRasterAreRefused) {
  const Pieces& p = TestPieces();
  Host h(p.shape);
  u32 bs = 0, ds = 0;
  EXPECT_EQ(h.impl->DecodeStream(p.iUnit.data(), h.raster.data(), 100, 0, nullptr, &ds, 0, nullptr, nullptr),
            MPEG2IBPCODEC_ERROR_NULL_BUFFER);
  EXPECT_EQ(h.impl->DecodeStream(p.iUnit.data(), nullptr, 100, 0, &bs, &ds, 0, nullptr, nullptr),
            MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER);
}

TEST(StreamControl, DataWithoutPictureEndsNeverGrowsTheFifoWithoutBound) {
  const Pieces& p = TestPieces();
  Host h(p.shape);
  // Slices and no end: one big gathered "picture".
  std::vector<u8> chunk(4 * 1024 * 1024, 0x55);
  chunk[0] = 0;
  chunk[1] = 0;
  chunk[2] = 1;
  chunk[3] = 1;
  bool refused = false;
  for (int i = 0; i < 40; ++i) {
    const Host::Call c = h.Stream(chunk.data(), static_cast<u32>(chunk.size()));
    if (c.result == MPEG2IBPCODEC_ERROR_IN_BITSTREAM)
      refused = true;
    else
      ASSERT_EQ(c.result, 0);
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(h.core->stream.fifoCapacity, kStreamMaxGatherBytes * 2);
}

}  // namespace
