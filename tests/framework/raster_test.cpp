/*
 * Checks the raster table, the sample rate table and the result codes against values written out
 * by hand. The raster tests approach LookupRasterInfo from both sides: each table row must be
 * found by its own triple of signal standard, resolution and buffer field order, and in a grid of
 * triples only the listed ones may be found. Both sides must arrive at 65 rows, so a change to the
 * table needs the expected data changed with it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "framework/RasterInfo.h"
#include "framework/RVCodecResults.h"

namespace {

// Fields are compared one by one; a field added to RasterInfo_t goes unnoticed until it is put
// into both ties.
bool SameRow(const RasterInfo_t& a, const RasterInfo_t& b) {
  return std::tie(a.SignalStandard, a.FieldsInBuffer, a.Lines, a.Width, a.Resolution, a.BufferFieldOrder, a.IsSD,
                  a.BlankingLines, a.FirstActiveLine, a.SecondFieldFirstActiveLine) ==
         std::tie(b.SignalStandard, b.FieldsInBuffer, b.Lines, b.Width, b.Resolution, b.BufferFieldOrder, b.IsSD,
                  b.BlankingLines, b.FirstActiveLine, b.SecondFieldFirstActiveLine);
}

TEST(RasterInfo, EveryRowIsFoundByItsTriple) {
  std::set<std::tuple<u32, u32, u32>> triples;
  for (u32 i = 0; i < kRasterInfoCount; ++i) {
    const RasterInfo_t& row = RasterInfoTable[i];
    // Of two rows with the same triple, lookup could return only one, so the insert has to succeed
    // each time.
    EXPECT_TRUE(triples.insert({row.SignalStandard, row.Resolution, row.BufferFieldOrder}).second) << i;
    EXPECT_EQ(LookupRasterInfo(row.SignalStandard, row.Resolution, row.BufferFieldOrder), &row) << i;
    EXPECT_EQ(row.IsSD, (row.SignalStandard == 2 || row.SignalStandard == 8) ? 1u : 0u) << i;
    if (!row.IsSD) {
      EXPECT_EQ(row.BlankingLines, 0u) << i;
    }
  }
  EXPECT_EQ(triples.size(), 65u);
}

TEST(RasterInfo, FieldOrdersOfferedByStandardAndResolution) {
  using Orders = std::set<u32>;
  const std::map<std::pair<u32, u32>, Orders> offered = {
      {{2, 1}, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}},
      {{2, 2}, {16, 32, 512, 1024}},
      {{2, 4}, {16, 32, 512, 1024}},
      {{8, 1}, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}},
      {{8, 2}, {16, 32, 512, 1024}},
      {{8, 4}, {16, 32, 512, 1024}},
      {{32, 1}, {1, 4, 8, 16, 32}},
      {{32, 2}, {16, 32}},
      {{32, 4}, {16, 32}},
      {{64, 1}, {64, 128, 256, 512, 1024}},
      {{64, 2}, {512, 1024}},
      {{64, 4}, {512, 1024}},
      {{128, 1}, {64, 128, 256, 512, 1024}},
      {{128, 2}, {512, 1024}},
      {{128, 4}, {512, 1024}},
  };
  const u32 standards[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
  const u32 resolutions[] = {0, 1, 2, 3, 4, 8};
  std::size_t found = 0;
  for (u32 s : standards)
    for (u32 r : resolutions)
      for (u32 bit = 0; bit <= 11; ++bit) {
        // Bits 0 to 10 give 1 to 1024; bit 11 stands for order 0, which no entry offers.
        const u32 order = bit == 11 ? 0 : (1u << bit);
        const auto it = offered.find({s, r});
        const bool expected = it != offered.end() && it->second.count(order);
        const RasterInfo_t* row = LookupRasterInfo(s, r, order);
        EXPECT_EQ(row != nullptr, expected) << s << "," << r << "," << order;
        found += row != nullptr;
      }
  EXPECT_EQ(found, 65u);
}

TEST(RasterInfo, WorkedRows) {
  struct Row {
    u32 s, r, o;
    RasterInfo_t expected;
  };
  // The rows for 2, 1, 1 and 2, 1, 512 both have 243 lines, so Lines does not grow with
  // FieldsInBuffer. A one-field row can still carry a second field line, as the 283 for 2, 4, 16
  // shows.
  const Row rows[] = {
      {2, 1, 1, {2, 2, 243, 720, 1, 1, 1, 5, 21, 283}},         {8, 1, 64, {8, 1, 576, 720, 1, 64, 1, 16, 45, 0}},
      {128, 4, 1024, {128, 1, 180, 320, 4, 1024, 0, 0, 26, 0}}, {2, 4, 16, {2, 1, 120, 180, 4, 16, 1, 5, 21, 283}},
      {2, 1, 512, {2, 1, 243, 720, 1, 512, 1, 5, 41, 0}},       {32, 1, 8, {32, 2, 540, 1920, 1, 8, 0, 0, 21, 584}},
      {64, 2, 512, {64, 1, 540, 960, 2, 512, 0, 0, 42, 0}},
  };
  for (const Row& r : rows) {
    const RasterInfo_t* row = LookupRasterInfo(r.s, r.r, r.o);
    ASSERT_NE(row, nullptr) << r.s << "," << r.r << "," << r.o;
    EXPECT_TRUE(SameRow(*row, r.expected)) << r.s << "," << r.r << "," << r.o;
  }
  // The first three standards exist with other field orders and 1024 has no row; the lookup does
  // not fall back to a near match.
  for (const auto& t : {std::tuple{32u, 1u, 2u}, {64u, 2u, 16u}, {128u, 1u, 1u}, {1024u, 1u, 64u}})
    EXPECT_EQ(LookupRasterInfo(std::get<0>(t), std::get<1>(t), std::get<2>(t)), nullptr);
}

TEST(AudioSampleRates, Table) {
  // After the zero pair, entry i has the flag 1 << (i - 1): entry 7 has 64, for 44100.
  const AudioSampleRatePair_t expected[] = {{0, 0},      {1, 8000},   {2, 11025},  {4, 16000},   {8, 22050},
                                            {16, 24000}, {32, 32000}, {64, 44100}, {128, 48000}, {256, 96000}};
  for (u32 i = 0; i < kAudioSampleRateCount; ++i) {
    EXPECT_EQ(AudioSampleRateTable[i].flag, expected[i].flag);
    EXPECT_EQ(AudioSampleRateTable[i].sampleRate, expected[i].sampleRate);
  }
}

TEST(RVCodecResults, DistinctFixedValues) {
  EXPECT_EQ(RVCODEC_ERROR_OPERATION_FAILED, 38u);
  EXPECT_EQ(RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED, 39u);
  EXPECT_EQ(RVCODEC_ERROR_TRANSFORM_FAILED, 41u);
  EXPECT_EQ(RVCODEC_ERROR_STRING_TOO_LONG, 44u);
  EXPECT_EQ(RVCODEC_ERROR_BUFFER_TOO_SMALL, 45u);
  EXPECT_EQ(RVCODEC_ERROR_HEIGHT_MISMATCH, 200u);
  EXPECT_EQ(RVCODEC_ERROR_PROFILE_MISMATCH, 203u);
  // This is 0xA000006A, with the top bit set, so it needs an unsigned 32-bit type.
  EXPECT_EQ(RVCODEC_E_MISSING_RASTER_SIZE, 2684354666u);
}

}  // namespace
