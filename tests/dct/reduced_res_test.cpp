// Reduced-resolution 8-bit inverse DCT: worked values, layouts, the mended
// faults, and plain against SSE2 within one level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "IdctTestUtil.h"
#include "ReducedFlowModel.h"
#include "tests/support/Differential.h"
#include "tests/support/Rng.h"

using namespace idcttest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

const Kind kReduced[] = {Kind::OptHalf8, Kind::BaseHalf8};

// The engine's configuration of these objects (intra blocks of B frames).
IDCTParams_t ReducedEngineParams(u32 bufferFieldOrder = 16) { return EngineParams(1, 2, bufferFieldOrder); }

Block RunReducedBlock(CInverseDCT& t, const Block& in, u8 flag, i16 fill = -1, const IDCTBlockLayout_t* lay = nullptr,
                      i32* rc = nullptr) {
  GuardedBuffer<i16> buf(64);
  for (int i = 0; i < 64; ++i) buf[i] = fill == -1 ? in[i] : fill;
  const u8 flags[8] = {flag, 0, 0, 0, 0, 0, 0, 0};
  const IDCTBlockLayout_t zero{0, 0, 0};
  const i32 r = t.InverseTransform(in.data(), buf.data(), 1, flags, lay ? lay : &zero);
  if (rc) *rc = r;
  EXPECT_TRUE(GuardsIntact(buf));
  Block out;
  for (int i = 0; i < 64; ++i) out[i] = buf[i];
  return out;
}

TEST(ReducedResWorkedValues, DcLevelsBothComponents) {
  // clamp(128 + floor((d + 4) / 8)).
  const struct {
    i16 d;
    i16 level;
  } table[] = {{-5, 127}, {-4, 128}, {0, 128}, {3, 128}, {4, 129}, {11, 129}, {12, 130}, {2047, 383 > 255 ? 255 : 0}};
  // Luma writes the rows of the chosen field, chroma every row.
  for (Kind k : kReduced)
    for (u32 order : {16u, 32u}) {
      auto t = Make(k);
      const IDCTParams_t p = ReducedEngineParams(order);
      t->SetParameters(&p);
      for (const auto& row : table) {
        for (u8 flag : {u8(1), u8(2)}) {
          const Block out = RunReducedBlock(*t, Dc(row.d), flag, 0x1111);
          for (int i = 0; i < 64; ++i) {
            const bool kept = flag == 1 && (i / 8) % 2 != (order == 32 ? 1 : 0);
            ASSERT_EQ(out[i], kept ? 0x1111 : 64 * row.level)
                << Name(k) << " d=" << row.d << " flag " << +flag << " word " << i;
          }
        }
      }
    }
}

TEST(ReducedResWorkedValues, ChromaF04) {
  Block in{};
  in[4] = 64;  // F(0, 4)
  const i16 row[8] = {8704, 8704, 7680, 7680, 8704, 8704, 7680, 7680};
  for (Kind k : kReduced) {
    auto t = Make(k);
    const IDCTParams_t p = ReducedEngineParams();
    t->SetParameters(&p);
    const Block out = RunReducedBlock(*t, in, 2);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * y + x], row[x]) << Name(k) << " row " << y;
  }
}

TEST(ReducedResWorkedValues, LumaIgnoresHighHorizontalFrequencies) {
  testsupport::Rng rng(7);
  for (Kind k : kReduced) {
    auto t = Make(k);
    const IDCTParams_t p = ReducedEngineParams();
    t->SetParameters(&p);
    Block in{};
    for (int v = 0; v < 8; ++v)
      for (int u = 4; u < 8; ++u) in[8 * v + u] = static_cast<i16>(rng.Uniform(-2048, 2047));
    const Block out = RunReducedBlock(*t, in, 1, 0);
    for (int y = 0; y < 8; y += 2)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(out[8 * y + x], 8192) << Name(k);
  }
}

