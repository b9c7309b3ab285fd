#include "host/decode/DecodeLoops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/decode/Messages.h"

namespace {

struct DescriptorRef {
  HostBufferDescriptor* d;
  explicit DescriptorRef(HostBufferDescriptor* p) : d(p) {}
  ~DescriptorRef() {
    if (d) d->Release();
  }
  DescriptorRef(const DescriptorRef&) = delete;
  DescriptorRef& operator=(const DescriptorRef&) = delete;
  IBufferDescriptor* operator->() const { return d; }
  IBufferDescriptor* get() const { return d; }
};

u32 StatusOf(IBufferDescriptor* d) {
  BD_BufferStatus_t v{0};
  d->GetValue(PropKey_BufferStatus, &v);
  return static_cast<u32>(v);
}

bool Emitted(u32 displayStatus) { return displayStatus == 8 || displayStatus == 32 || displayStatus == 128; }

u32 QueuedOf(IBufferDescriptor* d) {
  u32 v = 0;
  d->GetValue(PropKey_BytesQueued, &v);
  return v;
}

// What the codec found wrong with a picture, in words, for the damage
// messages.
std::string Reason(Session& s, u32 rc) {
  const char* words = EngineResultText(s.EngineResult());
  if (!words) words = FrameworkResultText(rc);
  std::string text = words ? words : "the codec failed";
  constexpr std::string_view kDamaged = "the stream is damaged (";
  if (text.starts_with(kDamaged) && text.ends_with(")"))
    text = text.substr(kDamaged.size(), text.size() - kDamaged.size() - 1);
  return text;
}

// Whether a failed call decoded its picture all the same: what the damage
// cost was concealed, and the picture is shown as decoded.
bool DecodedWhole(Session& s, u32* concealed) {
  *concealed = s.ConcealedMacroblocks();
  return *concealed > 0 || DecodedWithDamage(s.EngineResult());
}

void WriteStandIns(FrameWriter& writer, u32 n) {
  if (n != 0 && !writer.StandIns(n)) throw Failure{writer.WriteError()};
}

// The bytes that start the codec again on a frame: its own, behind the
// stream's latest sequence header when it has none of its own.
void AppendFrameBytes(std::vector<u8>& to, const std::vector<u8>& sequenceHeader, bool fresh, std::span<const u8> first,
                      bool firstHasHeader, std::span<const u8> second) {
  if (fresh && !firstHasHeader) to.insert(to.end(), sequenceHeader.begin(), sequenceHeader.end());
  to.insert(to.end(), first.begin(), first.end());
  to.insert(to.end(), second.begin(), second.end());
}

// For the loops that hold the run whole: the frame decided, its stand-ins
// written where it is not decoded, and `restart` run for one that cannot
// be (after what the codec holds is shown). True when it is to be decoded.
bool DecideHeld(RunContext& run, FrameGroup& g, const std::function<void()>& restart, u32* slots, u32* expectedAfter) {
  const Verdict v = run.recovery.Decide(g);
  *slots = run.recovery.LastSlots();
  *expectedAfter = run.recovery.Expected();
  if (v == Verdict::kStandIn) WriteStandIns(run.writer, *slots);
  if (v == Verdict::kRestart) {
    restart();
    WriteStandIns(run.writer, run.recovery.Due(run.writer.Slots()));
  }
  return v == Verdict::kDecode;
}

// A stream held whole, as stream mode's source.
class MemorySource : public ChunkSource {
 public:
  explicit MemorySource(std::span<const u8> data) : rest_(data) {}
  std::span<const u8> Next(std::size_t max) override {
    const std::span<const u8> chunk = rest_.first(std::min(max, rest_.size()));
    rest_ = rest_.subspan(chunk.size());
    return chunk;
  }

