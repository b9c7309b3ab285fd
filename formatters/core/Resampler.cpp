/*
 * Builds the constant filter tables at compile time and implements the non-virtual-kernel part of
 * CResampler: its work buffers, its parameter copy and its choice of tables. Construction
 * allocates the line buffers and records success in valid; SetParameters then copies the
 * descriptor and points the object at the tables for the chosen mode. The filtering itself is left
 * to derived classes, which read those pointers and buffers. The only state shared between objects
 * is the constant tables and the atomic counter of forced allocation failures.
 */
#include "formatters/core/Resampler.h"

#include <atomic>
#include <initializer_list>
#include <new>

#include "platform/Aligned.h"

namespace {

// Holds only a view of its taps: the list's array lives until the end of the full expression that
// calls MakeTable, so a PhaseRow must not be kept beyond it.
struct PhaseRow {
  i32 inputOffset;
  std::initializer_list<i32> taps;
};

// Coefficient offsets run on without gaps: phase p starts where p - 1 ends.
constexpr ResampleFilterTable MakeTable(i32 phases, i32 step, i32 edge, std::initializer_list<PhaseRow> rows) {
  // Zeroes the entries past the last phase and the last coefficient, so unused slots read as 0.
  ResampleFilterTable t{};
  t.phases = phases;
  t.step = step;
  t.edge = edge;
  i32 p = 0, at = 0;
  for (const PhaseRow& ph : rows) {
    t.inputOffset[p] = ph.inputOffset;
    // With tap counts 15, 16 and 16, as in kDown3_4, the offsets come out as 0, 15 and 31.
    t.coefficientOffset[p] = at;
    t.tapCount[p] = static_cast<i32>(ph.taps.size());
    // The tables are constexpr, so a set of rows with more than 64 taps in total fails to compile
    // instead of writing past the array.
    for (i32 c : ph.taps) t.coefficients[at++] = c;
    ++p;
  }
  return t;
}

// Each row sums to 2048, which keeps a flat line at its level. With edge 3, tap 3 of phase 0 falls
// on input sample 3g, so that output is a plain copy; phase 2 lies midway between samples 3g + 1
// and 3g + 2, hence its symmetric taps.
constexpr ResampleFilterTable kUp4_3 = MakeTable(4, 3, 3,
                                                 {{0, {0, 0, 0, 2048, 0, 0, 0}},
                                                  {0, {-13, 62, -182, 577, 1834, -307, 109, -32}},
                                                  {1, {-30, 117, -333, 1270, 1270, -333, 117, -30}},
                                                  {2, {-32, 109, -307, 1834, 577, -182, 62, -13}}});

constexpr ResampleFilterTable kDown3_4 =
    MakeTable(3, 4, 7,
              {{0, {-12, 34, -43, 0, 119, -292, 449, 1538, 449, -292, 119, 0, -43, 34, -12}},
               {1, {-12, 19, 0, -61, 142, -170, 0, 1383, 968, -256, 0, 85, -73, 29, 0, -6}},
               {2, {-6, 0, 29, -73, 85, 0, -256, 968, 1383, 0, -170, 142, -61, 0, 19, -12}}});

constexpr ResampleFilterTable kUp3_2 =
    MakeTable(3, 2, 7,
              {{0, {0, 0, 0, 0, 0, 0, 0, 2048, 0, 0, 0, 0, 0, 0, 0}},
               {0, {-6, 16, -33, 59, -100, 170, -312, 836, 1691, -402, 205, -119, 71, -40, 21, -9}},
               {1, {-9, 21, -40, 71, -119, 205, -402, 1691, 836, -312, 170, -100, 59, -33, 16, -6}}});

constexpr ResampleFilterTable kDown2_3 =
    MakeTable(2, 3, 7,
              {{0, {11, 0, -47, 82, 0, -248, 546, 1360, 546, -248, 0, 82, -47, 0, 11}},
               {1, {0, 17, -34, 0, 107, -184, 0, 1118, 1118, 0, -184, 107, 0, -34, 17, 0}}});

// These rows sum to 512, not 2048, so a kernel must scale them by 9 bits. Non-zero taps are four
// apart, and adding the row's input offset puts them at positions 3, 7, 11 and 15.
constexpr ResampleFilterTable kUp4_1 = MakeTable(4, 1, 1,
                                                 {{0, {0, 0, 0, 23, 0, 0, 0, 466, 0, 0, 0, 23, 0, 0, 0}},
                                                  {1, {0, 0, -23, 0, 0, 0, 413, 0, 0, 0, 131, 0, 0, 0, -9}},
                                                  {2, {0, -23, 0, 0, 0, 279, 0, 0, 0, 279, 0, 0, 0, -23, 0}},
                                                  {3, {-9, 0, 0, 0, 131, 0, 0, 0, 413, 0, 0, 0, -23, 0, 0}}});

constexpr ResampleFilterTable kDown1_4 =
    MakeTable(1, 4, 7, {{0, {-38, -5, 48, 116, 189, 255, 300, 318, 300, 255, 189, 116, 48, -5, -38}}});

// Number of coming allocations that are still to fail; 0 means normal operation.
std::atomic<u32> gFailAllocations{0};

u8* AllocateBlock(u32 bytes) {
  u32 pending = gFailAllocations.load();
  while (pending > 0) {
    // A failed exchange reloads pending, so threads constructing at once each use up one forced
    // failure and the count cannot drop below zero.
    if (gFailAllocations.compare_exchange_weak(pending, pending - 1)) return nullptr;
  }
  return new (std::nothrow) u8[bytes];
}

}  // namespace

