#pragma once
// The line pitch of the decoder's frame store, shared by the engine that
// writes and predicts from the store and the formatters that read it: the
// luma plane and the interleaved Cb,Cr plane both hold whole macroblock
// columns per line, so a store line is the width rounded up to 16 bytes.
// The formatters get the width from FormatterInfo_t::width.
#include "platform/Types.h"

constexpr u32 FrameStorePitch(u32 width) { return 16 * ((width + 15) / 16); }
