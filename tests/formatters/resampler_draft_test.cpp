// Draft resampler: the FilterLine protocol, the fixed 2:3 kernel in both
// classes, and the whole-region Resample.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "GuardedBuffer.h"
#include "Rng.h"
#include "formatters/core/DCTOutputFormatter.h"
#include "formatters/core/ResamplerDraft.h"

namespace {

using testsupport::GuardedBuffer;
using testsupport::GuardsIntact;

// A line whose last byte is the last readable byte before an inaccessible
// page: a kernel that reads past the line faults.
class PageEndLine {
 public:
  // Rounds the length up to whole pages and adds one for the barrier, then places the data against
  // it. With 4096-byte pages, 1440 bytes need 1 + 1 pages and start at offset 2656; a 1439-byte
  // row starts at 2657, so a kernel must also cope with an unaligned source.
  explicit PageEndLine(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (bytes + page - 1) / page + 1;
    base_ = static_cast<u8*>(mmap(nullptr, pages_ * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Only the last page loses its access rights, so reading data()[bytes] faults at once instead
    // of returning a stray value.
    mprotect(base_ + (pages_ - 1) * page, page, PROT_NONE);
    data_ = base_ + (pages_ - 1) * page - bytes;
    page_ = page;
  }
  ~PageEndLine() { munmap(base_, pages_ * page_); }
  u8* data() { return data_; }

 private:
  u8* base_;
  u8* data_;
  std::size_t pages_, page_;
};

// The rows of the 2:3 kernel in FilterLine layout.
const i16 kRows23[8] = {51, 1499, 498, 0, 498, 1499, 51, 0};

// Formula of the fixed kernel, written out for the worked checks.
std::vector<u8> Kernel23(const std::vector<u8>& x) {
  // Every three inputs give two outputs. Only the second output of the last group reaches past the
  // line: for 1440 samples, group 479 asks for index 1440 and gets sample 1439 again. The weights
  // 498, 1499 and 51 add up to 2048, so the shift by 11 keeps a constant line unchanged.
  const std::size_t n = x.size();
  auto at = [&](std::size_t i) { return static_cast<i32>(x[i < n ? i : n - 1]); };
  auto clamp = [](i32 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); };
  std::vector<u8> out(n / 3 * 2);
  for (std::size_t g = 0; g < n / 3; ++g) {
    out[2 * g] = clamp((498 * at(3 * g) + 1499 * at(3 * g + 1) + 51 * at(3 * g + 2) + 1024) >> 11);
    out[2 * g + 1] = clamp((51 * at(3 * g + 1) + 1499 * at(3 * g + 2) + 498 * at(3 * g + 3) + 1024) >> 11);
  }
  return out;
}

// Drives FilterLine over one line as a caller does; returns the outputs.
std::vector<u8> FilterLineProtocol(CBaseDraftPolyLine& r, const std::vector<u8>& x, i32 phases, i32 step,
                                   const i16* rows, std::size_t room = 4096) {
  // The delay line starts full of the first sample, which repeats the left edge for taps that
  // reach before the line. Its length must match draftTaps, because FilterLine takes the tap count
  // from the object and not from an argument.
  std::vector<i16> delay(r.draftTaps, x[0]);
  // The accumulator starts one and a half phase counts high, for example 3 for two phases; this
  // start belongs to the warm-up, whose first output is suppressed.
  i32 acc = phases + phases / 2, remaining = static_cast<i32>(x.size());
  u32 produced = 0;
  std::vector<u8> out(room, 0xEE);
  const u8* s = x.data();
  u8* d = out.data();
  // The loop goes on past the last sample so that the centre taps can reach it: remaining must
  // fall to 1 - taps / 2, which is -1 for 4 taps and -3 for 8.
  while (remaining + r.draftTaps / 2 - 1 > 0) {
    EXPECT_EQ(r.FilterLine(delay.data(), phases, step, &acc, &remaining, static_cast<i32>(x.size()), &s, &d, 1, rows,
                           2048, &produced),
              0);
  }
  out.resize(produced);
  // The output pointer and the counter are advanced separately by FilterLine and must agree.
  EXPECT_EQ(d - (out.data()), static_cast<std::ptrdiff_t>(produced));
  return out;
}

// Phases, step, rows and gain are passed to FilterLine on each call, so the tap count is the only
// setup it needs here. The zeroed descriptor overwrites the object's other fields as well.
void SetTaps(CResampler& r, u16 taps) {
  ResampleParams_t p{};
  p.draftTaps = taps;
  r.SetParameters(&p);  // mode 0: 3, fields taken over
}

// Flat lines check the level, the alternating line the steepest changes, and the ramp wraps at 256
// (sample 36 is 252, sample 37 is 3), giving regular edges. The random lines come from the
// caller's generator, so successive calls get different ones.
std::vector<std::vector<u8>> TestLines(std::size_t n, testsupport::Rng& rng) {
  std::vector<std::vector<u8>> lines;
  for (u8 v : {0, 1, 128, 254, 255}) lines.emplace_back(n, v);
  std::vector<u8> alt(n), ramp(n);
  for (std::size_t i = 0; i < n; ++i) {
    alt[i] = (i & 1) ? 255 : 0;
    ramp[i] = static_cast<u8>(i * 7);
  }
  lines.push_back(alt);
  lines.push_back(ramp);
  for (int k = 0; k < 8; ++k) lines.push_back(rng.Bytes(n));
  return lines;
}

// Both classes are compared with the formula and not just with each other, so an error they share
// is found too. Component 1 reads 1440 adjacent samples, components 2 and 3 read 720 samples two
// bytes apart.
TEST(DraftResampler, Line1440PlainEqualsSSE2AndFormula) {
  testsupport::Rng rng(11);
  CBaseDraftPolyLine plain;
  COptiDraftPolyLine sse2;
  for (u32 component : {1u, 2u, 3u}) {
    const std::size_t n = component == 1 ? 1440 : 720;
    for (const auto& x : TestLines(n, rng)) {
      // Chroma samples are the even bytes of the row the kernel is given.
      std::vector<u8> row(component == 1 ? x : std::vector<u8>(2 * n - 1));
      // Random odd bytes make a kernel that mixes in the other chroma component give a wrong
      // result. The row has 1439 bytes, ending on its last sample, so loading the unused byte
      // after it faults.
      if (component != 1)
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = (i & 1) ? static_cast<u8>(rng.Next()) : x[i / 2];
      PageEndLine src(row.size());
      std::memcpy(src.data(), row.data(), row.size());
      GuardedBuffer<u8> a(n / 3 * 2), b(n / 3 * 2);
      // Different fills, so an output byte that was never written shows up as 0x11 or 0x22 in the
      // comparison with the formula.
      a.FillBytes(0x11);
      b.FillBytes(0x22);
      EXPECT_EQ(plain.ResampleLine1440(src.data(), a.data(), component, 0, 0), 0);
      EXPECT_EQ(sse2.ResampleLine1440(src.data(), b.data(), component, 0, 0), 0);
      EXPECT_TRUE(GuardsIntact(a));
      EXPECT_TRUE(GuardsIntact(b));
      const std::vector<u8> want = Kernel23(x);
      ASSERT_EQ(a.ToVector(), want) << "plain, component " << component;
      ASSERT_EQ(b.ToVector(), want) << "sse2, component " << component;
    }
  }
}

TEST(DraftResampler, Line1440ConstantAndChromaComponents) {
  COptiDraftPolyLine r;
  CBaseDraftPolyLine p;
  for (u8 v : {0, 17, 255}) {
    std::vector<u8> luma(1440, v);
    std::vector<u8> out(960, 0x5A);
    r.ResampleLine1440(luma.data(), out.data(), 1, 0, 0);
    EXPECT_EQ(out, std::vector<u8>(960, v));
    // Interleaved row: Cb = v, Cr = 255 - v; components 2 and 3 read alike.
    std::vector<u8> row(1440);
    for (int i = 0; i < 1440; ++i) row[i] = (i & 1) ? static_cast<u8>(255 - v) : v;
    for (CResampler* k : {static_cast<CResampler*>(&r), static_cast<CResampler*>(&p)}) {
      std::vector<u8> cb2(480), cb3(480), cr(480);
      k->ResampleLine1440(row.data(), cb2.data(), 2, 0, 0);
      k->ResampleLine1440(row.data(), cb3.data(), 3, 0, 0);
      // The start address selects the chroma component, not the component number: one byte on, the
      // same stride of two reads the Cr samples, the last at byte 1439 of the row.
      k->ResampleLine1440(row.data() + 1, cr.data(), 2, 0, 0);
      EXPECT_EQ(cb2, std::vector<u8>(480, v));
      EXPECT_EQ(cb3, cb2);
      EXPECT_EQ(cr, std::vector<u8>(480, static_cast<u8>(255 - v)));
    }
  }
  std::vector<u8> out(960);
  EXPECT_EQ(r.ResampleLine1440(nullptr, out.data(), 1, 0, 0), 1);
  EXPECT_EQ(p.ResampleLine1440(out.data(), nullptr, 1, 0, 0), 1);
}

// Ties the general filter to the fixed kernel: with two phases, step 3 and the kernel's rows,
// FilterLine must give the same bytes as ResampleLine1440.
TEST(DraftResampler, FilterLineWithTheFixedRowsEqualsLine1440) {
  // Independent of the object's draftTaps, which this call sets to 4.
  testsupport::Rng rng(12);
  CBaseDraftPolyLine r;
  SetTaps(r, 4);
  COptiDraftPolyLine k;
  for (std::size_t n : {1440u, 720u}) {
    for (const auto& x : TestLines(n, rng)) {
      const std::vector<u8> viaFilter = FilterLineProtocol(r, x, 2, 3, kRows23);
      std::vector<u8> row(n == 1440 ? x : std::vector<u8>(2 * n));
      // The kernel expects chroma two bytes apart while FilterLine gets the packed samples, so
      // only the kernel's row is spread out; its odd bytes stay 0.
      if (n == 720)
        for (std::size_t i = 0; i < n; ++i) row[2 * i] = x[i];
      std::vector<u8> viaKernel(n / 3 * 2);
      k.ResampleLine1440(row.data(), viaKernel.data(), n == 1440 ? 1 : 3, 0, 0);
      ASSERT_EQ(viaFilter.size(), n / 3 * 2);
      ASSERT_EQ(viaFilter, viaKernel) << n;
    }
  }
}

// A line yields n * phases / step outputs, for example 720 * 4 / 3 = 960 and 640 * 3 / 2 = 960.
// Neither the suppressed warm-up output nor the samples repeated past the end may change that
// count.
TEST(DraftResampler, ProtocolOutputCounts) {
  struct Case {
    i32 phases, step;
    const i16* rows;
    std::size_t n, out;
  };
  const Case cases[] = {{4, 3, DraftRows4, 720, 960}, {3, 2, DraftRows3, 640, 960}, {4, 3, DraftRows4, 360, 480}};
  testsupport::Rng rng(13);
  CBaseDraftPolyLine r;
  SetTaps(r, 8);
  for (const Case& c : cases) EXPECT_EQ(FilterLineProtocol(r, rng.Bytes(c.n), c.phases, c.step, c.rows).size(), c.out);
}

TEST(DraftResampler, FilterLineWarmUpClampAndLastSample) {
  CBaseDraftPolyLine r;
  SetTaps(r, 4);
  const u8 line[4] = {10, 20, 30, 40};
  i16 delay[4] = {10, 10, 10, 10};
  i32 acc = 3, remaining = 4;
  u32 produced = 0;
  const u8* s = line;
  u8 out[8] = {};
  u8* d = out;
  // First call: one sample shifted in, its output suppressed.
  r.FilterLine(delay, 2, 3, &acc, &remaining, 4, &s, &d, 1, kRows23, 2048, &produced);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(d, out);
  r.FilterLine(delay, 2, 3, &acc, &remaining, 4, &s, &d, 1, kRows23, 2048, &produced);
  EXPECT_EQ(produced, 1u);
  // The newest sample is in delay[0] and meets the first coefficient, so 30 is weighted with 51
  // and the oldest, 10, with 498. The sum with rounding is 37514, which gives 18.
  EXPECT_EQ(out[0], (498 * 10 + 1499 * 20 + 51 * 30 + 1024) >> 11);
  // Past the end the last sample enters again and the source stays on it.
  while (remaining > -3) r.FilterLine(delay, 2, 3, &acc, &remaining, 4, &s, &d, 1, kRows23, 2048, &produced);
  EXPECT_EQ(s, line + 3);
  EXPECT_EQ(delay[0], 40);
  EXPECT_EQ(delay[1], 40);

  // Sums below 0 give 0, above 255 * 2048 give 255.
  const i16 negative[8] = {-2048, 0, 0, 0, -2048, 0, 0, 0};
  // Both rows of each table are alike, so the result does not depend on the phase. With 200 in the
  // delay line the sums are -409600 and 819200, outside the range 0 to 522240 that fits a byte
  // after division by 2048.
  const i16 large[8] = {4096, 0, 0, 0, 4096, 0, 0, 0};
  for (const i16* rows : {negative, large}) {
    i16 dl[4] = {200, 200, 200, 200};
    // Starting at 0 lets the output come before a new sample is shifted in. Had the 10 from the
    // line entered first, the large row would give only 20 and not reach the upper clamp.
    i32 a = 0, rem = 4;
    u32 n = 0;
    const u8* src = line;
    u8 o[4] = {77, 77, 77, 77};
    u8* dp = o;
    r.FilterLine(dl, 2, 3, &a, &rem, 6, &src, &dp, 1, rows, 2048, &n);  // count 6: warm-up over
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(o[0], rows == negative ? 0 : 255);
  }
}

// A refusal returns 1 and leaves the accumulator, the remaining count and both pointers as they
// were. A caller looping on remaining must therefore check the result, or it would never finish.
TEST(DraftResampler, FilterLineRefusesArgumentsItCannotWorkWith) {
  CBaseDraftPolyLine r;
  SetTaps(r, 4);
  const u8 line[4] = {1, 2, 3, 4};
  struct Case {
    i32 phases, step, gain;
  };
  for (const Case& c : {Case{2, 3, 0}, Case{0, 3, 2048}, Case{2, 0, 2048}, Case{-1, 3, 2048}}) {
    i16 delay[4] = {1, 1, 1, 1};
    i32 acc = 3, remaining = 4;
    u32 produced = 0;
    const u8* s = line;
    u8 out[4] = {};
    u8* d = out;
    EXPECT_EQ(r.FilterLine(delay, c.phases, c.step, &acc, &remaining, 4, &s, &d, 1, kRows23, c.gain, &produced), 1);
    EXPECT_EQ(acc, 3);
    EXPECT_EQ(remaining, 4);
    EXPECT_EQ(s, line);
    EXPECT_EQ(d, out);
  }
}

// Records what Resample hands to the formatter.
class CapturingFormatter : public CDCTOutputFormatter {
 public:
  // FormatPlanarLines is given no sample counts, so the number of bytes to copy from each plane is
  // fixed here. A test may ask for more than the resampler writes in order to see the bytes behind
  // the output.
  CapturingFormatter(std::size_t lumaBytes, std::size_t chromaBytes) : luma_(lumaBytes), chroma_(chromaBytes) {}
  i32 FormatPlanarLines(const u8* y, const u8* cb, const u8* cr, u8* dest, u32 firstLine, u32 lineCount,
                        FormatterRowInfo_t* rowInfo) override {
    Call c;
    // The samples are copied because the resampler passes its own line buffers, which the next
    // line overwrites. dest is only recorded and not written, so tests may pass null.
    c.y.assign(y, y + luma_);
    c.cb.assign(cb, cb + chroma_);
    c.cr.assign(cr, cr + chroma_);
    c.dest = dest;
    c.firstLine = firstLine;
    c.lineCount = lineCount;
    c.rowInfo = rowInfo;
    calls.push_back(c);
    return 0;
  }
  struct Call {
    std::vector<u8> y, cb, cr;
    u8* dest;
    u32 firstLine, lineCount;
    FormatterRowInfo_t* rowInfo;
  };
  std::vector<Call> calls;

