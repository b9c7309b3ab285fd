/*
 * Loads the codec module, brings one codec instance up and down, and sets it up for a stream. A
 * Session gets its entry points from Load or UseLinked, Start then registers, starts and creates,
 * and Close takes it all down. On a started session ChooseCompressedFormat finds the published
 * type that fits the stream, and ConfigureDecode pairs that choice with the output format and
 * returns the raster to expect. Both set formats on the one shared codec, as do the trials of
 * OfferedLayouts, so the last call decides its state. Explain words the codec's refusals from its
 * last error and the log since the last mark.
 */
#include "host/decode/ModuleSession.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "framework/RVCodecResults.h"
#include "host/decode/Messages.h"

namespace {

constexpr const char* kModuleName = "RVVeskMPEG2IBPCodec.zep";
constexpr const char* kLayoutAdvice = "--info INPUT lists the layouts the codec takes for the stream";

// Looks beside the running program, whatever the working directory: /opt/x/bin/run gives
// /opt/x/bin/ plus the module's name. If the link cannot be read the bare name is left, and dlopen
// then goes through its library search path.
std::string ModulePath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kModuleName;
  // readlink writes no terminator, hence the byte held back in the size above.
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.find_last_of('/') + 1);
  return dir + kModuleName;
}

template <class T>
T Read(IRVUnknown* o, const GUID& key, T fallback) {
  // The result of GetValue is not looked at: v starts as the fallback, which is what comes back
  // when the property is not written.
  T v = fallback;
  o->GetValue(key, &v);
  return v;
}
u32 ReadU32(IRVUnknown* o, const GUID& key) { return Read<u32>(o, key, 0); }
u32 ReadStandard(IRVUnknown* o) { return Read<DF_SignalStandard_t>(o, PropKey_SignalStandard, DF_SignalStandard_t{0}); }
std::string ReadName(IRVUnknown* o) {
  char text[256] = {};
  u32 size = sizeof text;
  if (o->GetValue(PropKey_Name, text, &size) != 0) return "";
  return std::string(text);
}

// Takes the properties as plain values, which outlast the format object that WalkFormats moves
// from type to type. verticalSize is not read here: it belongs to the stream, and
// ChooseCompressedFormat fills it in.
FormatChoice Describe(IDataFormat* f) {
  FormatChoice c;
  c.vcid = ReadU32(f, PropKey_VCID);
  c.signalStandard = ReadStandard(f);
  c.storedWidth = ReadU32(f, PropKey_StoredWidth);
  c.storedHeight = ReadU32(f, PropKey_StoredHeight);
  c.numFields = ReadU32(f, PropKey_NumFields);
  c.height = ReadU32(f, PropKey_Height);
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
  // A null pointer asks the codec for its first format; Attach takes over the reference that comes
  // with it.
  KOMPtr<IDataFormat> format;
  IDataFormat* raw = nullptr;
  if (codec->GetDataFormat(&raw) != 0 || !raw) return {};
  format.Attach(raw);
  // The bound ends the walk even if the codec does not report the end of its list.
  for (u32 n = 0; n < 1000; ++n) {
    if (accept(format.Get())) return format;
    // The codec is handed the current object and moves that same one on, so cur is not read back.
    // An accept that wants to remember a type must note its values, not the pointer.
    IDataFormat* cur = format.Get();
    if (codec->GetDataFormat(&cur) != 0) break;
  }
  return {};
}

// Number and standard must both agree. Null when no published type has the pair, which
// ChooseCompressedFormat takes as the cue to go by size.
KOMPtr<IDataFormat> FindType(ICodec* codec, u32 vcid, u32 standard) {
  return WalkFormats(codec,
                     [&](IDataFormat* f) { return ReadU32(f, PropKey_VCID) == vcid && ReadStandard(f) == standard; });
}

bool IsInterlacedStandard(u32 standard) { return standard == 2 || standard == 8 || standard == 32; }

// Used for the declared format and for the raster plan alike, so that the two agree. A type that
// publishes no colour space (0) counts as 4.
u32 ColorSpaceOf(const FormatChoice& c, const OutputFormat& format) {
  if (format.colorSpace != kStreamColorSpace) return format.colorSpace;
  return c.colorSpace ? c.colorSpace : 4u;
}

