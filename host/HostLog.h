#pragma once
// What the stand-in host saw: every diagnostic line with its level and
// receiver, and the arguments of every definition call.
#include <mutex>
#include <string>
#include <vector>

#include "framework/Guid.h"

struct HostDebugLine {
  u32 level;
  std::string text;
  bool toSink;    // false: a debug printer
  u32 printerId;  // which printer (creation order, from 1); 0 for the sink
};

struct HostPluginDefineCall {
  GUID pluginID;
  i32 value1;
  i32 zero;
  std::u16string fileName;
  GUID vendorID;
  std::u16string vendorName;
  i32 value2;
  i32 value3;
};

struct HostPluginAttributeCall {
  GUID attributeID;
  GUID attributeTypeID;
  std::u16string text;
  u32 value;
};

struct HostComponentDefineCall {
  GUID componentID;
  GUID componentTypeID;
  i32 value;
  void* zero;
  GUID clsid;
  std::u16string name;
};

struct HostLog {
  std::mutex mutex;
  std::vector<HostDebugLine> lines;
  std::vector<HostPluginDefineCall> pluginDefines;
  std::vector<HostPluginAttributeCall> pluginAttributes;
  std::vector<HostComponentDefineCall> componentDefines;
  std::vector<GUID> rootQueries;  // interface ids asked of the root, in order
  std::vector<GUID> creations;    // class ids asked of the factory, in order
  u32 printersCreated = 0;

  // Copies under the lock, so tests may read while module threads print.
  std::vector<HostDebugLine> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::vector<HostDebugLine> SinkLines();
  std::vector<HostDebugLine> PrinterLines();
};