 private:
  std::size_t luma_, chroma_;
};

// Eight taps match the row length of the draft tables, and mode 2 runs 3:2 where the others run
// 4:3. outputWidth is always 4/3 of the input: for mode 2 at 640 it is 853 although 960 samples
// come out, and the tests use it only for the distance between destination lines.
ResampleParams_t DraftParams(u32 mode, u32 factor, u32 width, u32 height) {
  ResampleParams_t p{};
  p.mode = mode;
  p.factor = factor;
  p.inputWidth = width;
  p.height = height;
  p.outputWidth = width * 4 / 3;
  p.draftPhases = (mode == 2) ? 3 : 4;
  p.draftStep = (mode == 2) ? 2 : 3;
  p.draftGain = 2048;
  p.draftTaps = 8;
  p.componentType = 1;
  p.colorSpace = 4;
  return p;
}

TEST(DraftResampler, ResamplePlainEqualsSSE2) {
  struct Case {
    u32 mode, factor, width;
    std::size_t lumaOut;
  };
  const Case cases[] = {{1, 2, 720, 960}, {3, 2, 720, 960}, {2, 2, 640, 960}, {1, 4, 360, 480}, {2, 4, 320, 480}};
  testsupport::Rng rng(14);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " factor " << c.factor);
    const u32 H = 4;
    // Two bytes per pixel: a full-width luma plane, then Cb and Cr planes of half width and full
    // height.
    std::vector<u8> src = rng.Bytes(c.width * H * 2);
    for (u32 i = 0; i < c.width; ++i) src[c.width + i] = 200;  // a constant line
    const ResampleParams_t p = DraftParams(c.mode, c.factor, c.width, H);
    CBaseDraftPolyLine plain;
    COptiDraftPolyLine sse2;
    ASSERT_EQ(plain.SetParameters(&p), 0);
    ASSERT_EQ(sse2.SetParameters(&p), 0);
    CapturingFormatter fa(c.lumaOut, c.lumaOut / 2), fb(c.lumaOut, c.lumaOut / 2);
    std::vector<u8> raster(16);
    ResampleRegion region{0, static_cast<i32>(H), nullptr, raster.data()};
    EXPECT_EQ(plain.Resample(src.data(), nullptr, &fa, &region), 0);
    EXPECT_EQ(sse2.Resample(src.data(), nullptr, &fb, &region), 0);
    ASSERT_EQ(fa.calls.size(), H);
    ASSERT_EQ(fb.calls.size(), H);
    for (u32 l = 0; l < H; ++l) {
      EXPECT_EQ(fa.calls[l].y, fb.calls[l].y) << "luma line " << l;
      EXPECT_EQ(fa.calls[l].cb, fb.calls[l].cb) << "Cb line " << l;
      EXPECT_EQ(fa.calls[l].cr, fb.calls[l].cr) << "Cr line " << l;
      EXPECT_EQ(fb.calls[l].firstLine, l);
      EXPECT_EQ(fb.calls[l].lineCount, 1u);
      EXPECT_EQ(fb.calls[l].rowInfo, nullptr);
      // rowBytes 0: outputWidth * 2 per line.
      EXPECT_EQ(fb.calls[l].dest, raster.data() + l * p.outputWidth * 2);
    }
    // The constant line must come out unchanged although some draft rows sum to 2047 or 2049:
    // (2049 * 200 + 1024) >> 11 is still 200.
    EXPECT_EQ(fb.calls[1].y, std::vector<u8>(c.lumaOut, 200));
    EXPECT_EQ(sse2.destination, raster.data());
  }
}

