/*
 * Carries datagrams between game clients and one server through the seeded loss model, using only
 * fixed arrays. Each datagram is copied once into a reference-counted slot from a small or a large
 * pool. The slot is queued in a binary min-heap ordered by due time and then arrival order, and
 * lossyPump sends it when it falls due. Each game has its own upstream socket and one held-back
 * slot per direction, which models reordering. A per-game generation number lets delivery drop
 * entries queued for a game that has since been forgotten. lossyStart must run first, because it
 * fills the free lists.
 */
#include "tools/lossy/LossyLink.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace mp::lossy {
namespace {

// Slot numbers below smallSlots index the small pool, and the rest index the large pool offset by
// smallSlots.
uint8_t* slotBytes(LossyLink& link, int slot) {
    return slot < smallSlots ? link.small[slot] : link.large[slot - smallSlots];
}

// A datagram that fits a small slot takes one while any are free and otherwise falls back to a
// large slot; a bigger datagram can only take a large slot. Returns -1 when nothing fits.
int takeSlot(LossyLink& link, size_t length) {
    if (length <= smallSlotBytes && link.freeSmallCount > 0)
        return link.freeSmall[--link.freeSmallCount];
    if (link.freeLargeCount > 0)
        return link.freeLarge[--link.freeLargeCount];
    return -1;
}

// Every holder of a slot keeps one reference: carry for the length of its call, each pending entry
// and a held datagram. A duplicate therefore shares the original's copy, and the slot returns to
// its free list only at zero.
void releaseSlot(LossyLink& link, int slot) {
    if (--link.refs[slot] != 0)
        return;
    if (slot < smallSlots)
        link.freeSmall[link.freeSmallCount++] = uint16_t(slot);
    else
        link.freeLarge[link.freeLargeCount++] = uint16_t(slot);
}

// Ties on due are broken by the arrival counter, so datagrams due in the same millisecond leave in
// the order they came; the heap alone would not keep that order.
bool earlier(const PendingDatagram& a, const PendingDatagram& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
}

// The parent of index i is (i - 1) / 2, so index 5 climbs to 2 and then to 0 while it stays
// earlier than its parent.
void siftUp(LossyLink& link, int at) {
    while (at > 0) {
        const int parent = (at - 1) / 2;
        if (!earlier(link.pending[at], link.pending[parent]))
            break;
        std::swap(link.pending[at], link.pending[parent]);
        at = parent;
    }
}

void siftDown(LossyLink& link, int at) {
    for (;;) {
        const int left = 2 * at + 1, right = left + 1;
        int first = at;
        if (left < link.pendingCount && earlier(link.pending[left], link.pending[first]))
            first = left;
        if (right < link.pendingCount && earlier(link.pending[right], link.pending[first]))
            first = right;
        if (first == at)
            return;
        std::swap(link.pending[at], link.pending[first]);
        at = first;
    }
}

// A full heap counts the datagram as dropped and returns false. A queued entry is stamped with the
// game's current generation and takes its own slot reference.
bool schedule(LossyLink& link, int slot, uint64_t due, int game, Way way) {
    if (link.pendingCount >= maxPending) {
        ++link.stats.dropped;
        return false;
    }
    PendingDatagram& entry = link.pending[link.pendingCount];
    entry = {due, link.order++, link.games[game].generation, uint16_t(slot), uint8_t(game), way};
    ++link.refs[slot];
    siftUp(link, link.pendingCount++);
    return true;
}

// schedule takes its reference before the held one is released, so the slot survives. If schedule
// fails, the release frees the slot.
void releaseHeld(LossyLink& link, int game, Way way, uint64_t due) {
    HeldDatagram& held = link.games[game].held[int(way)];
    held.active = false;
    schedule(link, held.slot, due, game, way);
    releaseSlot(link, held.slot);
}

// Sending is skipped, and counted as dropped, when the game is gone or was reused (its generation
// differs), while an outage lasts, or when sendTo fails. The slot is released in every case.
void deliver(LossyLink& link, const PendingDatagram& entry, uint64_t now) {
    const GameLink& game = link.games[entry.game];
    const bool sent = game.used && game.generation == entry.generation && now >= link.outageUntil &&
                      (entry.way == Way::up
                           ? link.io.sendTo(game.upstream, slotBytes(link, entry.slot), link.lengths[entry.slot],
                                            link.server)
                           : link.io.sendTo(link.listener, slotBytes(link, entry.slot), link.lengths[entry.slot],
                                            game.address));
    if (!sent)
        ++link.stats.dropped;
    releaseSlot(link, entry.slot);
}

// Held datagrams are released and counted as dropped. The generation is carried past the reset and
// incremented, so entries still pending for the old game fail the check in deliver.
void forgetGame(LossyLink& link, int index) {
    GameLink& game = link.games[index];
    for (HeldDatagram& held : game.held)
        if (held.active) {
            held.active = false;
            releaseSlot(link, held.slot);
            ++link.stats.dropped;
        }
    if (game.upstream != platform::invalidSocket)
        link.io.closeSocket(game.upstream);
    const uint32_t generation = game.generation + 1;
    game = GameLink{};
    game.generation = generation;
}

void count(Traffic& traffic, size_t length) {
    ++traffic.datagrams;
    traffic.bytes += length;
}

// One datagram through the link's chances: dropped, or queued (perhaps twice, perhaps held back
// behind the next one going the same way).
void carry(LossyLink& link, int index, Way way, const uint8_t* data, size_t length, uint64_t now) {
    GameLink& game = link.games[index];
    // Traffic is counted before the fate is drawn, so the up and down totals include dropped
    // datagrams.
    count(way == Way::up ? link.stats.up : link.stats.down, length);
    count(way == Way::up ? game.up : game.down, length);
    // The fate is drawn even during an outage, which keeps each datagram's draws tied to its
    // position in the stream.
    const Fate fate = drawFate(link.settings, link.rng);
    if (fate.drop || now < link.outageUntil) {
        ++link.stats.dropped;
        return;
    }
    const int slot = takeSlot(link, length);
    if (slot < 0) {
        ++link.stats.dropped;
        return;
    }
    if (length > 0)  // an empty datagram may come without a buffer
        std::memcpy(slotBytes(link, slot), data, length);
    link.lengths[slot] = uint32_t(length);
    link.refs[slot] = 1;  // ours until the end of this call

    HeldDatagram& held = game.held[int(way)];
    const uint64_t due = now + fate.delayMs;
    // Only one datagram per way can be held. A reorder draw while one is already held is ignored,
    // and the datagram is scheduled normally.
    const bool holdBack = fate.reorder && !held.active;
    if (holdBack) {
        // The hold expires at due + holdLimitMs, after which lossyPump releases it even if nothing
        // follows.
        held = {true, uint16_t(slot), due, due + holdLimitMs};
        ++link.refs[slot];
        ++link.stats.reordered;
    } else {
        schedule(link, slot, due, index, way);
    }
    if (fate.duplicate && schedule(link, slot, now + fate.duplicateDelayMs, index, way))
        ++link.stats.duplicated;
    // The one held back goes right behind this one.
    if (!holdBack && held.active)
        releaseHeld(link, index, way, held.due > due ? held.due : due);
    releaseSlot(link, slot);
}

}  // namespace

