/*
 * Runs one whole decode in memory: stream bytes go in, and an Outcome comes back with the written
 * pictures or an error text. DecodeThroughModule scans the sequence, starts the session, chooses a
 * format, configures the decode and then feeds the data, each step using earlier results. A
 * Failure thrown on the way becomes the error text.
 */
#pragma once
// The host program's configure-and-decode, run on the module linked into
// the test program.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/decode/DecodeRun.h"
#include "host/decode/ModuleSession.h"
#include "host/decode/StreamHeaders.h"
#include "plugin/ModuleEntry.h"

namespace linkedmodule {

inline std::vector<u8> ReadStream(const char* name) {
  // A file that cannot be opened yields an empty vector, not an error, so callers have to check
  // for that.
  std::ifstream in(std::string(MPEG2IBP_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
  bool ok = false;
  std::string error;
  std::string pictures;  // the output file's bytes
};

// Start-up and shut-down as the host calls them; a test may stand in its own.
inline Outcome DecodeThroughModule(const std::vector<u8>& data, const Options& o, StartupFn startup = ZEP2Startup,
                                   ShutdownFn shutdown = ZEP2Shutdown) {
  Outcome run;
  const SequenceSummary seq = ScanSequence(data);
  char* bytes = nullptr;
  std::size_t size = 0;
  FILE* file = open_memstream(&bytes, &size);
  {
    Session session;
    session.UseLinked(ZEP2RegisterPlugin, ZEP2RegisterComponent, ZEP2GetClassFactory, ZEP2CanUnloadNow, startup,
                      shutdown);
    try {
      if (!session.Start(&run.error)) throw Failure{run.error};
      const CompressedChoice choice = ChooseCompressedFormat(session, data, seq, o);
      const Raster raster = ConfigureDecode(session, choice, o);
      OutputRaster out(session, raster);
      FrameWriter writer(file, raster, false);
      Recovery recovery;
      recovery.BeginRun(0, true);
      RunContext context{session, o, out, writer, recovery, seq, Restarter(session, choice, o, out)};
      DecodeStream(context, data);
      run.ok = true;
    } catch (const Failure& f) {
      run.error = f.message;
    }
  }
  // The inner block has already destroyed the writer and the session. bytes and size are final
  // only after fclose, and the buffer must then be freed here.
  std::fclose(file);
  run.pictures.assign(bytes, size);
  std::free(bytes);
  return run;
}

}  // namespace linkedmodule
