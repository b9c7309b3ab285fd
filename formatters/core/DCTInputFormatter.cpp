/*
 * Supplies do-nothing reads that report success, and a set-up step that marks the formatter ready
 * once the class's own check passes.
 */
#include "formatters/core/DCTInputFormatter.h"

i32 CDCTInputFormatter::ReadMacroblocks(const u8*, i16*, u64, u32, const u32*) { return FORMATTER_SUCCESSFUL; }
i32 CDCTInputFormatter::ReadLines(const u8*, u8*, u32, u32, const u32*) { return FORMATTER_SUCCESSFUL; }

i32 CDCTInputFormatter::Configure(const FormatterInfo_t* info) {
  // Cleared first so a failed reconfiguration cannot leave an earlier ready state.
  initialized = 0;
  if (!info) return FORMATTER_ERROR_NULL_BUFFER;
  SetFormatterInfo(info);
  const i32 rc = ValidateConfiguration();
  if (rc == FORMATTER_SUCCESSFUL) initialized = 1;
  return rc;
}
