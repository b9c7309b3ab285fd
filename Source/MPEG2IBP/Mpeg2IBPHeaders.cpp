// Start codes, sequence-level and picture-level headers, read with the
// core's PictureBitReader.
#include <cstring>

#include "Source/MPEG2IBP/HeaderTables.h"
#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VlcTables.h"

namespace {

// Each constant is a whole 32-bit start code, the 24-bit prefix 000001 followed by one code byte,
// so it compares directly with reader.Show(32). Slice codes fill a range because their last byte
// carries the slice's vertical position.
constexpr u32 kPictureStart = 0x00000100;
constexpr u32 kSliceFirst = 0x00000101;
constexpr u32 kSliceLast = 0x000001AF;
constexpr u32 kSequenceHeader = 0x000001B3;
constexpr u32 kSequenceError = 0x000001B4;
constexpr u32 kExtension = 0x000001B5;
constexpr u32 kGroupStart = 0x000001B8;

constexpr u32 kFrameLayoutSif = 4;

}  // namespace

// Leaves the reader on the prefix without consuming it, so the caller can still read the full code
// with Show(32). A reader already on a prefix does not move, so a caller must flush a code it has
// handled or it will find the same one again.
void MPEG2IBPCodec::NextStartCode() {
  if (reader.bytesLeft < 1) return;
  if ((reader.window >> 8) == 1) return;
  do {
    // The search moves in whole bytes, so it finds a prefix only from a byte boundary. That is why
    // the header loops call ByteAlign before they come back here.
    reader.Flush(8);
  } while (reader.bytesLeft >= 1 && (reader.window >> 8) != 1);
}

void MPEG2IBPCodec::ByteAlign() {
  // With 13 bits used, 13 & 7 is 5 and the remaining 3 bits of the byte are dropped. On a boundary
  // the remainder is 0 and nothing may be flushed, as 8 - 0 would lose a whole byte.
  const i32 r = reader.bitsUsed & 7;
  if (r != 0) reader.Flush(8 - r);
}

// Takes 64 bytes and stores them in stream order, which is zig-zag order. Whoever uses the matrix
// has to map the positions.
void MPEG2IBPCodec::ReadMatrix(u32* matrix) {
  for (int i = 0; i < 64; ++i) matrix[i] = reader.Get(8);
}

void MPEG2IBPCodec::ResetMatricesToDefaults() {
  for (int i = 0; i < 64; ++i) {
    header.intra_quantiser_matrix[i] = DefaultIntraMatrix[i];
    header.non_intra_quantiser_matrix[i] = DefaultNonIntraMatrix[i];
    header.chroma_intra_quantiser_matrix[i] = DefaultIntraMatrix[i];
    header.chroma_non_intra_quantiser_matrix[i] = DefaultNonIntraMatrix[i];
  }
  // params holds pointers into header, not copies. Every copy of params therefore reads the same
  // tables, and a later load into header changes what all of them see.
  params.intraMatrix = header.intra_quantiser_matrix;
  params.chromaIntraMatrix = header.intra_quantiser_matrix;
  params.nonIntraMatrix = header.non_intra_quantiser_matrix;
  params.chromaNonIntraMatrix = header.non_intra_quantiser_matrix;
}

