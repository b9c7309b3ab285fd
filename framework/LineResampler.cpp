/*
 * Resamples picture lines horizontally by a rational ratio, phases over step, with filter tables
 * built at compile time. Each colour component passes through a sliding window of samples driven
 * by an accumulator: an output adds the step, whole multiples of the phase count pull in new
 * input, and the rest picks the filter row. The accumulator must be primed before the first output
 * and settled before a row is looked up. The entry points check their arguments, then run packed
 * 4:2:2 or four-byte pixels through the matching line routine, with orderFlag choosing the byte
 * order.
 */
#include "framework/LineResampler.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

template <int L>
using Bank = std::array<std::array<i16, 8>, L>;
using Row = std::array<i16, 8>;

// Seven taps are given to a row of eight, so the last stays zero and rows keep a stride of eight.
constexpr Row MakeRow(std::initializer_list<int> taps) {
  Row r{};
  int i = 0;
  for (int t : taps) r[i++] = static_cast<i16>(t);
  return r;
}

// Mirrors around tap 3 and leaves tap 7 zero.
constexpr Row Reversed(const Row& r) {
  Row out{};
  for (int t = 0; t < 7; ++t) out[t] = r[6 - t];
  return out;
}

// Rows between two designed rows: taps interpolated linearly, rounded, and
// the largest tap corrected so that the row sums to 2048.
constexpr Row Between(const Row& lo, const Row& hi, int num, int den) {
  Row r{};
  int sum = 0, big = 0;
  for (int t = 0; t < 7; ++t) {
    const int v = lo[t] * den + (hi[t] - lo[t]) * num;
    // Rounds to nearest, halves away from zero; negatives are negated first because integer
    // division truncates. Taps 4 and 15 at 1/11 give v = 55 and q = 5.
    const int q = v >= 0 ? (2 * v + den) / (2 * den) : -((-2 * v + den) / (2 * den));
    r[t] = static_cast<i16>(q);
    sum += q;
    if (q > r[big]) big = t;
  }
  r[big] = static_cast<i16>(r[big] + 2048 - sum);
  return r;
}

// A mirror-symmetric 45-row bank from its rows 0, 11 and 22.
constexpr Bank<45> Make45(const Row& r0, const Row& r11, const Row& r22) {
  Bank<45> b{};
  for (int p = 0; p <= 22; ++p) {
    if (p == 0)
      b[p] = r0;
    else if (p < 11)
      b[p] = Between(r0, r11, p, 11);
    else if (p == 11)
      b[p] = r11;
    else if (p < 22)
      b[p] = Between(r11, r22, p - 11, 11);
    else
      b[p] = r22;
  }
  // Row p and row 44 - p are mirror images, so row 23 comes from row 21 and row 44 from row 0.
  for (int p = 23; p < 45; ++p) b[p] = Reversed(b[44 - p]);
  return b;
}

constexpr Bank<45> k352To720 =
    Make45(MakeRow({4, 15, -192, 1221, 1180, -198, 18}), MakeRow({15, -39, -45, 1571, 710, -197, 33}),
           MakeRow({27, -123, 269, 1702, 269, -123, 27}));

constexpr Bank<45> Make352To360() {
  Bank<45> b = k352To720;
  b[0] = MakeRow({4, 15, -192, 1222, 1180, -199, 18});
  b[1] = MakeRow({5, 12, -185, 1259, 1140, -204, 21});
  b[5] = MakeRow({9, -5, -146, 1402, 971, -212, 29});
  b[14] = MakeRow({18, -60, 25, 1631, 582, -181, 33});
  // The mirrors were made from the rows just replaced, so rows 44, 43, 39 and 30 must be rebuilt
  // to keep the symmetry.
  for (int p : {0, 1, 5, 14}) b[44 - p] = Reversed(b[p]);
  return b;
}
constexpr Bank<45> k352To360 = Make352To360();

constexpr Bank<45> k352To180 =
    Make45(MakeRow({-15, -13, 263, 791, 784, 252, -14}), MakeRow({-17, 14, 394, 865, 670, 144, -22}),
           MakeRow({-21, 65, 535, 890, 535, 65, -21}));

