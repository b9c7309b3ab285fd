#pragma once
// State of the streaming decoder: the growable input FIFO with its scan
// positions, the status words of the previous call, and the four frame
// stores the core keeps in stream mode with their display roles.
#include "platform/Types.h"

inline constexpr i32 kStreamFifoBytes = 8388608;  // first FIFO allocation (8 MiB)
// A picture still being gathered may not grow the FIFO past this: a stream
// without picture ends must not take the host's memory.
inline constexpr i32 kStreamMaxGatherBytes = 64 * 1024 * 1024;
// Largest chunk one call takes (the FIFO offsets are 32-bit signed).
inline constexpr u32 kStreamMaxChunkBytes = 256u * 1024 * 1024;
// Room past the FIFO's capacity that its window slides into, at most this
// much: without it every chunk taken into a full FIFO moves all it holds.
inline constexpr i64 kStreamFifoSlideBytes = kStreamFifoBytes;

struct StreamInput_t {
  StreamInput_t() = default;
  ~StreamInput_t();
  StreamInput_t(const StreamInput_t&) = delete;
  StreamInput_t& operator=(const StreamInput_t&) = delete;

  // Input FIFO and its offsets. The FIFO is a window of fifoCapacity bytes
  // that slides along a longer block (owned): making room for a chunk moves
  // the window instead of the bytes still held, until it reaches the block's
  // end.
  u8* fifo = nullptr;
  i32 fifoCapacity = 0;
  u8* fifoBlock = nullptr;
  i32 fifoEnd = 0;
  i32 fifoFree = 0;
  i32 pictureStart = 0;
  i32 scanPosition = 0;
  i32 scanResult = -4;
  u32 lastStatus = 2;
  u8 repeatFieldCount = 0;
  u8 flushPending = 1;
  // Bytes the picture decode reads from: the FIFO, or in whole-picture mode
  // the caller's chunk for the length of one call.
  const u8* source = nullptr;
  // The last picture decode wrote a picture into the frame stores (a
  // picture whose headers end without a slice writes nothing).
  u8 pictureDecoded = 0;
  // The last AppendChunkAndDecode took the caller's chunk.
  u8 chunkTaken = 0;
  // The store whose picture the last chunk-mode decode wrote to the host's
  // raster; null when it wrote none (the first picture, a first field).
  u8* shownStore = nullptr;
  // This call showed the anchor a lone first field's frame had due: the
  // call shows nothing more.
  u8 dueShown = 0;

  // Frame stores: four allocations of storeBytes + 32 bytes; each store
  // starts 16 bytes into its block (16-aligned) and keeps its display flags
  // in the three bytes in front of it.
  u8* storeRaw[4] = {nullptr, nullptr, nullptr, nullptr};
  u8* forwardStore = nullptr;
  u8* backwardStore = nullptr;
  u8* bStore = nullptr;
  u8* repeatStore = nullptr;
  u8* targetStore = nullptr;
  u32 storeBytes = 0;

  void FreeStores();
  void FreeFifo();
  // A FIFO of `capacity` bytes (its window at the block's start), the bytes
  // before fifoEnd kept; false when the memory cannot be had (nothing is
  // then changed).
  bool AllocateFifo(i64 capacity);
  // Bytes of the block behind a window of `capacity` bytes.
  static i64 BlockBytes(i64 capacity);
  i64 BlockBytes() const { return fifoBlock == nullptr ? 0 : BlockBytes(fifoCapacity); }
};

// Display flags kept in front of a stream frame store.
inline u8& StoreRepeatFlags(u8* store) { return store[-1]; }  // repeat_first_field * 2 + top_field_first
inline u8& StoreProgressiveSequence(u8* store) { return store[-2]; }
inline u8& StoreProgressiveFrame(u8* store) { return store[-3]; }
// 1 once a picture has been decoded into the store since the stream began:
// only such a store is a source for concealment.
inline u8& StoreHoldsPicture(u8* store) { return store[-4]; }
