// mpeg2ibp-frame-decode: times frame-mode decoding of an MPEG-2 elementary
// stream straight through the decoder core, with host-held frame stores, to
// 8-bit 4:2:2 output (UYVY). For bench/decode_bench.sh; a measurement tool,
// not a player: it writes nothing.
//   mpeg2ibp-frame-decode FILE THREADS plain|sse2 [RUNS]
// Prints one line: frames, best and median milliseconds per run of the whole
// stream, frames per second of the best run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Source/MPEG2IBP/Mpeg2IBPCodec.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "dct/DCTFactory.h"
#include "platform/Aligned.h"

namespace {

// Byte range of one coded picture in the stream. Structure 3 means a frame picture and stays so
// unless a picture coding extension says otherwise; 1 and 2 are single fields.
struct Picture {
  std::size_t offset = 0, size = 0;
  u32 type = 0, structure = 3;
};

// Cuts the stream at start codes. A picture begins at the sequence or GOP header in front of it,
// if there is one, and ends at the first non-slice start code after its slices. A picture header
// without slices yields no entry.
std::vector<Picture> Split(const std::vector<u8>& s) {
  std::vector<Picture> out;
  // Offset of the earliest header waiting for its picture; npos when none is pending.
  std::size_t unit = std::string::npos;
  bool inSlices = false, have = false;
  Picture cur;
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] || s[i + 1] || s[i + 2] != 1) continue;
    const u8 c = s[i + 3];
    const bool slice = c >= 1 && c <= 0xAF;
    // The code that ends a picture is not consumed here: it goes on through the tests below, as it
    // may open the next one.
    if (!slice && inSlices) {
      cur.size = i - cur.offset;
      out.push_back(cur);
      have = inSlices = false;
      unit = std::string::npos;
    }
    if (slice) {
      // Slices that come before any picture header are ignored.
      inSlices = have;
    } else if (c == 0) {
      if (unit == std::string::npos) unit = i;
      cur = Picture{};
      cur.offset = unit;
      have = true;
      // The type follows the 10-bit temporal reference, so it sits in bits 5 to 3 of the second
      // byte: 0x5F >> 3 is 11, and 11 & 7 is 3, a B picture.
      if (i + 5 < s.size()) cur.type = (s[i + 5] >> 3) & 7;
    } else if (c == 0xB5 && have && i + 6 < s.size() && (s[i + 4] >> 4) == 8) {
      cur.structure = s[i + 6] & 3;
    } else if (c == 0xB3 || c == 0xB8) {
      if (unit == std::string::npos) unit = i;
    }
  }
  // No later start code closes the last picture, so it runs to the end of the data.
  if (inSlices) {
    cur.size = s.size() - cur.offset;
    out.push_back(cur);
  }
  return out;
}

// Width, height, 4:2:2 and progressive_sequence from the sequence header and
// its extension.
bool Probe(const std::vector<u8>& s, u32& w, u32& h, bool& c422, bool& progressive) {
  // Stops at the first sequence extension; a stream without one is refused, as is one whose
  // extension comes before any sequence header.
  for (std::size_t i = 0; i + 12 < s.size(); ++i) {
    if (s[i] || s[i + 1] || s[i + 2] != 1) continue;
    if (s[i + 3] == 0xB3) {
      // Two 12-bit fields share the middle byte: 78 04 38 in hex gives 0x780 = 1920 and 0x438 =
      // 1080.
      w = (u32(s[i + 4]) << 4) | (s[i + 5] >> 4);
      h = (u32(s[i + 5] & 15) << 8) | s[i + 6];
    } else if (s[i + 3] == 0xB5 && (s[i + 4] >> 4) == 1) {
      progressive = (s[i + 5] >> 3) & 1;
      c422 = ((s[i + 5] >> 1) & 3) == 2;
      return w != 0;
    }
  }
  return false;
}

