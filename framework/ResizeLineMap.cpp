/*
 * Moves picture rows between the host raster and a work picture of coded rows, changing the line
 * width by filter bank, copy or decimation and painting black where no picture falls. Each Pair at
 * the end joins two steps: one runs Params to describe the work picture and, when operation is 1,
 * may also fill it from host rows; the other builds host rows from the work picture. The steps
 * share the buffers and geometry of one CLMTransmogrifier. On output a row or field block is
 * finished before it is duplicated, because the duplicate is read back from the host buffer.
 */
#include "framework/ResizeLineMap.h"

#include <algorithm>
#include <cstring>

#include "framework/LineResampler.h"

namespace ResizeLineMap {
namespace {

using T = CLMTransmogrifier;
using G = CLMTransmogrifier::Geometry;

// Resample runs a row through a filter bank, Copy moves the coded row's bytes unchanged, and
// Decimate keeps every second pixel without filtering.
enum class Widen { Resample, Copy, Decimate };

bool IsYCbCr(const T* t) { return t->colorSpace == 4 || t->colorSpace == 8; }

// Widens coded rows of the work picture into host rows.
struct Widener {
  const T* t;
  i32 inWidth;
  i32 outWidth;
  Widen kind;
  // Stays null for Copy and Decimate; Row dereferences it in the Resample case alone.
  const LineFilterBank* bank;
  i64 workBase;     // first coded row in the work buffer
  i64 pictureRows;  // coded rows the engine wrote

  // A 720-pixel row is thus 1440 bytes in Y'CbCr and 2880 bytes otherwise.
  i64 PixelBytes() const { return IsYCbCr(t) ? 2 : 4; }

  // Coded rows outside the picture come out black.
  void Row(i64 dstOffset, i64 coded) const {
    // Callers rely on this test instead of clipping their coded row numbers: HalfCropping can pass
    // negative ones and Quarter can run past the last coded row.
    if (coded < 0 || coded >= pictureRows) {
      t->HostBlack(dstOffset, 1);
      return;
    }
    const i64 crb = t->codecRowBytes;
    const i64 src = workBase + coded * crb;
    // A copy is measured by the coded row's byte count on both sides, while the other kinds count
    // the pixels they read and write.
    const i64 inBytes = kind == Widen::Copy ? crb : inWidth * PixelBytes();
    const i64 outBytes = kind == Widen::Copy ? crb : outWidth * PixelBytes();
    // Both ranges are tested before any pointer is formed. A row that fails is skipped and its
    // host bytes stay as they were, unlike a row outside the picture, which is painted black.
    if (!t->WorkRange(src, inBytes) || !t->HostRange(dstOffset, outBytes)) return;
    const u8* in = t->workBuffer + src;
    u8* out = static_cast<u8*>(t->hostBuffer) + dstOffset;
    // NarrowInto derives the same flag for the encode direction; the two must stay alike or the
    // directions would disagree on the component order.
    const u8 flag = (t->colorComponentOrder == 2 || t->colorComponentOrder == 4) ? 1 : 0;
    switch (kind) {
      case Widen::Copy: std::memcpy(out, in, static_cast<std::size_t>(crb)); break;
      case Widen::Resample:
        if (IsYCbCr(t))
          ResampleLine8(in, out, inWidth, outWidth, *bank, flag);
        else
          ResampleLineRGB(in, out, inWidth, outWidth, *bank, flag);
        break;
      case Widen::Decimate: Decimate(in, out); break;
    }
  }

