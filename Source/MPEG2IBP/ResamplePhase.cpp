// Resample phase band work: the two fields' band lines gathered into 16-bit
// samples and widened line by line with the quality resampler, or narrowed
// with the draft resampler's fixed 2:3 kernel and packed as YUYV or UYVY.
#include "Source/MPEG2IBP/ResamplePhase.h"

#include <cstring>

#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/OutputPhase.h"
#include "formatters/core/FrameStorePitch.h"
#include "formatters/core/Resampler.h"

// Each phase sums to 2048, the unit gain handed to the band below, so a flat area keeps its level.
// The second phase is the first one mirrored: 51 + 1499 + 498 + 0 and 0 + 498 + 1499 + 51 put into
// tap order.
const i16 DraftTaps[8] = {51, 1499, 498, 0, 498, 1499, 51, 0};

namespace {

constexpr i32 kWideWidth = 1920;
constexpr i32 kSourceWidth = 1440;
// Room for 16 luma lines of 1440 samples; the Cb lines of the work buffer start right after it,
// even when the band has fewer lines.
constexpr std::size_t kCbStart = 23040;

// Picks the frame store one field is read from. The current frame's bits win over the forward bit,
// and a mask with neither falls through to the backward reference, so there is always a result.
// The reference returned points into p and lives as long as it does.
const FrameDescriptor_t& SelectSource(const PictureParameters_t& p, u16 mask, bool second) {
  const u16 current = second ? (2 | 16) : (1 | 8);
  const u16 forward = second ? 128 : 64;
  if (mask & current) return p.currentFrame;
  if (mask & forward) return p.forwardReference;
  return p.backwardReference;
}

// Drops two fraction bits and clamps: 1020 gives 255, 1024 gives 256 and is held at 255. The cast
// to unsigned comes first, so a negative sample turns into a large value and also ends at 255, not
// 0.
u8 ToByte(i16 s) {
  const u32 v = static_cast<u16>(s) >> 2;
  return static_cast<u8>(v > 255 ? 255 : v);
}

// Scales by 4 and centres on zero: 0 becomes -512, 128 becomes 0, 255 becomes 508.
i16 ToSample(u8 b) { return static_cast<i16>(4 * b - 512); }

}  // namespace

