#include "host/decode/Recovery.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

std::string NoType(u32 codingType) {
  return "names no coding type the stream may use (" + std::to_string(codingType) + ")";
}

// A B picture is shown before the anchor that comes before it in the
// stream: one shown after that anchor lost its own (whose header was lost).
bool LostAnchor(const FrameGroup& g, i32 anchorTr) {
  const i32 tr = static_cast<i32>(g.first->temporalReference);
  return g.IsB() && anchorTr >= 0 && tr > anchorTr && tr - anchorTr < 512;
}

// Why the first field or frame cannot be handed to the codec; empty when it
// can. `anchorTr`: the temporal reference of the last anchor, or -1.
std::string Undecodable(const FrameGroup& g, i32 anchorTr) {
  if (!Known(g.first->codingType)) return "its picture header " + NoType(g.first->codingType);
  if (g.first->extensionDamage) return std::string("its picture coding extension ") + g.first->extensionDamage;
  if (LostAnchor(g, anchorTr)) return "the anchor picture it is predicted from is missing";
  return {};
}

// Why a field's other field cannot be decoded with it; empty when it can.
std::string UnusableSecondField(const FrameGroup& g) {
  if (g.first->structure == 3) return {};
  if (g.wrongParity) return "its second field has the first field's parity";
  if (!g.second) return "its other field is missing";
  if (g.second->extensionDamage)
    return std::string("its other field's picture coding extension ") + g.second->extensionDamage;
  if (!Known(g.second->codingType)) return "its second field's picture header " + NoType(g.second->codingType);
  if (!g.TypesPair())
    return std::string("its fields are of types ") + TypeName(g.first->codingType) + " and " +
           TypeName(g.second->codingType) + ", which make no frame";
  return {};
}

void Say(const std::string& line) { std::fprintf(stderr, "mpeg2ibp-decode: %s\n", line.c_str()); }

constexpr const char* kAsBefore = "; shown as the picture before it";
constexpr const char* kAsLastGood = "; it and the pictures that depend on it are shown as the last good picture";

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

u32 RepeatCount::After(const PictureUnit& shown) {
  if (shown.repeatFirstField)
    count_ += progressiveSequence_ ? (shown.topFieldFirst ? 4 : 2) : shown.progressiveFrame ? 1 : 0;
  const u32 again = count_ / 2;
  count_ %= 2;
  return again;
}

void Recovery::BeginRun(std::size_t base, bool first) {
  base_ = base;
  synced_ = false;
  leadingB_ = false;
  // A new sequence's open GOP predicts from the sequence before it.
  if (!first && everSynced_ && !failedSince_) {
    failedSince_ = true;
    failedName_.clear();
    dependents_ = 0;
  }
}

std::string Recovery::Name(const FrameGroup& g) const {
  const PictureUnit& u = *g.first;
  return "picture " + std::to_string(g.number) + " (" + TypeName(u.codingType) + (u.structure != 3 ? " field" : "") +
         ", byte " + std::to_string(base_ + u.pictureByte) + ")";
}

void Recovery::CountDamaged(const FrameGroup& g) {
  // A frame is one damaged picture, however many of its fields were.
  if (g.index != lastDamaged_) ++damaged_;
  lastDamaged_ = g.index;
}

void Recovery::LoseSync(const FrameGroup& g) {
  synced_ = false;
  leadingB_ = false;
  failedSince_ = true;
  failedName_ = Name(g);
  dependents_ = 0;
}

void Recovery::Number(FrameGroup& g) {
  // Temporal references start again at a GOP header, and at an I picture
  // whose own is not above those before it (its GOP header was lost).
  const i32 tr = static_cast<i32>(g.first->temporalReference);
  if (g.first->gop || (g.first->codingType == 1 && tr <= epochTr_)) {
    gopBase_ = frames_;
    epochTr_ = -1;
    anchorTr_ = -1;
  }
  epochTr_ = std::max(epochTr_, tr);
  g.number = gopBase_ + g.first->temporalReference + 1;
  g.index = ++frames_;
}

void Recovery::ReportGaps(const FrameGroup& g) {
  struct Count {
    std::size_t bytes = 0, places = 0, first = 0;
    u32 code = 0;
  } system, orphans, afterSlices;
  for (const PictureUnit* p : {g.first, g.second}) {
    if (!p) continue;
    for (const Gap& gap : p->gaps) {
      // The rest of a picture the stream was cut inside.
      if (gap.leading && gap.code <= kSliceLastCode) {
        ++skippedAtStart_;
        continue;
      }
      if (gap.code == kSequenceHeaderCode) {
        Say("the sequence header at byte " + std::to_string(base_ + gap.at) + " is damaged (" + gap.why +
            "): skipped; the sequence goes on");
        CountDamaged(g);
        continue;
      }
      Count& c = gap.code >= kFirstSystemCode ? system : gap.code <= kSliceLastCode ? orphans : afterSlices;
      if (c.places++ == 0) {
        c.first = base_ + gap.at;
        c.code = gap.code;
      }
      c.bytes += gap.size;
    }
  }
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", system.code);
  if (system.places != 0)
    Say(Name(g) + ": " + std::to_string(system.bytes) + " bytes that are no video skipped (from a system start code, " +
        code + " at byte " + std::to_string(system.first) + " the first of " + std::to_string(system.places) + ")");
  if (orphans.places != 0)
    Say(Name(g) + ": " + std::to_string(orphans.bytes) +
        " bytes of slices whose picture header was lost skipped (at byte " + std::to_string(orphans.first) + ")");
  if (afterSlices.places != 0)
    Say(Name(g) + ": " + std::to_string(afterSlices.bytes) + " bytes of headers after its slices skipped (at byte " +
        std::to_string(afterSlices.first) + ")");
  if (system.places != 0 || orphans.places != 0 || afterSlices.places != 0) CountDamaged(g);
}

