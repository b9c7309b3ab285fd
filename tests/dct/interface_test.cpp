// Factory, processor check, tables and the common InverseTransform contract.
#include <gtest/gtest.h>

#include <cstring>

#include "IdctTestUtil.h"
#include "platform/Cpu.h"
#include "tests/support/PlainRoad.h"
#include "tests/support/Rng.h"

using namespace idcttest;
using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

namespace {

// The kinds that the contract tests below loop over; the half and quarter resolution classes
// appear just in the factory test.
const Kind kFull[] = {Kind::Base8, Kind::Opt8, Kind::Base10, Kind::Opt10};

TEST(ProcessorCheck, FixedReportAndCache) {
  // The preset 0x1234 must come back unchanged, which shows that the query leaves this argument
  // alone, while the zeroed features word must be filled in.
  u32 features = 0, extended = 0x1234;
  char vendor[13] = {};
  EXPECT_EQ(QueryCPUID(&features, &extended, vendor), 1);
  EXPECT_EQ(features, 0x6800000u);
  EXPECT_EQ(extended, 0x1234u);
  // Comparing 13 bytes takes in the terminating zero after the 12 characters.
  EXPECT_EQ(std::memcmp(vendor, "UnknownVendr", 13), 0);

  // The answer is kept in the global SIMDSupportCache, so the fields checked next describe the
  // whole process and not just this call.
  const bool first = DetectSIMDSupport();
  EXPECT_TRUE(first);  // x86-64: every probe passes
  EXPECT_EQ(SIMDSupportCache.done, 1);
  EXPECT_EQ(SIMDSupportCache.result, 1);
  EXPECT_EQ(SIMDSupportCache.mmx, 1);
  EXPECT_EQ(SIMDSupportCache.sse, 1);
  EXPECT_EQ(SIMDSupportCache.sse2, 1);
  EXPECT_EQ(SIMDSupportCache.amdMmxExt, 0);
  // Cached: a changed processor answer is not seen again.
  platform::ForceNoSimdForTesting(true);
  EXPECT_EQ(DetectSIMDSupport(), first);
  // The switch is global too: left on, it would change what later tests in the same process see.
  platform::ForceNoSimdForTesting(false);
}

TEST(Factory, InitSettersAndClassChoice) {
  // Both fields start at 7 so that the zeros expected after Init must have been written by it.
  // Init returns the factory itself, which lets calls be chained.
  DCTFactory f{7, 7};
  EXPECT_EQ(f.Init(), &f);
  EXPECT_EQ(f.useBase, 0u);
  EXPECT_EQ(f.rgbDomain, 0u);
  EXPECT_EQ(f.SetRGBDomain(1), 0);
  EXPECT_EQ(f.SetUseBase(1), 0);
  EXPECT_EQ(f.useBase, 1u);
  EXPECT_EQ(f.rgbDomain, 1u);

  struct Row {
    u32 useBase, resolution;
    bool tenBit;
    const char* cls;
  };
  // Resolution 1 selects a full-resolution class and the other values tried (0, 2, 4, 7) a half
  // and quarter resolution one. useBase selects the plain class over the SSE2 one, and the bit
  // depth follows from which create method is called.
  const Row rows[] = {
      {0, 1, false, "COptIDCT_8Bit_FullRes_IEEE"},       {1, 1, false, "CBaseIDCT_8Bit_FullRes_IEEE"},
      {0, 1, true, "COptIDCT_10Bit_FullRes_IEEE"},       {1, 1, true, "CBaseIDCT_10Bit_FullRes_IEEE"},
      {0, 0, false, "COptIDCT_8Bit_Half_QuartRes_IEEE"}, {0, 2, false, "COptIDCT_8Bit_Half_QuartRes_IEEE"},
      {0, 4, false, "COptIDCT_8Bit_Half_QuartRes_IEEE"}, {1, 7, false, "CBaseIDCT_8Bit_Half_QuartRes_IEEE"},
      {0, 2, true, "COptIDCT_10Bit_Half_QuartRes_IEEE"}, {1, 4, true, "CBaseIDCT_10Bit_Half_QuartRes_IEEE"},
      {0, 0, true, "COptIDCT_10Bit_Half_QuartRes_IEEE"},
  };
  for (const auto& r : rows) {
    f.SetUseBase(r.useBase);
    // The caller owns the created object, so the unique_ptr deletes it at the end of each row.
    std::unique_ptr<CInverseDCT> t(r.tenBit ? f.CreateInverseDCT10(r.resolution) : f.CreateInverseDCT8(r.resolution));
    ASSERT_NE(t, nullptr);
    // Stays "?" when no cast succeeds, so an unexpected class fails the string comparison below
    // with a readable message.
    const char* got = "?";
    if (dynamic_cast<COptIDCT_8Bit_FullRes_IEEE*>(t.get())) got = "COptIDCT_8Bit_FullRes_IEEE";
    if (dynamic_cast<CBaseIDCT_8Bit_FullRes_IEEE*>(t.get())) got = "CBaseIDCT_8Bit_FullRes_IEEE";
    if (dynamic_cast<COptIDCT_10Bit_FullRes_IEEE*>(t.get())) got = "COptIDCT_10Bit_FullRes_IEEE";
    if (dynamic_cast<CBaseIDCT_10Bit_FullRes_IEEE*>(t.get())) got = "CBaseIDCT_10Bit_FullRes_IEEE";
    if (dynamic_cast<COptIDCT_8Bit_Half_QuartRes_IEEE*>(t.get())) got = "COptIDCT_8Bit_Half_QuartRes_IEEE";
    if (dynamic_cast<CBaseIDCT_8Bit_Half_QuartRes_IEEE*>(t.get())) got = "CBaseIDCT_8Bit_Half_QuartRes_IEEE";
    if (dynamic_cast<COptIDCT_10Bit_Half_QuartRes_IEEE*>(t.get())) got = "COptIDCT_10Bit_Half_QuartRes_IEEE";
    if (dynamic_cast<CBaseIDCT_10Bit_Half_QuartRes_IEEE*>(t.get())) got = "CBaseIDCT_10Bit_Half_QuartRes_IEEE";
    EXPECT_STREQ(got, r.cls) << "useBase " << r.useBase << " resolution " << r.resolution;
    // A new object: singleFieldOutput 1, everything else clear, refuses work.
    EXPECT_EQ(t->singleFieldOutput, 1u);
    EXPECT_EQ(t->initialised, 0u);
    EXPECT_EQ(t->resolution, 0u);
    EXPECT_EQ(t->lumaFactors, nullptr);
    // The null pointers would give -2 on a transform with parameters set; -1 shows that the
    // missing SetParameters call is noticed first.
    EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 1, nullptr, nullptr), -1);
  }
}

