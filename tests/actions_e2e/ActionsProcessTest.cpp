// Damage, kills, executions, shots and noises of one game as the room's other games show them:
// three simulated games against a room server of the test's own. Each game's trace prints every
// action its plug-in queued and every damage, effect, sound, noise, head and prop its game
// applied, stamped with the machine's one clock and the game's playback tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ThreeGames.h"

namespace mp::test {
namespace {

// "korva-sim: applied WHAT on ON by BY a A b B values V V V V name NAME ms MS tick TICK"
struct Applied {
    std::string what, on, by, name;
    int a = 0, b = 0;
    float v[4] = {};
    uint64_t ms = 0;
    uint32_t tick = 0;
};

// "korva-sim: queued action ID type T target T subject S variant V flag F values V V name N ms MS"
struct Queued {
    unsigned id = 0, type = 0, target = 0, subject = 0, variant = 0, flag = 0;
    float v1 = 0, v2 = 0;
    std::string name;
    uint64_t ms = 0;
};

// One hunter as a "hunters" line printed it.
struct HunterSeen {
    unsigned number = 0;
    Point at;
    float health = 0;
    uint64_t ms = 0;
};

std::vector<Applied> appliedIn(const std::string& text) {
    std::vector<Applied> out;
    std::istringstream lines(text);
    std::string line;
    const std::string head = "korva-sim: applied ";
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0) continue;
        const size_t on = line.find(" on ", head.size());
        if (on == std::string::npos) continue;
        Applied e;
        e.what = line.substr(head.size(), on - head.size());
        char target[64], by[64], name[64];
        unsigned long long ms = 0;
        if (std::sscanf(line.c_str() + on, " on %63s by %63s a %d b %d values %f %f %f %f name %63s ms %llu tick %u",
                        target, by, &e.a, &e.b, &e.v[0], &e.v[1], &e.v[2], &e.v[3], name, &ms, &e.tick) != 11)
            continue;
        e.on = target;
        e.by = by;
        e.name = name;
        e.ms = ms;
        out.push_back(e);
    }
    return out;
}

std::vector<Queued> queuedIn(const std::string& text) {
    std::vector<Queued> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Queued q;
        char name[64];
        unsigned long long ms = 0;
        if (std::sscanf(line.c_str(),
                        "korva-sim: queued action %u type %u target %u subject %u variant %u flag %u values %f %f "
                        "name %63s ms %llu",
                        &q.id, &q.type, &q.target, &q.subject, &q.variant, &q.flag, &q.v1, &q.v2, name, &ms) != 10)
            continue;
        q.name = name;
        q.ms = ms;
        out.push_back(q);
    }
    return out;
}

// Every print-out of the named hunter in the text, oldest first.
std::vector<HunterSeen> hunterIn(const std::string& text, const std::string& hunter) {
    std::vector<HunterSeen> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        HunterSeen h;
        char name[64];
        unsigned long long ms = 0;
        unsigned clip = 0, tick = 0;
        int hidden = 0;
        float clipTime = 0;
        if (std::sscanf(line.c_str(), "korva-sim: hunter %u %63s at %f %f %f health %f clip %x %f hidden %d tick %u ms %llu",
                        &h.number, name, &h.at.x, &h.at.y, &h.at.z, &h.health, &clip, &clipTime, &hidden, &tick,
                        &ms) == 11 &&
            hunter == name) {
            h.ms = ms;
            out.push_back(h);
        }
    }
    return out;
}

template <typename T, typename Pick>
std::vector<T> only(const std::vector<T>& all, Pick pick) {
    std::vector<T> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), pick);
    return out;
}

std::string describe(const std::vector<Applied>& all) {
    std::string text;
    for (const Applied& e : all) text += "  " + e.what + " on " + e.on + " by " + e.by + " name " + e.name + "\n";
    return text.empty() ? "  nothing\n" : text;
}

class ActionsProcessTest : public ThreeGamesTest {
protected:
    // Everything a game printed from an offset of its output on.
    static std::string since(Game& game, size_t from) {
        collectOutput(game.process);
        return game.process.out.substr(std::min(from, game.process.out.size()));
    }
    static size_t now(Game& game) {
        collectOutput(game.process);
        return game.process.out.size();
    }

    // Waits until a game printed the text somewhere after an offset of its output.
    static bool shows(Game& game, size_t from, const std::string& text) {
        const uint64_t until = platform::tickCount() + slowMs;
        for (;;) {
            collectOutput(game.process);
            if (game.process.out.find(text, from) != std::string::npos) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(20);
        }
    }

