// Three simulated games in one match against a room server of the test's own: the first level's
// sliding doors, swing doors and lift, a later level's doors, the shared level exit of the story and
// the host's checkpoints, each seen in all three games. What the room agreed and where the furniture
// stands comes from the "furniture" script line; the moment an exit fires is printed by the game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "protocol/Hash.h"
#include "support/ThreeGames.h"

namespace mp::test {
namespace {

// What one "furniture" line printed.
struct Furniture {
    bool ok = false;
    unsigned map = 255, mapRevision = 0;
    std::map<unsigned, std::pair<unsigned, unsigned>> doors;            // room door -> (revision, state)
    std::map<std::string, std::pair<unsigned, unsigned>> objects;      // room object -> (revision, state)
    std::map<std::string, float> swings;
    bool hasLift = false;
    float lift = 0;
    unsigned agreedSequence = 0, agreedRevision = 0, offeredSequence = 0, saves = 0;
    unsigned long long agreedId = 0, offeredId = 0;
    unsigned gathered = 0, participants = 0, committed = 0, commit = 0;
    int active = 0, released = 0, fired = 0;
    unsigned commitment = 0, exits = 0;
};

Furniture parseFurniture(const std::string& text) {
    Furniture f;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        int x = 0, y = 0, z = 0;
        unsigned long long id = 0;
        float v = 0;
        char name[80];
        const char* l = line.c_str();
        if (std::sscanf(l, "korva-sim: room map %u revision %u", &a, &b) == 2) {
            f.map = a;
            f.mapRevision = b;
            f.ok = true;
        } else if (std::sscanf(l, "korva-sim: room door %u revision %u state %u", &a, &b, &c) == 3) {
            f.doors[a] = {b, c};
        } else if (std::sscanf(l, "korva-sim: room object %79s revision %u state %u", name, &b, &c) == 3) {
            f.objects[name] = {b, c};
        } else if (std::sscanf(l, "korva-sim: swing %79s angle %f", name, &v) == 2) {
            f.swings[name] = v;
        } else if (std::sscanf(l, "korva-sim: lift height %f", &v) == 1) {
            f.hasLift = true;
            f.lift = v;
        } else if (std::sscanf(l, "korva-sim: checkpoint agreed sequence %u id %llx revision %u", &a, &id, &b) == 3) {
            f.agreedSequence = a;
            f.agreedId = id;
            f.agreedRevision = b;
        } else if (std::sscanf(l, "korva-sim: checkpoint offered sequence %u id %llx saves %u", &a, &id, &b) == 3) {
            f.offeredSequence = a;
            f.offeredId = id;
            f.saves = b;
        } else if (std::sscanf(l, "korva-sim: rendezvous gathered %u participants %u committed %u commit %u", &a, &b, &c,
                               &d) == 4) {
            f.gathered = a;
            f.participants = b;
            f.committed = c;
            f.commit = d;
        } else if (std::sscanf(l, "korva-sim: gate active %d released %d fired %d commitment %u exits %u", &x, &y, &z, &a,
                               &b) == 5) {
            f.active = x;
            f.released = y;
            f.fired = z;
            f.commitment = a;
            f.exits = b;
        }
    }
    return f;
}

// When one game's exit fired, as the game printed it.
struct Firing {
    bool seen = false;
    unsigned count = 0;
    unsigned long long from = 0, to = 0;
    unsigned commit = 0;
};

class WorldProcessTest : public ThreeGamesTest {
protected:
    Furniture furniture(Game& game) {
        const std::string marker = "note furniture " + std::to_string(++game.samples) + "\n";
        game.play("furniture\n" + marker);
        const size_t from = game.mark;
        if (!game.sees(marker)) return {};
        return parseFurniture(game.process.out.substr(from, game.mark - from));
    }
    template <typename Condition>
    bool furnitureUntil(Game& game, Condition condition, Furniture& last, uint32_t timeoutMs = slowMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            last = furniture(game);
            if (last.ok && condition(last)) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(100);
        }
    }
    // Plays lines and waits for the note that follows them.
    bool played(Game& game, const std::string& lines, uint32_t timeoutMs = slowMs) {
        const std::string marker = "note played " + std::to_string(++game.samples);
        game.play(lines + marker + "\n");
        return game.sees(marker + "\n", timeoutMs);
    }
    static Firing firingIn(const std::string& text, unsigned count) {
        Firing f;
        const std::string key = "korva-sim: exit fired " + std::to_string(count) + " ";
        const size_t at = text.find(key);
        if (at == std::string::npos) return f;
        char level[80];
        f.seen = std::sscanf(text.c_str() + at, "korva-sim: exit fired %u level %79s from %llu to %llu commit %u", &f.count,
                             level, &f.from, &f.to, &f.commit) == 5;
        return f;
    }
    bool waitForServer(const std::string& text, uint32_t timeoutMs = slowMs) {
        const uint64_t until = platform::tickCount() + timeoutMs;
        for (;;) {
            collectOutput(server);
            if (server.out.find(text) != std::string::npos) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(10);
        }
    }
    std::string walkTo(size_t player, float x, float z) {
        char line[96];
        std::snprintf(line, sizeof line, "walk %.3f %.3f %.3f\n", double(x), double(spawn[player].y), double(z));
        return line;
    }
};

