// Doors and usable objects of any level: the host's table, and every machine keeping its entities
// as the room agreed, asking the room first for a door the player just moved beside him.
#include <cstring>
#include <string>

#include "client/FurnitureFixture.h"
#include "protocol/Hash.h"
#include "sim/game/Game.h"

namespace {

using korvatest::FurnitureTest;

class WorldObjects : public FurnitureTest {
protected:
    const mp::WorldObject* published(const char* name) {
        for (uint32_t i = 0; i < r.outgoing.worldObjectCount; ++i) {
            if (std::strcmp(r.outgoing.worldObjects[i].name, name) == 0) return &r.outgoing.worldObjects[i];
        }
        return nullptr;
    }

    // The room's table with one object at position 0 of batch 0.
    mp::WorldObject& roomObject(const char* name, uint8_t objectClass, uint8_t state, uint32_t revision) {
        mp::WorldObjectBatch& batch = r.scene.worldObjects[0];
        batch.sequence = 1;
        batch.mapRevision = r.world.mapRevision;
        mp::WorldObject& object = batch.objects[0];
        std::memset(&object, 0, sizeof(object));
        std::strncpy(object.name, name, sizeof(object.name) - 1);
        object.objectClass = objectClass;
        object.state = state;
        object.revision = revision;
        return object;
    }
};

TEST_F(WorldObjects, TheHostPublishesDoorsAndUsableObjectsWithPlausibleNames) {
    const std::string longest(63, 'n');
    const std::string tooLong(64, 'm');
    r.world.map = 0;
    ASSERT_TRUE(mp::sim::requestLevel(mp::maps[0].level));
    // Objects the level streams in with the rest.
    frames(1);
    mp::sim::spawnUsableObject("valve%01", 1, 0, 1);
    mp::sim::spawnUsableObject(tooLong.c_str(), 2, 0, 1);
    mp::sim::spawnUsableObject(longest.c_str(), 3, 0, 1);
    mp::sim::spawnUsableObject("far_locker", 25000, 0, 1);
    mp::sim::spawnSlidingDoor("leaving_door(SD)", 4, 0, 1);
    mp::sim::setEntityRemoved("leaving_door(SD)", true);
    r.now += 1000;
    step();

    const mp::WorldObject* door = published("asylum_store_door(SD)");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(+door->objectClass, 1);
    EXPECT_EQ(+door->state, 1);
    EXPECT_EQ(+door->extra, 1);
    EXPECT_EQ(+door->position.z, 20.0f);
    const mp::WorldObject* generator = published("asylum_generator_switch");
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(+generator->objectClass, 2);
    EXPECT_EQ(+generator->state, 2) << "the host's 0 is state 2";
    ASSERT_NE(published(longest.c_str()), nullptr);
    const mp::WorldObject* far = published("far_locker");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(+far->extra, 0);
    EXPECT_EQ(+far->position.x, 0.0f);

    EXPECT_EQ(published("valve%01"), nullptr);
    EXPECT_EQ(published("leaving_door(SD)"), nullptr);
    for (uint32_t i = 0; i < r.outgoing.worldObjectCount; ++i) {
        EXPECT_LT(std::strlen(r.outgoing.worldObjects[i].name), 64u);
        for (const char* tracked : mp::asylumDoors) EXPECT_STRNE(r.outgoing.worldObjects[i].name, tracked);
    }
    EXPECT_EQ(r.outgoing.worldObjectCount, 4u);

    // A switch used by the host shows at once; an object that appears waits for the next scan.
    mp::sim::useEntity("asylum_generator_switch");
    mp::sim::spawnUsableObject("late_switch", 6, 0, 1);
    step();
    EXPECT_EQ(+published("asylum_generator_switch")->state, 1);
    EXPECT_EQ(published("late_switch"), nullptr);
    r.now += 1000;
    step();
    EXPECT_NE(published("late_switch"), nullptr);
}

TEST_F(WorldObjects, TheTableIsCappedAt264Names) {
    playMatch(2);
    char name[32];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof(name), "crate_%03d", i);
        mp::sim::spawnUsableObject(name, float(i), 0, 0);
    }
    r.now += 1000;
    step();
    EXPECT_EQ(r.outgoing.worldObjectCount, 264u);
}

TEST_F(WorldObjects, AGuestPutsObjectsIntoTheRoomsStateAndTheHostOnlyPendingOnes) {
    const char* sw = "A02_The_Old_House_switch01";
    for (uint32_t own : {2u, 1u}) {
        SCOPED_TRACE(own);
        korvatest::resetFurniture();
        r.ownId = own;
        playMatch(1);
        ASSERT_EQ(mp::sim::usableStateOf(sw), 0);
        mp::WorldObject& object = roomObject(sw, 2, 1, 4);
        step();
        EXPECT_EQ(mp::sim::usableStateOf(sw), own == 2 ? 1 : 0);
        object.pending = 1;
        step();
        EXPECT_EQ(mp::sim::usableStateOf(sw), 1);
    }
}

