// SSE2 planar-line writers of the 10-bit packed formatters. The 8-bit
// classes read one field of a field-interleaved planar picture (lines of
// W16 = width rounded down to 16 luma samples); the 10-bit-input classes
// share their bodies with the plain ones and clamp every sample.
#include <cstring>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/core/PlanarLineLayout.h"
#include "formatters/YUV_10Bit/YUV10BitPlanar.h"
#include "formatters/YUV_10Bit/YUV10BitSSE2.h"

namespace {

using namespace yuv10bit;

// 16 pixels at x of an 8-bit planar line, chroma means where the walk
// asks, then the step.
struct PlanarChunk {
  // Built with factor 1, so the samples stay on the 8-bit scale until they are packed.
  Lines8 l;
  Step step;
  // x counts luma pixels and chroma has half as many, hence x / 2. The conversion runs here,
  // before any packing, so the V210 and the 2+8 writers both receive converted samples.
  void Load(std::size_t x, __m128i& luma, __m128i& chroma) const {
    luma = yuv10bit::Load(l.y + x);
    chroma = PlanarChroma8(l.cbA, l.cbB, l.crA, l.crB, x / 2);
    Convert8(luma, chroma, step);
  }
  void operator()(std::size_t x, u16* seq) const {
    __m128i luma, chroma;
    Load(x, luma, chroma);
    Samples8(luma, chroma, seq);
  }
};

// SSE2 has no unsigned 16-bit minimum, so the excess over 1023 is found with a saturating
// subtraction and taken off: 1500 has an excess of 477 and becomes 1023, while 800 has an excess
// of 0 and stays.
inline __m128i Clamp1023(__m128i v) {  // unsigned 16-bit lanes
  return _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(1023)));
}

// The 32 V210 samples of 16 pixels of a 10-bit line, each within 0..1023.
struct Chunk16 {
  // Only a reference: the line must outlive the chunk, which holds because the chunk is a
  // temporary inside the line writer's call.
  const Lines16& l;
  // seq must be 16-byte aligned and hold 32 samples, since the four stores below are aligned ones.
  void operator()(std::size_t x, u16* seq) const {
    const std::size_t p = x / 2;
    const __m128i y0 = Clamp1023(Load(l.y + x)), y1 = Clamp1023(Load(l.y + x + 8));
    // The mean of the two chroma lines rounds up, (a + b + 1) >> 1, and is clamped after
    // averaging. When both pointers name the same line, the mean is that line unchanged.
    const __m128i cb = Clamp1023(_mm_avg_epu16(Load(l.cbA + p), Load(l.cbB + p)));
    const __m128i cr = Clamp1023(_mm_avg_epu16(Load(l.crA + p), Load(l.crB + p)));
    // Two rounds of interleaving give the V210 order: first Cb0 Cr0 Cb1 Cr1, then with luma Cb0 Y0
    // Cr0 Y1.
    const __m128i c0 = _mm_unpacklo_epi16(cb, cr), c1 = _mm_unpackhi_epi16(cb, cr);
    __m128i* out = reinterpret_cast<__m128i*>(seq);
    _mm_store_si128(out + 0, _mm_unpacklo_epi16(c0, y0));
    _mm_store_si128(out + 1, _mm_unpackhi_epi16(c0, y0));
    _mm_store_si128(out + 2, _mm_unpacklo_epi16(c1, y1));
    _mm_store_si128(out + 3, _mm_unpackhi_epi16(c1, y1));
  }
};

// ConvertRows16 yields no status to pass on, so a constant 0 reports success in the form
// PlainConvert's callable has. c is held by reference here too.
auto OptConvert(const OptColorConversion& c) {
  return [&c](const u16* y, const u16* cb, const u16* cr, u16* oy, u16* ob, u16* orr) {
    c.ConvertRows16(y, cb, cr, oy, ob, orr);
    return 0;
  };
}

// 2+8 raster bytes of 16 pixels (SSE2 8-bit classes) and zero 2-bit bytes.
void Raster16Pixels(const PlanarChunk& chunk, std::size_t x, bool yFirst, u8* raster) {
  // Writes raster bytes only; the 4:2:2 caller clears its 2-bit line itself.
  __m128i luma, chroma, a, b;
  chunk.Load(x, luma, chroma);
  Raster8(luma, chroma, yFirst, a, b);
  // Sixteen pixels take 32 bytes at two bytes a pixel, so pixel x starts at byte 2 * x.
  StoreU(raster + 2 * x, a);
  StoreU(raster + 2 * x + 16, b);
}

}  // namespace

