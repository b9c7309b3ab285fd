// Forward DCT kernels: a row pass over the 8 rows and a column pass over the
// 8 columns, in the reciprocal-cosine factorisation (8-bit classes by
// default) or the rotation factorisation (8-bit after SetMode(1), and the
// 10-bit classes). The integer steps are written once over a lane type:
// the plain classes run them on one row or column at a time, the SSE2
// classes on four 32-bit lanes at once, so both give the same coefficients
// wherever no intermediate overflows (the plain form then keeps the low 16
// bits of a 16-bit value, the SSE2 form saturates it).
#include "dct/ForwardDCT.h"

#include <emmintrin.h>

#include <cstring>
#include <initializer_list>

#include "dct/IDCTKernels.h"
#include "dct/InverseDCT.h"

using namespace fdct;

namespace {

// ---------------------------------------------------------------- lanes

// One lane, 32-bit arithmetic that wraps; N16 keeps a 16-bit value's low bits.
struct PlainLane {
  using T = i32;
  static T C(i32 k) { return k; }
  // Going through u32 makes overflow wrap by definition; the same sum on signed operands would be
  // undefined behaviour. Sub, Mul and Shl take the same detour.
  static T Add(T a, T b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
  static T Sub(T a, T b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
  static T Mul(T a, T b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
  static T Shl(T a, int s) { return static_cast<i32>(static_cast<u32>(a) << s); }
  // The shift rounds towards minus infinity, so -3 >> 1 is -2; the SSE2 lane's arithmetic shift
  // does the same, which keeps the two forms equal on negative values.
  static T Sra(T a, int s) { return a >> s; }
  static T N16(T a) { return idct::Wrap16(a); }
  static T Select(bool mask, T a, T b) { return mask ? a : b; }
};

// Four 32-bit lanes; N16 saturates a 16-bit value.
struct Sse2Lane {
  using T = __m128i;
  static T C(i32 k) { return _mm_set1_epi32(k); }
  static T Add(T a, T b) { return _mm_add_epi32(a, b); }
  static T Sub(T a, T b) { return _mm_sub_epi32(a, b); }
  // Low 32 bits of the lane products, from the two 32x32 -> 64 multiplies.
  static T Mul(T a, T b) {
    // The unsigned multiply takes lanes 0 and 2, and the shifted copy below brings lanes 1 and 3
    // into those places. Signed inputs are fine because the low 32 bits of a product do not depend
    // on signedness.
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  static T Shl(T a, int s) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(s)); }
  static T Sra(T a, int s) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(s)); }
  static T N16(T a) {
    // Packing clamps to 16 bits, and the unpack with the shift by 16 widens again with sign. A
    // lane of 40000 becomes 32767 here, whereas PlainLane::N16 gives -25536.
    const __m128i p = _mm_packs_epi32(a, a);
    return _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
  }
  // Each mask lane must be all ones or all zeros, since the choice is made bit by bit; SpecialMask
  // builds such masks.
  static T Select(T mask, T a, T b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
};

// rs(v, s): add half, shift right arithmetically.
template <class O>
inline typename O::T Rs(typename O::T v, int s) {
  // s must be at least 1, or the shift that forms the half is undefined. Halves go upwards: Rs(5,
  // 1) is 3 and Rs(-5, 1) is -2.
  return O::Sra(O::Add(v, O::C(1 << (s - 1))), s);
}
template <class O>
inline typename O::T MulK(typename O::T v, i32 k) {
  return O::Mul(v, O::C(k));
}

// ---------------------------------------------------------------- row passes

// Reciprocal-cosine row pass: every value 16-bit.
template <class O>
void RowReciprocalCosine(const typename O::T* x, typename O::T* X) {
  using T = typename O::T;
  // The product and its rounding are done in 32 bits; only the shifted result is narrowed to 16.
  auto m = [](T a, i32 c, int s) { return O::N16(Rs<O>(MulK<O>(a, c), s)); };
  auto add = [](T a, T b) { return O::N16(O::Add(a, b)); };
  auto sub = [](T a, T b) { return O::N16(O::Sub(a, b)); };
  // The factor of 32 uses the 16-bit range fully for samples of -128..127. Eight samples of -128
  // give g0 = -256 * 32 = -8192, then e0 = e1 = -16384 and X[0] = -32768, the lowest 16-bit value.
  const T g0 = O::N16(O::Shl(add(x[0], x[7]), 5)), g1 = O::N16(O::Shl(add(x[1], x[6]), 5));
  const T g2 = O::N16(O::Shl(add(x[2], x[5]), 5)), g3 = O::N16(O::Shl(add(x[3], x[4]), 5));
  // h3 is shifted by 8 where the others take 10, so kRowOdd7 has to be held at a quarter of their
  // scale for the four values to be added together below. Change a constant and its shift as a
  // pair.
  const T h0 = m(sub(x[0], x[7]), kRowOdd1, 10), h1 = m(sub(x[1], x[6]), kRowOdd3, 10);
  const T h2 = m(sub(x[2], x[5]), kRowOdd5, 10), h3 = m(sub(x[3], x[4]), kRowOdd7, 8);
  const T e0 = add(g0, g3), e1 = add(g1, g2);
  X[0] = add(e0, e1);
  X[4] = sub(e0, e1);
  const T a0 = m(sub(g0, g3), kRowCos1, 15), a1 = m(sub(g1, g2), kRowCos3, 14);
  // X[6] comes before X[2] because X[2] reuses its rounded value.
  X[6] = m(sub(a0, a1), kRowRoot2, 15);
  // Narrowing happens once, after both additions. Saturating the partial sum in the SSE2 form
  // could lose an excess that the last term would have cancelled.
  X[2] = O::N16(O::Add(O::Add(a0, a1), X[6]));
  const T p = add(h0, h3), q = add(h1, h2);
  // Two 16-bit values differ by at most 65535, so the halved difference fits 16 bits again. The
  // multiply then shifts by 14 instead of the 15 used for X[7], which makes up for the halving.
  const T w = m(O::N16(O::Sra(O::Sub(p, q), 1)), kRowRoot2, 14);  // p - q halved at 32 bits
  const T b0 = m(sub(h0, h3), kRowCos1, 15), b1 = m(sub(h1, h2), kRowCos3, 14);
  X[7] = m(sub(b0, b1), kRowRoot2, 15);
  const T t = O::N16(O::Add(O::Add(b0, b1), X[7]));
  X[1] = O::N16(O::Add(O::Add(p, q), t));  // p + q may pass 16 bits on the way
  X[3] = add(t, w);
  X[5] = add(w, X[7]);
}

// The four odd rotations, from 16-bit differences (32-bit results).
template <class O>
struct Rotations {
  typename O::T a, b, c, d;
};
template <class O>
Rotations<O> Rotate(typename O::T d07, typename O::T d16, typename O::T d25, typename O::T d34) {
  // The initialisers follow the field order a, b, c, d. Outer and inner differences are paired,
  // d07 with d34 and d16 with d25, and each pair is turned through one angle with four multiplies.
  return {O::Add(MulK<O>(d34, kRotCos3Pi16), MulK<O>(d07, kRotSin3Pi16)),
          O::Sub(MulK<O>(d07, kRotCos3Pi16), MulK<O>(d34, kRotSin3Pi16)),
          O::Add(MulK<O>(d25, kRotCosPi16), MulK<O>(d16, kRotSinPi16)),
          O::Sub(MulK<O>(d16, kRotCosPi16), MulK<O>(d25, kRotSinPi16))};
}

// Rotation row pass (8-bit and 10-bit): 16-bit sums and differences, 32-bit
// outputs; R0, R1, R4, R7 are sqrt 2 larger than the others.
template <class O>
void RowRotation(const typename O::T* x, typename O::T* R) {
  using T = typename O::T;
  auto add = [](T a, T b) { return O::N16(O::Add(a, b)); };
  auto sub = [](T a, T b) { return O::N16(O::Sub(a, b)); };
  // R must not overlap x: the differences for the odd outputs are read from x further down, after
  // R[0], R[2], R[4] and R[6] have been written.
  const T s07 = add(x[0], x[7]), s16 = add(x[1], x[6]), s25 = add(x[2], x[5]), s34 = add(x[3], x[4]);
  const T A = sub(s07, s34), B = sub(s16, s25), Cs = add(s07, s34), Ds = add(s16, s25);
  // The shift by 15 puts the multiplier-free outputs on the scale of the multiplied ones. Eight
  // samples of -512 sum to -4096 and give -134217728, which leaves room to add eight rows in 32
  // bits.
  R[0] = O::Shl(O::Add(Cs, Ds), 15);
  R[4] = O::Shl(O::Sub(Cs, Ds), 15);
  R[2] = O::Add(MulK<O>(B, kRotCos3Pi8), MulK<O>(A, kRotCosPi8));
  R[6] = O::Sub(MulK<O>(A, kRotCos3Pi8), MulK<O>(B, kRotCosPi8));
  const Rotations<O> r = Rotate<O>(sub(x[0], x[7]), sub(x[1], x[6]), sub(x[2], x[5]), sub(x[3], x[4]));
  const T cb = O::Add(r.c, r.b), ad = O::Add(r.a, r.d);
  R[1] = O::Add(cb, ad);
  R[7] = O::Sub(cb, ad);
  // R[3] and R[5] are left without the sqrt 2 that R[1] and R[7] carry, saving multiplies here.
  // The column pass makes up for it through its rootColumn mask.
  R[3] = O::Sub(r.b, r.c);
  R[5] = O::Sub(r.a, r.d);
}

// ---------------------------------------------------------------- column passes

template <class O, class Mask>
void ColumnReciprocalCosine(const typename O::T* y, Mask dcColumn, typename O::T* F) {
  using T = typename O::T;
  // Ka scales rows 0 and 4 of the result, Kb the other rows. The root constant is therefore used
  // where exactly one of row and column is 0 or 4.
  const T Ka = O::Select(dcColumn, O::C(kColScaleHalf), O::C(kColScaleRoot2));
  const T Kb = O::Select(dcColumn, O::C(kColScaleRoot2), O::C(kColScaleOne));
  // The rounded mean of two 16-bit values is again a 16-bit value: 32767 and 32767 give 32767. For
  // 3 and 4 it gives 4, for -3 and -4 it gives -3.
  auto half = [](T a, T b) { return O::Sra(O::Add(O::Add(a, b), O::C(1)), 1); };
  const T s0 = half(y[0], y[7]), s1 = half(y[1], y[6]), s2 = half(y[2], y[5]), s3 = half(y[3], y[4]);
  const T o0 = Rs<O>(MulK<O>(O::Sub(y[0], y[7]), kColOdd1), 15);
  const T o1 = Rs<O>(MulK<O>(O::Sub(y[1], y[6]), kColOdd3), 15);
  const T o2 = Rs<O>(MulK<O>(O::Sub(y[2], y[5]), kColOdd5), 15);
  const T o3 = Rs<O>(MulK<O>(O::Sub(y[3], y[4]), kColOdd7), 14);
  // This pass follows the row pass's flow graph but keeps its intermediates at 32 bits; narrowing
  // to 16 is left to the block function that calls it.
  const T e0 = O::Add(s0, s3), e1 = O::Add(s1, s2);
  const T a0 = Rs<O>(MulK<O>(O::Sub(s0, s3), kColCos1), 14), a1 = Rs<O>(MulK<O>(O::Sub(s1, s2), kColCos3), 14);
  const T z6 = Rs<O>(MulK<O>(O::Sub(a0, a1), kColRoot2), 14);
  const T p = O::Add(o0, o3), q = O::Add(o1, o2);
  const T b0 = Rs<O>(MulK<O>(O::Sub(o0, o3), kColCos1), 14), b1 = Rs<O>(MulK<O>(O::Sub(o1, o2), kColCos3), 14);
  const T w = Rs<O>(MulK<O>(O::Sub(p, q), kColRoot2), 14);
  const T z7 = Rs<O>(MulK<O>(O::Sub(b0, b1), kColRoot2), 14);
  const T t = O::Add(O::Add(b0, b1), z7);
  // Even frequencies round halves up, odd ones round exact halves down.
  auto even = [](T v, T k) { return O::Sra(O::Add(O::Mul(v, k), O::C(1 << 19)), 20); };
  // A product of exactly 524288, one half at this scale, gives 1 in even() but 0 here; -524288
  // gives 0 there and -1 here. Using one rounding constant for both would change coefficients on
  // such ties.
  auto odd = [](T v, T k) { return O::Sra(O::Add(O::Mul(v, k), O::C((1 << 19) - 1)), 20); };
  F[0] = even(O::Add(e0, e1), Ka);
  F[4] = even(O::Sub(e0, e1), Ka);
  F[2] = even(O::Add(O::Add(a0, a1), z6), Kb);
  F[6] = even(z6, Kb);
  F[1] = odd(O::Add(O::Add(p, q), t), Kb);
  F[3] = odd(O::Add(t, w), Kb);
  F[5] = odd(O::Add(w, z7), Kb);
  F[7] = odd(z7, Kb);
}

// rootColumn marks the columns whose row outputs lack the extra sqrt 2. Both scalings are worked
// out for the odd rows and one is selected at the end, because one SSE2 register can hold columns
// of both kinds.
template <class O, class Mask>
void ColumnRotation8(const typename O::T* y, Mask rootColumn, typename O::T* F) {
  using T = typename O::T;
  const T S07 = O::Add(y[0], y[7]), S16 = O::Add(y[1], y[6]), S25 = O::Add(y[2], y[5]), S34 = O::Add(y[3], y[4]);
  // The shift by 13 just fits 8-bit input into 16 bits. With all samples at -128 each row gives
  // -33554432, the eight sum to -268435456, and the result is -32768.
  const T E0 = O::N16(Rs<O>(O::Add(O::Add(S07, S34), O::Add(S16, S25)), 13));
  const T E4 = O::N16(Rs<O>(O::Sub(O::Add(S07, S34), O::Add(S16, S25)), 13));
  const T D0 = O::N16(Rs<O>(O::Sub(S07, S34), 13)), D1 = O::N16(Rs<O>(O::Sub(S16, S25), 13));
  const T E2 = O::N16(Rs<O>(O::Add(MulK<O>(D1, kRotCos3Pi8), MulK<O>(D0, kRotCosPi8)), 15));
  const T E6 = O::N16(Rs<O>(O::Sub(MulK<O>(D0, kRotCos3Pi8), MulK<O>(D1, kRotCosPi8)), 15));
  // Differences are scaled down and narrowed first because Rotate expects 16-bit inputs.
  auto d = [&](int i) { return O::N16(Rs<O>(O::Sub(y[i], y[7 - i]), 13)); };
  const Rotations<O> r = Rotate<O>(d(0), d(1), d(2), d(3));
  // The sums are halved before P and S are combined, which gives that addition a bit of headroom.
  // The dropped bit is counted in the later shifts.
  const T P = O::Sra(O::Add(r.a, r.d), 1), S = O::Sra(O::Add(r.c, r.b), 1);
  const T bc = O::N16(Rs<O>(O::Sub(r.b, r.c), 15)), ad = O::N16(Rs<O>(O::Sub(r.a, r.d), 15));
  // Plain columns.
  const T F1p = Rs<O>(O::Add(P, S), 19), F7p = Rs<O>(O::Sub(S, P), 19);
  // Rows 3 and 5 lack a sqrt 2 that plain columns already carry, so these mixed cases need a
  // multiply. In F1p and F7p the row and column roots combine to 2, which shifts alone remove.
  const T F3p = Rs<O>(MulK<O>(bc, kRotRoot2), 19), F5p = Rs<O>(MulK<O>(ad, kRotRoot2), 19);
  // sqrt 2 columns.
  const T T1 = MulK<O>(O::N16(Rs<O>(P, 14)), kRotRoot2), T2 = MulK<O>(O::N16(Rs<O>(S, 14)), kRotRoot2);
  const T F1r = Rs<O>(O::Add(T1, T2), 19), F7r = Rs<O>(O::Sub(T2, T1), 19);
  // F5r carries neither root, so a shift by 19 is enough, while F3r reaches its scale through
  // kRotRootK2. The two mirror outputs thus round differently, and rewriting one in the form of
  // the other could change results.
  const T F3r = Rs<O>(MulK<O>(bc, kRotRootK2), 19), F5r = Rs<O>(O::Sub(r.a, r.d), 19);
  const T K0 = O::Select(rootColumn, O::C(kRotRootK0), O::C(kRotPlainK0));
  const T K2 = O::Select(rootColumn, O::C(kRotRootK2), O::C(kRotPlainK2));
  // In lanes 0 to 3 the choice is plain, plain, root, root for columns 0-3 and plain, root, root,
  // plain for columns 4-7.
  F[1] = O::Select(rootColumn, F1r, F1p);
  F[7] = O::Select(rootColumn, F7r, F7p);
  F[3] = O::Select(rootColumn, F3r, F3p);
  F[5] = O::Select(rootColumn, F5r, F5p);
  F[0] = Rs<O>(O::Mul(E0, K0), 19);
  F[4] = Rs<O>(O::Mul(E4, K0), 19);
  F[2] = Rs<O>(O::Mul(E2, K2), 19);
  F[6] = Rs<O>(O::Mul(E6, K2), 19);
}

// The 10-bit column pass halves earlier so that 10-bit sums stay in 32 bits.
template <class O, class Mask>
void ColumnRotation10(const typename O::T* y, Mask rootColumn, typename O::T* F) {
  using T = typename O::T;
  auto half = [](T a, T b) { return O::Sra(O::Add(O::Add(a, b), O::C(1)), 1); };
  const T h07 = half(y[0], y[7]), h16 = half(y[1], y[6]), h25 = half(y[2], y[5]), h34 = half(y[3], y[4]);
  // Two halvings and the shift by 11 make the same 13 bits that ColumnRotation8 removes at once.
  // All samples at -512 give q0 + q1 = -268435456 and E0 = -131072, which is why E0 is not passed
  // through N16.
  const T q0 = half(h07, h34), q1 = half(h16, h25);
  const T E0 = Rs<O>(O::Add(q0, q1), 11), E4 = Rs<O>(O::Sub(q0, q1), 11);
  // The halving and this shift remove 15 bits, two more than in the 8-bit pass, since the samples
  // are four times as large and D0 and D1 must fit 16 bits. E2 and E6 give those two bits back by
  // shifting 13 instead of 15.
  const T D0 = O::N16(Rs<O>(O::Sub(h07, h34), 14)), D1 = O::N16(Rs<O>(O::Sub(h16, h25), 14));
  const T E2 = Rs<O>(O::Add(MulK<O>(D1, kRotCos3Pi8), MulK<O>(D0, kRotCosPi8)), 13);
  const T E6 = Rs<O>(O::Sub(MulK<O>(D0, kRotCos3Pi8), MulK<O>(D1, kRotCosPi8)), 13);
  auto d = [&](int i) { return O::N16(Rs<O>(O::Sub(y[i], y[7 - i]), 14)); };
  const Rotations<O> r0 = Rotate<O>(d(0), d(1), d(2), d(3));
  // This extra rounded halving makes room for the sums that follow. The total still matches the
  // 8-bit pass: F1p loses 14 + 1 + 1 + 17 = 33 bits here and 13 + 1 + 19 = 33 there.
  const T a = Rs<O>(r0.a, 1), b = Rs<O>(r0.b, 1), c = Rs<O>(r0.c, 1), dd = Rs<O>(r0.d, 1);
  const T P = O::Sra(O::Add(a, dd), 1), S = O::Sra(O::Add(c, b), 1);
  const T bc = Rs<O>(O::Sub(b, c), 13), ad = Rs<O>(O::Sub(a, dd), 13);
  const T F1p = Rs<O>(O::Add(P, S), 17), F7p = Rs<O>(O::Sub(S, P), 17);
  const T F3p = Rs<O>(O::Sra(MulK<O>(bc, kRotRoot2), 2), 17), F5p = Rs<O>(O::Sra(MulK<O>(ad, kRotRoot2), 2), 17);
  const T T1 = O::Sra(MulK<O>(Rs<O>(P, 13), kRotRoot2), 1), T2 = O::Sra(MulK<O>(Rs<O>(S, 13), kRotRoot2), 1);
  const T F1r = Rs<O>(O::Add(T1, T2), 17), F7r = Rs<O>(O::Sub(T2, T1), 17);
  const T F3r = Rs<O>(O::Sra(MulK<O>(bc, kRotRootK2), 2), 17), F5r = Rs<O>(O::Sub(a, dd), 17);
  const T K0 = O::Select(rootColumn, O::C(kRotRootK0), O::C(kRotPlainK0));
  const T K2 = O::Select(rootColumn, O::C(kRotRootK2), O::C(kRotPlainK2));
  F[1] = O::Select(rootColumn, F1r, F1p);
  F[7] = O::Select(rootColumn, F7r, F7p);
  F[3] = O::Select(rootColumn, F3r, F3p);
  F[5] = O::Select(rootColumn, F5r, F5p);
  // Shifting by 2 and then rounding by 17 equals one rounded shift by 19, but the rounding
  // constant is added after two bits are gone, so that addition has more headroom.
  F[0] = Rs<O>(O::Sra(O::Mul(E0, K0), 2), 17);
  F[4] = Rs<O>(O::Sra(O::Mul(E4, K0), 2), 17);
  F[2] = Rs<O>(O::Sra(O::Mul(E2, K2), 2), 17);
  F[6] = Rs<O>(O::Sra(O::Mul(E6, K2), 2), 17);
}

// The kernel is a template argument, so the choice of row and column pass is settled at compile
// time and costs nothing per block.
enum class Kernel { kReciprocalCosine, kRotation8, kRotation10 };

// Columns 0 and 4 (reciprocal cosine) or 2, 3, 5, 6 (rotation) take the
// other scaling.
constexpr bool SpecialColumn(Kernel k, int u) {
  // The flag's meaning depends on the kernel: column 4 is special for the reciprocal cosine but
  // not for the rotation. Each column pass must be given the flag of its own kernel.
  return k == Kernel::kReciprocalCosine ? (u == 0 || u == 4) : (u == 2 || u == 3 || u == 5 || u == 6);
}

template <Kernel K, class O>
void Row(const typename O::T* x, typename O::T* X) {
  if constexpr (K == Kernel::kReciprocalCosine)
    RowReciprocalCosine<O>(x, X);
  else
    RowRotation<O>(x, X);
}
template <Kernel K, class O, class Mask>
void Column(const typename O::T* y, Mask special, typename O::T* F) {
  if constexpr (K == Kernel::kReciprocalCosine)
    ColumnReciprocalCosine<O>(y, special, F);
  else if constexpr (K == Kernel::kRotation8)
    ColumnRotation8<O>(y, special, F);
  else
    ColumnRotation10<O>(y, special, F);
}

// One block to natural order, one row and one column at a time.
template <Kernel K>
void BlockPlain(const i16* s, i16* nat) {
  // rows[y][u] holds row y's output at horizontal frequency u. The widened input sits in its own
  // array, as RowRotation needs.
  i32 rows[8][8];
  for (int y = 0; y < 8; ++y) {
    i32 x[8];
    for (int k = 0; k < 8; ++k) x[k] = s[8 * y + k];
    Row<K, PlainLane>(x, rows[y]);
  }
  for (int u = 0; u < 8; ++u) {
    i32 col[8], F[8];
    for (int r = 0; r < 8; ++r) col[r] = rows[r][u];
    Column<K, PlainLane, bool>(col, SpecialColumn(K, u), F);
    // Each column is written back down the block, so nat is indexed by vertical frequency times 8
    // plus horizontal frequency. An out-of-range value keeps its low 16 bits here, where BlockSse2
    // saturates.
    for (int v = 0; v < 8; ++v) nat[8 * v + u] = idct::Wrap16(F[v]);
  }
}

// Works in place: afterwards a holds the first lane of a, b, c and d in that order, b the second
// lanes, and so on.
inline void Transpose4x32(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
  const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t2);
  b = _mm_unpackhi_epi64(t0, t2);
  c = _mm_unpacklo_epi64(t1, t3);
  d = _mm_unpackhi_epi64(t1, t3);
}

inline __m128i SpecialMask(Kernel k, int u0) {
  // -1 sets all bits of a lane, as Sse2Lane::Select requires. For a rotation kernel and u0 = 4 the
  // lanes are 0, -1, -1, 0.
  auto m = [&](int u) { return SpecialColumn(k, u) ? -1 : 0; };
  return _mm_setr_epi32(m(u0), m(u0 + 1), m(u0 + 2), m(u0 + 3));
}

// One block to natural order: the row pass on rows 0-3 and 4-7 (lanes are
// rows), a transpose, the column pass on columns 0-3 and 4-7 (lanes are
// columns).
template <Kernel K>
void BlockSse2(const i16* s, i16* nat) {
  __m128i r[8];
  // Unaligned loads are used, so samples need no 16-byte alignment.
  for (int y = 0; y < 8; ++y) r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * y));
  idct::Transpose8x16(r);  // r[x]: sample x of rows 0..7
  __m128i lo[8], hi[8];
  for (int x = 0; x < 8; ++x) {
    // Doubling each 16-bit value and shifting right by 16 sign-extends it to 32 bits. lo[x] then
    // holds sample x of rows 0-3 and hi[x] that of rows 4-7.
    lo[x] = _mm_srai_epi32(_mm_unpacklo_epi16(r[x], r[x]), 16);
    hi[x] = _mm_srai_epi32(_mm_unpackhi_epi16(r[x], r[x]), 16);
  }
  __m128i Xlo[8], Xhi[8];
  Row<K, Sse2Lane>(lo, Xlo);
  Row<K, Sse2Lane>(hi, Xhi);
  // Column half c holds columns 4c..4c+3; its rows 0-3 come from Xlo, 4-7 from Xhi.
  __m128i colLo[8] = {Xlo[0], Xlo[1], Xlo[2], Xlo[3], Xhi[0], Xhi[1], Xhi[2], Xhi[3]};
  __m128i colHi[8] = {Xlo[4], Xlo[5], Xlo[6], Xlo[7], Xhi[4], Xhi[5], Xhi[6], Xhi[7]};
  for (__m128i* c : {colLo, colHi}) {
    // Before this step a register is one column with rows as lanes; afterwards register r is row r
    // with four columns as lanes, the input order Column expects.
    Transpose4x32(c[0], c[1], c[2], c[3]);
    Transpose4x32(c[4], c[5], c[6], c[7]);
  }
  __m128i Flo[8], Fhi[8];
  Column<K, Sse2Lane, __m128i>(colLo, SpecialMask(K, 0), Flo);
  Column<K, Sse2Lane, __m128i>(colHi, SpecialMask(K, 4), Fhi);
  // The pack joins columns 0-3 and 4-7 into one row of eight and saturates to 16 bits.
  for (int v = 0; v < 8; ++v)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(nat + 8 * v), _mm_packs_epi32(Flo[v], Fhi[v]));
}

