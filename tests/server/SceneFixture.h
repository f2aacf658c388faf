#pragma once
// A started match with scene packets built byte by byte.
#include "RoomFixture.h"

namespace mp::test {

struct ActionSpec {
    uint32_t id = 1;
    uint8_t type = 1;
    uint8_t subject = 1;
    uint32_t target = 0;
    uint8_t variant = 0;
    float value1 = 10;
    float value2 = 0;
    const char* name = "";
};

struct ObjectSpec {
    const char* name = "door_a";
    float x = 1, y = 0, z = 0;
    uint8_t objectClass = 1;
    uint8_t state = 1;
    uint8_t extra = 1;
    uint32_t revision = 0;
};

class SceneFixture : public RoomFixture {
protected:
    // Host's group with hunter n (1..32) active at x, and identity "hunter_<n>".
    void seedHunter(uint8_t n, float x);
    void hunters(const Player& from, uint8_t group, const std::vector<std::pair<uint8_t, float>>& live);
    void identities(const Player& from, uint8_t group, const std::vector<std::pair<int, const char*>>& names,
                    const char* secondary = "second");
    // Actions of from bound to its last state; returns true when the server relayed them at once.
    bool actions(const Player& from, const std::vector<ActionSpec>& list);
    void hunterRig(const Player& from, uint8_t n, uint8_t mode, float x);
    void rig(const Player& from, uint8_t boneCount = 3, int stateOffset = 0);
    void objects(const Player& from, uint8_t batch, const std::vector<ObjectSpec>& list);
    void interact(const Player& from, const char* name, uint32_t revision, uint8_t requested);
    void checkpoint(const Player& from, uint32_t sequence, uint64_t id);
    void report(const Player& from, bool atExit, const std::vector<uint32_t>& seen, uint32_t arrived = 0);
};

}  // namespace mp::test