constexpr const char* cellDoor = "asylum_cell_door_slide01_(SD)";  // tracked door 2
constexpr unsigned cellDoorIndex = 2;
constexpr const char* swingDoor = "asylum_doorA_SL(D)";  // leaf at (30, 0, -5)
constexpr float swingDoorX = 30, swingDoorZ = -5;

TEST_F(WorldProcessTest, FirstLevelDoorsSwingDoorsAndLiftMoveInAllThreeGames) {
    matchChoice = firstLevel;
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game &ann = games[0], &bob = games[1], &cid = games[2];

    // The host seeds the room's doors; a guest changes a door only once he has seen its revision.
    for (Game& game : games) {
        Furniture f;
        ASSERT_TRUE(furnitureUntil(game, [](const Furniture& x) {
            auto d = x.doors.find(cellDoorIndex);
            return d != x.doors.end() && d->second.first != 0 && d->second.second == 1;
        }, f)) << "the room never agreed the cell door closed\n" << game.output();
    }

    // Bob, a guest, opens the cell door: it opens in every game and the room's table says so.
    ASSERT_TRUE(played(bob, std::string("expect door ") + cellDoor + " closed\nuse " + cellDoor + "\n")) << bob.output();
    for (Game& game : games) {
        EXPECT_TRUE(played(game, std::string("wait for door ") + cellDoor + " open within 20000 ms\n")) << game.output();
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.doors.at(cellDoorIndex).second == 2; }, f))
            << game.output();
    }
    // Nobody else's door moved.
    for (Game& game : games) EXPECT_TRUE(played(game, "expect door cell1_(SD) closed\n")) << game.output();

    // Cid steps up to a swing door and pushes it; the others see its leaf swing to where his stopped.
    ASSERT_TRUE(played(cid, walkTo(2, swingDoorX, swingDoorZ + 2))) << cid.output();
    ASSERT_TRUE(played(cid, std::string("push ") + swingDoor + " 3\nwait 90 frames\n")) << cid.output();
    Furniture pushed;
    ASSERT_TRUE(furnitureUntil(cid, [](const Furniture& x) { return std::fabs(x.swings.at(swingDoor)) > 0.5f; }, pushed))
        << cid.output();
    const float leaf = pushed.swings.at(swingDoor);
    for (Game* game : {&ann, &bob}) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(*game, [&](const Furniture& x) {
            return std::fabs(x.swings.at(swingDoor) - leaf) < 0.15f;
        }, f)) << "the leaf stands at " << f.swings[swingDoor] << ", Cid's at " << leaf << "\n" << game->output();
        for (const auto& [name, angle] : f.swings) {
            if (name == swingDoor) continue;
            EXPECT_NEAR(angle, 0.0f, 1e-3f) << name << " swung too";
        }
    }

    // Bob calls the lift to the upper floor; it travels there in every game.
    ASSERT_TRUE(played(bob, "lift 2\n")) << bob.output();
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.hasLift && std::fabs(x.lift - 24.4f) < 0.01f; }, f))
            << "the lift stands at " << f.lift << "\n" << game.output();
    }
    // Cid sends it back down; it comes down in every game, Bob's too.
    ASSERT_TRUE(played(cid, "lift 1\n")) << cid.output();
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.hasLift && std::fabs(x.lift - 7.37312f) < 0.01f; }, f))
            << "the lift stands at " << f.lift << "\n" << game.output();
    }
}

