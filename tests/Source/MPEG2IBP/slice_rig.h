/*
 * Produces random slice bitstreams and the picture state that a slice decoder needs to read them.
 * One PictureConfig has to drive both halves: PictureRig turns it into decoder parameters,
 * matrices and frame stores, while StreamWriter uses it to decide which syntax elements are
 * present, so differing configs would put the decoder out of step with the bits. A slice is
 * written top down, from header to macroblocks to vectors and coefficient blocks, all appended to
 * one bit writer. The codes come from maps built once by inverting the decoder's tables.
 */
#pragma once
// Test rig for the slice and macroblock layer: a picture set-up for slice
// decoders, frame stores in guarded buffers, and a writer of macroblock
// streams whose variable-length codes are taken from the decoder's own
// tables (each code is the shortest bit pattern that the table decodes to
// the value).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Source/MPEG2IBP/MPEG2IBPSliceDecoder.h"
#include "Source/MPEG2IBP/MotionComp.h"
#include "Source/MPEG2IBP/QuantiserWeights.h"
#include "Source/MPEG2IBP/VlcTables.h"
#include "tests/support/BitWriter.h"
#include "tests/support/GuardedBuffer.h"
#include "tests/support/Rng.h"

namespace slicetest {

using testsupport::BitWriter;
using testsupport::GuardedBuffer;
using testsupport::Rng;

struct Code {
  u32 bits = 0;
  int length = 0;
};

// value -> shortest code, over every pattern of `width` bits.
template <class Lookup>
std::map<i32, Code> InvertTable(int width, Lookup lookup) {
  // Patterns sharing a prefix decode to the same entry, so the unused low bits are shifted off: at
  // width 11, p = 1024 with length 1 gives 1024 >> 10 = 1. Of several codes with equal length the
  // first found stays.
  std::map<i32, Code> codes;
  for (u32 p = 0; p < (1u << width); ++p) {
    i32 value = 0, length = 0;
    if (!lookup(p, value, length) || length <= 0 || length > width) continue;
    auto it = codes.find(value);
    if (it == codes.end() || it->second.length > length) codes[value] = Code{p >> (width - length), length};
  }
  return codes;
}

struct Codes {
  std::map<i32, Code> increment, cbp, motion, dcLuma, dcChroma;
  std::map<i32, Code> mbType[4];  // I, P, B, D

  static const Codes& Get() {
    static const Codes c = Make();
    return c;
  }

