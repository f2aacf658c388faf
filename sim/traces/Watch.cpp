/*
 * Reports what the game shows: each line goes to stdout through say, and when openTrace has opened
 * a file it also becomes a JSON object on one line of that file. Every record starts with head,
 * which gives the frame, the clock and the event, and is closed by traceEnd or by its writer.
 * Callers may call the field writers only after traceRecord returned true. frameDone compares the
 * overlay lines with the previous frame's and records what appeared, what vanished and any status
 * change. overlayShows and overlaySummary read the set that frameDone kept.
 */
#include "sim/traces/Watch.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "sim/game/Game.h"
#include "sim/game/Work.h"

namespace korvasim {

namespace {

// Overlay lines past the 64th in a frame are neither compared nor reported.
constexpr int maxLines = 64;

std::FILE* trace = nullptr;
// The overlay lines of the last frameDone, each cut to 199 characters and a terminating zero.
char previous[maxLines][200];
int previousCount = 0;
const char* previousStatus = nullptr;
std::string summary;
const char* program = "korva-sim";
StatusSource statusSource = nullptr;

void json(const char* text, size_t length = SIZE_MAX) {
    std::fputc('"', trace);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(text) + strnlen(text, length);
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); c != end; ++c) {
        if (*c == '"' || *c == '\\') std::fprintf(trace, "\\%c", *c);
        else if (*c < 32) std::fprintf(trace, "\\u%04x", *c);
        else std::fputc(*c, trace);
    }
    std::fputc('"', trace);
}

// Leaves the object open for fields to follow. event is written without escaping, so it must be a
// fixed name.
void head(const char* event) {
    std::fprintf(trace, "{\"frame\":%u,\"ms\":%llu,\"event\":\"%s\"", mp::sim::framesRun(),
                 static_cast<unsigned long long>(mp::platform::tickCount()), event);
}

bool contains(char (*lines)[200], int count, const char* text) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(lines[i], text) == 0) return true;
    return false;
}

// y and selected are written only for shown lines. A vanished line has no drawn line left to read,
// so it is reported with a null line. A line counts as selected when its first colour component is
// 155.
void overlayEvent(const mp::sim::DrawnLine* line, const char* text, bool shown) {
    say("%s: overlay %c \"%s\"", program, shown ? '+' : '-', text);
    if (!trace) return;
    head("overlay");
    std::fputs(",\"text\":", trace);
    json(text);
    std::fprintf(trace, ",\"shown\":%s", shown ? "true" : "false");
    if (line) {
        const bool selected = line->colour[0] == 155;
        std::fprintf(trace, ",\"y\":%.3f,\"selected\":%s", double(line->y), selected ? "true" : "false");
    }
    std::fputs("}\n", trace);
}

}  // namespace

// Adds the newline and flushes at once, so these lines keep their order with the rest of stdout.
void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool traceRecord(const char* event) {
    if (!trace) return false;
    head(event);
    return true;
}

void traceNumber(const char* name, double value) {
    // JSON has no NaN or infinity: such a value is written as null.
    if (!trace) return;
    if (std::isfinite(value)) std::fprintf(trace, ",\"%s\":%.3f", name, value);
    else std::fprintf(trace, ",\"%s\":null", name);
}

void traceCount(const char* name, uint64_t value) {
    if (trace) std::fprintf(trace, ",\"%s\":%llu", name, static_cast<unsigned long long>(value));
}

void traceFlag(const char* name, bool value) {
    if (trace) std::fprintf(trace, ",\"%s\":%s", name, value ? "true" : "false");
}

// length bounds the read for fixed arrays that may hold no terminating zero.
void traceText(const char* name, const char* text, size_t length) {
    if (!trace) return;
    std::fprintf(trace, ",\"%s\":", name);
    json(text, length);
}

// Writes an object keyed by the kind number as a string and skips zero counts: counts {10, 0, 4}
// give {"0":10,"2":4}.
void traceKinds(const char* name, const uint64_t* byKind, size_t kinds) {
    if (!trace) return;
    std::fprintf(trace, ",\"%s\":{", name);
    bool first = true;
    for (size_t kind = 0; kind < kinds; ++kind) {
        if (!byKind[kind]) continue;
        std::fprintf(trace, "%s\"%zu\":%llu", first ? "" : ",", kind, static_cast<unsigned long long>(byKind[kind]));
        first = false;
    }
    std::fputc('}', trace);
}

