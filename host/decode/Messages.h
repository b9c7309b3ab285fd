#pragma once
// The host program's words for what the codec and the system answer: a
// result code becomes a short text for the user; the code itself goes on a
// details line for a bug report.
#include <string>

#include "platform/Types.h"

// What a framework result means, in the user's words; null for success.
const char* FrameworkResultText(u32 result);
// What an engine result (the codec's GetLastError) means; null for 0 and
// for codes the engine does not define.
const char* EngineResultText(i32 code);
// What the user can do about an engine result, or null.
const char* EngineResultAdvice(i32 code);
// strerror's text for errno `error`, starting in lower case as the rest of
// a message does ("no space left on device").
std::string SystemErrorText(int error);
// A diagnostic line with each source path cut to its file name.
std::string WithoutDirectories(const std::string& line);