 private:
  static Codes Make() {
    Codes c;
    c.increment = InvertTable(11, [](u32 p, i32& v, i32& l) {
      // The escape pattern 0000 0001 000 is 8 and so falls in this excluded range; PutIncrement
      // writes it by hand.
      if (p < 24) return false;
      v = MacroblockAddressIncrementTable[p].value;
      l = MacroblockAddressIncrementTable[p].length;
      return v >= 1 && v <= 33;
    });
    for (u32 t = 1; t <= 4; ++t) {
      const VlcEntry* table = MacroblockTypeTableFor(t);
      c.mbType[t - 1] = InvertTable(MacroblockTypeWidth(t), [table](u32 p, i32& v, i32& l) {
        v = table[p].value;
        l = table[p].length;
        return v >= 0;
      });
    }
    // The three tables are indexed by different numbers of leading bits, but each length still
    // counts from the top of the 9-bit pattern, which the shift in InvertTable relies on.
    c.cbp = InvertTable(9, [](u32 s9, i32& v, i32& l) {
      const VlcEntry* e;
      if (s9 >= 128)
        e = &CodedBlockPatternTableA[s9 >> 4];
      else if (s9 >= 8)
        e = &CodedBlockPatternTableB[s9 >> 1];
      else if (s9 == 0)
        return false;
      else
        e = &CodedBlockPatternTableC[s9];
      v = e->value;
      l = e->length;
      return v >= 0;
    });
    c.motion = InvertTable(11, [](u32 p, i32& v, i32& l) {
      v = MotionCodeTable[p].value;
      l = MotionCodeTable[p].length;
      // Motion codes can be negative, so a sign test would drop good entries; only the sentinel
      // marks a bad one.
      return v != kMotionCodeInvalid;
    });
    c.dcLuma = InvertTable(9, [](u32 p, i32& v, i32& l) {
      const DCSizeEntry& e = LookupDCSizeLuma(p);
      v = static_cast<i32>(e.size);
      l = static_cast<i32>(e.length);
      return e.size != kDCSizeInvalid;
    });
    c.dcChroma = InvertTable(10, [](u32 p, i32& v, i32& l) {
      const DCSizeEntry& e = LookupDCSizeChroma(p);
      v = static_cast<i32>(e.size);
      l = static_cast<i32>(e.length);
      return e.size != kDCSizeInvalid;
    });
    return c;
  }
};

// A failed ASSERT returns from this function only: the test is marked failed, nothing is written
// and the caller carries on.
inline void Put(BitWriter& w, const std::map<i32, Code>& table, i32 value) {
  const auto it = table.find(value);
  ASSERT_NE(it, table.end()) << "no code for " << value;
  w.Bits(it->second.bits, it->second.length);
}

// macroblock_address_increment with escapes.
inline void PutIncrement(BitWriter& w, i32 increment) {
  // An increment of 40 becomes one escape and the code for 7, while 33 itself needs no escape. The
  // increment must be at least 1.
  while (increment > 33) {
    w.Code("0000 0001 000");
    increment -= 33;
  }
  Put(w, Codes::Get().increment, increment);
}

struct PictureConfig {
  u32 type = 1;       // picture_coding_type
  u32 structure = 3;  // picture_structure
  u32 fpfd = 0;       // frame_pred_frame_dct
  u32 concealment = 0;
  u32 chroma = 1;  // chroma_format
  u32 qScaleType = 0;
  u32 intraVlc = 0;
  u32 altScan = 0;
  // Indexed by direction * 2 + component (horizontal, then vertical). Each must be at least 1,
  // because Vector writes fcode - 1 residual bits.
  u32 fcode[4] = {2, 2, 2, 2};
  u32 dcShift = 3;
  u32 width = 128;  // luma samples
  // Use a multiple of 16 for frame pictures and of 32 for field pictures, since the macroblock row
  // count is a truncating division.
  u32 height = 64;  // frame lines
  u8 secondField = 0;
  u8 streamMode = 0;
  u8 bFollowsI = 0;
  u32 closedGop = 0;
};

// The picture's parameters, matrices, weight tables and frame stores.
class PictureRig {
 public:
  explicit PictureRig(const PictureConfig& c, u64 seed = 1)
      : cfg(c),
        lumaSize(c.width * c.height),
        storeSize(lumaSize + (c.chroma == 1 ? lumaSize / 2 : lumaSize)),
        forward(storeSize),
        backward(storeSize),
        initial(storeSize) {
    // Neighbouring entries differ, so a coefficient weighted with the wrong index gives another
    // result. The ranges are 8..47 and 16..32.
    for (u32 i = 0; i < 64; ++i) {
      intraMatrix[i] = 8 + (i * 7) % 40;
      nonIntraMatrix[i] = 16 + (i * 5) % 17;
    }
    for (auto* t : {&intraW, &nonIntraW, &cIntraW, &cNonIntraW}) t->fill(0);
    PictureParameters_t& p = params;
    p = PictureParameters_t{};
    p.picture_structure = c.structure;
    p.frame_pred_frame_dct = c.fpfd;
    p.concealment_motion_vectors = c.concealment;
    p.picture_coding_type = c.type;
    p.top_field_first = 1;
    p.blocksPerMacroblock = c.chroma == 1 ? 6 : 8;
    p.secondFieldPending = c.secondField;
    p.q_scale_type = c.qScaleType;
    p.bFollowsI = c.bFollowsI;
    p.closed_gop = c.closedGop;
    for (int i = 0; i < 4; ++i) p.f_code[i] = c.fcode[i];
    p.intraDcShift = c.dcShift;
    p.chroma_format = c.chroma;
    p.alternate_scan = c.altScan;
    p.intra_vlc_format = c.intraVlc;
    p.vertical_size = c.height;
    p.horizontal_size = c.width;
    p.mbColumns = c.width / 16;
    p.mbRows = c.structure == 3 ? c.height / 16 : c.height / 32;
    p.mbCount = p.mbColumns * p.mbRows;
    p.chromaRowShift = c.chroma == 1 ? 1 : 0;
    // These pointers lead into this rig, and the parameter copies made by MakeDecoder keep them,
    // so the rig must outlive its decoders.
    p.intraMatrix = intraMatrix;
    p.nonIntraMatrix = nonIntraMatrix;
    p.chromaIntraMatrix = intraMatrix;
    p.chromaNonIntraMatrix = nonIntraMatrix;
    p.intraWeights = intraW.data();
    p.nonIntraWeights = nonIntraW.data();
    p.chromaIntraWeights = cIntraW.data();
    p.chromaNonIntraWeights = cNonIntraW.data();
    p.macroblockTypeTable = MacroblockTypeTableFor(c.type);
    p.streamMode = c.streamMode;
    // Comes after the matrix and table pointers are set, as the parameters are how the function
    // reaches them.
    FillQuantiserWeightTables(p, 2);
    Rng rng(seed);
    for (std::size_t i = 0; i < storeSize; ++i) {
      // The three stores draw in turn from one generator, so the same seed and config give the
      // same contents; reordering the draws changes them all.
      forward[i] = static_cast<u8>(rng.Uniform(16, 235));
      backward[i] = static_cast<u8>(rng.Uniform(16, 235));
      initial[i] = static_cast<u8>(rng.Uniform(0, 255));
    }
    p.forwardReference = {forward.data(), forward.data() + lumaSize};
    p.backwardReference = {backward.data(), backward.data() + lumaSize};
  }

