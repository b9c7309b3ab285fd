#pragma once
// ffmpeg as a reference decoder for tests: decodes a test stream to raw planar
// pictures, reads its sequence-level fields with ffprobe, and compares
// pictures by PSNR and maximum difference per plane.
//
// ffmpeg and ffprobe are run with posix_spawnp and an argument vector (no
// shell); the only variable argument is the stream path, passed as a "file:"
// URL so ffmpeg never reads it as an option or a protocol.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace testsupport {

enum class Chroma { k420, k422 };
const char* ChromaName(Chroma c);  // "420", "422"

// ---------------------------------------------------------------- pictures

// A read-only view of one 8-bit plane; stride in bytes (>= width).
struct PlaneView {
  const u8* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
};

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<u8> samples;  // width * height, no padding
  u8 At(int x, int y) const { return samples[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  PlaneView View() const { return {samples.data(), width, height, width}; }
};

struct Picture {
  Plane y, cb, cr;
  const Plane& operator[](int i) const { return i == 0 ? y : i == 1 ? cb : cr; }
};

// Result of comparing two planes.
//  psnr: 10 log10(255^2 / MSE) in dB; +infinity when the planes are identical
//  (a finite cap would be below the PSNR of a single off-by-one sample in a
//  large plane, about 111 dB at 1920x1088). NaN when the sizes differ.
struct PlaneDiff {
  bool sameSize = false;
  double psnr = 0;
  int maxAbsDiff = 0;
  i64 differing = 0;             // samples that differ
  int worstX = -1, worstY = -1;  // first sample with the largest difference
};

// Per plane (Y, Cb, Cr) and the worst over the three.
struct PictureDiff {
  PlaneDiff plane[3];
  double MinPsnr() const;
  int MaxAbsDiff() const;
  bool SameSize() const { return plane[0].sameSize && plane[1].sameSize && plane[2].sameSize; }
  std::string Describe() const;  // "Y 48.1 dB max 2 (3,7); Cb ...", for failure messages
};

PlaneDiff ComparePlanes(const PlaneView& a, const PlaneView& b);
inline PlaneDiff ComparePlanes(const Plane& a, const Plane& b) { return ComparePlanes(a.View(), b.View()); }
PictureDiff ComparePictures(const Picture& a, const Picture& b);

// ------------------------------------------------------------- test streams

// Absolute path of a file under tests/data.
std::string TestDataPath(const std::string& name);

// One row of tests/data/streams.tsv, the manifest of the committed streams.
struct TestStream {
  std::string file;  // name under tests/data
  std::string path;  // absolute path
  int mpegVersion = 2;
  Chroma chroma = Chroma::k420;
  int width = 0, height = 0;
  int frames = 0;
  // "p", "tff" or "bff" (frame pictures); "tff-fields" or "bff-fields"
  // (every frame coded as two field pictures, that field first); "pulldown"
  // (progressive frames of an interlaced sequence with repeat_first_field).
  std::string scan;
  bool fieldPictures = false;
  bool pulldown = false;
  bool TopFieldFirst() const { return scan == "tff" || scan == "tff-fields"; }
  bool Progressive() const { return scan == "p"; }
  int CodedPictures() const { return fieldPictures ? 2 * frames : frames; }
  bool bFrames = false;
  std::string profile;  // as ffprobe names it ("Main", "4:2:2", "High"), "-" for MPEG-1
  std::string notes;
};

// A test listing or failure names the stream, not its bytes.
inline void PrintTo(const TestStream& s, std::ostream* os) { *os << s.file; }

// Every committed stream; fails the calling test (ADD_FAILURE) and answers an
// empty list when the manifest cannot be read.
std::vector<TestStream> TestStreams();

// ------------------------------------------------------------------ ffmpeg

// True when both ffmpeg and ffprobe are executable files on PATH.
bool FfmpegAvailable();
// Why FfmpegAvailable() is false: which tool is missing and how to get it.
std::string FfmpegMissingReason();

#define SKIP_IF_NO_FFMPEG()                                                         \
  do {                                                                              \
    if (!::testsupport::FfmpegAvailable())                                          \
      GTEST_SKIP() << "ffmpeg not found: " << ::testsupport::FfmpegMissingReason(); \
  } while (0)

struct ProcessResult {
  bool started = false;  // false: the program could not be run
  int exitCode = -1;     // exit status, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error (or why it did not start)
};

// Runs argv[0] (looked up on PATH) with the arguments as given, no shell,
// stdin from /dev/null, and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Sequence-level fields of a stream's first video stream, as ffprobe reports
// them. Unknown or absent numbers are 0, absent texts empty.
struct ProbedSequence {
  std::string codec;    // "mpeg1video", "mpeg2video"
  std::string profile;  // "Main", "4:2:2", "High", "Simple", "unknown" (MPEG-1)
  int level = 0;        // ffprobe's level: 4 high, 6 high-1440, 8 main, 10 low; 4:2:2 main 5; MPEG-1 -99
  int width = 0, height = 0;
  std::string pixFmt;  // "yuv420p", "yuv422p"
  Chroma chroma = Chroma::k420;
  int frameRateNum = 0, frameRateDen = 0;
  std::string fieldOrder;                                 // "progressive", "tt", "bb", "unknown" (MPEG-1)
  std::string sampleAspect, displayAspect;                // "16:15", "4:3"
  std::string colorSpace, colorPrimaries, colorTransfer;  // "bt709", "unknown", ...
  i64 maxBitRate = 0;                                     // bits/s from the sequence header (0 when VBR marker)
  i64 vbvBufferBits = 0;                                  // VBV buffer size in bits
};

// False with a message in *error when ffprobe fails or the stream has no
// MPEG video.
bool ProbeSequence(const std::string& path, ProbedSequence* out, std::string* error);

struct DecodedStream {
  bool ok = false;
  std::string error;     // why not ok
  std::string messages;  // what ffmpeg printed at -v error (empty for a clean stream)
  int width = 0, height = 0;
  Chroma chroma = Chroma::k420;
  std::vector<Picture> frames;  // display order, every decoded frame
};

// Decodes with `ffmpeg -v error -i S -fps_mode passthrough -f rawvideo
// -pix_fmt yuv420p|yuv422p -`. The output chroma format is the stream's own
// unless `as` names one (ffmpeg then converts).
DecodedStream DecodeWithFfmpeg(const std::string& path);
DecodedStream DecodeWithFfmpeg(const std::string& path, Chroma as);

}  // namespace testsupport
