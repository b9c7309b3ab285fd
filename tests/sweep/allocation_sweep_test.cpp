// A whole configure-and-decode through the module, with the n-th heap
// allocation made to fail for every n: the module's allocations through
// no-throw new and its own allocators (engine, work and conversion buffers,
// line buffers, stream FIFO and stores) all ask one gate. Every run must end
// in an error code or the pictures of the run without failures; the
// sanitizer builds check that none writes outside a buffer and none leaks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "LinkedModuleRun.h"
#include "dct/DCTFactory.h"
#include "formatters/core/Resampler.h"
#include "host/HostRoot.h"
#include "platform/AllocationGate.h"

namespace {

// Allocations through the gate while armed; -1 for the one that fails means
// none does.
std::atomic<bool> gArmed{false};
std::atomic<long> gSeen{0};
std::atomic<long> gFailAt{-1};

bool Gate() {
  if (!gArmed.load(std::memory_order_relaxed)) return true;
  return gSeen.fetch_add(1) != gFailAt.load(std::memory_order_relaxed);
}

void* Take(std::size_t n) { return std::malloc(n ? n : 1); }

}  // namespace

// The replacements pair malloc with free, which the compiler cannot see
// through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Throwing new is gated only where a test asks for it (the host side's
// containers use it too).
static std::atomic<bool> gThrowingArmed{false};
static std::atomic<long> gThrowingSeen{0};
static std::atomic<long> gThrowAt{-1};

void* operator new(std::size_t n) {
  if (gThrowingArmed.load(std::memory_order_relaxed) && gThrowingSeen.fetch_add(1) == gThrowAt.load())
    throw std::bad_alloc();
  if (void* p = Take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Gate() ? Take(n) : nullptr; }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Gate() ? Take(n) : nullptr; }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using linkedmodule::DecodeThroughModule;
using linkedmodule::Outcome;
using linkedmodule::ReadStream;

struct Config {
  const char* name;
  const char* stream;
  Mode mode;
  u32 resolution, threads;
  u32 pictures = 0;  // the stream's first pictures only (0: all), to keep the sweep short
};
void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

// The stream before its (n+1)-th picture, then a sequence end.
std::vector<u8> FirstPictures(std::vector<u8> data, u32 n) {
  u32 seen = 0;
  for (std::size_t i = 0; n != 0 && i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0 && ++seen == n + 1) {
      data.resize(i);
      data.insert(data.end(), {0, 0, 1, 0xB7});
      break;
    }
  return data;
}

class AllocationSweep : public ::testing::TestWithParam<Config> {
 protected:
  void SetUp() override { platform::SetAllocationGate(Gate); }
  void TearDown() override {
    gArmed = false;
    platform::SetAllocationGate(nullptr);
  }
};

TEST_P(AllocationSweep, EveryFailedAllocationEndsInAnErrorOrTheRightPictures) {
  const Config& c = GetParam();
  const std::vector<u8> data = FirstPictures(ReadStream(c.stream), c.pictures);
  ASSERT_FALSE(data.empty());
  Options o;
  o.mode = c.mode;
  o.resolution = c.resolution;
  o.threads = c.threads;
  o.chunk = 4096;

  gFailAt = -1;
  gSeen = 0;
  gArmed = true;
  const Outcome reference = DecodeThroughModule(data, o);
  gArmed = false;
  ASSERT_TRUE(reference.ok) << reference.error;
  ASSERT_FALSE(reference.pictures.empty());
  const long total = gSeen.load();
  ASSERT_GT(total, 0);

  long failed = 0, decoded = 0;
  for (long n = 0; n < total; ++n) {
    gFailAt = n;
    gSeen = 0;
    gArmed = true;
    const Outcome run = DecodeThroughModule(data, o);
    gArmed = false;
    if (run.ok) {
      ++decoded;
      // A failure the module got past must not show in the pictures.
      ASSERT_EQ(run.pictures.size(), reference.pictures.size()) << "allocation " << n;
      ASSERT_TRUE(run.pictures == reference.pictures) << "allocation " << n;
    } else {
      ++failed;
      EXPECT_FALSE(run.error.empty()) << "allocation " << n;
    }
  }
  std::printf("%s: %ld allocations, %ld runs ended in an error, %ld decoded every picture\n", c.name, total, failed,
              decoded);
  EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Module, AllocationSweep,
    ::testing::Values(Config{"StreamFull2Threads", "420_352x288_p.m2v", Mode::Stream, 1, 2},
                      Config{"PictureHalf1Thread", "420_352x288_tff_altscan.m2v", Mode::Picture, 2, 1},
                      Config{"FrameQuarter3Threads", "mpeg1_352x288.m1v", Mode::Frame, 4, 3},
                      // A broadcast type: the line-mapping transmogrifier (the
                      // 352-wide types above go through the resizing one).
                      Config{"Stream720Full4Threads", "420_720x576_tff.m2v", Mode::Stream, 1, 4, 4}),
    [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });

