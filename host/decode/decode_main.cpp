// mpeg2ibp-decode: decodes an MPEG-1/MPEG-2 video elementary stream through
// the codec module, loaded with dlopen as a host loads it, and writes the
// host raster of every picture in display order.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/Guids.h"
#include "framework/KOMPtr.h"
#include "host/HostRoot.h"
#include "host/decode/StreamScan.h"
#include "platform/Aligned.h"
#include "plugin/IRVDebug.h"

namespace {

using RegisterPluginFn = KOMResult (*)(IKOMUnknown*, IPluginDefinition**);
using RegisterComponentFn = KOMResult (*)(IKOMUnknown*, u32, IComponentDefinition**);
using GetClassFactoryFn = KOMResult (*)(IKOMUnknown*, const GUID&, const GUID&, void**);
using CanUnloadNowFn = KOMResult (*)(IKOMUnknown*);
using StartupFn = KOMResult (*)(IKOMUnknown*);
using ShutdownFn = KOMResult (*)();

constexpr const char* kModuleName = "RVVeskMPEG2IBPCodec.zep";
constexpr u32 kMaxThreads = 16;

enum class Mode { Stream, Picture, Frame };

struct OutputFormat {
  const char* name;
  u32 componentOrder;  // DF_ColorComponentOrder_t
  const char* description;
};
constexpr OutputFormat kFormats[] = {
    {"uyvy", 2, "8-bit Y'CbCr 4:2:2, bytes Cb Y0 Cr Y1 (ffmpeg uyvy422)"},
    {"yuyv", 1, "8-bit Y'CbCr 4:2:2, bytes Y0 Cb Y1 Cr (ffmpeg yuyv422)"},
};

struct Options {
  std::string input, output;
  const OutputFormat* format = &kFormats[0];
  u32 threads = 0;
  Mode mode = Mode::Stream;
  u64 chunk = 1u << 20;
  u32 resolution = 1;
  bool info = false, listFormats = false;
};

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: mpeg2ibp-decode INPUT -o OUTPUT [--format NAME] [--threads N]\n"
               "                       [--mode stream|picture|frame] [--chunk BYTES]\n"
               "                       [--resolution full|half|quarter]\n"
               "       mpeg2ibp-decode --info INPUT\n"
               "       mpeg2ibp-decode --list-formats\n");
}

bool ParseNumber(const std::string& text, u64 lo, u64 hi, u64* out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const u64 v = std::strtoull(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// 0 on success; 2 for a usage error (message printed).
int ParseArguments(int argc, char** argv, Options* o) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", why.c_str());
    Usage(stderr);
    return 2;
  };
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--list-formats") {
      o->listFormats = true;
    } else if (a == "--info") {
      o->info = true;
    } else if (a == "-h" || a == "--help") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "-o") {
      if (!value(&o->output)) return fail("-o needs a file name");
    } else if (a == "--format") {
      if (!value(&v)) return fail("--format needs a name");
      o->format = nullptr;
      for (const OutputFormat& f : kFormats)
        if (v == f.name) o->format = &f;
      if (!o->format) return fail("unknown format '" + v + "' (see --list-formats)");
    } else if (a == "--threads") {
      u64 n;
      if (!value(&v) || !ParseNumber(v, 1, kMaxThreads, &n)) return fail("--threads takes 1 to 16");
      o->threads = static_cast<u32>(n);
    } else if (a == "--mode") {
      if (!value(&v)) return fail("--mode needs stream, picture or frame");
      if (v == "stream") o->mode = Mode::Stream;
      else if (v == "picture") o->mode = Mode::Picture;
      else if (v == "frame") o->mode = Mode::Frame;
      else return fail("--mode takes stream, picture or frame");
    } else if (a == "--chunk") {
      if (!value(&v) || !ParseNumber(v, 1, 0xFFFFFFFFull, &o->chunk)) return fail("--chunk takes a byte count");
    } else if (a == "--resolution") {
      if (!value(&v)) return fail("--resolution needs full, half or quarter");
      if (v == "full") o->resolution = 1;
      else if (v == "half") o->resolution = 2;
      else if (v == "quarter") o->resolution = 4;
      else return fail("--resolution takes full, half or quarter");
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (o->listFormats) return 0;
  if (positional.size() != 1) return fail(positional.empty() ? "no input file" : "more than one input file");
  o->input = positional[0];
  if (!o->info && o->output.empty()) return fail("no output file (-o)");
  if (o->threads == 0) {
    const unsigned n = std::thread::hardware_concurrency();
    o->threads = n == 0 ? 1 : std::min<u32>(n, kMaxThreads);
  }
  return 0;
}