// The test switch: factories initialised and the engine's SSE2 choice take
// the plain road while a guard lives (nested guards included), and the
// processor's road again after it, whatever the check has cached.
TEST(Factory, PlainRoadSwitchHoldsWhileItsGuardLives) {
  EXPECT_TRUE(SSE2RoadUsable());
  {
    const testsupport::PlainRoad road;
    DCTFactory f{};
    // Init reads the switch when it is called, so the same factory gives 1 here and a factory
    // initialised after the guard's scope gives 0.
    EXPECT_EQ(f.Init()->useBase, 1u);
    EXPECT_FALSE(SSE2RoadUsable());
    {
      // A guard built with false does not lift the outer one: Init still chooses the plain
      // classes.
      const testsupport::PlainRoad inner(false);
      EXPECT_EQ(f.Init()->useBase, 1u);
    }
    // The end of the inner guard restores the state it found, which is still forced, rather than
    // clearing the switch.
    EXPECT_TRUE(PlainRoadForced());
  }
  EXPECT_FALSE(PlainRoadForced());
  DCTFactory f{};
  EXPECT_EQ(f.Init()->useBase, 0u);
  EXPECT_TRUE(SSE2RoadUsable());
}

TEST(Tables, PermutationAndZigZag) {
  // The three bits of an index in reverse order: 1 (001) becomes 4 (100), 3 (011) becomes 6 (110).
  const int rev[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int p = 0; p < 64; ++p) {
    // Row and column are exchanged and both bit-reversed: position 1 (row 0, column 1) maps to
    // rev[0] + 8 * rev[1] = 32, row 4, column 0. Doing this twice undoes it, hence the next check.
    EXPECT_EQ(IDCTInputPermutation[p], rev[p >> 3] + 8 * rev[p & 7]);
    EXPECT_EQ(IDCTInputPermutation[IDCTInputPermutation[p]], p);  // its own inverse
    // ZigZagScan goes from scan index to natural position and InverseZigZagTable the other way;
    // the two signed and unsigned inverse tables must hold the same values.
    EXPECT_EQ(InverseZigZagTable[ZigZagScan[p]], p);
    EXPECT_EQ(InverseZigZagTableS16[p], static_cast<i16>(InverseZigZagTable[p]));
  }
  EXPECT_EQ(InverseZigZagTable[8], 2);  // (v 1, u 0) is third in the scan
  EXPECT_EQ(InverseZigZagTable[2], 5);
  EXPECT_EQ(InverseZigZagTable[63], 63);
}

