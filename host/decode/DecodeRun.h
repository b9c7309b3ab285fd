#pragma once
// A run of the stream through the codec, one path for every mode: each
// coded frame decided, its bytes composed and fed, and the rasters written
// in display order, a stand-in where a picture is not decoded. The modes
// differ only in the feed (CodecFeeds.h).
#include <functional>
#include <vector>

#include "host/decode/CodecFeeds.h"
#include "host/decode/ModuleSession.h"
#include "host/decode/RasterOutput.h"
#include "host/decode/Recovery.h"
#include "host/decode/StreamHeaders.h"

struct RunContext {
  Session& session;
  const Options& o;
  OutputRaster& out;
  FrameWriter& writer;
  Recovery& recovery;
  const SequenceSummary& seq;     // the run's
  std::function<void()> restart;  // sets the codec up afresh
};

// The codec set up afresh for `choice`, as RunContext's restart.
std::function<void()> Restarter(Session& s, const CompressedChoice& choice, const Options& o, OutputRaster& out);

// The source's run decoded in the chosen mode. Throws Failure; the writer
// counts what was written before it.
void DecodeRun(RunContext& run, ChunkSource& source);
// A run held whole, with its damaged sequence headers.
void DecodeStream(RunContext& run, const std::vector<u8>& data, const std::vector<DamagedHeader>& damaged = {});
