#pragma once
// The whole module as the host program drives it, linked in: the preset
// picks the compressed type from the stream, the codec is configured for
// the output the input chooses, and the stream is decoded in stream,
// picture or frame mode through the transmogrifier the module picks (line
// mapping for standard definition, resizing for the 352-wide types, the
// pass-through for high definition). Failures the program reports are
// answers, not faults.
#include "platform/Types.h"

namespace fuzzmodule {

// format picks the host program's output format, layout its resolution,
// buffer field order and raster, flags the thread count and the mode.
void Decode(const u8* body, u32 size, u8 format, u8 layout, u8 flags, u32 seed);

}  // namespace fuzzmodule