    // The name this game gives the replica of a player, as its latest "hunters" line printed it.
    static std::string replicaName(Game& game, uint32_t playerId) {
        game.sample();
        const std::string& out = game.process.out;
        const std::string head = "korva-sim: replica of player " + std::to_string(playerId) + " at ";
        const size_t at = out.rfind(head);
        const size_t line = at == std::string::npos ? at : out.find(" name ", at);
        if (line == std::string::npos || line > out.find('\n', at)) return "?";
        const size_t from = line + 6;
        return out.substr(from, out.find_first_of(" \n", from) - from);
    }

    // The hunter as this game shows it now.
    static HunterSeen look(Game& game, const std::string& hunter) {
        const size_t from = now(game);
        game.sample();
        const auto seen = hunterIn(since(game, from), hunter);
        return seen.empty() ? HunterSeen{} : seen.back();
    }

    template <typename Condition>
    static bool lookUntil(Game& game, const std::string& hunter, Condition condition, HunterSeen& last) {
        const uint64_t until = platform::tickCount() + slowMs;
        for (;;) {
            last = look(game, hunter);
            if (last.number && condition(last)) return true;
            if (platform::tickCount() >= until) return false;
            platform::sleepMs(100);
        }
    }

    // Every game tracks the level's three hunters.
    void huntersEverywhere() {
        for (Game& game : games) {
            Sample s;
            ASSERT_TRUE(game.sampleUntil([](const Sample& x) { return x.hunters.size() == 3; }, s)) << game.output();
        }
    }

    // The guest walks up to the hunter until the host shows the guest's replica within reach of
    // its hunter (the hunter also turns on a player it notices, which helps).
    bool walkUpTo(size_t guest, const std::string& hunter, float reach) {
        Game& host = games[0];
        Game& walker = games[guest];
        for (int attempt = 0; attempt < 12; ++attempt) {
            const Sample s = host.sample();
            const auto h = s.hunters.find(hunter);
            const auto r = s.replicas.find(ids[guest]);
            if (h == s.hunters.end() || r == s.replicas.end()) return false;
            if (flatDistance(h->second, r->second) < reach) return true;
            char walk[96];
            std::snprintf(walk, sizeof walk, "walk %.3f %.3f %.3f\nwait 20 frames\n", double(h->second.x + 0.8f),
                          double(h->second.y), double(h->second.z));
            walker.play(walk);
            walker.sample();
        }
        return false;
    }

    // Long enough for repeats to show: the server re-sends an action for 1200 ms, and a replay
    // gives an action up 1100 ms after the server received it.
    static void settle() { platform::sleepMs(1600); }
};