 private:
  std::span<const u8> rest_;
};

// Stream mode's frames between the decision and the codec's word on them.
struct FedFrame {
  HeldUnit first, second;
  bool paired = false;
  FrameGroup group;
  Verdict verdict = Verdict::kDecode;
  u32 slots = 0, expectedAfter = 0;
  Recovery::Mark mark;  // the account right after its decision
  u64 end = 0;          // where its bytes end in what the codec was given
  u64 pictureAt = 0;    // and where its picture start code is
  void Bind() { group = {&first.info, paired ? &second.info : nullptr, group.number}; }
};

// Stream mode around damage. The codec is given the decided frames' bytes
// in chunks; a frame is known decoded once the codec's scan has passed its
// end, and the stand-ins of frames not given wait for every frame before
// them. A failed anchor starts the codec again on the frames given after it.
class ChunkDecoder {
 public:
  ChunkDecoder(RunContext& run, ChunkSource& source)
      : run_(run),
        units_(source, static_cast<std::size_t>(std::min<u64>(run.o.chunk, kMaxChunk))),
        chunk_(static_cast<std::size_t>(std::min<u64>(run.o.chunk, kMaxChunk))) {}
  ~ChunkDecoder() {
    if (in_) in_->Release();
  }
  void Run();

 private:
  bool NextFrame(std::unique_ptr<FedFrame>* f);
  void Admit(std::unique_ptr<FedFrame> f);
  void Settle(u64 done);
  void Restart(std::deque<std::unique_ptr<FedFrame>> again);
  enum class Outcome { kTaken, kNotTaken, kRestarted };
  Outcome Call(const u8* chunk, std::size_t n, u32 status);
  Outcome OnFailure(u32 rc, bool withChunk);

  RunContext& run_;
  UnitStream units_;
  std::size_t chunk_;
  HostBufferDescriptor* in_ = nullptr;
  std::deque<std::unique_ptr<FedFrame>> fed_;
  std::vector<u8> outgoing_;
  std::size_t outPos_ = 0;
  u64 given_ = 0, taken_ = 0, done_ = 0;
  bool fresh_ = false;       // the codec started again: the next frame brings a sequence header
  bool restartDue_ = false;  // a frame decided kRestart waits for the drain
  bool more_ = true;         // units may follow
  bool finished_ = false;    // the drain's last call
  bool shown_ = false;       // the last call showed a raster
  std::size_t lastChunk_ = 0;
  std::vector<u8> sequenceHeader_;
};

bool ChunkDecoder::NextFrame(std::unique_ptr<FedFrame>* f) {
  auto frame = std::make_unique<FedFrame>();
  if (!units_.Next(&frame->first)) return false;
  if (frame->first.info.structure != 3) {
    HeldUnit next;
    if (units_.Next(&next)) {
      if (PairsWith(frame->first.info, next.info)) {
        frame->second = std::move(next);
        frame->paired = true;
      } else {
        units_.PutBack(std::move(next));
      }
    }
  }
  frame->Bind();
  *f = std::move(frame);
  return true;
}

void ChunkDecoder::Admit(std::unique_ptr<FedFrame> f) {
  FedFrame& g = *f;
  const HeldUnit& u = g.first;
  if (u.info.sequenceHeader)
    sequenceHeader_.assign(u.bytes.begin(), u.bytes.begin() + static_cast<std::ptrdiff_t>(u.info.sequenceBytes));
  g.verdict = run_.recovery.Decide(g.group);
  g.slots = run_.recovery.LastSlots();
  g.expectedAfter = run_.recovery.Expected();
  g.mark = run_.recovery.After();
  if (g.verdict == Verdict::kDecode) {
    const u64 start = taken_ + (outgoing_.size() - outPos_);
    const bool prepended = fresh_ && !u.info.sequenceHeader;
    AppendFrameBytes(outgoing_, sequenceHeader_, fresh_, u.bytes, u.info.sequenceHeader, g.second.bytes);
    fresh_ = false;
    given_ = taken_ + (outgoing_.size() - outPos_);
    g.pictureAt = start + (prepended ? sequenceHeader_.size() : 0) + u.info.pictureAt;
    g.end = given_;
  } else if (g.verdict == Verdict::kRestart) {
    restartDue_ = true;
  }
  fed_.push_back(std::move(f));
}

// Frames before `done` are decoded; stand-ins of frames not given are
// written once every frame before them is.
void ChunkDecoder::Settle(u64 done) {
  while (!fed_.empty()) {
    FedFrame& f = *fed_.front();
    if (f.verdict == Verdict::kDecode) {
      // The codec ends a picture at the next one's start code: until it has
      // taken that code, a picture whose bytes it has scanned is not decoded.
      if (f.end > done) return;
      if (!finished_) {
        const FedFrame* next = nullptr;
        for (std::size_t i = 1; i < fed_.size() && !next; ++i)
          if (fed_[i]->verdict == Verdict::kDecode) next = fed_[i].get();
        if (!next || taken_ < next->pictureAt + 4) return;
      }
    } else if (f.verdict == Verdict::kStandIn) {
      WriteStandIns(run_.writer, f.slots);
    } else if (f.verdict == Verdict::kRestart) {
      return;  // waits for the drain
    }
    fed_.pop_front();
  }
}

void ChunkDecoder::Restart(std::deque<std::unique_ptr<FedFrame>> again) {
  run_.restart();
  fed_.clear();
  outgoing_.clear();
  outPos_ = 0;
  given_ = taken_ = done_ = 0;
  fresh_ = true;
  restartDue_ = false;
  finished_ = false;
  for (std::unique_ptr<FedFrame>& f : again) {
    if (restartDue_) {
      fed_.push_back(std::move(f));
      continue;
    }
    Admit(std::move(f));
  }
}

ChunkDecoder::Outcome ChunkDecoder::Call(const u8* chunk, std::size_t n, u32 status) {
  SetBuffer(in_, chunk, n);
  in_->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{status});
  in_->Bag().Put(PropKey_BytesQueued, u32{0});
  HostBufferDescriptor* outDesc = run_.out.Descriptor();
  outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
  if (const u32 rc = run_.session.Codec()->ProcessStream(in_, outDesc); rc != 0) {
    const i32 engine = run_.session.EngineResult();
    u32 concealed = 0;
    const bool whole = DecodedWhole(run_.session, &concealed);
    if (!whole && !DamagedData(engine)) throw Failure{"decoding failed: " + run_.session.Explain(rc)};
    if (!whole) return OnFailure(rc, chunk != nullptr);
    // Decoded with damage: the call went on as any other.
    Settle(done_);
    if (!fed_.empty() && fed_.front()->verdict == Verdict::kDecode)
      run_.recovery.Damaged(fed_.front()->group, Reason(run_.session, rc), concealed);
  }
  const bool taken = chunk && StatusOf(in_) != 4;
  if (taken) taken_ += n;
  done_ = std::max(done_, taken_ - std::min<u64>(QueuedOf(in_), taken_));
  const u32 shown = StatusOf(outDesc);
  if (!chunk && shown == 64 && StatusOf(in_) == 2) {
    finished_ = true;
    done_ = taken_;
  }
  if (Emitted(shown)) {
    if (!run_.writer.Write(run_.out.Data())) throw Failure{run_.writer.WriteError()};
    shown_ = true;
  }
  // A raster shows before the frames given no bytes that follow the
  // picture decoded.
  Settle(done_);
  return taken ? Outcome::kTaken : Outcome::kNotTaken;
}

