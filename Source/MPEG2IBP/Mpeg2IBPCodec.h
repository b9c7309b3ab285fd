#pragma once
// The decoder core: one object per implementor. It keeps copies of the
// output format and the compression type, derives the output raster
// description for the formatter, owns the formatter, the DCT factory, the
// per-picture state and the worker-thread machinery.
#include "Source/MPEG2IBP/EngineDebug.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/Mpeg2IBPTypes.h"
#include "Source/MPEG2IBP/PictureBitReader.h"
#include "Source/MPEG2IBP/StreamDecoder.h"
#include "Source/MPEG2IBP/ThreadResStruct.h"
#include "formatters/core/Formatter.h"
#include "platform/FormatRecords.h"
#include "platform/Types.h"

struct DCTFactory;
class CDCTOutputFormatter;
class MPEG2IBPSliceDecoder;
class JobListMgr;
class JobParameter;
class ThreadForeman;

// Streaming input state that configuration resets; the streaming decoder
// owns the rest of it.
struct StreamingState_t {
  u8* fifo;
  u32 fifoSize;
  u32 startCodeRegister;
  u8 inSlices;
  u8 pictureSeen;  // the scan has passed a picture start code of this picture
  u8 streamStarted;
  u8 repeatMarked;
  u8 wholePictureMode;
  u8 modeDecided;
};

// One phase's pool: slice decoders, job records and job objects.
struct PhaseBlock_t {
  i32 decoderCount;
  i32 jobCount;
  JobListMgr* jobList;
  MPEG2IBPSliceDecoder** decoders;
  SliceJobStruct** jobs;
  JobParameter** jobParameters;
};

inline constexpr u32 kNonNativeBufferBytes = 1920 * 1088 * 4 + 16;  // 8,355,856
inline constexpr u32 kQuantiserWeightTableBytes = 4112;
inline constexpr u32 kMaxThreads = 16;

class MPEG2IBPCodec {
 public:
  MPEG2IBPCodec(IDebugPrinter* printer, IKOMUnknown* host, EnginePrintFn printLine);
  MPEG2IBPCodec(u32 videoStandard, IDebugPrinter* printer, EnginePrintFn printLine);
  ~MPEG2IBPCodec();
  MPEG2IBPCodec(const MPEG2IBPCodec&) = delete;
  MPEG2IBPCodec& operator=(const MPEG2IBPCodec&) = delete;

  i32 Initialize();
  void AllocateBuffers();

  // Result codes.
  i32 GetLastError() const { return lastResult; }
  i32 GetErrorString(i32 code, char* buffer, i32 length) const;
  i32 ReportError(i32 code, const char* file, i32 line);

  // Configuration.
  i32 SetupDecoder(const UDFInfo_t* outputFormat, const CompInfo_t* compression, u32 operation);
  i32 InitializeFormatter();
  i32 SetNativeMode(u32 flag);
  void SetRowBytesForDecode(u32 value);
  void SetInterFieldGapForDecode(u32 value);
  void SetVideoStandard(u32 standard) { videoStandard = standard; }
  u32 GetNumberOfThreads() const { return static_cast<u32>(threadsInUse); }

  // Decoding entries.
  i32 Decode(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1, u8* reference2, u8* intermediate,
             u32 size1, u32 size2, u32 reserved, u16 decodeMask);
  i32 DecodeStream(const u8* chunk, u8* output, u32 chunkSize, u32 reserved, u32* bufferStatus, u32* displayStatus,
                   u16 reserved2, u32* fifoUsed, u32* fifoSpace);
  i32 FlushBuffers();

  // Frame decode.
  i32 ScanSliceOffsets(const u8* data, i32 size);
  void SetFrameDescriptor(u8* base, FrameDescriptor_t* out) const;
  i32 ComputeFrameStoreSize();
  i32 InitializeMPEG2PictureDecoder();
  i32 InitializeMPEG1PictureDecoder();
  void SetChromaGeometry(u32 chroma_format, u32 horizontal_size);
  i32 ClearTwoBitArea(u8** output);
  // The output phases' choices: the picture is widened first (1440-wide
  // stored pictures in the non-native set-up), the 2-bit area is cleared
  // before the format phase.
  bool ResamplesOutput() const { return nativeMode == 0 && params.horizontal_size == 1440; }
  bool ClearsTwoBitArea() const { return outputFormat->ComponentType == 64 && outputFormat->ColorSpace != 2; }
  // Whether the stream's picture fits the frame stores the host sized by
  // the compression type.
  bool PictureFitsStores() const;

