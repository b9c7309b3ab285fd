#include "host/decode/OutputFormats.h"

namespace {

constexpr OutputFormat kFormats[] = {
    {"uyvy", 2, 1, kStreamColorSpace, 2, "8-bit Y'CbCr 4:2:2, bytes Cb Y0 Cr Y1 (ffmpeg uyvy422)"},
    {"yuyv", 1, 1, kStreamColorSpace, 2, "8-bit Y'CbCr 4:2:2, bytes Y0 Cb Y1 Cr (ffmpeg yuyv422)"},
    {"bgra", 8, 1, kColorSpaceRGB, 4,
     "8-bit R'G'B' through the stream's matrix, bytes B G R 255 (ffmpeg bgra, bgr0)"},
    {"argb", 4, 1, kColorSpaceRGB, 4,
     "8-bit R'G'B' through the stream's matrix, bytes 255 R G B (ffmpeg argb, 0rgb)"},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return kFormats; }

const OutputFormat* FindOutputFormat(const std::string& name) {
  for (const OutputFormat& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

void PrintOutputFormats(FILE* to) {
  for (const OutputFormat& f : kFormats) std::fprintf(to, "%-6s %s\n", f.name, f.description);
}
