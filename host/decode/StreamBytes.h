#pragma once
// The start codes of an MPEG-1/MPEG-2 video stream and the bits after them,
// and where a stream's bytes come from: shared by the header reading and the
// cutting into picture units.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/Types.h"

inline constexpr u32 kPictureStartCode = 0x00;
inline constexpr u32 kSliceFirstCode = 0x01, kSliceLastCode = 0xAF;
inline constexpr u32 kUserDataCode = 0xB2;
inline constexpr u32 kSequenceHeaderCode = 0xB3;
inline constexpr u32 kExtensionCode = 0xB5;
inline constexpr u32 kSequenceEndCode = 0xB7;
inline constexpr u32 kGroupCode = 0xB8;
inline constexpr u32 kFirstSystemCode = 0xB9;  // from here on the system layer's

// A start code prefix 00 00 01 at offset at, with the code byte after it.
struct StartCode {
  std::size_t at;
  u32 code;
};

// Every start code of the stream in order; a prefix without its code byte at
// the end is left out.
std::vector<StartCode> StartCodes(const std::vector<u8>& data);

// The next start code at or after `from`; false when no complete one is left.
bool NextStartCode(std::span<const u8> d, std::size_t from, StartCode* found);

// `count` bits of `d` from bit `bitPos` of byte `byteStart`, most significant
// first; zero past the end.
u32 StreamBits(std::span<const u8> d, std::size_t byteStart, u32 bitPos, u32 count);

// Where stream mode's chunks come from.
// A sequence header that is damage, not a new sequence: left out of what
// the codec is given, the sequence before it going on.
struct DamagedHeader {
  std::size_t at = 0;  // in the run
  std::string why;
};

class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Up to `max` bytes of the current run, taken out of the source; empty at
  // the run's end. The bytes stay valid until the next call.
  virtual std::span<const u8> Next(std::size_t max) = 0;
  // The damaged sequence headers among the bytes given so far.
  virtual const std::vector<DamagedHeader>& Damaged() const { return none_; }

 private:
  std::vector<DamagedHeader> none_;
};
