// Damaged pictures through the whole frame decode: truncated, bits flipped,
// random bytes after valid headers, slices missing or out of order. The call
// answers 0 or an error code, never writes outside the frame stores or the
// raster (guard bytes around each, and ASan in the sanitizer build), and
// always returns.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "GuardedBuffer.h"
#include "Rng.h"
#include "decode_harness.h"

namespace {

using namespace decodetest;
using testsupport::GuardedBuffer;

class BadInputTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    VeskMPEG2IBPCodec::StartLibrary();
    const std::string name = GetParam();
    for (const testsupport::TestStream& t : testsupport::TestStreams())
      if (t.file == name) shape = ShapeOf(t);
    ASSERT_NE(shape.width, 0u);
    bytes = ReadFile(testsupport::TestDataPath(name));
    pictures = SplitPictures(bytes);
    ASSERT_GE(pictures.size(), 3u);
    // The sequence header and its extensions, for pictures taken alone.
    std::size_t gop = 0;
    while (!(bytes[gop] == 0 && bytes[gop + 1] == 0 && bytes[gop + 2] == 1 && bytes[gop + 3] == 0xB8)) ++gop;
    sequence.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(gop));
    impl.reset(static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
    ASSERT_NE(impl, nullptr);
    const CompInfo_t row = RowFor(shape);
    const UDFInfo_t out = OutputFor(shape);
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
    ASSERT_EQ(impl->SetNumberOfThreads(3), 0);
    StreamShape roomy = shape;
    roomy.interlaced = true;
    storeBytes = StoreSize(roomy);
    for (auto& s : stores) {
      s = std::make_unique<GuardedBuffer<u8>>(storeBytes);
      s->FillBytes(128);
    }
    raster = std::make_unique<GuardedBuffer<u8>>(std::size_t(shape.width) * 2 * shape.height);
  }

  // A picture with the sequence header in front, as a host may send it.
  std::vector<u8> Picture(std::size_t n) const {
    std::vector<u8> p(sequence);
    const CodedPicture& c = pictures[n];
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(c.offset);
    if (bytes[c.offset + 3] == 0xB3) p.clear();
    p.insert(p.end(), from, from + static_cast<std::ptrdiff_t>(c.size));
    return p;
  }

  // Decodes one (damaged) picture as frame 0, 1 or 2 of the coded order
  // would be: every store it may need given. The copy sits right before an
  // unreadable page.
  i32 Decode(const std::vector<u8>& data, u16 mask = 3) {
    enginetest::EdgeBuffer edge(data);
    const i32 r = impl->Decode(edge.size() ? edge.data() : nullptr, nullptr, raster->data(), stores[0]->data(),
                               stores[1]->data(), stores[2]->data(), edge.size(), 0, 0, mask);
    std::string where;
    for (auto& s : stores) EXPECT_TRUE(s->Intact(&where)) << where;
    EXPECT_TRUE(raster->Intact(&where)) << where;
    EXPECT_LE(r, 0);
    return r;
  }

  // Offsets of the slice start codes of a picture.
  static std::vector<std::size_t> Slices(const std::vector<u8>& p) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 3 < p.size(); ++i)
      if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] >= 1 && p[i + 3] <= 0xAF) at.push_back(i);
    return at;
  }

  StreamShape shape;
  std::vector<u8> bytes, sequence;
  std::vector<CodedPicture> pictures;
  std::unique_ptr<VeskMPEG2IBPCodec> impl;
  std::size_t storeBytes = 0;
  std::unique_ptr<GuardedBuffer<u8>> stores[3];
  std::unique_ptr<GuardedBuffer<u8>> raster;
};

TEST_P(BadInputTest, IntactPicturesDecode) {
  // The fixture's own pictures, so that the damage below is what fails.
  EXPECT_EQ(Decode(Picture(0)), 0);
}

