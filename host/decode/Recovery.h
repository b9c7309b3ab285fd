#pragma once
// What the program does around damage, the same in every mode: a picture
// the codec fails on keeps its display slot with a stand-in (the last good
// raster again), pictures predicted from a failed anchor are replaced too
// until the next I picture, and the B pictures of an open GOP whose forward
// anchor is missing are skipped at the start of the stream (no raster) or
// replaced after a failure. So the output holds one raster for every
// picture of the stream, in display order.
#include <cstddef>
#include <functional>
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

// The fields a shown picture adds to the display, as the codec counts them
// (a progressive sequence's picture repeats the frame, twice with
// top_field_first; an interlaced sequence's progressive frame its first
// field); every two fields counted show the raster once more.
// Whether an engine result says the picture was decoded, damaged in its
// macroblock data: every row was decoded as far as it could be, and what it
// holds is the picture's own.
bool DecodedWithDamage(i32 engineResult);
// Whether it says the picture's data is damaged (any of the above, or its
// headers): not the machine's fault, such as memory running out, which ends
// the run.
bool DamagedData(i32 engineResult);

class RepeatCount {
 public:
  explicit RepeatCount(bool progressiveSequence = false) : progressiveSequence_(progressiveSequence) {}
  // The rasters `shown` adds after its own.
  u32 After(const PictureUnit* shown);

 private:
  bool progressiveSequence_;
  u32 count_ = 0;
};

class Recovery {
 public:
  // A new run of the stream: `base` is the stream offset of its bytes,
  // `progressive` its sequence's scan, `written` the rasters written so far.
  // The codec starts it afresh.
  void BeginRun(std::size_t base, bool progressive, u32 written);

  // The next coded frame in decode order; sets its number.
  Verdict Decide(FrameGroup& g);
  // The display slots of the frame just decided (0 for kSkip).
  u32 LastSlots() const { return lastSlots_; }
  // The display slots the run has counted so far.
  u32 Expected() const { return expected_; }
  // What the counts were right after a frame was decided: the frames after
  // it are decided again once the codec has started again.
  struct Mark {
    u32 expected = 0, frames = 0, gopBase = 0;
    i32 anchorTr = 0;
    bool anchorInGop = false;
    RepeatCount repeats;
  };
  Mark After() const { return {expected_, frames_, gopBase_, anchorTr_, anchorInGop_, repeats_}; }
  void Rewind(const Mark& m) {
    expected_ = m.expected;
    frames_ = m.frames;
    gopBase_ = m.gopBase;
    anchorTr_ = m.anchorTr;
    anchorInGop_ = m.anchorInGop;
    repeats_ = m.repeats;
  }

  // The codec failed on `g`, decided kDecode with `slots` display slots and
  // the count `expectedAfter` right after it, for `why`. `last`: no frame
  // of the run follows. Answers the stand-ins due now; sets `restart` when
  // the codec must start again (an anchor or fields: decoding resumes at the
  // next I picture). Before a restart `showHeld` shows the anchor the codec
  // holds, whose slot comes before the failed frame's, and answers the
  // rasters written then.
  u32 Failed(const FrameGroup& g, u32 slots, u32 expectedAfter, const std::string& why, bool last,
             const std::function<u32()>& showHeld, bool* restart);
  // The codec decoded `g` with damage (`why`), concealing `concealed`
  // macroblocks it lost: it is shown and stays a reference.
  void Damaged(const FrameGroup& g, const std::string& why, u32 concealed);
  u32 DamagedCount() const { return damaged_; }

  // The stand-ins due with the rasters written so far: every slot counted
  // that no raster took (after a frame decided kRestart, and at the run's end).
  u32 Due(u32 written) const;

  u32 SkippedAtStart() const { return skippedAtStart_; }
  u32 SkippedBeforeHeader() const { return skippedBeforeHeader_; }

 private:
  u32 SlotsOf(const FrameGroup& g);
  std::string Name(const FrameGroup& g) const;
  void LoseSync();

  std::size_t base_ = 0;
  RepeatCount repeats_;
  u32 expected_ = 0;
  u32 writtenAtStart_ = 0;
  u32 lastSlots_ = 0;
  bool synced_ = false;       // the codec holds sound references
  bool everSynced_ = false;   // an I picture has been decoded in the stream
  bool leadingB_ = false;     // B pictures now stand before the I that synced
  bool skipLeading_ = false;  // ... and get no raster
  bool failedSince_ = false;  // a failure waits for the next I picture
  u32 dependents_ = 0;        // frames replaced since that failure
  u32 frames_ = 0;            // coded frames met, for display numbers
  u32 gopBase_ = 0;           // frames_ at the last GOP header
  i32 anchorTr_ = 0;          // the temporal reference of the GOP's last anchor
  bool anchorInGop_ = false;
  u32 skippedAtStart_ = 0;
  u32 damaged_ = 0;          // pictures the codec failed on, shown or replaced
  bool anyDamaged_ = false;  // ... and the number of the last shown with damage
  u32 lastDamaged_ = 0;
  bool seenSequence_ = false;  // the stream's first sequence header has come
  u32 skippedBeforeHeader_ = 0;
};