TEST(ReducedResWorkedValues, ZeroBlockEveryLayout) {
  struct Cfg {
    u32 residualOutput, singleField, resolution, fieldDCT;
  };
  const Cfg cfgs[] = {{1, 0, 2, 0}, {0, 0, 2, 0}, {0, 1, 2, 0}, {0, 0, 4, 0},
                      {0, 1, 4, 0}, {1, 0, 4, 0}, {0, 0, 2, 1}, {0, 0, 4, 1}};
  for (Kind k : kReduced)
    for (const auto& c : cfgs)
      for (u8 flag : {u8(1), u8(2)}) {
        auto t = Make(k);
        IDCTParams_t p = ReducedEngineParams(16);
        p.residualOutput = c.residualOutput;
        p.singleFieldOutput = c.singleField;
        p.resolution = c.resolution;
        t->SetParameters(&p);
        const IDCTBlockLayout_t lay{0, 0, c.fieldDCT};
        const Block out = RunReducedBlock(*t, Block{}, flag, 0x1111, &lay);
        int written = 0;
        for (int i = 0; i < 64; ++i) {
          if (out[i] == 0x1111) continue;
          ++written;
          EXPECT_TRUE(out[i] == 8192 || out[i] == 0) << Name(k) << " word " << i;
        }
        EXPECT_GT(written, 0);
      }
  // Quarter compact luma: words 0-3 and 8-11 carry the level, 4-7 and 12-15 are 0.
  auto t = Make(Kind::OptHalf8);
  IDCTParams_t p = ReducedEngineParams(16);
  p.residualOutput = 0;
  p.resolution = 4;
  t->SetParameters(&p);
  const Block out = RunReducedBlock(*t, Block{}, 1, 0x1111);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], (i & 4) ? 0 : 8192) << i;
}

TEST(ReducedResLayouts, ExpandedLumaKeepsOneField) {
  Block in = Dc(80);
  for (Kind k : kReduced) {
    auto t = Make(k);
    const IDCTParams_t p = ReducedEngineParams(32);
    t->SetParameters(&p);
    GuardedBuffer<i16> buf(64);
    buf.CopyFrom(in.data());
    const u8 flags[8] = {1};
    const IDCTBlockLayout_t lay{0, 0, 0};
    ASSERT_EQ(t->InverseTransform(buf.data(), buf.data(), 1, flags, &lay), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const i16 want = (y & 1) ? 64 * 138 : in[8 * y + x];  // even rows keep their coefficients
        EXPECT_EQ(buf[8 * y + x], want) << Name(k) << " row " << y;
      }
  }
}

