// SSE2 RGB input readers. A 16-pixel row segment is converted at once: the
// pixels are split into component vectors, brought to a 16-bit working scale
// (8-bit levels times 256), multiplied by the Q14 matrix into 32-bit sums for
// the even and the odd pixels apart, and only the result is rounded to the
// output precision. Loads and stores are unaligned, so any raster pitch,
// field offset and buffer address works.
#include <emmintrin.h>

#include "formatters/RGB_Input/RGBInputReaders.h"

using namespace fmtcodes;

namespace rgbin {
namespace {

// Eight pixels of four 16-bit units (four vectors of two pixels) into one
// vector per unit position.
inline void Split4(const __m128i* v, __m128i ch[4]) {
  const __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]), t1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i t2 = _mm_unpacklo_epi16(v[2], v[3]), t3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i w0 = _mm_unpacklo_epi16(t2, t3), w1 = _mm_unpackhi_epi16(t2, t3);
  ch[0] = _mm_unpacklo_epi64(u0, w0);
  ch[1] = _mm_unpackhi_epi64(u0, w0);
  ch[2] = _mm_unpacklo_epi64(u1, w1);
  ch[3] = _mm_unpackhi_epi64(u1, w1);
}

// 16 pixels of four units: ch[unit][half], 8 lanes each. Bytes come as
// value x 256, words as they stand.
inline void LoadPixels16(Raster r, const u8* src, __m128i ch[4][2]) {
  __m128i v[8];
  if (r == Raster::UChar) {
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
      v[2 * i] = _mm_unpacklo_epi8(z, x);
      v[2 * i + 1] = _mm_unpackhi_epi8(z, x);
    }
  } else {
    for (int i = 0; i < 8; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
  }
  for (int h = 0; h < 2; ++h) {
    __m128i c[4];
    Split4(v + 4 * h, c);
    for (int u = 0; u < 4; ++u) ch[u][h] = c[u];
  }
}

// Signed 32-bit lanes to 16-bit lanes keeping the low 16 bits.
inline __m128i PackLow16(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

inline __m128i Max32(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}
inline __m128i Min32(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}

// Raster component (as loaded) to the 16-bit working value.
inline __m128i Working(Raster r, __m128i x) {
  switch (r) {
    case Raster::UChar:
    case Raster::U10_6: return x;
    case Raster::Short: {
      // 8.2 fixed point of an 8-bit level times 257, back at the 16-bit scale.
      const __m128i n = _mm_srli_epi16(_mm_add_epi16(_mm_sub_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(32)), 6);
      return _mm_slli_epi16(n, 6);
    }
    case Raster::U2_14: {
      const __m128i k = _mm_set1_epi32((16 << 16) | 219), c = _mm_set1_epi16(16386);
      const __m128i top = _mm_set1_epi32(65535);
      __m128i t[2];
      for (int i = 0; i < 2; ++i) {
        const __m128i pairs = i == 0 ? _mm_unpacklo_epi16(x, c) : _mm_unpackhi_epi16(x, c);
        __m128i v = _mm_srai_epi32(_mm_madd_epi16(pairs, k), 6);
        v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
        t[i] = Min32(v, top);
      }
      return PackLow16(t[0], t[1]);
    }
  }
  return x;
}

// Unsigned 16 x 16 products of the even and of the odd lanes, as 32 bits.
inline void MulEO(__m128i x, i16 k, __m128i* e, __m128i* o) {
  const __m128i kv = _mm_set1_epi16(k);
  const __m128i lo = _mm_mullo_epi16(x, kv), hi = _mm_mulhi_epu16(x, kv);
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  *e = _mm_or_si128(_mm_and_si128(lo, low16), _mm_slli_epi32(hi, 16));
  *o = _mm_or_si128(_mm_srli_epi32(lo, 16), _mm_andnot_si128(low16, hi));
}

// One segment's results at the 16-bit scale, 32-bit lanes: half h holds
// pixels 8h .. 8h + 7; E the even pixels, O the odd ones.
struct Seg16 {
  __m128i yE[2], yO[2];
  __m128i cb[2], cr[2];  // chroma at the even pixels, filtered when asked
};

struct Coeffs {
  i16 yR, yG, yB, cbR, cbG, crG, crB;  // magnitudes; the Cb B and Cr R terms are 8379
};
inline Coeffs CoeffsFor(u32 bt601) {
  const Matrix& m = MatrixFor(bt601);
  return {static_cast<i16>(m.y[0]),   static_cast<i16>(m.y[1]),   static_cast<i16>(m.y[2]),  static_cast<i16>(-m.cb[0]),
          static_cast<i16>(-m.cb[1]), static_cast<i16>(-m.cr[1]), static_cast<i16>(-m.cr[2])};
}

// Arithmetic shift by 14 of the three-term sum plus the rounding term.
inline __m128i Q14(__m128i a, __m128i b, __m128i c, bool add) {
  const __m128i s = add ? _mm_add_epi32(_mm_add_epi32(a, b), c) : _mm_sub_epi32(_mm_sub_epi32(a, b), c);
  return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(8192)), 14);
}

