#include "platform/Debug.h"

#include <atomic>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

namespace {

void writeToDebugger(const char* text) { OutputDebugStringA(text); }

std::atomic<DebugSink> currentSink{writeToDebugger};

}  // namespace

void debugOutput(const char* text) {
    if (text != nullptr)
        currentSink.load()(text);
}

DebugSink setDebugSink(DebugSink sink) {
    DebugSink previous = currentSink.exchange(sink != nullptr ? sink : writeToDebugger);
    return previous == writeToDebugger ? nullptr : previous;
}

}  // namespace mp::platform
