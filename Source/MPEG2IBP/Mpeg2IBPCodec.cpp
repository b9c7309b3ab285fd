// The decoder core: construction, buffers, result codes, configuration and
// the per-thread machinery it builds at set-up.
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"

#include <cstring>
#include <vector>

#include "Source/MPEG2IBP/EngineMemory.h"
#include "Source/MPEG2IBP/HeaderTables.h"
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/OutputPhase.h"
#include "Source/MPEG2IBP/ThreadRecords.h"
#include "dct/DCTFactory.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "threads/JobListMgr.h"
#include "threads/JobParameter.h"
#include "threads/ThreadForeman.h"

using mpeg2ibp::Align16;
using mpeg2ibp::AllocateBytes;
using mpeg2ibp::FreeBytes;

namespace {

// Builds, configures and releases the decoder core. Construction sets start values and allocates
// for one thread, AllocateBuffers adds the weight tables and decides whether the core is valid,
// and SetupDecoder takes the formats, creates the formatter, checks the geometry and builds the
// pools. Each of the three phases owns slice decoders, job records, job objects and a job list,
// which CreateSliceDecoderPools connects. A failed build returns at once and leaves its parts in
// place; the freeing functions later release them by the stored counts.
constexpr u32 kRowTableEntries = 128;
// PartitionRows clears and fills only this many entries, which is why job counts are capped at the
// same number.
constexpr u32 kRowTableCleared = 64;

// Only single values pass; a combination such as 3 is refused.
bool KnownComponentType(u32 type) {
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 1024: return true;
    default: return false;
  }
}

// dest must hold 256 bytes: at most 255 characters are copied and a terminator always follows.
void CopyName(char* dest, const char* src) {
  std::size_t n = 0;
  while (n < 255 && src[n] != '\0') {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = '\0';
}

}  // namespace

MPEG2IBPCodec::MPEG2IBPCodec(IDebugPrinter* printer_, IKOMUnknown* /*host: not used*/, EnginePrintFn printLine_) {
  // SetStartValues does not touch these pointers, yet AllocateBuffers tests them for null and the
  // destructor frees them, so they are cleared first.
  std::memset(weightTableRaw, 0, sizeof weightTableRaw);
  minThreadCount = 1;
  printer = printer_;
  printLine = printLine_;
  // The result is not kept. AllocateBuffers finds a failed allocation later by testing the
  // pointers.
  Initialize();
}

MPEG2IBPCodec::MPEG2IBPCodec(u32 videoStandard_, IDebugPrinter* printer_, EnginePrintFn printLine_) {
  std::memset(weightTableRaw, 0, sizeof weightTableRaw);
  minThreadCount = 1;
  printer = printer_;
  printLine = printLine_;
  videoStandard = videoStandard_;
  Initialize();  // resets the video standard to 0
}