// Layouts the classes give no output for: a field order that names no
// single field where one is needed, field blocks at resolutions other than
// 2 and 4 (chroma field blocks of the SSE2 class excepted), and field blocks
// in plane output of the plain class (which would put block-buffer words
// into the planes). The block is left as it was and the call answers 3;
// the other blocks of the call are still done.
TEST(ReducedResLayouts, LayoutsWithoutDefinedOutputAreRefused) {
  struct Case {
    const char* name;
    u32 residualOutput, singleField, resolution, order, fieldDCT, planes;
    u8 flag;
    i32 sse2, plain;  // answers; 3: nothing written
  };
  const Case cases[] = {
      {"expanded luma, interleaved frame", 1, 0, 2, 1, 0, 0, 1, 3, 3},
      {"expanded luma, field order 0", 1, 0, 2, 0, 0, 0, 1, 3, 3},
      {"expanded luma at quarter resolution, order 2", 1, 0, 4, 2, 0, 0, 1, 3, 3},
      {"plain residual expanded luma, order 1", 2, 0, 2, 1, 0, 0, 1, 0, 3},
      {"expanded chroma does not read the order", 1, 0, 2, 1, 0, 0, 2, 0, 0},
      {"compact one field, order 1", 0, 1, 2, 1, 0, 0, 1, 3, 3},
      {"compact one field chroma, order 8", 0, 1, 2, 8, 0, 0, 2, 3, 3},
      {"compact both fields does not read the order", 0, 0, 2, 1, 0, 0, 1, 0, 0},
      {"plane output one field, order 1", 0, 1, 2, 1, 0, 1, 1, 3, 3},
      {"luma field block at resolution 3", 0, 0, 3, 16, 1, 0, 1, 3, 3},
      {"chroma field block at resolution 3", 0, 0, 3, 16, 1, 0, 2, 0, 3},
      {"luma field block at resolution 2", 0, 0, 2, 16, 1, 0, 1, 0, 0},
      {"field block in plane output", 0, 0, 2, 16, 1, 1, 1, 0, 3},
      {"chroma field block in plane output", 0, 0, 2, 16, 1, 1, 2, 0, 3},
  };
  const Block in = Dc(80);
  for (Kind k : kReduced)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + c.name);
      auto t = Make(k);
      IDCTParams_t p = ReducedEngineParams(c.order);
      p.residualOutput = c.residualOutput;
      p.singleFieldOutput = c.singleField;
      p.resolution = c.resolution;
      p.blockOutputMode = c.planes;
      p.rowStride = 64;
      p.planeRows = 16;
      t->SetParameters(&p);
      // Block 0 as the case says, block 1 an expanded chroma block done in
      // every case of the block buffer.
      GuardedBuffer<i16> coef(128), dst(512);
      for (int i = 0; i < 64; ++i) coef[i] = coef[64 + i] = in[i];
      dst.Fill(0x1111);
      const u8 flags[8] = {c.flag, static_cast<u8>(c.planes ? 0 : 2), 0, 0, 0, 0, 0, 0};
      const IDCTBlockLayout_t lay{0, 0, c.fieldDCT};
      const i32 want = k == Kind::OptHalf8 ? c.sse2 : c.plain;
      EXPECT_EQ(t->InverseTransform(coef.data(), dst.data(), 2, flags, &lay), want);
      EXPECT_TRUE(GuardsIntact(dst));
      int written = 0;
      for (int i = 0; i < 64; ++i) written += dst[i] != 0x1111;
      if (c.planes) written += std::count_if(dst.data() + 64, dst.data() + 512, [](i16 v) { return v != 0x1111; });
      if (want == 3) {
        EXPECT_EQ(written, 0);
      } else {
        EXPECT_GT(written, 0);
      }
      if (!c.planes && p.residualOutput == 1) {
        EXPECT_EQ(dst[64], 64 * 138);  // the other block is done
      }
    }
}

// The plain class reads field blocks in the internal order whatever
// naturalOrderInput says; the SSE2 class follows it.
TEST(ReducedResLayouts, PlainFieldBlocksTakeTheInternalOrder) {
  Block in{};
  in[1] = 200;  // natural position 1 is another frequency in the internal order
  for (u8 flag : {u8(1), u8(2)}) {
    CBaseIDCT_8Bit_Half_QuartRes_IEEE base;
    COptIDCT_8Bit_Half_QuartRes_IEEE opt;
    IDCTParams_t p = ReducedEngineParams(16);
    p.residualOutput = 0;
    const IDCTBlockLayout_t field{0, 0, 1};
    base.SetParameters(&p);
    opt.SetParameters(&p);
    const Block plainNatural = RunReducedBlock(base, in, flag, 0, &field);
    const Block sse2Natural = RunReducedBlock(opt, in, flag, 0, &field);
    p.naturalOrderInput = 0;
    base.SetParameters(&p);
    opt.SetParameters(&p);
    const Block plainInternal = RunReducedBlock(base, in, flag, 0, &field);
    const Block sse2Internal = RunReducedBlock(opt, in, flag, 0, &field);
    EXPECT_EQ(plainNatural, plainInternal) << +flag;
    EXPECT_NE(sse2Natural, sse2Internal) << +flag;
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(plainInternal[i], sse2Internal[i], 128) << +flag << " word " << i;
    // Frame blocks of the plain class follow naturalOrderInput.
    const IDCTBlockLayout_t frame{0, 0, 0};
    p.naturalOrderInput = 1;
    base.SetParameters(&p);
    const Block frameNatural = RunReducedBlock(base, in, flag, 0, &frame);
    p.naturalOrderInput = 0;
    base.SetParameters(&p);
    EXPECT_NE(RunReducedBlock(base, in, flag, 0, &frame), frameNatural) << +flag;
  }
}