i32 MPEG2IBPCodec::ParseSequenceHeader(const u8* buffer, StreamInfo_t* info, u32 size) {
  // Both resets come before the argument checks, so they take effect even when the call fails.
  pendingFatalCode = 0;
  params.closed_gop = 0;
  // The size is tested before the pointer, so a null buffer with a size under 22 is reported as a
  // size error.
  if (size < 22) {
    lastResult = MPEG2IBPCODEC_ERROR_INSUFFICIENT_SEQUENCE_HEADER_SIZE;
    return lastResult;
  }
  if (buffer == nullptr) {
    lastResult = MPEG2IBPCODEC_ERROR_NULL_SEQUENCE_HEADER_BUFFER;
    return lastResult;
  }
  reader.Start(buffer, size);  // dataStart stays the picture's

  i32 r = ScanSequenceHeaderBuffer();
  // 4:4:4 is not supported: the frame stores and reconstruction are 4:2:x.
  if (r == 0 && params.chroma_format == 3) r = MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  // info is written only after a successful scan; on an error the caller's record keeps its old
  // contents.
  if (r == 0 && info != nullptr) {
    info->horizontalSize = static_cast<u16>(params.horizontal_size);
    info->verticalSize = static_cast<u16>(params.vertical_size);
    info->frameRate = sequence.frame_rate;
    info->bitRate = sequence.bit_rate;
    info->profile = sequence.profile;
    info->level = sequence.level;
    info->progressiveSequence = static_cast<u8>(header.progressive_sequence);
    // The stream counts this buffer in units of 16384 bits, which is 2048 bytes, hence the shift
    // by 11. A value of 112 gives 229376 bytes.
    info->vbvBufferBytes = sequence.vbv_buffer_size << 11;
    info->chromaSubSampling = params.chroma_format == 1 ? 256u : params.chroma_format == 2 ? 1u : 0u;

    const u32 columns = (params.horizontal_size + 15) >> 4;
    u32 rows;
    // Interlaced frames need an even number of macroblock rows, so that each field gets whole
    // rows: 720 lines give 751 >> 4 = 46 rows, against 45 when progressive. The layout is tested
    // as well because ParseSequenceExtension sets progressive_sequence to 1 for its 352-wide
    // pictures, which would otherwise hide the interlaced case.
    if ((compression != nullptr && compression->FrameLayout == kFrameLayoutSif) || header.progressive_sequence == 0)
      rows = ((params.vertical_size + 31) >> 4) & ~1u;
    else
      rows = (params.vertical_size + 15) >> 4;
    const u32 w = 16 * columns;
    const u32 h = 16 * rows;
    // Luma takes w * h bytes and chroma adds half of that, the same again or twice that. For 4:2:0
    // at 720 x 480 this is 3 * 345600 / 2 = 518400 bytes.
    if (params.chroma_format == 1)
      info->frameBytes = (3 * w * h) >> 1;
    else if (params.chroma_format == 2)
      info->frameBytes = 2 * w * h;
    else
      info->frameBytes = 3 * w * h;
  }
  lastResult = r;
  return r;
}

// Walks the start codes until a sequence extension, a group or a picture start, or the end of the
// data. The stream counts as MPEG-1 until an extension start code turns up, and only then are the
// MPEG-1 defaults left out.
i32 MPEG2IBPCodec::ScanSequenceHeaderBuffer() {
  mpegVersion = 1;
  i32 result = MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  bool done = reader.bytesLeft < 1;
  while (!done) {
    NextStartCode();
    const u32 code = reader.Show(32);
    if (code == kExtension) {
      mpegVersion = 2;
      reader.Flush(16);
      reader.Flush(16);
      // Any other extension is skipped: only its 4-bit identifier has been read, and ByteAlign
      // with the next search passes over the rest.
      if (reader.Get(4) == 1) {
        ParseSequenceExtension();
        result = 0;
        break;
      }
    } else if (code == kSequenceHeader) {
      reader.Flush(16);
      reader.Flush(16);
      ReadSequenceHeader();
      // Success is noted but the loop goes on, since a sequence extension that follows still has
      // to supply the upper size bits and the chroma format.
      result = 0;
    } else if (code == kGroupStart || code == kPictureStart) {
      reader.Flush(16);
      reader.Flush(16);
      result = 0;
      break;
    } else {
      reader.Flush(16);
      reader.Flush(16);
    }
    ByteAlign();
    done = reader.bytesLeft < 1;
  }
  // The defaults wait until the scan is over, because only then is it known that no extension
  // follows. They are built from the fields ReadSequenceHeader stored.
  if (mpegVersion == 1 && result == 0) SetSequenceDefaults();
  return result;
}

