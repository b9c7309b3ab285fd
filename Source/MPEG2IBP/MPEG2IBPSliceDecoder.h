#pragma once
// The engine's unit of parallel work: decodes, widens or formats one band of
// macroblock rows of one picture. It owns everything a band needs (readers,
// predictors, coefficient and prediction buffers, the motion-compensation
// table, the inverse DCTs and the resamplers) so that bands of one picture
// run side by side without sharing state.
#include "Source/MPEG2IBP/MotionComp.h"
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "Source/MPEG2IBP/SliceBitReader.h"
#include "Source/MPEG2IBP/ThreadResStruct.h"
#include "dct/InverseDCT.h"
#include "formatters/core/Formatter.h"
#include "formatters/core/Resampler.h"
#include "platform/FormatRecords.h"
#include "platform/Types.h"
#include "threads/JobParameter.h"

struct DCTFactory;
class CDCTOutputFormatter;
class CResampler;

// Band descriptor of the widening resample phase; one template per
// per-thread record, copied into each slice decoder.
struct ResampleBand_t {
  i32 inWidth;
  i32 firstLine;
  i32 inHeight;
  u32 qualityMode;
  i32 outWidth;
  i32 outHeight;
  i32 lines;
  u8* chromaLineA;
  u8* chromaLineB;
  u8* lumaLine;
  u8* chromaLineARaw;
  u8* chromaLineBRaw;
  u8* lumaLineRaw;
  i16* outLines;
  const ResampleFilterTable** filterTables;
  void* scratch;
  i32 upFactor;
  i32 downFactor;
  i32 gain;
  const i16* taps;
  u8* dest;
  u8 chromaFormat;
  u32 shift;
  u8* lumaSource;
  u8* chromaSource;
  i32 lumaStride;
  i32 chromaStride;
  u32 colorComponentOrder;
  u32 bufferFieldOrder;
  i16* work;
  PictureParameters_t pictureParameters;
  CResampler* resampler;
};

// Order of the seven inverse DCTs.
enum SliceDecoderIDCT : u32 {
  kIDCT8Full = 0,
  kIDCT8FullWholePicture = 1,
  kIDCT10Full = 2,
  kIDCT8Half = 3,
  kIDCT10Half = 4,
  kIDCT8Quarter = 5,
  kIDCT10Quarter = 6,
  kIDCTCount = 7,
};

inline constexpr u32 kBlockBufferBytes = 1552;      // 12 blocks of 64 coefficients, plus alignment
inline constexpr u32 kPredictionBufferBytes = 528;  // 512 usable bytes, plus alignment

class MPEG2IBPSliceDecoder : public IJobHandler {
 public:
  MPEG2IBPSliceDecoder();
  ~MPEG2IBPSliceDecoder() override;
  MPEG2IBPSliceDecoder(const MPEG2IBPSliceDecoder&) = delete;
  MPEG2IBPSliceDecoder& operator=(const MPEG2IBPSliceDecoder&) = delete;

  // Runs one job: -1 for a null job, else 0; the job's result goes into the
  // job. Never lets an exception out.
  i32 ExecuteJob(JobParameter* job) override;
  i32 Reserved1() override { return 0; }
  i32 PrepareJob(JobParameter*) override { return 0; }
  i32 Reserved2() override { return 0; }
  i32 Reserved3() override { return 0; }

  // Builds the object's resources; clears valid on any failure.
  void Initialize();
  // Per-picture inverse-DCT set-up, before the picture's jobs run.
  void SetupIDCTs(const UDFInfo_t* udf);
  // The parameter blocks alone, leaving the intra and non-intra choice.
  i32 SetupIDCTParameters(const UDFInfo_t* udf);
  void CopyPictureParameters(const PictureParameters_t* params);
  i32 SetNativeFlag(u32 flag);
  // luma = buffer, chroma = buffer + lumaPlaneSize; returns the chroma pointer.
  u8* MakeFrameDescriptor(u8* buffer, FrameDescriptor_t* descriptor) const;

  // Output phases of one band (row 0-based); bodies with the output phases.
  i32 FormatRows(u8* dest, u32 row, u16 decodeMask, u32 twoBitHalfSize);
  i32 ResampleRows(u8* dest, u32 row, u16 decodeMask);