  // A slice decoder of one road, with the picture and a current store.
  struct Decoder {
    std::unique_ptr<MPEG2IBPSliceDecoder> sd;
    std::unique_ptr<GuardedBuffer<u8>> current;
  };
  // Each decoder starts from the same initial store, so the output of two simd settings can be
  // compared byte for byte, including samples that a slice leaves untouched.
  Decoder MakeDecoder(u32 simd) const {
    Decoder d;
    d.sd = std::make_unique<MPEG2IBPSliceDecoder>();
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(d.sd->valid, 1);
    d.current = std::make_unique<GuardedBuffer<u8>>(storeSize);
    d.current->CopyFrom(initial.data());
    UDFInfo_t udf{};
    udf.Resolution = 1;
    d.sd->SetupIDCTs(&udf);
    d.sd->simdFlag = simd;
    SetMotionCompFunctions(d.sd->motionComp, simd);
    d.sd->pictureParameters = params;
    // Set in the decoder's copy only, so decoders from one rig write to separate stores. The
    // buffer is on the heap, so moving the Decoder keeps these pointers good.
    d.sd->pictureParameters.currentFrame = {d.current->data(), d.current->data() + lumaSize};
    d.sd->lumaPlaneSize = lumaSize;
    return d;
  }

  PictureConfig cfg;
  // Members initialise in declaration order: storeSize needs lumaSize, and the stores below need
  // storeSize. The default 128x64 picture has 8192 luma bytes plus 4096 of 4:2:0 chroma, 12288 in
  // all.
  std::size_t lumaSize, storeSize;
  PictureParameters_t params{};
  u32 intraMatrix[64], nonIntraMatrix[64];
  std::array<i16, 32 * 64> intraW, nonIntraW, cIntraW, cNonIntraW;
  GuardedBuffer<u8> forward, backward;
  std::vector<u8> initial;
};

// Writes random valid slices and macroblocks for a picture configuration.
class StreamWriter {
 public:
  StreamWriter(const PictureConfig& c, Rng& rng) : cfg_(c), rng_(rng) {}

  BitWriter w;

  // slice_start_code and the slice header; quantiser code 1..31.
  void SliceHeader(u32 position, u32 qcode, bool intraSliceInfo = false, int extraBytes = 0) {
    w.StartCode(static_cast<u8>(position));
    // Pictures above 2800 lines carry a 3-bit extension of the slice position; it is written as 0,
    // so only the rows named by the start code alone can be reached.
    if (cfg_.height > 2800) w.Bits(0, 3);
    w.Bits(qcode, 5);
    if (intraSliceInfo) {
      w.Bits(1, 1).Bits(1, 1).Bits(0, 1).Bits(5, 6);
      for (int i = 0; i < extraBytes; ++i) w.Bits(1, 1).Bits(0xA5, 8);
    }
    // This zero ends the list of extra bytes, or stands alone when there is none. extraBytes has
    // no effect without intraSliceInfo.
    w.Bits(0, 1);
  }

