/*
 * Implements the host's data formats and buffer descriptors on top of a property bag. Both kinds
 * consult the shared fault set before matching an interface id, so an injected failure wins over a
 * real match. A format also carries a validity flag, two codec ids and a counted link to a next
 * format, and copying takes all of these along while the edit counters stay behind.
 */
#include "host/HostDataFormat.h"

#include "framework/Guids.h"

bool HostApplyQueryFault(HostFaults& faults, HostFaultPoint point, const GUID& iid, void** out, KOMResult* result) {
  const auto f = faults.Take(point, iid);
  // With no fault striking, out and result stay untouched and the caller must match the interface
  // id itself.
  if (!f) return false;
  *out = nullptr;
  *result = f->deliverNull ? KOM_S_OK : f->result;
  return true;
}

HostDataFormat::HostDataFormat(std::shared_ptr<HostFaults> faults, bool compressed)
    : bag_(std::move(faults)), compressed_(compressed) {
  bag_.Put(PropKey_IsCompressed, compressed ? komTrue : komFalse);
}

HostDataFormat::~HostDataFormat() {
  if (next_) next_->Release();
}

HostDataFormat* HostDataFormat::From(IKOMUnknown* face) { return face ? dynamic_cast<HostDataFormat*>(face) : nullptr; }

KOMResult HostDataFormat::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*bag_.Faults(), HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  // Each interface is a separate base with its own pointer, so the cast must name the one asked
  // for; IKOMUnknown goes through IDataFormat to give the object a single identity.
  if (iid == IID_IKOMUnknown || iid == IID_IDataFormat) {
    *out = static_cast<IDataFormat*>(this);
  } else if (iid == IID_IDataFormatEdit) {
    *out = static_cast<IDataFormatEdit*>(this);
  } else if (iid == IID_ICodecDataFormat) {
    *out = static_cast<ICodecDataFormat*>(this);
  } else {
    *out = nullptr;
    return KOM_E_NOINTERFACE;
  }
  AddRefObject();
  return KOM_S_OK;
}

IDataFormat* HostDataFormat::Clone() {
  if (bag_.Faults()->Take(HostFaultPoint::Clone)) return nullptr;
  // The new object starts with one reference, which passes to the caller.
  auto* copy = new HostDataFormat(bag_.Faults(), compressed_);
  CopyTo(copy);
  return copy;
}

KOMResult HostDataFormat::CopyTo(IDataFormat* target) {
  if (!target) return KOM_E_POINTER;
  HostDataFormat* t = From(target);
  if (!t) return KOM_E_INVALIDARG;
  if (t == this) return KOM_S_OK;
  t->bag_.CopyFrom(bag_);
  t->compressed_ = compressed_;
  t->valid_ = valid_;
  t->encoderID_ = encoderID_;
  t->decoderID_ = decoderID_;
  // The successor is shared, not cloned: going through the setter releases the target's old link
  // and counts the new one.
  t->SetNextFormat(next_);
  return KOM_S_OK;
}

KOMResult HostDataFormat::EndEdit() {
  ++endEdits_;
  return KOM_S_OK;
}

KOMResult HostDataFormat::BeginEdit() {
  ++beginEdits_;
  return KOM_S_OK;
}

KOMResult HostDataFormat::SetNextFormat(ICodecDataFormat* next) {
  // Taking the new reference first keeps a successor alive when it is set again: a count of 1 goes
  // to 2 and back to 1 instead of reaching 0.
  if (next) next->AddRef();
  if (next_) next_->Release();
  next_ = next;
  return KOM_S_OK;
}

KOMResult HostDataFormat::GetNextFormat(ICodecDataFormat** out) {
  if (!out) return KOM_E_POINTER;
  *out = nullptr;
  if (!next_) return bag_.Faults()->EndOfChainResult();
  next_->AddRef();
  *out = next_;
  return KOM_S_OK;
}

KOMResult HostDataFormat::SetEncoderID(const GUID& id) {
  encoderID_ = id;
  return KOM_S_OK;
}

KOMResult HostDataFormat::GetEncoderID(GUID* out) {
  if (!out) return KOM_E_POINTER;
  *out = encoderID_;
  return KOM_S_OK;
}

KOMResult HostDataFormat::SetDecoderID(const GUID& id) {
  decoderID_ = id;
  return KOM_S_OK;
}

KOMResult HostDataFormat::GetDecoderID(GUID* out) {
  if (!out) return KOM_E_POINTER;
  *out = decoderID_;
  return KOM_S_OK;
}

HostBufferDescriptor::HostBufferDescriptor(std::shared_ptr<HostFaults> faults) : bag_(std::move(faults)) {}

KOMResult HostBufferDescriptor::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*bag_.Faults(), HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown || iid == IID_IBufferDescriptor) {
    *out = static_cast<IBufferDescriptor*>(this);
    AddRefObject();
    return KOM_S_OK;
  }
  *out = nullptr;
  return KOM_E_NOINTERFACE;
}
