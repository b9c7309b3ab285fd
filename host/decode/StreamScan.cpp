#include "host/decode/StreamScan.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr u32 kPicture = 0x00;
constexpr u32 kSequenceHeader = 0xB3;
constexpr u32 kExtension = 0xB5;
constexpr u32 kGroup = 0xB8;
constexpr u32 kSliceFirst = 0x01, kSliceLast = 0xAF;

// The next start code at or after from: the prefix 00 00 01 with the code
// byte after it, found by searching for its 01 byte. Answers false when no
// complete one is left.
bool NextStartCode(std::span<const u8> d, std::size_t from, StartCode* found) {
  const u8* base = d.data();
  const std::size_t n = d.size();
  // The 01 byte sits at j >= from + 2 with the code byte at j + 1 < n.
  std::size_t j = from + 2;
#if defined(__SSE2__)
  // 16 places a step: a byte of noise-like data is 01 every 256 bytes or
  // so, and a search for 01 alone stops at each of them.
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  for (; j + 16 < n; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j - 2));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j - 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j));
    const __m128i hit =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), _mm_cmpeq_epi8(c, one));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      const std::size_t at = j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      *found = {at - 2, base[at + 1]};
      return true;
    }
  }
#endif
  while (j + 1 < n) {
    const void* one = std::memchr(base + j, 1, n - 1 - j);
    if (!one) return false;
    j = static_cast<std::size_t>(static_cast<const u8*>(one) - base);
    if (base[j - 1] == 0 && base[j - 2] == 0) {
      *found = {j - 2, base[j + 1]};
      return true;
    }
    ++j;
  }
  return false;
}

}  // namespace

std::vector<StartCode> StartCodes(const std::vector<u8>& d) {
  std::vector<StartCode> codes;
  StartCode c;
  // A code byte may start the next prefix; the prefix itself may not.
  for (std::size_t from = 0; NextStartCode(d, from, &c); from = c.at + 3) codes.push_back(c);
  return codes;
}

namespace {

// Bits of d from bit position pos, most significant first; zero past the end.
u32 Bits(std::span<const u8> d, std::size_t byteStart, u32 bitPos, u32 count) {
  u32 v = 0;
  for (u32 i = 0; i < count; ++i) {
    const std::size_t bit = byteStart * 8 + bitPos + i;
    const std::size_t byte = bit / 8;
    const u32 b = byte < d.size() ? (d[byte] >> (7 - bit % 8)) & 1u : 0u;
    v = (v << 1) | b;
  }
  return v;
}

}  // namespace

namespace {

// The sequence header at codes[k] and the extension after it.
SequenceSummary ReadSequence(std::span<const u8> data, const std::vector<StartCode>& codes, std::size_t k) {
  SequenceSummary s;
  const std::size_t p = codes[k].at + 4;
  s.found = true;
  s.headerOffset = codes[k].at;
  s.width = Bits(data, p, 0, 12);
  s.height = Bits(data, p, 12, 12);
  s.aspectCode = Bits(data, p, 24, 4);
  s.frameRateCode = Bits(data, p, 28, 4);
  s.bitRateValue = Bits(data, p, 32, 18);
  s.vbvSizeValue = Bits(data, p, 51, 10);
  for (std::size_t j = k + 1; j < codes.size(); ++j) {
    const u32 code = codes[j].code;
    if (code == kExtension && Bits(data, codes[j].at + 4, 0, 4) == 1 && !s.mpeg2) {
      const std::size_t e = codes[j].at + 4;
      s.mpeg2 = true;
      s.profileAndLevel = Bits(data, e, 4, 8);
      s.progressive = Bits(data, e, 12, 1) != 0;
      s.chromaFormat = Bits(data, e, 13, 2);
      s.width |= Bits(data, e, 15, 2) << 12;
      s.height |= Bits(data, e, 17, 2) << 12;
      s.bitRateValue |= Bits(data, e, 19, 12) << 18;
      s.vbvSizeValue |= Bits(data, e, 32, 8) << 10;
    }
    if (code == kGroup || code == kPicture) {
      s.sampleSize = codes[j].at + 4 - s.headerOffset;
      break;
    }
  }
  if (s.sampleSize == 0) s.sampleSize = data.size() - s.headerOffset;
  return s;
}

// Whether a sequence header asks for another configuration of the codec.
bool NeedsNewConfiguration(const SequenceSummary& a, const SequenceSummary& b) {
  return a.width != b.width || a.height != b.height || a.mpeg2 != b.mpeg2 || a.chromaFormat != b.chromaFormat ||
         a.profileAndLevel != b.profileAndLevel || a.progressive != b.progressive || a.frameRateCode != b.frameRateCode;
}

}  // namespace

