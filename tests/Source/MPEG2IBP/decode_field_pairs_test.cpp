// A lost field picture makes the next picture arrive where the lost one's
// pair partner was: a B first field then a P field, or a P first field then
// a B field. The codec refuses a lone B field's pair as a failed frame in
// every mode; in stream mode a lone anchor field's frame is kept with its
// other field concealed, shown in its place with the pictures around it in
// their order. Everything else decodes as in the intact stream, alike at any
// thread count and on both roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/Source/MPEG2IBP/decode_harness.h"

namespace {

using namespace decodetest;

const StreamShape kShape{720, 480, true, false};

struct PairRun {
  std::vector<i32> failures;  // every failing call's result
  std::vector<std::vector<u8>> shown;
};

struct Codec {
  std::unique_ptr<VeskMPEG2IBPCodec> impl;
  explicit Codec(u32 threads, bool plainSlices) {
    VeskMPEG2IBPCodec::StartLibrary();
    impl.reset(static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
    const CompInfo_t row = RowFor(kShape);
    const UDFInfo_t out = OutputFor(kShape);
    EXPECT_EQ(impl->Setup(&out, &row, 2), 0);
    EXPECT_EQ(impl->SetNumberOfThreads(threads), 0);
    impl->SetInterFieldGapForDecode(0);
    impl->SetRowBytesForDecode(kShape.width * 2);
    if (plainSlices) UsePlainSliceRoad(impl->core);
  }
};

constexpr std::size_t kRasterBytes = std::size_t{720} * 2 * 480;

// Chunks of 4096 bytes, going on after a failed call as a host that keeps
// its timeline does, then calls without data until nothing is left.
PairRun Chunks(const std::vector<u8>& bytes, u32 threads, bool plainSlices) {
  PairRun run;
  Codec c(threads, plainSlices);
  std::vector<u8> raster(kRasterBytes);
  std::size_t pos = 0;
  for (int calls = 0; calls < 1000; ++calls) {
    const bool more = pos < bytes.size();
    const u32 size = more ? static_cast<u32>(std::min<std::size_t>(4096, bytes.size() - pos)) : 0;
    u32 bs = 0, ds = 0, used = 0, space = 0;
    const i32 r =
        c.impl->DecodeStream(more ? bytes.data() + pos : nullptr, raster.data(), size, 0, &bs, &ds, 0, &used, &space);
    if (more && bs != 4) pos += size;
    // A damaged picture is shown beside its failure.
    if (r != 0) run.failures.push_back(r);
    if (ds == 8) run.shown.push_back(raster);
    if (!more && r == 0 && ds == 64 && bs == 2) return run;
  }
  run.failures.push_back(1);  // never ended
  return run;
}

PairRun WholePictures(const std::vector<u8>& bytes, u32 threads, bool plainSlices) {
  PairRun run;
  Codec c(threads, plainSlices);
  std::vector<u8> raster(kRasterBytes);
  for (const CodedPicture& p : SplitPictures(bytes)) {
    u32 bs = 1, ds = 0;
    const i32 r = c.impl->DecodeStream(bytes.data() + p.offset, raster.data(), static_cast<u32>(p.size), 0, &bs, &ds, 0,
                                       nullptr, nullptr);
    if (r != 0) run.failures.push_back(r);
    if (ds == 8) run.shown.push_back(raster);
  }
  u32 bs = 1, ds = 0;
  if (c.impl->DecodeStream(nullptr, raster.data(), 0, 0, &bs, &ds, 0, nullptr, nullptr) == 0 && ds == 8)
    run.shown.push_back(raster);
  return run;
}

// Frame mode with host-held stores: a refused pair's second field starts
// the next frame, and a refused anchor is not made a reference.
PairRun Frames(const std::vector<u8>& bytes, u32 threads, bool plainSlices) {
  PairRun run;
  Codec c(threads, plainSlices);
  const u32 storeBytes = StoreSize(kShape);
  std::vector<u8> anchor[2] = {std::vector<u8>(storeBytes), std::vector<u8>(storeBytes)}, bStore(storeBytes);
  std::vector<u8> newestRaster;
  int newest = -1, older = -1;
  const std::vector<CodedPicture> pictures = SplitPictures(bytes);
  for (std::size_t i = 0; i < pictures.size();) {
    const CodedPicture& first = pictures[i];
    const CodedPicture* second = first.structure != 3 && i + 1 < pictures.size() ? &pictures[i + 1] : nullptr;
    std::vector<u8> raster(kRasterBytes);
    const bool b = first.codingType == 3;
    const int target = b ? -1 : newest < 0 ? 0 : 1 - newest;
    u8* fwd = b ? (older >= 0 ? anchor[older].data() : nullptr) : (newest >= 0 ? anchor[newest].data() : nullptr);
    u8* bwd = b && newest >= 0 ? anchor[newest].data() : nullptr;
    const i32 r = c.impl->Decode(bytes.data() + first.offset, second ? bytes.data() + second->offset : nullptr,
                                 raster.data(), fwd, bwd, b ? bStore.data() : anchor[target].data(),
                                 static_cast<u32>(first.size), second ? static_cast<u32>(second->size) : 0, 0, 3);
    const bool refusedPair = r == MPEG2IBPCODEC_ERROR_IN_BITSTREAM && second != nullptr;
    i += second != nullptr && !refusedPair ? 2 : 1;
    // A frame decoded with damage is whole (concealed), and shown.
    if (r != 0) run.failures.push_back(r);
    if (r != 0 && c.impl->ConcealedMacroblocks() == 0) continue;
    if (b) {
      run.shown.push_back(raster);
    } else {
      if (newest >= 0) run.shown.push_back(newestRaster);
      older = newest;
      newest = target;
      newestRaster = raster;
    }
  }
  if (newest >= 0) run.shown.push_back(newestRaster);
  return run;
}

using Mode = PairRun (*)(const std::vector<u8>&, u32, bool);

// The bundled stream without one of its pictures.
std::vector<u8> Without(const std::vector<u8>& bytes, std::size_t picture) {
  const CodedPicture p = SplitPictures(bytes).at(picture);
  std::vector<u8> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(p.offset));
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.offset + p.size), bytes.end());
  return out;
}