inline void ConvertSegment(Raster r, const u8* src, const i8 off[4], const Coeffs& k, bool filter, Seg16* out) {
  __m128i ch[4][2];
  LoadPixels16(r, src, ch);
  __m128i cbE[2], cbO[2], crE[2], crO[2];
  const __m128i centre = _mm_set1_epi32(32768);
  for (int h = 0; h < 2; ++h) {
    const __m128i R = Working(r, ch[off[1]][h]), G = Working(r, ch[off[2]][h]), B = Working(r, ch[off[3]][h]);
    __m128i rE, rO, gE, gO, bE, bO;
    MulEO(R, k.yR, &rE, &rO);
    MulEO(G, k.yG, &gE, &gO);
    MulEO(B, k.yB, &bE, &bO);
    out->yE[h] = Q14(rE, gE, bE, true);
    out->yO[h] = Q14(rO, gO, bO, true);
    MulEO(B, 8379, &bE, &bO);
    MulEO(G, k.cbG, &gE, &gO);
    MulEO(R, k.cbR, &rE, &rO);
    cbE[h] = _mm_add_epi32(Q14(bE, gE, rE, false), centre);
    cbO[h] = _mm_add_epi32(Q14(bO, gO, rO, false), centre);
    MulEO(R, 8379, &rE, &rO);
    MulEO(G, k.crG, &gE, &gO);
    MulEO(B, k.crB, &bE, &bO);
    crE[h] = _mm_add_epi32(Q14(rE, gE, bE, false), centre);
    crO[h] = _mm_add_epi32(Q14(rO, gO, bO, false), centre);
  }
  for (int h = 0; h < 2; ++h) {
    if (!filter) {
      out->cb[h] = cbE[h];
      out->cr[h] = crE[h];
      continue;
    }
    // Left neighbours: the odd pixel before each even one; the segment's
    // first pixel stands in for its own.
    const __m128i lane0 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i firstCb = h == 0 ? _mm_and_si128(cbE[0], lane0) : _mm_srli_si128(cbO[0], 12);
    const __m128i firstCr = h == 0 ? _mm_and_si128(crE[0], lane0) : _mm_srli_si128(crO[0], 12);
    const __m128i leftCb = _mm_or_si128(_mm_slli_si128(cbO[h], 4), firstCb);
    const __m128i leftCr = _mm_or_si128(_mm_slli_si128(crO[h], 4), firstCr);
    out->cb[h] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(leftCb, cbO[h]), _mm_slli_epi32(cbE[h], 1)), 2);
    out->cr[h] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(leftCr, crO[h]), _mm_slli_epi32(crE[h], 1)), 2);
  }
}

