/*
 * Maps picture rows between the host's buffer and the codec engine's, for each supported
 * resolution and field order, with or without cropping. SetDataFormats picks a pair of functions.
 * The first runs in TransformUncompressedToCodecInput, before the engine, and decides whether the
 * engine works in the host's buffer or in the work buffer. The second runs in
 * TransformCodecOutputToUncompressed, after the engine, to blacken uncovered host rows and copy
 * coded rows out of the work buffer. The two share engineWritesWork, the pitches and the plane
 * size through the object, so this order of calls must be kept.
 */
#include "framework/LMTransmogrifier.h"

#include <algorithm>
#include <cstring>

#include "framework/TaggedAlignedBuffer.h"

namespace {

// Sizes are computed in signed 64 bits but stored in 32: -5 becomes 0, and 4294967296 becomes
// 4294967295 instead of wrapping to 0.
u32 ClampU32(i64 v) {
  if (v < 0) return 0;
  if (v > static_cast<i64>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<u32>(v);
}

// With engineWritesWork cleared, FitWorkBufferToPitch leaves the codec buffer alone;
// SetDataFormats allocates no work buffer for this pair.
void PassThroughParams(CLMTransmogrifier* t) {
  t->engineWritesWork = false;
  CTransmogrifier::DefaultLineMapParams(t);
}
void EmptyTransform(CLMTransmogrifier*) {}

}  // namespace

CLMTransmogrifier::CLMTransmogrifier(IKOMUnknown*) {}
CLMTransmogrifier::~CLMTransmogrifier() = default;

// Signed 64-bit copies let the line maps subtract freely and get negative offsets. The pitches are
// a snapshot: a Geometry taken before PointEngineAtWork still has the old coded pitch in crb, so
// take a new one afterwards.
CLMTransmogrifier::Geometry CLMTransmogrifier::GetGeometry() const {
  Geometry g{};
  g.L = raster.Lines;
  g.F = raster.FieldsInBuffer;
  g.W = raster.Width;
  g.X = blankingLines;
  g.rb = hostRowBytes;
  g.crb = codecRowBytes;
  g.gap = hostInterFieldGap;
  g.H = storedHeight;
  g.NF = numFields;
  g.SW = storedWidth;
  // o1 and o2 give the host picture row on which each field's first coded row falls. With
  // firstActiveLine 23, valueB 0 and a raster line of 21, o1 is 2 and two host rows lie above the
  // picture. With firstActiveLine 19 it is -2 and two coded rows are cut off.
  g.o1 = static_cast<i64>(firstActiveLine) - valueB - raster.FirstActiveLine;
  g.o2 = static_cast<i64>(secondFieldFirstActiveLine) - valueB - valueC - raster.SecondFieldFirstActiveLine;
  g.type64 = componentType == 64;
  return g;
}

// ---------------------------------------------------------------------------
// Codec-side placement.

void CLMTransmogrifier::PointEngineAtWork(u32 pitch, u64 rows, u64 planeBytes) {
  // The row count and plane size must be set before FitWorkBufferToPitch, which sizes the buffer
  // from them. They stay in the object because a later change of pitch sizes it again.
  engineWritesWork = true;
  workRows = rows;
  workPlaneBytes = planeBytes;
  // The pitch the engine will get (TransformUncompressedToCodecInput raises
  // it to the host's), decided here so that the buffer and any rows filled
  // for encoding use it.
  const bool keepsPitch = (storedWidth == 352 || storedWidth == 288) && numFields == 1;
  codecRowBytes = hostRowBytes > pitch && !keepsPitch ? hostRowBytes : pitch;
  codecInterFieldGap = 0;
  codecBDFlagA = komFalse;
  FitWorkBufferToPitch();
}

// Makes the work buffer hold the plane bytes plus all rows at the current pitch, then hands it to
// the engine. For example, 1080 rows of 2048 bytes without planes need 2211840 bytes. Growing
// drops the old contents, so rows for encoding must be filled in after this call.
void CLMTransmogrifier::FitWorkBufferToPitch() {
  if (!engineWritesWork) return;
  const u64 needed = workPlaneBytes + workRows * codecRowBytes;
  if (needed > workBufferSize) {
    // The host's pitch is wider than the coded rows the buffer was made for.
    u8* grown = TaggedAlignedBuffer::Allocate(needed);
    if (!grown) {
      // The engine would write the wide rows past the small buffer: give it
      // no buffer, so the decode is refused.
      codecBuffer = nullptr;
      codecBufferSize = 0;
      return;
    }
    // The old buffer is released only once the new one exists, so after a failed allocation
    // workBuffer and workBufferSize still describe memory that is held.
    TaggedAlignedBuffer::Release(workBuffer);
    workBuffer = grown;
    workBufferSize = needed;
  }
  codecBuffer = workBuffer;
  codecBufferSize = ClampU32(static_cast<i64>(std::min(needed, workBufferSize)));
}

// Lets the engine work in place in the host's buffer, in one or two blocks. rowsPerBlock counts
// picture rows only; host rows lying between the two pictures belong to the gap.
void CLMTransmogrifier::PointEngineAtHost(i64 offset, i64 size, i64 gap, i64 blocks, i64 rowsPerBlock) {
  const i64 total = hostBufferSize;
  // The engine is not told where the host's buffer ends: a picture that
  // would not fit there goes to the work buffer, and the transform copies
  // what fits.
  const i64 rows = std::max<i64>(rowsPerBlock, 0) * blocks;
  // From offset 0, two blocks of 240 rows at 1440 bytes with a gap of 5760 end at 480 * 1440 +
  // 5760 = 696960. A host buffer one byte shorter sends the picture to the work buffer.
  const i64 extent = offset + rows * static_cast<i64>(hostRowBytes) + (blocks > 1 ? gap : 0);
  if (!hostBuffer || offset < 0 || gap < 0 || extent > total) {
    // Passing the host's pitch makes coded rows as wide as host rows, which HostCopyCodedRows
    // needs in order to copy them.
    PointEngineAtWork(hostRowBytes, static_cast<u64>(rows), 0);
    return;
  }
  engineWritesWork = false;
  const i64 at = std::clamp<i64>(offset, 0, total);
  codecBuffer = hostBuffer ? static_cast<u8*>(hostBuffer) + at : nullptr;
  codecBufferSize = (offset < 0 || offset > total) ? 0 : ClampU32(std::min(size, total - at));
  codecRowBytes = hostRowBytes;
  codecInterFieldGap = ClampU32(gap);
  codecBDFlagA = komFalse;
}

// ---------------------------------------------------------------------------
// Bounded host writes.

bool CLMTransmogrifier::HostRange(i64 offset, i64 bytes) const {
  return hostBuffer && offset >= 0 && bytes >= 0 && offset + bytes <= static_cast<i64>(hostBufferSize);
}

bool CLMTransmogrifier::WorkRange(i64 offset, i64 bytes) const {
  return workBuffer && offset >= 0 && bytes >= 0 && offset + bytes <= static_cast<i64>(workBufferSize);
}

namespace {

// The rows i in [0, rows) with 0 <= base + i * pitch and
// base + i * pitch + span <= size, as [first, last).
void RowWindow(i64 base, i64 pitch, i64 span, i64 size, i64 rows, i64& first, i64& last) {
  // With base -100, pitch 40, span 40, size 200 and 10 rows, first is (100 + 39) / 40 = 3, room is
  // 260 and last is 260 / 40 + 1 = 7, so rows 3 to 6 fit.
  first = 0;
  last = rows;
  if (rows <= 0 || span > size) {
    last = 0;
    return;
  }
  // With a pitch of 0 the rows all fall on the same bytes, so one is enough, and the divisions
  // below would fault.
  if (pitch <= 0) {
    if (base < 0 || base + span > size)
      last = 0;
    else
      last = std::min<i64>(rows, 1);
    return;
  }
  if (base < 0) first = (-base + pitch - 1) / pitch;
  const i64 room = size - span - base;
  // A negative room is tested first because division rounds toward zero: -1 / 40 + 1 would be 1
  // and admit a row that does not fit.
  last = room < 0 ? 0 : std::min(rows, room / pitch + 1);
  if (last < first) last = first;
}

}  // namespace

// Fills those rows that lie wholly inside the host's buffer. A zero or negative count does
// nothing, and the line maps rely on that when they pass differences such as L - H - a without
// testing them.
void CLMTransmogrifier::HostBlack(i64 offset, i64 rows) const {
  if (rows < 1 || !hostBuffer) return;
  const i64 rb = hostRowBytes;
  const i64 span = BlackRowBytes(static_cast<i32>(raster.Width));
  i64 first, last;
  // The window uses the bytes a black row takes, not the pitch, so a last row that lacks its
  // padding is still filled.
  RowWindow(offset, rb, span, hostBufferSize, rows, first, last);
  if (last <= first) return;
  FillBlackLines(static_cast<u8*>(hostBuffer) + offset + first * rb, static_cast<i32>(raster.Width),
                 static_cast<i32>(last - first), static_cast<i32>(rb));
}

void CLMTransmogrifier::HostZero(i64 offset, i64 bytes) const {
  if (bytes <= 0 || !hostBuffer) return;
  // Clipped at both ends, so a run partly outside the buffer is still zeroed where the two
  // overlap.
  const i64 from = std::max<i64>(offset, 0);
  const i64 to = std::min<i64>(offset + bytes, hostBufferSize);
  if (to > from) std::memset(static_cast<u8*>(hostBuffer) + from, 0, static_cast<std::size_t>(to - from));
}

void CLMTransmogrifier::HostCopyWithin(i64 dstOffset, i64 srcOffset, i64 bytes) const {
  // All or nothing, unlike the black and zero fills: a range that leaves the buffer is skipped
  // whole. memmove allows the two ranges to overlap.
  if (bytes <= 0 || !HostRange(dstOffset, bytes) || !HostRange(srcOffset, bytes)) return;
  u8* base = static_cast<u8*>(hostBuffer);
  std::memmove(base + dstOffset, base + srcOffset, static_cast<std::size_t>(bytes));
}

void CLMTransmogrifier::HostCopyWorkBytes(i64 dstOffset, i64 workOffset, i64 bytes) const {
  if (bytes <= 0 || !HostRange(dstOffset, bytes) || !WorkRange(workOffset, bytes)) return;
  std::memcpy(static_cast<u8*>(hostBuffer) + dstOffset, workBuffer + workOffset, static_cast<std::size_t>(bytes));
}

// Writes n host rows from coded row first onward. With 240 picture rows, first -4 and n 248, above
// is 4, inside is min(248, 244) - 4 = 240, and 4 black rows follow. Callers can therefore pass a
// negative first when the picture starts below the top of the block.
void CLMTransmogrifier::HostCopyCodedRows(i64 dstOffset, i64 workOffset, i64 pictureRows, i64 first, i64 n) const {
  if (n < 1) return;
  const i64 rb = hostRowBytes;
  const i64 crb = codecRowBytes;
  // Coded rows above and below the picture read as black.
  const i64 above = std::clamp<i64>(-first, 0, n);
  const i64 inside = std::clamp<i64>(std::min(n, pictureRows - first) - above, 0, n - above);
  HostBlack(dstOffset, above);
  HostBlack(dstOffset + (above + inside) * rb, n - above - inside);
  if (inside < 1 || !hostBuffer || !workBuffer) return;
  if (rb > crb) return;  // the copy moves rb bytes a row; nothing when the coded rows are narrower
  const i64 dst0 = dstOffset + above * rb;
  const i64 src0 = workOffset + (first + above) * crb;
  i64 f1, l1, f2, l2;
  RowWindow(dst0, rb, rb, hostBufferSize, inside, f1, l1);
  RowWindow(src0, crb, rb, static_cast<i64>(workBufferSize), inside, f2, l2);
  // A row is copied only if it fits in both buffers, so the two windows are intersected and both
  // pointers start from the same row f.
  const i64 f = std::max(f1, f2), l = std::min(l1, l2);
  if (l <= f) return;
  CopyLines(workBuffer + src0 + f * crb, static_cast<u32>(crb), static_cast<u8*>(hostBuffer) + dst0 + f * rb,
            static_cast<u32>(rb), static_cast<i32>(l - f), 0);
}

// Fills the Y blanking rows ahead of a picture that starts at coded row k. With the flag set, Y 10
// and k 12, they receive coded rows 2 to 11 and the picture carries on from row 12. If fewer than
// Y coded rows were cut off, the whole blanking is black.
void CLMTransmogrifier::HostBlanking(i64 dstOffset, i64 Y, i64 k, i64 workOffset, i64 pictureRows) const {
  if (Y < 1) return;
  if (hostBDFlagA == komTrue && k >= Y)
    HostCopyCodedRows(dstOffset, workOffset, pictureRows, k - Y, Y);
  else
    HostBlack(dstOffset, Y);
}

// Works like HostBlack but on the work buffer, with the stored width and the coded pitch.
void CLMTransmogrifier::WorkBlack(i64 workOffset, i64 rows) const {
  if (rows < 1 || !workBuffer) return;
  const i64 crb = codecRowBytes;
  const i64 span = BlackRowBytes(static_cast<i32>(storedWidth));
  i64 first, last;
  RowWindow(workOffset, crb, span, static_cast<i64>(workBufferSize), rows, first, last);
  if (last <= first) return;
  FillBlackLines(workBuffer + workOffset + first * crb, static_cast<i32>(storedWidth), static_cast<i32>(last - first),
                 static_cast<i32>(crb));
}

void CLMTransmogrifier::WorkCopyHostBytes(i64 workOffset, i64 hostOffset, i64 bytes) const {
  if (bytes <= 0 || !HostRange(hostOffset, bytes) || !WorkRange(workOffset, bytes)) return;
  std::memcpy(workBuffer + workOffset, static_cast<const u8*>(hostBuffer) + hostOffset,
              static_cast<std::size_t>(bytes));
}

// Finds the host row for each coded row, the reverse of the decode transforms. k is the coded row
// that takes the first host row after the X blanking rows. With k 5, L 243 and 248 rows, rows 5 to
// 247 take picture rows 0 to 242, and rows 0 to 4 take blanking or black. With k -3, coded row 0
// takes picture row 3.
void CLMTransmogrifier::EncodeFillWork(i64 workOffset, i64 rows, i64 hostOffset, i64 X, i64 k, i64 L) const {
  const i64 rb = hostRowBytes, crb = codecRowBytes;
  // Limited by the smaller pitch, so a copied row cannot run into the next one in either buffer.
  const i64 bytes = std::min(rb, crb);
  const bool blanking = hostBDFlagA == komTrue && X > 0 && k >= X;
  for (i64 r = 0; r < rows; ++r) {
    const i64 at = workOffset + r * crb;
    const i64 picture = r - k;
    i64 hostRow = -1;
    if (picture >= 0 && picture < L)
      hostRow = X + picture;
    else if (blanking && picture < 0 && picture >= -X)
      hostRow = X + picture;
    // A row that would leave either buffer is handled like one outside the picture and filled with
    // black, within the work buffer's bounds.
    if (hostRow >= 0 && HostRange(hostOffset + hostRow * rb, bytes) && WorkRange(at, bytes))
      WorkCopyHostBytes(at, hostOffset + hostRow * rb, bytes);
    else
      WorkBlack(at, 1);
  }
}

// ---------------------------------------------------------------------------
// The line maps.

namespace {

using T = CLMTransmogrifier;
using G = CLMTransmogrifier::Geometry;

u32 CodedRowBytes(const T* t, u32 width) {
  return T::GetRowBytes(width, t->colorSpace, t->componentType, t->colorComponentOrder);
}

// Separated fields: block A first in the buffer.
void SeparatedOffsets(const T* t, const G& g, i64& aA, i64& aB) {
  // Order 8 stores the second field's block first, so block A takes the second field's offset.
  if (t->bufferFieldOrder == 8) {
    aA = g.o2;
    aB = g.o1;
  } else {
    aA = g.o1;
    aB = g.o2;
  }
}

// Type 64 keeps plane bytes ahead of each block's rows, half of the total per block. L 540, X 0, F
// 2 and W 1920 give 540 * 2 * 960 / 2 = 518400 bytes; other types have none.
i64 SeparatedHostPlane(const G& g) { return g.type64 ? (g.L + g.X) * g.F * (g.W / 2) / 2 : 0; }
i64 SeparatedWorkPlane(const G& g) { return g.type64 ? g.NF * g.H * (g.SW / 2) / 2 : 0; }

// Encode: each host block fills its field of the work picture.
void SeparatedEncode(T* t) {
  const G g = t->GetGeometry();
  i64 aA, aB;
  SeparatedOffsets(t, g, aA, aB);
  const i64 hp = SeparatedHostPlane(g), wp = SeparatedWorkPlane(g);
  i64 host = 0, work = 0;
  for (int block = 0; block < 2; ++block) {
    const i64 a = block == 0 ? aA : aB;
    if (g.type64) t->WorkCopyHostBytes(work, host, std::min(hp, wp));
    host += hp;
    work += wp;
    // The sign changes because a counts host rows above the picture, while EncodeFillWork wants
    // the coded row at which the host's picture starts.
    t->EncodeFillWork(work, g.H, host, g.X, -a, g.L);
    work += g.H * g.crb;
    // A host block is its blanking and picture rows plus the gap; the work picture has no gap
    // between its fields.
    host += (g.X + g.L) * g.rb + g.gap;
  }
}

void SeparatedDirectParams(T* t) {
  const G g = t->GetGeometry();
  i64 aA, aB;
  SeparatedOffsets(t, g, aA, aB);
  if (g.type64) {
    t->PointEngineAtWork(t->hostRowBytes, static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                         static_cast<u64>(std::max<i64>(g.NF * SeparatedWorkPlane(g), 0)));
    // This has to follow PointEngineAtWork, which settles the coded pitch and may replace the
    // buffer that the rows go into.
    if (t->operation == 1) SeparatedEncode(t);
    return;
  }
  // Spans the rows from the end of the first block's picture to the start of the second's: below
  // the first, blanking, above the second. With L 243, H 240, aA 1, aB 2 and X 0 that is 2 + 0 + 2
  // = 4 rows.
  const i64 between = (g.L - g.H - aA + g.X + aB) * g.rb;
  t->PointEngineAtHost((g.X + aA) * g.rb, static_cast<i64>(t->hostBufferSize) - between, g.gap + between, 2, g.H);
}

void SeparatedDirectTransform(T* t) {
  const G g = t->GetGeometry();
  i64 aA, aB;
  SeparatedOffsets(t, g, aA, aB);
  const i64 hp = SeparatedHostPlane(g), wp = SeparatedWorkPlane(g);
  i64 host = 0, work = 0;
  for (int block = 0; block < 2; ++block) {
    const i64 a = block == 0 ? aA : aB;
    if (g.type64) {
      t->HostZero(host, hp);
      host += hp;
      work += wp;
    }
    t->HostBlack(host, g.X);
    t->HostBlack(host + g.X * g.rb, a);
    // When the engine wrote in place, the picture is already in the host's buffer and only the
    // rows around it are filled.
    if (t->engineWritesWork) t->HostCopyCodedRows(host + (g.X + a) * g.rb, work, g.H, 0, g.H);
    work += g.H * g.crb;
    t->HostBlack(host + (g.X + a + g.H) * g.rb, g.L - g.H - a);
    host += (g.X + g.L) * g.rb + g.gap;
  }
}

void SeparatedCroppingParams(T* t) {
  const G g = t->GetGeometry();
  // Cropping needs the work buffer because the coded rows that are cut off have no place in the
  // host's picture. The pitch passed is the tight one, which PointEngineAtWork may raise.
  t->PointEngineAtWork(CodedRowBytes(t, t->storedWidth), static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                       static_cast<u64>(std::max<i64>(g.NF * SeparatedWorkPlane(g), 0)));
  if (t->operation == 1) SeparatedEncode(t);
}

void SeparatedCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  i64 aA, aB;
  SeparatedOffsets(t, g, aA, aB);
  const i64 hp = SeparatedHostPlane(g), wp = SeparatedWorkPlane(g);
  i64 host = 0, work = 0;
  for (int block = 0; block < 2; ++block) {
    // k counts the coded rows cut off at the top of this field. Cropping is chosen by the sum of
    // both offsets, so one field can still have a negative k; HostCopyCodedRows then starts it
    // with black rows.
    const i64 k = -(block == 0 ? aA : aB);
    if (g.type64) {
      t->HostZero(host, hp);
      host += hp;
      work += wp;
    }
    t->HostBlanking(host, g.X, k, work, g.H);
    // With H 244, k 5 and L 243, 239 coded rows remain and the last 4 host rows turn black. The
    // max keeps clamp's upper bound from dropping below its lower one, which would be undefined.
    const i64 n = std::clamp<i64>(std::min(g.H - k, g.L), 0, std::max<i64>(g.L, 0));
    t->HostCopyCodedRows(host + g.X * g.rb, work, g.H, k, n);
    t->HostBlack(host + (g.X + n) * g.rb, g.L - n);
    // The second field starts after the first field's rows, wherever the
    // first block's copy ended.
    work += g.H * g.crb;
    host += (g.X + g.L) * g.rb + g.gap;
  }
}

// Interleaved frame (field orders 1, 2 and 64).
i64 InterleavedHostPlane(const G& g) { return g.type64 ? (g.L + g.X) * g.F * (g.W / 2) : 0; }
// One plane area serves the whole frame, so the product is not halved as it is for separated
// fields.
i64 InterleavedWorkPlane(const G& g) { return g.type64 ? g.NF * g.H * (g.SW / 2) : 0; }

// Encode: the host's frame fills the work picture.
void InterleavedEncode(T* t) {
  const G g = t->GetGeometry();
  const i64 hp = InterleavedHostPlane(g), wp = InterleavedWorkPlane(g);
  if (g.type64) t->WorkCopyHostBytes(0, 0, std::min(hp, wp));
  // Frame rows alternate between the fields, so the frame's offset is the sum of both field
  // offsets: -2 and -3 give k 5. Blanking and picture rows are multiplied by F for the same
  // reason.
  t->EncodeFillWork(wp, g.H * g.NF, hp, g.X * g.F, -(g.o1 + g.o2), g.F * g.L);
}

void InterleavedDirectParams(T* t) {
  const G g = t->GetGeometry();
  if (g.type64) {
    t->PointEngineAtWork(t->hostRowBytes, static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                         static_cast<u64>(std::max<i64>(InterleavedWorkPlane(g), 0)));
    if (t->operation == 1) InterleavedEncode(t);
    return;
  }
  // The engine starts below the blanking and the rows above the picture. It is a single block, so
  // there is no gap.
  const i64 start = (g.X * g.F + g.o1 + g.o2) * g.rb;
  t->PointEngineAtHost(start, static_cast<i64>(t->hostBufferSize) - start, 0, 1, g.H * g.NF);
}

void InterleavedDirectTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 s = g.o1 + g.o2;
  const i64 hp = InterleavedHostPlane(g);
  // hp is 0 for types without planes; then nothing is zeroed and the rows begin at offset 0.
  t->HostZero(0, hp);
  const i64 rows = hp;
  t->HostBlack(rows, g.X * g.F);
  t->HostBlack(rows + g.X * g.F * g.rb, s);
  const i64 start = g.X * g.F + s;
  if (t->engineWritesWork) t->HostCopyCodedRows(rows + start * g.rb, InterleavedWorkPlane(g), g.H * g.NF, 0, g.F * g.H);
  t->HostBlack(rows + (start + g.F * g.H) * g.rb, std::max<i64>(g.F * g.L - s - g.F * g.H, 0));
}