// The types' chroma code for the stream's chroma_format; 0 for one no type
// has (4:4:4, reserved).
u32 TypeChroma(const SequenceSummary& s) { return s.chromaFormat == 1 ? 256u : s.chromaFormat == 2 ? 1u : 0u; }

// The host's choice when the preset found nothing: the published type with
// the stream's coded size and chroma that agrees with it on the most points.
// An interlaced picture codes its macroblock rows in pairs, one a field: a
// type holds it only where its stores have those rows (720 lines take 46,
// one more than the progressive 720-line types store). The 352-wide types
// decode every sequence as progressive.
bool HoldsCodedRows(const FormatChoice& c, const SequenceSummary& s) {
  if (s.progressive || c.storedWidth == 352) return true;
  // On the left the rows the picture needs, rounded up to pairs; on the right those the stores
  // have. 720 interlaced lines give 2 * (751 / 32) = 46 against 735 / 16 = 45 and are refused;
  // 1080 lines in stores of 1080 give 2 * (1111 / 32) = 68 against 1095 / 16 = 68 and fit.
  return 2 * ((s.height + 31) / 32) <= (c.storedHeight * c.numFields + 15) / 16;
}

KOMPtr<IDataFormat> ChooseBySize(ICodec* codec, const SequenceSummary& s) {
  // Below the lowest score, so a type that fits in size and chroma but agrees on nothing else is
  // still taken, with 0.
  int bestScore = -1;
  u32 bestVcid = 0, bestStandard = 0;
  const u32 chroma = TypeChroma(s);
  if (chroma == 0) return {};
  WalkFormats(codec, [&](IDataFormat* f) {
    const FormatChoice c = Describe(f);
    // The engine decodes into frame stores of the type's chroma format.
    if (c.storedWidth != s.width || c.storedHeight * c.numFields != s.height || c.chroma != chroma) return false;
    // The MPEG kind weighs 4 and the scan 2, so the kind decides first: for an interlaced MPEG-2
    // stream a progressive MPEG-2 type scores 4, an interlaced MPEG1 one 2.
    int score = 0;
    const bool mpeg1Row = c.name.find("MPEG1") != std::string::npos;
    if (mpeg1Row == !s.mpeg2) score += 4;
    // Either sign is enough: the field count or the signal standard matching the stream's scan.
    if ((c.numFields == 1) == s.progressive || IsInterlacedStandard(c.signalStandard) == !s.progressive) score += 2;
    // Strictly greater, so of equal types the first published one is kept.
    if (score > bestScore) {
      bestScore = score;
      bestVcid = c.vcid;
      bestStandard = c.signalStandard;
    }
    return false;
  });
  if (bestScore < 0) return {};
  // The walk has moved its object past the best type, so a second walk fetches it by the values
  // noted.
  return FindType(codec, bestVcid, bestStandard);
}

// The uncompressed format the program asks for, declared as a host declares
// it: the pixel format, the layout, and the compressed format's signal
// standard and range.
KOMPtr<IDataFormat> MakeOutputFormat(Session& s, const FormatChoice& c, const OutputFormat& format,
                                     const Layout& layout) {
  KOMPtr<IDataFormat> f;
  f.Attach(s.Root().NewDataFormat(false));
  // Tests what was asked for, not the resolved colour space: a format that follows the stream is
  // declared as non-RGB.
  const bool rgb = format.colorSpace == kColorSpaceRGB;
  HostPropertyBag& bag = HostDataFormat::From(f.Get())->Bag();
  bag.Put(PropKey_ColorSpace, DF_ColorSpace_t{ColorSpaceOf(c, format)});
  bag.Put(PropKey_ColorComponentOrder, DF_ColorComponentOrder_t{format.componentOrder});
  // Output other than RGB is declared 4:2:2 (1, as in TypeChroma), also for a 4:2:0 stream.
  bag.Put(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{rgb ? 4u : 1u});
  bag.Put(PropKey_Resolution, DF_Resolution_t{layout.resolution});
  bag.Put(PropKey_SignalStandard, DF_SignalStandard_t{c.signalStandard});
  bag.Put(PropKey_ComponentType, DF_ComponentType_t{format.componentType});
  bag.Put(PropKey_ComponentRangeType, DF_ComponentRangeType_t{c.componentRange});
  bag.Put(PropKey_BufferFieldOrder, DF_BufferFieldOrder_t{layout.fieldOrder});
  bag.Put(PropKey_BufferLineOrientation, DF_BufferLineOrientation_t{1});
  bag.Put(PropKey_RasterGeometryType, DF_RasterGeometryType_t{layout.geometry});
  bag.Put(PropKey_DFFlagA, rgb ? komTrue : komFalse);
  bag.Put(PropKey_UDFField11, u32{0});
  bag.Put(PropKey_DFFlagB, rgb ? komTrue : komFalse);
  return f;
}