// Overwrites owning pointers without freeing them, so it may run only while the object holds no
// allocations.
void MPEG2IBPCodec::SetStartValues() {
  twoBitAreaHalf = 0;
  valid = 0;
  outputFormat = nullptr;
  compression = nullptr;
  formatterInfo.sourceChromaFormat = 0;
  formatterInfo.bufferFieldOrder = 0;
  formatterInfo.rasterGeometry = 0;
  formatterInfo.colorComponentOrder = 0;
  formatterInfo.resolution = 0;
  formatterInfo.lumaMax = formatterInfo.lumaMin = formatterInfo.chromaMax = formatterInfo.chromaMin = 0;
  formatterInfo.bitDepth = 0;
  formatterInfo.inRowBytes = formatterInfo.rowBytes = formatterInfo.fieldGap = 0;
  formatterInfo.height = formatterInfo.width = 0;
  formatterInfo.mbRows = formatterInfo.mbColumns = formatterInfo.extraPlaneRows = 0;
  formatterInfo.separateFields = 1;
  formatterInfo.reservedFlag = 0;
  formatterInfo.blockLayout = 0;
  formatterInfo.convert601709 = 0;
  formatterInfo.colorSpace = 4;
  formatterInfo.rgbMatrix601 = 0;
  formatterInfo.matrixCoefficients = 0;
  formatterInfo.sampleSizeCode = 0;
  formatterInfo.rgbInputMode = 0;
  formatterInfo.halfHeightPlanes = 0;
  formatterInfo.pairedFieldsFlag = 0;
  outputFormatter = nullptr;
  factory = nullptr;
  nativeMode = 0;
  rowBytes = 0;
  interFieldGap = 0;
  macroblockRows = 0;
  twoFieldFlag = 0;
  nonNativeBufferRaw = nullptr;
  nonNativeBuffer = nullptr;
  videoStandard = 0;

  std::memset(&streaming, 0, sizeof streaming);
  std::memset(&header, 0, sizeof header);
  std::memset(&sequence, 0, sizeof sequence);
  ClearSliceRows();
  forwardHoldsPicture = backwardHoldsPicture = 0;
  concealedMacroblocks = 0;
  pictureWhole = 0;
  scanBaseOffset = 0;
  pictureDataSize = 0;
  pendingFatalCode = 0;
  // Until another result replaces it, the core reports that it has not been initialised.
  lastResult = MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  currentSliceDecoder = nullptr;
  singleThreadDecoders = nullptr;
  threadsInUse = 0;
  std::memset(&reader, 0, sizeof reader);
  std::memset(&params, 0, sizeof params);
  // These values and the default matrices must come after the memset of params, which would wipe
  // them.
  params.picture_coding_type = kPictureI;
  params.streamMode = 1;
  // Default matrices from the start, so a picture without a sequence header
  // in front of it still has matrices to read.
  ResetMatricesToDefaults();
  mpegVersion = 1;
  previousPictureType = -1;
  firstFieldType = 0;
  firstFieldStructure = 0;
  firstPictureDone = 0;
  pictureHeaderSeen = 0;
  lumaPlaneSize = storeMbColumns = storeMbRows = 0;
  simdFlag = 0;

  requestedThreads = 1;
  foreman = nullptr;
  threadRecords = nullptr;
  // Null arrays and zero counts let the freeing functions run on phases that were never built.
  std::memset(phases, 0, sizeof phases);
  std::memset(madeJobParameterCount, 0, sizeof madeJobParameterCount);
  std::memset(jobRecordCapacity, 0, sizeof jobRecordCapacity);
  decodeRows = resampleRows = formatRows = nullptr;
}

// Returns only the result of creating the job managers; earlier failures show up as null pointers.
i32 MPEG2IBPCodec::Initialize() {
  SetStartValues();

  simdFlag = SSE2RoadUsable() ? 1 : 0;

  outputFormat = mpeg2ibp::New<UDFInfo_t>();
  compression = mpeg2ibp::New<CompInfo_t>();
  factory = mpeg2ibp::New<DCTFactory>();
  if (factory != nullptr) factory->Init();

  // Comes after the format objects, because each thread record and decoder stores their addresses.
  // nativeMode is still 0 here, so the records also get widening buffers.
  AllocateThreadResources(1);
  requestedThreads = 1;
  std::memset(phases, 0, sizeof phases);
  return CreateJobManagers();
}

// Starts from valid = 1 and withdraws it at the first thing missing. A repeated call keeps the
// weight tables it already has but zeroes them again.
void MPEG2IBPCodec::AllocateBuffers() {
  valid = 1;
  i16** tables[4] = {&params.intraWeights, &params.nonIntraWeights, &params.chromaIntraWeights,
                     &params.chromaNonIntraWeights};
  for (int i = 0; i < 4; ++i) {
    if (weightTableRaw[i] == nullptr) weightTableRaw[i] = AllocateBytes(kQuantiserWeightTableBytes);
    if (weightTableRaw[i] == nullptr) {
      valid = 0;
      return;
    }
    // The raw pointer is kept for freeing, while params receives the 16-byte aligned address
    // inside the block.
    std::memset(weightTableRaw[i], 0, kQuantiserWeightTableBytes);
    *tables[i] = reinterpret_cast<i16*>(Align16(weightTableRaw[i]));
  }
  // What the construction could not allocate makes the core unusable too.
  if (outputFormat == nullptr || compression == nullptr || factory == nullptr || foreman == nullptr ||
      phases[0].jobList == nullptr || phases[1].jobList == nullptr || phases[2].jobList == nullptr ||
      threadRecords == nullptr || singleThreadDecoders == nullptr || decodeRows == nullptr || resampleRows == nullptr ||
      formatRows == nullptr) {
    valid = 0;
    return;
  }
  streaming.fifo = nullptr;
  streaming.fifoSize = 0;
  streaming.startCodeRegister = 0xFFFFFF00u;
  streaming.inSlices = 0;
  streaming.pictureSeen = 0;
  // An empty table: an entry of 0 would read as a row found at offset 0.
  ClearSliceRows();
}

