// Hunters in the simulated game: the room's host discovers, samples and publishes them; every
// other machine follows the host's samples, hides what the host does not confirm, creates what it
// lacks; the AI runs only on the room's host; executions of replicas are refused.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "client/SceneFixture.h"
#include "sim/game/Layout.h"
#include "sim/game/LayoutScene.h"

namespace {

using korvatest::room;
using mp::host::Addr;

// Fills the simulated game's facts for a ped. A failed lookup is recorded as a non-fatal failure
// tagged with the address, and the unfilled struct is still returned, so the caller's own
// expectations run and fail instead of the test stopping.
mp::sim::PedFacts facts(Addr ped) {
    mp::sim::PedFacts f;
    EXPECT_TRUE(mp::sim::pedFacts(ped, f)) << ped;
    return f;
}

// Looks a hunter up by its entity name. Tests read a result of 0 as "no such entity", as in the
// checks on the created "extra" hunter.
Addr hunter(const char* name) { return mp::sim::entity(name); }

class Hunters : public korvatest::SceneTest {};

// As host, after 30 frames the outgoing scene must list guardA to guardC in order. Each must have
// a name pair, a sampled state and exactly one filled rig packet.
TEST_F(Hunters, HostDiscoversItsPatrollingHuntersAndPublishesThem) {
    match(3, 1, 1);
    // The simulated game's counters are cumulative, so the AI check subtracts the value taken
    // before the frames run.
    const uint32_t acts = mp::sim::hunterActsRun();
    frames(30);
    const mp::OutgoingScene& out = room().outgoing;
    ASSERT_EQ(out.hunterCount, 3u);
    ASSERT_EQ(out.hunterIdentityCount, 3u);
    EXPECT_STREQ(out.hunterIdentities[0].primaryName, "guardA(hunter)");
    EXPECT_STREQ(out.hunterIdentities[0].secondaryName, "sc_guardA");
    EXPECT_STREQ(out.hunterIdentities[2].primaryName, "guardC(hunter)");
    // More than 60 acts in 30 frames means the AI acted more than twice a frame on average.
    EXPECT_GT(mp::sim::hunterActsRun() - acts, 60u) << "the host's AI moves its hunters";
    EXPECT_GT(mp::sim::hunterMovesRun(), 60u);

    const Addr a = hunter("guardA(hunter)");
    // The first slot of the first packet group belongs to guardA, because states are published in
    // the same order as the identities checked above.
    const mp::HunterState& s = out.hunters[0].hunters[0];
    EXPECT_EQ(s.state, 1);
    // At 1.5 units/s a sample at most 79 ms old trails the live position by at most 0.1185 units,
    // so 0.15 leaves a little slack.
    EXPECT_NEAR(s.position.x, facts(a).position[0], 0.15f) << "sampled at most 79 ms ago at 1.5 units/s";
    EXPECT_NEAR(s.position.z, facts(a).position[2], 0.15f);
    // guardA's patrol corner is at x = 11. Being more than 0.3 past it shows the ped really moved,
    // and not just that the sample matches a standing ped.
    EXPECT_GT(facts(a).position[0], 11.0f + 0.3f) << "it walked from its patrol corner";
    EXPECT_EQ(s.activity, 2) << "walking";
    EXPECT_EQ(float(s.health), 100.0f);
    // The published clip is compared as uint32_t with the clip hash the game reports for the same
    // ped.
    EXPECT_EQ(uint32_t(s.clip), facts(a).clipHash);

    // Rig slots whose hunter number is 0 are empty. The filled ones must number exactly three, one
    // per tracked hunter, each in mode 1 with a non-empty skeleton.
    int rigs = 0;
    for (const mp::HunterRigPacket& rig : out.hunterRigs) {
        if (rig.hunter == 0) continue;
        ++rigs;
        EXPECT_EQ(rig.mode, 1);
        EXPECT_GT(rig.rig.boneCount, 0);
        EXPECT_EQ(rig.hunterState.state, 1);
    }
    EXPECT_EQ(rigs, 3);
}

// A name with '%' and a 64-character name are refused, while the 47-character one is kept. That
// leaves 3 level hunters + 3 spawned - 2 refused = 4 tracked, and the long name becomes the fourth
// identity.
TEST_F(Hunters, NamesThatCannotTravelAreNotTracked) {
    playLevel(mp::maps[3].level);
    mp::sim::spawnHunter("bad%name(hunter)", true);
    const std::string longest(47, 'n');
    const std::string tooLong(64, 'x');
    mp::sim::spawnHunter(longest.c_str(), true);
    mp::sim::spawnHunter(tooLong.c_str(), true);
    match(3, 1, 1);
    frames(2);
    ASSERT_EQ(room().outgoing.hunterCount, 4u);
    EXPECT_EQ(std::string(room().outgoing.hunterIdentities[3].primaryName), longest);
}

// Twelve spawned hunters play a hit clip. Together with the three level hunters, 15 are tracked:
// numbers 1 to 3 are the level's guards and 4 to 15 are hurt00 to hurt11.
TEST_F(Hunters, ActivitiesAndTheTwoCapturePasses) {
    playLevel(mp::maps[3].level);
    Addr hurt[12];
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "hurt%02d(hunter)", i);
        hurt[i] = mp::sim::spawnHunter(name, true);
        ASSERT_TRUE(mp::sim::playClip(hurt[i], "Hit_Front"));
    }
    match(3, 1, 1);
    frames(1);
    const mp::OutgoingScene& out = room().outgoing;
    ASSERT_EQ(out.hunterCount, 15u);
    // Slot index 3 is hurt00. Its "Hit_Front" clip counts as activity 5, while guardA in slot 0
    // walks with activity 2.
    EXPECT_EQ(out.hunters[0].hunters[3].activity, 5) << "hit_front is a hit, not an attack";
    EXPECT_EQ(out.hunters[0].hunters[0].activity, 2);
    auto numbers = [&] {
        std::string list;
        for (const mp::HunterRigPacket& rig : out.hunterRigs) list += std::to_string(rig.hunter) + " ";
        return list;
    };
    // Each sample carries eight rigs. First, up to four hurt hunters after the cursor: 4 to 7.
    // Then the round sends those after the cursor not yet sent: 1, 2, 3, skips 4 to 7, then 8, and
    // the cursor stops at 8.
    EXPECT_EQ(numbers(), "4 5 6 7 1 2 3 8 ") << "four hurt ones first, then the round from the cursor";
    EXPECT_EQ(mp::animationCursorForTests(), 8u);
    frames(5);  // the next sample, 80 ms later
    // From cursor 8, the hurt pass takes 9 to 12. The round skips those and sends 13, 14 and 15,
    // then wraps to 1, which becomes the new cursor.
    EXPECT_EQ(numbers(), "9 10 11 12 13 14 15 1 ");
    EXPECT_EQ(mp::animationCursorForTests(), 1u);

    // Setting hurt00's health to 0 must show up in the next sample, five frames later, as activity
    // 6 with weapon 0 and health 0.
    mp::sim::setHunterHealth(hurt[0], 0);
    frames(5);
    // This is a reference into the outgoing packet, so it reads the newest sample and not a copy
    // taken earlier.
    const mp::HunterState& dead = out.hunters[0].hunters[3];
    EXPECT_EQ(dead.activity, 6);
    EXPECT_EQ(int(dead.weapon), 0);
    EXPECT_EQ(float(dead.health), 0.0f);
}

