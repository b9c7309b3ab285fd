#include "host/decode/DecodeLoops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "host/decode/Messages.h"

namespace {

struct DescriptorRef {
  HostBufferDescriptor* d;
  explicit DescriptorRef(HostBufferDescriptor* p) : d(p) {}
  ~DescriptorRef() {
    if (d) d->Release();
  }
  DescriptorRef(const DescriptorRef&) = delete;
  DescriptorRef& operator=(const DescriptorRef&) = delete;
  IBufferDescriptor* operator->() const { return d; }
  IBufferDescriptor* get() const { return d; }
};

u32 StatusOf(IBufferDescriptor* d) {
  BD_BufferStatus_t v{0};
  d->GetValue(PropKey_BufferStatus, &v);
  return static_cast<u32>(v);
}

bool Emitted(u32 displayStatus) { return displayStatus == 8 || displayStatus == 32 || displayStatus == 128; }

// The repeated fields of the pictures shown, counted as the codec counts
// them in chunks: a progressive sequence's picture repeats the frame (4
// fields with top_field_first, else 2), an interlaced sequence's progressive
// frame its first field; every two fields counted show the raster once more,
// right after it.
class RepeatedFields {
 public:
  RepeatedFields(const std::vector<u8>& data, bool progressiveSequence)
      : data_(data), progressiveSequence_(progressiveSequence) {}
  // How many more times the raster of `shown`, just written, is written.
  u32 After(const PictureUnit* shown) {
    if (!shown) return 0;
    const DisplayFlags f = DisplayFlagsOf(data_, *shown);
    if (f.repeatFirstField) count_ += progressiveSequence_ ? (f.topFieldFirst ? 4 : 2) : f.progressiveFrame ? 1 : 0;
    const u32 again = count_ / 2;
    count_ %= 2;
    return again;
  }

 private:
  const std::vector<u8>& data_;
  bool progressiveSequence_;
  u32 count_ = 0;
};

// For whole-picture calls: the picture whose raster each call shows when it
// shows one (the first field of a pair names its frame; an I or P picture
// shows the reference picture before it, a B picture itself), and last the
// one the flush shows.
std::vector<const PictureUnit*> ShownByCall(const std::vector<PictureUnit>& units) {
  std::vector<const PictureUnit*> shown(units.size() + 1, nullptr);
  const PictureUnit* reference = nullptr;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PictureUnit* frame = &units[i];
    if (units[i].structure != 3 && i + 1 < units.size() && units[i + 1].structure != 3) ++i;
    if (frame->codingType == 3) {
      shown[i] = frame;
    } else {
      shown[i] = reference;
      reference = frame;
    }
  }
  shown[units.size()] = reference;
  return shown;
}

// A stream held whole, as stream mode's source.
class MemorySource : public ChunkSource {
 public:
  explicit MemorySource(std::span<const u8> data) : rest_(data) {}
  std::span<const u8> Next(std::size_t max) override {
    const std::span<const u8> chunk = rest_.first(std::min(max, rest_.size()));
    rest_ = rest_.subspan(chunk.size());
    return chunk;
  }

 private:
  std::span<const u8> rest_;
};

}  // namespace

void DecodeChunks(Session& s, ChunkSource& source, const Options& o, OutputRaster& out, FrameWriter& writer) {
  ICodec* codec = s.Codec();
  DescriptorRef in(s.NewDescriptor());
  HostBufferDescriptor* outDesc = out.Descriptor();
  u64 at = 0;  // of the run
  for (;;) {
    const std::span<const u8> got = source.Next(static_cast<std::size_t>(std::min<u64>(o.chunk, kMaxChunk)));
    const u8* chunk = got.data();
    const std::size_t n = got.size();
    if (n == 0) break;
    // A chunk refused for room is passed again: each call decodes a picture
    // out of the codec's buffer, so only calls that show none count.
    for (u32 idle = 0;;) {
      SetBuffer(in.get(), chunk, n);
      in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{0});
      outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
      if (const u32 rc = codec->ProcessStream(in.get(), outDesc); rc != 0)
        throw Failure{"decoding failed at byte " + std::to_string(at) + ": " + s.Explain(rc)};
      const bool shown = Emitted(StatusOf(outDesc));
      if (shown && !writer.Write(out.Data())) throw Failure{writer.WriteError()};
      if (StatusOf(in.get()) != 4) break;
      idle = shown ? 0 : idle + 1;
      if (idle > 64) throw Failure{"the codec keeps refusing a chunk of " + std::to_string(n) + " bytes"};
    }
    at += n;
  }
  // The drain: one picture a call, as many as the codec still holds.
  for (u32 idle = 0; idle <= 64;) {
    SetBuffer(in.get(), nullptr, 0);
    in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{256});
    outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    if (const u32 rc = codec->ProcessStream(in.get(), outDesc); rc != 0)
      throw Failure{"finishing the stream failed: " + s.Explain(rc)};
    const u32 shown = StatusOf(outDesc);
    if (Emitted(shown) && !writer.Write(out.Data())) throw Failure{writer.WriteError()};
    if (shown == 64 && StatusOf(in.get()) == 2) return;
    idle = Emitted(shown) ? 0 : idle + 1;
  }
  throw Failure{"the codec does not finish the stream"};
}

