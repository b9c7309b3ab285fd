#include "framework/RVUnknown.h"

#include <cstdarg>

#include "framework/Guids.h"

CRVUnknown::CRVUnknown(IKOMUnknown* outer) : CKOMUnknown(outer) {}

CRVUnknown::~CRVUnknown() {
  printer.Reset();
  debugSink.Reset();
}

KOMResult CRVUnknown::Initialize(IKOMUnknown* newHost) {
  if (!newHost) return KOM_E_INVALIDARG;
  debugSink.Reset();
  const KOMResult sinkResult = newHost->QueryInterface(IID_IDebugSink, debugSink.OutVoid());
  host = newHost;
  KOMPtr<IComponentFactory> factory;
  if (newHost->QueryInterface(IID_IComponentFactory, factory.OutVoid()) != KOM_S_OK) {
    factory.Reset();  // the host may have left an interface behind
    return sinkResult;
  }
  // A query that answered success without an interface: report it rather
  // than let the empty pointer throw out to the host.
  if (!factory) return KOM_E_POINTER;
  printer.Reset();
  // Failure leaves the printer empty; diagnostics then reach the sink only.
  factory->CreateInstance(CLSID_DebugPrinter, nullptr, IID_IDebugPrinter, printer.OutVoid());
  return sinkResult;
}

void CRVUnknown::CreateDebugPrinter() {
  if (!host) return;
  KOMPtr<IComponentFactory> factory;
  if (host->QueryInterface(IID_IComponentFactory, factory.OutVoid()) != KOM_S_OK) return;
  // No factory behind a successful query: nothing to create with.
  if (!factory) return;
  printer.Reset();
  factory->CreateInstance(CLSID_DebugPrinter, nullptr, IID_IDebugPrinter, printer.OutVoid());
}

void CRVUnknown::DebugPrint(u32 level, const char* text) {
  // The text is passed as an argument, never as a format of its own.
  if (debugSink && level == 1) debugSink.Get()->Printf(level, "%s", text);
  if (printer) printer.Get()->Printf(level, "%s", text);
}

void CRVUnknown::DebugPrintf(u32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Each receiver consumes its own copy of the arguments.
  if (debugSink && level == 1) {
    va_list copy;
    va_copy(copy, args);
    debugSink.Get()->VPrintf(level, format, copy);
    va_end(copy);
  }
  if (printer) {
    va_list copy;
    va_copy(copy, args);
    printer.Get()->VPrintf(level, format, copy);
    va_end(copy);
  }
  va_end(args);
}

RVResult CRVUnknown::GetValue(const GUID& key, char* out, u32* inOutSize) const {
  const PropertyEntry* entry = PropertyRegistry::Find(MakePropertyKey(key));
  if (!entry) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (!out) return RVCODEC_ERROR_INVALID_PARAMETER;
  // Another type counts as absent for the string pair.
  if (entry->typeName != PropertyTypeNameOf<char*>) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (!inOutSize) return RVCODEC_ERROR_INVALID_PARAMETER;
  const char* field = reinterpret_cast<const char*>(PropertyField(*entry));
  const u32 length = static_cast<u32>(strnlen(field, kPropertyStringCapacity));
  const u32 size = *inOutSize;
  // The string and its terminator must both fit; a string of exactly the
  // buffer's size is refused rather than delivered cut.
  if (size == 0 || length >= size) return RVCODEC_ERROR_BUFFER_TOO_SMALL;
  std::memcpy(out, field, length);
  out[length] = '\0';
  *inOutSize = length;
  return RVCODEC_SUCCESSFUL;
}

RVResult CRVUnknown::SetValue(const GUID& key, const char* value, u32 size) {
  const PropertyEntry* entry = PropertyRegistry::Find(MakePropertyKey(key));
  if (!entry) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (entry->lockable && locked) return RVCODEC_ERROR_PROPERTY_LOCKED;
  if (size > kPropertyStringCapacity) return RVCODEC_ERROR_STRING_TOO_LONG;
  if (size == 0) return RVCODEC_ERROR_BUFFER_TOO_SMALL;
  if (!value) return RVCODEC_ERROR_INVALID_PARAMETER;
  if (entry->typeName != PropertyTypeNameOf<char*>) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  char* field = reinterpret_cast<char*>(PropertyField(*entry));
  const std::size_t n = strnlen(value, size - 1);
  std::memcpy(field, value, n);
  field[n] = '\0';
  return RVCODEC_SUCCESSFUL;
}

// Every typed getter the codec interface reaches.
#define KOM_INSTANTIATE_GETTER(T) template RVResult CRVUnknown::GetValue<T>(const GUID&, T*) const;
KOM_ENUM_PROPERTY_TYPES(KOM_INSTANTIATE_GETTER)
#define KOM_INSTANTIATE_NUMERIC_GETTER(T, NAME) KOM_INSTANTIATE_GETTER(T)
KOM_NUMERIC_PROPERTY_TYPES(KOM_INSTANTIATE_NUMERIC_GETTER)
KOM_INSTANTIATE_GETTER(void*)
