// Stream decode, picture side: one gathered picture decoded into the core's
// own frame stores, the picture due for display written to the host's
// raster, repeated fields counted, and the last anchor flushed at the end.
// Anchors (I, P) are shown one anchor late; a B picture right after its
// decode.
#include <algorithm>
#include <cstring>

#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/Phases.h"
#include "Source/MPEG2IBP/QuantiserWeights.h"
#include "Source/MPEG2IBP/StreamDecoder.h"

using mpeg2ibp::AllocateBytes;
using mpeg2ibp::FreeBytes;

namespace {

// Lifts the last picture's type past every real one once the flush has
// shown it, so that a later flush call shows nothing more.
constexpr u32 kRaisedByFlush = 3;

constexpr u16 kMaskBothForward = 192;
constexpr u16 kMaskBothCurrent = 3;
constexpr u16 kMaskBothBackward = 0;

u8* StoreAddress(u8* raw) {
  return reinterpret_cast<u8*>(((reinterpret_cast<std::uintptr_t>(raw) + 15) & ~std::uintptr_t{15}) + 16);
}

bool RepeatsFields(u8* store) { return (StoreRepeatFlags(store) & 2) != 0; }

// Adds the fields a shown picture repeats: a progressive sequence repeats
// the frame once or twice (2 or 4 fields), an interlaced one its first field.
void CountRepeats(StreamInput_t& s, u8* shown) {
  if (!RepeatsFields(shown)) return;
  u32 add = 0;
  if (StoreProgressiveSequence(shown) == 1)
    add = (StoreRepeatFlags(shown) & 1) != 0 ? 4 : 2;
  else if (StoreProgressiveFrame(shown) == 1)
    add = 1;
  const u32 total = s.repeatFieldCount + add;
  s.repeatFieldCount = static_cast<u8>(total > 255 ? 255 : total);
}

// No fields are to be repeated and the picture repeats none, or the repeat
// store is the picture already.
bool HoldingChangesNothing(const StreamInput_t& s, u8* shown) {
  return (s.repeatFieldCount == 0 && !RepeatsFields(shown)) || shown == s.repeatStore;
}

// Before a picture is output while fields are to be repeated, or when it
// repeats fields itself: the repeat store becomes that picture (a B
// picture's store is swapped in, the next B picture decodes into the other;
// an anchor is copied), so the held store the output phases show is the
// picture being output, and stays it for the repeats.
void HoldShownPicture(StreamInput_t& s, u8* shown, bool bPicture) {
  if (HoldingChangesNothing(s, shown)) return;
  if (bPicture && RepeatsFields(shown)) {
    s.bStore = s.repeatStore;
    s.repeatStore = shown;
    return;
  }
  // The display flags in front of the store go with the picture.
  std::memcpy(s.repeatStore - 3, shown - 3, static_cast<std::size_t>(s.storeBytes) + 3);
}

void SwapStores(StreamInput_t& s) {
  u8* t = s.forwardStore;
  s.forwardStore = s.backwardStore;
  s.backwardStore = t;
  s.targetStore = s.backwardStore;
}

}  // namespace

// Allocates the four stores of `bytes` each, `span` bytes readable (and
// zeroed past `bytes`); false (and none) when the memory cannot be had.
static bool AllocateStores(StreamInput_t& s, u32 bytes, u64 span) {
  s.FreeStores();
  for (u8*& raw : s.storeRaw) {
    raw = AllocateBytes(static_cast<std::size_t>(span) + 32);
    if (raw == nullptr) {
      s.FreeStores();
      return false;
    }
    std::memset(raw, 0, static_cast<std::size_t>(span) + 32);
  }
  s.forwardStore = StoreAddress(s.storeRaw[0]);
  s.backwardStore = StoreAddress(s.storeRaw[1]);
  s.bStore = StoreAddress(s.storeRaw[2]);
  s.repeatStore = StoreAddress(s.storeRaw[3]);
  s.targetStore = s.backwardStore;
  s.storeBytes = bytes;
  return true;
}

