// Preset of a stream sample against the declared type, and the search for
// the best compression type.
#include <fstream>
#include <iterator>

#include "tests/plugin/ModuleTestSupport.h"

#include "plugin/CompressionTable.h"
#include "tests/support/FfmpegReference.h"

namespace {

using moduletest::FakeEngine;
using moduletest::ModuleFixture;

// Checks how a stream's properties are matched against the table of compression types, first by
// calling the search directly and then through Preset on a configured codec. The streams are made
// up here and handed to the search or to a fake engine as its parse result. Preset compares that
// result with a declared format. A fit completes the declaration, while a mismatch writes the best
// type found into the sample. The last test repeats the path with the real engine and real stream
// files.
StreamInfo_t Stream(u16 w, u16 h, u32 profile, u32 level, u32 bitRate, u32 chroma) {
  StreamInfo_t s{};
  s.horizontalSize = w;
  s.verticalSize = h;
  s.profile = profile;
  s.level = level;
  s.bitRate = bitRate;
  s.chromaSubSampling = chroma;
  s.vbvBufferBytes = 1835008;
  s.frameBytes = 622080;
  return s;
}

TEST(BestCompressionMatch, WorkedStreams) {
  CompInfo_t best{};
  StreamInfo_t ntsc = Stream(720, 480, 4, 4, 8000000, 256);
  ASSERT_TRUE(CRVVeskMPEG2IBPCodec::FindBestCompressionMatch(&ntsc, &best));
  EXPECT_EQ(best.VCID, 4000u);
  // The standard matters as well as the VCID: 4000 stands for 480 lines under standard 2 and for
  // 576 lines under standard 8.
  EXPECT_EQ(best.SignalStandard, 2u);

  StreamInfo_t hdv = Stream(1440, 1080, 4, 8, 25000000, 256);
  ASSERT_TRUE(CRVVeskMPEG2IBPCodec::FindBestCompressionMatch(&hdv, &best));
  EXPECT_EQ(best.VCID, 4003u);
  EXPECT_EQ(best.SignalStandard, 32u);

  StreamInfo_t high422 = Stream(720, 576, 32, 4, 15000000, 1);
  ASSERT_TRUE(CRVVeskMPEG2IBPCodec::FindBestCompressionMatch(&high422, &best));
  // Chroma 1 and profile 32 lead away from 4000, although that type has the same picture size.
  EXPECT_EQ(best.VCID, 4016u);

  StreamInfo_t none = Stream(640, 480, 4, 4, 8000000, 256);
  // A marker value: a search that finds nothing must leave the caller's result as it was.
  best.VCID = 12345;
  EXPECT_FALSE(CRVVeskMPEG2IBPCodec::FindBestCompressionMatch(&none, &best));
  EXPECT_EQ(best.VCID, 12345u);
}

// A codec configured with a fake engine and one sample over a small header. Tests choose the
// stream by setting the engine's parsed result, then look at the property bags of the sample and
// the declaration to see which one Preset wrote.
struct Preset : ModuleFixture {
  void SetUp() override {
    ModuleFixture::SetUp();
    engine = InstallEngine();
    // Passing the fake matters: with a null argument the codec is configured with the real engine.
    Configure(engine);
    sample = Descriptor(header, sizeof header);
  }
  // A declaration of the given row.
  KOMPtr<IDataFormat> Declared(u32 vcid, u32 standard) {
    // Both values are needed to pick a row, because one VCID can appear under several standards.
    for (const CompInfo_t& r : CompressionTable) {
      if (r.VCID != vcid || r.SignalStandard != standard) continue;
      KOMPtr<IDataFormat> f = Compressed(vcid, standard);
      HostPropertyBag& bag = HostDataFormat::From(f.Get())->Bag();
      // The stored height counts the lines of one field. Preset compares it times the number of
      // fields, so 240 with 2 fields fits a 480-line stream.
      bag.Put(PropKey_StoredHeight, r.StoredHeight);
      bag.Put(PropKey_StoredWidth, r.StoredWidth);
      bag.Put(PropKey_NumFields, r.NumFields);
      bag.Put(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{r.ChromaSubSampling});
      bag.Put(PropKey_Level, DF_Level_t{r.Level});
      bag.Put(PropKey_Profile, DF_Profile_t{r.Profile});
      return f;
    }
    // A pair that is not in the table gives an empty pointer, which the tests do not check for.
    // Ask for published pairs.
    return {};
  }
  template <class T>
  T SampleValue(const GUID& key) {
    // Zeroed first, so a failed read is reported by the expectation and still returns a defined
    // value.
    T v{};
    EXPECT_EQ(sample->GetValue(key, &v), 0u);
    return v;
  }