Layout LayoutOf(const FormatChoice& c, const Options& o) {
  Layout l;
  l.geometry = o.geometry;
  l.resolution = o.resolution;
  // 0 stands for no order given in the options; the default then follows from the type's standard
  // and the resolution.
  l.fieldOrder = o.fieldOrder ? o.fieldOrder : DefaultFieldOrder(IsInterlacedStandard(c.signalStandard), o.resolution);
  return l;
}

// Describes to PlanRaster the same output that MakeOutputFormat declares to the codec. The two
// must change together, or the planned raster would no longer match what the codec was told. A
// plan with 0 lines or 0 bytes a line means that there is no raster for the layout.
Raster PlanFor(const FormatChoice& c, const OutputFormat& format, const Layout& layout) {
  RasterRequest r;
  r.layout = layout;
  r.signalStandard = c.signalStandard;
  r.storedWidth = c.storedWidth;
  r.storedHeight = c.storedHeight;
  r.numFields = c.numFields;
  r.colorSpace = ColorSpaceOf(c, format);
  r.componentType = format.componentType;
  r.componentOrder = format.componentOrder;
  r.twoBitArea = format.kind == RasterKind::kTwoBitArea;
  r.typeHeight = c.height;
  r.verticalSize = c.verticalSize;
  return PlanRaster(r);
}

std::string LayoutText(const Layout& l) {
  return std::string("the ") + CodeName(RasterGeometries(), l.geometry) + " raster in field order " +
         CodeName(FieldOrders(), l.fieldOrder) + " (" + std::to_string(l.fieldOrder) + ") at " +
         CodeName(Resolutions(), l.resolution) + " resolution";
}

}  // namespace

bool Session::Load(std::string* error) {
  const std::string path = ModulePath();
  // RTLD_NOW makes an unresolved function fail here, where dlerror can name it, and not in the
  // middle of a decode.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    *error =
        std::string("cannot load the codec module (it belongs beside the program, from the same build): ") + dlerror();
    return false;
  }
  registerPlugin_ = reinterpret_cast<RegisterPluginFn>(dlsym(handle_, "ZEP2RegisterPlugin"));
  registerComponent_ = reinterpret_cast<RegisterComponentFn>(dlsym(handle_, "ZEP2RegisterComponent"));
  getClassFactory_ = reinterpret_cast<GetClassFactoryFn>(dlsym(handle_, "ZEP2GetClassFactory"));
  canUnloadNow_ = reinterpret_cast<CanUnloadNowFn>(dlsym(handle_, "ZEP2CanUnloadNow"));
  startup_ = reinterpret_cast<StartupFn>(dlsym(handle_, "ZEP2Startup"));
  shutdown_ = reinterpret_cast<ShutdownFn>(dlsym(handle_, "ZEP2Shutdown"));
  // Checked together, so that Start can call them without null tests. The handle stays set on
  // failure, and Close allows for a null canUnloadNow_.
  if (!registerPlugin_ || !registerComponent_ || !getClassFactory_ || !canUnloadNow_ || !startup_ || !shutdown_) {
    *error = "the codec module " + path + " lacks one of its six entry points (is it from this build?)";
    return false;
  }
  return true;
}

