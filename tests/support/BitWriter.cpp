/*
 * Packs bit fields into a growing byte vector; writers go through Bits or append whole bytes after
 * Align, so bitsFree_ says where the next bit lands.
 */
#include "BitWriter.h"

namespace testsupport {

BitWriter& BitWriter::Bits(u32 value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (bitsFree_ == 8) bytes_.push_back(0);
    --bitsFree_;
    // Bits fill from the top: Bits(5, 3) on an empty writer sets 0x80, then 0x20, giving 0xA0.
    if ((value >> i) & 1u) bytes_.back() |= static_cast<u8>(1u << bitsFree_);
    if (bitsFree_ == 0) bitsFree_ = 8;
  }
  return *this;
}

BitWriter& BitWriter::Code(std::string_view bits) {
  for (char c : bits) {
    if (c == '0')
      Bits(0, 1);
    else if (c == '1')
      Bits(1, 1);
  }
  return *this;
}

BitWriter& BitWriter::Align() {
  bitsFree_ = 8;
  return *this;
}

BitWriter& BitWriter::StartCode(u8 code) {
  Align();
  bytes_.push_back(0);
  bytes_.push_back(0);
  bytes_.push_back(1);
  bytes_.push_back(code);
  return *this;
}

BitWriter& BitWriter::Append(const std::vector<u8>& bytes) {
  Align();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace testsupport
