#pragma once
// The line-mapping transmogrifier: maps the coded lines of a standard-
// definition format into the host's raster (field blocks, interleaved frames,
// half and quarter resolution), cropping the lines above the raster and
// filling the rows the picture does not cover with black. The engine writes
// straight into the host's buffer where the picture fits below the raster's
// first line ("direct"), into the work buffer otherwise ("cropping").
//
// Every row the maps write or read is checked against the host's buffer and
// the work buffer; rows that would fall outside are left out, coded rows
// outside the work picture read as black.
#include "framework/Transmogrifier.h"

class CLMTransmogrifier : public CTransmogrifier {
 public:
  using LineMapParams = void (*)(CLMTransmogrifier*);
  using LineMapTransform = void (*)(CLMTransmogrifier*);
  struct LineMapPair {
    LineMapParams params;
    LineMapTransform transform;
  };

  explicit CLMTransmogrifier(IKOMUnknown* host = nullptr);
  ~CLMTransmogrifier() override;

  RVResult TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec) override;
  RVResult TransformCodecOutputToUncompressed(IBufferDescriptor* codec, IBufferDescriptor* host) override;
  // 0, 2, 13, 16, 17, 26 or 40.
  RVResult SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed, CodecOperation_t operation) override;

  // The pair for a resolution and field order, direct or cropping; 13 or 16
  // in *result when there is none.
  static LineMapPair SelectPair(u32 resolution, u32 bufferFieldOrder, bool cropping, RVResult* result);
  // True when the host asks for one of the progressive-frame orders (64,
  // 128, 256, 512, 1024) while the coded type numbers its lines by field
  // (two coded fields, or one field laid into both): the frame rasters
  // count frame lines (first active line 41 or 45), so the line offsets
  // would drop or misplace coded lines. Such a layout is refused.
  bool FrameOrderOverFieldLines() const;
  static const LineMapPair kPassThrough;
  static const LineMapPair kSeparatedFieldsDirect, kSeparatedFieldsCropping;
  static const LineMapPair kInterleavedFrameDirect, kInterleavedFrameCropping;
  static const LineMapPair kTwoBlockFrameDirect, kTwoBlockFrameCropping;
  static const LineMapPair kOneBlockDirect, kOneBlockCropping;
  static const LineMapPair kHalfFieldDirect, kHalfFieldCropping;
  static const LineMapPair kHalfFrameDirect, kHalfFrameCropping;
  static const LineMapPair kQuarterDirect, kQuarterCropping;

  LineMapParams lineMapParams = nullptr;
  LineMapTransform lineMapTransform = nullptr;
  u32 blankingLines = 0;

  // Signed counts the maps work with.
  struct Geometry {
    i64 L, F, W, X, rb, crb, gap, H, NF, SW, o1, o2;
    bool type64;
  };
  Geometry GetGeometry() const;

  // --- Codec-side placement, for parameter functions. ---
  // The engine writes rows of pitch bytes into the work buffer: planeBytes
  // of remainder planes and rows rows in all. The buffer grows when the
  // pitch needs more than it holds.
  void PointEngineAtWork(u32 pitch, u64 rows, u64 planeBytes);
  // The engine writes blocks blocks of rowsPerBlock rows at offset bytes
  // into the host's buffer, size bytes at most (limited to what the buffer
  // holds from there), gap between blocks. A picture that would not fit
  // goes to the work buffer instead (engineWritesWork), for the transform
  // to copy.
  void PointEngineAtHost(i64 offset, i64 size, i64 gap, i64 blocks, i64 rowsPerBlock);
  // Run after the codec pitch is final: resizes the work picture for it.
  void FitWorkBufferToPitch();

  // --- Host writes for transform functions; offsets in bytes from
  // hostBuffer, rows of pitch rb. Out-of-buffer rows are left out. ---
  void HostBlack(i64 offset, i64 rows) const;
  void HostZero(i64 offset, i64 bytes) const;
  void HostCopyWithin(i64 dstOffset, i64 srcOffset, i64 bytes) const;
  // n rows from coded rows first … first + n - 1 of a work picture of
  // pictureRows rows at pitch crb starting workOffset bytes into the work
  // buffer; coded rows outside the picture come out black.
  void HostCopyCodedRows(i64 dstOffset, i64 workOffset, i64 pictureRows, i64 first, i64 n) const;
  void HostCopyWorkBytes(i64 dstOffset, i64 workOffset, i64 bytes) const;
  // Y blanking rows of a cropping block: coded rows k - Y … k - 1 when the
  // host asked for them and they exist, else black.
  void HostBlanking(i64 dstOffset, i64 Y, i64 k, i64 workOffset, i64 pictureRows) const;
  // Encode direction: fills coded rows 0 ... rows - 1 of a work picture at
  // workOffset (pitch crb) from the host block whose X blanking rows start
  // at hostOffset: coded row r is host picture row r - k; coded rows above
  // the host's picture take the host's blanking rows when the host asked
  // for them (hostBDFlagA) and there are k >= X of them, else black, as do
  // the rows below it. Everything outside either buffer is left out.
  void EncodeFillWork(i64 workOffset, i64 rows, i64 hostOffset, i64 X, i64 k, i64 L) const;
  // Black coded rows (SW pixels, pitch crb) and host bytes into the work buffer.
  void WorkBlack(i64 workOffset, i64 rows) const;
  void WorkCopyHostBytes(i64 workOffset, i64 hostOffset, i64 bytes) const;

  // True when [offset, offset + bytes) lies inside the host's buffer.
  bool HostRange(i64 offset, i64 bytes) const;
  bool WorkRange(i64 offset, i64 bytes) const;

  // Bookkeeping of the work picture the engine writes.
  bool engineWritesWork = false;
  u64 workRows = 0;
  u64 workPlaneBytes = 0;
};

// Rounding of halved and quartered line counts.
inline i64 HalfDown(i64 x) { return x / 2; }
inline i64 HalfUp(i64 x) { return x >= 0 ? (x + 1) / 2 : x / 2; }
inline i64 QuarterDown(i64 x) { return x / 4; }
inline i64 QuarterUp(i64 x) { return x >= 0 ? (x + 3) / 4 : x / 4; }
