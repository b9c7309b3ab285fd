/*
 * Follows a codec's formats from its capability rows to the caller. The first GetDataFormat asks
 * the codec for its capabilities, has the host create a compressed format for each row, writes the
 * row's properties into it and adds it to the codec object's own registry, which then serves the
 * walk. A creation that fails stops the publishing at its row, and the next call tries again; a
 * finished publishing is not repeated. The tests inject host faults at the different stages and
 * read the messages in the host's log. CreateUDF and ExpandCapabilityMasks, which deal with
 * uncompressed formats, are tested at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/Guids.h"
#include "framework/PublishProperties.h"
#include "host/HostRoot.h"
#include "tests/framework/CodecBaseTestSupport.h"
#include "tests/framework/PublishTestSupport.h"

namespace {

constexpr GUID kCodecID = MakeGuid("{6B0EDFE8-C897-4F15-AC52-5ACCD596569C}");
const DecodeRangePair_t kOnePair[] = {{0, 2, 0, 0}};

CompInfo_t Row(u32 vcid, u32 standard) {
  // Fields not named below stay zero. The stored height is that of one field, so a frame of this
  // row has 2 * 288 = 576 lines.
  CompInfo_t c{};
  c.VCID = vcid;
  std::strcpy(c.Name, "row");
  c.SignalStandard = standard;
  c.NumFields = 2;
  c.StoredWidth = 720;
  c.StoredHeight = 288;
  c.ChromaSubSampling = 256;
  return c;
}

struct PublishTest : ::testing::Test {
  void SetUp() override {
    // Both counts are read before the first codec exists; taken later, they would include it and
    // the comparison in TearDown would not come out even.
    liveBefore = GetKOMLiveObjectCount();
    hostLiveBefore = GetHostLiveObjectCount();
    codec = NewCodec();
  }
  void TearDown() override {
    // The codecs have to go before the counts are compared, because a live codec keeps its
    // registry and the clones in it.
    for (FakeCodec* c : codecs) c->GetInnerUnknown()->Release();
    EXPECT_EQ(GetKOMLiveObjectCount(), liveBefore);
    EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore);
    EXPECT_EQ(root.Factory().OutstandingReferences(), 0u);
  }
  FakeCodec* NewCodec() {
    FakeCodec* c = NewFakeCodec();
    // Recorded before Initialize is checked, so a codec whose Initialize fails is still released
    // in TearDown.
    codecs.push_back(c);
    EXPECT_EQ(c->Initialize(&root), KOM_S_OK);
    // Three rows, one decode pair and no encode pairs: by default the codec is a decoder only. The
    // capabilities point into the fixture, whose rows must therefore stay in place while the codec
    // is in use.
    c->caps = {kCodecID, 3, 0, 0, 1, rows, nullptr, nullptr, kOnePair};
    return c;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> v;
    for (const auto& l : root.Log().PrinterLines()) v.push_back(l.text);
    return v;
  }
  static u32 U32(IDataFormat* f, const GUID& key) {
    // A property that was not written reads as 0xDEAD and so cannot be mistaken for one written as
    // 0.
    u32 v = 0xDEAD;
    f->GetValue(key, &v);
    return v;
  }
  // The VCIDs of the whole walk, from a null pointer to its end.
  std::vector<u32> Walk(FakeCodec* c, RVResult* end = nullptr) {
    std::vector<u32> ids;
    // One pointer carries the walk: null asks for the first format, and each success moves it one
    // on. Failure at the end leaves the last format in it, which is why it is released after the
    // loop.
    IDataFormat* f = nullptr;
    RVResult r;
    while ((r = c->GetDataFormat(&f)) == RVCODEC_SUCCESSFUL) ids.push_back(U32(f, PropKey_VCID));
    if (end) *end = r;
    if (f) f->Release();
    return ids;
  }
  using Strings = std::vector<std::string>;
  using Ids = std::vector<u32>;

  // The first two rows share a VCID and differ in their standard, so they are separate keys, and a
  // full walk reads 4000, 4000, 4001.
  CompInfo_t rows[3] = {Row(4000, 2), Row(4000, 8), Row(4001, 2)};
  HostRoot root;
  FakeCodec* codec = nullptr;
  std::vector<FakeCodec*> codecs;
  u32 liveBefore = 0, hostLiveBefore = 0;
};

TEST_F(PublishTest, PropertiesInOrderWithTheirTypes) {
  struct Want {
    GUID key;
    const char* type;
  };
  // The type is the one the value was written with, so an enum property written as a plain
  // unsigned long fails even if key and number are right.
  const Want want[] = {
      {PropKey_VCID, "unsigned long"},
      {PropKey_Name, "char*/256"},
      {PropKey_NumFields, "unsigned long"},
      {PropKey_DisplayWidth, "unsigned long"},
      {PropKey_DisplayHeight, "unsigned long"},
      {PropKey_CompressedFrameType, "DF_CompressedFrameType_t"},
      {PropKey_CompressionFamilyName, "char*/256"},
      {PropKey_BitRate, "unsigned long"},
      {PropKey_DFValueA, "unsigned long"},
      {PropKey_DFValueB, "unsigned long"},
      {PropKey_DFValueC, "unsigned long"},
      {PropKey_DFValueD, "unsigned long"},
      {PropKey_FrameLayout, "DF_FrameLayout_t"},
      {PropKey_FirstActiveLine, "unsigned long"},
      {PropKey_SecondFieldFirstActiveLine, "unsigned long"},
      {PropKey_SignalStandard, "DF_SignalStandard_t"},
      {PropKey_CompressionType, "DF_CompressionType_t"},
      {PropKey_CompressionFamily, "DF_CompressionFamilyEnum_t"},
      {PropKey_CompressionFactorLabel, "DF_CompressionFactorLabelType_t"},
      {PropKey_DFValueE, "unsigned long"},
      {PropKey_ComponentType, "DF_ComponentType_t"},
      {PropKey_ComponentRangeType, "DF_ComponentRangeType_t"},
      {PropKey_ColorSpace, "DF_ColorSpace_t"},
      {PropKey_ChromaSubSampling, "DF_ChromaSubSampling_t"},
      {PropKey_Height, "unsigned long"},
      {PropKey_Width, "unsigned long"},
      {PropKey_DFValueF, "unsigned long"},
      {PropKey_DFValueG, "unsigned long"},
      {PropKey_DFValueH, "unsigned long"},
      {PropKey_AspectRatio, "DF_AspectRatio_t"},
      {PropKey_DFFlagA, "_komBool"},
      {PropKey_DFFlagB, "_komBool"},
      {PropKey_ColorSiting, "DF_ColorSiting_t"},
      {PropKey_StoredWidth, "unsigned long"},
      {PropKey_StoredHeight, "unsigned long"},
      {PropKey_DFValueI, "unsigned long"},
      {PropKey_DFValueJ, "unsigned long"},
      {PropKey_Profile, "DF_Profile_t"},
      {PropKey_Level, "DF_Level_t"},
      {PropKey_BitRateType, "DF_BitRateType_t"},
      {PropKey_GOPSize, "unsigned long"},
      {PropKey_DFValueK, "unsigned long"},
      {PropKey_FrameRate, "double"},
      {PropKey_VBVBufferSize, "unsigned long"},
      {PropKey_MaxBitRate, "unsigned long"},
      {PropKey_DFValueL, "unsigned long"},
      {PropKey_DFFlagC, "_komBool"},
  };
  // Ties the table to the counts below, so an entry added or dropped by mistake is caught when
  // compiling.
  static_assert(std::size(want) == 47);
  RecordingDataFormat rec;
  WriteCompInfoProperties(&rec, rows[0], false);
  ASSERT_EQ(rec.writes.size(), 47u);
  for (std::size_t i = 0; i < 47; ++i) {
    EXPECT_EQ(rec.writes[i].key, want[i].key) << i;
    EXPECT_EQ(rec.writes[i].type, want[i].type) << i;
  }
  // The stored maximum compressed size follows ValueA when asked for.
  RecordingDataFormat withSize;
  WriteCompInfoProperties(&withSize, rows[0], true);
  ASSERT_EQ(withSize.writes.size(), 48u);
  // ValueA has index 8, so the extra property takes 9 and pushes ValueB from 9 to 10; the other 47
  // writes keep their order.
  EXPECT_EQ(withSize.writes[9].key, PropKey_MaxCompressedFrameSize);
  EXPECT_EQ(withSize.writes[9].type, "unsigned long");
  EXPECT_EQ(withSize.writes[10].key, PropKey_DFValueB);
}