// Rounding to the output precision, the limits (unsigned, the lower one
// first) and the level shift, in 32-bit lanes.
struct Finish {
  __m128i round, lumaLo, lumaHi, chromaLo, chromaHi, shift;
  int bits;  // right shift of the reduction: 8 (8-bit output) or 6 (10-bit)

  Finish(const Formatter& f, bool tenBit, i32 levelShift)
      : round(_mm_set1_epi32(tenBit ? 32 : 128)),
        lumaLo(_mm_set1_epi32(f.lumaMin)),
        lumaHi(_mm_set1_epi32(f.lumaMax)),
        chromaLo(_mm_set1_epi32(f.chromaMin)),
        chromaHi(_mm_set1_epi32(f.chromaMax)),
        shift(_mm_set1_epi32(levelShift)),
        bits(tenBit ? 6 : 8) {}

  __m128i Reduce(__m128i t) const { return _mm_sra_epi32(_mm_add_epi32(t, round), _mm_cvtsi32_si128(bits)); }
  __m128i Limit(__m128i v, bool luma) const {
    v = Max32(v, luma ? lumaLo : chromaLo);
    return _mm_sub_epi32(Min32(v, luma ? lumaHi : chromaHi), shift);
  }
  __m128i Luma(__m128i t) const { return Limit(Reduce(t), true); }
  __m128i Chroma(__m128i t) const { return Limit(Reduce(t), false); }
};

// Even and odd 32-bit results of one half back into pixel order, 16 bits.
inline __m128i Interleave(__m128i e, __m128i o) {
  const __m128i p = _mm_packs_epi32(e, o);
  return _mm_unpacklo_epi16(p, _mm_srli_si128(p, 8));
}

inline void Store8(i16* dst, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }

// ---- Macroblock readers into Y'CbCr blocks -----------------------------

