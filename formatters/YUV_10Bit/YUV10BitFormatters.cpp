/*
 * Sets up the 10-bit packed output formatters by handing each class's own colour conversion member
 * to InitWithConversion, whose result becomes the result of Init. The 10BitIn classes replace Init
 * without calling their parent's, so the inherited conversion object is not the one handed over.
 * The Reserved entries do no work and report success.
 */
#include "formatters/YUV_10Bit/YUV10BitFormatters.h"

i32 CBaseOutputFormatter_YUV_10Bit_2_8::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion, true);
}

i32 CBaseOutputFormatter_YUV_10Bit_2_8::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, true);
}

i32 COptOutputFormatter_YUV_10Bit_2_8::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion, true);
}

i32 COptOutputFormatter_YUV_10Bit_2_8::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptOutputFormatter_YUV_10Bit_2_8_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, true);
}

i32 CBaseDCTOutputFormatterYUV_V210::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion, false);  // works without line buffers
}

i32 CBaseDCTOutputFormatterYUV_V210::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseDCTOutputFormatterYUV_V210_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, true);
}

// Hands over optConversion, not the conversion member inherited from the plain V210 class; both
// objects exist in this class.
i32 COptDCTOutputFormatterYUV_V210::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, optConversion, true);
}

i32 COptDCTOutputFormatterYUV_V210::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTOutputFormatterYUV_V210_10BitIn::Init(const FormatterInfo_t* info) {
  return InitWithConversion(info, conversion10BitIn, false);  // works without line buffers
}