TEST_P(BadInputTest, TruncatedPictures) {
  for (std::size_t n = 0; n < 3; ++n) {
    const std::vector<u8> whole = Picture(n);
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(4), sequence.size() + 8, whole.size() / 3,
                            whole.size() / 2, whole.size() - 7, whole.size() - 1}) {
      if (cut > whole.size()) continue;
      SCOPED_TRACE("picture " + std::to_string(n) + " cut at " + std::to_string(cut));
      Decode(std::vector<u8>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
  }
}

TEST_P(BadInputTest, FlippedBits) {
  testsupport::Rng rng(7);
  for (std::size_t n = 0; n < 3; ++n) {
    const std::vector<u8> whole = Picture(n);
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<u8> p = whole;
      const int flips = static_cast<int>(rng.Uniform(1, 40));
      for (int k = 0; k < flips; ++k) {
        const std::size_t at =
            static_cast<std::size_t>(rng.Uniform(static_cast<i64>(sequence.size()), static_cast<i64>(p.size()) - 1));
        p[at] ^= static_cast<u8>(1u << rng.Uniform(0, 7));
      }
      SCOPED_TRACE("picture " + std::to_string(n) + " trial " + std::to_string(trial));
      Decode(p);
    }
  }
}

TEST_P(BadInputTest, RandomBytesAfterValidHeaders) {
  testsupport::Rng rng(11);
  for (std::size_t n = 0; n < 3; ++n) {
    std::vector<u8> p = Picture(n);
    const std::vector<std::size_t> slices = Slices(p);
    ASSERT_FALSE(slices.empty());
    for (int trial = 0; trial < 6; ++trial) {
      // Keep the first slice start code so the rows are decoded from noise.
      for (std::size_t i = slices[0] + 4; i < p.size(); ++i) p[i] = static_cast<u8>(rng.Uniform(0, 255));
      SCOPED_TRACE("picture " + std::to_string(n) + " trial " + std::to_string(trial));
      Decode(p);
    }
  }
}

TEST_P(BadInputTest, SlicesMissingOrOutOfOrder) {
  for (std::size_t n = 0; n < 3; ++n) {
    const std::vector<u8> whole = Picture(n);
    const std::vector<std::size_t> slices = Slices(whole);
    ASSERT_GE(slices.size(), 4u);
    {
      // The first, a middle and the last row missing.
      for (std::size_t drop : {std::size_t(0), slices.size() / 2, slices.size() - 1}) {
        std::vector<u8> p(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(slices[drop]));
        if (drop + 1 < slices.size())
          p.insert(p.end(), whole.begin() + static_cast<std::ptrdiff_t>(slices[drop + 1]), whole.end());
        SCOPED_TRACE("picture " + std::to_string(n) + " without slice " + std::to_string(drop));
        Decode(p);
      }
    }
    {
      // Two slices swapped, and the slice numbers of a row changed.
      const std::size_t a = 1, b = 2;
      std::vector<u8> p(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(slices[a]));
      p.insert(p.end(), whole.begin() + static_cast<std::ptrdiff_t>(slices[b]),
               whole.begin() + static_cast<std::ptrdiff_t>(slices[b + 1]));
      p.insert(p.end(), whole.begin() + static_cast<std::ptrdiff_t>(slices[a]),
               whole.begin() + static_cast<std::ptrdiff_t>(slices[b]));
      p.insert(p.end(), whole.begin() + static_cast<std::ptrdiff_t>(slices[b + 1]), whole.end());
      SCOPED_TRACE("picture " + std::to_string(n) + " slices swapped");
      Decode(p);
      std::vector<u8> q = whole;
      for (u8 row : {u8(0xAF), u8(60), u8(1)}) {
        q[slices[slices.size() / 2] + 3] = row;
        SCOPED_TRACE("picture " + std::to_string(n) + " middle slice as row " + std::to_string(row));
        Decode(q);
      }
    }
  }
}

