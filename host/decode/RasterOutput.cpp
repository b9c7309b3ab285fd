#include "host/decode/RasterOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/decode/Messages.h"

FrameWriter::FrameWriter(FILE* out, const Raster& raster, bool progress)
    : out_(out), raster_(raster), progress_(progress) {
  struct stat st {};
  const int fd = fileno(out);
  // Appended writes land at the end whatever the offset says (0 for a file
  // the shell opened with >>).
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    end_ = (fcntl(fd, F_GETFL) & O_APPEND) ? st.st_size : lseek(fd, 0, SEEK_CUR);
}

void FrameWriter::TrimToWholeFrames() {
  // A full disk or a size limit takes part of a raster: the file keeps the
  // rasters the program reports as written.
  if (end_ >= 0 && ftruncate(fileno(out_), end_) != 0) end_ = -1;
}

bool FrameWriter::Write(const u8* buffer) {
  // The raster, then (2_8 formats) its 2-bit area's rows, gathered into one
  // block unless the raster already is one.
  const Raster& r = raster_;
  const std::size_t lines = r.lines, lineBytes = r.lineBytes;
  const u8* block = buffer;
  const std::size_t total = r.bytes;
  if (r.twoBitArea || r.linePitch != lineBytes) {
    staging_.resize(total);
    u8* to = staging_.data();
    auto rows = [&](const std::size_t at[2], std::size_t pitch, std::size_t bytes) {
      for (std::size_t y = 0; y < lines; ++y, to += bytes) {
        const bool second = y >= r.blockLines;
        std::memcpy(to, buffer + at[second] + (second ? y - r.blockLines : y) * pitch, bytes);
      }
    };
    rows(r.blockAt, r.linePitch, lineBytes);
    if (r.twoBitArea) rows(r.areaAt, r.rowBytes / 4, lineBytes / 4);
    block = staging_.data();
  }
  // Stand-ins due before the first raster are copies of it.
  for (; pending_ > 0; --pending_, ++replaced_)
    if (!Put(block, total)) return false;
  if (!Put(block, total)) return false;
  last_ = block;
  return true;
}

void FrameWriter::Keep(const u8* block) {
  if (!last_ || last_ != block) return;
  kept_.assign(block, block + raster_.bytes);
  last_ = kept_.data();
}

bool FrameWriter::StandIns(u32 n) {
  if (!last_) {
    pending_ += n;
    return true;
  }
  for (; n > 0; --n, ++replaced_)
    if (!Put(last_, raster_.bytes)) return false;
  return true;
}

void FrameWriter::SetRaster(const Raster& raster) {
  if (raster.bytes != raster_.bytes || raster.width != raster_.width) last_ = nullptr;
  raster_ = raster;
}

bool FrameWriter::Put(const u8* block, std::size_t total) {
  if (std::fwrite(block, 1, total, out_) != total) {
    error_ = errno;
    TrimToWholeFrames();
    return false;
  }
  if (end_ >= 0) end_ += static_cast<i64>(total);
  ++frames_;
  if (progress_) std::fprintf(stderr, "\rdecoded %u frames", frames_);
  return true;
}

std::string FrameWriter::WriteError() const {
  return "cannot write the output: " + (error_ ? SystemErrorText(error_) : std::string("the write was cut short"));
}

AlignedBlock::AlignedBlock(std::size_t n) : size(n) {
  data = static_cast<u8*>(std::aligned_alloc(64, (n + 63) & ~std::size_t{63}));
  if (data) std::memset(data, 0, size);
}

AlignedBlock::~AlignedBlock() { std::free(data); }

OutputRaster::OutputRaster(Session& s, const Raster& raster) : raster_(raster), buffer_(raster.capacity) {
  if (!buffer_.data) throw Failure{"out of memory for the output raster"};
  desc_ = s.NewDescriptor();
  SetBuffer(desc_, buffer_.data, raster.capacity);
  desc_->Bag().Put(PropKey_RowBytes, raster.rowBytes);
  desc_->Bag().Put(PropKey_InterFieldGap, u32{0});
}

OutputRaster::~OutputRaster() { desc_->Release(); }