TEST(MismatchedFieldPairs, AreRefusedAndTheRestDecodesAsInTheIntactStream) {
  const std::vector<u8> intact = ReadFile(testsupport::TestDataPath("fields_480_bff_ibp.m2v"));
  const std::vector<CodedPicture> pictures = SplitPictures(intact);
  ASSERT_EQ(pictures.size(), 20u);
  // Pictures 9 (P, second field) and 10 (B, first field) sit on either side
  // of an anchor's frame boundary.
  ASSERT_EQ(pictures[9].codingType, 2u);
  ASSERT_EQ(pictures[10].codingType, 3u);
  ASSERT_EQ(pictures[10].offset, 80771u);
  ASSERT_EQ(pictures[10].offset + pictures[10].size, 88323u);
  struct Case {
    const char* what;
    std::size_t dropped;
    // Display slots of the intact stream that do not depend on the lost
    // picture: shown byte for byte in the damaged run too.
    std::vector<std::size_t> kept;
    bool loneAnchor;  // the lost field leaves an anchor's field alone
  };
  const Case cases[] = {
      {"B first field, then a P field", 10, {0, 1, 2, 3, 6, 7, 8, 9}, false},
      {"P first field, then a B field", 9, {0, 1, 2, 3}, true},
  };
  const struct {
    const char* name;
    Mode run;
    bool stream;
  } modes[] = {{"chunks", Chunks, true}, {"whole pictures", WholePictures, true}, {"frames", Frames, false}};
  for (const Case& k : cases) {
    const std::vector<u8> damaged = Without(intact, k.dropped);
    for (const auto& m : modes) {
      const bool kept = k.loneAnchor && m.stream;
      // The module's SSE2 code, the plain slice layer and motion compensation
      // beside the SSE2 transforms (the same bytes), and the plain module.
      enum Road { kSSE2, kPlainSlices, kPlain };
      std::vector<std::vector<u8>> shown[3];
      for (const Road r : {kSSE2, kPlainSlices, kPlain}) {
        SCOPED_TRACE(std::string(k.what) + ", " + m.name + ", road " + std::to_string(r));
        const testsupport::PlainRoad road(r == kPlain);
        const PairRun whole = m.run(intact, 8, r == kPlainSlices);
        ASSERT_TRUE(whole.failures.empty());
        ASSERT_EQ(whole.shown.size(), 10u);
        std::vector<PairRun> runs;
        for (const u32 threads : {1u, 8u, 8u}) runs.push_back(m.run(damaged, threads, r == kPlainSlices));
        for (std::size_t t = 0; t < runs.size(); ++t) {
          SCOPED_TRACE(t);
          EXPECT_TRUE(runs[t].shown == runs[0].shown) << "differs from the run at one thread";
          if (kept) {
            // The lone field's frame is a damaged picture with a slot of its
            // own: every slot is there, the intact ones in their places.
            EXPECT_EQ(runs[t].failures, std::vector<i32>{MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET});
            ASSERT_EQ(runs[t].shown.size(), whole.shown.size());
            for (const std::size_t slot : k.kept) EXPECT_TRUE(runs[t].shown[slot] == whole.shown[slot]) << slot;
            for (std::size_t later = k.kept.size(); later < runs[t].shown.size(); ++later)
              for (const std::size_t slot : k.kept)
                EXPECT_FALSE(runs[t].shown[later] == whole.shown[slot]) << slot << " shown again at " << later;
            continue;
          }
          EXPECT_EQ(runs[t].failures, std::vector<i32>{MPEG2IBPCODEC_ERROR_IN_BITSTREAM});
          // The refused frame's slot is the one without a picture.
          EXPECT_EQ(runs[t].shown.size(), whole.shown.size() - 1);
          for (const std::size_t slot : k.kept)
            EXPECT_NE(std::find(runs[t].shown.begin(), runs[t].shown.end(), whole.shown[slot]), runs[t].shown.end())
                << "intact slot " << slot << " not shown";
        }
        shown[r] = runs[0].shown;
      }
      EXPECT_TRUE(shown[kSSE2] == shown[kPlainSlices]) << k.what << ", " << m.name << ": the roads differ";
    }
  }
}