  // 720 to 360: every second pixel; a Y'CbCr pair keeps the first pair's Cb
  // and the second pair's Cr.
  void Decimate(const u8* in, u8* out) const {
    if (IsYCbCr(t)) {
      const bool yFirst = t->colorComponentOrder == 1;
      for (i32 i = 0; i < outWidth / 2; ++i) {
        // Eight input bytes hold four pixels and become four output bytes with two pixels. With Y'
        // first, the bytes Y0 Cb0 Y1 Cr0 Y2 Cb1 Y3 Cr1 give Y0 Cb0 Y2 Cr1, which are the input
        // bytes 0, 1, 4 and 7.
        const u8* p = in + 8 * static_cast<std::size_t>(i);
        const u8 y0 = yFirst ? p[0] : p[1], cb = yFirst ? p[1] : p[0];
        const u8 y2 = yFirst ? p[4] : p[5], cr = yFirst ? p[7] : p[6];
        u8* o = out + 4 * static_cast<std::size_t>(i);
        if (yFirst)
          o[0] = y0, o[1] = cb, o[2] = y2, o[3] = cr;
        else
          o[0] = cb, o[1] = y0, o[2] = cr, o[3] = y2;
      }
    } else {
      // Pixels are four bytes here, so output pixel i comes from input pixel 2 * i, at byte 8 * i.
      for (i32 i = 0; i < outWidth; ++i)
        std::memcpy(out + 4 * static_cast<std::size_t>(i), in + 8 * static_cast<std::size_t>(i), 4);
    }
  }
};

// The member's widening for an output width.
Widener MakeWidener(const T* t, i32 memberWidth, i32 outWidth) {
  // The two widths select the kind and the bank: 352 and 288 are resampled to each output width,
  // while 720 is copied to 720, decimated to 360 and resampled to 180. A member width other than
  // 352 and 288 is treated as 720.
  const G g = t->GetGeometry();
  Widener w{t, memberWidth, outWidth, Widen::Resample, nullptr, 0, g.H};
  // This repeats the offset Params hands to PointEngineAtWork; change both together, or rows would
  // be read from a place the engine did not write them to.
  w.workBase = g.type64 && outWidth == 720 ? (g.SW / 2) * g.NF * g.H : 0;
  if (memberWidth == 352)
    w.bank = outWidth == 720 ? &FilterBank352To720 : outWidth == 360 ? &FilterBank352To360 : &FilterBank352To180;
  else if (memberWidth == 288)
    w.bank = outWidth == 720 ? &FilterBank288To720 : outWidth == 360 ? &FilterBank288To360 : &FilterBank288To180;
  else if (outWidth == 720)
    w.kind = Widen::Copy;
  else if (outWidth == 360)
    w.kind = Widen::Decimate;
  else
    w.bank = &FilterBank720To180;
  return w;
}

bool TwoBlocks(const T* t) {
  const u32 fo = t->bufferFieldOrder;
  return fo == 4 || fo == 8 || fo == 128 || fo == 256;
}
// The subset of the two-block orders for which the X and L counts are split between the blocks.
bool FrameBlocks(const T* t) { return t->bufferFieldOrder == 128 || t->bufferFieldOrder == 256; }
// With these layouts both fields take their vertical offset from o1; otherwise o1 and o2 are
// applied separately.
bool OnePicturePerFrame(const T* t) { return t->frameLayout == 1 || t->frameLayout == 4; }

i64 FieldBlockPlane(const G& g) { return g.type64 ? (g.W / 2) * g.F * (g.L + g.X) / 2 : 0; }

// Case 1.
template <i32 Member>
void FieldBlocksCropping(T* t) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, Member, 720);
  // A negative o1 becomes the number of coded rows cropped from the top. With o1 = -8, H = 248, L
  // = 240 and an order that does not split rows, k is 8 and n is 240, so coded rows 8 to 247 are
  // shown and b is 0.
  const i64 k = -g.o1;
  const i64 X1 = FrameBlocks(t) ? HalfDown(g.X) : g.X;
  const i64 L1 = FrameBlocks(t) ? g.L * g.F / 2 : g.L;
  // The upper bound is raised to 0 because std::clamp is undefined when its upper bound lies below
  // the lower one.
  const i64 n = std::clamp<i64>(std::min(g.H - k, g.L), 0, std::max<i64>(L1, 0));
  const i64 b = L1 - n;
  const i64 plane = FieldBlockPlane(g);
  t->HostZero(0, plane);
  t->HostBlack(plane, X1);
  for (i64 i = 0; i < n; ++i) w.Row(plane + (X1 + i) * g.rb, k + i);
  t->HostBlack(plane + (X1 + n) * g.rb, b);
  // The second block is a byte copy of the whole first block, plane and black rows included, so it
  // has to come after everything above.
  if (TwoBlocks(t)) {
    const i64 block = plane + (X1 + L1) * g.rb;
    t->HostCopyWithin(block + g.gap, 0, block);
  }
}