// Resample or format phases that write one picture into the raster.
static i32 WriteOutput(MPEG2IBPCodec& core, u8* applicationBuffer, u16 mask) {
  if (applicationBuffer == nullptr) return 0;
  const bool resampled = core.ResamplesOutput();
  if (resampled) {
    const i32 r = core.DoResample(applicationBuffer, mask);
    if (r != 0) return r;
    if (core.outputFormat->Resolution != 1) return 0;
  }
  u8* out = applicationBuffer;
  if (core.ClearsTwoBitArea()) {
    const i32 r = core.ClearTwoBitArea(&out);
    if (r != 0) return r;
  }
  return core.DoOutputFormat(out, mask, core.twoBitAreaHalf);
}

i32 MPEG2IBPCodec::DecodeBufferedPicture(i32 size, u8* applicationBuffer) {
  StreamInput_t& s = stream;
  s.pictureDecoded = 0;
  s.shownStore = nullptr;
  // Every way out leaves the next picture's scan to start at row 1 of an
  // empty table.
  struct RowReset {
    MPEG2IBPCodec& core;
    ~RowReset() { core.ClearSliceRows(); }
  } rowReset{*this};
  u8* target = nullptr;
  auto flags = [&] {
    if (target != nullptr) {
      StoreProgressiveSequence(target) = static_cast<u8>(header.progressive_sequence);
      StoreProgressiveFrame(target) = static_cast<u8>(header.progressive_frame);
    }
  };

  if (size < 1) return MPEG2IBPCODEC_ERROR_NULL_BUFFER;
  if (size < 8) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  if (s.source == nullptr) return MPEG2IBPCODEC_ERROR_NULL_BUFFER;
  const u8* data = s.source + s.pictureStart;
  reader.Start(data, static_cast<u32>(size));
  reader.dataStart = data;
  pictureDataSize = static_cast<u32>(size);
  if (singleThreadDecoders != nullptr)
    for (i32 i = 0; i < threadsInUse; ++i)
      if (singleThreadDecoders[i] != nullptr) singleThreadDecoders[i]->twoFieldFlag = twoFieldFlag;
  params.streamMode = 1;

  target = s.targetStore;
  // A picture the stores cannot take (a new sequence of another size) is
  // refused with its headers: the held pictures are still shown, and the
  // flush shows the last, with the sizes they were decoded at.
  struct Headers {
    HeaderRecord_t header;
    SequenceValues_t sequence;
    PictureParameters_t params;
    u8 mpegVersion;
    u32 lumaPlaneSize, storeMbColumns, storeMbRows;
  };
  const bool holding = streaming.streamStarted == 1 && s.forwardStore != nullptr;
  Headers held{};
  if (holding) held = {header, sequence, params, mpegVersion, lumaPlaneSize, storeMbColumns, storeMbRows};
  auto refuse = [&] {
    if (holding) {
      header = held.header;
      sequence = held.sequence;
      params = held.params;
      mpegVersion = held.mpegVersion;
      lumaPlaneSize = held.lumaPlaneSize;
      storeMbColumns = held.storeMbColumns;
      storeMbRows = held.storeMbRows;
    }
    return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  };
  i32 r = ParsePictureHeaders();
  if (r == MPEG2IBPCODEC_ERROR_IN_SEQUENCE) {
    flags();
    return r;
  }
  if (r != 0 && r != MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET && reader.bytesLeft < 1) {
    // No picture and no slice follow the headers: nothing to decode. (A
    // picture whose slices were all lost is decoded, concealed whole.)
    flags();
    return 0;
  }
  if (r == MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET) r = 0;
  // Slices the decoder cannot take (4:4:4, no picture header, a zero
  // f_code): the picture is refused, not passed over as if it were none.
  if (r != 0) return refuse();
  if (nativeMode == 0 && params.horizontal_size != 1440) return MPEG2IBPCODEC_ERROR_SUPPORTS_NON_NATIVE_1440_ONLY;
  if (firstPictureDone == 0 && params.picture_coding_type != kPictureI)
    return MPEG2IBPCODEC_ERROR_NO_FIRST_I_FRAME_IN_STREAM;
  // The stream's pictures must fit the host's raster and, once the stores
  // exist, the stores too.
  if (!PictureFitsStores()) return refuse();
  SealSliceOffsets(static_cast<u32>(size));

  bool first = false;
  if (firstPictureDone == 0) {
    firstPictureDone = 1;
    previousPictureType = kPictureI;
    first = true;
  }

  const u32 storeSize = static_cast<u32>(ComputeFrameStoreSize());
  if (streaming.streamStarted == 0) {
    if (s.forwardStore == nullptr || s.backwardStore == nullptr || s.bStore == nullptr || s.repeatStore == nullptr ||
        s.storeBytes != storeSize) {
      // The format phase reads as many rows as the host's format has, with
      // its chroma layout, from the stream's chroma plane on: a store
      // sized by the stream alone may be shorter than that.
      const u64 rowLuma =
          static_cast<u64>(compression->StoredWidth) * 16 *
          (((compression->StoredHeight * (compression->NumFields == 0 ? 1 : compression->NumFields)) + 31) / 16 & ~1u);
      const u64 span = std::max<u64>(storeSize, lumaPlaneSize + rowLuma);
      if (!AllocateStores(s, storeSize, span)) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
    }
    FillFillerRows(s.forwardStore);
    FillFillerRows(s.backwardStore);
  } else if (s.forwardStore == nullptr || s.storeBytes != storeSize) {
    // A picture of another size than the stream's stores.
    return refuse();
  }
  // A new stream: what the stores hold is no picture of it.
  if (first)
    for (u8* store : {s.forwardStore, s.backwardStore, s.bStore, s.repeatStore}) StoreHoldsPicture(store) = 0;

  const u32 type = params.picture_coding_type;
  // A picture that cannot be the second field of the waiting first field
  // (a field was lost): that frame is refused, its anchor swap undone so it
  // never becomes a reference, and this picture starts a frame of its own.
  const bool pairRefused = params.secondFieldPending == 1 &&
                           (params.picture_structure == kFramePicture || !FieldTypesPair(firstFieldType, type));
  // A lone anchor field keeps the place it took: its frame ends with the
  // missing field concealed from it, stays the reference it became and is
  // shown when the next anchor is, so the pictures around it keep their
  // order; the call answers the damage. A lone B field's frame is refused.
  // The anchor it would have shown at its second field is shown in this
  // call instead, when this picture shows nothing itself (a first field).
  bool loneB = false;
  u8* dueAnchor = nullptr;
  if (pairRefused) {
    if (firstFieldType == kPictureI || firstFieldType == kPictureP) {
      const u32 n = ConcealMissingField(s.backwardStore, firstFieldStructure);
      if (n != 0 && pendingFatalCode == 0) pendingFatalCode = MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
      if (streaming.streamStarted == 1 && params.picture_structure != kFramePicture) dueAnchor = s.forwardStore;
    } else {
      loneB = true;
    }
    params.secondFieldPending = 0;
    // A refused first frame still started the stream: the pictures after
    // it are shown as those after a first picture are.
    streaming.streamStarted = 1;
  }
  if (params.secondFieldPending == 0) {
    firstFieldType = type;
    firstFieldStructure = params.picture_structure;
  }
  const i32 done = loneB ? MPEG2IBPCODEC_ERROR_IN_BITSTREAM : 0;
  params.bFollowsI = (type == kPictureB && (previousPictureType == kPictureI || params.bFollowsI == 1)) ? 1 : 0;
  previousPictureType = static_cast<i32>(type);

  // An anchor refused before its decode is no reference: the stores go
  // back, so that the anchor before it is still the one shown next, and the
  // flush shows it. (One decoded with damage is kept.)
  struct SwapBack {
    StreamInput_t& s;
    bool armed = false, done = false;
    ~SwapBack() {
      if (armed && !done) SwapStores(s);
    }
  } swapBack{s};
  if (params.secondFieldPending == 0) {
    if (type == kPictureI || type == kPictureP) {
      SwapStores(s);
      swapBack.armed = true;
    } else if (type == kPictureB)
      s.targetStore = s.bStore;
    StoreRepeatFlags(s.targetStore) = static_cast<u8>(header.repeat_first_field * 2 + (params.top_field_first & 1));
  }
  target = s.targetStore;
  // A B picture is shown, and its repeats counted, before this decode ends:
  // its store's flags must be this picture's by then.
  flags();
  auto setDescriptors = [&] {
    SetFrameDescriptor(s.forwardStore, &params.forwardReference);
    SetFrameDescriptor(s.backwardStore, &params.backwardReference);
    SetFrameDescriptor(s.targetStore, &params.currentFrame);
    forwardHoldsPicture = StoreHoldsPicture(s.forwardStore);
    backwardHoldsPicture = StoreHoldsPicture(s.backwardStore);
  };
  setDescriptors();
  // A forward store that holds no picture of this stream is no reference:
  // the decode refuses predictions from it (and conceals them), as frame
  // mode refuses those from a store the host does not give. A P field after
  // an I field then predicts from that I field alone, as in frame mode.
  const bool forwardMissing = forwardHoldsPicture == 0;
  params.pFieldAfterIField =
      forwardMissing && params.secondFieldPending == 1 && firstFieldType == kPictureI && type == kPictureP ? 1 : 0;
  auto decodeDescriptors = [&] {
    if (forwardMissing) params.forwardReference = FrameDescriptor_t{nullptr, nullptr};
  };

  if (params.bFollowsI == 1 && header.broken_link == 1) {
    // A B picture whose forward anchor is gone: flat grey.
    std::memset(s.targetStore, 128, storeSize);
    // The host is told a grey picture was written: write it.
    r = InitializeThreadResStruct();
    if (r != 0) return r;
    DistributePictureParameters();
    r = WriteOutput(*this, applicationBuffer, kMaskBothCurrent);
    if (r != 0) return r;
    s.pictureDecoded = 1;
    StoreHoldsPicture(s.targetStore) = 1;
  } else if (IsBFieldToSkip(type, outputFormat->BufferFieldOrder, params.picture_structure,
                            header.repeat_first_field)) {
    // A skipped second field completes the pair its first field wrote.
    s.pictureDecoded = params.secondFieldPending;
    params.secondFieldPending ^= 1;
    flags();
    return done;
  } else if (mpegVersion == 1) {
    r = InitializeMPEG1PictureDecoder();
    if (r < 0) return r;
    FillQuantiserWeightTables(params, mpegVersion);
    if (singleThreadDecoders == nullptr || singleThreadDecoders[0] == nullptr)
      return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    engine_link::SetupIDCTs(singleThreadDecoders[0], outputFormat);
    // A picture damaged in its data is kept and shown, as an MPEG-2 one is,
    // and the failure answered at the end of the call.
    decodeDescriptors();
    r = DecodePictureSingleThread();
    setDescriptors();
    if (r != 0 && pendingFatalCode == 0) pendingFatalCode = r;
    s.pictureDecoded = 1;
    StoreHoldsPicture(s.targetStore) = 1;
    // The decode writes no output; chunk mode shows the picture due now as
    // whole-picture mode does after the call.
    if (streaming.wholePictureMode == 0 && streaming.streamStarted == 1) {
      r = OutputFrame(applicationBuffer);
      if (r != 0) return r;
    }
  } else if (mpegVersion == 2) {
    r = InitializeMPEG2PictureDecoder();
    if (r != 0) return r;
    FillQuantiserWeightTables(params, mpegVersion);
    SetupPictureDecoders();
    decodeDescriptors();
    r = InitializeThreadResStruct();
    if (r != 0) return r;
    DistributePictureParameters();
    // I and P pictures write the previous anchor; the first picture and B
    // pictures write themselves (a B picture straight from its own store).
    const u16 mask = type == kPictureB ? kMaskBothCurrent : first ? kMaskBothBackward : kMaskBothForward;
    setDescriptors();
    // Chunk mode shows the picture it writes now and counts the fields it
    // repeats once the picture is whole; the streaming input then has the
    // host show it again.
    u8* shown = streaming.wholePictureMode == 1 || first ? nullptr : type == kPictureB ? s.targetStore : s.forwardStore;
    if (shown != nullptr && type != kPictureB && HoldingChangesNothing(s, shown) && applicationBuffer != nullptr &&
        !ResamplesOutput() && !ClearsTwoBitArea() && !forwardMissing) {
      // The anchor shown is the previous one, whole, and the decode only
      // reads it: both are done in one run, with nothing between them.
      i32 decoded = 0;
      r = DecodeWithOutputFormat(mask, applicationBuffer, &decoded);
      if (decoded != 0 && pendingFatalCode == 0) pendingFatalCode = decoded;
    } else {
      r = DoDecode(mask);
      if (r != 0 && pendingFatalCode == 0) pendingFatalCode = r;
      if (shown != nullptr) HoldShownPicture(s, shown, type == kPictureB);
      if (shown != nullptr || forwardMissing) {
        r = InitializeThreadResStruct();
        if (r != 0) return r;
        DistributePictureParameters();
      }
      r = WriteOutput(*this, applicationBuffer, mask);
    }
    if (r != 0) return r;
    s.pictureDecoded = 1;
    StoreHoldsPicture(s.targetStore) = 1;
    const bool whole = params.picture_structure == kFramePicture || params.secondFieldPending == 1;
    if (shown != nullptr && whole) {
      CountRepeats(s, shown);
      s.shownStore = shown;
    }
  } else {
    return MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT;
  }
  if (params.picture_structure != kFramePicture) params.secondFieldPending ^= 1;
  flags();
  swapBack.done = true;
  if (dueAnchor != nullptr && params.secondFieldPending == 1) {
    r = ShowStore(dueAnchor, kMaskBothForward, false, applicationBuffer);
    if (r != 0) return r;
    s.shownStore = dueAnchor;
    s.dueShown = 1;
  }
  return done;
}

