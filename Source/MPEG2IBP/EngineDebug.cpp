#include "Source/MPEG2IBP/EngineDebug.h"

#include <cstdarg>
#include <cstdio>

__attribute__((weak)) void MPEG2IBPDebugPrint(IDebugPrinter*, u32, const char*) {}

void MPEG2IBPDebugPrintf(IDebugPrinter* printer, u32 level, const char* format, ...) {
  if (printer == nullptr) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  MPEG2IBPDebugPrint(printer, level, line);
}