constexpr const char* houseDoor = "A02_The_Old_House_door01(SD)";  // at (0, 0, 20)

TEST_F(WorldProcessTest, LaterLevelWorldObjectsChangeEverywhereAndAFarGuestIsPutBack) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game &bob = games[1], &cid = games[2];

    // Every game holds the host's table with the door closed.
    unsigned closedRevision = 0;
    for (Game& game : games) {
        Furniture f;
        ASSERT_TRUE(furnitureUntil(game, [](const Furniture& x) {
            auto o = x.objects.find(houseDoor);
            return o != x.objects.end() && o->second.second == 1;
        }, f)) << "no room entry for the door\n" << game.output();
        closedRevision = f.objects[houseDoor].first;
    }

    // Cid, a guest well over 4 units from the door, opens it: his game puts it back within frames,
    // and the room and the others never change.
    ASSERT_GT(std::hypot(spawn[2].x - 0.0f, spawn[2].z - 20.0f), 4.5f);
    ASSERT_TRUE(played(cid, std::string("use ") + houseDoor + "\nwait 5 frames\nexpect door " + houseDoor + " closed\n"))
        << "the door was not put back at once\n" << cid.output();
    for (Game& game : games) {
        for (int i = 0; i < 5; ++i) {
            Furniture f = furniture(game);
            ASSERT_TRUE(f.ok) << game.output();
            EXPECT_EQ(f.objects[houseDoor], std::make_pair(closedRevision, 1u)) << game.output();
            EXPECT_TRUE(played(game, std::string("expect door ") + houseDoor + " closed\nwait 6 frames\n")) << game.output();
        }
    }

    // Bob stands 2 units from the door and opens it: the room takes it and it opens in every game.
    ASSERT_TRUE(played(bob, walkTo(1, 0, 18))) << bob.output();
    ASSERT_TRUE(played(bob, std::string("use ") + houseDoor + "\n")) << bob.output();
    for (Game& game : games) {
        EXPECT_TRUE(played(game, std::string("wait for door ") + houseDoor + " open within 20000 ms\n")) << game.output();
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [&](const Furniture& x) {
            auto o = x.objects.find(houseDoor);
            return o != x.objects.end() && o->second.second == 2 && o->second.first != closedRevision;
        }, f)) << game.output();
    }
    // And it stays open: nobody puts it back once the room agreed.
    for (Game& game : games)
        EXPECT_TRUE(played(game, std::string("wait 30 frames\nexpect door ") + houseDoor + " open\n")) << game.output();

    // A switch is the host's to use: Ann turns it on and it turns on in every game.
    const char* houseSwitch = "A02_The_Old_House_switch01";
    ASSERT_TRUE(played(games[0], std::string("expect object ") + houseSwitch + " off\nuse " + houseSwitch + "\n"))
        << games[0].output();
    for (Game& game : games)
        EXPECT_TRUE(played(game, std::string("wait for object ") + houseSwitch + " on within 20000 ms\n")) << game.output();
}

