#pragma once
// What the program writes: the host's output raster the codec writes into,
// and the output file, which takes each raster whole in display order.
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
  // `n` stand-ins: the last raster written again; before the first, they
  // are written as copies of it once it comes.
  bool StandIns(u32 n);
  // `block` is about to change or go away: if the last raster was written
  // from it, a copy is kept for the stand-ins. (The codec's raster is not
  // copied as it decodes: a stand-in after a failure is the raster the
  // codec wrote last.)
  void Keep(const u8* block);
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
  int error_ = 0;             // errno of the failed write
  const u8* last_ = nullptr;  // the last raster written, as written (in the caller's block,
                              // staging_ or kept_)
  std::vector<u8> kept_;      // a copy of it, taken when its block was to change
  i64 end_ = -1;              // of the last whole raster in a regular file, else -1
  std::vector<u8> staging_;   // a padded raster's lines, gathered for one write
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