ChunkDecoder::Outcome ChunkDecoder::OnFailure(u32 rc, bool withChunk) {
  const std::string why = Reason(run_.session, rc);
  const bool taken = withChunk && StatusOf(in_) != 4;
  Settle(done_);
  if (fed_.empty() || fed_.front()->verdict != Verdict::kDecode)
    throw Failure{"decoding failed past the pictures given: " + run_.session.Explain(rc)};
  std::unique_ptr<FedFrame> failed = std::move(fed_.front());
  fed_.pop_front();
  const bool last = fed_.empty() && !more_;
  bool restart = false;
  const u32 due = run_.recovery.Failed(
      failed->group, failed->slots, failed->expectedAfter, why, last, [&] { return run_.writer.Slots(); }, &restart);
  WriteStandIns(run_.writer, due);
  if (restart) {
    run_.recovery.Rewind(failed->mark);
    Restart(std::move(fed_));
    return Outcome::kRestarted;
  }
  // The codec used the failed picture up and goes on after it.
  if (taken) taken_ += lastChunk_;
  done_ = std::max(done_, failed->end);
  Settle(done_);
  return taken ? Outcome::kTaken : Outcome::kNotTaken;
}

void ChunkDecoder::Run() {
  in_ = run_.session.NewDescriptor();
  for (u32 idle = 0;;) {
    // Frames are decided until a chunk's worth of bytes waits.
    while (more_ && !restartDue_ && outgoing_.size() - outPos_ < chunk_) {
      std::unique_ptr<FedFrame> f;
      if (!NextFrame(&f)) {
        more_ = false;
        break;
      }
      Admit(std::move(f));
    }
    Settle(done_);
    shown_ = false;
    Outcome outcome;
    if (outPos_ < outgoing_.size()) {
      lastChunk_ = std::min(chunk_, outgoing_.size() - outPos_);
      outcome = Call(outgoing_.data() + outPos_, lastChunk_, 0);
      if (outcome == Outcome::kTaken) {
        outPos_ += lastChunk_;
        if (outPos_ >= (std::size_t{1} << 20) && outPos_ * 2 >= outgoing_.size()) {
          outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(outPos_));
          outPos_ = 0;
        }
      }
      // A chunk refused for room is passed again: each call decodes a
      // picture out of the codec's buffer, so only calls that show none count.
      if (outcome == Outcome::kNotTaken) {
        idle = shown_ ? 0 : idle + 1;
        if (idle > 64) throw Failure{"the codec keeps refusing a chunk of " + std::to_string(lastChunk_) + " bytes"};
      } else {
        idle = 0;
      }
      continue;
    }
    // Nothing more to give: the drain, one picture a call.
    lastChunk_ = 0;
    finished_ = false;
    outcome = Call(nullptr, 0, 256);
    if (outcome == Outcome::kRestarted) {
      idle = 0;
      continue;
    }
    if (!finished_) {
      idle = shown_ ? 0 : idle + 1;
      if (idle > 64) throw Failure{"the codec does not finish the stream"};
      continue;
    }
    idle = 0;
    Settle(given_);
    if (!restartDue_) break;
    // The frame that cannot be decoded: what the codec held is shown, its
    // slots get stand-ins, and the codec starts again after it.
    WriteStandIns(run_.writer, run_.recovery.Due(run_.writer.Slots()));
    fed_.pop_front();
    Restart(std::move(fed_));
  }
  Settle(given_);
  WriteStandIns(run_.writer, run_.recovery.Due(run_.writer.Slots()));
}