// Module start-up with each of its allocations failing in turn, the
// throwing ones included (the module lock, the host's answers): start-up
// answers 0 or KOM_E_FAIL and lets no exception out to the host, and a
// shut-down after it is safe.
TEST(StartupAllocations, StartUpAnswersAFailureAndThrowsNothing) {
  HostRoot host;
  for (bool throwing : {false, true}) {
    long total = 0;
    for (long n = -1; n < total; ++n) {
      SCOPED_TRACE(std::string(throwing ? "throwing" : "no-throw") + " allocation " + std::to_string(n));
      platform::SetAllocationGate(Gate);
      (throwing ? gThrowAt : gFailAt) = n;
      (throwing ? gThrowingSeen : gSeen) = 0;
      (throwing ? gThrowingArmed : gArmed) = true;
      KOMResult r = 0;
      bool threw = false;
      try {
        r = ZEP2Startup(&host);
      } catch (...) {
        threw = true;
      }
      gArmed = false;
      gThrowingArmed = false;
      platform::SetAllocationGate(nullptr);
      if (n < 0) {
        total = (throwing ? gThrowingSeen : gSeen).load();
        EXPECT_EQ(r, 0);
      }
      EXPECT_FALSE(threw);
      EXPECT_TRUE(r == 0 || r == KOM_E_FAIL) << r;
      ZEP2Shutdown();
    }
    gFailAt = -1;
    gThrowAt = -1;
    if (throwing) {
      EXPECT_GT(total, 0);
    }
  }
}

// The engine's set-up creates its resamplers through the factory and takes
// null for a failed set-up: running out of memory at any of their
// allocations answers null and throws nothing.
TEST(ResamplerCreation, AFailedAllocationAnswersNullAndThrowsNothing) {
  DCTFactory factory;
  factory.Init();
  for (u32 base : {0u, 1u})
    for (u32 kind : {1u, 2u}) {
      factory.SetUseBase(base);
      bool created = false;
      for (long n = 0; !created && n < 64; ++n) {
        SCOPED_TRACE("plain " + std::to_string(base) + " kind " + std::to_string(kind) + " allocation " +
                     std::to_string(n));
        platform::SetAllocationGate(Gate);
        gFailAt = n;
        gSeen = 0;
        gArmed = true;
        gThrowAt = 0;  // any throwing allocation fails
        gThrowingSeen = 0;
        gThrowingArmed = true;
        CResampler* r = nullptr;
        bool threw = false;
        try {
          r = factory.CreateResampler(kind);
        } catch (...) {
          threw = true;
        }
        gArmed = false;
        gThrowingArmed = false;
        platform::SetAllocationGate(nullptr);
        EXPECT_FALSE(threw);
        if (r != nullptr) {
          EXPECT_NE(r->valid, 0u);
          created = true;
          delete r;
        }
      }
      EXPECT_TRUE(created);
    }
  gFailAt = -1;
  gThrowAt = -1;
}

}  // namespace