  FakeEngine* engine = nullptr;
  // The sample's descriptor is built over these bytes. Members are destroyed in reverse order, so
  // the descriptor goes first.
  u8 header[64] = {};
  KOMPtr<IBufferDescriptor> sample;
};

TEST_F(Preset, MismatchNamesTheBestType) {
  // This row stands for 576 lines, so the 480-line stream differs from it in height.
  engine->parsed = Stream(720, 480, 4, 4, 8000000, 256);
  auto declared = Declared(4000, 8);
  EXPECT_EQ(face->Preset(sample.Get(), declared.Get()), RVCODEC_ERROR_HEIGHT_MISMATCH);
  EXPECT_TRUE(Logged("MPEG2IBP: expected height 576, actual height 480\n"));
  EXPECT_TRUE(Logged("MPEG2IBP: Overwriting VCID with 4000\n"));
  EXPECT_EQ(SampleValue<u32>(PropKey_VCID), 4000u);
  // The VCID equals the declared one, so the standard is what shows the correction: 2 in place of
  // the declared 8.
  EXPECT_EQ(SampleValue<DF_SignalStandard_t>(PropKey_SignalStandard), 2u);
  EXPECT_EQ(SampleValue<DF_ChromaSubSampling_t>(PropKey_ChromaSubSampling), 256u);
  // A declaration that does not fit is not completed with the stream's sizes.
  EXPECT_FALSE(HostDataFormat::From(declared.Get())->Bag().Has(PropKey_UncompressedFrameSize));

  // The search uses the stream's chroma for the sample, not the row's.
  engine->parsed = Stream(720, 576, 32, 4, 15000000, 1);
  auto mp = Declared(4000, 8);
  // The size fits here, but the stream has profile 32 and the row has 4.
  EXPECT_EQ(face->Preset(sample.Get(), mp.Get()), RVCODEC_ERROR_PROFILE_MISMATCH);
  EXPECT_EQ(SampleValue<u32>(PropKey_VCID), 4016u);
  EXPECT_EQ(SampleValue<DF_ChromaSubSampling_t>(PropKey_ChromaSubSampling), 1u);
}

TEST_F(Preset, FittingDeclarationIsCompleted) {
  // Size, profile, level and chroma all agree with the declared row.
  engine->parsed = Stream(720, 576, 4, 4, 15000000, 256);
  auto declared = Declared(4000, 8);
  ASSERT_EQ(face->Preset(sample.Get(), declared.Get()), 0u);
  u32 v = 0;
  EXPECT_EQ(declared->GetValue(PropKey_VBVBufferSize, &v), 0u);
  EXPECT_EQ(v, 1835008u);
  EXPECT_EQ(declared->GetValue(PropKey_UncompressedFrameSize, &v), 0u);
  // The frame size is passed on from the parse result. For this picture it equals 720 x 576 x 1.5
  // = 622080 bytes, the size of an 8-bit 4:2:0 frame.
  EXPECT_EQ(v, 622080u);
  // A fit writes to the declaration and leaves the sample alone. A mismatch does the reverse.
  EXPECT_FALSE(Bag(sample.Get()).Has(PropKey_VCID));
}

TEST_F(Preset, ToleratedLevelAndChroma) {
  // Level 8 stream declared at level 16 with a size level 8 allows.
  engine->parsed = Stream(1440, 1080, 4, 8, 25000000, 256);
  auto declared = Declared(4025, 32);  // 1440 x 540 x 2, MP@HL? see the row
  // Level, profile and stored width are replaced here, so the row itself still supplies the
  // height, the field count and the chroma.
  HostDataFormat::From(declared.Get())->Bag().Put(PropKey_Level, DF_Level_t{16});
  HostDataFormat::From(declared.Get())->Bag().Put(PropKey_Profile, DF_Profile_t{4});
  HostDataFormat::From(declared.Get())->Bag().Put(PropKey_StoredWidth, u32{1440});
  EXPECT_EQ(face->Preset(sample.Get(), declared.Get()), 0u);
  EXPECT_TRUE(Logged("MPEG2IBP: Stored size is (1440, 540), which is allowed by level 8.\n Ignoring mismatch."));
  // The call succeeds, yet the sample is told the stream's real level, 8, and not the declared 16.
  EXPECT_EQ(SampleValue<DF_Level_t>(PropKey_Level), 8u);

  // The same at stored width 1920 is not compliant.
  HostDataFormat::From(declared.Get())->Bag().Put(PropKey_StoredWidth, u32{1920});
  // The stream and the rest of the declaration are unchanged, so the wider stored size alone turns
  // the tolerated level into an error.
  EXPECT_EQ(face->Preset(sample.Get(), declared.Get()), RVCODEC_ERROR_LEVEL_MISMATCH);
  EXPECT_TRUE(Logged("MPEG2IBP: Stored size is (1920, 540), which is not compliant with level 8.\n"));

  // 4:2:2 declared 4:2:0: tolerated by the 4:2:2 profile, not by Main.
  engine->parsed = Stream(720, 576, 64, 4, 50000000, 1);
  auto p422 = Declared(4000, 8);
  // Raised to the stream's own profile, so that the profile check passes and the chroma
  // difference, 1 against 256, is left to be judged.
  HostDataFormat::From(p422.Get())->Bag().Put(PropKey_Profile, DF_Profile_t{64});
  EXPECT_EQ(face->Preset(sample.Get(), p422.Get()), 0u);
  EXPECT_TRUE(Logged("MPEG2IBP: chroma sub-sampling is 1, which is allowed by profile 64.\n Ignoring mismatch."));
  // The rest of the stream stays as it was. Only the profile changes, and with it the answer to
  // the same chroma difference.
  engine->parsed.profile = 4;
  auto main = Declared(4000, 8);
  // Main profile allows no 4:2:2 row either, so the search finds nothing.
  EXPECT_EQ(face->Preset(sample.Get(), main.Get()), RVCODEC_ERROR_NO_MATCHING_COMPRESSION);
  // The mismatch is still logged, although the code returned is that of the failed search.
  EXPECT_TRUE(Logged("MPEG2IBP: expected chroma sub sampling 256, actual chroma sub sampling 1\n"));
}

TEST_F(Preset, FailuresBeforeTheComparison) {
  auto declared = Declared(4000, 8);
  EXPECT_EQ(face->Preset(nullptr, declared.Get()), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Logged("MPEG2IBP: Invalid parameter to preset\n"));
  // An engine failure reaches the caller as the decoder error and not as the engine's own number.
  engine->parseResult = -33;
  EXPECT_EQ(face->Preset(sample.Get(), declared.Get()), RVCODEC_ERROR_DECODER);
  // The fake keeps its result between calls, so the failure has to be taken back before the next
  // step.
  engine->parseResult = 0;
  // The declared profile cannot be read: an unusable declaration, not the
  // host's raw code.
  engine->parsed = Stream(720, 576, 4, 4, 15000000, 256);
  HostDataFormat::From(declared.Get())->Bag().Remove(PropKey_Profile);
  EXPECT_EQ(face->Preset(sample.Get(), declared.Get()), RVCODEC_ERROR_INVALID_PARAMETER);
  // The search depends on the stream and not on the declaration, so the sample still gets a type.
  EXPECT_EQ(SampleValue<u32>(PropKey_VCID), 4000u);
  // No type fits at all.
  engine->parsed = Stream(640, 480, 4, 4, 8000000, 256);
  // A fresh declaration, since the first one has lost its profile.
  auto d2 = Declared(4000, 8);
  EXPECT_EQ(face->Preset(sample.Get(), d2.Get()), RVCODEC_ERROR_NO_MATCHING_COMPRESSION);
  // The previous step left 4000 in this same sample, so the zero shows that a failed search
  // overwrites an old answer.
  EXPECT_EQ(SampleValue<u32>(PropKey_VCID), 0u);
  EXPECT_EQ(SampleValue<DF_SignalStandard_t>(PropKey_SignalStandard), 0u);
}

// The codec is created but never configured. Both arguments are null as well, so the answer shows
// that readiness is checked before the parameters.
TEST(PresetUnready, AnswersNotReady) {
  HostRoot host;
  ASSERT_EQ(ZEP2Startup(&host), 0);
  KOMPtr<IKOMClassFactory> f;
  ASSERT_EQ(ZEP2GetClassFactory(&host, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, f.OutVoid()), 0);
  KOMPtr<ICodec> codec;
  ASSERT_EQ(f->CreateInstance(&host, nullptr, IID_ICodec, codec.OutVoid()), 0);
  EXPECT_EQ(codec->Preset(nullptr, nullptr), RVCODEC_ERROR_CODEC_NOT_READY);
  // The codec and the factory are released before the shutdown, while the host they were created
  // with still exists.
  codec.Reset();
  f.Reset();
  ZEP2Shutdown();
}

// The engine's own parse of real sequence headers.
using PresetRealHeaders = ModuleFixture;

TEST_F(PresetRealHeaders, StreamsOfTheTestSet) {
  Configure(nullptr);  // the real engine
  ASSERT_NE(codec->GetImplementor(), nullptr);
  const struct {
    const char* file;
    u32 result, vcid, standard;
  } cases[] = {
      {"420_720x480_bff.m2v", 0, 0, 0},  // fits the 525-line 4000 declaration
      {"420_720x576_tff.m2v", 200, 4000, 8},
  };
  for (const auto& k : cases) {
    std::ifstream in(testsupport::TestDataPath(k.file), std::ios::binary);
    std::vector<u8> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 64u) << k.file;
    auto sample = Descriptor(data.data(), 200);
    // Built anew for each file, because a fitting Preset writes sizes into the declaration.
    KOMPtr<IDataFormat> declared = Compressed(4000, 2);
    HostPropertyBag& bag = HostDataFormat::From(declared.Get())->Bag();
    // One field of 240 lines; with the 2 fields below this declares a 480-line picture.
    bag.Put(PropKey_StoredHeight, u32{240});
    bag.Put(PropKey_StoredWidth, u32{720});
    bag.Put(PropKey_NumFields, u32{2});
    bag.Put(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{256});
    bag.Put(PropKey_Level, DF_Level_t{4});
    bag.Put(PropKey_Profile, DF_Profile_t{4});
    const u32 r = face->Preset(sample.Get(), declared.Get());
    if (k.result == 0) {
      EXPECT_TRUE(r == 0 || r == 202) << k.file << " " << r;  // the bit rate may exceed the row's
    } else {
      EXPECT_EQ(r, k.result) << k.file;
    }
  }
  // 21 bytes: too short, nothing written.
  std::vector<u8> tiny(21, 0);
  auto sample = Descriptor(tiny.data(), 21);
  KOMPtr<IDataFormat> declared = Compressed(4000, 2);
  // The parse fails before anything is compared, so it does not matter that this declaration has
  // no size, level or profile.
  EXPECT_EQ(face->Preset(sample.Get(), declared.Get()), RVCODEC_ERROR_DECODER);
  EXPECT_FALSE(Bag(sample.Get()).Has(PropKey_VCID));
}

}  // namespace