// Works out where the band lies in the source stores and records its geometry in sd->resampleBand,
// then takes one of two paths. Full resolution weaves both fields into 16-bit lines and widens
// them into sd->widenedPicture; half and quarter narrow single source rows and pack them into
// dest. The band record, the resamplers and the line buffers belong to sd, so two calls must not
// share one sd at the same time.
i32 ResampleBandRows(MPEG2IBPSliceDecoder* sd, u8* dest, u32 row, u16 decodeMask) {
  if (sd == nullptr || sd->udfInfo == nullptr || sd->compInfo == nullptr || dest == nullptr)
    return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  const UDFInfo_t& udf = *sd->udfInfo;
  const CompInfo_t& comp = *sd->compInfo;
  const PictureParameters_t& p = sd->pictureParameters;
  const u32 W = p.horizontal_size;
  const u32 V = p.vertical_size;
  const bool c420 = p.chroma_format != 2;

  // Every failure is known before anything is written.
  const u32 resolution = udf.Resolution;
  if (resolution != 1 && resolution != 2 && resolution != 4) return MPEG2IBPCODEC_ERROR_INVALID_BFO;
  const u32 order = udf.BufferFieldOrder;
  // Full resolution writes a fixed planar layout and reads neither field order nor component
  // order, so only the narrowed forms check them.
  if (resolution != 1) {
    if (order != 16 && order != 32 && order != 512 && order != 1024) return MPEG2IBPCODEC_ERROR_INVALID_BFO;
    if (udf.ColorComponentOrder != 1 && udf.ColorComponentOrder != 2) return MPEG2IBPCODEC_ERROR_INVALID_CCO;
  }
  // The kernels take lines of exactly 1440 samples.
  if (W != static_cast<u32>(kSourceWidth) || V == 0 || (p.chroma_format != 1 && p.chroma_format != 2))
    return MPEG2IBPCODEC_ERROR_NON_IBP_FORMAT;
  // A row below the picture is no error: there is nothing to do.
  if (16 * row >= V) return 0;
  const std::size_t P = FrameStorePitch(W);  // store lines

  u32 lines = 16;
  const bool lastBand = sd->frameMbRows != 0 && row == sd->frameMbRows - 1;
  // A height that is no multiple of 16 leaves a short last band: V = 1080 gives row 67 the lines
  // from 1072 on, 8 of them. The next test gives the same limit when frameMbRows is 0 or does not
  // match V.
  if (lastBand && V % 16 != 0) lines = V - 16 * row;
  if (16 * row + lines > V) lines = V - 16 * row;
  const std::size_t L = static_cast<std::size_t>(row) * P * 16;
  // Chroma follows the luma plane at the same pitch, as interleaved Cb,Cr bytes. A band has 8
  // chroma rows in 4:2:0 and 16 in 4:2:2, so row 3 starts at luma row 48 and at chroma row 24 or
  // 48.
  const std::size_t chromaOffset = sd->lumaPlaneSize + L * (c420 ? 8 : 16) / 16;
  const FrameDescriptor_t& s0 = SelectSource(p, decodeMask, false);
  const FrameDescriptor_t& s1 = SelectSource(p, decodeMask, true);
  if (s0.luma == nullptr || s1.luma == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  const u8* F0Y = s0.luma + L;
  const u8* F0C = s0.luma + chromaOffset;
  const u8* F1Y = s1.luma + L;
  const u8* F1C = s1.luma + chromaOffset;

  ResampleBand_t& band = sd->resampleBand;
  band.inWidth = static_cast<i32>(W);
  band.firstLine = 0;
  band.inHeight = static_cast<i32>(V);
  band.chromaFormat = static_cast<u8>(p.chroma_format);
  band.dest = dest;

  if (resolution == 1) {
    band.qualityMode = 1;
    band.outWidth = kWideWidth;
    band.lines = static_cast<i32>(lines);
    // The thread record's buffers (made with it for a widened raster).
    i16* work = reinterpret_cast<i16*>(sd->widenWork);
    i16* out = reinterpret_cast<i16*>(sd->widenOutLines);
    band.outLines = out;
    band.scratch = sd->widenScratch;
    ResampleParams_t& q = sd->qualityParams;
    q.direction = 1;
    q.inputWidth = W;
    q.reserved = 0;
    q.height = V;
    q.mode = 1;
    q.outputWidth = kWideWidth;
    q.destinationLines = lines;
    q.tenBitInput = 0;
    q.draftTaps = 4;
    if (sd->qualityResampler == nullptr) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
    // The parameters must be set before the UpsampleLine16 calls further down.
    sd->qualityResampler->SetParameters(&q);
    u8* picture = sd->widenedPicture;
    if (picture == nullptr || work == nullptr || out == nullptr) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;

    // The band in 16-bit samples: even lines from the first field's source,
    // odd lines from the second's.
    const u32 pairs = lines / 2;
    for (u32 k = 0; k < pairs; ++k) {
      const u8* a = F0Y + std::size_t(2 * k) * P;
      const u8* b = F1Y + std::size_t(2 * k + 1) * P;
      i16* wa = work + std::size_t(2 * k) * W;
      i16* wb = wa + W;
      for (u32 x = 0; x < W; ++x) {
        wa[x] = ToSample(a[x]);
        wb[x] = ToSample(b[x]);
      }
    }
    // Chroma is also gathered in field pairs: 16 luma lines make 8 pairs, hence 4 chroma pairs (8
    // lines) in 4:2:0 and 8 pairs in 4:2:2.
    const u32 chromaPairs = c420 ? pairs >> 1 : pairs;
    const u32 half = W / 2;
    i16* cbLines = work + kCbStart;
    // Cr starts after a full band's worth of Cb lines, whatever the number filled: 8 x 720 samples
    // on in 4:2:0, 16 x 720 in 4:2:2.
    i16* crLines = cbLines + std::size_t(c420 ? 8 : 16) * half;
    for (u32 k = 0; k < chromaPairs; ++k) {
      for (u32 f = 0; f < 2; ++f) {
        const u8* c = (f == 0 ? F0C : F1C) + std::size_t(2 * k + f) * P;
        i16* cb = cbLines + std::size_t(2 * k + f) * half;
        i16* cr = crLines + std::size_t(2 * k + f) * half;
        for (u32 x = 0; x < half; ++x) {
          cb[x] = ToSample(c[2 * x]);
          cr[x] = ToSample(c[2 * x + 1]);
        }
      }
    }

    i16* outLuma = out;
    i16* outCb = out + kWideWidth + 8;        // 16 bytes after the luma line
    i16* outCr = outCb + kWideWidth / 2 + 8;  // 16 bytes after the Cb line
    for (u32 i = 0; i < 2 * pairs; ++i) {
      // One output line is reused for the whole band, so it is turned into bytes before the next
      // line overwrites it.
      sd->qualityResampler->UpsampleLine16(work + std::size_t(i) * W, outLuma, 1, &FilterUp4_3, 1);
      u8* d = picture + (std::size_t(16) * row + i) * kWideWidth;
      for (i32 x = 0; x < kWideWidth; ++x) d[x] = ToByte(outLuma[x]);
    }
    const u32 chromaLines = 2 * chromaPairs;
    for (u32 j = 0; j < chromaLines; ++j) {
      sd->qualityResampler->UpsampleLine16(crLines + std::size_t(j) * half, outCr, 2, &FilterUp4_3, 1);
      sd->qualityResampler->UpsampleLine16(cbLines + std::size_t(j) * half, outCb, 3, &FilterUp4_3, 1);
      // The widened picture is packed at 1920 bytes a row, without the store's pitch, and its
      // chroma begins at row V. With V = 1080 in 4:2:0, band 2 starts at row 1080 + 16 = 1096.
      u8* d = picture + (std::size_t(V) + std::size_t(c420 ? 8 : 16) * row + j) * kWideWidth;
      for (i32 x = 0; x < kWideWidth / 2; ++x) {
        d[2 * x] = ToByte(outCb[x]);
        d[2 * x + 1] = ToByte(outCr[x]);
      }
    }
    return 0;
  }

  // Half and quarter resolution.
  const u32 shift = resolution == 4 ? 1 : 0;
  band.shift = shift;
  band.outWidth = resolution == 4 ? 480 : 960;
  // (the blanking raster of high definition has the active raster's rows)
  const bool displayed = udf.RasterGeometryType == 1 || udf.RasterGeometryType == 2;
  const bool twoField = LinesShownInBothHalves(sd->twoFieldFlag != 0, udf);
  // A NumFields of 0 counts as one field. Two fields of 540 lines make 1080 raster lines, so
  // outHeight is 540 at half and 270 at quarter resolution.
  const u32 rasterLines = (displayed ? comp.Height : comp.StoredHeight) * (comp.NumFields == 0 ? 1 : comp.NumFields);
  band.outHeight = static_cast<i32>(rasterLines >> (resolution == 4 ? 2 : 1));
  // Output rows of this band: 16 coded lines give 8 at half and 4 at quarter resolution, and twice
  // that when the lines are shown in both halves.
  u32 outLines = lines;
  if (twoField) outLines *= 2;
  if ((order == 16 || order == 32) && W == 352)
    outLines >>= shift;
  else
    outLines = (outLines / 2) >> shift;
  band.lines = static_cast<i32>(outLines);
  band.upFactor = 2;
  band.downFactor = 3;
  band.gain = 2048;
  band.taps = DraftTaps;
  band.lumaSource = const_cast<u8*>(F0Y);
  band.chromaSource = const_cast<u8*>(F0C);
  band.lumaStride = static_cast<i32>(P);
  band.chromaStride = static_cast<i32>(P);
  band.colorComponentOrder = udf.ColorComponentOrder;
  // 512 and 1024 are folded into 16 and 32, so the field choice below has two cases only.
  band.bufferFieldOrder = order == 512 ? 16 : order == 1024 ? 32 : order;
  band.pictureParameters = p;
  band.resampler = sd->draftResampler;
  if (sd->draftResampler == nullptr || band.outHeight <= 0) return MPEG2IBPCODEC_ERROR_NO_INITIALIZATION;
  sd->draftParams.draftTaps = 4;
  sd->draftResampler->SetParameters(&sd->draftParams);

  u8* luma = band.lumaLine;
  u8* cb = band.chromaLineA;
  u8* cr = band.chromaLineB;
  if (luma == nullptr || cb == nullptr || cr == nullptr) return MPEG2IBPCODEC_ERROR_IN_MEMORYALLOCATION;
  const u32 c = 2 - p.chroma_format;  // chroma rows per luma row: 1 >> c
  // Source rows per output row, with the quarter step's factor of 2 taken out because the loop
  // shifts it back in. V = 1080 gives 1080 / 540 = 2 at half and (1080 / 270) >> 1 = 2 at quarter,
  // which then steps 4 rows.
  const u32 ratio = (V / static_cast<u32>(band.outHeight)) >> shift;
  // At half resolution a two-field picture's coded lines are the rows of
  // either half frame.
  const bool secondField = band.bufferFieldOrder != 16 && !(twoField && resolution == 2);
  // What is left of each plane from the band's first row on.
  const std::size_t lumaBytes = sd->lumaPlaneSize > L ? sd->lumaPlaneSize - L : 0;
  const std::size_t chromaPlane = c420 ? sd->lumaPlaneSize / 2 : sd->lumaPlaneSize;
  const std::size_t chromaStart = chromaOffset - sd->lumaPlaneSize;
  const std::size_t chromaBytes = chromaPlane > chromaStart ? chromaPlane - chromaStart : 0;
  const u32 pixels = static_cast<u32>(band.outWidth);
  const bool yuyv = udf.ColorComponentOrder == 1;
  for (u32 i = 0; i < outLines; ++i) {
    // (a two-field picture keeps every coded line at half resolution, 4:2:2
    // as 4:2:0: the raster's rows to the picture's lines)
    const std::size_t s = std::size_t(i) * ratio;
    std::size_t ly = (s * P) << shift;
    // With ratio 1 in 4:2:0 an odd i lands in the middle of a chroma row; only even i, which gives
    // whole rows, is used to load chroma.
    std::size_t cy = ((s * P) >> c) << shift;
    if (secondField) {
      ly += P;
      cy += P;
    }
    // Stay inside the source store's planes.
    if (ly + kSourceWidth > lumaBytes || cy + kSourceWidth > chromaBytes) break;
    sd->draftResampler->ResampleLine1440(F0Y + ly, luma, 1, 0, 0);
    // The output is 4:2:2, so in 4:2:0 each chroma line serves two output rows; on odd rows cb and
    // cr still hold the line loaded for the row before.
    if (!c420 || i % 2 == 0) {
      sd->draftResampler->ResampleLine1440(F0C + cy, cb, 2, 0, 0);
      sd->draftResampler->ResampleLine1440(F0C + cy + 1, cr, 2, 0, 0);
    }
    u8* d = dest + std::size_t(i) * pixels * 2;
    // The draft lines are 960 pixels wide in both cases; quarter resolution takes every second
    // sample of them to reach 480.
    const u32 step = 1u << shift;
    for (u32 x = 0; x < pixels; x += 2) {
      // Two pixels share one Cb and one Cr and fill four bytes, which is why x moves by 2 and the
      // byte index is 2 * x.
      const u8 y0 = luma[x * step], y1 = luma[(x + 1) * step];
      const u8 u = cb[(x / 2) * step], v = cr[(x / 2) * step];
      if (yuyv) {
        d[2 * x] = y0;
        d[2 * x + 1] = u;
        d[2 * x + 2] = y1;
        d[2 * x + 3] = v;
      } else {
        d[2 * x] = u;
        d[2 * x + 1] = y0;
        d[2 * x + 2] = v;
        d[2 * x + 3] = y1;
      }
    }
  }
  return 0;
}