MPEG2IBPCodec::~MPEG2IBPCodec() {
  delete outputFormat;
  delete compression;
  delete outputFormatter;
  delete factory;
  // Freed through the raw pointers, since the aligned ones in params need not be the addresses
  // that were allocated.
  for (u8*& raw : weightTableRaw) {
    FreeBytes(raw);
    raw = nullptr;
  }
  FreeBytes(streaming.fifo);
  streaming.fifo = nullptr;
  FreeBytes(nonNativeBufferRaw);
  nonNativeBufferRaw = nonNativeBuffer = nullptr;
  FreeThreadResources();
  // The threads go before the job records, job lists and pool decoders that their jobs refer to;
  // the foreman object itself is deleted in DestroyJobManagers.
  if (foreman != nullptr) foreman->DestroyThreads();
  FreeSliceJobStructs();
  DestroyJobManagers();
  DeleteSliceDecoderPools();
  FreeJobParameters();
}

// ---------------------------------------------------------------------------
// Result codes

i32 MPEG2IBPCodec::GetErrorString(i32 code, char* buffer, i32 length) const {
  // With no room even for a terminator the buffer is left alone and the code is handed back.
  if (length < 1) return code;
  const char* text = MPEG2IBPCodecErrorTextFor(code);
  if (text == nullptr) {
    // No row for this code: an empty text and the null-argument status.
    if (buffer != nullptr) buffer[0] = '\0';
    return 22;
  }
  return MPEG2IBPBoundedCopy(buffer, length, text);
}

// A pending fatal code takes precedence: later errors are only printed, and the caller keeps
// getting the fatal one until SetupDecoder clears it.
i32 MPEG2IBPCodec::ReportError(i32 code, const char* file, i32 line) {
  if (pendingFatalCode == 0) {
    lastResult = code;
    return code;
  }
  MPEG2IBPDebugPrintf(printLine, printer, 2, "MPEG2IBPCodec got error %d at %s, line %d\n", code, file, line);
  lastResult = pendingFatalCode;
  return pendingFatalCode;
}

// ---------------------------------------------------------------------------
// Configuration

void MPEG2IBPCodec::CopyFormats(const UDFInfo_t* output, const CompInfo_t* row) {
  // A null argument keeps the current format, and passing the core's own object is not copied onto
  // itself.
  if (output != nullptr && output != outputFormat && outputFormat != nullptr) *outputFormat = *output;
  if (row != nullptr && row != compression && compression != nullptr) {
    char name[256];
    char family[256];
    CopyName(name, row->Name);
    CopyName(family, row->CompressionFamilyName);
    *compression = *row;
    // The structure assignment has just copied the names as they were, so the bounded copies are
    // put over them and both names end within 256 bytes.
    std::memcpy(compression->Name, name, sizeof name);
    std::memcpy(compression->CompressionFamilyName, family, sizeof family);
  }
}

// -1 when no minimum exists: a native raster at a resolution other than 1, 2
// or 4 (its divisor would be 0).
i32 MPEG2IBPCodec::MinimumRowBytes() const {
  // Types 2, 4, 8 and 16 take two bytes per sample, 32 takes four and the others one. Colour
  // spaces 4 and 8 count two samples per pixel, the others four.
  const u32 type = outputFormat->ComponentType;
  const u32 sampleBytes = (type == 2 || type == 4 || type == 8 || type == 16) ? 2 : type == 32 ? 4 : 1;
  const u32 components = (outputFormat->ColorSpace == 4 || outputFormat->ColorSpace == 8) ? 2 : 4;
  const u32 stored = compression->StoredWidth;
  const u32 resolution = outputFormat->Resolution;
  if (nativeMode == 1) {
    // Rounds the width up to a multiple of 48 and takes 128 bytes per 48 pixels: 1280 becomes 1296
    // and gives 3456 bytes, 1920 gives 5120.
    if (type == 1024) return static_cast<i32>((stored + 47) / 48 * 48 * 16 / 6);
    const u32 divisor = resolution == 1 ? 1 : resolution == 2 ? 2 : resolution == 4 ? 4 : 0;
    if (divisor == 0) return -1;
    // For example 720 stored columns, two components, one byte per sample and resolution 2 give
    // 720 bytes.
    return static_cast<i32>(components * stored / divisor * sampleBytes);
  }
  switch (resolution) {
    case 1:
      if (type == 1024) return static_cast<i32>((compression->Width + 47) / 48 * 48 * 16 / 6);
      // A raster that is not native is widened by 4/3: 1440 stored columns with two one-byte
      // components need 3840 bytes. Multiplying before dividing keeps the precision.
      return static_cast<i32>(components * stored * 4 / 3 * sampleBytes);
    case 2: return static_cast<i32>(components * stored * 2 / 3 * sampleBytes);
    case 4: return static_cast<i32>(components * stored / 3 * sampleBytes);
    // Unlike the native case, this sets no minimum and leaves the decision to the format check
    // that follows in the caller.
    default: return 0;
  }
}