void InterleavedCroppingParams(T* t) {
  const G g = t->GetGeometry();
  t->PointEngineAtWork(CodedRowBytes(t, t->storedWidth), static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                       static_cast<u64>(std::max<i64>(InterleavedWorkPlane(g), 0)));
  if (t->operation == 1) InterleavedEncode(t);
}

void InterleavedCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 k = -(g.o1 + g.o2);
  const i64 hp = InterleavedHostPlane(g), wp = InterleavedWorkPlane(g);
  t->HostZero(0, hp);
  const i64 picture = g.H * g.NF;
  t->HostBlanking(hp, g.X * g.F, k, wp, picture);
  // Counted in frame rows: F 2, H 244, L 243 and k 5 give min(483, 486) = 483 coded rows, then 3
  // black ones.
  const i64 n = std::clamp<i64>(std::min(g.F * g.H - k, g.F * g.L), 0, std::max<i64>(g.F * g.L, 0));
  t->HostCopyCodedRows(hp + g.X * g.F * g.rb, wp, picture, k, n);
  t->HostBlack(hp + (g.X * g.F + n) * g.rb, g.F * g.L - n);
}

// A frame held as two blocks of alternate lines (field orders 128, 256).
struct TwoBlock {
  i64 X2, a1, a2, b1, b2, P;
};

