// V210 macroblock writers: Y'CbCr and RGB-domain, plain and SSE2. Row
// pieces of 16 pixels are 32 samples packed three to a word from the
// piece's phase (0, 10 or 20): three macroblocks fill 128 bytes, at byte
// offsets 0, 40 and 84 and phases 0, 20 and 10.
#include "formatters/YUV_10Bit/YUV10BitFormatters.h"
#include "formatters/YUV_10Bit/YUV10BitMacroblocks.h"
#include "formatters/YUV_10Bit/YUV10BitRows.h"

using namespace yuv10mb;

namespace {

// Where a piece starts: byte offset from the call's destination and phase.
struct Start {
  std::size_t byte;
  u32 phase;
};
// 16 pixels further on.
Start Next(Start s) { return {s.byte + (s.phase == 0 ? 40u : 44u), s.phase == 0 ? 20u : s.phase == 20 ? 10u : 0u}; }
// Macroblock m of a run: the run starts at phase 0.
Start RunStart(u32 m) {
  static constexpr u32 kByte[3] = {0, 40, 84}, kPhase[3] = {0, 20, 10};
  return {128 * std::size_t(m / 3) + kByte[m % 3], kPhase[m % 3]};
}

// 32 samples Cb0 Y0 Cr0 Y1 ... Cr7 Y15 from bit `phase` of the word at out.
// A first word at phase 10 or 20 keeps its bits below the phase: the plain
// writer ORs the new fields into it (they must be clear), the SSE2 twin
// clears them first. A piece at phase 0 owns its first word whole (the
// raster's old bits must not leak into it). Bits 30 and 31 of every word
// are zero, and so are the unfilled fields of the last word.
void PackPiece(const u32* y, const u32* cb, const u32* cr, u32 phase, bool clearFirst, u8* out) {
  u32 word;
  std::memcpy(&word, out, 4);
  word &= clearFirst || phase == 0 ? (1u << phase) - 1 : 0x3FFFFFFFu;
  u32 bit = phase;
  std::size_t w = 0;
  auto put = [&](u32 v) {
    word |= (v & 1023u) << bit;
    bit += 10;
    if (bit == 30) {
      std::memcpy(out + 4 * w++, &word, 4);
      word = 0, bit = 0;
    }
  };
  for (u32 q = 0; q < 8; ++q) {
    put(cb[q]);
    put(y[2 * q]);
    put(cr[q]);
    put(y[2 * q + 1]);
  }
  if (bit != 0) std::memcpy(out + 4 * w, &word, 4);
}

// Entry checks and geometry of every V210 writer; -1, -2 and 3 (reduced
// resolution, or a start phase other than 0, 10 and 20).
i32 Enter(CDCTOutputFormatter& f, const void* blocks, const u8* dest, u32 count, MacroblockFormatParams* params) {
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!blocks || !dest || !params) return FORMATTER_ERROR_NULL_BUFFER;
  // Full-width row pieces only: a reduced raster is not V210's to fill.
  if (f.resolution != fmtcodes::kResolutionFull) return FORMATTER_OPERATION_NOTSUPPORTED;
  const u32 phase = params->outputStartPhase;
  if (count == 1 && phase != 0 && phase != 10 && phase != 20) return FORMATTER_OPERATION_NOTSUPPORTED;
  f.samplesPerPixel = 1;
  // The host's pitch when it is wider than the packed row.
  f.rowBytes = std::max(f.rowBytes, yuv10bit::V210RowBytes(f.width));
  params->lowBitPlane = 0;
  f.ComputeLayout(params, 1);
  mbwalk::TrimLastRow(f, *params);
  return FORMATTER_SUCCESSFUL;
}

