// Damage, kills and executions in the simulated game: what the capture hooks turn into actions
// when the game reaches them from its own call sites, and how the room's actions are replayed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "client/SceneFixture.h"
#include "client/scene/Actions.h"
#include "client/scene/SceneSeams.h"
#include "client/scene/SceneSteps.h"
#include "host/Call.h"

namespace {

using korvatest::room;
using mp::host::Addr;

// Resolves a named entity in the simulated game to its address, which tests then compare against
// the on and by fields of the game's effect records.
Addr hunter(const char* name) { return mp::sim::entity(name); }

// EXPECT_TRUE only records a failure, so the test keeps running when the address gives no facts;
// the returned health is then whatever the lookup left in f.
float health(Addr ped) {
    mp::sim::PedFacts f;
    EXPECT_TRUE(mp::sim::pedFacts(ped, f));
    return f.health;
}

// The actions the machine offers the room this frame, in list order.
std::vector<mp::Action> offered() {
    // Entries with id 0 are empty, so filtering on id keeps only the live ones without disturbing
    // their order.
    std::vector<mp::Action> out;
    for (const mp::Action& a : room().outgoing.actions.actions) {
        if (a.id) out.push_back(a);
    }
    return out;
}

// Each type is followed by one space, so a single type-1 action gives "1 " and an empty list gives
// an empty string; tests compare the whole string.
std::string types(const std::vector<mp::Action>& actions) {
    std::string out;
    for (const mp::Action& a : actions) out += std::to_string(a.type) + " ";
    return out;
}

// The game's record of what it applied since mark, as "what" names.
std::vector<mp::sim::GameEffect> appliedSince(uint32_t mark) {
    // Walks the game's effect log from mark up to its current length, so a mark taken before a
    // step sees only what that step and the following frames applied.
    std::vector<mp::sim::GameEffect> out;
    for (uint32_t i = mark; i < mp::sim::effectCount(); ++i) out.push_back(mp::sim::effectAt(i));
    return out;
}

uint32_t countOf(const std::vector<mp::sim::GameEffect>& effects, const char* what) {
    uint32_t n = 0;
    // The comparison yields a bool, which adds 0 or 1 to the count.
    for (const auto& e : effects) n += std::strcmp(e.what, what) == 0;
    return n;
}

// Returns the first ghost for that player that already has a ped, or 0 when none does, which tests
// assert against before using it.
Addr replicaOf(uint32_t id) {
    for (const mp::Ghost& g : mp::ghosts) {
        if (g.playerId == id && g.ped) return g.ped;
    }
    return 0;
}

// Room slot 1 (player id sender) offers these actions, received by the server at receivedAt.
void senderOffers(uint32_t sender, std::vector<mp::Action> actions, uint32_t receivedAt) {
    // The memset clears whatever an earlier offer left in slot 1, so a shorter list does not leave
    // stale actions behind. At most actionsPerPacket actions are copied, and each one is stamped
    // with the same receivedAt.
    mp::ActionsPacket& p = room().scene.actions[1];
    std::memset(p.actions, 0, sizeof(p.actions));
    p.senderId = sender;
    for (size_t i = 0; i < actions.size() && i < mp::actionsPerPacket; ++i) {
        p.actions[i] = actions[i];
        p.actions[i].receivedAt = receivedAt;
    }
}

// Value-initialising the action zeroes every field that is not set here, including name, variant
// and the values.
mp::Action action(uint32_t id, uint8_t type, uint8_t subject, uint32_t target = 0) {
    mp::Action a{};
    a.id = id;
    a.type = type;
    a.subject = subject;
    a.target = target;
    return a;
}

mp::Action named(mp::Action a, const char* name) {
    // Copies at most sizeof(name) - 1 bytes, so the last byte keeps what a already held; for
    // actions built by action() that byte is zero, which keeps the name terminated.
    std::strncpy(a.name, name, sizeof(a.name) - 1);
    return a;
}

// The room's host (id 1) runs guardA, guardB and guardC; this game is a guest (id 2) unless a test
// makes it the host.
void hostNamesItsHunters() {
    // Fills the host's identity packet with two names for each of three hunters, then a hunters
    // packet from sender 1 with one state per hunter at its own position. Together these let the
    // guest match the host's hunters to its own entities.
    mp::HunterIdentityPacket& ids = room().scene.hunterIdentities[0];
    ids.hostId = 1;
    const char* names[3][2] = {{"guardA(hunter)", "sc_guardA"}, {"guardB(hunter)", "hun_bodA"}, {"guardC(hunter)", "hun_bodB"}};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(ids.entries[i].primaryName, names[i][0]);
        std::strcpy(ids.entries[i].secondaryName, names[i][1]);
    }
    mp::HuntersPacket& g = room().scene.hunters[0];
    g.senderId = 1;
    g.hunters[0] = mp::HunterState{{14, 0, 9}, {0, 0, 0, 32767}, 100, 1, 0, 0, 0, 1};
    g.hunters[1] = mp::HunterState{{30, 0, 9}, {0, 0, 0, 32767}, 100, 1, 0, 0, 0, 1};
    g.hunters[2] = mp::HunterState{{20, 0, 26}, {0, 0, 0, 32767}, 100, 1, 0, 0, 0, 1};
}