SequenceSummary ScanSequence(std::span<const u8> data) {
  // Only the codes up to the first sequence header and on to the GOP or
  // picture after it are read, not the whole stream.
  std::vector<StartCode> codes;
  bool header = false;
  StartCode c;
  for (std::size_t from = 0; NextStartCode(data, from, &c); from = c.at + 3) {
    codes.push_back(c);
    if (c.code == kSequenceHeader) header = true;
    if (header && (c.code == kGroup || c.code == kPicture)) break;
  }
  for (std::size_t k = 0; k < codes.size(); ++k)
    if (codes[k].code == kSequenceHeader) return ReadSequence(data, codes, k);
  return {};
}

std::vector<SequencePart> SplitSequences(const std::vector<u8>& data) {
  std::vector<SequencePart> parts;
  const std::vector<StartCode> codes = StartCodes(data);
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (codes[k].code != kSequenceHeader) continue;
    const SequenceSummary seq = ReadSequence(data, codes, k);
    if (parts.empty()) {
      parts.push_back({0, data.size(), seq});
    } else if (NeedsNewConfiguration(parts.back().seq, seq)) {
      parts.back().end = seq.headerOffset;
      parts.push_back({seq.headerOffset, data.size(), seq});
    }
  }
  return parts;
}

std::string OtherVideoOf(std::span<const u8> head) {
  // Start codes MPEG-1 and MPEG-2 video never have: MPEG-4 Part 2's visual
  // object sequence (B0) and object plane (B6), and its video object (00)
  // followed at once by its object layer (20-2F, where a picture's first
  // slice is row 1); the NAL headers of an H.264 sequence parameter set (47,
  // 67: slice rows below any picture of 1088 lines) and of an H.265 video
  // parameter set (40 01: a slice of quantiser scale code 0).
  head = head.first(std::min<std::size_t>(head.size(), std::size_t{1} << 16));
  StartCode c;
  u32 previous = 0x100;
  int codes = 0;
  for (std::size_t from = 0; codes < 64 && NextStartCode(head, from, &c); from = c.at + 3, ++codes) {
    if (c.code == 0xB0 || c.code == 0xB6 || (previous == 0 && c.code >= 0x20 && c.code <= 0x2F)) return "MPEG-4 Part 2";
    if (c.code == 0x47 || c.code == 0x67) return "H.264";
    if (c.code == 0x40 && c.at + 4 < head.size() && head[c.at + 4] == 0x01) return "H.265";
    previous = c.code;
  }
  return {};
}

double FrameRateOf(u32 code) {
  static const double rates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  return code < 9 ? rates[code] : 0;
}

std::string ChromaFormatName(u32 chromaFormat) {
  switch (chromaFormat) {
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return "reserved chroma format " + std::to_string(chromaFormat);
  }
}