TEST_F(WorldProcessTest, StoryExitFiresInAllThreeGamesOnceTheLastPlayerArrives) {
    matchChoice = storyMode;
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game &ann = games[0], &bob = games[1], &cid = games[2];
    for (Game& game : games) {
        Furniture f;
        ASSERT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.active == 1 && x.participants == 3; }, f))
            << game.output();
    }

    // The two guests stand in the exit, the host stays where he is: they wait, nothing fires.
    for (Game* game : {&bob, &cid}) ASSERT_TRUE(played(*game, "exit\n")) << game->output();
    for (Game* game : {&bob, &cid})
        EXPECT_TRUE(played(*game, "wait for overlay \"Waiting for teammates (2/3)\" within 20000 ms\n")) << game->output();
    for (Game& game : games) {
        EXPECT_TRUE(played(game, "wait 60 frames\n")) << game.output();
        const Furniture f = furniture(game);
        EXPECT_EQ(f.exits, 0u);
        EXPECT_EQ(f.committed, 0u);
        EXPECT_EQ(f.fired, 0);
        EXPECT_TRUE(played(game, "expect level A01_Escape_Asylum\n")) << game.output();
        EXPECT_EQ(game.output().find("korva-sim: exit fired"), std::string::npos) << game.output();
    }

    // The host arrives: every game fires its exit once, at the moment the room committed.
    ASSERT_TRUE(played(ann, "exit\n")) << ann.output();
    Firing firings[3];
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(games[i].sees("korva-sim: exit fired 1 level ")) << games[i].output();
        firings[i] = firingIn(games[i].output(), 1);
        ASSERT_TRUE(firings[i].seen) << games[i].output();
    }
    const uint32_t commit = firings[0].commit;
    EXPECT_NE(commit, 0u);
    for (const Firing& f : firings) {
        EXPECT_EQ(f.commit, commit) << "the games fired for different commitments";
        // The same clock on this machine: no game fires before the moment, and each fires within a
        // few of its frames after it.
        EXPECT_GE(int32_t(uint32_t(f.to) - commit), 0) << "fired before the committed moment";
        EXPECT_LE(int32_t(uint32_t(f.from) - commit), 3000) << "fired long after the committed moment";
    }

    // All three play the next level, the room moves on with them, and none fired twice.
    for (Game& game : games)
        EXPECT_TRUE(played(game, "wait for level A02_The_Old_House within 30000 ms\n", slowMs + 10000)) << game.output();
    ASSERT_TRUE(waitForServer("Match map: 1")) << server.out;
    // Without every guest's arrival the room would only move on 20 s after it committed.
    EXPECT_LT(int32_t(uint32_t(platform::tickCount()) - commit), 15000) << "the room did not hear the guests arrive";
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.map == 1; }, f)) << game.output();
        EXPECT_EQ(f.exits, 1u);
        EXPECT_TRUE(played(game, "expect level A02_The_Old_House\n")) << game.output();
        EXPECT_EQ(game.output().find("korva-sim: exit fired 2"), std::string::npos) << game.output();
    }

    // The new level's checkpoints count from 1 again, for the new map revision.
    const Furniture before = furniture(ann);
    ASSERT_TRUE(played(ann, "checkpoint 0\n")) << ann.output();
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [&](const Furniture& x) {
            return x.agreedSequence == 1 && x.agreedRevision == before.mapRevision;
        }, f)) << game.output();
        EXPECT_EQ(f.agreedId, foldedNameHash64("save_A02_The_Old_House_01", 64));
    }

    // The gate opens again in the new level: all three gather at its exit and go on to the third.
    for (Game& game : games) ASSERT_TRUE(played(game, "exit\n")) << game.output();
    for (Game& game : games) {
        EXPECT_TRUE(game.sees("korva-sim: exit fired 2 level ")) << game.output();
        EXPECT_TRUE(played(game, "wait for level A03_Neighbourhood within 30000 ms\n", slowMs + 10000)) << game.output();
    }
    EXPECT_TRUE(waitForServer("Match map: 2")) << server.out;
}