i32 ReadMacroblocksVector(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count,
                          const u32* params) {
  f.samplesPerPixel = 4;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  i8 off[4];
  ComponentOffsets(f.colorComponentOrder, off);
  const bool tenBit = f.bitDepth == 10;
  const bool honoursNoShift = r != Raster::U10_6;
  const i32 shift = honoursNoShift && params[kNoLevelShift] != 0 ? 0 : (tenBit ? 512 : 128);
  MbLayout L;
  const i32 rc = BuildMbLayout(f, UnitBytes(r), r == Raster::U10_6, params[kStackedLuma] != 0, &L);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  if (count == 0) return FORMATTER_SUCCESSFUL;
  u32 v = 16;
  if (PartialRow(f, params)) {
    v = f.extraPlaneRows >= 16 ? 0 : 16u - f.extraPlaneRows;
    FillBlocks(blocks, static_cast<u64>(count) * L.samples, tenBit ? 511 : 127);
  }
  const bool is411 = L.chromaFormat == kChroma411;
  // The RGB_UCHAR reader takes a partial 4:1:1 row as v / 2 row steps of
  // both halves; the others fill the first half's rows, then the second's.
  // A stacked macroblock is 16 rows tall (segment n is row n): only its
  // rows above v exist.
  const bool stacked = params[kStackedLuma] != 0;
  auto read = [&](const MbSegment& s) {
    if (is411 && r == Raster::UChar && !stacked) return static_cast<u32>(s.order % 8) < v / 2;
    return s.order < v;
  };
  const Coeffs k = CoeffsFor(f.rgbMatrix601);
  const Finish fin(f, tenBit, shift);
  const bool filter = f.rgbInputMode != 0;
  const u32 unit = UnitBytes(r);
  for (u32 m = 0; m < count; ++m) {
    const u8* mbRaster = raster + static_cast<u64>(m) * L.pixels * 4 * unit;
    i16* mb = blocks + static_cast<u64>(m) * L.samples;
    for (u32 i = 0; i < L.count; ++i) {
      const MbSegment& s = L.seg[i];
      if (!read(s)) continue;
      Seg16 seg;
      ConvertSegment(r, mbRaster + (L.RowOffset(s.row) + static_cast<i64>(s.px) * 4) * unit, off, k, filter, &seg);
      for (int h = 0; h < 2; ++h) Store8(mb + s.yOff[h], Interleave(fin.Luma(seg.yE[h]), fin.Luma(seg.yO[h])));
      __m128i c[2][2];
      for (int h = 0; h < 2; ++h) {
        c[0][h] = fin.Chroma(seg.cb[h]);
        c[1][h] = fin.Chroma(seg.cr[h]);
      }
      const i32 dst[2] = {s.cbOff, s.crOff};
      for (int j = 0; j < 2; ++j) {
        if (dst[j] < 0) continue;
        if (is411) {
          // Pixels 0, 4, 8, 12: lanes 0 and 2 of each half.
          const __m128 a = _mm_castsi128_ps(c[j][0]), b = _mm_castsi128_ps(c[j][1]);
          const __m128i q = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(mb + dst[j]), _mm_packs_epi32(q, q));
        } else {
          Store8(mb + dst[j], _mm_packs_epi32(c[j][0], c[j][1]));
        }
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

// ---- Line readers ----------------------------------------------------------

// Byte-plane samples: 8-bit values; level-shifted ones as signed bytes.
struct BytePlanes {
  bool shifted;
  __m128i Pack(__m128i a, __m128i b) const {
    const __m128i w = _mm_packs_epi32(a, b);
    return shifted ? _mm_packs_epi16(w, w) : _mm_packus_epi16(w, w);
  }
  __m128i Pack16(__m128i w0, __m128i w1) const { return shifted ? _mm_packs_epi16(w0, w1) : _mm_packus_epi16(w0, w1); }
};

i32 ReadLinesVector(Raster r, CDCTInputFormatter& f, const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                    const u32* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster || !planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  LineGeometry g;
  const i32 rc = LineArrangement(f, UnitBytes(r), firstRow, &g);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  const u32 ssc = f.sampleSizeCode, fmt = f.sourceChromaFormat;
  if (ssc == 2 && fmt != kChroma422) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  if (ssc != 1 && ssc != 2) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  // Whole 16-pixel groups only: a partial group would pass the row's end.
  if (f.width % 16 != 0) return FORMATTER_ERROR_ODD_WIDTH;
  if (endRow < firstRow) endRow = firstRow;

  i8 off[4];
  ComponentOffsets(f.colorComponentOrder, off);
  const Coeffs k = CoeffsFor(f.rgbMatrix601);
  const bool filter = f.rgbInputMode != 0;
  const bool noShift = params[kNoLevelShift] == 1;
  const u64 w = f.width;
  const u64 P = static_cast<u64>(f.halfHeightPlanes ? f.height / 2 : f.height) + f.extraPlaneRows;
  const u32 unit = UnitBytes(r);
  auto rowPtr = [&](u64 pairFromStart, bool second) {
    return raster + (second ? g.b : g.a) + static_cast<i64>(pairFromStart) * g.advance;
  };

  if (ssc == 2) {
    const u32 p0 = firstRow >> 1, p1 = endRow >> 1;
    if (p0 >= p1) return FORMATTER_SUCCESSFUL;
    const u64 rows = 2ull * (p1 - p0);
    if (!BandFitsPlanes(f, 1, firstRow + rows, firstRow + rows)) return FORMATTER_OPERATION_NOTSUPPORTED;
    const bool tenBit = f.bitDepth == 10;
    const Finish fin(f, tenBit, noShift ? 0 : (tenBit ? 512 : 128));
    i16* base = reinterpret_cast<i16*>(planes);
    for (u64 i = 0; i < rows; ++i) {
      const u8* src = rowPtr(i / 2, (i & 1) != 0);
      i16* y = base + (firstRow + i) * w;
      i16* cb = base + w * P + (firstRow + i) * (w / 2);
      i16* cr = cb + (w / 2) * P;
      for (u64 x = 0; x < w; x += 16) {
        Seg16 s;
        ConvertSegment(r, src + x * 4 * unit, off, k, filter, &s);
        for (int h = 0; h < 2; ++h) Store8(y + x + 8 * h, Interleave(fin.Luma(s.yE[h]), fin.Luma(s.yO[h])));
        Store8(cb + x / 2, _mm_packs_epi32(fin.Chroma(s.cb[0]), fin.Chroma(s.cb[1])));
        Store8(cr + x / 2, _mm_packs_epi32(fin.Chroma(s.cr[0]), fin.Chroma(s.cr[1])));
      }
    }
    return FORMATTER_SUCCESSFUL;
  }

  // Byte planes: groups of four rows (two row pairs), then a final pair,
  // counted from the band's own rows: counted from multiples of 4, a band
  // that starts between them (2..4) would read and write past its end.
  const u32 groups = (endRow - firstRow) / 4;
  const u32 rem = (endRow - firstRow) % 4;
  const bool finalPair = rem == 2;
  if (groups == 0 && !finalPair) return rem ? FORMATTER_ERROR_ODD_WIDTH : FORMATTER_SUCCESSFUL;
  const bool is420 = fmt == 256 || fmt == 512;
  if (fmt != kChroma422 && !is420) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  const bool half = f.halfHeightPlanes != 0;
  // Rows per group and first rows: halved planes keep rows r0 and r2, and
  // their band starts at half its first row.
  const u32 lumaPer = half ? 2 : 4;
  const u32 chromaPer = is420 ? (half ? 1 : 2) : (half ? 2 : 4);
  const u64 lumaStart = half ? firstRow / 2 : firstRow;
  const u64 chromaStart = is420 ? (half ? firstRow / 4 : firstRow / 2) : lumaStart;
  const u64 lumaEnd = lumaStart + static_cast<u64>(groups) * lumaPer + (finalPair ? 2 : 0);
  const u64 chromaEnd = chromaStart + static_cast<u64>(groups) * chromaPer + (finalPair ? (is420 ? 1 : 2) : 0);
  if (!BandFitsPlanes(f, is420 ? 2 : 1, lumaEnd, chromaEnd)) return FORMATTER_OPERATION_NOTSUPPORTED;

  const u32 chromaDiv = is420 ? 2 : 1;
  u8* yPlane = planes;
  u8* cbPlane = planes + w * P;
  u8* crPlane = cbPlane + (w / 2) * (P / chromaDiv);
  // Byte planes hold 8-bit samples whatever bitDepth says: RGB_UCHAR rounds
  // once to 8 bits, the word formats to 10 bits and then to 8.
  const bool viaTen = r != Raster::UChar;
  const Finish fin8(f, false, noShift ? 0 : 128);
  const BytePlanes out{!noShift};
  const __m128i two = _mm_set1_epi32(2), one = _mm_set1_epi32(1);
  auto toWorking = [&](__m128i t) {  // 8-bit values, or 10-bit for viaTen
    return viaTen ? _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(32)), 6)
                  : _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(128)), 8);
  };
  auto to8 = [&](__m128i v) { return viaTen ? _mm_srai_epi32(_mm_add_epi32(v, two), 2) : v; };
  auto avg = [&](__m128i a, __m128i b) { return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), one), 1); };
  auto finishC = [&](__m128i v8) { return fin8.Limit(v8, false); };
  // Pairing of the 4:2:0 chroma rows in a group: frame rows r0+r1, r2+r3
  // for orders 64, 128, 256; same-field rows r0+r2, r1+r3 otherwise.
  const bool frameChroma = f.bufferFieldOrder == 64 || f.bufferFieldOrder == 128 || f.bufferFieldOrder == 256;

  auto convertRows = [&](u64 pairIndex, u32 nrows, Seg16(*segs)[4], u64 x) {
    for (u32 i = 0; i < nrows; ++i) {
      ConvertSegment(r, rowPtr(pairIndex + i / 2, (i & 1) != 0) + x * 4 * unit, off, k, filter, &(*segs)[i]);
    }
  };
  auto run = [&](u64 pairIndex, u32 nrows, u64 yRow, u64 cRow) {
    const u32 lumaRows = nrows == 4 && half ? 2 : nrows;
    for (u64 x = 0; x < w; x += 16) {
      Seg16 segs[4];
      convertRows(pairIndex, nrows, &segs, x);
      for (u32 i = 0; i < lumaRows; ++i) {
        const Seg16& s = segs[lumaRows == nrows ? i : 2 * i];
        __m128i wv[2];
        for (int h = 0; h < 2; ++h) {
          wv[h] = Interleave(fin8.Limit(to8(toWorking(s.yE[h])), true), fin8.Limit(to8(toWorking(s.yO[h])), true));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yPlane + (yRow + i) * w + x), out.Pack16(wv[0], wv[1]));
      }
      // Chroma rows of this run and the working values they come from.
      __m128i c[2][4][2];  // [Cb/Cr][row][half]
      u32 nc = 0;
      for (int j = 0; j < 2; ++j) {
        for (u32 i = 0; i < nrows; ++i) {
          for (int h = 0; h < 2; ++h) c[j][i][h] = toWorking(j == 0 ? segs[i].cb[h] : segs[i].cr[h]);
        }
      }
      __m128i rowsOut[2][4][2];
      if (!is420) {
        const u32 keep = nrows == 4 && half ? 2 : nrows;
        for (u32 i = 0; i < keep; ++i) {
          const u32 src = keep == nrows ? i : 2 * i;
          for (int j = 0; j < 2; ++j)
            for (int h = 0; h < 2; ++h) rowsOut[j][i][h] = to8(c[j][src][h]);
        }
        nc = keep;
      } else {
        // Signed averages of two rows; a final pair of field-paired rows
        // has no partner row and keeps its first row's chroma.
        const u32 pairs[2][2] = {{0, frameChroma ? 1u : 2u}, {frameChroma ? 2u : 1u, 3}};
        const u32 want = nrows == 2 ? 1 : (half ? 1 : 2);
        for (u32 i = 0; i < want; ++i) {
          u32 a = pairs[i][0], b = pairs[i][1];
          if (nrows == 2 && !frameChroma) b = a;
          for (int j = 0; j < 2; ++j)
            for (int h = 0; h < 2; ++h) rowsOut[j][i][h] = to8(avg(c[j][a][h], c[j][b][h]));
        }
        nc = want;
      }
      for (u32 i = 0; i < nc; ++i) {
        for (int j = 0; j < 2; ++j) {
          u8* plane = j == 0 ? cbPlane : crPlane;
          const __m128i b = out.Pack(finishC(rowsOut[j][i][0]), finishC(rowsOut[j][i][1]));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + (cRow + i) * (w / 2) + x / 2), b);
        }
      }
    }
  };
  for (u32 gi = 0; gi < groups; ++gi)
    run(2ull * gi, 4, lumaStart + static_cast<u64>(gi) * lumaPer, chromaStart + static_cast<u64>(gi) * chromaPer);
  if (finalPair) {
    run(2ull * groups, 2, lumaStart + static_cast<u64>(groups) * lumaPer,
        chromaStart + static_cast<u64>(groups) * chromaPer);
  }
  return rem & 1 ? FORMATTER_ERROR_ODD_WIDTH : FORMATTER_SUCCESSFUL;
}

