/*
 * Builds the web side's view of the room on the main loop and hands it to web threads. Each
 * publishWebSnapshot pass does three things in order. When a second is due it turns running totals
 * into per-slot and whole-room rates plus one chart sample. Every 250 ms it samples the room into
 * a private snapshot. Then it tries to copy that snapshot into the published one. Event lines go
 * straight into the private snapshot and force a sample on the next pass.
 */
#include "server/web/WebSnapshot.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "server/Bans.h"
#include "server/ConsoleText.h"
#include "server/Membership.h"
#include "server/Room.h"
#include "skins/AssetSync.h"

namespace mp {
namespace {

// The main loop's own snapshot, and what it needs to turn totals into rates.
WebSnapshot building;
bool tunnelRoom;
uint64_t eventNumber;
// Deadlines on the main loop's clock; zero makes each one due on the first pass.
uint64_t nextPublish;
uint64_t nextTrail;
uint64_t nextSecond;
bool waiting;  // a sample not yet published
// Each slot's traffic totals at the last second boundary, with the id of the peer they belonged
// to. A slot taken by another peer then gets no rate from the old peer's totals.
DatagramTraffic slotAtSecond[maxPlayers];
uint32_t slotIdAtSecond[maxPlayers];
uint32_t slotIdOfTrail[maxPlayers];
float trailX[maxPlayers][webTrailPoints];
float trailZ[maxPlayers][webTrailPoints];
int trailCount[maxPlayers];
uint64_t worldAtSecond;
uint64_t ticksAtSecond;
uint64_t bytesInAtSecond;
uint64_t bytesOutAtSecond;
DatagramTraffic slotRates[maxPlayers];  // over the last whole second

// The published copy, guarded by its lock.
std::mutex publishedLock;
WebSnapshot published;
bool havePublished;

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// A new peer in a slot restarts its trail. A full trail drops its oldest point by shifting the
// rest down, so 40 points taken every 500 ms cover the last 20 seconds.
void keepTrail(int slot, const Peer& peer) {
    if (slotIdOfTrail[slot] != peer.id) {
        slotIdOfTrail[slot] = peer.id;
        trailCount[slot] = 0;
    }
    if (trailCount[slot] == webTrailPoints) {
        std::memmove(trailX[slot], trailX[slot] + 1, sizeof(float) * (webTrailPoints - 1));
        std::memmove(trailZ[slot], trailZ[slot] + 1, sizeof(float) * (webTrailPoints - 1));
        --trailCount[slot];
    }
    trailX[slot][trailCount[slot]] = peer.pose.position.x;
    trailZ[slot][trailCount[slot]] = peer.pose.position.z;
    ++trailCount[slot];
}

// A counter's growth over one second, cut to 32 bits; a counter that went backwards gives zero
// rather than wrapping.
uint32_t grown32(uint64_t now, uint64_t before) { return uint32_t(now >= before ? now - before : 0); }

// Once a second: each slot's rates and one sample for the charts.
void closeSecond(uint64_t now) {
    for (int i = 0; i < maxPlayers; ++i) {
        const Peer& peer = peers[i];
        const DatagramTraffic& t = trafficBySlot[i];
        const DatagramTraffic& b = slotAtSecond[i];
        // A slot gets zero unless the same peer held it at the last boundary, so a peer's first
        // second after joining shows no rate. For example, bytesIn of 5000 at the boundary and
        // 7500 now gives 2500.
        slotRates[i] = !occupied(peer) || slotIdAtSecond[i] != peer.id
                           ? DatagramTraffic{}
                           : DatagramTraffic{grown32(t.datagramsIn, b.datagramsIn), grown32(t.bytesIn, b.bytesIn),
                                             grown32(t.datagramsOut, b.datagramsOut), grown32(t.bytesOut, b.bytesOut)};
        slotAtSecond[i] = t;
        slotIdAtSecond[i] = occupied(peer) ? peer.id : 0;
    }
    const uint64_t world = trafficByKind[kWorld].datagramsOut;
    const uint64_t ticks = tickCounts().ticks;
    WebSample sample{since(now, room.startedAt) / 1000, count(),        grown32(world, worldAtSecond),
                     grown32(ticks, ticksAtSecond),   traffic.bytesIn - bytesInAtSecond,
                     traffic.bytesOut - bytesOutAtSecond};
    worldAtSecond = world;
    ticksAtSecond = ticks;
    bytesInAtSecond = traffic.bytesIn;
    bytesOutAtSecond = traffic.bytesOut;
    building.tickRate = sample.tickRate;
    // The charts keep 600 seconds; when they are full, the oldest sample is shifted out before the
    // new one goes at the end.
    if (building.sampleCount == webHistorySeconds) {
        std::memmove(building.samples, building.samples + 1, sizeof(WebSample) * (webHistorySeconds - 1));
        --building.sampleCount;
    }
    building.samples[building.sampleCount++] = sample;
}

void sample(uint64_t now) {
    WebSnapshot& s = building;
    s.uptimeMs = since(now, room.startedAt);
    // A null mode name becomes an empty string; snprintf cuts a long one to fit the field.
    std::snprintf(s.mode, sizeof s.mode, "%s", room.modeName ? room.modeName : "");
    if (room.roomMode == 0) {
        std::snprintf(s.addressLine, sizeof s.addressLine, "127.0.0.1:%u (this machine only)", unsigned(room.port));
    } else if (room.roomMode == 1) {
        std::snprintf(s.addressLine, sizeof s.addressLine, "UDP %u on this network (found by the LAN search)",
                      unsigned(room.port));
    } else {
        // The console's line: it follows the relay and address detection as they change.
        const size_t length = endpointLine(room.endpoint, tunnelRoom, s.addressLine, sizeof s.addressLine);
        // A trailing newline from the console's line is dropped.
        if (length > 0 && s.addressLine[length - 1] == '\n')
            s.addressLine[length - 1] = 0;
    }
    s.port = room.port;
    s.started = room.started;
    s.storyMode = room.storyMode;
    s.map = room.matchMap;
    s.mapRevision = room.mapRevision;
    s.hostId = room.hostId;
    s.capacity = roomCapacity;

    const bool trailDue = now >= nextTrail;
    if (trailDue)
        nextTrail = now + webTrailPeriodMs;
    s.playerCount = 0;
    for (int i = 0; i < maxPlayers; ++i) {
        const Peer& peer = peers[i];
        if (!occupied(peer))
            continue;
        // A peer new to the slot gets its first trail point at once rather than at the next half
        // second.
        if (trailDue || slotIdOfTrail[i] != peer.id)
            keepTrail(i, peer);
        // Players are packed from index 0 in slot order, so a player's index here is not its slot.
        WebPlayer& p = s.players[s.playerCount++];
        p.id = peer.id;
        std::memcpy(p.name, peer.name, sizeof p.name);
        p.name[sizeof p.name - 1] = 0;
        formatPeerAddress(peer.address, p.address);
        p.host = peer.id == room.hostId;
        p.map = peer.pose.map;
        p.sinceStateMs = since(now, peer.lastSeen);
        // Rates are shown only when they were measured for this same peer.
        const DatagramTraffic rates = slotIdAtSecond[i] == peer.id ? slotRates[i] : DatagramTraffic{};
        p.datagramsIn = uint32_t(rates.datagramsIn);
        p.bytesIn = uint32_t(rates.bytesIn);
        p.datagramsOut = uint32_t(rates.datagramsOut);
        p.bytesOut = uint32_t(rates.bytesOut);
        p.x = peer.pose.position.x;
        p.y = peer.pose.position.y;
        p.z = peer.pose.position.z;
        p.trailCount = trailCount[i];
        std::memcpy(p.trailX, trailX[i], sizeof p.trailX);
        std::memcpy(p.trailZ, trailZ[i], sizeof p.trailZ);
    }
    std::memcpy(s.chat, room.chat.lines, sizeof s.chat);

    s.ticks = tickCounts();
    s.traffic = traffic;
    std::memcpy(s.byKind, trafficByKind, sizeof s.byKind);
    s.eventCounts = eventCounts;
    const AssetTransferCounts skins = assetTransferCounts();
    s.skins = SkinCounts{room.shareAssets, skins.transfers, skins.bytes};
    const uint32_t* list = nullptr;
    // bans keeps the full count from the ban list, while at most maxBans addresses are copied.
    s.bans = uint32_t(bannedAddresses(list));
    for (uint32_t i = 0; i < s.bans && i < uint32_t(maxBans); ++i)
        s.banned[i] = list[i];
    s.statusLength = formatStatusJson(now, s.status, sizeof s.status);
}

}  // namespace

void setWebTunnelRoom(bool tunnel) { tunnelRoom = tunnel; }

void recordWebEvent(const char* line, uint64_t now) {
    WebSnapshot& s = building;
    // The list keeps the last 40 lines; when it is full, the oldest is shifted out.
    if (s.eventCount == webEventLines) {
        std::memmove(s.events, s.events + 1, sizeof(WebEvent) * (webEventLines - 1));
        --s.eventCount;
    }
    WebEvent& event = s.events[s.eventCount++];
    event.number = ++eventNumber;
    event.atMs = since(now, room.startedAt);
    size_t length = std::strlen(line);
    // Trailing line ends are dropped, and the line is cut to 127 bytes plus its terminator.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        --length;
    length = length < webEventLineSize - 1 ? length : webEventLineSize - 1;
    std::memcpy(event.line, line, length);
    event.line[length] = 0;
    // An event is news: publish with the next pass.
    nextPublish = 0;
}

void publishWebSnapshot(uint64_t now) {
    if (now >= nextSecond) {
        nextSecond = now + 1000;
        closeSecond(now);
    }
    if (now >= nextPublish) {
        nextPublish = now + webPublishPeriodMs;
        sample(now);
        waiting = true;
    }
    // A busy lock leaves waiting set, so the next pass tries again with whatever has been sampled
    // by then. publication counts only the copies that succeeded.
    if (!waiting || !publishedLock.try_lock())
        return;
    ++building.publication;
    std::memcpy(static_cast<void*>(&published), &building, sizeof building);
    havePublished = true;
    publishedLock.unlock();
    waiting = false;
}

bool copyWebSnapshot(WebSnapshot& out) {
    std::lock_guard<std::mutex> lock(publishedLock);
    if (!havePublished)
        return false;
    std::memcpy(static_cast<void*>(&out), &published, sizeof out);
    return true;
}

void resetWebSnapshot() {
    std::lock_guard<std::mutex> lock(publishedLock);
    // Everything is cleared under the lock, so no web thread copies the published snapshot while
    // it is being cleared.
    std::memset(static_cast<void*>(&building), 0, sizeof building);
    std::memset(static_cast<void*>(&published), 0, sizeof published);
    havePublished = false;
    tunnelRoom = false;
    eventNumber = 0;
    nextPublish = nextTrail = nextSecond = 0;
    waiting = false;
    std::memset(slotAtSecond, 0, sizeof slotAtSecond);
    std::memset(slotIdAtSecond, 0, sizeof slotIdAtSecond);
    std::memset(slotIdOfTrail, 0, sizeof slotIdOfTrail);
    std::memset(trailCount, 0, sizeof trailCount);
    std::memset(slotRates, 0, sizeof slotRates);
    worldAtSecond = ticksAtSecond = bytesInAtSecond = bytesOutAtSecond = 0;
}

}  // namespace mp