TEST(InverseDCTInterface, BaseAndSetParameters) {
  // Adds nothing to the base class, whose own InverseTransform answers 1 even for null arguments
  // and before any parameters are set.
  struct Bare : CInverseDCT {};
  Bare b;
  EXPECT_EQ(b.InverseTransform(nullptr, nullptr, 0, nullptr, nullptr), 1);
  IDCTParams_t p{};
  // Just the addresses matter here: the entries are not read, and table + 1 gives the chroma
  // pointer a value different from the luma one.
  const u16 table[64] = {};
  // The fields get different values, and several are checked through their sum: 3 + 4 + 5 + 6 =
  // 18, 9 + 10 + 11 + 12 = 42. A field that SetParameters does not take over changes its sum.
  p.spare0 = 1;
  p.spare1 = 2;
  p.bufferFieldOrder = 3;
  p.resolution = 4;
  p.singleFieldOutput = 5;
  p.blockOutputMode = 6;
  p.planeRows = -7;
  p.rowStride = 8;
  p.spare2 = 9;
  p.spare3 = 10;
  p.spare4 = 11;
  p.inputMode = 12;
  p.lumaFactors = table;
  p.chromaFactors = table + 1;
  p.blocksPerMacroblock = 13;
  p.mismatchControl = 14;
  p.zigZagInput = 15;
  p.clampInput = 16;
  p.residualOutput = 17;
  p.naturalOrderInput = 18;
  EXPECT_EQ(b.SetParameters(&p), 0);
  EXPECT_EQ(b.initialised, 1u);
  EXPECT_EQ(b.spare0 + b.spare1, 3);
  EXPECT_EQ(b.bufferFieldOrder + b.resolution + b.singleFieldOutput + b.blockOutputMode, 18u);
  EXPECT_EQ(b.planeRows, -7);
  EXPECT_EQ(b.rowStride, 8);
  EXPECT_EQ(b.spare2 + b.spare3 + b.spare4 + b.inputMode, 42u);
  EXPECT_EQ(b.lumaFactors, table);
  EXPECT_EQ(b.chromaFactors, table + 1);
  EXPECT_EQ(b.blocksPerMacroblock + b.mismatchControl + b.zigZagInput, 42u);
  EXPECT_EQ(b.clampInput + b.residualOutput + b.naturalOrderInput, 51u);
}