// All refusals come before formatterInfo is written, so a rejected format leaves the earlier
// geometry there. rowBytes may already have been filled in by then.
i32 MPEG2IBPCodec::CheckOutputAndBuildGeometry() {
  if (static_cast<i32>(interFieldGap) % 16 != 0) return MPEG2IBPCODEC_ERROR_UNALIGNED_FIELDGAP;
  if (!KnownComponentType(outputFormat->ComponentType)) return MPEG2IBPCODEC_ERROR_PIXELFORMAT_UNKNOWN;
  const i32 minimum = MinimumRowBytes();
  if (minimum < 0) return MPEG2IBPCODEC_ERROR_PIXELFORMAT_UNKNOWN;
  // Zero means that the caller has chosen no row size, and the minimum is taken. Any other value
  // is kept, but must reach the minimum.
  if (rowBytes == 0)
    rowBytes = static_cast<u32>(minimum);
  else if (static_cast<i32>(rowBytes) < minimum)
    return MPEG2IBPCODEC_ERROR_INVALID_ROWBYTES;
  // A pixel format no formatter writes at this resolution.
  if (const i32 r = OutputFormatSupported(*outputFormat, nativeMode); r != 0) return r;
  // An order the format phase has no source or destination for.
  if (!OutputLayoutSupported(*outputFormat, *compression)) return MPEG2IBPCODEC_ERROR_INVALID_BFO;

  const CompInfo_t& row = *compression;
  const UDFInfo_t& out = *outputFormat;
  // Counts the rows of the whole frame: a StoredHeight of 540 with two fields gives (1080 + 15) /
  // 16 = 68. The formatter's mbRows further down covers StoredHeight alone, 34 in this case.
  macroblockRows = (row.StoredHeight * row.NumFields + 15) / 16;

  FormatterInfo_t& fi = formatterInfo;
  fi.sourceChromaFormat = row.ChromaSubSampling;
  fi.bufferFieldOrder = out.BufferFieldOrder;
  fi.rasterGeometry = out.RasterGeometryType;
  fi.colorComponentOrder = out.ColorComponentOrder;
  fi.resolution = out.Resolution;
  fi.lumaMax = 255;
  fi.lumaMin = 0;
  fi.chromaMax = 255;
  fi.chromaMin = 0;
  fi.bitDepth = 8;
  fi.inRowBytes = 0;
  fi.rowBytes = rowBytes;
  fi.fieldGap = 0;  // the engine places the second field itself
  fi.height = static_cast<u16>(row.DisplayHeight);
  // Geometries 1 and 2 are cut to the display width, except for a stored width of 352, which is
  // kept whole.
  if (out.RasterGeometryType == 1 || out.RasterGeometryType == 2)
    fi.width = static_cast<u16>(row.StoredWidth == 352 ? row.StoredWidth : row.DisplayWidth);
  else
    fi.width = static_cast<u16>(row.StoredWidth);
  fi.mbRows = static_cast<u16>((row.StoredHeight + 15) / 16);
  fi.mbColumns = static_cast<u16>((row.StoredWidth + 15) / 16);
  fi.extraPlaneRows = 0;
  fi.separateFields = 1;
  fi.blockLayout = 4;
  // The stored width decides which output needs conversion: above 720 it is colour space 4,
  // otherwise colour space 8. A width of 1440 with colour space 8 therefore gives 0.
  if (row.StoredWidth > 720)
    fi.convert601709 = out.ColorSpace == 4 ? 1 : 0;
  else
    fi.convert601709 = out.ColorSpace == 8 ? 1 : 0;
  fi.colorSpace = out.ColorSpace;
  fi.rgbMatrix601 = 1;
  // A matrix named by the stream wins, limited to 8. Without one the width decides again, 1 above
  // 720 and 8 otherwise.
  if (header.colour_description)
    fi.matrixCoefficients = static_cast<u16>(header.matrix_coefficients > 8 ? 8 : header.matrix_coefficients);
  else
    fi.matrixCoefficients = row.StoredWidth > 720 ? 1 : 8;
  fi.rgbInputMode = 0;
  fi.halfHeightPlanes = 0;
  fi.pairedFieldsFlag = LinesShownInBothHalves(row.StoredHeight * 2 == row.Height, out) ? 1 : 0;

  params.chromaColumnShift = 0;
  // Any other subsampling value leaves the row shift as it was.
  if (row.ChromaSubSampling == 256)
    params.chromaRowShift = 1;
  else if (row.ChromaSubSampling == 1)
    params.chromaRowShift = 0;

  // Comes last because Init reads the finished formatterInfo. A formatter that was never created
  // is reported as a memory error.
  if (outputFormatter == nullptr || outputFormatter->Init(&formatterInfo) != 0)
    return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  return 0;
}

