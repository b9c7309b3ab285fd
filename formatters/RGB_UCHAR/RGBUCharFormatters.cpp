/*
 * Fixed answers to the reserved call: the Y'CbCr classes report success, the RGB-domain ones
 * refuse.
 */
#include "formatters/RGB_UCHAR/RGBUCharFormatters.h"

// The 10BitIn subclass inherits this answer.
i32 CBaseDCTOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 CBaseDCTRGBOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }

i32 COptDCTOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_SUCCESSFUL; }

i32 COptDCTRGBOutputFormatter_RGB_UCHAR::Reserved() { return FORMATTER_OPERATION_NOTSUPPORTED; }
