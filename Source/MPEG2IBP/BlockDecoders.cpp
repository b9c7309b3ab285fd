#include "Source/MPEG2IBP/BlockDecoders.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/QuantiserWeights.h"
#include "Source/MPEG2IBP/ScanTables.h"
#include "Source/MPEG2IBP/VlcDecoders.h"
#include "Source/MPEG2IBP/VlcTables.h"

namespace {

enum class Syntax { kMpeg2, kMpeg1 };
enum class Road { kPlain, kSse2 };

constexpr i32 kCoefficientMin = -2048;
constexpr i32 kCoefficientMax = 2047;
constexpr u32 kDCSizeMax = 11;

// The stored DC: the predictor times the DC multiplier, relative to the mid
// level (1024 at every DC precision). The absolute value is saturated like
// every other coefficient, so a predictor driven off the sample range by a
// damaged stream cannot wrap the 16-bit element.
constexpr i64 kDCMidLevel = 1024;
inline i16 IntraDC(i32 predictor, u32 intraDcShift) {
  const i64 dc = static_cast<i64>(predictor) * (i64{1} << intraDcShift);
  const i64 lo = kCoefficientMin - kDCMidLevel, hi = kCoefficientMax - kDCMidLevel;
  return static_cast<i16>(dc < lo ? lo : (dc > hi ? hi : dc));
}

template <Road kRoad, class Reader>
inline i32 DCDifferential(Reader& r, bool chroma) {
  const DCSizeEntry& e = chroma ? LookupDCSizeChroma(r.Show(10)) : LookupDCSizeLuma(r.Show(9));
  // On a cursor the size code and the differential (21 bits at most) take
  // one refill after both: a block begins with 35 bits or more (a refill
  // leaves 56, the two codes of the coefficient loop's last round take 21).
  if constexpr (std::is_same_v<Reader, SliceBitCursor>)
    r.Skip(e.length);
  else
    r.Flush(static_cast<int>(e.length));
  const u32 s = e.size;
  if constexpr (kRoad == Road::kSse2) {
    // No test of the size: size 0 reads no bits and row 0 gives 0.
    const u32 v = r.Show(kDCSizeMax + 1) >> (kDCSizeMax + 1 - s);
    r.Flush(static_cast<int>(s));
    const u32 top = (v << 1) >> s;
    const i16* row = DCDifferentialTable[s];
    return row[top] + static_cast<i32>(v & static_cast<u32>(row[2]));
  } else {
    if (s == 0) return 0;
    const u32 v = r.Get(static_cast<int>(s));
    const u32 top = v >> (s - 1);
    return top ? static_cast<i32>(v) : static_cast<i32>(v) - (1 << s) + 1;
  }
}

// sign is 0 for a positive level, -1 for a negative one.
template <Syntax kSyntax, bool kIntra>
inline i32 Dequantise(i32 magnitude, i32 weight, i32 sign) {
  constexpr int shift = (kSyntax == Syntax::kMpeg2 ? 4 : 3) + (kIntra ? 0 : 1);
  // The non-intra rule adds the level's sign, which a level of 0 does not
  // have. Only an MPEG-1 escape can carry one: tables give levels from 1,
  // and an MPEG-2 escape of level 0 is refused before this.
  if (kSyntax == Syntax::kMpeg1 && !kIntra && magnitude == 0) return 0;
  i32 f = kIntra ? (weight * magnitude) >> shift : ((2 * magnitude + 1) * weight) >> shift;
  if constexpr (kSyntax == Syntax::kMpeg1) {
    if ((f & 1) == 0 && f != 0) f -= 1;  // oddification, toward zero
  }
  // f >= 0: saturated to 2047 when positive and to 2048 before a negation.
  const i32 limit = kCoefficientMax - sign;
  f = f < limit ? f : limit;
  return (f ^ sign) - sign;
}

// Run/level codes from scan position n until end_of_block. Adds every stored
// coefficient to sum.
template <Syntax kSyntax, bool kIntra, class Reader, class Weight>
inline i32 CoefficientLoop(Reader& r, i16* block, const Weight* weights, const i32* scan, bool tableOne, i32 n,
                           i32& sum) {
  bool first = !kIntra;
  for (;;) {
    const DCTCoefficientEntry* e = LookupDCTCoefficient(r.Show(16), tableOne, first);
    if (e == nullptr) return MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE;
    first = false;
    r.Flush(e->length);
    if (e->run == kDCTEndOfBlock) return 0;
    i32 run, magnitude, sign;
    if (e->run == kDCTEscape) {
      i32 level;
      if constexpr (kSyntax == Syntax::kMpeg2) {
        if (!DecodeEscapeMPEG2(r, run, level)) return MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE;
      } else {
        DecodeEscapeMPEG1(r, run, level);
      }
      sign = level < 0 ? -1 : 0;
      magnitude = (level ^ sign) - sign;
    } else {
      run = e->run;
      magnitude = e->level;
      sign = -static_cast<i32>(r.Get(1));
    }
    const i32 p = n + run;
    if (p >= 64) return MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE;
    const i32 f = Dequantise<kSyntax, kIntra>(magnitude, static_cast<i32>(weights[p]), sign);
    block[scan[p]] = static_cast<i16>(f);
    sum += f;
    n = p + 1;
  }
}

// The same codes with their signs by one lookup in a joined table (SSE2
// road); escapes as above.
template <Syntax kSyntax, bool kIntra, class Weight>
inline i32 CoefficientLoopShort(SliceBitCursor& r, i16* block, const Weight* weights, const i32* scan, bool tableOne,
                                i32 n, i32& sum);

// The cursor is worked on in a local copy, so that its state can stay in
// registers across the block stores.
template <Syntax kSyntax, bool kIntra, class Weight>
inline i32 CoefficientLoopLocal(SliceBitCursor& cursor, i16* block, const Weight* weights, const i32* scan,
                                bool tableOne, i32 n, i32& sum) {
  SliceBitCursor local = cursor;
  i32 localSum = sum;
  const i32 result = CoefficientLoopShort<kSyntax, kIntra>(local, block, weights, scan, tableOne, n, localSum);
  cursor = local;
  sum = localSum;
  return result;
}

// What one code of the loop below did: a coefficient stored, or the
// block's result.
constexpr i32 kCoefficientStored = 1;

// One code from the bits next (the cursor's, or its bits before a refill
// that has just been made): a coefficient at scan position n + run, or
// end_of_block, or a failure.
// A joined-table entry as one word: length, run, level, sign from the low
// byte up.
inline u32 Packed(const CoefficientCode& e) {
  return static_cast<u32>(e.length) | static_cast<u32>(e.run) << 8 | static_cast<u32>(e.level) << 16 |
         static_cast<u32>(e.sign) << 24;
}

// The cursor as a reader of fixed-length fields that need no refill.
struct CursorFields {
  SliceBitCursor& cursor;
  u32 Get(int n) {
    const u32 v = cursor.Show(n);
    cursor.Skip(static_cast<u32>(n));
    return v;
  }
};

template <Syntax kSyntax, bool kIntra, class Weight>
inline i32 CoefficientStep(SliceBitCursor& r, u64 next, const CoefficientCode* table, i16* block, const Weight* weights,
                           const i32* scan, std::size_t& n, i32& sum) {
  // A branch on the code's leading zeros, not a select between both
  // indexes: the short lookup, the common one, then waits on no comparison.
  // The empty statement keeps the compiler from making it a select.
  u64 index = next >> (64 - kShortCoefficientWidth);
  if (next < (u64{1} << (64 - kLongCoefficientZeros))) {
    index = (next >> (64 - kLongCoefficientZeros - kLongCoefficientWidth)) + kCoefficientLongBase;
    asm volatile("" : "+r"(index));
  }
  const u32 entry = Packed(table[index]);
  std::size_t run = (entry >> 8) & 0xFF;
  i32 magnitude, sign;
  if ((entry & 0x4000) == 0) [[likely]] {  // run below 64: a coefficient
    // Lengths are below 64: a shift takes its count from the entry as it is.
    r.Skip(entry & 63);
    magnitude = static_cast<i32>((entry >> 16) & 0xFF);
    sign = static_cast<i32>(entry) >> 24;
  } else if (run == kDCTNoCode) {
    return MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE;
  } else if (run == kDCTEndOfBlock) {
    r.Skip(entry & 0xFF);
    return 0;
  } else {
    // An escape: its code and fields (at most 28 bits) fit the 39 bits the
    // cursor holds at any code, so one refill after them does.
    r.Skip(entry & 0xFF);
    CursorFields fields{r};
    i32 escapeRun, level;
    bool valid = true;
    if constexpr (kSyntax == Syntax::kMpeg2) {
      valid = DecodeEscapeMPEG2(fields, escapeRun, level);
    } else {
      DecodeEscapeMPEG1(fields, escapeRun, level);
    }
    r.Refill();
    if (!valid) return MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE;
    run = static_cast<std::size_t>(escapeRun);
    sign = level < 0 ? -1 : 0;
    magnitude = (level ^ sign) - sign;
  }
  const std::size_t p = n + run;
  if (p >= 64) return MPEG2IBPCODEC_ERROR_IN_HUFFMAN_DECODE;
  const i32 f = Dequantise<kSyntax, kIntra>(magnitude, static_cast<i32>(weights[p]), sign);
  block[scan[p]] = static_cast<i16>(f);
  sum += f;
  n = p + 1;
  return kCoefficientStored;
}

// Two codes a round and one refill: 56 bits cover two codes (an escape
// refills on its own). The refill does not wait for the first code's
// length, and the table half is chosen before the lookup, which keeps the
// chain from one code to the next short.
template <Syntax kSyntax, bool kIntra, class Weight>
inline i32 CoefficientLoopShort(SliceBitCursor& r, i16* block, const Weight* weights, const i32* scan, bool tableOne,
                                i32 start, i32& sum) {
  const CoefficientCode* table = tableOne ? CoefficientB15.data() : CoefficientB14Next.data();
  std::size_t n = static_cast<std::size_t>(start);
  const CoefficientCode* first = kIntra ? table : CoefficientB14First.data();
  for (;;) {
    const u64 next = r.bits;
    r.Refill();
    i32 s = CoefficientStep<kSyntax, kIntra>(r, next, first, block, weights, scan, n, sum);
    if (s != kCoefficientStored) return s;
    first = table;
    s = CoefficientStep<kSyntax, kIntra>(r, r.bits, table, block, weights, scan, n, sum);
    if (s != kCoefficientStored) return s;
  }
}

template <Syntax kSyntax, bool kIntra, Road kRoad, class Reader, class Weight>
inline i32 Coefficients(Reader& r, i16* block, const Weight* weights, const i32* scan, bool tableOne, i32 n, i32& sum) {
  if constexpr (kRoad == Road::kSse2)
    return CoefficientLoopLocal<kSyntax, kIntra>(r, block, weights, scan, tableOne, n, sum);
  else
    return CoefficientLoop<kSyntax, kIntra>(r, block, weights, scan, tableOne, n, sum);
}

template <Road kRoad>
inline void ClearBlocks(i16* blockBuffer, u32 blocks) {
  if constexpr (kRoad == Road::kSse2) {
    // A whole block per step: eight stores, no per-store loop test.
    const __m128i zero = _mm_setzero_si128();
    for (u32 b = 0; b < blocks; ++b) {
      __m128i* p = reinterpret_cast<__m128i*>(blockBuffer + 64 * b);
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) _mm_storeu_si128(p + k, zero);
    }
  } else
    std::memset(blockBuffer, 0, blocks * 64 * sizeof(i16));
}