// Splits the rows above (o) and below (b) the picture between the two blocks. The blocks use
// opposite halving helpers, and order 256 swaps which block uses which. Encoding, the direct
// parameters and the direct transform share this layout, so they agree on where each block's
// picture starts.
TwoBlock TwoBlockDirectLayout(const T* t, const G& g) {
  TwoBlock l{};
  l.X2 = HalfDown(g.X);
  const i64 o = g.o1, b = g.L - o - g.H;
  l.P = HalfDown(g.H);
  if (t->bufferFieldOrder == 256) {
    l.a1 = HalfUp(o), l.b1 = HalfUp(b), l.a2 = HalfDown(o), l.b2 = HalfDown(b);
  } else {
    l.a1 = HalfDown(o), l.b1 = HalfDown(b), l.a2 = HalfUp(o), l.b2 = HalfUp(b);
  }
  return l;
}

// Encode: each host block fills its half of the work picture, laid out as
// the decode transforms read it.
void TwoBlockEncode(T* t, bool cropping) {
  // The plane sizes and block steps below have to equal those of the matching decode transform.
  // The direct case derives its planes from the pitches and the cropping case from the widths, so
  // a change in one place needs the same change in the other.
  const G g = t->GetGeometry();
  i64 host = 0, work = 0;
  if (!cropping) {
    const TwoBlock l = TwoBlockDirectLayout(t, g);
    const i64 hp = g.type64 ? (g.X + g.F * g.L) * g.rb / 8 : 0;
    const i64 wp = g.type64 ? g.crb * g.H * g.F / 8 : 0;
    const i64 copied = g.F * g.H / 2;
    for (int block = 0; block < 2; ++block) {
      const i64 a = block == 0 ? l.a1 : l.a2;
      const i64 below = block == 0 ? l.b1 : l.b2;
      if (g.type64) t->WorkCopyHostBytes(work, host, std::min(hp, wp));
      host += hp;
      work += wp;
      t->EncodeFillWork(work, copied, host, l.X2, -a, a + l.P + below);
      work += copied * g.crb;
      host += (l.X2 + a + l.P + below) * g.rb + g.gap;
    }
    return;
  }
  const i64 X2 = HalfDown(g.X);
  const i64 k = -(g.o1 + g.o2);
  const i64 k1 = t->bufferFieldOrder == 256 ? HalfUp(k) : HalfDown(k);
  const i64 k2 = t->bufferFieldOrder == 256 ? HalfDown(k) : HalfUp(k);
  const i64 hp = g.type64 ? (g.L + g.X) * g.F * (g.W / 2) / 2 : 0;
  const i64 wp = g.type64 ? g.NF * g.H * (g.SW / 2) / 2 : 0;
  const i64 blockRows = g.F * g.L / 2;
  // The second block gets what the first leaves, so the two always add up to H. Stepping by
  // workRows1 puts the second block right behind the first.
  const i64 workRows1 = HalfDown(g.H), workRows2 = g.H - HalfDown(g.H);
  for (int block = 0; block < 2; ++block) {
    if (g.type64) t->WorkCopyHostBytes(work, host, std::min(hp, wp));
    host += hp;
    work += wp;
    t->EncodeFillWork(work, block == 0 ? workRows1 : workRows2, host, X2, block == 0 ? k1 : k2, blockRows);
    work += workRows1 * g.crb;
    host += (X2 + blockRows) * g.rb + g.gap;
  }
}