// Installed as the beforeScene hook, this stamps the host's hunter packet with the current server
// time, so every frame the guest sees a freshly arrived sample.
void hostSamplesNow() {
    mp::HuntersPacket& g = room().scene.hunters[0];
    g.arrivalTime = room().world.serverTime;
}

class Actions : public korvatest::SceneTest {
protected:
    // Makes this game player 2 and a guest of host 1, with the host's hunter packets refreshed
    // each frame; the 20 frames give the replica and the hunter tracking time to settle.
    void guest() {
        hostNamesItsHunters();
        room().beforeScene = hostSamplesNow;
        match(3, 2, 1);
        remote(1, 1, 14, 0, 10);
        frames(20);
    }
    // Makes this game the host, with guest 2 standing near the local player; the assertion stops
    // the test early if no replica for player 2 was built.
    void host() {
        match(3, 1, 1);
        remote(1, 2, 14, 0, 10);
        mp::sim::movePlayer(14, 0, 8);
        frames(20);
        ASSERT_NE(replicaOf(2), 0u);
    }
};

TEST_F(Actions, GuestKnifeHitIsOneApprovedDamageTheHostApplies) {
    guest();
    const Addr a = hunter("guardA(hunter)");
    const uint32_t mark = mp::sim::effectCount();
    mp::sim::attackHunter(a, true);
    frames(1);
    // A single knife hit should give exactly one type-1 action: subject 1, variant 3, 35 damage
    // and no target.
    const auto sent = offered();
    ASSERT_EQ(types(sent), "1 ");
    EXPECT_EQ(sent[0].subject, 1);
    EXPECT_EQ(sent[0].variant, 3);
    EXPECT_EQ(sent[0].value1, 35.0f);
    EXPECT_EQ(sent[0].target, 0u);
    EXPECT_EQ(health(a), 100.0f) << "the guest never applies its own hit";
    EXPECT_EQ(countOf(appliedSince(mark), "damage"), 0u);

    // The room returns it; only the machine that runs the hunters applies it.
    mp::Action approved = sent[0];
    // Stamped 30 ms in the past so it is already due. The lines below move the packet into slot 0,
    // so the guest's own action comes back from player 2 while slot 1 holds the host's id.
    senderOffers(2, {approved}, room().world.serverTime - 30);
    room().world.players[1].playerId = 1;
    room().scene.actions[0] = room().scene.actions[1];
    room().scene.actions[1] = mp::ActionsPacket{};
    room().world.players[0].playerId = 2;
    frames(5);
    EXPECT_EQ(health(a), 100.0f);
    EXPECT_EQ(countOf(appliedSince(mark), "damage"), 0u);
}

TEST_F(Actions, HostAppliesAGuestsApprovedDamageOnce) {
    host();
    const Addr a = hunter("guardA(hunter)");
    const Addr ghost = replicaOf(2);
    // Id 7 with damage 35 and variant 3, the same shape a guest capture produces.
    mp::Action hit = action(7, 1, 1);
    hit.variant = 3;
    hit.value1 = 35.0f;
    const float before = health(a);
    const uint32_t mark = mp::sim::effectCount();
    senderOffers(2, {hit}, room().world.serverTime - 20);
    // Three frames read the same packet three times, so only deduplication by id keeps the damage
    // at 35.
    frames(3);
    EXPECT_EQ(health(a), before - 35.0f);
    auto applied = appliedSince(mark);
    ASSERT_EQ(countOf(applied, "damage"), 1u) << "the same id in later packets is not applied again";
    EXPECT_EQ(applied[0].by, ghost) << "the guest's replica is the attacker";
    EXPECT_EQ(applied[0].a, 3);
    EXPECT_TRUE(offered().empty()) << "approved damage is not captured again";
    EXPECT_FALSE(mp::applyingApprovedDamage);

    // A new player in the slot starts its ids afresh.
    remote(1, 3, 15, 0, 10);
    frames(20);
    senderOffers(3, {hit}, room().world.serverTime - 20);
    frames(2);
    EXPECT_EQ(countOf(appliedSince(mark), "damage"), 2u);
}