Verdict Recovery::Decide(FrameGroup& g) {
  Number(g);
  ReportGaps(g);
  const PictureUnit& u = *g.first;
  const i32 tr = static_cast<i32>(u.temporalReference);
  g.shownBeforeAnchor = !Known(u.codingType) && anchorTr_ >= 0 && tr < anchorTr_;
  const bool b = g.IsB();
  const std::string why = Undecodable(g, anchorTr_);
  if (!b) anchorTr_ = tr;
  auto standIn = [&] {
    ++replaced_;
    return Verdict::kStandIn;
  };

  if (!why.empty()) {
    CountDamaged(g);
    if (!everSynced_) {
      Say(Name(g) + " cannot be decoded: " + why + "; skipped, as nothing before it was decoded");
      return Verdict::kSkip;
    }
    if (synced_ && b) {
      Say(Name(g) + " cannot be decoded: " + why + kAsBefore);
      return standIn();
    }
    if (synced_) {
      Say(Name(g) + " cannot be decoded: " + why + kAsLastGood);
      LoseSync(g);
      ++replaced_;
      return Verdict::kRestart;
    }
    Say(Name(g) + " cannot be decoded: " + why + "; shown as the last good picture");
    return standIn();
  }
  if (const std::string lost = UnusableSecondField(g); !lost.empty()) {
    g.fill = true;
    g.damage = lost;
  }

  if (!synced_) {
    if (u.codingType != 1) {
      if (!everSynced_) {
        ++skippedAtStart_;
        return Verdict::kSkip;
      }
      ++dependents_;
      return standIn();
    }
    synced_ = true;
    // The B pictures right after it in an open GOP predict from an anchor
    // the codec does not hold.
    leadingB_ = !(u.gop && u.closedGop);
    skipLeading_ = !everSynced_;
    everSynced_ = true;
    if (failedSince_) resumeName_ = Name(g);
    return Verdict::kDecode;
  }
  if (b && leadingB_) {
    if (skipLeading_) {
      ++skippedAtStart_;
      return Verdict::kSkip;
    }
    if (failedSince_) {
      ++dependents_;
    } else {
      Say(Name(g) + " predicts from a picture before a broken link" + kAsBefore);
    }
    return standIn();
  }
  Resumed();
  if (b) return Verdict::kDecode;
  // A broken link: the B pictures after this I predict from a picture the
  // stream does not hold.
  leadingB_ = u.gop && u.brokenLink;
  skipLeading_ = false;
  return Verdict::kDecode;
}

std::string Recovery::Since() const {
  return std::to_string(dependents_) + " pictures " +
         (failedName_.empty() ? std::string("at the start of the new sequence (they predict from the one before)")
                              : "since the failure at " + failedName_);
}

void Recovery::Resumed() {
  if (resumeName_.empty()) return;
  if (!failedName_.empty() || dependents_ != 0)
    Say("decoding resumes at " + resumeName_ + "; " + Since() + " replaced by the last good picture");
  resumeName_.clear();
  failedSince_ = false;
  dependents_ = 0;
}

void Recovery::Damaged(const FrameGroup& g, const std::string& why, u32 concealed) {
  CountDamaged(g);
  Say(Name(g) + " is damaged: " + why + "; " + std::to_string(concealed) + " macroblock" + (concealed == 1 ? "" : "s") +
      " concealed");
}

bool Recovery::Failed(const FrameGroup& g, const std::string& why, bool unsettled) {
  CountDamaged(g);
  ++replaced_;
  // A B frame is no reference, and the codec's references are as they were.
  if (g.IsB() && !unsettled) {
    Say(Name(g) + " is damaged: " + why + kAsBefore);
    return false;
  }
  Say(Name(g) + " is damaged: " + why + kAsLastGood);
  LoseSync(g);
  return true;
}

void Recovery::NotShown(const std::string& name) {
  ++damaged_;
  ++replaced_;
  Say(name + " was not shown by the codec" + kAsBefore);
}

void Recovery::BeforeFirstHeader(std::size_t header) {
  if (std::exchange(beforeHeaderSaid_, true)) return;
  Say("the stream starts without a sequence header: the pictures before the first one (at byte " +
      std::to_string(base_ + header) + ") are decoded with it");
}

void Recovery::EndRun() {
  Resumed();
  if (!failedSince_ || dependents_ == 0) return;
  Say(Since() + " replaced by the last good picture: no I picture came to resume at");
  dependents_ = 0;
}
