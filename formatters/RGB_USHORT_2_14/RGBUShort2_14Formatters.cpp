/*
 * Reserved does no work and returns a fixed status: success in the two classes with Y'CbCr
 * macroblock writers, not supported in the two RGB-domain ones.
 */
#include "formatters/RGB_USHORT_2_14/RGBUShort2_14Formatters.h"

i32 BaseOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }

i32 OptOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTRGBOutputFormatter_RGB_USHORT_2_14::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
