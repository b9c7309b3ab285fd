#pragma once
// A typed property bag: each property keeps the type it was written with and
// is read back through that type only. A failed read leaves the output as it
// was; a write can be refused per key through the fault switches.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/PropertyRegistry.h"
#include "framework/RVCodecResults.h"
#include "host/HostFaults.h"

class HostPropertyBag {
 public:
  explicit HostPropertyBag(std::shared_ptr<HostFaults> faults) : faults_(std::move(faults)) {}

  template <class T>
  u32 Set(const GUID& key, T value) {
    if (auto f = faults_->Take(HostFaultPoint::SetValue, key))
      return f->deliverNull ? RVCODEC_SUCCESSFUL : static_cast<u32>(f->result);
    Put(key, value);
    return RVCODEC_SUCCESSFUL;
  }

  // Writes past the fault switches (the host's own values, test set-up).
  template <class T>
  void Put(const GUID& key, T value) {
    Property& p = props_[key];
    p.type = PropertyTypeNameOf<T>;
    p.bits = 0;
    std::memcpy(&p.bits, &value, sizeof(T));
    p.text.clear();
  }

  template <class T>
  u32 Get(const GUID& key, T* out) const {
    if (!out) return RVCODEC_ERROR_INVALID_PARAMETER;
    const auto it = props_.find(key);
    if (it == props_.end()) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
    if (it->second.type != PropertyTypeNameOf<T>) return RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH;
    std::memcpy(out, &it->second.bits, sizeof(T));
    return RVCODEC_SUCCESSFUL;
  }

  // Strings are stored cut to size - 1 characters, at most 255.
  u32 SetString(const GUID& key, const char* value, u32 size);
  u32 GetString(const GUID& key, char* out, u32* inOutSize) const;

  bool Has(const GUID& key) const { return props_.count(key) != 0; }
  std::string_view TypeOf(const GUID& key) const;
  void Remove(const GUID& key) { props_.erase(key); }
  std::size_t Size() const { return props_.size(); }
  void CopyFrom(const HostPropertyBag& other) { props_ = other.props_; }
  const std::shared_ptr<HostFaults>& Faults() const { return faults_; }

 private:
  struct Property {
    std::string_view type;
    u64 bits = 0;
    std::string text;
  };
  std::shared_ptr<HostFaults> faults_;
  std::map<GUID, Property> props_;
};

// Every IRVUnknown accessor of a class with a HostPropertyBag member `bag_`.
#define HOST_BAG_ACCESSOR(T)                                                       \
  u32 SetValue(const GUID& key, T value) override { return bag_.Set(key, value); } \
  u32 GetValue(const GUID& key, T* out) override { return bag_.Get(key, out); }
#define HOST_BAG_NUMERIC_ACCESSOR(T, NAME) HOST_BAG_ACCESSOR(T)
#define HOST_PROPERTY_BAG_ACCESSORS()                                                                              \
  KOM_SETTER_ENUM_PROPERTY_TYPES(HOST_BAG_ACCESSOR)                                                                \
  KOM_NUMERIC_PROPERTY_TYPES(HOST_BAG_NUMERIC_ACCESSOR)                                                            \
  HOST_BAG_ACCESSOR(void*)                                                                                         \
  u32 GetValue(const GUID& key, IDataFormatType_t* out) override { return bag_.Get(key, out); }                    \
  u32 SetValue(const GUID& key, const char* value, u32 size) override { return bag_.SetString(key, value, size); } \
  u32 GetValue(const GUID& key, char* out, u32* inOutSize) override { return bag_.GetString(key, out, inOutSize); }
