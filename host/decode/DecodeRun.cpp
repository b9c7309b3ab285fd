#include "host/decode/DecodeRun.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/decode/Messages.h"

namespace {

// A slice of a row no picture has: the codec ends a picture without slices
// at the next code after it, as it ends any other, and decodes nothing of it.
constexpr u8 kEmptySlice[4] = {0, 0, 1, kSliceLastCode};
// A GOP header, open, with time code 0 (its marker bit set).
constexpr u8 kOpenGop[8] = {0, 0, 1, kGroupCode, 0, 8, 0, 0};
constexpr u8 kClosedGop = 0x40;  // in the fourth byte after its start code

// What the codec found wrong with a picture, in words, for the damage
// messages.
std::string Reason(const FeedResult& r) {
  const char* words = EngineResultText(r.engine);
  if (!words) words = FrameworkResultText(r.rc);
  std::string text = words ? words : "the codec failed";
  constexpr std::string_view kDamaged = "the stream is damaged (";
  if (text.starts_with(kDamaged) && text.ends_with(")"))
    text = text.substr(kDamaged.size(), text.size() - kDamaged.size() - 1);
  return text;
}

// A stream held whole, as a source.
class MemorySource : public ChunkSource {
 public:
  MemorySource(std::span<const u8> data, const std::vector<DamagedHeader>& damaged) : rest_(data), damaged_(damaged) {}
  std::span<const u8> Next(std::size_t max) override {
    const std::span<const u8> chunk = rest_.first(std::min(max, rest_.size()));
    rest_ = rest_.subspan(chunk.size());
    return chunk;
  }
  const std::vector<DamagedHeader>& Damaged() const override { return damaged_; }

 private:
  std::span<const u8> rest_;
  const std::vector<DamagedHeader>& damaged_;
};

class RunDriver {
 public:
  RunDriver(RunContext& run, CodecFeed& feed) : run_(run), feed_(feed), repeats_(run.seq.progressive) {}
  void Frame(CodedFrame& f);
  void End();

 private:
  // The anchor decoded last: it is shown when the next anchor comes, from
  // the codec, from the copy taken before the codec was set up afresh, or
  // as a stand-in.
  struct Held {
    PictureUnit info;
    std::string name;
    enum Where { kCodec, kCopy, kStandIn } where;
  };
  void Show(const PictureUnit& u, const u8* raster);
  void AnchorArrives(bool codecShowedIt);
  void StandIn(const FrameGroup& g);
  void FetchHeld();
  std::span<const u8> Picture(const HeldUnit& unit, std::vector<u8>* to, bool first);

