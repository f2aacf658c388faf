// Doors and usable objects of any level: the room's host publishes its table of them, and every
// machine keeps its entities in the state the room agreed, asking the room before it changes one.
#include <cstring>

#include "client/facts/FurnitureFacts.h"
#include "client/scene/EntityTable.h"
#include "client/scene/Furniture.h"
#include "client/scene/SceneSteps.h"
#include "client/scene/WorldEntities.h"
#include "protocol/Hash.h"
#include "protocol/Strings.h"
#include "protocol/Validators.h"

namespace mp {

bool worldEntityApplying = false;

namespace {

constexpr uint64_t scanInterval = 1000;
constexpr uint64_t requestWindow = 450;
constexpr float reachSquared = 16.0f;  // 4 units

struct ObservedRow {
    uint32_t revision;
    uint64_t firstDifference;
    bool differing;  // firstDifference is set
    bool converged;
};

uint64_t session = 0;
uint32_t revision = 0;
uint32_t owner = 0;
uint32_t count = 0;
uint64_t nextScan = 0;
char names[maxWorldObjects][entityNameSize];
uint64_t nameHashes[maxWorldObjects];  // folded hashes of names, to look names up quickly
host::Addr resolved[maxWorldObjects];  // this frame's entity of each name of the host's table, 0 none
// What this frame's publishing read of each resolved entity (class 0: removed, or neither a door nor
// a usable object), for the host's own entries; void once the plug-in drives any entity itself.
uint8_t resolvedClass[maxWorldObjects];
uint8_t resolvedState[maxWorldObjects];
bool resolvedFresh = false;
ObservedRow observed[maxWorldObjects];
// What the names of the host's table and of the room's table resolved to last, by position.
EntitySlot ownEntities[maxWorldObjects];
EntitySlot roomEntities[maxWorldObjects];

struct Scan {
    bool firstLevel;
};

bool known(const char* name, uint64_t hash) {
    for (uint32_t i = 0; i < count; ++i) {
        if (nameHashes[i] == hash && sameTextIgnoringCase(names[i], name, entityNameSize)) return true;
    }
    return false;
}

bool trackedAsylumDoor(const char* name) {
    for (const char* door : asylumDoors) {
        if (sameTextIgnoringCase(door, name, entityNameSize)) return true;
    }
    return false;
}

bool scanEntity(host::Addr entity, host::Addr nameAddress, void* context) {
    if (count >= maxWorldObjects) return false;
    if (beingRemoved(entity)) return true;
    if (classWordOf(entity) != facts::slidingDoorClass && !usableObject(entity)) return true;
    char name[entityNameSize];
    if (!readEntityName(nameAddress, name, sizeof(name)) || !worldObjectName(name)) return true;
    if (static_cast<const Scan*>(context)->firstLevel && trackedAsylumDoor(name)) return true;
    const uint64_t hash = foldedNameHash64(name, sizeof(name));
    if (known(name, hash)) return true;
    nameHashes[count] = hash;
    copyText(names[count++], sizeof(names[0]), name, sizeof(name));
    return true;
}

// What an entity of the table is: 1 a sliding door, 2 a usable object, 0 removed or neither; its
// state goes to state.
uint8_t readObject(host::Addr entity, uint8_t& state) {
    if (beingRemoved(entity)) return 0;
    if (classWordOf(entity) == facts::slidingDoorClass) {
        state = slidingDoorState(entity);
        return 1;
    }
    if (!usableObject(entity)) return 0;
    state = usableState(entity);
    return 2;
}

void publishTable(const World& world, OutgoingScene& outgoing, uint64_t now) {
    if (world.token != session || world.mapRevision != revision || world.hostId != owner) {
        session = world.token;
        revision = world.mapRevision;
        owner = world.hostId;
        count = 0;
        nextScan = 0;
        std::memset(observed, 0, sizeof(observed));
    }
    if (now >= nextScan) {
        nextScan = now + scanInterval;
        Scan scan{world.map == 0};
        walkEntityPools(scanEntity, &scan);
    }
    outgoing.worldObjectCount = count;
    const EntityLookups batch = beginEntityLookups(now);
    for (uint32_t i = 0; i < count; ++i) {
        WorldObject& object = outgoing.worldObjects[i];
        std::memset(&object, 0, sizeof(object));
        const host::Addr entity = lookupEntity(names[i], ownEntities[i], batch);
        resolved[i] = entity;
        resolvedClass[i] = entity ? readObject(entity, resolvedState[i]) : 0;
        if (resolvedClass[i] == 0) continue;
        object.objectClass = resolvedClass[i];
        object.state = resolvedState[i];
        std::memcpy(object.name, names[i], sizeof(object.name));
        Vec at{0, 0, 0};
        if (entityPosition(entity, at) && withinPositionLimit(at)) {
            object.position = at;
            object.extra = 1;
        }
    }
}

void requestChange(const char* name, uint32_t objectRevision, uint8_t state, OutgoingScene& outgoing) {
    PacketEntityInteract& interact = outgoing.interact;
    if (interact.revision != 0) return;  // one request per frame
    std::memcpy(interact.name, name, sizeof(interact.name));
    interact.nameHash = foldedNameHash64(name, entityNameSize);
    interact.revision = objectRevision;
    interact.requestedState = state;
}

void driveTo(host::Addr entity, bool door, uint8_t state) {
    if (worldEntityApplying) return;
    worldEntityApplying = true;
    if (door) commandSlidingDoor(entity, state);
    else setUsableState(entity, state);
    worldEntityApplying = false;
    resolvedFresh = false;
}

float squaredDistance(const Vec& a, const Vec& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// On the host, the entry at this position of the room's table names what its own table names there.
bool ownEntry(const char* name, uint32_t position, bool isHost) {
    return isHost && position < count && sameTextIgnoringCase(names[position], name, entityNameSize);
}

// True when it drove the entity.
bool applyObject(const WorldObject& object, uint32_t position, bool isHost, const Pose& pose, OutgoingScene& outgoing,
                 const EntityLookups& batch, uint64_t now) {
    ObservedRow& row = observed[position];
    char name[entityNameSize];
    std::memcpy(name, object.name, sizeof(name));
    if (!terminated(name, sizeof(name)) || name[0] == 0) return false;
    // The host reuses what its own table read of the entity this frame, as long as nothing drove one since.
    const bool own = ownEntry(name, position, isHost);
    const host::Addr entity = own ? resolved[position] : lookupEntity(name, roomEntities[position], batch);
    if (!entity) return false;
    uint8_t local = 0;
    uint8_t objectClass;
    if (own && resolvedFresh) {
        objectClass = resolvedClass[position];
        local = resolvedState[position];
    } else {
        objectClass = readObject(entity, local);
    }
    if (objectClass == 0 || objectClass != object.objectClass) return false;
    const bool door = objectClass == 1;

    if (row.revision != object.revision) row = ObservedRow{object.revision, 0, false, false};
    if (object.state == local) {
        row.converged = true;
        row.differing = false;
        return false;
    }
    if (local == 0) return false;

    // A door the player just moved next to him is asked of the room for a short while; anything
    // else that differs from the room is put back.
    if (pose.active && row.converged && object.extra == 1 && object.objectClass == 1 &&
        squaredDistance(pose.position, object.position) <= reachSquared) {
        if (!row.differing) {
            row.differing = true;
            row.firstDifference = now;
        }
        if (now - row.firstDifference < requestWindow) {
            requestChange(name, object.revision, local, outgoing);
            return false;
        }
    }
    row.converged = false;
    row.differing = false;
    driveTo(entity, door, object.state);
    return true;
}

void applyTable(const World& world, const IncomingScene& scene, bool isHost, const Pose& pose, OutgoingScene& outgoing,
                uint64_t now) {
    EntityLookups lookups = beginEntityLookups(now);
    for (int b = 0; b < worldObjectBatches; ++b) {
        const WorldObjectBatch& batch = scene.worldObjects[b];
        if (batch.sequence == 0 || batch.mapRevision != world.mapRevision) continue;
        for (int j = 0; j < objectsPerBatch; ++j) {
            const WorldObject& object = batch.objects[j];
            if (object.revision == 0 || (isHost && object.pending == 0)) continue;
            // What the host did when driven may have changed its tables.
            if (applyObject(object, uint32_t(b * objectsPerBatch + j), isHost, pose, outgoing, lookups, now))
                lookups = beginEntityLookups(now);
        }
    }
}

}  // namespace

void resetWorldEntities() {
    session = 0;
    revision = 0;
    owner = 0;
    count = 0;
    nextScan = 0;
    std::memset(observed, 0, sizeof(observed));
    std::memset(resolved, 0, sizeof(resolved));
    resolvedFresh = false;
    worldEntityApplying = false;
}

void syncWorldObjects(const World& world, const IncomingScene& scene, uint32_t ownId, const Pose& pose,
                      OutgoingScene& outgoing, uint64_t now) {
    const bool isHost = ownId != 0 && ownId == world.hostId;
    resolvedFresh = false;
    if (isHost) {
        publishTable(world, outgoing, now);
        resolvedFresh = true;
    }
    applyTable(world, scene, isHost, pose, outgoing, now);
}

}  // namespace mp
