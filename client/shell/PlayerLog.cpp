#include "client/shell/PlayerLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/LogFile.h"

namespace mp {
namespace {

struct QueuedLine {
    uint64_t wallMs;
    char text[logTextSize];
};

// The queue: a ring under a spin lock held only for one copy in or out.
std::atomic_flag queueBusy = ATOMIC_FLAG_INIT;
QueuedLine queue[logQueueLines];
uint32_t queueHead = 0;   // next to write out
uint32_t queueCount = 0;
uint32_t queueLost = 0;   // lines refused since the worker last looked

// The worker's own state from here on.
char tail[logTailLines][logStampedSize];
std::atomic<uint32_t> tailWritten{0};  // lines ever put in tail

std::filesystem::path logPath;
std::filesystem::path rotatedPath;
std::atomic<bool> folderSet{false};
platform::File file = platform::invalidFile;
uint64_t fileBytes = 0;
bool failed = false;
bool failureSaid = false;
uint64_t retryAt = 0;
constexpr uint64_t retryMs = 10000;
constexpr char failureText[] = "[KORVA] KORVA.log cannot be written; its lines are lost until it can.";

void lockQueue() {
    while (queueBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void unlockQueue() { queueBusy.clear(std::memory_order_release); }

// Copies text as one line, cut to the line size. Names and texts from the room are in it, so no
// control character passes: a line end would forge a line of its own.
void copyLine(char (&out)[logTextSize], const char* text) {
    size_t n = 0;
    for (; n + 1 < logTextSize && text[n]; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c == '\n' || c == '\r' || c == '\t' ? ' ' : c < 0x20 || c == 0x7F ? '?' : text[n];
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
}

size_t stamp(char* out, size_t capacity, uint64_t wallMs, const char* text) {
    platform::CalendarTime t{};
    int made;
    if (platform::localCalendarTime(wallMs, t)) {
        made = std::snprintf(out, capacity, "%04u-%02u-%02u %02u:%02u:%02u.%03u %s\n", unsigned(t.year),
                             unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.minute),
                             unsigned(t.second), unsigned(t.millisecond), text);
    } else {
        made = std::snprintf(out, capacity, "@%llu %s\n", static_cast<unsigned long long>(wallMs), text);
    }
    if (made < 0) return 0;
    return size_t(made) < capacity ? size_t(made) : capacity - 1;
}

void closeLog() {
    if (file != platform::invalidFile) platform::closeFile(file);
    file = platform::invalidFile;
}

void fail(uint64_t now) {
    closeLog();
    failed = true;
    retryAt = now + retryMs;
    if (!failureSaid) platform::debugOutput(failureText);
    failureSaid = true;
}

bool openLog(uint64_t now) {
    if (file != platform::invalidFile) return true;
    if (failed && now < retryAt) return false;
    file = platform::openAppendFile(logPath);
    if (file == platform::invalidFile || !platform::fileSize(file, fileBytes)) {
        fail(now);
        return false;
    }
    failed = false;
    return true;
}

// One block of stamped lines to the file, moving the file aside first when it would pass the limit.
void writeBlock(const char* block, size_t length, uint64_t now) {
    if (length == 0 || !openLog(now)) return;
    if (fileBytes > 0 && fileBytes + length > logLimitBytes) {
        closeLog();
        // A log that cannot be moved aside is not written on: it must stay bounded.
        if (!platform::moveFileOver(logPath, rotatedPath)) {
            fail(now);
            return;
        }
        if (!openLog(now)) return;
    }
    if (!platform::writeFile(file, block, length)) {
        fail(now);
        return;
    }
    fileBytes += length;
}

}  // namespace

void logLine(const char* text) {
    if (text == nullptr) return;
    const uint64_t wallMs = platform::wallClockMs();
    lockQueue();
    if (queueCount == logQueueLines) {
        ++queueLost;
    } else {
        QueuedLine& line = queue[(queueHead + queueCount) % logQueueLines];
        line.wallMs = wallMs;
        copyLine(line.text, text);
        ++queueCount;
    }
    unlockQueue();
}

void logLinef(const char* format, ...) {
    char text[logTextSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    logLine(text);
}

void setLogFolder(const std::filesystem::path& folder) {
    logPath = folder / "KORVA.log";
    rotatedPath = folder / "KORVA.log.1";
    folderSet.store(true);
}

void flushPlayerLog() {
    if (!folderSet.load()) return;
    const uint64_t now = platform::tickCount();
    // One write per block of lines, not per line.
    static char block[16384];
    size_t used = 0;
    for (;;) {
        QueuedLine line;
        uint32_t lost = 0;
        lockQueue();
        const bool any = queueCount > 0;
        if (any) {
            line = queue[queueHead];
            queueHead = (queueHead + 1) % logQueueLines;
            --queueCount;
        } else {
            lost = queueLost;
            queueLost = 0;
        }
        unlockQueue();
        if (!any) {
            if (lost == 0) break;
            line.wallMs = platform::wallClockMs();
            std::snprintf(line.text, sizeof line.text, "(%u lines lost: they came faster than they could be written)",
                          lost);
        }
        const uint32_t slot = tailWritten.load(std::memory_order_relaxed) % logTailLines;
        const size_t length = stamp(tail[slot], sizeof tail[slot], line.wallMs, line.text);
        tailWritten.fetch_add(1, std::memory_order_release);
        if (used + length > sizeof block) {
            writeBlock(block, used, now);
            used = 0;
        }
        std::memcpy(block + used, tail[slot], length);
        used += length;
    }
    writeBlock(block, used, now);
}

uint32_t logTail(const char* (&lines)[logTailLines]) {
    const uint32_t written = tailWritten.load(std::memory_order_acquire);
    const uint32_t count = written < logTailLines ? written : logTailLines;
    for (uint32_t i = 0; i < count; ++i) lines[i] = tail[(written - count + i) % logTailLines];
    return count;
}

void resetPlayerLog() {
    lockQueue();
    queueHead = queueCount = queueLost = 0;
    unlockQueue();
    closeLog();
    folderSet.store(false);
    logPath.clear();
    rotatedPath.clear();
    tailWritten.store(0);
    fileBytes = 0;
    failed = failureSaid = false;
    retryAt = 0;
}

}  // namespace mp
