// Stream decode, input side: the two sub-modes (one whole picture per call,
// or chunks of any size gathered in a growable FIFO whose pictures are found
// by their start codes), the status words handed back to the host, repeated
// output and the flush at the end of the stream.
#include <cstring>

#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/StreamDecoder.h"

using mpeg2ibp::AllocateBytes;
using mpeg2ibp::FreeBytes;

namespace {

constexpr u32 kTaken = 1;
constexpr u32 kNeedData = 2;
constexpr u32 kNotTaken = 4;
constexpr u32 kShown = 8;
constexpr u32 kFieldRepeated = 16;
constexpr u32 kFirstFieldAgain = 32;
constexpr u32 kNothingShown = 64;
constexpr u32 kBrokenLinkGrey = 128;

constexpr u32 kIdleRegister = 0xFFFFFF00u;

void Compact(StreamInput_t& s) {
  if (s.pictureStart > 0) {
    u8* start = s.fifo + s.pictureStart;
    if (start + s.fifoCapacity > s.fifoBlock + s.BlockBytes()) {
      std::memmove(s.fifoBlock, start, static_cast<std::size_t>(s.fifoEnd - s.pictureStart));
      start = s.fifoBlock;
    }
    s.fifo = start;
    s.scanPosition -= s.pictureStart;
    s.fifoEnd -= s.pictureStart;
    s.pictureStart = 0;
  }
  s.fifoFree = s.fifoCapacity - s.fifoEnd;
}

// Reallocates the FIFO to `capacity` bytes, contents kept; false when the
// memory cannot be had (the FIFO is then as it was).
bool Grow(StreamInput_t& s, i64 capacity) {
  if (capacity <= s.fifoCapacity) return true;
  if (capacity > 0x7FFFFFFF) return false;
  return s.AllocateFifo(capacity);
}

void Append(StreamInput_t& s, const u8* bytes, i32 size) {
  if (size <= 0 || bytes == nullptr) return;
  std::memcpy(s.fifo + s.fifoEnd, bytes, static_cast<std::size_t>(size));
  s.fifoEnd += size;
  s.fifoFree -= size;
}

// Takes a chunk when it fits, compacting first when that makes room.
bool TakeIfRoom(StreamInput_t& s, const u8* chunk, i32 size) {
  if (size <= s.fifoFree) {
    Append(s, chunk, size);
    return true;
  }
  if (size <= s.fifoFree + s.pictureStart) {
    Compact(s);
    Append(s, chunk, size);
    return true;
  }
  return false;
}

i64 Larger(i64 a, i64 b) { return a > b ? a : b; }

}  // namespace

StreamInput_t::~StreamInput_t() {
  FreeStores();
  FreeFifo();
}

void StreamInput_t::FreeStores() {
  for (u8*& raw : storeRaw) {
    FreeBytes(raw);
    raw = nullptr;
  }
  forwardStore = backwardStore = bStore = repeatStore = targetStore = nullptr;
  storeBytes = 0;
}

void StreamInput_t::FreeFifo() {
  FreeBytes(fifoBlock);
  fifo = fifoBlock = nullptr;
  fifoCapacity = fifoEnd = fifoFree = pictureStart = scanPosition = 0;
}

i64 StreamInput_t::BlockBytes(i64 capacity) {
  return capacity + (capacity < kStreamFifoSlideBytes ? capacity : kStreamFifoSlideBytes);
}

bool StreamInput_t::AllocateFifo(i64 capacity) {
  const i64 bytes = BlockBytes(capacity);
  u8* block = AllocateBytes(static_cast<std::size_t>(bytes));
  if (block == nullptr) return false;
  if (fifo != nullptr && fifoEnd > 0) std::memcpy(block, fifo, static_cast<std::size_t>(fifoEnd));
  FreeBytes(fifoBlock);
  fifo = fifoBlock = block;
  fifoCapacity = static_cast<i32>(capacity);
  fifoFree = fifoCapacity - fifoEnd;
  return true;
}