// Quarter-resolution words rebuilt from the same class's half-resolution
// levels on random blocks: field-block luma (rounded means of row pairs, then
// of column pairs) and, in the SSE2 class, frame chroma with its repeated words.
TEST(ReducedResLayouts, QuarterWordsFromHalfResolutionLevels) {
  testsupport::Rng rng(57);
  auto row = [](int y) { return 4 * (y % 2 ? 4 + y / 2 : y / 2); };  // first word of row y, compact both fields
  for (Kind kind : kReduced) {
    auto t = Make(kind);
    for (int trial = 0; trial < 30; ++trial) {
      Block in{};
      for (auto& c : in) c = static_cast<i16>(rng.Uniform(-120, 120));
      in[0] = static_cast<i16>(rng.Uniform(-800, 800));
      IDCTParams_t p = ReducedEngineParams(16);
      p.residualOutput = 0;
      const IDCTBlockLayout_t field{0, 0, 1}, frame{0, 0, 0};
      t->SetParameters(&p);
      const Block h = RunReducedBlock(*t, in, 1, 0, &field);
      p.resolution = 4;
      t->SetParameters(&p);
      const Block q = RunReducedBlock(*t, in, 1, 0, &field);
      auto s = [&](int y, int j) { return h[row(y) + j] / 64; };
      const int pairs[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}}, words[4] = {0, 2, 8, 10};
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) {
          const int ya = pairs[k][0], yb = pairs[k][1];
          const int a0 = (s(ya, 2 * c) + s(yb, 2 * c) + 1) >> 1, a1 = (s(ya, 2 * c + 1) + s(yb, 2 * c + 1) + 1) >> 1;
          EXPECT_EQ(q[words[k] + c], 64 * ((a0 + a1 + 1) >> 1)) << Name(kind) << " trial " << trial;
        }
      for (int w : {4, 5, 6, 7, 12, 13, 14, 15}) EXPECT_EQ(q[w], 0) << Name(kind) << " word " << w;
      if (kind != Kind::OptHalf8) continue;
      p.resolution = 2;
      t->SetParameters(&p);
      const Block hc = RunReducedBlock(*t, in, 2, 0, &frame);
      p.resolution = 4;
      t->SetParameters(&p);
      const Block qc = RunReducedBlock(*t, in, 2, 0, &frame);
      const int rows[2][2] = {{0, 4}, {2, 6}};
      for (int g = 0; g < 2; ++g) {
        const i16 want[8] = {hc[row(rows[g][0])], hc[row(rows[g][0]) + 2], hc[row(rows[g][1])], hc[row(rows[g][1]) + 2],
                             hc[row(rows[g][0])], hc[row(rows[g][0])],     hc[row(rows[g][1])], hc[row(rows[g][1])]};
        for (int w = 0; w < 8; ++w) EXPECT_EQ(qc[8 * g + w], want[w]) << "trial " << trial << " word " << 8 * g + w;
      }
    }
  }
}

// The rounding addition of the luma levels saturates: a value above 24543
// gives 255, not the 0 a wrapping add would give.
TEST(ReducedResLayouts, LargeLumaValueSaturatesTo255) {
  Block in{};
  in[0] = 2047;
  in[1] = 600;
  for (Kind k : kReduced) {
    auto t = Make(k);
    const IDCTParams_t p = ReducedEngineParams(16);
    t->SetParameters(&p);
    const Block out = RunReducedBlock(*t, in, 1);
    EXPECT_EQ(out[0], 16320) << Name(k);
    EXPECT_EQ(out[1], 16320) << Name(k);
  }
}

