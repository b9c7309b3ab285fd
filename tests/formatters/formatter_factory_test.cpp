// Output and input formatter creators: class selection, fresh state,
// the fixed answers of the RGB-domain classes and the families' Init forms.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "dct/DCTFactory.h"
#include "formatters/RGB_Input/RGBInputFormatters.h"
#include "formatters/RGB_SHORT/RGBShortFormatters.h"
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"
#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_16/YUV16Formatters.h"
#include "formatters/YUV_UCHAR/YUVUCharFormatters.h"

namespace {

// Sets the two members the selection tests vary. A nonzero useBase is matched against the plain
// column of the tables, zero against the vector column, so one row checks two factories.
DCTFactory MakeFactory(u32 useBase, u32 rgbDomain) {
  DCTFactory f{};
  f.useBase = useBase;
  f.rgbDomain = rgbDomain;
  return f;
}

// Rows fill this struct by position, so the field order is part of the table's format: rgbDomain
// goes to MakeFactory and the next four go to CreateOutputFormatter in the order they stand here.
struct OutCase {
  u32 rgbDomain, componentType, resolution, tenBitInput, colorSpace;
  const std::type_info* plain;  // null: no formatter
  // Expected class when useBase is 0; in kOutCases it is null exactly where plain is null, so a
  // missing formatter never depends on useBase.
  const std::type_info* vector;
};

// type_info objects live until the program ends, so the tables can keep plain pointers to them.
// The tests compare the objects and not the addresses, because one type may have more than one
// type_info address across modules.
#define T(cls) &typeid(cls)
// The answer depends on combinations, not on single columns. Component type 2 has no class at full
// resolution, {0, 2, 1, 1, 4}, but gives the 10BitIn class at reduced resolution, {0, 2, 2, 1, 4}.
// Component type 1 with the same reduced ten-bit input, {0, 1, 2, 1, 8}, gives the class without
// that suffix.
const OutCase kOutCases[] = {
    // RGB-domain: resolution and ten-bit input are not looked at.
    {1, 1, 1, 0, 2, T(CBaseDCTRGBOutputFormatter_RGB_UCHAR), T(COptDCTRGBOutputFormatter_RGB_UCHAR)},
    {1, 4, 2, 1, 2, T(CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6), T(COptDCTRGBOutputFormatter_RGB_USHORT_10_6)},
    {1, 8, 4, 0, 2, T(CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14), T(COptDCTRGBOutputFormatter_RGB_USHORT_2_14)},
    {1, 16, 1, 1, 2, T(CBaseDCTRGBOutputFormatter_RGB_SHORT), T(COptDCTRGBOutputFormatter_RGB_SHORT)},
    {1, 32, 1, 0, 2, nullptr, nullptr},
    {1, 1, 2, 0, 4, T(CBaseDCTRGBOutputFormatter_YUV_UCHAR), T(COptDCTRGBOutputFormatter_YUV_UCHAR)},
    {1, 4, 1, 1, 0, T(CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6), T(COptDCTRGBOutputFormatter_YUV_USHORT_10_6)},
    {1, 8, 1, 0, 8, T(CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14), T(COptDCTRGBOutputFormatter_YUV_USHORT_2_14)},
    {1, 32, 4, 1, 8, T(CBaseDCTRGBOutputFormatter_YUV_FLOAT), T(COptDCTRGBOutputFormatter_YUV_FLOAT)},
    {1, 64, 1, 0, 4, T(CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8), T(COptDCTRGBOutputFormatter_YUV_10Bit_2_8)},
    {1, 1024, 1, 0, 16, T(CBaseDCTRGBOutputFormatter_YUV_V210), T(COptDCTRGBOutputFormatter_YUV_V210)},
    {1, 16, 1, 0, 4, nullptr, nullptr},
    {1, 2, 2, 1, 4, nullptr, nullptr},
    // The decoder engine's case.
    {0, 1, 1, 0, 4, T(CBaseDCTOutputFormatter_YUV_UCHAR), T(COptDCTOutputFormatter_YUV_UCHAR)},
    {0, 1, 4, 0, 8, T(CBaseDCTOutputFormatter_YUV_UCHAR), T(COptDCTOutputFormatter_YUV_UCHAR)},
    {0, 4, 1, 0, 4, T(CBaseDCTOutputFormatterYUV_USHORT_10_6), T(COptDCTOutputFormatterYUV_USHORT_10_6)},
    {0, 8, 2, 0, 8, T(CBaseDCTOutputFormatterYUV_USHORT_2_14), T(COptDCTOutputFormatterYUV_USHORT_2_14)},
    {0, 32, 1, 0, 4, T(CBaseDCTOutputFormatterYUV_FLOAT), T(COptDCTOutputFormatter_YUV_FLOAT)},
    {0, 64, 1, 0, 8, T(CBaseOutputFormatter_YUV_10Bit_2_8), T(COptOutputFormatter_YUV_10Bit_2_8)},
    {0, 1024, 1, 0, 4, T(CBaseDCTOutputFormatterYUV_V210), T(COptDCTOutputFormatterYUV_V210)},
    {0, 1, 1, 0, 2, T(CBaseDCTOutputFormatter_RGB_UCHAR), T(COptDCTOutputFormatter_RGB_UCHAR)},
    {0, 4, 2, 0, 2, T(CBaseDCTOutputFormatter_RGB_USHORT_10_6), T(COptDCTOutputFormatter_RGB_USHORT_10_6)},
    {0, 8, 1, 0, 2, T(BaseOutputFormatter_RGB_USHORT_2_14), T(OptOutputFormatter_RGB_USHORT_2_14)},
    {0, 16, 1, 0, 2, T(CBaseDCTOutputFormatter_RGB_SHORT), T(COptDCTOutputFormatter_RGB_SHORT)},
    {0, 16, 1, 0, 4, nullptr, nullptr},
    {0, 32, 1, 0, 2, nullptr, nullptr},
    {0, 2, 1, 0, 4, nullptr, nullptr},
    {0, 2, 2, 0, 8, nullptr, nullptr},
    {0, 1, 1, 0, 0, nullptr, nullptr},
    {0, 1, 1, 0, 16, nullptr, nullptr},
    // Ten-bit input at full resolution.
    {0, 1, 1, 1, 4, T(CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn), T(COptDCTOutputFormatter_YUV_UCHAR_10BitIn)},
    {0, 4, 1, 1, 8, T(CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn),
     T(COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn)},
    {0, 8, 1, 1, 4, T(CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn),
     T(COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn)},
    {0, 32, 1, 1, 8, T(CBaseDCTOutputFormatterYUV_FLOAT_10BitIn), T(COptDCTOutputFormatter_YUV_FLOAT_10BitIn)},
    {0, 64, 1, 1, 4, T(CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn), T(COptOutputFormatter_YUV_10Bit_2_8_10BitIn)},
    {0, 1024, 1, 1, 8, T(CBaseDCTOutputFormatterYUV_V210_10BitIn), T(COptDCTOutputFormatterYUV_V210_10BitIn)},
    {0, 1, 1, 1, 2, T(CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn), T(COptDCTOutputFormatter_RGB_UCHAR_10BitIn)},
    {0, 4, 1, 1, 2, T(CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn),
     T(COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn)},
    {0, 8, 1, 1, 2, T(BaseOutputFormatter_RGB_USHORT_2_14_10BitIn), T(OptOutputFormatter_RGB_USHORT_2_14_10BitIn)},
    {0, 16, 1, 1, 2, T(CBaseDCTOutputFormatter_RGB_SHORT_10BitIn), T(COptDCTOutputFormatter_RGB_SHORT_10BitIn)},
    {0, 2, 1, 1, 4, nullptr, nullptr},
    {0, 4, 1, 1, 0, nullptr, nullptr},
    {0, 16, 1, 1, 4, nullptr, nullptr},
    // Ten-bit input at reduced resolution: only the 8-bit Y'CbCr classes.
    {0, 1, 2, 1, 8, T(CBaseDCTOutputFormatter_YUV_UCHAR), T(COptDCTOutputFormatter_YUV_UCHAR)},
    {0, 2, 2, 1, 4, T(CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn), T(COptDCTOutputFormatter_YUV_UCHAR_10BitIn)},
    {0, 2, 4, 1, 0, T(CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn), T(COptDCTOutputFormatter_YUV_UCHAR_10BitIn)},
    {0, 1, 2, 1, 2, nullptr, nullptr},
    {0, 4, 2, 1, 4, nullptr, nullptr},
};

// Prints a row's numbers in table order so that a failure can be found by eye: {0, 2, 4, 1, 0,
// ...} becomes "rgbDomain 0 (2, 4, 1, 0)".
std::string Describe(const OutCase& c) {
  return "rgbDomain " + std::to_string(c.rgbDomain) + " (" + std::to_string(c.componentType) + ", " +
         std::to_string(c.resolution) + ", " + std::to_string(c.tenBitInput) + ", " + std::to_string(c.colorSpace) +
         ")";
}

// Builds a formatter for each row under both useBase values and checks its exact class, then the
// state its constructor left. No Init is called, so the values seen are the constructor's own.
TEST(FormatterFactory, SelectsClassPerTable) {
  for (const OutCase& c : kOutCases) {
    for (u32 useBase : {1u, 0u}) {
      DCTFactory f = MakeFactory(useBase, c.rgbDomain);
      // The factory returns a raw pointer that the caller owns; holding it here frees it on the
      // continue path and when an assertion leaves the test early.
      std::unique_ptr<CDCTOutputFormatter> p(
          f.CreateOutputFormatter(c.componentType, c.resolution, c.tenBitInput, c.colorSpace));
      const std::type_info* want = useBase ? c.plain : c.vector;
      if (!want) {
        // Dereferencing p in the message is sound although null is expected: the streamed part is
        // evaluated just when the check fails, and then p is not null.
        EXPECT_EQ(p, nullptr) << Describe(c) << " useBase " << useBase << " gave " << typeid(*p).name();
        continue;
      }
      // Must be an ASSERT, since the lines below dereference p. Its message leaves out typeid(*p),
      // which would throw on the null pointer being reported.
      ASSERT_NE(p, nullptr) << Describe(c) << " useBase " << useBase;
      // Compares the exact dynamic type. A dynamic_cast to the plain class would also accept a
      // vector class derived from it, such as COptDCTOutputFormatter_YUV_UCHAR, and so miss a
      // swapped choice.
      EXPECT_EQ(typeid(*p), *want) << Describe(c) << " useBase " << useBase << " gave " << typeid(*p).name();
      // Fresh state.
      EXPECT_EQ(p->initialized, 0u);
      // This default and the sample size, row step and row divisor below are nonzero, so
      // zero-filled memory alone would not satisfy them; the constructor has to set them.
      EXPECT_EQ(p->separateFields, 1u);
      EXPECT_EQ(p->sampleSizeCode, 2u);
      EXPECT_EQ(p->width, 0u);
      EXPECT_EQ(p->lineBuffer[0], nullptr);
      EXPECT_EQ(p->rowStep, 1u);
      EXPECT_EQ(p->rowDivisor, 1u);
    }
  }
}

// Uses one class that holds all three conversion members and checks that each starts with the same
// defaults as a formatter. The static_asserts then fix member types and inheritance at compile
// time, so a change there stops the build instead of failing a run.
TEST(FormatterFactory, FreshConversionMembersHaveDefaultState) {
  COptDCTOutputFormatterYUV_V210_10BitIn v;
  // The casts give the list one element type, as the members have different classes; they compile
  // because each of those classes derives from Formatter.
  for (const Formatter* m :
       {static_cast<const Formatter*>(&v.conversion), static_cast<const Formatter*>(&v.optConversion),
        static_cast<const Formatter*>(&v.conversion10BitIn)}) {
    EXPECT_EQ(m->separateFields, 1u);
    EXPECT_EQ(m->sampleSizeCode, 2u);
    EXPECT_EQ(m->colorSpace, 0u);
    EXPECT_EQ(m->width, 0u);
  }
  // Member kinds as the classes declare them.
  static_assert(std::is_same_v<decltype(v.conversion), OptColorConversion>);
  // decltype can name a non-static member through its class without an object, because the operand
  // is never evaluated.
  static_assert(
      std::is_same_v<decltype(CBaseDCTOutputFormatterYUV_V210_10BitIn::conversion10BitIn), BaseColorConversion>);
  // Here the inherited-looking pair is mixed: conversion is the Base kind while conversion10BitIn
  // is the Opt kind.
  static_assert(std::is_same_v<decltype(COptDCTOutputFormatter_YUV_UCHAR_10BitIn::conversion), BaseColorConversion>);
  static_assert(
      std::is_same_v<decltype(COptDCTOutputFormatter_YUV_UCHAR_10BitIn::conversion10BitIn), OptColorConversion>);
  // A class whose name starts with CBase can still hold an OptColorConversion, so the member kind
  // cannot be read off the class name.
  static_assert(std::is_same_v<decltype(CBaseDCTRGBOutputFormatter_YUV_V210::conversion), OptColorConversion>);
  // These derivations are why an Opt object can carry a base class's conversion member beside its
  // own, which the Init test below relies on.
  static_assert(std::is_base_of_v<CBaseDCTOutputFormatter_YUV_UCHAR, COptDCTOutputFormatter_YUV_UCHAR>);
  static_assert(std::is_base_of_v<CBaseDCTOutputFormatterYUV_V210, COptDCTOutputFormatterYUV_V210>);
  static_assert(std::is_base_of_v<CBaseInputFormatterYUV_V210, COptDCTInputFormatter_YUV_V210>);
}

// Fills a picture description for the Init tests; width and colour space vary, the rest is fixed.
// Members not assigned here keep whatever FormatterInfo_t itself gives them.
FormatterInfo_t EngineInfo(u16 width, u32 colorSpace) {
  FormatterInfo_t info;
  info.sourceChromaFormat = 256;
  info.bufferFieldOrder = 4;
  info.resolution = 1;
  info.lumaMax = 255;
  info.chromaMax = 255;
  info.bitDepth = 8;
  // Two bytes per pixel: a width of 720 gives rows of 1440 bytes.
  info.rowBytes = width * 2u;
  info.height = 480;
  info.width = width;
  info.blockLayout = 4;
  info.colorSpace = colorSpace;
  info.convert601709 = 1;
  return info;
}

// Init overrides copy the description into the object and into the one
// conversion member added by the class that defines the override; whether
// they take line buffers is per class.
TEST(FormatterFactory, FamilyInitCopiesIntoOwnMemberOnly) {
  // 720 and 8 both differ from the fresh value 0, so a member that received the copy can be told
  // from one that was left alone.
  const FormatterInfo_t info = EngineInfo(720, 8);
  {
    // Each block makes its own object, so no state from an earlier Init can satisfy a later check.
    COptDCTOutputFormatter_YUV_UCHAR f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.initialized, 1u);
    EXPECT_EQ(f.optConversion.width, 720u);
    EXPECT_EQ(f.optConversion.colorSpace, 8u);
    EXPECT_EQ(f.conversion.width, 0u);  // the base class's member keeps the default state
    EXPECT_EQ(f.conversion.separateFields, 1u);
    EXPECT_NE(f.alignedLineBuffer[0], nullptr);
  }
  {
    COptDCTOutputFormatter_YUV_UCHAR_10BitIn f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.initialized, 1u);
    // The ten-bit variant fills conversion10BitIn, and the optConversion it also holds must stay
    // untouched.
    EXPECT_EQ(f.conversion10BitIn.width, 720u);
    EXPECT_EQ(f.optConversion.width, 0u);
    EXPECT_EQ(f.lineBuffer[0], nullptr);  // works without line buffers
  }
  {
    CBaseDCTOutputFormatterYUV_V210 f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.conversion.width, 720u);
    // The plain V210 class takes no line buffers, while its 10BitIn counterpart in the next block
    // does; neither can be inferred from the other.
    EXPECT_EQ(f.lineBuffer[0], nullptr);
  }
  {
    CBaseDCTOutputFormatterYUV_V210_10BitIn f;
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.conversion10BitIn.colorSpace, 8u);
    EXPECT_EQ(f.conversion.colorSpace, 0u);
    EXPECT_NE(f.lineBuffer[0], nullptr);
  }
  {
    COptDCTOutputFormatter_YUV_FLOAT_10BitIn f;  // uses its base's Init
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    // The copy lands in conversion, the member that the inherited Init fills.
    EXPECT_EQ(f.conversion.width, 720u);
    EXPECT_EQ(f.lineBuffer[0], nullptr);
  }
  {
    CBaseDCTOutputFormatter_RGB_UCHAR f;  // base Init unchanged
    ASSERT_EQ(f.Init(&info), FORMATTER_SUCCESSFUL);
    EXPECT_EQ(f.width, 720u);
    // Checks index 2 rather than 0, so allocation must have gone past the first line buffer.
    EXPECT_NE(f.lineBuffer[2], nullptr);
  }
}

