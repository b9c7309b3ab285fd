#pragma once
// The stream cut into the picture units the program hands to the codec, and
// the units grouped into coded frames.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "host/decode/StreamBytes.h"
#include "platform/Types.h"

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
