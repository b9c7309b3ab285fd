#pragma once
// What the host program reads of an MPEG-1/MPEG-2 video elementary stream
// itself: the first sequence header's values, and the picture units it hands
// to the codec one at a time.
#include <cstddef>
#include <memory>
#include <span>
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

SequenceSummary ScanSequence(std::span<const u8> data);

// A run of the stream that one configuration of the codec decodes: from its
// first sequence header (the stream's start for the first run) to the next
// sequence header of another size, chroma, profile, scan or frame rate.
struct SequencePart {
  std::size_t begin = 0, end = 0;
  SequenceSummary seq;  // offsets counted from the stream's start
};

// The stream's runs in order, cut from the whole stream at once (StreamFeed
// cuts the same runs as the stream arrives); none when it has no sequence
// header.
std::vector<SequencePart> SplitSequences(const std::vector<u8>& data);
// Video of another codec, told by the start codes among a stream's first
// bytes (an elementary stream, or one inside a container): "MPEG-4 Part 2",
// "H.264" or "H.265"; empty for MPEG-1/MPEG-2 video or anything else.
std::string OtherVideoOf(std::span<const u8> head);
double FrameRateOf(u32 frameRateCode);
std::string ProfileLevelName(const SequenceSummary& s);
// "4:2:0", "4:2:2", "4:4:4" or "reserved chroma format 0".
std::string ChromaFormatName(u32 chromaFormat);

// One coded picture with the sequence and GOP headers in front of it, and
// what its headers say.
// What a stream says of its display, for --info: the first picture's field
// order (an MPEG-1 or progressive sequence is progressive) and the sequence
// display extension's colour description.
struct DisplayInfo {
  enum class FieldOrder : u8 { kProgressive, kTopFirst, kBottomFirst, kUnknown };
  FieldOrder fieldOrder = FieldOrder::kUnknown;
  bool colourDescription = false;
  u32 primaries = 0, transfer = 0, matrix = 0;
};
// Reads `data` from the sequence header at seq.headerOffset to the first
// picture's coding extension.
DisplayInfo ReadDisplayInfo(std::span<const u8> data, const SequenceSummary& seq);
// "top field first", "bottom field first", "progressive" or "not known".
const char* FieldOrderText(DisplayInfo::FieldOrder order);
// The aspect ratio in words: "4:3", "16:9", "1:1 square pixels", MPEG-1's
// pixel aspect ratios with the picture's shape.
std::string AspectRatioText(const SequenceSummary& s);
// The colour description in words, or "not given".
std::string ColourText(const DisplayInfo& d);
// The header's bit rate, or "variable" for the marker 0x3FFFF.
std::string BitRateText(const SequenceSummary& s);

// One coded picture with the sequence and GOP headers in front of it.
struct PictureUnit {
  std::size_t offset = 0, size = 0;
  std::size_t pictureAt = 0;  // of its picture start code, from `offset`
  u32 codingType = 0;         // 1 I, 2 P, 3 B
  u32 structure = 3;          // 1 top field, 2 bottom field, 3 frame
  u32 temporalReference = 0;
  bool sequenceHeader = false;  // one stands in front of it
  bool gop = false;             // a GOP header stands in front of it
  bool closedGop = false, brokenLink = false;
  std::size_t sequenceBytes = 0;  // of its sequence header and extensions, from `offset`
  bool repeatFirstField = false, topFieldFirst = false, progressiveFrame = false;
};

// Cuts a stream into picture units as its start codes arrive: a unit
// starts at the first header after the previous picture's slices (sequence
// header, GOP or the picture itself) and ends where the next unit starts.
// Every start code is given with the bytes after it (at least 8 unless the
// stream ends sooner).
class UnitCutter {
 public:
  // `at` counted from the stream's start; `after` the bytes from the code
  // byte's successor on. Answers true when a unit was completed by this
  // code: `done` then holds it (its size set).
  bool Code(std::size_t at, u32 code, std::span<const u8> after, PictureUnit* done);
  // The stream ends at `end`: the open unit, if any, ends there.
  bool Finish(std::size_t end, PictureUnit* done);
  bool Open() const { return inPicture_; }
  // The first byte a unit not yet completed may hold (`end` when none).
  std::size_t KeepFrom(std::size_t end) const;
  std::size_t OpenOffset() const { return open_.offset; }

 private:
  PictureUnit open_;
  bool inPicture_ = false;
  bool havePending_ = false;
  bool seenExtension_ = false;
  u32 lastSlice_ = 0;    // the open unit's last slice code
  PictureUnit pending_;  // headers gathered for the next unit
};

std::vector<PictureUnit> SplitPictures(const std::vector<u8>& data);

