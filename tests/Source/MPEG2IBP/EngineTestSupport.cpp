/*
 * Appends each printed line to a function-local static list, built on first use and shared by all
 * callers.
 */
#include "EngineTestSupport.h"

namespace enginetest {
std::vector<PrintedLine>& PrintedLines() {
  static std::vector<PrintedLine> lines;
  return lines;
}
}  // namespace enginetest

void enginetest::RecordLine(IDebugPrinter* printer, u32 level, const char* text) {
  PrintedLines().push_back({printer, level, text});
}
