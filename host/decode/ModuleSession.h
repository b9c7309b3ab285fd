#pragma once
// The codec module as a host holds it: loaded with dlopen, registered and
// started, one codec created, configured for the stream and the output the
// user asked for, and released in order.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "framework/Guids.h"
#include "framework/IRVDebug.h"
#include "framework/KOMPtr.h"
#include "host/HostRoot.h"
#include "host/decode/Arguments.h"
#include "host/decode/StreamScan.h"

struct Failure {
  std::string message;
  int status = 1;  // the program's exit status for it
};

// Exit status of a layout the stream's compression type does not offer: the
// user's choice, as a usage error.
inline constexpr int kLayoutNotOfferedStatus = 2;

using RegisterPluginFn = KOMResult (*)(IKOMUnknown*, IPluginDefinition**);
using RegisterComponentFn = KOMResult (*)(IKOMUnknown*, u32, IComponentDefinition**);
using GetClassFactoryFn = KOMResult (*)(IKOMUnknown*, const GUID&, const GUID&, void**);
using CanUnloadNowFn = KOMResult (*)(IKOMUnknown*);
using StartupFn = KOMResult (*)(IKOMUnknown*);
using ShutdownFn = KOMResult (*)();

// Everything the program holds of the module and the host, released in order.
class Session {
 public:
  ~Session() { Close(); }

  // The module beside the program, and its six entry points.
  bool Load(std::string* error);
  // The module linked into the program instead (tests): its entry points.
  void UseLinked(RegisterPluginFn registerPlugin, RegisterComponentFn registerComponent,
                 GetClassFactoryFn getClassFactory, CanUnloadNowFn canUnloadNow, StartupFn startup,
                 ShutdownFn shutdown);
  // Registration, start-up and one codec with its debug interface.
  bool Start(std::string* error);
  void Close();

  // The codec's account of a failure in words, with what to do where the
  // engine's result says or else `advice`; then, on lines for a bug report,
  // the framework and engine results and the diagnostic lines it wrote.
  std::string Explain(u32 result, const char* advice = nullptr);
  // The engine's result of the last call (0 when it reports none).
  i32 EngineResult();
  // Macroblocks the codec's last decoding call lost to damage and concealed.
  u32 ConcealedMacroblocks();
  // Later explanations show only what the codec wrote from here on.
  void MarkLog() { logMark_ = root_.Log().PrinterLines().size(); }

  HostRoot& Root() { return root_; }
  ICodec* Codec() { return codec_.Get(); }
  HostBufferDescriptor* NewDescriptor() { return root_.NewBufferDescriptor(); }

 private:
  bool Fail(std::string* error, const char* what, KOMResult r);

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

// What the program reads of a published compressed format.
struct FormatChoice {
  u32 vcid = 0, signalStandard = 0, storedWidth = 0, storedHeight = 0, numFields = 0;
  u32 height = 0;        // the type's Height
  u32 verticalSize = 0;  // the stream's, once known
  u32 chroma = 0, colorSpace = 0, componentRange = 0;
  std::string name;
};

// The compressed format the stream decodes as, and how it was found.
struct CompressedChoice {
  KOMPtr<IDataFormat> format;
  FormatChoice c;
  u32 preset = 0;                              // the codec's answer to the preset
  u32 declaredVcid = 0, declaredStandard = 0;  // the type the preset was asked about (the codec's first)
  bool bestMatch = false;                      // the preset named another type, its best match
  const char* how = "preset";
};

// A first configuration with the codec's default type, so the preset can
// run; then the type the preset (or, failing it, the stream's size) chose.
// Throws Failure.
CompressedChoice ChooseCompressedFormat(Session& s, std::span<const u8> data, const SequenceSummary& seq,
                                        const Options& o);

// Declares the chosen compressed format and the output format the user
// asked for, and the thread count; answers the raster the codec will write.
// A layout the module refuses throws Failure with the module's account.
Raster ConfigureDecode(Session& s, const CompressedChoice& choice, const Options& o);

// The layouts the module takes for the chosen compressed format in the
// output format of `o`, each with its raster. Leaves the codec configured
// for none of them.
struct LayoutOffer {
  Layout layout;
  Raster raster;
};
std::vector<LayoutOffer> OfferedLayouts(Session& s, const CompressedChoice& choice, const Options& o);

void SetBuffer(IBufferDescriptor* d, const void* data, u64 size);

// The --list-formats section of the stream sizes the codec decodes: the
// coded sizes of its published compression types, each with its chroma
// formats, its fields and the types that have it.
void PrintStreamSizes(Session& s, FILE* to);
