#include "host/decode/OutputFormats.h"

namespace {

constexpr OutputFormat kFormats[] = {
    {"uyvy", 2, 1, kStreamColorSpace, "8-bit Y'CbCr 4:2:2, bytes Cb Y0 Cr Y1 (ffmpeg uyvy422)"},
    {"yuyv", 1, 1, kStreamColorSpace, "8-bit Y'CbCr 4:2:2, bytes Y0 Cb Y1 Cr (ffmpeg yuyv422)"},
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