// Every class listed here must allocate in Init. One that takes no line buffers, such as
// CBaseDCTOutputFormatterYUV_V210, would return success with the failure armed and fail the test.
TEST(FormatterFactory, FamilyInitPassesOnLineBufferFailure) {
  const FormatterInfo_t info = EngineInfo(720, 4);
  std::vector<std::unique_ptr<CDCTOutputFormatter>> withBuffers;
  withBuffers.emplace_back(new CBaseDCTOutputFormatter_YUV_UCHAR);
  withBuffers.emplace_back(new COptDCTOutputFormatter_YUV_UCHAR);
  withBuffers.emplace_back(new COptDCTOutputFormatterYUV_USHORT_10_6);
  withBuffers.emplace_back(new CBaseDCTOutputFormatterYUV_FLOAT_10BitIn);
  withBuffers.emplace_back(new COptOutputFormatter_YUV_10Bit_2_8_10BitIn);
  withBuffers.emplace_back(new COptDCTOutputFormatterYUV_V210);
  withBuffers.emplace_back(new OptOutputFormatter_RGB_USHORT_2_14);
  for (auto& f : withBuffers) {
    // The first Init must succeed, so that the failure below hits an object whose initialized flag
    // is already 1 and the later check for 0 proves that it was cleared.
    ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL) << typeid(*f).name();
    // Armed after the successful Init. The second call uses the same description, so this also
    // requires Init to allocate again rather than keep buffers of matching size.
    formatters::FailNextLineBufferAllocations(1);
    EXPECT_EQ(f->Init(&info), FORMATTER_ERROR_IN_MEMORYALLOCATION) << typeid(*f).name();
    EXPECT_EQ(f->initialized, 0u) << typeid(*f).name();
    // Disarms the hook in case Init did not use up the failure; otherwise it would strike the next
    // formatter. The checks above are EXPECTs so that this line is reached even when they fail.
    formatters::FailNextLineBufferAllocations(0);
  }
}

