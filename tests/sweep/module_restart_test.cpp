// A codec object starts the decoder library itself when the module is not
// started: a host that shut the module down and then makes a codec still
// configures and decodes, and gets the pictures of a started module.
#include <gtest/gtest.h>

#include "LinkedModuleRun.h"

namespace {

TEST(ModuleRestart, ACodecMadeAfterShutdownConfiguresAndDecodes) {
  const std::vector<u8> data = linkedmodule::ReadStream("420_352x288_p.m2v");
  ASSERT_FALSE(data.empty());
  Options o;
  o.threads = 2;
  o.chunk = 4096;
  for (Mode mode : {Mode::Stream, Mode::Frame}) {
    o.mode = mode;
    const linkedmodule::Outcome started = linkedmodule::DecodeThroughModule(data, o);
    ASSERT_TRUE(started.ok) << started.error;
    const linkedmodule::Outcome afterShutdown = linkedmodule::DecodeThroughModule(
        data, o,
        [](IKOMUnknown* host) -> KOMResult {
          const KOMResult r = ZEP2Startup(host);
          ZEP2Shutdown();
          return r;
        },
        []() -> KOMResult { return 0; });
    ASSERT_TRUE(afterShutdown.ok) << afterShutdown.error;
    EXPECT_TRUE(afterShutdown.pictures == started.pictures);
  }
}

}  // namespace
