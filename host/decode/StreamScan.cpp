#include "host/decode/StreamScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kPicture = 0x00;
constexpr u32 kSequenceHeader = 0xB3;
constexpr u32 kExtension = 0xB5;
constexpr u32 kGroup = 0xB8;
constexpr u32 kSliceFirst = 0x01, kSliceLast = 0xAF;

// The next start code at or after from: the prefix 00 00 01 with the code
// byte after it, found by searching for its 01 byte. Answers false when no
// complete one is left.
bool NextStartCode(const std::vector<u8>& d, std::size_t from, StartCode* found) {
  const u8* base = d.data();
  const std::size_t n = d.size();
  // The 01 byte sits at j >= from + 2 with the code byte at j + 1 < n.
  std::size_t j = from + 2;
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
u32 Bits(const std::vector<u8>& d, std::size_t byteStart, u32 bitPos, u32 count) {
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
SequenceSummary ReadSequence(const std::vector<u8>& data, const std::vector<StartCode>& codes, std::size_t k) {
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

SequenceSummary ScanSequence(const std::vector<u8>& data) {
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

std::vector<PictureUnit> SplitPictures(const std::vector<u8>& data) {
  std::vector<PictureUnit> units;
  const std::vector<StartCode> codes = StartCodes(data);
  // A unit starts at the first header after the previous picture's slices
  // (sequence header, GOP or the picture itself) and ends where the next
  // unit starts.
  std::size_t pendingStart = 0;
  bool havePending = false;
  bool inPicture = false;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const u32 code = codes[k].code;
    const std::size_t at = codes[k].at;
    if (code == kSequenceHeader || code == kGroup || code == kPicture) {
      if (inPicture && !havePending) {
        units.back().size = at - units.back().offset;
        inPicture = false;
      }
      if (!havePending) {
        pendingStart = at;
        havePending = true;
      }
      if (code == kPicture) {
        PictureUnit u;
        u.offset = pendingStart;
        u.codingType = Bits(data, at + 4, 10, 3);
        units.push_back(u);
        havePending = false;
        inPicture = true;
      }
    } else if (code == kExtension && inPicture && Bits(data, at + 4, 0, 4) == 8) {
      units.back().structure = Bits(data, at + 4, 22, 2);  // picture coding extension
    } else if (code >= kSliceFirst && code <= kSliceLast) {
      // slices belong to the open unit
    }
  }
  if (inPicture) units.back().size = data.size() - units.back().offset;
  return units;
}

DisplayFlags DisplayFlagsOf(const std::vector<u8>& data, const PictureUnit& u) {
  DisplayFlags f;
  bool inPicture = false;
  const std::size_t end = std::min(data.size(), u.offset + u.size);
  for (std::size_t i = u.offset; i + 9 <= end; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const u32 code = data[i + 3];
    if (code == kPicture) {
      inPicture = true;
    } else if (code == kExtension && inPicture && Bits(data, i + 4, 0, 4) == 8) {
      f.topFieldFirst = Bits(data, i + 4, 24, 1) != 0;
      f.repeatFirstField = Bits(data, i + 4, 30, 1) != 0;
      f.progressiveFrame = Bits(data, i + 4, 32, 1) != 0;
      break;
    } else if (code >= kSliceFirst && code <= kSliceLast) {
      break;
    }
  }
  return f;
}