TEST(InverseDCTInterface, CheckOrderAndEmptyCalls) {
  for (Kind k : kFull) {
    auto t = Make(k);
    // Without parameters even an empty call returns -1, so that check comes before the count is
    // looked at.
    EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 0, nullptr, nullptr), -1) << Name(k);
    for (u32 mode : {0u, 1u}) {
      IDCTParams_t p = EngineParams(1);
      p.blockOutputMode = mode;
      // With stride 64 and 32 rows the planes take 2 * 64 * 32 + 4 * 32 * 32 = 8192 bytes, exactly
      // the 64 * 64 16-bit elements of the destination below.
      p.rowStride = 64;
      p.planeRows = 32;
      t->SetParameters(&p);
      EXPECT_EQ(t->InverseTransform(nullptr, nullptr, 1, nullptr, nullptr), -2) << Name(k);
      GuardedBuffer<i16> c(64), d(64 * 64);
      c.Fill(5);
      d.Fill(0x5555);
      const IDCTBlockLayout_t lay{0, 0, 0};
      // A count of 0 reads no flags (the 10-bit SSE2 class used to read them
      // first and crashed on null) and writes nothing.
      EXPECT_EQ(t->InverseTransform(c.data(), d.data(), 0, nullptr, &lay), 0) << Name(k);
      for (std::size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i], 0x5555);
      // The same call with one block does need flags, so the null pointer that was accepted for a
      // count of 0 is now refused with -2.
      EXPECT_EQ(t->InverseTransform(c.data(), d.data(), 1, nullptr, &lay), -2) << Name(k);
    }
  }
}

TEST(InverseDCTInterface, ZeroFlagSkipsOnlyInSse2Classes) {
  for (Kind k : kFull) {
    auto t = Make(k);
    const IDCTParams_t p = EngineParams(0);
    t->SetParameters(&p);
    // In sample output a DC of 100 becomes values in the thousands, so a transformed block cannot
    // be mistaken for the untouched input.
    const Block in = Dc(100);
    const Block out = RunInPlace(*t, in, 0);
    // Callers must not rely on flag 0 to skip a block in the plain classes: those transform it all
    // the same.
    const bool sse2 = k == Kind::Opt8 || k == Kind::Opt10;
    if (sse2)
      EXPECT_EQ(out, in) << Name(k);
    else
      EXPECT_NE(out, in) << Name(k);
  }
}

TEST(InverseDCTInterface, CoefficientOrders) {
  for (Kind k : kFull) {
    auto t = Make(k);
    IDCTParams_t p = EngineParams(1);
    Block in{};
    in[1] = 64;
    // Natural order: horizontal frequency 1, the same row everywhere.
    t->SetParameters(&p);
    Block out = RunInPlace(*t, in);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(out[8 * y], 11) << Name(k);
    // Internal order: position 1 holds (u 0, v 4): rows + - - + + - - +,
    // constant along each row.
    p.naturalOrderInput = 0;
    t->SetParameters(&p);
    out = RunInPlace(*t, in);
    // The signs of cos((2y + 1) 4 pi / 16) for y = 0..7. Magnitudes are left open, since the
    // rounding may differ between rows and classes.
    const int sign[8] = {1, -1, -1, 1, 1, -1, -1, 1};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(out[8 * y + x], out[8 * y]) << Name(k);
        EXPECT_GT(sign[y] * out[8 * y + x], 0) << Name(k) << " row " << y;
      }
  }
}

TEST(InverseDCTInterface, FlagPeriodOfSse2Classes) {
  for (Kind k : {Kind::Opt8, Kind::Opt10}) {
    auto t = Make(k);
    IDCTParams_t p = EngineParams(1);
    // The flags repeat with this period, so block b uses flags[b % 3] and an array of three
    // entries serves all nine blocks.
    p.blocksPerMacroblock = 3;
    t->SetParameters(&p);
    GuardedBuffer<i16> buf(64 * 9);
    for (int b = 0; b < 9; ++b)
      for (int i = 0; i < 64; ++i) buf[64 * b + i] = i == 0 ? 800 : 0;
    const u8 flags[3] = {2, 0, 1};
    const IDCTBlockLayout_t lay{0, 0, 0};
    ASSERT_EQ(t->InverseTransform(buf.data(), buf.data(), 9, flags, &lay), 0);
    EXPECT_TRUE(GuardsIntact(buf));
    for (int b = 0; b < 9; ++b) {
      // Flag 0 falls on blocks 1, 4 and 7, which keep their DC of 800 in place; the others hold
      // the residual 800 / 8 = 100.
      const bool skipped = b % 3 == 1;
      EXPECT_EQ(buf[64 * b], skipped ? 800 : 100) << Name(k) << " block " << b;
    }
  }
}

