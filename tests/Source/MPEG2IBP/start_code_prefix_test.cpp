// The picture scan's search for 00 00 01: plain and SSE2 find the same
// prefixes, each once and in order, and read nothing past the data.
#include <gtest/gtest.h>

#include <vector>

#include "PageGuard.h"
#include "Rng.h"
#include "Source/MPEG2IBP/StartCodePrefix.h"

namespace {

// Every prefix from `from` on, by the given search.
std::vector<i32> All(i32 (*next)(const u8*, i32, i32), const u8* data, i32 from, i32 size) {
  std::vector<i32> found;
  for (i32 k = next(data, from, size); k >= 0; k = next(data, k + 1, size)) found.push_back(k);
  return found;
}

}  // namespace

TEST(StartCodePrefix, FixedCases) {
  struct Case {
    std::vector<u8> bytes;
    i32 from;
    std::vector<i32> want;
  };
  const Case cases[] = {
      {{0, 0, 1, 0xB3}, 2, {2}},
      {{0, 0, 1}, 2, {}},  // no byte after the 01
      {{0, 0, 0, 1, 1, 0, 0, 1, 5}, 2, {3, 7}},
      {{0, 0, 1, 0, 0, 1, 0}, 2, {2, 5}},
      {{0, 0, 1, 0, 0, 1, 0}, 3, {5}},
      {{1, 1, 0, 1, 0, 0, 2, 0, 0, 1}, 2, {}},
      // A prefix in the last bytes of a 16-position step.
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 1}, 2, {}},
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 1, 9}, 2, {17}},
  };
  for (const Case& c : cases) {
    testsupport::EdgeBuffer buf(c.bytes);
    const i32 size = static_cast<i32>(c.bytes.size());
    EXPECT_EQ(All(NextStartCodePrefix, buf.data(), c.from, size), c.want);
    EXPECT_EQ(All(NextStartCodePrefixSSE2, buf.data(), c.from, size), c.want);
  }
}

// Random data, rich in zero and 01 bytes, with prefixes planted anywhere
// (also overlapping and at the very end), in a buffer that ends at an
// inaccessible page: both find every prefix a byte-by-byte look finds.
TEST(StartCodePrefix, BothFindEveryPrefix) {
  testsupport::Rng rng(27);
  for (int round = 0; round < 400; ++round) {
    const i32 size = 3 + static_cast<i32>(rng.Next() % (round < 200 ? 64 : 4000));
    std::vector<u8> bytes(static_cast<std::size_t>(size));
    for (u8& b : bytes) b = static_cast<u8>(rng.Next() % 4 == 0 ? rng.Next() % 3 : rng.Next());
    if (round % 3 == 0) bytes[size - 3] = 0, bytes[size - 2] = 0, bytes[size - 1] = 1;  // at the very end
    const int planted = static_cast<int>(rng.Next() % 6);
    for (int p = 0; p < planted; ++p) {
      const i32 at = static_cast<i32>(rng.Next() % static_cast<u32>(size - 2));
      bytes[at] = 0;
      bytes[at + 1] = 0;
      bytes[at + 2] = 1;
    }
    testsupport::EdgeBuffer buf(bytes);
    for (i32 from : {2, 3, 17, size / 2}) {
      if (from < 2 || from >= size) continue;  // the scan starts past two bytes
      std::vector<i32> want;
      for (i32 k = from; k + 1 < size; ++k)
        if (bytes[k - 2] == 0 && bytes[k - 1] == 0 && bytes[k] == 1) want.push_back(k);
      ASSERT_EQ(All(NextStartCodePrefix, buf.data(), from, size), want) << "round " << round << " from " << from;
      ASSERT_EQ(All(NextStartCodePrefixSSE2, buf.data(), from, size), want) << "round " << round << " from " << from;
    }
  }
}
