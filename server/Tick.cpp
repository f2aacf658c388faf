/*
 * Runs the main loop's timed work on the shared room and peer tables. tick drops silent players,
 * settles the host, builds one World snapshot and the scene packets that are due, then sends them
 * to every occupied slot, writing in each recipient's token just before sending. Per-peer fresh
 * flags and scene dirty flags are read during the send loop and cleared only after it, so every
 * recipient of a tick gets the same changes. broadcastChat and logPlayers run on their own
 * deadlines kept in LoopState, and receiveDatagrams feeds incoming datagrams to handle.
 */
#include "server/Tick.h"

#include <cstdio>
#include <cstring>

#include "protocol/Framing.h"
#include "protocol/Strings.h"
#include "server/Actions.h"
#include "server/AssetRegistry.h"
#include "server/ConsoleText.h"
#include "server/Handle.h"
#include "server/Membership.h"
#include "server/Rendezvous.h"
#include "server/Scene.h"
#include "server/Send.h"
#include "server/TickHealth.h"
#include "server/WorldObjects.h"

namespace mp {
namespace {

// Prepared once per tick; per recipient only the token is rewritten.
World world;
// These packets live at file scope so that one copy per tick serves all recipients; only their
// token field changes between sends.
PropsPacket propsOut;
WorldObjectBatch batchOut;
PacketCheckpointReached checkpointOut;
ChatLogPacket chatOut;

template <class P>
void sendStamped(platform::Socket socket, const Peer& recipient, P& packet) {
    // Changes the shared packet in place; the previous recipient's token is always overwritten
    // before the next send.
    packet.token = recipient.token;
    sendToPlayer(socket, recipient.address, &packet, sizeof packet);
}

// A peer counts as in the match map once its pose is active or it has sent any pose sequence. Only
// such peers are sent scene data.
bool inMatchMap(const Peer& peer) { return peer.pose.active == 1 || peer.pose.sequence != 0; }

void emptyRoom() {
    // reportMatchEnded runs only when a match was actually running, so an empty room that never
    // started reports nothing.
    if (room.started) {
        resetScene();
        reportMatchEnded(MatchEndReason::roomEmpty);
    }
    room.started = false;
    room.storyMode = false;
    room.matchMap = 0;
    // A fresh chat log replaces the old one, so the next group of players starts with no history.
    room.chat = makePacket<ChatLogPacket>(kChatLog);
}

void buildWorld(uint64_t now) {
    world = makePacket<World>(kWorld);
    world.tickSequence = room.tickSequence;
    world.serverTime = low32(now);
    world.hostId = room.hostId;
    world.mapRevision = room.mapRevision;
    const Peer* host = hostPeer();
    world.friendlyFireSequence = host ? host->friendlyFireSequence : 0;
    world.started = room.started ? 1 : 0;
    world.map = room.matchMap;
    world.storyMode = room.storyMode ? 1 : 0;
    world.roomMode = room.roomMode;
    world.skinSharing = room.shareAssets ? 1 : 0;
    world.friendlyFire = room.friendlyFire ? 1 : 0;
    world.publicIp = room.endpoint.ip;
    world.publicPort = room.endpoint.port;
    world.endpointState = room.endpoint.state;
    std::memcpy(world.doors, scene.sharedDoors, sizeof world.doors);
    // Entries are indexed by slot, not packed together: an empty slot keeps whatever makePacket
    // put there.
    for (int i = 0; i < maxPlayers; ++i) {
        const Peer& peer = peers[i];
        if (!occupied(peer))
            continue;
        WorldPlayer& entry = world.players[i];
        entry.playerId = peer.id;
        entry.arrivalTime = peer.seenAt;
        entry.skinRevision = room.shareAssets ? publishedAvatarRevision(peer.id, peer.pose.skin) : 0;
        copyText(entry.name, peer.name);
        entry.pose = peer.pose;
    }
}

void sendScene(platform::Socket socket, const Peer& recipient, bool slowDue, bool batchDue, uint64_t now) {
    // The order per recipient is: checkpoint, world-object batch, props (only on map 0), then the
    // scene's hunter data for non-hosts, other peers' fresh hunter rigs, and recent accepted
    // actions.
    if (scene.checkpointState.hasCheckpoint())
        sendStamped(socket, recipient, checkpointOut);
    if (batchDue)
        sendStamped(socket, recipient, batchOut);
    if (room.matchMap == 0)
        sendStamped(socket, recipient, propsOut);
    // The host is never sent the hunter spawns, hunter groups or hunter rigs held in the scene.
    if (recipient.id != room.hostId) {
        // Spawn groups go out every slow period and also on the tick they changed, but only once a
        // group holds identity data.
        for (int g = 0; g < identityGroups; ++g)
            if (scene.hunterSpawns[g].header.kind == kIdentitiesDown && (slowDue || scene.spawnsDirty[g]))
                sendStamped(socket, recipient, scene.hunterSpawns[g]);
        for (int g = 0; g < hunterGroups; ++g)
            if (scene.huntersDirty[g])
                sendStamped(socket, recipient, scene.hunters[g]);
        for (int n = 0; n < maxHunters; ++n)
            if (scene.hunterRigDirty[n])
                sendStamped(socket, recipient, scene.hunterRigs[n]);
    }
    for (Peer& other : peers)
        if (&other != &recipient && occupied(other) && other.hunterRigFresh)
            sendStamped(socket, recipient, other.hunterRig);
    // Each source's accepted actions are repeated to every in-map recipient until that source's
    // actionsResendUntil deadline passes.
    for (const Peer& source : peers)
        if (occupied(source) && now < source.actionsResendUntil)
            sendAcceptedActions(socket, source, recipient);
}

}  // namespace

void tick(platform::Socket socket, uint64_t now, LoopState& loop) {
    // The health mark comes first, so the watchdog sees the tick even if the sending below takes
    // long.
    markTick(now);
    // Counted from now rather than from the previous deadline, so a late tick pushes the schedule
    // back instead of causing catch-up ticks.
    loop.nextTick = now + tickPeriodMs;
    ++room.tickSequence;
    const bool slowDue = now >= loop.slowDeadline;
    // Example: with the deadline at 1000, a tick at 1010 is slow-due and sets the next deadline to
    // 1510.
    if (slowDue)
        loop.slowDeadline = now + slowPeriodMs;

    // Silent peers are removed first, then the host is chosen among those left, and only then is
    // the snapshot built. This way World never names a removed player as host.
    removeSilentPeers(now);
    selectHost();
    if (count() == 0) {
        emptyRoom();
        // Resetting the broadcast mark means the next non-zero chat sequence is sent as soon as it
        // appears.
        loop.chatBroadcast = 0;
    }

    buildWorld(now);
    RendezvousPacket& rendezvous = scene.rendezvous;
    // The meeting point is recomputed on every tick while a match runs and no point is committed
    // yet.
    if (room.started && rendezvous.committed == 0)
        recomputeRendezvous(now);

    propsOut = scene.props;
    propsOut.header.kind = kPropsDown;
    propsOut.sequence = room.tickSequence;
    propsOut.mapRevision = room.mapRevision;
    const uint32_t batches = scene.worldObjects.batchCount();
    const bool batchDue = batches > 0;
    if (batchDue) {
        // One batch goes out per tick, in turn. Example: with 3 batches in use, cursor 7 sends
        // batch 1 and cursor 8 sends batch 2.
        buildWorldObjectBatch(scene.worldObjectCursor % batches, batchOut);
        ++scene.worldObjectCursor;
    }
    checkpointOut = scene.checkpointState.packet();
    // The rendezvous is sent every slow period, and on every tick while players are gathered or
    // once a point is committed.
    const bool rendezvousDue = slowDue || rendezvous.gathered > 0 || rendezvous.committed != 0;

    for (Peer& recipient : peers) {
        if (!occupied(recipient))
            continue;
        sendStamped(socket, recipient, world);
        if (room.started && rendezvousDue)
            sendStamped(socket, recipient, rendezvous);
        for (Peer& other : peers)
            if (&other != &recipient && occupied(other) && other.rigFresh)
                sendStamped(socket, recipient, other.rig);
        if (room.started && inMatchMap(recipient))
            sendScene(socket, recipient, slowDue, batchDue, now);
    }

    // Cleared only after the loop, so every recipient of this tick received the same fresh rigs
    // and dirty groups.
    for (Peer& peer : peers) {
        peer.rigFresh = false;
        peer.hunterRigFresh = false;
    }
    std::memset(scene.spawnsDirty, 0, sizeof scene.spawnsDirty);
    std::memset(scene.huntersDirty, 0, sizeof scene.huntersDirty);
    std::memset(scene.hunterRigDirty, 0, sizeof scene.hunterRigDirty);
}

void broadcastChat(platform::Socket socket, uint64_t now, LoopState& loop) {
    const uint32_t sequence = room.chat.chatSequence;
    // Returns when there is no chat yet, or when the log is unchanged and the resend is not due.
    // Example: sequence 5 sent at 1000 sets nextChat to 1475; at 1200 an unchanged 5 is skipped,
    // while 6 at 1300 goes out at once and moves nextChat to 1775.
    if (sequence == 0 || (now < loop.nextChat && sequence == loop.chatBroadcast))
        return;
    chatOut = room.chat;
    for (const Peer& recipient : peers)
        if (occupied(recipient))
            sendStamped(socket, recipient, chatOut);
    loop.chatBroadcast = sequence;
    loop.nextChat = now + chatPeriodMs;
}

void logPlayers(uint64_t now, LoopState& loop) {
    if (now < loop.nextLog)
        return;
    loop.nextLog = now + logPeriodMs;
    bool any = false;
    for (const Peer& peer : peers) {
        if (!occupied(peer))
            continue;
        any = true;
        std::printf(playerLogFormat, static_cast<unsigned long long>(now), peer.id, peer.name, peer.stateSequence,
                    unsigned(peer.pose.active), double(peer.pose.position.x), double(peer.pose.position.y),
                    double(peer.pose.position.z));
    }
    // Flushes stdout only when a line was printed, so an empty room costs no write.
    if (any)
        std::fflush(stdout);
}

void receiveDatagrams(platform::Socket socket, uint64_t now) {
    // One static buffer serves the whole batch. handle runs inside the callback and must be done
    // with the bytes before the next datagram overwrites them.
    static uint8_t buffer[maxDatagram];
    platform::receiveBatch(socket, 128, buffer, sizeof buffer, [&](size_t length, const platform::SocketAddress& from) {
        handle(socket, buffer, length, from, now);
    });
}

}  // namespace mp