void TwoBlockDirectParams(T* t) {
  const G g = t->GetGeometry();
  if (g.type64) {
    t->PointEngineAtWork(t->hostRowBytes, static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                         static_cast<u64>(std::max<i64>(g.NF * g.H * (g.SW / 2), 0)));
    if (t->operation == 1) TwoBlockEncode(t, false);
    return;
  }
  const TwoBlock l = TwoBlockDirectLayout(t, g);
  const i64 o = g.o1, b = g.L - o - g.H;
  // The engine has to skip the host's own gap, the rows below the first picture, the second
  // block's blanking and the rows above the second picture.
  t->PointEngineAtHost((l.X2 + l.a1) * g.rb, static_cast<i64>(t->hostBufferSize) - (o + 2 * l.X2 + b) * g.rb,
                       g.gap + (l.b1 + l.X2 + l.a2) * g.rb, 2, l.P);
}

void TwoBlockDirectTransform(T* t) {
  const G g = t->GetGeometry();
  const TwoBlock l = TwoBlockDirectLayout(t, g);
  const i64 hp = g.type64 ? (g.X + g.F * g.L) * g.rb / 8 : 0;
  const i64 wp = g.type64 ? g.crb * g.H * g.F / 8 : 0;
  const i64 copied = g.F * g.H / 2;
  i64 host = 0, work = 0;
  for (int block = 0; block < 2; ++block) {
    const i64 a = block == 0 ? l.a1 : l.a2;
    const i64 below = block == 0 ? l.b1 : l.b2;
    if (g.type64) {
      t->HostZero(host, hp);
      host += hp;
      work += wp;
    }
    t->HostBlack(host, l.X2);
    t->HostBlack(host + l.X2 * g.rb, a);
    if (t->engineWritesWork) t->HostCopyCodedRows(host + (l.X2 + a) * g.rb, work, copied, 0, copied);
    work += copied * g.crb;
    t->HostBlack(host + (l.X2 + a + l.P) * g.rb, below);
    host += (l.X2 + a + l.P + below) * g.rb + g.gap;
  }
}

