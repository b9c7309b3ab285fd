/*
 * Turns the result codes of the codec's framework, its engine and the operating system into short
 * phrases that a caller can join into one message. Framework codes are searched for by value,
 * while engine codes index their table directly, so there the order of the rows is the mapping.
 * Advice for an engine code passes the same range check as its text, so a code without a text has
 * no advice either. No state is kept between calls, and the phrases from the tables are literals
 * that stay valid for the life of the program.
 */
#include "host/decode/Messages.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "framework/RVCodecResults.h"

namespace {

// A row is found by comparing its code, so the rows may stand in any order; of two rows with the
// same code the first would answer.
struct Text {
  u32 code;
  const char* text;
};

// The phrases have no capital and no full stop because Session::Explain may append "; " and a
// piece of advice. A code without a row still gets the general "the codec failed" from
// FrameworkResultText.
constexpr Text kFrameworkTexts[] = {
    {RVCODEC_ERROR_INVALID_PARAMETER, "the codec was given an invalid parameter"},
    {RVCODEC_ERROR_OUT_OF_MEMORY, "out of memory"},
    {RVCODEC_ERROR_NOT_SUPPORTED, "the codec does not support this"},
    {RVCODEC_ERROR_NO_INITIALIZATION, "the codec is not initialised"},
    {RVCODEC_ERROR_MISALIGNMENT, "a buffer is not aligned as the codec needs"},
    {RVCODEC_ERROR_UNKNOWN_COMPRESSION, "the codec does not know this compression type"},
    {RVCODEC_ERROR_INVALID_COLOR_SPACE, "the codec does not take this colour space here"},
    {RVCODEC_ERROR_INVALID_COMPONENT_ORDER, "the codec does not take this component order here"},
    {RVCODEC_ERROR_CHROMA_MISMATCH, "the stream's chroma format is not the compression type's"},
    {RVCODEC_ERROR_INVALID_RESOLUTION, "the codec does not take this resolution here"},
    {RVCODEC_ERROR_INVALID_VIDEO_STANDARD, "the codec does not take this signal standard"},
    {RVCODEC_ERROR_INVALID_COMPONENT_TYPE, "the codec does not take this component type here"},
    {RVCODEC_ERROR_INVALID_FIELD_ORDER, "the codec does not take this field order here"},
    {RVCODEC_ERROR_INVALID_RASTER_GEOMETRY, "the codec does not take this raster here"},
    {RVCODEC_ERROR_INVALID_DATA_FORMAT, "the codec does not take this data format"},
    {RVCODEC_ERROR_IMPLEMENTOR_CREATION, "the decoder could not be created"},
    {RVCODEC_ERROR_RASTER_NOT_FOUND, "the codec knows no raster for this layout"},
    {RVCODEC_ERROR_NO_MATCHING_COMPRESSION, "no compression type of the codec matches the stream"},
    {RVCODEC_ERROR_NO_DATA_FORMAT, "a data format is missing"},
    {RVCODEC_ERROR_NOT_INITIALIZED, "the codec is not configured"},
    {RVCODEC_ERROR_INVALID_OPERATION, "the codec cannot do this operation"},
    {RVCODEC_ERROR_CODEC_NOT_READY, "the codec is not ready"},
    {RVCODEC_ERROR_DECODER, "the decoder refused it"},
    {RVCODEC_ERROR_OPERATION_FAILED, "the codec failed unexpectedly"},
    {RVCODEC_ERROR_TRANSMOGRIFIER_NOT_INITIALIZED, "the codec's output stage is not configured"},
    {RVCODEC_ERROR_SIGNAL_STANDARD_MISMATCH, "the signal standards of the two formats differ"},
    {RVCODEC_ERROR_TRANSFORM_FAILED, "the conversion to the output format failed"},
    {RVCODEC_ERROR_PROPERTY_NOT_FOUND, "a property the codec needs is missing"},
    {RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH, "a property has the wrong type"},
    {RVCODEC_ERROR_STRING_TOO_LONG, "a text is too long"},
    {RVCODEC_ERROR_BUFFER_TOO_SMALL, "a buffer is too small"},
    {RVCODEC_ERROR_PROPERTY_LOCKED, "a property is locked"},
    {RVCODEC_ERROR_BUFFER_SIZE_MISMATCH, "a buffer's size is not what the codec needs"},
    {RVCODEC_ERROR_HEIGHT_MISMATCH, "the stream's height is not the compression type's"},
    {RVCODEC_ERROR_WIDTH_MISMATCH, "the stream's width is not the compression type's"},
    {RVCODEC_ERROR_LEVEL_MISMATCH, "the stream's level is not the compression type's"},
    {RVCODEC_ERROR_PROFILE_MISMATCH, "the stream's profile is not the compression type's"},
    {RVCODEC_E_MISSING_RASTER_SIZE, "the codec publishes no raster size for this layout"},
};

// The engine's results are negative, -1 first; kEngineTexts[-1 - code].
struct EngineText {
  const char* text;
  bool damaged;  // a fault of the stream: the advice is to check it
};
// The position is the key: code -7 reads index -1 + 7 = 6, the out-of-memory row. A row put in or
// taken out in the middle would shift the meaning of the codes after it, and EngineResultAdvice
// also tests -7 by number.
constexpr EngineText kEngineTexts[] = {
    {"the stream cannot be read", true},                                                // -1
    {"the sequence header is invalid", true},                                           // -2
    {"the stream is damaged or not MPEG-1/MPEG-2 video (bitstream error)", true},       // -3
    {"the stream is not I/P/B MPEG-1 or MPEG-2 video", true},                           // -4
    {"the stream is damaged (an invalid variable-length code)", true},                  // -5
    {"the stream is damaged (an invalid macroblock address)", true},                    // -6
    {"out of memory", false},                                                           // -7
    {"the decoder is not initialised", false},                                          // -8
    {"the stream's bit rate is above what the decoder takes", false},                   // -9
    {"a buffer is not aligned as the decoder needs", false},                            // -10
    {"a buffer is missing", false},                                                     // -11
    {"the stream is damaged (an invalid macroblock type)", true},                       // -12
    {"the stream does not start with an I picture", true},                              // -13
    {"the forward reference picture is missing", true},                                 // -14
    {"the backward reference picture is missing", true},                                // -15
    {"the output buffer is missing", false},                                            // -16
    {"the intermediate buffer is missing", false},                                      // -17
    {"the first compressed buffer is missing", false},                                  // -18
    {"the second compressed buffer is missing", false},                                 // -19
    {"the output row pitch is invalid", false},                                         // -20
    {"the output's field gap is not aligned", false},                                   // -21
    {"the decoder does not know this pixel format", false},                             // -22
    {"the decoder does not know this component order", false},                          // -23
    {"the decoder does not know this decode mode", false},                              // -24
    {"the decode mask is empty", false},                                                // -25
    {"the stream is damaged (an invalid motion type)", true},                           // -26
    {"the stream is damaged (an invalid coded block pattern)", true},                   // -27
    {"the stream is damaged (an invalid motion code)", true},                           // -28
    {"a B picture after a broken link was skipped", true},                              // -29
    {"the stream is damaged (a B picture predicts from before its closed GOP)", true},  // -30
    {"the decoder does not take this signal standard", false},                          // -31
    {"the sequence header is missing", true},                                           // -32
    {"the sequence header is cut short", true},                                         // -33
    {"the decoder failed unexpectedly", false},                                         // -34
    {"the decoder's worker threads could not be started", false},                       // -35
    {"the decoder's native-size flag is invalid", false},                               // -36
    {"only 1440-wide pictures can be widened", false},                                  // -37
    {"the decoder could not signal its worker threads", false},                         // -38
    {"the stream is damaged (slices are missing)", true},                               // -39
    {"the decoder does not know this streaming mode", false},                           // -40
    {"finishing the last picture failed", false},                                       // -41
    {"the decoder does not take this field order", false},                              // -42
    {"the decoder does not take this component order", false},                          // -43
    {"the decoder does not support this operation", false},                             // -44
    {"an output buffer could not be locked", false},                                    // -45
    {"an output buffer's address could not be read", false},                            // -46
};
// Catches a row added or lost, but not two rows swapped; the numbers beside the rows are there to
// check that by eye.
static_assert(std::size(kEngineTexts) == 46);

}  // namespace

