// Stream decode of the committed streams: chunks of several sizes and whole
// pictures per call give the pictures of frame-mode decoding, byte for
// byte, in display order, as many as ffmpeg decodes and close to its
// pictures; a flush mid-stream and a restart decode the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/Source/MPEG2IBP/decode_harness.h"

namespace {

using decodetest::StreamShape;

struct Shown {
  std::vector<u8> raster;
  u32 displayStatus = 0;
};

struct StreamRunResult {
  i32 setupResult = 0;
  i32 error = 0;  // first failing call's result
  std::vector<Shown> shown;
  std::size_t calls = 0;
};

struct Host {
  std::unique_ptr<VeskMPEG2IBPCodec> impl;
  u32 rasterBytes = 0;
  i32 setup = 0;
  Host(const StreamShape& shape, u32 threads) {
    VeskMPEG2IBPCodec::StartLibrary();
    impl.reset(static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
    const CompInfo_t row = decodetest::RowFor(shape);
    const UDFInfo_t out = decodetest::OutputFor(shape);
    setup = impl->Setup(&out, &row, 2);
    if (setup == 0 && impl->SetNumberOfThreads(threads) != 0) setup = -35;
    impl->SetInterFieldGapForDecode(0);
    impl->SetRowBytesForDecode(shape.width * 2);
    rasterBytes = shape.width * 2 * shape.height;
  }
};

// Chunk mode: the stream in chunks of `chunk` bytes from `from`, then calls
// without data until nothing is left. Stops after `stopAfter` shown pictures
// when given.
void FeedChunks(Host& host, const std::vector<u8>& bytes, std::size_t chunk, StreamRunResult& rr,
                std::size_t stopAfter = SIZE_MAX) {
  std::vector<u8> raster(host.rasterBytes, 0);
  std::size_t pos = 0;
  const std::size_t limit = bytes.size() * 2 + 1000;
  for (; rr.calls < limit; ++rr.calls) {
    const bool more = pos < bytes.size();
    const u32 size = more ? static_cast<u32>(std::min(chunk, bytes.size() - pos)) : 0;
    u32 bs = 0, ds = 0, used = 0, space = 0;
    const i32 r = host.impl->DecodeStream(more ? bytes.data() + pos : nullptr, raster.data(), size, 0, &bs, &ds, 0,
                                          &used, &space);
    if (r != 0) {
      rr.error = r;
      return;
    }
    if (more && bs != 4) pos += size;
    if (ds == 8 || ds == 128) rr.shown.push_back({raster, ds});
    if (rr.shown.size() >= stopAfter) return;
    if (!more && ds == 64 && bs == 2) return;
  }
  rr.error = 1;  // never ended
}

StreamRunResult RunChunks(const std::vector<u8>& bytes, const StreamShape& shape, std::size_t chunk) {
  StreamRunResult rr;
  Host host(shape, 3);
  rr.setupResult = host.setup;
  if (host.setup == 0) FeedChunks(host, bytes, chunk, rr);
  return rr;
}

StreamRunResult RunWholePictures(const std::vector<u8>& bytes, const StreamShape& shape) {
  StreamRunResult rr;
  Host host(shape, 2);
  rr.setupResult = host.setup;
  if (host.setup != 0) return rr;
  StreamInfo_t info{};
  host.impl->ParseSequenceHeader(bytes.data(), &info, static_cast<u32>(bytes.size()));
  std::vector<u8> raster(host.rasterBytes, 0);
  for (const decodetest::CodedPicture& p : decodetest::SplitPictures(bytes)) {
    u32 bs = 1, ds = 0;
    const i32 r = host.impl->DecodeStream(bytes.data() + p.offset, raster.data(), static_cast<u32>(p.size), 0, &bs, &ds,
                                          0, nullptr, nullptr);
    ++rr.calls;
    if (r != 0) {
      rr.error = r;
      return rr;
    }
    if (ds == 8) rr.shown.push_back({raster, ds});
  }
  for (int i = 0; i < 4; ++i) {
    u32 bs = 1, ds = 0;
    const i32 r = host.impl->DecodeStream(nullptr, raster.data(), 0, 0, &bs, &ds, 0, nullptr, nullptr);
    ++rr.calls;
    if (r == MPEG2IBPCODEC_ERROR_IN_FLUSHING_LAST_FRAME) return rr;
    if (r != 0) {
      rr.error = r;
      return rr;
    }
    if (ds == 8) rr.shown.push_back({raster, ds});
  }
  rr.error = 1;  // the flush never ran dry
  return rr;
}

// Luma of a YUYV raster.
testsupport::Plane RasterLuma(const std::vector<u8>& raster, const StreamShape& s) {
  testsupport::Plane p;
  p.width = static_cast<int>(s.width);
  p.height = static_cast<int>(s.height);
  p.samples.resize(std::size_t(s.width) * s.height);
  for (std::size_t i = 0; i < p.samples.size(); ++i) p.samples[i] = raster[2 * i];
  return p;
}

struct Reference {
  decodetest::RunResult frameMode;
  testsupport::DecodedStream ffmpeg;
};

// Chunk mode shows a pulldown stream's repeated fields: every two repeated
// fields are one call that shows the previous raster again. The decoded
// pictures, in order, with each repeat right after the picture it repeats.
StreamRunResult WithoutRepeats(const StreamRunResult& rr, const Reference& ref, std::size_t repeats,
                               const std::string& what) {
  StreamRunResult out = rr;
  out.shown.clear();
  std::size_t seen = 0;
  for (std::size_t k = 0; k < rr.shown.size(); ++k) {
    const std::size_t n = out.shown.size();
    if (n < ref.frameMode.display.size() && rr.shown[k].raster == ref.frameMode.display[n].raster) {
      out.shown.push_back(rr.shown[k]);
    } else {
      ++seen;
      EXPECT_TRUE(k > 0 && rr.shown[k].raster == rr.shown[k - 1].raster) << what << " raster " << k;
    }
  }
  EXPECT_EQ(seen, repeats) << what;
  return out;
}

double ExpectSameAsFrameMode(const StreamRunResult& run, const Reference& ref, const StreamShape& shape,
                             const std::string& what, std::size_t repeats = 0) {
  double minPsnr = 1e9;
  EXPECT_EQ(run.setupResult, 0) << what;
  EXPECT_EQ(run.error, 0) << what;
  EXPECT_EQ(run.shown.size(), ref.ffmpeg.frames.size() + repeats) << what;
  const StreamRunResult rr = repeats != 0 ? WithoutRepeats(run, ref, repeats, what) : run;
  EXPECT_EQ(rr.shown.size(), ref.ffmpeg.frames.size()) << what;
  EXPECT_EQ(rr.shown.size(), ref.frameMode.display.size()) << what;
  if (rr.shown.size() != ref.ffmpeg.frames.size() || rr.shown.size() != ref.frameMode.display.size()) return 0;
  for (std::size_t n = 0; n < rr.shown.size(); ++n) {
    EXPECT_EQ(rr.shown[n].raster, ref.frameMode.display[n].raster) << what << " picture " << n;
    const testsupport::PlaneDiff d =
        testsupport::ComparePlanes(RasterLuma(rr.shown[n].raster, shape), ref.ffmpeg.frames[n].y);
    EXPECT_GT(d.psnr, 50.0) << what << " picture " << n << " max " << d.maxAbsDiff;
    if (d.psnr < minPsnr) minPsnr = d.psnr;
  }
  return minPsnr;
}

class StreamModeStreams : public ::testing::Test {};

TEST_F(StreamModeStreams, EveryStreamInChunksAndWholePicturesMatchesFrameModeAndFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  const std::vector<testsupport::TestStream> streams = testsupport::TestStreams();
  ASSERT_FALSE(streams.empty());
  int checked = 0, skipped = 0;
  for (const testsupport::TestStream& t : streams) {
    if (t.mpegVersion != 2) continue;
    SCOPED_TRACE(t.file);
    const std::vector<u8> bytes = decodetest::ReadFile(t.path);
    ASSERT_FALSE(bytes.empty());
    const StreamShape shape = decodetest::ShapeOf(t);
    Reference ref;
    ref.ffmpeg = testsupport::DecodeWithFfmpeg(t.path);
    ASSERT_TRUE(ref.ffmpeg.ok) << ref.ffmpeg.error;
    ref.frameMode = decodetest::RunFrameMode(bytes, shape, {});
    ASSERT_EQ(ref.frameMode.setupResult, 0);
    // Stream mode is held to frame mode's pictures; a stream frame mode
    // cannot decode yet says nothing about stream mode.
    if (std::any_of(ref.frameMode.results.begin(), ref.frameMode.results.end(), [](i32 r) { return r != 0; })) {
      ++skipped;
      continue;
    }
    ++checked;

    // Single bytes put every start code across chunk borders.
    const std::vector<std::size_t> chunks = {1, 7, 4096, 1 << 20};
    double worst = 1e9;
    // 3:2 flags: two repeated fields for every four frames.
    const std::size_t repeats = t.pulldown ? ref.ffmpeg.frames.size() / 4 : 0;
    for (const std::size_t c : chunks)
      worst = std::min(worst, ExpectSameAsFrameMode(RunChunks(bytes, shape, c), ref, shape,
                                                    "chunks of " + std::to_string(c), repeats));
    worst = std::min(worst, ExpectSameAsFrameMode(RunWholePictures(bytes, shape), ref, shape, "whole pictures"));
    std::printf("stream mode %-34s %2zu pictures, luma min PSNR %.2f dB\n", t.file.c_str(), ref.ffmpeg.frames.size(),
                worst);
  }
  if (checked == 0) GTEST_SKIP() << skipped << " streams not decodable in frame mode yet";
}

// MPEG-1 pictures take the whole-picture road on the calling thread: both
// sub-modes give the same pictures on each road, and both roads give
// pictures close to ffmpeg's (the plain inverse DCTs round otherwise).
TEST(StreamModeMpeg1, BothSubModesAndBothRoadsMatchFfmpeg) {
  SKIP_IF_NO_FFMPEG();
  int streams = 0;
  for (const testsupport::TestStream& t : testsupport::TestStreams()) {
    if (t.mpegVersion != 1) continue;
    ++streams;
    SCOPED_TRACE(t.file);
    const std::vector<u8> bytes = decodetest::ReadFile(t.path);
    const StreamShape shape = decodetest::ShapeOf(t);
    const testsupport::DecodedStream ff = testsupport::DecodeWithFfmpeg(t.path);
    ASSERT_TRUE(ff.ok) << ff.error;
    std::vector<StreamRunResult> runs;
    for (const u32 simd : {1u, 0u}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        const testsupport::PlainRoad road(simd == 0);
        Host host(shape, 2);
        ASSERT_EQ(host.setup, 0);
        ASSERT_EQ(host.impl->core->singleThreadDecoders[0]->simdFlag, simd);
        // As the host's preset does: an MPEG-1 stream's sizes come from here.
        StreamInfo_t info{};
        ASSERT_EQ(host.impl->ParseSequenceHeader(bytes.data(), &info, static_cast<u32>(bytes.size())), 0);
        StreamRunResult rr;
        FeedChunks(host, bytes, chunk, rr);
        runs.push_back(rr);
      }
    }
    runs.push_back(RunWholePictures(bytes, shape));
    double worst = 1e9;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(runs[k].error, 0);
      ASSERT_EQ(runs[k].shown.size(), ff.frames.size());
      // runs[4] is the first on the plain road; the whole-picture run is SSE2.
      const std::size_t same = k >= 4 && k < 8 ? 4 : 0;
      for (std::size_t n = 0; n < ff.frames.size(); ++n) {
        EXPECT_EQ(runs[k].shown[n].raster, runs[same].shown[n].raster) << n;
        const testsupport::PlaneDiff d =
            testsupport::ComparePlanes(RasterLuma(runs[k].shown[n].raster, shape), ff.frames[n].y);
        EXPECT_GT(d.psnr, 50.0) << n << " max " << d.maxAbsDiff;
        worst = std::min(worst, d.psnr);
      }
    }
    std::printf("stream mode %-34s %2zu pictures, luma min PSNR %.2f dB\n", t.file.c_str(), ff.frames.size(), worst);
  }
  EXPECT_GT(streams, 0);
}

