/*
 * Checks how compression_capabilities turns a table of CompInfo_t rows into published data
 * formats. The tests hand it rows, a codec id and two flags, then look up single rows or walk its
 * formats one by one. Rows with signal standard 1024 are arbitrary rasters: they are copied to
 * other sizes, and MaxBitRate follows the area. A test must release the formats it holds before it
 * ends, because the fixture compares live object counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/CompressionCapabilities.h"
#include "framework/Guids.h"
#include "host/HostRoot.h"

namespace {

constexpr GUID kCodec = MakeGuid("{6B0EDFE8-C897-4F15-AC52-5ACCD596569C}");

// BitRate and the frame sizes are distinct marker values, so a test can tell whether they were
// carried over from the row.
CompInfo_t Row(u32 vcid, u32 standard, u32 storedWidth = 1920, u32 storedHeight = 1080, u32 maxBitRate = 100000000) {
  CompInfo_t c{};
  c.VCID = vcid;
  std::strcpy(c.Name, "test");
  c.SignalStandard = standard;
  c.Width = c.DisplayWidth = c.StoredWidth = storedWidth;
  c.Height = c.DisplayHeight = c.StoredHeight = storedHeight;
  c.MaxBitRate = maxBitRate;
  c.BitRate = 7;
  c.MaxCompressedFrameSize = 1234;
  c.UncompressedFrameSize = 5678;
  return c;
}

// The baseline is taken after root is constructed and checked before it is destroyed, so only
// objects a test leaves behind change the count.
struct CompressionCapabilitiesTest : ::testing::Test {
  void SetUp() override { hostLiveBefore = GetHostLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore); }
  HostDataFormat* Format(u32 vcid, u32 standard) {
    HostDataFormat* f = root.NewDataFormat(true);
    f->Bag().Put(PropKey_VCID, vcid);
    f->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{standard});
    return f;
  }
  // If GetValue fails and leaves v alone, the result is 0xDEAD, which matches no expected value.
  static u32 U32(IDataFormat* f, const GUID& key) {
    u32 v = 0xDEAD;
    f->GetValue(key, &v);
    return v;
  }
  HostRoot root;
  u32 hostLiveBefore = 0;
};

TEST_F(CompressionCapabilitiesTest, ArbitraryRasterVariantsScaleTheMaximumRate) {
  const CompInfo_t source = Row(4200, 1024);
  compression_capabilities caps(&root.Factory(), &source, 1, kCodec, true, false);
  std::vector<compression_capabilities::CompInfoHandle> v;
  caps.GetArbitraryRasterCompInfos(&source, v);
  ASSERT_EQ(v.size(), 3u);
  const u32 w[] = {2048, 3840, 4096}, h[] = {1080, 2160, 2160};
  // Rate times new area over old area, rounded down: 2048 x 1080 against 1920 x 1080 gives
  // 100000000 * 2048 / 1920 = 106666666, and 3840 x 2160 has four times the area, so 400000000.
  const u32 rate[] = {106666666, 400000000, 426666666};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(v[i]);
    EXPECT_EQ(v[i]->Width, w[i]);
    EXPECT_EQ(v[i]->DisplayWidth, w[i]);
    EXPECT_EQ(v[i]->StoredWidth, w[i]);
    EXPECT_EQ(v[i]->Height, h[i]);
    EXPECT_EQ(v[i]->DisplayHeight, h[i]);
    EXPECT_EQ(v[i]->StoredHeight, h[i]);
    EXPECT_EQ(v[i]->MaxBitRate, rate[i]);
    EXPECT_EQ(v[i]->BitRate, 7u);
  }
  // One pixel less in width gives an empty handle, while an odd height one line above the source
  // is accepted.
  EXPECT_FALSE(caps.MakeArbitraryRasterCompInfo(&source, 1919, 1080));
  EXPECT_TRUE(caps.MakeArbitraryRasterCompInfo(&source, 1920, 1081));
}

TEST_F(CompressionCapabilitiesTest, RateScalingSurvivesAZeroAreaAndSaturates) {
  compression_capabilities caps(&root.Factory(), nullptr, 0, kCodec, true, false);
  // A source without an area has no ratio: it keeps its rate, no division by zero.
  const CompInfo_t empty = Row(4200, 1024, 0, 0, 5000);
  const auto a = caps.MakeArbitraryRasterCompInfo(&empty, 1920, 1080);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->MaxBitRate, 5000u);
  // A rate beyond 32 bits saturates instead of wrapping.
  const CompInfo_t tiny = Row(4200, 1024, 2, 1, 0xFFFFFFFFu);
  // The area grows from 2 to 8847360, so the exact rate would be 4423680 times the source's.
  const auto b = caps.MakeArbitraryRasterCompInfo(&tiny, 4096, 2160);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->MaxBitRate, 0xFFFFFFFFu);
  // A raster area beyond 32 bits is not wrapped to 0 either: 2^32 / 2.
  const CompInfo_t one = Row(4200, 1024, 2, 1, 1);
  const auto c = caps.MakeArbitraryRasterCompInfo(&one, 65536, 65536);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->MaxBitRate, 0x80000000u);
}

TEST_F(CompressionCapabilitiesTest, FindCompInfo) {
  CompInfo_t rows[] = {Row(4000, 2), Row(4000, 2, 720, 240), Row(4300, 1024)};
  compression_capabilities caps(&root.Factory(), rows, 3, kCodec, true, false);
  HostDataFormat* f = Format(4000, 2);
  auto found = caps.FindCompInfo(f);
  EXPECT_EQ(found.get(), &rows[0]);  // the first of two equal keys; not a copy
  // The VCID alone is not enough: with standard 8, with 0, or without a VCID the handle comes back
  // empty.
  f->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{8});
  EXPECT_FALSE(caps.FindCompInfo(f));
  f->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{0});
  EXPECT_FALSE(caps.FindCompInfo(f));
  f->Bag().Remove(PropKey_VCID);
  EXPECT_FALSE(caps.FindCompInfo(f));
  f->Release();

  HostDataFormat* a = Format(4300, 1024);
  found = caps.FindCompInfo(a);  // no stored size: a 0 x 0 copy
  ASSERT_TRUE(found);
  EXPECT_NE(found.get(), &rows[2]);
  EXPECT_EQ(found->StoredWidth, 0u);
  EXPECT_EQ(found->MaxBitRate, 0u);
  // With both stored sizes present the copy is scaled: four times the row's area gives four times
  // its rate of 100000000.
  a->Bag().Put(PropKey_StoredWidth, 3840u);
  a->Bag().Put(PropKey_StoredHeight, 2160u);
  found = caps.FindCompInfo(a);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->MaxBitRate, 400000000u);
  a->Release();
}

TEST_F(CompressionCapabilitiesTest, GetCodecIDFollowsTheFlags) {
  compression_capabilities decoder(&root.Factory(), nullptr, 0, kCodec, true, false);
  compression_capabilities both(&root.Factory(), nullptr, 0, kCodec, true, true);
  // Operation 2 is answered through the first flag and 1 through the second. The operation is
  // compared as a whole, so 3 gets GUID_NULL even with both flags set.
  EXPECT_EQ(decoder.GetCodecID(nullptr, CodecOperation_t{2}), kCodec);
  EXPECT_EQ(decoder.GetCodecID(nullptr, CodecOperation_t{1}), GUID_NULL);
  EXPECT_EQ(both.GetCodecID(nullptr, CodecOperation_t{1}), kCodec);
  for (u32 op : {0u, 3u, 4u, 8u}) EXPECT_EQ(both.GetCodecID(nullptr, CodecOperation_t{op}), GUID_NULL) << op;
}

TEST_F(CompressionCapabilitiesTest, RegistryInIndexOrderWithVariants) {
  // Table order 4001/8, 4000/2, arbitrary 4002: the walk goes by key.
  const CompInfo_t rows[] = {Row(4001, 8, 720, 288), Row(4000, 2, 720, 240), Row(4002, 1024)};
  compression_capabilities caps(&root.Factory(), rows, 3, kCodec, true, false);
  IDataFormat* walker = nullptr;
  ASSERT_EQ(caps.GetDataFormat(&walker), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(U32(walker, PropKey_VCID), 4000u);
  EXPECT_EQ(HostDataFormat::From(walker)->DecoderID(), kCodec);
  EXPECT_EQ(HostDataFormat::From(walker)->EncoderID(), GUID_NULL);
  // The stored frame sizes are published from the row.
  EXPECT_EQ(U32(walker, PropKey_MaxCompressedFrameSize), 1234u);
  EXPECT_EQ(U32(walker, PropKey_UncompressedFrameSize), 5678u);
  ASSERT_EQ(caps.GetDataFormat(&walker), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(U32(walker, PropKey_VCID), 4001u);
  // The 1920 x 1080 row itself is not published, only its three variants, in ascending width.
  const u32 widths[] = {2048, 3840, 4096};
  for (u32 width : widths) {
    ASSERT_EQ(caps.GetDataFormat(&walker), RVCODEC_SUCCESSFUL);
    EXPECT_EQ(U32(walker, PropKey_VCID), 4002u);
    EXPECT_EQ(U32(walker, PropKey_StoredWidth), width);
  }
  EXPECT_EQ(caps.GetDataFormat(&walker), RVCODEC_ERROR_INVALID_PARAMETER);  // end of the walk
  // The pointer still holds the last format at the end of the walk. One Release balances the whole
  // walk, so each step must give up the format passed in.
  walker->Release();
  EXPECT_EQ(caps.GetDataFormat(nullptr), RVCODEC_SUCCESSFUL);
}

TEST_F(CompressionCapabilitiesTest, BuildsOnceAndAnswersFromWhatItHas) {
  const CompInfo_t rows[] = {Row(4000, 2), Row(4001, 2)};
  compression_capabilities none(&root.Factory(), rows, 2, kCodec, false, false);
  IDataFormat* out = nullptr;
  EXPECT_EQ(none.GetDataFormat(&out), RVCODEC_ERROR_NO_DATA_FORMAT);
  EXPECT_FALSE(none.BuildRegistry());

  // The second CDF cannot be made: the first stays, the build is not retried.
  compression_capabilities caps(&root.Factory(), rows, 2, kCodec, true, false);
  root.Faults().Set(HostFaultPoint::Create, CLSID_CompressedDataFormat, {KOM_E_OUTOFMEMORY, false, 1, 1});
  ASSERT_EQ(caps.GetDataFormat(&out), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(U32(out, PropKey_VCID), 4000u);
  EXPECT_EQ(caps.GetDataFormat(&out), RVCODEC_ERROR_INVALID_PARAMETER);
  out->Release();
  // The released pointer must not be passed in again; null starts a new walk at the first format.
  out = nullptr;
  ASSERT_EQ(caps.GetDataFormat(&out), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(U32(out, PropKey_VCID), 4000u);
  out->Release();
}

}  // namespace
