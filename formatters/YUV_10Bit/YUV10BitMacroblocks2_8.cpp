// Macroblock writers of the 8-bit raster with its 2-bit area: Y'CbCr and
// RGB-domain, plain and SSE2. A pixel pair is four raster bytes (the high 8
// bits of its samples) and one 2-bit-area byte (the low parts, raster byte
// j's at bits 2j and 2j + 1); both planes of a field lie one
// secondFieldOffset further for the other field.
#include <emmintrin.h>

#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitMacroblocks.h"

using namespace yuv10mb;

// Raster bytes of Y0, Cb, Y1, Cr by colorComponentOrder.
static void PositionsFor(u32 order, u16* positions) {
  static constexpr u16 kCbFirst[4] = {1, 0, 3, 2}, kYFirst[4] = {0, 1, 2, 3};
  std::memcpy(positions, order == fmtcodes::kOrderCbY0CrY1 ? kCbFirst : kYFirst, sizeof kYFirst);
}

void Pack2_8PixelPair(u8* pair, u8* twoBit, const u16* positions, const u16* y, const u16* cb, const u16* cr) {
  // 10.4 samples: raster byte bits 6-13, low part bits 4-5; outside
  // 0..16383 clamped.
  const u32 v[4] = {TenBit(i16(y[0])), TenBit(i16(cb[0])), TenBit(i16(y[1])), TenBit(i16(cr[0]))};
  u32 low = 0;
  for (u32 k = 0; k < 4; ++k) {
    pair[positions[k]] = u8(v[k] >> 2);
    low |= (v[k] & 3u) << (2 * positions[k]);
  }
  *twoBit = u8(low);
}

void Pack2_8PixelPairFrom10_6(u8* pair, u8* twoBit, const u16* positions, const u16* y, const u16* cb, const u16* cr) {
  // The 10-bit value in the top 10 bits.
  const u32 v[4] = {u32(y[0]) >> 6, u32(cb[0]) >> 6, u32(y[1]) >> 6, u32(cr[0]) >> 6};
  u32 low = 0;
  for (u32 k = 0; k < 4; ++k) {
    pair[positions[k]] = u8(v[k] >> 2);
    low |= (v[k] & 3u) << (2 * positions[k]);
  }
  *twoBit = u8(low);
}

namespace {

// At resolution 2 and 4 a macroblock is 16 / resolution pixels on as many
// lines. The geometry decimates only for the single-field buffers (every
// resolution-th pair and block row); elsewhere it gives full-size pieces,
// and a frame-coded block into a single-field buffer without separate
// fields spans twice the lines. Such calls are refused, judged before the
// last-row trim, which would hide the second half of such a macroblock.
bool StaysInReducedMacroblock(const CDCTOutputFormatter& f, const MacroblockFormatParams& params) {
  const u32 res = f.resolution;
  if (res == fmtcodes::kResolutionFull) return true;
  if (f.sampleStep != res) return false;
  const std::ptrdiff_t lines = std::ptrdiff_t(16 / res) * f.lineBytes;
  static const Slot probe{};
  bool inside = true;
  WalkSlot(f, params, probe.s, kYCbCrSlot, mbwalk::kYCbCr, [&](const mbwalk::BlockRow&, const RowPlace& p) {
    inside = inside && !p.right && p.field == 0 && p.line >= 0 && p.line < lines;
  });
  return inside;
}

// Entry checks and geometry of every 2+8 writer. The record's sampleRow and
// twoBitRow are the destinations (dest is only tested). Reduced resolutions
// only where the body takes them and the geometry decimates.
i32 Enter(CDCTOutputFormatter& f, const void* blocks, const u8* dest, MacroblockFormatParams* params, bool reduced) {
  using namespace fmtcodes;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params || !params->sampleRow || !params->twoBitRow) return FORMATTER_ERROR_NULL_BUFFER;
  const u32 res = f.resolution;
  if (res != kResolutionFull && (!reduced || (res != kResolutionHalf && res != kResolutionQuarter)))
    return FORMATTER_OPERATION_NOTSUPPORTED;
  // A pitch shorter than the (reduced) row runs each line into the next.
  if (f.rowBytes != 0 && f.rowBytes < 2u * f.width / res) return FORMATTER_OPERATION_NOTSUPPORTED;
  f.samplesPerPixel = 2;
  params->lowBitPlane = 1;
  f.ComputeLayout(params, 1);
  if (!StaysInReducedMacroblock(f, *params)) return FORMATTER_OPERATION_NOTSUPPORTED;
  mbwalk::TrimLastRow(f, *params);
  return FORMATTER_SUCCESSFUL;
}

// The SSE2 bodies write full-resolution pieces in the two published
// orders only.
i32 EnterSse2(CDCTOutputFormatter& f, const void* blocks, const u8* dest, MacroblockFormatParams* params,
              bool& cbFirst) {
  using namespace fmtcodes;
  const i32 r = Enter(f, blocks, dest, params, false);
  if (r != FORMATTER_SUCCESSFUL) return r;
  if (f.colorComponentOrder != kOrderY0CbY1Cr && f.colorComponentOrder != kOrderCbY0CrY1)
    return FORMATTER_OPERATION_NOTSUPPORTED;
  cbFirst = f.colorComponentOrder == kOrderCbY0CrY1;
  return FORMATTER_SUCCESSFUL;
}