  // One random slice covering columns [first, end) of its row. Skip runs
  // where the picture type allows them.
  void Slice(u32 position, u32 first, u32 end) {
    SliceHeader(position, static_cast<u32>(rng_.Uniform(1, 31)), rng_.Uniform(0, 7) == 0,
                static_cast<int>(rng_.Uniform(0, 2)));
    u32 column = first;
    bool firstMb = true;
    bool previousIntra = true;
    while (column < end) {
      u32 skip = 0;
      // A skipped B macroblock reuses the previous one's prediction, which an intra macroblock
      // does not have. The first macroblock is never skipped, as its increment gives the slice's
      // starting column.
      const bool mayskip = !firstMb && (cfg_.type == 2 || (cfg_.type == 3 && !previousIntra));
      // At least one column is left for a coded macroblock, since a slice may not end in a skip:
      // at column 5 with end 8, the skip is at most 2.
      if (mayskip && end - column > 1 && rng_.Uniform(0, 3) == 0)
        skip = static_cast<u32>(rng_.Uniform(1, std::min<i64>(end - column - 1, 6)));
      PutIncrement(w, static_cast<i32>(firstMb ? first + 1 : skip + 1));
      column += skip;
      previousIntra = Macroblock();
      firstMb = false;
      ++column;
    }
    // The next start code must begin on a byte boundary.
    w.Align();
  }

  // One random macroblock after its increment; true when intra.
  bool Macroblock() {
    const auto& types = Codes::Get().mbType[cfg_.type - 1];
    auto it = types.begin();
    // Picks evenly among the types, not by code length, so rare types come up as often as common
    // ones.
    std::advance(it, rng_.Uniform(0, static_cast<i64>(types.size()) - 1));
    const u32 type = static_cast<u32>(it->first);
    w.Bits(it->second.bits, it->second.length);
    const bool frame = cfg_.structure == 3;
    const bool intra = (type & MACROBLOCK_INTRA) != 0;
    const bool fwd = (type & MACROBLOCK_MOTION_FORWARD) != 0;
    const bool bwd = (type & MACROBLOCK_MOTION_BACKWARD) != 0;
    const bool pattern = (type & MACROBLOCK_PATTERN) != 0;
    // Motion type as the syntax codes it (1 field/16x8... per structure).
    u32 motionCode = frame ? 2 : 1;
    if (fwd || bwd) {
      // With frame_pred_frame_dct set, a frame picture sends no motion type and the default of 2,
      // one frame vector, holds.
      if (!frame || cfg_.fpfd == 0) {
        const bool dualPrimeAllowed = cfg_.type == 2 && !bwd;
        motionCode = static_cast<u32>(rng_.Uniform(1, dualPrimeAllowed ? 3 : 2));
        w.Bits(motionCode, 2);
      }
    }
    if (frame && cfg_.fpfd == 0 && (intra || pattern)) w.Bits(static_cast<u32>(rng_.Uniform(0, 1)), 1);
    if ((type & MACROBLOCK_QUANT) != 0) w.Bits(static_cast<u32>(rng_.Uniform(1, 31)), 5);
    // count, field format, dual prime
    int count = 1;
    bool fieldFormat = false, dualPrime = false;
    // The same code means different things per structure: 1 is two field vectors in a frame
    // picture but one vector in a field picture, where 2 is the pair of 16x8 vectors.
    if (frame) {
      if (motionCode == 1) count = 2, fieldFormat = true;
      if (motionCode == 3) fieldFormat = true, dualPrime = true;
    } else {
      fieldFormat = true;
      if (motionCode == 2) count = 2;
      if (motionCode == 3) dualPrime = true;
    }
    const bool concealment = intra && cfg_.concealment != 0;
    // An intra macroblock has no motion type, so its concealment vector uses the default format
    // with count 1.
    if (fwd || concealment) Vectors(0, count, fieldFormat, dualPrime);
    if (bwd) Vectors(1, count, fieldFormat, dualPrime);
    if (concealment) w.Bits(1, 1);
    const u32 blocks = cfg_.chroma == 1 ? 6 : 8;
    u32 cbp = intra ? (1u << blocks) - 1 : 0;
    if (pattern) {
      const i32 c420 = static_cast<i32>(rng_.Uniform(0, 63));
      Put(w, Codes::Get().cbp, c420);
      cbp = static_cast<u32>(c420);
      if (cfg_.chroma == 2) {
        const u32 extra = static_cast<u32>(rng_.Uniform(0, 3));
        w.Bits(extra, 2);
        // The two extra bits go below the 4:2:0 pattern: 33 with extra 2 gives 134, binary
        // 10000110.
        cbp = cbp * 4 + extra;
      }
    }
    for (u32 b = 0; b < blocks; ++b) {
      // The highest bit belongs to block 0; with 6 blocks that is bit 5.
      if ((cbp & (1u << (blocks - 1 - b))) == 0) continue;
      if (intra)
        IntraBlock(b < 4);
      else
        NonIntraBlock();
    }
    return intra;
  }

