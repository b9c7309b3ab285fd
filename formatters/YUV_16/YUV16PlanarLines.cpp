/*
 * Turns planar 8-bit lines with half-width chroma into packed rows of 16-bit words, four words to
 * a pixel pair. The plain writer converts pixel by pixel; the SSE2 one weaves Cb and Cr into a
 * scratch row and hands 16-pixel groups to a writer picked by family. Its 4:2:2 path can recolour
 * a line first and finishes leftover pixels in scalar code, while its 4:2:0 path first picks the
 * chroma lines for each output row. Recolouring goes through line buffers held by the formatter,
 * so such calls on one formatter must not overlap.
 */
#include "formatters/YUV_16/YUV16PlanarLines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formatters/YUV_16/YUV16FrameStore.h"
#include "formatters/core/FormatterCodes.h"

namespace yuv16 {

void LumaToShort2_14(u16 s16, u16* out) { *out = static_cast<u16>(Words2_14::Luma(s16)); }
void ChromaToShort2_14(u16 s16, u16* out) { *out = static_cast<u16>(Words2_14::Chroma(s16)); }

namespace {

// Stores through memcpy, so the destination row needs no particular alignment.
template <class E>
inline void Put(u8* p, std::size_t element, E v) {
  std::memcpy(p + element * sizeof(E), &v, sizeof(E));
}

// One pixel pair's four words at out, in the order of the row.
inline void PutPair(u8* out, bool yFirst, u16 y0, u16 cb, u16 y1, u16 cr) {
  const u16 w[4] = {yFirst ? y0 : cb, yFirst ? cb : y0, yFirst ? y1 : cr, yFirst ? cr : y1};
  std::memcpy(out, w, sizeof w);
}

// A zero rowBytes means tightly packed rows: two 16-bit words, thus 4 bytes, a pixel.
std::size_t Pitch(const CDCTOutputFormatter& f) { return f.rowBytes ? f.rowBytes : 4 * std::size_t(f.width); }

}  // namespace

i32 FormatPlanarLinesPlain2_14(const CDCTOutputFormatter& f, const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest,
                               u32 lineCount) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  // Every order code other than CbY0CrY1 is written luma first; unlike the SSE2 writer, this one
  // refuses none.
  const bool yFirst = f.colorComponentOrder != fmtcodes::kOrderCbY0CrY1;
  const std::size_t pairs = (std::size_t(f.width) + 1) / 2, pitch = Pitch(f);
  for (u32 k = 0; k < lineCount; ++k) {
    const u8* y = yRow + std::size_t(k) * 2 * pairs;
    const u8* cb = cbRow + std::size_t(k) * pairs;
    const u8* cr = crRow + std::size_t(k) * pairs;
    u8* out = dest + std::size_t(k) * pitch;
    for (std::size_t i = 0; i < f.width / 2u; ++i)
      PutPair(out + 8 * i, yFirst, u16(Words2_14::Luma(y[2 * i] << 8)), u16(Words2_14::Chroma(cb[i] << 8)),
              u16(Words2_14::Luma(y[2 * i + 1] << 8)), u16(Words2_14::Chroma(cr[i] << 8)));
    // Only two words are stored, so at width 5 the row ends at byte 16 + 4 = 20, which is exactly
    // 4 * width; a full pair would run past it.
    if (f.width & 1) {
      // The last pixel: its luma and Cb, the first half of a pair.
      const std::size_t i = f.width / 2u;
      const u16 luma = u16(Words2_14::Luma(y[2 * i] << 8)), chroma = u16(Words2_14::Chroma(cb[i] << 8));
      Put(out + 8 * i, 0, yFirst ? luma : chroma);
      Put(out + 8 * i, 1, yFirst ? chroma : luma);
    }
  }
  return FORMATTER_SUCCESSFUL;
}

namespace {

// The chroma lines of 4:2:0 output row k (indices into the field's chroma
// lines; a == b: no average), or false when the row is not written.
bool ChromaOf420(const FormatterRowInfo_t& ri, u32 k, u32 lineCount, i32& a, i32& b) {
  const i32 row = i32(k);
  if (ri.frameOrderChroma == 1) {
    if (ri.field == 0)
      a = b = row;
    else if (ri.lastBand && k + 1 == lineCount)
      a = b = row - 1;
    else
      a = row - 1, b = row;
    return true;
  }
  if (k >= lineCount / 2 * 2) return false;  // an odd last line is dropped
  const i32 j = row / 2;
  if (ri.field == 0) {
    if ((k & 1) == 0 || (ri.lastBand && k + 2 >= lineCount))
      a = b = j;
    else
      a = j, b = j + 1;
  } else {
    if (k & 1)
      a = b = j;
    else if (j == 0 && ri.firstBand)
      a = b = 0;
    else
      a = j - 1, b = j;
  }
  return true;
}

// Writes 2 * n bytes, Cb first whatever the output order; yFirst is applied later, when the words
// are packed.
void Interleave(const u8* cb, const u8* cr, std::size_t n, u8* out) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = cb[i];
    out[2 * i + 1] = cr[i];
  }
}

using Groups = void (*)(const RowSource&, u8*, u32, bool, const ColorConversionCoefficients*);

}  // namespace