// Restarting the level must keep the tracked hunters' numbers and identities. Tracks must rebind
// to the new level's peds, and ghost 1 must get a fresh replica.
TEST_F(Hunters, ARestartedLevelKeepsTheHuntersAndRebuildsTheReplicas) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    frames(10);
    ASSERT_EQ(room().outgoing.hunterCount, 3u);
    // Copied by value, so the later memcmp compares against the identity as it was before the
    // restart.
    const mp::HunterIdentity first = room().outgoing.hunterIdentities[0];
    const Addr oldReplica = mp::ghosts[1].ped;
    ASSERT_NE(oldReplica, 0u);

    // The player dies and the level starts again: a new local player in the same scene.
    playLevel(mp::maps[3].level);
    mp::constructedPlayer = mp::sim::player();
    frames(10);
    EXPECT_EQ(room().outgoing.hunterCount, 3u) << "same tracks, same numbers";
    // memcmp compares the whole identity byte for byte, so both names and every byte after their
    // terminators must be unchanged.
    EXPECT_EQ(std::memcmp(&room().outgoing.hunterIdentities[0], &first, sizeof(first)), 0);
    EXPECT_EQ(mp::tracks[0].ped, hunter("guardA(hunter)")) << "bound to the new level's ped";
    EXPECT_NE(mp::ghosts[1].ped, 0u);
    EXPECT_NE(mp::ghosts[1].ped, oldReplica) << "a replica of the new level";
}