// The scan of Frame decode run over FIFO or chunk bytes; offsets are counted
// from the start of the picture being gathered, whose bytes before `bytes`
// number `before`.
static i32 ScanFrom(MPEG2IBPCodec& core, const u8* bytes, i32 size, i32 before) {
  core.scanBaseOffset = static_cast<u32>(before);
  const i32 r = core.ScanSliceOffsets(bytes, size);
  core.scanBaseOffset = 0;
  return r;
}

i32 MPEG2IBPCodec::ProcessFIFO_And_ChunkBuffer(const u8* chunk, i32 size, u8* applicationBuffer, u32* status,
                                               u32* display) {
  StreamInput_t& s = stream;
  s.source = s.fifo;
  bool fromFifo = false;     // the picture end was found in FIFO bytes (step 1)
  bool scannedFifo = false;  // FIFO bytes were scanned without an end
  bool chunkLeft = false;    // step 1 could not take the chunk
  if (s.scanPosition < s.fifoEnd) {
    const i32 length =
        ScanFrom(*this, s.fifo + s.scanPosition, s.fifoEnd - s.scanPosition, s.scanPosition - s.pictureStart);
    if (length >= 0) {
      s.scanResult = length;
      const i32 end = s.scanPosition + length;
      const i32 r = DecodeBufferedPicture(end - s.pictureStart, applicationBuffer);
      // The picture is used up whatever its decode gave: a refused picture
      // found again by the next call would stall the stream.
      s.scanPosition = end;
      s.pictureStart = end;
      if (r != 0) {
        *status = kNotTaken;
        *display = kNothingShown;
        return ReportError(r, __FILE__, __LINE__);
      }
      if (TakeIfRoom(s, chunk, size)) {
        *status = kTaken;
      } else {
        *status = kNotTaken;
        chunkLeft = true;
      }
      *display = kShown;
      fromFifo = true;
    } else {
      s.scanPosition = s.fifoEnd;
      scannedFifo = true;
    }
  }

  if (!fromFifo) {
    // No end is -4; an end whose start code began in the FIFO is -3..-1.
    const i32 h = size > 0 ? ScanFrom(*this, chunk, size, s.fifoEnd - s.pictureStart) : -4;
    if (h > -4 && s.fifoEnd + h >= s.pictureStart) {
      s.scanResult = h;
      const i32 r = AppendChunkAndDecode(chunk, size, h, applicationBuffer);
      if (r != 0) {
        *status = s.chunkTaken ? kTaken : kNotTaken;
        *display = kNothingShown;
        return ReportError(r, __FILE__, __LINE__);
      }
    } else {
      // No picture end yet: gather the chunk.
      s.scanResult = -4;
      *display = kNothingShown;
      *status = kNeedData;
      if (size > 0) {
        if (!TakeIfRoom(s, chunk, size)) {
          i32 gathered = s.fifoEnd - s.pictureStart;
          if (static_cast<i64>(gathered) + size > kStreamMaxGatherBytes) {
            // A picture this long is no picture: drop what was gathered and
            // start again with this chunk.
            s.pictureStart = s.scanPosition = s.fifoEnd;
            Compact(s);
            streaming.startCodeRegister = kIdleRegister;
            streaming.inSlices = 0;
            streaming.pictureSeen = 0;
            ClearSliceRows();
            gathered = 0;
            if (size <= s.fifoFree) {
              Append(s, chunk, size);
              s.scanPosition = s.fifoEnd;
              return ReportError(MPEG2IBPCODEC_ERROR_IN_BITSTREAM, __FILE__, __LINE__);
            }
          }
          if (!Grow(s, Larger(2 * static_cast<i64>(s.fifoCapacity), static_cast<i64>(s.fifoCapacity) + size))) {
            MPEG2IBPDebugPrintf(printLine, printer, 1, "Can't allocate memory of size %d, %s, line %d\n",
                                s.fifoCapacity + size, __FILE__, __LINE__);
            *status = kNotTaken;
            return ReportError(MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION, __FILE__, __LINE__);
          }
          Append(s, chunk, size);
          if (gathered == 0) {
            s.scanPosition = s.fifoEnd;
            return ReportError(MPEG2IBPCODEC_ERROR_IN_BITSTREAM, __FILE__, __LINE__);
          }
        }
      }
      s.scanPosition = s.fifoEnd;
      return 0;
    }
  }

  // After a decoded picture.
  if (params.secondFieldPending == 1) {
    if (s.dueShown) *display = kShown;
    return 0;
  }
  const bool shown = s.pictureDecoded != 0;
  u8* target = s.targetStore;
  if (streaming.streamStarted == 0) {
    if (target != nullptr) {
      StoreProgressiveSequence(target) = static_cast<u8>(header.progressive_sequence);
      StoreProgressiveFrame(target) = static_cast<u8>(header.progressive_frame);
    }
    streaming.streamStarted = 1;
    *display = kNothingShown;
    if (!chunkLeft) {
      const i64 vbvBytes = static_cast<i64>(sequence.vbv_buffer_size) * 2048;
      *status = static_cast<i64>(s.fifoEnd - s.scanPosition) >= vbvBytes ? kTaken : kNeedData;
    }
    return 0;
  }
  if (!fromFifo && scannedFifo) {
    *display = shown ? kShown : kNothingShown;
    *status = kTaken;
    return 0;
  }
  if (streaming.repeatMarked == 1) {
    if (!fromFifo) *status = kTaken;
    *display = shown ? kShown : kNothingShown;
    return 0;
  }
  // The first output after the start. The flags are those of the picture
  // written (for an anchor the previous one, not the one just decoded); its
  // repeated field is already counted.
  streaming.repeatMarked = 1;
  if (!chunkLeft) *status = kTaken;
  u8* written = s.shownStore;
  if (written != nullptr && StoreProgressiveSequence(written) == 0 && (StoreRepeatFlags(written) & 2) != 0 &&
      (StoreRepeatFlags(written) & 1) == 0) {
    *display = kFirstFieldAgain;
  } else {
    *display = shown ? kShown : kNothingShown;
  }
  return 0;
}

