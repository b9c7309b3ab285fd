#pragma once
// Concealment of what a damaged picture lost: every macroblock no slice
// decoded is filled, never left with what the store held. One scalar routine
// on the calling thread after the decode phase, so every road, band split
// and mode writes the same bytes.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "platform/Types.h"

// Where a lost macroblock comes from: `reference` (a store holding a
// decoded picture), at the position the vector of the macroblock above it
// gives; else, with `otherField`, the same lines of the current frame's
// other field (a second field's first field); else mid-grey. Answers the
// count of macroblocks filled.
u32 ConcealMacroblocks(const PictureParameters_t& p, u32 lumaPlaneSize, MacroblockMap& map,
                       const FrameDescriptor_t* reference, bool otherField);
