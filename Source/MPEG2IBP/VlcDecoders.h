#pragma once
// VLC decoders of the slice, macroblock and motion-vector layers. The plain
// forms read a SliceBitReader, the SSE2 forms a SliceBitWindow; both use the
// same tables and give the same values for the same bits. On a mark (a bit
// pattern that begins no code) nothing is consumed: the caller ends the
// macroblock and does not read on.
#include <emmintrin.h>

#include <cstring>

#include "SliceBitReader.h"
#include "VlcTables.h"

// Result of the increment decoders that discard stuffing when the data ended
// inside the run of codes below prefix 24 (zero bits past the end would
// repeat that run without end). The row must end.
constexpr i32 kAddressIncrementEndOfData = -1;
// The macroblock_type result for a mark or a picture type without a table
// (MPEG2IBPCODEC_ERROR_INVALID_MBTYPE).
constexpr i32 kMacroblockTypeInvalidResult = -12;
// The coded_block_pattern result for the invalid code (nine zero bits).
constexpr i32 kCodedBlockPatternInvalid = -1;

namespace vlcdetail {

// Escapes add 33; stuffing and the undefined prefixes below 24 are
// discarded. Stops at the end of the data.
template <class Reader>
inline i32 AddressIncrementDiscardingStuffing(Reader& r) {
  i32 increment = 0;
  for (;;) {
    const u32 prefix = r.Show(kAddressIncrementWidth);
    if (prefix >= 24) break;
    if (r.PastEnd()) return kAddressIncrementEndOfData;
    if (prefix == kMacroblockEscape) increment += 33;
    r.Flush(kAddressIncrementWidth);
  }
  const VlcEntry& e = MacroblockAddressIncrementTable[r.Show(kAddressIncrementWidth)];
  r.Flush(e.length);
  return increment + e.value;
}

template <class Reader>
inline i32 MacroblockType(Reader& r, const void* table, u32 pictureCodingType, u32& type) {
  const i32 width = MacroblockTypeWidth(pictureCodingType);
  if (width == 0 || table == nullptr) {
    type = 0;
    return kMacroblockTypeInvalidResult;
  }
  const VlcEntry& e = static_cast<const VlcEntry*>(table)[r.Show(width)];
  if (e.value < 0) {
    type = 0;
    return kMacroblockTypeInvalidResult;
  }
  r.Flush(e.length);
  type = static_cast<u32>(e.value);
  return 0;
}

template <class Reader>
inline i32 CodedBlockPattern(Reader& r) {
  const u32 s9 = r.Show(9);
  const VlcEntry* e;
  if (s9 >= 128) {
    e = &CodedBlockPatternTableA[s9 >> 4];
  } else if (s9 >= 8) {
    e = &CodedBlockPatternTableB[s9 >> 1];
  } else if (s9 == 0) {
    return kCodedBlockPatternInvalid;
  } else {
    e = &CodedBlockPatternTableC[s9];
  }
  r.Flush(e->length);
  return e->value;
}

template <class Reader>
inline i32 MotionCode(Reader& r) {
  const VlcEntry& e = MotionCodeTable[r.Show(11)];
  if (e.value == kMotionCodeInvalid) return kMotionCodeInvalid;
  r.Flush(e.length);
  return e.value;
}

template <class Reader>
inline i32 DMVector(Reader& r) {
  if (r.Get(1) == 0) return 0;
  return r.Get(1) == 0 ? 1 : -1;
}

}  // namespace vlcdetail

// macroblock_address_increment, escapes included (33 each); stuffing and
// undefined codes below prefix 24 are skipped. kAddressIncrementEndOfData
// when the buffer ends inside such a run.
inline i32 DecodeMacroblockAddressIncrement(SliceBitReader& r) {
  return vlcdetail::AddressIncrementDiscardingStuffing(r);
}
// The same over the window (whole-picture path).
inline i32 DecodeMacroblockAddressIncrement(SliceBitWindow& w) {
  return vlcdetail::AddressIncrementDiscardingStuffing(w);
}