i32 MPEG2IBPCodec::AppendChunkAndDecode(const u8* chunk, i32 size, i32 h, u8* applicationBuffer) {
  StreamInput_t& s = stream;
  i32 end;
  s.pictureDecoded = 0;
  s.chunkTaken = 0;
  // Room for the whole chunk first, so that a failed allocation leaves the
  // FIFO and the chunk as they were, and the tail always fits later.
  if (size > s.fifoFree + s.pictureStart &&
      !Grow(s, Larger(2 * static_cast<i64>(s.fifoCapacity), static_cast<i64>(s.fifoCapacity) + size))) {
    MPEG2IBPDebugPrintf(printLine, printer, 1, "Can't allocate memory of size %d, %s, line %d\n", s.fifoCapacity + size,
                        __FILE__, __LINE__);
    return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  }
  s.chunkTaken = 1;
  if (h <= 0) {
    end = s.fifoEnd + h;
  } else {
    if (h > s.fifoFree) Compact(s);
    Append(s, chunk, h);
    s.scanPosition = s.fifoEnd;
    end = s.fifoEnd;
  }
  s.source = s.fifo;
  const i32 r = DecodeBufferedPicture(end - s.pictureStart, applicationBuffer);
  // Used up whatever the decode gave; the rest of the chunk is kept.
  s.pictureStart = end;
  if (h > 0) s.scanPosition = end;
  const u8* tail = h <= 0 ? chunk : chunk + h;
  const i32 tailSize = h <= 0 ? size : size - h;
  if (tailSize > 0) TakeIfRoom(s, tail, tailSize);  // room was made above
  return r;
}