// A coded frame: a frame picture, or two fields of opposite parity that
// follow each other; a field without its partner stands alone.
struct FrameGroup {
  const PictureUnit* first = nullptr;
  const PictureUnit* second = nullptr;
  u32 number = 0;  // in display order, from 1; set when it is decided
  bool Lone() const { return first->structure != 3 && !second; }
  // The two fields' types are a pair the standard allows (I+I, I+P, P+P, B+B).
  bool TypesPair() const;
};
// Whether `next` completes the field `first` begins.
bool PairsWith(const PictureUnit& first, const PictureUnit& next);
std::vector<FrameGroup> GroupFrames(const std::vector<PictureUnit>& units);

// Where stream mode's chunks come from.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Up to `max` bytes of the current run, taken out of the source; empty at
  // the run's end. The bytes stay valid until the next call.
  virtual std::span<const u8> Next(std::size_t max) = 0;
};

// A picture unit with its bytes.
struct HeldUnit {
  PictureUnit info;  // offsets counted from the run's start
  std::vector<u8> bytes;
};

// Stream mode's picture units, cut from a source's run as its bytes arrive
// (the cuts SplitPictures makes of the whole run), holding only the unit
// being gathered. Bytes before the run's first header belong to no unit.
class UnitStream {
 public:
  UnitStream(ChunkSource& source, std::size_t readBytes) : source_(source), readBytes_(readBytes) {}
  // The next unit; false at the run's end.
  bool Next(HeldUnit* unit);
  // Gives `unit` back: the next call answers it again.
  void PutBack(HeldUnit unit);

 private:
  bool Fill();

  ChunkSource& source_;
  std::size_t readBytes_;
  std::vector<u8> buf_;  // bytes from stream offset base_ on
  std::size_t base_ = 0;
  std::size_t scanFrom_ = 0;  // in buf_
  UnitCutter cutter_;
  std::vector<PictureUnit> ready_;
  std::unique_ptr<HeldUnit> back_;
  bool eof_ = false;
};

// No sequence header is looked for past this many bytes of a stream: the
// input is not a video stream.
inline constexpr std::size_t kMaxBytesBeforeSequenceHeader = std::size_t{16} << 20;
// A sequence header whose GOP or picture has not come within this many
// bytes is read from what has.
inline constexpr std::size_t kMaxSequenceHeaderLookahead = std::size_t{1} << 20;

// A stream read from a descriptor as it arrives (a file or standard input
// alike), cut into the runs SplitSequences cuts a whole stream into, with a
// bounded part of it held: the bytes read and not yet taken. Read errors
// throw std::runtime_error.
class StreamFeed : public ChunkSource {
 public:
  // `readBytes`: how much each read asks for; `name` names the input in
  // messages.
  StreamFeed(int fd, std::string name, std::size_t readBytes);

  enum class Head { kFound, kNone, kTooFar };
  // Reads until the first sequence header and the bytes the preset needs
  // after it have arrived: kNone when the input ends without one, kTooFar
  // when none is in its first kMaxBytesBeforeSequenceHeader bytes.
  Head Start();
  // After a run's end: the next run, its header and sample read; false at
  // the end of the stream.
  bool NextRun();

  // The current run before any of it is taken: its bytes so far (from its
  // beginning, the sequence header at seq.headerOffset) and its sequence.
  std::span<const u8> RunHead() const;
  const SequenceSummary& Sequence() const { return seq_; }
  u64 RunBegin() const { return runBegin_; }  // counted from the stream's start

  std::span<const u8> Next(std::size_t max) override;

  u64 BytesRead() const { return read_; }
  u64 BytesScanned() const { return scanned_; }
  u64 BytesSummarized() const { return summarized_; }  // read for sequence summaries
  u64 Reads() const { return reads_; }
  std::size_t MostHeld() const { return mostHeld_; }  // the most bytes in memory at once

 private:
  bool ReadMore();  // false at the end of the input
  void Scan();
  void Judge(std::size_t end, bool keepNewest);
  bool RunReady() const;
  std::size_t RunIndex() const { return static_cast<std::size_t>(runBegin_ - base_); }

  int fd_;
  std::string name_;
  std::size_t readBytes_;
  std::vector<u8> buf_;  // held bytes; buf_[0] is at stream offset base_
  u64 base_ = 0;
  std::size_t front_ = 0;             // first byte not taken
  std::size_t given_ = 0;             // bytes of the last Next, taken at the next call
  std::size_t scanFrom_ = 0;          // where the start-code scan goes on
  std::size_t limit_ = 0;             // bytes before it belong to the current run
  std::size_t runEnd_ = kNone;        // where a sequence of another configuration starts
  std::vector<std::size_t> headers_;  // sequence headers whose summary is not read yet
  bool headerStartsRun_ = false;      // the first of them is the run's own
  bool eof_ = false;
  SequenceSummary seq_;  // the current run's, headerOffset from its beginning
  u64 runBegin_ = 0;
  u64 read_ = 0, scanned_ = 0, summarized_ = 0, reads_ = 0;
  std::size_t mostHeld_ = 0;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::size_t kMaxPendingHeaders = 64;
};