// Stream mode with one whole picture per call, then one flush.
void DecodeWholePictures(RunContext& run, const std::vector<u8>& data, const std::vector<PictureUnit>& units) {
  Session& s = run.session;
  DescriptorRef in(s.NewDescriptor());
  HostBufferDescriptor* outDesc = run.out.Descriptor();
  std::vector<FrameGroup> frames = GroupFrames(units);
  std::vector<u8> sequenceHeader, joined;
  bool fresh = false;
  bool given = false;                      // the codec holds pictures to flush
  const PictureUnit* reference = nullptr;  // the anchor the codec shows next
  RepeatCount repeats(run.progressive);
  auto emit = [&](const PictureUnit* picture) {
    for (u32 n = 1 + repeats.After(picture); n > 0; --n)
      if (!run.writer.Write(run.out.Data())) throw Failure{run.writer.WriteError()};
  };
  // One flush: the codec shows the anchor it holds.
  auto flush = [&]() -> u32 {
    SetBuffer(in.get(), nullptr, 0);
    in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{256});
    outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    const u32 rc = s.Codec()->ProcessStream(in.get(), outDesc);
    if (rc == 0 && Emitted(StatusOf(outDesc))) {
      emit(reference);
      reference = nullptr;
    }
    return rc;
  };
  auto restart = [&] {
    run.restart();
    fresh = true;
    given = false;
    reference = nullptr;
  };
  for (std::size_t k = 0; k < frames.size(); ++k) {
    FrameGroup& g = frames[k];
    const PictureUnit& u = *g.first;
    if (u.sequenceHeader)
      sequenceHeader.assign(data.begin() + static_cast<std::ptrdiff_t>(u.offset),
                            data.begin() + static_cast<std::ptrdiff_t>(u.offset + u.sequenceBytes));
    u32 slots = 0, expectedAfter = 0;
    const auto showHeldAndRestart = [&] {
      if (reference) flush();
      restart();
    };
    if (!DecideHeld(run, g, showHeldAndRestart, &slots, &expectedAfter)) continue;
    const bool bPicture = u.codingType == 3;
    const PictureUnit* shown = bPicture ? &u : reference;
    u32 rc = 0;
    for (const PictureUnit* p : {g.first, g.second}) {
      if (!p) continue;
      std::span<const u8> bytes(data.data() + p->offset, p->size);
      if (fresh && !p->sequenceHeader) {
        joined.clear();
        AppendFrameBytes(joined, sequenceHeader, true, bytes, false, {});
        bytes = joined;
      }
      fresh = false;
      given = true;
      SetBuffer(in.get(), bytes.data(), bytes.size());
      in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{1});
      outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
      if ((rc = s.Codec()->ProcessStream(in.get(), outDesc)) != 0) {
        u32 concealed = 0;
        const bool whole = DecodedWhole(s, &concealed);
        if (!whole && !DamagedData(s.EngineResult()))
          throw Failure{"decoding the picture at byte " + std::to_string(p->offset) + " failed: " + s.Explain(rc)};
        if (!whole) break;
        run.recovery.Damaged(g, Reason(s, rc), concealed);
        rc = 0;
      }
      if (p == (g.second ? g.second : g.first) && Emitted(StatusOf(outDesc))) emit(shown);
    }
    if (rc == 0) {
      if (!bPicture) reference = &u;
      continue;
    }
    bool again = false;
    const bool last = k + 1 == frames.size();
    const auto held = [&] {
      if (reference) flush();
      return run.writer.Slots();
    };
    WriteStandIns(run.writer, run.recovery.Failed(g, slots, expectedAfter, Reason(s, rc), last, held, &again));
    if (again) restart();
  }
  // The flush shows the last anchor; after a failed last picture the first
  // flush may answer its failure, and the next shows the anchor.
  if (given) {
    if (const u32 rc = flush(); rc != 0 && flush() != 0 && reference)
      throw Failure{"finishing the stream failed: " + s.Explain(rc)};
  }
  WriteStandIns(run.writer, run.recovery.Due(run.writer.Slots()));
}