// ---- RGB-domain macroblock readers -------------------------------------

// R, G, B of 16 pixels as 16-bit vectors [component][half], raw values
// (bytes as they stand).
inline void LoadRgb16(Raster r, const u8* src, const RgbPixel& px, __m128i out[3][2]) {
  const u32 pos[3] = {px.r, px.g, px.b};
  if (px.samples == 4) {
    __m128i ch[4][2];
    LoadPixels16(r, src, ch);
    for (int c = 0; c < 3; ++c)
      for (int h = 0; h < 2; ++h) out[c][h] = r == Raster::UChar ? _mm_srli_epi16(ch[pos[c]][h], 8) : ch[pos[c]][h];
    return;
  }
  alignas(16) u16 v[3][16];
  for (u32 x = 0; x < 16; ++x) {
    for (u32 c = 0; c < 3; ++c) {
      const u32 i = x * 3 + pos[c];
      if (r == Raster::UChar) {
        v[c][x] = src[i];
      } else {
        u16 word;
        __builtin_memcpy(&word, src + 2 * i, 2);
        v[c][x] = word;
      }
    }
  }
  for (int c = 0; c < 3; ++c)
    for (int h = 0; h < 2; ++h) out[c][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(v[c] + 8 * h));
}

// Working value at 10 bits, limited to 0..1023.
inline __m128i RgbWorking10(Raster r, __m128i x) {
  const __m128i top = _mm_set1_epi16(1023);
  switch (r) {
    case Raster::UChar: return _mm_slli_epi16(x, 2);
    case Raster::Short: {
      // (255 w + 8192) >> 14 in 32-bit lanes.
      const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi32(8192);
      __m128i t[2];
      for (int i = 0; i < 2; ++i) {
        const __m128i w = i == 0 ? _mm_unpacklo_epi16(x, z) : _mm_unpackhi_epi16(x, z);
        t[i] = _mm_srli_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(w, 8), w), round), 14);
      }
      return _mm_packs_epi32(t[0], t[1]);
    }
    case Raster::U10_6:
      // (w + 32) >> 6 without leaving 16 bits.
      return _mm_min_epi16(_mm_add_epi16(_mm_srli_epi16(x, 6), _mm_and_si128(_mm_srli_epi16(x, 5), _mm_set1_epi16(1))),
                           top);
    case Raster::U2_14: return _mm_srli_epi16(Working(Raster::U2_14, x), 6);
  }
  return x;
}