// Takes the entry points directly instead of looking them up. handle_ is not set here, and Close
// unloads only where there is one.
void Session::UseLinked(RegisterPluginFn registerPlugin, RegisterComponentFn registerComponent,
                        GetClassFactoryFn getClassFactory, CanUnloadNowFn canUnloadNow, StartupFn startup,
                        ShutdownFn shutdown) {
  registerPlugin_ = registerPlugin;
  registerComponent_ = registerComponent;
  getClassFactory_ = getClassFactory;
  canUnloadNow_ = canUnloadNow;
  startup_ = startup;
  shutdown_ = shutdown;
}

// The steps build on one another and the first failure ends them; Close then undoes what was
// reached. plugin and component are released on return, while codec_ and debug_ are held until
// Close.
bool Session::Start(std::string* error) {
  KOMPtr<IPluginDefinition> plugin;
  if (const KOMResult r = registerPlugin_(&root_, plugin.Out()); r != 0)
    return Fail(error, "plug-in registration failed", r);
  KOMPtr<IComponentDefinition> component;
  if (const KOMResult r = registerComponent_(&root_, 0, component.Out()); r != 0)
    return Fail(error, "component registration failed", r);
  if (const KOMResult r = startup_(&root_); r != 0) return Fail(error, "module start-up failed", r);
  // Set before the codec is created, so that Close still calls shutdown_ when one of the steps
  // below fails.
  started_ = true;
  KOMPtr<IKOMClassFactory> factory;
  if (const KOMResult r = getClassFactory_(&root_, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, factory.OutVoid());
      r != 0)
    return Fail(error, "it gives no class factory for the codec", r);
  if (const KOMResult r = factory->CreateInstance(&root_, nullptr, IID_ICodec, codec_.OutVoid()); r != 0)
    return Fail(error, "cannot create the codec", r);
  if (const KOMResult r = codec_->QueryInterface(IID_IRVDebug, debug_.OutVoid()); r != 0)
    return Fail(error, "the codec has no debug interface", r);
  return true;
}

void Session::Close() {
  // References go first: releasing them runs code of the module, which must still be started and
  // mapped.
  debug_.Reset();
  codec_.Reset();
  if (started_) {
    shutdown_();
    started_ = false;
  }
  // Asked last, once the session's own references are gone. Unless the module answers 0 it stays
  // mapped, as something may still point into it.
  if (handle_ && canUnloadNow_ && canUnloadNow_(&root_) == 0) {
    dlclose(handle_);
  }
  handle_ = nullptr;
}

// The engine's codes are negative but travel as u32: 0xFFFFFFFD comes back as -3. 0 stands both
// for no error and for no answer.
i32 Session::EngineResult() {
  u32 code = 0;
  if (!debug_ || debug_->GetLastError(&code) != 0) return 0;
  return static_cast<i32>(code);
}

u32 Session::ConcealedMacroblocks() {
  u32 n = 0;
  if (!codec_ || codec_->GetValue(PropKey_ConcealedMacroblocks, &n) != 0) return 0;
  return n;
}

// Reads the codec's last error and its log, so it has to run before another codec call changes
// them.
std::string Session::Explain(u32 result, const char* advice) {
  // The words first; the codes and the codec's own lines follow for a bug
  // report.
  i32 engine = 0;
  std::string engineName;
  if (u32 code = 0; debug_ && debug_->GetLastError(&code) == 0 && code != 0) {
    engine = static_cast<i32>(code);
    char text[128] = {};
    if (debug_->GetErrorString(engine, text, sizeof text) == 0) {
      engineName = text;
      while (!engineName.empty() && (engineName.back() == '\t' || engineName.back() == ' ')) engineName.pop_back();
    }
  }
  const char* words = EngineResultText(engine);
  // The engine's words are the more specific, so the framework's serve only where the engine has
  // none. With engine result -3 the text opens with the bitstream error, and the framework's
  // number appears in the details alone.
  if (!words) words = FrameworkResultText(result);
  std::string s = words ? words : "the codec failed";
  // The engine's advice fits the very fault and so replaces the caller's, which stays where the
  // engine has none.
  if (const char* own = EngineResultAdvice(engine)) advice = own;
  if (advice) s += std::string("; ") + advice;
  s += "\n  for a bug report: framework result " + std::to_string(result);
  if (engine != 0) s += ", engine result " + std::to_string(engine) + (engineName.empty() ? "" : " " + engineName);
  const std::vector<HostDebugLine> lines = root_.Log().PrinterLines();
  // Lines before the mark belong to earlier work; of the later ones those of level 1 are shown.
  for (std::size_t i = logMark_; i < lines.size(); ++i) {
    const HostDebugLine& line = lines[i];
    if (line.level != 1) continue;
    std::string t = WithoutDirectories(line.text);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    s += "\n    " + t;
  }
  return s;
}