// activeClip walks the node chain hung off the ped's model instance and returns the chosen node's
// animation name in lower case, with a hash. The cases below pin down which node qualifies.
TEST_F(Hunters, TheStrongestQualifyingAnimationNodeIsTheClip) {
    playLevel(mp::maps[3].level);
    const Addr ped = mp::sim::spawnHunter("clips(hunter)", true);
    namespace L = mp::sim::layout;
    struct Node {
        const char* name;
        float weight, time, duration;
        uint32_t classWord;
    };
    // Builds a linked chain in simulated memory. Each node gets a class word, a weight, a time and
    // an animation holding a name pointer and a duration. The chain is then hung on the ped's
    // model instance and activeClip is asked.
    auto chain = [&](std::initializer_list<Node> nodes) {
        Addr first = 0, previous = 0;
        for (const Node& n : nodes) {
            const Addr node = mp::sim::allocateObject(L::node::size);
            const Addr animation = mp::sim::allocateObject(L::animation::size);
            mp::sim::poke<uint32_t>(node, n.classWord);
            // A null name stores 0 as the text pointer, which is the case of a node whose
            // animation has no name.
            mp::sim::poke<uint32_t>(animation, n.name ? mp::sim::allocateText(n.name) : 0);
            mp::sim::poke<float>(animation + L::animation::duration, n.duration);
            mp::sim::poke<uint32_t>(node + L::node::animation, animation);
            mp::sim::poke<float>(node + L::node::weight, n.weight);
            mp::sim::poke<float>(node + L::node::time, n.time);
            if (previous) mp::sim::poke<uint32_t>(previous + L::node::next, node);
            else first = node;
            previous = node;
        }
        const Addr model = mp::sim::peek<uint32_t>(ped + L::ped::model);
        mp::sim::poke<uint32_t>(model + L::instance::nodes, first);
        return mp::activeClip(ped);
    };
    constexpr uint32_t blend = L::blendNodeClass;
    const std::string longName(64, 'a');
    struct Case {
        std::initializer_list<Node> nodes;
        const char* expected;
    };
    // RUN (0.6) outweighs Idle (0.5) and Walk (0.3), so the result is "run". Heavy's weight 1.02,
    // Late's time 66 against a duration of 2, and Long's duration of 180 each disqualify a node.
    // So do a null name and a 64-character name. After is not chosen behind a node of another
    // class. A single zero-weight node yields "".
    const Case cases[] = {
        {{{"Walk", 0.3f, 1, 2, blend}, {"RUN", 0.6f, 1, 2, blend}, {"Idle", 0.5f, 1, 2, blend}}, "run"},
        {{{"Walk", 0.3f, 1, 2, blend}, {"Heavy", 1.02f, 1, 2, blend}}, "walk"},
        {{{"Walk", 0.3f, 1, 2, blend}, {"Late", 0.9f, 66, 2, blend}, {"Long", 0.9f, 1, 180, blend}}, "walk"},
        {{{"Walk", 0.3f, 1, 2, blend}, {nullptr, 0.9f, 1, 2, blend}, {longName.c_str(), 0.9f, 1, 2, blend}}, "walk"},
        {{{"Walk", 0.3f, 1, 2, blend}, {"Other", 0.9f, 1, 2, 0x123456}, {"After", 1.0f, 1, 2, blend}}, "walk"},
        {{{"Zero", 0.0f, 1, 2, blend}}, ""},
    };
    for (const Case& c : cases) {
        const mp::ActiveClip clip = chain(c.nodes);
        EXPECT_STREQ(clip.name, c.expected);
        // An empty expected name also demands a zero hash, so a hash is set only when a clip is
        // found.
        EXPECT_EQ(clip.hash != 0, c.expected[0] != 0) << c.expected;
    }
}