// Case 2.
void FieldBlocksDirect352(T* t) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, 352, 720);
  const i64 n = std::min(g.H, g.L);
  i64 X1 = g.X, a1, a2, Lb = g.L;
  // The black rows above the picture are chosen per block, a1 for the first and a2 for the second.
  // Orders 128 and 256 halve o1 with different rounding, and with two pictures per frame an order
  // other than 4 swaps o1 and o2.
  if (OnePicturePerFrame(t)) {
    a1 = g.o1;
    if (t->bufferFieldOrder == 128) a1 = HalfDown(g.o1);
    if (t->bufferFieldOrder == 256) a1 = HalfUp(g.o1);
    if (FrameBlocks(t)) X1 = HalfDown(g.X), Lb = HalfDown(g.L);
    a2 = a1;
  } else if (t->bufferFieldOrder == 4) {
    a1 = g.o1, a2 = g.o2;
  } else {
    a1 = g.o2, a2 = g.o1;
  }
  const i64 plane = FieldBlockPlane(g);
  // Rows follow one another: X' black, a black, the picture, b black, all
  // inside the block's X' + Lb rows.
  auto place = [&](i64 a, i64& top, i64& rows) {
    // A negative offset counts as 0, and the picture is cut at the block's end. With X1 = 0, Lb =
    // 240, n = 240 and a = 3, top is 3 and rows is 237.
    top = X1 + std::max<i64>(a, 0);
    rows = std::clamp<i64>(std::min(n, X1 + Lb - top), 0, std::max<i64>(n, 0));
  };
  i64 topA, rowsA, topB, rowsB;
  place(a1, topA, rowsA);
  place(a2, topB, rowsB);
  t->HostZero(0, plane);
  t->HostBlack(plane, X1);
  t->HostBlack(plane + X1 * g.rb, a1);
  for (i64 i = 0; i < rowsA; ++i) w.Row(plane + (topA + i) * g.rb, i);
  t->HostBlack(plane + (topA + rowsA) * g.rb, Lb - n - a1);
  if (!TwoBlocks(t)) return;
  const i64 second = plane + (X1 + Lb) * g.rb + g.gap;
  t->HostZero(second, plane);
  t->HostBlack(second + plane, X1);
  t->HostBlack(second + plane + X1 * g.rb, a2);
  // Limited to the host row's stride so that copying one row cannot run into the next.
  const i64 rowBytes = std::min<i64>(g.rb, w.outWidth * w.PixelBytes());
  // The second block reuses the rows already widened into the first instead of filtering again. It
  // stops at rowsA because later source rows were not written by the loop above.
  for (i64 i = 0; i < rowsB && i < rowsA; ++i)
    t->HostCopyWithin(second + plane + (topB + i) * g.rb, plane + (topA + i) * g.rb, rowBytes);
  t->HostBlack(second + plane + (topB + rowsB) * g.rb, Lb - n - a2);
}

i64 InterleavedPlane(const G& g) { return g.type64 ? g.F * (g.W / 2) * (g.X + g.L) : 0; }

// Cases 3 and 4: every coded line fills two consecutive rows, from row
// firstRow of the rows that follow the plane.
void DoubledRows(T* t, const Widener& w, i64 base, i64 firstRow, i64 firstCoded, i64 n) {
  const G g = t->GetGeometry();
  const i64 rowBytes = std::min<i64>(g.rb, w.kind == Widen::Copy ? g.crb : w.outWidth * w.PixelBytes());
  for (i64 i = 0; i < n; ++i) {
    const i64 row = base + (firstRow + 2 * i) * g.rb;
    w.Row(row, firstCoded + i);
    t->HostCopyWithin(row + g.rb, row, rowBytes);
  }
}

template <i32 Member>
void InterleavedCropping(T* t) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, Member, 720);
  const i64 k = -g.o1;
  // Each coded line takes two host rows, hence half of F * L as the limit. With F = 2, L = 240, H
  // = 248 and o1 = -8, n is 240 and fills all 480 rows, leaving no black below.
  const i64 n = std::clamp<i64>(std::min(g.F * g.L / 2, g.H - k), 0, std::max<i64>(g.F * g.L / 2, 0));
  const i64 plane = InterleavedPlane(g);
  t->HostZero(0, plane);
  t->HostBlack(plane, g.X * g.F);
  DoubledRows(t, w, plane, g.X * g.F, k, n);
  t->HostBlack(plane + (g.X * g.F + 2 * n) * g.rb, g.F * g.L - 2 * n);
}