// Damaged field pictures are concealed alike on both slice roads (the plain
// module's own transforms beside them differ by their rounding), at one
// thread and eight, in every mode: a slice start code broken, one packet in
// every hundred lost.
TEST(DamagedFieldPictures, AreConcealedAlikeOnEveryRoad) {
  const std::vector<u8> intact = ReadFile(testsupport::TestDataPath("fields_480_bff_ibp.m2v"));
  std::vector<u8> broken = intact;
  for (std::size_t i = SplitPictures(intact).at(3).offset, n = 0; i + 3 < broken.size(); ++i)
    if (broken[i] == 0 && broken[i + 1] == 0 && broken[i + 2] == 1 && broken[i + 3] == 7 && n++ == 0) broken[i + 2] = 3;
  std::vector<u8> loss;
  for (std::size_t i = 0; i < intact.size(); i += 188)
    if ((i / 188) % 100 != 37)
      loss.insert(loss.end(), intact.begin() + static_cast<std::ptrdiff_t>(i),
                  intact.begin() + static_cast<std::ptrdiff_t>(std::min(i + 188, intact.size())));
  for (const auto& [what, bytes] : {std::pair{"broken slice start code", broken}, std::pair{"1% packet loss", loss}})
    for (const Mode mode : {Mode{Chunks}, Mode{WholePictures}, Mode{Frames}}) {
      SCOPED_TRACE(what);
      std::vector<PairRun> runs;
      for (const int road : {0, 1, 2}) {
        const testsupport::PlainRoad plain(road == 2);
        for (const u32 threads : {1u, 8u}) runs.push_back(mode(bytes, threads, road == 1));
      }
      ASSERT_FALSE(runs[0].failures.empty());
      ASSERT_FALSE(runs[0].shown.empty());
      for (std::size_t r = 1; r < runs.size(); ++r) {
        const PairRun& same = runs[r < 4 ? 0 : 4];
        EXPECT_TRUE(runs[r].shown == same.shown) << "run " << r << " differs";
        EXPECT_EQ(runs[r].failures, same.failures) << "run " << r;
      }
    }
}

// In stream mode a frame picture after a lone first field ends that field's
// frame the same way: kept (an I field) with its other field concealed and
// shown first, and the frames after it decode as they do without the field
// in front of them.
TEST(MismatchedFieldPairs, FramePictureAfterALoneFirstFieldInStreamMode) {
  const std::vector<u8> fields = ReadFile(testsupport::TestDataPath("fields_480_bff_ibp.m2v"));
  const std::vector<u8> frames = ReadFile(testsupport::TestDataPath("420_720x480_bff.m2v"));
  ASSERT_FALSE(fields.empty());
  ASSERT_FALSE(frames.empty());
  const CodedPicture lone = SplitPictures(fields).at(0);
  ASSERT_EQ(lone.structure, 2u);
  std::vector<u8> damaged(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(lone.offset + lone.size));
  damaged.insert(damaged.end(), frames.begin(), frames.end());
  for (const Mode mode : {Mode{Chunks}, Mode{WholePictures}}) {
    const PairRun alone = mode(frames, 8, false);
    ASSERT_TRUE(alone.failures.empty());
    ASSERT_EQ(alone.shown.size(), 7u);
    const PairRun one = mode(damaged, 1, false), eight = mode(damaged, 8, false);
    EXPECT_EQ(one.failures, std::vector<i32>{MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET});
    ASSERT_EQ(one.shown.size(), alone.shown.size() + 1);
    EXPECT_TRUE(one.shown == eight.shown);
    for (std::size_t n = 0; n < alone.shown.size(); ++n)
      EXPECT_TRUE(one.shown[n + 1] == alone.shown[n]) << "frame " << n;
    // The lone field's frame holds its own lines and, in the other field's,
    // the same luma lines again (YUYV: luma at the even bytes).
    const std::vector<u8>& first = one.shown[0];
    for (std::size_t y = 0; y + 1 < 480; y += 2)
      for (std::size_t x = 0; x < 1440; x += 2) ASSERT_EQ(first[y * 1440 + x], first[(y + 1) * 1440 + x]) << y;
  }
}

}  // namespace