// The trigger's kind word at 0x1EC selects the shape slot: kind 1 reads 0x1F0, kind 2 reads 0x1F4,
// kind 3 reads 0x1F8. A shape in another kind's slot, no shape at all, kind 4 or a null trigger
// all give false.
TEST_F(Hunters, SceneContainsAsksTheTriggersShapeOfItsKind) {
    playLevel(mp::maps[3].level);
    const Addr trigger = mp::sim::allocateObject(0x200);
    const Addr shape = mp::sim::allocateObject(0x40);
    const Addr sphere = mp::sim::allocateObject(24);
    struct Case {
        uint32_t kind;
        uint32_t shapeAt;  // 0: no shape
        bool inside;
    } cases[] = {{1, 0x1F0, true}, {2, 0x1F4, true}, {3, 0x1F8, true}, {1, 0x1F4, false}, {2, 0, false}, {4, 0x1F0, false}};
    for (const Case& c : cases) {
        // All three slots are cleared before each case, so a shape left by the previous case
        // cannot answer for this one.
        for (uint32_t at : {0x1F0u, 0x1F4u, 0x1F8u}) mp::sim::poke<uint32_t>(trigger + at, 0);
        mp::sim::poke<uint32_t>(trigger + 0x1EC, c.kind);
        if (c.shapeAt) mp::sim::poke<uint32_t>(trigger + c.shapeAt, shape);
        EXPECT_EQ(mp::sceneContains(trigger, sphere), c.inside) << c.kind << " " << c.shapeAt;
    }
    EXPECT_FALSE(mp::sceneContains(0, sphere));
}

// The room's host (id 1) reports guardA walking along x, guardB standing and a hunter this game
// lacks; guardC is not among its hunters.
float hostX(uint32_t stamp) { return 14.0f + float(int32_t(stamp - 500000)) * 0.0015f; }

// Installed as the scene's beforeScene hook. It marks group 0 as sent by id 1 at the current
// server time and moves guardA's x along hostX. hostX gains 0.0015 per ms, so it is 14 at stamp
// 500000 and 14.12 at 500080, which is 1.5 units/s.
void hostSamples() {
    mp::World& w = room().world;
    // With 16 ms per frame, this sends on every fifth frame. For example, serverTime 480 gives 30
    // % 5 = 0 and sends, while 496 gives 31 % 5 = 1 and skips.
    if ((w.serverTime / 16) % 5) return;  // one group every 80 ms
    mp::HuntersPacket& g = room().scene.hunters[0];
    g.senderId = 1;
    g.arrivalTime = w.serverTime;
    g.hunters[0].position.x = hostX(w.serverTime);
}

