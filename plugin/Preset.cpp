// Checking a stream's sequence header against the declared compression type,
// and the search for the compression type that fits a stream best.
#include <algorithm>
#include <vector>

#include "plugin/CompressionTable.h"
#include "plugin/RVVeskMPEG2IBPCodec.h"

namespace {

// Applied to the stream's rate just before the search for a fitting row. A stream of 400000000 is
// looked up as 300000000, so rows whose limit is 300000000 stay eligible.
constexpr u32 kBitRateCap = 300000000;

struct LevelLimit {
  u32 level, width, height;
};
// Largest stored width and height accepted for each level when the declared level differs from the
// stream's.
constexpr LevelLimit kLevelLimits[] = {{16, 1920, 1088}, {8, 1440, 1088}, {4, 720, 576}, {2, 352, 288}};

// An unlisted level gets limits of 0 by 0, so any nonzero stored size exceeds them and the level
// mismatch is not tolerated.
LevelLimit LimitOf(u32 level) {
  for (const LevelLimit& l : kLevelLimits)
    if (l.level == level) return l;
  return {level, 0, 0};
}

}  // namespace

// Works in two stages: rows that cannot hold the stream are dropped, then the rest are ranked by
// how far they are from it. The result is left untouched when no row survives.
bool CRVVeskMPEG2IBPCodec::FindBestCompressionMatch(const StreamInfo_t* stream, CompInfo_t* best) {
  if (!stream || !best) return false;
  struct Candidate {
    const CompInfo_t* row;
    u32 penalty;
  };
  std::vector<Candidate> candidates;
  for (const CompInfo_t& row : CompressionTable) {
    if (row.StoredWidth != stream->horizontalSize) continue;
    // Rows store the height of one field, so it is multiplied by the field count: 544 with 2
    // fields matches a stream height of 1088.
    if (row.StoredHeight * row.NumFields != stream->verticalSize) continue;
    if (row.Profile != stream->profile) continue;
    // A row may have a higher level than the stream but not a lower one: stream level 4 keeps a
    // row of level 8 and drops one of level 2. The bit rate test below works the same way.
    if (static_cast<i32>(row.Level) < static_cast<i32>(stream->level)) continue;
    if (row.MaxBitRate < stream->bitRate) continue;
    if (!ProfileAllowsChroma(row.Profile, stream->chromaSubSampling)) continue;
    // The weights 2, 4 and 8 put chroma above level and level above bit rate. A row that differs
    // in both rate and level scores 6 and still beats one that differs only in chroma, which
    // scores 8.
    u32 penalty = 0;
    if (row.MaxBitRate != stream->bitRate) penalty += 2;
    if (row.Level != stream->level) penalty += 4;
    if (row.ChromaSubSampling != stream->chromaSubSampling) penalty += 8;
    candidates.push_back({&row, penalty});
  }
  if (candidates.empty()) return false;
  // The stable sort keeps table order among equal penalties, so the earlier row wins a tie.
  // Reordering CompressionTable can therefore change the choice.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.penalty < b.penalty; });
  *best = *candidates.front().row;
  return true;
}

