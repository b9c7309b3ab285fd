#pragma once
// The codec's capabilities as the codec base asks for them: the compression
// types, the uncompressed formats and the decode ranges, under the codec
// component's identifier.
#include "framework/Capabilities.h"
#include "framework/RVCodecResults.h"

inline constexpr GUID MPEG2IBPComponentID = MakeGuid("{6B0EDFE8-C897-4F15-AC52-5ACCD596569C}");

// Fills all nine fields; always 0. The codec object's GetCapabilities hook.
RVResult GetMPEG2IBPCapabilities(CodecCapabilities_t* capabilities);