void InterleavedDirect352(T* t) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, 352, 720);
  const i64 half = g.F * g.L / 2;
  const i64 n = std::clamp<i64>(std::min(half, g.H), 0, std::max<i64>(half, 0));
  i64 a1, a2, b1, b2;
  if (OnePicturePerFrame(t)) {
    a1 = t->bufferFieldOrder == 64 ? HalfDown(g.o1) : g.o1;
    a2 = a1;
    b1 = (t->bufferFieldOrder == 64 ? HalfDown(g.L) : half) - n - a1;
    b2 = b1;
  } else {
    a1 = g.o1, a2 = g.o2;
    b1 = half - n - a1, b2 = half - n - a2;
  }
  const i64 plane = InterleavedPlane(g);
  t->HostZero(0, plane);
  // The black rows of both fields are gathered into one band above and one below the picture. With
  // F = 2, L = 240, H = 234 and both offsets 3, n is 234 and each band has 6 rows, so 6 + 468 + 6
  // makes 480.
  const i64 above = std::max<i64>(a1, 0) + std::max<i64>(a2, 0);
  const i64 below = std::max<i64>(b1, 0) + std::max<i64>(b2, 0);
  t->HostBlack(plane, g.X * g.F);
  t->HostBlack(plane + g.X * g.F * g.rb, above);
  const i64 first = g.X * g.F + above;
  // The doubled picture stays inside the block's rows.
  const i64 fits = std::clamp<i64>((g.F * g.L - above) / 2, 0, n);
  DoubledRows(t, w, plane, first, 0, fits);
  t->HostBlack(plane + (first + 2 * fits) * g.rb, below);
}

// Case 5.
template <i32 Member>
void HalfCropping(T* t) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, Member, 360);
  t->HostBlack(0, g.X);
  // Shows the last L coded rows, so any surplus is cropped at the top: H = 248 and L = 240 start
  // at row 8. If H is less than L, the first numbers are negative and Row paints those lines
  // black.
  for (i64 i = 0; i < g.L; ++i) w.Row((g.X + i) * g.rb, g.H - g.L + i);
}

// Case 6.
void HalfDirect352(T* t) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, 352, 360);
  i64 a = 0;
  const u32 fo = t->bufferFieldOrder;
  // One picture serves both fields, so the order decides how o1 is shifted or halved; an order not
  // listed keeps a at 0. With separate pictures, order 16 takes o1 and every other order o2.
  if (OnePicturePerFrame(t)) {
    if (fo == 16)
      a = g.o1;
    else if (fo == 32)
      a = g.o1 - t->valueC;
    else if (fo == 512)
      a = HalfUp(g.o1);
    else if (fo == 1024)
      a = HalfDown(g.o1);
  } else {
    a = fo == 16 ? g.o1 : g.o2;
  }
  const i64 n = std::max<i64>(std::min(g.L, g.H), 0);
  const i64 b = g.L - a - n;
  t->HostBlack(0, g.X);
  t->HostBlack(g.X * g.rb, a);
  // Rows are cut at the end of the L picture rows when a pushes the picture down. With L = 240, H
  // = 234 and a = 3, all 234 rows fit and b is 3.
  const i64 rows = std::clamp<i64>(g.L - std::max<i64>(a, 0), 0, n);
  for (i64 i = 0; i < rows; ++i) w.Row((g.X + std::max<i64>(a, 0) + i) * g.rb, i);
  t->HostBlack((g.X + std::max<i64>(a, 0) + n) * g.rb, b);
}

// Case 7: every second coded line from line d.
void Quarter(T* t, i32 member, i64 d) {
  const G g = t->GetGeometry();
  const Widener w = MakeWidener(t, member, 180);
  t->HostBlack(0, g.X);
  // With d = 8, L = 120 and H = 240, the last four lines ask for coded rows 240 to 246 and come
  // out black.
  for (i64 i = 0; i < g.L; ++i) w.Row((g.X + i) * g.rb, d + 2 * i);
}

i64 FixedQuarterSkip(const T* t) { return t->signalStandard == 2 ? 5 : 8; }