  // Phases of one picture.
  i32 InitializeThreadResStruct();
  i32 DistributePictureParameters();
  // The decode phase; whatever it leaves undecoded is then concealed.
  i32 DoDecode(u16 decodeMask);
  i32 DoResample(u8* output, u16 decodeMask);
  i32 DoOutputFormat(u8* output, u16 decodeMask, u32 twoBitHalf);
  // The decode phase and the format phase in one run, for an output that
  // reads none of the stores the decode writes and needs nothing between
  // the two phases. Answers the format's result, the decode's in
  // *decodeResult.
  i32 DecodeWithOutputFormat(u16 decodeMask, u8* output, i32* decodeResult);

  // Thread machinery.
  i32 SetNumberOfThreads(u32 count);
  i32 AllocateThreadResources(i32 count);
  void FreeThreadResources();
  bool AddWideningBuffers();
  i32 CreateSliceDecoderPools(i32 count);
  void DeleteSliceDecoderPools();
  void FreeSliceJobStructs();
  void FreeJobParameters();
  static void PartitionRows(u32 rows, u32* table, u32 count);
  // Jobs per phase for a thread count: a few bands per thread, so that the
  // threads that end early take more and no one band sets the phase's time.
  static i32 BandJobsFor(i32 threads);
  // The bands of one phase: with more rows than jobs and more jobs than
  // threads, the last `threads` bands (handed out last) are one row each and
  // the rest split evenly (PartitionRows), so the threads end a phase within
  // about a row of each other; otherwise PartitionRows alone.
  static void SplitBands(u32 rows, u32* table, u32 jobs, u32 threads);
  i32 CreateJobManagers();
  i32 DestroyJobManagers();

  // Bit reader and start codes.
  void NextStartCode();
  void ByteAlign();

  // Sequence level.
  i32 ParseSequenceHeader(const u8* buffer, StreamInfo_t* info, u32 size);
  i32 ScanSequenceHeaderBuffer();
  void ReadSequenceHeader();
  u32 ParseSequenceExtension();
  void ParseQuantMatrixExtension();
  void ParseSequenceDisplayExtension();
  void ParseCopyrightExtension();
  void ParseExtension();
  void SetSequenceDefaults();

  // Picture level.
  i32 ParsePictureHeaders();
  i32 ParsePictureHeader();
  u32 ParseGroupOfPicturesHeader();
  void ParsePictureCodingExtension();

  // Configuration and output description.
  u32 twoBitAreaHalf;
  u8 valid;
  IDebugPrinter* printer;
  EnginePrintFn printLine;  // prints the engine's lines to printer
  UDFInfo_t* outputFormat;
  CompInfo_t* compression;
  FormatterInfo_t formatterInfo;
  CDCTOutputFormatter* outputFormatter;
  DCTFactory* factory;
  u32 nativeMode;
  u32 rowBytes;
  u32 interFieldGap;
  u32 macroblockRows;
  u8 twoFieldFlag;
  u8* nonNativeBufferRaw;
  u8* nonNativeBuffer;
  u32 videoStandard;

  // Per-picture state.
  StreamingState_t streaming;
  HeaderRecord_t header;
  SequenceValues_t sequence;
  u32 SliceOffsetTable[kSliceOffsetTableEntries];
  u8 sliceRowCounter;
  // Where each recorded row's data ends: the next slice of another row, or
  // the picture's end. kNoSliceOffset until known.
  u32 SliceRowEnd[kSliceOffsetTableEntries];
  u8 openSliceRow;  // the row whose slices the scan is in, 0 for none
  // An empty table: no row found, the scan at row 1.
  void ClearSliceRows();
  // Rows and vectors the decode phase covered, for concealment.
  MacroblockMap macroblockMap;
  // Whether the reference stores hold decoded pictures, for concealment.
  u8 forwardHoldsPicture;
  u8 backwardHoldsPicture;
  // Macroblocks concealed by the current decoding call.
  u32 concealedMacroblocks;
  // The last picture decode ran over every row and concealed what it lost:
  // the picture is whole, even where its answer is a damage code.
  u8 pictureWhole;
  // Fills what the last decode left undecoded (see Concealment.h); the
  // count filled.
  u32 ConcealPicture();
  u32 scanBaseOffset;   // added to recorded offsets; 0 in frame mode
  u32 pictureDataSize;  // bytes of the buffer the decode phase reads
  i32 pendingFatalCode;
  i32 lastResult;
  MPEG2IBPSliceDecoder* currentSliceDecoder;
  MPEG2IBPSliceDecoder** singleThreadDecoders;
  i32 minThreadCount;
  i32 threadsInUse;
  PictureBitReader reader;
  PictureParameters_t params;
  u8 mpegVersion;
  i32 previousPictureType;
  u32 firstFieldType;       // coding type of the field a second field must pair with
  u32 firstFieldStructure;  // and its picture_structure
  // The field a lone first field's frame lacks, concealed into `store`
  // from the first field; the macroblocks filled.
  u32 ConcealMissingField(u8* store, u32 firstStructure);
  u8 firstPictureDone;
  u8 pictureHeaderSeen;  // a picture header stood before the first slice
  u32 lumaPlaneSize;
  u32 storeMbColumns;
  u32 storeMbRows;
  u8* weightTableRaw[4];
  u32 simdFlag;