std::string ProfileLevelName(const SequenceSummary& s) {
  if (!s.mpeg2) return "MPEG-1";
  const u32 pl = s.profileAndLevel;
  if (pl == 0x85) return "4:2:2@Main";
  if (pl == 0x82) return "4:2:2@High";
  const char* profile = "?";
  const char* level = "?";
  switch ((pl >> 4) & 7) {
    case 1: profile = "High"; break;
    case 2: profile = "Spatial"; break;
    case 3: profile = "SNR"; break;
    case 4: profile = "Main"; break;
    case 5: profile = "Simple"; break;
    default: break;
  }
  switch (pl & 15) {
    case 4: level = "High"; break;
    case 6: level = "High-1440"; break;
    case 8: level = "Main"; break;
    case 10: level = "Low"; break;
    default: break;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%s@%s", profile, level);
  return name;
}

bool UnitCutter::Code(std::size_t at, u32 code, std::span<const u8> after, PictureUnit* done) {
  auto bits = [&](u32 pos, u32 count) { return Bits(after, 0, pos, count); };
  bool completed = false;
  if (code == kSequenceHeader || code == kGroup || code == kPicture) {
    if (inPicture_ && !havePending_) {
      open_.size = at - open_.offset;
      *done = open_;
      completed = true;
      inPicture_ = false;
    }
    if (!havePending_) {
      pending_ = PictureUnit{};
      pending_.offset = at;
      havePending_ = true;
    }
    if (code == kSequenceHeader) {
      pending_.sequenceHeader = true;
    } else if (code == kGroup) {
      if (pending_.sequenceHeader && pending_.sequenceBytes == 0) pending_.sequenceBytes = at - pending_.offset;
      pending_.gop = true;
      pending_.closedGop = bits(25, 1) != 0;
      pending_.brokenLink = bits(26, 1) != 0;
    } else {
      if (pending_.sequenceHeader && pending_.sequenceBytes == 0) pending_.sequenceBytes = at - pending_.offset;
      open_ = pending_;
      open_.pictureAt = at - open_.offset;
      open_.temporalReference = bits(0, 10);
      open_.codingType = bits(10, 3);
      havePending_ = false;
      inPicture_ = true;
      seenExtension_ = false;
      lastSlice_ = 0;
    }
  } else if (code == kExtension && inPicture_ && !seenExtension_ && bits(0, 4) == 8) {
    // The picture coding extension.
    seenExtension_ = true;
    open_.structure = bits(22, 2);
    open_.topFieldFirst = bits(24, 1) != 0;
    open_.repeatFirstField = bits(30, 1) != 0;
    open_.progressiveFrame = bits(32, 1) != 0;
  } else if (code >= kSliceFirst && code <= kSliceLast && inPicture_) {
    // Slices go down the picture: the first row's after lower rows means
    // the next picture's header was lost, and its slices belong to no
    // picture. (A row out of order is damage inside this picture.)
    if (code == kSliceFirst && lastSlice_ > kSliceFirst) {
      open_.size = at - open_.offset;
      *done = open_;
      completed = true;
      inPicture_ = false;
    }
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
  if (!inPicture_) return false;
  open_.size = end - open_.offset;
  *done = open_;
  inPicture_ = false;
  havePending_ = false;
  return true;
}

DisplayInfo ReadDisplayInfo(std::span<const u8> data, const SequenceSummary& seq) {
  DisplayInfo d;
  if (!seq.found) return d;
  const bool progressive = !seq.mpeg2 || seq.progressive;
  if (progressive) d.fieldOrder = DisplayInfo::FieldOrder::kProgressive;
  bool inPicture = false;
  StartCode c;
  for (std::size_t from = seq.headerOffset; NextStartCode(data, from, &c); from = c.at + 3) {
    const std::size_t p = c.at + 4;
    if (c.code == kPicture) {
      inPicture = true;
    } else if (c.code == kExtension && !inPicture && Bits(data, p, 0, 4) == 2 && !d.colourDescription) {
      d.colourDescription = Bits(data, p, 7, 1) != 0;
      d.primaries = Bits(data, p, 8, 8);
      d.transfer = Bits(data, p, 16, 8);
      d.matrix = Bits(data, p, 24, 8);
    } else if (c.code == kExtension && inPicture && Bits(data, p, 0, 4) == 8) {
      // A field picture comes first by its structure; a frame by top_field_first.
      const u32 structure = Bits(data, p, 22, 2);
      const bool top = structure == 3 ? Bits(data, p, 24, 1) != 0 : structure == 1;
      if (!progressive) d.fieldOrder = top ? DisplayInfo::FieldOrder::kTopFirst : DisplayInfo::FieldOrder::kBottomFirst;
      break;
    } else if (c.code >= kSliceFirst && c.code <= kSliceLast && inPicture) {
      break;  // MPEG-1: no coding extension
    }
  }
  return d;
}

const char* FieldOrderText(DisplayInfo::FieldOrder order) {
  switch (order) {
    case DisplayInfo::FieldOrder::kProgressive: return "progressive";
    case DisplayInfo::FieldOrder::kTopFirst: return "top field first";
    case DisplayInfo::FieldOrder::kBottomFirst: return "bottom field first";
    default: return "not known (no picture in the bytes read)";
  }
}

std::string AspectRatioText(const SequenceSummary& s) {
  const u32 code = s.aspectCode;
  if (s.mpeg2) {
    static const char* const ratios[] = {"forbidden code 0", "1:1 square pixels", "4:3", "16:9", "2.21:1"};
    return code < 5 ? ratios[code] : "reserved code " + std::to_string(code);
  }
  // MPEG-1 gives the pixels' height to width.
  static const struct {
    double ratio;
    const char* name;
  } pels[] = {{0, ""},
              {1.0, ""},
              {0.6735, ""},
              {0.7031, "16:9, 625 lines"},
              {0.7615, ""},
              {0.8055, ""},
              {0.8437, "16:9, 525 lines"},
              {0.8935, ""},
              {0.9157, "CCIR 601, 625 lines"},
              {0.9815, ""},
              {1.0255, ""},
              {1.0695, ""},
              {1.0950, "CCIR 601, 525 lines"},
              {1.1575, ""},
              {1.2015, ""}};
  if (code == 1) return "1:1 square pixels";
  if (code == 0 || code >= std::size(pels))
    return (code == 0 ? "forbidden code " : "reserved code ") + std::to_string(code);
  char text[128];
  const double shape = s.height ? s.width / (s.height * pels[code].ratio) : 0;
  std::snprintf(text, sizeof text, "pixels %.4f as high as wide%s%s%s, the picture %.2f:1", pels[code].ratio,
                *pels[code].name ? " (" : "", pels[code].name, *pels[code].name ? ")" : "", shape);
  return text;
}

namespace {

std::string ColourName(u32 code, const char* const* names, std::size_t count) {
  if (code < count && names[code]) return names[code];
  return "reserved code " + std::to_string(code);
}

}  // namespace

std::string ColourText(const DisplayInfo& d) {
  if (!d.colourDescription) return "not given";
  static const char* const primaries[] = {nullptr,
                                          "BT.709",
                                          "unspecified",
                                          nullptr,
                                          "BT.470 System M",
                                          "BT.601 625 (BT.470 System B, G)",
                                          "BT.601 525 (SMPTE 170M)",
                                          "SMPTE 240M"};
  static const char* const transfers[] = {nullptr,
                                          "BT.709",
                                          "unspecified",
                                          nullptr,
                                          "BT.470 System M (gamma 2.2)",
                                          "BT.470 System B, G (gamma 2.8)",
                                          "BT.601 (SMPTE 170M)",
                                          "SMPTE 240M",
                                          "linear"};
  static const char* const matrices[] = {nullptr,
                                         "BT.709",
                                         "unspecified",
                                         nullptr,
                                         "FCC",
                                         "BT.601 625 (BT.470 System B, G)",
                                         "BT.601 525 (SMPTE 170M)",
                                         "SMPTE 240M"};
  return "primaries " + ColourName(d.primaries, primaries, std::size(primaries)) + ", transfer " +
         ColourName(d.transfer, transfers, std::size(transfers)) + ", matrix " +
         ColourName(d.matrix, matrices, std::size(matrices));
}

std::string BitRateText(const SequenceSummary& s) {
  if (s.bitRateValue == 0x3FFFF) return "variable";
  return std::to_string(u64{s.bitRateValue} * 400) + " bit/s";
}

std::vector<PictureUnit> SplitPictures(const std::vector<u8>& data) {
  std::vector<PictureUnit> units;
  UnitCutter cutter;
  PictureUnit u;
  const std::span<const u8> d(data);
  StartCode c;
  for (std::size_t from = 0; NextStartCode(d, from, &c); from = c.at + 3)
    if (cutter.Code(c.at, c.code, d.subspan(c.at + 4), &u)) units.push_back(u);
  if (cutter.Finish(data.size(), &u)) units.push_back(u);
  return units;
}

bool PairsWith(const PictureUnit& first, const PictureUnit& next) {
  return first.structure != 3 && next.structure != 3 && first.structure != next.structure;
}

bool FrameGroup::TypesPair() const {
  if (!second) return true;
  const u32 a = first->codingType, b = second->codingType;
  return (a == 1 && (b == 1 || b == 2)) || (a == 2 && b == 2) || (a == 3 && b == 3);
}

std::vector<FrameGroup> GroupFrames(const std::vector<PictureUnit>& units) {
  std::vector<FrameGroup> frames;
  for (std::size_t i = 0; i < units.size(); ++i) {
    FrameGroup g{&units[i], nullptr};
    if (units[i].structure != 3 && i + 1 < units.size() && PairsWith(units[i], units[i + 1])) g.second = &units[++i];
    frames.push_back(g);
  }
  return frames;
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
  while (NextStartCode(d, from, &c)) {
    // The headers' fields need the bytes after the code.
    if (!eof_ && c.at + 16 > d.size()) break;
    if (cutter_.Code(base_ + c.at, c.code, d.subspan(c.at + 4), &u)) ready_.push_back(u);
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
  unit->bytes.assign(buf_.begin() + static_cast<std::ptrdiff_t>(u.offset - base_),
                     buf_.begin() + static_cast<std::ptrdiff_t>(u.offset - base_ + u.size));
  // Keep what a later unit may still take: from the next ready unit, the
  // open unit or its headers, or the scan's resume point.
  std::size_t keep = base_ + std::min(scanFrom_, buf_.size());
  if (!ready_.empty()) keep = std::min(keep, ready_.front().offset);
  keep = std::min(keep, cutter_.KeepFrom(base_ + buf_.size()));
  if (keep > base_) {
    const std::size_t drop = keep - base_;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ = keep;
    scanFrom_ = scanFrom_ > drop ? scanFrom_ - drop : 0;
  }
  return true;
}

void UnitStream::PutBack(HeldUnit unit) { back_ = std::make_unique<HeldUnit>(std::move(unit)); }

StreamFeed::StreamFeed(int fd, std::string name, std::size_t readBytes)
    : fd_(fd), name_(std::move(name)), readBytes_(std::max<std::size_t>(readBytes, 1)) {}

bool StreamFeed::ReadMore() {
  if (eof_) return false;
  // The bytes taken go once they are half of what is held.
  if (front_ > 0 && front_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(front_));
    base_ += front_;
    scanFrom_ = scanFrom_ > front_ ? scanFrom_ - front_ : 0;
    limit_ -= front_;
    if (runEnd_ != kNone) runEnd_ -= front_;
    for (std::size_t& h : headers_) h -= front_;
    front_ = 0;
  }
  const std::size_t len = buf_.size();
  buf_.resize(len + readBytes_);
  ssize_t n;
  do n = read(fd_, buf_.data() + len, readBytes_);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int error = errno;
    buf_.resize(len);
    throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(error));
  }
  buf_.resize(len + static_cast<std::size_t>(n));
  ++reads_;
  read_ += static_cast<u64>(n);
  mostHeld_ = std::max(mostHeld_, buf_.size());
  if (n == 0) eof_ = true;
  Scan();
  return n > 0;
}

