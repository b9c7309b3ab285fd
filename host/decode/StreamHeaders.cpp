#include "host/decode/StreamHeaders.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// The sequence header at codes[k] and the extension after it.
SequenceSummary ReadSequence(std::span<const u8> data, const std::vector<StartCode>& codes, std::size_t k) {
  SequenceSummary s;
  const std::size_t p = codes[k].at + 4;
  s.found = true;
  s.headerOffset = codes[k].at;
  s.width = StreamBits(data, p, 0, 12);
  s.height = StreamBits(data, p, 12, 12);
  s.aspectCode = StreamBits(data, p, 24, 4);
  s.frameRateCode = StreamBits(data, p, 28, 4);
  s.bitRateValue = StreamBits(data, p, 32, 18);
  s.vbvSizeValue = StreamBits(data, p, 51, 10);
  for (std::size_t i = 0; i < s.coded.size(); ++i) s.coded[i] = static_cast<u8>(StreamBits(data, p + i, 0, 8));
  for (std::size_t j = k + 1; j < codes.size(); ++j) {
    const u32 code = codes[j].code;
    if (code == kExtensionCode && StreamBits(data, codes[j].at + 4, 0, 4) == 1 && !s.mpeg2) {
      const std::size_t e = codes[j].at + 4;
      s.mpeg2 = true;
      s.profileAndLevel = StreamBits(data, e, 4, 8);
      s.progressive = StreamBits(data, e, 12, 1) != 0;
      s.chromaFormat = StreamBits(data, e, 13, 2);
      s.width |= StreamBits(data, e, 15, 2) << 12;
      s.height |= StreamBits(data, e, 17, 2) << 12;
      s.bitRateValue |= StreamBits(data, e, 19, 12) << 18;
      s.vbvSizeValue |= StreamBits(data, e, 32, 8) << 10;
      for (std::size_t i = 0; i < s.codedExtension.size(); ++i)
        s.codedExtension[i] = static_cast<u8>(StreamBits(data, e + i, 0, 8));
    }
    if (code == kGroupCode || code == kPictureStartCode) {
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

// Whether the sequence header at `h` is all there before `to`: its fixed
// part with its marker bit, and the matrices it loads, with no start code
// among them.
bool Whole(std::span<const u8> d, std::size_t h, std::size_t to) {
  const std::size_t p = h + 4;
  if (p + 8 > to || StreamBits(d, p, 50, 1) != 1) return false;
  const std::size_t nonIntraAt = StreamBits(d, p, 62, 1) ? 575 : 63;
  const std::size_t bytes = (nonIntraAt + 1 + (StreamBits(d, p, static_cast<u32>(nonIntraAt), 1) ? 512 : 0) + 7) / 8;
  StartCode c;
  return p + bytes <= to && !(NextStartCode(d.first(to), p, &c) && c.at < p + bytes);
}

// Bits in which two headers differ; a missing extension counts as one.
u32 BitsApart(const SequenceSummary& a, const SequenceSummary& b) {
  u32 bits = a.mpeg2 != b.mpeg2 ? 1 : 0;
  for (std::size_t i = 0; i < a.coded.size(); ++i) bits += std::popcount(static_cast<u32>(a.coded[i] ^ b.coded[i]));
  if (a.mpeg2 && b.mpeg2)
    for (std::size_t i = 0; i < a.codedExtension.size(); ++i)
      bits += std::popcount(static_cast<u32>(a.codedExtension[i] ^ b.codedExtension[i]));
  return bits;
}

// Why a sequence header of another configuration than `current`'s is
// damage; empty when it starts a new sequence. A sequence changes after a
// sequence end code; a header a bit or two from the current one repeats it,
// damaged, unless a compression type takes its values.
std::string Damage(std::span<const u8> d, std::size_t h, std::size_t to, const SequenceSummary& current,
                   const SequenceSummary& next, bool afterEnd, const TypeCheck& takes) {
  if (!Whole(d, h, to)) return "it is cut short";
  if (afterEnd) return {};
  const u32 apart = BitsApart(current, next);
  if (apart > 2 || (apart > 0 && takes && takes(next))) return {};
  if (!current.mpeg2 || next.mpeg2 || apart > 1)
    return std::string("it repeats the sequence's header but for ") + (apart == 1 ? "one bit" : "two bits") +
           ", and no sequence end comes before it";
  return "it repeats the sequence's header without its sequence extension";
}

// Where the sequence header at `h` ends: at the next start code, or `to`.
std::size_t HeaderEnd(std::span<const u8> d, std::size_t h, std::size_t to) {
  StartCode c;
  return NextStartCode(d.first(to), h + 4, &c) ? c.at : to;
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
    if (c.code == kSequenceHeaderCode) header = true;
    if (header && (c.code == kGroupCode || c.code == kPictureStartCode)) break;
  }
  for (std::size_t k = 0; k < codes.size(); ++k)
    if (codes[k].code == kSequenceHeaderCode) return ReadSequence(data, codes, k);
  return {};
}

std::vector<SequencePart> SplitSequences(const std::vector<u8>& data, const TypeCheck& takes) {
  std::vector<SequencePart> parts;
  const std::vector<StartCode> codes = StartCodes(data);
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (codes[k].code != kSequenceHeaderCode) continue;
    const SequenceSummary seq = ReadSequence(data, codes, k);
    if (parts.empty()) {
      parts.push_back({0, data.size(), seq});
    } else if (NeedsNewConfiguration(parts.back().seq, seq)) {
      const std::size_t h = codes[k].at, to = HeaderEnd(data, h, data.size());
      const bool afterEnd = k > 0 && codes[k - 1].code == kSequenceEndCode;
      if (!Damage(data, h, to, parts.back().seq, seq, afterEnd, takes).empty()) continue;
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

DisplayInfo ReadDisplayInfo(std::span<const u8> data, const SequenceSummary& seq) {
  DisplayInfo d;
  if (!seq.found) return d;
  const bool progressive = !seq.mpeg2 || seq.progressive;
  if (progressive) d.fieldOrder = DisplayInfo::FieldOrder::kProgressive;
  bool inPicture = false;
  StartCode c;
  for (std::size_t from = seq.headerOffset; NextStartCode(data, from, &c); from = c.at + 3) {
    const std::size_t p = c.at + 4;
    if (c.code == kPictureStartCode) {
      inPicture = true;
    } else if (c.code == kExtensionCode && !inPicture && StreamBits(data, p, 0, 4) == 2 && !d.colourDescription) {
      d.colourDescription = StreamBits(data, p, 7, 1) != 0;
      d.primaries = StreamBits(data, p, 8, 8);
      d.transfer = StreamBits(data, p, 16, 8);
      d.matrix = StreamBits(data, p, 24, 8);
    } else if (c.code == kExtensionCode && inPicture && StreamBits(data, p, 0, 4) == 8) {
      // A field picture comes first by its structure; a frame by top_field_first.
      const u32 structure = StreamBits(data, p, 22, 2);
      const bool top = structure == 3 ? StreamBits(data, p, 24, 1) != 0 : structure == 1;
      if (!progressive) d.fieldOrder = top ? DisplayInfo::FieldOrder::kTopFirst : DisplayInfo::FieldOrder::kBottomFirst;
      break;
    } else if (c.code >= kSliceFirstCode && c.code <= kSliceLastCode && inPicture) {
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

StreamFeed::StreamFeed(int fd, std::string name, std::size_t readBytes, TypeCheck takes)
    : fd_(fd), name_(std::move(name)), readBytes_(std::max<std::size_t>(readBytes, 1)), takes_(std::move(takes)) {}

bool StreamFeed::ReadMore() {
  if (eof_) return false;
  // The bytes taken go once they are half of what is held.
  if (front_ > 0 && front_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(front_));
    base_ += front_;
    scanFrom_ = scanFrom_ > front_ ? scanFrom_ - front_ : 0;
    limit_ -= front_;
    if (runEnd_ != kNone) runEnd_ -= front_;
    for (Pending& h : headers_) h.at -= front_;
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
// later one of another configuration ends the run, unless it is damage.
void StreamFeed::Judge(std::size_t end, bool keepNewest) {
  const std::size_t count = headers_.size() - (keepNewest ? 1 : 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = headers_[i].at, to = i + 1 < headers_.size() ? headers_[i + 1].at : end;
    SequenceSummary seq = ScanSequence(std::span<const u8>(buf_).subspan(h, to - h));
    summarized_ += to - h;
    seq.headerOffset = h - RunIndex();
    if (headerStartsRun_) {
      seq_ = seq;
      headerStartsRun_ = false;
    } else if (NeedsNewConfiguration(seq_, seq)) {
      std::string why = Damage(buf_, h, HeaderEnd(buf_, h, to), seq_, seq, headers_[i].afterEnd, takes_);
      if (why.empty()) {
        runEnd_ = h;
        headers_.clear();
        return;
      }
      damaged_.push_back({h - RunIndex(), std::move(why)});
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
      const bool afterEnd = lastCode_ == kSequenceEndCode;
      lastCode_ = c.code;
      if (c.code == kSequenceHeaderCode) {
        headers_.push_back({c.at, afterEnd});
        // A long train of headers without a GOP or picture is read as far
        // as it goes.
        if (headers_.size() > kMaxPendingHeaders) Judge(c.at, true);
      } else if (!headers_.empty() && (c.code == kGroupCode || c.code == kPictureStartCode)) {
        // The headers' summaries end with this code, as ScanSequence ends them.
        Judge(c.at + 4, false);
      }
    }
    scanFrom_ = std::max(from, end >= 3 ? end - 3 : 0);
    // A header without its GOP or picture for long, or at the end, is read
    // from what there is.
    if (!headers_.empty() && (eof_ || end - headers_.front().at > kMaxSequenceHeaderLookahead)) Judge(end, false);
  }
  if (runEnd_ != kNone)
    limit_ = runEnd_;
  else if (!headers_.empty())
    limit_ = headers_.front().at;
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
  const std::size_t at = headers_.empty() ? RunIndex() + seq_.headerOffset : headers_.front().at;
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
  damaged_.clear();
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