TEST_P(BadInputTest, ReferencesMissing) {
  const std::vector<u8> p = Picture(1);  // a P picture
  enginetest::EdgeBuffer edge(p);
  EXPECT_EQ(
      impl->Decode(edge.data(), nullptr, raster->data(), nullptr, nullptr, stores[2]->data(), edge.size(), 0, 0, 3),
      -14);
  // A mask that selects a store the call did not give fails, reads nothing.
  const std::vector<u8> i = Picture(0);
  enginetest::EdgeBuffer iEdge(i);
  EXPECT_NE(impl->Decode(iEdge.data(), nullptr, raster->data(), nullptr, nullptr, stores[2]->data(), iEdge.size(), 0, 0,
                         64 | 128),
            0);
  EXPECT_TRUE(raster->Intact());
}

INSTANTIATE_TEST_SUITE_P(Streams, BadInputTest,
                         ::testing::Values("420_352x288_p.m2v", "422_720x576_tff.m2v", "420_720x480_bff_dualprime.m2v"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace

namespace {

// Inputs the frame-decode fuzzer found, replayed the way it runs them: the
// first byte picks the shape, the split, the thread count and the mask.
void ReplayFuzzInput(const std::vector<u8>& data) {
  using namespace decodetest;
  ASSERT_GE(data.size(), 2u);
  const u8 flags = data[0];
  const StreamShape shape = (flags & 1) ? StreamShape{720, 576, true, true} : StreamShape{352, 288, false, false};
  const u16 masks[4] = {3, 0, 64 | 128, 1 | 128};
  const u16 mask = masks[(flags >> 3) & 3];
  VeskMPEG2IBPCodec::StartLibrary();
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  ASSERT_NE(impl, nullptr);
  CompInfo_t row = RowFor(shape);
  row.FrameLayout = shape.interlaced ? 2 : 1;
  UDFInfo_t out = OutputFor(shape);
  out.ColorSpace = 4;
  ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
  ASSERT_EQ(impl->SetNumberOfThreads((flags & 4) ? 3 : 1), 0);
  impl->SetInterFieldGapForDecode(0);
  impl->SetRowBytesForDecode(shape.width * 2);
  StreamShape roomy = shape;
  roomy.interlaced = true;
  const std::size_t storeBytes = StoreSize(roomy);
  testsupport::GuardedBuffer<u8> a(storeBytes), b(storeBytes), c(storeBytes);
  testsupport::GuardedBuffer<u8> raster(std::size_t(shape.width) * 2 * shape.height);
  const std::vector<u8> body(data.begin() + 1, data.end());
  enginetest::EdgeBuffer edge(body);
  const u8* c1 = edge.data();
  u32 size1 = edge.size();
  const u8* c2 = nullptr;
  u32 size2 = 0;
  if (flags & 2) {
    size1 = edge.size() / 2;
    c2 = c1 + size1;
    size2 = edge.size() - size1;
  }
  impl->Decode(c1, c2, raster.data(), a.data(), b.data(), c.data(), size1, size2, 0, mask);
  impl->Decode(c1, c2, raster.data(), c.data(), a.data(), b.data(), size1, size2, 0, mask);
  impl->Decode(nullptr, nullptr, raster.data(), a.data(), b.data(), c.data(), 0, 0, 0, 64 | 128);
  EXPECT_TRUE(a.Intact() && b.Intact() && c.Intact());
  EXPECT_TRUE(raster.Intact());
}

TEST(FuzzFindings, FrameDecodeInputsStayInBounds) {
  for (const char* name : {"regress_format_overrun.bin", "regress_16x8_chroma.bin", "regress_16x8_field.bin"}) {
    SCOPED_TRACE(name);
    ReplayFuzzInput(decodetest::ReadFile(std::string(MPEG2IBP_SOURCE_DIR) + "/tests/fuzz/corpus/frame/" + name));
  }
}

}  // namespace