// Returns false in every case, so that Start can report and leave in one statement. The cast
// prints a negative result as its eight hex digits, which with the 0x and the terminator take 11
// of the 16 bytes.
bool Session::Fail(std::string* error, const char* what, KOMResult r) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(r));
  *error = std::string("the codec module cannot be started: ") + what +
           " (is the module from this build?)\n  for a bug report: result " + hex;
  return false;
}

// The descriptor gets the pointer itself, so the bytes must stay in place while it is in use. d
// must be a HostBufferDescriptor for the cast to hold, and size must fit in 32 bits.
void SetBuffer(IBufferDescriptor* d, const void* data, u64 size) {
  HostPropertyBag& bag = static_cast<HostBufferDescriptor*>(d)->Bag();
  bag.Put(PropKey_Buffer, const_cast<void*>(data));
  bag.Put(PropKey_BufferSize, static_cast<u32>(size));
}

// The codec is first set up with the first published type, and Preset then compares the stream
// with it. A choice comes about in one of three ways: that type fits, Preset names a better one,
// or ChooseBySize finds one.
CompressedChoice ChooseCompressedFormat(Session& s, std::span<const u8> data, const SequenceSummary& seq,
                                        const Options& o) {
  ICodec* codec = s.Codec();
  s.MarkLog();
  KOMPtr<IDataFormat> declared = WalkFormats(codec, [](IDataFormat*) { return true; });
  if (!declared) throw Failure{"the codec module publishes no compressed format (is it from this build?)"};
  // The stored raster, which every type takes, whatever layout the user asked for.
  const FormatChoice d = Describe(declared.Get());
  const Layout stored{4, DefaultFieldOrder(IsInterlacedStandard(d.signalStandard), o.resolution), o.resolution};
  KOMPtr<IDataFormat> first = MakeOutputFormat(s, d, *o.format, stored);
  if (const u32 rc = codec->SetInputOutputDataFormats(declared.Get(), first.Get()); rc != 0)
    throw Failure{std::string("cannot configure the codec for ") + o.format->name +
                  " output: " + s.Explain(rc, "--list-formats lists the formats and layouts")};

  HostBufferDescriptor* sample = s.NewDescriptor();
  // The header and what follows it: the engine stops at the first GOP or
  // picture, and a header without matrices or extension is shorter than
  // the least it accepts.
  const std::size_t sampleBytes =
      std::min<std::size_t>(std::max<std::size_t>(seq.sampleSize, 4096), data.size() - seq.headerOffset);
  // At least 4096 bytes where the data has them: a sampleSize of 140 gives 4096, but 300 if only
  // 300 are left after headerOffset. The offset must lie inside the data, as the subtraction is
  // unsigned.
  SetBuffer(sample, data.data() + seq.headerOffset, sampleBytes);
  CompressedChoice choice;
  choice.declaredVcid = d.vcid;
  choice.declaredStandard = d.signalStandard;
  choice.preset = codec->Preset(sample, declared.Get());
  const u32 p = choice.preset;
  if (p == RVCODEC_SUCCESSFUL) {
    choice.format = declared;
    choice.how = "preset (declared type fits)";
  } else if (p == RVCODEC_ERROR_HEIGHT_MISMATCH || p == RVCODEC_ERROR_WIDTH_MISMATCH ||
             p == RVCODEC_ERROR_LEVEL_MISMATCH || p == RVCODEC_ERROR_PROFILE_MISMATCH ||
             p == RVCODEC_ERROR_CHROMA_MISMATCH) {
    // With these results the better match is read from the sample's own properties. If no
    // published type has them the format stays null and the size decides below.
    choice.format = FindType(codec, ReadU32(sample, PropKey_VCID), ReadStandard(sample));
    choice.bestMatch = true;
    choice.how = "preset (its best match for the stream)";
    // The type is declared with the chroma the preset found in the stream
    // (a High-profile type serves 4:2:2 as well as 4:2:0), on a copy: the
    // published type stays as published.
    const u32 chroma = Read<DF_ChromaSubSampling_t>(sample, PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{0});
    // 0 means that no chroma was found on the sample; one equal to the type's own needs no copy.
    if (choice.format && chroma != 0 && chroma != Describe(choice.format.Get()).chroma) {
      KOMPtr<IDataFormat> copy;
      copy.Attach(choice.format->Clone());
      if (!copy) throw Failure{"cannot copy the compression type: out of memory"};
      HostDataFormat::From(copy.Get())->Bag().Put(PropKey_ChromaSubSampling, DF_ChromaSubSampling_t{chroma});
      choice.format = copy;
    }
  }
  sample->Release();
  // Reached after other preset failures too, not just after a best match that is not published.
  if (!choice.format) {
    choice.format = ChooseBySize(codec, seq);
    choice.how = "coded size (preset found no type)";
  }
  const std::string size = std::to_string(seq.width) + "x" + std::to_string(seq.height);
  // Holds for a match from Preset as well as for one by size. The separate message tells why an
  // interlaced 720-line stream is refused although its size is listed.
  if (choice.format && !HoldsCodedRows(Describe(choice.format.Get()), seq))
    throw Failure{"the codec has no compression type for a " + size + " interlaced stream (" +
                  ChromaFormatName(seq.chromaFormat) + " " + ProfileLevelName(seq) + "; its " + size +
                  " types are progressive: --list-formats lists the sizes it decodes)"};
  if (!choice.format)
    throw Failure{"the codec has no compression type for a " + size + " " + ChromaFormatName(seq.chromaFormat) + " " +
                  ProfileLevelName(seq) + " stream (--list-formats lists the sizes it decodes)"};
  // Read from the final format, so a chroma changed on the copy is included.
  choice.c = Describe(choice.format.Get());
  choice.c.verticalSize = seq.height;
  return choice;
}

