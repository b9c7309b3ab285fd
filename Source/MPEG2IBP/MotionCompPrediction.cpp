// Prediction forming (ISO/IEC 13818-2 7.6.2 to 7.6.7).
#include "MotionCompPrediction.h"

#include "MPEG2IBPCodecErrors.h"
#include "Reconstruct.h"
#include "VlcTables.h"
#include "formatters/core/FrameStorePitch.h"

namespace {

// The planes as prediction sees them; strides are the same for luma and
// the interleaved CbCr plane.
struct Geometry {
  i64 stride;
  i64 lumaRows;
  i64 chromaRows;
  i32 chromaRowShift;   // luma line -> chroma line: 1 for 4:2:0, 0 for 4:2:2
  i32 verticalDivisor;  // chroma vector = luma vector / divisor (toward zero)
  i32 rows16;           // chroma rows of a 16-line prediction
  i32 rows8;            // chroma rows of an 8-line prediction
};

Geometry MakeGeometry(const PictureParameters_t& p, u32 lumaPlaneSize) {
  Geometry g{};
  // As the frame store is laid out: 4:2:2 only for chroma_format 2.
  const bool c420 = p.chroma_format != 2;
  const u32 pitch = FrameStorePitch(p.horizontal_size);
  g.stride = pitch;
  // 32-bit division: this runs once per macroblock.
  g.lumaRows = pitch > 0 ? lumaPlaneSize / pitch : 0;
  g.chromaRows = c420 ? g.lumaRows / 2 : g.lumaRows;
  g.chromaRowShift = c420 ? 1 : 0;
  g.verticalDivisor = c420 ? 2 : 1;
  g.rows16 = c420 ? 8 : 16;
  g.rows8 = c420 ? 4 : 8;
  return g;
}

// A vector split into integer and half-sample parts, luma and chroma.
struct Parts {
  i32 ix, iy, hx, hy;
  i32 cix, ciy, chx, chy;
};

Parts Split(i32 vx, i32 vy, const Geometry& g) {
  Parts v;
  v.ix = vx >> 1;
  v.hx = vx & 1;
  v.iy = vy >> 1;
  v.hy = vy & 1;
  // A divisor of 1 or 2, known here: no division instruction.
  const i32 cvx = vx / 2, cvy = g.verticalDivisor == 2 ? vy / 2 : vy;
  v.cix = cvx >> 1;
  v.chx = cvx & 1;
  v.ciy = cvy >> 1;
  v.chy = cvy & 1;
  return v;
}

// The picture-edge clamp: integer parts that point out of the picture at
// its edge become 0; the half flags stay.
void ClampAtEdge(Parts& v, i64 x, i64 y, const PictureParameters_t& p) {
  if (y == 0 && v.iy < 0) v.iy = v.ciy = 0;
  if (y == static_cast<i64>(p.vertical_size) - 16 && v.iy > 0) v.iy = v.ciy = 0;
  if (x == 0 && v.ix < 0) v.ix = v.cix = 0;
  if (x == static_cast<i64>(p.horizontal_size) - 16 && v.ix > 0) v.ix = v.cix = 0;
}

// 16x8 halves clamp always, with bounds of their own per half.
void ClampAtEdge16x8(Parts& v, i64 x, i64 y, int h, const PictureParameters_t& p) {
  if (y == 0 && v.iy < (h == 0 ? 0 : -8)) v.iy = v.ciy = 0;
  if (y == static_cast<i64>(p.vertical_size) - 16 && v.iy > (h == 0 ? 8 : 0)) v.iy = v.ciy = 0;
  if (x == 0 && v.ix < 0) v.ix = v.cix = 0;
  if (x == static_cast<i64>(p.horizontal_size) - 16 && v.ix > 0) v.ix = v.cix = 0;
}

// One field (parity 0 top, 1 bottom) or the whole frame of a store.
struct FieldSource {
  const FrameDescriptor_t* frame;
  u32 parity;
};

struct Pass {
  const MotionPredictionContext& ctx;
  const PictureParameters_t& p;
  const Geometry& g;
  const FrameDescriptor_t* current;
  i32 missingCode;  // reported when a source store is absent
  i32 error = 0;
};

inline i64 Clamp(i64 v, i64 lo, i64 hi) { return v < lo ? lo : v > hi ? hi : v; }

// rows lines of 16 bytes from a source plane into the current store. Lines
// step one frame row (lineStep 1, parity 0) or two (field lines). The source
// block and its half-sample margin are kept inside the plane.
void Block(Pass& ps, bool chroma, FieldSource src, u32 dstParity, u32 lineStep, i64 srcLine, i64 srcCol, i64 dstLine,
           i64 dstCol, i32 rows, i32 hx, i32 hy, i32 average) {
  const u8* srcPlane = src.frame ? (chroma ? src.frame->chroma : src.frame->luma) : nullptr;
  if (srcPlane == nullptr) {
    if (ps.error == 0) ps.error = ps.missingCode;
    return;
  }
  u8* dstPlane = chroma ? ps.current->chroma : ps.current->luma;
  const i64 s = ps.g.stride;
  const i64 planeRows = chroma ? ps.g.chromaRows : ps.g.lumaRows;
  if (planeRows <= static_cast<i64>(src.parity)) return;
  const i64 span = planeRows - 1 - src.parity;  // not negative
  const i64 lastLine = (lineStep == 2 ? span >> 1 : span / lineStep) - (rows - 1) - hy;
  const i64 halfBytes = static_cast<i64>(hx) * (chroma ? 2 : 1);
  if (lastLine < 0 || s - 16 - halfBytes < 0) return;
  // The store being decoded is read only in the other field's lines (a
  // second field's first field), and never past their ends: its own lines
  // are being written by the other bands of the picture.
  const bool ownStore = srcPlane == dstPlane;
  if (ownStore && (lineStep != 2 || src.parity == dstParity)) {
    if (ps.error == 0) ps.error = MPEG2IBPCODEC_ERROR_INVALID_MOTION_CODE;
    return;
  }
  srcLine = Clamp(srcLine, 0, lastLine);
  srcCol = Clamp(srcCol, 0, s - 16 - (ownStore ? halfBytes : 0));
  // A half-sample read past the last column takes the next line's first
  // bytes, which are still in the plane; only on the plane's last line would
  // it leave the plane, and there the block moves left instead.
  const i64 lastRow = src.parity + (srcLine + rows - 1 + hy) * lineStep;
  const i64 overrun = lastRow * s + srcCol + 16 + halfBytes - planeRows * s;
  if (overrun > 0) srcCol -= overrun;
  const u8* from = srcPlane + (src.parity + srcLine * lineStep) * s + srcCol;
  u8* to = dstPlane + (dstParity + dstLine * lineStep) * s + dstCol;
  const int index =
      (chroma ? kMotionCompChroma : 0) + average * kMotionCompAverage + hx * kMotionCompHalfX + hy * kMotionCompHalfY;
  ps.ctx.motionComp->primitive[index](from, to, rows, static_cast<i32>(s * lineStep));
}

// Luma of one vector: dstLine is the destination line (frame row or field
// line) of the block's top.
void Luma(Pass& ps, const Parts& v, FieldSource src, u32 dstParity, u32 lineStep, i64 dstLine, i64 x, i32 rows,
          i32 average) {
  Block(ps, false, src, dstParity, lineStep, dstLine + v.iy, x + v.ix, dstLine, x, rows, v.hx, v.hy, average);
}

// Chroma of one vector: chroma column cx = x >> 1 sits at byte 2 cx = x.
void Chroma(Pass& ps, const Parts& v, FieldSource src, u32 dstParity, u32 lineStep, i64 dstLine, i64 x, i32 rows,
            i32 average) {
  Block(ps, true, src, dstParity, lineStep, dstLine + v.ciy, x + 2 * static_cast<i64>(v.cix), dstLine, x, rows, v.chx,
        v.chy, average);
}

bool Border(const Pass& ps) { return ps.ctx.borderMacroblock != nullptr && *ps.ctx.borderMacroblock == 1; }

u32 CurrentParity(const PictureParameters_t& p) { return p.picture_structure == kBottomField ? 1 : 0; }

// The reference field of a field-picture vector with field select fs.
FieldSource SelectField(const Pass& ps, const FrameDescriptor_t* ref, i32 fs, u32 secondField) {
  const u32 other = 1 - CurrentParity(ps.p);
  const u32 parity = static_cast<u32>(fs) & 1;
  if (ps.p.pFieldAfterIField) return {ps.current, other};
  if (ps.p.picture_coding_type == kPictureB || secondField == 0) return {ref, parity};
  if (parity == other) return {ps.current, other};
  return {ref, parity};
}

void FormFramePrediction(Pass& ps, const FrameDescriptor_t* ref, const MotionVectorPredictors& pmv, i64 x, i64 y, i32 s,
                         i32 average) {
  Parts v = Split(pmv[0][s][0], pmv[0][s][1], ps.g);
  if (Border(ps)) ClampAtEdge(v, x, y, ps.p);
  Luma(ps, v, {ref, 0}, 0, 1, y, x, 16, average);
  Chroma(ps, v, {ref, 0}, 0, 1, y >> ps.g.chromaRowShift, x, ps.g.rows16, average);
}

void FormFieldPredictionsInFramePicture(Pass& ps, const FrameDescriptor_t* ref, const MotionVectorPredictors& pmv,
                                        i64 x, i64 y, const FieldSelects& fs, i32 s, i32 average) {
  for (u32 f = 0; f < 2; ++f) {
    Parts v = Split(pmv[f][s][0], pmv[f][s][1] >> 1, ps.g);
    if (Border(ps)) ClampAtEdge(v, x, y, ps.p);
    const FieldSource src{ref, static_cast<u32>(fs[f][s]) & 1};
    Luma(ps, v, src, f, 2, y >> 1, x, 8, average);
    Chroma(ps, v, src, f, 2, (y >> ps.g.chromaRowShift) >> 1, x, ps.g.rows8, average);
  }
}

void FormFieldPicturePrediction(Pass& ps, const FrameDescriptor_t* ref, const MotionVectorPredictors& pmv, i64 x, i64 y,
                                const FieldSelects& fs, i32 s, i32 average, u32 secondField) {
  Parts v = Split(pmv[0][s][0], pmv[0][s][1], ps.g);
  if (Border(ps)) ClampAtEdge(v, x, y, ps.p);
  const FieldSource src = SelectField(ps, ref, fs[0][s], secondField);
  const u32 parity = CurrentParity(ps.p);
  Luma(ps, v, src, parity, 2, y, x, 16, average);
  Chroma(ps, v, src, parity, 2, y >> ps.g.chromaRowShift, x, ps.g.rows16, average);
}

void Form16x8Prediction(Pass& ps, const FrameDescriptor_t* ref, const MotionVectorPredictors& pmv, i64 x, i64 y,
                        const FieldSelects& fs, i32 s, i32 average, u32 secondField) {
  const u32 parity = CurrentParity(ps.p);
  for (int h = 0; h < 2; ++h) {
    Parts v = Split(pmv[h][s][0], pmv[h][s][1], ps.g);
    ClampAtEdge16x8(v, x, y, h, ps.p);
    const FieldSource src = SelectField(ps, ref, fs[h][s], secondField);
    const i64 n = ps.g.rows8;
    Luma(ps, v, src, parity, 2, y + 8 * h, x, 8, average);
    Chroma(ps, v, src, parity, 2, (y >> ps.g.chromaRowShift) + h * n, x, ps.g.rows8, average);
  }
}

void FormFrameDualPrimePrediction(Pass& ps, const FrameDescriptor_t* ref, const MotionVectorPredictors& pmv,
                                  const i32* dmv, i64 x, i64 y) {
  const i32 mx = pmv[0][0][0], my = pmv[0][0][1] >> 1;
  i32 DMV[2][2];
  ComputeDualPrimeVectors(DMV, dmv, mx, my, 3, ps.p.top_field_first);
  Parts same = Split(mx, my, ps.g), top = Split(DMV[0][0], DMV[0][1], ps.g), bottom = Split(DMV[1][0], DMV[1][1], ps.g);
  if (Border(ps)) {
    ClampAtEdge(same, x, y, ps.p);
    ClampAtEdge(top, x, y, ps.p);
    ClampAtEdge(bottom, x, y, ps.p);
  }
  const i64 line = y >> 1;
  Luma(ps, same, {ref, 0}, 0, 2, line, x, 8, 0);
  Luma(ps, same, {ref, 1}, 1, 2, line, x, 8, 0);
  Luma(ps, top, {ref, 1}, 0, 2, line, x, 8, 1);
  Luma(ps, bottom, {ref, 0}, 1, 2, line, x, 8, 1);
  const i64 cline = (y >> ps.g.chromaRowShift) >> 1;
  const i32 rows = ps.g.rows8;
  Chroma(ps, same, {ref, 0}, 0, 2, cline, x, rows, 0);
  Chroma(ps, same, {ref, 1}, 1, 2, cline, x, rows, 0);
  Chroma(ps, top, {ref, 1}, 0, 2, cline, x, rows, 1);
  Chroma(ps, bottom, {ref, 0}, 1, 2, cline, x, rows, 1);
}

void FormFieldDualPrimePrediction(Pass& ps, const FrameDescriptor_t* ref, const MotionVectorPredictors& pmv,
                                  const i32* dmv, i64 x, i64 y, u32 secondField) {
  const i32 mx = pmv[0][0][0], my = pmv[0][0][1];
  i32 DMV[2][2];
  ComputeDualPrimeVectors(DMV, dmv, mx, my, ps.p.picture_structure, ps.p.top_field_first);
  Parts same = Split(mx, my, ps.g), opposite = Split(DMV[0][0], DMV[0][1], ps.g);
  if (Border(ps)) {
    ClampAtEdge(same, x, y, ps.p);
    ClampAtEdge(opposite, x, y, ps.p);
  }
  const u32 parity = CurrentParity(ps.p), other = 1 - parity;
  // After an I field the forward store is not this frame's reference: the
  // first field of the current frame is the only one there is.
  const FieldSource sameSrc = ps.p.pFieldAfterIField ? FieldSource{ps.current, other} : FieldSource{ref, parity};
  const FieldSource oppositeSrc =
      (secondField || ps.p.pFieldAfterIField) ? FieldSource{ps.current, other} : FieldSource{ref, other};
  Luma(ps, same, sameSrc, parity, 2, y, x, 16, 0);
  Luma(ps, opposite, oppositeSrc, parity, 2, y, x, 16, 1);
  const i64 cline = y >> ps.g.chromaRowShift;
  Chroma(ps, same, sameSrc, parity, 2, cline, x, ps.g.rows16, 0);
  Chroma(ps, opposite, oppositeSrc, parity, 2, cline, x, ps.g.rows16, 1);
}

}  // namespace

