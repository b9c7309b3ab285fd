/*
 * Stores and reads string properties, each entry tagged with its type so that a read as the wrong
 * type is refused.
 */
#include "host/HostPropertyBag.h"

u32 HostPropertyBag::SetString(const GUID& key, const char* value, u32 size) {
  if (!value) return RVCODEC_ERROR_INVALID_PARAMETER;
  if (size == 0) return RVCODEC_ERROR_BUFFER_TOO_SMALL;
  if (auto f = faults_->Take(HostFaultPoint::SetValue, key))
    return f->deliverNull ? RVCODEC_SUCCESSFUL : static_cast<u32>(f->result);
  // The room includes the terminator, so longer text is cut silently: "abcdef" with room 4 is
  // stored as "abc".
  const u32 room = size < kPropertyStringCapacity ? size : kPropertyStringCapacity;
  Property& p = props_[key];
  p.type = PropertyTypeNameOf<char*>;
  p.bits = 0;
  p.text.assign(value, strnlen(value, room - 1));
  return RVCODEC_SUCCESSFUL;
}

u32 HostPropertyBag::GetString(const GUID& key, char* out, u32* inOutSize) const {
  if (!out || !inOutSize) return RVCODEC_ERROR_INVALID_PARAMETER;
  const auto it = props_.find(key);
  if (it == props_.end()) return RVCODEC_ERROR_PROPERTY_NOT_FOUND;
  if (it->second.type != PropertyTypeNameOf<char*>) return RVCODEC_ERROR_PROPERTY_TYPE_MISMATCH;
  const std::string& s = it->second.text;
  // Equality fails too, because the terminator needs a byte: 3 characters need a size of 4, and
  // success then reports 3.
  if (s.size() >= *inOutSize) return RVCODEC_ERROR_BUFFER_TOO_SMALL;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  *inOutSize = static_cast<u32>(s.size());
  return RVCODEC_SUCCESSFUL;
}

std::string_view HostPropertyBag::TypeOf(const GUID& key) const {
  const auto it = props_.find(key);
  return it == props_.end() ? std::string_view{} : it->second.type;
}