// The two destinations of a row piece of macroblock m.
struct Dest {
  u8* raster;
  u8* twoBit;
};
// The 2-bit area's lines are a quarter of the raster's pitch, rounded
// down; row offsets are whole raster lines.
Dest PieceAt(const CDCTOutputFormatter& f, const MacroblockFormatParams& params, std::size_t m, const RowPlace& p) {
  const std::size_t across = m * f.macroblockSamples + (p.right ? f.macroblockSamples : 0);
  const std::size_t lines = f.lineBytes ? std::size_t(p.line) / f.lineBytes : 0;
  return {params.sampleRow + across + std::size_t(p.line + p.field),
          params.twoBitRow + across / 4 + lines * (f.lineBytes / 4) + std::size_t(p.field)};
}

// SSE2 row piece: 16 pixels of 10-bit values, each times 64 and kept within
// 0x0100..0xFEFF (10-bit 4..1019): 32 raster bytes in one of the two
// orders and 8 low-part bytes.
void StorePiece16(const u32* y, const u32* cb, const u32* cr, bool cbFirst, Dest d) {
  alignas(16) u16 ys[16], cs[16];  // cs: Cb0 Cr0 Cb1 Cr1 ...
  for (u32 k = 0; k < 16; ++k) ys[k] = u16(y[k] << 6);
  for (u32 k = 0; k < 8; ++k) cs[2 * k] = u16(cb[k] << 6), cs[2 * k + 1] = u16(cr[k] << 6);
  const __m128i step = _mm_set1_epi16(0x0100);
  auto clamp = [&](const u16* p) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i top = _mm_subs_epu16(_mm_adds_epu16(v, step), step);  // at most 0xFEFF
    return _mm_adds_epu16(_mm_subs_epu16(top, step), step);             // at least 0x0100
  };
  const __m128i y0 = clamp(ys), y1 = clamp(ys + 8), c0 = clamp(cs), c1 = clamp(cs + 8);
  const __m128i yb = _mm_packus_epi16(_mm_srli_epi16(y0, 8), _mm_srli_epi16(y1, 8));
  const __m128i cbytes = _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8));
  const __m128i a = cbFirst ? _mm_unpacklo_epi8(cbytes, yb) : _mm_unpacklo_epi8(yb, cbytes);
  const __m128i b = cbFirst ? _mm_unpackhi_epi8(cbytes, yb) : _mm_unpackhi_epi8(yb, cbytes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d.raster), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d.raster + 16), b);
  alignas(16) u16 yo[16], co[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(yo), y0);
  _mm_store_si128(reinterpret_cast<__m128i*>(yo + 8), y1);
  _mm_store_si128(reinterpret_cast<__m128i*>(co), c0);
  _mm_store_si128(reinterpret_cast<__m128i*>(co + 8), c1);
  for (u32 k = 0; k < 8; ++k) {
    const u32 ly0 = (yo[2 * k] >> 6) & 3u, lcb = (co[2 * k] >> 6) & 3u, ly1 = (yo[2 * k + 1] >> 6) & 3u,
              lcr = (co[2 * k + 1] >> 6) & 3u;
    d.twoBit[k] = cbFirst ? u8(lcb | ly0 << 2 | lcr << 4 | ly1 << 6) : u8(ly0 | lcb << 2 | ly1 << 4 | lcr << 6);
  }
}

// Plain row piece: the visited pairs (every sampleStep-th of 8) through
// the packer, the luma moving to the right-hand block at pair 4.
template <class Pack>
void PlainPiece(const CDCTOutputFormatter& f, const mbwalk::BlockRow& row, const u16* positions, Dest d,
                const Pack& pack) {
  const u32 step = f.sampleStep ? f.sampleStep : 1;
  for (u32 i = 0, visit = 0; i < 8; i += step, ++visit) {
    const i16* y = mbwalk::PairSample(row, 0, visit, step, true);
    pack(d.raster + 4 * visit, d.twoBit + visit, positions, y, visit, step);
  }
}

// The record's destinations move on past each macroblock (plain bodies).
void Advance(const CDCTOutputFormatter& f, MacroblockFormatParams& params) {
  params.sampleRow += f.macroblockSamples;
  params.twoBitRow += f.macroblockSamples / 4;
}

}  // namespace