TEST_F(WorldObjects, ADoorOpenedBesideTheGuestIsRequestedFor450MsThenPutBack) {
    const char* door = "A02_The_Old_House_door01(SD)";
    struct Case {
        float distance;
        bool requested;
    };
    for (const Case& c : {Case{3.9f, true}, Case{4.1f, false}}) {
        SCOPED_TRACE(c.distance);
        korvatest::resetFurniture();
        r.ownId = 2;
        playMatch(1);
        mp::WorldObject& object = roomObject(door, 1, 1, 4);
        object.extra = 1;
        object.position = mp::Vec{0, 0, 20};
        step();  // the door stands as the room says: converged
        mp::sim::movePlayer(0, 0, 20 + c.distance);
        mp::sim::useEntity(door);
        const uint64_t opened = r.now;
        int requests = 0;
        while (r.now - opened < 450) {
            step();
            if (r.outgoing.interact.revision != 0) {
                ++requests;
                EXPECT_STREQ(r.outgoing.interact.name, door);
                EXPECT_EQ(+r.outgoing.interact.nameHash, mp::foldedNameHash64(door, 64));
                EXPECT_EQ(+r.outgoing.interact.revision, 4u);
                EXPECT_EQ(+r.outgoing.interact.requestedState, 2);
            }
            if (!c.requested) break;
        }
        if (c.requested) {
            EXPECT_GE(requests, 13);
            EXPECT_GE(mp::sim::doorStateWord(door), 2) << "the door stays open while the room is asked";
        } else {
            EXPECT_EQ(requests, 0);
        }
        step(4);
        EXPECT_EQ(+r.outgoing.interact.revision, 0u);
        EXPECT_LE(mp::sim::doorStateWord(door), 1) << "put back to the room's state";
    }
}

// The host applies the room's pending entries of its own table with what it read of them this frame;
// an entry of the wrong class or a removed entity is still left alone.
TEST_F(WorldObjects, TheHostAppliesPendingEntriesOfItsOwnTable) {
    const char* door = "A02_The_Old_House_door01(SD)";
    const char* sw = "A02_The_Old_House_switch01";
    const char* locker = "A02_The_Old_House_locker01";
    playMatch(1);
    mp::sim::spawnUsableObject("leaving_locker", 9, 0, 20);
    r.now += 1000;
    step();
    const uint32_t n = r.outgoing.worldObjectCount;
    ASSERT_EQ(n, 4u);
    mp::WorldObjectBatch& batch = r.scene.worldObjects[0];
    batch.sequence = 1;
    batch.mapRevision = r.world.mapRevision;
    for (uint32_t i = 0; i < n; ++i) {
        mp::WorldObject& object = batch.objects[i];
        object = r.outgoing.worldObjects[i];
        object.revision = 4;
        object.pending = 1;
        const std::string name = object.name;
        if (name == door) object.state = 2;
        if (name == sw) object.state = 1;
        if (name == locker) object.objectClass = 1;  // a door's class for a usable object
        if (name == "leaving_locker") object.state = 1;
    }
    mp::sim::setEntityRemoved("leaving_locker", true);
    step(4);
    EXPECT_GE(mp::sim::doorStateWord(door), 2);
    EXPECT_EQ(mp::sim::usableStateOf(sw), 1);
    EXPECT_EQ(mp::sim::usableStateOf(locker), 0);
    EXPECT_EQ(mp::sim::usableStateOf("leaving_locker"), 0);
}

TEST_F(WorldObjects, EntriesThatDoNotFitTheEntityAreNotApplied) {
    r.ownId = 2;
    playMatch(1);
    const char* sw = "A02_The_Old_House_switch01";
    roomObject(sw, 1, 1, 4);  // a door's class for a usable object
    step();
    EXPECT_EQ(mp::sim::usableStateOf(sw), 0);

    mp::WorldObject& unterminated = roomObject(sw, 2, 1, 4);
    std::memset(unterminated.name, 'x', sizeof(unterminated.name));
    step();
    roomObject(sw, 2, 1, 4).revision = 0;
    step();
    roomObject(sw, 2, 1, 4);
    r.scene.worldObjects[0].mapRevision = r.world.mapRevision + 1;  // an older level's table
    step();
    EXPECT_EQ(mp::sim::usableStateOf(sw), 0);
}

}  // namespace

// A name's entity is reused from the frame before while its pool pair still lists it. An object
// registered again under a known name takes over that pair: the host must publish and a guest drive
// the new one from the next frame on, not the entity the name used to list.
TEST_F(WorldObjects, AnObjectRegisteredAgainUnderItsNameIsTheOneReadFromTheNextFrame) {
    for (uint32_t own : {1u, 2u}) {
        SCOPED_TRACE(own);
        korvatest::resetFurniture();
        r.ownId = own;
        playMatch(1);
        mp::sim::spawnUsableObject("twin_locker", 5, 0, 1);
        r.now += 1000;
        mp::WorldObject& object = roomObject("twin_locker", 2, 1, 4);
        object.pending = 1;
        step(10);  // long enough for the name's pair to be remembered
        const mp::sim::Addr first = mp::sim::entity("twin_locker");
        ASSERT_EQ(mp::sim::usableStateOf("twin_locker"), 1);
        if (own == 1) {
            ASSERT_EQ(+published("twin_locker")->position.x, 5.0f);
        }

        const mp::sim::Addr second = mp::sim::spawnUsableObject("twin_locker", 9, 0, 1);
        ASSERT_NE(second, first);
        ASSERT_EQ(mp::sim::entity("twin_locker"), second);
        step();
        EXPECT_EQ(mp::sim::usableStateOf("twin_locker"), 1) << "the new locker is put into the room's state";
        if (own == 1) {
            EXPECT_EQ(+published("twin_locker")->position.x, 9.0f);
        }
    }
}
