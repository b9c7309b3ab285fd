#include "host/decode/CodecFeeds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/decode/Recovery.h"

namespace {

struct DescriptorRef {
  HostBufferDescriptor* d;
  explicit DescriptorRef(HostBufferDescriptor* p) : d(p) {}
  ~DescriptorRef() {
    if (d) d->Release();
  }
  DescriptorRef(const DescriptorRef&) = delete;
  DescriptorRef& operator=(const DescriptorRef&) = delete;
  IBufferDescriptor* get() const { return d; }
};

u32 ReadU32(IBufferDescriptor* d, const GUID& key) {
  u32 v = 0;
  d->GetValue(key, &v);
  return v;
}

u32 StatusOf(IBufferDescriptor* d) {
  BD_BufferStatus_t v{0};
  d->GetValue(PropKey_BufferStatus, &v);
  return static_cast<u32>(v);
}

bool Emitted(u32 displayStatus) { return displayStatus == 8 || displayStatus == 32 || displayStatus == 128; }

// One call's word on the frame, added to `r`: true when the frame goes on
// (decoded, with its damage concealed or not), false when the call failed.
bool Account(Session& s, u32 rc, FeedResult* r) {
  if (rc == 0) return true;
  const i32 engine = s.EngineResult();
  const u32 concealed = s.ConcealedMacroblocks();
  if (concealed > 0 || DecodedWithDamage(engine)) {
    if (r->kind == FeedResult::kDecoded) *r = {FeedResult::kDamaged, rc, engine, r->concealed, r->shown, false};
    r->concealed += concealed;
    return true;
  }
  r->kind = FeedResult::kFailed;
  r->rc = rc;
  r->engine = engine;
  return false;
}

// The codec's stream input: a call with a chunk (or none) and a compressed
// status, into the output raster.
class StreamCalls {
 public:
  StreamCalls(Session& s, OutputRaster& out) : s_(s), out_(out), in_(s.NewDescriptor()) {}
  u32 Call(const u8* chunk, std::size_t n, u32 status) {
    SetBuffer(in_.get(), chunk, n);
    in_.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{status});
    in_.d->Bag().Put(PropKey_BytesQueued, u32{0});
    out_.Descriptor()->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    return s_.Codec()->ProcessStream(in_.get(), out_.Descriptor());
  }
  u32 Taken() const { return StatusOf(in_.get()); }
  u32 Shown() const { return StatusOf(out_.Descriptor()); }
  u32 Queued() const { return ReadU32(in_.get(), PropKey_BytesQueued); }
  // The end of the stream: the codec shows the anchor it holds. A failed
  // last picture may be answered by the first call; the next shows it.
  // In chunks the codec ends the stream one call at a time, its repeated
  // fields first (shown again, the raster as it was).
  bool Flush(bool chunks) {
    bool shown = false;
    for (int calls = 0; calls < 64; ++calls) {
      const u32 rc = Call(nullptr, 0, 256);
      shown = shown || (rc == 0 && Emitted(Shown()));
      if (chunks ? rc == 0 && Shown() == 64 && Taken() == 2 : rc == 0 || calls > 0) return shown;
    }
    return false;
  }

 private:
  Session& s_;
  OutputRaster& out_;
  DescriptorRef in_;
};

// The stream in chunks. Each picture is followed by a sequence end code,
// which the codec takes with the picture: the picture is decoded in the call
// that gives its last bytes, and nothing of it waits in the codec's buffer
// (a field that fails leaves its other field not given).
class ChunkFeed : public CodecFeed {
 public:
  ChunkFeed(Session& s, OutputRaster& out, std::size_t chunk, std::function<void()> restart)
      : s_(s), calls_(s, out), chunk_(chunk), restart_(std::move(restart)) {}

  FeedResult Decode(std::span<const u8> first, std::span<const u8> second, bool) override {
    FeedResult r;
    if (!Picture(first, &r)) return r;
    if (!second.empty() && !Picture(second, &r)) r.secondField = true;
    return r;
  }
  bool ShowHeld() override { return calls_.Flush(true); }
  void Restart() override { restart_(); }

