/*
 * Sends debug text to one replaceable sink, the debugger's output by default, and then to an
 * optional tap. Both are atomics, so either can be swapped at any time.
 */
#include "platform/Debug.h"

#include <atomic>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

void writeToDebugger(const char* text) { OutputDebugStringA(text); }

std::atomic<DebugSink> currentTap{nullptr};
std::atomic<DebugSink> currentSink{writeToDebugger};

}  // namespace

void debugOutput(const char* text) {
    if (text == nullptr) return;
    currentSink.load()(text);
    if (DebugSink tap = currentTap.load()) tap(text);
}

void setDebugTap(DebugSink tap) { currentTap.store(tap); }

DebugSink setDebugSink(DebugSink sink) {
    DebugSink previous = currentSink.exchange(sink != nullptr ? sink : writeToDebugger);
    // The default reads back as null, so passing the returned value back in restores the default.
    return previous == writeToDebugger ? nullptr : previous;
}

}  // namespace mp::platform
