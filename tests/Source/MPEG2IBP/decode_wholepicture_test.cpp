// Whole-picture decoding of MPEG-1 on hand-built I pictures of 22 x 18
// macroblocks (every block DC-only, flat mid grey): slices spanning rows,
// zero bytes between slices, addresses past the picture and data that ends
// inside a run of stuffing, on both roads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/Source/MPEG2IBP/decode_harness.h"
#include "tests/support/BitWriter.h"

namespace {

using testsupport::BitWriter;

constexpr u32 kColumns = 22, kRows = 18;

// The sequence, group and I-picture headers of the committed MPEG-1 stream.
std::vector<u8> Headers() {
  const std::vector<u8> bytes = decodetest::ReadFile(testsupport::TestDataPath("mpeg1_352x288.m1v"));
  for (std::size_t i = 4; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 1)
      return std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<long>(i));
  return {};
}

// One intra macroblock with six DC-only blocks of differential 0.
void FlatMacroblock(BitWriter& w, const char* increment = "1") {
  w.Code(increment).Code("1");                           // increment, macroblock_type intra
  for (int b = 0; b < 4; ++b) w.Code("100").Code("10");  // luma dc size 0, end of block
  for (int b = 0; b < 2; ++b) w.Code("00").Code("10");   // chroma dc size 0, end of block
}

void SliceHeader(BitWriter& w, u8 v) { w.StartCode(v).Bits(8, 5).Bit(false); }

struct Outcome {
  i32 decode = 0;
  i32 flush = 0;
  std::vector<u8> raster;
};