i32 MPEG2IBPCodec::SetupDecoder(const UDFInfo_t* output, const CompInfo_t* row, u32 /*operation*/) {
  if (outputFormat == nullptr || compression == nullptr || factory == nullptr)
    return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  CopyFormats(output, row);

  // Cleared before the checks, so that ReportError returns this set-up's own result and not an
  // earlier fatal code.
  pendingFatalCode = 0;
  firstPictureDone = 0;
  streaming.streamStarted = 0;
  streaming.repeatMarked = 0;
  // Makes the check below compute the minimum for the new format. interFieldGap is not reset and
  // keeps the caller's value. Callers with their own row size must set it after this call.
  rowBytes = 0;
  params.forcedProgressive = 0;

  // The formatter depends on component type, resolution and colour space, so each set-up replaces
  // it.
  delete outputFormatter;
  outputFormatter = factory->CreateOutputFormatter(outputFormat->ComponentType, outputFormat->Resolution, 0,
                                                   outputFormat->ColorSpace);
  if (outputFormatter == nullptr) return 2;

  const i32 r = CheckOutputAndBuildGeometry();
  if (r != 0) return ReportError(r, __FILE__, __LINE__);

  // Set when the stored height is half the full height, such as 540 against 1080.
  twoFieldFlag = (compression->StoredHeight * 2 == compression->Height) ? 1 : 0;
  streaming.wholePictureMode = 0;
  streaming.modeDecided = 0;
  if (CreateSliceDecoderPools(requestedThreads) != 0) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;

  // Both tables hold macroblock rows per thread, so they need the row count that the geometry
  // check has just computed.
  if (resampleRows != nullptr) PartitionRows(macroblockRows, resampleRows, static_cast<u32>(requestedThreads));
  if (formatRows != nullptr) PartitionRows(macroblockRows, formatRows, static_cast<u32>(requestedThreads));

  if (nativeMode == 0) {
    // Allocated once and reused by later set-ups.
    if (nonNativeBufferRaw == nullptr) {
      nonNativeBufferRaw = AllocateBytes(kNonNativeBufferBytes);
      if (nonNativeBufferRaw == nullptr) return MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG;
      nonNativeBuffer = Align16(nonNativeBufferRaw);
    }
    if (!AddWideningBuffers()) return 2;
  } else if (nativeMode == 1) {
    // Native output does without this buffer. Both pointers are cleared together because the
    // aligned one points into the raw block.
    FreeBytes(nonNativeBufferRaw);
    nonNativeBufferRaw = nonNativeBuffer = nullptr;
  } else {
    return MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG;
  }
  return 0;
}

