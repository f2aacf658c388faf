#include "platform/Debug.h"

#include <atomic>
#include <cstdio>

namespace mp::platform {

namespace {

void writeToStderr(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

std::atomic<DebugSink> currentSink{writeToStderr};

}  // namespace

void debugOutput(const char* text) {
    if (text != nullptr)
        currentSink.load()(text);
}

DebugSink setDebugSink(DebugSink sink) {
    DebugSink previous = currentSink.exchange(sink != nullptr ? sink : writeToStderr);
    return previous == writeToStderr ? nullptr : previous;
}

}  // namespace mp::platform
