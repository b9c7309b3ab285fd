#pragma once
// The output phases' band work: where a band's output starts in the host's
// raster and how the frame-store rows of one band are handed to the output
// formatter, field by field. Run by a slice decoder's ExecuteJob on a worker
// thread; reads only its arguments and writes only `rowInfo` and the raster
// rows of its band.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "Source/MPEG2IBP/ThreadResStruct.h"
#include "formatters/core/Formatter.h"
#include "platform/FormatRecords.h"
#include "platform/Types.h"

class CDCTOutputFormatter;

// True for a type whose coded picture has half its raster's lines (its
// StoredHeight x 2 is its Height: 540 coded lines of a 1080-line standard)
// in a raster of the signal standard (active or blanking, the same rows in
// high definition): each coded line is then shown in both of the raster's
// half frames. The stored raster holds such a picture as it is coded.
bool LinesShownInBothHalves(bool twoFieldType, const UDFInfo_t& output);

// Byte offset of band `row` (1-based job row) in the output raster, for the
// resample and the format phase. 0 when `res` or its formats are missing.
u32 OutputBandOffset(const ThreadResStruct* res, const PictureParameters_t* picture, u32 row);

// Formats band `row` (0-based macroblock row) into the raster; `dest` is the
// job's output buffer plus OutputBandOffset(row + 1). `picture` is the slice
// decoder's own copy of the picture parameters (its frame descriptors choose
// the sources by `decodeMask`), `res` its per-thread record, `rowInfo` its
// row descriptor. Returns 0; -7 when the widened picture is needed and
// missing; -8 when the record, the formatter, the row descriptor or a
// selected frame store is missing (nothing is written then); -44 when the
// formatter refuses a field (the band is then not, or not wholly, written).
i32 FormatRows(const ThreadResStruct* res, const PictureParameters_t* picture, CDCTOutputFormatter* formatter,
               FormatterRowInfo_t* rowInfo, u8* dest, u32 row, u16 decodeMask, u32 twoBitHalfSize);

// True when a picture of these sizes and chroma format fits frame stores and
// a raster made for the compression type.
bool PictureFitsCompression(const PictureParameters_t& picture, const CompInfo_t& compression);

// True when the output format has a source and a destination for every field
// FormatRows would write: an output whose layout has none is refused when
// the decoder is set up.
bool OutputLayoutSupported(const UDFInfo_t& output, const CompInfo_t& compression);

// 0 when the output's pixel format can be written at its resolution: -44
// for a reduced-resolution output the formatters (or, widened, the
// resampler) have no rows for, -43 for a widened reduced one in an order
// other than Y0CbY1Cr and CbY0CrY1. Checked when the decoder is set up.
i32 OutputFormatSupported(const UDFInfo_t& output, u32 nativeMode);
