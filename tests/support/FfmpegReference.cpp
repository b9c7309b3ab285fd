/*
 * Runs ffprobe and ffmpeg as child processes, turns their output into planar pictures and scores
 * pictures against each other plane by plane. A decode probes the stream first, because raw video
 * output has no header and frame boundaries must be computed from the probed size and chroma
 * format. The manifest of test streams is parsed separately, one record per row. Process, probe
 * and decode failures come back as messages in the results, while a manifest problem fails the
 * running test directly.
 */
#include "FfmpegReference.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

extern char** environ;

namespace testsupport {

const char* ChromaName(Chroma c) { return c == Chroma::k422 ? "422" : "420"; }

// ---------------------------------------------------------------- pictures

PlaneDiff ComparePlanes(const PlaneView& a, const PlaneView& b) {
  PlaneDiff d;
  d.sameSize = a.width == b.width && a.height == b.height;
  if (!d.sameSize) {
    // Ordered comparisons with NaN are false, so a check such as psnr >= 40 fails for planes of
    // different sizes.
    d.psnr = std::numeric_limits<double>::quiet_NaN();
    return d;
  }
  // 64 bits are needed: a 1920x1088 plane with every sample off by 255 sums to about 1.4e11.
  u64 sse = 0;
  for (int y = 0; y < a.height; ++y) {
    const u8* pa = a.data + y * a.stride;
    const u8* pb = b.data + y * b.stride;
    for (int x = 0; x < a.width; ++x) {
      int diff = std::abs(int(pa[x]) - int(pb[x]));
      if (diff == 0) continue;
      ++d.differing;
      sse += u64(diff) * u64(diff);
      // The strict comparison keeps the first worst sample in row order when several tie.
      if (diff > d.maxAbsDiff) {
        d.maxAbsDiff = diff;
        d.worstX = x;
        d.worstY = y;
      }
    }
  }
  // A zero sum would divide by zero below; two empty planes of equal size count as identical.
  if (sse == 0 || a.width == 0 || a.height == 0) {
    d.psnr = std::numeric_limits<double>::infinity();
  } else {
    // One sample off by 1 in a 16x16 plane gives an MSE of 1/256 and about 72.2 dB.
    double mse = double(sse) / (double(a.width) * double(a.height));
    d.psnr = 10.0 * std::log10(255.0 * 255.0 / mse);
  }
  return d;
}

PictureDiff ComparePictures(const Picture& a, const Picture& b) {
  PictureDiff d;
  for (int i = 0; i < 3; ++i) d.plane[i] = ComparePlanes(a[i], b[i]);
  return d;
}

double PictureDiff::MinPsnr() const {
  double m = std::numeric_limits<double>::infinity();
  for (const auto& p : plane) {
    // Returned at once because std::min(m, NaN) would keep m and hide the size mismatch.
    if (std::isnan(p.psnr)) return p.psnr;
    m = std::min(m, p.psnr);
  }
  return m;
}

int PictureDiff::MaxAbsDiff() const {
  // A plane whose size differs still holds 0 here, so 0 alone does not mean equal pictures;
  // SameSize tells the two apart.
  return std::max({plane[0].maxAbsDiff, plane[1].maxAbsDiff, plane[2].maxAbsDiff});
}

std::string PictureDiff::Describe() const {
  static const char* names[3] = {"Y", "Cb", "Cr"};
  std::ostringstream s;
  for (int i = 0; i < 3; ++i) {
    const PlaneDiff& p = plane[i];
    if (i) s << "; ";
    s << names[i] << ' ';
    if (!p.sameSize) {
      s << "size differs";
      continue;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", p.psnr);
    s << buf << " dB max " << p.maxAbsDiff;
    if (p.maxAbsDiff) s << " at (" << p.worstX << ',' << p.worstY << "), " << p.differing << " differ";
  }
  return s.str();
}

// ------------------------------------------------------------- test streams

std::string TestDataPath(const std::string& name) { return std::string(MPEG2IBP_SOURCE_DIR) + "/tests/data/" + name; }

std::vector<TestStream> TestStreams() {
  std::vector<TestStream> out;
  const std::string manifest = TestDataPath("streams.tsv");
  std::ifstream in(manifest);
  if (!in) {
    ADD_FAILURE() << "cannot read " << manifest;
    return out;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Counted before comments and blank rows are skipped, so failure messages give the real row in
    // the file.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    // Splitting at each tab keeps empty fields, also a trailing one, so an empty column still
    // counts towards the ten.
    for (;;) {
      std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // One malformed row discards the rows already read: the caller gets an empty list, not a
    // partial one.
    if (f.size() != 10) {
      ADD_FAILURE() << manifest << ":" << lineNo << ": expected 10 fields, got " << f.size();
      return {};
    }
    TestStream s;
    s.file = f[0];
    s.path = TestDataPath(f[0]);
    // Text other than "mpeg1" means MPEG-2, and below, text other than "422" means 4:2:0; atoi
    // turns non-numeric sizes into 0.
    s.mpegVersion = f[1] == "mpeg1" ? 1 : 2;
    s.chroma = f[2] == "422" ? Chroma::k422 : Chroma::k420;
    s.width = std::atoi(f[3].c_str());
    s.height = std::atoi(f[4].c_str());
    s.frames = std::atoi(f[5].c_str());
    s.scan = f[6];
    s.fieldPictures = s.scan == "tff-fields" || s.scan == "bff-fields";
    s.pulldown = s.scan == "pulldown";
    s.bFrames = f[7] == "yes";
    s.profile = f[8];
    s.notes = f[9];
    out.push_back(std::move(s));
  }
  return out;
}

// ------------------------------------------------------------------ ffmpeg

namespace {

bool OnPath(const char* tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Appended in place: g++ 12 at -O3 reports a false -Wrestrict on
    // dir + "/" + tool.
    std::string file = dir.empty() ? std::string(".") : dir;
    file.append("/").append(tool);
    struct stat st;
    // The regular file test matters because access with X_OK also succeeds on a searchable
    // directory.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

// The stream path as an ffmpeg input that is never taken for an option or a
// protocol ("-x", "http:...", "concat:..." are all plain files this way).
std::string InputUrl(const std::string& path) { return "file:" + path; }

}  // namespace

bool FfmpegAvailable() { return OnPath("ffmpeg") && OnPath("ffprobe"); }

std::string FfmpegMissingReason() {
  std::string missing;
  if (!OnPath("ffmpeg")) missing = "ffmpeg";
  if (!OnPath("ffprobe")) missing += missing.empty() ? "ffprobe" : " and ffprobe";
  if (missing.empty()) return "ffmpeg and ffprobe are present";
  return missing + " not on PATH; install Debian's ffmpeg package (scripts/deps) to run the reference comparisons";
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  ProcessResult r;
  if (argv.empty()) {
    r.err = "no program given";
    return r;
  }
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on descriptors 1
  // and 2 lose the flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    r.err = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    r.err = std::string("pipe: ") + std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);

  std::vector<char*> args;
  // The pointers refer into argv's strings, which outlive the spawn call; the cast only satisfies
  // the char* signature.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends, or read would never report end of file and the drain loop
  // would hang.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    r.err = "cannot run " + argv[0] + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;

  // Drain both pipes together so a child that fills one never blocks.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int openCount = 2;
  char buf[1 << 16];
  while (openCount > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Closed entries have fd -1, which poll ignores. POLLHUP counts as ready because a finished
      // child may raise it without POLLIN, and the read that then returns 0 closes the entry.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
  // Finds something to close only when poll failed and broke the loop early.
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);

  int status = 0;
  // Reaps the child, retrying when a signal interrupts the wait; on another error exitCode stays
  // -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      r.err += "waitpid: " + std::string(std::strerror(errno));
      return r;
    }
  }
  // A child killed by signal 9 yields 137, the way shells report it.
  if (WIFEXITED(status))
    r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.exitCode = 128 + WTERMSIG(status);
  return r;
}

namespace {

// "30000/1001" gives 30000 and 1001; text without a slash leaves 0 and 0.
void ParseRational(const std::string& s, int* num, int* den) {
  *num = 0;
  *den = 0;
  std::size_t slash = s.find('/');
  if (slash == std::string::npos) return;
  *num = std::atoi(s.substr(0, slash).c_str());
  *den = std::atoi(s.substr(slash + 1).c_str());
}

i64 ParseNumber(const std::string& s) {
  if (s.empty() || s == "N/A") return 0;
  return std::atoll(s.c_str());
}

}  // namespace

bool ProbeSequence(const std::string& path, ProbedSequence* out, std::string* error) {
  ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-of",
                                "default=noprint_wrappers=1", InputUrl(path)});
  if (!r.started || r.exitCode != 0) {
    if (error) *error = "ffprobe " + path + " failed (exit " + std::to_string(r.exitCode) + "): " + r.err;
    return false;
  }
  std::map<std::string, std::string> kv;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t eq = line.find('=');
    // Cuts at the first '=', so a value may contain more of them; emplace keeps the first value
    // when a key repeats.
    if (eq != std::string::npos) kv.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  // Filled locally and copied to *out only at the end, so a failed probe leaves the caller's
  // object untouched.
  ProbedSequence p;
  // Indexing an absent key yields an empty string, so output without a codec is refused just
  // below.
  p.codec = kv["codec_name"];
  if (p.codec != "mpeg1video" && p.codec != "mpeg2video") {
    if (error) *error = "ffprobe " + path + ": no MPEG-1/MPEG-2 video stream (codec '" + p.codec + "')";
    return false;
  }
  p.profile = kv["profile"];
  p.level = int(ParseNumber(kv["level"]));
  p.width = int(ParseNumber(kv["width"]));
  p.height = int(ParseNumber(kv["height"]));
  p.pixFmt = kv["pix_fmt"];
  // Other formats also end up as 4:2:0 here, so Decode checks pixFmt itself before relying on
  // chroma.
  p.chroma = p.pixFmt == "yuv422p" ? Chroma::k422 : Chroma::k420;
  ParseRational(kv["r_frame_rate"], &p.frameRateNum, &p.frameRateDen);
  p.fieldOrder = kv["field_order"];
  p.sampleAspect = kv["sample_aspect_ratio"];
  p.displayAspect = kv["display_aspect_ratio"];
  p.colorSpace = kv["color_space"];
  p.colorPrimaries = kv["color_primaries"];
  p.colorTransfer = kv["color_transfer"];
  p.maxBitRate = ParseNumber(kv["max_bitrate"]);
  p.vbvBufferBits = ParseNumber(kv["buffer_size"]);
  *out = p;
  return true;
}

