#pragma once
// The resize line maps: a picture coded 352 (or 288, or 720) pixels wide and
// one field high is widened line by line into a standard-definition raster
// of 720, 360 or 180 pixels. A one-field picture fills both fields of a
// two-field raster with the same lines. Each member is a parameter function
// (the engine writes the coded picture from the start of the work buffer)
// and a transform function (widen, lay the lines into the host's raster,
// fill black); CResizingTransmogrifier picks one per configuration.
#include "framework/LMTransmogrifier.h"

namespace ResizeLineMap {

using Pair = CLMTransmogrifier::LineMapPair;

// Decode-direction parameter function, shared by every member.
void Params(CLMTransmogrifier* t);

// Case 1: field blocks, cropping.
extern const Pair kFieldBlocksCropping352, kFieldBlocksCropping288, kFieldBlocksCropping720;
// Case 2: field blocks, direct.
extern const Pair kFieldBlocksDirect352;
// Case 3: interleaved frame, cropping.
extern const Pair kInterleavedCropping352, kInterleavedCropping288, kInterleavedCropping720;
// Case 4: interleaved frame, direct.
extern const Pair kInterleavedDirect352;
// Case 5: half resolution, cropping.
extern const Pair kHalfCropping352, kHalfCropping288, kHalfCropping720;
// Case 6: half resolution, direct.
extern const Pair kHalfDirect352;
// Case 7: quarter resolution (352 wide for o1 >= 0 and for o1 < 0).
extern const Pair kQuarter352Direct, kQuarter352Cropping, kQuarter288, kQuarter720;

}  // namespace ResizeLineMap