// Stores the raw fields and selects the matrices. The sizes in params and the rates in sequence do
// not change here; ParseSequenceExtension or SetSequenceDefaults derives them from these fields.
void MPEG2IBPCodec::ReadSequenceHeader() {
  header.horizontal_size_value = reader.Get(12);
  header.vertical_size_value = reader.Get(12);
  header.aspect_ratio_information = reader.Get(4);
  header.frame_rate_code = reader.Get(4);
  header.bit_rate_value = reader.Get(18);
  reader.Flush(1);  // marker bit, not tested
  header.vbv_buffer_size_value = reader.Get(10);
  header.constrained_parameters_flag = reader.Get(1);
  header.load_intra_quantiser_matrix = reader.Get(1);
  if (header.load_intra_quantiser_matrix) {
    ReadMatrix(header.intra_quantiser_matrix);
  } else {
    // A header that carries no matrix brings back the default, so a matrix loaded earlier does not
    // outlive a new sequence header.
    for (int i = 0; i < 64; ++i) header.intra_quantiser_matrix[i] = DefaultIntraMatrix[i];
  }
  header.load_non_intra_quantiser_matrix = reader.Get(1);
  if (header.load_non_intra_quantiser_matrix) {
    ReadMatrix(header.non_intra_quantiser_matrix);
  } else {
    for (int i = 0; i < 64; ++i) header.non_intra_quantiser_matrix[i] = 16;
  }
  std::memcpy(header.chroma_intra_quantiser_matrix, header.intra_quantiser_matrix,
              sizeof header.intra_quantiser_matrix);
  std::memcpy(header.chroma_non_intra_quantiser_matrix, header.non_intra_quantiser_matrix,
              sizeof header.non_intra_quantiser_matrix);
  params.intraMatrix = header.intra_quantiser_matrix;
  // Chroma can share the luma tables here, as both have the same contents after a sequence header.
  // ParseQuantMatrixExtension moves these pointers to the separate chroma tables.
  params.chromaIntraMatrix = header.intra_quantiser_matrix;
  params.nonIntraMatrix = header.non_intra_quantiser_matrix;
  params.chromaNonIntraMatrix = header.non_intra_quantiser_matrix;
}

// Must run after ReadSequenceHeader, because it joins its extension bits to the low bits stored
// there. It returns the chroma format.
u32 MPEG2IBPCodec::ParseSequenceExtension() {
  header.profile_and_level_indication = reader.Get(8);
  header.progressive_sequence = reader.Get(1);
  params.chroma_format = reader.Get(2);
  header.horizontal_size_extension = reader.Get(2);
  header.vertical_size_extension = reader.Get(2);
  header.bit_rate_extension = reader.Get(12);
  reader.Flush(1);  // marker bit, not tested
  header.vbv_buffer_size_extension = reader.Get(8);
  header.low_delay = reader.Get(1);
  header.frame_rate_extension_n = reader.Get(2);
  header.frame_rate_extension_d = reader.Get(5);

  ProfileAndLevelFlags(header.profile_and_level_indication, &sequence.profile, &sequence.level);

  // Cleared first so that the mark from an earlier header does not stay set when this one needs no
  // override.
  params.forcedProgressive = 0;
  // Two extension bits go above the 12 header bits: extension 1 with value 0 means 4096.
  params.horizontal_size = (header.horizontal_size_extension << 12) | header.horizontal_size_value;
  params.vertical_size = (header.vertical_size_extension << 12) | header.vertical_size_value;
  sequence.bit_rate = ((header.bit_rate_extension << 18) | header.bit_rate_value) * 400u;
  // The stream's flag is overwritten, so ParsePictureCodingExtension later counts rows as for a
  // progressive sequence. forcedProgressive keeps the fact that the stream itself said interlaced.
  if (compression != nullptr && compression->FrameLayout == kFrameLayoutSif && params.horizontal_size == 352) {
    if (header.progressive_sequence == 0) params.forcedProgressive = 1;
    header.progressive_sequence = 1;
  }
  sequence.vbv_buffer_size = (header.vbv_buffer_size_extension << 10) | header.vbv_buffer_size_value;
  // Both terms are stored less one, so the divisor is never 0, and 0 with 0 leaves the table rate
  // unchanged. An n of 1 with a d of 0 doubles it.
  const f32 ratio =
      static_cast<f32>(header.frame_rate_extension_n + 1) / static_cast<f32>(header.frame_rate_extension_d + 1);
  sequence.frame_rate = ratio * FrameRateTable[header.frame_rate_code & 15];
  // Four luma blocks plus 2, 4 or 8 chroma blocks. The reserved format 0 leaves the previous count
  // in place.
  switch (params.chroma_format) {
    case 1: params.blocksPerMacroblock = 6; break;
    case 2: params.blocksPerMacroblock = 8; break;
    case 3: params.blocksPerMacroblock = 12; break;
    default: break;
  }
  return params.chroma_format;
}