i32 MPEG2IBPCodec::OutputFrame(u8* applicationBuffer) {
  StreamInput_t& s = stream;
  const u32 type = params.picture_coding_type;
  u8* shown = nullptr;
  u16 mask = 0;
  if (type == kPictureI || type == kPictureP) {
    shown = s.forwardStore;
    mask = kMaskBothForward;
  } else if (type == kPictureB) {
    shown = s.targetStore;
    mask = kMaskBothCurrent;
  }
  return ShowStore(shown, mask, type == kPictureB, applicationBuffer);
}

i32 MPEG2IBPCodec::ShowStore(u8* shown, u16 mask, bool bPicture, u8* applicationBuffer) {
  StreamInput_t& s = stream;
  // No picture to show (D pictures, or a type raised by the flush).
  if (shown == nullptr || s.repeatStore == nullptr) return 0;
  // The last headers must still describe the stores (a refused picture
  // may have left other sizes behind).
  if (!PictureFitsStores() || static_cast<u32>(ComputeFrameStoreSize()) != s.storeBytes)
    return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  // The repeat store takes the picture before it is shown, not after: a
  // count left by an earlier picture must not show that earlier picture in
  // place of this one.
  HoldShownPicture(s, shown, bPicture);
  u8* current = s.repeatFieldCount != 0 ? s.repeatStore : shown;

  SetFrameDescriptor(s.backwardStore, &params.backwardReference);
  SetFrameDescriptor(current, &params.currentFrame);
  SetFrameDescriptor(shown, &params.forwardReference);
  i32 r = InitializeThreadResStruct();
  if (r != 0) return r;
  DistributePictureParameters();
  r = WriteOutput(*this, applicationBuffer, mask);
  if (r != 0) return r;
  CountRepeats(s, shown);
  return 0;
}

