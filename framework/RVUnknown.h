#pragma once
// Base of every codec-module object: attachment to the host (its debug sink
// and a debug printer made through its component factory), diagnostics with a
// level, the object's identity for property keys, a lock flag, and the typed
// property accessors backed by the PropertyRegistry.
#include <cstring>

#include "framework/KOMPtr.h"
#include "framework/KOMUnknown.h"
#include "framework/PropertyRegistry.h"
#include "framework/RVCodecResults.h"

class CRVUnknown : public CKOMUnknown {
 public:
  explicit CRVUnknown(IKOMUnknown* outer = nullptr);
  ~CRVUnknown() override;

  // Queries the host's debug sink and component factory and creates the
  // debug printer; the debug-sink query's result decides.
  KOMResult Initialize(IKOMUnknown* host) override;

  // The sink receives level 1 only (first); the printer every level.
  void DebugPrint(u32 level, const char* text);
  void DebugPrintf(u32 level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Replaces the printer with a new one made through the host's factory.
  void CreateDebugPrinter();

  RVResult Lock() {
    locked = 1;
    return RVCODEC_SUCCESSFUL;
  }
  RVResult Unlock() {
    locked = 0;
    return RVCODEC_SUCCESSFUL;
  }

  // Typed getter: 1 for a null out, 42 without an entry for
  // {objectID, key}, 43 when the entry's type is not exactly T, else the
  // field's value (sizeof(T) bytes) and 0. *out is untouched on failure.
  template <class T>
  RVResult GetValue(const GUID& key, T* out) const;

  // The string pair. *inOutSize is the buffer's size in bytes on entry and
  // the number of characters written (no terminator) on success.
  RVResult GetValue(const GUID& key, char* out, u32* inOutSize) const;
  // size: the room granted to the copy, terminator included (at most 256).
  RVResult SetValue(const GUID& key, const char* value, u32 size);

  // The exact-type and numeric setters; defined in RVUnknownSetters.h.
  template <class T>
  RVResult SetValue(const GUID& key, T value);
  template <class T>
  RVResult SetNumericValue(const GUID& key, T value);

  IKOMUnknown* GetHost() const { return host; }
  IDebugSink* GetDebugSink() const { return debugSink.Get(); }
  IDebugPrinter* GetPrinter() const { return printer.Get(); }
  u8 IsLocked() const { return locked; }
  const GUID& GetObjectID() const { return objectID; }
  void SetObjectID(const GUID& id) { objectID = id; }

 protected:
  PropertyKey MakePropertyKey(const GUID& property) const { return PropertyKey{objectID, property}; }
  // The field an entry describes, inside this object's CRVUnknown part.
  u8* PropertyField(const PropertyEntry& entry) { return reinterpret_cast<u8*>(this) + entry.fieldOffset; }
  const u8* PropertyField(const PropertyEntry& entry) const {
    return reinterpret_cast<const u8*>(this) + entry.fieldOffset;
  }

  KOMPtr<IDebugSink> debugSink;
  KOMPtr<IDebugPrinter> printer;
  u8 locked = 0;
  IKOMUnknown* host = nullptr;  // no reference: the host outlives the object
  GUID objectID = GUID_NULL;
};

template <class T>
RVResult CRVUnknown::GetValue(const GUID& key, T* out) const {
  if (!out) return RVCODEC_ERROR_INVALID_PARAMETER;
  const PropertyEntry* entry = PropertyRegistry::Find(MakePropertyKey(key));
  if (!entry) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (entry->typeName != PropertyTypeNameOf<T>) return RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH;
  std::memcpy(out, PropertyField(*entry), sizeof(T));
  return RVCODEC_SUCCESSFUL;
}
