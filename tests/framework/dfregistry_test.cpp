/*
 * Puts DataFormatRegistry through its paces against the test host: formats go in through AddCDF
 * and come back through the CopySelectedFormat walk, the copies by key and the codec identifier
 * lookups. Formats with signal standard 1024 are keyed by VCID and stored raster size, the others
 * by VCID and standard, yet both kinds join one chain in registration order. The fixture owns the
 * formats it makes while the registry owns its clones, so teardown can compare the host's live
 * object count with the one taken in SetUp. Host failures are injected through root.Faults(), and
 * the tests then check what the registry and the caller's object still hold.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/DataFormatRegistry.h"
#include "framework/Guids.h"
#include "host/HostRoot.h"

namespace {

constexpr GUID kDecoderA = MakeGuid("{11111111-0000-0000-0000-000000000001}");
constexpr GUID kDecoderB = MakeGuid("{11111111-0000-0000-0000-000000000002}");
constexpr GUID kEncoderA = MakeGuid("{22222222-0000-0000-0000-000000000001}");
constexpr GUID kEncoderB = MakeGuid("{22222222-0000-0000-0000-000000000002}");
constexpr u32 E(KOMResult r) { return static_cast<u32>(r); }

struct DataFormatRegistryTest : ::testing::Test {
  void SetUp() override { hostLiveBefore = GetHostLiveObjectCount(); }
  void TearDown() override {
    // Both the fixture's references and the registry's clones must be gone before the count is
    // read. A reference that a test forgot to release shows up as a difference there.
    for (HostDataFormat* f : made) f->Release();
    registry.reset();
    EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore);  // every clone released
  }
  // A compressed format; released by the fixture.
  HostDataFormat* Cdf(u32 vcid, u32 standard, GUID decoder = GUID_NULL, GUID encoder = GUID_NULL) {
    HostDataFormat* f = root.NewDataFormat(true);
    f->Bag().Put(PropKey_VCID, vcid);
    f->Bag().Put(PropKey_SignalStandard, DF_SignalStandard_t{standard});
    f->SetDecoderID(decoder);
    f->SetEncoderID(encoder);
    // Recording the pointer hands ownership to the fixture. That is why tests can pass the result
    // straight to AddCDF, which does not take over the caller's reference.
    made.push_back(f);
    return f;
  }
  // Standard 1024 makes AddCDF use the raster-keyed map, and that key needs both a stored width
  // and a stored height; AddRefusals shows the answer when the height is left out.
  HostDataFormat* Arbitrary(u32 vcid, u32 width, u32 height) {
    HostDataFormat* f = Cdf(vcid, 1024);
    f->Bag().Put(PropKey_StoredWidth, width);
    f->Bag().Put(PropKey_StoredHeight, height);
    return f;
  }
  static u32 Vcid(IDataFormat* f) {
    // The result of GetValue is ignored, so a read that writes nothing comes back as 0, a VCID
    // that no test registers.
    u32 v = 0;
    f->GetValue(PropKey_VCID, &v);
    return v;
  }
  static u32 Standard(IDataFormat* f) {
    DF_SignalStandard_t v{};
    f->GetValue(PropKey_SignalStandard, &v);
    return v;
  }

  // Members are destroyed in reverse order, so root, declared first, outlives the registry and the
  // clones it got from the host.
  HostRoot root;
  std::unique_ptr<DataFormatRegistry> registry = std::make_unique<DataFormatRegistry>();
  std::vector<HostDataFormat*> made;
  u32 hostLiveBefore = 0;
};

TEST_F(DataFormatRegistryTest, Keys) {
  // The standard fills the low 11 bits and the VCID sits above them: 4000 << 11 is 8192000, and
  // standard 2 makes it 8192002.
  EXPECT_EQ(MakeFormatKey(4000, 2), (4000u << 11) | 2u);
  EXPECT_EQ(MakeFormatKey(4105, 128), 8407040u + 128u);
  // Just the low 16 bits of the width reach the key: 0x11920 becomes 0x1920 in the upper half,
  // above the height 1080 (0x438), which gives 0x19200438.
  const auto k = DataFormatRegistry::MakeArbitraryRasterKey(4000, 0x11920, 1080);
  EXPECT_EQ(k.first, 4000u);
  EXPECT_EQ(k.second, (0x1920u << 16) | 1080u);
}

TEST_F(DataFormatRegistryTest, AddRefusals) {
  EXPECT_EQ(registry->AddCDF(nullptr), E(KOM_E_POINTER));
  HostDataFormat* invalid = Cdf(4000, 2);
  invalid->SetValid(false);
  EXPECT_EQ(registry->AddCDF(invalid), E(KOM_E_INVALIDARG));
  HostDataFormat* noHeight = Cdf(4000, 1024);
  noHeight->Bag().Put(PropKey_StoredWidth, 1920u);
  EXPECT_EQ(registry->AddCDF(noHeight), RVCODEC_E_MISSING_RASTER_SIZE);
  EXPECT_EQ(registry->GetCount(), 0u);
  // A null pointer inside out asks for the first format, which an empty registry cannot give. A
  // null argument is a different case and is answered with success even here.
  IDataFormat* out = nullptr;
  EXPECT_EQ(registry->CopySelectedFormat(&out), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(registry->CopySelectedFormat(nullptr), RVCODEC_SUCCESSFUL);
}

TEST_F(DataFormatRegistryTest, RegistrationKeepsAClone) {
  HostDataFormat* a = Cdf(4000, 2, kDecoderA);
  const u32 refsBefore = a->RefCount();
  EXPECT_EQ(registry->AddCDF(a), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(a->RefCount(), refsBefore);  // the caller's object is neither kept nor released
  EXPECT_EQ(a->Next(), nullptr);
  a->Bag().Put(PropKey_VCID, 9u);  // later changes do not reach the registered clone
  IDataFormat* out = nullptr;
  ASSERT_EQ(registry->CopySelectedFormat(&out), RVCODEC_SUCCESSFUL);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, static_cast<IDataFormat*>(a));
  EXPECT_EQ(Vcid(out), 4000u);
  // The identifiers are held apart from the property bag, so this checks that cloning brings them
  // along as well.
  EXPECT_EQ(HostDataFormat::From(out)->DecoderID(), kDecoderA);
  out->Release();
}

// Merging: identifiers already set are never overwritten; only the first
// registration's object stays.
TEST_F(DataFormatRegistryTest, ReRegistrationMergesMissingIdentifiers) {
  // dec1 and enc1 go in with the first registration, dec2 and enc2 with the second; the last two
  // are what the lookups must then answer.
  struct Case {
    GUID dec1, enc1, dec2, enc2, wantDec, wantEnc;
  };
  // Rows one and two fill the missing side from the second registration. Row three offers both
  // sides again and changes nothing, row four offers another decoder and still no encoder, and row
  // five starts with neither and takes both.
  const Case cases[] = {
      {kDecoderA, GUID_NULL, GUID_NULL, kEncoderA, kDecoderA, kEncoderA},
      {GUID_NULL, kEncoderA, kDecoderA, GUID_NULL, kDecoderA, kEncoderA},
      {kDecoderA, kEncoderA, kDecoderB, kEncoderB, kDecoderA, kEncoderA},
      {kDecoderA, GUID_NULL, kDecoderB, GUID_NULL, kDecoderA, GUID_NULL},
      {GUID_NULL, GUID_NULL, kDecoderB, kEncoderB, kDecoderB, kEncoderB},
  };
  for (const Case& c : cases) {
    DataFormatRegistry r;
    HostDataFormat* first = Cdf(4003, 32, c.dec1, c.enc1);
    // Different bit rates under one key mark which object was kept: reading 1 below means that
    // nothing but identifiers came over from the second.
    first->Bag().Put(PropKey_BitRate, 1u);
    HostDataFormat* second = Cdf(4003, 32, c.dec2, c.enc2);
    second->Bag().Put(PropKey_BitRate, 2u);
    EXPECT_EQ(r.AddCDF(first), RVCODEC_SUCCESSFUL);
    EXPECT_EQ(r.AddCDF(second), RVCODEC_SUCCESSFUL);
    EXPECT_EQ(r.GetCount(), 1u);
    EXPECT_EQ(r.GetCodecID(4003, 32, CodecOperation_t{2}), c.wantDec);
    EXPECT_EQ(r.GetCodecID(4003, 32, CodecOperation_t{1}), c.wantEnc);
    IDataFormat* out = nullptr;
    ASSERT_EQ(r.CopySelectedFormat(&out), RVCODEC_SUCCESSFUL);
    u32 bitRate = 0;
    out->GetValue(PropKey_BitRate, &bitRate);
    EXPECT_EQ(bitRate, 1u);
    EXPECT_EQ(r.CopySelectedFormat(&out), E(KOM_E_FAIL));  // one format in the chain
    out->Release();
  }
}

TEST_F(DataFormatRegistryTest, WalkFollowsRegistrationOrderAcrossBothMaps) {
  // Keys deliberately out of order: the chain follows registration.
  registry->AddCDF(Cdf(4005, 2));
  registry->AddCDF(Arbitrary(4000, 1920, 1080));
  registry->AddCDF(Cdf(4000, 8));
  registry->AddCDF(Arbitrary(4000, 1280, 720));
  registry->AddCDF(Cdf(4000, 2));
  EXPECT_EQ(registry->GetCount(), 5u);
  const u32 wantStandard[] = {2, 1024, 8, 1024, 2};
  const u32 wantVcid[] = {4005, 4000, 4000, 4000, 4000};
  // Null starts the walk at the first registered format; every later call passes back what the
  // last one gave and moves to its successor. A single Release at the end balances the whole walk.
  IDataFormat* walker = nullptr;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(registry->CopySelectedFormat(&walker), RVCODEC_SUCCESSFUL) << i;
    EXPECT_EQ(Vcid(walker), wantVcid[i]) << i;
    EXPECT_EQ(Standard(walker), wantStandard[i]) << i;
  }
  // The step before held a width of 1280, so 0 shows that moving on leaves no property of the
  // previous format behind.
  u32 width = 0;
  walker->GetValue(PropKey_StoredWidth, &width);
  EXPECT_EQ(width, 0u);  // the last one is a 525-line format
  // End of the chain: the host's failure passes on and the object keeps the last format.
  EXPECT_EQ(registry->CopySelectedFormat(&walker), E(KOM_E_FAIL));
  EXPECT_EQ(Vcid(walker), 4000u);
  // If the host reports success but gives no successor, the registry still answers with an error,
  // so a caller that loops while the result is success does stop.
  root.Faults().SetEndOfChainResult(KOM_S_OK);  // 0 without a successor
  EXPECT_EQ(registry->CopySelectedFormat(&walker), E(KOM_E_POINTER));
  // An object that is not valid restarts at the default format.
  HostDataFormat::From(walker)->SetValid(false);
  ASSERT_EQ(registry->CopySelectedFormat(&walker), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(Vcid(walker), 4005u);
  ASSERT_EQ(registry->CopySelectedFormat(&walker), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(Standard(walker), 1024u);
  walker->Release();
}

TEST_F(DataFormatRegistryTest, HostFailuresPassOnAndChangeNothing) {
  registry->AddCDF(Cdf(4000, 2));
  registry->AddCDF(Cdf(4000, 8));
  IDataFormat* walker = nullptr;
  ASSERT_EQ(registry->CopySelectedFormat(&walker), RVCODEC_SUCCESSFUL);
  // The fault's fields are the result, whether to report success without an object, how many
  // matching calls to let through first, and how many to hit. This one fails the next query once.
  root.Faults().Set(HostFaultPoint::ObjectQuery, IID_ICodecDataFormat, {KOM_E_NOINTERFACE, false, 0, 1});
  EXPECT_EQ(registry->CopySelectedFormat(&walker), E(KOM_E_NOINTERFACE));
  EXPECT_EQ(Standard(walker), 2u);
  root.Faults().Set(HostFaultPoint::ObjectQuery, IID_IDataFormat, {KOM_E_NOINTERFACE, true, 0, 1});
  EXPECT_EQ(registry->CopySelectedFormat(&walker), E(KOM_E_POINTER));  // success without an object
  EXPECT_EQ(Standard(walker), 2u);
  // Both faults are used up and walker still holds standard 2, so the walk resumes where it stood
  // and reaches 8 without skipping it.
  ASSERT_EQ(registry->CopySelectedFormat(&walker), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(Standard(walker), 8u);
  walker->Release();
  // A null clone for the caller is a failure, not an empty success.
  IDataFormat* fresh = nullptr;
  root.Faults().Set(HostFaultPoint::Clone, {KOM_E_FAIL, false, 0, 1});
  EXPECT_EQ(registry->CopySelectedFormat(&fresh), E(KOM_E_OUTOFMEMORY));
  EXPECT_EQ(fresh, nullptr);
}

TEST_F(DataFormatRegistryTest, FailedCloneRegistersNothing) {
  registry->AddCDF(Cdf(4000, 2));
  root.Faults().Set(HostFaultPoint::Clone, {KOM_E_FAIL, false, 0, 1});
  EXPECT_EQ(registry->AddCDF(Cdf(4000, 8)), E(KOM_E_OUTOFMEMORY));
  EXPECT_EQ(registry->GetCount(), 1u);
  IDataFormat* out = nullptr;
  // The refused key must not be found either: a failed clone may leave neither a map entry nor a
  // link in the chain.
  EXPECT_EQ(registry->CopyCDF(4000, DF_SignalStandard_t{8}, &out), RVCODEC_ERROR_INVALID_PARAMETER);
  // The same key registers once the host can clone again, and joins the chain.
  EXPECT_EQ(registry->AddCDF(Cdf(4000, 8)), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(registry->GetCount(), 2u);
  ASSERT_EQ(registry->CopySelectedFormat(&out), RVCODEC_SUCCESSFUL);
  // The second step proves that the new clone was linked behind standard 2 and not merely entered
  // in the map.
  ASSERT_EQ(registry->CopySelectedFormat(&out), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(Standard(out), 8u);
  out->Release();
}

TEST_F(DataFormatRegistryTest, CopyByKey) {
  registry->AddCDF(Cdf(4000, 2));
  registry->AddCDF(Arbitrary(4001, 1920, 1080));
  IDataFormat* out = nullptr;
  EXPECT_EQ(registry->CopyCDF(4000, DF_SignalStandard_t{2}, nullptr), E(KOM_E_POINTER));
  // Zero VCID, zero standard and standard 1024 are refused as arguments, the last because such
  // formats are found by raster size. A well-formed key that is not registered gets
  // RVCODEC_ERROR_INVALID_PARAMETER instead.
  EXPECT_EQ(registry->CopyCDF(0, DF_SignalStandard_t{2}, &out), E(KOM_E_INVALIDARG));
  EXPECT_EQ(registry->CopyCDF(4000, DF_SignalStandard_t{0}, &out), E(KOM_E_INVALIDARG));
  EXPECT_EQ(registry->CopyCDF(4000, DF_SignalStandard_t{1024}, &out), E(KOM_E_INVALIDARG));
  EXPECT_EQ(registry->CopyCDF(4000, DF_SignalStandard_t{8}, &out), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(registry->CopyCDF(4000, DF_SignalStandard_t{2}, &out), RVCODEC_SUCCESSFUL);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Standard(out), 2u);
  // Into an existing object: a copy.
  IDataFormat* const same = out;
  EXPECT_EQ(registry->CopyArbitraryRasterCDF(0, 1920, 1080, &out), E(KOM_E_INVALIDARG));
  EXPECT_EQ(registry->CopyArbitraryRasterCDF(4001, 1280, 720, &out), RVCODEC_ERROR_INVALID_PARAMETER);
  ASSERT_EQ(registry->CopyArbitraryRasterCDF(4001, 1920, 1080, &out), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(out, same);
  EXPECT_EQ(Vcid(out), 4001u);
  out->Release();
}

TEST_F(DataFormatRegistryTest, CodecIdentifiersByOperation) {
  registry->AddCDF(Cdf(4000, 2, kDecoderA, kEncoderA));
  registry->AddCDF(Arbitrary(4001, 1920, 1080));
  // Registers the same VCID and size again, to bring a decoder to an entry that has no identifiers
  // yet.
  HostDataFormat* arbitraryIds = Arbitrary(4001, 1920, 1080);
  arbitraryIds->SetDecoderID(kDecoderB);
  registry->AddCDF(arbitraryIds);  // merges the decoder only
  struct Case {
    u32 op;
    GUID want;
  };
  // Operations 1 and 4 select the encoder, 2 and 8 the decoder. They are compared as whole values,
  // not tested as bits: 3, which is 1 | 2, finds nothing, and neither does 0.
  for (const Case& c : {Case{1, kEncoderA}, Case{4, kEncoderA}, Case{2, kDecoderA}, Case{8, kDecoderA},
                        Case{3, GUID_NULL}, Case{0, GUID_NULL}})
    EXPECT_EQ(registry->GetCodecID(4000, 2, CodecOperation_t{c.op}), c.want) << c.op;
  EXPECT_EQ(registry->GetCodecID(4000, 8, CodecOperation_t{2}), GUID_NULL);
  EXPECT_EQ(registry->GetArbitraryRasterCodecID(4001, 1920, 1080, CodecOperation_t{2}), kDecoderB);
  EXPECT_EQ(registry->GetArbitraryRasterCodecID(4001, 1920, 1080, CodecOperation_t{1}), GUID_NULL);

  // The key is read from the format's own properties. The formats passed here carry no identifiers
  // themselves, so a decoder that comes back must be the registered one.
  EXPECT_EQ(registry->GetCodecIDForFormat(Cdf(4000, 2), CodecOperation_t{2}), kDecoderA);
  EXPECT_EQ(registry->GetCodecIDForFormat(Cdf(4000, 0), CodecOperation_t{2}), GUID_NULL);
  EXPECT_EQ(registry->GetCodecIDForFormat(Arbitrary(4001, 1920, 1080), CodecOperation_t{8}), kDecoderB);
  // Without a stored size no raster key can be formed, and the lookup answers GUID_NULL where
  // AddCDF would report an error.
  HostDataFormat* noSize = Cdf(4001, 1024);
  EXPECT_EQ(registry->GetCodecIDForFormat(noSize, CodecOperation_t{2}), GUID_NULL);
}

}  // namespace
