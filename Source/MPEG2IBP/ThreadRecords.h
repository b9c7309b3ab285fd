#pragma once
// What a per-thread record owns: the band descriptor of the widening phase
// with its three line buffers, and the three widening work buffers. Every
// buffer has a 16-byte aligned view beside its allocation.
#include "Source/MPEG2IBP/ThreadResStruct.h"

namespace thread_records {

inline constexpr u32 kWidenWorkBytes = 92176;
inline constexpr u32 kWidenOutLinesBytes = 7760;
inline constexpr u32 kWidenScratchBytes = 1520;
inline constexpr u32 kBandLumaLineBytes = 1936;
inline constexpr u32 kBandChromaLineBytes = 976;

// Makes the widening buffers and the band's line buffers the record does
// not have yet. False when one cannot be allocated; what was made stays
// with the record.
bool AddWideningBuffers(ThreadResStruct* record);
// Frees the record and everything it owns; null frees nothing.
void DeleteRecord(ThreadResStruct* record);

}  // namespace thread_records
