/*
 * Backs the simulated 32-bit address space with at most 64 regions, each holding a base, a
 * page-rounded size, the engine's byte storage and one protection word per page. load and store
 * first look for the single region that holds the whole span, trying the last one found before
 * scanning the table, and check every page's rights; when no region holds the span they ask the
 * engine's outside accessors before recording a fault, while patchRaw ignores rights altogether.
 * resetMemory must run before anything else, since it drops every region and then maps the heap
 * and the scratch area wherever the engine places them. Only the first fault message is kept until
 * clearFault.
 */
#include "sim/game/Memory.h"

#include "sim/game/Engine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mp::sim {
namespace {

// A slot whose size is 0 is free, and mapRegion reuses such a slot before it grows the table.
struct Mapped {
    Addr base = 0;
    uint32_t size = 0;
    uint8_t* bytes = nullptr;     // the engine's storage of the region
    std::vector<uint32_t> pages;  // protection of each page
};

// Storage goes back to the engine only for a live slot, and the slot is then emptied, so dropping
// the same slot twice does nothing.
void drop(Mapped& r) {
    if (r.size) engine::dropRegion(r.base, r.bytes, r.size);
    r = Mapped{};
}

// regionCount is the number of slots ever used, not the number of live regions, because dropped
// slots stay inside that count; lastHit is the index of the last region find returned.
constexpr int maxRegions = 64;
Mapped regions[maxRegions];
int regionCount = 0;
int lastHit = 0;

// resetMemory replaces both bases with the engine's placement; the two Next values are offsets
// from those bases, and blockNext only grows until the next reset.
Addr heapBase = heapPreferred;
Addr scratchBase = scratchPreferred;
uint32_t heapNext = 0;
uint32_t scratchNext = 0;
Addr blockNext = blockBase;

// Page-aligned addresses that protectPages refuses to touch; a ninth request is silently ignored.
constexpr int maxRefused = 8;
Addr refusedPages[maxRefused];
int refusedCount = 0;

bool faultRaised = false;
char faultText[256];

// Guard and no-access override every other bit, so pageReadWrite | pageGuard (0x104) is not
// readable, and execute-only (0x10) is not readable either.
bool canRead(uint32_t protection) {
    if (protection & (pageGuard | pageNoAccess)) return false;
    return protection & (pageReadOnly | pageReadWrite | pageWriteCopy | pageExecuteRead | pageExecuteReadWrite |
                         pageExecuteWriteCopy);
}
bool canWrite(uint32_t protection) {
    if (protection & (pageGuard | pageNoAccess)) return false;
    return protection & (pageReadWrite | pageWriteCopy | pageExecuteReadWrite | pageExecuteWriteCopy);
}
bool canExecute(uint32_t protection) {
    if (protection & (pageGuard | pageNoAccess)) return false;
    return protection & (pageExecute | pageExecuteRead | pageExecuteReadWrite | pageExecuteWriteCopy);
}

// The region holding [at, at + length), or null.
Mapped* find(Addr at, uint32_t length) {
    auto inside = [&](const Mapped& r) {
        return r.size && at >= r.base && uint64_t(at) + length <= uint64_t(r.base) + r.size;
    };
    if (lastHit < regionCount && inside(regions[lastHit])) return &regions[lastHit];
    for (int i = 0; i < regionCount; ++i) {
        if (inside(regions[i])) {
            lastHit = i;
            return &regions[i];
        }
    }
    return nullptr;
}

// The caller has already placed the span inside r. Every page the span touches is checked: at =
// base + 0xFFE with length 4 covers pages 0 and 1.
bool pagesAllow(const Mapped& r, Addr at, uint32_t length, bool (*allowed)(uint32_t)) {
    if (length == 0) return true;
    uint32_t first = (at - r.base) / pageSize;
    uint32_t last = (at + length - 1 - r.base) / pageSize;
    for (uint32_t p = first; p <= last; ++p) {
        if (!allowed(r.pages[p])) return false;
    }
    return true;
}

}  // namespace

// Every region is dropped before the heap and scratch area are mapped again, and the engine may
// put either one somewhere other than its preferred address.
void resetMemory() {
    for (auto& r : regions) drop(r);
    regionCount = 0;
    lastHit = 0;
    heapNext = 0;
    scratchNext = 0;
    blockNext = blockBase;
    refusedCount = 0;
    clearFault();
    heapBase = engine::placeRegion(heapPreferred, heapSize);
    mapRegion(heapBase, heapSize, pageReadWrite);
    scratchBase = engine::placeRegion(scratchPreferred, scratchSize);
    mapRegion(scratchBase, scratchSize, pageReadWrite);
}