// A family Init without a description answers the null-buffer code and
// leaves the object as it was, fresh or initialised.
TEST(FormatterFactory, FamilyInitRejectsMissingDescription) {
  const FormatterInfo_t info = EngineInfo(720, 8);
  std::vector<std::unique_ptr<CDCTOutputFormatter>> family;
  family.emplace_back(new CBaseOutputFormatter_YUV_10Bit_2_8);              // line buffers
  family.emplace_back(new CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn);  // line buffers
  family.emplace_back(new COptDCTOutputFormatter_YUV_FLOAT);                // none
  family.emplace_back(new COptDCTOutputFormatterYUV_V210_10BitIn);          // none
  // The missing description is tried twice, before and after a good Init. Unlike a failed
  // allocation, which resets initialized to 0, a null description must leave it at 1 and the width
  // at 720.
  for (auto& f : family) {
    EXPECT_EQ(f->Init(nullptr), FORMATTER_ERROR_NULL_BUFFER) << typeid(*f).name();
    EXPECT_EQ(f->initialized, 0u) << typeid(*f).name();
    EXPECT_EQ(f->width, 0u) << typeid(*f).name();
    EXPECT_EQ(f->lineBuffer[0], nullptr) << typeid(*f).name();
    ASSERT_EQ(f->Init(&info), FORMATTER_SUCCESSFUL) << typeid(*f).name();
    EXPECT_EQ(f->Init(nullptr), FORMATTER_ERROR_NULL_BUFFER) << typeid(*f).name();
    EXPECT_EQ(f->initialized, 1u) << typeid(*f).name();
    EXPECT_EQ(f->width, 720u) << typeid(*f).name();
  }
}