// Repeats the checks with the row size and field gap now in force. It creates no formatter, so
// SetupDecoder must have done so before.
i32 MPEG2IBPCodec::InitializeFormatter() {
  if (outputFormat == nullptr || compression == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  return CheckOutputAndBuildGeometry();
}

// Changes the core's mode and its buffers only; decoders and thread records took their own copy of
// the flag when they were built.
i32 MPEG2IBPCodec::SetNativeMode(u32 flag) {
  if (flag > 1) return MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG;
  nativeMode = flag;
  if (flag == 1) {
    FreeBytes(nonNativeBufferRaw);
    nonNativeBufferRaw = nonNativeBuffer = nullptr;
  } else {
    if (nonNativeBufferRaw == nullptr) {
      nonNativeBufferRaw = AllocateBytes(kNonNativeBufferBytes);
      if (nonNativeBufferRaw == nullptr) return 2;
      nonNativeBuffer = Align16(nonNativeBufferRaw);
    }
    if (!AddWideningBuffers()) return 2;
  }
  return 0;
}

// A raster that became widened after the records were built needs their
// widening buffers too.
bool MPEG2IBPCodec::AddWideningBuffers() {
  // Without records there is nothing to widen into, which callers report as a failure.
  if (threadRecords == nullptr) return false;
  for (i32 i = 0; i < threadsInUse; ++i)
    if (!thread_records::AddWideningBuffers(threadRecords[i])) return false;
  return true;
}

// Passes the value straight to the formatter without checking it. The minimum is enforced only
// when the geometry check runs again.
void MPEG2IBPCodec::SetRowBytesForDecode(u32 value) {
  if (outputFormatter != nullptr) outputFormatter->SetRowBytes(value);
  rowBytes = value;
}

// The multiple-of-16 rule is likewise tested in the geometry check and not here.
void MPEG2IBPCodec::SetInterFieldGapForDecode(u32 value) {
  if (outputFormatter != nullptr) outputFormatter->SetFieldGap(value);
  interFieldGap = value;
}

// ---------------------------------------------------------------------------
// Decoding entries: frame decode in FrameDecode.cpp, stream decode in
// StreamDecoder.cpp.

// ---------------------------------------------------------------------------
// Thread machinery

void MPEG2IBPCodec::PartitionRows(u32 rows, u32* table, u32 count) {
  // Clearing first removes counts left by a larger division. For 68 rows and 8 parts each gets 8,
  // and the remainder of 4 goes to the first four parts as 9, so the sum is 68 again.
  for (u32 i = 0; i < kRowTableCleared; ++i) table[i] = 0;
  // Leaves an all-zero table and avoids dividing by zero.
  if (count == 0) return;
  if (count > kRowTableCleared) count = kRowTableCleared;
  for (u32 i = 0; i < count; ++i) table[i] = rows / count;
  for (u32 i = 0; i < rows % count; ++i) table[i] += 1;
}

i32 MPEG2IBPCodec::SetNumberOfThreads(u32 count) {
  // Counts are signed here; above the foreman's 16 workers is refused too.
  if (static_cast<i32>(count) < minThreadCount || count > kMaxThreads) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  requestedThreads = static_cast<i32>(count);
  // Rebuilds when more than the minimum is wanted or is still in use, which covers going back down
  // to one thread. Staying at one keeps the existing resources.
  if (static_cast<i32>(count) > minThreadCount || threadsInUse > minThreadCount) {
    // Must run before the allocation, which overwrites threadsInUse, the length by which the old
    // arrays are freed.
    FreeThreadResources();
    if (AllocateThreadResources(static_cast<i32>(count)) != 0) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
    if (CreateSliceDecoderPools(static_cast<i32>(count)) != 0) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  }
  const u32 frameRows = compression == nullptr ? 0 : (compression->StoredHeight * compression->NumFields + 15) / 16;
  if (resampleRows == nullptr || formatRows == nullptr) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  PartitionRows(frameRows, resampleRows, count);
  PartitionRows(frameRows, formatRows, count);
  // The foreman is set up last, once the resources, pools and row tables for the new count exist.
  if (foreman == nullptr || foreman->Initialize(count) != 0) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  return 0;
}

// Both arrays are threadsInUse long. The pointers are nulled after freeing, so a second call finds
// nothing to do.
void MPEG2IBPCodec::FreeThreadResources() {
  if (threadRecords != nullptr) {
    for (i32 i = 0; i < threadsInUse; ++i) thread_records::DeleteRecord(threadRecords[i]);
    delete[] threadRecords;
    threadRecords = nullptr;
  }
  if (singleThreadDecoders != nullptr) {
    for (i32 i = 0; i < threadsInUse; ++i) delete singleThreadDecoders[i];
    delete[] singleThreadDecoders;
    singleThreadDecoders = nullptr;
  }
  delete[] decodeRows;
  delete[] resampleRows;
  delete[] formatRows;
  decodeRows = resampleRows = formatRows = nullptr;
}

i32 MPEG2IBPCodec::AllocateThreadResources(i32 count) {
  threadsInUse = count;
  threadRecords = mpeg2ibp::NewArray<ThreadResStruct*>(static_cast<std::size_t>(count));
  if (threadRecords == nullptr) {
    threadsInUse = 0;
    return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  }
  for (i32 i = 0; i < count; ++i) {
    ThreadResStruct* record = mpeg2ibp::New<ThreadResStruct>();
    // Stored before it is tested, as are the decoders below, so whatever was made before a failure
    // can be reached by FreeThreadResources.
    threadRecords[i] = record;
    if (record == nullptr) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
    // Borrowed pointers: the codec's destructor deletes both objects. CopyFormats writes into the
    // same objects, so records see a new format without being linked again.
    record->udfInfo = outputFormat;
    record->compInfo = compression;
    record->nativeFlag = nativeMode;
    record->bandTemplate = mpeg2ibp::New<ResampleBand_t>();
    if (record->bandTemplate == nullptr) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
    if (nativeMode == 0 && !thread_records::AddWideningBuffers(record)) return 2;
  }
  singleThreadDecoders = mpeg2ibp::NewArray<MPEG2IBPSliceDecoder*>(static_cast<std::size_t>(count));
  if (singleThreadDecoders == nullptr) return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  for (i32 i = 0; i < count; ++i) {
    MPEG2IBPSliceDecoder* decoder = mpeg2ibp::New<MPEG2IBPSliceDecoder>();
    singleThreadDecoders[i] = decoder;
    // A decoder can exist and still lack its own buffers, which it shows by valid being 0.
    if (decoder == nullptr || decoder->valid == 0) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
    decoder->compInfo = compression;
    decoder->udfInfo = outputFormat;
    decoder->twoFieldFlag = twoFieldFlag;
    if (nativeMode > 1) return MPEG2IBPCODEC_ERROR_INVALID_NATIVE_FLAG;
    decoder->nativeFlag = nativeMode;
  }
  decodeRows = mpeg2ibp::NewArray<u32>(kRowTableEntries);
  resampleRows = mpeg2ibp::NewArray<u32>(kRowTableEntries);
  formatRows = mpeg2ibp::NewArray<u32>(kRowTableEntries);
  if (decodeRows == nullptr || resampleRows == nullptr || formatRows == nullptr)
    return MPEG2IBPCODEC_ERROR_THREADING_INIT;
  return 0;
}

// Works from decoderCount, which is set as soon as the array exists, and so also clears a pool
// whose build stopped early.
void MPEG2IBPCodec::DeleteSliceDecoderPools() {
  for (PhaseBlock_t& phase : phases) {
    if (phase.decoders != nullptr) {
      for (i32 i = 0; i < phase.decoderCount; ++i) delete phase.decoders[i];
      delete[] phase.decoders;
      phase.decoders = nullptr;
    }
    phase.decoderCount = 0;
  }
}

void MPEG2IBPCodec::FreeSliceJobStructs() {
  for (int p = 0; p < 3; ++p) {
    PhaseBlock_t& phase = phases[p];
    if (phase.jobs != nullptr) {
      // Uses the recorded capacity because jobCount is lowered when job objects cannot be made,
      // which would strand the remaining records.
      for (i32 i = 0; i < jobRecordCapacity[p]; ++i) delete phase.jobs[i];
      delete[] phase.jobs;
      phase.jobs = nullptr;
    }
    jobRecordCapacity[p] = 0;
  }
}

void MPEG2IBPCodec::FreeJobParameters() {
  for (int p = 0; p < 3; ++p) {
    PhaseBlock_t& phase = phases[p];
    if (phase.jobParameters != nullptr) {
      // Counts the objects that were really made, since the array may be only partly filled.
      for (i32 i = 0; i < madeJobParameterCount[p]; ++i) delete phase.jobParameters[i];
      delete[] phase.jobParameters;
      phase.jobParameters = nullptr;
    }
    madeJobParameterCount[p] = 0;
  }
}

// Gives the last bands one row each and spreads the rest over the others. With 68 rows, 32 jobs
// and 8 threads, 24 jobs share 60 rows as twelve bands of 3 and twelve of 2, and eight bands of 1
// follow.
void MPEG2IBPCodec::SplitBands(u32 rows, u32* table, u32 jobs, u32 threads) {
  if (jobs > kRowTableCleared) jobs = kRowTableCleared;
  // Past this test rows > jobs > threads holds, so neither unsigned subtraction below can wrap or
  // reach zero.
  if (threads <= 1 || jobs <= threads || rows <= jobs) {
    PartitionRows(rows, table, jobs);
    return;
  }
  PartitionRows(rows - threads, table, jobs - threads);
  // Written after PartitionRows, which clears the table first.
  for (u32 i = jobs - threads; i < jobs; ++i) table[i] = 1;
}

// Four bands per thread up to the table limit: 8 threads give 32 jobs, 16 give 64, and a single
// thread gets one job.
i32 MPEG2IBPCodec::BandJobsFor(i32 threads) {
  constexpr i32 kBandsPerThread = 4;
  constexpr i32 kMostJobs = static_cast<i32>(kRowTableCleared);
  if (threads <= 1) return threads;
  return threads * kBandsPerThread < kMostJobs ? threads * kBandsPerThread : kMostJobs;
}

i32 MPEG2IBPCodec::CreateSliceDecoderPools(i32 count) {
  // 1. Slice decoders.
  DeleteSliceDecoderPools();
  // The job lists below register this many handlers, so it must match the number of decoders made
  // here.
  requestedThreads = count;
  for (PhaseBlock_t& phase : phases) {
    phase.decoders = mpeg2ibp::NewArray<MPEG2IBPSliceDecoder*>(static_cast<std::size_t>(count));
    if (phase.decoders == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    phase.decoderCount = count;
    for (i32 i = 0; i < count; ++i) {
      phase.decoders[i] = mpeg2ibp::New<MPEG2IBPSliceDecoder>();
      // A decoder whose own buffers could not all be made would fail its
      // first job: refuse it here.
      if (phase.decoders[i] == nullptr || phase.decoders[i]->valid == 0) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    }
  }
  // 2. Job records. What is freed is counted by what exists, not by the
  // job counts, so a build that failed half-way leaks nothing.
  FreeSliceJobStructs();
  for (int p = 0; p < 3; ++p) {
    PhaseBlock_t& phase = phases[p];
    phase.jobCount = 0;
    const i32 jobs = BandJobsFor(count);
    phase.jobs = mpeg2ibp::NewArray<SliceJobStruct*>(static_cast<std::size_t>(jobs));
    if (phase.jobs == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    // Recorded before the records are made, so a failure inside the loop still leaves the array's
    // length known.
    jobRecordCapacity[p] = jobs;
    phase.jobCount = jobs;
    for (i32 i = 0; i < jobs; ++i) {
      phase.jobs[i] = mpeg2ibp::New<SliceJobStruct>();
      if (phase.jobs[i] == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    }
  }
  // 3. Job objects.
  FreeJobParameters();
  for (int p = 0; p < 3; ++p) {
    PhaseBlock_t& phase = phases[p];
    phase.jobParameters = mpeg2ibp::NewArray<JobParameter*>(static_cast<std::size_t>(phase.jobCount));
    if (phase.jobParameters == nullptr) {
      phase.jobCount = 0;
      return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    }
    for (i32 i = 0; i < phase.jobCount; ++i) {
      phase.jobParameters[i] = mpeg2ibp::New<JobParameter>();
      if (phase.jobParameters[i] == nullptr) {
        // Cuts the phase back to the job objects that exist, and the freeing count with it.
        phase.jobCount = i;
        madeJobParameterCount[p] = i;
        return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
      }
      madeJobParameterCount[p] = i + 1;
    }
  }
  // 4. Link each job object to its record.
  for (PhaseBlock_t& phase : phases)
    for (i32 i = 0; i < phase.jobCount; ++i) phase.jobParameters[i]->SetJobData(phase.jobs[i]);
  // 5. Register with the job lists.
  for (PhaseBlock_t& phase : phases) {
    if (phase.jobList == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    // The list takes IJobHandler pointers. Converting each element lets the compiler adjust the
    // address to that base, which a cast of the whole array would not do.
    std::vector<IJobHandler*> handlers(phase.decoders, phase.decoders + requestedThreads);
    // Cleared first, because the list may still name the decoders and job objects deleted above.
    if (phase.jobList->ClearAll() != 0 ||
        phase.jobList->AddJobParameters(phase.jobParameters, static_cast<u32>(phase.jobCount)) != 0 ||
        phase.jobList->AddJobHandlers(handlers.data(), static_cast<u32>(requestedThreads)) != 0)
      return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  }
  return 0;
}

// Frees earlier managers first, so the pointers must be null or valid on entry. The new lists are
// empty until CreateSliceDecoderPools fills them.
i32 MPEG2IBPCodec::CreateJobManagers() {
  DestroyJobManagers();
  for (PhaseBlock_t& phase : phases) {
    phase.jobList = mpeg2ibp::New<JobListMgr>();
    if (phase.jobList == nullptr) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  }
  foreman = mpeg2ibp::New<ThreadForeman>();
  if (foreman == nullptr) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  return 0;
}

// Deletes the lists but not the jobs and decoders registered in them, which the phase arrays own.
i32 MPEG2IBPCodec::DestroyJobManagers() {
  for (PhaseBlock_t& phase : phases) {
    delete phase.jobList;
    phase.jobList = nullptr;
  }
  delete foreman;
  foreman = nullptr;
  return 0;
}