std::string ModulePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kModuleName;
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.find_last_of('/') + 1);
  return dir + kModuleName;
}

struct AlignedBlock {
  u8* data = nullptr;
  std::size_t size = 0;
  AlignedBlock() = default;
  explicit AlignedBlock(std::size_t n) : size(n) {
    data = static_cast<u8*>(std::aligned_alloc(64, (n + 63) & ~std::size_t{63}));
    if (data) std::memset(data, 0, size);
  }
  ~AlignedBlock() { std::free(data); }
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
};

// Everything the program holds of the module and the host, released in order.
class Session {
 public:
  ~Session() { Close(); }

  bool Load(std::string* error) {
    const std::string path = ModulePath();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      *error = std::string("cannot load the codec module: ") + dlerror();
      return false;
    }
    registerPlugin_ = reinterpret_cast<RegisterPluginFn>(dlsym(handle_, "ZEP2RegisterPlugin"));
    registerComponent_ = reinterpret_cast<RegisterComponentFn>(dlsym(handle_, "ZEP2RegisterComponent"));
    getClassFactory_ = reinterpret_cast<GetClassFactoryFn>(dlsym(handle_, "ZEP2GetClassFactory"));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(dlsym(handle_, "ZEP2CanUnloadNow"));
    startup_ = reinterpret_cast<StartupFn>(dlsym(handle_, "ZEP2Startup"));
    shutdown_ = reinterpret_cast<ShutdownFn>(dlsym(handle_, "ZEP2Shutdown"));
    if (!registerPlugin_ || !registerComponent_ || !getClassFactory_ || !canUnloadNow_ || !startup_ ||
        !shutdown_) {
      *error = "the codec module lacks one of its six entry points";
      return false;
    }
    return true;
  }

  bool Start(std::string* error) {
    KOMPtr<IPluginDefinition> plugin;
    if (const KOMResult r = registerPlugin_(&root_, plugin.Out()); r != 0)
      return Fail(error, "plug-in registration failed", r);
    KOMPtr<IComponentDefinition> component;
    if (const KOMResult r = registerComponent_(&root_, 0, component.Out()); r != 0)
      return Fail(error, "component registration failed", r);
    if (const KOMResult r = startup_(&root_); r != 0) return Fail(error, "module start-up failed", r);
    started_ = true;
    KOMPtr<IKOMClassFactory> factory;
    if (const KOMResult r = getClassFactory_(&root_, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, factory.OutVoid());
        r != 0)
      return Fail(error, "no class factory", r);
    if (const KOMResult r = factory->CreateInstance(&root_, nullptr, IID_ICodec, codec_.OutVoid()); r != 0)
      return Fail(error, "cannot create the codec", r);
    if (const KOMResult r = codec_->QueryInterface(IID_IRVDebug, debug_.OutVoid()); r != 0)
      return Fail(error, "the codec has no debug interface", r);
    return true;
  }

  void Close() {
    debug_.Reset();
    codec_.Reset();
    if (started_) {
      shutdown_();
      started_ = false;
    }
    if (handle_ && canUnloadNow_ && canUnloadNow_(&root_) == 0) {
      dlclose(handle_);
    }
    handle_ = nullptr;
  }

  // The codec's account of a failure: its last engine result and text, and
  // the diagnostic lines it wrote.
  std::string Explain(u32 result) {
    std::string s = "framework result " + std::to_string(result);
    u32 code = 0;
    if (debug_ && debug_->GetLastError(&code) == 0 && code != 0) {
      char text[128] = {};
      if (debug_->GetErrorString(static_cast<i32>(code), text, sizeof text) == 0) {
        std::string t(text);
        while (!t.empty() && (t.back() == '\t' || t.back() == ' ')) t.pop_back();
        s += ", engine result " + std::to_string(static_cast<i32>(code)) + " " + t;
      }
    }
    const std::vector<HostDebugLine> lines = root_.Log().PrinterLines();
    for (std::size_t i = logMark_; i < lines.size(); ++i) {
      const HostDebugLine& line = lines[i];
      if (line.level != 1) continue;
      std::string t = line.text;
      while (!t.empty() && t.back() == '\n') t.pop_back();
      s += "\n  " + t;
    }
    return s;
  }

  // Later explanations show only what the codec wrote from here on.
  void MarkLog() { logMark_ = root_.Log().PrinterLines().size(); }

  HostRoot& Root() { return root_; }
  ICodec* Codec() { return codec_.Get(); }

 private:
  bool Fail(std::string* error, const char* what, KOMResult r) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(r));
    *error = std::string(what) + " (" + hex + ")";
    return false;
  }

  HostRoot root_;
  void* handle_ = nullptr;
  bool started_ = false;
  RegisterPluginFn registerPlugin_ = nullptr;
  RegisterComponentFn registerComponent_ = nullptr;
  GetClassFactoryFn getClassFactory_ = nullptr;
  CanUnloadNowFn canUnloadNow_ = nullptr;
  StartupFn startup_ = nullptr;
  ShutdownFn shutdown_ = nullptr;
  KOMPtr<ICodec> codec_;
  KOMPtr<IRVDebug> debug_;
  std::size_t logMark_ = 0;
};