i32 CBaseOutputFormatter_YUV_10Bit_2_8::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                          MacroblockFormatParams* params) {
  const i32 r = Enter(*this, blocks, dest, params, true);
  if (r != FORMATTER_SUCCESSFUL) return r;
  PositionsFor(colorComponentOrder, componentPosition);
  Slot slot;
  for (u32 m = 0; m < macroblockCount; ++m) {
    std::memcpy(slot.s, blocks + std::size_t(m) * kYCbCrSlot, sizeof slot.s);
    if (m == 0) PrepareChroma(*this, *params, slot, Arith::kPlain);
    WalkSlot(*this, *params, slot.s, kYCbCrSlot, mbwalk::kYCbCr, [&](const mbwalk::BlockRow& row, const RowPlace& p) {
      PlainPiece(*this, row, componentPosition, PieceAt(*this, *params, 0, p),
                 [&](u8* pair, u8* twoBit, const u16* pos, const i16* y, u32 visit, u32 step) {
                   const i16* cb = mbwalk::PairSample(row, 1, visit, step, false);
                   const i16* cr = mbwalk::PairSample(row, 2, visit, step, false);
                   Pack2_8PixelPair(pair, twoBit, pos, reinterpret_cast<const u16*>(y),
                                    reinterpret_cast<const u16*>(cb), reinterpret_cast<const u16*>(cr));
                 });
    });
    Advance(*this, *params);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptOutputFormatter_YUV_10Bit_2_8::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                         MacroblockFormatParams* params) {
  bool cbFirst;
  const i32 r = EnterSse2(*this, blocks, dest, params, cbFirst);
  if (r != FORMATTER_SUCCESSFUL) return r;
  Slot slot;
  for (u32 m = 0; m < macroblockCount; ++m) {
    std::memcpy(slot.s, blocks + std::size_t(m) * kYCbCrSlot, sizeof slot.s);
    if (m == 0) PrepareChroma(*this, *params, slot, Arith::kSse2);
    if (convert601709) conversion.ConvertMacroblocks(slot.s, slot.s, 1, params);
    WalkSlot(*this, *params, slot.s, kYCbCrSlot, mbwalk::kYCbCr, [&](const mbwalk::BlockRow& row, const RowPlace& p) {
      const Piece piece = YCbCrPiece(row);
      StorePiece16(piece.y, piece.cb, piece.cr, cbFirst, PieceAt(*this, *params, m, p));
    });
  }
  return FORMATTER_SUCCESSFUL;
}

i32 CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                                MacroblockFormatParams* params) {
  const i32 r = Enter(*this, blocks, dest, params, true);
  if (r != FORMATTER_SUCCESSFUL) return r;
  PositionsFor(colorComponentOrder, componentPosition);
  if (!HasRGBRoles(*this) || sourceChromaFormat != fmtcodes::kChroma422) return FORMATTER_OPERATION_NOTSUPPORTED;
  const bool bt601 = rgbMatrix601 != 0;
  for (u32 m = 0; m < macroblockCount; ++m) {
    WalkSlot(*this, *params, blocks + std::size_t(m) * kRGBSlot, kRGBSlot, mbwalk::kRGB,
             [&](const mbwalk::BlockRow& row, const RowPlace& p) {
               PlainPiece(*this, row, componentPosition, PieceAt(*this, *params, 0, p),
                          [&](u8* pair, u8* twoBit, const u16* pos, const i16*, u32 visit, u32 step) {
                            YCbCr16 px[2];
                            for (u32 j = 0; j < 2; ++j) {
                              const i16* s[3];
                              for (int c = 0; c < 3; ++c) s[c] = mbwalk::PairSample(row, c, visit, step, true) + j;
                              px[j] = FromRGB(*s[0], *s[1], *s[2], bt601);
                            }
                            const u16 y[2] = {u16(px[0].y), u16(px[1].y)};
                            const u16 cb = u16((px[0].cb + px[1].cb) >> 1), cr = u16((px[0].cr + px[1].cr) >> 1);
                            Pack2_8PixelPairFrom10_6(pair, twoBit, pos, y, &cb, &cr);
                          });
             });
    Advance(*this, *params);
  }
  return FORMATTER_SUCCESSFUL;
}

i32 COptDCTRGBOutputFormatter_YUV_10Bit_2_8::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                               MacroblockFormatParams* params) {
  bool cbFirst;
  const i32 r = EnterSse2(*this, blocks, dest, params, cbFirst);
  if (r != FORMATTER_SUCCESSFUL) return r;
  if (!HasRGBRoles(*this)) return FORMATTER_OPERATION_NOTSUPPORTED;
  for (u32 m = 0; m < macroblockCount; ++m) {
    WalkSlot(*this, *params, blocks + std::size_t(m) * kRGBSlot, kRGBSlot, mbwalk::kRGB,
             [&](const mbwalk::BlockRow& row, const RowPlace& p) {
               const Piece16 px = RGBPieceSse2(row, rgbMatrix601 != 0);
               u32 y[16], cb[8], cr[8];
               for (u32 k = 0; k < 16; ++k) y[k] = px.y[k] >> 6;
               for (u32 k = 0; k < 8; ++k) cb[k] = px.cb[k] >> 6, cr[k] = px.cr[k] >> 6;
               StorePiece16(y, cb, cr, cbFirst, PieceAt(*this, *params, m, p));
             });
  }
  return FORMATTER_SUCCESSFUL;
}