// Result 1 stands for unusable arguments, 3 for a setup that cannot be run, and an empty region
// succeeds without work. None of these cases may reach the formatter, so the call list is checked
// at the end of each group.
TEST(DraftResampler, ResampleRefusals) {
  CBaseDraftPolyLine plain;
  COptiDraftPolyLine sse2;
  std::vector<u8> src(720 * 4 * 2, 9);
  CapturingFormatter f(960, 480);
  ResampleRegion region{0, 4, nullptr, nullptr};
  for (CResampler* r : {static_cast<CResampler*>(&plain), static_cast<CResampler*>(&sse2)}) {
    // The null region is noticed before the missing configuration, hence 1 here and 3 on the next
    // call.
    EXPECT_EQ(r->Resample(src.data(), nullptr, &f, nullptr), 1);  // before configuration too
    EXPECT_EQ(r->Resample(src.data(), nullptr, &f, &region), 3);
    const ResampleParams_t p = DraftParams(1, 2, 720, 4);
    r->SetParameters(&p);
    EXPECT_EQ(r->Resample(nullptr, nullptr, &f, &region), 1);
    EXPECT_EQ(r->Resample(src.data(), nullptr, nullptr, &region), 1);
    ResampleRegion none{2, 0, nullptr, nullptr};
    EXPECT_EQ(r->Resample(src.data(), nullptr, &f, &none), 0);
    ResampleRegion outside{3, 2, nullptr, nullptr};
    EXPECT_EQ(r->Resample(src.data(), nullptr, &f, &outside), 1);
  }
  EXPECT_TRUE(f.calls.empty());

  // Setups the plain Resample cannot run: more taps than its delay lines,
  // no gain, no rows, lines longer than its buffers.
  struct Bad {
    const char* name;
    void (*edit)(ResampleParams_t&);
  };
  const Bad bad[] = {
      {"nine taps", [](ResampleParams_t& p) { p.draftTaps = 9; }},
      {"gain 0", [](ResampleParams_t& p) { p.draftGain = 0; }},
      {"step 0", [](ResampleParams_t& p) { p.draftStep = 0; }},
      {"too long", [](ResampleParams_t& p) { p.inputWidth = 1600; }},
  };
  for (const Bad& b : bad) {
    ResampleParams_t p = DraftParams(1, 2, 720, 4);
    b.edit(p);
    CBaseDraftPolyLine r;
    r.SetParameters(&p);
    // Sized for the widest case, so the source covers every setup in the list and the refusal
    // depends on the parameters alone.
    std::vector<u8> big(1600 * 4 * 2, 9);
    EXPECT_EQ(r.Resample(big.data(), nullptr, &f, &region), 3) << b.name;
  }
  {
    // A new object is essential: after an earlier mode 1 setup, mode 4 would keep those draft rows
    // and the null table would not be tested.
    CBaseDraftPolyLine r;
    ResampleParams_t p = DraftParams(4, 2, 720, 4);  // mode 4 installs no draft rows
    r.SetParameters(&p);
    EXPECT_EQ(r.Resample(src.data(), nullptr, &f, &region), 3);
  }
  EXPECT_TRUE(f.calls.empty());
}

