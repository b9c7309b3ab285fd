// SSE2 input formatters of the 10-bit packed formats: the SSE2 sample rule
// (10 or 8 bits, lower limit then upper, signed) eight samples at a time,
// 16-bit planes, and 8-bit 4:2:2 or 4:2:0 planes read four rows at a time.
#include <emmintrin.h>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitInput.h"
#include "formatters/YUV_10Bit/YUV10BitRows.h"

using namespace yuv10in;

namespace {

// Rounding comes before the limits because it can push a sample past a byte: with shift 2 and
// round 2, 1023 becomes 1025 >> 2 = 256, which the upper limit or the later byte packing has to
// catch. The level is subtracted last, so the limits apply to unsigned-style values. Max and min
// are signed 16-bit compares, which 10-bit input plus rounding cannot overflow.
inline __m128i RuleVector(const SampleRule& r, bool luma, __m128i v) {
  if (r.shift) v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(i16(r.round))), int(r.shift));
  v = _mm_max_epi16(v, _mm_set1_epi16(i16(luma ? r.lumaMin : r.chromaMin)));
  v = _mm_min_epi16(v, _mm_set1_epi16(i16(luma ? r.lumaMax : r.chromaMax)));
  return _mm_sub_epi16(v, _mm_set1_epi16(i16(r.level)));
}