// Frame mode: the program keeps the reference frame stores and puts the
// pictures in display order itself.
void DecodeFrames(RunContext& run, const std::vector<u8>& data, const std::vector<PictureUnit>& units,
                  const SequenceSummary& seq) {
  Session& s = run.session;
  ICodec* codec = s.Codec();
  const std::size_t storeBytes =
      static_cast<std::size_t>((seq.width + 15) & ~15u) * ((seq.height + 31) & ~31u) * 2 + 4096;
  AlignedBlock stores[3] = {AlignedBlock(storeBytes), AlignedBlock(storeBytes), AlignedBlock(storeBytes)};
  for (const AlignedBlock& b : stores)
    if (!b.data) throw Failure{"out of memory for the frame stores"};
  DescriptorRef c1(s.NewDescriptor()), c2(s.NewDescriptor()), ref1(s.NewDescriptor()), ref2(s.NewDescriptor()),
      target(s.NewDescriptor());
  int older = -1, newer = -1;  // indices of the reference stores
  const PictureUnit* newerPicture = nullptr;
  const bool mpeg1 = !seq.mpeg2;
  RepeatCount repeats(seq.progressive);

  auto call = [&](const PictureUnit* first, const PictureUnit* second, int fwd, int bwd, int into, u32 mask) {
    SetBuffer(c1.get(), first ? data.data() + first->offset : nullptr, first ? first->size : 0);
    SetBuffer(c2.get(), second ? data.data() + second->offset : nullptr, second ? second->size : 0);
    // -1: the program holds no picture for that reference.
    SetBuffer(ref1.get(), fwd >= 0 ? stores[fwd].data : nullptr, fwd >= 0 ? storeBytes : 0);
    SetBuffer(ref2.get(), bwd >= 0 ? stores[bwd].data : nullptr, bwd >= 0 ? storeBytes : 0);
    SetBuffer(target.get(), stores[into].data, storeBytes);
    return codec->DecodeFrame(c1.get(), c2.get(), ref1.get(), ref2.get(), target.get(), run.out.Descriptor(), mask);
  };
  auto emit = [&](const PictureUnit* shown) {
    for (u32 n = 1 + repeats.After(shown); n > 0; --n)
      if (!run.writer.Write(run.out.Data())) throw Failure{run.writer.WriteError()};
  };
  // The anchor held, shown on its own.
  auto showHeld = [&] {
    if (newer < 0) return;
    if (const u32 rc = call(nullptr, nullptr, newer, newer, newer, 0xC0); rc != 0)
      throw Failure{"re-formatting a held picture failed: " + s.Explain(rc)};
    emit(newerPicture);
  };
  auto forget = [&] {
    older = newer = -1;
    newerPicture = nullptr;
  };
  std::vector<FrameGroup> frames = GroupFrames(units);
  // Masks: 3 the picture just decoded, 0xC0 the forward reference; an
  // output-only call needs 64 or more, so 0xC3 keeps the picture just decoded.
  for (std::size_t k = 0; k < frames.size(); ++k) {
    FrameGroup& g = frames[k];
    const PictureUnit* first = g.first;
    const PictureUnit* second = g.second;
    u32 slots = 0, expectedAfter = 0;
    const auto showHeldAndForget = [&] {
      showHeld();
      forget();
    };
    if (!DecideHeld(run, g, showHeldAndForget, &slots, &expectedAfter)) continue;
    const bool reference = first->codingType == 1 || first->codingType == 2;
    u32 rc = 0;
    // A picture decoded with damage is whole (what it lost is concealed)
    // and written as any other; an MPEG-1 picture, damaged or not, is
    // written by a call of its own.
    auto decoded = [&] {
      u32 concealed = 0;
      if (rc != 0 && DecodedWhole(s, &concealed)) {
        run.recovery.Damaged(g, Reason(s, rc), concealed);
        rc = 0;
      }
      return rc == 0;
    };
    if (reference) {
      const int into = older >= 0 ? older : (newer == 0 ? 1 : 0);
      if (newer < 0) {
        rc = call(first, second, -1, -1, into, 3);  // nothing to show yet, no reference held
        decoded();
      } else {
        rc = call(first, second, newer, newer, into, 0xC0);  // shows the previous reference
        if (decoded() && mpeg1) rc = call(nullptr, nullptr, newer, newer, into, 0xC0);
        if (rc == 0) emit(newerPicture);
      }
      if (rc == 0) {
        older = newer;
        newer = into;
        newerPicture = first;
      }
    } else {
      const int fwd = older >= 0 ? older : newer >= 0 ? newer : 0;
      const int bwd = newer >= 0 ? newer : fwd;
      const int into = fwd != 0 && bwd != 0 ? 0 : fwd != 1 && bwd != 1 ? 1 : 2;
      rc = call(first, second, fwd, bwd, into, 3);
      if (decoded() && mpeg1) rc = call(nullptr, nullptr, fwd, bwd, into, 0xC3);
      if (rc == 0) emit(first);
    }
    if (rc == 0) continue;
    if (!DamagedData(s.EngineResult()))
      throw Failure{"decoding the picture at byte " + std::to_string(first->offset) + " failed: " + s.Explain(rc)};
    bool again = false;
    const bool last = k + 1 == frames.size();
    const auto held = [&] {
      showHeld();
      return run.writer.Slots();
    };
    WriteStandIns(run.writer, run.recovery.Failed(g, slots, expectedAfter, Reason(s, rc), last, held, &again));
    if (again) forget();
  }
  showHeld();
  WriteStandIns(run.writer, run.recovery.Due(run.writer.Slots()));
}

}  // namespace