const char* FrameworkResultText(u32 result) {
  for (const Text& t : kFrameworkTexts)
    if (t.code == result) return t.text;
  // Null is kept for success, so a caller can tell "nothing to report" from a failure whose code
  // has no row.
  return result == RVCODEC_SUCCESSFUL ? nullptr : "the codec failed";
}

const char* EngineResultText(i32 code) {
  // The lowest valid code is -46, at index -1 + 46 = 45; 0 and -47 both leave here with null
  // before the table is touched. The size is made signed so that it can be negated.
  if (code >= 0 || code < -static_cast<i32>(std::size(kEngineTexts))) return nullptr;
  return kEngineTexts[-1 - code].text;
}

const char* EngineResultAdvice(i32 code) {
  // Also the range check for the table reads below: past this point the code lies between -46 and
  // -1.
  if (!EngineResultText(code)) return nullptr;
  // Out of memory is not marked as damage in the table, so without this line it would get no
  // advice.
  if (code == -7) return "try fewer --threads or a lower --resolution";
  if (kEngineTexts[-1 - code].damaged)
    return "check that the input is a whole MPEG-1/MPEG-2 video elementary stream (ffmpeg -i IN -c:v copy -f "
           "mpeg2video OUT.m2v takes one out of a program or transport stream)";
  return nullptr;
}

std::string SystemErrorText(int error) {
  // Copied at once, as strerror may reuse its buffer on the next call. The casts below are needed
  // because the ctype functions are undefined for a negative char.
  std::string s = std::strerror(error);
  // "No such file", not "NFS error": only a capital before a lower-case letter.
  if (s.size() > 1 && std::isupper(static_cast<unsigned char>(s[0])) && std::islower(static_cast<unsigned char>(s[1])))
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Works in one pass on the output: a slash drops what the current word has collected so far, so
// after the last slash only the file name is left. "at /src/dec/a.cpp:12, x" becomes "at a.cpp:12,
// x". The rule goes by slashes alone, so "4:2:0/4:2:2" is cut to "4:2:2" as well.
std::string WithoutDirectories(const std::string& line) {
  std::string out;
  std::size_t word = 0;  // where the current word starts in `out`
  for (char c : line) {
    // The separator itself is kept and the next word starts after it. A newline is not a separator
    // here and counts as part of the word.
    if (c == ' ' || c == ',' || c == '\t') {
      out += c;
      word = out.size();
    } else if (c == '/') {
      // In the example word is 3 after "at ": the first slash erases nothing, the next two erase
      // "src" and "dec". Erasing at the very end of a string is allowed, so a leading slash needs
      // no case of its own.
      out.erase(word);
    } else {
      out += c;
    }
  }
  return out;
}
