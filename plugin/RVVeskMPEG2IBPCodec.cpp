/*
 * Builds and destroys the codec object and answers the host's calls for interfaces, properties,
 * capabilities and errors. CreateInstance allocates the object, fills its lookup maps and runs
 * Initialize before InternalQueryInterface hands out a pointer. Initialize starts the engine
 * library if the process has not done so yet, using the ModuleStarted flag it shares with the
 * module's start-up code. The engine pointer can be null, so the methods that call it directly
 * test it first. Engine results from decoding, presetting and flushing become host codes in
 * TranslateResult.
 */
#include "plugin/RVVeskMPEG2IBPCodec.h"

#include <new>

#include "Source/MPEG2IBP/EngineDebug.h"
#include "Source/MPEG2IBP/MPEG2IBPCodecErrors.h"
#include "Source/MPEG2IBP/VeskMPEG2IBPCodec.h"
#include "framework/Transmogrifier.h"
#include "plugin/CodeTables.h"
#include "plugin/ModuleEntry.h"

namespace {

// The array length is deduced, so a table can grow without a count to update here.
template <std::size_t N>
void FillMap(std::map<i32, i32>& map, const CodePair_t (&pairs)[N]) {
  // An insert keeps the value of a key already present.
  for (const CodePair_t& pair : pairs) map.insert({pair.key, pair.value});
}

// The largest magnitude of an engine result with a text.
constexpr i32 kLastEngineCode = 46;

}  // namespace

CRVVeskMPEG2IBPCodec::CRVVeskMPEG2IBPCodec(IKOMUnknown* outer) : CRVIBPCodec(outer) {}

// The text is passed as an argument and not as the format, so a percent sign in an engine message
// is printed as it is.
void CRVVeskMPEG2IBPCodec::PrintEngineLine(IDebugPrinter* printer, u32 level, const char* text) {
  if (printer && text) printer->Printf(level, "%s", text);
}

// The codec owns the engine and the output format and deletes both, while compInfo is only let go.
// Deleting null does nothing, so this also works for the partly built object that CreateInstance
// discards.
CRVVeskMPEG2IBPCodec::~CRVVeskMPEG2IBPCodec() {
  delete implementor;
  implementor = nullptr;
  ErrorCodeTranslation.clear();
  profileIndexMap.clear();
  levelIndexMap.clear();
  vbvSizeMap.clear();
  compInfo = nullptr;
  delete outputFormat;
  outputFormat = nullptr;
}

KOMResult CRVVeskMPEG2IBPCodec::CreateInstance(IKOMUnknown* host, IKOMUnknown* outer, const GUID& iid, void** out) {
  if (!out) return KOM_E_INVALIDARG;
  *out = nullptr;
  // Both the test switch and a failed allocation end in a null pointer, so they share the
  // out-of-memory path below.
  CRVVeskMPEG2IBPCodec* codec =
      KOMAllocationFailsForTesting() ? nullptr : new (std::nothrow) CRVVeskMPEG2IBPCodec(outer);
  if (!codec) return KOM_E_OUTOFMEMORY;
  // The members: a partly built object is destroyed, nothing reaches the host.
  try {
    codec->outputFormat = new UDFInfo_t{};
    FillMap(codec->ErrorCodeTranslation, ErrorCodeMapTable);
    FillMap(codec->profileIndexMap, ProfileIndexMap);
    FillMap(codec->levelIndexMap, LevelIndexMap);
    FillMap(codec->vbvSizeMap, VBVSizeByVCID);
  } catch (...) {
    delete codec;
    return KOM_E_OUTOFMEMORY;
  }
  // A temporary reference held while Initialize and the query run. The release at the end balances
  // it, leaving the host with the reference the query added.
  codec->InternalAddRef();
  const KOMResult initialized = codec->Initialize(host);
  if (initialized < 0) {
    delete codec;
    return initialized;
  }
  const KOMResult r = codec->InternalQueryInterface(iid, out);
  codec->InternalRelease();
  return r;
}

KOMResult CRVVeskMPEG2IBPCodec::InternalQueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_INVALIDARG;
  if (iid == IID_ICodec) {
    // Converted to the interface type before it is stored as void*. With several base classes the
    // interface can lie at another address than the object, and the host would otherwise call
    // through the wrong table.
    ICodec* face = this;
    *out = face;
    face->AddRef();
    return KOM_S_OK;
  }
  if (iid == IID_IRVDebug) {
    IRVDebug* face = this;
    *out = face;
    face->AddRef();
    return KOM_S_OK;
  }
  return CKOMUnknown::InternalQueryInterface(iid, out);
}

KOMResult CRVVeskMPEG2IBPCodec::Initialize(IKOMUnknown* newHost) {
  if (!newHost) return KOM_E_INVALIDARG;
  host = newHost;
  SetObjectID(MPEG2IBPComponentID);
  // Covers a codec created before module start-up has run. The flag is set only after success, so
  // a failed start is tried again by the next codec.
  if (ModuleStarted == 0) {
    if (VeskMPEG2IBPCodec::StartLibrary() != 0) return KOM_E_FAIL;
    ModuleStarted = 1;
  }
  return CRVIBPCodec::Initialize(newHost);
}