void TwoBlockCroppingParams(T* t) {
  const G g = t->GetGeometry();
  // The product is halved before it is doubled so that it equals two of the transform's per-block
  // planes: an odd 10935 gives 5467 a block and 10934 in all.
  t->PointEngineAtWork(CodedRowBytes(t, t->storedWidth), static_cast<u64>(std::max<i64>(g.H * g.NF, 0)),
                       static_cast<u64>(std::max<i64>(2 * (g.NF * g.H * (g.SW / 2) / 2), 0)));
  if (t->operation == 1) TwoBlockEncode(t, true);
}

void TwoBlockCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 X2 = HalfDown(g.X);
  const i64 k = -(g.o1 + g.o2);
  // m is the number of frame rows still visible once k are cut off. Each block takes a half of k
  // and of m through opposite helpers, and order 256 swaps the blocks.
  const i64 m = std::min(g.F * g.L, g.F * g.H - k);
  i64 k1, n1, k2, n2;
  if (t->bufferFieldOrder == 256) {
    k1 = HalfUp(k), n1 = HalfDown(m), k2 = HalfDown(k), n2 = HalfUp(m);
  } else {
    k1 = HalfDown(k), n1 = HalfUp(m), k2 = HalfUp(k), n2 = HalfDown(m);
  }
  const i64 hp = g.type64 ? (g.L + g.X) * g.F * (g.W / 2) / 2 : 0;
  const i64 wp = g.type64 ? g.NF * g.H * (g.SW / 2) / 2 : 0;
  const i64 blockRows = g.F * g.L / 2;
  const i64 workRows1 = HalfDown(g.H), workRows2 = g.H - HalfDown(g.H);
  i64 host = 0, work = 0;
  for (int block = 0; block < 2; ++block) {
    const i64 kb = block == 0 ? k1 : k2;
    // m is negative when more rows are cut off than the picture has; the clamp then leaves this
    // block without coded rows.
    const i64 nb = std::clamp<i64>(block == 0 ? n1 : n2, 0, std::max<i64>(blockRows, 0));
    const i64 pictureRows = block == 0 ? workRows1 : workRows2;
    if (g.type64) {
      t->HostZero(host, hp);
      host += hp;
      work += wp;
    }
    t->HostBlanking(host, X2, kb, work, pictureRows);
    t->HostCopyCodedRows(host + X2 * g.rb, work, pictureRows, kb, nb);
    t->HostBlack(host + (X2 + nb) * g.rb, blockRows - nb);
    work += workRows1 * g.crb;
    host += (X2 + blockRows) * g.rb + g.gap;
  }
}

