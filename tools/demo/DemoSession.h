#pragma once
// What the demo's parts share: the games of the session as the demo drives and reads them
// (DemoSession.cpp), the room server's cost (RoomCost.cpp) and the story they play (DemoStory.cpp).
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "tools/demo/Demo.h"

namespace mp::demo {

inline constexpr uint32_t stepMs = 30000;  // one step on a loaded 2-core machine
inline constexpr const char* skinModels[2] = {"KorvaDemo.mdl", "KorvaDemo2.mdl"};
inline constexpr const char* sharedCopies = "/KORVACache/avatars/";  // where a game keeps the room's skins

// One game of the session: its process, the pipe that feeds it script lines, and what its trace
// has told so far.
struct Game {
    int index = 0;
    std::string name;
    std::filesystem::path folder;
    test::ChildProcess process;
    int script = -1;
    size_t echoed = 0;                        // output up to here is echoed (--verbose)
    int trace = -1;                           // its trace, read as it grows
    std::string traceTail;                    // the trace's last record, while it is incomplete
    bool installed = false;
    std::set<std::string> notes;
    std::vector<std::string> statuses;
    std::set<std::string> chatSeen;
    std::set<std::string> overlaysSeen;
    bool strangerSeen = false;
    std::set<uint32_t> replicasSeen;
    std::map<uint32_t, std::string> replicaModels;  // by player id: the model file its replica wears
    bool onFirstLevel = false;
    bool sampleOut = false;                   // a sample was asked for and has not arrived
    uint32_t samples = 0;                     // asked for
    uint32_t answered = 0;                    // the last one that arrived
    Traffic traffic;                          // the latest print-out
    uint64_t checkpointId = 0;
    uint32_t checkpointSequence = 0;
    float liftHeight = -1;
    uint32_t roomMap = 0;                     // the map the room plays, by the chooser's numbers
    bool ended = false;
    bool stopped = false;                     // held still by the session (SIGSTOP)
    FrameTimes lastFrames;                    // the latest "frames" print-out
};

struct Session {
    const Options& options;
    Report& report;
    std::filesystem::path base;
    int count = defaultGames;
    Game games[maxGames + 1];          // the last one: a ninth game a full room turns away
    test::ChildProcess relays[maxGames + 1];
    uint64_t start = 0;
    bool sampling = false;
    uint64_t nextSample = 0;
    GameState ninthState;              // what the ninth game's trace fills in; not reported
    int third = 2;                     // the game that plays Cid's part (Bob's in a room of two)
    double roomCpuFrom = 0;            // the room's CPU time and clock where its cost is measured from
    uint64_t roomFrom = 0;
};

uint64_t sinceStart(const Session& s);
// A line of the timeline; game -1 is the demo itself.
void event(Session& s, int game, const std::string& text);
// Feeds the game script lines (each ending in a newline).
bool play(Game& game, const std::string& lines);
// Ann's game runs the real korva.asi in korva-native.exe when the session has a Windows build.
bool playsNative(const Session& s, int index);

// Reads what the games traced, notices games that ended, and asks for samples while sampling.
void pump(Session& s);
// Pumps until the condition holds; false after timeoutMs, or once a game ended unless toTheEnd.
template <typename Condition>
bool waitUntil(Session& s, Condition condition, uint32_t timeoutMs = stepMs, bool toTheEnd = false);
bool fail(Session& s, const std::string& why);
bool waitNote(Session& s, Game& game, const std::string& note, uint32_t timeoutMs = stepMs);
// Every game plays lines that end with the note; waits for all of them.
bool allPlay(Session& s, const std::string& lines, const std::string& note, const std::string& what,
             uint32_t timeoutMs = stepMs);
// Waits until every game's print-out asked for now has arrived (sampling is off meanwhile).
bool reading(Session& s, const std::string& note, int skip = -1);
bool settleSamples(Session& s);

// Starts a game in a fresh folder with extraIni in its [Client] section; waits for its plug-in.
bool startGame(Session& s, int index, const std::string& extraIni);
// With a lossy link, a guest reaches the room through a relay of its own; its port, else the room's.
uint16_t linkPort(Session& s, int index);
// A skinned player's avatar pair, written into folder.
bool writeSkin(const std::filesystem::path& folder, int which);

// Where the game's own player stood at its latest sample.
bool ownPosition(Session& s, int game, Point& at);
bool near(Session& s, int game, Point to, float within);
// The player walks up to a hunter (as his own game shows it) until he stands within reach.
bool approachHunter(Session& s, Game& game, const std::string& hunter, float reach);

// The room server Ann's game started; -1 when none.
int roomServerPid(int parent, bool native);
// CPU time a process has used, in seconds; its resident and peak resident memory in KiB.
double cpuSeconds(int pid);
void memoryOf(int pid, double& resident, double& peak);
// Starts measuring the room's cost (on the first level), and ends the span.
void startRoomCost(Session& s);
void endRoomCost(Session& s);

// Plays the story's steps in order; false at the first that fails.
bool playStory(Session& s);

template <typename Condition>
bool waitUntil(Session& s, Condition condition, uint32_t timeoutMs, bool toTheEnd) {
    const uint64_t until = platform::tickCount() + timeoutMs;
    for (;;) {
        pump(s);
        if (condition()) return true;
        if (platform::tickCount() >= until) return false;
        bool anyEnded = false;
        for (int g = 0; g < s.count; ++g) anyEnded = anyEnded || s.games[g].ended;
        if (anyEnded && !toTheEnd) return false;
        platform::sleepMs(10);
    }
}

}  // namespace mp::demo