// Chunk mode with the chunk sizes of `sizes` in turn, the last one repeated,
// then calls without data until nothing is left. A chunk answered with 4 is
// offered again; pictures refused for want of an I picture are counted.
struct ScheduledRun {
  StreamRunResult rr;
  int notTaken = 0;
  int spaceShort = 0;  // answers 4 whose fifoSpace did not leave room for the chunk
  int refusedPictures = 0;
};

ScheduledRun FeedSchedule(Host& host, const std::vector<u8>& bytes, const std::vector<std::size_t>& sizes) {
  ScheduledRun run;
  StreamRunResult& rr = run.rr;
  std::vector<u8> raster(host.rasterBytes, 0);
  std::size_t pos = 0, next = 0;
  for (; rr.calls < 1000; ++rr.calls) {
    const bool more = pos < bytes.size();
    const u32 size = more ? static_cast<u32>(std::min(sizes[next], bytes.size() - pos)) : 0;
    u32 bs = 0, ds = 0, used = 0, space = 0;
    const i32 r = host.impl->DecodeStream(more ? bytes.data() + pos : nullptr, raster.data(), size, 0, &bs, &ds, 0,
                                          &used, &space);
    if (r == MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM) {
      ++run.refusedPictures;
    } else if (r != 0) {
      rr.error = r;
      return run;
    }
    if (more && bs == 4) {
      ++run.notTaken;
      if (space < size) ++run.spaceShort;
    } else if (more) {
      pos += size;
      if (next + 1 < sizes.size()) ++next;
    }
    if (ds == 8 || ds == 128) rr.shown.push_back({raster, ds});
    if (!more && ds == 64 && bs == 2) return run;
  }
  rr.error = 1;  // never ended
  return run;
}

