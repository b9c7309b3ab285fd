/*
 * Checks the codec's constant tables against fixed numbers and against one another, with no host
 * or codec object involved. Compression rows and UDF rows are tested for layout, identity and
 * fields that follow from other fields. The decode ranges tie both tables together by row index,
 * so inserting or moving a row changes what the ranges and the spot checks refer to.
 * GetMPEG2IBPCapabilities must hand out these same arrays with their counts. The code maps are
 * read through ToMap, which VBVSizeOf also uses to resolve a buffer size for a compression row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "plugin/Capabilities.h"
#include "plugin/CodeTables.h"
#include "plugin/CompressionTable.h"
#include "plugin/DecodeRanges.h"
#include "plugin/UDFTable.h"

namespace {

// Adding, resizing or reordering a field of CompInfo_t shifts the ones behind it, so such a change
// fails here before any row content is compared.
TEST(CompressionTableTest, LayoutMatchesTheEngineRecord) {
  EXPECT_EQ(sizeof(CompInfo_t), 712u);
  EXPECT_EQ(offsetof(CompInfo_t, FrameRate), 680u);
  EXPECT_EQ(offsetof(CompInfo_t, Name), 4u);
  EXPECT_EQ(offsetof(CompInfo_t, CompressionFamilyName), 276u);
  EXPECT_EQ(offsetof(CompInfo_t, UncompressedFrameSize), 704u);
}

TEST(CompressionTableTest, IdentifiersAndKeysAreDistinct) {
  std::set<u32> ids;
  std::set<std::pair<u32, u32>> keys;
  for (const CompInfo_t& c : CompressionTable) {
    ids.insert(c.VCID);
    // The identifier alone is no unique key: rows 0 and 1 share 4000, rows 2 and 3 share 4001. The
    // signal standard tells them apart.
    keys.insert({c.VCID, c.SignalStandard});
    EXPECT_GE(c.VCID, 4000u);
    EXPECT_LE(c.VCID, 4105u);
    EXPECT_TRUE(c.VCID < 4063 || c.VCID > 4069) << c.VCID;
  }
  // 4000 to 4105 spans 106 numbers and the gap 4063 to 4069 takes out seven, so 99 distinct
  // identifiers means that none of the permitted ones is missing. The 101 pairs match the row
  // count, so no pair repeats.
  EXPECT_EQ(ids.size(), 99u);
  EXPECT_EQ(keys.size(), 101u);
  EXPECT_EQ(CompressionTable[0].VCID, 4000u);
  EXPECT_EQ(CompressionTable[1].VCID, 4000u);
  EXPECT_EQ(CompressionTable[2].VCID, 4001u);
  EXPECT_EQ(CompressionTable[3].VCID, 4001u);
}

TEST(CompressionTableTest, RowsDeriveTheirHiddenFields) {
  for (u32 i = 0; i < kCompressionTableCount; ++i) {
    const CompInfo_t& c = CompressionTable[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.Width, c.DisplayWidth);
    EXPECT_EQ(c.Height, c.DisplayHeight);
    const bool sd = c.SignalStandard == 2 || c.SignalStandard == 8;
    EXPECT_EQ(c.ColorSpace, sd ? 4u : 8u);
    EXPECT_EQ(c.AspectRatio, sd ? 1u : 2u);
    const bool narrow = c.DisplayWidth == 352;
    // A display width of 352 takes precedence over the field count: such a row has layout 4
    // whether it has one field or two. Other rows get 2 for two fields and 1 otherwise.
    EXPECT_EQ(c.FrameLayout, narrow ? 4u : (c.NumFields == 2 ? 2u : 1u));
    EXPECT_EQ(c.CompressionFactorLabel, narrow ? 8u : 4u);
    const bool mpeg1 = std::strcmp(c.Name, "MPEG1") == 0;
    EXPECT_STREQ(c.CompressionFamilyName, mpeg1 ? "MPEG1" : "MPEG2");
    EXPECT_EQ(c.CompressionFamily, mpeg1 ? 1024u : 65536u);
    EXPECT_EQ(c.CompressedFrameType, 4u);
    EXPECT_EQ(c.CompressionType, 2u);
    EXPECT_EQ(c.ValueD, 1u);
    EXPECT_EQ(c.ValueE, 1u);
    EXPECT_EQ(c.ValueK, 3u);
    EXPECT_EQ(c.FlagB, 0x7FFFFFFFu);
    EXPECT_EQ(c.ColorSiting, 16u);
    EXPECT_EQ(c.MaxCompressedFrameSize, 0u);
    EXPECT_EQ(c.UncompressedFrameSize, 0u);
    // Comparing two conditions makes this work both ways: a single-field row must have zero here,
    // and a row with any other field count must not.
    EXPECT_EQ(c.SecondFieldFirstActiveLine == 0, c.NumFields == 1);
    // Only row 30 carries a bit rate above its maximum (as shipped).
    if (i != 30) {
      EXPECT_LE(c.BitRate, c.MaxBitRate);
    }
  }
  // Keeps the exemption above honest: if row 30 is ever changed to a rate within its maximum, this
  // fails until the skip is removed as well.
  EXPECT_GT(CompressionTable[30].BitRate, CompressionTable[30].MaxBitRate);
}

TEST(CompressionTableTest, SpotRows) {
  const CompInfo_t& r0 = CompressionTable[0];
  EXPECT_STREQ(r0.Name, "MPEG2-MPML");
  EXPECT_EQ(r0.SignalStandard, 2u);
  EXPECT_EQ(r0.FrameRate, 30.0 / 1.001);
  // Exact comparison of doubles is intended. The literal denotes the same double as the quotient
  // above, so a rounded 29.97 in the table would fail both lines.
  EXPECT_EQ(r0.FrameRate, 29.970029970029973);
  EXPECT_EQ(r0.FirstActiveLine, 23u);
  EXPECT_EQ(r0.SecondFieldFirstActiveLine, 286u);
  EXPECT_EQ(r0.BitRate, 0u);
  EXPECT_EQ(r0.MaxBitRate, 15000000u);
  EXPECT_EQ(r0.GOPSize, 15u);

  const CompInfo_t& r37 = CompressionTable[37];
  EXPECT_EQ(r37.VCID, 4049u);
  EXPECT_EQ(r37.BitRate, 17500000u);
  const CompInfo_t& r57 = CompressionTable[57];
  EXPECT_EQ(r57.VCID, 4055u);
  EXPECT_EQ(r57.BitRate, 8750000u);
  EXPECT_EQ(r57.MaxBitRate, 35000000u);
  EXPECT_EQ(r57.StoredWidth, 1440u);
  // Stored and display sizes are independent fields: this row stores 540 lines but displays 1080,
  // and its Height follows the display value.
  EXPECT_EQ(r57.StoredHeight, 540u);
  EXPECT_EQ(r57.DisplayHeight, 1080u);

  const CompInfo_t& r18 = CompressionTable[18];
  EXPECT_EQ(r18.VCID, 4023u);
  EXPECT_STREQ(r18.Name, "MPEG2-HPHL");
  EXPECT_EQ(r18.Profile, 64u);
  // Compared with the 23 and 286 of row 0, both active lines below start sixteen lines earlier, at
  // 7 and 270.
  EXPECT_EQ(r18.StoredHeight, 256u);
  EXPECT_EQ(r18.FirstActiveLine, 7u);
  EXPECT_EQ(r18.SecondFieldFirstActiveLine, 270u);

  const CompInfo_t& r100 = CompressionTable[100];
  EXPECT_EQ(r100.VCID, 4105u);
  EXPECT_STREQ(r100.Name, "XDCAM HD 25Mbits");
  EXPECT_EQ(r100.FrameRate, 30.0 / 1.001);
  EXPECT_EQ(r100.StoredWidth, 1440u);
  EXPECT_EQ(r100.StoredHeight, 1080u);
  EXPECT_EQ(CompressionTable[47].FrameRate, 60.0 / 1.001);
  EXPECT_EQ(CompressionTable[39].FrameRate, 24.0 / 1.001);
  EXPECT_EQ(CompressionTable[88].FrameRate, 24.0);
}

TEST(CompressionTableTest, ConstructorTakesWidthBeforeHeightAndCutsLongNames) {
  char longName[400];
  std::memset(longName, 'x', sizeof longName - 1);
  longName[sizeof longName - 1] = '\0';
  // The numeric arguments are all different and nonzero, so a swapped or skipped parameter shows
  // up as a wrong number in the field checked.
  const CompInfo_t c =
      MakeCompInfo(1, longName, 2, 3, 4, 5, "MPEG2", 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                   /*width*/ 24,
                   /*height*/ 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42.5, 43, 44, 45, 46);
  // The input has 399 characters; 255 of them survive, and the copy still ends in a terminator.
  EXPECT_EQ(std::strlen(c.Name), 255u);
  EXPECT_EQ(c.Width, 24u);
  EXPECT_EQ(c.Height, 25u);
  EXPECT_EQ(c.MaxCompressedFrameSize, 8u);
  EXPECT_EQ(c.FrameRate, 42.5);
  EXPECT_EQ(c.FlagC, 46u);
  // No argument supplies this field, and none of them is zero, so the zero comes from MakeCompInfo
  // itself.
  EXPECT_EQ(c.UncompressedFrameSize, 0u);
}

