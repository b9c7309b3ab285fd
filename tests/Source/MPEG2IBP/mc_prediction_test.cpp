// Prediction forming: every motion type in frame and field pictures, 4:2:0
// and 4:2:2, one direction or both, against a model of the standard's
// prediction written from the field/frame view of the stores (half-sample
// positions, chroma vectors truncated toward zero, reference-field choice,
// dual-prime averaging), on the plain and the SSE2 table alike. Then the
// edge clamp, vectors far outside the picture on stores fenced by
// inaccessible pages, and the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PageGuard.h"
#include "Rng.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/MotionComp.h"
#include "Source/MPEG2IBP/MotionCompPrediction.h"
#include "Source/MPEG2IBP/VlcTables.h"

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;
using testsupport::Rng;

using testsupport::EdgeBuffer;

namespace {

constexpr u32 kFwd = MACROBLOCK_MOTION_FORWARD;
constexpr u32 kBwd = MACROBLOCK_MOTION_BACKWARD;

// A frame store: luma plane and interleaved CbCr plane, both W bytes a row.
struct Store {
  u32 width, rows, chromaRows;
  GuardedBuffer<u8> luma, chroma;
  Store(u32 w, u32 r, u32 chromaFormat)
      : width(w), rows(r), chromaRows(chromaFormat == 1 ? r / 2 : r), luma(w * r), chroma(w * chromaRows) {}
  FrameDescriptor_t fd() { return {luma.data(), chroma.data()}; }
  void Randomise(Rng& rng) {
    for (std::size_t k = 0; k < luma.size(); ++k) luma[k] = static_cast<u8>(rng.Next());
    for (std::size_t k = 0; k < chroma.size(); ++k) chroma[k] = static_cast<u8>(rng.Next());
  }
};

// One field (lineStep 2, parity) or the frame (lineStep 1) of one plane, in
// samples of one component: luma, Cb (comp 0) or Cr (comp 1).
struct View {
  u8* plane;
  i32 stride, parity, lineStep, lines, width;
  bool chroma;
  i32 comp;
  u8& at(i32 line, i32 col) const {
    const i64 row = parity + static_cast<i64>(line) * lineStep;
    return plane[row * stride + (chroma ? 2 * col + comp : col)];
  }
};

View MakeView(u8* plane, const Store& s, bool chroma, i32 comp, i32 parity, i32 lineStep) {
  const i32 rows = static_cast<i32>(chroma ? s.chromaRows : s.rows);
  return {plane,
          static_cast<i32>(s.width),
          parity,
          lineStep,
          (rows - parity + lineStep - 1) / lineStep,
          static_cast<i32>(chroma ? s.width / 2 : s.width),
          chroma,
          comp};
}

// The sample at half-sample position (2 line + vy, 2 col + vx) of a view,
// rounded as 7.6.4 rounds; false when it needs a sample outside the view.
bool Sample(const View& v, i32 line, i32 col, i32 vx, i32 vy, i32& out) {
  const i32 X = 2 * col + vx, Y = 2 * line + vy;
  const i32 x0 = X >> 1, y0 = Y >> 1, hx = X & 1, hy = Y & 1;
  if (x0 < 0 || y0 < 0 || x0 + hx >= v.width || y0 + hy >= v.lines) return false;
  const i32 a = v.at(y0, x0), b = v.at(y0, x0 + hx), c = v.at(y0 + hy, x0), d = v.at(y0 + hy, x0 + hx);
  out = (a + b + c + d + 2) >> 2;  // equals the two- and one-sample forms when hx or hy is 0
  if (!hx && !hy)
    out = a;
  else if (!hy)
    out = (a + b + 1) >> 1;
  else if (!hx)
    out = (a + c + 1) >> 1;
  return true;
}

// The reference and destination of one prediction in model terms.
struct Piece {
  Store* src;
  i32 srcParity, lineStep;  // lineStep 1: frame view (parity 0)
  i32 dstParity;
  i32 line, lines;  // destination lines of the view (luma)
  i32 vx, vy;       // luma vector, half samples of the view
  bool average;
};

struct Model {
  u32 chromaFormat;
  Store* current;   // the store under test, as given
  Store* expected;  // a copy the model writes
  bool ok = true;

