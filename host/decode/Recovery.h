#pragma once
// What the program decides around damage, and says of it, the same in every
// mode: a picture the codec fails on keeps its display slot with a stand-in
// (the last good raster again), pictures predicted from a failed anchor are
// replaced too until the next I picture, a field whose other field is
// missing or unusable is decoded with that field concealed, and the B
// pictures of an open GOP whose forward anchor is missing are skipped at the
// start of the stream (no raster) or replaced after a failure. So the output
// holds one raster for every picture of the stream, in display order.
#include <cstddef>
#include <string>

#include "host/decode/PictureUnits.h"
#include "platform/Types.h"

enum class Verdict {
  kDecode,   // hand it to the codec
  kSkip,     // no raster: pictures before the stream's first I, and its open GOP's B pictures
  kStandIn,  // not decoded: its display slots get stand-ins where it stands
  kRestart,  // cannot be decoded: the codec shows what it holds, the frame gets stand-ins, and
             // decoding starts again at the next I picture
};

// Whether an engine result says the picture was decoded, damaged in its
// macroblock data: every row was decoded as far as it could be, and what it
// holds is the picture's own.
bool DecodedWithDamage(i32 engineResult);
// Whether it says the picture's data is damaged (any of the above, or its
// headers): not the machine's fault, such as memory running out, which ends
// the run.
bool DamagedData(i32 engineResult);

// The rasters a shown picture adds to the display after its own, counted in
// display order as the codec counts them: the fields it repeats (a
// progressive sequence's picture repeats the frame, twice with
// top_field_first; an interlaced sequence's progressive frame its first
// field); every two fields counted show the raster once more.
class RepeatCount {
 public:
  explicit RepeatCount(bool progressiveSequence = false) : progressiveSequence_(progressiveSequence) {}
  u32 After(const PictureUnit& shown);

 private:
  bool progressiveSequence_;
  u32 count_ = 0;
};

class Recovery {
 public:
  // A new run of the stream: `base` is the stream offset of its bytes. The
  // codec starts it afresh; `first` says whether it is the stream's first.
  void BeginRun(std::size_t base, bool first);

  // The next coded frame in decode order; sets its number and, for a field
  // decoded without its other field, `fill` and `damage`.
  Verdict Decide(FrameGroup& g);
  // The codec decoded `g` with damage (`why`), concealing `concealed`
  // macroblocks: it is shown and stays a reference.
  void Damaged(const FrameGroup& g, const std::string& why, u32 concealed);
  // The codec failed on `g` (`why`). True when decoding must start again
  // at the next I picture (an anchor failed, or the codec is `unsettled`,
  // left inside the frame); a B frame is shown as the picture before it and
  // the references stay.
  bool Failed(const FrameGroup& g, const std::string& why, bool unsettled);
  // The codec showed no picture where the one `name`d was due: it is
  // replaced.
  void NotShown(const std::string& name);
  // The stream's first pictures come before its first sequence header, at
  // `header`: they are decoded with it.
  void BeforeFirstHeader(std::size_t header);
  // The run ends: says what the last failure cost when no I picture came.
  void EndRun();

  // Pictures the codec failed on, shown with damage or replaced; pictures
  // replaced by the last good raster (stand-ins), each counted once.
  u32 DamagedCount() const { return damaged_; }
  u32 ReplacedCount() const { return replaced_; }
  u32 SkippedAtStart() const { return skippedAtStart_; }

  // `g` in words: "picture N (T[ field], byte B)".
  std::string Name(const FrameGroup& g) const;

 private:
  void CountDamaged(const FrameGroup& g);
  void LoseSync(const FrameGroup& g);
  void Number(FrameGroup& g);
  void ReportGaps(const FrameGroup& g);
  void Resumed();
  std::string Since() const;

  std::size_t base_ = 0;
  bool synced_ = false;       // the codec holds sound references
  bool everSynced_ = false;   // an I picture has been decoded in the stream
  bool leadingB_ = false;     // B pictures now stand before the I that synced
  bool skipLeading_ = false;  // ... and get no raster
  bool failedSince_ = false;  // a failure waits for the next I picture
  std::string failedName_;    // the picture that failed; empty: a new sequence began
  std::string resumeName_;    // the I picture decoding resumed at, said after its leading B pictures
  u32 dependents_ = 0;        // frames replaced since that failure
  u32 frames_ = 0;            // coded frames met, for display numbers
  u32 gopBase_ = 0;           // frames_ where the temporal references start again
  i32 epochTr_ = -1;          // the highest temporal reference since then
  i32 anchorTr_ = -1;         // the temporal reference of the last anchor since then
  u32 skippedAtStart_ = 0;
  u32 damaged_ = 0;
  u32 lastDamaged_ = 0;  // the index of the last frame counted damaged
  u32 replaced_ = 0;
  bool beforeHeaderSaid_ = false;
};