TEST_F(Actions, HostHitIsCapturedAndCountedWhenTheRoomReturnsIt) {
    host();
    const Addr b = hunter("guardB(hunter)");
    mp::sim::attackHunter(b, false);
    frames(1);
    // The host's own hit is offered to the room but not applied locally: health stays at 100 until
    // the room returns it.
    auto sent = offered();
    ASSERT_EQ(types(sent), "1 ");
    EXPECT_EQ(health(b), 100.0f);
    // Returns the action in slot 0 under sender 1, the host's own id, stamped at the current
    // server time so it is due at once.
    room().world.players[0].playerId = 1;
    room().scene.actions[0].senderId = 1;
    room().scene.actions[0].actions[0] = sent[0];
    room().scene.actions[0].actions[0].receivedAt = room().world.serverTime;
    frames(2);
    EXPECT_EQ(health(b), 80.0f) << "the host's own returned action, with the local player as attacker";
}

TEST_F(Actions, GuestExecutionIsCapturedInOrder) {
    guest();
    const Addr a = hunter("guardA(hunter)");
    mp::sim::executeHunter(a);
    mp::sim::finishExecution(false);
    const uint32_t mark = mp::sim::effectCount();
    // Twelve frames let the finisher run to its end before the outgoing list is read.
    frames(12);
    EXPECT_FALSE(mp::sim::finisherRunning());
    auto sent = offered();
    // The game's own execution steps kill the hunter on the way: its death is reported when it falls.
    EXPECT_EQ(types(sent), "3 4 13 7 5 11 10 ");
    // Drops the kill at index 3, so the remaining six line up as blood, hands, spray, sound, prop
    // and burst for the index checks below. It also keeps the kill out of the subject check.
    sent.erase(sent.begin() + 3);
    for (const mp::Action& x : sent) EXPECT_EQ(x.subject, 1) << int(x.type);
    EXPECT_STREQ(sent[0].name, "Blood_Neck");
    EXPECT_STREQ(sent[1].name, "Blood_Hands");
    EXPECT_EQ(sent[2].value1, 4.0f) << "the spray scale is clamped";
    EXPECT_STREQ(sent[3].name, "Exec_Knife_01");
    EXPECT_EQ(sent[3].value2, 1.0f) << "the prepared style";
    EXPECT_EQ(sent[5].target, 1u) << "burst mode 0 travels as 1";
    EXPECT_EQ(sent[5].variant, 1);
    // The guest's own game played everything too.
    const auto applied = appliedSince(mark);
    EXPECT_EQ(countOf(applied, "effect"), 2u);
    EXPECT_EQ(countOf(applied, "head burst"), 1u);
    EXPECT_EQ(countOf(applied, "execution sound"), 1u);
}

TEST_F(Actions, TheHarderKindsOfExecutionAreCapturedFromTheirOwnCallSitesLikeTheQuickOne) {
    guest();
    const struct {
        uint32_t kind;
        bool sever;
        const char* victim;
        const char* sound;  // its own name, so a sent name shows its own sites prepared and played it
        const char* types;  // a head ends once: guardA's second execution has none left to sever
    } cases[] = {{2, true, "guardA(hunter)", "Exec_Knife_2S", "3 4 13 7 5 11 12 "},
                 {2, false, "guardB(hunter)", "Exec_Knife_2B", "3 4 13 7 5 11 10 "},
                 {3, false, "guardC(hunter)", "Exec_Knife_3B", "3 4 13 7 5 11 10 "},
                 {3, true, "guardA(hunter)", "Exec_Knife_3S", "3 4 13 7 5 11 "}};
    // Ids only grow, so remembering the highest one seen separates each case's new actions from
    // those still offered by earlier cases.
    uint32_t lastId = 0;
    for (const auto& [kind, sever, victim, sound, expected] : cases) {
        const Addr a = hunter(victim);
        mp::sim::executeHunter(a);
        // Restores health so a hunter killed in an earlier case, here guardA, can be executed
        // again.
        mp::sim::setHunterHealth(a, 100);
        mp::sim::finishExecution(sever, sound, 1, kind);
        frames(12);
        EXPECT_FALSE(mp::sim::finisherRunning());
        // The outgoing window still holds the earlier executions: only this one's actions count.
        std::vector<mp::Action> sent;
        for (const mp::Action& x : offered())
            if (x.id > lastId) sent.push_back(x);
        // Sorting by id restores capture order, which the expected type strings depend on.
        std::sort(sent.begin(), sent.end(), [](const mp::Action& l, const mp::Action& r) { return l.id < r.id; });
        for (const mp::Action& x : sent) lastId = std::max<uint32_t>(lastId, x.id);
        EXPECT_EQ(types(sent), expected) << "kind " << kind;
        // A case whose list is cut short skips the name check instead of indexing past its end;
        // sent[4] is the sound, type 5.
        if (sent.size() < 5) continue;
        EXPECT_STREQ(sent[4].name, sound);
    }
}