  // Luma: 16 columns from x; chroma: 8 pairs from x / 2, rows scaled.
  void Apply(const Piece& p, i32 x) {
    const bool c420 = chromaFormat == 1;
    for (int plane = 0; plane < 3; ++plane) {
      const bool chroma = plane > 0;
      const i32 comp = plane - 1;
      const View src =
          MakeView(chroma ? p.src->chroma.data() : p.src->luma.data(), *p.src, chroma, comp, p.srcParity, p.lineStep);
      const View dst = MakeView(chroma ? expected->chroma.data() : expected->luma.data(), *expected, chroma, comp,
                                p.dstParity, p.lineStep);
      const i32 vx = chroma ? p.vx / 2 : p.vx;  // truncation toward zero, 7.6.3.7
      const i32 vy = chroma && c420 ? p.vy / 2 : p.vy;
      const i32 line0 = chroma && c420 ? p.line / 2 : p.line;
      const i32 lines = chroma && c420 ? p.lines / 2 : p.lines;
      const i32 col0 = chroma ? x / 2 : x, cols = chroma ? 8 : 16;
      for (i32 l = 0; l < lines; ++l)
        for (i32 c = 0; c < cols; ++c) {
          i32 v = 0;
          if (!Sample(src, line0 + l, col0 + c, vx, vy, v)) {
            ok = false;
            return;
          }
          u8& d = dst.at(line0 + l, col0 + c);
          d = static_cast<u8>(p.average ? (d + v + 1) >> 1 : v);
        }
    }
  }
};

i32 HalveDual(i32 v, i32 m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; }

struct PredSetup {
  u32 structure, codingType, chromaFormat;
  i32 motionType;
  u32 topFieldFirst = 1, secondField = 0, pFieldAfterIField = 0;
};

// The reference field of a field-picture vector, written from 7.6.2 and the
// decoder's rule for a P field after an I field.
Store* FieldSource(const PredSetup& s, Store* ref, Store* cur, i32 fs, i32& parity) {
  const i32 other = s.structure == 2 ? 0 : 1;
  if (s.pFieldAfterIField) {
    parity = other;
    return cur;
  }
  parity = fs;
  if (s.codingType == 3 || !s.secondField) return ref;
  return fs == other ? cur : ref;
}

// The model's pieces of one direction.
void ModelDirection(Model& m, const PredSetup& s, Store* ref, Store* cur, const MotionVectorPredictors& pmv,
                    const FieldSelects& fs, const i32* dmv, i32 dir, bool average, i32 x, i32 y) {
  const i32 cp = s.structure == 2 ? 1 : 0;
  switch (s.motionType) {
    case MOTION_FRAME: m.Apply({ref, 0, 1, 0, y, 16, pmv[0][dir][0], pmv[0][dir][1], average}, x); break;
    case MOTION_FIELD_IN_FRAME:
      for (i32 f = 0; f < 2; ++f)
        m.Apply({ref, fs[f][dir], 2, f, y / 2, 8, pmv[f][dir][0], pmv[f][dir][1] >> 1, average}, x);
      break;
    case MOTION_DUAL_PRIME_FRAME: {
      const i32 mx = pmv[0][0][0], my = pmv[0][0][1] >> 1;
      const i32 m1 = s.topFieldFirst ? 1 : 3, m2 = 4 - m1;
      m.Apply({ref, 0, 2, 0, y / 2, 8, mx, my, false}, x);
      m.Apply({ref, 1, 2, 1, y / 2, 8, mx, my, false}, x);
      m.Apply({ref, 1, 2, 0, y / 2, 8, HalveDual(mx, m1) + dmv[0], HalveDual(my, m1) + dmv[1] - 1, true}, x);
      m.Apply({ref, 0, 2, 1, y / 2, 8, HalveDual(mx, m2) + dmv[0], HalveDual(my, m2) + dmv[1] + 1, true}, x);
      break;
    }
    case MOTION_FIELD_IN_FIELD: {
      i32 parity = 0;
      Store* src = FieldSource(s, ref, cur, fs[0][dir], parity);
      m.Apply({src, parity, 2, cp, y, 16, pmv[0][dir][0], pmv[0][dir][1], average}, x);
      break;
    }
    case MOTION_16X8:
      for (i32 h = 0; h < 2; ++h) {
        i32 parity = 0;
        Store* src = FieldSource(s, ref, cur, fs[h][dir], parity);
        m.Apply({src, parity, 2, cp, y + 8 * h, 8, pmv[h][dir][0], pmv[h][dir][1], average}, x);
      }
      break;
    case MOTION_DUAL_PRIME_FIELD: {
      const i32 mx = pmv[0][0][0], my = pmv[0][0][1];
      const i32 e = s.structure == 1 ? -1 : 1;
      Store* same = s.pFieldAfterIField ? cur : ref;
      const i32 sameParity = s.pFieldAfterIField ? 1 - cp : cp;
      Store* opposite = (s.secondField || s.pFieldAfterIField) ? cur : ref;
      m.Apply({same, sameParity, 2, cp, y, 16, mx, my, false}, x);
      m.Apply({opposite, 1 - cp, 2, cp, y, 16, HalveDual(mx, 1) + dmv[0], HalveDual(my, 1) + dmv[1] + e, true}, x);
      break;
    }
  }
}

PictureParameters_t Params(const PredSetup& s, u32 width, u32 height) {
  PictureParameters_t p{};
  p.picture_structure = s.structure;
  p.picture_coding_type = s.codingType;
  p.chroma_format = s.chromaFormat;
  p.horizontal_size = width;
  p.vertical_size = height;
  p.top_field_first = s.topFieldFirst;
  p.pFieldAfterIField = s.pFieldAfterIField;
  return p;
}

// Runs FormPredictions with a zero residual on the given table.
struct Runner {
  MotionCompFunctions table{};
  PictureParameters_t params{};
  alignas(16) i16 blocks[12 * 64] = {};
  alignas(16) u8 work[512] = {};
  u32 border = 0;
  u32 planeSize = 0;
  MotionPredictionContext ctx;
  Runner(u32 simd, const PictureParameters_t& p, u32 lumaPlaneSize) : params(p), planeSize(lumaPlaneSize) {
    SetMotionCompFunctions(table, simd);
    ctx.motionComp = &table;
    ctx.params = &params;
    ctx.blockBuffer = blocks;
    ctx.predictionBuffer = work;
    ctx.borderMacroblock = &border;
    ctx.lumaPlaneSize = &planeSize;
  }
  i32 Run(const FrameDescriptor_t* fwd, const FrameDescriptor_t* bwd, FrameDescriptor_t* cur, u32 y, u32 x, u32 type,
          i32 motionType, const MotionVectorPredictors& pmv, const FieldSelects& fs, const i32* dmv, u32 secondField) {
    return FormPredictions(ctx, fwd, bwd, cur, y, x, type, motionType, pmv, fs, dmv, 0, secondField);
  }
};

TEST(MotionPrediction, EveryMotionTypeMatchesTheModelOnBothTables) {
  Rng rng(0xF0CA1u);
  const u32 W = 64, H = 64;
  std::vector<PredSetup> setups;
  for (u32 cf : {1u, 2u}) {
    for (u32 ct : {2u, 3u}) {
      setups.push_back({3, ct, cf, MOTION_FRAME});
      setups.push_back({3, ct, cf, MOTION_FIELD_IN_FRAME});
      for (u32 st : {1u, 2u})
        for (u32 second : {0u, 1u}) {
          setups.push_back({st, ct, cf, MOTION_FIELD_IN_FIELD, 1, second});
          setups.push_back({st, ct, cf, MOTION_16X8, 1, second});
        }
    }
    for (u32 tff : {0u, 1u}) setups.push_back({3, 2, cf, MOTION_DUAL_PRIME_FRAME, tff});
    for (u32 st : {1u, 2u}) {
      for (u32 second : {0u, 1u}) setups.push_back({st, 2, cf, MOTION_DUAL_PRIME_FIELD, 1, second});
      setups.push_back({st, 2, cf, MOTION_FIELD_IN_FIELD, 1, 1, 1});
      setups.push_back({st, 2, cf, MOTION_16X8, 1, 1, 1});
      setups.push_back({st, 2, cf, MOTION_DUAL_PRIME_FIELD, 1, 1, 1});
    }
  }
  int checked = 0;
  for (const PredSetup& s : setups) {
    const bool dual = s.motionType == MOTION_DUAL_PRIME_FRAME || s.motionType == MOTION_DUAL_PRIME_FIELD;
    for (int trial = 0; trial < 12; ++trial) {
      Store fwd(W, H, s.chromaFormat), bwd(W, H, s.chromaFormat), cur(W, H, s.chromaFormat);
      fwd.Randomise(rng);
      bwd.Randomise(rng);
      cur.Randomise(rng);
      const u32 type = s.codingType == 2 ? (trial % 3 == 0 ? 0u : kFwd)
                                         : (trial % 3 == 0   ? kFwd
                                            : trial % 3 == 1 ? kBwd
                                                             : kFwd | kBwd);
      const u32 lines = s.structure == 3 ? H : H / 2;
      // Vectors until the model finds every sample inside the picture.
      for (int attempt = 0; attempt < 200; ++attempt) {
        const i32 x = 16 * static_cast<i32>(rng.Uniform(0, W / 16 - 1));
        const i32 y = 16 * static_cast<i32>(rng.Uniform(0, lines / 16 - 1));
        MotionVectorPredictors pmv;
        FieldSelects fs;
        for (auto& r : pmv)
          for (auto& d : r)
            for (auto& t : d) t = static_cast<i32>(rng.Uniform(-20, 20));
        for (auto& r : fs)
          for (auto& d : r) d = static_cast<i32>(rng.Uniform(0, 1));
        if (s.codingType == 2 && type == 0) {  // P macroblock without motion: zero vector
          for (auto& r : pmv) r[0][0] = r[0][1] = 0;
        }
        const i32 dmv[2] = {static_cast<i32>(rng.Uniform(-1, 1)), static_cast<i32>(rng.Uniform(-1, 1))};

        Store expected(W, H, s.chromaFormat);
        expected.luma.CopyFrom(cur.luma.data());
        expected.chroma.CopyFrom(cur.chroma.data());
        Model m{s.chromaFormat, &cur, &expected};
        const bool forward = (type & kFwd) || s.codingType == 2;
        if (forward) ModelDirection(m, s, &fwd, &cur, pmv, fs, dmv, 0, false, x, y);
        if (type & kBwd) ModelDirection(m, s, &bwd, &cur, pmv, fs, dmv, 1, forward, x, y);
        if (!m.ok) continue;

        SCOPED_TRACE("structure " + std::to_string(s.structure) + " type " + std::to_string(s.codingType) + " chroma " +
                     std::to_string(s.chromaFormat) + " motion " + std::to_string(s.motionType) + " second " +
                     std::to_string(s.secondField) + " afterI " + std::to_string(s.pFieldAfterIField) + " mb " +
                     std::to_string(type) + " x " + std::to_string(x) + " y " + std::to_string(y));
        for (u32 simd : {0u, 1u}) {
          Store out(W, H, s.chromaFormat);
          out.luma.CopyFrom(cur.luma.data());
          out.chroma.CopyFrom(cur.chroma.data());
          Runner run(simd, Params(s, W, H), W * H);
          FrameDescriptor_t f = fwd.fd(), b = bwd.fd(), c = out.fd();
          // A P field after an I field reads no forward store.
          const FrameDescriptor_t* fp = s.pFieldAfterIField ? nullptr : &f;
          // The model read the current frame from cur; out holds the same
          // bytes until the call writes the current field.
          const i32 r = run.Run(fp, &b, &c, static_cast<u32>(y), static_cast<u32>(x), type, s.motionType, pmv, fs,
                                dual ? dmv : nullptr, s.secondField);
          ASSERT_EQ(r, 0) << (simd ? "SSE2" : "plain");
          EXPECT_EQ(out.luma.ToVector(), expected.luma.ToVector()) << (simd ? "SSE2" : "plain") << " luma";
          EXPECT_EQ(out.chroma.ToVector(), expected.chroma.ToVector()) << (simd ? "SSE2" : "plain") << " chroma";
          EXPECT_TRUE(GuardsIntact(out.luma));
          EXPECT_TRUE(GuardsIntact(out.chroma));
        }
        ++checked;
        break;
      }
    }
  }
  EXPECT_GT(checked, static_cast<int>(setups.size()) * 10);
}

// A luma vector of -3 in 4:2:0 gives the chroma vector -1: integer part -1,
// half flag 1 (it averages the chroma samples one to the left and here).
TEST(MotionPrediction, ChromaVectorTruncatesTowardZero) {
  const u32 W = 48, H = 48;
  for (u32 simd : {0u, 1u}) {
    Store ref(W, H, 1), cur(W, H, 1);
    for (u32 r = 0; r < ref.chromaRows; ++r)
      for (u32 c = 0; c < W; ++c) ref.chroma[r * W + c] = static_cast<u8>(c * 5 + r);
    PredSetup s{3, 2, 1, MOTION_FRAME};
    Runner run(simd, Params(s, W, H), W * H);
    MotionVectorPredictors pmv = {};
    pmv[0][0][0] = -3;
    FieldSelects fs = {};
    FrameDescriptor_t f = ref.fd(), c = cur.fd();
    ASSERT_EQ(run.Run(&f, nullptr, &c, 16, 16, kFwd, MOTION_FRAME, pmv, fs, nullptr, 0), 0);
    // Chroma row 8, sample column 8 (byte 16): (column 7 + column 8 + 1) / 2.
    const u32 row = 8;
    const int a = ref.chroma[row * W + 14], b = ref.chroma[row * W + 16];
    EXPECT_EQ(cur.chroma[row * W + 16], (a + b + 1) >> 1) << simd;
  }
}

// At the picture edge the integer part that points outwards becomes 0 and
// the half flag stays: at x = 0 a vector of -1 averages columns 0 and 1.
// Away from the edge (borderMacroblock 0) the same vector reads left.
TEST(MotionPrediction, EdgeClampKeepsTheHalfFlag) {
  const u32 W = 48, H = 48;
  for (u32 simd : {0u, 1u}) {
    Store ref(W, H, 1), cur(W, H, 1);
    for (u32 r = 0; r < H; ++r)
      for (u32 c = 0; c < W; ++c) ref.luma[r * W + c] = static_cast<u8>(c * 9 + r);
    PredSetup s{3, 2, 1, MOTION_FRAME};
    Runner run(simd, Params(s, W, H), W * H);
    MotionVectorPredictors pmv = {};
    pmv[0][0][0] = -1;
    pmv[0][0][1] = -4;  // two rows up: clamped at the top edge
    FieldSelects fs = {};
    FrameDescriptor_t f = ref.fd(), c = cur.fd();
    run.border = 1;
    ASSERT_EQ(run.Run(&f, nullptr, &c, 0, 0, kFwd, MOTION_FRAME, pmv, fs, nullptr, 0), 0);
    for (u32 r = 0; r < 16; ++r)
      for (u32 col = 0; col < 16; ++col)
        ASSERT_EQ(cur.luma[r * W + col], (ref.luma[r * W + col] + ref.luma[r * W + col + 1] + 1) >> 1)
            << simd << " " << r << " " << col;
    // At the right edge the half flag stays too: the sample right of the
    // last column is the first of the next line, still inside the plane, so
    // the block is not moved left.
    for (u32 k = 0; k < ref.chroma.size(); ++k) ref.chroma[k] = static_cast<u8>(k * 7 + k / W);
    MotionVectorPredictors right = {};
    right[0][0][0] = 3;  // one and a half samples right; chroma 1 (a half)
    Store curRight(W, H, 1);
    FrameDescriptor_t cr = curRight.fd();
    ASSERT_EQ(run.Run(&f, nullptr, &cr, 16, W - 16, kFwd, MOTION_FRAME, right, fs, nullptr, 0), 0);
    for (u32 r = 0; r < 16; ++r)
      for (u32 col = 0; col < 16; ++col) {
        const std::size_t at = (16 + r) * W + W - 16 + col;
        ASSERT_EQ(curRight.luma[at], (ref.luma[at] + ref.luma[at + 1] + 1) >> 1) << simd << " " << r << " " << col;
      }
    for (u32 r = 0; r < 8; ++r)
      for (u32 b = 0; b < 16; ++b) {
        const std::size_t at = (8 + r) * W + W - 16 + b;
        ASSERT_EQ(curRight.chroma[at], (ref.chroma[at] + ref.chroma[at + 2] + 1) >> 1) << simd << " " << r << " " << b;
      }
    // 16x8 halves clamp without borderMacroblock; the lower half's top test
    // fires only below -8.
    PredSetup s2{1, 2, 1, MOTION_16X8};
    Runner run2(simd, Params(s2, W, H), W * H);
    MotionVectorPredictors pmv2 = {};
    pmv2[0][0][1] = -2;   // upper half, one field line up: clamped to 0
    pmv2[1][0][1] = -12;  // lower half, six lines up: kept (field line 2)
    FieldSelects fs2 = {};
    Store cur2(W, H, 1);
    FrameDescriptor_t c2 = cur2.fd();
    ASSERT_EQ(run2.Run(&f, nullptr, &c2, 0, 16, kFwd, MOTION_16X8, pmv2, fs2, nullptr, 0), 0);
    EXPECT_EQ(cur2.luma[0 * W + 16], ref.luma[0 * W + 16]);
    EXPECT_EQ(cur2.luma[16 * W + 16], ref.luma[4 * W + 16]);  // field line 8 from field line 2
    // From -9 on the lower half's vector is clamped to 0: field line 8 from
    // itself, not from the plane's first line.
    pmv2[1][0][1] = -18;  // nine lines up
    Store cur3(W, H, 1);
    FrameDescriptor_t c3 = cur3.fd();
    ASSERT_EQ(run2.Run(&f, nullptr, &c3, 0, 16, kFwd, MOTION_16X8, pmv2, fs2, nullptr, 0), 0);
    EXPECT_EQ(cur3.luma[16 * W + 16], ref.luma[16 * W + 16]);
  }
}

// A picture one macroblock wide and high: the store is exactly one block
// wide, and a zero vector still copies the whole macroblock.
TEST(MotionPrediction, OneMacroblockPictureIsPredicted) {
  for (u32 simd : {0u, 1u}) {
    Rng rng(16);
    Store ref(16, 16, 1), cur(16, 16, 1);
    ref.Randomise(rng);
    PredSetup s{3, 2, 1, MOTION_FRAME};
    Runner run(simd, Params(s, 16, 16), 16 * 16);
    const MotionVectorPredictors pmv = {};
    const FieldSelects fs = {};
    FrameDescriptor_t f = ref.fd(), c = cur.fd();
    ASSERT_EQ(run.Run(&f, nullptr, &c, 0, 0, kFwd, MOTION_FRAME, pmv, fs, nullptr, 0), 0);
    EXPECT_EQ(cur.luma.ToVector(), ref.luma.ToVector()) << simd;
    EXPECT_EQ(cur.chroma.ToVector(), ref.chroma.ToVector()) << simd;
  }
}

// Vectors far outside the reference: every source position is clamped into
// the plane, both tables agree, and nothing outside the stores is read or
// written.
TEST(MotionPrediction, VectorsOutsideThePictureStayInsideTheStore) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const u32 W = 64, H = static_cast<u32>(2 * page / W);  // 4:2:0 chroma fills one page
  Rng rng(0xBADu);
  for (u32 cf : {1u, 2u}) {
    EdgeBuffer fl(W * H, true), fc(cf == 1 ? W * H / 2 : W * H, true), bl(W * H, true),
        bc(cf == 1 ? W * H / 2 : W * H, true);
    for (u32 k = 0; k < W * H; ++k) fl.data()[k] = bl.data()[k] = static_cast<u8>(rng.Next());
    for (u32 k = 0; k < (cf == 1 ? W * H / 2 : W * H); ++k) fc.data()[k] = bc.data()[k] = static_cast<u8>(rng.Next());
    FrameDescriptor_t f{fl.data(), fc.data()}, b{bl.data(), bc.data()};
    for (int trial = 0; trial < 400; ++trial) {
      const u32 structure = static_cast<u32>(rng.Uniform(1, 3));
      const i32 motionType = structure == 3 ? static_cast<i32>(rng.Uniform(0, 2)) : static_cast<i32>(rng.Uniform(3, 5));
      const bool dual = motionType == MOTION_DUAL_PRIME_FRAME || motionType == MOTION_DUAL_PRIME_FIELD;
      PredSetup s{structure, dual ? 2u : static_cast<u32>(rng.Uniform(2, 3)), cf, motionType};
      s.secondField = static_cast<u32>(rng.Uniform(0, 1));
      const u32 type = s.codingType == 2 ? kFwd : (rng.Bit() ? kFwd | kBwd : kBwd);
      const u32 lines = structure == 3 ? H : H / 2;
      const u32 x = 16 * static_cast<u32>(rng.Uniform(0, W / 16 - 1)),
                y = 16 * static_cast<u32>(rng.Uniform(0, lines / 16 - 1));
      MotionVectorPredictors pmv;
      const i64 reach = trial % 2 ? 4096 : 300;
      for (auto& r : pmv)
        for (auto& d : r)
          for (auto& t : d) t = static_cast<i32>(rng.Uniform(-reach, reach));
      FieldSelects fs;
      for (auto& r : fs)
        for (auto& d : r) d = static_cast<i32>(rng.Uniform(0, 1));
      const i32 dmv[2] = {static_cast<i32>(rng.Uniform(-1, 1)), static_cast<i32>(rng.Uniform(-1, 1))};
      Store outs[2] = {Store(W, H, cf), Store(W, H, cf)};
      outs[0].Randomise(rng);
      outs[1].luma.CopyFrom(outs[0].luma.data());
      outs[1].chroma.CopyFrom(outs[0].chroma.data());
      for (u32 simd : {0u, 1u}) {
        Runner run(simd, Params(s, W, H), W * H);
        run.border = static_cast<u32>(rng.Uniform(0, 1));
        FrameDescriptor_t c = outs[simd].fd();
        ASSERT_EQ(run.Run(&f, &b, &c, y, x, type, motionType, pmv, fs, dmv, s.secondField), 0);
        EXPECT_TRUE(GuardsIntact(outs[simd].luma));
        EXPECT_TRUE(GuardsIntact(outs[simd].chroma));
      }
      ASSERT_EQ(outs[0].luma.ToVector(), outs[1].luma.ToVector()) << trial;
      ASSERT_EQ(outs[0].chroma.ToVector(), outs[1].chroma.ToVector()) << trial;
    }
    // A vector far to the left and down predicts from the nearest position
    // inside: columns 0..15 of the last 16 rows.
    Store cur(W, H, cf);
    PredSetup s{3, 2, cf, MOTION_FRAME};
    Runner run(1, Params(s, W, H), W * H);
    MotionVectorPredictors pmv = {};
    pmv[0][0][0] = -1000;
    pmv[0][0][1] = 5000;
    FieldSelects fs = {};
    FrameDescriptor_t c = cur.fd();
    ASSERT_EQ(run.Run(&f, nullptr, &c, 16, 32, kFwd, MOTION_FRAME, pmv, fs, nullptr, 0), 0);
    for (u32 r = 0; r < 16; ++r)
      for (u32 col = 0; col < 16; ++col)
        ASSERT_EQ(cur.luma[(16 + r) * W + 32 + col], fl.data()[(H - 16 + r) * W + col]) << r << " " << col;
  }
}