// n 10-bit samples through the rule into 16-bit samples.
void Rule16(const SampleRule& r, bool luma, const u16* in, u32 n, i16* out) {
  u32 i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     RuleVector(r, luma, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  // The last n % 8 samples go through the scalar rule, so Luma and Chroma must give the same
  // results as RuleVector or the right edge of a row would differ from the rest.
  for (; i < n; ++i) out[i] = luma ? r.Luma(in[i]) : r.Chroma(in[i]);
}

// The same, packed to bytes with unsigned saturation.
void Rule8(const SampleRule& r, bool luma, const u16* in, u32 n, u8* out) {
  u32 i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = RuleVector(r, luma, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    // Only the low 8 bytes are stored, so nothing past out + i + 8 is touched. The pack reads its
    // input as signed, so a sample made negative by the level becomes 0.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
  }
  // Repeats the pack's saturation by hand for the remaining samples.
  for (; i < n; ++i) {
    const i32 s = luma ? r.Luma(in[i]) : r.Chroma(in[i]);
    out[i] = u8(s < 0 ? 0 : s > 255 ? 255 : s);
  }
}

// (a + b + 1) >> 1 of two rows' chroma.
void MeanChroma(const RawPairs& a, const RawPairs& b, u32 n, RawPairs& m) {
  u32 i = 0;
  auto avg = [](const u16* x, const u16* y, u16* out) {
    // The SSE2 average rounds halves up like the scalar tail: 513 and 514 give 514 in both.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_avg_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(y))));
  };
  for (; i + 8 <= n; i += 8) {
    avg(a.cb + i, b.cb + i, m.cb + i);
    avg(a.cr + i, b.cr + i, m.cr + i);
  }
  for (; i < n; ++i) {
    m.cb[i] = u16((a.cb[i] + b.cb[i] + 1) >> 1);
    m.cr[i] = u16((a.cr[i] + b.cr[i] + 1) >> 1);
  }
}

// n counts pixel pairs, so a row piece has 2 * n luma samples but n of each chroma.
void ApplySse2(const SampleRule& r, const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) {
  Rule16(r, true, raw.y, 2 * n, y);
  Rule16(r, false, raw.cb, n, cb);
  Rule16(r, false, raw.cr, n, cr);
}

// How the 8-bit output of one class differs from the other's.
struct Output8 {
  // Kept apart because the 2+8 reader reduces chroma differently from luma; the V210 reader passes
  // one rule for both.
  SampleRule luma, chroma;
  bool meanOfAdjacentRows;  // 4:2:0 chroma from rows 0+1 and 2+3 (else 0+2 and 1+3)
  bool finalPairBothLuma;   // with halfHeightPlanes, a final pair still writes both luma rows
};

// 8-bit planes: Y rows of width bytes, chroma rows of width / 2; groups of
// four image rows, then a final pair; -5 for an odd row count (after the
// groups). Rows past a plane's end are not written.
template <class Decode>
i32 ReadRows8(const Formatter& f, u32 firstRow, u32 endRow, const Planes& out, const Output8& o, const Decode& decode) {
  // Everything but 4:2:2 is averaged as 4:2:0 here, so the caller has to reject other formats
  // first.
  const bool is420 = f.sourceChromaFormat != fmtcodes::kChroma422;
  const bool half = f.halfHeightPlanes != 0;
  const u32 width = f.width, pairs = width / 2;
  u32 yRow = half ? firstRow / 2 : firstRow;
  // Output rows follow from the image row, so a call may start partway down: firstRow 8 in 4:2:0
  // gives luma row 8 and chroma row 4, or 4 and 2 with half-height planes.
  u32 cRow = is420 ? (half ? firstRow / 4 : firstRow / 2) : (half ? firstRow / 2 : firstRow);
  auto writeY = [&](const RawPairs& raw, u32 p, u32 n, u32 row) {
    // p counts pairs, hence the luma column 2 * p. Widening row first keeps the offset from
    // wrapping in 32 bits.
    if (row < out.rows) Rule8(o.luma, true, raw.y, 2 * n, out.y + std::size_t(row) * width + 2 * p);
  };
  auto writeC = [&](const RawPairs& raw, u32 p, u32 n, u32 row) {
    if (row >= out.chromaRows) return;
    Rule8(o.chroma, false, raw.cb, n, out.cb + std::size_t(row) * (width / 2) + p);
    Rule8(o.chroma, false, raw.cr, n, out.cr + std::size_t(row) * (width / 2) + p);
  };
  // An endRow at or below firstRow gives no rows instead of a huge unsigned count.
  const u32 count = endRow > firstRow ? endRow - firstRow : 0;
  RawPairs raw[4], mean;
  for (u32 g = 0; g < count / 4; ++g) {
    // decode addresses a row as pair j plus a first or second flag. With firstRow 8 and g = 1, j
    // is 6 and the group is image rows 12 to 15.
    const u32 j = firstRow / 2 + 2 * g;
    // Wide rows are cut into pieces of at most kMaxPairs, the capacity of a RawPairs. All four
    // rows of a piece are decoded before writing, since the chroma means need two of them at once.
    for (u32 p = 0; p < pairs; p += RawPairs::kMaxPairs) {
      const u32 n = std::min(pairs - p, RawPairs::kMaxPairs);
      for (u32 r = 0; r < 4; ++r) decode(j + r / 2, (r & 1) != 0, p, n, raw[r]);
      for (u32 r = 0, w = 0; r < 4; ++r) {
        // Half height drops the second row of each pair; w counts only the rows kept, so the
        // output stays contiguous.
        if (half && (r & 1)) continue;
        writeY(raw[r], p, n, yRow + w);
        if (!is420) writeC(raw[r], p, n, cRow + w);
        ++w;
      }
      if (is420) {
        const u32 b0 = o.meanOfAdjacentRows ? 1 : 2;
        MeanChroma(raw[0], raw[b0], n, mean);
        writeC(mean, p, n, cRow);
        // Four image rows give two luma rows at half height and therefore a single chroma row,
        // taken from the first mean alone.
        if (!half) {
          MeanChroma(raw[o.meanOfAdjacentRows ? 2 : 1], raw[3], n, mean);
          writeC(mean, p, n, cRow + 1);
        }
      }
    }
    yRow += half ? 2 : 4;
    cRow += is420 ? (half ? 1 : 2) : (half ? 2 : 4);
  }
  // Only a remainder of exactly two is written. With 7 rows the first four are output, the last
  // three are not, and the call returns the odd-count code.
  if (count % 4 == 2) {
    const u32 j = firstRow / 2 + 2 * (count / 4);
    const bool both = !half || o.finalPairBothLuma;
    for (u32 p = 0; p < pairs; p += RawPairs::kMaxPairs) {
      const u32 n = std::min(pairs - p, RawPairs::kMaxPairs);
      decode(j, false, p, n, raw[0]);
      decode(j, true, p, n, raw[1]);
      writeY(raw[0], p, n, yRow);
      if (both) writeY(raw[1], p, n, yRow + 1);
      if (is420) {
        // Two rows leave just one possible pairing, so meanOfAdjacentRows has no say here.
        MeanChroma(raw[0], raw[1], n, mean);
        writeC(mean, p, n, cRow);
      } else {
        // At half height the second row's chroma is dropped even when finalPairBothLuma keeps its
        // luma.
        writeC(raw[0], p, n, cRow);
        if (!half) writeC(raw[1], p, n, cRow + 1);
      }
    }
  }
  return count % 2 ? FORMATTER_ERROR_ODD_WIDTH : FORMATTER_SUCCESSFUL;
}

// Shared tail of both SSE2 ReadLines: 16-bit 4:2:2 planes or 8-bit planes
// of N luma rows, chroma format checked before anything is written.
template <class Decode>
i32 ReadLinesSse2(const Formatter& f, u8* planes, u32 firstRow, u32 endRow, const InputRecord& rec, const Output8& o8,
                  const Decode& decode) {
  using namespace fmtcodes;
  // N sizes the planes and bounds the writes, so the extra rows must be counted in it; they are
  // added after the halving and are not halved themselves.
  const u32 N = (f.halfHeightPlanes ? f.height / 2u : u32(f.height)) + f.extraPlaneRows;
  const u32 chroma = f.sourceChromaFormat;
  if (f.sampleSizeCode == 2) {
    if (chroma != kChroma422) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
    const SampleRule rule = Sse2Rule(f, rec.noLevelShift != 1);
    auto convert = [&](const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) { ApplySse2(rule, raw, n, y, cb, cr); };
    ReadRows16(firstRow, endRow, f.width, PlanesOf(planes, f.width, N, N, 2), decode, convert);
    return FORMATTER_SUCCESSFUL;
  }
  if (f.sampleSizeCode != 1) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  if (chroma != kChroma422 && chroma != kChroma420 && chroma != 512) return FORMATTER_CHROMA_FORMAT_NOTSUPPORTED;
  // 512 shares the 4:2:0 path: half as many chroma rows as luma rows, 144 for an N of 288.
  const u32 d = chroma == kChroma422 ? 1 : 2;
  return ReadRows8(f, firstRow, endRow, PlanesOf(planes, f.width, N, N / d, 1), o8, decode);
}

}  // namespace