// One Y'CbCr body: the chroma preparation of the first macroblock and (the
// plain body) the BT.601/BT.709 step on each slot copy, then every row.
i32 FormatYCbCr(CDCTOutputFormatter& f, const OptColorConversion* convert, Arith arith, const i16* blocks, u8* dest,
                u32 count, MacroblockFormatParams* params) {
  const i32 r = Enter(f, blocks, dest, count, params);
  if (r != FORMATTER_SUCCESSFUL) return r;
  Slot slot;
  for (u32 m = 0; m < count; ++m) {
    std::memcpy(slot.s, blocks + std::size_t(m) * kYCbCrSlot, sizeof slot.s);
    if (m == 0) PrepareChroma(f, *params, slot, arith);
    if (convert) convert->ConvertMacroblocks(slot.s, slot.s, 1, params);
    const Start at = count == 1 ? Start{0, params->outputStartPhase} : RunStart(m);
    WalkSlot(f, *params, slot.s, kYCbCrSlot, mbwalk::kYCbCr, [&](const mbwalk::BlockRow& row, const RowPlace& p) {
      const Start s = p.right ? Next(at) : at;
      const Piece piece = YCbCrPiece(row);
      PackPiece(piece.y, piece.cb, piece.cr, s.phase, arith == Arith::kSse2,
                dest + s.byte + std::size_t(p.line + p.field));
    });
  }
  return FORMATTER_SUCCESSFUL;
}

// One RGB-domain body: 12-block slots through the Q14 matrix, each piece's
// samples the top 10 bits of the 16-bit results. The SSE2 twin takes each
// pair's chroma from its first pixel and keeps every sample within
// 0x0100..0xFEFF.
i32 FormatRGB(CDCTOutputFormatter& f, bool sse2, const i16* blocks, u8* dest, u32 count,
              MacroblockFormatParams* params) {
  const i32 r = Enter(f, blocks, dest, count, params);
  if (r != FORMATTER_SUCCESSFUL) return r;
  if (!HasRGBRoles(f) || (!sse2 && f.sourceChromaFormat != fmtcodes::kChroma422))
    return FORMATTER_OPERATION_NOTSUPPORTED;
  for (u32 m = 0; m < count; ++m) {
    const Start at = RunStart(m);
    WalkSlot(f, *params, blocks + std::size_t(m) * kRGBSlot, kRGBSlot, mbwalk::kRGB,
             [&](const mbwalk::BlockRow& row, const RowPlace& p) {
               const Start s = p.right ? Next(at) : at;
               const Piece16 px = sse2 ? RGBPieceSse2(row, f.rgbMatrix601 != 0) : RGBPiece(row, f.rgbMatrix601 != 0);
               u32 y[16], cb[8], cr[8];
               auto ten = [sse2](u32 v) { return (sse2 ? std::clamp(v, 0x0100u, 0xFEFFu) : v) >> 6; };
               for (u32 k = 0; k < 16; ++k) y[k] = ten(px.y[k]);
               for (u32 k = 0; k < 8; ++k) cb[k] = ten(px.cb[k]), cr[k] = ten(px.cr[k]);
               PackPiece(y, cb, cr, s.phase, sse2, dest + s.byte + std::size_t(p.line + p.field));
             });
  }
  return FORMATTER_SUCCESSFUL;
}

}  // namespace

i32 CBaseDCTOutputFormatterYUV_V210::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                       MacroblockFormatParams* params) {
  return FormatYCbCr(*this, convert601709 ? &conversion : nullptr, Arith::kPlain, blocks, dest, macroblockCount,
                     params);
}

i32 COptDCTOutputFormatterYUV_V210::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                      MacroblockFormatParams* params) {
  return FormatYCbCr(*this, nullptr, Arith::kSse2, blocks, dest, macroblockCount, params);
}

i32 CBaseDCTRGBOutputFormatter_YUV_V210::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                           MacroblockFormatParams* params) {
  return FormatRGB(*this, false, blocks, dest, macroblockCount, params);
}

i32 COptDCTRGBOutputFormatter_YUV_V210::FormatMacroblocks(const i16* blocks, u8* dest, u64, u32 macroblockCount,
                                                          MacroblockFormatParams* params) {
  return FormatRGB(*this, true, blocks, dest, macroblockCount, params);
}