  RunContext& run_;
  CodecFeed& feed_;
  RepeatCount repeats_;
  std::optional<Held> held_;
  std::vector<u8> copy_;
  bool closedGop_ = true;    // the codec's last GOP header was closed (or is not known)
  bool restartDue_ = false;  // the codec is set up afresh before it decodes again
  std::vector<u8> first_, second_;
};

void RunDriver::Show(const PictureUnit& u, const u8* raster) {
  FrameWriter& w = run_.writer;
  for (u32 n = 1 + repeats_.After(u); n > 0; --n) {
    if (raster ? !w.Write(raster) : !w.StandIns(1)) throw Failure{w.WriteError()};
  }
}

void RunDriver::AnchorArrives(bool codecShowedIt) {
  if (!held_) return;
  if (held_->where == Held::kCopy) {
    Show(held_->info, copy_.data());
  } else if (held_->where == Held::kCodec && codecShowedIt) {
    Show(held_->info, run_.out.Data());
  } else {
    if (held_->where == Held::kCodec) run_.recovery.NotShown(held_->name);
    Show(held_->info, nullptr);
  }
  held_.reset();
}

// Before the codec is set up afresh, the anchor it holds is taken out.
void RunDriver::FetchHeld() {
  restartDue_ = true;
  if (!held_ || held_->where != Held::kCodec) return;
  run_.writer.Keep(run_.out.Data());
  if (feed_.ShowHeld()) {
    const u8* raster = run_.out.Data();
    run_.writer.Keep(copy_.data());
    copy_.assign(raster, raster + run_.out.Layout().capacity);
    held_->where = Held::kCopy;
  } else {
    run_.recovery.NotShown(held_->name);
    held_->where = Held::kStandIn;
  }
}

// A frame not decoded keeps its place: a B frame's is now, an anchor's
// once the next anchor comes.
void RunDriver::StandIn(const FrameGroup& g) {
  if (g.IsB()) {
    Show(*g.first, nullptr);
    return;
  }
  FetchHeld();
  AnchorArrives(false);
  held_ = Held{*g.first, run_.recovery.Name(g), Held::kStandIn};
}

// The bytes the codec is given for a picture: without a sequence end code,
// and with an empty slice when it has none (all lost). A closed GOP whose B
// pictures have their forward anchor in the codec is given open (its header
// says they need none, and the codec refuses the predictions they make),
// and so is the GOP of an I picture whose header was lost after a closed
// one. (The codec keeps the sequence it is set up with, even before the
// pictures come to its header.)
// The unit's own bytes go to the codec as they are unless one of these
// changes them.
std::span<const u8> RunDriver::Picture(const HeldUnit& unit, std::vector<u8>* to, bool first) {
  const PictureUnit& u = unit.info;
  const std::span<const u8> bytes = std::span<const u8>(unit.bytes).first(unit.bytes.size() - (u.endCode ? 4 : 0));
  const bool anchorHeld = held_ && held_->where == Held::kCodec;
  const bool openIt =
      first && u.gop && u.gopAt + 7 < bytes.size() && anchorHeld && (bytes[u.gopAt + 7] & kClosedGop) != 0;
  const bool addGop = first && !(u.gop && u.gopAt + 7 < bytes.size()) && u.codingType == 1 && anchorHeld && closedGop_;
  if (first && u.gop && u.gopAt + 7 < bytes.size()) closedGop_ = !anchorHeld && (bytes[u.gopAt + 7] & kClosedGop) != 0;
  if (addGop) closedGop_ = false;
  if (!openIt && !addGop && u.firstSliceAt != 0) return bytes;
  to->assign(bytes.begin(), bytes.end());
  if (openIt) (*to)[u.gopAt + 7] &= static_cast<u8>(~kClosedGop);
  if (addGop) to->insert(to->begin() + std::ptrdiff_t(u.pictureAt), std::begin(kOpenGop), std::end(kOpenGop));
  if (u.firstSliceAt == 0) to->insert(to->end(), std::begin(kEmptySlice), std::end(kEmptySlice));
  return *to;
}

void RunDriver::Frame(CodedFrame& f) {
  FrameGroup& g = f.group;
  const PictureUnit& u = f.first.info;
  Recovery& rec = run_.recovery;
  switch (rec.Decide(g)) {
    case Verdict::kSkip: return;
    case Verdict::kStandIn:
    case Verdict::kRestart: StandIn(g); return;
    case Verdict::kDecode: break;
  }
  if (!u.sequenceHeader && u.offset < run_.seq.headerOffset) rec.BeforeFirstHeader(run_.seq.headerOffset);
  if (restartDue_) {
    feed_.Restart();
    restartDue_ = false;
    closedGop_ = true;
  }
  const std::span<const u8> first = Picture(f.first, &first_, true);
  // (an empty field has no slice: Picture gives it in second_, not in the
  // unit that goes out of scope)
  auto fill = [&] {
    HeldUnit empty;
    empty.bytes = FillField(f.first);
    empty.info.size = empty.bytes.size();
    return Picture(empty, &second_, false);
  };
  const std::span<const u8> second = g.fill     ? fill()
                                     : f.paired ? Picture(f.second, &second_, false)
                                                : std::span<const u8>{};
  FeedResult r = feed_.Decode(first, second, !g.IsB());
  // A second field the codec refuses is concealed from the first; should
  // that fail too, the codec may be left inside the frame.
  bool unsettled = false;
  if (r.kind == FeedResult::kFailed && r.secondField && DamagedData(r.engine)) {
    g.damage = "its second field cannot be decoded: " + Reason(r);
    g.fill = true;
    r = feed_.DecodeSecondField(first, fill(), !g.IsB());
    unsettled = r.kind == FeedResult::kFailed && feed_.StaysInsideFrame();
  }
  if (r.kind == FeedResult::kFailed) {
    if (!DamagedData(r.engine)) throw Failure{"decoding " + rec.Name(g) + " failed: " + run_.session.Explain(r.rc)};
    if (rec.Failed(g, Reason(r), unsettled)) FetchHeld();
    StandIn(g);
    return;
  }
  if (r.kind == FeedResult::kDamaged || g.fill) rec.Damaged(g, g.fill ? g.damage : Reason(r), r.concealed);
  if (g.IsB()) {
    if (!r.shown) rec.NotShown(rec.Name(g));
    Show(u, r.shown ? run_.out.Data() : nullptr);
    return;
  }
  AnchorArrives(r.shown);
  held_ = Held{u, rec.Name(g), Held::kCodec};
}

void RunDriver::End() {
  if (held_ && held_->where == Held::kCodec) {
    if (feed_.ShowHeld()) {
      Show(held_->info, run_.out.Data());
      held_.reset();
    }
  }
  AnchorArrives(false);
  run_.recovery.EndRun();
}

}  // namespace

std::function<void()> Restarter(Session& s, const CompressedChoice& choice, const Options& o, OutputRaster& out) {
  return [&s, &choice, &o, &out] { SetUpAfresh(s, choice, o, out); };
}

void DecodeRun(RunContext& run, ChunkSource& source) {
  const std::unique_ptr<CodecFeed> feed = MakeFeed(run.session, run.o, run.out, run.seq, run.restart);
  const std::size_t read =
      run.o.mode == Mode::Stream ? static_cast<std::size_t>(std::min<u64>(run.o.chunk, kMaxChunk)) : 1u << 20;
  FrameStream frames(source, read);
  RunDriver driver(run, *feed);
  CodedFrame f;
  while (frames.Next(&f)) driver.Frame(f);
  driver.End();
}

void DecodeStream(RunContext& run, const std::vector<u8>& data, const std::vector<DamagedHeader>& damaged) {
  MemorySource source(data, damaged);
  DecodeRun(run, source);
}
