#include "host/decode/Recovery.h"

#include <cstdio>

namespace {

const char* TypeName(u32 codingType) {
  switch (codingType) {
    case 1: return "I";
    case 2: return "P";
    case 3: return "B";
    default: return "?";
  }
}

bool Known(u32 codingType) { return codingType >= 1 && codingType <= 3; }

bool IsB(const FrameGroup& g) { return g.first->codingType == 3 && (!g.second || g.second->codingType == 3); }

// A B picture is shown before the anchor that comes before it in the
// stream: one shown after that anchor lost its own (whose header was lost).
bool LostAnchor(const FrameGroup& g, i32 anchorTr) {
  const i32 tr = static_cast<i32>(g.first->temporalReference);
  return IsB(g) && anchorTr >= 0 && tr > anchorTr && tr - anchorTr < 512;
}

// Why the program cannot hand the frame to the codec; empty when it can.
// `anchorTr`: the temporal reference of the GOP's last anchor, or -1.
std::string Undecodable(const FrameGroup& g, i32 anchorTr) {
  if (!Known(g.first->codingType) || (g.second && !Known(g.second->codingType)))
    return "its picture header names no coding type the stream may use (" + std::to_string(g.first->codingType) + ")";
  if (g.Lone()) return "it is a single field whose other field is missing";
  if (LostAnchor(g, anchorTr)) return "the anchor picture it is predicted from is missing";
  if (!g.TypesPair())
    return std::string("its two fields are of types ") + TypeName(g.first->codingType) + " and " +
           TypeName(g.second->codingType) + ", which cannot make one frame";
  return {};
}

}  // namespace

bool DecodedWithDamage(i32 engineResult) {
  switch (engineResult) {
    case -5:   // a code no table has
    case -6:   // a macroblock address increment
    case -12:  // a macroblock type
    case -26:  // a motion type
    case -27:  // a coded block pattern
    case -28:  // a motion code
      return true;
    default: return false;
  }
}

bool DamagedData(i32 engineResult) {
  if (DecodedWithDamage(engineResult)) return true;
  switch (engineResult) {
    case -2:   // the sequence
    case -3:   // the bit stream
    case -4:   // a chroma format or picture type the decoder has not
    case -13:  // no I picture before
    case -29:  // a B picture after a broken link
    case -30:  // forward prediction in a closed GOP
    case -37:  // a picture size the type has not
    case -39:  // slice positions
    case -41:  // nothing left to show at the end
      return true;
    default: return false;
  }
}

void Recovery::Damaged(const FrameGroup& g, const std::string& why, u32 concealed) {
  // A frame is one damaged picture, however many of its fields were.
  if (!anyDamaged_ || g.number != lastDamaged_) ++damaged_;
  anyDamaged_ = true;
  lastDamaged_ = g.number;
  std::fprintf(stderr, "mpeg2ibp-decode: %s is damaged: %s; %u macroblock%s concealed\n", Name(g).c_str(), why.c_str(),
               concealed, concealed == 1 ? "" : "s");
}

u32 RepeatCount::After(const PictureUnit* shown) {
  if (!shown) return 0;
  if (shown->repeatFirstField)
    count_ += progressiveSequence_ ? (shown->topFieldFirst ? 4 : 2) : shown->progressiveFrame ? 1 : 0;
  const u32 again = count_ / 2;
  count_ %= 2;
  return again;
}

void Recovery::BeginRun(std::size_t base, bool progressive, u32 written) {
  base_ = base;
  repeats_ = RepeatCount(progressive);
  expected_ = 0;
  writtenAtStart_ = written;
  synced_ = false;
  leadingB_ = false;
}

u32 Recovery::SlotsOf(const FrameGroup& g) { return 1 + repeats_.After(g.first); }

std::string Recovery::Name(const FrameGroup& g) const {
  const PictureUnit& u = *g.first;
  return "picture " + std::to_string(g.number) + " (" + TypeName(u.codingType) + (u.structure != 3 ? " field" : "") +
         ", byte " + std::to_string(base_ + u.offset + u.pictureAt) + ")";
}

void Recovery::LoseSync() {
  synced_ = false;
  leadingB_ = false;
  failedSince_ = true;
  dependents_ = 0;
}