// Without a branch: the parity of the sum is as random as the data.
inline void MismatchControl(i16* block, i32 sum) { block[63] = static_cast<i16>(block[63] ^ (~sum & 1)); }

// The SSE2 road's form: one call transforms blocks 0..count-1 of the
// macroblock, flags[b] 1 (luma), 2 (chroma) or 0 for a block not coded. The
// SSE2 classes and the reduced-resolution ones leave a block of flag 0 as it
// is; the plain full-resolution classes transform it, which turns the
// cleared block of an uncoded non-intra position into zero residuals again
// (intra macroblocks code every block).
inline void TransformBlocks(const BlockLayerInputs& in, i16* blocks, u32 count, const u8* flags) {
  if (count == 0 || in.idct == nullptr || in.layout == nullptr) return;
  in.layout->lumaSideBySide = 0;
  in.layout->destOffset = 0;
  in.layout->fieldDCT = 0;
  in.idct->InverseTransform(blocks, blocks, static_cast<u16>(count), flags, in.layout);
}

// One block in its own call.
inline void Transform(const BlockLayerInputs& in, i16* block, bool chroma) {
  const u8 flags[8] = {static_cast<u8>(chroma ? 2 : 1), 0, 0, 0, 0, 0, 0, 0};
  TransformBlocks(in, block, 1, flags);
}

