#pragma once

namespace mp::platform {

// The debugger-output sink (stderr outside Windows). Tests may capture it.
void debugOutput(const char* text);
using DebugSink = void (*)(const char* text);
// Replaces the sink; null restores the system's. Returns the previous one.
DebugSink setDebugSink(DebugSink sink);
// Also handed every text, whatever the sink (the plug-in's log keeps them); null for none.
void setDebugTap(DebugSink tap);

}  // namespace mp::platform