i32 COptDCTOutputFormatterYUV_V210::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                      u32 firstLine, u32 lineCount, FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  // The default is stored in the formatter and stays there after the call. It has to come before
  // the next check, which would otherwise refuse a pitch of 0.
  if (rowBytes == 0) rowBytes = V210RowBytes(width);
  if (rowBytes < V210RowBytes(width)) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool is420 = sourceChromaFormat == kChroma420;
  if (sourceChromaFormat != kChroma422 && !(is420 && resolution == kResolutionFull))
    return FORMATTER_OPERATION_NOTSUPPORTED;
  // Without a record (the draft resamplers): one line per call, placed by
  // the caller, read from the given lines.
  const std::size_t step = std::size_t(rowInfo && rowInfo->lineStep ? rowInfo->lineStep : 1) * rowBytes;
  // Passed to PlanarLine in place of the width: 1928 gives 120 blocks of 16, so 1920.
  const std::size_t W16 = 16u * (width >> 4);
  const Step st = StepFor(convert601709 != 0, colorSpace);
  if (!is420) {
    if (lineCount == 0) return FORMATTER_SUCCESSFUL;
    if (planarlines::LinesPastRange(firstLine, lineCount)) return FORMATTER_OPERATION_NOTSUPPORTED;
    for (u32 i = 0; i < lineCount; ++i) {
      // With a record the planes are addressed from the picture's top, so firstLine counts;
      // without one the pointers are already at the wanted line. The output row depends on i alone
      // in both cases.
      const u32 line = rowInfo ? firstLine + i : i;
      const LinePick p{i32(2 * line), i32(2 * line), i32(2 * line)};
      WriteV210Chunks(PlanarChunk{PlanarLine(yRow, cbRow, crRow, W16, p, 1), st}, width, rowBytes, dest + i * step);
    }
    return FORMATTER_SUCCESSFUL;
  }
  const RowCall walk = FieldWalk(rowInfo, lineCount, rowInfo && rowInfo->frameOrderChroma == 1);
  for (u32 j = 0; j < lineCount; ++j) {
    LinePick p;
    // A line that PickLine turns down leaves its row untouched, and the offset still follows j, so
    // later rows keep their places.
    if (PickLine(walk, j, p))
      WriteV210Chunks(PlanarChunk{PlanarLine(yRow, cbRow, crRow, W16, p, 1), st}, width, rowBytes, dest + j * step);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTOutputFormatterYUV_V210_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                              u8* dest, u32 firstLine, u32 lineCount,
                                                              FormatterRowInfo_t* rowInfo) {
  const u32 w = width;
  // FormatV210Lines10 has already cleared the row over a nonzero rowBytes when this runs; 0 is
  // given where the 8-bit class gives its pitch.
  auto write = [w](const Lines16& l, u8* out) { WriteV210Chunks(Chunk16{l}, w, 0, out); };
  return FormatV210Lines10(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, write,
                           OptConvert(conversion10BitIn));
}

