// mpeg2ibp-decode: decodes an MPEG-1/MPEG-2 video elementary stream through
// the codec module, loaded with dlopen as a host loads it, and writes the
// host raster of every picture in display order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/decode/Arguments.h"
#include "host/decode/DecodeLoops.h"
#include "host/decode/Messages.h"
#include "host/decode/ModuleSession.h"
#include "host/decode/Recovery.h"
#include "host/decode/StreamScan.h"

namespace {

// The exit status of a run whose output holds stand-ins for damaged pictures.
constexpr int kDamagedStatus = 3;
constexpr const char* kOutOfMemory = "out of memory (fewer --threads or a lower --resolution need less)";

bool IsStdio(const std::string& name) { return name == "-"; }
std::string InputName(const Options& o) { return IsStdio(o.input) ? "standard input" : o.input; }
std::string OutputName(const Options& o) { return IsStdio(o.output) ? "standard output" : o.output; }

// The input opened for reading: standard input, or the file. -1 with the
// message printed.
int OpenInput(const Options& o) {
  if (IsStdio(o.input)) return 0;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "mpeg2ibp-decode: cannot read %s: %s\n", InputName(o).c_str(), why.c_str());
    return -1;
  };
  struct stat st {};
  if (stat(o.input.c_str(), &st) != 0) return fail(SystemErrorText(errno));
  if (S_ISDIR(st.st_mode)) return fail("it is a directory");
  const int fd = open(o.input.c_str(), O_RDONLY);
  if (fd < 0) return fail(SystemErrorText(errno));
  return fd;
}

// Picture and frame mode: the feed's current run, held whole.
std::vector<u8> HoldRun(StreamFeed& feed, const Options& o) {
  const std::string held = "input too large: " + std::string(o.mode == Mode::Picture ? "picture" : "frame") +
                           " mode holds each sequence whole, and the one from byte " + std::to_string(feed.RunBegin());
  std::vector<u8> run;
  for (std::span<const u8> c; !(c = feed.Next(std::size_t{1} << 20)).empty();) {
    if (c.size() > o.maxInput - run.size())
      throw Failure{held + " passes the limit of " + std::to_string(o.maxInput) +
                    " bytes (--max-input): raise it, or use --mode stream, which holds a bounded part"};
    try {
      run.insert(run.end(), c.begin(), c.end());
    } catch (const std::bad_alloc&) {
      throw Failure{held + " does not fit in memory (" + std::to_string(run.size()) +
                    " bytes held): use --mode stream, which holds a bounded part"};
    }
  }
  return run;
}

void PrintInfo(Session& session, const Options& o, std::span<const u8> head, const SequenceSummary& seq,
               const CompressedChoice& choice) {
  const FormatChoice& c = choice.c;
  const DisplayInfo display = ReadDisplayInfo(head, seq);
  std::printf("stream            %s\n", InputName(o).c_str());
  std::printf("video             %s\n", seq.mpeg2 ? "MPEG-2" : "MPEG-1");
  std::printf("size              %ux%u\n", seq.width, seq.height);
  std::printf("profile@level     %s\n", ProfileLevelName(seq).c_str());
  std::printf("chroma            %s\n", ChromaFormatName(seq.chromaFormat).c_str());
  std::printf("scan              %s\n", seq.progressive ? "progressive" : "interlaced");
  std::printf("field order       %s\n", FieldOrderText(display.fieldOrder));
  std::printf("frame rate        %.3f\n", FrameRateOf(seq.frameRateCode));
  std::printf("aspect ratio      %s\n", AspectRatioText(seq).c_str());
  std::printf("colour            %s\n", ColourText(display).c_str());
  std::printf("bit rate          %s\n", BitRateText(seq).c_str());
  std::printf("vbv buffer        %u bytes\n", seq.vbvSizeValue * 2048u);
  const char* preset = FrameworkResultText(choice.preset);
  // The preset is asked about the codec's first type: a mismatch there is
  // how it finds its best match, not a fault of the stream.
  if (choice.bestMatch && choice.format)
    std::printf(
        "preset            the codec's first type (%u, signal standard %u) does not fit (%s: result %u); its "
        "best match is %u\n",
        choice.declaredVcid, choice.declaredStandard, preset, choice.preset, c.vcid);
  else
    std::printf("preset            %s (result %u)\n", preset ? preset : "the declared type fits", choice.preset);
  std::printf("compression type  %u \"%s\" signal standard %u, stored %ux%u, %u field(s), chosen by %s\n", c.vcid,
              c.name.c_str(), c.signalStandard, c.storedWidth, c.storedHeight, c.numFields, choice.how);
  std::printf("layouts in %-6s --raster, --resolution, --field-order (code): raster\n", o.format->name);
  for (const LayoutOffer& offer : OfferedLayouts(session, choice, o)) {
    const Layout& l = offer.layout;
    // The row as the output file holds it (the codec's rows in memory may be
    // padded to 16 bytes).
    std::printf("                  %-8s %-7s %-24s %4u: %ux%u, %u bytes a row\n",
                CodeName(RasterGeometries(), l.geometry), CodeName(Resolutions(), l.resolution),
                CodeName(FieldOrders(), l.fieldOrder), l.fieldOrder, offer.raster.width, offer.raster.lines,
                offer.raster.lineBytes);
  }
}