template <class T>
T Read(IRVUnknown* o, const GUID& key, T fallback) {
  T v = fallback;
  o->GetValue(key, &v);
  return v;
}
u32 ReadU32(IRVUnknown* o, const GUID& key) { return Read<u32>(o, key, 0); }
std::string ReadName(IRVUnknown* o) {
  char text[256] = {};
  u32 size = sizeof text;
  if (o->GetValue(PropKey_Name, text, &size) != 0) return "";
  return std::string(text);
}

struct FormatChoice {
  u32 vcid = 0, signalStandard = 0, storedWidth = 0, storedHeight = 0, numFields = 0;
  u32 chroma = 0, colorSpace = 0, componentRange = 0;
  std::string name;
};

FormatChoice Describe(IDataFormat* f) {
  FormatChoice c;
  c.vcid = ReadU32(f, PropKey_VCID);
  c.signalStandard = Read<DF_SignalStandard_t>(f, PropKey_SignalStandard, DF_SignalStandard_t{0});
  c.storedWidth = ReadU32(f, PropKey_StoredWidth);
  c.storedHeight = ReadU32(f, PropKey_StoredHeight);
  c.numFields = ReadU32(f, PropKey_NumFields);
  c.chroma = Read<DF_ChromaSubSampling_t>(f, PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{0});
  c.colorSpace = Read<DF_ColorSpace_t>(f, PropKey_ColorSpace, DF_ColorSpace_t{0});
  c.componentRange = Read<DF_ComponentRangeType_t>(f, PropKey_ComponentRangeType, DF_ComponentRangeType_t{0});
  c.name = ReadName(f);
  return c;
}

// Walks the codec's published compressed formats; `accept` sees each and
// answers true to stop there. The format left behind is the last one seen.
template <class Accept>
KOMPtr<IDataFormat> WalkFormats(ICodec* codec, Accept accept) {
  KOMPtr<IDataFormat> format;
  IDataFormat* raw = nullptr;
  if (codec->GetDataFormat(&raw) != 0 || !raw) return {};
  format.Attach(raw);
  for (u32 n = 0; n < 1000; ++n) {
    if (accept(format.Get())) return format;
    IDataFormat* cur = format.Get();
    if (codec->GetDataFormat(&cur) != 0) break;
  }
  return {};
}

bool IsInterlacedStandard(u32 standard) { return standard == 2 || standard == 8 || standard == 32; }