// Calls the three methods on objects that were never initialised, so the return codes cannot
// depend on a description.
TEST(FormatterFactory, RgbDomainClassesGiveFixedAnswers) {
  struct Fixed {
    u32 componentType, colorSpace;
    i32 reserved, planar, frameStore;
  };
  // Covers the same component types as the RGB-domain rows of kOutCases that yield a class. The
  // Reserved answer follows the colour space, 3 for 2 and 0 for 4 or 8, while the other two
  // answers are 3 throughout.
  const Fixed cases[] = {
      {1, 2, 3, 3, 3}, {16, 2, 3, 3, 3}, {4, 2, 3, 3, 3},  {8, 2, 3, 3, 3},  {1, 4, 0, 3, 3},
      {4, 4, 0, 3, 3}, {8, 4, 0, 3, 3},  {32, 8, 0, 3, 3}, {64, 8, 0, 3, 3}, {1024, 4, 0, 3, 3},
  };
  // One zeroed row serves for every buffer argument, as these calls are expected to answer with a
  // code and not to produce pixels.
  u8 row[64] = {};
  FormatterRowInfo_t ri;
  for (const Fixed& c : cases) {
    for (u32 useBase : {0u, 1u}) {
      DCTFactory f = MakeFactory(useBase, 1);
      // Resolution 1 and ten-bit input 0 are enough, because RGB-domain selection ignores both.
      std::unique_ptr<CDCTOutputFormatter> p(f.CreateOutputFormatter(c.componentType, 1, 0, c.colorSpace));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->Reserved(), c.reserved) << typeid(*p).name();
      EXPECT_EQ(p->FormatPlanarLines(row, row, row, row, 0, 1, &ri), c.planar) << typeid(*p).name();
      EXPECT_EQ(p->FormatFrameStoreRows(row, row, row, 0, 1, &ri), c.frameStore) << typeid(*p).name();
    }
  }
}

