// The codec's tables published through the codec base, as the host sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/Guids.h"
#include "host/HostRoot.h"
#include "plugin/Capabilities.h"
#include "plugin/CompressionTable.h"
#include "tests/framework/CodecBaseTestSupport.h"

namespace {

// T sets the pointer type given to GetValue, and the result is then converted to u32 so that enums
// and flags compare with plain table fields. A failed read is reported without stopping the test,
// and v starts at zero so that it is never indeterminate.
template <class T>
u32 Read(IDataFormat* f, const GUID& key) {
  T v{};
  EXPECT_EQ(f->GetValue(key, &v), 0u);
  return static_cast<u32>(v);
}

std::string ReadName(IDataFormat* f, const GUID& key) {
  char buf[256] = {};
  // Passes the buffer's capacity by pointer along with the buffer. 256 bytes fit the longest name
  // MakeCompInfo keeps, 255 characters and a terminator.
  u32 size = sizeof buf;
  EXPECT_EQ(f->GetValue(key, buf, &size), 0u);
  return buf;
}

// Every published property against the row it came from.
void ExpectFormatOfRow(IDataFormat* f, const CompInfo_t& c) {
  // UncompressedFrameSize and MaxCompressedFrameSize are left out of this comparison: the rows
  // hold zero for both, while the published values differ, so the table walk checks them
  // separately.
  EXPECT_EQ(Read<u32>(f, PropKey_VCID), c.VCID);
  EXPECT_EQ(ReadName(f, PropKey_Name), c.Name);
  EXPECT_EQ(Read<u32>(f, PropKey_NumFields), c.NumFields);
  EXPECT_EQ(Read<u32>(f, PropKey_DisplayWidth), c.DisplayWidth);
  EXPECT_EQ(Read<u32>(f, PropKey_DisplayHeight), c.DisplayHeight);
  EXPECT_EQ(Read<DF_CompressedFrameType_t>(f, PropKey_CompressedFrameType), c.CompressedFrameType);
  EXPECT_EQ(ReadName(f, PropKey_CompressionFamilyName), c.CompressionFamilyName);
  EXPECT_EQ(Read<u32>(f, PropKey_BitRate), c.BitRate);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueA), c.ValueA);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueB), c.ValueB);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueC), c.ValueC);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueD), c.ValueD);
  EXPECT_EQ(Read<DF_FrameLayout_t>(f, PropKey_FrameLayout), c.FrameLayout);
  EXPECT_EQ(Read<u32>(f, PropKey_FirstActiveLine), c.FirstActiveLine);
  EXPECT_EQ(Read<u32>(f, PropKey_SecondFieldFirstActiveLine), c.SecondFieldFirstActiveLine);
  EXPECT_EQ(Read<DF_SignalStandard_t>(f, PropKey_SignalStandard), c.SignalStandard);
  EXPECT_EQ(Read<DF_CompressionType_t>(f, PropKey_CompressionType), c.CompressionType);
  EXPECT_EQ(Read<DF_CompressionFamilyEnum_t>(f, PropKey_CompressionFamily), c.CompressionFamily);
  EXPECT_EQ(Read<DF_CompressionFactorLabelType_t>(f, PropKey_CompressionFactorLabel), c.CompressionFactorLabel);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueE), c.ValueE);
  EXPECT_EQ(Read<DF_ComponentType_t>(f, PropKey_ComponentType), c.ComponentType);
  EXPECT_EQ(Read<DF_ComponentRangeType_t>(f, PropKey_ComponentRangeType), c.ComponentRangeType);
  EXPECT_EQ(Read<DF_ColorSpace_t>(f, PropKey_ColorSpace), c.ColorSpace);
  EXPECT_EQ(Read<DF_ChromaSubSampling_t>(f, PropKey_ChromaSubSampling), c.ChromaSubSampling);
  EXPECT_EQ(Read<u32>(f, PropKey_Height), c.Height);
  EXPECT_EQ(Read<u32>(f, PropKey_Width), c.Width);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueF), c.ValueF);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueG), c.ValueG);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueH), c.ValueH);
  EXPECT_EQ(Read<DF_AspectRatio_t>(f, PropKey_AspectRatio), c.AspectRatio);
  EXPECT_EQ(Read<_komBool>(f, PropKey_DFFlagA), c.FlagA);
  // The rows hold 0x7FFFFFFF here, so the comparison needs _komBool to carry the whole integer; a
  // C++ bool would come back as 1.
  EXPECT_EQ(Read<_komBool>(f, PropKey_DFFlagB), c.FlagB);
  EXPECT_EQ(Read<DF_ColorSiting_t>(f, PropKey_ColorSiting), c.ColorSiting);
  EXPECT_EQ(Read<u32>(f, PropKey_StoredWidth), c.StoredWidth);
  EXPECT_EQ(Read<u32>(f, PropKey_StoredHeight), c.StoredHeight);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueI), c.ValueI);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueJ), c.ValueJ);
  EXPECT_EQ(Read<DF_Profile_t>(f, PropKey_Profile), c.Profile);
  EXPECT_EQ(Read<DF_Level_t>(f, PropKey_Level), c.Level);
  EXPECT_EQ(Read<DF_BitRateType_t>(f, PropKey_BitRateType), c.BitRateType);
  EXPECT_EQ(Read<u32>(f, PropKey_GOPSize), c.GOPSize);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueK), c.ValueK);
  // Read would convert the rate to u32 and turn 29.97 into 29, so the double is fetched directly
  // and compared exactly.
  f64 rate = 0;
  EXPECT_EQ(f->GetValue(PropKey_FrameRate, &rate), 0u);
  EXPECT_EQ(rate, c.FrameRate);
  EXPECT_EQ(Read<u32>(f, PropKey_VBVBufferSize), c.VBVBufferSize);
  EXPECT_EQ(Read<u32>(f, PropKey_MaxBitRate), c.MaxBitRate);
  EXPECT_EQ(Read<u32>(f, PropKey_DFValueL), c.ValueL);
  EXPECT_EQ(Read<_komBool>(f, PropKey_DFFlagC), c.FlagC);
}