// The seed is stored as the generator state, so the same seed and the same traffic give the same
// fates.
void lossyStart(LossyLink& link, const LossSettings& settings, uint64_t seed, const platform::SocketAddress& server,
                platform::Socket listener, const LossyIo& io) {
    link.settings = settings;
    link.rng.state = seed;
    link.server = server;
    link.listener = listener;
    link.io = io;
    link.outageUntil = 0;
    link.stats = {};
    for (GameLink& game : link.games)
        game = GameLink{};
    link.pendingCount = 0;
    link.order = 0;
    link.freeSmallCount = link.freeLargeCount = 0;
    // Lowest slots first, so a quiet link keeps touching the same few pages.
    for (int slot = smallSlots - 1; slot >= 0; --slot)
        link.freeSmall[link.freeSmallCount++] = uint16_t(slot);
    // Large slots are numbered from smallSlots upward, so slotBytes and releaseSlot can tell the
    // two pools apart.
    for (int slot = largeSlots - 1; slot >= 0; --slot)
        link.freeLarge[link.freeLargeCount++] = uint16_t(smallSlots + slot);
    for (uint8_t& refs : link.refs)
        refs = 0;
}

void lossyFromGame(LossyLink& link, const uint8_t* data, size_t length, const platform::SocketAddress& from,
                   uint64_t now) {
    // Oversized datagrams are ignored without counting.
    if (length > maxLossyDatagram)
        return;
    int index = -1, unused = -1;
    // The search remembers the first unused entry and stops as soon as the sender's entry is
    // found.
    for (int i = 0; i < maxGames && index < 0; ++i) {
        if (link.games[i].used && link.games[i].address == from)
            index = i;
        else if (!link.games[i].used && unused < 0)
            unused = i;
    }
    if (index < 0) {
        // A new sender is counted as dropped when no game entry is free or its upstream socket
        // cannot be opened.
        const platform::Socket upstream = unused < 0 ? platform::invalidSocket : link.io.openUpstream();
        if (upstream == platform::invalidSocket) {
            ++link.stats.dropped;
            return;
        }
        index = unused;
        GameLink& game = link.games[index];
        game.used = true;
        game.address = from;
        game.upstream = upstream;
    }
    // Only datagrams from the game refresh lastHeard; server replies do not keep a game alive.
    link.games[index].lastHeard = now;
    carry(link, index, Way::up, data, length, now);
}