// The frame sizes of the size hooks follow the row's properties, all
// between BeginEdit and EndEdit.
TEST_F(PublishTest, CreateCDFWritesTheSizesLastInsideOneEdit) {
  RecordingHost recorder;
  codec->UseHost(&recorder);
  IDataFormat* f = codec->CreateCDFFromCompInfo(&rows[0]);
  EXPECT_EQ(f, static_cast<IDataFormat*>(&recorder.format));
  const auto& w = recorder.format.writes;
  // BeginEdit, the row's 47 properties, two frame sizes and EndEdit make 51. Entry i of the table
  // in the test above is found at i + 1, which puts the last one, DFFlagC at 46, at 47.
  ASSERT_EQ(w.size(), 51u);
  EXPECT_EQ(w[0].type, "BeginEdit");
  EXPECT_EQ(w[1].key, PropKey_VCID);
  EXPECT_EQ(w[47].key, PropKey_DFFlagC);
  EXPECT_EQ(w[48].key, PropKey_UncompressedFrameSize);
  EXPECT_EQ(w[48].type, "unsigned long");
  EXPECT_EQ(w[49].key, PropKey_MaxCompressedFrameSize);
  EXPECT_EQ(w[49].type, "unsigned long");
  EXPECT_EQ(w[50].type, "EndEdit");
}

