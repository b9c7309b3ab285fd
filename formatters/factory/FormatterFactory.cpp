// The formatter creators of DCTFactory: they pick the family class from the
// host's component type and colour space, and the plain or SSE2 class from
// useBase (read afresh at every call).
#include <new>

#include "dct/DCTFactory.h"
#include "formatters/RGB_Input/RGBInputFormatters.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"
#include "formatters/core/FormatterCodes.h"

namespace {

using namespace fmtcodes;

// Wraps construction of one concrete class in a plain function, so that its address can sit in a
// constexpr table. T must be default-constructible and convertible to the base pointer; a class
// that is still abstract, or not derived from the base, fails to compile at its table row.
template <typename T>
CDCTOutputFormatter* MakeOutput() {
  // The nothrow form gives null when memory runs out instead of throwing std::bad_alloc, so
  // callers see the same null as for an unsupported combination. An exception from T's own
  // constructor would still propagate.
  return new (std::nothrow) T();
}
// The input-side twin of MakeOutput. It has to be separate because the function's return type must
// match the pointer type stored in the input tables exactly; a function pointer does not convert
// from derived to base return types.
template <typename T>
CDCTInputFormatter* MakeInput() {
  // The new object belongs to whoever receives it, as neither the tables nor the factory methods
  // below keep a copy of the pointer.
  return new (std::nothrow) T();
}

// One row of a selection table. It holds creators rather than objects, so a table costs no
// construction and each request gets a fresh formatter.
template <typename Base>
struct Entry {
  // The search key. Within one table it should be unique, since the search stops at the first
  // match and a later duplicate could never be reached.
  u32 componentType;
  // Called when useBase is non-zero. The rows are filled by position, so swapping this field with
  // the next would compile and silently reverse the choice.
  Base* (*plain)();
  // Called when useBase is zero. Both creators have the same type and must produce classes for the
  // same component type.
  Base* (*vector)();
};

// Linear search of one table, which has at most six rows. N is deduced from the array reference,
// so a row can be added without updating a count. The creator runs only for the row that matches.
template <typename Base, std::size_t N>
Base* Pick(const Entry<Base> (&table)[N], u32 componentType, u32 useBase) {
  for (const auto& e : table) {
    // For example, kComponentShort with useBase 0 in kRgb passes over three rows, matches the
    // fourth and calls its vector creator. The flag alone decides between the two; the processor
    // is not probed here.
    if (e.componentType == componentType) return useBase ? e.plain() : e.vector();
  }
  // A component type without a row is reported as null, which is how a table states what it does
  // not support.
  return nullptr;
}

using OutEntry = Entry<CDCTOutputFormatter>;
using InEntry = Entry<CDCTInputFormatter>;

// RGB-domain 4:4:4 blocks into an RGB raster.
constexpr OutEntry kRgbDomainRgb[] = {
    {kComponentUChar, MakeOutput<CBaseDCTRGBOutputFormatter_RGB_UCHAR>,
     MakeOutput<COptDCTRGBOutputFormatter_RGB_UCHAR>},
    {kComponentUShort10_6, MakeOutput<CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6>,
     MakeOutput<COptDCTRGBOutputFormatter_RGB_USHORT_10_6>},
    {kComponentShort2_14, MakeOutput<CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14>,
     MakeOutput<COptDCTRGBOutputFormatter_RGB_USHORT_2_14>},
    {kComponentShort, MakeOutput<CBaseDCTRGBOutputFormatter_RGB_SHORT>,
     MakeOutput<COptDCTRGBOutputFormatter_RGB_SHORT>},
};

// RGB-domain 4:4:4 blocks into a Y'CbCr raster (any colour space but RGB).
constexpr OutEntry kRgbDomainYCbCr[] = {
    {kComponentUChar, MakeOutput<CBaseDCTRGBOutputFormatter_YUV_UCHAR>,
     MakeOutput<COptDCTRGBOutputFormatter_YUV_UCHAR>},
    {kComponentUShort10_6, MakeOutput<CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6>,
     MakeOutput<COptDCTRGBOutputFormatter_YUV_USHORT_10_6>},
    {kComponentShort2_14, MakeOutput<CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14>,
     MakeOutput<COptDCTRGBOutputFormatter_YUV_USHORT_2_14>},
    {kComponentFloat, MakeOutput<CBaseDCTRGBOutputFormatter_YUV_FLOAT>,
     MakeOutput<COptDCTRGBOutputFormatter_YUV_FLOAT>},
    {kComponent10Bit2_8, MakeOutput<CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8>,
     MakeOutput<COptDCTRGBOutputFormatter_YUV_10Bit_2_8>},
    {kComponentV210, MakeOutput<CBaseDCTRGBOutputFormatter_YUV_V210>, MakeOutput<COptDCTRGBOutputFormatter_YUV_V210>},
};

// The decoder engine's case: 8-bit planar input.
constexpr OutEntry kYCbCr[] = {
    {kComponentUChar, MakeOutput<CBaseDCTOutputFormatter_YUV_UCHAR>, MakeOutput<COptDCTOutputFormatter_YUV_UCHAR>},
    {kComponentUShort10_6, MakeOutput<CBaseDCTOutputFormatterYUV_USHORT_10_6>,
     MakeOutput<COptDCTOutputFormatterYUV_USHORT_10_6>},
    {kComponentShort2_14, MakeOutput<CBaseDCTOutputFormatterYUV_USHORT_2_14>,
     MakeOutput<COptDCTOutputFormatterYUV_USHORT_2_14>},
    {kComponentFloat, MakeOutput<CBaseDCTOutputFormatterYUV_FLOAT>, MakeOutput<COptDCTOutputFormatter_YUV_FLOAT>},
    {kComponent10Bit2_8, MakeOutput<CBaseOutputFormatter_YUV_10Bit_2_8>, MakeOutput<COptOutputFormatter_YUV_10Bit_2_8>},
    {kComponentV210, MakeOutput<CBaseDCTOutputFormatterYUV_V210>, MakeOutput<COptDCTOutputFormatterYUV_V210>},
};
// RGB rasters have no rows for float, 2_8 or V210 output, so those types give null here although
// kYCbCr accepts them. kComponentShort is the reverse: present here, absent there.
constexpr OutEntry kRgb[] = {
    {kComponentUChar, MakeOutput<CBaseDCTOutputFormatter_RGB_UCHAR>, MakeOutput<COptDCTOutputFormatter_RGB_UCHAR>},
    {kComponentUShort10_6, MakeOutput<CBaseDCTOutputFormatter_RGB_USHORT_10_6>,
     MakeOutput<COptDCTOutputFormatter_RGB_USHORT_10_6>},
    {kComponentShort2_14, MakeOutput<BaseOutputFormatter_RGB_USHORT_2_14>,
     MakeOutput<OptOutputFormatter_RGB_USHORT_2_14>},
    {kComponentShort, MakeOutput<CBaseDCTOutputFormatter_RGB_SHORT>, MakeOutput<COptDCTOutputFormatter_RGB_SHORT>},
};

// 16-bit planar input at full resolution.
constexpr OutEntry kYCbCr10BitIn[] = {
    {kComponentUChar, MakeOutput<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>,
     MakeOutput<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>},
    {kComponentUShort10_6, MakeOutput<CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn>,
     MakeOutput<COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn>},
    {kComponentShort2_14, MakeOutput<CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn>,
     MakeOutput<COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn>},
    {kComponentFloat, MakeOutput<CBaseDCTOutputFormatterYUV_FLOAT_10BitIn>,
     MakeOutput<COptDCTOutputFormatter_YUV_FLOAT_10BitIn>},
    {kComponent10Bit2_8, MakeOutput<CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn>,
     MakeOutput<COptOutputFormatter_YUV_10Bit_2_8_10BitIn>},
    {kComponentV210, MakeOutput<CBaseDCTOutputFormatterYUV_V210_10BitIn>,
     MakeOutput<COptDCTOutputFormatterYUV_V210_10BitIn>},
};
// Covers the same four component types as kRgb. At full resolution tenBitInput therefore changes
// which class is made, not which RGB outputs are available; a type added to one table needs a row
// in the other to keep that so.
constexpr OutEntry kRgb10BitIn[] = {
    {kComponentUChar, MakeOutput<CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn>,
     MakeOutput<COptDCTOutputFormatter_RGB_UCHAR_10BitIn>},
    {kComponentUShort10_6, MakeOutput<CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn>,
     MakeOutput<COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn>},
    {kComponentShort2_14, MakeOutput<BaseOutputFormatter_RGB_USHORT_2_14_10BitIn>,
     MakeOutput<OptOutputFormatter_RGB_USHORT_2_14_10BitIn>},
    {kComponentShort, MakeOutput<CBaseDCTOutputFormatter_RGB_SHORT_10BitIn>,
     MakeOutput<COptDCTOutputFormatter_RGB_SHORT_10BitIn>},
};

// Ten-bit input at reduced resolution: only the 8-bit Y'CbCr classes.
constexpr OutEntry kYCbCrReduced10BitIn[] = {
    {kComponentUChar, MakeOutput<CBaseDCTOutputFormatter_YUV_UCHAR>, MakeOutput<COptDCTOutputFormatter_YUV_UCHAR>},
    {kComponentType2, MakeOutput<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>,
     MakeOutput<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>},
};

// Keyed by the same six component types as kYCbCr, so each Y'CbCr raster layout that can be
// written from 8-bit planar input can also be read.
constexpr InEntry kInputYCbCr[] = {
    {kComponentUChar, MakeInput<CBaseDCTInputFormatter_YUV_UCHAR>, MakeInput<COptDCTInputFormatter_YUV_UCHAR>},
    {kComponentUShort10_6, MakeInput<CBaseDCTInputFormatter_YUV_USHORT_10_6>,
     MakeInput<COptDCTInputFormatter_YUV_USHORT_10_6>},
    {kComponentShort2_14, MakeInput<CBaseInputFormatterYUV_Short_2_14>, MakeInput<COptInputFormatter_YUV_USHORT_2_14>},
    {kComponentFloat, MakeInput<CBaseDCTInputFormatter_YUV_FLOAT>, MakeInput<COptDCTInputFormatter_YUV_FLOAT>},
    {kComponent10Bit2_8, MakeInput<CBaseInputFormatterYUV_10_2_8>, MakeInput<COptInputFormatter_YUV_10Bit_2_8>},
    {kComponentV210, MakeInput<CBaseInputFormatterYUV_V210>, MakeInput<COptDCTInputFormatter_YUV_V210>},
};
// Accepts the four types of kRgb, and likewise leaves out float, 2_8 and V210.
constexpr InEntry kInputRgb[] = {
    {kComponentUChar, MakeInput<CBaseDCTInputFormatter_RGB_UCHAR>, MakeInput<COptDCTInputFormatter_RGB_UCHAR>},
    {kComponentUShort10_6, MakeInput<CBaseDCTInputFormatter_RGB_USHORT_10_6>,
     MakeInput<COptDCTInputFormatter_RGB_USHORT_10_6>},
    {kComponentShort2_14, MakeInput<CBaseDCTInputFormatter_RGB_USHORT_2_14>,
     MakeInput<COptDCTInputFormatter_RGB_USHORT_2_14>},
    {kComponentShort, MakeInput<CBaseDCTInputFormatter_RGB_SHORT>, MakeInput<COptDCTInputFormatter_RGB_SHORT>},
};
// Used in place of kInputRgb when rgbDomain is set. The component types are the same four, so the
// switch changes the class and not the accepted layouts.
constexpr InEntry kInputRgbDomain[] = {
    {kComponentUChar, MakeInput<CBaseDCTRGBInputFormatter_RGB_UCHAR>, MakeInput<COptDCTRGBInputFormatter_RGB_UCHAR>},
    {kComponentUShort10_6, MakeInput<CBaseDCTRGBInputFormatter_RGB_USHORT_10_6>,
     MakeInput<COptDCTRGBInputFormatter_RGB_USHORT_10_6>},
    {kComponentShort2_14, MakeInput<CBaseDCTRGBInputFormatter_RGB_USHORT_2_14>,
     MakeInput<COptDCTRGBInputFormatter_RGB_USHORT_2_14>},
    {kComponentShort, MakeInput<CBaseDCTRGBInputFormatter_RGB_SHORT>, MakeInput<COPtDCTRGBInputFormatter_RGB_SHORT>},
};

}  // namespace