// ---------------------------------------------------------------- output

enum class Arrangement { kZigZag, kNatural, kNaturalTimes8, kTransposedBitReversed, kQuantised };

void ToZigZag(const i16* nat, i16* out) {
  // The table gives the zig-zag place of each natural position. The scatter cannot run in place,
  // so out must be a different array from nat.
  for (int n = 0; n < 64; ++n) out[InverseZigZagTable[n]] = nat[n];
}

// Quantising output: zig-zag order, each coefficient divided in single
// precision by its divisor, rounded to nearest with ties to even (the
// processor's default rounding) and saturated.
void Quantise(const i16* nat, const float* divisors, i16* out) {
  alignas(16) i16 zz[64];
  // Reordering comes first because the divisors are in zig-zag order, so one index k serves both
  // arrays.
  ToZigZag(nat, zz);
  // Clamping is done on the floats because the conversion turns any value outside the 32-bit range
  // into the lowest integer: a quotient of 3e9 would end as -32768 instead of 32767.
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  for (int k = 0; k < 64; k += 8) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(zz + k));
    const __m128i c0 = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16), c1 = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
    __m128 q0 = _mm_div_ps(_mm_cvtepi32_ps(c0), _mm_loadu_ps(divisors + k));
    __m128 q1 = _mm_div_ps(_mm_cvtepi32_ps(c1), _mm_loadu_ps(divisors + k + 4));
    q0 = _mm_min_ps(_mm_max_ps(q0, lo), hi);
    q1 = _mm_min_ps(_mm_max_ps(q1, lo), hi);
    // With the default rounding, 5 divided by 2 is 2.5 and gives 2, while 7 divided by 2 is 3.5
    // and gives 4.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(_mm_cvtps_epi32(q0), _mm_cvtps_epi32(q1)));
  }
}