// Before each test, fills the host's identity packet with three name pairs and group 0 with their
// starting states, then installs hostSamples. guardC is left out on purpose, and "extra" is a
// hunter the level does not have.
class GuestHunters : public korvatest::SceneTest {
protected:
    void SetUp() override {
        korvatest::SceneTest::SetUp();
        mp::HunterIdentityPacket& ids = room().scene.hunterIdentities[0];
        ids.hostId = 1;
        const char* names[3][2] = {{"guardA(hunter)", "sc_guardA"}, {"guardB(hunter)", "hun_bodA"}, {"extra(hunter)", "sc_guardA"}};
        for (int i = 0; i < 3; ++i) {
            std::strcpy(ids.entries[i].primaryName, names[i][0]);
            std::strcpy(ids.entries[i].secondaryName, names[i][1]);
        }
        mp::HuntersPacket& g = room().scene.hunters[0];
        // The slots follow the identities: guardA walks from x 14, guardB stands at x 30 with
        // health 80, and extra stands at z 30.
        g.hunters[0] = mp::HunterState{{14, 0, 9}, {0, 0, 0, 32767}, 100, 1, 0, 0, 0, 2};
        g.hunters[1] = mp::HunterState{{30, 0, 9}, {0, 0, 0, 32767}, 80, 1, 0, 0, 0, 1};
        g.hunters[2] = mp::HunterState{{5, 0, 30}, {0, 0, 0, 32767}, 100, 1, 0, 0, 0, 1};
        room().beforeScene = hostSamples;
    }
};

TEST_F(GuestHunters, FollowTheHostAndTheGuestsOwnAiNeverRuns) {
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    const uint32_t updates = mp::sim::aiUpdatesRun();
    const uint32_t acts = mp::sim::hunterActsRun();
    frames(90);
    // Over 90 frames neither counter may rise: the guest places hunters from the samples alone.
    EXPECT_EQ(mp::sim::aiUpdatesRun(), updates) << "only the room's host runs the AI";
    EXPECT_EQ(mp::sim::hunterActsRun(), acts);

    const mp::sim::PedFacts a = facts(hunter("guardA(hunter)"));
    // The expected x is hostX at the guest's playback tick, not at server time. The 0.5-unit
    // tolerance covers 0.5 / 1.5 ≈ 333 ms of walking.
    EXPECT_NEAR(a.position[0], hostX(mp::playbackTick), 0.5f);
    EXPECT_NEAR(a.position[2], 9.0f, 1e-3f);
    EXPECT_FALSE(a.hidden);
    const mp::sim::PedFacts b = facts(hunter("guardB(hunter)"));
    EXPECT_NEAR(b.position[0], 30.0f, 1e-3f);
    EXPECT_EQ(b.health, 80.0f) << "health follows the host";
    // guardC is missing from the host's identities, so the guest hides it, yet the entity lookup
    // still finds it.
    EXPECT_TRUE(facts(hunter("guardC(hunter)")).hidden) << "not confirmed by the host";
    EXPECT_EQ(hunter("guardC(hunter)") != 0, true) << "hidden, never destroyed";

    const Addr extra = hunter("extra(hunter)");
    ASSERT_NE(extra, 0u) << "created from the host's report";
    EXPECT_NEAR(facts(extra).position[2], 30.0f, 1e-3f);

    // The host empties both slots: the created hunter goes, the level's own is only hidden.
    room().scene.hunters[0].hunters[1].state = 0;
    room().scene.hunters[0].hunters[2].state = 0;
    // Ten frames span 160 ms, which is two 80 ms samples carrying the emptied slots.
    frames(10);
    // The hunter created from the host's report is destroyed, so its name no longer resolves.
    EXPECT_EQ(hunter("extra(hunter)"), 0u);
    ASSERT_NE(hunter("guardB(hunter)"), 0u);
    EXPECT_TRUE(facts(hunter("guardB(hunter)")).hidden);
}

// The guest keeps the level's hunters between frames while its entity pools stay the same. A hunter
// that joins the level later, or one the game shows again by itself, must still be hidden in the
// next frame when the host does not confirm it.
TEST_F(GuestHunters, UnconfirmedHuntersAreHiddenWhenTheyJoinTheLevelOrTheGameShowsThem) {
    namespace L = mp::sim::layout;
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    frames(30);
    const Addr guardC = hunter("guardC(hunter)");
    ASSERT_TRUE(facts(guardC).hidden);
    ASSERT_FALSE(facts(hunter("guardA(hunter)")).hidden);

    // Clears bit 0x08 of the ped's hidden byte directly. The next line shows this bit is what
    // facts() reports as hidden.
    mp::sim::poke<uint8_t>(guardC + L::ped::hidden, uint8_t(mp::sim::peek<uint8_t>(guardC + L::ped::hidden) & ~0x08));
    ASSERT_FALSE(facts(guardC).hidden);
    frames(1);
    EXPECT_TRUE(facts(guardC).hidden) << "shown by the game, hidden again";

    // Spawned after the match began, when the guest already holds its list of level hunters.
    const Addr late = mp::sim::spawnHunter("late(hunter)", true);
    frames(1);
    EXPECT_TRUE(facts(late).hidden) << "joined the level, not confirmed";
    EXPECT_FALSE(facts(hunter("guardA(hunter)")).hidden);
}

