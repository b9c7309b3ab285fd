// Plain motion-compensation primitives and the table set-up.
#include "MotionComp.h"

#include <cstddef>

#include "Reconstruct.h"
#include "platform/Cpu.h"

namespace {

// One primitive: Step is the distance of the horizontal neighbour (1 luma,
// 2 CbCr), the half-sample case and averaging are fixed per instance.
template <int Step, bool Average, bool HalfX, bool HalfY>
void Predict(const u8* source, u8* destination, i32 rows, i32 stride) {
  for (i32 row = 0; row < rows; ++row) {
    // The row is widened before the multiplication, so the offset does not overflow 32 bits. One
    // stride serves both planes; for field lines the caller passes twice the frame pitch.
    const u8* a = source + static_cast<std::ptrdiff_t>(row) * stride;
    // Read only by the HalfY instances; the others never touch the row below the block.
    const u8* c = a + stride;
    u8* p = destination + static_cast<std::ptrdiff_t>(row) * stride;
    for (int i = 0; i < 16; ++i) {
      u32 v;
      // The case is settled at compile time, so the inner loop has no branch, and a[i + Step] is
      // read only when HalfX is set. Halves round up: neighbours 10 and 11 give (10 + 11 + 1) >> 1
      // = 11.
      if constexpr (HalfX && HalfY)
        v = (a[i] + a[i + Step] + c[i] + c[i + Step] + 2u) >> 2;
      else if constexpr (HalfX)
        v = (a[i] + a[i + Step] + 1u) >> 1;
      else if constexpr (HalfY)
        v = (a[i] + c[i] + 1u) >> 1;
      else
        v = a[i];
      // Averaging works on the already rounded sample, and this double rounding has to stay. With
      // a 0, right neighbour 1 and p 0, v is 1 and the result 1, while rounding the exact mean
      // 0.25 once would give 0.
      if constexpr (Average) v = (p[i] + v + 1u) >> 1;
      // No clamp is needed: four samples of 255 give (1020 + 2) >> 2 = 255, and averaging cannot
      // exceed that either.
      p[i] = static_cast<u8>(v);
    }
  }
}

// One row of the generic form from column `from` to `to`.
inline void GenericRow(const u8* a, const u8* c, u8* p, i32 from, i32 to, int step, bool hx, bool hy, bool average) {
  for (i32 i = from; i < to; ++i) {
    u32 v;
    // Same formulas and rounding as Predict, chosen per byte from run-time flags; a change to one
    // must be made in the other to keep their bytes equal.
    if (hx && hy)
      v = (a[i] + a[i + step] + c[i] + c[i + step] + 2u) >> 2;
    else if (hx)
      v = (a[i] + a[i + step] + 1u) >> 1;
    else if (hy)
      v = (a[i] + c[i] + 1u) >> 1;
    else
      v = a[i];
    if (average) v = (p[i] + v + 1u) >> 1;
    p[i] = static_cast<u8>(v);
  }
}

// Width counts bytes, not samples, so 16 covers eight Cb,Cr pairs when step is 2. Any nonzero
// halfX, halfY or average counts as set. A width or height below 1 writes nothing.
void Generic(const u8* source, u8* destination, i32 width, i32 height, int step, i32 halfX, i32 halfY, i32 sourceStride,
             i32 destinationStride, i32 average) {
  for (i32 row = 0; row < height; ++row) {
    const u8* a = source + static_cast<std::ptrdiff_t>(row) * sourceStride;
    GenericRow(a, a + sourceStride, destination + static_cast<std::ptrdiff_t>(row) * destinationStride, 0, width, step,
               halfX != 0, halfY != 0, average != 0);
  }
}

}  // namespace

void MotionCompLumaGeneric(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                           i32 sourceStride, i32 destinationStride, i32 average) {
  Generic(source, destination, width, height, 1, halfX, halfY, sourceStride, destinationStride, average);
}

void MotionCompChromaGeneric(const u8* source, u8* destination, i32 width, i32 height, i32 halfX, i32 halfY,
                             i32 sourceStride, i32 destinationStride, i32 average) {
  // Step 2 pairs a Cb byte with the next Cb and a Cr byte with the next Cr; step 1 would blend the
  // two components.
  Generic(source, destination, width, height, 2, halfX, halfY, sourceStride, destinationStride, average);
}

// Gives each Predict instance a plain name with external linkage, since the template itself is
// local to this file. The arguments follow the template's order: step, averaging, halfX, halfY.
#define MC_PLAIN(name, step, avg, hx, hy)                              \
  void name(const u8* source, u8* destination, i32 rows, i32 stride) { \
    Predict<step, avg, hx, hy>(source, destination, rows, stride);     \
  }