// Where a new sequence asked for another configuration.
struct Change {
  u32 frame = 0;  // frames written before it
  std::size_t byte = 0;
  Raster raster;
  FormatChoice c;
};

struct Summary {
  u32 frames = 0;
  u32 replaced = 0;  // stand-ins among the frames
  u32 damaged = 0;   // pictures the codec failed on
  u32 lost = 0;      // stand-ins no raster came for
  u32 skippedAtStart = 0, skippedBeforeHeader = 0;
  double seconds = 0;
  Raster raster;
  std::vector<Change> changes;
};

// Configures the codec for each run of the stream in turn (the first, then
// every new sequence of another size or kind: the codec is flushed by the
// configuration, so each run ends with its own drain) and decodes every
// picture into the output file, reading the stream as it arrives. Throws
// Failure; `summary` counts what was written before it. `out` is the
// output file once opened.
void DecodeToFile(Session& session, const Options& o, StreamFeed& feed, CompressedChoice choice, FILE** out,
                  Summary* summary) {
  // A layout the module refuses ends here, before the output exists.
  Raster raster = ConfigureDecode(session, choice, o);
  summary->raster = raster;
  *out = IsStdio(o.output) ? stdout : std::fopen(o.output.c_str(), "wb");
  if (!*out) throw Failure{"cannot open " + o.output + ": " + SystemErrorText(errno)};
  // Each raster goes out in one write of its own: no stdio buffer between.
  std::setvbuf(*out, nullptr, _IONBF, 0);
  std::unique_ptr<FrameWriter> writer;
  Recovery recovery;
  auto count = [&] {
    summary->frames = writer ? writer->Frames() : 0;
    summary->replaced = writer ? writer->Replaced() : 0;
    summary->lost = writer ? writer->Pending() : 0;
    summary->skippedAtStart = recovery.SkippedAtStart();
    summary->skippedBeforeHeader = recovery.SkippedBeforeHeader();
    summary->damaged = recovery.DamagedCount();
  };
  const auto t0 = std::chrono::steady_clock::now();
  try {
    for (bool first = true;; first = false) {
      if (!first) {
        if (!feed.NextRun()) break;
        try {
          choice = ChooseCompressedFormat(session, feed.RunHead(), feed.Sequence(), o);
        } catch (const Failure& f) {
          throw Failure{"the new sequence at byte " + std::to_string(feed.RunBegin()) + ": " + f.message, f.status};
        }
        raster = ConfigureDecode(session, choice, o);
        summary->changes.push_back({writer->Frames(), feed.RunBegin(), raster, choice.c});
      }
      OutputRaster buffer(session, raster);
      if (!writer)
        writer = std::make_unique<FrameWriter>(*out, raster, isatty(2) != 0);
      else
        writer->SetRaster(raster);
      const SequenceSummary seq = feed.Sequence();
      recovery.BeginRun(feed.RunBegin(), seq.progressive, writer->Slots());
      // A failed picture leaves the codec unsound: it is set up afresh.
      RunContext run{session, o, buffer, *writer, recovery, seq.progressive, Restarter(session, choice, o, buffer)};
      if (o.mode == Mode::Stream)
        DecodeChunks(run, feed);
      else
        DecodeStream(run, HoldRun(feed, o), seq);
    }
  } catch (...) {
    count();
    throw;
  }
  summary->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  count();
  if (isatty(2)) std::fputc('\n', stderr);
}

