// Three simulated games in one match: a player who sets about executing another player's replica
// gets nowhere (the game's execution steps do not run), while executing a hunter runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/ThreeGames.h"

namespace mp::test {
namespace {

using SceneExecutionTest = ThreeGamesTest;

// Runs "execute NAME" on a member's replica and reads what the game reported of it.
struct ReplicaExecution {
    bool reported = false;
    unsigned steps = 0;
    float health = 0;
};
ReplicaExecution executeReplica(Game& game, const std::string& member, uint32_t id) {
    ReplicaExecution result;
    game.play("execute " + member + "\n");
    const std::string text = "korva-sim: execution of the replica of player " + std::to_string(id) + " ran ";
    if (!game.sees(text) || !game.sees("\n", 5000)) return result;
    const size_t at = game.process.out.rfind(text, game.mark);
    result.reported = std::sscanf(game.process.out.c_str() + at + text.size(), "%u steps, its health %f", &result.steps,
                                  &result.health) == 2;
    return result;
}

TEST_F(SceneExecutionTest, ExecutingAReplicaDoesNothingAndExecutingAHunterRuns) {
    threeInOneMatch();
    if (HasFatalFailure()) return;
    Game& ann = games[0];
    Game& bob = games[1];
    const Sample host = ann.sample();
    ASSERT_FALSE(host.hunters.empty()) << ann.output();
    Sample before;
    ASSERT_TRUE(bob.sampleUntil([&](const Sample& s) { return s.hasCounters && s.hunters.size() == host.hunters.size(); },
                                before))
        << bob.output();

    // A guest aims at the host's replica, the host at a guest's: no execution step runs on either.
    const struct {
        Game& game;
        const char* member;
        uint32_t id;
    } attempts[] = {{bob, "Ann", ids[0]}, {ann, "Cid", ids[2]}};
    for (const auto& attempt : attempts) {
        const Sample first = attempt.game.sample();
        const ReplicaExecution tried = executeReplica(attempt.game, attempt.member, attempt.id);
        ASSERT_TRUE(tried.reported) << attempt.game.output();
        EXPECT_EQ(tried.steps, 0u) << "the execution of " << attempt.member << "'s replica ran";
        EXPECT_GT(tried.health, 0.0f) << attempt.member << "'s replica was hurt";
        const Sample after = attempt.game.sample();
        EXPECT_EQ(after.executions, first.executions);
        ASSERT_EQ(after.hidden.count(attempt.id), 1u) << "the replica is gone";
        EXPECT_FALSE(after.hidden.at(attempt.id));
    }

    // The guest executes one of the hunters instead: the game runs its execution steps.
    const std::string victim = host.hunters.begin()->first;
    const Sample first = bob.sample();
    bob.play("execute " + victim + "\nnote executed\n");
    ASSERT_TRUE(bob.sees("note executed")) << bob.output();
    const Sample after = bob.sample();
    EXPECT_GT(after.executions, first.executions) << "the execution of " << victim << " did not run";
}

}  // namespace
}  // namespace mp::test