i32 FormPredictions(const MotionPredictionContext& ctx, const FrameDescriptor_t* forwardFD,
                    const FrameDescriptor_t* backwardFD, const FrameDescriptor_t* currentFD, u32 y, u32 x,
                    u32 macroblockType, i32 motionType, const MotionVectorPredictors& pmv, const FieldSelects& fs,
                    const i32* dmv, u32 dctType, u32 secondField) {
  const PictureParameters_t& p = *ctx.params;
  const Geometry g = MakeGeometry(p, ctx.lumaPlaneSize ? *ctx.lumaPlaneSize : 0);
  const i64 xx = x, yy = y;
  const bool forward = (macroblockType & MACROBLOCK_MOTION_FORWARD) != 0;
  const bool backward = (macroblockType & MACROBLOCK_MOTION_BACKWARD) != 0;
  static constexpr i32 kNoDualPrime[2] = {0, 0};
  const i32* dm = dmv != nullptr ? dmv : kNoDualPrime;

  if (forward || p.picture_coding_type == kPictureP) {
    Pass ps{ctx, p, g, currentFD,
            p.picture_coding_type == kPictureB ? MPEG2IBPCODEC_ERROR_B_HAS_FORW_PRED_WITH_CLOSED_GOP
                                               : MPEG2IBPCODEC_ERROR_NULL_REF1_FRAME};
    switch (motionType) {
      case MOTION_FIELD_IN_FRAME: FormFieldPredictionsInFramePicture(ps, forwardFD, pmv, xx, yy, fs, 0, 0); break;
      case MOTION_FRAME: FormFramePrediction(ps, forwardFD, pmv, xx, yy, 0, 0); break;
      case MOTION_DUAL_PRIME_FRAME: FormFrameDualPrimePrediction(ps, forwardFD, pmv, dm, xx, yy); break;
      case MOTION_FIELD_IN_FIELD: FormFieldPicturePrediction(ps, forwardFD, pmv, xx, yy, fs, 0, 0, secondField); break;
      case MOTION_16X8: Form16x8Prediction(ps, forwardFD, pmv, xx, yy, fs, 0, 0, secondField); break;
      case MOTION_DUAL_PRIME_FIELD: FormFieldDualPrimePrediction(ps, forwardFD, pmv, dm, xx, yy, secondField); break;
      default: return MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE;
    }
    if (ps.error != 0) return ps.error;
  }

  if (backward) {
    const i32 average = forward ? 1 : 0;
    Pass ps{ctx, p, g, currentFD, MPEG2IBPCODEC_ERROR_NULL_REF2_FRAME};
    switch (motionType) {
      case MOTION_FIELD_IN_FRAME:
        FormFieldPredictionsInFramePicture(ps, backwardFD, pmv, xx, yy, fs, 1, average);
        break;
      case MOTION_FRAME: FormFramePrediction(ps, backwardFD, pmv, xx, yy, 1, average); break;
      case MOTION_FIELD_IN_FIELD:
        FormFieldPicturePrediction(ps, backwardFD, pmv, xx, yy, fs, 1, average, secondField);
        break;
      case MOTION_16X8: Form16x8Prediction(ps, backwardFD, pmv, xx, yy, fs, 1, average, secondField); break;
      default: return MPEG2IBPCODEC_ERROR_INVALID_MOTION_TYPE;
    }
    if (ps.error != 0) return ps.error;
  }

  // The coded-blocks form stands in only for the add it was made for; a
  // table given another add-blocks step takes that one for every macroblock.
  const MotionCompFunctions& mc = *ctx.motionComp;
  if (ctx.codedBlockPattern != kEveryBlockCoded && mc.addCodedBlocks != nullptr &&
      mc.addBlocks == &AddBlocksToPredictionSSE2)
    mc.addCodedBlocks(ctx.blockBuffer, ctx.params, currentFD, x, y, dctType, ctx.codedBlockPattern);
  else
    mc.addBlocks(ctx.blockBuffer, ctx.predictionBuffer, ctx.params, currentFD, x, y, dctType, 1);
  return 0;
}