FrameWriter::FrameWriter(FILE* out, const Raster& raster, bool progress)
    : out_(out), raster_(raster), progress_(progress) {
  struct stat st {};
  const int fd = fileno(out);
  // Appended writes land at the end whatever the offset says (0 for a file
  // the shell opened with >>).
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    end_ = (fcntl(fd, F_GETFL) & O_APPEND) ? st.st_size : lseek(fd, 0, SEEK_CUR);
}

void FrameWriter::TrimToWholeFrames() {
  // A full disk or a size limit takes part of a raster: the file keeps the
  // rasters the program reports as written.
  if (end_ >= 0 && ftruncate(fileno(out_), end_) != 0) end_ = -1;
}

bool FrameWriter::Write(const u8* buffer) {
  // The raster, then (2_8 formats) its 2-bit area's rows, gathered into one
  // block unless the raster already is one.
  const Raster& r = raster_;
  const std::size_t lines = r.lines, lineBytes = r.lineBytes;
  const u8* block = buffer;
  const std::size_t total = r.bytes;
  if (r.twoBitArea || r.linePitch != lineBytes) {
    staging_.resize(total);
    u8* to = staging_.data();
    auto rows = [&](const std::size_t at[2], std::size_t pitch, std::size_t bytes) {
      for (std::size_t y = 0; y < lines; ++y, to += bytes) {
        const bool second = y >= r.blockLines;
        std::memcpy(to, buffer + at[second] + (second ? y - r.blockLines : y) * pitch, bytes);
      }
    };
    rows(r.blockAt, r.linePitch, lineBytes);
    if (r.twoBitArea) rows(r.areaAt, r.rowBytes / 4, lineBytes / 4);
    block = staging_.data();
  }
  // Stand-ins due before the first raster are copies of it.
  for (; pending_ > 0; --pending_, ++replaced_)
    if (!Put(block, total)) return false;
  if (!Put(block, total)) return false;
  last_.assign(block, block + total);
  return true;
}