TEST_F(Actions, ExecutionSoundNamesThatCannotTravelAreNeverSent) {
    guest();
    const Addr a = hunter("guardA(hunter)");
    // One name contains a space and the other is long; neither may produce a type 5 action.
    for (const char* name : {"Exec Knife", "Exec_Knife_0123456789012345678901234567890123"}) {
        mp::sim::executeHunter(a);
        mp::sim::setHunterHealth(a, 100);
        mp::sim::finishExecution(true, name);
        frames(12);
        // Searching for the digit 5 works here because no other type an execution produces (3, 4,
        // 7, 10, 11, 12, 13) contains a 5.
        EXPECT_EQ(types(offered()).find('5'), std::string::npos) << name;
    }
}

TEST_F(Actions, ExecutionReplaysOnceEachInOrderAfterThePlaybackDelay) {
    host();
    const Addr a = hunter("guardA(hunter)");
    const Addr ghost = replicaOf(2);
    // The hunter's position anchors the spray 1 unit higher and the burst 1.7 units higher.
    float at[3];
    mp::sim::PedFacts f;
    ASSERT_TRUE(mp::sim::pedFacts(a, f));
    std::memcpy(at, f.position, sizeof(at));
    mp::Action blood = named(action(11, 3, 1), "Blood_Neck");
    blood.value1 = 10;
    mp::Action hands = named(action(12, 4, 1), "Blood_Hands");
    mp::Action spray = action(13, 13, 1);
    spray.variant = 19;
    spray.value1 = 1.0f;
    spray.position = mp::Vec{at[0], at[1] + 1, at[2]};
    mp::Action sound = named(action(14, 5, 1), "Exec_Knife_01");
    sound.value1 = 1;
    // Target 2 carries the burst mode, which the applied head burst must report as its a field.
    mp::Action burst = action(15, 10, 1, 2);
    burst.position = mp::Vec{at[0], at[1] + 1.7f, at[2]};
    burst.value2 = 3;
    mp::Action kill = action(16, 7, 1);
    const uint32_t mark = mp::sim::effectCount();
    // Saves the value the game holds at that address before the replay, so the check below can
    // show the burst leaves it as it found it.
    const uint32_t burstMode = mp::host::read<uint32_t>(0x6992CC);
    // All six actions are stamped at the current server time, so only the playback delay holds
    // back the body effects, not the clock.
    senderOffers(2, {blood, hands, spray, sound, burst, kill}, room().world.serverTime);
    frames(1);
    auto applied = appliedSince(mark);
    EXPECT_EQ(countOf(applied, "effect"), 0u) << "bodies wait for the playback clock";
    EXPECT_LT(health(a), 0.0f) << "the kill takes effect at once on the host";
    // Twelve more frames pass the playback delay, so every delayed body effect should have played,
    // in this order.
    frames(12);
    applied = appliedSince(mark);
    std::string order;
    for (const auto& e : applied) order += std::string(e.what) + "; ";
    EXPECT_EQ(order,
              "particles; effect; effect; particles; execution sound load; head burst; execution sound; ")
        << "blood and effect on the hunter, on the replica, the spray, the sound, the burst";
    EXPECT_EQ(applied[1].on, a);
    EXPECT_EQ(applied[2].on, ghost);
    EXPECT_EQ(applied[5].a, 2) << "the burst mode it was sent with";
    EXPECT_EQ(mp::host::read<uint32_t>(0x6992CC), burstMode) << "the default burst mode is restored";
    // Another 80 frames must add nothing, since the same packet is read again every frame.
    frames(80);
    EXPECT_EQ(appliedSince(mark).size(), applied.size()) << "each replayed once";
}

// The level's execution props exist in every game, so a prop used in another game's execution
// plays here on the same named prop, carried by the hunter wherever he walked.
TEST_F(Actions, ExecutionPropOfAnotherGamesExecutionPlaysOnce) {
    host();
    // The prop is looked up by the same name the action carries, so the replay finds it regardless
    // of which game moved it.
    const Addr prop = mp::sim::entity("execProp_guardB");
    ASSERT_NE(prop, 0u);
    // Reads the address the prop holds at that offset; the replayed prop action must land on it.
    const Addr bound = mp::host::read<uint32_t>(prop + 0x25C);
    const uint32_t mark = mp::sim::effectCount();
    // Type 11 with subject 2, named after the prop, stamped at the current server time.
    senderOffers(2, {named(action(21, 11, 2), "execProp_guardB")}, room().world.serverTime);
    frames(12);
    auto applied = appliedSince(mark);
    ASSERT_EQ(countOf(applied, "prop action"), 1u);
    EXPECT_EQ(applied[0].on, bound);
    EXPECT_STREQ(applied[0].name, "Knife_Stab");
    frames(80);
    EXPECT_EQ(countOf(appliedSince(mark), "prop action"), 1u) << "replayed once";
}

