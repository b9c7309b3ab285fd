#pragma once
// Debugger output (the system's debug-string channel): written to stderr,
// with a hook tests install to capture the lines.
#include <functional>
#include <string>

namespace platform {

void OutputDebugString(const char* text);

// Installs a receiver for every debug string; an empty function restores
// stderr. Returns the previous receiver.
using DebugStringSink = std::function<void(const std::string&)>;
DebugStringSink SetDebugStringSink(DebugStringSink sink);

}  // namespace platform