TEST_F(ActionsProcessTest, GuestsKnifeHitCountsOnceThroughTheHost) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    huntersEverywhere();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];
    const std::string hunter = "guardA(hunter)";
    const HunterSeen before = look(bob, hunter);
    ASSERT_EQ(before.health, 100.0f);

    // The server takes a hit only from within reach of the host's hunter: walk up and strike, again
    // if the hunter walked off before the hit arrived.
    const size_t annFrom = now(ann), bobFrom = now(bob), cidFrom = now(cid);
    int strikes = 0;
    bool approved = false;
    for (int attempt = 0; attempt < 4 && !approved; ++attempt) {
        ASSERT_TRUE(walkUpTo(1, hunter, 2.5f)) << "Bob never came near " << hunter << "\n" << ann.output();
        bob.play("attack guardA knife\n");
        ++strikes;
        bob.sample();  // the guest's hunter right after the hit, before any of it came back
        approved = ann.waitFor("korva-sim: applied damage on " + hunter, 4000);
    }
    ASSERT_TRUE(approved) << "the host never applied the hit\n" << ann.output();
    settle();

    // One type-1 action per strike, naming the hunter, the knife's kind and amount.
    const auto queued = queuedIn(since(bob, bobFrom));
    ASSERT_EQ(queued.size(), size_t(strikes)) << since(bob, bobFrom);
    for (const Queued& q : queued) {
        EXPECT_EQ(q.type, 1u);
        EXPECT_EQ(q.subject, before.number);
        EXPECT_EQ(q.target, 0u);
        EXPECT_EQ(q.variant, 3u);
        EXPECT_FLOAT_EQ(q.v1, 35.0f);
    }

    // The host applies the approved hit once, by the guest's replica; the guest and the third game
    // never apply it themselves.
    const auto hostDamage = only(appliedIn(since(ann, annFrom)), [&](const Applied& e) { return e.what == "damage"; });
    ASSERT_EQ(hostDamage.size(), 1u) << describe(appliedIn(since(ann, annFrom)));
    EXPECT_EQ(hostDamage[0].on, hunter);
    EXPECT_EQ(hostDamage[0].by, replicaName(ann, ids[1]));
    EXPECT_EQ(hostDamage[0].a, 3);
    EXPECT_FLOAT_EQ(hostDamage[0].v[0], 35.0f);
    for (Game* g : {&bob, &cid}) {
        const size_t from = g == &bob ? bobFrom : cidFrom;
        EXPECT_TRUE(only(appliedIn(since(*g, from)), [](const Applied& e) { return e.what == "damage"; }).empty())
            << describe(appliedIn(since(*g, from)));
    }

    // The health agrees on all three games; the guest's hunter kept its full health, sampled right
    // after each strike and on, until the host had applied the hit.
    for (Game* g : {&ann, &bob, &cid}) {
        HunterSeen h;
        EXPECT_TRUE(lookUntil(*g, hunter, [](const HunterSeen& x) { return std::fabs(x.health - 65.0f) < 0.01f; }, h))
            << "health " << h.health;
    }
    bool lowered = false;
    for (const HunterSeen& h : hunterIn(since(bob, bobFrom), hunter)) {
        if (h.health == 100.0f) {
            EXPECT_FALSE(lowered) << "the health came back at ms " << h.ms;
            continue;
        }
        EXPECT_FLOAT_EQ(h.health, 65.0f) << "ms " << h.ms;
        EXPECT_GT(h.ms, hostDamage[0].ms) << "the guest's hunter lost health before the host applied the hit";
        lowered = true;
    }
    EXPECT_TRUE(lowered);
}

