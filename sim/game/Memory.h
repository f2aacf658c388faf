#pragma once
#include <cstdint>

// The simulated game's 32-bit address space: a few mapped regions with page protections, a fault
// record for every access the real game would crash on, a bump heap for host objects and a scratch
// area for the blocks the plug-in hands to host routines.
namespace mp::sim {

using Addr = uint32_t;

// Page protections, numbered as the system numbers them.
enum PageProtection : uint32_t {
    pageNoAccess = 0x01,
    pageReadOnly = 0x02,
    pageReadWrite = 0x04,
    pageWriteCopy = 0x08,
    pageExecute = 0x10,
    pageExecuteRead = 0x20,
    pageExecuteReadWrite = 0x40,
    pageExecuteWriteCopy = 0x80,
    pageGuard = 0x100,
};

constexpr uint32_t pageSize = 0x1000;
// Where the heap and the scratch area go when the engine has room there (the native engine's
// process may already use those addresses, and then puts them elsewhere).
constexpr Addr heapPreferred = 0x01000000;
constexpr uint32_t heapSize = 0x01000000;
constexpr Addr scratchPreferred = 0x0F000000;
constexpr uint32_t scratchSize = 0x00100000;
constexpr Addr blockBase = 0x20000000;  // blocks the plug-in allocates

// Drops every region, fault and allocation.
void resetMemory();
// Maps zero-filled memory; false when it overlaps a region or the table is full.
bool mapRegion(Addr base, uint32_t size, uint32_t protection);
void unmapRegion(Addr base);

// Accesses with the game's rights: a read needs a readable page, a write a writable one.
// A failed access records a fault; reads then yield zeros.
bool load(Addr at, void* out, uint32_t length);
bool store(Addr at, const void* in, uint32_t length);
template <class T>
T peek(Addr at) {
    T value{};
    load(at, &value, sizeof(T));
    return value;
}
template <class T>
void poke(Addr at, T value) {
    store(at, &value, sizeof(T));
}

// Writes bytes whatever the protection (building the image, tests corrupting it). False when unmapped.
bool patchRaw(Addr at, const void* in, uint32_t length);

// Whether length bytes from at can be executed (an executable page protection).
bool executable(Addr at, uint32_t length);

// The page run around at sharing one protection, as the system's region query reports it.
struct PageRun {
    Addr base;
    uint32_t size;
    uint32_t protection;
};
bool queryPages(Addr at, PageRun& out);
bool protectPages(Addr at, uint32_t length, uint32_t protection, uint32_t& previous);
// Makes protection changes that touch the page of at fail (as for memory the system locks).
void refuseProtection(Addr at);

// Host objects: zeroed, 16-byte aligned, never freed. 0 when the heap is full (recorded as a fault).
Addr allocateObject(uint32_t size);
// A NUL-terminated copy of text in the heap.
Addr allocateText(const char* text);
// Reads a NUL-terminated text of at most capacity - 1 bytes; false (and a fault) when unreadable.
bool readText(Addr at, char* out, uint32_t capacity);

// Blocks the plug-in allocates (committed, read-write); 0 on failure.
Addr allocateBlock(uint32_t length);
bool releaseBlock(Addr block);
uint32_t blocksMapped();

// Scratch copies of our blocks for the duration of one host call.
Addr scratchCopy(const void* data, uint32_t length);
uint32_t scratchMark();
void scratchReset(uint32_t mark);

// The first fault since the last clear; the game stops running frames once one is recorded.
void fault(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool faulted();
const char* faultMessage();
void clearFault();

}  // namespace mp::sim
