/*
 * Checks the parts of CTransmogrifier that work without a codec, together with the aligned buffers
 * of TaggedAlignedBuffer. The pixel helpers get raw memory and are compared byte by byte, partly
 * inside guarded buffers that reveal writes past the end. The last tests go through the host's
 * property bags: the formats are filled first, SetDataFormats then picks the raster, and after
 * that the buffer descriptors can be passed on in either direction. Formats and descriptors are
 * released before the root that made them is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/Guids.h"
#include "framework/TaggedAlignedBuffer.h"
#include "framework/Transmogrifier.h"
#include "host/HostRoot.h"
#include "tests/support/GuardedBuffer.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

TEST(TransmogTaggedAlignedBuffer, AlignedTaggedAndReleasedByItsAllocator) {
  for (u64 size : {0ull, 1ull, 15ull, 16ull, 1000ull}) {
    u8* data = TaggedAlignedBuffer::Allocate(size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
    // The byte before the data holds the padding d, and the block starts 17 + d bytes before the
    // data with the tag in its first four bytes. For d = 3 the block begins at data - 20.
    const u8 d = data[-1];
    EXPECT_LE(d, 15);
    const u8* block = data - 17 - d;
    EXPECT_EQ(TaggedAlignedBuffer::TagOf(data), TaggedAlignedBuffer::kMallocTag);
    EXPECT_EQ(std::memcmp(block, "MALC", 4), 0);
    std::memset(data, 0x5A, size);
    TaggedAlignedBuffer::Release(data);
  }
  // With malloc failing, the buffer comes from new and is tagged as such. Release reads the tag to
  // pick the matching way to free the block, since the two must not be mixed.
  TaggedAlignedBuffer::FailMallocForTesting(true);
  u8* data = TaggedAlignedBuffer::Allocate(64);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data - 17 - data[-1], "NEW ", 4), 0);
  TaggedAlignedBuffer::Release(data);
  TaggedAlignedBuffer::FailNewForTesting(true);
  EXPECT_EQ(TaggedAlignedBuffer::Allocate(64), nullptr);
  // The switches are static and would stay on for the tests that follow.
  TaggedAlignedBuffer::FailNewForTesting(false);
  TaggedAlignedBuffer::FailMallocForTesting(false);
  TaggedAlignedBuffer::Release(nullptr);
}

TEST(TransmogTaggedAlignedBuffer, DamagedTagStillReleasesTheBlock) {
  // A stray write over the tag must not leak the block (the sanitizer
  // builds report a leak otherwise).
  u8* data = TaggedAlignedBuffer::Allocate(32);
  ASSERT_NE(data, nullptr);
  // Only the tag is wiped. The padding byte before the data stays intact, so Release can still
  // find the start of the block.
  std::memset(data - 17 - data[-1], 0, 4);
  TaggedAlignedBuffer::Release(data);
}

TEST(TransmogBase, GetRowBytes) {
  // A result of 0 marks a combination without a row size. Type 1024 is counted in blocks of 48
  // pixels and 128 bytes, rounded up: 1280 pixels need 27 blocks, so 3456 bytes, and 360 pixels
  // need 8, so 1024.
  struct Case {
    u32 width, space, type, order, bytes;
  } cases[] = {
      {720, 4, 1, 2, 1440},  {1280, 4, 1024, 2, 3456}, {1920, 2, 4, 4, 15360}, {720, 4, 32, 1, 5760},
      {720, 4, 3, 2, 0},     {720, 4, 1024, 2, 1920},  {48, 4, 1024, 2, 128},  {360, 4, 1024, 2, 1024},
      {720, 2, 1, 64, 2160}, {720, 8, 64, 1, 1440},    {720, 4, 8, 256, 5760}, {10, 1, 16, 0, 20},
      {720, 16, 1, 2, 0},    {720, 2, 1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CTransmogrifier::GetRowBytes(c.width, c.space, c.type, c.order), c.bytes)
        << c.width << " " << c.space << " " << c.type << " " << c.order;
}

std::vector<u8> Words16(std::initializer_list<u16> w) {
  std::vector<u8> b;
  // The low byte goes first, so 0x1000 becomes 0x00, 0x10 in memory.
  for (u16 v : w) b.push_back(static_cast<u8>(v)), b.push_back(static_cast<u8>(v >> 8));
  return b;
}

TEST(TransmogBase, BlackPatternsPerPixelFormat) {
  struct Case {
    u32 space, order, type;
    std::vector<u8> pattern;
  };
  const std::vector<Case> cases = {
      {4, 1, 1, {16, 128, 16, 128}},
      {8, 2, 64, {128, 16, 128, 16}},
      {4, 1, 2, Words16({16, 128, 16, 128})},
      {4, 2, 2, Words16({128, 16, 128, 16})},
      {4, 1, 4, Words16({0x1000, 0x8000, 0x1000, 0x8000})},
      {4, 2, 4, Words16({0x8000, 0x1000, 0x8000, 0x1000})},
      {8, 1, 8, Words16({0, 0, 0, 0})},
      {4, 2, 1024, {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04, 0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04}},
      {2, 4, 1, {255, 16, 16, 16}},
      {2, 8, 64, {16, 16, 16, 255}},
      {2, 4, 2, Words16({0, 16, 16, 16})},
      {2, 8, 2, Words16({16, 16, 16, 0})},
      {2, 4, 16, Words16({0xFFFF, 0x1000, 0x1000, 0x1000})},
      {2, 8, 4, Words16({0x1000, 0x1000, 0x1000, 0xFFFF})},
      {2, 4, 8, Words16({0x4000, 0x0400, 0x0400, 0x0400})},
      {2, 8, 8, Words16({0x0400, 0x0400, 0x0400, 0x4000})},
  };
  for (const Case& c : cases) {
    CTransmogrifier t;
    t.colorSpace = c.space, t.colorComponentOrder = c.order, t.componentType = c.type;
    // The number of pixels one pattern covers. With 6 the width is 23: three whole patterns and 5
    // pixels that are too few for a fourth. With 1 there is nothing left over.
    const u32 pixels = c.type == 1024 ? 6 : (c.space == 2 ? 1 : 2);
    const i32 width = static_cast<i32>(pixels * 3 + pixels - 1);  // a part pattern left over
    const i32 stride = 100;
    // The buffer ends right after the third pattern of the last row. A fill that went on into the
    // left-over pixels, or to the full stride, would run into the guard there.
    GuardedBuffer<u8> buf(stride * 2 + c.pattern.size() * 3);
    buf.FillBytes(0xEE);
    ASSERT_EQ(t.FillBlackLines(buf.data(), width, 3, stride), RVCODEC_SUCCESSFUL) << c.space << "/" << c.type;
    for (int line = 0; line < 3; ++line) {
      const u8* row = buf.data() + line * stride;
      for (int rep = 0; rep < 3; ++rep)
        EXPECT_EQ(std::memcmp(row + rep * c.pattern.size(), c.pattern.data(), c.pattern.size()), 0)
            << c.space << "/" << c.order << "/" << c.type << " line " << line;
      // On the last row this byte already lies outside the buffer, where the guard check takes
      // over.
      if (line < 2) {
        EXPECT_EQ(row[3 * c.pattern.size()], 0xEE);  // left-over pixels untouched
      }
    }
    EXPECT_TRUE(GuardsIntact(buf));
  }
}

TEST(TransmogBase, BlackFailuresAndEdges) {
  CTransmogrifier t;
  u8 row[64] = {};
  struct Case {
    u32 space, order, type;
    RVResult result;
  } cases[] = {
      {1, 1, 1, 10},  {16, 1, 1, 10}, {4, 4, 1, 11},   {2, 2, 1, 11},  {4, 1, 1024, 15},
      {4, 2, 16, 15}, {8, 1, 32, 15}, {4, 1, 128, 15}, {2, 4, 32, 15}, {2, 8, 1024, 15},
  };
  for (const Case& c : cases) {
    t.colorSpace = c.space, t.colorComponentOrder = c.order, t.componentType = c.type;
    EXPECT_EQ(t.FillBlackLines(row, 8, 1, 64), c.result) << c.space << "/" << c.order << "/" << c.type;
    // The format has just been refused, yet no lines to fill means success. The count must
    // therefore be looked at before the format.
    EXPECT_EQ(t.FillBlackLines(row, 8, 0, 64), RVCODEC_SUCCESSFUL);
    EXPECT_EQ(t.FillBlackLines(row, 8, -3, 64), RVCODEC_SUCCESSFUL);
  }
  // 720 pixels of V210: 120 patterns, 1920 bytes a row.
  t.colorSpace = 4, t.colorComponentOrder = 2, t.componentType = 1024;
  GuardedBuffer<u8> v210(1920 * 2);
  ASSERT_EQ(t.FillBlackLines(v210.data(), 720, 2, 1920), RVCODEC_SUCCESSFUL);
  // Byte 1916 starts the last four bytes of the row and is offset 12 within its pattern, so the
  // fill has reached the end of the second row.
  EXPECT_EQ(v210[1920 + 1916], 0x40);
  EXPECT_TRUE(GuardsIntact(v210));
}

TEST(TransmogBase, CopyLines) {
  std::vector<u8> src(40);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<u8>(i);
  std::vector<u8> dst(40, 0xEE);
  // A destination pitch larger than the source pitch is refused with 1 before anything is written;
  // otherwise each row would read beyond its source row.
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 11, 3, 0), 1u);
  EXPECT_EQ(dst, std::vector<u8>(40, 0xEE));
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 10, 4, 0), 0u);
  EXPECT_EQ(dst, src);
  std::fill(dst.begin(), dst.end(), 0xEE);
  // Rows are cut to the smaller destination pitch: 8 of 10 bytes are copied, the next source row
  // starts at 10 and the next destination row at 8. Three rows end at byte 24, which must stay
  // untouched.
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 8, 3, 0), 0u);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[r * 8 + i], r * 10 + i);
  EXPECT_EQ(dst[24], 0xEE);
  std::fill(dst.begin(), dst.end(), 0xEE);
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 10, 3, 1), 0u);
  EXPECT_EQ(dst[0], 10);   // row 1 into row 0
  EXPECT_EQ(dst[10], 0);   // row 0 into row 1
  EXPECT_EQ(dst[20], 20);  // an odd last row has no partner
  EXPECT_EQ(dst[30], 0xEE);
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 11, 2, 1), 1u);
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 10, 0, 0), 0u);
  // The wider destination pitch is refused whatever the count.
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 11, 0, 0), 1u);
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 11, -1, 1), 1u);
  EXPECT_EQ(CTransmogrifier::CopyLines(src.data(), 10, dst.data(), 10, 2, 2), 0u);
}

struct FormatPair {
  // Declared first, so the root exists before it is asked for the formats and is destroyed only
  // after the destructor has released them.
  HostRoot root;
  HostDataFormat* cdf = root.NewDataFormat(true);
  HostDataFormat* udf = root.NewDataFormat(false);
  ~FormatPair() {
    cdf->Release();
    udf->Release();
  }
};

TEST(TransmogBase, ReadsFormatsAndFindsTheRaster) {
  FormatPair f;
  HostPropertyBag& u = f.udf->Bag();
  u.Put(PropKey_SignalStandard, DF_SignalStandard_t{2});
  u.Put(PropKey_Resolution, DF_Resolution_t{2});
  u.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{4});
  f.cdf->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{2});
  CTransmogrifier t;
  // No raster matches this standard, resolution and field order, so the call fails and no line-map
  // function is chosen.
  EXPECT_EQ(t.SetDataFormats(f.cdf, f.udf, CodecOperation_t{2}), RVCODEC_ERROR_RASTER_NOT_FOUND);
  EXPECT_EQ(t.paramFunction, nullptr);

  u.Put(PropKey_Resolution, DF_Resolution_t{1});
  f.cdf->Bag().SetString(PropKey_Name, "MPEG2 352", 256);
  f.cdf->Bag().Put(PropKey_StoredWidth, u32{352});
  ASSERT_EQ(t.SetDataFormats(f.cdf, f.udf, CodecOperation_t{2}), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(t.raster.Lines, 243u);
  EXPECT_EQ(t.raster.BlankingLines, 5u);
  EXPECT_STREQ(t.name, "MPEG2 352");
  EXPECT_EQ(t.storedWidth, 352u);
  EXPECT_EQ(t.operation, CodecOperation_t{2});
  EXPECT_EQ(t.paramFunction, &CTransmogrifier::DefaultLineMapParams);

  // An arbitrary raster is built from the coded size.
  f.cdf->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{1024});
  f.cdf->Bag().Put(PropKey_StoredWidth, u32{1000});
  f.cdf->Bag().Put(PropKey_StoredHeight, u32{600});
  u.Put(PropKey_Resolution, DF_Resolution_t{2});
  ASSERT_EQ(t.ReadDataFormats(f.cdf, f.udf), RVCODEC_SUCCESSFUL);
  const RasterInfo_t& r = t.raster;
  EXPECT_EQ(std::vector<u32>({r.SignalStandard, r.FieldsInBuffer, r.Lines, r.Width, r.Resolution, r.BufferFieldOrder,
                              r.IsSD, r.BlankingLines, r.FirstActiveLine, r.SecondFieldFirstActiveLine}),
            std::vector<u32>({1024, 2, 300, 500, 2, 4, 0, 0, 0, 300}));
  // Even an arbitrary raster needs a usable field order.
  u.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{0});
  EXPECT_EQ(t.ReadDataFormats(f.cdf, f.udf), RVCODEC_ERROR_RASTER_NOT_FOUND);
}

TEST(TransmogBase, PassThroughDescriptorsAndDerivedRowBytes) {
  FormatPair f;
  HostPropertyBag& u = f.udf->Bag();
  u.Put(PropKey_SignalStandard, DF_SignalStandard_t{32});
  u.Put(PropKey_Resolution, DF_Resolution_t{2});
  u.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{16});
  u.Put(PropKey_RasterGeometryType, DF_RasterGeometryType_t{4});
  u.Put(PropKey_ColorSpace, DF_ColorSpace_t{4});
  u.Put(PropKey_ColorComponentOrder, DF_ColorComponentOrder_t{2});
  u.Put(PropKey_ComponentType, DF_ComponentType_t{1});
  f.cdf->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{32});
  f.cdf->Bag().Put(PropKey_StoredWidth, u32{1440});
  CTransmogrifier t;
  ASSERT_EQ(t.SetDataFormats(f.cdf, f.udf, CodecOperation_t{2}), RVCODEC_SUCCESSFUL);

  HostBufferDescriptor* host = f.root.NewBufferDescriptor();
  HostBufferDescriptor* codec = f.root.NewBufferDescriptor();
  u8 pixels[16];
  // Zero asks for the row size to be worked out. The stored width of 1440 halves to 720 pixels,
  // and space 4, type 1 and order 2 take 1440 bytes for them, as in the GetRowBytes table.
  host->Bag().Put(PropKey_RowBytes, u32{0});
  host->Bag().Put(PropKey_InterFieldGap, u32{7});
  host->Bag().Put(PropKey_BufferSize, u32{16});
  host->Bag().Put(PropKey_Buffer, static_cast<void*>(pixels));
  host->Bag().Put(PropKey_BDFlagB, komTrue);
  EXPECT_EQ(t.TransformUncompressedToCodecInput(host, codec), RVCODEC_SUCCESSFUL);
  u32 rowBytes = 0, gap = 0, size = 0;
  void* buffer = nullptr;
  // Both start as false, so a true read back below must have come from the codec descriptor.
  _komBool flagA = komFalse, flagB = komFalse;
  codec->Bag().Get(PropKey_RowBytes, &rowBytes);
  codec->Bag().Get(PropKey_InterFieldGap, &gap);
  codec->Bag().Get(PropKey_BufferSize, &size);
  codec->Bag().Get(PropKey_Buffer, &buffer);
  codec->Bag().Get(PropKey_BDFlagA, &flagA);
  codec->Bag().Get(PropKey_BDFlagB, &flagB);
  EXPECT_EQ(rowBytes, 1440u);  // 720 pixels: the coded width halved
  EXPECT_EQ(gap, 7u);
  EXPECT_EQ(size, 16u);
  // The same address comes out: the descriptor is passed on and the pixels stay where they are.
  EXPECT_EQ(buffer, pixels);
  EXPECT_EQ(flagA, komTrue);  // the construction value, passed on
  EXPECT_EQ(flagB, komTrue);
  EXPECT_EQ(t.TransformCodecOutputToUncompressed(codec, host), RVCODEC_SUCCESSFUL);
  host->Release();
  codec->Release();
}

}  // namespace