// The luma matrices come first in the stream and must be read first, since a chroma matrix that is
// not sent is copied from the luma matrix as it stands at that point.
void MPEG2IBPCodec::ParseQuantMatrixExtension() {
  header.load_intra_quantiser_matrix = reader.Get(1);
  if (header.load_intra_quantiser_matrix) ReadMatrix(header.intra_quantiser_matrix);
  header.load_non_intra_quantiser_matrix = reader.Get(1);
  if (header.load_non_intra_quantiser_matrix) ReadMatrix(header.non_intra_quantiser_matrix);
  header.load_chroma_intra_quantiser_matrix = reader.Get(1);
  if (header.load_chroma_intra_quantiser_matrix)
    ReadMatrix(header.chroma_intra_quantiser_matrix);
  else
    std::memcpy(header.chroma_intra_quantiser_matrix, header.intra_quantiser_matrix,
                sizeof header.intra_quantiser_matrix);
  header.load_chroma_non_intra_quantiser_matrix = reader.Get(1);
  if (header.load_chroma_non_intra_quantiser_matrix)
    ReadMatrix(header.chroma_non_intra_quantiser_matrix);
  else
    std::memcpy(header.chroma_non_intra_quantiser_matrix, header.non_intra_quantiser_matrix,
                sizeof header.non_intra_quantiser_matrix);
  params.intraMatrix = header.intra_quantiser_matrix;
  params.nonIntraMatrix = header.non_intra_quantiser_matrix;
  params.chromaIntraMatrix = header.chroma_intra_quantiser_matrix;
  params.chromaNonIntraMatrix = header.chroma_non_intra_quantiser_matrix;
}

void MPEG2IBPCodec::ParseSequenceDisplayExtension() {
  header.video_format = reader.Get(3);
  header.colour_description = reader.Get(1);
  // Without a colour description the three fields are not in the stream, and the earlier values
  // stay.
  if (header.colour_description) {
    header.colour_primaries = reader.Get(8);
    header.transfer_characteristics = reader.Get(8);
    header.matrix_coefficients = reader.Get(8);
  }
  header.display_horizontal_size = reader.Get(14);
  reader.Flush(1);  // marker bit, not tested
  header.display_vertical_size = reader.Get(14);
}

void MPEG2IBPCodec::ParseCopyrightExtension() {
  header.copyright_flag = reader.Get(1);
  header.copyright_identifier = reader.Get(8);
  header.original_or_copy = reader.Get(1);
  reader.Flush(8);  // reserved bits and a marker bit
  header.copyright_number_1 = reader.Get(20);
  reader.Flush(1);
  header.copyright_number_2 = reader.Get(22);
  reader.Flush(1);
  header.copyright_number_3 = reader.Get(22);
}

void MPEG2IBPCodec::ParseExtension() {
  // The extension start code must already be consumed; the next 4 bits name the kind of extension.
  switch (reader.Get(4)) {
    case 1: ParseSequenceExtension(); break;
    case 2: ParseSequenceDisplayExtension(); break;
    case 3: ParseQuantMatrixExtension(); break;
    case 4: ParseCopyrightExtension(); break;
    case 8: ParsePictureCodingExtension(); break;
    default: break;
  }
}

