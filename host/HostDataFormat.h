#pragma once
// The host's data-format objects (compressed and uncompressed formats share
// one class) and buffer descriptors, as typed property bags.
#include <memory>

#include "host/HostObject.h"
#include "host/HostPropertyBag.h"

class HostDataFormat final : public IDataFormat, public IDataFormatEdit, public ICodecDataFormat, public HostObject {
 public:
  // A compressed format answers PropKey_IsCompressed with komTrue, an
  // uncompressed one with komFalse. Holds one reference for the caller.
  HostDataFormat(std::shared_ptr<HostFaults> faults, bool compressed);
  ~HostDataFormat() override;

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  HOST_OBJECT_REFCOUNT()
  HOST_PROPERTY_BAG_ACCESSORS()

  IDataFormat* Clone() override;
  KOMResult CopyTo(IDataFormat* target) override;
  u32 IsValid() override { return valid_ ? 1u : 0u; }

  KOMResult EndEdit() override;
  KOMResult BeginEdit() override;

  KOMResult SetNextFormat(ICodecDataFormat* next) override;
  KOMResult GetNextFormat(ICodecDataFormat** out) override;
  KOMResult SetEncoderID(const GUID& id) override;
  KOMResult GetEncoderID(GUID* out) override;
  KOMResult SetDecoderID(const GUID& id) override;
  KOMResult GetDecoderID(GUID* out) override;

  // Test access.
  void SetValid(bool valid) { valid_ = valid; }
  bool IsCompressedFormat() const { return compressed_; }
  HostPropertyBag& Bag() { return bag_; }
  u32 BeginEditCount() const { return beginEdits_; }
  u32 EndEditCount() const { return endEdits_; }
  ICodecDataFormat* Next() const { return next_; }
  const GUID& EncoderID() const { return encoderID_; }
  const GUID& DecoderID() const { return decoderID_; }
  // The stand-in object behind any face of a host data format, or null.
  static HostDataFormat* From(IKOMUnknown* face);

 private:
  HostPropertyBag bag_;
  bool compressed_;
  bool valid_ = true;
  u32 beginEdits_ = 0;
  u32 endEdits_ = 0;
  ICodecDataFormat* next_ = nullptr;  // counted
  GUID encoderID_ = GUID_NULL;
  GUID decoderID_ = GUID_NULL;
};

class HostBufferDescriptor final : public IBufferDescriptor, public HostObject {
 public:
  explicit HostBufferDescriptor(std::shared_ptr<HostFaults> faults);

  KOMResult QueryInterface(const GUID& iid, void** out) override;
  HOST_OBJECT_REFCOUNT()
  HOST_PROPERTY_BAG_ACCESSORS()

  HostPropertyBag& Bag() { return bag_; }

 private:
  HostPropertyBag bag_;
};

// Applies an injected query fault; true when it decided the answer.
bool HostApplyQueryFault(HostFaults& faults, HostFaultPoint point, const GUID& iid, void** out, KOMResult* result);
