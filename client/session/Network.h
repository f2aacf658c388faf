#pragma once
// The plug-in's UDP session with one room: LAN search, the join handshake, and once admitted the
// exchange of state and scene packets, driven by pump. One object per process; it takes no lock
// (its callers hold the network lock) and allocates nothing. It is large (fixed tables), so let
// the caller own it statically or through one allocation.
#include <cstddef>
#include <cstdint>

#include "client/session/SceneRecords.h"
#include "platform/Net.h"
#include "protocol/Packets.h"
#include "protocol/Tag.h"

namespace mp {

// Every datagram the session sends goes through here when set (tests and benchmarks stub it);
// true when the datagram left.
using SendHook = bool (*)(void* context, const void* data, size_t length, const platform::SocketAddress& to);
// Told of every valid answer to the current LAN search, before foundRoom keeps the latest one.
using RoomFoundHook = void (*)(void* context, const platform::SocketAddress& from, const RoomInfoPacket& room);

constexpr uint64_t joinTimeoutMs = 8000;
constexpr uint64_t helloIntervalMs = 350;
constexpr uint64_t roomSilenceMs = 8000;
constexpr uint64_t tickIntervalMs = 33;
constexpr uint64_t chatResendMs = 240;
constexpr uint64_t chatGiveUpMs = 6500;
constexpr uint64_t roomFoundForMs = 15000;
constexpr uint64_t identityResendMs = 950;
constexpr uint64_t hunterSendMs = 80;
constexpr int datagramsPerPump = 64;
constexpr int sessionReceiveBuffer = 524288;

struct FoundRoom {
    platform::SocketAddress address;
    RoomInfoPacket info;
    uint64_t until;   // counts as found before this time
};

struct OutgoingChat {
    ChatPacket packet;   // chatSequence 0: nothing in flight
    uint64_t nextSend;   // 0: due at the next pump
    uint64_t giveUp;     // 0: set when first sent
};

struct PendingStart {
    bool pending;
    uint8_t map;
    bool storyMode;
};

struct PendingFriendlyFire {
    bool pending;
    bool on;
    uint32_t sequence;
};

// The host's own send cadence; cleared whenever the scene starts over.
struct HostSendTimers {
    uint64_t nextIdentities;
    uint32_t identityCount;      // list size last sent
    uint32_t identityRevision;   // map revision last sent under
    uint64_t nextHunters;
    uint32_t worldObjectBatch;   // next batch in the rotation
};

// Traffic figures for operators; never reset by disconnect.
struct SessionCounters {
    uint64_t datagramsSent;
    uint64_t datagramsReceived;
    uint64_t bytesSent;       // UDP payload bytes
    uint64_t bytesReceived;
    uint64_t worldsAccepted;
    uint64_t chatAcks;
    uint64_t chatRoundTripTotalMs;
    uint32_t lastChatRoundTripMs;
    // UDP payload bytes by packet kind (index 0: datagrams of no known kind), so a link's load can
    // be told apart by what carries it.
    uint64_t bytesSentByKind[highestKind + 1];
    uint64_t bytesReceivedByKind[highestKind + 1];
};

class Network {
public:
    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Opens the session's socket once; later calls succeed at once.
    bool start();
    // Searches the LAN: broadcast and loopback on the default room port.
    void discover();
    // Leaves any session and starts the handshake with server; hostCode all zero when none.
    // The first pump sends the hello and starts the join's time limit.
    void join(const platform::SocketAddress& server, const Tag& hostCode);
    // Sends a leave packet when admitted, then forgets the session (the socket stays open).
    void disconnect();
    // One pass: up to 64 datagrams, the time-outs, then whatever is due to send.
    void pump(const Pose& pose, uint64_t now);
    // Queues one chat line (UTF-8); false when not admitted, a line is in flight or the text is
    // not a valid chat text.
    bool say(const char* text);
    // Host only, before the match: queues the start (story mode always starts at map 0).
    bool requestStart(uint8_t map, bool storyMode);
    // Host only, before the match and with no start pending: queues a friendly-fire request.
    bool setFriendlyFire(bool on);

    // The phases of pump, each usable on its own (the fuzzer and benchmarks drive them directly).
    void receiveDatagram(const void* data, size_t length, const platform::SocketAddress& from, uint64_t now);
    void keepTime(uint64_t now);
    void sendPhase(const Pose& pose, uint64_t now);

    // The configured player name (cut to 23 bytes).
    void setName(const char* playerName);
    void setSendHook(SendHook hook, void* context);
    void setRoomFoundHook(RoomFoundHook hook, void* context);
    // Sends one datagram to to, through the hook when one is set.
    bool send(const void* data, size_t length, const platform::SocketAddress& to);

    // Session state, read by the worker and the frame under the network lock.
    platform::Socket socket = platform::invalidSocket;
    bool socketLibraryStarted = false;
    World world;                       // last accepted snapshot; empty while not connected
    Rig localRig;                      // the local skeleton sampled for this frame
    RigPacket rigs[maxPlayers];        // last accepted rig per World slot
    DoorState localDoors[trackedDoors];
    IncomingScene incomingScene;
    OutgoingScene outgoingScene;
    ChatLogPacket chatLog;
    OutgoingChat outgoingChat;
    uint32_t chatSequence = 0;
    FoundRoom foundRoom;
    platform::SocketAddress serverAddress{};
    uint64_t discoverNonce = 0;
    uint64_t joinNonce = 0;
    Tag hostCode{};
    uint64_t joinDeadline = 0;   // 0 while the first pump of a join has not run
    uint64_t nextHello = 0;
    uint64_t token = 0;
    uint32_t playerId = 0;
    uint64_t lastHeard = 0;
    uint32_t stateSequence = 0;
    uint64_t nextTick = 0;
    PendingStart pendingStart{};
    PendingFriendlyFire pendingFriendlyFire{};
    uint32_t lastActionsSent = 0;
    HostSendTimers hostTimers{};
    const char* status;
    char name[playerNameSize];
    SessionCounters counters{};

private:
    SendHook sendHook_ = nullptr;
    void* sendContext_ = nullptr;
    RoomFoundHook roomFoundHook_ = nullptr;
    void* roomFoundContext_ = nullptr;
};

// Session-wide resets shared by the phases.
void clearSessionScene(Network& network);   // both scene records and the host's send timers
void clearSlotScene(Network& network, int slot);
// The World slot of a player id, or -1 (id 0 has none).
int worldSlotOf(const World& world, uint32_t playerId);

}  // namespace mp