TEST_F(Actions, FriendlyFireOffOrOn) {
    host();
    const Addr ghost = replicaOf(2);
    const uint32_t mark = mp::sim::effectCount();
    // With friendly fire off, shooting the replica neither creates an action nor damages it.
    mp::sim::fireAt(ghost, 20);
    frames(1);
    EXPECT_TRUE(offered().empty());
    EXPECT_EQ(appliedSince(mark).size(), 0u) << "a replica never takes native damage";

    // The frame after switching friendly fire on lets the new setting take hold before the next
    // shots.
    room().world.friendlyFire = 1;
    frames(1);
    mp::sim::fireAt(ghost, 20);
    // The NaN shot is not captured: only the 20-damage shot becomes a type-8 action aimed at
    // player 2.
    mp::sim::fireAt(ghost, std::numeric_limits<float>::quiet_NaN());
    frames(1);
    const auto sent = offered();
    ASSERT_EQ(types(sent), "8 ");
    EXPECT_EQ(sent[0].target, 2u);
    EXPECT_EQ(sent[0].value1, 20.0f);
    EXPECT_EQ(appliedSince(mark).size(), 0u);

    // The other player's shot at this one arrives as its own type 8.
    mp::Action shot = action(5, 8, 0, 1);
    shot.value1 = 15;
    shot.variant = 1;
    senderOffers(2, {shot}, room().world.serverTime);
    frames(2);
    const auto applied = appliedSince(mark);
    ASSERT_EQ(countOf(applied, "player damage"), 1u);
    EXPECT_EQ(applied[0].by, ghost);
    EXPECT_EQ(applied[0].value[0], 15.0f);
}

TEST_F(Actions, GuestNoiseReachesOnlyTheHostsAi) {
    guest();
    // Weapon 33 is held so that weapon-based noise sites can fire.
    mp::sim::giveWeapon(33);
    const uint32_t mark = mp::sim::effectCount();
    // Every noise site fires with subject 7; more are captured than fit in the list, so only the
    // newest 14 remain offered.
    for (uint32_t site = 0; site < mp::sim::noiseSiteCount(); ++site) mp::sim::makeNoiseAt(site, 7);
    frames(1);
    EXPECT_EQ(countOf(appliedSince(mark), "noise"), 0u) << "the guest's own hunters do not hear it";
    auto sent = offered();
    ASSERT_EQ(sent.size(), 14u) << "every site captured; the list keeps the newest 14";
    EXPECT_EQ(sent[0].type, 9);
    EXPECT_EQ(sent[0].subject, 7);
    EXPECT_EQ(sent[0].variant, 2);

    // A weapon noise of kind 3 stays local and is applied at once, unlike the kind-7 noises above.
    mp::sim::makeNoise(3, true);
    frames(1);
    EXPECT_EQ(countOf(appliedSince(mark), "noise"), 1u) << "a weapon noise below kind 5 is the host's own";
}

TEST_F(Actions, HostHearsAGuestsNoiseOncePerSpacing) {
    host();
    const Addr ghost = replicaOf(2);
    const uint32_t mark = mp::sim::effectCount();
    mp::Action first = action(1, 9, 6);
    first.variant = 3;
    // Both noises arrive in the same packet and are read in the same frame, so the second falls
    // inside the 65 ms spacing.
    senderOffers(2, {first, action(2, 9, 6)}, room().world.serverTime);
    frames(2);
    const auto applied = appliedSince(mark);
    ASSERT_EQ(countOf(applied, "noise"), 1u) << "the second within 65 ms is dropped";
    EXPECT_EQ(applied[0].on, ghost);
    EXPECT_EQ(applied[0].a, 6);
    EXPECT_EQ(applied[0].b, 3);
}

