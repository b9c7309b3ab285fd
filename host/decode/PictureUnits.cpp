#include "host/decode/PictureUnits.h"

#include <algorithm>
#include <utility>

void UnitCutter::StartGap(std::size_t at, u32 code, std::string why) {
  if (gapFrom_ != kNoGap) return;
  gapFrom_ = at;
  gapCode_ = code;
  gapWhy_ = std::move(why);
}

void UnitCutter::EndGap(std::size_t at) {
  if (gapFrom_ == kNoGap) return;
  const Gap gap{gapFrom_, at - gapFrom_, gapCode_, !seenHeader_, std::move(gapWhy_)};
  (havePending_ || inPicture_ ? Current().gaps : loose_).push_back(gap);
  gapFrom_ = kNoGap;
}

bool UnitCutter::Code(std::size_t at, u32 code, std::span<const u8> after, PictureUnit* done,
                      const DamagedHeader* damaged) {
  auto bits = [&](u32 pos, u32 count) { return StreamBits(after, 0, pos, count); };
  const bool slice = code >= kSliceFirstCode && code <= kSliceLastCode;
  // System start codes in the video (a PES header left in it, a program
  // stream's packs) up to the next video start code are no part of it.
  if (code >= kFirstSystemCode) {
    StartGap(at, code);
    return false;
  }
  if (gapFrom_ != kNoGap) {
    if (slice && gapCode_ <= kSliceLastCode) return false;  // orphan slices go on
    if (gapCode_ == kSequenceHeaderCode && (code == kExtensionCode || code == kUserDataCode)) return false;
    EndGap(at);
  }
  if (damaged) {
    StartGap(at, code, damaged->why);
    return false;
  }
  // After the slices only the next picture's headers may come: the codec
  // would end the picture at any other code, and take what follows for a
  // picture of its own.
  if (inPicture_ && lastSlice_ != 0 && !slice && code != kSequenceHeaderCode && code != kGroupCode &&
      code != kPictureStartCode && code != kSequenceEndCode) {
    StartGap(at, code);
    return false;
  }
  bool completed = false;
  auto complete = [&](std::size_t end) {
    open_.size = end - open_.offset;
    *done = open_;
    completed = true;
    inPicture_ = false;
  };
  if (code == kSequenceHeaderCode || code == kGroupCode || code == kPictureStartCode) {
    seenHeader_ = true;
    if (inPicture_ && !havePending_) complete(at);
    // A second sequence header before any picture replaces the first: what
    // came between (slices of a picture whose header was lost) is no part of
    // the next unit.
    if (havePending_ && code == kSequenceHeaderCode && pending_.sequenceHeader) {
      loose_.insert(loose_.end(), pending_.gaps.begin(), pending_.gaps.end());
      havePending_ = false;
    }
    if (!havePending_) {
      pending_ = PictureUnit{};
      pending_.offset = at;
      pending_.gaps = std::move(loose_);
      loose_.clear();
      havePending_ = true;
    }
    if (code == kSequenceHeaderCode) {
      pending_.sequenceHeader = true;
    } else if (code == kGroupCode) {
      pending_.gop = true;
      pending_.gopAt = at - pending_.offset;
      pending_.closedGop = bits(25, 1) != 0;
      pending_.brokenLink = bits(26, 1) != 0;
    } else {
      open_ = std::move(pending_);
      open_.pictureAt = at - open_.offset;
      open_.pictureByte = at;
      open_.temporalReference = bits(0, 10);
      open_.codingType = bits(10, 3);
      havePending_ = false;
      inPicture_ = true;
      seenExtension_ = false;
      if (mpeg2_) open_.extensionDamage = "is missing";
      lastSlice_ = 0;
    }
  } else if (code == kSequenceEndCode && inPicture_ && !havePending_) {
    // What follows a sequence end belongs to no picture until the next header.
    open_.endCode = true;
    complete(at + 4);
  } else if (code == kExtensionCode && inPicture_ && !seenExtension_ && bits(0, 4) == 8) {
    // The picture coding extension.
    seenExtension_ = true;
    mpeg2_ = true;
    open_.structure = bits(22, 2);
    open_.extensionDamage = nullptr;
    if (open_.structure == 0) {
      open_.structure = 3;
      open_.extensionDamage = "names no picture structure (0)";
    }
    open_.topFieldFirst = bits(24, 1) != 0;
    open_.repeatFirstField = bits(30, 1) != 0;
    open_.progressiveFrame = bits(32, 1) != 0;
  } else if (code == kExtensionCode) {
    mpeg2_ = true;
  } else if (slice) {
    // Slices go down the picture: the first row's after lower rows means
    // the next picture's header was lost. Slices with no picture header
    // belong to no picture. (A row out of order is damage inside this
    // picture.)
    if (inPicture_ && !havePending_ && code == kSliceFirstCode && lastSlice_ > kSliceFirstCode) complete(at);
    if (!inPicture_) {
      StartGap(at, code);
      return completed;
    }
    if (open_.firstSliceAt == 0) open_.firstSliceAt = at - open_.offset;
    lastSlice_ = code;
  }
  return completed;
}

