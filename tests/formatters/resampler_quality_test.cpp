// Quality resampler: the 16-bit kernels of both classes against each other
// and against the worked values, and the whole-region Resample.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "GuardedBuffer.h"
#include "Rng.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/ResamplerQuality.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// Lines of 16-bit samples that end at an inaccessible page.
class PageEndSamples {
 public:
  // The last page of the mapping is made inaccessible and the samples are laid directly against
  // it, so touching the sample after the last one faults and ends the process instead of failing
  // an expectation. With 4096-byte pages, 720 samples take 1440 bytes, so there are two pages and
  // the data starts at offset 2656.
  explicit PageEndSamples(std::size_t count) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = count * sizeof(i16);
    pages_ = (bytes + page - 1) / page + 1;
    page_ = page;
    base_ = static_cast<u8*>(mmap(nullptr, pages_ * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + (pages_ - 1) * page, page, PROT_NONE);
    data_ = reinterpret_cast<i16*>(base_ + (pages_ - 1) * page - bytes);
  }
  ~PageEndSamples() { munmap(base_, pages_ * page_); }
  i16* data() { return data_; }

 private:
  u8* base_;
  i16* data_;
  std::size_t pages_, page_;
};

// ASSERT_EQ leaves this helper, not the calling test, so a refused parameter set is recorded as a
// failure and the caller goes on. Value-initialising p leaves the fields not named here, direction
// among them, at zero.
void Configure(CResampler& r, u32 inputWidth, u32 outputWidth, u32 mode, u32 tenBit = 0) {
  ResampleParams_t p{};
  p.inputWidth = inputWidth;
  p.outputWidth = outputWidth;
  p.mode = mode;
  p.tenBitInput = tenBit;
  p.draftTaps = 4;
  ASSERT_EQ(r.SetParameters(&p), 0);
}

struct Ratio {
  const char* name;
  u32 mode;
  bool widen;
  const ResampleFilterTable* table;
};
// The order matters to EngineLinesIdenticalInBothClasses, which takes entry 0 as the ratio for
// 1440 to 1920.
const Ratio kRatios[] = {
    {"4:3 up", 1, true, &FilterUp4_3},
    {"3:4 down", 3, false, &FilterDown3_4},
    {"3:2 up", 2, true, &FilterUp3_2Luma},
    {"2:3 down", 2, false, &FilterDown2_3Chroma},
};

// The line kernels requantise src in place, so a caller that wants to run the same input twice has
// to pass a fresh copy.
i32 Line(CResampler& r, const Ratio& q, i16* src, i16* dst, u32 component) {
  return q.widen ? r.UpsampleLine16(src, dst, component, q.table, static_cast<i32>(q.mode))
                 : r.DownsampleLine16(src, dst, component, q.table, static_cast<i32>(q.mode));
}

// Runs one line through both classes in guarded buffers sized exactly m;
// compares outputs and the requantised sources.
void CompareClasses(const Ratio& q, u32 component, u32 inputWidth, u32 outputWidth, const std::vector<i16>& in,
                    u32 tenBit, std::vector<i16>* out = nullptr) {
  CBaseQualityPolyLine plain;
  COptQualityPolyLine sse2;
  Configure(plain, inputWidth, outputWidth, q.mode, tenBit);
  Configure(sse2, inputWidth, outputWidth, q.mode, tenBit);
  const std::size_t n = in.size();
  // Component 1 is a full-width line and the others are half as wide, so an output width of 1920
  // gives 1920 or 960 samples.
  const u32 m = component == 1 ? outputWidth : outputWidth / 2;
  GuardedBuffer<i16> srcA(n), srcB(n, 16, 2);  // the SSE2 source deliberately misaligned
  srcA.CopyFrom(in.data());
  srcB.CopyFrom(in.data());
  GuardedBuffer<i16> a(m), b(m, 16, 6);
  // Both outputs start from 30583, which lies outside the 4 to 1016 of a widened line. A sample
  // that both classes left unwritten would compare equal here, and the range check in the engine
  // test is what catches it.
  a.Fill(0x7777);
  b.Fill(0x7777);
  ASSERT_EQ(Line(plain, q, srcA.data(), a.data(), component), 0);
  ASSERT_EQ(Line(sse2, q, srcB.data(), b.data(), component), 0);
  EXPECT_TRUE(GuardsIntact(srcA));
  EXPECT_TRUE(GuardsIntact(srcB));
  EXPECT_TRUE(GuardsIntact(a));
  EXPECT_TRUE(GuardsIntact(b));
  ASSERT_EQ(srcA.ToVector(), srcB.ToVector()) << q.name << " n " << n << ": requantised sources differ";
  const std::vector<i16> va = a.ToVector(), vb = b.ToVector();
  for (std::size_t i = 0; i < m; ++i)
    ASSERT_EQ(va[i], vb[i]) << q.name << " n " << n << " m " << m << " component " << component << " at " << i;
  if (out) *out = va;
}

