/*
 * Records debug output in a shared log through two receivers, a sink and numbered printers. In
 * both, Printf only packs its arguments and forwards to VPrintf, which formats the text and
 * appends a line under the log's mutex. The line's flag and printer id tell the receivers apart,
 * and the two filtered readers copy lines out under the same mutex.
 */
#include "host/HostDebug.h"

#include <cstdio>

#include "framework/Guids.h"
#include "host/HostDataFormat.h"

std::string HostFormat(const char* format, va_list args) {
  if (!format) return {};
  va_list measure;
  // The first pass uses up the list it is given, so it measures on a copy and leaves args for the
  // second.
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return {};
  // One extra byte takes the terminator and is cut off again: "abc" measures 3, gets 4 bytes and
  // ends as 3.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, args);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::vector<HostDebugLine> HostLog::SinkLines() {
  std::lock_guard lock(mutex);
  std::vector<HostDebugLine> r;
  for (const auto& l : lines)
    if (l.toSink) r.push_back(l);
  return r;
}

std::vector<HostDebugLine> HostLog::PrinterLines() {
  std::lock_guard lock(mutex);
  std::vector<HostDebugLine> r;
  for (const auto& l : lines)
    if (!l.toSink) r.push_back(l);
  return r;
}

KOMResult HostDebugSink::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*faults_, HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown || iid == IID_IDebugSink) {
    *out = static_cast<IDebugSink*>(this);
    AddRef();
    return KOM_S_OK;
  }
  *out = nullptr;
  return KOM_E_NOINTERFACE;
}

KOMResult HostDebugSink::Printf(u32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const KOMResult r = VPrintf(level, format, args);
  va_end(args);
  return r;
}

KOMResult HostDebugSink::VPrintf(u32 level, const char* format, va_list args) {
  // Formatting happens before the lock is taken, so other threads wait only for the append.
  std::string text = HostFormat(format, args);
  std::lock_guard lock(log_->mutex);
  log_->lines.push_back({level, std::move(text), true, 0});
  return KOM_S_OK;
}

HostDebugPrinter::HostDebugPrinter(std::shared_ptr<HostLog> log, std::shared_ptr<HostFaults> faults)
    : log_(std::move(log)), faults_(std::move(faults)) {
  std::lock_guard lock(log_->mutex);
  // Incrementing under the log's mutex gives each printer a distinct id starting at 1, which
  // leaves 0 for the sink.
  id_ = ++log_->printersCreated;
}

KOMResult HostDebugPrinter::QueryInterface(const GUID& iid, void** out) {
  if (!out) return KOM_E_POINTER;
  KOMResult r;
  if (HostApplyQueryFault(*faults_, HostFaultPoint::ObjectQuery, iid, out, &r)) return r;
  if (iid == IID_IKOMUnknown || iid == IID_IDebugPrinter) {
    *out = static_cast<IDebugPrinter*>(this);
    AddRefObject();
    return KOM_S_OK;
  }
  *out = nullptr;
  return KOM_E_NOINTERFACE;
}

KOMResult HostDebugPrinter::Printf(u32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const KOMResult r = VPrintf(level, format, args);
  va_end(args);
  return r;
}

KOMResult HostDebugPrinter::VPrintf(u32 level, const char* format, va_list args) {
  std::string text = HostFormat(format, args);
  std::lock_guard lock(log_->mutex);
  log_->lines.push_back({level, std::move(text), false, id_});
  return KOM_S_OK;
}
