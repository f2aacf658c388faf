// Faults of the native game's process: the processor's own (an access violation, an illegal
// instruction...) are reported with their addresses and end the run as a game fault; the debug
// output the plug-in writes arrives here as the exception the system raises for it.
#include <windows.h>

#include <cstdio>

#include "sim/native/Native.h"

namespace mp::sim {
namespace {

const char* programName = "korva-native";
DebugSink debugSink = nullptr;

constexpr DWORD debugPrintA = 0x40010006;  // the exception behind OutputDebugStringA

const char* faultKind(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "division by zero";
        case EXCEPTION_IN_PAGE_ERROR: return "page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned access";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "bounds exceeded";
        default: return nullptr;
    }
}

LONG CALLBACK onDebugPrint(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    if (r.ExceptionCode == debugPrintA && r.NumberParameters >= 2 && debugSink) {
        char line[512];
        const char* text = reinterpret_cast<const char*>(r.ExceptionInformation[1]);
        size_t n = 0;
        for (; text && n + 1 < sizeof(line) && text[n]; ++n) line[n] = text[n];
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
        line[n] = 0;
        debugSink(line);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// A fault nothing handled, as the game's own last-chance filter meets it: after any filter a
// plug-in put in front of it has handed the fault on.
LONG WINAPI onFault(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    const char* kind = faultKind(r.ExceptionCode);
    if (!kind) return EXCEPTION_CONTINUE_SEARCH;
    const uint32_t eip = uint32_t(e->ContextRecord->Eip);
    if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2) {
        const ULONG_PTR how = r.ExceptionInformation[0];
        const char* verb = how == 8 ? "execution" : how == 1 ? "write" : "read";
        std::printf("%s: game fault: %s: %s at 0x%08X (instruction at 0x%08X)\n", programName, kind, verb,
                    uint32_t(r.ExceptionInformation[1]), eip);
    } else {
        std::printf("%s: game fault: %s (code 0x%08lX) at 0x%08X\n", programName, kind,
                    static_cast<unsigned long>(r.ExceptionCode), eip);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void installFaultHandler(const char* program, DebugSink sink) {
    programName = program;
    debugSink = sink;
    AddVectoredExceptionHandler(1, onDebugPrint);
    SetUnhandledExceptionFilter(onFault);
}

}  // namespace mp::sim