i32 COptDCTInputFormatter_YUV_V210::ReadLines(const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                                              const u32* params) {
  using namespace fmtcodes;
  V210Lines decode;
  // This has to succeed before the record is read or decode is used, as it is what fills decode.
  const i32 r = PrepareV210Lines(*this, initialized, raster, planes, params, decode);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const InputRecord& rec = *RecordOf(params);
  const SampleRule rule = Sse2Rule(*this, rec.noLevelShift != 1);
  const u32 o = bufferFieldOrder;
  // The final false makes a last pair at half height write one luma row, unlike the 2+8 reader.
  const Output8 o8{rule, rule, o == kFieldOrder64 || o == kFieldOrder128 || o == kFieldOrder256, false};
  return ReadLinesSse2(*this, planes, firstRow, endRow, rec, o8, decode);
}

i32 COptInputFormatter_YUV_10Bit_2_8::ReadMacroblocks(const u8*, i16* blocks, u64, u32 macroblockCount,
                                                      const u32* params) {
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!params || !blocks) return FORMATTER_ERROR_NULL_BUFFER;
  const InputRecord& rec = *RecordOf(params);
  // A padded last row counted in single rows; the 4:1:1 rows are the
  // upper count.
  MacroblockPlan plan;
  // For extraPlaneRows of 4 the plan is 8 top and 4 bottom rows, for 12 it is 4 and 0, and from 16
  // on both are 0. Otherwise the plan keeps its defaults.
  if (rec.lastMacroblockRow != 0 && extraPlaneRows != 0) {
    const u32 e = extraPlaneRows;
    plan.topRows = e <= 8 ? 8 : (e >= 16 ? 0 : 16 - e);
    plan.bottomRows = e <= 8 ? 8 - e : 0;
  }
  // Copied after the trimming above so that 4:1:1 gets the shortened count too.
  plan.rows411 = plan.topRows;
  plan.stride420 = 768;
  // True only for noLevelShift 0, whereas ReadLines passes true for everything except 1; the two
  // agree for 0 and 1 only.
  const SampleRule rule = Sse2Rule(*this, rec.noLevelShift == 0);
  // The level is taken off the fill as it is off real samples, keeping both on one scale: at 10
  // bits, 511 with level 0, or -1 with level 512.
  const i16 fill = i16((bitDepth == 10 ? 511 : 127) - rule.level);
  auto apply = [&](const RawPairs& raw, u32 n, i16* y, i16* cb, i16* cr) { ApplySse2(rule, raw, n, y, cb, cr); };
  return Read2_8Blocks(*this, rec, blocks, macroblockCount, plan, fill, apply);
}

i32 COptInputFormatter_YUV_10Bit_2_8::ReadLines(const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                                                const u32* params) {
  using namespace fmtcodes;
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  const InputRecord& rec = *RecordOf(params);
  const std::size_t P = inRowBytes ? inRowBytes : 2u * width;
  const bool separate = separateFields != 0;
  // Interleaved fields put a field's next line two raster rows on. This member is set before the
  // field order and areas are checked, so a refused call can still change it.
  lineBytes = static_cast<u32>(separate ? P : 2 * P);
  const u32 o = bufferFieldOrder;
  if (!ReadableOrder(o)) return FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER;
  Areas2_8 img;
  if (!ImageAreas(*this, raster, rec, P, true, img)) return FORMATTER_ERROR_NULL_BUFFER;
  // PairRow turns the pair number and flag into a place for this field order, which lets the
  // shared row loops stay unaware of field layout.
  auto decode = [&](u32 j, bool second, u32 first, u32 n, RawPairs& raw) {
    const RowPlace at = PairRow(o, separate, j, second);
    img.Decode(at, first, n, raw);
  };
  // Chroma always takes the 8-bit step in the 8-bit planes.
  SampleRule chroma8 = Sse2Rule(*this, rec.noLevelShift != 1);
  if (bitDepth == 10) {
    // (v + 2) >> 2 takes 514 to 129. The level must shrink with the samples, so a nonzero one
    // becomes 128, giving 1 here, while zero stays zero.
    chroma8.shift = 2, chroma8.round = 2;
    chroma8.level = chroma8.level ? 128 : 0;
  }
  // Luma keeps the unmodified rule; only chroma gets the replaced step. The 16-bit path ignores
  // this record and builds its own rule.
  const Output8 o8{Sse2Rule(*this, rec.noLevelShift != 1), chroma8,
                   o == kFieldOrder64 || o == kFieldOrder128 || o == kFieldOrder256, true};
  return ReadLinesSse2(*this, planes, firstRow, endRow, rec, o8, decode);
}