TEST_F(GuestHunters, StaleOrImpossibleSamplesDoNotMoveHunters) {
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    frames(30);
    const Addr a = hunter("guardA(hunter)");
    // With the hook removed, group 0 keeps its last arrival time, so every later frame sees an
    // aging sample.
    room().beforeScene = nullptr;  // the host falls silent
    frames(15);
    const float before = facts(a).position[0];
    // The comparison is against hostX at the group's last arrival time, where the hunter was last
    // placed.
    EXPECT_NEAR(before, hostX(room().scene.hunters[0].arrivalTime), 0.04f) << "at its last sample, within the placing tolerance";
    frames(60);
    // 60 more frames, about 960 ms, must leave x exactly unchanged, not extrapolated along the old
    // path.
    EXPECT_EQ(facts(a).position[0], before) << "stale groups keep the hunter where it was";

    room().beforeScene = hostSamples;
    // A NaN x and a z of 1e30 in guardB's slot. The check only needs guardB to stay finite and
    // within 1000 units, whatever position it keeps.
    room().scene.hunters[0].hunters[1].position.x = std::numeric_limits<float>::quiet_NaN();
    room().scene.hunters[0].hunters[1].position.z = 1e30f;
    frames(20);
    const mp::sim::PedFacts b = facts(hunter("guardB(hunter)"));
    EXPECT_TRUE(std::isfinite(b.position[0]) && std::fabs(b.position[2]) < 1000);
}

// A guest hid the hunters its host did not confirm, and kept them hidden once it became the host
// itself: its AI ran them unseen and it published them as not active, so the room never saw them
// again in that level.
TEST_F(GuestHunters, NewHostResetsTheSceneAndTakesOverTheAi) {
    namespace L = mp::sim::layout;
    match(3, 2, 1);
    // The game hides guardD itself; the host reports guardB as not active.
    const Addr ownHidden = mp::sim::spawnHunter("guardD(hunter)", true);
    // Setting 0x800 in the flags word is how this test makes the game hide guardD by itself.
    mp::sim::poke<uint32_t>(ownHidden + L::ped::flags, mp::sim::peek<uint32_t>(ownHidden + L::ped::flags) | 0x800u);
    // State 2 reports guardB as present but not active, so the guest hides it.
    room().scene.hunters[0].hunters[1].state = 2;
    remote(1, 1, 0, 0, 0);
    frames(30);
    ASSERT_TRUE(facts(hunter("guardB(hunter)")).hidden);
    ASSERT_TRUE(facts(hunter("guardC(hunter)")).hidden);
    const uint32_t updates = mp::sim::aiUpdatesRun();
    // After hostId becomes 2, the AI counter must rise, so 2 is this machine's id in these
    // matches.
    room().world.hostId = 2;
    room().beforeScene = nullptr;
    frames(10);
    EXPECT_GT(mp::sim::aiUpdatesRun(), updates) << "the new host runs the AI";
    // Its own hunters, discovered afresh, with the one it created as a guest.
    ASSERT_EQ(room().outgoing.hunterCount, 5u);
    // Discovery order: the level's guards, then guardD, then the hunter it created as a guest.
    const char* const published[5] = {"guardA(hunter)", "guardB(hunter)", "guardC(hunter)", "guardD(hunter)", "extra(hunter)"};
    // What it hid as a guest is shown and reported active; what the game hid stays as the game left it.
    const uint8_t states[5] = {1, 1, 1, 2, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(published[i]);
        EXPECT_STREQ(room().outgoing.hunterIdentities[i].primaryName, published[i]);
        EXPECT_EQ(room().outgoing.hunters[0].hunters[i].state, states[i]);
        EXPECT_EQ(facts(hunter(published[i])).hidden, states[i] == 2);
    }
}

