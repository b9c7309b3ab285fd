/*
 * Gives the four classes their Reserved answer without touching any state: success for the YCbCr
 * classes, which the _10BitIn subclasses inherit, and not supported for the RGB-domain ones.
 */
#include "formatters/RGB_USHORT_10_6/RGBUShort10_6Formatters.h"

i32 CBaseDCTOutputFormatter_RGB_USHORT_10_6::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }

i32 COptDCTOutputFormatter_RGB_USHORT_10_6::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTRGBOutputFormatter_RGB_USHORT_10_6::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
