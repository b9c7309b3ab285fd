#pragma once
// The codec's debug face, part of the contract between a host and the
// module: the engine result recorded last and the fixed text of an engine
// result. The plug-in implements it; hosts only call it.
#include "framework/HostInterfaces.h"

class IRVDebug : public IKOMUnknown {
 public:
  virtual u32 GetLastError(u32* code) = 0;                             // 3
  virtual u32 GetErrorString(i32 code, char* buffer, i32 length) = 0;  // 4

 protected:
  ~IRVDebug() = default;
};