// Entry 0 holds multiples of 4 from -512 to 508, and NothingReadOrWrittenPastTheLines picks it by
// index. The others go past what the requantiser keeps: the full 16-bit range, a swing from -512
// to 508 on neighbouring samples, and runs of five at 0 and 1023. The generator moves on, so a
// second call gives other random lines.
std::vector<std::vector<i16>> Inputs(std::size_t n, testsupport::Rng& rng) {
  std::vector<std::vector<i16>> v;
  std::vector<i16> engine(n), wide(n), edges(n), steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    engine[i] = static_cast<i16>(4 * rng.Uniform(0, 255) - 512);  // 4s - 512
    wide[i] = static_cast<i16>(rng.Uniform(-32768, 32767));
    edges[i] = (i & 1) ? 508 : -512;
    steps[i] = (i / 5) & 1 ? 1023 : 0;
  }
  v.push_back(engine);
  v.push_back(wide);
  v.push_back(edges);
  v.push_back(steps);
  return v;
}

TEST(QualityResampler, EngineLinesIdenticalInBothClasses) {
  // 1440 -> 1920 luma, 720 -> 960 chroma, nothing written beyond them.
  testsupport::Rng rng(21);
  for (u32 tenBit : {0u, 1u}) {
    for (u32 component : {1u, 2u, 3u}) {
      const std::size_t n = component == 1 ? 1440 : 720;
      for (const auto& in : Inputs(n, rng)) {
        std::vector<i16> out;
        CompareClasses(kRatios[0], component, 1440, 1920, in, tenBit, &out);
        for (i16 s : out) {
          // The requantised source stays within -508 to 508, and the widened output is held at 504
          // before 512 is added, which gives 4 at the bottom and 1016 at the top.
          ASSERT_GE(s, 4);
          ASSERT_LE(s, 1016);
        }
      }
    }
  }
}

TEST(QualityResampler, EveryRatioAndLengthIdenticalInBothClasses) {
  // Including lengths that are no multiple of the step or the vector
  // blocks, and output widths shorter than the ratio gives.
  testsupport::Rng rng(22);
  for (const Ratio& q : kRatios) {
    const u32 P = static_cast<u32>(q.table->phases), S = static_cast<u32>(q.table->step);
    std::vector<u32> widths = {1, 2, 3, 5, 8, 17, 23, 24, 31, 33, 47, 64, 95, 360, 719, 720, 1001, 1440};
    for (u32 n : widths) {
      // The tables give phases outputs for step inputs, and a partial last group is rounded up to
      // a whole one. For 4:3 up, 17 samples make 6 groups and 24 outputs.
      const u32 full = P * ((n + S - 1) / S);
      // Taking 3 off stops the output inside a group, such as 21 of 24. When the full width is 3
      // or less nothing is taken off, so m cannot reach 0 or wrap round, and the same width runs
      // twice.
      for (u32 m : {full, full > 3 ? full - 3 : full}) {
        for (const auto& in : Inputs(n, rng)) CompareClasses(q, 1, n, m, in, 0);
      }
    }
    // The other three ratios at their natural engine-like lengths.
    for (const auto& in : Inputs(720, rng)) CompareClasses(q, 2, 1440, 1440 * P / S, in, 0);
  }
}

