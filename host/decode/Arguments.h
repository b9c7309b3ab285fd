#pragma once
// The host program's command line.
#include <string>

#include "host/decode/OutputFormats.h"
#include "host/decode/RasterLayouts.h"
#include "platform/Types.h"

inline constexpr u32 kMaxThreads = 16;
// What picture and frame mode hold of the stream at most, unless
// --max-input says otherwise: one sequence's run, whole.
inline constexpr u64 kDefaultMaxInput = u64{1} << 30;

enum class Mode { Stream, Picture, Frame };

struct Options {
  std::string input, output;  // "-": standard input, standard output
  const OutputFormat* format = &OutputFormats()[0];
  u32 threads = 0;
  Mode mode = Mode::Stream;
  u64 chunk = 1u << 20;
  u64 maxInput = kDefaultMaxInput;
  u32 resolution = 1;
  u32 geometry = 4;    // DF_RasterGeometryType_t
  u32 fieldOrder = 0;  // DF_BufferFieldOrder_t; 0: the program's choice
  bool info = false, listFormats = false, version = false;
};

// 0 on success; 2 for a usage error (message printed). -h prints the usage
// and ends the program. Every option takes its value as --name value or
// --name=value.
int ParseArguments(int argc, char** argv, Options* o);

// "mpeg2ibp-decode VERSION".
const char* ProgramVersion();
