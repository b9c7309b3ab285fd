#pragma once
// Switches that make the stand-in host fail, for tests: any creation, query
// or property write can be refused with a result or answered with success
// and no object. One set is shared by a root object and everything it makes.
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/Guid.h"
#include "framework/KOMResults.h"

struct HostFault {
  KOMResult result = KOM_E_FAIL;
  bool deliverNull = false;  // answer 0 but hand out no object (a write: store nothing)
  u32 skip = 0;              // calls that pass before the fault strikes
  u32 count = 0xFFFFFFFFu;   // calls the fault strikes, then it is spent
};

enum class HostFaultPoint {
  RootQuery,    // the root object's QueryInterface, by interface id
  Create,       // the component factory's CreateInstance, by class id
  ObjectQuery,  // QueryInterface of any created object, by interface id
  SetValue,     // a property write of any data format or buffer descriptor, by key
  Clone,        // IDataFormat::Clone (key ignored)
  Define,       // Define of a plug-in or component definition (key ignored)
  SetAttribute  // IPluginDefinition::SetAttribute (key ignored)
};

class HostFaults {
 public:
  void Set(HostFaultPoint point, const GUID& key, HostFault fault);
  void Set(HostFaultPoint point, HostFault fault) { Set(point, GUID_NULL, fault); }
  void Clear();
  // The fault that strikes this call, if any (consumes skips and counts).
  std::optional<HostFault> Take(HostFaultPoint point, const GUID& key = GUID_NULL);

  // What GetNextFormat answers at the end of a chain: a failure (default
  // KOM_E_FAIL), or 0 with no successor.
  void SetEndOfChainResult(KOMResult result) { endOfChain_ = result; }
  KOMResult EndOfChainResult() const { return endOfChain_; }

 private:
  std::mutex mutex_;
  std::map<std::pair<HostFaultPoint, GUID>, HostFault> faults_;
  KOMResult endOfChain_ = KOM_E_FAIL;
};
