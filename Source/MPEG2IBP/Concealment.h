#pragma once
// Concealment of what a damaged picture lost: every macroblock no slice
// decoded is filled, never left with what the store held. One scalar routine
// on the calling thread after the decode phase, so every road, band split
// and mode writes the same bytes.
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "platform/Types.h"

enum class ConcealFrom {
  kReference,   // a store holding a decoded picture, where the vector of the
                // macroblock above says that part of the picture came from
  kOtherField,  // a second field's first field, the same lines
  kNeighbours,  // the picture's own lines above and below, blended
};

// Fills every macroblock `map` leaves undecoded; the count filled.
// `reference` is read only for kReference.
u32 ConcealMacroblocks(const PictureParameters_t& p, u32 lumaPlaneSize, MacroblockMap& map,
                       const FrameDescriptor_t& reference, ConcealFrom from);

// Whether the picture's decoded macroblocks are closer to `reference` at the
// same place than to the macroblocks below them: a scene that held still,
// which the reference hides a loss in better than the picture's own lines.
// With nothing decoded to compare, the reference is taken.
bool ReferenceMatches(const PictureParameters_t& p, u32 lumaPlaneSize, const MacroblockMap& map,
                      const FrameDescriptor_t& reference);
