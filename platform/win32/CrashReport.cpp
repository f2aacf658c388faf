// The crash report. Everything from the moment of the fault on runs in a process that may be in any
// state: no heap, no C library formatting, no lock the faulting thread may hold. The report is
// built in one fixed buffer and written with one call; the loader's module list is read directly
// and every pointer followed is first asked of the system (VirtualQuery). Only then, when the text
// is safe on disk, the system's minidump writer is loaded and tried.
#include "platform/CrashReport.h"

#include <cstdint>

#include "platform/win32/WindowsHeaders.h"

namespace mp::platform {

#if defined(__i386__)

namespace {

constexpr size_t folderUnits = 220;  // the name is appended to it within MAX_PATH
constexpr size_t reportSize = 48 * 1024;
constexpr uint32_t stackWords = 64;
constexpr uint32_t scanLimit = 64 * 1024;  // words of the stack searched for the plug-in's returns
constexpr uint32_t moduleLimit = 512;

wchar_t folder[folderUnits];
size_t folderLength = 0;
uintptr_t ownBase = 0;
uintptr_t ownEnd = 0;
const char* ownVersion = "";
CrashDescriber describer = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER handOn = nullptr;
volatile LONG reporting = 0;

char report[reportSize];
size_t used = 0;

void put(const char* text) {
    for (; text && *text && used + 1 < reportSize; ++text) report[used++] = *text;
}
void putChar(char c) {
    if (used + 1 < reportSize) report[used++] = c;
}
void putHex(uint32_t value, int digits = 8) {
    char text[9];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
    text[digits] = 0;
    put("0x");
    put(text);
}
void putDecimal(uint32_t value, int width = 0) {
    char text[11];
    int n = 0;
    do text[n++] = char('0' + value % 10), value /= 10;
    while (value);
    for (int i = n; i < width; ++i) putChar('0');
    while (n) putChar(text[--n]);
}
void line() { put("\r\n"); }

// Whether length bytes at address can be read now.
bool readable(uintptr_t address, size_t length) {
    while (length > 0) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &info, sizeof info) != sizeof info) return false;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return false;
        const uintptr_t end = uintptr_t(info.BaseAddress) + info.RegionSize;
        if (end <= address) return false;
        if (end - address >= length) return true;
        length -= end - address;
        address = end;
    }
    return true;
}

bool executable(uintptr_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &info, sizeof info) != sizeof info) return false;
    return info.State == MEM_COMMIT &&
           (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

template <typename T>
bool peek(uintptr_t address, T& out) {
    if (!readable(address, sizeof out)) return false;
    out = *reinterpret_cast<const volatile T*>(address);
    return true;
}

// The thread's information block (its own address is at fs:0x18).
uintptr_t threadBlock() {
    uintptr_t block;
    asm volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

// One module of the loader's list: base, size and the address of its UTF-16 name.
struct Module {
    uintptr_t base;
    uint32_t size;
    uintptr_t name;
    uint16_t nameBytes;
};

// The loader's own list, read from the process environment block (32-bit layout): the list head
// in its loader data at +0x0C, each entry's base at +0x18, size at +0x20 and file name at +0x2C.
template <typename Visit>
void eachModule(Visit visit) {
    uintptr_t peb = 0, loader = 0;
    if (!peek(threadBlock() + 0x30, peb) || !peek(peb + 0x0C, loader)) return;
    const uintptr_t head = loader + 0x0C;
    uintptr_t entry = 0;
    if (!peek(head, entry)) return;
    for (uint32_t n = 0; entry != head && n < moduleLimit; ++n) {
        Module module{};
        uint32_t size = 0;
        uint16_t nameBytes = 0;
        uintptr_t name = 0;
        if (!peek(entry + 0x18, module.base) || !peek(entry + 0x20, size) || !peek(entry + 0x2C, nameBytes) ||
            !peek(entry + 0x30, name))
            return;
        module.size = size;
        module.name = name;
        module.nameBytes = nameBytes;
        if (!visit(module)) return;
        if (!peek(entry, entry)) return;
    }
}

bool moduleOf(uintptr_t address, Module& found) {
    bool hit = false;
    eachModule([&](const Module& m) {
        if (address >= m.base && address - m.base < m.size) {
            found = m;
            hit = true;
            return false;
        }
        return true;
    });
    return hit;
}

void putModuleName(const Module& m) {
    if (m.name == 0 || !readable(m.name, m.nameBytes)) {
        put("(unnamed)");
        return;
    }
    const auto* units = reinterpret_cast<const wchar_t*>(m.name);
    for (uint32_t i = 0; i < m.nameBytes / 2u && i < 120; ++i) putChar(units[i] < 128 && units[i] >= 32 ? char(units[i]) : '?');
}

bool inPlugin(uintptr_t address) { return address >= ownBase && address < ownEnd; }

// address as korva.asi+0x..., module+0x..., or the game's own address (after the address itself
// unless bare).
void putPlace(uintptr_t address, bool bare = false) {
    if (!bare) putHex(uint32_t(address));
    Module m{};
    if (inPlugin(address)) {
        put(bare ? "korva.asi+" : " = korva.asi+");
        putHex(uint32_t(address - ownBase), 6);
    } else if (moduleOf(address, m)) {
        if (m.base == uintptr_t(GetModuleHandleW(nullptr))) {
            put(bare ? "the game's own code" : " (the game's own code)");
        } else {
            if (!bare) put(" = ");
            putModuleName(m);
            putChar('+');
            putHex(uint32_t(address - m.base), 6);
        }
    } else if (!bare) {
        put(" (in no module)");
    }
}

// A word that a call left: the bytes before it are a call instruction (E8 rel32, or FF /2 in its
// register, memory and displacement forms).
bool returnAddress(uintptr_t value) {
    if (value < 6 || !readable(value - 6, 6) || !executable(value - 1)) return false;
    const auto* b = reinterpret_cast<const volatile uint8_t*>(value - 6);
    if (b[1] == 0xE8) return true;
    if (b[4] == 0xFF && (b[5] & 0x38) == 0x10) return true;
    if (b[3] == 0xFF && (b[4] & 0x38) == 0x10) return true;
    if (b[0] == 0xFF && (b[1] & 0x38) == 0x10) return true;
    return false;
}

const char* faultName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW: return "integer overflow";
        case EXCEPTION_IN_PAGE_ERROR: return "page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned access";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "bounds exceeded";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
        case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
        default: return nullptr;
    }
}