// The store being decoded is read only in its other field's lines, whose
// band-parallel neighbours never write them: a second field's prediction
// from its first field stays inside that field's lines even at the right
// edge with a half sample, and a frame predicted from its own store is
// refused (and left to concealment) on both tables.
TEST(MotionPrediction, ThePictureBeingDecodedIsReadOnlyInTheOtherFieldsLines) {
  const u32 W = 64, H = 64;
  for (u32 simd : {0u, 1u}) {
    SCOPED_TRACE(simd);
    Store cur(W, H, 1);
    for (u32 row = 0; row < H; ++row) {
      std::fill(&cur.luma[row * W], &cur.luma[row * W] + W, static_cast<u8>(row % 2 ? 10 : 250));
      if (row < H / 2) std::fill(&cur.chroma[row * W], &cur.chroma[row * W] + W, static_cast<u8>(row % 2 ? 10 : 250));
    }
    // A top second field (P) predicting from the bottom (first) field, far
    // right with a half sample.
    PredSetup top{1, 2, 1, MOTION_FIELD_IN_FIELD};
    Runner run(simd, Params(top, W, H), W * H);
    MotionVectorPredictors pmv = {};
    pmv[0][0][0] = 2 * 64 + 1;
    FieldSelects fs = {};
    fs[0][0] = 1;
    FrameDescriptor_t c = cur.fd();
    ASSERT_EQ(run.Run(&c, nullptr, &c, 0, W - 16, kFwd, MOTION_FIELD_IN_FIELD, pmv, fs, nullptr, 1), 0);
    for (u32 line = 0; line < 16; ++line)
      for (u32 col = W - 16; col < W; ++col) ASSERT_EQ(cur.luma[2 * line * W + col], 10) << line << " " << col;
    for (u32 line = 0; line < 8; ++line)
      for (u32 col = W - 16; col < W; ++col) ASSERT_EQ(cur.chroma[2 * line * W + col], 10) << line << " " << col;

    // A frame picture whose reference is its own store.
    PredSetup frame{3, 2, 1, MOTION_FRAME};
    Runner own(simd, Params(frame, W, H), W * H);
    const std::vector<u8> before = cur.luma.ToVector();
    MotionVectorPredictors none = {};
    EXPECT_EQ(own.Run(&c, nullptr, &c, 16, 16, kFwd, MOTION_FRAME, none, fs, nullptr, 0),
              MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE);
    EXPECT_TRUE(cur.luma.ToVector() == before);
  }
}