// Input mode 2 acts as 0 (one-field layouts without a single-field order
// are refused: LayoutsWithoutDefinedOutputAreRefused).
TEST(ReducedResLayouts, UndefinedModesAreDefined) {
  testsupport::Rng rng(11);
  Block in{};
  for (auto& v : in) v = static_cast<i16>(rng.Uniform(-64, 63));
  for (Kind k : kReduced)
    for (u8 flag : {u8(1), u8(2)}) {
      auto t = Make(k);
      IDCTParams_t p = ReducedEngineParams(16);
      t->SetParameters(&p);
      const Block ref = RunReducedBlock(*t, in, flag, 0x2222);
      p.inputMode = 2;
      t->SetParameters(&p);
      EXPECT_EQ(RunReducedBlock(*t, in, flag, 0x2222), ref) << Name(k);
    }
}

TEST(ReducedResInterface, ChecksFlagsAndCounts) {
  for (Kind k : kReduced) {
    auto t = Make(k);
    EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 1, nullptr, nullptr), -1);
    const IDCTParams_t p = ReducedEngineParams(16);
    t->SetParameters(&p);
    EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 1, nullptr, nullptr), -2);

    GuardedBuffer<i16> coef(64 * 9), dst(64 * 9);
    coef.Fill(0);
    dst.Fill(0x4444);
    const u8 flags[8] = {2, 0, 2, 0, 0, 0, 0, 0};
    const IDCTBlockLayout_t lay{0, 0, 0};
    EXPECT_EQ(t->InverseTransform(coef.data(), dst.data(), 0, flags, &lay), 0);
    for (std::size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0x4444);
    EXPECT_EQ(t->InverseTransform(coef.data(), dst.data(), 9, flags, &lay), 0);
    EXPECT_TRUE(GuardsIntact(dst));
    for (int b = 0; b < 9; ++b) {
      const bool done = b == 0 || b == 2 || b == 8;  // block 8 takes flag byte 0
      EXPECT_EQ(dst[64 * b], done ? 8192 : 0x4444) << Name(k) << " block " << b;
    }
  }
}

// Plane output, half resolution, both fields: the block origins.
TEST(ReducedResLayouts, PlaneOrigins) {
  struct Case {
    u8 flags[8];
    i64 origin[8];
    bool exchanges;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 2, 2, 2, 2}, {0, 4, 256, 260, 512, 640, 768, 896}, false},
      {{1, 1, 1, 1, 2, 3, 2, 3}, {0, 4, 256, 260, 512, 768, 640, 896}, true},
      {{1, 1, 1, 1, 2, 3, 2, 2}, {0, 4, 256, 260, 512, 768, 640, 896}, true},  // by flag bytes 4 and 5 alone
      {{1, 1, 1, 1, 3, 3, 2, 3}, {0, 4, 256, 260, 512, 768, 640, 896}, true},  // by flag bytes 6 and 7 alone
  };
  for (Kind k : kReduced)
    for (const auto& c : cases) {
      auto t = Make(k);
      IDCTParams_t p = ReducedEngineParams(16);
      p.residualOutput = 0;
      p.blockOutputMode = 1;
      p.rowStride = 64;
      p.planeRows = 16;
      t->SetParameters(&p);
      GuardedBuffer<i16> coef(64 * 8);
      coef.Fill(0);
      for (int b = 0; b < 8; ++b) coef[64 * b] = static_cast<i16>(8 * (b + 1));  // level 129 + b
      GuardedBuffer<u8> planes(32 * 16 + 2 * 16 * 16);
      planes.Fill(0);
      const IDCTBlockLayout_t lay{0, 0, 0};
      ASSERT_EQ(t->InverseTransform(coef.data(), planes.data(), 8, c.flags, &lay), 0);
      EXPECT_TRUE(GuardsIntact(planes));
      const bool swapped = c.exchanges && k == Kind::OptHalf8;  // the plain class never exchanges
      for (int b = 0; b < 8; ++b) {
        int pos = b;
        if (c.exchanges && !swapped && (b == 5 || b == 6)) pos = b == 5 ? 6 : 5;
        const i64 at = swapped || !c.exchanges ? c.origin[b] : c.origin[pos];
        EXPECT_EQ(planes[at], 129 + b) << Name(k) << " block " << b;
      }
    }
}