i32 FormatPlanarLinesSSE2(Family family, const CDCTOutputFormatter& f, const OptColorConversion& conversion,
                          const u8* yRow, const u8* cbRow, const u8* crRow, u8* dest, u32 firstLine, u32 lineCount,
                          const FormatterRowInfo_t* rowInfo) {
  using namespace fmtcodes;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!yRow || !cbRow || !crRow || !dest) return FORMATTER_ERROR_NULL_BUFFER;
  const bool is422 = f.sourceChromaFormat == kChroma422;
  if (!is422 && f.sourceChromaFormat != kChroma420) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  const u32 order = f.colorComponentOrder;
  if (order != kOrderY0CbY1Cr && order != kOrderCbY0CrY1) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 width = f.width;
  // Empty input succeeds before rowInfo is looked at, but only after the plane, format and order
  // checks.
  if (lineCount == 0 || width == 0) return FORMATTER_SUCCESSFUL;
  // A single 4:2:2 line never reads the record, so it may be null there.
  if ((!is422 || lineCount >= 2) && !rowInfo) return FORMATTER_ERROR_NULL_BUFFER;
  if (is422 && (width & 1)) return FORMATTER_ERROR_ODD_WIDTH;

  const bool yFirst = order == kOrderY0CbY1Cr;
  const Groups groups = family == Family::k2_14 ? WriteGroupsSSE2_2_14 : WriteGroupsSSE2_10_6;
  const std::size_t lineSamples = (std::size_t(width) + 15) / 16 * 16;  // P: one field's line
  const std::size_t rowBytes = f.rowBytes ? f.rowBytes : 4 * std::size_t(width);
  // Allocated once per call and reused for each line; a failure becomes an error code before any
  // output is written.
  std::vector<u8> chromaA, chromaB;
  try {
    chromaA.resize(lineSamples);
    chromaB.resize(lineSamples);
  } catch (const std::bad_alloc&) {
    return FORMATTER_ERROR_IN_MEMORYALLOCATION;
  }

  if (is422) {
    const std::size_t step = lineCount >= 2 ? rowInfo->lineStep : 1;
    const bool convert = f.convert601709 != 0;
    u8* const* buffers = f.alignedLineBuffer;
    if (convert && (!buffers[0] || !buffers[1] || !buffers[2])) return FORMATTER_ERROR_NO_INITIALIZATION;
    // Width 50 gives grouped = 32: two 16-pixel groups, then pairs 16 to 24 in the scalar loop.
    const u32 grouped = width / 32 * 32;
    for (u32 k = 0; k < lineCount; ++k) {
      // A lone line is taken straight from the row pointers, with firstLine ignored.
      const std::size_t n = lineCount >= 2 ? std::size_t(firstLine) + k : 0;
      const u8* y = yRow + n * 2 * lineSamples;
      const u8* cb = cbRow + n * lineSamples;
      const u8* cr = crRow + n * lineSamples;
      if (convert) {
        conversion.ConvertRows8(y, cb, cr, buffers[0], buffers[1], buffers[2]);
        // Redirecting the pointers makes both the groups and the scalar remainder read converted
        // samples, and leaves the source planes untouched.
        y = buffers[0], cb = buffers[1], cr = buffers[2];
      }
      Interleave(cb, cr, width / 2, chromaA.data());
      u8* out = dest + std::size_t(k) * step * rowBytes;
      const RowSource s{y, chromaA.data(), chromaA.data()};
      // No coefficients are passed because the colour step is already done; a second one would
      // convert twice.
      groups(s, out, grouped / 16, yFirst, nullptr);
      for (u32 i = grouped / 2; i < width / 2; ++i) {
        u16 w[4];
        const u8 v[4] = {y[2 * i], cb[i], y[2 * i + 1], cr[i]};
        for (int c = 0; c < 4; ++c) {
          const u16 s16 = u16(v[c] << 8);
          if (family == Family::k10_6)
            w[c] = s16;
          else if (c & 1)
            ChromaToShort2_14(std::clamp<u16>(s16, 256, 65279), &w[c]);
          else
            LumaToShort2_14(std::clamp<u16>(s16, 256, 65279), &w[c]);
        }
        PutPair(out + 8 * std::size_t(i), yFirst, w[0], w[1], w[2], w[3]);
      }
    }
    return FORMATTER_SUCCESSFUL;
  }

  // 4:2:0: whole 16-pixel groups; chroma lines P apart in field order, P / 2
  // in frame order.
  const u32 w16 = width / 16 * 16;
  // Signed, so that a chroma index of -1 steps back one line instead of wrapping.
  const std::ptrdiff_t chromaPitch = std::ptrdiff_t(rowInfo->frameOrderChroma == 1 ? w16 / 2 : w16);
  const ColorConversionCoefficients* convert = f.convert601709 ? &ColorConversionFor(f.colorSpace) : nullptr;
  for (u32 k = 0; k < lineCount; ++k) {
    i32 a, b;
    // A skipped row leaves its destination bytes as they were.
    if (!ChromaOf420(*rowInfo, k, lineCount, a, b)) continue;
    Interleave(cbRow + a * chromaPitch, crRow + a * chromaPitch, w16 / 2, chromaA.data());
    Interleave(cbRow + b * chromaPitch, crRow + b * chromaPitch, w16 / 2, chromaB.data());
    const RowSource s{yRow + std::size_t(k) * 2 * w16, chromaA.data(), a == b ? chromaA.data() : chromaB.data()};
    groups(s, dest + std::size_t(k) * rowInfo->lineStep * rowBytes, w16 / 16, yFirst, convert);
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace yuv16
