// Frame and stream decoding hooks and flushing, against a scripted engine.
#include "tests/plugin/ModuleTestSupport.h"

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"

namespace {

using moduletest::FakeEngine;
using moduletest::ModuleFixture;

// Installs the scripted engine but leaves the codec unconfigured, so that tests can look at the
// refusals before calling Configure themselves.
struct Decoding : ModuleFixture {
  void SetUp() override {
    ModuleFixture::SetUp();
    engine = InstallEngine();
  }
  // Six descriptors; the output at `outputOffset` bytes past a 16-byte boundary.
  void MakeFrameDescriptors(std::size_t outputOffset = 0) {
    // Each buffer gets its own stretch of one array, so a pointer that arrives at the engine tells
    // which descriptor it came from.
    c1 = Descriptor(bytes + 0, 100);
    c2 = Descriptor(bytes + 100, 50);
    r1 = Descriptor(bytes + 200);
    r2 = Descriptor(bytes + 300);
    store = Descriptor(bytes + 400);
    out = Descriptor(raster + outputOffset);
    Bag(out.Get()).Put(PropKey_RowBytes, u32{1440});
    Bag(out.Get()).Put(PropKey_InterFieldGap, u32{7});
  }
  // MakeFrameDescriptors must have run first, or the descriptors passed here are null.
  u32 DecodeFrame(u32 mask) {
    return codec->DecodeFrameInternal(c1.Get(), c2.Get(), r1.Get(), r2.Get(), store.Get(), out.Get(), mask);
  }

  // Not owned here: the codec deletes its engine when it is destroyed, so this pointer must not be
  // used after the last release.
  FakeEngine* engine = nullptr;
  alignas(16) u8 bytes[512] = {};
  // The alignment makes the offsets meaningful: 0 is on a 16-byte boundary and 8 is not, wherever
  // the fixture is placed.
  alignas(16) u8 raster[64] = {};
  KOMPtr<IBufferDescriptor> c1, c2, r1, r2, store, out;
};

TEST_F(Decoding, FrameNeedsAConfiguredCodecBeforeAnythingElse) {
  EXPECT_EQ(codec->DecodeFrameInternal(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3),
            RVCODEC_ERROR_CODEC_NOT_READY);
  EXPECT_TRUE(Logged("MPEG2IBP: Codec Not Ready RVVeskMPEG2IBPCodec, line 298\n"));
  Configure(engine);
  // Repeats the very same call. Only the configuration has changed, so the new result shows that
  // the readiness check comes before the argument check.
  EXPECT_EQ(codec->DecodeFrameInternal(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3),
            RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Logged("MPEG2IBP: Invalid parameter to decode frame RVVeskMPEG2IBPCodec, line 309\n"));
  EXPECT_TRUE(engine->decodes.empty());
}

TEST_F(Decoding, FrameHandsTheEngineItsBuffersInOrder) {
  Configure(engine);
  MakeFrameDescriptors();
  // Drops what Configure recorded, so the list below holds the frame's own calls alone.
  engine->calls.clear();
  ASSERT_EQ(DecodeFrame(0x10040), 0u);
  // The gap and row length have to be set before the decode that uses them.
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"SetGap", "SetRowBytes", "Decode"}));
  EXPECT_EQ(engine->gaps, (std::vector<u32>{7}));
  EXPECT_EQ(engine->rowBytes, (std::vector<u32>{1440}));
  ASSERT_EQ(engine->decodes.size(), 1u);
  const FakeEngine::DecodeCall& d = engine->decodes[0];
  EXPECT_EQ(d.c1, bytes + 0);
  EXPECT_EQ(d.c2, bytes + 100);
  EXPECT_EQ(d.out, raster);
  EXPECT_EQ(d.ref1, bytes + 200);
  EXPECT_EQ(d.ref2, bytes + 300);
  EXPECT_EQ(d.store, bytes + 400);
  EXPECT_EQ(d.size1, 100u);
  EXPECT_EQ(d.size2, 50u);
  // The mask given was 0x10040. Only its low 16 bits reach the engine, which leaves 0x0040.
  EXPECT_EQ(d.mask, 0x0040);
}