// Narrows the request to one table by domain, input depth, resolution and colour space, in that
// order, and leaves the component type and useBase to Pick. The caller owns the result and must
// check it for null, which stands for both an unsupported combination and a failed allocation.
CDCTOutputFormatter* DCTFactory::CreateOutputFormatter(u32 componentType, u32 resolution, u32 tenBitInput,
                                                       u32 colorSpace) {
  // Tested first because it overrides the rest: in this branch resolution and tenBitInput have no
  // effect on the choice.
  if (rgbDomain) {
    return colorSpace == kColorSpaceRGB ? Pick(kRgbDomainRgb, componentType, useBase)
                                        : Pick(kRgbDomainYCbCr, componentType, useBase);
  }
  // Resolution is not consulted for 8-bit input; the same classes serve full and reduced sizes.
  if (!tenBitInput) {
    if (IsYCbCrColorSpace(colorSpace)) return Pick(kYCbCr, componentType, useBase);
    if (colorSpace == kColorSpaceRGB) return Pick(kRgb, componentType, useBase);
    return nullptr;
  }
  // Only the exact full-resolution code selects the wide ten-bit tables; every other value falls
  // through to the reduced table below.
  if (resolution == kResolutionFull) {
    if (IsYCbCrColorSpace(colorSpace)) return Pick(kYCbCr10BitIn, componentType, useBase);
    if (colorSpace == kColorSpaceRGB) return Pick(kRgb10BitIn, componentType, useBase);
    return nullptr;
  }
  // Only RGB is turned away here; other colour space values go on to the table without the
  // IsYCbCrColorSpace test used above.
  if (colorSpace == kColorSpaceRGB) return nullptr;
  // Here kComponentUChar yields the same classes as for 8-bit input, while kComponentType2 yields
  // the pair that kComponentUChar selects at full resolution. A request for kComponentV210, valid
  // at full resolution, gives null.
  return Pick(kYCbCrReduced10BitIn, componentType, useBase);
}

// Mirrors the output side with fewer inputs: neither resolution nor bit depth takes part.
// Ownership and the meaning of null are the same.
CDCTInputFormatter* DCTFactory::CreateInputFormatter(u32 componentType, u32 colorSpace) {
  if (rgbDomain) {
    // Unlike the output side, the RGB domain has no Y'CbCr table for input, so a colour space
    // other than RGB gives null whatever the component type.
    return colorSpace == kColorSpaceRGB ? Pick(kInputRgbDomain, componentType, useBase) : nullptr;
  }
  if (IsYCbCrColorSpace(colorSpace)) return Pick(kInputYCbCr, componentType, useBase);
  if (colorSpace == kColorSpaceRGB) return Pick(kInputRgb, componentType, useBase);
  return nullptr;
}
