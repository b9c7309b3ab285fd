// Every output the codec can be configured for, on real streams: each
// published pixel format (colour space, component order and type of the
// module's uncompressed-format table) at every resolution, buffer field
// order and published raster geometry, with the published compression type
// of the stream. The engine either refuses the configuration, or decodes
// the stream's first frame into it with every band formatted: an output
// whose formatter would refuse must never pass the set-up and then answer
// success over an unwritten raster.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "plugin/CompressionTable.h"
#include "plugin/UDFTable.h"
#include "tests/Source/MPEG2IBP/decode_harness.h"

namespace {

using decodetest::CodedFrame;

std::vector<u32> Bits(u32 mask) {
  std::vector<u32> out;
  for (u32 b = 1; b != 0 && b <= mask; b <<= 1)
    if (mask & b) out.push_back(b);
  return out;
}

struct PixelFormat {
  u32 colorSpace, order, componentType;
  bool operator<(const PixelFormat& o) const {
    return std::tie(colorSpace, order, componentType) < std::tie(o.colorSpace, o.order, o.componentType);
  }
};

// The pixel formats and raster geometries the module publishes.
std::set<PixelFormat> PublishedFormats() {
  std::set<PixelFormat> out;
  for (const UDFInfo_t& u : UDFTable)
    for (u32 cs : Bits(u.ColorSpace))
      for (u32 order : Bits(u.ColorComponentOrder))
        for (u32 type : Bits(u.ComponentType)) out.insert({cs, order, type});
  return out;
}
// The engine tells raster geometries 1, 2 and 4 apart from the rest: one
// other published geometry stands for all of them.
std::set<u32> PublishedGeometries() {
  std::set<u32> out;
  bool other = false;
  for (const UDFInfo_t& u : UDFTable) {
    const u32 g = u.RasterGeometryType;
    if (g == 1 || g == 2 || g == 4 || !other) out.insert(g);
    other = other || !(g == 1 || g == 2 || g == 4);
  }
  return out;
}

// The first published compression type whose stored picture is the stream's.
const CompInfo_t* RowFor(const testsupport::TestStream& t) {
  const u32 chroma = t.chroma == testsupport::Chroma::k422 ? 1 : 256;
  for (const CompInfo_t& row : CompressionTable)
    if (row.StoredWidth == u32(t.width) && row.StoredHeight * row.NumFields == u32(t.height) &&
        row.ChromaSubSampling == chroma && (t.mpegVersion == 1) == (std::string(row.Name) == "MPEG1"))
      return &row;
  return nullptr;
}

// Sets the engine up for `out` and decodes the stream's first coded frame
// into a raster far larger than any layout needs. The set-up's code, or
// the decode's.
struct Outcome {
  i32 setup = 0;
  i32 decode = 0;
};

struct Buffers {
  std::vector<u8> raster, store;
};

Outcome SetUpAndDecode(VeskMPEG2IBPCodec* impl, const CompInfo_t& row, const UDFInfo_t& out,
                       const std::vector<u8>& bytes, const CodedFrame& f, Buffers& b) {
  Outcome o;
  impl->FlushBuffers();
  o.setup = impl->Setup(&out, &row, 2);
  if (o.setup != 0) return o;
  if (impl->SetNumberOfThreads(4) != 0) {
    o.setup = MPEG2IBPCODEC_ERROR_THREADING_INIT;
    return o;
  }
  MPEG2IBPCodec* core = impl->core;
  const std::size_t lines = std::size_t(row.Height > row.StoredHeight ? row.Height : row.StoredHeight) * 2 + 64;
  const std::size_t rasterBytes = std::size_t(core->rowBytes) * lines * 2 + (1u << 20);
  if (b.raster.size() < rasterBytes) b.raster.resize(rasterBytes);
  impl->SetInterFieldGapForDecode(0);
  impl->SetRowBytesForDecode(core->rowBytes);
  const u8* c2 = f.Fields() ? bytes.data() + f.second.offset : nullptr;
  o.decode = impl->Decode(bytes.data() + f.first.offset, c2, b.raster.data(), nullptr, nullptr, b.store.data(),
                          u32(f.first.size), u32(f.second.size), 0, 3);
  // An MPEG-1 picture is fetched with an output-only call.
  if (o.decode == 0 && core->mpegVersion == 1)
    o.decode = impl->Decode(nullptr, nullptr, b.raster.data(), b.store.data(), nullptr, nullptr, 0, 0, 0, 64 | 128);
  return o;
}

// One stream per case, so that the cases run side by side.
class OutputConfigurations : public ::testing::TestWithParam<const char*> {};

TEST_P(OutputConfigurations, EveryAcceptedOutputDecodesAndEveryOtherIsRefusedClearly) {
  const std::set<PixelFormat> formats = PublishedFormats();
  const std::set<u32> geometries = PublishedGeometries();
  ASSERT_FALSE(formats.empty());
  const testsupport::TestStream* found = nullptr;
  const std::vector<testsupport::TestStream> all = testsupport::TestStreams();
  for (const testsupport::TestStream& t : all)
    if (t.file == GetParam()) found = &t;
  ASSERT_NE(found, nullptr);
  const testsupport::TestStream& t = *found;
  const CompInfo_t* row = RowFor(t);
  ASSERT_NE(row, nullptr) << "no published compression type";
  VeskMPEG2IBPCodec::StartLibrary();
  const std::vector<u8> bytes = decodetest::ReadFile(t.path);
  const std::vector<CodedFrame> frames = decodetest::PairFields(decodetest::SplitPictures(bytes));
  ASSERT_FALSE(frames.empty());
  decodetest::StreamShape roomy = decodetest::ShapeOf(t);
  roomy.interlaced = true;
  Buffers buffers;
  buffers.store.resize(decodetest::StoreSize(roomy));
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  ASSERT_NE(impl, nullptr);
  StreamInfo_t info{};
  impl->ParseSequenceHeader(bytes.data(), &info, u32(bytes.size()));
  std::map<i32, int> refusals;
  int accepted = 0;
  for (const PixelFormat& p : formats)
    for (u32 resolution : {1u, 2u, 4u})
      for (u32 order : Bits(2047))
        for (u32 geometry : geometries) {
          UDFInfo_t out{};
          out.ColorSpace = p.colorSpace;
          out.ColorComponentOrder = p.order;
          out.ChromaSubSampling = 1;
          out.Resolution = resolution;
          out.SignalStandard = row->SignalStandard;
          out.ComponentType = p.componentType;
          out.ComponentRangeType = 1;
          out.BufferFieldOrder = order;
          out.BufferLineOrientation = 1;
          out.RasterGeometryType = geometry;
          const Outcome o = SetUpAndDecode(impl.get(), *row, out, bytes, frames[0], buffers);
          const std::string what = "colour space " + std::to_string(p.colorSpace) + " order " +
                                   std::to_string(p.order) + " type " + std::to_string(p.componentType) +
                                   " resolution " + std::to_string(resolution) + " field order " +
                                   std::to_string(order) + " geometry " + std::to_string(geometry);
          if (o.setup != 0) {
            ++refusals[o.setup];
            EXPECT_TRUE(o.setup == MPEG2IBPCODEC_ERROR_INVALID_BFO ||
                        o.setup == MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED)
                << what << ": set-up answered " << o.setup;
            continue;
          }
          ++accepted;
          EXPECT_EQ(o.decode, 0) << what;
        }
  std::printf("%s: %d outputs decoded;", GetParam(), accepted);
  for (const auto& [code, n] : refusals) std::printf(" %d refused with %d;", n, code);
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Streams, OutputConfigurations,
                         ::testing::Values("420_352x288_p.m2v", "mpeg1_352x288.m1v", "420_720x576_tff.m2v",
                                           "422_720x576_tff.m2v", "fields_576_conceal.m2v", "420_1280x720_p.m2v",
                                           "420_1440x1080_tff.m2v", "420_1920x1080_tff.m2v"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string name = i.param;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