std::size_t UnitCutter::KeepFrom(std::size_t end) const {
  if (havePending_) return pending_.offset;
  if (inPicture_) return open_.offset;
  return end;
}

bool UnitCutter::Finish(std::size_t end, PictureUnit* done) {
  EndGap(end);
  if (!inPicture_) return false;
  open_.size = end - open_.offset;
  *done = open_;
  inPicture_ = false;
  havePending_ = false;
  return true;
}

bool PairsWith(const PictureUnit& first, const PictureUnit& next) {
  if (first.temporalReference != next.temporalReference) return false;
  if (first.extensionDamage || next.extensionDamage) {
    const PictureUnit& known = first.extensionDamage ? next : first;
    return !(first.extensionDamage && next.extensionDamage) && known.structure != 3 && !next.gop &&
           !next.sequenceHeader;
  }
  return first.structure != 3 && next.structure != 3 && first.structure != next.structure;
}

bool SameFrameWrongParity(const PictureUnit& first, const PictureUnit& next) {
  return first.structure != 3 && next.structure == first.structure && first.temporalReference == next.temporalReference;
}

bool FrameGroup::TypesPair() const {
  if (!second) return true;
  const u32 a = first->codingType, b = second->codingType;
  return (a == 1 && (b == 1 || b == 2)) || (a == 2 && b == 2) || (a == 3 && b == 3);
}

// A picture this long is no picture: it is cut off, and its rest belongs
// to no unit.
constexpr std::size_t kMaxUnitBytes = std::size_t{64} << 20;

bool UnitStream::Fill() {
  if (eof_) return false;
  const std::span<const u8> chunk = source_.Next(readBytes_);
  if (chunk.empty()) {
    eof_ = true;
  } else {
    buf_.insert(buf_.end(), chunk.begin(), chunk.end());
  }
  const std::span<const u8> d(buf_);
  StartCode c;
  std::size_t from = scanFrom_;
  PictureUnit u;
  const std::vector<DamagedHeader>& damaged = source_.Damaged();
  while (NextStartCode(d, from, &c)) {
    // The headers' fields need the bytes after the code.
    if (!eof_ && c.at + 16 > d.size()) break;
    const DamagedHeader* bad = nullptr;
    if (c.code == kSequenceHeaderCode)
      for (const DamagedHeader& h : damaged)
        if (h.at == base_ + c.at) bad = &h;
    if (cutter_.Code(base_ + c.at, c.code, d.subspan(c.at + 4), &u, bad)) ready_.push_back(u);
    from = c.at + 3;
  }
  scanFrom_ = std::max(from, d.size() >= 16 ? d.size() - 16 : 0);
  if (eof_ && cutter_.Finish(base_ + d.size(), &u)) ready_.push_back(u);
  if (!eof_ && cutter_.Open() && base_ + d.size() - cutter_.OpenOffset() > kMaxUnitBytes &&
      cutter_.Finish(base_ + d.size(), &u))
    ready_.push_back(u);
  return true;
}