i32 MPEG2IBPCodec::DecodeLastFrame(u8* applicationBuffer, u32* bufferStatus, u32* displayStatus) {
  StreamInput_t& s = stream;
  auto topFieldFirst = [&](u8* store) { return store != nullptr && (StoreRepeatFlags(store) & 1) != 0; };
  auto decodeRest = [&]() -> i32 {
    const i32 rest = s.fifoEnd - s.pictureStart;
    if (rest <= 0) return 0;
    s.source = s.fifo;
    const i32 r = DecodeBufferedPicture(rest, applicationBuffer);
    s.pictureStart = s.fifoEnd;
    s.scanPosition = s.fifoEnd;
    if (r != 0) return ReportError(r, __FILE__, __LINE__);
    return 0;
  };

  if (s.scanResult == -4) {
    // The stream ended inside a picture.
    if (s.fifoEnd - s.pictureStart > 0) {
      const i32 r = decodeRest();
      if (r != 0) return r;
      if (streaming.streamStarted == 1) {
        *displayStatus = s.pictureDecoded ? 8 : 64;
        *bufferStatus = 1;
      } else if (s.forwardStore != nullptr) {
        // The stream held a single picture.
        SwapStores(s);
        s.flushPending = 0;
        s.scanResult = 0;
        const i32 o = OutputFrame(applicationBuffer);
        if (o != 0) return o;
        if (params.secondFieldPending == 1) {
          *displayStatus = topFieldFirst(s.forwardStore) ? 16 : 32;
          streaming.streamStarted = 1;
          params.picture_coding_type += kRaisedByFlush;
        } else {
          *displayStatus = 8;
        }
        *bufferStatus = 1;
        s.flushPending = 0;
      }
      s.scanResult = 0;
      return 0;
    }
    s.scanResult = 0;
  }
  if (params.picture_coding_type <= kPictureB && streaming.streamStarted == 1) {
    if (s.scanResult != 0 && params.secondFieldPending == 1) {
      const i32 r = decodeRest();
      if (r != 0) return r;
      *displayStatus = 8;
      s.scanResult = 0;
      if (s.repeatFieldCount != 0) {
        *bufferStatus = 1;
        params.picture_coding_type += kRaisedByFlush;
      } else {
        *bufferStatus = 2;
      }
      streaming.streamStarted = 0;
      return 0;
    }
    if (s.forwardStore == nullptr) return 0;
    SwapStores(s);
    if (params.picture_coding_type == kPictureB) params.picture_coding_type = kPictureP;
    // A failed output ends the stream all the same: the flush runs once.
    const u8 pending = params.secondFieldPending;
    params.secondFieldPending = 0;
    s.flushPending = 0;
    streaming.streamStarted = 0;
    const i32 o = OutputFrame(applicationBuffer);
    if (o != 0) return o;
    *displayStatus = pending == 1 ? (topFieldFirst(s.forwardStore) ? 16 : 32) : 8;
    if (s.repeatFieldCount != 0) {
      *bufferStatus = 1;
      params.picture_coding_type += kRaisedByFlush;
    } else {
      *bufferStatus = 2;
    }
    streaming.streamStarted = 0;
    return 0;
  }
  if (params.secondFieldPending == 1 && streaming.streamStarted == 0) {
    const i32 r = decodeRest();
    if (r != 0) return r;
    if (s.forwardStore == nullptr) return 0;
    SwapStores(s);
    s.flushPending = 0;
    params.secondFieldPending = 0;
    const i32 o = OutputFrame(applicationBuffer);
    if (o != 0) return o;
    params.picture_coding_type += kRaisedByFlush;
    streaming.streamStarted = 1;
    *displayStatus = topFieldFirst(s.forwardStore) ? 16 : 32;
    *bufferStatus = 1;
    s.flushPending = 0;
  }
  return 0;
}