// Hands out the engine's own code without translation. It is stored as unsigned, so -1 reads as
// 4294967295.
u32 CRVVeskMPEG2IBPCodec::GetLastError(u32* code) {
  if (!ready) return RVCODEC_ERROR_NOT_INITIALIZED;
  if (!code || !implementor) return RVCODEC_ERROR_INVALID_PARAMETER;
  *code = static_cast<u32>(implementor->GetLastError());
  return RVCODEC_SUCCESSFUL;
}

// Codes are accepted with either sign from -46 to 46; 47 is refused before the engine is asked.
u32 CRVVeskMPEG2IBPCodec::GetErrorString(i32 code, char* buffer, i32 length) {
  if (!ready) return RVCODEC_ERROR_NOT_INITIALIZED;
  if (!implementor || !buffer || code < -kLastEngineCode || code > kLastEngineCode)
    return RVCODEC_ERROR_INVALID_PARAMETER;
  // A text that does not fit is a failure, not an empty success.
  if (implementor->GetErrorString(code, buffer, length) != 0) return RVCODEC_ERROR_BUFFER_TOO_SMALL;
  return RVCODEC_SUCCESSFUL;
}

// The source of the thread count depends on the operation: for encoding it is the stored member,
// for decoding the engine is asked. With no operation chosen the key is known but the call is
// invalid.
u32 CRVVeskMPEG2IBPCodec::GetValue(const GUID& key, u32* value) {
  if (!value) return RVCODEC_ERROR_INVALID_PARAMETER;
  if (key == PropKey_ThreadCount) {
    if (operation == kCodecOperationEncode) {
      *value = threadCount;
      return RVCODEC_SUCCESSFUL;
    }
    // Decode chosen but no engine yet: as before any configuration.
    if (operation == kCodecOperationDecode && implementor) {
      *value = implementor->GetNumberOfThreads();
      return RVCODEC_SUCCESSFUL;
    }
    return RVCODEC_ERROR_INVALID_OPERATION;
  }
  if (key == PropKey_ConcealedMacroblocks) {
    // The cast gives null both for a missing engine and for one of another class, so a single test
    // covers both cases.
    const auto* engine = dynamic_cast<const VeskMPEG2IBPCodec*>(implementor);
    if (operation != kCodecOperationDecode || engine == nullptr) return RVCODEC_ERROR_INVALID_OPERATION;
    *value = engine->ConcealedMacroblocks();
    return RVCODEC_SUCCESSFUL;
  }
  if (key == PropKey_MaxThreadCount) {
    // Needs a chosen operation but no engine, because the value is a member of this object.
    if (operation != kCodecOperationEncode && operation != kCodecOperationDecode)
      return RVCODEC_ERROR_INVALID_OPERATION;
    *value = maxThreadCount;
    return RVCODEC_SUCCESSFUL;
  }
  return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
}

u32 CRVVeskMPEG2IBPCodec::SetValue(const GUID& key, u32 value) {
  return SetCodecThreadCount(key, value, operation, implementor, threadCount);
}

// Unlike the 32-bit getter, this one answers whatever the operation and without an engine.
u32 CRVVeskMPEG2IBPCodec::GetValue(const GUID& key, u16* value) {
  if (!value) return RVCODEC_ERROR_INVALID_PARAMETER;
  if (key == PropKey_UInt16A) {
    *value = uint16A;
    return RVCODEC_SUCCESSFUL;
  }
  if (key == PropKey_UInt16B) {
    *value = uint16B;
    return RVCODEC_SUCCESSFUL;
  }
  return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
}

u32 CRVVeskMPEG2IBPCodec::SetValue(const GUID& key, u16 value) {
  return SetCodecUInt16A(key, value, operation, uint16A);
}

RVResult CRVVeskMPEG2IBPCodec::GetCapabilities(CodecCapabilities_t* capabilities) {
  return GetMPEG2IBPCapabilities(capabilities);
}

// This and EncodeFrame refuse without looking at their arguments.
RVResult CRVVeskMPEG2IBPCodec::TranslateEncodeParameters(IDataFormat*, IDataFormat*) {
  return RVCODEC_ERROR_NOT_SUPPORTED;
}

RVResult CRVVeskMPEG2IBPCodec::EncodeFrame(IBufferDescriptor*, IBufferDescriptor*) {
  return RVCODEC_ERROR_NOT_SUPPORTED;
}

// Success is answered before the map is searched. A pair whose value is 0 counts as missing and
// gives the general decoder error.
RVResult CRVVeskMPEG2IBPCodec::TranslateResult(i32 engineResult) const {
  if (engineResult == MPEG2IBPCODEC_SUCCESSFUL) return RVCODEC_SUCCESSFUL;
  const auto it = ErrorCodeTranslation.find(engineResult);
  // Codes without a pair (-44 to -46, anything unknown) are decoder errors.
  if (it == ErrorCodeTranslation.end() || it->second == 0) return RVCODEC_ERROR_DECODER;
  return static_cast<RVResult>(it->second);
}

// The file and line are labels from the caller and serve only the log; the returned code depends
// on the engine code alone.
RVResult CRVVeskMPEG2IBPCodec::TranslateImplementorError(i32 code, const char* file, u32 line) {
  DebugPrintf(1, "MPEG2IBP: error %d at %s, line %d\n", code, file, static_cast<int>(line));
  return TranslateResult(code);
}