Outcome Decode(const std::function<void(BitWriter&)>& slices, u32 simd) {
  decodetest::StreamShape shape;
  shape.width = 352;
  shape.height = 288;
  VeskMPEG2IBPCodec::StartLibrary();
  const testsupport::PlainRoad road(simd == 0);
  std::unique_ptr<VeskMPEG2IBPCodec> impl(
      static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
  const CompInfo_t row = decodetest::RowFor(shape);
  const UDFInfo_t out = decodetest::OutputFor(shape);
  Outcome o;
  EXPECT_EQ(impl->Setup(&out, &row, 2), 0);
  EXPECT_EQ(impl->SetNumberOfThreads(2), 0);
  impl->SetInterFieldGapForDecode(0);
  impl->SetRowBytesForDecode(352 * 2);
  const std::vector<u8> headers = Headers();
  StreamInfo_t info{};
  EXPECT_EQ(impl->ParseSequenceHeader(headers.data(), &info, static_cast<u32>(headers.size())), 0);
  EXPECT_EQ(impl->core->singleThreadDecoders[0]->simdFlag, simd);
  BitWriter w;
  w.Append(headers);
  slices(w);
  w.Align();
  const std::vector<u8> picture = w.Bytes();
  o.raster.assign(352 * 2 * 288, 0);
  u32 bs = 1, ds = 0;
  o.decode = impl->DecodeStream(picture.data(), o.raster.data(), static_cast<u32>(picture.size()), 0, &bs, &ds, 0,
                                nullptr, nullptr);
  if (o.decode == 0) {
    EXPECT_EQ(ds, 64u);
  }
  bs = 1;
  o.flush = impl->DecodeStream(nullptr, o.raster.data(), 0, 0, &bs, &ds, 0, nullptr, nullptr);
  return o;
}

// Luma bytes of the YUYV raster that are not mid grey.
int NotGrey(const std::vector<u8>& raster) {
  int n = 0;
  for (std::size_t i = 0; i < raster.size(); i += 2) n += raster[i] != 128;
  return n;
}

TEST(WholePicture, OneSliceSpansEveryRow) {
  for (const u32 simd : {0u, 1u}) {
    const Outcome o = Decode(
        [](BitWriter& w) {
          SliceHeader(w, 1);
          for (u32 m = 0; m < kColumns * kRows; ++m) FlatMacroblock(w);
        },
        simd);
    EXPECT_EQ(o.decode, 0) << simd;
    EXPECT_EQ(o.flush, 0) << simd;
    EXPECT_EQ(NotGrey(o.raster), 0) << simd;
  }
}

TEST(WholePicture, ZeroBytesBetweenSlicesAreStuffing) {
  for (const u32 simd : {0u, 1u}) {
    const Outcome o = Decode(
        [](BitWriter& w) {
          for (u32 r = 0; r < kRows; ++r) {
            SliceHeader(w, static_cast<u8>(r + 1));
            for (u32 m = 0; m < kColumns; ++m) FlatMacroblock(w);
            w.Align();
            for (int z = 0; z < 5; ++z) w.Byte(0);
          }
        },
        simd);
    EXPECT_EQ(o.decode, 0) << simd;
    EXPECT_EQ(NotGrey(o.raster), 0) << simd;
  }
}

TEST(WholePicture, IncrementCarriesIntoTheNextRowAndStopsAtThePictureEnd) {
  for (const u32 simd : {0u, 1u}) {
    // Row 3's slice starts with increment 40: address 2 x 22 + 39 = 83.
    const Outcome o = Decode(
        [](BitWriter& w) {
          SliceHeader(w, 1);
          for (u32 m = 0; m < 83; ++m) FlatMacroblock(w);
          w.Align();
          SliceHeader(w, 3);
          FlatMacroblock(w, "00000001000 00010");  // escape (33) + 7
          for (u32 m = 84; m < kColumns * kRows; ++m) FlatMacroblock(w);
        },
        simd);
    EXPECT_EQ(o.decode, 0) << simd;
    EXPECT_EQ(NotGrey(o.raster), 0) << simd;
  }
}

TEST(WholePicture, AddressesOutsideThePictureAndEndlessStuffingFail) {
  for (const u32 simd : {0u, 1u}) {
    // Last row, first increment 40: past the last macroblock.
    const Outcome past = Decode(
        [](BitWriter& w) {
          SliceHeader(w, 1);
          FlatMacroblock(w);
          w.Align();
          SliceHeader(w, 18);
          FlatMacroblock(w, "00000001000 00010");
        },
        simd);
    EXPECT_EQ(past.decode, MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR) << simd;
    // Skipped macroblocks running past the end.
    const Outcome skipped = Decode(
        [](BitWriter& w) {
          SliceHeader(w, 1);
          for (u32 m = 0; m < kColumns * kRows - 2; ++m) FlatMacroblock(w);
          FlatMacroblock(w, "0010");  // increment 5: three past the end
        },
        simd);
    EXPECT_EQ(skipped.decode, MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR) << simd;
    // Stuffing up to the end of the data.
    const Outcome stuffing = Decode(
        [](BitWriter& w) {
          SliceHeader(w, 1);
          FlatMacroblock(w);
          for (int k = 0; k < 200; ++k) w.Code("00000001111");
        },
        simd);
    EXPECT_EQ(stuffing.decode, MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR) << simd;
  }
}

TEST(WholePicture, DPicturesCarryOnlyDcAndAnEndOfMacroblockBit) {
  for (const u32 simd : {0u, 1u}) {
    decodetest::StreamShape shape;
    shape.width = 352;
    shape.height = 288;
    VeskMPEG2IBPCodec::StartLibrary();
    const testsupport::PlainRoad road(simd == 0);
    std::unique_ptr<VeskMPEG2IBPCodec> impl(
        static_cast<VeskMPEG2IBPCodec*>(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr)));
    const CompInfo_t row = decodetest::RowFor(shape);
    const UDFInfo_t out = decodetest::OutputFor(shape);
    ASSERT_EQ(impl->Setup(&out, &row, 2), 0);
    ASSERT_EQ(impl->SetNumberOfThreads(2), 0);
    impl->SetRowBytesForDecode(352 * 2);
    const std::vector<u8> headers = Headers();
    StreamInfo_t info{};
    ASSERT_EQ(impl->ParseSequenceHeader(headers.data(), &info, static_cast<u32>(headers.size())), 0);
    ASSERT_EQ(impl->core->singleThreadDecoders[0]->simdFlag, simd);
    std::vector<u8> raster(352 * 2 * 288);

    BitWriter i;
    i.Append(headers);
    SliceHeader(i, 1);
    for (u32 m = 0; m < kColumns * kRows; ++m) FlatMacroblock(i);
    i.Align();
    // D picture: the first luma DC differential +1 lifts every luma block
    // to 129 through the predictor; chroma stays 128.
    BitWriter d;
    d.StartCode(0x00).Bits(1, 10).Bits(4, 3).Bits(0xFFFF, 16).Bit(false);
    SliceHeader(d, 1);
    for (u32 m = 0; m < kColumns * kRows; ++m) {
      d.Code("1").Code("1");  // increment, macroblock_type
      d.Code(m == 0 ? "00 1" : "100");
      for (int b = 1; b < 4; ++b) d.Code("100");
      d.Code("00").Code("00");
      d.Code("1");  // end_of_macroblock
    }
    d.Align();
    for (const BitWriter* w : {&i, &d}) {
      u32 bs = 1, ds = 0;
      ASSERT_EQ(impl->DecodeStream(w->Bytes().data(), raster.data(), static_cast<u32>(w->Bytes().size()), 0, &bs, &ds,
                                   0, nullptr, nullptr),
                0)
          << simd;
    }
    const u8* store = impl->core->stream.targetStore;
    ASSERT_NE(store, nullptr);
    int wrong = 0;
    for (u32 k = 0; k < 352 * 288; ++k) wrong += store[k] != 129;
    for (u32 k = 0; k < 352 * 144; ++k) wrong += store[352 * 288 + k] != 128;
    EXPECT_EQ(wrong, 0) << simd;
  }
}

}  // namespace