 private:
  // The picture's bytes in chunks, then a sequence end code of its own.
  bool Picture(std::span<const u8> picture, FeedResult* r) {
    static constexpr u8 kEnd[4] = {0, 0, 1, kSequenceEndCode};
    const std::size_t total = picture.size() + sizeof kEnd;
    std::size_t pos = 0;
    u32 queued = 0;
    for (int idle = 0; pos < total || queued > 0;) {
      // Bytes the codec has taken and not scanned are scanned by a call
      // without any (a call of no bytes with none waiting would end the stream).
      const bool inPicture = pos < picture.size();
      const u8* from = inPicture ? picture.data() + pos : kEnd + (pos - picture.size());
      const std::size_t n = std::min(chunk_, inPicture ? picture.size() - pos : total - pos);
      const u32 rc = calls_.Call(from, n, 0);
      const bool taken = calls_.Taken() != 4;
      if (taken) pos += n;
      queued = calls_.Queued();
      if (!Account(s_, rc, r)) return false;
      r->shown = Emitted(calls_.Shown());
      idle = taken && n > 0 ? 0 : idle + 1;
      if (idle > 64) throw Failure{"the codec keeps refusing a chunk of " + std::to_string(n) + " bytes"};
    }
    return true;
  }

  Session& s_;
  StreamCalls calls_;
  std::size_t chunk_;
  std::function<void()> restart_;
};

// One whole picture a call; each field is a picture of its own.
class PictureFeed : public CodecFeed {
 public:
  PictureFeed(Session& s, OutputRaster& out, std::function<void()> restart)
      : s_(s), calls_(s, out), restart_(std::move(restart)) {}

  FeedResult Decode(std::span<const u8> first, std::span<const u8> second, bool) override {
    FeedResult r;
    for (const std::span<const u8> p : {first, second}) {
      if (p.empty()) continue;
      if (!Account(s_, calls_.Call(p.data(), p.size(), 1), &r)) {
        r.secondField = !second.empty() && p.data() == second.data();
        return r;
      }
      r.shown = Emitted(calls_.Shown());
    }
    return r;
  }
  bool ShowHeld() override { return calls_.Flush(false); }
  void Restart() override { restart_(); }

 private:
  Session& s_;
  StreamCalls calls_;
  std::function<void()> restart_;
};

struct AlignedStores {
  std::size_t bytes;
  AlignedBlock block[3];
  explicit AlignedStores(std::size_t n) : bytes(n), block{AlignedBlock(n), AlignedBlock(n), AlignedBlock(n)} {
    for (const AlignedBlock& b : block)
      if (!b.data) throw Failure{"out of memory for the frame stores"};
  }
};

// Frame mode: the program keeps the three frame stores. Masks: 3 the
// picture just decoded, 0xC0 the forward reference; an output-only call
// needs 64 or more, so 0xC3 keeps the picture just decoded.
class FrameFeed : public CodecFeed {
 public:
  FrameFeed(Session& s, OutputRaster& out, const SequenceSummary& seq)
      : s_(s),
        out_(out),
        stores_(static_cast<std::size_t>((seq.width + 15) & ~15u) * ((seq.height + 31) & ~31u) * 2 + 4096),
        mpeg1_(!seq.mpeg2),
        c1_(s.NewDescriptor()),
        c2_(s.NewDescriptor()),
        ref1_(s.NewDescriptor()),
        ref2_(s.NewDescriptor()),
        target_(s.NewDescriptor()) {}

