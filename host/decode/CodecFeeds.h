#pragma once
// How a coded frame's bytes reach the codec, and where the reference frame
// stores live: the stream in chunks or one whole picture a call (the codec
// keeps the stores), or frame by frame (the program keeps them). Every way
// shows the pictures alike: a B picture in the call that decodes it, an
// anchor in the call that decodes the next anchor, or when the anchor held
// is shown on its own.
#include <functional>
#include <memory>
#include <span>

#include "host/decode/Arguments.h"
#include "host/decode/ModuleSession.h"
#include "host/decode/RasterOutput.h"
#include "host/decode/StreamHeaders.h"

// The codec's word on one frame.
struct FeedResult {
  enum Kind { kDecoded, kDamaged, kFailed };
  Kind kind = kDecoded;
  u32 rc = 0;                // the framework result of the call that failed or found damage
  i32 engine = 0;            // its engine result
  u32 concealed = 0;         // macroblocks the codec concealed
  bool shown = false;        // the codec wrote the raster due
  bool secondField = false;  // after a failure: it may be the second field's alone
};

class CodecFeed {
 public:
  virtual ~CodecFeed() = default;
  // Decodes the frame of `first` and `second` (empty for a frame picture).
  // `reference`: it is an anchor.
  virtual FeedResult Decode(std::span<const u8> first, std::span<const u8> second, bool reference) = 0;
  // After a failure of `first`'s second field, `second` in its place.
  virtual FeedResult DecodeSecondField(std::span<const u8> /*first*/, std::span<const u8> second, bool reference) {
    return Decode(second, {}, reference);
  }
  // The anchor the codec holds written into the raster on its own; false
  // when none was written. The codec is set up afresh before it decodes again.
  virtual bool ShowHeld() = 0;
  // The codec set up afresh, holding no picture (it keeps the sequence).
  virtual void Restart() = 0;
  // Whether a frame whose second field failed, and failed again concealed,
  // leaves the codec inside it (holding its first field).
  virtual bool StaysInsideFrame() const { return true; }
};

// After a failed decode: the failure cleared and the codec set up again for
// `choice`.
void SetUpAfresh(Session& s, const CompressedChoice& choice, const Options& o, OutputRaster& out);

// The feed for `o.mode`; `restart` sets the codec up afresh.
std::unique_ptr<CodecFeed> MakeFeed(Session& s, const Options& o, OutputRaster& out, const SequenceSummary& seq,
                                    std::function<void()> restart);

// Chunks are cut no larger, whatever --chunk asks.
inline constexpr u64 kMaxChunk = u64{1} << 24;