TEST(InverseDCTInterface, InputModeOneAndMismatch) {
  Block in{};
  in[0] = 40;
  in[9] = -12;
  in[20] = 7;
  // 8-bit SSE2: factors of 16 with clampInput 0 reproduce the clamped input.
  {
    COptIDCT_8Bit_FullRes_IEEE t;
    IDCTParams_t p = EngineParams(0);
    t.SetParameters(&p);
    const Block ref = RunInPlace(t, in);
    // With clampInput 0 this class takes its input as 16 times the coefficient, so a level of 40
    // times a factor of 16 is 640 and acts as 40 does in the reference run.
    u16 f16[64];
    for (auto& v : f16) v = 16;
    p.inputMode = 1;
    p.clampInput = 0;
    p.lumaFactors = f16;
    // A null table is accepted as long as no block asks for it; the chroma flag 2 below does, and
    // the call then returns -2.
    p.chromaFactors = nullptr;
    t.SetParameters(&p);
    EXPECT_EQ(RunInPlace(t, in), ref);
    // Missing table for a chroma block: refused, not a crash.
    GuardedBuffer<i16> b(64);
    const u8 chroma[8] = {2};
    const IDCTBlockLayout_t lay{0, 0, 0};
    EXPECT_EQ(t.InverseTransform(b.data(), b.data(), 1, chroma, &lay), -2);
  }
  // 10-bit SSE2 and plain: zig-zag ordered levels times 8 reproduce input mode 0.
  for (Kind k : {Kind::Opt10, Kind::Base10}) {
    auto t = Make(k);
    IDCTParams_t p = EngineParams(1);
    t->SetParameters(&p);
    const Block ref = RunInPlace(*t, in);
    Block zz{};
    // Moves every coefficient to its scan index: the -12 at natural position 9 goes to index 4.
    for (int s = 0; s < 64; ++s) zz[s] = in[ZigZagScan[s]];
    u16 f8[64];
    for (auto& v : f8) v = 8;
    p.inputMode = 1;
    // In input mode 1 these two classes then read the levels in zig-zag order, not in the internal
    // order that the same setting means in input mode 0.
    p.naturalOrderInput = 0;
    p.lumaFactors = f8;
    p.chromaFactors = f8;
    t->SetParameters(&p);
    EXPECT_EQ(RunInPlace(*t, zz), ref) << Name(k);
  }
  // Mismatch control: an even sum toggles the lowest bit of F(7, 7).
  {
    COptIDCT_8Bit_FullRes_IEEE t;
    IDCTParams_t p = EngineParams(0);
    // The block that Dc(8) must turn into: its sum 8 is even, so F(7, 7) goes from 0 to 1. The
    // reference is computed before mismatch control is switched on.
    Block odd = Dc(8);
    odd[63] = 1;
    t.SetParameters(&p);
    const Block ref = RunInPlace(t, odd);
    p.mismatchControl = 1;
    t.SetParameters(&p);
    EXPECT_EQ(RunInPlace(t, Dc(8)), ref);
    EXPECT_EQ(RunInPlace(t, odd), ref);  // odd sum: unchanged
  }
}

// Mismatch control and zig-zag input of the 8-bit SSE2 class on random
// blocks, each against input mode 0 of the block the option describes: F(7, 7)
// with its lowest bit inverted when the sum is even, the natural order from
// the scan. Large coefficients, so that one unit of F(7, 7) moves samples.
TEST(InverseDCTInterface, MismatchAndZigZagOnRandomBlocks) {
  testsupport::Rng rng(71);
  COptIDCT_8Bit_FullRes_IEEE t;
  // Counts the trials in which toggling F(7, 7) changes the output at all. Without enough of them
  // the comparisons would also pass if the option did nothing.
  int toggledOutputs = 0;
  for (u32 residual : {0u, 1u})
    for (int trial = 0; trial < 40; ++trial) {
      Block in{};
      for (auto& c : in) c = static_cast<i16>(rng.Uniform(-300, 300));
      IDCTParams_t p = EngineParams(residual);
      t.SetParameters(&p);
      i32 sum = 0;
      for (i16 c : in) sum += c;
      Block want = in;
      // The exclusive or also works on negative values in two's complement: -3 becomes -4 and -4
      // becomes -3. The parity test holds for negative sums as well, as an odd one leaves -1 and
      // not 0.
      if (sum % 2 == 0) want[63] = static_cast<i16>(want[63] ^ 1);
      // Both references are taken while the two options are off; the runs after them switch on one
      // option at a time.
      const Block plain = RunInPlace(t, in);
      const Block ref = RunInPlace(t, want);
      if (ref != plain) ++toggledOutputs;
      p.mismatchControl = 1;
      t.SetParameters(&p);
      EXPECT_EQ(RunInPlace(t, in), ref) << "residual " << residual << " trial " << trial;
      // Has to be off again, or a block with an even sum would be toggled as well and differ from
      // the plain result.
      p.mismatchControl = 0;
      p.zigZagInput = 1;
      t.SetParameters(&p);
      Block zz{};
      for (int s = 0; s < 64; ++s) zz[s] = in[ZigZagScan[s]];
      EXPECT_EQ(RunInPlace(t, zz), plain) << "residual " << residual << " trial " << trial;
    }
  EXPECT_GT(toggledOutputs, 10) << "the blocks do not show the toggle";
}

