#pragma once
// The next start-code prefix (00 00 01) in a picture's data: the position k
// of its 01 byte, at or after `from` (from >= 2), with a byte after it
// (k + 1 < size); -1 when there is none. The picture's slice scan runs on the
// calling thread before any band can be handed out, so it is on the serial
// path of every picture. Both give the same answers.
#include "platform/Types.h"

i32 NextStartCodePrefix(const u8* data, i32 from, i32 size);
// Tests 16 positions a step for the whole prefix, so the 01 bytes inside
// coded data cost nothing.
i32 NextStartCodePrefixSSE2(const u8* data, i32 from, i32 size);