TEST(QualityResampler, NothingReadOrWrittenPastTheLines) {
  testsupport::Rng rng(23);
  for (const Ratio& q : kRatios) {
    for (u32 n : {720u, 1440u, 37u}) {
      COptQualityPolyLine sse2;
      CBaseQualityPolyLine plain;
      const u32 P = static_cast<u32>(q.table->phases), S = static_cast<u32>(q.table->step);
      const u32 m = P * ((n + S - 1) / S);
      for (CResampler* r : {static_cast<CResampler*>(&sse2), static_cast<CResampler*>(&plain)}) {
        Configure(*r, n, m, q.mode);
        PageEndSamples src(n), dst(m);
        const std::vector<i16> in = Inputs(n, rng)[0];
        std::memcpy(src.data(), in.data(), n * sizeof(i16));
        EXPECT_EQ(Line(*r, q, src.data(), dst.data(), 1), 0) << q.name;
      }
    }
  }
}

TEST(QualityResampler, ConstantLinesStayConstant) {
  // Scaled by 4 these are -508 to 504, values that pass in both directions without being limited.
  // 508 is left to the second loop.
  for (i32 qv : {-127, -1, 0, 1, 64, 126}) {
    for (const Ratio& q : kRatios) {
      const u32 P = static_cast<u32>(q.table->phases), S = static_cast<u32>(q.table->step);
      std::vector<i16> out;
      CompareClasses(q, 1, 1440, 1440 * P / S, std::vector<i16>(1440, static_cast<i16>(4 * qv)), 0, &out);
      // Equal samples come through the filters unchanged, and a widened line also moves to the
      // unsigned range: -508 becomes 4 and 504 becomes 1016. A narrowed line stays signed.
      EXPECT_EQ(out, std::vector<i16>(out.size(), static_cast<i16>(4 * qv + (q.widen ? 512 : 0)))) << q.name;
    }
  }
  // At the top a widened line stops at 1016 and a narrowed 508 becomes 507.
  for (const Ratio& q : kRatios) {
    const u32 P = static_cast<u32>(q.table->phases), S = static_cast<u32>(q.table->step);
    std::vector<i16> out;
    CompareClasses(q, 1, 720, 720 * P / S, std::vector<i16>(720, 508), 0, &out);
    EXPECT_EQ(out, std::vector<i16>(out.size(), static_cast<i16>(q.widen ? 1016 : 507))) << q.name;
  }
}

TEST(QualityResampler, RequantisationOfTheSourceLine) {
  struct Case {
    i16 in, out;
    u32 tenBit;
  };
  // Values go to the nearest multiple of 4, with halves away from zero, so 6 gives 8 and -6 gives
  // -8, and are then held within -508 to 508. With tenBit 1, widening first subtracts 512: 1023
  // becomes 511, rounds to 512 and ends at 508.
  const Case cases[] = {{-6, -8, 0}, {-2, -4, 0},   {-1, 0, 0},      {1, 0, 0},    {2, 4, 0},
                        {6, 8, 0},   {600, 508, 0}, {-600, -508, 0}, {0, -508, 1}, {1023, 508, 1}};
  std::vector<i16> line(24);
  for (std::size_t i = 0; i < 24; ++i) line[i] = cases[i % 10].in;
  for (u32 tenBit : {0u, 1u}) {
    CBaseQualityPolyLine plain;
    COptQualityPolyLine sse2;
    for (CResampler* r : {static_cast<CResampler*>(&plain), static_cast<CResampler*>(&sse2)}) {
      Configure(*r, 24, 32, 1, tenBit);
      std::vector<i16> src = line, dst(32);
      r->UpsampleLine16(src.data(), dst.data(), 1, &FilterUp4_3, 1);
      for (std::size_t i = 0; i < 24; ++i) {
        if (cases[i % 10].tenBit != tenBit) continue;
        EXPECT_EQ(src[i], cases[i % 10].out) << "input " << cases[i % 10].in << " tenBit " << tenBit;
      }
      // Narrowing never subtracts 512.
      src = line;
      std::vector<i16> down(18);
      Configure(*r, 24, 18, 1, 1);
      r->DownsampleLine16(src.data(), down.data(), 1, &FilterDown3_4, 1);
      // Index 6 holds 600. Without the subtraction it is limited to 508; with it the result would
      // be 88, so this sample tells the two apart although tenBit is set. The -600 at index 7 ends
      // at -508 either way.
      EXPECT_EQ(src[6], 508);
      EXPECT_EQ(src[7], -508);
    }
  }
}

