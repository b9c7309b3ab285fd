// One contract over every class the formatter factories build and every
// slot: random well-formed calls in page-fenced buffers (see
// FormatterContract.h for the rules). A failure prints the case's seed and
// description; rerun one case with MPEG2IBP_CONTRACT_SEED=<seed>, or more
// cases with MPEG2IBP_CONTRACT_CASES=<n> (MPEG2IBP_CONTRACT_BASE changes the
// run's seeds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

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
    std::printf(
        "[contract] %-16s calls %6llu (answered 0: %llu, refused: %llu, twin pairs: %llu, known-fault cases "
        "left out: %llu) |%s\n",
        family.c_str(), (unsigned long long)calls, (unsigned long long)done, (unsigned long long)refused,
        (unsigned long long)twins, (unsigned long long)known, os.str().c_str());
  }
}

// Every broken rule fails the run (the first 40 are shown);
// MPEG2IBP_CONTRACT_ALL=1 also lists every failing case with its seed.
void Fail(const Totals& t) {
  std::size_t shown = 0;
  for (const std::string& f : t.failures) {
    if (shown++ == 40) break;
    ADD_FAILURE() << f;
  }
  if (std::getenv("MPEG2IBP_CONTRACT_ALL"))
    for (const std::string& f : t.failures) std::printf("[fail] %s\n", f.c_str());
  if (shown > 40) ADD_FAILURE() << t.failures.size() << " failing cases in all";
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

// Cases in a child, so that a faulting call is one failure among the
// others instead of the end of the run; a child takes many cases in turn
// (a fork per case costs more than most cases) and reports after each one,
// and the cases after a faulting one go to a new child.
void RunForked(const std::vector<Case>& ks, Totals& totals) {
  std::size_t next = 0;
  while (next < ks.size()) {
    int fds[2];
    if (pipe(fds) != 0) {
      totals.failures.push_back(ks[next].Describe() + " :: no pipe for the child");
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      close(fds[0]);
      gReportFd = fds[1];
      for (std::size_t i = next; i < ks.size(); ++i) {
        alarm(60);  // a call that never returns is one failure too (signal 14)
        Totals mine;
        RunCase(ks[i], mine);
        std::string all;
        for (const auto& f : mine.failures) all += f + "\n";
        for (const auto& [family, slots] : mine.byFamily)
          for (const auto& [slot, n] : slots)
            all += "\x01 " + family + " " + slot + " " + std::to_string(n.calls) + " " + std::to_string(n.done) + " " +
                   std::to_string(n.refused) + " " + std::to_string(n.twinCompared) + " " +
                   std::to_string(n.skippedKnown) + "\n";
        all += "\x03\n";  // case done
        for (std::size_t at = 0; at < all.size();) {
          const ssize_t r = write(fds[1], all.data() + at, all.size() - at);
          if (r <= 0) _exit(1);
          at += std::size_t(r);
        }
      }
      _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(got);
    std::string faulting;
    for (std::string line; std::getline(lines, line);) {
      if (line == "\x03") {
        ++next;
        continue;
      }
      if (line.rfind("\x02 ", 0) == 0) {
        faulting = line.substr(2);
        continue;
      }
      if (line.rfind("\x01 ", 0) != 0) {
        totals.failures.push_back(line);
        continue;
      }
      std::istringstream in(line.substr(2));
      std::string family, slot;
      Tally n;
      in >> family >> slot >> n.calls >> n.done >> n.refused >> n.twinCompared >> n.skippedKnown;
      Tally& into = totals.byFamily[family][slot];
      into.calls += n.calls, into.done += n.done, into.refused += n.refused;
      into.twinCompared += n.twinCompared, into.skippedKnown += n.skippedKnown;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      // The case it was on when it stopped.
      if (next < ks.size()) {
        const std::string what = faulting.empty() ? ks[next].Describe() : faulting;
        totals.failures.push_back(what + " :: faulted (" +
                                  (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                       : "exit " + std::to_string(WEXITSTATUS(status))) +
                                  ")");
      }
      ++next;
    }
  }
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
    const u64 cases = EnvNumber("MPEG2IBP_CONTRACT_CASES", 10000);
    // Each case (unless MPEG2IBP_CONTRACT_FORK=0) in a child, so a faulting call is
    // one failure among the others instead of the end of the run.
    const bool fork = EnvNumber("MPEG2IBP_CONTRACT_FORK", 1) != 0;
    std::vector<Case> ks;
    for (u64 i = 0; i < cases; ++i) ks.push_back(CaseOfSeed(SeedOf(base, i)));
    if (fork)
      RunForked(ks, totals);
    else
      for (const Case& k : ks) RunCase(k, totals);
  }
  Report(totals);
  Fail(totals);
}

// Cases that found faults, kept whatever the random run draws: every rule
// holds on them, findings included.
TEST(FormatterContract, CasesThatFoundFaultsKeepTheContract) {
  InstallFaultReport();
  const u64 seeds[] = {
      7866285431210573843u,   // half-size 16-bit macroblock writers over the raster
      14829359122896781361u,  // SSE2 2.14 chroma pre-pass rows
      5152406064558571531u,   // RGB_SHORT 4:2:2 planar tail
      17542397836006260937u,  // RGB input line readers from row 2
      8772324817909907512u,   // 2+8 planar 2-bit lines at an odd pitch
      18172206447562129604u,  // V210 block reader past a short field
      14284831025068179648u,  // 16-bit block reader past a short field
      3072296163259187228u,   // V210 macroblock first word at phase 0
      7866285431210705114u,   // square 4:1:1 right half in the padding
      7322041644237390022u,
      8772324817909907518u,  // SSE2 RGB_UCHAR planar lines at the minimum pitch
      5152406064558571582u,
  };
  Totals totals;
  std::vector<Case> ks;
  for (const u64 seed : seeds) ks.push_back(CaseOfSeed(seed));
  RunForked(ks, totals);
  for (const std::string& f : totals.failures) ADD_FAILURE() << f;
}

}  // namespace