// The host's choice when the preset found nothing: the published type with
// the stream's coded size that agrees with it on the most points.
KOMPtr<IDataFormat> ChooseBySize(ICodec* codec, const SequenceSummary& s) {
  int bestScore = -1;
  u32 bestVcid = 0, bestStandard = 0;
  const u32 chroma = s.chromaFormat == 2 ? 1u : 256u;
  WalkFormats(codec, [&](IDataFormat* f) {
    const FormatChoice c = Describe(f);
    // The engine decodes into frame stores of the type's chroma format.
    if (c.storedWidth != s.width || c.storedHeight * c.numFields != s.height || c.chroma != chroma) return false;
    int score = 0;
    const bool mpeg1Row = c.name.find("MPEG1") != std::string::npos;
    if (mpeg1Row == !s.mpeg2) score += 4;
    if ((c.numFields == 1) == s.progressive || IsInterlacedStandard(c.signalStandard) == !s.progressive) score += 2;
    if (score > bestScore) {
      bestScore = score;
      bestVcid = c.vcid;
      bestStandard = c.signalStandard;
    }
    return false;
  });
  if (bestScore < 0) return {};
  return WalkFormats(codec, [&](IDataFormat* f) {
    return ReadU32(f, PropKey_VCID) == bestVcid &&
           Read<DF_SignalStandard_t>(f, PropKey_SignalStandard, DF_SignalStandard_t{0}) == bestStandard;
  });
}

struct Raster {
  u32 width = 0, lines = 0, rowBytes = 0;
  std::size_t bytes = 0;      // what one frame writes to the output file
  std::size_t capacity = 0;   // what the buffer holds, with room for coded lines
};

// The uncompressed format the program asks for: the coded picture as stored
// (geometry 4), in the compressed format's signal standard.
KOMPtr<IDataFormat> MakeOutputFormat(Session& s, const FormatChoice& c, const Options& o, Raster* raster) {
  KOMPtr<IDataFormat> f;
  f.Attach(s.Root().NewDataFormat(false));
  const bool interlaced = IsInterlacedStandard(c.signalStandard);
  const u32 fieldOrder = o.resolution == 1 ? (interlaced ? 1u : 64u) : (interlaced ? 16u : 512u);
  HostPropertyBag& bag = HostDataFormat::From(f.Get())->Bag();
  bag.Put(PropKey_ColorSpace, DF_ColorSpace_t{c.colorSpace ? c.colorSpace : 4u});
  bag.Put(PropKey_ColorComponentOrder, DF_ColorComponentOrder_t{o.format->componentOrder});
  bag.Put(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{1});
  bag.Put(PropKey_Resolution, DF_Resolution_t{o.resolution});
  bag.Put(PropKey_SignalStandard, DF_SignalStandard_t{c.signalStandard});
  bag.Put(PropKey_ComponentType, DF_ComponentType_t{1});
  bag.Put(PropKey_ComponentRangeType, DF_ComponentRangeType_t{c.componentRange});
  bag.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{fieldOrder});
  bag.Put(PropKey_BufferLineOrientation, DF_BufferLineOrientation_t{1});
  bag.Put(PropKey_RasterGeometryType, DF_RasterGeometryType_t{4});
  bag.Put(PropKey_DFFlagA, komFalse);
  bag.Put(PropKey_UDFField11, u32{0});
  bag.Put(PropKey_DFFlagB, komFalse);
  const u32 frameLines = c.storedHeight * c.numFields;
  raster->width = c.storedWidth / o.resolution;
  raster->lines = frameLines / o.resolution;
  raster->rowBytes = (raster->width * 2 + 15) & ~15u;
  raster->bytes = static_cast<std::size_t>(raster->width) * 2 * raster->lines;
  // Room for every coded line (a multiple of 32) at full resolution: the
  // engine is never told the buffer's size.
  const u32 codedLines = ((frameLines + 31) & ~31u) + 32;
  raster->capacity = static_cast<std::size_t>(raster->rowBytes) * codedLines;
  return f;
}