  FeedResult Decode(std::span<const u8> first, std::span<const u8> second, bool reference) override {
    FeedResult r;
    // Either field may have failed: the frame is given again with the first.
    auto frame = [&](int fwd, int bwd, int into, u32 mask) {
      if (Account(s_, Call(first, second, fwd, bwd, into, mask), &r)) return true;
      r.secondField = !second.empty();
      return false;
    };
    // A picture decoded with damage is whole and written as any other; an
    // MPEG-1 picture, damaged or not, is written by a call of its own.
    if (reference) {
      // Into the store neither anchor holds: the forward anchor of the one
      // held stays, to decode it again (see ShowHeld).
      const int into = Spare(older_, newer_);
      if (newer_ < 0) {
        if (!frame(-1, -1, into, 3)) return r;  // nothing to show yet
      } else {
        if (!frame(newer_, newer_, into, 0xC0)) return r;  // shows the previous
        if (mpeg1_ && !Account(s_, Call({}, {}, newer_, newer_, into, 0xC0), &r)) return r;
        r.shown = true;
      }
      older_ = newer_;
      newer_ = into;
      heldFirst_.assign(first.begin(), first.end());
      heldSecond_.assign(second.begin(), second.end());
      return r;
    }
    // With no forward anchor held (the B pictures of a closed GOP after a
    // restart) none is given: the codec finds a forward prediction damage,
    // as it does from the stream.
    const int fwd = older_;
    const int bwd = newer_ >= 0 ? newer_ : 0;
    const int into = Spare(fwd, bwd);
    if (!frame(fwd, bwd, into, 3)) return r;
    if (mpeg1_ && !Account(s_, Call({}, {}, fwd, bwd, into, 0xC3), &r)) return r;
    r.shown = true;
    return r;
  }
  FeedResult DecodeSecondField(std::span<const u8> first, std::span<const u8> second, bool reference) override {
    return Decode(first, second, reference);
  }
  bool ShowHeld() override {
    if (newer_ < 0) return false;
    u32 rc = Call({}, {}, newer_, newer_, newer_, 0xC0);
    // The headers of a picture that failed describe no store: the anchor
    // held is decoded again as it was (damage and all), from the forward
    // anchor kept, and written by that call.
    if (rc != 0 && DamagedData(s_.EngineResult())) {
      FeedResult again;
      if (Account(s_, Call(heldFirst_, heldSecond_, older_, older_, newer_, 3), &again) &&
          (!mpeg1_ || Account(s_, Call({}, {}, older_, older_, newer_, 0xC3), &again)))
        return true;
      rc = again.rc;
    }
    if (rc != 0) throw Failure{"re-formatting a held picture failed: " + s_.Explain(rc)};
    return true;
  }
  // The codec keeps no stream of its own here: only the stores are forgotten.
  void Restart() override { older_ = newer_ = -1; }
  // Each call gives the whole frame.
  bool StaysInsideFrame() const override { return false; }

 private:
  // The store that is neither `a` nor `b` (either may be -1).
  static int Spare(int a, int b) { return a != 0 && b != 0 ? 0 : a != 1 && b != 1 ? 1 : 2; }
  // -1: the program holds no picture for that reference.
  u32 Call(std::span<const u8> first, std::span<const u8> second, int fwd, int bwd, int into, u32 mask) {
    auto store = [&](int k) { return k >= 0 ? stores_.block[k].data : nullptr; };
    SetBuffer(c1_.get(), first.data(), first.size());
    SetBuffer(c2_.get(), second.data(), second.size());
    SetBuffer(ref1_.get(), store(fwd), fwd >= 0 ? stores_.bytes : 0);
    SetBuffer(ref2_.get(), store(bwd), bwd >= 0 ? stores_.bytes : 0);
    SetBuffer(target_.get(), store(into), stores_.bytes);
    return s_.Codec()->DecodeFrame(c1_.get(), c2_.get(), ref1_.get(), ref2_.get(), target_.get(), out_.Descriptor(),
                                   mask);
  }

  Session& s_;
  OutputRaster& out_;
  AlignedStores stores_;
  bool mpeg1_;
  DescriptorRef c1_, c2_, ref1_, ref2_, target_;
  int older_ = -1, newer_ = -1;             // indices of the reference stores
  std::vector<u8> heldFirst_, heldSecond_;  // the coded frame of the anchor in newer_
};

}  // namespace

void SetUpAfresh(Session& s, const CompressedChoice& choice, const Options& o, OutputRaster& out) {
  // A call of a few bytes of nothing clears the failure (the codec holds
  // no bytes of the stream: each picture ended with a sequence end code).
  static constexpr u8 kNothing[4] = {};
  DescriptorRef in(s.NewDescriptor());
  SetBuffer(in.get(), kNothing, sizeof kNothing);
  in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{0});
  out.Descriptor()->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
  s.Codec()->ProcessStream(in.get(), out.Descriptor());
  ConfigureDecode(s, choice, o);
}

std::unique_ptr<CodecFeed> MakeFeed(Session& s, const Options& o, OutputRaster& out, const SequenceSummary& seq,
                                    std::function<void()> restart) {
  switch (o.mode) {
    case Mode::Stream:
      return std::make_unique<ChunkFeed>(s, out, static_cast<std::size_t>(std::min<u64>(o.chunk, kMaxChunk)),
                                         std::move(restart));
    case Mode::Picture: return std::make_unique<PictureFeed>(s, out, std::move(restart));
    case Mode::Frame: return std::make_unique<FrameFeed>(s, out, seq);
  }
  return nullptr;
}
