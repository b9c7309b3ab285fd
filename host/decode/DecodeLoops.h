#pragma once
// The decode loops: the stream handed to the codec in chunks, in whole
// pictures, or picture by picture with the program keeping the reference
// frame stores, each raster written to the output as the codec shows it.
#include <cstdio>
#include <string>
#include <vector>

#include "host/decode/ModuleSession.h"

// Writes each raster whole, its lines without the pitch's padding. A write
// that fails leaves a regular file holding the whole rasters only.
class FrameWriter {
 public:
  FrameWriter(FILE* out, const Raster& raster, bool progress);
  bool Write(const u8* buffer);
  // Why the last Write failed, for the message.
  std::string WriteError() const;
  // A new sequence's raster: later frames are written with its size.
  void SetRaster(const Raster& raster) { raster_ = raster; }
  u32 Frames() const { return frames_; }

 private:
  void TrimToWholeFrames();

  FILE* out_;
  Raster raster_;
  bool progress_;
  u32 frames_ = 0;
  int error_ = 0;            // errno of the failed write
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

// Stream mode: the source's run in chunks, then the drain. Throws Failure;
// the writer counts what was written before it.
void DecodeChunks(Session& s, ChunkSource& source, const Options& o, OutputRaster& out, FrameWriter& writer);

// Decodes a stream held whole in the chosen mode. Throws Failure; the
// writer counts what was written before it.
void DecodeStream(Session& s, const std::vector<u8>& data, const SequenceSummary& seq, const Options& o,
                  OutputRaster& out, FrameWriter& writer);