TEST(UDFTableTest, RowsAndGroups) {
  EXPECT_EQ(kUDFTableCount, 74u);
  for (u32 i = 0; i < kUDFTableCount; ++i) {
    const UDFInfo_t& u = UDFTable[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(u.Field11, 16u);
    const bool rgb = u.ColorSpace == 2;
    EXPECT_EQ(u.FlagA, rgb ? 1u : 0u);
    EXPECT_EQ(u.FlagB, rgb ? 1u : 0x7FFFFFFFu);
    EXPECT_EQ(u.ChromaSubSampling, rgb ? 4u : 1u);
    // Rows 57 to 73 form one block of component type 1024, and no earlier row may use that type.
    // Together with the next check this forces Resolution 1 throughout the block.
    EXPECT_EQ(u.ComponentType == 1024, i >= 57);
    if (u.Resolution != 1) {
      EXPECT_EQ(u.ComponentType, 1u);
    }
  }
  const UDFInfo_t& r2 = UDFTable[2];
  EXPECT_EQ(r2.ComponentType, 9u);
  EXPECT_EQ(r2.ColorComponentOrder, 12u);
  const UDFInfo_t& r0 = UDFTable[0];
  EXPECT_EQ(r0.ComponentType, 109u);
  EXPECT_EQ(r0.BufferFieldOrder, 14u);
  EXPECT_EQ(r0.RasterGeometryType, 3u);
  const UDFInfo_t& r73 = UDFTable[73];
  EXPECT_EQ(r73.SignalStandard, 64u);
  EXPECT_EQ(r73.BufferFieldOrder, 1536u);
  EXPECT_EQ(r73.RasterGeometryType, 4u);
}

TEST(DecodeRangeTest, PairsNameExistingRowsAndEndInTheTerminator) {
  for (u32 i = 0; i < kDecodeRangeCount; ++i) {
    const DecodeRangePair_t& p = DecodeRangeTable[i];
    SCOPED_TRACE(i);
    // Both ends of a range are inclusive, so equal values name a single row.
    EXPECT_LE(p.firstCompInfo, p.lastCompInfo);
    EXPECT_LE(p.lastCompInfo, 84u);
    EXPECT_LE(p.firstUDFInfo, p.lastUDFInfo);
    EXPECT_LT(p.lastUDFInfo, kUDFTableCount);
  }
  // The terminator sits one past the counted entries, so the array holds one element more than
  // kDecodeRangeCount. Its first compression row is above its last, which no real pair allows.
  const DecodeRangePair_t& t = DecodeRangeTable[kDecodeRangeCount];
  EXPECT_EQ(t.firstCompInfo, 65535u);
  EXPECT_EQ(t.lastCompInfo, 32767u);
  EXPECT_EQ(t.firstUDFInfo, 0u);
  EXPECT_EQ(t.lastUDFInfo, 0u);
  // Spot pairs from each group.
  auto eq = [](const DecodeRangePair_t& p, u32 a, u32 b, u32 c, u32 d) {
    return p.firstCompInfo == a && p.lastCompInfo == b && p.firstUDFInfo == c && p.lastUDFInfo == d;
  };
  EXPECT_TRUE(eq(DecodeRangeTable[0], 0, 0, 0, 5));
  EXPECT_TRUE(eq(DecodeRangeTable[9], 5, 6, 23, 24));
  EXPECT_TRUE(eq(DecodeRangeTable[33], 0, 0, 57, 59));
  EXPECT_TRUE(eq(DecodeRangeTable[61], 78, 84, 62, 63));
  EXPECT_TRUE(eq(DecodeRangeTable[87], 78, 84, 18, 18));
  EXPECT_TRUE(eq(DecodeRangeTable[113], 78, 84, 19, 19));
  // Every row 0..84 has a range; rows 85..100 have none.
  std::set<u32> covered;
  for (u32 i = 0; i < kDecodeRangeCount; ++i)
    for (u32 r = DecodeRangeTable[i].firstCompInfo; r <= DecodeRangeTable[i].lastCompInfo; ++r) covered.insert(r);
  // Ranges overlap, for example entries 61, 87 and 113 all cover rows 78 to 84, and the set
  // collapses the repeats. With unsigned values, 85 distinct rows and a maximum of 84 leave no gap
  // from 0.
  EXPECT_EQ(covered.size(), 85u);
  EXPECT_EQ(*covered.rbegin(), 84u);
}

TEST(CapabilitiesTest, GetCapabilitiesFillsEveryField) {
  CodecCapabilities_t c;
  // The fill pattern makes an unwritten field visible; without it, the zero count and null pointer
  // expected below could pass by luck.
  std::memset(static_cast<void*>(&c), 0xAB, sizeof c);
  EXPECT_EQ(GetMPEG2IBPCapabilities(&c), RVCODEC_SUCCESSFUL);
  EXPECT_EQ(c.codecID, MakeGuid("{6B0EDFE8-C897-4F15-AC52-5ACCD596569C}"));
  EXPECT_EQ(c.compInfoCount, 101u);
  EXPECT_EQ(c.udfCount, 74u);
  EXPECT_EQ(c.encodePairCount, 0u);
  EXPECT_EQ(c.decodePairCount, 114u);
  // Compares addresses, not contents: the record points at the tables themselves, so it holds no
  // copy for a caller to free.
  EXPECT_EQ(c.compInfos, CompressionTable);
  EXPECT_EQ(c.udfs, UDFTable);
  EXPECT_EQ(c.encodePairs, nullptr);
  EXPECT_EQ(c.decodePairs, DecodeRangeTable);
}

std::map<i32, i32> ToMap(const CodePair_t* t, u32 n) {
  std::map<i32, i32> m;
  // insert keeps the first value when a key repeats, so a map smaller than its table reveals
  // duplicates.
  for (u32 i = 0; i < n; ++i) m.insert({t[i].key, t[i].value});
  return m;
}

TEST(CodeTablesTest, ErrorCodesPairEveryEngineCodeDownToMinus43) {
  const auto m = ToMap(ErrorCodeMapTable, kErrorCodeMapCount);
  EXPECT_EQ(m.size(), 44u);
  // The cast comes before the minus because i is unsigned; entry 7 must hold -7, which makes the
  // table indexable by the negated code.
  for (u32 i = 0; i < kErrorCodeMapCount; ++i) EXPECT_EQ(ErrorCodeMapTable[i].key, -static_cast<i32>(i));
  const std::map<i32, i32> special = {{0, 0}, {-7, 2}, {-8, 5}, {-10, 8}, {-31, 14}};
  // Five codes have their own result and the remaining 39 of the 44 must map to 36.
  for (const auto& [k, v] : m) EXPECT_EQ(v, special.count(k) ? special.at(k) : 36) << k;
  EXPECT_EQ(m.count(-44), 0u);
}

// The VBV size of a row: its identifier's own entry, else the profile and
// level cell.
u32 VBVSizeOf(const CompInfo_t& row) {
  const auto byId = ToMap(VBVSizeByVCID, kVBVSizeByVCIDCount);
  // An identifier entry wins even when its value is zero, because the test is for presence and not
  // for a nonzero size.
  if (auto it = byId.find(static_cast<i32>(row.VCID)); it != byId.end()) return static_cast<u32>(it->second);
  const auto p = ToMap(ProfileIndexMap, kProfileIndexMapCount);
  const auto l = ToMap(LevelIndexMap, kLevelIndexMapCount);
  // at() throws for a profile or level without an index, so a gap cannot silently select cell 0.
  return VBVSizeTable[p.at(static_cast<i32>(row.Profile))][l.at(static_cast<i32>(row.Level))];
}

TEST(CodeTablesTest, EveryRowFindsAVBVSize) {
  const auto byId = ToMap(VBVSizeByVCID, kVBVSizeByVCIDCount);
  EXPECT_EQ(byId.size(), 15u);
  // The size is discarded on purpose; what counts is that no lookup throws, since an escaping
  // exception fails the test.
  for (const CompInfo_t& c : CompressionTable) (void)VBVSizeOf(c);  // .at() throws on a gap
  EXPECT_EQ(VBVSizeOf(CompressionTable[7]), 0u);                    // MPEG-1
  EXPECT_EQ(VBVSizeOf(CompressionTable[4]), 224u);                  // 4002
  EXPECT_EQ(VBVSizeOf(CompressionTable[63]), 361u);                 // 4061
  EXPECT_EQ(VBVSizeOf(CompressionTable[64]), 269u);                 // 4062
  EXPECT_EQ(VBVSizeOf(CompressionTable[29]), 597u);                 // Main profile, High level
  EXPECT_EQ(VBVSizeTable[5][0], 2880u);
  EXPECT_EQ(ToMap(ProfileCodeTable, kProfileCodeTableCount).at(64), 0);
  EXPECT_EQ(ToMap(LevelCodeTable, kLevelCodeTableCount).at(2), 10);
}

}  // namespace