// Expected values written out by hand, so an error in the table cannot also hide in the
// expectation. Initialisation is by position: swapping two neighbouring u32 values still compiles,
// so keep the rows in exactly this field order.
struct PublishedTables {
  u32 vcid, standard, displayWidth, displayHeight, storedWidth, storedHeight, fields, active1, active2;
  f64 frameRate;
  u32 chroma, profile, level, bitRate, maxBitRate, bitRateType, gop;
};

TEST(TablesPublishTest, HostSeesEveryRowInTableOrder) {
  // Both counts are taken before the inner block and compared after it, when the HostRoot is
  // already destroyed. Using the starting values instead of zero keeps objects that were alive
  // beforehand out of the result.
  const u32 liveBefore = GetKOMLiveObjectCount();
  const u32 hostLiveBefore = GetHostLiveObjectCount();
  {
    HostRoot root;
    FakeCodec* codec = NewFakeCodec();
    ASSERT_EQ(codec->Initialize(&root), KOM_S_OK);
    // The tables go into caps after Initialize and before the first GetDataFormat, and the second
    // codec below follows the same order.
    ASSERT_EQ(GetMPEG2IBPCapabilities(&codec->caps), RVCODEC_SUCCESSFUL);

    // Keyed by row index, not by identifier, since 4000 occurs in both row 0 and row 1.
    const std::map<u32, PublishedTables> spot = {
        {0, {4000, 2, 720, 240, 720, 240, 2, 23, 286, 30.0 / 1.001, 256, 4, 4, 0, 15000000, 1, 15}},
        {1, {4000, 8, 720, 288, 720, 288, 2, 23, 336, 25.0, 256, 4, 4, 0, 15000000, 1, 12}},
        {5, {4003, 32, 1920, 540, 1440, 540, 2, 21, 584, 25.0, 256, 4, 8, 25000000, 25000000, 1, 12}},
        // Bit rate above its maximum, as the table ships it.
        {30, {4032, 32, 1920, 540, 1920, 540, 2, 21, 584, 25.0, 256, 4, 16, 80000000, 60000000, 1, 12}},
        {100, {4105, 64, 1920, 1080, 1440, 1080, 1, 21, 0, 30.0 / 1.001, 256, 4, 8, 25000000, 25000000, 1, 12}},
    };
    // Serves as cursor and result: null asks for the first format, and the pointer then goes back
    // in unchanged to get the next one. Clearing it inside the loop would lose the position, and
    // the loop does no Release of its own.
    IDataFormat* f = nullptr;
    for (u32 i = 0; i < kCompressionTableCount; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(codec->GetDataFormat(&f), RVCODEC_SUCCESSFUL);
      const CompInfo_t& row = CompressionTable[i];
      ExpectFormatOfRow(f, row);
      HostDataFormat* h = HostDataFormat::From(f);
      EXPECT_EQ(h->DecoderID(), MPEG2IBPComponentID);
      // A null encoder identifier agrees with the capabilities, which list decode pairs but no
      // encode pairs.
      EXPECT_EQ(h->EncoderID(), GUID_NULL);
      // The row's own field is zero, so the expected size is asked from the codec for that same
      // row.
      EXPECT_EQ(Read<u32>(f, PropKey_UncompressedFrameSize), codec->GetUncompressedFrameSize(&row));
      // Gives 40000 for row 0 and 41050 for row 100, values that cannot have been copied from the
      // table's zero.
      EXPECT_EQ(Read<u32>(f, PropKey_MaxCompressedFrameSize), row.VCID * 10);
      EXPECT_TRUE(h->IsCompressedFormat());
      if (auto it = spot.find(i); it != spot.end()) {
        const PublishedTables& s = it->second;
        EXPECT_EQ(Read<u32>(f, PropKey_VCID), s.vcid);
        EXPECT_EQ(Read<DF_SignalStandard_t>(f, PropKey_SignalStandard), s.standard);
        EXPECT_EQ(Read<u32>(f, PropKey_DisplayWidth), s.displayWidth);
        EXPECT_EQ(Read<u32>(f, PropKey_DisplayHeight), s.displayHeight);
        EXPECT_EQ(Read<u32>(f, PropKey_StoredWidth), s.storedWidth);
        EXPECT_EQ(Read<u32>(f, PropKey_StoredHeight), s.storedHeight);
        EXPECT_EQ(Read<u32>(f, PropKey_NumFields), s.fields);
        EXPECT_EQ(Read<u32>(f, PropKey_FirstActiveLine), s.active1);
        EXPECT_EQ(Read<u32>(f, PropKey_SecondFieldFirstActiveLine), s.active2);
        f64 rate = 0;
        f->GetValue(PropKey_FrameRate, &rate);
        EXPECT_EQ(rate, s.frameRate);
        EXPECT_EQ(Read<DF_ChromaSubSampling_t>(f, PropKey_ChromaSubSampling), s.chroma);
        EXPECT_EQ(Read<DF_Profile_t>(f, PropKey_Profile), s.profile);
        EXPECT_EQ(Read<DF_Level_t>(f, PropKey_Level), s.level);
        EXPECT_EQ(Read<u32>(f, PropKey_BitRate), s.bitRate);
        EXPECT_EQ(Read<u32>(f, PropKey_MaxBitRate), s.maxBitRate);
        EXPECT_EQ(Read<DF_BitRateType_t>(f, PropKey_BitRateType), s.bitRateType);
        EXPECT_EQ(Read<u32>(f, PropKey_GOPSize), s.gop);
        // Width and Height must follow the display size, not the stored one: row 5 publishes 1920
        // although it stores 1440.
        EXPECT_EQ(Read<u32>(f, PropKey_Width), s.displayWidth);
        EXPECT_EQ(Read<u32>(f, PropKey_Height), s.displayHeight);
        // The spot rows use standards 2, 8, 32 and 64, so this split gives 4 to the first two and
        // 8 to the others, in line with the rule in RowsDeriveTheirHiddenFields.
        EXPECT_EQ(Read<DF_ColorSpace_t>(f, PropKey_ColorSpace), s.standard <= 8 ? 4u : 8u);
        EXPECT_EQ(ReadName(f, PropKey_CompressionFamilyName), "MPEG2");
      }
    }
    // The walk ends after row 100 with the host's end-of-chain answer.
    EXPECT_EQ(codec->GetDataFormat(&f), RVCODEC_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(codec->GetFormatRegistry().GetCount(), 101u);
    // The failed call at the end of the walk leaves f usable, and this one Release drops the
    // reference the walk still holds; the live counts at the end would expose a missing one.
    f->Release();

    // A second codec object publishes the same 101 formats into its own registry.
    FakeCodec* second = NewFakeCodec();
    // Both codecs share one root, yet each registry must count 101 formats and not a combined 202.
    ASSERT_EQ(second->Initialize(&root), KOM_S_OK);
    GetMPEG2IBPCapabilities(&second->caps);
    IDataFormat* g = nullptr;
    ASSERT_EQ(second->GetDataFormat(&g), RVCODEC_SUCCESSFUL);
    ExpectFormatOfRow(g, CompressionTable[0]);
    // A single GetDataFormat call has been made on this codec, so the full count shows that
    // formats are not registered one per call.
    EXPECT_EQ(second->GetFormatRegistry().GetCount(), 101u);
    g->Release();
    // Formats are released before their codec, and both codecs before the root leaves scope. Keep
    // that order when adding objects to this block.
    second->GetInnerUnknown()->Release();
    codec->GetInnerUnknown()->Release();
  }
  // Returning to the starting counts shows that the formats, registries and codecs created above
  // left no counted object behind.
  EXPECT_EQ(GetKOMLiveObjectCount(), liveBefore);
  EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore);
}

}  // namespace