class FrameWriter {
 public:
  FrameWriter(FILE* out, const Raster& raster, bool progress) : out_(out), raster_(raster), progress_(progress) {}
  bool Write(const u8* buffer) {
    for (u32 y = 0; y < raster_.lines; ++y)
      if (std::fwrite(buffer + static_cast<std::size_t>(y) * raster_.rowBytes, 1, raster_.width * 2u, out_) !=
          raster_.width * 2u)
        return false;
    ++frames_;
    if (progress_) std::fprintf(stderr, "\rdecoded %u frames", frames_);
    return true;
  }
  u32 Frames() const { return frames_; }

 private:
  FILE* out_;
  Raster raster_;
  bool progress_;
  u32 frames_ = 0;
};

struct Failure {
  std::string message;
};

void SetBuffer(IBufferDescriptor* d, const void* data, u64 size) {
  HostPropertyBag& bag = static_cast<HostBufferDescriptor*>(d)->Bag();
  bag.Put(PropKey_Buffer, const_cast<void*>(data));
  bag.Put(PropKey_BufferSize, static_cast<u32>(size));
}

HostBufferDescriptor* NewDescriptor(Session& s) { return s.Root().NewBufferDescriptor(); }

struct DescriptorRef {
  HostBufferDescriptor* d;
  explicit DescriptorRef(HostBufferDescriptor* p) : d(p) {}
  ~DescriptorRef() {
    if (d) d->Release();
  }
  DescriptorRef(const DescriptorRef&) = delete;
  DescriptorRef& operator=(const DescriptorRef&) = delete;
  IBufferDescriptor* operator->() const { return d; }
  IBufferDescriptor* get() const { return d; }
};

bool Emitted(u32 displayStatus) { return displayStatus == 8 || displayStatus == 32 || displayStatus == 128; }

// Stream mode in chunks, then the drain.
void DecodeChunks(Session& s, const std::vector<u8>& data, const Options& o, AlignedBlock& raster,
                  const Raster& r, DescriptorRef& outDesc, FrameWriter& writer) {
  ICodec* codec = s.Codec();
  DescriptorRef in(NewDescriptor(s));
  std::size_t pos = 0;
  u32 refusals = 0;
  auto status = [&](IBufferDescriptor* d) {
    BD_BufferStatus_t v{0};
    d->GetValue(PropKey_BufferStatus, &v);
    return static_cast<u32>(v);
  };
  while (pos < data.size()) {
    const std::size_t n = std::min<std::size_t>(o.chunk, data.size() - pos);
    SetBuffer(in.get(), data.data() + pos, n);
    in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{0});
    outDesc.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    if (const u32 rc = codec->ProcessStream(in.get(), outDesc.get()); rc != 0)
      throw Failure{"decoding failed at byte " + std::to_string(pos) + ": " + s.Explain(rc)};
    if (Emitted(status(outDesc.get())) && !writer.Write(raster.data)) throw Failure{"cannot write the output"};
    if (status(in.get()) == 4) {
      if (++refusals > 64) throw Failure{"the codec keeps refusing a chunk of " + std::to_string(n) + " bytes"};
      continue;
    }
    refusals = 0;
    pos += n;
  }
  for (u32 i = 0; i < 64; ++i) {
    SetBuffer(in.get(), nullptr, 0);
    in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{256});
    outDesc.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    if (const u32 rc = codec->ProcessStream(in.get(), outDesc.get()); rc != 0)
      throw Failure{"finishing the stream failed: " + s.Explain(rc)};
    const u32 shown = status(outDesc.get());
    if (Emitted(shown) && !writer.Write(raster.data)) throw Failure{"cannot write the output"};
    if (shown == 64 && status(in.get()) == 2) return;
  }
  (void)r;
}