TEST(MotionPrediction, Failures) {
  const u32 W = 48, H = 48;
  Store fwd(W, H, 1), bwd(W, H, 1);
  fwd.luma.Fill(33);
  fwd.chroma.Fill(33);
  bwd.luma.Fill(66);
  bwd.chroma.Fill(66);
  MotionVectorPredictors pmv = {};
  FieldSelects fs = {};
  const i32 dmv[2] = {0, 0};
  struct FailCase {
    const char* name;
    u32 structure, codingType, type;
    i32 motionType;
    bool forwardStore, backwardStore;
    i32 result;
    bool forwardWritten;
  };
  const FailCase cases[] = {
      {"reserved motion type forward", 3, 2, kFwd, MOTION_TYPE_RESERVED, true, true,
       MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE, false},
      {"motion type 6", 3, 3, kFwd, 6, true, true, MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE, false},
      {"backward dual prime (frame)", 3, 3, kFwd | kBwd, MOTION_DUAL_PRIME_FRAME, true, true,
       MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE, true},
      {"backward dual prime (field)", 1, 3, kBwd, MOTION_DUAL_PRIME_FIELD, true, true,
       MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE, false},
      {"P picture without forward store", 3, 2, kFwd, MOTION_FRAME, false, true, MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME,
       false},
      {"B picture without forward store", 3, 3, kFwd, MOTION_FRAME, false, true,
       MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP, false},
      {"B picture without backward store", 3, 3, kBwd, MOTION_FIELD_IN_FRAME, true, false,
       MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME, false},
  };
  for (const FailCase& fc : cases) {
    for (u32 simd : {0u, 1u}) {
      SCOPED_TRACE(std::string(fc.name) + (simd ? " SSE2" : " plain"));
      Store cur(W, H, 1);
      cur.luma.Fill(7);
      cur.chroma.Fill(7);
      PredSetup s{fc.structure, fc.codingType, 1, fc.motionType};
      Runner run(simd, Params(s, W, H), W * H);
      for (auto& v : run.blocks) v = 50;  // a residual that must not be added
      FrameDescriptor_t f = fwd.fd(), b = bwd.fd(), c = cur.fd();
      const i32 r = run.Run(fc.forwardStore ? &f : nullptr, fc.backwardStore ? &b : nullptr, &c, 16, 16, fc.type,
                            fc.motionType, pmv, fs, dmv, 0);
      EXPECT_EQ(r, fc.result);
      // The forward prediction of a failing backward pass stays; no residual.
      EXPECT_EQ(cur.luma[16 * W + 16], fc.forwardWritten ? 33 : 7);
      EXPECT_EQ(cur.luma[0], 7);
      EXPECT_TRUE(GuardsIntact(cur.luma));
      EXPECT_TRUE(GuardsIntact(cur.chroma));
    }
  }
}

