#pragma once
// Records of the decoder engine shared by the core, the per-thread records
// and the slice decoders.
#include "platform/Types.h"

// picture_coding_type values.
inline constexpr i32 kPictureI = 1;
inline constexpr i32 kPictureP = 2;
inline constexpr i32 kPictureB = 3;
inline constexpr i32 kPictureD = 4;  // MPEG-1 DC-only picture

// picture_structure values.
inline constexpr i32 kTopField = 1;
inline constexpr i32 kBottomField = 2;
inline constexpr i32 kFramePicture = 3;

// The slice offset table: one entry per macroblock row, the last holding the
// end of the last recorded row.
inline constexpr u32 kSliceOffsetTableEntries = 175;
inline constexpr u32 kNoSliceOffset = 0xFFFFFFFFu;  // a row the start-code scan did not find

// What the decode of one picture covered, macroblock by macroblock, and the
// forward vector each macroblock moved by (half samples, in the picture's
// own lines): whatever no slice covered is concealed afterwards from the
// vector of the macroblock above it. Bands mark only their own rows.
inline constexpr u32 kMapColumns = 128;
inline constexpr u32 kMapRows = kSliceOffsetTableEntries;
struct MacroblockMap {
  u32 columns = 0;  // of the picture being decoded; 0: nothing is marked
  u32 rows = 0;
  u8 decoded[kMapRows * kMapColumns];
  i16 vector[kMapRows * kMapColumns][2];
  // A new picture of `columns` x `rows` macroblocks, none decoded, the first
  // row's vectors 0 (those below are set before they are read); one too
  // large for the map is never marked.
  void Begin(u32 c, u32 r);
  // Macroblocks first..last lost after all (a slice found damaged at its end).
  void Unmark(u32 first, u32 last);
  // Every macroblock decoded (or nothing kept).
  bool Whole() const;
};

// A B field of the field a one-field buffer order leaves out: nothing refers
// to it, so it is not decoded.
inline bool IsBFieldToSkip(u32 codingType, u32 fieldOrder, u32 structure, u32 repeatFirstField) {
  if (codingType != kPictureB || repeatFirstField != 0) return false;
  return (fieldOrder == 16 && structure == kBottomField) || (fieldOrder == 32 && structure == kTopField);
}

// The coding types the two fields of one frame may have: both I, I then P,
// both P, or both B. Any other second field belongs to another frame (a
// field was lost): decoded into this one, it would take the wrong stores as
// its references, a B field even the store it is written into.
inline bool FieldTypesPair(u32 first, u32 second) {
  if (first == second) return first == kPictureI || first == kPictureP || first == kPictureB;
  return first == kPictureI && second == kPictureP;
}

// Summary of a sequence header for the codec object's preset.
struct StreamInfo_t {
  u16 horizontalSize;
  u16 verticalSize;
  u32 unused;     // neither written by the engine nor read by the preset
  f32 frameRate;  // -1.0 for a reserved frame_rate_code
  u32 bitRate;
  u32 vbvBufferBytes;
  u32 frameBytes;
  u32 profile;  // DF_Profile_t flag
  u32 level;    // DF_Level_t flag
  u8 progressiveSequence;
  u32 chromaSubSampling;  // 256 4:2:0, 1 4:2:2, 0 otherwise
};
static_assert(sizeof(StreamInfo_t) == 40);

// The two planes of one frame store.
struct FrameDescriptor_t {
  u8* luma;
  u8* chroma;  // interleaved Cb,Cr; luma + lumaPlaneSize
};

struct VlcEntry;

// Per-picture parameters, copied whole into every per-thread record and
// slice decoder.
struct PictureParameters_t {
  u32 picture_structure;
  u32 frame_pred_frame_dct;
  u32 concealment_motion_vectors;
  u32 picture_coding_type;
  u32 pFieldAfterIField;
  u32 top_field_first;
  u32 blocksPerMacroblock;
  u8 secondFieldPending;
  u32 q_scale_type;
  u8 bFollowsI;
  u32 closed_gop;
  u32 f_code[4];  // [0][0], [0][1], [1][0], [1][1]
  u32 forward_f_code;
  u32 backward_f_code;
  u32 full_pel_forward_vector;
  u32 full_pel_backward_vector;
  u32 intraDcShift;
  u32 chroma_format;
  u32 alternate_scan;
  u32 intra_vlc_format;
  u32 vertical_size;
  u32 horizontal_size;
  u32 mbRows;
  u32 mbColumns;
  u32 chromaColumnShift;
  u32 chromaRowShift;
  u32 mbCount;
  u32 chromaGeometry[16];
  const u32* intraMatrix;
  const u32* nonIntraMatrix;
  const u32* chromaIntraMatrix;
  const u32* chromaNonIntraMatrix;
  i16* intraWeights;
  i16* nonIntraWeights;
  i16* chromaIntraWeights;
  i16* chromaNonIntraWeights;
  const VlcEntry* macroblockTypeTable;
  FrameDescriptor_t forwardReference;
  FrameDescriptor_t backwardReference;
  FrameDescriptor_t currentFrame;
  u8 streamMode;
  u8 forcedProgressive;
};
static_assert(sizeof(PictureParameters_t) == 312);

// Header fields as read from the stream (matrices in zig-zag order).
struct HeaderRecord_t {
  u32 horizontal_size_value;
  u32 vertical_size_value;
  u32 aspect_ratio_information;
  u32 frame_rate_code;
  u32 bit_rate_value;
  u32 vbv_buffer_size_value;
  u32 constrained_parameters_flag;
  u32 load_intra_quantiser_matrix;
  u32 intra_quantiser_matrix[64];
  u32 load_non_intra_quantiser_matrix;
  u32 non_intra_quantiser_matrix[64];
  u32 time_code;
  u32 broken_link;
  u32 temporal_reference;
  u32 vbv_delay;
  u32 profile_and_level_indication;
  u32 progressive_sequence;
  u32 horizontal_size_extension;
  u32 vertical_size_extension;
  u32 bit_rate_extension;
  u32 vbv_buffer_size_extension;
  u32 low_delay;
  u32 frame_rate_extension_n;
  u32 frame_rate_extension_d;
  u32 video_format;
  u32 colour_description;
  u32 colour_primaries;
  u32 transfer_characteristics;
  u32 matrix_coefficients;
  u32 display_horizontal_size;
  u32 display_vertical_size;
  u32 load_chroma_intra_quantiser_matrix;
  u32 chroma_intra_quantiser_matrix[64];
  u32 load_chroma_non_intra_quantiser_matrix;
  u32 chroma_non_intra_quantiser_matrix[64];
  u32 copyright_flag;
  u32 copyright_identifier;
  u32 original_or_copy;
  u32 copyright_number_1;
  u32 copyright_number_2;
  u32 copyright_number_3;
  u32 repeat_first_field;
  u32 chroma_420_type;
  u32 progressive_frame;
  u32 composite_display_flag;
  u32 v_axis;
  u32 field_sequence;
  u32 sub_carrier;
  u32 burst_amplitude;
  u32 sub_carrier_phase;
};

// Values derived from the sequence headers that follow the picture block.
struct SequenceValues_t {
  u32 profile;
  u32 level;
  u32 bit_rate;
  u32 vbv_buffer_size;  // units of 16384 bits
  f32 frame_rate;
};