bool FrameWriter::StandIns(u32 n) {
  if (last_.empty()) {
    pending_ += n;
    return true;
  }
  for (; n > 0; --n, ++replaced_)
    if (!Put(last_.data(), last_.size())) return false;
  return true;
}

void FrameWriter::SetRaster(const Raster& raster) {
  if (raster.bytes != raster_.bytes || raster.width != raster_.width) last_.clear();
  raster_ = raster;
}

bool FrameWriter::Put(const u8* block, std::size_t total) {
  if (std::fwrite(block, 1, total, out_) != total) {
    error_ = errno;
    TrimToWholeFrames();
    return false;
  }
  if (end_ >= 0) end_ += static_cast<i64>(total);
  ++frames_;
  if (progress_) std::fprintf(stderr, "\rdecoded %u frames", frames_);
  return true;
}

std::string FrameWriter::WriteError() const {
  return "cannot write the output: " + (error_ ? SystemErrorText(error_) : std::string("the write was cut short"));
}

AlignedBlock::AlignedBlock(std::size_t n) : size(n) {
  data = static_cast<u8*>(std::aligned_alloc(64, (n + 63) & ~std::size_t{63}));
  if (data) std::memset(data, 0, size);
}

AlignedBlock::~AlignedBlock() { std::free(data); }

OutputRaster::OutputRaster(Session& s, const Raster& raster) : raster_(raster), buffer_(raster.capacity) {
  if (!buffer_.data) throw Failure{"out of memory for the output raster"};
  desc_ = s.NewDescriptor();
  SetBuffer(desc_, buffer_.data, raster.capacity);
  desc_->Bag().Put(PropKey_RowBytes, raster.rowBytes);
  desc_->Bag().Put(PropKey_InterFieldGap, u32{0});
}

OutputRaster::~OutputRaster() { desc_->Release(); }

void ClearFailure(Session& s, OutputRaster& out) {
  static constexpr u8 kNothing[4] = {};
  DescriptorRef in(s.NewDescriptor());
  SetBuffer(in.get(), kNothing, sizeof kNothing);
  in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{0});
  out.Descriptor()->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
  s.Codec()->ProcessStream(in.get(), out.Descriptor());
}

std::function<void()> Restarter(Session& s, const CompressedChoice& choice, const Options& o, OutputRaster& out) {
  return [&s, &choice, &o, &out] {
    ClearFailure(s, out);
    ConfigureDecode(s, choice, o);
  };
}

void DecodeChunks(RunContext& run, ChunkSource& source) { ChunkDecoder(run, source).Run(); }

void DecodeStream(RunContext& run, const std::vector<u8>& data, const SequenceSummary& seq) {
  switch (run.o.mode) {
    case Mode::Stream: {
      MemorySource source(data);
      DecodeChunks(run, source);
      break;
    }
    case Mode::Picture: DecodeWholePictures(run, data, SplitPictures(data)); break;
    case Mode::Frame: DecodeFrames(run, data, SplitPictures(data), seq); break;
  }
}