bool UnitStream::Next(HeldUnit* unit) {
  if (back_) {
    *unit = std::move(*back_);
    back_.reset();
    return true;
  }
  while (ready_.empty())
    if (!Fill()) return false;
  const PictureUnit u = ready_.front();
  ready_.erase(ready_.begin());
  unit->info = u;
  // The bytes without the gaps inside the unit; its offsets follow them.
  PictureUnit& held = unit->info;
  unit->bytes.clear();
  std::size_t from = u.offset;
  auto take = [&](std::size_t to) {
    if (to > from)
      unit->bytes.insert(unit->bytes.end(), buf_.begin() + static_cast<std::ptrdiff_t>(from - base_),
                         buf_.begin() + static_cast<std::ptrdiff_t>(to - base_));
  };
  for (const Gap& gap : u.gaps) {
    if (gap.at < u.offset || gap.at + gap.size > u.offset + u.size) continue;
    take(gap.at);
    from = gap.at + gap.size;
    const std::size_t in = gap.at - u.offset;
    for (auto [at, was] : {std::pair{&held.pictureAt, u.pictureAt}, std::pair{&held.firstSliceAt, u.firstSliceAt},
                           std::pair{&held.gopAt, u.gopAt}})
      if (was > in) *at -= gap.size;
  }
  take(u.offset + u.size);
  held.size = unit->bytes.size();
  // Keep what a later unit may still take: from the next ready unit, the
  // open unit or its headers, or the scan's resume point.
  std::size_t keep = base_ + std::min(scanFrom_, buf_.size());
  if (!ready_.empty()) keep = std::min(keep, ready_.front().offset);
  keep = std::min(keep, cutter_.KeepFrom(base_ + buf_.size()));
  // (the bytes before it go once they are half the buffer: moving the rest
  // down after every unit would copy the input again)
  if (keep > base_ && 2 * (keep - base_) >= buf_.size()) {
    const std::size_t drop = keep - base_;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ = keep;
    scanFrom_ = scanFrom_ > drop ? scanFrom_ - drop : 0;
  }
  return true;
}

void UnitStream::PutBack(HeldUnit unit) { back_ = std::make_unique<HeldUnit>(std::move(unit)); }

bool FrameStream::Next(CodedFrame* f) {
  *f = CodedFrame{};
  if (!units_.Next(&f->first)) return false;
  if (f->first.info.structure != 3 || f->first.info.extensionDamage) {
    HeldUnit next;
    if (units_.Next(&next)) {
      if (PairsWith(f->first.info, next.info)) {
        f->second = std::move(next);
        f->paired = true;
        // A first field of a damaged header with nothing in front of it:
        // its second field is decoded in its place, with it concealed.
        if (f->first.info.extensionDamage && f->first.info.pictureAt == 0) std::swap(f->first, f->second);
      } else if (SameFrameWrongParity(f->first.info, next.info)) {
        f->group.wrongParity = true;
      } else {
        units_.PutBack(std::move(next));
      }
    }
  }
  f->group.first = &f->first.info;
  f->group.second = f->paired ? &f->second.info : nullptr;
  return true;
}

std::vector<u8> FillField(const HeldUnit& unit) {
  const PictureUnit& u = unit.info;
  const std::size_t end = u.firstSliceAt != 0 ? u.firstSliceAt : u.size - (u.endCode ? 4 : 0);
  std::vector<u8> fill(unit.bytes.begin() + static_cast<std::ptrdiff_t>(u.pictureAt),
                       unit.bytes.begin() + static_cast<std::ptrdiff_t>(end));
  // picture_structure: the low two bits of the coding extension's third byte.
  StartCode c;
  for (std::size_t from = 0; NextStartCode(fill, from, &c); from = c.at + 3)
    if (c.code == kExtensionCode && c.at + 6 < fill.size() && (fill[c.at + 4] >> 4) == 8) {
      fill[c.at + 6] = static_cast<u8>((fill[c.at + 6] & ~3u) | (u.structure == 1 ? 2u : 1u));
      break;
    }
  return fill;
}