TEST_F(PublishTest, PublishesEveryRowInTableOrderWithSizesAndIdentities) {
  IDataFormat* f = nullptr;
  ASSERT_EQ(codec->GetDataFormat(&f), RVCODEC_SUCCESSFUL);
  HostDataFormat* h = HostDataFormat::From(f);
  EXPECT_EQ(h->DecoderID(), kCodecID);   // decode pairs: decoder
  EXPECT_EQ(h->EncoderID(), GUID_NULL);  // no encode pairs
  // 720 * 288 is 207360 for one field and 414720 for both; times 3 / 2 that makes 622080. The
  // division comes last, so nothing is lost to rounding.
  EXPECT_EQ(U32(f, PropKey_UncompressedFrameSize), 720u * 288 * 2 * 3 / 2);
  EXPECT_EQ(U32(f, PropKey_MaxCompressedFrameSize), 40000u);
  // The 49 are the row's 47 properties and the two frame sizes from the hooks.
  EXPECT_EQ(h->Bag().Size(), 50u);  // 49 properties and the compressed flag
  EXPECT_EQ(codec->GetPublishedCapabilities().compInfos, rows);
  // f still holds the first format, so this call steps to the second row, which has the same VCID
  // but standard 8.
  ASSERT_EQ(codec->GetDataFormat(&f), RVCODEC_SUCCESSFUL);
  DF_SignalStandard_t standard{};
  f->GetValue(PropKey_SignalStandard, &standard);
  EXPECT_EQ(standard, 8u);
  f->Release();
  EXPECT_EQ(Walk(codec), (Ids{4000, 4000, 4001}));
  EXPECT_EQ(codec->GetFormatRegistry().GetCount(), 3u);
}

TEST_F(PublishTest, AFailingSizeHookLeavesItsPropertyOut) {
  // An error code from this hook costs the format one property; the format itself is still
  // published.
  codec->maxCompressed = RVCODEC_ERROR_NOT_SUPPORTED;
  IDataFormat* f = nullptr;
  ASSERT_EQ(codec->GetDataFormat(&f), RVCODEC_SUCCESSFUL);
  EXPECT_FALSE(HostDataFormat::From(f)->Bag().Has(PropKey_MaxCompressedFrameSize));
  EXPECT_TRUE(HostDataFormat::From(f)->Bag().Has(PropKey_UncompressedFrameSize));
  f->Release();
}

TEST_F(PublishTest, EveryCodecObjectPublishesIntoItsOwnRegistry) {
  EXPECT_EQ(Walk(codec), (Ids{4000, 4000, 4001}));
  FakeCodec* second = NewCodec();
  EXPECT_EQ(Walk(second), (Ids{4000, 4000, 4001}));
  EXPECT_EQ(codec->GetFormatRegistry().GetCount(), 3u);
  // Published once per object: later calls do not ask the hook again.
  second->log.calls.clear();
  Walk(second);
  EXPECT_EQ(std::count(second->log.calls.begin(), second->log.calls.end(), "capabilities"), 0);
}

TEST_F(PublishTest, NullFormatStillPublishes) {
  // With nowhere to put a format the call reports success, and by then it has published all the
  // rows.
  EXPECT_EQ(codec->GetDataFormat(nullptr), RVCODEC_SUCCESSFUL);
  EXPECT_TRUE(codec->DataFormatsPublished());
  EXPECT_EQ(codec->GetFormatRegistry().GetCount(), 3u);
}