// Plane placement: block origins and the Cb/Cr exchange.
TEST(InverseDCTInterface, PlanePlacementOrigins) {
  struct Case {
    Kind kind;
    u8 flags[8];
    // Byte offset of each block's first sample from the start of the planes.
    i64 origin[8];
    i32 destOffset = 0;  // the chroma planes move by half of it
    u32 sideBySide = 0, fieldDCT = 0;
  };
  // With stride 64 and 32 rows, luma takes 4096 bytes and the chroma planes start at 4096 and
  // 6144. A block is 16 bytes wide; eight luma rows of 128 bytes put blocks 2 and 3 at 1024. For
  // chroma flags 2, 3, 2, 3 Opt8 alternates between the planes, while Base8 puts blocks 4 and 5 in
  // the first and 6 and 7 in the second. The 10-bit classes use the planes in the opposite order.
  // A destOffset of 256 moves luma by 256 and chroma by 128.
  const Case cases[] = {
      {Kind::Opt8, {1, 1, 1, 1, 2, 2, 2, 2}, {0, 16, 1024, 1040, 4096, 4608, 6144, 6656}},
      {Kind::Base8, {1, 1, 1, 1, 2, 2, 2, 2}, {0, 16, 1024, 1040, 4096, 4608, 6144, 6656}},
      {Kind::Opt8, {1, 1, 1, 1, 2, 3, 2, 3}, {0, 16, 1024, 1040, 4096, 6144, 4608, 6656}},
      {Kind::Base8, {1, 1, 1, 1, 2, 3, 2, 3}, {0, 16, 1024, 1040, 4096, 4608, 6144, 6656}},
      {Kind::Opt10, {1, 1, 1, 1, 2, 3, 2, 3}, {0, 16, 1024, 1040, 6144, 6656, 4096, 4608}},
      {Kind::Base10, {1, 1, 1, 1, 2, 2, 2, 2}, {0, 16, 1024, 1040, 6144, 6656, 4096, 4608}},
      {Kind::Opt8, {1, 1, 1, 1, 2, 2, 2, 2}, {256, 272, 1280, 1296, 4224, 4736, 6272, 6784}, 256},
      {Kind::Base8, {1, 1, 1, 1, 2, 2, 2, 2}, {256, 272, 1280, 1296, 4224, 4736, 6272, 6784}, 256},
      // The plain classes ignore fieldDCT for side-by-side blocks.
      {Kind::Base8, {1, 1, 1, 1, 2, 2, 2, 2}, {0, 16, 32, 48, 4096, 4112, 6144, 6160}, 0, 1, 1},
      {Kind::Base10, {1, 1, 1, 1, 2, 2, 2, 2}, {0, 16, 32, 48, 6144, 6160, 4096, 4112}, 0, 1, 1},
  };
  for (const auto& c : cases) {
    auto t = Make(c.kind);
    IDCTParams_t p = EngineParams(1);
    p.blockOutputMode = 1;
    p.rowStride = 64;
    p.planeRows = 32;
    t->SetParameters(&p);
    GuardedBuffer<i16> coef(64 * 8);
    coef.Fill(0);
    // Different for every block, so an exchange of two blocks shows, and not zero, so that written
    // samples can be counted.
    for (int b = 0; b < 8; ++b) coef[64 * b] = static_cast<i16>(80 * (b + 1));  // residual 10 (b + 1)
    GuardedBuffer<u8> planes(2 * 64 * 32 + 2 * 2 * 32 * 32);
    planes.Fill(0);
    const IDCTBlockLayout_t lay{c.sideBySide, c.destOffset, c.fieldDCT};
    ASSERT_EQ(t->InverseTransform(coef.data(), planes.data(), 8, c.flags, &lay), 0);
    EXPECT_TRUE(GuardsIntact(planes));
    const bool eightBit = c.kind == Kind::Opt8 || c.kind == Kind::Base8;
    // Every row of every block in place (luma rows 2P bytes apart, chroma
    // rows P), and nothing else written.
    int written = 0;
    // Steps through the planes by 16-bit sample. Eight blocks of 64 samples must leave 512 nonzero
    // ones: overlapping blocks would give fewer, stray writes more.
    for (std::size_t at = 0; at + 1 < planes.size(); at += 2) written += planes[at] != 0 || planes[at + 1] != 0;
    EXPECT_EQ(written, 8 * 64) << Name(c.kind);
    for (int b = 0; b < 8; ++b)
      for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
          i16 v;
          // The planes are a byte buffer, so the sample is copied out instead of being read
          // through a cast pointer.
          std::memcpy(&v, planes.data() + c.origin[b] + r * (b < 4 ? 2 * 64 : 64) + 2 * k, 2);
          // In planes the 8-bit classes store the residual times 4 and the 10-bit classes store it
          // as it is: block 0 has DC 80, residual 10, and reads 40 or 10.
          ASSERT_EQ(v, eightBit ? 40 * (b + 1) : 10 * (b + 1)) << Name(c.kind) << " block " << b << " row " << r;
        }
  }
}