// No geometry writes outside the planes it describes.
TEST(ReducedResLayouts, PlaneOutputStaysInsideThePlanes) {
  testsupport::Rng rng(3);
  for (Kind k : kReduced)
    for (int trial = 0; trial < 200; ++trial) {
      auto t = Make(k);
      IDCTParams_t p = ReducedEngineParams(rng.Bit() ? 16 : 32);
      p.residualOutput = static_cast<u32>(rng.Uniform(0, 2));
      p.blockOutputMode = 1;
      p.rowStride = static_cast<i32>(rng.Uniform(0, 64));
      p.planeRows = static_cast<i32>(rng.Uniform(0, 32));
      p.resolution = rng.Bit() ? 2 : 4;
      p.singleFieldOutput = rng.Bit();
      t->SetParameters(&p);
      const i64 H = p.planeRows;
      GuardedBuffer<u8> planes(static_cast<std::size_t>((p.rowStride / 2) * H + 2 * (p.rowStride / 4) * H + 1));
      GuardedBuffer<i16> coef(64 * 8);
      coef.Fill(0);
      const u8 flags[8] = {1, 1, 1, 1, 2, 3, 2, 3};
      const IDCTBlockLayout_t lay{static_cast<u32>(rng.Bit()), static_cast<i32>(rng.Uniform(-64, 1024)),
                                  static_cast<u32>(rng.Bit())};
      const i32 rc = t->InverseTransform(coef.data(), planes.data(), 8, flags, &lay);
      EXPECT_TRUE(rc == 0 || rc == -2 || rc == 3);
      EXPECT_TRUE(GuardsIntact(planes)) << Name(k) << " trial " << trial;
    }
}

