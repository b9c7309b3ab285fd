// Plain input formatters of the 10-bit packed formats, and the block reader
// both V210 classes share.
#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitInput.h"
#include "formatters/YUV_10Bit/YUV10BitRows.h"

using namespace yuv10in;

namespace {

// Only the value 1 counts as separate fields for the block readers, while both ReadLines methods
// take any nonzero value.
bool SeparateForBlocks(const Formatter& f) { return f.separateFields == 1; }

// Rule-applied samples of n pairs.
void ApplyRule(const SampleRule& rule, const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) {
  for (u32 q = 0; q < n; ++q) {
    y[2 * q] = rule.Luma(raw.y[2 * q]);
    y[2 * q + 1] = rule.Luma(raw.y[2 * q + 1]);
    cb[q] = rule.Chroma(raw.cb[q]);
    cr[q] = rule.Chroma(raw.cr[q]);
  }
}

// One below mid-scale, less the level: at 8 bits 127 - 128 = -1 with the level shift, 127 without
// it.
i16 PlainFill(const Formatter& f, const SampleRule& rule) { return i16((1 << (f.bitDepth - 1)) - 1 - rule.level); }

}  // namespace

u32 UnpackV210Words(const u32* words, u32 phase, i16* y, i16* cb, i16* cr, u32 lumaCount, u16 levelShift, u8 bitDepth,
                    u16 lumaMin, u16 lumaMax, u16 chromaMin, u16 chromaMax) {
  // A depth outside 1 to 10 would make the shift counts below negative or too large.
  const u32 depth = bitDepth >= 1 && bitDepth <= 10 ? bitDepth : 10;
  SampleRule rule;
  rule.shift = 10 - depth;
  // Half of the divisor, for rounding half up: depth 8 gives shift 2 and round 2, so 514 becomes
  // 516 >> 2 = 129. Depth 10 needs its own case because 9 - depth would be negative.
  rule.round = depth < 10 ? 1u << (9 - depth) : 0u;
  rule.level = levelShift;
  rule.lumaMin = lumaMin, rule.lumaMax = lumaMax, rule.chromaMin = chromaMin, rule.chromaMax = chromaMax;
  u32 bit = phase == 10 || phase == 20 ? phase : 0;
  std::size_t w = 0;
  auto next = [&] {
    const u32 v = (words[w] >> bit) & 1023u;
    bit += 10;
    // A word holds three samples in its low 30 bits. The index moves on after the third, but the
    // next word is read only when another sample is asked for.
    if (bit == 30) bit = 0, ++w;
    return v;
  };
  // Samples lie in the order Cb, Y, Cr, Y, so the order of these stores must stay. An odd last
  // luma sample is not read.
  for (u32 n = 0; n + 2 <= lumaCount; n += 2) {
    *cb++ = rule.Chroma(next());
    *y++ = rule.Luma(next());
    *cr++ = rule.Chroma(next());
    *y++ = rule.Luma(next());
  }
  return bit;
}

// A pitch given below the format's row would make the rows run past the
// raster.
i32 CBaseInputFormatterYUV_V210::ValidateConfiguration() { return CheckSetup(*this, yuv10bit::V210RowBytes(width)); }
// The pitch covers the 8-bit raster alone, two bytes per pixel; the pitch of the 2-bit area is
// derived from it as a quarter.
i32 CBaseInputFormatterYUV_10_2_8::ValidateConfiguration() { return CheckSetup(*this, 2u * width); }
i32 COptInputFormatter_YUV_10Bit_2_8::ValidateConfiguration() { return CheckSetup(*this, 2u * width); }