void Quarter352Direct(T* t) {
  const RasterInfo_t* frame = T::FindRasterInfo(t->signalStandard, 1, 1);
  // Skips the coded rows in excess of the raster's line count, so a stored height of 486 against
  // 480 lines gives 6. The cast keeps the subtraction signed, so a shorter picture gives a
  // negative value that the next line turns into 0; without a raster nothing is skipped.
  const i64 d = frame ? static_cast<i64>(t->storedHeight) - frame->Lines : 0;
  Quarter(t, 352, d > 0 ? d : 0);
}
void Quarter352Cropping(T* t) { Quarter(t, 352, FixedQuarterSkip(t)); }
void Quarter288(T* t) { Quarter(t, 288, FixedQuarterSkip(t)); }
void Quarter720(T* t) { Quarter(t, 720, FixedQuarterSkip(t)); }

// Encode direction: coded row r of the work picture is the host row at
// hostBase + HostRow(r) rows, narrowed to the member's width (or copied for
// the 720-wide member); rows without a host row (-1) or outside either
// buffer are black.
template <class HostRowOf>
void NarrowInto(T* t, i32 member, i64 hostBase, HostRowOf hostRowOf) {
  // Visits each of the H coded rows once, so every row of the work picture gets either host pixels
  // or a request for black. A 352-wide Y'CbCr row reads 1440 host bytes and writes 704.
  const G g = t->GetGeometry();
  const i64 pixel = IsYCbCr(t) ? 2 : 4;
  const i64 inBytes = member == 720 ? g.crb : 720 * pixel;
  const i64 outBytes = member == 720 ? g.crb : member * pixel;
  const u8 flag = (t->colorComponentOrder == 2 || t->colorComponentOrder == 4) ? 1 : 0;
  // For the 720-wide member the bank chosen here goes unused, since its rows are copied.
  const LineFilterBank& bank = member == 352 ? FilterBank720To352 : FilterBank720To288;
  for (i64 r = 0; r < g.H; ++r) {
    const i64 work = r * g.crb;
    const i64 row = hostRowOf(r);
    const i64 host = hostBase + row * g.rb;
    // The sign is tested first because -1 marks a coded row without a host row; the range tests
    // then guard the pointers formed below.
    if (row < 0 || !t->HostRange(host, inBytes) || !t->WorkRange(work, outBytes)) {
      t->WorkBlack(work, 1);
      continue;
    }
    const u8* in = static_cast<const u8*>(t->hostBuffer) + host;
    u8* out = t->workBuffer + work;
    if (member == 720)
      std::memcpy(out, in, static_cast<std::size_t>(g.crb));
    else if (IsYCbCr(t))
      ResampleLine8(in, out, 720, member, bank, flag);
    else
      ResampleLineRGB(in, out, 720, member, bank, flag);
  }
}

// Case 1: the block that holds the field, from its row X'.
template <i32 Member>
void FieldBlocksCroppingEncode(T* t) {
  const G g = t->GetGeometry();
  const i64 X1 = FrameBlocks(t) ? HalfDown(g.X) : g.X;
  const i64 blockRows = TwoBlocks(t) ? g.F * g.L / 2 : g.L;
  const u32 fo = t->bufferFieldOrder;
  // Orders 8 and 256 take their field from the second block, which begins after the first block's
  // rows and the gap.
  const i64 base = (fo == 8 || fo == 256) ? (X1 + blockRows) * g.rb + g.gap : 0;
  const i64 k = -g.o1;
  NarrowInto(t, Member, base, [&](i64 r) {
    // Reverses the cropping of FieldBlocksCropping: with k = 8, coded rows 0 to 7 have no host row
    // and become black, and coded row 8 takes the block's row X1.
    const i64 p = r - k;
    return p >= 0 && p < blockRows ? X1 + p : i64{-1};
  });
}

// Case 2: H consecutive rows from row X' + a of the field's block.
void FieldBlocksDirectEncode(T* t) {
  const G g = t->GetGeometry();
  const u32 fo = t->bufferFieldOrder;
  const i64 X1 = FrameBlocks(t) ? HalfDown(g.X) : g.X;
  // The rounding matches FieldBlocksDirect352, so a picture is read from the same offset at which
  // it would be shown.
  const i64 a = fo == 128 ? HalfDown(g.o1) : fo == 256 ? HalfUp(g.o1) : g.o1;
  const i64 blockRows = FrameBlocks(t) ? HalfDown(g.L) : g.L;
  const i64 base = (fo == 8 || fo == 256) ? (X1 + blockRows) * g.rb + g.gap : 0;
  NarrowInto(t, 352, base, [&](i64 r) { return X1 + a + r; });
}

