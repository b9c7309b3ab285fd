// Every formatter class and slot on calls the input bytes describe: the
// first two bytes pick the class and slot, the rest the geometry (the same
// call space as the formatter contract test). Calls run in page-fenced
// buffers, so a read or write outside them faults; a broken settled rule
// (a refusal that writes, an input changed, a fixed answer not given, an
// answer that depends on the output's prior contents) traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tests/formatters/FormatterContract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fmtcontract;
  if (size < 2 || size > 4096) return 0;
  const auto& pairs = AllClassSlots();
  const ClassSlot& p = pairs[(data[0] | (data[1] << 8)) % pairs.size()];
  u64 seed = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
  ByteChooser ch(data + 2, size - 2);
  const Case k = DrawCase(ch, p.cls, p.slot, seed);
  Totals totals;
  RunCase(k, totals);
  for (const std::string& f : totals.failures) {
    for (const char* s : {"but wrote output", "an input buffer changed", "its fixed answer", "answers differ"})
      if (f.find(s) != std::string::npos) {
        std::fprintf(stderr, "%s\n", f.c_str());
        __builtin_trap();
      }
  }
  return 0;
}