// Stream mode with one whole picture per call, then one flush.
void DecodeWholePictures(Session& s, const std::vector<u8>& data, const std::vector<PictureUnit>& units,
                         AlignedBlock& raster, DescriptorRef& outDesc, FrameWriter& writer) {
  ICodec* codec = s.Codec();
  DescriptorRef in(NewDescriptor(s));
  auto shown = [&] {
    BD_BufferStatus_t v{0};
    outDesc->GetValue(PropKey_BufferStatus, &v);
    return static_cast<u32>(v);
  };
  for (const PictureUnit& u : units) {
    SetBuffer(in.get(), data.data() + u.offset, u.size);
    in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{1});
    outDesc.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
    if (const u32 rc = codec->ProcessStream(in.get(), outDesc.get()); rc != 0)
      throw Failure{"decoding the picture at byte " + std::to_string(u.offset) + " failed: " + s.Explain(rc)};
    if (Emitted(shown()) && !writer.Write(raster.data)) throw Failure{"cannot write the output"};
  }
  if (units.empty()) return;
  SetBuffer(in.get(), nullptr, 0);
  in.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{256});
  outDesc.d->Bag().Put(PropKey_BufferStatus, BD_BufferStatus_t{64});
  if (const u32 rc = codec->ProcessStream(in.get(), outDesc.get()); rc != 0)
    throw Failure{"finishing the stream failed: " + s.Explain(rc)};
  if (Emitted(shown()) && !writer.Write(raster.data)) throw Failure{"cannot write the output"};
}

// Frame mode: the program keeps the reference frame stores and puts the
// pictures in display order itself.
void DecodeFrames(Session& s, const std::vector<u8>& data, const std::vector<PictureUnit>& units,
                  const SequenceSummary& seq, AlignedBlock& raster, DescriptorRef& outDesc, FrameWriter& writer) {
  ICodec* codec = s.Codec();
  const std::size_t storeBytes =
      static_cast<std::size_t>((seq.width + 15) & ~15u) * ((seq.height + 31) & ~31u) * 2 + 4096;
  AlignedBlock stores[3] = {AlignedBlock(storeBytes), AlignedBlock(storeBytes), AlignedBlock(storeBytes)};
  for (const AlignedBlock& b : stores)
    if (!b.data) throw Failure{"out of memory for the frame stores"};
  DescriptorRef c1(NewDescriptor(s)), c2(NewDescriptor(s)), ref1(NewDescriptor(s)), ref2(NewDescriptor(s)),
      target(NewDescriptor(s));
  int older = -1, newer = -1;  // indices of the reference stores
  const bool mpeg1 = !seq.mpeg2;

  auto call = [&](const PictureUnit* first, const PictureUnit* second, int fwd, int bwd, int into, u32 mask) {
    SetBuffer(c1.get(), first ? data.data() + first->offset : nullptr, first ? first->size : 0);
    SetBuffer(c2.get(), second ? data.data() + second->offset : nullptr, second ? second->size : 0);
    SetBuffer(ref1.get(), stores[fwd].data, storeBytes);
    SetBuffer(ref2.get(), stores[bwd].data, storeBytes);
    SetBuffer(target.get(), stores[into].data, storeBytes);
    const u32 rc = codec->DecodeFrame(c1.get(), c2.get(), ref1.get(), ref2.get(), target.get(), outDesc.get(), mask);
    if (rc != 0)
      throw Failure{std::string(first ? "decoding the picture at byte " + std::to_string(first->offset)
                                      : "re-formatting a held picture") +
                    " failed: " + s.Explain(rc)};
  };
  auto emit = [&] {
    if (!writer.Write(raster.data)) throw Failure{"cannot write the output"};
  };
  // Masks: 3 the picture just decoded, 0xC0 the forward reference; an
  // output-only call needs 64 or more, so 0xC3 keeps the picture just decoded.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PictureUnit* first = &units[i];
    const PictureUnit* second = nullptr;
    if (first->structure != 3 && i + 1 < units.size() && units[i + 1].structure != 3) second = &units[++i];
    const bool reference = first->codingType == 1 || first->codingType == 2;
    if (reference) {
      const int into = older >= 0 ? older : (newer == 0 ? 1 : 0);
      if (newer < 0) {
        call(first, second, into == 0 ? 1 : 0, 2, into, 3);  // nothing to show yet
      } else {
        call(first, second, newer, newer, into, 0xC0);      // shows the previous reference
        if (mpeg1) call(nullptr, nullptr, newer, newer, into, 0xC0);
        emit();
      }
      older = newer;
      newer = into;
    } else {
      if (older < 0 || newer < 0) continue;  // a B picture without two references is not shown
      const int into = 3 - older - newer;
      call(first, second, older, newer, into, 3);
      if (mpeg1) call(nullptr, nullptr, older, newer, into, 0xC3);
      emit();
    }
  }
  if (newer >= 0) {
    call(nullptr, nullptr, newer, newer, newer, 0xC0);
    emit();
  }
}

