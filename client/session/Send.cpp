// The send phase: the join hello, then per 33 ms tick the player's state and whatever scene data
// the game thread queued, each stamped with the session's token, state sequence and map revision.
#include <cstring>

#include "client/session/Network.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Validators.h"

namespace mp {
namespace {

// Example with mapCount 5: map 3 gives 4, map 4 gives 5, and any map of 5 or above gives 0. A
// rendezvous report goes out only when its nextMap equals this result.
uint8_t nextMapAfter(uint8_t matchMap) { return matchMap >= mapCount ? 0 : uint8_t(matchMap + 1); }

uint32_t minimum(uint32_t value, uint32_t limit) { return value < limit ? value : limit; }

template <class P>
void sendPacket(Network& network, const P& packet) {
    // The whole struct's bytes go out as one datagram to serverAddress, with no per-field
    // encoding.
    network.send(&packet, sizeof packet, network.serverAddress);
}

// The newest action id queued (0 when none) and whether one is newer than the last sent.
uint32_t newestAction(const ActionsPacket& packet) {
    // 0 marks an empty slot and is never chosen. The first non-empty id is taken without
    // comparison, and later ones replace it only when isNewer ranks them above it.
    uint32_t newest = 0;
    for (const Action& action : packet.actions)
        if (action.id != 0 && (newest == 0 || isNewer(action.id, newest))) newest = action.id;
    return newest;
}
// Returns true at the first queued id that ranks above lastSent. With lastSent 0, any non-empty
// slot counts. sendPhase uses this to send actions between ticks.
bool holdsNewAction(const ActionsPacket& packet, uint32_t lastSent) {
    for (const Action& action : packet.actions)
        if (action.id != 0 && (lastSent == 0 || isNewer(action.id, lastSent))) return true;
    return false;
}

void sendActions(Network& network) {
    ActionsPacket& actions = network.outgoingScene.actions;
    // Stamping writes into the game thread's queued copy itself, so each send overwrites these
    // fields again.
    actions.token = network.token;
    actions.stateSequence = network.stateSequence;
    actions.senderId = 0;
    actions.mapRevision = network.world.mapRevision;
    sendPacket(network, actions);
    // The newest id goes to two places: to the session, which gates early sends, and to the scene,
    // where the game thread can see what went out.
    network.lastActionsSent = newestAction(actions);
    network.outgoingScene.actionsSent = network.lastActionsSent;
}

void sendHello(Network& network) {
    HelloPacket hello = makePacket<HelloPacket>(kHello);
    // The hello repeats every helloIntervalMs while joinNonce is non-zero, even after a token is
    // held.
    hello.nonce = network.joinNonce;
    std::memcpy(hello.name, network.name, sizeof hello.name);
    sendPacket(network, hello);
}

void sendMatchRequests(Network& network) {
    // Both requests are resent every tick while their pending flags stay set. Nothing here clears
    // those flags.
    const PendingFriendlyFire& friendlyFire = network.pendingFriendlyFire;
    if (friendlyFire.pending) {
        FriendlyFirePacket request = makePacket<FriendlyFirePacket>(kFriendlyFire);
        request.token = network.token;
        request.friendlyFireSequence = friendlyFire.sequence;
        request.friendlyFire = friendlyFire.on ? 1 : 0;
        sendPacket(network, request);
    }
    if (network.pendingStart.pending) {
        StartPacket start = makePacket<StartPacket>(kStart);
        start.token = network.token;
        start.map = network.pendingStart.map;
        start.storyMode = network.pendingStart.storyMode ? 1 : 0;
        // While a friendly-fire change is pending, the start request carries the requested setting
        // so the two requests agree. Otherwise it repeats the room's current setting.
        start.friendlyFire = friendlyFire.pending ? (friendlyFire.on ? 1 : 0) : network.world.friendlyFire;
        sendPacket(network, start);
    }
}

void sendState(Network& network, const Pose& pose) {
    // State goes out on every tick that has a token. An invalid pose arrives here already zeroed
    // by sendPhase.
    StatePacket state = makePacket<StatePacket>(kState);
    state.token = network.token;
    state.stateSequence = network.stateSequence;
    state.mapRevision = network.world.mapRevision;
    state.pose = pose;
    std::memcpy(state.name, network.name, sizeof state.name);
    std::memcpy(state.doors, network.localDoors, sizeof state.doors);
    sendPacket(network, state);
}

void sendRig(Network& network) {
    RigPacket rig = makePacket<RigPacket>(kRigUp);
    rig.token = network.token;
    rig.stateSequence = network.stateSequence;
    rig.mapRevision = network.world.mapRevision;
    rig.rig = network.localRig;
    sendPacket(network, rig);
}

void sendRendezvousReport(Network& network) {
    RendezvousReportPacket& report = network.outgoingScene.rendezvousReport;
    // Example: on map 2, only a queued report with nextMap 3 goes out. A report queued for any
    // other map stays unsent.
    if (report.nextMap != nextMapAfter(network.world.map)) return;
    report.token = network.token;
    report.mapRevision = network.world.mapRevision;
    report.stateSequence = network.stateSequence;
    sendPacket(network, report);
}

void sendInteract(Network& network) {
    PacketEntityInteract& interact = network.outgoingScene.interact;
    // Revision 0 means nothing is queued. Otherwise the same interaction is resent every tick, and
    // interactSent records the last sequence that carried it.
    if (interact.revision == 0) return;
    interact.token = network.token;
    interact.mapRevision = network.world.mapRevision;
    interact.stateSequence = network.stateSequence;
    sendPacket(network, interact);
    network.outgoingScene.interactSent = network.stateSequence;
}

// Repeated until the room's agreed checkpoint carries the same sequence.
void sendCheckpoint(Network& network) {
    PacketCheckpointReached& checkpoint = network.outgoingScene.checkpoint;
    // Only a checkpoint for the current map revision with a non-zero id is sent. Resending stops
    // once the room's agreed checkpoint shows the same checkpointSequence.
    if (checkpoint.mapRevision != network.world.mapRevision || checkpoint.checkpointId == 0) return;
    if (checkpoint.checkpointSequence == network.incomingScene.checkpoint.checkpointSequence) return;
    checkpoint.token = network.token;
    sendPacket(network, checkpoint);
}

// One batch of the host's object list per tick, in rotation; a list longer than the room's
// table is not sent at all, as with the identity list.
void sendWorldObjectBatch(Network& network) {
    const OutgoingScene& scene = network.outgoingScene;
    const uint32_t count = scene.worldObjectCount;
    if (count == 0 || count > uint32_t(maxWorldObjects)) return;
    // Ceiling division: with 20 objects and 8 per batch this gives 3 batches, and the last one
    // holds 4.
    const uint32_t batches = (count + objectsPerBatch - 1) / objectsPerBatch;
    // Reducing the stored index modulo batches keeps it in range after the list shrinks. The next
    // index is stored before any check below, so a skipped batch still uses up its turn.
    const uint32_t index = network.hostTimers.worldObjectBatch % batches;
    network.hostTimers.worldObjectBatch = (index + 1) % batches;

    WorldObjectBatch batch = makePacket<WorldObjectBatch>(kWorldObjectsUp);
    const uint32_t first = index * objectsPerBatch;
    const uint32_t used = minimum(count - first, objectsPerBatch);
    bool named = false;
    for (uint32_t i = 0; i < used; ++i) {
        batch.objects[i] = scene.worldObjects[first + i];
        named = named || batch.objects[i].name[0] != 0;
    }
    // A batch whose objects all have empty names is not sent.
    if (!named) return;
    batch.token = network.token;
    batch.sequence = network.stateSequence;
    batch.mapRevision = network.world.mapRevision;
    batch.batch = uint8_t(index);
    sendPacket(network, batch);
}

void sendProps(Network& network) {
    PropsPacket& props = network.outgoingScene.props;
    bool carries = props.propState != 0;
    // Props go out only when they carry something: a non-zero prop state or any swing with a
    // non-zero rotation.
    for (const SwingState& swing : props.swings) carries = carries || !zeroRotation(swing.rotation);
    if (!carries) return;
    props.token = network.token;
    props.sequence = network.stateSequence;
    props.mapRevision = network.world.mapRevision;
    sendPacket(network, props);
}

// All groups of the identity list: on a new list size or map revision at once, else every 950 ms.
void sendHunterIdentities(Network& network, uint64_t now) {
    const OutgoingScene& scene = network.outgoingScene;
    HostSendTimers& timers = network.hostTimers;
    const uint32_t count = scene.hunterIdentityCount;
    if (count == 0 || count > maxHunters) return;
    // The list is sent at once when its count or the map revision differs from the last send.
    // Otherwise it waits until nextIdentities. The timers are updated before the groups go out.
    if (count == timers.identityCount && network.world.mapRevision == timers.identityRevision &&
        now < timers.nextIdentities)
        return;
    timers.identityCount = count;
    timers.identityRevision = network.world.mapRevision;
    timers.nextIdentities = now + identityResendMs;

    // Example with 10 per group and 25 identities: groups 0, 1 and 2 go out, and the last copies
    // only 5 entries.
    for (uint32_t group = 0; group * identitiesPerGroup < count; ++group) {
        HunterIdentityPacket packet = makePacket<HunterIdentityPacket>(kIdentitiesUp);
        packet.token = network.token;
        packet.stateSequence = network.stateSequence;
        packet.mapRevision = network.world.mapRevision;
        packet.group = uint8_t(group);
        const uint32_t first = group * identitiesPerGroup;
        const uint32_t used = minimum(count - first, identitiesPerGroup);
        std::memcpy(packet.entries, scene.hunterIdentities + first, used * sizeof(HunterIdentity));
        sendPacket(network, packet);
    }
}

template <class P>
void stampHunterPacket(Network& network, P& packet) {
    packet.token = network.token;
    packet.stateSequence = network.stateSequence;
    packet.senderId = 0;
    // Group, rig and player-rig packets all share this stamping. senderId and arrivalTime are
    // cleared in the queued copy before each send.
    packet.arrivalTime = 0;
    packet.mapRevision = network.world.mapRevision;
}

// Every 80 ms: the hunter groups in use and the host's animation captures.
void sendHunters(Network& network, uint64_t now) {
    HostSendTimers& timers = network.hostTimers;
    if (now < timers.nextHunters) return;
    timers.nextHunters = now + hunterSendMs;
    OutgoingScene& scene = network.outgoingScene;
    // Group g is sent while count exceeds g * huntersPerGroup, up to hunterGroups groups. Only
    // groups holding at least one of the first count hunters go out.
    const uint32_t count = minimum(scene.hunterCount, maxHunters);
    for (uint32_t group = 0; group < uint32_t(hunterGroups) && count > group * huntersPerGroup; ++group) {
        HuntersPacket& packet = scene.hunters[group];
        stampHunterPacket(network, packet);
        packet.group = uint8_t(group);
        sendPacket(network, packet);
    }
    for (int i = 0; i < maxPlayers; ++i) {
        HunterRigPacket& packet = scene.hunterRigs[i];
        // A rig slot with hunter 0 is idle. Each filled slot is stamped in place, and its sent
        // marker gets this tick's sequence.
        if (packet.hunter == 0) continue;
        stampHunterPacket(network, packet);
        sendPacket(network, packet);
        scene.hunterRigSent[i] = network.stateSequence;
    }
}

}  // namespace

void Network::sendPhase(const Pose& pose, uint64_t now) {
    // A pose the room would refuse goes out as no pose at all.
    Pose sampled;
    // The zeroed pose has active 0, which keeps the rest of the tick away from match data.
    if (validPose(pose))
        sampled = pose;
    else
        std::memset(&sampled, 0, sizeof sampled);
    const bool active = sampled.active == 1;
    // All scene data apart from state, the rendezvous report and the rig depends on inMatchMap. It
    // needs a token, an active pose, a started match and the pose being on the room's map.
    const bool inMatchMap = token != 0 && active && world.started != 0 && sampled.map == world.map;

    // Between ticks only new actions may go out. Everything else waits for nextTick.
    if (now < nextTick) {
        // Actions cannot wait for the tick: their moment is part of what they say.
        if (inMatchMap && holdsNewAction(outgoingScene.actions, lastActionsSent)) sendActions(*this);
        return;
    }
    // nextTick is measured from now rather than from the previous tick, so a late call pushes
    // later ticks back instead of causing a burst.
    nextTick = now + tickIntervalMs;

    if (joinNonce != 0 && now >= nextHello) {
        sendHello(*this);
        nextHello = now + helloIntervalMs;
    }
    // Without a token, the hello is the only packet sent.
    if (token == 0) return;

    // The sequence advances once per tick, before any stamped packet, so everything sent in this
    // tick carries the same value.
    stateSequence = advanceSequence(stateSequence);
    sendMatchRequests(*this);
    sendState(*this, sampled);
    if (world.started != 0) sendRendezvousReport(*this);
    if (active && localRig.boneCount > 0) sendRig(*this);
    if (!inMatchMap) return;

    // The host sends the checkpoint and world objects. Guests send interactions instead.
    const bool host = playerId == world.hostId;
    if (host) {
        sendCheckpoint(*this);
        sendWorldObjectBatch(*this);
    } else {
        sendInteract(*this);
    }
    // Props are sent only while the room is on map 0.
    if (world.map == 0) sendProps(*this);
    if (host) {
        sendHunterIdentities(*this, now);
        sendHunters(*this, now);
    }
    // The player's rig is resent every tick while it names a hunter. playerHunterRigSent only
    // marks that it went out at least once.
    if (outgoingScene.playerHunterRig.hunter != 0) {
        HunterRigPacket& packet = outgoingScene.playerHunterRig;
        stampHunterPacket(*this, packet);
        sendPacket(*this, packet);
        outgoingScene.playerHunterRigSent = true;
    }
    // Queued actions are resent on every tick while the first slot holds an id, whether or not any
    // are new.
    if (outgoingScene.actions.actions[0].id != 0) sendActions(*this);
}

}  // namespace mp
