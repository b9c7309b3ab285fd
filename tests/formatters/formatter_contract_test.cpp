// One contract over every class the formatter factories build and every
// slot: random well-formed calls in page-fenced buffers (see
// FormatterContract.h for the rules). A failure prints the case's seed and
// description; rerun one case with MPEG2IBP_CONTRACT_SEED=<seed>, or more
// cases with MPEG2IBP_CONTRACT_CASES=<n> (MPEG2IBP_CONTRACT_BASE changes the
// run's seeds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "tests/formatters/FormatterContract.h"

namespace {

using namespace fmtcontract;

u64 EnvNumber(const char* name, u64 fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

void Report(const Totals& t) {
  for (const auto& [family, slots] : t.byFamily) {
    u64 calls = 0, done = 0, refused = 0, twins = 0, known = 0;
    std::ostringstream os;
    for (const auto& [slot, s] : slots) {
      calls += s.calls, done += s.done, refused += s.refused, twins += s.twinCompared, known += s.skippedKnown;
      os << " " << slot << " " << s.calls;
    }
    std::printf("[contract] %-16s calls %6llu (answered 0: %llu, refused: %llu, twin pairs: %llu, known-fault cases "
                "left out: %llu) |%s\n",
                family.c_str(), (unsigned long long)calls, (unsigned long long)done, (unsigned long long)refused,
                (unsigned long long)twins, (unsigned long long)known, os.str().c_str());
  }
}

void Fail(const Totals& t) {
  std::size_t shown = 0;
  for (const std::string& f : t.failures) {
    if (shown++ == 40) break;
    ADD_FAILURE() << f;
  }
  if (t.failures.size() > 40) ADD_FAILURE() << t.failures.size() << " failing cases in all";
}

TEST(FormatterContract, EveryClassListedHasASlotTableAndFamily) {
  std::set<std::string> names;
  for (const ClassEntry& c : AllClasses()) {
    EXPECT_NE(c.family, nullptr) << c.name;
    EXPECT_GE(c.twin, 0) << c.name << " has no plain/SSE2 twin";
    names.insert(c.name);
  }
  // 60 output classes (ten families of six) and 28 input classes.
  EXPECT_EQ(names.size(), 88u);
}

TEST(FormatterContract, RandomCallsKeepTheContract) {
  InstallFaultReport();
  Totals totals;
  if (const char* one = std::getenv("MPEG2IBP_CONTRACT_SEED"); one && *one) {
    const Case k = CaseOfSeed(std::strtoull(one, nullptr, 0));
    std::printf("[contract] %s\n", k.Describe().c_str());
    RunCase(k, totals);
  } else {
    const u64 base = EnvNumber("MPEG2IBP_CONTRACT_BASE", 1);
    const u64 cases = EnvNumber("MPEG2IBP_CONTRACT_CASES", 12000);
    for (u64 i = 0; i < cases; ++i) RunCase(CaseOfSeed(SeedOf(base, i)), totals);
  }
  Report(totals);
  Fail(totals);
}

}  // namespace
