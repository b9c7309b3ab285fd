/*
 * Lets tests drive the codec base through hooks whose results they set beforehand. An override
 * adds its name to the log, runs an optional callback and returns the scripted result. The codec
 * owns the log and lends it to the transmogrifiers it makes, so codec and transform calls appear
 * in one sequence. A transmogrifier exists after a successful ConfigureCodec or a direct
 * ForceTransmogrifier, so settings for one made during an operation go through
 * setUpTransmogrifier.
 */
#pragma once
// A scripted codec on the codec base and a scripted transmogrifier, both
// recording what reached them, for tests of the base's operations.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/RVIBPCodec.h"
#include "framework/Transmogrifier.h"

struct CallLog {
  std::vector<std::string> calls;
  void Add(std::string s) { calls.push_back(std::move(s)); }
};

class FakeTransmogrifier : public CTransmogrifier {
 public:
  // The log is borrowed and used without a null check, so it must outlive this object.
  explicit FakeTransmogrifier(CallLog* log) : log_(log) {}
  RVResult toCodec = 0, toHost = 0, setFormats = 0;
  bool throwToHost = false;
  IBufferDescriptor* lastHost = nullptr;
  IBufferDescriptor* lastCodec = nullptr;
  IDataFormat* lastCompressed = nullptr;
  IDataFormat* lastUncompressed = nullptr;
  u32 lastOperation = 0;

  RVResult TransformUncompressedToCodecInput(IBufferDescriptor* host, IBufferDescriptor* codec) override {
    log_->Add("toCodec");
    lastHost = host;
    lastCodec = codec;
    return toCodec;
  }
  RVResult TransformCodecOutputToUncompressed(IBufferDescriptor* codec, IBufferDescriptor* host) override {
    log_->Add("toHost");
    // Thrown after logging but before the descriptors are stored, so lastHost and lastCodec keep
    // their earlier values.
    if (throwToHost) throw std::runtime_error("transform");
    lastHost = host;
    lastCodec = codec;
    return toHost;
  }
  RVResult SetDataFormats(IDataFormat* compressed, IDataFormat* uncompressed, CodecOperation_t op) override {
    log_->Add("setFormats");
    lastCompressed = compressed;
    lastUncompressed = uncompressed;
    lastOperation = op;
    return setFormats;
  }

 private:
  CallLog* log_;
};

class FakeCodec : public CRVIBPCodec {
 public:
  CallLog log;
  // Scripted results; ConfigureCodec makes a new transmogrifier when it
  // answers 0 and makeTransmogrifier is set.
  RVResult translateDecode = 0, translateEncode = 0, configure = 0, decodeFrame = 0, decodeStream = 0, preset = 0,
           flushNonZero = 3, flushZero = 0, encode = 0, maxCompressed = 0;
  bool makeTransmogrifier = true;
  // Run inside the named hook (for throwing, or writing state).
  std::function<void(const std::string&)> inHook;
  // Transmogrifier settings applied to each new one.
  std::function<void(FakeTransmogrifier&)> setUpTransmogrifier;
  CodecCapabilities_t caps;
  u32 operationSeenByHook = 0;
  IBufferDescriptor* decodeOutput = nullptr;
  u32 decodeMask = 0;
  BD_BufferStatus_t streamStatus{0x55};
  bool writesStreamStatus = true;  // false: the hook fails before it writes one

  // The cast is valid because this class installs just FakeTransmogrifier objects; it gives null
  // while there is none.
  FakeTransmogrifier* Transmogrifier() const { return static_cast<FakeTransmogrifier*>(transmogrifier); }
  void UseHost(IKOMUnknown* h) { host = h; }
  void ForceTransmogrifier() {
    // Replacing the object invalidates pointers taken from Transmogrifier() earlier and drops
    // results scripted on the old one.
    delete transmogrifier;
    transmogrifier = new FakeTransmogrifier(&log);
  }

  RVResult TranslateDecodeParameters(IDataFormat*, IDataFormat*) override {
    return Hook("translateDecode", translateDecode);
  }
  RVResult TranslateEncodeParameters(IDataFormat*, IDataFormat*) override {
    return Hook("translateEncode", translateEncode);
  }
  RVResult ConfigureCodec() override {
    // The callback runs before the replacement, so a throw or a nonzero result leaves the previous
    // transmogrifier in place.
    const RVResult r = Hook("configure", configure);
    if (r == 0 && makeTransmogrifier) {
      ForceTransmogrifier();
      if (setUpTransmogrifier) setUpTransmogrifier(*Transmogrifier());
    }
    return r;
  }
  RVResult GetCapabilities(CodecCapabilities_t* c) override {
    Hook("capabilities", 0);
    *c = caps;
    return 0;
  }
  RVResult DecodeFrameInternal(IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*, IBufferDescriptor*,
                               IBufferDescriptor*, IBufferDescriptor* output, u32 mask) override {
    // Stored before the hook runs, so the arguments are known even if the callback throws.
    decodeOutput = output;
    decodeMask = mask;
    return Hook("decodeFrame", decodeFrame);
  }
  RVResult DecodeStream(IBufferDescriptor*, IBufferDescriptor* output) override {
    decodeOutput = output;
    const RVResult r = Hook("decodeStream", decodeStream);
    // A failing scripted result still writes the status; a throwing callback skips it.
    if (output && writesStreamStatus) output->SetValue(PropKey_BufferStatus, streamStatus);
    return r;
  }
  RVResult PresetInternal(IRVUnknown*, IDataFormat*) override { return Hook("preset", preset); }
  // Logged apart from the overload without arguments and returning 3 by default against its 0, so
  // a test can tell which one answered.
  RVResult FlushBuffersInternal(u32) override { return Hook("flushNonZero", flushNonZero); }
  RVResult FlushBuffersInternal() override { return Hook("flushZero", flushZero); }
  RVResult EncodeFrame(IBufferDescriptor*, IBufferDescriptor*) override { return Hook("encode", encode); }
  u32 GetUncompressedFrameSize(const CompInfo_t* c) override {
    Hook("uncompressedSize", 0);
    // Dividing last keeps the half: 720 x 243 x 2 fields gives 524880 bytes for format 256 and
    // 699840 otherwise.
    return c->StoredWidth * c->StoredHeight * c->NumFields * (c->ChromaSubSampling == 256 ? 3 : 4) / 2;
  }
  RVResult GetMaxCompressedFrameSize(const CompInfo_t* c, IDataFormat*, u32* size) override {
    Hook("maxCompressedSize", 0);
    *size = c->VCID * 10;
    return maxCompressed;
  }

 private:
  // The result is passed by value before the callback runs, so a callback that changes a scripted
  // result affects the next call of that hook, not the current one.
  RVResult Hook(const std::string& name, RVResult r) {
    log.Add(name);
    operationSeenByHook = operation;
    if (inHook) inHook(name);
    return r;
  }
};

// A codec object holding one reference; Release() destroys it.
inline FakeCodec* NewFakeCodec() {
  auto* c = new FakeCodec();
  c->GetInnerUnknown()->AddRef();
  return c;
}
