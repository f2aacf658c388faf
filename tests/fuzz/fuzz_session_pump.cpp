// Arbitrary datagrams from the room's address into the session's receive phase, starting each
// input from the same admitted session in a running match, then the time-outs and one send phase
// (sends go nowhere).
//
// Input: a sequence of records { u16 length, u8 flags, length bytes }. Flag bit 0 stamps the
// session token at offset 8, bit 1 sends from another port, bits 2-7 advance the clock by
// 16 ms each before the datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "client/session/Network.h"
#include "protocol/Framing.h"

namespace {

using namespace mp;

constexpr uint64_t token = 0x0123456789ABCDEFull;
constexpr uint32_t ownId = 3;
constexpr uint32_t hostId = 5;
constexpr platform::SocketAddress room{platform::loopbackIp, 27920};
constexpr uint64_t start = 1000000;

alignas(Network) unsigned char baselineStorage[sizeof(Network)];
alignas(Network) unsigned char sessionStorage[sizeof(Network)];
Network* baseline = nullptr;
Network* session = nullptr;

bool dropSend(void*, const void*, size_t, const platform::SocketAddress&) { return true; }

void addPlayer(World& world, int slot, uint32_t id, const char* name) {
    WorldPlayer& player = world.players[slot];
    player.playerId = id;
    std::strcpy(player.name, name);
    player.pose.rotation.w = 1.0f;
    player.pose.active = 1;
    player.pose.health = 100.0f;
    player.pose.map = 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Built once without a socket: the session is admitted by hand and takes its first World
    // through the same receive path the fuzzer drives.
    baseline = new (baselineStorage) Network();
    baseline->setSendHook(dropSend, nullptr);
    baseline->setName("Fuzzer");
    baseline->serverAddress = room;
    baseline->token = token;
    baseline->playerId = ownId;
    baseline->lastHeard = start;
    World world = makePacket<World>(kWorld);
    world.token = token;
    world.tickSequence = 10;
    world.hostId = hostId;
    world.mapRevision = 4;
    world.started = 1;
    world.map = 2;
    addPlayer(world, 0, ownId, "Fuzzer");
    addPlayer(world, 1, hostId, "Host");
    addPlayer(world, 2, 8, "Guest");
    baseline->receiveDatagram(&world, sizeof world, room, start);
    session = reinterpret_cast<Network*>(sessionStorage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Network is plain data apart from its socket (none here), so a byte copy restores the baseline.
    std::memcpy(static_cast<void*>(session), static_cast<const void*>(baseline), sizeof(Network));
    uint64_t now = start;
    uint8_t datagram[maxDatagram];
    size_t at = 0;
    while (at + 3 <= size) {
        size_t length = size_t(data[at] | data[at + 1] << 8) % (sizeof datagram + 1);
        const uint8_t flags = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        std::memcpy(datagram, data + at, length);
        at += length;
        if ((flags & 1) != 0 && length >= 16) setPacketToken(datagram, token);
        const platform::SocketAddress from{room.ip, uint16_t((flags & 2) != 0 ? room.port + 1 : room.port)};
        now += uint64_t(flags >> 2) * 16;
        session->receiveDatagram(datagram, length, from, now);
    }
    session->keepTime(now);
    Pose pose{};
    pose.rotation.w = 1.0f;
    pose.active = 1;
    pose.health = 100.0f;
    pose.map = 2;
    session->sendPhase(pose, now);
    return 0;
}