// Reads the summaries of the pending sequence headers, each from its bytes
// up to the next one or `end`, and takes them out (all but the newest with
// `keepNewest`): the first sets the run's sequence when it starts the run; a
// later one of another configuration ends the run.
void StreamFeed::Judge(std::size_t end, bool keepNewest) {
  const std::size_t count = headers_.size() - (keepNewest ? 1 : 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = headers_[i], to = i + 1 < headers_.size() ? headers_[i + 1] : end;
    SequenceSummary seq = ScanSequence(std::span<const u8>(buf_).subspan(h, to - h));
    summarized_ += to - h;
    seq.headerOffset = h - RunIndex();
    if (headerStartsRun_) {
      seq_ = seq;
      headerStartsRun_ = false;
    } else if (NeedsNewConfiguration(seq_, seq)) {
      runEnd_ = h;
      headers_.clear();
      return;
    }
  }
  headers_.erase(headers_.begin(), headers_.begin() + static_cast<std::ptrdiff_t>(count));
}

// Looks for start codes in the bytes not scanned yet (and the three before
// them, where a prefix may have been cut).
void StreamFeed::Scan() {
  const std::size_t end = buf_.size();
  if (runEnd_ == kNone) {
    const std::span<const u8> d(buf_);
    scanned_ += end > scanFrom_ ? end - scanFrom_ : 0;
    StartCode c;
    std::size_t from = scanFrom_;
    while (runEnd_ == kNone && NextStartCode(d, from, &c)) {
      from = c.at + 3;
      if (c.code == kSequenceHeader) {
        headers_.push_back(c.at);
        // A long train of headers without a GOP or picture is read as far
        // as it goes.
        if (headers_.size() > kMaxPendingHeaders) Judge(c.at, true);
      } else if (!headers_.empty() && (c.code == kGroup || c.code == kPicture)) {
        // The headers' summaries end with this code, as ScanSequence ends them.
        Judge(c.at + 4, false);
      }
    }
    scanFrom_ = std::max(from, end >= 3 ? end - 3 : 0);
    // A header without its GOP or picture for long, or at the end, is read
    // from what there is.
    if (!headers_.empty() && (eof_ || end - headers_.front() > kMaxSequenceHeaderLookahead)) Judge(end, false);
  }
  if (runEnd_ != kNone)
    limit_ = runEnd_;
  else if (!headers_.empty())
    limit_ = headers_.front();
  else
    limit_ = eof_ ? end : end >= 3 ? end - 3 : 0;  // a prefix may be cut at the end
  limit_ = std::max(limit_, front_);
}