  // Worker-thread machinery.
  i32 requestedThreads;
  ThreadForeman* foreman;
  ThreadResStruct** threadRecords;
  PhaseBlock_t phases[3];        // decode, resample, format
  i32 madeJobParameterCount[3];  // job objects that exist, per phase
  i32 jobRecordCapacity[3];      // entries of each phase's job-record array
  u32* decodeRows;
  u32* resampleRows;
  u32* formatRows;

  // Streaming decode: the chunk FIFO, the core's own frame stores and
  // display order (StreamDecoder.cpp, StreamPictures.cpp).
  i32 ProcessFIFO_And_ChunkBuffer(const u8* chunk, i32 chunkSize, u8* applicationBuffer, u32* bufferStatus,
                                  u32* displayStatus);
  i32 AppendChunkAndDecode(const u8* chunk, i32 chunkSize, i32 headLength, u8* applicationBuffer);
  i32 DecodeBufferedPicture(i32 size, u8* applicationBuffer);
  i32 OutputFrame(u8* applicationBuffer);
  // Writes `shown` to the host's raster as the picture displayed now (with
  // `mask`, its repeats counted).
  i32 ShowStore(u8* shown, u16 mask, bool bPicture, u8* applicationBuffer);
  i32 DecodeLastFrame(u8* applicationBuffer, u32* bufferStatus, u32* displayStatus);
  // MPEG-1 pictures, decoded whole on the calling thread (WholePicture.cpp).
  i32 DecodePictureSingleThread();
  StreamInput_t stream;
  // End of streaming decode.

 private:
  i32 RunPhase(int phase, u32* rowTable, u32 rows, const u8* dataBase, u8* output, u16 decodeMask, u32 twoBitHalf,
               i32* run = nullptr);
  i32 FinishDecode(i32 result, bool ran);
  i32 PreparePhase(int phase, u32* rowTable, u32 rows, const u8* dataBase, u8* output, u16 decodeMask, u32 twoBitHalf,
                   u32* jobsOut);
  i32 PhaseResult(int phase, u32 jobs, i32 run) const;
  // Rows the decode phase runs over: the slice rows read so far.
  u32 DecodeRowCount() const { return sliceRowCounter > 0 ? sliceRowCounter - 1u : 0u; }
  void SealSliceOffsets(u32 size);
  i32 ReadBufferHeaders(u32 size);
  void FillFillerRows(u8* store);
  i32 SetupPictureDecoders();
  i32 RunPhaseSequence(u8* output, u16 decodeMask, bool decode, bool outputOnly);
  i32 DecodeFrameSteps(const u8* compressed1, const u8* compressed2, u8* output, u8* reference1, u8* reference2,
                       u8* intermediate, u32 size1, u32 size2, u16 decodeMask);
  // How a field whose picture set-up fails is reported: through the error
  // path, or logged with its code returned as it stands.
  enum class SetupFailure { kReport, kLogOnly };
  i32 DecodeField(u8* output, u16 decodeMask, SetupFailure onSetupFailure);
  i32 DecodeOnePicture(u8* output, u16 decodeMask);
  i32 DecodeMPEG1Picture();
  void SetStartValues();
  void CopyFormats(const UDFInfo_t* output, const CompInfo_t* row);
  i32 MinimumRowBytes() const;
  i32 CheckOutputAndBuildGeometry();
  void ResetMatricesToDefaults();
  void ReadMatrix(u32* matrix);
};
