// Every slice of every committed stream walked through the macroblock and
// block syntax with the VLC decoders, once over each reader: every code must
// decode, every slice must end exactly where its data ends (zero stuffing
// only), and the slices of a picture must cover its macroblocks once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "FfmpegReference.h"
#include "Source/MPEG2IBP/VlcDecoders.h"

namespace {

// A file that can't be opened yields an empty vector rather than an error, so the caller has to
// check for emptiness.
std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Minimal header reader for the fields the macroblock syntax depends on.
class HeaderBits {
 public:
  HeaderBits(const std::vector<u8>& d, std::size_t byte) : d_(d), pos_(byte * 8) {}
  u32 Get(int n) {
    u32 v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      const std::size_t b = pos_ / 8;
      // Past the end zero bits are supplied, so a truncated header yields zeros instead of reading
      // outside the vector.
      v = (v << 1) | (b < d_.size() ? (d_[b] >> (7 - pos_ % 8)) & 1u : 0u);
    }
    return v;
  }

 private:
  const std::vector<u8>& d_;
  std::size_t pos_;
};

// Carried from header to header across the whole stream. The defaults are what an MPEG-1 stream
// needs, as it has no extensions to set them: 4:2:0, frame pictures, no concealment vectors and no
// field choices.
struct SyntaxState {
  bool mpeg2 = false;
  u32 width = 0, height = 0, chromaFormat = 1, progressiveSequence = 1;
  u32 pictureCodingType = 0;
  u32 fCode[2][2] = {{1, 1}, {1, 1}};
  u32 pictureStructure = 3, framePredFrameDct = 1, concealment = 0, intraVlcFormat = 0;
  u32 mbColumns() const { return (width + 15) / 16; }
  // Interlaced sequences round the height up to whole macroblock rows in both fields. A height of
  // 240 gives 15 rows when progressive, but 2 * ((240 + 31) / 32) = 16 otherwise, and 8 for a
  // single field picture.
  u32 mbRows() const {
    if (!mpeg2 || progressiveSequence) return (height + 15) / 16;
    const u32 frameRows = 2 * ((height + 31) / 32);
    return pictureStructure == 3 ? frameRows : frameRows / 2;
  }
  u32 blocks() const { return chromaFormat == 1 ? 6 : chromaFormat == 2 ? 8 : 12; }
};

// The decoder of each reader's path.
i32 Type(SliceBitReader& r, u32 pt, u32& type) { return DecodeMacroblockType(r, MacroblockTypeTableFor(pt), pt, type); }
// Overloading on the reader type lets SliceWalker be written once and still exercise the SSE2
// forms when it runs over the window.
i32 Type(SliceBitWindow& w, u32 pt, u32& type) {
  return DecodeMacroblockTypeSSE2(w, MacroblockTypeTableFor(pt), pt, type);
}
i32 Pattern(SliceBitReader& r) { return DecodeCodedBlockPattern(r); }
i32 Pattern(SliceBitWindow& w) { return DecodeCodedBlockPatternSSE2(w); }
i32 Motion(SliceBitReader& r) { return DecodeMotionCode(r); }
i32 Motion(SliceBitWindow& w) { return DecodeMotionCodeSSE2(w); }
i32 DualPrime(SliceBitReader& r) { return DecodeDMVector(r); }
i32 DualPrime(SliceBitWindow& w) { return DecodeDMVectorSSE2(w); }

// Walk calls Macroblock, which calls MotionVectors and Block. Only code lengths and validity
// matter, so decoded vectors and coefficients are dropped. The first failure puts its text in
// error and returns false up through every level, with no attempt to resume. The state and the
// reader are held by reference and must outlive the walker.
template <class Reader>
class SliceWalker {
 public:
  SliceWalker(const SyntaxState& s, Reader& r) : s_(s), r_(r) {}
  std::string error;

