#pragma once
// The decode loops: the stream handed to the codec in chunks, in whole
// pictures, or picture by picture with the program keeping the reference
// frame stores, each raster written to the output as the codec shows it.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/decode/ModuleSession.h"
#include "host/decode/Recovery.h"

// Writes each raster whole, its lines without the pitch's padding. A write
// that fails leaves a regular file holding the whole rasters only.
class FrameWriter {
 public:
  FrameWriter(FILE* out, const Raster& raster, bool progress);
  bool Write(const u8* buffer);
  // `n` stand-ins: the last raster written again; before the first, they
  // are written as copies of it once it comes.
  bool StandIns(u32 n);
  // Why the last write failed, for the message.
  std::string WriteError() const;
  // A new sequence's raster: later frames are written with its size.
  void SetRaster(const Raster& raster);
  u32 Frames() const { return frames_; }            // stand-ins included
  u32 Slots() const { return frames_ + pending_; }  // with the stand-ins still to come
  u32 Replaced() const { return replaced_; }
  u32 Pending() const { return pending_; }  // stand-ins no raster came for

 private:
  void TrimToWholeFrames();
  bool Put(const u8* block, std::size_t total);

  FILE* out_;
  Raster raster_;
  bool progress_;
  u32 frames_ = 0, replaced_ = 0, pending_ = 0;
  int error_ = 0;            // errno of the failed write
  std::vector<u8> last_;     // the last raster written, as written
  i64 end_ = -1;             // of the last whole raster in a regular file, else -1
  std::vector<u8> staging_;  // a padded raster's lines, gathered for one write
};

struct AlignedBlock {
  u8* data = nullptr;
  std::size_t size = 0;
  AlignedBlock() = default;
  explicit AlignedBlock(std::size_t n);
  ~AlignedBlock();
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
};

// The host's output raster and the descriptor that hands it to the codec.
class OutputRaster {
 public:
  // Throws Failure when the raster cannot be allocated.
  OutputRaster(Session& s, const Raster& raster);
  ~OutputRaster();
  OutputRaster(const OutputRaster&) = delete;
  OutputRaster& operator=(const OutputRaster&) = delete;

  const Raster& Layout() const { return raster_; }
  u8* Data() const { return buffer_.data; }
  HostBufferDescriptor* Descriptor() const { return desc_; }

 private:
  Raster raster_;
  AlignedBlock buffer_;
  HostBufferDescriptor* desc_;
};

// Chunks are cut no larger, whatever --chunk asks.
inline constexpr u64 kMaxChunk = u64{1} << 24;

// What a decode loop needs around one run of the stream: the codec set up
// again (a failed picture leaves it unsound), and the account of damage.
struct RunContext {
  Session& session;
  const Options& o;
  OutputRaster& out;
  FrameWriter& writer;
  Recovery& recovery;
  bool progressive;               // the run's sequence
  std::function<void()> restart;  // configures the codec afresh
};

// After a failed decode the codec answers that failure to the set-up's
// flush; a decode call of no picture (a few bytes of nothing) clears it, so
// the codec can be set up afresh.
void ClearFailure(Session& s, OutputRaster& out);
// The codec set up afresh for `choice` after a failure, as RunContext's
// restart.
std::function<void()> Restarter(Session& s, const CompressedChoice& choice, const Options& o, OutputRaster& out);

// Stream mode: the source's run in chunks, then the drain. Throws Failure;
// the writer counts what was written before it.
void DecodeChunks(RunContext& run, ChunkSource& source);

// Decodes a stream held whole in the chosen mode. Throws Failure; the
// writer counts what was written before it.
void DecodeStream(RunContext& run, const std::vector<u8>& data, const SequenceSummary& seq);
