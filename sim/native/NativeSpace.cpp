// The native engine's memory: the game's regions are the process's own pages at the game's
// addresses, with the page protections the game sets, so the processor enforces them on the plug-in.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "sim/game/Engine.h"

namespace mp::sim::engine {
namespace {

void* at(Addr address) { return reinterpret_cast<void*>(uintptr_t(address)); }

bool canRead(DWORD protection) {
    if (protection & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
}
bool canWrite(DWORD protection) {
    if (protection & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return protection & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
}

// The last region asked about: the plug-in hands the game the same few blocks (its texts, its stack)
// many times a frame. A region that changed since would still fault, as the processor's own fault.
struct Known {
    uint64_t from = 0, to = 0;
    DWORD protection = 0;
} known;

// Whether every byte of [address, address + length) is committed with a protection that allows it.
bool allowed(Addr address, uint32_t length, bool (*allows)(DWORD)) {
    if (address == 0) return false;
    uint64_t from = address;
    const uint64_t end = uint64_t(address) + length;
    if (from >= known.from && end <= known.to) return allows(known.protection);
    while (from < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(at(Addr(from)), &info, sizeof(info)) != sizeof(info)) return false;
        if (info.State != MEM_COMMIT || !allows(info.Protect)) return false;
        const uint64_t base = uint64_t(reinterpret_cast<uintptr_t>(info.BaseAddress));
        known = Known{base, base + info.RegionSize, info.Protect};
        from = base + info.RegionSize;
    }
    return true;
}

}  // namespace

Addr placeRegion(Addr preferred, uint32_t size) {
    void* got = VirtualAlloc(at(preferred), size, MEM_RESERVE, PAGE_NOACCESS);
    if (!got) got = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!got) return preferred;
    VirtualFree(got, 0, MEM_RELEASE);
    return Addr(reinterpret_cast<uintptr_t>(got));
}

// The game's image range belongs to the executable from its first instant (the system's own startup
// allocations would take it otherwise): the executable holds it as zeroed memory and hands it over.
uint8_t* holderFrom = nullptr;
uint8_t* holderTo = nullptr;

void holdImage(uint8_t* from, uint8_t* to) {
    holderFrom = from;
    holderTo = to;
}

uint8_t* backRegion(Addr base, uint32_t size) {
    uint8_t* wanted = static_cast<uint8_t*>(at(base));
    if (wanted >= holderFrom && wanted + size <= holderTo) {
        DWORD old = 0;
        VirtualProtect(wanted, size, PAGE_READWRITE, &old);
        std::memset(wanted, 0, size);
        return wanted;
    }
    void* got = VirtualAlloc(at(base), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (got == at(base)) return static_cast<uint8_t*>(got);
    const DWORD error = GetLastError();
    if (got) VirtualFree(got, 0, MEM_RELEASE);
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(at(base), &info, sizeof(info));
    fault("the process has no room for 0x%X bytes at 0x%08X (error %lu; the region there is %s from 0x%08X)", size,
          base, static_cast<unsigned long>(error), info.State == MEM_FREE ? "free" : "taken",
          Addr(reinterpret_cast<uintptr_t>(info.AllocationBase)));
    return nullptr;
}

void dropRegion(Addr base, uint8_t* bytes, uint32_t size) {
    if (bytes >= holderFrom && bytes + size <= holderTo) {
        DWORD old = 0;
        VirtualProtect(bytes, size, PAGE_READWRITE, &old);
        return;
    }
    VirtualFree(at(base), 0, MEM_RELEASE);
}

bool protectBacking(Addr address, uint32_t length, uint32_t protection) {
    known = Known{};
    DWORD old = 0;
    return VirtualProtect(at(address), length, protection, &old) != 0;
}

void writeRaw(Addr address, uint8_t* to, const void* from, uint32_t length) {
    // Page by page, each keeping its own protection afterwards.
    const uint8_t* source = static_cast<const uint8_t*>(from);
    while (length) {
        const Addr page = address & ~(pageSize - 1);
        const uint32_t part = std::min<uint32_t>(length, page + pageSize - address);
        DWORD old = 0;
        const bool opened = VirtualProtect(at(page), pageSize, PAGE_EXECUTE_READWRITE, &old) != 0;
        std::memcpy(to, source, part);
        if (opened) {
            DWORD ignored = 0;
            VirtualProtect(at(page), pageSize, old, &ignored);
        }
        FlushInstructionCache(GetCurrentProcess(), at(address), part);
        address += part;
        to += part;
        source += part;
        length -= part;
    }
}

bool loadOutside(Addr address, void* out, uint32_t length) {
    if (!allowed(address, length, canRead)) return false;
    std::memcpy(out, at(address), length);
    return true;
}

bool storeOutside(Addr address, const void* in, uint32_t length) {
    if (!allowed(address, length, canWrite)) return false;
    std::memcpy(at(address), in, length);
    return true;
}

}  // namespace mp::sim::engine