TEST_F(Hunters, ExecutionsOfReplicasAreRefusedAndOfHuntersRun) {
    match(3, 1, 1);
    remote(1, 2, 2, 0, 5);
    frames(5);
    Addr replica = 0;
    // Keeps the last ghost that has a ped, so the test works whichever ghost slot holds the
    // replica.
    for (const mp::Ghost& g : mp::ghosts) replica = g.ped ? g.ped : replica;
    ASSERT_NE(replica, 0u);
    mp::sim::executeHunter(replica);
    frames(3);
    // Refused means no execution step runs at all and the replica keeps its full health.
    EXPECT_EQ(mp::sim::executionStepsRun(), 0u);
    EXPECT_EQ(facts(replica).health, 100.0f);

    const Addr a = hunter("guardA(hunter)");
    mp::sim::executeHunter(a);
    frames(2);
    // Two frames at six steps each gives 12, after which guardA's health is 40.
    EXPECT_EQ(mp::sim::executionStepsRun(), 12u) << "six steps a frame";
    EXPECT_EQ(facts(a).health, 40.0f);
    // Hunter number 1 is guardA, the first tracked hunter. Mode 2 marks the rig as an execution,
    // unlike the mode 1 of the sampled rigs.
    EXPECT_EQ(room().outgoing.playerHunterRig.hunter, 1) << "the executing player publishes his hunter";
    EXPECT_EQ(room().outgoing.playerHunterRig.mode, 2);
    mp::sim::executeHunter(0);
}

TEST_F(GuestHunters, ClipTimeIsCorrectedOnlyBeyondATolerance) {
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    const Addr a = hunter("guardA(hunter)");
    ASSERT_TRUE(mp::sim::playClip(a, "Walk_Patrol"));
    // 40 frames of 16 ms let the playback clock settle before clip times are compared.
    frames(40);  // the playback clock settles: one frame is 16 ms of server time
    room().beforeScene = nullptr;
    mp::HuntersPacket& g = room().scene.hunters[0];
    g.arrivalTime = room().world.serverTime;
    g.hunters[0].position.x = facts(a).position[0];
    g.hunters[0].clip = facts(a).clipHash;
    const float local = facts(a).clipTime;
    // Sends a clip time chosen so that, once the sample's age at the next tick is added, it equals
    // local + offset. For example, local 0.5 s, offset 0.1 and an age of 16 ms give 600 - 16 = 584
    // ms.
    auto sendClipTime = [&](float offset) {
        const uint32_t tick = mp::playbackTick + 16;
        const float ms = (local + offset) * 1000.0f - float(int32_t(tick - g.arrivalTime));
        g.hunters[0].clipTime = int16_t(std::lround(ms));
        frames(1);
        // The next tick must be exactly 16 ms later, otherwise the age folded into the sent value
        // would be wrong.
        ASSERT_EQ(mp::playbackTick, tick);
    };
    sendClipTime(0.1f);
    // 0.1 s off is within tolerance and 0.2 s is not, so the threshold lies between them.
    EXPECT_EQ(facts(a).clipTime, local) << "0.1 s off is left alone";
    sendClipTime(0.2f);
    EXPECT_NEAR(facts(a).clipTime, local + 0.2f, 0.002f) << "0.2 s off is corrected";
}

