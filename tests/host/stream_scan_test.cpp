// The host program's start-code scan against a byte-by-byte reference on
// every short buffer over {00, 01, B3} and on crafted edge cases, the
// first sequence header read with an early stop against the full scan, and
// the feed that reads a stream as it arrives against the whole-stream split.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
  // A prefix at each place of the last bytes, with and without its code byte.
  for (std::size_t len = 4; len <= 48; ++len) {
    std::vector<u8> d(len, 0xFF);
    d[len - 4] = 0x00, d[len - 3] = 0x00, d[len - 2] = 0x01, d[len - 1] = 0xB3;
    ExpectSameCodes(d, "code ending a buffer of " + std::to_string(len));
    d.pop_back();
    ExpectSameCodes(d, "prefix ending a buffer of " + std::to_string(len - 1));
  }
  // Long random buffers, sparse and dense in zeros and ones.
  // Short ones too, so that codes fall on every place near a buffer's end.
  testsupport::Rng rng(5);
  for (int n = 0; n < 1000; ++n) {
    std::vector<u8> d(static_cast<std::size_t>(n < 200 ? rng.Uniform(100, 5000) : rng.Uniform(10, 60)));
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

namespace {

std::vector<u8> ReadStream(const std::string& file) {
  std::ifstream f(testsupport::TestDataPath(file), std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A file in the test's temporary directory, removed with the object.
struct TempStream {
  std::string path;
  explicit TempStream(const std::vector<u8>& data, const std::string& name)
      : path(::testing::TempDir() + "stream_feed_" + std::to_string(getpid()) + "_" + name) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  ~TempStream() { std::remove(path.c_str()); }
};

struct FedRun {
  u64 begin;
  std::vector<u8> bytes;
  SequenceSummary seq;
};

// Every run of the feed, taken in chunks of `chunk` bytes.
std::vector<FedRun> FeedRuns(StreamFeed& feed, std::size_t chunk) {
  std::vector<FedRun> runs;
  if (feed.Start() != StreamFeed::Head::kFound) return runs;
  do {
    FedRun r{feed.RunBegin(), {}, feed.Sequence()};
    // The head holds the sequence header and what the preset reads of it.
    const std::span<const u8> head = feed.RunHead();
    EXPECT_LE(r.seq.headerOffset + r.seq.sampleSize, head.size());
    for (std::span<const u8> c; !(c = feed.Next(chunk)).empty();) r.bytes.insert(r.bytes.end(), c.begin(), c.end());
    runs.push_back(std::move(r));
  } while (feed.NextRun());
  return runs;
}

}  // namespace

// The feed cuts a stream read as it arrives into the runs SplitSequences
// cuts it into whole, whatever the reads and chunks: the same bytes, the
// same sequence read at each run's start.
std::vector<u8> FromHex(const std::string& hex) {
  std::vector<u8> v;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back(u8(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return v;
}

// Other codecs' streams are told by their first start codes (the bytes
// ffmpeg writes); no MPEG-1/MPEG-2 stream is taken for one, whole or cut
// anywhere in its first bytes.
TEST(StreamScan, OtherVideoIsToldByItsStartCodes) {
  const struct {
    const char* hex;
    const char* video;
  } others[] = {
      {"000001b001000001b58913000001000000012000c48d8800cd0a041e1443", "MPEG-4 Part 2"},
      {"000001b3001007000001b610608d82", "MPEG-4 Part 2"},  // an MP4 file's data: GOV, VOP
      {"00000100000001200086c400", "MPEG-4 Part 2"},        // VO, VOL without the sequence
      {"000000016764000dacd94141fb011000000300100000030320f142996000", "H.264"},
      {"000000010910000000016742c01e", "H.264"},
      {"0000000140010c01ffff01600000030090000003000003003c9598090000", "H.265"},
  };
  for (const auto& o : others) EXPECT_EQ(OtherVideoOf(FromHex(o.hex)), o.video) << o.hex;
  int streams = 0;
  for (const testsupport::TestStream& t : testsupport::TestStreams()) {
    const std::vector<u8> d = ReadStream(t.file);
    ++streams;
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{777}, std::size_t{5000}, d.size() / 2})
      EXPECT_EQ(OtherVideoOf(std::span<const u8>(d).subspan(std::min(cut, d.size()))), "") << t.file << " from " << cut;
  }
  EXPECT_GE(streams, 8);
}

TEST(StreamFeed, RunsEqualTheWholeStreamSplit) {
  const std::vector<u8> p352 = ReadStream("420_352x288_p.m2v"), p576 = ReadStream("420_720x576_tff.m2v"),
                        m1 = ReadStream("mpeg1_352x288.m1v");
  std::vector<u8> junk(5000, 0x00);
  junk[100] = 1;  // a prefix before the first header
  const std::vector<std::pair<std::string, std::vector<std::vector<u8>>>> streams = {
      {"one sequence", {p576}},
      {"352 then 720", {p352, p576}},
      {"same sequence twice", {p352, p352}},
      {"four runs", {p352, p576, m1, p576}},
      {"bytes before the first header", {junk, m1, p352}},
  };
  for (const auto& [name, pieces] : streams) {
    std::vector<u8> data;
    for (const auto& p : pieces) data.insert(data.end(), p.begin(), p.end());
    const std::vector<SequencePart> want = SplitSequences(data);
    const TempStream file(data, "runs.m2v");
    for (const auto& [readBytes, chunk] : {std::pair<std::size_t, std::size_t>{1, 184},
                                           {7, 3},
                                           {184, 184},
                                           {4096, 1 << 20},
                                           {65536, 184},
                                           {1 << 20, 1 << 20}}) {
      const std::string trace =
          name + ", reads of " + std::to_string(readBytes) + ", chunks of " + std::to_string(chunk);
      const int fd = open(file.path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      StreamFeed feed(fd, "test", readBytes);
      const std::vector<FedRun> got = FeedRuns(feed, chunk);
      close(fd);
      ASSERT_EQ(got.size(), want.size()) << trace;
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].begin, want[i].begin) << trace << " run " << i;
        EXPECT_TRUE(std::equal(got[i].bytes.begin(), got[i].bytes.end(), data.begin() + want[i].begin,
                               data.begin() + want[i].end) &&
                    got[i].bytes.size() == want[i].end - want[i].begin)
            << trace << " run " << i;
        SequenceSummary seq = want[i].seq;
        seq.headerOffset -= want[i].begin;
        ExpectSameSummary(got[i].seq, seq, trace + " run " + std::to_string(i));
      }
    }
  }
}

// Each byte is scanned once (with the three before each read's, where a
// prefix may be cut), and what is held stays bounded: before a sequence
// header by the bytes looked at for one, in a long stream by a few reads.
TEST(StreamFeed, ScansEachByteOnceAndHoldsABoundedPart) {
  {
    const int fd = open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    StreamFeed feed(fd, "/dev/zero", 65536);
    EXPECT_EQ(feed.Start(), StreamFeed::Head::kTooFar);
    close(fd);
    EXPECT_GT(feed.BytesRead(), kMaxBytesBeforeSequenceHeader);
    EXPECT_LE(feed.BytesRead(), kMaxBytesBeforeSequenceHeader + 65536);
    EXPECT_LE(feed.BytesScanned(), feed.BytesRead() + 3 * feed.Reads());
    EXPECT_LE(feed.MostHeld(), kMaxBytesBeforeSequenceHeader + 65536);
  }
  {
    const std::vector<u8> one = ReadStream("420_352x288_p.m2v");
    std::vector<u8> data;
    for (int i = 0; i < 200; ++i) data.insert(data.end(), one.begin(), one.end());
    const TempStream file(data, "long.m2v");
    for (std::size_t chunk : {std::size_t{184}, std::size_t{1} << 20}) {
      const int fd = open(file.path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      StreamFeed feed(fd, "test", 65536);
      const std::vector<FedRun> runs = FeedRuns(feed, chunk);
      close(fd);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].bytes.size(), data.size());
      EXPECT_EQ(feed.BytesRead(), data.size());
      EXPECT_LE(feed.BytesScanned(), feed.BytesRead() + 3 * feed.Reads());
      EXPECT_LE(feed.MostHeld(), 3u * 65536) << "chunks of " << chunk;
      EXPECT_LE(feed.BytesSummarized(), feed.BytesRead() / 10);
    }
  }
  {
    // A train of sequence headers with no GOP or picture: each is read for
    // its summary once, however long the train.
    const u8 header[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13};
    std::vector<u8> data;
    for (int i = 0; i < 40000; ++i) data.insert(data.end(), std::begin(header), std::end(header));
    const std::vector<u8> tail = ReadStream("420_352x288_p.m2v");
    data.insert(data.end(), tail.begin(), tail.end());
    const TempStream file(data, "train.m2v");
    const int fd = open(file.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    StreamFeed feed(fd, "test", 65536);
    const std::vector<FedRun> runs = FeedRuns(feed, 184);
    close(fd);
    ASSERT_EQ(runs.size(), 2u);  // the MPEG-2 stream is another configuration
    EXPECT_EQ(runs[1].begin, 8u * 40000);
    EXPECT_LE(feed.BytesSummarized(), 2 * feed.BytesRead());
  }
}