// Gives the fields an MPEG-1 stream does not carry the values that describe its pictures: 4:2:0,
// progressive, frame pictures with frame prediction.
void MPEG2IBPCodec::SetSequenceDefaults() {
  params.blocksPerMacroblock = 6;
  params.intraMatrix = header.intra_quantiser_matrix;
  params.chromaIntraMatrix = header.intra_quantiser_matrix;
  params.nonIntraMatrix = header.non_intra_quantiser_matrix;
  params.chromaNonIntraMatrix = header.non_intra_quantiser_matrix;
  params.horizontal_size = header.horizontal_size_value;
  params.vertical_size = header.vertical_size_value;
  sequence.bit_rate = header.bit_rate_value * 400u;
  sequence.vbv_buffer_size = header.vbv_buffer_size_value;
  sequence.frame_rate = FrameRateTable[header.frame_rate_code & 15];
  params.chroma_format = 1;
  header.profile_and_level_indication = 0;
  header.progressive_sequence = 1;
  header.progressive_frame = 1;
  params.picture_structure = kFramePicture;
  header.repeat_first_field = 0;
  params.top_field_first = 0;
  params.alternate_scan = 0;
  params.concealment_motion_vectors = 0;
  params.frame_pred_frame_dct = 1;
  params.q_scale_type = 0;
  params.intra_vlc_format = 0;
  // The same shift ParsePictureCodingExtension gets from a precision field of 0, that is 8-bit DC.
  params.intraDcShift = 3;
  params.mbColumns = (params.horizontal_size + 15) >> 4;
  params.mbRows = (params.vertical_size + 15) >> 4;
  header.colour_description = 0;
  header.colour_primaries = 0;
  header.transfer_characteristics = 0;
  header.matrix_coefficients = 0;
  params.mbCount = params.mbColumns * params.mbRows;
}

u32 MPEG2IBPCodec::ParseGroupOfPicturesHeader() {
  header.time_code = reader.Get(25);
  // Stays in force for the pictures that follow, until another group header or ParseSequenceHeader
  // changes it.
  params.closed_gop = reader.Get(1);
  header.broken_link = reader.Get(1);
  return header.time_code;
}

i32 MPEG2IBPCodec::ParsePictureHeader() {
  header.temporal_reference = reader.Get(10);
  params.picture_coding_type = reader.Get(3);
  header.vbv_delay = reader.Get(16);
  const u32 type = params.picture_coding_type;
  if (type == kPictureP || type == kPictureB) {
    params.full_pel_forward_vector = reader.Get(1);
    params.forward_f_code = reader.Get(3);
  }
  if (type == kPictureB) {
    params.full_pel_backward_vector = reader.Get(1);
    params.backward_f_code = reader.Get(3);
  }
  // extra_bit_picture / extra_information_picture; past the end of the data
  // the reader gives zero bits, which ends the loop.
  while (reader.Show(1) == 1) reader.Flush(9);
  reader.Flush(1);
  // A reserved type has no table and keeps the previous pointer, so a non-null pointer does not
  // prove the type valid. ParsePictureHeaders tests the type itself too.
  if (const VlcEntry* table = MacroblockTypeTableFor(type)) params.macroblockTypeTable = table;
  return 0;
}

void MPEG2IBPCodec::ParsePictureCodingExtension() {
  params.f_code[0] = reader.Get(4);
  params.f_code[1] = reader.Get(4);
  params.f_code[2] = reader.Get(4);
  params.f_code[3] = reader.Get(4);
  // The field is 0 to 3 for 8 to 11 bits of DC precision, and the XOR turns it into a shift of 3
  // down to 0: more precision needs less scaling.
  params.intraDcShift = reader.Get(2) ^ 3;
  params.picture_structure = reader.Get(2);
  params.top_field_first = reader.Get(1);
  params.frame_pred_frame_dct = reader.Get(1);
  params.concealment_motion_vectors = reader.Get(1);
  params.q_scale_type = reader.Get(1);
  params.intra_vlc_format = reader.Get(1);
  params.alternate_scan = reader.Get(1);
  header.repeat_first_field = reader.Get(1);
  header.chroma_420_type = reader.Get(1);
  header.progressive_frame = reader.Get(1);
  header.composite_display_flag = reader.Get(1);
  if (header.composite_display_flag) {
    header.v_axis = reader.Get(1);
    header.field_sequence = reader.Get(3);
    header.sub_carrier = reader.Get(1);
    header.burst_amplitude = reader.Get(7);
    header.sub_carrier_phase = reader.Get(8);
  }
  // The counts depend on the size and progressive_sequence taken from the sequence headers, so
  // those must be parsed first. For 1080 interlaced lines a field picture has 1111 >> 5 = 34 rows,
  // and a frame picture has 1111 >> 4 = 69, made even as 68.
  params.mbColumns = (params.horizontal_size + 15) >> 4;
  if (header.progressive_sequence != 0)
    params.mbRows = (params.vertical_size + 15) >> 4;
  else if (params.picture_structure != kFramePicture)
    params.mbRows = (params.vertical_size + 31) >> 5;
  else
    params.mbRows = ((params.vertical_size + 31) >> 4) & ~1u;
}

