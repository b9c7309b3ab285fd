#pragma once
// Diagnostic lines of the engine. The printer is the framework's
// IDebugPrinter, which the engine never looks into: it hands each finished
// line back to MPEG2IBPDebugPrint, which the module that owns the printer
// type (the plug-in) defines as printer->Printf(level, "%s", text). Without
// that definition a weak default drops the line, so the engine links alone.
#include "platform/Types.h"

class IDebugPrinter;
class IKOMUnknown;

void MPEG2IBPDebugPrint(IDebugPrinter* printer, u32 level, const char* text);

// Formats and prints one line; nothing when printer is null.
void MPEG2IBPDebugPrintf(IDebugPrinter* printer, u32 level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
