// The host program's start-code scan against a byte-by-byte reference on
// every short buffer over {00, 01, B3} and on crafted edge cases, and the
// first sequence header read with an early stop against the full scan.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "host/decode/StreamScan.h"
#include "tests/support/FfmpegReference.h"
#include "tests/support/Rng.h"

namespace {

std::vector<StartCode> Reference(const std::vector<u8>& d) {
  std::vector<StartCode> codes;
  for (std::size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      codes.push_back({i, d[i + 3]});
      i += 2;
    }
  return codes;
}

void ExpectSameCodes(const std::vector<u8>& d, const std::string& name) {
  const std::vector<StartCode> want = Reference(d), got = StartCodes(d);
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t k = 0; k < want.size(); ++k) {
    ASSERT_EQ(got[k].at, want[k].at) << name << " code " << k;
    ASSERT_EQ(got[k].code, want[k].code) << name << " code " << k;
  }
}

TEST(StreamScan, StartCodesMatchAByteByByteScan) {
  // Every buffer of up to 9 bytes over 00, 01 and B3: prefixes at both
  // ends, overlapping ones, runs of zeros and prefixes cut short.
  const u8 alphabet[3] = {0x00, 0x01, 0xB3};
  for (std::size_t len = 0; len <= 9; ++len) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < len; ++i) count *= 3;
    std::vector<u8> d(len);
    for (std::size_t n = 0; n < count; ++n) {
      std::size_t v = n;
      for (std::size_t i = 0; i < len; ++i, v /= 3) d[i] = alphabet[v % 3];
      ExpectSameCodes(d, "buffer " + std::to_string(n) + " of length " + std::to_string(len));
    }
  }
  const std::vector<std::pair<std::string, std::vector<u8>>> cases = {
      {"code at the very end", {0xFF, 0x12, 0x00, 0x00, 0x01, 0xB8}},
      {"prefix without its code byte", {0xFF, 0x12, 0x00, 0x00, 0x01}},
      {"two zeros at the end", {0xB3, 0x00, 0x00}},
      {"long run of zeros", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01}},
      {"code byte starting the next prefix", {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x00}},
      {"01 with one zero before it", {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}},
  };
  for (const auto& [name, d] : cases) ExpectSameCodes(d, name);
  // Long random buffers, sparse and dense in zeros and ones.
  testsupport::Rng rng(5);
  for (int n = 0; n < 200; ++n) {
    std::vector<u8> d(static_cast<std::size_t>(rng.Uniform(100, 5000)));
    const int zeros = n % 2 ? 2 : 60;
    for (auto& b : d) {
      const i64 r = rng.Uniform(0, 99);
      b = r < zeros ? 0 : (r < zeros + 10 ? 1 : static_cast<u8>(rng.Uniform(0, 255)));
    }
    ExpectSameCodes(d, "random " + std::to_string(n));
  }
}

void ExpectSameSummary(const SequenceSummary& a, const SequenceSummary& b, const std::string& name) {
  auto fields = [](const SequenceSummary& s) {
    return std::make_tuple(s.found, s.mpeg2, s.width, s.height, s.aspectCode, s.frameRateCode, s.bitRateValue,
                           s.vbvSizeValue, s.profileAndLevel, s.progressive, s.chromaFormat, s.headerOffset,
                           s.sampleSize);
  };
  EXPECT_EQ(fields(a), fields(b)) << name;
}

// ScanSequence stops after the first header's GOP or picture; the full scan
// reads the same header. Also on streams cut inside the header, before the
// extension and before the first picture.
TEST(StreamScan, FirstSequenceHeaderEqualsTheFullScan) {
  const auto streams = testsupport::TestStreams();
  ASSERT_FALSE(streams.empty());
  for (const auto& s : streams) {
    std::ifstream f(s.path, std::ios::binary);
    std::vector<u8> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(data.empty()) << s.file;
    const std::vector<SequencePart> parts = SplitSequences(data);
    ASSERT_FALSE(parts.empty()) << s.file;
    const SequenceSummary whole = ScanSequence(data);
    EXPECT_TRUE(whole.found) << s.file;
    ExpectSameSummary(whole, parts[0].seq, s.file);
    const std::size_t h = whole.headerOffset;
    for (std::size_t cut : {h + 3, h + 4, h + 9, h + 14, h + whole.sampleSize - 1, h + whole.sampleSize}) {
      const std::vector<u8> part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::vector<SequencePart> p = SplitSequences(part);
      const SequenceSummary got = ScanSequence(part);
      const std::string name = s.file + " cut at " + std::to_string(cut);
      if (p.empty()) {
        EXPECT_FALSE(got.found) << name;
      } else {
        ExpectSameSummary(got, p[0].seq, name);
      }
    }
  }
}

}  // namespace
