// SSE2 frame-store rows of the 10-bit packed formatters: 16 pixels per
// step, 4:2:0 chroma means across band edges, the BT.601/BT.709 step when
// asked. Rows are placed by the host's own rowBytes (unaligned stores where
// a row does not start on 16 bytes).
#include <cstdint>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitSSE2.h"

namespace {

using namespace yuv10bit;

// 16 pixels at x from a luma line and one or two interleaved chroma lines.
struct StoreChunk {
  const u8* y;
  const u8* ca;
  const u8* cb;
  Step step;
  void Load(std::size_t x, __m128i& luma, __m128i& chroma) const {
    luma = yuv10bit::Load(y + x);
    chroma = yuv10bit::Load(ca + x);
    if (cb != ca) chroma = _mm_avg_epu8(chroma, yuv10bit::Load(cb + x));
    Convert8(luma, chroma, step);
  }
  void operator()(std::size_t x, u16* seq) const {
    __m128i luma, chroma;
    Load(x, luma, chroma);
    Samples8(luma, chroma, seq);
  }
};

StoreChunk ChunkOf(const RowCall& c, const LinePick& p, const Step& st) {
  const std::ptrdiff_t L = static_cast<std::ptrdiff_t>(c.lineLength);
  return {c.luma + p.luma * L, c.chroma + p.chromaA * L, c.chroma + p.chromaB * L, st};
}

template <bool Stream>
void Write2_8Line(const StoreChunk& chunk, u32 width, bool yFirst, u8* out) {
  for (u32 g = 0; g < (width >> 4); ++g) {
    __m128i luma, chroma, a, b;
    chunk.Load(16 * std::size_t(g), luma, chroma);
    Raster8(luma, chroma, yFirst, a, b);
    u8* o = out + 32 * std::size_t(g);
    if constexpr (Stream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(o), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(o + 16), b);
    } else {
      StoreU(o, a);
      StoreU(o + 16, b);
    }
  }
}

}  // namespace

i32 COptDCTOutputFormatterYUV_V210::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                         u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  RowCall c;
  const i32 r = PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, V210RowBytes(width), true, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const Step st = StepFor(c.convert, c.colorSpace);
  for (u32 j = 0; j < c.lines; ++j) {
    LinePick p;
    if (PickLine(c, j, p)) WriteV210Chunks(ChunkOf(c, p, st), c.width, c.pitch, c.dest + j * c.destStride);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptOutputFormatter_YUV_10Bit_2_8::FormatFrameStoreRows(const u8* lumaRows, const u8* chromaRows, u8* dest, u64,
                                                            u32 fieldRows, FormatterRowInfo_t* rowInfo) {
  // Rows of a reduced raster are too short for a full-width row.
  if (resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  RowCall c;
  const i32 r = PrepareRowCall(*this, lumaRows, chromaRows, dest, fieldRows, rowInfo, 2u * width, true, c);
  if (r != FORMATTER_SUCCESSFUL) return r;
  const Step st = StepFor(c.convert, c.colorSpace);
  const bool yFirst = colorComponentOrder == fmtcodes::kOrderY0CbY1Cr;
  for (u32 j = 0; j < c.lines; ++j) {
    LinePick p;
    if (!PickLine(c, j, p)) continue;
    u8* out = c.dest + j * c.destStride;
    if ((reinterpret_cast<std::uintptr_t>(out) & 15u) == 0)
      Write2_8Line<true>(ChunkOf(c, p, st), c.width, yFirst, out);
    else
      Write2_8Line<false>(ChunkOf(c, p, st), c.width, yFirst, out);
  }
  // Streaming stores reach memory before the band is reported done.
  _mm_sfence();
  return FORMATTER_SUCCESSFUL;
}
