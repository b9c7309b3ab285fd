/*
 * Builds packed 4:2:2 lines from stored luma and interleaved chroma: PickLines names the source
 * lines of each output line, Line turns them into pointers, and WriteLinePlain skips samples by
 * resolution and interleaves the rest.
 */
#include "formatters/YUV_UCHAR/YUVUCharFrameStore.h"

namespace yuvuchar {

namespace {

// One output line, pixel pair by pixel pair; samples are written as they
// are in the store.
void WriteLinePlain(const u8* y, const u8* ca, const u8* cb, u8* out, std::size_t width, u32 r, bool cbFirst) {
  const std::size_t pairs = width / (2 * std::size_t(r));
  for (std::size_t x = 0; x < pairs; ++x) {
    // One offset serves both planes, and being even it lands on Cb: r = 4, x = 1 takes lumas 8 and
    // 12 with chroma bytes 8 and 9.
    const std::size_t s = 2 * r * x;
    const u8 y0 = y[s];
    const u8 y1 = y[s + r];
    u8 u = ca[s];
    u8 v = ca[s + 1];
    // Equal pointers mean a single chroma line; otherwise halves round up, so 100 and 101 give
    // 101.
    if (cb != ca) {
      u = static_cast<u8>((u32(u) + cb[s] + 1) >> 1);
      v = static_cast<u8>((u32(v) + cb[s + 1] + 1) >> 1);
    }
    u8* p = out + 4 * x;
    if (cbFirst) {
      p[0] = u;
      p[1] = y0;
      p[2] = v;
      p[3] = y1;
    } else {
      p[0] = y0;
      p[1] = u;
      p[2] = y1;
      p[3] = v;
    }
  }
}

}  // namespace

void WriteFrameStoreRowsPlain(const FrameStoreCall& call) {
  // Any other order code is written as Y0 Cb Y1 Cr.
  const bool cbFirst = call.colorComponentOrder == fmtcodes::kOrderCbY0CrY1;
  for (u32 j = 0; j < call.lines; ++j) {
    const SourceLines s = PickLines(call, j);
    const u8* ca = Line(call, call.chroma, s.chromaA);
    const u8* cb = Line(call, call.chroma, s.chromaB);
    WriteLinePlain(Line(call, call.luma, s.luma), ca, cb, call.dest + std::size_t(j) * call.destStride, call.width,
                   call.resolution, cbFirst);
  }
}

}  // namespace yuvuchar
