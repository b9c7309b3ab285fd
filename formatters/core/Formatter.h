#pragma once
// Root of every output formatter, input formatter and colour conversion, the
// raster description the decoder engine hands to Init, the per-call records
// and the result codes shared by the whole formatter library.
#include "platform/Types.h"

// Results of the formatter operations.
inline constexpr i32 FORMATTER_SUCCESSFUL = 0;
inline constexpr i32 FORMATTER_ERROR_NO_INITIALIZATION = -1;
inline constexpr i32 FORMATTER_ERROR_NULL_BUFFER = -2;
inline constexpr i32 FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER = -3;
inline constexpr i32 FORMATTER_ERROR_IN_MEMORYALLOCATION = -4;
inline constexpr i32 FORMATTER_ERROR_ODD_WIDTH = -5;
inline constexpr i32 FORMATTER_ERROR_ROWBYTES_TOO_SMALL = -20;  // the engine's code for a pitch too small
inline constexpr i32 FORMATTER_OPERATION_NOTSUPPORTED = 3;
// Further codes some families answer.
inline constexpr i32 FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE = -6;
inline constexpr i32 FORMATTER_ERROR_COLOR_CONVERSION = -8;          // 16-bit Y'CbCr families
inline constexpr i32 FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT = -8;  // RGB-domain readers
inline constexpr i32 FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT = 12;
inline constexpr i32 FORMATTER_CHROMA_FORMAT_NOTSUPPORTED = 12;

// Raster description written by the decoder engine. The formatters copy it
// (Formatter::SetFormatterInfo) and never keep a pointer to it.
class FormatterInfo_t {
 public:
  FormatterInfo_t() = default;
  FormatterInfo_t(const FormatterInfo_t&) = default;
  FormatterInfo_t& operator=(const FormatterInfo_t&) = default;
  virtual ~FormatterInfo_t() = default;

  u32 sourceChromaFormat = 0;   // DF_ChromaSubSampling_t: 1 = 4:2:2, 256 = 4:2:0
  u32 bufferFieldOrder = 0;     // DF_BufferFieldOrder_t bit value
  u32 rasterGeometry = 0;       // DF_RasterGeometryType_t
  u32 colorComponentOrder = 0;  // DF_ColorComponentOrder_t
  u32 resolution = 0;           // 1 full, 2 half, 4 quarter
  u16 lumaMax = 0;
  u16 lumaMin = 0;
  u16 chromaMax = 0;
  u16 chromaMin = 0;
  u8 bitDepth = 0;
  u32 inRowBytes = 0;
  u32 rowBytes = 0;
  u32 fieldGap = 0;
  u16 height = 0;
  u16 width = 0;
  u16 mbRows = 0;
  u16 mbColumns = 0;
  u16 extraPlaneRows = 0;
  u32 separateFields = 1;
  u32 reservedFlag = 0;  // read by no formatter, not copied
  u32 blockLayout = 0;
  u32 convert601709 = 0;
  u32 colorSpace = 0;  // 2 RGB, 4 BT.601, 8 BT.709; target of a conversion
  u32 rgbMatrix601 = 0;
  u16 matrixCoefficients = 0;
  u32 sampleSizeCode = 2;
  u32 rgbInputMode = 0;
  u32 halfHeightPlanes = 0;
  u32 pairedFieldsFlag = 0;
};
static_assert(sizeof(FormatterInfo_t) == 112, "FormatterInfo_t layout");

// Per-call record of the formatter operations. The row operations
// (FormatFrameStoreRows, FormatPlanarLines) read the fields from twoBitRow
// on; the block operation (FormatMacroblocks, ComputeLayout,
// ConvertMacroblocks) reads the leading ones. One record type serves both so
// a caller can hand the same record to either.
struct FormatterRowInfo_t {
  // Block-call fields.
  u32 lastMacroblockRow = 0;     // 1: last macroblock row, extraPlaneRows lines below the picture
  u32 fieldMode = 0;             // nonzero: the macroblocks belong to one field (field DCT)
  u32 separateChromaHalves = 0;  // 4:1:1 chroma halves widened apart (2.14 writers)
  u8 sideBySide = 0;             // lower blocks to the right of the upper ones
  u8 lowBitPlane = 0;            // 1: each field region also holds the 2-bit plane
  // Row-call fields.
  u8* twoBitRow = nullptr;   // row of the 2-bit plane (YUV_10Bit_2_8)
  u8* sampleRow = nullptr;   // row of the main raster (YUV_10Bit_2_8)
  u32 field = 0;             // 0 first field, 1 second
  u32 frameOrderChroma = 0;  // 1: 4:2:0 chroma lines taken in frame order
  u8 lineStep = 1;           // destination advances lineStep * rowBytes per line
  u32 firstBand = 0;
  u32 lastBand = 0;
  u32 outputStartPhase = 0;  // V210 one-macroblock calls: bit position 0, 10 or 20
};
using MacroblockFormatParams = FormatterRowInfo_t;

class Formatter {
 public:
  virtual ~Formatter() = default;

  // Copies the description (all but rasterGeometry and reservedFlag) and
  // rebuilds blockOrder from blockLayout. Entries a layout does not name
  // keep their previous values.
  void SetFormatterInfo(const FormatterInfo_t* info);

  u32 sourceChromaFormat = 0;
  u32 bufferFieldOrder = 0;
  u32 colorComponentOrder = 0;
  u32 resolution = 0;
  u32 colorSpace = 0;
  u8 bitDepth = 0;
  u32 inRowBytes = 0;
  u32 rowBytes = 0;
  u32 fieldGap = 0;
  u16 height = 0;
  u16 width = 0;
  u16 mbRows = 0;
  u16 mbColumns = 0;
  u16 extraPlaneRows = 0;
  u8 samplesPerPixel = 0;     // set by the block and input operations
  u32 secondFieldOffset = 0;  // written by CDCTOutputFormatter::ComputeLayout
  u32 lineBytes = 0;          // written by the formatter operations
  u32 separateFields = 1;
  u32 blockLayout = 0;
  u16 blockOrder[20] = {};  // entry * 8 = sample offset of a block in its macroblock
  u32 convert601709 = 0;
  u32 rgbMatrix601 = 0;
  u16 lumaMax = 0;
  u16 lumaMin = 0;
  u16 chromaMax = 0;
  u16 chromaMin = 0;
  u16 matrixCoefficients = 0;
  u32 sampleSizeCode = 2;
  u32 rgbInputMode = 0;
  u32 halfHeightPlanes = 0;
  u32 pairedFieldsFlag = 0;

 protected:
  // Every derived constructor starts from this default state.
  Formatter() = default;
  Formatter(const Formatter&) = default;
  Formatter& operator=(const Formatter&) = default;
};