TEST_F(Decoding, FrameRefusesOutputsTheEngineCannotUse) {
  Configure(engine);
  MakeFrameDescriptors(8);
  EXPECT_EQ(DecodeFrame(3), RVCODEC_ERROR_MISALIGNMENT);
  EXPECT_TRUE(Logged("MPEG2IBP: Buffer is not aligned\n"));
  // No output address at all: refused, not handed on.
  MakeFrameDescriptors();
  // Null counts as aligned, since 0 is a multiple of 16, so the alignment check alone would let it
  // through.
  Bag(out.Get()).Put(PropKey_Buffer, static_cast<void*>(nullptr));
  EXPECT_EQ(DecodeFrame(3), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(engine->decodes.empty());
}

TEST_F(Decoding, FrameEngineFailuresAreTranslatedAndLogged) {
  Configure(engine);
  MakeFrameDescriptors();
  engine->decodeResult = MPEG2IBPCODEC_ERROR_NULL_COMPRESSED1_BUFFER;
  EXPECT_EQ(DecodeFrame(3), RVCODEC_ERROR_DECODER);
  EXPECT_TRUE(Logged("MPEG2IBP:Codec Decode Error -18\n"));
  EXPECT_TRUE(Logged("MPEG2IBP: error -18 at RVVeskMPEG2IBPCodec, line 377\n"));
  engine->decodeResult = MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  EXPECT_EQ(DecodeFrame(3), RVCODEC_ERROR_OUT_OF_MEMORY);
  engine->decodeResult = MPEG2IBPCODEC_ERROR_OPERATION_NOTSUPPORTED;
  EXPECT_EQ(DecodeFrame(3), RVCODEC_ERROR_DECODER);  // no pair, still a failure
  // The decode is still scripted to fail as well. The gap is set first, so its error is the one
  // returned, and -10 translates to misalignment.
  engine->gapResult = -10;
  EXPECT_EQ(DecodeFrame(3), RVCODEC_ERROR_MISALIGNMENT);
  EXPECT_TRUE(Logged("SetInterFieldGapForDecode failed. "));
  EXPECT_TRUE(Logged("MPEG2IBP: error -10 at RVVeskMPEG2IBPCodec, line 342\n"));
}

// Each call mends what the one before was refused for, which walks through the checks in order.
// Unlike the frame path, missing descriptors are reported here before an unconfigured codec.
TEST_F(Decoding, StreamChecksInItsOrder) {
  EXPECT_EQ(codec->DecodeStream(nullptr, nullptr), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Logged("MPEG2IBP: Invalid Compressed BufferDescriptor\n"));
  auto in = Descriptor(bytes, 100);
  EXPECT_EQ(codec->DecodeStream(in.Get(), nullptr), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Logged("MPEG2IBP: Invalid Uncompressed BufferDescriptor\n"));
  auto o = Descriptor(raster);
  EXPECT_EQ(codec->DecodeStream(in.Get(), o.Get()), RVCODEC_ERROR_CODEC_NOT_READY);
  Configure(engine);
  auto misaligned = Descriptor(raster + 8);
  EXPECT_EQ(codec->DecodeStream(in.Get(), misaligned.Get()), RVCODEC_ERROR_MISALIGNMENT);
  // A null chunk only to finish the stream.
  auto none = Descriptor(nullptr, 0);
  // Status 1 with a null chunk is refused without reaching the engine; with status 256 the same
  // descriptor is passed on, null address included.
  Bag(none.Get()).Put(PropKey_BufferStatus, BD_BufferStatus_t{1});
  EXPECT_EQ(codec->DecodeStream(none.Get(), o.Get()), RVCODEC_ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(engine->streams.empty());
  Bag(none.Get()).Put(PropKey_BufferStatus, BD_BufferStatus_t{256});
  EXPECT_EQ(codec->DecodeStream(none.Get(), o.Get()), 0u);
  ASSERT_EQ(engine->streams.size(), 1u);
  EXPECT_EQ(engine->streams[0].chunk, nullptr);
  EXPECT_EQ(engine->streams[0].statusIn, 256u);
}

TEST_F(Decoding, StreamWritesTheStatusBack) {
  Configure(engine);
  auto in = Descriptor(bytes, 100);
  Bag(in.Get()).Put(PropKey_BufferStatus, BD_BufferStatus_t{1});
  auto o = Descriptor(raster);
  Bag(o.Get()).Put(PropKey_RowBytes, u32{704});
  ASSERT_EQ(codec->DecodeStream(in.Get(), o.Get()), 0u);
  ASSERT_EQ(engine->streams.size(), 1u);
  EXPECT_EQ(engine->streams[0].chunk, bytes);
  EXPECT_EQ(engine->streams[0].size, 100u);
  EXPECT_EQ(engine->streams[0].statusIn, 1u);
  EXPECT_EQ(engine->rowBytes.back(), 704u);
  BD_BufferStatus_t s{0};
  u32 n = 0;
  EXPECT_EQ(in->GetValue(PropKey_BufferStatus, &s), 0u);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(o->GetValue(PropKey_BufferStatus, &s), 0u);
  // The test itself puts neither this 8 nor the 11 and 22 below into a descriptor, so they can
  // only come from the write-back. The queue figures go to the input descriptor.
  EXPECT_EQ(s, 8u);
  EXPECT_EQ(in->GetValue(PropKey_BytesQueued, &n), 0u);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(in->GetValue(PropKey_BytesFree, &n), 0u);
  EXPECT_EQ(n, 22u);

  // A refused first write stops the write-back and is the result.
  auto in2 = Descriptor(bytes, 100);
  auto o2 = Descriptor(raster);
  // Makes one status write fail with 77, a value that must come back untranslated. The fault is
  // used up by that call, so the later write-back into in3 succeeds.
  host.Faults().Set(HostFaultPoint::SetValue, PropKey_BufferStatus, {static_cast<KOMResult>(77), false, 0, 1});
  EXPECT_EQ(codec->DecodeStream(in2.Get(), o2.Get()), 77u);
  EXPECT_FALSE(Bag(o2.Get()).Has(PropKey_BufferStatus));
  EXPECT_FALSE(Bag(in2.Get()).Has(PropKey_BytesQueued));

  // An engine failure still tells the host what became of the chunk and
  // what is queued, so that it can go on after the failed picture.
  engine->streamResult = MPEG2IBPCODEC_ERROR_INVALID_STREAMING_MODE;
  auto in3 = Descriptor(bytes, 100);
  EXPECT_EQ(codec->DecodeStream(in3.Get(), o2.Get()), RVCODEC_ERROR_DECODER);
  EXPECT_TRUE(Logged("MPEG2IBP:Codec Decode Error -40\n"));
  EXPECT_TRUE(Bag(in3.Get()).Has(PropKey_BytesQueued));
  EXPECT_TRUE(Bag(in3.Get()).Has(PropKey_BufferStatus));
  // The refused write-back above left o2 without a status, so finding one now proves that this
  // failed decode wrote it.
  EXPECT_TRUE(Bag(o2.Get()).Has(PropKey_BufferStatus));
}

TEST_F(Decoding, Flushing) {
  // No engine yet: nothing to flush.
  codec->SetImplementorForTesting(nullptr);
  EXPECT_EQ(face->FlushBuffers(0), 0u);
  // A non-zero argument is refused even though there is no engine to flush.
  EXPECT_EQ(face->FlushBuffers(1), RVCODEC_ERROR_NOT_SUPPORTED);
  engine = InstallEngine();
  engine->flushResult = MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  EXPECT_EQ(face->FlushBuffers(0), RVCODEC_ERROR_OUT_OF_MEMORY);
  EXPECT_TRUE(Logged("FlushBuffersInternal failed.\n"));
  // The new engine sees one flush: a failure is reported and not tried again.
  EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "FlushBuffers"), 1);
}

TEST_F(Decoding, ReleasingTheCodecDeletesItsEngine) {
  // The flag lives in the test, outside the engine, so it can still be read once the engine is
  // gone.
  bool destroyed = false;
  engine->destroyed = &destroyed;
  // Drops the last reference to the codec; neither codec nor engine may be touched after this.
  face.Reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