// One block at full resolution (field orders 16, 32, 512, 1024).
i64 OneBlockDirectOffset(const T* t, const G& g) {
  // Order 32 holds the second field and takes its offset. Orders 512 and 1024 hold half of a
  // frame's rows, so the frame offset is halved.
  switch (t->bufferFieldOrder) {
    case 32: return g.o2;
    case 512: return HalfUp(g.o1);
    case 1024: return HalfDown(g.o1);
    default: return g.o1;
  }
}

// Two fields of 540 rows and one frame of 1080 both give a block of 540 rows.
i64 OneBlockPictureRows(const G& g) { return g.H * g.NF / 2; }

// Rows below the picture: the rest of the block. For the half-frame orders
// the block holds L rows of half a frame.
i64 OneBlockRowsBelow(const T* t, const G& g, i64 a) {
  if (t->bufferFieldOrder == 512 || t->bufferFieldOrder == 1024) return g.L - a - OneBlockPictureRows(g);
  return g.L - g.H - a;
}

void OneBlockDirectParams(T* t) {
  const G g = t->GetGeometry();
  const i64 P = OneBlockPictureRows(g);
  if (g.type64) {
    t->PointEngineAtWork(t->hostRowBytes, static_cast<u64>(std::max<i64>(P, 0)),
                         static_cast<u64>(std::max<i64>(P * (g.SW / 2), 0)));
    return;
  }
  const i64 a = OneBlockDirectOffset(t, g);
  const i64 b = OneBlockRowsBelow(t, g, a);
  // The size leaves out the blanking and the black rows above and below the picture, which the
  // engine does not use.
  t->PointEngineAtHost((g.X + a) * g.rb, static_cast<i64>(t->hostBufferSize) - (g.X + a + b) * g.rb, 0, 1, P);
}

void OneBlockDirectTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 a = OneBlockDirectOffset(t, g);
  const i64 P = OneBlockPictureRows(g);
  const i64 b = OneBlockRowsBelow(t, g, a);
  i64 rows = 0, workRowsAt = 0;
  if (g.type64) {
    const i64 hw = g.W / 2;
    // Each host row owns W / 2 plane bytes. The planes are copied here, with zeros for the rows
    // above and below the picture, whereas the two-block transforms zero them all.
    const i64 above = std::max<i64>(g.X + a, 0) * hw;
    const i64 moved = std::max<i64>(P, 0) * hw;
    const i64 below = std::max<i64>(b, 0) * hw;
    t->HostZero(0, above);
    // The smaller size limits the copy, so a host wider than the stored picture does not take
    // coded rows for plane bytes.
    t->HostCopyWorkBytes(above, 0, std::min(moved, std::max<i64>(P, 0) * (g.SW / 2)));
    t->HostZero(above + moved, below);
    rows = above + moved + below;
    // Has to equal the plane size given to PointEngineAtWork, as the coded rows begin right behind
    // the planes.
    workRowsAt = std::max<i64>(P, 0) * (g.SW / 2);
  }
  t->HostBlack(rows, g.X);
  t->HostBlack(rows + g.X * g.rb, a);
  if (t->engineWritesWork) t->HostCopyCodedRows(rows + (g.X + a) * g.rb, workRowsAt, P, 0, P);
  t->HostBlack(rows + (g.X + a + P) * g.rb, b);
}

bool HalfFrameOrder(const T* t) { return t->bufferFieldOrder == 512 || t->bufferFieldOrder == 1024; }

void OneBlockCroppingParams(T* t) {
  const G g = t->GetGeometry();
  const i64 P = HalfFrameOrder(t) ? HalfDown(g.H) : g.H;
  const u32 crb = CodedRowBytes(t, t->storedWidth);
  t->PointEngineAtWork(crb, static_cast<u64>(std::max<i64>(P, 0)),
                       g.type64 ? static_cast<u64>(std::max<i64>(static_cast<i64>(crb) * g.H / 4, 0)) : 0);
}

void OneBlockCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  i64 k, P;
  switch (t->bufferFieldOrder) {
    case 32: k = -g.o2, P = g.H; break;
    case 512:
    case 1024: k = HalfUp(-g.o1), P = HalfDown(g.H); break;
    default: k = -g.o1, P = g.H; break;
  }
  const i64 hp = g.type64 ? (g.L + g.X) * g.rb / 4 : 0;
  // The size kept by the parameters is used, not a new one from g.crb: it was worked out with the
  // tight pitch, which PointEngineAtWork may have raised since. Any other value would shift the
  // coded rows.
  const i64 wp = g.type64 ? static_cast<i64>(t->workPlaneBytes) : 0;
  t->HostZero(0, hp);
  t->HostBlanking(hp, g.X, k, wp, P);
  const i64 n = std::clamp<i64>(std::min(P - k, g.L), 0, std::max<i64>(g.L, 0));
  t->HostCopyCodedRows(hp + g.X * g.rb, wp, P, k, n);
  t->HostBlack(hp + (g.X + n) * g.rb, g.L - n);
}

// Cropping rows of one block at reduced resolution: X blanking rows, then
// n = min(P - k, L) coded rows from row k, then black.
void ReducedCropping(T* t, i64 k, i64 P) {
  // Reduced resolutions use no planes, so rows start at offset 0 in both buffers. With P 120, k 3
  // and L 121, n is 117 and 4 black rows follow.
  const G g = t->GetGeometry();
  t->HostBlanking(0, g.X, k, 0, P);
  const i64 n = std::clamp<i64>(std::min(P - k, g.L), 0, std::max<i64>(g.L, 0));
  t->HostCopyCodedRows(g.X * g.rb, 0, P, k, n);
  t->HostBlack((g.X + n) * g.rb, g.L - n);
}