// Whether the output names the file the input is (through any link).
bool SameFile(int inputFd, const Options& o) {
  if (IsStdio(o.output)) return false;
  struct stat in {
  }, out{};
  if (fstat(inputFd, &in) != 0 || stat(o.output.c_str(), &out) != 0) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// A program or transport stream, or an MP4 file, carries the video in
// packets or boxes the codec cannot take: what the file is, or empty.
constexpr const char* kTransportStream = "an MPEG transport stream (.ts, .m2ts)";
std::string ContainerOf(std::span<const u8> head) {
  if (head.size() >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA)
    return "an MPEG program stream (.mpg, .vob)";
  if (head.size() >= 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0) return "an MP4 or QuickTime file";
  for (const std::size_t packet : {std::size_t{188}, std::size_t{192}}) {
    const std::size_t first = packet == 192 ? 4 : 0;
    if (head.size() < first + 2 * packet + 1) continue;
    if (head[first] == 0x47 && head[first + packet] == 0x47 && head[first + 2 * packet] == 0x47)
      return kTransportStream;
  }
  return {};
}

// The program; an exception out of it ends it with status 1.
int Run(int argc, char** argv) {
  Options o;
  if (const int r = ParseArguments(argc, argv, &o); r != 0) return r;
  if (o.version) {
    std::printf("%s\n", ProgramVersion());
    return 0;
  }
  if (o.listFormats) {
    PrintOutputFormats(stdout);
    PrintLayouts(stdout);
    // The sizes come from the module's own tables.
    Session session;
    std::string error;
    if (!session.Load(&error) || !session.Start(&error)) {
      std::fprintf(stderr, "mpeg2ibp-decode: %s\n", error.c_str());
      return 1;
    }
    PrintStreamSizes(session, stdout);
    return 0;
  }

  const int fd = OpenInput(o);
  if (fd < 0) return 1;
  if (SameFile(fd, o)) {
    std::fprintf(stderr, "mpeg2ibp-decode: the output %s is the input file; name another output\n", o.output.c_str());
    if (fd > 0) close(fd);
    return 2;
  }
  // Reads of a chunk's size, within bounds: small chunks from few reads.
  const std::size_t readBytes = o.mode == Mode::Stream ? std::clamp<u64>(o.chunk, u64{1} << 16, kMaxChunk) : 1u << 20;
  StreamFeed feed(fd, InputName(o), readBytes);
  const StreamFeed::Head head = feed.Start();
  // Video of another codec is named, in its container or not (a transport
  // stream's packets can cut a start code: there the container is named).
  const std::string container = ContainerOf(feed.RunHead());
  if (const std::string other = container == kTransportStream ? "" : OtherVideoOf(feed.RunHead()); !other.empty()) {
    const std::string what = container.empty() ? "an " + other + " stream" : container + " holding " + other + " video";
    std::fprintf(stderr, "mpeg2ibp-decode: %s is %s: this program decodes MPEG-1 and MPEG-2 video\n",
                 InputName(o).c_str(), what.c_str());
    if (fd > 0) close(fd);
    return 1;
  }
  if (!container.empty()) {
    std::fprintf(stderr,
                 "mpeg2ibp-decode: %s is %s, not a video elementary stream; extract its video first:\n"
                 "  ffmpeg -i %s -map 0:v:0 -c copy -f mpeg2video video.m2v\n",
                 InputName(o).c_str(), container.c_str(), IsStdio(o.input) ? "INPUT" : o.input.c_str());
    if (fd > 0) close(fd);
    return 1;
  }
  if (head != StreamFeed::Head::kFound) {
    std::fprintf(stderr,
                 "mpeg2ibp-decode: %s: no sequence header%s: not an MPEG-1/MPEG-2 video elementary stream (from a "
                 "program or transport stream: ffmpeg -i IN -c:v copy -f mpeg2video OUT.m2v)\n",
                 InputName(o).c_str(),
                 head == StreamFeed::Head::kTooFar
                     ? (" in its first " + std::to_string(kMaxBytesBeforeSequenceHeader) + " bytes").c_str()
                     : "");
    if (fd > 0) close(fd);
    return 1;
  }

  // Load the module, register it, start it and create one codec.
  Session session;
  std::string error;
  if (!session.Load(&error) || !session.Start(&error)) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", error.c_str());
    return 1;
  }
  // Configure it for the stream and decode, or describe the stream.
  FILE* out = nullptr;
  int status = 0;
  Summary summary;
  auto failed = [&](const std::string& message, int status = 1) {
    if (isatty(2) && summary.frames) std::fputc('\n', stderr);
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", message.c_str());
    if (out)
      std::fprintf(stderr, "mpeg2ibp-decode: %u frames written to %s before the failure\n", summary.frames,
                   OutputName(o).c_str());
    return status;
  };
  struct stat before {};
  const bool existed = !IsStdio(o.output) && stat(o.output.c_str(), &before) == 0;
  try {
    const SequenceSummary seq = feed.Sequence();
    const CompressedChoice choice = ChooseCompressedFormat(session, feed.RunHead(), seq, o);
    if (o.info) {
      PrintInfo(session, o, feed.RunHead(), seq, choice);
    } else {
      DecodeToFile(session, o, feed, choice, &out, &summary);
      if (summary.frames == 0 && summary.lost != 0)
        status = failed("no picture of the stream could be decoded (" + std::to_string(summary.lost) +
                        " damaged or missing)");
    }
  } catch (const Failure& f) {
    status = failed(f.message, f.status);
  } catch (const std::exception& e) {
    // A read error, or no memory for what the stream asks.
    status = failed(dynamic_cast<const std::bad_alloc*>(&e) ? std::string(kOutOfMemory) : e.what());
  }
  if (out && std::fclose(out) != 0 && status == 0) {
    std::fprintf(stderr, "mpeg2ibp-decode: cannot write %s: %s\n", OutputName(o).c_str(),
                 SystemErrorText(errno).c_str());
    status = 1;
  }
  // A run that failed before its first raster leaves no file of its own.
  if (status != 0 && out && summary.frames == 0 && !existed) std::remove(o.output.c_str());
  // Release the codec and the module.
  session.Close();
  if (fd > 0) close(fd);
  // With the rasters on standard output, the summary goes to standard error.
  FILE* report = IsStdio(o.output) ? stderr : stdout;
  if (status == 0 && !o.info) {
    if (summary.skippedBeforeHeader)
      std::fprintf(stderr, "mpeg2ibp-decode: skipped %u pictures before the first sequence header\n",
                   summary.skippedBeforeHeader);
    if (summary.skippedAtStart)
      std::fprintf(stderr,
                   "mpeg2ibp-decode: skipped %u pictures at the start that predict from pictures not in the stream "
                   "(an open GOP's B pictures)\n",
                   summary.skippedAtStart);
    std::string damage;
    if (summary.damaged)
      damage = ", " + std::to_string(summary.damaged) + " damaged pictures, " + std::to_string(summary.replaced) +
               " frames replaced by the last good one";
    std::fprintf(report, "decoded %u frames %ux%u %s in %.3f s (%.1f fps)%s\n", summary.frames, summary.raster.width,
                 summary.raster.lines, o.format->name, summary.seconds,
                 summary.seconds > 0 ? summary.frames / summary.seconds : 0.0, damage.c_str());
    for (const Change& c : summary.changes)
      std::fprintf(report, "from frame %u (new sequence at byte %zu): %ux%u, compression type %u \"%s\"\n", c.frame,
                   c.byte, c.raster.width, c.raster.lines, c.c.vcid, c.c.name.c_str());
    // Some pictures are stand-ins: not a plain success.
    if (summary.damaged || summary.replaced) status = kDamagedStatus;
  }
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) then fails the write as a full disk does,
  // instead of ending the program with no word.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", kOutOfMemory);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", e.what());
  } catch (const Failure& f) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", f.message.c_str());
  }
  return 1;
}