// The luma and chroma tables of a ratio are separate objects with equal contents, so their
// addresses differ.
const ResampleFilterTable FilterUp4_3 = kUp4_3;
const ResampleFilterTable FilterDown3_4 = kDown3_4;
const ResampleFilterTable FilterUp3_2Luma = kUp3_2;
const ResampleFilterTable FilterUp3_2Chroma = kUp3_2;
const ResampleFilterTable FilterDown2_3Luma = kDown2_3;
const ResampleFilterTable FilterDown2_3Chroma = kDown2_3;
const ResampleFilterTable FilterUp4_1 = kUp4_1;
const ResampleFilterTable FilterDown1_4 = kDown1_4;

// The lower rows are the upper ones reversed: row 3 mirrors row 0 and row 2 mirrors row 1, over
// the seven taps before the closing 0.
const i16 DraftRows4[4 * kDraftRowLength] = {
    9,  -5,   -141, 1402, 960,  -203, 26, 0,  //
    18, -72,  87,   1667, 478,  -157, 28, 0,  //
    28, -157, 478,  1667, 87,   -72,  18, 0,  //
    26, -203, 960,  1402, -141, -5,   9,  0,
};
const i16 DraftRows3[3 * kDraftRowLength] = {
    10, -13,  -114, 1460, 876,  -198, 26, 0,  //
    22, -112, 263,  1702, 263,  -112, 22, 0,  //
    26, -198, 876,  1460, -114, -13,  10, 0,
};

// Replaces any count still pending. One constructor makes five allocations, so a count of 2 fails
// only its luma and Cb blocks, while 5 fails them all.
void CResampler::FailNextBufferAllocationsForTesting(u32 count) { gFailAllocations.store(count); }

CResampler::CResampler()
    : valid(1),
      configured(0),
      direction(0),
      inputWidth(0),
      reserved(0),
      height(0),
      destinationLines(0),
      factor(1),
      componentType(1),
      colorSpace(4),
      rowBytes(0),
      fieldGap(0),
      mode(0),
      outputWidth(0),
      lumaLineBlock(nullptr),
      cbLineBlock(nullptr),
      crLineBlock(nullptr),
      wideLineBlock(nullptr),
      cbLine(nullptr),
      crLine(nullptr),
      lumaLine(nullptr),
      wideLine(nullptr),
      extendedLine(nullptr),
      upTables(nullptr),
      downTables(nullptr),
      upLuma(nullptr),
      upChroma(nullptr),
      downLuma(nullptr),
      downChroma(nullptr),
      bufferFieldOrder(0),
      draftPhases(0),
      draftStep(0),
      draftGain(0),
      draftTable(nullptr),
      destination(nullptr),
      separateFields(1),
      tenBitInput(0),
      draftTaps(0) {
  // A failed allocation does not stop the others; valid records it.
  lumaLineBlock = AllocateBlock(kLumaLineBlockBytes);
  cbLineBlock = AllocateBlock(kChromaLineBlockBytes);
  crLineBlock = AllocateBlock(kChromaLineBlockBytes);
  wideLineBlock = AllocateBlock(kWideLineBlockBytes);
  extendedLine = AllocateBlock(kExtendedLineBytes);
  // The constructor does not throw for a missing buffer, so the creator has to test valid before
  // using the object.
  if (!lumaLineBlock || !cbLineBlock || !crLineBlock || !wideLineBlock || !extendedLine) valid = 0;
  // The aligned pointers lie inside their blocks and own nothing; delete[] must get the block
  // pointers. extendedLine is used as allocated and has no such pair.
  lumaLine = lumaLineBlock ? platform::AlignUp(lumaLineBlock, 16) : nullptr;
  cbLine = cbLineBlock ? platform::AlignUp(cbLineBlock, 16) : nullptr;
  crLine = crLineBlock ? platform::AlignUp(crLineBlock, 16) : nullptr;
  wideLine = wideLineBlock ? platform::AlignUp(wideLineBlock, 16) : nullptr;
}

