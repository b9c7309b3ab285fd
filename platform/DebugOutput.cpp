/*
 * Sends debug text to the installed receiver, or to stderr without one, under a mutex shared with
 * the receiver's replacement.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
DebugStringSink& Sink() {
  static DebugStringSink s;
  return s;
}
}  // namespace

void OutputDebugString(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    // The receiver runs with the non-recursive mutex held, so it must not call OutputDebugString
    // or SetDebugStringSink itself.
    Sink()(std::string(text));
  } else {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

DebugStringSink SetDebugStringSink(DebugStringSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  DebugStringSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace platform