// Each entry is its index with the three bits reversed: 3 is 011 and becomes 110, which is 6.
constexpr int kBitRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Arrange(Arrangement a, const i16* nat, i16* out) {
  switch (a) {
    case Arrangement::kZigZag: ToZigZag(nat, out); break;
    case Arrangement::kNatural: std::memcpy(out, nat, 64 * sizeof(i16)); break;
    case Arrangement::kNaturalTimes8:
      // The product is formed in int and cut to its low 16 bits, so 5000 becomes 40000 and is
      // stored as -25536.
      for (int n = 0; n < 64; ++n) out[n] = idct::Wrap16(nat[n] * 8);
      break;
    // Each run of eight outputs is one column, its vertical frequencies in bit-reversed order. For
    // u = 1 and p = 3, out[11] takes nat[49], vertical frequency 6.
    case Arrangement::kTransposedBitReversed:
      for (int u = 0; u < 8; ++u)
        for (int p = 0; p < 8; ++p) out[8 * u + p] = nat[8 * kBitRev3[p] + u];
      break;
    case Arrangement::kQuantised: break;  // needs the block's divisors: Quantise
  }
}

// The block loop of every kernel, with the checks in their order.
template <Kernel K, bool Sse2>
i32 Run(const CForwardDCT& t, const i16* samples, i16* coefficients, u16 unitCount, const u8* tableSelect,
        const FDCTQuantTables_t* quantTables, Arrangement arrangement) {
  if (!t.initialised) return -1;
  if (!samples || !coefficients) return -2;
  // Null pointers are refused even when there is nothing to do, but the quantiser tables are
  // checked after this return, so an empty call succeeds without them.
  if (unitCount == 0 || t.blocksPerUnit < 1) return 0;
  const bool quantise = arrangement == Arrangement::kQuantised;
  // Both divisor tables are required, even if tableSelect would pick just one of them.
  if (quantise && (!tableSelect || !quantTables || !quantTables->primary || !quantTables->secondary)) return -2;
  const std::size_t perUnit = static_cast<std::size_t>(t.blocksPerUnit);
  for (std::size_t unit = 0; unit < unitCount; ++unit) {
    for (std::size_t j = 0; j < perUnit; ++j) {
      // With 6 blocks per unit, block 3 of unit 2 starts at 64 * (2 * 6 + 3) = 960.
      const std::size_t off = 64 * (unit * perUnit + j);
      // The whole block is transformed into this local array before any output is written, which
      // is what allows coefficients to equal samples.
      alignas(16) i16 nat[64];
      if constexpr (Sse2)
        BlockSse2<K>(samples + off, nat);
      else
        BlockPlain<K>(samples + off, nat);
      // tableSelect is indexed by the block's place within its unit, so it needs blocksPerUnit
      // bytes and the same pattern applies to every unit.
      if (quantise)
        Quantise(nat, tableSelect[j] == 1 ? quantTables->primary : quantTables->secondary, coefficients + off);
      else
        Arrange(arrangement, nat, coefficients + off);
    }
  }
  return 0;
}