// Works out where each row and macroblock starts, then lets ReadBlocks check the block layout and
// call readRow for each row it needs. The setup and buffer field order checks come before any
// block is written.
i32 CBaseInputFormatterYUV_V210::ReadMacroblocks(const u8* raster, i16* blocks, u64, u32 macroblockCount,
                                                 const u32* params) {
  using namespace fmtcodes;
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  const InputRecord& rec = *RecordOf(params);
  const std::size_t P = inRowBytes ? inRowBytes : yuv10bit::V210RowBytes(width);
  if (!ReadableOrder(bufferFieldOrder)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  const bool separate = SeparateForBlocks(*this);
  // Distance from the field stored first to the other one: half the picture's rows plus the gap.
  const std::size_t S = std::size_t(height / 2) * P + fieldGap;
  MacroblockPlan plan;
  PairCounts(*this, rec, separate, plan);
  // 4:1:1 macroblocks take their row count from the upper half only: 8 normally, 6 when a padded
  // last row has 10 extra rows.
  plan.rows411 = plan.topRows;
  const SampleRule rule = PlainRule(*this, rec.noLevelShift == 0);
  const u32 squareRows = IsInterleavedOrder(bufferFieldOrder) ? 8 : 4;
  auto rowStart = [&](u32 i) {
    const RowPlace at = PairRow(bufferFieldOrder, separate, i / 2, (i & 1) != 0);
    return raster + (at.otherField ? S : 0) + at.row * P;
  };
  auto readRow = [&](u32 k, u32 i, u32 pairs, i16* y, i16* cb, i16* cr, bool below) {
    // Macroblock k's first pair: its word and phase.
    u32 firstWord = 0, firstPhase = rec.inputStartPhase == 10 || rec.inputStartPhase == 20 ? rec.inputStartPhase : 0;
    // With several macroblocks the start is computed and the record's phase is ignored. Three
    // pairs fill four words, so macroblock 1 of 8 pairs starts at pair 8: word 4 * 2 + 2 = 10,
    // phase 20. A single macroblock starts at the raster pointer's own word with the record's
    // phase.
    if (macroblockCount > 1) {
      const u32 p = pairs * k;
      firstWord = 4 * (p / 3) + p % 3;
      firstPhase = 10 * (p % 3);
    }
    const u8* row = rowStart(i);
    u32 word = firstWord, phase = firstPhase;
    // Each walk covers four pairs, so there are two walks for 8 pairs and four for 16.
    for (u32 walk = 0; walk < pairs / 4; ++walk) {
      if (walk == 2 && rec.squareMacroblock != 0) {
        if (!below) break;
        // The right half comes from the rows below, from the first walk's
        // word at phase 10.
        row += squareRows * P;
        word = firstWord;
        phase = 10;
      }
      const u32* words = reinterpret_cast<const u32*>(row) + word;
      phase = UnpackV210Words(words, phase, y + 8 * walk, cb + 4 * walk, cr + 4 * walk, 8, u16(rule.level), bitDepth,
                              lumaMin, lumaMax, chromaMin, chromaMax);
      // A walk takes 16 samples, five words and one sample more. Starting at phase 0 or 10 it ends
      // five words on at phase 10 or 20; starting at 20 it fills the sixth word and ends at phase
      // 0.
      word += phase == 0 ? 6 : 5;
    }
  };
  return ReadBlocks(*this, rec, blocks, macroblockCount, plan, PlainFill(*this, rule), readRow);
}

i32 CBaseInputFormatterYUV_V210::ReadLines(const u8* raster, u8* planes, u32 firstRow, u32 endRow, const u32* params) {
  V210Lines decode;
  const i32 r = PrepareV210Lines(*this, initialized, raster, planes, params, decode);
  if (r != FORMATTER_SUCCESSFUL) return r;
  // Sets where the Cb and Cr planes begin as well as the last row written, so it must match the
  // row count the caller's buffer was laid out with.
  const u32 N = (halfHeightPlanes ? height / 2u : u32(height)) + extraPlaneRows;
  const Planes out = PlanesOf(planes, width, N, N, 2);
  const SampleRule rule = PlainRule(*this, RecordOf(params)->noLevelShift != 1);
  auto convert = [&](const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) { ApplyRule(rule, raw, n, y, cb, cr); };
  // Works in whole row pairs, with both bounds rounded down to even: 3 to 7 converts rows 2 to 5.
  ReadRows16(firstRow, endRow, width, out, decode, convert);
  return FORMATTER_SUCCESSFUL;
}

// The raster argument is ignored. Read2_8Blocks takes both areas from the record and refuses the
// call if either is null.
i32 CBaseInputFormatterYUV_10_2_8::ReadMacroblocks(const u8*, i16* blocks, u64, u32 macroblockCount,
                                                   const u32* params) {
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!params || !blocks) return FORMATTER_ERROR_NULL_BUFFER;
  const InputRecord& rec = *RecordOf(params);
  MacroblockPlan plan;
  PairCounts(*this, rec, SeparateForBlocks(*this), plan);
  // Half of all rows read, rounded down to whole row pairs: 16 give 8, and 12, left by 4 padding
  // rows without separate fields, give 6.
  plan.rows411 = (plan.topRows + plan.bottomRows) / 4 * 2;
  const SampleRule rule = PlainRule(*this, rec.noLevelShift == 0);
  auto apply = [&](const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) { ApplyRule(rule, raw, n, y, cb, cr); };
  return Read2_8Blocks(*this, rec, blocks, macroblockCount, plan, PlainFill(*this, rule), apply);
}

i32 CBaseInputFormatterYUV_10_2_8::ReadLines(const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                                             const u32* params) {
  using namespace fmtcodes;
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster || !planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  const InputRecord& rec = *RecordOf(params);
  const std::size_t P = inRowBytes ? inRowBytes : 2u * width;
  const bool separate = separateFields != 0;
  // Set before the checks below, so it changes even when the call is then refused. Without
  // separate fields it is two pitches: 2880 for a width of 720 and no pitch given.
  lineBytes = static_cast<u32>(separate ? P : 2 * P);
  const u32 order = bufferFieldOrder;
  if (order != kFieldOrder1 && order != kFieldOrder4 && order != kFieldOrder8)
    return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  // The planes hold 16-bit 4:2:2 samples only.
  if (sampleSizeCode != 2) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  if (sourceChromaFormat != kChroma422) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  Areas2_8 img;
  // With separateFields 0 the samples come from the record's planes, though a null raster argument
  // has already been refused above. Otherwise the raster argument holds both areas, and the
  // record's planes are not used.
  if (!ImageAreas(*this, raster, rec, P, false, img)) return FORMATTER_ERROR_NULL_BUFFER;
  // Unlike the V210 reader, this one lays out the planes by the plain picture height, without
  // padding rows or half-height planes.
  const Planes out = PlanesOf(planes, width, height, height, 2);
  const SampleRule rule = PlainRule(*this, rec.noLevelShift != 1);
  auto decode = [&](u32 j, bool second, u32 first, u32 n, RawPairs& raw) {
    const RowPlace at = PairRow(order, separate, j, second);
    img.Decode(at, first, n, raw);
  };
  // Decoding yields raw 10-bit values; rounding, limits and level shift are applied only here.
  auto convert = [&](const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) { ApplyRule(rule, raw, n, y, cb, cr); };
  ReadRows16(firstRow, endRow, width, out, decode, convert);
  return FORMATTER_SUCCESSFUL;
}