// Whether the road transforms a macroblock in one call: the SSE2 road, when
// the blocks fit the eight flag bytes.
template <Road kRoad>
inline bool OneCall(u32 blocks) {
  return kRoad == Road::kSse2 && blocks <= 8;
}

// The coded blocks of a macroblock in order, from the set bits of cbp (block
// b at bit blocks - 1 - b): no test, and no mispredicted branch, for the
// blocks not coded.
class CodedBlocks {
 public:
  CodedBlocks(u32 cbp, u32 blocks) : rest_(blocks >= 32 ? cbp : cbp & ((1u << blocks) - 1)), last_(blocks - 1) {}
  bool Next(u32& b) {
    if (rest_ == 0) return false;
    const u32 bit = 31 - static_cast<u32>(__builtin_clz(rest_));
    rest_ ^= 1u << bit;
    b = last_ - bit;
    return true;
  }

 private:
  u32 rest_;
  u32 last_;
};

// The macroblock's decoded blocks on their way to the transform: each at
// once, or (one call) all together when the macroblock ends or a block
// fails, the blocks before the failing one transformed and it untouched.
template <Road kRoad>
class BlockTransforms {
 public:
  BlockTransforms(const BlockLayerInputs& in, i16* blocks, u32 count)
      : in_(in), blocks_(blocks), oneCall_(OneCall<kRoad>(count)) {}
  void Decoded(u32 b, bool isChroma) {
    if (oneCall_) {
      flags_[b] = isChroma ? 2 : 1;
      end_ = b + 1;
    } else {
      Transform(in_, blocks_ + 64 * b, isChroma);
    }
  }
  i32 Finish(i32 result) {
    if (oneCall_) TransformBlocks(in_, blocks_, end_, flags_);
    return result;
  }