TEST_F(PublishTest, NoCapabilities) {
  // The encode count is already 0, so this leaves the codec with neither side.
  codec->caps.decodePairCount = 0;
  IDataFormat* f = nullptr;
  EXPECT_EQ(codec->GetDataFormat(&f), RVCODEC_ERROR_NO_DATA_FORMAT);
  EXPECT_EQ(codec->GetDataFormat(nullptr), RVCODEC_SUCCESSFUL);
  // Two calls leave one message: unlike a failed creation, having no capabilities is not tried
  // again at the next call.
  EXPECT_EQ(Messages(), Strings{"RVCodec: No Capabilities. Neither encode, nor decode\n"});
  // An encoder only: the identity goes to the encoder side.
  FakeCodec* encoder = NewCodec();
  encoder->caps.decodePairCount = 0;
  encoder->caps.encodePairCount = 1;
  ASSERT_EQ(encoder->GetDataFormat(&f), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(HostDataFormat::From(f)->DecoderID(), GUID_NULL);
  EXPECT_EQ(HostDataFormat::From(f)->EncoderID(), kCodecID);
  f->Release();
}

// A failed publishing stops at its row with the messages, and is tried again
// at the next call (not left empty for the object's life).
TEST_F(PublishTest, FailingHostFactoryStopsPublishingUntilItWorks) {
  root.Log().lines.clear();
  // The single failure hits the first row, so nothing is registered and the caller gets
  // RVCODEC_ERROR_NO_DATA_FORMAT; the cause appears in the log alone.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_E_NOINTERFACE, false, 0, 1});
  IDataFormat* f = nullptr;
  EXPECT_EQ(codec->GetDataFormat(&f), RVCODEC_ERROR_NO_DATA_FORMAT);
  EXPECT_EQ(Messages(), (Strings{"RVCodec : Error getting component factory\n",
                                 "RVCodec: Memory error. Failed to create CDF from CompInfo\n"}));
  EXPECT_FALSE(codec->DataFormatsPublished());
  EXPECT_EQ(Walk(codec), (Ids{4000, 4000, 4001}));
  EXPECT_TRUE(codec->DataFormatsPublished());
}

TEST_F(PublishTest, FactoryThatDeliversNothingDoesNotThrow) {
  root.Log().lines.clear();
  // Here the query reports success but delivers no factory. The codec has to check the pointer as
  // well as the result, and it answers with the same two messages as for a plain failure.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_E_NOINTERFACE, true, 0, 1});
  EXPECT_EQ(codec->GetDataFormat(nullptr), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(Messages(), (Strings{"RVCodec : Error getting component factory\n",
                                 "RVCodec: Memory error. Failed to create CDF from CompInfo\n"}));
}

TEST_F(PublishTest, FailedCreationKeepsEarlierRowsAndCompletesLater) {
  struct Case {
    HostFaultPoint point;
    GUID key;
    // When true, the faulty call reports success but hands out null.
    bool deliverNull;
  };
  const Case cases[] = {
      {HostFaultPoint::Create, CLSID_CompressedDataFormat, false},
      {HostFaultPoint::Create, CLSID_CompressedDataFormat, true},
      {HostFaultPoint::ObjectQuery, IID_IDataFormatEdit, false},
      {HostFaultPoint::ObjectQuery, IID_IDataFormatEdit, true},
  };
  for (const Case& c : cases) {
    FakeCodec* k = NewCodec();
    root.Log().lines.clear();
    // The second row fails once.
    root.Faults().Set(c.point, c.key, {KOM_E_OUTOFMEMORY, c.deliverNull, 1, 1});
    IDataFormat* f = nullptr;
    // The call succeeds although publishing broke off, because the registry already has a format
    // to give.
    ASSERT_EQ(k->GetDataFormat(&f), RVCODEC_SUCCESSFUL);
    EXPECT_EQ(U32(f, PropKey_VCID), 4000u);
    EXPECT_EQ(k->GetFormatRegistry().GetCount(), 1u);
    EXPECT_EQ(Messages(), (Strings{"RVCodec : Error creating CDF\n",
                                   "RVCodec: Memory error. Failed to create CDF from CompInfo\n"}));
    f->Release();
    // The next call publishes the rest; the first row is not registered twice.
    // (A walk begun before holds a copy that ends where the registry ended then.)
    EXPECT_EQ(Walk(k), (Ids{4000, 4000, 4001}));
    EXPECT_EQ(k->GetFormatRegistry().GetCount(), 3u);
    root.Faults().Clear();
  }
}

// A CDF without a codec face (or a success that hands out none) stops the
// publishing like a failed creation instead of throwing out of the call.
TEST_F(PublishTest, MissingCodecFaceStopsPublishingWithoutThrowing) {
  for (bool deliverNull : {false, true}) {
    FakeCodec* k = NewCodec();
    root.Log().lines.clear();
    root.Faults().Set(HostFaultPoint::ObjectQuery, IID_ICodecDataFormat, {KOM_E_NOINTERFACE, deliverNull, 0, 1});
    IDataFormat* f = nullptr;
    EXPECT_EQ(k->GetDataFormat(&f), RVCODEC_ERROR_NO_DATA_FORMAT);
    EXPECT_EQ(f, nullptr);
    // One message where a failed creation leaves two: the format was created, and the failure
    // comes later, when its codec face is asked for.
    EXPECT_EQ(Messages(), Strings{"RVCodec: Memory error. Failed to create CDF from CompInfo\n"});
    EXPECT_EQ(Walk(k), (Ids{4000, 4000, 4001}));
  }
}

TEST_F(PublishTest, BuildCapabilitiesPublishesEveryTime) {
  codec->BuildCapabilities();
  codec->BuildCapabilities();  // merges: nothing new
  EXPECT_EQ(codec->GetFormatRegistry().GetCount(), 3u);
  // Called directly, BuildCapabilities fills the registry but does not mark the formats as
  // published. The walk below therefore publishes once more, and merging by key keeps the count at
  // three.
  EXPECT_FALSE(codec->DataFormatsPublished());
  EXPECT_EQ(Walk(codec), (Ids{4000, 4000, 4001}));
}

u32 RasterValue(IDataFormat* f, const GUID& key) {
  // If the raster properties were missing, 0xDEAD would show, so the zeros expected in the last
  // case of the next test are values really written.
  u32 v = 0xDEAD;
  f->GetValue(key, &v);
  return v;
}

TEST_F(PublishTest, CreateUDFWritesTheRecordAndItsRasterSize) {
  CompInfo_t row = Row(4000, 2);
  // Chosen to differ from the sizes that standard 2 gives, so the results show which source was
  // used.
  row.StoredWidth = 1440;
  row.StoredHeight = 540;
  struct Case {
    u32 standard, resolution, fieldOrder, geometry, height, width;
  };
  // With geometry 2 or 1 the size follows from the standard: 720 wide with 248 or 243 lines.
  // Geometry 4 takes the row's stored size, 1440 by 540. Standard 32 with field order 2 yields no
  // size, and both properties are written as 0.
  const Case cases[] = {
      {2, 1, 1, 2, 248, 720},
      {2, 1, 1, 1, 243, 720},
      {2, 1, 1, 4, 540, 1440},
      {32, 1, 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const UDFInfo_t u = {4, 1, 1, c.resolution, c.standard, 1, 1, c.fieldOrder, 1, c.geometry, 0, 16, 0x7FFFFFFF};
    IDataFormat* f = codec->CreateUDF(&u, &row);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(RasterValue(f, PropKey_RasterHeight), c.height) << c.standard << "/" << c.geometry;
    EXPECT_EQ(RasterValue(f, PropKey_RasterWidth), c.width);
    DF_RasterGeometryType_t g{};
    EXPECT_EQ(f->GetValue(PropKey_RasterGeometryType, &g), 0u);
    EXPECT_EQ(g, c.geometry);
    _komBool flagB{};
    EXPECT_EQ(f->GetValue(PropKey_DFFlagB, &flagB), 0u);
    // The flag keeps its full value and is not reduced to 0 or 1.
    EXPECT_EQ(flagB, 0x7FFFFFFFu);
    EXPECT_EQ(RasterValue(f, PropKey_UDFField11), 16u);
    EXPECT_EQ(HostDataFormat::From(f)->Bag().Size(), 16u);  // 15 and the compressed flag
    EXPECT_FALSE(HostDataFormat::From(f)->IsCompressedFormat());
    f->Release();
  }
  const UDFInfo_t u = {4, 1, 1, 1, 2, 1, 1, 1, 1, 2, 0, 16, 0};
  root.Log().lines.clear();
  // The three faults hit creation, the edit interface and the factory in turn. Each makes
  // CreateUDF return null and leaves its own message, so the log below must list them in this
  // order.
  root.Faults().Set(HostFaultPoint::Create, CLSID_UncompressedDataFormat, {KOM_E_OUTOFMEMORY, false, 0, 1});
  EXPECT_EQ(codec->CreateUDF(&u, &row), nullptr);
  root.Faults().Set(HostFaultPoint::ObjectQuery, IID_IDataFormatEdit, {KOM_E_NOINTERFACE, false, 0, 1});
  EXPECT_EQ(codec->CreateUDF(&u, &row), nullptr);
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_E_NOINTERFACE, false, 0, 1});
  EXPECT_EQ(codec->CreateUDF(&u, &row), nullptr);
  EXPECT_EQ(Messages(), (Strings{"RVCodec : Error creating CDF\n", "RVCodec : Error creating UDF\n",
                                 "RVCodec : Error getting component factory\n"}));
}

TEST(ExpandCapabilityMasksTest, CombinationsInFieldOrder) {
  // Five fields hold several choices as bits: colour space 12 = 4 | 8, component order 3 = 1 | 2,
  // component type 109 = 1 | 4 | 8 | 32 | 64, field order 14 = 2 | 4 | 8 and geometry 3 = 1 | 2.
  // That makes 2 * 2 * 5 * 3 * 2 = 120 combinations, and the element already in the vector makes
  // 121.
  const UDFInfo_t row0 = {12, 3, 1, 1, 2, 109, 1, 14, 1, 3, 0, 16, 0x7FFFFFFF};
  std::vector<UDFInfo_t> out(1);  // appends after what is there
  ExpandCapabilityMasks(row0, out);
  ASSERT_EQ(out.size(), 121u);
  // Raster geometry turns fastest, colour space slowest.
  EXPECT_EQ(out[1].ColorSpace, 4u);
  // Counting from index 1, geometry changes at every entry, field order every 2, component type
  // every 6, component order every 30 and colour space every 60. Index 7 is thus the first with
  // component type 4.
  EXPECT_EQ(out[1].RasterGeometryType, 1u);
  EXPECT_EQ(out[2].RasterGeometryType, 2u);
  EXPECT_EQ(out[3].BufferFieldOrder, 4u);
  EXPECT_EQ(out[1].BufferFieldOrder, 2u);
  EXPECT_EQ(out[1].ComponentType, 1u);
  EXPECT_EQ(out[7].ComponentType, 4u);
  // The last entry holds the highest bit of each mask.
  EXPECT_EQ(out[120].ColorSpace, 8u);
  EXPECT_EQ(out[120].ColorComponentOrder, 2u);
  EXPECT_EQ(out[120].ComponentType, 64u);
  EXPECT_EQ(out[120].BufferFieldOrder, 8u);
  EXPECT_EQ(out[120].RasterGeometryType, 2u);
  for (std::size_t i = 1; i < out.size(); ++i) {
    EXPECT_EQ(out[i].Field11, 16u);
    // Copied whole to every entry: although it has 31 bits set, this field is not treated as a
    // mask.
    EXPECT_EQ(out[i].FlagB, 0x7FFFFFFFu);
    EXPECT_EQ(out[i].SignalStandard, 2u);
  }

  UDFInfo_t all = row0;
  all.ColorSpace = 4;
  all.ColorComponentOrder = 1;
  all.BufferFieldOrder = 2;
  all.RasterGeometryType = 1;
  // The other masks are cut to a single bit, so this field alone multiplies. Of its 31 set bits
  // just the lowest 14 count, 1 << 0 up to 1 << 13 = 8192; the higher ones add no entries.
  all.ComponentType = 0x7FFFFFFF;
  std::vector<UDFInfo_t> types;
  ExpandCapabilityMasks(all, types);
  ASSERT_EQ(types.size(), 14u);
  for (u32 i = 0; i < 14; ++i) EXPECT_EQ(types[i].ComponentType, 1u << i);

  UDFInfo_t none = row0;
  // A resolution of 8 matches no choice. One field without a match makes the whole product zero,
  // so nothing is appended even though the other masks are still full.
  none.Resolution = 8;
  std::vector<UDFInfo_t> empty;
  ExpandCapabilityMasks(none, empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
