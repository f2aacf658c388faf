#pragma once
#include <cstdint>

#include "client/session/SceneRecords.h"
#include "host/Host.h"
#include "protocol/Packets.h"
#include "protocol/Records.h"

// State of scene synchronization kept between frames on the render thread: the replicas of the
// other players, the hunter tracks, the playback clock, and what the hooks ask of them.
namespace mp {

// Poses of one moving thing stamped with server milliseconds, oldest first.
class PoseTimeline {
public:
    struct Entry {
        uint32_t stamp;
        Pose pose;
    };
    static constexpr uint32_t capacity = 8;

    void clear() { count = 0; }
    bool empty() const { return count == 0; }
    uint32_t size() const { return count; }
    const Entry& newest() const { return entries[count - 1]; }
    // Appends, dropping the oldest entry when full.
    void push(uint32_t stamp, const Pose& pose);
    // The interpolated pose at tick; no extrapolation.
    Pose at(uint32_t tick) const;

private:
    Entry entries[capacity];
    uint32_t count = 0;
};

struct EquipmentReplay {
    uint16_t wanted;
    uint64_t retryAt;
};

constexpr int ghostRigs = 6;

struct Ghost {
    uint32_t playerId;
    host::Addr ped;
    char name[48];
    PoseTimeline poses;
    RigPacket rigs[ghostRigs];
    uint32_t rigCount;
    uint32_t playbackTick;
    Rotation heading;
    uint64_t lastRigAt;
    uint64_t nextAiSync;
    uint64_t actionCooldown;
    host::Addr skeleton;
    EquipmentReplay equipment;
    uint32_t skinGeneration;
    uint32_t skinRevision;
    host::Addr clump;
    bool dead;
    bool suspended;
    bool aiRegistered;
    char skin[40];
};

struct HunterTrack {
    HunterIdentity identity;
    host::Addr ped;
    host::Addr skeleton;
    PoseTimeline poses;
    HunterRigPacket from;
    HunterRigPacket to;
    uint32_t animTick;
    uint32_t poseSource;
    Rotation heading;
    uint64_t rigUntil;
    uint64_t executionWindow;
    uint64_t drivenUntil;
    uint64_t nextSpawn;
    uint64_t hurtUntil;
    uint64_t sprayAt;
    uint64_t bloodAt;
    EquipmentReplay equipment;
    bool deathReported;
    bool spawned;
};

struct ActiveClip {
    host::Addr node;
    uint32_t hash;  // 0 none
    float time;
    float duration;
    char name[64];
};

extern Ghost ghosts[maxPlayers];
extern HunterTrack tracks[maxHunters];
extern uint32_t hunterSlots;
extern uint32_t playbackTick;
// Local time (ms) of the latest scene frame; 0 before the first.
extern uint64_t sceneFrameTime;
extern uint32_t matchPlayerId;
extern bool friendlyFireEnabled;
extern uint8_t checkpointMap;
extern uint32_t checkpointMapRevision;

// Forgets every replica, track and scene binding without touching the host (a new game).
void forgetScene();
void forgetReplicas();

// Playback clock: shows remote motion about 110 ms behind the server's clock.
void advancePlayback(uint32_t serverTime, uint64_t lastHeard, uint64_t now);
void resetPlayback();

// Replicas.
void retire(Ghost& ghost);
void resetGhost(Ghost& ghost);
void applyHeading(Ghost& ghost);
void animate(Ghost& ghost, uint64_t now);
void syncEquipped(host::Addr ped, uint16_t type, EquipmentReplay& replay, uint64_t now);
bool isReplicaPed(host::Addr ped);
// The replica and hunter rig step run for every skeleton the host rebuilds.
void replicaRigStep(host::Addr skeleton, uint64_t now);
void mirrorAiRelations(Ghost& ghost);
void forgetAi(Ghost& ghost);

// Hunters.
void freshTrack(HunterTrack& track);
void resetTrackKeepingIdentity(HunterTrack& track);
host::Addr namedHunter(uint32_t index);
HunterState captureHunter(host::Addr ped);
ActiveClip activeClip(host::Addr ped);
bool usesNetworkHunterPose(host::Addr ped);
bool sceneContains(host::Addr trigger, host::Addr sphere);
// The hunter part of the rig step.
void hunterRigStep(host::Addr skeleton, uint64_t now);
void applyHunterHeading(HunterTrack& track);
uint32_t animationCursorForTests();

}  // namespace mp