i32 ReadRgbMacroblocksVector(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count,
                             const u32* params) {
  RgbPixel px;
  if (!RgbDomainPixel(f.colorComponentOrder, &px)) return FORMATTER_OPERATION_NOTSUPPORTED;
  f.samplesPerPixel = static_cast<u8>(px.samples);
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  const u32 unit = UnitBytes(r);
  RgbDomainLayout L;
  const i32 rc = BuildRgbDomainLayout(f, unit, px.samples, &L);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  if (count == 0) return FORMATTER_SUCCESSFUL;
  u32 v = 16;
  if (PartialRow(f, params)) {
    v = f.extraPlaneRows >= 16 ? 0 : 16u - f.extraPlaneRows;
    FillBlocks(blocks, 768ull * count, f.bitDepth == 10 ? 511 : 127);
  }
  const __m128i shift = _mm_set1_epi16(512);
  for (u32 m = 0; m < count; ++m) {
    i16* mb = blocks + 768ull * m;
    for (u32 row = 0; row < v; ++row) {
      const u8* src = raster + (static_cast<u64>(m) * 16 * px.samples + L.rowOff[row]) * unit;
      __m128i rgb[3][2];
      LoadRgb16(r, src, px, rgb);
      for (u32 c = 0; c < 3; ++c) {
        for (u32 h = 0; h < 2; ++h) {
          const u32 q = (row / 8) * 2 + h;
          Store8(mb + L.block[4 * c + q] + (row % 8) * 8, _mm_sub_epi16(RgbWorking10(r, rgb[c][h]), shift));
        }
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace

i32 ReadMacroblocksSSE2(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count, const u32* params) {
  return ReadMacroblocksVector(r, f, raster, blocks, count, params);
}
i32 ReadLinesSSE2(Raster r, CDCTInputFormatter& f, const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                  const u32* params) {
  return ReadLinesVector(r, f, raster, planes, firstRow, endRow, params);
}
i32 ReadRgbMacroblocksSSE2(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count,
                           const u32* params) {
  return ReadRgbMacroblocksVector(r, f, raster, blocks, count, params);
}

}  // namespace rgbin
