// Native binding of host/Host.h: the plug-in lives inside the host's process, so host memory is ours.
#include <windows.h>

#include <cstring>

#include "host/Host.h"

namespace mp::host {

// These numbers go straight to VirtualProtect and are compared with VirtualQuery's answers, so
// each must equal the system constant; a mismatch stops the build.
static_assert(protectNoAccess == PAGE_NOACCESS && protectReadOnly == PAGE_READONLY &&
              protectReadWrite == PAGE_READWRITE && protectWriteCopy == PAGE_WRITECOPY &&
              protectExecute == PAGE_EXECUTE && protectExecuteRead == PAGE_EXECUTE_READ &&
              protectExecuteReadWrite == PAGE_EXECUTE_READWRITE &&
              protectExecuteWriteCopy == PAGE_EXECUTE_WRITECOPY && protectGuard == PAGE_GUARD);

// A plain copy with no check: an unmapped address faults here rather than yielding zeros.
void load(Addr at, void* out, uint32_t length) {
    std::memcpy(out, reinterpret_cast<const void*>(uintptr_t(at)), length);
}

void store(Addr at, const void* in, uint32_t length) {
    std::memcpy(reinterpret_cast<void*>(uintptr_t(at)), in, length);
}

bool query(Addr at, Region& out) {
    MEMORY_BASIC_INFORMATION info{};
    // Any short answer, such as 0 for an address outside the process's range, means nothing can be
    // said.
    if (VirtualQuery(reinterpret_cast<LPCVOID>(uintptr_t(at)), &info, sizeof(info)) != sizeof(info)) return false;
    out.base = Addr(reinterpret_cast<uintptr_t>(info.BaseAddress));
    out.size = uint32_t(info.RegionSize);
    out.committed = info.State == MEM_COMMIT;
    out.protection = info.Protect;
    return true;
}

bool protect(Addr at, uint32_t length, uint32_t protection, uint32_t& previous) {
    DWORD old = 0;
    if (!VirtualProtect(reinterpret_cast<LPVOID>(uintptr_t(at)), length, protection, &old)) return false;
    previous = old;
    return true;
}

void flushCode(Addr at, uint32_t length) {
    FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<LPCVOID>(uintptr_t(at)), length);
}

Addr allocate(uint32_t length) {
    // Reserves and commits in one step; a null result from VirtualAlloc becomes the 0 failure
    // value.
    return Addr(reinterpret_cast<uintptr_t>(VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
}

void release(Addr block) {
    // Size 0 with MEM_RELEASE frees the whole block from allocate; 0 is skipped as the failure
    // value.
    if (block) VirtualFree(reinterpret_cast<LPVOID>(uintptr_t(block)), 0, MEM_RELEASE);
}

// The null module handle names the executable, whose handle is its load address.
Addr imageBase() { return Addr(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))); }

uint32_t currentThread() { return GetCurrentThreadId(); }

std::filesystem::path executablePath() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A result of MAX_PATH means the path was cut, so it yields empty rather than a truncated
    // path.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buffer, length));
}

// The cast keeps the SHORT's bits, so bit 15 stays the down flag.
uint16_t keyState(int virtualKey) { return uint16_t(GetAsyncKeyState(virtualKey)); }

}  // namespace mp::host
