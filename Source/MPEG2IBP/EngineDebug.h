#pragma once
// Diagnostic lines of the engine. The printer is the owner's IDebugPrinter,
// which the engine never looks into: whoever creates the engine passes the
// function that prints a finished line to it (the plug-in's calls
// printer->Printf). Without one, lines are dropped.
#include "platform/Types.h"

class IDebugPrinter;
class IKOMUnknown;

using EnginePrintFn = void (*)(IDebugPrinter* printer, u32 level, const char* text);

// Formats and prints one line; nothing when print or printer is null.
void MPEG2IBPDebugPrintf(EnginePrintFn print, IDebugPrinter* printer, u32 level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
