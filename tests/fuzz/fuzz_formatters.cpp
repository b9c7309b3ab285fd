// Formatter calls the input bytes describe: the first two bytes pick the
// class and slot, the rest the geometry (the call space of the formatter
// contract test). Calls run in page-fenced buffers, so a read or write
// outside them faults; a broken settled rule traps (a refusal that writes,
// an input changed, a fixed answer not given, an answer that depends on the
// output's prior contents, a field's rows taken from the other field, and
// every rule of the frame-store rows).
//
// By default the bytes choose among the frame-store rows of every output
// class, the engine's path, whose contract is settled. With
// MPEG2IBP_FUZZ_FORMATTERS_ALL=1 they choose among every class and slot;
// the contract test lists the findings that space still holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/formatters/FormatterContract.h"

namespace {

bool Settled(const std::string& f) {
  if (f.find("::FormatFrameStoreRows ") != std::string::npos) return true;
  for (const char* s : {"but wrote output", "an input buffer changed", "its fixed answer", "answers differ",
                        "other field's luma", "twins differ by"})
    if (f.find(s) != std::string::npos) return true;
  return false;
}

const std::vector<fmtcontract::ClassSlot>& Space() {
  static const std::vector<fmtcontract::ClassSlot> space = [] {
    const bool all = std::getenv("MPEG2IBP_FUZZ_FORMATTERS_ALL") != nullptr;
    std::vector<fmtcontract::ClassSlot> s;
    for (const auto& p : fmtcontract::AllClassSlots())
      if (all || p.slot == fmtcontract::Slot::kFrameStoreRows) s.push_back(p);
    return s;
  }();
  return space;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fmtcontract;
  if (size < 2 || size > 4096) return 0;
  const ClassSlot& p = Space()[(data[0] | (data[1] << 8)) % Space().size()];
  u64 seed = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
  ByteChooser ch(data + 2, size - 2);
  const Case k = DrawCase(ch, p.cls, p.slot, seed);
  Totals totals;
  RunCase(k, totals);
  for (const std::string& f : totals.failures)
    if (Settled(f)) {
      std::fprintf(stderr, "%s\n", f.c_str());
      __builtin_trap();
    }
  return 0;
}