 private:
  const BlockLayerInputs& in_;
  i16* blocks_;
  bool oneCall_;
  u8 flags_[8] = {};
  u32 end_ = 0;  // one past the last block decoded
};

template <Syntax kSyntax, Road kRoad, class Reader, class Weight>
i32 IntraBlocks(Reader& r, const BlockLayerInputs& in, const Weight* luma, const Weight* chroma, i16* blockBuffer,
                u32 cbp, i32* dcPredictors) {
  const PictureParameters_t& pic = *in.picture;
  const u32 blocks = pic.blocksPerMacroblock;
  ClearBlocks<kRoad>(blockBuffer, blocks);
  const i32* scan = ScanTable[pic.alternate_scan & 1];
  const bool tableOne = kSyntax == Syntax::kMpeg2 && pic.intra_vlc_format != 0;
  const bool dcOnly = kSyntax == Syntax::kMpeg1 && pic.picture_coding_type == kPictureD;
  BlockTransforms<kRoad> transforms(in, blockBuffer, blocks);
  CodedBlocks coded(cbp, blocks);
  for (u32 b; coded.Next(b);) {
    i16* block = blockBuffer + 64 * b;
    const bool isChroma = b >= 4;
    i32& predictor = isChroma ? dcPredictors[1 + (b & 1)] : dcPredictors[0];
    predictor += DCDifferential<kRoad>(r, isChroma);
    const i16 dc = IntraDC(predictor, pic.intraDcShift);
    block[0] = dc;
    if (!dcOnly) {
      i32 sum = dc;
      const i32 result = Coefficients<kSyntax, true, kRoad>(r, block, isChroma ? chroma : luma, scan, tableOne, 1, sum);
      if (result < 0) return transforms.Finish(result);
      if constexpr (kSyntax == Syntax::kMpeg2) MismatchControl(block, sum);
    }
    transforms.Decoded(b, isChroma);
  }
  return transforms.Finish(0);
}

template <Syntax kSyntax, Road kRoad, class Reader, class Weight>
i32 NonIntraBlocks(Reader& r, const BlockLayerInputs& in, const Weight* luma, const Weight* chroma, i16* blockBuffer,
                   u32 cbp) {
  const PictureParameters_t& pic = *in.picture;
  const u32 blocks = pic.blocksPerMacroblock;
  ClearBlocks<kRoad>(blockBuffer, blocks);
  const i32* scan = ScanTable[pic.alternate_scan & 1];
  BlockTransforms<kRoad> transforms(in, blockBuffer, blocks);
  CodedBlocks coded(cbp, blocks);
  for (u32 b; coded.Next(b);) {
    i16* block = blockBuffer + 64 * b;
    const bool isChroma = b >= 4;
    i32 sum = 0;
    const i32 result = Coefficients<kSyntax, false, kRoad>(r, block, isChroma ? chroma : luma, scan, false, 0, sum);
    if (result < 0) return transforms.Finish(result);
    if constexpr (kSyntax == Syntax::kMpeg2) MismatchControl(block, sum);
    transforms.Decoded(b, isChroma);
  }
  return transforms.Finish(0);
}

inline const i16* WeightRow(const i16* table, u32 code) { return table + 64 * (code & 31); }

