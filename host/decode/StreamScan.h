#pragma once
// What the host program reads of an MPEG-1/MPEG-2 video elementary stream
// itself: the first sequence header's values, and the picture units it hands
// to the codec one at a time.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/Types.h"

struct SequenceSummary {
  bool found = false;
  bool mpeg2 = false;  // a sequence extension follows the header
  u32 width = 0, height = 0;
  u32 aspectCode = 0, frameRateCode = 0;
  u32 bitRateValue = 0;  // units of 400 bit/s (0x3FFFF: variable)
  u32 vbvSizeValue = 0;  // units of 16 kbit
  u32 profileAndLevel = 0;
  bool progressive = true;
  u32 chromaFormat = 1;          // 1 4:2:0, 2 4:2:2, 3 4:4:4
  std::size_t headerOffset = 0;  // of the sequence header
  std::size_t sampleSize = 0;    // bytes from there to the first GOP or picture start code, that code included
};

// A start code prefix 00 00 01 at offset at, with the code byte after it.
struct StartCode {
  std::size_t at;
  u32 code;
};

// Every start code of the stream in order; a prefix without its code byte at
// the end is left out.
std::vector<StartCode> StartCodes(const std::vector<u8>& data);

SequenceSummary ScanSequence(const std::vector<u8>& data);

// A run of the stream that one configuration of the codec decodes: from its
// first sequence header (the stream's start for the first run) to the next
// sequence header of another size, chroma, profile, scan or frame rate.
struct SequencePart {
  std::size_t begin = 0, end = 0;
  SequenceSummary seq;  // offsets counted from the stream's start
};

// The stream's runs in order; none when it has no sequence header.
std::vector<SequencePart> SplitSequences(const std::vector<u8>& data);
double FrameRateOf(u32 frameRateCode);
std::string ProfileLevelName(const SequenceSummary& s);
// "4:2:0", "4:2:2", "4:4:4" or "reserved chroma format 0".
std::string ChromaFormatName(u32 chromaFormat);

// One coded picture with the sequence and GOP headers in front of it.
struct PictureUnit {
  std::size_t offset = 0, size = 0;
  u32 codingType = 0;  // 1 I, 2 P, 3 B
  u32 structure = 3;   // 1 top field, 2 bottom field, 3 frame
};

std::vector<PictureUnit> SplitPictures(const std::vector<u8>& data);

// What a picture's coding extension says of its display: the first field
// shown again, which field comes first, a progressive frame. All false for
// MPEG-1.
struct DisplayFlags {
  bool repeatFirstField = false, topFieldFirst = false, progressiveFrame = false;
};
DisplayFlags DisplayFlagsOf(const std::vector<u8>& data, const PictureUnit& u);