namespace {

// Stream mode with one whole picture per call, then one flush.
void DecodeWholePictures(Session& s, const std::vector<u8>& data, const std::vector<PictureUnit>& units,
                         const SequenceSummary& seq, OutputRaster& out, FrameWriter& writer) {
  ICodec* codec = s.Codec();
  DescriptorRef in(s.NewDescriptor());
  HostBufferDescriptor* outDesc = out.Descriptor();
  const std::vector<const PictureUnit*> shown = ShownByCall(units);
  RepeatedFields repeats(data, seq.progressive);
  auto emit = [&](const PictureUnit* picture) {
    for (u32 n = 1 + repeats.After(picture); n > 0; --n)
      if (!writer.Write(out.Data())) throw Failure{writer.WriteError()};
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PictureUnit& u = units[i];
    SetBuffer(in.get(), data.data() + u.offset, u.size);
    in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{1});
    outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    if (const u32 rc = codec->ProcessStream(in.get(), outDesc); rc != 0)
      throw Failure{"decoding the picture at byte " + std::to_string(u.offset) + " failed: " + s.Explain(rc)};
    if (Emitted(StatusOf(outDesc))) emit(shown[i]);
  }
  if (units.empty()) return;
  SetBuffer(in.get(), nullptr, 0);
  in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{256});
  outDesc->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
  if (const u32 rc = codec->ProcessStream(in.get(), outDesc); rc != 0)
    throw Failure{"finishing the stream failed: " + s.Explain(rc)};
  if (Emitted(StatusOf(outDesc))) emit(shown[units.size()]);
}

// Frame mode: the program keeps the reference frame stores and puts the
// pictures in display order itself.
void DecodeFrames(Session& s, const std::vector<u8>& data, const std::vector<PictureUnit>& units,
                  const SequenceSummary& seq, OutputRaster& out, FrameWriter& writer) {
  ICodec* codec = s.Codec();
  const std::size_t storeBytes =
      static_cast<std::size_t>((seq.width + 15) & ~15u) * ((seq.height + 31) & ~31u) * 2 + 4096;
  AlignedBlock stores[3] = {AlignedBlock(storeBytes), AlignedBlock(storeBytes), AlignedBlock(storeBytes)};
  for (const AlignedBlock& b : stores)
    if (!b.data) throw Failure{"out of memory for the frame stores"};
  DescriptorRef c1(s.NewDescriptor()), c2(s.NewDescriptor()), ref1(s.NewDescriptor()), ref2(s.NewDescriptor()),
      target(s.NewDescriptor());
  int older = -1, newer = -1;  // indices of the reference stores
  const PictureUnit* newerPicture = nullptr;
  const bool mpeg1 = !seq.mpeg2;
  RepeatedFields repeats(data, seq.progressive);

  auto call = [&](const PictureUnit* first, const PictureUnit* second, int fwd, int bwd, int into, u32 mask) {
    SetBuffer(c1.get(), first ? data.data() + first->offset : nullptr, first ? first->size : 0);
    SetBuffer(c2.get(), second ? data.data() + second->offset : nullptr, second ? second->size : 0);
    SetBuffer(ref1.get(), stores[fwd].data, storeBytes);
    SetBuffer(ref2.get(), stores[bwd].data, storeBytes);
    SetBuffer(target.get(), stores[into].data, storeBytes);
    const u32 rc = codec->DecodeFrame(c1.get(), c2.get(), ref1.get(), ref2.get(), target.get(), out.Descriptor(), mask);
    if (rc != 0)
      throw Failure{std::string(first ? "decoding the picture at byte " + std::to_string(first->offset)
                                      : "re-formatting a held picture") +
                    " failed: " + s.Explain(rc)};
  };
  auto emit = [&](const PictureUnit* shown) {
    for (u32 n = 1 + repeats.After(shown); n > 0; --n)
      if (!writer.Write(out.Data())) throw Failure{writer.WriteError()};
  };
  // Masks: 3 the picture just decoded, 0xC0 the forward reference; an
  // output-only call needs 64 or more, so 0xC3 keeps the picture just decoded.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PictureUnit* first = &units[i];
    const PictureUnit* second = nullptr;
    if (first->structure != 3 && i + 1 < units.size() && units[i + 1].structure != 3) second = &units[++i];
    const bool reference = first->codingType == 1 || first->codingType == 2;
    if (reference) {
      const int into = older >= 0 ? older : (newer == 0 ? 1 : 0);
      if (newer < 0) {
        call(first, second, into == 0 ? 1 : 0, 2, into, 3);  // nothing to show yet
      } else {
        call(first, second, newer, newer, into, 0xC0);  // shows the previous reference
        if (mpeg1) call(nullptr, nullptr, newer, newer, into, 0xC0);
        emit(newerPicture);
      }
      older = newer;
      newer = into;
      newerPicture = first;
    } else if (first->codingType == 3 && (older < 0 || newer < 0)) {
      continue;  // a B picture without two references is not shown
    } else {
      // A B picture, or a coding type the codec is to refuse: it gets the
      // references held and a store of its own.
      const int fwd = older >= 0 ? older : newer >= 0 ? newer : 0;
      const int bwd = newer >= 0 ? newer : fwd;
      const int into = fwd != 0 && bwd != 0 ? 0 : fwd != 1 && bwd != 1 ? 1 : 2;
      call(first, second, fwd, bwd, into, 3);
      if (mpeg1) call(nullptr, nullptr, fwd, bwd, into, 0xC3);
      emit(first);
    }
  }
  if (newer >= 0) {
    call(nullptr, nullptr, newer, newer, newer, 0xC0);
    emit(newerPicture);
  }
}

}  // namespace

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

void DecodeStream(Session& s, const std::vector<u8>& data, const SequenceSummary& seq, const Options& o,
                  OutputRaster& out, FrameWriter& writer) {
  switch (o.mode) {
    case Mode::Stream: {
      MemorySource source(data);
      DecodeChunks(s, source, o, out, writer);
      break;
    }
    case Mode::Picture: DecodeWholePictures(s, data, SplitPictures(data), seq, out, writer); break;
    case Mode::Frame: DecodeFrames(s, data, SplitPictures(data), seq, out, writer); break;
  }
}
