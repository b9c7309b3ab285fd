// Plain RGB input readers: macroblocks into Y'CbCr blocks, raster rows into
// planar Y'CbCr rows, and macroblocks into 4:4:4 R, G, B blocks. They are the
// reference of the family and work one pixel pair (or pixel) at a time.
#include "formatters/RGB_Input/RGBInputReaders.h"

#include <initializer_list>

#include "formatters/RGB_Input/RGBInputCommon.h"

using namespace fmtcodes;

namespace rgbin {
namespace {

// Unit type of a raster. The general case serves both Short and U10_6, so those words are
// unsigned.
template <Raster R>
struct UnitOf {
  using type = u16;
};
template <>
struct UnitOf<Raster::UChar> {
  using type = u8;
};
// Signed, so that 2.14 values below zero keep their sign up to the converter or Studio2_14.
template <>
struct UnitOf<Raster::U2_14> {
  using type = i16;
};

// The pointer type depends on R through UnitOf, from which R can't be deduced, so callers have to
// write ConvertPairFor<R>.
template <Raster R>
inline void ConvertPairFor(const typename UnitOf<R>::type* p, const i8 off[4], u16 Y[2], u16 Cb[2], u16 Cr[2],
                           const Formatter& f, u8 both) {
  const i32 bt601 = static_cast<i32>(f.rgbMatrix601);
  if constexpr (R == Raster::UChar) {
    ConvertRGBPixelPairToYCbCr(p, off, Y, Cb, Cr, bt601, f.bitDepth, both);
  } else if constexpr (R == Raster::U2_14) {
    ConvertRGB2_14PixelPairToYCbCr(p, off, Y, Cb, Cr, bt601, f.bitDepth, both);
  } else {
    ConvertRGB16PixelPairToYCbCr(p, off, Y, Cb, Cr, bt601, f.bitDepth, both);
  }
}

// The converter's 16-bit result taken as signed against the unsigned limits,
// the upper limit first.
inline i32 Clamp(u16 v, u16 lo, u16 hi) {
  // A word with bit 15 set counts as negative and ends at lo: with limits 16 and 235, 65535
  // becomes -1 and then 16, while 300 becomes 235.
  const i32 s = static_cast<i16>(v);
  if (s > hi) return hi;
  return s > lo ? s : lo;
}

// 1-2-1 filter over a run of clamped values, truncating; the run's first
// pixel is its own left neighbour.
inline i32 Filter121(const i32* v, u32 p) {
  // v[p + 1] must be filled, so the converter has to run with bothChroma set whenever this filter
  // is used. With 101, 104, 110 the result is 419 / 4 = 104.
  const i32 left = p == 0 ? v[0] : v[p - 1];
  return (left + 2 * v[p] + v[p + 1]) / 4;
}

// Rows of a partial macroblock row: 16 - e single rows with separate
// fields, whole row pairs otherwise.
inline u32 PlainRowLimit(const Formatter& f, const u32* params) {
  if (!PartialRow(f, params)) return 16;
  const u32 e = f.extraPlaneRows;
  // With e = 5, separate fields skip 5 rows and read 11; otherwise 4 are skipped and 12 read, so a
  // row pair is never split.
  const u32 skip = f.separateFields == 1 ? e : 2 * (e / 2);
  // A skip of 16 or more would wrap the unsigned subtraction; 0 means that no row is read and the
  // blocks keep their filler.
  return skip >= 16 ? 0 : 16 - skip;
}

template <Raster R>
i32 ReadMacroblocksPlain(CDCTInputFormatter& f, const u8* raster8, i16* blocks, u32 count, const u32* params) {
  using T = typename UnitOf<R>::type;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster8 || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  if (!YCbCrDepthOk(f.bitDepth)) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  i8 off[4];
  ComponentOffsets(f.colorComponentOrder, off);
  f.samplesPerPixel = 4;
  MbLayout L;
  const i32 rc = BuildMbLayout(f, UnitBytes(R), R == Raster::U10_6, params[kStackedLuma] != 0, &L);
  if (rc != FORMATTER_SUCCESSFUL) {
    // For Short alone, sourceChromaFormat 16 is reported as an unsupported operation and not as an
    // unknown chroma format.
    if (R == Raster::Short && rc == FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT && f.sourceChromaFormat == 16)
      return FORMATTER_OPERATION_NOTSUPPORTED;
    return rc;
  }
  // Tested after the layout, so a call with no macroblocks still reports a bad configuration.
  if (count == 0) return FORMATTER_SUCCESSFUL;
  const u32 limit = PlainRowLimit(f, params);
  const i32 half = 1 << (f.bitDepth - 1);
  // Filled before any row is read, so only samples without a source row keep the value. At 10 bits
  // half is 512 and the filler 511.
  if (PartialRow(f, params)) FillBlocks(blocks, static_cast<u64>(count) * L.samples, static_cast<i16>(half - 1));
  const i32 shift = (R != Raster::U10_6 && params[kNoLevelShift] != 0) ? 0 : half;
  const u8 filter = f.rgbInputMode != 0;
  const bool is411 = L.chromaFormat == kChroma411;
  const T* raster = reinterpret_cast<const T*>(raster8);

  for (u32 m = 0; m < count; ++m) {
    const T* mbRaster = raster + static_cast<u64>(m) * L.pixels * 4;
    i16* mb = blocks + static_cast<u64>(m) * L.samples;
    // In 4:1:1 segment run + 8 is joined to segment run, which makes eight runs of up to 32
    // pixels; elsewhere each segment is a run of its own.
    const u32 runs = is411 ? 8 : L.count;
    for (u32 run = 0; run < runs; ++run) {
      const MbSegment* segs[2] = {&L.seg[run], is411 ? &L.seg[run + 8] : nullptr};
      i32 cb[32], cr[32];
      u32 nseg = 0;
      for (const MbSegment* s : segs) {
        // Rows at or past the limit are not read, since they lie below the picture; nseg then
        // keeps the chroma loop away from the unfilled part of cb and cr.
        if (!s || s->row >= limit) break;
        const T* src = mbRaster + L.RowOffset(s->row) + static_cast<i64>(s->px) * 4;
        for (u32 j = 0; j < 8; ++j) {
          u16 Y[2], Cb[2], Cr[2];
          // Eight units are two pixels of four. The filter flag doubles as bothChroma: without it
          // Cb[1] and Cr[1] stay unset and are not read below.
          ConvertPairFor<R>(src + 8 * j, off, Y, Cb, Cr, f, filter);
          for (u32 i = 0; i < 2; ++i) {
            const u32 x = 2 * j + i;
            // x / 8 picks the left or right luma block: pixel 10 goes to sample 2 of the right
            // one.
            mb[s->yOff[x / 8] + x % 8] = static_cast<i16>(Clamp(Y[i], f.lumaMin, f.lumaMax) - shift);
          }
          const u32 p = 16 * nseg + 2 * j;
          cb[p] = Clamp(Cb[0], f.chromaMin, f.chromaMax);
          cr[p] = Clamp(Cr[0], f.chromaMin, f.chromaMax);
          if (filter) {
            cb[p + 1] = Clamp(Cb[1], f.chromaMin, f.chromaMax);
            cr[p + 1] = Clamp(Cr[1], f.chromaMin, f.chromaMax);
          }
        }
        ++nseg;
      }
      const u32 step = is411 ? 4 : 2;
      for (u32 si = 0; si < nseg; ++si) {
        const MbSegment* s = segs[si];
        for (u32 c = 0; c < s->chromaCount; ++c) {
          // Each chroma sample sits on an even pixel. In 4:1:1 sample 1 of the second segment is p
          // = 16 + 4 = 20, and its sample 0 at p = 16 takes v[15] as left neighbour, so the filter
          // runs across the joint.
          const u32 p = 16 * si + step * c;
          if (s->cbOff >= 0) mb[s->cbOff + c] = static_cast<i16>((filter ? Filter121(cb, p) : cb[p]) - shift);
          if (s->crOff >= 0) mb[s->crOff + c] = static_cast<i16>((filter ? Filter121(cr, p) : cr[p]) - shift);
        }
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

template <Raster R>
i32 ReadLinesPlain(CDCTInputFormatter& f, const u8* raster8, u8* planes, u32 firstRow, u32 endRow, const u32* params) {
  using T = typename UnitOf<R>::type;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster8 || !planes || !params) return FORMATTER_ERROR_NULL_BUFFER;
  if (!YCbCrDepthOk(f.bitDepth)) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  // Only the value 1 turns the shift off here, and it does so for U10_6 as well, which differs
  // from the macroblock reader.
  const i32 shift = params[kNoLevelShift] == 1 ? 0 : 1 << (f.bitDepth - 1);
  i8 off[4];
  ComponentOffsets(f.colorComponentOrder, off);
  LineGeometry g;
  const i32 rc = LineArrangement(f, UnitBytes(R), firstRow, &g);
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  // 16-bit samples in chroma planes as tall as the luma plane are all this
  // reader writes; a pixel pair never straddles the row's end.
  if (f.sampleSizeCode != 2) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  if (f.sourceChromaFormat != kChroma422) return FORMATTER_ERROR_UNSUPPORTED_CHROMA_FORMAT;
  if (f.width & 1) return FORMATTER_ERROR_ODD_WIDTH;
  // Work goes by row pairs, so an odd endRow is rounded down: rows 0 to 17 give eight pairs and 16
  // output rows.
  const u32 p0 = firstRow / 2, p1 = endRow / 2;
  if (p0 >= p1) return FORMATTER_SUCCESSFUL;
  const u64 rowsOut = 2ull * (p1 - p0);
  if (!BandFitsPlanes(f, 1, firstRow + rowsOut, firstRow + rowsOut)) return FORMATTER_OPERATION_NOTSUPPORTED;

  const u64 w = f.width;
  const u64 P = static_cast<u64>(f.halfHeightPlanes ? f.height / 2 : f.height) + f.extraPlaneRows;
  // The planes follow each other as Y, Cb, Cr, each P rows tall. With w = 1920 and P = 1088, Cb
  // starts at sample 2088960 and Cr at 3133440. firstRow is counted from the top of each plane, so
  // separate bands can fill one buffer.
  i16* yOut = reinterpret_cast<i16*>(planes) + firstRow * w;
  i16* cbOut = reinterpret_cast<i16*>(planes) + w * P + firstRow * (w / 2);
  i16* crOut = reinterpret_cast<i16*>(planes) + w * P + (w / 2) * P + firstRow * (w / 2);
  const u8 filter = f.rgbInputMode != 0;
  for (u32 p = p0; p < p1; ++p) {
    // a and b are the two rows of a pair and advance leads to the next pair. The output pointers
    // simply run on, so the order of a and b decides which raster row becomes the upper one.
    for (const i64 rowByte : {g.a, g.b}) {
      const T* src = reinterpret_cast<const T*>(raster8 + rowByte + static_cast<i64>(p - p0) * g.advance);
      i32 prevCb = 0, prevCr = 0;  // odd pixel of the previous pair
      for (u64 j = 0; j < w / 2; ++j) {
        u16 Y[2], Cb[2], Cr[2];
        ConvertPairFor<R>(src + 8 * j, off, Y, Cb, Cr, f, filter);
        *yOut++ = static_cast<i16>(Clamp(Y[0], f.lumaMin, f.lumaMax) - shift);
        *yOut++ = static_cast<i16>(Clamp(Y[1], f.lumaMin, f.lumaMax) - shift);
        i32 cbv = Clamp(Cb[0], f.chromaMin, f.chromaMax), crv = Clamp(Cr[0], f.chromaMin, f.chromaMax);
        if (filter) {
          const i32 cb1 = Clamp(Cb[1], f.chromaMin, f.chromaMax), cr1 = Clamp(Cr[1], f.chromaMin, f.chromaMax);
          // The left neighbour must be taken before prevCb and prevCr are overwritten. It comes
          // from the previous pair across the whole row, whereas the macroblock reader starts
          // afresh with each run, so the two can differ at macroblock edges.
          const i32 lcb = j == 0 ? cbv : prevCb, lcr = j == 0 ? crv : prevCr;
          prevCb = cb1;
          prevCr = cr1;
          cbv = (lcb + 2 * cbv + cb1) / 4;
          crv = (lcr + 2 * crv + cr1) / 4;
        }
        *cbOut++ = static_cast<i16>(cbv - shift);
        *crOut++ = static_cast<i16>(crv - shift);
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

// Working value of one RGB-domain sample at B bits. RGB_SHORT words are
// 8-bit levels times 257 (65535 is 255.0) brought to B bits, which at B = 10
// is the SSE2 reader's (255 w + 8192) >> 14.
template <Raster R>
inline u32 RgbDomainValue(typename UnitOf<R>::type v, u32 B) {
  // Half a step for rounding when 16 bits are cut to B. At B = 16 nothing is cut, and the test
  // avoids a negative shift count.
  const u32 h = B < 16 ? 1u << (15 - B) : 0u;
  if constexpr (R == Raster::UChar) {
    return static_cast<u32>(v) << (B - 8);
  } else if constexpr (R == Raster::Short) {
    // At B = 10 the word 65535 gives (16711425 + 8192) >> 14 = 1020, the same as 255 << 2 from an
    // 8-bit raster. The product fits in 32 bits.
    return (255u * v + (1u << (23 - B))) >> (24 - B);
  } else if constexpr (R == Raster::U10_6) {
    return (static_cast<u32>(v) + h) >> (16 - B);
  } else {
    // At B = 10, 16384 becomes 60160 and then (60160 + 32) >> 6 = 940.
    return (Studio2_14(v) + h) >> (16 - B);
  }
}

template <Raster R>
i32 ReadRgbMacroblocksPlain(CDCTInputFormatter& f, const u8* raster8, i16* blocks, u32 count, const u32* params) {
  using T = typename UnitOf<R>::type;
  if (!f.initialized) return FORMATTER_ERROR_NO_INITIALIZATION;
  if (!raster8 || !blocks || !params) return FORMATTER_ERROR_NULL_BUFFER;
  if (!RgbDomainDepthOk(f.bitDepth)) return FORMATTER_ERROR_UNSUPPORTED_SAMPLE_SIZE;
  RgbPixel px;
  if (!RgbDomainPixel(f.colorComponentOrder, &px)) return FORMATTER_OPERATION_NOTSUPPORTED;
  f.samplesPerPixel = static_cast<u8>(px.samples);
  RgbDomainLayout L;
  const i32 rc = BuildRgbDomainLayout(f, UnitBytes(R), px.samples, &L);
  // An unknown field order is reported ahead of a wrong pixel size; other layout errors come after
  // it.
  if (rc == FORMATTER_ERROR_UNSUPPORTED_FIELD_ORDER) return rc;
  // The pixel size must agree with the component order: 2 = three samples,
  // 4 = four. Checked before anything is written.
  if (f.sourceChromaFormat != (px.samples == 3 ? 2u : 4u)) {
    // U2_14 alone separates a sourceChromaFormat other than 2 and 4, as unsupported, from one that
    // merely disagrees with the component order.
    const bool known = f.sourceChromaFormat == 2 || f.sourceChromaFormat == 4;
    if (R == Raster::U2_14 && !known) return FORMATTER_OPERATION_NOTSUPPORTED;
    return FORMATTER_ERROR_UNSUPPORTED_PIXEL_LAYOUT;
  }
  if (rc != FORMATTER_SUCCESSFUL) return rc;
  if (count == 0) return FORMATTER_SUCCESSFUL;
  const u32 B = f.bitDepth;
  const i32 shift = 1 << (B - 1);
  if (PartialRow(f, params)) FillBlocks(blocks, 768ull * count, static_cast<i16>(shift - 1));
  const u32 limit = PlainRowLimit(f, params);
  const T* raster = reinterpret_cast<const T*>(raster8);
  const u32 pos[3] = {px.r, px.g, px.b};
  for (u32 m = 0; m < count; ++m) {
    i16* mb = blocks + 768ull * m;
    for (u32 r = 0; r < limit; ++r) {
      const T* row = raster + static_cast<u64>(m) * 16 * px.samples + L.rowOff[r];
      for (u32 x = 0; x < 16; ++x) {
        // Quadrants run left to right, then down: row 9, pixel 3 is quadrant 2, sample 1 * 8 + 3 =
        // 11.
        const u32 q = (r / 8) * 2 + x / 8;
        for (u32 c = 0; c < 3; ++c) {
          u32 u = RgbDomainValue<R>(row[x * px.samples + pos[c]], B) & 0xFFFFu;
          u = u > f.lumaMax ? f.lumaMax : (u <= f.lumaMin ? f.lumaMin : u);
          mb[L.block[4 * c + q] + (r % 8) * 8 + x % 8] = static_cast<i16>(static_cast<i32>(u) - shift);
        }
      }
    }
  }
  return FORMATTER_SUCCESSFUL;
}

// Runs body.template operator()<R>() for the raster format r.
template <typename Body>
i32 ForRaster(Raster r, Body&& body) {
  // Turns the run-time tag into a template argument, so the format is chosen once per call and not
  // per pixel. A new Raster value needs a case here, or it ends in the error below.
  switch (r) {
    case Raster::UChar: return body.template operator()<Raster::UChar>();
    case Raster::Short: return body.template operator()<Raster::Short>();
    case Raster::U2_14: return body.template operator()<Raster::U2_14>();
    case Raster::U10_6: return body.template operator()<Raster::U10_6>();
  }
  return FORMATTER_OPERATION_NOTSUPPORTED;
}

}  // namespace

// Run-time entry to the template of the same name above; the explicit <R> in the lambda is what
// selects the template and keeps this function from calling itself.
i32 ReadMacroblocksPlain(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count, const u32* params) {
  return ForRaster(r, [&]<Raster R>() { return ReadMacroblocksPlain<R>(f, raster, blocks, count, params); });
}

i32 ReadLinesPlain(Raster r, CDCTInputFormatter& f, const u8* raster, u8* planes, u32 firstRow, u32 endRow,
                   const u32* params) {
  return ForRaster(r, [&]<Raster R>() { return ReadLinesPlain<R>(f, raster, planes, firstRow, endRow, params); });
}

// Unlike the two entries above, this one accepts depths up to 16 and pixels of three units.
i32 ReadRgbMacroblocksPlain(Raster r, CDCTInputFormatter& f, const u8* raster, i16* blocks, u32 count,
                            const u32* params) {
  return ForRaster(r, [&]<Raster R>() { return ReadRgbMacroblocksPlain<R>(f, raster, blocks, count, params); });
}

}  // namespace rgbin