 private:
  void Vectors(int s, int count, bool fieldFormat, bool dualPrime) {
    if (count == 1) {
      // A single field vector is preceded by its field select bit. Frame and dual prime vectors
      // have none, and a stray bit would shift everything after it.
      if (fieldFormat && !dualPrime) w.Bits(static_cast<u32>(rng_.Uniform(0, 1)), 1);
      Vector(s, dualPrime);
    } else {
      for (int r = 0; r < 2; ++r) {
        w.Bits(static_cast<u32>(rng_.Uniform(0, 1)), 1);
        Vector(s, false);
      }
    }
  }
  void Vector(int s, bool dualPrime) {
    for (int t = 0; t < 2; ++t) {
      const i32 code = static_cast<i32>(rng_.Uniform(-4, 4));
      Put(w, Codes::Get().motion, code);
      const u32 rSize = cfg_.fcode[s * 2 + t] - 1;
      // The residual is present only for a nonzero code. With fcode 2 it is one bit, so code 4
      // means a difference of 7 or 8.
      if (rSize != 0 && code != 0) w.Bits(static_cast<u32>(rng_.Uniform(0, (1 << rSize) - 1)), static_cast<int>(rSize));
      // The dual prime correction follows each component directly: 0 is "0", +1 is "10" and -1 is
      // "11".
      if (dualPrime) {
        const i64 d = rng_.Uniform(0, 2);
        if (d == 0)
          w.Bits(0, 1);
        else
          w.Bits(d == 1 ? 2 : 3, 2);
      }
    }
  }
  void Escape(u32 run, i32 level) { w.Code("000001").Bits(run, 6).Signed(level, 12); }
  i32 Level() {
    // About one level in ten may reach 2047, the 12-bit limit; the others stay at 60 or below.
    // Zero is never drawn, as an escape may not carry it.
    i32 l = static_cast<i32>(rng_.Uniform(1, rng_.Uniform(0, 9) == 0 ? 2047 : 60));
    return rng_.Bit() ? l : -l;
  }
  // Coefficients from scan position `position` on, then end_of_block.
  void Coefficients(u32 position, bool first, bool tableOne) {
    // A block that begins with its first coefficient needs at least one: there "10" would read as
    // level +1, not as end_of_block.
    const int n = static_cast<int>(rng_.Uniform(first ? 1 : 0, 6));
    for (int i = 0; i < n && position < 64; ++i) {
      // Keeps the coefficient inside the block: from position 60 the run is at most 3, which lands
      // on 63.
      const u32 run = static_cast<u32>(rng_.Uniform(0, std::min<i64>(63 - position, 10)));
      // Run 0 with level 1 or -1 has a short code that depends on the table and, in table zero, on
      // whether it is the block's first coefficient. Everything else goes out as an escape.
      if (run == 0 && rng_.Bit()) {
        const u32 sign = rng_.Bit() ? 1 : 0;
        if (tableOne)
          w.Code("10").Bits(sign, 1);
        else if (first)
          w.Code("1").Bits(sign, 1);
        else
          w.Code("11").Bits(sign, 1);
      } else {
        Escape(run, Level());
      }
      position += run + 1;
      first = false;
    }
    // Written even when position has reached 64.
    w.Code(tableOne ? "0110" : "10");
  }
  void IntraBlock(bool luma) {
    const i32 size = static_cast<i32>(rng_.Uniform(0, 8));
    Put(w, luma ? Codes::Get().dcLuma : Codes::Get().dcChroma, size);
    // Size 0 means a zero DC difference and has no further bits.
    if (size > 0) w.Bits(static_cast<u32>(rng_.Uniform(0, (1 << size) - 1)), size);
    // The DC was coded above, so scanning starts at 1 and first is false; the block may then hold
    // no further coefficients.
    Coefficients(1, false, cfg_.intraVlc != 0);
  }
  void NonIntraBlock() { Coefficients(0, true, false); }

  PictureConfig cfg_;
  // Held by reference, so the caller's generator must outlive the writer, and its other draws
  // change the stream.
  Rng& rng_;
};

}  // namespace slicetest
