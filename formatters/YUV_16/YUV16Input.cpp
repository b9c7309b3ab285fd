// Input readers of the 16-bit and float Y'CbCr families: the element
// decoding of the plain classes, the source rows, the block walk and the
// line walk of both classes. Blocks and plane rows are checked to lie
// inside their macroblock or plane before anything is written.
#include "formatters/YUV_16/YUV16Input.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "formatters/core/FormatterCodes.h"

namespace yuv16 {

using namespace fmtcodes;

namespace input {
namespace {

inline u16 Clamp16(i32 v) { return u16(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

inline u16 FromFloatTruncated(float f, float scale, float add) {
  float x = f * scale;
  x += add;
  if (x >= 65535.0f) return 65535;
  return x > 0.0f ? u16(x) : 0;  // NaN gives 0
}

inline u16 Studio(Family family, const u8* p, bool luma) {
  switch (family) {
    case Family::k10_6: {
      u16 w;
      std::memcpy(&w, p, 2);
      return w;
    }
    case Family::k2_14: {
      i16 s;
      std::memcpy(&s, p, 2);
      return luma ? Clamp16((s * 219 + 262176) >> 6) : Clamp16((s * 7 + 65537) >> 1);
    }
    case Family::kFloat: {
      float x;
      std::memcpy(&x, p, 4);
      return luma ? FromFloatTruncated(x, 56064.0f, 4096.5f) : FromFloatTruncated(x, 57344.0f, 32768.5f);
    }
  }
  return 0;
}

}  // namespace

void DecodePairsPlain(Family family, const u8* row, u32 pairs, bool cbFirst, u16* y, u16* cb, u16* cr) {
  const std::size_t e = family == Family::kFloat ? 4 : 2;
  const std::size_t oy = cbFirst ? 1 : 0, oc = cbFirst ? 0 : 1;
  for (u32 p = 0; p < pairs; ++p) {
    const u8* q = row + 4 * e * p;
    y[2 * p] = Studio(family, q + oy * e, true);
    cb[p] = Studio(family, q + oc * e, false);
    y[2 * p + 1] = Studio(family, q + (oy + 2) * e, true);
    cr[p] = Studio(family, q + (oc + 2) * e, false);
  }
}

}  // namespace input

namespace {

using input::Rule;

enum ParamIndex : u32 { kPad = 0, kNoShift = 2, kStacked = 3 };

// Where rows lie: line 2p of the row sequence at a + p * step bytes, line
// 2p + 1 at b + p * step; the line readers' lineBytes is the step between
// the rows of consecutive lines of a field.
struct SourceRows {
  std::size_t a = 0, b = 0, step = 0, lineBytes = 0;
  std::size_t Line(u32 n) const { return ((n & 1) ? b : a) + std::size_t(n >> 1) * step; }
};

std::size_t PixelBytes(Family family) { return family == Family::kFloat ? 8 : 4; }

bool SourceRowsOf(Family family, const Formatter& f, SourceRows& s) {
  const std::size_t R = f.inRowBytes ? f.inRowBytes : std::size_t(f.width) * PixelBytes(family);
  const std::size_t second = std::size_t(f.height >> 1) * R + f.fieldGap;
  const u32 o = f.bufferFieldOrder;
  const bool sep = f.separateFields == 1;
  if (IsInterleavedOrder(o)) {
    s = {0, sep ? R : 2 * R, sep ? 2 * R : 4 * R, sep ? R : 2 * R};
  } else if (IsFirstFieldFirstOrder(o) || IsSecondFieldFirstOrder(o)) {
    const bool firstFirst = IsFirstFieldFirstOrder(o);
    if (sep)
      s = {firstFirst ? 0 : second, firstFirst ? second : 0, R, R};
    else
      s = {0, R, 2 * R, 2 * R};
  } else {
    return false;
  }
  return true;
}

// Lines of the row sequence that the raster's `height` rows hold: a frame
// order without separate fields reads one field, raster row 2n for line n.
std::size_t SequenceLines(const Formatter& f) {
  const bool everyOther = IsInterleavedOrder(f.bufferFieldOrder) && f.separateFields != 1;
  return everyOther ? (std::size_t(f.height) + 1) / 2 : f.height;
}

// A pitch shorter than a row would take the last rows past the raster.
bool PitchFits(Family family, const Formatter& f) {
  return f.inRowBytes == 0 || f.inRowBytes >= std::size_t(f.width) * PixelBytes(family);
}

// The class's rule. Plain block readers of YUV_USHORT_10_6 reduce the
// 10-bit value (bitDepth up to 10); the other plain readers the 16-bit
// value (up to 16); the SSE2 readers give 10 bits for bitDepth 10 and 8
// for any other.
Rule RuleOf(const Formatter& f, bool sse2, bool tenBitForm, bool shifted) {
  Rule r;
  const u32 b = f.bitDepth;
  r.sse2 = sse2;
  if (sse2) {
    r.pre = 6;
    r.round = b == 10 ? 0 : 2;
    r.shift = b == 10 ? 0 : 2;
    r.level = b == 10 ? 512 : 128;
  } else if (tenBitForm) {
    r.pre = 6;
    r.round = b < 10 ? 1u << (9 - b) : 0;
    r.shift = 10 - b;
    r.level = 1 << (b - 1);
  } else {
    r.round = b <= 15 ? 1u << (15 - b) : 0;
    r.shift = 16 - b;
    r.level = 1 << (b - 1);
  }
  if (!shifted) r.level = 0;
  r.lumaMin = f.lumaMin, r.lumaMax = f.lumaMax, r.chromaMin = f.chromaMin, r.chromaMax = f.chromaMax;
  return r;
}

// Plain rules shift by a count the bit depth gives: depths they cannot
// compute are refused.
bool DepthFits(const Formatter& f, bool sse2, bool tenBitForm) {
  return sse2 || (f.bitDepth >= 1 && f.bitDepth <= (tenBitForm ? 10 : 16));
}

// One raster row of `pairs` pixel pairs through the class's rule.
struct RowReader {
  Family family;
  Rule rule;
  bool cbFirst;