bool StreamFeed::RunReady() const {
  if (!seq_.found || headerStartsRun_) return false;
  if (eof_) return true;
  const std::size_t h = RunIndex() + seq_.headerOffset;
  return h + seq_.sampleSize < buf_.size() && buf_.size() - h >= 4096;
}

StreamFeed::Head StreamFeed::Start() {
  runBegin_ = base_ + front_;
  headerStartsRun_ = true;
  while (headers_.empty() && !seq_.found) {
    if (buf_.size() - front_ > kMaxBytesBeforeSequenceHeader) return Head::kTooFar;
    if (!ReadMore()) break;
  }
  if (headers_.empty() && !seq_.found) return Head::kNone;
  // Only a header that starts in the first kMaxBytesBeforeSequenceHeader
  // bytes counts, whatever the last read brought beyond them.
  const std::size_t at = headers_.empty() ? RunIndex() + seq_.headerOffset : headers_.front();
  if (at - front_ >= kMaxBytesBeforeSequenceHeader) return Head::kTooFar;
  while (!RunReady() && ReadMore()) {
  }
  return Head::kFound;
}

bool StreamFeed::NextRun() {
  front_ += given_;
  given_ = 0;
  if (runEnd_ == kNone) return false;
  front_ = runEnd_;
  runBegin_ = base_ + front_;
  runEnd_ = kNone;
  headers_.clear();
  seq_ = {};
  headerStartsRun_ = true;
  scanFrom_ = front_;
  Scan();
  while (!RunReady() && ReadMore()) {
  }
  return true;
}

std::span<const u8> StreamFeed::RunHead() const { return std::span<const u8>(buf_).subspan(RunIndex()); }

std::span<const u8> StreamFeed::Next(std::size_t max) {
  front_ += given_;
  given_ = 0;
  while (limit_ <= front_) {
    if (runEnd_ != kNone || eof_) return {};
    ReadMore();
  }
  given_ = std::min(max, limit_ - front_);
  return {buf_.data() + front_, given_};
}
