#pragma once
// Helpers shared by the engine tests: a core built without the implementor,
// format records for set-up, data placed right before an inaccessible page
// so that any read past its end faults (EdgeBuffer), and a capture of diagnostic lines.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "PageGuard.h"
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/ThreadRecords.h"

namespace enginetest {

using testsupport::EdgeBuffer;

// A per-thread record with its widening buffers, lent to a slice decoder the
// way the phases hand them over.
class WideningRecord {
 public:
  explicit WideningRecord(MPEG2IBPSliceDecoder& sd) : record_(new ThreadResStruct{}) {
    record_->bandTemplate = new ResampleBand_t{};
    thread_records::AddWideningBuffers(record_);
    sd.widenWork = record_->widenWork;
    sd.widenOutLines = record_->widenOutLines;
    sd.widenScratch = record_->widenScratch;
    sd.resampleBand = *record_->bandTemplate;
  }
  ~WideningRecord() { thread_records::DeleteRecord(record_); }
  WideningRecord(const WideningRecord&) = delete;
  WideningRecord& operator=(const WideningRecord&) = delete;

 private:
  ThreadResStruct* record_;
};

// Lines printed through the engine's printer hook, with their levels.
struct PrintedLine {
  IDebugPrinter* printer;
  u32 level;
  std::string text;
};
std::vector<PrintedLine>& PrintedLines();
// The print function the tests give the engine: records each line.
void RecordLine(IDebugPrinter* printer, u32 level, const char* text);

// A printer pointer the engine only passes back to the hook.
inline IDebugPrinter* FakePrinter() {
  static int token;
  return reinterpret_cast<IDebugPrinter*>(&token);
}

inline CompInfo_t MakeRow(u32 storedWidth, u32 storedHeight, u32 numFields, u32 width, u32 height, u32 chroma = 256,
                          u32 frameLayout = 2) {
  CompInfo_t row{};
  std::strcpy(row.Name, "test row");
  std::strcpy(row.CompressionFamilyName, "MPEG2");
  row.StoredWidth = storedWidth;
  row.StoredHeight = storedHeight;
  row.NumFields = numFields;
  row.Width = width;
  row.DisplayWidth = width;
  row.Height = height;
  row.DisplayHeight = height;
  row.ChromaSubSampling = chroma;
  row.FrameLayout = frameLayout;
  return row;
}

inline UDFInfo_t MakeOutput(u32 componentType, u32 colorSpace = 4, u32 resolution = 1, u32 geometry = 1,
                            u32 fieldOrder = 1) {
  UDFInfo_t out{};
  out.ColorSpace = colorSpace;
  out.ColorComponentOrder = 1;
  out.ChromaSubSampling = 1;
  out.Resolution = resolution;
  out.SignalStandard = 8;
  out.ComponentType = componentType;
  out.ComponentRangeType = 1;
  out.BufferFieldOrder = fieldOrder;
  out.RasterGeometryType = geometry;
  return out;
}

}  // namespace enginetest