  // Walks one slice whose start code the reader shows; the address range
  // it covers lands in first/last.
  bool Walk(u32& first, u32& last) {
    const u32 code = r_.Show(32);
    r_.Flush(16);
    r_.Flush(16);
    // The last byte of the start code is the slice's macroblock row, counted from 1.
    const u32 vertical = code & 0xFF;
    r_.Get(5);  // quantiser_scale_code
    if (s_.mpeg2) {
      // A 1 here is followed by 1 + 1 + 6 further bits and then the extra bytes, each announced by
      // a 1 bit. A 0 is already the bit that ends that list, so nothing more is read.
      if (r_.Get(1)) {
        r_.Get(1);
        r_.Get(1);
        r_.Get(6);
        while (r_.Get(1)) r_.Get(8);
      }
    } else {
      while (r_.Get(1)) r_.Get(8);
    }
    i32 inc = DecodeMacroblockAddressIncrement(r_);
    if (inc < 1) return Fail("first increment", inc);
    // The first increment counts from the start of the row: with 45 columns, row 2 and increment 1
    // give address 45.
    u32 address = (vertical - 1) * s_.mbColumns() + static_cast<u32>(inc) - 1;
    first = address;
    for (;;) {
      if (!Macroblock()) return false;
      last = address;
      // A start code begins with 23 zero bits, and no increment code, escape or stuffing begins
      // with more than seven, so this test can't cut a slice short. It has to come before the next
      // increment is read.
      if (r_.Show(23) == 0) return true;
      inc = DecodeMacroblockAddressIncrement(r_);
      if (inc < 1) return Fail("increment", inc);
      // An increment above 1 skips macroblocks. They stay inside first..last, so they count as
      // covered.
      address += static_cast<u32>(inc);
    }
  }

 private:
  const SyntaxState& s_;
  Reader& r_;

  bool Fail(const char* what, i64 value) {
    std::ostringstream os;
    os << what << " gave " << value;
    error = os.str();
    return false;
  }

  bool Macroblock() {
    u32 type = 0;
    if (Type(r_, s_.pictureCodingType, type) != 0) return Fail("macroblock_type", -12);
    const bool intra = type & MACROBLOCK_INTRA, pattern = type & MACROBLOCK_PATTERN;
    const bool fwd = type & MACROBLOCK_MOTION_FORWARD, bwd = type & MACROBLOCK_MOTION_BACKWARD;
    // The value 2 stands when the stream sends no motion type, and then means one frame vector.
    u32 motionType = 2;  // frame (or field in a field picture)
    const bool frame = s_.pictureStructure == 3;
    if (s_.mpeg2) {
      if (fwd || bwd) {
        if (!frame || !s_.framePredFrameDct) motionType = r_.Get(2);
      } else if (intra && s_.concealment) {
        // Concealment vectors carry no motion type. In a field picture 2 would mean two vectors,
        // so 1 is set there to read just one.
        motionType = frame ? 2 : 1;
      }
      if (frame && !s_.framePredFrameDct && (intra || pattern)) r_.Get(1);  // dct_type
    }
    if (type & MACROBLOCK_QUANT) r_.Get(5);
    if (fwd || (intra && s_.concealment)) {
      if (!MotionVectors(0, motionType, frame)) return false;
    }
    if (bwd && !MotionVectors(1, motionType, frame)) return false;
    // One marker bit follows the concealment vectors.
    if (intra && s_.concealment) r_.Get(1);
    u32 cbp = 0;
    if (pattern) {
      const i32 p = Pattern(r_);
      if (p < 0) return Fail("coded_block_pattern", p);
      cbp = static_cast<u32>(p);
      // The further pattern bits go below the six already read. For 4:2:2, pattern 60 with extra
      // bits 01 becomes 60 * 4 + 1 = 241, which selects blocks 0 to 3 and 7.
      if (s_.chromaFormat == 2) cbp = (cbp << 2) | r_.Get(2);
      if (s_.chromaFormat == 3) cbp = (cbp << 6) | r_.Get(6);
    } else if (intra) {
      // Intra macroblocks without a pattern code every block: six blocks give 63.
      cbp = (1u << s_.blocks()) - 1;
    }
    for (u32 b = 0; b < s_.blocks(); ++b)
      if ((cbp >> (s_.blocks() - 1 - b)) & 1u)
        if (!Block(b, intra)) return false;
    return true;
  }