// A picture found in bytes the FIFO already holds is decoded, but the chunk
// of the same call does not fit beside what is left: the call answers 4 and
// the chunk, offered again, is taken whole. Zero stuffing before a start
// code makes a stream that long out of the baseline stream; a P picture
// ahead of it makes the refused chunk come with the stream's first picture.
// A chunk lost or taken twice changes the pictures or their count.
TEST(StreamModeFullFifo, ChunkWithoutRoomIsRefusedAndTakenWhenOfferedAgain) {
  SKIP_IF_NO_FFMPEG();
  const std::string path = testsupport::TestDataPath("420_352x288_p.m2v");
  const std::vector<u8> bytes = decodetest::ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  StreamShape shape;
  shape.width = 352;
  shape.height = 288;
  Reference ref;
  ref.ffmpeg = testsupport::DecodeWithFfmpeg(path);
  ASSERT_TRUE(ref.ffmpeg.ok) << ref.ffmpeg.error;
  ref.frameMode = decodetest::RunFrameMode(bytes, shape, {});
  ASSERT_EQ(ref.frameMode.display.size(), 8u);
  const std::vector<decodetest::CodedPicture> pics = decodetest::SplitPictures(bytes);
  ASSERT_EQ(pics.size(), 8u);  // I0 P1 B2 B3 I4 B5 B6 P7
  ASSERT_EQ(pics[1].codingType, 2u);

  const std::vector<u8> leadingP(bytes.begin() + static_cast<long>(pics[1].offset),
                                 bytes.begin() + static_cast<long>(pics[1].offset + pics[1].size));

  // The first chunk ends before picture `cut`: its scan decodes the first
  // picture and leaves the rest unscanned, so the calls after it decode one
  // held picture each. Picture `cut` carries a FIFO's worth of zeros before
  // the next picture's headers, and the second chunk, a FIFO's size from it,
  // cannot sit beside what is held until the held pictures are used up.
  struct Case {
    const char* name;
    bool withLeadingP;
    std::size_t cut;
    int notTaken;  // calls answering 4 until the chunk is taken
  };
  for (const Case& c : {Case{"first output", false, 3, 1}, Case{"first picture, first output", true, 3, 2},
                        Case{"first output, a later one", false, 4, 2}}) {
    SCOPED_TRACE(c.name);
    std::vector<u8> stream;
    if (c.withLeadingP) stream = leadingP;
    const std::size_t first = stream.size() + pics[c.cut].offset;
    const std::size_t stuffAt = pics[c.cut + 1].offset;
    stream.insert(stream.end(), bytes.begin(), bytes.begin() + static_cast<long>(stuffAt));
    stream.resize(stream.size() + kStreamFifoBytes, 0);
    stream.insert(stream.end(), bytes.begin() + static_cast<long>(stuffAt), bytes.end());
    Host host(shape, 2);
    ASSERT_EQ(host.setup, 0);
    const ScheduledRun run = FeedSchedule(host, stream, {first, std::size_t(kStreamFifoBytes), std::size_t{1} << 20});
    EXPECT_EQ(run.notTaken, c.notTaken);
    EXPECT_EQ(run.spaceShort, run.notTaken);
    EXPECT_EQ(run.refusedPictures, c.withLeadingP ? 1 : 0);
    ExpectSameAsFrameMode(run.rr, ref, shape, c.name);
  }
}