// The plain fallbacks the engine receives for RGB_SHORT and RGB_USHORT_10_6
// must not report rows they never wrote as formatted.
TEST(FormatterFactory, PlainRgbFallbacksDoNotReportUnwrittenRowsAsDone) {
  u8 row[64] = {};
  FormatterRowInfo_t ri;
  // With colour space 2 and useBase 1 these select CBaseDCTOutputFormatter_RGB_SHORT and
  // CBaseDCTOutputFormatter_RGB_USHORT_10_6.
  for (u32 ct : {16u, 4u}) {
    DCTFactory f = MakeFactory(1, 0);
    std::unique_ptr<CDCTOutputFormatter> p(f.CreateOutputFormatter(ct, 1, 0, 2));
    ASSERT_NE(p, nullptr);
    // Accepts any code except success, so the exact refusal may change without breaking the test.
    EXPECT_NE(p->FormatFrameStoreRows(row, row, row, 0, 1, &ri), FORMATTER_SUCCESSFUL) << typeid(*p).name();
  }
}

// The input counterpart of OutCase, without resolution and ten-bit input because
// CreateInputFormatter takes neither.
struct InCase {
  u32 rgbDomain, componentType, colorSpace;
  const std::type_info* plain;
  const std::type_info* vector;
};

// Checks class choice and fresh state as for output, then drives Configure through a rejected and
// an accepted call on the same object.
TEST(FormatterFactory, InputSelection) {
  // The RGB domain is narrower for input than for output: {1, 1, 4} gives no input formatter,
  // although output has a class for component type 1 with colour space 4.
  const InCase cases[] = {
      {0, 1, 4, T(CBaseDCTInputFormatter_YUV_UCHAR), T(COptDCTInputFormatter_YUV_UCHAR)},
      {0, 4, 8, T(CBaseDCTInputFormatter_YUV_USHORT_10_6), T(COptDCTInputFormatter_YUV_USHORT_10_6)},
      {0, 8, 4, T(CBaseInputFormatterYUV_Short_2_14), T(COptInputFormatter_YUV_USHORT_2_14)},
      {0, 32, 8, T(CBaseDCTInputFormatter_YUV_FLOAT), T(COptDCTInputFormatter_YUV_FLOAT)},
      {0, 64, 4, T(CBaseInputFormatterYUV_10_2_8), T(COptInputFormatter_YUV_10Bit_2_8)},
      {0, 1024, 8, T(CBaseInputFormatterYUV_V210), T(COptDCTInputFormatter_YUV_V210)},
      {0, 1, 2, T(CBaseDCTInputFormatter_RGB_UCHAR), T(COptDCTInputFormatter_RGB_UCHAR)},
      {0, 4, 2, T(CBaseDCTInputFormatter_RGB_USHORT_10_6), T(COptDCTInputFormatter_RGB_USHORT_10_6)},
      {0, 8, 2, T(CBaseDCTInputFormatter_RGB_USHORT_2_14), T(COptDCTInputFormatter_RGB_USHORT_2_14)},
      {0, 16, 2, T(CBaseDCTInputFormatter_RGB_SHORT), T(COptDCTInputFormatter_RGB_SHORT)},
      {0, 16, 4, nullptr, nullptr},
      {0, 1, 0, nullptr, nullptr},
      {1, 1, 2, T(CBaseDCTRGBInputFormatter_RGB_UCHAR), T(COptDCTRGBInputFormatter_RGB_UCHAR)},
      {1, 4, 2, T(CBaseDCTRGBInputFormatter_RGB_USHORT_10_6), T(COptDCTRGBInputFormatter_RGB_USHORT_10_6)},
      {1, 8, 2, T(CBaseDCTRGBInputFormatter_RGB_USHORT_2_14), T(COptDCTRGBInputFormatter_RGB_USHORT_2_14)},
      {1, 16, 2, T(CBaseDCTRGBInputFormatter_RGB_SHORT), T(COPtDCTRGBInputFormatter_RGB_SHORT)},
      {1, 1, 4, nullptr, nullptr},
      {1, 32, 2, nullptr, nullptr},
  };
  u8 raster[64] = {};
  for (const InCase& c : cases) {
    for (u32 useBase : {1u, 0u}) {
      DCTFactory f = MakeFactory(useBase, c.rgbDomain);
      std::unique_ptr<CDCTInputFormatter> p(f.CreateInputFormatter(c.componentType, c.colorSpace));
      const std::type_info* want = useBase ? c.plain : c.vector;
      if (!want) {
        EXPECT_EQ(p, nullptr) << c.componentType << "/" << c.colorSpace;
        continue;
      }
      ASSERT_NE(p, nullptr) << c.componentType << "/" << c.colorSpace;
      EXPECT_EQ(typeid(*p), *want) << typeid(*p).name();
      EXPECT_EQ(p->initialized, 0u);
      EXPECT_EQ(p->separateFields, 1u);
      EXPECT_EQ(p->sampleSizeCode, 2u);
      if (c.rgbDomain) {
        // Asked before Configure, so the refusal belongs to the RGB-domain class itself and not to
        // a given picture.
        EXPECT_EQ(p->ReadLines(raster, raster, 0, 1, nullptr), FORMATTER_OPERATION_NOTSUPPORTED);
      }
      // The null call comes first, while initialized is still 0, so the next check shows that a
      // rejected call does not mark the object as ready. The accepted call after it shows that the
      // rejection is not lasting.
      EXPECT_EQ(p->Configure(nullptr), FORMATTER_ERROR_NULL_BUFFER);
      EXPECT_EQ(p->initialized, 0u);
      FormatterInfo_t info;
      info.width = 64;
      info.height = 32;
      info.bitDepth = 8;
      info.sourceChromaFormat = 1;
      EXPECT_EQ(p->Configure(&info), FORMATTER_SUCCESSFUL);
      EXPECT_EQ(p->initialized, 1u);
      // A fresh output formatter has width 0; seeing 64 here shows that Configure copied the
      // description and did more than set the flag.
      EXPECT_EQ(p->width, 64u);
    }
  }
}
#undef T

}  // namespace
