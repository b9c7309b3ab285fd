#pragma once
// Whole-picture decoding of MPEG-1 (ISO/IEC 11172-2) pictures: one slice
// decoder on the calling thread runs every slice of the picture, slices may
// span macroblock rows, and each macroblock's place follows its address.
#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "platform/Types.h"

// The slice loop over the picture's slice data [start, start + size); the
// readers load nothing at or past dataEnd. 0, or the first negative result
// (MPEG2IBPCODEC_ERROR_IN_MBADDRESS_INCR for a macroblock address outside the
// picture or an address increment that runs into the end of the data).
i32 DecodeSlices(MPEG2IBPSliceDecoder* sd, const u8* start, i32 size, const u8* dataEnd);
i32 DecodeSlicesSSE2(MPEG2IBPSliceDecoder* sd, const u8* start, i32 size, const u8* dataEnd);
