#pragma once
// Running the host program on a stream and reading what it wrote: shared by
// the tests of the program and of each output family.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tests/support/FfmpegReference.h"

namespace hostprogram {

using testsupport::ProcessResult;
using testsupport::RunProcess;

inline std::string BinDir() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.find_last_of('/'));
}
inline std::string Program() { return BinDir() + "/mpeg2ibp-decode"; }
inline std::string ModuleFile() { return BinDir() + "/RVVeskMPEG2IBPCodec.zep"; }

inline ProcessResult Decode(std::vector<std::string> args) {
  args.insert(args.begin(), Program());
  return RunProcess(args);
}

inline std::vector<u8> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string TempPath(const std::string& name) {
  return (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + "mpeg2ibp_" +
         std::to_string(getpid()) + "_" + name;
}

// One UYVY raster as three planes (4:2:2).
inline testsupport::Picture FromUyvy(const u8* p, int w, int h) {
  testsupport::Picture pic;
  pic.y = {w, h, std::vector<u8>(std::size_t(w) * h)};
  pic.cb = {w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)};
  pic.cr = {w / 2, h, std::vector<u8>(std::size_t(w / 2) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) {
      const u8* q = p + (std::size_t(y) * w + 2 * x) * 2;
      pic.cb.samples[std::size_t(y) * (w / 2) + x] = q[0];
      pic.y.samples[std::size_t(y) * w + 2 * x] = q[1];
      pic.cr.samples[std::size_t(y) * (w / 2) + x] = q[2];
      pic.y.samples[std::size_t(y) * w + 2 * x + 1] = q[3];
    }
  return pic;
}

// Rasters equal to the one before them taken out (a pulldown stream's
// repeated fields, which every mode writes as the raster again), counted in
// *repeats.
inline std::vector<u8> WithoutRepeats(const std::vector<u8>& bytes, std::size_t frameBytes, std::size_t* repeats) {
  std::vector<u8> out;
  *repeats = 0;
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    if (at > 0 && std::memcmp(bytes.data() + at - frameBytes, bytes.data() + at, frameBytes) == 0) {
      ++*repeats;
      continue;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
  }
  return out;
}

// A pulldown stream's output as ffmpeg's reference has it, each coded frame
// once; `summary` is the program's summary line, which counts the rasters.
inline void OncePerCodedFrame(const testsupport::TestStream& s, const std::string& summary, std::vector<u8>* bytes) {
  unsigned frames = 0;
  if (!s.pulldown || std::sscanf(summary.c_str(), "decoded %u frames", &frames) != 1 || frames == 0) return;
  std::size_t repeats = 0;
  *bytes = WithoutRepeats(*bytes, bytes->size() / frames, &repeats);
}

struct Decoded {
  int exitCode = -1;
  std::string err, out;
  std::vector<u8> bytes;
};

inline Decoded RunProgram(const testsupport::TestStream& s, const char* mode,
                          const std::vector<std::string>& extra = {}) {
  const std::string out = TempPath(s.file + "." + mode + ".uyvy");
  std::vector<std::string> args = {s.path, "-o", out, "--mode", mode, "--threads", "4"};
  args.insert(args.end(), extra.begin(), extra.end());
  const ProcessResult r = Decode(args);
  Decoded d{r.exitCode, r.err, r.out, ReadAll(out)};
  std::remove(out.c_str());
  return d;
}

// The 4:2:0 chroma rows a 4:2:2 raster repeats unchanged: for a frame-coded
// picture rows 0, 2, 4... hold chroma rows 0, 1, 2...; for field-coded
// chroma each field repeats its own rows where its samples sit: the first
// field at frame row 0 of every 4, the second at row 3.
inline testsupport::Plane RepeatedChromaRows(const testsupport::Plane& p422, bool fieldChroma) {
  testsupport::Plane out{p422.width, p422.height / 2, {}};
  out.samples.resize(std::size_t(out.width) * out.height);
  for (int c = 0; c < out.height; ++c) {
    const int y = fieldChroma ? 4 * (c / 2) + 3 * (c % 2) : 2 * c;
    std::memcpy(&out.samples[std::size_t(c) * out.width], &p422.samples[std::size_t(y) * p422.width],
                std::size_t(out.width));
  }
  return out;
}

// A decoded UYVY frame against ffmpeg's picture. For 4:2:0 the chroma rows
// the raster repeats unchanged are compared; which rows those are depends on
// whether the picture's chroma is frame or field ordered, so the better of
// the two readings counts.
inline testsupport::PictureDiff FrameDiff(const u8* uyvy, const testsupport::TestStream& s,
                                          const testsupport::Picture& ref) {
  testsupport::Picture ours = FromUyvy(uyvy, s.width, s.height);
  if (s.chroma == testsupport::Chroma::k422) return testsupport::ComparePictures(ours, ref);
  testsupport::PictureDiff best;
  double bestPsnr = -INFINITY;
  for (bool fieldChroma : {false, true}) {
    testsupport::Picture p = ours;
    p.cb = RepeatedChromaRows(ours.cb, fieldChroma);
    p.cr = RepeatedChromaRows(ours.cr, fieldChroma);
    const testsupport::PictureDiff diff = testsupport::ComparePictures(p, ref);
    if (diff.MinPsnr() > bestPsnr) {
      bestPsnr = diff.MinPsnr();
      best = diff;
    }
  }
  return best;
}

// The worst plane's PSNR of FrameDiff, with its description.
inline double FramePsnr(const u8* uyvy, const testsupport::TestStream& s, const testsupport::Picture& ref,
                        std::string* describe) {
  const testsupport::PictureDiff d = FrameDiff(uyvy, s, ref);
  *describe = d.Describe();
  return d.MinPsnr();
}

}  // namespace hostprogram