Raster ConfigureDecode(Session& s, const CompressedChoice& choice, const Options& o) {
  ICodec* codec = s.Codec();
  // Its account shows what the codec wrote for this configuration only.
  s.MarkLog();
  const Layout layout = LayoutOf(choice.c, o);
  KOMPtr<IDataFormat> outFormat = MakeOutputFormat(s, choice.c, *o.format, layout);
  if (const u32 rc = codec->SetInputOutputDataFormats(choice.format.Get(), outFormat.Get()); rc != 0) {
    // Taken before OfferedLayouts runs, because its trial configurations would replace the last
    // error and add log lines of their own.
    const std::string account = s.Explain(rc, kLayoutAdvice);
    // A layout the type does not offer is the user's choice, not a fault:
    // say so, with what it offers at that resolution.
    std::string offered;
    bool listed = false;
    for (const LayoutOffer& offer : OfferedLayouts(s, choice, o)) {
      const Layout& l = offer.layout;
      // Compared before the resolution filter, though only a layout of the same resolution can
      // match. listed tells the two failures apart: a layout the type does not offer, with its own
      // status, and one that is offered but refused this time.
      listed |= l.geometry == layout.geometry && l.fieldOrder == layout.fieldOrder && l.resolution == layout.resolution;
      if (l.resolution != layout.resolution) continue;
      offered += std::string(offered.empty() ? "" : ", ") + CodeName(RasterGeometries(), l.geometry) + " " +
                 CodeName(FieldOrders(), l.fieldOrder);
    }
    if (!listed)
      throw Failure{"compression type " + std::to_string(choice.c.vcid) + " of the stream does not offer " +
                        LayoutText(layout) + " in " + o.format->name + "; at " +
                        CodeName(Resolutions(), layout.resolution) + " resolution it offers " +
                        (offered.empty() ? std::string("none") : offered) + " (" + kLayoutAdvice + ")",
                    kLayoutNotOfferedStatus};
    throw Failure{"the codec refuses " + LayoutText(layout) + " in " + o.format->name + " for type " +
                  std::to_string(choice.c.vcid) + ": " + account};
  }
  const Raster raster = PlanFor(choice.c, *o.format, layout);
  // The codec can accept a layout for which no raster is planned; stopping here keeps an empty
  // raster from reaching the caller.
  if (raster.lines == 0 || raster.lineBytes == 0)
    throw Failure{"the codec publishes no raster size for " + LayoutText(layout) + " in " + o.format->name + "; " +
                  kLayoutAdvice};
  if (const u32 rc = codec->SetValue(PropKey_ThreadCount, u32{o.threads}); rc != 0)
    throw Failure{"cannot use " + std::to_string(o.threads) + " threads: " + s.Explain(rc, "try fewer with --threads")};
  // Marked again, so that a later Explain leaves out the lines of the set-up.
  s.MarkLog();
  return raster;
}