// Owns a zeroed, 64-byte aligned block until the end of its scope; the destructor frees it, so it
// must not be copied.
struct Aligned {
  explicit Aligned(std::size_t n) : p(static_cast<u8*>(platform::AlignedAlloc(n, 64))) { std::memset(p, 0, n); }
  ~Aligned() { platform::AlignedFree(p); }
  u8* p;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE THREADS plain|sse2 [RUNS]\n", argv[0]);
    return 2;
  }
  const u32 threads = static_cast<u32>(std::atoi(argv[2]));
  const bool plain = std::strcmp(argv[3], "plain") == 0;
  // At least one run, because the best time and the division by runs below need it.
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  std::vector<u8> bytes;
  if (FILE* f = std::fopen(argv[1], "rb")) {
    u8 buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  u32 w = 0, h = 0;
  bool c422 = false, progressive = false;
  if (bytes.empty() || !Probe(bytes, w, h, c422, progressive)) {
    std::fprintf(stderr, "%s: no MPEG-2 sequence header\n", argv[1]);
    return 1;
  }
  if (plain) {
    // As on a processor without SSE2: every class the factories make and
    // every road the decoder picks is the plain one.
    ForcePlainRoadForTesting(true);
  }
  // Comes after the plain switch, because DCTFactory::Init reads that flag when it runs and keeps
  // the choice.
  VeskMPEG2IBPCodec::StartLibrary();
  std::unique_ptr<IVeskIBPCodecInterface> impl(VeskMPEG2IBPCodec::Create(nullptr, nullptr, nullptr));
  if (!impl) return 1;
  CompInfo_t row{};
  std::strcpy(row.Name, "bench");
  std::strcpy(row.CompressionFamilyName, "MPEG2");
  row.NumFields = progressive ? 1 : 2;
  row.StoredWidth = row.Width = row.DisplayWidth = w;
  // Interlaced material is described by field: 1080 frame lines become two fields of 540.
  row.StoredHeight = row.Height = row.DisplayHeight = progressive ? h : h / 2;
  row.ChromaSubSampling = c422 ? 1 : 256;
  row.FrameLayout = progressive ? 1 : 2;
  UDFInfo_t out{};
  out.ColorSpace = w > 720 ? 8 : 4;
  out.ColorComponentOrder = 2;  // Cb Y0 Cr Y1
  out.ChromaSubSampling = 1;
  out.Resolution = 1;
  out.SignalStandard = 8;
  out.ComponentType = 1;
  out.ComponentRangeType = 1;
  out.BufferFieldOrder = 1;
  out.RasterGeometryType = 1;
  if (impl->Setup(&out, &row, 2) != 0 || impl->SetNumberOfThreads(threads) != 0) {
    std::fprintf(stderr, "set-up failed: %d\n", impl->GetLastError());
    return 1;
  }
  const u32 rowBytes = w * 2;
  // Rounds up to an even number of macroblock rows, so that each field gets whole ones: 1080 gives
  // 68 (1088 lines), 720 gives 46 (736 lines).
  const u32 mbRows = ((h + 31) / 16) & ~1u;
  const std::size_t luma = std::size_t(w) * 16 * mbRows;
  const std::size_t storeBytes = c422 ? 2 * luma : luma + luma / 2;
  Aligned anchor0(storeBytes), anchor1(storeBytes), bStore(storeBytes), raster(std::size_t(rowBytes) * h);
  u8* anchors[2] = {anchor0.p, anchor1.p};

  const std::vector<Picture> pictures = Split(bytes);
  std::vector<double> times;
  std::size_t frames = 0;
  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    // Indices into anchors of the last two reference pictures; -1 until one has been decoded.
    int newest = -1, older = -1;
    frames = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const Picture& p = pictures[i];
      const Picture* second = nullptr;
      // A field picture takes the next entry as its second field. Advancing i here makes the pair
      // count as one frame.
      if (p.structure != 3 && i + 1 < pictures.size()) second = &pictures[++i];
      impl->SetInterFieldGapForDecode(0);
      impl->SetRowBytesForDecode(rowBytes);
      const u8* c2 = second ? bytes.data() + second->offset : nullptr;
      const u32 s2 = second ? static_cast<u32>(second->size) : 0;
      i32 r;
      // B pictures predict from both anchors and go to their own store, so neither reference is
      // overwritten.
      if (p.type == 3) {
        r = impl->Decode(bytes.data() + p.offset, c2, raster.p, older >= 0 ? anchors[older] : nullptr,
                         newest >= 0 ? anchors[newest] : nullptr, bStore.p, static_cast<u32>(p.size), s2, 0, 3);
      } else {
        const int target = newest < 0 ? 0 : 1 - newest;
        r = impl->Decode(bytes.data() + p.offset, c2, raster.p, newest >= 0 ? anchors[newest] : nullptr, nullptr,
                         anchors[target], static_cast<u32>(p.size), s2, 0, 3);
        older = newest;
        newest = target;
      }
      if (r != 0) ++failures;
      ++frames;
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::vector<double> sorted = times;
  // The front is the best run and the middle the median; with an even number of runs, the upper of
  // the two middle times.
  std::sort(sorted.begin(), sorted.end());
  std::printf("frames %zu best_ms %.1f median_ms %.1f fps %.1f failed %d\n", frames, sorted.front(),
              sorted[sorted.size() / 2], frames * 1000.0 / sorted.front(), failures / runs);
  return failures != 0 ? 1 : 0;
}