// Reads headers up to the first slice and then checks that the slice layer can use them. The
// checks come after the loop because the extensions that follow a picture header can still change
// the values.
i32 MPEG2IBPCodec::ParsePictureHeaders() {
  pictureHeaderSeen = 0;
  bool codingExtensionSeen = false;
  bool slicesFound = true;
  if (reader.bytesLeft < 1) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  for (;;) {
    NextStartCode();
    const u32 code = reader.Show(32);
    // The data ended before another start code: what the window holds there
    // is no header (taken for an extension it would make the stream MPEG-2).
    if ((code >> 8) != 1) {
      if (!pictureHeaderSeen) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
      slicesFound = false;
      break;
    }
    // The slice code is only looked at, not flushed, so the reader is left standing on the first
    // slice.
    if (code >= kSliceFirst && code <= kSliceLast) break;
    if (code == kSequenceError) {
      reader.Flush(16);
      reader.Flush(16);
      return MPEG2IBPCODEC_ERROR_IN_SEQUENCE;
    }
    if (code == kSequenceHeader) {
      reader.Flush(16);
      reader.Flush(16);
      ReadSequenceHeader();
    } else if (code == kGroupStart) {
      reader.Flush(16);
      reader.Flush(16);
      ParseGroupOfPicturesHeader();
    } else if (code == kPictureStart) {
      reader.Flush(16);
      reader.Flush(16);
      ParsePictureHeader();
      pictureHeaderSeen = 1;
      // A new picture header makes an earlier coding extension stale; the f_code checks below
      // count only one that follows the last picture header.
      codingExtensionSeen = false;
    } else if ((code >> 8) == 1 && code != kExtension) {
      // User data, reserved, sequence end and system codes: the next search
      // passes over whatever follows them.
      reader.Flush(16);
      reader.Flush(16);
    } else {
      // The extension start code.
      mpegVersion = 2;
      reader.Flush(16);
      reader.Flush(16);
      switch (reader.Get(4)) {
        case 1: ParseSequenceExtension(); break;
        case 2: ParseSequenceDisplayExtension(); break;
        case 3: ParseQuantMatrixExtension(); break;
        case 4: ParseCopyrightExtension(); break;
        case 8:
          ParsePictureCodingExtension();
          codingExtensionSeen = true;
          break;
        default: break;
      }
    }
    ByteAlign();
    // A picture whose every slice was lost is still a picture: it is
    // decoded whole from what concealment gives, and answered as damaged.
    if (reader.bytesLeft < 1) {
      if (!pictureHeaderSeen) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
      slicesFound = false;
      break;
    }
  }

  // Refuse what the slice layer cannot decode safely: slices with no
  // picture header in front of them or of a reserved picture type (no
  // macroblock_type table), 4:4:4, and a zero f_code where the picture uses
  // it (the vector range would be 1 << -1).
  const u32 type = params.picture_coding_type;
  if (!pictureHeaderSeen || type < kPictureI || type > kPictureD || params.macroblockTypeTable == nullptr)
    return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  if (params.chroma_format == 3) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  const bool forward =
      type == kPictureP || type == kPictureB || (type == kPictureI && params.concealment_motion_vectors);
  const bool backward = type == kPictureB;
  if (forward && type != kPictureI && params.forward_f_code == 0) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  if (backward && params.backward_f_code == 0) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  // Without a coding extension for this picture, f_code may still hold an earlier picture's
  // values, so it is not tested.
  if (codingExtensionSeen) {
    if (forward && (params.f_code[0] == 0 || params.f_code[1] == 0)) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
    if (backward && (params.f_code[2] == 0 || params.f_code[3] == 0)) return MPEG2IBPCODEC_ERROR_IN_BITSTREAM;
  }
  // With no slice found the headers have still passed every check above, so this code tells the
  // caller that the picture's parameters can be used.
  return slicesFound ? 0 : MPEG2IBPCODEC_ERROR_INVALID_SLICE_OFFSET;
}
