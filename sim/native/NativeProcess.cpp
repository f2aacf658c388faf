// The process presents the game's image as its executable: the plug-in asks the system for the
// executable's module handle and finds the game's headers there, and the executable's file name is
// still this program's in the game folder. The loader's own record of the executable says so.
#include <windows.h>

#include <cstdint>

#include "sim/native/Native.h"

namespace mp::sim {

bool presentImage(uint32_t base, uint32_t size) {
    // The 32-bit process environment block: ImageBaseAddress at 0x08, the loader data at 0x0C; in the
    // loader data the load-order list at 0x0C, whose first entry is the executable's, with DllBase at
    // 0x18 and SizeOfImage at 0x20.
    uint8_t* peb;
    asm volatile("movl %%fs:0x30, %0" : "=r"(peb));
    if (!peb) return false;
    const uintptr_t own = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    uint8_t* ldr = *reinterpret_cast<uint8_t**>(peb + 0x0C);
    if (!ldr) return false;
    uint8_t* first = *reinterpret_cast<uint8_t**>(ldr + 0x0C);
    if (!first || *reinterpret_cast<uintptr_t*>(first + 0x18) != own) return false;
    *reinterpret_cast<uintptr_t*>(first + 0x18) = base;
    *reinterpret_cast<uint32_t*>(first + 0x20) = size;
    *reinterpret_cast<uintptr_t*>(peb + 0x08) = base;
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)) == base;
}

}  // namespace mp::sim