constexpr Bank<22> Make720To352() {
  Bank<22> b{};
  // Mirroring here pairs p with 22 - p, which leaves row 0 without a partner, so it is given
  // outright and kept out of the interpolation.
  b[0] = MakeRow({-16, -4, 270, 766, 766, 270, -4});
  const Row r21 = MakeRow({-7, 249, 749, 781, 291, 0, -15});
  const Row r11 = MakeRow({-18, 81, 531, 860, 531, 81, -18});
  const Row r1 = Reversed(r21);
  b[1] = r1;
  for (int p = 2; p < 11; ++p) b[p] = Between(r1, r11, p - 1, 10);
  b[11] = r11;
  for (int p = 12; p <= 21; ++p) b[p] = Reversed(b[22 - p]);
  return b;
}
constexpr Bank<22> k720To352 = Make720To352();

constexpr Bank<5> k288To720 = {MakeRow({8, 0, -155, 1366, 1009, -205, 25}), MakeRow({15, -50, 0, 1613, 620, -180, 30}),
                               MakeRow({24, -117, 266, 1702, 266, -117, 24}),
                               MakeRow({30, -180, 620, 1613, 0, -50, 15}), MakeRow({25, -205, 1009, 1366, -155, 0, 8})};
constexpr Bank<5> k288To360 = {MakeRow({8, 0, -155, 1366, 1009, -205, 25}), MakeRow({15, -50, 0, 1613, 620, -180, 30}),
                               MakeRow({24, -117, 266, 1703, 266, -117, 24}),
                               MakeRow({30, -180, 620, 1613, 0, -50, 15}), MakeRow({25, -205, 1009, 1366, -155, 0, 8})};
constexpr Bank<5> k288To180 = {
    MakeRow({-10, -50, 233, 960, 841, 119, -45}), MakeRow({-15, -44, 374, 1039, 693, 35, -34}),
    MakeRow({-24, -18, 532, 1068, 532, -18, -24}), MakeRow({-34, 35, 693, 1039, 374, -44, -15}),
    MakeRow({-45, 119, 841, 960, 233, -50, -10})};
constexpr Bank<2> k720To288 = {MakeRow({-8, 36, 308, 684, 684, 308, 36}), MakeRow({0, 136, 513, 750, 513, 136, 0})};
constexpr Bank<1> k720To180 = {MakeRow({26, 158, 495, 691, 495, 158, 26})};

// One component of a line read left to right, with its window of the last
// eight samples taken (w[0] the newest).
struct Stream {
  const u8* base = nullptr;
  i32 stride = 0;
  i32 length = 0;
  i32 remaining = 0;
  i32 pos = 0;
  i32 taken = 0;
  i32 w[8] = {};

  void Start(const u8* b, i32 s, i32 n) {
    base = b;
    stride = s;
    length = n;
    remaining = n;
    pos = 0;
    taken = 0;
    // The window starts filled with the first sample, so taps reaching left of the line see the
    // edge repeated. An empty component reads nothing and stays at zero.
    const i32 first = n > 0 ? b[0] : 0;
    for (i32& v : w) v = first;
  }
  void Take() {
    for (int i = 7; i > 0; --i) w[i] = w[i - 1];
    w[0] = length > 0 ? base[static_cast<std::size_t>(pos) * stride] : w[1];
    --remaining;
    // The position stops on the last sample, so taking beyond the end repeats it instead of
    // reading past the line.
    if (remaining > 0) ++pos;
    ++taken;
  }
  u8 Filter(const i16* row) const {
    i32 sum = 0;
    for (int t = 0; t < 8; ++t) sum += row[t] * w[t];
    // Taps are scaled by 2048, so adding 1024 rounds before the shift. Negative taps can push the
    // result outside 0 to 255, hence the clamp.
    const i32 v = (sum + 1024) >> 11;
    return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
};

// A phase counter feeding one or more streams.
struct Accumulator {
  // Position in units of 1/L input sample; after Settle it lies in 0 to L - 1 and is the row
  // index.
  i32 a = 0;
  i32 L = 1, M = 1;
  Stream* streams[3] = {};
  int count = 0;

