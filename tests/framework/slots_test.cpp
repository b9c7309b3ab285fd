// The host calls by slot number: every interface operation must stand in its
// place of the virtual table.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/HostInterfaces.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the
// byte offset of its entry in the virtual table.
template <class M>
std::size_t Slot(M member) {
  // Mirrors the two words of such a pointer. Only the first is used; the second is an adjustment
  // of the object address and says nothing about the slot.
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  // Fails the build where member pointers have another size, before the copy below could read past
  // the end of one.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  // With eight-byte entries, the third function has ptr 1 + 16 = 17, and (17 - 1) / 8 gives slot
  // 2. The result has a meaning only for virtual functions.
  return (raw.ptr - 1) / sizeof(void*);
}

TEST(HostInterfaceSlots, ComponentFrameworkInterfaces) {
  EXPECT_EQ(Slot(&IKOMUnknown::QueryInterface), 0u);
  EXPECT_EQ(Slot(&IKOMUnknown::AddRef), 1u);
  EXPECT_EQ(Slot(&IKOMUnknown::Release), 2u);
  // QueryInterface, AddRef and Release take slots 0 to 2, so the first operation an interface adds
  // itself stands at 3.
  EXPECT_EQ(Slot(&IKOMClassFactory::CreateInstance), 3u);
  EXPECT_EQ(Slot(&IComponentFactory::CreateInstance), 3u);
  EXPECT_EQ(Slot(&IPluginDefinition::SetAttribute), 3u);
  EXPECT_EQ(Slot(&IPluginDefinition::Define), 6u);
  EXPECT_EQ(Slot(&IComponentDefinition::Define), 6u);
  EXPECT_EQ(Slot(&IDebugSink::Printf), 3u);
  EXPECT_EQ(Slot(&IDebugSink::VPrintf), 7u);
  EXPECT_EQ(Slot(&IDebugPrinter::Printf), 3u);
  EXPECT_EQ(Slot(&IDebugPrinter::VPrintf), 4u);
  // The typed property accessors checked in the next test end at slot 83, and the operations of
  // the data format follow directly.
  EXPECT_EQ(Slot(&IDataFormat::Clone), 84u);
  EXPECT_EQ(Slot(&IDataFormat::CopyTo), 85u);
  EXPECT_EQ(Slot(&IDataFormat::IsValid), 86u);
  EXPECT_EQ(Slot(&IDataFormatEdit::EndEdit), 3u);
  EXPECT_EQ(Slot(&IDataFormatEdit::BeginEdit), 4u);
  EXPECT_EQ(Slot(&ICodecDataFormat::SetNextFormat), 3u);
  EXPECT_EQ(Slot(&ICodecDataFormat::GetNextFormat), 4u);
  EXPECT_EQ(Slot(&ICodecDataFormat::SetEncoderID), 5u);
  EXPECT_EQ(Slot(&ICodecDataFormat::GetEncoderID), 6u);
  EXPECT_EQ(Slot(&ICodecDataFormat::SetDecoderID), 7u);
  EXPECT_EQ(Slot(&ICodecDataFormat::GetDecoderID), 8u);
}

// The cast to the full signature picks one overload of SetValue. It does not compile when the
// interface has no overload for T.
template <class T>
std::size_t SetterSlot() {
  return Slot(static_cast<u32 (IRVUnknown::*)(const GUID&, T)>(&IRVUnknown::SetValue));
}
template <class T>
std::size_t GetterSlot() {
  return Slot(static_cast<u32 (IRVUnknown::*)(const GUID&, T*)>(&IRVUnknown::GetValue));
}

TEST(HostInterfaceSlots, TypedPropertyAccessors) {
  struct Row {
    const char* type;
    std::size_t setter, getter;  // setter 0: none on this interface
    std::size_t actualSetter, actualGetter;
  };
// Both sides of the conditional are compiled even when S is 0. A type without a setter therefore
// cannot use this macro, and its row is written out by hand.
#define ROW(T, S, G) \
  { #T, S, G, S ? SetterSlot < T>() : 0, GetterSlot < T>() }
  // Setters fill slots 3 to 42 and getters 43 to 83. The distance is 40 for the first two types
  // and 41 after IDataFormatType_t, which takes getter slot 45 but has no setter. Slots 32 and 73
  // are left out here, as they belong to the string accessors checked after the loop.
  const Row rows[] = {
      ROW(AudioChannelType_t, 3, 43),
      ROW(DF_SampleType_t, 4, 44),
      {"IDataFormatType_t", 0, 45, 0, GetterSlot<IDataFormatType_t>()},
      ROW(AudioCompressionType_t, 5, 46),
      ROW(AudioCompressionFamily_t, 6, 47),
      ROW(AudioChannelMode_t, 7, 48),
      ROW(MediaStreamType_t, 8, 49),
      ROW(BD_BufferStatus_t, 9, 50),
      ROW(DF_BitRateType_t, 10, 51),
      ROW(DF_Profile_t, 11, 52),
      ROW(DF_Level_t, 12, 53),
      ROW(void*, 13, 54),
      ROW(CodecOperation_t, 14, 55),
      ROW(DF_FrameLayout_t, 15, 56),
      ROW(DF_BufferLineOrientation_t, 16, 57),
      ROW(DF_ColorSiting_t, 17, 58),
      ROW(DF_AspectRatio_t, 18, 59),
      ROW(DF_ComponentRangeType_t, 19, 60),
      ROW(DF_CompressionFactorLabelType_t, 20, 61),
      ROW(DF_CompressionFamilyEnum_t, 21, 62),
      ROW(DF_CompressedFrameType_t, 22, 63),
      ROW(DF_CompressionType_t, 23, 64),
      ROW(DF_RasterGeometryType_t, 24, 65),
      ROW(DF_BufferFieldOrder_t, 25, 66),
      ROW(DF_ComponentType_t, 26, 67),
      ROW(DF_SignalStandard_t, 27, 68),
      ROW(DF_Resolution_t, 28, 69),
      ROW(DF_ChromaSubSampling_t, 29, 70),
      ROW(DF_ColorComponentOrder_t, 30, 71),
      ROW(DF_ColorSpace_t, 31, 72),
      ROW(_komBool, 33, 74),
      ROW(f64, 34, 75),
      ROW(i64, 35, 76),
      ROW(u64, 36, 77),
      ROW(i32, 37, 78),
      ROW(u32, 38, 79),
      ROW(i16, 39, 80),
      ROW(u16, 40, 81),
      ROW(i8, 41, 82),
      ROW(u8, 42, 83),
  };
#undef ROW
  for (const Row& r : rows) {
    EXPECT_EQ(r.actualSetter, r.setter) << r.type;
    EXPECT_EQ(r.actualGetter, r.getter) << r.type;
  }
  EXPECT_EQ(Slot(static_cast<u32 (IRVUnknown::*)(const GUID&, const char*, u32)>(&IRVUnknown::SetValue)), 32u);
  EXPECT_EQ(Slot(static_cast<u32 (IRVUnknown::*)(const GUID&, char*, u32*)>(&IRVUnknown::GetValue)), 73u);
}

}  // namespace