i32 COptOutputFormatter_YUV_10Bit_2_8::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                                                         u32 firstLine, u32 lineCount, FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  if (!initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  // The record is needed for both chroma formats, but its row pointers only for 4:2:2 and dest
  // only for 4:2:0, so each branch checks its own.
  if (!yRow || !cbRow || !crRow || !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (colorComponentOrder != kOrderY0CbY1Cr && colorComponentOrder != kOrderCbY0CrY1)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool is420 = sourceChromaFormat == kChroma420;
  if (sourceChromaFormat != kChroma422 && !is420) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool yFirst = colorComponentOrder == kOrderY0CbY1Cr;
  const std::size_t S = rowBytes > 2u * width ? rowBytes : 2u * width;
  const std::size_t step = std::size_t(rowInfo->lineStep ? rowInfo->lineStep : 1) * S;
  const std::size_t W16 = 16u * (width >> 4);
  const Step st = StepFor(convert601709 != 0, colorSpace);
  if (!is420) {
    if (!rowInfo->sampleRow || !rowInfo->twoBitRow) return FORMATTER_ERROR_NULL_BUFFER;
    // An odd width is refused before any line is written, so a refusal
    // leaves the raster as it was.
    if (lineCount != 0 && (width & 1)) return FORMATTER_ERROR_ODD_WIDTH;
    // Whole groups of 32 pixels go through SSE2: a width of 1000 gives 992, and pairs 496 to 499
    // are left for the scalar loop.
    const u32 whole = width & ~31u;
    for (u32 i = 0; i < lineCount; ++i) {
      const u32 line = firstLine + i;
      const PlanarChunk chunk{
          PlanarLine(yRow, cbRow, crRow, W16, LinePick{i32(2 * line), i32(2 * line), i32(2 * line)}, 1), st};
      u8* raster = rowInfo->sampleRow + i * step;
      // i * step is a multiple of S, so the offset is a whole number of 2-bit lines. With S 3842
      // and a lineStep of 2, the second line starts at 2 x 960 = 1920.
      u8* twoBit = rowInfo->twoBitRow + TwoBitOffset(i * step, S);
      for (u32 x = 0; x < whole; x += 16) Raster16Pixels(chunk, x, yFirst, raster);
      std::memset(twoBit, 0, whole / 2);
      // The last pairs one by one, by the same rule.
      for (u32 p = whole / 2; p < width / 2; ++p) {
        Pair v = chunk.l(p);
        i32 y0 = i32(v.y0), y1 = i32(v.y1), cb = i32(v.cb), cr = i32(v.cr);
        if (st.convert) ConvertPixelPair(ColorConversionFor(colorSpace), 128, 255, y0, y1, cb, cr);
        // Limits on the 8-bit scale first, then shifts to 10 bits: 255 becomes 254 and then 1016.
        // The low two bits are always 0, in keeping with the cleared 2-bit bytes of the SSE2 part.
        auto lim = [](i32 s) { return u32(s < 1 ? 1 : s > 254 ? 254 : s) << 2; };
        Write2_8Pair(raster + 4 * p, twoBit + p, !yFirst, {lim(y0), lim(cb), lim(y1), lim(cr)});
      }
    }
    return FORMATTER_SUCCESSFUL;
  }
  if (!dest) return FORMATTER_ERROR_NULL_BUFFER;
  const RowCall walk = FieldWalk(rowInfo, lineCount, rowInfo->frameOrderChroma == 1);
  for (u32 j = 0; j < lineCount; ++j) {
    LinePick p;
    if (!PickLine(walk, j, p)) continue;
    const PlanarChunk chunk{PlanarLine(yRow, cbRow, crRow, W16, p, 1), st};
    for (u32 x = 0; x + 16 <= width; x += 16) Raster16Pixels(chunk, x, yFirst, dest + j * step);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptOutputFormatter_YUV_10Bit_2_8_10BitIn::FormatPlanarLines(const u8* yRow, const u8* cbRow, const u8* crRow,
                                                                 u8* dest, u32 firstLine, u32 lineCount,
                                                                 FormatterRowInfo_t* rowInfo) {
  const u32 pairs = width / 2;
  // Samples within 4..1019, so every raster byte lies in 1..254.
  auto write = [pairs](const Lines16& l, OutLine out, bool cbFirst) {
    const __m128i lo = _mm_set1_epi16(4), hi = _mm_set1_epi16(1019);
    // Rows 0 and 1 hold the 16 luma samples, row 2 the eight Cb and row 3 the eight Cr.
    alignas(16) u16 v[4][8];
    u32 p = 0;
    for (; p + 8 <= pairs; p += 8) {
      // Clamp1023 must come first because the maximum and minimum compare signed lanes: 40000
      // would count as negative and end up as 4, whereas clamped to 1023 it ends up as 1019.
      auto lim = [&](__m128i s) { return _mm_max_epi16(Clamp1023(s), lo); };
      _mm_store_si128(reinterpret_cast<__m128i*>(v[0]), _mm_min_epi16(lim(Load(l.y + 2 * p)), hi));
      _mm_store_si128(reinterpret_cast<__m128i*>(v[1]), _mm_min_epi16(lim(Load(l.y + 2 * p + 8)), hi));
      _mm_store_si128(reinterpret_cast<__m128i*>(v[2]),
                      _mm_min_epi16(lim(_mm_avg_epu16(Load(l.cbA + p), Load(l.cbB + p))), hi));
      _mm_store_si128(reinterpret_cast<__m128i*>(v[3]),
                      _mm_min_epi16(lim(_mm_avg_epu16(Load(l.crA + p), Load(l.crB + p))), hi));
      // q / 4 picks the luma row and 2 * (q % 4) the pixel in it: pair 5 takes v[1][2] and
      // v[1][3], which are pixels 10 and 11 of the block.
      for (u32 q = 0; q < 8; ++q)
        Write2_8Pair(out.raster + 4 * (p + q), out.twoBit + p + q, cbFirst,
                     {v[q / 4][2 * (q % 4)], v[2][q], v[q / 4][2 * (q % 4) + 1], v[3][q]});
    }
    // Up to seven pairs remain, handled singly with the same limits so that the line's end matches
    // the rest.
    for (; p < pairs; ++p) {
      const Pair s = l(p);
      auto lim = [](u32 x) { return x < 4 ? 4u : x > 1019 ? 1019u : x; };
      Write2_8Pair(out.raster + 4 * p, out.twoBit + p, cbFirst, {lim(s.y0), lim(s.cb), lim(s.y1), lim(s.cr)});
    }
  };
  // WriteLines10 converts a line before calling write, so the 4..1019 limits apply to the
  // converted samples.
  return Format2_8Lines10(*this, yRow, cbRow, crRow, dest, firstLine, lineCount, rowInfo, write,
                          OptConvert(conversion10BitIn));
}
