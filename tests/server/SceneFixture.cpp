/*
 * Builds scene datagrams byte by byte and feeds them from the sender's address. Each builder
 * writes the sender's token, a state sequence and room.mapRevision at fixed offsets, then fills
 * fixed-size entries. None of them advances the player's stateSequence, so each one is bound to
 * the last state sent with state(). interact, checkpoint and report put the map revision before
 * the sequence; the others put it after.
 */
#include "SceneFixture.h"

#include <cstdio>
#include <cstring>

#include "protocol/Hash.h"
#include "server/Rendezvous.h"
#include "server/Room.h"

namespace mp::test {

// Hunter entries are 34 bytes wide from offset 33, indexed by entry within the group. Entries left
// out stay zeroed.
void SceneFixture::hunters(const Player& from, uint8_t group, const std::vector<std::pair<uint8_t, float>>& live) {
    Bytes b(17, 1121);
    b.u64(8, from.token).u32(16, from.stateSequence).u32(28, room.mapRevision).u8(32, group);
    for (const auto& [entry, x] : live)
        writeHunter(b, 33 + 34 * size_t(entry), x, 0, 0);
    feed(b, from.address);
}

// Identity entries are 96 bytes wide from offset 29, with the primary name at +0 and the secondary
// at +48.
void SceneFixture::identities(const Player& from, uint8_t group, const std::vector<std::pair<int, const char*>>& names,
                              const char* secondary) {
    Bytes b(23, 989);
    b.u64(8, from.token).u32(16, from.stateSequence).u32(24, room.mapRevision).u8(28, group);
    for (const auto& [entry, name] : names)
        b.text(29 + 96 * size_t(entry), name).text(29 + 96 * size_t(entry) + 48, secondary);
    feed(b, from.address);
}

// n counts from 1. The hunter goes at entry n - 1 of group 0, and the identity at group (n - 1) /
// 10, entry (n - 1) % 10. For n = 1 both are group 0, entry 0.
void SceneFixture::seedHunter(uint8_t n, float x) {
    hunters(host, 0, {{uint8_t(n - 1), x}});
    char name[16];
    std::snprintf(name, sizeof name, "hunter_%u", unsigned(n));
    identities(host, uint8_t((n - 1) / 10), {{(n - 1) % 10, name}});
}

// Action entries are 80 bytes wide from offset 28. The result compares kind-22 counts across the
// feed, so it is true only when the server relayed at once.
bool SceneFixture::actions(const Player& from, const std::vector<ActionSpec>& list) {
    Bytes b(21, 1148);
    b.u64(8, from.token).u32(16, from.stateSequence).u32(24, room.mapRevision);
    for (size_t i = 0; i < list.size(); ++i) {
        const ActionSpec& a = list[i];
        const size_t at = 28 + 80 * i;
        b.u32(at, a.id).u32(at + 8, a.target).u8(at + 12, a.type).u8(at + 13, a.subject).u8(at + 14, a.variant);
        b.f32(at + 16, a.value1).f32(at + 20, a.value2).text(at + 36, a.name);
    }
    const size_t before = countOfKind(22);
    feed(b, from.address);
    return countOfKind(22) > before;
}

// The hunter sits at 34 and a 4-bone rig at 68, after the hunter number and mode at 32 and 33.
void SceneFixture::hunterRig(const Player& from, uint8_t n, uint8_t mode, float x) {
    Bytes b(19, 1033);
    b.u64(8, from.token).u32(16, from.stateSequence).u32(28, room.mapRevision).u8(32, n).u8(33, mode);
    writeHunter(b, 34, x, 0, 0);
    writeRig(b, 68, 4);
    feed(b, from.address);
}

// stateOffset binds the rig to a sequence ahead of the player's last state, for example one the
// server never saw.
void SceneFixture::rig(const Player& from, uint8_t boneCount, int stateOffset) {
    Bytes b(13, 997);
    b.u64(8, from.token).u32(16, from.stateSequence + uint32_t(stateOffset)).u32(28, room.mapRevision);
    writeRig(b, 32, boneCount);
    feed(b, from.address);
}

// Object entries are 84 bytes wide from offset 25. Each has a 64-byte name field, a revision at
// +64, a position at +68 and three state bytes at +80..82.
void SceneFixture::objects(const Player& from, uint8_t batch, const std::vector<ObjectSpec>& list) {
    Bytes b(25, 1033);
    b.u64(8, from.token).u32(16, from.stateSequence).u32(20, room.mapRevision).u8(24, batch);
    for (size_t i = 0; i < list.size(); ++i) {
        const ObjectSpec& o = list[i];
        const size_t at = 25 + 84 * i;
        b.text(at, o.name).u32(at + 64, o.revision).vec(at + 68, o.x, o.y, o.z);
        b.u8(at + 80, o.objectClass).u8(at + 81, o.state).u8(at + 82, o.extra);
    }
    feed(b, from.address);
}

// The name is sent both as text at 32 and as its folded 64-bit hash at 24.
void SceneFixture::interact(const Player& from, const char* name, uint32_t revision, uint8_t requested) {
    Bytes b(29, 101);
    b.u64(8, from.token).u32(16, room.mapRevision).u32(20, from.stateSequence);
    b.u64(24, foldedNameHash64(name, std::strlen(name))).text(32, name).u32(96, revision).u8(100, requested);
    feed(b, from.address);
}

// The sequence is passed in rather than taken from the player, so tests can resend an old one.
void SceneFixture::checkpoint(const Player& from, uint32_t sequence, uint64_t id) {
    Bytes b(30, 60);
    b.u64(8, from.token).u32(16, room.mapRevision).u32(20, sequence).u64(24, id);
    b.vec(32, 1, 2, 3).f32(44 + 12, 1.0f);  // rotation (0, 0, 0, 1)
    feed(b, from.address);
}

// Seen ids go at 24 in steps of 4, so at most 8 fit before the arrival value at 56. The next map
// after room.matchMap goes at 60, and the exit flag at 61.
void SceneFixture::report(const Player& from, bool atExit, const std::vector<uint32_t>& seen, uint32_t arrived) {
    Bytes b(36, 62);
    b.u64(8, from.token).u32(16, room.mapRevision).u32(20, from.stateSequence);
    for (size_t i = 0; i < seen.size(); ++i)
        b.u32(24 + 4 * i, seen[i]);
    b.u32(56, arrived).u8(60, nextMapOf(room.matchMap)).u8(61, atExit ? 1 : 0);
    feed(b, from.address);
}

}  // namespace mp::test