  // Works out how many vectors to read and which side bits go with them. MPEG-1 skips the choice
  // and keeps one frame vector.
  bool MotionVectors(int s, u32 motionType, bool frame) {
    int count = 1;
    bool fieldFormat = !frame, dualPrime = false;
    if (s_.mpeg2) {
      if (frame) {
        if (motionType == 1) count = 2, fieldFormat = true;
        if (motionType == 3) fieldFormat = true, dualPrime = true;
        if (motionType == 0) return Fail("reserved frame_motion_type", 0);
      } else {
        if (motionType == 2) count = 2;
        if (motionType == 3) dualPrime = true;
        if (motionType == 0) return Fail("reserved field_motion_type", 0);
      }
    }
    for (int r = 0; r < count; ++r) {
      if ((count == 2 || fieldFormat) && !dualPrime) r_.Get(1);  // motion_vertical_field_select
      for (int t = 0; t < 2; ++t) {
        const i32 code = Motion(r_);
        if (code < -16 || code > 16) return Fail("motion_code", code);
        const u32 rSize = s_.fCode[s][s_.mpeg2 ? t : 0] - 1;
        // The residual has f_code - 1 bits and is absent for motion code 0: f_code 3 reads 2 bits
        // after a nonzero code.
        if (rSize != 0 && code != 0) r_.Get(static_cast<int>(rSize));
        // The dual prime correction follows each component, not the whole vector, so it belongs
        // inside this loop.
        if (dualPrime) DualPrime(r_);
      }
    }
    return true;
  }

  bool Block(u32 b, bool intra) {
    int n = 0;
    if (intra) {
      const bool luma = b < 4;
      // 9 and 10 bits are the lengths of the longest luma and chroma size codes, so one look is
      // enough for any of them.
      const DCSizeEntry& e = luma ? LookupDCSizeLuma(r_.Show(9)) : LookupDCSizeChroma(r_.Show(10));
      if (e.size == kDCSizeInvalid) return Fail("dct_dc_size", -1);
      r_.Flush(static_cast<int>(e.length));
      if (e.size) r_.Get(static_cast<int>(e.size));
      n = 1;
    }
    // In a non-intra block the first code can't be end_of_block, so '1' alone stands for run 0,
    // level 1. The lookup needs to know this, and the flag falls after one code.
    bool firstCode = !intra;
    const bool tableOne = intra && s_.intraVlcFormat;
    for (;;) {
      const DCTCoefficientEntry* e = LookupDCTCoefficient(r_.Show(16), tableOne, firstCode);
      if (!e) return Fail("DCT code with too many leading zeros at position", n);
      firstCode = false;
      r_.Flush(e->length);
      if (e->run == kDCTEndOfBlock) return true;
      i32 run = e->run;
      if (e->run == kDCTEscape) {
        i32 level = 0;
        if (s_.mpeg2) {
          if (!DecodeEscapeMPEG2(r_, run, level)) return Fail("escape level", level);
        } else {
          DecodeEscapeMPEG1(r_, run, level);
        }
      } else {
        // The table entry's length leaves out the sign, so it is read separately; escapes carry
        // theirs in the level.
        r_.Get(1);
      }
      // n counts the positions filled, so run 3 at n = 1 moves it to 5. Reaching exactly 64 is
      // legal, and then only end_of_block can follow.
      n += run + 1;
      if (n > 64) return Fail("coefficient position", n);
    }
  }
};

struct StreamWalk {
  int slices = 0, pictures = 0;
};

