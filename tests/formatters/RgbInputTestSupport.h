#pragma once
// RGB input readers under test: creation through the factory, a raster of
// four-unit (or three-unit) pixels sized exactly to what the reader may
// touch, and the conversion arithmetic written out from the formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_Input/RGBInputCommon.h"
#include "formatters/RGB_Input/RGBInputFormatters.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace rgbtest {

using rgbin::Raster;

enum : u32 { kUChar = 1, kShort = 16, k2_14 = 8, k10_6 = 4 };

inline Raster RasterOf(u32 componentType) {
  switch (componentType) {
    case kUChar: return Raster::UChar;
    case kShort: return Raster::Short;
    case k2_14: return Raster::U2_14;
    default: return Raster::U10_6;
  }
}
inline const char* Name(u32 componentType) {
  switch (componentType) {
    case kUChar: return "RGB_UCHAR";
    case kShort: return "RGB_SHORT";
    case k2_14: return "RGB_USHORT_2_14";
    default: return "RGB_USHORT_10_6";
  }
}
inline std::string Label(u32 ct, bool plain) { return std::string(plain ? "plain " : "SSE2 ") + Name(ct); }

inline constexpr u32 kTypes[] = {kUChar, kShort, k2_14, k10_6};

inline std::unique_ptr<CDCTInputFormatter> Create(u32 componentType, bool plain, bool rgbDomain = false) {
  DCTFactory f{};
  f.useBase = plain ? 1 : 0;
  f.rgbDomain = rgbDomain ? 1 : 0;
  return std::unique_ptr<CDCTInputFormatter>(f.CreateInputFormatter(componentType, fmtcodes::kColorSpaceRGB));
}

inline FormatterInfo_t BaseInfo(u16 width, u16 height, u8 bitDepth = 8) {
  FormatterInfo_t i;
  i.width = width;
  i.height = height;
  i.bitDepth = bitDepth;
  i.lumaMin = i.chromaMin = 0;
  i.lumaMax = i.chromaMax = static_cast<u16>((1 << bitDepth) - 1);
  i.sourceChromaFormat = fmtcodes::kChroma422;
  i.bufferFieldOrder = 1;
  i.separateFields = 1;
  i.blockLayout = 4;
  i.colorComponentOrder = 8;  // B, G, R, A
  i.rgbMatrix601 = 1;
  return i;
}

inline std::unique_ptr<CDCTInputFormatter> Configured(u32 ct, bool plain, const FormatterInfo_t& info,
                                                      bool rgbDomain = false) {
  auto p = Create(ct, plain, rgbDomain);
  EXPECT_NE(p, nullptr);
  if (p) {
    EXPECT_EQ(p->Configure(&info), FORMATTER_SUCCESSFUL) << Label(ct, plain);
  }
  return p;
}

// A raster of `rows` rows of `width` pixels, `samples` units a pixel, pitch
// width x samples units. Units are bytes (RGB_UCHAR) or 16-bit words.
class RgbRaster {
 public:
  RgbRaster(u32 componentType, u32 width, u32 rows, u32 samples = 4, u32 order = 8)
      : unit_(componentType == kUChar ? 1 : 2),
        width_(width),
        samples_(samples),
        order_(order),
        bytes_(static_cast<std::size_t>(width) * rows * samples * unit_, 0) {}

  const u8* data() const { return bytes_.data(); }
  u32 pitchBytes() const { return width_ * samples_ * unit_; }

  void SetUnit(u32 x, u32 y, u32 u, u16 v) {
    const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * samples_ + u;
    if (unit_ == 1) {
      bytes_[i] = static_cast<u8>(v);
    } else {
      std::memcpy(&bytes_[2 * i], &v, 2);
    }
  }
  // Positions of R, G, B in a pixel by component order (four-unit orders 4
  // and anything else; three-unit orders 64 and 128).
  void Set(u32 x, u32 y, u16 r, u16 g, u16 b) {
    u32 pr, pg, pb;
    switch (order_) {
      case 4: pr = 1, pg = 2, pb = 3; break;
      case 64: pr = 0, pg = 1, pb = 2; break;
      default: pr = 2, pg = 1, pb = 0; break;
    }
    SetUnit(x, y, pr, r);
    SetUnit(x, y, pg, g);
    SetUnit(x, y, pb, b);
  }
  void Fill(u16 r, u16 g, u16 b) {
    for (u32 y = 0; y < bytes_.size() / pitchBytes(); ++y)
      for (u32 x = 0; x < width_; ++x) Set(x, y, r, g, b);
  }

 private:
  u32 unit_, width_, samples_, order_;
  std::vector<u8> bytes_;
};

// Component of a grey test value at b bits, as the plain readers bring it.
inline u32 PlainDepth(u32 ct, i32 v, u32 b) {
  const u32 h = b < 16 ? 1u << (15 - b) : 0u;
  switch (ct) {
    case kUChar: return static_cast<u32>(v) << (b - 8);
    case k2_14: return (rgbin::Studio2_14(v) + h) >> (16 - b);
    default: return (static_cast<u32>(v) + h) >> (16 - b);
  }
}

struct Params {
  u32 w[4] = {0, 0, 0, 0};
  Params& Last(u32 v) {
    w[0] = v;
    return *this;
  }
  Params& NoShift(u32 v) {
    w[2] = v;
    return *this;
  }
  Params& Stacked(u32 v) {
    w[3] = v;
    return *this;
  }
};

}  // namespace rgbtest
