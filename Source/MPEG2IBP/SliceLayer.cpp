// Slice layer of the row path (ISO/IEC 13818-2, 6.2.4): the slices of one
// macroblock row, each from its start code to the 23 zero bits that end it.
#include <cstdint>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/MacroblockLayer.h"
#include "Source/MPEG2IBP/VlcDecoders.h"

namespace {

// Bit position of the reader from the row start (both readers keep the same
// invariant: the next bit is 8 x (next load - 8 - row start) + bitsUsed).
inline i64 BitPosition(const SliceBitReader& r, const u8* rowStart) {
  return (reinterpret_cast<const u8*>(r.nextWord) - 8 - rowStart) * 8 + r.bitsUsed;
}
inline i64 BitPosition(const SliceBitWindow& w, const u8* rowStart) {
  return (w.nextByte - 8 - rowStart) * 8 + w.bitsUsed;
}

struct PlainRow {
  using Reader = SliceBitReader;
  static Reader& Get(MPEG2IBPSliceDecoder* sd) { return sd->sliceReader; }
  static i32 Increment(MPEG2IBPSliceDecoder* sd) {
    const i32 v = DecodeMacroblockAddressIncrement(sd->sliceReader);
    return v == kAddressIncrementEndOfData ? MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR : v;
  }
  static i32 Macroblock(MPEG2IBPSliceDecoder* sd, i32 n) {
    return DecodeRowMacroblock(sd, n, sd->motionVectorPredictors, sd->dcPredictors);
  }
};

struct SSE2Row {
  using Reader = SliceBitWindow;
  static Reader& Get(MPEG2IBPSliceDecoder* sd) { return sd->sliceWindow; }
  // Stuffing and undefined prefixes are passed over as on the plain road:
  // taken as an increment they would skip macroblocks of a damaged row.
  static i32 Increment(MPEG2IBPSliceDecoder* sd) {
    const i32 v = DecodeMacroblockAddressIncrement(sd->sliceWindow);
    return v == kAddressIncrementEndOfData ? MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR : v;
  }
  static i32 Macroblock(MPEG2IBPSliceDecoder* sd, i32 n) {
    return DecodeRowMacroblockSSE2(sd, n, sd->motionVectorPredictors, sd->dcPredictors);
  }
};

// Moves byte by byte (the reader is byte-aligned) to the next start-code
// prefix that begins inside the row. False when the row has none: zero
// bytes after a slice are stuffing, not a start code.
template <class Reader>
bool FindStartCode(Reader& r, const u8* rowStart, i32 rowSize) {
  const i64 rowBits = static_cast<i64>(rowSize > 0 ? rowSize : 0) * 8;
  for (;;) {
    if (BitPosition(r, rowStart) + 32 > rowBits) return false;
    if (r.Show(24) == 0x000001) return true;
    r.Flush(8);
  }
}

// After data that failed: no code of the tables holds more than 11 zero
// bits, so a failing read has taken at most a byte and a half of the next
// start code's zeros; the search for it starts two bytes back.
template <class Reader>
void Rewind(Reader& r, const u8* rowStart, i32 rowSize, const u8* dataEnd) {
  i64 at = (BitPosition(r, rowStart) >> 3) - 2;
  if (at < 0) at = 0;
  if (at > rowSize) at = rowSize;
  r.Start(rowStart + at, rowSize - static_cast<i32>(at), dataEnd);
}

template <class Road>
i32 DecodeRow(MPEG2IBPSliceDecoder* sd) {
  typename Road::Reader& r = Road::Get(sd);
  const PictureParameters_t& p = sd->pictureParameters;
  const u8* const start = sd->rowStart;
  if (start == nullptr || sd->rowSize <= 0) return 0;
  const u32 ownPosition = sd->nextRowPosition - 1;
  if (p.mbColumns == 0 || sd->nextRowPosition < 2 || ownPosition > p.mbRows)
    return MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
  // Only 4:2:0 and 4:2:2 have a frame-store layout.
  if (p.chroma_format != 1 && p.chroma_format != 2) return MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT;
  // Both readers see the row's own bytes, never more: a damaged macroblock
  // that runs on reads the same zeros on either road and whatever follows
  // the row in the caller's buffer (which differs between the modes), and
  // nothing past the caller's data.
  const u8* dataEnd = sd->rowDataEnd != nullptr ? sd->rowDataEnd : start + sd->rowSize;
  if (slicebits::Available(start, dataEnd) > static_cast<std::uintptr_t>(sd->rowSize)) dataEnd = start + sd->rowSize;
  r.Start(start, sd->rowSize, dataEnd);

  const u32 end = (sd->nextRowPosition - 1) * p.mbColumns;
  sd->macroblockRowY = 16 * sd->nextRowPosition - 32;

  // A slice whose data fail ends there; the row goes on at its next slice,
  // and answers its first failure once it has ended.
  i32 failure = 0;
  auto fail = [&](i32 code) {
    if (failure == 0) failure = code;
  };
  for (;;) {
    // Slice start code. Zero bytes before it are stuffing. Any start code
    // but a slice's, and the next row's first slice, end the row; a slice of
    // another row (out of order) is passed over: its own row decodes it, and
    // decoded here it would land on this row's lines.
    if (!FindStartCode(r, start, sd->rowSize)) return failure;
    r.Flush(24);
    const u32 v = r.Get(8);
    if (v < 1 || v > 0xAF) return failure;
    sd->sliceVerticalPositionExtension = p.vertical_size > 2800 ? r.Get(3) : 0;
    const u32 position = v + 128 * sd->sliceVerticalPositionExtension;
    if (position == sd->nextRowPosition) return failure;
    if (position != ownPosition) {
      r.ByteAlign();
      continue;
    }
    sd->quantiserScaleCode = r.Get(5);
    sd->quantiserScale = QuantiserScale(sd->quantiserScaleCode, p.q_scale_type);
    if (r.Show(1) == 1) {
      r.Flush(1);  // intra_slice_flag
      r.Get(1);    // intra_slice
      r.Get(1);    // slice_picture_id_enable
      r.Get(6);    // slice_picture_id
      while (r.Show(1) == 1) {
        r.Flush(1);  // extra_bit_slice
        r.Flush(8);  // extra_information_slice
      }
    }
    r.Flush(1);  // extra_bit_slice 0 (or the intra_slice_flag 0)

    for (i32& d : sd->dcPredictors) d = 0;
    for (auto& a : sd->motionVectorPredictors)
      for (auto& b : a)
        for (i32& c : b) c = 0;

    i32 n = Road::Increment(sd);
    // The first increment of a slice counts from the row's first column.
    if (n >= 0 && static_cast<u32>(n - 1) >= p.mbColumns) n = MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR;
    if (n < 0) {
      fail(n);
      r.ByteAlign();
      continue;
    }
    sd->macroblockAddress = (v - 1 + 128 * sd->sliceVerticalPositionExtension) * p.mbColumns + static_cast<u32>(n) - 1;
    sd->macroblockX = 16 * (sd->macroblockAddress % p.mbColumns);
    const u32 sliceFirst = sd->macroblockAddress;
    n = 1;
    for (;;) {
      const u32 first = sd->macroblockAddress;
      const i32 result = Road::Macroblock(sd, n);
      MarkMacroblocks(sd, first, result);
      if (result < 0) {
        fail(result);
        Rewind(r, start, sd->rowSize, dataEnd);
        break;
      }
      sd->macroblockX += 16;
      sd->macroblockAddress += 1;
      if (sd->macroblockAddress >= end) {
        // Data left after the row's last macroblock: the slice went astray
        // somewhere, and none of it can be trusted.
        if (!OnlyZerosToStartCode(r)) {
          if (sd->macroblockMap != nullptr) sd->macroblockMap->Unmark(sliceFirst, end - 1);
          fail(MPEG2IBPCODEC_ERROR_IN_BITSTREAM);
        }
        return failure;
      }
      if (r.Show(23) == 0) break;
      n = Road::Increment(sd);
      if (n < 0) {
        fail(n);
        Rewind(r, start, sd->rowSize, dataEnd);
        break;
      }
    }
    r.ByteAlign();
  }
}

}  // namespace

i32 DecodeRowSlices(MPEG2IBPSliceDecoder* sd) { return DecodeRow<PlainRow>(sd); }

i32 DecodeRowSlicesSSE2(MPEG2IBPSliceDecoder* sd) { return DecodeRow<SSE2Row>(sd); }