TEST(QualityResampler, PhaseZeroCopiesTheInputSample) {
  // Output 4g is min(requantised input 3g, 504) + 512.
  testsupport::Rng rng(24);
  std::vector<i16> in(1440);
  for (auto& v : in) v = static_cast<i16>(rng.Uniform(-600, 600));
  for (bool vector : {false, true}) {
    CBaseQualityPolyLine plain;
    COptQualityPolyLine sse2;
    CResampler& r = vector ? static_cast<CResampler&>(sse2) : plain;
    Configure(r, 1440, 1920, 1);
    std::vector<i16> src = in, dst(1920);
    r.UpsampleLine16(src.data(), dst.data(), 1, &FilterUp4_3, 1);
    // src is read after the call, when it already holds the requantised line. An input of 7 became
    // 8 and gives 520, while 600 became 508, is held at 504 and gives 1016.
    for (std::size_t g = 0; g < 480; ++g) ASSERT_EQ(dst[4 * g], std::min<i32>(src[3 * g], 504) + 512) << g;
  }
}

TEST(QualityResampler, VectorClassIgnoresOtherModes) {
  COptQualityPolyLine r;
  // The object is set up for mode 1, yet the mode argument of the call decides. With these other
  // modes the calls return 0 and leave both buffers alone; a source of 1001 would have become 508
  // had it been requantised.
  Configure(r, 48, 64, 1);
  for (i32 mode : {0, 4, 9}) {
    std::vector<i16> src(48, 1001), dst(64, 77);
    EXPECT_EQ(r.UpsampleLine16(src.data(), dst.data(), 1, &FilterUp4_3, mode), 0);
    EXPECT_EQ(r.DownsampleLine16(src.data(), dst.data(), 1, &FilterDown3_4, mode), 0);
    EXPECT_EQ(src, std::vector<i16>(48, 1001));
    EXPECT_EQ(dst, std::vector<i16>(64, 77));
  }
}

TEST(QualityResampler, PlainClassWithTheFourToOneTables) {
  // FilterDown1_4 narrows 4:1; FilterUp4_1 reaches beyond the extended
  // line, which now repeats its last sample instead of reading past it.
  CBaseQualityPolyLine r;
  Configure(r, 64, 16, 4);
  std::vector<i16> src(64, 40), dst(16, 0);
  EXPECT_EQ(r.DownsampleLine16(src.data(), dst.data(), 1, &FilterDown1_4, 4), 0);
  EXPECT_EQ(dst, std::vector<i16>(16, 40));
  Configure(r, 16, 64, 4);
  std::vector<i16> s2(16, 40), d2(64, 0);
  EXPECT_EQ(r.UpsampleLine16(s2.data(), d2.data(), 1, &FilterUp4_1, 4), 0);
  for (i16 v : d2) {
    EXPECT_GE(v, 4);
    EXPECT_LE(v, 1016);
  }
  // A missing table is refused.
  EXPECT_EQ(r.UpsampleLine16(s2.data(), d2.data(), 1, nullptr, 1), 1);
}

