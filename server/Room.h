#pragma once
// The room's state: settings, match control and the player table (one room per process).
#include <cstdint>

#include "connectivity/Address.h"
#include "connectivity/PublicRelay.h"
#include "platform/Net.h"
#include "protocol/ActionHistory.h"
#include "protocol/Packets.h"
#include "protocol/Tag.h"

namespace mp {

// One of a player's last 8 state packets, indexed by sequence modulo 8.
struct RecentState {
    uint32_t sequence;
    uint32_t receivedAt;  // low 32 bits of the server clock
    bool valid;
    bool inSequence;
};
constexpr int recentStateCount = 8;

// One slot of the player table; occupied while token is non-zero.
struct Peer {
    uint64_t token;
    uint64_t joinNonce;
    uint64_t lastSeen;
    uint32_t stateSequence;
    uint32_t chatSequence;
    uint32_t friendlyFireSequence;
    uint64_t lastChatAt;
    uint64_t exitReportedAt;
    uint64_t hostSeesAtExitAt;
    uint64_t arrivedAt;
    platform::SocketAddress address;
    uint32_t id;
    uint32_t seenAt;
    uint32_t skinRevision;
    char name[playerNameSize];
    Pose pose;
    RigPacket rig;  // kind 14 once stored
    bool rigFresh;
    HunterRigPacket hunterRig;  // kind 20 once stored
    bool hunterRigFresh;
    ActionsPacket actions;  // kind 22 once stored
    ActionHistory history;
    uint64_t actionsResendUntil;
    RecentState recentStates[recentStateCount];
    bool trusted;
};

struct Room {
    // Fixed at start-up.
    uint8_t roomMode;  // 0 loopback, 1 LAN, 2 internet
    bool relayRoom;
    bool dedicated;
    Tag cookieKey;
    Tag dedicatedHostKey;
    bool shareAssets;
    // The endpoint World advertises; the main loop keeps it current.
    Endpoint endpoint;
    // What operators see of the room: the banner's mode name, the port and the start time.
    const char* modeName;
    uint16_t port;
    uint64_t startedAt;

    // Match control.
    uint32_t hostId;
    bool started;
    bool storyMode;
    uint8_t matchMap;
    uint32_t mapRevision;
    bool friendlyFire;
    bool hostPlayedMap;
    uint32_t nextId;
    uint32_t tickSequence;
    ChatLogPacket chat;

    // Join limiter: the second it counts (clock / 1000) and the requests answered in it.
    uint64_t joinSecond;
    uint32_t joinCount;
};

extern Room room;
extern Peer peers[maxPlayers];
extern PublicRelay publicRelay;

constexpr uint32_t roomCapacity = maxPlayers;

// Everything back to a fresh process: settings, match, players and scene.
void resetRoom();
// A free slot: all zero apart from the headers of its embedded packets.
void resetPeer(Peer& peer);
bool occupied(const Peer& peer);
uint32_t low32(uint64_t now);

}  // namespace mp