TEST_F(Actions, BadOrOrphanedActionsTouchNothing) {
    host();
    const uint32_t mark = mp::sim::effectCount();
    // Type 14 is not a type the replay handles, subject 40 names no hunter, and subject 200 is out
    // of range for damage.
    mp::Action unknown = action(1, 14, 1);
    mp::Action noHunter = action(2, 10, 40, 1);
    mp::Action outOfRange = action(3, 1, 200);
    outOfRange.value1 = 10;
    senderOffers(2, {unknown, noHunter, outOfRange}, room().world.serverTime);
    // Ninety frames run well past any playback delay, so a held action would have had time to
    // play.
    frames(90);
    EXPECT_EQ(appliedSince(mark).size(), 0u);

    // A hunter that is gone by the time its effect plays.
    const Addr c = hunter("guardC(hunter)");
    // A burst (type 10, mode 1) for hunter 3, positioned at guardC so only the hunter's absence
    // can stop it.
    mp::Action burst = action(4, 10, 3, 1);
    mp::sim::PedFacts f;
    ASSERT_TRUE(mp::sim::pedFacts(c, f));
    burst.position = mp::Vec{f.position[0], f.position[1], f.position[2]};
    mp::host::callThis(0x4E4A00, c);
    senderOffers(2, {burst}, room().world.serverTime);
    frames(90);
    // Compared against the same mark, so this still counts nothing across both halves of the test.
    EXPECT_EQ(appliedSince(mark).size(), 0u);
}

}  // namespace

namespace {

class PlayerSounds : public korvatest::SceneTest {};

TEST_F(PlayerSounds, CapturedOnTheGuestAndPlayedAtTheReplica) {
    // A guest (id 2) of host 1, built directly without the hunter identity packets.
    match(3, 2, 1);
    remote(1, 1, 14, 0, 10);
    frames(20);
    mp::sim::giveWeapon(33);
    mp::sim::playPlayerSound(20, false);
    mp::sim::playPlayerSound(12, true);
    // Three sounds are played, but subject 99 is not captured, leaving two type-6 actions.
    mp::sim::playPlayerSound(99, false);
    frames(1);
    const auto sent = offered();
    ASSERT_EQ(types(sent), "6 6 ");
    EXPECT_EQ(sent[0].subject, 20);
    EXPECT_EQ(sent[0].variant, 0);
    EXPECT_EQ(sent[0].target, 33u) << "the weapon the player holds";
    EXPECT_EQ(sent[1].variant, 1);

    // Player 1's sounds on this game: subject 20 at its body plays 17; at its weapon 20, once the
    // replica holds that weapon, and never when it does not within 260 ms.
    const Addr ghost = replicaOf(1);
    ASSERT_NE(ghost, 0u);
    // Subject 20 played at the body (variant 0) becomes sound 17 on the replica.
    mp::Action body = action(1, 6, 20);
    body.value1 = 1;
    // The weapon variant names weapon 33 as its target; the replica never holds it, so within 30
    // frames (480 ms at 16 ms per frame) it is dropped after 260 ms.
    mp::Action weapon = action(2, 6, 20, 33);
    weapon.variant = 1;
    weapon.value1 = 1;
    const uint32_t mark = mp::sim::effectCount();
    // One tick before the playback clock makes both actions already due.
    senderOffers(1, {body, weapon}, mp::playbackTick - 1);
    frames(30);
    const auto applied = appliedSince(mark);
    ASSERT_EQ(countOf(applied, "player sound"), 1u);
    EXPECT_EQ(applied[0].a, 17);
    EXPECT_EQ(applied[0].on, ghost);
}

}  // namespace

namespace {

TEST(PendingActions, OfferedFor1200MsOldestDroppedRejectedOnesUseTheirId) {
    // Clears the shared pending list and its state, so this test starts from nothing.
    mp::resetSceneActions();
    mp::OutgoingScene out;
    mp::clearOutgoingScene(out);
    mp::Action kill{};
    kill.type = 7;
    kill.subject = 2;
    // actionCounter gives the last id used, so the first queued action gets the next one.
    const uint32_t first = mp::actionCounter + 1;
    mp::queuePendingAction(kill, 1000);
    mp::Action bad = kill;
    bad.subject = 0;  // no such hunter
    // Subject 0 is rejected but still consumes first + 1, so the next kill gets first + 2.
    mp::queuePendingAction(bad, 1000);
    mp::queuePendingAction(kill, 1500);
    // At 2000 both queued kills, 1000 ms and 500 ms old, are within 1200 ms.
    mp::publishActions(out, 2000);
    EXPECT_EQ(uint32_t(out.actions.actions[0].id), first);
    EXPECT_EQ(uint32_t(out.actions.actions[1].id), first + 2) << "the rejected action used its id";
    EXPECT_EQ(uint32_t(out.actions.actions[2].id), 0u);
    // At 2200 the first kill is exactly 1200 ms old and drops out, so an age of 1200 already
    // expires.
    mp::publishActions(out, 2200);
    EXPECT_EQ(uint32_t(out.actions.actions[0].id), first + 2) << "the first expired";
    EXPECT_EQ(uint32_t(out.actions.actions[1].id), 0u);

    // Fifteen kills take first + 3 to first + 17. At 3000 the kill from 1500 has also expired, so
    // fifteen are live and only the newest fourteen, first + 4 to first + 17, fit.
    for (int i = 0; i < 15; ++i) mp::queuePendingAction(kill, 3000);
    mp::publishActions(out, 3000);
    EXPECT_EQ(uint32_t(out.actions.actions[0].id), first + 4) << "fourteen kept, the oldest dropped";
    EXPECT_EQ(uint32_t(out.actions.actions[13].id), first + 17);
    // After the reset nothing stays pending, so publishing leaves the list empty.
    mp::resetSceneActions();
    mp::publishActions(out, 3000);
    EXPECT_EQ(uint32_t(out.actions.actions[0].id), 0u);
}

}  // namespace