void writeReport(const EXCEPTION_POINTERS* e, const SYSTEMTIME& now) {
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    const CONTEXT& c = *e->ContextRecord;
    used = 0;
    put("KORVA crash report");
    line();
    put("Plug-in: korva.asi ");
    put(ownVersion);
    line();
    put("Time: ");
    putDecimal(now.wYear, 4), putChar('-'), putDecimal(now.wMonth, 2), putChar('-'), putDecimal(now.wDay, 2);
    putChar(' '), putDecimal(now.wHour, 2), putChar(':'), putDecimal(now.wMinute, 2), putChar(':');
    putDecimal(now.wSecond, 2);
    put(" (local)");
    line();
    put("Thread: ");
    putDecimal(GetCurrentThreadId());
    line();
    line();

    put("Fault: ");
    put(faultName(r.ExceptionCode));
    put(" (code ");
    putHex(r.ExceptionCode);
    put(") at ");
    putPlace(uintptr_t(r.ExceptionAddress));
    line();
    if ((r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || r.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        r.NumberParameters >= 2) {
        const ULONG_PTR how = r.ExceptionInformation[0];
        put(how == 8 ? "Execute" : how == 1 ? "Write" : "Read");
        put(" of address ");
        putHex(uint32_t(r.ExceptionInformation[1]));
        line();
    }

    // The plug-in's return addresses anywhere on the faulting thread's stack.
    uintptr_t stackTop = 0;
    peek(threadBlock() + 4, stackTop);
    uint32_t found = 0;
    uintptr_t first[4] = {};
    if (inPlugin(c.Eip)) first[found++] = c.Eip;
    for (uintptr_t at = c.Esp, n = 0; at + 4 <= stackTop && n < scanLimit; at += 4, ++n) {
        uintptr_t value = 0;
        if (!peek(at, value)) break;
        if (!inPlugin(value) || !returnAddress(value)) continue;
        if (found < 4) first[found] = value;
        ++found;
    }
    put("KORVA on the stack: ");
    if (found == 0) {
        put("no");
    } else {
        put("yes (");
        for (uint32_t i = 0; i < found && i < 4; ++i) {
            if (i) put(", ");
            put("korva.asi+");
            putHex(uint32_t(first[i] - ownBase), 6);
        }
        if (found > 4) put(", ...");
        putChar(')');
    }
    line();
    line();

    put("Registers:");
    line();
    const struct {
        const char* name;
        DWORD value;
    } registers[] = {{"EAX", c.Eax}, {"EBX", c.Ebx}, {"ECX", c.Ecx}, {"EDX", c.Edx}, {"ESI", c.Esi},
                     {"EDI", c.Edi}, {"EBP", c.Ebp}, {"ESP", c.Esp}, {"EIP", c.Eip}, {"EFLAGS", c.EFlags}};
    for (size_t i = 0; i < sizeof registers / sizeof registers[0]; ++i) {
        put(registers[i].name);
        putChar('=');
        putHex(registers[i].value);
        if (i % 4 == 3) line();
        else putChar(' ');
    }
    line();
    line();

    put("Stack (top ");
    putDecimal(stackWords);
    put(" words):");
    line();
    for (uint32_t i = 0; i < stackWords; ++i) {
        const uintptr_t at = c.Esp + 4 * i;
        uint32_t value = 0;
        if (!peek(at, value)) break;
        putHex(uint32_t(at));
        put(": ");
        putHex(value);
        Module m{};
        if (executable(value) && (inPlugin(value) || moduleOf(value, m))) {
            putChar(' ');
            putPlace(value, true);
        }
        line();
    }
    line();

    put("Modules:");
    line();
    eachModule([](const Module& m) {
        putHex(uint32_t(m.base));
        putChar(' ');
        putHex(m.size);
        putChar(' ');
        putModuleName(m);
        line();
        return used + 200 < reportSize;
    });
    line();

    put("Room: ");
    if (describer && used + 1 < reportSize) used += describer(report + used, reportSize - used - 1);
    line();
}

// folder + "KORVA-crash-YYYYMMDD-HHMMSS" (+ "-N" for a second report within the second) + extension.
bool reportPath(wchar_t (&path)[MAX_PATH], const SYSTEMTIME& now, unsigned attempt, const wchar_t* extension) {
    size_t n = 0;
    auto add = [&](const wchar_t* text) {
        for (; *text; ++text)
            if (n + 1 < MAX_PATH) path[n++] = *text;
    };
    auto number = [&](unsigned value, int width) {
        wchar_t text[12];
        int k = 0;
        do text[k++] = wchar_t(L'0' + value % 10), value /= 10;
        while (value);
        for (int i = k; i < width; ++i) add(L"0");
        while (k)
            if (n + 1 < MAX_PATH) path[n++] = text[--k];
            else --k;
    };
    for (size_t i = 0; i < folderLength; ++i) path[n++] = folder[i];
    add(L"KORVA-crash-");
    number(now.wYear, 4), number(now.wMonth, 2), number(now.wDay, 2);
    add(L"-");
    number(now.wHour, 2), number(now.wMinute, 2), number(now.wSecond, 2);
    if (attempt > 0) add(L"-"), number(attempt + 1, 1);
    add(extension);
    path[n] = 0;
    return n + 1 < MAX_PATH;
}

using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, int, void*, void*, void*);