// The residual is added last, over the whole prediction (bidirectional:
// (forward + backward + 1) >> 1 first).
TEST(MotionPrediction, ResidualIsAddedToTheAveragedPrediction) {
  const u32 W = 32, H = 32;
  for (u32 simd : {0u, 1u}) {
    Store fwd(W, H, 1), bwd(W, H, 1), cur(W, H, 1);
    fwd.luma.Fill(10);
    bwd.luma.Fill(13);
    fwd.chroma.Fill(100);
    bwd.chroma.Fill(101);
    PredSetup s{3, 3, 1, MOTION_FRAME};
    Runner run(simd, Params(s, W, H), W * H);
    for (int i = 0; i < 64; ++i) run.blocks[i] = 3;
    run.blocks[4 * 64] = -200;
    MotionVectorPredictors pmv = {};
    FieldSelects fs = {};
    FrameDescriptor_t f = fwd.fd(), b = bwd.fd(), c = cur.fd();
    ASSERT_EQ(run.Run(&f, &b, &c, 0, 16, kFwd | kBwd, MOTION_FRAME, pmv, fs, nullptr, 0), 0);
    EXPECT_EQ(cur.luma[16], 12 + 3);
    EXPECT_EQ(cur.luma[24], 12);   // block 1 has no residual
    EXPECT_EQ(cur.chroma[16], 0);  // 101 - 200 clamped
    EXPECT_EQ(cur.chroma[17], 101);
  }
}

}  // namespace
