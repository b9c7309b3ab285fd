// The module path of the stream target, apart from the engine's headers
// (the host program's names would clash with them).
#include "tests/fuzz/FuzzModule.h"

#include <cstdio>
#include <vector>

#include "host/decode/DecodeRun.h"
#include "host/decode/ModuleSession.h"
#include "host/decode/OutputFormats.h"
#include "host/decode/RasterLayouts.h"
#include "host/decode/StreamHeaders.h"
#include "plugin/ModuleEntry.h"

namespace fuzzmodule {

// The body is copied first because the header scan and the decode both take the vector. A body
// without a sequence header ends the call before anything is opened.
void Decode(const u8* body, u32 size, u8 format, u8 layout, u8 flags, u32 seed) {
  const std::vector<u8> data(body, body + size);
  const SequenceSummary seq = ScanSequence(data);
  if (!seq.found) return;
  Options o;
  const std::span<const OutputFormat> formats = OutputFormats();
  o.format = &formats[format % formats.size()];
  constexpr u32 kResolutions[4] = {1, 2, 4, 1};
  constexpr u32 kGeometries[4] = {4, 1, 2, 4};
  o.resolution = kResolutions[layout & 3];
  // Sixteen values cover eleven field orders: layout 0x28 gives 10 and so 1 << 10 = 1024, while
  // 0x2C gives 11 and so 0.
  const u32 order = (layout >> 2) & 15;
  o.fieldOrder = order < 11 ? 1u << order : 0;  // else the program's choice
  o.geometry = kGeometries[layout >> 6];
  o.threads = 1 + ((flags & 4) ? 2 : 0) + ((flags & 32) ? 1 : 0);
  // Bit 8 wins over bit 16, so flags 24 still mean picture mode.
  o.mode = (flags & 8) ? Mode::Picture : (flags & 16) ? Mode::Frame : Mode::Stream;
  // The added 1 keeps the chunk size from being zero: seed 65535 gives 65536.
  o.chunk = 1 + seed % 65536;
  FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) return;
  {
    // The inner scope destroys the writer, the raster and the session before the sink they write
    // to is closed, also when a Failure unwinds the block.
    Session session;
    session.UseLinked(ZEP2RegisterPlugin, ZEP2RegisterComponent, ZEP2GetClassFactory, ZEP2CanUnloadNow, ZEP2Startup,
                      ZEP2Shutdown);
    std::string error;
    try {
      if (session.Start(&error)) {
        const CompressedChoice choice = ChooseCompressedFormat(session, data, seq, o);
        const Raster raster = ConfigureDecode(session, choice, o);
        OutputRaster out(session, raster);
        FrameWriter writer(sink, raster, false);
        Recovery recovery;
        recovery.BeginRun(0, true);
        RunContext run{session, o, out, writer, recovery, seq, Restarter(session, choice, o, out)};
        DecodeStream(run, data);
      }
    } catch (const Failure&) {
    }
  }
  std::fclose(sink);
}

}  // namespace fuzzmodule