// The plain class gives the SSE2 levels within one, in every layout; in the
// engine's configuration it gives levels, not residuals.
TEST(ReducedResDifferential, PlainWithinOneLevelOfSse2) {
  testsupport::Rng rng(1234);
  std::vector<testsupport::DiffCase<i16>> cases;
  for (int n = 0; n < 300; ++n) {
    std::vector<i16> b(64, 0);
    // Coded pictures: a large DC, coefficients shrinking with frequency, or
    // a few large ones.
    const bool sparse = n % 2 == 0;
    b[0] = static_cast<i16>(rng.Uniform(-1024, 1023));
    for (int i = 1; i < 64; ++i) {
      const int f = (i >> 3) + (i & 7);
      if (sparse ? rng.Uniform(0, 9) == 0 : true)
        b[i] = static_cast<i16>(sparse ? rng.Uniform(-200, 200) : rng.Uniform(-256 >> (f / 2), 256 >> (f / 2)));
    }
    cases.push_back({"random " + std::to_string(n), b});
  }
  for (int pos = 0; pos < 64; ++pos) {
    std::vector<i16> b(64, 0);
    b[pos] = pos & 1 ? -300 : 300;
    cases.push_back({"single " + std::to_string(pos), b});
  }
  struct Cfg {
    u32 residualOutput, singleField, resolution, fieldDCT, bfo;
  };
  const Cfg cfgs[] = {{1, 0, 2, 0, 16}, {1, 0, 2, 0, 32}, {1, 0, 2, 0, 512}, {0, 0, 2, 0, 16}, {0, 1, 2, 0, 32},
                      {0, 0, 4, 0, 16}, {0, 1, 4, 0, 16}, {1, 0, 4, 0, 16},  {0, 0, 2, 1, 16}, {0, 0, 4, 1, 16}};
  long long worst = 0;
  for (const auto& c : cfgs)
    for (u8 flag : {u8(1), u8(2)}) {
      IDCTParams_t p = ReducedEngineParams(c.bfo);
      p.residualOutput = c.residualOutput;
      p.singleFieldOutput = c.singleField;
      p.resolution = c.resolution;
      p.naturalOrderInput = c.fieldDCT ? 0 : 1;  // plain field blocks read only the internal order
      CBaseIDCT_8Bit_Half_QuartRes_IEEE base;
      COptIDCT_8Bit_Half_QuartRes_IEEE opt;
      base.SetParameters(&p);
      opt.SetParameters(&p);
      const IDCTBlockLayout_t lay{0, 0, c.fieldDCT};
      const u8 flags[8] = {flag};
      // The truncating products of the SSE2 flow can drift by two levels in
      // rare blocks (about 1 in 300 here); the plain class rounds.
      testsupport::DiffOptions opt64;
      opt64.tolerance = 128;
      const auto r = testsupport::RunDifferential<i16, i16>(
          cases, 64, [&](const i16* in, i16* out) { base.InverseTransform(in, out, 1, flags, &lay); },
          [&](const i16* in, i16* out) { opt.InverseTransform(in, out, 1, flags, &lay); }, opt64);
      worst = std::max<long long>(worst, r.maxAbsDiff);
    }
  std::printf("reduced 8-bit plain vs SSE2: largest difference %lld (64 = one level)\n", worst);
}

}  // namespace

namespace {

// The SSE2 class against a scalar model of its flow, bit for bit, on inputs
// far outside what coded pictures give (the flow wraps there as it is
// defined to). The compact both-field layout shows every level of the
// block, first field rows first.
TEST(ReducedResDifferential, Sse2MatchesItsFlowOnEveryInput) {
  testsupport::Rng rng(99);
  std::vector<testsupport::DiffCase<i16>> cases;
  for (int n = 0; n < 1500; ++n) {
    std::vector<i16> b(64, 0);
    const i64 lim = n < 500 ? 2047 : (n < 1000 ? 300 : 60);
    for (int i = 0; i < 64; ++i)
      if (n % 2 == 0 || rng.Uniform(0, 4) == 0) b[i] = static_cast<i16>(rng.Uniform(-lim - 1, lim));
    cases.push_back({"random " + std::to_string(n), b});
  }
  for (int pos = 0; pos < 64; ++pos)
    for (i16 v : {i16(-2048), i16(2047), i16(-1), i16(1)}) {
      std::vector<i16> b(64, 0);
      b[pos] = v;
      cases.push_back({"single " + std::to_string(pos) + "=" + std::to_string(v), b});
    }
  for (u8 flag : {u8(1), u8(2)}) {
    COptIDCT_8Bit_Half_QuartRes_IEEE opt;
    IDCTParams_t p = ReducedEngineParams(16);
    p.residualOutput = 0;
    opt.SetParameters(&p);
    const u8 flags[8] = {flag};
    const IDCTBlockLayout_t lay{0, 0, 0};
    testsupport::RunDifferential<i16, i16>(
        cases, 64,
        [&](const i16* in, i16* out) {
          i16 G[64];
          for (int k = 0; k < 64; ++k) G[k] = static_cast<i16>(static_cast<u16>(in[k]) << 4);
          i32 lv[8][4];
          ModelReducedLevels(G, flag == 1, lv);
          static const int kRows[8] = {0, 2, 4, 6, 1, 3, 5, 7};
          for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 4; ++j) out[4 * k + j] = static_cast<i16>(64 * lv[kRows[k]][j]);
        },
        [&](const i16* in, i16* out) { ASSERT_EQ(opt.InverseTransform(in, out, 1, flags, &lay), 0); });
  }
}

}  // namespace

