/*
 * A constant table drives everything here: name lookup, the listing and the span given to callers
 * all read the same rows, so a row added to the table shows up in all three. Nothing is copied or
 * changed, and the span and pointers handed out stay valid for the whole run.
 */
#include "host/decode/OutputFormats.h"

namespace {

// Rows are filled by position, so they must follow the field order of OutputFormat; a row that
// leaves out the last value is kPacked. Bytes per pixel average the shared chroma: 4:2:2 has two
// components a pixel, so 16-bit words give 4 and floats 8. For v210 it is 0, because six pixels
// take 16 bytes, which is no whole number each.
constexpr OutputFormat kFormats[] = {
    {"uyvy", 2, 1, kStreamColorSpace, 2, "8-bit Y'CbCr 4:2:2, bytes Cb Y0 Cr Y1 (ffmpeg uyvy422)"},
    {"yuyv", 1, 1, kStreamColorSpace, 2, "8-bit Y'CbCr 4:2:2, bytes Y0 Cb Y1 Cr (ffmpeg yuyv422)"},
    {"bgra", 8, 1, kColorSpaceRGB, 4, "8-bit R'G'B' through the stream's matrix, bytes B G R 255 (ffmpeg bgra, bgr0)"},
    {"argb", 4, 1, kColorSpaceRGB, 4, "8-bit R'G'B' through the stream's matrix, bytes 255 R G B (ffmpeg argb, 0rgb)"},
    {"bgra2_14", 8, 8, kColorSpaceRGB, 8,
     "R'G'B' in signed 2.14 words (studio black 0, white 16384) through the stream's matrix, words B G R 16384"},
    {"argb2_14", 4, 8, kColorSpaceRGB, 8,
     "R'G'B' in signed 2.14 words (studio black 0, white 16384) through the stream's matrix, words 16384 R G B"},
    {"v210", 2, 1024, kStreamColorSpace, 0,
     "10-bit Y'CbCr 4:2:2, six pixels in four 32-bit words, rows of 128-byte blocks (ffmpeg v210)", RasterKind::kV210},
    {"uyvy2_8", 2, 64, kStreamColorSpace, 2,
     "10-bit Y'CbCr 4:2:2 as its high 8 bits in uyvy order, then a byte of the four low 2-bit parts per pixel pair",
     RasterKind::kTwoBitArea},
    {"yuyv2_8", 1, 64, kStreamColorSpace, 2,
     "10-bit Y'CbCr 4:2:2 as its high 8 bits in yuyv order, then a byte of the four low 2-bit parts per pixel pair",
     RasterKind::kTwoBitArea},
    {"uyvy10", 2, 4, kStreamColorSpace, 4, "Y'CbCr 4:2:2 in 16-bit words, 10 bits at the top, Cb Y0 Cr Y1"},
    {"yuyv10", 1, 4, kStreamColorSpace, 4,
     "Y'CbCr 4:2:2 in 16-bit words, 10 bits at the top, Y0 Cb Y1 Cr (ffmpeg y210le)"},
    {"uyvy2_14", 2, 8, kStreamColorSpace, 4,
     "Y'CbCr 4:2:2 in signed 2.14 words (black 0, white 16384, chroma +-8192), Cb Y0 Cr Y1"},
    {"yuyv2_14", 1, 8, kStreamColorSpace, 4,
     "Y'CbCr 4:2:2 in signed 2.14 words (black 0, white 16384, chroma +-8192), Y0 Cb Y1 Cr"},
    {"uyvyf", 2, 32, kStreamColorSpace, 8, "Y'CbCr 4:2:2 in floats (black 0, white 1, chroma +-0.5), Cb Y0 Cr Y1"},
    {"yuyvf", 1, 32, kStreamColorSpace, 8, "Y'CbCr 4:2:2 in floats (black 0, white 1, chroma +-0.5), Y0 Cb Y1 Cr"},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return kFormats; }

// The match is exact, including case, and an unknown or empty name gives null, so callers must
// check before use.
const OutputFormat* FindOutputFormat(const std::string& name) {
  for (const OutputFormat& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

void PrintOutputFormats(FILE* to) {
  // The longest names, such as bgra2_14, just fill the eight columns; a longer one would push its
  // description out of line.
  for (const OutputFormat& f : kFormats) std::fprintf(to, "%-8s %s\n", f.name, f.description);
}
