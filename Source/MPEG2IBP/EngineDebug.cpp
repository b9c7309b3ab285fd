/*
 * Formats a diagnostic line in a stack buffer and hands it to the caller's print function.
 */
#include "Source/MPEG2IBP/EngineDebug.h"

#include <cstdarg>
#include <cstdio>

void MPEG2IBPDebugPrintf(EnginePrintFn print, IDebugPrinter* printer, u32 level, const char* format, ...) {
  if (print == nullptr || printer == nullptr) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  print(printer, level, line);
}