namespace {

// A null as keeps the stream's own chroma format; otherwise ffmpeg converts to *as and any source
// pixel format is accepted.
DecodedStream Decode(const std::string& path, const Chroma* as) {
  DecodedStream d;
  ProbedSequence seq;
  if (!ProbeSequence(path, &seq, &d.error)) return d;
  if (seq.pixFmt != "yuv420p" && seq.pixFmt != "yuv422p" && !as) {
    d.error = path + ": unexpected pixel format " + seq.pixFmt;
    return d;
  }
  // Positive sizes also keep frameBytes above zero for the modulo below.
  if (seq.width <= 0 || seq.height <= 0 || seq.width > 16383 || seq.height > 16383) {
    d.error = path + ": implausible size " + std::to_string(seq.width) + "x" + std::to_string(seq.height);
    return d;
  }
  d.width = seq.width;
  d.height = seq.height;
  d.chroma = as ? *as : seq.chroma;
  const std::string pixFmt = d.chroma == Chroma::k422 ? "yuv422p" : "yuv420p";

  // Passthrough stops ffmpeg from duplicating or dropping frames to even out the rate, so output
  // frames match decoded ones.
  ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i", InputUrl(path), "-map",
                                "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
  d.messages = r.err;
  if (!r.started || r.exitCode != 0) {
    d.error = "ffmpeg " + path + " failed (exit " + std::to_string(r.exitCode) + "): " + r.err;
    return d;
  }
  // Odd sizes round up. For 720x576 in 4:2:0, luma takes 414720 bytes and each chroma plane
  // 360x288 = 103680, so a frame is 622080 bytes.
  const int cw = (d.width + 1) / 2;
  const int ch = d.chroma == Chroma::k422 ? d.height : (d.height + 1) / 2;
  const std::size_t lumaBytes = std::size_t(d.width) * std::size_t(d.height);
  const std::size_t chromaBytes = std::size_t(cw) * std::size_t(ch);
  const std::size_t frameBytes = lumaBytes + 2 * chromaBytes;
  // A remainder means the computed layout and ffmpeg's output disagree, so no frame is cut. Empty
  // output passes and gives ok with no frames.
  if (r.out.size() % frameBytes != 0) {
    d.error = "ffmpeg " + path + ": output of " + std::to_string(r.out.size()) + " bytes is not a whole number of " +
              std::to_string(d.width) + "x" + std::to_string(d.height) + " " + pixFmt + " frames";
    return d;
  }
  const u8* p = reinterpret_cast<const u8*>(r.out.data());
  for (std::size_t off = 0; off < r.out.size(); off += frameBytes) {
    Picture pic;
    // Copies n bytes at offset at within the current frame; the planes lie in the order Y, Cb, Cr
    // without padding.
    auto fill = [&](Plane& pl, int w, int h, std::size_t at, std::size_t n) {
      pl.width = w;
      pl.height = h;
      pl.samples.assign(p + off + at, p + off + at + n);
    };
    fill(pic.y, d.width, d.height, 0, lumaBytes);
    fill(pic.cb, cw, ch, lumaBytes, chromaBytes);
    fill(pic.cr, cw, ch, lumaBytes + chromaBytes, chromaBytes);
    d.frames.push_back(std::move(pic));
  }
  d.ok = true;
  return d;
}

}  // namespace

DecodedStream DecodeWithFfmpeg(const std::string& path) { return Decode(path, nullptr); }
// The address of the by-value parameter is valid for the whole Decode call, which does not keep
// it.
DecodedStream DecodeWithFfmpeg(const std::string& path, Chroma as) { return Decode(path, &as); }

}  // namespace testsupport