  void Settle() {
    const i32 k = a / L;
    a -= k * L;
    for (i32 i = 0; i < k; ++i)
      for (int s = 0; s < count; ++s) streams[s]->Take();
  }
  void Prime() {
    // Starts one and a half samples in, then steps until at least four samples are taken, which
    // puts the first sample at or beyond the centre tap. With L = 45 and M = 22 it ends at phase
    // 19 with four taken. M must be positive or the inner loop would not end.
    a = L + L / 2;
    Settle();
    // Settle feeds all streams equally, so the first one's count stands for the rest.
    while (streams[0]->taken < 4) {
      while (a < L) a += M;
      Settle();
    }
  }
  const i16* Row(const i16* table) const { return table + 8 * a; }
};

// The table must hold phases rows of eight taps; that cannot be checked here.
bool Usable(const u8* source, const u8* target, i32 inWidth, i32 outWidth, const i16* table, i32 phases, i32 step) {
  return source && target && table && inWidth > 0 && outWidth > 0 && phases > 0 && step > 0;
}

void Line8(const u8* src, u8* dst, i32 inWidth, i32 outWidth, const i16* table, i32 L, i32 M, u8 orderFlag) {
  Stream luma, cb, cr;
  if (orderFlag == 1) {
    luma.Start(src + 1, 2, inWidth);
    cb.Start(src + 0, 4, inWidth / 2);
    cr.Start(src + 2, 4, inWidth / 2);
  } else {
    luma.Start(src + 0, 2, inWidth);
    cb.Start(src + 1, 4, inWidth / 2);
    cr.Start(src + 3, 4, inWidth / 2);
  }
  // Chroma has half the samples and advances once per output pair while luma advances twice, so
  // each needs its own phase.
  Accumulator aC{0, L, M, {&cb, &cr}, 2};
  Accumulator aY{0, L, M, {&luma}, 1};
  aC.Prime();
  aY.Prime();

  const i32 pairs = outWidth / 2;
  // For these ratios luma comes out one sample late and chroma one pair late: luma Y0 Y1 Y2 Y3 is
  // stored as Y0 Y0 Y1 Y2.
  const bool delayed = L == 45 && (M == 22 || M == 88);
  // Here the first luma sample and first chroma pair are dropped, so luma is stored from Y1 on;
  // one extra pair is computed to fill the line.
  const bool advanced = L == 5 && M == 2;
  struct Pair {
    u8 cb, y1, cr, y2;
  };
  Pair prev{}, cur{};
  auto compute = [&]() {
    Pair p;
    aC.Settle();
    aY.Settle();
    p.y1 = luma.Filter(aY.Row(table));
    aY.a += M;
    aY.Settle();
    p.cb = cb.Filter(aC.Row(table));
    p.cr = cr.Filter(aC.Row(table));
    aC.a += M;
    p.y2 = luma.Filter(aY.Row(table));
    aY.a += M;
    return p;
  };
  auto store = [&](i32 n, u8 vcb, u8 y1, u8 vcr, u8 y2) {
    u8* o = dst + 4 * static_cast<std::size_t>(n);
    if (orderFlag == 1) {
      o[0] = vcb, o[1] = y1, o[2] = vcr, o[3] = y2;
    } else {
      o[0] = y1, o[1] = vcb, o[2] = y2, o[3] = vcr;
    }
  };
  // An odd output width leaves its last pixel unwritten, since pixels are stored in pairs.
  if (pairs < 1) return;
  if (advanced) {
    prev = compute();
    for (i32 n = 0; n < pairs; ++n) {
      cur = compute();
      store(n, cur.cb, prev.y2, cur.cr, cur.y1);
      prev = cur;
    }
  } else if (delayed) {
    prev = compute();
    store(0, prev.cb, prev.y1, prev.cr, prev.y1);
    for (i32 n = 1; n < pairs; ++n) {
      cur = compute();
      store(n, prev.cb, prev.y2, prev.cr, cur.y1);
      prev = cur;
    }
  } else {
    for (i32 n = 0; n < pairs; ++n) {
      cur = compute();
      store(n, cur.cb, cur.y1, cur.cr, cur.y2);
    }
  }
}

void LineRGB(const u8* src, u8* dst, i32 inWidth, i32 outWidth, const i16* table, i32 L, i32 M, u8 orderFlag,
             bool opaque) {
  const int first = orderFlag == 1 ? 1 : 0;
  Stream s[3];
  for (int c = 0; c < 3; ++c) s[c].Start(src + first + c, 4, inWidth);
  Accumulator a{0, L, M, {&s[0], &s[1], &s[2]}, 3};
  a.Prime();
  i32 out = 0;
  // When enlarging, the first pixel is copied unfiltered without advancing the phase, so the
  // filtered pixels start at pixel 1.
  if (L > M && outWidth > 0) {
    std::memcpy(dst, src, 4);
    out = 1;
  }
  const int alpha = orderFlag == 1 ? 0 : 3;
  for (; out < outWidth; ++out) {
    a.Settle();
    u8* o = dst + 4 * static_cast<std::size_t>(out);
    for (int c = 0; c < 3; ++c) o[first + c] = s[c].Filter(a.Row(table));
    o[alpha] = 0;
    a.a += M;
  }
  // Without opaque, the fourth byte stays 0, except in a copied first pixel, which keeps the
  // source's value.
  if (opaque)
    for (i32 p = 0; p < outWidth; ++p) dst[4 * static_cast<std::size_t>(p) + alpha] = 255;
}

}  // namespace