TEST_F(GuestHunters, AnotherPlayersExecutionRigsWinOverTheHostsSamples) {
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    remote(2, 3, 50, 0, 9);
    frames(30);
    const Addr a = hunter("guardA(hunter)");
    // Before the execution, guardA follows the host near x 14, well short of the executing
    // player's 50.
    EXPECT_LT(facts(a).position[0], 16.0f);

    // Player 3 executes guardA at x = 50 and publishes it every frame.
    static mp::HunterRigPacket* executing;
    // A static local, so the capture-free lambda below, which beforeScene can hold, can still
    // reach it.
    executing = &room().scene.playerHunterRigs[2];
    executing->senderId = 3;
    executing->hunter = 1;
    executing->mode = 2;
    executing->hunterState = mp::HunterState{{50, 0, 9}, {0, 0, 0, 32767}, 30, 1, 0, 0, 0, 5};
    executing->rig.hash = 1;
    executing->rig.boneCount = 1;
    // 23170 / 32767 ≈ 0.7071, the value the skeleton's transform must then hold.
    executing->rig.bones[0] = mp::Bone{1002, {0, 23170, 0, 23170}, {0, 0, 0}};
    room().beforeScene = [] {
        hostSamples();
        // Bumping the sequence and the arrival time each frame makes every frame carry a fresh
        // execution rig.
        executing->stateSequence++;
        executing->arrivalTime = room().world.serverTime;
    };
    frames(20);
    EXPECT_NEAR(facts(a).position[0], 50.0f, 1e-3f) << "the executing player's hunter state, not the host's";
    const Addr model = mp::sim::peek<uint32_t>(a + mp::sim::layout::ped::model);
    const Addr skeleton = mp::sim::peek<uint32_t>(model + mp::sim::layout::model::skeleton);
    const Addr transforms = mp::sim::peek<uint32_t>(skeleton + mp::sim::layout::skeleton::transforms);
    float rotation[4];
    mp::sim::load(transforms + 2 * mp::sim::layout::skeleton::transformSize, rotation, 16);
    EXPECT_NEAR(rotation[1], 0.7071f, 1e-3f) << "the execution rig drives the skeleton";

    // The execution ends: after its window the host's samples take the hunter back.
    room().beforeScene = hostSamples;
    // 40 frames, 640 ms of server time, must outlast the execution window so the host's samples
    // apply again.
    frames(40);
    EXPECT_NEAR(facts(a).position[0], hostX(mp::playbackTick), 0.5f);
}

// usesNetworkHunterPose holds only for a tracked, living hunter that this player is not executing,
// outside a host sequence. Each condition is dropped in turn.
TEST_F(GuestHunters, WhichHuntersTheHostsOwnBehaviourMustLeaveAlone) {
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    frames(30);
    const Addr a = hunter("guardA(hunter)");
    const Addr c = hunter("guardC(hunter)");
    EXPECT_TRUE(mp::usesNetworkHunterPose(a));
    EXPECT_FALSE(mp::usesNetworkHunterPose(c)) << "not tracked";
    EXPECT_FALSE(mp::usesNetworkHunterPose(mp::sim::player()));
    EXPECT_FALSE(mp::usesNetworkHunterPose(0));
    mp::sim::executeHunter(a);
    EXPECT_FALSE(mp::usesNetworkHunterPose(a)) << "the one this player executes";
    mp::sim::executeHunter(0);
    mp::sim::setSequenceActive(true);
    EXPECT_FALSE(mp::usesNetworkHunterPose(a)) << "during a host sequence";
    mp::sim::setSequenceActive(false);
    mp::sim::setHunterHealth(a, 0);
    EXPECT_FALSE(mp::usesNetworkHunterPose(a)) << "dead";
}

// During a host sequence, the guest's AI updates once a frame: 3 frames give 3. Once the sequence
// ends, no more updates follow.
TEST_F(GuestHunters, GuestAiRunsOnlyDuringAHostSequence) {
    match(3, 2, 1);
    remote(1, 1, 0, 0, 0);
    frames(2);
    const uint32_t updates = mp::sim::aiUpdatesRun();
    mp::sim::setSequenceActive(true);
    frames(3);
    EXPECT_EQ(mp::sim::aiUpdatesRun() - updates, 3u);
    mp::sim::setSequenceActive(false);
    frames(3);
    EXPECT_EQ(mp::sim::aiUpdatesRun() - updates, 3u);
}

}  // namespace