TEST(DraftResampler, SSE2ResampleFixedSizes) {
  // Factor 4 (or 3) and mode 2: 480 luma and 240 chroma samples whatever
  // inputWidth is; inputWidth only places the lines.
  for (u32 factor : {3u, 4u}) {
    const u32 W = 1000, H = 4;
    std::vector<u8> src(W * H * 2);
    for (u32 l = 0; l < H; ++l) {
      // Every line of every plane has its own value, so a wrong line address shows as a wrong
      // constant. With W 1000 and H 4, Cb starts at byte 4000 and Cr at 6000, each with lines of
      // 500 bytes.
      std::memset(src.data() + l * W, static_cast<int>(10 + l), W);
      std::memset(src.data() + W * H + (W / 2) * l, static_cast<int>(100 + l), W / 2);
      std::memset(src.data() + W * H + (H / 2) * W + (W / 2) * l, static_cast<int>(200 + l), W / 2);
    }
    ResampleParams_t p = DraftParams(2, factor, W, H);
    COptiDraftPolyLine r;
    r.SetParameters(&p);
    // Guard the line buffers' ends: nothing beyond 480 / 240 changes.
    std::memset(r.lumaLine, 0xC3, 1900);
    std::memset(r.cbLine, 0xC3, 990);
    // One byte more than the expected 480 and 240 is captured, so the last luma and Cb byte must
    // still be the 0xC3 filled in above. The Cr buffer is not prefilled and its extra byte is
    // ignored.
    CapturingFormatter f(481, 241);
    ResampleRegion region{0, static_cast<i32>(H), nullptr, nullptr};
    ASSERT_EQ(r.Resample(src.data(), nullptr, &f, &region), 0);
    ASSERT_EQ(f.calls.size(), H);
    for (u32 l = 0; l < H; ++l) {
      EXPECT_EQ(std::vector<u8>(f.calls[l].y.begin(), f.calls[l].y.end() - 1), std::vector<u8>(480, 10 + l));
      EXPECT_EQ(f.calls[l].y.back(), 0xC3);
      EXPECT_EQ(std::vector<u8>(f.calls[l].cb.begin(), f.calls[l].cb.end() - 1), std::vector<u8>(240, 100 + l));
      EXPECT_EQ(f.calls[l].cb.back(), 0xC3);
      EXPECT_EQ(std::vector<u8>(f.calls[l].cr.begin(), f.calls[l].cr.end() - 1), std::vector<u8>(240, 200 + l));
    }
  }
  // Lines shorter than the fixed input length would be read past their end.
  ResampleParams_t p = DraftParams(1, 2, 700, 2);
  // SetParameters takes the short width over without being asked to judge it; the refusal is
  // expected from Resample, which in this mode and factor needs 720 luma samples per line, 20 more
  // than there are.
  COptiDraftPolyLine r;
  r.SetParameters(&p);
  std::vector<u8> src(700 * 2 * 2);
  CapturingFormatter f(960, 480);
  ResampleRegion region{0, 2, nullptr, nullptr};
  EXPECT_EQ(r.Resample(src.data(), nullptr, &f, &region), 3);
}

}  // namespace
