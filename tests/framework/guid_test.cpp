/*
 * Checks how GUIDs are parsed from text, how they are ordered, and that the framework's interface,
 * class and property identifiers differ from one another. The order runs through Data1, Data2,
 * Data3 and then the bytes of Data4, all compared as unsigned. The last test builds on the second:
 * it uses a std::set, which takes two GUIDs for the same key when neither is less than the other.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "framework/Guids.h"

namespace {

TEST(Guid, ParsesRegistryText) {
  // The first three groups become one 32-bit and two 16-bit numbers. The last two groups are taken
  // byte by byte in text order, so BCFE gives 0xBC and then 0xFE, whatever the byte order of the
  // machine.
  constexpr GUID g = MakeGuid("{382B6A96-7FD0-11D6-BCFE-00306542A024}");
  EXPECT_EQ(g.Data1, 0x382B6A96u);
  EXPECT_EQ(g.Data2, 0x7FD0u);
  EXPECT_EQ(g.Data3, 0x11D6u);
  const u8 d4[8] = {0xBC, 0xFE, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g.Data4[i], d4[i]) << i;
  // Looks at both ends of Data4 in one of the framework's own constants, so that a shift by one
  // byte would be noticed.
  EXPECT_EQ(IID_IKOMUnknown.Data4[0], 0xC0);
  EXPECT_EQ(IID_IKOMUnknown.Data4[7], 0x46);
}

TEST(Guid, OrdersFieldByFieldUnsigned) {
  // Each row: a < b, decided by the field named.
  struct Row {
    GUID a, b;
    // Printed when a check fails, to tell which field was compared wrongly.
    const char* field;
  };
  // In the first four rows the deciding field steps from 7F... to 80..., which a signed comparison
  // would turn round: 0x80000000 read as signed is -2147483648, below 0x7FFFFFFF. The fields after
  // it drop from all ones to zero, so an operator that looked at a later field first would fail
  // too. The last row differs in its final byte alone, 0xFE against 0xFF, so the comparison has to
  // run to the end of Data4.
  const Row rows[] = {
      {MakeGuid("{7FFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"), MakeGuid("{80000000-0000-0000-0000-000000000000}"), "Data1"},
      {MakeGuid("{00000001-7FFF-FFFF-FFFF-FFFFFFFFFFFF}"), MakeGuid("{00000001-8000-0000-0000-000000000000}"), "Data2"},
      {MakeGuid("{00000001-0001-7FFF-FFFF-FFFFFFFFFFFF}"), MakeGuid("{00000001-0001-8000-0000-000000000000}"), "Data3"},
      {MakeGuid("{00000001-0001-0001-7FFF-FFFFFFFFFFFF}"), MakeGuid("{00000001-0001-0001-8000-000000000000}"),
       "Data4[0]"},
      {MakeGuid("{00000001-0001-0001-0000-0000000000FE}"), MakeGuid("{00000001-0001-0001-0000-0000000000FF}"),
       "Data4[7]"},
  };
  for (const Row& r : rows) {
    // Ordered containers need a strict order: a < b must rule out b < a, and equality must agree
    // with both. An operator written with <= would pass the first line for these rows, yet break a
    // set or map on equal keys.
    EXPECT_TRUE(r.a < r.b) << r.field;
    EXPECT_FALSE(r.b < r.a) << r.field;
    EXPECT_FALSE(r.a == r.b) << r.field;
  }
  // A value-initialised GUID has all fields zero and must equal GUID_NULL, the value the registry
  // tests use for an identifier that is not set.
  EXPECT_TRUE(GUID_NULL == GUID{});
  EXPECT_TRUE(GUID_NULL < IID_IKOMUnknown);
}

TEST(Guid, EveryIdentifierIsDistinct) {
  // This list is kept by hand, so a new identifier in Guids.h is covered only once it is added
  // here. Entering the same identifier twice makes the test fail just as two identifiers with one
  // value would.
  const std::vector<GUID> all = {IID_IBufferDescriptor,
                                 IID_ICodec,
                                 IID_ICodecDataFormat,
                                 IID_IComponentDefinition,
                                 IID_IComponentFactory,
                                 IID_IDataFormat,
                                 IID_IDataFormatEdit,
                                 IID_IDebugPrinter,
                                 IID_IDebugSink,
                                 IID_IKOMClassFactory,
                                 IID_IKOMUnknown,
                                 IID_IPluginDefinition,
                                 IID_IRVDebug,
                                 CLSID_BufferDescriptor,
                                 CLSID_ComponentDefinition,
                                 CLSID_CompressedDataFormat,
                                 CLSID_DebugPrinter,
                                 CLSID_MPEG2IBPCodec,
                                 CLSID_PluginDefinition,
                                 CLSID_UncompressedDataFormat,
                                 PropKey_AspectRatio,
                                 PropKey_BitRate,
                                 PropKey_BitRateType,
                                 PropKey_BufferFieldOrder,
                                 PropKey_BufferLineOrientation,
                                 PropKey_BufferStatus,
                                 PropKey_ChromaSubSampling,
                                 PropKey_ColorComponentOrder,
                                 PropKey_ColorSiting,
                                 PropKey_ColorSpace,
                                 PropKey_ComponentRangeType,
                                 PropKey_ComponentType,
                                 PropKey_CompressedFrameType,
                                 PropKey_CompressionFactorLabel,
                                 PropKey_CompressionFamily,
                                 PropKey_CompressionFamilyName,
                                 PropKey_CompressionType,
                                 PropKey_DFFlagA,
                                 PropKey_DFFlagB,
                                 PropKey_DFFlagC,
                                 PropKey_DFValueA,
                                 PropKey_DFValueB,
                                 PropKey_DFValueC,
                                 PropKey_DFValueD,
                                 PropKey_DFValueE,
                                 PropKey_DFValueF,
                                 PropKey_DFValueG,
                                 PropKey_DFValueH,
                                 PropKey_DFValueI,
                                 PropKey_DFValueJ,
                                 PropKey_DFValueK,
                                 PropKey_DFValueL,
                                 PropKey_DisplayHeight,
                                 PropKey_DisplayWidth,
                                 PropKey_FirstActiveLine,
                                 PropKey_FrameLayout,
                                 PropKey_FrameRate,
                                 PropKey_GOPSize,
                                 PropKey_Height,
                                 PropKey_IsCompressed,
                                 PropKey_Level,
                                 PropKey_MaxBitRate,
                                 PropKey_MaxCompressedFrameSize,
                                 PropKey_MaxThreadCount,
                                 PropKey_Name,
                                 PropKey_NumFields,
                                 PropKey_Profile,
                                 PropKey_RasterGeometryType,
                                 PropKey_RasterHeight,
                                 PropKey_RasterWidth,
                                 PropKey_Resolution,
                                 PropKey_SecondFieldFirstActiveLine,
                                 PropKey_SignalStandard,
                                 PropKey_StoredHeight,
                                 PropKey_StoredWidth,
                                 PropKey_ThreadCount,
                                 PropKey_UDFField11,
                                 PropKey_UInt16A,
                                 PropKey_UInt16B,
                                 PropKey_UncompressedFrameSize,
                                 PropKey_VBVBufferSize,
                                 PropKey_VCID,
                                 PropKey_Width,
                                 PropKey_Buffer,
                                 PropKey_BufferSize,
                                 PropKey_RowBytes,
                                 PropKey_InterFieldGap,
                                 PropKey_BytesQueued,
                                 PropKey_BytesFree,
                                 PropKey_BDFlagA,
                                 PropKey_BDFlagB};
  // The set drops repeated keys, so one shared value leaves it one element shorter than the
  // vector. It finds equal keys through operator<, so if the ordering test fails as well, look
  // there first.
  std::set<GUID> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size());
  // GUID_NULL means no codec in the registry's lookups, so a real identifier with that value could
  // not be told from a missing one.
  EXPECT_EQ(distinct.count(GUID_NULL), 0u);
}

}  // namespace
