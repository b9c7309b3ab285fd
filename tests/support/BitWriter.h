#pragma once
// Builds MPEG video bitstream fragments for parser tests: fields MSB first,
// start codes, VLC code words written from their '0'/'1' spelling.
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace testsupport {

class BitWriter {
 public:
  // Appends the low n bits of value (n <= 32), most significant first.
  BitWriter& Bits(u32 value, int n);
  BitWriter& Bit(bool b) { return Bits(b ? 1u : 0u, 1); }
  BitWriter& Marker() { return Bits(1, 1); }
  // Appends a code word spelled as '0'/'1' characters; other characters
  // (spaces, separators) are ignored.
  BitWriter& Code(std::string_view bits);
  // Signed value in n bits, two's complement.
  BitWriter& Signed(i32 value, int n) { return Bits(static_cast<u32>(value), n); }
  // Pads with zero bits to the next byte boundary.
  BitWriter& Align();
  // Aligns, then writes 00 00 01 code.
  BitWriter& StartCode(u8 code);
  BitWriter& Byte(u8 b) { return Bits(b, 8); }
  BitWriter& Append(const std::vector<u8>& bytes);

  std::size_t BitCount() const { return bytes_.size() * 8 - (bitsFree_ == 8 ? 0 : bitsFree_); }
  bool Aligned() const { return bitsFree_ == 8; }
  // The bytes so far; a partial last byte is padded with zeros.
  const std::vector<u8>& Bytes() const { return bytes_; }

 private:
  std::vector<u8> bytes_;
  int bitsFree_ = 8;  // free bits in the last byte; 8 means none started
};

}  // namespace testsupport