// Bob executes a hunter, ending with its head burst or severed; the others show it.
class ExecutionTest : public ActionsProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExecutionTest, GuestsExecutionPlaysOnceOnTheOthersAndKillsTheHunterEverywhere) {
    const bool sever = GetParam();
    const unsigned headType = sever ? 12 : 10;
    const std::string head = sever ? "head sever" : "head burst";
    threeInOneMatch();
    if (HasFatalFailure()) return;
    huntersEverywhere();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];
    // The hunter nearest the start: the others, standing there, hear the execution (35 units).
    const std::string hunter = "guardA(hunter)";
    const unsigned number = look(ann, hunter).number;
    ASSERT_NE(number, 0u);

    // The server lets a player claim a hunter for an execution only from close by.
    ASSERT_TRUE(walkUpTo(1, hunter, 3.0f)) << "Bob never came near " << hunter << "\n" << ann.output();
    const size_t annFrom = now(ann), bobFrom = now(bob), cidFrom = now(cid);
    bob.play(std::string("execute guardA") + (sever ? " sever" : "") + "\nnote executed\n");
    ASSERT_TRUE(bob.sees("note executed")) << bob.output();

    // What the execution captured, in the order it happened: blood on the hunter and on Bob, the
    // spray, the sound, the prop, the head; and the hunter's death, reported for the host to apply.
    const auto queued = queuedIn(since(bob, bobFrom));
    std::vector<unsigned> types;
    for (const Queued& q : queued) {
        EXPECT_EQ(q.subject, number) << "type " << q.type;
        if (q.type != 7) types.push_back(q.type);
    }
    ASSERT_EQ(types, (std::vector<unsigned>{3, 4, 13, 5, 11, headType})) << since(bob, bobFrom);
    ASSERT_EQ(only(queued, [](const Queued& q) { return q.type == 7; }).size(), 1u) << since(bob, bobFrom);
    std::map<unsigned, uint64_t> capturedAt;  // by type
    for (const Queued& q : queued) capturedAt[q.type] = q.ms;

    // The host kills its hunter through the death report: health -1, no damage of its own.
    HunterSeen dead;
    EXPECT_TRUE(lookUntil(ann, hunter, [](const HunterSeen& h) { return h.health <= 0; }, dead));
    EXPECT_FLOAT_EQ(dead.health, -1.0f);
    for (Game* g : {&bob, &cid})
        EXPECT_TRUE(lookUntil(*g, hunter, [](const HunterSeen& h) { return h.health <= 0; }, dead))
            << "the hunter lives on in a game: health " << dead.health;

    EXPECT_TRUE(shows(ann, annFrom, "korva-sim: applied " + head + " on " + hunter)) << ann.output();
    EXPECT_TRUE(shows(cid, cidFrom, "korva-sim: applied " + head + " on " + hunter)) << cid.output();
    settle();
    const Point body = look(ann, hunter).at;
    for (Game* g : {&ann, &cid}) {
        const char* who = g == &ann ? "host" : "third game";
        const auto applied = appliedIn(since(*g, g == &ann ? annFrom : cidFrom));
        const std::string replica = replicaName(*g, ids[1]);
        // Each replayed line with the action type it belongs to, in the order the game showed them.
        struct Shown {
            unsigned type;
            const Applied* line;
        };
        std::vector<Shown> shown;
        int particles = 0, startedSound = 0;
        for (const Applied& e : applied) {
            if (e.what == "particles") {
                // The first is the blood the hunter's effect brings along, the second the spray.
                shown.push_back({particles++ == 0 ? 3u : 13u, &e});
                EXPECT_LT(flatDistance({e.v[0], e.v[1], e.v[2]}, body), 4.0f) << who;
            } else if (e.what == "effect" && e.name == "Blood_Neck") {
                EXPECT_EQ(e.on, hunter) << who;
                shown.push_back({3, &e});
            } else if (e.what == "effect" && e.name == "Blood_Hands") {
                EXPECT_EQ(e.on, replica) << who;
                shown.push_back({4, &e});
            } else if (e.what == "execution sound load") {
                EXPECT_EQ(e.name, "Exec_Knife_01") << who;
                shown.push_back({5, &e});
            } else if (e.what == "execution sound") {
                ++startedSound;
                EXPECT_EQ(startedSound, 1) << who;
                EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const Shown& s) { return s.type == 5; }))
                    << who << ": the sound started before it was loaded";
            } else if (e.what == "prop action") {
                EXPECT_EQ(e.on, "knife_guardA") << who;
                EXPECT_EQ(e.name, "Knife_Stab") << who;
                shown.push_back({11, &e});
            } else if (e.what == head) {
                EXPECT_EQ(e.on, hunter) << who;
                if (!sever) {
                    EXPECT_EQ(e.a, 1) << who << ": the burst mode sent";
                }
                shown.push_back({headType, &e});
            } else {
                ADD_FAILURE() << who << " applied " << e.what << " on " << e.on;
            }
        }
        EXPECT_EQ(startedSound, 1) << who;
        std::vector<unsigned> order;
        for (const Shown& s : shown) order.push_back(s.type);
        EXPECT_EQ(order, (std::vector<unsigned>{3, 3, 4, 13, 5, 11, headType})) << who << "\n" << describe(applied);
        // Each is shown once the game's playback clock passed the moment the guest captured it,
        // which lies before the server received it.
        for (const Shown& s : shown) {
            const uint64_t captured = capturedAt[s.type];
            EXPECT_GE(int32_t(s.line->tick - uint32_t(captured)), 0)
                << who << ": " << s.line->what << " shown at tick " << s.line->tick << ", captured at " << captured;
            EXPECT_GE(s.line->ms, captured + 50) << who << ": " << s.line->what << " without the playback delay";
        }
    }
    // The executing guest's game never applies what it sent a second time.
    const auto own = appliedIn(since(bob, bobFrom));
    EXPECT_EQ(only(own, [&](const Applied& e) { return e.what == head; }).size(), 1u) << describe(own);
    EXPECT_EQ(only(own, [](const Applied& e) { return e.what == "effect"; }).size(), 2u) << describe(own);
}

