// The receive phase: every datagram is classified, checked and, when accepted, filed.
#include <cstring>

#include "client/session/Network.h"
#include "client/session/StatusText.h"
#include "client/session/WorldChecks.h"
#include "protocol/Credentials.h"
#include "protocol/Framing.h"
#include "protocol/Sequence.h"
#include "protocol/Validators.h"

namespace mp {
namespace {

// Each caller uses read only after classifyDatagram has returned that packet's kind. The copy lets
// the checks work on a local value, whatever the buffer's alignment.
template <class P>
P read(const void* data) {
    P packet;
    std::memcpy(&packet, data, sizeof packet);
    return packet;
}

// Sequences 0 mean "nothing stored yet", so the first one of any value is taken.
bool newerOrFirst(uint32_t candidate, uint32_t stored) {
    // For example, with stored 0, any candidate except 0 is taken. Otherwise the candidate must be
    // strictly newer.
    return stored == 0 ? candidate != 0 : isNewer(candidate, stored);
}
bool notOlder(uint32_t candidate, uint32_t stored) {
    // Unlike newerOrFirst, an equal sequence is accepted, so a resent identity group with the same
    // sequence replaces the stored one.
    return stored == 0 || !isNewer(stored, candidate);
}

// A matchMap at or above mapCount gives 0; otherwise, for example, map 2 gives 3.
uint8_t nextMapAfter(uint8_t matchMap) { return matchMap >= mapCount ? 0 : uint8_t(matchMap + 1); }

// An id of 0 is never the host, so a world with hostId 0 has no host.
bool isHost(const Network& network, uint32_t id) { return id != 0 && id == network.world.hostId; }

void acceptRoomInfo(Network& network, const void* data, const platform::SocketAddress& from, uint64_t now,
                    RoomFoundHook hook, void* context) {
    const RoomInfoPacket info = read<RoomInfoPacket>(data);
    // Answers to an older search, answers with a bad room name, and answers with more players than
    // capacity are all dropped before the hook sees them.
    if (info.nonce != network.discoverNonce || !validRoomName(info.name) || info.playerCount > info.capacity)
        return;
    if (hook != nullptr) hook(context, from, info);
    network.foundRoom = FoundRoom{from, info, now + roomFoundForMs};
    // The status changes only while neither joining nor admitted, so it does not overwrite those
    // states.
    if (network.joinNonce == 0 && network.token == 0) network.status = statusText::lanServerFound;
}

void answerChallenge(Network& network, const void* data) {
    const ChallengePacket challenge = read<ChallengePacket>(data);
    // The challenge must echo this join's nonce and carry a cookie that is not empty.
    if (challenge.nonce != network.joinNonce || !hasTag(challenge.cookie)) return;
    JoinProofPacket proof = makePacket<JoinProofPacket>(kJoinProof);
    proof.nonce = network.joinNonce;
    std::memcpy(proof.name, network.name, sizeof proof.name);
    proof.cookie = challenge.cookie;
    // With a host code, the proof binds the code to the nonce and the cookie. If no proof can be
    // made, the join is abandoned rather than sent without one.
    if (hasTag(network.hostCode)) {
        proof.proof = hostCodeProof(network.hostCode, proof.nonce, proof.cookie);
        if (!hasTag(proof.proof)) {
            network.disconnect();
            network.status = statusText::hostCodeUnverifiable;
            return;
        }
    }
    network.send(&proof, sizeof proof, network.serverAddress);
}

void acceptWelcome(Network& network, uint16_t kind, const void* data, uint64_t now) {
    const WelcomePacket welcome = read<WelcomePacket>(data);
    if (welcome.nonce != network.joinNonce) return;
    if (kind == kWelcome) {
        // A token or player id of 0 would read as "not admitted" everywhere else, so such a
        // welcome is ignored.
        if (welcome.token == 0 || welcome.playerId == 0) return;
        network.token = welcome.token;
        network.playerId = welcome.playerId;
        network.lastHeard = now;
        // Clearing joinNonce ends the handshake. keepTime stops the join time-out, and
        // receiveDatagram starts checking the token.
        network.joinNonce = 0;
        network.hostCode = Tag{};
        network.status = statusText::connected;
    } else {
        network.disconnect();
        // The status is set after disconnect, which would otherwise leave it at "disconnected".
        network.status = kind == kRoomFull ? statusText::serverFull : statusText::invalidHostCode;
    }
}

void acceptAck(Network& network, const void* data, uint64_t now) {
    const AckPacket ack = read<AckPacket>(data);
    OutgoingChat& chat = network.outgoingChat;
    if (chat.packet.chatSequence == 0 || ack.chatSequence != chat.packet.chatSequence) return;
    // giveUp 0 means keepTime never sent the line, so no round trip is recorded. For example, with
    // giveUp 8500 and an ack at 2130, the line was first sent at 2000 and the round trip is 130
    // ms.
    if (chat.giveUp != 0) {
        const uint64_t firstSent = chat.giveUp - chatGiveUpMs;
        const uint32_t roundTrip = now > firstSent ? uint32_t(now - firstSent) : 0;
        network.counters.lastChatRoundTripMs = roundTrip;
        network.counters.chatRoundTripTotalMs += roundTrip;
        ++network.counters.chatAcks;
    }
    // Clearing the packet frees say for the next line.
    chat = OutgoingChat{makePacket<ChatPacket>(kChat), 0, 0};
}

void acceptChatLog(Network& network, const void* data) {
    const ChatLogPacket log = read<ChatLogPacket>(data);
    if (!newerOrFirst(log.chatSequence, network.chatLog.chatSequence)) return;
    for (const ChatLine& line : log.lines) {
        if (line.sequence == 0) continue;
        // One bad line among the used ones rejects the whole log. Lines with sequence 0 are
        // skipped.
        if (!validPlayerName(line.name) || !validChat(line.text, sizeof line.text)) return;
    }
    network.chatLog = log;
}

void acceptWorld(Network& network, const void* data, uint64_t now) {
    const World incoming = read<World>(data);
    World& stored = network.world;
    if (!newerOrFirst(incoming.tickSequence, stored.tickSequence) || !validWorld(incoming)) return;

    const bool newRevision = incoming.mapRevision != stored.mapRevision;
    // A new map revision or a new host clears every scene record and the host's send timers.
    if (newRevision || incoming.hostId != stored.hostId) clearSessionScene(network);
    for (int slot = 0; slot < maxPlayers; ++slot) {
        const WorldPlayer& player = incoming.players[slot];
        // A slot's rig, hunter rig and actions are cleared when the revision changes, when another
        // player takes the slot, or when its pose is inactive with sequence 0.
        if (newRevision || player.playerId != stored.players[slot].playerId ||
            (player.pose.active == 0 && player.pose.sequence == 0))
            clearSlotScene(network, slot);
    }
    // The world is stored only after the comparisons above, which need the old one.
    stored = incoming;
    network.lastHeard = now;
    ++network.counters.worldsAccepted;

    // Queued requests are dropped once the match has started or this player is no longer the host.
    if (stored.started != 0 || network.playerId != stored.hostId) {
        network.pendingStart.pending = false;
        network.pendingFriendlyFire.pending = false;
    }
    if (network.pendingFriendlyFire.pending && stored.friendlyFireSequence == network.pendingFriendlyFire.sequence)
        network.pendingFriendlyFire.pending = false;
}

void acceptRig(Network& network, const void* data) {
    const RigPacket rig = read<RigPacket>(data);
    const uint32_t sender = rig.senderId;
    // Echoes of this player's own rig, and rigs for another map revision, are ignored.
    if (sender == 0 || sender == network.playerId || rig.mapRevision != network.world.mapRevision) return;
    const int slot = worldSlotOf(network.world, sender);
    if (slot < 0 || !validRig(rig.rig)) return;
    RigPacket& stored = network.rigs[slot];
    // Only an update from the same sender must be newer. A new occupant's first rig is taken
    // whatever its sequence.
    if (stored.senderId == sender && !isNewer(rig.stateSequence, stored.stateSequence)) return;
    stored = rig;
}

// The room's agreed props: an unchanged prop or door is all zero, a changed one names its writer.
bool consistentProps(const PropsPacket& props) {
    // For example, revision 0 with state 0 and owner 0 passes, and revision 3 with state 2 and
    // owner 7 passes. Revision 3 with state 0 fails.
    if (props.propState > 2) return false;
    if (props.propRevision == 0) {
        if (props.propState != 0 || props.propOwner != 0) return false;
    } else if (props.propState == 0 || props.propOwner == 0) {
        return false;
    }
    for (const SwingState& swing : props.swings) {
        if (swing.revision == 0) {
            const SwingState none{};
            // An unused swing must match an empty SwingState in every byte.
            if (std::memcmp(&swing, &none, sizeof swing) != 0) return false;
        } else if (swing.owner == 0 || !validSwing(swing)) {
            return false;
        }
    }
    return true;
}

void acceptProps(Network& network, const void* data) {
    const PropsPacket props = read<PropsPacket>(data);
    PropsPacket& stored = network.incomingScene.props;
    // Props are kept only on map 0.
    if (props.mapRevision != network.world.mapRevision || network.world.map != 0) return;
    if (!newerOrFirst(props.sequence, stored.sequence) || !consistentProps(props)) return;
    stored = props;
}

void acceptRendezvous(Network& network, const void* data) {
    const RendezvousPacket rendezvous = read<RendezvousPacket>(data);
    const World& world = network.world;
    const RendezvousPacket& stored = network.incomingScene.rendezvous;
    if (world.started == 0 || rendezvous.mapRevision != world.mapRevision) return;
    // For example, while on map 2, only a rendezvous for map 3 is accepted.
    if (rendezvous.nextMap != nextMapAfter(world.map)) return;
    if (rendezvous.gathered > rendezvous.participants || rendezvous.participants > maxPlayers) return;
    // A commitment, once known, is final for this map revision.
    if (stored.committed != 0 &&
        (rendezvous.committed != stored.committed || rendezvous.commitTime != stored.commitTime))
        return;
    network.incomingScene.rendezvous = rendezvous;
}

void acceptCheckpoint(Network& network, const void* data) {
    const PacketCheckpointReached checkpoint = read<PacketCheckpointReached>(data);
    PacketCheckpointReached& stored = network.incomingScene.checkpoint;
    if (network.world.started == 0 || !validCheckpoint(checkpoint, network.world.mapRevision)) return;
    if (!newerOrFirst(checkpoint.checkpointSequence, stored.checkpointSequence)) return;
    stored = checkpoint;
}

void acceptWorldObjects(Network& network, const void* data) {
    const WorldObjectBatch batch = read<WorldObjectBatch>(data);
    // The batch index is checked before it is used to pick the stored slot.
    if (batch.mapRevision != network.world.mapRevision || batch.batch >= worldObjectBatches) return;
    WorldObjectBatch& stored = network.incomingScene.worldObjects[batch.batch];
    if (!newerOrFirst(batch.sequence, stored.sequence)) return;
    for (const WorldObject& object : batch.objects) {
        if (object.revision == 0) continue;
        // pending must be 0 or 1. On the host, applyTable skips entries with pending 0.
        if (!validWorldObject(object) || object.pending > 1) return;
    }
    stored = batch;
}

void acceptHunterIdentities(Network& network, const void* data) {
    const HunterIdentityPacket packet = read<HunterIdentityPacket>(data);
    // Identities are taken only from the current host.
    if (!isHost(network, packet.hostId) || packet.mapRevision != network.world.mapRevision) return;
    if (packet.group >= identityGroups) return;
    HunterIdentityPacket& stored = network.incomingScene.hunterIdentities[packet.group];
    if (!notOlder(packet.stateSequence, stored.stateSequence)) return;
    for (int entry = 0; entry < identitiesPerGroup; ++entry) {
        const HunterIdentity& identity = packet.entries[entry];
        if (!validHunterIdentity(identity)) return;
        const bool named = identity.primaryName[0] != 0 || identity.secondaryName[0] != 0;
        // Named entries must fall below maxHunters, counting across groups. For example, entry 3
        // of group 1 has index identitiesPerGroup + 3. Unnamed entries past that limit are
        // allowed.
        if (named && packet.group * identitiesPerGroup + entry >= maxHunters) return;
    }
    stored = packet;
}

void acceptHunters(Network& network, const void* data) {
    const HuntersPacket packet = read<HuntersPacket>(data);
    if (!isHost(network, packet.senderId) || packet.mapRevision != network.world.mapRevision) return;
    if (packet.group >= hunterGroups) return;
    HuntersPacket& stored = network.incomingScene.hunters[packet.group];
    if (!newerOrFirst(packet.stateSequence, stored.stateSequence)) return;
    for (const HunterState& hunter : packet.hunters)
        if (!validHunter(hunter)) return;
    stored = packet;
}

void acceptHunterRig(Network& network, const void* data) {
    const HunterRigPacket packet = read<HunterRigPacket>(data);
    const uint32_t sender = packet.senderId;
    if (sender == 0 || sender == network.playerId) return;
    // hunter is 1-based and is stored at hunter - 1.
    if (packet.hunter < 1 || packet.hunter > maxHunters || packet.mapRevision != network.world.mapRevision) return;
    if (!validHunter(packet.hunterState) || !validRig(packet.rig)) return;
    HunterRigPacket* stored = nullptr;
    // Mode 1 comes only from the host and is filed by hunter number; hunterRigSlots tracks the
    // highest number seen. Mode 2 is filed under the sender's World slot.
    if (packet.mode == 1) {
        if (!isHost(network, sender)) return;
        stored = &network.incomingScene.hunterRigs[packet.hunter - 1];
        if (network.incomingScene.hunterRigSlots < packet.hunter) network.incomingScene.hunterRigSlots = packet.hunter;
    } else if (packet.mode == 2) {
        const int slot = worldSlotOf(network.world, sender);
        if (slot < 0) return;
        stored = &network.incomingScene.playerHunterRigs[slot];
    } else {
        return;
    }
    if (stored->senderId == sender && !isNewer(packet.stateSequence, stored->stateSequence)) return;
    *stored = packet;
}

// Whether one relayed action may reach the scene on this machine.
bool keepAction(const Network& network, uint32_t sender, const Action& action) {
    if (!validAction(action)) return false;
    // Of this player's own echoed actions, only type 1 is kept, and only on the host.
    if (sender == network.playerId)   // our own, echoed: only the host's own hunter damage counts
        return isHost(network, network.playerId) && action.type == 1;
    // Type 2 is kept only from the host, and type 8 only while friendly fire is on.
    if (action.type == 2 && !isHost(network, sender)) return false;
    if (action.type == 8 && network.world.friendlyFire == 0) return false;
    return true;
}

void acceptActions(Network& network, const void* data) {
    const ActionsPacket packet = read<ActionsPacket>(data);
    const uint32_t sender = packet.senderId;
    if (sender == 0 || packet.mapRevision != network.world.mapRevision) return;
    const int slot = worldSlotOf(network.world, sender);
    if (slot < 0) return;
    ActionsPacket& stored = network.incomingScene.actions[slot];
    if (stored.senderId == sender && !isNewer(packet.stateSequence, stored.stateSequence)) return;
    // The packet is stored first, so its sequence is kept even when some of its actions are then
    // zeroed in place.
    stored = packet;
    for (Action& action : stored.actions)
        if (!keepAction(network, sender, action)) std::memset(&action, 0, sizeof action);
}

}  // namespace

void Network::receiveDatagram(const void* data, size_t length, const platform::SocketAddress& from, uint64_t now) {
    // Every datagram is counted, including those rejected below.
    ++counters.datagramsReceived;
    counters.bytesReceived += length;
    const uint16_t kind = classifyDatagram(data, length);
    counters.bytesReceivedByKind[kind <= highestKind ? kind : 0] += length;
    if (kind == 0) return;

    // Room info is taken from any address, but only while a search nonce is set.
    if (kind == kRoomInfo) {
        if (discoverNonce != 0) acceptRoomInfo(*this, data, from, now, roomFoundHook_, roomFoundContext_);
        return;
    }
    // Everything else must come from the room being joined or played.
    if (!(from == serverAddress)) return;

    // While joining, only handshake kinds are handled.
    if (joinNonce != 0) {
        if (kind == kChallenge)
            answerChallenge(*this, data);
        else if (kind == kWelcome || kind == kRoomFull || kind == kHostCodeRefused)
            acceptWelcome(*this, kind, data, now);
        return;
    }
    // Once admitted, every packet must carry this session's token.
    if (token == 0 || packetToken(data) != token) return;

    switch (kind) {
    case kAck: acceptAck(*this, data, now); break;
    case kChatLog: acceptChatLog(*this, data); break;
    case kWorld: acceptWorld(*this, data, now); break;
    case kRigDown: acceptRig(*this, data); break;
    case kPropsDown: acceptProps(*this, data); break;
    case kRendezvous: acceptRendezvous(*this, data); break;
    case kCheckpoint: acceptCheckpoint(*this, data); break;
    case kWorldObjectsDown: acceptWorldObjects(*this, data); break;
    case kIdentitiesDown: acceptHunterIdentities(*this, data); break;
    case kHuntersDown: acceptHunters(*this, data); break;
    case kHunterRigDown: acceptHunterRig(*this, data); break;
    case kActionsDown: acceptActions(*this, data); break;
    default: break;
    }
}

}  // namespace mp
