// The pairs of the host's entity pools whose entity is of the hunter class, kept between frames.
// A guest looks at every listed hunter every frame; walking the whole pools for them reads the class
// of every entity of the level. The list is walked again whenever a pair of the pools differs from
// the last walk (an entity added, removed or replaced, a pool moved) and at least once a second.
#include <cstring>

#include "client/facts/SceneFacts.h"
#include "client/scene/HostPeds.h"
#include "client/scene/HunterSteps.h"
#include "host/Call.h"

namespace mp {

namespace {

constexpr uint32_t maxPairs = 4096;
constexpr uint32_t maxListed = 512;
constexpr uint64_t walkAtLeastEvery = 1000;

uint32_t pairWords[2 * maxPairs];  // every pair of the last walk, in pool order
uint32_t wordCount = 0;
ListedPair listed[maxListed];
uint32_t listedCount = 0;
bool kept = false;  // the last walk fitted
uint64_t walkedAt = 0;

// Calls chunk(words, count) for the pools' pairs in pool order, 64 pairs at a time; chunk returns
// false to stop. False when stopped.
template <class F>
bool forEachChunk(const EntityTableView& table, F&& chunk) {
    for (uint32_t r = 0; r < entityPoolRows; ++r) {
        if (!table.usable[r]) continue;
        const EntityPoolRow& row = table.rows[r];
        uint32_t words[2 * 64];
        for (host::Addr at = row.begin; at < row.end;) {
            const uint32_t bytes = row.end - at < sizeof(words) ? row.end - at : uint32_t(sizeof(words));
            host::load(at, words, bytes);
            if (!chunk(words, bytes / 4)) return false;
            at += bytes;
        }
    }
    return true;
}

bool unchanged(const EntityTableView& table) {
    uint32_t at = 0;
    const bool same = forEachChunk(table, [&](const uint32_t* words, uint32_t count) {
        if (at + count > wordCount || std::memcmp(words, pairWords + at, 4 * count) != 0) return false;
        at += count;
        return true;
    });
    return same && at == wordCount;
}

void walk(const EntityTableView& table) {
    wordCount = 0;
    listedCount = 0;
    kept = forEachChunk(table, [](const uint32_t* words, uint32_t count) {
        if (wordCount + count > 2 * maxPairs) return false;
        std::memcpy(pairWords + wordCount, words, 4 * count);
        wordCount += count;
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            if (!words[i] || !words[i + 1] || host::read<uint32_t>(words[i]) != sceneFacts::hunterClass) continue;
            if (listedCount == maxListed) return false;
            listed[listedCount++] = ListedPair{words[i], words[i + 1]};
        }
        return true;
    });
}

}  // namespace

const ListedPair* listedHunters(uint32_t& count, uint64_t now) {
    const EntityTableView table = readEntityTable();
    if (!kept || now < walkedAt || now - walkedAt >= walkAtLeastEvery || !unchanged(table)) {
        walk(table);
        walkedAt = now;
    }
    count = listedCount;
    return kept ? listed : nullptr;
}

}  // namespace mp