void lossyFromServer(LossyLink& link, int game, const uint8_t* data, size_t length,
                     const platform::SocketAddress& from, uint64_t now) {
    // A datagram is accepted only from the configured server and only for a game index that is in
    // use.
    if (game < 0 || game >= maxGames || !link.games[game].used || !(from == link.server) || length > maxLossyDatagram)
        return;
    carry(link, game, Way::down, data, length, now);
}

// Returns the next time something falls due, or UINT64_MAX when nothing waits. Expired holds are
// released first, so they can leave in the same pass.
uint64_t lossyPump(LossyLink& link, uint64_t now) {
    uint64_t next = UINT64_MAX;
    for (int index = 0; index < maxGames; ++index) {
        GameLink& game = link.games[index];
        if (!game.used)
            continue;
        for (HeldDatagram& held : game.held)
            if (held.active) {
                if (now >= held.until)
                    releaseHeld(link, index, Way(&held - game.held), held.due > now ? held.due : now);
                else if (held.until < next)
                    next = held.until;
            }
    }
    while (link.pendingCount > 0 && link.pending[0].due <= now) {
        // The root is copied out before the last entry overwrites it and sifts down.
        const PendingDatagram entry = link.pending[0];
        link.pending[0] = link.pending[--link.pendingCount];
        siftDown(link, 0);
        deliver(link, entry, now);
    }
    // Idle games are forgotten after delivery; any of their entries still queued are dropped later
    // by the generation check.
    for (int index = 0; index < maxGames; ++index)
        if (link.games[index].used && now > link.games[index].lastHeard + gameIdleMs)
            forgetGame(link, index);
    if (link.pendingCount > 0 && link.pending[0].due < next)
        next = link.pending[0].due;
    return next;
}

// An outage only ever extends. If one already runs until 5000, a 2000 ms outage requested at 1000
// would end at 3000 and leaves 5000 unchanged.
void lossyOutage(LossyLink& link, uint64_t now, uint32_t ms) {
    if (now + ms > link.outageUntil)
        link.outageUntil = now + ms;
}

int lossyGameCount(const LossyLink& link) {
    int count = 0;
    for (const GameLink& game : link.games)
        count += game.used ? 1 : 0;
    return count;
}

// Pending datagrams are released unsent and are not counted as dropped; held ones are counted
// through forgetGame.
void lossyStop(LossyLink& link) {
    while (link.pendingCount > 0)
        releaseSlot(link, link.pending[--link.pendingCount].slot);
    for (int index = 0; index < maxGames; ++index)
        if (link.games[index].used)
            forgetGame(link, index);
}

void formatLossyStats(const LossyLink& link, char* out, size_t capacity) {
    const LossyStats& s = link.stats;
    std::snprintf(out, capacity,
                  "korva-lossy: games %d up %llu/%llu down %llu/%llu dropped %llu duplicated %llu reordered %llu",
                  lossyGameCount(link), (unsigned long long)s.up.datagrams, (unsigned long long)s.up.bytes,
                  (unsigned long long)s.down.datagrams, (unsigned long long)s.down.bytes,
                  (unsigned long long)s.dropped, (unsigned long long)s.duplicated, (unsigned long long)s.reordered);
}

void formatGameStats(const GameLink& game, char* out, size_t capacity) {
    char ip[16];
    platform::formatIpv4(game.address.ip, ip);
    std::snprintf(out, capacity, "korva-lossy: game %s:%u up %llu/%llu down %llu/%llu", ip, unsigned(game.address.port),
                  (unsigned long long)game.up.datagrams, (unsigned long long)game.up.bytes,
                  (unsigned long long)game.down.datagrams, (unsigned long long)game.down.bytes);
}

}  // namespace mp::lossy