void traceEnd() {
    if (trace) std::fputs("}\n", trace);
}

const char* programName() { return program; }

void setProgram(const char* name) { program = name; }
void setStatusSource(StatusSource source) { statusSource = source; }

bool openTrace(const char* path) {
    trace = std::fopen(path, "w");
    return trace != nullptr;
}

void closeTrace() {
    if (trace) std::fclose(trace);
    trace = nullptr;
}

void textChanged(const char* key, const char* text) {
    say("%s: text %s = \"%s\"", program, key, text);
    if (!trace) return;
    head("text");
    std::fputs(",\"key\":", trace);
    json(key);
    std::fputs(",\"text\":", trace);
    json(text);
    std::fputs("}\n", trace);
}

// Vanished lines are reported before new ones. A text repeated within one frame is reported once,
// because each line is also checked against the earlier lines of the same frame. The file is
// flushed once per frame.
void frameDone() {
    const uint32_t count = mp::sim::drawnLineCount();
    char now[maxLines][200];
    int nowCount = 0;
    for (uint32_t i = 0; i < count && nowCount < maxLines; ++i) {
        std::memcpy(now[nowCount++], mp::sim::drawnLine(i).text, 200);
        // Forces the zero terminator, so a longer text is cut at 199 characters.
        now[nowCount - 1][199] = 0;
    }
    for (int i = 0; i < previousCount; ++i)
        if (!contains(now, nowCount, previous[i])) overlayEvent(nullptr, previous[i], false);
    // now[i] came from drawnLine(i), because every line up to nowCount was copied in order, so the
    // index finds the same drawn line again.
    for (int i = 0; i < nowCount; ++i)
        if (!contains(previous, previousCount, now[i]) && !contains(now, i, now[i]))
            overlayEvent(&mp::sim::drawnLine(uint32_t(i)), now[i], true);
    std::memcpy(previous, now, sizeof(now[0]) * size_t(nowCount));
    previousCount = nowCount;

    const char* status = statusSource ? statusSource() : nullptr;
    // The same pointer counts as unchanged without comparing text. A null status is never
    // reported, and it clears previousStatus so the next status is printed.
    if (status && status != previousStatus && (!previousStatus || std::strcmp(status, previousStatus) != 0)) {
        say("%s: status \"%s\"", program, status);
        if (trace) {
            head("status");
            std::fputs(",\"text\":", trace);
            json(status);
            std::fputs("}\n", trace);
        }
    }
    previousStatus = status;
    if (trace) std::fflush(trace);
}

// Flushed at once, unlike overlay and status records, which wait for the flush at the end of
// frameDone.
void traceEvent(const char* kind, uint32_t line, bool held, const char* detail) {
    if (!trace) return;
    head(kind);
    std::fprintf(trace, ",\"line\":%u,\"held\":%s,\"detail\":", line, held ? "true" : "false");
    json(detail);
    std::fputs("}\n", trace);
    std::fflush(trace);
}

// Needs an exact match against the set from the last frameDone.
bool overlayShows(const char* text) { return contains(previous, previousCount, text); }

// The returned pointer stays valid until the next call, which rebuilds the same string.
const char* overlaySummary() {
    summary.clear();
    for (int i = 0; i < previousCount; ++i) {
        if (i) summary += " | ";
        summary += previous[i];
    }
    return summary.c_str();
}

// Prints only when KORVA_WORK is set and a frame was counted. Ticks become milliseconds through
// 1000 / ticksPerSecond: at 1000 ticks a second, 2500 game ticks print as 2500.0 ms. The ratio is
// 0 when there are no game ticks.
void reportWork() {
    if (!std::getenv("KORVA_WORK")) return;
    const mp::sim::Work& w = mp::sim::work();
    if (!w.frames) return;
    const double ms = 1000.0 / double(w.ticksPerSecond);
    std::fprintf(stderr,
                 "%s: work: %u frames in a level; game %.1f ms, plug-in %.1f ms (plug-in/game %.3f), message loop "
                 "%.1f ms; per frame %.1f plug-in entries, %.1f host calls by the plug-in\n",
                 program, w.frames, double(w.gameTicks) * ms, double(w.pluginTicks) * ms,
                 w.gameTicks ? double(w.pluginTicks) / double(w.gameTicks) : 0.0, double(w.systemTicks) * ms,
                 double(w.pluginEntries) / w.frames, double(w.hostCalls) / w.frames);
}

}  // namespace korvasim