// The base must be page-aligned and the end must not pass 4 GiB, and the size is rounded up to
// whole pages (0x1801 becomes 0x2000). Any overlap with a live region refuses the mapping. Pages
// start out read-write and protectPages then applies any other protection, whose result is not
// checked here.
bool mapRegion(Addr base, uint32_t size, uint32_t protection) {
    if (size == 0 || base % pageSize || uint64_t(base) + size > 0x100000000ull) return false;
    size = (size + pageSize - 1) / pageSize * pageSize;
    int slot = -1;
    for (int i = 0; i < regionCount; ++i) {
        const Mapped& r = regions[i];
        if (!r.size) {
            if (slot < 0) slot = i;
            continue;
        }
        if (uint64_t(base) < uint64_t(r.base) + r.size && uint64_t(r.base) < uint64_t(base) + size) return false;
    }
    if (slot < 0) {
        if (regionCount == maxRegions) return false;
        slot = regionCount++;
    }
    uint8_t* bytes = engine::backRegion(base, size);
    if (!bytes) return false;
    Mapped& r = regions[slot];
    r.base = base;
    r.size = size;
    r.bytes = bytes;
    r.pages.assign(size / pageSize, pageReadWrite);
    if (protection != pageReadWrite) {
        uint32_t previous;
        protectPages(base, size, protection, previous);
    }
    return true;
}

// Only a live region whose base equals the given address is dropped; an address inside a region
// unmaps nothing.
void unmapRegion(Addr base) {
    for (int i = 0; i < regionCount; ++i) {
        if (regions[i].size && regions[i].base == base) drop(regions[i]);
    }
}

// The engine's outside memory is tried only when no region holds the span. On failure out is
// zeroed, which is why peek yields 0 after a faulting read.
bool load(Addr at, void* out, uint32_t length) {
    Mapped* r = find(at, length);
    if (!r && engine::loadOutside(at, out, length)) return true;
    if (!r || !pagesAllow(*r, at, length, canRead)) {
        std::memset(out, 0, length);
        fault("read of %u bytes at 0x%08X", length, at);
        return false;
    }
    std::memcpy(out, r->bytes + (at - r->base), length);
    return true;
}

// Same lookup order as load; on failure the destination is left unchanged.
bool store(Addr at, const void* in, uint32_t length) {
    Mapped* r = find(at, length);
    if (!r && engine::storeOutside(at, in, length)) return true;
    if (!r || !pagesAllow(*r, at, length, canWrite)) {
        fault("write of %u bytes at 0x%08X", length, at);
        return false;
    }
    std::memcpy(r->bytes + (at - r->base), in, length);
    return true;
}

// Goes through engine::writeRaw with the region's own storage, with no outside fallback and no
// fault; an unmapped span just returns false.
bool patchRaw(Addr at, const void* in, uint32_t length) {
    Mapped* r = find(at, length);
    if (!r) return false;
    engine::writeRaw(at, r->bytes + (at - r->base), in, length);
    return true;
}

bool executable(Addr at, uint32_t length) {
    Mapped* r = find(at, length);
    return r && pagesAllow(*r, at, length, canExecute);
}

// Widens from the page holding at in both directions while the neighbouring pages share its
// protection, staying inside that region: with pages RW, RX, RX, RW and at in page 2, the run is
// base + 0x1000, size 0x2000.
bool queryPages(Addr at, PageRun& out) {
    Mapped* r = find(at, 1);
    if (!r) return false;
    uint32_t page = (at - r->base) / pageSize;
    uint32_t first = page;
    uint32_t last = page;
    uint32_t protection = r->pages[page];
    while (first > 0 && r->pages[first - 1] == protection) --first;
    while (last + 1 < r->pages.size() && r->pages[last + 1] == protection) ++last;
    out.base = r->base + first * pageSize;
    out.size = (last - first + 1) * pageSize;
    out.protection = protection;
    return true;
}

// Refuses a zero length, a span not inside one region, and any refused page lying between the page
// of at and the span's last byte. The engine must accept the change before the table is updated,
// and previous reports the first page's old protection only.
bool protectPages(Addr at, uint32_t length, uint32_t protection, uint32_t& previous) {
    if (length == 0) return false;
    Mapped* r = find(at, length);
    if (!r) return false;
    for (int i = 0; i < refusedCount; ++i) {
        if (refusedPages[i] >= (at & ~(pageSize - 1)) && refusedPages[i] <= at + length - 1) return false;
    }
    uint32_t first = (at - r->base) / pageSize;
    uint32_t last = (at + length - 1 - r->base) / pageSize;
    if (!engine::protectBacking(r->base + first * pageSize, (last - first + 1) * pageSize, protection)) return false;
    previous = r->pages[first];
    for (uint32_t p = first; p <= last; ++p) r->pages[p] = protection;
    return true;
}