INSTANTIATE_TEST_SUITE_P(HeadBurstOrSevered, ExecutionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Severed" : "Burst"; });

// A shot at another player's replica, with the room's friendly fire off or on.
class FriendlyFireTest : public ActionsProcessTest {
protected:
    // Bob stands next to Cid and shoots at Cid's replica; the output of each game from then on.
    void bobShootsCid(bool friendlyFire, std::string (&after)[3], std::string& shot) {
        threeInOneMatch(friendlyFire);
        if (HasFatalFailure()) return;
        Game& bob = games[1];
        char walk[96];
        std::snprintf(walk, sizeof walk, "walk %.3f %.3f %.3f\nwait 20 frames\n", double(spawn[2].x + 1.0f),
                      double(spawn[2].y), double(spawn[2].z));
        bob.play(walk);
        Sample s;
        ASSERT_TRUE(games[2].sampleUntil(
            [&](const Sample& x) { return x.replicas.count(ids[1]) && flatDistance(x.replicas.at(ids[1]), x.own) < 2.0f; }, s))
            << bob.output();
        size_t from[3];
        for (int i = 0; i < 3; ++i) from[i] = now(games[i]);
        bob.play("fire Cid 10\nnote fired\n");
        ASSERT_TRUE(bob.sees("note fired")) << bob.output();
        shot = since(bob, from[1]);
        if (friendlyFire) {
            EXPECT_TRUE(shows(games[2], from[2], "korva-sim: applied player damage")) << games[2].output();
        }
        settle();
        for (int i = 0; i < 3; ++i) after[i] = since(games[i], from[i]);
    }
};

TEST_F(FriendlyFireTest, OffAShotAtAReplicaQueuesNothingAndHurtsNobody) {
    std::string after[3], shot;
    bobShootsCid(false, after, shot);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(queuedIn(shot).empty()) << shot;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(appliedIn(after[i]).empty()) << "game " << i << "\n" << describe(appliedIn(after[i]));
}

TEST_F(FriendlyFireTest, OnTheOtherPlayerTakesTheDamageThroughTheRoom) {
    std::string after[3], shot;
    bobShootsCid(true, after, shot);
    if (HasFatalFailure()) return;
    const auto queued = queuedIn(shot);
    ASSERT_EQ(queued.size(), 1u) << shot;
    EXPECT_EQ(queued[0].type, 8u);
    EXPECT_EQ(queued[0].target, ids[2]);
    EXPECT_EQ(queued[0].subject, 0u);
    EXPECT_FLOAT_EQ(queued[0].v1, 10.0f);
    // Only Cid's own game hurts Cid, once, by Bob's replica; Bob's replica of Cid takes nothing.
    EXPECT_TRUE(appliedIn(after[0]).empty()) << describe(appliedIn(after[0]));
    EXPECT_TRUE(appliedIn(after[1]).empty()) << describe(appliedIn(after[1]));
    const auto hurt = appliedIn(after[2]);
    ASSERT_EQ(hurt.size(), 1u) << describe(hurt);
    EXPECT_EQ(hurt[0].what, "player damage");
    EXPECT_EQ(hurt[0].on, "player(player)");
    EXPECT_EQ(hurt[0].by, replicaName(games[2], ids[1]));
    EXPECT_FLOAT_EQ(hurt[0].v[0], 10.0f);
}

TEST_F(ActionsProcessTest, GuestsNoiseReachesTheHostsAiAndNotItsOwnHunters) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    huntersEverywhere();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    Game& cid = games[2];
    const size_t annFrom = now(ann), bobFrom = now(bob), cidFrom = now(cid);
    bob.play("noise 4\nnote noise made\n");
    ASSERT_TRUE(bob.sees("note noise made")) << bob.output();
    const auto queued = queuedIn(since(bob, bobFrom));
    ASSERT_EQ(queued.size(), 1u) << since(bob, bobFrom);
    EXPECT_EQ(queued[0].type, 9u);
    EXPECT_EQ(queued[0].target, 0u) << "made by the player, not his weapon";
    EXPECT_EQ(queued[0].subject, 4u);
    EXPECT_EQ(queued[0].variant, 1u);

    EXPECT_TRUE(shows(ann, annFrom, "korva-sim: applied noise")) << ann.output();
    settle();
    const auto heard = appliedIn(since(ann, annFrom));
    ASSERT_EQ(heard.size(), 1u) << describe(heard);
    EXPECT_EQ(heard[0].what, "noise");
    EXPECT_EQ(heard[0].on, replicaName(ann, ids[1])) << "the noise comes from Bob's replica";
    EXPECT_EQ(heard[0].a, 4);
    EXPECT_EQ(heard[0].b, 1);
    EXPECT_TRUE(appliedIn(since(bob, bobFrom)).empty()) << describe(appliedIn(since(bob, bobFrom)));
    EXPECT_TRUE(appliedIn(since(cid, cidFrom)).empty()) << describe(appliedIn(since(cid, cidFrom)));
}

}  // namespace
}  // namespace mp::test