namespace {

class ActionTiming : public korvatest::SceneTest {
protected:
    // The host with three guests in slots 1 to 3; player 4 stands at z 44, far from the local
    // player at z 8.
    void SetUp() override {
        korvatest::SceneTest::SetUp();
        match(3, 1, 1);
        remote(1, 2, 14, 0, 10);
        remote(2, 3, 15, 0, 10);
        remote(3, 4, 14, 0, 44);
        mp::sim::movePlayer(14, 0, 8);
        frames(20);
    }
    // Like senderOffers, but it can fill any slot and copies the whole list without capping it.
    void offer(int slot, uint32_t sender, std::vector<mp::Action> actions, uint32_t receivedAt) {
        mp::ActionsPacket& p = room().scene.actions[slot];
        std::memset(p.actions, 0, sizeof(p.actions));
        p.senderId = sender;
        for (size_t i = 0; i < actions.size(); ++i) {
            p.actions[i] = actions[i];
            p.actions[i].receivedAt = receivedAt;
        }
    }
};

TEST_F(ActionTiming, ExecutionSoundsOneAtATimeAndOnlyWithinHearing) {
    mp::Action sound = named(action(1, 5, 1), "Exec_Knife_01");
    sound.value1 = 1;
    const uint32_t mark = mp::sim::effectCount();
    // The same sound from three senders at once: the first is loaded, the second waits, and the
    // far sender's is given up.
    offer(1, 2, {sound}, mp::playbackTick - 1);
    offer(2, 3, {sound}, mp::playbackTick - 1);
    offer(3, 4, {sound}, mp::playbackTick - 1);
    frames(1);
    EXPECT_EQ(appliedSince(mark).size(), 1u) << "the first loads; the second waits; the far one is given up";
    // Each sound plays after its own load, and the second loads only after the first has played.
    frames(10);
    std::string order;
    for (const auto& e : appliedSince(mark)) order += std::string(e.what) + "; ";
    EXPECT_EQ(order, "execution sound load; execution sound; execution sound load; execution sound; ");
}

TEST_F(ActionTiming, HeldUntilTheServerClockAndGivenUpWhenStale) {
    const Addr a = hunter("guardA(hunter)");
    mp::Action hit = action(1, 1, 1);
    hit.value1 = 10;
    // Frames advance the server clock by 16 ms, so the hit is still 5 ms early after one frame and
    // due after the second.
    offer(1, 2, {hit}, room().world.serverTime + 21);  // received 5 ms after the next frame's clock
    frames(1);
    EXPECT_EQ(health(a), 100.0f);
    frames(1);
    EXPECT_EQ(health(a), 90.0f);

    mp::Action late = action(2, 1, 1);
    late.value1 = 10;
    // At the next frame's clock this is 1101 ms old, which counts as stale, so it is dropped
    // rather than applied.
    offer(1, 2, {late}, room().world.serverTime + 16 - 1101);
    frames(2);
    EXPECT_EQ(health(a), 90.0f) << "1101 ms old on the World clock";
}

TEST_F(ActionTiming, ApprovedDamageWaitsForNoExecutionRig) {
    const Addr a = hunter("guardA(hunter)");
    // An execution window 10 s ahead on hunter 1's track makes the hit be marked without damage;
    // closing the window later must not revive it.
    mp::tracks[0].executionWindow = room().now + 10000;
    mp::Action hit = action(1, 1, 1);
    hit.value1 = 10;
    offer(1, 2, {hit}, room().world.serverTime);
    frames(2);
    mp::tracks[0].executionWindow = 0;
    frames(2);
    EXPECT_EQ(health(a), 100.0f) << "marked without damage, never applied later";
}

TEST_F(ActionTiming, BloodOnlyEvery105Ms) {
    const Addr a = hunter("guardA(hunter)");
    // Confirms guardA is tracked as hunter 1, the subject both blood actions use.
    ASSERT_EQ(mp::trackedHunterNumber(a), 1u);
    mp::Action first = named(action(1, 3, 1), "Blood_Neck");
    const uint32_t mark = mp::sim::effectCount();
    offer(1, 2, {first}, mp::playbackTick - 1);
    frames(1);
    mp::Action second = named(action(2, 3, 1), "Blood_Neck");
    // The packet repeats id 1, which was already applied, and adds id 2 three frames (48 ms)
    // later, inside the 105 ms spacing. So one blood gives one particles and two effects.
    offer(1, 2, {first, second}, mp::playbackTick - 1);
    frames(3);  // 48 ms later
    std::string order;
    for (const auto& e : appliedSince(mark)) order += std::string(e.what) + "; ";
    EXPECT_EQ(order, "particles; effect; effect; ");
}

}  // namespace