i32 PlainReciprocalCosine(const CForwardDCT& t, const i16* s, i16* c, u16 n, const u8* sel,
                          const FDCTQuantTables_t* q) {
  // Any nonzero zigZagOutput counts as zig-zag here. The divisor tables are passed on but not
  // used, since neither arrangement quantises.
  return Run<Kernel::kReciprocalCosine, false>(
      t, s, c, n, sel, q, t.zigZagOutput ? Arrangement::kZigZag : Arrangement::kTransposedBitReversed);
}
i32 PlainRotation(const CForwardDCT& t, const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  return Run<Kernel::kRotation8, false>(t, s, c, n, sel, q,
                                        t.zigZagOutput ? Arrangement::kZigZag : Arrangement::kNatural);
}
i32 Sse2ReciprocalCosine(const CForwardDCT& t, const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  // Only the value 1 gives zig-zag order without division; any other value quantises, and the call
  // then returns -2 if a table is missing.
  return Run<Kernel::kReciprocalCosine, true>(t, s, c, n, sel, q,
                                              t.zigZagOutput == 1 ? Arrangement::kZigZag : Arrangement::kQuantised);
}
i32 Sse2Rotation(const CForwardDCT& t, const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  // zigZagOutput has no effect on this kernel, whose output is in zig-zag order whatever its
  // value.
  return Run<Kernel::kRotation8, true>(t, s, c, n, sel, q, Arrangement::kZigZag);
}

}  // namespace

