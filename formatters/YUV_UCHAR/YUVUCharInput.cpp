// Input readers of the YUV_UCHAR family: an 8-bit 4:2:2 raster read back
// into level-shifted 8x8 blocks or into planar rows. The plain and the SSE2
// class share the walk; they differ in the sample scaling, the pad value,
// the rows a partial macroblock row reads, the block spacing of the 4:2:0
// and 4:1:1 forms and the row modes. Every block and row is checked to lie
// inside its macroblock or plane before anything is written.
#include "formatters/YUV_UCHAR/YUVUCharInput.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "formatters/core/FormatterCodes.h"

namespace yuvuchar {

using namespace fmtcodes;

namespace {

enum ParamIndex : u32 { kPad = 0, kNoShift = 2, kStacked = 3 };

// Where the raster's line sequence is: line 2p at a + p * step, line 2p + 1
// at b + p * step (bytes from the raster start).
struct Geometry {
  i64 a = 0, b = 0, step = 0;
  u32 lineBytes = 0;
  i64 Line(u64 n) const { return ((n & 1) ? b : a) + static_cast<i64>(n >> 1) * step; }
};

bool SourceGeometry(const Formatter& f, Geometry& g) {
  const i64 R = f.inRowBytes ? f.inRowBytes : 2 * i64(f.width);
  const i64 second = i64(f.height >> 1) * R + f.fieldGap;
  const u32 o = f.bufferFieldOrder;
  const bool sep = f.separateFields == 1;
  if (IsInterleavedOrder(o)) {
    g.a = 0;
    g.b = sep ? R : 2 * R;
    g.step = sep ? 2 * R : 4 * R;
    g.lineBytes = static_cast<u32>(sep ? R : 2 * R);
  } else if (IsFirstFieldFirstOrder(o) || IsSecondFieldFirstOrder(o)) {
    const bool firstFirst = IsFirstFieldFirstOrder(o);
    g.a = sep && !firstFirst ? second : 0;
    g.b = sep ? (firstFirst ? second : 0) : R;
    g.step = sep ? R : 2 * R;
    g.lineBytes = static_cast<u32>(sep ? R : 2 * R);
  } else {
    return false;
  }
  return true;
}

// The class's sample rules, read once per call.
struct Rules {
  bool sse2;
  i32 scaleShift;  // plain: bitDepth - 8; SSE2: 2 for bitDepth 10, else 0
  i32 shift;       // level shift subtracted (0 when switched off)
  i32 lumaMin, lumaMax, chromaMin, chromaMax;
};

Rules RulesFor(const Formatter& f, bool sse2, bool levelShift) {
  Rules r{};
  r.sse2 = sse2;
  r.scaleShift = sse2 ? (f.bitDepth == 10 ? 2 : 0) : f.bitDepth - 8;
  const i32 centre = sse2 ? (f.bitDepth == 10 ? 512 : 128) : 1 << (f.bitDepth - 1);
  r.shift = levelShift ? centre : 0;
  r.lumaMin = f.lumaMin;
  r.lumaMax = f.lumaMax;
  r.chromaMin = f.chromaMin;
  r.chromaMax = f.chromaMax;
  return r;
}

inline i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline i16 Luma(const Rules& r, i32 v) {
  return static_cast<i16>(Clamp(v << r.scaleShift, r.lumaMin, r.lumaMax) - r.shift);
}
inline i16 Chroma(const Rules& r, i32 v) {
  return static_cast<i16>(Clamp(v << r.scaleShift, r.chromaMin, r.chromaMax) - r.shift);
}

// One raster line of `pairs` pixel pairs into y (2 a pair), cb and cr (one
// per chromaEvery pairs, from the first pair of each). uyvy: Cb Y0 Cr Y1.
void ConvertLine(const Rules& r, const u8* line, u32 pairs, bool uyvy, u32 chromaEvery, i16* y, i16* cb, i16* cr) {
  const int oy = uyvy ? 1 : 0, ocb = uyvy ? 0 : 1, ocr = uyvy ? 2 : 3;
  u32 j = 0;
  if (r.sse2 && chromaEvery == 1) {
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const __m128i lMin = _mm_set1_epi16(static_cast<i16>(r.lumaMin)),
                  lMax = _mm_set1_epi16(static_cast<i16>(r.lumaMax));
    const __m128i cMin = _mm_set1_epi16(static_cast<i16>(r.chromaMin)),
                  cMax = _mm_set1_epi16(static_cast<i16>(r.chromaMax));
    const __m128i shift = _mm_set1_epi16(static_cast<i16>(r.shift));
    const __m128i scale = _mm_cvtsi32_si128(r.scaleShift);
    // Limits above 32767 are u16 values: compare as unsigned by biasing.
    auto clampU = [](__m128i v, __m128i lo, __m128i hi) {
      const __m128i bias = _mm_set1_epi16(static_cast<i16>(0x8000));
      v = _mm_xor_si128(v, bias);
      v = _mm_max_epi16(v, _mm_xor_si128(lo, bias));
      v = _mm_min_epi16(v, _mm_xor_si128(hi, bias));
      return _mm_xor_si128(v, bias);
    };
    for (; j + 8 <= pairs; j += 8) {  // 16 pixels, 32 bytes
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * j));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * j + 16));
      // Even bytes and odd bytes of the 32.
      const __m128i even = _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte));
      const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
      const __m128i ys = uyvy ? odd : even, cs = uyvy ? even : odd;  // cs: Cb Cr Cb Cr ...
      const __m128i zero = _mm_setzero_si128();
      const __m128i y0 = _mm_sll_epi16(_mm_unpacklo_epi8(ys, zero), scale);
      const __m128i y1 = _mm_sll_epi16(_mm_unpackhi_epi8(ys, zero), scale);
      const __m128i cbs = _mm_sll_epi16(_mm_and_si128(cs, lowByte), scale);
      const __m128i crs = _mm_sll_epi16(_mm_srli_epi16(cs, 8), scale);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * j), _mm_sub_epi16(clampU(y0, lMin, lMax), shift));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * j + 8), _mm_sub_epi16(clampU(y1, lMin, lMax), shift));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + j), _mm_sub_epi16(clampU(cbs, cMin, cMax), shift));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + j), _mm_sub_epi16(clampU(crs, cMin, cMax), shift));
    }
  }
  for (; j < pairs; ++j) {
    const u8* p = line + 4 * std::size_t(j);
    y[2 * j] = Luma(r, p[oy]);
    y[2 * j + 1] = Luma(r, p[oy + 2]);
    if (j % chromaEvery == 0) {
      cb[j / chromaEvery] = Chroma(r, p[ocb]);
      cr[j / chromaEvery] = Chroma(r, p[ocr]);
    }
  }
}