// Field at half resolution (field orders 16, 32).
i64 HalfFieldOffset(const T* t, const G& g) { return t->bufferFieldOrder == 32 ? g.o2 : g.o1; }

void HalfFieldDirectParams(T* t) {
  const G g = t->GetGeometry();
  const i64 a = HalfFieldOffset(t, g);
  // The X + L - H rows taken off the size are the blanking and the picture rows that the coded
  // field does not cover.
  t->PointEngineAtHost((g.X + a) * g.rb, static_cast<i64>(t->hostBufferSize) - (g.X + g.L - g.H) * g.rb, 0, 1, g.H);
}

void HalfFieldDirectTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 a = HalfFieldOffset(t, g);
  t->HostBlack(0, g.X);
  t->HostBlack(g.X * g.rb, a);
  if (t->engineWritesWork) t->HostCopyCodedRows((g.X + a) * g.rb, 0, g.H, 0, g.H);
  t->HostBlack((g.X + a + g.H) * g.rb, g.L - g.H - a);
}

void HalfFieldCroppingParams(T* t) {
  const G g = t->GetGeometry();
  t->PointEngineAtWork(CodedRowBytes(t, t->storedWidth / 2), static_cast<u64>(std::max<i64>(g.H * g.NF, 0)), 0);
}

void HalfFieldCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  // Half resolution narrows a field's rows but keeps their number, so the offset and H are passed
  // unscaled.
  ReducedCropping(t, -HalfFieldOffset(t, g), g.H);
}

// Half frame at half resolution (field orders 512, 1024).
void HalfFrameDirectParams(T* t) {
  const G g = t->GetGeometry();
  // o1 and H count frame rows here and are halved to fit the block; X and L already count the
  // block's own rows.
  const i64 a = HalfDown(g.o1), P = HalfDown(g.H);
  t->PointEngineAtHost((g.X + a) * g.rb, static_cast<i64>(t->hostBufferSize) - (g.X + g.L - P) * g.rb, 0, 1, P);
}

void HalfFrameDirectTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 a = HalfDown(g.o1), P = HalfDown(g.H);
  t->HostBlack(0, g.X);
  t->HostBlack(g.X * g.rb, a);
  if (t->engineWritesWork) t->HostCopyCodedRows((g.X + a) * g.rb, 0, P, 0, P);
  t->HostBlack((g.X + a + P) * g.rb, g.L - P - a);
}

void HalfFrameCroppingParams(T* t) {
  const G g = t->GetGeometry();
  t->PointEngineAtWork(CodedRowBytes(t, t->storedWidth / 2), static_cast<u64>(std::max<i64>(HalfDown(g.H), 0)), 0);
}

void HalfFrameCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  // The offset is negated before it is halved, so the helper works on the number of rows cut off.
  const i64 k = t->bufferFieldOrder == 1024 ? HalfDown(-g.o1) : HalfUp(-g.o1);
  ReducedCropping(t, k, HalfDown(g.H));
}

// Quarter resolution (field orders 16, 32, 512, 1024).
i64 QuarterPictureRows(const T* t, const G& g) { return HalfFrameOrder(t) ? QuarterDown(g.H) : HalfDown(g.H); }

void QuarterDirectParams(T* t) {
  const G g = t->GetGeometry();
  // The engine gets the work buffer even without cropping, at the host's pitch, so that whole host
  // rows can be copied.
  t->PointEngineAtWork(t->hostRowBytes, static_cast<u64>(std::max<i64>(QuarterPictureRows(t, g), 0)), 0);
}

void QuarterDirectTransform(T* t) {
  const G g = t->GetGeometry();
  const i64 P = QuarterPictureRows(t, g);
  t->HostBlack(0, g.X);
  // engineWritesWork needs no test, since the quarter parameters never choose the host's buffer.
  // The min keeps a picture taller than L inside the block.
  t->HostCopyCodedRows(g.X * g.rb, 0, P, 0, std::min(P, g.L));
}

void QuarterCroppingParams(T* t) {
  const G g = t->GetGeometry();
  t->PointEngineAtWork(CodedRowBytes(t, t->storedWidth / 4),
                       static_cast<u64>(std::max<i64>(QuarterPictureRows(t, g), 0)), 0);
}

void QuarterCroppingTransform(T* t) {
  const G g = t->GetGeometry();
  i64 k;
  // Quarter resolution halves the row count as well as narrowing the rows. A field offset is thus
  // halved once, and a frame offset twice.
  switch (t->bufferFieldOrder) {
    case 32: k = HalfUp(-g.o2); break;
    case 512: k = QuarterUp(-g.o1); break;
    case 1024: k = QuarterDown(-g.o1); break;
    default: k = HalfUp(-g.o1); break;
  }
  ReducedCropping(t, k, QuarterPictureRows(t, g));
}

}  // namespace