int PrintFormats() {
  for (const OutputFormat& f : kFormats) std::printf("%-6s %s\n", f.name, f.description);
  return 0;
}

bool ReadFile(const std::string& path, std::vector<u8>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Run(const Options& o) {
  std::vector<u8> data;
  if (!ReadFile(o.input, &data)) {
    std::fprintf(stderr, "mpeg2ibp-decode: cannot read %s: %s\n", o.input.c_str(), std::strerror(errno));
    return 1;
  }
  const SequenceSummary seq = ScanSequence(data);
  if (!seq.found) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s: no sequence header (not an MPEG-1/MPEG-2 video stream)\n",
                 o.input.c_str());
    return 1;
  }

  Session session;
  std::string error;
  if (!session.Load(&error) || !session.Start(&error)) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", error.c_str());
    return 1;
  }
  ICodec* codec = session.Codec();
  FILE* out = nullptr;
  int status = 0;
  u32 frames = 0;
  Raster raster;
  std::string formatName;
  double seconds = 0;
  try {
    // A first configuration with the codec's default type, so the preset can
    // run; then the type the preset (or, failing it, the size) chose.
    KOMPtr<IDataFormat> declared = WalkFormats(codec, [](IDataFormat*) { return true; });
    if (!declared) throw Failure{"the codec publishes no compressed format"};
    Raster scratch;
    KOMPtr<IDataFormat> first = MakeOutputFormat(session, Describe(declared.Get()), o, &scratch);
    if (const u32 rc = codec->SetInputOutputDataFormats(declared.Get(), first.Get()); rc != 0)
      throw Failure{"cannot configure the codec: " + session.Explain(rc)};

    DescriptorRef sample(NewDescriptor(session));
    // The header and what follows it: the engine stops at the first GOP or
    // picture, and a header without matrices or extension is shorter than
    // the least it accepts.
    const std::size_t sampleBytes =
        std::min<std::size_t>(std::max<std::size_t>(seq.sampleSize, 4096), data.size() - seq.headerOffset);
    SetBuffer(sample.get(), data.data() + seq.headerOffset, sampleBytes);
    const u32 preset = codec->Preset(sample.get(), declared.Get());
    KOMPtr<IDataFormat> chosen;
    const char* how = "preset";
    if (preset == 0) {
      chosen = declared;
      how = "preset (declared type fits)";
    } else if (preset == 200 || preset == 201 || preset == 202 || preset == 203 || preset == 12) {
      const u32 vcid = ReadU32(sample.get(), PropKey_VCID);
      const u32 standard = Read<DF_SignalStandard_t>(sample.get(), PropKey_SignalStandard, DF_SignalStandard_t{0});
      chosen = WalkFormats(codec, [&](IDataFormat* f) {
        return ReadU32(f, PropKey_VCID) == vcid &&
               Read<DF_SignalStandard_t>(f, PropKey_SignalStandard, DF_SignalStandard_t{0}) == standard;
      });
    }
    if (!chosen) {
      chosen = ChooseBySize(codec, seq);
      how = "coded size (preset found no type)";
    }
    if (!chosen)
      throw Failure{"the codec has no compression type for a " + std::to_string(seq.width) + "x" +
                    std::to_string(seq.height) + (seq.chromaFormat == 2 ? " 4:2:2 " : " 4:2:0 ") +
                    ProfileLevelName(seq) + " stream"};
    const FormatChoice c = Describe(chosen.Get());

    if (o.info) {
      std::printf("stream            %s\n", o.input.c_str());
      std::printf("video             %s\n", seq.mpeg2 ? "MPEG-2" : "MPEG-1");
      std::printf("size              %ux%u\n", seq.width, seq.height);
      std::printf("profile@level     %s\n", ProfileLevelName(seq).c_str());
      std::printf("chroma            %s\n", seq.chromaFormat == 2 ? "4:2:2" : seq.chromaFormat == 3 ? "4:4:4" : "4:2:0");
      std::printf("scan              %s\n", seq.progressive ? "progressive" : "interlaced");
      std::printf("frame rate        %.3f\n", FrameRateOf(seq.frameRateCode));
      std::printf("aspect code       %u\n", seq.aspectCode);
      std::printf("bit rate          %llu bit/s\n", static_cast<unsigned long long>(seq.bitRateValue) * 400ull);
      std::printf("vbv buffer        %u bytes\n", seq.vbvSizeValue * 2048u);
      std::printf("preset result     %u\n", preset);
      std::printf("compression type  %u \"%s\" signal standard %u, stored %ux%u, %u field(s), chosen by %s\n",
                  c.vcid, c.name.c_str(), c.signalStandard, c.storedWidth, c.storedHeight, c.numFields, how);
    } else {
      KOMPtr<IDataFormat> outFormat = MakeOutputFormat(session, c, o, &raster);
      if (const u32 rc = codec->SetInputOutputDataFormats(chosen.Get(), outFormat.Get()); rc != 0)
        throw Failure{"cannot configure the codec for type " + std::to_string(c.vcid) + ": " + session.Explain(rc)};
      if (const u32 rc = codec->SetValue(PropKey_ThreadCount, u32{o.threads}); rc != 0)
        throw Failure{"cannot use " + std::to_string(o.threads) + " threads: " + session.Explain(rc)};
      formatName = o.format->name;
      session.MarkLog();

      AlignedBlock buffer(raster.capacity);
      if (!buffer.data) throw Failure{"out of memory for the output raster"};
      DescriptorRef outDesc(NewDescriptor(session));
      SetBuffer(outDesc.get(), buffer.data, raster.capacity);
      outDesc.d->Bag().Put(PropKey_RowBytes, raster.rowBytes);
      outDesc.d->Bag().Put(PropKey_InterFieldGap, u32{0});

      out = std::fopen(o.output.c_str(), "wb");
      if (!out) throw Failure{"cannot open " + o.output + ": " + std::strerror(errno)};
      FrameWriter writer(out, raster, isatty(2) != 0);
      const auto t0 = std::chrono::steady_clock::now();
      try {
        switch (o.mode) {
          case Mode::Stream:
            DecodeChunks(session, data, o, buffer, raster, outDesc, writer);
            break;
          case Mode::Picture:
            DecodeWholePictures(session, data, SplitPictures(data), buffer, outDesc, writer);
            break;
          case Mode::Frame:
            DecodeFrames(session, data, SplitPictures(data), seq, buffer, outDesc, writer);
            break;
        }
      } catch (...) {
        frames = writer.Frames();
        throw;
      }
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      frames = writer.Frames();
      if (isatty(2)) std::fputc('\n', stderr);
    }
  } catch (const Failure& f) {
    if (isatty(2) && frames) std::fputc('\n', stderr);
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", f.message.c_str());
    if (out) std::fprintf(stderr, "mpeg2ibp-decode: %u frames written to %s before the failure\n", frames,
                          o.output.c_str());
    status = 1;
  }
  if (out && std::fclose(out) != 0 && status == 0) {
    std::fprintf(stderr, "mpeg2ibp-decode: cannot write %s\n", o.output.c_str());
    status = 1;
  }
  session.Close();
  if (status == 0 && !o.info)
    std::printf("decoded %u frames %ux%u %s in %.3f s (%.1f fps)\n", frames, raster.width, raster.lines,
                formatName.c_str(), seconds, seconds > 0 ? frames / seconds : 0.0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int r = ParseArguments(argc, argv, &o); r != 0) return r;
  if (o.listFormats) return PrintFormats();
  return Run(o);
}