u32 Recovery::Due(u32 written) const {
  const u32 shown = written - writtenAtStart_;
  return expected_ > shown ? expected_ - shown : 0;
}

Verdict Recovery::Decide(FrameGroup& g) {
  // Pictures before the stream's first sequence header (a stream cut in
  // the middle) are not decoded.
  if (!seenSequence_ && !g.first->sequenceHeader) {
    ++skippedBeforeHeader_;
    lastSlots_ = 0;
    return Verdict::kSkip;
  }
  seenSequence_ = true;
  if (g.first->gop) {
    gopBase_ = frames_;
    anchorInGop_ = false;
  }
  g.number = gopBase_ + g.first->temporalReference + 1;
  ++frames_;
  lastSlots_ = 0;
  auto standIn = [&] {
    lastSlots_ = SlotsOf(g);
    expected_ += lastSlots_;
    ++dependents_;
    return Verdict::kStandIn;
  };
  auto skip = [&] {
    ++skippedAtStart_;
    return Verdict::kSkip;
  };
  auto decode = [&] {
    lastSlots_ = SlotsOf(g);
    expected_ += lastSlots_;
    return Verdict::kDecode;
  };

  const i32 anchorTr = anchorInGop_ ? anchorTr_ : -1;
  const std::string why = Undecodable(g, anchorTr);
  if (!IsB(g) && Known(g.first->codingType)) {
    anchorTr_ = static_cast<i32>(g.first->temporalReference);
    anchorInGop_ = true;
  }
  if (!why.empty()) {
    if (!everSynced_) return skip();
    ++damaged_;
    if (synced_ && IsB(g) && !LostAnchor(g, anchorTr)) {
      std::fprintf(stderr, "mpeg2ibp-decode: %s cannot be decoded: %s; shown as the picture before it\n",
                   Name(g).c_str(), why.c_str());
      lastSlots_ = SlotsOf(g);
      expected_ += lastSlots_;
      return Verdict::kStandIn;
    }
    if (synced_) {
      std::fprintf(stderr,
                   "mpeg2ibp-decode: %s cannot be decoded: %s; it and the pictures that depend on it are shown as "
                   "the last good picture\n",
                   Name(g).c_str(), why.c_str());
      LoseSync();
      lastSlots_ = SlotsOf(g);
      expected_ += lastSlots_;
      return Verdict::kRestart;
    }
    return standIn();
  }

  const bool b = IsB(g);
  if (!synced_) {
    if (g.first->codingType != 1) return everSynced_ ? standIn() : skip();
    synced_ = true;
    // The B pictures right after it in an open GOP predict from an anchor
    // the codec does not hold.
    leadingB_ = !(g.first->gop && g.first->closedGop);
    skipLeading_ = !everSynced_;
    everSynced_ = true;
    if (failedSince_) {
      std::fprintf(stderr, "mpeg2ibp-decode: decoding resumes at %s; %u pictures replaced since the failure\n",
                   Name(g).c_str(), dependents_);
      failedSince_ = false;
    }
    return decode();
  }
  if (b) {
    if (!leadingB_) return decode();
    return skipLeading_ ? skip() : standIn();
  }
  leadingB_ = false;
  return decode();
}

u32 Recovery::Failed(const FrameGroup& g, u32 slots, u32 expectedAfter, const std::string& why, bool last,
                     const std::function<u32()>& showHeld, bool* restart) {
  *restart = false;
  ++damaged_;
  // A B frame is no reference, and the codec's references are as they were.
  if (IsB(g) && g.first->structure == 3) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s is damaged: %s; shown as the picture before it\n", Name(g).c_str(),
                 why.c_str());
    return slots;
  }
  std::fprintf(stderr,
               "mpeg2ibp-decode: %s is damaged: %s; it and the pictures that depend on it are shown as the last good "
               "picture\n",
               Name(g).c_str(), why.c_str());
  LoseSync();
  if (last) return 0;  // what the codec holds is still shown; the run's end counts the rest
  *restart = true;
  const u32 shown = showHeld() - writtenAtStart_;
  return expectedAfter > shown ? expectedAfter - shown : 0;
}