  // Returns the code it is given.
  static i32 SliceError(MPEG2IBPSliceDecoder* sd, i32 code) {
    (void)sd;
    return code;
  }

  u8 valid = 1;

  // Slice-layer state.
  SliceBitReader sliceReader{};
  SliceBitWindow sliceWindow{};
  u32 sliceVerticalPositionExtension = 0;
  u32 quantiserScaleCode = 0;
  i32 quantiserScale = 0;
  u32 macroblockAddress = 0;
  i32 dcPredictors[3] = {};
  i32 motionVectorPredictors[2][2][2] = {};
  u32 macroblockRowY = 0;
  u32 macroblockX = 0;
  u32 macroblockType = 0;
  u32 borderMacroblock = 0;

  const UDFInfo_t* udfInfo = nullptr;
  const CompInfo_t* compInfo = nullptr;
  u8 twoFieldFlag = 0;
  u32 simdFlag = 0;
  u32 nativeFlag = 1;

  // The row the decode phase hands to the slice layer.
  u8* rowStart = nullptr;
  u32 nextRowPosition = 0;
  i32 rowSize = 0;
  // End of the compressed buffer that holds the row: the readers load
  // nothing at or past it.
  const u8* rowDataEnd = nullptr;
  // Where the rows mark what they decoded; null: nothing is marked.
  MacroblockMap* macroblockMap = nullptr;

  i16* blockBuffer = nullptr;
  u8* predictionBuffer = nullptr;
  u8* blockBufferRaw = nullptr;
  u8* predictionBufferRaw = nullptr;

  CInverseDCT* intraIDCT = nullptr;
  CInverseDCT* nonIntraIDCT = nullptr;
  DCTFactory* idctFactory = nullptr;
  IDCTBlockLayout_t* intraLayout = nullptr;
  IDCTBlockLayout_t* nonIntraLayout = nullptr;
  CInverseDCT* idct[kIDCTCount] = {};
  IDCTBlockLayout_t* idctLayout[kIDCTCount] = {};
  IDCTParams_t idctParams[kIDCTCount] = {};

  SliceJobStruct* decodeJob = nullptr;
  SliceJobStruct* formatJob = nullptr;
  SliceJobStruct* resampleJob = nullptr;
  ThreadResStruct* threadRes = nullptr;
  CDCTOutputFormatter* formatter = nullptr;
  FormatterRowInfo_t* rowInfo = nullptr;
  DCTFactory* resamplerFactory = nullptr;
  FormatterInfo_t formatterInfo{};
  u32 lumaPlaneSize = 0;
  u32 frameMbRows = 0;
  u32 progressiveSequence = 0;
  u32 progressiveFrame = 0;
  u32 rowBytes = 0;
  u32 fieldGap = 0;
  ResampleBand_t resampleBand{};
  CResampler* qualityResampler = nullptr;
  ResampleParams_t qualityParams{};
  CResampler* draftResampler = nullptr;
  ResampleParams_t draftParams{};

  // Widening buffers of the per-thread record (not owned).
  u8* widenWorkRaw = nullptr;
  u8* widenWork = nullptr;
  u8* widenedPictureRaw = nullptr;
  u8* widenedPicture = nullptr;
  u8* widenScratch = nullptr;
  u8* widenScratchRaw = nullptr;
  u8* widenOutLines = nullptr;
  u8* widenOutLinesRaw = nullptr;

  u8 repeatFieldCount = 0;
  u8* heldFrameStore = nullptr;
  MotionCompFunctions motionComp{};
  PictureParameters_t pictureParameters{};

 private:
  // Decode-phase row: r 1-based; the row's result.
  i32 DecodeJobRow(const SliceJobStruct* job, u32 r);
  // Output-phase row redirection of a repeated field.
  void RedirectHeldFrame();
  void ReleaseResources();
};

// Row decoders: one macroblock row whose rowStart, rowSize, nextRowPosition
// (and rowDataEnd) are set. 0, or the negative code of the macroblock at
// which the row stopped.
i32 DecodeRowSlices(MPEG2IBPSliceDecoder* sd);
i32 DecodeRowSlicesSSE2(MPEG2IBPSliceDecoder* sd);
