#pragma once
// What the host program reads of an MPEG-1/MPEG-2 video elementary stream's
// headers itself, for --info and the set-up: the sequence headers' values,
// the display, and the runs of the stream one configuration decodes, read as
// the stream arrives.
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/decode/StreamBytes.h"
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
  // The header's fixed part and its extension's first bytes, as coded.
  std::array<u8, 8> coded{};
  std::array<u8, 6> codedExtension{};
};

SequenceSummary ScanSequence(std::span<const u8> data);

// A run of the stream that one configuration of the codec decodes: from its
// first sequence header (the stream's start for the first run) to the next
// sequence header of another size, chroma, profile, scan or frame rate.
struct SequencePart {
  std::size_t begin = 0, end = 0;
  SequenceSummary seq;  // offsets counted from the stream's start
};

// Whether a compression type of the codec takes a sequence's values.
using TypeCheck = std::function<bool(const SequenceSummary&)>;

// The stream's runs in order, cut from the whole stream at once (StreamFeed
// cuts the same runs as the stream arrives); none when it has no sequence
// header. A later sequence header of another configuration starts a run
// when it is whole and either follows a sequence end code or differs from
// the run's own in more than a few bits or in values `takes` (when given)
// accepts; otherwise it is damage (a cut header, a bit flipped).
std::vector<SequencePart> SplitSequences(const std::vector<u8>& data, const TypeCheck& takes = {});
// Video of another codec, told by the start codes among a stream's first
// bytes (an elementary stream, or one inside a container): "MPEG-4 Part 2",
// "H.264" or "H.265"; empty for MPEG-1/MPEG-2 video or anything else.
std::string OtherVideoOf(std::span<const u8> head);
double FrameRateOf(u32 frameRateCode);
std::string ProfileLevelName(const SequenceSummary& s);
// "4:2:0", "4:2:2", "4:4:4" or "reserved chroma format 0".
std::string ChromaFormatName(u32 chromaFormat);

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
  // messages; `takes` judges later sequence headers, as SplitSequences.
  StreamFeed(int fd, std::string name, std::size_t readBytes, TypeCheck takes = {});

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
  const std::vector<DamagedHeader>& Damaged() const override { return damaged_; }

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
  std::size_t front_ = 0;       // first byte not taken
  std::size_t given_ = 0;       // bytes of the last Next, taken at the next call
  std::size_t scanFrom_ = 0;    // where the start-code scan goes on
  std::size_t limit_ = 0;       // bytes before it belong to the current run
  std::size_t runEnd_ = kNone;  // where a sequence of another configuration starts
  struct Pending {
    std::size_t at;
    bool afterEnd;  // a sequence end code comes right before it
  };
  std::vector<Pending> headers_;  // sequence headers whose summary is not read yet
  u32 lastCode_ = 0;
  TypeCheck takes_;
  std::vector<DamagedHeader> damaged_;  // the current run's
  bool headerStartsRun_ = false;        // the first of them is the run's own
  bool eof_ = false;
  SequenceSummary seq_;  // the current run's, headerOffset from its beginning
  u64 runBegin_ = 0;
  u64 read_ = 0, scanned_ = 0, summarized_ = 0, reads_ = 0;
  std::size_t mostHeld_ = 0;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::size_t kMaxPendingHeaders = 64;
};