// Each entry gives the table, phases and step; the output width is input width times phases over
// step, here 720 * 22 / 45 = 352.
const LineFilterBank FilterBank720To352{k720To352[0].data(), 22, 45};
const LineFilterBank FilterBank352To720{k352To720[0].data(), 45, 22};
const LineFilterBank FilterBank352To360{k352To360[0].data(), 45, 44};
const LineFilterBank FilterBank352To180{k352To180[0].data(), 45, 88};
const LineFilterBank FilterBank288To720{k288To720[0].data(), 5, 2};
const LineFilterBank FilterBank288To360{k288To360[0].data(), 5, 4};
const LineFilterBank FilterBank288To180{k288To180[0].data(), 5, 8};
const LineFilterBank FilterBank720To288{k720To288[0].data(), 2, 5};
const LineFilterBank FilterBank720To180{k720To180[0].data(), 1, 4};

i32 ResampleLine8(const u8* source, u8* target, i32 lineCount, i32 inWidth, i32 outWidth, const i16* table, i32 phases,
                  i32 step, i32, u8 orderFlag) {
  // Rejected arguments leave the target untouched and still return 0. Lines are packed back to
  // back at two bytes per pixel, with no separate pitch.
  if (!Usable(source, target, inWidth, outWidth, table, phases, step)) return 0;
  for (i32 l = 0; l < lineCount; ++l)
    Line8(source + 2 * static_cast<std::size_t>(inWidth) * l, target + 2 * static_cast<std::size_t>(outWidth) * l,
          inWidth, outWidth, table, phases, step, orderFlag);
  return 0;
}

i32 ResampleLineRGB(const u8* source, u8* target, i32 lineCount, i32 inWidth, i32 outWidth, const i16* table,
                    i32 phases, i32 step, i32, u8 orderFlag) {
  if (!Usable(source, target, inWidth, outWidth, table, phases, step)) return 0;
  for (i32 l = 0; l < lineCount; ++l)
    LineRGB(source + 4 * static_cast<std::size_t>(inWidth) * l, target + 4 * static_cast<std::size_t>(outWidth) * l,
            inWidth, outWidth, table, phases, step, orderFlag, true);
  return 0;
}

i32 ResampleOneLine8(i32 phases, i32 step, i32 inWidth, const u8* source, u8* target, const i16* table, i32 scale,
                     u8 orderFlag) {
  if (step <= 0) return 0;
  // The product is formed in 64 bits so that it cannot overflow before the division: 352 * 45 / 22
  // gives 720. The target must have room for that many pixels.
  const i32 outWidth = static_cast<i32>(static_cast<i64>(inWidth) * phases / step);
  return ResampleLine8(source, target, 1, inWidth, outWidth, table, phases, step, scale, orderFlag);
}

i32 ResampleOneLineRGB(i32 phases, i32 step, i32 inWidth, const u8* source, u8* target, const i16* table, i32,
                       u8 orderFlag) {
  if (step <= 0) return 0;
  const i32 outWidth = static_cast<i32>(static_cast<i64>(inWidth) * phases / step);
  if (!Usable(source, target, inWidth, outWidth, table, phases, step)) return 0;
  // Unlike the multi-line version, this does not force the fourth byte to 255.
  LineRGB(source, target, inWidth, outWidth, table, phases, step, orderFlag, false);
  return 0;
}
