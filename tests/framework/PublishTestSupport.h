/*
 * Stands in for a host whose factory gives out a data format that logs. A setter call appends its
 * key and a type label to one list, and the edit face adds its begin and end marks to that same
 * list. A test can therefore check both which writes came and whether they fell inside the edit
 * bracket.
 */
#pragma once
// A data format that records every property write in order, with the value
// type it was written as, and passes the write on to a host bag.
#include <string>
#include <vector>

#include "framework/Guids.h"
#include "framework/HostInterfaces.h"
#include "framework/PropertyRegistry.h"

// Edit marks carry GUID_NULL as key and "BeginEdit" or "EndEdit" as type, so compare the type
// before relying on the key.
struct RecordedWrite {
  GUID key;
  std::string type;
};

class RecordingDataFormat final : public IDataFormat {
 public:
  std::vector<RecordedWrite> writes;

  struct Edit final : IDataFormatEdit {
    RecordingDataFormat* owner;
    explicit Edit(RecordingDataFormat* o) : owner(o) {}
    KOMResult QueryInterface(const GUID&, void** out) override {
      *out = nullptr;
      return KOM_E_NOINTERFACE;
    }
    // The edit face is a member of its format, so reference counts are constant and releasing it
    // destroys nothing.
    u32 AddRef() override { return 1; }
    u32 Release() override { return 1; }
    KOMResult EndEdit() override {
      owner->writes.push_back({GUID_NULL, "EndEdit"});
      return KOM_S_OK;
    }
    KOMResult BeginEdit() override {
      owner->writes.push_back({GUID_NULL, "BeginEdit"});
      return KOM_S_OK;
    }
  } edit{this};

  // Answers IDataFormatEdit with an edit face that records its two calls.
  KOMResult QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IDataFormatEdit) {
      *out = static_cast<IDataFormatEdit*>(&edit);
      return KOM_S_OK;
    }
    *out = nullptr;
    return KOM_E_NOINTERFACE;
  }
  u32 AddRef() override { return 1; }
  u32 Release() override { return 1; }

// The written value is dropped; the overload that was chosen supplies the type name. GetValue
// returns 42 and leaves its output untouched.
#define RECORDING_ACCESSOR(T)                                    \
  u32 SetValue(const GUID& key, T) override {                    \
    writes.push_back({key, std::string(PropertyTypeNameOf<T>)}); \
    return 0;                                                    \
  }                                                              \
  u32 GetValue(const GUID&, T*) override { return 42; }
// The numeric list passes a type and a name, so this adapter drops the name.
#define RECORDING_NUMERIC_ACCESSOR(T, NAME) RECORDING_ACCESSOR(T)
  KOM_SETTER_ENUM_PROPERTY_TYPES(RECORDING_ACCESSOR)
  KOM_NUMERIC_PROPERTY_TYPES(RECORDING_NUMERIC_ACCESSOR)
  RECORDING_ACCESSOR(void*)
#undef RECORDING_ACCESSOR
#undef RECORDING_NUMERIC_ACCESSOR
  u32 GetValue(const GUID&, IDataFormatType_t*) override { return 42; }
  u32 SetValue(const GUID& key, const char*, u32 size) override {
    writes.push_back({key, "char*/" + std::to_string(size)});
    return 0;
  }
  u32 GetValue(const GUID&, char*, u32*) override { return 42; }
  IDataFormat* Clone() override { return nullptr; }
  KOMResult CopyTo(IDataFormat*) override { return KOM_E_FAIL; }
  u32 IsValid() override { return 1; }
};

// A host whose component factory hands out one recording data format.
class RecordingHost final : public IComponentFactory {
 public:
  RecordingDataFormat format;

  KOMResult QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IComponentFactory) {
      *out = static_cast<IComponentFactory*>(this);
      return KOM_S_OK;
    }
    *out = nullptr;
    return KOM_E_NOINTERFACE;
  }
  u32 AddRef() override { return 1; }
  u32 Release() override { return 1; }
  // Class id and outer object are ignored. Repeated calls yield the same format, so their writes
  // collect in one list.
  KOMResult CreateInstance(const GUID&, IKOMUnknown*, const GUID& iid, void** out) override {
    if (iid != IID_IDataFormat) return KOM_E_NOINTERFACE;
    *out = static_cast<IDataFormat*>(&format);
    return KOM_S_OK;
  }
};
