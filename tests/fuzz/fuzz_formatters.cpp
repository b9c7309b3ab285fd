// Formatter calls the input bytes describe: the first two bytes pick the
// class and slot, the rest the geometry (the call space of the formatter
// contract test). Calls run in page-fenced buffers, so a read or write
// outside them faults; a broken rule of the contract traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/formatters/FormatterContract.h"

namespace {

const std::vector<fmtcontract::ClassSlot>& Space() {
  static const std::vector<fmtcontract::ClassSlot> space = fmtcontract::AllClassSlots();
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
  // High-definition pictures (the 720-, 540- and 1080-line engine
  // descriptions) take the contract's checks tens of seconds under the
  // fuzzing build's instrumentation: the contract test runs them.
  if (u64{k.width} * k.height > 720u * 608u) return 0;
  // Names the call before it runs, so a crashing input can be read back.
  static const bool describe = std::getenv("MPEG2IBP_FUZZ_DESCRIBE") != nullptr;
  if (describe) std::fprintf(stderr, "%s\n", k.Describe().c_str());
  Totals totals;
  RunCase(k, totals);
  for (const std::string& f : totals.failures) {
    std::fprintf(stderr, "%s\n", f.c_str());
    __builtin_trap();
  }
  return 0;
}
