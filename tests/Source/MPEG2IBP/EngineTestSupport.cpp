#include "EngineTestSupport.h"

namespace enginetest {
std::vector<PrintedLine>& PrintedLines() {
  static std::vector<PrintedLine> lines;
  return lines;
}
}  // namespace enginetest

// The plug-in supplies this in the module; the tests record the lines.
void MPEG2IBPDebugPrint(IDebugPrinter* printer, u32 level, const char* text) {
  enginetest::PrintedLines().push_back({printer, level, text});
}