// The members of a pair belong together: a transform reads the work buffer with the placement and
// plane sizes its own parameter function set up, so a mixed pair would copy from wrong offsets.
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kPassThrough{PassThroughParams, EmptyTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kSeparatedFieldsDirect{SeparatedDirectParams,
                                                                               SeparatedDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kSeparatedFieldsCropping{SeparatedCroppingParams,
                                                                                 SeparatedCroppingTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kInterleavedFrameDirect{InterleavedDirectParams,
                                                                                InterleavedDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kInterleavedFrameCropping{InterleavedCroppingParams,
                                                                                  InterleavedCroppingTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kTwoBlockFrameDirect{TwoBlockDirectParams,
                                                                             TwoBlockDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kTwoBlockFrameCropping{TwoBlockCroppingParams,
                                                                               TwoBlockCroppingTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kOneBlockDirect{OneBlockDirectParams, OneBlockDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kOneBlockCropping{OneBlockCroppingParams,
                                                                          OneBlockCroppingTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kHalfFieldDirect{HalfFieldDirectParams,
                                                                         HalfFieldDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kHalfFieldCropping{HalfFieldCroppingParams,
                                                                           HalfFieldCroppingTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kHalfFrameDirect{HalfFrameDirectParams,
                                                                         HalfFrameDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kHalfFrameCropping{HalfFrameCroppingParams,
                                                                           HalfFrameCroppingTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kQuarterDirect{QuarterDirectParams, QuarterDirectTransform};
const CLMTransmogrifier::LineMapPair CLMTransmogrifier::kQuarterCropping{QuarterCroppingParams,
                                                                         QuarterCroppingTransform};

// Matches the resolution first and the field order within it. Resolution 2 with order 4 finds no
// match and falls through to the field order error; resolution 3 gets the resolution error. Both
// return null functions, so test the result before using the pair.
CLMTransmogrifier::LineMapPair CLMTransmogrifier::SelectPair(u32 res, u32 fieldOrder, bool cropping, RVResult* result) {
  *result = RVCODEC_SUCCESSFUL;
  const i32 fo = static_cast<i32>(fieldOrder);
  auto pick = [&](const LineMapPair& direct, const LineMapPair& crop) { return cropping ? crop : direct; };
  if (res == 1) {
    if (fo == 4 || fo == 8) return pick(kSeparatedFieldsDirect, kSeparatedFieldsCropping);
    if (fo == 1 || fo == 2 || fo == 64) return pick(kInterleavedFrameDirect, kInterleavedFrameCropping);
    if (fo == 128 || fo == 256) return pick(kTwoBlockFrameDirect, kTwoBlockFrameCropping);
    if (fo == 16 || fo == 32 || fo == 512 || fo == 1024) return pick(kOneBlockDirect, kOneBlockCropping);
  } else if (res == 2) {
    if (fo == 16 || fo == 32) return pick(kHalfFieldDirect, kHalfFieldCropping);
    if (fo == 512 || fo == 1024) return pick(kHalfFrameDirect, kHalfFrameCropping);
  } else if (res == 4) {
    if (fo == 16 || fo == 32 || fo == 512 || fo == 1024) return pick(kQuarterDirect, kQuarterCropping);
  } else {
    *result = RVCODEC_ERROR_INVALID_RESOLUTION;
    return {nullptr, nullptr};
  }
  *result = RVCODEC_ERROR_INVALID_FIELD_ORDER;
  return {nullptr, nullptr};
}

// The orders listed are accepted only with frame layout 1. Orders 1 and 2 share the interleaved
// maps with 64 but are not restricted here.
bool CLMTransmogrifier::FrameOrderOverFieldLines() const {
  const u32 o = bufferFieldOrder;
  const bool frameOrder = o == 64 || o == 128 || o == 256 || o == 512 || o == 1024;
  return frameOrder && frameLayout != 1;
}

RVResult CLMTransmogrifier::SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed, CodecOperation_t op) {
  const RVResult r = ReadDataFormats(compressed, uncompressed);
  if (r != RVCODEC_SUCCESSFUL) return r;
  operation = op;
  // The cast comes first so that the products are formed in 64 bits. 1440 bytes, 540 rows and 2
  // fields give 1555200 bytes, and type 64 adds a quarter for its planes, 1944000 in all.
  u64 workSize = static_cast<u64>(GetRowBytes(storedWidth, colorSpace, componentType, colorComponentOrder)) *
                 storedHeight * numFields;
  if (componentType == 64) workSize = workSize * 5 / 4;
  if (signalStandard != compressedSignalStandard) return RVCODEC_ERROR_SIGNAL_STANDARD_MISMATCH;
  // Geometry 4 returns before a work buffer is allocated and before the resolution and field order
  // are checked.
  if (rasterGeometryType == 4) {
    lineMapParams = kPassThrough.params;
    lineMapTransform = kPassThrough.transform;
    return RVCODEC_SUCCESSFUL;
  }
  if (rasterGeometryType != 1 && rasterGeometryType != 2) return RVCODEC_ERROR_INVALID_RASTER_GEOMETRY;
  // Sized for tight rows, as the host's pitch is read only with each buffer; FitWorkBufferToPitch
  // grows it if that pitch is wider.
  if (!AllocateWorkBuffer(workSize)) return RVCODEC_ERROR_OUT_OF_MEMORY;
  if (rasterGeometryType == 2) {
    if (raster.IsSD == 0) {
      blankingLines = 0;
      return RVCODEC_ERROR_INVALID_RASTER_GEOMETRY;
    }
    blankingLines = raster.BlankingLines;
  } else {
    blankingLines = 0;
  }
  const Geometry g = GetGeometry();
  RVResult chosen;
  // Offsets of -3 and 1 add up to -2 and select cropping, while -1 and 1 add up to 0 and select
  // the direct map.
  const LineMapPair pair = SelectPair(resolution, bufferFieldOrder, g.o1 + g.o2 < 0, &chosen);
  if (chosen != RVCODEC_SUCCESSFUL) return chosen;
  if (FrameOrderOverFieldLines()) return RVCODEC_ERROR_INVALID_FIELD_ORDER;
  // Installed only after the checks have passed, so a refused format does not put its own maps in
  // place.
  lineMapParams = pair.params;
  lineMapTransform = pair.transform;
  return RVCODEC_SUCCESSFUL;
}

// Runs before the engine when decoding too, because the engine's output buffer is chosen here.
RVResult CLMTransmogrifier::TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec) {
  ReadHostDescriptor(host, false);
  // Has to come before the line map, which turns row numbers into byte offsets with this pitch;
  // with 0, the rows would all share one offset.
  if (hostRowBytes == 0) hostRowBytes = DerivedHostRowBytes();
  if (lineMapParams) lineMapParams(this);
  // The exception for widths 352 and 288 repeats keepsPitch in PointEngineAtWork. Change both
  // together, or the pitch used to fill the rows for encoding will differ from the one the engine
  // gets.
  if (hostRowBytes > codecRowBytes && !((storedWidth == 352 || storedWidth == 288) && numFields == 1)) {
    codecRowBytes = hostRowBytes;
    FitWorkBufferToPitch();
  }
  // Comes last because the steps above can still change the codec buffer, its size and its pitch.
  WriteCodecDescriptor(codec, false);
  return RVCODEC_SUCCESSFUL;
}

// Ignores both descriptors and works from the state left by the preceding
// TransformUncompressedToCodecInput, so the host's buffer must still be valid.
RVResult CLMTransmogrifier::TransformCodecOutputToUncompressed(IBufferDescriptor*, IBufferDescriptor*) {
  if (!lineMapTransform) return RVCODEC_ERROR_TRANSFORM_FAILED;
  // An exception from the line map becomes a result code here and does not reach the caller.
  try {
    lineMapTransform(this);
  } catch (...) {
    return RVCODEC_ERROR_TRANSFORM_FAILED;
  }
  return RVCODEC_SUCCESSFUL;
}
