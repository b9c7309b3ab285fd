#pragma once
// The stream cut into the picture units the program hands to the codec, and
// the units grouped into coded frames.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/decode/StreamBytes.h"
#include "platform/Types.h"

// Bytes that are not video, taken out of the stream: from a system start
// code to the next video start code, slices whose picture header was lost
// up to the next start code of anything else, a damaged sequence header
// with its extensions, and codes other than the next picture's headers
// after a picture's slices.
struct Gap {
  std::size_t at = 0, size = 0;  // in the stream
  u32 code = 0;                  // the start code it begins with
  bool leading = false;          // before the stream's first header: a stream cut inside a picture
  std::string why;               // a damaged sequence header's damage
};

// One coded picture with the sequence and GOP headers in front of it. Once
// held with its bytes, its offsets inside the unit count those bytes, its
// gaps taken out.
struct PictureUnit {
  std::size_t offset = 0, size = 0;  // in the stream
  std::size_t pictureAt = 0;         // of its picture start code, from `offset`
  std::size_t pictureByte = 0;       // of its picture start code, in the stream
  u32 codingType = 0;                // 1 I, 2 P, 3 B
  u32 structure = 3;                 // 1 top field, 2 bottom field, 3 frame
  u32 temporalReference = 0;
  bool sequenceHeader = false;  // one stands in front of it
  bool gop = false;             // a GOP header stands in front of it
  std::size_t gopAt = 0;        // its start code, from `offset`
  bool closedGop = false, brokenLink = false;
  bool repeatFirstField = false, topFieldFirst = false, progressiveFrame = false;
  // Why its picture coding extension cannot be used, in an MPEG-2 sequence
  // (missing, or naming no picture structure); null when it can. Its
  // structure is then not known.
  const char* extensionDamage = nullptr;
  std::size_t firstSliceAt = 0;  // of its first slice start code, from `offset`; 0: it has none
  bool endCode = false;          // it ends with a sequence end code
  std::vector<Gap> gaps;         // inside it, or since the unit before it
};

// Cuts a stream into picture units as its start codes arrive: a unit
// starts at the first header after the previous picture's slices (sequence
// header, GOP or the picture itself) and ends where the next unit starts,
// or after a sequence end code.
// Every start code is given with the bytes after it (at least 8 unless the
// stream ends sooner).
class UnitCutter {
 public:
  // `at` counted from the stream's start; `after` the bytes from the code
  // byte's successor on. Answers true when a unit was completed by this
  // code: `done` then holds it (its size set).
  // A `damaged` sequence header is left out with its extensions.
  bool Code(std::size_t at, u32 code, std::span<const u8> after, PictureUnit* done, const DamagedHeader* damaged = {});
  // The stream ends at `end`: the open unit, if any, ends there.
  bool Finish(std::size_t end, PictureUnit* done);
  bool Open() const { return inPicture_; }
  // The first byte a unit not yet completed may hold (`end` when none).
  std::size_t KeepFrom(std::size_t end) const;
  std::size_t OpenOffset() const { return open_.offset; }

 private:
  void StartGap(std::size_t at, u32 code, std::string why = {});
  void EndGap(std::size_t at);
  PictureUnit& Current() { return havePending_ ? pending_ : open_; }

  static constexpr std::size_t kNoGap = ~std::size_t{0};
  std::size_t gapFrom_ = kNoGap;
  u32 gapCode_ = 0;
  std::string gapWhy_;
  std::vector<Gap> loose_;  // gaps since the last unit, before the next
  bool seenHeader_ = false;
  PictureUnit open_;
  bool inPicture_ = false;
  bool havePending_ = false;
  bool seenExtension_ = false;
  bool mpeg2_ = false;   // an extension has been seen: every picture has its coding extension
  u32 lastSlice_ = 0;    // the open unit's last slice code
  PictureUnit pending_;  // headers gathered for the next unit
};

// A coded frame: a frame picture, or two fields of one frame (opposite
// parity, the same temporal reference) that follow each other; a field
// without its partner stands alone.
struct FrameGroup {
  const PictureUnit* first = nullptr;
  const PictureUnit* second = nullptr;
  bool wrongParity = false;  // a field of the frame came second with the first's parity, and is not used
  u32 number = 0;            // in display order, from 1; set when it is decided
  u32 index = 0;             // in decode order, from 1; set when it is decided
  // Set when it is decided: its first field is decoded with an empty second
  // field in place of the missing or unusable one, for `damage`.
  bool fill = false;
  std::string damage;
  bool Lone() const { return first->structure != 3 && !second; }
  // The two fields' types are a pair the standard allows (I+I, I+P, P+P, B+B).
  bool TypesPair() const;
  // A B frame, or one of another type shown before the anchor decoded
  // before it (a B frame whose type is damaged); the latter set when it is
  // decided.
  bool IsB() const { return first->codingType == 3 || shownBeforeAnchor; }
  bool shownBeforeAnchor = false;
};
// Whether `next` completes the field `first` begins. A picture whose coding
// extension is damaged pairs with a field of its frame next to it.
bool PairsWith(const PictureUnit& first, const PictureUnit& next);
// Whether `next` is the field `first` begins, with the wrong parity.
bool SameFrameWrongParity(const PictureUnit& first, const PictureUnit& next);

// A picture unit with its bytes.
struct HeldUnit {
  PictureUnit info;  // offsets counted from the run's start
  std::vector<u8> bytes;
};

// The picture units of a source's run, cut as its bytes arrive, holding
// only the unit being gathered. Bytes before the run's first header belong to no unit.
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

// A coded frame with its pictures' bytes.
struct CodedFrame {
  HeldUnit first, second;
  bool paired = false;
  FrameGroup group;  // points into this frame: it stays where it was filled
};

// The coded frames of a source's run, in decode order.
class FrameStream {
 public:
  FrameStream(ChunkSource& source, std::size_t readBytes) : units_(source, readBytes) {}
  bool Next(CodedFrame* f);

 private:
  UnitStream units_;
};

// The bytes of an empty field of the other parity to close the field that
// `unit` holds: its picture header and extensions without slices.
std::vector<u8> FillField(const HeldUnit& unit);
