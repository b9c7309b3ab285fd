#pragma once
// Resample phase of 1440-wide pictures on a widened raster: one band of
// macroblock rows widened 1440 -> 1920 into the core's widened picture (full
// output resolution), or narrowed to 960 or 480 pixels and written straight
// into the host's raster as 8-bit 4:2:2 bytes (half, quarter resolution).
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "platform/Types.h"

// Q11 taps of the draft 3-to-2 filter, two phases of four.
extern const i16 DraftTaps[8];

// Band `row` (0-based) of the slice decoder's picture, fields chosen by the
// decode mask as the format phase chooses them. 0; -42 for a Resolution
// other than 1, 2 or 4, or (half, quarter) a BufferFieldOrder other than 16,
// 32, 512 or 1024; -43 (half, quarter) for a ColorComponentOrder other than
// 1 or 2; -7 without the widened picture (full) or the thread
// record's work and line buffers; -8 without the band's inputs.
// Nothing is written on a failure.
i32 ResampleBandRows(MPEG2IBPSliceDecoder* sd, u8* dest, u32 row, u16 decodeMask);