// Case 3: every second host row from row X * F (X * F + 1 for order 2).
template <i32 Member>
void InterleavedCroppingEncode(T* t) {
  const G g = t->GetGeometry();
  const i64 k = -g.o1;
  // Order 2 starts one row lower and so reads the other field's lines. With X = 0 and k = 8, coded
  // row 10 comes from host row 4, or from row 5 for order 2.
  const i64 first = g.X * g.F + (t->bufferFieldOrder == 2 ? 1 : 0);
  NarrowInto(t, Member, 0, [&](i64 r) {
    const i64 p = r - k;
    return p >= 0 && p < g.L ? first + 2 * p : i64{-1};
  });
}

// Case 4: every second host row from row X * F + 2 * o1.
void InterleavedDirectEncode(T* t) {
  const G g = t->GetGeometry();
  // For order 64 the low bit of o1 is cleared instead of doubling the value, since o1 is halved
  // there before being doubled: o1 = 5 gives 4, where other orders give 10.
  const i64 first = g.X * g.F + (t->bufferFieldOrder == 64 ? (g.o1 & ~i64{1}) : 2 * g.o1);
  NarrowInto(t, 352, 0, [&](i64 r) { return first + 2 * r; });
}

// Taking the encoder as a template argument yields a plain function of the same type as Params,
// which a Pair can hold. Params runs first so that the work picture is described before Encode
// writes to it.
template <void (*Encode)(T*)>
void ParamsWithEncode(T* t) {
  Params(t);
  if (t->operation == 1) Encode(t);
}

}  // namespace

// Describes the work picture by its row bytes, its H * NF rows and, for type64, the byte offset at
// which the coded rows begin. Negative products are raised to 0 before the unsigned casts, which
// would otherwise turn them into huge sizes.
void Params(CLMTransmogrifier* t) {
  const G g = t->GetGeometry();
  const u32 crb = T::GetRowBytes(t->storedWidth, t->colorSpace, t->componentType, t->colorComponentOrder);
  t->PointEngineAtWork(crb, static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                       g.type64 ? static_cast<u64>(std::max<i64>((g.SW / 2) * g.NF * g.H, 0)) : 0);
}

// The field-block and interleaved pairs serve both directions: their first step also narrows host
// rows into the work picture when operation is 1.
const Pair kFieldBlocksCropping352{ParamsWithEncode<FieldBlocksCroppingEncode<352>>, FieldBlocksCropping<352>};
const Pair kFieldBlocksCropping288{ParamsWithEncode<FieldBlocksCroppingEncode<288>>, FieldBlocksCropping<288>};
const Pair kFieldBlocksCropping720{ParamsWithEncode<FieldBlocksCroppingEncode<720>>, FieldBlocksCropping<720>};
const Pair kFieldBlocksDirect352{ParamsWithEncode<FieldBlocksDirectEncode>, FieldBlocksDirect352};
const Pair kInterleavedCropping352{ParamsWithEncode<InterleavedCroppingEncode<352>>, InterleavedCropping<352>};
const Pair kInterleavedCropping288{ParamsWithEncode<InterleavedCroppingEncode<288>>, InterleavedCropping<288>};
const Pair kInterleavedCropping720{ParamsWithEncode<InterleavedCroppingEncode<720>>, InterleavedCropping<720>};
const Pair kInterleavedDirect352{ParamsWithEncode<InterleavedDirectEncode>, InterleavedDirect352};
// The half and quarter pairs use Params alone, so they never fill the work picture from host rows,
// whatever the operation.
const Pair kHalfCropping352{Params, HalfCropping<352>};
const Pair kHalfCropping288{Params, HalfCropping<288>};
const Pair kHalfCropping720{Params, HalfCropping<720>};
const Pair kHalfDirect352{Params, HalfDirect352};
const Pair kQuarter352Direct{Params, Quarter352Direct};
const Pair kQuarter352Cropping{Params, Quarter352Cropping};
const Pair kQuarter288{Params, Quarter288};
const Pair kQuarter720{Params, Quarter720};

}  // namespace ResizeLineMap
