// mpeg2ibp-decode: decodes an MPEG-1/MPEG-2 video elementary stream through
// the codec module, loaded with dlopen as a host loads it, and writes the
// host raster of every picture in display order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/decode/Arguments.h"
#include "host/decode/DecodeLoops.h"
#include "host/decode/ModuleSession.h"
#include "host/decode/StreamScan.h"

namespace {

// The compressed stream as the program has it: the bytes read so far and,
// for standard input decoded as it arrives, the descriptor to read the rest
// from.
struct StreamBytes {
  std::vector<u8> data;
  int restFd = -1;
};

bool IsStdio(const std::string& name) { return name == "-"; }
std::string InputName(const Options& o) { return IsStdio(o.input) ? "standard input" : o.input; }
std::string OutputName(const Options& o) { return IsStdio(o.output) ? "standard output" : o.output; }

// Appends what the descriptor holds up to its end, read straight into the
// vector in large blocks (`expect`: the size a file reports, so that a
// regular file is read without growing the vector); false with errno on an
// error.
bool ReadAll(int fd, std::vector<u8>* out, std::size_t expect = 0) {
  std::size_t len = out->size();
  out->resize(len + (expect != 0 ? expect + 1 : std::size_t{1} << 20));
  for (;;) {
    if (len == out->size()) out->resize(out->size() * 2);
    const ssize_t n = read(fd, out->data() + len, out->size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      out->resize(len);
      errno = error;
      return n == 0;
    }
    len += static_cast<std::size_t>(n);
  }
}

// Reads from standard input until the sequence header and what the preset
// needs after it have arrived (or the input ends).
bool ReadHead(int fd, std::vector<u8>* out) {
  u8 block[1 << 16];
  for (;;) {
    const SequenceSummary seq = ScanSequence(*out);
    if (seq.found && seq.headerOffset + seq.sampleSize < out->size() && out->size() - seq.headerOffset >= 4096)
      return true;
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->insert(out->end(), block, block + n);
  }
}

// The stream's bytes: a file whole; standard input whole, or in stream mode
// its head with the rest left to arrive. 0, or 1 with the message printed.
int ReadInput(const Options& o, StreamBytes* in) {
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "mpeg2ibp-decode: cannot read %s: %s\n", InputName(o).c_str(), why.c_str());
    return 1;
  };
  if (IsStdio(o.input)) {
    if (o.mode != Mode::Stream) return ReadAll(0, &in->data) ? 0 : fail(std::strerror(errno));
    in->restFd = 0;
    return ReadHead(0, &in->data) ? 0 : fail(std::strerror(errno));
  }
  struct stat st {};
  if (stat(o.input.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("it is a directory");
  const int fd = open(o.input.c_str(), O_RDONLY);
  if (fd < 0) return fail(std::strerror(errno));
  const bool ok = ReadAll(fd, &in->data, S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
  const int error = errno;
  close(fd);
  return ok ? 0 : fail(std::strerror(error));
}

void PrintInfo(Session& session, const Options& o, const SequenceSummary& seq, const CompressedChoice& choice) {
  const FormatChoice& c = choice.c;
  std::printf("stream            %s\n", InputName(o).c_str());
  std::printf("video             %s\n", seq.mpeg2 ? "MPEG-2" : "MPEG-1");
  std::printf("size              %ux%u\n", seq.width, seq.height);
  std::printf("profile@level     %s\n", ProfileLevelName(seq).c_str());
  std::printf("chroma            %s\n", ChromaFormatName(seq.chromaFormat).c_str());
  std::printf("scan              %s\n", seq.progressive ? "progressive" : "interlaced");
  std::printf("frame rate        %.3f\n", FrameRateOf(seq.frameRateCode));
  std::printf("aspect code       %u\n", seq.aspectCode);
  std::printf("bit rate          %llu bit/s\n", static_cast<unsigned long long>(seq.bitRateValue) * 400ull);
  std::printf("vbv buffer        %u bytes\n", seq.vbvSizeValue * 2048u);
  std::printf("preset result     %u\n", choice.preset);
  std::printf("compression type  %u \"%s\" signal standard %u, stored %ux%u, %u field(s), chosen by %s\n", c.vcid,
              c.name.c_str(), c.signalStandard, c.storedWidth, c.storedHeight, c.numFields, choice.how);
  std::printf("layouts in %-6s --raster, --resolution, --field-order (code): raster\n", o.format->name);
  for (const LayoutOffer& offer : OfferedLayouts(session, choice, o)) {
    const Layout& l = offer.layout;
    std::printf("                  %-8s %-7s %-24s %4u: %ux%u, %u bytes a row\n",
                CodeName(RasterGeometries(), l.geometry), CodeName(Resolutions(), l.resolution),
                CodeName(FieldOrders(), l.fieldOrder), l.fieldOrder, offer.raster.width, offer.raster.lines,
                offer.raster.rowBytes);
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
  double seconds = 0;
  Raster raster;
  std::vector<Change> changes;
};

// Configures the codec for each run of the stream in turn (the first, then
// every new sequence of another size or kind: the codec is flushed by the
// configuration, so each run ends with its own drain) and decodes every
// picture into the output file. Throws Failure; `summary` counts what was
// written before it. `out` is the output file once opened.
// Standard input decoded as it arrives is one run: its later sequences are
// not known in advance.
void DecodeToFile(Session& session, const Options& o, const StreamBytes& in, const std::vector<SequencePart>& parts,
                  CompressedChoice choice, FILE** out, Summary* summary) {
  // A layout the module refuses ends here, before the output exists.
  Raster raster = ConfigureDecode(session, choice, o);
  summary->raster = raster;
  *out = IsStdio(o.output) ? stdout : std::fopen(o.output.c_str(), "wb");
  if (!*out) throw Failure{"cannot open " + o.output + ": " + std::strerror(errno)};
  // Each raster goes out in one write of its own: no stdio buffer between.
  std::setvbuf(*out, nullptr, _IONBF, 0);
  std::unique_ptr<FrameWriter> writer;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const SequencePart& part = parts[i];
      // A run that is the whole input is decoded in place; later runs of a
      // stream with several are copied out.
      std::vector<u8> copy;
      const std::vector<u8>* bytes = &in.data;
      if (in.restFd < 0 && (part.begin != 0 || part.end != in.data.size())) {
        copy.assign(in.data.begin() + static_cast<std::ptrdiff_t>(part.begin),
                    in.data.begin() + static_cast<std::ptrdiff_t>(part.end));
        bytes = &copy;
      }
      const std::vector<u8>& data = *bytes;
      const SequenceSummary seq = ScanSequence(data);
      if (i > 0) {
        try {
          choice = ChooseCompressedFormat(session, data, seq, o);
        } catch (const Failure& f) {
          throw Failure{"the new sequence at byte " + std::to_string(part.begin) + ": " + f.message};
        }
        raster = ConfigureDecode(session, choice, o);
        summary->changes.push_back({writer->Frames(), part.begin, raster, choice.c});
      }
      OutputRaster buffer(session, raster);
      if (!writer)
        writer = std::make_unique<FrameWriter>(*out, raster, isatty(2) != 0);
      else
        writer->SetRaster(raster);
      DecodeStream(session, data, seq, o, buffer, *writer, in.restFd);
    }
  } catch (...) {
    summary->frames = writer ? writer->Frames() : 0;
    throw;
  }
  summary->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  summary->frames = writer ? writer->Frames() : 0;
  if (isatty(2)) std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int r = ParseArguments(argc, argv, &o); r != 0) return r;
  if (o.listFormats) {
    PrintOutputFormats(stdout);
    PrintLayouts(stdout);
    return 0;
  }

  StreamBytes in;
  if (const int r = ReadInput(o, &in); r != 0) return r;
  std::vector<SequencePart> parts = SplitSequences(in.data);
  if (parts.empty()) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s: no sequence header (not an MPEG-1/MPEG-2 video stream)\n",
                 InputName(o).c_str());
    return 1;
  }
  if (in.restFd >= 0) parts.resize(1);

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
  try {
    const SequenceSummary& seq = parts[0].seq;
    const CompressedChoice choice = ChooseCompressedFormat(session, in.data, seq, o);
    if (o.info)
      PrintInfo(session, o, seq, choice);
    else
      DecodeToFile(session, o, in, parts, choice, &out, &summary);
  } catch (const Failure& f) {
    if (isatty(2) && summary.frames) std::fputc('\n', stderr);
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", f.message.c_str());
    if (out)
      std::fprintf(stderr, "mpeg2ibp-decode: %u frames written to %s before the failure\n", summary.frames,
                   OutputName(o).c_str());
    status = 1;
  }
  if (out && std::fclose(out) != 0 && status == 0) {
    std::fprintf(stderr, "mpeg2ibp-decode: cannot write %s\n", OutputName(o).c_str());
    status = 1;
  }
  // Release the codec and the module.
  session.Close();
  // With the rasters on standard output, the summary goes to standard error.
  FILE* report = IsStdio(o.output) ? stderr : stdout;
  if (status == 0 && !o.info) {
    std::fprintf(report, "decoded %u frames %ux%u %s in %.3f s (%.1f fps)\n", summary.frames, summary.raster.width,
                 summary.raster.lines, o.format->name, summary.seconds,
                 summary.seconds > 0 ? summary.frames / summary.seconds : 0.0);
    for (const Change& c : summary.changes)
      std::fprintf(report, "from frame %u (new sequence at byte %zu): %ux%u, compression type %u \"%s\"\n", c.frame,
                   c.byte, c.raster.width, c.raster.lines, c.c.vcid, c.c.name.c_str());
  }
  return status;
}