// Records the lines and row addresses Resample hands to the formatter.
class RowRecorder : public CDCTOutputFormatter {
 public:
  // lumaSamples must not exceed the length of the lines Resample passes, because that many samples
  // are read from y and half as many from cb and cr.
  explicit RowRecorder(std::size_t lumaSamples) : n_(lumaSamples) {}
  i32 FormatPlanarLines(const u8* y, const u8* cb, const u8* cr, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override {
    Call c;
    const i16* ys = reinterpret_cast<const i16*>(y);
    const i16* cbs = reinterpret_cast<const i16*>(cb);
    const i16* crs = reinterpret_cast<const i16*>(cr);
    c.y.assign(ys, ys + n_);
    c.cb.assign(cbs, cbs + n_ / 2);
    c.cr.assign(crs, crs + n_ / 2);
    c.dest = dest;
    c.firstLine = firstLine;
    c.lineCount = lineCount;
    c.twoBitRow = rowInfo ? rowInfo->twoBitRow : nullptr;
    c.sampleRow = rowInfo ? rowInfo->sampleRow : nullptr;
    calls.push_back(c);
    return 0;
  }
  struct Call {
    std::vector<i16> y, cb, cr;
    u8 *dest, *twoBitRow, *sampleRow;
    u32 firstLine, lineCount;
  };
  std::vector<Call> calls;

 private:
  std::size_t n_;
};

// Direction 1 widens into a formatter and direction 0 narrows into planes. With this field order
// and separate fields, even source lines go to the field that starts half way down the raster.
ResampleParams_t RegionParams(u32 W, u32 H, u32 V, u8 direction) {
  ResampleParams_t p{};
  p.direction = direction;
  p.inputWidth = W;
  p.height = H;
  p.outputWidth = V;
  p.mode = 1;
  p.componentType = 1;
  p.colorSpace = 4;
  p.separateFields = 1;
  p.bufferFieldOrder = 8;
  return p;
}

std::vector<i16> Planes(u32 W, u32 H, testsupport::Rng& rng) {
  // The planes follow one another: W * H luma samples, then Cb and Cr with W / 2 * H each, which
  // adds up to twice W * H.
  std::vector<i16> v(W * H * 2);
  for (auto& s : v) s = static_cast<i16>(4 * rng.Uniform(0, 255) - 512);
  return v;
}

TEST(QualityResampler, ResampleWidensLinesAndAlternatesFields) {
  testsupport::Rng rng(25);
  const u32 W = 720, H = 6, V = 960;
  const std::vector<i16> planes = Planes(W, H, rng);
  // The recorder stores addresses and writes nothing through them, so 16 bytes are enough to give
  // the rows a base.
  std::vector<u8> raster(16);
  u8* base = raster.data();
  const i64 R = V * 2;        // 8-bit Y'CbCr, 2 bytes per pixel
  const i64 F = (H * R) / 2;  // field offset
  std::vector<std::vector<RowRecorder::Call>> results;
  for (bool vector : {false, true}) {
    CBaseQualityPolyLine plain;
    COptQualityPolyLine sse2;
    CResampler& r = vector ? static_cast<CResampler&>(sse2) : plain;
    const ResampleParams_t p = RegionParams(W, H, V, 1);
    ASSERT_EQ(r.SetParameters(&p), 0);
    std::vector<i16> src = planes;
    RowRecorder f(V);
    ResampleRegion region{0, static_cast<i32>(H), nullptr, base};
    ASSERT_EQ(r.Resample(reinterpret_cast<const u8*>(src.data()), nullptr, &f, &region), 0);
    ASSERT_EQ(f.calls.size(), H);
    // Line 0 to field 1, line 1 to field 0, line 2 to field 1 one row down.
    EXPECT_EQ(f.calls[0].dest, base + F);
    EXPECT_EQ(f.calls[1].dest, base);
    EXPECT_EQ(f.calls[2].dest, base + R + F);
    EXPECT_EQ(f.calls[3].dest, base + R);
    for (const auto& c : f.calls) {
      EXPECT_EQ(c.firstLine, 0u);
      EXPECT_EQ(c.lineCount, 1u);
    }
    // Lines as UpsampleLine16 gives them.
    CBaseQualityPolyLine ref;
    ref.SetParameters(&p);
    std::vector<i16> line(planes.begin() + W * 2, planes.begin() + W * 3), want(V);
    ref.UpsampleLine16(line.data(), want.data(), 1, &FilterUp4_3, 1);
    EXPECT_EQ(f.calls[2].y, want);
    // The Cr plane starts after W * H luma and (W / 2) * H Cb samples, and its row 2 is 720
    // further on: 4320 + 2160 + 720 = 7200.
    std::vector<i16> cr(planes.begin() + W * H + (W / 2) * H + (W / 2) * 2,
                        planes.begin() + W * H + (W / 2) * H + (W / 2) * 3),
        wantCr(V / 2);
    ref.UpsampleLine16(cr.data(), wantCr.data(), 2, &FilterUp4_3, 1);
    EXPECT_EQ(f.calls[2].cr, wantCr);
    results.push_back(f.calls);
  }
  for (std::size_t l = 0; l < H; ++l) {
    EXPECT_EQ(results[0][l].y, results[1][l].y);
    EXPECT_EQ(results[0][l].cb, results[1][l].cb);
    EXPECT_EQ(results[0][l].cr, results[1][l].cr);
  }
}

TEST(QualityResampler, ResampleNarrowsIntoPlanes) {
  testsupport::Rng rng(26);
  const u32 W = 1440, H = 2, V = 1080;
  const std::vector<i16> planes = Planes(W, H, rng);
  std::vector<std::vector<i16>> outs;
  for (bool vector : {false, true}) {
    CBaseQualityPolyLine plain;
    COptQualityPolyLine sse2;
    CResampler& r = vector ? static_cast<CResampler&>(sse2) : plain;
    const ResampleParams_t p = RegionParams(W, H, V, 0);
    r.SetParameters(&p);
    std::vector<i16> src = planes;
    GuardedBuffer<i16> out(V * H * 2);
    // 0x5555 is 21845, far above 507, so a sample left unwritten fails the range check below.
    out.Fill(0x5555);
    ResampleRegion region{0, static_cast<i32>(H), nullptr, nullptr};
    ASSERT_EQ(r.Resample(reinterpret_cast<const u8*>(src.data()), reinterpret_cast<u8*>(out.data()), nullptr, &region),
              0);
    EXPECT_TRUE(GuardsIntact(out));
    outs.push_back(out.ToVector());
    for (i16 s : outs.back()) {
      ASSERT_GE(s, -508);
      ASSERT_LE(s, 507);
    }
  }
  EXPECT_EQ(outs[0], outs[1]);
}

TEST(QualityResampler, ResampleRefusals) {
  std::vector<i16> src(720 * 2 * 2);
  const u8* s = reinterpret_cast<const u8*>(src.data());
  RowRecorder f(960);
  ResampleRegion region{0, 2, nullptr, nullptr};
  CBaseQualityPolyLine plain;
  COptQualityPolyLine sse2;
  for (CResampler* r : {static_cast<CResampler*>(&plain), static_cast<CResampler*>(&sse2)}) {
    EXPECT_EQ(r->Resample(s, nullptr, &f, nullptr), 1);
    // No parameters are set yet, which gives 3. The null region before it is refused with 1 even
    // in this state, so that argument is tested first.
    EXPECT_EQ(r->Resample(s, nullptr, &f, &region), 3);
    ResampleParams_t p = RegionParams(720, 2, 960, 1);
    r->SetParameters(&p);
    EXPECT_EQ(r->Resample(nullptr, nullptr, &f, &region), 1);
    EXPECT_EQ(r->Resample(s, nullptr, nullptr, &region), 1);
    ResampleRegion outside{1, 2, nullptr, nullptr};
    EXPECT_EQ(r->Resample(s, nullptr, &f, &outside), 1);
    // An output line longer than the widened-line buffer holds.
    p.outputWidth = 2000;
    r->SetParameters(&p);
    EXPECT_EQ(r->Resample(s, nullptr, &f, &region), 3);
    // Mode 4: the plain class applies its tables, the SSE2 class has none.
    p = RegionParams(96, 2, 384, 1);
    p.mode = 4;
    r->SetParameters(&p);
    // This case needs its own recorder because f would read 960 samples from a line of 384.
    RowRecorder four(384);
    EXPECT_EQ(r->Resample(s, nullptr, &four, &region), r == &sse2 ? 3 : 0);
    EXPECT_EQ(four.calls.size(), r == &sse2 ? 0u : 2u);
    // Narrowing with nowhere to write.
    p = RegionParams(720, 2, 540, 0);
    r->SetParameters(&p);
    EXPECT_EQ(r->Resample(s, nullptr, nullptr, &region), 1);
  }
  // f was passed to refused calls only, so it must not have seen a single line, not even from the
  // call with 2000 output samples.
  EXPECT_TRUE(f.calls.empty());
}

}  // namespace