CResampler::~CResampler() {
  delete[] lumaLineBlock;
  delete[] cbLineBlock;
  delete[] crLineBlock;
  delete[] wideLineBlock;
  delete[] extendedLine;
  lumaLineBlock = cbLineBlock = crLineBlock = wideLineBlock = extendedLine = nullptr;
  lumaLine = cbLine = crLine = wideLine = nullptr;
}

// Gives 0 for a buffer that was not allocated. If rounding skipped 8 bytes of the 1968-byte luma
// block, 1960 remain.
u32 CResampler::UsableBytes(const u8* block, const u8* aligned, u32 blockBytes) {
  if (!block || !aligned) return 0;
  return blockBytes - static_cast<u32>(aligned - block);
}

// Requires a non-null params. On an unknown mode the fields are still copied and configured stays
// 1, but the table pointers keep their previous values, so the return code is what tells the
// caller that no tables were chosen.
i32 CResampler::SetParameters(const ResampleParams_t* params) {
  configured = 1;
  // Every field is taken over before the mode is looked at: a caller may
  // configure with an unknown mode only to set draftTaps.
  direction = params->direction;
  inputWidth = params->inputWidth;
  reserved = params->reserved;
  height = params->height;
  factor = params->factor;
  componentType = params->componentType;
  colorSpace = params->colorSpace;
  rowBytes = params->rowBytes;
  fieldGap = params->fieldGap;
  mode = params->mode;
  outputWidth = params->outputWidth;
  destinationLines = params->destinationLines;
  bufferFieldOrder = params->bufferFieldOrder;
  draftPhases = params->draftPhases;
  draftStep = params->draftStep;
  draftGain = params->draftGain;
  separateFields = params->separateFields;
  tenBitInput = params->tenBitInput;
  draftTaps = params->draftTaps;

  // Stays null for mode 4, which has no draft rows.
  const i16* rows = nullptr;
  switch (mode) {
    case 1:
    case 3:
      upLuma = upChroma = &FilterUp4_3;
      downLuma = downChroma = &FilterDown3_4;
      rows = DraftRows4;
      break;
    case 2:
      upLuma = &FilterUp3_2Luma;
      upChroma = &FilterUp3_2Chroma;
      downLuma = &FilterDown2_3Luma;
      downChroma = &FilterDown2_3Chroma;
      rows = DraftRows3;
      break;
    case 4:
      upLuma = upChroma = &FilterUp4_1;
      downLuma = downChroma = &FilterDown1_4;
      break;
    default: return RESAMPLER_NOT_CONFIGURED;
  }
  // Draft rows are taken only for factors 2 and 4; otherwise draftTable is left as it was, null
  // after construction.
  if (rows && (factor == 2 || factor == 4)) draftTable = rows;
  // These point at members of this object, so a kernel can reach the luma and chroma choice
  // through one pointer; they would dangle in a copy, and copying is deleted.
  upTables = &upLuma;
  downTables = &downLuma;
  return RESAMPLER_SUCCESSFUL;
}

// The base versions ignore their arguments and report success without writing any output, produced
// included; a family that supports the operation overrides them.
i32 CResampler::Resample(const u8*, u8*, CDCTOutputFormatter*, const ResampleRegion*) { return 0; }

i32 CResampler::FilterLine(i16*, i32, i32, i32*, i32*, i32, const u8**, u8**, i32, const i16*, i32, u32*) { return 0; }