namespace {

// Whatever arrives, the replay follows no bad host pointer: random actions of every type, with
// any subject, target and values (non-finite ones included), on the host and on a guest.
class ActionNoise : public korvatest::SceneTest {};

TEST_F(ActionNoise, RandomActionsNeverFaultTheGame) {
    for (uint32_t own : {1u, 2u}) {
        // Runs once as the host (own 1) and once as a guest (own 2), each against the other player
        // in slot 1.
        match(3, own, 1);
        remote(1, own == 1 ? 2 : 1, 14, 0, 10);
        frames(20);
        uint32_t seed = 12345 + own;
        // A small linear congruential generator with a fixed seed, so every run produces the same
        // actions; the shift drops its weakest low bits.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        const float values[] = {0.0f, 1.0f, -3.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), 360.0f, 0.5f};
        uint32_t id = 1;
        for (int round = 0; round < 40; ++round) {
            std::vector<mp::Action> batch;
            for (int i = 0; i < 14; ++i) {
                // Types 0 to 15, subjects 0 to 5 and targets 0 to 3 cover handled and unhandled
                // values alike.
                mp::Action a = action(id++, uint8_t(next() % 16), uint8_t(next() % 6), next() % 4);
                a.variant = uint8_t(next() % 24);
                a.flag = uint8_t(next() % 2);
                a.value1 = values[next() % 8];
                a.value2 = values[next() % 8];
                a.position = mp::Vec{values[next() % 8], values[next() % 8], values[next() % 8]};
                // Half the names fill the whole field with 'x' and no terminator; the rest use a
                // valid blood name.
                if (next() % 2) std::memset(a.name, 'x', sizeof(a.name));
                else std::strcpy(a.name, "Blood_Neck");
                batch.push_back(a);
            }
            // Stamped up to 199 ms in the past, so some actions are due at once and some are
            // replayed later.
            senderOffers(own == 1 ? 2 : 1, batch, room().world.serverTime - next() % 200);
            frames(2);
        }
        // Checked after each role's 40 rounds of 14 actions.
        ASSERT_FALSE(mp::sim::faulted()) << mp::sim::faultMessage();
    }
}

}  // namespace

namespace {

class HunterHits : public korvatest::SceneTest {};

TEST_F(HunterHits, AGuestIsHurtByHuntersOnlyThroughTheRoom) {
    hostNamesItsHunters();
    room().beforeScene = hostSamplesNow;
    match(3, 2, 1);
    remote(1, 1, 14, 0, 10);
    frames(20);
    const Addr a = hunter("guardA(hunter)");
    const uint32_t mark = mp::sim::effectCount();
    // The guest's own copy of guardA hitting the local player must apply nothing.
    mp::sim::hunterHitsPlayer(a, 30);
    frames(1);
    EXPECT_EQ(appliedSince(mark).size(), 0u) << "the guest's own hunter does not hurt it";

    // Type 2 with target 2 is a hunter hit meant for this game; the same hit with target 3 belongs
    // to another player and must be ignored.
    mp::Action hit = action(3, 2, 1, 2);
    hit.value1 = 12;
    hit.variant = 2;
    mp::Action notMine = action(4, 2, 1, 3);
    notMine.value1 = 12;
    senderOffers(1, {hit, notMine}, room().world.serverTime);
    frames(2);
    const auto applied = appliedSince(mark);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_STREQ(applied[0].what, "player damage");
    // The damage's source is the guest's own guardA, found through subject 1.
    EXPECT_EQ(applied[0].by, a);
    EXPECT_EQ(applied[0].value[0], 12.0f);
}

}  // namespace