i32 MPEG2IBPCodec::DecodeStream(const u8* chunk, u8* applicationBuffer, u32 chunkSize, u32 /*reserved*/,
                                u32* bufferStatus, u32* displayStatus, u16 /*reserved2*/, u32* fifoUsed,
                                u32* fifoSpace) {
  pendingFatalCode = 0;
  concealedMacroblocks = 0;
  StreamInput_t& s = stream;
  s.dueShown = 0;
  if (bufferStatus == nullptr || displayStatus == nullptr)
    return ReportError(MPEG2IBPCODEC_ERROR_NULL_BUFFER, __FILE__, __LINE__);
  if (applicationBuffer == nullptr) return ReportError(MPEG2IBPCODEC_ERROR_NULL_APPLICATION_BUFFER, __FILE__, __LINE__);
  if (chunk != nullptr && chunkSize > kStreamMaxChunkBytes)
    return ReportError(MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION, __FILE__, __LINE__);
  if (streaming.modeDecided == 0 && *bufferStatus == 1) streaming.wholePictureMode = 1;

  if (streaming.wholePictureMode == 1) {
    if (chunk != nullptr) {
      if (*bufferStatus != 1) {
        lastResult = MPEG2IBPCODEC_ERROR_INVALID_STREAMING_MODE;
        return lastResult;
      }
      // One call may bring a field or a frame, or both fields of a pair: a
      // picture is shown once its second field is decoded.
      const i32 size = static_cast<i32>(chunkSize);
      s.source = chunk;
      s.pictureStart = 0;
      for (;;) {
        streaming.inSlices = 0;
        streaming.pictureSeen = 0;
        streaming.startCodeRegister = kIdleRegister;
        ClearSliceRows();
        const i32 rest = size - s.pictureStart;
        s.scanResult = ScanFrom(*this, chunk + s.pictureStart, rest, 0);
        streaming.inSlices = 0;
        streaming.pictureSeen = 0;
        streaming.startCodeRegister = kIdleRegister;
        const i32 length = s.scanResult > 0 && s.scanResult < rest ? s.scanResult : rest;
        const u8 pendingBefore = params.secondFieldPending;
        const i32 r = DecodeBufferedPicture(length, applicationBuffer);
        if (r != 0) {
          s.source = nullptr;
          s.pictureStart = 0;
          return ReportError(r, __FILE__, __LINE__);
        }
        s.pictureStart += length;
        // The second field of the pair follows in the same chunk.
        const bool secondFollows =
            pendingBefore == 0 && params.secondFieldPending == 1 && s.pictureStart < size && s.dueShown == 0;
        if (!secondFollows) break;
      }
      s.source = nullptr;
      s.pictureStart = 0;
      if (params.secondFieldPending == 1) {
        // A first field: its picture is shown with the second.
        *displayStatus = s.dueShown ? kShown : 0;
      } else if (streaming.streamStarted == 0) {
        streaming.streamStarted = 1;
        *displayStatus = kNothingShown;
      } else {
        const i32 o = OutputFrame(applicationBuffer);
        if (o != 0) return ReportError(o, __FILE__, __LINE__);
        // This mode shows no repeated fields: the count must not make later
        // pictures come from the repeat store.
        s.repeatFieldCount = 0;
        *displayStatus = kShown;
      }
      return ReportError(0, __FILE__, __LINE__);
    }
    s.scanResult = 0;
    *displayStatus = kNothingShown;
    const i32 r = DecodeLastFrame(applicationBuffer, bufferStatus, displayStatus);
    if (r != 0) return ReportError(r, __FILE__, __LINE__);
    if (*displayStatus == kNothingShown) {
      MPEG2IBPDebugPrintf(printLine, printer, 1, "Error flushing last frame %s, line %d\n", __FILE__, __LINE__);
      return MPEG2IBPCODEC_ERROR_IN_FLUSHING_LAST_FRAME;
    }
    return ReportError(0, __FILE__, __LINE__);
  }

  // Chunk mode.
  streaming.modeDecided = 1;
  *bufferStatus = 0;
  *displayStatus = 0;
  const i32 size = chunk == nullptr ? 0 : static_cast<i32>(chunkSize);
  if (s.fifo == nullptr) {
    if (!s.AllocateFifo(kStreamFifoBytes)) {
      MPEG2IBPDebugPrintf(printLine, printer, 1, "Can't allocate memory of size %d, %s, line %d\n", kStreamFifoBytes,
                          __FILE__, __LINE__);
      s.fifoCapacity = 0;
      return ReportError(MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION, __FILE__, __LINE__);
    }
    s.fifoEnd = s.pictureStart = s.scanPosition = 0;
    s.fifoFree = s.fifoCapacity;
    ClearSliceRows();
  }
  if (s.fifoCapacity < size && !Grow(s, size)) {
    MPEG2IBPDebugPrintf(printLine, printer, 1, "Can't allocate memory of size %d, %s, line %d\n", size, __FILE__,
                        __LINE__);
    *bufferStatus = kNotTaken;
    return ReportError(MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION, __FILE__, __LINE__);
  }

  auto writeFill = [&] {
    if (fifoUsed != nullptr) *fifoUsed = static_cast<u32>(s.fifoEnd - s.scanPosition);
    if (fifoSpace != nullptr) *fifoSpace = static_cast<u32>(s.fifoFree + s.scanPosition);
  };

  if (s.repeatFieldCount >= 2) {
    // The host's output stands again for two fields.
    *displayStatus = kShown;
    s.repeatFieldCount = static_cast<u8>(s.repeatFieldCount - 2);
    *bufferStatus = size == 0 ? kTaken : (TakeIfRoom(s, chunk, size) ? kTaken : kNotTaken);
    writeFill();
    return ReportError(0, __FILE__, __LINE__);
  }

  if (size == 0 && s.scanPosition == s.fifoEnd) {
    if (s.flushPending == 1) {
      u32 st = kNeedData, disp = kNothingShown;
      const i32 r = DecodeLastFrame(applicationBuffer, &st, &disp);
      if (r != 0) {
        MPEG2IBPDebugPrintf(printLine, printer, 4, "DecodeLastFrame failed %d, %s, line %d\n", r, __FILE__, __LINE__);
        writeFill();
        return r;
      }
      *bufferStatus = st;
      *displayStatus = disp;
    } else if (s.lastStatus != kNeedData && s.repeatFieldCount == 1) {
      s.repeatFieldCount = 0;
      *displayStatus = kFieldRepeated;
      *bufferStatus = kNeedData;
    } else {
      *displayStatus = kNothingShown;
      *bufferStatus = kNeedData;
    }
  } else {
    u32 st = 0, disp = 0;
    i32 passSize = size;
    for (;;) {
      const i32 r = ProcessFIFO_And_ChunkBuffer(chunk, passSize, applicationBuffer, &st, &disp);
      if (r != 0) {
        MPEG2IBPDebugPrintf(printLine, printer, 4, "ProcessFIFO_And_ChunkBuffer failed %d, %s, line %d\n", r, __FILE__,
                            __LINE__);
        if (chunk != nullptr) *bufferStatus = passSize > 0 ? st : kTaken;
        *displayStatus = kNothingShown;
        writeFill();
        return r;
      }
      const bool again = params.secondFieldPending == 1 && s.scanPosition < s.fifoEnd && s.dueShown == 0;
      if (!again) break;
      if (st == kNotTaken) {
        st = 0;
        disp = 0;
      } else {
        passSize = 0;
      }
    }
    if (chunk != nullptr) {
      *bufferStatus = st;
      *displayStatus = disp;
    } else if (disp == kNothingShown && st == kNeedData) {
      u32 lst = kNeedData, ldisp = kNothingShown;
      const i32 r = DecodeLastFrame(applicationBuffer, &lst, &ldisp);
      if (r != 0) {
        MPEG2IBPDebugPrintf(printLine, printer, 4, "DecodeLastFrame failed %d, %s, line %d\n", r, __FILE__, __LINE__);
        writeFill();
        return r;
      }
      *bufferStatus = lst;
      *displayStatus = ldisp;
    } else {
      *bufferStatus = st;
      *displayStatus = disp;
    }
  }
  if (params.bFollowsI == 1 && header.broken_link == 1 && *displayStatus == kShown) *displayStatus = kBrokenLinkGrey;
  s.lastStatus = *bufferStatus;
  writeFill();
  return ReportError(0, __FILE__, __LINE__);
}

i32 MPEG2IBPCodec::FlushBuffers() {
  StreamInput_t& s = stream;
  streaming.startCodeRegister = kIdleRegister;
  s.repeatFieldCount = 0;
  params.secondFieldPending = 0;
  streaming.inSlices = 0;
  streaming.pictureSeen = 0;
  s.flushPending = 1;
  streaming.streamStarted = 0;
  streaming.repeatMarked = 0;
  streaming.wholePictureMode = 0;
  streaming.modeDecided = 0;
  s.scanResult = -4;
  s.lastStatus = kNeedData;
  s.source = nullptr;
  s.FreeStores();
  s.FreeFifo();
  ClearSliceRows();
  return ReportError(0, __FILE__, __LINE__);
}