  void Values(const u8* row, u32 pairs, u16* y, u16* cb, u16* cr) const {
    if (rule.sse2)
      input::DecodePairsSSE2(family, row, pairs, cbFirst, y, cb, cr);
    else
      input::DecodePairsPlain(family, row, pairs, cbFirst, y, cb, cr);
  }
  void Reduce(const u16* v, u32 n, bool luma, i16* out) const {
    if (rule.sse2) {
      input::ApplyRuleSSE2(rule, v, n, luma, out);
      return;
    }
    for (u32 i = 0; i < n; ++i) out[i] = luma ? rule.Luma(v[i]) : rule.Chroma(v[i]);
  }
  // Any number of pairs, in runs of 64.
  void Samples(const u8* row, u32 pairs, i16* y, i16* cb, i16* cr) const {
    constexpr u32 kRun = 64;
    u16 vy[2 * kRun], vcb[kRun], vcr[kRun];
    const std::size_t pairBytes = 2 * PixelBytes(family);
    for (u32 p = 0; p < pairs; p += kRun) {
      const u32 n = pairs - p < kRun ? pairs - p : kRun;
      Values(row + p * pairBytes, n, vy, vcb, vcr);
      Reduce(vy, 2 * n, true, y + 2 * p);
      Reduce(vcb, n, false, cb + p);
      Reduce(vcr, n, false, cr + p);
    }
  }
};

enum class Form { k422, k420, k411, kNone };

}  // namespace

i32 ReadMacroblocks(Family family, bool sse2, CDCTInputFormatter& f, const u8* src, i16* blocks, u32 count,
                    const u32* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!src || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  f.samplesPerPixel = 2;
  SourceRows rows;
  if (!SourceRowsOf(family, f, rows)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  if (!PitchFits(family, f)) return FORMATTER_OPERATION_NOTSUPPORTED;

  // Layouts the class reads; the plain YUV_USHORT_10_6 class knows 4:2:0
  // by the frame store's code, the others by the block code.
  const u32 c = f.sourceChromaFormat;
  const u32 code420 = family == Family::k10_6 && !sse2 ? kChroma420 : kChroma420Alternate;
  Form form = Form::kNone;
  if (c == kChroma422)
    form = Form::k422;
  else if (family != Family::kFloat && c == code420)
    form = Form::k420;
  else if (family != Family::kFloat && c == kChroma411)
    form = Form::k411;
  if (form == Form::kNone) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool tenBitForm = family == Family::k10_6 && !sse2;
  if (!DepthFits(f, sse2, tenBitForm)) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;

  // Block positions: eight blocks, four (luma 16 x 8) for layouts 2 and 8,
  // or six for 4:2:0 and 4:1:1, where the 2.14 classes put Cb one block
  // before the block entry 4 names. Every block lies inside the macroblock
  // and over no other, or nothing is written.
  const u16* bo = f.blockOrder;
  const bool short16x8 = form == Form::k422 && (f.blockLayout == 2 || f.blockLayout == 8);
  const std::size_t stride = form == Form::k422 ? (short16x8 ? 256 : 512) : 384;
  std::size_t at[8] = {};
  int slots[8], used = 0;
  if (form == Form::k422) {
    const int shortRoles[4] = {0, 1, 4, 6};
    for (int j = 0; j < 8; ++j) at[j] = std::size_t(bo[j]) * 8;
    for (int j = 0; j < (short16x8 ? 4 : 8); ++j) slots[used++] = short16x8 ? shortRoles[j] : j;
  } else {
    for (int j = 0; j < 4; ++j) at[j] = std::size_t(bo[j]) * 8;
    const std::size_t cb = std::size_t(bo[4]) * 8;
    if (family == Family::k2_14 && cb < 64) return FORMATTER_OPERATION_NOTSUPPORTED;
    at[4] = family == Family::k2_14 ? cb - 64 : cb;
    at[5] = std::size_t(bo[6]) * 8;
    for (int j = 0; j < 6; ++j) slots[used++] = j;
  }
  for (int j = 0; j < used; ++j) {
    const std::size_t a = at[slots[j]];
    if (a + 64 > stride) return FORMATTER_OPERATION_NOTSUPPORTED;
    for (int k = 0; k < j; ++k)
      if (a < at[slots[k]] + 64 && at[slots[k]] < a + 64) return FORMATTER_OPERATION_NOTSUPPORTED;
  }
  // Roles 0-7 of the eight-block form; 6-block: Cb in slot 4, Cr in slot 5.
  auto block = [&](i16* mb, int slot, u32 r) { return mb + at[slot] + 8 * std::size_t(r); };

  const bool shifted = family == Family::k2_14 ? params[kNoShift] == 0 : true;
  const RowReader reader{family, RuleOf(f, sse2, tenBitForm, shifted), f.colorComponentOrder == kOrderCbY0CrY1};

  // Rows read from the upper and the lower half (in rows; the plain classes
  // count padding in row pairs). Padding past 16 rows counts as 16.
  u32 top = 8, bottom = 8;
  const bool pad = params[kPad] != 0 && f.extraPlaneRows != 0;
  if (pad) {
    const u32 e = f.extraPlaneRows > 16 ? 16 : f.extraPlaneRows;
    if (sse2) {
      top = e <= 8 ? 8 : 16 - e;
      bottom = e <= 8 ? 8 - e : 0;
    } else if (f.separateFields == 1) {
      // Separate fields keep the upper half only, and of it no more than
      // the picture holds (its full upper half would leave the raster).
      top = e <= 8 ? 8 : 2 * (8 - e / 2);
      bottom = 0;
    } else {
      top = e <= 8 ? 8 : 2 * (8 - e / 2);
      bottom = e <= 8 ? 2 * (4 - e / 2) : 0;
    }
    const i16 fill = i16(sse2 ? (f.bitDepth == 10 ? 511 : 127) : (1 << (f.bitDepth - 1)) - 1);
    std::fill(blocks, blocks + std::size_t(count) * stride, fill);
  }
  if (short16x8) bottom = 0;

  const std::size_t pairBytes = 2 * PixelBytes(family);
  i16 y[32], cb[16], cr[16];
  for (u32 m = 0; m < count; ++m) {
    i16* mb = blocks + std::size_t(m) * stride;
    if (form == Form::k411) {
      // 32 x 8 pixels, or 16 x 16 with the right half four row pairs down.
      const u8* base = src + std::size_t(m) * 16 * pairBytes;
      const bool stacked = params[kStacked] != 0;
      auto secondHalf = [&](u32 i) { return stacked ? base + rows.Line(i + 8) : base + rows.Line(i) + 8 * pairBytes; };
      auto storeLuma = [&](int firstSlot, u32 i, const i16* s) {
        std::memcpy(block(mb, firstSlot, i), s, 16);
        std::memcpy(block(mb, firstSlot + 1, i), s + 8, 16);
      };
      if (!sse2) {
        // Stacked, the right half comes from the lower rows: only those
        // the padding leaves real are read; the rest keep the prefill.
        for (u32 i = 0; i < (top < 8 ? top : 8); ++i) {
          const bool right = !stacked || i < bottom;
          reader.Samples(base + rows.Line(i), 8, y, cb, cr);
          if (right) reader.Samples(secondHalf(i), 8, y + 16, cb + 8, cr + 8);
          storeLuma(0, i, y);
          if (right) storeLuma(2, i, y + 16);
          for (u32 k = 0; k < (right ? 8u : 4u); ++k) block(mb, 4, i)[k] = cb[2 * k], block(mb, 5, i)[k] = cr[2 * k];
        }
        continue;
      }
      // The left half fills each chroma row with its eight samples; the
      // right half, where read, rewrites the row from both halves.
      for (u32 i = 0; i < (top < 8 ? top : 8); ++i) {
        reader.Samples(base + rows.Line(i), 8, y, cb, cr);
        storeLuma(0, i, y);
        std::memcpy(block(mb, 4, i), cb, 16);
        std::memcpy(block(mb, 5, i), cr, 16);
      }
      for (u32 i = 0; i < (bottom < 8 ? bottom : 8); ++i) {
        reader.Samples(secondHalf(i), 8, y, cb, cr);
        storeLuma(2, i, y);
        i16* rowCb = block(mb, 4, i);
        i16* rowCr = block(mb, 5, i);
        for (u32 k = 0; k < 4; ++k) rowCb[k] = rowCb[2 * k], rowCr[k] = rowCr[2 * k];
        for (u32 k = 0; k < 4; ++k) rowCb[4 + k] = cb[2 * k], rowCr[4 + k] = cr[2 * k];
      }
      continue;
    }
    const u8* base = src + std::size_t(m) * 8 * pairBytes;
    for (u32 n = 0; n < top + bottom; ++n) {
      const u32 i = n < top ? n : 8 + (n - top);  // macroblock row
      reader.Samples(base + rows.Line(i), 8, y, cb, cr);
      const bool lower = i >= 8;
      const u32 r = i & 7;
      if (form == Form::k422) {
        std::memcpy(block(mb, lower ? 2 : 0, r), y, 16);
        std::memcpy(block(mb, lower ? 3 : 1, r), y + 8, 16);
        std::memcpy(block(mb, lower ? 5 : 4, r), cb, 16);
        std::memcpy(block(mb, lower ? 7 : 6, r), cr, 16);
        continue;
      }
      // 4:2:0: even row pairs give Cr rows, odd ones Cb rows, unaveraged.
      std::memcpy(block(mb, lower ? 2 : 0, r), y, 16);
      std::memcpy(block(mb, lower ? 3 : 1, r), y + 8, 16);
      const u32 pair = i / 2, chromaRow = (pair / 2) * 2 + (i & 1);
      if (pair % 2 == 0)
        std::memcpy(block(mb, 5, chromaRow), cr, 16);
      else
        std::memcpy(block(mb, 4, chromaRow), cb, 16);
    }
  }
  return FORMATTER_SUCCESSFUL;
}

i32 ReadLines(Family family, bool sse2, CDCTInputFormatter& f, const u8* src, u8* planes, u32 firstLine, u32 lastLine,
              const u32* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!src || !planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  f.lineBytes = u32(std::size_t(f.width) * PixelBytes(family));
  SourceRows rows;
  if (!SourceRowsOf(family, f, rows)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  f.lineBytes = u32(rows.lineBytes);
  if (!PitchFits(family, f)) return FORMATTER_OPERATION_NOTSUPPORTED;

  // The plain classes write 16-bit 4:2:2 planes only; the SSE2 classes
  // also bytes, with 4:2:0 chroma averaged.
  const u32 code = f.sampleSizeCode;
  const bool bytes = sse2 && code == 1;
  if (code != 2 && !bytes) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  const u32 chroma = f.sourceChromaFormat;
  const bool is422 = chroma == kChroma422;
  if (!is422 && (!bytes || (chroma != kChroma420 && chroma != 512))) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  if (!DepthFits(f, sse2, false)) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  // Planes of half-pixel-pair rows cannot be laid out; a window starts on
  // a row pair (byte mode: on a group of four lines).
  if (f.width & 1) return FORMATTER_ERROR_ODD_WIDTH;
  if ((firstLine & (bytes ? 3u : 1u)) != 0) return FORMATTER_OPERATION_NOTSUPPORTED;
  if (lastLine <= firstLine) return FORMATTER_SUCCESSFUL;

  const bool half = f.halfHeightPlanes != 0;
  const std::size_t sampleBytes = bytes ? 1 : 2;
  const std::size_t w = f.width, cw = w / 2, pairs = cw;
  const std::size_t planeRows = std::size_t(half ? f.height / 2 : f.height) + f.extraPlaneRows;
  const std::size_t chromaRows = is422 ? planeRows : planeRows / 2;
  u8* yPlane = planes;
  u8* cbPlane = yPlane + planeRows * w * sampleBytes;
  u8* crPlane = cbPlane + chromaRows * cw * sampleBytes;
  const RowReader reader{family, RuleOf(f, sse2, false, params[kNoShift] != 1),
                         f.colorComponentOrder == kOrderCbY0CrY1};

  // The raster holds the picture's lines only: a call that would read past
  // them is refused before anything is written.
  if (!bytes) {
    const u32 lines = 2 * (lastLine / 2 - firstLine / 2);
    if (firstLine + std::size_t(lines) > SequenceLines(f)) return FORMATTER_OPERATION_NOTSUPPORTED;
    if (firstLine + std::size_t(lines) > planeRows) return FORMATTER_OPERATION_NOTSUPPORTED;  // past the planes
    for (u32 n = firstLine; n < firstLine + lines; ++n) {
      reader.Samples(src + rows.Line(n), u32(pairs), reinterpret_cast<i16*>(yPlane + n * w * 2),
                     reinterpret_cast<i16*>(cbPlane + n * cw * 2), reinterpret_cast<i16*>(crPlane + n * cw * 2));
    }
    return FORMATTER_SUCCESSFUL;
  }

  // Byte mode: lines in groups of four (A, B, A', B'), then a trailing pair.
  const u32 count = lastLine - firstLine;
  const u32 groups = count / 4;
  const bool tail = count % 4 == 2;
  const bool pairAverage = f.bufferFieldOrder >= 64;  // orders 64, 128, 256: A with B
  const std::size_t yPerGroup = half ? 2 : 4, cPerGroup = is422 ? yPerGroup : (half ? 1 : 2);
  const std::size_t yOut = yPerGroup * groups + (tail ? (half ? 1 : 2) : 0);
  const std::size_t cOut = cPerGroup * groups + (tail ? (is422 ? (half ? 1 : 2) : 1) : 0);
  if (firstLine + std::size_t(4 * groups + (tail ? 2 : 0)) > SequenceLines(f)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const std::size_t yStart = half ? firstLine / 2 : firstLine;
  const std::size_t cStart = is422 ? yStart : yStart / 2;
  if (yStart + yOut > planeRows || cStart + cOut > chromaRows) return FORMATTER_OPERATION_NOTSUPPORTED;

  std::vector<u16> vy(w), vcb[4], vcr[4];
  std::vector<i16> sy(w), sc(cw);
  for (int k = 0; k < 4; ++k) vcb[k].resize(cw), vcr[k].resize(cw);
  std::size_t yRow = yStart, cRow = cStart;
  auto toBytes = [](const i16* s, std::size_t n, u8* d) {
    for (std::size_t i = 0; i < n; ++i) d[i] = u8(s[i] < 0 ? 0 : (s[i] > 255 ? 255 : s[i]));
  };
  // Line k of a group: luma stored when wanted; chroma kept as 10 bits.
  auto readLine = [&](u32 line, int k, bool storeLuma) {
    reader.Values(src + rows.Line(line), u32(pairs), vy.data(), vcb[k].data(), vcr[k].data());
    if (storeLuma) {
      reader.Reduce(vy.data(), u32(w), true, sy.data());
      toBytes(sy.data(), w, yPlane + yRow++ * w);
    }
    for (std::size_t i = 0; i < cw; ++i) vcb[k][i] = u16(vcb[k][i] >> 6), vcr[k][i] = u16(vcr[k][i] >> 6);
  };
  // A chroma row from the 10-bit rows a and b (averaged), to 8 bits.
  Rule chromaRule = reader.rule;
  chromaRule.pre = 0, chromaRule.round = 2, chromaRule.shift = 2;
  auto storeChroma = [&](int a, int b) {
    std::vector<u16>* src10[2] = {vcb, vcr};
    u8* dst[2] = {cbPlane + cRow * cw, crPlane + cRow * cw};
    for (int p = 0; p < 2; ++p) {
      for (std::size_t i = 0; i < cw; ++i) {
        const u32 v = (u32(src10[p][a][i]) + src10[p][b][i] + 1) >> 1;
        const i16 s = chromaRule.Chroma(v);
        dst[p][i] = u8(s < 0 ? 0 : (s > 255 ? 255 : s));
      }
    }
    ++cRow;
  };
  for (u32 g = 0; g < groups; ++g) {
    const u32 n0 = firstLine + 4 * g;
    for (int k = 0; k < 4; ++k) readLine(n0 + k, k, !(half && (k & 1)));
    if (is422) {
      for (int k = 0; k < 4; ++k)
        if (!(half && (k & 1))) storeChroma(k, k);
    } else {
      storeChroma(0, pairAverage ? 1 : 2);
      if (!half) storeChroma(pairAverage ? 2 : 1, 3);
    }
  }
  if (tail) {
    const u32 n0 = firstLine + 4 * groups;
    readLine(n0, 0, true);
    readLine(n0 + 1, 1, !half);
    if (is422) {
      storeChroma(0, 0);
      if (!half) storeChroma(1, 1);
    } else {
      // Without the next pair a field's chroma line stands alone.
      storeChroma(0, pairAverage ? 1 : 0);
    }
  }
  return (count & 1) ? FORMATTER_ERROR_ODD_WIDTH : FORMATTER_SUCCESSFUL;
}

}  // namespace yuv16
