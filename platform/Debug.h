#pragma once

namespace mp::platform {

// The debugger-output sink (stderr outside Windows). Tests may capture it.
void debugOutput(const char* text);
using DebugSink = void (*)(const char* text);
// Replaces the sink; null restores the system's. Returns the previous one.
DebugSink setDebugSink(DebugSink sink);

}  // namespace mp::platform