// The row path's SSE2 lookup: only escapes are consumed and counted; any
// other prefix below 24 goes to the table, so stuffing and undefined codes
// give kAddressIncrementUndefined (11 bits consumed) and prefixes 0..7 the
// mark -1 (nothing consumed, escapes before it not counted).
inline i32 DecodeMacroblockAddressIncrementSSE2(SliceBitWindow& w) {
  i32 increment = 0;
  while (w.Show(kAddressIncrementWidth) == kMacroblockEscape) {
    increment += 33;
    w.Flush(kAddressIncrementWidth);
  }
  const VlcEntry& e = MacroblockAddressIncrementTable[w.Show(kAddressIncrementWidth)];
  if (e.value < 0) return e.value;
  w.Flush(e.length);
  return increment + e.value;
}

// macroblock_type from the picture's table (macroblockTypeTable, which must
// be the table of pictureCodingType). 0 with type set to the flags, or
// kMacroblockTypeInvalidResult with type 0.
inline i32 DecodeMacroblockType(SliceBitReader& r, const void* table, u32 pictureCodingType, u32& type) {
  return vlcdetail::MacroblockType(r, table, pictureCodingType, type);
}
inline i32 DecodeMacroblockTypeSSE2(SliceBitWindow& w, const void* table, u32 pictureCodingType, u32& type) {
  return vlcdetail::MacroblockType(w, table, pictureCodingType, type);
}

// coded_block_pattern_420: 0..63, or kCodedBlockPatternInvalid (nothing
// consumed) for nine zero bits.
inline i32 DecodeCodedBlockPattern(SliceBitReader& r) { return vlcdetail::CodedBlockPattern(r); }
inline i32 DecodeCodedBlockPatternSSE2(SliceBitWindow& w) { return vlcdetail::CodedBlockPattern(w); }

// motion_code: -16..16, or kMotionCodeInvalid (nothing consumed).
inline i32 DecodeMotionCode(SliceBitReader& r) { return vlcdetail::MotionCode(r); }
inline i32 DecodeMotionCodeSSE2(SliceBitWindow& w) { return vlcdetail::MotionCode(w); }

// dmvector (Table B-11): -1, 0 or +1.
inline i32 DecodeDMVector(SliceBitReader& r) { return vlcdetail::DMVector(r); }
inline i32 DecodeDMVectorSSE2(SliceBitWindow& w) { return vlcdetail::DMVector(w); }

// Zeros byteCount bytes from buffer, 16 at a time (buffer need not be
// aligned); a count that is not a multiple of 16 ends with a partial store,
// never past the count.
inline void ClearBlockBufferSSE2(void* buffer, u32 byteCount) {
  u8* p = static_cast<u8*>(buffer);
  const __m128i zero = _mm_setzero_si128();
  u32 done = 0;
  for (; done + 16 <= byteCount; done += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done), zero);
  if (done < byteCount) std::memset(p + done, 0, byteCount - done);
}

// The fixed-length fields after a DCT coefficient escape code (which the
// caller has consumed), for either reader.
//
// MPEG-2: 6 bits of run, 12 bits of signed level. False for the forbidden
// levels 0 and -2048 (the block fails), with run and level still set.
template <class Reader>
inline bool DecodeEscapeMPEG2(Reader& r, i32& run, i32& level) {
  run = static_cast<i32>(r.Get(6));
  const i32 l = static_cast<i32>(r.Get(12));
  level = l < 2048 ? l : l - 4096;
  return (l & 2047) != 0;
}

// MPEG-1: 6 bits of run, then 8 bits L: 0 means 8 more bits give the level
// (128..255), 128 means 8 more bits m give m - 256, 129..255 are L - 256 and
// 1..127 are L. Forbidden forms decode as this arithmetic gives.
template <class Reader>
inline void DecodeEscapeMPEG1(Reader& r, i32& run, i32& level) {
  run = static_cast<i32>(r.Get(6));
  const i32 l = static_cast<i32>(r.Get(8));
  if (l == 0)
    level = static_cast<i32>(r.Get(8));
  else if (l == 128)
    level = static_cast<i32>(r.Get(8)) - 256;
  else
    level = l < 128 ? l : l - 256;
}
