// Usable world objects: the host publishes the table, guests ask to use doors, the server holds a
// guest's change until the host's game has taken it.
#include <cstring>

#include "protocol/Framing.h"
#include "protocol/Hash.h"
#include "protocol/Sequence.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"
#include "server/Handlers.h"
#include "server/Membership.h"
#include "server/Scene.h"
#include "server/Send.h"

namespace mp {
namespace {

// How long a guest's change is held against the host's own reports before the host's state wins
// again.
constexpr uint64_t interactionHoldMs = 1200;
// The use radius is stored squared: a guest must be within 4 units of the object.
constexpr float useRadiusSquared = 16.0f;

// Names match ignoring case, so two names that differ only in case count as one object.
bool sameName(const char* a, const char* b) { return sameTextIgnoringCase(a, b, entityNameSize); }

// Only position, extra and state are taken from the host. The name and class stay as first stored,
// and every write advances the revision.
void write(WorldObject& stored, const WorldObject& offered) {
    stored.position = offered.position;
    stored.extra = offered.extra;
    stored.state = offered.state;
    stored.revision = advanceSequence(stored.revision);
}

}  // namespace

void WorldStateAndSceneSync::reset() {
    std::memset(objects_, 0, sizeof objects_);
    std::memset(pendingUntil_, 0, sizeof pendingUntil_);
    batchCount_ = 0;
}

bool WorldStateAndSceneSync::publish(const WorldObjectBatch& batch, uint64_t now) {
    if (batch.batch >= worldObjectBatches)
        return false;
    bool changed = false;
    for (int i = 0; i < objectsPerBatch; ++i) {
        const WorldObject& offered = batch.objects[i];
        // The host offers objects with zero revision and zero pending, since only the server
        // assigns revisions and holds. Entries carrying either value are ignored.
        if (offered.revision != 0 || offered.pending != 0 || !validWorldObject(offered))
            continue;
        // Each batch owns a fixed range of slots: entry 5 of batch 2 is slot 2 * objectsPerBatch +
        // 5.
        const int slot = batch.batch * objectsPerBatch + i;
        WorldObject& stored = objects_[slot];
        if (stored.revision != 0) {
            // A slot keeps its first object until reset; a different class or name offered in the
            // same place is ignored.
            if (stored.objectClass != offered.objectClass || !sameName(stored.name, offered.name))
                continue;
            if (stored.pending != 0) {
                // A guest's change waits for the host's game to show it, or for the hold to run out.
                if (offered.state != stored.state && now < pendingUntil_[slot])
                    continue;
                // Reached when the host now reports the guest's state, or when the hold has run
                // out. Example: a guest opens a door at 1000, held until 2200; the host's old
                // state at 1500 is skipped, but the same state at 2300 clears the hold and is
                // written back.
                stored.pending = 0;
                pendingUntil_[slot] = 0;
                changed = true;
            }
            if (offered.state != stored.state) {
                write(stored, offered);
                changed = true;
            }
            continue;
        }
        bool duplicate = false;
        // A new name is rejected when any slot in the whole table already holds it, so each name
        // belongs to a single object.
        for (int other = 0; other < maxWorldObjects && !duplicate; ++other)
            duplicate = objects_[other].revision != 0 && sameName(objects_[other].name, offered.name);
        if (duplicate)
            continue;
        copyText(stored.name, offered.name);
        stored.objectClass = offered.objectClass;
        // batchCount_ only grows, to one past the highest batch that ever stored an object;
        // interact searches that many batches.
        if (batchCount_ < uint32_t(batch.batch) + 1)
            batchCount_ = uint32_t(batch.batch) + 1;
        write(stored, offered);
        changed = true;
    }
    return changed;
}

int WorldStateAndSceneSync::interact(const PacketEntityInteract& packet, const Vec& playerPosition, uint64_t now) {
    // The cheap checks on the packet come first: a printable name, a non-zero hash that matches
    // the folded name, a non-zero revision, and a requested state of 1 or 2.
    if (!printableText(packet.name, sizeof packet.name))
        return -1;
    if (packet.nameHash == 0 || packet.nameHash != foldedNameHash64(packet.name, sizeof packet.name))
        return -1;
    if (packet.revision == 0 || (packet.requestedState != 1 && packet.requestedState != 2))
        return -1;
    const int inUse = int(batchCount_) * objectsPerBatch;
    for (int slot = 0; slot < inUse; ++slot) {
        WorldObject& object = objects_[slot];
        // A candidate must be of class 1 with a non-zero extra, not already held, at the revision
        // the guest saw, not already in the requested state, and of the same name.
        if (object.revision == 0 || object.objectClass != 1 || object.extra == 0 || object.pending != 0 ||
            object.revision != packet.revision || object.state == packet.requestedState ||
            !sameName(object.name, packet.name))
            continue;
        // The first matching object decides: if it is out of range, -1 is returned without looking
        // further. The test is written negated so that a NaN distance fails as well.
        if (!(squaredDistance(object.position, playerPosition) <= useRadiusSquared))
            return -1;
        object.state = packet.requestedState;
        object.pending = 1;
        pendingUntil_[slot] = now + interactionHoldMs;
        object.revision = advanceSequence(object.revision);
        // Example: slot 27 with 12 objects per batch returns batch 2.
        return slot / objectsPerBatch;
    }
    return -1;
}

void buildWorldObjectBatch(uint32_t batch, WorldObjectBatch& out) {
    out = makePacket<WorldObjectBatch>(kWorldObjectsDown);
    // Every batch built, whether periodic or immediate, takes the next value of one shared
    // snapshot sequence.
    scene.worldSnapshotSequence = advanceSequence(scene.worldSnapshotSequence);
    out.sequence = scene.worldSnapshotSequence;
    out.mapRevision = room.mapRevision;
    out.batch = uint8_t(batch);
    for (int i = 0; i < objectsPerBatch; ++i)
        out.objects[i] = scene.worldObjects.object(int(batch) * objectsPerBatch + i);
}

void broadcastWorldObjects(platform::Socket socket, uint32_t batch) {
    if (batch >= uint32_t(worldObjectBatches))
        return;
    // Static, and stamped for each recipient just as the tick's packets are.
    static WorldObjectBatch packet;
    buildWorldObjectBatch(batch, packet);
    for (const Peer& recipient : peers) {
        // The same test as the tick's match-map check: an active pose or any pose sequence.
        if (!occupied(recipient) || !(recipient.pose.active == 1 || recipient.pose.sequence != 0))
            continue;
        packet.token = recipient.token;
        sendToPlayer(socket, recipient.address, &packet, sizeof packet);
    }
}

void handleWorldObjects(Socket socket, const WorldObjectBatch& packet, const SocketAddress& source, uint64_t now) {
    if (packet.mapRevision != room.mapRevision)
        return;
    Peer* peer = participant(packet.token, source, packet.sequence, nullptr, true);
    // Only the current host may publish, and only for the current map revision.
    if (peer == nullptr || peer->id != room.hostId || packet.batch >= worldObjectBatches)
        return;
    uint32_t& last = scene.worldObjectSequence[packet.batch];
    // Ordering is kept per batch. The first packet of a batch is taken whatever its sequence, and
    // later ones only when newer, so reordered or repeated batches are dropped.
    if (last != 0 && !isNewer(packet.sequence, last))
        return;
    last = packet.sequence;
    // A merge that changed anything is sent at once rather than waiting for its turn in the tick.
    if (scene.worldObjects.publish(packet, now))
        broadcastWorldObjects(socket, packet.batch);
}

void handleInteract(Socket socket, const PacketEntityInteract& packet, const SocketAddress& source, uint64_t now) {
    if (packet.mapRevision != room.mapRevision)
        return;
    Peer* peer = participant(packet.token, source, packet.stateSequence, nullptr, false);
    // Only guests get here, and only while their pose counts as playing; the host changes objects
    // through its own batches.
    if (peer == nullptr || peer->id == room.hostId || !playingPose(peer->pose))
        return;
    const int batch = scene.worldObjects.interact(packet, peer->pose.position, now);
    if (batch >= 0)
        broadcastWorldObjects(socket, uint32_t(batch));
}

}  // namespace mp