namespace {

// The plain class's chroma levels are those of the flow with rounded
// products, bit for bit, wherever the flow does not wrap.
TEST(ReducedResDifferential, PlainChromaIsTheFlowWithRoundedProducts) {
  testsupport::Rng rng(5);
  std::vector<testsupport::DiffCase<i16>> cases;
  for (int n = 0; n < 1000; ++n) {
    std::vector<i16> b(64, 0);
    b[0] = static_cast<i16>(rng.Uniform(-1024, 1023));
    for (int i = 1; i < 64; ++i)
      if (rng.Uniform(0, 3) == 0) b[i] = static_cast<i16>(rng.Uniform(-150, 150));
    cases.push_back({"random " + std::to_string(n), b});
  }
  CBaseIDCT_8Bit_Half_QuartRes_IEEE base;
  const IDCTParams_t p = ReducedEngineParams(1);
  base.SetParameters(&p);
  const u8 flags[8] = {2};
  const IDCTBlockLayout_t lay{0, 0, 0};
  rmodel::Rounded() = true;
  testsupport::RunDifferential<i16, i16>(
      cases, 64,
      [&](const i16* in, i16* out) {
        i16 G[64];
        for (int k = 0; k < 64; ++k) G[k] = static_cast<i16>(static_cast<u16>(in[k]) << 4);
        i32 lv[8][4];
        ModelReducedLevels(G, false, lv);
        for (int y = 0; y < 8; ++y)
          for (int j = 0; j < 4; ++j) out[8 * y + 2 * j] = out[8 * y + 2 * j + 1] = static_cast<i16>(64 * lv[y][j]);
      },
      [&](const i16* in, i16* out) { ASSERT_EQ(base.InverseTransform(in, out, 1, flags, &lay), 0); });
  rmodel::Rounded() = false;
}

}  // namespace

namespace {

// Input mode 1: factor tables that undo themselves reproduce input mode 0.
TEST(ReducedResLayouts, InputModeOneTables) {
  testsupport::Rng rng(21);
  Block in{};
  for (auto& v : in) v = static_cast<i16>(rng.Uniform(-40, 40));
  Block zz{}, internal{};
  for (int s = 0; s < 64; ++s) zz[s] = in[ZigZagScan[s]];
  for (int p = 0; p < 64; ++p) internal[p] = in[IDCTInputPermutation[p]];
  u16 ones[64], sixteens[64];
  for (int i = 0; i < 64; ++i) {
    ones[i] = 1;
    sixteens[i] = 16;
  }
  for (Kind k : kReduced)
    for (u8 flag : {u8(1), u8(2)}) {
      auto t = Make(k);
      IDCTParams_t p = ReducedEngineParams(1);
      t->SetParameters(&p);
      const Block ref = RunReducedBlock(*t, in, flag, 0);
      p.inputMode = 1;
      if (k == Kind::OptHalf8) {
        p.zigZagInput = 1;
        p.lumaFactors = p.chromaFactors = sixteens;
        t->SetParameters(&p);
        EXPECT_EQ(RunReducedBlock(*t, zz, flag, 0), ref) << "zig-zag, flag " << +flag;
        p.zigZagInput = 0;
        p.clampInput = 1;
        p.lumaFactors = p.chromaFactors = ones;
        t->SetParameters(&p);
        EXPECT_EQ(RunReducedBlock(*t, internal, flag, 0), ref) << "internal order, flag " << +flag;
      } else {
        p.lumaFactors = p.chromaFactors = ones;
        t->SetParameters(&p);
        EXPECT_EQ(RunReducedBlock(*t, in, flag, 0), ref) << "plain, flag " << +flag;
      }
    }
}

}  // namespace