// Finds the layouts by trying each combination on the codec itself. Nothing is put back
// afterwards, so ConfigureDecode must run again before decoding.
std::vector<LayoutOffer> OfferedLayouts(Session& s, const CompressedChoice& choice, const Options& o) {
  std::vector<LayoutOffer> offers;
  for (const NamedCode& g : RasterGeometries())
    for (const NamedCode& r : Resolutions())
      for (const NamedCode& f : FieldOrders()) {
        const Layout layout{g.code, f.code, r.code};
        KOMPtr<IDataFormat> outFormat = MakeOutputFormat(s, choice.c, *o.format, layout);
        // A refusal is an answer here, not a failure: the combination is just left out.
        if (s.Codec()->SetInputOutputDataFormats(choice.format.Get(), outFormat.Get()) != 0) continue;
        const Raster raster = PlanFor(choice.c, *o.format, layout);
        if (raster.lines != 0 && raster.lineBytes != 0) offers.push_back({layout, raster});
      }
  return offers;
}

void PrintStreamSizes(Session& s, FILE* to) {
  struct Size {
    u32 width = 0, height = 0;
    bool c420 = false, c422 = false, oneField = false, twoFields = false;
    std::vector<u32> types;
  };
  std::vector<Size> sizes;
  WalkFormats(s.Codec(), [&](IDataFormat* f) {
    const FormatChoice c = Describe(f);
    // A type with two fields stores half the picture in each: 2 stores of 240 lines count as 480,
    // in one entry with a type of one 480-line store.
    const u32 height = c.storedHeight * c.numFields;
    auto at = std::find_if(sizes.begin(), sizes.end(),
                           [&](const Size& z) { return z.width == c.storedWidth && z.height == height; });
    if (at == sizes.end()) {
      // insert may move the vector's storage, so the old iterator is replaced by the one it
      // returns.
      at = sizes.insert(sizes.end(), Size{});
      at->width = c.storedWidth;
      at->height = height;
    }
    (c.chroma == 1 ? at->c422 : at->c420) = true;
    (c.numFields == 2 ? at->twoFields : at->oneField) = true;
    // The same number can come up more than once for a size, for instance under another signal
    // standard, and is listed once.
    if (std::find(at->types.begin(), at->types.end(), c.vcid) == at->types.end()) at->types.push_back(c.vcid);
    return false;
  });
  std::sort(sizes.begin(), sizes.end(),
            [](const Size& a, const Size& b) { return a.width != b.width ? a.width < b.width : a.height < b.height; });
  std::fprintf(to, "\nstream sizes (the coded sizes of the codec's compression types; no other size decodes):\n");
  for (const Size& z : sizes) {
    // Each entry has at least one chroma flag and one field flag set, so the last case of both
    // choices stands for that one alone.
    const std::string chroma = z.c420 && z.c422 ? "4:2:0, 4:2:2" : z.c422 ? "4:2:2" : "4:2:0";
    const char* fields = z.oneField && z.twoFields ? "frames or two fields" : z.twoFields ? "two fields" : "frames";
    std::string types;
    for (u32 t : z.types) {
      if (!types.empty()) types += ' ';
      types += std::to_string(t);
    }
    std::fprintf(to, "%4ux%-5u %-13s %-21s types %s\n", z.width, z.height, chroma.c_str(), fields, types.c_str());
  }
}