// A checkpoint the host passed in the first moments of a new level, while the room still played the
// previous one (it moves on only once every guest has been there 1.5 s), used to be dropped: the
// save counted only in the room's level, so the room never agreed on it.
TEST_F(WorldProcessTest, ACheckpointPassedBeforeTheRoomMovesOnIsAgreedInTheNewLevel) {
    matchChoice = storyMode;
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    for (Game& game : games) {
        Furniture f;
        ASSERT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.active == 1 && x.participants == 3; }, f))
            << game.output();
    }
    const unsigned firstRevision = furniture(ann).mapRevision;

    // Ann walks onto the new level's first checkpoint in her first frames there, and says which map
    // and revision the room had at that moment.
    for (Game* game : {&games[1], &games[2]}) ASSERT_TRUE(played(*game, "exit\n")) << game->output();
    const std::string marker = "note early checkpoint\n";
    ann.play("exit\nwait for level A02_The_Old_House within 30000 ms\ncheckpoint 0\nfurniture\n" + marker);
    const size_t from = ann.mark;
    ASSERT_TRUE(ann.sees(marker, slowMs + 10000)) << ann.output();
    const Furniture early = parseFurniture(ann.process.out.substr(from, ann.mark - from));
    ASSERT_TRUE(early.ok) << ann.output();
    ASSERT_EQ(early.map, 0u) << "the room had moved on before the checkpoint; nothing early was passed";
    ASSERT_EQ(early.mapRevision, firstRevision);
    EXPECT_EQ(early.saves, 1u);

    // Once the room plays the new level, every game holds the checkpoint as the room's, under the
    // new level's revision.
    ASSERT_TRUE(waitForServer("Match map: 1")) << server.out;
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [&](const Furniture& x) {
            return x.map == 1 && x.agreedSequence == 1 && x.agreedRevision == x.mapRevision &&
                   x.mapRevision != firstRevision;
        }, f)) << "agreed sequence " << f.agreedSequence << " revision " << f.agreedRevision << " of map " << f.map
               << " revision " << f.mapRevision << "\n" << game.output();
        EXPECT_EQ(f.agreedId, foldedNameHash64("save_A02_The_Old_House_01", 64));
    }
    // And it is offered once: a second checkpoint counts on from it.
    ASSERT_TRUE(played(ann, "checkpoint 1\n")) << ann.output();
    Furniture second;
    EXPECT_TRUE(furnitureUntil(ann, [](const Furniture& x) { return x.agreedSequence == 2; }, second)) << ann.output();
    EXPECT_EQ(second.agreedId, foldedNameHash64("save_A02_The_Old_House_02", 64));
}

TEST_F(WorldProcessTest, RoomAgreesOnTheHostsCheckpointsAndNotOnAGuests) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game &ann = games[0], &bob = games[1];
    const uint64_t first = foldedNameHash64("save_A02_The_Old_House_01", 64);
    const uint64_t second = foldedNameHash64("save_A02_The_Old_House_02", 64);

    ASSERT_TRUE(played(ann, "checkpoint 0\n")) << ann.output();
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.agreedSequence == 1; }, f)) << game.output();
        EXPECT_EQ(f.agreedId, first);
    }

    // Bob's game saves at the other checkpoint, but a guest's save is not the room's.
    ASSERT_TRUE(played(bob, "checkpoint 1\n")) << bob.output();
    Furniture saved;
    ASSERT_TRUE(furnitureUntil(bob, [](const Furniture& x) { return x.saves == 1; }, saved)) << bob.output();
    EXPECT_EQ(saved.offeredSequence, 0u);
    for (Game& game : games) {
        EXPECT_TRUE(played(game, "wait 60 frames\n")) << game.output();
        const Furniture f = furniture(game);
        EXPECT_EQ(f.agreedSequence, 1u) << game.output();
        EXPECT_EQ(f.agreedId, first);
    }

    // Ann passes the second one: sequence 2, in every game.
    ASSERT_TRUE(played(ann, "checkpoint 1\n")) << ann.output();
    for (Game& game : games) {
        Furniture f;
        EXPECT_TRUE(furnitureUntil(game, [](const Furniture& x) { return x.agreedSequence == 2; }, f)) << game.output();
        EXPECT_EQ(f.agreedId, second);
    }
    const Furniture host = furniture(ann);
    EXPECT_EQ(host.offeredSequence, 2u);
    EXPECT_EQ(host.saves, 2u);
}

}  // namespace
}  // namespace mp::test