// Walks the whole stream with Reader; failures are reported through gtest.
template <class Reader>
StreamWalk WalkStream(const std::string& name, const std::vector<u8>& d) {
  StreamWalk result;
  SyntaxState s;
  std::vector<std::size_t> codes;
  for (std::size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) codes.push_back(i);
  u32 covered = 0;
  bool inPicture = false;
  // Compares the picture's covered addresses with its size. It reads s, so it must run before the
  // next header overwrites the ended picture's fields.
  auto endPicture = [&]() {
    if (inPicture) {
      EXPECT_EQ(covered, s.mbColumns() * s.mbRows()) << name << " picture " << result.pictures;
    }
    covered = 0;
  };
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::size_t at = codes[k];
    const std::size_t next = k + 1 < codes.size() ? codes[k + 1] : d.size();
    const u8 value = d[at + 3];
    HeaderBits h(d, at + 4);
    if (value == 0xB3) {
      endPicture();
      inPicture = false;
      s.width = h.Get(12);
      s.height = h.Get(12);
    } else if (value == 0xB5) {
      const u32 id = h.Get(4);
      s.mpeg2 = true;
      if (id == 1) {
        h.Get(8);
        s.progressiveSequence = h.Get(1);
        s.chromaFormat = h.Get(2);
        // The extension adds two high bits to the 12 from the sequence header, which assigns
        // rather than ORs and so clears old ones. An extension value of 1 adds 4096.
        s.width |= h.Get(2) << 12;
        s.height |= h.Get(2) << 12;
      } else if (id == 8) {
        s.fCode[0][0] = h.Get(4);
        s.fCode[0][1] = h.Get(4);
        s.fCode[1][0] = h.Get(4);
        s.fCode[1][1] = h.Get(4);
        h.Get(2);  // intra_dc_precision
        s.pictureStructure = h.Get(2);
        h.Get(1);
        s.framePredFrameDct = h.Get(1);
        s.concealment = h.Get(1);
        h.Get(1);  // q_scale_type
        s.intraVlcFormat = h.Get(1);
      }
    } else if (value == 0x00) {
      endPicture();
      inPicture = true;
      ++result.pictures;
      h.Get(10);
      s.pictureCodingType = h.Get(3);
      h.Get(16);
      // In MPEG-1 the f_codes stand in the picture header, one for both components. In MPEG-2 they
      // come from the extension read above.
      if (!s.mpeg2) {
        if (s.pictureCodingType == 2 || s.pictureCodingType == 3) {
          h.Get(1);
          s.fCode[0][0] = s.fCode[0][1] = h.Get(3);
        }
        if (s.pictureCodingType == 3) {
          h.Get(1);
          s.fCode[1][0] = s.fCode[1][1] = h.Get(3);
        }
      }
    } else if (value >= 0x01 && value <= 0xAF && inPicture) {
      ++result.slices;
      Reader r{};
      r.Start(d.data() + at, static_cast<i32>(next - at), d.data() + d.size());
      SliceWalker<Reader> w(s, r);
      u32 first = 0, last = 0;
      const bool ok = w.Walk(first, last);
      EXPECT_TRUE(ok) << name << " picture " << result.pictures << " slice at byte " << at << ": " << w.error;
      // Stops the whole walk at the first bad slice, so the counts returned are partial and the
      // last picture's coverage isn't checked.
      if (!ok) return result;
      covered += last - first + 1;
      // The slice ends where its data ends: zero bits up to the next start code.
      i64 pos;
      // The two readers have differently named position members, so the branch must be resolved at
      // compile time; an ordinary if would not compile for either reader.
      if constexpr (std::is_same_v<Reader, SliceBitReader>)
        pos = (reinterpret_cast<const u8*>(r.nextWord) - (d.data() + at) - 8) * 8 + r.bitsUsed;
      else
        pos = (r.nextByte - (d.data() + at) - 8) * 8 + r.bitsUsed;
      const i64 sliceBits = static_cast<i64>(next - at) * 8;
      EXPECT_LE(pos, sliceBits) << name << " slice at byte " << at;
      bool zeros = true;
      // If the walk overran the slice this loop doesn't run and zeros stays true, which is why the
      // length is checked separately above.
      for (i64 p = pos; p < sliceBits; ++p) zeros &= ((d[at + p / 8] >> (7 - p % 8)) & 1) == 0;
      EXPECT_TRUE(zeros) << name << " slice at byte " << at << " ends " << (sliceBits - pos) << " bits early";
    }
  }
  endPicture();
  return result;
}

TEST(VlcStreams, EverySliceOfEveryStreamDecodesToItsEnd) {
  const auto streams = testsupport::TestStreams();
  // An empty list would let the test pass without walking anything.
  ASSERT_FALSE(streams.empty());
  for (const auto& st : streams) {
    const std::vector<u8> data = ReadFile(st.path);
    ASSERT_FALSE(data.empty()) << st.path;
    const StreamWalk plain = WalkStream<SliceBitReader>(st.file, data);
    const StreamWalk window = WalkStream<SliceBitWindow>(st.file, data);
    EXPECT_EQ(plain.pictures, st.CodedPictures()) << st.file;
    EXPECT_GT(plain.slices, 0) << st.file;
    EXPECT_EQ(window.slices, plain.slices) << st.file;
  }
}

}  // namespace