// A derived class that does not override this reports success while leaving coefficients
// untouched.
i32 CForwardDCT::Transform(const i16*, i16*, u16, const u8*, const FDCTQuantTables_t*) { return 0; }

i32 CForwardDCT::SetParameters(i32 blocksPerUnitValue, u8 zigZagOutputValue) {
  // The values are stored unchecked; a block count below 1 shows up later, as a Transform that
  // returns 0 and writes nothing.
  blocksPerUnit = blocksPerUnitValue;
  zigZagOutput = zigZagOutputValue;
  initialised = 1;
  return 0;
}

CBaseFDCT_8Bit_FullRes_IEEE::CBaseFDCT_8Bit_FullRes_IEEE() : kernel(PlainReciprocalCosine) {}
i32 CBaseFDCT_8Bit_FullRes_IEEE::Transform(const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  return kernel(*this, s, c, n, sel, q);
}
i32 CBaseFDCT_8Bit_FullRes_IEEE::SetMode(i32 mode) {
  // The kernel may be switched between calls, as the parameters live in the object and are kept.
  // The constructor's choice holds until then.
  kernel = mode == 1 ? PlainRotation : PlainReciprocalCosine;
  return 0;
}

COptFDCT_8Bit_FullRes_IEEE::COptFDCT_8Bit_FullRes_IEEE() : kernel(Sse2ReciprocalCosine) {}
i32 COptFDCT_8Bit_FullRes_IEEE::Transform(const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  return kernel(*this, s, c, n, sel, q);
}
i32 COptFDCT_8Bit_FullRes_IEEE::SetMode(i32 mode) {
  kernel = mode == 1 ? Sse2Rotation : Sse2ReciprocalCosine;
  return 0;
}

i32 CBaseFDCT_10Bit_FullRes_IEEE::Transform(const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  return Run<Kernel::kRotation10, false>(*this, s, c, n, sel, q,
                                         zigZagOutput ? Arrangement::kZigZag : Arrangement::kNatural);
}
i32 CBaseFDCT_10Bit_FullRes_IEEE::SetMode(i32) { return 0; }

i32 COptFDCT_10Bit_FullRes_IEEE::Transform(const i16* s, i16* c, u16 n, const u8* sel, const FDCTQuantTables_t* q) {
  // Outside zig-zag mode the coefficients are eight times those of the plain 10-bit class in the
  // same natural order: 100 there is 800 here. A consumer has to know which class produced them.
  return Run<Kernel::kRotation10, true>(*this, s, c, n, sel, q,
                                        zigZagOutput == 1 ? Arrangement::kZigZag : Arrangement::kNaturalTimes8);
}
i32 COptFDCT_10Bit_FullRes_IEEE::SetMode(i32) { return 0; }
