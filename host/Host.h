#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

// Access to the host game's process: its memory, its code and the facts of its window.
// Two bindings implement this header: host/native (inside the game on Windows) and sim/binding
// (the simulated game on Linux). Code outside host/ and sim/ reaches host memory only here.
namespace mp::host {

// A 32-bit address in the host's process.
using Addr = uint32_t;

// Copies length bytes between host memory and ours. Natively a plain copy; the simulated game
// records a fault (and yields zeros) for an address outside its mapped memory.
void load(Addr at, void* out, uint32_t length);
void store(Addr at, const void* in, uint32_t length);

template <class T>
T read(Addr at) {
    T value;
    load(at, &value, sizeof(T));
    return value;
}

template <class T>
void write(Addr at, T value) {
    store(at, &value, sizeof(T));
}

// Page protections, numbered as the system numbers them.
enum Protection : uint32_t {
    protectNoAccess = 0x01,
    protectReadOnly = 0x02,
    protectReadWrite = 0x04,
    protectWriteCopy = 0x08,
    protectExecute = 0x10,
    protectExecuteRead = 0x20,
    protectExecuteReadWrite = 0x40,
    protectExecuteWriteCopy = 0x80,
    protectGuard = 0x100,
};

// The memory region that holds an address, as the system describes it.
struct Region {
    Addr base = 0;        // start of the region of pages sharing these attributes
    uint32_t size = 0;    // bytes from base
    bool committed = false;
    uint32_t protection = 0;  // Protection bits, possibly with protectGuard
};

// False when nothing can be said about the address (not in the process's address range).
bool query(Addr at, Region& out);

// Whether length bytes from at can be read without a fault: the region is committed, neither a
// guard nor a no-access page, readable, and reaches at least length bytes past at. Null is never readable.
bool readable(Addr at, uint32_t length);

// Changes the protection of length bytes from at; previous receives the old protection.
bool protect(Addr at, uint32_t length, uint32_t protection, uint32_t& previous);
// Makes freshly written code visible to the processor.
void flushCode(Addr at, uint32_t length);
// A private block of committed read-write memory; 0 on failure.
Addr allocate(uint32_t length);
void release(Addr block);

// The module handle of the process's executable (its load address).
Addr imageBase();

// Id of the calling thread, as the host's threads are told apart.
uint32_t currentThread();

// Full path of the host game's executable; empty when it cannot be determined.
std::filesystem::path executablePath();

// The asynchronous key state of a virtual key: bit 15 down now, bit 0 pressed since the last query.
uint16_t keyState(int virtualKey);

}  // namespace mp::host