MC_PLAIN(MotionCompLuma_PutFull, 1, false, false, false)
MC_PLAIN(MotionCompLuma_PutHalfV, 1, false, false, true)
MC_PLAIN(MotionCompLuma_PutHalfH, 1, false, true, false)
MC_PLAIN(MotionCompLuma_PutHalfHV, 1, false, true, true)
MC_PLAIN(MotionCompLuma_AvgFull, 1, true, false, false)
MC_PLAIN(MotionCompLuma_AvgHalfV, 1, true, false, true)
MC_PLAIN(MotionCompLuma_AvgHalfH, 1, true, true, false)
MC_PLAIN(MotionCompLuma_AvgHalfHV, 1, true, true, true)
MC_PLAIN(MotionCompChroma_PutFull, 2, false, false, false)
MC_PLAIN(MotionCompChroma_PutHalfV, 2, false, false, true)
MC_PLAIN(MotionCompChroma_PutHalfH, 2, false, true, false)
MC_PLAIN(MotionCompChroma_PutHalfHV, 2, false, true, true)
MC_PLAIN(MotionCompChroma_AvgFull, 2, true, false, false)
MC_PLAIN(MotionCompChroma_AvgHalfV, 2, true, false, true)
MC_PLAIN(MotionCompChroma_AvgHalfH, 2, true, true, false)
MC_PLAIN(MotionCompChroma_AvgHalfHV, 2, true, true, true)

#undef MC_PLAIN

const MotionCompPrimitive MotionCompPlainSet[16] = {
    MotionCompLuma_PutFull,   MotionCompLuma_PutHalfV,   MotionCompLuma_PutHalfH,   MotionCompLuma_PutHalfHV,
    MotionCompLuma_AvgFull,   MotionCompLuma_AvgHalfV,   MotionCompLuma_AvgHalfH,   MotionCompLuma_AvgHalfHV,
    MotionCompChroma_PutFull, MotionCompChroma_PutHalfV, MotionCompChroma_PutHalfH, MotionCompChroma_PutHalfHV,
    MotionCompChroma_AvgFull, MotionCompChroma_AvgHalfV, MotionCompChroma_AvgHalfH, MotionCompChroma_AvgHalfHV,
};

// The order must match the index Block computes in prediction forming: chroma, averaging and
// half-H give 8 + 4 + 2 = 14, MotionCompChromaSSE2_AvgHalfH. A swapped pair would still compile,
// as the signatures are all the same.
const MotionCompPrimitive MotionCompSSE2Set[16] = {
    MotionCompLumaSSE2_PutFull,     MotionCompLumaSSE2_PutHalfV,   MotionCompLumaSSE2_PutHalfH,
    MotionCompLumaSSE2_PutHalfHV,   MotionCompLumaSSE2_AvgFull,    MotionCompLumaSSE2_AvgHalfV,
    MotionCompLumaSSE2_AvgHalfH,    MotionCompLumaSSE2_AvgHalfHV,  MotionCompChromaSSE2_PutFull,
    MotionCompChromaSSE2_PutHalfV,  MotionCompChromaSSE2_PutHalfH, MotionCompChromaSSE2_PutHalfHV,
    MotionCompChromaSSE2_AvgFull,   MotionCompChromaSSE2_AvgHalfV, MotionCompChromaSSE2_AvgHalfH,
    MotionCompChromaSSE2_AvgHalfHV,
};

void SetMotionCompFunctions(MotionCompFunctions& table, u32 simdFlag) {
  // The caller's flag alone decides on SSE2; the processor is asked only about AVX2, further down.
  const MotionCompPrimitive* set = simdFlag ? MotionCompSSE2Set : MotionCompPlainSet;
  for (int i = 0; i < 16; ++i) table.primitive[i] = set[i];
  // FormPredictions compares this pointer with AddBlocksToPredictionSSE2 before it uses
  // addCodedBlocks, so putting another function here also turns the coded-blocks step off.
  table.addBlocks = simdFlag ? AddBlocksToPredictionSSE2 : AddBlocksToPrediction;
  // The coded-blocks step of the SSE2 set two rows a step where the
  // processor has AVX2.
  table.addCodedBlocks =
      simdFlag ? (platform::HasAVX2() ? AddCodedBlocksToPredictionAVX2 : AddCodedBlocksToPredictionSSE2) : nullptr;
}