struct DumpExceptionInformation {
    DWORD threadId;
    EXCEPTION_POINTERS* pointers;
    BOOL clientPointers;
};

// dbghelp.dll from the system's folder by its full path: never a file of that name planted in the
// game's folder, which a plain name would find first.
void writeDump(EXCEPTION_POINTERS* e, const wchar_t* path) {
    wchar_t library[MAX_PATH];
    const UINT length = GetSystemDirectoryW(library, MAX_PATH);
    constexpr wchar_t name[] = L"\\dbghelp.dll";
    if (length == 0 || length + sizeof name / sizeof name[0] > MAX_PATH) return;
    for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) library[length + i] = name[i];
    HMODULE help = LoadLibraryW(library);
    if (!help) return;
    const auto write = reinterpret_cast<WriteDump>(reinterpret_cast<void*>(GetProcAddress(help, "MiniDumpWriteDump")));
    if (!write) return;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DumpExceptionInformation information{GetCurrentThreadId(), e, FALSE};
    constexpr int miniDumpNormal = 0;
    const BOOL written =
        write(GetCurrentProcess(), GetCurrentProcessId(), file, miniDumpNormal, &information, nullptr, nullptr);
    CloseHandle(file);
    if (!written) DeleteFileW(path);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* e) {
    if (e == nullptr || e->ExceptionRecord == nullptr || e->ContextRecord == nullptr ||
        faultName(e->ExceptionRecord->ExceptionCode) == nullptr)
        return handOn ? handOn(e) : EXCEPTION_CONTINUE_SEARCH;
    // A fault inside the report (or a filter that leads back here) goes on without a second one.
    if (InterlockedExchange(&reporting, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;

    SYSTEMTIME now;
    GetLocalTime(&now);
    writeReport(e, now);
    wchar_t path[MAX_PATH];
    for (unsigned attempt = 0; attempt < 10 && reportPath(path, now, attempt, L".txt"); ++attempt) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            break;
        }
        DWORD written = 0;
        WriteFile(file, report, DWORD(used), &written, nullptr);
        CloseHandle(file);
        if (reportPath(path, now, attempt, L".dmp")) writeDump(e, path);
        break;
    }
    // Never kept alive here: whatever met such faults before decides, as if this were not here.
    return handOn ? handOn(e) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool armCrashReports(const std::filesystem::path& where, const void* ownModule, const char* version,
                     CrashDescriber describe) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(ownModule), &module))
        return false;
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const uint32_t pe = *reinterpret_cast<const uint32_t*>(base + 0x3C);
    const uint32_t size = *reinterpret_cast<const uint32_t*>(base + pe + 24 + 56);

    const std::wstring& text = where.native();
    const bool separator = !text.empty() && (text.back() == L'\\' || text.back() == L'/');
    if (text.size() + 2 > folderUnits) return false;
    size_t n = 0;
    for (wchar_t unit : text) folder[n++] = unit;
    if (!separator) folder[n++] = L'\\';
    folder[n] = 0;
    folderLength = n;
    ownBase = uintptr_t(module);
    ownEnd = ownBase + size;
    ownVersion = version ? version : "";
    describer = describe;

    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(onUnhandled);
    if (before != onUnhandled) handOn = before;
    return true;
}

#else

bool armCrashReports(const std::filesystem::path&, const void*, const char*, CrashDescriber) { return false; }

#endif

}  // namespace mp::platform
