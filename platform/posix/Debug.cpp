/*
 * Sends debug text to a replaceable sink, stderr by default, and then to an optional tap. Both are
 * atomics, so they can be swapped while other threads write.
 */
#include "platform/Debug.h"

#include <atomic>
#include <cstdio>

namespace mp::platform {

namespace {

void writeToStderr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

std::atomic<DebugSink> currentTap{nullptr};
std::atomic<DebugSink> currentSink{writeToStderr};

}  // namespace

void debugOutput(const char* text) {
    if (text == nullptr) return;
    currentSink.load()(text);
    if (DebugSink tap = currentTap.load()) tap(text);
}

void setDebugTap(DebugSink tap) { currentTap.store(tap); }

DebugSink setDebugSink(DebugSink sink) {
    // nullptr restores the stderr writer, and a replaced stderr writer is returned as nullptr, so
    // the result can be passed straight back to restore.
    DebugSink previous = currentSink.exchange(sink != nullptr ? sink : writeToStderr);
    return previous == writeToStderr ? nullptr : previous;
}

}  // namespace mp::platform