// Stored rounded down to its page, which matches the page masking in protectPages.
void refuseProtection(Addr at) {
    if (refusedCount < maxRefused) refusedPages[refusedCount++] = at & ~(pageSize - 1);
}

// Rounds up to 16 bytes (20 becomes 32); the aligned < size test catches wrap-around for sizes
// near 4 GiB. It is a bump allocator, and memory comes back only through resetMemory.
Addr allocateObject(uint32_t size) {
    uint32_t aligned = (size + 15) & ~15u;
    if (aligned < size || aligned > heapSize - heapNext) {
        fault("host heap exhausted");
        return 0;
    }
    Addr at = heapBase + heapNext;
    heapNext += aligned;
    return at;
}

// The length includes the terminating NUL; patchRaw writes it whatever the heap pages' protection.
Addr allocateText(const char* text) {
    uint32_t length = uint32_t(std::strlen(text)) + 1;
    Addr at = allocateObject(length);
    if (at) patchRaw(at, text, length);
    return at;
}

// The fast path reads up to capacity - 1 bytes or up to the region's end, whichever is smaller. It
// copies through the first NUL it finds, or truncates when that many bytes hold no NUL. A text
// that runs past the region's end, or that is not readable, falls through to the byte-by-byte loop
// below.
bool readText(Addr at, char* out, uint32_t capacity) {
    // Most texts lie inside one readable run: take them in one piece.
    if (Mapped* r = find(at, 1); r && capacity > 1) {
        const uint32_t toEnd = uint32_t(uint64_t(r->base) + r->size - at);
        const uint32_t span = toEnd < capacity - 1 ? toEnd : capacity - 1;
        if (pagesAllow(*r, at, span, canRead)) {
            const char* text = reinterpret_cast<const char*>(r->bytes) + (at - r->base);
            if (const void* end = std::memchr(text, 0, span)) {
                std::memcpy(out, text, size_t(static_cast<const char*>(end) - text) + 1);
                return true;
            }
            if (span == capacity - 1) {
                std::memcpy(out, text, span);
                out[span] = 0;
                return true;
            }
        }
    }
    // Each byte goes through load, so the loop can continue into outside memory, and it stops with
    // an empty text and a fault at the first unreadable byte.
    for (uint32_t i = 0; i + 1 < capacity; ++i) {
        if (!load(at + i, &out[i], 1)) {
            out[0] = 0;
            return false;
        }
        if (!out[i]) return true;
    }
    out[capacity - 1] = 0;
    return true;
}

// Accepts lengths from 1 byte to 1 MiB and rounds each one up to 64 KiB (0x10001 becomes 0x20000).
// Block addresses are never reused, even after a release.
Addr allocateBlock(uint32_t length) {
    if (length == 0 || length > 0x100000) return 0;
    uint32_t size = (length + 0xFFFF) & ~0xFFFFu;
    Addr at = blockNext;
    if (!mapRegion(at, size, pageReadWrite)) return 0;
    blockNext += size;
    return at;
}

// Addresses below blockBase are refused, so the heap, the scratch area and the image cannot be
// released through this call.
bool releaseBlock(Addr block) {
    if (block < blockBase || !find(block, 1)) return false;
    unmapRegion(block);
    return true;
}

// Counts the live regions at or above blockBase, which in the shown code come only from
// allocateBlock.
uint32_t blocksMapped() {
    uint32_t count = 0;
    for (int i = 0; i < regionCount; ++i) {
        if (regions[i].size && regions[i].base >= blockBase) ++count;
    }
    return count;
}

// Works like allocateObject but copies data in; a run of copies is given back all at once by
// scratchReset to a mark taken earlier.
Addr scratchCopy(const void* data, uint32_t length) {
    uint32_t aligned = (length + 15) & ~15u;
    if (aligned < length || aligned > scratchSize - scratchNext) {
        fault("scratch area exhausted");
        return 0;
    }
    Addr at = scratchBase + scratchNext;
    patchRaw(at, data, length);
    scratchNext += aligned;
    return at;
}

uint32_t scratchMark() { return scratchNext; }
void scratchReset(uint32_t mark) { scratchNext = mark; }

// Only the first fault's text is kept, so later faults cannot hide the cause.
void fault(const char* format, ...) {
    if (faultRaised) return;
    faultRaised = true;
    va_list args;
    va_start(args, format);
    std::vsnprintf(faultText, sizeof(faultText), format, args);
    va_end(args);
}

bool faulted() { return faultRaised; }
const char* faultMessage() { return faultRaised ? faultText : ""; }
void clearFault() {
    faultRaised = false;
    faultText[0] = 0;
}

}  // namespace mp::sim