// The SSE2 road reads a macroblock's blocks through one cursor on the window.
template <class Decode>
inline i32 OnCursor(SliceBitWindow& window, Decode decode) {
  SliceBitCursor cursor(window);
  const i32 result = decode(cursor);
  cursor.Store(window);
  return result;
}

}  // namespace

i32 DecodeLumaDCDifferential(SliceBitReader& reader) { return DCDifferential<Road::kPlain>(reader, false); }
i32 DecodeChromaDCDifferential(SliceBitReader& reader) { return DCDifferential<Road::kPlain>(reader, true); }
i32 DecodeLumaDCDifferentialSSE2(SliceBitWindow& window) { return DCDifferential<Road::kSse2>(window, false); }
i32 DecodeChromaDCDifferentialSSE2(SliceBitWindow& window) { return DCDifferential<Road::kSse2>(window, true); }

i32 DecodeRowIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                         i32* dcPredictors) {
  const PictureParameters_t& pic = *in.picture;
  i16 luma[64], chroma[64];
  BuildScanWeights(pic.intraMatrix, pic.alternate_scan, in.quantiserScale, luma);
  BuildScanWeights(pic.chromaIntraMatrix, pic.alternate_scan, in.quantiserScale, chroma);
  return IntraBlocks<Syntax::kMpeg2, Road::kPlain>(reader, in, luma, chroma, blockBuffer, cbp, dcPredictors);
}

i32 DecodeRowIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                             i32* dcPredictors) {
  const PictureParameters_t& pic = *in.picture;
  const i16* luma = WeightRow(pic.intraWeights, in.quantiserScaleCode);
  const i16* chroma = WeightRow(pic.chromaIntraWeights, in.quantiserScaleCode);
  return OnCursor(window, [&](SliceBitCursor& c) {
    return IntraBlocks<Syntax::kMpeg2, Road::kSse2>(c, in, luma, chroma, blockBuffer, cbp, dcPredictors);
  });
}

i32 DecodeRowNonIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp) {
  const PictureParameters_t& pic = *in.picture;
  i32 luma[64], chroma[64];
  BuildScanWeights(pic.nonIntraMatrix, pic.alternate_scan, in.quantiserScale, luma);
  BuildScanWeights(pic.chromaNonIntraMatrix, pic.alternate_scan, in.quantiserScale, chroma);
  return NonIntraBlocks<Syntax::kMpeg2, Road::kPlain>(reader, in, luma, chroma, blockBuffer, cbp);
}

i32 DecodeRowNonIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp) {
  const PictureParameters_t& pic = *in.picture;
  const i16* luma = WeightRow(pic.nonIntraWeights, in.quantiserScaleCode);
  const i16* chroma = WeightRow(pic.chromaNonIntraWeights, in.quantiserScaleCode);
  return OnCursor(window, [&](SliceBitCursor& c) {
    return NonIntraBlocks<Syntax::kMpeg2, Road::kSse2>(c, in, luma, chroma, blockBuffer, cbp);
  });
}

i32 DecodeIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                      i32* dcPredictors) {
  const PictureParameters_t& pic = *in.picture;
  i16 weights[64];
  BuildScanWeights(pic.intraMatrix, pic.alternate_scan, in.quantiserScale, weights);
  return IntraBlocks<Syntax::kMpeg1, Road::kPlain>(reader, in, weights, weights, blockBuffer, cbp, dcPredictors);
}

i32 DecodeIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp,
                          i32* dcPredictors) {
  const i16* weights = WeightRow(in.picture->intraWeights, in.quantiserScaleCode);
  return OnCursor(window, [&](SliceBitCursor& c) {
    return IntraBlocks<Syntax::kMpeg1, Road::kSse2>(c, in, weights, weights, blockBuffer, cbp, dcPredictors);
  });
}

i32 DecodeNonIntraBlocks(SliceBitReader& reader, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp) {
  const PictureParameters_t& pic = *in.picture;
  i32 weights[64];
  BuildScanWeights(pic.nonIntraMatrix, pic.alternate_scan, in.quantiserScale, weights);
  return NonIntraBlocks<Syntax::kMpeg1, Road::kPlain>(reader, in, weights, weights, blockBuffer, cbp);
}

i32 DecodeNonIntraBlocksSSE2(SliceBitWindow& window, const BlockLayerInputs& in, i16* blockBuffer, u32 cbp) {
  const i16* weights = WeightRow(in.picture->nonIntraWeights, in.quantiserScaleCode);
  return OnCursor(window, [&](SliceBitCursor& c) {
    return NonIntraBlocks<Syntax::kMpeg1, Road::kSse2>(c, in, weights, weights, blockBuffer, cbp);
  });
}