// No geometry or layout makes a full-resolution class write outside the
// planes that rowStride and planeRows describe.
TEST(InverseDCTInterface, PlanePlacementStaysInsideThePlanes) {
  testsupport::Rng rng(17);
  for (Kind k : kFull)
    for (int trial = 0; trial < 300; ++trial) {
      auto t = Make(k);
      IDCTParams_t p = EngineParams(static_cast<u32>(rng.Uniform(0, 1)));
      p.blockOutputMode = 1;
      // The ranges take in zero, negative and odd strides and row counts, as well as planes too
      // small for a single block.
      p.rowStride = static_cast<i32>(rng.Uniform(-8, 48));
      p.planeRows = static_cast<i32>(rng.Uniform(-4, 24));
      t->SetParameters(&p);
      const i64 P = p.rowStride, R = p.planeRows;
      // Luma has 2 P bytes a row and the two chroma planes together 4 (P >> 1), so an odd stride
      // rounds down: P = 47 and R = 10 give 940 + 920 = 1860. A negative total counts as no room;
      // the extra byte below keeps the buffer from being empty.
      const i64 total = std::max<i64>(0, 2 * P * R + 4 * (P >> 1) * R);
      GuardedBuffer<u8> planes(static_cast<std::size_t>(total + 1));
      GuardedBuffer<i16> coef(64 * 8);
      coef.Fill(3);
      const u8 flags[8] = {1, 1, 1, 1, 2, 3, 2, 3};
      // Offsets from -100 to 3000 start before the planes or, for many of the sizes drawn, beyond
      // their end.
      const IDCTBlockLayout_t lay{static_cast<u32>(rng.Bit()), static_cast<i32>(rng.Uniform(-100, 3000)),
                                  static_cast<u32>(rng.Bit())};
      const i32 rc = t->InverseTransform(coef.data(), planes.data(), 8, flags, &lay);
      // Either answer will do, work done or arguments refused; the guards around the planes decide
      // whether the trial passes.
      EXPECT_TRUE(rc == 0 || rc == -2);
      ASSERT_TRUE(GuardsIntact(planes)) << Name(k) << " trial " << trial;
    }
}

}  // namespace
