/*
 * Drives the codec base through a fake codec and a fake transmogrifier whose results, exceptions
 * and stream status the tests set by hand. The usual path is Initialize, then
 * SetInputOutputDataFormats, then DecodeFrame or ProcessStream. The fakes append the name of each
 * hook they enter to one call log, while the base's diagnostics land in the host's log. Tests
 * compare both with exact lists, so a changed order, an extra call or a reworded message fails.
 * Teardown then compares object and reference counts with those taken at the start.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/Guids.h"
#include "host/HostRoot.h"
#include "tests/framework/CodecBaseTestSupport.h"

namespace {

// Fixture shared by the tests below. The codec starts uninitialised, so a test chooses for itself
// whether to call Init, ConfigureDecode or neither.
struct CodecBaseTest : ::testing::Test {
  void SetUp() override {
    // Counts are taken after root is built and compared before it is destroyed, so whatever root
    // itself contributes is on both sides of the comparison.
    liveBefore = GetKOMLiveObjectCount();
    hostLiveBefore = GetHostLiveObjectCount();
    codec = NewFakeCodec();
    compressed = root.NewDataFormat(true);
    uncompressed = root.NewDataFormat(false);
    for (auto*& d : bd) d = root.NewBufferDescriptor();
  }
  void TearDown() override {
    // Everything the fixture holds must be released before the counts are compared, or its own
    // references would show up as leaks.
    if (codec) codec->GetInnerUnknown()->Release();
    compressed->Release();
    uncompressed->Release();
    for (auto* d : bd) d->Release();
    EXPECT_EQ(GetKOMLiveObjectCount(), liveBefore);
    EXPECT_EQ(GetHostLiveObjectCount(), hostLiveBefore);
    // The codec must have given back the factory and the debug sink by now, also after an
    // Initialize that failed halfway.
    EXPECT_EQ(root.Factory().OutstandingReferences(), 0u);
    EXPECT_EQ(root.Sink().OutstandingReferences(), 0u);
  }
  void Init() { ASSERT_EQ(codec->Initialize(&root), KOM_S_OK); }
  // Initialised and configured for decoding.
  void ConfigureDecode() {
    Init();
    ASSERT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_SUCCESSFUL);
    // Drops what configuration logged, so that a test's exact comparison starts with its own
    // calls.
    codec->log.calls.clear();
    root.Log().lines.clear();
  }
  // When decoding, bd[0] is the first compressed input and bd[5] the host's raster; the tests look
  // for bd[5] and the mask 0x10040 at the far end.
  RVResult Decode() { return codec->DecodeFrame(bd[0], bd[1], bd[2], bd[3], bd[4], bd[5], 0x10040); }
  // The diagnostic lines since the last clear, as the printer got them.
  std::vector<std::string> Messages() {
    // Reading does not clear the log, so a second call returns the earlier lines too. It also
    // checks that each line was printed at level 1.
    std::vector<std::string> v;
    for (const auto& l : root.Log().PrinterLines()) {
      EXPECT_EQ(l.level, 1u);
      v.push_back(l.text);
    }
    return v;
  }
  using Strings = std::vector<std::string>;

  HostRoot root;
  FakeCodec* codec = nullptr;
  HostDataFormat* compressed = nullptr;
  HostDataFormat* uncompressed = nullptr;
  HostBufferDescriptor* bd[6] = {};
  u32 liveBefore = 0, hostLiveBefore = 0;
};

// The faults walk through Initialize step by step: null host, factory query, descriptor creation,
// debug sink query. What is still null after a failure shows how far that call got.
TEST_F(CodecBaseTest, InitializeCreatesTheCodecSideDescriptor) {
  EXPECT_EQ(codec->Initialize(nullptr), KOM_E_INVALIDARG);
  // A fault is used up by the Initialize call that meets it: the next call gets past this query
  // and fails at descriptor creation instead.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IComponentFactory, {KOM_E_NOINTERFACE, false, 0, 1});
  EXPECT_EQ(codec->Initialize(&root), KOM_E_NOINTERFACE);
  EXPECT_EQ(codec->GetHost(), nullptr);
  root.Faults().Set(HostFaultPoint::Create, CLSID_BufferDescriptor, {KOM_E_OUTOFMEMORY, false, 0, 1});
  EXPECT_EQ(codec->Initialize(&root), KOM_E_OUTOFMEMORY);
  EXPECT_EQ(codec->GetCodecBufferDescriptor(), nullptr);
  EXPECT_EQ(codec->GetDebugSink(), nullptr);  // the module base was not reached
  // The module base's answer decides: no debug sink, no codec.
  root.Faults().Set(HostFaultPoint::RootQuery, IID_IDebugSink, {KOM_E_NOINTERFACE, false, 0, 1});
  EXPECT_EQ(codec->Initialize(&root), KOM_E_NOINTERFACE);
  // The descriptor is created before the sink is asked for, so it outlives this failure. It is
  // marked with a buffer size next; if the mark is gone after the successful call, the descriptor
  // was replaced.
  EXPECT_NE(codec->GetCodecBufferDescriptor(), nullptr);
  dynamic_cast<HostBufferDescriptor*>(codec->GetCodecBufferDescriptor())->Bag().Put(PropKey_BufferSize, 1u);
  EXPECT_EQ(codec->Initialize(&root), KOM_S_OK);
  // Replaced by a new one (which may reuse the old one's address).
  EXPECT_FALSE(dynamic_cast<HostBufferDescriptor*>(codec->GetCodecBufferDescriptor())->Bag().Has(PropKey_BufferSize));
  EXPECT_EQ(codec->GetHost(), &root);
}

TEST_F(CodecBaseTest, ConfiguringForDecodingRunsTheHooksInOrder) {
  Init();
  codec->log.calls.clear();
  // The input is compressed: decode. The hooks see operation 2 already.
  ASSERT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->log.calls, (Strings{"translateDecode", "configure", "setFormats"}));
  EXPECT_EQ(codec->operationSeenByHook, 2u);
  EXPECT_EQ(codec->GetOperation(), 2u);
  FakeTransmogrifier* t = codec->Transmogrifier();
  EXPECT_EQ(t->lastCompressed, static_cast<IDataFormat*>(compressed));
  EXPECT_EQ(t->lastUncompressed, static_cast<IDataFormat*>(uncompressed));
  EXPECT_EQ(t->lastOperation, 2u);
  EXPECT_TRUE(Messages().empty());
}

// Null and invalid formats are refused without a message, while a pair that gives no direction
// logs one. Four such pairs follow, hence four equal messages. The operation stays 0 and no hook
// runs.
TEST_F(CodecBaseTest, ArgumentChecksComeFirstAndChangeNothing) {
  Init();
  codec->log.calls.clear();
  EXPECT_EQ(codec->SetInputOutputDataFormats(nullptr, uncompressed), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, nullptr), RVCODEC_ERROR_INVALID_PARAMETER);
  compressed->SetValid(false);
  EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_ERROR_INVALID_DATA_FORMAT);
  compressed->SetValid(true);
  uncompressed->SetValid(false);
  EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_ERROR_INVALID_DATA_FORMAT);
  uncompressed->SetValid(true);
  EXPECT_TRUE(Messages().empty());
  // Both compressed, neither compressed, and an unreadable flag as uncompressed.
  HostDataFormat* other = root.NewDataFormat(true);
  EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, other), RVCODEC_ERROR_INVALID_PARAMETER);
  other->Bag().Put(PropKey_IsCompressed, komFalse);
  EXPECT_EQ(codec->SetInputOutputDataFormats(uncompressed, other), RVCODEC_ERROR_INVALID_PARAMETER);
  other->Bag().Remove(PropKey_IsCompressed);
  EXPECT_EQ(codec->SetInputOutputDataFormats(uncompressed, other), RVCODEC_ERROR_INVALID_PARAMETER);
  other->Bag().Put(PropKey_IsCompressed, _komBool{2});  // only 1 means compressed
  EXPECT_EQ(codec->SetInputOutputDataFormats(uncompressed, other), RVCODEC_ERROR_INVALID_PARAMETER);
  other->Release();
  EXPECT_EQ(Messages(), Strings(4, "SetInputOutputDataFormats: Invalid Codec operation\n"));
  EXPECT_TRUE(codec->log.calls.empty());
  EXPECT_EQ(codec->GetOperation(), 0u);
}

TEST_F(CodecBaseTest, EachFailingStepOfConfigurationHasItsMessage) {
  // One of the two member pointers is set per case and selects the result field that is made to
  // fail; the other is null.
  struct Case {
    RVResult FakeCodec::*hook;
    RVResult FakeTransmogrifier::*transform;
    const char* message;
  };
  const Case cases[] = {
      {&FakeCodec::translateDecode, nullptr, "Translate Decode Parameters could not be done.\n"},
      {&FakeCodec::configure, nullptr, "Configure Codec Failed.\n"},
      {nullptr, &FakeTransmogrifier::setFormats, "Transmogrifier Set Data Formats Failed.\n"},
  };
  Init();
  for (const Case& c : cases) {
    root.Log().lines.clear();
    codec->translateDecode = codec->configure = 0;
    // The transmogrifier may not exist until configuration runs, so its failure is planted through
    // a callback that receives it. The value 17 must come back unchanged.
    codec->setUpTransmogrifier = nullptr;
    if (c.hook) codec->*c.hook = 17;
    if (c.transform) codec->setUpTransmogrifier = [&](FakeTransmogrifier& t) { t.*c.transform = 17; };
    EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), 17u) << c.message;
    EXPECT_EQ(Messages(), Strings{c.message});
    EXPECT_EQ(codec->GetOperation(), 2u);  // decoding stays chosen
  }
}

// The configure hook itself succeeds here. The missing transmogrifier is noticed after it, yet is
// still reported under the configure message.
TEST_F(CodecBaseTest, ConfigureWithoutTransmogrifierIsRefused) {
  Init();
  codec->makeTransmogrifier = false;
  EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED);
  EXPECT_EQ(Messages(), Strings{"Configure Codec Failed.\n"});
}

// A refused encode configuration puts the previous operation back: the
// object keeps decoding with the configuration it had.
TEST_F(CodecBaseTest, FailedEncodeConfigurationKeepsThePreviousOperation) {
  ConfigureDecode();
  codec->translateEncode = RVCODEC_ERROR_NOT_SUPPORTED;
  EXPECT_EQ(codec->SetInputOutputDataFormats(uncompressed, compressed), RVCODEC_ERROR_NOT_SUPPORTED);
  // The operation is switched to 1 before the translate hook runs and set back to 2 after the
  // refusal, so the old value has to be kept across the hooks.
  EXPECT_EQ(codec->operationSeenByHook, 1u);  // the hook saw the encode operation
  EXPECT_EQ(Messages(), Strings{"Translate Encode Parameters could not be done.\n"});
  EXPECT_EQ(codec->GetOperation(), 2u);
  codec->log.calls.clear();
  EXPECT_EQ(Decode(), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->log.calls, (Strings{"toCodec", "decodeFrame", "toHost"}));
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->log.calls.back(), "toHost");  // a decode, never EncodeFrame
  // The same for a refusal later in the encode configuration.
  codec->translateEncode = 0;
  // This time translation succeeds and configure returns 21, which shows that the restore covers
  // more than the first step.
  codec->configure = 21;
  EXPECT_EQ(codec->SetInputOutputDataFormats(uncompressed, compressed), 21u);
  EXPECT_EQ(codec->GetOperation(), 2u);
}

// The transmogrifier takes the compressed format first whichever way the codec runs, so the two
// arguments are swapped for encoding.
TEST_F(CodecBaseTest, EncodeConfigurationPassesTheCompressedFormatFirst) {
  Init();
  ASSERT_EQ(codec->SetInputOutputDataFormats(uncompressed, compressed), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->GetOperation(), 1u);
  EXPECT_EQ(codec->Transmogrifier()->lastCompressed, static_cast<IDataFormat*>(compressed));
  EXPECT_EQ(codec->Transmogrifier()->lastOperation, 1u);
  root.Log().lines.clear();
  EXPECT_EQ(Decode(), RVCODEC_ERROR_NOT_SUPPORTED);  // no message
  EXPECT_TRUE(Messages().empty());
  codec->log.calls.clear();
  codec->encode = RVCODEC_ERROR_NOT_SUPPORTED;
  // When encoding, the input is the host's raster, so bd[5] comes first and reaches toCodec as the
  // host side. The failed encode ends the call, and no toHost follows.
  EXPECT_EQ(codec->ProcessStream(bd[5], bd[0]), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->log.calls, (Strings{"toCodec", "encode"}));
  EXPECT_EQ(codec->Transmogrifier()->lastHost, static_cast<IBufferDescriptor*>(bd[5]));
  EXPECT_EQ(Messages(), Strings{"Encode frame failed.\n"});
}

// The hook decodes into the codec's own descriptor, not the host's. toHost then carries the
// picture from there to bd[5], so the order of the three calls matters.
TEST_F(CodecBaseTest, DecodeFrameRunsTransformDecodeTransform) {
  ConfigureDecode();
  ASSERT_EQ(Decode(), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->log.calls, (Strings{"toCodec", "decodeFrame", "toHost"}));
  EXPECT_EQ(codec->decodeOutput, codec->GetCodecBufferDescriptor());
  EXPECT_EQ(codec->decodeMask, 0x10040u);
  EXPECT_EQ(codec->Transmogrifier()->lastHost, static_cast<IBufferDescriptor*>(bd[5]));
  EXPECT_EQ(codec->Transmogrifier()->lastCodec, codec->GetCodecBufferDescriptor());
}

TEST_F(CodecBaseTest, DecodeFrameFailures) {
  // Order of checks: descriptors, transmogrifier, operation.
  Init();
  // One null among the six descriptors is enough for a refusal, even though no transmogrifier
  // exists yet, which proves that the descriptors are checked first.
  EXPECT_EQ(codec->DecodeFrame(bd[0], bd[1], bd[2], bd[3], nullptr, bd[5], 0), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Decode(), RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED);
  EXPECT_EQ(Messages(), (Strings{"Invalid buffer descriptors\n", "Transmogrifer not initialized\n"}));
  root.Log().lines.clear();
  // Supplies a transmogrifier without configuring, which is how a test reaches the operation check
  // behind it.
  codec->ForceTransmogrifier();  // operation still 0
  EXPECT_EQ(Decode(), RVCODEC_ERROR_INVALID_OPERATION);
  EXPECT_EQ(Messages(), Strings{"Invalid Codec operation\n"});

  struct Case {
    RVResult FakeTransmogrifier::*transform;
    RVResult FakeCodec::*hook;
    const char* message;
  };
  const Case cases[] = {
      {&FakeTransmogrifier::toCodec, nullptr, "Transform uncompressed to codec input could not be done.\n"},
      {nullptr, &FakeCodec::decodeFrame, "Decode frame failed.\n"},
      {&FakeTransmogrifier::toHost, nullptr, "Transform codec output to uncompressed could not be done.\n"},
  };
  ConfigureDecode();
  for (const Case& c : cases) {
    root.Log().lines.clear();
    FakeTransmogrifier* t = codec->Transmogrifier();
    // Clears the failure of the case before, so that a single step fails per round. Transform
    // failures return 41 and hook failures 36, both passed on as they are.
    t->toCodec = t->toHost = 0;
    codec->decodeFrame = 0;
    if (c.transform) t->*c.transform = 41;
    if (c.hook) codec->*c.hook = 36;
    EXPECT_EQ(Decode(), c.transform ? 41u : 36u) << c.message;
    EXPECT_EQ(Messages(), Strings{c.message});
  }
}

// Throws from the frame hook, the stream hook and the transmogrifier. The caller gets the same
// fixed result for all three, not the code inside the exception, and one message per call.
TEST_F(CodecBaseTest, ExceptionsBecomeOperationFailed) {
  ConfigureDecode();
  codec->inHook = [](const std::string& name) {
    if (name == "decodeFrame" || name == "decodeStream") throw KOMException{KOM_E_POINTER};
  };
  EXPECT_EQ(Decode(), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_ERROR_OPERATION_FAILED);
  codec->inHook = nullptr;
  codec->Transmogrifier()->throwToHost = true;
  EXPECT_EQ(Decode(), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_EQ(Messages(), Strings(3, "Codec Operation failed\n"));
}

// Configuration succeeds without a host, so the missing descriptor has to be caught by the decode
// calls, before toCodec runs.
TEST_F(CodecBaseTest, WithoutCodecSideDescriptorDecodingFailsCleanly) {
  // Configured without Initialize: no codec-side descriptor to decode into.
  ASSERT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_SUCCESSFUL);
  codec->log.calls.clear();
  EXPECT_EQ(Decode(), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_TRUE(codec->log.calls.empty());  // nothing was handed a null descriptor
}

TEST_F(CodecBaseTest, ProcessStreamCopiesTheStreamStatusWhateverTheFit) {
  Init();
  EXPECT_EQ(codec->ProcessStream(nullptr, bd[5]), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED);
  ConfigureDecode();
  ASSERT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->log.calls, (Strings{"toCodec", "decodeStream", "toHost"}));
  EXPECT_EQ(codec->decodeOutput, codec->GetCodecBufferDescriptor());
  // Starts at 0 so that 0x55, the status the fake's stream hook reports, can come only from the
  // copy into the host's descriptor.
  BD_BufferStatus_t status{0};
  EXPECT_EQ(bd[5]->GetValue(PropKey_BufferStatus, &status), 0u);
  EXPECT_EQ(status, 0x55u);

  codec->streamStatus = BD_BufferStatus_t{0x66};
  // The fit fails with 41, yet the new status 0x66 must still reach the host: the copy does not
  // depend on the fit's result.
  codec->Transmogrifier()->toHost = 41;
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), 41u);
  bd[5]->GetValue(PropKey_BufferStatus, &status);
  EXPECT_EQ(status, 0x66u);
  EXPECT_EQ(Messages(), Strings{"Transform codec output to uncompressed could not be done.\n"});

  root.Log().lines.clear();
  // toHost is still set to 41, but 36 comes back with the decode message alone, so a failed decode
  // settles the result. With toCodec at 40 the call ends even earlier.
  codec->decodeStream = 36;
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), 36u);
  codec->decodeStream = 0;
  codec->Transmogrifier()->toCodec = 40;
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), 40u);
  EXPECT_EQ(Messages(),
            (Strings{"Decode Stream failed.\n", "Transform uncompressed to codec input could not be done.\n"}));
}

// A stream hook that fails before it writes a status (a misaligned output,
// say) leaves nothing of the call before it: the host is told nothing was
// shown, and its raster is not fitted.
TEST_F(CodecBaseTest, ProcessStreamFailingEarlyShowsNothing) {
  ConfigureDecode();
  codec->streamStatus = BD_BufferStatus_t{8};
  // Leaves status 8 in bd[5]. The failing call below must replace it with 64, otherwise the host
  // would take the old picture for a new one.
  ASSERT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_SUCCESSFUL);
  codec->log.calls.clear();
  codec->writesStreamStatus = false;
  codec->decodeStream = RVCODEC_ERROR_MISALIGNMENT;
  EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), RVCODEC_ERROR_MISALIGNMENT);
  BD_BufferStatus_t status{0};
  EXPECT_EQ(bd[5]->GetValue(PropKey_BufferStatus, &status), 0u);
  EXPECT_EQ(status, 64u);
  EXPECT_EQ(codec->log.calls, (Strings{"toCodec", "decodeStream"}));
}

// A stream call that writes nothing (64) leaves the host's raster as the
// last fit made it; every other status fits it, 16 too: the flush gives it
// with the last anchor written.
TEST_F(CodecBaseTest, ProcessStreamFitsTheRasterOnlyWhenAPictureIsShown) {
  ConfigureDecode();
  // With status 64 the call returns 0 although toHost is set to 41, because the fit is skipped;
  // with 16 it returns 41. The status is copied in both cases.
  const struct {
    u32 status;
    bool fitted;
  } cases[] = {{64, false}, {16, true}, {8, true}, {32, true}, {128, true}, {0, true}};
  for (const auto& k : cases) {
    codec->log.calls.clear();
    codec->streamStatus = BD_BufferStatus_t{k.status};
    codec->Transmogrifier()->toHost = 41;  // a fit that runs is seen in the result
    EXPECT_EQ(codec->ProcessStream(bd[0], bd[5]), k.fitted ? 41u : 0u) << k.status;
    Strings calls = {"toCodec", "decodeStream"};
    if (k.fitted) calls.push_back("toHost");
    EXPECT_EQ(codec->log.calls, calls) << k.status;
    BD_BufferStatus_t status{0};
    bd[5]->GetValue(PropKey_BufferStatus, &status);
    EXPECT_EQ(status, k.status);
  }
}

// Preset passes null arguments on to its hook. FlushBuffers picks one of two hooks by whether its
// argument is zero; the fake refuses the nonzero one, and that refusal is logged and returned.
TEST_F(CodecBaseTest, PresetAndFlush) {
  Init();
  codec->log.calls.clear();
  EXPECT_EQ(codec->Preset(nullptr, nullptr), RVCODEC_SUCCESSFUL);
  codec->preset = 36;
  EXPECT_EQ(codec->Preset(nullptr, nullptr), 36u);
  EXPECT_EQ(codec->FlushBuffers(0), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(codec->FlushBuffers(1), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->log.calls, (Strings{"preset", "preset", "flushZero", "flushNonZero"}));
  EXPECT_EQ(Messages(), (Strings{"Preset Internal failed.\n", "FlushBuffersInternal failed.\n"}));
}

TEST_F(CodecBaseTest, EveryEntryPointIsGuarded) {
  Init();
  // Throws a standard exception from whichever hook is entered, where the earlier test used
  // KOMException; both must end in the same result. GetDataFormat must also leave its output null.
  codec->inHook = [](const std::string&) { throw std::runtime_error("hook"); };
  EXPECT_EQ(codec->SetInputOutputDataFormats(compressed, uncompressed), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_EQ(codec->Preset(nullptr, nullptr), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_EQ(codec->FlushBuffers(0), RVCODEC_ERROR_OPERATION_FAILED);
  IDataFormat* out = nullptr;
  EXPECT_EQ(codec->GetDataFormat(&out), RVCODEC_ERROR_OPERATION_FAILED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Messages(), Strings(4, "Codec Operation failed\n"));
}

// Init is left out on purpose: these slots answer without a host, and the arguments of slot 96,
// null or not, make no difference.
TEST_F(CodecBaseTest, UnsupportedOperationsAnswer3EvenBeforeInitialize) {
  int x = 0;
  EXPECT_EQ(codec->UnsupportedSlot88(), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->UnsupportedSlot89(), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->UnsupportedSlot94(), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->UnsupportedSlot95(), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->UnsupportedSlot96(&x, &x, nullptr, &x, &x, &x, &x, 7), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->UnsupportedSlot98(), RVCODEC_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(codec->UnsupportedSlot99(), RVCODEC_ERROR_NOT_SUPPORTED);
}

}  // namespace
