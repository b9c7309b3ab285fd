#pragma once
// The host program's RGB output against ffmpeg: decode a test stream with
// mpeg2ibp-decode --format NAME, and ffmpeg's picture converted to 8-bit
// R'G'B' by the matrix the engine picks for the stream (luma gain 1, chroma
// through the stream's matrix_coefficients row; 4:2:0 chroma brought to each
// line as the frame-store rows do, each odd pixel's chroma the mean of its
// two pairs). Shared by the RGB formats' host tests.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "formatters/core/RGBColorMatrix.h"
#include "tests/plugin/HostProgramRun.h"
#include "tests/support/FfmpegReference.h"

namespace hostrgb {

using testsupport::Picture;
using testsupport::Plane;
using testsupport::TestStream;

using hostprogram::BinDir;
using hostprogram::TempPath;

inline std::vector<u8> DecodeWithProgram(const TestStream& s, const char* format, std::string* err,
                                         std::vector<std::string> extra = {}) {
  const std::string out = TempPath(s.file + "." + format);
  if (extra.empty()) extra = {"--threads", "4"};
  std::vector<std::string> args{BinDir() + "/mpeg2ibp-decode", s.path, "-o", out, "--format", format};
  args.insert(args.end(), extra.begin(), extra.end());
  const testsupport::ProcessResult r = testsupport::RunProcess(args);
  *err = r.err;
  std::ifstream in(out, std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (r.exitCode != 0) bytes.clear();
  hostprogram::OncePerCodedFrame(s, r.out, &bytes);
  return bytes;
}

// The ColorMatrixTable row the engine takes: the stream's matrix code when
// it has a colour description, else BT.709 above 720 pixels, BT.601 below.
inline u32 MatrixRow(const TestStream& s) {
  testsupport::ProbedSequence seq;
  std::string error;
  if (testsupport::ProbeSequence(s.path, &seq, &error)) {
    if (seq.colorSpace == "bt709") return 1;
    if (seq.colorSpace == "fcc") return 4;
    if (seq.colorSpace == "bt470bg") return 5;
    if (seq.colorSpace == "smpte170m") return 6;
    if (seq.colorSpace == "smpte240m") return 7;
  }
  return s.width > 720 ? 1 : 8;
}

// The chroma line (a pair of lines to average) that frame line y takes.
struct ChromaPick {
  int a, b;
};
inline ChromaPick PickChroma(const TestStream& s, int y, bool fieldChroma) {
  if (s.chroma == testsupport::Chroma::k422) return {y, y};
  const int lines = s.height / 2;
  if (!fieldChroma) {
    const int n = y / 2;
    return (y & 1) == 0 || n + 1 >= lines ? ChromaPick{n, n} : ChromaPick{n, n + 1};
  }
  // Each field's own chroma lines (every second chroma line).
  const int f = y & 1, r = y >> 1, own = (lines - f + 1) / 2;
  auto line = [f](int k) { return 2 * k + f; };
  if (f == 0) {
    const int k = r / 2;
    if ((r & 1) == 0 || k + 1 >= own) return {line(k), line(k)};
    return {line(k), line(k + 1)};
  }
  if ((r & 1) == 1) return {line(std::min(r / 2, own - 1)), line(std::min(r / 2, own - 1))};
  const int k = r / 2;
  if (k == 0) return {line(0), line(0)};
  if (k >= own) return {line(own - 1), line(own - 1)};
  return {line(k - 1), line(k)};
}

// ffmpeg's picture as R', G', B' planes.
inline std::array<Plane, 3> ToRgb(const Picture& p, const TestStream& s, u32 row, bool fieldChroma) {
  const auto& k = rgbmatrix::q16::ColorMatrixTable[row].k;
  const double kR = k[2] / 65536.0, kGb = k[4] / 65536.0, kGr = k[5] / 65536.0, kB = k[7] / 65536.0;
  const int w = s.width, h = s.height;
  std::array<Plane, 3> rgb;
  for (Plane& q : rgb) q = {w, h, std::vector<u8>(std::size_t(w) * h)};
  std::vector<double> cb(w / 2), cr(w / 2);
  for (int y = 0; y < h; ++y) {
    const ChromaPick c = PickChroma(s, y, fieldChroma);
    for (int j = 0; j < w / 2; ++j) {
      cb[j] = (p.cb.At(j, c.a) + p.cb.At(j, c.b) + 1) / 2 - 128.0;
      cr[j] = (p.cr.At(j, c.a) + p.cr.At(j, c.b) + 1) / 2 - 128.0;
    }
    for (int x = 0; x < w; ++x) {
      const int j = x / 2, n = (x & 1) && j + 1 < w / 2 ? j + 1 : j;
      const double u = (cb[j] + cb[n]) / 2, v = (cr[j] + cr[n]) / 2, Y = p.y.At(x, y);
      auto put = [&](Plane& q, double value) {
        q.samples[std::size_t(y) * w + x] = static_cast<u8>(std::lround(std::clamp(value, 0.0, 255.0)));
      };
      put(rgb[0], Y + kR * v);
      put(rgb[1], Y - kGb * u - kGr * v);
      put(rgb[2], Y + kB * u);
    }
  }
  return rgb;
}

// The worst frame's R'G'B' PSNR (the lowest plane) of `ours`, frame i as
// three 8-bit planes, against ffmpeg's pictures. 4:2:0 chroma in frame
// order for progressive frames, in field order for interlaced ones; frame
// pictures of an interlaced sequence say which in each picture, so there
// the better reading counts. Each frame below minPsnr is a test failure.
struct RgbComparison {
  double worst = INFINITY;
  int worstDiff = 0;
};

inline RgbComparison CompareWithFfmpeg(const TestStream& s, const testsupport::DecodedStream& ref, u32 row,
                                       const std::function<std::array<Plane, 3>(std::size_t)>& ours, double minPsnr) {
  std::vector<bool> readings;
  if (s.chroma == testsupport::Chroma::k422 || s.Progressive() || s.pulldown || s.mpegVersion == 1)
    readings = {false};
  else if (s.fieldPictures)
    readings = {true};
  else
    readings = {false, true};
  RgbComparison result;
  for (std::size_t i = 0; i < ref.frames.size(); ++i) {
    const std::array<Plane, 3> got = ours(i);
    double best = -INFINITY;
    int bestDiff = 0;
    for (bool fieldChroma : readings) {
      const std::array<Plane, 3> want = ToRgb(ref.frames[i], s, row, fieldChroma);
      double psnr = INFINITY;
      int diff = 0;
      for (int c = 0; c < 3; ++c) {
        const testsupport::PlaneDiff d = testsupport::ComparePlanes(got[c], want[c]);
        psnr = std::min(psnr, d.psnr);
        diff = std::max(diff, d.maxAbsDiff);
      }
      if (psnr > best) best = psnr, bestDiff = diff;
    }
    EXPECT_GE(best, minPsnr) << "frame " << i << " max difference " << bestDiff;
    if (best < result.worst) result.worst = best, result.worstDiff = bestDiff;
  }
  return result;
}

// The test streams the RGB formats are published for.
inline std::vector<std::string> StreamsWithRgbOutput() {
  std::vector<std::string> files;
  for (const TestStream& s : testsupport::TestStreams())
    // The codec publishes no 352-wide 4:2:2 type.
    if (!(s.chroma == testsupport::Chroma::k422 && s.width == 352)) files.push_back(s.file);
  return files;
}

inline std::string StreamTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.find('.'));
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

inline const TestStream* FindStream(const std::vector<TestStream>& streams, const std::string& file) {
  for (const TestStream& t : streams)
    if (t.file == file) return &t;
  return nullptr;
}

}  // namespace hostrgb