inline bool BlockFits(i32 at, u32 slot) { return at >= 0 && u32(at) + 64 <= slot; }

}  // namespace

i32 ValidateInput(const Formatter& f) {
  return f.bitDepth >= 8 && f.bitDepth <= 15 ? FORMATTER_SUCCESSFUL : FORMATTER_OPERATION_NOTSUPPORTED;
}

template <bool Sse2>
i32 ReadMacroblocks(CDCTInputFormatter& f, const u8* src, i16* blocks, u32 count, const u32* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!src || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  f.samplesPerPixel = 2;
  Geometry g;
  if (!SourceGeometry(f, g)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  const u32 chroma = f.sourceChromaFormat;
  if (chroma != kChroma422 && chroma != kChroma420Alternate && chroma != kChroma411)
    return FORMATTER_OPERATION_NOTSUPPORTED;

  const bool halfBlocks = chroma == kChroma422 && (f.blockLayout == 2 || f.blockLayout == 8);
  const bool stacked = chroma == kChroma411 && params[kStacked] != 0;
  const u16* bo = f.blockOrder;
  // Slot spacing and the block positions of the form.
  u32 slot = 512;
  if (!Sse2) slot = chroma == kChroma422 ? (halfBlocks ? 256 : 512) : 384;
  const i32 cbBase = chroma == kChroma422 ? -1 : 8 * i32(bo[4]) - 64,
            crBase = chroma == kChroma422 ? -1 : 8 * i32(bo[6]);
  {
    i32 used[8];
    int n = 0;
    if (chroma == kChroma422) {
      const int entries = halfBlocks ? 4 : 8;
      const u8 halfSet[4] = {0, 1, 4, 6};
      for (int i = 0; i < entries; ++i) used[n++] = 8 * i32(bo[halfBlocks ? halfSet[i] : i]);
    } else {
      for (int i = 0; i < 4; ++i) used[n++] = 8 * i32(bo[i]);
      used[n++] = cbBase;
      used[n++] = crBase;
    }
    // Every block inside its slot and none over another.
    for (int i = 0; i < n; ++i) {
      if (!BlockFits(used[i], slot)) return FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT;
      for (int k = 0; k < i; ++k)
        if (used[i] < used[k] + 64 && used[k] < used[i] + 64) return FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT;
    }
  }

  const Rules r = RulesFor(f, Sse2, params[kNoShift] == 0);
  i32 upper = 4, lower = 4;
  if (params[kPad] != 0 && f.extraPlaneRows != 0) {
    const i32 e = f.extraPlaneRows > 16 ? 16 : f.extraPlaneRows;
    const i16 pad = static_cast<i16>(Sse2 ? (f.bitDepth == 10 ? 511 : 127) : (1 << (f.bitDepth - 1)) - 1);
    // The macroblocks' own slots only: 384 or 256 samples each in the
    // plain class's 4:2:0, 4:1:1 and 16x8 forms.
    for (u64 i = 0; i < u64(count) * slot; ++i) blocks[i] = pad;
    if (Sse2) {
      upper = e <= 8 ? 4 : 8 - e / 2;
      lower = e <= 8 ? (8 - e) / 2 : 0;
    } else if (f.separateFields == 1) {
      // Separate fields keep the upper half only, and of it no more than
      // the picture holds (its full upper half would leave the raster).
      upper = e <= 8 ? 4 : 8 - e / 2;
      lower = 0;
    } else {
      upper = e <= 8 ? 4 : 8 - e / 2;
      lower = e <= 8 ? 4 - e / 2 : 0;
    }
  }
  if (halfBlocks) lower = 0;
  const bool uyvy = f.colorComponentOrder == kOrderCbY0CrY1;

  for (u32 m = 0; m < count; ++m) {
    i16* mb = blocks + std::size_t(m) * slot;
    if (chroma == kChroma411 && !stacked) {
      // 32 x 8 pixels: every line a row of each of the four luma blocks.
      const u8* base = src + std::size_t(m) * 64;
      for (i32 line = 0; line < 2 * upper; ++line) {
        i16 y[32], cb[8], cr[8];
        ConvertLine(r, base + g.Line(u32(line)), 16, uyvy, 2, y, cb, cr);
        for (int b = 0; b < 4; ++b) std::memcpy(mb + 8 * bo[b] + 8 * line, y + 8 * b, 16);
        std::memcpy(mb + cbBase + 8 * line, cb, 16);
        std::memcpy(mb + crBase + 8 * line, cr, 16);
      }
      continue;
    }
    const u8* base = src + std::size_t(m) * 32;
    for (i32 pair = 0; pair < upper + lower; ++pair) {
      const bool low = pair >= upper;
      for (int half = 0; half < 2; ++half) {
        const u32 line = u32(2 * pair + half);
        const i32 row = 2 * (low ? pair - upper : pair) + half;  // row inside the blocks
        i16 y[16], cb[8], cr[8];
        ConvertLine(r, base + g.Line(line), 8, uyvy, chroma == kChroma411 ? 2 : 1, y, cb, cr);
        std::memcpy(mb + 8 * bo[low ? 2 : 0] + 8 * row, y, 16);
        std::memcpy(mb + 8 * bo[low ? 3 : 1] + 8 * row, y + 8, 16);
        if (chroma == kChroma422) {
          std::memcpy(mb + 8 * bo[low ? 5 : 4] + 8 * row, cb, 16);
          std::memcpy(mb + 8 * bo[low ? 7 : 6] + 8 * row, cr, 16);
        } else if (chroma == kChroma420Alternate) {
          // Pairs 0, 2, 4, 6 give Cr rows, pairs 1, 3, 5, 7 Cb rows.
          const i32 crow = (pair / 2) * 2 + half;
          std::memcpy(pair % 2 == 0 ? mb + crBase + 8 * crow : mb + cbBase + 8 * crow, pair % 2 == 0 ? cr : cb, 16);
        } else {
          // 4:1:1 as 16 x 16: four chroma samples of an upper line, then
          // those of the line eight below.
          const i32 crow = row, col = low ? 4 : 0;
          std::memcpy(mb + cbBase + 8 * crow + col, cb, 8);
          std::memcpy(mb + crBase + 8 * crow + col, cr, 8);
        }
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

template i32 ReadMacroblocks<false>(CDCTInputFormatter&, const u8*, i16*, u32, const u32*);
template i32 ReadMacroblocks<true>(CDCTInputFormatter&, const u8*, i16*, u32, const u32*);

template <bool Sse2>
i32 ReadLines(CDCTInputFormatter& f, const u8* src, u8* planes, u32 first, u32 end, const u32* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!src || !planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  Geometry g;
  if (!SourceGeometry(f, g)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  f.lineBytes = g.lineBytes;
  const u32 code = f.sampleSizeCode;
  const bool bytes = Sse2 && code == 1;
  // Rows of 16-bit samples: SSE2 code 2; plain 2 (rows 2 width bytes
  // apart) and 3 (4 width bytes apart). Other codes would overlap rows.
  if (!bytes && code != 2 && (Sse2 || code != 3)) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  const u32 chroma = f.sourceChromaFormat;
  const bool is422 = chroma == kChroma422;
  if (!is422 && (!bytes || (chroma != kChroma420 && chroma != 512))) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  if (first & 1) return FORMATTER_OPERATION_NOTSUPPORTED;  // a window starts on a line pair
  if (end <= first) return FORMATTER_SUCCESSFUL;

  const bool half = f.halfHeightPlanes != 0;
  const u64 yRows = u64(half ? f.height / 2 : f.height) + f.extraPlaneRows;
  const u64 cRows = is422 ? yRows : yRows / 2;
  const u64 w = f.width, cw = w / 2;
  const u32 pairs = f.width / 2;
  const bool uyvy = f.colorComponentOrder == kOrderCbY0CrY1;
  const Rules r = RulesFor(f, Sse2, params[kNoShift] != 1);

  if (!bytes) {
    std::vector<i16> y(2 * std::size_t(pairs) + 16), cb(pairs + 8), cr(pairs + 8);
    const u64 lines = 2 * u64(end / 2 - first / 2);
    if (first + lines > yRows) return FORMATTER_OPERATION_NOTSUPPORTED;  // past the planes
    const u64 unit = code == 3 ? 4 : 2;                                  // bytes from one sample slot to the next row's
    const u64 yPitch = w * unit, cPitch = cw * unit;
    u8* yPlane = planes;
    u8* cbPlane = yPlane + yRows * yPitch;
    u8* crPlane = cbPlane + cRows * cPitch;
    for (u64 n = first; n < first + lines; ++n) {
      ConvertLine(r, src + g.Line(n), pairs, uyvy, 1, y.data(), cb.data(), cr.data());
      std::memcpy(yPlane + n * yPitch, y.data(), 2 * w);
      std::memcpy(cbPlane + n * cPitch, cb.data(), 2 * cw);
      std::memcpy(crPlane + n * cPitch, cr.data(), 2 * cw);
    }
    return FORMATTER_SUCCESSFUL;
  }

  // 8-bit rows, four lines A, B, C, D at a time.
  const u32 count = end - first;
  const u32 groups = count / 4;
  const bool tailPair = (count % 4) >= 2;
  const bool pairAverage = chroma != kChroma422 && (f.bufferFieldOrder >= 64);  // orders 64 ... 1024
  // Rows each plane receives, checked against the planes first.
  const u64 yOut = half ? 2 * u64(groups) + (tailPair ? 1 : 0) : 4 * u64(groups) + (tailPair ? 2 : 0);
  const u64 yStart = half ? first / 2 : first;
  const u64 cPerGroup = is422 ? (half ? 2 : 4) : (half ? 1 : 2);
  const u64 cOut = cPerGroup * groups + (tailPair ? (is422 ? (half ? 1 : 2) : 1) : 0);
  const u64 cStart = is422 ? yStart : (half ? first / 4 : first / 2);
  if (yStart + yOut > yRows || cStart + cOut > cRows) return FORMATTER_OPERATION_NOTSUPPORTED;
  u8* yPlane = planes;
  u8* cbPlane = yPlane + yRows * w;
  u8* crPlane = cbPlane + cRows * cw;
  auto toBytes = [](const i16* s, u64 n, u8* d) {
    for (u64 i = 0; i < n; ++i) d[i] = static_cast<u8>(Clamp(s[i], 0, 255));
  };
  std::vector<i16> prevCb(pairs + 8, 0), prevCr(pairs + 8, 0);
  u64 yRow = yStart, cRow = cStart;
  std::vector<i16> lineY[4], lineCb[4], lineCr[4];
  for (int k = 0; k < 4; ++k)
    lineY[k].resize(2 * std::size_t(pairs) + 16), lineCb[k].resize(pairs + 8), lineCr[k].resize(pairs + 8);
  auto avgRow = [&](const std::vector<i16>& a, const std::vector<i16>& b, u8* d) {
    for (u32 i = 0; i < pairs; ++i) d[i] = static_cast<u8>(Clamp((a[i] + b[i] + 1) >> 1, 0, 255));
  };
  for (u32 gIdx = 0; gIdx < groups; ++gIdx) {
    const u64 n0 = first + 4 * u64(gIdx);
    for (int k = 0; k < 4; ++k)
      ConvertLine(r, src + g.Line(n0 + k), pairs, uyvy, 1, lineY[k].data(), lineCb[k].data(), lineCr[k].data());
    for (int k = 0; k < 4; ++k) {
      if (half && (k & 1)) continue;
      toBytes(lineY[k].data(), w, yPlane + (yRow++) * w);
    }
    if (is422) {
      for (int k = 0; k < 4; ++k) {
        if (half && (k & 1)) continue;
        toBytes(lineCb[k].data(), cw, cbPlane + cRow * cw);
        toBytes(lineCr[k].data(), cw, crPlane + cRow * cw);
        ++cRow;
      }
    } else {
      const int p0[2] = {0, pairAverage ? 2 : 1}, p1[2] = {pairAverage ? 1 : 2, 3};
      for (int q = 0; q < (half ? 1 : 2); ++q) {
        avgRow(lineCb[p0[q]], lineCb[p1[q]], cbPlane + cRow * cw);
        avgRow(lineCr[p0[q]], lineCr[p1[q]], crPlane + cRow * cw);
        ++cRow;
      }
    }
    prevCb = lineCb[2];
    prevCr = lineCr[2];
  }
  if (tailPair) {
    const u64 n0 = first + 4 * u64(groups);
    for (int k = 0; k < 2; ++k)
      ConvertLine(r, src + g.Line(n0 + k), pairs, uyvy, 1, lineY[k].data(), lineCb[k].data(), lineCr[k].data());
    for (int k = 0; k < (half ? 1 : 2); ++k) toBytes(lineY[k].data(), w, yPlane + (yRow++) * w);
    if (is422) {
      for (int k = 0; k < (half ? 1 : 2); ++k) {
        toBytes(lineCb[k].data(), cw, cbPlane + cRow * cw);
        toBytes(lineCr[k].data(), cw, crPlane + cRow * cw);
        ++cRow;
      }
    } else if (pairAverage) {
      avgRow(lineCb[0], lineCb[1], cbPlane + cRow * cw);
      avgRow(lineCr[0], lineCr[1], crPlane + cRow * cw);
    } else {
      // The first line with line C of the group before (zeros without one).
      avgRow(lineCb[0], prevCb, cbPlane + cRow * cw);
      avgRow(lineCr[0], prevCr, crPlane + cRow * cw);
    }
  }
  if (count & 1) return FORMATTER_ERROR_ODD_WIDTH;  // odd line count, after the rest is written
  return FORMATTER_SUCCESSFUL;
}

template i32 ReadLines<false>(CDCTInputFormatter&, const u8*, u8*, u32, u32, const u32*);
template i32 ReadLines<true>(CDCTInputFormatter&, const u8*, u8*, u32, u32, const u32*);

}  // namespace yuvuchar