// Parses the sequence header in the sample and compares it with the declared format. On a match
// the stream's buffer sizes go into the compressed format; on a mismatch a better compression type
// is proposed through the sample and the call still fails.
RVResult CRVVeskMPEG2IBPCodec::PresetInternal(IRVUnknown* sample, IDataFormat* compressedFormat) {
  if (!ready) {
    DebugPrint(1, "MPEG2IBP: Codec Not Ready\n");
    return RVCODEC_ERROR_CODEC_NOT_READY;
  }
  if (!implementor) {
    DebugPrint(1, "MPEG2IBP: Codec is NULL\n");
    return RVCODEC_ERROR_CODEC_NOT_READY;
  }
  if (!sample || !compressedFormat) {
    DebugPrint(1, "MPEG2IBP: Invalid parameter to preset\n");
    return RVCODEC_ERROR_INVALID_PARAMETER;
  }
  void* buffer = nullptr;
  u32 size = 0;
  sample->GetValue(PropKey_Buffer, &buffer);
  sample->GetValue(PropKey_BufferSize, &size);
  StreamInfo_t stream{};
  // A header that cannot be parsed ends the call before any property is written to either object.
  if (const RVResult r =
          TranslateResult(implementor->ParseSequenceHeader(static_cast<const u8*>(buffer), &stream, size));
      r != RVCODEC_SUCCESSFUL)
    return r;

  // All start at 0, so a property that is not delivered is compared as 0. Only the profile's read
  // result is kept and tested.
  u32 storedHeight = 0, storedWidth = 0, numFields = 0;
  DF_ChromaSubSampling_t chroma{0};
  DF_Level_t level{0};
  DF_Profile_t profile{0};
  compressedFormat->GetValue(PropKey_StoredHeight, &storedHeight);
  compressedFormat->GetValue(PropKey_StoredWidth, &storedWidth);
  compressedFormat->GetValue(PropKey_NumFields, &numFields);
  compressedFormat->GetValue(PropKey_ChromaSubSampling, &chroma);
  compressedFormat->GetValue(PropKey_Level, &level);
  const u32 profileRead = compressedFormat->GetValue(PropKey_Profile, &profile);

  bool tolerated = false;
  RVResult mismatch = RVCODEC_SUCCESSFUL;
  const u32 declaredLevel = level, declaredProfile = profile, declaredChroma = chroma;
  // The block runs once, and each break leaves it at the first mismatch that is not tolerated. The
  // order of the tests therefore decides the code: level, profile, height, width, chroma.
  do {
    if (declaredLevel != stream.level) {
      DebugPrintf(2, "MPEG2IBP: expected level %d, actual level %d\n", static_cast<int>(declaredLevel),
                  static_cast<int>(stream.level));
      // The limits are those of the stream's level, not the declared one. With 8 declared and 4 in
      // the stream, a stored width of 1440 exceeds 720 and is a mismatch.
      const LevelLimit limit = LimitOf(stream.level);
      if (storedWidth > limit.width || storedHeight > limit.height) {
        DebugPrintf(2, "MPEG2IBP: Stored size is (%d, %d), which is not compliant with level %d.\n",
                    static_cast<int>(storedWidth), static_cast<int>(storedHeight), static_cast<int>(stream.level));
        mismatch = RVCODEC_ERROR_LEVEL_MISMATCH;
        break;
      }
      DebugPrintf(2, "MPEG2IBP: Stored size is (%d, %d), which is allowed by level %d.\n Ignoring mismatch.",
                  static_cast<int>(storedWidth), static_cast<int>(storedHeight), static_cast<int>(stream.level));
      tolerated = true;
    }
    // The declared profile could not be read: the declaration is unusable,
    // whatever the host's own code for that was.
    if (profileRead != 0) {
      mismatch = RVCODEC_ERROR_INVALID_PARAMETER;
      break;
    }
    if (declaredProfile != stream.profile) {
      DebugPrintf(2, "MPEG2IBP: expected profile %d, actual profile %d\n", static_cast<int>(declaredProfile),
                  static_cast<int>(stream.profile));
      mismatch = RVCODEC_ERROR_PROFILE_MISMATCH;
      break;
    }
    if (storedHeight * numFields != stream.verticalSize) {
      DebugPrintf(2, "MPEG2IBP: expected height %d, actual height %d\n", static_cast<int>(storedHeight * numFields),
                  static_cast<int>(stream.verticalSize));
      mismatch = RVCODEC_ERROR_HEIGHT_MISMATCH;
      break;
    }
    if (storedWidth != stream.horizontalSize) {
      DebugPrintf(2, "MPEG2IBP: expected width %d, actual width %d\n", static_cast<int>(storedWidth),
                  static_cast<int>(stream.horizontalSize));
      mismatch = RVCODEC_ERROR_WIDTH_MISMATCH;
      break;
    }
    if (declaredChroma != stream.chromaSubSampling) {
      // The profiles are known to be equal here, so asking with the declared one also answers for
      // the stream.
      if (ProfileAllowsChroma(declaredProfile, stream.chromaSubSampling)) {
        DebugPrintf(2, "MPEG2IBP: chroma sub-sampling is %d, which is allowed by profile %d.\n Ignoring mismatch.",
                    static_cast<int>(stream.chromaSubSampling), static_cast<int>(declaredProfile));
        tolerated = true;
      } else {
        DebugPrintf(2, "MPEG2IBP: expected chroma sub sampling %d, actual chroma sub sampling %d\n",
                    static_cast<int>(declaredChroma), static_cast<int>(stream.chromaSubSampling));
        mismatch = RVCODEC_ERROR_CHROMA_MISMATCH;
        break;
      }
    }
  } while (false);

  if (mismatch == RVCODEC_SUCCESSFUL) {
    compressedFormat->SetValue(PropKey_VBVBufferSize, stream.vbvBufferBytes);
    const u32 written = compressedFormat->SetValue(PropKey_UncompressedFrameSize, stream.frameBytes);
    // Both values are written even if only one differed; the other equals the declared value
    // anyway. The sample then carries what the stream really contains.
    if (tolerated) {
      sample->SetValue(PropKey_Level, DF_Level_t{stream.level});
      sample->SetValue(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{stream.chromaSubSampling});
    }
    return written;
  }

  if (stream.bitRate > kBitRateCap) stream.bitRate = kBitRateCap;
  CompInfo_t best{};
  if (!FindBestCompressionMatch(&stream, &best)) {
    // Zeros take the place of a proposal, and the code for no match replaces the mismatch found
    // above.
    sample->SetValue(PropKey_VCID, u32{0});
    sample->SetValue(PropKey_SignalStandard, DF_SignalStandard_t{0});
    return RVCODEC_ERROR_NO_MATCHING_COMPRESSION;
  }
  DebugPrintf(2, "MPEG2IBP: Overwriting VCID with %d\n", static_cast<int>(best.VCID));
  sample->SetValue(PropKey_VCID, best.VCID);
  DebugPrintf(2, "MPEG2IBP: Overwriting SignalStandard with %d\n", static_cast<int>(best.SignalStandard));
  sample->SetValue(PropKey_SignalStandard, DF_SignalStandard_t{best.SignalStandard});
  DebugPrintf(2, "MPEG2IBP: Overwriting ChromaSubSampling with %d\n", static_cast<int>(stream.chromaSubSampling));
  // Taken from the stream and not from the row, because the chosen row may differ in chroma.
  sample->SetValue(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{stream.chromaSubSampling});
  // Finding a row does not turn the mismatch into a success: the host gets the first mismatch code
  // together with the proposed values.
  return mismatch;
}
