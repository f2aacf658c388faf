// Fights: the player's attacks, executions, noises and shots, through the game's own call sites.
#include "sim/game/Game.h"
#include "sim/script/Script.h"
#include "sim/script/ScriptParts.h"
#include "sim/traces/Watch.h"

namespace korvasim::script {

namespace {

// An execution takes its time, as the game's own does (about two seconds): the executing game
// keeps claiming the hunter for the room all along, and the room must take one of those claims.
constexpr uint32_t finisherPace = 12;

// A room member's replica by the member's name, else a hunter.
mp::sim::Addr targetNamed(const std::string& name) {
    const mp::sim::Addr replica = replicaNamed(name);
    return replica ? replica : hunterNamed(name);
}

// The words after the hunter's name: optionally "sever", then optionally "pace N" (frames from one
// step of the execution to the next, 1-60). False when they say anything else.
bool executionOptions(const Words& w, bool& sever, uint32_t& kind, uint32_t& pace) {
    size_t i = 2;
    sever = i < w.size() && w[i] == "sever";
    if (sever) ++i;
    kind = 1;
    pace = finisherPace;
    uint64_t n = 0;
    if (i + 2 <= w.size() && w[i] == "kind") {
        if (!count(w[i + 1], n) || n < 1 || n > 3) return false;
        kind = uint32_t(n);
        i += 2;
    }
    if (i == w.size()) return true;
    if (i + 2 != w.size() || w[i] != "pace" || !count(w[i + 1], n) || n < 1 || n > 60) return false;
    pace = uint32_t(n);
    return true;
}

// The player sets about executing another member's replica for a while, as he would a hunter;
// the game's execution steps decide whether anything happens.
constexpr int replicaExecutionFrames = 30;
bool executeReplica(const std::string& name, mp::sim::Addr replica, uint32_t playerId) {
    const uint32_t stepsBefore = mp::sim::executionStepsRun();
    mp::sim::executeHunter(replica);
    bool ran = true;
    for (int i = 0; i < replicaExecutionFrames && ran; ++i) ran = step();
    mp::sim::executeHunter(0);
    // The replica may have been removed meanwhile; its health is read only while it is still there.
    mp::sim::PedFacts facts;
    const bool there = replicaNamed(name) == replica && mp::sim::pedFacts(replica, facts);
    std::printf("%s: execution of the replica of player %u ran %u steps, its health %.2f\n", programName(), playerId,
                mp::sim::executionStepsRun() - stepsBefore, there ? double(facts.health) : 0.0);
    std::fflush(stdout);
    return ran && step();
}

}  // namespace

mp::sim::Addr hunterNamed(const std::string& name) {
    mp::sim::Addr level[16];
    const uint32_t n = mp::sim::levelHunters(level, 16);
    for (const std::string& candidate : {name, name + "(hunter)"}) {
        const mp::sim::Addr ped = mp::sim::entity(candidate.c_str());
        for (uint32_t i = 0; ped && i < n; ++i)
            if (level[i] == ped) return ped;
    }
    return 0;
}

bool checkAttack(const Words& w, std::string& error) {
    if (!argumentCount(w, 2, error)) return false;
    return choiceValid(w[2], "knife", "weapon", "attack", error);
}

bool runAttack(const Words& w, std::string& error) {
    const mp::sim::Addr hunter = hunterNamed(w[1]);
    if (!hunter) {
        error = "no hunter named \"" + w[1] + "\" in this level";
        return false;
    }
    mp::sim::attackHunter(hunter, w[2] == "knife");
    return step();
}

bool checkExecute(const Words& w, std::string& error) {
    bool sever = false;
    uint32_t kind = 0, pace = 0;
    if (w.size() >= 2 && executionOptions(w, sever, kind, pace)) return true;
    error = "execute takes a hunter name, optionally sever, optionally kind 1-3, and optionally pace 1-60";
    return false;
}

bool runExecute(const Words& w, std::string& error) {
    uint32_t playerId = 0;
    if (const mp::sim::Addr replica = w.size() == 2 ? replicaNamed(w[1], &playerId) : 0)
        return executeReplica(w[1], replica, playerId);
    const mp::sim::Addr hunter = hunterNamed(w[1]);
    if (!hunter) {
        error = "no hunter named \"" + w[1] + "\" in this level";
        return false;
    }
    bool sever = false;
    uint32_t kind = 1, pace = finisherPace;
    executionOptions(w, sever, kind, pace);
    mp::sim::executeHunter(hunter);
    mp::sim::finishExecution(sever, "Exec_Knife_01", pace, kind);
    if (!mp::sim::finisherRunning()) {
        error = "the player cannot execute now";
        return false;
    }
    const int frames = int(9 * pace) + 20;
    for (int i = 0; i < frames && mp::sim::finisherRunning(); ++i)
        if (!step()) return false;
    return step();
}

bool checkNoise(const Words& w, std::string& error) {
    uint64_t kind = 0;
    if ((w.size() == 2 || (w.size() == 3 && w[2] == "weapon")) && count(w[1], kind) && kind < 256) return true;
    error = "noise takes a kind 0-255 and optionally weapon";
    return false;
}

bool runNoise(const Words& w, std::string&) {
    uint64_t kind = 0;
    count(w[1], kind);
    mp::sim::makeNoise(uint32_t(kind), w.size() == 3);
    return step();
}

bool checkFire(const Words& w, std::string& error) {
    double amount = 0;
    if (!argumentCount(w, 2, error)) return false;
    if (number(w[2], amount) && amount >= 0) return true;
    error = "fire needs a name and a damage amount of 0 or more";
    return false;
}

bool runFire(const Words& w, std::string& error) {
    const mp::sim::Addr target = targetNamed(w[1]);
    if (!target) {
        error = "no replica of a member or hunter named \"" + w[1] + "\"";
        return false;
    }
    double amount = 0;
    number(w[2], amount);
    mp::sim::fireAt(target, float(amount));
    return step();
}

}  // namespace korvasim::script
