/*
 * Checks the property storage behind buffer descriptors and data formats, and then what data
 * formats add to it: edit counts, cloning, copying, chaining and several interfaces on one object.
 * Values are kept with their exact type, and a refused read leaves the caller's output alone, so
 * the tests preload outputs with marker values. Objects are held either by a KOMPtr or by a raw
 * pointer that the test releases itself. In the raw case the result of Release, zero for the last
 * reference, is part of the check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/Guids.h"
#include "framework/KOMPtr.h"
#include "host/HostRoot.h"

namespace {

// Any object still alive after the test body fails the comparison in TearDown, even if every other
// check passed.
struct BagTest : ::testing::Test {
  void SetUp() override { liveBefore = GetHostLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(GetHostLiveObjectCount(), liveBefore); }
  HostRoot root;
  u32 liveBefore = 0;
};

// All calls use the same key, so each write must replace both the value and the type left by the
// call before. The comparison is by bytes, which serves enums, pointers and doubles alike and
// allows no rounding.
template <class T>
void RoundTrip(IRVUnknown* bag, T value, const char* name) {
  constexpr GUID key = MakeGuid("{ABCDEF01-2345-6789-ABCD-EF0123456789}");
  EXPECT_EQ(bag->SetValue(key, value), 0u) << name;
  T out{};
  EXPECT_EQ(bag->GetValue(key, &out), 0u) << name;
  EXPECT_EQ(std::memcmp(&out, &value, sizeof(T)), 0) << name;
  // Read through another type of the same width: refused, output untouched.
  if constexpr (sizeof(T) == 4) {
    // With the width equal, only the stored type can cause the refusal. DF_Profile_t itself is
    // left out because reading it back would rightly succeed.
    DF_Profile_t other = static_cast<DF_Profile_t>(0x55);
    if constexpr (!std::is_same_v<T, DF_Profile_t>) {
      EXPECT_NE(bag->GetValue(key, &other), 0u) << name;
      EXPECT_EQ(other, static_cast<DF_Profile_t>(0x55)) << name;
    }
  }
}

TEST_F(BagTest, TypedValuesRoundTripAndOnlyThroughTheirType) {
  KOMPtr<IBufferDescriptor> bd;
  // Attach takes over the reference the new object was born with. Adding another one here would
  // keep the object alive past the teardown check.
  bd.Attach(root.NewBufferDescriptor());
  RoundTrip(bd.Get(), static_cast<DF_Level_t>(16), "DF_Level_t");
  RoundTrip(bd.Get(), static_cast<DF_Profile_t>(4), "DF_Profile_t");
  RoundTrip(bd.Get(), static_cast<BD_BufferStatus_t>(256), "BD_BufferStatus_t");
  RoundTrip(bd.Get(), komTrue, "_komBool");
  RoundTrip(bd.Get(), u32{0xFFFFFFFFu}, "unsigned long");
  RoundTrip(bd.Get(), i32{-5}, "long");
  RoundTrip(bd.Get(), f64{29.97}, "double");
  RoundTrip(bd.Get(), i64{-1}, "__int64");
  // This value needs 41 bits, so storage cut to 32 bits would read back 0.
  RoundTrip(bd.Get(), u64{1} << 40, "unsigned __int64");
  RoundTrip(bd.Get(), i16{-2}, "short");
  RoundTrip(bd.Get(), u16{65535}, "unsigned short");
  RoundTrip(bd.Get(), i8{-3}, "signed char");
  RoundTrip(bd.Get(), u8{250}, "unsigned char");
  u8 storage[4];
  RoundTrip(bd.Get(), static_cast<void*>(storage), "void*");

  // A missing key leaves the output as it was.
  u32 missing = 99;
  EXPECT_NE(bd->GetValue(PropKey_RowBytes, &missing), 0u);
  EXPECT_EQ(missing, 99u);
  EXPECT_NE(bd->GetValue(PropKey_RowBytes, static_cast<u32*>(nullptr)), 0u);
}

TEST_F(BagTest, StringsAreCutAndReadIntoBuffersThatFit) {
  KOMPtr<IDataFormat> df;
  df.Attach(root.NewDataFormat(true));
  const std::string longText(300, 'n');
  // The size limit counts the terminator: of the 300 characters, 255 are kept.
  EXPECT_EQ(df->SetValue(PropKey_Name, longText.c_str(), 256), 0u);
  char buffer[300];
  // On entry size is the room in the buffer, and on success it becomes the length without the
  // terminator.
  u32 size = sizeof buffer;
  EXPECT_EQ(df->GetValue(PropKey_Name, buffer, &size), 0u);
  EXPECT_EQ(size, 255u);
  EXPECT_EQ(std::string(buffer), std::string(255, 'n'));

  // A limit of 5 leaves four characters and the terminator.
  EXPECT_EQ(df->SetValue(PropKey_Name, "MPEG-2 MP@ML", 5), 0u);
  size = sizeof buffer;
  EXPECT_EQ(df->GetValue(PropKey_Name, buffer, &size), 0u);
  EXPECT_STREQ(buffer, "MPEG");
  // Too small (no room for the terminator): refused, nothing written.
  std::memset(buffer, '#', sizeof buffer);
  // The stored text needs five bytes, so four are refused. The size is not raised to the needed
  // value, so a caller cannot learn it from this call.
  size = 4;
  EXPECT_NE(df->GetValue(PropKey_Name, buffer, &size), 0u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_NE(df->SetValue(PropKey_Name, nullptr, 10), 0u);
  EXPECT_NE(df->SetValue(PropKey_Name, "x", 0), 0u);
}

TEST_F(BagTest, DataFormatClassesAnswerIsCompressed) {
  KOMPtr<IComponentFactory> f;
  ASSERT_EQ(root.QueryInterface(IID_IComponentFactory, f.OutVoid()), KOM_S_OK);
  for (bool compressed : {true, false}) {
    KOMPtr<IDataFormat> df;
    ASSERT_EQ(f->CreateInstance(compressed ? CLSID_CompressedDataFormat : CLSID_UncompressedDataFormat, nullptr,
                                IID_IDataFormat, df.OutVoid()),
              KOM_S_OK);
    // The odd start value makes sure the answer was really written.
    _komBool isCompressed = static_cast<_komBool>(7);
    EXPECT_EQ(df->GetValue(PropKey_IsCompressed, &isCompressed), 0u);
    EXPECT_EQ(isCompressed, compressed ? komTrue : komFalse);
    EXPECT_EQ(df->IsValid(), 1u);
  }
}

TEST_F(BagTest, EditsAreCounted) {
  HostDataFormat* df = root.NewDataFormat(false);
  KOMPtr<IDataFormatEdit> edit;
  ASSERT_EQ(df->QueryInterface(IID_IDataFormatEdit, edit.OutVoid()), KOM_S_OK);
  edit->BeginEdit();
  edit->EndEdit();
  // The second edit is left open on purpose: the two counters are independent, and an unfinished
  // edit does not stop the object from being released.
  edit->BeginEdit();
  EXPECT_EQ(df->BeginEditCount(), 2u);
  EXPECT_EQ(df->EndEditCount(), 1u);
  // The edit interface holds its own reference, so it must go first for the Release below to reach
  // zero.
  edit.Reset();
  EXPECT_EQ(df->Release(), 0u);
}

TEST_F(BagTest, CloneCopyToAndTheNextFormatChain) {
  HostDataFormat* a = root.NewDataFormat(true);
  HostDataFormat* b = root.NewDataFormat(true);
  a->SetValue(PropKey_VCID, u32{4000});
  a->SetValue(PropKey_SignalStandard, static_cast<DF_SignalStandard_t>(2));
  a->SetValue(PropKey_Name, "MPEG2", 256);
  a->SetDecoderID(CLSID_MPEG2IBPCodec);
  a->SetNextFormat(b);
  EXPECT_EQ(b->RefCount(), 2u);  // the link is counted

  IDataFormat* clone = a->Clone();
  ASSERT_NE(clone, nullptr);
  HostDataFormat* c = HostDataFormat::From(clone);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->RefCount(), 1u);
  // The clone carries the link along and counts it: one reference for the test, one for a and one
  // for the clone.
  EXPECT_EQ(b->RefCount(), 3u);
  u32 vcid = 0;
  EXPECT_EQ(clone->GetValue(PropKey_VCID, &vcid), 0u);
  EXPECT_EQ(vcid, 4000u);
  EXPECT_TRUE(c->DecoderID() == CLSID_MPEG2IBPCodec);
  EXPECT_TRUE(c->EncoderID() == GUID_NULL);

  // Walk: c -> b -> end of chain.
  KOMPtr<ICodecDataFormat> next;
  EXPECT_EQ(c->GetNextFormat(next.Out()), KOM_S_OK);
  EXPECT_EQ(next.Get(), static_cast<ICodecDataFormat*>(b));
  KOMPtr<ICodecDataFormat> end;
  EXPECT_EQ(b->GetNextFormat(end.Out()), KOM_E_FAIL);
  EXPECT_FALSE(end);
  // Only the result code at the end of the chain changes, the pointer stays null. A caller walking
  // the chain therefore has to test the pointer and not just the result.
  root.Faults().SetEndOfChainResult(KOM_S_OK);
  EXPECT_EQ(b->GetNextFormat(end.Out()), KOM_S_OK);
  EXPECT_FALSE(end);
  // This pointer holds a reference to b, which would upset the final count of b.
  next.Reset();

  // CopyTo replaces the target's properties, identifiers and link.
  HostDataFormat* target = root.NewDataFormat(false);
  target->SetValue(PropKey_Width, u32{1920});
  // Since b has no width, the 1920 must vanish rather than survive a merge, and the compressed
  // flag follows the source too.
  EXPECT_EQ(b->CopyTo(target), KOM_S_OK);
  EXPECT_FALSE(target->Bag().Has(PropKey_Width));
  EXPECT_TRUE(target->IsCompressedFormat());
  EXPECT_EQ(a->CopyTo(target), KOM_S_OK);
  // Next lends the pointer without adding a reference, as the final count of b confirms.
  EXPECT_EQ(target->Next(), static_cast<ICodecDataFormat*>(b));
  char name[16];
  u32 size = sizeof name;
  EXPECT_EQ(target->GetValue(PropKey_Name, name, &size), 0u);
  EXPECT_STREQ(name, "MPEG2");
  EXPECT_EQ(a->CopyTo(nullptr), KOM_E_POINTER);

  a->SetValid(false);
  EXPECT_EQ(a->IsValid(), 0u);
  // Copying onto a target that already links to b must not leave an extra reference behind.
  EXPECT_EQ(a->CopyTo(target), KOM_S_OK);
  EXPECT_EQ(target->IsValid(), 0u);

  // Four references to b exist here: the test's own and one link each from target, clone and a.
  // Every release drops one link, which leaves 1.
  EXPECT_EQ(target->Release(), 0u);
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(b->RefCount(), 1u);
  EXPECT_EQ(b->Release(), 0u);
}

TEST_F(BagTest, FacesShareOneObject) {
  HostDataFormat* df = root.NewDataFormat(true);
  KOMPtr<ICodecDataFormat> codec;
  KOMPtr<IDataFormat> format;
  ASSERT_EQ(df->QueryInterface(IID_ICodecDataFormat, codec.OutVoid()), KOM_S_OK);
  ASSERT_EQ(codec->QueryInterface(IID_IDataFormat, format.OutVoid()), KOM_S_OK);
  // With several base interfaces the addresses of the faces may differ, so df is converted to the
  // same interface before comparing.
  EXPECT_EQ(format.Get(), static_cast<IDataFormat*>(df));
  EXPECT_EQ(HostDataFormat::From(codec.Get()), df);
  // One reference from creation and one for each of the two queries: all faces share a single
  // count.
  EXPECT_EQ(df->RefCount(), 3u);
  codec.Reset();
  format.Reset();
  EXPECT_EQ(df->Release(), 0u);
}

}  // namespace