TEST(StreamModeRestart, FlushMidStreamThenTheRestDecodesAsInFrameMode) {
  SKIP_IF_NO_FFMPEG();
  const std::string path = testsupport::TestDataPath("420_352x288_p.m2v");
  const std::vector<u8> bytes = decodetest::ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  StreamShape shape;
  shape.width = 352;
  shape.height = 288;
  const decodetest::RunResult frameMode = decodetest::RunFrameMode(bytes, shape, {});
  ASSERT_EQ(frameMode.display.size(), 8u);  // I0 B2 B3 P1 B5 B6 I4 P7

  // The second group of pictures, from its sequence header, with broken_link
  // set: its leading B pictures lost their forward anchor.
  std::size_t second = 0;
  int headers = 0;
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3 && ++headers == 2) {
      second = i;
      break;
    }
  ASSERT_GT(second, 0u);
  std::vector<u8> rest(bytes.begin() + static_cast<long>(second), bytes.end());
  for (std::size_t i = 0; i + 7 < rest.size(); ++i)
    if (rest[i] == 0 && rest[i + 1] == 0 && rest[i + 2] == 1 && rest[i + 3] == 0xB8) {
      rest[i + 7] |= 0x20;
      break;
    }

  Host host(shape, 2);
  ASSERT_EQ(host.setup, 0);
  StreamRunResult before;
  FeedChunks(host, bytes, 1000, before, 3);
  ASSERT_EQ(before.error, 0);
  ASSERT_EQ(before.shown.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(before.shown[n].raster, frameMode.display[n].raster) << n;
  EXPECT_EQ(host.impl->FlushBuffers(), 0);

  StreamRunResult after;
  FeedChunks(host, rest, 1000, after);
  ASSERT_EQ(after.error, 0);
  ASSERT_EQ(after.shown.size(), 4u);
  for (std::size_t n = 0; n < 2; ++n) {
    EXPECT_EQ(after.shown[n].displayStatus, 128u);
    EXPECT_TRUE(std::all_of(after.shown[n].raster.begin(), after.shown[n].raster.end(), [](u8 v) { return v == 128; }));
  }
  EXPECT_EQ(after.shown[2].raster, frameMode.display[6].raster);
  EXPECT_EQ(after.shown[3].raster, frameMode.display[7].raster);

  // And the whole stream once more after another flush.
  EXPECT_EQ(host.impl->FlushBuffers(), 0);
  StreamRunResult again;
  FeedChunks(host, bytes, 4096, again);
  ASSERT_EQ(again.error, 0);
  ASSERT_EQ(again.shown.size(), 8u);
  for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(again.shown[n].raster, frameMode.display[n].raster) << n;
}

}  // namespace
